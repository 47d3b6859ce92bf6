#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "AccountStore.h"
#include "ChangeRights.h"
#include "DbTestEnv.h"
#include "LinkFile.h"
#include "ServerRoles.h"
#include "TemplateCache.h"
#include "TestInstallation.h"
#include "Workgroup.h"
#include "settings.h"

using testinst::Kind;
using testinst::Options;
using testinst::TestInstallation;

namespace {

dbtest::Kind dbKind(Kind k) { return k == Kind::SQLite ? dbtest::Kind::SQLite : dbtest::Kind::PostgreSQL; }

class Fixture : public ::testing::TestWithParam<Kind> {};

TEST_P(Fixture, MakesACompleteInstallation)
{
    SCRIV_SKIP_WITHOUT_SERVER(dbKind(GetParam()));
    Options o;
    o.kind = GetParam();
    TestInstallation inst(o);
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();

    for (const QString& f : {inst.workgroupPath(), inst.databasePath(), inst.programDir() + "/rsc.mdb",
                             inst.programDir() + "/tbldata.txt", inst.machineSettingsFile()})
        EXPECT_TRUE(QFileInfo(f).isFile()) << f.toStdString();
    for (const QString& d : {inst.userSettingsDir(), inst.logDir(), inst.attachmentsDir()})
        EXPECT_TRUE(QFileInfo(d).isDir()) << d.toStdString();
    EXPECT_EQ(platform::db::isLinkFile(inst.databasePath()), GetParam() == Kind::PostgreSQL);
    EXPECT_EQ(platform::db::isLinkFile(inst.workgroupPath()), GetParam() == Kind::PostgreSQL);

    QSettings m(inst.machineSettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(m.value("Scrivana/THE_DATABASE").toString(), inst.databasePath());
    EXPECT_EQ(m.value("Scrivana/PROGRAM_DIRECTORY").toString(), inst.programDir());
    EXPECT_EQ(m.value("Scrivana/AttachmentsDirectory").toString(), inst.attachmentsDir());
    EXPECT_EQ(m.value("Scrivana/LogFileDirectory").toString(), inst.logDir());
    EXPECT_FALSE(m.value("Scrivana/LogLevel").toString().isEmpty());
    EXPECT_TRUE(m.contains("Scrivana/NIPEnabled"));
    // The administrator's password is the installation's own, kept in a file only its owner reads.
    EXPECT_EQ(QFileInfo(inst.machineSettingsFile()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    if (GetParam() == Kind::SQLite) {
        const QString admin = m.value("Scrivana/AdminPassword").toString();
        EXPECT_GE(admin.size(), 16);
        EXPECT_NE(admin, "KVT7390");
        platform::db::WorkgroupFile wg(inst.workgroupPath());
        EXPECT_TRUE(wg.verify("Admin", admin));
        EXPECT_FALSE(wg.verify("Admin", "KVT7390"));
        EXPECT_EQ(QFileInfo(inst.databasePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                  QFile::Permissions());
    }

    auto cn = inst.connectAsUser();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    EXPECT_EQ(cn->scalar("SELECT [Value] FROM ProgUtils WHERE [Key]='globalSetup'").toString(), "True");
    EXPECT_EQ(cn->scalar("SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "5");
    EXPECT_TRUE(cn->isMemberOf(inst.userName(), "Users"));
    EXPECT_FALSE(cn->isMemberOf(inst.userName(), "Admins"));
    // Full rights: the user writes settings and reads the patient table.
    EXPECT_TRUE(cn->execute("INSERT INTO UserDB ([Key],[Value]) VALUES (?,?)", {inst.userName() + "_X", "1"}))
        << cn->lastError().toStdString();
    bool ok = false;
    cn->scalar("SELECT COUNT(*) FROM Patients", {}, &ok);
    EXPECT_TRUE(ok) << cn->lastError().toStdString();
    EXPECT_TRUE(cn->hasColumn("Patients", "lastName"));

    platform::db::Connection wrong;
    EXPECT_FALSE(wrong.open(inst.databasePath(), inst.workgroupPath(), inst.userName(), "not-the-password"));
}

TEST_P(Fixture, OptionsAdminAndGlobalSetup)
{
    SCRIV_SKIP_WITHOUT_SERVER(dbKind(GetParam()));
    Options o;
    o.kind = GetParam();
    o.userName = "drboss";
    o.password = "Boss-pw-2";
    o.userIsAdmin = true;
    o.globalSetup = false;
    TestInstallation inst(o);
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    EXPECT_TRUE(inst.userName().startsWith("drboss"));
    EXPECT_EQ(inst.password(), "Boss-pw-2");
    auto cn = inst.connectAsUser();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    EXPECT_TRUE(cn->isMemberOf(inst.userName(), "Admins"));
    EXPECT_EQ(cn->scalar("SELECT [Value] FROM ProgUtils WHERE [Key]='globalSetup'").toString(), "False");
}

// On a server the workgroup's rules are the server's rights: users change
// practice data and only read definitions; administrators change both and the schema.
TEST(ServerRights, FollowTheWorkgroup)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    Options o;
    o.kind = Kind::PostgreSQL;
    TestInstallation inst(o);
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    Options a = o;
    a.userName = "drboss";
    a.password = "Boss-pw-2";
    a.userIsAdmin = true;
    TestInstallation adminInst(a);
    ASSERT_TRUE(adminInst.ok()) << adminInst.error().toStdString();

    auto user = inst.connectAsUser();
    ASSERT_TRUE(user->isOpen()) << user->lastError().toStdString();
    struct Case {
        const char* sql;
        bool allowed;
    };
    const QByteArray own = ("INSERT INTO UserDB ([Key],[Value]) VALUES ('" + inst.userName() + "_1','1')").toUtf8();
    const QList<Case> cases = {
        {own.constData(), true},
        {"INSERT INTO UserDB ([Key],[Value]) VALUES ('X_1','1')", false},
        {"UPDATE Patients SET [lastName]='x' WHERE 1=0", true},
        {"DELETE FROM Encounter WHERE 1=0", true},
        {"SELECT count(*) FROM DBFields", true},
        {"SELECT count(*) FROM Templates", true},
        {"UPDATE DBFields SET [fieldCaption]='x' WHERE 1=0", false},
        {"DELETE FROM Classes WHERE 1=0", false},
        {"INSERT INTO Templates ([ID]) VALUES (999)", false},
        {"ALTER TABLE Patients ADD COLUMN hacked integer", false},
        {"CREATE TABLE Mine (x integer)", false},
        {"DROP TABLE UserDB", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(user->execute(c.sql), c.allowed) << c.sql << " " << user->lastError().toStdString();
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));

    // Nor does it set its permissions: their rows are the administrators'
    // from the practice's making; in a practice made before they were, from
    // when an account joins it as the installation maker adds one.
    const auto setsItsRights = [](platform::db::Connection& cn) {
        const QString key = platform::db::changeRightsKey(cn.userName());
        return cn.execute("INSERT INTO UserDB ([Key],[Value]) VALUES (?,'7')", {key}) ||
               !cn.lastError().endsWith(platform::db::rightsRowsRefusalText());
    };
    EXPECT_FALSE(setsItsRights(*user)) << user->lastError().toStdString();
    const QString joiner = "joiner_" + link.database.right(8);
    const auto dropJoiner = qScopeGuard([&] { dbtest::serverAdmin("DROP ROLE IF EXISTS \"" + joiner + "\""); });
    {
        platform::db::Connection su;
        ASSERT_TRUE(su.openServer(dbtest::serverLink(link.database), dbtest::superUser(), QString()));
        ASSERT_TRUE(su.execute("DROP TRIGGER scriv_key_rows ON " + su.quoteIdentifier(su.catalogTableName("UserDB"))))
            << su.lastError().toStdString();
        QString why;
        ASSERT_TRUE(serverroles::createUser(su, link.database, joiner, "Joiner-pw-4", false, &why)) << why.toStdString();
    }
    platform::db::Connection joined;
    ASSERT_TRUE(joined.open(inst.databasePath(), inst.workgroupPath(), joiner, "Joiner-pw-4"))
        << joined.lastError().toStdString();
    EXPECT_FALSE(setsItsRights(joined)) << joined.lastError().toStdString();
    EXPECT_FALSE(setsItsRights(*user)) << user->lastError().toStdString();

    // An administrator (here one made for another installation, then put in this one's Admins group).
    ASSERT_TRUE(dbtest::serverAdmin("GRANT \"" + link.database + "_admins\" TO \"" + adminInst.userName() + "\""));
    ASSERT_TRUE(dbtest::serverAdmin("GRANT \"" + link.database + "_users\" TO \"" + adminInst.userName() + "\""));
    auto admin = std::make_unique<platform::db::Connection>();
    ASSERT_TRUE(admin->open(inst.databasePath(), inst.workgroupPath(), adminInst.userName(), "Boss-pw-2"))
        << admin->lastError().toStdString();
    EXPECT_TRUE(admin->execute("UPDATE DBFields SET [fieldCaption]='x' WHERE 1=0")) << admin->lastError().toStdString();
    EXPECT_TRUE(admin->execute("ALTER TABLE Patients ADD COLUMN extra integer")) << admin->lastError().toStdString();
}

TEST_P(Fixture, CleansUpAfterItself)
{
    SCRIV_SKIP_WITHOUT_SERVER(dbKind(GetParam()));
    QString root, database;
    {
        Options o;
        o.kind = GetParam();
        TestInstallation inst(o);
        ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
        root = inst.root();
        platform::db::ServerLink link;
        if (platform::db::readLinkFile(inst.databasePath(), link))
            database = link.database;
    }
    EXPECT_FALSE(QFileInfo::exists(root));
    if (GetParam() == Kind::PostgreSQL) {
        ASSERT_FALSE(database.isEmpty());
        dbtest::ScratchDb probe(dbtest::Kind::PostgreSQL);
        EXPECT_EQ(probe.cn->scalar("SELECT COUNT(*) FROM pg_database WHERE datname=?", {database}).toInt(), 0);
        EXPECT_EQ(probe.cn->scalar("SELECT COUNT(*) FROM pg_roles WHERE rolname LIKE ?", {database + "%"}).toInt(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Fixture, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return info.param == Kind::SQLite ? "SQLite" : "PostgreSQL"; });

TEST(FixtureSettings, EnvironmentPointsProgramsAtTheInstallation)
{
    TestInstallation inst;
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    const QProcessEnvironment env = inst.environment();
    EXPECT_EQ(env.value("SCRIVANA_MACHINE_SETTINGS"), inst.machineSettingsFile());
    EXPECT_EQ(env.value("SCRIVANA_USER_SETTINGS"), inst.userSettingsDir());
    inst.applyToThisProcess();
    QString v;
    ASSERT_TRUE(platform::settings::machineGet("Scrivana", "THE_DATABASE", v));
    EXPECT_EQ(v, inst.databasePath());
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "SERVER_NAME"), inst.root());
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "USER_NAME"), inst.userName());
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "PROGRAM_DIRECTORY"), inst.programDir());
    // The user's password is only in the workgroup, as a hash.
    for (const QString& f : {inst.machineSettingsFile(), inst.userSettingsDir() + "/scrivmain.exe.ini",
                             inst.workgroupPath()}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.toStdString();
        EXPECT_FALSE(file.readAll().contains(inst.password().toUtf8())) << f.toStdString();
    }
}

// ---- the command-line tool ----

QString tool() { return qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst"; }

// The tool run with `args` as they stand, `input` on its standard input.
int runToolWithInput(const QStringList& args, const QByteArray& input, QString* out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool(), args);
    if (!p.waitForStarted())
        return -1;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return -1;
    *out = QString::fromUtf8(p.readAll());
    if (p.exitStatus() != QProcess::NormalExit)
        return -1;
    return out->contains("was still held when") ? -3 : p.exitCode();
}

// A new installation's passwords, written here as "--password PW" and
// "--admin-password PW", taken out of `args` and given as a person gives
// them: on standard input, in the tool's order (the account's, then the
// role's, asked with --ask-admin-password). What goes on standard input.
QByteArray secretsOnInput(QStringList& args)
{
    QString account, role;
    bool roleGiven = false;
    for (int i = 0; i + 1 < args.size();) {
        if (args[i] == "--password") {
            account = args[i + 1];
            args.remove(i, 2);
        } else if (args[i] == "--admin-password") {
            role = args[i + 1];
            roleGiven = true;
            args.remove(i, 2);
        } else {
            ++i;
        }
    }
    if (!args.contains("--user"))
        return {};
    if (roleGiven)
        args << "--ask-admin-password";
    return (account + "\n" + (roleGiven ? role + "\n" : QString())).toUtf8();
}

// The tool's exit code; -1 when it did not end by itself or a signal ended it,
// -3 when it left a connection for the end of its application object to close.
// A new installation's passwords go on its standard input (secretsOnInput).
int runTool(const QStringList& given, QString* out)
{
    QStringList args = given;
    const QByteArray input = secretsOnInput(args);
    return runToolWithInput(args, input, out);
}

TEST(Scrivmkinst, MakesAnInstallationAndRefusesASecond)
{
    QTemporaryDir dir;
    const QStringList args = {"--root", dir.path() + "/root", "--program-dir", dir.path() + "/prog",
                              "--machine-settings", dir.path() + "/machine.ini", "--user-settings",
                              dir.path() + "/user", "--user", "drcli", "--password", "Cli-secret-5", "--admin"};
    QString out;
    ASSERT_EQ(runTool(args, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Creating KZV database file at")) << out.toStdString();
    EXPECT_FALSE(out.contains("Cli-secret-5"));
    platform::db::WorkgroupFile wg(dir.path() + "/root/KZV1.MDW");
    EXPECT_TRUE(wg.verify("drcli", "Cli-secret-5"));
    EXPECT_TRUE(wg.isMember("drcli", "Admins"));

    EXPECT_EQ(runTool(args, &out), 1);
    EXPECT_TRUE(out.contains("already holds an installation")) << out.toStdString();
    EXPECT_EQ(runTool({"--root", dir.path() + "/x"}, &out), 2);
}

// A new practice starts with one provider that names no person and carries
// no licence or DEA number (a prescription of the practice would print
// another's); the demo practice's is its physician.
TEST(Scrivmkinst, ANewPracticesProviderNamesNobodyTheDemosIsItsPhysician)
{
    QTemporaryDir dir;
    const QStringList columns = {"ProviderType", "LastName", "FirstName", "Address1", "Phone",
                                 "LicenseNo",    "DEAID",    "Email"};
    const struct {
        const char* name;
        QStringList extra;
        QStringList expected;
    } cases[] = {
        {"plain", {}, {"", "", "", "", "", "", "", ""}},
        {"demo",
         {"--demo-patients"},
         {"Physician", "Morgan", "Alex", "100 Main Street", "(217) 555-0100", "IL-036-000000", "AM0000000",
          "amorgan@example.com"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = dir.path() + "/" + c.name;
        QString out;
        ASSERT_EQ(runTool(QStringList{"--root", root, "--program-dir", root + "-prog", "--machine-settings",
                                      root + ".ini", "--user-settings", root + "-user", "--user", "drcli",
                                      "--password", "Cli-secret-5", "--admin"}
                              << c.extra,
                          &out),
                  0)
            << out.toStdString();
        platform::db::Connection cn;
        ASSERT_TRUE(cn.open(root + "/Database/scrivmain.mdb", root + "/KZV1.MDW", "drcli", "Cli-secret-5"))
            << cn.lastError().toStdString();
        EXPECT_EQ(cn.scalar("SELECT COUNT(*) FROM [Provider]").toInt(), 1);
        EXPECT_EQ(cn.scalar("SELECT [Scope] FROM [Provider] WHERE [ProviderID]=1").toInt(), 1);
        for (int i = 0; i < columns.size(); ++i)
            EXPECT_EQ(cn.scalar("SELECT [" + columns[i] + "] FROM [Provider] WHERE [ProviderID]=1").toString(),
                      c.expected[i])
                << columns[i].toStdString();
    }
}

QString adminSetting(const QString& machineFile)
{
    QSettings m(machineFile, QSettings::IniFormat);
    return m.value("Scrivana/AdminPassword").toString();
}

// Each installation gets its own administrator password (never the published
// one); it can be given, and changed later in the account and the setting together.
TEST(Scrivmkinst, AdministratorPasswordIsTheInstallationsOwn)
{
    QTemporaryDir dir;
    auto args = [&](const QString& name) {
        return QStringList{"--root", dir.path() + "/" + name, "--program-dir", dir.path() + "/prog-" + name,
                           "--machine-settings", dir.path() + "/" + name + ".ini", "--user-settings",
                           dir.path() + "/user-" + name, "--user", "drcli", "--password", "Cli-secret-5"};
    };
    QString out;
    ASSERT_EQ(runTool(args("a"), &out), 0) << out.toStdString();
    ASSERT_EQ(runTool(args("b"), &out), 0) << out.toStdString();
    const QString a = adminSetting(dir.path() + "/a.ini");
    const QString b = adminSetting(dir.path() + "/b.ini");
    EXPECT_GE(a.size(), 16);
    EXPECT_NE(a, b);
    EXPECT_FALSE(out.contains(b)) << "the password is never printed";
    EXPECT_TRUE(platform::db::WorkgroupFile(dir.path() + "/a/KZV1.MDW").verify("Admin", a));
    EXPECT_FALSE(platform::db::WorkgroupFile(dir.path() + "/a/KZV1.MDW").verify("Admin", "KVT7390"));

    ASSERT_EQ(runTool(args("c") << "--admin-password" << "Given-admin-9", &out), 0) << out.toStdString();
    EXPECT_EQ(adminSetting(dir.path() + "/c.ini"), "Given-admin-9");
    EXPECT_TRUE(platform::db::WorkgroupFile(dir.path() + "/c/KZV1.MDW").verify("Admin", "Given-admin-9"));

    // Changed later: account and setting together.
    const QStringList change = {"--set-admin-password", "--root", dir.path() + "/a", "--machine-settings",
                                dir.path() + "/a.ini"};
    ASSERT_EQ(runToolWithInput(change, "Changed-admin-3\n", &out), 0) << out.toStdString();
    EXPECT_EQ(adminSetting(dir.path() + "/a.ini"), "Changed-admin-3");
    EXPECT_TRUE(platform::db::WorkgroupFile(dir.path() + "/a/KZV1.MDW").verify("Admin", "Changed-admin-3"));
    EXPECT_FALSE(platform::db::WorkgroupFile(dir.path() + "/a/KZV1.MDW").verify("Admin", a));
    EXPECT_EQ(QFileInfo(dir.path() + "/a.ini").permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());

    // No password, or a setting that is not the account's password: nothing changes.
    EXPECT_EQ(runToolWithInput(change, "", &out), 2);
    {
        QSettings m(dir.path() + "/a.ini", QSettings::IniFormat);
        m.setValue("Scrivana/AdminPassword", "stale");
    }
    EXPECT_EQ(runToolWithInput(change, "Other-admin-4\n", &out), 1);
    EXPECT_EQ(adminSetting(dir.path() + "/a.ini"), "stale");
    EXPECT_TRUE(platform::db::WorkgroupFile(dir.path() + "/a/KZV1.MDW").verify("Admin", "Changed-admin-3"));
}

// No secret on the command line, where every user of the computer reads it
// (ps, /proc/<pid>/cmdline): the new account's password and the workgroup
// administrator's are asked, one line each on standard input, in that order,
// and the run says what it waits for. The old flags still work in this
// version, each with a warning that names the safe way; no password at all
// makes nothing.
TEST(Scrivmkinst, AsksForItsPasswordsAndShowsNoneOnItsCommandLine)
{
    QTemporaryDir dir;
    auto args = [&](const QString& name) {
        return QStringList{"--root", dir.path() + "/" + name, "--program-dir", dir.path() + "/prog-" + name,
                           "--machine-settings", dir.path() + "/" + name + ".ini", "--user-settings",
                           dir.path() + "/user-" + name, "--user", "drcli"};
    };
    QProcess p;
    p.setReadChannel(QProcess::StandardError);
    p.start(tool(), args("asked") << "--ask-admin-password");
    ASSERT_TRUE(p.waitForStarted());
    QByteArray said;
    // Waits until the run says that it reads its `nth` secret (or has ended);
    // whether that one is `text`.
    const auto waitFor = [&](const QByteArray& text, int nth) {
        while (said.count("from standard input") < nth && p.state() == QProcess::Running) {
            p.waitForReadyRead(1000);
            said += p.readAllStandardError();
        }
        return said.contains(text);
    };
    const auto commandLine = [&] {
        QFile f("/proc/" + QString::number(p.processId()) + "/cmdline");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(waitFor("reading the password of the new account drcli from standard input", 1))
        << said.toStdString();
    EXPECT_TRUE(commandLine().contains("drcli"));
    p.write("Cli-secret-5\n");
    ASSERT_TRUE(waitFor("reading the password of the workgroup administrator from standard input", 2))
        << said.toStdString();
    // Waiting for the second, with the first read: neither on its command line.
    const QByteArray shown = commandLine();
    EXPECT_TRUE(shown.contains("--ask-admin-password")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Cli-secret-5") || shown.contains("Given-admin-9")) << shown.toStdString();
    p.write("Given-admin-9\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(120000));
    said += p.readAllStandardError();
    ASSERT_EQ(p.exitCode(), 0) << said.toStdString() << p.readAllStandardOutput().toStdString();
    EXPECT_FALSE(said.contains("warning")) << said.toStdString();
    EXPECT_TRUE(platform::db::WorkgroupFile(dir.path() + "/asked/KZV1.MDW").verify("drcli", "Cli-secret-5"));
    EXPECT_TRUE(platform::db::WorkgroupFile(dir.path() + "/asked/KZV1.MDW").verify("Admin", "Given-admin-9"));

    // The old way, for this version: taken, with the safe way named.
    QString out;
    ASSERT_EQ(runToolWithInput(args("old") << "--password" << "Cli-secret-6" << "--admin-password" << "Given-admin-8",
                               "", &out),
              0)
        << out.toStdString();
    EXPECT_TRUE(out.contains("warning: --password puts a password on the command line, where every user of this "
                             "computer can read it (ps); leave it out, and type the new account's password when "
                             "asked"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("warning: --admin-password puts a password on the command line")) << out.toStdString();
    EXPECT_TRUE(out.contains("give --ask-admin-password instead")) << out.toStdString();
    EXPECT_TRUE(platform::db::WorkgroupFile(dir.path() + "/old/KZV1.MDW").verify("drcli", "Cli-secret-6"));
    EXPECT_TRUE(platform::db::WorkgroupFile(dir.path() + "/old/KZV1.MDW").verify("Admin", "Given-admin-8"));

    // None given: nothing made.
    EXPECT_EQ(runToolWithInput(args("none"), "", &out), 2) << out.toStdString();
    EXPECT_TRUE(out.contains("no password of the new account drcli was given; nothing was made.")) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/none")) << out.toStdString();
}

// The account made is the workgroup administrator (its name in any capitals):
// it gets the password given, the settings keep that very password (never
// printed, the file its owner's alone), and a schema job that logs on with
// them, the upgrade, succeeds; twice, one installation after the other.
TEST(Scrivmkinst, TheAdministratorMadeKeepsThePasswordGiven)
{
    QTemporaryDir dir;
    const QString given = "Given-adm-8q";
    for (const QString& name : {"Admin", "ADMIN"}) {
        SCOPED_TRACE(name.toStdString());
        const QString root = dir.path() + "/" + name;
        const QString ini = dir.path() + "/" + name + ".ini";
        QString out;
        ASSERT_EQ(runTool({"--root", root, "--program-dir", dir.path() + "/prog-" + name, "--machine-settings", ini,
                           "--user-settings", dir.path() + "/user-" + name, "--user", name, "--password", given,
                           "--admin"},
                          &out),
                  0)
            << out.toStdString();
        EXPECT_FALSE(out.contains(given)) << out.toStdString();
        EXPECT_FALSE(out.contains("random password")) << out.toStdString();
        EXPECT_EQ(adminSetting(ini), given);
        EXPECT_EQ(QFileInfo(ini).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                  QFile::WriteOther),
                  QFile::Permissions());
        EXPECT_TRUE(platform::db::WorkgroupFile(root + "/KZV1.MDW").verify("Admin", given));
        const QStringList job = {"--root", root, "--machine-settings", ini, "--resources",
                                 testinst::TestInstallation::builtResourcesDir()};
        EXPECT_EQ(runTool(QStringList{"--check-version"} << job, &out), 0) << out.toStdString();
        EXPECT_EQ(runTool(QStringList{"--upgrade"} << job, &out), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("needs no upgrade")) << out.toStdString();
        EXPECT_FALSE(out.contains(given)) << out.toStdString();
        platform::db::Connection cn;
        EXPECT_TRUE(cn.open(root + "/Database/scrivmain.mdb", root + "/KZV1.MDW", "Admin", given))
            << cn.lastError().toStdString();
    }

    // Another password for the same account: which one it should keep is not
    // for the tool to guess; nothing is made.
    QString out;
    EXPECT_EQ(runTool({"--root", dir.path() + "/both", "--program-dir", dir.path() + "/prog-both",
                       "--machine-settings", dir.path() + "/both.ini", "--user-settings", dir.path() + "/user-both",
                       "--user", "Admin", "--password", given, "--admin-password", "Other-adm-7"},
                      &out),
              1)
        << out.toStdString();
    EXPECT_TRUE(out.contains("Give one password.")) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/both/KZV1.MDW"));
    EXPECT_FALSE(out.contains(given) || out.contains("Other-adm-7")) << out.toStdString();
}

// An installation's jobs on a practice folder that is away (a share's empty
// mount point, one holding an empty Database folder, and that with an empty
// workgroup file): --check-version, --upgrade, --set-admin-password and
// --adopt-outside-source say it in the words of the other programs and end
// with their failure status, before a password is asked; nothing is made there.
TEST(Scrivmkinst, JobsOnAPracticeFolderThatIsAwaySayItAndMakeNothing)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/mnt/practice";
    ASSERT_TRUE(QDir().mkpath(root));
    const QString away = platform::settings::practiceFolderAwayText(root);
    const QStringList job = {"--root", root, "--machine-settings", dir.path() + "/machine.ini", "--resources",
                             testinst::TestInstallation::builtResourcesDir()};
    for (const QStringList& left : {QStringList{}, QStringList{"Database"}, QStringList{"Database", "KZV1.MDW"}}) {
        SCOPED_TRACE(left.join(", ").toStdString());
        if (left.contains("Database"))
            ASSERT_TRUE(QDir().mkpath(root + "/Database"));
        QFile workgroup(root + "/KZV1.MDW");
        if (left.contains("KZV1.MDW"))
            ASSERT_TRUE(workgroup.open(QIODevice::WriteOnly));
        workgroup.close();
        for (const char* what : {"--check-version", "--upgrade", "--set-admin-password", "--adopt-outside-source"}) {
            SCOPED_TRACE(what);
            QString out;
            EXPECT_EQ(runToolWithInput(QStringList{what} << job, "New-admin-pass-9\n", &out), 1) << out.toStdString();
            EXPECT_FALSE(out.contains("password:")) << out.toStdString();
            EXPECT_TRUE(out.contains("scrivmkinst: " + away + " Nothing was done.")) << out.toStdString();
            QStringList there = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            EXPECT_EQ(there, left);
            EXPECT_TRUE(QDir(root + "/Database").isEmpty());
            EXPECT_EQ(QFileInfo(root + "/KZV1.MDW").size(), 0);
        }
    }
}

// A further workstation whose machine settings name a practice folder that is
// away (the share's empty mount point): a new installation, or a program
// folder alone, is refused where any of its folders would lie in it, named
// itself, through a link to it or into it, or below it; nothing is made
// there, nor in the machine settings. A root elsewhere is made as ever.
TEST(Scrivmkinst, NoNewInstallationIsMadeInAPracticeFolderThatIsAway)
{
    QTemporaryDir dir;
    const QString mount = dir.path() + "/mnt/practice";
    const QString home = dir.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(mount) && QDir().mkpath(home));
    ASSERT_TRUE(QFile::link(mount, home + "/data"));
    ASSERT_TRUE(QFile::link(mount + "/Practice", home + "/practicedata"));
    const QString machine = dir.path() + "/machine.ini";
    {
        QSettings settings(machine, QSettings::IniFormat);
        settings.setValue("Scrivana/THE_DATABASE", mount + "/Database/scrivmain.mdb");
    }
    const QByteArray settingsBefore = [&] {
        QFile f(machine);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(settingsBefore.isEmpty());
    const auto install = [&](const QString& root, const QString& program, const QStringList& more, QString* out) {
        return runTool(QStringList{"--root", root, "--program-dir", program, "--machine-settings", machine,
                                   "--user-settings", dir.path() + "/user", "--user", "drcli", "--password",
                                   "Cli-secret-5", "--admin", "--resources",
                                   testinst::TestInstallation::builtResourcesDir()}
                           << more,
                       out);
    };
    const QString away = platform::settings::practiceFolderAwayText(mount);
    const struct {
        QString root, program;
        QStringList more;
        QString refused;
    } cases[] = {
        {mount, dir.path() + "/prog", {}, mount},
        {home + "/data", dir.path() + "/prog", {}, home + "/data"},
        {home + "/data/new", dir.path() + "/prog", {}, home + "/data/new"},
        {home + "/practicedata", dir.path() + "/prog", {}, home + "/practicedata"},
        {dir.path() + "/root", mount + "/program", {}, mount + "/program"},
        {dir.path() + "/root", dir.path() + "/prog", {"--log-dir", home + "/data/Logs"}, home + "/data/Logs"},
        {dir.path() + "/root", dir.path() + "/prog", {"--attachments", mount + "/Attachments"},
         mount + "/Attachments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.root + " " + c.program + " " + c.more.join(' ')).toStdString());
        QString out;
        EXPECT_EQ(install(c.root, c.program, c.more, &out), 1) << out.toStdString();
        EXPECT_TRUE(out.contains("scrivmkinst: " + away + " Nothing is made in " + c.refused)) << out.toStdString();
        EXPECT_TRUE(QDir(mount).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/root") || QFileInfo::exists(dir.path() + "/prog"));
        QFile f(machine);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), settingsBefore);
    }
    QString out;
    EXPECT_EQ(runTool({"--program-only", home + "/data/program", "--machine-settings", machine, "--resources",
                       testinst::TestInstallation::builtResourcesDir()},
                      &out),
              1)
        << out.toStdString();
    EXPECT_TRUE(out.contains("scrivmkinst: " + away + " Nothing is made in " + home + "/data/program"))
        << out.toStdString();
    EXPECT_TRUE(QDir(mount).isEmpty());

    // Elsewhere, with the same settings.
    ASSERT_EQ(install(dir.path() + "/root", dir.path() + "/prog", {}, &out), 0) << out.toStdString();
    EXPECT_TRUE(platform::db::WorkgroupFile(dir.path() + "/root/KZV1.MDW").verify("drcli", "Cli-secret-5"));
    EXPECT_TRUE(QDir(mount).isEmpty());
}

// A name the user manager would refuse is refused before anything is made.
TEST(Scrivmkinst, RefusesAUserNameTheUserManagerRefuses)
{
    QTemporaryDir dir;
    for (const QString& name : {QString("o'br;ien"), QString("ann\tbob"), QString(65, 'a'), QString("dr/ann")}) {
        SCOPED_TRACE(name.toStdString());
        QString out;
        EXPECT_EQ(runTool({"--root", dir.path() + "/root", "--program-dir", dir.path() + "/prog", "--machine-settings",
                           dir.path() + "/m.ini", "--user-settings", dir.path() + "/user", "--user", name,
                           "--password", "Cli-secret-5"},
                          &out),
                  1)
            << out.toStdString();
        EXPECT_TRUE(out.contains("cannot be a user name. A user name may hold letters a-z and A-Z, digits, blanks "
                                 "and . _ - @ only."))
            << out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/root")) << out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/m.ini")) << out.toStdString();
    }
}

// An older installation's connection text moves from the database into the
// machine settings; its password part goes to the password setting.
TEST(Scrivmkinst, CarriesTheOutsideSourceOver)
{
    QTemporaryDir dir;
    const QString ini = dir.path() + "/m.ini";
    QString out;
    ASSERT_EQ(runTool({"--root", dir.path() + "/r", "--program-dir", dir.path() + "/p", "--machine-settings", ini,
                       "--user-settings", dir.path() + "/u", "--user", "drcli", "--password", "Cli-secret-5"},
                      &out),
              0)
        << out.toStdString();
    const QStringList adopt = {"--adopt-outside-source", "--root", dir.path() + "/r", "--machine-settings", ini};
    EXPECT_EQ(runTool(adopt, &out), 1);
    EXPECT_TRUE(out.contains("nothing to carry over")) << out.toStdString();
    {
        platform::db::Connection cn;
        ASSERT_TRUE(cn.open(dir.path() + "/r/Database/scrivmain.mdb", dir.path() + "/r/KZV1.MDW", "Admin",
                            adminSetting(ini)));
        ASSERT_TRUE(cn.execute("DELETE FROM ProgUtils WHERE [Key]=?", {"EXTERNAL_DB_CONNSTR"}));
        ASSERT_TRUE(cn.execute("INSERT INTO ProgUtils([Key],[Value]) VALUES(?,?)",
                               {"EXTERNAL_DB_CONNSTR", "DSN=practice_pm;UID=reader;PWD=old-secret"}));
    }
    ASSERT_EQ(runTool(adopt, &out), 0) << out.toStdString();
    EXPECT_FALSE(out.contains("old-secret"));
    QSettings m(ini, QSettings::IniFormat);
    EXPECT_EQ(m.value("Scrivana/EXTERNAL_DB_CONNSTR").toString(), "DSN=practice_pm;UID=reader");
    EXPECT_EQ(m.value("Scrivana/EXTERNAL_DB_PASSWORD").toString(), "old-secret");
}

// Makes a server installation in `folder` with the tool, its machine-wide
// settings (SCRIVANA_MACHINE_SETTINGS) `processIni` when given; the tool's
// exit code and everything it wrote.
int runServerInstallation(const QString& folder, const QByteArray& processIni, const QString& db,
                          const QString& user, const QString& password, QString* out,
                          const QStringList& moreArgs = {})
{
    if (!processIni.isEmpty()) {
        QFile proc(folder + "/process.ini");
        if (!proc.open(QIODevice::WriteOnly) || proc.write(processIni) != processIni.size())
            return -1;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SCRIVANA_MACHINE_SETTINGS", folder + "/process.ini");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const auto link = dbtest::serverLink(db);
    QStringList args = QStringList{"--root", folder + "/root", "--program-dir", folder + "/prog",
                                   "--machine-settings", folder + "/machine.ini", "--user-settings", folder + "/user",
                                   "--user", user, "--password", password, "--server",
                                   link.host + ":" + QString::number(link.port) + "/" + db} +
                       moreArgs;
    const QByteArray input = secretsOnInput(args);
    p.start(tool(), args);
    if (!p.waitForStarted())
        return -1;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return -1;
    *out = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Counts what a query on the test server's maintenance database finds.
int serverCount(const QString& sql, const QVariantList& params)
{
    platform::db::Connection admin;
    if (!admin.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()))
        return -1;
    bool ok = false;
    const int n = admin.scalar(sql, params, &ok).toInt();
    return ok ? n : -1;
}

TEST(Scrivmkinst, ServerInstallation)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    QTemporaryDir dir;
    const QString db = "scriv_cli_" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString user = "drcli_" + db.right(6);
    QString out;
    // The tool logs on to the server with the machine-wide administrative account.
    EXPECT_EQ(runServerInstallation(dir.path(), "[Scrivana]\nAdminUser=" + dbtest::superUser().toUtf8() + "\n", db,
                                    user, "Srv-secret-6", &out),
              0)
        << out.toStdString();
    EXPECT_FALSE(out.contains("Srv-secret-6"));
    platform::db::Connection cn;
    EXPECT_TRUE(cn.open(dir.path() + "/root/Database/scrivmain.mdb", dir.path() + "/root/KZV1.MDW", user,
                        "Srv-secret-6"))
        << cn.lastError().toStdString();
    cn.close();
    dbtest::serverAdmin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    dbtest::serverAdmin("DROP ROLE IF EXISTS \"" + user + "\"");
    dbtest::serverAdmin("DROP ROLE IF EXISTS " + db + "_admins");
    dbtest::serverAdmin("DROP ROLE IF EXISTS " + db + "_users");
}

// The role that makes a server practice is none of its accounts: given as
// the user, with its own password or another, the installation is refused
// before anything is made, the role as it was. A practice made with an
// account of its own leaves the role in none of its groups, and its
// settings keep the role's password nowhere: given with --admin-password,
// or held by the settings file that names the role, which loses it.
TEST(Scrivmkinst, TheInstallingRoleIsNoAccountAndItsPasswordIsKeptNowhere)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString role = "scrivadm_" + id;
    const QString user = "drown_" + id;
    const QStringList dbs = {"scriv_admuser_" + id, "scriv_admpw_" + id, "scriv_admini_" + id};
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + role + " LOGIN CREATEDB CREATEROLE PASSWORD 'Old-role-pw3'"));
    const auto cleanUp = qScopeGuard([&] {
        for (const QString& db : dbs) {
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
            for (const char* group : {"Admins", "Users"})
                dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(db, group));
        }
        for (const QString& who : {user, user + "a", user + "b"})
            dbtest::serverAdmin("DROP ROLE IF EXISTS \"" + who + "\"");
        dbtest::serverAdmin("DROP ROLE IF EXISTS " + role);
    });
    auto roleLogsOn = [&role](const QString& password) {
        platform::db::Connection cn;
        return cn.openServer(dbtest::serverLink("postgres"), role, password);
    };
    const QString userA = user + "a", userB = user + "b";
    const QByteArray withPassword = ("[Scrivana]\nAdminUser=" + role + "\nAdminPassword=Old-role-pw3\n").toUtf8();
    for (const QString& given : {QString("Old-role-pw3"), QString("New-role-pw4")}) {
        SCOPED_TRACE(given.toStdString());
        QTemporaryDir refusedDir;
        QString out;
        EXPECT_EQ(runServerInstallation(refusedDir.path(), withPassword, dbs[0], role, given, &out), 1)
            << out.toStdString();
        EXPECT_TRUE(out.contains(serverroles::serverOwnRoleRefusal(role))) << out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(refusedDir.path() + "/root")) << out.toStdString();
        EXPECT_EQ(serverCount("SELECT count(*) FROM pg_database WHERE datname = ?", {dbs[0]}), 0);
        EXPECT_TRUE(roleLogsOn("Old-role-pw3"));
        EXPECT_FALSE(roleLogsOn("New-role-pw4"));
    }

    const struct {
        const char* what;
        QString database;
        QByteArray processIni;  // the settings of the process (SCRIVANA_MACHINE_SETTINGS)
        QByteArray practiceIni; // the practice's settings file before the run
        QStringList args;
    } cases[] = {
        {"--admin-password", dbs[1], ("[Scrivana]\nAdminUser=" + role + "\n").toUtf8(), {},
         {"--admin-password", "Old-role-pw3"}},
        {"the practice's settings file held it", dbs[2], {}, withPassword, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An account of each practice's own: an account serves one practice.
        const QString user = c.database == dbs[1] ? userA : userB;
        QTemporaryDir dir;
        if (!c.practiceIni.isEmpty()) {
            QFile f(dir.path() + "/machine.ini");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.practiceIni);
        }
        QString out;
        ASSERT_EQ(runServerInstallation(dir.path(), c.processIni, c.database, user, "User-own-pw5", &out,
                                        QStringList{"--admin"} + c.args),
                  0)
            << out.toStdString();
        EXPECT_FALSE(out.contains("Old-role-pw3")) << out.toStdString();
        QSettings m(dir.path() + "/machine.ini", QSettings::IniFormat);
        EXPECT_EQ(m.value("Scrivana/AdminUser").toString(), role);
        EXPECT_FALSE(m.contains("Scrivana/AdminPassword"));
        // Nowhere in what the practice keeps (its folder, settings and logs).
        QDirIterator files(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path == dir.path() + "/process.ini")
                continue;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            EXPECT_FALSE(f.readAll().contains("Old-role-pw3")) << path.toStdString();
        }
        EXPECT_EQ(serverCount("SELECT count(*) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                              " JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = ? AND left(g.rolname, ?) = ?",
                              {role, int(c.database.size()) + 1, c.database + "_"}),
                  0);
        platform::db::Connection cn;
        EXPECT_TRUE(cn.open(dir.path() + "/root/Database/scrivmain.mdb", dir.path() + "/root/KZV1.MDW", user,
                            "User-own-pw5"))
            << cn.lastError().toStdString();
        EXPECT_TRUE(cn.isMemberOf(user, "Admins"));
        EXPECT_TRUE(roleLogsOn("Old-role-pw3"));
        if (c.practiceIni.isEmpty())
            continue;
        // The role's password changed later, with the one the file held before: the
        // role takes the new one, and the file holds neither.
        {
            QSettings before(dir.path() + "/machine.ini", QSettings::IniFormat);
            before.setValue("Scrivana/AdminPassword", "Old-role-pw3");
        }
        ASSERT_EQ(runToolWithInput({"--set-admin-password", "--root", dir.path() + "/root", "--machine-settings",
                                    dir.path() + "/machine.ini"},
                                   "New-role-pw4\n", &out),
                  0)
            << out.toStdString();
        EXPECT_TRUE(out.contains("It is kept in no setting")) << out.toStdString();
        EXPECT_TRUE(roleLogsOn("New-role-pw4"));
        EXPECT_FALSE(roleLogsOn("Old-role-pw3"));
        QSettings after(dir.path() + "/machine.ini", QSettings::IniFormat);
        EXPECT_FALSE(after.contains("Scrivana/AdminPassword"));
    }
}

// run.sh's demo installation, made by the script it calls: the NIP panel is
// on machine-wide, with the demo's NIP structure made for it.
TEST(DemoInstallation, TurnsTheNipPanelOn)
{
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SCRIVANA_MACHINE_SETTINGS", dir.path() + "/settings/machine.ini");
    env.insert("SCRIVANA_USER_SETTINGS", dir.path() + "/settings/user");
    env.remove("SCRIVANA_UI_ANSWERS");
    env.remove("SCRIVANA_UI_TRANSCRIPT");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("bash", {qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/tools/demo-installation.sh",
                     qEnvironmentVariable("SCRIVANA_BINARY_DIR"), dir.path() + "/demo", "demo"});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString out = QString::fromUtf8(p.readAll());
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Demo installation ready.")) << out.toStdString();
    EXPECT_FALSE(out.contains("FAILED")) << out.toStdString();
    // Its password given on standard input, never on a command line.
    EXPECT_FALSE(out.contains("puts a password on the command line")) << out.toStdString();
    QSettings machine(dir.path() + "/settings/machine.ini", QSettings::IniFormat);
    EXPECT_EQ(machine.value("Scrivana/NIPEnabled").toString(), "True");
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/demo/practice/Database/scrivmain.mdb"));
}

// The demo as `run.sh --prepare` makes it (the installation, the sample
// library and the records), for a user whose new files are readable by everyone: nothing in
// it (patients' documents, their picture, logs, settings) is open to other
// local users.
TEST(DemoInstallation, LeavesNothingOpenToOtherUsers)
{
    const mode_t oldMask = ::umask(0022);
    QTemporaryDir dir;
    const QString demo = dir.path() + "/demo";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SCRIVANA_MACHINE_SETTINGS", demo + "/settings/machine.ini");
    env.insert("SCRIVANA_USER_SETTINGS", demo + "/settings/user");
    env.remove("SCRIVANA_UI_ANSWERS");
    env.remove("SCRIVANA_UI_TRANSCRIPT");
    env.remove("Debugging");
    const QString build = qEnvironmentVariable("SCRIVANA_BINARY_DIR");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The script run.sh --prepare runs: the installation, the sample library and the records.
    p.start("bash", {qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/tools/prepare-demo.sh", build, demo, "demo"});
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    ASSERT_TRUE(QFileInfo::exists(demo + "/.sample-library-installed"));
    ::umask(oldMask);
    ASSERT_TRUE(QFileInfo::exists(demo + "/practice/pictures/demo-knee.png"));
    ASSERT_TRUE(QFileInfo::exists(demo + "/program/dblog.txt"));
    const QStringList open = testinst::openToOthers(demo);
    EXPECT_TRUE(open.isEmpty()) << open.join("\n").toStdString();
}


// A server that refuses the administrative role, or a role that lacks a right
// the installation needs: the refusal names the role, the setting (and file)
// it came from and each right it lacks, and nothing is made, in the folder or
// on the server.
TEST(Scrivmkinst, ServerRefusalNamesTheRoleAndWhereItIsChosen)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString weak = "scriv_nocreate_" + id;
    const QString dbOnly = "scriv_dbonly_" + id;
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + weak + " LOGIN PASSWORD 'Weak-pass-1'"));
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + dbOnly + " LOGIN CREATEDB PASSWORD 'Weak-pass-1'"));
    struct Case {
        const char* what;
        QByteArray installationIni;  // the file given as --machine-settings
        QByteArray processIni;       // SCRIVANA_MACHINE_SETTINGS of the tool
        QStringList says;
        QStringList never;
    } cases[] = {
        {"no setting", "", "", {"refused the role \"Admin\"", "No setting AdminUser names a role", "machine.ini"}, {}},
        {"installation's setting", "[Scrivana]\nAdminUser=nosuch_" + id.toUtf8() + "\n", "",
         {"refused the role \"nosuch_" + id + "\"", "AdminUser in section [Scrivana] of", "machine.ini"}, {}},
        {"process setting, no right to create", "",
         "[Scrivana]\nAdminUser=" + weak.toUtf8() + "\nAdminPassword=Weak-pass-1\n",
         {"\"" + weak + "\" lacks CREATEDB and CREATEROLE", "AdminUser in section [Scrivana] of", "process.ini"},
         {}},
        {"may create databases, not roles", "",
         "[Scrivana]\nAdminUser=" + dbOnly.toUtf8() + "\nAdminPassword=Weak-pass-1\n",
         {"\"" + dbOnly + "\" lacks CREATEROLE", "AdminUser in section [Scrivana] of", "process.ini"},
         {"lacks CREATEDB", "permission denied"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        if (!c.installationIni.isEmpty()) {
            QFile f(dir.path() + "/machine.ini");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.installationIni);
        }
        const QString db = "scriv_ref_" + id;
        QString out;
        EXPECT_EQ(runServerInstallation(dir.path(), c.processIni, db, "drref_" + id, "Ref-secret-6", &out), 1)
            << out.toStdString();
        for (const QString& s : c.says)
            EXPECT_TRUE(out.contains(s)) << s.toStdString() << "\n" << out.toStdString();
        for (const QString& s : c.never)
            EXPECT_FALSE(out.contains(s)) << s.toStdString() << "\n" << out.toStdString();
        EXPECT_FALSE(out.contains("Weak-pass-1"));
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/root")) << out.toStdString();
        EXPECT_EQ(serverCount("SELECT count(*) FROM pg_database WHERE datname = ?", {db}), 0);
        EXPECT_EQ(serverCount("SELECT count(*) FROM pg_roles WHERE rolname IN (?, ?, ?)",
                              {db + "_admins", db + "_users", "drref_" + id}),
                  0);
    }
    dbtest::serverAdmin("DROP ROLE IF EXISTS " + weak);
    dbtest::serverAdmin("DROP ROLE IF EXISTS " + dbOnly);
}

// The server's own client program of that name.
QString serverClient(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    for (const QString& v : QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo("/usr/lib/postgresql/" + v + "/bin/" + name).isExecutable())
            return "/usr/lib/postgresql/" + v + "/bin/" + name;
    return {};
}

// The administrative role made with the commands the README gives (createuser
// with the two rights; its password set as psql's \password sets it) makes a
// server practice, and the practice's user logs on to it.
TEST(Scrivmkinst, RoleMadeAsTheReadmeSaysMakesAServerPractice)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const QString createuser = serverClient("createuser");
    ASSERT_FALSE(createuser.isEmpty()) << "the server's createuser is not installed";
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString role = "scrivadmin_" + id;
    const QString db = "scriv_readme_" + id;
    const QString user = "drreadme_" + id;
    const auto link = dbtest::serverLink(db);
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(createuser, {"--host", link.host, "--port", QString::number(link.port), "--username",
                            dbtest::superUser(), "--createdb", "--createrole", role});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAll().toStdString();
    // What \password sends: the password's verifier, never the password itself.
    ASSERT_TRUE(dbtest::serverAdmin("ALTER ROLE " + role + " PASSWORD '" + serverroles::scramVerifier("Readme-adm-8") +
                                    "'"));
    QTemporaryDir dir;
    QString out;
    EXPECT_EQ(runServerInstallation(dir.path(), ("[Scrivana]\nAdminUser=" + role + "\nAdminPassword=Readme-adm-8\n").toUtf8(),
                                    db, user, "Readme-user-9", &out),
              0)
        << out.toStdString();
    {
        platform::db::Connection cn;
        EXPECT_TRUE(cn.open(dir.path() + "/root/Database/scrivmain.mdb", dir.path() + "/root/KZV1.MDW", user,
                            "Readme-user-9"))
            << cn.lastError().toStdString();
        EXPECT_EQ(cn.scalar("SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "5");
        EXPECT_TRUE(cn.isMemberOf(user, "Users"));
    }
    dbtest::serverAdmin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    for (const QString& r : {user, db + "_admins", db + "_users", role})
        dbtest::serverAdmin("DROP ROLE IF EXISTS \"" + r + "\"");
}

// A second practice on the same server, made with the first's user name:
// an account serves one practice, so with any password it is refused before
// anything is made, the words saying why and what to do, and the account
// of the first is never changed. A role of the server that is no practice's
// account joins the new practice's groups given its own password, and the
// tool says so.
TEST(Scrivmkinst, ASecondPracticeLeavesTheAccountsOfTheFirstAsTheyWere)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString role = "scrivadmin_" + id;
    const QString user = "nurse1_" + id;
    const QString loner = "loner_" + id;
    const QStringList dbs = {"scriv_first_" + id, "scriv_second_" + id, "scriv_third_" + id, "scriv_fourth_" + id};
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + role + " LOGIN CREATEDB CREATEROLE PASSWORD 'Practice-adm-8'"));
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + loner + " LOGIN PASSWORD 'Loner-own-3'"));
    const QByteArray ini = ("[Scrivana]\nAdminUser=" + role + "\nAdminPassword=Practice-adm-8\n").toUtf8();
    const auto cleanUp = qScopeGuard([&] {
        for (const QString& db : dbs) {
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
            for (const char* group : {"Admins", "Users"})
                dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(db, group));
        }
        dbtest::serverAdmin("DROP ROLE IF EXISTS \"" + user + "\"");
        dbtest::serverAdmin("DROP ROLE IF EXISTS " + loner);
        dbtest::serverAdmin("DROP ROLE IF EXISTS " + role);
    });
    // The practice in `folder` logs `who` on with the password, as one of its Users.
    auto logsOn = [](const QString& folder, const QString& who, const QString& password) {
        platform::db::Connection cn;
        return cn.open(folder + "/root/Database/scrivmain.mdb", folder + "/root/KZV1.MDW", who, password) &&
               cn.isMemberOf(who, "Users");
    };
    QTemporaryDir first;
    QString out;
    ASSERT_EQ(runServerInstallation(first.path(), ini, dbs[0], user, "Nurse-first-1", &out), 0) << out.toStdString();
    ASSERT_TRUE(logsOn(first.path(), user, "Nurse-first-1"));

    const QString shared = serverroles::sharedAccountRefusal(user, {dbs[0]});
    const struct {
        const char* what;
        QString who, password;
        int exitCode;
        QString says;
    } cases[] = {
        {"the first's account, another password", user, "Nurse-other-2", 1, shared},
        {"the first's account, its own password", user, "Nurse-first-1", 1, shared},
        {"a role of no practice, its own password", loner, "Loner-own-3", 0,
         "Account " + loner + " already exists on the server and logs on with the password given: it was added to "
         "this practice's Users group, its password unchanged."},
    };
    int n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString db = dbs[n++];
        QTemporaryDir second;
        EXPECT_EQ(runServerInstallation(second.path(), ini, db, c.who, c.password, &out), c.exitCode)
            << out.toStdString();
        EXPECT_TRUE(out.contains(c.says)) << out.toStdString();
        EXPECT_FALSE(out.contains(" created on the server")) << out.toStdString();
        EXPECT_FALSE(out.contains("Nurse-") || out.contains("Loner-")) << out.toStdString();
        // The first practice's account as it was, in the first practice alone.
        EXPECT_TRUE(logsOn(first.path(), user, "Nurse-first-1"));
        EXPECT_EQ(serverCount("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member"
                              " WHERE r.rolname = ?",
                              {user}),
                  1);
        if (c.exitCode == 0) {
            EXPECT_TRUE(logsOn(second.path(), c.who, c.password));
            continue;
        }
        if (c.password != "Nurse-first-1")
            EXPECT_FALSE(logsOn(first.path(), user, c.password));
        // Nothing of the refused practice, in its folder or on the server.
        EXPECT_FALSE(QFileInfo::exists(second.path() + "/root")) << out.toStdString();
        EXPECT_EQ(serverCount("SELECT count(*) FROM pg_database WHERE datname = ?", {db}), 0);
        EXPECT_EQ(serverCount("SELECT count(*) FROM pg_roles WHERE rolname IN (?, ?)", {db + "_admins", db + "_users"}),
                  0);
    }
    // The step that puts an account into a practice refuses the same, past the tool's own check.
    platform::db::Connection su;
    ASSERT_TRUE(su.openServer(dbtest::serverLink(dbs[3]), dbtest::superUser(), QString()));
    QString why;
    EXPECT_FALSE(serverroles::createUser(su, dbs[3], user, "Nurse-first-1", false, &why));
    EXPECT_EQ(why, shared);
    EXPECT_EQ(serverCount("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member"
                          " WHERE r.rolname = ?",
                          {user}),
              1);
}

}  // namespace

// ---- copies of the run's template installation ----

namespace templates {

// Points the installations made in a scope at a cache folder of their own
// (and the built resources, when given, at another folder), then back.
struct CacheScope {
    explicit CacheScope(const QString& cache, const QString& binaryDir = QString())
        : oldCache(qgetenv("SCRIVANA_TESTINST_CACHE")), hadCache(qEnvironmentVariableIsSet("SCRIVANA_TESTINST_CACHE")),
          oldBinary(qgetenv("SCRIVANA_BINARY_DIR")), hadBinary(qEnvironmentVariableIsSet("SCRIVANA_BINARY_DIR"))
    {
        qputenv("SCRIVANA_TESTINST_CACHE", cache.toUtf8());
        if (!binaryDir.isEmpty())
            qputenv("SCRIVANA_BINARY_DIR", binaryDir.toUtf8());
    }
    ~CacheScope()
    {
        if (hadCache)
            qputenv("SCRIVANA_TESTINST_CACHE", oldCache);
        else
            qunsetenv("SCRIVANA_TESTINST_CACHE");
        if (hadBinary)
            qputenv("SCRIVANA_BINARY_DIR", oldBinary);
        else
            qunsetenv("SCRIVANA_BINARY_DIR");
    }
    QByteArray oldCache;
    bool hadCache;
    QByteArray oldBinary;
    bool hadBinary;
};

// The template folders a cache holds.
QStringList templatesIn(const QString& cache)
{
    QStringList out;
    for (const QString& f : QDir(cache).entryList({"ti-*.ini"}, QDir::Files))
        out << cache + "/" + f.chopped(4);
    return out;
}

// The files below a folder whose bytes hold the text.
QStringList filesHolding(const QString& dir, const QString& text)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8()))
            out << f.fileName();
    }
    return out;
}

QString serverDatabase(const TestInstallation& inst)
{
    platform::db::ServerLink link;
    return platform::db::readLinkFile(inst.databasePath(), link) ? link.database : QString();
}

class Copies : public ::testing::TestWithParam<Kind> {};

TEST_P(Copies, TwoCopiesOfOneTemplateAreIndependentAndLogOn)
{
    SCRIV_SKIP_WITHOUT_SERVER(dbKind(GetParam()));
    QTemporaryDir cache;
    CacheScope scope(cache.path());
    Options o;
    o.kind = GetParam();
    TestInstallation a(o);
    ASSERT_TRUE(a.ok()) << a.error().toStdString();
    TestInstallation b(o);
    ASSERT_TRUE(b.ok()) << b.error().toStdString();
    ASSERT_EQ(templatesIn(cache.path()).size(), 1) << "both are copies of one template";

    EXPECT_NE(a.root(), b.root());
    if (GetParam() == Kind::SQLite) {
        EXPECT_NE(a.adminPassword(), b.adminPassword()) << "each copy has an administrator password of its own";
        EXPECT_GE(a.adminPassword().size(), 16);
    } else {
        EXPECT_NE(serverDatabase(a), serverDatabase(b));
        EXPECT_NE(a.userName(), b.userName()) << "server accounts are unique per installation";
    }

    for (const TestInstallation* inst : {&a, &b}) {
        auto user = inst->connectAsUser();
        ASSERT_TRUE(user->isOpen()) << user->lastError().toStdString();
        EXPECT_TRUE(user->isMemberOf(inst->userName(), "Users"));
        EXPECT_FALSE(user->isMemberOf(inst->userName(), "Admins"));
        auto admin = inst->connectAsAdmin();
        ASSERT_TRUE(admin->isOpen()) << admin->lastError().toStdString();
        EXPECT_TRUE(admin->execute("UPDATE DBFields SET [fieldCaption]=[fieldCaption] WHERE 1=0"))
            << admin->lastError().toStdString();
        platform::db::Connection wrong;
        EXPECT_FALSE(wrong.open(inst->databasePath(), inst->workgroupPath(), inst->userName(), "not-the-password"));
    }
    // The other's administrator password does not open a copy.
    if (GetParam() == Kind::SQLite) {
        platform::db::Connection other;
        EXPECT_FALSE(other.open(a.databasePath(), a.workgroupPath(), a.adminUser(), b.adminPassword()));
    }

    // A change in one is not in the other: rows, accounts, files and settings.
    {
        auto cn = a.connectAsUser();
        ASSERT_TRUE(cn->execute("INSERT INTO UserDB ([Key],[Value]) VALUES (?,?)", {a.userName() + "_CopyMark", "a"}))
            << cn->lastError().toStdString();
    }
    {
        auto cn = b.connectAsUser();
        EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM UserDB WHERE [Key] LIKE '%CopyMark'").toInt(), 0);
    }
    if (GetParam() == Kind::SQLite) {
        platform::db::WorkgroupFile wg(a.workgroupPath());
        ASSERT_TRUE(wg.addAccount("onlyina", "Only-a-1"));
        EXPECT_FALSE(platform::db::WorkgroupFile(b.workgroupPath()).hasAccount("onlyina"));
    }
    QFile mark(a.attachmentsDir() + "/mark.txt");
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();
    EXPECT_FALSE(QFileInfo::exists(b.attachmentsDir() + "/mark.txt"));
    {
        QSettings m(a.machineSettingsFile(), QSettings::IniFormat);
        m.setValue("Scrivana/LogLevel", "1");
    }
    EXPECT_EQ(QSettings(b.machineSettingsFile(), QSettings::IniFormat).value("Scrivana/LogLevel").toString(), "5");
}

TEST_P(Copies, EveryRecordedPathIsTheCopysOwn)
{
    SCRIV_SKIP_WITHOUT_SERVER(dbKind(GetParam()));
    QTemporaryDir cache;
    CacheScope scope(cache.path());
    Options o;
    o.kind = GetParam();
    o.userIsAdmin = true;
    TestInstallation inst(o);
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    const QStringList found = templatesIn(cache.path());
    ASSERT_EQ(found.size(), 1);
    const QString tmpl = found.first();
    const QString base = QFileInfo(inst.root()).path();

    // The copy holds the template's files, and no file of it names the template's folder.
    QStringList tmplFiles, copyFiles;
    for (auto [dir, list] : {std::pair{tmpl, &tmplFiles}, std::pair{base, &copyFiles}}) {
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            *list << QDir(dir).relativeFilePath(it.next());
        list->sort();
    }
    EXPECT_EQ(copyFiles, tmplFiles);
    EXPECT_FALSE(filesHolding(tmpl, tmpl).isEmpty()) << "the template records its own folder";
    EXPECT_EQ(filesHolding(base, tmpl), QStringList());
    EXPECT_EQ(filesHolding(base, cache.path()), QStringList());
    for (const QString& f : tmplFiles)
        EXPECT_EQ(QFileInfo(base + "/" + f).permissions(), QFileInfo(tmpl + "/" + f).permissions()) << f.toStdString();
    EXPECT_EQ(QFileInfo(inst.machineSettingsFile()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    // Every path the settings record lies inside the copy's own folder.
    QSettings m(inst.machineSettingsFile(), QSettings::IniFormat);
    QSettings u(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat);
    int paths = 0;
    for (QSettings* s : {&m, &u})
        for (const QString& key : s->allKeys()) {
            const QString value = s->value(key).toString();
            if (!value.startsWith('/'))
                continue;
            ++paths;
            EXPECT_TRUE(value.startsWith(base + "/")) << key.toStdString() << "=" << value.toStdString();
            EXPECT_TRUE(QFileInfo::exists(value)) << key.toStdString() << "=" << value.toStdString();
        }
    EXPECT_GE(paths, 8);
    EXPECT_EQ(m.value("Scrivana/THE_DATABASE").toString(), inst.databasePath());
    EXPECT_EQ(u.value("Startup/SERVER_NAME").toString(), inst.root());
    EXPECT_EQ(u.value("Startup/USER_NAME").toString(), inst.userName());

    auto cn = inst.connectAsUser();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    EXPECT_TRUE(cn->isMemberOf(inst.userName(), "Admins"));
    if (GetParam() == Kind::PostgreSQL) {
        // Nothing in the copy names the template's database or roles.
        QSettings rec(tmpl + ".ini", QSettings::IniFormat);
        const QString tmplDb = rec.value("values/pgDatabase").toString();
        const QString tmplUser = rec.value("values/userName").toString();
        ASSERT_FALSE(tmplDb.isEmpty());
        EXPECT_EQ(filesHolding(base, tmplDb), QStringList());
        EXPECT_EQ(filesHolding(base, tmplUser), QStringList());
        dbtest::ScratchDb probe(dbtest::Kind::PostgreSQL);
        const QString db = serverDatabase(inst);
        EXPECT_EQ(probe.cn->scalar("SELECT COUNT(*) FROM pg_shdepend d JOIN pg_database b ON b.oid = d.dbid "
                                   "JOIN pg_roles r ON r.oid = d.refobjid WHERE b.datname = ? AND r.rolname IN (?,?,?)",
                                   {db, serverroles::groupRole(tmplDb, "Admins"), serverroles::groupRole(tmplDb, "Users"),
                                    tmplUser})
                      .toInt(),
                  0);
    }
}

// The server's own account of an installation's database: owners and rights of
// every object (of public and of the account functions' schema), default rights, the database's rights and settings, the group
// roles' attributes and memberships and the user's; names of the database's
// roles and of its user replaced by placeholders.
QStringList serverShape(const TestInstallation& inst)
{
    const QString db = serverDatabase(inst);
    const QString sql = QString(R"SQL(
SELECT 'relation ' || c.relname || ' ' || c.relkind::text || ' owner ' || pg_get_userbyid(c.relowner) || ' ' ||
       coalesce((SELECT string_agg(a::text, ',' ORDER BY a::text) FROM unnest(c.relacl) a), '-') ||
       coalesce((SELECT string_agg(t.attname || ':' || t.attacl::text, ',' ORDER BY t.attname) FROM pg_attribute t
                  WHERE t.attrelid = c.oid AND t.attacl IS NOT NULL), '')
  FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace
UNION ALL
SELECT 'schema ' || n.nspname || ' owner ' || pg_get_userbyid(n.nspowner) || ' ' ||
       coalesce((SELECT string_agg(a::text, ',' ORDER BY a::text) FROM unnest(n.nspacl) a), '-')
  FROM pg_namespace n WHERE n.nspname IN ('public', '@S@')
UNION ALL
SELECT 'routine ' || p.oid::regprocedure::text || ' owner ' || pg_get_userbyid(p.proowner) || ' ' || p.prosecdef::text ||
       ' ' || coalesce((SELECT string_agg(a::text, ',' ORDER BY a::text) FROM unnest(p.proacl) a), '-') || ' source ' ||
       p.prosrc
  FROM pg_proc p WHERE p.pronamespace IN ('public'::regnamespace, '@S@'::regnamespace)
UNION ALL
SELECT 'default ' || pg_get_userbyid(d.defaclrole) || ' ' || d.defaclnamespace::regnamespace::text || ' ' ||
       d.defaclobjtype::text || ' ' || (SELECT string_agg(a::text, ',' ORDER BY a::text) FROM unnest(d.defaclacl) a)
  FROM pg_default_acl d
UNION ALL
SELECT 'database owner ' || pg_get_userbyid(d.datdba) || ' ' ||
       coalesce((SELECT string_agg(a::text, ',' ORDER BY a::text) FROM unnest(d.datacl) a), '-')
  FROM pg_database d WHERE d.datname = current_database()
UNION ALL
SELECT 'setting ' || coalesce(pg_get_userbyid(s.setrole), '-') || ' ' || array_to_string(s.setconfig, ',')
  FROM pg_db_role_setting s WHERE s.setdatabase = (SELECT oid FROM pg_database WHERE datname = current_database())
UNION ALL
SELECT 'role ' || r.rolname || ' ' || concat_ws(',', r.rolsuper, r.rolinherit, r.rolcreaterole, r.rolcreatedb,
       r.rolcanlogin, r.rolreplication, r.rolbypassrls, r.rolconnlimit)
  FROM pg_roles r WHERE r.rolname IN ('@A@', '@U@', '@N@')
UNION ALL
SELECT 'member ' || m.rolname || ' of ' || g.rolname || ' ' || a.admin_option::text
  FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid JOIN pg_roles m ON m.oid = a.member
 WHERE g.rolname IN ('@A@', '@U@', '@N@') OR m.rolname IN ('@A@', '@U@', '@N@')
)SQL")
                            .replace("@A@", serverroles::groupRole(db, "Admins"))
                            .replace("@U@", serverroles::groupRole(db, "Users"))
                            .replace("@N@", inst.userName())
                            .replace("@S@", platform::db::kAccountFunctionSchema);
    platform::db::Connection cn;
    if (!cn.openServer(dbtest::serverLink(db), dbtest::superUser(), QString()))
        return {"cannot open " + db + ": " + cn.lastError()};
    QSqlQuery q(cn.database());
    if (!q.exec(sql))
        return {"cannot read " + db + ": " + q.lastError().text()};
    QStringList out;
    while (q.next()) {
        QString line = q.value(0).toString().replace(db, "<db>").replace(inst.userName(), "<user>");
        // A routine's text, with the names replaced, as a digest.
        const int source = line.indexOf(" source ");
        if (line.startsWith("routine ") && source > 0)
            line = line.left(source) + " " +
                   QCryptographicHash::hash(line.mid(source).toUtf8(), QCryptographicHash::Md5).toHex();
        out << line;
    }
    out.sort();
    return out;
}

// Where the server has a dump program: the whole copied database, rows included.
QString serverDump(const QString& database)
{
    QString dump = QStandardPaths::findExecutable("pg_dump");
    const QStringList versions = QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (!versions.isEmpty())
        dump = "/usr/lib/postgresql/" + versions.last() + "/bin/pg_dump";
    const auto link = dbtest::serverLink(database);
    QProcess p;
    p.start(dump, {"-h", link.host, "-p", QString::number(link.port), "-U", dbtest::superUser(), database});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A copied server database is what a freshly built one is: the same owners,
// rights, memberships and routines, and nothing of it names the template.
TEST(Copies, AServerCopyHasTheRightsOfAFreshInstallation)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    for (bool admin : {false, true}) {
        SCOPED_TRACE(admin ? "administrator" : "user");
        Options o;
        o.kind = Kind::PostgreSQL;
        o.userIsAdmin = admin;
        QStringList fresh;
        {
            CacheScope none(QString{});
            TestInstallation inst(o);
            ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
            fresh = serverShape(inst);
        }
        QTemporaryDir cache;
        CacheScope scope(cache.path());
        TestInstallation first(o);
        ASSERT_TRUE(first.ok()) << first.error().toStdString();
        TestInstallation copy(o);
        ASSERT_TRUE(copy.ok()) << copy.error().toStdString();
        EXPECT_GE(fresh.size(), 20) << fresh.join('\n').toStdString();
        EXPECT_EQ(serverShape(copy).join('\n').toStdString(), fresh.join('\n').toStdString());
        EXPECT_EQ(serverShape(first).join('\n').toStdString(), fresh.join('\n').toStdString());

        QSettings rec(templatesIn(cache.path()).value(0) + ".ini", QSettings::IniFormat);
        const QString tmplDb = rec.value("values/pgDatabase").toString();
        const QString tmplUser = rec.value("values/userName").toString();
        ASSERT_FALSE(tmplDb.isEmpty());
        const QString dump = serverDump(serverDatabase(copy));
        ASSERT_TRUE(dump.contains(serverDatabase(copy) + "_users")) << "the dump names the copy's own roles";
        EXPECT_FALSE(dump.contains(tmplDb));
        EXPECT_FALSE(dump.contains(tmplUser));
        EXPECT_FALSE(dump.contains(cache.path()));
    }
}

// A resource file changed during a run makes a new template; an unchanged one is reused.
TEST(Copies, AChangedResourceFileGivesANewTemplate)
{
    QTemporaryDir cache, bin;
    QString why;
    ASSERT_TRUE(testinst::TemplateCache::copyTree(TestInstallation::builtResourcesDir(), bin.path() + "/resources", &why))
        << why.toStdString();
    CacheScope scope(cache.path(), bin.path());
    ASSERT_EQ(TestInstallation::builtResourcesDir(), bin.path() + "/resources");
    {
        TestInstallation first;
        ASSERT_TRUE(first.ok()) << first.error().toStdString();
        TestInstallation again;
        ASSERT_TRUE(again.ok()) << again.error().toStdString();
    }
    ASSERT_EQ(templatesIn(cache.path()).size(), 1);

    const QString definition = bin.path() + "/resources/tbldata.txt";
    QFile f(definition);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\n");
    f.close();
    TestInstallation changed;
    ASSERT_TRUE(changed.ok()) << changed.error().toStdString();
    EXPECT_EQ(templatesIn(cache.path()).size(), 2);
    QFile copied(changed.programDir() + "/tbldata.txt"), source(definition);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), source.readAll());

    // The same content with a new time is another file to the key: never a stale template.
    {
        QFile touch(definition);
        ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touch.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    TestInstallation touched;
    ASSERT_TRUE(touched.ok()) << touched.error().toStdString();
    EXPECT_EQ(templatesIn(cache.path()).size(), 3);
}

// Options that differ make templates of their own; without a cache folder nothing is kept.
TEST(Copies, EachSetOfOptionsHasItsTemplateAndNoCacheBuildsAfresh)
{
    QTemporaryDir cache;
    {
        CacheScope scope(cache.path());
        Options boss;
        boss.userName = "drboss";
        boss.password = "Boss-pw-2";
        boss.userIsAdmin = true;
        boss.globalSetup = false;
        TestInstallation plain;
        TestInstallation admin(boss);
        ASSERT_TRUE(plain.ok() && admin.ok()) << plain.error().toStdString() << admin.error().toStdString();
        EXPECT_EQ(templatesIn(cache.path()).size(), 2);
        auto cn = admin.connectAsUser();
        ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
        EXPECT_TRUE(cn->isMemberOf("drboss", "Admins"));
        EXPECT_EQ(cn->scalar("SELECT [Value] FROM ProgUtils WHERE [Key]='globalSetup'").toString(), "False");
        EXPECT_FALSE(plain.connectAsUser()->isMemberOf("drtest", "Admins"));
    }
    CacheScope scope(QString{});
    TestInstallation fresh;
    ASSERT_TRUE(fresh.ok()) << fresh.error().toStdString();
    EXPECT_EQ(templatesIn(cache.path()).size(), 2);
    EXPECT_TRUE(fresh.connectAsUser()->isOpen());
}

INSTANTIATE_TEST_SUITE_P(Backends, Copies, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return info.param == Kind::SQLite ? "SQLite" : "PostgreSQL"; });

}  // namespace templates
