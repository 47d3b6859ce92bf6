/*
 * Turns a change of the tree's current node into the program's current patient, referral or
 * document, which is kept in the editor window. The selection signal leads to treeViewP_NodeClick,
 * which uses the node's picture number to set the buttons, tool tips, status panels and printing.
 * Documents and encounters also make the patient they hang under current. A press on empty space
 * only drops the selection, while vForgetCurrentPatient drops the current patient too.
 */
#include "patients/NodeSelection.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>

#include "editor/frmEditor.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "startup/mainModuleProcs.h"

NodeSelection::NodeSelection(frmEditor& w, PatientsTab& tab, PatientsTree& tree)
    : QObject(&tab), w(w), tab(tab), tree(tree)
{
    // currentChanged covers mouse and keys alike, but comes only when the current index really
    // changes: pressing the node that is already current does not run the handler again.
    connect(tab.treeViewP->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (PatientsTreeModel::Node* n = this->tab.model()->nodeAt(current))
                    treeViewP_NodeClick(n);
            });
    // A press on empty space leaves no selected node.
    connect(tab.treeViewP, &PatientsTreeView::pressedAt, this, [this](Qt::MouseButton, const QPoint& pos) {
        if (!this->tab.treeViewP->indexAt(pos).isValid()) {
            this->w.mSelectedNodeIndex.clear();
            // clear() drops the current index as well as the highlight, so pressing the same node
            // afterwards is a change again and sets the record.
            this->tab.treeViewP->selectionModel()->clear();
        }
    });
}

void NodeSelection::patientFromParent(PatientsTreeModel::Node* node)
{
    // A node at the top level has the model's root as its parent, which is no patient; the current
    // patient then stays as it was.
    PatientsTreeModel::Node* p = node->parent;
    if (!p || p == tab.model()->root())
        return;
    w.setCurrentPatientID(p->key);
    w.setCurrentPatientName(p->text);
}

void NodeSelection::panel3()
{
    if (w.StatusBar1[2])
        w.StatusBar1[2]->setText(w.CurrentPatientID() + ": " + w.CurrentPatientName());
}

void NodeSelection::hints()
{
    tab.cmdRefMgr->setToolTip("Contacts may be added by selecting a patient.");
    tab.cmdNewExam->setToolTip("Reports may be created by selecting a patient.");
    tab.cmdLetter->setToolTip("Correspondence may be created by selecting a patient or contact.");
    tab.cmdPrescription->setToolTip("Prescriptions may be created by selecting a patient.");
    tab.cmdNewNip->setToolTip("Nips may be created by selecting a patient");
}

void NodeSelection::vForgetCurrentPatient()
{
    // The view may have moved its current row to a neighbour of a removed
    // node; cleared, so the next click on any node sets the record again.
    tab.treeViewP->selectionModel()->clear();
    w.mSelectedNodeIndex.clear();
    tree.clearCurrentPatient();
    for (QPushButton* b : tab.recordButtons())
        b->setEnabled(false);
    hints();
    // hints() leaves the attachment button's tip alone, so the last patient's name has to be
    // removed from it here.
    tab.cmdNewAttachment->setToolTip(QString());
    for (int panel : {0, 2})
        if (w.StatusBar1[panel])
            w.StatusBar1[panel]->clear();
}

void NodeSelection::treeViewP_NodeClick(PatientsTreeModel::Node* node)
{
    if (!node)
        return;
    // The picture number tells the kinds of node apart: 1 is a patient, 2 a referral, 3 to 8
    // documents, 9 and 10 encounters. Only the letter button is also enabled on a referral.
    const int image = node->image;
    const bool patient = image == 1;
    tab.cmdRefMgr->setEnabled(patient);
    tab.cmdNewExam->setEnabled(patient);
    tab.cmdLetter->setEnabled(image == 1 || image == 2);
    tab.cmdPrescription->setEnabled(patient);
    tab.cmdNewNip->setEnabled(patient);
    tab.cmdNewAttachment->setEnabled(patient);
    ToolRegistry& t = w.tools();
    switch (image) {
    case 1: {
        setHourglass();
        w.mSelectedNodeIndex = node->key;
        w.setCurrentPatientID(node->key);
        w.setCurrentPatientName(node->text);
        const QString name = w.CurrentPatientName();
        w.StatusBar1[0]->setText("Patient " + node->tag + " " + name);
        w.StatusBar1[2]->setText(node->tag + ": " + name);
        t.setEnabled("ID_Print", false);
        tab.cmdRefMgr->setToolTip("Create a new Contact associated with " + name);
        tab.cmdNewExam->setToolTip("Create a new Report for " + name);
        tab.cmdLetter->setToolTip("Create new Correspondence about " + name);
        tab.cmdPrescription->setToolTip("Create a new Prescription for " + name);
        tab.cmdNewNip->setToolTip("Create new Exam Information for " + name);
        tab.cmdNewAttachment->setToolTip("Create a new Attachment for " + name);
        setNormalPointer();
        break;
    }
    case 2:
        // The patient is set first because the letter tip built below names both the referral and
        // that patient.
        patientFromParent(node);
        w.mSelectedNodeIndex = node->key;
        w.setCurrentReferralID(node->key);
        w.setCurrentReferralName(node->text);
        t.setEnabled("ID_Print", false);
        w.StatusBar1[0]->setText("Referral " + w.CurrentReferralID() + " " + w.CurrentReferralName());
        panel3();
        hints();
        tab.cmdLetter->setToolTip("Create a corrspondence document addressed to " + w.CurrentReferralName() +
                                  " regarding " + w.CurrentPatientName());
        break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
        const bool letter = image == 3 || image == 4;
        PatientsTreeModel::Node* p = node->parent == tab.model()->root() ? nullptr : node->parent;
        // A letter may hang under a referral, which hangs under the patient, so the patient is
        // then two levels up. Other documents, and letters directly under a patient, take the
        // parent.
        if (letter && p && p->key.left(9) == "referral-") {
            PatientsTreeModel::Node* pp = p->parent == tab.model()->root() ? nullptr : p->parent;
            if (pp) {
                w.setCurrentPatientID(pp->key);
                w.setCurrentPatientName(pp->text);
            }
        } else {
            patientFromParent(node);
        }
        // The placeholder row is no document: nothing is selected and printing is off, though its
        // patient has been made current above. clearSelection() removes the highlight but keeps
        // the current index.
        if (image <= 6 && node->text == "No documents on file.") {
            tab.treeViewP->selectionModel()->clearSelection();
            t.setEnabled("ID_Print", false);
            w.mSelectedNodeIndex.clear();
        } else {
            w.mSelectedNodeIndex = node->key;
            w.setCurrentDocumentID(node->key);
            w.setCurrentDocumentName(node->text);
            t.setEnabled("ID_Print", true);
            w.StatusBar1[0]->setText("Document " + w.CurrentDocumentID() + " " + w.CurrentDocumentName());
        }
        panel3();
        hints();
        break;
    }
    case 9:
    case 10:
        setHourglass();
        w.mSelectedNodeIndex = node->key;
        w.setCurrentDocumentID(node->key);
        w.setCurrentDocumentName(node->text);
        patientFromParent(node);
        w.StatusBar1[0]->setText("Encounter " + w.CurrentDocumentID() + " " + w.CurrentDocumentName());
        panel3();
        hints();
        t.setEnabled("ID_Print", false);
        setNormalPointer();
        break;
    default:
        t.setEnabled("ID_Print", false);
        // On any other node no document stays current, but the current patient is not changed.
        w.setCurrentDocumentID("-1");
        w.mSelectedNodeIndex.clear();
        for (QPushButton* b : {tab.cmdRefMgr, tab.cmdNewExam, tab.cmdLetter, tab.cmdPrescription, tab.cmdNewNip})
            b->setToolTip(QString());
        break;
    }
}
