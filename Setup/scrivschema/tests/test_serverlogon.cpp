// The schema library's log-on to a server practice whose administrative
// role's password is in no setting (as the setup wizard leaves it): the libpq
// password file first, then the host's prompt, asked again after each
// refusal; the password that served is the one the job's later log-ons use,
// and none is ever stored.
#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "DbTestEnv.h"
#include "LinkFile.h"
#include "PasswordRolePractice.h"
#include "settings.h"

namespace serverlogontest {

using testinst::PasswordRolePractice;

class ServerPracticeLogOn : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!dbtest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        practice = std::make_unique<PasswordRolePractice>();
        ASSERT_TRUE(practice->ok()) << practice->error.toStdString();
        practice->applyToThisProcess();
        mOldPassFile = qgetenv("PGPASSFILE");
        mHadPassFile = qEnvironmentVariableIsSet("PGPASSFILE");
    }
    void TearDown() override
    {
        if (mHadPassFile)
            qputenv("PGPASSFILE", mOldPassFile);
        else
            qunsetenv("PGPASSFILE");
        practice.reset();
    }
    // The libpq password file of this test: the role's line, or none at all.
    void usePasswordFile(const QString& password)
    {
        const QString path = practice->scratch("pgpass") + "/pgpass";
        QFile::remove(path);
        if (!password.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(("*:*:*:" + practice->role + ":" + password + "\n").toUtf8());
            f.close();
            // libpq passes over a file that others may read.
            ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        qputenv("PGPASSFILE", path.toUtf8());
    }
    void storePassword(const QString& stored)
    {
        QSettings machine(practice->machineSettingsFile(), QSettings::IniFormat);
        if (stored == "<none>")
            machine.remove("Scrivana/AdminPassword");
        else
            machine.setValue("Scrivana/AdminPassword", stored);
        machine.sync();
    }

    std::unique_ptr<PasswordRolePractice> practice;
    QByteArray mOldPassFile;
    bool mHadPassFile = false;
};

TEST_F(ServerPracticeLogOn, ThePasswordFileFirstThenAskedUntilAPasswordServes)
{
    const QString right = PasswordRolePractice::kRolePassword;
    struct Case {
        const char* what;
        QString passwordFile;  // the role's line in it; empty: no file
        QString stored;        // AdminPassword; "<none>": no such setting
        QStringList answers;   // typed at each question, in order
        bool logsOn;
        int asked;
    };
    const Case cases[] = {
        {"nothing stored: asked, a wrong password asked again", "", "<none>", {"Wrong-pass-1", right}, true, 2},
        {"the password file answers", right, "<none>", {}, true, 0},
        {"a password file with an old password: asked", "Old-pass-2", "<none>", {right}, true, 1},
        {"a stored password that no longer serves: asked", "", "Old-pass-2", {right}, true, 1},
        {"the stored password serves", "", right, {}, true, 0},
        {"none given: refused, and said how the password is found", "", "<none>", {}, false, 1},
        {"a wrong one, then none", "", "<none>", {"Wrong-pass-1"}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usePasswordFile(c.passwordFile);
        storePassword(c.stored);
        const QByteArray settingsBefore = [&] {
            QFile f(practice->machineSettingsFile());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        CKZVDBUpdate u;
        QStringList reasons;
        int next = 0;
        u.setPasswordPrompt([&](const QString& role, const QString& server, const QString& reason, QString* pw) {
            EXPECT_EQ(role, practice->role);
            EXPECT_FALSE(server.isEmpty());
            reasons << reason;
            if (next >= c.answers.size())
                return false;
            *pw = c.answers.at(next++);
            return true;
        });
        QString error;
        EXPECT_EQ(u.logOnToServerPractice(practice->databasePath(), &error), c.logsOn) << error.toStdString();
        EXPECT_EQ(reasons.size(), c.asked) << reasons.join("\n").toStdString();
        // Each question says why in the server's words.
        for (const QString& reason : reasons)
            EXPECT_TRUE(reason.contains("password authentication failed")) << reason.toStdString();
        if (c.logsOn) {
            // The job's later log-ons take the password that served.
            platform::db::Connection cn;
            EXPECT_TRUE(cn.open(practice->databasePath(), QString(), u.adminUser(), u.adminPassword()))
                << cn.lastError().toStdString();
        } else {
            EXPECT_TRUE(error.contains("refused the administrator role \"" + practice->role + "\"")) << error.toStdString();
            EXPECT_TRUE(error.contains("AdminPassword") && error.contains("~/.pgpass")) << error.toStdString();
        }
        EXPECT_FALSE(error.contains(right) || error.contains("Wrong-pass-1"));
        // Nothing given is stored.
        QFile f(practice->machineSettingsFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), settingsBefore);
    }
}

// A server that lacks the practice's database, or will not let the role
// open it, has nothing a password could mend: nobody is asked, and the job's
// own log-on says what is wrong.
TEST_F(ServerPracticeLogOn, ADatabaseTheServerLacksOrKeepsShutAsksNothing)
{
    usePasswordFile(QString());
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(practice->databasePath(), link));
    const QString other = "scriv_shut_" + practice->database.section('_', -1);
    ASSERT_TRUE(dbtest::serverAdmin("CREATE DATABASE " + other));
    ASSERT_TRUE(dbtest::serverAdmin("REVOKE CONNECT ON DATABASE " + other + " FROM PUBLIC"));
    const auto dropOther = qScopeGuard([&] { dbtest::serverAdmin("DROP DATABASE IF EXISTS " + other); });
    for (const QString& database : {link.database + "_gone", other}) {
        SCOPED_TRACE(database.toStdString());
        platform::db::ServerLink elsewhere = link;
        elsewhere.database = database;
        const QString path = practice->scratch(database) + "/scrivmain.mdb";
        ASSERT_TRUE(platform::db::writeLinkFile(path, elsewhere));
        CKZVDBUpdate u;
        int asked = 0;
        u.setPasswordPrompt([&](const QString&, const QString&, const QString&, QString*) {
            ++asked;
            return false;
        });
        u.setAdminPassword(PasswordRolePractice::kRolePassword);
        QString error;
        EXPECT_TRUE(u.logOnToServerPractice(path, &error)) << error.toStdString();
        EXPECT_EQ(asked, 0);
        platform::db::Connection cn;
        EXPECT_FALSE(cn.open(path, QString(), u.adminUser(), u.adminPassword()));
        EXPECT_FALSE(cn.logOnRefused());
        EXPECT_TRUE(cn.lastError().contains(database == other ? "permission denied for database"
                                                              : "does not exist"))
            << cn.lastError().toStdString();
    }
    // A database file needs no server log-on.
    QString error;
    CKZVDBUpdate u;
    EXPECT_TRUE(u.logOnToServerPractice(practice->scratch("file") + "/scrivmain.mdb", &error));
}

}  // namespace serverlogontest
