// The window side that the composition needs until the editor shell brings
// its own: the tools by identifier, plain Edit, Items and Insertables menus,
// three status panels, the caption, closing a document (save questions
// only), File > Save and the three new-document commands that ask for a
// patient ID. The shell replaces this file's parts with its own.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>

#include "Globals.h"
#include "SQLData.h"
#include "VoiceMenu.h"
#include "clsMenu.h"
#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "compose/ComposeShellHooks.h"
#include "document/CLoadedDoc.h"
#include "document/frmDocTypes.h"
#include "editor/frmEditor.h"
#include "startup/cUser.h"
#include "startup/frmDocProvider.h"
#include "startup/mainModule_lookups.h"
#include "voice/EditorSpeech.h"
#include "ui.h"

namespace {
// The patient that new documents are written for (the patients tab's selection).
QString gStandInPatientID;

// Reads the two names separately by patient ID and joins them with one space, which stays even
// when one of them is empty.
QString patientName(const QString& id)
{
    return gGetPatientValue(id, gFldFirstName) + " " + gGetPatientValue(id, gFldLastName);
}

// Composes the caption from the window's current document, so it has to run after that document
// was set, cleared or saved. A document with file name F and title T gives "Scrivana  -  [F: T]";
// without one the plain program name stands. The window is touched only when the text differs.
void setFormTitle(frmEditor* w)
{
    CLoadedDoc* d = w->currentDocument();
    const QString caption =
        d ? "Scrivana  -  [" + d->FileName() + ": " + d->DocTitle() + "]" : QString("Scrivana");
    if (w->windowTitle() != caption)
        w->setWindowTitle(caption);
}

// False means the document stays open, because the user cancelled or the save failed, and a caller
// must not go on as if it were gone. With no document open there is nothing to ask and the answer
// is true.
bool closeDocument(frmEditor* w)
{
    CLoadedDoc* d = w->currentDocument();
    if (!d)
        return true;
    if (!d->ChangesSaved) {
        const int answer =
            d->NewDocument
                ? ui::MsgBox("Would you like to save this newly created document?\r\n\r\nNote - If this document is "
                             "not saved, it will be permanently discarded",
                             ui::YesNoCancel + ui::Exclamation)
                : ui::MsgBox("Would you like to save your changes before closing this document?",
                             ui::YesNoCancel + ui::Question);
        if (answer == ui::Cancel)
            return false;
        // Yes closes only after a save that went through, so a failed one keeps the text on
        // screen. No falls through to the closing steps and gives the changes up.
        if (answer == ui::Yes && !d->SaveDocumentToDB())
            return false;
    }
    // The compose page is emptied while the document is still the window's current one; then the
    // window gives the document up, and d is not used after that. The caption comes last because
    // it reads the current document.
    w->compose()->vDocumentClosed();
    w->setCurrentDocument(nullptr);
    w->tools().setEnabled("ID_Save", false);
    w->tools().setEnabled("ID_Items", false);
    w->tools().setEnabled("ID_Defaults", false);
    setFormTitle(w);
    return true;
}

// One row of the new-document commands: a patient ID asked for, then the
// recipients dialog and the provider step.
void newDocument(frmEditor* w, const QString& title, const QString& recipientType, long docType, int firstChoice)
{
    bool cancelled = false;
    // The last accepted ID is offered as the default. Blanks around the typed ID are cut off, so
    // an entry of blanks alone ends the command like Cancel.
    const QString id = ui::InputBox("Patient ID:", title, gStandInPatientID, &cancelled).trimmed();
    if (cancelled || id.isEmpty())
        return;
    // A missing row object, a state other than 1 and an empty result all end in the same message,
    // before any dialog is made.
    std::unique_ptr<SQLData> row = gSelectPatient(id);
    if (!row || row->State() != 1 || row->Eof()) {
        ui::MsgBox("There is no patient with the ID " + id + ".", ui::Exclamation);
        return;
    }
    // Kept only once the patient was found, so a mistyped ID is never offered next time. The
    // compose controller reads the same value through CurrentPatientID, hence it is set before the
    // dialog runs.
    gStandInPatientID = id;
    auto* dlg = new frmDocTypes(w);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setSelectedRecipientType(recipientType);
    dlg->display(docType, firstChoice, false);
    // For "File only" the name is that text and the number is -1; for "patient" they are the
    // patient's name and 0. The last argument is the patient's name in both cases.
    QString name = recipientType == "File only" ? QString("File only") : patientName(id);
    dlg->SetCorrespondenceData(id, name, recipientType == "File only" ? -1 : 0, patientName(id));
    const bool ok = dlg->SelectContacts();
    if (!ok && dlg)
        dlg->close();
    // The provider step needs the document that the dialog has brought into the window, so it is
    // skipped when there is none or it has no provider. The callback goes through closeDocument
    // and so asks the same save question.
    if (ok && w->currentDocument() && w->currentDocument()->Provider)
        frmDocProvider::choose(w->currentDocument()->Provider.get(), [w] { closeDocument(w); }, w);
}

// Makes an action and registers it under its identifier, which is also its object name;
// tools().setEnabled later finds it by that identifier. With a menu, the menu owns the action and
// shows it; with a null menu the window owns it and it appears in no menu here.
QAction* toolAction(frmEditor* w, QMenu* menu, const QString& id, const QString& caption)
{
    QAction* a = menu ? menu->addAction(caption) : new QAction(caption, w);
    a->setObjectName(id);
    w->tools().add(id, a);
    return a;
}
}  // namespace

// Works in a fixed order: the actions and menus first, since the host's callbacks capture them,
// then the controller made from that host, then the connections, which need the controller. A
// second call returns at once, so no menu or panel is added twice.
void frmEditor::buildComposeSide()
{
    if (mCompose)
        return;
    // Three status panels.
    QLabel* panels[3];
    for (int i = 0; i < 3; ++i) {
        panels[i] = new QLabel(this);
        panels[i]->setObjectName(QString("StatusBar1Panel%1").arg(i + 1));
        // The first two panels share the spare width through stretch 1; the third takes only what
        // its text needs.
        statusBar()->addWidget(panels[i], i == 2 ? 0 : 1);
    }
    // File: Save and the new-document commands, before Exit.
    QAction* exitAction = mnuFileExit;
    auto* save = new QAction("&Save", this);
    save->setObjectName("ID_Save");
    tools().add("ID_Save", save);
    save->setEnabled(false);
    // Each insertion goes directly before Exit, so the menu shows the entries in the order of
    // these calls: Save, the three new-document commands, the separator, Exit.
    mnuFile->insertAction(exitAction, save);
    auto* newExam = new QAction("New &Exam...", this);
    newExam->setObjectName("mnuFileNewExam");
    auto* newCorr = new QAction("New &Correspondence to Patient...", this);
    newCorr->setObjectName("mnuFileNewCorrespondence");
    auto* newRx = new QAction("New P&rescription...", this);
    newRx->setObjectName("mnuFileNewPrescription");
    for (QAction* a : {newExam, newCorr, newRx})
        mnuFile->insertAction(exitAction, a);
    mnuFile->insertSeparator(exitAction);
    connect(newExam, &QAction::triggered, this, [this] { newDocument(this, "New Exam", "File only", 1, 1); });
    connect(newCorr, &QAction::triggered, this,
            [this] { newDocument(this, "New Correspondence to Patient", "patient", 2, 1); });
    connect(newRx, &QAction::triggered, this, [this] { newDocument(this, "New Prescription", "patient", 3, 0); });

    // Edit (the ID_Edit tool's menu), Items and Insertables.
    QMenu* edit = new QMenu("&Edit", this);
    edit->setObjectName("ID_Edit");
    menuBar()->insertMenu(mnuTools->menuAction(), edit);
    // The menu's own action is registered, so enabling or disabling the tool acts on the whole
    // menu in the bar.
    tools().add("ID_Edit", edit->menuAction());
    QAction* undo = toolAction(this, edit, "ID_Undo", "&Undo");
    QAction* redo = toolAction(this, edit, "ID_Redo", "&Redo");
    QAction* editField = toolAction(this, edit, "ID_EditUserfield", "Edit &Userfield");
    edit->addSeparator();
    QAction* cut = toolAction(this, edit, "ID_Cut", "Cu&t");
    QAction* copy = toolAction(this, edit, "ID_Copy", "&Copy");
    QAction* paste = toolAction(this, edit, "ID_Paste", "&Paste");
    QAction* del = toolAction(this, edit, "ID_Delete", "&Delete");
    edit->addSeparator();
    QAction* defaults = toolAction(this, edit, "ID_Defaults", "De&faults");
    defaults->setToolTip("Resolve all Userfields with their default value");
    QAction* all = toolAction(this, edit, "ID_SelectAll", "Select &All");
    edit->addSeparator();
    QAction* next = toolAction(this, edit, "ID_GoNext", "Go &Next");
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    QAction* prev = toolAction(this, edit, "ID_GoPrevious", "Go &Previous");
    prev->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QAction* picture = toolAction(this, edit, "ID_InsertPicture", "Insert Pic&ture...");
    toolAction(this, nullptr, "ID_FinalizeDocument", "Finalize Document");
    toolAction(this, nullptr, "ID_VisitDate", QString());
    QMenu* items = new QMenu("&Items", this);
    items->setObjectName("ID_Items");
    menuBar()->insertMenu(mnuTools->menuAction(), items);
    tools().add("ID_Items", items->menuAction());
    // Stays off until vDocumentLoadedState below turns it on; closeDocument turns it off again.
    items->menuAction()->setEnabled(false);
    QAction* insertables = new QAction("I&nsertables", this);
    insertables->setObjectName("ID_Insertables");
    // A plain action in the menu bar, without a menu of its own: its trigger goes to the
    // controller, which can ask for the place below it through insertablesButtonCorner.
    menuBar()->insertAction(mnuTools->menuAction(), insertables);
    tools().add("ID_Insertables", insertables);
    insertables->setEnabled(false);

    ComposeHost h;
    h.tools = &tools();
    h.window = this;
    // The array is captured by copy, since the local one ends with this function while the labels
    // live on with the window. Panels count from 1: panel 2 writes panels[1], and a number outside
    // 1 to 3 is ignored.
    h.statusPanel = [panels](int panel, const QString& text) {
        if (panel >= 1 && panel <= 3)
            panels[panel - 1]->setText(text);
    };
    h.currentDocument = [this] { return currentDocument(); };
    h.setCurrentDocument = [this](std::unique_ptr<CLoadedDoc> d) { setCurrentDocument(std::move(d)); };
    h.closeDocument = [this] { return closeDocument(this); };
    h.CurrentPatientID = [] { return gStandInPatientID; };
    // Only a request for the compose tab has an effect; the preview flag is not used, and false
    // leaves the shown tab as it is.
    h.ShowTabs = [this](bool compose, bool) {
        if (compose)
            tabMain->setCurrentWidget(composePage);
    };
    // The counterpart of closeDocument, which switches the same three tools off.
    h.vDocumentLoadedState = [this] {
        tools().setEnabled("ID_Items", true);
        tools().setEnabled("ID_Save", true);
        tools().setEnabled("ID_Defaults", true);
    };
    h.SetFormTitle = [this] { setFormTitle(this); };
    h.ID_TEXT_TAB = [this] { tabMain->setCurrentWidget(composePage); };
    h.showEditMenu = [edit](const QPoint& at) { edit->popup(at); };
    h.itemsMenu = [items] { return items; };
    h.insertablesButtonCorner = [this, insertables] {
        return menuBar()->mapTo(this, menuBar()->actionGeometry(insertables).bottomLeft());
    };
    // Speech is looked up at each call, so the answer is null whenever the window has no speech
    // object.
    h.insertablesVoiceMenu = [this]() -> speech::VoiceMenu* { return speech() ? speech()->insertablesMenu() : nullptr; };
    h.valueListVoiceMenu = [this]() -> speech::VoiceMenu* { return speech() ? speech()->valueListMenu() : nullptr; };
    h.showPreferences = [this] { ID_PROPERTIES(); };
    h.endProgram = [this] { close(); };
    mCompose = new ComposeController(composePage, h, this);
    setGCompose(mCompose);
    // The window's two menu pointers are taken from the controller, so they can be set only after
    // it was made.
    mTemplatesMenu = mCompose->mTemplatesMenu;
    mMenuInsPop = mCompose->mMenuInsPop;
    installComposeShellHooks(mCompose);
    registerComposeCommands(mCompose);

    ComposeController* c = mCompose;
    connect(undo, &QAction::triggered, c, &ComposeController::ID_UNDO);
    connect(redo, &QAction::triggered, c, &ComposeController::ID_REDO);
    connect(editField, &QAction::triggered, c, &ComposeController::ID_EDIT_USR_FLD);
    connect(defaults, &QAction::triggered, c, &ComposeController::ID_TAKE_DEFAULTS);
    connect(all, &QAction::triggered, c, &ComposeController::ID_SELECTALL);
    connect(next, &QAction::triggered, c, &ComposeController::ID_GO_NEXT);
    connect(prev, &QAction::triggered, c, &ComposeController::ID_GO_PREVIOUS);
    connect(picture, &QAction::triggered, c, &ComposeController::ID_InsertPicture);
    connect(insertables, &QAction::triggered, c, &ComposeController::ID_TOOLBAR_INSERTABLES);
    QPlainTextEdit* ed = composePage->txtEditor;
    // Cut, copy and paste go straight to the text box, while Delete goes through the controller.
    connect(cut, &QAction::triggered, ed, &QPlainTextEdit::cut);
    connect(copy, &QAction::triggered, ed, &QPlainTextEdit::copy);
    connect(paste, &QAction::triggered, ed, &QPlainTextEdit::paste);
    connect(del, &QAction::triggered, c, &ComposeController::ID_DELETE_THAT);
    // The document is looked up when the command runs, because the one open now may be another by
    // then. The caption is refreshed only after a save that succeeded.
    connect(save, &QAction::triggered, this, [this] {
        if (CLoadedDoc* d = currentDocument())
            if (d->SaveDocumentToDB())
                setFormTitle(this);
    });
    // These start disabled because no document is open yet; of them, vDocumentLoadedState turns on
    // only ID_Defaults.
    for (const char* id : {"ID_Undo", "ID_Redo", "ID_EditUserfield", "ID_Defaults", "ID_GoNext", "ID_GoPrevious"})
        tools().setEnabled(id, false);
    mCompose->vPunctuationPanel(false);
    mCompose->vExpandItemTree(true);
    // The start-up has chosen the library before the load; without one there is no Items menu yet.
    if (gCurrentUser && !gCurrentUser->Specialty().isEmpty() && gCurrentUser->Specialty() != "NO_VALUE_FOUND" &&
        gCurrentUser->Specialty() != "No Libraries Installed")
        mCompose->LoadItemMenu();
}
