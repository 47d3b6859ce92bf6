// Accounts that several practices on one server share: the user manager of
// one practice takes such an account out of its own practice only, and its
// administrators set its password only where they administer every practice
// that has it. The server's account functions hold to the same, whoever
// calls them.
#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include "AccountStore.h"
#include "RealInput.h"
#include "UsersFixture.h"

using userstest::UsersTest;

namespace {

QString databaseOf(const testinst::TestInstallation& inst)
{
    return inst.connectAsAdmin()->serverLink().database;
}

// The server's superuser on a database.
std::unique_ptr<platform::db::Connection> superuserOn(const QString& database)
{
    auto cn = std::make_unique<platform::db::Connection>();
    cn->openServer(dbtest::serverLink(database), dbtest::superUser(), QString());
    return cn;
}

// The groups of a database that the role is a member of.
int groupsIn(const QString& database, const QString& role)
{
    return superuserOn("postgres")
        ->scalar("SELECT count(*) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                 " JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = ? AND left(g.rolname, length(?) + 1) = ? || '_'",
                 {role, database, database})
        .toInt();
}

bool roleExists(const QString& role)
{
    return superuserOn("postgres")->scalar("SELECT count(*) FROM pg_roles WHERE rolname = ?", {role}).toInt() > 0;
}

// The installation's practice logs the account on with the password, as one of its Users.
bool logsOn(const testinst::TestInstallation& inst, const QString& user, const QString& password)
{
    platform::db::Connection cn;
    return cn.open(inst.databasePath(), inst.workgroupPath(), user, password) && cn.isMemberOf(user, "Users");
}

// A session of the account on the database, logged on with its current
// password and holding the lock that proves it while a password is set.
std::unique_ptr<platform::db::Connection> passwordProof(const QString& database, const QString& account,
                                                        const QString& password)
{
    auto cn = std::make_unique<platform::db::Connection>();
    EXPECT_TRUE(cn->openServer(dbtest::serverLink(database), account, password)) << cn->lastError().toStdString();
    EXPECT_TRUE(cn->execute("SELECT pg_advisory_lock_shared(" + QString::number(platform::db::kPasswordProofLock[0]) +
                            ", " + QString::number(platform::db::kPasswordProofLock[1]) + ")"))
        << cn->lastError().toStdString();
    return cn;
}

// Clears a line edit and types into it, as a user does.
void retype(QLineEdit* edit, const QString& text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

}  // namespace

class SharedAccounts : public UsersTest {
protected:
    // The practice made first on the server, with an administrator of its
    // own; the fixture's installation is the second.
    testinst::TestInstallation& firstPractice()
    {
        testinst::Options o;
        o.kind = testinst::Kind::PostgreSQL;
        o.userName = "drfirst";
        o.userIsAdmin = true;
        mFirst = std::make_unique<testinst::TestInstallation>(o);
        EXPECT_TRUE(mFirst->ok()) << mFirst->error().toStdString();
        return *mFirst;
    }
    // An account of the first practice that the second shares, as an
    // earlier installation maker left it (the role there already joined the
    // second's groups; this version refuses to).
    void share(const QString& name, const QString& password, bool adminInSecond)
    {
        QString why;
        auto first = superuserOn(databaseOf(*mFirst));
        ASSERT_TRUE(serverroles::createUser(*first, databaseOf(*mFirst), name, password, false, &why))
            << why.toStdString();
        mExtraRoles << name;
        ASSERT_TRUE(first->execute("INSERT INTO UserDB ([Key], [Value]) VALUES (?, ?)", {"user" + name, "Users"}));
        const QString second = databaseOf(inst());
        EXPECT_FALSE(serverroles::createUser(*superuserOn(second), second, name, password, adminInSecond, &why));
        ASSERT_TRUE(dbtest::serverAdmin("GRANT " + serverroles::groupRole(second, "Users") + " TO " +
                                        serverroles::quoteExact(name)));
        if (adminInSecond)
            ASSERT_TRUE(dbtest::serverAdmin("GRANT " + serverroles::groupRole(second, "Admins") + " TO " +
                                            serverroles::quoteExact(name)));
    }
    // Chooses an account in the user list by a click on its entry.
    void choose(frmAdmin* w, const QString& name)
    {
        QListWidgetItem* item = w->lstUsers->findItems(name, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr) << name.toStdString();
        w->lstUsers->scrollToItem(item);
        QTest::mouseClick(w->lstUsers->viewport(), Qt::LeftButton, {}, w->lstUsers->visualItemRect(item).center());
        ASSERT_EQ(w->lstUsers->currentItem(), item);
    }
    QString row(const QString& key) { return szGetKeyValue("UserDB", key, ""); }
    std::unique_ptr<testinst::TestInstallation> mFirst;
};

// Delete User in the second practice, by its real button and the real
// question answered Yes, twice in one session: the account the first
// practice shares leaves the second practice's groups and rows and goes on
// logging on to the first with its password, the question naming the first;
// an account of the second practice only is dropped from the server.
TEST_P(SharedAccounts, DeletingASharedAccountTakesItOutOfThisPracticeOnly)
{
    testinst::TestInstallation& first = firstPractice();
    install();
    const QString firstDb = databaseOf(first), secondDb = databaseOf(inst());
    const QString nurse = uniqueName("nurse1"), clerk = uniqueName("clerk");
    share(nurse, "Nurse-pass-1", true);
    makeAccount(clerk, "Clerk-pass-1", {"Users"});
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    for (const QString& name : {nurse, clerk})
        ASSERT_TRUE(bSetKeyValue("UserDB", "user" + name, "Users"));
    ui::clearScript();

    const struct {
        QString name;
        QString password;
        bool shared;
    } cases[] = {{nurse, "Nurse-pass-1", true}, {clerk, "Clerk-pass-1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        choose(w, c.name);
        ASSERT_TRUE(w->cmdDeleteUser->isEnabled());
        ui::clearTranscript();
        {
            ModalAnswer yes("Yes");
            QTest::mouseClick(w->cmdDeleteUser, Qt::LeftButton);
            ASSERT_TRUE(yes.answered());
            EXPECT_TRUE(yes.text().startsWith("Are you sure you wish to delete the selected User [" + c.name +
                                              "] ? There is no undo."))
                << yes.text().toStdString();
            EXPECT_EQ(yes.text().contains("also belongs to other practices on this server (" + firstDb + ")"),
                      c.shared)
                << yes.text().toStdString();
        }
        EXPECT_EQ(ui::transcript().size(), 1) << ui::transcript().join("\n").toStdString();
        // Gone from the second practice: its list, its groups, its rows, its log-on.
        EXPECT_TRUE(w->lstUsers->findItems(c.name, Qt::MatchExactly).isEmpty());
        EXPECT_EQ(groupsIn(secondDb, c.name), 0);
        EXPECT_EQ(row("user" + c.name), "NO_VALUE_FOUND");
        EXPECT_FALSE(logsOn(inst(), c.name, c.password));
        EXPECT_EQ(roleExists(c.name), c.shared);
    }
    // The first practice's nurse as she was.
    EXPECT_TRUE(logsOn(first, nurse, "Nurse-pass-1"));
    EXPECT_EQ(groupsIn(firstDb, nurse), 1);
    EXPECT_EQ(superuserOn(firstDb)->scalar("SELECT [Value] FROM UserDB WHERE [Key] = ?", {"user" + nurse}).toString(),
              "Users");
}

// The second practice's administrator types a new password for the shared
// account in the editor and saves: one box says which practice shares it,
// the editor keeps what was typed and the password stays. An account of the
// second practice only gets its new password in the same session.
TEST_P(SharedAccounts, ASharedAccountsPasswordIsRefusedInTheEditor)
{
    testinst::TestInstallation& first = firstPractice();
    install();
    const QString firstDb = databaseOf(first);
    const QString nurse = uniqueName("nurse1"), clerk = uniqueName("clerk");
    share(nurse, "Nurse-pass-1", false);
    makeAccount(clerk, "Clerk-pass-1", {"Users"});
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ui::clearScript();

    const struct {
        QString name;
        QString oldPassword;
        bool refused;
    } cases[] = {{nurse, "Nurse-pass-1", true}, {clerk, "Clerk-pass-1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        choose(w, c.name);
        QTest::mouseClick(w->cmdEditUser, Qt::LeftButton);
        ASSERT_EQ(w->txtUserName->text(), c.name);
        retype(w->txtOldPassword, c.oldPassword);
        retype(w->txtNewPassword, "Taken-over-9");
        ASSERT_TRUE(w->cmdSaveUser->isEnabled());
        ui::clearTranscript();
        {
            ModalAnswer ok("OK");
            QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
            EXPECT_EQ(ok.answered(), c.refused);
            if (c.refused)
                EXPECT_EQ(ok.text().toStdString(), platform::db::sharedPasswordRefusalText(c.name, {firstDb}).toStdString());
        }
        EXPECT_EQ(ui::transcript().size(), c.refused ? 1 : 0) << ui::transcript().join("\n").toStdString();
        EXPECT_EQ(w->currentFrame(), c.refused ? 1 : 0);
        EXPECT_EQ(logsOn(inst(), c.name, c.oldPassword), c.refused);
        EXPECT_EQ(logsOn(inst(), c.name, "Taken-over-9"), !c.refused);
        if (c.refused) {
            EXPECT_EQ(w->txtNewPassword->text(), "Taken-over-9");
            QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
        }
    }
    EXPECT_TRUE(logsOn(first, nurse, "Nurse-pass-1"));
    EXPECT_FALSE(logsOn(first, nurse, "Taken-over-9"));
}

// The server's functions themselves, called by the second practice's
// administrator on its own log-on: the shared account's password is set only
// once that administrator administers the first practice too; another
// database's groups (one whose name begins with this one's) are neither
// given nor taken, to an existing account or a new one.
TEST_P(SharedAccounts, TheServerHoldsEachPracticeToItsOwnAccountsAndGroups)
{
    testinst::TestInstallation& first = firstPractice();
    install();
    const QString firstDb = databaseOf(first), secondDb = databaseOf(inst());
    const QString nurse = uniqueName("nurse1");
    share(nurse, "Nurse-pass-1", false);
    ASSERT_TRUE(logOn(inst().userName(), inst().password()));
    platform::db::Connection& admin = *gConnection;
    const QString self = inst().userName();

    // The password.
    const struct {
        const char* what;
        bool adminOfFirst;
        QString password;
    } passwords[] = {{"administrator of the second only", false, "Taken-over-9"},
                     {"administrator of both", true, "Agreed-new-10"}};
    for (const auto& p : passwords) {
        SCOPED_TRACE(p.what);
        if (p.adminOfFirst)
            ASSERT_TRUE(dbtest::serverAdmin("GRANT " + serverroles::quoteExact(serverroles::groupRole(firstDb, "Admins")) +
                                            " TO " + serverroles::quoteExact(self)));
        const auto proof = passwordProof(secondDb, nurse, "Nurse-pass-1");
        const bool set = admin.execute("SELECT scriv_accounts.scriv_account_password(?::text, ?::text)", {nurse, serverroles::scramVerifier(p.password)});
        EXPECT_EQ(set, p.adminOfFirst);
        if (!p.adminOfFirst)
            EXPECT_TRUE(admin.lastError().contains(platform::db::sharedPasswordRefusalText(nurse, {firstDb})))
                << admin.lastError().toStdString();
        EXPECT_EQ(logsOn(first, nurse, p.password), p.adminOfFirst);
        EXPECT_EQ(logsOn(first, nurse, "Nurse-pass-1"), !p.adminOfFirst);
    }

    // Groups of a database named with this one's name and more.
    const QString north = secondDb + "_north";
    ASSERT_TRUE(dbtest::serverAdmin("CREATE DATABASE " + north));
    const auto dropNorth = qScopeGuard([&] {
        dbtest::serverAdmin("DROP DATABASE IF EXISTS " + north + " WITH (FORCE)");
        for (const char* g : {"Admins", "Users"})
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(north, g));
    });
    {
        QString why;
        ASSERT_TRUE(serverroles::setUpGroups(*superuserOn(north), north, &why)) << why.toStdString();
    }
    const QString northAdmins = serverroles::groupRole(north, "Admins");
    const QString newcomer = uniqueName("newcomer");
    mExtraRoles << newcomer;
    const struct {
        const char* what;
        QString sql;
        QVariantList params;
        QString member;
        bool memberBefore;
    } groups[] = {
        {"joining", "SELECT scriv_accounts.scriv_group_member(?::text, ?::text, true)", {self, northAdmins}, self, false},
        {"leaving", "SELECT scriv_accounts.scriv_group_member(?::text, ?::text, false)", {nurse, northAdmins}, nurse, true},
        {"a new account", "SELECT scriv_accounts.scriv_account_create(?::text, ?::text, pg_catalog.string_to_array(?::text, ','))",
         {newcomer, serverroles::scramVerifier("Newcomer-pass-1"), serverroles::groupRole(secondDb, "Users") + "," + northAdmins},
         newcomer, false},
    };
    auto isMember = [&](const QString& role) {
        return superuserOn("postgres")
                   ->scalar("SELECT count(*) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles r"
                            " ON r.oid = m.member WHERE r.rolname = ? AND g.rolname = ?",
                            {role, northAdmins})
                   .toInt() > 0;
    };
    for (const auto& g : groups) {
        SCOPED_TRACE(g.what);
        if (g.memberBefore)
            ASSERT_TRUE(dbtest::serverAdmin("GRANT " + northAdmins + " TO " + serverroles::quoteExact(g.member)));
        EXPECT_FALSE(admin.execute(g.sql, g.params));
        EXPECT_TRUE(admin.lastError().contains("No such group: " + northAdmins)) << admin.lastError().toStdString();
        EXPECT_EQ(isMember(g.member), g.memberBefore);
    }
    EXPECT_FALSE(roleExists(newcomer));
}

// A database that an upgrade of this practice left behind (or made) is this
// practice: an account it holds too is dropped with the practice's own and
// its groups there go with it, and its password is this practice's to set.
// A practice whose name is long is known by the name its upgrades cut.
TEST_P(SharedAccounts, ThePracticesOwnUpgradesShareNothing)
{
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12);
    // Longer than an upgrade keeps: its upgrades' names are cut.
    const QString archive = "scriv_archived_practice_of_a_long_name_" + id;
    const QDateTime stamp(QDate(2025, 1, 1), QTime(12, 0));
    const QString current = serverroles::upgradeDatabaseName(archive, stamp, [](const QString&) { return false; });
    ASSERT_EQ(current.size(), serverroles::kMaxDatabaseNameLength);
    const QString other = "scriv_other_" + id;
    const QString nurse = "nurse_" + id, admin = "dradmin_" + id;
    const auto cleanUp = qScopeGuard([&] {
        for (const QString& db : {archive, current, other}) {
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
            for (const char* g : {"Admins", "Users"})
                dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(db, g));
        }
        for (const QString& r : {nurse + "_a", nurse + "_b", admin})
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + r);
    });
    for (const QString& db : {archive, current, other}) {
        ASSERT_TRUE(dbtest::serverAdmin("CREATE DATABASE " + db));
        QString why;
        ASSERT_TRUE(serverroles::setUpGroups(*superuserOn(db), db, &why)) << why.toStdString();
    }
    // An administrator of the current database only, made after the upgrade.
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + admin + " LOGIN PASSWORD '" +
                                    serverroles::scramVerifier("Admin-pass-1") + "' IN ROLE " +
                                    serverroles::groupRole(current, "Users") + ", " +
                                    serverroles::groupRole(current, "Admins")));
    platform::db::Connection cn;
    ASSERT_TRUE(cn.openServer(dbtest::serverLink(current), admin, "Admin-pass-1")) << cn.lastError().toStdString();

    // Later upgrades' names are this practice's too, one made beside a name
    // the server had already (a further digit, the base cut shorter); another's is not.
    const auto none = [](const QString&) { return false; };
    const QString next = serverroles::upgradeDatabaseName(current, stamp.addDays(1), none);
    const QString plain = serverroles::upgradeDatabaseName(next, stamp.addDays(2), none);
    const QString counted = serverroles::upgradeDatabaseName(next, stamp.addDays(2),
                                                             [&plain](const QString& name) { return name == plain; });
    ASSERT_NE(counted, plain);
    const struct {
        QString database;
        bool same;
    } names[] = {{archive, true}, {current, true}, {next, true}, {counted, true}, {other, false},
                 {archive.left(30), false}};
    for (const auto& n : names)
        EXPECT_EQ(cn.scalar("SELECT scriv_accounts.scriv_practice_database(?::text)", {n.database}).toBool(), n.same) << n.database.toStdString();

    // Nurse a in this practice and its archive, nurse b also in another practice.
    const struct {
        QString name;
        QString alsoIn;
        bool kept;
    } accounts[] = {{nurse + "_a", archive, false}, {nurse + "_b", other, true}};
    for (const auto& a : accounts) {
        SCOPED_TRACE(a.name.toStdString());
        ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + a.name + " LOGIN PASSWORD '" +
                                        serverroles::scramVerifier("Nurse-pass-1") + "' IN ROLE " +
                                        serverroles::groupRole(current, "Users") + ", " +
                                        serverroles::groupRole(a.alsoIn, "Users")));
        const auto proof = passwordProof(current, a.name, "Nurse-pass-1");
        EXPECT_EQ(cn.execute("SELECT scriv_accounts.scriv_account_password(?::text, ?::text)", {a.name, serverroles::scramVerifier("New-pass-2")}),
                  !a.kept)
            << cn.lastError().toStdString();
        auto store = platform::db::AccountStore::forConnection(cn);
        EXPECT_EQ(store->otherPractices(a.name, false).join(", ").toStdString(), (a.kept ? other : QString()).toStdString());
        EXPECT_TRUE(store->removeAccount(a.name)) << store->lastError().toStdString();
        EXPECT_EQ(roleExists(a.name), a.kept);
        if (a.kept) {
            EXPECT_EQ(groupsIn(current, a.name), 0);
            EXPECT_EQ(groupsIn(other, a.name), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedAccounts, ::testing::Values(dbtest::Kind::PostgreSQL), userstest::kindName);
