// The NIP panel's customize mode, offscreen: the field pane, field definitions
// saved into the database, groups, the choice list and the panes.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "GeometryCheck.h"
#include "ModalSteps.h"
#include "RealInput.h"
#include "NipPanelFixture.h"
#include "PasteRoad.h"
#include "ShareMount.h"
#include "settings.h"
#include "Twips.h"

namespace {

// Exact background colours the panel's backColor is compared with: kHighlight for the control
// whose field the pane shows, kWhite for a box that takes entries or a control that has lost its
// highlight, kDisabled for a pane box without a field. A change of the panel's colours therefore
// has to be made here too.
const QColor kHighlight(10, 36, 106);
const QColor kWhite(255, 255, 255);
const QColor kDisabled(212, 208, 200);

// Hands the event straight to the widget, so its focus handling runs even when the offscreen
// window is not the active one. sendEvent returns after delivery: the panel has already reacted
// when the caller reads it, and the event may live on the stack.
void focusIn(QWidget* w)
{
    QFocusEvent e(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(w, &e);
}

// The counterpart for leaving a box. The width box depends on it: its text is corrected when the
// focus goes, not while it is typed.
void focusOut(QWidget* w)
{
    QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(w, &e);
}

// Sends a press without a release, enough for handlers that act on the press. The position is
// local to the widget given, so for a table the viewport has to be passed, because item views take
// their mouse events there. The button is given twice: as the one that changed and as the one now
// held.
void press(QWidget* w, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, button,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Keeps the order of the rows, which the dragging tests rely on: two lists with the same choices
// in another order compare unequal.
QStringList items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Returns a list rather than one text, so that two ticks at once would show up in a comparison
// that expects one.
QStringList ticked(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

// Looks through every box shown since the last clearTranscript, so a test clears the transcript
// before the action it asks about, or an older box could match. A line break inside a box's text
// stands in the transcript as a backslash and an n, which is why expected texts are written with a
// doubled backslash.
bool transcriptHas(const QString& text) { return ui::transcript().join("\n").contains(text); }

}  // namespace

// Fixture for the customize mode, run once for each backend named at the end. It adds the ways
// into the mode, the focus that makes the pane show a field, and reads of DBFields that go past
// the panel, so that what the pane shows can be compared with what is stored.
class NipPanelCustomize : public NipPanelTest {
protected:
    // A panel that only customizes, over one group "Vitals", shown.
    void showCustomizeOnlyPanel()
    {
        // The order of these steps counts. The group has to be stored before Initialize reads the
        // structure, and setCustomizeOnly has to come before show(), because the show is the
        // moment at which the panel enters customize mode.
        makeStructure({"Vitals"});
        panel = std::make_unique<ucNIPPanel>();
        panel->resize(600, 560);
        panel->Initialize(p->cn.get());
        panel->setCustomizeOnly(true);
        panel->show();
    }
    void enter()
    {
        // Cleared first so that the failure text below holds just the boxes of this click. A
        // failed ASSERT leaves this helper but not the test that called it.
        ui::clearTranscript();
        panel->cmdNipButton[2]->click();
        ASSERT_EQ(panel->panelMode(), ucNIPPanel::Customize) << ui::transcript().join("\n").toStdString();
    }
    // Shows a field in the pane as its control's focus does.
    void select(const QString& group, const QString& name)
    {
        // g() counts groups from 1 and the tab widget counts from 0, hence the subtraction:
        // "Vitals" is group 1 on tab 0. The tab is made current before the focus event, as a user
        // must see a control before entering it.
        const int gi = g(group);
        panel->atNips->setCurrentIndex(gi - 1);
        focusIn(control(group, name));
    }
    // The name comes from the panel's structure, so it has to be read while the group still
    // exists. A test that deletes a group keeps the name in a variable beforehand.
    QString table(const QString& group) const { return panel->nip()->TableName(g(group)); }
    // Names are lower-cased, so the comparison does not depend on the letter case a backend
    // reports. Expected names must be given in lower case: the field Weightkg is looked for as
    // "weightkg".
    QStringList columnsOf(const QString& table) const
    {
        QStringList out;
        for (const QString& c : p->cn->columns(table))
            out << c.toLower();
        return out;
    }
    // The column is put into the SQL text because a placeholder can stand for a value but not for
    // a name; the field name is bound. The search goes over all groups, so a test needs field
    // names that occur in one group.
    QVariant fieldCell(const QString& column, const QString& fieldName) const
    {
        return p->cn->scalar("SELECT [" + column + "] FROM DBFields WHERE [fieldName]=?", {fieldName});
    }
    // A count instead of a yes or no, so that a field stored twice by a repeated Save shows as 2.
    int fieldRows(const QString& fieldName) const
    {
        return p->cn->scalar("SELECT COUNT(*) FROM DBFields WHERE [fieldName]=?", {fieldName}).toInt();
    }
    // The pane's four buttons by index: 0 saves, 1 closes or cancels, 2 starts a new field and 3
    // deletes the field shown.
    QPushButton* button(int i) const { return panel->cmdNipCustomizeButton[i]; }
    // The pane with no field shown and none being made: boxes empty and grey, nothing to save or
    // delete, a new field possible. Button 1 reads "Close" because nothing is pending; with a
    // pending edit it reads "Cancel". Tests call this after each road back to that state, such as
    // a save, a delete or a cancelled edit.
    void expectIdle()
    {
        EXPECT_TRUE(panel->txtCustNip[0]->text().isEmpty());
        EXPECT_TRUE(panel->txtCustNip[1]->text().isEmpty());
        EXPECT_FALSE(panel->txtCustNip[1]->isEnabled());
        EXPECT_FALSE(panel->cboCustNip[0]->isEnabled());
        EXPECT_EQ(ucNIPPanel::backColor(panel->txtCustNip[1]), kDisabled);
        EXPECT_EQ(ucNIPPanel::backColor(panel->lstNipChoices), kDisabled);
        EXPECT_FALSE(button(0)->isEnabled());
        EXPECT_EQ(button(1)->text(), "Close");
        EXPECT_TRUE(button(2)->isEnabled());
        EXPECT_FALSE(button(3)->isEnabled());
        // -1 marks that no field is shown. It differs from the 0 that f() gives for a name the
        // group does not have.
        EXPECT_EQ(panel->curField(), -1);
    }
};

// Entering and leaving --------------------------------------------------------------

TEST_P(NipPanelCustomize, EnteringAsksForUnsavedValuesEmptiesTheSheetAndLeavingShowsTheStoredNip)
{
    makeStructure();
    makePanel();
    const long id = storedNip("72");
    ASSERT_TRUE(panel->LoadNipInfo(id, "P1"));
    EXPECT_TRUE(panel->cmdNipButton[2]->isEnabled());
    // Three values tell the sources apart: 72 is stored, 80 is an unsaved change and 99 is later
    // typed into the emptied sheet. When 72 is back at the end, neither of the other two has
    // survived or been saved.
    text("Vitals", "Pulse")->setText("80");
    ASSERT_TRUE(panel->dataChanged());

    // Scripted answers are taken by the boxes that follow. "No" has to leave everything as it was,
    // including the changed 80 and the panel's knowledge that it is unsaved.
    ui::setScriptedAnswers({"No"});
    ui::clearTranscript();
    panel->cmdNipButton[2]->click();
    EXPECT_TRUE(transcriptHas("Are you sure you want to customize the nip and discard the changes you are making?"));
    EXPECT_EQ(panel->panelMode(), ucNIPPanel::Normal);
    EXPECT_EQ(text("Vitals", "Pulse")->text(), "80");
    EXPECT_TRUE(panel->dataChanged());

    ui::setScriptedAnswers({"Yes"});
    panel->cmdNipButton[2]->click();
    ASSERT_EQ(panel->panelMode(), ucNIPPanel::Customize);
    EXPECT_TRUE(text("Vitals", "Pulse")->text().isEmpty());
    EXPECT_EQ(rows("Vitals", "Rhythm")->rowCount(), 0);
    EXPECT_TRUE(panel->splitMain->isVisible());
    // The tabs are moved, not duplicated: in customize mode they hang in paneContent inside the
    // splitter, and on leaving they become a direct child of the panel again. Code that keeps
    // their parent across a change of mode would hold the wrong one.
    EXPECT_EQ(panel->atNips->parentWidget(), panel->paneContent);
    EXPECT_TRUE(panel->atCustomize->isVisible());
    // twipRect measures in twips, so the expected number does not hang on the screen's pixels. The
    // splitter starts at 1500 here and at 300 in a customize-only panel, where two of the panel's
    // own buttons are hidden.
    EXPECT_EQ(ucNIPPanel::twipRect(panel->splitMain).top(), 1500);
    // The panel's own three buttons are off as long as the mode lasts, so a NIP cannot be saved
    // from the emptied sheet; the way out is the pane's Close.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(panel->cmdNipButton[i]->isEnabled()) << i;
    expectIdle();
    // Typing into the emptied sheet is no change of the NIP.
    text("Vitals", "Pulse")->setText("99");
    EXPECT_FALSE(panel->dataChanged());

    button(1)->click();
    EXPECT_EQ(panel->panelMode(), ucNIPPanel::Normal);
    EXPECT_FALSE(panel->splitMain->isVisible());
    EXPECT_EQ(panel->atNips->parentWidget(), panel.get());
    EXPECT_EQ(text("Vitals", "Pulse")->text(), "72");
    EXPECT_FALSE(panel->dataChanged());
    EXPECT_FALSE(panel->cmdNipButton[0]->isEnabled());
    EXPECT_TRUE(panel->cmdNipButton[2]->isEnabled());
    // The last look goes to the database, because the sheet could show 72 while something else had
    // been written.
    EXPECT_EQ(p->cell(table("Vitals"), "Pulse", id), "72");
}

TEST_P(NipPanelCustomize, InANarrowPaneCustomizeModeTakesTheWidthItsPaneNeeds)
{
    makeStructure();
    makePanel();
    // The main window's pane: beside the tabs, at most 5000 twips wide.
    QSplitter host(Qt::Horizontal);
    host.setObjectName("host");
    auto* tabs = new QWidget(&host);
    tabs->setObjectName("tabs");
    tabs->setMinimumWidth(twips::toPixels(2000));
    host.addWidget(tabs);
    host.addWidget(panel.get());
    // The cap of 5000 twips is below the 6000 the pane needs. The panel has to lift its own
    // maximum on entering and put 5000 back on leaving; with the cap in force the splitter could
    // not give it the width.
    panel->setMaximumWidth(twips::toPixels(5000));
    host.resize(800, 600);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::mouseClick(panel->cmdNipButton[2], Qt::LeftButton);
    // Layout requests are posted, not carried out inside the click. Running the event loop lets
    // the splitter settle before widths and overlaps are measured.
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->panelMode(), ucNIPPanel::Customize);
    EXPECT_GE(panel->width(), twips::toPixels(6000));
    // The title band carries the tool bar and the close button.
    expectGeometrySound(panel.get(), {"lblCustomizeTitle", "lblMainTitle", "txtWholeDate"});
    QTest::mouseClick(button(1), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->panelMode(), ucNIPPanel::Normal);
    EXPECT_EQ(panel->maximumWidth(), twips::toPixels(5000));
    EXPECT_LE(panel->width(), twips::toPixels(5000));
    expectGeometrySound(panel.get(), {"lblMainTitle", "txtWholeDate"});
    panel->hide();
    // The splitter became the panel's parent when it was added, and a parent deletes its children.
    // The panel also belongs to the fixture's unique_ptr, so it must be taken out before the
    // splitter goes out of scope or it would be deleted twice.
    panel->setParent(nullptr);
}

TEST_P(NipPanelCustomize, ACustomizeOnlyPanelOpensInCustomizeModeAndNeverLeavesIt)
{
    showCustomizeOnlyPanel();
    ASSERT_EQ(panel->panelMode(), ucNIPPanel::Customize);
    EXPECT_FALSE(panel->cmdNipButton[0]->isVisible());
    EXPECT_FALSE(panel->cmdNipButton[2]->isVisible());
    EXPECT_EQ(panel->cmdNipButton[1]->text(), "Close");
    EXPECT_TRUE(panel->cmdNipButton[1]->isEnabled());
    EXPECT_FALSE(panel->cmdCloseNipCustomize->isVisible());
    EXPECT_EQ(ucNIPPanel::twipRect(panel->splitMain).top(), 300);
    // Three ways out are tried below: the panel's own Close, the pane's Close and a direct
    // CancelCustomizeNip. None may emit CloseNipPanel or change the mode, and the direct call
    // reports its refusal by returning false.
    QSignalSpy closed(panel.get(), &ucNIPPanel::CloseNipPanel);
    panel->cmdNipButton[1]->click();
    button(1)->click();
    EXPECT_FALSE(panel->CancelCustomizeNip());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(panel->panelMode(), ucNIPPanel::Customize);
    // A second show meets a panel that is already in the mode and must leave it there, not switch
    // it back or set it up as if it were new.
    panel->hide();
    panel->show();
    EXPECT_EQ(panel->panelMode(), ucNIPPanel::Customize);
}

// Cancel in a customize-only panel drops a field being made or edited, as
// leaving customize mode does in the full panel; twice over, through the real
// buttons, keys and boxes.
TEST_P(NipPanelCustomize, CancelInACustomizeOnlyPanelDropsTheFieldEdit)
{
    showCustomizeOnlyPanel();
    // Typed keys and real focus need an active window, which the window system grants some time
    // after the show; the test waits for it before the first click.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    ASSERT_EQ(panel->panelMode(), ucNIPPanel::Customize);
    const int v = g("Vitals");
    // Counted over all groups before anything is typed. The same number after each round proves
    // that the cancelled field was not stored.
    const int fieldsBefore = p->cn->scalar("SELECT COUNT(*) FROM DBFields").toInt();
    ui::clearScript();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // A new field, its caption typed, then Cancel and Yes.
        QTest::mouseClick(button(2), Qt::LeftButton);
        ASSERT_TRUE(panel->creatingField());
        QTest::mouseClick(panel->txtCustNip[1], Qt::LeftButton);
        QTest::keyClicks(panel->txtCustNip[1], "Weight kg");
        ASSERT_EQ(button(1)->text(), "Cancel");
        {
            // The answerer has to exist before the click: the box runs its own event loop inside
            // mouseClick, which returns only once the box has been closed.
            ModalAnswer yes("Yes");
            QTest::mouseClick(button(1), Qt::LeftButton);
            EXPECT_TRUE(yes.answered());
            EXPECT_EQ(yes.text(), "Are you sure you want to cancel creating this field?");
        }
        EXPECT_FALSE(panel->creatingField());
        expectIdle();
        EXPECT_EQ(panel->panelMode(), ucNIPPanel::Customize);
        // The window is active again once the box is gone, as the user's next click makes it.
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));

        // A shown field's caption changed, then Cancel and OK: the stored caption stays.
        QTest::mouseClick(control("Vitals", "Pulse"), Qt::LeftButton);
        ASSERT_EQ(panel->curField(), f(v, "Pulse"));
        ASSERT_EQ(panel->txtCustNip[1]->text(), "Pulse");
        QTest::mouseClick(panel->txtCustNip[1], Qt::LeftButton);
        // Select all, so that the keys replace the caption instead of being added to it.
        QTest::keyClick(panel->txtCustNip[1], Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(panel->txtCustNip[1], "Heart rate");
        ASSERT_EQ(button(1)->text(), "Cancel");
        {
            ModalAnswer ok("OK");
            QTest::mouseClick(button(1), Qt::LeftButton);
            EXPECT_TRUE(ok.answered());
            // The box names the field by its stored caption, not by the "Heart rate" just typed,
            // so the user can recognise which field is meant.
            EXPECT_TRUE(ok.text().startsWith("Changes have been made to the field [Pulse] in the group [Vitals]."))
                << ok.text().toStdString();
        }
        expectIdle();
        EXPECT_FALSE(panel->fieldEditPending());
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        // Nothing was stored, and the next field is shown without a question.
        EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFields").toInt(), fieldsBefore);
        EXPECT_EQ(fieldCell("fieldCaption", "Pulse").toString(), "Pulse");
        QTest::mouseClick(control("Vitals", "Pulse_Comments"), Qt::LeftButton);
        EXPECT_EQ(panel->txtCustNip[0]->text(), "Pulse_Comments");
        // Close with nothing pending leaves the panel in customize mode as it was.
        QTest::mouseClick(button(1), Qt::LeftButton);
        EXPECT_EQ(panel->panelMode(), ucNIPPanel::Customize);
        EXPECT_EQ(panel->txtCustNip[0]->text(), "Pulse_Comments");
        // Pulse is shown again so that the second round presses New with a field in the pane,
        // where the first round started from an idle one.
        QTest::mouseClick(control("Vitals", "Pulse"), Qt::LeftButton);
    }
}

TEST_P(NipPanelCustomize, NonAdministratorsAreRefusedAlsoAtACustomizeOnlyShow)
{
    makeStructure({"Vitals"});
    // A second practice whose user is not in the Admins group. The panel is initialized over its
    // connection, so the rights that count are those of the connection it was given.
    auto other = std::make_unique<Practice>(GetParam(), false);
    ASSERT_TRUE(other->ok());
    panel = std::make_unique<ucNIPPanel>();
    panel->Initialize(other->cn.get());
    panel->setCustomizeOnly(true);
    ui::clearTranscript();
    // Entering is tried by the show itself, so the refusal appears here and not at
    // setCustomizeOnly. The panel is left in normal mode with the pane hidden.
    panel->show();
    EXPECT_TRUE(transcriptHas("Only members of the Admins group can customize the NIP."));
    EXPECT_EQ(panel->panelMode(), ucNIPPanel::Normal);
    EXPECT_FALSE(panel->splitMain->isVisible());
}

// The pane ---------------------------------------------------------------------------

TEST_P(NipPanelCustomize, AFieldsControlShowsItsDefinitionAndIsHighlighted)
{
    makeStructure();
    makePanel();
    enter();
    select("Vitals", "Rhythm");
    const int v = g("Vitals");
    EXPECT_EQ(panel->curGroup(), v);
    EXPECT_EQ(panel->curField(), f(v, "Rhythm"));
    EXPECT_EQ(panel->txtCustNip[0]->text(), "Rhythm");
    EXPECT_EQ(panel->txtCustNip[1]->text(), "Rhythm");
    // A list has no text width of its own, so the width box reads "N/A". The text field
    // Pulse_Comments below shows its 50.
    EXPECT_EQ(panel->txtCustNip[2]->text(), "N/A");
    EXPECT_TRUE(panel->txtCustNip[2]->isEnabled());
    EXPECT_EQ(panel->cboCustNip[0]->currentText(), "List");
    EXPECT_EQ(panel->cboCustNip[1]->currentText(), "Do not Cascade");
    EXPECT_EQ(items(panel->lstNipChoices), QStringList({"Regular", "Irregular", "Paced"}));
    EXPECT_TRUE(ticked(panel->lstNipChoices).isEmpty());
    // Vitals has six fields but five rows, because Pulse and Pulse_Comments stand side by side in
    // row 1. The box offers rows, not fields, and Rhythm stands in the fourth.
    EXPECT_EQ(panel->cboCustNip[2]->count(), 5);
    EXPECT_EQ(panel->cboCustNip[2]->currentText(), "4");
    EXPECT_FALSE(button(0)->isEnabled());
    EXPECT_EQ(button(1)->text(), "Close");
    EXPECT_TRUE(button(3)->isEnabled());
    EXPECT_EQ(ucNIPPanel::backColor(panel->txtCustNip[1]), kWhite);
    EXPECT_EQ(ucNIPPanel::backColor(control("Vitals", "Rhythm")), kHighlight);
    // A field's caption label is found through the structure's ControlIndexLabel, as the field
    // number is not the index into lblNip. The label gets a frame while its field is shown and
    // must lose it when another is chosen.
    QLabel* rhythmLabel = panel->lblNip[panel->nip()->ControlIndexLabel(v, f(v, "Rhythm"))];
    EXPECT_NE(rhythmLabel->frameShape(), QFrame::NoFrame);

    // Another field: the first loses its highlight; a column-2 field shares its row's number.
    select("Vitals", "Pulse_Comments");
    EXPECT_EQ(panel->txtCustNip[0]->text(), "Pulse_Comments");
    EXPECT_EQ(panel->txtCustNip[2]->text(), "50");
    EXPECT_EQ(panel->cboCustNip[2]->currentText(), "1");
    EXPECT_EQ(ucNIPPanel::backColor(control("Vitals", "Rhythm")), kWhite);
    EXPECT_EQ(rhythmLabel->frameShape(), QFrame::NoFrame);

    // A pending change is asked about; Cancel keeps the pane, OK shows the other field.
    panel->txtCustNip[1]->setText("Pulse remarks");
    EXPECT_TRUE(panel->fieldEditPending());
    EXPECT_TRUE(button(0)->isEnabled());
    EXPECT_EQ(button(1)->text(), "Cancel");
    ui::setScriptedAnswers({"Cancel"});
    ui::clearTranscript();
    select("Vitals", "Position");
    EXPECT_TRUE(transcriptHas("Discard Customization Confirmation"));
    // The question gives the stored caption "Pulse notes", though the box already holds "Pulse
    // remarks". After Cancel the typed text and the current field must both stay, even though the
    // focus has already gone to Position.
    EXPECT_TRUE(transcriptHas("Changes have been made to the field [Pulse notes] in the group [Vitals]. \\n"
                              "Are you certain you want to discard those changes?"));
    EXPECT_EQ(panel->txtCustNip[1]->text(), "Pulse remarks");
    EXPECT_EQ(panel->curField(), f(v, "Pulse_Comments"));
    ui::setScriptedAnswers({"OK"});
    select("Vitals", "Position");
    EXPECT_EQ(panel->txtCustNip[0]->text(), "Position");
    EXPECT_EQ(panel->cboCustNip[0]->currentText(), "Combobox");
    EXPECT_EQ(items(panel->lstNipChoices), QStringList({"Sitting", "Standing"}));
    EXPECT_FALSE(panel->fieldEditPending());

    // A second focus on the field shown asks nothing and shows nothing again.
    panel->txtCustNip[1]->setText("Posture");
    ui::clearTranscript();
    // The focus can come back to the same control, for instance when a box closes. That is not
    // leaving the field, so it must neither ask nor load the definition again, which would wipe
    // out the "Posture" just typed.
    focusIn(control("Vitals", "Position"));
    EXPECT_TRUE(ui::transcript().isEmpty());
    EXPECT_EQ(panel->txtCustNip[1]->text(), "Posture");
}

TEST_P(NipPanelCustomize, AColumnOfAnEditContentGridSelectsItsOwnField)
{
    makeStructure();
    makePanel();
    enter();
    const int pl = g("Problem List");
    panel->atNips->setCurrentIndex(pl - 1);
    // One grid serves two fields here, Problems and Problems_Comments, so the focus alone cannot
    // tell which is meant. The panel has to go by the column under the mouse.
    auto* grid = qobject_cast<QTableView*>(control("Problem List", "Problems"));
    ASSERT_NE(grid, nullptr);
    NipListModel* rs = rows("Problem List", "Problems");
    const int second = rs->column("Problems_Comments");
    // The column's place is asked of the grid and the press put 3 pixels inside it, so the test
    // holds whatever the column widths are.
    press(grid->viewport(), QPoint(grid->columnViewportPosition(second) + 3, 5));
    EXPECT_EQ(panel->curField(), f(pl, "Problems_Comments"));
    EXPECT_EQ(panel->txtCustNip[0]->text(), "Problems_Comments");
    EXPECT_EQ(panel->cboCustNip[0]->currentText(), "List-Editcontent");
    EXPECT_FALSE(panel->lstNipChoices->isEnabled());
    press(grid->viewport(), QPoint(grid->columnViewportPosition(rs->column("Problems")) + 3, 5));
    EXPECT_EQ(panel->txtCustNip[0]->text(), "Problems");
    // The highlight goes to the whole grid, whichever of its columns was pressed, because both
    // fields share the control.
    EXPECT_EQ(ucNIPPanel::backColor(grid), kHighlight);
}

TEST_P(NipPanelCustomize, UnknownTypesAndRulesAreShownAsText)
{
    makeStructure({"Vitals"});
    // The row is changed before the panel is made, since the panel reads the definitions when it
    // loads the structure.
    p->execAdmin("UPDATE DBFields SET [DisplayType]='SLIDER', [InitialValueRuleID]=7 WHERE [fieldName]='Level'");
    ui::setScriptedAnswers({"OK"});
    makePanel();
    enter();
    const int v = g("Vitals");
    ASSERT_TRUE(panel->vShowFieldCustomization(v, f(v, "Level")));
    // Index -1 with a text means the box shows a value that is not one of its choices. An unknown
    // type stays visible as it is stored instead of being shown as one of the known types.
    EXPECT_EQ(panel->cboCustNip[0]->currentIndex(), -1);
    EXPECT_EQ(panel->cboCustNip[0]->currentText(), "SLIDER");
    EXPECT_EQ(panel->cboCustNip[1]->currentText(), "Error: 7");
}

TEST_P(NipPanelCustomize, NamesAreCleanedCheckedAndColoured)
{
    struct Case {
        QString text, cleaned;
        bool charsValid;
    };
    // Cleaning drops everything before the first letter where a digit or underscore leads, then
    // blanks and special characters: "12 Blood Pressure (sys)" becomes "BloodPressuresys" and
    // "_9abc" becomes "abc". An underscore further in stays, as in Plain_1. The flag speaks of the
    // text as typed. A hyphen passes both functions, yet the pane still marks "a-b" red further
    // down, so these two are not the whole check.
    const Case cases[] = {
        {"12 Blood Pressure (sys)", "BloodPressuresys", false},
        {"_9abc", "abc", false},
        {"-dash", "-dash", true},
        {"", "", true},
        {"a$b%c@d#e[f]g'h\"i", "abcdefghi", false},
        {"Plain_1", "Plain_1", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ucNIPPanel::szCleanFieldName(c.text), c.cleaned) << c.text.toStdString();
        EXPECT_EQ(ucNIPPanel::bIsFieldNameCharValid(c.text), c.charsValid) << c.text.toStdString();
    }

    makeStructure({"Vitals"});
    makePanel();
    enter();
    button(2)->click();
    EXPECT_TRUE(panel->creatingField());
    EXPECT_TRUE(panel->txtCustNip[1]->isEnabled());
    EXPECT_FALSE(button(3)->isEnabled());
    // While the name has not been typed by hand, it follows the caption in cleaned form. Once "Bp
    // value" has been typed into the name box, the next caption leaves it alone, so a chosen name
    // is not overwritten.
    panel->txtCustNip[1]->setText("12 Blood Pressure (sys)");
    EXPECT_EQ(panel->txtCustNip[0]->text(), "BloodPressuresys");
    EXPECT_TRUE(panel->fieldEditPending());
    panel->txtCustNip[0]->setText("Bp value");
    // Red text warns while typing, but the bad name stays in the box. The refusal comes at Save,
    // before anything is written.
    EXPECT_EQ(panel->txtCustNip[0]->palette().color(QPalette::Text), QColor(255, 0, 0));
    panel->txtCustNip[1]->setText("Other caption");
    EXPECT_EQ(panel->txtCustNip[0]->text(), "Bp value");
    // A name the database cannot take is refused like a forbidden character.
    panel->txtCustNip[0]->setText("a-b");
    EXPECT_EQ(panel->txtCustNip[0]->palette().color(QPalette::Text), QColor(255, 0, 0));
    panel->txtCustNip[0]->setText("Bp value");
    ui::clearTranscript();
    button(0)->click();
    EXPECT_TRUE(transcriptHas("Field Name Validation"));
    EXPECT_TRUE(transcriptHas("The field name (Bp value) is not a valid field name.  \\n\\nField names cannot "
                              "contain spaces, quotation marks, or special characters and must begin with a letter."));
    EXPECT_TRUE(panel->creatingField());
    EXPECT_EQ(panel->txtCustNip[0]->text(), "Bp value");
    EXPECT_EQ(fieldRows("Bp value"), 0);
    panel->txtCustNip[0]->setText("BpValue");
    EXPECT_NE(panel->txtCustNip[0]->palette().color(QPalette::Text), QColor(255, 0, 0));

    // The width is corrected when the box is left.
    const std::pair<QString, QString> widths[] = {{"300", "255"}, {"-5", "0"}, {"abc", "0"}, {"N/A", "0"}, {"40", "40"}};
    // The width is kept between 0 and 255. 300 is cut to 255, -5 is raised to 0, and a text that
    // is no number, "N/A" among them, counts as 0; 40 is within the range and stays.
    for (const auto& [typed, corrected] : widths) {
        panel->txtCustNip[2]->setText(typed);
        focusOut(panel->txtCustNip[2]);
        EXPECT_EQ(panel->txtCustNip[2]->text(), corrected) << typed.toStdString();
    }
}

// Field definitions in the database ------------------------------------------------------

TEST_P(NipPanelCustomize, FieldsAreCreatedEditedMovedAndDeleted)
{
    makeStructure();
    makePanel();
    enter();
    const int v = g("Vitals");
    panel->atNips->setCurrentIndex(v - 1);
    const int fieldsBefore = p->cn->scalar("SELECT COUNT(*) FROM DBFields").toInt();

    // New field.
    button(2)->click();
    // Only the caption is typed. The name Weightkg comes from it with the blank dropped, and is
    // what the rows and the column are looked up by below.
    panel->txtCustNip[1]->setText("Weight kg");
    panel->cboCustNip[0]->setCurrentIndex(panel->cboCustNip[0]->findText("Text"));
    panel->cboCustNip[1]->setCurrentIndex(panel->cboCustNip[1]->findText("Cascade Item"));
    panel->txtCustNip[2]->setText("20");
    ui::clearTranscript();
    button(0)->click();
    ASSERT_EQ(fieldRows("Weightkg"), 1) << ui::transcript().join("\n").toStdString()
                                        << p->errorLog().join("\n").toStdString();
    EXPECT_EQ(fieldCell("MaxLength", "Weightkg").toInt(), 20);
    // The rule is picked by its text, "Cascade Item", and stored as its number, 1.
    EXPECT_EQ(fieldCell("InitialValueRuleID", "Weightkg").toInt(), 1);
    EXPECT_EQ(fieldCell("fieldCaption", "Weightkg").toString(), "Weight kg");
    EXPECT_EQ(fieldCell("DisplayType", "Weightkg").toString().toUpper(), "TEXT");
    // A field lives in two places: its row in DBFields and a column in the group's table. Both
    // have to be there, or the definition would point at nothing.
    EXPECT_TRUE(columnsOf(table("Vitals")).contains("weightkg"));
    EXPECT_FALSE(panel->creatingField());
    expectIdle();
    ASSERT_NE(text("Vitals", "Weightkg"), nullptr);
    EXPECT_EQ(panel->panelMode(), ucNIPPanel::Customize);

    // A duplicate name, in any letter case and with blanks around it, keeps the pane.
    button(2)->click();
    panel->txtCustNip[1]->setText("Pulse again");
    panel->txtCustNip[0]->setText("PULSE");
    ui::clearTranscript();
    button(0)->click();
    EXPECT_TRUE(transcriptHas("The field name already exists in this Nip group.  Field names cannot be duplicated."));
    EXPECT_TRUE(panel->creatingField());
    EXPECT_EQ(panel->txtCustNip[0]->text(), "PULSE");
    // One more than at the start, for Weightkg; the refused duplicate has added no row.
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFields").toInt(), fieldsBefore + 1);

    // Leaving the new field for another asks first.
    ui::setScriptedAnswers({"No"});
    ui::clearTranscript();
    select("Vitals", "Rhythm");
    EXPECT_TRUE(transcriptHas("Are you sure you want to cancel creating this field?"));
    EXPECT_TRUE(transcriptHas("Cancel field creation"));
    EXPECT_TRUE(panel->creatingField());
    ui::setScriptedAnswers({"Yes"});
    select("Vitals", "Rhythm");
    ASSERT_EQ(panel->txtCustNip[0]->text(), "Rhythm");

    // Edit: rename, new caption, a choice added and ticked, moved to the first row.
    panel->txtCustNip[0]->setText("HeartRhythm");
    panel->txtCustNip[1]->setText("Heart rhythm");
    ui::setScriptedAnswers({"Bradycardic"});
    // Button 0 beside the choices adds one and takes its text from the scripted answer. The new
    // choice goes to the end, so after Regular, Irregular and Paced it is item 3.
    panel->cmdNipChoices[0]->click();
    panel->lstNipChoices->item(3)->setCheckState(Qt::Checked);
    // Index 0 of the order box is row 1. Rhythm moves there from row 4, and Pulse, which had row
    // 1, goes down to row 2.
    panel->cboCustNip[2]->setCurrentIndex(0);
    button(0)->click();
    EXPECT_EQ(fieldRows("Rhythm"), 0);
    ASSERT_EQ(fieldRows("HeartRhythm"), 1) << p->errorLog().join("\n").toStdString();
    EXPECT_EQ(fieldCell("fieldCaption", "HeartRhythm").toString(), "Heart rhythm");
    EXPECT_TRUE(columnsOf(table("Vitals")).contains("heartrhythm"));
    EXPECT_FALSE(columnsOf(table("Vitals")).contains("rhythm"));
    // The tick is stored as -1 in the DefaultValue of the choice's row. The rows are tied to the
    // field by its name, so a rename has to carry them along; finding Bradycardic under
    // HeartRhythm proves both.
    EXPECT_EQ(p->cn->scalar("SELECT [DefaultValue] FROM DBFieldValues WHERE [FieldName]='HeartRhythm' AND "
                            "[FieldValue]='Bradycardic'")
                  .toInt(),
              -1);
    cNIP* n = panel->nip();
    EXPECT_EQ(n->RowIndex(v, f(v, "HeartRhythm")), 1);
    EXPECT_EQ(n->RowIndex(v, f(v, "Pulse")), 2);
    EXPECT_EQ(n->ChoiceListCount(v, f(v, "HeartRhythm")), 4);
    expectIdle();

    // Renaming to another field's name is refused.
    select("Vitals", "Position");
    panel->txtCustNip[0]->setText("pulse");
    ui::clearTranscript();
    button(0)->click();
    EXPECT_TRUE(transcriptHas("The field name already exists in this Nip group."));
    EXPECT_EQ(fieldRows("Position"), 1);
    EXPECT_EQ(panel->txtCustNip[0]->text(), "pulse");
    // "pulse" is still pending in the pane after the refusal, so choosing the next field asks
    // whether to discard it. This OK answers that question.
    ui::setScriptedAnswers({"OK"});

    // Delete: the question's own answer (Enter) and Cancel keep it, OK removes definition, column and control.
    select("Vitals", "Level");
    ASSERT_EQ(panel->txtCustNip[0]->text(), "Level");
    // With no answer scripted, a box gets its own default. The transcript line ends in a tab and
    // the answer given, which shows that the default of the delete question is Cancel.
    ui::setScriptedAnswers({});
    button(3)->click();
    EXPECT_TRUE(ui::transcript().last().endsWith("\tCancel")) << ui::transcript().last().toStdString();
    EXPECT_EQ(fieldRows("Level"), 1);
    ui::setScriptedAnswers({"Cancel"});
    button(3)->click();
    EXPECT_EQ(fieldRows("Level"), 1);
    ui::setScriptedAnswers({"OK"});
    ui::clearTranscript();
    button(3)->click();
    EXPECT_TRUE(transcriptHas("Are you certain you wish to delete this field?  All data in the field will be "
                              "permenantly lost."));
    EXPECT_EQ(fieldRows("Level"), 0);
    EXPECT_FALSE(columnsOf(table("Vitals")).contains("level"));
    EXPECT_EQ(f(v, "Level"), 0);
    // A combobox carries "group::field" in its Tag. Vitals had seven fields with Weightkg and has
    // six now, so no box may still be tagged with field 7 of the group; a leftover one would
    // belong to a field that no longer exists.
    for (QComboBox* c : panel->cboNip)
        EXPECT_NE(c->property("Tag").toString(), QString::number(v) + "::" + QString::number(panel->nip()->FieldCount(v) + 1));
    expectIdle();
}

// Another administrator saves the caption of the field this one is editing:
// Save is refused with one box naming the caption, nothing is written and the
// pane keeps what was typed; once the edit is cancelled, the field shows the
// stored caption, and a change saved from there keeps it. Twice, through the
// real buttons, keys and boxes.
TEST_P(NipPanelCustomize, ADefinitionChangedOnAnotherWorkstationIsToldAndTheEntriesKept)
{
    makeStructure({"Vitals"});
    makePanel();
    ui::clearScript();  // the real message boxes
    // A closed box leaves the panel inactive until the window is activated again. The lambda's
    // ASSERT returns from the lambda alone, so the calls are wrapped in ASSERT_NO_FATAL_FAILURE to
    // end the test as well.
    const auto activate = [&] {
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    };
    const auto typeOver = [&](QLineEdit* box, const QString& keys) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, keys);
    };
    const auto showPulse = [&] {
        QTest::mouseClick(panel->cmdNipButton[2], Qt::LeftButton);
        ASSERT_EQ(panel->panelMode(), ucNIPPanel::Customize);
        ASSERT_NO_FATAL_FAILURE(activate());
        QTest::mouseClick(text("Vitals", "Pulse"), Qt::LeftButton);
        ASSERT_EQ(panel->txtCustNip[0]->text(), "Pulse");
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The round's number is part of both captions, so the second round cannot pass on a value
        // left over from the first.
        const QString theirs = "Heart rate " + QString::number(round);
        const QString mine = "Pulse per minute " + QString::number(round);
        ASSERT_NO_FATAL_FAILURE(activate());
        ASSERT_NO_FATAL_FAILURE(showPulse());
        typeOver(panel->txtCustNip[1], mine);
        // Written over the administrator's connection after the pane has read the field and before
        // Save. The panel can notice it only by comparing the stored row with what it read when
        // the field was shown.
        ASSERT_TRUE(p->adminCn->execute("UPDATE DBFields SET [fieldCaption]=? WHERE [fieldName]='Pulse'", {theirs}));
        {
            ModalAnswer ok("OK", true);
            QTest::mouseClick(button(0), Qt::LeftButton);
            ASSERT_NO_FATAL_FAILURE(activate());
            ASSERT_EQ(ok.texts().size(), 1) << ok.texts().join('\n').toStdString();
            EXPECT_TRUE(ok.texts()[0].startsWith(
                "Another workstation has changed these fields of this NIP field since you opened this window:"))
                << ok.texts()[0].toStdString();
            EXPECT_TRUE(ok.texts()[0].contains("    Field Caption\r\n")) << ok.texts()[0].toStdString();
        }
        EXPECT_EQ(fieldCell("fieldCaption", "Pulse").toString(), theirs);
        EXPECT_EQ(panel->txtCustNip[1]->text(), mine);
        EXPECT_TRUE(panel->fieldEditPending());
        // The refusal puts the focus into the box of the changed property, so the user lands at
        // the entry in question.
        EXPECT_TRUE(panel->txtCustNip[1]->hasFocus());
        // Saved again as it stands: refused again.
        {
            // The refusal must not take the other caption as the new starting point. If it did,
            // this second Save would find no difference and write over the other administrator's
            // caption.
            ModalAnswer ok("OK", true);
            QTest::mouseClick(button(0), Qt::LeftButton);
            ASSERT_NO_FATAL_FAILURE(activate());
            EXPECT_EQ(ok.texts().size(), 1);
        }
        EXPECT_EQ(fieldCell("fieldCaption", "Pulse").toString(), theirs);
        {
            ModalAnswer ok("OK", true);
            // In the full panel Cancel drops the edit and leaves customize mode in one go, so the
            // mode has to be entered again before the field is read afresh.
            QTest::mouseClick(button(1), Qt::LeftButton);  // Cancel, its question answered OK
            ASSERT_NO_FATAL_FAILURE(activate());
        }
        ASSERT_EQ(panel->panelMode(), ucNIPPanel::Normal);

        ASSERT_NO_FATAL_FAILURE(showPulse());
        EXPECT_EQ(panel->txtCustNip[1]->text(), theirs);
        // Only the width is changed, to 12 and in the second round to 13. The caption must then
        // come out of the save as the other administrator stored it.
        typeOver(panel->txtCustNip[2], QString::number(12 + round));
        {
            ModalAnswer ok("OK", true);
            QTest::mouseClick(button(0), Qt::LeftButton);
            ASSERT_NO_FATAL_FAILURE(activate());
            EXPECT_TRUE(ok.texts().isEmpty()) << ok.texts().join('\n').toStdString();
        }
        EXPECT_EQ(fieldCell("fieldCaption", "Pulse").toString(), theirs);
        EXPECT_EQ(fieldCell("MaxLength", "Pulse").toInt(), 12 + round);
        QTest::mouseClick(button(1), Qt::LeftButton);  // Close
        ASSERT_EQ(panel->panelMode(), ucNIPPanel::Normal);
    }
}

TEST_P(NipPanelCustomize, AFailedSaveKeepsThePaneAndCreatesTheFieldOnlyOnce)
{
    makeStructure({"Vitals"});
    makePanel();
    enter();
    // A column without a definition makes the creation fail in the database.
    ASSERT_TRUE(p->adminCn->addColumn(table("Vitals"), {"Stray", "dbText", 50, 0}));
    button(2)->click();
    panel->txtCustNip[1]->setText("Stray");
    panel->cboCustNip[0]->setCurrentIndex(0);
    ui::clearTranscript();
    button(0)->click();
    EXPECT_TRUE(transcriptHas("An error occured while saving this field.  Please try again."));
    EXPECT_EQ(fieldRows("Stray"), 0);
    EXPECT_TRUE(panel->creatingField());
    EXPECT_EQ(panel->txtCustNip[0]->text(), "Stray");
    // The six fields of Vitals. The failed one must be gone from the structure in memory too, or
    // the next attempt would count it as a duplicate.
    EXPECT_EQ(panel->nip()->FieldCount(g("Vitals")), 6);

    // A rename onto that column fails the same way and changes nothing.
    ui::setScriptedAnswers({"Yes"});
    select("Vitals", "Position");
    panel->txtCustNip[0]->setText("Stray");
    ui::clearTranscript();
    button(0)->click();
    EXPECT_TRUE(transcriptHas("An error occured while saving this field.  Please try again."));
    EXPECT_EQ(fieldRows("Position"), 1);
    EXPECT_EQ(panel->txtCustNip[0]->text(), "Stray");
    EXPECT_TRUE(button(0)->isEnabled());

    // Without the stray column, the new field is created once.
    ASSERT_TRUE(p->adminCn->dropColumn(table("Vitals"), "Stray"));
    // The failed rename is still pending and New asks about it first. OK discards it, so that the
    // pane is free for a new field.
    ui::setScriptedAnswers({"OK"});
    button(2)->click();
    panel->txtCustNip[1]->setText("Stray");
    button(0)->click();
    EXPECT_EQ(fieldRows("Stray"), 1);
    // Six and the one new field. If an earlier failure had left its field behind, the count would
    // be higher.
    EXPECT_EQ(panel->nip()->FieldCount(g("Vitals")), 7);
}

// A further workstation's panel, logged on through the share's path as an
// administrator, the share taken away while a new field is typed: Save, clicked
// twice, says in one box each time, in the log-on's words, that the practice
// folder is away; the pane keeps what was typed, nothing is stored and nothing
// is made where the share was (no workgroup file there). The share back, the
// same Save creates the field once.
TEST_P(NipPanelCustomize, ASaveWithTheShareAwaySaysThePracticeFolderAndKeepsThePane)
{
    // Only a file practice is reached through a folder that can be taken away; a database server
    // has none, so the test is skipped there.
    if (GetParam() != Kind::SQLite)
        GTEST_SKIP() << "the practice folder of a file practice";
    makeStructure({"Vitals"});
    QTemporaryDir ws;
    const QString at = ws.path() + "/mnt/practice";
    // Declared before the connection that uses it: locals are destroyed in reverse order, so the
    // connection is gone before its share.
    sharemount::Share share(p->inst->root(), at);
    platform::db::Connection shared;
    ASSERT_TRUE(shared.open(at + "/Database/scrivmain.mdb", at + "/KZV1.MDW", p->inst->userName(),
                            p->inst->password()))
        << shared.lastError().toStdString();
    panel = std::make_unique<ucNIPPanel>();
    panel->resize(600, 560);
    panel->show();
    // The panel works over the connection opened through the share's path, while the fixture's
    // checks go on using its own. That is how the stored rows can be counted while the share is
    // away.
    panel->Initialize(&shared);
    enter();
    QTest::mouseClick(button(2), Qt::LeftButton);
    QTest::mouseClick(panel->txtCustNip[1], Qt::LeftButton);
    QTest::keyClicks(panel->txtCustNip[1], "Oxygen");
    ASSERT_EQ(panel->txtCustNip[0]->text(), "Oxygen");
    panel->cboCustNip[0]->setCurrentIndex(0);
    const QString displayType = panel->cboCustNip[0]->currentText();

    // Taken away after the caption and type have been entered, so that Save is the first step to
    // meet it.
    share.takeAway();
    // The expected words come from the same function the settings offer, so the test follows that
    // text if it is changed.
    const QString away = platform::settings::practiceFolderAwayText(at);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ui::clearTranscript();
        QTest::mouseClick(button(0), Qt::LeftButton);
        const QStringList shown = ui::transcript();
        // Exactly one box for each click: a second one, such as the general message for a failed
        // save, would make the size 2.
        ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
        EXPECT_TRUE(shown[0].contains(ui::escapeField(away))) << shown[0].toStdString();
        EXPECT_TRUE(panel->creatingField());
        EXPECT_EQ(panel->txtCustNip[0]->text(), "Oxygen");
        EXPECT_EQ(panel->txtCustNip[1]->text(), "Oxygen");
        EXPECT_EQ(panel->cboCustNip[0]->currentText(), displayType);
        EXPECT_TRUE(button(0)->isEnabled());
    }
    // Opening a database file that is not there could create it. The folder under the mount must
    // stay empty, or a later log-on would find files that do not belong to the practice.
    EXPECT_EQ(share.inEmptyFolder(), QStringList());
    EXPECT_EQ(fieldRows("Oxygen"), 0);

    share.bringBack();
    ui::clearTranscript();
    QTest::mouseClick(button(0), Qt::LeftButton);
    EXPECT_EQ(ui::transcript(), QStringList());
    EXPECT_EQ(fieldRows("Oxygen"), 1);
    EXPECT_FALSE(panel->creatingField());
}

// Groups ----------------------------------------------------------------------------------

TEST_P(NipPanelCustomize, GroupsAreMadeAndDeletedWithTheirTables)
{
    makeStructure();
    makePanel();
    enter();
    const int before = p->cn->scalar("SELECT COUNT(*) FROM DBFieldGroups").toInt();
    // "<Cancel>" is the script's way to press Cancel in an input box. A name made of blanks counts
    // as no name, so neither answer makes a group.
    for (const QString& answer : {QString("<Cancel>"), QString("   ")}) {
        ui::setScriptedAnswers({answer});
        panel->actNewNipGroup->trigger();
        EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldGroups").toInt(), before);
    }
    ui::setScriptedAnswers({"Labs"});
    ui::clearTranscript();
    panel->vToolClick("ID_NewNipGroup");
    EXPECT_TRUE(transcriptHas("What is the name of the group you would like to create"));
    EXPECT_TRUE(transcriptHas("New group name"));
    // Three groups from the structure and the new one. It is also made the current tab, so that
    // fields can be added to it at once.
    ASSERT_EQ(panel->atNips->count(), 4);
    EXPECT_EQ(panel->atNips->tabText(panel->atNips->currentIndex()), "Labs");
    const QString labsTable = table("Labs");
    EXPECT_TRUE(p->cn->hasTable(labsTable));
    EXPECT_EQ(panel->panelMode(), ucNIPPanel::Customize);

    // The menu tool itself does nothing; a right press on the tab captions opens its drop-down.
    panel->vToolClick("ID_CustomizeNipGroup");
    EXPECT_EQ(panel->atNips->count(), 4);
    EXPECT_EQ(panel->toolCustomizeNipGroup->objectName(), "ID_CustomizeNipGroup");
    EXPECT_EQ(panel->toolCustomizeNipGroup->menu(), panel->mnuCustomizeNipGroup);
    QTabBar* bar = panel->atNips->tabBar();
    press(bar, bar->tabRect(0).center(), Qt::RightButton);
    EXPECT_TRUE(panel->mnuCustomizeNipGroup->isVisible());
    panel->mnuCustomizeNipGroup->hide();

    // Deleting the second tab's group twice deletes the two groups shown there.
    const QString problemTable = table("Problem List"), emptyTable = table("Empty");
    panel->atNips->setCurrentIndex(1);
    ui::setScriptedAnswers({"Cancel"});
    ui::clearTranscript();
    panel->actDeleteNipGroup->trigger();
    EXPECT_TRUE(transcriptHas("Delete Group Confirmation"));
    EXPECT_EQ(panel->atNips->count(), 4);
    ui::setScriptedAnswers({"OK"});
    // Removing Problem List from tab 1 moves Empty up to that place. The current tab is set again
    // before the second deletion, so the test does not hang on which tab the panel selects by
    // itself.
    panel->vDeleteNipGroup();
    ASSERT_EQ(panel->atNips->count(), 3);
    EXPECT_FALSE(p->cn->hasTable(problemTable));
    EXPECT_TRUE(p->cn->hasTable(emptyTable));
    EXPECT_EQ(panel->atNips->tabText(1), "Empty");
    panel->atNips->setCurrentIndex(1);
    ui::setScriptedAnswers({"OK"});
    panel->vDeleteNipGroup();
    ASSERT_EQ(panel->atNips->count(), 2);
    EXPECT_FALSE(p->cn->hasTable(emptyTable));
    EXPECT_EQ(panel->atNips->tabText(0), "Vitals");
    EXPECT_EQ(panel->atNips->tabText(1), "Labs");
    // One group made and two deleted: before + 1 - 2.
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldGroups").toInt(), before - 1);
    // Deleting a group has to take its field definitions along, not just its table.
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFields WHERE [fieldName] LIKE 'Problems%'").toInt(), 0);

    // A field of the new group, and a tab change back to it selects that only field.
    panel->atNips->setCurrentIndex(1);
    button(2)->click();
    panel->txtCustNip[1]->setText("Sodium");
    panel->cboCustNip[0]->setCurrentIndex(0);
    button(0)->click();
    ASSERT_EQ(fieldRows("Sodium"), 1);
    // Vitals has several fields, so going there leaves the pane idle. Going back to Labs shows
    // Sodium without a click, as there is just one field to choose.
    panel->atNips->setCurrentIndex(0);
    expectIdle();
    panel->atNips->setCurrentIndex(1);
    EXPECT_EQ(panel->txtCustNip[0]->text(), "Sodium");
}

// The customize pane's new choice (its Add button) and a new group (the tab
// captions' menu, by its caption) are asked in the real input box; what is
// pasted there keeps to what keys type: a spreadsheet cell's tab and line
// break, Esc and Del pasted with the name, by any way of pasting, never reach
// the choice stored with the field nor the group's name. Twice in one session,
// each box taking another way the second time.
TEST_P(NipPanelCustomize, ANewChoiceAndANewGroupPastedIntoTheirBoxesAreTyped)
{
    using pasteroad::Way;
    makeStructure({"Vitals"});
    makePanel();
    ui::clearScript();  // the real boxes
    // Tab, carriage return, line feed, Esc, Del and the next-line character U+0085. They reach the
    // clipboard but must not reach the stored texts.
    const QString controls = QString::fromUtf8("\t\r\n\x1b\x7f\u0085");
    const Way ways[] = {Way::CtrlV, Way::Menu, Way::ShiftInsert, Way::Drop};
    const auto activate = [&] {
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    };
    // The input box that the click brings up, the words pasted into it with
    // the control characters around and inside them, then OK; its prompt.
    const auto pasteIntoTheBox = [&](const std::function<void()>& click, const QString& words, Way way) {
        SCOPED_TRACE(words.toStdString() + " by " + pasteroad::nameOf(way));
        QString prompt;
        ModalSteps steps;
        steps.then([&](QWidget* window) {
            auto* label = window->findChild<QLabel*>();
            auto* edit = window->findChild<QLineEdit*>();
            ASSERT_TRUE(label && edit);
            prompt = window->windowTitle() + "|" + label->text();
            // The words are split after three characters, so that control characters stand inside
            // them as well as around them: "Flutter 0" is pasted as "Flu" and "tter 0" with the
            // characters between. Trimming the ends would not be enough to pass.
            ASSERT_TRUE(pasteroad::paste(edit, controls + words.left(3) + controls + words.mid(3) + controls, way));
            EXPECT_EQ(edit->text(), words);
            EXPECT_TRUE(ModalSteps::click(window, "OK"));
        });
        click();
        // No step left means the box did come up, and an empty list of extra windows means nothing
        // else did.
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join(", ").toStdString();
        return prompt;
    };
    const int groups = p->cn->scalar("SELECT COUNT(*) FROM DBFieldGroups").toInt();
    QTest::mouseClick(panel->cmdNipButton[2], Qt::LeftButton);
    ASSERT_EQ(panel->panelMode(), ucNIPPanel::Customize);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(activate());
        QTabBar* bar = panel->atNips->tabBar();
        // The second round starts on the group made in the first, so the Vitals tab has to be
        // clicked before its controls can be.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(g("Vitals") - 1).center());
        auto* rhythm = qobject_cast<QTableView*>(control("Vitals", "Rhythm"));
        ASSERT_TRUE(rhythm);
        NipListModel* rs = rows("Vitals", "Rhythm");
        QTest::mouseClick(rhythm->viewport(), Qt::LeftButton, {},
                          rhythm->visualRect(rs->index(0, rs->column("Rhythm"))).center());
        ASSERT_EQ(panel->txtCustNip[0]->text(), "Rhythm");
        const QString choice = "Flutter " + QString::number(round);
        // The index gives each box two ways over the two rounds: the choice takes ways 0 and 2,
        // Ctrl+V and Shift+Insert, and the group takes ways 1 and 3, the menu and the drop.
        EXPECT_EQ(pasteIntoTheBox([&] { QTest::mouseClick(panel->cmdNipChoices[0], Qt::LeftButton); }, choice,
                                  ways[2 * round % 4]),
                  ui::applicationTitle() + "|What is the new item?");
        ASSERT_NO_FATAL_FAILURE(activate());
        EXPECT_EQ(items(panel->lstNipChoices).last(), choice);
        QTest::mouseClick(button(0), Qt::LeftButton);
        EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldValues WHERE [FieldName]='Rhythm' AND [FieldValue]=?",
                                {choice})
                      .toInt(),
                  1);
        // Three choices from the structure and one for each round so far: 4 after the first, 5
        // after the second.
        EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldValues WHERE [FieldName]='Rhythm'").toInt(), 4 + round);

        const QString group = "Labs " + QString::number(round);
        EXPECT_EQ(pasteIntoTheBox(
                      [&] {
                          // Stands ready before the right click, because it has to choose from the
                          // menu that the click opens. The wait after the click gives the menu
                          // time to be answered.
                          PopupChooser choose({"New Nip Group"});
                          QTest::mouseClick(bar, Qt::RightButton, {}, bar->tabRect(0).center());
                          (void)QTest::qWaitFor([&] { return choose.levelsChosen() == 1; }, 3000);
                      },
                      group, ways[(2 * round + 1) % 4]),
                  "New group name|What is the name of the group you would like to create");
        ASSERT_NO_FATAL_FAILURE(activate());
        EXPECT_EQ(panel->atNips->tabText(panel->atNips->currentIndex()), group);
        EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldGroups WHERE [GroupName]=?", {group}).toInt(), 1);
    }
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldGroups").toInt(), groups + 2);
}

TEST_P(NipPanelCustomize, ATabChangeWaitsForThePendingField)
{
    makeStructure();
    makePanel();
    enter();
    select("Vitals", "Pulse");
    panel->txtCustNip[1]->setText("Heart rate");
    QTabBar* bar = panel->atNips->tabBar();
    // One Cancel for each of the three ways to change the tab tried below: the mouse, the arrow
    // key and Ctrl+Tab. Each must ask before the tab changes, since by then the field's controls
    // would already be out of sight.
    ui::setScriptedAnswers({"Cancel", "Cancel", "Cancel"});
    ui::clearTranscript();
    press(bar, bar->tabRect(1).center());
    EXPECT_EQ(panel->atNips->currentIndex(), 0);
    EXPECT_EQ(panel->txtCustNip[1]->text(), "Heart rate");
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &right);
    QKeyEvent ctrlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    // Sent to the tab widget, not to its bar, because QTabWidget handles Ctrl+Tab itself. The
    // panel has to watch both widgets.
    QCoreApplication::sendEvent(panel->atNips, &ctrlTab);
    EXPECT_EQ(panel->atNips->currentIndex(), 0);
    EXPECT_EQ(ui::transcript().filter("Discard Customization Confirmation").size(), 3);
    ui::setScriptedAnswers({"OK"});
    // Whether a tab changes on the press or on the release depends on the style. With both events
    // sent, the click is complete either way.
    QMouseEvent release(QEvent::MouseButtonRelease, bar->tabRect(1).center(), bar->mapToGlobal(bar->tabRect(1).center()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    press(bar, bar->tabRect(1).center());
    QCoreApplication::sendEvent(bar, &release);
    EXPECT_EQ(panel->atNips->currentIndex(), 1);
    expectIdle();
}

// The choice list -----------------------------------------------------------------------------

// Drag events go to the list's handler directly: Qt delivers a drop event only
// inside a drag the window system runs.

class ChoiceDrag {
public:
    ChoiceDrag(ucNIPPanel* panel) : mPanel(panel) {}
    // The row's place is looked up when it is asked for, so it follows the list as it is at that
    // moment, including the spare item that stands at the end during a drag.
    QPoint at(int row) const
    {
        return mPanel->lstNipChoices->visualItemRect(mPanel->lstNipChoices->item(row)).center();
    }
    // Drags the item from one row onto another (the insert mark there); true when dropped.
    bool drag(int from, int onto, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int* markShown = nullptr)
    {
        QListWidget* list = mPanel->lstNipChoices;
        // The drag takes the current item, so the source row is chosen by making it current.
        list->setCurrentRow(from);
        QMimeData* data = mPanel->vChoiceDragStart();
        if (!data)
            return false;
        // Built after the drag has started, because a target equal to the number of choices is the
        // spare item, which exists only from then on. Both move and copy are offered; the
        // modifiers decide which it becomes.
        QDragMoveEvent move(at(onto), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, modifiers);
        mPanel->choiceDragEvent(&move);
        // Read between the move and the drop, while the mark still shows where the item would be
        // inserted.
        if (markShown)
            *markShown = mPanel->insertMark();
        bool dropped = false;
        // Qt sends a drop only where the last move was accepted. The helper keeps to that, so a
        // refused target is not dropped on.
        if (move.isAccepted()) {
            QDropEvent drop(QPointF(at(onto)), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, modifiers);
            mPanel->choiceDragEvent(&drop);
            dropped = drop.isAccepted();
        }
        // Called after a drop and after a refusal alike; it takes the spare item away again and
        // ends the drag. The data belongs to the caller, so it is deleted here afterwards.
        mPanel->vChoiceDragCompleted();
        delete data;
        return dropped;
    }

private:
    ucNIPPanel* mPanel;
};

TEST_P(NipPanelCustomize, TheChoiceListKeepsOneTickAndIsReorderedByDragging)
{
    makeStructure({"Vitals"});
    makePanel();
    enter();
    select("Vitals", "Rhythm");
    QListWidget* list = panel->lstNipChoices;
    // Add, with "|" refused and Cancel adding nothing.
    ui::setScriptedAnswers({"<Cancel>", "a|b", "OK", "Fast"});
    panel->cmdNipChoices[0]->click();
    EXPECT_FALSE(panel->fieldEditPending());
    panel->cmdNipChoices[0]->click();
    EXPECT_TRUE(transcriptHas("A value cannot contain the character |."));
    panel->cmdNipChoices[0]->click();
    ASSERT_EQ(items(list), QStringList({"Regular", "Irregular", "Paced", "Fast"}));
    EXPECT_TRUE(panel->fieldEditPending());
    EXPECT_EQ(list->item(3)->data(Qt::UserRole).toInt(), 0);

    // One tick at most.
    list->item(1)->setCheckState(Qt::Checked);
    // The second tick has to clear the first by itself: a field has one default value at most.
    list->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(ticked(list), QStringList({"Paced"}));

    // Remove without a selection removes nothing but disables Remove.
    list->setCurrentRow(-1);
    list->clearSelection();
    // Enabled by hand, because a disabled button ignores a click and the case without a selection
    // could not be reached.
    panel->cmdNipChoices[1]->setEnabled(true);
    panel->cmdNipChoices[1]->click();
    EXPECT_EQ(list->count(), 4);
    EXPECT_FALSE(panel->cmdNipChoices[1]->isEnabled());
    // A click on an item enables Remove.
    QPoint pos = list->visualItemRect(list->item(3)).center();
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(pos), list->viewport()->mapToGlobal(QPointF(pos)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(pos), list->viewport()->mapToGlobal(QPointF(pos)),
                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Both halves of the click go to the viewport, where a list takes its mouse events.
    QCoreApplication::sendEvent(list->viewport(), &down);
    QCoreApplication::sendEvent(list->viewport(), &up);
    EXPECT_TRUE(panel->cmdNipChoices[1]->isEnabled());

    // Reordering: Regular, Irregular, Paced (ticked), Fast.
    ChoiceDrag d(panel.get());
    int mark = 0;
    // A drop inserts before the target row. Row 1 onto itself or onto row 2 would leave it where
    // it stands, so both are refused and the mark is -1.
    EXPECT_FALSE(d.drag(1, 1, Qt::NoModifier, &mark));
    EXPECT_EQ(mark, -1);
    EXPECT_FALSE(d.drag(1, 2, Qt::NoModifier, &mark));
    EXPECT_EQ(mark, -1);
    EXPECT_EQ(list->count(), 4);
    EXPECT_TRUE(d.drag(0, 4, Qt::NoModifier, &mark));  // the spare behind the last choice
    EXPECT_EQ(mark, 4);
    EXPECT_EQ(items(list), QStringList({"Irregular", "Paced", "Fast", "Regular"}));
    EXPECT_TRUE(d.drag(1, 0));  // the ticked one keeps its tick
    EXPECT_EQ(items(list), QStringList({"Paced", "Irregular", "Fast", "Regular"}));
    EXPECT_EQ(ticked(list), QStringList({"Paced"}));
    EXPECT_TRUE(d.drag(3, 0));
    EXPECT_EQ(items(list), QStringList({"Regular", "Paced", "Irregular", "Fast"}));
    // With Ctrl the source stays and a copy goes in before row 3, giving five items. The copy is
    // left unticked because two ticked rows would break the rule of one default, and it becomes
    // the current row.
    EXPECT_TRUE(d.drag(1, 3, Qt::ControlModifier));  // a copy, unticked
    EXPECT_EQ(items(list), QStringList({"Regular", "Paced", "Irregular", "Paced", "Fast"}));
    EXPECT_EQ(ticked(list), QStringList({"Paced"}));
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list->currentRow(), 3);

    // Foreign data is never offered a drop.
    list->setCurrentRow(0);
    // A drag of the list's own is under way, and the foreign text equals a real choice. The
    // refusal therefore has to rest on where the data comes from, not on its text.
    QMimeData* own = panel->vChoiceDragStart();
    QMimeData foreign;
    foreign.setText("Regular");
    QDragMoveEvent over(d.at(2), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    panel->choiceDragEvent(&over);
    EXPECT_FALSE(over.isAccepted());
    panel->vChoiceDragCompleted();
    delete own;
    EXPECT_EQ(list->count(), 5);

    // Display types: choices kept between two with choices, emptied otherwise.
    panel->cboCustNip[0]->setCurrentIndex(panel->cboCustNip[0]->findText("Combobox"));
    EXPECT_EQ(list->count(), 5);
    EXPECT_TRUE(panel->cmdNipChoices[0]->isEnabled());
    // This type keeps its entries in the grid and has no choices, so the list is emptied and
    // switched off. Going back to "List" enables it but does not bring the old choices back.
    panel->cboCustNip[0]->setCurrentIndex(panel->cboCustNip[0]->findText("List-Editcontent"));
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(panel->cmdNipChoices[0]->isEnabled());
    panel->cboCustNip[0]->setCurrentIndex(panel->cboCustNip[0]->findText("List"));
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(list->count(), 0);

    // What the list holds is what is saved.
    ui::setScriptedAnswers({"One", "Two"});
    panel->cmdNipChoices[0]->click();
    panel->cmdNipChoices[0]->click();
    // "Two" is ticked at row 1 and then dragged to row 0. After the save it must be both choice
    // number 1, as ChoiceList counts from 1, and the default, so order and tick are stored
    // together.
    list->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(d.drag(1, 0));
    button(0)->click();
    const int v = g("Vitals");
    const int rhythm = f(v, "Rhythm");
    ASSERT_EQ(panel->nip()->ChoiceListCount(v, rhythm), 2) << p->errorLog().join("\n").toStdString();
    EXPECT_EQ(panel->nip()->ChoiceList(v, rhythm, 1).toString(), "Two");
    EXPECT_EQ(panel->nip()->DefaultValue(v, rhythm).toString(), "Two");
}

// Panes --------------------------------------------------------------------------------------

TEST_P(NipPanelCustomize, PanesRememberTheirFocusControl)
{
    makeStructure({"Vitals"});
    makePanel();
    EXPECT_EQ(panel->ctlGetPaneFocus("paneContent"), panel->txtEncounterInfo);
    EXPECT_EQ(panel->ctlGetPaneFocus("paneEncounter"), panel->txtEncounterInfo);
    EXPECT_EQ(panel->ctlGetPaneFocus("paneNone"), nullptr);
    // A refused call returns false and leaves the remembered control as it was; an unknown pane is
    // refused in the same way and has no control to give.
    EXPECT_FALSE(panel->bSetPaneFocus("paneEncounter", panel->pvcEncounterInfo));
    EXPECT_FALSE(panel->bSetPaneFocus("paneNone", panel->pvcEncounterInfo));
    EXPECT_EQ(panel->ctlGetPaneFocus("paneEncounter"), panel->txtEncounterInfo);
    enter();
    // On entering, no field is shown, so the button for a new field is the natural place to start
    // in the pane.
    EXPECT_EQ(panel->ctlGetPaneFocus("paneCustomize"), button(2));
    EXPECT_EQ(panel->ctlGetPaneFocus("paneContent"), panel->txtEncounterInfo);
    panel->activateWindow();
    // A press on the title makes its pane the active one, though a label takes no focus; the focus
    // goes to the control the pane remembers.
    press(panel->lblCustomizeTitle, QPoint(2, 2));
    EXPECT_EQ(panel->activePane(), "paneCustomize");
    EXPECT_EQ(panel->ctlGetPaneFocus("paneCustomize"), button(2));
    // A hidden control does not take the focus; the pane keeps its own.
    panel->cmdNipChoices[0]->hide();
    EXPECT_FALSE(panel->vSetFocusIfEnabled(panel->cmdNipChoices[0], "paneCustomize"));
    EXPECT_EQ(panel->activePane(), "paneCustomize");
    EXPECT_TRUE(panel->bSetPaneFocus("paneCustomize", panel->txtCustNip[1]));
    EXPECT_EQ(panel->ctlGetPaneFocus("paneCustomize"), panel->txtCustNip[1]);

    // Losing the focus to a control outside the panel greys both titles.
    panel->vTrackFocus(true, panel->txtCustNip[1], "paneCustomize", -1);
    EXPECT_TRUE(panel->lblCustomizeTitle->property("titleActive").toBool());
    QWidget outside;
    // The application's signal is emitted by hand, so the panel learns of a focus change to a
    // widget that is not its child without a second window having to be activated.
    emit qApp->focusChanged(panel->txtCustNip[1], &outside);
    EXPECT_FALSE(panel->lblCustomizeTitle->property("titleActive").toBool());
    EXPECT_FALSE(panel->lblMainTitle->property("titleActive").toBool());

    // The close button of the pane stays 75 twips from the title's right end.
    panel->resize(700, 600);
    // Called directly, so that the places can be measured without waiting for the splitter's own
    // signal.
    panel->vSplitterResized();
    const QRect title = ucNIPPanel::twipRect(panel->lblCustomizeTitle);
    const QRect close = ucNIPPanel::twipRect(panel->cmdCloseNipCustomize);
    EXPECT_EQ(title.width(), twips::fromPixels(700));
    EXPECT_EQ(close.left(), title.width() - close.width() - 75);
    const QRect list = ucNIPPanel::twipRect(panel->lstNipChoices);
    // The buttons at the right are as wide as their captions need, 1000 twips at least.
    const int buttonWidth = ucNIPPanel::twipRect(button(0)).width();
    EXPECT_GE(buttonWidth, 1000);
    // They stand 50 twips from the right edge of what the field tab shows, the list 100 twips left of them.
    const QScrollArea* area = panel->scrollCustArea;
    // The viewport's width, not the scroll area's: a scroll bar takes room from what can be seen,
    // and the buttons must not stand under it.
    const int shown = twips::fromPixels(area->viewport()->width());
    EXPECT_EQ(ucNIPPanel::twipRect(button(0)).left(), shown - buttonWidth - 50);
    EXPECT_EQ(list.width(), ucNIPPanel::twipRect(button(0)).left() - list.left() - 100);
}

// Each test above runs once on SQLite and once on PostgreSQL, with the backend's name at the end
// of the test's name. A test that suits one backend has to skip itself.
INSTANTIATE_TEST_SUITE_P(Backends, NipPanelCustomize, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });
