// The user editor's accounts on the workgroup file and on server roles.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScopeGuard>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "DbTestEnv.h"
#include "ModalSteps.h"
#include "UsersFixture.h"
#include "Workgroup.h"
#include "RealInput.h"

using userstest::UsersTest;

class UsersAccounts : public UsersTest {
protected:
    // Fills the editor for a new account and saves it.
    void saveNew(frmAdmin* w, const QString& name, const QString& password, const QString& group)
    {
        w->cmdNewUser->click();
        w->txtUserName->setText(name);
        w->txtNewPassword->setText(password);
        w->cboGrps->setEditText(group);
        w->cmdSaveUser_Click();
        mExtraRoles << name;
    }
    QString row(const QString& key) { return szGetKeyValue("UserDB", key, ""); }
};

TEST_P(UsersAccounts, NewAccountsGetTheirGroupsRightsAndRows)
{
    install();
    frmAdmin* w = openWindow();
    const QString clerk = uniqueName("clerk");
    const QString boss = uniqueName("boss");
    saveNew(w, clerk, "clerk-pass-1", "Users");
    saveNew(w, boss, "boss-pass-12", "Admins");
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(w->iTabEditUser, -1);
    EXPECT_EQ(w->currentFrame(), 0);
    EXPECT_FALSE(w->lstUsers->findItems(clerk, Qt::MatchExactly).isEmpty());
    EXPECT_FALSE(gCatalog->isMember(clerk, "Admins"));
    EXPECT_TRUE(gCatalog->isMember(clerk, "Users"));
    EXPECT_TRUE(gCatalog->isMember(boss, "Admins"));
    EXPECT_EQ(row("user" + clerk), "Users");
    EXPECT_EQ(row("user" + boss), "Admins");
    EXPECT_EQ(row(clerk + "_DragonProfile"), "*Create User:" + clerk);

    // Each logs on with its password; only the administrator may change definitions.
    for (const auto& [name, password, mayDefine] :
         {std::tuple{clerk, QString("clerk-pass-1"), false}, std::tuple{boss, QString("boss-pass-12"), true}}) {
        platform::db::Connection cn;
        ASSERT_TRUE(cn.open(inst().databasePath(), inst().workgroupPath(), name, password)) << cn.lastError().toStdString();
        EXPECT_TRUE(gCatalog->trialLogOn(name, password));
        EXPECT_FALSE(gCatalog->trialLogOn(name, password + "x"));
        const int rights = gCatalog->effectiveRights(name, "DBFields");
        EXPECT_EQ((rights & platform::db::RightUpdate) != 0, mayDefine) << name.toStdString();
        EXPECT_NE(gCatalog->effectiveRights(name, "Patients") & platform::db::RightInsert, 0);
        if (isServer()) {
            const bool canUpdate = cn.scalar("SELECT has_table_privilege(current_user, 'dbfields', 'UPDATE')").toBool();
            EXPECT_EQ(canUpdate, mayDefine) << name.toStdString();
            EXPECT_EQ(cn.execute("UPDATE DBFields SET fieldName = fieldName WHERE 1 = 0"), mayDefine);
        }
    }
}

// An account saved without a look at the group box is no administrator.
TEST_P(UsersAccounts, ANewAccountStartsInTheUsersGroup)
{
    install();
    frmAdmin* w = openWindow();
    const QString name = uniqueName("nurse");
    w->cmdNewUser->click();
    EXPECT_EQ(w->cboGrps->currentText(), "Users");
    w->txtUserName->setText(name);
    w->txtNewPassword->setText("nurse-pass-1");
    w->cmdSaveUser_Click();
    mExtraRoles << name;
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(gCatalog->isMember(name, "Users"));
    EXPECT_FALSE(gCatalog->isMember(name, "Admins"));
    EXPECT_EQ(row("user" + name), "Users");
}

// Through the real buttons, boxes and keys, twice in one session: a new
// account typed after an edit of another can be saved, and a right ticked on
// an existing account enables Save and is stored.
TEST_P(UsersAccounts, NewAfterEditAndTickedRightsCanBeSaved)
{
    install();
    const QString nurse = uniqueName("nurse");
    makeAccount(nurse, "nurse-pass-1", {"Users"});
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(bSetKeyValue("UserDB", nurse + "_RIGHTS", "1"));  // Read only
    auto editNurse = [&] {
        QListWidgetItem* item = w->lstUsers->findItems(nurse, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(w->lstUsers->viewport(), Qt::LeftButton, {}, w->lstUsers->visualItemRect(item).center());
        QTest::mouseClick(w->cmdEditUser, Qt::LeftButton);
        ASSERT_EQ(w->txtUserName->text(), nurse);
        ASSERT_FALSE(w->cmdSaveUser->isEnabled());
    };
    const struct {
        QCheckBox* right;
        int level;
        QString newName;
    } rounds[] = {{w->chkWrite, 3, uniqueName("clerk")}, {w->chkDelete, 7, uniqueName("porter")}};
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.newName.toStdString());
        editNurse();
        ASSERT_TRUE(w->chkRead->isChecked());
        ASSERT_TRUE(r.right->isVisible() && r.right->isEnabled());
        clickCheckBox(r.right);
        ASSERT_TRUE(r.right->isChecked());
        EXPECT_TRUE(w->cmdSaveUser->isEnabled());
        ui::clearTranscript();
        QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
        EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
        EXPECT_EQ(row(nurse + "permis"), QString::number(r.level));
        EXPECT_EQ(row(nurse + "_RIGHTS"), QString::number(r.level));

        // An edit left by Cancel, then a new account: name and password typed.
        editNurse();
        QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
        QTest::mouseClick(w->cmdNewUser, Qt::LeftButton);
        QTest::keyClicks(w->txtUserName, r.newName);
        QTest::mouseClick(w->txtNewPassword, Qt::LeftButton);
        QTest::keyClicks(w->txtNewPassword, "fresh-pass-1");
        ASSERT_TRUE(w->cmdSaveUser->isEnabled());
        ui::clearTranscript();
        QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
        mExtraRoles << r.newName;
        EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
        EXPECT_FALSE(w->lstUsers->findItems(r.newName, Qt::MatchExactly).isEmpty());
        EXPECT_TRUE(gCatalog->trialLogOn(r.newName, "fresh-pass-1"));
        // Its boxes untouched: it may do what every account could before they were kept.
        EXPECT_EQ(row(r.newName + "_RIGHTS"), "7");
    }
}

// An account saved before the boxes were kept has a "permis" row that says
// nothing of what it may do (0 for boxes never touched) and no rights row:
// its editor shows all three boxes ticked, as the main program lets it do all.
TEST_P(UsersAccounts, AnAccountOfEarlierDaysShowsAllThreeRights)
{
    install();
    const QString nurse = uniqueName("nurse");
    makeAccount(nurse, "nurse-pass-1", {"Users"});
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(bSetKeyValue("UserDB", nurse + "permis", "0"));
    QListWidgetItem* item = w->lstUsers->findItems(nurse, Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(w->lstUsers->viewport(), Qt::LeftButton, {}, w->lstUsers->visualItemRect(item).center());
    QTest::mouseClick(w->cmdEditUser, Qt::LeftButton);
    ASSERT_EQ(w->txtUserName->text(), nurse);
    EXPECT_TRUE(w->chkRead->isChecked());
    EXPECT_TRUE(w->chkWrite->isChecked() && w->chkWrite->isEnabled());
    EXPECT_TRUE(w->chkDelete->isChecked() && w->chkDelete->isEnabled());
}

TEST_P(UsersAccounts, PasswordsAndNamesAreCheckedBeforeAnythingIsWritten)
{
    install();
    frmAdmin* w = openWindow();
    const struct {
        QString name;
        QString password;
        QString message;
    } cases[] = {
        {"", "long-enough-1", "Please enter a Username."},
        {"bad'name", "long-enough-1", "A user name may hold letters a-z and A-Z, digits, blanks and . _ - @ only."},
        // A server role's name: letters outside a-z are refused, by a message that says so.
        {QString::fromUtf8("Zo\u00eb"), "long-enough-1",
         "A user name may hold letters a-z and A-Z, digits, blanks and . _ - @ only."},
        {"nopass", "", "Please enter a password for this user."},
        {"short", "seven77", "The password must have at least 8 characters."},
    };
    for (const auto& c : cases) {
        ui::clearTranscript();
        w->cmdNewUser->click();
        w->txtUserName->setText(c.name);
        w->txtNewPassword->setText(c.password);
        w->cboGrps->setEditText("Users");
        w->cmdSaveUser_Click();
        EXPECT_EQ(transcriptTexts(), QStringList{c.message}) << c.name.toStdString();
        EXPECT_EQ(w->currentFrame(), 1);
        EXPECT_TRUE(gCatalog->findAccount(c.name).isEmpty() || c.name.isEmpty());
        EXPECT_EQ(row("user" + c.name), "NO_VALUE_FOUND");
    }
}

// New User refuses a name of a practice's group's form ("<database>_admins",
// "<database>_users"): a practice made later under that database name would
// find its group made already. Typed into the real editor and saved by its
// button, twice; nothing is made, and the editor stays for another name.
TEST_P(UsersAccounts, NewUserRefusesTheNameOfAPracticesGroup)
{
    install();
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QString future = uniqueName("scriv_tz");
    for (const QString& name : {future + "_admins", future + "_Users"}) {
        SCOPED_TRACE(name.toStdString());
        mExtraRoles << name;
        QTest::mouseClick(w->cmdNewUser, Qt::LeftButton);
        QTest::keyClicks(w->txtUserName, name);
        QTest::mouseClick(w->txtNewPassword, Qt::LeftButton);
        QTest::keyClicks(w->txtNewPassword, "squat-pass-1");
        ASSERT_TRUE(w->cmdSaveUser->isEnabled());
        ui::clearTranscript();
        QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
        EXPECT_EQ(transcriptTexts(), QStringList{platform::db::groupFormRule()});
        EXPECT_EQ(w->currentFrame(), 1);
        EXPECT_TRUE(w->lstUsers->findItems(name, Qt::MatchExactly).isEmpty());
        EXPECT_TRUE(gCatalog->findAccount(name).isEmpty());
        EXPECT_EQ(row("user" + name), "NO_VALUE_FOUND");
        if (isServer()) {
            platform::db::Connection su;
            ASSERT_TRUE(su.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()));
            EXPECT_EQ(su.scalar("SELECT count(*) FROM pg_roles WHERE rolname = ?", {name}).toInt(), 0);
        }
        QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    }
}

TEST_P(UsersAccounts, WrongCurrentPasswordKeepsTheEditorAndWritesNothing)
{
    install();
    const QString nurse = uniqueName("nurse");
    makeAccount(nurse, "nurse-pass-1", {"Users"});
    frmAdmin* w = openWindow();
    w->lstUsers->setCurrentItem(w->lstUsers->findItems(nurse, Qt::MatchExactly).value(0));
    w->cmdEditUser->click();
    ASSERT_EQ(w->txtUserName->text(), nurse);
    EXPECT_TRUE(w->txtUserName->isReadOnly());

    // A new password without the current one is not dropped silently.
    w->txtNewPassword->setText("new-pass-123");
    w->cmdSaveUser_Click();
    EXPECT_EQ(transcriptTexts(), QStringList{"Please enter the current password."});

    ui::clearTranscript();
    w->txtOldPassword->setText("not-her-password");
    w->cboGrps->setEditText("Admins");
    w->cmdSaveUser_Click();
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(transcriptTexts().first().startsWith("Error in frmAdmin.AddUser: "));
    EXPECT_FALSE(ui::transcript().first().contains("new-pass-123"));
    EXPECT_EQ(w->currentFrame(), 1);
    EXPECT_EQ(w->txtNewPassword->text(), "new-pass-123");
    EXPECT_EQ(row("user" + nurse), "NO_VALUE_FOUND");
    EXPECT_FALSE(gCatalog->isMember(nurse, "Admins"));
    EXPECT_TRUE(gCatalog->trialLogOn(nurse, "nurse-pass-1"));

    // The right one changes the password and the group together.
    ui::clearTranscript();
    w->txtOldPassword->setText("nurse-pass-1");
    w->cmdSaveUser_Click();
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(gCatalog->trialLogOn(nurse, "new-pass-123"));
    EXPECT_TRUE(gCatalog->isMember(nurse, "Admins"));
    EXPECT_EQ(row("user" + nurse), "Admins");
}

TEST_P(UsersAccounts, NamesCompareAsTheStoreDoes)
{
    install();
    frmAdmin* w = openWindow();
    const QString name = inst().userName();
    w->cmdNewUser->click();
    w->txtUserName->setText(name);
    EXPECT_EQ(w->cmdSaveUser->text(), "User Exists");
    EXPECT_FALSE(w->cmdSaveUser->isEnabled());
    w->txtUserName->setText(name.toUpper());
    // The file ignores case; a server's role names are exact.
    EXPECT_EQ(w->cmdSaveUser->text() == "User Exists", !isServer());
    EXPECT_EQ(w->cmdSaveUser->isEnabled(), isServer());
    // The logged-on account's entry cannot be deleted, whatever its case in the file.
    gUserName = isServer() ? name : name.toUpper();
    w->lstUsers->setCurrentItem(w->lstUsers->findItems(name, Qt::MatchExactly).value(0));
    w->lstUsers_Click();
    EXPECT_FALSE(w->cmdDeleteUser->isEnabled());
    w->cmdDeleteUser_Click();
    EXPECT_EQ(transcriptTexts(), QStringList{"Cannot delete the user who is currently logged in."});
    EXPECT_FALSE(gCatalog->findAccount(name).isEmpty());
}

TEST_P(UsersAccounts, AdminsKeepsAMemberAndDeletingKeepsTheSettingsRows)
{
    install();
    const QString other = uniqueName("helper");
    makeAccount(other, "helper-pass-1", {"Users", "Admins"});
    frmAdmin* w = openWindow();
    // The helper is not the logged-on account: with another administrator it may go.
    bSetKeyValue("UserDB", other + "_SPECIALTY", "Orthopedist");
    w->lstUsers->setCurrentItem(w->lstUsers->findItems(other, Qt::MatchExactly).value(0));
    // The question's own answer (Enter) keeps the account.
    ui::setScriptedAnswers({});
    w->cmdDeleteUser_Click();
    EXPECT_TRUE(ui::transcript().last().endsWith("\tNo")) << ui::transcript().last().toStdString();
    EXPECT_FALSE(gCatalog->findAccount(other).isEmpty());
    ui::setScriptedAnswers({"Yes"});
    w->cmdDeleteUser_Click();
    EXPECT_TRUE(gCatalog->findAccount(other).isEmpty());
    EXPECT_EQ(row(other + "_SPECIALTY"), "Orthopedist");

    // Now the logged-on account is the only administrator (the file's built-in
    // "Admin" taken out of the group): leaving Admins is refused.
    if (!isServer()) {
        platform::db::WorkgroupFile wg(inst().workgroupPath());
        ASSERT_TRUE(wg.removeMember("Admin", "Admins"));
    }
    ui::clearTranscript();
    w->lstUsers->setCurrentItem(w->lstUsers->findItems(inst().userName(), Qt::MatchExactly).value(0));
    w->cmdEditUser->click();
    w->cboGrps->setEditText("Users");
    w->cmdSaveUser_Click();
    EXPECT_EQ(transcriptTexts(), QStringList{"The Admins group must keep at least one member."});
    EXPECT_TRUE(gCatalog->isMember(inst().userName(), "Admins"));
}

TEST_P(UsersAccounts, TestReportsTablesTheGroupsLackRightsOnAndAsksThePasswordMasked)
{
    install();
    const QString clerk = uniqueName("tester");
    makeAccount(clerk, "tester-pass-1", {"Users"});
    frmAdmin* w = openWindow();
    w->lstUsers->setCurrentItem(w->lstUsers->findItems(clerk, Qt::MatchExactly).value(0));
    w->cmdEditUser->click();

    ui::setScriptedAnswers({"tester-pass-1"});
    w->cmdTestUser->click();
    ASSERT_EQ(ui::transcript().size(), 2);
    EXPECT_TRUE(ui::transcript().at(0).contains("<hidden>"));
    EXPECT_FALSE(ui::transcript().join("\n").contains("tester-pass-1"));
    EXPECT_EQ(transcriptTexts().at(1), "Database test successful.");

    ui::clearTranscript();
    ui::setScriptedAnswers({"wrong-one"});
    w->cmdTestUser->click();
    EXPECT_TRUE(transcriptTexts().last().startsWith("Database test failed: "));
    EXPECT_TRUE(transcriptTexts().last().endsWith("Password is incorrect."));

    // Cancel ends the test without a word.
    ui::clearTranscript();
    ui::setScriptedAnswers({"<Cancel>"});
    w->cmdTestUser->click();
    EXPECT_EQ(ui::transcript().size(), 1) << ui::transcript().join("\n").toStdString();

    // A table an administrator made later, whose rights the groups do not carry yet.
    platform::db::ColumnSpec id{"ID", "dbLong", 0, 2};
    ASSERT_TRUE(gConnection->createTable("LaterTable", {id}));
    // The server's layer gives a new table the groups' rights at once: taken away here.
    if (isServer())
        ASSERT_TRUE(gConnection->execute("REVOKE ALL ON latertable FROM " +
                                         serverroles::quoteExact(serverroles::groupRole(gConnection->serverLink().database, "Users"))));
    ui::clearTranscript();
    w->cmdTestUser->click();
    ASSERT_EQ(ui::transcript().size(), 1) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(transcriptTexts().first().contains("Insufficient permissions on LaterTable table.") ||
                transcriptTexts().first().contains("Insufficient permissions on latertable table."))
        << transcriptTexts().first().toStdString();
    // Saving the account gives the groups their rights again.
    EXPECT_TRUE(w->SetPermissions(clerk));
    ui::clearTranscript();
    ui::setScriptedAnswers({"tester-pass-1"});
    w->cmdTestUser->click();
    EXPECT_EQ(transcriptTexts().last(), "Database test successful.");
}

// A role of the server that is no account of this practice (another
// practice's nurse1): a new account of its name, typed into the editor, is
// refused as the name of an account that exists, in plain words, and the role
// is left as it was, its password and its groups.
TEST_P(UsersAccounts, ARoleOfAnotherPracticeIsRefusedAndLeftAsItWas)
{
    if (!isServer())
        GTEST_SKIP() << "a workgroup file holds its own practice's accounts only";
    install();
    const QString other = uniqueName("nurse1");
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + serverroles::quoteExact(other) + " LOGIN PASSWORD '" +
                                    serverroles::scramVerifier("Other-pass-1") + "'"));
    mExtraRoles << other;
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QTest::mouseClick(w->cmdNewUser, Qt::LeftButton);
    QTest::keyClicks(w->txtUserName, other);
    QTest::mouseClick(w->txtNewPassword, Qt::LeftButton);
    QTest::keyClicks(w->txtNewPassword, "Taken-pass-2");
    ASSERT_TRUE(w->cmdSaveUser->isEnabled());
    ui::clearTranscript();
    QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
    // The practice's refusal, in its own words: no error number, no server code.
    EXPECT_EQ(transcriptTexts(), QStringList{"The account " + other + " already exists."})
        << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(gCatalog->findAccount(other).isEmpty());
    EXPECT_EQ(row("user" + other), "NO_VALUE_FOUND");
    auto logsOn = [&other](const QString& password) {
        platform::db::Connection cn;
        return cn.openServer(dbtest::serverLink("postgres"), other, password);
    };
    EXPECT_TRUE(logsOn("Other-pass-1"));
    EXPECT_FALSE(logsOn("Taken-pass-2"));
}

// An account another workstation's administrator took out of the practice
// since the list was read: Delete says the practice's own refusal, in its
// words, with no error number or server code.
TEST_P(UsersAccounts, DeletingAnAccountGoneMeanwhileSaysThePracticesWords)
{
    if (!isServer())
        GTEST_SKIP() << "the practice's account functions are a server's";
    install();
    const QString gone = uniqueName("locum");
    makeAccount(gone, "locum-pass-1", {"Users"});
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QListWidgetItem* item = w->lstUsers->findItems(gone, Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(dbtest::serverAdmin("REVOKE " + serverroles::groupRole(gConnection->serverLink().database, "Users") + " FROM " +
                                    serverroles::quoteExact(gone)));
    QTest::mouseClick(w->lstUsers->viewport(), Qt::LeftButton, {}, w->lstUsers->visualItemRect(item).center());
    ui::clearTranscript();
    ui::setScriptedAnswers({"Yes"});
    QTest::mouseClick(w->cmdDeleteUser, Qt::LeftButton);
    const QStringList said = transcriptTexts();
    ASSERT_FALSE(said.isEmpty());
    EXPECT_EQ(said.last(), "No such account of this practice: " + gone) << ui::transcript().join("\n").toStdString();
}

// Another administrator deletes, at another workstation, the account this
// editor shows. Save then writes nothing (no rows, no account made again),
// says why in a box of its own, and the User List shows the accounts stored
// now: with a right ticked, and with another group typed (neither of which
// the save compared, so that it returned to the list as from a good save).
// Through the real list, buttons, keys and box.
TEST_P(UsersAccounts, AnAccountDeletedElsewhereIsNotSavedAndTheListShowsWhatIsStored)
{
    install();
    const QStringList names{uniqueName("nurse"), uniqueName("porter")};
    for (const QString& n : names)
        makeAccount(n, "nurse-pass-1", {"Users"});
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ui::clearScript();
    for (int round = 0; round < 2; ++round) {
        const QString name = names[round];
        SCOPED_TRACE(name.toStdString());
        QListWidgetItem* item = w->lstUsers->findItems(name, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(w->lstUsers->viewport(), Qt::LeftButton, {}, w->lstUsers->visualItemRect(item).center());
        QTest::mouseClick(w->cmdEditUser, Qt::LeftButton);
        ASSERT_EQ(w->txtUserName->text(), name);
        {
            // The other workstation.
            auto cn = inst().connectAsAdmin();
            ASSERT_TRUE(cn && cn->isOpen());
            auto store = platform::db::AccountStore::forConnection(*cn);
            ASSERT_TRUE(store && store->removeAccount(name)) << (store ? store->lastError().toStdString() : "");
        }
        if (round == 0) {
            clickCheckBox(w->chkWrite);
        } else {
            QLineEdit* group = w->cboGrps->lineEdit();
            ASSERT_TRUE(group);
            QTest::mouseClick(group, Qt::LeftButton);
            QTest::keyClick(group, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(group, "Admins");
        }
        ASSERT_TRUE(w->cmdSaveUser->isEnabled());
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
        EXPECT_EQ(steps.pending(), 0);
        ASSERT_EQ(steps.boxes.size(), 1) << steps.boxes.join('\n').toStdString();
        EXPECT_TRUE(steps.boxes[0].contains("Another workstation has deleted this user account since it was shown "
                                            "here.\r\n\r\nNothing was saved. The User List shows the accounts "
                                            "stored now."))
            << steps.boxes[0].toStdString();
        EXPECT_EQ(w->currentFrame(), 0);
        EXPECT_TRUE(w->lstUsers->findItems(name, Qt::MatchExactly).isEmpty());
        EXPECT_TRUE(gCatalog->findAccount(name).isEmpty());
        for (const QString& key : {"user" + name, name + "permis", name + "_RIGHTS"})
            EXPECT_EQ(row(key), "NO_VALUE_FOUND") << key.toStdString();
    }
}

// Two administrators, each in an Edit User editor of their own, on one
// account loaded by both. The first takes a right away or moves the account
// to Admins and saves; the second, whose editor is still open, changes only
// the password and saves: the rights and the groups (on a server the roles
// that hold the account to them too) are as the first left them, and the
// password is the new one. Where both changed the permissions, the second's
// save is refused in a box that names them, nothing of it is written, and its
// editor keeps the entries. Through the real list, buttons, boxes and keys.
TEST_P(UsersAccounts, TwoAdministratorsEachWriteOnlyWhatTheyChanged)
{
    install();
    frmAdmin* first = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    auto* second = new frmAdmin;
    second->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<frmAdmin> secondAlive(second);
    const auto closeSecond = qScopeGuard([&] { delete secondAlive.data(); });
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    const auto edit = [](frmAdmin* w, const QString& name) {
        QListWidgetItem* item = w->lstUsers->findItems(name, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(w->lstUsers->viewport(), Qt::LeftButton, {}, w->lstUsers->visualItemRect(item).center());
        QTest::mouseClick(w->cmdEditUser, Qt::LeftButton);
        ASSERT_EQ(w->txtUserName->text(), name);
    };
    const auto typeOver = [](QLineEdit* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    };
    const auto typePassword = [&](frmAdmin* w) {
        typeOver(w->txtOldPassword, "clerk-pass-1");
        typeOver(w->txtNewPassword, "clerk-pass-2");
    };
    // On a server: whether the account is held to its permissions by the role.
    const auto deniedBy = [&](const QString& name, const char* role) {
        return gConnection
                   ->scalar("SELECT count(*) FROM pg_catalog.pg_auth_members m JOIN pg_catalog.pg_roles g ON "
                            "g.oid = m.roleid JOIN pg_catalog.pg_roles r ON r.oid = m.member WHERE g.rolname = ? "
                            "AND r.rolname = ?",
                            {gConnection->serverLink().database.toLower() + "_" + role, name})
                   .toInt() == 1;
    };
    enum Change { UntickDelete, UntickWrite, ToAdmins, Password };
    const struct {
        const char* what;
        Change firstDoes;
        QList<Change> secondDoes;
        bool refused;
        int rights;
        bool admin;
    } rounds[] = {
        {"Delete taken away, then a password", UntickDelete, {Password}, false, 3, false},
        {"moved to Admins, then a password", ToAdmins, {Password}, false, 7, true},
        {"Write taken away, then Delete and a password", UntickWrite, {UntickDelete, Password}, true, 5, false},
    };
    int n = 0;
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.what);
        const QString clerk = uniqueName(QString("clerk%1").arg(++n));
        makeAccount(clerk, "clerk-pass-1", {"Users"});
        for (frmAdmin* w : {first, second}) {
            ASSERT_TRUE(w->LoadSecurityUsersAndGroups());
            edit(w, clerk);
        }
        const auto apply = [&](frmAdmin* w, Change c) {
            switch (c) {
            case UntickDelete:
                clickCheckBox(w->chkDelete);
                break;
            case UntickWrite:
                clickCheckBox(w->chkWrite);
                break;
            case ToAdmins:
                typeOver(w->cboGrps->lineEdit(), "Admins");
                break;
            case Password:
                typePassword(w);
                break;
            }
        };
        ui::setScriptedAnswers({});
        ui::clearTranscript();
        apply(first, r.firstDoes);
        QTest::mouseClick(first->cmdSaveUser, Qt::LeftButton);
        ASSERT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
        ASSERT_EQ(first->iTabEditUser, -1);

        for (Change c : r.secondDoes)
            apply(second, c);
        ASSERT_TRUE(second->cmdSaveUser->isEnabled());
        // The refusal in its real box; a save that goes through shows none.
        ModalSteps steps;
        if (r.refused) {
            ui::clearScript();
            steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        }
        QTest::mouseClick(second->cmdSaveUser, Qt::LeftButton);
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(r.refused || ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
        if (r.refused) {
            ASSERT_EQ(steps.boxes.size(), 1) << steps.boxes.join('\n').toStdString();
            EXPECT_TRUE(steps.boxes[0].contains("Another workstation has changed these fields of this user account "
                                                "since you opened this window:\r\n\r\n    Set Permissions\r\n\r\n"
                                                "Nothing was saved."))
                << steps.boxes[0].toStdString();
            // The editor keeps what was typed.
            EXPECT_EQ(second->currentFrame(), 1);
            EXPECT_FALSE(second->chkDelete->isChecked());
            EXPECT_EQ(second->txtNewPassword->text(), "clerk-pass-2");
        } else {
            EXPECT_TRUE(steps.boxes.isEmpty()) << steps.boxes.join('\n').toStdString();
            EXPECT_EQ(second->iTabEditUser, -1);
        }
        EXPECT_EQ(row(clerk + "_RIGHTS"), r.rights == 7 ? QString("NO_VALUE_FOUND") : QString::number(r.rights));
        EXPECT_EQ(gCatalog->isMember(clerk, "Admins"), r.admin);
        EXPECT_TRUE(gCatalog->isMember(clerk, "Users"));
        EXPECT_EQ(gCatalog->trialLogOn(clerk, "clerk-pass-2"), !r.refused);
        EXPECT_EQ(gCatalog->trialLogOn(clerk, "clerk-pass-1"), r.refused);
        if (isServer()) {
            EXPECT_EQ(deniedBy(clerk, "nodelete"), (r.rights & 4) == 0);
            EXPECT_EQ(deniedBy(clerk, "nowrite"), (r.rights & 2) == 0);
            EXPECT_EQ(deniedBy(clerk, "admins"), r.admin);
        }
        if (r.refused)
            QTest::mouseClick(second->cmdCancel, Qt::LeftButton);
    }
}

// Another administrator's save of the same account under way (it holds the
// account: on a file practice the database's write lock, on a server the
// account's claim) past the wait: Save says so in one box, writes nothing and
// keeps the editor as typed; once that save has ended the same Save goes
// through. Through the real list, box, buttons and keys.
TEST_P(UsersAccounts, ASaveWhileAnotherAdministratorHoldsTheAccountWaitsAndWritesNothing)
{
    install();
    const QString clerk = uniqueName("clerk");
    makeAccount(clerk, "clerk-pass-1", {"Users"});
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    if (isServer()) {
        platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
        gConnection->applyServerLimits();
    }
    auto other = inst().connectAsAdmin();
    ASSERT_TRUE(other && other->isOpen());
    QListWidgetItem* item = w->lstUsers->findItems(clerk, Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(w->lstUsers->viewport(), Qt::LeftButton, {}, w->lstUsers->visualItemRect(item).center());
    QTest::mouseClick(w->cmdEditUser, Qt::LeftButton);
    clickCheckBox(w->chkDelete);

    ASSERT_TRUE(other->beginTransaction());
    if (isServer())
        ASSERT_TRUE(other->execute("SELECT pg_catalog.pg_advisory_xact_lock(?::integer, pg_catalog.hashtext(?::text))",
                                   {platform::db::kAccountChangeLock, clerk}));
    ui::clearScript();
    ModalSteps steps;
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
    EXPECT_EQ(steps.pending(), 0);
    ASSERT_EQ(steps.boxes.size(), 1) << steps.boxes.join('\n').toStdString();
    if (isServer())
        EXPECT_TRUE(steps.boxes[0].contains("The database server is busy (55P03")) << steps.boxes[0].toStdString();
    EXPECT_EQ(w->currentFrame(), 1);
    EXPECT_FALSE(w->chkDelete->isChecked());
    EXPECT_FALSE(gConnection->inTransaction());
    ASSERT_TRUE(other->rollbackTransaction());
    EXPECT_EQ(row(clerk + "_RIGHTS"), "NO_VALUE_FOUND");

    ui::setScriptedAnswers({});
    ui::clearTranscript();
    QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(w->currentFrame(), 0);
    EXPECT_EQ(row(clerk + "_RIGHTS"), "3");
}

// Delete User whose deletion of the account's rows, or whose commit, the
// database refuses (on a file practice a held trigger, then another
// workstation reading past the wait; on a server a held table, then a check
// deferred to the commit): said in one box, and the account stays as it
// was, with its password, its groups and its rows. Once the hold is gone the
// same Delete takes the account and its rows.
TEST_P(UsersAccounts, ADeleteTheDatabaseRefusesKeepsTheAccountAndItsRows)
{
    install();
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto other = inst().connectAsAdmin();
    ASSERT_TRUE(other && other->isOpen());
    const QString database = isServer() ? gConnection->serverLink().database : QString();
    if (isServer()) {
        platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
        gConnection->applyServerLimits();
    }
    const struct {
        const char* what;
        std::function<bool()> hold, release;
    } cases[] = {
        {"the rows' deletion refused",
         [&] {
             return isServer() ? other->beginTransaction() &&
                                     other->execute("LOCK TABLE userdb IN ACCESS EXCLUSIVE MODE")
                               : other->execute("CREATE TRIGGER held BEFORE DELETE ON UserDB BEGIN "
                                                "SELECT RAISE(ABORT, 'held'); END");
         },
         [&] { return isServer() ? other->rollbackTransaction() : other->execute("DROP TRIGGER held"); }},
        {"the commit refused",
         [&] {
             if (!isServer())  // a read transaction: its shared lock stays until it ends
                 return other->execute("BEGIN") && other->scalar("SELECT COUNT(*) FROM UserDB").toInt() > 0;
             return dbtest::serverAdmin("CREATE FUNCTION public.refuse_at_commit() RETURNS trigger LANGUAGE "
                                        "plpgsql AS $$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$",
                                        database) &&
                    dbtest::serverAdmin("CREATE CONSTRAINT TRIGGER refuse AFTER DELETE ON public.userdb DEFERRABLE "
                                        "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.refuse_at_commit()",
                                        database);
         },
         [&] {
             return isServer() ? dbtest::serverAdmin("DROP TRIGGER refuse ON public.userdb", database)
                               : other->execute("ROLLBACK");
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString locum = uniqueName(QString("locum%1").arg(++n));
        makeAccount(locum, "locum-pass-1", {"Users"});
        ASSERT_TRUE(bSetKeyValue("UserDB", locum + "_RIGHTS", "3"));
        ASSERT_TRUE(bSetKeyValue("UserDB", "user" + locum, "Users"));
        ASSERT_TRUE(w->LoadSecurityUsersAndGroups());
        const auto clickDelete = [&] {
            QListWidgetItem* item = w->lstUsers->findItems(locum, Qt::MatchExactly).value(0);
            ASSERT_NE(item, nullptr);
            QTest::mouseClick(w->lstUsers->viewport(), Qt::LeftButton, {}, w->lstUsers->visualItemRect(item).center());
            ui::clearTranscript();
            ui::setScriptedAnswers({"Yes"});
            QTest::mouseClick(w->cmdDeleteUser, Qt::LeftButton);
        };
        ASSERT_TRUE(c.hold()) << other->lastError().toStdString();
        clickDelete();
        const QStringList said = transcriptTexts();
        // The question, then one box.
        ASSERT_EQ(said.size(), 2) << ui::transcript().join("\n").toStdString();
        EXPECT_TRUE(said[0].startsWith("Are you sure you wish to delete the selected User"));
        EXPECT_FALSE(gCatalog->findAccount(locum).isEmpty());
        EXPECT_TRUE(gCatalog->isMember(locum, "Users"));
        EXPECT_TRUE(gCatalog->trialLogOn(locum, "locum-pass-1"));
        EXPECT_FALSE(gConnection->inTransaction());
        ASSERT_TRUE(c.release()) << other->lastError().toStdString();
        EXPECT_EQ(row(locum + "_RIGHTS"), "3");
        EXPECT_EQ(row("user" + locum), "Users");

        clickDelete();
        EXPECT_EQ(transcriptTexts().size(), 1) << ui::transcript().join("\n").toStdString();
        EXPECT_TRUE(gCatalog->findAccount(locum).isEmpty());
        EXPECT_EQ(row(locum + "_RIGHTS"), "NO_VALUE_FOUND");
        EXPECT_EQ(row("user" + locum), "NO_VALUE_FOUND");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UsersAccounts,
                         ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL), userstest::kindName);
