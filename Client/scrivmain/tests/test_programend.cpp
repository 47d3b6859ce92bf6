// The program's end after its companions were opened through the real menus:
// each lets the main connection go when it closes or when the main window
// goes, so that no connection, window or database object outlives main().
// CTest runs each test in a process of its own: a connection left in a
// companion's globals would end after Qt's database registry and crash that
// process at its exit, which fails the test too.
#include <gtest/gtest.h>

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QTest>
#include <csignal>

#include "GeometryAtSizes.h"
#include "BuildPaths.h"
#include "CommandRowsTestEnv.h"
#include "DocumentTestEnv.h"
#include "MenuKeys.h"
#include "ProgramCompanions.h"
#include "NipDemo.h"
#include "ProgramExit.h"
#include "ProgramWindows.h"
#include "SmallDisk.h"
#include "DbTestEnv.h"
#include "LinkFile.h"
#include "settings.h"
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QUuid>
#include "XdoTool.h"
#include "RecipientsWindowRoad.h"
#include "StartupTestEnv.h"
#include "TreeMenuRoad.h"
#include "frmMain.h"
#include "frmWizard.h"
#include "patients/PatientsTab.h"
#include "startup/modExtra1.h"

namespace {

// Opens the menu of the menu bar by a click on its title and chooses the entry by keys.
void chooseFromMenuBar(frmEditor* w, const QString& title, const QString& entry)
{
    ASSERT_TRUE(menukeys::chooseFromMenuBar(w->menuBar(), title, {entry})) << title.toStdString() << " > "
                                                                            << entry.toStdString();
    settleEvents();
}

// The program's windows still shown, by class.
QString windowsLeft()
{
    QStringList left;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible())
            left << t->metaObject()->className();
    return left.join(' ');
}

pagewright::frmWizard* shownWizard()
{
    (void)QTest::qWaitFor(
        [] { return pagewright::frmWizard::existing() && pagewright::frmWizard::existing()->isVisible(); }, 10000);
    return pagewright::frmWizard::existing();
}

class ProgramEnd : public ::testing::TestWithParam<int> {};

// Twice opened and closed by its Cancel button, then opened once more and left
// open: File > Exit ends the program with status 0, and once main() has let
// its values go no connection of the session is left, the wizard's neither.
TEST_P(ProgramEnd, ThePrintSettingsWizardLeavesNothingBehindTheExit)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    const QStringList before = QSqlDatabase::connectionNames();
    registerProgramCompanions();
    env.logOnDirectly();
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    ASSERT_TRUE(gMainWindow);
    frmEditor* w = gMainWindow.data();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    const std::weak_ptr<platform::db::Connection> session = gVars->Connection();
    roadtest::RealBoxes boxes;

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "File", "Pagewright"));
        pagewright::frmWizard* wizard = shownWizard();
        ASSERT_TRUE(wizard) << boxes.seen.join('\n').toStdString();
        QTest::mouseClick(wizard->cmdNav[1], Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(pagewright::frmWizard::existing());
        QApplication::setActiveWindow(w);
    }
    ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "File", "Pagewright"));
    ASSERT_TRUE(shownWizard());
    QApplication::setActiveWindow(w);

    ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "File", "Exit"));
    ASSERT_TRUE(QTest::qWaitFor(programEnding, 10000)) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(programExitCode(), 0);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    // What main() does once its loop has returned.
    releaseProcessValues();
    releaseSingleInstance();
    EXPECT_FALSE(pagewright::frmWizard::existing());
    EXPECT_EQ(windowsLeft().toStdString(), "");
    EXPECT_TRUE(session.expired());
    EXPECT_EQ(QSqlDatabase::connectionNames().join(' ').toStdString(), before.join(' ').toStdString());
}

// The customizer, the attachment manager and the delivery window, each opened
// as a user opens it and left open: File > Exit closes them, and nothing of
// the session outlives the program's end.
TEST_P(ProgramEnd, CompanionsLeftOpenCloseWithTheExit)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    {
        auto cn = env.inst->connectAsUser();
        ASSERT_TRUE(cn->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName) "
                                "VALUES ('P1','1001','Baker','Ann')"))
            << cn->lastError().toStdString();
    }
    const QStringList before = QSqlDatabase::connectionNames();
    registerProgramCompanions();
    env.logOnDirectly();
    gCurrentUser->setPassword(env.inst->password());
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    ASSERT_TRUE(gMainWindow);
    frmEditor* w = gMainWindow.data();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const std::weak_ptr<platform::db::Connection> session = gVars->Connection();
    roadtest::RealBoxes boxes;

    QApplication::setActiveWindow(w);
    ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "Tools", "Customizer"));
    QApplication::setActiveWindow(w);
    ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "Settings", "Document Delivery"));
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(w->patientsPage, "Baker"));
    QTest::mouseClick(w->patientsPage->cmdNewAttachment, Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(vault::frmMain::existing()) << boxes.seen.join('\n').toStdString();
    QApplication::setActiveWindow(w);

    ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "File", "Exit"));
    ASSERT_TRUE(QTest::qWaitFor(programEnding, 10000)) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(programExitCode(), 0);
    releaseProcessValues();
    releaseSingleInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(vault::frmMain::existing());
    EXPECT_EQ(windowsLeft().toStdString(), "");
    EXPECT_TRUE(session.expired());
    EXPECT_EQ(QSqlDatabase::connectionNames().join(' ').toStdString(), before.join(' ').toStdString());
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}

namespace waysout {
// The daily logs of the main program in the installation's log folder.
QString dailyLogs(const testinst::TestInstallation& inst)
{
    QString text;
    for (const QFileInfo& fi : QDir(inst.logDir()).entryInfoList({"RA*.LOG"}, QDir::Files)) {
        QFile f(fi.filePath());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

bool setProgUtils(const testinst::TestInstallation& inst, const QString& key, const QString& value)
{
    auto cn = inst.connectAsAdmin();
    long changed = 0;
    return cn->execute("UPDATE ProgUtils SET [Value]=? WHERE [Key]=?", {value, key}, &changed) &&
           (changed > 0 || cn->execute("INSERT INTO ProgUtils ([Key],[Value]) VALUES (?,?)", {key, value}));
}

// A template library for the log-on to choose (Lib is written by administrators only on a server).
bool addLibrary(const testinst::TestInstallation& inst)
{
    return inst.connectAsAdmin()->execute("INSERT INTO Lib (ID, LibraryName, libtype) VALUES (?,?,?)",
                                          {1, "CardiologyTemplates", "template"});
}

using xdotest::xdotool;

// Waits until the program shows a window of that title; its id, or empty.
QString shownWindow(QProcess& p, const QString& title, const QString& display = {})
{
    QString window;
    testinst::waitUntil(p, [&] {
        window = xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(p.processId()), "--name",
                          "^" + title + "$"},
                         display)
                     .section('\n', 0, 0);
        return !window.isEmpty();
    });
    return window;
}

// An X server of a program's own (Xvfb), which the test can take away under
// it, as the end of a desktop session does.
struct OwnXServer {
    QProcess server;
    QString display;
    bool start()
    {
        // The server writes its display's number on the descriptor it is given.
        server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!server.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(30000);
        while (!server.canReadLine() && !deadline.hasExpired())
            server.waitForReadyRead(200);
        const QString number = QString::fromUtf8(server.readLine()).trimmed();
        display = number.isEmpty() ? QString() : ":" + number;
        return !display.isEmpty();
    }
    void stop()
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }
    ~OwnXServer() { stop(); }
};

// Waits for the program's shown window of that title, gives it the focus
// through the window manager, and types the keys through the X server, as a
// user does (Alt+F4 is the window manager's own "close").
std::function<void(QProcess&)> typeInWindow(const QString& title, const QStringList& keys,
                                            const std::function<bool()>& ready = {})
{
    return [=](QProcess& p) {
        if (ready)
            ASSERT_TRUE(testinst::waitUntil(p, ready));
        const QString window = shownWindow(p, title);
        ASSERT_FALSE(window.isEmpty()) << title.toStdString();
        xdotool({"windowactivate", "--sync", window});
        // A key at a time, the next once what the last one opened (a menu, a box) is there.
        for (const QString& key : keys) {
            if (p.state() == QProcess::NotRunning)
                break;
            xdotool({"key", key});
            p.waitForFinished(1000);
        }
    };
}
}  // namespace waysout

// Every way out of the real main program, before, at and after the log-on,
// ends it with its own status, never a signal, and with its connections let
// go before its application object ends.
TEST_P(ProgramEnd, EveryWayOutOfTheRealProgramEndsWithItsOwnStatus)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    testinst::TestInstallation inst(o);
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    const QString program = QString::fromUtf8(SCRIVMAIN_PATH);
    const QStringList logOn = {inst.root(), inst.userName(), inst.password(), "Log On"};
    const QStringList cancel = {"<Keep>", "<Keep>", "<Keep>", "Cancel"};
    const auto run = [&](const QStringList& answers, const std::function<void(QProcess&)>& during = {}) {
        return testinst::runOnInstallation(inst, program, {}, {.answers = answers, .during = during});
    };

    {
        SCOPED_TRACE("a start-up failure");
        QSettings m(inst.machineSettingsFile(), QSettings::IniFormat);
        const QVariant programDir = m.value("Scrivana/PROGRAM_DIRECTORY");
        m.remove("Scrivana/PROGRAM_DIRECTORY");
        m.sync();
        EXPECT_TRUE(testinst::endedWith(run({}), 1));
        m.setValue("Scrivana/PROGRAM_DIRECTORY", programDir);
        m.sync();
    }
    {
        SCOPED_TRACE("a cancelled log-on");
        EXPECT_TRUE(testinst::endedWith(run(cancel), 0));
    }
    {
        SCOPED_TRACE("a refused log-on, then cancelled");
        EXPECT_TRUE(testinst::endedWith(run(QStringList{inst.root(), inst.userName(), "wrong-password", "Log On", "OK"} + cancel), 0));
    }
    {
        SCOPED_TRACE("no specialty library after the log-on");
        EXPECT_TRUE(testinst::endedWith(run(logOn), 1));
    }
    ASSERT_TRUE(waysout::addLibrary(inst));
    {
        SCOPED_TRACE("a database of another version");
        ASSERT_TRUE(waysout::setProgUtils(inst, "DBVersion", "4"));
        EXPECT_TRUE(testinst::endedWith(run(logOn + QStringList{"OK"} + cancel), 0));
        ASSERT_TRUE(waysout::setProgUtils(inst, "DBVersion", "5"));
    }
    {
        SCOPED_TRACE("a database not set up for the program");
        ASSERT_TRUE(waysout::setProgUtils(inst, "globalSetup", "False"));
        EXPECT_TRUE(testinst::endedWith(run(logOn), 1));
        ASSERT_TRUE(waysout::setProgUtils(inst, "globalSetup", "True"));
    }
    {
        SCOPED_TRACE("ended by the desktop in the main window");
        const QString loaded = "frmEditor::Form_Load: Logged on as " + inst.userName() + ".";
        const int before = int(waysout::dailyLogs(inst).count(loaded));
        EXPECT_TRUE(testinst::endedWith(run(logOn, [&](QProcess& p) {
            ASSERT_TRUE(testinst::waitUntil(p, [&] { return waysout::dailyLogs(inst).count(loaded) > before; }));
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        }), 0));
    }
}

// The demo records' writer, on each of its ways out: among them the outside
// patient source refused after the log-on, which once left its connection to
// the end of the program.
TEST_P(ProgramEnd, EveryWayOutOfTheDemoRecordsWriterEndsWithItsOwnStatus)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    testinst::TestInstallation inst(o);
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    const QString program = QString::fromUtf8(SCRIVDEMODOCS_PATH);
    const QStringList args = {"--root", inst.root(), "--program-dir", inst.programDir(), "--user", inst.userName()};
    const QByteArray password = (inst.password() + "\n").toUtf8();
    const auto run = [&](const QStringList& a, const QByteArray& input) {
        return testinst::runOnInstallation(inst, program, a, {.input = input});
    };
    {
        SCOPED_TRACE("a wrong command line");
        EXPECT_TRUE(testinst::endedWith(run({"--root", inst.root()}, password), 2));
    }
    {
        SCOPED_TRACE("a refused password");
        EXPECT_TRUE(testinst::endedWith(run(args, "wrong-password\n"), 1));
    }
    {
        SCOPED_TRACE("the outside patient source refused");
        ASSERT_TRUE(waysout::setProgUtils(inst, "CONNECT_TO_OUTSIDE_DB", "TRUE"));
        const testinst::ProgramEnd end = run(args, password);
        EXPECT_TRUE(testinst::endedWith(end, 1));
        EXPECT_TRUE(end.errors.contains("the outside patient database could not be opened")) << end.errors.toStdString();
        ASSERT_TRUE(waysout::setProgUtils(inst, "CONNECT_TO_OUTSIDE_DB", "FALSE"));
    }
    {
        SCOPED_TRACE("the records written");
        EXPECT_TRUE(testinst::endedWith(run(args, password), 0));
    }
}

// Each program's window closed by the window manager, and the main program's
// File > Exit chosen by its keys, on an X server of its own with a window
// manager (tools/on-x11-screen.sh): each program ends with its own status,
// its connections let go before its application object ends.
TEST(WindowManager, EveryProgramsWindowClosedByTheWindowManagerEndsItWithItsOwnStatus)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server with a window manager: tools/on-x11-screen.sh runs it";
    testinst::TestInstallation inst;
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    ASSERT_TRUE(waysout::addLibrary(inst));
    // Speech would wait for the test machine's silent microphone.
    QSettings(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat)
        .setValue("Startup/Enable_Dragon_Speech", "False");
    const QString bin = QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absolutePath() + "/";
    const QString loaded = "frmEditor::Form_Load: Logged on as " + inst.userName() + ".";
    int loadsBefore = 0;
    const auto mainWindowLoaded = [&] { return waysout::dailyLogs(inst).count(loaded) > loadsBefore; };
    const QStringList logOn = {inst.root(), inst.userName(), inst.password(), "Log On"};
    const QStringList close = {"alt+F4"};
    const struct {
        const char* way;
        const char* program;
        QStringList args;
        bool scripted;
        QStringList answers;
        QString title;
        QStringList keys;
        bool waitsForTheMainWindow;
    } cases[] = {
        {"the main program's log-on form", "scrivmain", {}, false, {}, "Log on to Scrivana", close, false},
        {"the main program's window", "scrivmain", {}, true, logOn, "Scrivana", close, true},
        {"the main program's File > Exit", "scrivmain", {}, true, logOn, "Scrivana", {"alt+f", "x"}, true},
        {"the attachment manager's window", "scrivvaulthost", {}, true, {inst.userName(), inst.password()},
         "Scrivana Attachment Manager", close, false},
        {"the user manager's log-on form", "scrivusers", {}, false, {}, "Log on to Scrivana", close, false},
        {"the user manager's window", "scrivusers", {}, true, {inst.adminUser(), inst.adminPassword(), "Login"},
         "User Administration", close, false},
        // Its question takes Yes, the other of its two buttons, by keys.
        {"the database setup wizard's window, its end confirmed", "scrivconfig", {}, false, {},
         "Scrivana Database Setup", {"alt+F4", "Tab", "space"}, false},
        {"the control library's host", "scrivctlhost", {}, false, {}, "Scrivana control library", close, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        loadsBefore = int(waysout::dailyLogs(inst).count(loaded));
        const testinst::ProgramEnd end = testinst::runOnInstallation(
            inst, bin + c.program, c.args,
            {.answers = c.answers,
             .scripted = c.scripted,
             .during = waysout::typeInWindow(c.title, c.keys,
                                             c.waitsForTheMainWindow ? std::function<bool()>(mainWindowLoaded)
                                                                     : std::function<bool()>()),
             .environment = {{"QT_QPA_PLATFORM", "xcb"}}});
        EXPECT_TRUE(testinst::endedWith(end, 0));
    }
}

// The desktop session ending under the programs takes their X server away:
// Qt then ends the program at once from inside its event loop, past the
// program's own steps and its application object, with the connection of its
// log-on still held. The program still ends with that status, never a signal.
TEST(DesktopGone, TheProgramsEndWithTheirOwnStatusWhenTheirXServerGoes)
{
    testinst::TestInstallation inst;
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    ASSERT_TRUE(waysout::addLibrary(inst));
    QSettings(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat)
        .setValue("Startup/Enable_Dragon_Speech", "False");
    const QString bin = QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absolutePath() + "/";
    // The main program's splash bears its title too: its main window is there once its load is logged.
    const QString loaded = "frmEditor::Form_Load: Logged on as " + inst.userName() + ".";
    const auto mainWindowLoaded = [&] { return waysout::dailyLogs(inst).contains(loaded); };
    const struct {
        const char* program;
        QStringList answers;
        QString title;
        std::function<bool()> ready;
    } cases[] = {
        {"scrivmain", {inst.root(), inst.userName(), inst.password(), "Log On"}, "Scrivana", mainWindowLoaded},
        {"scrivvaulthost", {inst.userName(), inst.password()}, "Scrivana Attachment Manager", {}},
        {"scrivusers", {inst.adminUser(), inst.adminPassword(), "Login"}, "User Administration", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        waysout::OwnXServer x;
        ASSERT_TRUE(x.start());
        const testinst::ProgramEnd end = testinst::runOnInstallation(
            inst, bin + c.program, {},
            {.answers = c.answers,
             .during =
                 [&](QProcess& p) {
                     if (c.ready)
                         ASSERT_TRUE(testinst::waitUntil(p, c.ready));
                     ASSERT_FALSE(waysout::shownWindow(p, c.title, x.display).isEmpty());
                     x.stop();
                 },
             .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.display}}});
        EXPECT_TRUE(testinst::endedWithStatus(end, 1));
        EXPECT_TRUE(end.errors.contains("The X11 connection broke")) << end.errors.toStdString();
    }
}

namespace unattended {
// A signal to the running program; never to a process id of 0 (a program
// that has ended), which would reach the whole process group.
void signalProgram(QProcess& p, int signal)
{
    const qint64 pid = p.processId();
    if (p.state() == QProcess::Running && pid > 0)
        ::kill(static_cast<pid_t>(pid), signal);
}
using xdotest::xdotool;

using progwin::focused;
using progwin::keys;
using progwin::windowNamed;

// The patient's copies kept by ends that could not ask.
QStringList keptCopies(const QString& folder)
{
    return QDir(folder).entryList({"*-unsaved-*.txt"}, QDir::Files, QDir::Name);
}

using progwin::fileText;
}  // namespace unattended

// The real program on an X server of its own, a stored document opened from
// the patients tree as a user opens it (the tree chosen by a click, the
// patient and the document by the arrow keys, opened by the user's macro
// from the Macros menu) and words typed into the compose window through the
// X server. Every way out that cannot ask keeps what was typed since the last
// save: a TERM, a TERM while File > Exit's box is up, a HUP and the X server
// killed under it. The text goes into a file of its own beside the patient's
// copies, the daily log says where, the document's lock is given up, and the
// next start says where the text is and opens the document without a lock
// question. A document saved before the end keeps nothing and tells nothing.
TEST_P(ProgramEnd, EveryEndThatCannotAskKeepsTheTextTypedSinceTheLastSave)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    using namespace unattended;
    dtest::DocEnv env(GetParam());
    DTEST_REQUIRE(env);
    const testinst::TestInstallation& inst = *env.inst;
    ASSERT_TRUE(waysout::addLibrary(inst));
    QSettings(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat)
        .setValue("Startup/Enable_Dragon_Speech", "False");
    env.addPatient("P1", "Ann", "Baker", "F");
    const QString stored = "Stored visit text.";
    const QString key = env.saveNewDocument("P1", stored);
    ASSERT_FALSE(key.isEmpty());
    // The library's "Open Document" command, played by a macro of the user's.
    ASSERT_EQ(env.cell("select procName from VcCmds where VCmd=?", {"Open Document"}), "ID_OPEN_EXAM");
    voicetest::addMacro(inst.connectAsAdmin().get(), 1, "OpenChosen", "Open the chosen document", "Open Document", 0,
                        "Cardiology");
    const QString folder = inst.root() + "/patientDocs/P1";
    const QString loaded = "frmEditor::Form_Load: Logged on as " + inst.userName() + ".";
    const QStringList logOn = {inst.root(), inst.userName(), inst.password(), "Log On"};
    const QString opened = "Scrivana  -  [" + key + ": Visit]";
    // Held by anyone: the flag, or a holder's name left behind.
    const auto lock = [&] {
        return env.cn()->scalar("select Locked from Documents where ReferenceID=?", {key}).toBool() ||
               !env.cell("select LockedBy from Documents where ReferenceID=?", {key}).isEmpty();
    };

    const struct {
        const char* end;
        QString words;
        bool scripted;  // off: boxes and the log-on form are the real ones, answered by keys
        int status;
        bool kept;
    } cases[] = {
        {"TERM", "first words typed ", true, 0, true},
        {"TERM with File > Exit's box up", "second words typed ", false, 0, true},
        {"HUP", "third words typed ", true, 0, true},
        {"the X server killed", "fourth words typed ", true, 1, true},
        {"TERM after File > Save", "fifth words saved ", true, 0, false},
    };
    QString keptBefore;  // the copy the run before kept, which this start names
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        const QString end = c.end;
        const QStringList copiesBefore = keptCopies(folder);
        const int loadsBefore = int(waysout::dailyLogs(inst).count(loaded));
        waysout::OwnXServer x;
        ASSERT_TRUE(x.start());
        const QString d = x.display;
        bool typed = false;
        const testinst::ProgramEnd run = testinst::runOnInstallation(
            inst, QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absoluteFilePath(), {},
            {.answers = logOn,
             .scripted = c.scripted,
             .during =
                 [&](QProcess& p) {
                     if (!c.scripted) {
                         // The name is remembered from the start before: the password is typed.
                         ASSERT_FALSE(focused(p, "Log on to Scrivana", d).isEmpty());
                         xdotool({"type", "--delay", "60", "--", inst.password()}, d);
                         keys(p, d, {"Return"});
                         // The start before kept a text: said in its own box, answered by its OK.
                         ASSERT_FALSE(focused(p, "Unsaved text kept", d).isEmpty());
                         keys(p, d, {"Return"});
                     }
                     ASSERT_TRUE(testinst::waitUntil(
                         p, [&] { return waysout::dailyLogs(inst).count(loaded) > loadsBefore; }));
                     ASSERT_TRUE(progwin::openFirstDocument(p, d, opened)) << "the document did not open";
                     ASSERT_FALSE(focused(p, opened, d).isEmpty()) << "the document did not open";
                     ASSERT_FALSE(lock()) << "the document opened locked";
                     xdotool({"type", "--delay", "60", "--", c.words}, d);
                     // The first key took the lock; the last one is in once the text stops changing.
                     ASSERT_TRUE(testinst::waitUntil(p, lock, 10000)) << "the keys did not reach the document";
                     p.waitForFinished(1000);
                     typed = true;
                     if (end == "TERM after File > Save") {
                         keys(p, d, {"alt+f", "s"});
                         ASSERT_TRUE(testinst::waitUntil(p, [&] {
                             return env.cell("select DocText from Documents where ReferenceID=?", {key})
                                 .contains(c.words);
                         }, 10000)) << "the save did not write the words";
                     }
                     if (end == "TERM with File > Exit's box up") {
                         keys(p, d, {"alt+f", "x"});
                         ASSERT_FALSE(focused(p, "Scrivana", d).isEmpty()) << "File > Exit's box is not up";
                     }
                     if (end == "the X server killed")
                         x.stop();
                     else
                         ::kill(static_cast<pid_t>(p.processId()), end == "HUP" ? SIGHUP : SIGTERM);
                 },
             .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", d}}});
        ASSERT_TRUE(typed) << run.errors.toStdString() << run.transcript.toStdString();
        EXPECT_TRUE(testinst::endedWithStatus(run, c.status));
        if (c.status == 1)
            EXPECT_TRUE(run.errors.contains("The X11 connection broke")) << run.errors.toStdString();

        // This start said what the end before kept, where it is.
        const bool told = run.transcript.contains("MsgBox.Information\tUnsaved text kept\t");
        EXPECT_EQ(told, !keptBefore.isEmpty()) << run.transcript.toStdString();
        if (!keptBefore.isEmpty())
            EXPECT_TRUE(run.transcript.contains(folder + "/" + keptBefore)) << run.transcript.toStdString();
        // No lock question at the opening: the end before left no lock.
        EXPECT_FALSE(run.transcript.contains("Document is already locked")) << run.transcript.toStdString();

        QStringList added = keptCopies(folder);
        for (const QString& f : copiesBefore)
            added.removeAll(f);
        EXPECT_FALSE(lock()) << "the end left the document locked";
        keptBefore.clear();
        if (!c.kept) {
            EXPECT_EQ(added, QStringList());
            EXPECT_TRUE(env.cell("select DocText from Documents where ReferenceID=?", {key}).contains(c.words));
            EXPECT_EQ(GetAllSettingKeys("scrivmain.exe", "UnsavedTextAtEnd"), QStringList()) << "nothing to tell";
            continue;
        }
        ASSERT_EQ(added.size(), 1) << added.join(' ').toStdString();
        EXPECT_TRUE(added[0].startsWith(key + "-unsaved-")) << added[0].toStdString();
        // The whole text of the compose window: what was stored, and what was typed since.
        const QString copy = fileText(folder + "/" + added[0]);
        EXPECT_TRUE(copy.contains(c.words.trimmed())) << copy.toStdString();
        EXPECT_TRUE(copy.contains(stored)) << copy.toStdString();
        EXPECT_TRUE(waysout::dailyLogs(inst).contains("its whole text was kept in " + folder + "/" + added[0] + "."));
        // Never saved: the stored document holds its text as before.
        EXPECT_FALSE(env.cell("select DocText from Documents where ReferenceID=?", {key}).contains(c.words));
        keptBefore = added[0];
    }
}

namespace unattended {
// The installation's NIPs on, with the demo's structure.
bool nipsOn(const testinst::TestInstallation& inst)
{
    QSettings m(inst.machineSettingsFile(), QSettings::IniFormat);
    m.setValue("Scrivana/NIPEnabled", "True");
    m.sync();
    const auto admin = inst.connectAsAdmin();
    QString why;
    return admin && nipdemo::makeDemoStructure(admin.get(), why);
}

// The log-on form as a returning user finds it: the practice and the name
// remembered, the password to type.
void rememberLogOn(const testinst::TestInstallation& inst)
{
    QSettings u(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat);
    u.setValue("Startup/USER_NAME", inst.userName());
    u.setValue("Startup/SERVER_NAME", inst.root());
    u.setValue("Startup/Enable_Dragon_Speech", "False");
}

// The password typed into the real log-on form and the main window waited for.
bool logOnByKeys(QProcess& p, const QString& d, const testinst::TestInstallation& inst, int loadsBefore)
{
    const QString loaded = "frmEditor::Form_Load: Logged on as " + inst.userName() + ".";
    if (focused(p, "Log on to Scrivana", d).isEmpty())
        return false;
    xdotool({"type", "--delay", "60", "--", inst.password()}, d);
    keys(p, d, {"Return"});
    return testinst::waitUntil(p, [&] { return waysout::dailyLogs(inst).count(loaded) > loadsBefore; });
}

// A new NIP of the patient Baker, started as a user starts it: the name
// typed into the search box, the tree's first row clicked, then "Exam
// Information" (all again while the panel has not come: the tree is filled,
// disabled meanwhile, as the window comes up); the keyboard then goes on from the button, Tab by
// Tab, past the encounter pane to the sheet's first field, the blood
// pressure, where the value is typed.
bool typeBloodPressureIntoANewNip(QProcess& p, const QString& d, const testinst::TestInstallation& inst,
                                  const QString& value)
{
    const int shownBefore = int(waysout::dailyLogs(inst).count("The NIP panel shows"));
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        // The main window, found again each time: the splash bears its title
        // until it goes.
        const QString window = focused(p, "Scrivana", d);
        if (window.isEmpty())
            return false;
        // The patient searched for by its last name (the window's activation
        // may have filled the tree, or not yet), the first row of the tree
        // chosen, then the button: each where the window lays it out.
        xdotool({"mousemove", "--window", window, "572", "678", "click", "1"}, d);
        keys(p, d, {"ctrl+a"});
        xdotool({"type", "--delay", "40", "--", "Baker"}, d);
        keys(p, d, {"Return"});
        p.waitForFinished(1000);
        xdotool({"mousemove", "--window", window, "260", "88", "click", "1"}, d);
        p.waitForFinished(500);
        xdotool({"mousemove", "--window", window, "82", "241", "click", "1"}, d);
        shown = testinst::waitUntil(
            p, [&] { return waysout::dailyLogs(inst).count("The NIP panel shows") > shownBefore; }, 4000);
    }
    if (!shown)
        return false;
    p.waitForFinished(500);
    keys(p, d, QStringList(18, "Tab"));
    xdotool({"type", "--delay", "60", "--", value}, d);
    p.waitForFinished(1000);
    return p.state() == QProcess::Running;
}

// The files of input kept in a folder by ends that could not ask.
QStringList keptIn(const QString& folder, const QString& pattern)
{
    QStringList out;
    for (const QString& f : QDir(folder).entryList({pattern}, QDir::Files, QDir::Name))
        out << folder + "/" + f;
    return out;
}

// Every box of the run was one not shown (an end that cannot ask shows none).
::testing::AssertionResult noBoxShown(const QString& transcript)
{
    static const QStringList boxes = {"MsgBox", "InputBox", "PasswordBox", "OpenFile", "SaveFile",
                                      "Folder",  "Font",     "Color",       "Print",    "PageSetup"};
    for (const QString& line : transcript.split('\n', Qt::SkipEmptyParts)) {
        const QString kind = line.section('\t', 0, 0).section('.', 0, 0);
        if (boxes.contains(kind))
            return ::testing::AssertionFailure() << "a box was shown: " << line.toStdString();
    }
    return ::testing::AssertionSuccess();
}
}  // namespace unattended

// The real program on an X server of its own, worked by its keys: a new NIP
// of the patient, a blood pressure typed into it, then TERM. The program
// ends with status 0, the value is in a file beside the patient's documents
// (nothing was stored), and the next start says where in its box, answered
// by its key. There the NIP typed into again, File > Exit asks the panel's
// question, whose Yes (the default button, by Return) ends the program with
// nothing kept.
TEST_P(ProgramEnd, TheNipsValuesTypedAreKeptAtASignalAndSaidAtTheNextStart)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    using namespace unattended;
    dtest::DocEnv env(GetParam());
    DTEST_REQUIRE(env);
    const testinst::TestInstallation& inst = *env.inst;
    ASSERT_TRUE(waysout::addLibrary(inst));
    ASSERT_TRUE(nipsOn(inst));
    rememberLogOn(inst);
    env.addPatient("P1", "Ann", "Baker", "F");
    const QString folder = inst.root() + "/patientDocs/P1";
    const QString program = QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absoluteFilePath();
    const QString loaded = "frmEditor::Form_Load: Logged on as " + inst.userName() + ".";
    const auto encounters = [&] { return env.cell("select count(*) from Encounter where PatientID=?", {"P1"}); };

    QString kept;
    {
        SCOPED_TRACE("TERM with the value typed");
        waysout::OwnXServer x;
        ASSERT_TRUE(x.start());
        const int loadsBefore = int(waysout::dailyLogs(inst).count(loaded));
        bool typed = false;
        const testinst::ProgramEnd run = testinst::runOnInstallation(
            inst, program, {},
            {.scripted = false,
             .during =
                 [&](QProcess& p) {
                     ASSERT_TRUE(logOnByKeys(p, x.display, inst, loadsBefore));
                     ASSERT_TRUE(typeBloodPressureIntoANewNip(p, x.display, inst, "120/80"));
                     typed = true;
                     signalProgram(p, SIGTERM);
                 },
             .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.display}}});
        ASSERT_TRUE(typed) << run.errors.toStdString();
        EXPECT_TRUE(testinst::endedWithStatus(run, 0));
        EXPECT_TRUE(noBoxShown(run.transcript));
        const QStringList files = keptIn(folder, "P1-NIP-unsaved-*.txt");
        ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
        kept = files[0];
        const QString text = fileText(kept);
        EXPECT_TRUE(text.contains("Blood pressure: 120/80")) << text.toStdString();
        EXPECT_TRUE(text.contains("Patient: P1")) << text.toStdString();
        EXPECT_TRUE(waysout::dailyLogs(inst).contains("the new NIP of the patient P1 held entries that were not "
                                                      "saved: they were kept in " +
                                                      kept + "."));
        EXPECT_EQ(encounters(), "0") << "nothing was stored";
    }
    {
        SCOPED_TRACE("the next start, then File > Exit and Yes");
        waysout::OwnXServer x;
        ASSERT_TRUE(x.start());
        const int loadsBefore = int(waysout::dailyLogs(inst).count(loaded));
        bool exited = false;
        const testinst::ProgramEnd run = testinst::runOnInstallation(
            inst, program, {},
            {.scripted = false,
             .during =
                 [&](QProcess& p) {
                     ASSERT_TRUE(logOnByKeys(p, x.display, inst, loadsBefore));
                     ASSERT_FALSE(focused(p, "Unsaved text kept", x.display).isEmpty());
                     keys(p, x.display, {"Return"});
                     ASSERT_TRUE(typeBloodPressureIntoANewNip(p, x.display, inst, "130/85"));
                     keys(p, x.display, {"alt+f", "x"});
                     // The panel's question, in its own box: Yes, its default button.
                     ASSERT_FALSE(focused(p, " ", x.display).isEmpty()) << "the question is not up";
                     keys(p, x.display, {"Return"});
                     exited = true;
                 },
             .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.display}}});
        ASSERT_TRUE(exited) << run.errors.toStdString();
        EXPECT_TRUE(testinst::endedWithStatus(run, 0));
        // The start said where the value of the end before is, once.
        EXPECT_EQ(run.transcript.count("MsgBox.Information\tUnsaved text kept\t"), 1) << run.transcript.toStdString();
        EXPECT_TRUE(run.transcript.contains(kept)) << run.transcript.toStdString();
        EXPECT_TRUE(run.transcript.contains("Are you sure you want to cancel the creation of this Nip?\tYes|No\tYes"))
            << run.transcript.toStdString();
        EXPECT_EQ(keptIn(folder, "P1-NIP-unsaved-*.txt"), QStringList{kept}) << "the Yes kept nothing";
        EXPECT_EQ(GetAllSettingKeys("scrivmain.exe", "UnsavedTextAtEnd"), QStringList()) << "nothing more to tell";
        EXPECT_EQ(encounters(), "0");
    }
}

namespace unattended {
// The patient's stored document opened from the tree as a user opens it (the
// first patient, its first child, the macro that opens the chosen one) and
// the words typed into it; true once they took the document's lock.
bool openAndType(QProcess& p, const QString& d, const QString& opened, const QString& words,
                 const std::function<bool()>& locked)
{
    if (!progwin::openFirstDocument(p, d, opened) || focused(p, opened, d).isEmpty())
        return false;
    xdotool({"type", "--delay", "60", "--", words}, d);
    if (!testinst::waitUntil(p, locked, 10000))
        return false;
    p.waitForFinished(1000);
    return true;
}

// The server's sessions of the practice's database for a role (its backend
// processes).
QList<qint64> serverSessions(const QString& database, const QString& role)
{
    QList<qint64> pids;
    const QString name = "scriv_sessions_" + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(qEnvironmentVariable("SCRIVANA_PG_HOST"));
        db.setPort(qEnvironmentVariable("SCRIVANA_PG_PORT", "5432").toInt());
        db.setDatabaseName("postgres");
        db.setUserName(dbtest::superUser());
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare("SELECT pid FROM pg_stat_activity WHERE datname = ? AND lower(usename) = ?");
            q.addBindValue(database);
            q.addBindValue(role.toLower());
            if (q.exec())
                while (q.next())
                    if (q.value(0).toLongLong() > 0)
                        pids << q.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return pids;
}
}  // namespace unattended

// Ends that cannot ask where the practice cannot take what they keep, each
// by TERM with a document's words typed since its last save, answered from
// a file so that every box asked for is seen: none comes up (the layout's
// store failing on a server that refuses included, said in the logs), the
// program ends, and the text goes to the user's own folder whenever the
// patient's folder cannot take it (the practice's disk full, a patient ID
// that names no folder). A server whose session stops answering holds the
// first TERM's end in the lock's release, after the text was kept: a second
// TERM ends the program at once.
TEST_P(ProgramEnd, AnEndThatCannotAskRaisesNoBoxAndKeepsTheTextWhereverItCan)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    using namespace unattended;
    const bool server = GetParam() == 1;
    const struct {
        const char* end;
        QString patient;
        bool serverOnly;
        bool ownFolder;
    } cases[] = {
        {"the practice's disk full", "P1", false, true},
        {"a patient ID with a backslash", "P\\2", false, true},
        {"the server refusing the practice", "P1", true, false},
        {"the server's session not answering", "P1", true, false},
    };
    for (const auto& c : cases) {
        if (c.serverOnly && !server)
            continue;
        SCOPED_TRACE(c.end);
        const QString end = c.end;
        dtest::DocEnv env(GetParam());
        DTEST_REQUIRE(env);
        const testinst::TestInstallation& inst = *env.inst;
        ASSERT_TRUE(waysout::addLibrary(inst));
        QSettings(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat)
            .setValue("Startup/Enable_Dragon_Speech", "False");
        env.addPatient(c.patient, "Ann", "Baker", "F");
        const QString key = env.saveNewDocument(c.patient, "Stored visit text.");
        ASSERT_FALSE(key.isEmpty());
        voicetest::addMacro(inst.connectAsAdmin().get(), 1, "OpenChosen", "Open the chosen document",
                            "Open Document", 0, "Cardiology");
        DeleteSetting("scrivmain.exe", "UnsavedTextAtEnd");
        // The copy bears the document's key, as a file's name takes it.
        const QString keyName = QString(key).replace('\\', '_');
        const QString words = "words typed before the end ";
        const QString opened = "Scrivana  -  [" + key + ": Visit]";
        // The user's own data folder, this test's alone (tests run side by side).
        QTemporaryDir data;
        const QString own = data.path() + "/scrivana/unsaved";
        const QStringList ownBefore = keptIn(own, keyName + "-unsaved-*.txt");
        const QString patientFolder = inst.root() + "/patientDocs/" + c.patient;
        const auto lock = [&] {
            return env.cn()->scalar("select Locked from Documents where ReferenceID=?", {key}).toBool();
        };
        platform::db::ServerLink link;
        if (server)
            ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
        const QString role = inst.userName().toLower();
        std::unique_ptr<SmallDisk> disk;
        if (end == "the practice's disk full") {
            disk = std::make_unique<SmallDisk>("64k", inst.root() + "/patientDocs");
            if (!disk->why.isEmpty())
                GTEST_SKIP() << "the test cannot mount a file system of its own: " << disk->why.toStdString();
            ASSERT_EQ(disk->fill(), "");
        }
        QList<qint64> stopped;
        const auto resume = qScopeGuard([&] {
            for (qint64 pid : stopped)
                ::kill(pid_t(pid), SIGCONT);
            if (server)
                dbtest::serverAdmin("ALTER DATABASE " + link.database + " ALLOW_CONNECTIONS true");
        });
        waysout::OwnXServer x;
        ASSERT_TRUE(x.start());
        const QString d = x.display;
        const QString loaded = "frmEditor::Form_Load: Logged on as " + inst.userName() + ".";
        bool typed = false;
        QElapsedTimer sinceSecond;
        const testinst::ProgramEnd run = testinst::runOnInstallation(
            inst, QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absoluteFilePath(), {},
            {.answers = {inst.root(), inst.userName(), inst.password(), "Log On"},
             .during =
                 [&](QProcess& p) {
                     ASSERT_TRUE(testinst::waitUntil(p, [&] { return waysout::dailyLogs(inst).contains(loaded); }));
                     ASSERT_TRUE(openAndType(p, d, opened, words, lock)) << "the words did not reach the document";
                     typed = true;
                     ASSERT_GT(p.processId(), 0);
                     if (end == "the server refusing the practice") {
                         ASSERT_TRUE(dbtest::serverAdmin("ALTER DATABASE " + link.database +
                                                         " ALLOW_CONNECTIONS false"));
                         ASSERT_TRUE(dbtest::serverAdmin(
                             "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = '" +
                             link.database + "' AND lower(usename) = '" + role + "'"));
                     }
                     if (end == "the server's session not answering") {
                         stopped = serverSessions(link.database, role);
                         ASSERT_FALSE(stopped.isEmpty());
                         for (qint64 s : stopped)
                             ::kill(pid_t(s), SIGSTOP);
                     }
                     signalProgram(p, SIGTERM);
                     if (end == "the server's session not answering") {
                         // The text is kept first; the lock's release then waits on the session.
                         ASSERT_TRUE(testinst::waitUntil(
                             p, [&] { return !keptIn(patientFolder, keyName + "-unsaved-*.txt").isEmpty(); }, 10000));
                         ASSERT_FALSE(p.waitForFinished(3000)) << "the end did not wait on the server";
                         sinceSecond.start();
                         signalProgram(p, SIGTERM);
                     }
                 },
             .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", d}, {"XDG_DATA_HOME", data.path()}}});
        ASSERT_TRUE(typed) << run.errors.toStdString() << run.transcript.toStdString();
        EXPECT_TRUE(noBoxShown(run.transcript)) << run.transcript.toStdString();
        if (end == "the server's session not answering") {
            EXPECT_TRUE(run.finished);
            EXPECT_EQ(run.status, 128 + SIGTERM) << run.errors.toStdString();
            EXPECT_LT(sinceSecond.elapsed(), 5000);
            EXPECT_TRUE(run.errors.contains("ended at once by a second signal")) << run.errors.toStdString();
            QFile err(inst.programDir() + "/ERR.txt");
            EXPECT_TRUE(err.open(QIODevice::ReadOnly) &&
                        QString::fromUtf8(err.readAll()).contains("ended at once by a second signal"));
        } else {
            EXPECT_TRUE(testinst::endedWithStatus(run, 0));
        }
        if (end == "the server refusing the practice")
            EXPECT_TRUE(run.transcript.contains("NotShown.MsgBox")) << "the settings' store failed unseen";

        // Where the text went.
        QStringList added = keptIn(own, keyName + "-unsaved-*.txt");
        for (const QString& f : ownBefore)
            added.removeAll(f);
        const QStringList inPatientFolder = disk ? QStringList() : keptIn(patientFolder, keyName + "-unsaved-*.txt");
        const QStringList here = c.ownFolder ? added : inPatientFolder;
        ASSERT_EQ(here.size(), 1) << added.join(' ').toStdString() << inPatientFolder.join(' ').toStdString();
        EXPECT_EQ((c.ownFolder ? inPatientFolder : added), QStringList());
        const QString copy = fileText(here[0]);
        EXPECT_TRUE(copy.contains(words.trimmed())) << copy.toStdString();
        EXPECT_TRUE(copy.contains("Stored visit text.")) << copy.toStdString();
        const QString logs = waysout::dailyLogs(inst);
        if (end == "the practice's disk full")
            EXPECT_TRUE(logs.contains("its whole text was kept on this workstation, in " + here[0] +
                                      ", because the patient's folder " + patientFolder + " could not take it (") &&
                        logs.contains("No space left on device)."))
                << logs.toStdString();
        if (end == "a patient ID with a backslash")
            EXPECT_TRUE(logs.contains("its whole text was kept on this workstation, in " + here[0] +
                                      ", because the patient ID \"P\\2\" cannot be used as a folder name."))
                << logs.toStdString();
        if (!c.ownFolder)
            EXPECT_TRUE(logs.contains("its whole text was kept in " + here[0] + ".")) << logs.toStdString();
        // The next start is told, whatever the end.
        EXPECT_EQ(GetAllSettingKeys("scrivmain.exe", "UnsavedTextAtEnd").size(), 1);
        // A refusing server, or none, keeps the lock it cannot give up; one that answers gives it up.
        if (!server)
            EXPECT_FALSE(lock()) << "the end left the document locked";
    }
}

// The suite's other programs holding typed input, each ended by TERM on an
// X server of its own, worked by its keys: the user manager with a new
// account's name and password typed, the attachment manager with its New
// Attachment window up and a description typed. Each ends with status 0,
// keeps what was typed (never a password) in a file of the user's own
// folder, and its next start says where. The attachment manager's window
// closes as its Exit closes it: the new attachment's record, which got no
// file, goes with it.
TEST_P(ProgramEnd, TheUserManagerAndTheAttachmentManagerKeepTypedInputAtASignal)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    using namespace unattended;
    dtest::DocEnv env(GetParam());
    DTEST_REQUIRE(env);
    const testinst::TestInstallation& inst = *env.inst;
    ASSERT_TRUE(env.cn()->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName) "
                                  "VALUES ('P1','1001','Baker','Ann')"))
        << env.cn()->lastError().toStdString();
    const QString bin = QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absolutePath() + "/";
    // The user's own data folder, this test's alone (tests run side by side).
    QTemporaryDir data;
    const QString own = data.path() + "/scrivana/unsaved";
    const auto attachments = [&] {
        return env.cell("select count(*) from Attachment a join Encounter e on a.EncounterID = e.EncounterID "
                        "where e.PatientID = ?",
                        {"P1"});
    };
    const struct {
        const char* program;
        QStringList args;
        QStringList logOn;
        QString title;
        QString settings;
        QString stem;
        QString typed;
        QString notTyped;
    } cases[] = {
        {"scrivusers", {}, {inst.adminUser(), inst.adminPassword(), "Login"}, "User Administration", "scrivusers",
         "user-manager", "Username: nurse.kim", "Secret-pass-9"},
        {"scrivvaulthost", {"--account", "1001"}, {inst.userName(), inst.password()}, "Scrivana Attachment Manager",
         "ScrivVault", "new-attachment", "referral letter from Dr. Lee", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const QString program = c.program;
        QString kept;
        {
            waysout::OwnXServer x;
            ASSERT_TRUE(x.start());
            const QString d = x.display;
            bool typed = false;
            const testinst::ProgramEnd run = testinst::runOnInstallation(
                inst, bin + c.program, c.args,
                {.answers = c.logOn,
                 .during =
                     [&](QProcess& p) {
                         const QString window = focused(p, c.title, d);
                         ASSERT_FALSE(window.isEmpty());
                         p.waitForFinished(1000);
                         if (program == "scrivusers") {
                             // New User, the list's default button; the name, then the password.
                             keys(p, d, {"Return"});
                             xdotool({"type", "--delay", "60", "--", "nurse.kim"}, d);
                             keys(p, d, {"Tab"});
                             xdotool({"type", "--delay", "60", "--", "Secret-pass-9"}, d);
                         } else {
                             ASSERT_EQ(attachments(), "0");
                             // New, where the window lays it out; the New Attachment window comes up.
                             xdotool({"mousemove", "--window", window, "311", "409", "click", "1"}, d);
                             ASSERT_FALSE(focused(p, "New Attachment", d).isEmpty());
                             ASSERT_EQ(attachments(), "1") << "the new attachment's record is there meanwhile";
                             // From the subject to the description, the words added after its text.
                             keys(p, d, QStringList(6, "Tab") + QStringList{"ctrl+End"});
                             xdotool({"type", "--delay", "60", "--", " - referral letter from Dr. Lee"}, d);
                         }
                         p.waitForFinished(1000);
                         typed = true;
                         signalProgram(p, SIGTERM);
                     },
                 .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", d}, {"XDG_DATA_HOME", data.path()}}});
            ASSERT_TRUE(typed) << run.errors.toStdString();
            EXPECT_TRUE(testinst::endedWith(run, 0));
            EXPECT_TRUE(noBoxShown(run.transcript)) << run.transcript.toStdString();
            const QStringList files = keptIn(own, c.stem + "-unsaved-*.txt");
            ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
            kept = files[0];
            const QString text = fileText(kept);
            EXPECT_TRUE(text.contains(c.typed)) << text.toStdString();
            EXPECT_TRUE(text.contains("signal TERM")) << text.toStdString();
            if (!c.notTyped.isEmpty())
                EXPECT_FALSE(text.contains(c.notTyped)) << "a password was kept";
            EXPECT_EQ(GetAllSettingKeys(c.settings, "UnsavedTextAtEnd").size(), 1);
            if (program == "scrivvaulthost")
                EXPECT_EQ(attachments(), "0") << "the record that got no file stayed";
        }
        {
            SCOPED_TRACE("the next start");
            const testinst::ProgramEnd run = testinst::runOnInstallation(
                inst, bin + c.program, c.args,
                {.answers = c.logOn,
                 .during =
                     [&](QProcess& p) {
                         ASSERT_TRUE(testinst::waitUntil(p, [&] {
                             QFile t(p.processEnvironment().value("SCRIVANA_UI_TRANSCRIPT"));
                             return t.open(QIODevice::ReadOnly) && t.readAll().contains("Unsaved text kept");
                         }));
                         p.waitForFinished(1000);
                         signalProgram(p, SIGTERM);
                     },
                 .environment = {{"XDG_DATA_HOME", data.path()}}});
            EXPECT_TRUE(testinst::endedWith(run, 0));
            EXPECT_EQ(run.transcript.count("MsgBox.Information\tUnsaved text kept\t"), 1) << run.transcript.toStdString();
            EXPECT_TRUE(run.transcript.contains(kept)) << run.transcript.toStdString();
            EXPECT_EQ(keptIn(own, c.stem + "-unsaved-*.txt"), QStringList{kept}) << "nothing more was typed";
        }
    }
}

// A new attachment's record is made when its New Attachment window comes up,
// before any file: an attachment manager killed meanwhile (no end steps at
// all) leaves it, and the next start removes it; another attachment
// manager started meanwhile on this workstation leaves the one still being
// filed alone.
TEST_P(ProgramEnd, ARecordLeftWithoutItsFileByAKilledAttachmentManagerGoesAtTheNextStart)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    using namespace unattended;
    dtest::DocEnv env(GetParam());
    DTEST_REQUIRE(env);
    const testinst::TestInstallation& inst = *env.inst;
    ASSERT_TRUE(env.cn()->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName) "
                                  "VALUES ('P1','1001','Baker','Ann')"))
        << env.cn()->lastError().toStdString();
    const QString host = QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absolutePath() + "/scrivvaulthost";
    const QStringList args = {"--account", "1001"};
    const QStringList logOn = {inst.userName(), inst.password()};
    const auto attachments = [&] {
        return env.cell("select count(*) from Attachment a join Encounter e on a.EncounterID = e.EncounterID "
                        "where e.PatientID = ?",
                        {"P1"});
    };
    const auto holders = [&] { return env.cell("select count(*) from Encounter where PatientID = ?", {"P1"}); };
    const auto noted = [] { return GetAllSettingKeys("ScrivVault", "Placeholders"); };
    ASSERT_TRUE(noted().isEmpty());
    {
        waysout::OwnXServer x;
        ASSERT_TRUE(x.start());
        const QString d = x.display;
        const QMap<QString, QString> onX = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", d}};
        bool killed = false;
        const testinst::ProgramEnd run = testinst::runOnInstallation(
            inst, host, args,
            {.answers = logOn,
             .during =
                 [&](QProcess& p) {
                     const QString window = focused(p, "Scrivana Attachment Manager", d);
                     ASSERT_FALSE(window.isEmpty());
                     p.waitForFinished(1000);
                     xdotool({"mousemove", "--window", window, "311", "409", "click", "1"}, d);
                     ASSERT_FALSE(focused(p, "New Attachment", d).isEmpty());
                     ASSERT_EQ(attachments(), "1");
                     EXPECT_EQ(noted().size(), 1) << "noted before it was stored";
                     {
                         SCOPED_TRACE("a second attachment manager meanwhile");
                         const testinst::ProgramEnd other = testinst::runOnInstallation(
                             inst, host, args,
                             {.answers = logOn,
                              .during =
                                  [&](QProcess& q) {
                                      ASSERT_FALSE(waysout::shownWindow(q, "Scrivana Attachment Manager", d).isEmpty());
                                      q.waitForFinished(1000);
                                      signalProgram(q, SIGTERM);
                                  },
                              .environment = onX});
                         EXPECT_TRUE(testinst::endedWith(other, 0));
                         EXPECT_EQ(attachments(), "1") << "the record still being filed was removed";
                     }
                     signalProgram(p, SIGKILL);
                     killed = true;
                 },
             .environment = onX});
        ASSERT_TRUE(killed) << run.errors.toStdString();
        EXPECT_TRUE(run.signalled);
        EXPECT_EQ(attachments(), "1");
        EXPECT_EQ(noted().size(), 1);
    }
    const testinst::ProgramEnd next = testinst::runOnInstallation(
        inst, host, args,
        {.answers = logOn, .during = [&](QProcess& p) {
             EXPECT_TRUE(testinst::waitUntil(p, [&] { return attachments() == "0"; }));
             p.waitForFinished(1000);
             signalProgram(p, SIGTERM);
         }});
    EXPECT_TRUE(testinst::endedWith(next, 0));
    EXPECT_EQ(attachments(), "0");
    EXPECT_EQ(holders(), "0") << "its holder encounter stayed";
    EXPECT_TRUE(noted().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, ProgramEnd, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
