/*
 * Turns a right-button release in the patients tree into a command on the selected node. The
 * release handler looks the node up by its key, picks captions by its image number, makes the node
 * current in the main window and shows the popup. The chosen caption is stored and a short timer
 * started, so the command runs from the event loop after the handler has returned. The timer
 * handler then finds the node again by the stored key, because the node may have been removed in
 * between, and passes control to the main window.
 */
#include "patients/TreeMenu.h"

#include <QLabel>

#include "KZVMenu.h"
#include "editor/frmEditor.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "patients/RecordCommands.h"
#include "patients/PatientsSide.h"
#include "startup/mainModuleProcs.h"

// Stands first in the list for kinds without a menu, so checking that one item is enough to
// suppress the popup.
const QString TreeMenu::kNoMenu = QString::fromUtf8("\u00A5\u00A9\u00A5\u00A9");

TreeMenu::TreeMenu(frmEditor& w, PatientsTab& tab) : QObject(&tab), w(w), tab(tab)
{
    timTreeMenu.setSingleShot(true);
    timTreeMenu.setInterval(50);
    connect(&timTreeMenu, &QTimer::timeout, this, [this] { timTreeMenu_Timer(); });
    connect(tab.treeViewP, &PatientsTreeView::releasedAt, this,
            [this](Qt::MouseButton b, const QPoint& pos) { treeViewP_MouseUp(b, pos); });
    mnuTreeview = new KZVMenu(this);
    mnuTreeview->setOwnerWindow(&w);
    mnuTreeview->setTitle("Right-Click Treeview");
}

QStringList TreeMenu::vBuildTreeContextMenu(int image)
{
    switch (image) {
    case 1:
        return {"New Exam", "New Correspondence to Patient", "New Correspondence to File", "Add Contact",
                "Properties", "Delete Patient", "New Attachment", "New Prescription"};
    case 2:
        return {"New Correspondence to Contact", "Remove Contact", "Properties"};
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
        QStringList l{"Preview Document", "Edit Recipients", "Rename Document", "Delete Document", "Clone Document"};
        // Even kinds can also be edited: 4 gets six entries with "Edit Document" on top, while 3
        // gets the five common ones.
        if (image % 2 == 0)
            l.prepend("Edit Document");
        return l;
    }
    case 10:
        return {"New Attachment", "View Attachment", "Rename Attachment", "Delete Attachment"};
    default:
        return {kNoMenu};
    }
}

void TreeMenu::treeViewP_MouseUp(Qt::MouseButton button, const QPoint& pos)
{
    if (tab.model()->rootCount() == 0 || w.mSelectedNodeIndex.isEmpty())
        return;
    PatientsTreeModel::Node* n = tab.nodeByKey(w.mSelectedNodeIndex);
    if (!n)
        return;
    // Stored for any button, before the right-button test. Pixels become twips at 15 each, and the
    // contact picker's placement divides by 15 again.
    if (n->image == 1 && w.patientsSide())
        w.patientsSide()->records->mLastTreeMouse = QPointF(pos.x() * 15.0, pos.y() * 15.0);
    if (button != Qt::RightButton)
        return;
    const QStringList items = vBuildTreeContextMenu(n->image);
    if (items.value(0) == kNoMenu)
        return;
    mnuTreeview->clear();
    for (const QString& c : items)
        mnuTreeview->addItem(c, QString(), 0, 0, false, false, false, QString());
    // The entry chosen works on this node, whatever the editor holds by then.
    mMenuNodeKey = n->key;
    // Must run before the popup shows, so that the current patient, contact or document is already
    // set when a command starts.
    mnuTreeview_Click();
    // The release position is relative to the tree's viewport, while the menu is owned by the main
    // window.
    const QPoint at = tab.treeViewP->viewport()->mapTo(&w, pos);
    const long chosen = mnuTreeview->show(at.x(), at.y());
    if (chosen > 0)
        mnuTree_Click(mnuTreeview->captionOf(chosen));
}

void TreeMenu::mnuTreeview_Click()
{
    PatientsTreeModel::Node* n = tab.currentNode();
    if (!n)
        return;
    switch (n->image) {
    case 1:
        // Patient keys carry the ten-character prefix "PatientID:", so "PatientID:42" is compared
        // as "42".
        if (w.CurrentPatientID() != n->key.mid(10))
            w.setCurrentPatientID(n->key);
        if (w.CurrentPatientName() != n->text)
            w.setCurrentPatientName(n->text);
        w.StatusBar1[0]->setText("Patient " + w.CurrentPatientID() + " " + w.CurrentPatientName());
        break;
    case 2:
        w.setCurrentReferralID(n->key);
        if (w.CurrentReferralName() != n->text)
            w.setCurrentReferralName(n->text);
        w.StatusBar1[0]->setText("Referral " + w.CurrentReferralID() + " " + w.CurrentReferralName());
        break;
    case 5:
    case 6:
        if (w.CurrentDocumentID() != n->key)
            w.setCurrentDocumentID(n->key);
        if (w.CurrentDocumentName() != n->text)
            w.setCurrentDocumentName(n->text);
        w.StatusBar1[0]->setText("Document " + n->key + " " + n->text);
        break;
    default:
        break;
    }
}

void TreeMenu::mnuTree_Click(const QString& caption)
{
    setHourglass();
    mTreeMenuChoice = caption;
    // Starting a running timer restarts it, so a second choice within 50 ms replaces the first and
    // one command runs.
    timTreeMenu.start();
}

void TreeMenu::timTreeMenu_Timer()
{
    timTreeMenu.stop();
    const QString c = mTreeMenuChoice;
    // The node the menu was opened on: an entry of a node that has gone
    // meanwhile runs on no other.
    PatientsTreeModel::Node* sel = mMenuNodeKey.isEmpty() ? tab.currentNode() : tab.nodeByKey(mMenuNodeKey);
    // The hourglass was set when the entry was chosen, so this early exit has to reset the pointer
    // too.
    if (!sel) {
        setNormalPointer();
        return;
    }
    // Patients and contacts share the caption "Properties", so the node's kind decides which
    // editor opens.
    if (c == "Properties" || c == "Edit Recipients") {
        const int image = sel->image;
        if (image == 1)
            w.ID_EDIT_PATIENT();
        else if (image == 2)
            w.ID_EDIT_REFERRAL();
        else if (image >= 3 && image <= 8)
            w.vEditRecipients(sel->key);
    } else if (c == "New Correspondence to Contact") {
        // A contact below a patient makes that patient current first; directly under the root
        // there is no patient to take over.
        if (sel->parent && sel->parent != tab.model()->root()) {
            w.setCurrentPatientID(sel->parent->key);
            w.setCurrentPatientName(sel->parent->text);
        }
        w.vNewCorrespondenceToContact();
    } else {
        w.runTreeCommand(c, sel->key);
    }
    setNormalPointer();
}
