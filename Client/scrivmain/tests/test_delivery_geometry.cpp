// The Document Delivery window, the save options and the recipients dialog as
// a user opens them from the main window after log-on (its tools, the patients
// tab's buttons and the tree's menu): each, on every tab and with the boxes and
// dialogs it opens, passes the geometry check at the size the program gives it
// and at the smallest size it allows; the delivery window also during a run.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <functional>

#include "TreeMenuRoad.h"
#include "DeliveryTestEnv.h"
#include "GeometryAtSizes.h"
#include "Globals.h"
#include "editor/Companions.h"
#include "mainModule.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTreeModel.h"
#include "startup/cUser.h"
#include "startup/modExtra1.h"

namespace {

// While it lives, every window that comes up modal (a box, a dialog) is
// checked at its sizes once shown and left by its own button; its faults are
// kept headed by its title.
class ModalWatch {
public:
    ModalWatch()
    {
        mPoll.setInterval(20);
        QObject::connect(&mPoll, &QTimer::timeout, [this] { poll(); });
        mPoll.start();
    }
    // Runs the action and waits for the window it opens; a fault when none came.
    void expectOpens(const QString& what, const std::function<void()>& action)
    {
        const int before = int(seen.size());
        action();
        for (int i = 0; i < 100 && seen.size() == before; ++i)
            QTest::qWait(20);
        if (seen.size() == before)
            faults << what + ": nothing opened";
        settleEvents();
    }
    QStringList faults;
    QStringList seen;

private:
    void poll()
    {
        QWidget* m = QApplication::activeModalWidget();
        if (mBusy || !m || !m->isVisible())
            return;
        mBusy = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m));
        settleEvents();
        const QString title = m->windowTitle();
        seen << title;
        for (const QString& f : geometryFaultsAtItsSizes(m))
            faults << title + ": " + f;
        closeByItsOwnButton(m);
        settleEvents();
        mBusy = false;
    }
    QTimer mPoll;
    bool mBusy = false;
};

// The date control shows its whole date over its three parts by design.
const QStringList kStacked{"txtWholeDate"};

class DeliveryGeometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<deltest::DeliveryEnv>(0);
        DTEST_REQUIRE(*env);
        // A patient with two contacts and documents to deliver, so that the
        // tree and the recipients list have rows.
        env->addPatient("P1", "Ann", "Lee", "F");
        env->addContact(10, "Cara", "Diaz", 31);
        env->addContact(11, "Dan", "Eng", 2);
        for (long c : {10, 11})
            ASSERT_TRUE(env->cn()->execute("INSERT INTO ReferralKey (rfKeyID,number,patientID) VALUES (?,?,?)",
                                           {qlonglong(c), qlonglong(c), "P1"}))
                << env->cn()->lastError().toStdString();
        document = env->addDocument("P1", "Visit", {10, 11});
        ASSERT_FALSE(document.isEmpty());
        env->addDocument("P1", "Letter", {10}, "3/1/2025");
        env->fakeDialup({"Practice ISP", "Backup line"});
        gCurrentUser->setSpecialty("Cardiology");
        // As the program does at its start.
        registerDeliveryFormCompanion();
    }
    void TearDown() override
    {
        ui::setScriptedAnswers({});
        if (gMainWindow)
            delete gMainWindow.data();
        gMainWindow = nullptr;
        gMainWindowLoadCount = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        companionFactories() = CompanionFactories{};
        env.reset();
    }
    // The main window as the log-on brings it up; the boxes from here on are really shown.
    frmEditor* logOn()
    {
        LoadMainWindow();
        if (!gMainWindow)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(gMainWindow.data()));
        settleEvents();
        ui::clearScript();
        return gMainWindow.data();
    }
    // The patient found and chosen in the patients tree, as a user does.
    void choosePatient(frmEditor* w)
    {
        PatientsTab* p = w->patientsPage;
        ASSERT_TRUE(treemenuroad::searchAndChooseFirst(p, "*"));
        ASSERT_EQ(w->CurrentPatientID(), "P1");
    }
    // The delivery window as the main window's tool opens it, once shown.
    frmBatchPrint* openDelivery(frmEditor* w)
    {
        const QWidgetList before = QApplication::topLevelWidgets();
        w->tools().tool("ID_DocumentDelivery")->trigger();
        settleEvents();
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<frmBatchPrint*>(t); f && !before.contains(t)) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
                settleEvents();
                return f;
            }
        return nullptr;
    }
    std::unique_ptr<deltest::DeliveryEnv> env;
    QString document;
};

TEST_F(DeliveryGeometry, DeliveryWindowOnEveryTabAndWhatItOpens)
{
    frmEditor* w = logOn();
    ASSERT_TRUE(w);
    // The window takes the patient chosen in the main window.
    choosePatient(w);
    ModalWatch watch;
    frmBatchPrint* f = openDelivery(w);
    ASSERT_TRUE(f);
    QStringList faults = geometryFaultsAtItsSizes(f, {.allowedOverlaps = kStacked});
    // The first visit of the fax tab tells what faxing needs, once.
    EXPECT_TRUE(watch.seen.contains("Scrivana")) << watch.seen.join('|').toStdString();
    const auto click = [](QPushButton* b) {
        return [b] {
            ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
            QTest::mouseClick(b, Qt::LeftButton);
        };
    };
    // The options that show or hide controls, each as a user ticks it.
    for (QAbstractButton* option : std::initializer_list<QAbstractButton*>{f->chkDateRange, f->chkManual, f->chkOverRide,
                                                                         f->chkCurrentPatient}) {
        // On its box: a check box takes clicks on its box and caption only.
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(option->height() / 2, option->height() / 2));
        settleEvents();
        EXPECT_TRUE(option->isChecked()) << option->objectName().toStdString();
        for (const QString& fault : geometryFaultsAtItsSizes(f, {.allowedOverlaps = kStacked}))
            faults << "[" + option->text() + " ticked] " + fault;
    }
    // Its help: a window of its own, or the box that says the pages are missing.
    {
        const QWidgetList open = QApplication::topLevelWidgets();
        const qsizetype boxes = watch.seen.size();
        QTest::mouseClick(f->cmdStyle, Qt::LeftButton);
        settleEvents();
        QWidget* help = nullptr;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible() && !open.contains(t) && !qobject_cast<QMenu*>(t))
                help = t;
        if (help) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(help));
            for (const QString& fault : geometryFaultsAtItsSizes(help))
                faults << help->windowTitle() + ": " + fault;
            help->close();
            settleEvents();
        } else {
            EXPECT_GT(watch.seen.size(), boxes) << "the help button showed nothing";
        }
    }
    clickTabOf(f->SSActiveTabs1, "Email Configuration");
    faults << geometryFaults(f, kStacked);
    // A dial-up connection chosen: its entries listed and its controls on.
    QTest::mouseClick(f->optConnection[0], Qt::LeftButton, {},
                      QPoint(f->optConnection[0]->height() / 2, f->optConnection[0]->height() / 2));
    settleEvents();
    ASSERT_TRUE(f->lstDialUp->isEnabled());
    for (const QString& fault : geometryFaultsAtItsSizes(f, {.allowedOverlaps = kStacked}))
        faults << "[Dial-up chosen] " + fault;
    watch.expectOpens("Test Configuration (e-mail)", click(f->cmdTestEmailCfg));
    // The reply-to address wiped out: the save says what is missing.
    f->txtFromAddress->setFocus();
    QTest::keyClick(f->txtFromAddress, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f->txtFromAddress, Qt::Key_Backspace);
    watch.expectOpens("Save Configuration (e-mail)", click(f->cmdSaveEmailCfg));
    QTest::keyClicks(f->txtFromAddress, "ann.lee@clinic.test");
    clickTabOf(f->SSActiveTabs1, "Fax Configuration");
    faults << geometryFaults(f, kStacked);
    watch.expectOpens("Test Configuration (fax)", click(f->cmdTestFax));
    watch.expectOpens("Modem Configuration", click(f->cmdConfigDlg));
    watch.expectOpens("Dialing Properties", click(f->cmdDialProps));
    watch.expectOpens("Advanced", click(f->cmdFaxAdvanced));
    clickTabOf(f->SSActiveTabs1, "Document Processing");
    // Leaving with the e-mail settings unsaved asks first (left by Cancel: the window stays).
    watch.expectOpens("Close", click(f->cmdClose[0]));
    faults << watch.faults;
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    // Left without saving them.
    ui::setScriptedAnswers({"No"});
    EXPECT_TRUE(f->close());
}

TEST_F(DeliveryGeometry, DeliveryWindowDuringARun)
{
    // Every copy goes to the printer.
    ASSERT_TRUE(env->cn()->execute("UPDATE Referrals SET mediapref=1"));
    frmEditor* w = logOn();
    ASSERT_TRUE(w);
    ModalWatch watch;
    frmBatchPrint* f = openDelivery(w);
    ASSERT_TRUE(f);
    // The window as the run shows it: the progress under the tree, Cancel for Close.
    QStringList faults{"the run was never seen"};
    QTimer during;
    during.setInterval(5);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!f->running() || !f->fraProgress->isVisible())
            return;
        during.stop();
        faults = geometryFaults(f, kStacked);
    });
    during.start();
    QTest::mouseClick(f->cmdBatch, Qt::LeftButton);
    for (int i = 0; i < 500 && f->running(); ++i)
        QTest::qWait(20);
    EXPECT_FALSE(f->running());
    faults << watch.faults;
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    EXPECT_TRUE(f->close());
}

TEST_F(DeliveryGeometry, SaveOptions)
{
    frmEditor* w = logOn();
    ASSERT_TRUE(w);
    ModalWatch watch;
    watch.expectOpens("Save Options", [w] { w->tools().tool("ID_SaveOptions")->trigger(); });
    EXPECT_EQ(watch.seen, QStringList{"Save Options"});
    EXPECT_TRUE(watch.faults.isEmpty()) << watch.faults.join('\n').toStdString();
}

TEST_F(DeliveryGeometry, RecipientsDialogForNewAndExistingDocuments)
{
    frmEditor* w = logOn();
    ASSERT_TRUE(w);
    choosePatient(w);
    PatientsTab* p = w->patientsPage;
    ModalWatch watch;
    watch.expectOpens("a new report", [p] { QTest::mouseClick(p->cmdNewExam, Qt::LeftButton); });
    watch.expectOpens("a new prescription", [p] { QTest::mouseClick(p->cmdPrescription, Qt::LeftButton); });
    PatientsTreeModel::Node* patient = p->nodeByKey("PatientID:P1");
    ASSERT_TRUE(patient);
    if (!p->treeViewP->isExpanded(p->model()->indexOf(patient))) {
        QTest::keyClick(p->treeViewP, Qt::Key_Right);
        settleEvents();
    }
    // A node clicked as a user does; where it was.
    const auto clickNode = [p](PatientsTreeModel::Node* n) {
        const QModelIndex at = p->model()->indexOf(n);
        p->treeViewP->scrollTo(at);
        const QPoint centre = p->treeViewP->visualRect(at).center();
        QTest::mouseClick(p->treeViewP->viewport(), Qt::LeftButton, {}, centre);
        settleEvents();
        return centre;
    };
    // A letter to one of the patient's contacts, from the contact's node.
    PatientsTreeModel::Node* contact = nullptr;
    for (int i = 0; i < patient->childCount(); ++i)
        if (patient->child(i)->image == 2 && patient->child(i)->text.contains("Diaz"))
            contact = patient->child(i);
    ASSERT_TRUE(contact);
    clickNode(contact);
    watch.expectOpens("a letter to a contact", [p] { QTest::mouseClick(p->cmdLetter, Qt::LeftButton); });
    // The recipients of a stored document, from the tree's menu on its node.
    PatientsTreeModel::Node* doc = p->nodeByKey(document);
    ASSERT_TRUE(doc) << document.toStdString();
    const QPoint centre = clickNode(doc);
    // The menu is answered as a user does: a click on its entry.
    QTimer menuPoll;
    menuPoll.setInterval(20);
    QObject::connect(&menuPoll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (a->text().remove('&') == "Edit Recipients") {
                menuPoll.stop();
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
    });
    menuPoll.start();
    watch.expectOpens("the recipients of a document", [&] {
        QTest::mouseClick(p->treeViewP->viewport(), Qt::RightButton, {}, centre);
    });
    EXPECT_EQ(watch.seen.size(), 4) << watch.seen.join('|').toStdString();
    EXPECT_TRUE(watch.faults.isEmpty()) << watch.faults.join('\n').toStdString();
}

// The delivery window on the smallest screen it is laid out for: whole on the
// screen, frame and all, its status strip above the screen's foot, on every
// tab and with the date range shown, its buttons in view, and what its pages
// hold reached by their scroll bars. Opened twice in the session, the second
// time at the place and size it kept.
//
// The offscreen platform frames a window at once, so the fault of a window
// sized before its frame was known shows only where a window manager frames
// it after its first show: CTest runs this test a second time on an X server
// of 800 by 600 with a window manager (see CMakeLists.txt).
class SmallScreen : public DeliveryGeometry {};

TEST_F(SmallScreen, TheDeliveryWindowFitsItsScreenOnEveryTab)
{
    // A patient's name as long as practices have them: the current patient's
    // box names the patient.
    ASSERT_TRUE(env->cn()->execute("UPDATE Patients SET lastName=?, firstName=? WHERE PatientID='P1'",
                                   {"Montgomery-Sample", "Alexandra"}))
        << env->cn()->lastError().toStdString();
    frmEditor* w = logOn();
    ASSERT_TRUE(w);
    choosePatient(w);
    ModalWatch watch;
    for (const QString opening : {"first opening", "opened again"}) {
        SCOPED_TRACE(opening.toStdString());
        frmBatchPrint* f = openDelivery(w);
        ASSERT_TRUE(f);
        const QRect screen = f->screen()->availableGeometry();
        ASSERT_EQ(screen.size(), QSize(800, 600));
        const auto onScreen = [&](const QString& step) {
            const QString when = opening + ", " + step;
            QStringList faults;
            const QRect outer = f->frameGeometry();
            if (!screen.contains(outer))
                faults << QString("%1: the window %2,%3 %4x%5 is not whole on the screen")
                              .arg(when)
                              .arg(outer.x())
                              .arg(outer.y())
                              .arg(outer.width())
                              .arg(outer.height());
            for (QPushButton* b : f->findChildren<QPushButton*>())
                if (b->isVisible() && !screen.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())))
                    faults << when + ": \"" + b->text() + "\" is off the screen";
            const QRect strip(f->StatusBar1->mapToGlobal(QPoint(0, 0)), f->StatusBar1->size());
            if (!f->StatusBar1->isVisible() || !screen.contains(strip))
                faults << QString("%1: the status strip %2 to %3 is not whole on the screen")
                              .arg(when)
                              .arg(strip.top())
                              .arg(strip.bottom());
            for (const QString& fault : geometryFaults(f, kStacked))
                faults << when + ": " + fault;
            return faults;
        };
        QStringList faults = onScreen("as it opens");
        if (!f->fraDateRange->isVisible()) {
            const int half = f->chkDateRange->height() / 2;
            QTest::mouseClick(f->chkDateRange, Qt::LeftButton, {}, QPoint(half, half));
            settleEvents();
        }
        ASSERT_TRUE(f->fraDateRange->isVisible());
        faults << onScreen("the date range shown");
        for (const char* tab : {"Email Configuration", "Fax Configuration", "Document Processing"}) {
            clickTabOf(f->SSActiveTabs1, tab);
            faults << onScreen(tab);
        }
        faults << watch.faults;
        watch.faults.clear();
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        ui::setScriptedAnswers({"No"});
        EXPECT_TRUE(f->close());
        settleEvents();
    }
}

// With nothing to deliver the tree says so in one notice, read whole without
// scrolling sideways; dragging the window's frame in stops at the smallest
// size it tells the window manager.
TEST_F(DeliveryGeometry, TheNoticeOfNothingToDeliverIsReadWithoutScrolling)
{
    // A patient without documents, chosen in the main window: the current
    // patient's exams are none.
    env->addPatient("P2", "Bo", "Ray", "M");
    frmEditor* w = logOn();
    ASSERT_TRUE(w);
    PatientsTab* p = w->patientsPage;
    p->txtSearchVal[0]->setText("*");
    QTest::mouseClick(p->cmdSearch[0], Qt::LeftButton);
    settleEvents();
    PatientsTreeModel::Node* patient = p->nodeByKey("PatientID:P2");
    ASSERT_TRUE(patient);
    const QModelIndex at = p->model()->indexOf(patient);
    p->treeViewP->scrollTo(at);
    QTest::mouseClick(p->treeViewP->viewport(), Qt::LeftButton, {}, p->treeViewP->visualRect(at).center());
    settleEvents();
    ASSERT_EQ(w->CurrentPatientID(), "P2");
    ModalWatch watch;
    frmBatchPrint* f = openDelivery(w);
    ASSERT_TRUE(f);
    if (!f->chkCurrentPatient->isChecked()) {
        QTest::mouseClick(f->chkCurrentPatient, Qt::LeftButton, {},
                          QPoint(f->chkCurrentPatient->height() / 2, f->chkCurrentPatient->height() / 2));
        settleEvents();
    }
    ASSERT_EQ(f->tvBatch->topLevelItemCount(), 1);
    QTreeWidgetItem* notice = f->tvBatch->topLevelItem(0);
    ASSERT_EQ(notice->text(0), "There are no documents to be delivered that match the current options");
    const auto readWhole = [&] {
        QStringList faults = geometryFaults(f);
        if (f->tvBatch->horizontalScrollBar()->isVisible())
            faults << "the notice is scrolled sideways";
        if (!f->tvBatch->viewport()->rect().contains(f->tvBatch->visualItemRect(notice)))
            faults << "the notice is not all in view";
        return faults;
    };
    QStringList faults = readWhole();
    f->resize(1, 1);
    settleEvents();
    EXPECT_EQ(f->size(), f->minimumSize());
    for (const QString& fault : readWhole())
        faults << "[smallest] " + fault;
    faults << watch.faults;
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    EXPECT_TRUE(f->close());
}

}  // namespace
