// The patients tab's steps that cannot be undone, asked through the tree's
// real menu and answered in the real box with the Enter key or the Esc key:
// the question's default, and Esc's answer, keep everything.
#include <QTimer>

#include "EditorTestEnv.h"
#include "MenuKeys.h"
#include "PatientsTabTestEnv.h"
#include "RecipientsWindowRoad.h"
#include "editor/CommandRegistry.h"

namespace {

class PermanentSteps : public patientstest::PatientsTabTest {};

// Each delete of the tree's menu on its node, twice with each key, and the
// contact's complete deletion asked for by name: Enter or Esc on the question
// deletes nothing.
TEST_P(PermanentSteps, EnterOrEscOnADeleteQuestionDeletesNothing)
{
    patient("E1", "Enterkey", "Eve");
    document("E1-1", "E1", 1, 0);
    ASSERT_TRUE(cn()->execute("INSERT INTO [Referrals]([number],[firstName],[lastName]) VALUES(802,'Carl','Kept')"));
    ASSERT_TRUE(cn()->execute("INSERT INTO [ReferralKey]([rfKeyID],[number],[patientID]) VALUES(8802,802,'E1')"));
    ASSERT_TRUE(cn()->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID],[Description])"
                              " VALUES(702,5,'E1','Attachments')"));
    ASSERT_TRUE(cn()->execute("INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Description],[Deleted],"
                              "[OriginDate]) VALUES(702,702,'Scan','False','3/4/2026')"));
    search("Enterkey");
    ui::clearScript();
    struct Case {
        const char* node;
        const char* entry;
        const char* asked;
        const char* kept;  // a count that stays 1
    } const cases[] = {
        {"referral-E1-802", "Remove Contact", "delete the selected contact",
         "SELECT COUNT(*) FROM [ReferralKey] WHERE [number]=802"},
        {"E1-1", "Delete Document", "delete the selected document",
         "SELECT COUNT(*) FROM [Documents] WHERE [ReferenceID]='E1-1' AND [deleted] IS NULL"},
        {"Attachment:702", "Delete Attachment", "delete the selected attachment",
         "SELECT COUNT(*) FROM [Attachment] WHERE [AttachmentID]=702 AND [Deleted]='False'"},
        {"PatientID:E1", "Delete Patient", "delete the selected patient",
         "SELECT COUNT(*) FROM [Patients] WHERE [PatientID]='E1' AND [Deleted] IS NULL"},
    };
    for (const Case& c : cases)
        for (const QString key : {"<Enter>", "<Esc>", "<Enter>", "<Esc>"}) {
            SCOPED_TRACE(QString("%1, %2").arg(c.entry, key).toStdString());
            tab->treeViewP->expandAll();
            settleEvents();
            if (!tab->nodeByKey(c.node)) {
                ADD_FAILURE() << "the node went";
                continue;
            }
            roadtest::RealBoxes boxes({key});
            const QPoint at = pointOf(c.node);
            QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, at);
            QTimer::singleShot(0, [&] { EXPECT_TRUE(menukeys::chooseByKeys({c.entry})); });
            QTest::mouseClick(tab->treeViewP->viewport(), Qt::RightButton, {}, at);
            // The tree runs the chosen entry from its menu's timer.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.isEmpty(); }, 5000));
            settleEvents();
            if (boxes.seen.size() != 1) {
                ADD_FAILURE() << boxes.seen.join('\n').toStdString();
                continue;
            }
            EXPECT_TRUE(boxes.seen[0].contains(c.asked)) << boxes.seen[0].toStdString();
            EXPECT_TRUE(boxes.seen[0].endsWith("(No)") || boxes.seen[0].endsWith("(Cancel)"))
                << boxes.seen[0].toStdString();
            EXPECT_EQ(cn()->scalar(c.kept).toString(), "1");
            EXPECT_TRUE(tab->nodeByKey(c.node));
        }

    // The contact's complete deletion, asked for by its command's name (a voice command, a macro step).
    for (const QString key : {"<Enter>", "<Esc>"}) {
        SCOPED_TRACE(key.toStdString());
        roadtest::RealBoxes boxes({key});
        tab->setCurrentNode(tab->nodeByKey("referral-E1-802"));
        ASSERT_TRUE(CommandRegistry::instance().run("ID_DELETE_REFERRAL_COMPLETELY"));
        settleEvents();
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_TRUE(boxes.seen[0].startsWith("Are you certain you want to completely delete this contact"));
        EXPECT_TRUE(boxes.seen[0].endsWith("(No)")) << boxes.seen[0].toStdString();
        EXPECT_EQ(cn()->scalar("SELECT COUNT(*) FROM [Referrals] WHERE [number]=802").toString(), "1");
    }
}

// The question is the same on both backends: asked on one.
INSTANTIATE_TEST_SUITE_P(Backends, PermanentSteps, ::testing::Values(0),
                         [](const auto&) { return std::string("SQLite"); });

}  // namespace
