// The window's side of the patients tab: its controllers, the public
// procedures of the tab (thin, delegating) and their registration by name.
#include <QPointer>

#include "document/CLoadedDoc.h"
#include "editor/CommandRegistry.h"
#include "editor/frmEditor.h"
#include "patients/DeleteCommands.h"
#include "patients/NodeSelection.h"
#include "patients/PatientSearch.h"
#include "patients/PatientSubtree.h"
#include "patients/PatientsSide.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "patients/RecordCommands.h"



void frmEditor::buildPatientsSide()
{
    mPatientsSide = new PatientsSide(patientsPage);
    PatientsSide& c = *mPatientsSide;
    c.tree = mPatientsTree = new PatientsTree(*this, *patientsPage);
    c.search = new PatientSearch(*this, *patientsPage, *c.tree);
    c.subtree = new PatientSubtree(*this, *patientsPage, *c.tree, *c.search);
    c.selection = new NodeSelection(*this, *patientsPage, *c.tree);
    c.records = new RecordCommands(*this, *patientsPage, *c.tree, *c.subtree);
    c.deletes = new DeleteCommands(*this, *patientsPage, *c.tree, *c.search);

    CommandRegistry& r = CommandRegistry::instance();
    QPointer<frmEditor> self(this);
    auto add = [&](const char* name, std::function<void(frmEditor*)> f) {
        r.add(name, [self, f] {
            if (self)
                f(self);
        });
    };
    add("ID_ADD_PATIENT", [](frmEditor* w) { w->ID_ADD_PATIENT(); });
    add("ID_EDIT_PATIENT", [](frmEditor* w) { w->ID_EDIT_PATIENT(); });
    add("ID_ADD_CONTACT", [](frmEditor* w) { w->ID_ADD_CONTACT(); });
    add("ID_EDIT_REFERRAL", [](frmEditor* w) { w->ID_EDIT_REFERRAL(); });
    add("ID_DELETE_REFERRAL_COMPLETELY",
        [](frmEditor* w) { w->mPatientsSide->deletes->ID_DELETE_REFERRAL_COMPLETELY_byName(); });
}

QString frmEditor::CurrentPatientID() const { return mPatientsTree->CurrentPatientID(); }
void frmEditor::setCurrentPatientID(const QString& id) { mPatientsTree->setCurrentPatientID(id); }
QString frmEditor::CurrentPatientName() const { return mPatientsTree->CurrentPatientName(); }
void frmEditor::setCurrentPatientName(const QString& name) { mPatientsTree->setCurrentPatientName(name); }
QString frmEditor::CurrentDocumentID() const
{
    return mCurrentDocument ? mCurrentDocument->FileName() : mPatientsTree->CurrentDocumentID();
}
void frmEditor::setCurrentDocumentID(const QString& key) { mPatientsTree->setCurrentDocumentID(key); }
QString frmEditor::CurrentDocumentName() const { return mPatientsTree->CurrentDocumentName(); }
void frmEditor::setCurrentDocumentName(const QString& name) { mPatientsTree->setCurrentDocumentName(name); }
QString frmEditor::CurrentReferralID() const { return mPatientsTree->CurrentReferralID(); }
void frmEditor::setCurrentReferralID(const QString& value) { mPatientsTree->setCurrentReferralID(value); }
QString frmEditor::CurrentReferralName() const { return mPatientsTree->CurrentReferralName(); }
void frmEditor::setCurrentReferralName(const QString& name) { mPatientsTree->setCurrentReferralName(name); }

CTreeviewStruc frmEditor::CreatePatientTreeviewStruc(const QString& patientID, const QString& text, const QString& tag)
{
    return mPatientsTree->CreatePatientTreeviewStruc(patientID, text, tag);
}
CTreeviewStruc frmEditor::CreatePatientDummyStruc(const QString& patientID)
{
    return mPatientsTree->CreatePatientDummyStruc(patientID);
}
CTreeviewStruc frmEditor::CreateReferralTreeviewStruc(const QString& patientID, long number)
{
    return mPatientsTree->CreateReferralTreeviewStruc(patientID, number);
}
CTreeviewStruc frmEditor::CreateDocumentTreeviewStruc(const QString& patientID, const QString& key,
                                                      const QString& text, short image)
{
    return mPatientsTree->CreateDocumentTreeviewStruc(patientID, key, text, image);
}
CTreeviewStruc frmEditor::CreateContactCorrespondenceTreeviewStruc(const QString& patientID, long number,
                                                                   const QString& text, const QString& referenceID)
{
    return mPatientsTree->CreateContactCorrespondenceTreeviewStruc(patientID, number, text, referenceID);
}
CTreeviewStruc frmEditor::CreateInfoTreeviewStruc(int kind, const QString& text, const QString& patientID)
{
    return mPatientsTree->CreateInfoTreeviewStruc(kind, text, patientID);
}
bool frmEditor::AddNodeToTreeView(const CTreeviewStruc& s) { return mPatientsTree->AddNodeToTreeView(s); }
void frmEditor::AddDocumentToTreeView(const CLoadedDoc& doc) { mPatientsTree->AddDocumentToTreeView(doc); }

void frmEditor::addDocumentNode(const CLoadedDoc& doc, long mainReferralID)
{
    if (mainReferralID < 1) {
        AddDocumentToTreeView(doc);
        return;
    }
    // A letter to a contact hangs under the contact's node.
    mPatientsTree->AddNodeToTreeView(mPatientsTree->CreateContactCorrespondenceTreeviewStruc(
        doc.PatientID, mainReferralID, doc.DocDisplayName(), doc.FileName()));
    if (PatientsTreeModel::Node* n = patientsPage->nodeByKey("No documents on file.:PatientID:" + doc.PatientID))
        patientsPage->model()->removeNode(n);
}

void frmEditor::RenamePatientInTreeView(const QString& patientID, const QString& text)
{
    mPatientsTree->RenamePatientInTreeView(patientID, text);
}
void frmEditor::RenameReferralInTreeView(long number, const QString& text)
{
    mPatientsTree->RenameReferralInTreeView(number, text);
}
void frmEditor::vRemoveNodeRecursive(const QString& key)
{
    mPatientsTree->vRemoveNodeRecursive(patientsPage->nodeByKey(key));
}

bool frmEditor::WriteTreeview() { return mPatientsSide->search->WriteTreeview(); }
void frmEditor::LoadCboFields() { mPatientsSide->search->LoadCboFields(); }
void frmEditor::vSearchFrameLayout() { mPatientsSide->search->vSearchFrameLayout(); }
QString frmEditor::vResetSearchCriterion() const { return mPatientsSide->search->vResetSearchCriterion(); }
bool frmEditor::vResetSearchControls() const { return mPatientsSide->search->vResetSearchControls(); }

void frmEditor::ID_ADD_PATIENT() { mPatientsSide->records->ID_ADD_PATIENT(); }
void frmEditor::ID_EDIT_PATIENT() { mPatientsSide->records->ID_EDIT_PATIENT(); }
void frmEditor::ID_ADD_CONTACT() { mPatientsSide->records->ID_ADD_CONTACT(); }
void frmEditor::ID_EDIT_REFERRAL() { mPatientsSide->records->ID_EDIT_REFERRAL(); }
void frmEditor::ID_DELETE_REFERRAL_COMPLETELY() { mPatientsSide->deletes->ID_DELETE_REFERRAL_COMPLETELY(); }
void frmEditor::holdContactEditor(ContactEditor* editor) { mPatientsSide->records->holdContactEditor(editor); }
