// The patient editor, the contact editor and the contact picker as a user
// opens them from the patients tab of the main window (its buttons and
// double-clicks on the tree): each window, modal as the program shows it,
// passes the geometry check on every tab at the size it comes up with and at
// the smallest size it allows.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <functional>

#include "EditorTestEnv.h"
#include "GeometryAtSizes.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTreeModel.h"
#include "patients/RecordEditors.h"
#include "records/RecordEditorForms.h"
#include "records/RecordHost.h"
#include "startup/fieldStructure.h"
#include "startup/modExtra1.h"

namespace {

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

// A frame inside a frame stands below the outer one's title and border, where
// its own title is read.
QStringList framesOnBorders(QWidget* window)
{
    QStringList out;
    for (QGroupBox* inner : window->findChildren<QGroupBox*>()) {
        auto* outer = qobject_cast<QGroupBox*>(inner->parentWidget());
        if (inner->isVisible() && outer && !outer->contentsRect().contains(inner->geometry()))
            out << QString("on the border: %1 at %2,%3 in %4, whose contents begin at %5,%6")
                       .arg(inner->objectName())
                       .arg(inner->x())
                       .arg(inner->y())
                       .arg(outer->objectName())
                       .arg(outer->contentsRect().x())
                       .arg(outer->contentsRect().y());
    }
    return out;
}

// Each editor checked with what it stacks on purpose, and at its smallest
// where dragging its frame all the way in stops (its minimum size, or the size
// it snaps back to); the editors place their fields a moment after a resize.
const SizesCheck kEditors{.overlapsOfWindow = stackedOnPurpose,
                          .smallest = SizesCheck::Smallest::DraggedIn,
                          .placesAfterMs = 150,
                          .moreChecks = framesOnBorders};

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
    LoadMainWindow();
    frmEditor* w = gMainWindow.data();
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    settleEvents();
    PatientsTab* p = w->patientsPage;
    QTreeView* tree = p->treeViewP;
    // The demo patient found and chosen in the tree.
    p->txtSearchVal[0]->setText("*");
    QTest::mouseClick(p->cmdSearch[0], Qt::LeftButton);
    settleEvents();
    PatientsTreeModel::Node* patient = p->nodeByKey("PatientID:" + env->demo.patientID);
    ASSERT_TRUE(patient);
    const auto rectOf = [p, tree](PatientsTreeModel::Node* n) {
        return tree->visualRect(p->model()->indexOf(n)).center();
    };
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rectOf(patient));
    settleEvents();
    const auto doubleClick = [tree, rectOf, p](const QString& key) {
        return [=] {
            PatientsTreeModel::Node* n = p->nodeByKey(key);
            ASSERT_TRUE(n) << key.toStdString();
            // A double-click begins with a click, which chooses the node.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rectOf(n));
            settleEvents();
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rectOf(n));
        };
    };
    const auto click = [](QWidget* b) { return [b] { QTest::mouseClick(b, Qt::LeftButton); }; };

    QStringList faults;
    // A new patient.
    faults << geometryFaultsOfWhatOpens(click(p->cmdAddPatient), kEditors);
    // The chosen patient, with its document history.
    faults << geometryFaultsOfWhatOpens(doubleClick("PatientID:" + env->demo.patientID), kEditors);
    // The patient's contact (the double-click on the patient showed it), opened from the tree.
    const QString contact = QString("referral-%1-%2").arg(env->demo.patientID).arg(env->demo.contactNumber);
    faults << geometryFaultsOfWhatOpens(doubleClick(contact), kEditors);
    // The picker, and from it a new contact.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rectOf(p->nodeByKey("PatientID:" + env->demo.patientID)));
    settleEvents();
    faults << geometryFaultsOfWhatOpens(click(p->cmdRefMgr), kEditors, [&](QWidget* picker) {
        auto* add = picker->findChild<QPushButton*>("cmdNewReferral");
        ASSERT_TRUE(add);
        faults << geometryFaultsOfWhatOpens(click(add), kEditors);
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// A window whole on what its screen leaves to windows, frame and all.
QStringList offTheScreen(QWidget* w)
{
    const QRect screen = w->screen()->availableGeometry();
    const QRect outer = w->frameGeometry();
    if (screen.contains(outer))
        return {};
    return {QString("%1,%2 %3x%4 runs off a screen of %5x%6")
                .arg(outer.x())
                .arg(outer.y())
                .arg(outer.width())
                .arg(outer.height())
                .arg(screen.width())
                .arg(screen.height())};
}

// On the smallest screen the program is laid out for, the contact picker,
// which opens below and right of where the patient was clicked in the tree,
// comes up whole on the screen when that place is low in the tree.
class SmallScreen : public RecordEditorsGeometry {};

TEST_F(SmallScreen, TheContactPickerOpensWholeOnTheScreenFromALowNode)
{
    ASSERT_TRUE(env->cn()->execute("insert into Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                                   "values (7001,'Bo','Ray',1,1)"));
    // Enough patients before the demo patient that it stands low in the tree.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(env->cn()->execute("INSERT INTO Patients (PatientID,firstName,lastName,Sex) VALUES (?,?,?,?)",
                                       {QString("F%1").arg(i), "Filler", QString("Aaron%1").arg(i, 2, 10, QChar('0')),
                                        "F"}));
    LoadMainWindow();
    frmEditor* w = gMainWindow.data();
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    settleEvents();
    ASSERT_EQ(w->screen()->availableGeometry().size(), QSize(800, 600));
    PatientsTab* p = w->patientsPage;
    p->txtSearchVal[0]->setText("*");
    QTest::mouseClick(p->cmdSearch[0], Qt::LeftButton);
    settleEvents();
    PatientsTreeModel::Node* patient = p->nodeByKey("PatientID:" + env->demo.patientID);
    ASSERT_TRUE(patient);
    QTreeView* tree = p->treeViewP;
    const QModelIndex at = p->model()->indexOf(patient);
    tree->scrollTo(at);
    const QPoint where = tree->visualRect(at).center();
    ASSERT_GT(where.y(), tree->viewport()->height() / 2);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, where);
    settleEvents();
    const QStringList faults = geometryFaultsOfWhatOpens([p] { QTest::mouseClick(p->cmdRefMgr, Qt::LeftButton); },
                                                         {.overlapsOfWindow = stackedOnPurpose,
                                                          .smallest = SizesCheck::Smallest::None,
                                                          .moreChecks = offTheScreen});
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

}  // namespace
