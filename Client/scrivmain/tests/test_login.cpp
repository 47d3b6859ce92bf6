// The log-on form, driven through its real controls.
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

#include <mainModule.h>  // the shared key/value procedures

#include "BoxOnScreen.h"
#include "CKZVDBUpdate.h"
#include "DamagedDatabase.h"
#include "GeometryAtSizes.h"
#include "GeometryCheck.h"
#include "KeptBackups.h"
#include "LinkFile.h"
#include "ModalSteps.h"
#include "PracticeDatabase.h"
#include "RecipientsWindowRoad.h"
#include "SmallDisk.h"
#include "StartupTestEnv.h"
#include "Workgroup.h"
#include "startup/modSubs.h"

using stest::line;

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

frmLogin* loadForm()
{
    frmLogin* f = frmLogin::instance();
    f->show();
    return f;
}

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->clear();
    if (!text.isEmpty())
        QTest::keyClicks(edit, text);
}

void logOnWith(frmLogin* f, const QString& user, const QString& password)
{
    typeInto(f->txtUsername, user);
    typeInto(f->txtPassword, password);
    QTest::mouseClick(f->cmdLogin, Qt::LeftButton);
}

// The log-on went through without a box: the user is on, the splash takes over.
void expectLoggedOnWithoutABox(const stest::Env& env)
{
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    ASSERT_TRUE(gCurrentUser);
    EXPECT_EQ(gCurrentUser->Name(), env.inst->userName());
    EXPECT_FALSE(frmLogin::isLoaded());
    ASSERT_TRUE(frmAvelline::isLoaded());
    frmAvelline::instance()->timAbout->stop();
}

class LoginOnBackend : public ::testing::TestWithParam<int> {};


TEST(frmLogin, ControlsCaptionsAndStoredSettingsAtLoad)
{
    stest::Env env;
    STEST_REQUIRE(env);
    frmLogin* f = loadForm();
    EXPECT_EQ(f->windowTitle(), "Log on to Scrivana");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    expectGeometrySound(f);
    EXPECT_EQ(f->lblHeading->text(), "Scrivana User Logon");
    EXPECT_EQ(f->lblHint->text(), "Press Enter to Log On, Esc to Cancel");
    EXPECT_EQ(f->optServerPath[0]->text(), "&remote");
    EXPECT_EQ(f->optServerPath[1]->text(), "&local");
    EXPECT_EQ(f->lblServerName->text(), "Path or Server &Name:");
    EXPECT_EQ(f->lblShareName->text(), "&Share Name:");
    EXPECT_EQ(f->cmdBrowse->text(), "&Browse...");
    EXPECT_EQ(f->lblUsername->text(), "&User Name:");
    EXPECT_EQ(f->lblPassword->text(), "&Password:");
    EXPECT_EQ(f->chkPSWD->text(), "Sa&ve Password");
    EXPECT_EQ(f->cmdLogin->text(), "Log On");
    EXPECT_TRUE(f->cmdLogin->isDefault());
    EXPECT_EQ(f->cmdCancel->text(), "&Cancel");
    EXPECT_EQ(f->cmdHelp->text(), "&Help...");
    EXPECT_EQ(f->txtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f->findChild<QLineEdit*>("txtUsername"), f->txtUsername);

    // The installation's stored choices: local, its root, its user; no password.
    EXPECT_EQ(f->txtServerName->text(), env.inst->root());
    EXPECT_TRUE(f->optServerPath[1]->isChecked());
    EXPECT_FALSE(f->optServerPath[0]->isChecked());
    EXPECT_FALSE(f->txtShareName->isEnabled());
    EXPECT_EQ(f->txtUsername->text(), env.inst->userName());
    EXPECT_TRUE(f->txtPassword->text().isEmpty());
    EXPECT_FALSE(f->chkPSWD->isChecked());
    EXPECT_EQ(gProgramDir, env.inst->programDir());
    EXPECT_EQ(gNetworkOption, 1);

    // Choosing "remote" enables the share field.
    QTest::mouseClick(f->optServerPath[0], Qt::LeftButton);
    EXPECT_EQ(gNetworkOption, 0);
    EXPECT_TRUE(f->txtShareName->isEnabled());
    EXPECT_FALSE(f->optServerPath[1]->isChecked());
}

// An installation in a deep folder: its path shows whole in the box.
TEST(frmLogin, ALongInstallationPathShowsWhole)
{
    stest::Env env;
    STEST_REQUIRE(env);
    const QString path = "/srv/scrivana/installations/springfield-orthopaedics/practice";
    SaveSetting("scrivmain.exe", "Startup", "SERVER_NAME", path);
    frmLogin* f = loadForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    ASSERT_EQ(f->txtServerName->text(), path);
    expectGeometrySound(f);
}

// With no choice of the user's yet, the form offers the practice folder the
// machine settings name (local), and the typing starts in the user name;
// the running program's folder only when the settings name no practice
// folder. The program folder likewise comes from the machine settings.
TEST(frmLogin, FirstStartWithoutStoredSettings)
{
    stest::Env env;
    STEST_REQUIRE(env);
    QFile::remove(platform::settings::userSettingsFile("scrivmain.exe"));
    frmLogin* f = loadForm();
    EXPECT_EQ(f->txtServerName->text(), env.inst->root());
    // The program folder the machine settings name, else the running program's.
    EXPECT_EQ(gProgramDir, env.inst->programDir());
    EXPECT_TRUE(f->optServerPath[1]->isChecked());
    EXPECT_TRUE(f->txtShareName->text().isEmpty());
    EXPECT_TRUE(f->txtUsername->text().isEmpty());
    EXPECT_TRUE(f->txtPassword->text().isEmpty());
    EXPECT_EQ(f->focusWidget(), f->txtUsername);
    frmLogin::unload();
    ASSERT_TRUE(platform::settings::machineRemove("Scrivana", "PROGRAM_DIRECTORY"));
    for (const QString& theDatabase : {env.inst->root() + "/scrivmain.mdb", QString()}) {
        SCOPED_TRACE(theDatabase.toStdString());
        ASSERT_TRUE(platform::settings::machinePut("Scrivana", "THE_DATABASE", theDatabase));
        f = loadForm();
        EXPECT_EQ(f->txtServerName->text(), QCoreApplication::applicationDirPath());
        EXPECT_EQ(gProgramDir, QCoreApplication::applicationDirPath());
        frmLogin::unload();
    }
}

TEST(frmLogin, StoredPasswordIsNeverTakenFromTheSettingsFile)
{
    stest::Env env;
    STEST_REQUIRE(env);
    for (const char* save : {"False", "True"}) {
        SCOPED_TRACE(save);
        SaveSetting("scrivmain.exe", "Startup", "PSWD", "an-old-clear-password");
        SaveSetting("scrivmain.exe", "Startup", "SAVE_PSWD", save);
        frmLogin* f = loadForm();
        EXPECT_TRUE(f->txtPassword->text().isEmpty());
        EXPECT_EQ(f->chkPSWD->isChecked(), QString(save) == "True");
        frmLogin::unload();
    }
}

TEST(frmLogin, EmptyUserNameAsksForOne)
{
    stest::Env env;
    STEST_REQUIRE(env);
    frmLogin* f = loadForm();
    logOnWith(f, "", env.inst->password());
    EXPECT_EQ(stest::transcriptText(),
              line("MsgBox", "Scrivana", "Please enter a username to Log on.", "OK", "OK"));
    EXPECT_EQ(f->focusWidget(), f->txtUsername);
    EXPECT_FALSE(gVars);
    EXPECT_TRUE(frmLogin::isLoaded());
}

TEST(frmLogin, EmptyServerFieldAsksForTheServer)
{
    stest::Env env;
    STEST_REQUIRE(env);
    frmLogin* f = loadForm();
    typeInto(f->txtServerName, "");
    logOnWith(f, env.inst->userName(), env.inst->password());
    EXPECT_EQ(stest::transcriptText(), line("MsgBox.Question", "Scrivana",
                                            "Please enter the name of the server you wish to connect to.", "OK",
                                            "OK"));
    EXPECT_EQ(f->focusWidget(), f->txtServerName);
    EXPECT_FALSE(gVars);
}

// A folder that holds the practice's database but no workgroup file is said
// as missing security information; one that holds nothing of a practice (an
// empty folder, or one with an empty Database folder: the mount point of a
// share that is not mounted) as a practice folder that is not there. The
// form stays either way, and nothing is made in the folder.
TEST(frmLogin, MissingWorkgroupFileKeepsTheForm)
{
    stest::Env env;
    STEST_REQUIRE(env);
    const QString away = " is not there on this workstation: it does not hold the practice (its Database folder and "
                         "workgroup file KZV1.MDW). If it is a network share, the share may not be mounted. Mount "
                         "it, or type the folder where this workstation reaches the practice.";
    const struct {
        const char* what;
        bool databaseFolder, database;
    } cases[] = {
        {"the database without its workgroup file", true, true},
        {"an empty Database folder", true, false},
        {"an empty folder", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir elsewhere;
        if (c.databaseFolder)
            ASSERT_TRUE(QDir().mkdir(elsewhere.path() + "/Database"));
        if (c.database)
            ASSERT_TRUE(QFile::copy(env.inst->databasePath(), elsewhere.path() + "/Database/scrivmain.mdb"));
        ui::clearTranscript();
        frmLogin* f = loadForm();
        typeInto(f->txtServerName, elsewhere.path());
        logOnWith(f, env.inst->userName(), env.inst->password());
        EXPECT_EQ(stest::transcriptText(),
                  line("MsgBox.Critical", "Scrivana",
                       c.database ? QString("Can't find System Security information. Try a different logon "
                                            "configuration or contact your administrator.")
                                  : "The practice folder " + elsewhere.path() + away,
                       "OK", "OK"));
        EXPECT_EQ(gWorkgroupFile, elsewhere.path() + "/KZV1.MDW");
        EXPECT_TRUE(frmLogin::isLoaded());
        EXPECT_FALSE(gVars);
        EXPECT_FALSE(programEnding());
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  c.databaseFolder ? QStringList{"Database"} : QStringList());
        if (c.databaseFolder)
            EXPECT_EQ(QDir(elsewhere.path() + "/Database").entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                                     QDir::Hidden),
                      c.database ? QStringList{"scrivmain.mdb"} : QStringList());
        frmLogin::unload();
    }
}

TEST(frmLogin, RemoteRootIsServerAndShare)
{
    stest::Env env;
    STEST_REQUIRE(env);
    frmLogin* f = loadForm();
    QTest::mouseClick(f->optServerPath[0], Qt::LeftButton);
    typeInto(f->txtServerName, "server1.invalid");
    typeInto(f->txtShareName, "DATA");
    logOnWith(f, env.inst->userName(), env.inst->password());
    // The practice's files go to the practice folder the machine settings name, never to one named after the server.
    EXPECT_EQ(gSharedDir, env.inst->root());
    EXPECT_EQ(gServerName, "server1.invalid");
    EXPECT_EQ(gShareName, "DATA");
    // A server that cannot be reached: its error, and the form stays.
    EXPECT_TRUE(stest::transcriptText().startsWith("MsgBox\tScrivana\tError: ")) << stest::transcriptText().toStdString();
    EXPECT_TRUE(frmLogin::isLoaded());
    EXPECT_FALSE(gVars);

    // Fields that cannot name a server and database are refused before any connection.
    struct Case {
        const char* server;
        const char* share;
        const char* reason;
    };
    const Case cases[] = {{"host:0", "practice", "names no valid port"},
                          {"host:99999", "practice", "names no valid port"},
                          {"bad host", "practice", "is not a host name"},
                          {"host", "", "is not the name of a database"},
                          {"host", "data; DROP", "is not the name of a database"}};
    for (const Case& c : cases) {
        ui::clearTranscript();
        typeInto(f->txtServerName, c.server);
        typeInto(f->txtShareName, c.share);
        logOnWith(f, env.inst->userName(), env.inst->password());
        EXPECT_TRUE(stest::transcriptText().contains(c.reason)) << c.server << " " << c.share << ": "
                                                                << stest::transcriptText().toStdString();
    }
}

// "remote" on Linux is the practice's PostgreSQL server: host (and port) and database name.
TEST(frmLogin, RemoteLogOnToTheServer)
{
    if (!stest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::Options o;
    o.kind = testinst::Kind::PostgreSQL;
    stest::Env env(o);
    STEST_REQUIRE(env);
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(env.inst->databasePath(), link));
    const QString server = link.host + ":" + QString::number(link.port);
    const QString machineDatabase = env.machineValue("THE_DATABASE");

    frmLogin* f = loadForm();
    QTest::mouseClick(f->optServerPath[0], Qt::LeftButton);
    typeInto(f->txtServerName, server);
    typeInto(f->txtShareName, link.database + "_missing");
    logOnWith(f, env.inst->userName(), env.inst->password());
    EXPECT_TRUE(stest::transcriptText().startsWith("MsgBox\tScrivana\tError: ")) << stest::transcriptText().toStdString();
    EXPECT_TRUE(frmLogin::isLoaded());

    ui::clearTranscript();
    typeInto(f->txtShareName, link.database);
    logOnWith(f, env.inst->userName(), "not-the-password");
    EXPECT_EQ(stest::transcriptText(),
              line("MsgBox", "Scrivana", "Error: Not a valid account name or password.", "OK", "OK"));

    ui::clearTranscript();
    logOnWith(f, env.inst->userName(), env.inst->password());
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    ASSERT_TRUE(gVars);
    EXPECT_TRUE(gVars->IsValidConnection());
    EXPECT_EQ(gVars->Connection()->backend(), platform::db::Backend::PostgreSQL);
    EXPECT_TRUE(gVars->Connection()->isMemberOf(env.inst->userName(), "Users"));
    ASSERT_TRUE(gCurrentUser);
    EXPECT_EQ(gCurrentUser->Name(), env.inst->userName());
    EXPECT_FALSE(frmLogin::isLoaded());
    EXPECT_EQ(gSharedDir, env.inst->root());
    EXPECT_EQ(gNetworkOption, 0);
    // Recorded as server and share; the workstation's own installation stays the machine's.
    EXPECT_EQ(env.userSetting("SERVER_NAME"), server);
    EXPECT_EQ(env.userSetting("SHARE_NAME"), link.database);
    EXPECT_EQ(env.userSetting("NetworkOption"), "0");
    EXPECT_EQ(env.machineValue("THE_DATABASE"), machineDatabase);
    if (frmAvelline::isLoaded())
        frmAvelline::instance()->timAbout->stop();
}

// A remote log-on whose practice folder (the one the machine settings name)
// is not there, or holds the practice but takes no file (a read-only
// mount), says so in one real box, naming it, and goes on; the session's
// second log-on says it again, once.
TEST(frmLogin, ARemoteLogOnSaysOnceThatItsPracticeFolderIsNotThereOrCannotBeWritten)
{
    if (!stest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::Options o;
    o.kind = testinst::Kind::PostgreSQL;
    stest::Env env(o);
    STEST_REQUIRE(env);
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(env.inst->databasePath(), link));
    QTemporaryDir ws;
    // Not there: the folder would lie under a file.
    QFile blocker(ws.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // There, with its Database and Attachments folders and workgroup file, but
    // mounted read-only.
    const QString held = ws.path() + "/held", readOnly = ws.path() + "/mnt/practice";
    ASSERT_TRUE(QDir().mkpath(held + "/Database") && QDir().mkpath(held + "/Attachments") && QDir().mkpath(readOnly));
    ASSERT_TRUE(platform::db::WorkgroupFile::create(held + "/KZV1.MDW"));
    const auto mount = [](const QStringList& args) {
        QProcess p;
        p.start("mount", args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const bool bound = mount({"--bind", held, readOnly});
    const auto unmount = qScopeGuard([&] {
        if (bound)
            QProcess::execute("umount", {"-l", readOnly});
    });
    const bool mounted = bound && mount({"-o", "remount,bind,ro", readOnly});
    const struct {
        const char* name;
        QString folder;
        QString said;
    } cases[] = {
        {"not there", blocker.fileName() + "/practice", " is not there on this workstation"},
        {"read-only", readOnly, " cannot be written ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.said.startsWith(" cannot") && !mounted) {
            std::cout << "[  SKIPPED ] the read-only case: this test cannot mount a file system of its own\n";
            continue;
        }
        ASSERT_TRUE(
            platform::settings::machinePut("Scrivana", "THE_DATABASE", c.folder + "/Database/scrivmain.mdb"));
        ui::clearScript();
        roadtest::RealBoxes boxes;
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            ui::clearTranscript();
            frmLogin* f = loadForm();
            QTest::mouseClick(f->optServerPath[0], Qt::LeftButton);
            typeInto(f->txtServerName, link.host + ":" + QString::number(link.port));
            typeInto(f->txtShareName, link.database);
            logOnWith(f, env.inst->userName(), env.inst->password());
            ASSERT_EQ(boxes.seen.size(), round) << boxes.seen.join('\n').toStdString();
            EXPECT_TRUE(boxes.seen.last().startsWith("The practice folder " + c.folder + c.said))
                << boxes.seen.last().toStdString();
            EXPECT_EQ(ui::transcript().size(), 1) << stest::transcriptText().toStdString();
            EXPECT_FALSE(frmLogin::isLoaded());
            EXPECT_EQ(gSharedDir, c.folder);
            ASSERT_TRUE(gCurrentUser);
            EXPECT_EQ(gCurrentUser->Name(), env.inst->userName());
            ASSERT_TRUE(frmAvelline::isLoaded());
            frmAvelline::instance()->timAbout->stop();
            frmAvelline::unload();
        }
    }
}

TEST(frmLogin, MissingDatabaseShowsHelpAndEnds)
{
    stest::Env env;
    STEST_REQUIRE(env);
    QFile::remove(env.inst->databasePath());
    frmLogin* f = loadForm();
    logOnWith(f, env.inst->userName(), env.inst->password());
    const QStringList t = ui::transcript();
    ASSERT_GE(t.size(), 2) << stest::transcriptText().toStdString();
    EXPECT_EQ(t[0], line("MsgBox.Critical", "Scrivana",
                         "Can't find the specified database: [" + env.inst->databasePath() +
                             "].  Please contact your administrator.",
                         "OK", "OK"));
    EXPECT_TRUE(t[1].startsWith("Help\t")) << t[1].toStdString();
    EXPECT_TRUE(t[1].contains("\t37 ")) << t[1].toStdString();
    EXPECT_TRUE(programEnding());
    EXPECT_EQ(programExitCode(), 1);
    EXPECT_FALSE(f->isVisible());
}

// A practice database that cannot be read as one (emptied, cut in half, a
// page the log-on does not read overwritten: the engine finds it malformed),
// or one missing because an upgrade stopped half way, logged on to in turn
// from one form through the real message box: each is said as what it is,
// with the backup to put in its place or the command that completes the
// upgrade, never as a database to upgrade or one to look for, nor with the
// engine's advice to restart; the form stays. Before it says the backup, the
// log-on keeps the damaged database's bytes beside the backups and names
// that copy. With the backup put in the database's place the same form logs on.
TEST(frmLogin, ADamagedDatabaseOrAStoppedUpgradeIsSaidAndTheFormStays)
{
    stest::Env env;
    STEST_REQUIRE(env);
    const QString db = env.inst->databasePath();
    const QString folder = QFileInfo(db).absolutePath();
    const QString backup = folder + "/Backup/scrivmain.mdb";
    const QString archive = folder + "/scrivmainArchiveV5.MDB";
    const QString note = folder + "/scrivmainUpgrade.pending";
    ASSERT_TRUE(QDir().mkpath(folder + "/Backup"));
    ASSERT_TRUE(QFile::copy(db, backup));
    const QString damaged = "The database " + db + " is damaged: it cannot be read as a practice database (";
    const QString restore = "Put its backup " + backup + " (made ";
    const struct {
        const char* what;
        std::function<bool()> make;
        QString says, names;
    } cases[] = {
        {"emptied", [&] { return testinst::damageDatabase(db, testinst::Damage::Emptied); }, damaged, restore},
        {"stopped upgrade",
         [&] {
             // As an upgrade leaves it once the old database has its archive name.
             QFile n(note);
             return QFile::rename(db, archive) && n.open(QIODevice::WriteOnly) && n.write("staged=\n") > 0;
         },
         "An upgrade of the database " + db + " was stopped before it was complete",
         "scrivmkinst --upgrade --root " + env.inst->root() + " --machine-settings " +
             platform::settings::machineSettingsFile()},
        {"truncated",
         [&] {
             return QFile::remove(note) && QFile::copy(backup, db) &&
                    testinst::damageDatabase(db, testinst::Damage::Truncated);
         },
         damaged, restore},
        {"malformed",
         [&] {
             return QFile::remove(db) && QFile::copy(backup, db) &&
                    testinst::damageDatabase(db, testinst::Damage::Malformed);
         },
         "The database " + db + " is damaged: it cannot be read as a practice database (the engine's check finds: ",
         restore},
        {"Patients table lost",
         [&] {
             if (!QFile::remove(db) || !QFile::copy(backup, db))
                 return false;
             platform::db::Connection cn;
             return cn.openFile(db) && cn.dropTable("Patients");
         },
         damaged + "it has lost its table Patients, which holds the practice's records)", restore},
    };
    ui::clearScript();
    frmLogin* f = loadForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        const auto bytes = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
        };
        const QByteArray before = bytes(db);
        ModalSteps boxes;
        boxes.then([](QWidget* box) { ModalSteps::click(box, "OK"); });
        logOnWith(f, env.inst->userName(), env.inst->password());
        ASSERT_EQ(boxes.boxes.size(), 1) << boxes.extra.join('|').toStdString();
        const QString shown = boxes.boxes.first();
        EXPECT_TRUE(shown.contains(c.says)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(c.names)) << shown.toStdString();
        if (c.says.startsWith(damaged.left(20))) {
            const QString copy = testinst::damagedCopyNamedIn(shown.section('\t', 1));
            EXPECT_EQ(QFileInfo(copy).absolutePath(), folder + "/Backup") << shown.toStdString();
            EXPECT_EQ(bytes(copy), before);
        }
        for (const char* never : {"upgrade your database", "DBV", "Can't find the specified database", "restart"})
            EXPECT_FALSE(shown.contains(never)) << shown.toStdString();
        EXPECT_TRUE(frmLogin::isLoaded());
        EXPECT_TRUE(f->isVisible());
        EXPECT_FALSE(gVars);
        EXPECT_FALSE(programEnding());
    }
    // The backup in the database's place: the same form logs on, with no box.
    ASSERT_TRUE(QFile::remove(db) && QFile::copy(backup, db));
    ui::clearTranscript();
    ui::setScriptedAnswers({});
    logOnWith(f, env.inst->userName(), env.inst->password());
    expectLoggedOnWithoutABox(env);
}

// The user's data folder for the test, its own: where the programs keep what
// is the user's (a copy of a damaged database among it). Back as it was after.
struct OwnDataFolder {
    QTemporaryDir dir;
    QByteArray before = qgetenv("XDG_DATA_HOME");
    explicit OwnDataFolder(const QString& at = QString()) { use(at.isEmpty() ? dir.path() + "/data" : at); }
    ~OwnDataFolder()
    {
        if (before.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", before);
    }
    void use(const QString& folder) { qputenv("XDG_DATA_HOME", QFile::encodeName(folder)); }
};

// A week and more of a practice's backups, as its updates make them in the
// database folder's Backup, each on a day of its own, the last today: a
// patient registered with a note each day, the newest patient lost on two of
// the days (each keeping the backup before). Their folder.
QString aWeekOfBackups(const stest::Env& env)
{
    const QString folder = QFileInfo(env.inst->databasePath()).absolutePath() + "/Backup";
    const QString name = platform::db::backupNameFor(env.inst->databasePath());
    const int days = 10;
    QString newest;
    for (int day = 0; day < days; ++day) {
        auto cn = env.inst->connectAsAdmin();
        if ((day == 3 || day == 6) && !testinst::loseRecords(*cn, "Patients", "PatientID", {newest}))
            return {};
        newest = testinst::registerPatient(*cn, "Day" + QString::number(day), "Registered", "3/4/1960");
        if (newest.isEmpty() || testinst::writeNote(*cn, newest, "12", "The visit of day " + QString::number(day)).isEmpty())
            return {};
        cn.reset();
        if (!testinst::backupMadeDaysAgo(folder + "/" + name, days - day))
            return {};
        CKZVDBUpdate u;
        if (!u.BackupDatabase(env.inst->databasePath(), folder, name))
            return {};
    }
    return folder;
}

// A practice with a week and more of backups (the latest of each day, two
// kept beside them), damaged (its encounters' table lost) after six patients
// and their notes were written since its last backup, logged on to through
// the real form on a screen of 800 by 600 (run on an X server of that size
// too): the box names the copy kept, what the damaged database holds (a few
// of them by name), the latest backup and what to do with it, and fits the
// screen with its OK button; asked, its detail lists the older backups and
// every record, and scrolls, the box still on the screen. OK ends it. Logged
// on to again, the same box.
TEST(SmallScreen, TheDamageMessageWithAWeekOfBackupsFitsTheScreen)
{
    stest::Env env;
    STEST_REQUIRE(env);
    OwnDataFolder own;
    const QString db = env.inst->databasePath();
    const QString folder = aWeekOfBackups(env);
    ASSERT_FALSE(folder.isEmpty());
    const QString backup = folder + "/" + platform::db::backupNameFor(db);
    const QStringList older = platform::db::datedBackupsOf(backup) + testinst::keptBackupsIn(folder);
    ASSERT_EQ(older.size(), 7 + 2) << QDir(folder).entryList().join(' ').toStdString();
    {
        auto cn = env.inst->connectAsAdmin();
        for (int i = 1; i <= 6; ++i) {
            const QString id = testinst::registerPatient(*cn, "Since" + QString::number(i), "Written", "5/6/1977");
            ASSERT_FALSE(id.isEmpty());
            ASSERT_FALSE(testinst::writeNote(*cn, id, "12", "Written since the backup.").isEmpty());
        }
        ASSERT_TRUE(cn->dropTable("Encounter")) << cn->lastError().toStdString();
    }
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(800, 600));
    ui::clearScript();
    frmLogin* f = loadForm();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QString text;
        ShownDetail detail;
        ModalSteps steps;
        steps.then([&](QWidget* box) {
            settleEvents();
            text = qobject_cast<QMessageBox*>(box)->text();
            EXPECT_EQ(boxOffTheScreen(box).toStdString(), "") << text.toStdString();
            EXPECT_TRUE(ModalSteps::click(box, "Show Details..."));
            settleEvents();
            EXPECT_EQ(boxOffTheScreen(box).toStdString(), "") << "with the detail shown";
            detail = shownDetailOf(box);
            EXPECT_TRUE(ModalSteps::click(box, "OK"));
        });
        logOnWith(f, env.inst->userName(), env.inst->password());
        ASSERT_EQ(steps.boxes.size(), 1) << steps.extra.join('|').toStdString();
        EXPECT_TRUE(text.startsWith("The database " + db + " is damaged: ")) << text.toStdString();
        EXPECT_FALSE(testinst::damagedCopyNamedIn(text).isEmpty()) << text.toStdString();
        EXPECT_TRUE(text.contains("It holds 6 patients and 6 documents that its latest backup " + backup +
                                  " lacks, or holds otherwise: patient "))
            << text.toStdString();
        EXPECT_TRUE(text.contains("; and 3 more patients; document ")) << text.toStdString();
        EXPECT_TRUE(text.contains("Put one of its backups in its place: the latest, " + backup + " (made "))
            << text.toStdString();
        for (const QString& b : older) {
            EXPECT_FALSE(text.contains(b)) << b.toStdString();
            EXPECT_TRUE(detail.text.contains("  " + b + " (made ")) << b.toStdString() << " not in: "
                                                                    << detail.text.toStdString();
        }
        for (int i = 1; i <= 6; ++i)
            EXPECT_TRUE(detail.text.contains("(Written Since" + QString::number(i) + ")")) << detail.text.toStdString();
        EXPECT_GT(detail.scrolls, 0) << "the detail does not scroll";
        EXPECT_TRUE(frmLogin::isLoaded());
        EXPECT_FALSE(gVars);
    }
}

// A practice whose database is damaged, while the disk of its backups'
// folder is full, logged on to through the real form: no copy of it can be
// kept there, and no restore is said. With the user's own folder on that same
// disk, the box says to free space first and gives no command; with it on
// another disk, it gives the command that keeps the copy there. Run as
// written, the next log-on finds that copy, names it and says the restore.
TEST_P(LoginOnBackend, OnAFullDiskTheDamageMessageSaysNoRestoreBeforeACopyIsKept)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    const bool server = GetParam() == 1;
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    OwnDataFolder own;
    const QString db = env.inst->databasePath();
    const QString backups = env.inst->root() + "/Backup";
    const QString backup = backups + "/" + platform::db::backupNameFor(db);
    {
        auto cn = env.inst->connectAsAdmin();
        ASSERT_TRUE(testinst::addPatients(*cn, 1, 2));
        CKZVDBUpdate u;
        ASSERT_TRUE(u.BackupDatabase(db, backups, QFileInfo(backup).fileName()));
        ASSERT_FALSE(testinst::registerPatient(*cn, "Since", "Ann", "5/6/1977").isEmpty());
        ASSERT_TRUE(cn->execute(server ? "DROP TABLE encounter CASCADE" : "DROP TABLE Encounter"))
            << cn->lastError().toStdString();
    }
    SmallDisk disk("256k", QFileInfo(db).absolutePath() + "/Backup");
    if (!disk.why.isEmpty())
        GTEST_SKIP() << "this test cannot mount a file system of its own: " << disk.why.toStdString();
    ASSERT_EQ(disk.fill(), QString());
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // The box's text and detail at a log-on through the form.
    frmLogin* f = loadForm();
    ui::clearScript();
    const auto logOnSays = [&] {
        platform::db::DamagedDatabaseMessage said;
        ModalSteps steps;
        steps.then([&](QWidget* box) {
            said.text = qobject_cast<QMessageBox*>(box)->text();
            said.detail = qobject_cast<QMessageBox*>(box)->detailedText();
            ModalSteps::click(box, "OK");
        });
        logOnWith(f, env.inst->userName(), env.inst->password());
        EXPECT_EQ(steps.boxes.size(), 1) << steps.extra.join('|').toStdString();
        EXPECT_FALSE(gVars);
        return said;
    };
    const auto noRestore = [](const platform::db::DamagedDatabaseMessage& said) {
        const QString all = said.text + "\n\n" + said.detail;
        for (const char* never : {"Put its backup", "Put one of its backups", "Restore ", "pg_restore", "psql", "--restore"})
            if (all.contains(never))
                return QString(never) + " in: " + all;
        return QString();
    };
    {
        SCOPED_TRACE("the user's own folder on that same disk");
        own.use(disk.path("home"));
        const platform::db::DamagedDatabaseMessage said = logOnSays();
        EXPECT_TRUE(said.text.contains("No copy of it could be kept beside its backups (")) << said.text.toStdString();
        EXPECT_TRUE(said.text.contains(full)) << said.text.toStdString();
        EXPECT_TRUE(said.text.contains(" Free space on the disk of " + QFileInfo(db).absolutePath() + "/Backup first"))
            << said.text.toStdString();
        EXPECT_FALSE(said.text.contains(server ? "pg_dump " : "cp ")) << said.text.toStdString();
        EXPECT_TRUE(said.text.contains("Its latest backup that can be read is " + backup + " (made "))
            << said.text.toStdString();
        EXPECT_EQ(noRestore(said).toStdString(), "");
    }
    own.use(own.dir.path() + "/data");
    const QString elsewhere = platform::settings::userDamagedCopiesFolder();
    QString command;
    {
        SCOPED_TRACE("the user's own folder on another disk");
        const platform::db::DamagedDatabaseMessage said = logOnSays();
        EXPECT_TRUE(said.text.contains(full)) << said.text.toStdString();
        EXPECT_TRUE(said.text.contains(" Keep one in your own folder, on another disk, before anything else"))
            << said.text.toStdString();
        for (const QString& line : said.text.split('\n'))
            if (line.startsWith(server ? "  pg_dump " : "  cp "))
                command = line.trimmed();
        EXPECT_TRUE(command.contains(elsewhere + "/scrivmain-damaged-")) << said.text.toStdString();
        EXPECT_EQ(noRestore(said).toStdString(), "");
    }
    ASSERT_FALSE(command.isEmpty());
    // Run as written; the next log-on finds the copy there.
    QProcess p;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert("PGPASSWORD", env.inst->password());
    p.setProcessEnvironment(pe);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("sh", {"-c", command});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    const QStringList copies = QDir(elsewhere).entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    const platform::db::DamagedDatabaseMessage said = logOnSays();
    EXPECT_EQ(testinst::damagedCopyNamedIn(said.text), elsewhere + "/" + copies.first()) << said.text.toStdString();
    EXPECT_TRUE(said.text.contains((server ? " Restore its backup " : " Put its backup ") + backup + " (made "))
        << said.text.toStdString();
}

TEST_P(LoginOnBackend, WrongPasswordKeepsTheForm)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    frmLogin* f = loadForm();
    logOnWith(f, env.inst->userName(), "not-the-password");
    EXPECT_EQ(stest::transcriptText(),
              line("MsgBox", "Scrivana", "Error: Not a valid account name or password.", "OK", "OK"));
    EXPECT_TRUE(frmLogin::isLoaded());
    EXPECT_FALSE(gVars);
    EXPECT_FALSE(gCurrentUser);
    EXPECT_FALSE(frmAvelline::isLoaded());
    // The attempt's fields stay for another try.
    EXPECT_EQ(f->txtUsername->text(), env.inst->userName());
    EXPECT_EQ(f->txtServerName->text(), env.inst->root());
}

TEST_P(LoginOnBackend, SuccessHandsOverToTheSplash)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    platform::settings::machinePut("Scrivana", "THE_DATABASE", "/somewhere/else.mdb");
    frmLogin* f = loadForm();
    QTest::mouseClick(f->chkPSWD, Qt::LeftButton, {}, QPoint(6, f->chkPSWD->height() / 2));
    ASSERT_TRUE(f->chkPSWD->isChecked());
    logOnWith(f, env.inst->userName(), env.inst->password());

    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    ASSERT_TRUE(gVars);
    EXPECT_TRUE(gVars->IsValidConnection());
    ASSERT_TRUE(gCurrentUser);
    EXPECT_EQ(gCurrentUser->Name(), env.inst->userName());
    EXPECT_EQ(gCurrentUser->Password(), env.inst->password());
    EXPECT_EQ(gSharedDir, env.inst->root());
    EXPECT_EQ(gTheDatabase, env.inst->databasePath());
    EXPECT_EQ(gWorkgroupFile, env.inst->workgroupPath());

    EXPECT_FALSE(frmLogin::isLoaded());
    ASSERT_TRUE(frmAvelline::isLoaded());
    frmAvelline* s = frmAvelline::instance();
    EXPECT_EQ(s->StartMode, 2);
    EXPECT_EQ(s->lblLoader->text(), "Username and Password successfully negotiated.");
    EXPECT_TRUE(s->timAbout->isActive());
    EXPECT_EQ(s->timAbout->interval(), 400);
    EXPECT_TRUE(s->isVisible());
    s->timAbout->stop();

    // Where this user's choices went; the password is not in any file.
    EXPECT_EQ(env.machineValue("THE_DATABASE"), env.inst->databasePath());
    EXPECT_EQ(env.userSetting("THE_DATABASE"), env.inst->databasePath());
    EXPECT_EQ(env.userSetting("SERVER_NAME"), env.inst->root());
    EXPECT_EQ(env.userSetting("SHARE_NAME"), "");
    EXPECT_EQ(env.userSetting("USER_NAME"), env.inst->userName());
    EXPECT_EQ(env.userSetting("PROGRAM_DIRECTORY"), env.inst->programDir());
    EXPECT_EQ(env.userSetting("NetworkOption"), "1");
    EXPECT_EQ(env.userSetting("SAVE_PSWD"), "True");
    EXPECT_EQ(env.userSetting("PSWD"), "");
    QFile settingsFile(platform::settings::userSettingsFile("scrivmain.exe"));
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settingsFile.readAll().contains(env.inst->password().toUtf8()));
    EXPECT_TRUE(env.logText().contains("cmdLogin_Click: Registry entry updated for THE_DATABASE: [" +
                                       env.inst->databasePath() + "]"));
    // A passed check records the program's version text.
    EXPECT_EQ(gGetValue("ProgUtils", "version", ""), exeVersionKeyText(exeVersionParts()));
}

// A second workstation given the practice's machine settings and a user
// settings folder of its own, still empty: the form offers the practice's
// folder the settings name, and the name and password typed log on, with the
// program folder of the machine settings. A program
// folder or resource file that is missing is said as such, never as a version
// of the database to upgrade.
TEST_P(LoginOnBackend, ASecondWorkstationWithTheMachineSettingsOnlyLogsOn)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    QTemporaryDir workstation;
    ASSERT_TRUE(QDir().mkpath(workstation.path() + "/user"));
    qputenv("SCRIVANA_USER_SETTINGS", (workstation.path() + "/user").toUtf8());
    const QString program = env.inst->programDir();
    const QString nowhere = workstation.path() + "/no-program-folder";
    const struct {
        const char* what;
        QString programSetting;  // the machine settings' PROGRAM_DIRECTORY
        bool resourceFile;       // rsc.mdb in the program folder
        QString says;            // the box; empty: the log-on succeeds
    } cases[] = {
        {"the program folder missing", nowhere, true, "The program folder " + nowhere + " does not exist, so the "
                                                      "database version this program needs cannot be read."},
        {"its resource file missing", program, false, "The resource file " + program + "/rsc.mdb is missing, so the "
                                                      "database version this program needs cannot be read."},
        {"both in place", program, true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(platform::settings::machinePut("Scrivana", "PROGRAM_DIRECTORY", c.programSetting));
        if (!c.resourceFile)
            ASSERT_TRUE(QFile::rename(program + "/rsc.mdb", program + "/rsc.mdb.away"));
        ui::clearTranscript();
        frmLogin::unload();
        frmLogin* f = loadForm();
        EXPECT_EQ(f->txtServerName->text(), env.inst->root());
        EXPECT_TRUE(f->optServerPath[1]->isChecked());
        logOnWith(f, env.inst->userName(), env.inst->password());
        if (!c.resourceFile)
            ASSERT_TRUE(QFile::rename(program + "/rsc.mdb.away", program + "/rsc.mdb"));
        EXPECT_EQ(gProgramDir, c.programSetting);
        if (!c.says.isEmpty()) {
            ASSERT_EQ(ui::transcript().size(), 1) << stest::transcriptText().toStdString();
            EXPECT_TRUE(ui::transcript()[0].contains(c.says)) << ui::transcript()[0].toStdString();
            EXPECT_FALSE(ui::transcript()[0].contains("upgrade")) << ui::transcript()[0].toStdString();
            EXPECT_FALSE(ui::transcript()[0].contains("DBV")) << ui::transcript()[0].toStdString();
            EXPECT_TRUE(frmLogin::isLoaded());
            EXPECT_FALSE(gVars);
            EXPECT_EQ(env.userSetting("PROGRAM_DIRECTORY"), "<none>");
            continue;
        }
        EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
        ASSERT_TRUE(gVars);
        EXPECT_EQ(gCurrentUser->Name(), env.inst->userName());
        EXPECT_FALSE(frmLogin::isLoaded());
        ASSERT_TRUE(frmAvelline::isLoaded());
        EXPECT_EQ(frmAvelline::instance()->StartMode, 2);
        frmAvelline::instance()->timAbout->stop();
        // The workstation's own settings now name the practice and its program folder.
        EXPECT_EQ(env.userSetting("PROGRAM_DIRECTORY"), program);
        EXPECT_EQ(env.userSetting("SERVER_NAME"), env.inst->root());
    }
}

// The focus starts in the first box still empty, so that a user who types
// first types there: the password's when the user name is remembered. Typed
// password-first and Enter, a wrong password is refused with the form left
// for another try, and the right one typed over it logs on.
TEST_P(LoginOnBackend, ThePasswordTypedFirstAndEnterLogOn)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    ASSERT_FALSE(GetSetting("scrivmain.exe", "Startup", "USER_NAME", "").isEmpty());
    frmLogin* f = loadForm();
    QApplication::setActiveWindow(f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    ASSERT_EQ(f->txtUsername->text(), env.inst->userName());
    ASSERT_EQ(QApplication::focusWidget(), f->txtPassword);
    const struct {
        QString password;
        bool loggedOn;
    } tries[] = {{"not-the-password", false}, {env.inst->password(), true}};
    for (const auto& t : tries) {
        SCOPED_TRACE(t.loggedOn);
        ui::clearTranscript();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClicks(focus, t.password);
        QTest::keyClick(focus, Qt::Key_Return);
        if (!t.loggedOn) {
            EXPECT_EQ(stest::transcriptText(),
                      line("MsgBox", "Scrivana", "Error: Not a valid account name or password.", "OK", "OK"));
            ASSERT_TRUE(frmLogin::isLoaded());
            EXPECT_FALSE(gCurrentUser);
            // Back from the box, the password box has the focus with its text selected.
            QApplication::setActiveWindow(f);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->txtPassword));
            QTRY_COMPARE(f->txtPassword->selectedText(), t.password);
        }
    }
    expectLoggedOnWithoutABox(env);
}

// With no user name remembered the typing starts in the user-name box; with
// the remote choice and no share name, in the share box.
TEST(frmLogin, TheFocusStartsInTheFirstEmptyBox)
{
    stest::Env env;
    STEST_REQUIRE(env);
    const struct {
        const char* name;
        QString networkOption, share, user;
        const char* box;
    } cases[] = {
        {"user remembered", "1", "", env.inst->userName(), "txtPassword"},
        {"no user", "1", "", "", "txtUsername"},
        {"remote, no share", "0", "", "", "txtShareName"},
        {"remote with a share, no user", "0", "practice", "", "txtUsername"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveSetting("scrivmain.exe", "Startup", "NetworkOption", c.networkOption);
        SaveSetting("scrivmain.exe", "Startup", "SHARE_NAME", c.share);
        SaveSetting("scrivmain.exe", "Startup", "USER_NAME", c.user);
        frmLogin* f = loadForm();
        QApplication::setActiveWindow(f);
        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), c.box);
        frmLogin::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_P(LoginOnBackend, AdminLevelIsMembershipOfAdmins)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    for (bool admin : {false, true}) {
        SCOPED_TRACE(admin);
        testinst::Options o;
        o.kind = stest::instKind(GetParam());
        o.userIsAdmin = admin;
        stest::Env env(o);
        STEST_REQUIRE(env);
        logOnWith(loadForm(), env.inst->userName(), env.inst->password());
        ASSERT_TRUE(gVars);
        EXPECT_EQ(frmLogin::instance()->checkAdminLevel(), admin);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, LoginOnBackend, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

TEST(frmLogin, VersionMismatchStopsTheLogOn)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.inst->connectAsUser()->execute("update ProgUtils set [Value]=? where [Key]=?", {"4", "DBVersion"});
    frmLogin* f = loadForm();
    logOnWith(f, env.inst->userName(), env.inst->password());
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 1) << stest::transcriptText().toStdString();
    EXPECT_TRUE(t[0].startsWith("MsgBox\tScrivana\tThis version of the Scrivana application does not match with the "
                                "version of the database.  You may need to upgrade your database"))
        << t[0].toStdString();
    EXPECT_TRUE(t[0].contains("Database Version=DBV4")) << t[0].toStdString();
    EXPECT_TRUE(frmLogin::isLoaded());
    EXPECT_FALSE(gVars);  // the log-on did not take place
    EXPECT_FALSE(gCurrentUser);
    EXPECT_FALSE(frmAvelline::isLoaded());
}

TEST(frmLogin, VersionOverrideWhileDebugging)
{
    for (const char* answer : {"No", "Yes"}) {
        SCOPED_TRACE(answer);
        stest::Env env;
        STEST_REQUIRE(env);
        env.inst->connectAsUser()->execute("update ProgUtils set [Value]=? where [Key]=?", {"4", "DBVersion"});
        gDebugging = true;
        ui::setScriptedAnswers({answer});
        logOnWith(loadForm(), env.inst->userName(), env.inst->password());
        const QStringList t = ui::transcript();
        ASSERT_EQ(t.size(), 1) << stest::transcriptText().toStdString();
        EXPECT_TRUE(t[0].startsWith("MsgBox\tScrivana\tThis version of the Scrivana application"));
        EXPECT_TRUE(t[0].endsWith("\\n\\nProgrammer: Do you want to override?\tYes|No\t" + QString(answer)))
            << t[0].toStdString();
        const bool yes = QString(answer) == "Yes";
        EXPECT_EQ(frmAvelline::isLoaded(), yes);
        EXPECT_EQ(bool(gCurrentUser), yes);
        // An override leaves the stored version text alone.
        EXPECT_EQ(gGetValue(env.inst->connectAsUser().get(), "ProgUtils", "version", ""),
                  gGetValue(env.inst->connectAsUser().get(), "ProgUtils", "Version", ""));
    }
}

TEST(frmLogin, UnconfiguredServerShowsHelpAndEnds)
{
    testinst::Options o;
    o.globalSetup = false;
    stest::Env env(o);
    STEST_REQUIRE(env);
    logOnWith(loadForm(), env.inst->userName(), env.inst->password());
    const QStringList t = ui::transcript();
    ASSERT_GE(t.size(), 2) << stest::transcriptText().toStdString();
    EXPECT_EQ(t[0], line("MsgBox.Critical", "Scrivana",
                         "The server has not been completely configured to run Scrivana at this time. Please contact "
                         "your administrator.",
                         "OK", "OK"));
    EXPECT_TRUE(t[1].startsWith("Help\t") && t[1].contains("\t38 ")) << t[1].toStdString();
    EXPECT_TRUE(programEnding());
    EXPECT_EQ(programExitCode(), 1);
    // The user's choices were stored before the check.
    EXPECT_EQ(env.userSetting("USER_NAME"), env.inst->userName());
}

TEST(frmLogin, BrowseTakesTheChosenFolder)
{
    stest::Env env;
    STEST_REQUIRE(env);
    frmLogin* f = loadForm();
    QTest::mouseClick(f->optServerPath[0], Qt::LeftButton);
    typeInto(f->txtServerName, "SERVER1");
    typeInto(f->txtShareName, "DATA");

    ui::setScriptedAnswers({"<Cancel>", env.inst->workgroupPath()});
    QTest::mouseClick(f->cmdBrowse, Qt::LeftButton);  // cancelled: nothing changes
    EXPECT_EQ(f->txtServerName->text(), "SERVER1");
    EXPECT_EQ(f->txtShareName->text(), "DATA");
    EXPECT_EQ(gNetworkOption, 0);

    QTest::mouseClick(f->cmdBrowse, Qt::LeftButton);
    EXPECT_EQ(f->txtServerName->text(), env.inst->root());
    EXPECT_TRUE(f->txtShareName->text().isEmpty());
    EXPECT_TRUE(f->optServerPath[1]->isChecked());
    EXPECT_EQ(gNetworkOption, 1);
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 2);
    EXPECT_TRUE(t[1].contains("Browse to KZV1.MDW (KZV Database Security File) located in Installation Directory"))
        << t[1].toStdString();
}

TEST(frmLogin, CancelAtStartUpEndsThroughTheSplash)
{
    stest::Env env;
    STEST_REQUIRE(env);
    frmLogin* f = loadForm();
    QTest::mouseClick(f->cmdCancel, Qt::LeftButton);
    EXPECT_FALSE(frmLogin::isLoaded());
    ASSERT_TRUE(frmAvelline::isLoaded());
    frmAvelline* s = frmAvelline::instance();
    EXPECT_EQ(s->StartMode, 4);
    EXPECT_EQ(s->lblLoader->text(), "Exiting program");
    EXPECT_EQ(s->timAbout->interval(), 1500);
    EXPECT_TRUE(s->isVisible());
    EXPECT_FALSE(programEnding());
    QTRY_VERIFY_WITH_TIMEOUT(programEnding(), 5000);
    EXPECT_EQ(programExitCode(), 0);
    EXPECT_FALSE(frmAvelline::isLoaded());
}

TEST(frmLogin, EscapeActsAsCancel)
{
    stest::Env env;
    STEST_REQUIRE(env);
    frmLogin* f = loadForm();
    QTest::keyClick(f, Qt::Key_Escape);
    EXPECT_FALSE(frmLogin::isLoaded());
    ASSERT_TRUE(frmAvelline::isLoaded());
    EXPECT_EQ(frmAvelline::instance()->StartMode, 4);
}

TEST(frmLogin, CancelFromTheMainWindowOnlyCloses)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    gMainWindow = new frmEditor();
    QTimer::singleShot(0, [] { QTest::mouseClick(frmLogin::instance()->cmdCancel, Qt::LeftButton); });
    gMainWindow->vLogInAgain();  // modal until cancelled
    EXPECT_FALSE(frmLogin::isLoaded());
    EXPECT_FALSE(frmAvelline::isLoaded());
    EXPECT_EQ(gCurrentUser->Name(), env.inst->userName());
    EXPECT_FALSE(programEnding());
}

// After a test that ended the program, the next one starts afresh: its modal
// windows wait for their answer instead of returning at once.
TEST(ProgramEnding, ModalWindowsWaitForTheirAnswerAgainAfterTheReset)
{
    {
        stest::Env env;
        STEST_REQUIRE(env);
        endProgram(1);
        ASSERT_TRUE(programEnding());
    }
    stest::Env env;
    STEST_REQUIRE(env);
    EXPECT_FALSE(programEnding());
    bool answered = false;
    QDialog box;
    QTimer::singleShot(0, &box, [&] {
        answered = true;
        box.accept();
    });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
    EXPECT_TRUE(answered);
}

TEST(frmLogin, HelpShowsTopicOneWithoutWaiting)
{
    stest::Env env;
    STEST_REQUIRE(env);
    frmLogin* f = loadForm();
    QTest::mouseClick(f->cmdHelp, Qt::LeftButton);
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 1);
    EXPECT_TRUE(t[0].startsWith("Help\t") && t[0].contains("\t1 ")) << t[0].toStdString();
    EXPECT_TRUE(frmLogin::isLoaded());
}

TEST(frmLogin, FocusSelectsTheWholeField)
{
    stest::Env env;
    STEST_REQUIRE(env);
    frmLogin* f = loadForm();
    f->activateWindow();
    typeInto(f->txtPassword, "abc");
    f->txtServerName->setFocus();
    f->txtUsername->setFocus();
    QTRY_COMPARE(f->txtUsername->selectedText(), env.inst->userName());
}

}  // namespace
