// A practice is one tenant of the server: the names of its groups are its own
// (no account or group of another practice takes them, before or after it is
// made), an account serves one practice, and a restore puts in the
// practice's place only a database that is the practice's.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include "AccountStore.h"
#include "Connection.h"
#include "DbTestEnv.h"
#include "KeptBackups.h"
#include "LibraryTestSupport.h"
#include "LinkFile.h"
#include "PasswordRolePractice.h"
#include "PracticeDatabase.h"
#include "ServerDump.h"
#include "ServerRoles.h"

namespace tenanttest {

using platform::db::Connection;
using testinst::PasswordRolePractice;

class TenantBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!dbtest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        libtest::ensureApp();
        practice = std::make_unique<PasswordRolePractice>();
        ASSERT_TRUE(practice->ok()) << practice->error.toStdString();
        practice->applyToThisProcess();
        id = QUuid::createUuid().toString(QUuid::Id128).left(8);
    }
    void TearDown() override
    {
        for (const QString& db : mDatabases) {
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + serverroles::quoteExact(db) + " WITH (FORCE)");
            for (const char* group : {"Admins", "Users"})
                dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(serverroles::groupRole(db, group)));
        }
        for (const QString& role : mRoles)
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(role));
        second.reset();
        practice.reset();
    }

    // A statement as the server's test superuser; its one value.
    QVariant asSuperuser(const QString& sql, const QString& database = "postgres")
    {
        Connection cn;
        EXPECT_TRUE(cn.openServer(dbtest::serverLink(database), dbtest::superUser(), QString()))
            << cn.lastError().toStdString();
        QSqlQuery q(cn.database());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }
    int rolesNamed(const QString& role)
    {
        return asSuperuser("SELECT count(*) FROM pg_roles WHERE rolname = '" + role + "'").toInt();
    }
    int databasesNamed(const QString& database)
    {
        return asSuperuser("SELECT count(*) FROM pg_database WHERE datname = '" + database + "'").toInt();
    }

    // scrivmkinst as a person runs it, the passwords on standard input
    // (the role's asked with --ask-admin-password): its exit code, *out all it said.
    int makePractice(const QString& database, const QString& user, const QString& password, QString* out)
    {
        mDatabases << database;
        mRoles << user;
        const QString folder = practice->scratch("new-" + database);
        QFile ini(folder + "/machine.ini");
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write(("[Scrivana]\nAdminUser=" + practice->role + "\n").toUtf8()) < 0)
            return -2;
        ini.close();
        const platform::db::ServerLink link = dbtest::serverLink(database);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SCRIVANA_MACHINE_SETTINGS", folder + "/machine.ini");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
                {"--root", folder + "/root", "--program-dir", folder + "/program", "--machine-settings",
                 folder + "/machine.ini", "--user-settings", folder + "/user", "--user", user, "--admin", "--server",
                 link.host + ":" + QString::number(link.port) + "/" + database, "--ask-admin-password",
                 "--resources", testinst::TestInstallation::builtResourcesDir()});
        if (!p.waitForStarted())
            return -1;
        p.write((password + "\n" + PasswordRolePractice::kRolePassword + "\n").toUtf8());
        p.closeWriteChannel();
        const bool ended = p.waitForFinished(300000);
        *out = QString::fromUtf8(p.readAll());
        return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // A job of scrivmkinst on the practice `on`, its role's password from
    // libpq's password file as the README has it.
    int runJob(PasswordRolePractice& on, const QStringList& args, QString* out)
    {
        const QString passFile = on.scratch("pgpass") + "/pgpass";
        QFile f(passFile);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(("*:*:*:" + on.role + ":" + PasswordRolePractice::kRolePassword + "\n").toUtf8()) < 0)
            return -2;
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QProcess p;
        QProcessEnvironment env = on.environment();
        env.insert("PGPASSFILE", passFile);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
                QStringList{args} << "--root" << on.root() << "--machine-settings" << on.machineSettingsFile()
                                  << "--resources" << testinst::TestInstallation::builtResourcesDir());
        p.closeWriteChannel();
        const bool ended = p.waitForFinished(300000);
        *out = QString::fromUtf8(p.readAll());
        return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    std::unique_ptr<PasswordRolePractice> practice, second;
    QString id;
    QStringList mDatabases, mRoles;
};

// The practice's administrator, through the account functions (the user
// manager's road and any client's), makes no account or group that bears
// the name of a group of another practice, one made later included: the
// practice "<db>_clinic" would have the groups "<db>_clinic_admins" and
// "<db>_clinic_users", which its group "clinic_admins" would be.
TEST_F(TenantBounds, TheAccountFunctionsMakeNoNameOfAnotherPracticesGroups)
{
    Connection cn;
    ASSERT_TRUE(cn.open(practice->databasePath(), practice->workgroupPath(), practice->user,
                        PasswordRolePractice::kUserPassword))
        << cn.lastError().toStdString();
    auto store = platform::db::AccountStore::forConnection(cn);
    ASSERT_TRUE(store);
    const QString prefix = practice->database + "_";
    const QString other = "scriv_tz_" + id;
    mRoles << prefix + "clinic_admins" << prefix + "clinic_users" << prefix + "Clinic_Users" << other + "_admins"
           << other + "_Users" << prefix + "clinic";
    for (const QString& group : {QString("clinic_admins"), QString("clinic_users"), QString("Clinic_Users")}) {
        SCOPED_TRACE(group.toStdString());
        EXPECT_FALSE(store->createGroup(group));
        EXPECT_TRUE(store->lastError().contains(platform::db::groupFormRule())) << store->lastError().toStdString();
        EXPECT_EQ(rolesNamed(prefix + group), 0);
    }
    for (const QString& account : {other + "_admins", other + "_Users"}) {
        SCOPED_TRACE(account.toStdString());
        EXPECT_FALSE(store->createAccount(account, "Squat-pass-123", {"Users"}));
        EXPECT_TRUE(store->lastError().contains(platform::db::groupFormRule())) << store->lastError().toStdString();
        EXPECT_EQ(rolesNamed(account), 0);
    }
    // Called as any client calls them, past the user manager's own check.
    QSqlQuery q(cn.database());
    EXPECT_FALSE(q.exec("SELECT scriv_accounts.scriv_account_create('" + other + "_admins'::text, '" +
                        platform::db::scramVerifier("Squat-pass-123") + "'::text, '{}'::text[])"));
    EXPECT_TRUE(q.lastError().text().contains(platform::db::groupFormRule())) << q.lastError().text().toStdString();
    EXPECT_EQ(rolesNamed(other + "_admins"), 0);
    // A group of its own of any other name is made as before.
    EXPECT_TRUE(store->createGroup("clinic")) << store->lastError().toStdString();
    EXPECT_EQ(rolesNamed(prefix + "clinic"), 1);
}

// A practice is not made while a role of its groups' names is on the server
// (made by another practice's administrator when an earlier version let
// them: a group with that administrator in it, an account that logs on):
// refused before anything is made, the role named, and the role as it was.
// The wizard's road (the groups' making itself) refuses the same.
TEST_F(TenantBounds, APracticeUnderTakenGroupNamesIsRefusedNamingTheRole)
{
    const QString clinic = practice->database + "_clinic";
    const QString other = "scriv_tz_" + id;
    mRoles << clinic + "_admins" << other + "_users";
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + clinic + "_admins NOLOGIN"));
    ASSERT_TRUE(dbtest::serverAdmin("GRANT " + clinic + "_admins TO " + practice->user));
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + other + "_users LOGIN PASSWORD 'Squat-pass-123'"));
    const struct {
        QString database, taken;
    } cases[] = {{clinic, clinic + "_admins"}, {other, other + "_users"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database.toStdString());
        QString out;
        EXPECT_EQ(makePractice(c.database, "drnew_" + id, "New-pass-123", &out), 1) << out.toStdString();
        EXPECT_TRUE(out.contains("The role " + c.taken + " is on the server already")) << out.toStdString();
        EXPECT_EQ(databasesNamed(c.database), 0);
        EXPECT_EQ(rolesNamed(c.taken), 1);
        EXPECT_EQ(rolesNamed("drnew_" + id), 0);
        EXPECT_EQ(rolesNamed(serverroles::groupRole(c.database, c.taken.endsWith("_admins") ? "Users" : "Admins")),
                  0);

        // The groups' making, as the wizard's run reaches it.
        Connection maintenance;
        ASSERT_TRUE(maintenance.openServer(dbtest::serverLink("postgres"), practice->role,
                                           PasswordRolePractice::kRolePassword));
        ASSERT_TRUE(maintenance.execute("CREATE DATABASE " + c.database)) << maintenance.lastError().toStdString();
        {
            Connection made;
            ASSERT_TRUE(made.openServer(dbtest::serverLink(c.database), practice->role,
                                        PasswordRolePractice::kRolePassword));
            QString why;
            EXPECT_FALSE(serverroles::setUpGroups(made, c.database, &why));
            EXPECT_TRUE(why.startsWith("The role " + c.taken + " is on the server already")) << why.toStdString();
        }
        ASSERT_TRUE(maintenance.execute("DROP DATABASE " + c.database + " WITH (FORCE)"));
    }
    // The pre-made group still has only the administrator it had.
    EXPECT_EQ(asSuperuser("SELECT string_agg(r.rolname, ',') FROM pg_auth_members m JOIN pg_roles g ON g.oid ="
                          " m.roleid JOIN pg_roles r ON r.oid = m.member WHERE g.rolname = '" + clinic + "_admins'")
                  .toString(),
              practice->user);
}

// A practice made before took a login role of its group's name as its group
// (made by another practice's administrator): the upgrade takes the role
// that made the practice out of it all the same, and it goes with the
// practice's roles.
TEST_F(TenantBounds, ALoginRoleTakenAsAGroupIsNotPassedBy)
{
    const QString admins = serverroles::groupRole(practice->database, "Admins");
    ASSERT_TRUE(dbtest::serverAdmin("ALTER ROLE " + admins + " LOGIN PASSWORD 'Squat-pass-123'"));
    ASSERT_TRUE(dbtest::serverAdmin("GRANT " + admins + " TO " + practice->role));
    const auto memberships = [&] {
        return asSuperuser("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member"
                           " WHERE r.rolname = '" + practice->role + "'")
            .toInt();
    };
    ASSERT_EQ(memberships(), 1);
    QString out;
    EXPECT_EQ(runJob(*practice, {"--upgrade"}, &out), 0) << out.toStdString();
    EXPECT_EQ(memberships(), 0) << out.toStdString();

    Connection maintenance;
    ASSERT_TRUE(maintenance.openServer(dbtest::serverLink("postgres"), practice->role,
                                       PasswordRolePractice::kRolePassword));
    ASSERT_TRUE(maintenance.execute("DROP DATABASE " + practice->database + " WITH (FORCE)"))
        << maintenance.lastError().toStdString();
    QString why;
    ASSERT_TRUE(serverroles::dropGroupRoles(maintenance, practice->database, &why)) << why.toStdString();
    EXPECT_EQ(rolesNamed(admins), 0);
    EXPECT_EQ(rolesNamed(serverroles::groupRole(practice->database, "Users")), 0);
}

// An account that an earlier version let two practices share keeps logging
// on to both; the version check and the upgrade of either name it, with the
// other practice and what to do.
TEST_F(TenantBounds, TheVersionCheckAndTheUpgradeSayASharedAccount)
{
    second = std::make_unique<PasswordRolePractice>();
    ASSERT_TRUE(second->ok()) << second->error.toStdString();
    ASSERT_TRUE(dbtest::serverAdmin("GRANT " + serverroles::groupRole(second->database, "Users") + " TO " +
                                    serverroles::quoteExact(practice->user)));
    const QString says = "The account " + practice->user + " also belongs to the practice " + practice->database +
                         " on this server.";
    for (const QString& job : {QString("--check-version"), QString("--upgrade")}) {
        SCOPED_TRACE(job.toStdString());
        QString out;
        EXPECT_EQ(runJob(*second, {job}, &out), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(says)) << out.toStdString();
        EXPECT_TRUE(out.contains("then delete " + practice->user + " in all but one of them")) << out.toStdString();
        // The practice's own account is no shared one.
        EXPECT_FALSE(out.contains("The account " + second->user + " also belongs")) << out.toStdString();
    }
    // The first practice's check names it too, with the second.
    QString out;
    EXPECT_EQ(runJob(*practice, {"--check-version"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("The account " + practice->user + " also belongs to the practice " + second->database +
                             " on this server."))
        << out.toStdString();
    second->applyToThisProcess();
    Connection cn;
    EXPECT_TRUE(cn.open(second->databasePath(), second->workgroupPath(), practice->user,
                        PasswordRolePractice::kUserPassword) &&
                cn.isMemberOf(practice->user, "Users"))
        << cn.lastError().toStdString();
}

// A dump of an empty database, and one of another database of the server,
// restored as the practice's backup: nothing is put in the practice's
// place, the database made for it goes, the output says why and that the
// practice's database (whole) is as it was.
TEST_F(TenantBounds, ARestoreOfADumpThatIsNoBackupOfThePracticeChangesNothing)
{
    {
        Connection cn;
        ASSERT_TRUE(cn.open(practice->databasePath(), practice->workgroupPath(), practice->user,
                            PasswordRolePractice::kUserPassword));
        ASSERT_TRUE(testinst::addPatients(cn, 1, 3)) << cn.lastError().toStdString();
    }
    const QString pgDump = platform::db::serverProgram("pg_dump");
    ASSERT_FALSE(pgDump.isEmpty());
    const platform::db::ServerLink server = dbtest::serverLink("postgres");
    const struct {
        const char* what;
        QStringList sql;
    } cases[] = {
        {"empty", {}},
        {"other", {"CREATE TABLE notes (id integer PRIMARY KEY, body text)", "INSERT INTO notes VALUES (1, 'x')",
                   "CREATE TABLE patients (patientid text)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = "scriv_dump_" + QString(c.what) + "_" + id;
        mDatabases << source;
        ASSERT_TRUE(dbtest::serverAdmin("CREATE DATABASE " + source));
        for (const QString& s : c.sql)
            ASSERT_TRUE(dbtest::serverAdmin(s, source)) << s.toStdString();
        const QString dump = practice->scratch("dumps") + "/" + source + ".dump";
        QProcess p;
        p.start(pgDump, {"--format=custom", "--host=" + server.host, "--port=" + QString::number(server.port),
                         "--username=" + dbtest::superUser(), "--no-password", "--file=" + dump, source});
        ASSERT_TRUE(p.waitForFinished(120000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        ASSERT_TRUE(platform::db::isServerDump(dump));

        QString out;
        EXPECT_EQ(runJob(*practice, {"--restore", dump}, &out), 1) << out.toStdString();
        EXPECT_TRUE(out.contains("the backup " + dump + " is no backup of the practice")) << out.toStdString();
        EXPECT_TRUE(out.contains("Nothing was changed: the database " + practice->database + " is as it was."))
            << out.toStdString();
        EXPECT_FALSE(out.contains("still damaged")) << out.toStdString();
        EXPECT_FALSE(out.contains("was restored")) << out.toStdString();
        EXPECT_EQ(asSuperuser("SELECT string_agg(datname, ' ') FROM pg_database WHERE datname LIKE '" +
                              practice->database + "%'")
                      .toString(),
                  practice->database);
        Connection cn;
        ASSERT_TRUE(cn.open(practice->databasePath(), practice->workgroupPath(), practice->user,
                            PasswordRolePractice::kUserPassword))
            << cn.lastError().toStdString();
        EXPECT_EQ(platform::db::practiceDatabaseDamage(cn, true), QString());
        EXPECT_EQ(cn.scalar("SELECT Count(*) FROM Patients").toInt(), 3);
    }
}

}  // namespace tenanttest
