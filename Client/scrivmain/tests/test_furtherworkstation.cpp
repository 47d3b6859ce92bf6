// A further workstation set up as the README says, worked as its user works
// it: the practice folder mounted at a path of its own, the practice's
// machine settings copied and pointed at it, a per-user settings folder of
// its own, empty at first. The real programs run on an X server of their own
// with a window manager (tools/on-x11-screen.sh), and the keys are typed
// through the X server into their real windows.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>

#include "BuildPaths.h"
#include "ProgramExit.h"
#include "ShareMount.h"
#include "StartupTestEnv.h"
#include "XdoTool.h"
#include "settings.h"
#include "ui.h"

namespace {
namespace furtherws {

using xdotest::xdotool;

// The program's visible window of exactly that title, or empty.
QString windowNamed(const QProcess& p, const QString& title)
{
    return xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(p.processId()), "--name",
                    "^" + QRegularExpression::escape(title) + "$"})
        .section('\n', 0, 0);
}

// The titles of the program's visible windows, for a failure's message.
QString shownTitles(const QProcess& p)
{
    QStringList titles;
    const QString ids =
        xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(p.processId()), "--name", "."});
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
        titles << "\"" + xdotool({"getwindowname", id}) + "\"";
    return titles.isEmpty() ? QString("no window") : titles.join(", ");
}

// Waits until the program shows one of the windows; the title of the one it
// shows, or empty when it showed none of them in time (or ended).
QString firstShown(QProcess& p, const QStringList& titles)
{
    QString shown;
    testinst::waitUntil(p, [&] {
        for (const QString& t : titles)
            if (!windowNamed(p, t).isEmpty()) {
                shown = t;
                return true;
            }
        return false;
    });
    return shown;
}

// Gives the program's window of that title the focus through the window
// manager and types into it, as the user does: "text:..." a character at a
// time, any other entry a key ("Tab", "Return", "alt+F4"), each once what the
// last one did has come.
void typeInto(QProcess& p, const QString& title, const QStringList& keys)
{
    const QString window = windowNamed(p, title);
    ASSERT_FALSE(window.isEmpty()) << title.toStdString() << " is not shown; shown: " << shownTitles(p).toStdString();
    xdotool({"windowactivate", "--sync", window});
    for (const QString& key : keys) {
        if (p.state() == QProcess::NotRunning)
            break;
        if (key.startsWith("text:"))
            xdotool({"type", "--delay", "120", "--", key.mid(5)});
        else
            xdotool({"key", key});
        p.waitForFinished(300);
    }
}

// The program showed this window, and not another of those it may show in
// its place (a file chooser, a box); when it did not, the other is answered
// by its default button (so that the transcript says what it was) and the
// program is ended.
::testing::AssertionResult showed(QProcess& p, const QString& title, const QStringList& others)
{
    const QString shown = firstShown(p, QStringList{title} + others);
    if (shown == title)
        return ::testing::AssertionSuccess();
    const QString titles = shownTitles(p);
    if (!shown.isEmpty()) {
        xdotool({"windowactivate", "--sync", windowNamed(p, shown)});
        xdotool({"key", "Return"});
        p.waitForFinished(2000);
    }
    p.kill();
    return ::testing::AssertionFailure() << "expected \"" << title.toStdString() << "\", shown: "
                                         << titles.toStdString();
}

QString dailyLogs(const QString& folder)
{
    QString text;
    for (const QFileInfo& fi : QDir(folder).entryInfoList({"RA*.LOG"}, QDir::Files)) {
        QFile f(fi.filePath());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

QStringList boxes(const QString& transcript)
{
    QStringList out;
    for (const QString& line : transcript.split('\n', Qt::SkipEmptyParts))
        if (line.startsWith("MsgBox") || line.startsWith("Open"))
            out << line;
    return out;
}

// What a share's path holds while the share is not mounted, in turn: nothing
// (the empty mount point), an empty Database folder, and that with an empty
// workgroup file beside it (what a program that opened a missing workgroup
// file used to leave).
QList<QStringList> leftAtTheSharesPath()
{
    return {{}, {"Database"}, {"Database", "KZV1.MDW"}};
}

// Makes what `left` names at the share's path that is not there yet.
bool leave(const QString& at, const QStringList& left)
{
    if (left.contains("Database") && !QFileInfo(at + "/Database").isDir() && !QDir().mkdir(at + "/Database"))
        return false;
    QFile workgroup(at + "/KZV1.MDW");
    return !left.contains("KZV1.MDW") || workgroup.exists() || workgroup.open(QIODevice::WriteOnly);
}

// The Database folder still empty, the workgroup file still empty.
bool leftAsItWas(const QString& at, const QStringList& left)
{
    return (!left.contains("Database") || QDir(at + "/Database").isEmpty()) &&
           (!left.contains("KZV1.MDW") || QFileInfo(at + "/KZV1.MDW").size() == 0);
}

// A further workstation set up as the README says: the practice folder
// bound at a path of its own, the practice's machine settings copied and
// pointed at it, a per-user settings folder of its own, empty at first; its
// programs run on the test's X server.
struct Workstation {
    testinst::TestInstallation inst;
    QTemporaryDir ws;
    const QString bin = QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absolutePath() + "/";
    const QString mounted = ws.path() + "/mnt/practice";
    const QString database = mounted + "/Database/scrivmain.mdb";
    const QString machine = ws.path() + "/machine.ini";
    const QString userFolder = ws.path() + "/user";
    const QString userFile = userFolder + "/scrivmain.exe.ini";
    const QMap<QString, QString> environment = {{"SCRIVANA_MACHINE_SETTINGS", machine},
                                                {"SCRIVANA_USER_SETTINGS", userFolder},
                                                {"XDG_CONFIG_HOME", ws.path() + "/config"},
                                                {"XDG_DATA_HOME", ws.path() + "/data"},
                                                {"QT_QPA_PLATFORM", "xcb"}};

    // False (with the reason given) when the installation or its settings could not be made.
    ::testing::AssertionResult ready()
    {
        if (!inst.ok())
            return ::testing::AssertionFailure() << inst.error().toStdString();
        if (!sharemount::copyWorkstationSettings(inst.machineSettingsFile(), machine, mounted))
            return ::testing::AssertionFailure() << "cannot write " << machine.toStdString();
        return ::testing::AssertionSuccess();
    }
    // A new workstation: no per-user settings yet.
    void newWorkstation()
    {
        QDir(userFolder).removeRecursively();
        QDir().mkpath(userFolder);
    }
    testinst::ProgramEnd run(const char* program, const std::function<void(QProcess&)>& during,
                             const QString& workingDirectory = {}) const
    {
        return testinst::runOnInstallation(inst, bin + program, {},
                                           {.scripted = false,
                                            .during = during,
                                            .environment = environment,
                                            .workingDirectory = workingDirectory});
    }
    QString userSetting(const QString& key) const
    {
        return QSettings(userFile, QSettings::IniFormat).value("Startup/" + key, "<none>").toString();
    }
};

}  // namespace furtherws
}  // namespace

// The workstation's first day, its share mounted: the user manager, started
// before any log-on, opens the practice its machine settings name (its
// log-on window, then its administration window; no file chooser), and the
// main program's log-on offers that practice folder, so that a name and a
// password typed log on; the next start of each takes only the password.
// Then the share not mounted, once more with no more than an empty Database
// folder at its path, and with an empty workgroup file beside it, on that
// workstation and on a new one: the
// main program's log-on, the user manager and the attachment manager say in
// the same words that the practice folder is not there, none offers a file
// in its place, and each ends as it does when it is away.
TEST(FurtherWorkstation, LogsOnWithANameAndAPasswordAndSaysAPracticeFolderThatIsNotThereAlike)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server with a window manager: tools/on-x11-screen.sh runs it";
    using namespace furtherws;
    Workstation station;
    ASSERT_TRUE(station.ready());
    const testinst::TestInstallation& inst = station.inst;
    ASSERT_TRUE(inst.connectAsAdmin()->execute("INSERT INTO Lib (ID, LibraryName, libtype) VALUES (?,?,?)",
                                               {1, "CardiologyTemplates", "template"}));
    const QString& bin = station.bin;
    const QString& mounted = station.mounted;
    const QString& database = station.database;
    const QString& userFile = station.userFile;
    const QMap<QString, QString>& environment = station.environment;
    const auto newWorkstation = [&] { station.newWorkstation(); };
    const auto run = [&](const char* program, const std::function<void(QProcess&)>& during) {
        return station.run(program, during);
    };
    const auto userSetting = [&](const QString& key) { return station.userSetting(key); };
    const QString user = inst.userName(), password = inst.password();
    const QString loaded = "frmEditor::Form_Load: Logged on as " + user + ".";

    sharemount::Share share(inst.root(), mounted);
    newWorkstation();
    // The practice's administrator keeps its accounts; a physician writes.
    const QString admin = inst.adminUser(), adminPassword = inst.adminPassword();
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "the next start" : "the first start");
        // The second time the name is remembered: only the password is typed.
        const auto logOn = [again](const QString& name, const QString& secret) {
            return again ? QStringList{"text:" + secret, "Return"}
                         : QStringList{"text:" + name, "Tab", "text:" + secret, "Return"};
        };
        {
            SCOPED_TRACE("the user manager");
            const testinst::ProgramEnd end = run("scrivusers", [&](QProcess& p) {
                ASSERT_TRUE(showed(p, "Log on to Scrivana", {"Can't find scrivmain.mdb.", "Can't find KZV1.MDW.",
                                                             "Scrivana User Manager"}));
                typeInto(p, "Log on to Scrivana", logOn(admin, adminPassword));
                ASSERT_TRUE(showed(p, "User Administration", {"Scrivana User Manager"}));
                typeInto(p, "User Administration", {"alt+F4"});
            });
            EXPECT_TRUE(testinst::endedWith(end, 0));
            EXPECT_EQ(boxes(end.transcript), QStringList()) << end.transcript.toStdString();
            EXPECT_EQ(userSetting("Scrivusers-LastUserLogin"), admin);
            // The user manager takes the practice the machine settings name, and keeps no choice of its own.
            if (!again)
                EXPECT_EQ(userSetting("THE_DATABASE"), "<none>");
        }
        {
            SCOPED_TRACE("the main program");
            const int before = int(dailyLogs(inst.logDir()).count(loaded));
            const testinst::ProgramEnd end = run("scrivmain", [&](QProcess& p) {
                ASSERT_TRUE(showed(p, "Log on to Scrivana", {}));
                typeInto(p, "Log on to Scrivana", logOn(user, password));
                // Logged on; a box over the log-on window is its refusal.
                testinst::waitUntil(p, [&] {
                    return dailyLogs(inst.logDir()).count(loaded) > before ||
                           (!windowNamed(p, "Scrivana").isEmpty() && !windowNamed(p, "Log on to Scrivana").isEmpty());
                });
                const bool on = dailyLogs(inst.logDir()).count(loaded) > before;
                EXPECT_TRUE(on) << "shown: " << shownTitles(p).toStdString();
                if (on)
                    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
                else
                    p.kill();
            });
            EXPECT_TRUE(testinst::endedWith(end, 0));
            EXPECT_EQ(boxes(end.transcript), QStringList()) << end.transcript.toStdString();
            // The workstation's own settings now name the practice it logged on to.
            EXPECT_EQ(userSetting("SERVER_NAME"), mounted);
            EXPECT_EQ(userSetting("THE_DATABASE"), database);
        }
    }
    // What the workstation keeps from its days with the share mounted.
    const QString keptUserFile = station.ws.path() + "/kept-scrivmain.exe.ini";
    ASSERT_TRUE(QFile::copy(userFile, keptUserFile));

    share.takeAway();
    ASSERT_EQ(share.inEmptyFolder(), QStringList());
    const QString away = ui::escapeField(platform::settings::practiceFolderAwayText(mounted));
    for (const QStringList& left : leftAtTheSharesPath()) {
        SCOPED_TRACE(left.isEmpty() ? "the share not mounted" : "left at the share's path: " + left.join(", ").toStdString());
        ASSERT_TRUE(leave(mounted, left));
        for (const bool loggedOnBefore : {true, false}) {
            SCOPED_TRACE(loggedOnBefore ? "the workstation that logged on before" : "a new workstation");
            newWorkstation();
            if (loggedOnBefore)
                ASSERT_TRUE(QFile::copy(keptUserFile, userFile));
            {
                SCOPED_TRACE("the main program");
                const testinst::ProgramEnd end = run("scrivmain", [&](QProcess& p) {
                    ASSERT_TRUE(showed(p, "Log on to Scrivana", {}));
                    typeInto(p, "Log on to Scrivana",
                             loggedOnBefore ? QStringList{"text:" + password, "Return"}
                                           : QStringList{"text:" + user, "Tab", "text:" + password, "Return"});
                    ASSERT_TRUE(showed(p, "Scrivana", {}));
                    typeInto(p, "Scrivana", {"Return"});
                    ASSERT_TRUE(testinst::waitUntil(p, [&] { return windowNamed(p, "Scrivana").isEmpty(); }));
                    // The form stays for another try; the user gives up.
                    typeInto(p, "Log on to Scrivana", {"Escape"});
                });
                EXPECT_TRUE(testinst::endedWith(end, 0));
                const QStringList shown = boxes(end.transcript);
                ASSERT_EQ(shown.size(), 1) << end.transcript.toStdString();
                EXPECT_EQ(shown[0], stest::line("MsgBox.Critical", "Scrivana",
                                                away + " Mount it, or type the folder where this workstation reaches "
                                                       "the practice.",
                                                "OK", "OK"));
            }
            {
                SCOPED_TRACE("the user manager");
                const testinst::ProgramEnd end = run("scrivusers", [&](QProcess& p) {
                    ASSERT_TRUE(showed(p, "Scrivana User Manager",
                                       {"Can't find scrivmain.mdb.", "Can't find KZV1.MDW.", "Log on to Scrivana"}));
                    typeInto(p, "Scrivana User Manager", {"Return"});
                });
                EXPECT_TRUE(testinst::endedWith(end, 1));
                EXPECT_EQ(boxes(end.transcript),
                          QStringList{"MsgBox.Exclamation\tScrivana User Manager\t" + away +
                                      "\\n\\nThe User Manager will now end.\tOK\tOK"});
            }
        }
        {
            SCOPED_TRACE("the attachment manager");
            const testinst::ProgramEnd end = testinst::runOnInstallation(
                inst, bin + "scrivvaulthost", {"--account", "A-1"},
                {.answers = {user, password}, .environment = environment});
            EXPECT_TRUE(testinst::endedWith(end, 1));
            EXPECT_EQ(boxes(end.transcript),
                      QStringList{"MsgBox.Exclamation\tScrivVault\t" + away +
                                  " Attachments can be neither filed nor opened until it is there again.\tOK\tOK"});
        }
        // Nothing of the practice was made where the share is not.
        EXPECT_EQ(share.inEmptyFolder(), left);
        EXPECT_TRUE(leftAsItWas(mounted, left));
    }
    // The practice itself is untouched.
    EXPECT_TRUE(QFileInfo(inst.databasePath()).isFile());
}

// The same workstation, logged on once through the share, its share then not
// mounted: the mount point empty, then holding no more than an empty Database
// folder, then that and an empty workgroup file. Its user starts the setup wizard and the library installer (in the
// library's delivery folder), and answers each one's box with Return, as it
// comes: the wizard says the practice folder in the words of the other
// programs, Return (its default, No) ends it with nothing made and no new
// practice on the workstation's own disk; the installer says the same words
// in its one box and ends with its failure status. The workstation's
// machine settings (its administrator password and NIP panel among them) are
// as they were.
TEST(FurtherWorkstation, TheSetupWizardAndTheLibraryInstallerSayAPracticeFolderThatIsNotThereAlike)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server with a window manager: tools/on-x11-screen.sh runs it";
    using namespace furtherws;
    Workstation station;
    ASSERT_TRUE(station.ready());
    station.newWorkstation();
    // What the main program's log-on through the share's path keeps.
    {
        QSettings user(station.userFile, QSettings::IniFormat);
        user.setValue("Startup/SERVER_NAME", station.mounted);
        user.setValue("Startup/THE_DATABASE", station.database);
    }
    const auto machineBytes = [&] {
        QFile f(station.machine);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray machineBefore = machineBytes();
    ASSERT_TRUE(machineBefore.contains("AdminPassword=")) << machineBefore.toStdString();
    const QString delivery = QString::fromUtf8(SETUP_SAMPLE_DELIVERY);
    const QString specialty = "FamilyPractice";
    ASSERT_TRUE(QFileInfo(delivery + "/Setup.LST").isFile()) << delivery.toStdString();

    sharemount::Share share(station.inst.root(), station.mounted);
    share.takeAway();
    const QString away = ui::escapeField(platform::settings::practiceFolderAwayText(station.mounted));
    for (const QStringList& left : leftAtTheSharesPath()) {
        SCOPED_TRACE(left.isEmpty() ? "the share not mounted" : "left at the share's path: " + left.join(", ").toStdString());
        ASSERT_TRUE(leave(station.mounted, left));
        {
            SCOPED_TRACE("the setup wizard");
            const testinst::ProgramEnd end = station.run("scrivconfig", [&](QProcess& p) {
                ASSERT_TRUE(showed(p, "Missing KZV Database", {"Scrivana Setup", "Scrivana Database Setup"}));
                typeInto(p, "Missing KZV Database", {"Return"});
            });
            EXPECT_TRUE(testinst::endedWith(end, 0));
            const QStringList shown = boxes(end.transcript);
            ASSERT_EQ(shown.size(), 1) << end.transcript.toStdString();
            EXPECT_TRUE(shown[0].startsWith("MsgBox.Exclamation\tMissing KZV Database\t" + away))
                << shown[0].toStdString();
            EXPECT_TRUE(shown[0].endsWith("\tYes|No\tNo")) << shown[0].toStdString();
        }
        {
            SCOPED_TRACE("the library installer");
            const testinst::ProgramEnd end = station.run(
                "setup",
                [&](QProcess& p) {
                    // (Its progress window, shown first, is gone when the box comes.)
                    ASSERT_TRUE(showed(p, "Scrivana Library Installer", {}));
                    typeInto(p, "Scrivana Library Installer", {"Return"});
                },
                delivery);
            EXPECT_TRUE(testinst::endedWith(end, 1));
            const QStringList shown = boxes(end.transcript);
            ASSERT_EQ(shown.size(), 1) << end.transcript.toStdString();
            EXPECT_TRUE(shown[0].startsWith("MsgBox.Exclamation\tScrivana Library Installer\tThe library " +
                                            specialty + " was not installed: " + away))
                << shown[0].toStdString();
        }
        // Nothing was made where the share is, and the settings are the workstation's own.
        EXPECT_EQ(share.inEmptyFolder(), left);
        EXPECT_TRUE(leftAsItWas(station.mounted, left));
        EXPECT_EQ(machineBytes(), machineBefore);
        EXPECT_EQ(station.userSetting("THE_DATABASE"), station.database);
    }
}
