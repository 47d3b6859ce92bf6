// The recipients dialog on a stored letter, on SQLite and PostgreSQL: what
// Save stores, the main contact that stays ticked, and a refused lock that
// leaves the document's recipients as they were.
#include <QListWidget>
#include <QPushButton>

#include "DocumentTestEnv.h"
#include "SQLData.h"
#include "document/frmDocTypes.h"
#include "records/frmEntryModule.h"

namespace {

// Stores one patient, three linked contacts and one letter, then lets the real dialog work on
// them. The parameter is 0 for SQLite and 1 for PostgreSQL.
class Recipients : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<dtest::DocEnv>(GetParam());
        DTEST_REQUIRE(*env);
        env->addPatient("P1", "Ann", "Lee", "F");
        const struct {
            long number;
            const char* first;
            const char* last;
        } contacts[] = {{10, "Cara", "Diaz"}, {11, "Dan", "Eng"}, {12, "Eve", "Fox"}};
        // Each contact is also linked to the patient. Eve Fox (12) is linked but not a recipient
        // of the letter, which leaves a name for the dialog to add.
        for (const auto& c : contacts) {
            ASSERT_TRUE(env->cn()->execute("INSERT INTO Referrals (number,firstName,lastName) VALUES (?,?,?)",
                                           {qlonglong(c.number), c.first, c.last}));
            ASSERT_TRUE(env->cn()->execute("INSERT INTO ReferralKey (rfKeyID,number,patientID) VALUES (?,?,?)",
                                           {qlonglong(c.number + 100), qlonglong(c.number), "P1"}));
        }
        // A letter to Cara Diaz with copies to the patient and to Dan Eng.
        key = dtest::storeDocument("P1", 2, "Letter", "Thank you for the referral.", 10, {0, 11});
        ASSERT_FALSE(key.isEmpty());
        ui::clearTranscript();
    }
    // Drops answers a test left unused, so that they do not reach the next one.
    void TearDown() override { ui::clearScript(); }
    // The stored recipients: contact number and main flag, in row order.
    QStringList rows() const
    {
        // A row reads as the contact number, with " main" added for any main_recip other than 0,
        // so -1 counts as true. A failed query gives an empty list, which fails the comparisons.
        QStringList out;
        SQLData q;
        q.SQL(env->cn(), "select referralID, main_recip from DocumentContacts where documentID=? order by ID", 0, 0,
              {key});
        while (q.State() == 1 && !q.Eof()) {
            out << q.Data("referralID").toString() + (q.Data("main_recip").toInt() != 0 ? " main" : "");
            q.NextRow();
        }
        return out;
    }
    std::unique_ptr<dtest::DocEnv> env;
    QString key;
};


TEST_P(Recipients, SaveStoresTheTicksTheMainContactStaysAndARefusedLockChangesNothing)
{
    // The scripted answers name contacts by the text the dialog lists them under.
    const QString cara = szGetReferralName(10), eve = szGetReferralName(12);
    const QStringList before = {"10 main", "0", "11"};
    ASSERT_EQ(rows(), before);
    const QString mainBox = "You cannot remove the main contact to whom this correspondence will be sent.";
    struct Case {
        const char* what;
        QStringList answers;
        QString lockedBy;  // another user's lock on the letter
        QStringList after;
        bool mainBoxShown;
    };
    // An answer names the button, then the entries to tick, or to untick after a minus sign. In
    // the last case the second answer, "No", goes to the question about the lock.
    const Case cases[] = {
        {"unchanged", {"Save"}, "", before, false},
        {"main contact unticked", {"Save;-" + cara}, "", before, true},
        {"another contact ticked", {"Save;" + eve}, "", {"10 main", "0", "11", "12"}, false},
        {"lock refused", {"Save;" + eve, "No"}, "someone", before, false},
    };
    for (const Case& c : cases) {
        // The rows are written anew for each case, or the contact added by the third would still
        // be there in the fourth. The rising IDs keep the order in which rows() reads them.
        ASSERT_TRUE(env->cn()->execute("DELETE FROM DocumentContacts WHERE documentID=?", {key}));
        int id = 900;
        // Takes the texts of `before` apart again: "10 main" becomes contact 10 with flag -1, and
        // "11" becomes contact 11 with flag 0.
        for (const QString& r : before)
            ASSERT_TRUE(env->cn()->execute(
                "INSERT INTO DocumentContacts (ID,documentID,referralID,main_recip,patientID) VALUES (?,?,?,?,?)",
                {id++, key, r.split(' ').first().toInt(), r.endsWith("main") ? -1 : 0, "P1"}));
        // An empty name releases the letter, so a lock does not outlast its case.
        ASSERT_TRUE(env->cn()->execute("UPDATE Documents SET Locked=?, LockedBy=? WHERE ReferenceID=?",
                                       {c.lockedBy.isEmpty() ? 0 : -1, c.lockedBy, key}));
        ui::clearTranscript();
        // The answers must be in place before setDocPropertyName: that call runs the dialog
        // through to its end, so the stored rows can be checked right after it.
        ui::setScriptedAnswers(c.answers);
        frmDocTypes dlg;
        dlg.setDocPropertyName(key);
        EXPECT_EQ(dlg.windowTitle(), "Document Recipients  (" + key + ")") << c.what;
        EXPECT_EQ(dlg.cmdSave->text(), "Save") << c.what;
        EXPECT_EQ(rows(), c.after) << c.what;
        EXPECT_EQ(stest::transcriptText().contains(mainBox), c.mainBoxShown) << c.what;
        EXPECT_EQ(dlg.lstReferrals->item(0)->text(), cara) << c.what;
        // Holds in the case that unticks her too: the dialog puts the tick back.
        EXPECT_EQ(dlg.lstReferrals->item(0)->checkState(), Qt::Checked) << c.what;
        EXPECT_FALSE(stest::transcriptText().contains("you cannot save this document")) << c.what;

        if (!c.lockedBy.isEmpty()) {
            // The window said why nothing was saved.
            EXPECT_TRUE(stest::transcriptText().contains(
                "The recipients were not saved because someone is editing the document."))
                << stest::transcriptText().toStdString();
            // The same recording on a loaded copy: refused (nothing recorded), its recipients stay as loaded.
            CLoadedDoc d;
            ASSERT_TRUE(d.LoadDocumentFromDB(key));
            // A new script, as the dialog has already been through the answers of this case.
            ui::setScriptedAnswers({"No"});
            EXPECT_FALSE(dlg.vRecordRecipients(&d));
            ASSERT_NE(d.Recipients(), nullptr);
            QStringList held;
            // Written the way rows() writes it, with a recipient of type 2, the patient, as "0",
            // so that both can be held against `before`.
            for (const CRecipient& r : *d.Recipients())
                held << (r.RecType() == 2 ? QString("0") : r.ID().toString()) + (r.MainRecipient() ? " main" : "");
            EXPECT_EQ(held, before) << c.what;
            EXPECT_TRUE(stest::transcriptText().contains("this document is currently locked by someone")) << c.what;
        }
    }
}

// Runs the test once per database and names each run after it.
INSTANTIATE_TEST_SUITE_P(Backends, Recipients, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
