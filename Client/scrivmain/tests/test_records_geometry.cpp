// The patient editor, the contact editor and the contact picker as a user
// opens them from the patients tab of the main window (its buttons and
// double-clicks on the tree): each window, modal as the program shows it,
// passes the geometry check on every tab at the size it comes up with and at
// the smallest size it allows.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "EditorTestEnv.h"
#include "GeometryCheck.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTreeModel.h"
#include "patients/RecordEditors.h"
#include "records/RecordEditorForms.h"
#include "records/RecordHost.h"
#include "startup/fieldStructure.h"
#include "startup/modExtra1.h"

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// What the editors stack on purpose: the date control's whole-date box over
// its part boxes, and a list field's choice list behind its text box.
QStringList stackedOnPurpose(QWidget* w)
{
    QStringList stacked{"txtWholeDate"};
    const QList<QComboBox*> lists = w->findChildren<QComboBox*>(QRegularExpression("^cboList_"));
    for (QLineEdit* box : w->findChildren<QLineEdit*>(QRegularExpression("^patBox_")))
        for (QComboBox* list : lists)
            if (!box->property("Tag").toString().isEmpty() && list->property("Tag") == box->property("Tag"))
                stacked << list->objectName() + "|" + box->objectName();
    return stacked;
}

// The faults on every tab at the size the window came up with and, once
// dragged in as far as it lets a user (its minimum size, or the size it snaps
// back to), at that smallest size.
QStringList faultsAtItsSizes(QWidget* w)
{
    const QStringList stacked = stackedOnPurpose(w);
    QStringList faults;
    for (const QString& f : geometryFaultsOnEveryTab(w, stacked))
        faults << "[shown] " + f;
    const QSize shown = w->size();
    w->resize(1, 1);
    QTest::qWait(150);  // the editors place their fields a moment after a resize
    settle();
    if (w->size() != shown)
        for (const QString& f : geometryFaultsOnEveryTab(w, stacked))
            faults << QString("[smallest %1x%2] ").arg(w->width()).arg(w->height()) + f;
    // Back to its size, so that the placement it stores is the one it came with.
    w->resize(shown);
    QTest::qWait(150);
    settle();
    return faults;
}

// The window's own Cancel or Close button, as a user leaves it.
void leave(QWidget* w)
{
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        const QString text = b->text().remove('&');
        if (b->isVisible() && b->isEnabled() && (text == "Close" || text == "Cancel")) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    w->close();
}

// Runs open (a click a user makes); the modal window it brings up is checked
// once shown, inside runs in it (opening what it opens) and it is left by its
// own button. The faults come back headed by the window's name.
QStringList checkWhatOpens(const std::function<void()>& open, const std::function<void(QWidget*)>& inside = {})
{
    QWidget* before = QApplication::activeModalWidget();
    QStringList faults{"nothing opened"};
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        if (seen || !shown || shown == before)
            return;
        seen = true;
        poll.stop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
        settle();
        faults.clear();
        for (const QString& f : faultsAtItsSizes(shown))
            faults << shown->objectName() + " \"" + shown->windowTitle() + "\": " + f;
        if (inside)
            inside(shown);
        leave(shown);
    });
    poll.start();
    open();
    for (int i = 0; i < 200 && !seen; ++i)
        QTest::qWait(10);
    poll.stop();
    settle();
    return faults;
}

class RecordEditorsGeometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<etest::EditorEnv>(0);
        DTEST_REQUIRE(*env);
        ASSERT_TRUE(env->demoOk);
        gCurrentUser->setSpecialty("Cardiology");
        gReadIngREFERRAL_FIELDS_CLCTN();
        registerRecordEditors();
    }
    void TearDown() override
    {
        if (gMainWindow)
            delete gMainWindow.data();
        gMainWindow = nullptr;
        gMainWindowLoadCount = 0;
        recordEditors() = RecordEditorFactories{};
        recordHost() = RecordHost{};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        env.reset();
    }
    std::unique_ptr<etest::EditorEnv> env;
};

TEST_F(RecordEditorsGeometry, EveryRecordEditorIsLaidOutWholeAtItsSizes)
{
    // A second contact on file, not yet linked to the demo patient: the
    // contacts button then offers the picker.
    ASSERT_TRUE(env->cn()->execute("insert into Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                                   "values (7001,'Bo','Ray',1,1)"));
    // The demo contact linked to the demo patient, so that the tree shows it.
    ASSERT_TRUE(env->cn()->execute("insert into ReferralKey (rfKeyID,number,patientID) values (7001,?,?)",
                                   {qlonglong(env->demo.contactNumber), env->demo.patientID}));
    LoadMainWindow();
    frmEditor* w = gMainWindow.data();
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    settle();
    PatientsTab* p = w->patientsPage;
    QTreeView* tree = p->treeViewP;
    // The demo patient found and chosen in the tree.
    p->txtSearchVal[0]->setText("*");
    QTest::mouseClick(p->cmdSearch[0], Qt::LeftButton);
    settle();
    PatientsTreeModel::Node* patient = p->nodeByKey("PatientID:" + env->demo.patientID);
    ASSERT_TRUE(patient);
    const auto rectOf = [p, tree](PatientsTreeModel::Node* n) {
        return tree->visualRect(p->model()->indexOf(n)).center();
    };
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rectOf(patient));
    settle();
    const auto doubleClick = [tree, rectOf, p](const QString& key) {
        return [=] {
            PatientsTreeModel::Node* n = p->nodeByKey(key);
            ASSERT_TRUE(n) << key.toStdString();
            // A double-click begins with a click, which chooses the node.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rectOf(n));
            settle();
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rectOf(n));
        };
    };
    const auto click = [](QWidget* b) { return [b] { QTest::mouseClick(b, Qt::LeftButton); }; };

    QStringList faults;
    // A new patient.
    faults << checkWhatOpens(click(p->cmdAddPatient));
    // The chosen patient, with its document history.
    faults << checkWhatOpens(doubleClick("PatientID:" + env->demo.patientID));
    // The patient's contact (the double-click on the patient showed it), opened from the tree.
    faults << checkWhatOpens(doubleClick(QString("referral-%1-%2").arg(env->demo.patientID).arg(env->demo.contactNumber)));
    // The picker, and from it a new contact.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rectOf(p->nodeByKey("PatientID:" + env->demo.patientID)));
    settle();
    faults << checkWhatOpens(click(p->cmdRefMgr), [&](QWidget* picker) {
        auto* add = picker->findChild<QPushButton*>("cmdNewReferral");
        ASSERT_TRUE(add);
        faults << checkWhatOpens(click(add));
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

}  // namespace
