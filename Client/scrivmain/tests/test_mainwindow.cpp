// The hand-over from the log-on to the main window: library choice, the main
// window's load, the splash's steps, the about box and the exit.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

#include <mainModule.h>  // the shared key/value procedures

#include "TableHold.h"
#include "GeometryAtSizes.h"
#include "MicButton.h"
#include "StartupTestEnv.h"
#include "cNIP.h"
#include "ucNIPPanel.h"
#include "cPatient.h"
#include "startup/mainModuleProcs.h"
#include "startup/modExtra1.h"
#include "startup/modSubs.h"

using stest::line;

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

// Replaces the whole content of Lib with the given pairs of library name and type, so a test
// depends on nothing an earlier call left there; an empty list leaves no library installed. The
// assertions end this helper and not its caller: after a failed statement the calling test is
// marked failed but still runs on.
void setLibraries(const QList<QPair<QString, QString>>& rows)
{
    // Lib is a definition table: written as the administrator.
    const auto admin = stest::adminConnection();
    // Borrowed from admin, which has to stay in scope for as long as cn is used.
    platform::db::Connection* cn = admin.get();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    ASSERT_TRUE(cn->execute("delete from Lib"));
    // IDs follow the order of the list, so two rows get 1 and 2.
    qlonglong id = 1;
    for (const auto& r : rows)
        ASSERT_TRUE(cn->execute("insert into Lib (ID, LibraryName, libtype) values (?,?,?)", {id++, r.first, r.second}));
}

// Compared character for character, the two spaces after "properly." included. One test expects
// the box with this text and another expects its absence, so a change of the program's wording has
// to be made here too, or the check for absence would no longer look for the real box.
const QString kNoLibraries =
    "Scrivana requires specialty libraries before it will run properly.  Please install a specialty, or the "
    "development library, and run the program again.";

// The parameter is the backend: 0 for SQLite, 1 for PostgreSQL, as the suite's instantiation names
// them. stest::instKind turns it into the kind of installation each test sets up.
class MainWindowOnBackend : public ::testing::TestWithParam<int> {};


TEST_P(MainWindowOnBackend, SpecialtyChosenFromTheInstalledLibraries)
{
    // Stands before the environment is made, so that a run without a server skips the test instead
    // of failing to set up its installation.
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    env.logOnDirectly();
    // The specialty is the library's name without "Templates", and rows of type "class" do not
    // count: in the fourth case ZooClasses is last by name but Neurology is chosen. An orthopedist
    // library goes before the order of names, so Orthopedist is chosen although Urology comes
    // after it. The flag none is expected just where no template library is left to choose.
    const struct {
        const char* name;
        QList<QPair<QString, QString>> rows;
        bool none;
        QString specialty;
    } cases[] = {
        {"none installed", {}, true, ""},
        {"only class libraries", {{"CardiologyClasses", "class"}}, true, ""},
        {"one", {{"CardiologyTemplates", "template"}}, false, "Cardiology"},
        {"several: the last by name",
         {{"CardiologyTemplates", "template"}, {"NeurologyTemplates", "template"}, {"ZooClasses", "class"}},
         false,
         "Neurology"},
        {"several with the orthopedist library",
         {{"CardiologyTemplates", "template"}, {"OrthopedistTemplates", "template"}, {"UrologyTemplates", "template"}},
         false,
         "Orthopedist"},
        {"type compared without regard to case", {{"DermatologyTemplates", "Template"}}, false, "Dermatology"},
    };
    // One environment serves all the cases, because setLibraries empties the table before it fills
    // it again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setLibraries(c.rows);
        bool none = false;
        EXPECT_EQ(chooseSpecialtyLibrary(&none), c.specialty);
        EXPECT_EQ(none, c.none);
    }
    // The choice itself opens no box, not even when nothing is installed. The message about
    // missing libraries comes with LoadMainWindow, as NoSpecialtyLibraryEndsTheProgram checks.
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

// For a user without a specialty the load chooses one, Neurology being the last by name, and puts
// it both into gCurrentUser and into the user's row in UserDB. A second load must then find the
// window already there and renew just what belongs to the user.
TEST_P(MainWindowOnBackend, LoadMainWindowChoosesSavesAndShows)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    env.logOnDirectly();
    setLibraries({{"CardiologyTemplates", "template"}, {"NeurologyTemplates", "template"}});
    // The choice is made for a user who has none. With a specialty already set, the checks for
    // Neurology below would say nothing about the libraries.
    ASSERT_TRUE(gCurrentUser->Specialty().isEmpty());

    LoadMainWindow();
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    ASSERT_TRUE(gMainWindow);
    EXPECT_EQ(gMainWindowLoadCount, 1);
    EXPECT_TRUE(gMainWindow->isVisible());
    EXPECT_EQ(gMainWindow->windowTitle(), "Scrivana");
    EXPECT_EQ(gMainWindow->StatusBar1[1]->text(), "Logged on as " + env.inst->userName() + ".");
    // The NIP panel waits hidden with its structure read over the main connection.
    ASSERT_TRUE(gMainWindow->ucNIPPanel1);
    EXPECT_TRUE(gMainWindow->ucNIPPanel1->isHidden());
    ASSERT_TRUE(gMainWindow->ucNIPPanel1->nip());
    EXPECT_TRUE(gMainWindow->ucNIPPanel1->nip()->structureLoaded());
    // No placement stored yet: maximised.
    EXPECT_TRUE(gMainWindow->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(gCurrentPatient);
    EXPECT_TRUE(gEditPatient);
    EXPECT_EQ(gCurrentUser->Specialty(), "Neurology");
    EXPECT_EQ(gGetValue("UserDB", env.inst->userName() + "_SPECIALTY", ""), "Neurology");
    EXPECT_TRUE(env.logText().contains("frmEditor::Form_Load: Logged on as " + env.inst->userName() + "."));

    // After a change of user: no second window, fresh patient records.
    frmEditor* first = gMainWindow;
    // Kept for comparison with the record the second load puts in its place.
    const auto patient = gCurrentPatient;
    LoadMainWindow();
    EXPECT_EQ(gMainWindow, first);
    EXPECT_EQ(gMainWindowLoadCount, 1);
    EXPECT_NE(gCurrentPatient, patient);
}

// A first log-on while another session holds the libraries (as a VACUUM
// FULL does): the busy server is said once, never that no library is
// installed; no specialty is chosen or stored for the user, and the program
// ends to be started again. Once the hold has ended, the next log-on chooses.
TEST_P(MainWindowOnBackend, LibrariesThatCannotBeReadAreNoneInstalledNorAChoice)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    env.logOnDirectly();
    setLibraries({{"CardiologyTemplates", "template"}, {"NeurologyTemplates", "template"}});
    ASSERT_TRUE(gCurrentUser->Specialty().isEmpty());
    {
        // The hold lasts as long as this object. The block has to end before the libraries are
        // read again below, or that read would meet the busy table as well.
        testinst::TableHold hold(*env.inst, gVars->Connection().get());
        ASSERT_TRUE(hold.hold("lib"));
        // Leaves just the messages of the load in the transcript, so that the count of one below
        // is the load's own.
        ui::clearTranscript();
        LoadMainWindow();
        // 55P03 is PostgreSQL's code for a lock that could not be had. Filtering by it counts the
        // boxes about the busy server, and a second one from another read of Lib would fail here.
        EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1)
            << stest::transcriptText().toStdString();
        EXPECT_FALSE(stest::transcriptText().contains(kNoLibraries)) << stest::transcriptText().toStdString();
        EXPECT_FALSE(gMainWindow);
        EXPECT_TRUE(programEnding());
    }
    EXPECT_TRUE(gCurrentUser->Specialty().isEmpty());
    // A key without a row reads as NO_VALUE_FOUND, so this shows that no specialty was written,
    // not even an empty one.
    EXPECT_EQ(gGetValue("UserDB", env.inst->userName() + "_SPECIALTY", ""), "NO_VALUE_FOUND");
    // Both start as true, so the false expected below must have been written by the call.
    bool none = true, failed = true;
    EXPECT_EQ(chooseSpecialtyLibrary(&none, &failed), "Neurology");
    EXPECT_FALSE(none);
    EXPECT_FALSE(failed);
}

// The generated names end the tests' full names, as in
// Backends/MainWindowOnBackend.LoadMainWindowChoosesSavesAndShows/SQLite. A test filter that picks
// one backend depends on them.
INSTANTIATE_TEST_SUITE_P(Backends, MainWindowOnBackend, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

// The machine-wide NIPEnabled (as scrivmkinst --nip and the setup wizard write
// it) decides whether the patients tab offers "Exam Information".
TEST(LoadMainWindow, NipSettingShowsTheExamInformationButton)
{
    // Each pass has an environment of its own, so the window and the setting of the first cannot
    // reach the second.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "NIPEnabled True" : "NIPEnabled False");
        stest::Env env;
        STEST_REQUIRE(env);
        // The order matters: the setting is written first, bGetDefaults then reads it as the
        // program's start does, and the window is loaded last, when the button's visibility is
        // decided. bGetDefaults answers false when all went well.
        ASSERT_TRUE(platform::settings::machinePut("Scrivana", "NIPEnabled", on ? "True" : "False"));
        ASSERT_FALSE(bGetDefaults());
        env.logOnDirectly();
        setLibraries({{"CardiologyTemplates", "template"}});
        LoadMainWindow();
        ASSERT_TRUE(gMainWindow);
        // The button is there in both cases, found by its object name; the setting decides just
        // whether it is visible.
        auto* button = gMainWindow->findChild<QPushButton*>("cmdNewNip");
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), "Exam Information");
        EXPECT_EQ(button->isVisible(), on);
    }
}

// A specialty already set keeps the load from looking for libraries. The empty Lib table proves
// it: a choice made from it would end the program with a message, as in the next test.
TEST(LoadMainWindow, UserWithASpecialtyKeepsIt)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    setLibraries({});  // nothing installed, but nothing is asked either
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    EXPECT_TRUE(gMainWindow);
    EXPECT_EQ(gCurrentUser->Specialty(), "Cardiology");
    EXPECT_FALSE(programEnding());
}

TEST(LoadMainWindow, NoSpecialtyLibraryEndsTheProgram)
{
    // Three forms of "no specialty" must all lead to the choice of a library, and so to the end of
    // the program here. The two placeholder texts are stored as a row, while for the empty one no
    // row is written.
    for (const char* sentinel : {"", "NO_VALUE_FOUND", "Not configured"}) {
        SCOPED_TRACE(sentinel);
        stest::Env env;
        STEST_REQUIRE(env);
        env.logOnDirectly();
        if (*sentinel)
            gSetValue("UserDB", env.inst->userName() + "_SPECIALTY", sentinel);
        // The row was written after the log-on, so the user is loaded again to take it in.
        gCurrentUser->LoadUser(env.inst->userName());
        setLibraries({});
        LoadMainWindow();
        EXPECT_EQ(stest::transcriptText(), line("MsgBox", "Scrivana", kNoLibraries, "OK", "OK"));
        EXPECT_FALSE(gMainWindow);
        EXPECT_EQ(gMainWindowLoadCount, 0);
        EXPECT_TRUE(programEnding());
        // An end for want of a library gives 1, while the ordinary exit in
        // ExitWithoutADocumentEndsThroughTheSplash gives 0.
        EXPECT_EQ(programExitCode(), 1);
    }
}

TEST(LoadMainWindow, StoredPlacementIsRestored)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    gCurrentUser->setSpecialty("Cardiology");
    SaveSetting("scrivmain.exe", "frmeditor", "chld1WindowState", "0");
    // Sizes and positions are stored in twips, 15 to a pixel at 96 dpi, so 700 pixels are stored
    // as 10500. The size of 700 by 500 is below the least on purpose: the window has to come up
    // larger than what was stored.
    SaveSetting("scrivmain.exe", "frmeditor", "chld1Width", QString::number(pixelsToTwips(700)));
    SaveSetting("scrivmain.exe", "frmeditor", "chld1Height", QString::number(pixelsToTwips(500)));
    // In twips like the others, so about 20 pixels to the left of the screen.
    SaveSetting("scrivmain.exe", "frmeditor", "chld1Left", "-300");
    SaveSetting("scrivmain.exe", "frmeditor", "chld1Top", QString::number(pixelsToTwips(20)));
    LoadMainWindow();
    ASSERT_TRUE(gMainWindow);
    EXPECT_FALSE(gMainWindow->windowState() & Qt::WindowMaximized);
    // Laid out at its first show: a normal window smaller than 800 by 600,
    // frame and all, snaps to that.
    EXPECT_EQ(gMainWindow->frameGeometry().size(), QSize(800, 600));
    EXPECT_EQ(gMainWindow->x(), 0);  // a negative left becomes 0
}

TEST(LoadMainWindow, EditorFontBoxOnlyForAChosenFontThisMachineLacks)
{
    // The default font is asked of cUser, so this table need not follow a change of it. The second
    // name has to stay one that no machine has installed, since the box depends on the font being
    // missing.
    const struct {
        const char* name;
        QString font;
        bool box;
    } cases[] = {
        {"a newcomer's default", cUser::defaultEditorFontName(), false},
        {"a chosen font this machine lacks", "Nowhere Grotesk Display", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stest::Env env;
        STEST_REQUIRE(env);
        env.logOnDirectly();
        gCurrentUser->setSpecialty("Cardiology");
        gCurrentUser->setEditorFontName(c.font);
        LoadMainWindow();
        ASSERT_TRUE(gMainWindow);
        if (c.box)
            EXPECT_EQ(stest::transcriptText(),
                      line("MsgBox", "Scrivana",
                           "The editor font you have selected [" + c.font +
                               "] is not registered on this workstation, substituting Courier New.",
                           "OK", "OK"));
        else
            EXPECT_EQ(stest::transcriptText(), "");
    }
}

TEST(Splash, LoadAndTheModesWithoutAStep)
{
    stest::Env env;
    STEST_REQUIRE(env);
    // The splash is reached through instance(), and the tests after this one use the same call to
    // get at the window the program itself has opened.
    frmAvelline* s = frmAvelline::instance();
    EXPECT_EQ(s->getName(), "frmAvelline");
    EXPECT_EQ(s->StartMode, 0);
    EXPECT_EQ(s->lblLoader->text(), "Loading...");
    EXPECT_EQ(s->Label3->text(), "Document Transcription & Database Management Software");
    const ExeVersionParts v = exeVersionParts();
    EXPECT_TRUE(s->Label7->text().startsWith("V" + QString::number(v.major) + "." + QString::number(v.minor)));
    EXPECT_FALSE(s->cmdOK->isVisible());
    EXPECT_FALSE(s->cmdOK->isEnabled());
    EXPECT_TRUE(s->cmdOK->isDefault());
    EXPECT_EQ(s->cmdClose->text(), "Close");
    EXPECT_FALSE(s->timAbout->isActive());  // no interval yet
    EXPECT_EQ(s->Picture3->pixmap().size(), QSize(414, 165));
    // The picture, 414 pixels wide, stands in the middle of the form, with the half pixel of an
    // odd remainder dropped.
    EXPECT_EQ(s->Picture3->x(), (s->width() - 414) / 2);
    // In Qt a child is not visible until its window is, so the diagnostics' own hidden state can
    // be told only once the splash is shown.
    s->show();
    EXPECT_FALSE(s->picDiagnostics->isVisible());
    // timAbout_Timer acts by StartMode: the tests below use 2 for the return to the main window, 3
    // for the about box and 4 for the shutdown. These three values have no step, so the splash
    // stays loaded and the program goes on.
    for (int mode : {0, 5, -1}) {
        s->StartMode = mode;
        s->timAbout_Timer();
        EXPECT_TRUE(frmAvelline::isLoaded());
    }
    EXPECT_FALSE(programEnding());
}

// The program's start shows the speech pre-load window (speech is on by
// default) while the recogniser loads: laid out whole as it comes up.
TEST(Splash, SpeechPreloadWindowAtTheStartIsLaidOutWhole)
{
    stest::Env env;
    STEST_REQUIRE(env);
    // Stands in for the check for a recogniser on this machine, and has to be set before Main,
    // which opens the window by its answer.
    frmDragonPreload::setProbe([] { return true; });
    Main();
    // Taken back before the first assertion, because a failed one leaves the test at once and
    // would leave the probe set for the tests after it.
    frmDragonPreload::setProbe({});
    ASSERT_TRUE(frmDragonPreload::isLoaded()) << stest::transcriptText().toStdString();
    frmDragonPreload* f = frmDragonPreload::instance();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    // Beside the text, the toolkit's microphone button shows its picture (off).
    EXPECT_FALSE(f->DgnMicBtn1->icon().isNull());
    EXPECT_FALSE(f->DgnMicBtn1->isEnabled());
    settleEvents();
    const QStringList faults = geometryFaultsAtItsSizes(f);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    // A step of the splash still waiting on its timer would otherwise run after this test. Main
    // also claimed the place of the single running instance, which is given up here for the next
    // start.
    frmAvelline::instance()->timAbout->stop();
    releaseSingleInstance();
}

TEST(Splash, AboutBoxWithDiagnostics)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    // The diagnostics print these three globals, so they are set to the paths the expected lines
    // are built from.
    gTheDatabase = env.inst->databasePath();
    gProgramDir = env.inst->programDir();
    gSharedDir = env.inst->root();
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    ASSERT_TRUE(gMainWindow);

    bool checked = false;
    // Queued before the box is opened: the trigger below does not return while the modal box is
    // up, and the box's own event loop runs this function. It uses EXPECT throughout, since an
    // ASSERT that failed would leave before the click that closes the box, and the test would
    // hang.
    QTimer::singleShot(0, [&] {
        frmAvelline* a = frmAvelline::instance();
        EXPECT_TRUE(a->isModal());
        EXPECT_EQ(a->StartMode, 3);
        EXPECT_EQ(a->timAbout->interval(), 1500);
        // Called directly to save the wait of 1.5 seconds. The step shows and enables the OK
        // button and stops the timer, so it does not come a second time.
        a->timAbout_Timer();  // the step the timer would run
        EXPECT_EQ(a->lblLoader->text(), "About Scrivana");
        EXPECT_TRUE(a->cmdOK->isVisible());
        EXPECT_TRUE(a->cmdOK->isEnabled());
        EXPECT_FALSE(a->timAbout->isActive());

        // The right button shows the diagnostics and keeps the box.
        QTest::mouseClick(a->cmdOK, Qt::RightButton);
        EXPECT_TRUE(frmAvelline::isLoaded());
        EXPECT_TRUE(a->picDiagnostics->isVisible());
        EXPECT_FALSE(a->Picture3->isVisible());
        const QStringList lines = a->txtStatus->toPlainText().split('\n');
        const ExeVersionParts v = exeVersionParts();
        // The whole text is compared, so order and number of lines count. The executable's version
        // has a fixed 0 as its third part: version 3.2 with revision 7 would read 3.2.0.7.
        EXPECT_EQ(lines, (QStringList{"THE_DATABASE = " + env.inst->databasePath(),
                                      "ProgramDir = " + env.inst->programDir(), "SharedDir = " + env.inst->root(),
                                      "Current User = " + env.inst->userName(), "Database Version = 5",
                                      "Executable Version = " + QString::number(v.major) + "." +
                                          QString::number(v.minor) + ".0." + QString::number(v.revision)}));
        // The left button closes it.
        QTest::mouseClick(a->cmdOK, Qt::LeftButton);
        // Set at the very end, so that the check after the trigger fails if the box closed without
        // this function having run.
        checked = true;
    });
    gMainWindow->tools().tool("ID_About")->trigger();  // modal until closed
    EXPECT_TRUE(checked);
    EXPECT_FALSE(frmAvelline::isLoaded());
}

// A half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where rounding halves up would
// give 3 and 4. The other two values show the ordinary way down and up.
TEST(Splash, DiagnosticsRoundTheDatabaseVersionHalfToEven)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    for (const auto& c : {QPair<QString, QString>{"2.5", "2"}, {"3.5", "4"}, {"3.00003", "3"}, {"4.6", "5"}}) {
        // The text is built from the stored row at each call, so changing the row is enough. The
        // line breaks on both sides of the expected text pin the whole line, so that "2.5" could
        // not pass for "2".
        gVars->Connection()->execute("update ProgUtils set [Value]=? where [Key]=?", {c.first, "DBVersion"});
        EXPECT_TRUE(frmAvelline::diagnosticsText().contains("\nDatabase Version = " + c.second + "\n")) << c.first.toStdString();
    }
}

TEST(PlainMainWindow, ExitWithoutADocumentEndsThroughTheSplash)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    ASSERT_TRUE(gMainWindow);
    // With no placement stored the window opens maximised. Restoring it first gives the exit a
    // normal window to store, which the check for "0" below reads back.
    gMainWindow->showNormal();

    // No document open: nothing is asked.
    gMainWindow->tools().tool("ID_Exit")->trigger();
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    ASSERT_TRUE(frmAvelline::isLoaded());
    frmAvelline* s = frmAvelline::instance();
    EXPECT_EQ(s->StartMode, 4);
    EXPECT_EQ(s->lblLoader->text(), "Shutting Down");
    EXPECT_EQ(s->timAbout->interval(), 500);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(GetSetting("scrivmain.exe", "frmeditor", "chld1WindowState", ""), "0");
    // Here the splash's own timer is left to run: the macro keeps the events going until the step
    // after 500 milliseconds ends the program, and gives up after 3 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(programEnding(), 3000);
    EXPECT_EQ(programExitCode(), 0);
}

TEST(PlainMainWindow, LogOnAgainIsRefusedWithAnOpenDocument)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    // Made without LoadMainWindow, since the refusal needs no more than a window whose flag says
    // that a document is open.
    gMainWindow = new frmEditor();
    gMainWindow->mDocumentLoaded = true;
    gMainWindow->vLogInAgain();
    EXPECT_EQ(stest::transcriptText(), line("MsgBox", "Scrivana",
                                            "In order to log out, you must first close the currently open document.",
                                            "OK", "OK"));
    EXPECT_FALSE(frmLogin::isLoaded());
}

TEST(PlainMainWindow, LogOnAsAnotherUserKeepsTheOneWindow)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    ASSERT_TRUE(gMainWindow);
    // Kept to show that the log-on makes new objects even though the same account logs on again.
    const auto oldVars = gVars;
    const auto oldUser = gCurrentUser;
    // Arranged before vLogInAgain, which holds the test while the log-on form is open. Just the
    // password is typed before the click.
    stest::whenModal([&] {
        frmLogin* f = frmLogin::instance();
        f->txtPassword->setText(env.inst->password());
        QTest::mouseClick(f->cmdLogin, Qt::LeftButton);
    });
    gMainWindow->vLogInAgain();
    // The new user's own editor font is applied; a font this machine lacks is said so.
    for (const QString& l : ui::transcript())
        EXPECT_TRUE(l.contains("The editor font you have selected")) << l.toStdString();
    EXPECT_NE(gVars, oldVars);
    EXPECT_NE(gCurrentUser, oldUser);
    ASSERT_TRUE(frmAvelline::isLoaded());
    frmAvelline* s = frmAvelline::instance();
    EXPECT_EQ(s->StartMode, 2);
    // The step of mode 2 is run by hand: it brings back the window already there, so the load
    // count stays 1, and unloads the splash.
    s->timAbout_Timer();
    EXPECT_EQ(gMainWindowLoadCount, 1);
    EXPECT_TRUE(gMainWindow->isVisible());
    EXPECT_FALSE(frmAvelline::isLoaded());
}

TEST(cUserAtLogOn, SpecialtyLoadAndSave)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    const QString name = env.inst->userName();
    gSetValue("UserDB", name + "_SPECIALTY", "Cardiology");
    // This key begins with the same user name, so a load or save that matched by the beginning of
    // the name would pick it up. It has to keep Urology to the end.
    gSetValue("UserDB", name + "x_SPECIALTY", "Urology");  // a longer name's row
    cUser u;
    u.LoadUser(name);
    EXPECT_EQ(u.Specialty(), "Cardiology");
    EXPECT_TRUE(u.changeList().isEmpty());
    // A value changed and then set back to what was loaded counts as no change, so nothing would
    // be saved for it.
    u.setSpecialty("");
    u.setSpecialty("Cardiology");
    EXPECT_TRUE(u.changeList().isEmpty());
    u.setSpecialty("Neurology");
    u.setPassword("typed");
    EXPECT_EQ(u.changeList(), (QStringList{"SPECIALTY", "Password"}));
    u.SaveUser();
    EXPECT_TRUE(u.changeList().isEmpty());
    EXPECT_EQ(gGetValue("UserDB", name + "_SPECIALTY", ""), "Neurology");
    EXPECT_EQ(gGetValue("UserDB", name + "x_SPECIALTY", ""), "Urology");
    // The password is listed as changed, yet saving clears the list without writing a row for it:
    // the default given here comes back.
    EXPECT_EQ(gGetValue("UserDB", name + "_Password", "<none>"), "<none>");
}

TEST(cUserAtLogOn, InvalidAccountSpecialtyWarnsOnce)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    gSetValue("UserDB", env.inst->userName() + "_SPECIALTY", "INVALID_ACCOUNT");
    // Drops what came before the load, so that the exact comparison below proves a single warning.
    // The marker itself is not taken as a specialty.
    ui::clearTranscript();
    cUser u;
    u.LoadUser(env.inst->userName());
    EXPECT_TRUE(u.Specialty().isEmpty());
    EXPECT_EQ(stest::transcriptText(),
              line("MsgBox", "Scrivana",
                   "Invalid database permissions. Account may need to be re-administered at the server.", "OK", "OK"));
}

// In an SQL LIKE pattern "_" stands for any one character and "%" for any run of them. Used as a
// pattern, a_b_SPECIALTY would match the row of axb too, and a%_SPECIALTY would match all three
// rows. The differing specialties show whose row was read.
TEST(cUserAtLogOn, NameWithPatternCharactersReadsOnlyItsOwnRows)
{
    stest::Env env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    gSetValue("UserDB", "a_b_SPECIALTY", "Cardiology");
    gSetValue("UserDB", "axb_SPECIALTY", "Urology");
    gSetValue("UserDB", "a%_SPECIALTY", "Neurology");
    cUser u;
    u.LoadUser("a_b");
    EXPECT_EQ(u.Specialty(), "Cardiology");
    cUser w;
    w.LoadUser("a%");
    EXPECT_EQ(w.Specialty(), "Neurology");
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

}  // namespace
