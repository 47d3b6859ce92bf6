// The window's side of the composition: the compose controller, what it asks
// of the window (tools, status panels, tabs, caption, the document and the
// patients tab's patient), the hooks it serves to the shell and to speech,
// and the document-type dialog for a new document.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

#include "Globals.h"
#include "SQLData.h"
#include "VoiceMenu.h"
#include "clsMenu.h"
#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "compose/ComposeShellHooks.h"
#include "document/CLoadedDoc.h"
#include "document/frmDocTypes.h"
#include "editor/EditorShellHooks.h"
#include "editor/InfoPage.h"
#include "editor/frmEditor.h"
#include "startup/cUser.h"
#include "startup/frmDocProvider.h"
#include "startup/mainModule_lookups.h"
#include "voice/EditorSpeech.h"
#include "ui.h"

namespace {
QString patientName(const QString& id)
{
    return gGetPatientValue(id, gFldFirstName) + " " + gGetPatientValue(id, gFldLastName);
}

// The provider step of a new document; the document is closed when nobody may authorize it.
void chooseDocumentProvider(frmEditor* w, CProvider* provider)
{
    frmDocProvider::choose(provider, [w] { w->vDiscardNewDocument(); }, w);
}

// A new document of the type for the patients tab's patient: the recipients
// dialog, then the provider step.
void newDocument(frmEditor* w, int docType)
{
    QString id = w->CurrentPatientID();
    if (id.isEmpty()) {
        ui::MsgBox("Please select a patient first.", ui::Exclamation);
        return;
    }
    const QString recipientType = docType == 1 ? QString("File only") : QString("patient");
    const int firstChoice = docType == 3 ? 0 : 1;
    // The dialog deletes itself on close, maybe within its own wait.
    const QPointer<frmDocTypes> dlg = new frmDocTypes(w);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setSelectedRecipientType(recipientType);
    dlg->display(docType, firstChoice, false);
    QString name = recipientType == "File only" ? QString("File only") : patientName(id);
    QString fullName = patientName(id);
    dlg->SetCorrespondenceData(id, name, recipientType == "File only" ? -1 : 0, fullName);
    const bool ok = dlg->SelectContacts();
    if (!ok && dlg)
        dlg->close();
    if (ok && w->currentDocument() && w->currentDocument()->Provider)
        chooseDocumentProvider(w, w->currentDocument()->Provider.get());
}

bool hasLibrary()
{
    return gCurrentUser && !gCurrentUser->Specialty().isEmpty() && gCurrentUser->Specialty() != "NO_VALUE_FOUND" &&
           gCurrentUser->Specialty() != "No Libraries Installed";
}
}  // namespace

void frmEditor::buildComposeSide()
{
    if (mCompose)
        return;
    ComposeHost h;
    h.tools = &tools();
    h.window = this;
    h.statusPanel = [this](int panel, const QString& text) {
        if (panel >= 1 && panel <= 3 && StatusBar1[panel - 1])
            StatusBar1[panel - 1]->setText(text);
    };
    h.currentDocument = [this] { return currentDocument(); };
    h.chooseProvider = [this](CProvider* p) { chooseDocumentProvider(this, p); };
    h.setCurrentDocument = [this](std::unique_ptr<CLoadedDoc> d) { setCurrentDocument(std::move(d)); };
    h.closeDocument = [this] { return closeDocument(); };
    h.CurrentPatientID = [this] { return CurrentPatientID(); };
    h.setCurrentDocumentID = [this](const QString& key) { setCurrentDocumentID(key); };
    h.ShowTabs = [this](bool compose, bool preview) { ShowTabs(compose, preview); };
    h.vDocumentLoadedState = [this] { vDocumentLoadedState(); };
    h.documentLoaded = &mDocumentLoaded;
    h.SetFormTitle = [this] { SetFormTitle(); };
    h.ID_TEXT_TAB = [this] { ID_TEXT_TAB(); };
    h.showEditMenu = [this](const QPoint& at) {
        if (QMenu* edit = toolMenu("ID_Edit"))
            edit->popup(at);
    };
    h.itemsMenu = [this] { return toolMenu("ID_Items"); };
    h.insertablesButtonCorner = [this] {
        QAction* a = tools().tool("ID_Insertables");
        if (!a)
            return QPoint();
        const QRect r = menuBar()->actionGeometry(a);
        return menuBar()->mapTo(this, r.bottomLeft());
    };
    h.setInfoField = [this](const QString& control, const QString& text) {
        if (auto* e = infoPage->findChild<QLineEdit*>(control))
            e->setText(text);
        else if (auto* l = infoPage->findChild<QLabel*>(control))
            l->setText(text);
    };
    h.insertablesVoiceMenu = [this]() -> speech::VoiceMenu* { return speech() ? speech()->insertablesMenu() : nullptr; };
    h.valueListVoiceMenu = [this]() -> speech::VoiceMenu* { return speech() ? speech()->valueListMenu() : nullptr; };
    h.showPreferences = [this] { ID_PROPERTIES(); };
    h.endProgram = [this] { close(); };
    mCompose = new ComposeController(composePage, h, this);
    setGCompose(mCompose);
    mTemplatesMenu = mCompose->mTemplatesMenu;
    mMenuInsPop = mCompose->mMenuInsPop;
    installComposeShellHooks(mCompose);
    registerComposeCommands(mCompose);

    QPointer<frmEditor> self(this);
    EditorShellHooks& hooks = editorShellHooks();
    hooks.showDocTypes = [self](int docType) {
        if (self)
            newDocument(self, docType);
    };
    hooks.clearMenuCaches = [self] {
        if (!self)
            return;
        if (self->mMenuInsPop)
            self->mMenuInsPop->ClearCache();
        if (self->mTemplatesMenu)
            self->mTemplatesMenu->ClearCache();
    };
    hooks.vInsertClassItem = [self](const QString& classKey) {
        if (self && self->mCompose)
            self->mCompose->vInsertClassItem(classKey);
    };
    // The load and a change of user or library rebuild the Items menu; without
    // a library there is none to read yet.
    hooks.LoadItemMenu = [self] {
        if (self && self->mCompose && hasLibrary())
            self->mCompose->LoadItemMenu();
    };
    // What the shell's open, close and load ask of the compose page.
    auto composeStep = [self](std::function<void(ComposeController*)> step) {
        return [self, step] {
            if (self && self->mCompose)
                step(self->mCompose);
        };
    };
    hooks.DoBookMarks = composeStep([](ComposeController* c) { c->DoBookMarks(); });
    hooks.OnUserFieldNotSelected = composeStep([](ComposeController* c) { c->OnUserFieldNotSelected(); });
    hooks.vExpandItemTree = composeStep([](ComposeController* c) { c->vExpandItemTree(true); });
    hooks.vHidePunctuationPanel = composeStep([](ComposeController* c) { c->vPunctuationPanel(false); });
    hooks.vUndoBaseline = composeStep([](ComposeController* c) {
        c->vPushUndo();
        c->vUndoRedoState();
    });
    hooks.vClearUndoList = composeStep([](ComposeController* c) {
        c->undoList().reset();
        c->vUndoRedoState();
    });
    // Closing empties the text, the element table, the tree and the value list.
    hooks.vResetItemTreeChecksum = composeStep([](ComposeController* c) { c->vDocumentClosed(); });
    hooks.vEmptyElementTable = composeStep([](ComposeController* c) { c->vDocumentClosed(); });
    mCompose->vPunctuationPanel(false);
    mCompose->vExpandItemTree(true);
}
