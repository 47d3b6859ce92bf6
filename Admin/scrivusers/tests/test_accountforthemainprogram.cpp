// An account made through the real window for the main program's tests of an
// account without the Write and Delete permissions, or without Delete only:
// those tests start this one in a process of its own, on their installation
// (whose settings are in the environment), with the new account's name and
// password and the boxes to clear (SCRIVANA_TEST_CLEAR_RIGHTS, "Write,Delete"
// when not given); run alone it has nothing to do.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "RealInput.h"
#include "UsersFixture.h"

namespace {

TEST(AccountForTheMainProgram, ReadOnlyAccountMadeThroughTheWindow)
{
    const QString name = qEnvironmentVariable("SCRIVANA_TEST_NEW_ACCOUNT");
    const QString password = qEnvironmentVariable("SCRIVANA_TEST_NEW_PASSWORD");
    if (name.isEmpty() || password.isEmpty())
        GTEST_SKIP() << "started by the main program's test of an account without the Write permission";
    userstest::ensureApp();
    ui::clearTranscript();
    // The program's own start. Other connections are open (the main
    // program's test holds some), so it asks who logs on: the installation's
    // administrator, as its settings name it, typed into the log-on form.
    ASSERT_TRUE(StartUp());
    if (frmLogin* f = loginForm()) {
        QString admin = "Admin", adminPassword;
        platform::settings::machineGet("Scrivana", "AdminUser", admin);
        platform::settings::machineGet("Scrivana", "AdminPassword", adminPassword);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
        QTest::mouseClick(f->txtUserName, Qt::LeftButton);
        f->txtUserName->selectAll();
        QTest::keyClicks(f->txtUserName, admin);
        QTest::mouseClick(f->txtPassword, Qt::LeftButton);
        QTest::keyClicks(f->txtPassword, adminPassword);
        QTest::mouseClick(f->cmdLogin, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    frmAdmin* w = adminForm();
    ASSERT_TRUE(w) << ui::transcript().join("\n").toStdString();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    QTest::mouseClick(w->cmdNewUser, Qt::LeftButton);
    QTest::mouseClick(w->txtUserName, Qt::LeftButton);
    QTest::keyClicks(w->txtUserName, name);
    QTest::mouseClick(w->txtNewPassword, Qt::LeftButton);
    QTest::keyClicks(w->txtNewPassword, password);
    // A member of Users only, where a server's group roles can hold it to its permissions.
    QLineEdit* group = w->cboGrps->lineEdit();
    ASSERT_TRUE(group);
    QTest::mouseClick(group, Qt::LeftButton);
    group->selectAll();
    QTest::keyClicks(group, "Users");
    // Read stays ticked; the boxes asked for are cleared.
    const QStringList clear =
        qEnvironmentVariable("SCRIVANA_TEST_CLEAR_RIGHTS", "Write,Delete").split(',', Qt::SkipEmptyParts);
    ASSERT_TRUE(w->chkRead->isChecked() && w->chkWrite->isChecked() && w->chkDelete->isChecked());
    if (clear.contains("Write"))
        clickCheckBox(w->chkWrite);
    if (clear.contains("Delete"))
        clickCheckBox(w->chkDelete);
    ASSERT_TRUE(w->chkRead->isChecked());
    EXPECT_EQ(w->chkWrite->isChecked(), !clear.contains("Write"));
    EXPECT_EQ(w->chkDelete->isChecked(), !clear.contains("Delete"));
    const int level = 1 | (clear.contains("Write") ? 0 : 2) | (clear.contains("Delete") ? 0 : 4);
    ASSERT_TRUE(w->cmdSaveUser->isEnabled());
    QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    ASSERT_TRUE(gCatalog && !gCatalog->findAccount(name).isEmpty()) << "the account was not made";
    EXPECT_EQ(szGetKeyValue("UserDB", name + "_RIGHTS", "").toStdString(), std::to_string(level));
    delete w;
    vCloseDatabase();
}

}  // namespace
