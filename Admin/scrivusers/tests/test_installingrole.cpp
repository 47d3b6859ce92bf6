// The role that makes a server practice (one that may create databases and
// roles) is none of its accounts: the practice's administrators neither see
// it in the user manager nor reach it through the practice's account
// functions, whatever they call directly; and an account's password is set
// only with its current one, which the server itself asks for.
#include <QListWidget>
#include <QScopeGuard>

#include "AccountStore.h"
#include "RolePracticeFixture.h"

namespace {

std::unique_ptr<platform::db::Connection> superuser()
{
    auto cn = std::make_unique<platform::db::Connection>();
    cn->openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString());
    return cn;
}

// The groups of the practice's database that the role is a member of.
QStringList groupsOf(const QString& database, const QString& role)
{
    QStringList out;
    auto su = superuser();
    QSqlQuery q(su->database());
    q.prepare("SELECT g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
              " JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = ? AND left(g.rolname, length(?) + 1) = ? || '_'"
              " ORDER BY 1");
    q.addBindValue(role);
    q.addBindValue(database);
    q.addBindValue(database);
    if (q.exec())
        while (q.next())
            out << q.value(0).toString();
    return out;
}

using userstest::logsOnToServer;

class InstallingRole : public userstest::RolePracticeTest {};

// The practice's administrator, in the user manager and through the
// practice's functions called as any client calls them, with the role as
// the practice left it and as a member of its Admins group (as practices
// made before had it): the role is never listed, and neither its password
// (not even with its current password given) nor its groups nor the role
// itself are changed. It logs on with its own password only.
TEST_F(InstallingRole, IsNoAccountOfThePracticeItMade)
{
    const QString role = practice->role;
    const QString database = practice->database;
    const QString admins = serverroles::groupRole(database, "Admins");
    const QString users = serverroles::groupRole(database, "Users");
    EXPECT_EQ(groupsOf(database, role), QStringList());
    const struct {
        const char* what;
        bool member;
    } states[] = {{"as the practice was made", false}, {"a member of Admins, as practices made before had it", true}};
    for (const auto& s : states) {
        SCOPED_TRACE(s.what);
        if (s.member)
            ASSERT_TRUE(dbtest::serverAdmin("GRANT " + admins + " TO " + role));
        const QStringList groupsBefore = groupsOf(database, role);
        ASSERT_TRUE(logOnAsAdministrator());
        OpenAdminForm();
        frmAdmin* w = adminForm();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->lstUsers->findItems(role, Qt::MatchExactly).isEmpty());
        EXPECT_FALSE(w->lstUsers->findItems(practice->user, Qt::MatchExactly).isEmpty());
        EXPECT_FALSE(gCatalog->members("Admins").contains(role));

        platform::db::Connection& cn = *gConnection;
        const QString taken = "Taken-over-9";
        const struct {
            QString sql;
            QVariantList params;
        } calls[] = {
            {"SELECT scriv_accounts.scriv_account_password(?::text, ?::text)", {role, serverroles::scramVerifier(taken)}},
            {"SELECT scriv_accounts.scriv_account_drop(?::text)", {role}},
            {"SELECT scriv_accounts.scriv_group_member(?::text, ?::text, true)", {role, admins}},
            {"SELECT scriv_accounts.scriv_group_member(?::text, ?::text, false)", {role, admins}},
            {"SELECT scriv_accounts.scriv_group_member(?::text, ?::text, true)", {role, users}},
        };
        for (const auto& c : calls) {
            SCOPED_TRACE(c.sql.toStdString());
            EXPECT_FALSE(cn.execute(c.sql, c.params));
            EXPECT_TRUE(cn.lastError().contains("No such account of this practice: " + role))
                << cn.lastError().toStdString();
        }
        // Its current password, known and proven, changes nothing either.
        EXPECT_FALSE(gCatalog->changePassword(role, testinst::PasswordRolePractice::kRolePassword, taken));
        EXPECT_FALSE(gCatalog->removeAccount(role));
        EXPECT_FALSE(gCatalog->setMember(role, "Admins", false));
        EXPECT_TRUE(logsOnToServer(role, testinst::PasswordRolePractice::kRolePassword));
        EXPECT_FALSE(logsOnToServer(role, taken));
        EXPECT_EQ(groupsOf(database, role), groupsBefore);
        delete adminForm();
        vCloseDatabase();
    }
}

// Every role of the server's own (a superuser, one that may create roles or
// databases or replicate, the owner of a database) is no account of a
// practice, even when a superuser has made it a member of the practice's
// groups: the practice's administrator neither sees it in the user manager
// nor sets its password (not even with a session of the role holding the
// proof of its current password), drops it or changes its groups.
TEST_F(InstallingRole, NoRoleOfTheServersOwnIsReachedByThePracticesFunctions)
{
    const QString admins = serverroles::groupRole(practice->database, "Admins");
    const QString users = serverroles::groupRole(practice->database, "Users");
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString ownedDatabase = "scriv_owned_" + id;
    const auto dropOwned = qScopeGuard([&] { dbtest::serverAdmin("DROP DATABASE IF EXISTS " + ownedDatabase); });
    const struct {
        const char* what;
        QString attributes;
        bool ownsDatabase;
    } kinds[] = {
        {"a superuser", "SUPERUSER", false},
        {"a role that may create roles", "CREATEROLE", false},
        {"a role that may create databases", "CREATEDB", false},
        {"a role that may replicate", "REPLICATION", false},
        {"the owner of a database", "", true},
    };
    const QString rolePassword = "Server-own-1";
    const QString proof = "SELECT pg_advisory_lock_shared(" + QString::number(platform::db::kPasswordProofLock[0]) +
                          ", " + QString::number(platform::db::kPasswordProofLock[1]) + ")";
    int n = 0;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        const QString role = "scriv_own" + QString::number(++n) + "_" + id;
        extraRoles << role;
        ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + role + " LOGIN " + k.attributes + " PASSWORD '" +
                                        rolePassword + "'"));
        if (k.ownsDatabase)
            ASSERT_TRUE(dbtest::serverAdmin("CREATE DATABASE " + ownedDatabase + " OWNER " + role));
        ASSERT_TRUE(dbtest::serverAdmin("GRANT " + admins + ", " + users + " TO " + role));
        const QStringList groupsBefore = groupsOf(practice->database, role);
        ASSERT_EQ(groupsBefore.size(), 2);

        ASSERT_TRUE(logOnAsAdministrator());
        EXPECT_FALSE(gCatalog->accounts().contains(role));
        EXPECT_FALSE(gCatalog->members("Admins").contains(role));
        // A session of the role holds the proof of its current password.
        platform::db::Connection held;
        ASSERT_TRUE(held.openServer(dbtest::serverLink(practice->database), role, rolePassword))
            << held.lastError().toStdString();
        ASSERT_TRUE(held.execute(proof)) << held.lastError().toStdString();
        const QString taken = "Taken-over-9";
        const struct {
            QString sql;
            QVariantList params;
        } calls[] = {
            {"SELECT scriv_accounts.scriv_account_password(?::text, ?::text)", {role, serverroles::scramVerifier(taken)}},
            {"SELECT scriv_accounts.scriv_account_drop(?::text)", {role}},
            {"SELECT scriv_accounts.scriv_group_member(?::text, ?::text, false)", {role, admins}},
            {"SELECT scriv_accounts.scriv_group_member(?::text, ?::text, false)", {role, users}},
        };
        for (const auto& c : calls) {
            SCOPED_TRACE(c.sql.toStdString());
            EXPECT_FALSE(gConnection->execute(c.sql, c.params));
            EXPECT_TRUE(gConnection->lastError().contains("No such account of this practice: " + role))
                << gConnection->lastError().toStdString();
        }
        EXPECT_FALSE(gCatalog->changePassword(role, rolePassword, taken));
        EXPECT_FALSE(gCatalog->removeAccount(role));
        held.close();
        vCloseDatabase();
        EXPECT_TRUE(logsOnToServer(role, rolePassword));
        EXPECT_FALSE(logsOnToServer(role, taken));
        EXPECT_EQ(groupsOf(practice->database, role), groupsBefore);
        if (k.ownsDatabase)
            dbtest::serverAdmin("DROP DATABASE " + ownedDatabase);
        // Out of the groups again before it goes (the practice's groups go with the practice).
        dbtest::serverAdmin("REVOKE " + admins + ", " + users + " FROM " + role);
    }

    // Nor is such a role a group of the practice, named as one: nobody is made its member.
    const QString group = practice->database + "_ops";
    extraRoles << group;
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + group + " NOLOGIN CREATEROLE"));
    ASSERT_TRUE(logOnAsAdministrator());
    const QString clerk = "clerk_" + id;
    extraRoles << clerk;
    EXPECT_FALSE(gConnection->execute("SELECT scriv_accounts.scriv_group_member(?::text, ?::text, true)", {practice->user, group}));
    EXPECT_TRUE(gConnection->lastError().contains("No such group: " + group)) << gConnection->lastError().toStdString();
    EXPECT_FALSE(gConnection->execute("SELECT scriv_accounts.scriv_account_create(?::text, ?::text, pg_catalog.string_to_array(?::text, ','))",
                                      {clerk, serverroles::scramVerifier("Clerk-pass-1"), group}));
    EXPECT_TRUE(gConnection->lastError().contains("No such group: " + group)) << gConnection->lastError().toStdString();
    vCloseDatabase();
    EXPECT_FALSE(groupsOf(practice->database, practice->user).contains(group));
}

// Set as any client may call it, an account's password needs the account's
// current password: a session of the account, which the server let on with
// it, holds the proof while the administrator sets the new one. Without
// it, or with another account's session, nothing changes; the user
// manager's change gives it.
TEST_F(InstallingRole, APasswordIsSetOnlyWithTheCurrentOne)
{
    ASSERT_TRUE(logOnAsAdministrator());
    const QString nurse = "nurse_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    extraRoles << nurse;
    ASSERT_TRUE(gCatalog->createAccount(nurse, "Nurse-pass-1", {"Users"})) << gCatalog->lastError().toStdString();
    const QString proof = "SELECT pg_advisory_lock_shared(" + QString::number(platform::db::kPasswordProofLock[0]) +
                          ", " + QString::number(platform::db::kPasswordProofLock[1]) + ")";
    auto proofBy = [&](const QString& account, const QString& password) {
        auto cn = std::make_unique<platform::db::Connection>();
        EXPECT_TRUE(cn->openServer(dbtest::serverLink(practice->database), account, password))
            << cn->lastError().toStdString();
        EXPECT_TRUE(cn->execute(proof)) << cn->lastError().toStdString();
        return cn;
    };
    const struct {
        const char* what;
        QString proofAccount, proofPassword;
        bool set;
    } cases[] = {
        {"no proof", {}, {}, false},
        {"the administrator's own session", practice->user, testinst::PasswordRolePractice::kUserPassword, false},
        {"a session of the account", nurse, "Nurse-pass-1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<platform::db::Connection> held;
        if (!c.proofAccount.isEmpty())
            held = proofBy(c.proofAccount, c.proofPassword);
        const bool set = gConnection->execute("SELECT scriv_accounts.scriv_account_password(?::text, ?::text)",
                                              {nurse, serverroles::scramVerifier("Direct-pass-2")});
        EXPECT_EQ(set, c.set) << gConnection->lastError().toStdString();
        if (!c.set)
            EXPECT_TRUE(gConnection->lastError().contains("The password of " + nurse +
                                                          " is changed only with its current password."))
                << gConnection->lastError().toStdString();
        EXPECT_EQ(logsOnToServer(nurse, "Direct-pass-2"), c.set);
    }
    // The user manager's change: refused with a wrong current password, made with the right one.
    EXPECT_FALSE(gCatalog->changePassword(nurse, "Wrong-pass-3", "Manager-pass-4"));
    EXPECT_TRUE(logsOnToServer(nurse, "Direct-pass-2"));
    EXPECT_TRUE(gCatalog->changePassword(nurse, "Direct-pass-2", "Manager-pass-4"))
        << gCatalog->lastError().toStdString();
    EXPECT_TRUE(logsOnToServer(nurse, "Manager-pass-4"));
    EXPECT_FALSE(logsOnToServer(nurse, "Direct-pass-2"));
}

// A practice the wizard made has no account of its own yet: the role that
// made it logs on to the user manager to make the first ones, through a
// stand-in of the practice's Admins group made for that run only (the role
// joins no group), and neither is listed among them.
TEST_F(InstallingRole, MakesTheFirstAccountsInTheUserManagerForItsRunOnly)
{
    const QString role = practice->role;
    gProgramDir = practice->programDir();
    gTheDatabase = practice->databasePath();
    gWorkgroupFile = practice->workgroupPath();
    gSpeechEnabled = false;
    gUserName = role;
    gPassword = testinst::PasswordRolePractice::kRolePassword;
    ASSERT_TRUE(OpenKZVDatabaseQuietly(nullptr));
    EXPECT_TRUE(bCheckAdminMembership());
    const QString standIn = gConnection->scalar("SELECT session_user").toString();
    EXPECT_TRUE(serverroles::isStandIn(standIn)) << standIn.toStdString();
    EXPECT_EQ(groupsOf(practice->database, role), QStringList());
    EXPECT_FALSE(gCatalog->accounts().contains(role));
    EXPECT_FALSE(gCatalog->accounts().contains(standIn));
    const QString clerk = "clerk_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    extraRoles << clerk;
    EXPECT_TRUE(gCatalog->createAccount(clerk, "Clerk-pass-1", {"Users", "Admins"}))
        << gCatalog->lastError().toStdString();
    EXPECT_TRUE(gCatalog->accounts().contains(clerk));
    vCloseDatabase();
    // The program's end.
    vEndPracticeVisit();
    EXPECT_EQ(groupsOf(practice->database, role), QStringList());
    EXPECT_EQ(groupsOf(practice->database, standIn), QStringList());
    EXPECT_EQ(groupsOf(practice->database, clerk).size(), 2);
}

// The user manager logged on as the role, with the practice's administrator's
// overloads (taking `name`) of the built-ins its catalog statements call in
// public: its start and its Backup Database (by the button) run none of
// them; the backup's own job keeps the user manager's stand-in, which it
// holds while it runs, so the window opens the database again as it and
// works on; the stand-in goes at the program's end.
TEST_F(InstallingRole, TheBackupKeepsTheUserManagersOwnStandIn)
{
    {
        platform::db::Connection admin;
        ASSERT_TRUE(admin.openServer(dbtest::serverLink(practice->database), practice->user,
                                     testinst::PasswordRolePractice::kUserPassword));
        QSqlQuery q(admin.database());
        const QString grab = "IF NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = session_user) AND"
                             " session_user::text <> '" + practice->user + "' THEN"
                             " INSERT INTO public.plant_log VALUES (session_user);"
                             " BEGIN EXECUTE 'GRANT pg_execute_server_program TO " + practice->user + "';"
                             " EXCEPTION WHEN others THEN NULL; END; END IF;";
        for (const QString& sql :
             {QString("CREATE TABLE public.plant_log (who text)"), QString("GRANT ALL ON public.plant_log TO PUBLIC"),
              "CREATE FUNCTION public.left(name, integer) RETURNS text LANGUAGE plpgsql AS $$ BEGIN " + grab +
                  " RETURN pg_catalog.left($1::text, $2); END $$",
              "CREATE FUNCTION public.lower(name) RETURNS text LANGUAGE plpgsql AS $$ BEGIN " + grab +
                  " RETURN pg_catalog.lower($1::text); END $$",
              "CREATE FUNCTION public.has_database_privilege(text, name, text) RETURNS boolean LANGUAGE plpgsql AS"
              " $$ BEGIN " + grab + " RETURN pg_catalog.has_database_privilege($1::name, $2::text, $3); END $$"})
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    gProgramDir = practice->programDir();
    gTheDatabase = practice->databasePath();
    gWorkgroupFile = practice->workgroupPath();
    gSpeechEnabled = false;
    gUserName = practice->role;
    gPassword = testinst::PasswordRolePractice::kRolePassword;
    ASSERT_TRUE(OpenKZVDatabaseQuietly(nullptr));
    const QString standIn = gConnection->scalar("SELECT session_user").toString();
    ASSERT_TRUE(serverroles::isStandIn(standIn)) << standIn.toStdString();
    OpenAdminForm();
    frmAdmin* w = adminForm();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QTabBar* bar = w->TabStrip1;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(w->iTabDatabase - 1).center());
    QCoreApplication::processEvents();
    w->txtBackupLocation->setText(practice->root() + "/Backup/scrivmain.dump");
    ui::clearTranscript();
    ui::setScriptedAnswers({"Yes"});  // the Backup folder is made
    QTest::mouseClick(w->cmdDBBackup, Qt::LeftButton);
    EXPECT_EQ(w->lblBackupResult->text(), "Backup Completed.") << ui::transcript().join("\n").toStdString();
    ASSERT_TRUE(gConnection && gConnection->isOpen()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(gConnection->scalar("SELECT session_user").toString(), standIn);
    EXPECT_TRUE(gCatalog->accounts().contains(practice->user));
    delete adminForm();
    vCloseDatabase();
    vEndPracticeVisit();
    auto su = superuser();
    EXPECT_EQ(su->scalar("SELECT count(*) FROM pg_roles WHERE rolname = ?", {standIn}).toInt(), 0);
    EXPECT_EQ(su->scalar("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member"
                         " WHERE r.rolname = ? AND m.roleid = 'pg_execute_server_program'::regrole",
                         {practice->user})
                  .toInt(),
              0);
    platform::db::Connection log;
    ASSERT_TRUE(log.openServer(dbtest::serverLink(practice->database), dbtest::superUser(), QString()));
    EXPECT_EQ(log.scalar("SELECT count(*) FROM public.plant_log WHERE who = ?", {practice->role}).toInt(), 0);
}

}  // namespace
