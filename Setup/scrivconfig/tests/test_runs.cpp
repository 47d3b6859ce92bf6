// The wizard's update run over older databases and its import road over a
// test-local ODBC data source.
#include <QComboBox>
#include <QTest>
#include <QScopeGuard>
#include <QDir>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QProcess>
#include <csignal>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include "ConfigFixture.h"
#include "GeometryCheck.h"
#include "BuildPaths.h"
#include "HeldServerTool.h"
#include "KeptBackups.h"
#include "ModalSteps.h"
#include "NipGroup.h"
#include "OldInstallation.h"
#include "PracticeDatabase.h"

using namespace configtest;

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

struct UpdateCase {
    QString version;
    dbtest::Kind kind;
};

class UpdateRunTest : public ConfigTest, public ::testing::WithParamInterface<UpdateCase> {
protected:
    void TearDown() override
    {
        CKZVDBUpdate::rebuildStageHook() = nullptr;
        ConfigTest::TearDown();
        for (const QString& db : mDropAfter)
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    }
    QStringList mDropAfter;
};

TEST_P(UpdateRunTest, OlderDatabaseIsRebuiltArchivedAndCompleted)
{
    const UpdateCase c = GetParam();
    const bool server = c.kind == dbtest::Kind::PostgreSQL;
    if (server && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const testinst::Kind kind = server ? testinst::Kind::PostgreSQL : testinst::Kind::SQLite;
    // "stamp" stands for a current database stamped with an older version.
    const bool stamped = c.version.startsWith("stamp");
    std::unique_ptr<testinst::OldInstallation> old;
    std::unique_ptr<testinst::TestInstallation> current;
    if (stamped) {
        current = std::make_unique<testinst::TestInstallation>(testinst::Options{kind});
        ASSERT_TRUE(current->ok()) << current->error().toStdString();
        auto cn = current->connectAsAdmin();
        ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(cn.get(), "ProgUtils", "DBVersion", c.version.mid(5)));
    } else {
        old = std::make_unique<testinst::OldInstallation>(c.version, kind);
        ASSERT_TRUE(old->ok()) << old->error().toStdString();
    }
    testinst::TestInstallation& inst = stamped ? *current : old->installation();
    inst.applyToThisProcess();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(gDBCreated);
    // An older database (or one of version 5 made before the documents'
    // save stamps): the update is offered, chosen and flashing; creating is not.
    EXPECT_TRUE(w->optDBoptions[2]->isEnabled());
    EXPECT_TRUE(w->optDBoptions[2]->isChecked());
    EXPECT_FALSE(w->optDBoptions[0]->isEnabled());
    EXPECT_FALSE(w->optDBoptions[1]->isEnabled());
    EXPECT_TRUE(w->timHighlight->isActive());
    EXPECT_TRUE(w->cmdWhyNotUpgrade->isHidden());

    // Cancelling the question changes nothing.
    ui::setScriptedAnswers({"Cancel"});
    w->cmdDBOptions->click();
    EXPECT_EQ(w->currentTab(), 1);
    EXPECT_FALSE(w->lastRunSucceeded());

    ui::clearTranscript();
    ui::setScriptedAnswers({"OK"});
    w->cmdDBOptions->click();
    ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString()
                                       << transcriptText().toStdString();
    EXPECT_EQ(w->currentTab(), 5);
    EXPECT_TRUE(w->cmdDBStuffFinished->isEnabled());
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    if (server) {
        platform::db::ServerLink link;
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
        mDropAfter << link.database;
    }
    const long whole = CKZVDBUpdate::wholeVersion((stamped ? c.version.mid(5) : c.version).toDouble());
    EXPECT_TRUE(QFileInfo::exists(folder + "/scrivmainArchiveV" + QString::number(whole) + ".MDB"));
    // Closed after the run, and opened again, as the account of the run, when next needed.
    EXPECT_EQ(gConnection, nullptr);
    ASSERT_TRUE(isConnectionOpen());
    EXPECT_EQ(szGetKeyValue("ProgUtils", "DBVersion", ""), "5");
    // The documents' save stamps, also for a version-5 database made before them.
    EXPECT_TRUE(theConnection()->hasColumn("Documents", "SaveStamp"));
    EXPECT_TRUE(theConnection()->hasColumn("Documents", "SavedBy"));
    QFile log(folder + "/dblog.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logText.contains("Backing up the database..."));
    EXPECT_TRUE(logText.contains("Finished."));
    // (A server installation's administrator has no password of the installation's own.)
    if (!inst.adminPassword().isEmpty())
        EXPECT_FALSE(logText.contains(inst.adminPassword()));

    ui::setScriptedAnswers({"No"});
    w->cmdDBStuffFinished->click();
    EXPECT_TRUE(transcriptText().contains("Profile Creation Succeeded."));
    EXPECT_TRUE(programEnding());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UpdateRunTest,
                         ::testing::Values(UpdateCase{"1", dbtest::Kind::SQLite}, UpdateCase{"4", dbtest::Kind::SQLite},
                                           UpdateCase{"4", dbtest::Kind::PostgreSQL},
                                           UpdateCase{"5", dbtest::Kind::SQLite},
                                           UpdateCase{"5", dbtest::Kind::PostgreSQL},
                                           UpdateCase{"stamp4", dbtest::Kind::SQLite},
                                           UpdateCase{"stamp4", dbtest::Kind::PostgreSQL}),
                         [](const auto& info) {
                             return "V" + info.param.version.toStdString() + dbtest::kindName(info.param.kind);
                         });

// An update stopped dead right after the old database was archived (here the
// installation maker's, killed at that point) is completed when the wizard
// starts: the practice's database is there again, upgraded, and no update is due.
TEST_F(ConfigTest, UpdateStoppedWhilePuttingInPlaceIsCompletedAtStart)
{
    testinst::OldInstallation old("1", testinst::Kind::SQLite);
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    testinst::TestInstallation& inst = old.installation();
    QProcess tool;
    QProcessEnvironment env = inst.environment();
    env.insert("SCRIVANA_TEST_STOP_AT", "archived");
    tool.setProcessEnvironment(env);
    tool.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
               {"--upgrade", "--root", inst.root(), "--machine-settings", inst.machineSettingsFile(), "--resources",
                testinst::TestInstallation::builtResourcesDir()});
    ASSERT_TRUE(tool.waitForFinished(300000));
    // Ended by its own SIGKILL at that point, not by a crash before it.
    ASSERT_EQ(tool.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(tool.exitCode(), SIGKILL);
    ASSERT_FALSE(QFileInfo::exists(inst.databasePath()));

    inst.applyToThisProcess();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(QFileInfo::exists(inst.databasePath()));
    ASSERT_TRUE(gDBCreated);
    EXPECT_EQ(szGetKeyValue("ProgUtils", "DBVersion", ""), "5");
    EXPECT_FALSE(w->optDBoptions[2]->isEnabled());
    QFile log(DBDIR + "/Database/dblog.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_TRUE(log.readAll().contains("was completed."));
}

TEST_F(ConfigTest, FailingUpdateLeavesTheSourceUnchanged)
{
    testinst::TestInstallation inst;
    ASSERT_NO_FATAL_FAILURE(markAsVersionFour(inst));
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    // The rebuild's result loses a table the version steps need before they run.
    CKZVDBUpdate::rebuildStageHook() = [folder](const QString& stage) {
        if (stage != "steps")
            return;
        platform::db::Connection cn;
        if (cn.openFile(folder + "/convert.mdb"))
            cn.execute("DROP TABLE ProgUtils");
    };
    vReleaseConnection();
    const QByteArray before = fileHash(inst.databasePath());
    bOpenTheDatabase();
    ui::setScriptedAnswers({"OK"});
    w->cmdDBOptions->click();
    CKZVDBUpdate::rebuildStageHook() = nullptr;
    EXPECT_FALSE(w->lastRunSucceeded());
    EXPECT_TRUE(w->cmdDBStuffFinished->isHidden());
    EXPECT_TRUE(transcriptText().contains("The database was not completed"));
    // The way back to the options, the update still chosen there.
    ASSERT_FALSE(w->cmdBack5->isHidden());
    w->cmdBack5->click();
    EXPECT_EQ(w->currentTab(), 1);
    EXPECT_TRUE(w->optDBoptions[2]->isChecked());
    EXPECT_TRUE(w->cmdDBOptions->isEnabled());
    vReleaseConnection();
    EXPECT_EQ(fileHash(inst.databasePath()), before);
    EXPECT_TRUE(QDir(folder).entryList({"scrivmainArchiveV*"}).isEmpty());
}

class UpdateKeepsBackup : public ConfigTest, public ::testing::WithParamInterface<dbtest::Kind> {
protected:
    void TearDown() override
    {
        ConfigTest::TearDown();
        for (const QString& db : mDropAfter)
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    }
    // The wizard started on the update it offers this practice, and the
    // update run by its button, the box at its end answered OK in its own
    // loop; `w` is the wizard's window.
    void runTheUpdate(frmDBOptions*& w, ModalSteps& steps)
    {
        w = startWizard();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_TRUE(w->optDBoptions[2]->isChecked());
        ui::clearScript();
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        QTest::mouseClick(w->cmdDBOptions, Qt::LeftButton);
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join("\n").toStdString();
    }
    QStringList mDropAfter;
};

// The wizard's update of a practice that holds less than its last backup:
// all its patients but one deleted since; or its users' settings and
// letterheads (UserDB), its templates and its field definitions (DBFields)
// emptied. By the real buttons and the real box: the update's own backup does
// not take the last one's place alone. That one is kept beside it, and the
// finish page says so, naming what it holds more of, under "Finished.", where
// the run ends; it still holds every row.
TEST_P(UpdateKeepsBackup, TheEarlierBackupKeptIsSaidOnTheFinishPage)
{
    const bool server = GetParam() == dbtest::Kind::PostgreSQL;
    if (server && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const struct {
        const char* name;
        QStringList change;
        QString less;
    } cases[] = {
        {"patients deleted", {"DELETE FROM Patients WHERE PatientID<>'P2'"}, "2 patients the practice no longer has"},
        {"settings, templates and field definitions emptied",
         {"DELETE FROM UserDB", "DELETE FROM Templates", "DELETE FROM DBFields"},
         "table DBFields (12 rows in the backup, none in the copy); table Templates (2 rows in the backup, none in "
         "the copy); table UserDB (2 rows in the backup, none in the copy)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testinst::TestInstallation inst(
            testinst::Options{server ? testinst::Kind::PostgreSQL : testinst::Kind::SQLite});
        ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
        inst.applyToThisProcess();
        const QString backups = QFileInfo(inst.databasePath()).absolutePath() + "/Backup";
        const QString backup = backups + "/" + platform::db::backupNameFor(inst.databasePath());
        {
            auto cn = inst.connectAsAdmin();
            for (const char* id : {"P1", "P2", "P3"})
                ASSERT_TRUE(
                    cn->execute("INSERT INTO Patients([PatientID],[lastName]) VALUES(?,'Kept')", {QString(id)}));
            QString error;
            ASSERT_TRUE(testinst::addNipGroup(*cn, "NIP_Custom1", 2, &error)) << error.toStdString();
            // A letterhead and a signature of the user's, and two templates of the practice's.
            ASSERT_TRUE(testinst::addLetterheadAndSignature(*cn, inst.userName())) << cn->lastError().toStdString();
            ASSERT_TRUE(testinst::addTwoTemplates(*cn)) << cn->lastError().toStdString();
            // The last backup, where an update makes its own.
            CKZVDBUpdate u;
            ASSERT_TRUE(u.BackupDatabase(inst.databasePath(), backups, QFileInfo(backup).fileName()));
            for (const QString& change : c.change)
                ASSERT_TRUE(cn->execute(change)) << cn->lastError().toStdString();
        }
        const QByteArray earlier = fileHash(backup);
        ASSERT_NO_FATAL_FAILURE(markAsVersionFour(inst));
        frmDBOptions* w = nullptr;
        ModalSteps steps;
        ASSERT_NO_FATAL_FAILURE(runTheUpdate(w, steps));
        ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString();
        if (server) {
            platform::db::ServerLink link;
            ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
            mDropAfter << link.database;
        }
        const QStringList kept = QDir(backups).entryList({"scrivmain-kept-*"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << QDir(backups).entryList(QDir::Files | QDir::Hidden).join(',').toStdString();
        EXPECT_EQ(fileHash(backups + "/" + kept.first()), earlier);
        EXPECT_TRUE(w->lblWorkProgress->isVisible());
        EXPECT_TRUE(w->Picture1->isVisible());
        const QString shown = w->lblWorkProgress->text();
        EXPECT_TRUE(shown.startsWith("Finished.\n1 kept backup (")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(" stays beside this backup " + backup +
                                   ", for it holds records this one lacks.\nThe earlier backup held records that this "
                                   "one lacks (" + c.less + "): it is kept as " + backups + "/" + kept.first() +
                                   ", and this backup is " + backup + ".\n"))
            << shown.toStdString();
        EXPECT_EQ(testinst::keptWordsProblem(shown.section('\n', 1), {backups + "/" + kept.first()}, 0).toStdString(),
                  "");
        if (!server) {
            platform::db::Connection cn;
            ASSERT_TRUE(cn.openFile(backups + "/" + kept.first()));
            EXPECT_EQ(cn.scalar("SELECT count(*) FROM Patients").toInt(), 3);
            EXPECT_EQ(cn.scalar("SELECT count(*) FROM NIP_Custom1").toInt(), 2);
            EXPECT_EQ(cn.scalar("SELECT count(*) FROM Templates").toInt(), 2);
            EXPECT_EQ(cn.scalar("SELECT count(*) FROM DBFields").toInt(), 12);
        }
        // The wizard ends with this practice: the next case starts its own.
        closeWindows();
        resetState();
    }
}

// A practice's working days, the wizard's update due after each (it backs
// the practice up first), each day the wizard started again and the update
// run by its real buttons and box: the practice loses most of its patients,
// then an encounter, then an NIP field group, then grows back. After each
// update some backup in Database/Backup holds every record the practice
// ever had, and the finish page names the kept backups that stay; once the
// practice holds as much of everything again they go, each said there.
TEST_P(UpdateKeepsBackup, KeptBackupsStayWhileTheyHoldWhatThePracticeLost)
{
    const bool server = GetParam() == dbtest::Kind::PostgreSQL;
    if (server && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::TestInstallation inst(testinst::Options{server ? testinst::Kind::PostgreSQL : testinst::Kind::SQLite});
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    const QString backups = QFileInfo(inst.databasePath()).absolutePath() + "/Backup";
    testinst::RecordsHeld ever;
    const QList<testinst::BackupDay> days = testinst::lossesThenGrowth();
    for (int i = 0; i < days.size(); ++i) {
        const testinst::BackupDay& day = days[i];
        SCOPED_TRACE(day.what);
        {
            auto cn = inst.connectAsAdmin();
            ASSERT_TRUE(day.change(*cn)) << cn->lastError().toStdString();
            ASSERT_TRUE(ever.note(*cn)) << cn->lastError().toStdString();
        }
        ASSERT_TRUE(testinst::backupMadeDaysAgo(backups + "/" + platform::db::backupNameFor(inst.databasePath()),
                                                int(days.size()) - i));
        ASSERT_NO_FATAL_FAILURE(markAsVersionFour(inst));
        closeWindows();
        resetState();
        frmDBOptions* w = nullptr;
        ModalSteps steps;
        ASSERT_NO_FATAL_FAILURE(runTheUpdate(w, steps));
        if (server) {
            platform::db::ServerLink link;
            ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
            mDropAfter << link.database;
        }
        ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString();
        const QStringList kept = testinst::keptBackupsIn(backups);
        EXPECT_EQ(kept.size(), day.keptAfter) << w->lblWorkProgress->text().toStdString();
        EXPECT_TRUE(w->lblWorkProgress->isVisible());
        // (Under "Finished.", where the run ends.)
        QString shown = w->lblWorkProgress->text();
        if (day.keptAfter > 0 || day.removedNow > 0) {
            EXPECT_TRUE(shown.startsWith("Finished.\n")) << shown.toStdString();
            shown = shown.section('\n', 1);
        }
        EXPECT_EQ(testinst::keptWordsProblem(shown, kept, day).toStdString(), "");
        EXPECT_EQ(ever.missingFrom(backups).join(' ').toStdString(), "");
        // However many kept backups it names, the finish page shows them whole.
        expectGeometrySound(w);
    }
}

// A practice whose NIP field group lost its values table, or whose field
// groups (DBFieldGroups) are lost, an update due: the wizard says at its start
// that the database is damaged, names the table and the backup to put in its
// place, and ends; it offers no update, and the database and its backup stay
// as they were.
TEST_P(UpdateKeepsBackup, ALostTableIsSaidAtTheStartAndNoUpdateOffered)
{
    const bool server = GetParam() == dbtest::Kind::PostgreSQL;
    if (server && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const struct {
        QString table;
        QString lost;
    } cases[] = {
        {"NIP_Custom1", "it has lost its table NIP_Custom1, which holds the practice's records"},
        {"DBFieldGroups",
         "it has lost its table DBFieldGroups, which names the practice's NIP groups and their values tables"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        testinst::TestInstallation inst(
            testinst::Options{server ? testinst::Kind::PostgreSQL : testinst::Kind::SQLite});
        ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
        inst.applyToThisProcess();
        const QString backup = QFileInfo(inst.databasePath()).absolutePath() + "/Backup/" +
                               platform::db::backupNameFor(inst.databasePath());
        {
            auto cn = inst.connectAsAdmin();
            QString error;
            ASSERT_TRUE(testinst::addNipGroup(*cn, "NIP_Custom1", 2, &error)) << error.toStdString();
            CKZVDBUpdate u;
            ASSERT_TRUE(u.BackupDatabase(inst.databasePath(), QFileInfo(backup).absolutePath(),
                                         QFileInfo(backup).fileName()));
            ASSERT_TRUE(cn->dropTable(c.table));
        }
        ASSERT_NO_FATAL_FAILURE(markAsVersionFour(inst));
        const QByteArray before = fileHash(backup);
        ui::clearTranscript();
        EXPECT_FALSE(StartUp());
        EXPECT_TRUE(programEnding());
        EXPECT_EQ(frmDBOptions::instance(), nullptr);
        const QString shown = transcriptText();
        EXPECT_TRUE(shown.contains("The database " + inst.databasePath() +
                                   " is damaged: it cannot be read as a practice database (" + c.lost + ")."))
            << shown.toStdString();
        // (A server practice's backup is restored into its server database.)
        EXPECT_TRUE(shown.contains((server ? "Restore its backup " : "Put its backup ") + backup + " (made "))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains("The setup wizard ends")) << shown.toStdString();
        EXPECT_EQ(fileHash(backup), before);
        {
            auto cn = inst.connectAsAdmin();
            EXPECT_FALSE(cn->hasTable(c.table));
            EXPECT_EQ(cn->scalar("SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "4");
        }
        closeWindows();
        resetState();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UpdateKeepsBackup, ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL),
                         [](const auto& info) { return std::string(dbtest::kindName(info.param)); });

class UpdateWhileLoggedOn : public ConfigTest, public ::testing::WithParamInterface<dbtest::Kind> {};

// The wizard's update while the main program is logged on to the practice (a
// version-4 database, the log-on's version check overridden as a developer
// may): refused in the wizard's box, which names the main program's session
// (its user, program and workstation); nothing is made, moved or archived.
// Once the main program has ended, the update runs.
TEST_P(UpdateWhileLoggedOn, TheUpdateIsRefusedNamingTheSession)
{
    const bool server = GetParam() == dbtest::Kind::PostgreSQL;
    if (server && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::OldInstallation old("4", server ? testinst::Kind::PostgreSQL : testinst::Kind::SQLite);
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    testinst::TestInstallation& inst = old.installation();
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();

    QFile answers(base() + "/answers-scrivmain.txt");
    ASSERT_TRUE(answers.open(QIODevice::WriteOnly));
    answers.write(QStringList{inst.root(), inst.userName(), inst.password(), "Log On", "Yes"}.join('\n').toUtf8() + "\n");
    answers.close();
    QProcessEnvironment env = inst.environment();
    env.insert("SCRIVANA_UI_ANSWERS", answers.fileName());
    env.insert("SCRIVANA_UI_TRANSCRIPT", base() + "/transcript-scrivmain.txt");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("Debugging", "True");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess main;
    main.setProcessEnvironment(env);
    main.start(QString::fromUtf8(SCRIVMAIN_PATH), {});
    const auto ended = qScopeGuard([&] {
        if (main.state() != QProcess::NotRunning) {
            main.kill();
            main.waitForFinished(10000);
        }
    });
    const auto textOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const auto dailyLog = [&] {
        QString text;
        for (const QFileInfo& fi : QDir(inst.logDir()).entryInfoList({"RA*.LOG"}, QDir::Files))
            text += textOf(fi.filePath());
        return text;
    };
    const QString loggedOn = "frmEditor::Form_Load: Logged on as " + inst.userName() + ".";
    ASSERT_TRUE(QTest::qWaitFor([&] { return dailyLog().contains(loggedOn) || main.state() == QProcess::NotRunning; },
                                120000));
    ASSERT_EQ(main.state(), QProcess::Running) << dailyLog().toStdString()
                                               << textOf(base() + "/transcript-scrivmain.txt").toStdString();

    inst.applyToThisProcess();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->optDBoptions[2]->isChecked());
    const QByteArray before = fileHash(inst.databasePath());
    ui::clearTranscript();
    ui::setScriptedAnswers({"OK"});
    w->cmdDBOptions->click();
    EXPECT_FALSE(w->lastRunSucceeded());
    const QString said = transcriptText();
    EXPECT_TRUE(said.contains("is in use: " + inst.userName() + " (scrivmain on ")) << said.toStdString();
    EXPECT_TRUE(said.contains("The upgrade was not started")) << said.toStdString();
    EXPECT_EQ(QDir(folder).entryList({"scrivmainArchiveV*", "*Upgraded.MDB", "*.pending", "convert.mdb", "Backup"},
                                     QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(fileHash(inst.databasePath()), before);

    // The main program ends; the update, chosen again, runs.
    main.terminate();
    ASSERT_TRUE(main.waitForFinished(60000));
    EXPECT_EQ(main.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(main.exitCode(), 0);
    ASSERT_FALSE(w->cmdBack5->isHidden());
    w->cmdBack5->click();
    ui::setScriptedAnswers({"OK"});
    w->cmdDBOptions->click();
    ASSERT_TRUE(w->lastRunSucceeded()) << transcriptText().toStdString();
    if (server) {
        platform::db::ServerLink link;
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
        dbtest::serverAdmin("DROP DATABASE IF EXISTS " + link.database + " WITH (FORCE)");
    }
    EXPECT_TRUE(QFileInfo::exists(folder + "/scrivmainArchiveV4.MDB"));
}

INSTANTIATE_TEST_SUITE_P(Backends, UpdateWhileLoggedOn, ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

// The library steps the bar once per row; the bar takes that count when the
// window's events are served (about every 100 ms), not at each step.
TEST_F(ConfigTest, ProgressBarShowsTheRunsCountWhenWindowEventsAreServed)
{
    testinst::OldInstallation old("1", testinst::Kind::SQLite);
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    old.installation().applyToThisProcess();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    int atStart = -1;
    int shown = -1;
    // Right after the copy's row count is announced: rows are stepped, then,
    // once 100 ms have passed, one more step serves the window's events.
    CKZVDBUpdate::rebuildStageHook() = [&](const QString& stage) {
        if (stage != "copy")
            return;
        CKZVDBUpdate* u = w->MyUpdate();
        atStart = w->ProgressBar1->value();
        for (int i = 0; i < 50; ++i)
            emit u->OnProgress();
        QThread::msleep(150);
        emit u->OnProgress();
        shown = w->ProgressBar1->value();
    };
    ui::setScriptedAnswers({"OK"});
    w->cmdDBOptions->click();
    CKZVDBUpdate::rebuildStageHook() = nullptr;
    ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString();
    EXPECT_GE(atStart, 0);
    EXPECT_GT(shown, atStart);
    EXPECT_LE(shown, w->ProgressBar1->maximum());
}

// The server's dump tool runs as a child program; while the library waits on it
// the window's events are served. The dump here waits until a timer posted
// before the run lets it go (and gives up, failing the run, after 20 s).
TEST_F(ConfigTest, WindowEventsAreServedWhileTheServerDumpRuns)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const testinst::HeldServerTool dump(base() + "/tools", "pg_dump");
    ASSERT_TRUE(dump.ok());
    testinst::TestInstallation inst(testinst::Options{testinst::Kind::PostgreSQL});
    ASSERT_NO_FATAL_FAILURE(markAsVersionFour(inst));
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    bool releasedInRun = false;
    QTimer release;
    release.setInterval(20);
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (dump.waiting()) {
            releasedInRun = w->running();
            dump.release();
        }
    });
    release.start();
    ui::setScriptedAnswers({"OK"});
    w->cmdDBOptions->click();
    release.stop();
    platform::db::ServerLink link;
    if (platform::db::readLinkFile(inst.databasePath(), link))
        mServerDb = link.database;
    EXPECT_TRUE(releasedInRun);
    EXPECT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString() << transcriptText().toStdString();
}

// ---- import over ODBC ----

namespace {
// Drives the import road over the outside table to the field options page;
// "Connection failed." for a wrong password is checked on the way.
void importRoadToFieldOptions(frmDBOptions* w, const dbtest::OutsideSource& src, const QString& data,
                              const QString& table, int columns)
{
    chooseNewInstallationWithOutsideSource(w, data);
    ASSERT_EQ(w->frontWidget(), w->fraExternalDB);

    // The data source list follows the odbc.ini of this run.
    w->cmdRefreshDSN->click();
    ASSERT_GE(w->cboDSNname->findText(src.dsn), 0);
    w->optDataSource[1]->setChecked(true);
    w->cboDSNname->setCurrentText(src.dsn);
    w->optProviderType[1]->setChecked(true);
    ASSERT_GE(w->cboProviderType->findText("PostgreSQL Unicode"), 0);
    w->cboProviderType->setCurrentText("PostgreSQL Unicode");
    w->optLogin[1]->setChecked(true);
    w->txtUserID->setText(src.role);
    w->txtPasswd->setText(src.password + "-wrong");
    ui::clearTranscript();
    w->cmdTestConnection->click();
    const QString shown = ui::transcript().join("\n");
    EXPECT_TRUE(shown.contains("Connection failed.")) << shown.toStdString();
    EXPECT_FALSE(shown.contains(src.password));
    EXPECT_FALSE(w->cmdDBConnect->isEnabled());
    w->txtPasswd->setText(src.password);
    w->cmdTestConnection->click();
    ASSERT_TRUE(ui::transcript().join("\n").contains("Connection succeeded!"));
    w->cmdDBConnect->click();
    ASSERT_EQ(w->frontWidget(), w->fraTblSelect);
    const auto found = w->lstExternalTbl->findItems(table, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    w->lstExternalTbl->setCurrentItem(found.first());
    ASSERT_EQ(w->lstExternalFlds->count(), columns);
    EXPECT_EQ(w->lstExternalFlds->item(0)->text(), "patientID");
    w->optImportOptions[1]->setChecked(true);
    w->cmdExternalDB->click();
    ASSERT_EQ(w->currentTab(), 3);
    w->cmdNewDB1->click();
    ASSERT_EQ(w->currentTab(), 4);
}
}  // namespace

TEST_F(ConfigTest, ImportOverOdbcTakesThePatientsAndForgetsThePassword)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource src;
    ASSERT_TRUE(src.ready);
    ASSERT_TRUE(src.run("CREATE TABLE \"PracticePts\" (\"patientID\" varchar(20), \"lastName\" varchar(50), "
                        "\"firstName\" varchar(50), \"AccountNumber\" varchar(20), \"HomePhone\" varchar(20)); "
                        "INSERT INTO \"PracticePts\" VALUES ('P1', 'O''Hara', 'Ann', 'A1', '555-1'), "
                        "('P2', 'Berg', 'Bo', 'A2', NULL), ('P3', 'Chu', NULL, 'A3', '555-3')"));
    makeProgramFolder();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    const QString data = base() + "/practice";
    importRoadToFieldOptions(w, src, data, "PracticePts", 5);
    if (HasFatalFailure())
        return;
    ui::setScriptedAnswers({"OK"});
    w->cmdWriteDB->click();
    ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString();
    ASSERT_NE(gConnection, nullptr);
    EXPECT_EQ(gConnection->scalar("SELECT COUNT(*) FROM Patients").toInt(), 3);
    EXPECT_EQ(gConnection->scalar("SELECT lastName FROM Patients WHERE patientID=?", {QString("P1")}).toString(),
              "O'Hara");
    EXPECT_EQ(szGetKeyValue("ProgUtils", "CONNECT_TO_OUTSIDE_DB", ""), "NO_VALUE_FOUND");
    // The password is nowhere: not in the database, the settings, the log or a box.
    bool ok = false;
    const long withPassword =
        gConnection->scalar("SELECT COUNT(*) FROM ProgUtils WHERE [Value] LIKE ?", {"%" + src.password + "%"}, &ok)
            .toLongLong();
    EXPECT_TRUE(ok);
    EXPECT_EQ(withPassword, 0);
    QString stored;
    EXPECT_FALSE(platform::settings::machineGet("Scrivana", "EXTERNAL_DB_PASSWORD", stored) && !stored.isEmpty());
    QFile settingsFile(platform::settings::machineSettingsFile());
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settingsFile.readAll().contains(src.password.toUtf8()));
    QFile log(data + "/Database/dblog.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains(src.password.toUtf8()));
    EXPECT_FALSE(transcriptText().contains(src.password));
}

// An import that breaks off in the middle leaves nothing: the run fails as a whole.
TEST_F(ConfigTest, ImportFailingMidwayLeavesNoDatabaseSettingsOrFinish)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource src;
    ASSERT_TRUE(src.ready);
    // The third row's last name is longer than the new patient table's column.
    ASSERT_TRUE(src.run("CREATE TABLE \"BrokenPts\" (\"patientID\" varchar(20) PRIMARY KEY, "
                        "\"lastName\" varchar(400), \"firstName\" varchar(50), \"AccountNumber\" varchar(20)); "
                        "INSERT INTO \"BrokenPts\" VALUES ('P1', 'Abel', 'Ann', 'A1'), ('P2', 'Berg', 'Bo', 'A2'), "
                        "('P3', repeat('x', 300), 'Cy', 'A3'), ('P4', 'Dahl', 'Di', 'A4')"));
    makeProgramFolder();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    const QString data = base() + "/practice";
    importRoadToFieldOptions(w, src, data, "BrokenPts", 4);
    if (HasFatalFailure())
        return;
    ui::clearTranscript();
    ui::setScriptedAnswers({"OK"});
    w->cmdWriteDB->click();
    EXPECT_FALSE(w->lastRunSucceeded());
    EXPECT_TRUE(w->cmdDBStuffFinished->isHidden());
    EXPECT_TRUE(w->Animation1->isHidden());
    // The box and the label say so.
    EXPECT_TRUE(transcriptText().contains("The database was not completed")) << transcriptText().toStdString();
    EXPECT_TRUE(w->lblWorkProgress->text().contains("The database was not completed"))
        << w->lblWorkProgress->text().toStdString();
    EXPECT_FALSE(transcriptText().contains(src.password));
    // No database, workgroup or staging folder; no settings of an installation.
    EXPECT_FALSE(QFileInfo::exists(data + "/Database/scrivmain.mdb"));
    EXPECT_FALSE(QFileInfo::exists(data + "/KZV1.MDW"));
    EXPECT_FALSE(QFileInfo::exists(data + "/Database/.scrivconfig-new"));
    QString value;
    EXPECT_FALSE(platform::settings::machineGet("Scrivana", "THE_DATABASE", value) && !value.isEmpty());
    EXPECT_FALSE(platform::settings::machineGet("Scrivana", "AdminPassword", value) && !value.isEmpty());
    EXPECT_TRUE(GetSetting("scrivmain.exe", "Startup", "SERVER_NAME", "").isEmpty());
    EXPECT_TRUE(GetSetting("scrivmain.exe", "Startup", "THE_DATABASE", "").isEmpty());
    EXPECT_TRUE(w->cmdLaunchUsrMgr->isHidden());
    // The run's log went to the program folder: the data folder keeps none.
    EXPECT_FALSE(QFileInfo::exists(data + "/Database/dblog.txt"));
    QFile log(programDir() + "/dblog.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logText.contains("Errors were reported importing Patient Data")) << logText.toStdString();
    EXPECT_FALSE(logText.contains("This Scrivana database has been created."));
    EXPECT_FALSE(logText.contains(src.password));
}

}  // namespace
