// The roads a user takes to a new document and to a document's recipients,
// through the real windows: the New Document window shown modally from the
// patients tab and left by Select Template (the template menu chosen with the
// keys), by Select Template with the menu left, by Cancel, by the close box
// and by Esc; the recipients of a stored document edited from the tree's menu
// and left each way, also after the document was closed meanwhile; each way
// twice in one session, on both backends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "CProvider.h"
#include "ComposeTestEnv.h"
#include "DocumentTestEnv.h"
#include "MenuKeys.h"
#include "RealInput.h"
#include "PatientsTabTestEnv.h"
#include "RecipientsWindowRoad.h"
#include "SQLData.h"
#include "document/CLoadedDoc.h"
#include "compose/ComposePage.h"
#include "document/frmDocTypes.h"
#include "editor/frmEditor.h"
#include "records/frmEntryModule.h"
#include "startup/cUser.h"

namespace {

using roadtest::Way;
using roadtest::withRecipientsWindow;

class NewDocumentRoads : public patientstest::PatientsTabTest {
protected:
    void SetUp() override
    {
        PatientsTabTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString why;
        ASSERT_TRUE(ctest::installSampleLibrary(env->inst->connectAsAdmin().get(), &why)) << why.toStdString();
        gCurrentUser->setSpecialty("FamilyPractice");
        patient("R1", "Roadman", "Rita");
        for (long number : {10L, 11L, 12L}) {
            const QString last = QStringList{"Diaz", "Eng", "Fox"}[int(number - 10)];
            ASSERT_TRUE(cn()->execute("INSERT INTO Referrals (number,firstName,lastName) VALUES (?,?,?)",
                                      {qlonglong(number), "Dr", last}));
            ASSERT_TRUE(cn()->execute("INSERT INTO ReferralKey (rfKeyID,number,patientID) VALUES (?,?,?)",
                                      {qlonglong(number + 100), qlonglong(number), "R1"}));
        }
        // One provider (the administrators' to write): the provider step takes it without asking.
        const auto admin = env->inst->connectAsAdmin();
        ASSERT_TRUE(admin->execute("DELETE FROM [Provider]"));
        ASSERT_TRUE(admin->execute("INSERT INTO [Provider]([ProviderID],[Scope],[FirstName],[MiddleName],[LastName],"
                                   "[Suffix]) VALUES(31,1,'Anna','Q','Abel','MD')"));
        search("Roadman");
        ASSERT_NO_FATAL_FAILURE(clickNode("PatientID:R1", Qt::LeftButton));
        ASSERT_EQ(w->CurrentPatientID(), "R1");
        // The real windows and menus: nothing answered by script.
        ui::clearScript();
    }
    void TearDown() override
    {
        menukeys::cancelByKeys();
        PatientsTabTest::TearDown();
    }
    void clickNode(const QString& key, Qt::MouseButton button)
    {
        PatientsTreeModel::Node* n = tab->nodeByKey(key);
        ASSERT_TRUE(n) << key.toStdString();
        const QModelIndex at = tab->model()->indexOf(n);
        tab->treeViewP->scrollTo(at);
        QTest::mouseClick(tab->treeViewP->viewport(), button, {}, tab->treeViewP->visualRect(at).center());
    }
    qlonglong documents() { return cn()->scalar("SELECT COUNT(*) FROM [Documents]").toLongLong(); }
    QStringList storedRecipients(const QString& key)
    {
        QStringList out;
        SQLData q;
        q.SQL(cn(), "select referralID, main_recip from DocumentContacts where documentID=? order by referralID", 0, 0,
              {key});
        while (q.State() == 1 && !q.Eof()) {
            out << q.Data("referralID").toString() + (q.Data("main_recip").toInt() != 0 ? " main" : "");
            q.NextRow();
        }
        return out;
    }
};

// Report, Select Template with the menu chosen by its keys, each way twice;
// the new report previewed and back, saved and closed. The window is gone
// after each way, nothing waits, and only the template makes a document.
TEST_P(NewDocumentRoads, TheNewDocumentWindowLeftEachWayTwice)
{
    struct Case {
        const char* name;
        Way way;
    };
    const Case cases[] = {
        {"Select Template", Way::SelectTemplate}, {"menu left, then Cancel", Way::MenuLeftThenCancel},
        {"Cancel", Way::Cancel},                  {"close box", Way::CloseBox},
        {"Esc", Way::Esc},
    };
    const QStringList report{"Office Visits", "Adult", "Annual Physical Exam"};
    // Whatever box the preview has to show (no printer here, say) is answered.
    roadtest::RealBoxes boxes;
    for (int round = 1; round <= 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            const qlonglong before = documents();
            QString caption;
            QStringList menuTop;
            ASSERT_TRUE(withRecipientsWindow([&] { QTest::mouseClick(tab->cmdNewExam, Qt::LeftButton); },
                                             [&](frmDocTypes* d) { roadtest::leave(d, c.way, report, &menuTop); }, &caption));
            EXPECT_EQ(caption, "New Document");
            EXPECT_FALSE(gFrmDocTypes);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_EQ(menukeys::openMenu(), nullptr);
            if (c.way == Way::SelectTemplate || c.way == Way::MenuLeftThenCancel)
                EXPECT_TRUE(menuTop.contains("Office Visits")) << menuTop.join('|').toStdString();
            CLoadedDoc* d = w->currentDocument();
            if (c.way != Way::SelectTemplate) {
                EXPECT_EQ(d, nullptr);
                EXPECT_EQ(documents(), before);
                continue;
            }
            ASSERT_TRUE(d);
            EXPECT_EQ(d->PatientID, "R1");
            EXPECT_EQ(d->DocType, 1);
            ASSERT_TRUE(d->Provider);
            EXPECT_EQ(d->Provider->ProviderID().toLongLong(), 31);
            EXPECT_EQ(w->tabMain->tabText(w->tabMain->currentIndex()).remove('&'), "Compose");
            // Preview and back to the text.
            for (int look = 0; look < 2; ++look) {
                ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Preview"));
                EXPECT_GT(w->VS1()->pageCount(), 0);
                ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Compose"));
            }
            ASSERT_TRUE(d->SaveDocumentToDB());
            EXPECT_EQ(documents(), before + 1);
            ASSERT_TRUE(w->closeDocument(false));
            ASSERT_EQ(w->currentDocument(), nullptr);
            ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Patients"));
            ASSERT_NO_FATAL_FAILURE(clickNode("PatientID:R1", Qt::LeftButton));
        }
    }
}

// A stored letter's recipients from the tree's menu ("Edit Recipients",
// chosen with the keys), each way twice: Save stores the ticks, the others
// store nothing. Then with the letter open, closed (as a voice command
// closes it) while the window waits: Save still stores the ticks, on the
// letter as it was stored.
TEST_P(NewDocumentRoads, TheRecipientsOfAStoredLetterEachWayTwice)
{
    const QString key = dtest::storeDocument("R1", 2, "Letter", "Thank you for the referral.", 10, {0});
    ASSERT_FALSE(key.isEmpty());
    const QStringList stored{"0", "10 main"};
    ASSERT_EQ(storedRecipients(key), stored);
    const QString fox = szGetReferralName(12);
    roadtest::RealBoxes boxes;

    search("Roadman");
    tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey("PatientID:R1")));
    struct Case {
        const char* name;
        Way way;
        bool closedMeanwhile;
    };
    const Case cases[] = {
        {"Save", Way::Save, false},         {"Cancel", Way::Cancel, false}, {"close box", Way::CloseBox, false},
        {"Esc", Way::Esc, false},           {"Save after the letter was closed", Way::Save, true},
    };
    for (int round = 1; round <= 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            ASSERT_NO_FATAL_FAILURE(clickNode(key, Qt::LeftButton));
            ASSERT_EQ(w->CurrentDocumentID(), key);
            if (c.closedMeanwhile) {
                env->open(key);
                ASSERT_TRUE(w->currentDocument());
                ASSERT_EQ(w->currentDocument()->FileName(), key);
                ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Patients"));
            }
            const QStringList before = storedRecipients(key);
            const bool foxBefore = before.contains("12");
            QString caption;
            ASSERT_TRUE(withRecipientsWindow(
                [&] {
                    QTimer::singleShot(0, [] { EXPECT_TRUE(menukeys::chooseByKeys({"Edit Recipients"})); });
                    clickNode(key, Qt::RightButton);
                },
                [&](frmDocTypes* d) {
                    roadtest::toggle(d, fox);
                    if (c.closedMeanwhile) {
                        // What Close Document runs, as a voice command reaches it while the window waits.
                        w->closeDocument(false);
                        EXPECT_EQ(w->currentDocument(), nullptr);
                    }
                    roadtest::leave(d, c.way);
                },
                &caption));
            EXPECT_EQ(caption, "Document Recipients  (" + key + ")");
            EXPECT_FALSE(gFrmDocTypes);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            QStringList after = before;
            if (c.way == Way::Save) {
                if (foxBefore)
                    after.removeAll("12");
                else
                    after << "12";
                after.sort();
            }
            EXPECT_EQ(storedRecipients(key), after);
            EXPECT_TRUE(after.contains("10 main"));
        }
    }
}

// Two workstations began a new document for one patient on one day, and the
// other saved first under the key this one was given. This one's save takes
// the next free key, and its patient's copy (Save Options' text copy)
// follows under that key: the other's copy of the first name stays as it
// was. Saved twice through the File menu, the copy replaced each time.
TEST_P(NewDocumentRoads, TheCopyOfANewDocumentFollowsTheKeyItsSaveTook)
{
    gCurrentUser->setSaveCopyType(1);
    // The workstation's printer, which laying the copy out asks for.
    ui::setScriptedPrinters({"Office Laser"});
    const auto noPrinters = qScopeGuard([] { ui::setScriptedPrinters({}); });
    const QStringList report{"Office Visits", "Adult", "Annual Physical Exam"};
    roadtest::RealBoxes boxes;
    ASSERT_TRUE(withRecipientsWindow([&] { QTest::mouseClick(tab->cmdNewExam, Qt::LeftButton); },
                                     [&](frmDocTypes* d) { roadtest::leave(d, Way::SelectTemplate, report, nullptr); }));
    CLoadedDoc* d = w->currentDocument();
    ASSERT_TRUE(d && d->NewDocument);
    const QString given = d->FileName();
    ASSERT_TRUE(cn()->execute("INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[TemplateName],[doctype]) "
                              "VALUES(?,?,?,?,?)",
                              {given, "R1", "The other workstation's text.", "Annual Physical Exam", 1}));
    const QString folder = gSharedDir + "/patientDocs/R1";
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto fileText = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    {
        QFile f(folder + "/" + given + ".txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("The other workstation's copy.");
    }
    QString taken;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const QString typed = "Typed here " + QString::number(round) + ".";
        QPlainTextEdit* ed = w->composePage->txtEditor;
        QApplication::setActiveWindow(w);
        ed->setFocus();
        ed->moveCursor(QTextCursor::End);
        QTest::keyClicks(ed, typed);
        boxes.seen.clear();
        ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", "Save"));
        settleEvents();
        EXPECT_EQ(boxes.seen, QStringList());
        ASSERT_EQ(w->currentDocument(), d);
        EXPECT_FALSE(d->NewDocument);
        if (round == 1)
            taken = d->FileName();
        EXPECT_NE(taken, given);
        EXPECT_EQ(d->FileName(), taken);
        EXPECT_TRUE(cn()->scalar("select DocText from Documents where ReferenceID=?", {taken}).toString().contains(typed));
        EXPECT_TRUE(fileText(folder + "/" + taken + ".txt").contains(typed))
            << QDir(folder).entryList(QDir::Files).join(' ').toStdString();
        EXPECT_EQ(fileText(folder + "/" + given + ".txt").toStdString(), "The other workstation's copy.");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, NewDocumentRoads, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
