#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <csignal>
#include <tuple>

#include "CKZVDBUpdate.h"
#include "DbTestEnv.h"
#include "DefinitionFile.h"
#include "LinkFile.h"
#include "OldInstallation.h"
#include "PracticeDatabase.h"
#include "TestInstallation.h"

using platform::db::Connection;
using testinst::Kind;
using testinst::OldInstallation;

namespace {

bool oldDbOnServer(Kind k) { return k == Kind::PostgreSQL; }

std::vector<QString> fixtureVersions()
{
    const QStringList all = OldInstallation::versions();
    return std::vector<QString>(all.begin(), all.end());
}

QString oldDbRunTool(const testinst::TestInstallation& inst, const QStringList& args, int* exitCode)
{
    QProcess p;
    p.setProcessEnvironment(inst.environment());
    p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
            QStringList{args} << "--root" << inst.root() << "--machine-settings" << inst.machineSettingsFile()
                              << "--resources" << testinst::TestInstallation::builtResourcesDir());
    *exitCode = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

QVariant oldDbOne(Connection& cn, const QString& sql, const QVariantList& p = {})
{
    bool ok = false;
    const QVariant v = cn.scalar(sql, p, &ok);
    EXPECT_TRUE(ok) << sql.toStdString() << ": " << cn.lastError().toStdString();
    return v;
}

// Every row of every table as text, sorted: what "no row changed" compares.
QStringList contents(Connection& cn)
{
    QStringList out;
    QStringList tables = cn.tables();
    tables.sort(Qt::CaseInsensitive);
    for (const QString& t : tables) {
        QSqlQuery q(cn.database());
        if (!q.exec("SELECT * FROM " + cn.quoteIdentifier(t))) {
            out << t + ": unreadable";
            continue;
        }
        QStringList rows;
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << (q.value(i).isNull() ? QString("<null>") : q.value(i).toString());
            rows << values.join('|');
        }
        rows.sort();
        for (const QString& r : rows)
            out << t.toLower() + ": " + r;
    }
    return out;
}

QByteArray oldDbFileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Starts `scrivmkinst --upgrade` and stops it (SIGSTOP) once it has printed a line holding `mark`.
bool startAndStopAt(QProcess& p, const testinst::TestInstallation& inst, const QString& mark, QString* seen)
{
    p.setProcessEnvironment(inst.environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
            {"--upgrade", "--root", inst.root(), "--machine-settings", inst.machineSettingsFile(), "--resources",
             testinst::TestInstallation::builtResourcesDir()});
    if (!p.waitForStarted())
        return false;
    QByteArray buffer;
    while (p.state() == QProcess::Running) {
        if (p.canReadLine() || p.waitForReadyRead(100)) {
            while (p.canReadLine()) {
                const QString line = QString::fromUtf8(p.readLine());
                *seen += line;
                if (line.contains(mark)) {
                    ::kill(pid_t(p.processId()), SIGSTOP);
                    return true;
                }
            }
        }
    }
    *seen += QString::fromUtf8(p.readAll());
    return false;
}

// Drops the server databases an upgrade made (the installation drops only its own).
struct ServerDbs {
    QStringList names;
    ~ServerDbs()
    {
        for (const QString& n : names)
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + n + " WITH (FORCE)");
    }
};

}  // namespace

class OldDatabase : public ::testing::TestWithParam<std::tuple<QString, Kind>> {};

// A database of each older version is backed up, rebuilt, upgraded step by
// step and archived: it ends with every table and column of a new database,
// every row it had, each step's changes, and the practice's user still logs on.
TEST_P(OldDatabase, RebuiltUpgradedAndArchivedWithEveryRow)
{
    const auto [version, kind] = GetParam();
    if (oldDbOnServer(kind) && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const double v = version.toDouble();
    OldInstallation old(version, kind);
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    testinst::TestInstallation& inst = old.installation();
    {
        auto src = old.connectAsAdmin();
        ASSERT_TRUE(src->isOpen()) << src->lastError().toStdString();
        // The fixture has the old shapes the steps expect.
        EXPECT_EQ(src->hasColumn("Patients", "AccountNumber"), v >= 3);
        EXPECT_EQ(src->hasColumn("Patients", "Imp"), v < 3.00003);
        EXPECT_EQ(src->hasColumn("UserFields", "UFValList"), v < 4);
        EXPECT_EQ(src->hasTable("ENTTemplates"), v == 2);
        // The practice's own body font, which the other document types' styles copy from version 4 on.
        ASSERT_TRUE(src->execute("UPDATE style_attr SET attr_value='Practice Serif' WHERE styleid=1 AND "
                                 "attr_name='font-family'"))
            << src->lastError().toStdString();
    }
    int code = 0;
    // The version check offers the update: required below version 5, and
    // optional for a version-5 database made before the documents' save stamps
    // and the record of deliveries.
    const QString verdict = oldDbRunTool(inst, {"--check-version"}, &code);
    EXPECT_EQ(code, v < 5 ? 3 : 0) << verdict.toStdString();
    EXPECT_TRUE(verdict.contains(v < 5 ? "Mandatory modifications have been made to the database\n"
                                         "DBMustUpdate=True DBCanUpdate=True"
                                       : "Minor, optional modifications have been made to the database structure.\n"
                                         "DBMustUpdate=False DBCanUpdate=True"))
        << verdict.toStdString();
    const QString out = oldDbRunTool(inst, {"--upgrade"}, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("The database was upgraded.")) << out.toStdString();
    ServerDbs cleanup;
    if (oldDbOnServer(kind)) {
        platform::db::ServerLink link;
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
        cleanup.names << link.database;
    }
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    const long whole = CKZVDBUpdate::wholeVersion(v);
    EXPECT_TRUE(QFileInfo::exists(folder + "/scrivmainArchiveV" + QString::number(whole) + ".MDB"))
        << out.toStdString();
    // (A server practice's backup is its dump, named as one.)
    EXPECT_TRUE(QFileInfo::exists(folder + "/Backup/" + (oldDbOnServer(kind) ? "scrivmain.dump" : "scrivmain.mdb")));
    EXPECT_FALSE(QFileInfo::exists(folder + "/convert.mdb"));
    // The events come in their order: backup, copy, steps, archive.
    const qsizetype backup = out.indexOf("Backup of ");
    const qsizetype copied = out.indexOf("Unchanged tables copied successfully.");
    const qsizetype archived = out.indexOf(" archived as ");
    EXPECT_TRUE(backup >= 0 && copied > backup && archived > copied) << out.toStdString();

    auto cn = inst.connectAsUser();
    ASSERT_TRUE(cn && cn->isOpen()) << (cn ? cn->lastError().toStdString() : std::string());
    EXPECT_EQ(oldDbOne(*cn, "SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "5");

    // Every table and column of a new database.
    const TableCollection def = ReadDefinitionFile(qEnvironmentVariable("SCRIVANA_SOURCE_DIR") +
                                                   "/resources/tbldata.txt");
    ASSERT_TRUE(def);
    for (const tableStructure& t : *def) {
        ASSERT_TRUE(cn->hasTable(t.tablename)) << t.tablename.toStdString();
        for (const fieldStructure& f : *t.Fields)
            EXPECT_TRUE(cn->hasColumn(cn->catalogTableName(t.tablename), f.FieldName))
                << t.tablename.toStdString() << "." << f.FieldName.toStdString();
    }
    // Every row of the old database's tables.
    const auto rows = OldInstallation::fixtureRows(version);
    // One log-on for all tables: each one checks the password's hash.
    const auto oldAdmin = old.connectAsAdmin();
    ASSERT_TRUE(oldAdmin->isOpen()) << oldAdmin->lastError().toStdString();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        const QString table = it.key();
        if (oldAdmin->hasTable(table) && !cn->hasTable(table))
            ADD_FAILURE() << "table lost: " << table.toStdString();
        if (!cn->hasTable(table))
            continue;  // a library table of the earlier layout, converted below
        EXPECT_GE(oldDbOne(*cn, "SELECT Count(*) FROM " + cn->quoteIdentifier(cn->catalogTableName(table))).toInt(),
                  it.value().rows.size())
            << table.toStdString();
    }
    for (const QStringList& p : rows.value("Patients").rows)
        EXPECT_EQ(oldDbOne(*cn, "SELECT lastName FROM Patients WHERE PatientID=?", {p[0]}).toString(), p[1]);
    for (const QStringList& d : rows.value("Documents").rows)
        EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM Documents WHERE ReferenceID=?", {d[0]}).toInt(), 1);

    // Each step's changes, for the steps this version needs.
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM sysFldID WHERE fldText='male_female'").toInt(), 0);
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM VcCmds WHERE procName='ID_CLOSE_NOTFINAL'").toInt(), 1);
    // The version-2 correction of the patient's state field, matched without regard to case.
    EXPECT_EQ(oldDbOne(*cn, "SELECT displayType FROM DBFields WHERE fieldName='State'").toString(), "list:");
    EXPECT_EQ(oldDbOne(*cn, "SELECT [left_right] FROM Patients WHERE PatientID='P1'").toString(), "left");
    EXPECT_FALSE(cn->hasColumn("Patients", "left-right"));
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM DBFields WHERE fieldName IN ('deleted','AccountNumber')").toInt(), 2);
    // Filled from the patient ID only by the step that adds the column; kept otherwise.
    EXPECT_EQ(oldDbOne(*cn, "SELECT AccountNumber FROM Patients WHERE PatientID='P2'").toString(), v < 3 ? "P2" : "");
    if (v >= 3)
        EXPECT_EQ(oldDbOne(*cn, "SELECT AccountNumber FROM Patients WHERE PatientID='P1'").toString(), "A-1");
    EXPECT_EQ(oldDbOne(*cn, "SELECT claimNumber FROM Patients WHERE PatientID='P3'").toString(), "CLM-0003-XYZ");
    for (const platform::db::ColumnInfo& c : cn->columnInfo(cn->catalogTableName("Patients")))
        if (c.name.compare("claimNumber", Qt::CaseInsensitive) == 0)
            EXPECT_TRUE(c.size == 0 || c.size >= 50) << c.size;
    EXPECT_EQ(oldDbOne(*cn, "SELECT TemplateName FROM Documents WHERE ReferenceID='D1'").toString(), "Exam Note");
    EXPECT_EQ(oldDbOne(*cn, "SELECT TemplateName FROM Documents WHERE ReferenceID='D4'").toString(), "Doctor's Letter");
    EXPECT_EQ(oldDbOne(*cn, "SELECT TemplateName FROM Documents WHERE ReferenceID='D2'").toString(),
              "Exam Note (left knee)");
    EXPECT_EQ(oldDbOne(*cn, "SELECT [LMP] FROM Patients WHERE PatientID='P1'").toString(), "1/2/2003");
    EXPECT_FALSE(cn->hasColumn("Patients", "Imp"));
    for (const char* key : {"smith_ExamHeader", "smith_CorrespondenceHeader", "smith_PrescriptionHeader"})
        EXPECT_EQ(oldDbOne(*cn, "SELECT [Value] FROM UserDB WHERE [Key]=?", {QString(key)}).toString(),
                  "Dr. O'Neil\r\nMain Street")
            << key;
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM UserDB WHERE [Key]='smith_DocumentHeader'").toInt(), 0);
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM printconfig WHERE printCfgID=3").toInt(), 1);
    const int exam = oldDbOne(*cn, "SELECT Count(*) FROM style_names WHERE DocType=1").toInt();
    EXPECT_GT(exam, 0);
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM style_names WHERE DocType=2").toInt(), exam);
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM style_names WHERE DocType=3").toInt(), exam);
    // Every document type's body has the practice's font: below version 4 the
    // version-4 step copied the exam styles, and made the prescription
    // configuration with its own margins.
    for (int docType : {1, 2, 3})
        EXPECT_EQ(oldDbOne(*cn, "SELECT a.attr_value FROM style_attr a JOIN style_names n ON n.ID=a.styleid "
                                "WHERE n.Name='BODY' AND n.DocType=? AND a.attr_name='font-family'",
                           {docType})
                      .toString(),
                  v < 4 ? "Practice Serif" : (docType == 1 ? "Practice Serif" : "Arial"))
            << "document type " << docType;
    if (v < 4)
        EXPECT_EQ(oldDbOne(*cn, "SELECT tpmargin FROM printconfig WHERE printCfgID=3").toInt(), 2160);
    QStringList choices;
    {
        QSqlQuery q(cn->database());
        ASSERT_TRUE(q.exec("SELECT ufvalue, defaultvalue FROM userfieldvalues WHERE ufText='Knee side' ORDER BY ordinal"));
        while (q.next())
            choices << QString("%1:%2").arg(q.value(0).toString()).arg(q.value(1).toInt() != 0);
    }
    EXPECT_EQ(choices, (QStringList{"Left:0", "Right:1", "Both:0"}));
    EXPECT_FALSE(cn->hasColumn("UserFields", "UFValList"));
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM sysFldID WHERE fldText='Mr_Ms'").toInt(), 1);
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM DBFields WHERE indexed=3").toInt(), 0);
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM DBFields WHERE DBFieldGroupID IS NULL").toInt(), 0);
    EXPECT_TRUE(cn->hasColumn("Patients", "Referrer"));

    // Version 2's library tables of the earlier layout are converted and gone.
    if (v == 2) {
        for (const char* t : {"ENTfldID", "fldID", "ENTInsertables", "ENTTemplates"})
            EXPECT_FALSE(cn->hasTable(t)) << t;
        EXPECT_EQ(oldDbOne(*cn, "SELECT specialty FROM UserFields WHERE UFText='Side of ear'").toString(), "ENT");
        EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM UserFieldValues WHERE UFText='Side of ear'").toInt(), 2);
        EXPECT_EQ(oldDbOne(*cn, "SELECT specialty FROM UserFields WHERE UFText='Hearing'").toString(), "ENT");
        EXPECT_EQ(oldDbOne(*cn, "SELECT specialty FROM Insertables WHERE level3='Patient''s plan'").toString(), "ENT");
        EXPECT_EQ(oldDbOne(*cn, "SELECT modified FROM Insertables WHERE level3='Intact drum'").toInt(), 0);
        EXPECT_EQ(oldDbOne(*cn, "SELECT specialty FROM Templates WHERE templateName='O''Neil Follow-up'").toString(), "ENT");
    }

    // The practice's library keeps its kind, so start-up still finds it; its
    // templates keep their specialty, and below version 3 the documents take
    // the one template library's specialty.
    EXPECT_EQ(oldDbOne(*cn, "SELECT libtype FROM Lib WHERE LibraryName='ENTTemplates'").toString(), "template");
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM Templates WHERE specialty='ENT'").toInt(),
              oldDbOne(*cn, "SELECT Count(*) FROM Templates").toInt());
    if (v < 3)
        EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM Documents WHERE specialty='ENT'").toInt(),
                  rows.value("Documents").rows.size());

    // The result needs nothing more: the check says so, and an upgrade of it
    // changes no row and leaves no second archive.
    const QString after = oldDbRunTool(inst, {"--check-version"}, &code);
    EXPECT_EQ(code, 0) << after.toStdString();
    EXPECT_TRUE(after.contains("Database structure has not changed.\nDBMustUpdate=False DBCanUpdate=False"))
        << after.toStdString();
    QStringList before;
    {
        auto admin = inst.connectAsAdmin();
        ASSERT_TRUE(admin->isOpen()) << admin->lastError().toStdString();
        before = contents(*admin);
    }
    const QString again = oldDbRunTool(inst, {"--upgrade"}, &code);
    ASSERT_EQ(code, 0) << again.toStdString();
    EXPECT_TRUE(again.contains("needs no upgrade")) << again.toStdString();
    EXPECT_FALSE(again.contains("The database was upgraded.")) << again.toStdString();
    EXPECT_EQ(QDir(folder).entryList({"scrivmainArchiveV*"}).size(), 1);
    if (oldDbOnServer(kind)) {
        platform::db::ServerLink link;
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
        EXPECT_EQ(link.database, cleanup.names.last());
    }
    auto admin = inst.connectAsAdmin();
    ASSERT_TRUE(admin->isOpen()) << admin->lastError().toStdString();
    const QStringList rowsAfter = contents(*admin);
    QStringList gone, added;
    for (const QString& r : before)
        if (!rowsAfter.contains(r))
            gone << r;
    for (const QString& r : rowsAfter)
        if (!before.contains(r))
            added << r;
    EXPECT_TRUE(gone.isEmpty() && added.isEmpty())
        << "gone:\n" << gone.join('\n').toStdString() << "\nadded:\n" << added.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Versions, OldDatabase,
    ::testing::Combine(::testing::ValuesIn(fixtureVersions()),
                       ::testing::Values(Kind::SQLite, Kind::PostgreSQL)),
    [](const auto& info) {
        QString v = std::get<0>(info.param);
        v.replace('.', '_');
        return "V" + v.toStdString() + "_" + (std::get<1>(info.param) == Kind::SQLite ? "SQLite" : "PostgreSQL");
    });

// The library tables of the earlier layout, converted on their own.
TEST(OldLibrary, TableKindsAndPrefixes)
{
    CKZVDBUpdate u;
    u.setDBDefinitionFile(qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/resources/tbldata.txt");
    struct Case {
        const char* table;
        const char* kind;
        const char* prefix;
    } cases[] = {
        {"ENTfldID", "fields", "ENT"},       {"fldID", "fields", ""},
        {"entinsertables", "insertables", "ent"}, {"OrthoTemplates", "templates", "Ortho"},
        {"Insertables", "", ""},             {"Templates", "", ""},
        {"sysFldID", "", ""},                {"UserFields", "", ""},
        {"XTemplates", "templates", "X"},    {"Patients", "", ""},
    };
    for (const Case& c : cases) {
        QString prefix;
        EXPECT_EQ(u.oldLibraryTableKind(c.table, &prefix), QString(c.kind)) << c.table;
        if (*c.kind)
            EXPECT_EQ(prefix, QString(c.prefix)) << c.table;
    }
}

class InterruptedUpgrade : public ::testing::TestWithParam<Kind> {};

// While a rebuild runs nobody writes to the source; killed during the copy or
// a step, the job leaves the old database, its workgroup and its link files as
// they were, and a later run succeeds, leaving on the server none of the
// databases the killed jobs were building.
TEST_P(InterruptedUpgrade, NoWriteReachesTheSourceAndAKilledJobChangesNothing)
{
    const Kind kind = GetParam();
    if (oldDbOnServer(kind) && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    OldInstallation old("1", kind);
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    QString err;
    ASSERT_TRUE(old.scale(3000, &err)) << err.toStdString();
    testinst::TestInstallation& inst = old.installation();
    QStringList sourceRows;
    {
        auto cn = old.connectAsAdmin();
        sourceRows = contents(*cn);
    }
    ServerDbs cleanup;
    platform::db::ServerLink sourceLink;
    if (oldDbOnServer(kind))
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), sourceLink));
    const auto serverDatabases = [&] {
        QStringList names;
        platform::db::Connection admin;
        platform::db::ServerLink l = dbtest::serverLink("postgres");
        if (admin.openServer(l, dbtest::superUser(), QString())) {
            QSqlQuery q(admin.database());
            q.exec("SELECT datname FROM pg_database");
            while (q.next())
                if (q.value(0).toString().startsWith(sourceLink.database + "_u"))
                    names << q.value(0).toString();
        }
        return names;
    };
    const QStringList serverBefore = oldDbOnServer(kind) ? serverDatabases() : QStringList();

    for (const QString& mark : {QString("Copying data for table"), QString("Updating database to newer version")}) {
        SCOPED_TRACE(mark.toStdString());
        const QByteArray dbHash = oldDbFileHash(inst.databasePath());
        const QByteArray wgHash = oldDbFileHash(inst.workgroupPath());
        QProcess p;
        QString seen;
        ASSERT_TRUE(startAndStopAt(p, inst, mark, &seen)) << seen.toStdString();
        if (mark.startsWith("Copying")) {
            // The job is held where it copies: a user's write to the source is refused.
            auto user = inst.connectAsUser();
            ASSERT_TRUE(user->isOpen()) << user->lastError().toStdString();
            if (oldDbOnServer(kind))
                user->execute("SET lock_timeout = '500ms'");
            else
                user->execute("PRAGMA busy_timeout = 500");
            EXPECT_FALSE(user->execute("INSERT INTO Patients(PatientID,lastName) VALUES('W1','Written')"));
        }
        p.kill();
        p.waitForFinished();
        if (oldDbOnServer(kind))
            for (const QString& n : serverDatabases())
                if (!serverBefore.contains(n))
                    cleanup.names << n;
        // The old database and its workgroup as they were; its user still logs on.
        EXPECT_EQ(oldDbFileHash(inst.databasePath()), dbHash);
        EXPECT_EQ(oldDbFileHash(inst.workgroupPath()), wgHash);
        auto user = inst.connectAsUser();
        ASSERT_TRUE(user->isOpen()) << user->lastError().toStdString();
        EXPECT_EQ(oldDbOne(*user, "SELECT [Value] FROM ProgUtils WHERE [Key]='Version'").toString(), "2.01");
        auto admin = old.connectAsAdmin();
        EXPECT_EQ(contents(*admin), sourceRows);
    }
    int code = 0;
    const QString out = oldDbRunTool(inst, {"--upgrade"}, &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    if (oldDbOnServer(kind)) {
        platform::db::ServerLink link;
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
        cleanup.names << link.database;
        // The half-built databases of the killed jobs went with the next runs.
        EXPECT_EQ(serverDatabases(), QStringList(serverBefore) << link.database);
    }
    auto user = inst.connectAsUser();
    ASSERT_TRUE(user->isOpen()) << user->lastError().toStdString();
    EXPECT_EQ(oldDbOne(*user, "SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "5");
    EXPECT_EQ(oldDbOne(*user, "SELECT Count(*) FROM Patients WHERE PatientID='W1'").toInt(), 0);
    EXPECT_EQ(oldDbOne(*user, "SELECT Count(*) FROM Patients").toInt(), 3003);
}

INSTANTIATE_TEST_SUITE_P(Backends, InterruptedUpgrade, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return info.param == Kind::SQLite ? "SQLite" : "PostgreSQL"; });

class OldLibraryConversion : public ::testing::TestWithParam<Kind> {};

// Two template tables of different specialties, insertables never customised,
// apostrophes and Nulls, a library's type from its display name; current
// tables untouched; classes kept when none lacks a specialty.
TEST_P(OldLibraryConversion, RowsLandInTheCurrentTablesAndTheOldTablesGo)
{
    const Kind kind = GetParam();
    if (oldDbOnServer(kind) && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::Options o;
    o.kind = kind;
    testinst::TestInstallation inst(o);
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    {
        auto cn = inst.connectAsAdmin();
        auto exec = [&](const QString& sql, const QVariantList& p = {}) {
            ASSERT_TRUE(cn->execute(sql, p)) << sql.toStdString() << ": " << cn->lastError().toStdString();
        };
        QString err;
        const QList<platform::db::ColumnSpec> templates = {
            {"ID", "dbLong", 0, 2},        {"level1", "dbText", 125, 0}, {"level2", "dbText", 125, 0},
            {"level3", "dbText", 125, 0},  {"templateName", "dbText", 125, 0}, {"clsList", "dbText", 255, 0},
            {"ordinal", "dbSingle", 0, 0}, {"modified", "dbBoolean", 0, 0}};
        for (const char* t : {"ENTTemplates", "OrthoTemplates"})
            ASSERT_TRUE(cn->createTable(t, templates, &err)) << err.toStdString();
        ASSERT_TRUE(cn->createTable("ENTInsertables",
                                    {{"Class", "dbText", 75, 0}, {"Class2", "dbText", 75, 0}, {"Class3", "dbText", 75, 0},
                                     {"Class4", "dbText", 75, 0}, {"level1", "dbText", 125, 0}, {"level2", "dbText", 125, 0},
                                     {"insName", "dbText", 125, 0}, {"insText", "dbMemo", 0, 0}, {"fileName", "dbText", 75, 0},
                                     {"ordinal", "dbSingle", 0, 0}, {"modified", "dbBoolean", 0, 0}},
                                    &err))
            << err.toStdString();
        exec("INSERT INTO ENTTemplates VALUES (5,'ENT','Ear',NULL,'O''Neil Exam','Exam',1,-1)");
        exec("INSERT INTO ENTTemplates VALUES (6,'ENT','Ear','','Second','Exam',2,0)");
        exec("INSERT INTO OrthoTemplates VALUES (5,'Ortho','Knee','','Knee Exam','Exam',1,0)");
        exec("INSERT INTO ENTInsertables VALUES ('Exam','','','','Ear','Drum','Drum','Intact.','f1',1,0)");
        exec("INSERT INTO Templates(ID,specialty,templateName,modified) VALUES (40,'ENT','Current',0)");
        exec("INSERT INTO Lib(ID,LibraryName,DisplayName,libtype) VALUES (1,'OphTemplates','Template Ophthalmology','x')");
        exec("INSERT INTO Lib(ID,LibraryName,DisplayName,libtype) VALUES (2,'Plain','Plain','x')");
        exec("INSERT INTO Lib(ID,LibraryName,DisplayName,libtype) VALUES (3,'ENTTemplates','The Scrivana ENT Template "
             "Library','template')");
        exec("INSERT INTO Lib(ID,LibraryName,DisplayName,libtype) VALUES (4,'ENTClasses','Class ENT','Class')");
        exec("INSERT INTO Classes(ID,className,specialty,modified) VALUES (1,'Exam','ENT',0)");
    }
    int classesBefore = 0;
    {
        auto cn = inst.connectAsAdmin();
        classesBefore = oldDbOne(*cn, "SELECT Count(*) FROM Classes").toInt();
    }
    {
        CKZVDBUpdate u;
        u.setDBDefinitionFile(qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/resources/tbldata.txt");
        u.setResultDB(inst.databasePath());
        u.setDBDIR(inst.root());
        u.setAdminUser(inst.adminUser());
        u.setAdminPassword(inst.adminPassword());
        QStringList failures;
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [&](const QString& m) { failures << m; });
        QString err;
        ASSERT_TRUE(u.openResultDatabase(err)) << err.toStdString();
        ASSERT_TRUE(u.ConvertOldLibrary()) << failures.join('\n').toStdString();
    }

    auto cn = inst.connectAsAdmin();
    for (const char* t : {"ENTTemplates", "OrthoTemplates", "ENTInsertables"})
        EXPECT_FALSE(cn->hasTable(t)) << t;
    EXPECT_TRUE(cn->hasTable("Templates"));
    EXPECT_TRUE(cn->hasTable("Insertables"));
    // The numbers go on after the current table's highest, across both old tables.
    QStringList rows;
    {
        QSqlQuery q(cn->database());
        ASSERT_TRUE(q.exec("SELECT id, specialty, templatename, level3, modified FROM templates ORDER BY id"));
        while (q.next())
            rows << QString("%1|%2|%3|%4|%5")
                        .arg(q.value(0).toInt())
                        .arg(q.value(1).toString(), q.value(2).toString(), q.value(3).isNull() ? "<null>" : q.value(3).toString())
                        .arg(q.value(4).toInt() != 0);
    }
    const QString ortho = oldDbOnServer(kind) ? "ortho" : "Ortho";  // server table names come back in small letters
    EXPECT_EQ(rows, (QStringList{"40|ENT|Current|<null>|0", "41|ENT|O'Neil Exam||1", "42|ENT|Second||0",
                                 "43|" + ortho + "|Knee Exam||0"}));
    // Insertables never customised are converted all the same, not customised.
    EXPECT_EQ(oldDbOne(*cn, "SELECT modified FROM Insertables WHERE level3='Drum'").toInt(), 0);
    EXPECT_EQ(oldDbOne(*cn, "SELECT specialty FROM Insertables WHERE level3='Drum'").toString(), "ENT");
    EXPECT_EQ(oldDbOne(*cn, "SELECT libtype FROM Lib WHERE ID=1").toString(), "Ophthalmology");
    EXPECT_EQ(oldDbOne(*cn, "SELECT libtype FROM Lib WHERE ID=2").toString(), "Plain");
    // A row that already holds a kind word keeps it.
    EXPECT_EQ(oldDbOne(*cn, "SELECT libtype FROM Lib WHERE ID=3").toString(), "template");
    EXPECT_EQ(oldDbOne(*cn, "SELECT libtype FROM Lib WHERE ID=4").toString(), "Class");
    EXPECT_EQ(oldDbOne(*cn, "SELECT Count(*) FROM Classes").toInt(), classesBefore);
}

INSTANTIATE_TEST_SUITE_P(Backends, OldLibraryConversion, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return info.param == Kind::SQLite ? "SQLite" : "PostgreSQL"; });

class TablesDroppedByDesign : public ::testing::TestWithParam<Kind> {};

// A database of version 2 holds its library in the tables of the earlier
// layout (ENTfldID, fldID, ENTInsertables, ENTTemplates). The upgrade backs it
// up with them, moves their rows into the current library tables and drops
// them. The upgraded database lacks them, its last backup holds them with
// rows: no damage for the version check, and the next backup over that one
// (the next upgrade's, or the user manager's to the same place), twice over,
// keeps no file and says nothing of them.
TEST_P(TablesDroppedByDesign, AreNoDamageAndKeepNoBackup)
{
    const Kind kind = GetParam();
    if (oldDbOnServer(kind) && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    OldInstallation old("2", kind);
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    testinst::TestInstallation& inst = old.installation();
    int code = 0;
    const QString out = oldDbRunTool(inst, {"--upgrade"}, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    ServerDbs cleanup;
    if (oldDbOnServer(kind)) {
        platform::db::ServerLink link;
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
        cleanup.names << link.database;
    }
    const QString backups = QFileInfo(inst.databasePath()).absolutePath() + "/Backup";
    const QString name = platform::db::backupNameFor(inst.databasePath());
    const QString backup = backups + "/" + name;
    ASSERT_TRUE(QFileInfo::exists(backup));
    if (!oldDbOnServer(kind)) {
        // The measure: the backup holds the tables of the earlier layout, with rows.
        Connection held;
        ASSERT_TRUE(held.openFile(backup));
        for (const char* t : {"ENTfldID", "fldID", "ENTInsertables", "ENTTemplates"})
            EXPECT_GT(oldDbOne(held, "SELECT Count(*) FROM " + QString(t)).toInt(), 0) << t;
    }
    {
        auto cn = inst.connectAsAdmin();
        ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
        for (const char* t : {"ENTfldID", "fldID", "ENTInsertables", "ENTTemplates"})
            EXPECT_FALSE(cn->hasTable(t)) << t;
    }

    const QString check = oldDbRunTool(inst, {"--check-version"}, &code);
    EXPECT_EQ(code, 0) << check.toStdString();
    EXPECT_TRUE(check.startsWith("Database structure has not changed.\nDBMustUpdate=False DBCanUpdate=False"))
        << check.toStdString();

    inst.applyToThisProcess();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        CKZVDBUpdate u;
        QStringList said;
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [&said](const QString& e) { said << "X:" + e; });
        QObject::connect(&u, &CKZVDBUpdate::SendMessage, [&said](const QString& m) { said << "M:" + m; });
        EXPECT_TRUE(u.BackupDatabase(inst.databasePath(), backups, name)) << said.join('\n').toStdString();
        // Nothing said of them: the second says only that the first's dated backup (the
        // same day's, which holds them) went, for the backups that stay hold all it held.
        if (round == 1) {
            EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
            EXPECT_TRUE(u.keptBackupNotes().isEmpty());
        } else {
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said.first().startsWith("M:1 dated backup beside this backup " + backup + " went, for the "
                                                "backups that stay hold all it held.\n"))
                << said.first().toStdString();
            EXPECT_FALSE(said.first().contains("kept") || said.first().contains("fldID")) << said.first().toStdString();
        }
        // No backup kept: the one before stays as the day's, dated.
        const QStringList dated = platform::db::datedBackupsOf(backup);
        ASSERT_EQ(dated.size(), 1) << QDir(backups).entryList(QDir::Files | QDir::Hidden).join(',').toStdString();
        EXPECT_EQ(QDir(backups).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  (QStringList{QFileInfo(dated.first()).fileName(), name}));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, TablesDroppedByDesign, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return info.param == Kind::SQLite ? "SQLite" : "PostgreSQL"; });
