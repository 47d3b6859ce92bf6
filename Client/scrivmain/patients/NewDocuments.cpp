/*
 * Starts new documents for the patient or referral source current in the main window, and opens
 * the recipients dialog for an existing one. The new-document commands differ mainly in the
 * recipient type, document type and first choice they hand to run(), which shows the dialog, waits
 * for the selection and then settles the provider. The new document itself is not returned: run()
 * finds it by comparing the window's current document before and after the wait.
 */
#include "patients/NewDocuments.h"

#include <QPushButton>
#include <QPointer>

#include "CProvider.h"
#include "Globals.h"
#include "document/CLoadedDoc.h"
#include "document/frmDocTypes.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
#include "patients/PatientSubtree.h"
#include "patients/PatientsTab.h"
#include "startup/cUser.h"
#include "startup/frmDocProvider.h"
#include "startup/mainModuleProcs.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

// The tab is the QObject parent, so this object and its button connections end with the tab; the
// window and subtree are held by reference and must outlive it.
NewDocuments::NewDocuments(frmEditor& w, PatientsTab& tab, PatientSubtree& subtree)
    : QObject(&tab), w(w), tab(tab), subtree(subtree)
{
    connect(tab.cmdNewExam, &QPushButton::clicked, this, [this] { ID_NEW_EXAM(); });
    connect(tab.cmdPrescription, &QPushButton::clicked, this, [this] { ID_CREATE_PRESCRIPTION(); });
    connect(tab.cmdLetter, &QPushButton::clicked, this, [this] { cmdLetter_Click(); });
}

void NewDocuments::expandSelected()
{
    // With no node selected the current patient's node is the one expanded.
    PatientsTreeModel::Node* sel = tab.currentNode();
    if (sel)
        subtree.expandKey(sel->key);
    else if (!w.CurrentPatientID().isEmpty())
        subtree.expandKey("PatientID:" + w.CurrentPatientID());
}

bool NewDocuments::run(const QString& recipientType, int docType, int firstChoice, QString recipientName,
                       long recipientID, const QString& patientName)
{
    // The dialog deletes itself on close, which can happen during the wait below, so the guarded
    // pointer is tested before close() is called on it.
    QPointer<frmDocTypes> dlg = new frmDocTypes(&w);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setSelectedRecipientType(recipientType);
    dlg->display(docType, firstChoice, false);
    dlg->SetCorrespondenceData(w.CurrentPatientID(), recipientName, recipientID, patientName);
    // Ends the hourglass that ID_NEW_EXAM sets, before the dialog waits for the user.
    setNormalPointer();
    // Held across the dialog's wait, in which the current document can be closed.
    const QPointer<CLoadedDoc> before = w.currentDocument();
    const bool ok = dlg->SelectContacts();
    if (dlg)
        dlg->close();
    // The provider step only for a document the dialog made.
    CLoadedDoc* doc = w.currentDocument();
    // If the earlier document was closed during the wait, its guarded pointer is null, so a
    // document open now still counts as new. With the same document still current the provider
    // step is skipped, and its provider stays untouched.
    if (!ok || !doc || doc == before || !doc->Provider)
        return ok;
    CProvider* p = doc->Provider.get();
    // A single provider is taken without asking; any other count, zero included, goes to the
    // chooser, which is handed a callback that discards the new document.
    if (p->count() == 1)
        p->Default();
    else
        frmDocProvider::choose(p, [this] { w.vDiscardNewDocument(); }, &w);
    return ok;
}

void NewDocuments::ID_NEW_EXAM()
{
    setHourglass();
    if (w.CurrentPatientID().isEmpty()) {
        setNormalPointer();
        ui::MsgBox("You must select a patient or referral source to which a new document will be appended.");
        return;
    }
    expandSelected();
    // Without a logged-on user the prompt is shown too, as there is no preference to suppress it.
    // The exam goes on to the dialog after it either way.
    if (!gHeaderCfgExists() && !(gCurrentUser && gCurrentUser->DontAskHdrCfg())) {
        setNormalPointer();
        gShowNoDemoCfgPrompt(2);
    }
    // A document for the file has no recipient record, so -1 stands in for the ID and the
    // patient's name goes in the last argument.
    run("File only", 1, 1, "File only", -1, w.CurrentPatientName());
}

void NewDocuments::vNewCorrespondenceToPatient()
{
    try {
        expandSelected();
        run("patient", 2, 1, w.CurrentPatientName(), w.CurrentPatientID().toLong(), QString());
    } catch (const std::exception& e) {
        vErrorLog(QString("ID_PATIENT_CORRESPONDENCE_ERROR:: 0: ") + e.what());
        setNormalPointer();
    }
}

void NewDocuments::vNewCorrespondenceToFile()
{
    if (w.CurrentPatientID().isEmpty()) {
        ui::MsgBox("You must select a patient or referral source to which a new document will be appended.");
        return;
    }
    try {
        run("File only", 2, 0, "File only", -1, w.CurrentPatientName());
    } catch (const std::exception& e) {
        vErrorLog(QString("ID_FILE_CORRESPONDENCE: 0: ") + e.what());
        setNormalPointer();
    }
}

void NewDocuments::vNewCorrespondenceToContact()
{
    try {
        expandSelected();
        run("referral", 2, 2, w.CurrentReferralName(), w.CurrentReferralID().toLong(), QString());
    } catch (const std::exception& e) {
        vErrorLog(QString("ID_REFERRAL_CORRESPONDENCE_ERROR: 0: ") + e.what());
        setNormalPointer();
    }
}

void NewDocuments::ID_CREATE_PRESCRIPTION()
{
    if (w.CurrentPatientID().isEmpty()) {
        ui::MsgBox("You must select a patient or referral source to which a new document will be appended.");
        return;
    }
    try {
        expandSelected();
        run("patient", 3, 0, w.CurrentPatientName(), w.CurrentPatientID().toLong(), QString());
    } catch (const std::exception& e) {
        vErrorLog(QString("ID_CREATE_PRESCRIPTION_ERROR: 0: ") + e.what());
        setNormalPointer();
    }
}

void NewDocuments::vEditRecipients(const QString& key)
{
    if (key.isEmpty() || key == "-1")
        return;
    auto* dlg = new frmDocTypes(&w);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setDocPropertyName(key);
}

void NewDocuments::cmdLetter_Click()
{
    PatientsTreeModel::Node* n = tab.currentNode();
    if (!n)
        return;
    // Image 1 is a patient node and 2 a referral node; on any other node, such as a document, the
    // button does nothing.
    if (n->image == 1)
        vNewCorrespondenceToPatient();
    else if (n->image == 2)
        vNewCorrespondenceToContact();
}

void NewDocuments::myCfg_sendMessage(const QString& text)
{
    if (text == "NoDemoCfgFound")
        gShowNoDemoCfg();
}
