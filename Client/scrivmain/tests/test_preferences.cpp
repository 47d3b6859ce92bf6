// The preferences dialog, on a generated test installation.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QTableWidget>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <mainModule.h>  // the shared key/value procedures

#include "GeometryAtSizes.h"
#include "HelpWindow.h"
#include "help.h"
#include "ShareMount.h"
#include "StartupTestEnv.h"
#include "settings.h"
#include "dbxadmin.h"
#include "startup/frmDBAdmin.h"
#include "startup/frmPropertyPage.h"
#include "startup/modExtra1.h"
#include "startup/mainModuleProcs.h"

using stest::line;

// GoogleTest calls this to print the two sides of a failed comparison as readable text. It stands
// outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup, which
// searches the namespace of QString itself; moved inside, it would no longer be picked up.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

// Compared literally with the recorded message box, so a change of wording in the dialog has to be
// made here too.
const QString kChooseSpecialty = "Please choose a specialty before continuing";

// One row for the Lib table. The version is text, so a test can store forms such as "0.5" or
// "3.257" and check how the dialog formats them. The choice list is built from name and type, the
// version list from display and version.
struct Lib {
    QString name, type, version, display;
};

// Replaces the whole table: the old rows go first, so a test sees exactly the libraries it names,
// and an empty list leaves none installed. The ASSERT macros return from this function alone, so
// after a failure here a calling test body still runs on, though it is already marked as failed.
// They also require the void return type.
void setLibraries(const QList<Lib>& rows)
{
    // Lib is a definition table: written as the administrator.
    const auto admin = stest::adminConnection();
    // Borrowed from admin, which keeps the connection until the function ends.
    platform::db::Connection* cn = admin.get();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    ASSERT_TRUE(cn->execute("delete from Lib"));
    // IDs are given in list order from 1, so the second library named by a test gets ID 2.
    qlonglong id = 1;
    for (const auto& r : rows)
        ASSERT_TRUE(cn->execute("insert into Lib (ID, LibraryName, libtype, version, DisplayName) values (?,?,?,?,?)",
                                {id++, r.name, r.type, r.version, r.display}));
}

QString userValue(const QString& key) { return gGetValue("UserDB", gCurrentUser->Name() + "_" + key, "<none>"); }

// The main window's parts the dialog drives, recorded.
struct Hooks {
    // Entries stand in call order, so a test can check the sequence as well as the fact of a call.
    QStringList calls;
    QString speechResult = "Success";
    // Handed to the dialog through the reference parameter of setupDragon. With false after a
    // failed start, the speech box is expected to end up disabled.
    bool canStay = false;
    // The three functions capture this object's address, so it must stay where it was made and
    // outlive each dialog that may call them. The tests therefore declare Hooks before their
    // dialogs: locals are destroyed in reverse order, the dialogs first.
    Hooks()
    {
        auto& h = frmPropertyPage::mainWindowHooks();
        h.setupDragon = [this](bool& stay) {
            // The flag is read at the moment of the call, so the entry also proves that the dialog
            // switched gDragonEnabled before it called the hook.
            calls << QString("setupDragon(%1)").arg(gDragonEnabled ? "on" : "off");
            stay = canStay;
            return speechResult;
        };
        h.LoadItemMenu = [this] { calls << "LoadItemMenu"; };
        h.setEditorFont = [this](int size, const QString& name) { calls << QString("font %1 %2").arg(size).arg(name); };
    }
    // The hooks are shared by the whole process. Emptying them keeps a later dialog from calling
    // into an object that is gone.
    ~Hooks() { frmPropertyPage::mainWindowHooks() = {}; }
};

// Gives each test its own installation, a logged-on user and two template libraries, with the
// second one as the user's specialty. Tests that need another set of libraries call setLibraries
// again, before they construct the dialog, since it reads the table while it is being built.
class PreferencesTest : public ::testing::Test {
protected:
    // Held by pointer so that it can be built in SetUp, where a failed ASSERT is allowed and keeps
    // the test body from running; a constructor cannot use ASSERT.
    std::unique_ptr<stest::Env> env;
    // The order matters: the log-on needs a working installation, and gCurrentUser is used only
    // after the log-on. A fatal failure in here, also one inside setLibraries, makes GoogleTest
    // skip the test body.
    void SetUp() override
    {
        env = std::make_unique<stest::Env>();
        ASSERT_TRUE(env->ok()) << env->error().toStdString();
        env->logOnDirectly();
        // These globals outlive a single test, so they are set to a known state before any dialog
        // is made.
        gMainWindowLoaded = false;
        gSpeechStartupMessage.clear();
        setLibraries({{"CardiologyTemplates", "template", "1", "Cardiology Templates"},
                      {"NeurologyTemplates", "template", "2", "Neurology Templates"}});
        // Matches the second library, so a dialog opens with "Neurology" chosen and without asking
        // for a specialty. SaveUser stores it, as some tests read the stored value back.
        gCurrentUser->setSpecialty("Neurology");
        gCurrentUser->SaveUser();
    }
    // Runs also when the test body failed, so a flag or message set by one test does not reach the
    // next. The installation itself goes afterwards, with the fixture.
    void TearDown() override
    {
        gMainWindowLoaded = false;
        gSpeechStartupMessage.clear();
    }
};


TEST_F(PreferencesTest, LibrariesAreListedWithTheirVersions)
{
    // Each row covers one case. Version 0.5 is shown as ".50" without a leading zero, 12 as
    // "12.00", and 3.257 is rounded to "3.26". The types "template" and "Templates" give an entry
    // in the choice list, "class" and the upper-case "TEMPLATE" do not, yet the text below lists
    // all four rows.
    setLibraries({{"CardiologyTemplates", "template", "0.5", "Cardiology Templates"},
                  {"CardiologyClasses", "class", "12", "Cardiology Classes"},
                  {"NeurologyTemplates", "Templates", "3.257", "Neurology"},
                  {"DermaTemplates", "TEMPLATE", "1", "Derma"}});
    frmPropertyPage dlg;
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    EXPECT_EQ(dlg.windowTitle(), "Preferences");
    EXPECT_EQ(dlg.TabStrip1->tabText(0), "Libraries");
    EXPECT_EQ(dlg.TabStrip1->tabText(1), "Options");
    QStringList entries;
    for (int i = 0; i < dlg.cboLibrary->count(); ++i)
        entries << dlg.cboLibrary->itemText(i);
    EXPECT_EQ(entries, (QStringList{"Cardiology", "Neurology"}));  // type compared exactly
    EXPECT_EQ(dlg.cboLibrary->currentText(), "Neurology");
    EXPECT_TRUE(dlg.cboLibrary->isEnabled());
    EXPECT_EQ(dlg.txtLibraries->toPlainText(),
              "Cardiology Templates v.50\nCardiology Classes v12.00\nNeurology v3.26\nDerma v1.00\n");
    EXPECT_EQ(dlg.lblLibrary->text(), "Choose Library:");
    EXPECT_TRUE(dlg.lblProgVersion->text().startsWith("Scrivana version "));
    // Filling the controls while the dialog is built must not count as a change by the user:
    // nothing is pending and Apply, button 2, stays off.
    EXPECT_FALSE(dlg.isChanged());
    EXPECT_FALSE(dlg.cmdPropertyPage[2]->isEnabled());
    EXPECT_TRUE(dlg.lblEnableDragonWarning->isHidden());
}

TEST_F(PreferencesTest, LibraryChoiceByTheNumberOfLibraries)
{
    // One: chosen and locked, and stored at the next OK.
    gSetValue("UserDB", gCurrentUser->Name() + "_SPECIALTY", "");
    // Loads the user again, so that the emptied specialty replaces the "Neurology" that SetUp left
    // in memory.
    gCurrentUser->LoadUser(gCurrentUser->Name());
    setLibraries({{"CardiologyTemplates", "template", "1", "Cardiology Templates"}});
    {
        frmPropertyPage dlg;
        // The request to choose appears while the dialog is being constructed, before anything is
        // clicked.
        EXPECT_EQ(stest::transcriptText(), line("MsgBox.Question", "Scrivana", kChooseSpecialty, "OK", "OK"));
        EXPECT_EQ(dlg.cboLibrary->currentText(), "Cardiology");
        EXPECT_FALSE(dlg.cboLibrary->isEnabled());
        // Buttons are addressed by index throughout: 0 is OK, 1 Cancel and 2 Apply.
        QTest::mouseClick(dlg.cmdPropertyPage[0], Qt::LeftButton);
    }
    EXPECT_EQ(userValue("SPECIALTY"), "Cardiology");

    // Several and a stored specialty that matches none: nothing chosen, nothing stored over it.
    ui::clearTranscript();
    // No library below yields this specialty, so the dialog has nothing to preselect.
    gCurrentUser->setSpecialty("Dermatology");
    gCurrentUser->SaveUser();
    setLibraries({{"CardiologyTemplates", "template", "1", "C"}, {"NeurologyTemplates", "template", "1", "N"}});
    {
        frmPropertyPage dlg;
        EXPECT_TRUE(ui::transcript().isEmpty());
        EXPECT_EQ(dlg.cboLibrary->currentIndex(), -1);
        EXPECT_EQ(dlg.cboLibrary->currentText(), "");
        // Moves the delay to its maximum so that OK has something to store. The 2500 read back at
        // the end proves that storing took place, which gives the unchanged "Dermatology" its
        // meaning: the empty choice was passed over, not merely left unsaved because nothing was
        // written.
        dlg.Slider1->setFocus();
        QTest::keyClick(dlg.Slider1, Qt::Key_End);
        QTest::mouseClick(dlg.cmdPropertyPage[0], Qt::LeftButton);
    }
    EXPECT_EQ(userValue("SPECIALTY"), "Dermatology");
    EXPECT_EQ(userValue("TIMER_INTERVAL"), "2500");
}

TEST_F(PreferencesTest, NoLibraryEndsTheProgram)
{
    setLibraries({});
    // The failure is found in the constructor: the dialog exists but is not loaded, the critical
    // box has been shown, and the program has been told to end with code 1.
    frmPropertyPage dlg;
    EXPECT_FALSE(dlg.isLoaded());
    EXPECT_EQ(dlg.cboLibrary->itemText(0), "No Libraries Installed");
    EXPECT_FALSE(dlg.cboLibrary->isEnabled());
    EXPECT_EQ(stest::transcriptText(),
              line("MsgBox.Critical", "Scrivana",
                   "Scrivana requires specialty libraries before it will run properly.  Please install a specialty, "
                   "or the development library, and run the program again.",
                   "OK", "OK"));
    EXPECT_TRUE(programEnding());
    EXPECT_EQ(programExitCode(), 1);
    // A dialog that did not load must answer Rejected without waiting for input, as nothing in
    // this test would close it.
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

TEST_F(PreferencesTest, OpenDocumentLocksTheLibrary)
{
    gMainWindow = new frmEditor();
    // The flag is set directly, which is enough for the dialog; no document has to be opened.
    gMainWindow->mDocumentLoaded = true;
    frmPropertyPage dlg;
    EXPECT_FALSE(dlg.cboLibrary->isEnabled());
    EXPECT_EQ(dlg.lblLibrary->text(), "Current Library:   (Cannot be changed while document is loaded)");
}

// Opened from the main window's menu with a document open: the page says
// whole why the library cannot be changed, and is laid out sound.
TEST_F(PreferencesTest, WithADocumentOpenTheLockedLibraryIsSaidWhole)
{
    gMainWindow = new frmEditor();
    gMainWindow->mDocumentLoaded = true;
    QString said;
    // Takes the action that opens a window, the size options, and a callback that runs on the
    // opened window. What the test wants to compare is copied out in the callback and checked
    // after the call. An ASSERT in the callback leaves just the callback, so the checks after it
    // still run.
    const QStringList faults = geometryFaultsOfWhatOpens(
        [] { gMainWindow->tools().tool("ID_GeneralSettings")->trigger(); }, {}, [&](QWidget* preferences) {
            auto* page = qobject_cast<frmPropertyPage*>(preferences);
            ASSERT_TRUE(page) << preferences->windowTitle().toStdString();
            said = page->lblLibrary->text();
            EXPECT_FALSE(page->cboLibrary->isEnabled());
        });
    EXPECT_EQ(said, "Current Library:   (Cannot be changed while document is loaded)");
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    // The window is deleted before the global is cleared, so later tests do not find a main window
    // with a document open.
    delete gMainWindow.data();
    gMainWindow = nullptr;
}

TEST_F(PreferencesTest, DelayApplyCancelAndClose)
{
    frmPropertyPage dlg;
    dlg.show();
    // The slider counts milliseconds and the label shows seconds: 2000 gives "2 secs.", Home goes
    // to 500 and End to 2500. One step left takes off 100, hence 2400 and "2.4 secs.".
    EXPECT_EQ(dlg.Slider1->value(), 2000);
    EXPECT_EQ(dlg.lblDelayPref->text(), "2 secs.");
    dlg.Slider1->setFocus();
    QTest::keyClick(dlg.Slider1, Qt::Key_Home);
    EXPECT_EQ(dlg.lblDelayPref->text(), "0.5 secs.");
    QTest::keyClick(dlg.Slider1, Qt::Key_End);
    EXPECT_EQ(dlg.lblDelayPref->text(), "2.5 secs.");
    QTest::keyClick(dlg.Slider1, Qt::Key_Left);
    EXPECT_EQ(dlg.lblDelayPref->text(), "2.4 secs.");
    EXPECT_TRUE(dlg.isChanged());
    EXPECT_TRUE(dlg.cmdPropertyPage[2]->isEnabled());

    // Apply stores and leaves the dialog open, with nothing pending; the button goes off again
    // until the next change.
    QTest::mouseClick(dlg.cmdPropertyPage[2], Qt::LeftButton);  // Apply
    EXPECT_EQ(userValue("TIMER_INTERVAL"), "2400");
    EXPECT_FALSE(dlg.cmdPropertyPage[2]->isEnabled());
    EXPECT_FALSE(dlg.isChanged());

    // Makes a new pending change, 500, which Cancel has to drop. Were it stored, the value read
    // back would be 500 and not the applied 2400.
    QTest::keyClick(dlg.Slider1, Qt::Key_Home);
    QTest::mouseClick(dlg.cmdPropertyPage[1], Qt::LeftButton);  // Cancel keeps what Apply stored
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(userValue("TIMER_INTERVAL"), "2400");

    // Closed by the title bar: pending changes are kept, as OK keeps them.
    frmPropertyPage again;
    again.show();
    // A new dialog starts from the stored value, so this also shows that 2400 can be read back.
    EXPECT_EQ(again.Slider1->value(), 2400);
    again.Slider1->setFocus();
    QTest::keyClick(again.Slider1, Qt::Key_Home);
    again.close();
    EXPECT_EQ(userValue("TIMER_INTERVAL"), "500");

    // Escape cancels.
    frmPropertyPage third;
    third.show();
    third.Slider1->setFocus();
    // Pending value 2500 against the stored 500; the check below tells whether Escape stored it.
    QTest::keyClick(third.Slider1, Qt::Key_End);
    QTest::keyClick(&third, Qt::Key_Escape);
    EXPECT_FALSE(third.isVisible());
    EXPECT_EQ(userValue("TIMER_INTERVAL"), "500");
}

TEST_F(PreferencesTest, EditorFontIsShownAsChosenAndStoredRounded)
{
    Hooks hooks;
    gCurrentUser->setEditorFontName("Courier");  // the stored default, whether or not this machine has it
    {
        frmPropertyPage dlg;
        EXPECT_EQ(dlg.lblEditorFont->text(), "Courier, 10");
        EXPECT_EQ(dlg.lblEditorFont->font().family(), "Courier");
    }
    // The label keeps the half point, while the stored size is a whole number with halves rounded
    // to the even neighbour: 10.5 becomes 10, 11.5 becomes 12. Ordinary rounding up would give 11
    // for the first row, so the two half sizes together pin the rule.
    const struct {
        double size;
        QString shown;
        QString stored;
    } table[] = {{10.5, "Courier New, 10.5", "10"}, {11.5, "Courier New, 11.5", "12"}, {14, "Courier New, 14", "14"}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.size);
        hooks.calls.clear();
        // Made anew in each round, so it starts from the font that the round before stored.
        frmPropertyPage dlg;
        QFont chosen("Courier New");
        chosen.setPointSizeF(c.size);
        // Answers the font dialog that the next click opens. The text is in QFont's own format, so
        // it carries family and fractional size together.
        ui::setScriptedAnswers({chosen.toString()});
        QTest::mouseClick(dlg.cmdChangeFont[0], Qt::LeftButton);
        EXPECT_EQ(dlg.lblEditorFont->text(), c.shown);
        EXPECT_TRUE(dlg.cmdPropertyPage[2]->isEnabled());
        QTest::mouseClick(dlg.cmdPropertyPage[0], Qt::LeftButton);
        EXPECT_EQ(gCurrentUser->EditorFontSize(), c.stored);
        if (c.size != 10.5)  // 10 is the default: nothing to write
            EXPECT_EQ(userValue("EditorFontSize"), c.stored);
        EXPECT_EQ(userValue("EditorFontName"), "Courier New");
        // OK must also pass the font to the main window, with the rounded size and not the one
        // shown in the label.
        EXPECT_TRUE(hooks.calls.contains("font " + c.stored + " Courier New")) << hooks.calls.join(",").toStdString();
    }

    // Cancelling the font dialog changes nothing.
    frmPropertyPage dlg;
    ui::setScriptedAnswers({"<Cancel>"});
    const QString before = dlg.lblEditorFont->text();
    QTest::mouseClick(dlg.cmdChangeFont[0], Qt::LeftButton);
    EXPECT_EQ(dlg.lblEditorFont->text(), before);
    EXPECT_FALSE(dlg.isChanged());
    EXPECT_FALSE(dlg.cmdPropertyPage[2]->isEnabled());
}

TEST_F(PreferencesTest, SpeechBoxSwitchesAtOnceAndStoresLater)
{
    Hooks hooks;
    gDragonEnabled = true;
    frmPropertyPage dlg;
    dlg.show();
    EXPECT_TRUE(dlg.chkEnableDragon->isChecked());  // default "True"
    QTest::mouseClick(dlg.chkEnableDragon, Qt::LeftButton);
    EXPECT_FALSE(gDragonEnabled);
    EXPECT_EQ(hooks.calls, QStringList{"setupDragon(off)"});
    EXPECT_FALSE(dlg.lblEnableDragonWarning->isHidden());
    EXPECT_EQ(dlg.lblEnableDragonWarning->text(), "Dragon Naturally Speaking is now disabled.");
    EXPECT_EQ(env->userSetting("Enable_Dragon_Speech"), "<none>");  // not before the store
    QTest::mouseClick(dlg.cmdPropertyPage[0], Qt::LeftButton);
    EXPECT_EQ(env->userSetting("Enable_Dragon_Speech"), "False");

    // A failed start-up shows its message; the box follows the flag returned.
    hooks.calls.clear();
    hooks.speechResult = "The speech profile could not be opened.";
    hooks.canStay = false;
    frmPropertyPage again;
    again.show();
    // The box follows the setting stored by the first dialog, "False", so the next click switches
    // speech on.
    EXPECT_FALSE(again.chkEnableDragon->isChecked());
    QTest::mouseClick(again.chkEnableDragon, Qt::LeftButton);
    // The failure text does not turn the flag back: gDragonEnabled stays true while the box is
    // disabled, because canStay was returned as false.
    EXPECT_TRUE(gDragonEnabled);
    EXPECT_EQ(hooks.calls, QStringList{"setupDragon(on)"});
    EXPECT_EQ(again.lblEnableDragonWarning->text(), "The speech profile could not be opened.");
    EXPECT_FALSE(again.chkEnableDragon->isEnabled());
}

// Cancel takes back what the speech box switched at once.
TEST_F(PreferencesTest, CancelSwitchesSpeechBack)
{
    Hooks hooks;
    for (const bool start : {true, false}) {
        SCOPED_TRACE(start);
        hooks.calls.clear();
        gDragonEnabled = start;
        // The box shows the stored choice, which the running engine follows.
        if (!start)
            SaveSetting("scrivmain.exe", "Startup", "Enable_Dragon_Speech", "False");
        frmPropertyPage dlg;
        dlg.show();
        QTest::mouseClick(dlg.chkEnableDragon, Qt::LeftButton);
        EXPECT_EQ(gDragonEnabled, !start);
        QTest::mouseClick(dlg.cmdPropertyPage[1], Qt::LeftButton);
        EXPECT_EQ(gDragonEnabled, start);
        EXPECT_EQ(hooks.calls, (QStringList{start ? "setupDragon(off)" : "setupDragon(on)",
                                            start ? "setupDragon(on)" : "setupDragon(off)"}));
        EXPECT_EQ(env->userSetting("Enable_Dragon_Speech"), start ? "<none>" : "False");
    }
    // Untouched, Cancel leaves the engine alone.
    hooks.calls.clear();
    frmPropertyPage dlg;
    dlg.show();
    QTest::mouseClick(dlg.cmdPropertyPage[1], Qt::LeftButton);
    EXPECT_TRUE(hooks.calls.isEmpty());
}

// A specialty comes only from a template library's name with the expected ending.
TEST_F(PreferencesTest, SpecialtyOnlyFromTheLibraryNamesEnding)
{
    // All three rows have an accepted type, so the name alone decides. "OddLib" lacks the ending,
    // and "Templates" has nothing in front of it that could be a specialty.
    setLibraries({{"CardiologyTemplates", "template", "1", "Cardiology Templates"},
                  {"OddLib", "template", "1", "Odd"},
                  {"Templates", "template", "1", "Bare"}});
    frmPropertyPage dlg;
    QStringList entries;
    for (int i = 0; i < dlg.cboLibrary->count(); ++i)
        entries << dlg.cboLibrary->itemText(i);
    EXPECT_EQ(entries, QStringList{"Cardiology"});
    // The ending may begin with a capital or a small t, as the second pair shows. Whatever yields
    // no specialty, including an empty name, gives an empty string.
    const std::pair<const char*, const char*> names[] = {
        {"CardiologyTemplates", "Cardiology"}, {"Neurologytemplates", "Neurology"}, {"OddLib", ""},
        {"Templates", ""}, {"FamilyPracticeClasses", ""}, {"", ""}};
    for (const auto& [name, specialty] : names)
        EXPECT_EQ(specialtyFromLibraryName(name), specialty) << name;
}

TEST_F(PreferencesTest, StoredSpeechMessageAndProgramFlagsShow)
{
    // These values differ in letter case on purpose: "true" leaves its box off, "True" switches
    // its box on.
    gSetValue("ProgUtils", "insLineBreaks", "true");
    gSetValue("ProgUtils", "smartMatch", "True");
    SaveSetting("scrivmain.exe", "Startup", "Enable_Dragon_Speech", "TRUE");
    gSpeechStartupMessage = "No microphone found.";
    frmPropertyPage dlg;
    EXPECT_FALSE(dlg.chkLineBreaks->isChecked());
    EXPECT_TRUE(dlg.chkSmartCheck->isChecked());
    EXPECT_FALSE(dlg.chkEnableDragon->isChecked());  // exactly "True" only
    // The dialog is never shown in this test, so isVisible would be false for each control.
    // isHidden and isVisibleTo tell what would appear once the dialog is shown.
    EXPECT_FALSE(dlg.lblEnableDragonWarning->isHidden());
    EXPECT_EQ(dlg.lblEnableDragonWarning->text(), "No microphone found.");
    EXPECT_FALSE(dlg.fraTaboo[2]->isVisibleTo(&dlg));
}

TEST_F(PreferencesTest, StoringRebuildsTheItemsMenuOnceTheMainWindowIsReady)
{
    Hooks hooks;
    // The first round stores while the main window is not ready and expects no menu call, the
    // second expects one. The specialty is stored in both.
    for (bool ready : {false, true}) {
        SCOPED_TRACE(ready);
        hooks.calls.clear();
        gMainWindowLoaded = ready;
        frmPropertyPage dlg;
        dlg.show();
        dlg.cboLibrary->setCurrentIndex(0);
        dlg.Slider1->setFocus();
        // The key changes with the round so that the slider really moves. The first round goes
        // from 2000 to 500; Home again in the second would change nothing, as 500 is already
        // stored and "Cardiology" is already chosen.
        QTest::keyClick(dlg.Slider1, ready ? Qt::Key_End : Qt::Key_Home);
        QTest::mouseClick(dlg.cmdPropertyPage[0], Qt::LeftButton);
        EXPECT_EQ(hooks.calls.contains("LoadItemMenu"), ready);
        EXPECT_EQ(gCurrentUser->Specialty(), "Cardiology");
    }
}

TEST_F(PreferencesTest, PositionIsKeptAndAnOffScreenOneIgnored)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    {
        frmPropertyPage dlg;
        dlg.show();
        dlg.move(screen.x() + 30, screen.y() + 40);
        // Cancel drops changed preferences but still records the window's position.
        QTest::mouseClick(dlg.cmdPropertyPage[1], Qt::LeftButton);
    }
    // Stored in twips and counted from the screen's corner: 30 pixels are expected even where
    // screen.x() is not 0. The next dialog adds the corner back.
    EXPECT_EQ(GetSetting("scrivmain.exe", "frmPropertyPage", "frmLeft", ""), QString::number(pixelsToTwips(30)));
    EXPECT_EQ(GetSetting("scrivmain.exe", "frmPropertyPage", "frmTop", ""), QString::number(pixelsToTwips(40)));
    {
        frmPropertyPage dlg;
        EXPECT_EQ(dlg.pos(), QPoint(screen.x() + 30, screen.y() + 40));
    }
    // Far outside on both axes, right of the screen and above it. The dialog is then expected in
    // the middle of the screen; the tolerance of 1 pixel covers the halving of odd differences.
    SaveSetting("scrivmain.exe", "frmPropertyPage", "frmLeft", "250000");
    SaveSetting("scrivmain.exe", "frmPropertyPage", "frmTop", "-9000");
    frmPropertyPage dlg;
    EXPECT_NEAR(dlg.x(), screen.x() + (screen.width() - dlg.width()) / 2, 1);
    EXPECT_NEAR(dlg.y(), screen.y() + (screen.height() - dlg.height()) / 2, 1);
}

TEST_F(PreferencesTest, HelpAndDatabaseOptions)
{
    frmPropertyPage dlg;
    dlg.show();
    QTest::mouseClick(dlg.cmdHelp, Qt::LeftButton);
    // An ASSERT, because the lines after it take the first entry. An entry's parts are separated
    // by tabs, and the third is the one compared.
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript().first().startsWith("Help\t"));
    EXPECT_TRUE(ui::transcript().first().split('\t').value(2).startsWith("12"));

    // The administration opens modally over the dialog; this user may only look.
    bool readOnly = false;
    // Queued before the click, because the click does not return while the administration is open.
    // The timer fires inside that window's own event loop, reads its state and closes it through
    // the menu; without the close the test would hang.
    QTimer::singleShot(0, [&] {
        auto* admin = qobject_cast<frmDBAdmin*>(QApplication::activeModalWidget());
        readOnly = admin && admin->isLoaded() && !admin->canEdit() && admin->lblReadOnly->isVisible();
        if (admin)
            admin->mnuOptionItems[2]->trigger();  // back to the preferences
    });
    dlg.TabStrip1->setCurrentIndex(1);
    QTest::mouseClick(dlg.cmdDBOptions, Qt::LeftButton);
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(PreferencesTest, OpenedFromTheMainWindowMenu)
{
    gMainWindow = new frmEditor();
    // The starting values cannot be right ones, so the checks at the end fail if the preferences
    // never opened.
    QString title;
    int tab = -1;
    // Set up before the menu item is triggered, since the trigger returns only after the modal
    // dialog has closed. The Cancel click at the end of the callback is what closes it.
    stest::whenModal([&] {
        auto* dlg = qobject_cast<frmPropertyPage*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        title = dlg->windowTitle();
        tab = dlg->TabStrip1->currentIndex();
        QTest::mouseClick(dlg->cmdPropertyPage[1], Qt::LeftButton);
    });
    gMainWindow->tools().tool("ID_GeneralSettings")->trigger();
    EXPECT_EQ(title, "Preferences") << stest::transcriptText().toStdString();
    EXPECT_EQ(tab, 0);
}

// Help asked from the preferences, modal over the main window, opens a help
// window that is in front and answers the user at once (a window the dialog
// blocked would take no click); twice in a session.
TEST_F(PreferencesTest, HelpFromThePreferencesOpensInFrontAndAnswers)
{
    ui::clearScript();
    gMainWindow = new frmEditor();
    gMainWindow->show();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QString shown, afterContents;
        bool active = false;
        stest::whenModal([&] {
            auto* dlg = qobject_cast<frmPropertyPage*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            QTest::mouseClick(dlg->cmdHelp, Qt::LeftButton);
            // Lets the pending events run, so the help window can be shown and become active
            // before it is examined.
            settleEvents();
            if (auto* h = qobject_cast<help::HelpWindow*>(help::window())) {
                shown = h->windowTitle();
                active = h->isActiveWindow();
                // A click as the window system delivers it: a window that the
                // dialog blocks never gets it.
                const QPoint at = h->cmdContents->mapTo(h, h->cmdContents->rect().center());
                // Sent to the native window, not to the button: a click given straight to a widget
                // would reach it even when a modal dialog blocks its window. The point is
                // therefore the button's centre in the help window's coordinates.
                QTest::mouseClick(h->windowHandle(), Qt::LeftButton, {}, at);
                afterContents = h->windowTitle();
            }
            // Help goes first and then the preferences, so the second round starts without a help
            // window and has to open one again.
            help::closeHelp();
            QTest::mouseClick(dlg->cmdPropertyPage[1], Qt::LeftButton);
        });
        gMainWindow->tools().tool("ID_GeneralSettings")->trigger();
        settleEvents();
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_TRUE(active);
        // The title after the click shows that the Contents button did its work, not merely that
        // the window was in front.
        EXPECT_EQ(afterContents, "Scrivana Help");
        EXPECT_FALSE(help::isOpen());
    }
}

// Logged on with one template library, to a main window as the program makes it.
void logOnToTheMainWindow(stest::Env& env)
{
    env.logOnDirectly();
    setLibraries({{"CardiologyTemplates", "template", "1", "Cardiology Templates"}});
    gCurrentUser->setSpecialty("Cardiology");
    gCurrentUser->SaveUser();
    ui::clearScript();
    gMainWindow = new frmEditor();
}

// Another session holds the libraries or the patient fields (as VACUUM FULL
// or a long change does): the preferences say the busy server once and open
// not at all, never that no library is installed, and the program goes on;
// the database options likewise, with no second box that their table is
// missing. Once the tables are free, each opens with what is stored.
TEST(DatabaseOptions, LibrariesOrFieldsHeldElsewhereAreSaidBusyOnceNeverAsNone)
{
    STEST_SKIP_WITHOUT_SERVER(1);
    testinst::Options o;
    o.kind = stest::instKind(1);
    o.userIsAdmin = true;
    stest::Env env(o);
    STEST_REQUIRE(env);
    env.logOnDirectly();
    setLibraries({{"CardiologyTemplates", "template", "1", "Cardiology Templates"}});
    gCurrentUser->setSpecialty("Cardiology");
    gCurrentUser->SaveUser();
    // One second keeps the wait for a held table short. The log-on has already opened the
    // program's connection, so the limit is applied to it again on the next line.
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    gVars->Connection()->applyServerLimits();
    // The second session, which plays the other user. The tables are filled before it takes a
    // lock, as setLibraries would otherwise wait for that lock as well.
    auto admin = env.inst->connectAsAdmin();
    ASSERT_TRUE(admin);
    // 55P03 is PostgreSQL's code for a lock that could not be had in time. The count is checked
    // next to the size of the whole transcript: one busy box, and no box besides it.
    const auto busyBoxes = [] { return ui::transcript().filter("The database server is busy (55P03").size(); };
    // Leaves its transaction open on success, so the lock lasts until rollbackTransaction. ACCESS
    // EXCLUSIVE conflicts even with a plain SELECT. SET LOCAL limits the wait for this transaction
    // alone and so has to come after its start. The table name is joined into the text because an
    // identifier cannot be a bound parameter.
    const auto hold = [&](const QString& table) {
        return admin->beginTransaction() && admin->execute("SET LOCAL lock_timeout = '10s'") &&
               admin->execute("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE");
    };

    ui::clearTranscript();
    ASSERT_TRUE(hold("lib")) << admin->lastError().toStdString();
    {
        frmPropertyPage dlg;
        EXPECT_FALSE(dlg.isLoaded());
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);  // returns at once
    }
    EXPECT_EQ(busyBoxes(), 1) << stest::transcriptText().toStdString();
    EXPECT_EQ(ui::transcript().size(), 1) << stest::transcriptText().toStdString();
    // A busy table must not be taken for an empty one, which would tell the program to end.
    EXPECT_FALSE(programEnding());
    ASSERT_TRUE(admin->rollbackTransaction());
    ui::clearTranscript();
    {
        frmPropertyPage dlg;
        EXPECT_TRUE(dlg.isLoaded());
        EXPECT_EQ(dlg.cboLibrary->currentText(), "Cardiology");
        EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    }

    // The user's next action: a click.
    QWidget elsewhere;
    elsewhere.show();
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    ui::clearTranscript();
    ASSERT_TRUE(hold("dbfields")) << admin->lastError().toStdString();
    {
        frmDBAdmin f;
        EXPECT_FALSE(f.isLoaded());
        EXPECT_EQ(f.exec(), QDialog::Rejected);  // returns at once
    }
    EXPECT_EQ(busyBoxes(), 1) << stest::transcriptText().toStdString();
    EXPECT_EQ(ui::transcript().size(), 1) << stest::transcriptText().toStdString();
    ASSERT_TRUE(admin->rollbackTransaction());
    ui::clearTranscript();
    frmDBAdmin f;
    EXPECT_TRUE(f.isLoaded());
    // An empty list would mean that the fields were not read after all, even without a message.
    EXPECT_GT(f.cboFieldOrder->count(), 0);
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

// The window as a user reaches it (the main window's preferences, their
// Options tab, "Database Options..."), for an administrator and for a user who
// may only look: each tab laid out whole at its shown size and where dragging
// its frame in stops.
TEST(DatabaseOptions, EveryTabIsLaidOutWholeWhereThePreferencesOpenIt)
{
    for (bool admin : {true, false}) {
        SCOPED_TRACE(admin ? "administrator" : "read only");
        testinst::Options o;
        o.userIsAdmin = admin;
        // Made anew for each round, since the user's right is fixed when the installation is
        // generated.
        stest::Env env(o);
        STEST_REQUIRE(env);
        logOnToTheMainWindow(env);
        QStringList faults;
        QString opened;
        // The calls are nested like the windows: the callback on the preferences opens the
        // administration from its Options tab and adds that window's faults to the same list. The
        // faults of the preferences follow when the outer call returns.
        faults << geometryFaultsOfWhatOpens(
            [] { gMainWindow->tools().tool("ID_GeneralSettings")->trigger(); }, {}, [&](QWidget* preferences) {
                auto* page = qobject_cast<frmPropertyPage*>(preferences);
                ASSERT_TRUE(page) << preferences->windowTitle().toStdString();
                clickTabOf(page->TabStrip1, "Options");
                faults << geometryFaultsOfWhatOpens(
                    [page] { QTest::mouseClick(page->cmdDBOptions, Qt::LeftButton); },
                    {.smallest = SizesCheck::Smallest::DraggedIn},
                    [&](QWidget* w) { opened = w->windowTitle(); });
            });
        // Needed beside the empty fault list, which would also result if the inner window had
        // never opened.
        EXPECT_EQ(opened, "Database Administration");
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        delete gMainWindow.data();
        gMainWindow = nullptr;
    }
}

// A further workstation's administrator, logged on through the share's path,
// opens Database Administration from the preferences (Options tab, "Database
// Options...") with the share away, twice: it opens read only, its note says
// in the log-on's words that the practice folder is away (not a right the
// account lacks) and is laid out whole, and nothing is made where the share
// was (no workgroup file).
TEST(DatabaseOptions, WithTheShareAwayItOpensReadOnlySayingSoAndMakesNothingInItsPlace)
{
    testinst::Options o;
    o.userIsAdmin = true;
    stest::Env env(o);
    STEST_REQUIRE(env);
    QTemporaryDir ws;
    const QString at = ws.path() + "/mnt/practice";
    // Makes the generated installation reachable under the path of a mounted share, so that it can
    // be taken away later without touching the installation itself.
    sharemount::Share share(env.inst->root(), at);
    auto cn = std::make_shared<platform::db::Connection>();
    // Database and workgroup file are both opened through the share's path, as on a further
    // workstation, and not from the installation's own folder.
    ASSERT_TRUE(cn->open(at + "/Database/scrivmain.mdb", at + "/KZV1.MDW", env.inst->userName(),
                         env.inst->password()))
        << cn->lastError().toStdString();
    stest::logOnWith(cn, env.inst->userName());
    setLibraries({{"CardiologyTemplates", "template", "1", "Cardiology Templates"}});
    gCurrentUser->setSpecialty("Cardiology");
    gCurrentUser->SaveUser();
    ui::clearScript();
    gMainWindow = new frmEditor();
    // Comes after the log-on, the stored rows and the main window, all of which are made while the
    // share is still there.
    share.takeAway();
    const QString away = platform::settings::practiceFolderAwayText(at);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QStringList faults;
        QString note;
        // Starts as true, the wrong answer, so the test fails if the administration is never
        // reached. The note likewise stays empty when its label is not visible.
        bool editable = true;
        faults << geometryFaultsOfWhatOpens(
            [] { gMainWindow->tools().tool("ID_GeneralSettings")->trigger(); }, {.smallest = SizesCheck::Smallest::None},
            [&](QWidget* preferences) {
                auto* page = qobject_cast<frmPropertyPage*>(preferences);
                ASSERT_TRUE(page);
                clickTabOf(page->TabStrip1, "Options");
                faults << geometryFaultsOfWhatOpens(
                    [page] { QTest::mouseClick(page->cmdDBOptions, Qt::LeftButton); }, {}, [&](QWidget* w) {
                        auto* admin = qobject_cast<frmDBAdmin*>(w);
                        ASSERT_TRUE(admin) << w->windowTitle().toStdString();
                        note = admin->lblReadOnly->isVisible() ? admin->lblReadOnly->text() : QString();
                        editable = admin->chkEnableUpdates->isEnabled();
                    });
            });
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        EXPECT_EQ(note, "Read only: " + away + " The patient fields can be changed once it is there again.");
        EXPECT_FALSE(editable);
        // Checked in each round, so a file or folder made by the first opening is caught before
        // the second.
        EXPECT_EQ(share.inEmptyFolder(), QStringList());
    }
    delete gMainWindow.data();
    gMainWindow = nullptr;
}

// Database Administration as the preferences open it, on a list field: the
// editor's captions below its frame's line and every caption and choice whole,
// also once a value of the list is chosen (its button then removes it).
TEST(DatabaseOptions, TheEditorOfAListFieldShowsItsCaptionsAndChoicesWhole)
{
    testinst::Options o;
    o.userIsAdmin = true;
    stest::Env env(o);
    STEST_REQUIRE(env);
    logOnToTheMainWindow(env);
    QStringList faults;
    QString removes;
    faults << geometryFaultsOfWhatOpens(
        [] { gMainWindow->tools().tool("ID_GeneralSettings")->trigger(); }, {.smallest = SizesCheck::Smallest::None},
        [&](QWidget* preferences) {
            auto* page = qobject_cast<frmPropertyPage*>(preferences);
            ASSERT_TRUE(page);
            clickTabOf(page->TabStrip1, "Options");
            faults << geometryFaultsOfWhatOpens(
                [page] { QTest::mouseClick(page->cmdDBOptions, Qt::LeftButton); }, {}, [&](QWidget* w) {
                    auto* admin = qobject_cast<frmDBAdmin*>(w);
                    ASSERT_TRUE(admin) << w->windowTitle().toStdString();
                    QTableWidget* grid = admin->grdDBAdmin;
                    const auto sex = grid->findItems("Sex", Qt::MatchExactly);
                    ASSERT_FALSE(sex.isEmpty());
                    // Brings the row into view first, as the click below goes to the position
                    // where the item is drawn. Item views take mouse events on their viewport, so
                    // both the target and the coordinates are the viewport's.
                    grid->scrollToItem(sex.first());
                    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(sex.first()).center());
                    clickTabOf(admin->TabStrip1, "Edit Field Inputs");
                    QCheckBox* enable = admin->chkEnableUpdates;
                    // Aims at the box itself, half its height in from the left edge. The middle of
                    // a check box wider than its caption can miss the part that reacts to a click.
                    QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(enable->height() / 2, enable->height() / 2));
                    ASSERT_TRUE(enable->isChecked());
                    dbxadmin* editor = admin->dbxadmin1;
                    // Shows that the click on the row loaded that field into the editor; the
                    // checks after it would otherwise measure the wrong field.
                    ASSERT_EQ(editor->fraDBAdmin->title(), "Sex");
                    // The order list a click on a row brings up lies over the grid on purpose.
                    const QStringList overGrid{"cboFieldOrder"};
                    // Run here, inside the callback, because the window has to be open on this
                    // field. The prefix tells these faults from those found when the window first
                    // opened.
                    for (const QString& f : geometryFaultsAtItsSizes(admin, {.allowedOverlaps = overGrid}))
                        faults << "[list field] " + f;
                    // The captions sit inside the frame, below the line its title is drawn on.
                    for (QLabel* heading : {editor->lblFixed1, editor->lblFixed2, editor->lblFixed3, editor->lblFixed4})
                        EXPECT_GE(heading->y(), editor->fraDBAdmin->contentsRect().top())
                            << heading->text().toStdString();
                    QListWidget* values = editor->lstAddtoList;
                    // Stops before item(0) is used, which would be null for an empty list.
                    ASSERT_GT(values->count(), 0);
                    QTest::mouseClick(values->viewport(), Qt::LeftButton, {},
                                      values->visualItemRect(values->item(0)).center());
                    settleEvents();
                    removes = editor->cmdAddtoList->text();
                    // Measured again at the present size, because choosing a value changes the
                    // button's caption to "Remove from List", which has to fit as well.
                    for (const QString& f : geometryFaults(admin, overGrid))
                        faults << "[a value chosen] " + f;
                });
        });
    EXPECT_EQ(removes, "Remove from List");
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    delete gMainWindow.data();
    gMainWindow = nullptr;
}

}  // namespace
