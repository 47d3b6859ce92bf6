// The demographics header editor: the first list, the offered fields, a
// deleted field, blanks and order, reopening, an interrupted save.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "RefuseWrites.h"
#include "WizardDemoSelect.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
// Drives the demographics header editor through its lists and buttons as a user would, then reads
// the stored rows back to check the result. open() chooses between editing the list in use and
// composing a first one, and the pick helpers stand in for mouse clicks. A list is stored as field
// numbers joined by commas in display order, with 0 for a blank line. Each test gets its own
// installation, so one may change or delete seeded rows without disturbing another.
class Demographics : public wtest::EditorTest<pagewright::frmDemoSelect> {
protected:
    // Opens the editor as the wizard's step does, without waiting for it.
    pagewright::frmDemoSelect* open()
    {
        make();
        const long id = pagewright::lGetExamDemoID(1);
        if (id != 0) {
            editor->setID(id);
            editor->display(false, false);
        } else {
            editor->setFirstCfg(true);
            editor->setID(-1);
            editor->display(false, true);
        }
        return editor.get();
    }
    static QStringList captions(QListWidget* l)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }
    static void pickRow(QListWidget* l, int row)
    {
        l->setCurrentRow(row);
        emit l->itemClicked(l->item(row));
    }
    static void pick(QListWidget* l, const QString& caption)
    {
        const auto found = l->findItems(caption, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << caption.toStdString();
        l->setCurrentItem(found.first());
        emit l->itemClicked(found.first());
    }
};

TEST_P(Demographics, TheFirstListBecomesEveryExamConfigurationsList)
{
    // With every configuration at 0 no list is in use, which is the state a first save starts
    // from.
    ASSERT_TRUE(env->cn()->execute("update printconfig set tmpltHdrCfg=0"));
    // The description begins with a lower-case "exam", so the save must find exam configurations
    // whatever their case.
    ASSERT_TRUE(env->cn()->execute("insert into printconfig (printCfgID, description, tmpltHdrCfg) values (?,?,?)",
                                   {9, "exam - follow-up", 0}));
    // Removed so that the "True" read further down can only have come from the save.
    env->cn()->execute("delete from ProgUtils where [Key]='HeaderCfgExists'");
    auto* e = open();
    EXPECT_EQ(e->txtCfgName->text(), "Standard");
    EXPECT_FALSE(e->txtCfgName->isEnabled());
    EXPECT_FALSE(e->cmdSave->isEnabled());
    EXPECT_EQ(e->cmdCancel->text(), "Close");
    pick(e->lstFields, "Date of Exam");
    e->cmdAdd->click();
    e->cmdBlankLine->click();
    pick(e->lstFields, "Full Name (First Last)");
    e->cmdAdd->click();
    EXPECT_EQ(e->cmdCancel->text(), "Cancel");
    e->cmdSave->click();
    ASSERT_EQ(events->count(), 1);
    EXPECT_EQ(events->at(0).at(0).toString(), "Demographics Changed");
    const QString id = env->cell("select ID from TmpltHdrCfg where name='Standard'");
    EXPECT_NE(id, "1");  // the seeded list 1 keeps its number
    EXPECT_EQ(env->cell("select fldlist from TmpltHdrCfg where ID=?", {id.toLongLong()}), "1002,0,1001");
    EXPECT_EQ(env->cell("select tmpltHdrCfg from printconfig where printCfgID=1"), id);
    EXPECT_EQ(env->cell("select tmpltHdrCfg from printconfig where printCfgID=9"), id);
    // Configuration 2 is not an exam one and must stay without a list.
    EXPECT_EQ(env->cell("select tmpltHdrCfg from printconfig where printCfgID=2"), "0");
    EXPECT_EQ(env->cell("select [Value] from ProgUtils where [Key]='HeaderCfgExists'"), "True");

    // Reopened, the editor edits the same row.
    e = open();
    EXPECT_EQ(e->ID(), id.toLong());
    EXPECT_EQ(captions(e->lstChoices), (QStringList{"Date of Exam", "-- blank line --", "Full Name (First Last)"}));
    // A field already on the list is not offered a second time.
    EXPECT_FALSE(e->lstFields->findItems("Date of Exam", Qt::MatchExactly).size());
    pick(e->lstChoices, "Full Name (First Last)");
    e->cmdUp->click();
    e->cmdSave->click();
    // Up swapped the name with the blank line above it, turning 1002,0,1001 into 1002,1001,0.
    EXPECT_EQ(env->cell("select fldlist from TmpltHdrCfg where ID=?", {id.toLongLong()}), "1002,1001,0");
    // The seeded list and the new one: the second save updated its row and added none.
    EXPECT_EQ(env->cell("select count(*) from TmpltHdrCfg"), "2");
}

TEST_P(Demographics, FullNamesNeedBothNameFields)
{
    auto* e = open();
    // The seeded list holds "Full Name (Last, First)" and "Date of Exam": the rest is offered.
    QStringList offered = captions(e->lstFields);
    EXPECT_TRUE(offered.contains("Full Name (First Last)"));
    EXPECT_FALSE(offered.contains("Date of Exam"));
    EXPECT_TRUE(offered.contains("Date of Report"));
    EXPECT_TRUE(offered.contains("Last Name"));
    // Both full names are built from the first and last name fields, so losing firstName must
    // withdraw both, while the dates stay on offer.
    ASSERT_TRUE(env->admin("update DBFields set fieldName='givenName' where fieldName='firstName'"));
    // open() destroys the editor before it, so the old pointer must not be used after this.
    e = open();
    offered = captions(e->lstFields);
    EXPECT_FALSE(offered.contains("Full Name (First Last)"));
    EXPECT_FALSE(offered.contains("Full Name (Last, First)"));
    EXPECT_TRUE(offered.contains("Date of Report"));
}

TEST_P(Demographics, ADeletedFieldIsShownAsAnErrorAndKept)
{
    // 999 matches no field, and the two zeros are blank lines that must each keep a place of their
    // own.
    ASSERT_TRUE(env->cn()->execute("update TmpltHdrCfg set fldlist=? where ID=1", {"1002,999,0,0"}));
    auto* e = open();
    EXPECT_EQ(captions(e->lstChoices),
              (QStringList{"Date of Exam", "Field Caption Error", "-- blank line --", "-- blank line --"}));
    // A blank line removed is dropped, not offered.
    pickRow(e->lstChoices, 3);
    // The last of the four rows can move up but not down.
    EXPECT_TRUE(e->cmdUp->isEnabled());
    EXPECT_FALSE(e->cmdDown->isEnabled());
    e->cmdRemove->click();
    EXPECT_FALSE(captions(e->lstFields).contains("-- blank line --"));
    pickRow(e->lstChoices, 0);
    e->cmdDown->click();
    EXPECT_TRUE(e->cmdSave->isEnabled());
    e->cmdSave->click();
    // Removing the last blank line left 1002,999,0, and moving the first row down gave 999,1002,0.
    // The unknown number survives the save although it has no caption.
    EXPECT_EQ(env->cell("select fldlist from TmpltHdrCfg where ID=1"), "999,1002,0");
}

TEST_P(Demographics, AnEmptyListOrNameIsAskedForAndAMissingRowIsStoredAgain)
{
    ASSERT_TRUE(env->cn()->execute("update TmpltHdrCfg set name='' where ID=1"));
    auto* e = open();
    EXPECT_TRUE(e->txtCfgName->isEnabled());  // an unnamed list gets its name here
    // The seeded list has two entries; once the first is gone, the second moves up to row 0.
    pickRow(e->lstChoices, 0);
    e->cmdRemove->click();
    pickRow(e->lstChoices, 0);
    e->cmdRemove->click();
    EXPECT_EQ(e->lstChoices->count(), 0);
    EXPECT_FALSE(e->lstChoices->isEnabled());
    // Emptied so that the message looked for next can only come from this save.
    ui::clearTranscript();
    e->cmdSave->click();
    EXPECT_TRUE(stest::transcriptText().contains("Please compose a list of fields before attempting Save operation."));
    pick(e->lstFields, "Date of Report");
    e->cmdAdd->click();
    e->cmdSave->click();
    // The name was empty at the first attempt too, so the check for fields comes before the one
    // for the name.
    EXPECT_TRUE(stest::transcriptText().contains("Please enter a name for this list before attempting Save operation."));
    EXPECT_EQ(events->count(), 0);
    QTest::keyClicks(e->txtCfgName, "Exam list");
    // The row vanishes while the editor is open; the save must store it again under the same
    // number instead of updating nothing.
    ASSERT_TRUE(env->cn()->execute("delete from TmpltHdrCfg where ID=1"));
    e->cmdSave->click();
    EXPECT_EQ(events->count(), 1);
    EXPECT_EQ(env->cell("select name from TmpltHdrCfg where ID=1"), "Exam list");
    EXPECT_EQ(env->cell("select fldlist from TmpltHdrCfg where ID=1"), "1004");
}

TEST_P(Demographics, AnInterruptedFirstSaveWritesNothing)
{
    ASSERT_TRUE(env->cn()->execute("update printconfig set tmpltHdrCfg=0"));
    env->cn()->execute("delete from ProgUtils where [Key]='HeaderCfgExists'");
    // Updates of printconfig now fail, so the save can't link its new list to the exam
    // configurations.
    ASSERT_TRUE(wtest::refuseUpdates(*env, "printconfig"));
    auto* e = open();
    pick(e->lstFields, "Date of Exam");
    e->cmdAdd->click();
    e->cmdSave->click();
    EXPECT_EQ(events->count(), 0);
    // Only the seeded list is left: the new one must not outlive the failed link, and neither may
    // the flag checked next.
    EXPECT_EQ(env->cell("select count(*) from TmpltHdrCfg"), "1");
    EXPECT_EQ(env->cell("select count(*) from ProgUtils where [Key]='HeaderCfgExists'"), "0");
    // The editor stays open with Save enabled, so the composed list isn't lost and can be saved
    // again.
    EXPECT_TRUE(e->isVisible());
    EXPECT_TRUE(e->cmdSave->isEnabled());
}

// Each test runs once for each value, which selects SQLite or PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Databases, Demographics, ::testing::Values(0, 1));

}  // namespace
