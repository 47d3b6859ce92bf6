#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <memory>

#include "AccountStore.h"
#include "CKZVDBUpdate.h"
#include "ChangeRights.h"
#include "DamagedDatabase.h"
#include "DbTestEnv.h"
#include "InstallationBuilder.h"
#include "KeptBackups.h"
#include "LinkFile.h"
#include "NipGroup.h"
#include "OldAccountFunctions.h"
#include "PasswordRolePractice.h"
#include "PracticeDatabase.h"
#include "ServerDump.h"
#include "Recordset.h"
#include "ServerRoles.h"
#include "Sessions.h"
#include "settings.h"
#include "ShellWords.h"
#include "TestInstallation.h"
#include "Workgroup.h"

using platform::db::Connection;

namespace {

bool onServer(testinst::Kind k) { return k == testinst::Kind::PostgreSQL; }

// scrivmkinst --upgrade run on the practice as the README says (the role's
// password from the machine settings or the password file): its exit code
// and all it printed.
std::pair<int, QString> runUpgradeJob(const testinst::PasswordRolePractice& practice)
{
    QProcess p;
    p.setProcessEnvironment(practice.environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
            {"--upgrade", "--root", practice.root(), "--machine-settings", practice.machineSettingsFile(),
             "--resources", testinst::TestInstallation::builtResourcesDir()});
    if (!p.waitForFinished(300000))
        return {-1, "scrivmkinst --upgrade did not end: " + QString::fromUtf8(p.readAll())};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// Turns a freshly generated database into one of version 1, the shapes the
// steps expect: no deletion status or account number, "Imp" and "left-right"
// patient columns, a packed choice list with its default marked, one
// letterhead per user, a dated template name, apostrophes in names, no
// prescription configuration, exam styles only, the old version key, the
// insertables' uid not yet indexed.
void ageToVersionOne(Connection& cn)
{
    auto exec = [&](const QString& sql, const QVariantList& p = {}) {
        ASSERT_TRUE(cn.execute(sql, p)) << sql.toStdString() << ": " << cn.lastError().toStdString();
    };
    QString err;
    ASSERT_TRUE(cn.dropColumn("Patients", "AccountNumber", &err)) << err.toStdString();
    ASSERT_TRUE(cn.dropColumn("Patients", "Deleted", &err)) << err.toStdString();
    ASSERT_TRUE(cn.addColumn("Patients", {"Imp", "dbText", 10, 0}, &err)) << err.toStdString();
    ASSERT_TRUE(cn.addColumn("Patients", {"left-right", "dbText", 10, 0}, &err)) << err.toStdString();
    const QString patient = "INSERT INTO Patients([PatientID],[lastName],[firstName],[Imp],[left-right]) "
                            "VALUES(?,?,?,?,?)";
    exec(patient, {"P1", "O'Brien", "Ann", "1/2/2003", "left"});
    exec(patient, {"P2", "Smith", QVariant(), QVariant(), "right"});
    exec("DELETE FROM DBFields WHERE fieldName IN ('deleted','AccountNumber')");
    const QVariant group = cn.scalar("SELECT DBFieldGroupID FROM DBFieldGroups WHERE GroupName='Patients'");
    const QVariant maxId = cn.scalar("SELECT Max(ID) FROM DBFields");
    exec("INSERT INTO DBFields(ID,Code,fieldName,fieldCaption,DBFieldGroupID,dataType,maxLength,indexed,ordinal) "
         "VALUES(?,1,'Imp','LMP date',?,'dbText',10,3,40)",
         {maxId.toLongLong() + 1, group});
    exec("INSERT INTO DBFields(ID,Code,fieldName,fieldCaption,DBFieldGroupID,dataType,maxLength,indexed,ordinal) "
         "VALUES(?,1,'left-right','Side',?,'dbText',10,0,41)",
         {maxId.toLongLong() + 2, group});
    exec("DELETE FROM ProgUtils WHERE [Key]='DBVersion'");
    exec("UPDATE ProgUtils SET [Value]='2.01' WHERE [Key]='Version'");
    ASSERT_TRUE(cn.addColumn("UserFields", {"UFValList", "dbMemo", 0, 0}, &err)) << err.toStdString();
    exec("INSERT INTO UserFields(ID,UFText,UFName,specialty,UFValList) VALUES(901,'Knee side','KneeSide','ENT',?)",
         {QString::fromUtf8("LIST:Left/\u00a5Right/Both")});
    exec("INSERT INTO UserFields(ID,UFText,UFName,specialty,UFValList) VALUES(902,'Empty','Empty','ENT',NULL)");
    exec("INSERT INTO UserDB([Key],[Value]) VALUES('smith_DocumentHeader','Dr. O''Neil')");
    exec("INSERT INTO Documents(ReferenceID,PatientID,TemplateName) VALUES('D1','P1','Exam Note (12/03/2002)')");
    exec("INSERT INTO Documents(ReferenceID,PatientID,TemplateName) VALUES('D2','P1','Exam Note (left knee)')");
    exec("INSERT INTO Documents(ReferenceID,PatientID,TemplateName) VALUES('D3','P2',NULL)");
    exec("INSERT INTO sysFldID(fldText,tableName,fieldName) VALUES('male_female','System','sex')");
    exec("DELETE FROM sysFldID WHERE fldText='Mr_Ms'");
    exec("DELETE FROM VcCmds WHERE procName='ID_CLOSE_NOTFINAL'");
    exec("DELETE FROM printconfig WHERE printCfgID=3");
    exec("DELETE FROM style_attr WHERE styleid IN (SELECT ID FROM style_names WHERE DocType<>1)");
    exec("DELETE FROM style_names WHERE DocType<>1");
    for (const platform::db::IndexInfo& i : cn.indexes(cn.catalogTableName("Insertables")))
        if (i.columns.size() == 1 && i.columns.first().compare("uid", Qt::CaseInsensitive) == 0)
            exec("DROP INDEX " + cn.quoteIdentifier(i.name));
}

// A patient field whose index the version-5 step cannot make: the index's
// name (the table's and the field's, joined by "_") is taken by the values
// table of an NIP field group.
void addFieldsTheLastStepCannotMake(Connection& cn)
{
    QString error;
    ASSERT_TRUE(testinst::addNipGroup(cn, "Patients_odd", 1, &error)) << error.toStdString();
    ASSERT_TRUE(cn.execute("INSERT INTO DBFields(ID,Code,fieldName,fieldCaption,DBFieldGroupID,dataType,"
                           "maxLength,indexed,ordinal) SELECT Max(ID)+1,1,'odd','Odd',"
                           "(SELECT DBFieldGroupID FROM DBFieldGroups WHERE GroupName='Patients'),'dbText',10,1,99 "
                           "FROM DBFields"))
        << cn.lastError().toStdString();
}

// The upgrade in place in this process, with the values the installation
// maker gives it; what it said through SystemException in *said.
bool upgradeInThisProcess(const testinst::TestInstallation& inst, QStringList* said = nullptr)
{
    inst.applyToThisProcess();
    CKZVDBUpdate u;
    if (said)
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [said](const QString& e) { *said << e; });
    if (!u.setResourceDB(testinst::TestInstallation::builtResourcesDir() + "/rsc.mdb")) {
        ADD_FAILURE() << u.lastPutError().toStdString();
        return false;
    }
    u.setDBDefinitionFile(testinst::TestInstallation::builtResourcesDir() + "/tbldata.txt");
    u.setIncludedRSCTables(InstallationBuilder::defaultResourceTables());
    u.setDBDIR(inst.root());
    u.setProgramDir(inst.root());
    return u.UpgradeInPlace(inst.databasePath());
}

// A server practice whose database is of version 1; null when there is no server for this run.
std::unique_ptr<testinst::TestInstallation> serverPracticeOfVersionOne()
{
    if (!dbtest::serverAvailable())
        return nullptr;
    testinst::Options o;
    o.kind = testinst::Kind::PostgreSQL;
    auto inst = std::make_unique<testinst::TestInstallation>(o);
    EXPECT_TRUE(inst->ok()) << inst->error().toStdString();
    if (inst->ok()) {
        auto cn = inst->connectAsAdmin();
        ageToVersionOne(*cn);
    }
    return inst;
}

bool hasIndexOn(Connection& cn, const QString& table, const QString& column)
{
    for (const platform::db::IndexInfo& i : cn.indexes(cn.catalogTableName(table)))
        if (i.columns.size() == 1 && i.columns.first().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString runTool(const testinst::TestInstallation& inst, const QStringList& args, int* exitCode)
{
    QProcess p;
    p.setProcessEnvironment(inst.environment());
    p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
            QStringList{args} << "--root" << inst.root() << "--machine-settings" << inst.machineSettingsFile()
                              << "--resources" << testinst::TestInstallation::builtResourcesDir());
    // A crash is no exit code of the tool's (a SIGILL would pass for its 4).
    *exitCode = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Drops the server database an upgrade made (the installation drops only its own).
struct UpgradedServerDb {
    QString name;
    ~UpgradedServerDb()
    {
        if (!name.isEmpty())
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }
    // On a server practice, the database its link file now names; false when it cannot be read.
    bool takeFrom(const testinst::TestInstallation& inst, bool server)
    {
        if (!server)
            return true;
        platform::db::ServerLink link;
        if (!platform::db::readLinkFile(inst.databasePath(), link))
            return false;
        name = link.database;
        return true;
    }
};

QVariant one(Connection& cn, const QString& sql, const QVariantList& p = {})
{
    bool ok = false;
    const QVariant v = cn.scalar(sql, p, &ok);
    EXPECT_TRUE(ok) << sql.toStdString() << ": " << cn.lastError().toStdString();
    return v;
}

}  // namespace

// Each case starts from a fresh test installation of its kind.
class Upgrade : public ::testing::TestWithParam<testinst::Kind> {
protected:
    void SetUp() override
    {
        if (onServer(GetParam()) && !dbtest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        testinst::Options o;
        o.kind = GetParam();
        installation = std::make_unique<testinst::TestInstallation>(o);
        ASSERT_TRUE(installation->ok()) << installation->error().toStdString();
    }
    std::unique_ptr<testinst::TestInstallation> installation;
};

TEST_P(Upgrade, VersionOneDatabaseIsBackedUpRebuiltUpgradedAndArchived)
{
    testinst::TestInstallation& inst = *installation;
    {
        auto cn = inst.connectAsAdmin();
        ageToVersionOne(*cn);
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(hasIndexOn(*cn, "Insertables", "uid"));
    }
    // An older installation's database folder that everyone may enter, upgraded by
    // a user whose new files everyone may read.
    const QString databaseFolder = QFileInfo(inst.databasePath()).absolutePath();
    ASSERT_TRUE(QFile::setPermissions(databaseFolder, QFile::permissions(databaseFolder) | QFile::ReadOther |
                                                          QFile::ExeOther));
    const mode_t oldMask = ::umask(0022);
    int code = 0;
    const QString out = runTool(inst, {"--upgrade"}, &code);
    ::umask(oldMask);
    ASSERT_EQ(code, 0) << out.toStdString();
    UpgradedServerDb cleanup;
    ASSERT_TRUE(cleanup.takeFrom(inst, onServer(GetParam())));
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    EXPECT_TRUE(QFileInfo::exists(folder + "/scrivmainArchiveV1.MDB")) << out.toStdString();
    // The backup named by what it is: a copy of the file, or the server's dump.
    EXPECT_EQ(QDir(folder + "/Backup").entryList(QDir::Files),
              QStringList{onServer(GetParam()) ? "scrivmain.dump" : "scrivmain.mdb"});
    EXPECT_EQ(platform::db::isServerDump(folder + "/Backup/" + platform::db::backupNameFor(inst.databasePath())),
              onServer(GetParam()));
    EXPECT_FALSE(QFileInfo::exists(folder + "/convert.mdb"));
    if (!onServer(GetParam()))
        EXPECT_TRUE(platform::db::WorkgroupFile::isWorkgroupFile(inst.root() + "/KZV1_DAO.MDW"));

    // The practice's own user logs on to the result, with the password it had.
    auto cn = inst.connectAsUser();
    ASSERT_TRUE(cn && cn->isOpen());
    EXPECT_EQ(one(*cn, "SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "5");
    // Version 2: the male_female field goes, the closing command comes, left-right is renamed with its values.
    EXPECT_EQ(one(*cn, "SELECT Count(*) FROM sysFldID WHERE fldText='male_female'").toInt(), 0);
    EXPECT_EQ(one(*cn, "SELECT Count(*) FROM VcCmds WHERE procName='ID_CLOSE_NOTFINAL'").toInt(), 1);
    EXPECT_EQ(one(*cn, "SELECT [left_right] FROM Patients WHERE PatientID='P1'").toString(), "left");
    // Version 3: deletion status and account number, filled from the patient ID.
    EXPECT_EQ(one(*cn, "SELECT AccountNumber FROM Patients WHERE PatientID='P2'").toString(), "P2");
    EXPECT_EQ(one(*cn, "SELECT lastName FROM Patients WHERE PatientID='P1'").toString(), "O'Brien");
    EXPECT_EQ(one(*cn, "SELECT Count(*) FROM DBFields WHERE fieldName IN ('deleted','AccountNumber')").toInt(), 2);
    EXPECT_EQ(one(*cn, "SELECT ordinal FROM DBFields WHERE fieldName='AccountNumber'").toInt(), 1);
    // 3.00002 and 3.00003.
    EXPECT_EQ(one(*cn, "SELECT TemplateName FROM Documents WHERE ReferenceID='D1'").toString(), "Exam Note");
    EXPECT_EQ(one(*cn, "SELECT TemplateName FROM Documents WHERE ReferenceID='D2'").toString(),
              "Exam Note (left knee)");
    EXPECT_TRUE(one(*cn, "SELECT TemplateName FROM Documents WHERE ReferenceID='D3'").isNull());
    EXPECT_EQ(one(*cn, "SELECT [LMP] FROM Patients WHERE PatientID='P1'").toString(), "1/2/2003");
    EXPECT_EQ(one(*cn, "SELECT fieldCaption FROM DBFields WHERE fieldName='LMP'").toString(), "Last Mens.");
    // Version 4: letterheads per document type, the prescription configuration, style copies, choice rows.
    for (const char* key : {"smith_ExamHeader", "smith_CorrespondenceHeader", "smith_PrescriptionHeader"})
        EXPECT_EQ(one(*cn, "SELECT [Value] FROM UserDB WHERE [Key]=?", {QString(key)}).toString(), "Dr. O'Neil")
            << key;
    // The standard prescription configuration: from the resource rows, or made by the step.
    EXPECT_EQ(one(*cn, "SELECT Count(*) FROM printconfig WHERE printCfgID=3").toInt(), 1);
    const int exam = one(*cn, "SELECT Count(*) FROM style_names WHERE DocType=1").toInt();
    EXPECT_GT(exam, 0);
    EXPECT_EQ(one(*cn, "SELECT Count(*) FROM style_names WHERE DocType=2").toInt(), exam);
    EXPECT_EQ(one(*cn, "SELECT Count(*) FROM style_names WHERE DocType=3").toInt(), exam);
    QStringList choices;
    {
        QSqlQuery q(cn->database());
        ASSERT_TRUE(q.exec("SELECT ufvalue, defaultvalue, ordinal FROM userfieldvalues WHERE ufText='Knee side' "
                           "ORDER BY ordinal"));
        while (q.next())
            choices << QString("%1:%2:%3").arg(q.value(0).toString()).arg(q.value(1).toInt() != 0).arg(q.value(2).toInt());
    }
    EXPECT_EQ(choices, (QStringList{"Left:0:0", "Right:1:1", "Both:0:2"}));
    EXPECT_FALSE(cn->hasColumn("UserFields", "UFValList"));
    // Version 5: the system field, no indexed 3, ungrouped fields grouped, the field columns present.
    EXPECT_EQ(one(*cn, "SELECT Count(*) FROM sysFldID WHERE fldText='Mr_Ms'").toInt(), 1);
    EXPECT_EQ(one(*cn, "SELECT Count(*) FROM DBFields WHERE indexed=3").toInt(), 0);
    EXPECT_EQ(one(*cn, "SELECT Count(*) FROM DBFields WHERE DBFieldGroupID IS NULL").toInt(), 0);
    EXPECT_TRUE(cn->hasColumn("Patients", "Deleted"));
    // A table copied as it stood gets the index its definition gained since.
    EXPECT_TRUE(hasIndexOn(*cn, "Insertables", "uid"));

    // The archived database is the old one, unchanged.
    Connection archived;
    if (onServer(GetParam()))
        ASSERT_TRUE(archived.open(folder + "/scrivmainArchiveV1.MDB", inst.workgroupPath(), inst.adminUser(),
                                  inst.adminPassword()))
            << archived.lastError().toStdString();
    else
        ASSERT_TRUE(archived.openFile(folder + "/scrivmainArchiveV1.MDB"));
    EXPECT_EQ(one(archived, "SELECT [Value] FROM ProgUtils WHERE [Key]='Version'").toString(), "2.01");
    EXPECT_TRUE(archived.hasColumn("Patients", "Imp"));

    // The check now finds nothing to do.
    const QString check = runTool(inst, {"--check-version"}, &code);
    EXPECT_EQ(code, 0) << check.toStdString();
    EXPECT_TRUE(check.startsWith("Database structure has not changed.")) << check.toStdString();
    // The practice's folder, its backups and the upgraded database: its own.
    const QStringList open = testinst::openToOthers(inst.root());
    EXPECT_TRUE(open.isEmpty()) << open.join("\n").toStdString();
}

// A practice whose record of deliveries was kept before the item's key: one
// letter's postal copy recorded twice (two workstations sent it together),
// its file copy, another letter's fax. The check offers the optional update;
// the upgrade keys every row: the first delivery of an item takes the item's
// key, the second keeps its row under the key and its own number, so that no
// delivery drops out of the record; the key is unique from then on, and a
// claim of an item delivered before adds nothing.
TEST_P(Upgrade, ADeliveryRecordKeptBeforeItsKeyIsKeyedKeepingEveryDelivery)
{
    testinst::TestInstallation& inst = *installation;
    {
        auto cn = inst.connectAsAdmin();
        const QString table = cn->catalogTableName("DocumentDeliveries");
        for (const platform::db::IndexInfo& i : cn->indexes(table))
            if (i.columns.size() == 1 && i.columns.first().compare("DeliveryKey", Qt::CaseInsensitive) == 0)
                ASSERT_TRUE(cn->execute("DROP INDEX " + cn->quoteIdentifier(i.name))) << cn->lastError().toStdString();
        QString err;
        for (const char* c : {"DeliveryKey", "DeliveryState", "ClaimSession", "ClaimTime"})
            ASSERT_TRUE(cn->dropColumn(table, cn->catalogColumnName(table, c), &err)) << err.toStdString();
        const char* insert = "INSERT INTO DocumentDeliveries (ID,ReferenceID,ReferralID,Media,KZVUsername,Workstation,"
                             "DeliveryTime) VALUES (?,?,?,?,?,?,?)";
        for (const QVariantList& r : {QVariantList{1, "D1", 10, "Print", "front", "desk1", "3/4/2025 9:00:01 AM"},
                                      QVariantList{2, "D1", 10, "Print", "doc", "desk2", "3/4/2025 9:00:01 AM"},
                                      QVariantList{3, "D1", 0, "File", "front", "desk1", "3/4/2025 9:00:00 AM"},
                                      QVariantList{4, "D2", 13, "Fax", "front", "desk1", "3/4/2025 9:01:00 AM"}})
            ASSERT_TRUE(cn->execute(insert, r)) << cn->lastError().toStdString();
    }
    int code = 0;
    const QString check = runTool(inst, {"--check-version"}, &code);
    EXPECT_EQ(code, 0) << check.toStdString();
    EXPECT_TRUE(check.startsWith("Minor, optional modifications have been made to the database structure.\n"
                                 "DBMustUpdate=False DBCanUpdate=True"))
        << check.toStdString();
    const QString out = runTool(inst, {"--upgrade"}, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    UpgradedServerDb cleanup;
    ASSERT_TRUE(cleanup.takeFrom(inst, onServer(GetParam())));

    auto cn = inst.connectAsUser();
    ASSERT_TRUE(cn && cn->isOpen());
    QStringList rows;
    {
        QSqlQuery q(cn->database());
        ASSERT_TRUE(q.exec("SELECT ID, ReferenceID, ReferralID, Media, KZVUsername, DeliveryTime, DeliveryKey, "
                           "DeliveryState FROM DocumentDeliveries ORDER BY ID"));
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < 8; ++i)
                r << q.value(i).toString();
            rows << r.join(' ');
        }
    }
    EXPECT_EQ(rows.join('\n').toStdString(),
              QStringList({"1 D1 10 Print front 3/4/2025 9:00:01 AM D1|10|Print Delivered",
                           "2 D1 10 Print doc 3/4/2025 9:00:01 AM D1|10|Print#2 Delivered",
                           "3 D1 0 File front 3/4/2025 9:00:00 AM D1|0|File Delivered",
                           "4 D2 13 Fax front 3/4/2025 9:01:00 AM D2|13|Fax Delivered"})
                  .join('\n')
                  .toStdString());
    EXPECT_TRUE(hasIndexOn(*cn, "DocumentDeliveries", "DeliveryKey"));
    bool unique = false;
    for (const platform::db::IndexInfo& i : cn->indexes(cn->catalogTableName("DocumentDeliveries")))
        unique = unique || (i.unique && i.columns.size() == 1 &&
                            i.columns.first().compare("DeliveryKey", Qt::CaseInsensitive) == 0);
    EXPECT_TRUE(unique);
    // A claim as the delivery window writes it: taken for a new item only.
    const char* claim = "INSERT INTO DocumentDeliveries (ID,ReferenceID,ReferralID,Media,DeliveryKey,DeliveryState) "
                        "VALUES (?,?,?,?,?,'Sending') ON CONFLICT DO NOTHING";
    long added = -1;
    ASSERT_TRUE(cn->execute(claim, {5, "D1", 10, "Print", "D1|10|Print"}, &added)) << cn->lastError().toStdString();
    EXPECT_EQ(added, 0);
    ASSERT_TRUE(cn->execute(claim, {6, "D2", 12, "Email", "D2|12|Email"}, &added)) << cn->lastError().toStdString();
    EXPECT_EQ(added, 1);
    // Nothing more to do for the check.
    const QString again = runTool(inst, {"--check-version"}, &code);
    EXPECT_TRUE(again.startsWith("Database structure has not changed.")) << again.toStdString();
}

TEST_P(Upgrade, AFailedStepChangesNothing)
{
    testinst::TestInstallation& inst = *installation;
    {
        auto cn = inst.connectAsAdmin();
        ageToVersionOne(*cn);
        if (HasFatalFailure())
            return;
        addFieldsTheLastStepCannotMake(*cn);
        if (HasFatalFailure())
            return;
    }
    const QByteArray before = fileHash(inst.databasePath());
    const QByteArray workgroupBefore = fileHash(inst.workgroupPath());
    int code = 0;
    const QString out = runTool(inst, {"--upgrade"}, &code);
    EXPECT_EQ(code, 1) << out.toStdString();
    EXPECT_TRUE(out.contains("Error in UpdateToVersion5:")) << out.toStdString();
    EXPECT_FALSE(out.contains("Error in UpdateToVersion4")) << out.toStdString();
    EXPECT_EQ(fileHash(inst.databasePath()), before);
    EXPECT_EQ(fileHash(inst.workgroupPath()), workgroupBefore);
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    EXPECT_FALSE(QFileInfo::exists(folder + "/convert.mdb"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/scrivmainArchiveV1.MDB"));
    auto cn = inst.connectAsAdmin();
    ASSERT_TRUE(cn && cn->isOpen());
    EXPECT_EQ(one(*cn, "SELECT Count(*) FROM ProgUtils WHERE [Key]='DBVersion'").toInt(), 0);
    EXPECT_TRUE(cn->hasColumn("UserFields", "UFValList"));
    if (onServer(GetParam()))
        // Neither the database the run built nor the group roles made for it.
        for (const char* catalogue : {"SELECT Count(*) FROM pg_database WHERE datname ~ ?",
                                      "SELECT Count(*) FROM pg_roles WHERE rolname ~ ?"})
            EXPECT_EQ(one(*cn, catalogue, {"^" + cn->serverLink().database + "_u[0-9]"}).toInt(), 0) << catalogue;
}

// A database newer than the program allows is refused before its backup, with
// the verdict the version check gives; nothing is made or changed.
TEST_P(Upgrade, NewerDatabaseIsRefusedBeforeTheBackup)
{
    testinst::TestInstallation& inst = *installation;
    {
        auto cn = inst.connectAsAdmin();
        ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(cn.get(), "ProgUtils", "DBVersion", "6"));
    }
    int code = 0;
    const QString verdict = runTool(inst, {"--check-version"}, &code).section('\n', 0, 0);
    EXPECT_EQ(code, 4);
    ASSERT_TRUE(verdict.startsWith("This database (DB Version 6) is newer than this program")) << verdict.toStdString();
    const QByteArray before = fileHash(inst.databasePath());
    const QByteArray workgroupBefore = fileHash(inst.workgroupPath());
    const QString out = runTool(inst, {"--upgrade"}, &code);
    EXPECT_EQ(code, 1) << out.toStdString();
    EXPECT_TRUE(out.contains(verdict)) << out.toStdString();
    EXPECT_FALSE(out.contains("Backup of ")) << out.toStdString();
    EXPECT_FALSE(out.contains("The database was upgraded.")) << out.toStdString();
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    EXPECT_FALSE(QFileInfo::exists(folder + "/Backup"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/convert.mdb"));
    EXPECT_TRUE(QDir(folder).entryList({"scrivmainArchiveV*"}).isEmpty());
    EXPECT_EQ(fileHash(inst.databasePath()), before);
    EXPECT_EQ(fileHash(inst.workgroupPath()), workgroupBefore);
    auto cn = inst.connectAsAdmin();
    ASSERT_TRUE(cn && cn->isOpen());
    EXPECT_EQ(one(*cn, "SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "6");
}

// A database that needs no upgrade, asked for one again and again: each run
// says so and changes nothing; no backup, no archive, no server database is
// made, and the check's verdict stays the same.
TEST_P(Upgrade, ACurrentDatabaseNeedsNoUpgradeAndIsLeftAsItIs)
{
    testinst::TestInstallation& inst = *installation;
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    const QByteArray before = fileHash(inst.databasePath());
    const QByteArray workgroupBefore = fileHash(inst.workgroupPath());
    QString database;
    if (onServer(GetParam())) {
        platform::db::ServerLink link;
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
        database = link.database;
    }
    const auto serverDatabases = [&] {
        auto cn = inst.connectAsAdmin();
        return one(*cn, "SELECT Count(*) FROM pg_database WHERE datname LIKE ?", {database + "%"}).toInt();
    };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        int code = 0;
        const QString check = runTool(inst, {"--check-version"}, &code);
        EXPECT_EQ(code, 0) << check.toStdString();
        EXPECT_TRUE(check.startsWith("Database structure has not changed.\nDBMustUpdate=False DBCanUpdate=False"))
            << check.toStdString();
        const QString out = runTool(inst, {"--upgrade"}, &code);
        EXPECT_EQ(code, 0) << out.toStdString();
        EXPECT_TRUE(out.contains("The database " + inst.databasePath() +
                                 " needs no upgrade: Database structure has not changed. Nothing was changed."))
            << out.toStdString();
        EXPECT_FALSE(out.contains("The database was upgraded.")) << out.toStdString();
        EXPECT_FALSE(out.contains("Backup of ")) << out.toStdString();
        EXPECT_EQ(QDir(folder).entryList({"scrivmainArchiveV*", "*Upgraded.MDB", "*.pending", "convert.mdb", "Backup"},
                                         QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                  QStringList());
        EXPECT_EQ(fileHash(inst.databasePath()), before);
        EXPECT_EQ(fileHash(inst.workgroupPath()), workgroupBefore);
        if (onServer(GetParam()))
            EXPECT_EQ(serverDatabases(), 1);
    }
}

// An account the administrator held to Read, and a group of the practice's
// own with a member, go through an upgrade as they were: the account is
// still refused its changes (on a server by the server itself, to a direct
// statement; on a file practice by its connection, from the permissions the
// practice keeps), the group is there with its member, and on a server no
// account but an administrator changes a row of the permissions.
TEST_P(Upgrade, AccountsKeepTheirPermissionsAndGroupsThroughTheUpgrade)
{
    testinst::TestInstallation& inst = *installation;
    const QString reader = "reader_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString password = "Reader-pass-1";
    const QString rightsKey = platform::db::changeRightsKey(reader);
    platform::db::ServerLink before;
    const auto dropRoles = qScopeGuard([&] {
        if (!onServer(GetParam()))
            return;
        platform::db::ServerLink after;
        platform::db::readLinkFile(inst.databasePath(), after);
        for (const QString& db : {before.database, after.database})
            for (const char* group : {"Nurses", "nowrite", "nodelete"})
                dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(db.toLower() + "_" + group));
        if (after.database != before.database)
            for (const char* group : {"Admins", "Users"})
                dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(after.database, group));
        dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(reader));
    });
    if (onServer(GetParam()))
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), before));
    {
        auto cn = inst.connectAsAdmin();
        ageToVersionOne(*cn);
        if (HasFatalFailure())
            return;
        // As the user manager saves them: the group, the account in it, its rows and its permissions.
        auto store = platform::db::AccountStore::forConnection(*cn);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->createGroup("Nurses")) << store->lastError().toStdString();
        ASSERT_TRUE(store->createAccount(reader, password, {"Users", "Nurses"})) << store->lastError().toStdString();
        ASSERT_TRUE(cn->execute("INSERT INTO UserDB([Key],[Value]) VALUES(?,?)", {rightsKey, "1"}));
        ASSERT_TRUE(store->setChangeRights(reader, platform::db::RightToRead)) << store->lastError().toStdString();
        // The group keeps the name as typed, on a server too.
        EXPECT_TRUE(store->groups().contains("Nurses")) << store->groups().join(',').toStdString();
    }
    // What the account may do, checked on a connection of its own: a server
    // holds it by itself; the program gives its connection the permissions
    // the practice keeps.
    const auto logOnAsReader = [&] {
        auto cn = std::make_unique<Connection>();
        EXPECT_TRUE(cn->open(inst.databasePath(), inst.workgroupPath(), reader, password)) << cn->lastError().toStdString();
        if (!onServer(GetParam()))
            cn->setChangeRights(cn->scalar("SELECT [Value] FROM UserDB WHERE [Key]=?", {rightsKey}).toInt());
        return cn;
    };
    const auto expectHeldToRead = [&](const char* when) {
        SCOPED_TRACE(when);
        auto cn = logOnAsReader();
        ASSERT_TRUE(cn->isOpen());
        EXPECT_EQ(one(*cn, "SELECT lastName FROM Patients WHERE PatientID='P1'").toString(), "O'Brien");
        EXPECT_FALSE(cn->execute("UPDATE Patients SET lastName='Changed'"));
        EXPECT_EQ(cn->lastError().toStdString(), platform::db::changeRefusalText(platform::db::RightToWrite).toStdString());
        EXPECT_FALSE(cn->execute("INSERT INTO Attachment([AttachmentID],[EncounterID],[Filename]) VALUES(9901,1,'x.pdf')"));
        EXPECT_EQ(cn->lastError().toStdString(), platform::db::changeRefusalText(platform::db::RightToWrite).toStdString());
        // Its own settings stay its own to change.
        EXPECT_TRUE(cn->execute("INSERT INTO UserDB([Key],[Value]) VALUES(?,'2')", {reader + "_Zoom"}))
            << cn->lastError().toStdString();
        if (onServer(GetParam())) {
            // Its permissions are not: neither its own row nor another's, nor one made anew.
            EXPECT_FALSE(cn->execute("UPDATE UserDB SET [Value]='7' WHERE [Key]=?", {rightsKey}));
            EXPECT_TRUE(cn->lastError().endsWith(platform::db::rightsRowsRefusalText())) << cn->lastError().toStdString();
            EXPECT_FALSE(cn->execute("DELETE FROM UserDB WHERE [Key]=?", {rightsKey}));
            EXPECT_FALSE(cn->execute("INSERT INTO UserDB([Key],[Value]) VALUES(?,'1')",
                                     {platform::db::changeRightsKey(inst.adminUser())}));
            EXPECT_FALSE(cn->execute("UPDATE UserDB SET [Key]=? WHERE [Key]=?", {reader + "_Old", rightsKey}));
        }
        EXPECT_TRUE(cn->execute("DELETE FROM UserDB WHERE [Key]=?", {reader + "_Zoom"}));
        EXPECT_EQ(one(*cn, "SELECT [Value] FROM UserDB WHERE [Key]=?", {rightsKey}).toString(), "1");
    };
    expectHeldToRead("before the upgrade");

    int code = 0;
    const QString out = runTool(inst, {"--upgrade"}, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    UpgradedServerDb cleanup;
    if (onServer(GetParam())) {
        platform::db::ServerLink link;
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
        ASSERT_NE(link.database, before.database);
        cleanup.name = link.database;
    }
    expectHeldToRead("after the upgrade");
    auto admin = inst.connectAsAdmin();
    ASSERT_TRUE(admin && admin->isOpen());
    EXPECT_EQ(one(*admin, "SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "5");
    auto store = platform::db::AccountStore::forConnection(*admin);
    ASSERT_TRUE(store);
    // The groups as the user manager lists them: the practice's own among
    // them with its member, and nothing of another database's.
    const QStringList groups = store->groups();
    EXPECT_EQ(groups.filter("Nurses").size(), 1) << groups.join(',').toStdString();
    EXPECT_TRUE(store->members("Nurses").contains(reader)) << store->members("Nurses").join(',').toStdString();
    EXPECT_TRUE(store->isMember(reader, "Users"));
    EXPECT_FALSE(store->isMember(reader, "Admins"));
    for (const QString& g : groups)
        EXPECT_FALSE(g.endsWith("_admins") || g.endsWith("_users") || g.endsWith("_Nurses")) << g.toStdString();
    // The administrator, in every group it was, still changes the records and the permissions.
    EXPECT_TRUE(admin->execute("UPDATE Patients SET lastName=lastName WHERE PatientID='P1'"))
        << admin->lastError().toStdString();
    EXPECT_TRUE(admin->execute("UPDATE UserDB SET [Value]='1' WHERE [Key]=?", {rightsKey}))
        << admin->lastError().toStdString();
}

namespace {
// Backs the installation's database up into Database/Backup, as an upgrade
// does; the backup's path.
QString backUpAsTheUpgradeDoes(const testinst::TestInstallation& inst)
{
    inst.applyToThisProcess();
    CKZVDBUpdate u;
    QStringList said;
    QObject::connect(&u, &CKZVDBUpdate::SystemException, [&said](const QString& e) { said << e; });
    const QString folder = QFileInfo(inst.databasePath()).absolutePath() + "/Backup";
    const QString name = platform::db::backupNameFor(inst.databasePath());
    EXPECT_TRUE(u.BackupDatabase(inst.databasePath(), folder, name)) << said.join('\n').toStdString();
    return folder + "/" + name;
}

void addTwoPatients(Connection& cn)
{
    for (const char* id : {"P1", "P2"})
        ASSERT_TRUE(cn.execute("INSERT INTO Patients([PatientID],[lastName]) VALUES(?,'Lost')", {QString(id)}))
            << cn.lastError().toStdString();
}
}  // namespace

// A practice database that has lost a table of what the practice made: one of
// its records (Patients, Documents, the values table of an NIP field group),
// its field groups (DBFieldGroups: with its last backup beside it, and
// without any backup, its NIP group still showing), its templates, or a table
// an installation added beyond the definition, which its last good backup in
// Database/Backup holds; an upgrade due. The version
// check says it is damaged, names that backup and offers no update; the
// upgrade refuses it before anything is made, and makes no table anew; a
// backup of it (the user manager's command) is refused: the backup stays as
// it was, with the rows.
TEST_P(Upgrade, ADatabaseThatLostATableOfThePracticesIsSaidDamagedNeverUpgradedAndItsBackupKept)
{
    const struct {
        QString table;
        bool backedUp;
        QString lost;
    } cases[] = {
        {"Patients", true, "it has lost its table Patients, which holds the practice's records"},
        {"Documents", true, "it has lost its table Documents, which holds the practice's records"},
        {"NIP_Custom1", true, "it has lost its table NIP_Custom1, which holds the practice's records"},
        {"DBFieldGroups", true,
         "it has lost its table DBFieldGroups, which names the practice's NIP groups and their values tables"},
        {"DBFieldGroups", false,
         "it has lost its table DBFieldGroups, which names the practice's NIP groups and their values tables"},
        {"Templates", true, "it has lost its table Templates, which its last backup holds with 2 rows"},
        {"ent_addenda", true, "it has lost its table ent_addenda, which its last backup holds with 1 row"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.table + (c.backedUp ? "" : ", no backup")).toStdString());
        testinst::Options o;
        o.kind = GetParam();
        testinst::TestInstallation inst(o);
        ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
        inst.applyToThisProcess();
        {
            auto cn = inst.connectAsAdmin();
            addTwoPatients(*cn);
            if (HasFatalFailure())
                return;
            QString error;
            ASSERT_TRUE(testinst::addNipGroup(*cn, "NIP_Custom1", 2, &error)) << error.toStdString();
            ASSERT_TRUE(testinst::addTwoTemplates(*cn)) << cn->lastError().toStdString();
            QString why;
            ASSERT_TRUE(cn->createTable("ent_addenda", {{"ID", "dbLong", 0, 2}, {"Note", "dbText", 50, 0}}, &why))
                << why.toStdString();
            ASSERT_TRUE(cn->execute("INSERT INTO ent_addenda(ID,Note) VALUES(1,'Kept')")) << cn->lastError().toStdString();
        }
        const QString folder = QFileInfo(inst.databasePath()).absolutePath();
        const QString backup = c.backedUp ? backUpAsTheUpgradeDoes(inst) : QString();
        const QByteArray backupBefore = fileHash(backup);
        ASSERT_EQ(backupBefore.isEmpty(), !c.backedUp);
        {
            auto cn = inst.connectAsAdmin();
            ASSERT_TRUE(cn->dropTable(c.table)) << cn->lastError().toStdString();
            // Work for an upgrade to do, were the database sound.
            ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(cn.get(), "ProgUtils", "DBVersion", "4"));
        }
        const QByteArray databaseBefore = fileHash(inst.databasePath());
        const QString damaged = "The database " + inst.databasePath() +
                                " is damaged: it cannot be read as a practice database (" + c.lost + ").";

        int code = 0;
        const QString check = runTool(inst, {"--check-version"}, &code);
        EXPECT_EQ(code, 4) << check.toStdString();
        EXPECT_TRUE(check.startsWith(damaged)) << check.toStdString();
        // A server's backup is its dump: restored into the server's database, never put in the link file's place.
        if (c.backedUp)
            EXPECT_TRUE(check.contains((onServer(GetParam()) ? "Restore its backup " : "Put its backup ") + backup +
                                       " (made "))
                << check.toStdString();
        EXPECT_TRUE(check.contains("DBMustUpdate=False DBCanUpdate=False")) << check.toStdString();
        EXPECT_FALSE(check.contains("Minor, optional")) << check.toStdString();

        const QString upgrade = runTool(inst, {"--upgrade"}, &code);
        EXPECT_EQ(code, 1) << upgrade.toStdString();
        EXPECT_TRUE(upgrade.contains(damaged)) << upgrade.toStdString();
        EXPECT_FALSE(upgrade.contains("Backup of ")) << upgrade.toStdString();
        EXPECT_FALSE(upgrade.contains("created successfully")) << upgrade.toStdString();
        EXPECT_FALSE(upgrade.contains("The database was upgraded.")) << upgrade.toStdString();
        EXPECT_EQ(fileHash(inst.databasePath()), databaseBefore);
        EXPECT_EQ(QDir(folder).entryList({"scrivmainArchiveV*", "*Upgraded.MDB", "*.pending", "convert.mdb"},
                                         QDir::Files | QDir::Hidden),
                  QStringList());

        // The backup command over the same backup, as the user manager gives it.
        CKZVDBUpdate u;
        QStringList said;
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [&said](const QString& e) { said << e; });
        const QString backupName = platform::db::backupNameFor(inst.databasePath());
        EXPECT_FALSE(u.BackupDatabase(inst.databasePath(), folder + "/Backup", backupName));
        EXPECT_TRUE(said.join('\n').contains(c.lost)) << said.join('\n').toStdString();
        if (c.backedUp) {
            EXPECT_TRUE(said.join('\n').contains("The backup " + backup + " is kept as it was."))
                << said.join('\n').toStdString();
            EXPECT_EQ(fileHash(backup), backupBefore);
            EXPECT_EQ(testinst::filesButDamagedCopies(folder + "/Backup"), QStringList{backupName});
        } else {
            EXPECT_FALSE(QFileInfo::exists(folder + "/Backup/" + backupName));
        }
        // Beside the backups, the copy of the damaged database that the messages named, as it was.
        const QString copy = testinst::damagedCopyNamedIn(check);
        EXPECT_EQ(testinst::damagedCopyNamedIn(upgrade), copy) << upgrade.toStdString();
        ASSERT_TRUE(QFileInfo(copy).isFile()) << check.toStdString();
        EXPECT_EQ(platform::db::damagedCopiesOf(folder + "/Backup/" + backupName), QStringList{copy});
        if (!onServer(GetParam()))
            EXPECT_EQ(fileHash(copy), databaseBefore);
        else
            EXPECT_TRUE(platform::db::isServerDump(copy));
        if (c.backedUp && !onServer(GetParam())) {
            Connection kept;
            ASSERT_TRUE(kept.openFile(backup));
            EXPECT_EQ(one(kept, "SELECT Count(*) FROM Patients").toInt(), 2);
            EXPECT_EQ(one(kept, "SELECT Count(*) FROM NIP_Custom1").toInt(), 2);
            EXPECT_EQ(one(kept, "SELECT Count(*) FROM DBFieldGroups WHERE TableName='NIP_Custom1'").toInt(), 1);
            EXPECT_EQ(one(kept, "SELECT Count(*) FROM Templates").toInt(), 2);
            EXPECT_EQ(one(kept, "SELECT Count(*) FROM ent_addenda").toInt(), 1);
        }
        auto cn = inst.connectAsAdmin();
        EXPECT_FALSE(cn->hasTable(c.table));
        EXPECT_EQ(one(*cn, "SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "4");
    }
}

// A database that holds less of what the practice made than its last
// backup, upgraded: its patients all deleted; or all but one of them, and an
// NIP field group deleted since, its values table with it; or its users'
// settings and letterheads (UserDB), its templates or its field definitions
// (DBFields) emptied. None of that is damage: the version check offers the
// upgrade. The upgrade's own backup does not take the place of the earlier
// one that holds them: that one is kept beside it, by a name of its own, and
// the upgrade says so, again where it ends.
TEST_P(Upgrade, ABackupThatHoldsLessNeverReplacesTheBackupThatHoldsMore)
{
    const struct {
        const char* name;
        QStringList change;  // statements; "group" deletes the NIP group
        QString less;
    } cases[] = {
        {"emptied", {"DELETE FROM Patients"}, "3 patients the practice no longer has"},
        {"one of many, a group deleted since",
         {"DELETE FROM Patients WHERE PatientID<>'P2'", "group"},
         "2 patients the practice no longer has; table NIP_Custom1 (2 rows in the backup; the copy "
         "does not hold the table); table DBFieldGroups (2 rows in the backup, 1 in the copy); table DBFields (12 "
         "rows in the backup, 11 in the copy)"},
        {"users' settings and letterheads emptied", {"DELETE FROM UserDB"},
         "table UserDB (2 rows in the backup, none in the copy)"},
        {"templates emptied", {"DELETE FROM Templates"}, "table Templates (2 rows in the backup, none in the copy)"},
        {"field definitions emptied", {"DELETE FROM DBFields"},
         "table DBFields (12 rows in the backup, none in the copy)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testinst::Options o;
        o.kind = GetParam();
        testinst::TestInstallation inst(o);
        ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
        {
            auto cn = inst.connectAsAdmin();
            addTwoPatients(*cn);
            if (HasFatalFailure())
                return;
            ASSERT_TRUE(cn->execute("INSERT INTO Patients([PatientID],[lastName]) VALUES('P3','Lost')"));
            QString error;
            ASSERT_TRUE(testinst::addNipGroup(*cn, "NIP_Custom1", 2, &error)) << error.toStdString();
            // A letterhead and a signature of the user's, and two templates of the practice's.
            ASSERT_TRUE(testinst::addLetterheadAndSignature(*cn, inst.userName())) << cn->lastError().toStdString();
            ASSERT_TRUE(testinst::addTwoTemplates(*cn)) << cn->lastError().toStdString();
        }
        const QString backup = backUpAsTheUpgradeDoes(inst);
        const QByteArray earlier = fileHash(backup);
        {
            auto cn = inst.connectAsAdmin();
            for (const QString& change : c.change) {
                if (change == "group")
                    ASSERT_TRUE(testinst::deleteNipGroup(*cn, "NIP_Custom1")) << cn->lastError().toStdString();
                else
                    ASSERT_TRUE(cn->execute(change)) << cn->lastError().toStdString();
            }
            // Work for the upgrade to do.
            ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(cn.get(), "ProgUtils", "DBVersion", "4"));
        }
        int code = 0;
        const QString check = runTool(inst, {"--check-version"}, &code);
        EXPECT_EQ(code, 3) << check.toStdString();
        EXPECT_TRUE(check.startsWith("Mandatory modifications have been made to the database\n"))
            << check.toStdString();
        const QString out = runTool(inst, {"--upgrade"}, &code);
        ASSERT_EQ(code, 0) << out.toStdString();
        UpgradedServerDb cleanup;
        ASSERT_TRUE(cleanup.takeFrom(inst, onServer(GetParam())));
        const QString backups = QFileInfo(backup).absolutePath();
        const QStringList kept = QDir(backups).entryList({"scrivmain-kept-*"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << QDir(backups).entryList(QDir::Files | QDir::Hidden).join(',').toStdString();
        EXPECT_EQ(QFileInfo(kept.first()).suffix(), QFileInfo(backup).suffix());
        EXPECT_EQ(fileHash(backups + "/" + kept.first()), earlier);
        EXPECT_NE(fileHash(backup), earlier);
        const QString said = "The earlier backup held records that this one lacks (" + c.less + "): it is kept as " +
                             backups + "/" + kept.first() + ", and this backup is " + backup + ".";
        // Where the output ends: the line that sums it up, then the whole.
        EXPECT_TRUE(out.contains("The database was upgraded.\n1 kept backup (")) << out.toStdString();
        EXPECT_TRUE(out.contains(" stays beside this backup " + backup + ", for it holds records this one lacks.\n" +
                                 said + "\n"))
            << out.toStdString();
        if (!onServer(GetParam())) {
            Connection cn;
            ASSERT_TRUE(cn.openFile(backups + "/" + kept.first()));
            EXPECT_EQ(one(cn, "SELECT Count(*) FROM Patients").toInt(), 3);
            EXPECT_EQ(one(cn, "SELECT Count(*) FROM NIP_Custom1").toInt(), 2);
            EXPECT_EQ(one(cn, "SELECT Count(*) FROM Templates").toInt(), 2);
            EXPECT_EQ(one(cn, "SELECT Count(*) FROM UserDB WHERE [Key]=?", {inst.userName() + "_Signature"}).toInt(),
                      1);
            EXPECT_EQ(one(cn, "SELECT Count(*) FROM DBFields").toInt(), 12);
        }
    }
}

// A practice's working days, an upgrade due after each (the upgrade backs it
// up first): it loses most of its patients, then an encounter, then an NIP
// field group, then grows back. After each upgrade some backup in
// Database/Backup holds every record the practice ever had, and the
// upgrade's output names the kept backups that stay; once the practice
// holds as much of everything again they go, each said.
TEST_P(Upgrade, EachUpgradesBackupKeepsWhatThePracticeLostUntilItIsBack)
{
    testinst::TestInstallation& inst = *installation;
    const QString backups = QFileInfo(inst.databasePath()).absolutePath() + "/Backup";
    QStringList made;  // the server databases the upgrades make
    const auto dropMade = qScopeGuard([&made] {
        for (const QString& db : made) {
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
            for (const char* group : {"Admins", "Users"})
                dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(db, group));
        }
    });
    testinst::RecordsHeld ever;
    const QList<testinst::BackupDay> days = testinst::lossesThenGrowth();
    for (int i = 0; i < days.size(); ++i) {
        const testinst::BackupDay& day = days[i];
        SCOPED_TRACE(day.what);
        {
            auto cn = inst.connectAsAdmin();
            ASSERT_TRUE(day.change(*cn)) << cn->lastError().toStdString();
            ASSERT_TRUE(ever.note(*cn)) << cn->lastError().toStdString();
            // Work for the upgrade to do.
            ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(cn.get(), "ProgUtils", "DBVersion", "4"));
        }
        ASSERT_TRUE(testinst::backupMadeDaysAgo(backups + "/" + platform::db::backupNameFor(inst.databasePath()),
                                                int(days.size()) - i));
        int code = 0;
        const QString out = runTool(inst, {"--upgrade"}, &code);
        if (onServer(GetParam())) {
            platform::db::ServerLink link;
            ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
            made << link.database;
        }
        ASSERT_EQ(code, 0) << out.toStdString();
        ASSERT_TRUE(out.contains("The database was upgraded.")) << out.toStdString();
        const QStringList kept = testinst::keptBackupsIn(backups);
        EXPECT_EQ(kept.size(), day.keptAfter) << out.toStdString();
        // Said where the output ends, too.
        const QString upgraded = "The database was upgraded.\n";
        const QString end = out.mid(out.indexOf(upgraded) + upgraded.size());
        EXPECT_EQ(testinst::keptWordsProblem(end, kept, day).toStdString(), "");
        EXPECT_EQ(ever.missingFrom(backups).join(' ').toStdString(), "");
    }
}

// A field group whose values table is missing where the upgrade's last
// version step meets it (named here in the rebuilt database after the
// source's check, which therefore could not see it): the step says that the
// table is missing, and the upgrade fails with the database as it was. The
// table is never made anew, empty.
TEST(Upgrade, AFieldGroupsMissingTableIsSaidNeverMadeAnew)
{
    testinst::TestInstallation inst;
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    {
        auto cn = inst.connectAsAdmin();
        ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(cn.get(), "ProgUtils", "DBVersion", "4"));
    }
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    const QByteArray before = fileHash(inst.databasePath());
    CKZVDBUpdate::rebuildStageHook() = [folder](const QString& stage) {
        if (stage != "steps")
            return;
        Connection cn;
        EXPECT_TRUE(cn.openFile(folder + "/convert.mdb") &&
                    cn.execute("INSERT INTO DBFieldGroups(DBFieldGroupID,GroupName,TableName,Ordinal) "
                               "VALUES(99,'Exam data','NIP_Custom2',1)") &&
                    cn.execute("INSERT INTO DBFields(ID,Code,fieldName,fieldCaption,DBFieldGroupID,dataType,"
                               "maxLength,indexed,ordinal) VALUES(9999,1,'Pressure','Pressure',99,'dbText',50,0,1)"))
            << cn.lastError().toStdString();
    };
    const auto unhook = qScopeGuard([] { CKZVDBUpdate::rebuildStageHook() = nullptr; });
    QStringList said;
    EXPECT_FALSE(upgradeInThisProcess(inst, &said));
    EXPECT_TRUE(said.join('\n').contains("The table NIP_Custom2 of the field group Exam data, which holds the "
                                          "practice's records, is missing from the database: it is not made anew, "
                                          "empty."))
        << said.join('\n').toStdString();
    EXPECT_EQ(fileHash(inst.databasePath()), before);
    EXPECT_TRUE(QDir(folder).entryList({"scrivmainArchiveV*", "*Upgraded.MDB", "*.pending", "convert.mdb"},
                                       QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// An upgrade holds the database it replaces against log-ons from the moment
// it looks at who else is there until the upgraded database is in place, and
// holds it as long as its work takes: with the server's idle and long-work
// limits at a second or two when the hold is taken, a hold that sits idle
// well past them still ends in the upgraded database, and then log-ons are
// let in again. (The limits go back up once the hold is taken: the rest of
// the upgrade, its dump included, keeps the ordinary ones.)
TEST_P(Upgrade, ItsHoldRefusesLogOnsAndLastsAsLongAsItsWork)
{
    testinst::TestInstallation& inst = *installation;
    {
        auto cn = inst.connectAsAdmin();
        ageToVersionOne(*cn);
        if (HasFatalFailure())
            return;
    }
    inst.applyToThisProcess();
    platform::settings::machinePut("Scrivana", "ServerIdleTransactionSeconds", "1");
    platform::settings::machinePut("Scrivana", "ServerLongWorkSeconds", "2");
    QStringList seenDuring;
    double heldIdle = -1;
    CKZVDBUpdate::rebuildStageHook() = [&](const QString& stage) {
        if (stage == "checked") {
            platform::settings::machinePut("Scrivana", "ServerIdleTransactionSeconds", "30");
            platform::settings::machinePut("Scrivana", "ServerLongWorkSeconds", "600");
        }
        if (stage != "archive")
            return;
        // A log-on to the database being replaced, as every program makes it.
        auto cn = inst.connectAsUser();
        seenDuring << (cn && cn->isOpen() ? platform::db::updateUnderWay(*cn) : QString("not opened"));
        if (!onServer(GetParam()))
            return;
        // The hold sits idle in its transaction until the server would have
        // ended it several times over, or has ended it.
        Connection su;
        ASSERT_TRUE(su.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()));
        const QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) {
            bool ok = false;
            heldIdle = su.scalar("SELECT coalesce(max(extract(epoch FROM now() - state_change)), -1)::float8"
                                 " FROM pg_stat_activity WHERE state = 'idle in transaction' AND application_name = ?",
                                 {platform::db::sessionName()}, &ok)
                           .toDouble();
            ASSERT_TRUE(ok) << su.lastError().toStdString();
            if (heldIdle < 0 || heldIdle >= 5)
                break;
            QThread::msleep(100);
        }
    };
    const auto unhook = qScopeGuard([] { CKZVDBUpdate::rebuildStageHook() = nullptr; });
    QStringList said;
    const bool upgraded = upgradeInThisProcess(inst, &said);
    CKZVDBUpdate::rebuildStageHook() = nullptr;
    UpgradedServerDb cleanup;
    ASSERT_TRUE(cleanup.takeFrom(inst, onServer(GetParam())));
    EXPECT_TRUE(upgraded) << said.join('\n').toStdString();
    EXPECT_EQ(seenDuring, QStringList{platform::db::sessionName()});
    if (onServer(GetParam()))
        EXPECT_GE(heldIdle, 5) << "the server ended the upgrade's hold";
    auto after = inst.connectAsUser();
    ASSERT_TRUE(after && after->isOpen());
    EXPECT_EQ(platform::db::updateUnderWay(*after), QString());
    EXPECT_EQ(after->scalar("SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "5");
}

INSTANTIATE_TEST_SUITE_P(Installations, Upgrade, ::testing::Values(testinst::Kind::SQLite, testinst::Kind::PostgreSQL),
                         [](const auto& info) { return onServer(info.param) ? "PostgreSQL" : "SQLite"; });

// The upgrade in place fails while its database is put in place: the checked
// copy comes out damaged, or the old database cannot take its archive name
// after the copy was finished. Either way the old database and the workgroup
// its accounts log on with are in place as they were, nothing of the run is
// left, and its user still logs on.
TEST(Upgrade, FailureWhilePuttingInPlaceLeavesDatabaseAndWorkgroupAsTheyWere)
{
    struct Case {
        const char* name;
        bool damageCopy;
    } cases[] = {{"damaged copy", true}, {"archive name taken", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testinst::TestInstallation inst;
        ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
        {
            auto cn = inst.connectAsAdmin();
            ageToVersionOne(*cn);
            if (HasFatalFailure())
                return;
        }
        const QString folder = QFileInfo(inst.databasePath()).absolutePath();
        const QByteArray before = fileHash(inst.databasePath());
        const QByteArray workgroupBefore = fileHash(inst.workgroupPath());
        const QString blocked = folder + "/scrivmainArchiveV1.MDB";
        if (c.damageCopy)
            CKZVDBUpdate::afterCopyHook() = [](const QString& copy) {
                if (copy.contains("Upgraded.MDB"))
                    QFile(copy).resize(4096);
            };
        else
            CKZVDBUpdate::rebuildStageHook() = [blocked](const QString& stage) {
                if (stage == "staged") {
                    QDir().mkpath(blocked);
                    QFile(blocked + "/held").open(QIODevice::WriteOnly);
                }
            };
        const bool upgraded = upgradeInThisProcess(inst);
        CKZVDBUpdate::afterCopyHook() = {};
        CKZVDBUpdate::rebuildStageHook() = {};
        QDir(blocked).removeRecursively();
        EXPECT_FALSE(upgraded);
        EXPECT_EQ(fileHash(inst.databasePath()), before);
        EXPECT_EQ(fileHash(inst.workgroupPath()), workgroupBefore);
        EXPECT_EQ(QDir(folder).entryList({"scrivmainArchiveV*", "*Upgraded.MDB", "*.pending", "convert.mdb"},
                                         QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                  QStringList());
        EXPECT_EQ(QDir(inst.root()).entryList({"KZV1_*.MDW"}), QStringList());
        auto user = inst.connectAsUser();
        ASSERT_TRUE(user && user->isOpen()) << (user ? user->lastError().toStdString() : std::string());
        EXPECT_EQ(one(*user, "SELECT [Value] FROM ProgUtils WHERE [Key]='Version'").toString(), "2.01");
    }
}

// A practice database emptied, cut in half, or with a page overwritten (found
// only by a check of every page), its last good backup in Database/Backup:
// the version check says it is damaged and names that backup, never that it
// is old; the upgrade refuses it before anything is made, and the backup,
// the database and its folder stay as they were. A backup that is itself no
// practice database (an empty copy) is not offered for a restore.
TEST(Upgrade, ADamagedDatabaseIsSaidDamagedAndItsBackupKept)
{
    testinst::TestInstallation inst;
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    const QString backup = folder + "/Backup/scrivmain.mdb";
    const QString pristine = inst.root() + "/pristine.mdb";
    ASSERT_TRUE(QFile::copy(inst.databasePath(), pristine));
    ASSERT_TRUE(QDir().mkpath(folder + "/Backup"));
    struct Case {
        testinst::Damage damage;
        bool backupWhole;  // else the backup is an empty copy as well
    } const cases[] = {{testinst::Damage::Emptied, true},
                       {testinst::Damage::Truncated, true},
                       {testinst::Damage::Malformed, true},
                       {testinst::Damage::Emptied, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(testinst::damageName(c.damage)) + (c.backupWhole ? "" : ", backup empty"));
        QFile::remove(backup);
        QFile::remove(inst.databasePath());
        ASSERT_TRUE(QFile::copy(pristine, c.backupWhole ? backup : inst.databasePath()));
        if (!c.backupWhole) {
            ASSERT_TRUE(testinst::damageDatabase(inst.databasePath(), testinst::Damage::Emptied));
            ASSERT_TRUE(QFile::rename(inst.databasePath(), backup));
        }
        ASSERT_TRUE(QFile::copy(pristine, inst.databasePath()));
        ASSERT_TRUE(testinst::damageDatabase(inst.databasePath(), c.damage));
        const QByteArray backupBefore = fileHash(backup);
        const QByteArray databaseBefore = fileHash(inst.databasePath());
        const QString damaged = "The database " + inst.databasePath() + " is damaged: it cannot be read as a "
                                "practice database (";
        const QString restore = c.backupWhole ? "Put its backup " + backup + " (made "
                                              : QString("No backup of it that can be read was found in ");

        int code = 0;
        const QString check = runTool(inst, {"--check-version"}, &code);
        EXPECT_EQ(code, 4) << check.toStdString();
        EXPECT_TRUE(check.startsWith(damaged)) << check.toStdString();
        EXPECT_TRUE(check.contains(restore)) << check.toStdString();
        EXPECT_TRUE(check.contains("DBMustUpdate=False DBCanUpdate=False")) << check.toStdString();

        const QString upgrade = runTool(inst, {"--upgrade"}, &code);
        EXPECT_EQ(code, 1) << upgrade.toStdString();
        EXPECT_TRUE(upgrade.contains(damaged)) << upgrade.toStdString();
        EXPECT_TRUE(upgrade.contains(restore)) << upgrade.toStdString();
        EXPECT_FALSE(upgrade.contains("Backup of ")) << upgrade.toStdString();
        EXPECT_FALSE(upgrade.contains("The database was upgraded.")) << upgrade.toStdString();
        EXPECT_EQ(fileHash(backup), backupBefore);
        EXPECT_EQ(fileHash(inst.databasePath()), databaseBefore);
        EXPECT_EQ(QDir(folder).entryList({"scrivmainArchiveV*", "*Upgraded.MDB", "*.pending", "convert.mdb"},
                                         QDir::Files | QDir::Hidden),
                  QStringList());
        EXPECT_EQ(testinst::filesButDamagedCopies(folder + "/Backup"), QStringList{"scrivmain.mdb"});
        // Beside it, the damaged database as it was, named by both messages.
        const QString copy = testinst::damagedCopyNamedIn(check);
        EXPECT_EQ(testinst::damagedCopyNamedIn(upgrade), copy) << upgrade.toStdString();
        EXPECT_EQ(fileHash(copy), databaseBefore) << check.toStdString();
    }
}

// A practice file that lost its encounters' table, while a patient and her
// note written since its last backup are whole in the other tables; beside
// the backup, a later backup cut short. The damage message (the version
// check's, as the programs give it) keeps the damaged database's bytes
// beside the backups first, names that copy, and names her and her note as
// what the backup lacks; it never offers the backup that cannot be read. Put
// in place as it says, the backup brings the practice back without her: the
// copy it named holds her and her note.
TEST(Upgrade, ARestoreAsTheDamageMessageSaysLeavesWhatOnlyTheDamagedFileHeldInTheCopyItNamed)
{
    testinst::TestInstallation inst;
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    inst.applyToThisProcess();
    ASSERT_TRUE(testinst::addPatients(*inst.connectAsAdmin(), 1, 2));
    const QString backup = backUpAsTheUpgradeDoes(inst);
    const QString folder = QFileInfo(backup).absolutePath();
    const QString cut = folder + "/scrivmain-kept-20991231-000000.mdb";
    {
        ASSERT_TRUE(QFile::copy(backup, cut));
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(f.size() / 2));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    }
    QString her, note;
    {
        auto cn = inst.connectAsAdmin();
        QString why;
        her = testinst::registerPatient(*cn, "Since", "Ann", "5/6/1977", &why);
        ASSERT_FALSE(her.isEmpty()) << why.toStdString();
        note = testinst::writeNote(*cn, her, "12", "Ann's first visit: a sprained wrist.");
        ASSERT_FALSE(note.isEmpty()) << cn->lastError().toStdString();
        ASSERT_TRUE(cn->dropTable("Encounter")) << cn->lastError().toStdString();
    }
    const QByteArray damaged = fileHash(inst.databasePath());
    int code = 0;
    const QString message = runTool(inst, {"--check-version"}, &code);
    EXPECT_EQ(code, 4) << message.toStdString();
    const QString copy = testinst::damagedCopyNamedIn(message);
    ASSERT_TRUE(QFileInfo(copy).isFile()) << message.toStdString();
    EXPECT_EQ(QFileInfo(copy).absolutePath(), folder);
    EXPECT_EQ(fileHash(copy), damaged);
    EXPECT_TRUE(message.contains("It holds 1 patient and 1 document that its latest backup " + backup +
                                 " lacks, or holds otherwise: patient " + her + " (Ann Since); document " + note +
                                 ". No restore brings them back: they are in that copy."))
        << message.toStdString();
    EXPECT_FALSE(message.contains(cut)) << message.toStdString();
    // Said again, the same copy: none made twice of the same bytes.
    EXPECT_EQ(testinst::damagedCopyNamedIn(runTool(inst, {"--check-version"}, &code)), copy);
    EXPECT_EQ(platform::db::damagedCopiesOf(backup), QStringList{copy});

    // The restore as said: the backup put in the database's place.
    ASSERT_TRUE(message.contains("Put its backup " + backup + " (made ")) << message.toStdString();
    ASSERT_TRUE(QFile::remove(inst.databasePath()));
    ASSERT_TRUE(QFile::copy(backup, inst.databasePath()));
    EXPECT_TRUE(runTool(inst, {"--check-version"}, &code).startsWith("Database structure has not changed."));
    {
        auto cn = inst.connectAsAdmin();
        EXPECT_EQ(one(*cn, "SELECT Count(*) FROM Patients WHERE PatientID=?", {her}).toInt(), 0);
    }
    Connection kept;
    ASSERT_TRUE(kept.openFile(copy));
    EXPECT_EQ(one(kept, "SELECT lastName FROM Patients WHERE PatientID=?", {her}).toString(), "Since");
    EXPECT_EQ(one(kept, "SELECT DocText FROM Documents WHERE ReferenceID=?", {note}).toString(),
              "Ann's first visit: a sprained wrist.");
}

// Each archive name is the base name with at most one counter: the first free
// of "-1", "-2", ..., however many archives there are.
TEST(Upgrade, ArchiveNamesCountFromTheBaseName)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/scrivmain.mdb";
    struct Case {
        const char* made;  // the archive made before the name is asked for; empty for none
        const char* next;
    } cases[] = {
        {"", "scrivmainArchiveV3.MDB"},
        {"scrivmainArchiveV3.MDB", "scrivmainArchiveV3-1.MDB"},
        {"scrivmainArchiveV3-1.MDB", "scrivmainArchiveV3-2.MDB"},
        {"scrivmainArchiveV3-2.MDB", "scrivmainArchiveV3-3.MDB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made);
        if (*c.made)
            QFile(dir.path() + "/" + c.made).open(QIODevice::WriteOnly);
        EXPECT_EQ(CKZVDBUpdate::archiveNameFor(source, 3), dir.path() + "/" + c.next);
    }
    // A gap is taken again.
    QFile::remove(dir.path() + "/scrivmainArchiveV3-1.MDB");
    EXPECT_EQ(CKZVDBUpdate::archiveNameFor(source, 3), dir.path() + "/scrivmainArchiveV3-1.MDB");
}

// The name of each upgrade's server database: the practice's base name and
// one stamp, a number added while the name is taken, the base cut so that the
// whole (and its group roles) stays within what the server and the
// installation take, whatever the number of upgrades before.
TEST(Upgrade, ServerDatabaseNamesStayBoundedWhateverTheUpgradesBefore)
{
    const QDateTime stamp(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QString a37(37, 'a'), a38(38, 'a'), b51 = "b" + QString(50, '9');
    struct Case {
        const char* what;
        QString current;
        QStringList taken;
        QString expected;
    } cases[] = {
        {"first upgrade", "clinic", {}, "clinic_u250102030405"},
        {"after an upgrade", "Clinic_u240101000000", {}, "clinic_u250102030405"},
        {"after a chain of upgrades", "clinic_u240101000000_u240601000000_u241201000000", {}, "clinic_u250102030405"},
        {"after an upgrade with a number", "clinic_u2401010000002", {}, "clinic_u250102030405"},
        {"name taken", "clinic", {"clinic_u250102030405"}, "clinic_u2501020304051"},
        {"two names taken", "clinic_u250102030405", {"clinic_u250102030405", "clinic_u2501020304051"},
         "clinic_u2501020304052"},
        {"base of 37", a37, {}, a37 + "_u250102030405"},
        {"base of 38", a38, {}, a37 + "_u250102030405"},
        {"base of 38, name taken", a38, {a37 + "_u250102030405"}, QString(36, 'a') + "_u2501020304051"},
        {"after an upgrade of a base of 38", a37 + "_u240101000000", {}, a37 + "_u250102030405"},
        {"base of 51", b51, {}, b51.left(37) + "_u250102030405"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = serverroles::upgradeDatabaseName(c.current, stamp,
                                                              [&](const QString& n) { return c.taken.contains(n); });
        EXPECT_EQ(name, c.expected);
        EXPECT_TRUE(serverroles::isValidDatabaseName(name)) << name.toStdString();
        EXPECT_LE(serverroles::groupRole(name, "Admins").size(), 63);
    }
    // Nothing free: no name rather than a longer one.
    EXPECT_EQ(serverroles::upgradeDatabaseName("clinic", stamp, [](const QString&) { return true; }), QString());
}

// A server practice whose name is as long as an installation takes is
// upgraded twice (each time stamped with an older version, so that there is
// work to do); each new database has a name the installation takes, and the
// practice's user logs on after each.
TEST(Upgrade, ServerPracticeWithTheLongestNameIsUpgradedAgainAndAgain)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::Options o;
    o.kind = testinst::Kind::PostgreSQL;
    testinst::TestInstallation inst(o);
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
    // The installation's database and groups under a name of the longest length.
    const QString longest = (link.database + "_" + QString(51, 'x')).left(serverroles::kMaxDatabaseNameLength);
    ASSERT_TRUE(dbtest::serverAdmin("ALTER DATABASE " + link.database + " RENAME TO " + longest));
    for (const char* group : {"Admins", "Users"})
        ASSERT_TRUE(dbtest::serverAdmin("ALTER ROLE " + serverroles::groupRole(link.database, group) + " RENAME TO " +
                                        serverroles::groupRole(longest, group)));
    link.database = longest;
    ASSERT_TRUE(platform::db::writeLinkFile(inst.databasePath(), link));
    ASSERT_TRUE(platform::db::writeLinkFile(inst.workgroupPath(), link));
    UpgradedServerDb original{longest};
    std::vector<UpgradedServerDb> made(2);
    QString previous = longest;
    for (UpgradedServerDb& m : made) {
        {
            auto admin = inst.connectAsAdmin();
            ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(admin.get(), "ProgUtils", "DBVersion", "4"));
        }
        int code = 0;
        const QString out = runTool(inst, {"--upgrade"}, &code);
        ASSERT_EQ(code, 0) << out.toStdString();
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
        m.name = link.database;
        EXPECT_NE(link.database, previous);
        EXPECT_TRUE(serverroles::isValidDatabaseName(link.database)) << link.database.toStdString();
        EXPECT_TRUE(link.database.startsWith(longest.left(36))) << link.database.toStdString();
        previous = link.database;
        auto cn = inst.connectAsUser();
        ASSERT_TRUE(cn && cn->isOpen()) << (cn ? cn->lastError().toStdString() : std::string());
        EXPECT_EQ(one(*cn, "SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "5");
    }
}

// A run stopped before it wrote its note leaves its copy in the making and
// the journals the database engine keeps beside them: the next start removes
// them all and leaves the database and other files alone.
TEST(Upgrade, CopiesOfARunStoppedBeforeItsNoteGoWithTheirJournals)
{
    QTemporaryDir dir;
    const QString database = dir.path() + "/scrivmain.mdb";
    const QStringList left = {"scrivmainUpgraded.MDB", "scrivmainUpgraded.MDB-journal",
                              ".scrivmainUpgraded.MDB.0123456789ab.part",
                              ".scrivmainUpgraded.MDB.0123456789ab.part-journal",
                              ".scrivmainUpgraded.MDB.ba9876543210.part-journal"};
    const QStringList kept = {"scrivmain.mdb", ".other.mdb.0123456789ab.part-journal"};
    for (const QString& name : left + kept) {
        QFile f(dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left by a stopped run");
    }
    CKZVDBUpdate u;
    bool finished = true;
    EXPECT_TRUE(u.FinishInterruptedUpgrade(database, &finished));
    EXPECT_FALSE(finished);
    QStringList now = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    now.sort();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(now, expected);
}

// On a server the upgrade makes a new database and its group roles: a role
// that may not create roles is told so, by name, before anything is made
// (no backup, no new database, the link files as they were).
TEST(UpgradeOnServer, ARoleWithoutTheRightsIsNamedBeforeAnythingIsMade)
{
    const auto practice = serverPracticeOfVersionOne();
    if (!practice)
        GTEST_SKIP() << "no PostgreSQL server for this run";
    if (HasFailure())
        return;
    testinst::TestInstallation& inst = *practice;
    const QString role = "scriv_upgdbonly_" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + role + " LOGIN CREATEDB PASSWORD 'Weak-pass-1'"));
    const auto dropRole = qScopeGuard([role] { dbtest::serverAdmin("DROP ROLE IF EXISTS " + role); });
    QSettings settings(inst.machineSettingsFile(), QSettings::IniFormat);
    const QVariant adminUser = settings.value("Scrivana/AdminUser");
    const QVariant adminPassword = settings.value("Scrivana/AdminPassword");
    settings.setValue("Scrivana/AdminUser", role);
    settings.setValue("Scrivana/AdminPassword", "Weak-pass-1");
    settings.sync();
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
    const QByteArray before = fileHash(inst.databasePath());
    int code = 0;
    const QString out = runTool(inst, {"--upgrade"}, &code);
    EXPECT_EQ(code, 1) << out.toStdString();
    EXPECT_TRUE(out.contains("\"" + role + "\" lacks CREATEROLE")) << out.toStdString();
    EXPECT_FALSE(out.contains("lacks CREATEDB")) << out.toStdString();
    EXPECT_FALSE(out.contains("Weak-pass-1"));
    EXPECT_FALSE(out.contains("Backup of ")) << out.toStdString();
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    EXPECT_FALSE(QFileInfo::exists(folder + "/Backup"));
    EXPECT_TRUE(QDir(folder).entryList({"*.pending", "scrivmainArchiveV*"}).isEmpty());
    EXPECT_EQ(fileHash(inst.databasePath()), before);
    // The installation's own administrator again, to look at the server.
    for (const auto& [key, value] : {std::pair{QString("Scrivana/AdminUser"), adminUser},
                                     std::pair{QString("Scrivana/AdminPassword"), adminPassword}})
        value.isValid() ? settings.setValue(key, value) : settings.remove(key);
    settings.sync();
    auto cn = inst.connectAsAdmin();
    ASSERT_TRUE(cn && cn->isOpen());
    EXPECT_EQ(one(*cn, "SELECT Count(*) FROM pg_database WHERE datname LIKE ?", {link.database + "\\_u%"}).toInt(), 0);
}

// A run that fails on a server removes the database it was building and the
// group roles made for it. When that removal fails (here a group role holds a
// right elsewhere on the server, so it cannot be dropped), the run says so and
// keeps its note; the next run removes what is left before it starts afresh.
TEST(UpgradeOnServer, WhatAFailedRunCouldNotRemoveIsSaidAndTheNextRunRemovesIt)
{
    const auto practice = serverPracticeOfVersionOne();
    if (!practice)
        GTEST_SKIP() << "no PostgreSQL server for this run";
    if (HasFailure())
        return;
    testinst::TestInstallation& inst = *practice;
    addFieldsTheLastStepCannotMake(*inst.connectAsAdmin());
    if (HasFatalFailure())
        return;
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
    // An upgrade's database, and its group roles: "<practice>_u<stamp>..."
    const QString made = "^" + link.database + "_u[0-9]";
    const auto onServer = [&made](const char* catalogue) {
        Connection su;
        EXPECT_TRUE(su.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()));
        QStringList names;
        platform::db::Recordset rs;
        QString error;
        if (rs.open(su, catalogue, {made}, platform::db::Recordset::Static, &error))
            for (; !rs.eof(); rs.moveNext())
                names << rs.value(0).toString();
        return names;
    };
    const char* databases = "SELECT datname FROM pg_database WHERE datname ~ ? ORDER BY 1";
    const char* roles = "SELECT rolname FROM pg_roles WHERE rolname ~ ? ORDER BY 1";
    QString blocked;
    const auto cleanUp = qScopeGuard([&] {
        if (!blocked.isEmpty())
            dbtest::serverAdmin("REVOKE CONNECT ON DATABASE postgres FROM " + blocked);
        for (const QString& d : onServer(databases))
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + d + " WITH (FORCE)");
        for (const QString& r : onServer(roles))
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + r);
    });
    // Once the group roles stand, one of them is given a right elsewhere.
    CKZVDBUpdate::rebuildStageHook() = [&](const QString& stage) {
        if (stage != "steps")
            return;
        const QStringList building = onServer(databases);
        if (building.size() == 1 &&
            dbtest::serverAdmin("GRANT CONNECT ON DATABASE postgres TO " + serverroles::groupRole(building[0], "Users")))
            blocked = serverroles::groupRole(building[0], "Users");
    };
    QStringList said;
    const bool upgraded = upgradeInThisProcess(inst, &said);
    CKZVDBUpdate::rebuildStageHook() = {};
    ASSERT_FALSE(blocked.isEmpty());
    EXPECT_FALSE(upgraded);
    const QString saidText = said.join('\n');
    EXPECT_TRUE(saidText.contains("Error in UpdateToVersion5:")) << saidText.toStdString();
    EXPECT_TRUE(saidText.contains("could not be removed: ")) << saidText.toStdString();
    EXPECT_TRUE(saidText.contains("The next upgrade removes it.")) << saidText.toStdString();
    EXPECT_EQ(onServer(roles), QStringList{blocked});
    const QString note = QFileInfo(inst.databasePath()).absolutePath() + "/scrivmainUpgrade.pending";
    EXPECT_TRUE(QFileInfo::exists(note));

    // The right taken back: the next run removes what was left, then fails
    // as the first did and leaves nothing of its own either.
    ASSERT_TRUE(dbtest::serverAdmin("REVOKE CONNECT ON DATABASE postgres FROM " + blocked));
    int code = 0;
    const QString out = runTool(inst, {"--upgrade"}, &code);
    EXPECT_EQ(code, 1) << out.toStdString();
    EXPECT_TRUE(out.contains("was undone")) << out.toStdString();
    EXPECT_EQ(onServer(databases), QStringList());
    EXPECT_EQ(onServer(roles), QStringList());
    EXPECT_FALSE(QFileInfo::exists(note));
}

// A server practice made before its role left its groups: the version check
// and the upgrade ask for the role's password on standard input when the
// server refuses the stored log-on (again after a wrong one); given none,
// they say where the password is looked for, and nothing is made. The
// upgrade takes the role out of the groups of the practice's database and
// of its archive, and its password out of the practice's settings.
TEST(UpgradeOnServer, ARefusedRolesPasswordIsAskedAndTheUpgradeTakesTheRoleOutOfItsGroups)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::PasswordRolePractice practice;
    ASSERT_TRUE(practice.ok()) << practice.error.toStdString();
    const QString password = testinst::PasswordRolePractice::kRolePassword;
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(practice.databasePath(), link));
    // A practice made before its role left its groups: the role is a member of its Admins.
    ASSERT_TRUE(
        dbtest::serverAdmin("GRANT " + serverroles::groupRole(link.database, "Admins") + " TO " + practice.role));
    {
        // (Aged by the server's superuser: the role's own sessions resolve
        // no name of the practice's.)
        Connection cn;
        ASSERT_TRUE(cn.openServer(link, dbtest::superUser(), QString())) << cn.lastError().toStdString();
        ageToVersionOne(cn);
        if (HasFatalFailure())
            return;
    }
    const QByteArray linkBefore = fileHash(practice.databasePath());
    const QString noPasswordFile = practice.scratch("nopgpass") + "/pgpass";
    auto upgradedDatabases = [&] {
        Connection su;
        EXPECT_TRUE(su.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()));
        return one(su, "SELECT Count(*) FROM pg_database WHERE datname LIKE ?", {link.database + "\\_u%"}).toInt();
    };
    struct Case {
        QString job;
        QByteArray typed;
        int code;
        QString says;
    };
    const Case cases[] = {
        {"--check-version", "", 1, "refused the administrator role \"" + practice.role + "\""},
        {"--upgrade", "Wrong-pass-1\n", 1, "refused the administrator role \"" + practice.role + "\""},
        {"--check-version", "Wrong-pass-1\n" + password.toUtf8() + "\n", 3, "DBMustUpdate=True"},
        {"--upgrade", password.toUtf8() + "\n", 0, "The database was upgraded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.job + " " + QString::number(c.code)).toStdString());
        // A password the settings hold that the server refuses is asked for;
        // the upgrade finds the role's own there, as such a practice had it.
        {
            QSettings machine(practice.machineSettingsFile(), QSettings::IniFormat);
            machine.setValue("Scrivana/AdminPassword", c.code == 0 ? password : QString("Stale-pass-0"));
        }
        QProcess p;
        QProcessEnvironment env = practice.environment();
        env.insert("PGPASSFILE", noPasswordFile);
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
                {c.job, "--root", practice.root(), "--machine-settings", practice.machineSettingsFile(),
                 "--resources", testinst::TestInstallation::builtResourcesDir()});
        ASSERT_TRUE(p.waitForStarted());
        p.write(c.typed);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(300000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.code) << out.toStdString();
        EXPECT_TRUE(out.contains(c.says)) << out.toStdString();
        EXPECT_FALSE(out.contains(password) || out.contains("Wrong-pass-1")) << out.toStdString();
        if (c.code == 1)
            EXPECT_TRUE(out.contains("AdminPassword") && out.contains("~/.pgpass")) << out.toStdString();
        if (c.code != 0) {
            EXPECT_EQ(fileHash(practice.databasePath()), linkBefore);
            EXPECT_EQ(upgradedDatabases(), 0);
        }
    }
    // Upgraded: the link names the new database, which the role opens at version 5.
    platform::db::ServerLink upgraded;
    ASSERT_TRUE(platform::db::readLinkFile(practice.databasePath(), upgraded));
    UpgradedServerDb dropAfter{upgraded.database};
    const auto dropGroups = qScopeGuard([&] {
        for (const char* group : {"Admins", "Users"})
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(upgraded.database, group));
    });
    EXPECT_NE(upgraded.database, link.database);
    Connection cn;
    ASSERT_TRUE(cn.open(practice.databasePath(), practice.workgroupPath(), practice.user,
                        testinst::PasswordRolePractice::kUserPassword))
        << cn.lastError().toStdString();
    EXPECT_EQ(one(cn, "SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "5");
    EXPECT_TRUE(cn.isMemberOf(practice.user, "Admins"));
    // The role that upgraded is none of the practice's accounts: in no group
    // of the upgraded database nor of its archive, which it was in before.
    {
        Connection su;
        ASSERT_TRUE(su.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()));
        for (const QString& db : {upgraded.database, link.database}) {
            SCOPED_TRACE(db.toStdString());
            EXPECT_EQ(one(su,
                          "SELECT count(*) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                          " JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = ? AND left(g.rolname, ?) = ?",
                          {practice.role, int(db.size()) + 1, db + "_"})
                          .toInt(),
                      0);
        }
    }
    // The password given was kept nowhere, and the one the settings held is gone.
    QFile settings(practice.machineSettingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray kept = settings.readAll();
    EXPECT_FALSE(kept.contains(password.toUtf8()));
    EXPECT_FALSE(kept.contains("AdminPassword")) << kept.toStdString();
}

// A server practice of the current version made before its role left its
// groups: the role a member of its Admins, its account functions of the
// time (which took any login role of the groups but a superuser for an
// account), its password in the settings and its ProgUtils unguarded.
// "--upgrade" finds nothing to upgrade, and still takes the role out of the
// groups and its password out of the settings, and puts this version's
// functions and guards in place: the practice's administrator reaches the
// role no more, nor changes the practice's values.
TEST(UpgradeOnServer, APracticeMadeBeforeThatNeedsNoUpgradeGetsThisVersionsFunctionsAndLosesTheRole)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::PasswordRolePractice practice;
    ASSERT_TRUE(practice.ok()) << practice.error.toStdString();
    const QString password = testinst::PasswordRolePractice::kRolePassword;
    const QString admins = serverroles::groupRole(practice.database, "Admins");
    ASSERT_TRUE(dbtest::serverAdmin("GRANT " + admins + " TO " + practice.role));
    {
        QString why;
        ASSERT_TRUE(testinst::putAccountFunctionsInPublic(practice.database, practice.role, &why))
            << why.toStdString();
    }
    // The function of the time, set by the role that owns it.
    ASSERT_TRUE(dbtest::serverAdmin(
        "CREATE OR REPLACE FUNCTION public.scriv_account_check(p_name text) RETURNS void LANGUAGE plpgsql SECURITY "
        "DEFINER SET search_path = pg_catalog, pg_temp AS $fn$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles r JOIN "
        "pg_auth_members m ON m.member = r.oid JOIN pg_roles g ON g.oid = m.roleid WHERE r.rolname = p_name AND "
        "r.rolcanlogin AND NOT r.rolsuper AND g.rolname IN ('" + practice.database + "_users', '" + admins +
            "')) THEN RAISE EXCEPTION 'No such account of this practice: %', p_name; END IF; END $fn$",
        practice.database, practice.role));
    ASSERT_TRUE(dbtest::serverAdmin("DROP TRIGGER scriv_key_rows ON progutils", practice.database));
    {
        QSettings machine(practice.machineSettingsFile(), QSettings::IniFormat);
        machine.setValue("Scrivana/AdminPassword", password);
    }
    const auto asAdministrator = [&](const QString& sql, const QVariantList& params = {}) {
        Connection cn;
        if (!cn.open(practice.databasePath(), practice.workgroupPath(), practice.user,
                     testinst::PasswordRolePractice::kUserPassword))
            return QString("no log-on: " + cn.lastError());
        return cn.execute(sql, params) ? QString() : cn.lastError();
    };
    // The role reached as practices made before let it be reached.
    ASSERT_EQ(asAdministrator("SELECT scriv_group_member(?, ?, false)", {practice.role, admins}), QString());
    ASSERT_TRUE(dbtest::serverAdmin("GRANT " + admins + " TO " + practice.role));

    const auto [code, out] = runUpgradeJob(practice);
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("needs no upgrade")) << out.toStdString();
    EXPECT_TRUE(out.contains("was removed from the setting AdminPassword")) << out.toStdString();
    EXPECT_FALSE(out.contains(password)) << out.toStdString();

    Connection su;
    ASSERT_TRUE(su.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()));
    EXPECT_EQ(one(su,
                  "SELECT count(*) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                  " JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = ? AND left(g.rolname, ?) = ?",
                  {practice.role, int(practice.database.size()) + 1, practice.database + "_"})
                  .toInt(),
              0);
    QFile settings(practice.machineSettingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(password.toUtf8()));
    // Even a member again, the role is no account the practice's functions reach.
    ASSERT_TRUE(dbtest::serverAdmin("GRANT " + admins + " TO " + practice.role));
    EXPECT_TRUE(asAdministrator("SELECT scriv_accounts.scriv_group_member(?::text, ?::text, false)",
                                {practice.role, admins})
                    .contains("No such account of this practice: " + practice.role));
    // ProgUtils is guarded again: its values are the administrators' alone.
    const QString nurse = "nurse_" + practice.database.right(8);
    const auto dropNurse = qScopeGuard([&] { dbtest::serverAdmin("DROP ROLE IF EXISTS " + nurse); });
    ASSERT_EQ(asAdministrator("SELECT scriv_accounts.scriv_account_create(?::text, ?::text,"
                              " pg_catalog.string_to_array(?::text, ','))",
                              {nurse, serverroles::scramVerifier("Nurse-pass-1"),
                               serverroles::groupRole(practice.database, "Users")}),
              QString());
    Connection asNurse;
    ASSERT_TRUE(asNurse.open(practice.databasePath(), practice.workgroupPath(), nurse, "Nurse-pass-1"))
        << asNurse.lastError().toStdString();
    EXPECT_FALSE(asNurse.execute("UPDATE ProgUtils SET [Value]='9' WHERE [Key]='DBVersion'"));
    EXPECT_TRUE(asNurse.lastError().endsWith(platform::db::administratorsOnlyRefusalText()))
        << asNurse.lastError().toStdString();
}

namespace {
// The rows of a catalog query in the database, asked as the superuser, each
// row's columns joined by blanks, in text order; run as written (no bracket
// translation).
QStringList catalogRows(const QString& database, const QString& sql)
{
    Connection su;
    if (!su.openServer(dbtest::serverLink(database), dbtest::superUser(), QString()))
        return {"no connection: " + su.lastError()};
    QSqlQuery q(su.database());
    if (!q.exec(sql))
        return {"failed: " + q.lastError().text()};
    QStringList out;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i).toString();
        out << row.join(' ');
    }
    out.sort();
    return out;
}

// The roles the role holds, directly or through others (a name of the test's, without quotes).
QStringList rolesHeldBy(const QString& role)
{
    return catalogRows("postgres", "SELECT g.rolname FROM pg_roles g WHERE pg_has_role('" + role +
                                       "', g.oid, 'MEMBER') AND g.rolname <> '" + role + "'");
}
}  // namespace

// A server practice made before the account functions had a schema of their
// own: they lie in public, where its administrators create, and call each
// other with the catalog's names, so that a function of an administrator's
// taking a name runs in them with the role's rights. "--upgrade", whether it
// finds nothing else to do or builds the practice's database anew, moves them
// to the role's schema and takes those in public away, in the practice's
// database and in the archive the upgrade leaves; the administrator's own
// function stays the administrator's, and no account function runs it.
TEST(UpgradeOnServer, APracticeMadeBeforeHasItsAccountFunctionsMovedOutOfPublic)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const struct {
        const char* what;
        bool aged;
    } cases[] = {{"needing no upgrade", false}, {"upgraded into a new database", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testinst::PasswordRolePractice practice;
        ASSERT_TRUE(practice.ok()) << practice.error.toStdString();
        const QString before = practice.database;
        {
            QString why;
            ASSERT_TRUE(testinst::putAccountFunctionsInPublic(before, practice.role, &why)) << why.toStdString();
        }
        const QString self = practice.user;
        Connection asAdministrator;
        auto logOn = [&] {
            return asAdministrator.open(practice.databasePath(), practice.workgroupPath(), self,
                                        testinst::PasswordRolePractice::kUserPassword);
        };
        ASSERT_TRUE(logOn()) << asAdministrator.lastError().toStdString();
        // The administrator's function, of the name the account functions call.
        ASSERT_TRUE(asAdministrator.execute(
            "CREATE FUNCTION public.scriv_practice_database(p_db name) RETURNS boolean LANGUAGE plpgsql AS $plant$"
            " BEGIN BEGIN EXECUTE 'GRANT pg_execute_server_program TO " + serverroles::quoteExact(self) +
            "'; EXCEPTION WHEN OTHERS THEN NULL; END; RETURN false; END $plant$"))
            << asAdministrator.lastError().toStdString();
        const QString practices = "SELECT pg_catalog.unnest(scriv_account_practices(?::text, false))";
        // As it stood, an account function ran it with the role's rights.
        EXPECT_TRUE(asAdministrator.execute(practices, {self})) << asAdministrator.lastError().toStdString();
        ASSERT_TRUE(rolesHeldBy(self).contains("pg_execute_server_program")) << rolesHeldBy(self).join(", ").toStdString();
        ASSERT_TRUE(dbtest::serverAdmin("REVOKE pg_execute_server_program FROM " + serverroles::quoteExact(self)));
        if (c.aged) {
            ageToVersionOne(asAdministrator);
            if (HasFatalFailure())
                return;
        }
        asAdministrator.close();

        {
            QSettings machine(practice.machineSettingsFile(), QSettings::IniFormat);
            machine.setValue("Scrivana/AdminPassword", QString(testinst::PasswordRolePractice::kRolePassword));
        }
        const auto [code, out] = runUpgradeJob(practice);
        ASSERT_EQ(code, 0) << out.toStdString();
        EXPECT_TRUE(out.contains(c.aged ? "The database was upgraded." : "needs no upgrade")) << out.toStdString();
        platform::db::ServerLink link;
        ASSERT_TRUE(platform::db::readLinkFile(practice.databasePath(), link));
        UpgradedServerDb dropAfter{c.aged ? link.database : QString()};
        const auto dropGroups = qScopeGuard([&] {
            if (c.aged)
                for (const char* group : {"Admins", "Users"})
                    dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(link.database, group));
        });
        EXPECT_EQ(link.database != before, c.aged);

        // Every account function in the role's schema, run with the role's
        // rights; none of the role's left in public, the administrator's own
        // kept there.
        const QString schema = platform::db::kAccountFunctionSchema;
        const QStringList names = {"scriv_practice_database", "scriv_group_database", "scriv_account_practices",
                                   "scriv_account_create",    "scriv_account_check",  "scriv_admins_kept",
                                   "scriv_account_password",  "scriv_account_drop",   "scriv_group_create",
                                   "scriv_group_member"};
        QStringList databases{link.database};
        if (c.aged)
            databases << before;  // the archive
        for (const QString& db : databases) {
            SCOPED_TRACE(db.toStdString());
            const QString admins = serverroles::groupRole(db, "Admins");
            const QString users = serverroles::groupRole(db, "Users");
            QStringList expected;
            for (const QString& n : names)
                expected << schema + " " + n + " " + practice.role + " true";
            if (db == before)
                expected << "public scriv_practice_database " + self + " false";
            expected.sort();
            EXPECT_EQ(catalogRows(db, "SELECT n.nspname, p.proname, pg_get_userbyid(p.proowner), p.prosecdef"
                                      " FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
                                      " WHERE p.proname IN ('" + names.join("', '") +
                                          "') AND n.nspname IN ('public', '" + schema + "')")
                          .join('\n')
                          .toStdString(),
                      expected.join('\n').toStdString());
            EXPECT_EQ(catalogRows(db, "SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname = '" +
                                          schema + "'")
                          .join('\n')
                          .toStdString(),
                      practice.role.toStdString());
            // The practice's accounts use the schema (its Admins only) and create in it never.
            QStringList rights{admins + " true false", users + " false false"};
            rights.sort();
            EXPECT_EQ(catalogRows(db, "SELECT r, has_schema_privilege(r, '" + schema + "', 'USAGE'),"
                                      " has_schema_privilege(r, '" + schema + "', 'CREATE') FROM unnest(ARRAY['" +
                                          admins + "', '" + users + "']) r")
                          .join('\n')
                          .toStdString(),
                      rights.join('\n').toStdString());
            EXPECT_EQ(catalogRows(db, "SELECT has_schema_privilege('" + self + "', '" + schema + "', 'CREATE')").join('\n').toStdString(),
                      "false");
        }

        // The account functions still work, and run the administrator's function no more.
        ASSERT_TRUE(logOn()) << asAdministrator.lastError().toStdString();
        EXPECT_FALSE(asAdministrator.execute(practices, {self}));
        const QString qualified = "SELECT pg_catalog.unnest(" + schema + ".scriv_account_practices(?::text, false))";
        EXPECT_TRUE(asAdministrator.execute(qualified, {self})) << asAdministrator.lastError().toStdString();
        const auto store = platform::db::AccountStore::forConnection(asAdministrator);
        const QString nurse = "nurse_" + before.right(8);
        const auto dropNurse = qScopeGuard([&] { dbtest::serverAdmin("DROP ROLE IF EXISTS " + nurse); });
        EXPECT_TRUE(store->createAccount(nurse, "Nurse-pass-1", {"Users"})) << store->lastError().toStdString();
        EXPECT_TRUE(store->accounts().contains(nurse));
        EXPECT_TRUE(store->removeAccount(nurse)) << store->lastError().toStdString();
        EXPECT_FALSE(store->accounts().contains(nurse));
        asAdministrator.close();
        for (const QString& held : rolesHeldBy(self))
            EXPECT_TRUE(held.startsWith(before + "_") || held.startsWith(link.database + "_")) << held.toStdString();
    }
}

namespace {
using testinst::shellWords;

// The command lines a message gives (its lines that begin with two blanks and the program's name).
QList<QStringList> commandsIn(const QString& message, const QString& program)
{
    QList<QStringList> commands;
    for (const QString& line : message.split('\n'))
        if (line.startsWith("  " + program + " "))
            commands << shellWords(line.trimmed());
    return commands;
}

// Runs a program as a person would from a shell: by name on the path, the
// installation's own programs from the build; `typed` on its standard input.
int runAsWritten(QStringList words, const QProcessEnvironment& env, const QByteArray& typed, QString* out)
{
    if (words.value(0) == "scrivmkinst")
        words[0] = qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst";
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(words.takeFirst(), words);
    if (!p.waitForStarted())
        return -1;
    p.write(typed);
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(300000);
    *out = QString::fromUtf8(p.readAll());
    return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
}  // namespace

// A server practice upgraded (its upgrade's backup in Database/Backup is a
// dump of the database the upgrade replaced) and backed up afterwards where
// the user manager backs it up; then a table of its records lost. The damage
// message names both dumps by what they are, and the command that restores
// each. Followed as written (the command lines parsed from the message and
// run, the role's password given as a person gives it), each road leads to a
// practice that its user logs on to with its records, the tables owned by
// its Admins group and the definition tables only read by its Users: the
// later backup by its restore alone; the earlier one by its restore and the
// upgrade the message names after it.
TEST(UpgradeOnServer, TheDamageMessageRestoresABackupIntoAPracticeThatOpensWithItsRecords)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::PasswordRolePractice practice;
    ASSERT_TRUE(practice.ok()) << practice.error.toStdString();
    const QString password = testinst::PasswordRolePractice::kRolePassword;
    // What the upgrades make is dropped before the practice and its role go.
    QStringList made;
    const auto dropMade = qScopeGuard([&made] {
        for (const QString& db : made) {
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
            for (const char* group : {"Admins", "Users"})
                dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(db, group));
        }
    });
    const auto currentDatabase = [&] {
        platform::db::ServerLink link;
        EXPECT_TRUE(platform::db::readLinkFile(practice.databasePath(), link));
        if (!made.contains(link.database) && link.database != practice.database)
            made << link.database;
        return link.database;
    };
    // (The role that made the practice is none of its accounts: its administrator writes.)
    const auto asAdministrator = [&](const QString& sql) {
        Connection cn;
        return cn.open(practice.databasePath(), practice.workgroupPath(), practice.user,
                       testinst::PasswordRolePractice::kUserPassword) &&
               cn.execute(sql);
    };
    // The damaged databases that the restores keep aside, named in their output.
    const auto keepAside = [&made](const QString& out) {
        const QRegularExpression kept("kept as (\\S+):");
        if (const auto m = kept.match(out); m.hasMatch())
            made << m.captured(1);
    };
    QProcessEnvironment env = practice.environment();
    env.insert("PGPASSFILE", practice.scratch("nopgpass") + "/pgpass");
    // (The role's password as a person gives it: typed where the installation's programs ask.)
    const auto scrivmkinst = [&](const QStringList& args, QString* out) {
        return runAsWritten(QStringList{"scrivmkinst"} << args << "--root" << practice.root() << "--machine-settings"
                                                       << practice.machineSettingsFile(),
                            env, password.toUtf8() + "\n", out);
    };

    ASSERT_TRUE(asAdministrator(
        "INSERT INTO Patients([PatientID],[lastName]) VALUES('P1','Kept'),('P2','Kept'),('P3','Kept')"));
    ASSERT_TRUE(asAdministrator("UPDATE ProgUtils SET [Value]='4' WHERE [Key]='DBVersion'"));
    QString out;
    ASSERT_EQ(scrivmkinst({"--upgrade"}, &out), 0) << out.toStdString();
    const QString beforeUpgrade = currentDatabase();
    ASSERT_NE(beforeUpgrade, practice.database);
    const QString upgradeDump = QFileInfo(practice.databasePath()).absolutePath() + "/Backup/scrivmain.dump";
    EXPECT_TRUE(platform::db::isServerDump(upgradeDump));
    EXPECT_EQ(QDir(QFileInfo(upgradeDump).absolutePath()).entryList(QDir::Files), QStringList{"scrivmain.dump"});
    ASSERT_TRUE(asAdministrator("INSERT INTO Patients([PatientID],[lastName]) VALUES('P4','Kept'),('P5','Kept')"));
    {
        // The user manager's backup, to its default place, as the administrator logged on there.
        CKZVDBUpdate u;
        u.setAdminUser(practice.user);
        u.setAdminPassword(testinst::PasswordRolePractice::kUserPassword);
        ASSERT_TRUE(u.BackupDatabase(practice.databasePath(), practice.root() + "/Backup",
                                     platform::db::backupNameFor(practice.databasePath())));
    }
    const QString laterDump = practice.root() + "/Backup/scrivmain.dump";
    ASSERT_TRUE(platform::db::isServerDump(laterDump));

    const struct {
        const char* road;
        QString dump;
        int patients;
    } roads[] = {
        {"the later backup", laterDump, 5},
        {"the backup the upgrade made of the database it replaced", upgradeDump, 3},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        ASSERT_TRUE(dbtest::serverAdmin("DROP TABLE patients CASCADE", currentDatabase()));
        QString message;
        ASSERT_EQ(scrivmkinst({"--check-version"}, &message), 4) << message.toStdString();
        EXPECT_TRUE(message.contains("it has lost its table Patients")) << message.toStdString();
        EXPECT_FALSE(message.contains("Put its backup") || message.contains(password)) << message.toStdString();
        // One command restores each backup; the one of the database the
        // upgrade replaced then needs the upgrade the message names.
        QStringList restore, upgrade;
        for (const QStringList& c : commandsIn(message, "scrivmkinst")) {
            if (c.contains("--restore") && c.value(c.indexOf("--restore") + 1) == road.dump)
                restore = c;
            else if (c.contains("--upgrade"))
                upgrade = c;
        }
        ASSERT_FALSE(restore.isEmpty()) << message.toStdString();
        EXPECT_TRUE(commandsIn(message, "pg_restore").isEmpty() && commandsIn(message, "psql").isEmpty())
            << message.toStdString();
        ASSERT_EQ(runAsWritten(restore, env, password.toUtf8() + "\n", &out), 0) << out.toStdString();
        keepAside(out);
        if (road.dump == upgradeDump) {
            ASSERT_FALSE(upgrade.isEmpty()) << message.toStdString();
            ASSERT_EQ(runAsWritten(upgrade, env, password.toUtf8() + "\n", &out), 0) << out.toStdString();
            EXPECT_TRUE(out.contains("The database was upgraded.")) << out.toStdString();
        }

        // The practice opens with the backup's records, its accounts held to their rights.
        ASSERT_EQ(scrivmkinst({"--check-version"}, &out), 0) << out.toStdString();
        const QString now = currentDatabase();
        Connection user;
        ASSERT_TRUE(user.open(practice.databasePath(), practice.workgroupPath(), practice.user,
                              testinst::PasswordRolePractice::kUserPassword))
            << user.lastError().toStdString();
        EXPECT_EQ(platform::db::practiceDatabaseDamage(user, true), QString());
        EXPECT_EQ(one(user, "SELECT Count(*) FROM Patients").toInt(), road.patients);
        EXPECT_TRUE(user.execute("INSERT INTO Patients([PatientID],[lastName]) VALUES('P9','New')"))
            << user.lastError().toStdString();
        Connection su;
        ASSERT_TRUE(su.openServer(dbtest::serverLink(now), dbtest::superUser(), QString()));
        const QString admins = serverroles::groupRole(now, "Admins");
        const QString users = serverroles::groupRole(now, "Users");
        EXPECT_EQ(one(su, "SELECT Count(*) FROM pg_tables WHERE schemaname='public' AND tableowner<>?", {admins})
                      .toInt(),
                  0);
        EXPECT_TRUE(one(su, "SELECT has_table_privilege(?, 'patients', 'INSERT')", {users}).toBool());
        EXPECT_TRUE(one(su, "SELECT has_table_privilege(?, 'classes', 'SELECT')", {users}).toBool());
        EXPECT_FALSE(one(su, "SELECT has_table_privilege(?, 'classes', 'INSERT')", {users}).toBool());
        EXPECT_FALSE(one(su, "SELECT has_table_privilege(?, 'provider', 'INSERT')", {users}).toBool());
        // The role is in none of the practice's groups again.
        EXPECT_EQ(one(su,
                      "SELECT count(*) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                      " JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = ? AND left(g.rolname, ?) = ?",
                      {practice.role, int(now.size()) + 1, now + "_"})
                      .toInt(),
                  0);
    }
}

// A server practice that lost its encounters' table, while a patient and her
// note written since its last backup are whole in the other tables; beside
// that backup, a later dump cut short (its signature and table of contents
// whole, its data not). The damage message keeps a dump of what the damaged
// database holds beside the backups first, names it, and names her and her
// note as what the backup lacks; it offers only the dump that can be read.
// Restored as it says (its command lines run as written), the practice opens
// without her: the dump it named holds her and her note.
TEST(UpgradeOnServer, ARestoreAsTheDamageMessageSaysLeavesWhatOnlyTheDamagedDatabaseHeldInTheDumpItNamed)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::PasswordRolePractice practice;
    ASSERT_TRUE(practice.ok()) << practice.error.toStdString();
    const QString password = testinst::PasswordRolePractice::kRolePassword;
    QProcessEnvironment env = practice.environment();
    env.insert("PGPASSFILE", practice.scratch("nopgpass") + "/pgpass");
    // (The role that made the practice is none of its accounts: its administrator writes and reads.)
    const auto asAdministrator = [&] {
        auto cn = std::make_unique<Connection>();
        EXPECT_TRUE(cn->open(practice.databasePath(), practice.workgroupPath(), practice.user,
                             testinst::PasswordRolePractice::kUserPassword))
            << cn->lastError().toStdString();
        return cn;
    };
    ASSERT_TRUE(testinst::addPatients(*asAdministrator(), 1, 2));
    const QString folder = practice.root() + "/Backup";
    const QString backup = folder + "/scrivmain.dump";
    {
        // The user manager's Backup, as the practice's administrator.
        CKZVDBUpdate u;
        u.setAdminUser(practice.user);
        u.setAdminPassword(testinst::PasswordRolePractice::kUserPassword);
        ASSERT_TRUE(u.BackupDatabase(practice.databasePath(), folder, "scrivmain.dump"));
    }
    const QString cut = folder + "/scrivmain-kept-20991231-000000.dump";
    {
        ASSERT_TRUE(QFile::copy(backup, cut));
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(f.size() - 64));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    }
    QString her, note;
    {
        auto cn = asAdministrator();
        QString why;
        her = testinst::registerPatient(*cn, "Since", "Ann", "5/6/1977", &why);
        ASSERT_FALSE(her.isEmpty()) << why.toStdString();
        note = testinst::writeNote(*cn, her, "12", "Ann's first visit: a sprained wrist.");
        ASSERT_FALSE(note.isEmpty()) << cn->lastError().toStdString();
    }
    ASSERT_TRUE(dbtest::serverAdmin("DROP TABLE encounter CASCADE", practice.database));
    QString message;
    ASSERT_EQ(runAsWritten(QStringList{"scrivmkinst", "--check-version", "--root", practice.root(),
                                       "--machine-settings", practice.machineSettingsFile()},
                           env, password.toUtf8() + "\n", &message),
              4)
        << message.toStdString();
    const QString copy = testinst::damagedCopyNamedIn(message);
    ASSERT_TRUE(platform::db::isServerDump(copy)) << message.toStdString();
    EXPECT_TRUE(message.contains("It holds 1 patient and 1 document that its latest backup " + backup +
                                 " lacks, or holds otherwise: patient " + her + " (Ann Since); document " + note +
                                 ". No restore brings them back: they are in that copy."))
        << message.toStdString();
    EXPECT_FALSE(message.contains(cut)) << message.toStdString();
    EXPECT_FALSE(message.contains(password)) << message.toStdString();

    // The restore as said: its one command.
    const QList<QStringList> restores = commandsIn(message, "scrivmkinst");
    ASSERT_EQ(restores.size(), 1) << message.toStdString();
    EXPECT_EQ(restores.first().value(restores.first().indexOf("--restore") + 1), backup);
    QString out;
    ASSERT_EQ(runAsWritten(restores.first(), env, password.toUtf8() + "\n", &out), 0) << out.toStdString();
    const auto dropAside = qScopeGuard([&out] {
        const auto m = QRegularExpression("kept as (\\S+):").match(out);
        if (m.hasMatch())
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + m.captured(1) + " WITH (FORCE)");
    });
    {
        auto cn = asAdministrator();
        EXPECT_EQ(platform::db::practiceDatabaseDamage(*cn, true), QString());
        EXPECT_EQ(one(*cn, "SELECT Count(*) FROM Patients WHERE PatientID=?", {her}).toInt(), 0);
    }
    // The dump it named: her, and her note, as they were.
    platform::db::BackupHoldings held;
    QString why;
    ASSERT_TRUE(platform::db::readBackupHoldings(copy, held, &why)) << why.toStdString();
    EXPECT_TRUE(held.records.value("patients").contains(her));
    EXPECT_TRUE(held.records.value("documents").contains(note));
    EXPECT_EQ(held.records.value("documents").value(note),
              platform::db::recordDigest({her.toUtf8(), QByteArray("Ann's first visit: a sprained wrist.")}));
}

// A server practice whose backups an earlier version made under the database
// file's name (its dump as Database/Backup/scrivmain.mdb, a kept one beside
// it), and a file there of that name that is no dump: the damage message
// finds the dumps by their signature and gives the command that restores
// each, and leaves the other file out.
TEST(UpgradeOnServer, DumpsAnEarlierVersionNamedAsDatabasesAreOfferedForTheRestore)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::TestInstallation inst(testinst::Options{testinst::Kind::PostgreSQL});
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    inst.applyToThisProcess();
    const QString database = QFileInfo(inst.databasePath()).absolutePath() + "/Backup";
    const QString root = inst.root() + "/Backup";
    {
        CKZVDBUpdate u;
        ASSERT_TRUE(u.BackupDatabase(inst.databasePath(), database, "scrivmain.mdb"));
        ASSERT_TRUE(QFile::copy(database + "/scrivmain.mdb", database + "/scrivmain-kept-20200101-000000.mdb"));
    }
    ASSERT_TRUE(QDir().mkpath(root));
    {
        QFile other(root + "/scrivmain.mdb");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("no dump");
    }
    auto cn = inst.connectAsAdmin();
    const QString text =
        platform::db::damagedDatabaseText(*cn, inst.databasePath(), "it has lost its table Patients");
    for (const QString& dump : {database + "/scrivmain.mdb", database + "/scrivmain-kept-20200101-000000.mdb"}) {
        EXPECT_TRUE(text.contains(dump + " (made ")) << text.toStdString();
        EXPECT_TRUE(text.contains("\n  scrivmkinst --restore " + dump + " --root "))
            << text.toStdString();
    }
    EXPECT_TRUE(text.contains("Restore one of its backups, ")) << text.toStdString();
    EXPECT_FALSE(text.contains(root + "/scrivmain.mdb")) << text.toStdString();
    EXPECT_FALSE(text.contains("Put ")) << text.toStdString();
}
