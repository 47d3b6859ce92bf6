// The real scrivconfig program run unattended from an answers file: every
// page takes its boxes and a button, the transcript shows them without
// passwords; a run killed during the generation leaves nothing behind; the
// completion's Yes starts the real main program, which takes the rest of the
// answers and logs on as the administrator.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QLockFile>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "ConfigFixture.h"
#include "BuildPaths.h"

using namespace configtest;

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
class UnattendedTest : public ConfigTest {
protected:
    QString data() const { return base() + "/practice"; }
    // Page 1 of a new file installation: options, folder, kind, passwords, button.
    QStringList fileLocation() const
    {
        return {"Create New Database", data(), "File installation", "Admin-pass-42", "Admin-pass-42", "Next >>"};
    }
    // A new installation from the welcome page to the completion prompt; the
    // answers after it go to the program the completion starts.
    void writeAnswers(const QString& completion, const QStringList& location = {}, const QStringList& after = {})
    {
        QStringList lines{"Next >>"};                             // welcome page
        lines << (location.isEmpty() ? fileLocation() : location);  // page 1
        lines << QStringList{
            "O'Hara Orthopedics", "1 Main St", "Next >>",         // company
            "<Keep>", "Next >>",                                  // patient fields
            "lastName|Surname|text|1|40", "Next >>",              // field options
            "OK",                                                 // "Ready to create database."
            ">> Next >>",                                         // working page: finish
            completion,                                           // "Profile Creation Succeeded."
        };
        lines << after;
        QFile f(base() + "/answers.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((lines.join('\n') + '\n').toUtf8());
    }
    // With `home`, the program's HOME.
    void start(QProcess& p, const QString& home = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!home.isEmpty())
            env.insert("HOME", home);
        env.insert("SCRIVANA_UI_ANSWERS", base() + "/answers.txt");
        env.insert("SCRIVANA_UI_TRANSCRIPT", base() + "/transcript.txt");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("SCRIVANA_UI_ANSWERS_FROM");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("Debugging");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(SCRIVCONFIG_PATH, {});
    }
    QString transcriptFile() const
    {
        QFile t(base() + "/transcript.txt");
        return t.open(QIODevice::ReadOnly) ? QString::fromUtf8(t.readAll()) : QString();
    }
};

TEST_F(UnattendedTest, EveryPageTakesItsAnswersAndTheTranscriptHidesPasswords)
{
    makeProgramFolder();
    writeAnswers("No");
    QProcess p;
    start(p);
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString t = transcriptFile();
    EXPECT_EQ(p.exitCode(), 0) << t.toStdString();
    for (const QString& form : {"Database Options", "Company Information", "Fields", "Field Options", "Working"})
        EXPECT_TRUE(t.contains("Form\t" + form + "\t")) << form.toStdString() << "\n" << t.toStdString();
    EXPECT_TRUE(t.contains("txtDataFolder=" + data())) << t.toStdString();
    EXPECT_TRUE(t.contains("txtBusName=O'Hara Orthopedics"));
    EXPECT_TRUE(t.contains("lastName|Surname|text|1|40"));
    EXPECT_TRUE(t.contains("Profile Creation Succeeded."));
    EXPECT_FALSE(t.contains("Admin-pass-42"));
    // The database holds what the pages were given.
    ASSERT_TRUE(QFileInfo::exists(data() + "/Database/scrivmain.mdb")) << t.toStdString();
    platform::db::Connection cn;
    ASSERT_TRUE(cn.open(data() + "/Database/scrivmain.mdb", data() + "/KZV1.MDW", "Admin", "Admin-pass-42"))
        << cn.lastError().toStdString();
    EXPECT_EQ(cn.scalar("SELECT [Value] FROM UserDB WHERE [Key]='businessName'").toString(), "O'Hara Orthopedics");
    EXPECT_EQ(cn.scalar("SELECT fieldCaption FROM DBFields WHERE fieldName='lastName'").toString(), "Surname");
}

// `run.sh --setup` on a machine where the wizard has no settings yet: the
// script gives it a program folder of its own and starts it, and the wizard
// makes the practice there.
TEST_F(UnattendedTest, TheSetupCommandStartsTheWizardOnAProgramFolderOfItsOwn)
{
    writeAnswers("No");
    const QString demo = base() + "/demo";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SCRIVANA_UI_ANSWERS", base() + "/answers.txt");
    env.insert("SCRIVANA_UI_TRANSCRIPT", base() + "/transcript.txt");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"SCRIVANA_SETUP_MACHINE_SETTINGS", "SCRIVANA_SETUP_USER_SETTINGS",
                             "SCRIVANA_UI_ANSWERS_FROM", "DBUS_SESSION_BUS_ADDRESS", "Debugging"})
        env.remove(name);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("bash", {qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/tools/setup-wizard.sh",
                     qEnvironmentVariable("SCRIVANA_BINARY_DIR"), demo});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString t = transcriptFile();
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString() << t.toStdString();
    EXPECT_TRUE(t.contains("Form\tDatabase Options\t")) << t.toStdString();
    EXPECT_TRUE(QFileInfo::exists(demo + "/setup/program/rsc.mdb"));
    QSettings machine(demo + "/setup/settings/machine.ini", QSettings::IniFormat);
    EXPECT_EQ(machine.value("Scrivana/PROGRAM_DIRECTORY").toString(), demo + "/setup/program");
    EXPECT_TRUE(QFileInfo::exists(data() + "/Database/scrivmain.mdb")) << t.toStdString();
}

// The data folder typed as the README names it, "~/scrivana/practice", after
// a relative one: the relative folder is refused, said whole, before anything
// is made; "~" is the home folder (the run's own HOME), where the practice is
// made. No folder named "~" (nor the relative one) is made anywhere, in
// particular not in the folder the wizard was started from.
TEST_F(UnattendedTest, TheHomeFolderSignIsTheHomeFolderAndARelativeFolderIsRefused)
{
    makeProgramFolder();
    const QString home = base() + "/home";
    const QString work = base() + "/checkout";
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(work));
    const auto page = [](const QString& folder) {
        return QStringList{"Create New Database", folder, "File installation", "Admin-pass-42", "Admin-pass-42",
                           "Next >>"};
    };
    writeAnswers("No", page("practice") + QStringList{"OK"} + page("~/scrivana/practice"));
    QProcess p;
    p.setWorkingDirectory(work);
    start(p, home);
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString t = transcriptFile();
    EXPECT_EQ(p.exitCode(), 0) << t.toStdString();
    EXPECT_TRUE(t.contains("The data folder \"practice\" is no whole path: the practice would be made in " + work +
                           "/practice, inside the folder the setup wizard was started from."))
        << t.toStdString();
    EXPECT_TRUE(t.contains("Profile Creation Succeeded.")) << t.toStdString();
    const QString practice = home + "/scrivana/practice";
    EXPECT_TRUE(QFileInfo::exists(practice + "/Database/scrivmain.mdb")) << t.toStdString();
    QSettings user(base() + "/settings/user/scrivmain.exe.ini", QSettings::IniFormat);
    EXPECT_EQ(user.value("Startup/THE_DATABASE").toString(), practice + "/Database/scrivmain.mdb");
    EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QStringList tildes;
    for (QDirIterator it(base(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();)
        if (it.next().section('/', -1) == "~")
            tildes << it.filePath();
    EXPECT_EQ(tildes, QStringList());
}

// Machine settings naming a practice whose folder is missing here (a share
// not mounted): the real program says the practice folder in the words of
// the other programs, and its box's default (the answers have run out) is no
// new practice: the wizard ends, and nothing is made where the folder should be.
TEST_F(UnattendedTest, AMissingPracticeFolderIsSaidByNameAndNoNewPracticeIsTheDefault)
{
    makeProgramFolder();
    const QString practice = nameAPracticeOnAShareNotMounted();
    QFile none(base() + "/answers.txt");
    ASSERT_TRUE(none.open(QIODevice::WriteOnly));
    none.close();
    QProcess p;
    start(p);
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString t = transcriptFile();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << t.toStdString();
    const QStringList boxes = t.split('\n').filter("Missing KZV Database");
    ASSERT_EQ(boxes.size(), 1) << t.toStdString();
    EXPECT_TRUE(boxes.first().contains(ui::escapeField(platform::settings::practiceFolderAwayText(practice))))
        << t.toStdString();
    EXPECT_TRUE(boxes.first().endsWith("\tNo")) << t.toStdString();
    EXPECT_FALSE(t.contains("Form\tDatabase Options\t")) << t.toStdString();
    EXPECT_EQ(QDir(QFileInfo(practice).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(UnattendedTest, KillDuringGenerationLeavesNoDatabaseSettingsOrFinish)
{
    makeProgramFolder();
    writeAnswers("No");
    QProcess p;
    start(p);
    // The run builds in a folder of its own; it is killed as soon as that folder holds anything.
    const QString staging = data() + "/Database/.scrivconfig-new";
    QElapsedTimer waited;
    waited.start();
    bool seen = false;
    while (waited.elapsed() < 240000 && p.state() != QProcess::NotRunning) {
        if (!QDir(staging).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) {
            seen = true;
            break;
        }
        QThread::msleep(5);
    }
    ASSERT_TRUE(seen) << transcriptFile().toStdString();
    p.kill();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_FALSE(QFileInfo::exists(data() + "/Database/scrivmain.mdb"));
    EXPECT_FALSE(QFileInfo::exists(data() + "/KZV1.MDW"));
    QString value;
    EXPECT_FALSE(platform::settings::machineGet("Scrivana", "THE_DATABASE", value) && !value.isEmpty());
    EXPECT_FALSE(platform::settings::machineGet("Scrivana", "AdminPassword", value) && !value.isEmpty());
    QSettings user(base() + "/settings/user/scrivmain.exe.ini", QSettings::IniFormat);
    EXPECT_TRUE(user.value("Startup/THE_DATABASE").toString().isEmpty());
    EXPECT_TRUE(user.value("Startup/SERVER_NAME").toString().isEmpty());
    EXPECT_FALSE(transcriptFile().contains("Form\tWorking\t"));
}

// The last box names the command that starts the main program on the new
// practice later; run from a shell whose environment names no settings, as a
// user's does, it logs on to the practice (which has no library yet, so the
// program says so and ends).
TEST_F(UnattendedTest, TheCommandTheLastBoxNamesStartsTheMainProgramOnThePractice)
{
    makeProgramFolder();
    writeAnswers("No");
    QProcess wizard;
    start(wizard);
    ASSERT_TRUE(wizard.waitForFinished(300000));
    EXPECT_EQ(wizard.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(wizard.exitCode(), 0) << transcriptFile().toStdString();
    const QString said = transcriptFile();
    const QString intro = "with this practice's settings:\\n\\n";
    const int at = said.indexOf(intro);
    ASSERT_GE(at, 0) << said.toStdString();
    const QString command = said.mid(at + intro.size()).section("\\n", 0, 0);
    ASSERT_TRUE(command.startsWith("SCRIVANA_MACHINE_SETTINGS=")) << command.toStdString();

    QFile answers(base() + "/main-answers.txt");
    ASSERT_TRUE(answers.open(QIODevice::WriteOnly));
    answers.write((QStringList{data(), "Admin", "Admin-pass-42", "Log On"}.join('\n') + '\n').toUtf8());
    answers.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"SCRIVANA_MACHINE_SETTINGS", "SCRIVANA_USER_SETTINGS", "SCRIVANA_UI_ANSWERS_FROM",
                             "DBUS_SESSION_BUS_ADDRESS", "Debugging"})
        env.remove(name);
    env.insert("SCRIVANA_UI_ANSWERS", answers.fileName());
    env.insert("SCRIVANA_UI_TRANSCRIPT", base() + "/main-transcript.txt");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess shell;
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(QDir::homePath());
    shell.start("bash", {"-c", command});
    ASSERT_TRUE(shell.waitForFinished(180000));
    QFile t(base() + "/main-transcript.txt");
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QString main = QString::fromUtf8(t.readAll());
    EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(main.contains("Form\tLog on to Scrivana\t")) << main.toStdString();
    EXPECT_TRUE(main.contains("Scrivana requires specialty libraries before it will run properly."))
        << main.toStdString();
    EXPECT_FALSE(main.contains("not been properly installed")) << main.toStdString();
    EXPECT_FALSE(main.contains("Not a valid account name or password")) << main.toStdString();
}

class CompletionYesTest : public UnattendedTest, public ::testing::WithParamInterface<dbtest::Kind> {
protected:
    void SetUp() override
    {
        UnattendedTest::SetUp();
        // The wizard starts the main program detached: its orphan comes to this
        // process, which can then read how it ended.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    void TearDown() override
    {
        // Ended through its lock's process number when the test left it running.
        if (mMainPid > 0 && ::kill(pid_t(mMainPid), 0) == 0) {
            ::kill(pid_t(mMainPid), SIGKILL);
            int status = 0;
            mainProgramEnd(&status);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        UnattendedTest::TearDown();
    }
    // Waits (bounded) for the main program to end; true with its wait status when it did.
    bool mainProgramEnd(int* status)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            const pid_t ended = ::waitpid(pid_t(mMainPid), status, WNOHANG);
            if (ended == pid_t(mMainPid))
                return true;
            if (ended < 0)
                return false;
            QThread::msleep(50);
        }
        return false;
    }
    QString dailyLog() const
    {
        QString text;
        for (const QFileInfo& fi : QDir(data() + "/Logs").entryInfoList({"RA*.LOG"}, QDir::Files)) {
            QFile f(fi.filePath());
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }
    qint64 mMainPid = 0;
};

TEST_P(CompletionYesTest, StartsTheMainProgramWhichLogsOnAsAdministrator)
{
    const bool server = GetParam() == dbtest::Kind::PostgreSQL;
    if (server && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    makeProgramFolder();
    QString admin = "Admin";
    QString password = "Admin-pass-42";
    QStringList location = fileLocation();
    if (server) {
        mServerDb = "scrivcfg_" + QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
        admin = dbtest::superUser();
        password.clear();  // the role's password comes from the server's password file
        location = {"Create New Database", data(), "PostgreSQL server", qEnvironmentVariable("SCRIVANA_PG_HOST"),
                    qEnvironmentVariable("SCRIVANA_PG_PORT", "5432"), mServerDb, admin, "", "Next >>"};
    }
    // The main program's log-on window: the data folder, the administrator, the password, the button.
    writeAnswers("Yes", location, {data(), admin, password, "Log On"});
    QProcess p;
    start(p);
    ASSERT_TRUE(p.waitForFinished(300000));
    EXPECT_EQ(p.exitCode(), 0) << transcriptFile().toStdString();

    // A new database holds no specialty library yet: once logged on, the main
    // program says so and ends by itself, its box answered by the default.
    const QString noLibrary = "Scrivana requires specialty libraries before it will run properly.";
    QLockFile lock(base() + "/settings/user/scrivmain.lock");
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000 && !transcriptFile().contains(noLibrary)) {
        QString host, app;
        if (mMainPid <= 0)
            lock.getLockInfo(&mMainPid, &host, &app);
        QThread::msleep(100);
    }
    const QString t = transcriptFile();
    ASSERT_TRUE(t.contains(noLibrary)) << dailyLog().toStdString() << t.toStdString();
    // It took the answers after the completion's Yes: its log-on window follows that box.
    const int completion = t.indexOf("Profile Creation Succeeded.");
    const int logOn = t.indexOf("Form\tLog on to Scrivana\t");
    ASSERT_GE(completion, 0) << t.toStdString();
    ASSERT_GT(logOn, completion) << t.toStdString();
    const QString logOnLine = t.mid(logOn).section('\n', 0, 0);
    EXPECT_TRUE(logOnLine.contains("user=" + admin + "\t")) << logOnLine.toStdString();
    EXPECT_TRUE(logOnLine.endsWith("\tLog On")) << logOnLine.toStdString();
    EXPECT_GT(t.indexOf(noLibrary), logOn);
    EXPECT_FALSE(t.contains("Not a valid account name or password")) << t.toStdString();
    if (!server)
        EXPECT_FALSE(t.contains(password));
    waited.restart();
    while (waited.elapsed() < 30000 && !lock.tryLock(0))
        QThread::msleep(100);
    EXPECT_TRUE(lock.isLocked()) << "the main program did not end";
    lock.unlock();
    // It ended by itself with the exit code of a program without a library, not by a crash.
    int status = 0;
    ASSERT_TRUE(mainProgramEnd(&status)) << "no end of process " << mMainPid;
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "status " << status;
    // What only a successful log-on writes: the user it logged on as.
    QSettings user(base() + "/settings/user/scrivmain.exe.ini", QSettings::IniFormat);
    EXPECT_EQ(user.value("Startup/USER_NAME").toString(), admin);
    EXPECT_EQ(user.value("Startup/THE_DATABASE").toString(), data() + "/Database/scrivmain.mdb");
}

INSTANTIATE_TEST_SUITE_P(Backends, CompletionYesTest,
                         ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

}  // namespace
