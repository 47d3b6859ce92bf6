#include "patients/RecordCommands.h"

#include <QPushButton>
#include <memory>

#include "PatientMark.h"
#include "Globals.h"
#include "SQLData.h"
#include "cPatient.h"
#include "editor/frmEditor.h"
#include "editor/Companions.h"
#include "modLogs.h"
#include "patients/PatientSubtree.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "patients/RecordEditors.h"
#include "startup/CKZVVars.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"

namespace {
// Twips to pixels at 15 twips to the pixel.
int px(double twips) { return int(twips / 15.0); }
}  // namespace

RecordCommands::RecordCommands(frmEditor& w, PatientsTab& tab, PatientsTree& tree, PatientSubtree& subtree)
    : QObject(&tab), w(w), tab(tab), tree(tree), subtree(subtree)
{
    connect(tab.cmdAddPatient, &QPushButton::clicked, this, [this] { ID_ADD_PATIENT(); });
    connect(tab.cmdRefMgr, &QPushButton::clicked, this, [this] { ID_ADD_CONTACT(); });
    connect(&tab, &PatientsTab::addPatientGotFocus, this, [this] { cmdAddPatient_GotFocus(); });
}

void RecordCommands::cmdAddPatient_GotFocus()
{
    if (!mPendingSearch)
        return;
    mPendingSearch = false;
    w.WriteTreeview();
}

void RecordCommands::ID_ADD_PATIENT()
{
    if (!recordEditors().patientEditor) {
        logMissingCompanion("patientEditor");
        return;
    }
    setHourglass();
    gEditPatient = std::make_shared<cPatient>();
    std::unique_ptr<PatientEditor> editor(recordEditors().patientEditor(&w));
    mFrmPatients = editor.get();
    connect(editor.get(), &PatientEditor::OnLoad, this, [this] { mFrmPatients_OnLoad(); });
    connect(editor.get(), &PatientEditor::OnUnload, this, [this] { mFrmPatients = nullptr; });
    setNormalPointer();
    editor->AllSet();
    // From here on a failure does not undo the saved patient.
    try {
        if (!editor->AddNewPatient())
            return;
        const QString acct = gEditPatient ? gEditPatient->ReadField("ACCOUNTNUMBER", 0).toString() : QString();
        tree.AddNodeToTreeView(tree.CreatePatientTreeviewStruc(w.CurrentPatientID(), w.CurrentPatientName(), acct));
        tree.AddNodeToTreeView(tree.CreateInfoTreeviewStruc(5, "No documents on file.", w.CurrentPatientID()));
        tab.treeViewP->setEnabled(true);
        tab.treeViewP->setFocus();
    } catch (const std::exception& e) {
        vErrorLog(QString("Error in frmEditor.ID_ADD_PATIENT: ") + e.what());
    }
}

void RecordCommands::mFrmPatients_OnLoad()
{
    if (!mFrmPatients)
        return;
    setHourglass();
    const QString account = gEditPatient ? gEditPatient->GetNextFreeID() : QString();
    const int box = mFrmPatients->AccountNumberBox();
    if (box >= 0 && gEditPatient)
        mFrmPatients->setPatBoxText(box, account);
    // The patient ID the record proposes is shown where the user can keep or
    // replace it: the record stores what the box holds at the save.
    const int idBox = mFrmPatients->PatientIDBox();
    if (idBox >= 0 && gEditPatient)
        mFrmPatients->setPatBoxText(idBox, gEditPatient->PatientID());
    // A new patient has no document history yet.
    mFrmPatients->removeTabStripTab(1);
    setNormalPointer();
}

void RecordCommands::ID_EDIT_PATIENT()
{
    if (w.CurrentPatientID().isEmpty()) {
        ui::MsgBox("Please select a patient first.", ui::Information);
        return;
    }
    if (!recordEditors().patientEditor) {
        logMissingCompanion("patientEditor");
        return;
    }
    setHourglass();
    if (!gEditPatient)
        gEditPatient = std::make_shared<cPatient>();
    gEditPatient->GetPatient(w.CurrentPatientID());
    // A patient another workstation deleted (a tree not brought up to date)
    // is not offered for editing: its row takes no edit.
    if (gEditPatient->Deleted()) {
        setNormalPointer();
        patientmark::vTellPatientDeleted(gEditPatient->PatientID(), patientmark::nothingBegunText());
        return;
    }
    std::unique_ptr<PatientEditor> editor(recordEditors().patientEditor(&w));
    editor->ShowFields();
    editor->setEditMode(true);
    setNormalPointer();
    editor->showModal();
}

void RecordCommands::ID_ADD_CONTACT()
{
    if (w.CurrentPatientID().isEmpty()) {
        ui::MsgBox("You must select a patient to which the new referral will be appended.", ui::OKOnly);
        return;
    }
    // Nothing is linked to a patient another workstation deleted: said
    // before a contact is chosen or typed (the link itself reads it again).
    if (patientmark::readNow(gVars ? gVars->Connection().get() : nullptr, w.CurrentPatientID()) ==
        patientmark::Mark::Deleted) {
        patientmark::vTellPatientDeleted(w.CurrentPatientID(), patientmark::nothingBegunText());
        return;
    }
    // With no node selected the current patient's node is the one expanded.
    PatientsTreeModel::Node* sel = tab.currentNode();
    subtree.expandKey(sel ? sel->key : "PatientID:" + w.CurrentPatientID());
    long count = 0;
    {
        SQLData rs;
        if (gVars && rs.SQL(gVars->Connection().get(),
                            "Select count(*) as RecordCount From Referrals WHERE number not in (select "
                            "ReferralKey.number From ReferralKey Where ReferralKey.number=Referrals.number and "
                            "ReferralKey.PatientID=?)",
                            0, 0, {w.CurrentPatientID()}) &&
            !rs.Eof())
            count = long(rs.Data("RecordCount").toLongLong());
        if (rs.ReadFailed()) {
            // Said by the query class: the contacts on file are not known,
            // so neither the new contact's form nor the list is offered.
            setNormalPointer();
            return;
        }
    }
    setNormalPointer();
    if (count == 0) {
        if (!recordEditors().contactEditor) {
            logMissingCompanion("contactEditor");
            return;
        }
        std::unique_ptr<ContactEditor> editor(recordEditors().contactEditor(&w));
        holdContactEditor(editor.get());
        editor->AllSet();
        editor->LoadMediaChecks();
        editor->showModal();
        return;
    }
    if (!recordEditors().contactPicker) {
        logMissingCompanion("contactPicker");
        return;
    }
    std::unique_ptr<ContactPicker> picker(recordEditors().contactPicker(&w));
    if (QWidget* win = picker->widget())
        win->move(px(mLastTreeMouse.x() + 2000), px(mLastTreeMouse.y() + 1500));
    picker->showModal();
}

void RecordCommands::holdContactEditor(ContactEditor* editor)
{
    mFrmReferrals = editor;
    if (!editor)
        return;
    connect(editor, &ContactEditor::OnLoad, this, [this] {
        if (!mFrmReferrals)
            return;
        mFrmReferrals->setPatientID(w.CurrentPatientID());
        mFrmReferrals->setPatientName(w.CurrentPatientName());
        setNormalPointer();
    });
    connect(editor, &ContactEditor::OnUnload, this, [this] { mFrmReferrals = nullptr; });
}

void RecordCommands::ID_EDIT_REFERRAL()
{
    if (w.CurrentReferralID() == "0") {
        ui::MsgBox("Please select a contact first.", ui::Information);
        return;
    }
    if (!recordEditors().contactEditor) {
        logMissingCompanion("contactEditor");
        return;
    }
    std::unique_ptr<ContactEditor> editor(recordEditors().contactEditor(&w));
    holdContactEditor(editor.get());
    editor->setReferralID(tree.referralNumber());
    editor->setPatientID(w.CurrentPatientID());
    editor->setPatientName(w.CurrentPatientName());
    editor->LoadMediaChecks();
    editor->ShowFields();
    setNormalPointer();
    editor->showModal();
}
