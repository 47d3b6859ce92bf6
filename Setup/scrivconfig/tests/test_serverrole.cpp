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
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include "AccountStore.h"
#include "ConfigFixture.h"
#include "LinkFile.h"
#include "ModalSteps.h"
#include "frmAdminLogon.h"
#include "ServerRoles.h"
#include "BuildPaths.h"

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
        mOldPassFile = qgetenv("PGPASSFILE");
        mHadPassFile = qEnvironmentVariableIsSet("PGPASSFILE");
        if (!dbtest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        const QString id = QUuid::createUuid().toString(QUuid::Id128).left(10);
        mRole = "scrivcfg_pw_" + id;
        mServerDb = "scrivcfg_pwdb_" + id;
        ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + mRole + " LOGIN CREATEDB CREATEROLE PASSWORD '" +
                                        kRolePassword + "'"));
        makeProgramFolder();
        // No password file of the machine's answers for the role.
        qputenv("PGPASSFILE", (base() + "/no-pgpass").toUtf8());
    }
    void TearDown() override
    {
        ConfigTest::TearDown();
        if (mHadPassFile)
            qputenv("PGPASSFILE", mOldPassFile);
        else
            qunsetenv("PGPASSFILE");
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
        if (!w || !QTest::qWaitForWindowExposed(w) || !fillFirstPage(w, kRolePassword))
            return false;
        press(w->cmdDBOptions);
        return w->currentTab() == 2 && onToTheRun(w, steps);
    }
    // The server practice typed into the first page, with the password given.
    bool fillFirstPage(frmDBOptions* w, const QString& password)
    {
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
        typeInto(w->txtServerPassword, password);
        return true;
    }
    // From the company page on to the run.
    static bool onToTheRun(frmDBOptions* w, ModalSteps& steps)
    {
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
    // A run that fails late: at "Proceed?" a folder is put where the per-user
    // settings file belongs, so they cannot be written; its failure is said.
    void failLateInTheRun(ModalSteps& steps) const
    {
        steps
            .then([this](QWidget* box) {
                QFile::remove(userFile());
                ASSERT_TRUE(QDir().mkpath(userFile()));
                EXPECT_TRUE(ModalSteps::click(box, "OK"));
            })
            .then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    }
    QString machineValue(const QString& key) const
    {
        QString v;
        platform::settings::machineGet("Scrivana", key, v);
        return v;
    }
    // The practice open as the run's role: through the stand-in of its Admins
    // group that the role made (the role itself runs nothing of the practice's).
    void expectOpenedByTheRolesStandIn()
    {
        QString user, password;
        ASSERT_TRUE(loggedOnAccount(&user, &password));
        EXPECT_EQ(user, mRole);
        ASSERT_NE(gConnection, nullptr);
        const QString session = gConnection->scalar("SELECT session_user").toString();
        EXPECT_TRUE(serverroles::isStandIn(session)) << session.toStdString();
        EXPECT_TRUE(gConnection->isMemberOf(session, "Admins"));
    }
    void expectSucceeded()
    {
        frmDBOptions* w = frmDBOptions::instance();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString() << transcriptText().toStdString();
        // Opened as the run's role, over the link file the settings name.
        ASSERT_NE(gConnection, nullptr);
        expectOpenedByTheRolesStandIn();
        EXPECT_EQ(szGetKeyValue("ProgUtils", "DBCREATED", ""), "True");
        EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "THE_DATABASE", ""), database());
        EXPECT_EQ(machineValue("THE_DATABASE"), database());
        EXPECT_EQ(machineValue("AdminUser"), mRole);
        EXPECT_TRUE(platform::db::isLinkFile(database()));
        EXPECT_EQ(databases(mServerDb), 1);
        // The database names its own place, not the folder it was built in.
        EXPECT_EQ(szGetKeyValue("ProgUtils", "DBDIR", ""), data());
        EXPECT_EQ(szGetKeyValue("ProgUtils", "THE_DATABASE", ""), database());
        // Its one provider names nobody: the company page kept its design texts.
        EXPECT_EQ(gConnection->scalar("SELECT COUNT(*) FROM [Provider]").toInt(), 1);
        EXPECT_EQ(gConnection
                      ->scalar("SELECT COUNT(*) FROM [Provider] WHERE [ProviderID]=1 AND [Scope]=1 AND "
                               "COALESCE([LastName],'')='' AND COALESCE([FirstName],'')='' AND "
                               "COALESCE([Address1],'')='' AND COALESCE([LicenseNo],'')='' AND "
                               "COALESCE([DEAID],'')=''")
                      .toInt(),
                  1);
        // The password is in no setting and no link file.
        for (const QString& f : {platform::settings::machineSettingsFile(), userFile(), database(),
                                 data() + "/KZV1.MDW", data() + "/Database/dblog.txt"})
            EXPECT_FALSE(fileText(f).contains(kRolePassword)) << f.toStdString();
    }

    QString mRole;
    QByteArray mOldPassFile;
    bool mHadPassFile = false;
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

    // The role that made the practice is none of its accounts: at the
    // wizard's end it is in none of its groups.
    closeWizard();
    {
        platform::db::Connection su;
        ASSERT_TRUE(su.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()));
        EXPECT_EQ(su.scalar("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member"
                            " JOIN pg_roles g ON g.oid = m.roleid WHERE r.rolname = ? AND left(g.rolname, ?) = ?",
                            {mRole, int(mServerDb.size()) + 1, mServerDb + "_"})
                      .toInt(),
                  0);
    }

    // The next start asks for the role's password (no setting holds it); a
    // mistyped one is said, in the server's words, and asked for again; then
    // the practice opens: its update choices, not a first installation.
    ui::clearScript();
    QStringList refusals;
    auto typePassword = [this, &refusals](const QString& typed) {
        return [this, &refusals, typed](QWidget* form) {
            auto* logon = qobject_cast<frmAdminLogon*>(form);
            ASSERT_NE(logon, nullptr) << form->metaObject()->className();
            EXPECT_EQ(logon->txtRole->text(), mRole);
            refusals << (logon->lblRefused->isVisible() ? logon->lblRefused->text() : QString());
            // The role is named: the keys go to the password, and Enter logs on.
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == logon->txtPassword; }, 2000));
            QTest::keyClicks(QApplication::focusWidget(), typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        };
    };
    steps.then(typePassword("Wrong-pass-1")).then(typePassword(kRolePassword));
    frmDBOptions* again = startWizard();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(steps.pending(), 0);
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join("\n").toStdString();
    // First no password at all (no password file answers), then the mistyped one.
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_TRUE(refusals[0].contains("The log-on of \"" + mRole + "\" was refused: ")) << refusals[0].toStdString();
    EXPECT_TRUE(refusals[0].contains("was refused: no password supplied.")) << refusals[0].toStdString();
    EXPECT_TRUE(refusals[1].contains("The log-on of \"" + mRole + "\" was refused: password authentication failed"))
        << refusals[1].toStdString();
    ASSERT_NE(gConnection, nullptr);
    expectOpenedByTheRolesStandIn();
    EXPECT_TRUE(gDBCreated);
    EXPECT_FALSE(again->optDBoptions[0]->isEnabled());
    EXPECT_FALSE(again->lblDBOptions->text().contains("for the first time"));
    // Held for this run only: written nowhere.
    EXPECT_FALSE(fileText(platform::settings::machineSettingsFile()).contains(kRolePassword));
    EXPECT_FALSE(fileText(userFile()).contains(kRolePassword));
}

// A server database of the name given is another's: refused on the first
// page, where the wizard has the server's answer already, with the name's box
// to mend; nothing is made and the database is left as it was. Another name
// goes on.
TEST_F(ServerRoleRun, AServerDatabaseOfThatNameIsRefusedOnTheFirstPage)
{
    ASSERT_TRUE(dbtest::serverAdmin("CREATE DATABASE " + mServerDb + " OWNER " + mRole));
    ASSERT_TRUE(dbtest::serverAdmin("CREATE TABLE kept (x int)", mServerDb));
    ui::clearScript();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(fillFirstPage(w, kRolePassword));
    ModalSteps steps;
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    press(w->cmdDBOptions);
    EXPECT_EQ(steps.pending(), 0);
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join("\n").toStdString();
    ASSERT_EQ(steps.boxes.size(), 1);
    EXPECT_TRUE(steps.boxes[0].contains("already has a database named " + mServerDb + ". Please choose another name."))
        << steps.boxes[0].toStdString();
    EXPECT_EQ(w->currentTab(), 1);
    EXPECT_EQ(w->focusWidget(), w->txtServerDatabase);
    EXPECT_EQ(databases(mServerDb), 1);
    EXPECT_TRUE(dbtest::serverAdmin("SELECT COUNT(*) FROM kept", mServerDb));
    EXPECT_FALSE(QFileInfo::exists(data()));
    EXPECT_TRUE(machineValue("THE_DATABASE").isEmpty());

    // Another name: on to the company page.
    const QString other = mServerDb + "_b";
    typeInto(w->txtServerDatabase, other);
    press(w->cmdDBOptions);
    EXPECT_EQ(w->currentTab(), 2);
    EXPECT_EQ(databases(other), 0);
}

// The run fails after the server database, its group roles, the link files
// and the machine settings were in place (the per-user settings cannot be
// written): all of it is taken away, the box says so truly, and a run started
// afresh makes the practice.
TEST_F(ServerRoleRun, AFailedRunLeavesNothingAndARetrySucceeds)
{
    const QString machineBefore = fileText(platform::settings::machineSettingsFile());
    ASSERT_FALSE(machineBefore.isEmpty());
    ModalSteps steps;
    failLateInTheRun(steps);
    ASSERT_TRUE(runWizard(steps)) << transcriptText().toStdString();
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.boxes.join("\n").toStdString();
    ASSERT_EQ(steps.boxes.size(), 2);
    const QString failure = steps.boxes[1];
    EXPECT_TRUE(failure.startsWith("Scrivana Setup\tThe database was not completed: ")) << failure.toStdString();
    EXPECT_TRUE(failure.contains(userFile().section('/', 0, -2))) << failure.toStdString();
    EXPECT_TRUE(failure.contains("Nothing was changed")) << failure.toStdString();
    EXPECT_FALSE(frmDBOptions::instance()->lastRunSucceeded());
    EXPECT_TRUE(frmDBOptions::instance()->cmdDBStuffFinished->isHidden());
    // No users to manage: the practice is not there.
    EXPECT_TRUE(frmDBOptions::instance()->cmdLaunchUsrMgr->isHidden());
    // Nothing of the run stays: server database, group roles, link files, settings, log.
    EXPECT_EQ(databases(mServerDb), 0);
    for (const char* group : {"Admins", "Users"})
        EXPECT_EQ(roles(serverroles::groupRole(mServerDb, group)), 0) << group;
    EXPECT_FALSE(QFileInfo::exists(database()));
    EXPECT_FALSE(QFileInfo::exists(data() + "/KZV1.MDW"));
    EXPECT_FALSE(QFileInfo::exists(data() + "/Database/.scrivconfig-new"));
    EXPECT_EQ(fileText(platform::settings::machineSettingsFile()), machineBefore);
    EXPECT_TRUE(machineValue("THE_DATABASE").isEmpty());
    EXPECT_EQ(gConnection, nullptr);
    // The log of the run, with its failure, is the program folder's, as the box says.
    EXPECT_FALSE(QFileInfo::exists(data() + "/Database/dblog.txt"));
    EXPECT_TRUE(failure.contains("the log is " + programDir() + "/dblog.txt.")) << failure.toStdString();
    EXPECT_TRUE(fileText(programDir() + "/dblog.txt").contains("The database was not completed"));
    EXPECT_FALSE(fileText(programDir() + "/dblog.txt").contains(kRolePassword));

    // Once the settings can be written, a run started afresh makes the practice.
    closeWizard();
    ASSERT_TRUE(QDir().rmdir(userFile()));
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    ASSERT_TRUE(runWizard(steps)) << transcriptText().toStdString();
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.boxes.join("\n").toStdString();
    ASSERT_EQ(steps.boxes.size(), 3);
    EXPECT_TRUE(steps.boxes[2].startsWith("Ready to create database.\t")) << steps.boxes[2].toStdString();
    expectSucceeded();
    EXPECT_TRUE(frmDBOptions::instance()->cmdLaunchUsrMgr->isVisible());
    EXPECT_TRUE(fileText(data() + "/Database/dblog.txt").contains("This Scrivana database has been created."));
}

// A role password the server refuses is refused on the first page, in the
// server's words, with the password's box to mend (no password at all, then
// a mistyped one); nothing is made meanwhile, and the right one goes on.
TEST_F(ServerRoleRun, AWrongPasswordIsRefusedOnTheFirstPageWithTheServersReason)
{
    ui::clearScript();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ModalSteps steps;
    for (const QString& typed : {QString(), QString("Wrong-pass-1")}) {
        SCOPED_TRACE(typed.toStdString());
        ASSERT_TRUE(fillFirstPage(w, typed));
        const int before = int(steps.boxes.size());
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        press(w->cmdDBOptions);
        EXPECT_EQ(steps.pending(), 0);
        ASSERT_EQ(steps.boxes.size(), before + 1);
        const QString said = steps.boxes.last();
        EXPECT_TRUE(said.contains("refused the role \"" + mRole + "\": ")) << said.toStdString();
        EXPECT_TRUE(said.contains(typed.isEmpty() ? "no password supplied" : "password authentication failed"))
            << said.toStdString();
        EXPECT_EQ(w->currentTab(), 1);
        EXPECT_EQ(w->focusWidget(), w->txtServerPassword);
        // Nothing made: no server database, no data folder.
        EXPECT_EQ(databases(mServerDb), 0);
        EXPECT_FALSE(QFileInfo::exists(data()));
    }
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join("\n").toStdString();
    typeInto(w->txtServerPassword, kRolePassword);
    press(w->cmdDBOptions);
    EXPECT_EQ(w->currentTab(), 2);
}

// After a run that failed, the finish page offers the way back to Database
// Options with every entry as it was given; the run made again from there
// makes the practice.
TEST_F(ServerRoleRun, AFailedRunGoesBackToDatabaseOptionsWithEveryEntryKept)
{
    ModalSteps steps;
    failLateInTheRun(steps);
    ASSERT_TRUE(runWizard(steps)) << transcriptText().toStdString();
    frmDBOptions* w = frmDBOptions::instance();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(steps.boxes.size(), 2);
    EXPECT_TRUE(steps.boxes[1].contains("The database was not completed")) << steps.boxes[1].toStdString();
    EXPECT_FALSE(w->lastRunSucceeded());
    EXPECT_EQ(w->currentTab(), 5);
    EXPECT_TRUE(w->cmdDBStuffFinished->isHidden());
    ASSERT_TRUE(w->cmdBack5->isVisible());
    ASSERT_TRUE(QDir().rmdir(userFile()));

    press(w->cmdBack5);
    ASSERT_EQ(w->currentTab(), 1);
    EXPECT_EQ(w->txtDataFolder->text(), data());
    EXPECT_TRUE(w->optLocationKind[1]->isChecked());
    EXPECT_EQ(w->txtServerHost->text(), qEnvironmentVariable("SCRIVANA_PG_HOST"));
    EXPECT_EQ(w->txtServerDatabase->text(), mServerDb);
    EXPECT_EQ(w->txtServerRole->text(), mRole);
    EXPECT_EQ(w->txtServerPassword->text(), QString(kRolePassword));
    // On again from the same entries: the working page as a run starts on it.
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    press(w->cmdDBOptions);
    ASSERT_EQ(w->currentTab(), 2);
    ASSERT_TRUE(onToTheRun(w, steps)) << transcriptText().toStdString();
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join("\n").toStdString();
    expectSucceeded();
    EXPECT_TRUE(w->cmdBack5->isHidden());
    EXPECT_TRUE(w->cmdDBStuffFinished->isVisible());
}

// The wizard's update of a server practice it made works as the role whose
// password was given at the wizard's start: the password is in no setting.
// What an administrator of the practice put on the table the update writes
// in the old database (a trigger, a check, a default, each trying to give
// the administrator a role of the server's own) runs as the stand-in only.
TEST_F(ServerRoleRun, TheUpdateWorksAsTheRoleGivenAtTheStart)
{
    ModalSteps steps;
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    ASSERT_TRUE(runWizard(steps)) << transcriptText().toStdString();
    expectSucceeded();
    // An older version stamped on the practice, so that an update is offered.
    ASSERT_TRUE(dbtest::serverAdmin("UPDATE progutils SET value='4' WHERE key='DBVersion'", mServerDb));
    const QString administrator = "drplant_" + mRole.right(10);
    const auto dropAdministrator = qScopeGuard([&] {
        // (Its functions are in the old database: the role goes after it.)
        dbtest::serverAdmin("DROP DATABASE IF EXISTS " + mServerDb + " WITH (FORCE)");
        dbtest::serverAdmin("DROP ROLE IF EXISTS " + administrator);
    });
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + administrator + " LOGIN PASSWORD 'Plant-pass-1'"));
    ASSERT_TRUE(dbtest::serverAdmin("GRANT " + serverroles::groupRole(mServerDb, "Admins") + " TO " + administrator));
    {
        platform::db::Connection cn;
        ASSERT_TRUE(cn.openServer(dbtest::serverLink(mServerDb), administrator, "Plant-pass-1"))
            << cn.lastError().toStdString();
        QSqlQuery q(cn.database());
        for (const QString& sql :
             {QString("CREATE TABLE public.plant_log (who text)"), QString("GRANT ALL ON public.plant_log TO PUBLIC"),
              "CREATE FUNCTION public.plant_grab() RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN"
              " INSERT INTO public.plant_log VALUES (session_user);"
              " BEGIN EXECUTE 'GRANT pg_execute_server_program TO " + administrator + "';"
              " EXCEPTION WHEN others THEN NULL; END; RETURN true; END $$",
              QString("CREATE FUNCTION public.plant_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                      " PERFORM public.plant_grab(); IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$"),
              QString("CREATE TRIGGER plant BEFORE INSERT OR UPDATE OR DELETE ON public.progutils FOR EACH ROW"
                      " EXECUTE FUNCTION public.plant_row()"),
              QString("ALTER TABLE public.progutils ADD CONSTRAINT plant_check CHECK (public.plant_grab())"),
              QString("ALTER TABLE public.progutils ADD COLUMN plant_default boolean DEFAULT public.plant_grab()"),
              QString("DELETE FROM public.plant_log")})
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    closeWizard();
    ui::clearScript();
    steps.then([](QWidget* form) {
        auto* logon = qobject_cast<frmAdminLogon*>(form);
        ASSERT_NE(logon, nullptr) << form->metaObject()->className();
        QTest::mouseClick(logon->txtPassword, Qt::LeftButton);
        QTest::keyClicks(logon->txtPassword, kRolePassword);
        QTest::mouseClick(logon->cmdOK, Qt::LeftButton);
    });
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(w->optDBoptions[2]->isChecked());
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    press(w->cmdDBOptions);
    EXPECT_EQ(steps.pending(), 0);
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join("\n").toStdString();
    ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString();
    platform::db::ServerLink upgraded;
    ASSERT_TRUE(platform::db::readLinkFile(database(), upgraded));
    const auto dropUpgraded = qScopeGuard([&] {
        dbtest::serverAdmin("DROP DATABASE IF EXISTS " + upgraded.database + " WITH (FORCE)");
        for (const char* group : {"Admins", "Users"})
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(upgraded.database, group));
    });
    EXPECT_NE(upgraded.database, mServerDb);
    {
        // The plants ran, as stand-ins only, and gave the administrator nothing.
        platform::db::Connection su;
        ASSERT_TRUE(su.openServer(dbtest::serverLink(mServerDb), dbtest::superUser(), QString()));
        const QStringList ran =
            su.scalar("SELECT string_agg(DISTINCT who, ',') FROM public.plant_log").toString().split(',', Qt::SkipEmptyParts);
        EXPECT_FALSE(ran.isEmpty());
        for (const QString& who : ran)
            EXPECT_TRUE(serverroles::isStandIn(who)) << who.toStdString();
        EXPECT_EQ(su.scalar("SELECT count(*) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles"
                            " r ON r.oid = m.member WHERE r.rolname = ? AND left(g.rolname, 3) = 'pg_'",
                            {administrator})
                      .toInt(),
                  0);
    }
    // Opened again, when next needed, as the role given at the start: its
    // password is in no setting, and no box asks for it again.
    ASSERT_TRUE(isConnectionOpen());
    ASSERT_NE(gConnection, nullptr);
    expectOpenedByTheRolesStandIn();
    EXPECT_EQ(szGetKeyValue("ProgUtils", "DBVersion", ""), "5");
    for (const QString& f : {platform::settings::machineSettingsFile(), userFile(), data() + "/Database/dblog.txt"})
        EXPECT_FALSE(fileText(f).contains(kRolePassword)) << f.toStdString();
}

// The road on from the wizard: the library installer, started in the sample
// library's folder, asks for the role's password (a mistyped one again) and
// installs the library; the role makes the practice's first account as the
// user manager does; the main program refuses the role (a mistyped password
// said, then that the role is no account of the practice) and logs on as the
// account, opening its main window.
TEST_F(ServerRoleRun, TheLibraryIsInstalledAndTheMainProgramLogsOnAsThePracticesAccountNotAsTheRole)
{
    ModalSteps steps;
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    ASSERT_TRUE(runWizard(steps)) << transcriptText().toStdString();
    expectSucceeded();
    closeWizard();

    auto run = [this](const QString& program, const QString& folder, const QStringList& answers,
                      QProcess& p) {
        const QString answersFile = base() + "/answers-" + QFileInfo(program).fileName() + ".txt";
        QFile a(answersFile);
        EXPECT_TRUE(a.open(QIODevice::WriteOnly | QIODevice::Truncate));
        a.write((answers.join('\n') + '\n').toUtf8());
        a.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SCRIVANA_UI_ANSWERS", answersFile);
        env.insert("SCRIVANA_UI_TRANSCRIPT", base() + "/transcript-" + QFileInfo(program).fileName() + ".txt");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"SCRIVANA_UI_ANSWERS_FROM", "DBUS_SESSION_BUS_ADDRESS", "Debugging"})
            env.remove(name);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder);
        p.start(program, {});
    };
    // The installer, in a copy of the sample library's delivery folder.
    const QString delivery = base() + "/familypractice";
    ASSERT_TRUE(QDir().mkpath(delivery));
    const QDir sample(QString::fromUtf8(SETUP_SAMPLE_DELIVERY));
    for (const QString& name : sample.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(sample.filePath(name), delivery + "/" + name));
    QProcess setup;
    run(QString::fromUtf8(SETUP_PATH), delivery, {"Wrong-pass-1", kRolePassword}, setup);
    ASSERT_TRUE(setup.waitForFinished(180000));
    const QString setupSaid = fileText(base() + "/transcript-setup.txt");
    EXPECT_EQ(setup.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(setup.exitCode(), 0) << setupSaid.toStdString() << fileText(programDir() + "/dblog.txt").toStdString();
    EXPECT_EQ(setupSaid.count("PasswordBox\tServer Log-on\t"), 2) << setupSaid.toStdString();
    EXPECT_FALSE(setupSaid.contains("MsgBox")) << setupSaid.toStdString();

    // The practice's first account, made by the role as the user manager makes
    // it: through the stand-in of the practice's Admins group that it makes for that.
    const QString account = "drfirst_" + mRole.right(10);
    const auto dropAccount = qScopeGuard([&] { dbtest::serverAdmin("DROP ROLE IF EXISTS " + account); });
    {
        platform::db::Connection cn;
        ASSERT_TRUE(cn.open(database(), data() + "/KZV1.MDW", mRole, kRolePassword)) << cn.lastError().toStdString();
        serverroles::PracticeVisit visit;
        QString why;
        ASSERT_TRUE(visit.enter(cn, kRolePassword, &why)) << why.toStdString();
        ASSERT_TRUE(visit.joined());
        platform::db::Connection standIn;
        ASSERT_TRUE(standIn.open(database(), data() + "/KZV1.MDW", visit.user(), visit.password()))
            << standIn.lastError().toStdString();
        auto store = platform::db::AccountStore::forConnection(standIn);
        ASSERT_TRUE(store->createAccount(account, "First-pass-1", {"Users", "Admins"}))
            << store->lastError().toStdString();
        store.reset();
        standIn.close();
        visit.leave();
    }

    // The main program: the folder, the role, a mistyped password; said; then
    // the right one, which is no account of the practice: said; then the
    // practice's account. Its daily log, at the level that names the main
    // window's load, tells that it logged on.
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "LogLevel", "5"));
    QProcess main;
    run(QString::fromUtf8(SCRIVMAIN_PATH), base(),
        {data(), mRole, "Wrong-pass-1", "Log On", "OK", "<Keep>", "<Keep>", kRolePassword, "Log On", "OK", "<Keep>",
         account, "First-pass-1", "Log On"},
        main);
    auto dailyLog = [this] {
        QString text;
        for (const QFileInfo& fi : QDir(data() + "/Logs").entryInfoList({"RA*.LOG"}, QDir::Files))
            text += fileText(fi.filePath());
        return text;
    };
    const QString loggedOn = "frmEditor::Form_Load: Logged on as " + account + ".";
    ASSERT_TRUE(main.waitForStarted(30000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return dailyLog().contains(loggedOn) || main.state() == QProcess::NotRunning; }, 120000));
    const QString mainSaid = fileText(base() + "/transcript-scrivmain.txt");
    EXPECT_TRUE(dailyLog().contains(loggedOn)) << dailyLog().toStdString() << mainSaid.toStdString();
    EXPECT_EQ(mainSaid.count("Not a valid account name or password."), 1) << mainSaid.toStdString();
    EXPECT_EQ(mainSaid.count(mRole + " is no account of this practice"), 1) << mainSaid.toStdString();
    ASSERT_EQ(main.state(), QProcess::Running);
    main.terminate();
    ASSERT_TRUE(main.waitForFinished(60000));
    EXPECT_EQ(main.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(main.exitCode(), 0);
    for (const QString& f : {platform::settings::machineSettingsFile(), userFile(), programDir() + "/dblog.txt",
                             base() + "/transcript-setup.txt", base() + "/transcript-scrivmain.txt"})
        EXPECT_FALSE(fileText(f).contains(kRolePassword)) << f.toStdString();
}
