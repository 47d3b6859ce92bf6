// The user field editor: look-up, Create, OK and Cancel, the value list, search and occurrences.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "ForgedTestEnv.h"
#include "GeometryCheck.h"
#include "frmUsrFldEdit.h"
#include "settings.h"

namespace {

struct Editor {
    frmUsrFldEdit f;
    explicit Editor(const QString& text)
    {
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
    void setValues(const QStringList& vs)
    {
        while (f.lstValues->count() > 0) {
            f.lstValues->setCurrentRow(0);
            f.cmdRemoveValue_Click();
        }
        for (const QString& v : vs) {
            f.lstValues->setCurrentRow(-1);
            f.lstValues->clearSelection();
            f.txtAddValue->setText(v);
            f.cmdAddValue_Click();
        }
    }
    void select(int row)
    {
        f.lstValues->setCurrentRow(row);
        f.lstValues_Click();
    }
};

// Runs display() and presses a button once the window is up.
QString displayAndPress(frmUsrFldEdit& f, const std::function<void()>& press)
{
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
    c.f.cmdCreateUF_Click();
    EXPECT_TRUE(ui::transcript().join("\n").contains("You must enter a Description for the [SHOE SIZE] UserField"));
    c.f.txtUFDescription->setText("Shoe");
    c.f.cmdCreateUF_Click();
    EXPECT_EQ(env.count("select count(*) from UserFields where UFText = 'SHOE SIZE' and specialty = 'FamilyPractice'"),
              1);
    c.f.txtAddValue->setText("42");
    c.f.cmdAddValue_Click();
    EXPECT_EQ(displayAndPress(c.f, [&] { c.f.cmdMainButtons_Click(0); }), "SHOE SIZE");
    EXPECT_EQ(env.scalar("select UFValue from UserFieldValues where UFText = 'SHOE SIZE'").toString(), "42");
}

TEST(UserFieldEditor, OKAsksTheCountOnlyWhenChangedAndNoKeepsItOpen)
{
    FORGED_ENV(env, 0);
    ASSERT_TRUE(env.cn->execute("insert into Insertables (ID, Class, insText, specialty, uid, ordinal) values "
                                "(9001, 'x', 'a {duration} b', 'FamilyPractice', 'u9001', 1)"));
    const long uses = env.count("select count(*) from Insertables where insText like '%{DURATION}%'");
    {
        Editor e("DURATION");
        ui::clearTranscript();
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
    e.f.cmdMakeDefault_Click();  // clears
    EXPECT_FALSE(e.f.userField()->UFDefault(0));
    EXPECT_FALSE(e.f.cmdMakeDefault->isEnabled());
    EXPECT_EQ(e.f.cmdMakeDefault->text(), "Set &Default");

    struct Sort {
        QStringList in;
        bool ascending;
        QStringList out;
    };
    for (const Sort& s : {Sort{{"10", "9", "100"}, true, {"9", "10", "100"}},
                          Sort{{"10", "9", "abc"}, true, {"10", "9", "abc"}},
                          Sort{{"apple", "Banana", "cherry"}, false, {"cherry", "Banana", "apple"}}}) {
        e.setValues(s.in);
        e.f.SortListBox(s.ascending);
        EXPECT_EQ(e.values(), s.out);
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
    ASSERT_TRUE(cn->execute("insert into UserFields (ID, UFText, UFName, specialty) values (9001, 'DOSE', "
                            "'50% dose', 'FamilyPractice')"));
    ASSERT_TRUE(cn->execute("insert into UserFields (ID, UFText, UFName, specialty) values (9002, 'DOSE2', "
                            "'500 dose', 'FamilyPractice')"));
    ASSERT_TRUE(cn->execute("insert into UserFieldValues (ID, UFVID, UFText, UFValue, specialty, Ordinal) values "
                            "(9001, '9001', 'DOSE2', 'the patient''s {dose}', 'FamilyPractice', 0)"));
    ASSERT_TRUE(cn->execute("insert into Insertables (ID, Class, level1, level2, level3, insText, specialty, uid, "
                            "ordinal) values (9001, 'x', 'Exam', 'HEENT', 'Eyes', '{DOSE} a', 'FamilyPractice', 'a1', 1)"));
    ASSERT_TRUE(cn->execute("insert into Insertables (ID, Class, level1, level2, level3, insText, specialty, uid, "
                            "ordinal) values (9002, 'x', 'Exam', 'HEENT', 'Ears', 'b {dose}', 'FamilyPractice', 'a2', 2)"));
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

}  // namespace
