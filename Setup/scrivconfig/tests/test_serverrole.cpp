// A server practice made by the wizard with a role that logs on with its
// password (the private server trusts only its test superuser): typed into the
// real boxes, the real buttons clicked, the real boxes answered in their own
// loops. The password is held by the run alone; a run that fails takes away
// what it made, and the next run succeeds.
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUuid>

#include "ConfigFixture.h"
#include "LinkFile.h"
#include "ModalSteps.h"
#include "frmAdminLogon.h"
#include "ServerRoles.h"

using configtest::ConfigTest;

namespace serverroletest {

const char kRolePassword[] = "Role-pass-7x";

// What the server holds, asked as its superuser.
int serverCount(const QString& sql, const QString& name)
{
    platform::db::Connection cn;
    if (!cn.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()))
        return -1;
    bool ok = false;
    const QVariant v = cn.scalar(sql, {name}, &ok);
    return ok ? v.toInt() : -1;
}
int databases(const QString& name) { return serverCount("SELECT COUNT(*) FROM pg_database WHERE datname = ?", name); }
int roles(const QString& name) { return serverCount("SELECT COUNT(*) FROM pg_roles WHERE rolname = ?", name); }

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace serverroletest

using namespace serverroletest;

class ServerRoleRun : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        if (!dbtest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        const QString id = QUuid::createUuid().toString(QUuid::Id128).left(10);
        mRole = "scrivcfg_pw_" + id;
        mServerDb = "scrivcfg_pwdb_" + id;
        ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + mRole + " LOGIN CREATEDB CREATEROLE PASSWORD '" +
                                        kRolePassword + "'"));
        makeProgramFolder();
    }
    void TearDown() override
    {
        ConfigTest::TearDown();
        if (mRole.isEmpty())
            return;
        dbtest::serverAdmin("DROP DATABASE IF EXISTS " + mServerDb + " WITH (FORCE)");
        for (const char* group : {"Admins", "Users"})
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(mServerDb, group));
        dbtest::serverAdmin("DROP ROLE IF EXISTS " + mRole);
    }

    static void typeInto(QLineEdit* box, const QString& text)
    {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    static void press(QPushButton* b)
    {
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The wizard started afresh, the server practice typed into the first
    // page, on through the pages to the run; `steps` answer the boxes that
    // follow "Next >>" of the field options. False when a page did not follow.
    bool runWizard(ModalSteps& steps)
    {
        // Real boxes, shown and answered in their own loops.
        ui::clearScript();
        frmDBOptions* w = startWizard();
        if (!w || !QTest::qWaitForWindowExposed(w))
            return false;
        typeInto(w->txtDataFolder, data());
        // On its round mark: a wide option takes clicks on its mark and caption only.
        QRadioButton* server = w->optLocationKind[1];
        QTest::mouseClick(server, Qt::LeftButton, {}, QPoint(server->height() / 2, server->height() / 2));
        if (!server->isChecked())
            return false;
        typeInto(w->txtServerHost, qEnvironmentVariable("SCRIVANA_PG_HOST"));
        typeInto(w->txtServerPort, qEnvironmentVariable("SCRIVANA_PG_PORT", "5432"));
        typeInto(w->txtServerDatabase, mServerDb);
        typeInto(w->txtServerRole, mRole);
        typeInto(w->txtServerPassword, kRolePassword);
        press(w->cmdDBOptions);
        if (w->currentTab() != 2)
            return false;
        press(w->cmdNext);
        press(w->cmdNewDB1);
        if (w->currentTab() != 4)
            return false;
        press(w->cmdWriteDB);
        return steps.pending() == 0;
    }
    // The wizard closed as the program ends it, for a start afresh.
    static void closeWizard()
    {
        closeWindows();
        resetState();
    }

    QString data() const { return base() + "/practice"; }
    QString database() const { return data() + "/Database/scrivmain.mdb"; }
    QString userFile() const { return platform::settings::userSettingsFile("scrivmain.exe"); }
    QString machineValue(const QString& key) const
    {
        QString v;
        platform::settings::machineGet("Scrivana", key, v);
        return v;
    }
    void expectSucceeded()
    {
        frmDBOptions* w = frmDBOptions::instance();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString() << transcriptText().toStdString();
        // Opened as the run's role, over the link file the settings name.
        ASSERT_NE(gConnection, nullptr);
        EXPECT_EQ(gConnection->scalar("SELECT current_user").toString(), mRole);
        EXPECT_EQ(szGetKeyValue("ProgUtils", "DBCREATED", ""), "True");
        EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "THE_DATABASE", ""), database());
        EXPECT_EQ(machineValue("THE_DATABASE"), database());
        EXPECT_EQ(machineValue("AdminUser"), mRole);
        EXPECT_TRUE(platform::db::isLinkFile(database()));
        EXPECT_EQ(databases(mServerDb), 1);
        // The password is in no setting and no link file.
        for (const QString& f : {platform::settings::machineSettingsFile(), userFile(), database(),
                                 data() + "/KZV1.MDW", data() + "/Database/dblog.txt"})
            EXPECT_FALSE(fileText(f).contains(kRolePassword)) << f.toStdString();
    }

    QString mRole;
};

TEST_F(ServerRoleRun, APracticeIsMadeWithTheRolesPassword)
{
    ModalSteps steps;
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    ASSERT_TRUE(runWizard(steps)) << transcriptText().toStdString();
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.boxes.join("\n").toStdString();
    ASSERT_EQ(steps.boxes.size(), 1);
    EXPECT_TRUE(steps.boxes[0].startsWith("Ready to create database.\t")) << steps.boxes[0].toStdString();
    expectSucceeded();
    for (const char* group : {"Admins", "Users"})
        EXPECT_EQ(roles(serverroles::groupRole(mServerDb, group)), 1) << group;

    // The finish: the completion question, No ends the wizard.
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "No")); });
    QTest::mouseClick(frmDBOptions::instance()->cmdDBStuffFinished, Qt::LeftButton);
    ASSERT_EQ(steps.boxes.size(), 2);
    EXPECT_TRUE(steps.boxes[1].startsWith("Profile Creation Succeeded.\t")) << steps.boxes[1].toStdString();
    EXPECT_TRUE(programEnding());
    EXPECT_EQ(szGetKeyValue("ProgUtils", "SetupCompleted", ""), "True");

    // The next start asks for the role's password (no setting holds it) and
    // opens the practice: its update choices, not a first installation.
    closeWizard();
    ui::clearScript();
    steps.then([this](QWidget* form) {
        auto* logon = qobject_cast<frmAdminLogon*>(form);
        ASSERT_NE(logon, nullptr) << form->metaObject()->className();
        EXPECT_EQ(logon->txtRole->text(), mRole);
        QTest::mouseClick(logon->txtPassword, Qt::LeftButton);
        QTest::keyClicks(logon->txtPassword, kRolePassword);
        QTest::mouseClick(logon->cmdOK, Qt::LeftButton);
    });
    frmDBOptions* again = startWizard();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(steps.pending(), 0);
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join("\n").toStdString();
    ASSERT_NE(gConnection, nullptr);
    EXPECT_EQ(gConnection->scalar("SELECT current_user").toString(), mRole);
    EXPECT_TRUE(gDBCreated);
    EXPECT_FALSE(again->optDBoptions[0]->isEnabled());
    // Held for this run only: written nowhere.
    EXPECT_FALSE(fileText(platform::settings::machineSettingsFile()).contains(kRolePassword));
    EXPECT_FALSE(fileText(userFile()).contains(kRolePassword));
}

// A server database of the name given that the run did not make is another's:
// refused before anything is made, and left as it was.
TEST_F(ServerRoleRun, AServerDatabaseOfThatNameIsLeftAlone)
{
    ASSERT_TRUE(dbtest::serverAdmin("CREATE DATABASE " + mServerDb + " OWNER " + mRole));
    ASSERT_TRUE(dbtest::serverAdmin("CREATE TABLE kept (x int)", mServerDb));
    ModalSteps steps;
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); })
        .then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    ASSERT_TRUE(runWizard(steps)) << transcriptText().toStdString();
    ASSERT_EQ(steps.boxes.size(), 2);
    EXPECT_TRUE(steps.boxes[1].contains("the server already has a database named " + mServerDb))
        << steps.boxes[1].toStdString();
    EXPECT_TRUE(steps.boxes[1].contains("Nothing was changed")) << steps.boxes[1].toStdString();
    EXPECT_EQ(databases(mServerDb), 1);
    EXPECT_TRUE(dbtest::serverAdmin("SELECT COUNT(*) FROM kept", mServerDb));
    EXPECT_FALSE(QFileInfo::exists(database()));
    EXPECT_TRUE(machineValue("THE_DATABASE").isEmpty());
}

// The run fails after the server database, its group roles, the link files
// and the machine settings were in place (the per-user settings cannot be
// written): all of it is taken away, the box says so truly, and a run started
// afresh makes the practice.
TEST_F(ServerRoleRun, AFailedRunLeavesNothingAndARetrySucceeds)
{
    const QString machineBefore = fileText(platform::settings::machineSettingsFile());
    ASSERT_FALSE(machineBefore.isEmpty());
    // A folder where the per-user settings file belongs: it cannot be written.
    ModalSteps steps;
    steps
        .then([&](QWidget* box) {
            QFile::remove(userFile());
            ASSERT_TRUE(QDir().mkpath(userFile()));
            EXPECT_TRUE(ModalSteps::click(box, "OK"));
        })
        .then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    ASSERT_TRUE(runWizard(steps)) << transcriptText().toStdString();
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.boxes.join("\n").toStdString();
    ASSERT_EQ(steps.boxes.size(), 2);
    const QString failure = steps.boxes[1];
    EXPECT_TRUE(failure.startsWith("Scrivana Setup\tThe database was not completed: ")) << failure.toStdString();
    EXPECT_TRUE(failure.contains(userFile().section('/', 0, -2))) << failure.toStdString();
    EXPECT_TRUE(failure.contains("Nothing was changed")) << failure.toStdString();
    EXPECT_FALSE(frmDBOptions::instance()->lastRunSucceeded());
    EXPECT_TRUE(frmDBOptions::instance()->cmdDBStuffFinished->isHidden());
    // Nothing of the run stays: server database, group roles, link files, settings.
    EXPECT_EQ(databases(mServerDb), 0);
    for (const char* group : {"Admins", "Users"})
        EXPECT_EQ(roles(serverroles::groupRole(mServerDb, group)), 0) << group;
    EXPECT_FALSE(QFileInfo::exists(database()));
    EXPECT_FALSE(QFileInfo::exists(data() + "/KZV1.MDW"));
    EXPECT_FALSE(QFileInfo::exists(data() + "/Database/.scrivconfig-new"));
    EXPECT_EQ(fileText(platform::settings::machineSettingsFile()), machineBefore);
    EXPECT_TRUE(machineValue("THE_DATABASE").isEmpty());
    EXPECT_EQ(gConnection, nullptr);
    // The log keeps the failure.
    EXPECT_TRUE(fileText(data() + "/Database/dblog.txt").contains("The database was not completed"));

    // Once the settings can be written, a run started afresh makes the practice.
    closeWizard();
    ASSERT_TRUE(QDir().rmdir(userFile()));
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    ASSERT_TRUE(runWizard(steps)) << transcriptText().toStdString();
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.boxes.join("\n").toStdString();
    ASSERT_EQ(steps.boxes.size(), 3);
    EXPECT_TRUE(steps.boxes[2].startsWith("Ready to create database.\t")) << steps.boxes[2].toStdString();
    expectSucceeded();
}
