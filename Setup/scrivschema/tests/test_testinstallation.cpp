#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "DbTestEnv.h"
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
    const QList<Case> cases = {
        {"INSERT INTO UserDB ([Key],[Value]) VALUES ('X_1','1')", true},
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

    // An administrator (here one made for another installation, then put in this one's Admins group).
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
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

int runTool(const QStringList& args, QString* out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool(), args);
    if (!p.waitForFinished(120000))
        return -1;
    *out = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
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
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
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

TEST(Scrivmkinst, ServerInstallation)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    QTemporaryDir dir;
    // The tool logs on to the server with the machine-wide administrative account.
    QFile proc(dir.path() + "/process.ini");
    ASSERT_TRUE(proc.open(QIODevice::WriteOnly));
    proc.write("[Scrivana]\nAdminUser=" + dbtest::superUser().toUtf8() + "\n");
    proc.close();
    const QString db = "scriv_cli_" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString user = "drcli_" + db.right(6);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SCRIVANA_MACHINE_SETTINGS", dir.path() + "/process.ini");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const auto link = dbtest::serverLink(db);
    p.start(tool(), {"--root", dir.path() + "/root", "--program-dir", dir.path() + "/prog", "--machine-settings",
                     dir.path() + "/machine.ini", "--user-settings", dir.path() + "/user", "--user", user,
                     "--password", "Srv-secret-6", "--server",
                     link.host + ":" + QString::number(link.port) + "/" + db});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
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

}  // namespace
