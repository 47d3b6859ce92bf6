// The database version check over a generated database and the program
// folder's rsc.mdb, on both backends.
#include <QFile>

#include <mainModule.h>  // the shared key/value procedures

#include "StartupTestEnv.h"
#include "startup/modSubs.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

// Expected when the database's version is below the one the program needs; kNewer is for a
// database above it. The tests compare the complete message, so the double blanks after the full
// stops count too.
const char* const kUpgrade =
    "This version of the Scrivana application does not match with the version of the database.  You may need to "
    "upgrade your database by using the Database Setup application.  Please contact KZV Technical Support if you "
    "need assistance.";
const char* const kNewer =
    "This version of the Scrivana application does not match with the version of the database.  You may need to "
    "install a newer version of Scrivana.  Please contact KZV Technical Support if you need assistance.";

class VersionCheck : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<stest::Env> env;

    void SetUp() override
    {
        // GTEST_SKIP and FAIL both leave SetUp at once and keep the test body from running, so no
        // test meets an empty env.
        if (GetParam() == 1 && !stest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        testinst::Options o;
        o.kind = stest::instKind(GetParam());
        env = std::make_unique<stest::Env>(o);
        if (!env->ok())
            FAIL() << env->error().toStdString();
        env->logOnDirectly();
        // The version lookup finds rsc.mdb through this global. Setting it in each SetUp also
        // undoes the folder that an earlier test put there.
        gProgramDir = env->inst->programDir();
    }

    platform::db::Connection* db() { return gVars->Connection().get(); }

    // The database's own version rows: DBVersion and the oldest layout's Version.
    // (Written by the administrator: the version rows are theirs.)
    void setDatabaseRows(const QString& dbVersion, const QString& oldVersion)
    {
        const auto admin = env->inst->connectAsAdmin();
        // Both rows go first, so a null argument really leaves its row absent. Without this the
        // text recorded by a passed check would be read as the old Version in the next case.
        ASSERT_TRUE(admin->execute("delete from ProgUtils where [Key]=? or [Key]=?", {"DBVersion", "Version"}));
        // Null and empty differ here: QString() writes no row, while "" would store a row with an
        // empty value.
        if (!dbVersion.isNull())
            ASSERT_TRUE(admin->execute("insert into ProgUtils ([Key],[Value]) values (?,?)", {"DBVersion", dbVersion}));
        if (!oldVersion.isNull())
            ASSERT_TRUE(admin->execute("insert into ProgUtils ([Key],[Value]) values (?,?)", {"Version", oldVersion}));
    }

    // The rows of KZVVersions in the program folder's rsc.mdb.
    void setResourceRows(const QList<QPair<double, double>>& rows)
    {
        // A local connection, so it is gone before the check under test opens the same file.
        platform::db::Connection rsc;
        ASSERT_TRUE(rsc.openFile(gProgramDir + "/rsc.mdb"));
        ASSERT_TRUE(rsc.execute("delete from KZVVersions"));
        for (const auto& r : rows)
            ASSERT_TRUE(rsc.execute("insert into KZVVersions (ExecutableVersion, DatabaseVersion) values (?,?)",
                                    {r.first, r.second}));
    }
};


// The comparison is made in whole units of 0.00001, which spares it the rounding of doubles:
// 5.00003 becomes 500003. That program needs database 5, or 500000 units, so the two numbers may
// differ and still match.
TEST_P(VersionCheck, FreshInstallationPassesWithThisProgram)
{
    // The shipped rsc.mdb and a freshly generated database.
    QString message;
    EXPECT_TRUE(CheckDatabaseVersion(message)) << message.toStdString();
    EXPECT_EQ(message, "Database version matches KZV version.");
    EXPECT_EQ(versionUnits(GetExeVer()), 500003);
    EXPECT_EQ(versionUnits(GetDBVerForExe(GetExeVer())), 500000);
    EXPECT_EQ(GetDBVer(), 5.0);
    // Program 5.0.3 is recorded as "5.03", not as the number 5.00003 used in the comparison.
    EXPECT_EQ(gGetValue("ProgUtils", "version", ""), "5.03");
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

// The needed version comes from the row with the highest ExecutableVersion not above the
// program's. With rows 4 and 5.00003, program 5.00002 falls back to row 4 and needs database 4, so
// database 5 is too new for it.
TEST_P(VersionCheck, OutcomesOfTheComparison)
{
    const ExeVersionParts v302{3, 0, 2};
    const QList<QPair<double, double>> rows3{{3, 3.00001}, {3.00002, 3.00002}};
    // Ends in "DBV" so that a case can append the version its database holds.
    const QString lines302 = "Executable Version=3.00002  Expects Database version DBV3.00002\nDatabase Version=DBV";
    // Without a DBVersion row the old Version text decides, blanks trimmed: "2.07" counts as 2,
    // "2.01" as 1, and "2.05" as 0. A program below the lowest listed row needs version 0, so with
    // no version rows either, 0 equals 0 and the check passes.
    const struct {
        const char* name;
        ExeVersionParts exe;
        QList<QPair<double, double>> rows;
        QString dbVersion;  // null: no row
        QString oldVersion;
        bool result;
        QString message;
    } cases[] = {
        {"match", v302, rows3, "3.00002", QString(), true, "Database version matches KZV version."},
        {"older database", v302, rows3, "3.00001", QString(), false, QString(kUpgrade) + "\n\n" + lines302 + "3.00001"},
        {"newer database", v302, rows3, "3.00003", QString(), false, QString(kNewer) + "\n\n" + lines302 + "3.00003"},
        {"stored with blanks and more digits", v302, rows3, " 3.000020 ", QString(), true,
         "Database version matches KZV version."},
        {"oldest layout 2.07 is version 2", {2, 0, 0}, {{2, 2}}, QString(), "2.07", true,
         "Database version matches KZV version."},
        {"oldest layout 2.01 is version 1", {2, 0, 0}, {{2, 1}}, QString(), " 2.01 ", true,
         "Database version matches KZV version."},
        {"no listed version, database 2", {2, 0, 0}, {{2.00001, 2}}, QString(), "2.07", false,
         QString(kNewer) + "\n\nExecutable Version=2  Expects Database version DBV0\nDatabase Version=DBV2"},
        {"no listed version, no version rows", {2, 0, 0}, {{2.00001, 2}}, QString(), QString(), true,
         "Database version matches KZV version."},
        {"unknown oldest text counts as 0", {2, 0, 0}, {{2, 2}}, QString(), "2.05", false,
         QString(kUpgrade) + "\n\nExecutable Version=2  Expects Database version DBV2\nDatabase Version=DBV0"},
        {"this release", {5, 0, 3}, {{4, 4}, {5.00003, 5}}, "5", QString(), true,
         "Database version matches KZV version."},
        {"a revision below the listed one", {5, 0, 2}, {{4, 4}, {5.00003, 5}}, "5", QString(), false,
         QString(kNewer) + "\n\nExecutable Version=5.00002  Expects Database version DBV4\nDatabase Version=DBV5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setResourceRows(c.rows);
        setDatabaseRows(c.dbVersion, c.oldVersion);
        QString message;
        EXPECT_EQ(CheckDatabaseVersionWith(c.exe, message), c.result);
        EXPECT_EQ(message, c.message);
        // Read back where an old Version row existed, because there the recorded text must replace
        // a value: program 2.0.0 overwrites "2.07".
        if (c.result && !c.oldVersion.isNull()) {
            // "version" and "Version" are one key: it now holds the program's text.
            EXPECT_EQ(gGetValue("ProgUtils", "Version", ""), exeVersionKeyText(c.exe));
        }
    }
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

TEST_P(VersionCheck, PassedCheckRecordsTheProgramVersionText)
{
    setResourceRows({{3, 3.00001}, {3.00002, 3.00002}});
    setDatabaseRows("3.00002", QString());
    QString message;
    ASSERT_TRUE(CheckDatabaseVersionWith({3, 0, 2}, message));
    EXPECT_EQ(gGetValue("ProgUtils", "version", ""), "3.02");
    // A failed check leaves it.
    setDatabaseRows("3.00001", QString());
    // Must follow setDatabaseRows, which deletes this key. The odd text differs from "3.02", so a
    // failed check that recorded anything would show.
    gSetValue("ProgUtils", "version", "untouched");
    EXPECT_FALSE(CheckDatabaseVersionWith({3, 0, 2}, message));
    EXPECT_EQ(gGetValue("ProgUtils", "version", ""), "untouched");
}

// Without the program folder's resource database the needed version is
// unknown: what is missing is said, never a version of the database to upgrade.
TEST_P(VersionCheck, AMissingResourceDatabaseIsSaidAsSuch)
{
    // A copy, since the loop below changes gProgramDir while the messages and paths still need the
    // real folder.
    const QString program = gProgramDir;
    const QString consequence = ", so the database version this program needs cannot be read. Please check the "
                                "setting PROGRAM_DIRECTORY or contact your administrator.";
    const struct {
        const char* what;
        QString programDir;
        QString message;
    } cases[] = {
        {"no resource file", program, "The resource file " + program + "/rsc.mdb is missing" + consequence},
        {"no program folder", program + "/gone", "The program folder " + program + "/gone does not exist" + consequence},
    };
    ASSERT_TRUE(QFile::remove(program + "/rsc.mdb"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gProgramDir = c.programDir;
        // -1 means the needed version could not be looked up. It is kept apart from 0, which is
        // compared with the database like an ordinary version.
        EXPECT_EQ(GetDBVerForExe(GetExeVer()), -1);
        QString message;
        EXPECT_FALSE(CheckDatabaseVersion(message));
        EXPECT_EQ(message, c.message);
    }
    EXPECT_TRUE(ui::transcript().isEmpty());
}

// Here rsc.mdb exists but cannot answer, so the result is 0 and not the -1 of a missing file. The
// inner block ends the connection before the lookup opens the file itself.
TEST_P(VersionCheck, ResourceDatabaseWithoutTheTableGivesZero)
{
    {
        platform::db::Connection rsc;
        ASSERT_TRUE(rsc.openFile(gProgramDir + "/rsc.mdb"));
        ASSERT_TRUE(rsc.dropTable("KZVVersions"));
    }
    EXPECT_EQ(GetDBVerForExe(GetExeVer()), 0);
    // The query class reported the failing statement.
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript()[0].startsWith("MsgBox.Critical")) << stest::transcriptText().toStdString();
    EXPECT_TRUE(env->errLogText().contains("KZVVersions"));
}

TEST_P(VersionCheck, UnreadableDatabaseVersionCountsAsZero)
{
    // Text that is no number raises the type mismatch inside GetDBVer, which logs it and goes on
    // with 0. The second half shows that absent rows give the same 0.
    setDatabaseRows("five", QString());
    EXPECT_EQ(GetDBVer(), 0);
    EXPECT_TRUE(env->errLogText().contains("GetDBVer error: 13:Type mismatch"));
    setDatabaseRows(QString(), QString());
    EXPECT_EQ(GetDBVer(), 0);
}

// The numbers are those SetUp hands to stest::instKind, where 1 also asks for a server. The lambda
// must agree with that mapping, or the results carry the wrong backend's name.
INSTANTIATE_TEST_SUITE_P(Backends, VersionCheck, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
