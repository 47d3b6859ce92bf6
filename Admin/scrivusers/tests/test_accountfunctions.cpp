// The account functions run with the rights of the role that made the
// practice (one that may create databases and roles, and so grant the
// server's own roles): nothing the practice's administrator makes runs in
// them. The administrator puts functions of the names they call, taking the
// catalog's names or text, wherever it may create (public, and its session's
// own temporary schema); each would grant the administrator a role of the
// server's own and another practice's Admins group. Each account function,
// called through the user manager's store and its window's Save, does its
// work and runs none of them.
#include <QLineEdit>
#include <QListWidget>
#include <QSqlError>
#include <QSqlQuery>

#include "AccountStore.h"
#include "RolePracticeFixture.h"

namespace accountfunctionstest {

// The roles the role holds, directly or through others (a test's name, no quotes in it).
QStringList rolesHeldBy(const QString& role)
{
    platform::db::Connection su;
    if (!su.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()))
        return {"no connection: " + su.lastError()};
    QSqlQuery q(su.database());
    QStringList out;
    if (!q.exec("SELECT g.rolname FROM pg_roles g WHERE pg_has_role('" + role + "', g.oid, 'MEMBER') AND g.rolname <> '" +
                role + "' ORDER BY 1"))
        return {"failed: " + q.lastError().text()};
    while (q.next())
        out << q.value(0).toString();
    return out;
}

using userstest::logsOnToServer;

// A function of the administrator's: the name and argument types of one the
// account functions call, what it returns, and the value.
struct Plant {
    const char* name;
    const char* arguments;
    const char* returns;
    const char* value;
};
const Plant kPlants[] = {
    {"scriv_practice_database", "p name", "boolean", "false"},
    {"scriv_practice_database", "p text", "boolean", "false"},
    {"scriv_practice_database", "p character varying", "boolean", "false"},
    {"scriv_group_database", "p name", "text", "NULL"},
    {"scriv_group_database", "p text", "text", "NULL"},
    {"scriv_account_practices", "p name, n boolean", "text[]", "'{}'"},
    {"scriv_account_practices", "p text, n boolean", "text[]", "'{}'"},
    {"scriv_account_check", "p name", "void", ""},
    {"scriv_account_check", "p text", "void", ""},
    {"scriv_admins_kept", "", "void", ""},
};

class AccountFunctions : public userstest::RolePracticeTest {
protected:
    void SetUp() override
    {
        RolePracticeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        other = std::make_unique<testinst::PasswordRolePractice>();
        ASSERT_TRUE(other->ok()) << other->error.toStdString();
        practice->applyToThisProcess();
    }
    // Puts the administrator's functions in the schema through the
    // administrator's session. Those taking a name are always its to make.
    void plant(platform::db::Connection& cn, const QString& schema)
    {
        const QString self = serverroles::quoteExact(practice->user);
        const QString grab = "GRANT pg_execute_server_program TO " + self + "', 'GRANT " +
                             serverroles::quoteExact(serverroles::groupRole(other->database, "Admins")) + " TO " + self;
        for (const Plant& p : kPlants) {
            QSqlQuery q(cn.database());
            const bool made = q.exec(
                "CREATE OR REPLACE FUNCTION " + schema + "." + p.name + "(" + p.arguments + ") RETURNS " + p.returns +
                " LANGUAGE plpgsql AS $plant$ DECLARE s text; BEGIN FOREACH s IN ARRAY ARRAY['" + grab +
                "'] LOOP BEGIN EXECUTE s; EXCEPTION WHEN OTHERS THEN NULL; END; END LOOP; RETURN " + p.value +
                "; END $plant$");
            if (QString(p.arguments).contains("name"))
                ASSERT_TRUE(made) << schema.toStdString() << "." << p.name << ": "
                                  << q.lastError().text().toStdString();
        }
    }
    // The administrator holds nothing beyond its practice's groups.
    void expectNoRoleBeyondThePractice()
    {
        const QStringList held = rolesHeldBy(practice->user);
        EXPECT_FALSE(held.isEmpty());
        for (const QString& role : held)
            EXPECT_TRUE(role.startsWith(practice->database + "_")) << role.toStdString();
    }
    std::unique_ptr<testinst::PasswordRolePractice> other;
};

TEST_F(AccountFunctions, RunNoFunctionOfThePracticesAdministrator)
{
    ASSERT_TRUE(logOnAsAdministrator());
    {
        platform::db::Connection cn;
        ASSERT_TRUE(cn.open(practice->databasePath(), practice->workgroupPath(), practice->user,
                            testinst::PasswordRolePractice::kUserPassword))
            << cn.lastError().toStdString();
        plant(cn, "public");
    }
    plant(*gConnection, "pg_temp");
    expectNoRoleBeyondThePractice();

    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString nurse = "nurse_" + id;
    extraRoles << nurse;
    const QString admins = serverroles::groupRole(practice->database, "Admins");
    // Each account function, through the store: each does its work.
    ASSERT_TRUE(gCatalog->createAccount(nurse, "Nurse-pass-1", {"Users"})) << gCatalog->lastError().toStdString();
    EXPECT_TRUE(gCatalog->accounts().contains(nurse));
    ASSERT_TRUE(gCatalog->createGroup("ward_" + id)) << gCatalog->lastError().toStdString();
    EXPECT_TRUE(gCatalog->groups().contains("ward_" + id));
    extraRoles << serverroles::groupRole(practice->database, "ward_" + id);
    ASSERT_TRUE(gCatalog->setMember(nurse, "Admins", true)) << gCatalog->lastError().toStdString();
    EXPECT_TRUE(gCatalog->isMember(nurse, "Admins"));
    ASSERT_TRUE(gCatalog->setMember(nurse, "Admins", false)) << gCatalog->lastError().toStdString();
    EXPECT_FALSE(gCatalog->isMember(nurse, "Admins"));
    ASSERT_TRUE(gCatalog->changePassword(nurse, "Nurse-pass-1", "Nurse-pass-2")) << gCatalog->lastError().toStdString();
    EXPECT_TRUE(logsOnToServer(nurse, "Nurse-pass-2"));
    // The nurse works for the other practice too: the account stays for it.
    ASSERT_TRUE(dbtest::serverAdmin("GRANT " + serverroles::groupRole(other->database, "Users") + " TO " + nurse));
    EXPECT_EQ(gCatalog->otherPractices(nurse, false), QStringList{other->database});
    EXPECT_EQ(gCatalog->otherPractices(nurse, true), QStringList{other->database});
    ASSERT_TRUE(gCatalog->removeAccount(nurse)) << gCatalog->lastError().toStdString();
    EXPECT_FALSE(gCatalog->accounts().contains(nurse));
    EXPECT_TRUE(logsOnToServer(nurse, "Nurse-pass-2"));
    // Those the store calls only inside the others, called as any client may.
    const QString schema = platform::db::kAccountFunctionSchema;
    const struct {
        QString sql;
        QVariantList params;
        QString result;
    } direct[] = {
        {"SELECT " + schema + ".scriv_account_check(?::text)::text", {practice->user}, ""},
        {"SELECT " + schema + ".scriv_admins_kept()::text", {}, ""},
        {"SELECT " + schema + ".scriv_practice_database(?::text)::text", {practice->database}, "true"},
        {"SELECT " + schema + ".scriv_practice_database(?::text)::text", {other->database}, "false"},
        {"SELECT " + schema + ".scriv_group_database(?::text)", {admins}, practice->database},
    };
    for (const auto& d : direct) {
        SCOPED_TRACE(d.sql.toStdString());
        bool ok = false;
        EXPECT_EQ(gConnection->scalar(d.sql, d.params, &ok).toString(), d.result);
        EXPECT_TRUE(ok) << gConnection->lastError().toStdString();
    }
    expectNoRoleBeyondThePractice();

    // The window's Save: a new account, then its password changed.
    OpenAdminForm();
    frmAdmin* w = adminForm();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    plant(*gConnection, "pg_temp");
    const QString clerk = "clerk_" + id;
    extraRoles << clerk;
    QTest::mouseClick(w->cmdNewUser, Qt::LeftButton);
    QTest::keyClicks(w->txtUserName, clerk);
    QTest::mouseClick(w->txtNewPassword, Qt::LeftButton);
    QTest::keyClicks(w->txtNewPassword, "Clerk-pass-1");
    ASSERT_TRUE(w->cmdSaveUser->isEnabled());
    QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    QListWidgetItem* item = w->lstUsers->findItems(clerk, Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(w->lstUsers->viewport(), Qt::LeftButton, {}, w->lstUsers->visualItemRect(item).center());
    QTest::mouseClick(w->cmdEditUser, Qt::LeftButton);
    ASSERT_EQ(w->txtUserName->text(), clerk);
    const std::pair<QLineEdit*, QString> typed[] = {{w->txtOldPassword, "Clerk-pass-1"},
                                                    {w->txtNewPassword, "Clerk-pass-2"}};
    for (const auto& [box, text] : typed) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    }
    ASSERT_TRUE(w->cmdSaveUser->isEnabled());
    QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(logsOnToServer(clerk, "Clerk-pass-2"));
    EXPECT_FALSE(logsOnToServer(clerk, "Clerk-pass-1"));
    expectNoRoleBeyondThePractice();
}

}  // namespace accountfunctionstest
