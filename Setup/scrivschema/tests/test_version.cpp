/*
 * Checks how CKZVDBUpdate gets a version from the program and one from a practice database, and
 * what it concludes when it sets them side by side. The program's version is read from a file
 * holding a version record, which the tests replace through two environment variables; the
 * database's comes from rows of ProgUtils. Errors travel as SystemException signals, so the tests
 * watch a QSignalSpy as well as the returned number. The database tests run once on SQLite and
 * once on PostgreSQL, and the last test runs the scrivmkinst program on a whole installation and
 * judges its exit code and output.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "CKZVDBUpdate.h"
#include "DbTestEnv.h"
#include "DefinitionFile.h"
#include "PracticeDatabase.h"
#include "TestInstallation.h"

using platform::db::Connection;

namespace {

// A stand-in main program: a file holding only a version record.
void writeStandIn(const QString& folder, const QString& fileVersion)
{
    // The file is closed, and so written out, when f leaves this function. Truncate lets the same
    // folder be used again for another version. A failed ASSERT leaves this helper but not the
    // test that called it.
    QFile f(folder + "/scrivmain");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The record starts with byte 1 and its name, then byte 2, then Name=value lines, and ends
    // with byte 3. The 64 bytes on either side make the reader find the record inside other data.
    f.write(QByteArray(64, 'x') + QByteArray(1, '\001') + "SCRIVANA-" + "VERSION-RECORD" + QByteArray(1, '\002') +
            "FileVersion=" + fileVersion.toLatin1() + "\nProductVersion=" + fileVersion.toLatin1() +
            "\nFileDescription=stand-in\n" + QByteArray(1, '\003') + QByteArray(64, '\0'));
}

// Points GetKZVExeVer at a folder for the test's life.
struct DebugProgramDir {
    // Environment variables belong to the whole process, so two of these must not overlap: the
    // first one destroyed clears the setting for both.
    DebugProgramDir(const QString& folder)
    {
        qputenv("Debugging", "True");
        qputenv("KZVProgramDir", folder.toLocal8Bit());
    }
    ~DebugProgramDir()
    {
        // The variables are removed, not put back to earlier values.
        qunsetenv("Debugging");
        qunsetenv("KZVProgramDir");
    }
};

// A practice database's settings table and the tables of its records, as the
// shipped definition has them: what is judged is the version alone.
void makePracticeTables(Connection& cn)
{
    ASSERT_TRUE(cn.createTable("ProgUtils", {{"Key", "dbText", 50, 1}, {"Value", "dbText", 255, 0}}))
        << cn.lastError().toStdString();
    // The reader's result is tested below before it is dereferenced, because a definition that
    // could not be read gives nothing to loop over.
    const TableCollection definition =
        ReadDefinitionFile(testinst::TestInstallation::builtResourcesDir() + "/tbldata.txt");
    ASSERT_TRUE(definition);
    for (const tableStructure& t : *definition) {
        // The definition lists more than is wanted here; a table that recordTables() does not name
        // is left out.
        if (!platform::db::recordTables().contains(t.tablename))
            continue;
        QList<platform::db::ColumnSpec> columns;
        for (const fieldStructure& f : *t.Fields)
            columns << platform::db::ColumnSpec{f.FieldName, f.dataType, f.maxLength, 0};
        ASSERT_TRUE(cn.createTable(t.tablename, columns)) << cn.lastError().toStdString();
    }
}

void putKey(Connection& cn, const char* key, const QVariant& value)
{
    // Deleting first makes this a replace: it works whether or not the key has a row, and leaves
    // one row for it. A null value still produces a row, with Value null.
    ASSERT_TRUE(cn.execute("DELETE FROM ProgUtils WHERE [Key]=?", {QString(key)}));
    ASSERT_TRUE(cn.execute("INSERT INTO ProgUtils([Key],[Value]) VALUES(?,?)", {QString(key), value}));
}

QString rscPath() { return testinst::TestInstallation::builtResourcesDir() + "/rsc.mdb"; }

}  // namespace

// Program texts have three parts: 3.01.0002 becomes 3.01002, and 3.01.0123 becomes 3.01023, where
// the 1 of 0123 does not show. Database texts are a plain number, with a dot or a comma as the
// decimal sign and blanks around it allowed, but 3.0.1 is refused.
TEST(VersionNumbers, ProgramVersionTextsTextsAndWholeNumbers)
{
    struct ExeCase {
        const char* text;
        bool ok;
        double value;
    } exe[] = {{"3.01.0002", true, 3.01002}, {"3.00.0003", true, 3.00003}, {"3.01.0123", true, 3.01023},
               {"5.00.0003", true, 5.00003}, {"12.05.0007", true, 12.05007}, {"x.01.0002", false, 0},
               {"3", false, 0},          {"3.0a.0002", false, 0}};
    for (const ExeCase& c : exe) {
        double v = 0;
        EXPECT_EQ(CKZVDBUpdate::exeVersionFromText(c.text, &v), c.ok) << c.text;
        // Versions are doubles, so they are compared as whole units of 0.00001, where 3.01002 is
        // 301002. This keeps rounding in the last binary digits from failing a case.
        if (c.ok)
            EXPECT_EQ(CKZVDBUpdate::versionUnits(v), CKZVDBUpdate::versionUnits(c.value)) << c.text;
    }
    struct TextCase {
        const char* text;
        bool ok;
        const char* written;
        long whole;
    } texts[] = {{"5", true, "5", 5},          {"3.00003", true, "3.00003", 3}, {"3,00001", true, "3.00001", 3},
                 {" 4 ", true, "4", 4},        {"3.5", true, "3.5", 3},         {"2,5", true, "2.5", 2},
                 {"-1", true, "-1", -1},       {"abc", false, "", 0},           {"", false, "", 0},
                 {"3.0.1", false, "", 0},      {"0", true, "0", 0}};
    for (const TextCase& c : texts) {
        double v = 0;
        EXPECT_EQ(CKZVDBUpdate::readVersionText(c.text, &v), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(CKZVDBUpdate::versionText(v), c.written) << c.text;
        // The whole version drops the fraction and does not round: 3.5 gives 3.
        EXPECT_EQ(CKZVDBUpdate::wholeVersion(v), c.whole) << c.text;
    }
}

TEST(VersionNumbers, ProgramVersionComesFromTheMainProgramsRecord)
{
    QTemporaryDir dir;
    writeStandIn(dir.path(), "3.1.0.2");
    CKZVDBUpdate u;
    QSignalSpy errors(&u, &CKZVDBUpdate::SystemException);
    {
        DebugProgramDir debug(dir.path());
        EXPECT_EQ(CKZVDBUpdate::versionUnits(u.GetKZVExeVer()), 301002);
        EXPECT_TRUE(errors.isEmpty());
    }
    // Only "True" switches to the debugging folder.
    qputenv("Debugging", "true");
    qputenv("KZVProgramDir", dir.path().toLocal8Bit());
    // This number follows the version of the built scrivmain and has to change with it.
    EXPECT_EQ(CKZVDBUpdate::versionUnits(u.GetKZVExeVer()), 500003);  // the build's own scrivmain
    qunsetenv("Debugging");
    qunsetenv("KZVProgramDir");
    {
        QTemporaryDir empty;
        DebugProgramDir debug(empty.path());
        // The spy has been listening since the start of the test; clearing it makes the count
        // below cover this call alone.
        errors.clear();
        EXPECT_EQ(u.GetKZVExeVer(), -1);
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.first().first().toString(),
                  "Error in GetKZVExeVer: couldn't get file information - is file there? " + empty.path() +
                      "/scrivmain");
    }
}

class DatabaseVersion : public ::testing::TestWithParam<dbtest::Kind> {};

// DBVersion wins when both keys are there: "3.5" beside "2.01" gives 3.5. Without it the old
// Version text is mapped to a number, "2.01" to 1 and "2.07 " to 2, while "2.5" gives 0 silently.
// With neither key the result is also 0 but an error is signalled, so the number alone does not
// tell these two apart.
TEST_P(DatabaseVersion, ReadFromDBVersionOrTheOldVersionKey)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makePracticeTables(*db.cn);
    // An invalid QVariant() means the row is absent, while a null QString variant is valid and so
    // gives a row with a null value. The two have different outcomes: a null DBVersion is a type
    // mismatch and returns -1.
    struct Case {
        QVariant dbVersion;  // invalid: no row
        QVariant version;
        double expected;
        const char* message;  // empty: none
    } cases[] = {
        {"5", QVariant(), 5, ""},
        {"3.00003", QVariant(), 3.00003, ""},
        {"3,00001", QVariant(), 3.00001, ""},
        {"3.5", "2.01", 3.5, ""},
        {"abc", QVariant(), -1, "Error in GetDBVer: 13:Type mismatch"},
        {QVariant(QMetaType(QMetaType::QString)), QVariant(), -1, "Error in GetDBVer: 13:Type mismatch"},
        {QVariant(), "2.01", 1, ""},
        {QVariant(), "2.07 ", 2, ""},
        {QVariant(), "2.5", 0, ""},
        {QVariant(), QVariant(), 0, "Error in GetDBVer: couldn't find database version or program version"},
    };
    for (const Case& c : cases) {
        // Emptying the table keeps a key of the previous case from deciding this one.
        ASSERT_TRUE(db.cn->execute("DELETE FROM ProgUtils"));
        if (c.dbVersion.isValid())
            putKey(*db.cn, "DBVersion", c.dbVersion);
        if (c.version.isValid())
            putKey(*db.cn, "Version", c.version);
        CKZVDBUpdate u;
        QSignalSpy errors(&u, &CKZVDBUpdate::SystemException);
        const double v = u.GetDBVer(db.cn.get());
        EXPECT_EQ(CKZVDBUpdate::versionUnits(v), CKZVDBUpdate::versionUnits(c.expected))
            << c.dbVersion.toString().toStdString() << "/" << c.version.toString().toStdString();
        if (*c.message) {
            // Must be an ASSERT, since first() on an empty list is not allowed.
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors.first().first().toString(), c.message);
        } else {
            // The streamed text is evaluated only when the expectation fails, that is when the
            // list has an entry, so first() is valid here.
            EXPECT_TRUE(errors.isEmpty()) << errors.first().first().toString().toStdString();
        }
    }
    // No table of settings at all is no version 0 but an error.
    ASSERT_TRUE(db.cn->dropTable("ProgUtils"));
    CKZVDBUpdate u;
    QSignalSpy errors(&u, &CKZVDBUpdate::SystemException);
    EXPECT_EQ(u.GetDBVer(db.cn.get()), -1);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().first().toString(), "Error in GetDBVer: -2147467259:it holds no table ProgUtils");
}

// A step in the whole number, 3.00003 to 4, is mandatory; a step within it, 3.00001 to 3.00003, is
// optional. A higher program number does not by itself mean a change: 5.00003 over database 5
// reports none.
TEST_P(DatabaseVersion, VerdictsOverProgramAndDatabaseVersions)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makePracticeTables(*db.cn);
    QTemporaryDir dir;
    // Declared after dir, so the variables are cleared before the folder is removed.
    DebugProgramDir debug(dir.path());
    const QString unable = "Unable to update this database (DB Version %1) to a version compatable with this program "
                           "(EXE Version %2).  The database may not be a part of this upgrade path, or the "
                           "executable may be too new.\r\nPlease contact Scrivana technical support for assistance.";
    struct Case {
        const char* exe;  // stand-in FileVersion
        const char* db;   // DBVersion
        bool must, can;
        QString explanation;
    } cases[] = {
        {"5.0.0.3", "5", false, false, "Database structure has not changed."},
        {"5.0.0.3", "4", true, true, "Mandatory modifications have been made to the database"},
        {"5.0.0.3", "0", true, true, "Mandatory modifications have been made to the database"},
        {"4.0.0.0", "5", false, false,
         "This database (DB Version 5) is newer than this program (EXE Version 4) allows.  Please install the "
         "newer program."},
        {"3.0.0.3", "3.00001", false, true, "Minor, optional modifications have been made to the database structure."},
        {"3.0.0.3", "3,00003", false, false, "Database structure has not changed."},
        {"3.0.0.2", "3.00003", false, false,
         "This database (DB Version 3.00003) is newer than this program (EXE Version 3.00002) allows.  Please "
         "install the newer program."},
        {"4.0.0.0", "3.00003", true, true, "Mandatory modifications have been made to the database"},
        {"2.0.0.0", "1", false, false, unable.arg("1", "2")},
    };
    for (const Case& c : cases) {
        writeStandIn(dir.path(), c.exe);
        putKey(*db.cn, "DBVersion", QString(c.db));
        CKZVDBUpdate u;
        ASSERT_TRUE(u.setResourceDB(rscPath()));
        // Both start as the opposite of what is expected, so a verdict that is never written fails
        // the test.
        bool must = !c.must, can = !c.can;
        QString why;
        u.CheckDatabaseVersion(db.cn.get(), must, can, why);
        EXPECT_EQ(must, c.must) << c.exe << " " << c.db;
        EXPECT_EQ(can, c.can) << c.exe << " " << c.db;
        EXPECT_EQ(why, c.explanation) << c.exe << " " << c.db;
    }
    // Nothing to judge.
    CKZVDBUpdate u;
    bool must = true, can = true;
    QString why;
    u.CheckDatabaseVersion(nullptr, must, can, why);
    EXPECT_FALSE(must);
    EXPECT_FALSE(can);
    EXPECT_EQ(why, "Unable to determine version of database/executable");
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseVersion, ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

// The command-line check on a test installation, both kinds.
class CheckVersionCommand : public ::testing::TestWithParam<testinst::Kind> {};

// The exit codes expected are 0 for no change, 3 for a mandatory upgrade, 4 for a database newer
// than the program, and 1 when the files cannot be used and no verdict is given.
TEST_P(CheckVersionCommand, SaysWhetherTheDatabaseMustBeUpgraded)
{
    if (GetParam() == testinst::Kind::PostgreSQL && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::Options o;
    o.kind = GetParam();
    testinst::TestInstallation inst(o);
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    // Returns the exit code, or -1 after a crash, and replaces *out with standard output followed
    // by standard error. EXPECT is used inside because ASSERT needs a function returning void.
    auto run = [&](QString* out) {
        QProcess p;
        p.setProcessEnvironment(inst.environment());
        // SCRIVANA_BINARY_DIR must be set in the environment of the test run, as the program is
        // looked for below it.
        p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
                {"--check-version", "--root", inst.root(), "--machine-settings", inst.machineSettingsFile(),
                 "--resources", testinst::TestInstallation::builtResourcesDir()});
        EXPECT_TRUE(p.waitForFinished(60000));
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QString out;
    EXPECT_EQ(run(&out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Database structure has not changed.")) << out.toStdString();
    {
        // The block ends the connection's scope before the program is started on the same
        // database.
        auto cn = inst.connectAsAdmin();
        ASSERT_TRUE(cn->execute("UPDATE ProgUtils SET [Value]='4' WHERE [Key]='DBVersion'"));
    }
    EXPECT_EQ(run(&out), 3) << out.toStdString();
    EXPECT_TRUE(out.contains("Mandatory modifications have been made to the database")) << out.toStdString();
    EXPECT_TRUE(out.contains("DBMustUpdate=True DBCanUpdate=True")) << out.toStdString();
    {
        auto cn = inst.connectAsAdmin();
        ASSERT_TRUE(cn->execute("UPDATE ProgUtils SET [Value]='6' WHERE [Key]='DBVersion'"));
    }
    EXPECT_EQ(run(&out), 4) << out.toStdString();
    EXPECT_TRUE(out.contains("is newer than this program")) << out.toStdString();
    // A text file where the settings name the workgroup (of a file
    // installation) or the database: said as such, and no verdict given.
    struct FileCase {
        QString path;
        QString says;
    };
    for (const FileCase& f : {FileCase{inst.workgroupPath(), " is not a workgroup file."},
                              FileCase{inst.databasePath(), " is not a database."}}) {
        if (GetParam() == testinst::Kind::PostgreSQL && f.path == inst.workgroupPath())
            continue;  // a link file, which names the server
        SCOPED_TRACE(f.path.toStdString());
        // The real file is set aside and put back at the end of each round, so the second round
        // meets one wrong file, not two.
        ASSERT_TRUE(QFile::rename(f.path, f.path + ".kept"));
        {
            QFile text(f.path);
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("Practice notes, not a database.\n");
        }
        EXPECT_EQ(run(&out), 1) << out.toStdString();
        EXPECT_TRUE(out.contains(f.path + f.says)) << out.toStdString();
        EXPECT_FALSE(out.contains("DBCanUpdate")) << out.toStdString();
        // The fault must be reported as the file's, not as a failed login.
        EXPECT_FALSE(out.contains("Not a valid account name or password")) << out.toStdString();
        // QFile::rename does not overwrite an existing file, so the text file has to go first.
        ASSERT_TRUE(QFile::remove(f.path));
        ASSERT_TRUE(QFile::rename(f.path + ".kept", f.path));
    }
}

INSTANTIATE_TEST_SUITE_P(Installations, CheckVersionCommand,
                         ::testing::Values(testinst::Kind::SQLite, testinst::Kind::PostgreSQL),
                         [](const auto& info) { return info.param == testinst::Kind::SQLite ? "SQLite" : "PostgreSQL"; });
