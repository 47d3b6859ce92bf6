#include "patients/NipsAndAttachments.h"

#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>

#include "Encounter.h"
#include "Globals.h"
#include "PatientMark.h"
#include "editor/frmEditor.h"
#include "editor/Companions.h"
#include "modLogs.h"
#include "patients/PatientSearch.h"
#include "patients/PatientSubtree.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"
#include "ProgramEnd.h"
#include "mainModule_files.h"
#include "ucNIPPanel.h"
#include "ui.h"

namespace {
const QString kNipFailed =
    "Unable to load this Nip because of a system error.  Please restart the application and try again.";
int px(double twips) { return int(twips / 15.0); }
}  // namespace

NipsAndAttachments::NipsAndAttachments(frmEditor& w, PatientsTab& tab, PatientsTree& tree, PatientSearch& search)
    : QObject(&tab), w(w), tab(tab), tree(tree), search(search)
{
    connect(tab.cmdNewAttachment, &QPushButton::clicked, this, [this] { cmdNewAttachment_Click(); });
    connect(tab.cmdNewNip, &QPushButton::clicked, this, [this] { vNewNip(this->w.CurrentPatientID()); });
    ucNIPPanel* p = w.ucNIPPanel1;
    connect(p, &ucNIPPanel::CloseNipPanel, this, [this] { vHideNipPanel(); });
    connect(p, &ucNIPPanel::CreatedNip, this, [this](long id) { ucNIPPanel1_CreatedNip(id); });
    connect(p, &ucNIPPanel::RenamedNip, this,
            [this](long id, const QString& d, const QDateTime& when) { ucNIPPanel1_RenamedNip(id, d, when); });
    // The values typed into the panel: asked about by the panel's own
    // question at a close that can ask (a new log-on too), and at an end
    // that cannot, kept beside the patient's documents as a document's text
    // is kept.
    programend::Holder nip;
    nip.unsaved = [this, p] { return mPaneShown && p->hasUnsavedEntries(); };
    nip.ask = [p] { return p->bMayDiscard(); };
    nip.what = [p] { return p->nipDescription(); };
    nip.text = [p] { return p->entriesText(); };
    nip.folder = [p](QString* why) {
        const QString folder = pathInsideFolder(gSharedDir + "/patientDocs", p->patientID());
        if (folder.isEmpty())
            *why = "the patient ID \"" + p->patientID() + "\" cannot be used as a folder name";
        return folder;
    };
    nip.practiceFolder = [] { return gSharedDir; };
    nip.fileStem = [p] { return p->patientID() + "-NIP"; };
    nip.goesWithUser = true;
    programend::holdInput(p, nip);
}

bool NipsAndAttachments::AttMgrInit()
{
    if (mAttMgr)
        return true;
    if (!attachmentManagerFactory()) {
        logMissingCompanion("attachmentManager");
        return false;
    }
    mAttMgr = attachmentManagerFactory()(&w);
    connect(mAttMgr, &AttachmentManager::AttMgrUnload, this, [this] {
        if (mAttMgr)
            mAttMgr->deleteLater();
        mAttMgr = nullptr;
    });
    connect(mAttMgr, &AttachmentManager::DocumentModified, this, [this] {
        this->w.tabMain->setCurrentIndex(0);
        search.WriteTreeview();
    });
    // The password goes over in-process only and is never logged.
    mAttMgr->setUsername(gCurrentUser ? gCurrentUser->Name() : QString());
    if (mAttMgr)
        mAttMgr->setPassword(gCurrentUser ? gCurrentUser->Password() : QString());
    return mAttMgr != nullptr;
}

void NipsAndAttachments::ID_NEW_ATTACHMENT()
{
    PatientsTreeModel::Node* n = tab.currentNode();
    if (!n) {
        vLogAdd("ID_NEW_ATTACHMENT", "launching the Attachment Manager, without argument.", 4);
        AttMgrInit();
        return;
    }
    setHourglass();
    // The account number is the patient node's, from whatever node below it.
    PatientsTreeModel::Node* patient = n;
    while (patient->parent && patient->parent != tab.model()->root())
        patient = patient->parent;
    if (bPatientGone(patient)) {
        setNormalPointer();
        return;
    }
    const QString acct = patient->tag;
    vLogAdd("ID_NEW_ATTACHMENT", "launching the Attachment Manager for Account: [" + acct + "].", 4);
    setNormalPointer();
    if (AttMgrInit() && mAttMgr)
        mAttMgr->PatientSelect(acct);
    setNormalPointer();
}

void NipsAndAttachments::cmdNewAttachment_Click()
{
    PatientsTreeModel::Node* n = tab.currentNode();
    if (w.mSelectedNodeIndex.isEmpty() || !n)
        return;
    PatientsTreeModel::Node* patient = n;
    while (patient->parent && patient->parent != tab.model()->root())
        patient = patient->parent;
    if (bPatientGone(patient))
        return;
    if (AttMgrInit() && mAttMgr)
        mAttMgr->PatientSelect(n->tag);
}

bool NipsAndAttachments::bPatientGone(const PatientsTreeModel::Node* patient)
{
    // A tree not brought up to date hands over no patient another
    // workstation deleted: nothing would be filed under it.
    if (!patient || !patient->key.startsWith("PatientID:"))
        return false;
    const QString id = patient->key.mid(10);
    if (patientmark::readNow(gVars ? gVars->Connection().get() : nullptr, id) != patientmark::Mark::Deleted)
        return false;
    patientmark::vTellPatientDeleted(id, patientmark::nothingBegunText());
    return true;
}

void NipsAndAttachments::vNewNip(const QString& patientID)
{
    w.mLayoutEnabled = false;
    ucNIPPanel* p = w.ucNIPPanel1;
    if (p->CreateNip(patientID))
        vShowNipPanel();
    else if (!p->LastRequestDeclined() && !p->LastFailureTold())
        ui::MsgBox(kNipFailed, ui::Exclamation, " ");
    w.mLayoutEnabled = true;
    // The pane opened while the layout was off: the pages are laid out for
    // the main pane's new width now.
    if (mPaneShown)
        w.Form_Resize();
}

void NipsAndAttachments::vOpenNip(const QString& patientID, qint32 encounterID)
{
    ucNIPPanel* p = w.ucNIPPanel1;
    if (p->LoadNipInfo(encounterID, patientID))
        vShowNipPanel();
    else if (!p->LastRequestDeclined() && !p->LastFailureTold())
        ui::MsgBox(kNipFailed, ui::Exclamation, " ");
}

void NipsAndAttachments::vUserChanged()
{
    vHideNipPanel();
    delete mAttMgr.data();
    mAttMgr = nullptr;
}

void NipsAndAttachments::vShowNipPanel()
{
    if (mPaneShown)
        return;
    QSplitter* s = w.splitMain;
    w.setUpdatesEnabled(false);
    s->addWidget(w.ucNIPPanel1);
    w.ucNIPPanel1->setObjectName("ucNIPPanel1");
    // The main pane is kept narrow beside the panel, but never so narrow that
    // the patients tree, which shows the patient the NIP belongs to and its
    // NIP nodes, cuts the patients' names it lists between the record buttons
    // and the Macros frame (wider here than 4000 twips leave room for): it
    // keeps the width the names need, at least 2000 twips and at most 3000,
    // which leaves the panel its room in the smallest window (a longer name,
    // and the entries below a patient, are scrolled to sideways), and the
    // search bar its whole width. The panel takes the rest of the window
    // rather than leave it blank.
    const PatientsTab& page = *w.patientsPage;
    page.treeViewP->setEntriesScrollSideways(true);
    const int around = qMax(0, w.paneMain->width() - page.width());  // the tabs' frame
    const int tree = qBound(px(2000), page.namesWidth(), px(3000));
    const int needed = qMax(page.fraRecCtrl->width() +
                                (page.fraMacros && !page.fraMacros->isHidden() ? page.fraMacros->width() : 0) + tree,
                            page.fraSrchCtrl[0]->width()) +
                       around;
    const int mainMax = qMax(px(4000), needed);
    w.paneMain->setMaximumWidth(mainMax);
    // That is also the least it keeps: the panel, customize mode included,
    // scrolls what does not fit beside it, and a drag of the handle stops there.
    w.paneMain->setMinimumWidth(needed);
    s->setCollapsible(0, false);
    const long wanted = gCurrentUser ? gCurrentUser->MainPanelWidth() : 4000;
    const int mainW = qBound(qMin(needed, mainMax), px(double(wanted)), mainMax);
    w.ucNIPPanel1->show();
    // What the window gains or loses, and what the panel's customize mode
    // asks for, is the panel's: the main pane keeps its width.
    s->setStretchFactor(0, 0);
    s->setStretchFactor(1, 1);
    // Sizes that add up to the splitter's room, or it shares out the difference.
    s->setSizes({mainW, qMax(1, s->width() - s->handleWidth() - mainW)});
    mPaneShown = true;
    w.Form_Resize();
    w.setUpdatesEnabled(true);
    vLogAdd("NipsAndAttachments::vShowNipPanel", "The NIP panel shows " + w.ucNIPPanel1->nipDescription() + ".", 4);
}

void NipsAndAttachments::vHideNipPanel()
{
    if (mPaneShown) {
        // The main pane takes the whole splitter now, before the pages are
        // laid out for its width.
        w.paneMain->setMaximumWidth(QWIDGETSIZE_MAX);
        w.paneMain->setMinimumWidth(0);
        w.patientsPage->treeViewP->setEntriesScrollSideways(false);
        w.ucNIPPanel1->hide();
        w.ucNIPPanel1->setParent(&w);
        w.ucNIPPanel1->hide();
        w.splitMain->refresh();
        mPaneShown = false;
    }
    w.Form_Resize();
}

void NipsAndAttachments::ucNIPPanel1_CreatedNip(long encounterID)
{
    Encounter e;
    if (gVars)
        e.setConnection(gVars->Connection().get());
    e.setEncounterID(encounterID);
    tree.AddNodeToTreeView(tree.CreateDocumentTreeviewStruc(
        e.PatientID(), "NIP:" + QString::number(e.EncounterID()),
        e.Description() + " (" + PatientSubtree::dateText(e.EncounterDate()) + ")", 9));
    if (PatientsTreeModel::Node* n = tab.nodeByKey("No documents on file.:PatientID:" + e.PatientID()))
        tab.model()->removeNode(n);
}

void NipsAndAttachments::ucNIPPanel1_RenamedNip(long encounterID, const QString& description, const QDateTime& date)
{
    PatientsTreeModel::Node* n = tab.nodeByKey("NIP:" + QString::number(encounterID));
    if (n)
        tab.model()->setText(n, description + " (" + PatientSubtree::dateText(date) + ")");
}
