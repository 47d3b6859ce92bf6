// "Macro Creator" and "Command Creator" driven through their controls, on
// SQLite and PostgreSQL, with the boxes answered by script.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "ButtonSpacing.h"
#include "GeometryAtSizes.h"
#include "ModalSteps.h"
#include "RealInput.h"
#include "VoiceTestEnv.h"
#include "voice/frmMacroList.h"
#include "voice/frmVCmd.h"

#include <stdexcept>

using dbtest::Kind;

namespace {

// Each test starts from five commands with the keys 2 to 6, and later expectations count on them:
// the next command gets key 7. FakeShell records what the editors tell the main window, as lines
// such as "commandRename 5|text".
class VoiceEditors : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<recordsdb::Env> env;
    voicetest::FakeShell shell;

    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<recordsdb::Env>(GetParam());
        // An ASSERT inside a helper leaves only that helper. The wrapper makes SetUp stop as well,
        // so no test runs on half-made tables.
        ASSERT_NO_FATAL_FAILURE(
            env->tables({"ProgUtils", "UserDB", "VcCmds", "cmdMacros", "Lib", "Templates", "Classes", "Insertables"}));
        gCurrentUser->setSpecialty("FamilyPractice");
        // The Command Creator writes this global when it settles on a library, so it is emptied to
        // keep one test's library out of the next.
        gEditorSpecialty.clear();
        shell.install();
        auto* cn = env->cn.get();
        using voicetest::addCommand;
        // A null specialty makes this a command of every library. The tests rely on that: it is
        // listed for FamilyPractice, cannot be overwritten by a macro and cannot be removed.
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 2, "ID_SAVE_DOCUMENT", "Save Document", "system", "n/a", QVariant()));
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 3, "ID_TMPLT_Annual", "Get Annual", "template",
                                           "Annual/Templates/tmplt", "FamilyPractice"));
        // The same text as command 3 but in another library. It shows whether an overwrite or a
        // removal keeps to the edited library.
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 4, "ID_TMPLT_Annual", "Get Annual", "template",
                                           "Annual/Templates/tmplt", "Cardiology"));
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 5, "ID_INSERT_U1", "Get Insertable Normal Heart", "insert",
                                           "U1/Insertables/Exam", "FamilyPractice"));
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 6, "ID_INSERT_U2", "Get Insertable Doctor's Note", "insert",
                                           "U2/Insertables/Exam", "FamilyPractice"));
    }
    void TearDown() override { env.reset(); }
    platform::db::Connection* cn() { return env->cn.get(); }
    QString cell(const QString& sql, const QVariantList& p = {}) { return env->cell(sql, p); }
    int count(const QString& sql, const QVariantList& p = {}) { return cell(sql, p).toInt(); }
    // A second workstation's connection to the same database.
    std::unique_ptr<platform::db::Connection> otherWorkstation()
    {
        // Opens the same scratch file, or the same server database, as a separate connection with
        // its own transactions. A failed open is recorded as a test failure, but the object is
        // still returned.
        auto other = std::make_unique<platform::db::Connection>();
        if (GetParam() == Kind::SQLite)
            other->openFile(env->db->dir.path() + "/scratch.db", false);
        else
            other->openServer(dbtest::serverLink(env->db->pgName), dbtest::superUser(), QString());
        EXPECT_TRUE(other->isOpen()) << other->lastError().toStdString();
        return other;
    }
    static void pick(QListWidget* list, const QString& text)
    {
        // Matches the whole text, so "Get Annual" does not also find "Get Annual Exam". ASSERT
        // returns without a value, which is why this helper has to be void.
        const auto items = list->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(items.isEmpty()) << text.toStdString();
        list->setCurrentItem(items.first());
    }
};

// ---- Macro Creator -------------------------------------------------------

struct MacroForm {
    // Becomes null by itself when the form is destroyed, for instance after its own close, so the
    // destructor does not delete it twice. Check it before using the arrow in a test that closes
    // the form.
    QPointer<frmMacroList> f;
    MacroForm()
    {
        f = frmMacroList::create(nullptr);
        f->prepareDisplay();
        f->show();
    }
    ~MacroForm()
    {
        // Deleting a widget sends it no close event, so a test may end with unsaved entries on the
        // form.
        if (f)
            delete f.data();
    }
    frmMacroList* operator->() { return f; }
    // New, a name, a description and the steps.
    void compose(const QString& name, const QString& descr, const QStringList& steps, bool button = false)
    {
        // With unsaved entries on the form, New first asks about them. A caller in that state must
        // script the answer before calling compose.
        f->cmdNew->click();
        f->txtCmdText->setText(name);
        f->txtDescr->setText(descr);
        f->chkDisplayInPatientsTab->setChecked(button);
        for (const QString& s : steps) {
            // The steps are looked up in the command list by their whole text, so a step must be a
            // command of the edited library. The add button takes the current item, hence the
            // selection before each click.
            const auto items = f->lstVCmds->findItems(s, Qt::MatchExactly);
            ASSERT_FALSE(items.isEmpty()) << s.toStdString();
            f->lstVCmds->setCurrentItem(items.first());
            f->cmdAddProc[0]->click();
        }
    }
};

// The list runs in three groups, each under its heading and sorted by text. "Get Annual" appears
// once although two rows carry it, because the Cardiology row belongs to another library.
TEST_P(VoiceEditors, MacroCreatorListsTheLibrarysCommandsUnderHeadings)
{
    MacroForm m;
    EXPECT_EQ(m->windowTitle(), "Macro Creator - FamilyPractice Library");
    QStringList lines;
    for (int i = 0; i < m->lstVCmds->count(); ++i)
        lines << m->lstVCmds->item(i)->text();
    EXPECT_EQ(lines, QStringList({"----  Template Commands  ----", "Get Annual", "---- Insertable Commands ----",
                                  "Get Insertable Doctor's Note", "Get Insertable Normal Heart",
                                  "----   System Commands   ----", "Save Document"}));
    pick(m->lstVCmds, "---- Insertable Commands ----");
    EXPECT_FALSE(m->cmdAddProc[0]->isEnabled());
    // The signal is sent directly, since a double click does not pass through the disabled button.
    // The heading has to be refused on this path too.
    emit m->lstVCmds->itemDoubleClicked(m->lstVCmds->currentItem());
    EXPECT_EQ(m->lstProcList->count(), 0);
    EXPECT_FALSE(m->cmdSave->isEnabled());
    EXPECT_FALSE(m->cmdDelete->isEnabled());
}

// The macro's key is chosen before the save and shown as ID_MACRO_1, the first key in an empty
// table. The save then writes the row, tells the main window and fills the editor's own menu, and
// the test looks at all three.
TEST_P(VoiceEditors, NewMacroIsSavedWithKeyNameStepsAndMenus)
{
    MacroForm m;
    m.compose("Morning Round", "Exam and save", {"Get Annual", "Save Document"}, true);
    EXPECT_EQ(m->lblMacroName->text(), "ID_MACRO_1");
    EXPECT_TRUE(m->cmdSave->isEnabled());
    EXPECT_FALSE(m->cmdDelete->isEnabled()) << "a new macro cannot be deleted before it is saved";
    m->cmdSave->click();
    EXPECT_EQ(cell("select referenceID from cmdMacros where VCmd=?", {"Morning Round"}), "1");
    // The steps are stored as one text with "/" between them, which is why a macro's or command's
    // text may not contain that character.
    EXPECT_EQ(cell("select procList from cmdMacros where referenceID=1"), "Get Annual/Save Document");
    EXPECT_EQ(cell("select procName from cmdMacros where referenceID=1"), "ID_MACRO_1");
    EXPECT_EQ(cell("select specialty from cmdMacros where referenceID=1"), "FamilyPractice");
    EXPECT_EQ(cell("select cmdType from cmdMacros where referenceID=1"), "macro");
    // The main window is told the name, key, library and description, parted by "|".
    EXPECT_TRUE(shell.calls.contains("macroAdd Morning Round|1|FamilyPractice|Exam and save"));
    EXPECT_TRUE(m->mnuMacro->isEnabled());
    EXPECT_EQ(m->mnuMacroItems.at(0)->text(), "Morning Round");
    EXPECT_FALSE(m->txtCmdText->isEnabled()) << "fields are locked after a save";
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();

    // A second macro of one step stores no "/".
    m.compose("Just Save", "Saves", {"Save Document"});
    // One more than the highest key: macro 1 exists, so this one is 2.
    EXPECT_EQ(m->lblMacroName->text(), "ID_MACRO_2");
    m->cmdSave->click();
    EXPECT_EQ(cell("select procList from cmdMacros where VCmd=?", {"Just Save"}), "Save Document");
    EXPECT_EQ(cell("select referenceID from cmdMacros where VCmd=?", {"Just Save"}), "2");
}

// A name of up to 39 characters fits a button. At 40 the editor asks whether to shorten it: Yes
// goes back without saving, No saves the long name. A macro without a button is not asked about,
// even at 60.
TEST_P(VoiceEditors, ButtonNamesLongerThan39AskToShorten)
{
    struct Case {
        int length;
        bool button;
        const char* answer;  // to the question; empty: no question expected
        bool saved;
    } cases[] = {{39, true, "", true}, {40, true, "Yes", false}, {40, true, "No", true}, {60, false, "", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        MacroForm m;
        // Padded to the exact length, as "M1xxx..." with 39 characters in all. The running number
        // keeps the names apart, because the rows of earlier cases stay in the table.
        const QString name = QString("M%1").arg(++n).leftJustified(c.length, 'x');
        m.compose(name, "d", {"Save Document"}, c.button);
        ui::clearTranscript();
        // Where no question is expected no answer is supplied, and the transcript is then required
        // to be empty.
        ui::setScriptedAnswers(QString(c.answer).isEmpty() ? QStringList() : QStringList{c.answer});
        m->cmdSave->click();
        const QStringList t = ui::transcript();
        if (QString(c.answer).isEmpty()) {
            EXPECT_TRUE(t.isEmpty()) << t.join("\n").toStdString();
        } else {
            ASSERT_EQ(t.size(), 1);
            EXPECT_TRUE(t.first().contains("Macro name too long"));
            EXPECT_TRUE(t.first().contains("The Macro name you have chosen is too long to fit on a button."));
        }
        EXPECT_EQ(count("select count(*) from cmdMacros where VCmd=?", {name}), c.saved ? 1 : 0);
    }
}

// Three clashes with three outcomes: a command of the edited library may be overwritten after a
// question, a command of every library is refused, and a text with "/" is refused before it can be
// stored.
TEST_P(VoiceEditors, MacroTextOfACommandOverwritesOnlyInTheEditedLibrary)
{
    MacroForm m;
    m.compose("Get Annual", "clash", {"Save Document"});
    ui::setScriptedAnswers({"OK"});
    m->cmdSave->click();
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript().first().contains("You already have a Command using the Command Text"));
    // OK removed command 3, the FamilyPractice row, and the macro took its text. Command 4 with
    // the same text in Cardiology must survive.
    EXPECT_EQ(count("select count(*) from VcCmds where VCmd='Get Annual' and specialty='FamilyPractice'"), 0);
    EXPECT_EQ(count("select count(*) from VcCmds where VCmd='Get Annual' and specialty='Cardiology'"), 1);
    EXPECT_EQ(count("select count(*) from cmdMacros where VCmd='Get Annual'"), 1);

    // A command of every library is never overwritten.
    ui::clearTranscript();
    m.compose("Save Document", "clash", {"Get Insertable Normal Heart"});
    m->cmdSave->click();
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript().first().contains("cannot be overwritten"));
    EXPECT_EQ(count("select count(*) from VcCmds where VCmd='Save Document'"), 1);
    EXPECT_EQ(count("select count(*) from cmdMacros where VCmd='Save Document'"), 0);

    // "/" would split the macro's steps. The refused macro is left unsaved.
    ui::setScriptedAnswers({"No"});
    // The refused "Save Document" macro is still on the form, so the New inside compose uses up
    // the "No" scripted above. The transcript is cleared afterwards to leave just the box of the
    // save itself.
    m.compose("Save/Print", "bad", {"Save Document"});
    ui::clearTranscript();
    m->cmdSave->click();
    ASSERT_EQ(ui::transcript().size(), 1) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(ui::transcript().first().contains("contains \"/\""));
    EXPECT_EQ(count("select count(*) from cmdMacros where VCmd='Save/Print'"), 0);
}

// A macro is found again by its referenceID and not by its text. Macros 5 and 6 share a text in
// two libraries, so an update or delete by text would reach the wrong row as well.
TEST_P(VoiceEditors, LoadedMacroIsUpdatedInPlaceAndDeletedByItsKey)
{
    using voicetest::addMacro;
    ASSERT_NO_FATAL_FAILURE(addMacro(cn(), 5, "ID_MACRO_5", "Doctor's Round", "Save Document", false, "FamilyPractice"));
    ASSERT_NO_FATAL_FAILURE(addMacro(cn(), 6, "ID_MACRO_6", "Doctor's Round", "Save Document", false, "Cardiology"));
    MacroForm m;
    // One entry out of two rows, since the Cardiology macro is not offered in this library.
    ASSERT_EQ(m->mnuMacroItems.size(), 1);
    m->mnuMacroItems.at(0)->trigger();
    EXPECT_EQ(m->txtCmdText->text(), "Doctor's Round");
    EXPECT_EQ(m->loadedReferenceID(), 5);
    EXPECT_TRUE(m->cmdDelete->isEnabled());
    // The same text saved again: no question, the row is updated.
    m->txtDescr->setText("new words");
    // The macro's own row must not count as a clash, or saving it unchanged would ask whether to
    // overwrite itself. The main window gets its macroRename even though the text is the same.
    m->cmdSave->click();
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(cell("select description from cmdMacros where referenceID=5"), "new words");
    EXPECT_EQ(count("select count(*) from cmdMacros"), 2);
    EXPECT_TRUE(shell.calls.contains("macroRename 5|Doctor's Round"));
    // A new text renames it in place.
    m->mnuMacroItems.at(0)->trigger();
    // The key stays 5 while the text changes, so the editor's menu entry is renamed where it
    // stands and no second row appears.
    m->txtCmdText->setText("Evening Round");
    m->cmdSave->click();
    EXPECT_EQ(cell("select VCmd from cmdMacros where referenceID=5"), "Evening Round");
    EXPECT_EQ(m->mnuMacroItems.at(0)->text(), "Evening Round");
    // Delete removes the loaded macro only; the question's own answer (Enter) keeps it.
    m->mnuMacroItems.at(0)->trigger();
    // With no answer scripted the question takes its default button. The transcript line ends with
    // a tab and the answer taken, which is how the next check sees Cancel.
    ui::setScriptedAnswers({});
    m->cmdDelete->click();
    EXPECT_TRUE(ui::transcript().last().endsWith("\tCancel")) << ui::transcript().last().toStdString();
    EXPECT_EQ(count("select count(*) from cmdMacros where referenceID=5"), 1);
    ui::setScriptedAnswers({"OK"});
    m->cmdDelete->click();
    EXPECT_EQ(count("select count(*) from cmdMacros where referenceID=5"), 0);
    EXPECT_EQ(count("select count(*) from cmdMacros where referenceID=6"), 1);
    EXPECT_TRUE(shell.calls.contains("macroRemove Evening Round"));
    EXPECT_FALSE(m->mnuMacro->isEnabled()) << "the only entry went";
}

// The macro shown here is deleted on another workstation. Save then writes
// no row and says so; the editor's Existing Macros menu and the main
// window's Macros menu drop it; what was entered stays, and Save stores it
// as a new macro. Loaded from the real menu, typed into and saved with the
// real button, twice.
TEST_P(VoiceEditors, AMacroDeletedOnAnotherWorkstationIsNotSavedAndSaysSo)
{
    using voicetest::addMacro;
    ASSERT_NO_FATAL_FAILURE(
        addMacro(cn(), 5, "ID_MACRO_5", "Doctor's Round", "Save Document", false, "FamilyPractice"));
    ASSERT_NO_FATAL_FAILURE(addMacro(cn(), 7, "ID_MACRO_7", "Night Round", "Save Document", false, "FamilyPractice"));
    MacroForm m;
    // Real mouse and key events follow, and they need the window on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m.f));
    ui::clearScript();
    auto other = otherWorkstation();
    // An entry may be hidden instead of taken out of the list, so its visibility is tested along
    // with its text.
    const auto listedInTheEditor = [&](const QString& text) {
        for (QAction* a : m->mnuMacroItems)
            if (a->isVisible() && a->text() == text)
                return true;
        return false;
    };
    for (const QString name : {"Doctor's Round", "Night Round"}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(chooseFromMenuBar(m->menuBar, "Existing Macros", name));
        ASSERT_EQ(m->txtCmdText->text(), name);
        const long id = m->loadedReferenceID();
        // Deleted after the form has loaded it, so the form still holds a key whose row is gone.
        // The cast is needed because QVariant has no constructor for long, which would be
        // ambiguous.
        ASSERT_TRUE(other->execute("delete from cmdMacros where referenceID=?", {qlonglong(id)}));
        // The key makes the typed text different in each round, so the second round cannot pass on
        // what the first one stored.
        const QString typed = "said at the other desk " + QString::number(id);
        QTest::mouseClick(m->txtDescr, Qt::LeftButton);
        QTest::keyClick(m->txtDescr, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(m->txtDescr, typed);
        ASSERT_TRUE(m->cmdSave->isEnabled());
        shell.calls.clear();
        {
            // The step is queued before the click, because the click does not return until the
            // modal box has been closed.
            ModalSteps steps;
            steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
            QTest::mouseClick(m->cmdSave, Qt::LeftButton);
            // Nothing pending means that the box did appear and was answered by the queued step.
            EXPECT_EQ(steps.pending(), 0);
            ASSERT_EQ(steps.boxes.size(), 1);
            EXPECT_TRUE(steps.boxes[0].contains("Another workstation has deleted this macro since it was shown here."))
                << steps.boxes[0].toStdString();
        }
        EXPECT_EQ(count("select count(*) from cmdMacros where VCmd=?", {name}), 0);
        EXPECT_TRUE(shell.calls.contains("macroRemove " + name)) << shell.calls.join(", ").toStdString();
        EXPECT_TRUE(shell.matching("macroRename").isEmpty()) << shell.calls.join(", ").toStdString();
        EXPECT_FALSE(listedInTheEditor(name));
        EXPECT_EQ(m->txtDescr->text(), typed);
        // The refused save turns the form's content into a new macro. That is what makes the next
        // Save insert a row and send macroAdd instead of meeting the lost key again.
        EXPECT_TRUE(m->isNewMacro());

        // Saved again: a new macro with what was entered.
        ui::clearTranscript();
        ASSERT_TRUE(m->cmdSave->isEnabled());
        QTest::mouseClick(m->cmdSave, Qt::LeftButton);
        EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
        EXPECT_EQ(cell("select description from cmdMacros where VCmd=?", {name}), typed);
        // The closing "|" ends the name in the recorded line, so a longer name with the same
        // beginning would not match.
        EXPECT_EQ(shell.matching("macroAdd " + name + "|").size(), 1) << shell.calls.join(", ").toStdString();
        EXPECT_TRUE(listedInTheEditor(name));
    }
}

// The Close button asks about unsaved entries, and Cancel keeps the form open with them. The File
// menu's close drops them without a question and stores nothing.
TEST_P(VoiceEditors, LeavingChangesAsksAndFileCloseDoesNot)
{
    MacroForm m;
    m.compose("Unsaved", "d", {"Save Document"});
    ui::setScriptedAnswers({"Cancel"});
    m->cmdClose->click();
    EXPECT_TRUE(m->isVisible());
    EXPECT_TRUE(ui::transcript().last().contains("Would you like to save the changes you made to this macro?"));
    ui::clearTranscript();
    m->mnuFileItems[10]->trigger();
    // The close may already have destroyed the form, so the pointer is tested before the form is
    // asked anything.
    EXPECT_FALSE(m.f && m->isVisible());
    EXPECT_TRUE(ui::transcript().isEmpty());
    EXPECT_EQ(count("select count(*) from cmdMacros"), 0);
}

TEST_P(VoiceEditors, UnreadableMacroTableRefusesTheSave)
{
    MacroForm m;
    m.compose("Lost", "d", {"Save Document"});
    // Dropped after compose, because New already needs the table to find the macro's key. The
    // failure then falls in the save itself.
    ASSERT_TRUE(cn()->execute("drop table cmdMacros"));
    // More answers than the test insists on, as it does not fix how many boxes the failures raise.
    // What counts is that SaveMacro returns false and that something was said.
    ui::setScriptedAnswers({"OK", "OK", "OK", "OK"});
    EXPECT_FALSE(m->SaveMacro());
    EXPECT_FALSE(ui::transcript().isEmpty());
}

// ---- Command Creator -----------------------------------------------------

struct CommandForm {
    // Held like the form in MacroForm: the pointer empties itself if the editor is destroyed
    // first, and the destructor then leaves it alone.
    QPointer<frmVCmd> f;
    CommandForm()
    {
        f = frmVCmd::create(nullptr);
        f->prepareDisplay();
        f->show();
    }
    ~CommandForm()
    {
        if (f)
            delete f.data();
    }
    frmVCmd* operator->() { return f; }
};

// Both editors as the program opens them: every caption of the command
// details whole, every button of the macro editor inside its window; the
// command editor also with a library's templates and classes to offer and a
// command chosen.
TEST_P(VoiceEditors, TheEditorsShowTheirCaptionsAndButtonsWhole)
{
    {
        CommandForm c;
        // Makes sure that the frame really has captions to measure, so the geometry check cannot
        // pass over an empty frame.
        EXPECT_GE(c->fraCmdDetails->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).size(), 4);
        expectGeometrySound(c.f);
    }
    MacroForm m;
    expectGeometrySound(m.f);

    ASSERT_TRUE(cn()->execute("insert into Templates(ID,templateName,specialty) values(12,'Annual Exam','FamilyPractice')"));
    ASSERT_TRUE(cn()->execute("insert into Classes(ID,className,specialty) values(1,'Exam','FamilyPractice')"));
    // A second form, opened after the rows were inserted, since the class box and the template
    // button show up when there is something to offer.
    CommandForm c;
    ASSERT_TRUE(c->cboClass->isVisible());
    ASSERT_TRUE(c->cmdTemplatesMenu->isVisible());
    {
        SCOPED_TRACE("templates and classes offered");
        expectGeometrySound(c.f);
    }
    const auto items = c->lstVCmd->findItems("Get Insertable Doctor's Note", Qt::MatchExactly);
    ASSERT_FALSE(items.isEmpty());
    // A list gets its mouse events on its viewport, and visualItemRect is given in the viewport's
    // coordinates, so the click goes there and not to the list widget.
    QTest::mouseClick(c->lstVCmd->viewport(), Qt::LeftButton, {}, c->lstVCmd->visualItemRect(items.first()).center());
    ASSERT_EQ(c->txtVCmd->text(), "Get Insertable Doctor's Note");
    {
        SCOPED_TRACE("a command chosen");
        expectGeometrySound(c.f);
    }
}

// The Command Creator is as wide as its frames with the same margin either
// side: no blank band on the right, and it fits the screen with its Close button.
TEST_P(VoiceEditors, CommandCreatorIsAsWideAsItsFramesAndFitsTheScreen)
{
    CommandForm c;
    // Start values from the opposite ends, so the first visible child replaces both. Hidden
    // children are passed over, as they take no visible room.
    int left = c->width(), right = 0;
    for (QWidget* w : c->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible()) {
            left = std::min(left, w->x());
            // QRect::right() is the last pixel inside, one less than x plus width: a frame at x 10
            // with width 100 gives 109, and its edge is 110.
            right = std::max(right, w->geometry().right() + 1);
        }
    // The blank strip on the right must equal the smallest x on the left.
    EXPECT_EQ(c->width() - right, left) << "content ends at " << right << " in a window " << c->width() << " wide";
    EXPECT_EQ(right, c->fraCmdDetails->geometry().right() + 1);
    const QRect screen = c->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(c->frameGeometry())) << c->frameGeometry().width() << " on a screen "
                                                     << screen.width() << " wide";
    // The button's position is relative to its parent, so it is mapped to screen coordinates
    // before the comparison.
    EXPECT_TRUE(screen.contains(QRect(c->cmdClose->mapToGlobal(QPoint(0, 0)), c->cmdClose->size())));
}

// Dragging the macro editor's frame all the way in stops where its controls
// are whole and its buttons apart.
TEST_P(VoiceEditors, TheMacroEditorStopsShrinkingWhereItsButtonsAreWhole)
{
    MacroForm m;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m.f));
    // The check drags the window to its smallest size and looks for touching buttons there besides
    // the usual faults. An empty list means that none was found.
    const QStringList faults = geometryFaultsAtItsSizes(
        m.f, {.smallest = SizesCheck::Smallest::DraggedIn, .moreChecks = touchingButtons});
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// A template library's specialty is its name less "Templates"; a name without
// that ending names no specialty and is not offered.
TEST_P(VoiceEditors, CommandCreatorLibrariesAreTheTemplateLibrariesSpecialties)
{
    // Of these three rows the first gives "FamilyPractice". "Derm" is a template library without
    // the ending, and "Other" is not a template library, so neither is offered.
    ASSERT_TRUE(cn()->execute("insert into Lib(ID,LibraryName,libtype) values(1,'FamilyPracticeTemplates','template')"));
    ASSERT_TRUE(cn()->execute("insert into Lib(ID,LibraryName,libtype) values(2,'Derm','template')"));
    ASSERT_TRUE(cn()->execute("insert into Lib(ID,LibraryName,libtype) values(3,'Other','document')"));
    CommandForm c;
    QStringList libs;
    for (int i = 0; i < c->cboSpecialty->count(); ++i)
        libs << c->cboSpecialty->itemText(i);
    libs.sort();
    EXPECT_EQ(libs, QStringList({"FamilyPractice"}));
    EXPECT_EQ(c->Specialty(), "FamilyPractice");
    EXPECT_EQ(gEditorSpecialty, "FamilyPractice");
    // isHidden asks about the widget itself, whatever its parents do, so it tells that the form
    // put the button away in favour of the label.
    EXPECT_TRUE(c->cmdTemplatesMenu->isHidden());
    EXPECT_EQ(c->lblNoTemplates->text(), "The FamilyPractice library contains no Templates");
    EXPECT_EQ(c->lblNoInsertables->text(), "The FamilyPractice library contains no Insertables");
}

// The Command Creator traps what fails while it fills its lists: each
// procedure's line in ERR.txt and in a box, and the form stays usable.
TEST_P(VoiceEditors, CommandCreatorFailuresWriteTheirLines)
{
    // Stands in for a lost database: each request for the main connection throws. The return type
    // is written out because a body that just throws would be deduced as void.
    appinfo::setMainConnectionProvider([]() -> platform::db::Connection* {
        throw std::runtime_error("the database went away");
    });
    ui::clearTranscript();
    {
        // The form is built and destroyed while the provider still throws. Its constructor path
        // has to catch the exceptions, or they would leave the test here.
        CommandForm c;
        ASSERT_TRUE(c.f);
    }
    setupApplicationInfo();
    // These two lines must reach both the log and a box. The one from UpdateCommandList is looked
    // for in the log alone.
    for (const char* line : {"Error in frmVCmd.UpdateSpecialtyList: 440 the database went away",
                             "Error in frmVCmd.Specialty [PropertyLet]: 440 the database went away"}) {
        EXPECT_TRUE(env->errLog().contains(line)) << line << "\n" << env->errLog().toStdString();
        EXPECT_TRUE(ui::transcript().join("\n").contains(line)) << line;
    }
    EXPECT_TRUE(env->errLog().contains("Error in frmVCmd.UpdateCommandList(): 440 the database went away"));
}

TEST_P(VoiceEditors, TemplateAndInsertableCommandsAreAdded)
{
    ASSERT_TRUE(cn()->execute("insert into Templates(ID,templateName,specialty) values(12,'Annual Exam','FamilyPractice')"));
    ASSERT_TRUE(cn()->execute("insert into Classes(ID,className,specialty) values(1,'Exam','FamilyPractice')"));
    // Takes the place of the template chooser: the out parameters carry the choice, and true means
    // that something was chosen. It also checks that the editor asks for its own library.
    editorShellHooks().chooseTemplate = [](QWidget*, const QString& sp, QString* id, QString* name) {
        EXPECT_EQ(sp, "FamilyPractice");
        *id = "12";
        *name = "Annual Exam";
        return true;
    };
    // The identifier is given in small letters on purpose: the procedure name shows it as
    // ID_INSERT_AB12, while the stored fileInfo keeps "ab12".
    editorShellHooks().chooseInsertable = [](QWidget*, const QString&, const QString& cls, QString* uid,
                                             QString* level3) {
        EXPECT_EQ(cls, "Exam");
        *uid = "ab12";
        *level3 = "Clear Lungs";
        return true;
    };
    CommandForm c;
    EXPECT_FALSE(c->cmdTemplatesMenu->isHidden());
    EXPECT_EQ(c->ClassName(), "Exam");
    c->cmdTemplatesMenu->click();
    // The three texts are built from the template's name: "Get " for the command, "Load " for the
    // description, ID_TMPLT_ for the procedure.
    EXPECT_EQ(c->txtVCmd->text(), "Get Annual Exam");
    EXPECT_EQ(c->lblDescr->text(), "Load Annual Exam");
    EXPECT_EQ(c->lblProcName->text(), "ID_TMPLT_Annual Exam");
    // The first button changes its meaning with the state: Add for a command not yet stored, Edit
    // once it is, Save while it is being edited. Checking its caption tells which of these a click
    // will do.
    EXPECT_EQ(c->cmdVCmd[0]->text(), "&Add");
    EXPECT_FALSE(c->cmdVCmd[1]->isEnabled());
    c->cmdVCmd[0]->click();
    // One above the highest stored key, which is 6 after SetUp.
    EXPECT_EQ(cell("select referenceID from VcCmds where VCmd='Get Annual Exam'"), "7");
    EXPECT_EQ(cell("select fileInfo from VcCmds where referenceID=7"), "Annual Exam/Templates/tmplt");
    EXPECT_EQ(cell("select cmdType from VcCmds where referenceID=7"), "template");
    EXPECT_EQ(cell("select sysArea from VcCmds where referenceID=7"), "frmEditor");
    EXPECT_TRUE(shell.calls.contains("commandAdd Get Annual Exam|7|FamilyPractice"));
    EXPECT_EQ(c->lblID->text(), "7");
    EXPECT_EQ(c->cmdVCmd[0]->text(), "&Edit");

    c->cmdInsertablesMenu->click();
    EXPECT_EQ(c->lblProcName->text(), "ID_INSERT_AB12");
    // The command text may be changed before adding, because fileInfo is built from the identifier
    // and class and not from the text.
    c->txtVCmd->setText("Lungs Are Clear");
    c->cmdVCmd[0]->click();
    EXPECT_EQ(cell("select fileInfo from VcCmds where VCmd='Lungs Are Clear'"), "ab12/Insertables/Exam");

    // An emptied text is refused, and so is "/".
    c->cmdTemplatesMenu->click();
    c->txtVCmd->clear();
    c->cmdVCmd[0]->click();
    EXPECT_TRUE(ui::transcript().last().contains("Please enter a value for Command Text before continuing."));
    c->txtVCmd->setText("Get A/B");
    c->cmdVCmd[0]->click();
    EXPECT_TRUE(ui::transcript().last().contains("contains \"/\""));
    // Five commands from SetUp and the two added here make 7, so neither refused text left a row.
    EXPECT_EQ(count("select count(*) from VcCmds"), 7);
}

// A rename goes through the same test for a text already in use as an add does. The row is then
// written or removed by the shown key, so another library's command with the same text stays.
TEST_P(VoiceEditors, RenameIsTestedLikeAnAddAndRemoveTakesTheShownRow)
{
    CommandForm c;
    pick(c->lstVCmd, "Get Insertable Normal Heart");
    EXPECT_EQ(c->lblID->text(), "5");
    EXPECT_EQ(c->cmdVCmd[0]->text(), "&Edit");
    EXPECT_TRUE(c->cmdVCmd[1]->isEnabled());
    c->cmdVCmd[0]->click();  // Edit
    EXPECT_EQ(c->cmdVCmd[0]->text(), "&Save");
    c->txtVCmd->setText("Get Insertable Doctor's Note");
    ui::setScriptedAnswers({"Cancel"});
    c->cmdVCmd[0]->click();  // Save: the text is taken
    EXPECT_TRUE(ui::transcript().last().contains("You already have a command using the Command Text"));
    // Command 6 holds the wanted text, and Cancel declines to overwrite it. The form stays in its
    // Save state, so the next text is saved without pressing Edit again.
    EXPECT_EQ(cell("select VCmd from VcCmds where referenceID=5"), "Get Insertable Normal Heart");
    c->txtVCmd->setText("Heart Sounds Normal");
    c->cmdVCmd[0]->click();
    EXPECT_EQ(cell("select VCmd from VcCmds where referenceID=5"), "Heart Sounds Normal");
    EXPECT_TRUE(shell.calls.contains("commandRename 5|Heart Sounds Normal"));

    // The same text in two libraries: the edited library's row is shown and removed.
    pick(c->lstVCmd, "Get Annual");
    // Keys 3 and 4 both read "Get Annual"; the list must lead to 3, the row of the edited library.
    EXPECT_EQ(c->lblID->text(), "3");
    // The question's own answer (Enter) keeps it.
    ui::setScriptedAnswers({});
    // With an empty script the question takes its default, No, and the row stays.
    c->cmdVCmd[1]->click();
    EXPECT_TRUE(ui::transcript().last().endsWith("\tNo")) << ui::transcript().last().toStdString();
    EXPECT_EQ(count("select count(*) from VcCmds where referenceID=3"), 1);
    ui::setScriptedAnswers({"Yes"});
    c->cmdVCmd[1]->click();
    EXPECT_EQ(count("select count(*) from VcCmds where referenceID=3"), 0);
    EXPECT_EQ(count("select count(*) from VcCmds where referenceID=4"), 1);
    EXPECT_TRUE(shell.calls.contains("commandRemove Get Annual"));

    // A system command cannot be removed; a heading shows nothing.
    pick(c->lstVCmd, "Save Document");
    EXPECT_FALSE(c->cmdVCmd[1]->isEnabled());
    pick(c->lstVCmd, "----   System Commands   ----");
    EXPECT_FALSE(c->cmdVCmd[0]->isEnabled());
    EXPECT_TRUE(c->lblID->text().isEmpty());
}

// With no row to take the highest key from, getNewVCmdRefID returns 2 and not 1, and logs that the
// table had no data. The form still opens, but reports that it found no system commands.
TEST_P(VoiceEditors, EmptyCommandTableGivesKeyTwoAndSaysSo)
{
    ASSERT_TRUE(cn()->execute("delete from VcCmds"));
    CommandForm c;
    EXPECT_TRUE(ui::transcript().join("\n").contains(
        "Error in frmVCmd.UpdateCommandList(): no system commands found in table VcCmds."));
    EXPECT_EQ(c->getNewVCmdRefID(), 2);
    EXPECT_TRUE(env->errLog().contains("Error in frmVCmd.getNewVCmdRefID: no data found in table VcCmds."));
}

// ---- Reads held by another session -------------------------------------

// Another session holds the tables the editors read (as a VACUUM FULL does):
// the server refuses the wait after the limit set here.
class HeldTables {
public:
    // Takes over the second connection and keeps a transaction open on it for as long as the
    // tables are to be held. The one-second limit is set first, so the main connection's reads
    // give up soon instead of waiting for this lock to end.
    HeldTables(platform::db::Connection* main, std::unique_ptr<platform::db::Connection> other, const QString& tables)
        : mOther(std::move(other))
    {
        platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
        main->applyServerLimits();
        // PostgreSQL keeps a table lock until its transaction ends and accepts LOCK TABLE just
        // inside one. ACCESS EXCLUSIVE blocks plain selects too, which weaker modes would let
        // through.
        EXPECT_TRUE(mOther->beginTransaction());
        EXPECT_TRUE(mOther->execute("LOCK TABLE " + tables + " IN ACCESS EXCLUSIVE MODE")) << mOther->lastError().toStdString();
    }
    void release()
    {
        // Makes a second call harmless: a test may release early, and the destructor then finds
        // nothing left to roll back.
        if (mHeld)
            EXPECT_TRUE(mOther->rollbackTransaction());
        mHeld = false;
    }
    ~HeldTables() { release(); }

private:
    std::unique_ptr<platform::db::Connection> mOther;
    bool mHeld = true;
};

QStringList listed(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// 55P03 is PostgreSQL's code for a lock that was not available. Counting the entries lets a test
// require one box even where several held tables are read.
int busyBoxes() { return int(ui::transcript().filter("The database server is busy (55P03").size()); }

// The Command Creator whose lists cannot be read says the busy server once
// and claims no empty library; the library chosen again in its list, once
// the hold has ended, shows what is stored.
TEST_P(VoiceEditors, CommandCreatorListsThatCannotBeReadAreSaidBusyAndReadWhenTheLibraryIsChosenAgain)
{
    if (GetParam() != Kind::PostgreSQL)
        GTEST_SKIP() << "another session's hold is a server's";
    ASSERT_TRUE(cn()->execute("insert into Lib(ID,LibraryName,libtype) values(1,'FamilyPracticeTemplates','template')"));
    ASSERT_TRUE(cn()->execute("insert into Templates(ID,templateName,specialty) values(12,'Annual Exam','FamilyPractice')"));
    ASSERT_TRUE(cn()->execute("insert into Classes(ID,className,specialty) values(1,'Exam','FamilyPractice')"));
    // The rows above had to be written before this, as the lock would refuse them. Lib is left
    // free, so the library box can still fill while the lists below it cannot.
    HeldTables held(cn(), otherWorkstation(), "Templates, Classes, VcCmds");
    ui::clearTranscript();
    CommandForm c;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.f));
    const QString said = ui::transcript().join("\n");
    // Three tables are held, yet the user gets a single box. The checks that follow keep a failed
    // read apart from an empty result: neither the lists nor the "contains no" labels may show.
    EXPECT_EQ(busyBoxes(), 1) << said.toStdString();
    EXPECT_FALSE(said.contains("contains no")) << said.toStdString();
    EXPECT_FALSE(said.contains("Error in frmVCmd")) << said.toStdString();
    EXPECT_TRUE(listed(c->lstVCmd).isEmpty()) << listed(c->lstVCmd).join(", ").toStdString();
    EXPECT_TRUE(c->lblNoTemplates->isHidden()) << c->lblNoTemplates->text().toStdString();
    EXPECT_TRUE(c->lblNoInsertables->isHidden()) << c->lblNoInsertables->text().toStdString();
    EXPECT_TRUE(c->cmdTemplatesMenu->isHidden());
    EXPECT_TRUE(c->cmdInsertablesMenu->isHidden());
    EXPECT_EQ(c->cboClass->count(), 0);

    held.release();
    ui::clearTranscript();
    // The library chosen again in its list, with the keyboard.
    ASSERT_EQ(c->cboSpecialty->currentText(), "FamilyPractice");
    c->cboSpecialty->setFocus();
    // The library chosen is the one already current, so the index does not change and no change
    // signal is sent. The form has to react to the choice itself, which is why the popup is opened
    // and Return pressed instead of setting the index.
    c->cboSpecialty->showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->cboSpecialty->view()->window()));
    QTest::keyClick(c->cboSpecialty->view(), Qt::Key_Return);
    EXPECT_EQ(listed(c->lstVCmd),
              QStringList({"----  Template Commands  ----", "Get Annual", "---- Insertable Commands ----",
                           "Get Insertable Doctor's Note", "Get Insertable Normal Heart",
                           "----   System Commands   ----", "Save Document"}));
    EXPECT_FALSE(c->cmdTemplatesMenu->isHidden());
    EXPECT_EQ(c->cmdTemplatesMenu->text(), "FamilyPractice");
    EXPECT_TRUE(c->lblNoTemplates->isHidden());
    EXPECT_EQ(c->cboClass->count(), 1);
    EXPECT_EQ(c->cboClass->itemText(0), "Exam");
    EXPECT_FALSE(c->cmdInsertablesMenu->isHidden());
    EXPECT_TRUE(c->lblNoInsertables->isHidden());
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
}

// The Macro Creator: commands that cannot be read are said once (no second
// box of its own) and listed whole at the next opening; a macro chosen from
// its menu while its table is held keeps the window as it was, and chosen
// again once the hold has ended is shown.
TEST_P(VoiceEditors, MacroCreatorReadsThatCannotBeDoneAreSaidOnceAndDoneAgain)
{
    if (GetParam() != Kind::PostgreSQL)
        GTEST_SKIP() << "another session's hold is a server's";
    ASSERT_NO_FATAL_FAILURE(
        voicetest::addMacro(cn(), 5, "ID_MACRO_5", "Doctor's Round", "Save Document", false, "FamilyPractice"));
    {
        // Declared before the form, so it is destroyed after it: the form's whole life falls
        // within the hold.
        HeldTables held(cn(), otherWorkstation(), "VcCmds, cmdMacros");
        ui::clearTranscript();
        MacroForm m;
        const QString said = ui::transcript().join("\n");
        EXPECT_EQ(busyBoxes(), 1) << said.toStdString();
        EXPECT_FALSE(said.contains("Error in frmMacroList")) << said.toStdString();
        EXPECT_TRUE(listed(m->lstVCmds).isEmpty()) << listed(m->lstVCmds).join(", ").toStdString();
        // The macro exists, but its table could not be read, so the menu has nothing to offer.
        EXPECT_FALSE(m->mnuMacro->isEnabled());
    }
    ui::clearTranscript();
    // A new form, because the lists are read when the editor opens. The hold ended with the block
    // above.
    MacroForm m;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m.f));
    EXPECT_EQ(listed(m->lstVCmds), QStringList({"----  Template Commands  ----", "Get Annual",
                                                "---- Insertable Commands ----", "Get Insertable Doctor's Note",
                                                "Get Insertable Normal Heart", "----   System Commands   ----",
                                                "Save Document"}));
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();

    // The stored macro chosen from the menu while its table is held.
    {
        // The menu was filled before this hold, so the entry can still be chosen. What fails is
        // the reading of the macro's row, and the form must then stay the empty new macro it was.
        HeldTables held(cn(), otherWorkstation(), "cmdMacros");
        ASSERT_TRUE(chooseFromMenuBar(m->menuBar, "Existing Macros", "Doctor's Round"));
        const QString said = ui::transcript().join("\n");
        EXPECT_EQ(busyBoxes(), 1) << said.toStdString();
        EXPECT_FALSE(said.contains("Error in frmMacroList")) << said.toStdString();
        EXPECT_TRUE(m->txtCmdText->text().isEmpty());
        EXPECT_TRUE(m->isNewMacro());
    }
    ui::clearTranscript();
    ASSERT_TRUE(chooseFromMenuBar(m->menuBar, "Existing Macros", "Doctor's Round"));
    EXPECT_EQ(m->txtCmdText->text(), "Doctor's Round");
    EXPECT_EQ(listed(m->lstProcList), QStringList({"Save Document"}));
    EXPECT_EQ(m->loadedReferenceID(), 5);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
}

// ---- Two desks on one library ------------------------------------------

// A desk's editor acts on the desk's own connection: the main connection is
// the desk's while the test types and clicks in it.
class DeskScope {
public:
    // Remembers the present connection before replacing it. Restoring it in the destructor also
    // covers an ASSERT that leaves the test in the middle of a scope.
    explicit DeskScope(const std::shared_ptr<platform::db::Connection>& desk) : mBefore(gVars->Connection())
    {
        gVars->setConnection(desk);
    }
    ~DeskScope() { gVars->setConnection(mBefore); }

private:
    std::shared_ptr<platform::db::Connection> mBefore;
};

// Replaces the text as a user would: click, select everything, type over it. The box must be
// enabled and its window on screen.
void retype(QLineEdit* box, const QString& text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

// Two desks load the macro "Cold Visit" into their Macro Creators. Desk A
// renames it and saves; desk B, loaded before, adds to its description and
// saves: both are kept. Then both change the description: the second save
// is refused by the field's name, writes nothing and keeps what was typed.
TEST_P(VoiceEditors, TwoDesksOnOneMacroKeepEachOthersChangesAndRefuseTheSameField)
{
    ASSERT_NO_FATAL_FAILURE(voicetest::addMacro(cn(), 5, "ID_MACRO_5", "Cold Visit", "Save Document", false,
                                                "FamilyPractice"));
    // A known starting description, so that the change made at each desk can be told from what was
    // loaded.
    ASSERT_TRUE(cn()->execute("update cmdMacros set description='Cold' where referenceID=5"));
    auto deskA = std::shared_ptr<platform::db::Connection>(otherWorkstation().release());
    auto deskB = env->cn;
    ui::clearScript();
    // Both forms open on the main connection, which is desk B's. Only what is done within a
    // DeskScope goes through desk A's connection.
    MacroForm a;
    MacroForm b;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.f));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(b.f));
    const auto load = [&](MacroForm& m, const QString& name) {
        ASSERT_TRUE(chooseFromMenuBar(m->menuBar, "Existing Macros", name));
        ASSERT_EQ(m->txtCmdText->text(), name);
    };
    // A step is queued in case a box appears and would otherwise block the click. The caller
    // judges by the returned list, which is empty when the save went through without a word.
    const auto save = [&](MacroForm& m, QStringList* boxes) {
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        QTest::mouseClick(m->cmdSave, Qt::LeftButton);
        *boxes = steps.boxes;
    };
    QStringList boxes;
    {
        DeskScope d(deskA);
        load(a, "Cold Visit");
    }
    // Both desks must have loaded the macro before either saves, or desk B would start from the
    // new name and there would be no conflict to test.
    load(b, "Cold Visit");
    {
        DeskScope d(deskA);
        retype(a->txtCmdText, "Cold and Flu Visit");
        save(a, &boxes);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    }
    retype(b->txtDescr, "Cold, with the flu shot");
    // Desk B's form still shows the old name "Cold Visit". The save must write just the
    // description that was changed there, since writing the whole row would undo desk A's rename.
    save(b, &boxes);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_EQ(cell("select VCmd from cmdMacros where referenceID=5"), "Cold and Flu Visit");
    EXPECT_EQ(cell("select description from cmdMacros where referenceID=5"), "Cold, with the flu shot");

    // The same field on both desks, each in the Macro Creator opened again.
    MacroForm a2;
    MacroForm b2;
    {
        DeskScope d(deskA);
        load(a2, "Cold and Flu Visit");
    }
    load(b2, "Cold and Flu Visit");
    {
        DeskScope d(deskA);
        retype(a2->txtDescr, "Said at desk A");
        save(a2, &boxes);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    }
    retype(b2->txtDescr, "Said at desk B");
    save(b2, &boxes);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("Another workstation has changed these fields of this macro")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("Description of Macro")) << boxes[0].toStdString();
    // The box names the field both desks changed and leaves out the name, which neither touched
    // this time.
    EXPECT_FALSE(boxes[0].contains("Macro Name")) << boxes[0].toStdString();
    // The table keeps the text saved first, while desk B's form keeps its own typing.
    EXPECT_EQ(cell("select description from cmdMacros where referenceID=5"), "Said at desk A");
    EXPECT_EQ(b2->txtDescr->text(), "Said at desk B");
    EXPECT_TRUE(b2->cmdSave->isEnabled()) << "the entries stay, to be saved again";
}

// The Command Creator on two desks: a rename is written while the row still
// holds the text the desk showed; the other desk's rename of the same
// command is refused by name, and nothing is written.
TEST_P(VoiceEditors, TwoDesksRenamingOneCommandTheSecondIsRefusedByName)
{
    auto deskA = std::shared_ptr<platform::db::Connection>(otherWorkstation().release());
    ui::clearScript();
    CommandForm a;
    CommandForm b;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.f));
    const auto rename = [&](CommandForm& c, const QString& text, QStringList* boxes) {
        // Picks the command anew, presses Edit, retypes the text and presses the same button
        // again, which by then reads Save. The caption is checked in between, so a failed Edit
        // does not go unnoticed.
        pick(c->lstVCmd, "Get Insertable Normal Heart");
        ASSERT_EQ(c->lblID->text(), "5");
        QTest::mouseClick(c->cmdVCmd[0], Qt::LeftButton);  // Edit
        ASSERT_EQ(c->cmdVCmd[0]->text(), "&Save");
        retype(c->txtVCmd, text);
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        QTest::mouseClick(c->cmdVCmd[0], Qt::LeftButton);  // Save
        *boxes = steps.boxes;
    };
    QStringList boxes;
    {
        DeskScope d(deskA);
        // Both desks select the command before the first rename, so desk B holds the old text as
        // the one it last saw.
        pick(a->lstVCmd, "Get Insertable Normal Heart");
    }
    pick(b->lstVCmd, "Get Insertable Normal Heart");
    {
        DeskScope d(deskA);
        rename(a, "Heart Sounds Normal", &boxes);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    }
    EXPECT_EQ(cell("select VCmd from VcCmds where referenceID=5"), "Heart Sounds Normal");
    // Desk B's list still shows the text it read; its rename is refused.
    shell.calls.clear();
    {
        // Done by hand and not through rename(), which would pick the command again. Desk B has to
        // act on the text it has shown since before desk A's save.
        b->cmdVCmd[0]->click();  // Edit, on the command B shows
        retype(b->txtVCmd, "Normal Heart Exam");
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        QTest::mouseClick(b->cmdVCmd[0], Qt::LeftButton);
        boxes = steps.boxes;
    }
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("Another workstation has changed these fields of this voice command")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("Command Text"));
    EXPECT_EQ(cell("select VCmd from VcCmds where referenceID=5"), "Heart Sounds Normal");
    EXPECT_EQ(b->txtVCmd->text(), "Normal Heart Exam") << "the typed text stays";
    // The main window must not hear of a rename that was not written.
    EXPECT_TRUE(shell.matching("commandRename").isEmpty()) << shell.calls.join(", ").toStdString();
}

// A statement that the database refuses: a trigger standing for a held or
// failing table.
void refuseOn(platform::db::Connection* cn, Kind kind, const QString& table, const QString& when)
{
    // Makes one kind of write on one table fail, while reads and other writes go through. SQLite
    // takes the refusal in the trigger itself; PostgreSQL needs a function for it, created with OR
    // REPLACE so that several tables can share it.
    if (kind == Kind::SQLite) {
        ASSERT_TRUE(cn->execute("CREATE TRIGGER refuse_" + table + " BEFORE " + when + " ON " + table +
                                " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"))
            << cn->lastError().toStdString();
    } else {
        ASSERT_TRUE(cn->execute("CREATE OR REPLACE FUNCTION refuse_write() RETURNS trigger LANGUAGE plpgsql AS $$ "
                                "BEGIN RAISE EXCEPTION 'refused by the test'; END $$"))
            << cn->lastError().toStdString();
        ASSERT_TRUE(cn->execute("CREATE TRIGGER refuse_" + table + " BEFORE " + when + " ON " + table +
                                " FOR EACH ROW EXECUTE FUNCTION refuse_write()"))
            << cn->lastError().toStdString();
    }
}

// "Do you wish to overwrite?" answered OK, and the new macro's insert
// fails: the command and the macro that had the text are still there, and
// no menu lost them. Once the insert goes through, the old ones go with it.
TEST_P(VoiceEditors, AnOverwriteWhoseInsertFailsKeepsTheOldCommandAndMacro)
{
    ASSERT_NO_FATAL_FAILURE(voicetest::addMacro(cn(), 5, "ID_MACRO_5", "Doctor's Round", "Save Document", false,
                                                "FamilyPractice"));
    // Comes after addMacro, whose own insert would be refused. Deletes still work, so old rows
    // removed ahead of the failing insert would really be gone unless the save takes that back.
    ASSERT_NO_FATAL_FAILURE(refuseOn(cn(), GetParam(), "cmdMacros", "INSERT"));
    // The first text belongs to a command and the second to a macro, so both kinds of overwriting
    // are tried.
    for (const QString text : {"Get Annual", "Doctor's Round"}) {
        SCOPED_TRACE(text.toStdString());
        MacroForm m;
        m.compose(text, "clash", {"Save Document"});
        ui::clearTranscript();
        shell.calls.clear();
        // One answer for the overwrite question and one for the box that reports the failure.
        ui::setScriptedAnswers({"OK", "OK"});
        EXPECT_FALSE(m->SaveMacro());
        const QString said = ui::transcript().join("\n");
        EXPECT_TRUE(said.contains("Do you wish to overwrite?")) << said.toStdString();
        EXPECT_TRUE(said.contains("The macro could not be saved")) << said.toStdString();
        EXPECT_EQ(count("select count(*) from VcCmds where VCmd='Get Annual' and specialty='FamilyPractice'"), 1);
        EXPECT_EQ(count("select count(*) from cmdMacros where referenceID=5"), 1);
        EXPECT_EQ(count("select count(*) from cmdMacros"), 1);
        // No removal may be announced before the save has succeeded, or the main window's menus
        // would lose entries that are still stored.
        EXPECT_TRUE(shell.matching("commandRemove").isEmpty()) << shell.calls.join(", ").toStdString();
        EXPECT_TRUE(shell.matching("macroRemove").isEmpty()) << shell.calls.join(", ").toStdString();
        EXPECT_TRUE(m->cmdSave->isEnabled()) << "the entries stay";
    }
    // PostgreSQL names a trigger together with its table, so its DROP needs the ON part that
    // SQLite does not accept.
    ASSERT_TRUE(cn()->execute(GetParam() == Kind::SQLite ? "DROP TRIGGER refuse_cmdMacros"
                                                          : "DROP TRIGGER refuse_cmdMacros ON cmdMacros"));
    MacroForm m;
    m.compose("Doctor's Round", "replaces", {"Save Document"});
    ui::setScriptedAnswers({"OK"});
    EXPECT_TRUE(m->SaveMacro());
    EXPECT_EQ(count("select count(*) from cmdMacros where VCmd=?", {"Doctor's Round"}), 1);
    // One row is left with that text, and its description shows that it is the new macro and not
    // the old one.
    EXPECT_EQ(cell("select description from cmdMacros where VCmd=?", {"Doctor's Round"}), "replaces");
}

// The Command Creator's rename onto another command's text, answered OK,
// whose update fails: the other command stays.
TEST_P(VoiceEditors, ARenameOverwritingACommandThatFailsKeepsTheOther)
{
    // Only updates are refused. Command 6, whose text is being taken over, could still be deleted,
    // so finding it afterwards shows that its removal does not outlive the failed rename.
    ASSERT_NO_FATAL_FAILURE(refuseOn(cn(), GetParam(), "VcCmds", "UPDATE"));
    CommandForm c;
    pick(c->lstVCmd, "Get Insertable Normal Heart");
    c->cmdVCmd[0]->click();  // Edit
    c->txtVCmd->setText("Get Insertable Doctor's Note");
    ui::clearTranscript();
    shell.calls.clear();
    ui::setScriptedAnswers({"OK", "OK"});
    c->cmdVCmd[0]->click();  // Save
    const QString said = ui::transcript().join("\n");
    EXPECT_TRUE(said.contains("You already have a command using the Command Text")) << said.toStdString();
    EXPECT_TRUE(said.contains("could not be saved")) << said.toStdString();
    EXPECT_EQ(cell("select VCmd from VcCmds where referenceID=5"), "Get Insertable Normal Heart");
    EXPECT_EQ(count("select count(*) from VcCmds where referenceID=6"), 1);
    EXPECT_TRUE(shell.matching("commandRemove").isEmpty()) << shell.calls.join(", ").toStdString();
    EXPECT_EQ(c->cmdVCmd[0]->text(), "&Save") << "the typed text stays, to be saved again";
}

// Who uses the text cannot be read (its table held): the busy server is
// said once, no overwrite question follows, and nothing is stored, though the
// hold has ended by the time the box is answered. Saved again, it is stored.
TEST_P(VoiceEditors, ATextCheckThatCannotBeReadIsSaidAndStoresNothing)
{
    if (GetParam() != Kind::PostgreSQL)
        GTEST_SKIP() << "another session's hold is a server's";
    ui::clearScript();
    MacroForm m;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m.f));
    // Entered before the hold, as the steps are picked from the list read out of VcCmds.
    m.compose("Evening Round", "d", {"Save Document"});
    {
        // cmdMacros stays free, so the insert itself could succeed. That nothing is stored shows
        // that the save stopped at the check it could not make.
        HeldTables held(cn(), otherWorkstation(), "VcCmds");
        ModalSteps steps;
        // The hold is released while the box is still open. A save that went on after the box
        // would now find the table free and store the macro, which the count below would catch.
        steps.then([&](QWidget* box) {
            held.release();
            EXPECT_TRUE(ModalSteps::click(box, "OK"));
        });
        QTest::mouseClick(m->cmdSave, Qt::LeftButton);
        EXPECT_EQ(steps.pending(), 0);
        ASSERT_EQ(steps.boxes.size(), 1) << steps.boxes.join("\n").toStdString();
        EXPECT_TRUE(steps.boxes[0].contains("The database server is busy")) << steps.boxes[0].toStdString();
        // Extra boxes would include an overwrite question, which must not follow from a check that
        // was not made.
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join("\n").toStdString();
    }
    EXPECT_EQ(count("select count(*) from cmdMacros"), 0);
    EXPECT_TRUE(m->cmdSave->isEnabled());
    {
        // No step is queued, since this save should raise no box: the check can be read now and
        // nobody uses the text.
        ModalSteps steps;
        QTest::mouseClick(m->cmdSave, Qt::LeftButton);
        EXPECT_TRUE(steps.boxes.isEmpty()) << steps.boxes.join("\n").toStdString();
    }
    EXPECT_EQ(count("select count(*) from cmdMacros where VCmd='Evening Round'"), 1);
}

// Runs the tests for the backends listed in RECORDSDB_PARAMS. SetUp skips the server's when there
// is none, and the tests built on table locks also skip SQLite.
INSTANTIATE_TEST_SUITE_P(Db, VoiceEditors, RECORDSDB_PARAMS);

}  // namespace
