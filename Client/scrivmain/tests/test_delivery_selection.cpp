// The delivery window's selection and tree on SQLite and PostgreSQL, its
// options with their stored preferences, and its layout, headless.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QTextBlock>
#include <QRadioButton>
#include <QStatusBar>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include <sqlite3.h>

#include "AppInfo.h"
#include "Connection.h"
#include "DateTyping.h"
#include "DeliveryTestEnv.h"
#include "HelpWindow.h"
#include "ModalSteps.h"
#include "RealInput.h"
#include "axdate.h"
#include "help.h"
#include "settings.h"
#include "startup/cUser.h"

using deltest::DeliveryEnv;

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

class DeliverySelection : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<DeliveryEnv>(GetParam());
        DTEST_REQUIRE(*env);
        env->addPatient("P1", "Ann", "Lee", "F");
        env->addPatient("O'B-2", "Bo", "O'Neil", "M");
        env->addContact(10, "Cara", "Diaz", 31);
        env->addContact(11, "Dan", "Eng", 2);
        env->addContact(12, "Eve", "Fox", 0);
        k1 = env->addDocument("P1", "Visit", {10, 11}, "3/4/2025");
        k2 = env->addDocument("P1", "Letter", {}, "3/1/2025", false);
        k3 = env->addDocument("O'B-2", "Exam", {12}, "2/28/2025", true, true);
        ASSERT_FALSE(k1.isEmpty() || k2.isEmpty() || k3.isEmpty());
        ui::clearTranscript();
    }
    std::unique_ptr<DeliveryEnv> env;
    QString k1, k2, k3;
};


TEST_P(DeliverySelection, OptionsChooseTheRows)
{
    struct Case {
        const char* name;
        SelectionOptions o;
        QString patient;
        QStringList expected;  // referenceID:ReferralID:mediapref
    };
    SelectionOptions none;
    SelectionOptions notPrinted;
    notPrinted.notPrinted = true;
    SelectionOptions finalized;
    finalized.finalized = true;
    SelectionOptions current;
    current.currentPatient = true;
    current.currentPatientID = "O'B-2";
    SelectionOptions range;
    range.dateRange = true;
    range.startDate = QDate(2025, 2, 28);
    range.endDate = QDate(2025, 3, 1);
    const QString a = k1 + ":0:", b = k1 + ":10:31", c = k1 + ":11:2", d = k2 + ":0:", e = k3 + ":0:";
    const QList<Case> cases = {
        {"nothing on: every document, one alone row each, a row per contact with media", none, {}, {e, b, c, a, d}},
        {"not printed", notPrinted, {}, {b, c, a, d}},
        {"finalized", finalized, {}, {e, b, c, a}},
        {"current patient with an apostrophe", current, {}, {e}},
        {"date range", range, {}, {e, d}},
        {"one patient", none, "P1", {b, c, a, d}},
    };
    for (const Case& cs : cases) {
        QStringList got;
        for (const SelectionRow& r : runSelection(szBuildSelectionSQL(cs.o, cs.patient)))
            got << r.referenceID + ":" + QString::number(r.referralID) + ":" + r.mediapref;
        // Within a document: the contacts with media (main recipient first) and the document-alone row.
        EXPECT_EQ(QSet<QString>(got.begin(), got.end()), QSet<QString>(cs.expected.begin(), cs.expected.end()))
            << cs.name << ": " << got.join(", ").toStdString() << stest::transcriptText().left(600).toStdString();
        EXPECT_EQ(got.size(), cs.expected.size()) << cs.name;
    }
    bool noPatient = false;
    SelectionOptions nobody;
    nobody.currentPatient = true;
    EXPECT_TRUE(szBuildSelectionSQL(nobody, QString(), &noPatient).isEmpty());
    EXPECT_TRUE(noPatient);
}

TEST_P(DeliverySelection, TreeKeysTextsAndCheckPropagation)
{
    frmBatchPrint f;
    f.display();
    // display checked "not printed" and "finalized" from the defaults.
    EXPECT_TRUE(f.chkUnPrinted->isChecked());
    EXPECT_TRUE(f.chkOnlyFinalized->isChecked());
    f.chkUnPrinted->click();
    f.chkOnlyFinalized->click();
    EXPECT_EQ(gCurrentUser->Batch_UseNotPrinted(), "False");
    deltest::expandAll(f);
    const QString t1 = "DocumentID=" + k1 + ":ReferralID=";
    EXPECT_EQ(deltest::treeKeys(f, true),
              (QStringList{"PatientID=O'B-2 = Bo O'Neil", "DocumentID=" + k3 + " = Exam",
                           "Print:DocumentID=" + k3 + " = Print for File", "PatientID=P1 = Ann Lee",
                           "DocumentID=" + k1 + " = Visit", "Print:DocumentID=" + k1 + " = Print for File",
                           "Email:" + t1 + "10 = Email to Cara Diaz", "Print:" + t1 + "10 = Print for Cara Diaz",
                           "Fax  :" + t1 + "11 = Fax to Dan Eng", "DocumentID=" + k2 + " = Letter",
                           "Print:DocumentID=" + k2 + " = Print for File"}));
    EXPECT_TRUE(f.NodeExists("Fax  :" + t1 + "11"));
    EXPECT_FALSE(f.NodeExists("Fax :" + t1 + "11"));

    // Manual selection: one of four items grays the document; the patient keeps its image.
    f.chkManual->click();
    QTreeWidgetItem* doc = f.nodeByKey("DocumentID=" + k1);
    QTreeWidgetItem* patient = f.nodeByKey("PatientID=P1");
    f.clickNode(f.nodeByKey("Email:" + t1 + "10"));
    EXPECT_EQ(f.checkImage(doc), "CheckGray");
    EXPECT_EQ(f.checkImage(patient), "CheckEmpty");
    for (const QString& k : {"Print:DocumentID=" + k1, "Print:" + t1 + "10", "Fax  :" + t1 + "11"})
        f.clickNode(f.nodeByKey(k));
    EXPECT_EQ(f.checkImage(doc), "CheckFilled");
    EXPECT_EQ(f.checkImage(patient), "CheckGray");
    f.clickNode(f.nodeByKey("DocumentID=" + k2));
    EXPECT_EQ(f.checkImage(patient), "CheckFilled");
    // A gray node clicked fills all below it.
    f.clickNode(f.nodeByKey("Print:DocumentID=" + k2));
    EXPECT_EQ(f.checkImage(patient), "CheckGray");
    f.clickNode(patient);
    EXPECT_EQ(f.checkImage(f.nodeByKey("Print:DocumentID=" + k2)), "CheckFilled");
    EXPECT_EQ(gCurrentUser->Batch_UseManual(), "True");

    // Contacts off: only the file copies; copies off too is refused (contacts come back).
    f.chkDeliverToContacts->click();
    deltest::expandAll(f);
    EXPECT_FALSE(deltest::treeKeys(f).join(' ').contains("ReferralID"));
    f.chkPrintCopy->click();
    EXPECT_TRUE(f.chkDeliverToContacts->isChecked());
    EXPECT_EQ(gCurrentUser->Batch_TransmissionPrefs_Deliver(), "True");
    EXPECT_EQ(gCurrentUser->Batch_TransmissionPrefs_Print(), "False");
    deltest::expandAll(f);
    // Only patients with a contact row are listed; a document without contacts stays childless.
    EXPECT_EQ(f.tvBatch->topLevelItemCount(), 1);  // O'B-2's contact has no media
    EXPECT_EQ(f.nodeByKey("DocumentID=" + k2)->childCount(), 0);
    f.close();
}

INSTANTIATE_TEST_SUITE_P(Backends, DeliverySelection, ::testing::Values(0, 1));

TEST(DeliveryWindow, DefaultsNoPatientDateRangeAndSnap)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    EXPECT_EQ(vSetDateRange(4, QDate(2024, 3, 31)), QDate(2024, 2, 29));
    EXPECT_EQ(vSetDateRange(3, QDate(2024, 3, 5)), QDate(2024, 2, 27));
    frmBatchPrint f;
    f.setClock([] { return QDateTime(QDate(2024, 3, 31), QTime(10, 0)); });
    f.LoadBatchCombo();
    EXPECT_EQ(f.windowTitle(), "Document Delivery");
    EXPECT_EQ(f.chkCurrentPatient->text(), "Current Patient's Exams: (No patient selected)");
    EXPECT_FALSE(f.chkCurrentPatient->isEnabled());
    EXPECT_TRUE(f.chkDeliverToContacts->isChecked());
    EXPECT_TRUE(f.chkPrintCopy->isChecked());
    EXPECT_TRUE(f.optEmailAttachment[1]->isChecked());
    EXPECT_FALSE(f.chkDateRange->isChecked());
    EXPECT_FALSE(f.chkManual->isChecked());
    EXPECT_EQ(f.cboDateRange->currentText(), "Today");
    EXPECT_EQ(f.SSActiveTabs1->tabText(0), "Document Processing");
    EXPECT_EQ(f.SSActiveTabs1->tabText(2), "Fax Configuration");
    // No documents: the message node, and manual selection stays as it was.
    EXPECT_EQ(f.tvBatch->topLevelItem(0)->text(0),
              "There are no documents to be delivered that match the current options");
    f.chkManual->click();
    EXPECT_EQ(gCurrentUser->Batch_UseManual(), "False");

    // "Previous Month" on 31 March.
    f.chkDateRange->click();
    f.cboDateRange->setCurrentIndex(4);
    emit f.cboDateRange->activated(4);
    EXPECT_EQ(f.axdate1[0]->axDate(), "2/29/2024");
    EXPECT_EQ(f.axdate1[1]->axDate(), "3/31/2024");
    EXPECT_EQ(gCurrentUser->Batch_DateRangeIndex(), "4");
    // Select Range with the end before the start.
    f.cboDateRange->setCurrentIndex(5);
    emit f.cboDateRange->activated(5);
    f.axdate1[0]->setAxDate("3/10/2024");
    f.axdate1[1]->setAxDate("3/2/2024");
    ui::setScriptedAnswers({"OK"});
    EXPECT_FALSE(f.bCheckDateRange());
    EXPECT_TRUE(stest::transcriptText().contains("The Start Date is later than the Ending Date. Please re-enter."));
    EXPECT_EQ(f.axdate1[1]->axDate(), "3/10/2024");

    f.show();
    f.resize(100, 100);
    QCoreApplication::processEvents();
    EXPECT_GE(f.width(), int(10635 * f.logicalDpiX() / 1440.0));
    EXPECT_GE(f.height(), int(6405 * f.logicalDpiY() / 1440.0));
    f.close();
    EXPECT_EQ(gBatchFormCount, 0);
}

namespace {
// The window shown and active as a user has it, its clock at 3/31/2024.
void showOn31March2024(frmBatchPrint& f)
{
    f.setClock([] { return QDateTime(QDate(2024, 3, 31), QTime(10, 0)); });
    f.LoadBatchCombo();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
}
}  // namespace

// The date range typed into the two date controls as a user types it: a
// preset range takes no typing; with "Select Range" a date typed over the
// proposal (typed whole where the window puts the focus, into the month; by
// Tab from the start date into the end's month, by Shift+Tab back into its
// year; after a click on a part's digits, past the text, or Ctrl+A), left by
// a click into the other date or by Tab, is the one held.
TEST(DeliveryWindow, ATypedDateRangeIsTheRangeHeld)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    frmBatchPrint f;
    showOn31March2024(f);
    f.chkDateRange->setFocus();
    QTest::keyClick(f.chkDateRange, Qt::Key_Space);
    ASSERT_TRUE(f.chkDateRange->isChecked());
    axdate* start = f.axdate1[0];
    axdate* end = f.axdate1[1];

    f.cboDateRange->setCurrentIndex(4);  // Previous Month
    emit f.cboDateRange->activated(4);
    datetyping::dateRoad(start, "click2 t:2020");
    QTest::mouseClick(f.cboDateRange, Qt::LeftButton);
    EXPECT_EQ(start->axDate(), "2/29/2024");
    EXPECT_EQ(start->txtWholeDate->text(), "2/29/2024");

    struct Case {
        const char* startRoad;
        const char* endRoad;
        const char* from;
        const char* to;
    } const cases[] = {{"t:3/1/2026", "tab t:3/31/2026", "3/1/2026", "3/31/2026"},
                       {"t:03/01/26", "tab t:03/31/26", "3/1/2026", "3/31/2026"},
                       {"t:3/1/2026", "tab t:3/31/2026 tab backtab t:2027", "3/1/2026", "3/31/2027"},
                       {"click0 t:3/1/2024", "click1 t:15", "3/1/2024", "3/15/2024"},
                       {"click2 end bs bs t:23", "click0 ctrla t:2/20/2024", "3/31/2023", "2/20/2024"},
                       {"clickpast t:10/19/2023", "click2 ctrla t:11/2/2023", "10/19/2023", "11/2/2023"},
                       {"click2 t:1/2/2024", "click2 t:3/05/2024", "1/2/2024", "3/5/2024"}};
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.startRoad) + " round " + std::to_string(round));
            f.cboDateRange->setCurrentIndex(5);  // Select Range: both today
            emit f.cboDateRange->activated(5);
            ASSERT_EQ(start->axDate(), "3/31/2024");
            datetyping::dateRoad(start, c.startRoad);
            datetyping::dateRoad(end, c.endRoad);  // the start left by this click
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_FALSE(end->isAncestorOf(QApplication::focusWidget()));
            QCoreApplication::processEvents();  // the range is judged once the focus has landed
            EXPECT_EQ(start->axDate(), c.from);
            EXPECT_EQ(end->axDate(), c.to);
            EXPECT_EQ(start->txtWholeDate->text(), c.from);
            EXPECT_EQ(end->txtWholeDate->text(), c.to);
        }
    }
    f.close();
}

// A wrong date typed into the range's end after a click on its day
// ("10/45/2026", the day first): refused at the separator that shows it a
// whole date with the control's message, in the real "Date Error" box (the
// keys typed on then reach the box, not the date) or, where no box is shown,
// in its text alone: the keys typed on are not taken either way, the end
// still holds the date from before, and the day typed then makes the date
// held. A date pasted from the real clipboard with Ctrl+V into the end's
// month is the end held; one that is no date is refused the same way. Each
// twice in one session.
TEST(DeliveryWindow, AWrongDateTypedOrPastedIsRefusedWithTheControlsMessage)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    frmBatchPrint f;
    showOn31March2024(f);
    if (!f.chkDateRange->isChecked())
        clickCheckBox(f.chkDateRange);
    axdate* end = f.axdate1[1];
    const auto activate = [&] {
        // The window manager's part once a box has gone.
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    };
    const auto selectRange = [&] {
        f.cboDateRange->setCurrentIndex(5);  // Select Range: both today
        emit f.cboDateRange->activated(5);
        ASSERT_EQ(end->axDate(), "3/31/2024");
    };
    for (int round = 0; round < 2; ++round) {
        for (const bool shown : {true, false}) {
            SCOPED_TRACE(std::string(shown ? "the real box" : "no box shown") + " round " + std::to_string(round));
            if (shown)
                ui::clearScript();
            else
                ui::setScriptedAnswers({});
            ui::clearTranscript();
            ModalAnswer boxes("OK", true);
            const auto said = [&] { return shown ? boxes.texts() : QStringList(ui::transcript().size(), "?"); };
            ASSERT_NO_FATAL_FAILURE(selectRange());
            datetyping::dateRoad(end, "click1");
            const QString taken =
                datetyping::typeKeysUntilABox("10/45/2026", [&] { return boxes.texts().size(); });
            EXPECT_EQ(taken, shown ? "10/45/" : "10/45/2026");
            ASSERT_NO_FATAL_FAILURE(activate());
            EXPECT_EQ(said().size(), 1);
            if (shown)
                EXPECT_EQ(boxes.texts(), QStringList{axdate::kInvalidDate});
            else
                EXPECT_TRUE(ui::transcript().value(0).contains(axdate::kInvalidDate))
                    << ui::transcript().join("\n").toStdString();
            EXPECT_EQ((QStringList{end->txtDate_0->text(), end->txtDate_1->text(), end->txtDate_2->text()}),
                      (QStringList{"10", "45", "2024"}));
            EXPECT_EQ(QApplication::focusWidget(), end->txtDate_1);
            EXPECT_EQ(end->txtDate_1->selectedText(), "45");
            EXPECT_EQ(end->axDate(), "3/31/2024");
            if (!shown)
                datetyping::dateRoad(end, "click1");  // the user ends the typing: a click on the day
            datetyping::typeKeys("4");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_FALSE(end->isAncestorOf(QApplication::focusWidget()));
            QCoreApplication::processEvents();  // the range is judged once the focus has landed
            EXPECT_EQ(end->axDate(), "10/4/2024");
            EXPECT_EQ(end->txtWholeDate->text(), "10/4/2024");
            EXPECT_EQ(said().size(), 1) << said().join(" | ").toStdString();

            for (const auto& [pasted, held] : {std::pair<QString, QString>{"10/19/2025", "10/19/2025"},
                                               {"10/45/2025", "3/31/2024"}}) {
                SCOPED_TRACE(pasted.toStdString() + " pasted");
                ASSERT_NO_FATAL_FAILURE(selectRange());
                ui::clearTranscript();
                const qsizetype before = boxes.texts().size();
                datetyping::dateRoad(end, "click0");
                QGuiApplication::clipboard()->setText(pasted);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
                ASSERT_NO_FATAL_FAILURE(activate());
                const bool refused = pasted != held;
                if (shown)
                    EXPECT_EQ(boxes.texts().mid(before), refused ? QStringList{axdate::kInvalidDate} : QStringList());
                else
                    EXPECT_EQ(ui::transcript().size(), refused ? 1 : 0) << ui::transcript().join("\n").toStdString();
                QTest::mouseClick(f.cboDateRange, Qt::LeftButton);
                QCoreApplication::processEvents();
                if (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                EXPECT_FALSE(end->isAncestorOf(QApplication::focusWidget()));
                EXPECT_EQ(end->axDate(), held);
                EXPECT_EQ(end->txtWholeDate->text(), held);
            }
        }
    }
    ui::clearScript();
    f.close();
}

// The window closed by its Close button, or by the title bar's close box (the
// window manager closes the window), while a date of the range is half typed
// or makes a range that ends before it starts: it closes at once and says
// nothing. Twice.
TEST(DeliveryWindow, ClosesWithADateHalfTyped)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    ui::clearScript();  // the real message boxes
    struct Case {
        const char* road;
        bool byButton;  // else the close box
    } const cases[] = {{"click2 t:198", true}, {"click0 t:12/31/2030", true}, {"click0 t:12/31/2030", false}};
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.road) + (c.byButton ? " Close" : " close box"));
            frmBatchPrint f;
            showOn31March2024(f);
            if (!f.chkDateRange->isChecked())
                clickCheckBox(f.chkDateRange);
            f.cboDateRange->setCurrentIndex(5);  // Select Range
            emit f.cboDateRange->activated(5);
            ModalAnswer boxes("OK", true);
            datetyping::dateRoad(f.axdate1[0], c.road);
            if (c.byButton) {
                // A hand's click: what waits for the focus to land runs before the release.
                QTest::mousePress(f.cmdClose[0], Qt::LeftButton);
                QCoreApplication::processEvents();
                QTest::mouseRelease(f.cmdClose[0], Qt::LeftButton);
            } else {
                f.close();
            }
            QCoreApplication::processEvents();
            EXPECT_FALSE(f.isVisible());
            EXPECT_EQ(boxes.texts(), QStringList()) << boxes.texts().join(" | ").toStdString();
        }
    }
}

TEST(DeliveryWindow, OpenedFromTheMainWindowMenuThroughTheFactory)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    registerDeliveryFormCompanion();
    env.withMainWindow();
    QAction* entry = gMainWindow->tools().tool("ID_DocumentDelivery");
    ASSERT_TRUE(entry);
    entry->trigger();
    frmBatchPrint* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<frmBatchPrint*>(w))
            form = f;
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(gBatchFormCount, 1);
    entry->trigger();  // shown again, not a second one
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        count += qobject_cast<frmBatchPrint*>(w) && !w->testAttribute(Qt::WA_WState_Hidden) ? 1 : 0;
    EXPECT_EQ(count, 1);
    form->close();
    EXPECT_EQ(gBatchFormCount, 0);
}

// Another session holds the documents (as VACUUM FULL or a long change
// does): the window opened from the menu says the busy server once and lists
// nothing, with no notice that there is nothing to deliver, and Start Batch
// stays off; opened again once the table is free, it lists what is stored. A
// patient opened while the table is held again shows no documents as if it
// had none and stays closed; Start Batch then runs on no part of the choice;
// opened again once free, the patient shows its document.
TEST(DeliveryWindow, ADocumentsTableHeldElsewhereIsSaidBusyNeverAsNothingToDeliver)
{
    STEST_SKIP_WITHOUT_SERVER(1);
    DeliveryEnv env(1);
    DTEST_REQUIRE(env);
    env.addPatient("P1", "Ann", "Lee", "F");
    env.addContact(10, "Cara", "Diaz", 1);
    const QString k1 = env.addDocument("P1", "Visit", {10}, "3/4/2025");
    ASSERT_FALSE(k1.isEmpty());
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    appinfo::mainConnection()->applyServerLimits();
    auto admin = env.inst->connectAsAdmin();
    ASSERT_TRUE(admin);
    registerDeliveryFormCompanion();
    env.withMainWindow();
    QAction* entry = gMainWindow->tools().tool("ID_DocumentDelivery");
    ASSERT_TRUE(entry);
    const auto open = [&]() -> frmBatchPrint* {
        entry->trigger();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<frmBatchPrint*>(w); f && f->isVisible())
                return f;
        return nullptr;
    };
    // The keys of the nodes shown, without a closed patient's placeholder.
    const auto shown = [](frmBatchPrint& f, bool withText = false) {
        QStringList keys = deltest::treeKeys(f, withText);
        keys.removeAll(withText ? " = " : "");
        return keys;
    };
    const auto busyBoxes = [] { return ui::transcript().filter("The database server is busy (55P03").size(); };
    const auto hold = [&] {
        return admin->beginTransaction() && admin->execute("LOCK TABLE documents IN ACCESS EXCLUSIVE MODE");
    };
    ui::clearTranscript();

    ASSERT_TRUE(hold()) << admin->lastError().toStdString();
    frmBatchPrint* f = open();
    ASSERT_TRUE(f);
    EXPECT_EQ(shown(*f, true), QStringList()) << stest::transcriptText().toStdString();
    EXPECT_EQ(busyBoxes(), 1) << stest::transcriptText().toStdString();
    EXPECT_EQ(ui::transcript().size(), 1) << stest::transcriptText().toStdString();
    EXPECT_FALSE(f->cmdBatch->isEnabled());
    ASSERT_TRUE(admin->rollbackTransaction());
    f->close();

    ui::clearTranscript();
    f = open();
    ASSERT_TRUE(f);
    EXPECT_EQ(shown(*f, true), QStringList{"PatientID=P1 = Ann Lee"});
    EXPECT_TRUE(f->cmdBatch->isEnabled());
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();

    // The patient opened as the user does: a click on it, the right arrow key.
    const auto expandPatient = [&] {
        QTreeWidgetItem* p = f->nodeByKey("PatientID=P1");
        EXPECT_TRUE(p);
        if (!p)
            return;
        const QRect at = f->tvBatch->visualItemRect(p);
        QTest::mouseClick(f->tvBatch->viewport(), Qt::LeftButton, {}, at.center());
        QTest::keyClick(f->tvBatch, Qt::Key_Right);
    };
    ASSERT_TRUE(hold()) << admin->lastError().toStdString();
    expandPatient();
    EXPECT_EQ(shown(*f), QStringList{"PatientID=P1"});
    EXPECT_FALSE(f->nodeByKey("PatientID=P1")->isExpanded());
    EXPECT_EQ(busyBoxes(), 1) << stest::transcriptText().toStdString();
    EXPECT_EQ(ui::transcript().size(), 1) << stest::transcriptText().toStdString();
    ui::clearTranscript();
    QTest::mouseClick(f->cmdBatch, Qt::LeftButton);
    EXPECT_EQ(f->StatusBar1->currentMessage(), "The batch was not started.");
    EXPECT_EQ(f->queuedEntries(), QStringList());
    EXPECT_LE(busyBoxes(), 1) << stest::transcriptText().toStdString();
    ASSERT_TRUE(admin->rollbackTransaction());

    ui::clearTranscript();
    expandPatient();
    EXPECT_TRUE(f->nodeByKey("PatientID=P1")->isExpanded());
    const QStringList keys = deltest::treeKeys(*f);
    EXPECT_TRUE(keys.contains("DocumentID=" + k1)) << keys.join(", ").toStdString();
    EXPECT_TRUE(keys.contains("Print:DocumentID=" + k1 + ":ReferralID=10")) << keys.join(", ").toStdString();
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    f->close();
}

// The selection statements a SQLite connection runs while it lives, each
// with the rows it handed back.
class SelectionTrace {
public:
    explicit SelectionTrace(platform::db::Connection* cn) : mDb(platform::db::sqliteHandle(cn->database()))
    {
        if (mDb)
            sqlite3_trace_v2(mDb, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, &SelectionTrace::seen, this);
    }
    ~SelectionTrace()
    {
        if (mDb)
            sqlite3_trace_v2(mDb, 0, nullptr, nullptr);
    }
    bool ok() const { return mDb != nullptr; }
    // "statement|rows" of each selection statement, in order.
    QStringList statements() const
    {
        QStringList out;
        for (int i = 0; i < mSql.size(); ++i)
            out << mSql[i] + "|" + QString::number(mRows[i]);
        return out;
    }
    void clear()
    {
        mSql.clear();
        mRows.clear();
        mCurrent = nullptr;
    }

private:
    static int seen(unsigned type, void* self, void* statement, void* text)
    {
        auto* t = static_cast<SelectionTrace*>(self);
        if (type == SQLITE_TRACE_STMT) {
            const QString sql = QString::fromUtf8(static_cast<const char*>(text));
            // The list's own statement: documents and their contacts, united.
            if (sql.contains("INNER JOIN DocumentContacts", Qt::CaseInsensitive) && sql.contains(" UNION ")) {
                t->mSql << sql;
                t->mRows << 0;
                t->mCurrent = statement;
            }
        } else if (type == SQLITE_TRACE_ROW && statement == t->mCurrent && !t->mRows.isEmpty()) {
            ++t->mRows.last();
        }
        return 0;
    }
    sqlite3* mDb = nullptr;
    QStringList mSql;
    QList<int> mRows;
    void* mCurrent = nullptr;
};

// Document Delivery opened from the main window's menu, as every day: the
// list is read once, with the options the window shows ("not printed" and
// "finalized" ticked) in its statement, so only the documents those select
// come from the database; so at the second opening, and at an opening with
// the current patient's option kept by the user.
TEST(DeliveryWindow, OpeningReadsOnceOnlyWhatItsTicksSelect)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    env.addPatient("P1", "Ann", "Lee", "F");
    env.addPatient("P2", "Bo", "Ray", "M");
    env.addContact(10, "Cara", "Diaz", 1);
    const QString due = env.addDocument("P1", "Visit", {10});                              // listed
    const QString printed = env.addDocument("P1", "Old visit", {10}, "3/4/2025", true, true);  // not listed
    const QString draft = env.addDocument("P2", "Draft", {10}, "3/4/2025", false);              // not listed
    ASSERT_FALSE(due.isEmpty() || printed.isEmpty() || draft.isEmpty());
    registerDeliveryFormCompanion();
    env.withMainWindow();
    SelectionTrace trace(appinfo::mainConnection());
    ASSERT_TRUE(trace.ok());
    const auto open = [&]() -> frmBatchPrint* {
        gMainWindow->tools().tool("ID_DocumentDelivery")->trigger();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<frmBatchPrint*>(w); f && f->isVisible())
                return f;
        return nullptr;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round + 1));
        trace.clear();
        frmBatchPrint* f = open();
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->chkUnPrinted->isChecked());
        EXPECT_TRUE(f->chkOnlyFinalized->isChecked());
        const QStringList read = trace.statements();
        ASSERT_EQ(read.size(), 1) << read.join("\n").toStdString();
        EXPECT_TRUE(read[0].contains("printinfo.docprinted=0")) << read[0].toStdString();
        EXPECT_TRUE(read[0].contains("printinfo.finalized<>0")) << read[0].toStdString();
        // The due letter's contact row and its own: nothing of the other two.
        EXPECT_TRUE(read[0].endsWith("|2")) << read[0].toStdString();
        EXPECT_EQ(deltest::treeKeys(*f), (QStringList{"PatientID=P1", ""}));
        f->close();
        // Gone, as the user's next step finds it: the next opening makes a new window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The current patient's option kept: the one read is of that patient.
    gCurrentUser->setBatch_UseCurrentPatient("True");
    gCurrentUser->SaveUser();
    gMainWindow->setCurrentPatientID("P2");
    trace.clear();
    frmBatchPrint* f = open();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->chkCurrentPatient->isChecked());
    const QStringList read = trace.statements();
    ASSERT_EQ(read.size(), 1) << read.join("\n").toStdString();
    EXPECT_TRUE(read[0].contains("patients.patientID=")) << read[0].toStdString();
    EXPECT_TRUE(read[0].endsWith("|0")) << read[0].toStdString();
    EXPECT_EQ(f->tvBatch->topLevelItem(0)->text(0),
              "There are no documents to be delivered that match the current options");
    f->close();
}

// Lookups by key follow the tree through refills, expansions and removals;
// of two nodes with one key (a contact whose media name one medium twice) the
// first in tree order is found.
TEST(DeliveryWindow, NodeLookupFollowsTheTree)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    env.addPatient("P1", "Ann", "Lee", "F");
    env.addContact(10, "Cara", "Diaz", 11);
    const QString k1 = env.addDocument("P1", "Visit", {10});
    frmBatchPrint f;
    f.display();
    if (f.chkUnPrinted->isChecked())
        f.chkUnPrinted->click();
    if (f.chkOnlyFinalized->isChecked())
        f.chkOnlyFinalized->click();
    deltest::expandAll(f);
    QTreeWidgetItem* doc = f.nodeByKey("DocumentID=" + k1);
    ASSERT_NE(doc, nullptr);
    const QString item = "Print:DocumentID=" + k1 + ":ReferralID=10";
    ASSERT_EQ(doc->childCount(), 3);  // the file copy and the two print items
    EXPECT_EQ(f.nodeByKey(item), doc->child(1));
    // Removing the first of the two: the second is found.
    delete doc->takeChild(1);
    EXPECT_EQ(f.nodeByKey(item), doc->child(1));
    // A refill makes new nodes; the lookup finds them, not the old ones.
    f.chkPrintCopy->click();
    EXPECT_EQ(f.nodeByKey("DocumentID=" + k1), nullptr);  // not expanded yet
    deltest::expandAll(f);
    QTreeWidgetItem* again = f.nodeByKey("DocumentID=" + k1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parent(), f.nodeByKey("PatientID=P1"));
    EXPECT_EQ(f.nodeByKey(item), again->child(0));
    EXPECT_EQ(f.nodeByKey("Print:DocumentID=" + k1), nullptr);
    f.tvBatch->clear();
    EXPECT_EQ(f.nodeByKey("PatientID=P1"), nullptr);
    EXPECT_FALSE(f.NodeExists(item));
}

namespace {

// The e-mail tab as the user reaches it: the window shown by display(), the
// tab chosen by a click on its caption.
void openEmailTab(frmBatchPrint& f)
{
    QTabBar* bar = f.SSActiveTabs1->tabBar();
    int at = -1;
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == "Email Configuration")
            at = i;
    ASSERT_GE(at, 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(at).center());
    ASSERT_TRUE(f.tabEmailConfiguration->isVisible());
}

// The user's e-mail sender, server and connection as a new user has them: none.
void clearEmailSettings()
{
    gCurrentUser->setBatch_EmailFromName("");
    gCurrentUser->setBatch_EmailFromAddress("");
    gCurrentUser->setBatch_EmailMailServer("");
    gCurrentUser->setBatch_InternetConnectionType("");
    gCurrentUser->SaveUser();
}

void typeInto(QLineEdit* e, const QString& text)
{
    ASSERT_TRUE(e->isVisible());
    e->setFocus();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
}

}  // namespace

// "Save Configuration" stands for unsaved changes: it goes off with every
// save, after a refused sender check too (the message says what is missing;
// the connection choice is stored all the same), and closing after a save asks
// nothing more.
TEST(DeliveryEmailTab, SaveConfigurationGoesOffWithEverySave)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    struct Case {
        const char* name;
        QString fromName;
        QString message;  // the box the save shows, if any
        QString storedName;
    };
    const QList<Case> cases = {
        {"complete", "Dr. Lee", "", "Dr. Lee"},
        {"no sender name", "", "Please enter a value for your Name before saving the configuration.", "before"},
    };
    for (const Case& c : cases) {
        gCurrentUser->setBatch_EmailFromName("before");
        gCurrentUser->setBatch_InternetConnectionType("");
        gCurrentUser->SaveUser();
        frmBatchPrint f;
        f.display();
        openEmailTab(f);
        typeInto(f.txtFromName, c.fromName);
        typeInto(f.txtFromAddress, "doc@practice.test");
        typeInto(f.txtMailServer, "127.0.0.1");
        // On the button's circle: a click right of its caption misses it.
        QTest::mouseClick(f.optConnection[1], Qt::LeftButton, {}, QPoint(8, f.optConnection[1]->height() / 2));
        ASSERT_TRUE(f.optConnection[1]->isChecked()) << c.name;
        ASSERT_TRUE(f.cmdSaveEmailCfg->isEnabled()) << c.name;
        ui::clearTranscript();
        QTest::mouseClick(f.cmdSaveEmailCfg, Qt::LeftButton);
        EXPECT_FALSE(f.cmdSaveEmailCfg->isEnabled()) << c.name;
        EXPECT_EQ(gCurrentUser->Batch_EmailFromName(), c.storedName) << c.name;
        EXPECT_EQ(gCurrentUser->Batch_InternetConnectionType(), "LAN") << c.name;
        if (c.message.isEmpty())
            EXPECT_TRUE(ui::transcript().isEmpty()) << c.name << ": " << stest::transcriptText().toStdString();
        else
            EXPECT_TRUE(stest::transcriptText().contains(c.message)) << c.name;
        // Closing: the save button is off, so the save question is not asked; what a
        // refused save left unsaved is named before the window goes (answered: go).
        ui::clearTranscript();
        ui::setScriptedAnswers({"Yes"});
        f.close();
        ui::setScriptedAnswers({});
        EXPECT_FALSE(stest::transcriptText().contains("Do you wish to save")) << c.name;
        EXPECT_EQ(stest::transcriptText().contains("These email settings have not been saved"), !c.message.isEmpty())
            << c.name;
        EXPECT_FALSE(f.isVisible()) << c.name;
    }
}

// Closing the window never drops typed e-mail settings without a word: when
// they differ from the stored ones (a refused save turns "Save Configuration"
// off with them unsaved) the user is asked whether to close without them; No
// keeps the window open on the e-mail tab with everything typed, Yes closes it.
TEST(DeliveryEmailTab, ClosingWithUnsavedSettingsAsksToKeepEditing)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    const QString save = "Do you wish to save your email connection settings before exiting?";
    const QString noName = "Please enter a value for your Name before saving the configuration.";
    const QString unsaved = "These email settings have not been saved:\\n\\nYour Reply-to address\\n"
                            "Outgoing mail server (SMTP)\\n";
    struct Case {
        const char* name;
        bool type;             // type an address and a server, no sender name
        bool saveFirst;        // click "Save Configuration" before closing (refused)
        QStringList answers;   // for the boxes of the close
        QStringList boxes;     // texts the close shows, in order
        bool staysOpen;
    };
    const QList<Case> cases = {
        {"refused save, keep editing", true, true, {"No"}, {unsaved}, true},
        {"refused save, close", true, true, {"Yes"}, {unsaved}, false},
        {"unsaved, save refused at the close, keep editing", true, false, {"Yes", "OK", "No"},
         {save, noName, unsaved}, true},
        {"unsaved, save refused at the close, close", true, false, {"Yes", "OK", "Yes"}, {save, noName, unsaved}, false},
        {"unsaved, not saved at the close", true, false, {"No"}, {save}, false},
        {"unsaved, close cancelled", true, false, {"Cancel"}, {save}, true},
        {"nothing typed", false, false, {}, {}, false},
    };
    for (const Case& c : cases) {
        clearEmailSettings();
        frmBatchPrint f;
        f.display();
        openEmailTab(f);
        if (c.type) {
            typeInto(f.txtFromAddress, "doc@practice.test");
            typeInto(f.txtMailServer, "smtp.practice.test");
        }
        if (c.saveFirst) {
            ui::setScriptedAnswers({"OK"});
            QTest::mouseClick(f.cmdSaveEmailCfg, Qt::LeftButton);
            ASSERT_FALSE(f.cmdSaveEmailCfg->isEnabled()) << c.name;
        }
        ui::clearTranscript();
        ui::setScriptedAnswers(c.answers);
        QTest::mouseClick(f.cmdClose[1], Qt::LeftButton);
        ui::setScriptedAnswers({});
        const QStringList shown = ui::transcript();
        ASSERT_EQ(shown.size(), c.boxes.size()) << c.name << ": " << stest::transcriptText().toStdString();
        for (int i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(shown[i].contains(c.boxes[i])) << c.name << ": " << shown[i].toStdString();
        EXPECT_EQ(f.isVisible(), c.staysOpen) << c.name;
        if (c.staysOpen) {
            EXPECT_TRUE(f.tabEmailConfiguration->isVisible()) << c.name;
            EXPECT_EQ(f.txtMailServer->text(), c.type ? "smtp.practice.test" : "") << c.name;
            EXPECT_EQ(f.txtFromAddress->text(), c.type ? "doc@practice.test" : "") << c.name;
            // Not saved, or closed without them.
            ui::setScriptedAnswers({f.cmdSaveEmailCfg->isEnabled() ? "No" : "Yes"});
            f.close();
            ui::setScriptedAnswers({});
            EXPECT_FALSE(f.isVisible()) << c.name;
        }
        // Nothing reached the stored configuration: the sender check refused it.
        EXPECT_EQ(gCurrentUser->Batch_EmailMailServer(), "") << c.name;
    }
}

// Esc is the window's Close, its questions answered in the real boxes: with
// nothing typed it closes at once; with a typed server, the save question
// comes, Esc there is Cancel and the window stays with what was typed, and No
// closes it; after a refused save, the question about the unsaved settings
// comes, Esc there goes back to them, and Yes closes the window without them.
// Nothing typed is stored. Twice.
TEST(DeliveryEmailTab, EscClosesAsCloseDoesAndEscOnItsQuestionsKeepsTheTyping)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    ui::clearScript();
    const struct {
        const char* name;
        bool type;       // an address and a server typed, no sender name
        bool saveFirst;  // "Save Configuration" clicked first (refused for the name)
        QString asked;   // the question the Esc road meets
        const char* closes;  // the answer that lets the window go
    } cases[] = {
        {"nothing typed", false, false, QString(), nullptr},
        {"typed", true, false, "Do you wish to save your email connection settings before exiting?", "No"},
        {"typed, save refused", true, true, "These email settings have not been saved:", "Yes"},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(QString("%1, round %2").arg(c.name).arg(round).toStdString());
            clearEmailSettings();
            frmBatchPrint f;
            bool unloaded = false;
            QObject::connect(&f, &frmBatchPrint::onUnload, [&](bool&) { unloaded = true; });
            f.display();
            openEmailTab(f);
            if (c.type) {
                typeInto(f.txtFromAddress, "doc@practice.test");
                typeInto(f.txtMailServer, "smtp.practice.test");
            }
            if (c.saveFirst) {
                ModalSteps refused;
                refused.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
                QTest::mouseClick(f.cmdSaveEmailCfg, Qt::LeftButton);
                ASSERT_FALSE(f.cmdSaveEmailCfg->isEnabled());
                ASSERT_EQ(refused.pending(), 0);
            }
            if (c.closes) {
                // Esc on the question: the window stays with the typing.
                ModalSteps steps;
                bool stayed = false;
                steps.thenEscape(&stayed);
                ModalSteps::escape(&f);
                EXPECT_FALSE(stayed) << "Esc did not answer the question";
                ASSERT_EQ(steps.boxes.size(), 1) << steps.boxes.join("\n").toStdString();
                EXPECT_TRUE(steps.boxes[0].section('\t', 1).startsWith(c.asked)) << steps.boxes[0].toStdString();
                EXPECT_TRUE(f.isVisible());
                EXPECT_FALSE(unloaded);
                EXPECT_TRUE(f.tabEmailConfiguration->isVisible());
                EXPECT_EQ(f.txtMailServer->text(), "smtp.practice.test");
            }
            ModalSteps steps;
            if (c.closes)
                steps.then([&](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, c.closes)); });
            ModalSteps::escape(&f);
            EXPECT_EQ(steps.pending(), 0);
            EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join(", ").toStdString();
            EXPECT_FALSE(f.isVisible());
            EXPECT_TRUE(unloaded);
            EXPECT_EQ(gBatchFormCount, 0);
            EXPECT_EQ(gCurrentUser->Batch_EmailMailServer(), "");
        }
}

// Without a desktop keyring the SMTP password cannot be stored: the user is
// told, and the password stays for the rest of the session (a later delivery
// window logs on with it) without being written anywhere.
TEST(DeliveryEmailTab, WithoutAKeyringTheMailPasswordLastsTheSessionAndTheUserIsTold)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");  // no keyring to answer
    const QString secret = "pw-session-4711";
    {
        frmBatchPrint f;
        f.display();
        openEmailTab(f);
        typeInto(f.txtFromName, "Dr. Lee");
        typeInto(f.txtFromAddress, "doc@practice.test");
        typeInto(f.txtMailServer, "127.0.0.1");
        typeInto(f.txtMailPassword, secret);
        ui::clearTranscript();
        QTest::mouseClick(f.cmdSaveEmailCfg, Qt::LeftButton);
        const QString shown = stest::transcriptText();
        EXPECT_TRUE(shown.contains("no desktop keyring is answering")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("It is kept until Scrivana is closed.")) << shown.toStdString();
        EXPECT_FALSE(shown.contains(secret));
        f.close();
    }
    frmBatchPrint g;
    g.display();
    EXPECT_EQ(g.txtMailPassword->text(), secret);
    EXPECT_EQ(env.cell("SELECT Count(*) FROM UserDB WHERE Value LIKE ?", {"%" + secret + "%"}).toInt(), 0);
    for (const QString& file : {platform::settings::machineSettingsFile()}) {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly))
            EXPECT_FALSE(in.readAll().contains(secret.toUtf8())) << file.toStdString();
    }
    // Emptied and saved: gone for the session too.
    openEmailTab(g);
    typeInto(g.txtMailPassword, "");
    QTest::mouseClick(g.cmdSaveEmailCfg, Qt::LeftButton);
    g.close();
    frmBatchPrint h;
    h.display();
    EXPECT_TRUE(h.txtMailPassword->text().isEmpty());
    h.close();
}

// The window's Help button opens the delivery window's own page.
TEST(DeliveryWindow, HelpShowsTheDeliveryPage)
{
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    frmBatchPrint f;
    f.display();
    ASSERT_TRUE(f.cmdStyle->isVisible());
    ui::clearTranscript();
    ui::setScriptedAnswers({});
    QTest::mouseClick(f.cmdStyle, Qt::LeftButton);
    EXPECT_EQ(stest::transcriptText(), "Help\tDocument Delivery\t14 document-delivery.html\t\t");
    // Shown for real: the page, not "No Help Available".
    ui::clearScript();
    QTest::mouseClick(f.cmdStyle, Qt::LeftButton);
    auto* w = qobject_cast<help::HelpWindow*>(help::window());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Document Delivery");
    const QString text = w->txtHelp->toPlainText();
    for (const char* part : {"Start Batch", "Email Configuration", "Fax Configuration", "Save Configuration"})
        EXPECT_TRUE(text.contains(part)) << part;
    // Every control the page names (in bold) is one the window has, under that caption.
    QStringList captions{f.windowTitle()};
    for (const QAbstractButton* b : f.findChildren<QAbstractButton*>())
        captions << b->text().remove('&');
    for (const QGroupBox* g : f.findChildren<QGroupBox*>())
        captions << g->title();
    for (const QLabel* l : f.findChildren<QLabel*>())
        captions << l->text();
    for (const QTabWidget* t : f.findChildren<QTabWidget*>())
        for (int i = 0; i < t->count(); ++i)
            captions << t->tabText(i).remove('&');
    QStringList named;
    for (QTextBlock b = w->txtHelp->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
                named << it.fragment().text().simplified();
    EXPECT_GT(named.size(), 10) << "the page's control names are set in bold";
    for (const QString& n : named) {
        if (n == "Document Delivery")
            continue;  // the page's own heading
        const bool found = std::any_of(captions.begin(), captions.end(),
                                       [&](const QString& c) { return c.simplified().startsWith(n); });
        EXPECT_TRUE(found) << n.toStdString();
    }
    help::closeHelp();
}

}  // namespace
