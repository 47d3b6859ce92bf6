// The template editor, its items grid and its class pane.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTabBar>
#include <QTest>

#include "FakeCustomizerWindow.h"
#include "ForgedTestEnv.h"
#include "Recordset.h"
#include "frmEditTemplate.h"

namespace {

// The specialty's first three classes by display name.
QStringList threeClasses(forgedtest::Env& env)
{
    QStringList out;
    platform::db::Recordset rs;
    // Ordering by display name fixes which classes are taken, so a test works with the same three
    // in each run on the same data.
    rs.open(*env.cn, "select className from Classes where specialty = 'FamilyPractice' order by displayName", {},
            platform::db::Recordset::ForwardOnly, nullptr);
    // Ends at three classes or at the last row, whichever comes first, so the list is shorter when
    // the specialty has fewer. Tests that index it up to abc[2] depend on three being there.
    for (; !rs.eof() && out.size() < 3; rs.moveNext())
        out << rs.value(0).toString();
    return out;
}

// Opens the editor the way the customizer window does, on a template held by a fake window. The
// window is declared first, so it is built before the editor and destroyed after it, and the
// template passed to the editor stays valid throughout.
struct Opened {
    forgedtest::FakeCustomizerWindow window;
    frmEditTemplate editor;
    Opened(const QString& classList, const QString& name, int docType)
    {
        window.current->setClassList(classList);
        window.current->setTemplateName(name);
        // A docType of 0 stands for no type chosen yet; the window's template then keeps what it
        // has, and Save is expected to ask for a type.
        if (docType)
            window.current->setDocType(docType);
        // As the customizer window opens it.
        editor.setEditMode(true);
        // The loading flag stays up from here until the document type is set and is down again
        // before the test acts on the form.
        editor.setLoadingTemplate(true);
        editor.setTemplate(window.CurrentTemplate());
        editor.setSpecialty("FamilyPractice", QString(), name);
        editor.setupDisplay(scrivforge::gCustVars->Connection());
        editor.SetTmpltDocType(short(docType));
        editor.setLoadingTemplate(false);
        editor.show();
    }
    // Reads the class column, number 2, from top to bottom. A cell without an item gives an empty
    // string, so the positions in the result still match the grid's rows.
    QStringList gridClasses() const
    {
        QStringList out;
        for (int r = 0; r < editor.DataGrid1->rowCount(); ++r)
            out << (editor.DataGrid1->item(r, 2) ? editor.DataGrid1->item(r, 2)->text() : QString());
        return out;
    }
};

TEST(TemplateEditor, OpensOnTheTemplateAndMovesItemsAsATable)
{
    FORGED_ENV(env, 0);
    const QStringList abc = threeClasses(env);
    ASSERT_EQ(abc.size(), 3);
    const QString A = abc[0], B = abc[1], C = abc[2];
    struct Move {
        int from, to;
        QStringList result;
    };
    // A move takes the item out and puts it in at the new place; it is not a swap. From 1 to 3, A
    // leaves, B and C close up, and the result is B, C, A, where a swap would give C, B, A. Moving
    // 2 to 2 must change nothing.
    for (const Move& m : {Move{1, 3, {B, C, A}}, Move{3, 1, {C, A, B}}, Move{2, 2, {A, B, C}}, Move{2, 3, {A, C, B}}}) {
        Opened o(abc.join(','), "Visit", 1);
        EXPECT_EQ(o.editor.ItemCount(), 3);
        EXPECT_EQ(o.gridClasses(), abc);
        // Rows count from 1 here, and column 1 is the one that brings up the order list, set to
        // the row's present position.
        o.editor.DataGrid1_Click(m.from, 1);
        EXPECT_TRUE(o.editor.cboOrder->isVisible());
        EXPECT_EQ(o.editor.cboOrder->currentText(), QString::number(m.from));
        // The order list's index counts from 0, so position 3 is index 2.
        o.editor.cboOrder_Click(m.to - 1);
        EXPECT_EQ(o.gridClasses(), m.result) << m.from << "->" << m.to;
        // The grid, the class list text and the editor's template each hold the order, and they
        // have to agree straight after the move, before any save.
        EXPECT_EQ(o.editor.txtClsList->toPlainText(), m.result.join(','));
        EXPECT_EQ(o.editor.m_CTemplate->ClassList(), m.result.join(','));
        // Two commas mean three items in the label, whatever form their names take there.
        EXPECT_EQ(o.editor.lblItmList->text().count(','), 2);
        // Leaving the order list writes nothing back into the class column.
        o.editor.hideCombos();
        EXPECT_EQ(o.gridClasses(), m.result);
    }
}

TEST(TemplateEditor, AddRemoveAndTheClassAndItemChoices)
{
    FORGED_ENV(env, 0);
    const QStringList abc = threeClasses(env);
    Opened o(abc[0] + "," + abc[1], "Visit", 1);
    o.editor.cmdAddItem_Click();
    // The new row starts with a class already chosen, abc[0], so the list never shows a blank
    // entry between its commas.
    EXPECT_EQ(o.editor.ItemCount(), 3);
    EXPECT_EQ(o.editor.txtClsList->toPlainText(), abc[0] + "," + abc[1] + "," + abc[0]);
    // Choosing a class for row 3.
    o.editor.DataGrid1_Click(3, 2);
    // Looked up by class name and not by a fixed index, since the combo offers the specialty's
    // classes and abc[2] may stand anywhere in it.
    const int at = o.editor.cboClass->findText(abc[2]);
    ASSERT_GE(at, 0);
    o.editor.cboClass_Click(at);
    EXPECT_EQ(o.editor.txtClsList->toPlainText(), abc.join(','));
    EXPECT_EQ(o.editor.editClassName(), abc[2]);
    // Removing row 2.
    o.editor.DataGrid1_Click(2, 2);
    // Remove works on the row clicked last, and the rows below it close up: the third item becomes
    // row 2.
    o.editor.cmdRemoveItem_Click();
    EXPECT_EQ(o.gridClasses(), (QStringList{abc[0], abc[2]}));
    EXPECT_EQ(o.editor.ItemCount(), 2);
    // Down to nothing: one empty row, empty lists, Remove disabled.
    o.editor.DataGrid1_Click(1, 2);
    o.editor.cmdRemoveItem_Click();
    // The same cell again is right, because the remaining item has moved up to row 1.
    o.editor.DataGrid1_Click(1, 2);
    o.editor.cmdRemoveItem_Click();
    EXPECT_EQ(o.editor.ItemCount(), 0);
    EXPECT_EQ(o.editor.txtClsList->toPlainText(), "");
    EXPECT_FALSE(o.editor.cmdRemoveItem->isEnabled());
    // The grid keeps one blank row with no items left, so rowCount cannot serve as the number of
    // items; ItemCount says 0 here.
    EXPECT_EQ(o.editor.DataGrid1->rowCount(), 1);
}

TEST(TemplateEditor, SaveRefusesAndHandsBackCancelLeavesTheCustomizerUntouched)
{
    FORGED_ENV(env, 0);
    const QStringList abc = threeClasses(env);
    {
        Opened o(abc[0] + "," + abc[1], "", 0);
        // Both the name and the type are missing, and the name is asked for first. Once it is
        // given, the second Save gets as far as the document type.
        o.editor.cmdSave_Click();
        EXPECT_TRUE(ui::transcript().join("\n").contains("Please enter a name for the new template"));
        o.editor.txtTmpltNm->setText("New one");
        ui::clearTranscript();
        o.editor.cmdSave_Click();
        EXPECT_TRUE(ui::transcript().join("\n").contains("Please select a document type"));
        // Neither refused Save may have handed anything to the customizer window.
        EXPECT_EQ(o.window.setElementCalls, 0);
        o.editor.cboDocClass->setCurrentIndex(1);
        o.editor.DataGrid1_Click(1, 1);
        // Index 1 is position 2, so the first item moves behind the second and the list handed
        // over is reversed.
        o.editor.cboOrder_Click(1);
        o.editor.cmdSave_Click();
        EXPECT_EQ(o.window.setElementCalls, 1);
        EXPECT_EQ(o.window.loadElementCalls, 1);
        EXPECT_TRUE(o.window.m_NEW_TMPLT_LOADED);
        EXPECT_EQ(o.window.handedClassList, abc[1] + "," + abc[0]);
        EXPECT_EQ(o.window.handedName, "New one");
        // Entry 1 of the document type list is type 2, the index counting from 0 and the types
        // from 1.
        EXPECT_EQ(o.window.handedDocType, 2);
    }
    Opened o(abc[0] + "," + abc[1], "Kept", 1);
    o.editor.txtTmpltNm->setText("Changed");
    o.editor.DataGrid1_Click(1, 1);
    o.editor.cboOrder_Click(1);
    o.editor.cboDocClass->setCurrentIndex(2);
    o.editor.cmdCancel_Click();
    EXPECT_EQ(o.window.setElementCalls, 0);
    EXPECT_FALSE(o.window.m_NEW_TMPLT_LOADED);
    // A reorder changes the editor's own m_CTemplate at once, so the window's current template has
    // to come through a cancel with its old list, name and type.
    EXPECT_EQ(o.window.current->ClassList(), abc[0] + "," + abc[1]);
    EXPECT_EQ(o.window.current->TemplateName(), "Kept");
    EXPECT_EQ(o.window.current->DocType(), 1);
    EXPECT_FALSE(o.window.mFrmClassEditorLoaded);
}

// ---- the class pane ----

struct Pane : Opened {
    // Opened takes its connection from gCustVars, so the environment must be set up before a Pane
    // is built. The template has no classes, which leaves the tests with just the class pane to
    // deal with.
    explicit Pane(forgedtest::Env&) : Opened("", "T", 1) {}
    // Fills the pane in one go with the loading flag up. The class name is set after the display
    // name because an edit of the display name can clear it.
    void fill(const QString& display, const QString& cls, const QString& menu = "Exam", const QString& detail = "Knee",
              const QString& seq = "3")
    {
        editor.setLoadingTemplate(true);
        editor.txtItemName->setText(display);
        editor.txtClassName->setText(cls);
        editor.txtClsMenu->setText(menu);
        editor.txtClsDetail->setText(detail);
        editor.txtClsOrdinal->setText(seq);
        editor.setLoadingTemplate(false);
    }
};

class ClassPaneOn : public ::testing::TestWithParam<int> {};

TEST_P(ClassPaneOn, NewClassGetsItsRowAndADefaultInsertableOnce)
{
    FORGED_ENV(env, GetParam());
    Pane p(env);
    const long maxClass = env.count("select max(ID) from Classes");
    const long maxIns = env.count("select max(ID) from Insertables");
    // Plants a row under another class that already uses the uid iknee_exam1 and leaves a gap in
    // the IDs. The new insertable must therefore take iknee_exam2 and the highest ID plus one,
    // maxIns + 101, not fill the gap.
    ASSERT_TRUE(env.cn->execute("insert into Insertables (ID, Class, uid, specialty, ordinal) values (?, 'other', "
                                "'iknee_exam1', 'FamilyPractice', 1)",
                                {qlonglong(maxIns + 100)}));
    p.editor.cmdNewClass_Click();
    EXPECT_EQ(p.editor.TabStrip1->currentIndex(), 1);
    EXPECT_TRUE(p.window.mFrmClassEditorLoaded);
    p.fill("Knee Exam", "knee_exam");
    p.editor.cmdUpdateClass_Click();
    // Going back to tab 0 is the sign that the save went through, as a refusal stays on tab 1. The
    // transcript is printed on failure because it holds the reason.
    EXPECT_EQ(p.editor.TabStrip1->currentIndex(), 0) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(env.count("select ID from Classes where className = 'knee_exam'"), maxClass + 1);
    EXPECT_EQ(env.scalar("select displayName from Classes where className = 'knee_exam'").toString(), "Knee Exam");
    EXPECT_EQ(env.count("select count(*) from Insertables where Class = 'knee_exam'"), 1);
    EXPECT_EQ(env.scalar("select uid from Insertables where Class = 'knee_exam'").toString(), "iknee_exam2");
    EXPECT_EQ(env.count("select ID from Insertables where Class = 'knee_exam'"), maxIns + 101);
    // Compared with a tolerance because 1.01 has no exact binary form.
    EXPECT_NEAR(env.scalar("select ordinal from Insertables where Class = 'knee_exam'").toDouble(), 1.01, 1e-6);
    // The other classes are empty text, as the library's own rows hold them.
    EXPECT_EQ(env.count("select count(*) from Insertables where Class = 'knee_exam' and Class2 = '' and "
                        "Class3 = '' and Class4 = ''"),
              1);
    // One save refreshes the window's class list once, and the editor's own combo has to offer the
    // new class as well.
    EXPECT_EQ(p.window.classesComboCalls, 1);
    EXPECT_GE(p.editor.cboClass->findText("knee_exam"), 0);

    // The same name again in this specialty is refused; in another it is accepted.
    ui::clearTranscript();
    p.editor.cmdNewClass_Click();
    p.fill("Knee Exam", "knee_exam");
    p.editor.cmdUpdateClass_Click();
    EXPECT_TRUE(ui::transcript().join("\n").contains("This class name already exists in your database."));
    EXPECT_EQ(env.count("select count(*) from Classes where className = 'knee_exam'"), 1);
    // A class name is unique within its specialty, not in the table, so the same name now gives a
    // second row.
    scrivforge::gCustVars->setSpecialty("Other");
    p.editor.cmdNewClass_Click();
    p.fill("Knee Exam", "knee_exam");
    p.editor.cmdUpdateClass_Click();
    EXPECT_EQ(env.count("select count(*) from Classes where className = 'knee_exam'"), 2);
    // The uid numbering starts again for each specialty: iknee_exam1 is taken in FamilyPractice
    // but free in Other.
    EXPECT_EQ(env.scalar("select uid from Insertables where Class = 'knee_exam' and specialty = 'Other'").toString(),
              "iknee_exam1");

    // Saving an existing class that has its insertable makes no second one.
    p.editor.cmdNewClass_Click();
    // With the box unticked the save updates the row of that class name in the current specialty,
    // still Other here, where a ticked box would be refused as a duplicate.
    p.editor.chkNewClass->setChecked(false);
    p.fill("Knee Exam Two", "knee_exam");
    p.editor.cmdUpdateClass_Click();
    EXPECT_EQ(env.scalar("select displayName from Classes where className = 'knee_exam' and specialty = 'Other'")
                  .toString(),
              "Knee Exam Two");
    EXPECT_EQ(env.count("select count(*) from Insertables where Class = 'knee_exam' and specialty = 'Other'"), 1);
}

// A desk's class pane acts on the desk's own connection while the test
// types and clicks in it.
class DeskScope {
public:
    explicit DeskScope(const platform::db::ConnectionPtr& desk) : mBefore(scrivforge::gCustVars->Connection())
    {
        scrivforge::gCustVars->setConnection(desk);
    }
    // Restoring in the destructor puts the earlier connection back even when a failed ASSERT
    // leaves the block early, so the next desk's steps do not run on the wrong connection.
    ~DeskScope() { scrivforge::gCustVars->setConnection(mBefore); }

private:
    platform::db::ConnectionPtr mBefore;
};

void retypeBox(QLineEdit* box, const QString& text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    // Selecting the old text lets the first key replace it. Typing, unlike setText, also sends the
    // keys through the box's own handling, as a user's entry would.
    box->selectAll();
    QTest::keyClicks(box, text);
}

// Two desks open one class with Edit in their class panes. Desk A changes
// its Menu Detail and saves; desk B, opened before, changes its Display
// Name and saves: both are kept. Then both change the Menu Heading: desk B's
// save is refused by the field's name and writes nothing.
TEST_P(ClassPaneOn, TwoDesksEditingOneClassKeepBothChangesAndRefuseTheSameField)
{
    FORGED_ENV(env, GetParam());
    const QStringList abc = threeClasses(env);
    ASSERT_EQ(abc.size(), 3);
    const QString cls = abc[1];
    // A second connection to the same practice. The pointer released here passes straight into the
    // shared one, which owns it from then on.
    auto deskA = platform::db::ConnectionPtr(env.inst->connectAsAdmin().release());
    Opened b(abc.join(','), "Visit", 1);
    Opened a(abc.join(','), "Visit", 1);
    // An ASSERT in a lambda leaves the lambda alone, so the calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test itself.
    const auto open = [&](Opened& o) {
        o.editor.DataGrid1_Click(2, 3);
        QTest::mouseClick(o.editor.cmdEditClass, Qt::LeftButton);
        ASSERT_EQ(o.editor.txtClassName->text(), cls);
    };
    // The column name is put into the text because a placeholder can stand for a value but not for
    // a column. The read goes through the environment's connection, so it sees what has really
    // been stored.
    const auto value = [&](const char* column) {
        return env.scalar(QString("select %1 from Classes where className = ? and specialty = 'FamilyPractice'")
                              .arg(column),
                          {cls})
            .toString();
    };
    {
        DeskScope d(deskA);
        ASSERT_NO_FATAL_FAILURE(open(a));
    }
    // Both desks must have opened the class before either saves; otherwise desk B would start from
    // A's change and there would be nothing to reconcile.
    ASSERT_NO_FATAL_FAILURE(open(b));
    const QString displayBefore = value("displayName");
    {
        DeskScope d(deskA);
        retypeBox(a.editor.txtClsDetail, "Detail from desk A");
        QTest::mouseClick(a.editor.cmdUpdateClass, Qt::LeftButton);
        EXPECT_EQ(a.editor.TabStrip1->currentIndex(), 0) << ui::transcript().join("\n").toStdString();
    }
    EXPECT_EQ(value("detailName"), "Detail from desk A");
    retypeBox(b.editor.txtItemName, "Shown at B");
    retypeBox(b.editor.txtClassName, cls);  // the class name follows the display name
    ui::clearTranscript();
    QTest::mouseClick(b.editor.cmdUpdateClass, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(value("displayName"), "Shown at B");
    EXPECT_NE(displayBefore, "Shown at B");
    // Desk B's pane still held the old detail when it saved, so a save that wrote the whole row
    // would have put that back over A's.
    EXPECT_EQ(value("detailName"), "Detail from desk A");
    // B's pane shows the class as stored now; saved again, it gives nothing back.
    EXPECT_EQ(b.editor.txtClsDetail->text(), "Detail from desk A");
    EXPECT_EQ(b.editor.txtItemName->text(), "Shown at B");
    QTabBar* tabs = b.editor.TabStrip1->tabBar();
    // The save went back to the first tab. Clicking the second one returns to the pane as it
    // stands, without Edit reading the class again.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    ASSERT_EQ(b.editor.TabStrip1->currentIndex(), 1);
    retypeBox(b.editor.txtItemName, "Shown at B again");
    retypeBox(b.editor.txtClassName, cls);
    ui::clearTranscript();
    QTest::mouseClick(b.editor.cmdUpdateClass, Qt::LeftButton);
    // Silence shows that the first save also renewed what B compares against. Measured against the
    // values from the first opening, B's own earlier change would look like another desk's.
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(value("displayName"), "Shown at B again");
    EXPECT_EQ(value("detailName"), "Detail from desk A");

    // The same field on both desks.
    {
        DeskScope d(deskA);
        ASSERT_NO_FATAL_FAILURE(open(a));
    }
    // Both desks read the class afresh, so the menu heading is the one field on which they can
    // differ from the stored row.
    ASSERT_NO_FATAL_FAILURE(open(b));
    {
        DeskScope d(deskA);
        retypeBox(a.editor.txtClsMenu, "Heading A");
        QTest::mouseClick(a.editor.cmdUpdateClass, Qt::LeftButton);
    }
    EXPECT_EQ(value("menu"), "Heading A");
    retypeBox(b.editor.txtClsMenu, "Heading B");
    ui::clearTranscript();
    QTest::mouseClick(b.editor.cmdUpdateClass, Qt::LeftButton);
    const QString said = ui::transcript().join("\n");
    EXPECT_TRUE(said.contains("Another workstation has changed these fields of this class")) << said.toStdString();
    EXPECT_TRUE(said.contains("Menu Heading")) << said.toStdString();
    // The message names the field in conflict and leaves out those that are not.
    EXPECT_FALSE(said.contains("Display Name")) << said.toStdString();
    EXPECT_EQ(value("menu"), "Heading A");
    EXPECT_EQ(b.editor.txtClsMenu->text(), "Heading B");
    EXPECT_EQ(b.editor.TabStrip1->currentIndex(), 1) << "the pane stays with its entries";
}

// No name generator is given, so these tests are listed with the endings 0 and 1.
INSTANTIATE_TEST_SUITE_P(Databases, ClassPaneOn, ::testing::Values(0, 1));

TEST(ClassPane, RefusalsWriteNothing)
{
    FORGED_ENV(env, 0);
    Pane p(env);
    const long classes = env.count("select count(*) from Classes");
    struct Case {
        QString display, cls, seq, message;
    };
    // The first case is one character over the limit, 36 against 35.
    for (const Case& c : {Case{QString(36, 'a'), "long_display", "1", "at most 35"},
                          Case{"Comma", "a,b", "1", "cannot contain a comma"},
                          Case{"Seq", "seq_class", "abc", "must be a number"},
                          Case{"", "x", "1", "Please enter Name for the Item"},
                          Case{"Menu", "menu_class", "1", "Menu Heading"}}) {
        ui::clearTranscript();
        p.editor.cmdNewClass_Click();
        // The last case is recognised by its message and gets an empty menu heading; the others
        // get Exam, so that each fails for its own reason.
        p.fill(c.display, c.cls, c.message == "Menu Heading" ? QString() : QString("Exam"), "D", c.seq);
        p.editor.cmdUpdateClass_Click();
        EXPECT_TRUE(ui::transcript().join("\n").contains(c.message)) << c.cls.toStdString();
        EXPECT_EQ(env.count("select count(*) from Classes"), classes) << c.cls.toStdString();
    }
    // An empty Sequence Identifier means 0.
    p.editor.cmdNewClass_Click();
    p.fill("Empty Seq", "empty_seq", "Exam", "D", "");
    p.editor.cmdUpdateClass_Click();
    // A NULL ordinal would not match this condition, so the 0 must really be stored.
    EXPECT_EQ(env.count("select count(*) from Classes where className = 'empty_seq' and ordinal = 0"), 1);
}

TEST(ClassPane, AFailingDefaultInsertableLeavesNoClassRow)
{
    FORGED_ENV(env, 0);
    Pane p(env);
    // With the table renamed, writing the class can work but writing its insertable cannot. That
    // no class row remains shows that the two stand or fall together.
    ASSERT_TRUE(env.cn->execute("alter table Insertables rename to InsertablesAway"));
    p.editor.cmdNewClass_Click();
    p.fill("Lost Class", "lost_class");
    p.editor.cmdUpdateClass_Click();
    EXPECT_EQ(env.count("select count(*) from Classes where className = 'lost_class'"), 0);
    EXPECT_EQ(p.editor.TabStrip1->currentIndex(), 1);
}

TEST(ClassPane, TheKeyFilterAndTheClassNameTracking)
{
    FORGED_ENV(env, 0);
    Pane p(env);
    p.editor.cmdNewClass_Click();
    p.editor.txtClassName->setText("keep_me");
    p.editor.txtItemName->setFocus();
    // The hyphen, underscore and apostrophe are dropped, while letters, the blank and the digit
    // stay. Typing here also empties the class name set beforehand.
    QTest::keyClicks(p.editor.txtItemName, "Knee Exam-2_'");
    EXPECT_EQ(p.editor.txtItemName->text(), "Knee Exam2");
    EXPECT_EQ(p.editor.txtClassName->text(), "");
    p.editor.txtClassName->setText("knee_exam");
    // Backspace removes the 2 but, unlike typed characters, leaves the class name alone.
    QTest::keyClick(p.editor.txtItemName, Qt::Key_Backspace);
    EXPECT_EQ(p.editor.txtItemName->text(), "Knee Exam");
    EXPECT_EQ(p.editor.txtClassName->text(), "knee_exam");
    // Pasted text is filtered like typed text.
    p.editor.txtItemName->insert("-X_Y");
    // insert() sends no key events, so a filter on keys alone would miss it; -X_Y arrives as XY.
    EXPECT_EQ(p.editor.txtItemName->text(), "Knee ExamXY");
}

TEST(ClassPane, EditCurrentItemLooksTheClassUpInTheCurrentSpecialty)
{
    FORGED_ENV(env, 0);
    const QStringList abc = threeClasses(env);
    Opened o(abc.join(','), "Visit", 1);
    o.editor.DataGrid1_Click(2, 3);
    EXPECT_TRUE(o.editor.cmdEditClass->isEnabled());
    // The button takes its caption from the clicked row, so row 2 names the second class.
    EXPECT_EQ(o.editor.cmdEditClass->text(), "Edit " + abc[1]);
    o.editor.cmdEditClass_Click();
    EXPECT_EQ(o.editor.TabStrip1->currentIndex(), 1);
    EXPECT_EQ(o.editor.txtClassName->text(), abc[1]);
    EXPECT_TRUE(o.editor.txtItemName->isEnabled());
    scrivforge::gCustVars->setSpecialty("Other");
    // The specialty is read at the click, so the same button on the same row now finds nothing.
    // The notice appears in the name box, which is disabled so that it cannot be edited like a
    // name.
    o.editor.cmdEditClass_Click();
    EXPECT_EQ(o.editor.txtItemName->text(), "Unable to find class to Edit");
    EXPECT_FALSE(o.editor.txtItemName->isEnabled());
}

}  // namespace
