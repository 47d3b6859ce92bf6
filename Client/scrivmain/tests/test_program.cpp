// The whole program: the real scrivmain binary started on a test installation,
// its boxes and log-on form answered from a file, its transcript and logs read back.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "LinkFile.h"
#include "PracticeDatabase.h"
#include "ProgramCompanions.h"
#include "ProgramRun.h"
#include "StationProcess.h"
#include "editor/Companions.h"
#include "StartupTestEnv.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

using ptest::Program;

QString formLine(const testinst::TestInstallation& inst, const QString& server, const QString& button)
{
    return stest::line("Form", "Log on to Scrivana",
                       "server=" + server + "\nshare=\nuser=" + inst.userName(),
                       "Log On|Cancel|Browse...|Help...", button);
}

void installLibrary(const testinst::TestInstallation& inst)
{
    // Lib is a definition table: on a server only administrators write it.
    auto cn = inst.connectAsAdmin();
    ASSERT_TRUE(cn->execute("insert into Lib (ID, LibraryName, libtype) values (?,?,?)",
                            {1, "CardiologyTemplates", "template"}));
}

void removeMachineValue(const testinst::TestInstallation& inst, const QString& name)
{
    QSettings m(inst.machineSettingsFile(), QSettings::IniFormat);
    m.remove("Scrivana/" + name);
}

class ProgramOnBackend : public ::testing::TestWithParam<int> {};

#define MAKE_INST(var, opts)                                                         \
    testinst::TestInstallation var(opts);                                              \
    if (!var.ok())                                                                     \
    FAIL() << var.error().toStdString()


TEST(scrivmain, IncompleteInstallationEnds)
{
    MAKE_INST(inst, testinst::Options{});
    removeMachineValue(inst, "PROGRAM_DIRECTORY");
    Program p(inst);
    p.start({});
    EXPECT_EQ(p.finish(), 1);
    EXPECT_EQ(p.transcript(),
              (QStringList{stest::line("MsgBox", "bRegistryGet", "unable to read the registry...", "OK", "OK"),
                           stest::line("MsgBox.Critical", "bGetDefaults",
                                       "Missing registry entry: [PROGRAM_DIRECTORY], aborting...", "OK", "OK")}));
}

TEST(scrivmain, NoLogSettingsIsAnInstallationError)
{
    MAKE_INST(inst, testinst::Options{});
    removeMachineValue(inst, "LogFileDirectory");
    Program p(inst);
    p.start({});
    EXPECT_EQ(p.finish(), 1);
    const QStringList t = p.transcript();
    ASSERT_EQ(t.size(), 1);
    EXPECT_TRUE(t[0].startsWith("MsgBox\tScrivana Installation Error\tThe Scrivana Application has not been properly "
                                "installed,\\nand will now abort."))
        << t[0].toStdString();
    EXPECT_TRUE(t[0].contains("Missing [LogFileDirectory] registry entry."));
}

// Start-up needs no workgroup file (a workstation on the practice's server
// has none): the log-on window comes, and a local log-on says it is missing.
TEST(scrivmain, AMissingWorkgroupFileStopsOnlyALocalLogOn)
{
    MAKE_INST(inst, testinst::Options{});
    QFile::remove(inst.workgroupPath());
    Program p(inst);
    p.start({inst.root(), inst.userName(), inst.password(), "Log On", "OK"});
    // The form stays; with the answers used up it is cancelled, and the program ends.
    EXPECT_EQ(p.finish(), 0);
    const QStringList t = p.transcript();
    ASSERT_EQ(t.size(), 3) << t.join("\n").toStdString();
    EXPECT_EQ(t[0], formLine(inst, inst.root(), "Log On"));
    EXPECT_EQ(t[1], stest::line("MsgBox.Critical", "Scrivana",
                                "Can't find System Security information. Try a different logon configuration or "
                                "contact your administrator.",
                                "OK", "OK"));
    EXPECT_FALSE(t.join("\n").contains("System Security file"));
}

// A machine settings file that a few stray bytes damaged (here in the value
// of THE_DATABASE) stops every program that reads it with the file named and
// said unreadable, and an exit status that says it failed: never as a missing
// workgroup file or missing values, and the main program says nothing of setup.
TEST(scrivmain, ADamagedMachineSettingsFileIsSaidByEveryProgram)
{
    MAKE_INST(inst, testinst::Options{});
    QFile machine(inst.machineSettingsFile());
    ASSERT_TRUE(machine.open(QIODevice::ReadOnly));
    QByteArray bytes = machine.readAll();
    machine.close();
    const QByteArray garbage("yB\xbd\xf2!\x06\xf0\x84", 8);
    const int at = bytes.indexOf("scrivmain.mdb");
    ASSERT_GE(at, 0);
    bytes.replace(at, garbage.size(), garbage);
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly | QIODevice::Truncate));
    machine.write(bytes);
    machine.close();
    const QString said = "The machine settings file " + inst.machineSettingsFile() +
                         " cannot be read: it is damaged (it holds bytes that no settings file holds).";
    const QString bin = QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absolutePath();
    const struct {
        const char* program;
        QStringList arguments;
    } programs[] = {
        {"scrivmain", {}},
        {"scrivusers", {}},
        {"scrivconfig", {}},
        {"scrivvaulthost", {}},
        {"scrivmkinst", {"--check-version", "--root", inst.root(), "--machine-settings", inst.machineSettingsFile()}},
    };
    for (const auto& c : programs) {
        SCOPED_TRACE(c.program);
        QTemporaryDir dir;
        QProcessEnvironment env = inst.environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SCRIVANA_UI_ANSWERS", dir.path() + "/answers.txt");
        env.insert("SCRIVANA_UI_TRANSCRIPT", dir.path() + "/transcript.txt");
        QFile(dir.path() + "/answers.txt").open(QIODevice::WriteOnly);
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.start(bin + "/" + c.program, c.arguments);
        ASSERT_TRUE(proc.waitForFinished(30000));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 1);
        // The programs with windows say it in a box, the installation maker on its standard error.
        QFile transcript(dir.path() + "/transcript.txt");
        const QString shown = (transcript.open(QIODevice::ReadOnly) ? QString::fromUtf8(transcript.readAll()) : QString()) +
                              QString::fromUtf8(proc.readAllStandardError());
        EXPECT_TRUE(shown.contains(said)) << shown.toStdString();
        EXPECT_EQ(shown.count("cannot be read"), 1) << shown.toStdString();
        EXPECT_FALSE(shown.contains("System Security")) << shown.toStdString();
        EXPECT_FALSE(shown.contains("Missing")) << shown.toStdString();
        if (QString(c.program) == "scrivmain")
            EXPECT_FALSE(shown.contains("setup", Qt::CaseInsensitive)) << shown.toStdString();
    }
}

// While an upgrade stopped half way has the practice's database away, every
// program that logs on to it says so as the log-on does, with what completes
// the upgrade: the main program's log-on, the user manager (which offers no
// other file in its place) and the attachment manager.
TEST(scrivmain, AStoppedUpgradeIsSaidByEveryProgram)
{
    MAKE_INST(inst, testinst::Options{});
    const QString db = inst.databasePath();
    ASSERT_TRUE(QFile::rename(db, QFileInfo(db).absolutePath() + "/scrivmainArchiveV1.MDB"));
    {
        QFile note(platform::db::upgradeNoteFor(db));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    }
    inst.applyToThisProcess();  // the text names the installation's machine settings
    const QString said = ui::escapeField(platform::db::stoppedUpgradeText(db));
    const QString bin = QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absolutePath();
    const struct {
        const char* program;
        QStringList arguments;
        QStringList answers;
        int exitCode;
    } programs[] = {
        {"scrivmain", {}, {inst.root(), inst.userName(), inst.password(), "Log On", "OK"}, 0},
        {"scrivusers", {}, {inst.programDir() + "/rsc.mdb"}, 1},
        {"scrivvaulthost", {"--account", "A-1"}, {inst.userName(), inst.password()}, 1},
    };
    for (const auto& c : programs) {
        SCOPED_TRACE(c.program);
        QTemporaryDir dir;
        QFile answers(dir.path() + "/answers.txt");
        ASSERT_TRUE(answers.open(QIODevice::WriteOnly));
        answers.write((c.answers.join('\n') + "\n").toUtf8());
        answers.close();
        QProcessEnvironment env = inst.environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SCRIVANA_UI_ANSWERS", answers.fileName());
        env.insert("SCRIVANA_UI_TRANSCRIPT", dir.path() + "/transcript.txt");
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.start(bin + "/" + c.program, c.arguments);
        ASSERT_TRUE(proc.waitForFinished(60000));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), c.exitCode);
        QFile transcript(dir.path() + "/transcript.txt");
        const QString shown = transcript.open(QIODevice::ReadOnly) ? QString::fromUtf8(transcript.readAll()) : QString();
        EXPECT_EQ(shown.count(said), 1) << shown.toStdString();
        EXPECT_FALSE(shown.contains("Could not find file")) << shown.toStdString();
        EXPECT_FALSE(shown.contains("Can't find")) << shown.toStdString();
        EXPECT_FALSE(shown.contains("OpenFile")) << shown.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(db));
    QSettings u(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat);
    EXPECT_EQ(u.value("Startup/THE_DATABASE").toString(), db);
}

// A typed folder that holds nothing of a practice is said as a practice
// folder that is not there (a share not mounted shows an empty one).
TEST(scrivmain, WorkgroupFileMissingUnderTheTypedFolder)
{
    MAKE_INST(inst, testinst::Options{});
    QTemporaryDir elsewhere;
    Program p(inst);
    p.start({elsewhere.path(), inst.userName(), inst.password(), "Log On", "OK"});
    // The form stays; with the answers used up it is cancelled, and the program ends.
    EXPECT_EQ(p.finish(), 0);
    const QStringList t = p.transcript();
    ASSERT_EQ(t.size(), 3) << t.join("\n").toStdString();
    EXPECT_EQ(t[0], formLine(inst, elsewhere.path(), "Log On"));
    EXPECT_EQ(t[1], stest::line("MsgBox.Critical", "Scrivana",
                                "The practice folder " + elsewhere.path() +
                                    " is not there on this workstation: it does not hold the practice (its Database "
                                    "folder and workgroup file KZV1.MDW). If it is a network share, the share may "
                                    "not be mounted. Mount it, or type the folder where this workstation reaches the "
                                    "practice.",
                                "OK", "OK"));
    EXPECT_EQ(t[2], stest::line("Form", "Log on to Scrivana", "", "Log On|Cancel|Browse...|Help...", "Cancel"));
}

TEST_P(ProgramOnBackend, LogOnReachesTheMainWindow)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    MAKE_INST(inst, o);
    installLibrary(inst);
    Program p(inst);
    p.start({inst.root(), inst.userName(), inst.password(), "Log On"});
    ASSERT_TRUE(p.waitForLog("frmEditor::Form_Load: Logged on as " + inst.userName() + "."))
        << p.dailyLog().toStdString() << p.transcript().join("\n").toStdString();
    EXPECT_EQ(p.proc.state(), QProcess::Running);
    p.terminate();
    EXPECT_EQ(p.finish(), 0);

    // A newcomer's default editor font is drawn with the face this machine
    // stands in for it: nothing is shown but the log-on form.
    EXPECT_EQ(p.transcript(), QStringList{formLine(inst, inst.root(), "Log On")});
    const QString log = p.dailyLog();
    EXPECT_TRUE(log.contains("mainModule::Main: KZV Version 5.0.3 starting up."));
    EXPECT_TRUE(log.contains("cmdLogin_Click: Registry entry updated for THE_DATABASE: [" + inst.databasePath() + "]"));
    QFile err(inst.programDir() + "/ERR.txt");
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_TRUE(err.readAll().contains("KZV Version 5.0.3 starting up."));
    // The user's library was chosen and kept.
    auto cn = inst.connectAsUser();
    EXPECT_EQ(cn->scalar("select [Value] from UserDB where [Key]=?", {inst.userName() + "_SPECIALTY"}).toString(),
              "Cardiology");
    // The recogniser loads, so speech is not switched off for the next runs;
    // this user has no speech profile, which ends speech for this run only.
    QSettings u(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat);
    EXPECT_NE(u.value("Startup/Enable_Dragon_Speech").toString(), "False");
    EXPECT_EQ(u.value("Startup/PSWD").toString(), "");
}

// A termination signal (a shutdown, a kill from the desktop) ends the program
// through the exit's steps that need no answer: the window's placement and the
// toolbar layout are kept for the next run.
// The program registers every companion of the main window at start: none of
// its commands can meet an empty slot.
TEST(scrivmain, EveryCompanionIsRegisteredAtStart)
{
    EXPECT_EQ(missingCompanions().size(), 9) << "none registered before the start";
    registerProgramCompanions();
    EXPECT_EQ(missingCompanions(), QStringList());
}

TEST(scrivmain, TerminationKeepsThePlacementAndLayout)
{
    MAKE_INST(inst, testinst::Options{});
    installLibrary(inst);
    Program p(inst);
    p.start({inst.root(), inst.userName(), inst.password(), "Log On"});
    ASSERT_TRUE(p.waitForLog("frmEditor::Form_Load: Logged on as " + inst.userName() + "."))
        << p.dailyLog().toStdString();
    const QString layout = inst.userSettingsDir() + "/MainForm" + inst.userName() + "Layout.atb";
    QFile::remove(layout);
    p.terminate();
    EXPECT_EQ(p.finish(), 0);
    QSettings u(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat);
    EXPECT_TRUE(u.contains("frmeditor/chld1WindowState")) << u.allKeys().join(",").toStdString();
    EXPECT_TRUE(QFile::exists(layout));
}

TEST_P(ProgramOnBackend, WrongPasswordThenCancel)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    MAKE_INST(inst, o);
    installLibrary(inst);
    Program p(inst);
    p.start({inst.root(), inst.userName(), "wrong-password", "Log On", "OK", "<Keep>", "<Keep>", "<Keep>", "Cancel"});
    EXPECT_EQ(p.finish(), 0);
    const QStringList t = p.transcript();
    ASSERT_EQ(t.size(), 3) << t.join("\n").toStdString();
    EXPECT_EQ(t[0], formLine(inst, inst.root(), "Log On"));
    EXPECT_EQ(t[1], stest::line("MsgBox", "Scrivana", "Error: Not a valid account name or password.", "OK", "OK"));
    EXPECT_EQ(t[2], formLine(inst, inst.root(), "Cancel"));
    EXPECT_FALSE(p.dailyLog().contains("frmEditor::Form_Load"));
    EXPECT_FALSE(QFile(inst.programDir() + "/ERR.txt").readAll().contains("wrong-password"));
}

// A file of another kind where the installation's database or workgroup file
// belongs is said as such at the log-on, never as a refused password.
TEST(scrivmain, ADatabaseOrWorkgroupFileOfAnotherKindIsSaidAsSuchAtTheLogOn)
{
    for (const bool workgroup : {false, true}) {
        SCOPED_TRACE(workgroup ? "workgroup" : "database");
        MAKE_INST(inst, testinst::Options{});
        const QString path = workgroup ? inst.workgroupPath() : inst.databasePath();
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("Practice notes, not a database.\n");
        }
        Program p(inst);
        p.start({inst.root(), inst.userName(), inst.password(), "Log On", "OK", "<Keep>", "<Keep>", "<Keep>",
                 "Cancel"});
        EXPECT_EQ(p.finish(), 0);
        const QStringList t = p.transcript();
        ASSERT_EQ(t.size(), 3) << t.join("\n").toStdString();
        EXPECT_EQ(t[1], stest::line("MsgBox", "Scrivana",
                                    "Error: " + (workgroup ? "The workgroup information file " + path +
                                                                 " is not a workgroup file."
                                                           : "The file " + path + " is not a database."),
                                    "OK", "OK"));
        EXPECT_FALSE(p.dailyLog().contains("frmEditor::Form_Load"));
    }
}

// A further workstation on another computer, started with the practice's
// machine settings copied: their log folder is a path of the practice's
// computer that cannot be made here, and the practice folder is reached by
// the path this workstation's settings name. It comes to its log-on window,
// its log kept in the user's own folder (which says why), and a remote log-on
// to the practice's server goes on with the practice folder its settings
// name: a folder that cannot be written is said once with its name, and
// settings that name none stop the log-on, the form left for another try.
TEST(scrivmain, AFurtherWorkstationWithCopiedMachineSettingsLogsOnToTheServer)
{
    if (!stest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::Options o;
    o.kind = testinst::Kind::PostgreSQL;
    MAKE_INST(inst, o);
    installLibrary(inst);
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
    const QString server = link.host + ":" + QString::number(link.port);
    QTemporaryDir ws;
    QFile blocker(ws.path() + "/not-a-folder");  // where no folder can be made
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The practice folder as the share shows it: its link files.
    const QString mounted = ws.path() + "/mnt/practice";
    ASSERT_TRUE(QDir().mkpath(mounted + "/Database"));
    ASSERT_TRUE(QFile::copy(inst.workgroupPath(), mounted + "/KZV1.MDW"));
    ASSERT_TRUE(QFile::copy(inst.databasePath(), mounted + "/Database/scrivmain.mdb"));
    // The share not mounted: its mount point, an empty folder.
    const QString mountPoint = ws.path() + "/mnt/share";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QString cannotReach = blocker.fileName() + "/practice";
    const QString ownLogs = ws.path() + "/data/scrivana/logs";
    const QString away = " is not there on this workstation: it does not hold the practice (its Database folder and "
                         "workgroup file KZV1.MDW). If it is a network share, the share may not be mounted.\\n\\n"
                         "Documents can be opened and saved on the server; copies of documents, pictures, "
                         "attachments, style pages and speech profiles cannot be kept until the practice folder is "
                         "there again.";
    const struct {
        const char* what;
        QString theDatabase;  // the workstation's THE_DATABASE
        QString box;          // the one box of the log-on; empty: none
        bool logsOn;
    } cases[] = {
        {"a practice folder mounted elsewhere", mounted + "/Database/scrivmain.mdb", "", true},
        {"the share not mounted", mountPoint + "/Database/scrivmain.mdb", "The practice folder " + mountPoint + away,
         true},
        {"a practice folder that cannot be reached", cannotReach + "/Database/scrivmain.mdb",
         "The practice folder " + cannotReach + away, true},
        {"no practice folder named", ws.path() + "/scrivmain.mdb", "name no practice folder", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString machine = ws.path() + "/machine.ini";
        QFile::remove(machine);
        ASSERT_TRUE(QFile::copy(inst.machineSettingsFile(), machine));
        {
            QSettings m(machine, QSettings::IniFormat);
            m.setValue("Scrivana/THE_DATABASE", c.theDatabase);
            m.setValue("Scrivana/LogFileDirectory", blocker.fileName() + "/Logs");
            m.setValue("Scrivana/LogLevel", "5");
        }
        QDir(ws.path() + "/user").removeRecursively();
        QDir(ownLogs).removeRecursively();
        QProcessEnvironment env;
        env.insert("SCRIVANA_MACHINE_SETTINGS", machine);
        env.insert("SCRIVANA_USER_SETTINGS", ws.path() + "/user");
        env.insert("XDG_DATA_HOME", ws.path() + "/data");
        Program p(inst);
        p.logDir = ownLogs;
        p.start({"//" + server + "/" + link.database, inst.userName(), inst.password(), "Log On", "OK"}, env);
        const QString form = stest::line("Form", "Log on to Scrivana",
                                         "server=" + server + "\nshare=" + link.database + "\nuser=" + inst.userName(),
                                         "Log On|Cancel|Browse...|Help...", "Log On");
        if (c.logsOn) {
            ASSERT_TRUE(p.waitForLog("frmEditor::Form_Load: Logged on as " + inst.userName() + "."))
                << p.dailyLog().toStdString() << p.transcript().join("\n").toStdString();
            EXPECT_EQ(p.proc.state(), QProcess::Running);
            p.terminate();
            EXPECT_EQ(p.finish(), 0);
            EXPECT_TRUE(p.dailyLog().contains("cmdLogin_Click: Practice folder: [" + QDir::cleanPath(c.theDatabase + "/../..") + "]"))
                << p.dailyLog().toStdString();
        } else {
            EXPECT_EQ(p.finish(), 0);
            EXPECT_FALSE(p.dailyLog().contains("frmEditor::Form_Load"));
        }
        const QStringList t = p.transcript();
        ASSERT_EQ(t.size(), (c.box.isEmpty() ? 1 : 2) + (c.logsOn ? 0 : 1)) << t.join("\n").toStdString();
        EXPECT_EQ(t[0], form);
        if (!c.box.isEmpty())
            EXPECT_TRUE(t[1].contains(c.box)) << t[1].toStdString();
        // Nothing of the practice is made where the share is not.
        EXPECT_EQ(QDir(mountPoint).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        // The log is the user's own, and its first line says why.
        EXPECT_TRUE(p.dailyLog().contains("bLogInit: Unable to create log directory: " + blocker.fileName() +
                                          "/Logs; this log is kept in " + ownLogs + " instead."))
            << p.dailyLog().toStdString();
    }
}

// A further workstation of a file practice, set up as the README says: the
// practice's machine settings copied (their attachments and log folders name
// the first computer's practice folder), the practice folder mounted at
// another path and the first path not there, THE_DATABASE set to the mount or
// the mounted folder typed at the log-on. The log-on reaches the main window,
// and the settings' folders of the practice follow the mounted one (the
// daily log goes on there); the attachment manager, after the main program or
// on its own, files a paper into the mounted practice's Attachments, where
// the first computer finds it. Nothing of the first computer's path is made.
TEST(scrivmain, AFurtherWorkstationFilesIntoThePracticeFolderMountedElsewhere)
{
    MAKE_INST(inst, testinst::Options{});
    installLibrary(inst);
    ASSERT_TRUE(inst.connectAsUser()->execute(
        "INSERT INTO [Patients]([PatientID],[LastName],[FirstName],[AccountNumber]) VALUES(?,?,?,?)",
        {"P1", "Okafor", "Ada", "A-1"}));
    // The first computer's settings as the wizard writes them: the logs in the practice folder too.
    const QString first = inst.root();
    {
        QSettings m(inst.machineSettingsFile(), QSettings::IniFormat);
        for (const char* app : {"Scrivana", "ScrivVault", "Pagewright"})
            m.setValue(QString(app) + "/LogFileDirectory", first + "/Logs");
    }
    ASSERT_TRUE(QDir().mkpath(first + "/Logs"));
    QTemporaryDir ws;
    const QString paper = ws.path() + "/referral.pdf";
    {
        QFile f(paper);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n%%EOF\n");
    }
    const QString mounted = ws.path() + "/mnt/practice";
    ASSERT_TRUE(QDir().mkpath(ws.path() + "/mnt"));
    const QString machine = ws.path() + "/machine.ini";
    const struct {
        const char* what;
        bool theDatabaseSet;  // else the copied THE_DATABASE names the first computer's folder
        bool mainProgramFirst;
    } cases[] = {
        {"THE_DATABASE set to the mount", true, true},
        {"the mounted folder typed at the log-on", false, true},
        {"the attachment manager on its own", true, false},
    };
    int filed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().rename(first, mounted));
        QFile::remove(machine);
        ASSERT_TRUE(QFile::copy(inst.machineSettingsFile(), machine));
        if (c.theDatabaseSet)
            QSettings(machine, QSettings::IniFormat).setValue("Scrivana/THE_DATABASE", mounted + "/Database/scrivmain.mdb");
        // Each a workstation of its own: its user's settings (the file
        // dialog's last folder among them) start empty.
        QDir(ws.path() + "/user").removeRecursively();
        QProcessEnvironment env = inst.environment();
        env.insert("SCRIVANA_MACHINE_SETTINGS", machine);
        env.insert("SCRIVANA_USER_SETTINGS", ws.path() + "/user/scrivana");
        env.insert("XDG_CONFIG_HOME", ws.path() + "/user");
        env.insert("XDG_DATA_HOME", ws.path() + "/data");
        if (c.mainProgramFirst) {
            Program p(inst);
            p.logDir = mounted + "/Logs";
            p.start({mounted, inst.userName(), inst.password(), "Log On"}, env);
            ASSERT_TRUE(p.waitForLog("frmEditor::Form_Load: Logged on as " + inst.userName() + "."))
                << p.dailyLog().toStdString() << p.transcript().join("\n").toStdString();
            p.terminate();
            EXPECT_EQ(p.finish(), 0);
            EXPECT_EQ(p.transcript(), QStringList{formLine(inst, mounted, "Log On")});
            EXPECT_TRUE(p.dailyLog().contains("vFollowPracticeFolder: Scrivana/AttachmentsDirectory follows the practice "
                                              "folder: [" + first + "/Attachments] is now [" + mounted + "/Attachments]"))
                << p.dailyLog().toStdString();
        }
        StationProcess vault;
        QProcessEnvironment vaultEnv = env;
        vault.start(QString::fromUtf8(VAULTSTATION_PATH), vaultEnv,
                    {"user " + inst.userName(), "password " + inst.password()}, {"account A-1", "file " + paper});
        QString output;
        EXPECT_EQ(vault.finish(&output), 0) << output.toStdString();
        QFile said(vault.transcriptPath());
        ASSERT_TRUE(said.open(QIODevice::ReadOnly));
        EXPECT_FALSE(said.readAll().contains("MsgBox")) << said.fileName().toStdString();
        ++filed;
        EXPECT_EQ(QDir(mounted + "/Attachments").entryList({"*.pdf"}, QDir::Files).size(), filed);
        // The settings name the mounted practice's folders from now on.
        const QSettings m(machine, QSettings::IniFormat);
        EXPECT_EQ(m.value("Scrivana/AttachmentsDirectory").toString(), mounted + "/Attachments");
        for (const char* app : {"Scrivana", "ScrivVault", "Pagewright"})
            EXPECT_EQ(m.value(QString(app) + "/LogFileDirectory").toString(), mounted + "/Logs") << app;
        EXPECT_FALSE(QFileInfo::exists(first));
        ASSERT_TRUE(QDir().rename(mounted, first));
    }
    // The first computer finds every paper filed.
    auto cn = inst.connectAsUser();
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM [Attachment]").toInt(), filed);
    QSqlQuery q(cn->database());
    ASSERT_TRUE(q.exec(cn->translate("SELECT [Filename] FROM [Attachment]")));
    while (q.next())
        EXPECT_TRUE(QFileInfo(first + "/Attachments/" + q.value(0).toString()).isFile()) << q.value(0).toString().toStdString();
}

// The practice folder not mounted on the further workstation of a file
// practice, at start: the share's path is no folder at all, its empty mount
// point, or a mount point that holds no more than an empty Database folder
// (and, once more, an empty workgroup file beside it), and the machine
// settings name the practice's database, logs and
// attachments there. The main program still comes to its log-on window,
// which offers that practice folder, its daily log in the user's own
// folder, and the log-on with a name and a password says the practice
// folder is not there, by name, as a share that may not be mounted. Nothing
// is made in the folder, nor of the first computer's path.
TEST(scrivmain, AFurtherWorkstationWithThePracticeFolderNotMountedComesToItsLogOn)
{
    MAKE_INST(inst, testinst::Options{});
    QTemporaryDir ws;
    const QString mounted = ws.path() + "/mnt/practice";
    const QString ownLogs = ws.path() + "/data/scrivana/logs";
    enum Share { NoFolder, MountPoint, EmptyDatabaseFolder, EmptyWorkgroupFile };
    for (const Share share : {NoFolder, MountPoint, EmptyDatabaseFolder, EmptyWorkgroupFile}) {
        SCOPED_TRACE(share == NoFolder              ? "no folder"
                     : share == MountPoint          ? "an empty mount point"
                     : share == EmptyDatabaseFolder ? "an empty Database folder"
                                                    : "an empty Database folder and an empty workgroup file");
        QDir(ws.path() + "/mnt").removeRecursively();
        QDir(ws.path() + "/user").removeRecursively();
        QDir(ownLogs).removeRecursively();
        if (share != NoFolder)
            ASSERT_TRUE(QDir().mkpath(share == MountPoint ? mounted : mounted + "/Database"));
        // What a program that opened the missing workgroup file used to leave.
        QFile emptyWorkgroup(mounted + "/KZV1.MDW");
        if (share == EmptyWorkgroupFile)
            ASSERT_TRUE(emptyWorkgroup.open(QIODevice::WriteOnly));
        emptyWorkgroup.close();
        const QString machine = ws.path() + "/machine.ini";
        QFile::remove(machine);
        ASSERT_TRUE(QFile::copy(inst.machineSettingsFile(), machine));
        {
            QSettings m(machine, QSettings::IniFormat);
            m.setValue("Scrivana/THE_DATABASE", mounted + "/Database/scrivmain.mdb");
            m.setValue("Scrivana/AttachmentsDirectory", share != NoFolder ? mounted + "/Attachments"
                                                                          : ws.path() + "/first/practice/Attachments");
            m.setValue("Scrivana/LogFileDirectory", mounted + "/Logs");
        }
        QProcessEnvironment env;
        env.insert("SCRIVANA_MACHINE_SETTINGS", machine);
        env.insert("SCRIVANA_USER_SETTINGS", ws.path() + "/user");
        env.insert("XDG_DATA_HOME", ws.path() + "/data");
        Program p(inst);
        p.logDir = ownLogs;
        // The folder as the log-on offers it; only the name and password given.
        p.start({"<Keep>", inst.userName(), inst.password(), "Log On", "OK"}, env);
        EXPECT_EQ(p.finish(), 0);
        const QStringList t = p.transcript();
        ASSERT_EQ(t.size(), 3) << t.join("\n").toStdString();
        EXPECT_EQ(t[0], formLine(inst, mounted, "Log On"));
        EXPECT_EQ(t[1], stest::line("MsgBox.Critical", "Scrivana",
                                    "The practice folder " + mounted +
                                        " is not there on this workstation: it does not hold the practice (its "
                                        "Database folder and workgroup file KZV1.MDW). If it is a network share, the "
                                        "share may not be mounted. Mount it, or type the folder where this "
                                        "workstation reaches the practice.",
                                    "OK", "OK"));
        EXPECT_TRUE(p.dailyLog().contains("bGetDefaults: The attachments folder [" +
                                          (share != NoFolder ? mounted : ws.path() + "/first/practice") +
                                          "/Attachments] is not there"))
            << p.dailyLog().toStdString();
        // The log is the user's own, and its first line says why.
        EXPECT_TRUE(p.dailyLog().contains("bLogInit: The log folder " + mounted + "/Logs is not made: The practice "
                                          "folder " + mounted + " is not there on this workstation"))
            << p.dailyLog().toStdString();
        if (share == NoFolder)
            EXPECT_FALSE(QFileInfo::exists(ws.path() + "/mnt"));
        else
            EXPECT_EQ(QDir(mounted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      (share == MountPoint            ? QStringList()
                       : share == EmptyDatabaseFolder ? QStringList{"Database"}
                                                      : QStringList{"Database", "KZV1.MDW"}));
        if (share == EmptyDatabaseFolder || share == EmptyWorkgroupFile)
            EXPECT_TRUE(QDir(mounted + "/Database").isEmpty());
        EXPECT_EQ(QFileInfo(mounted + "/KZV1.MDW").size(), 0);
        EXPECT_FALSE(QFileInfo::exists(ws.path() + "/first"));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ProgramOnBackend, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

TEST(scrivmain, SecondInstanceIsRefused)
{
    MAKE_INST(inst, testinst::Options{});
    installLibrary(inst);
    Program first(inst);
    first.start({inst.root(), inst.userName(), inst.password(), "Log On"});
    ASSERT_TRUE(first.waitForLog("frmEditor::Form_Load: Logged on as"));

    Program second(inst);
    second.start({});
    EXPECT_EQ(second.finish(), 1);
    EXPECT_EQ(second.transcript(),
              (QStringList{stest::line("MsgBox", "Scrivana",
                                       "You cannot run more than one instance of Scrivana. This instance will now "
                                       "quit.",
                                       "OK", "OK")}));
    EXPECT_EQ(first.proc.state(), QProcess::Running);
    first.terminate();
    EXPECT_EQ(first.finish(), 0);

    // Once the first has ended, the lock is free again.
    Program third(inst);
    third.start({"<Keep>", "<Keep>", "<Keep>", "Cancel"});
    EXPECT_EQ(third.finish(), 0);
    EXPECT_EQ(third.transcript().size(), 1);
}

TEST(scrivmain, VersionMismatchKeepsTheLogOn)
{
    MAKE_INST(inst, testinst::Options{});
    installLibrary(inst);
    inst.connectAsUser()->execute("update ProgUtils set [Value]=? where [Key]=?", {"4", "DBVersion"});
    Program p(inst);
    p.start({inst.root(), inst.userName(), inst.password(), "Log On", "OK"});
    EXPECT_EQ(p.finish(), 0);
    const QStringList t = p.transcript();
    ASSERT_EQ(t.size(), 3) << t.join("\n").toStdString();
    EXPECT_TRUE(t[1].startsWith("MsgBox\tScrivana\tThis version of the Scrivana application does not match with the "
                                "version of the database.  You may need to upgrade your database"));
    EXPECT_TRUE(t[1].contains("Executable Version=5.00003  Expects Database version DBV5\\nDatabase Version=DBV4"))
        << t[1].toStdString();
    EXPECT_TRUE(t[2].endsWith("\tCancel"));
    EXPECT_FALSE(p.dailyLog().contains("Registry entry updated for THE_DATABASE"));
}

TEST(scrivmain, UnconfiguredServerShowsHelpAndEnds)
{
    testinst::Options o;
    o.globalSetup = false;
    MAKE_INST(inst, o);
    installLibrary(inst);
    Program p(inst);
    p.start({inst.root(), inst.userName(), inst.password(), "Log On"});
    EXPECT_EQ(p.finish(), 1);
    const QStringList t = p.transcript();
    ASSERT_EQ(t.size(), 3) << t.join("\n").toStdString();
    EXPECT_EQ(t[1], stest::line("MsgBox.Critical", "Scrivana",
                                "The server has not been completely configured to run Scrivana at this time. Please "
                                "contact your administrator.",
                                "OK", "OK"));
    EXPECT_TRUE(t[2].startsWith("Help\t") && t[2].contains("\t38 ")) << t[2].toStdString();
}

TEST(scrivmain, NoSpecialtyLibraryEnds)
{
    MAKE_INST(inst, testinst::Options{});
    Program p(inst);
    p.start({inst.root(), inst.userName(), inst.password(), "Log On"});
    EXPECT_EQ(p.finish(), 1);
    const QStringList t = p.transcript();
    ASSERT_EQ(t.size(), 2) << t.join("\n").toStdString();
    EXPECT_EQ(t[1], stest::line("MsgBox", "Scrivana",
                                "Scrivana requires specialty libraries before it will run properly.  Please install a "
                                "specialty, or the development library, and run the program again.",
                                "OK", "OK"));
    EXPECT_FALSE(p.dailyLog().contains("frmEditor::Form_Load"));
}

}  // namespace
