// The whole program: scrivusers started on a test installation with its log-on
// answered from a file; an account it makes logs on in scrivmain.
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>

#include "ProgramExit.h"
#include "UsersFixture.h"
#include "modLogs.h"
#include "BuildPaths.h"

using userstest::UsersTest;

namespace {
struct Program {
    const testinst::TestInstallation& inst;
    QTemporaryDir dir;
    QProcess proc;
    explicit Program(const testinst::TestInstallation& i) : inst(i) {}
    ~Program()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
    QString transcriptPath() const { return dir.path() + "/transcript.txt"; }
    void start(const char* path, const QStringList& answers)
    {
        QFile a(dir.path() + "/answers.txt");
        a.open(QIODevice::WriteOnly);
        a.write((answers.join('\n') + "\n").toUtf8());
        a.close();
        QProcessEnvironment env = inst.environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SCRIVANA_UI_ANSWERS", a.fileName());
        env.insert("SCRIVANA_UI_TRANSCRIPT", transcriptPath());
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(QString::fromUtf8(path), {});
        ASSERT_TRUE(proc.waitForStarted(10000));
    }
    QStringList transcript() const
    {
        QFile f(transcriptPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // Waits until a file holds the text or the program has ended.
    bool waitForText(const std::function<QString()>& read, const QString& text, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (read().contains(text))
                return true;
            if (proc.state() == QProcess::NotRunning)
                return read().contains(text);
            proc.waitForFinished(100);
        }
        return false;
    }
    // The exit code, the number of the signal that ended it negated, or -1 when it did not end in time.
    int finish(int ms = 30000)
    {
        if (!proc.waitForFinished(ms))
            return -1;
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -proc.exitCode();
    }
    void terminate() { ::kill(static_cast<pid_t>(proc.processId()), SIGTERM); }
};

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString dailyLogs(const QString& folder)
{
    QString text;
    for (const QFileInfo& fi : QDir(folder).entryInfoList({"RA*.LOG"}, QDir::Files))
        text += fileText(fi.filePath());
    return text;
}
}  // namespace

class UsersProgram : public UsersTest {};

TEST_P(UsersProgram, LogsOnByScriptedAnswersAndItsAccountsLogOnInTheMainProgram)
{
    install();
    {
        auto cn = inst().connectAsAdmin();
        ASSERT_TRUE(cn->execute("INSERT INTO Lib (ID, LibraryName, LibType) VALUES (?, ?, ?)",
                                {1, "CardiologyTemplates", "template"}));
    }
    // A refused try, then the answers run out: the dialog is cancelled and the program ends.
    {
        Program p(inst());
        p.start(SCRIVUSERS_PATH, {inst().userName(), "wrong password", "Login"});
        EXPECT_EQ(p.finish(), 0) << p.transcript().join("\n").toStdString();
        const QStringList t = p.transcript();
        ASSERT_EQ(t.size(), 3) << t.join("\n").toStdString();
        EXPECT_TRUE(t[0].startsWith("Form\tLog on to Scrivana\tuser=" + inst().userName()));
        EXPECT_TRUE(t[1].contains("Error in UsrMgrModule.OpenKZVDatabase: "));
        EXPECT_FALSE(t.join("\n").contains("wrong password"));
        EXPECT_TRUE(t[2].startsWith("Form\tLog on to Scrivana\t\t"));
    }
    // The right password opens the window.
    {
        Program p(inst());
        p.start(SCRIVUSERS_PATH, {inst().userName(), inst().password(), "Login"});
        const QString settings = inst().userSettingsDir() + "/scrivmain.exe.ini";
        ASSERT_TRUE(p.waitForText([&] { return fileText(settings); }, "Scrivusers-LastUserLogin"))
            << p.transcript().join("\n").toStdString();
        EXPECT_EQ(p.proc.state(), QProcess::Running);
        p.terminate();
        // The user manager takes SIGTERM as an end that cannot ask: with nothing typed to keep, it ends well.
        EXPECT_EQ(p.finish(), 0);
        EXPECT_EQ(p.transcript().size(), 1) << p.transcript().join("\n").toStdString();
    }

    // An account made in the window logs on in the main program.
    const QString name = uniqueName("newdoc");
    frmAdmin* w = openWindow();
    w->cmdNewUser->click();
    w->txtUserName->setText(name);
    w->txtNewPassword->setText("newdoc-pass-1");
    w->cboGrps->setEditText("Users");
    w->cmdSaveUser_Click();
    mExtraRoles << name;
    ASSERT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    w->close();
    vCloseDatabase();
    // The new account's speech profile asks for a speaker to be made, whose
    // audio check would wait for the test machine's silent microphone for
    // ever: speech is off for this run, so that the program reaches its window.
    QSettings(inst().userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat)
        .setValue("Startup/Enable_Dragon_Speech", "False");
    Program m(inst());
    m.start(SCRIVMAIN_PATH, {inst().root(), name, "newdoc-pass-1", "Log On"});
    ASSERT_TRUE(m.waitForText([&] { return dailyLogs(inst().logDir()); }, "frmEditor::Form_Load: Logged on as " + name + "."))
        << dailyLogs(inst().logDir()).toStdString() << m.transcript().join("\n").toStdString();
    m.terminate();
    EXPECT_EQ(m.finish(), 0);
}

// Every way out of the real program before its window is there ends it with
// its own status, never a signal, and with its connections (its quiet log-on
// as the installation's administrator among them) let go before its
// application object ends.
TEST_P(UsersProgram, EveryWayOutBeforeTheWindowEndsWithTheProgramsOwnStatus)
{
    install();
    const struct {
        const char* way;
        QStringList answers;
    } cases[] = {
        {"a cancelled log-on", {}},
        {"a refused log-on, then cancelled", {inst().userName(), "wrong password", "Login"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const testinst::ProgramEnd end =
            testinst::runOnInstallation(inst(), QString::fromUtf8(SCRIVUSERS_PATH), {}, {.answers = c.answers});
        EXPECT_TRUE(testinst::endedWith(end, 0));
        EXPECT_TRUE(end.transcript.contains("Form\tLog on to Scrivana\t")) << end.transcript.toStdString();
    }
}

// A further workstation whose practice share is not mounted: the database
// the workstation uses lies in the share's mount point, empty or holding no
// more than an empty Database folder, named by the user's own settings or,
// before the first log-on, by the machine settings alone. The user manager
// says the practice folder by name, as a share that may not be mounted,
// offers no file chooser in its place, makes nothing there and ends with a
// status that says it did not start.
TEST_P(UsersProgram, APracticeFolderThatIsAnEmptyMountPointIsSaidAndNoFileStandsInForIt)
{
    if (isServer())
        GTEST_SKIP() << "a file practice's database";
    install();
    QTemporaryDir ws;
    const QString mountPoint = ws.path() + "/mnt/practice";
    const QString database = mountPoint + "/Database/scrivmain.mdb";
    const QString userFile = inst().userSettingsDir() + "/scrivmain.exe.ini";
    for (const bool databaseFolder : {false, true}) {
        for (const bool usersOwn : {true, false}) {
            SCOPED_TRACE(std::string(databaseFolder ? "an empty Database folder" : "an empty mount point") +
                         (usersOwn ? ", the user's setting" : ", the machine settings only"));
            QDir(mountPoint).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(databaseFolder ? mountPoint + "/Database" : mountPoint));
            {
                QSettings u(userFile, QSettings::IniFormat);
                if (usersOwn)
                    u.setValue("Startup/THE_DATABASE", database);
                else
                    u.remove("Startup/THE_DATABASE");
            }
            QSettings(inst().machineSettingsFile(), QSettings::IniFormat).setValue("Scrivana/THE_DATABASE", database);
            Program p(inst());
            // A chooser would take this (a database of the practice's own) and go on.
            p.start(SCRIVUSERS_PATH, {inst().databasePath(), inst().userName(), inst().password(), "Login"});
            EXPECT_EQ(p.finish(), 1);
            EXPECT_EQ(p.transcript(),
                      QStringList{"MsgBox.Exclamation\tScrivana User Manager\tThe practice folder " + mountPoint +
                                  " is not there on this workstation: it does not hold the practice (its Database "
                                  "folder and workgroup file KZV1.MDW). If it is a network share, the share may not "
                                  "be mounted.\\n\\nThe User Manager will now end.\tOK\tOK"});
            EXPECT_EQ(QDir(mountPoint).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      databaseFolder ? QStringList{"Database"} : QStringList());
            if (databaseFolder)
                EXPECT_TRUE(QDir(mountPoint + "/Database").isEmpty());
            EXPECT_EQ(QSettings(userFile, QSettings::IniFormat).value("Startup/THE_DATABASE").toString(),
                      usersOwn ? database : QString());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UsersProgram,
                         ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL), userstest::kindName);
