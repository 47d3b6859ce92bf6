// The installer on a server practice as the setup wizard leaves it (the
// administrative role's password in no setting): the password asked for in
// the real box when the server refuses the stored log-on, again after a wrong
// one; a refusal said in a box; the libpq password file taken first.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include "Connection.h"
#include "ModalSteps.h"
#include "PasswordRolePractice.h"
#include "SetupList.h"
#include "setupModule.h"
#include "settings.h"
#include "ui.h"
#include "BuildPaths.h"

namespace serverpracticetest {

using testinst::PasswordRolePractice;

class InstallerOnServerPractice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!dbtest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        practice = std::make_unique<PasswordRolePractice>();
        ASSERT_TRUE(practice->ok()) << practice->error.toStdString();
        delivery = practice->scratch("familypractice");
        const QDir src(QString::fromUtf8(SETUP_SAMPLE_DELIVERY));
        for (const QString& name : src.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(src.filePath(name), QDir(delivery).filePath(name))) << name.toStdString();
        setuplist::ReadError err;
        ASSERT_TRUE(setuplist::readSetupList(setuplist::findSetupList(delivery), list, err));
        noPasswordFile = practice->scratch("nopgpass") + "/pgpass";
        mOldPassFile = qgetenv("PGPASSFILE");
        mHadPassFile = qEnvironmentVariableIsSet("PGPASSFILE");
    }
    void TearDown() override
    {
        QDir::setCurrent(QDir::tempPath());
        if (mHadPassFile)
            qputenv("PGPASSFILE", mOldPassFile);
        else
            qunsetenv("PGPASSFILE");
        practice.reset();
    }

    // What the library put into the practice, read as its administrator (the
    // role that made it is none of its accounts).
    long installedTemplates()
    {
        platform::db::Connection cn;
        EXPECT_TRUE(cn.open(practice->databasePath(), QString(), practice->user, PasswordRolePractice::kUserPassword))
            << cn.lastError().toStdString();
        return cn.scalar("SELECT COUNT(*) FROM [Templates] WHERE [specialty] = ?", {list.specialty}).toLongLong();
    }
    QString fileText(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString logText() const { return fileText(practice->programDir() + "/dblog.txt"); }
    void expectNoPasswordKept() const
    {
        for (const QString& f : {logText(), fileText(practice->machineSettingsFile()),
                                 fileText(practice->userSettingsDir() + "/scrivmain.exe.ini")})
            for (const QString& pw : {QString(PasswordRolePractice::kRolePassword), QString("Wrong-pass-1")})
                EXPECT_FALSE(f.contains(pw));
    }

    std::unique_ptr<PasswordRolePractice> practice;
    QString delivery, noPasswordFile;
    setuplist::LibraryList list;
    QByteArray mOldPassFile;
    bool mHadPassFile = false;
};

// Types into the real password box and presses one of its buttons; the box's
// text is kept for the test.
void answerPasswordBox(QWidget* w, const QString& typed, const QString& button, QString* shown)
{
    auto* box = qobject_cast<QDialog*>(w);
    ASSERT_NE(box, nullptr) << w->metaObject()->className();
    auto* label = box->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    *shown = label->text();
    auto* edit = box->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    if (!typed.isEmpty()) {
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClicks(edit, typed);
    }
    EXPECT_TRUE(ModalSteps::click(box, button));
}

// Started twice, as a user would: a wrong password is said and asked again,
// the right one installs the library; the next start given no password says
// in a box why nothing was installed, and the practice is as it was.
TEST_F(InstallerOnServerPractice, TheRolesPasswordIsAskedInTheRealBoxAndARefusalIsSaid)
{
    practice->applyToThisProcess();
    qputenv("PGPASSFILE", noPasswordFile.toUtf8());
    qunsetenv("Debugging");
    ui::clearScript();
    ASSERT_TRUE(QDir::setCurrent(delivery));
    ASSERT_EQ(installedTemplates(), 0);

    QString first, second;
    ModalSteps steps;
    steps.then([&](QWidget* w) { answerPasswordBox(w, "Wrong-pass-1", "OK", &first); })
        .then([&](QWidget* w) { answerPasswordBox(w, PasswordRolePractice::kRolePassword, "OK", &second); });
    resetInstallerState();
    EXPECT_EQ(Main(), ExitInstalled) << logText().toStdString();
    EXPECT_EQ(steps.pending(), 0);
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join("\n").toStdString();
    // Each question names the role and the server's reason.
    for (const QString& shown : {first, second}) {
        EXPECT_TRUE(shown.contains("refused the administrator role \"" + practice->role + "\"")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("password authentication failed")) << shown.toStdString();
    }
    const long installed = installedTemplates();
    EXPECT_GT(installed, 0);
    EXPECT_TRUE(logText().contains("Finished " + list.specialty + " Library Install")) << logText().toStdString();

    // Started again: the box left with Cancel; the refusal is said, nothing changes.
    QString asked;
    steps.then([&](QWidget* w) { answerPasswordBox(w, QString(), "Cancel", &asked); }).then([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr) << w->metaObject()->className();
        EXPECT_TRUE(ModalSteps::click(box, "OK"));
    });
    resetInstallerState();
    EXPECT_EQ(Main(), ExitInstallFailed);
    EXPECT_EQ(steps.pending(), 0);
    ASSERT_EQ(steps.boxes.size(), 1) << steps.boxes.join("\n").toStdString();
    const QString said = steps.boxes[0];
    EXPECT_TRUE(said.contains("The library " + list.specialty + " was not installed")) << said.toStdString();
    EXPECT_TRUE(said.contains("refused the administrator role \"" + practice->role + "\"")) << said.toStdString();
    EXPECT_TRUE(said.contains("AdminPassword") && said.contains("~/.pgpass")) << said.toStdString();
    EXPECT_TRUE(said.contains(practice->programDir() + "/dblog.txt")) << said.toStdString();
    EXPECT_EQ(installedTemplates(), installed);
    expectNoPasswordKept();
}

// The real program, unattended: without a password file it cannot log on and
// says so in its box (the box's default answer taken), exit status 1; with the
// role's line in a libpq password file it asks nothing and installs.
TEST_F(InstallerOnServerPractice, TheProgramTakesThePasswordFileAndSaysARefusalInABox)
{
    const QString passwordFile = practice->scratch("pgpass") + "/pgpass";
    {
        QFile f(passwordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("*:*:*:" + practice->role + ":" + PasswordRolePractice::kRolePassword + "\n").toUtf8());
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    struct Case {
        QString passFile;
        int code;
        bool asked;
        QString box;  // the failure box's beginning, empty: none
    };
    const Case cases[] = {
        {noPasswordFile, ExitInstallFailed, true, "The library " + list.specialty + " was not installed"},
        {passwordFile, ExitInstalled, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passFile.toStdString());
        const QString transcript = practice->scratch("run") + "/transcript.txt";
        const QString answers = practice->scratch("run") + "/answers.txt";
        QFile::remove(transcript);
        QFile(answers).open(QIODevice::WriteOnly);
        QProcessEnvironment env = practice->environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SCRIVANA_UI_ANSWERS", answers);
        env.insert("SCRIVANA_UI_TRANSCRIPT", transcript);
        env.insert("PGPASSFILE", c.passFile);
        env.remove("Debugging");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(delivery);
        p.start(QString::fromUtf8(SETUP_PATH), {});
        ASSERT_TRUE(p.waitForFinished(180000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.code) << logText().toStdString();
        const QString t = fileText(transcript);
        EXPECT_EQ(t.contains("PasswordBox\t"), c.asked) << t.toStdString();
        EXPECT_EQ(t.contains("MsgBox"), !c.box.isEmpty()) << t.toStdString();
        if (!c.box.isEmpty())
            EXPECT_TRUE(t.contains(c.box)) << t.toStdString();
    }
    EXPECT_GT(installedTemplates(), 0);
    expectNoPasswordKept();
}

}  // namespace serverpracticetest
