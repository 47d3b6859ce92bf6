/*
 * Carries out the deletions of the patients tab and brings the tree into line with them. The
 * commands check the account's right to delete first, and remove nodes only after the database
 * work has succeeded, so a refusal or failure leaves the records visible. Contacts and their links
 * are removed as rows, while attachments, documents and patients are marked deleted. The selected
 * node's key and the current document's ID are shared with the editor and the tree, and are
 * cleared when they name a deleted document. The bool commands return true on every path, so their
 * result does not tell whether anything was deleted.
 */
#include "patients/DeleteCommands.h"

#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "AppInfo.h"
#include "Attachment.h"
#include "ChangeRights.h"
#include "Globals.h"
#include "PatientMark.h"
#include "SQLData.h"
#include "cPatient.h"
#include "document/CLoadedDoc.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
#include "patients/NodeSelection.h"
#include "patients/PatientSearch.h"
#include "patients/PatientsSide.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "patients/PatientSubtree.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModule_lookups.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"

namespace {
// Why the patient was not deleted: the documents its users are editing, each
// named as the tree names it, with who holds it (as Delete Document says it).
QString heldDocumentsText(const QString& user, const QList<cPatient::HeldDocument>& held)
{
    QStringList why;
    // Distinct names only: two documents held by one person still count as one holder, which lets
    // the advice name that person.
    QSet<QString> holders;
    for (const cPatient::HeldDocument& d : held) {
        const QString name = d.title + " (" + PatientSubtree::dateText(d.examDate) + ")";
        const QString where = lockPlaceText(d.session, d.lockedAt);
        holders.insert(d.holder);
        // The empty holder is tested first; otherwise, with no current user and so an empty name,
        // an unknown holder would be taken for the user.
        if (d.holder.isEmpty())
            why << "the patient's document " + name + " is locked for editing" + where;
        else if (d.holder == user)
            why << "you are editing the patient's document " + name + where;
        else
            why << d.holder + " is editing the patient's document " + name + where;
    }
    const QString them = held.size() == 1 ? "it" : "them";
    QString advice;
    // The advice addresses the user when they are the sole holder, names another sole holder, and
    // names nobody when there are several holders or the only one is unknown.
    if (holders.size() == 1 && holders.contains(user))
        advice = "Please close " + them + " there first.";
    else if (holders.size() == 1 && !holders.contains(QString()))
        advice = "Please delete the patient once " + *holders.begin() + " has closed " + them + ".";
    else
        advice = "Please delete the patient once " + them + (held.size() == 1 ? " has" : " have") + " been closed.";
    return user + ", this patient cannot be deleted because " + why.join(", and ") + ".  " + advice +
           lockTakeOverText("then delete the patient");
}
}  // namespace

DeleteCommands::DeleteCommands(frmEditor& w, PatientsTab& tab, PatientsTree& tree, PatientSearch& search)
    : QObject(&tab), w(w), tab(tab), tree(tree), search(search)
{
}

void DeleteCommands::vAddNoDocumentsWhenEmpty(const QString& patientID)
{
    PatientsTreeModel::Node* patient = tab.nodeByKey("PatientID:" + patientID);
    if (!patient)
        return;
    // Searches the whole subtree, so a letter filed below a contact counts as well. Images 3 to 10
    // mark records; the placeholder is excluded by its text so that it does not pass for one. A
    // "DummyChild-" node counts whatever its image.
    std::function<bool(const PatientsTreeModel::Node*)> hasRecord = [&](const PatientsTreeModel::Node* n) {
        for (int i = 0; i < n->childCount(); ++i) {
            const PatientsTreeModel::Node* c = n->child(i);
            if (c->image >= 3 && c->image <= 10 && c->text != "No documents on file.")
                return true;
            if (c->key.startsWith("DummyChild-") || hasRecord(c))
                return true;
        }
        return false;
    };
    if (!hasRecord(patient))
        tree.AddNodeToTreeView(tree.CreateInfoTreeviewStruc(5, "No documents on file.", patientID));
}

// Unlinks the selected contact from the current patient only; the contact itself stays on file.
// The link row goes first, and the tree is changed only when that succeeded.
bool DeleteCommands::ID_DELETE_REFERRAL()
{
    if (bAccountRefuses(platform::db::RightToDelete))
        return true;
    if (ui::MsgBox("Are you sure you wish to delete the selected contact and all documents for this "
                   "patient-contact relationship?  There is no undo. Continue?",
                   ui::YesNo | ui::Information | ui::DefaultButton2, "Delete Contact") != ui::Yes)
        return true;
    const QString P = w.CurrentPatientID();
    const QString N = w.CurrentReferralID();
    SQLData q;
    if (!gVars || !q.SQL(gVars->Connection().get(), "Delete from referralKey where number=? and patientID=?", 1, 0,
                         {N.toLongLong(), P})) {
        vErrorLog("Error in ID_DELETE_REFERRAL : the link of contact " + N + " to patient " + P +
                  " could not be deleted.");
        return true;
    }
    // The key joins patient and contact, so the same contact shown under another patient is not
    // touched.
    PatientsTreeModel::Node* contact = tab.nodeByKey("referral-" + P + "-" + N);
    if (!contact)
        return true;
    // The letters addressed to the contact belong to the patient's own correspondence now.
    std::vector<CTreeviewStruc> letters;
    // Copied out before the contact's node is removed, because the removal takes its children
    // along.
    for (int i = 0; i < contact->childCount(); ++i) {
        const PatientsTreeModel::Node* c = contact->child(i);
        letters.push_back(tree.CreateDocumentTreeviewStruc(P, c->key, c->text, short(c->image)));
    }
    tree.vRemoveNodeRecursive(contact);
    for (const CTreeviewStruc& s : letters)
        tree.AddNodeToTreeView(s);
    // With at least one letter now directly under the patient, the placeholder would be untrue.
    if (!letters.empty())
        if (PatientsTreeModel::Node* none = tab.nodeByKey("No documents on file.:PatientID:" + P))
            tab.model()->removeNode(none);
    return true;
}

// The confirmation is here because ID_DELETE_REFERRAL_COMPLETELY asks nothing itself; whoever
// calls that directly must have asked already.
void DeleteCommands::ID_DELETE_REFERRAL_COMPLETELY_byName()
{
    if (ui::MsgBox("Are you certain you want to completely delete this contact from the database?\nThere is no "
                   "undo for this operation.",
                   ui::YesNo | ui::Exclamation | ui::DefaultButton2, "Delete confirmation") != ui::Yes)
        return;
    ID_DELETE_REFERRAL_COMPLETELY();
}

bool DeleteCommands::ID_DELETE_REFERRAL_COMPLETELY()
{
    if (bAccountRefuses(platform::db::RightToDelete))
        return true;
    const long N = tree.referralNumber();
    platform::db::Connection* cn = gVars && gVars->Connection() ? gVars->Connection().get() : nullptr;
    // Number 0 stands for no selected contact.
    if (N == 0 || !cn) {
        ui::MsgBox("Please select a contact first.", ui::Information);
        return true;
    }
    {
        SQLData q;
        // Deleting a number that matches no row is no SQL error, so without this check a contact
        // already gone would seem to have been deleted now.
        if (!q.SQL(cn, "select number from Referrals where number=?", 0, 0, {qlonglong(N)}) || q.Eof()) {
            // A read that failed was said by the query class: the contact
            // may well be on file, and nothing is deleted.
            if (!q.ReadFailed())
                ui::MsgBox("Contact " + QString::number(N) + " is not on file.", ui::Information);
            return true;
        }
    }
    // All or nothing: the contact, its links and its recipient rows.
    bool ok = cn->beginTransaction();
    // ok carries the outcome from the start of the transaction through each delete to the commit.
    // The first failure skips the rest and leads to the single rollback below.
    for (const char* sql : {"delete from Referrals where number=?", "delete from referralKey where number=?",
                            "delete from DocumentContacts where referralID=?"}) {
        if (!ok)
            break;
        SQLData q;
        ok = q.SQL(cn, sql, 1, 0, {qlonglong(N)});
    }
    if (ok)
        ok = cn->commitTransaction();
    if (!ok) {
        cn->rollbackTransaction();
        vErrorLog("Error in ID_DELETE_REFERRAL_COMPLETELY: contact " + QString::number(N) + " could not be deleted.");
        ui::MsgBox("The contact could not be deleted.", ui::Exclamation);
        return true;
    }
    // The contact may be shown under several patients, so the tree is written anew from the search
    // instead of losing one node.
    search.WriteTreeview();
    return true;
}

// Marks the selected attachment as deleted and saves it, then removes its node. The selection is
// looked up by key after the question has been answered, and anything that is not an attachment is
// ignored.
void DeleteCommands::vDeleteAttachment()
{
    if (bAccountRefuses(platform::db::RightToDelete))
        return;
    if (ui::MsgBox("Are you sure you wish to delete the selected attachment from the patient record? There is no "
                   "undo. Continue?",
                   ui::OKCancel | ui::Exclamation | ui::DefaultButton2, "Delete Attachment") != ui::OK)
        return;
    PatientsTreeModel::Node* node = tab.nodeByKey(w.mSelectedNodeIndex);
    if (!node || !node->key.startsWith("Attachment:"))
        return;
    bool ok = false;
    // 11 is the length of "Attachment:", so "Attachment:42" gives 42.
    const qint32 id = node->key.mid(11).toInt(&ok);
    if (!ok) {
        vErrorLog("Error in frmEditor.vDeleteAttachment: invalid attachment key " + node->key);
        return;
    }
    // The patient object serves here only to fetch the attachment, so an empty one will do when
    // none is current.
    if (!gCurrentPatient)
        gCurrentPatient = std::make_shared<cPatient>();
    if (gVars)
        gCurrentPatient->setConnection(gVars->Connection().get());
    std::shared_ptr<Attachment> a;
    gCurrentPatient->AttachmentGet(id, a);
    if (!a)
        return;
    a->setDeleted(true);
    // A failed save has two causes to tell apart: the patient was found deleted, which gets its
    // own message, or the attachment could not be written. The node stays in either case.
    if (!a->Save()) {
        if (!a->PatientDeleted().isEmpty())
            patientmark::vTellPatientDeleted(a->PatientDeleted(), patientmark::nothingBegunText());
        else
            ui::MsgBox("The attachment could not be deleted.", ui::Exclamation);
        return;
    }
    // Read before the removal, after which node must not be used. 10 is the length of
    // "PatientID:"; under any other parent the text stays empty and the placeholder check is
    // skipped.
    const QString patient = node->parent && node->parent->key.startsWith("PatientID:") ? node->parent->key.mid(10)
                                                                                         : QString();
    tree.vRemoveNodeRecursive(node);
    w.mSelectedNodeIndex.clear();
    if (!patient.isEmpty())
        vAddNoDocumentsWhenEmpty(patient);
}

bool DeleteCommands::ID_Delete_Document(const QString& key)
{
    if (bAccountRefuses(platform::db::RightToDelete))
        return true;
    if (ui::MsgBox("Are you sure you wish to delete the selected document from the database? There is no undo. "
                   "Continue?",
                   ui::OKCancel | ui::Exclamation | ui::DefaultButton2, "Delete Document") != ui::OK)
        return true;
    auto doc = std::make_unique<CLoadedDoc>();
    // A document deleted already on another workstation (the load says so)
    // leaves this window as if deleted here.
    const bool loaded = doc->LoadDocumentFromDB(key);
    // Only a load that failed for another reason stops here. A document already marked deleted
    // goes on, skips DeleteDocument and still has its node and references cleaned up.
    if (!loaded && !doc->Deleted()) {
        const QString msg = "Error in ID_Delete_Document: the document " + key + " could not be loaded.";
        vErrorLog(msg);
        ui::MsgBox(msg + "\nThe document may not have been deleted properly.");
        return true;
    }
    // The open document is closed (with its questions) only when it is the one
    // deleted; any other stays open as it is. A document left open because the
    // user cancelled its close is not deleted.
    if (w.currentDocument() && w.currentDocument()->FileName() == doc->FileName()) {
        if (!w.closeDocument())
            return true;
    }
    QString held;
    // -1 means the document was not deleted; held then tells a lock, whose text is shown, from a
    // system error.
    const short left = loaded ? doc->DeleteDocument(&held) : 0;
    if (left == -1) {
        if (held.isEmpty())
            ui::MsgBox("Unable to delete this document due to a system error.  ");
        else  // another workstation is editing it: its user is named
            ui::MsgBox(held, ui::OKOnly + ui::Exclamation, "Delete Document");
        return true;
    }
    const QString patient = doc->PatientID;
    if (PatientsTreeModel::Node* n = tab.nodeByKey(doc->FileName()))
        tree.vRemoveNodeRecursive(n);
    if (w.mSelectedNodeIndex == doc->FileName())
        w.mSelectedNodeIndex.clear();
    // A command by name (a clone, a print) finds no deleted document to work on.
    if (tree.CurrentDocumentID() == doc->FileName())
        tree.setCurrentDocumentID(QString());
    // A load that ended early may leave no patient ID; the current patient is used then.
    vAddNoDocumentsWhenEmpty(patient.isEmpty() ? w.CurrentPatientID() : patient);
    return true;
}

// Closes the patient's open document, reads the patient completely, marks it deleted and finally
// clears it from the window. Each stage returns on failure, so vPatientGone runs only after
// DeletePatient succeeded.
bool DeleteCommands::ID_Delete_Patient()
{
    if (bAccountRefuses(platform::db::RightToDelete))
        return true;
    if (ui::MsgBox("Are you sure you wish to delete the selected patient, and all of his/her documents from the "
                   "database? There is no undo. Continue?",
                   ui::OKCancel | ui::Exclamation | ui::DefaultButton2, "Delete Patient") != ui::OK)
        return true;
    // Taken once, so every later step works on the same patient even if the selection moves
    // meanwhile.
    const QString P = w.CurrentPatientID();
    if (w.currentDocument() && w.currentDocument()->PatientID == P) {
        if (!w.closeDocument())
            return true;
    }
    // The patient and its documents read whole, or nothing is deleted: a
    // busy or lost server has been said (once) by the read that met it, and
    // the user deletes again when they choose.
    platform::db::Connection* cn = gVars && gVars->Connection() ? gVars->Connection().get() : nullptr;
    platform::db::Connection* patients = appinfo::patientConnection();
    WindowRead read(cn);
    // Patients may be read over a connection of their own; it is watched separately only when it
    // differs from the main one.
    WindowRead patientRead(patients != cn ? patients : nullptr);
    auto patient = std::make_shared<cPatient>();
    const bool found = patient->GetPatient(P);
    // Tested before found, since an interrupted read could otherwise be reported as a patient that
    // does not exist.
    if (!read.whole() || !patientRead.whole()) {
        vErrorLog("Error in ID_Delete_Patient: patient " + P + " could not be read; nothing was deleted.");
        return true;
    }
    if (!found) {
        const QString msg = "Error in ID_Delete_Patient: patient " + P + " could not be read.";
        vErrorLog(msg);
        ui::MsgBox(msg + "\nThe patient may not have been deleted properly.");
        return true;
    }
    // A server that will not wait longer for the marks is said once, after
    // their transaction has ended.
    std::optional<platform::db::Connection::BusySaidByCaller> busySaidHere;
    if (cn)
        busySaidHere.emplace(*cn);
    // A count taken beforehand shows whether this very deletion met a busy server, not some
    // earlier command.
    const quint64 busyBefore = cn ? cn->busyMet() : 0;
    const bool deleted = patient->DeletePatient();
    // Ended explicitly here, before any of the messages below is shown.
    busySaidHere.reset();
    if (!deleted) {
        // Nothing was marked: the patient stays in the tree as on file.
        if (const QList<cPatient::HeldDocument> held = patient->HeldDocuments(); !held.isEmpty()) {
            // Another workstation is editing one of its documents: its user is named.
            ui::MsgBox(heldDocumentsText(gCurrentUser ? gCurrentUser->Name() : QString(), held),
                       ui::OKOnly + ui::Exclamation, "Delete Patient");
            return true;
        }
        // Causes are tried from the most specific to the general: held documents, a busy server, a
        // lost connection, then the plain error.
        if (cn && cn->busyMet() != busyBefore && !cn->connectionLost()) {
            vErrorLog("Error in ID_Delete_Patient: patient " + P + " was not deleted: " + cn->lastBusy());
            ui::MsgBox(serverBusyText(cn->lastBusy()) + ": the patient was not deleted; nothing was changed.",
                       ui::Exclamation, "Delete Patient");
            cn->setBusyTold();
            return true;
        }
        // The second connection is asked only if it is a different one, so one loss is not told
        // twice.
        if (bConnectionLostTold(cn) || (patients != cn && bConnectionLostTold(patients)))
            return true;
        const QString msg = "Error in ID_Delete_Patient: patient " + P + " could not be marked deleted.";
        vErrorLog(msg);
        ui::MsgBox(msg + "\nThe patient may not have been deleted properly.");
        return true;
    }
    // Handing over the document IDs spares vPatientGone a query, unless the list is empty.
    vPatientGone(P, patient->DocumentIDs());
    return true;
}

// Also works when the patient has no node in the tree: the current patient and document are still
// cleared.
void DeleteCommands::vPatientGone(const QString& P, const QStringList& documents)
{
    // (Taken before the node goes: the view may make a neighbour current.)
    const bool current = w.CurrentPatientID() == P;
    PatientsTreeModel::Node* n = tab.nodeByKey("PatientID:" + P);
    if (n)
        tree.vRemoveNodeRecursive(n);
    // Nothing more is filed under the deleted patient: it is no longer the
    // current record, nor is one of its documents.
    if (current && w.patientsSide())
        w.patientsSide()->selection->vForgetCurrentPatient();
    const QString doc = tree.CurrentDocumentID();
    if (!doc.isEmpty()) {
        bool mine = documents.contains(doc);
        // The database is asked only when no list was given; a list that lacks the current
        // document settles that it belongs to someone else.
        if (!mine && documents.isEmpty() && gVars && gVars->Connection())
            mine = gVars->Connection()->scalar("select PatientID from Documents where ReferenceID=?", {doc}).toString() == P;
        if (mine)
            tree.setCurrentDocumentID(QString());
    }
    // n serves only as a flag that a node was removed and must not be dereferenced any more. If
    // that was the last patient shown, the tree gets a line saying so and is disabled, as it holds
    // nothing to select.
    if (n && tab.model()->rootCount() == 0) {
        tree.AddNodeToTreeView(tree.CreateInfoTreeviewStruc(-1, "No patients on file where " + search.szGetCriterionText(), P));
        tab.treeViewP->setEnabled(false);
    }
}
