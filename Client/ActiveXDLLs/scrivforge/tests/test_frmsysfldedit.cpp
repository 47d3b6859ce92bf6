// The system field editor: groups, literals, the usage count, and refusals.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "FakeCustomizerWindow.h"
#include "ForgedTestEnv.h"
#include "ModalSteps.h"
#include "frmSysFldEdit.h"
#include "settings.h"

namespace {

// Tests the system field editor, which picks a field by source table, creates and edits literal
// fields in sysFldID, and reports how often a field is used. The tests set the combo boxes, whose
// change handlers fill the next box and the buttons, then call the click handlers or send real
// keys and clicks. Message boxes are either answered from a script and read from the transcript,
// or opened for real and worked by ModalSteps. Where a second connection takes part, it changes or
// locks the data the editor is about to use.
QStringList entries(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The parameter is the backend number handed to FORGED_ENV: 0 for SQLite, 1 for PostgreSQL.
class SysFldOnBackends : public ::testing::TestWithParam<int> {};

TEST_P(SysFldOnBackends, GroupsListTheirSourcesWithoutNIPRowsOrThePassword)
{
    FORGED_ENV(env, GetParam());
    // Without this row the missing NIPweight below would prove nothing; fullName being listed
    // shows that the list was filled at all.
    ASSERT_TRUE(env.cn->execute("insert into sysFldID (fldText, tableName, fieldName) values ('NIPweight', 'NIP', 'w')"));
    frmSysFldEdit f;
    f.setValues("FamilyPractice", "");
    EXPECT_FALSE(entries(f.cboSysFieldname).contains("NIPweight"));
    EXPECT_TRUE(entries(f.cboSysFieldname).contains("fullName"));
    EXPECT_EQ(entries(f.cboTablename), (QStringList{"Patients", "Provider", "System", "Literal"}));
    // Choosing a table refills cboFieldname, so the entries have to be read after each change. The
    // indexes follow the order just checked: 1 is Provider, 2 System, 3 Literal.
    f.cboTablename->setCurrentIndex(1);
    const QStringList provider = entries(f.cboFieldname);
    EXPECT_FALSE(provider.isEmpty());
    for (const QString& p : provider)
        EXPECT_NE(p.compare("Password", Qt::CaseInsensitive), 0);
    f.cboTablename->setCurrentIndex(2);
    EXPECT_TRUE(entries(f.cboFieldname).contains("fullName"));
    f.cboTablename->setCurrentIndex(3);
    EXPECT_EQ(entries(f.cboFieldname).last(), "New Literal Field...");
    EXPECT_EQ(f.lblFieldnameC->text(), "Value:");
}

TEST_P(SysFldOnBackends, ALiteralCreatedEditedAndSavedWithItsQuestions)
{
    FORGED_ENV(env, GetParam());
    forgedtest::FakeCustomizerWindow w;
    frmSysFldEdit f;
    f.setValues("FamilyPractice", "");
    f.cboTablename->setCurrentIndex(3);
    // The last entry is "New Literal Field...", which turns the button to Create. The name is then
    // typed into cboFieldname and the value into txtSysFieldname: clinicPhone is stored as fldText
    // and 555-0100 as fieldName.
    f.cboFieldname->setCurrentIndex(f.cboFieldname->count() - 1);
    EXPECT_EQ(f.cmdCreateEdit->text(), "Create");
    f.cboFieldname->setEditText("clinicPhone");
    f.txtSysFieldname->setText("555-0100");
    f.cmdCreateEdit_Click();
    EXPECT_EQ(env.scalar("select fieldName from sysFldID where fldText = 'clinicPhone' and tableName = 'Literal'")
                  .toString(),
              "555-0100");
    EXPECT_EQ(f.cboSysFieldname->currentText(), "clinicPhone");
    // The same display text again is refused.
    f.cboTablename->setEnabled(true);
    f.cboTablename->setCurrentIndex(3);
    f.cboFieldname->setCurrentIndex(f.cboFieldname->count() - 1);
    f.cboFieldname->setEditText("clinicPhone");
    f.txtSysFieldname->setText("other");
    ui::clearTranscript();
    f.cmdCreateEdit_Click();
    EXPECT_TRUE(ui::transcript().join("\n").contains("[clinicPhone] already exists as a system field."));
    EXPECT_EQ(env.count("select count(*) from sysFldID where fldText = 'clinicPhone'"), 1);

    // Edit, then Save with the question: No keeps the old value, Yes writes.
    f.cboFieldname->setCurrentIndex(f.cboFieldname->findText("clinicPhone"));
    EXPECT_EQ(f.cmdCreateEdit->text(), "Edit");
    f.cmdCreateEdit_Click();
    EXPECT_TRUE(f.txtSysFieldname->isEnabled());
    f.txtSysFieldname->setText("555-0199");
    // The answer must be set before the click, because the question is asked and answered inside
    // cmdSave_Click().
    ui::setScriptedAnswers({"No"});
    ui::clearTranscript();
    f.cmdSave_Click();
    EXPECT_TRUE(ui::transcript().join("\n").contains("Literal System Field Modify"));
    EXPECT_EQ(env.scalar("select fieldName from sysFldID where fldText = 'clinicPhone'").toString(), "555-0100");
    // Typed again so that this Save does not depend on what the refused one left in the box.
    f.txtSysFieldname->setText("555-0199");
    ui::setScriptedAnswers({"Yes"});
    f.cmdSave_Click();
    EXPECT_EQ(env.scalar("select fieldName from sysFldID where fldText = 'clinicPhone'").toString(), "555-0199");

    // Use puts the field at the caret of the customizer's text.
    f.cboSysFieldname->setCurrentIndex(f.cboSysFieldname->findText("clinicPhone"));
    // The customizer's text starts empty, so the whole text afterwards is the inserted field in
    // its parentheses, the form in which insertables refer to it.
    f.cmdUse_Click();
    EXPECT_EQ(w.text->toPlainText(), "(clinicPhone)");
}

// A literal deleted at another workstation while its overwrite question is
// up: Yes writes nothing and one box says so, and the list of system fields
// no longer offers it (the save was quiet before, the list unchanged).
TEST_P(SysFldOnBackends, ALiteralDeletedElsewhereIsNotSavedAndSaysSo)
{
    FORGED_ENV(env, GetParam());
    ASSERT_TRUE(env.cn->execute(
        "insert into sysFldID (fldText, tableName, fieldName) values ('clinicFax', 'Literal', '555-0101')"));
    auto other = env.inst->connectAsAdmin();
    ASSERT_TRUE(other && other->isOpen());
    frmSysFldEdit f;
    f.setValues("FamilyPractice", "");
    f.cboTablename->setCurrentIndex(3);
    f.cboFieldname->setCurrentIndex(f.cboFieldname->findText("clinicFax"));
    ASSERT_EQ(f.cmdCreateEdit->text(), "Edit");
    f.cmdCreateEdit_Click();
    f.txtSysFieldname->setText("555-0102");
    ui::clearScript();
    // The steps are queued before Save, which blocks while a box is up. The first step deletes the
    // row after the editor has loaded it and before Yes lets it write; the second closes the
    // notice that follows.
    ModalSteps steps;
    steps.then([&](QWidget* box) {
             EXPECT_TRUE(other->execute("delete from sysFldID where fldText = 'clinicFax'"));
             EXPECT_TRUE(ModalSteps::click(box, "Yes"));
         })
        .then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    f.cmdSave_Click();
    // Nothing pending means that both boxes came up; exactly two texts means that no third did.
    EXPECT_EQ(steps.pending(), 0);
    ASSERT_EQ(steps.boxes.size(), 2) << steps.boxes.join('\n').toStdString();
    EXPECT_TRUE(steps.boxes[0].contains("Literal System Field Modify")) << steps.boxes[0].toStdString();
    EXPECT_TRUE(steps.boxes[1].contains("Another workstation has deleted this system field since it was shown here."))
        << steps.boxes[1].toStdString();
    EXPECT_EQ(env.count("select count(*) from sysFldID where fldText = 'clinicFax'"), 0);
    EXPECT_FALSE(entries(f.cboSysFieldname).contains("clinicFax"));
}

// A literal's value changed on another workstation while the question is
// up: Yes writes nothing over it, and one box names the field as changed.
TEST_P(SysFldOnBackends, ALiteralChangedElsewhereWhileAskedIsNotSavedOver)
{
    FORGED_ENV(env, GetParam());
    ASSERT_TRUE(env.cn->execute(
        "insert into sysFldID (fldText, tableName, fieldName) values ('clinicFax', 'Literal', '555-0101')"));
    auto other = env.inst->connectAsAdmin();
    ASSERT_TRUE(other && other->isOpen());
    frmSysFldEdit f;
    f.setValues("FamilyPractice", "");
    f.cboTablename->setCurrentIndex(3);
    f.cboFieldname->setCurrentIndex(f.cboFieldname->findText("clinicFax"));
    ASSERT_EQ(f.cmdCreateEdit->text(), "Edit");
    f.cmdCreateEdit_Click();
    f.txtSysFieldname->setText("555-0102");
    ui::clearScript();
    ModalSteps steps;
    steps.then([&](QWidget* box) {
             // Three values are in play: 555-0101 was loaded, 555-0102 is typed here, and 555-0199
             // is stored by the other connection while the question is up. The last one must
             // survive, so the save has to compare the stored value with the loaded one and not
             // just look for the row.
             EXPECT_TRUE(other->execute("update sysFldID set fieldName = '555-0199' where fldText = 'clinicFax'"));
             EXPECT_TRUE(ModalSteps::click(box, "Yes"));
         })
        .then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    f.cmdSave_Click();
    EXPECT_EQ(steps.pending(), 0);
    ASSERT_EQ(steps.boxes.size(), 2) << steps.boxes.join('\n').toStdString();
    EXPECT_TRUE(steps.boxes[1].contains("Another workstation has changed these fields of this system field"))
        << steps.boxes[1].toStdString();
    // The box names the conflicting field as "Source Field", which here is the fieldName column
    // holding the literal's value.
    EXPECT_TRUE(steps.boxes[1].contains("Source Field")) << steps.boxes[1].toStdString();
    EXPECT_EQ(env.scalar("select fieldName from sysFldID where fldText = 'clinicFax'").toString(), "555-0199");
}

// A field chosen while another session holds what its answer needs (as a
// VACUUM FULL does): one box says the server busy, nothing claims that the
// field is missing ("not yet available ... Create") or unused ("found in 0"),
// and once the hold has ended the field chosen again with the keys shows what
// is stored.
TEST(SystemFieldEditor, AFieldThatCannotBeReadIsSaidBusyOnceAndReadAgain)
{
    // PostgreSQL only: the test needs LOCK TABLE and the server's 55P03 answer, lock not
    // available.
    FORGED_ENV(env, 1);
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    env.cn->applyServerLimits();
    ASSERT_TRUE(env.cn->execute(
        "insert into sysFldID (fldText, tableName, fieldName) values ('clinicFax', 'Literal', '555-0101')"));
    // One insertable holds (clinicFax), which gives the 1 in the expected usage text below.
    ASSERT_TRUE(env.cn->execute("insert into Insertables (ID, Class, insText, specialty, uid, ordinal) values (9001, "
                                "'x', 'Fax: (clinicFax)', 'FamilyPractice', 'z1', 1)"));
    auto holder = env.inst->connectAsAdmin();
    ASSERT_TRUE(holder && holder->isOpen());
    const auto said = [] { return ui::transcript().join("\n"); };
    const auto busyBoxes = [] { return ui::transcript().filter("The database server is busy (55P03").size(); };
    const QString found = "[clinicFax] was found in 1 Insertables or User Fields within the FamilyPractice library.";
    // Each case holds one table. With sysfldid held the field itself cannot be read, so its value
    // stays empty and Use is off; with insertables held just the usage count fails, so 555-0101
    // shows and Use is offered.
    struct Case {
        const char* table;
        const char* shown;  // what the field's box shows while the table is held
        bool useOffered;
    };
    for (const Case& c : {Case{"sysfldid", "", false}, Case{"insertables", "555-0101", true}}) {
        SCOPED_TRACE(c.table);
        frmSysFldEdit f;
        f.setValues("FamilyPractice", "");
        f.show();
        f.cboTablename->setFocus();
        QTest::keyClick(f.cboTablename, Qt::Key_End);
        ASSERT_EQ(f.cboTablename->currentText(), "Literal");
        const int at = f.cboFieldname->findText("clinicFax");
        // There must be an entry above clinicFax, since the test arrives with Down and later
        // leaves with Up.
        ASSERT_GT(at, 0);
        f.cboFieldname->setFocus();
        // Stops one entry short: with clinicFax at 4 the loop ends at 3, so the key press that
        // selects it falls after the lock is taken.
        while (f.cboFieldname->currentIndex() < at - 1)
            QTest::keyClick(f.cboFieldname, Qt::Key_Down);

        ASSERT_TRUE(holder->beginTransaction());
        ASSERT_TRUE(holder->execute(QString("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(c.table)));
        ui::clearTranscript();
        QTest::keyClick(f.cboFieldname, Qt::Key_Down);
        ASSERT_EQ(f.cboFieldname->currentText(), "clinicFax");
        EXPECT_EQ(busyBoxes(), 1) << said().toStdString();
        EXPECT_EQ(ui::transcript().size(), 1) << said().toStdString();
        EXPECT_FALSE(f.lblWhereUsed->text().contains("not yet available")) << f.lblWhereUsed->text().toStdString();
        EXPECT_FALSE(f.lblWhereUsed->text().contains("found in 0")) << f.lblWhereUsed->text().toStdString();
        EXPECT_EQ(f.txtSysFieldname->text(), c.shown);
        // The button may read Create while disabled, but an enabled Create would offer to add a
        // field that is already stored.
        EXPECT_FALSE(f.cmdCreateEdit->isEnabled() && f.cmdCreateEdit->text() == "Create");
        EXPECT_EQ(f.cmdUse->isEnabled(), c.useOffered);
        ASSERT_TRUE(holder->rollbackTransaction());

        // Away and back with the keys: read again, as stored.
        ui::clearTranscript();
        QTest::keyClick(f.cboFieldname, Qt::Key_Up);
        QTest::keyClick(f.cboFieldname, Qt::Key_Down);
        EXPECT_TRUE(ui::transcript().isEmpty()) << said().toStdString();
        EXPECT_EQ(f.txtSysFieldname->text(), "555-0101");
        EXPECT_EQ(f.cmdCreateEdit->text(), "Edit");
        EXPECT_TRUE(f.cmdUse->isEnabled());
        EXPECT_EQ(f.lblWhereUsed->text(), found);
    }
}

// The editor opened while the system fields are held: the busy server is
// said once and the Name list is no empty list: opened by the user once the
// hold has ended, it is read and lists what is stored, with the field the
// editor was opened on chosen.
TEST(SystemFieldEditor, ANameListThatCannotBeReadIsReadAgainWhenTheUserOpensIt)
{
    FORGED_ENV(env, 1);
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    env.cn->applyServerLimits();
    ASSERT_TRUE(env.cn->execute(
        "insert into sysFldID (fldText, tableName, fieldName) values ('clinicFax', 'Literal', '555-0101')"));
    auto holder = env.inst->connectAsAdmin();
    ASSERT_TRUE(holder && holder->isOpen());
    // The lock comes before the editor exists, so its very first read of the names is the one that
    // fails.
    ASSERT_TRUE(holder->beginTransaction());
    ASSERT_TRUE(holder->execute("LOCK TABLE sysfldid IN ACCESS EXCLUSIVE MODE"));
    ui::clearTranscript();
    frmSysFldEdit f;
    f.setValues("FamilyPractice", "clinicFax");
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const QString said = ui::transcript().join("\n");
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
    EXPECT_EQ(f.cboSysFieldname->count(), 0);
    ASSERT_TRUE(holder->rollbackTransaction());

    ui::clearTranscript();
    // A real click opens the list, and that opening is what reads the names again; the name given
    // to setValues() has to be remembered until then to be chosen.
    QTest::mouseClick(f.cboSysFieldname, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_GE(f.cboSysFieldname->findText("clinicFax"), 0) << entries(f.cboSysFieldname).join(", ").toStdString();
    EXPECT_EQ(f.cboSysFieldname->currentText(), "clinicFax");
    // The popup is a window of its own and is closed before the editor goes out of scope.
    f.cboSysFieldname->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(Backends, SysFldOnBackends, ::testing::Values(0, 1),
                         [](const auto& i) { return i.param == 0 ? "SQLite" : "PostgreSQL"; });

// The name stands four times in three rows: twice in insertable 9001, once as (ZZNAME) in 9002 and
// once in a user field value. The expected 2 is therefore neither the number of mentions nor the
// number of rows that match without regard to case.
TEST(SystemFieldEditor, TheUsageCountCountsRowsExactlyAndIsCached)
{
    FORGED_ENV(env, 0);
    auto* cn = env.cn.get();
    ASSERT_TRUE(cn->execute("insert into Insertables (ID, Class, insText, specialty, uid, ordinal) values (9001, 'x', "
                            "'(zzName) and (zzName)', 'FamilyPractice', 'z1', 1)"));
    ASSERT_TRUE(cn->execute("insert into Insertables (ID, Class, insText, specialty, uid, ordinal) values (9002, 'x', "
                            "'(ZZNAME)', 'FamilyPractice', 'z2', 1)"));
    ASSERT_TRUE(cn->execute("insert into UserFieldValues (ID, UFVID, UFText, UFValue, specialty, Ordinal) values "
                            "(9001, '1', 'X', 'with (zzName)', 'FamilyPractice', 0)"));
    frmSysFldEdit f;
    f.setValues("FamilyPractice", "");
    const int before = f.occurrenceQueries();
    EXPECT_EQ(f.iGetOccurrenceCount("zzName"), 2);
    EXPECT_EQ(f.iGetOccurrenceCount("zzName"), 2);
    // Two calls but one more query: the second answer comes from the cache.
    EXPECT_EQ(f.occurrenceQueries(), before + 1);
    EXPECT_EQ(f.iGetOccurrenceCount("zz%"), 0) << "a percent sign is no wildcard";
}

TEST(SystemFieldEditor, ReadOnlyWithoutTheRightToChange)
{
    // The third argument opens the environment without the right to change.
    FORGED_ENV(env, 0, false);
    frmSysFldEdit f;
    f.setValues("FamilyPractice", "");
    f.cboTablename->setCurrentIndex(3);
    EXPECT_FALSE(f.cmdCreateEdit->isEnabled());
    const long rows = env.count("select count(*) from sysFldID");
    // Calling the handler directly goes past the disabled button, so the handler itself must leave
    // the table alone.
    f.cmdCreateEdit_Click();
    EXPECT_EQ(env.count("select count(*) from sysFldID"), rows);
}

}  // namespace
