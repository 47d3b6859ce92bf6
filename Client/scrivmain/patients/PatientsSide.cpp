// The window's side of the patients tab: its controllers, the public
// procedures of the tab (thin, delegating) and their registration by name.
#include <QPointer>

#include "PatientMark.h"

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
#include "patients/NewDocuments.h"
#include "patients/NipsAndAttachments.h"
#include "patients/NodeCommands.h"
#include "patients/TreeMenu.h"



// Builds the controllers, then registers the commands by name. patientsPage must exist already,
// and this has to run before the procedures below are called: they go through mPatientsTree or
// mPatientsSide without testing either pointer.
void frmEditor::buildPatientsSide()
{
    mPatientsSide = new PatientsSide(patientsPage);
    PatientsSide& c = *mPatientsSide;
    // The order of creation matters, because each constructor takes references to controllers made
    // earlier: the tree comes first, the search before the subtree, the deletes and the nips, and
    // the subtree before the records, the new documents and the nodes. mPatientsTree is a second
    // pointer to the same tree object, used by the delegating procedures.
    c.tree = mPatientsTree = new PatientsTree(*this, *patientsPage);
    c.search = new PatientSearch(*this, *patientsPage, *c.tree);
    // The subtree needs the search because it appends mDocTextFilter and its parameters to its
    // document queries, so an expanded patient lists only the documents that match the last
    // document-text search. Its constructor also connects the tree's expanded signal, so from here
    // on expanding a patient loads its contents.
    c.subtree = new PatientSubtree(*this, *patientsPage, *c.tree, *c.search);
    c.selection = new NodeSelection(*this, *patientsPage, *c.tree);
    c.records = new RecordCommands(*this, *patientsPage, *c.tree, *c.subtree);
    c.deletes = new DeleteCommands(*this, *patientsPage, *c.tree, *c.search);
    c.newDocs = new NewDocuments(*this, *patientsPage, *c.subtree);
    c.menu = new TreeMenu(*this, *patientsPage);
    c.nodes = new NodeCommands(*this, *patientsPage, *c.tree, *c.subtree);
    c.nips = new NipsAndAttachments(*this, *patientsPage, *c.tree, *c.search);
    // Whenever the tree receives the focus it becomes the widget the search remembers in
    // mFocusAfterSearch. With the window as context object, the connection ends when the window is
    // destroyed.
    connect(patientsPage->treeViewP, &PatientsTreeView::gotFocus, this,
            [this] { mPatientsSide->search->mFocusAfterSearch = patientsPage->treeViewP; });

    CommandRegistry& r = CommandRegistry::instance();
    // The registered functions can be called after this window is destroyed. The QPointer then
    // reads as null and the call does nothing, where a plain pointer would dangle.
    QPointer<frmEditor> self(this);
    // The outer lambda may capture by reference since it is used only inside this procedure. The
    // inner one runs later, after the locals are gone, so it has to copy self and f.
    auto add = [&](const char* name, std::function<void(frmEditor*)> f) {
        r.add(name, [self, f] {
            if (self)
                f(self);
        });
    };
    // These entries call the window's own public procedures, so a command run by name takes the
    // same path as a direct call.
    add("ID_ADD_PATIENT", [](frmEditor* w) { w->ID_ADD_PATIENT(); });
    add("ID_EDIT_PATIENT", [](frmEditor* w) { w->ID_EDIT_PATIENT(); });
    add("ID_ADD_CONTACT", [](frmEditor* w) { w->ID_ADD_CONTACT(); });
    add("ID_EDIT_REFERRAL", [](frmEditor* w) { w->ID_EDIT_REFERRAL(); });
    add("ID_NEW_EXAM", [](frmEditor* w) { w->ID_NEW_EXAM(); });
    add("ID_CREATE_PRESCRIPTION", [](frmEditor* w) { w->ID_CREATE_PRESCRIPTION(); });
    add("ID_RENAME_DOCUMENT", [](frmEditor* w) { w->ID_RENAME_DOCUMENT(); });
    add("ID_CLONE_DOCUMENT", [](frmEditor* w) { w->ID_CLONE_DOCUMENT(); });
    add("ID_NEW_ATTACHMENT", [](frmEditor* w) { w->ID_NEW_ATTACHMENT(); });
    // The exception: by name this goes straight to the controller's _byName variant, not to
    // ID_DELETE_REFERRAL_COMPLETELY, which the window's public procedure calls. A change to one
    // entry point does not reach the other by itself.
    add("ID_DELETE_REFERRAL_COMPLETELY",
        [](frmEditor* w) { w->mPatientsSide->deletes->ID_DELETE_REFERRAL_COMPLETELY_byName(); });
    // A write refused because another workstation deleted its patient: the
    // tree no longer shows that patient.
    patientmark::setPatientDeletedHandler([self](const QString& patientID) {
        // Tests the window first, since mPatientsSide can be read only while the window lives.
        if (self && self->mPatientsSide)
            self->mPatientsSide->deletes->vPatientGone(patientID);
    });
}

// The current patient, document and contact are kept in PatientsTree, not in the window, so
// callers of these getters and setters share one state with the tree.
QString frmEditor::CurrentPatientID() const { return mPatientsTree->CurrentPatientID(); }
void frmEditor::setCurrentPatientID(const QString& id) { mPatientsTree->setCurrentPatientID(id); }
QString frmEditor::CurrentPatientName() const { return mPatientsTree->CurrentPatientName(); }
void frmEditor::setCurrentPatientName(const QString& name) { mPatientsTree->setCurrentPatientName(name); }
// The document last chosen on the patients tab or opened; the commands of the
// tree's own menu take their node's document instead, whatever the editor holds.
QString frmEditor::CurrentDocumentID() const { return mPatientsTree->CurrentDocumentID(); }
// The key is of the same kind as a document node's key, which is why runTreeCommand can use either
// one for the other.
void frmEditor::setCurrentDocumentID(const QString& key) { mPatientsTree->setCurrentDocumentID(key); }
QString frmEditor::CurrentDocumentName() const { return mPatientsTree->CurrentDocumentName(); }
void frmEditor::setCurrentDocumentName(const QString& name) { mPatientsTree->setCurrentDocumentName(name); }
QString frmEditor::CurrentReferralID() const { return mPatientsTree->CurrentReferralID(); }
void frmEditor::setCurrentReferralID(const QString& value) { mPatientsTree->setCurrentReferralID(value); }
QString frmEditor::CurrentReferralName() const { return mPatientsTree->CurrentReferralName(); }
void frmEditor::setCurrentReferralName(const QString& name) { mPatientsTree->setCurrentReferralName(name); }

// The Create procedures return a description of a node; AddNodeToTreeView puts it in the tree.
// vLoadPatientSubtree relies on this split: it collects a patient's nodes first and hands them
// over only when every read succeeded.
CTreeviewStruc frmEditor::CreatePatientTreeviewStruc(const QString& patientID, const QString& text, const QString& tag)
{
    return mPatientsTree->CreatePatientTreeviewStruc(patientID, text, tag);
}
// The placeholder marks a patient whose contents are not yet read. For patient 42 the expansion
// looks for the key "DummyChild-42"; once that node is gone, expanding the patient reads nothing
// again.
CTreeviewStruc frmEditor::CreatePatientDummyStruc(const QString& patientID)
{
    return mPatientsTree->CreatePatientDummyStruc(patientID);
}
// Looks up the contact's name in the database, one read per call, so a loop over contacts has to
// check afterwards that the reads came whole, as vLoadPatientSubtree does.
CTreeviewStruc frmEditor::CreateReferralTreeviewStruc(const QString& patientID, long number)
{
    return mPatientsTree->CreateReferralTreeviewStruc(patientID, number);
}
// The image also tells the kind of node: 3 to 8 are documents, 9 a NIP and 10 an attachment.
// runTreeCommand depends on these numbers, so a new image for a document has to fit its range
// test.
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

// Chooses the parent of a document's new node by its main recipient.
void frmEditor::addDocumentNode(const CLoadedDoc& doc, long mainReferralID)
{
    // Zero or a negative number means no contact is the main recipient: 0 takes this branch, while
    // 7 goes on to the node of contact 7.
    if (mainReferralID < 1) {
        AddDocumentToTreeView(doc);
        return;
    }
    // A letter to a contact hangs under the contact's node.
    mPatientsTree->AddNodeToTreeView(mPatientsTree->CreateContactCorrespondenceTreeviewStruc(
        doc.PatientID, mainReferralID, doc.DocDisplayName(), doc.FileName()));
    // With a letter listed, the note that nothing is on file no longer holds. The key contains the
    // note's text, for patient 42 "No documents on file.:PatientID:42", so the wording must stay
    // equal to the one vLoadPatientSubtree uses, or the note is not found and remains.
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
// Changes no control: it returns "*", the wildcard of the value boxes, for the caller to use.
QString frmEditor::vResetSearchCriterion() const { return mPatientsSide->search->vResetSearchCriterion(); }
bool frmEditor::vResetSearchControls() const { return mPatientsSide->search->vResetSearchControls(); }

void frmEditor::ID_ADD_PATIENT() { mPatientsSide->records->ID_ADD_PATIENT(); }
void frmEditor::ID_EDIT_PATIENT() { mPatientsSide->records->ID_EDIT_PATIENT(); }
void frmEditor::ID_ADD_CONTACT() { mPatientsSide->records->ID_ADD_CONTACT(); }
void frmEditor::ID_EDIT_REFERRAL() { mPatientsSide->records->ID_EDIT_REFERRAL(); }
void frmEditor::ID_DELETE_REFERRAL_COMPLETELY() { mPatientsSide->deletes->ID_DELETE_REFERRAL_COMPLETELY(); }
void frmEditor::holdContactEditor(ContactEditor* editor) { mPatientsSide->records->holdContactEditor(editor); }

void frmEditor::ID_NEW_EXAM() { mPatientsSide->newDocs->ID_NEW_EXAM(); }
void frmEditor::ID_CREATE_PRESCRIPTION() { mPatientsSide->newDocs->ID_CREATE_PRESCRIPTION(); }
void frmEditor::vNewCorrespondenceToPatient() { mPatientsSide->newDocs->vNewCorrespondenceToPatient(); }
void frmEditor::vNewCorrespondenceToFile() { mPatientsSide->newDocs->vNewCorrespondenceToFile(); }
void frmEditor::vNewCorrespondenceToContact() { mPatientsSide->newDocs->vNewCorrespondenceToContact(); }
// Without a key the current document is meant; the overload below takes the document explicitly.
void frmEditor::vEditRecipients() { mPatientsSide->newDocs->vEditRecipients(CurrentDocumentID()); }
void frmEditor::vEditRecipients(const QString& key) { mPatientsSide->newDocs->vEditRecipients(key); }
void frmEditor::myCfg_sendMessage(const QString& text) { mPatientsSide->newDocs->myCfg_sendMessage(text); }
// Renaming works on the tree's selected node, which may also be an attachment, whereas cloning
// below works on the current document's key.
void frmEditor::ID_RENAME_DOCUMENT() { mPatientsSide->nodes->ID_RENAME_DOCUMENT(patientsPage->currentNode()); }
void frmEditor::ID_CLONE_DOCUMENT() { mPatientsSide->nodes->ID_CLONE_DOCUMENT(CurrentDocumentID()); }
void frmEditor::ID_NEW_ATTACHMENT() { mPatientsSide->nips->ID_NEW_ATTACHMENT(); }
bool frmEditor::AttMgrInit() { return mPatientsSide->nips->AttMgrInit(); }
AttachmentManager* frmEditor::attachmentManager() const { return mPatientsSide->nips->mAttMgr; }
void frmEditor::vOpenNip(const QString& patientID, qint32 encounterID)
{
    mPatientsSide->nips->vOpenNip(patientID, encounterID);
}

// Runs a menu entry by its text. Only the edit, preview, rename, clone and delete entries for
// documents, and the rename of an attachment, are handed the node or its document; the other
// commands are called without it and find their own target.
void frmEditor::runTreeCommand(const QString& c, const QString& nodeKey)
{
    PatientsSide& s = *mPatientsSide;
    // An empty key means the command came without a node, so the selected one is taken.
    PatientsTreeModel::Node* node = nodeKey.isEmpty() ? patientsPage->currentNode() : patientsPage->nodeByKey(nodeKey);
    // A document's entry works on the document of its node, never on the one
    // open in the editor; by name, on the current document.
    const bool onDocument = node && node->image >= 3 && node->image <= 8;
    // Correspondence has images 3 and 4, reports 5 and 6, prescriptions 7 and 8, and their node
    // key is the bare reference ID. NIP and attachment keys carry a prefix and are no document
    // keys, so for those nodes the current document is used.
    const QString document = onDocument ? node->key : CurrentDocumentID();
    // The texts are compared whole and with case, so they must equal the caller's exactly; an
    // unknown text matches no branch and nothing happens.
    if (c == "New Exam")
        ID_NEW_EXAM();
    else if (c == "New Correspondence to Patient")
        vNewCorrespondenceToPatient();
    else if (c == "New Correspondence to File")
        vNewCorrespondenceToFile();
    else if (c == "Add Contact")
        ID_ADD_CONTACT();
    else if (c == "Delete Patient")
        s.deletes->ID_Delete_Patient();
    else if (c == "New Attachment")
        ID_NEW_ATTACHMENT();
    else if (c == "New Prescription")
        ID_CREATE_PRESCRIPTION();
    else if (c == "New Correspondence to Contact")
        vNewCorrespondenceToContact();
    else if (c == "Remove Contact")
        s.deletes->ID_DELETE_REFERRAL();
    else if (c == "Edit Document")
        s.nodes->vOpenDocumentFromTree(false, document);
    else if (c == "Preview Document")
        s.nodes->vOpenDocumentFromTree(true, document);
    else if (c == "Rename Document" || c == "Rename Attachment")
        s.nodes->ID_RENAME_DOCUMENT(node);
    else if (c == "Delete Document")
        s.deletes->ID_Delete_Document(document);
    else if (c == "Clone Document")
        s.nodes->ID_CLONE_DOCUMENT(document);
    else if (c == "View Attachment")
        s.nodes->treeViewP_DblClick();
    else if (c == "Delete Attachment")
        s.deletes->vDeleteAttachment();
}
