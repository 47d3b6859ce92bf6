// Commands and macros in the real main window with the sample library: what a
// macro does after a step that could not load, which names a command row may
// call, and the provider of a document a command starts.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWheelEvent>
#include <functional>
#include <stdexcept>

#include "CProvider.h"
#include "ChangeRights.h"

#include "CommandRowsTestEnv.h"
#include "ComposeTestEnv.h"
#include "EditorTestEnv.h"
#include "GeometryAtSizes.h"
#include "axdate.h"
#include "RealInput.h"
#include "WorkstationRoad.h"
#include "PreviewControl.h"
#include "compose/ComposeController.h"
#include "compose/ComposeHost.h"
#include "compose/frmTimer.h"
#include "document/frmDocTypes.h"
#include "editor/CommandRegistry.h"
#include "editor/EditorToolbar.h"
#include "editor/InfoPage.h"
#include "startup/frmDocProvider.h"
#include "voice/frmVCmd.h"
#include "voice/MacroPlayer.h"

using etest::EditorEnv;

namespace {

const char* const kAskForPatient = "Please select a patient before loading a document template.";

// The main window on the sample library's FamilyPractice templates, with
// command rows of its own for the macros below (SQLite 0, PostgreSQL 1).
class Commands : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<EditorEnv> env;
    // Library tables are written by the practice's administrator (on a server, only they may).
    std::unique_ptr<platform::db::Connection> admin;
    frmEditor* w = nullptr;

    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<EditorEnv>(GetParam());
        DTEST_REQUIRE(*env);
        admin = env->inst->connectAsAdmin();
        QString why;
        ASSERT_TRUE(ctest::installSampleLibrary(admin.get(), &why)) << why.toStdString();
        gCurrentUser->setSpecialty("FamilyPractice");
        env->addPatient("C1", "Thomas", "Brennan", "M");
        using voicetest::addCommand;
        auto* cn = admin.get();
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 8101, "ID_TMPLT_Follow", "Get Follow Up", "template",
                                           "Follow-up Visit/Templates/tmplt", "FamilyPractice"));
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 8102, "ID_TMPLT_Gone", "Get Gone", "template",
                                           "No Such Template/Templates/tmplt", "FamilyPractice"));
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 8103, "ID_INSERT_FP-ALLERGY-002", "Get Allergy", "insert",
                                           "FP-ALLERGY-002/Insertables/ALLERGY", "FamilyPractice"));
        w = env->load();
        ui::clearTranscript();
    }
    void TearDown() override
    {
        ui::clearScript();
        if (gMainWindow)
            delete gMainWindow.data();
        admin.reset();
        env.reset();
    }
    // Plays a macro from the Macros menu's start and waits for its end.
    void play(long id, const QString& procList)
    {
        ASSERT_NO_FATAL_FAILURE(
            voicetest::addMacro(admin.get(), id, "ID_MACRO", QString("Macro %1").arg(id), procList, true, "FamilyPractice"));
        MacroPlayer* m = w->macros();
        m->vRunMacroMenuItem(QString::number(id));
        ASSERT_TRUE(QTest::qWaitFor([m] { return !m->timMacro.isActive() && !m->playing(); }, 10000));
    }
    int shown(const QString& text) const { return int(stest::transcriptText().count(text)); }
    // Clicks the tool's button on the toolbar as a user does.
    void clickTool(const char* id)
    {
        QAction* a = w->tools().tool(id);
        ASSERT_TRUE(a) << id;
        ASSERT_TRUE(a->isEnabled()) << id << " is off";
        // A button of a toolbar, or an entry of the menu bar.
        QWidget* button = nullptr;
        QPoint at;
        for (QToolBar* bar : w->findChildren<QToolBar*>())
            if (QWidget* b = bar->widgetForAction(a); b && b->isVisible()) {
                button = b;
                at = b->rect().center();
            }
        for (QMenuBar* bar : w->findChildren<QMenuBar*>())
            if (!button && bar->isVisible() && bar->actions().contains(a)) {
                button = bar;
                at = bar->actionGeometry(a).center();
            }
        ASSERT_TRUE(button) << id << " has no button in view";
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
        settleEvents();
    }
    // Keys typed where the focus is, as a user's keyboard delivers them.
    void type(const QString& keys)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "nothing has the focus";
        QTest::keyClicks(focus, keys);
        settleEvents();
    }
    // A new Follow-up Visit for the patient, the window active and the
    // compose window focused at the caret the template left.
    void newFollowUp()
    {
        w->setCurrentPatientID("C1");
        w->ID_LOADFILE_VCMD("Follow-up Visit", "Templates", "tmplt");
        ASSERT_NE(w->currentDocument(), nullptr);
        QApplication::setActiveWindow(w);
        w->composePage->txtEditor->setFocus();
        settleEvents();
    }
    QString text() const { return w->compose()->composeText(); }
    // Clicks the tool while the composition's open document cannot be had.
    void clickWithDocumentGone(const char* id)
    {
        QAction* tool = w->tools().tool(id);
        ASSERT_TRUE(tool);
        ASSERT_TRUE(tool->isEnabled()) << id;
        ComposeHost& host = w->compose()->host();
        const auto restore = qScopeGuard([&host, kept = host.currentDocument] { host.currentDocument = kept; });
        host.currentDocument = []() -> CLoadedDoc* { throw std::runtime_error("the document is gone"); };
        tool->trigger();
    }
};

TEST_P(Commands, AMacroEndsAtTheStepThatCouldNotLoad)
{
    // No patient: the question comes once, not once per step.
    ASSERT_NO_FATAL_FAILURE(play(1, "Get Follow Up/Get Follow Up/Get Follow Up"));
    EXPECT_EQ(shown(kAskForPatient), 1) << stest::transcriptText().toStdString();
    EXPECT_EQ(w->currentDocument(), nullptr);

    // A missing template: the insertable after it goes into no open document.
    w->setCurrentPatientID("C1");
    w->ID_LOADFILE_VCMD("Follow-up Visit", "Templates", "tmplt");
    ASSERT_NE(w->currentDocument(), nullptr);
    const QString before = w->composePage->txtEditor->toPlainText();
    ui::clearTranscript();
    ASSERT_NO_FATAL_FAILURE(play(2, "Get Gone/Get Allergy"));
    EXPECT_EQ(shown("Unable to find requested Template.  (No Such Template)"), 1)
        << stest::transcriptText().toStdString();
    EXPECT_EQ(w->composePage->txtEditor->toPlainText(), before);

    // The next macro starts afresh: its insertable goes in.
    ASSERT_NO_FATAL_FAILURE(play(3, "Get Allergy"));
    EXPECT_NE(w->composePage->txtEditor->toPlainText(), before);
}

// A value chosen from the list by a plain click goes in and the keys typed
// next belong to the note, not to the Visit Date box beside the toolbar; twice.
TEST_P(Commands, AValueClickedInTheListLeavesTheKeysToTheNote)
{
    ASSERT_NO_FATAL_FAILURE(newFollowUp());
    const QString field = "{MOTHER / FATHER / PARENTS / GUARDIAN}";
    ASSERT_NO_FATAL_FAILURE(type(field + " and " + field + " and " + field));
    QLineEdit* visitDate = w->toolbar()->visitDate();
    const QString date = visitDate->text();
    QTreeWidget* tree = w->composePage->TreeView1;
    QListWidget* list = w->composePage->lstDefaultValues;
    const struct {
        int row;
        QString keys, expected;
    } choices[] = {{1, "X", "his father and X and " + field}, {0, "Y", "his father and X and his motherY"}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.keys.toStdString());
        QTreeWidgetItem* first = tree->topLevelItem(0) ? tree->topLevelItem(0)->child(0) : nullptr;
        ASSERT_TRUE(first);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(first).center());
        settleEvents();
        ASSERT_EQ(w->compose()->model().selectedText(), field);
        ASSERT_TRUE(list->isVisible());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(c.row)).center());
        settleEvents();
        EXPECT_EQ(QApplication::focusWidget(), w->composePage->txtEditor);
        ASSERT_NO_FATAL_FAILURE(type(c.keys));
        EXPECT_TRUE(text().contains(c.expected)) << text().toStdString();
        EXPECT_EQ(visitDate->text(), date);
    }
}

// The Visit Date typed into its box on the toolbar as a user does: a click in
// the box, Ctrl+A, the date typed, the box left by a click in the note or by
// Tab, then the toolbar's Save; or Save clicked at once. A whole date is the
// one stored and shown. One that is no date (day-first, a day the month lacks,
// a two-digit year, none) is said in the real box, as the box is left and
// again by Save (and by the spoken close that saves); the user stays in the
// box with the text selected, and the date stored stays until a date is
// typed there. Twice in one session.
TEST_P(Commands, VisitDatesTypedAreStoredOrSaid)
{
    ASSERT_NO_FATAL_FAILURE(newFollowUp());
    ASSERT_NO_FATAL_FAILURE(type("Seen"));
    ASSERT_NO_FATAL_FAILURE(clickTool("ID_Save"));
    const QString key = w->currentDocument()->FileName();
    const auto stored = [&] { return env->cell("select ExamDate from Documents where ReferenceID=?", {key}); };
    QLineEdit* box = w->toolbar()->visitDate();
    ASSERT_TRUE(box->isVisible());
    ASSERT_FALSE(box->isReadOnly());
    QPlainTextEdit* ed = w->composePage->txtEditor;
    ui::clearScript();  // the real message boxes
    const struct {
        const char* typed;
        const char* leave;  // "click" in the note, "tab", "save" (the tool, the box not left)
        bool taken;
    } cases[] = {
        {"10/19/2025", "click", true}, {"4/2/2026", "tab", true},    {"03/05/2026", "save", true},
        {"13/45/2026", "click", false}, {"2/31/2026", "tab", false}, {"25/12/2026", "save", false},
        {"3/14/26", "click", false},    {"", "click", false},
    };
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + " " + c.leave + " round " + std::to_string(round));
            // A date of its own for every row, stored before the row's typing.
            const QString date = QString("1/%1/2024").arg(++n);
            ModalAnswer boxes("OK", true);
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            ASSERT_NO_FATAL_FAILURE(type(date));
            QTest::mouseClick(ed->viewport(), Qt::LeftButton);
            ASSERT_NO_FATAL_FAILURE(clickTool("ID_Save"));
            ASSERT_EQ(stored(), date);
            // A change of the note's: Save is on whatever the box holds.
            QTest::keyClick(ed, Qt::Key_End, Qt::ControlModifier);
            ASSERT_NO_FATAL_FAILURE(type(" x"));
            ASSERT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();

            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            if (*c.typed)
                ASSERT_NO_FATAL_FAILURE(type(c.typed));
            else
                QTest::keyClick(box, Qt::Key_Backspace);
            const auto leave = [&] {
                if (QString(c.leave) == "click")
                    QTest::mouseClick(ed->viewport(), Qt::LeftButton);
                else if (QString(c.leave) == "tab")
                    QTest::keyClick(box, Qt::Key_Tab);
                settleEvents();
                QApplication::setActiveWindow(w);  // the window manager's part once a box has gone
            };
            leave();
            if (c.taken) {
                EXPECT_EQ(QApplication::focusWidget() == box, QString(c.leave) == "save");
                ASSERT_NO_FATAL_FAILURE(clickTool("ID_Save"));
                EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
                const QDate typed = QDate::fromString(c.typed, "M/d/yyyy");
                EXPECT_EQ(stored(), typed.toString("M/d/yyyy"));
                EXPECT_EQ(QDate::fromString(box->text(), "M/d/yyyy"), typed);
                continue;
            }
            const int toldOnLeaving = QString(c.leave) == "save" ? 0 : 1;
            EXPECT_EQ(boxes.texts(), QStringList(toldOnLeaving, axdate::kInvalidDate));
            EXPECT_EQ(QApplication::focusWidget(), box);
            if (toldOnLeaving)
                EXPECT_EQ(box->selectedText(), c.typed);
            ASSERT_NO_FATAL_FAILURE(clickTool("ID_Save"));
            QApplication::setActiveWindow(w);
            EXPECT_EQ(boxes.texts(), QStringList(toldOnLeaving + 1, axdate::kInvalidDate));
            EXPECT_EQ(QApplication::focusWidget(), box);
            EXPECT_EQ(box->selectedText(), c.typed);
            EXPECT_EQ(stored(), date);
            // The date typed then is the one stored.
            ASSERT_NO_FATAL_FAILURE(type("6/1/2026"));
            QTest::mouseClick(ed->viewport(), Qt::LeftButton);
            ASSERT_NO_FATAL_FAILURE(clickTool("ID_Save"));
            EXPECT_EQ(boxes.texts().size(), toldOnLeaving + 1);
            EXPECT_EQ(stored(), "6/1/2026");
        }
    }
    // The spoken "close, not final" saves and closes: a visit date that is no
    // date is said there too, and the document stays open until it is one.
    for (const char* typed : {"13/45/2026", "7/4/2026"}) {
        SCOPED_TRACE(typed);
        ModalAnswer boxes("OK", true);
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        ASSERT_NO_FATAL_FAILURE(type(typed));
        ASSERT_TRUE(CommandRegistry::instance().run("ID_CLOSE_NOTFINAL"));
        settleEvents();
        QApplication::setActiveWindow(w);
        const bool taken = QString(typed) == "7/4/2026";
        EXPECT_EQ(boxes.texts(), taken ? QStringList() : QStringList{axdate::kInvalidDate});
        EXPECT_EQ(w->currentDocument() == nullptr, taken);
        EXPECT_EQ(stored(), taken ? "7/4/2026" : "6/1/2026");
    }
}

// The document's tab left for another with a Visit Date typed that is no
// date, by a click on the other tab, a notch of the wheel over the tabs or by
// the View menu: the date is said in the real box, the user stays on the
// compose tab in the Visit Date box with the text selected, and the document
// keeps its date. The date typed over it then goes with the user to the other
// tab and is the one shown and saved on coming back. Twice in one session.
TEST_P(Commands, AVisitDateThatIsNoDateKeepsTheUserOnTheDocumentsTab)
{
    ASSERT_NO_FATAL_FAILURE(newFollowUp());
    ASSERT_NO_FATAL_FAILURE(type("Seen"));
    ASSERT_NO_FATAL_FAILURE(clickTool("ID_Save"));
    const QString key = w->currentDocument()->FileName();
    const auto stored = [&] { return env->cell("select ExamDate from Documents where ReferenceID=?", {key}); };
    QLineEdit* box = w->toolbar()->visitDate();
    QPlainTextEdit* ed = w->composePage->txtEditor;
    ui::clearScript();  // the real message boxes
    const struct {
        const char* typed;
        const char* tab;
        const char* by;  // "click" on the tab, "wheel" (a notch down over the compose tab), or the View menu's entry
    } roads[] = {
        {"13/45/2026", "tabPatients", "click"},
        {"2/31/2026", "tabPreview", "click"},
        {"3/14/26", "tabPreview", "wheel"},
        {"25/12/2026", "tabPatients", "Patients"},
    };
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& r : roads) {
            SCOPED_TRACE(std::string(r.typed) + " " + r.tab + " by " + r.by + " round " + std::to_string(round));
            // (The preview may also say that no printer is installed.)
            ModalAnswer boxes("OK", true);
            // A change of the note's, so that Save is on.
            QTest::mouseClick(ed->viewport(), Qt::LeftButton);
            QTest::keyClick(ed, Qt::Key_End, Qt::ControlModifier);
            ASSERT_NO_FATAL_FAILURE(type(" x"));
            const QString kept = w->currentDocument()->ExamDate();
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            ASSERT_NO_FATAL_FAILURE(type(r.typed));
            const auto leave = [&] {
                const QString by = r.by;
                QTabBar* bar = w->tabMain->tabBar();
                if (by == "click") {
                    stationroad::clickTab(w, r.tab);
                } else if (by == "wheel") {
                    const QPointF at = bar->tabRect(bar->currentIndex()).center();
                    QWheelEvent notch(at, bar->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                      Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(bar, &notch);
                } else {
                    ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "View", by));
                }
                settleEvents();
                QApplication::setActiveWindow(w);  // the window manager's part once a box has gone
            };
            ASSERT_NO_FATAL_FAILURE(leave());
            EXPECT_EQ(boxes.texts(), QStringList{axdate::kInvalidDate});
            EXPECT_EQ(w->selectedTabKey().toStdString(), "tabCompose");
            EXPECT_TRUE(w->tools().tool("ID_Compose")->isChecked());
            EXPECT_EQ(QApplication::focusWidget(), box);
            EXPECT_EQ(box->selectedText().toStdString(), r.typed);
            EXPECT_EQ(w->currentDocument()->ExamDate().toStdString(), kept.toStdString());

            const QString date = QString("5/%1/2026").arg(++n);
            ASSERT_NO_FATAL_FAILURE(type(date));
            ASSERT_NO_FATAL_FAILURE(leave());
            EXPECT_EQ(boxes.texts().count(axdate::kInvalidDate), 1) << boxes.texts().join(" | ").toStdString();
            EXPECT_EQ(w->selectedTabKey().toStdString(), r.tab);
            EXPECT_EQ(w->currentDocument()->ExamDate().toStdString(), date.toStdString());
            stationroad::clickTab(w, "tabCompose");
            ASSERT_EQ(w->selectedTabKey().toStdString(), "tabCompose");
            EXPECT_EQ(box->text().toStdString(), date.toStdString());
            ASSERT_NO_FATAL_FAILURE(clickTool("ID_Save"));
            EXPECT_EQ(stored().toStdString(), date.toStdString());
            EXPECT_EQ(boxes.texts().count(axdate::kInvalidDate), 1) << boxes.texts().join(" | ").toStdString();
        }
    }
}

// Undo then Redo by the toolbar, and the caret stands where the redone typing
// ended: the next keys continue it; one step and two steps.
TEST_P(Commands, RedoLeavesTheCaretWhereTheRedoneChangeEnds)
{
    ASSERT_NO_FATAL_FAILURE(newFollowUp());
    ASSERT_NO_FATAL_FAILURE(type("abc"));
    ASSERT_TRUE(text().contains("abc"));
    const struct {
        int steps;
        QString keys, expected;
    } rounds[] = {{2, "d", "abcd"}, {1, "e", "abcde"}};
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.steps);
        const QString before = text();
        for (int i = 0; i < r.steps; ++i)
            ASSERT_NO_FATAL_FAILURE(clickTool("ID_Undo"));
        ASSERT_NE(text(), before);
        for (int i = 0; i < r.steps; ++i)
            ASSERT_NO_FATAL_FAILURE(clickTool("ID_Redo"));
        ASSERT_EQ(text(), before);
        ASSERT_NO_FATAL_FAILURE(type(r.keys));
        EXPECT_TRUE(text().contains(r.expected)) << text().toStdString();
        EXPECT_EQ(text().size(), before.size() + 1);
    }
}

// Enter on a selected field deletes it, as typing over a selection does; Undo
// gives it back whole, selected with its values listed, and Enter in the list
// takes the value the arrow keys went to. The list is reached as by keyboard:
// a click on the item tree's free space, then Tab. Twice, on two fields.
TEST_P(Commands, EnterAndUndoGiveAFieldBackWithItsValuesAndEnterInTheListChooses)
{
    ASSERT_NO_FATAL_FAILURE(newFollowUp());
    const QString field = "{MOTHER / FATHER / PARENTS / GUARDIAN}";
    ASSERT_NO_FATAL_FAILURE(type(field + " and " + field + "."));
    QTreeWidget* tree = w->composePage->TreeView1;
    QListWidget* list = w->composePage->lstDefaultValues;
    QTreeWidgetItem* first = tree->topLevelItem(0) ? tree->topLevelItem(0)->child(0) : nullptr;
    ASSERT_TRUE(first);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(first).center());
    settleEvents();
    QStringList values;
    for (int i = 0; i < list->count(); ++i)
        values << list->item(i)->text();
    ASSERT_EQ(values.size(), 5);
    const struct {
        int row;
        QString expected;
    } rounds[] = {{1, "his father and " + field + "."}, {3, "his father and a parent."}};
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.row);
        ASSERT_EQ(w->compose()->model().selectedText(), field);
        ASSERT_EQ(QApplication::focusWidget(), w->composePage->txtEditor);
        const QString before = text();
        QTest::keyClick(w->composePage->txtEditor, Qt::Key_Return);
        settleEvents();
        ASSERT_EQ(text().count(field), before.count(field) - 1);
        EXPECT_FALSE(list->isVisible());

        ASSERT_NO_FATAL_FAILURE(clickTool("ID_Undo"));
        EXPECT_EQ(text(), before);
        EXPECT_EQ(w->compose()->model().selectedText(), field);
        ASSERT_TRUE(list->isVisible());
        QStringList listed;
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        EXPECT_EQ(listed, values);

        const QRect used = tree->visualItemRect(tree->topLevelItem(tree->topLevelItemCount() - 1));
        ASSERT_LT(used.bottom() + 10, tree->viewport()->height()) << "the tree has no free space";
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(used.center().x(), used.bottom() + 8));
        settleEvents();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), list);
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < r.row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        settleEvents();
        EXPECT_TRUE(text().contains(r.expected)) << text().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), w->composePage->txtEditor);
    }
}

// A chord with Alt or Ctrl types nothing into the note, whether or not it is
// a menu's key; a menu's Alt key opens its menu and the editor's own Ctrl
// keys work. Twice.
TEST_P(Commands, ChordsWithAltOrCtrlTypeNothingAndKeepTheirCommands)
{
    ASSERT_NO_FATAL_FAILURE(newFollowUp());
    QPlainTextEdit* ed = w->composePage->txtEditor;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            // Back to the note from the menu bar by a click at the caret.
            // (Offscreen, no window manager gives the window back its activation.)
            QApplication::setActiveWindow(w);
            QTest::mouseClick(ed->viewport(), Qt::LeftButton, {}, ed->cursorRect().center());
            settleEvents();
        }
        ASSERT_EQ(QApplication::focusWidget(), ed);
        ASSERT_NO_FATAL_FAILURE(type("word"));
        const QString before = text();
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        } chords[] = {{Qt::Key_N, Qt::AltModifier},
                      {Qt::Key_Q, Qt::AltModifier},
                      {Qt::Key_Z, Qt::AltModifier},
                      {Qt::Key_N, Qt::AltModifier | Qt::ShiftModifier},
                      {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier},
                      {Qt::Key_J, Qt::ControlModifier}};
        for (const auto& c : chords) {
            SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
            QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
            settleEvents();
            EXPECT_EQ(text().size(), before.size());
            EXPECT_TRUE(text() == before);
            EXPECT_EQ(QApplication::focusWidget(), ed);
            EXPECT_FALSE(QApplication::activePopupWidget());
        }
        // The editor's Ctrl+Backspace takes the word back.
        const qint32 caret = w->compose()->SelStart();
        QTest::keyClick(ed, Qt::Key_Backspace, Qt::ControlModifier);
        settleEvents();
        EXPECT_EQ(text(), QString(before).remove(caret - 4, 4));
        // The Edit menu's key opens it; Esc closes it.
        QTest::keyClick(ed, Qt::Key_E, Qt::AltModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->title(), "&Edit");
        QTest::keyClick(menu, Qt::Key_Escape);
        settleEvents();
        EXPECT_FALSE(QApplication::activePopupWidget());
    }
}

// An insertable chosen from the Insertables menu of an item that holds text
// the user typed starts on a line of its own instead of running on from that
// text: on screen, in the stored document and on the page the preview
// prints. Twice in the session, in the same item.
TEST_P(Commands, AnInsertableAfterTypedTextStartsOnALineOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(newFollowUp());
    QPlainTextEdit* ed = w->composePage->txtEditor;
    const QString examined = "who presents for an annual physical examination.";
    for (const QString typed : {"Knee pain for three days", "Worse on stairs"}) {
        SCOPED_TRACE(typed.toStdString());
        clickTabOf(w->tabMain, "Compose");
        // A click at the end of the first item's last line, and the user's text there.
        const QString shown = ed->toPlainText();
        const int second = int(shown.indexOf(QChar(0x00A7), shown.indexOf(QChar(0x00A7)) + 1));
        ASSERT_GT(second, 1);
        QTextCursor end(ed->document());
        end.setPosition(second - 1);
        QTest::mouseClick(ed->viewport(), Qt::LeftButton, {}, ed->cursorRect(end).center() + QPoint(20, 0));
        settleEvents();
        ASSERT_EQ(ed->textCursor().position(), second - 1);
        ASSERT_NO_FATAL_FAILURE(type(typed));
        {
            PopupChooser chooser({"Reason for Visit", "Preventive", "Annual physical"});
            ui::clearScript();
            ASSERT_NO_FATAL_FAILURE(clickTool("ID_Insertables"));
            ui::setScriptedAnswers({});
            ASSERT_EQ(chooser.levelsChosen(), 3);
        }
        // The typed text is a line of its own, the insertable the next line.
        const QStringList lines = ed->toPlainText().split('\n');
        const int at = int(lines.indexOf(typed));
        ASSERT_GE(at, 0) << ed->toPlainText().toStdString();
        EXPECT_TRUE(lines.value(at + 1).endsWith(examined)) << lines.value(at + 1).toStdString();
        ASSERT_NO_FATAL_FAILURE(clickTool("ID_Save"));
        const QString stored = env->cell("select DocText from Documents where ReferenceID=?",
                                         {w->currentDocument()->FileName()});
        EXPECT_TRUE(stored.contains(typed + "\r\n")) << stored.toStdString();
        EXPECT_FALSE(stored.contains(typed + examined.left(3))) << stored.toStdString();
        clickTabOf(w->tabMain, "Preview");
        auto* vs = w->findChild<preview::PreviewControl*>("VS1");
        ASSERT_TRUE(vs);
        QStringList printed;
        for (int page = 1; page <= vs->pageCount(); ++page)
            printed << vs->page(page).texts();
        EXPECT_TRUE(printed.contains(typed)) << printed.join('|').toStdString();
    }
}

// The insertables of the item at the caret are offered again when the user
// comes back from the preview to the same place; twice.
TEST_P(Commands, InsertablesAreOfferedAgainAfterThePreview)
{
    ASSERT_NO_FATAL_FAILURE(newFollowUp());
    QPlainTextEdit* ed = w->composePage->txtEditor;
    QTest::mouseClick(ed->viewport(), Qt::LeftButton, {}, ed->cursorRect().center());
    settleEvents();
    ASSERT_TRUE(env->on("ID_Insertables"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        clickTabOf(w->tabMain, "Preview");
        EXPECT_FALSE(env->on("ID_Insertables"));
        clickTabOf(w->tabMain, "Compose");
        EXPECT_TRUE(env->on("ID_Insertables"));
        // Its button opens the item's insertables.
        int offered = 0;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                poll.stop();
                offered = int(menu->actions().size());
                menu->close();
            }
        });
        poll.start();
        ui::clearScript();
        ASSERT_NO_FATAL_FAILURE(clickTool("ID_Insertables"));
        ui::setScriptedAnswers({});
        poll.stop();
        EXPECT_GT(offered, 0);
    }
}

// The Info tab's Edit Recipients opens the recipients of the open document, as
// the tree's entry does; twice, the window used between.
TEST_P(Commands, TheInfoTabEditsTheRecipients)
{
    ASSERT_TRUE(env->demoOk);
    env->open(env->demo.examKey);
    ASSERT_TRUE(w->mDocumentLoaded);
    // The document's tools come with its opening, before any key.
    QApplication::setActiveWindow(w);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        clickTabOf(w->tabMain, "Info");
        QPushButton* button = w->infoPage->cmdDocProperties;
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        QString title;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<frmDocTypes*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            poll.stop();
            title = dlg->windowTitle();
            QTest::mouseClick(dlg->cmdClose, Qt::LeftButton);
        });
        poll.start();
        ui::clearScript();
        QTest::mouseClick(button, Qt::LeftButton);
        ui::setScriptedAnswers({});
        poll.stop();
        settleEvents();
        EXPECT_EQ(title.toStdString(), ("Document Recipients  (" + env->demo.examKey + ")").toStdString());
        EXPECT_FALSE(QApplication::activeModalWidget());
        clickTabOf(w->tabMain, "Preview");
    }
}

// The commands a command row or a macro step may name: the window's command
// procedures and nothing of the shell's own steps.
TEST_P(Commands, ARowReachesOnlyTheWindowsCommandProcedures)
{
    const QStringList callable{
        "ID_ADD_PATIENT", "ID_ADD_CONTACT", "ID_DELETE_REFERRAL_COMPLETELY", "ID_EDIT_PATIENT", "ID_EDIT_REFERRAL",
        "ID_LOAD_BATCH_PRINT", "ID_OPEN_TOOLS", "ID_OPEN_WEBSITE", "ID_PRINT_WIZARD", "ID_TEXT_TAB", "ID_PATIENT_TAB",
        "ID_NEW_ATTACHMENT", "ID_NEW_EXAM", "ID_SIGN_DOCUMENT", "ID_PREVIEW_DOCUMENT", "ID_NEXT_ITEM",
        "ID_GO_NEXT_FIELD", "ID_EDIT_USR_FLD", "ID_PREVIOUS_ITEM", "ID_FILE_PRINT", "ID_PROPERTIES",
        "ID_SAVE_AS_STANDARD_DOC", "ID_SAVE_OPTIONS", "ID_GO_NEXT", "ID_GO_PREVIOUS", "ID_OPEN_EXAM", "ID_OPEN_FILE",
        "ID_REDO", "ID_UNDO", "ID_SELECTALL", "ID_REFRESH", "ID_SAVE_AS", "ID_SAVE_DOCUMENT", "ID_TAKE_DEFAULTS",
        "ID_TREEVIEW_EXPAND", "ID_CREATE_PRESCRIPTION", "ID_RENAME_DOCUMENT", "ID_ABOUT_BOX", "ID_HELP_MANUAL",
        "ID_InsertPicture", "ID_SEND_TO_WORD", "ID_CLOSE_NOTFINAL", "ID_TOOLBAR_INSERTABLES", "ID_CLONE_DOCUMENT",
        "ID_DELETE_THAT", "MicrophoneStatus_Toggle"};
    QStringList registered = CommandRegistry::instance().names();
    registered.sort();
    QStringList expected = callable;
    expected.sort();
    EXPECT_EQ(registered, expected);

    // A row (from a library or an upgrade) naming one of the shell's steps
    // runs nothing: the open document keeps its text and is still asked about.
    w->setCurrentPatientID("C1");
    w->ID_LOADFILE_VCMD("Follow-up Visit", "Templates", "tmplt");
    ASSERT_NE(w->currentDocument(), nullptr);
    const QString text = w->composePage->txtEditor->toPlainText();
    ASSERT_FALSE(text.isEmpty());
    using voicetest::addCommand;
    const QStringList steps{"vEmptyElementTable", "vResetItemTreeChecksum", "closeDocument"};
    for (int i = 0; i < steps.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(
            addCommand(admin.get(), 8201 + i, steps[i], "Say " + steps[i], "system", "n/a", QVariant()));
    ui::clearTranscript();
    frmTimer* t = frmTimer::instance();
    t->arm(8201, 1);
    ASSERT_TRUE(QTest::qWaitFor([t] { return !t->isArmed(); }, 5000));
    EXPECT_EQ(w->composePage->txtEditor->toPlainText(), text);
    EXPECT_TRUE(stest::transcriptText().contains(
        "Error in frmTimer.Timer1_Timer loading commandID 8201: 438 Object doesn't support this property or method"))
        << stest::transcriptText().toStdString();
    // The same names as macro steps: each reported, the document untouched.
    ASSERT_NO_FATAL_FAILURE(play(4, "Say vEmptyElementTable/Say vResetItemTreeChecksum/Say closeDocument"));
    EXPECT_EQ(w->composePage->txtEditor->toPlainText(), text);
    EXPECT_TRUE(w->mDocumentLoaded);
    for (const QString& step : steps)
        EXPECT_TRUE(env->errLogText().contains("names the procedure " + step)) << step.toStdString();
    // Closing still asks about the changed document's text.
    ui::setScriptedAnswers({"Cancel"});
    EXPECT_FALSE(w->closeDocument(false));
}

// A document a voice or Commands-menu template starts takes its provider as
// the new-document buttons do: the only one without a question, else the choice.
TEST_P(Commands, ATemplateCommandTakesTheProvider)
{
    auto* cn = admin.get();  // the providers are the administrators' to write
    ASSERT_TRUE(cn->execute("DELETE FROM [Provider]"));
    auto provider = [cn](long id, int scope, const QString& first, const QString& last) {
        ASSERT_TRUE(cn->execute("INSERT INTO [Provider]([ProviderID],[Scope],[FirstName],[MiddleName],[LastName],"
                                "[Suffix]) VALUES(?,?,?,?,?,?)",
                                {qlonglong(id), scope, first, "Q", last, "MD"}));
    };
    provider(30, 2, "Dora", "Dunn");  // not of this practice
    w->setCurrentPatientID("C1");
    frmTimer* t = frmTimer::instance();
    // Nobody of the practice may authorize it: the document is dropped with
    // the box, and never offered for finalizing or saving.
    const QString documents = env->cell("select count(*) from Documents");
    ui::clearTranscript();
    t->arm(8101, 15);
    ASSERT_TRUE(QTest::qWaitFor([t] { return !t->isArmed(); }, 10000));
    EXPECT_EQ(w->currentDocument(), nullptr);
    EXPECT_TRUE(stest::transcriptText().contains("Document Creation Failure")) << stest::transcriptText().toStdString();
    EXPECT_FALSE(stest::transcriptText().contains("finalized")) << stest::transcriptText().toStdString();
    EXPECT_FALSE(stest::transcriptText().contains("Would you like to save")) << stest::transcriptText().toStdString();
    EXPECT_EQ(env->cell("select count(*) from Documents"), documents);

    provider(31, 1, "Anna", "Abel");
    struct Case {
        const char* name;
        bool secondProvider;
        int pick;
        long provider;
        bool asked;
    } cases[] = {
        {"one provider", false, 0, 31, false},
        {"the second of two", true, 1, 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.secondProvider)
            provider(32, 1, "Ben", "Baker");
        bool asked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* f = qobject_cast<frmDocProvider*>(QApplication::activeModalWidget());
            if (!f || !f->isVisible())
                return;
            asked = true;
            f->cboProvider->setCurrentIndex(c.pick);
            QTest::mouseClick(f->cmdOK, Qt::LeftButton);
        });
        watch.start(10);
        t->arm(8101, 15);  // as the Commands menu arms it
        ASSERT_TRUE(QTest::qWaitFor([t] { return !t->isArmed(); }, 10000));
        watch.stop();
        CLoadedDoc* d = w->currentDocument();
        ASSERT_TRUE(d) << stest::transcriptText().toStdString();
        ASSERT_TRUE(d->Provider);
        EXPECT_EQ(d->Provider->ProviderID().toLongLong(), c.provider);
        EXPECT_EQ(asked, c.asked);
        ui::setScriptedAnswers({"No"});
        ASSERT_TRUE(w->closeDocument(false));
        ui::clearScript();
    }
}

// Closing asks about finalizing exactly when the Finalize tool is offered:
// both read the composition's element table, where braces before the first
// heading are no user field.
TEST_P(Commands, ClosingAndFinalizeAgreeOnUserFields)
{
    w->setCurrentPatientID("C1");
    struct Case {
        const char* name;
        bool atStart;  // typed before the first heading, else inside the first item
        bool finalizable;
    } cases[] = {
        {"braces before the first heading", true, true},
        {"a field in an item", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->ID_LOADFILE_VCMD("Follow-up Visit", "Templates", "tmplt");
        ASSERT_NE(w->currentDocument(), nullptr);
        QPlainTextEdit* ed = w->composePage->txtEditor;
        QTextCursor cur = ed->textCursor();
        cur.movePosition(c.atStart ? QTextCursor::Start : QTextCursor::End);
        cur.insertText("{SIDE}");
        ed->setTextCursor(cur);
        EXPECT_EQ(env->on("ID_FinalizeDocument"), c.finalizable);
        ui::clearTranscript();
        ui::setScriptedAnswers({"Cancel", "Cancel"});
        EXPECT_FALSE(w->closeDocument(std::nullopt));
        EXPECT_EQ(stest::transcriptText().contains("Current document has not been finalized in the system."),
                  c.finalizable)
            << stest::transcriptText().toStdString();
        ui::setScriptedAnswers({"No"});
        ASSERT_TRUE(w->closeDocument(false));
    }
}

// The Patients tab takes Finalize Document away while it shows; back on a
// document's tab (each clicked in the tab bar) Finalize is there exactly when
// the text leaves no user field, without a key typed: a new Follow-up Visit
// has none, and the File menu's Finalize Document asks; with a user field typed
// into an item, it stays off. Twice in one session.
TEST_P(Commands, FinalizeComesBackWithTheDocumentsTabs)
{
    ASSERT_NO_FATAL_FAILURE(newFollowUp());
    const auto finalizeOn = [this] { return w->tools().tool("ID_FinalizeDocument")->isEnabled(); };
    ASSERT_TRUE(finalizeOn());
    ui::clearScript();  // the real message boxes
    for (int round = 0; round < 2; ++round) {
        for (const char* tab : {"tabCompose", "tabPreview", "tabInfo"}) {
            SCOPED_TRACE(std::string(tab) + " round " + std::to_string(round));
            ModalAnswer boxes("OK", true);  // the preview may say that no printer is installed
            stationroad::clickTab(w, "tabPatients");
            ASSERT_EQ(w->selectedTabKey().toStdString(), "tabPatients");
            EXPECT_FALSE(finalizeOn());
            stationroad::clickTab(w, tab);
            ASSERT_EQ(w->selectedTabKey().toStdString(), tab);
            EXPECT_TRUE(finalizeOn());
        }
        ui::clearTranscript();
        ui::setScriptedAnswers({"No"});
        ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", "Finalize Document"));
        settleEvents();
        EXPECT_EQ(shown("Are you sure you want to finalize this document?"), 1)
            << stest::transcriptText().toStdString();
        ASSERT_NE(w->currentDocument(), nullptr);
        ui::clearScript();
    }
    stationroad::clickTab(w, "tabCompose");
    QApplication::setActiveWindow(w);  // the window manager's part once a box has gone
    QPlainTextEdit* ed = w->composePage->txtEditor;
    QTest::mouseClick(ed->viewport(), Qt::LeftButton);
    QTest::keyClick(ed, Qt::Key_End, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(type(" {SIDE}"));
    EXPECT_FALSE(finalizeOn());
    for (int round = 0; round < 2; ++round) {
        for (const char* tab : {"tabCompose", "tabPreview", "tabInfo"}) {
            SCOPED_TRACE(std::string(tab) + " with a user field, round " + std::to_string(round));
            ModalAnswer boxes("OK", true);
            stationroad::clickTab(w, "tabPatients");
            stationroad::clickTab(w, tab);
            ASSERT_EQ(w->selectedTabKey().toStdString(), tab);
            EXPECT_FALSE(finalizeOn());
        }
    }
    ui::setScriptedAnswers({"No"});
    ASSERT_TRUE(w->closeDocument(false));
}

// Closing and the print settings trap what fails inside them: their line in
// ERR.txt, the document left open as it was.
TEST_P(Commands, UnexpectedFailuresOfTheShellWriteTheirLine)
{
    w->setCurrentPatientID("C1");
    w->ID_LOADFILE_VCMD("Follow-up Visit", "Templates", "tmplt");
    ASSERT_NE(w->currentDocument(), nullptr);
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* line;
    } cases[] = {
        {"closing",
         [this] {
             editorShellHooks().hasUnresolvedUserField = []() -> bool {
                 throw std::runtime_error("the element table is gone");
             };
             EXPECT_FALSE(w->closeDocument(std::nullopt));
         },
         "frmEditor.closeDocument Error: 440:the element table is gone on line 0"},
        {"print settings",
         [this] {
             companionFactories().printCfg = [](QObject*) -> PrintCfgCompanion* {
                 throw std::runtime_error("the wizard is gone");
             };
             EXPECT_FALSE(w->ID_SHOW_PRINTER());
         },
         "Error in ID_SHOW_PRINTER:440:the wizard is gone on line 0"},
        // The composition's own procedures, from the tools a user clicks,
        // while the document they work on cannot be reached.
        {"take defaults", [this] { clickWithDocumentGone("ID_Defaults"); },
         "Error in ID_TAKE_DEFAULTS: 440:the document is gone on line 0"},
        {"undo", [this] { clickWithDocumentGone("ID_Undo"); },
         "Error in UndoLastAction: 440:the document is gone on line 0"},
        {"redo",
         [this] {
             clickWithDocumentGone("ID_Redo");
             EXPECT_FALSE(gVars->SystemAction()) << "the failed redo's programmatic change ends with it";
         },
         "Error in redoLastAction: 440:the document is gone on line 0"},
        {"tabs",
         [this] {
             // The Compose tool cannot be had: the registry's maker fails.
             QAction* compose = w->tools().tool("ID_Compose");
             ASSERT_TRUE(compose);
             const auto restore = qScopeGuard([this, compose] {
                 w->tools().setOnDemand(nullptr);
                 w->tools().add("ID_Compose", compose);
             });
             w->tools().remove("ID_Compose");
             w->tools().setOnDemand([](const QString&) -> QAction* { throw std::runtime_error("no such tool"); });
             w->ShowTabs(true, false);
         },
         "frmEditor.ShowTabs error: 440:no such tool on line 0"},
    };
    // Something to undo, and one step undone so that there is one to redo.
    QPlainTextEdit* ed = w->composePage->txtEditor;
    ed->setFocus();
    QTest::keyClicks(ed, "xy");
    w->tools().tool("ID_Undo")->trigger();
    ASSERT_TRUE(w->tools().isEnabled("ID_Undo"));
    ASSERT_TRUE(w->tools().isEnabled("ID_Redo"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(c.act());
        EXPECT_TRUE(env->errLogText().contains(c.line)) << env->errLogText().toStdString();
        EXPECT_NE(w->currentDocument(), nullptr);
        EXPECT_TRUE(w->mDocumentLoaded);
    }
}

// Tools > Command Creator as a user opens it, twice: the window comes up over
// the main window with the library's commands listed, and its Close button
// ends it and frees it.
TEST_P(Commands, ToolsCommandCreatorOpensListsAndCloses)
{
    QMenu* tools = w->toolMenu("ID_Tools");
    ASSERT_TRUE(tools);
    QAction* entry = nullptr;
    for (QAction* a : tools->actions())
        if (a->text() == "&Command Creator")
            entry = a;
    ASSERT_TRUE(entry);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QStringList listed;
        QPointer<frmVCmd> shown;
        stest::whenModal([&] {
            shown = qobject_cast<frmVCmd*>(QApplication::activeModalWidget());
            ASSERT_TRUE(shown);
            EXPECT_TRUE(shown->isVisible());
            for (int i = 0; i < shown->lstVCmd->count(); ++i)
                listed << shown->lstVCmd->item(i)->text();
            QTest::mouseClick(shown->cmdClose, Qt::LeftButton);
        });
        entry->trigger();
        EXPECT_TRUE(listed.contains("Get Follow Up")) << listed.join(", ").toStdString();
        EXPECT_TRUE(listed.contains("Get Allergy")) << listed.join(", ").toStdString();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w->findChildren<frmVCmd*>().isEmpty());
        EXPECT_FALSE(shown);
        EXPECT_TRUE(w->isVisible());
    }
}

// Tools > Command Creator, a command renamed with its Edit and Save buttons
// and the keys typed. On a server practice the account (no administrator)
// may not change the library: the rename is refused by a box that says so,
// and the list, the text box and the main window's Commands menu show the
// stored name, which the database keeps. On a file practice the new name is
// stored and shown everywhere. A command another workstation deleted while
// it was being renamed goes from the list and the menu, with a box that says
// why. Two commands, each in its own opening of the window.
TEST_P(Commands, ARenameShowsTheStoredCommandWhereverTheDatabaseKeptIt)
{
    const bool server = GetParam() == 1;
    ui::clearScript();
    QMenu* tools = w->toolMenu("ID_Tools");
    ASSERT_TRUE(tools);
    QAction* entry = nullptr;
    for (QAction* a : tools->actions())
        if (a->text() == "&Command Creator")
            entry = a;
    ASSERT_TRUE(entry);
    // The Commands menu's entries as opening it (and its ranges) shows them.
    const std::function<void(QMenu*, QStringList&)> entries = [&](QMenu* menu, QStringList& out) {
        menu->popup(w->mapToGlobal(QPoint(0, 0)));
        settleEvents();
        const QList<QAction*> actions = menu->actions();
        for (QAction* a : actions) {
            if (a->isSeparator())
                continue;
            if (a->menu())
                entries(a->menu(), out);
            else
                out << a->text().remove('&');
        }
        menu->hide();
        settleEvents();
    };
    QMenu* commands = w->toolMenu("ID_Commands");
    ASSERT_TRUE(commands);
    const auto inMenu = [&](QMenu* menu, const QString& caption) {
        QStringList shown;
        entries(menu, shown);
        return shown.contains(caption);
    };
    const QString refused = platform::db::changeRefusalText(platform::db::RightOfAdministrators);
    const QString deleted = "Another workstation has deleted this voice command since it was shown here.";
    const struct {
        long id;
        QString name, renamed;
        bool deletedElsewhere;
    } rounds[] = {{8101, "Get Follow Up", "Follow Up Visit", false}, {8103, "Get Allergy", "Allergy Notes", true}};
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.name.toStdString());
        ASSERT_TRUE(inMenu(commands, r.name));
        QStringList said;
        bool listedOld = false, listedNew = false, reached = false;
        QString shown;
        stest::whenModal([&] {
            auto* f = qobject_cast<frmVCmd*>(QApplication::activeModalWidget());
            ASSERT_TRUE(f);
            const auto close = qScopeGuard([f] { QTest::mouseClick(f->cmdClose, Qt::LeftButton); });
            QListWidgetItem* item = f->lstVCmd->findItems(r.name, Qt::MatchExactly).value(0);
            ASSERT_TRUE(item);
            f->lstVCmd->scrollToItem(item);
            QTest::mouseClick(f->lstVCmd->viewport(), Qt::LeftButton, {}, f->lstVCmd->visualItemRect(item).center());
            ASSERT_EQ(f->cmdVCmd[0]->text(), "&Edit");
            QTest::mouseClick(f->cmdVCmd[0], Qt::LeftButton);
            QTest::mouseClick(f->txtVCmd, Qt::LeftButton);
            QTest::keyClick(f->txtVCmd, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(f->txtVCmd, r.renamed);
            ASSERT_EQ(f->txtVCmd->text(), r.renamed);
            if (r.deletedElsewhere)
                ASSERT_TRUE(admin->execute("delete from VcCmds where referenceID=?", {qlonglong(r.id)}));
            ModalAnswer ok("OK");
            QTest::mouseClick(f->cmdVCmd[0], Qt::LeftButton);  // Save
            said = ok.texts();
            listedOld = !f->lstVCmd->findItems(r.name, Qt::MatchExactly).isEmpty();
            listedNew = !f->lstVCmd->findItems(r.renamed, Qt::MatchExactly).isEmpty();
            shown = f->txtVCmd->text();
            reached = true;
        });
        entry->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(reached);
        const QString stored = env->cell("select VCmd from VcCmds where referenceID=?", {qlonglong(r.id)});
        if (r.deletedElsewhere) {
            ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
            EXPECT_TRUE(said[0].startsWith(server ? refused : deleted)) << said[0].toStdString();
            EXPECT_FALSE(listedOld);
            EXPECT_FALSE(listedNew);
            EXPECT_FALSE(inMenu(commands, r.name));
            EXPECT_FALSE(inMenu(commands, r.renamed));
            continue;
        }
        const QString expected = server ? r.name : r.renamed;
        EXPECT_EQ(said, server ? QStringList{refused} : QStringList{}) << said.join('\n').toStdString();
        EXPECT_EQ(stored, expected);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(listedOld, server);
        EXPECT_EQ(listedNew, !server);
        EXPECT_EQ(inMenu(commands, r.name), server);
        EXPECT_EQ(inMenu(commands, r.renamed), !server);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, Commands, ::testing::Values(0, 1));

}  // namespace

