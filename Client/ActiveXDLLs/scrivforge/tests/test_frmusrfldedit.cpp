// The user field editor: look-up, Create, OK and Cancel, the value list, search and occurrences.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "ForgedTestEnv.h"
#include "GeometryCheck.h"
#include "ModalSteps.h"
#include "RecordSupport.h"
#include "frmUsrFldEdit.h"
#include "settings.h"

namespace {

// Tests the user field editor: finding or creating a field by its text, editing its list of values
// and default, searching, and saving against other desks. Editor wraps a loaded, shown window for
// tests that call handlers directly; displayAndPress() runs the modal display() and gives back the
// text it returns. UpdateUFChanges() saves the field and returns false when the save is refused or
// declined. The later tests use real clicks and keys and a second connection, which locks a table
// or changes rows between load and save.
struct Editor {
    frmUsrFldEdit f;
    explicit Editor(const QString& text)
    {
        // The loading flag is raised around setValues() and lowered before the window is used, the
        // same bracket that the tests building their own window keep.
        f.setLoadingField(true);
        f.setValues(text, "FamilyPractice");
        f.setLoadingField(false);
        f.show();
    }
    QStringList values() const
    {
        QStringList out;
        for (int i = 0; i < f.lstValues->count(); ++i)
            out << f.lstValues->item(i)->text();
        return out;
    }
    // Goes through the Remove and Add handlers, so the user field's own values change along with
    // the list box; filling the list directly would leave the two apart.
    void setValues(const QStringList& vs)
    {
        while (f.lstValues->count() > 0) {
            f.lstValues->setCurrentRow(0);
            f.cmdRemoveValue_Click();
        }
        for (const QString& v : vs) {
            // Add puts a value before a selected row other than the first, so the selection is
            // cleared to make each value go to the end.
            f.lstValues->setCurrentRow(-1);
            f.lstValues->clearSelection();
            f.txtAddValue->setText(v);
            f.cmdAddValue_Click();
        }
    }
    void select(int row)
    {
        // Setting the row in code is no click, so the click handler is called as well.
        f.lstValues->setCurrentRow(row);
        f.lstValues_Click();
    }
};

// Runs display() and presses a button once the window is up.
QString displayAndPress(frmUsrFldEdit& f, const std::function<void()>& press)
{
    // The timer is set before display(), which blocks in its own event loop. Whatever press does
    // must end with the window closed, or display() does not return and the test hangs.
    QTimer::singleShot(0, &f, press);
    return f.display();
}

// As the customizer opens it (display, modal): the Auto-Complete options can
// be seen and reached, each whole inside its frame.
TEST(UserFieldEditor, TheAutoCompleteOptionsShowWhole)
{
    FORGED_ENV(env, 0);
    frmUsrFldEdit f;
    f.setLoadingField(true);
    f.setValues("", "FamilyPractice");
    f.setLoadingField(false);
    QStringList faults;
    displayAndPress(f, [&] {
        faults = geometryFaults(&f);
        // A click on "Off" chooses it.
        QTest::mouseClick(f.optAuto[1], Qt::LeftButton);
        EXPECT_TRUE(f.optAuto[1]->isChecked());
        f.reject();
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST(UserFieldEditor, AutoCompleteBackspaceAndTheStoredText)
{
    FORGED_ENV(env, 0);
    Editor e("duration");
    EXPECT_EQ(e.f.txtDisplayText->text(), "DURATION");
    ASSERT_TRUE(e.f.userField());
    EXPECT_EQ(e.f.txtUFDescription->text(), "Duration");
    EXPECT_TRUE(e.f.tabFieldContents->isVisible());
    // Typing the beginning completes it, with the completion selected.
    e.f.txtDisplayText->clear();
    e.f.txtDisplayText->setFocus();
    // Sent as keys, as a user types. The five letters that completion adds to DUR stay selected,
    // so the next key typed replaces them.
    QTest::keyClicks(e.f.txtDisplayText, "DUR");
    EXPECT_EQ(e.f.txtDisplayText->text(), "DURATION");
    EXPECT_EQ(e.f.txtDisplayText->selectedText(), "ATION");
    QTest::keyClick(e.f.txtDisplayText, Qt::Key_Backspace);
    EXPECT_TRUE(e.f.txtDisplayText->text().startsWith("DU"));
    EXPECT_FALSE(e.f.cmdCreateUF->isEnabled());

    // Cancel returns nothing; Exit returns the stored field's text.
    EXPECT_EQ(displayAndPress(e.f, [&] { e.f.cmdMainButtons_Click(1); }), "");
    Editor x("DURATION");
    EXPECT_EQ(displayAndPress(x.f, [&] { x.f.reject(); }), "DURATION");
}

TEST(UserFieldEditor, CreateAndOKOnANameNeverCreated)
{
    FORGED_ENV(env, 0);
    Editor e("");
    EXPECT_FALSE(e.f.cmdCreateUF->isEnabled());
    EXPECT_TRUE(e.f.lblUserFieldNamePrompt->isVisible());
    e.f.optAuto[1]->setChecked(true);
    e.f.txtDisplayText->setText("SHOE SIZE");
    EXPECT_TRUE(e.f.cmdCreateUF->isEnabled());
    e.f.txtUFDescription->setText("Shoe");
    // OK before Create stores nothing and stays open.
    ui::clearTranscript();
    EXPECT_FALSE(e.f.UpdateUFChanges());
    EXPECT_TRUE(ui::transcript().join("\n").contains("Press Create to add the User Field [SHOE SIZE] before saving."));
    EXPECT_EQ(env.count("select count(*) from UserFields where UFText = 'SHOE SIZE'"), 0);
    EXPECT_EQ(displayAndPress(e.f, [&] { e.f.reject(); }), "") << "a typed name is no stored field";

    Editor c("");
    c.f.optAuto[1]->setChecked(true);
    c.f.txtDisplayText->setText("SHOE SIZE");
    // The first press is refused for want of a description; the second, with nothing else changed,
    // creates the row.
    c.f.cmdCreateUF_Click();
    EXPECT_TRUE(ui::transcript().join("\n").contains("You must enter a Description for the [SHOE SIZE] UserField"));
    c.f.txtUFDescription->setText("Shoe");
    c.f.cmdCreateUF_Click();
    EXPECT_EQ(env.count("select count(*) from UserFields where UFText = 'SHOE SIZE' and specialty = 'FamilyPractice'"),
              1);
    c.f.txtAddValue->setText("42");
    c.f.cmdAddValue_Click();
    // Button 0 is OK and button 1 Cancel. OK returns the field's text, and the value added after
    // Create is in the database by then.
    EXPECT_EQ(displayAndPress(c.f, [&] { c.f.cmdMainButtons_Click(0); }), "SHOE SIZE");
    EXPECT_EQ(env.scalar("select UFValue from UserFieldValues where UFText = 'SHOE SIZE'").toString(), "42");
}

TEST(UserFieldEditor, OKAsksTheCountOnlyWhenChangedAndNoKeepsItOpen)
{
    FORGED_ENV(env, 0);
    ASSERT_TRUE(env.cn->execute("insert into Insertables (ID, Class, insText, specialty, uid, ordinal) values "
                                "(9001, 'x', 'a {duration} b', 'FamilyPractice', 'u9001', 1)"));
    // Counted from the table so that the test does not rely on how many insertables the library
    // already holds. SQLite's LIKE ignores ASCII case, so {duration} in row 9001 counts too.
    const long uses = env.count("select count(*) from Insertables where insText like '%{DURATION}%'");
    {
        Editor e("DURATION");
        ui::clearTranscript();
        // Nothing was edited, so the save succeeds at once and the question about the insertables
        // is not asked.
        EXPECT_TRUE(e.f.UpdateUFChanges());
        EXPECT_FALSE(ui::transcript().join("\n").contains("Insertables that contain"));
    }
    Editor e("DURATION");
    e.f.txtUFDescription->setText("How long");
    ui::clearTranscript();
    ui::setScriptedAnswers({"No"});
    EXPECT_FALSE(e.f.UpdateUFChanges());
    EXPECT_TRUE(ui::transcript().join("\n").contains("There are " + QString::number(uses) +
                                                     " Insertables that contain this UserField."));
    EXPECT_EQ(env.scalar("select UFName from UserFields where UFText = 'DURATION'").toString(), "Duration");
    ui::setScriptedAnswers({"Yes"});
    // No new typing in between: the description refused with No is still in the window, and this
    // second save writes it.
    EXPECT_TRUE(e.f.UpdateUFChanges());
    EXPECT_EQ(env.scalar("select UFName from UserFields where UFText = 'DURATION'").toString(), "How long");
}

TEST(UserFieldEditor, TheValueListOperationsAsTables)
{
    FORGED_ENV(env, 0);
    Editor e("");
    e.f.optAuto[1]->setChecked(true);
    e.f.txtDisplayText->setText("LIST");
    e.f.txtUFDescription->setText("l");
    e.f.cmdCreateUF_Click();
    struct Add {
        int selected;
        QStringList result;
    };
    // With B (row 1) selected X goes in before it, giving A X B C. Row 0 counts like no selection
    // at all, and X goes to the end.
    for (const Add& a : {Add{1, {"A", "X", "B", "C"}}, Add{0, {"A", "B", "C", "X"}}, Add{-1, {"A", "B", "C", "X"}}}) {
        e.setValues({"A", "B", "C"});
        if (a.selected >= 0)
            e.select(a.selected);
        else
            e.f.lstValues->clearSelection();
        e.f.txtAddValue->setText("X");
        e.f.cmdAddValue_Click();
        EXPECT_EQ(e.values(), a.result) << a.selected;
    }
    struct Remove {
        int row;
        QStringList result;
        QString selected;
    };
    // After a removal the selection stays on the same row, or moves to the new last row: without
    // A, row 0 is B; without C, row 2 is gone and B at row 1 is selected.
    for (const Remove& r : {Remove{0, {"B", "C"}, "B"}, Remove{2, {"A", "B"}, "B"}}) {
        e.setValues({"A", "B", "C"});
        e.select(r.row);
        e.f.cmdRemoveValue_Click();
        EXPECT_EQ(e.values(), r.result);
        EXPECT_EQ(e.f.lstValues->currentItem()->text(), r.selected);
    }
    // A default moves with its value, and the stored values keep their order.
    e.setValues({"A", "B"});
    e.select(0);
    e.f.cmdMakeDefault_Click();
    EXPECT_EQ(e.f.cmdMakeDefault->text(), "Clear &Default");
    e.select(0);
    e.f.cmdDown_Click();
    EXPECT_EQ(e.values(), (QStringList{"B", "A"}));
    EXPECT_TRUE(e.f.userField()->UFDefault(1));
    EXPECT_FALSE(e.f.userField()->UFDefault(0));
    EXPECT_EQ(e.f.lblDefaultVal->text(), "A");
    e.select(0);
    e.f.cmdMakeDefault_Click();  // "Set Default" on B clears A's mark
    EXPECT_TRUE(e.f.userField()->UFDefault(0));
    EXPECT_FALSE(e.f.userField()->UFDefault(1));
    // The same button sets and clears: pressed on a value that is already the default, it leaves
    // the field with no default, and the button goes back to its Set text, disabled.
    e.f.cmdMakeDefault_Click();  // clears
    EXPECT_FALSE(e.f.userField()->UFDefault(0));
    EXPECT_FALSE(e.f.cmdMakeDefault->isEnabled());
    EXPECT_EQ(e.f.cmdMakeDefault->text(), "Set &Default");

    struct Sort {
        QStringList in;
        bool ascending;
        QStringList out;
    };
    // When each value is a number they sort as numbers, so 9 comes before 10 and 100. One value
    // that is not, abc, turns the whole sort to text, and 10 comes before 9 because 1 is less than
    // 9. The last case ignores case: by character code Banana would come last when descending,
    // after apple.
    for (const Sort& s : {Sort{{"10", "9", "100"}, true, {"9", "10", "100"}},
                          Sort{{"10", "9", "abc"}, true, {"10", "9", "abc"}},
                          Sort{{"apple", "Banana", "cherry"}, false, {"cherry", "Banana", "apple"}}}) {
        e.setValues(s.in);
        e.f.SortListBox(s.ascending);
        EXPECT_EQ(e.values(), s.out);
        // The list box and the user field are indexed alike, so a sort has to reorder both;
        // otherwise a row would stand for a different value than the one shown.
        for (int i = 0; i < s.out.size(); ++i)
            EXPECT_EQ(e.f.userField()->UFValue(i), s.out[i]);
    }
    ASSERT_TRUE(e.f.UpdateUFChanges());
    QStringList stored;
    platform::db::Recordset rs;
    rs.open(*env.cn, "select UFValue from UserFieldValues where UFText = 'LIST' order by Ordinal", {},
            platform::db::Recordset::ForwardOnly, nullptr);
    for (; !rs.eof(); rs.moveNext())
        stored << rs.value(0).toString();
    EXPECT_EQ(stored, (QStringList{"cherry", "Banana", "apple"}));
}

TEST(UserFieldEditor, SearchTakesTheTextLiterallyAndTheOccurrenceTree)
{
    FORGED_ENV(env, 0);
    auto* cn = env.cn.get();
    // Two names that part a literal search from a pattern: 50% as a LIKE pattern would find 500
    // dose as well.
    ASSERT_TRUE(cn->execute("insert into UserFields (ID, UFText, UFName, specialty) values (9001, 'DOSE', "
                            "'50% dose', 'FamilyPractice')"));
    ASSERT_TRUE(cn->execute("insert into UserFields (ID, UFText, UFName, specialty) values (9002, 'DOSE2', "
                            "'500 dose', 'FamilyPractice')"));
    // This value serves twice: its apostrophe tries the search by value, and its {dose} makes
    // DOSE2 a field that uses DOSE.
    ASSERT_TRUE(cn->execute("insert into UserFieldValues (ID, UFVID, UFText, UFValue, specialty, Ordinal) values "
                            "(9001, '9001', 'DOSE2', 'the patient''s {dose}', 'FamilyPractice', 0)"));
    ASSERT_TRUE(cn->execute("insert into Insertables (ID, Class, level1, level2, level3, insText, specialty, uid, "
                            "ordinal) values (9001, 'x', 'Exam', 'HEENT', 'Eyes', '{DOSE} a', 'FamilyPractice', 'a1', 1)"));
    ASSERT_TRUE(cn->execute("insert into Insertables (ID, Class, level1, level2, level3, insText, specialty, uid, "
                            "ordinal) values (9002, 'x', 'Exam', 'HEENT', 'Ears', 'b {dose}', 'FamilyPractice', 'a2', 2)"));
    // DOSE without braces is plain text, so the Plan branch must stay out of the tree.
    ASSERT_TRUE(cn->execute("insert into Insertables (ID, Class, level1, level2, level3, insText, specialty, uid, "
                            "ordinal) values (9003, 'x', 'Plan', 'P', 'Q', 'DOSE without braces', 'FamilyPractice', "
                            "'a3', 3)"));
    Editor e("");
    EXPECT_TRUE(e.f.optSearchType[0]->isChecked());
    e.f.txtSearch->setText("50%");
    e.f.cmdSearch_Click();
    EXPECT_EQ(e.f.searchResults(), (QStringList{"50% dose [DOSE]"}));
    EXPECT_EQ(e.f.lblSrchResults->text(), "1 items found.");
    e.f.txtSearch->setText("zz_nothing");
    e.f.cmdSearch_Click();
    EXPECT_EQ(e.f.lblSrchResults->text(), "No items found.");
    // Type 0 searches the names and type 1 the values. The result is still the field that holds
    // the value, written as name and then text in brackets.
    e.f.optSearchType[1]->setChecked(true);
    e.f.txtSearch->setText("patient's");
    e.f.cmdSearch_Click();
    EXPECT_EQ(e.f.searchResults(), (QStringList{"500 dose [DOSE2]"}));

    e.f.txtSearch->setText("50% dose");
    e.f.optSearchType[0]->setChecked(true);
    e.f.cmdSearch_Click();
    e.f.lstSearch->setCurrentIndex(e.f.lstSearch->model()->index(0, 0));
    e.f.cmdUse_Click();
    EXPECT_EQ(e.f.txtDisplayText->text(), "DOSE");
    // The tree nests level1, level2 and level3. Eyes and Ears share Exam and HEENT, so there is
    // one branch with two leaves, in the order of their ordinals and not of the alphabet; {DOSE}
    // and {dose} both count.
    QStandardItemModel* tree = e.f.occurrenceTree();
    ASSERT_EQ(tree->rowCount(), 1);
    EXPECT_EQ(tree->item(0)->text(), "Exam");
    ASSERT_EQ(tree->item(0)->rowCount(), 1);
    EXPECT_EQ(tree->item(0)->child(0)->text(), "HEENT");
    ASSERT_EQ(tree->item(0)->child(0)->rowCount(), 2);
    EXPECT_EQ(tree->item(0)->child(0)->child(1)->text(), "Ears");
    EXPECT_EQ(e.f.occurrenceFields(), (QStringList{"DOSE2"}));
}

// A search, and a look-up by name, while another session holds the user
// fields (as a VACUUM FULL does): one box says the server busy for each,
// never followed by an error box of the editor's own, and no count or "No
// items found." stands for the answer; Search again once the hold has ended
// finds what is stored.
TEST(UserFieldEditor, ASearchThatCannotBeReadIsSaidBusyOnceAndSearchedAgain)
{
    FORGED_ENV(env, 1);
    // The limit is put in the settings and then applied to the open connection; without it the
    // locked reads would wait for a transaction that this same thread ends later.
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    env.cn->applyServerLimits();
    ASSERT_TRUE(env.cn->execute("insert into UserFields (ID, UFText, UFName, specialty) values (9001, 'DOSE', "
                                "'daily dose', 'FamilyPractice')"));
    auto holder = env.inst->connectAsAdmin();
    ASSERT_TRUE(holder && holder->isOpen());
    const auto said = [] { return ui::transcript().join("\n").toStdString(); };
    const auto busyBoxes = [] { return ui::transcript().filter("The database server is busy (55P03").size(); };
    Editor e("");
    QTabBar* tabs = e.f.TabStrip1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    ASSERT_TRUE(e.f.txtSearch->isVisible());
    QTest::keyClicks(e.f.txtSearch, "zz_nothing");
    QTest::mouseClick(e.f.cmdSearch, Qt::LeftButton);
    // This first search leaves "No items found." in the label, so the check after the busy search
    // also shows that the old answer was taken down.
    ASSERT_EQ(e.f.lblSrchResults->text(), "No items found.");
    e.f.txtSearch->clear();
    QTest::keyClicks(e.f.txtSearch, "dose");

    ASSERT_TRUE(holder->beginTransaction());
    ASSERT_TRUE(holder->execute("LOCK TABLE userfields IN ACCESS EXCLUSIVE MODE"));
    ui::clearTranscript();
    QTest::mouseClick(e.f.cmdSearch, Qt::LeftButton);
    EXPECT_EQ(busyBoxes(), 1) << said();
    EXPECT_EQ(ui::transcript().size(), 1) << said();
    EXPECT_TRUE(e.f.searchResults().isEmpty());
    EXPECT_FALSE(e.f.lblSrchResults->text().contains("found")) << e.f.lblSrchResults->text().toStdString();

    // The look-up of a typed name: busy once, no error box, no Create offered.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    ui::clearTranscript();
    // One key is one look-up, and so one box. Create stays off because a name that could not be
    // looked up may well be stored already.
    QTest::keyClicks(e.f.txtDisplayText, "D");
    EXPECT_EQ(busyBoxes(), 1) << said();
    EXPECT_EQ(ui::transcript().size(), 1) << said();
    EXPECT_FALSE(e.f.cmdCreateUF->isEnabled());
    ASSERT_TRUE(holder->rollbackTransaction());

    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    ui::clearTranscript();
    QTest::mouseClick(e.f.cmdSearch, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << said();
    EXPECT_EQ(e.f.searchResults(), (QStringList{"daily dose [DOSE]"}));
    EXPECT_EQ(e.f.lblSrchResults->text(), "1 items found.");
}

// ---- two desks on one field: each writes only its own changes ----

// The values of a field as stored, in their order; the default marked "*".
std::string storedValues(forgedtest::Env& env, const QString& field)
{
    QStringList out;
    platform::db::Recordset rs;
    // Ordering by ID after Ordinal keeps rows with equal ordinals in a fixed order, so the joined
    // text can be compared.
    rs.open(*env.cn, "select UFValue, DefaultValue from UserFieldValues where UFText = ? order by Ordinal, ID",
            {field}, platform::db::Recordset::ForwardOnly, nullptr);
    for (; !rs.eof(); rs.moveNext())
        out << rs.value(0).toString() + (records::readFlag(rs.value(1)) ? "*" : "");
    return out.join(" | ").toStdString();
}

std::string joined(const QStringList& l) { return l.join(" | ").toStdString(); }

// Reads the window, unsaved changes included, and leaves out the default mark: "a parent" here is
// the same value as "a parent*" in storedValues().
QStringList shownValues(const frmUsrFldEdit& f)
{
    QStringList out;
    for (int i = 0; i < f.lstValues->count(); ++i)
        out << f.lstValues->item(i)->text();
    return out;
}

// A click on the value of that text in the list, where it is shown.
void clickValue(frmUsrFldEdit& f, const QString& text)
{
    const auto found = f.lstValues->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    // A row scrolled out of view has its rectangle outside the viewport, and the click would miss
    // it.
    f.lstValues->scrollToItem(found.first());
    QTest::mouseClick(f.lstValues->viewport(), Qt::LeftButton, {},
                      f.lstValues->visualItemRect(found.first()).center());
    ASSERT_EQ(f.lstValues->currentItem(), found.first());
}

// Edit, the new text typed over the old, Save: as a user edits a value.
void editValue(frmUsrFldEdit& f, const QString& from, const QString& to)
{
    ASSERT_NO_FATAL_FAILURE(clickValue(f, from));
    QTest::mouseClick(f.cmdEditSaveValue, Qt::LeftButton);
    // Edit loads the value into the box with all of it selected, so typing replaces it. The one
    // button then serves as Save and reads Edit again once the value is taken.
    ASSERT_EQ(f.txtAddValue->selectedText(), from);
    QTest::keyClicks(f.txtAddValue, to);
    QTest::mouseClick(f.cmdEditSaveValue, Qt::LeftButton);
    ASSERT_EQ(f.cmdEditSaveValue->text(), "&Edit");
}

// OK with the boxes it brings answered as a user does (the count question
// Yes, any other box OK); their texts, in order.
QStringList pressOK(frmUsrFldEdit& f)
{
    ModalSteps steps;
    const auto answer = [](QWidget* box) {
        if (!qobject_cast<QMessageBox*>(box))
            return;  // the editor itself, between its boxes
        if (!ModalSteps::click(box, "Yes"))
            EXPECT_TRUE(ModalSteps::click(box, "OK"));
    };
    // Three steps are more than a save needs here, since the editor itself may be met between
    // boxes and uses up a step. Steps left over are not checked; the callers judge by the texts
    // returned.
    steps.then(answer).then(answer).then(answer);
    QTest::mouseClick(f.cmdMainButtons[0], Qt::LeftButton);
    return steps.boxes;
}

class UserFieldOnBackends : public ::testing::TestWithParam<int> {};

// Desk A opens the field in the editor (modal, as the customizer opens it);
// desk B opens it too, adds a value and saves. A, loaded before that, edits
// another value and saves: both are kept. Then both edit the same value, A
// removes a value B changed, and both change the description: A's save is
// refused in one box naming what changed, nothing is written, and A's
// entries stay in the window.
TEST_P(UserFieldOnBackends, TwoDesksKeepEachOthersValuesAndRefuseTheSameValue)
{
    FORGED_ENV(env, GetParam());
    ui::clearScript();  // the real boxes
    const QString field = "MOTHER / FATHER / PARENTS / GUARDIAN";
    const auto loaded = [&](frmUsrFldEdit& f) {
        f.setLoadingField(true);
        f.setValues(field, "FamilyPractice");
        f.setLoadingField(false);
    };
    auto other = env.inst->connectAsAdmin();
    ASSERT_TRUE(other && other->isOpen());
    // The rest of the test builds on these five values and on "a parent" being the default, so a
    // different starting library stops it here.
    ASSERT_EQ(storedValues(env, field), joined({"(his_her) mother", "(his_her) father", "(his_her) parents",
                                                "a parent*", "a legal guardian"}));

    // Different values on the two desks.
    {
        frmUsrFldEdit a;
        loaded(a);
        {
            frmUsrFldEdit b;
            loaded(b);
            b.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
            // Added before the value clicked.
            ASSERT_NO_FATAL_FAILURE(clickValue(b, "a legal guardian"));
            QTest::keyClicks(b.txtAddValue, "(his_her) grandparent");
            QTest::mouseClick(b.cmdAddValue, Qt::LeftButton);
            const QStringList boxes = pressOK(b);
            ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
            EXPECT_TRUE(boxes[0].contains("Insertables that contain this UserField")) << boxes[0].toStdString();
            EXPECT_FALSE(b.isVisible());
        }
        ASSERT_NE(storedValues(env, field).find("(his_her) grandparent"), std::string::npos);
        QStringList boxes;
        const QString returned = displayAndPress(a, [&] {
            // ASSERT macros return from the function they stand in. The inner lambda takes that
            // return, so the lines after it still close the window and display() can come back.
            [&] {
                ASSERT_NO_FATAL_FAILURE(editValue(a, "(his_her) father", "(his_her) stepfather"));
                boxes = pressOK(a);
            }();
            if (a.isVisible())
                a.reject();
        });
        EXPECT_EQ(returned, field);
        ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
        // Desk A's stepfather has taken father's place and desk B's grandparent is still before
        // the guardian, although A's list lacked it.
        EXPECT_EQ(storedValues(env, field),
                  joined({"(his_her) mother", "(his_her) stepfather", "(his_her) parents", "a parent*",
                          "(his_her) grandparent", "a legal guardian"}));
    }

    // Both desks on one value; then a value this desk removes, changed there.
    struct Case {
        const char* name;
        std::function<void(frmUsrFldEdit&)> here;
        QString there;
        QString named;
        QStringList shown;
    };
    // The cases share one database and run in order. Each "there" update stays, so the second case
    // loads "(his_her) parents together"; what "here" entered is refused and does not carry over.
    const QList<Case> cases = {
        {"the same value edited",
         [](frmUsrFldEdit& f) { editValue(f, "(his_her) parents", "(his_her) both parents"); },
         "update UserFieldValues set UFValue = '(his_her) parents together' where UFValue = '(his_her) parents'",
         "Value \"(his_her) parents\"",
         {"(his_her) mother", "(his_her) stepfather", "(his_her) both parents", "a parent",
          "(his_her) grandparent", "a legal guardian"}},
        {"a value removed here, changed there",
         [](frmUsrFldEdit& f) {
             clickValue(f, "a legal guardian");
             QTest::mouseClick(f.cmdRemoveValue, Qt::LeftButton);
         },
         "update UserFieldValues set UFValue = 'a court-appointed guardian' where UFValue = 'a legal guardian'",
         "Value \"a legal guardian\"",
         {"(his_her) mother", "(his_her) stepfather", "(his_her) parents together", "a parent",
          "(his_her) grandparent"}},
        {"the description changed on both",
         [](frmUsrFldEdit& f) {
             QTest::mouseClick(f.txtUFDescription, Qt::LeftButton);
             f.txtUFDescription->selectAll();
             QTest::keyClicks(f.txtUFDescription, "Brought in by");
         },
         "update UserFields set UFName = 'Accompanied by' where UFText = 'MOTHER / FATHER / PARENTS / GUARDIAN'",
         "Description",
         {"(his_her) mother", "(his_her) stepfather", "(his_her) parents together", "a parent",
          "(his_her) grandparent", "a court-appointed guardian"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmUsrFldEdit a;
        loaded(a);
        QStringList boxes;
        QStringList stillShown;
        bool stayed = false;
        const QString returned = displayAndPress(a, [&] {
            [&] {
                ASSERT_NO_FATAL_FAILURE(c.here(a));
                // Runs after this desk has loaded and edited, and before it presses OK, so the
                // conflict is there to be found at the save.
                ASSERT_TRUE(other->execute(c.there)) << other->lastError().toStdString();
                const std::string before = storedValues(env, field);
                boxes = pressOK(a);
                EXPECT_EQ(storedValues(env, field), before) << "nothing written";
                stayed = a.isVisible();
                stillShown = shownValues(a);
                QTest::mouseClick(a.cmdMainButtons[1], Qt::LeftButton);  // Cancel
            }();
            if (a.isVisible())
                a.reject();
        });
        EXPECT_EQ(returned, "");
        EXPECT_TRUE(stayed);
        EXPECT_EQ(joined(stillShown), joined(c.shown));
        // The count question is answered first and the refusal follows it, so the refusal is the
        // second box.
        ASSERT_EQ(boxes.size(), 2) << boxes.join('\n').toStdString();
        EXPECT_TRUE(boxes[1].contains("Another workstation has changed these fields of this user field"))
            << boxes[1].toStdString();
        EXPECT_TRUE(boxes[1].contains(c.named)) << boxes[1].toStdString();
    }
    // The values hold the other desk's two changes, with the guardian still present and the
    // default still on "a parent".
    EXPECT_EQ(storedValues(env, field),
              joined({"(his_her) mother", "(his_her) stepfather", "(his_her) parents together", "a parent*",
                      "(his_her) grandparent", "a court-appointed guardian"}));
    EXPECT_EQ(env.scalar("select UFName from UserFields where UFText = ?", {field}).toString(), "Accompanied by");
}

INSTANTIATE_TEST_SUITE_P(Backends, UserFieldOnBackends, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
