#include "patients/NodeCommands.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include "Attachment.h"
#include "ChangeRights.h"
#include "PatientMark.h"
#include "Globals.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "document/CLoadedDoc.h"
#include "editor/WindowLayout.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
#include "patients/AttachmentManager.h"
#include "patients/PatientSubtree.h"
#include "patients/PatientsSide.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "patients/RecordCommands.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"
#include "startup/modExtra1.h"
#include "ui.h"

namespace {
platform::db::Connection* mainCn() { return gVars && gVars->Connection() ? gVars->Connection().get() : nullptr; }
}  // namespace

NodeCommands::NodeCommands(frmEditor& w, PatientsTab& tab, PatientsTree& tree, PatientSubtree& subtree)
    : QObject(&tab), w(w), tab(tab), tree(tree), subtree(subtree)
{
    connect(tab.treeViewP, &QTreeView::doubleClicked, this, [this](const QModelIndex&) { treeViewP_DblClick(); });
    connect(tab.treeViewP, &PatientsTreeView::labelEdited, this, [this](const QString& text, bool cancelled) {
        const QString key = std::exchange(mEditingKey, QString());
        PatientsTreeModel::Node* n = key.isEmpty() ? nullptr : this->tab.nodeByKey(key);
        if (!n) {
            mOldLabel.clear();
            return;
        }
        if (cancelled) {
            this->tab.model()->setText(n, std::exchange(mOldLabel, QString()));
            return;
        }
        treeViewP_AfterLabelEdit(n, text);
    });
}

bool NodeCommands::treeViewP_CheckNode(const PatientsTreeModel::Node* node)
{
    return !node || node->text == "No documents on file." || node->image == 0;
}

void NodeCommands::treeViewP_DblClick()
{
    PatientsTreeModel::Node* n = tab.currentNode();
    if (w.mSelectedNodeIndex.isEmpty() || !n || treeViewP_CheckNode(n))
        return;
    setHourglass();
    const int image = n->image;
    if (image == 1) {
        subtree.expandKey(n->key);
        setNormalPointer();
        w.ID_EDIT_PATIENT();
    } else if (image == 2) {
        tab.treeViewP->expand(tab.model()->indexOf(n));
        setNormalPointer();
        w.ID_EDIT_REFERRAL();
    } else if (image >= 3 && image <= 8) {
        setNormalPointer();
        vOpenDocumentFromTree(false, n->key);
    } else if (image == 9) {
        if (n->key.size() > 4) {
            bool ok = false;
            const qint32 id = n->key.mid(4).toInt(&ok);
            setNormalPointer();
            if (ok)
                w.vOpenNip(w.CurrentPatientID(), id);
        }
    } else if (image == 10) {
        w.patientsSide()->records->mPendingSearch = true;
        const QString id = n->key.mid(11);
        const QString acct = n->parent ? n->parent->tag : QString();
        vLogAdd("TreeViewP_DblClick",
                "launching the Attachment Manager for Account: [" + acct + "] and AttachmentID: [" + id + "].", 4);
        setNormalPointer();
        if (w.AttMgrInit())
            w.attachmentManager()->DocumentSelect(acct, id);
    }
    setNormalPointer();
}

void NodeCommands::vOpenDocumentFromTree(bool preview, const QString& key)
{
    // The close of the open document, the load and the opening are one step:
    // its boxes hold the keys typed on after the double-click.
    const ui::BoxesHoldKeys held;
    if (!w.closeDocument())
        return;
    setHourglass();
    // The chosen node's document is the current one from here on.
    if (w.CurrentDocumentID() != key)
        w.setCurrentDocumentID(key);
    auto doc = std::make_unique<CLoadedDoc>();
    if (!doc->LoadDocumentFromDB(key)) {
        setNormalPointer();
        return;
    }
    gTakeDocumentSpecialty(doc->Specialty());
    // The loaded document is the window's from here on: the preview and the
    // tabs go by its own final flag, not by a document loaded again later.
    w.setCurrentDocument(std::move(doc));
    if (PatientsTree::documentFinalized(key)) {
        setNormalPointer();
        w.PreviewDocumentByKey(key);
        w.selectTab("tabPreview");
        // The preview was made the shown tab while the window set it up: its
        // tools come now, then those of the open document.
        w.ShowToolbarButtons(w.selectedTabKey());
        w.vDocumentLoadedState();
        return;
    }
    setNormalPointer();
    w.ID_OPEN_EXAM();
    if (preview)
        w.ID_PREVIEW_DOCUMENT();
}

void NodeCommands::ID_RENAME_DOCUMENT(PatientsTreeModel::Node* n)
{
    if (!n || treeViewP_CheckNode(n))
        return;
    if (!((n->image >= 3 && n->image <= 8) || n->image == 10))
        return;
    QString text;
    if (!treeViewP_BeforeLabelEdit(n, text))
        return;
    // The editor starts from the stored text, without the date.
    mEditingKey = n->key;
    mOldLabel = n->text;
    tab.model()->setText(n, text);
    tab.treeViewP->edit(tab.model()->indexOf(n));
}

bool NodeCommands::treeViewP_BeforeLabelEdit(PatientsTreeModel::Node* n, QString& text)
{
    if (!n || n->image == 1 || n->image == 2 || n->text == "No documents on file.")
        return false;
    SQLData q;
    if (n->image == 10) {
        if (!q.SQL(mainCn(), "Select Description from Attachment Where AttachmentID=?", 0, 0, {n->key.mid(11).toLongLong()}) ||
            q.Eof())
            return false;
        text = q.Data("Description").toString();
    } else {
        if (!q.SQL(mainCn(), "Select TemplateName from Documents Where ReferenceID=?", 0, 0, {n->key}) || q.Eof())
            return false;
        text = q.Data("TemplateName").toString();
    }
    return true;
}

void NodeCommands::treeViewP_AfterLabelEdit(PatientsTreeModel::Node* n, const QString& text)
{
    // The lock question and the boxes of loading and storing run the event
    // loop, and the tree may be filled again meanwhile: the node is found
    // again by its key for each label set after them.
    const QString key = n->key;
    const QString old = std::exchange(mOldLabel, QString());
    const auto show = [this, &key](const QString& label) {
        if (PatientsTreeModel::Node* node = tab.nodeByKey(key))
            tab.model()->setText(node, label);
    };
    if (n->image != 10) {
        CLoadedDoc* open = w.currentDocument();
        if (open && open->FileName() == key) {
            open->setDocTitle(text);
            // A refused lock leaves the title as it was, and so the label.
            open = w.currentDocument();
            show(open && open->FileName() == key && open->DocTitle() == text ? text : old);
            return;
        }
        auto doc = std::make_unique<CLoadedDoc>();
        if (!doc->LoadDocumentFromDB(key)) {
            show(old);
            return;
        }
        doc->setDocTitle(text);
        if (!doc->ChangesSaved && !doc->SaveDocumentToDB()) {
            vErrorLog("TreeViewP_AfterLabelEditERROR: the title of document " + key + " could not be stored.");
            show(old);
            return;
        }
        // The stored title (the new one, or the old one when the lock was refused) with its date.
        show(doc->DocDisplayName());
        return;
    }
    // An attachment: its stored description decides whether this is a rename.
    const qlonglong id = key.mid(11).toLongLong();
    QString stored;
    {
        SQLData q;
        if (q.SQL(mainCn(), "Select Description from Attachment Where AttachmentID=?", 0, 0, {id}) && !q.Eof())
            stored = q.Data("Description").toString();
    }
    // The editor starts from the stored description (no date), so only an
    // unchanged or emptied text is no rename; a shorter name is one.
    if (text.isEmpty() || text == stored) {
        show(old);
        return;
    }
    // What the administrator changed since the log-on holds here too, as at every other change.
    if (records::bChangeRefused(mainCn(), platform::db::RightToWrite)) {
        show(old);
        return;
    }
    // Through the attachment's record, which writes nothing under a patient
    // another workstation deleted, nor on an attachment deleted meanwhile.
    Attachment a;
    a.setConnection(mainCn());
    a.setAttachmentID(id);
    a.setDescription(text);
    const bool deletedMeanwhile = a.Deleted();
    if (deletedMeanwhile || !a.Save()) {
        if (deletedMeanwhile || a.DeletedElsewhere()) {
            vErrorLog("TreeViewP_AfterLabelEditERROR: the description of attachment " + key.mid(11) +
                      " could not be stored: it was deleted on another workstation.");
            vTellNotSavedDeletedElsewhere("attachment", "It is taken from the patients list.");
            if (PatientsTreeModel::Node* node = tab.nodeByKey(key))
                tree.vRemoveNodeRecursive(node);
            if (w.mSelectedNodeIndex == key)
                w.mSelectedNodeIndex.clear();
            return;
        }
        show(old);
        if (!a.PatientDeleted().isEmpty()) {
            patientmark::vTellPatientDeleted(a.PatientDeleted(), "The attachment was not renamed.");
            return;
        }
        vErrorLog("TreeViewP_AfterLabelEditERROR: the description of attachment " + key.mid(11) +
                  " could not be stored.");
        // The database's refusal is said (one of the account's permissions has been).
        if (!a.SaveFailure().isEmpty())
            ui::MsgBox("The attachment could not be renamed; nothing was written.\r\n" + a.SaveFailure(),
                       ui::Exclamation);
        return;
    }
    show(text);
}

void NodeCommands::ID_CLONE_DOCUMENT(const QString& key)
{
    if (key.isEmpty() || key == "-1")
        return;
    auto doc = std::make_unique<CLoadedDoc>();
    if (!doc->LoadDocumentFromDB(key))
        return;
    std::unique_ptr<CLoadedDoc> copy = doc->CloneDocument();
    if (copy)
        copy->SaveDocumentToDB();
}
