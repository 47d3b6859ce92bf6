#include "editor/frmEditor.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QTabWidget>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>

#include "Globals.h"
#include "PreviewControl.h"
#include "delivery/DeliveryCompanion.h"
#include "document/CCfgSettingA.h"
#include "editor/WizardMenu.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/VSViewModule.h"
#include "modHelp.h"
#include "printcfg/PrintCfgEditors.h"
#include "modLogs.h"
#include "startup/cUser.h"
#include "startup/CKZVVars.h"
#include "startup/frmAvelline.h"
#include "startup/frmDBAdmin.h"
#include "startup/frmPropertyPage.h"
#include "startup/frmLogin.h"
#include "startup/mainModuleProcs.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"
#include "ucNIPPanel.h"
#include "Engine.h"
#include "compose/ComposePage.h"
#include "compose/ComposeController.h"
#include "editor/CommandRegistry.h"
#include "editor/EditorShellHooks.h"
#include "voice/EditorSpeech.h"
#include "voice/MacroPlayer.h"
#include "voice/frmMacroList.h"
#include "voice/frmVCmd.h"

bool gMainWindowReady = false;
QString gSpeechStartupMessage;

frmEditor::frmEditor(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmEditor");
    setWindowTitle("Scrivana");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1024, 720);

    mnuFile = menuBar()->addMenu("&File");
    mnuFile->setObjectName("mnuFile");
    mnuFilePreview = mnuFile->addAction("Pre&view Document...");
    mnuFilePreview->setObjectName("mnuFilePreview");
    connect(mnuFilePreview, &QAction::triggered, this, &frmEditor::ID_PREVIEW_DOCUMENT);
    mnuFileOpen = mnuFile->addAction("&Open File...");
    mnuFileOpen->setObjectName("mnuFileOpen");
    connect(mnuFileOpen, &QAction::triggered, this, &frmEditor::ID_OPEN_FILE);
    mnuFileSaveAs = mnuFile->addAction("Save &As...");
    mnuFileSaveAs->setObjectName("mnuFileSaveAs");
    connect(mnuFileSaveAs, &QAction::triggered, this, &frmEditor::ID_SAVE_AS);
    mnuFilePrint = mnuFile->addAction("&Print...");
    mnuFilePrint->setObjectName("mnuFilePrint");
    connect(mnuFilePrint, &QAction::triggered, this, &frmEditor::ID_PRINT);
    addDocumentDeliveryEntry(mnuFile, this);  // until the shell opens delivery through its factory
    mnuFile->addSeparator();
    mnuFileExit = mnuFile->addAction("E&xit");
    mnuFileExit->setObjectName("mnuFileExit");
    connect(mnuFileExit, &QAction::triggered, this, &QWidget::close);

    mnuTools = menuBar()->addMenu("&Tools");
    mnuTools->setObjectName("mnuTools");
    mnuToolsPreferences = mnuTools->addAction("&Preferences...");
    mnuToolsPreferences->setObjectName("mnuToolsPreferences");
    connect(mnuToolsPreferences, &QAction::triggered, this, &frmEditor::ID_PROPERTIES);
    mnuToolsPatientFields = mnuTools->addAction("Patient &Fields...");
    mnuToolsPatientFields->setObjectName("mnuToolsPatientFields");
    connect(mnuToolsPatientFields, &QAction::triggered, this, &frmEditor::ID_PATIENT_FIELDS);
    mnuTools->addAction("Print Settings...", this, [this] { printcfg::openPrintSettings(this); })->setObjectName("mnuToolsPrintSettings");
    mnuTools->addAction("Document Styles...", this, [this] { printcfg::openDocumentStyles(this); })->setObjectName("mnuToolsDocumentStyles");
    mnuTools->addSeparator();
    mnuToolsMacroCreator = mnuTools->addAction("&Macro Creator...");
    mnuToolsMacroCreator->setObjectName("mnuToolsMacroCreator");
    connect(mnuToolsMacroCreator, &QAction::triggered, this, &frmEditor::ID_MACRO_CREATOR);
    mnuToolsCommandCreator = mnuTools->addAction("&Command Creator...");
    mnuToolsCommandCreator->setObjectName("mnuToolsCommandCreator");
    connect(mnuToolsCommandCreator, &QAction::triggered, this, &frmEditor::ID_CommandCreator);
    addPrintSetupWizardEntry(mnuTools);  // until the editor shell opens the wizard itself

    mnuMacros = menuBar()->addMenu("&Macros");
    mnuMacros->setObjectName("ID_Macros");
    mnuMacros->setEnabled(false);

    mnuHelp = menuBar()->addMenu("&Help");
    mnuHelp->setObjectName("mnuHelp");
    mnuHelpAbout = mnuHelp->addAction("&About Scrivana...");
    mnuHelpAbout->setObjectName("mnuHelpAbout");
    connect(mnuHelpAbout, &QAction::triggered, this, &frmEditor::ID_ABOUT_BOX);

    statusBar()->setObjectName("StatusBar1");
    tabMain = new QTabWidget(this);
    tabMain->setObjectName("tabMain");
    composePage = new ComposePage(tabMain);
    tabMain->addTab(composePage, "Compose");
    mVS1 = new preview::PreviewControl(tabMain);
    mVS1->setObjectName("VS1");
    tabMain->addTab(mVS1, "Preview");
    setCentralWidget(tabMain);
    connectVSViewEvents(mVS1, "frmEditor");
    // The NIP panel waits hidden until the patients tab shows it beside its tabs.
    ucNIPPanel1 = new ucNIPPanel(this);
    ucNIPPanel1->setObjectName("ucNIPPanel1");
    ucNIPPanel1->hide();

    // Until the toolbar brings its own, the Macros menu of the menu bar is the
    // "ID_Macros" tool; the shell's hooks replace these when it builds the toolbar.
    EditorShellHooks& h = editorShellHooks();
    if (!h.clearMacroMenu) {
        QPointer<frmEditor> self(this);
        h.clearMacroMenu = [self] {
            if (self)
                self->mnuMacros->clear();
        };
        h.setMacroMenuEnabled = [self](bool on) {
            if (self)
                self->mnuMacros->setEnabled(on);
        };
        h.MacroMenuItemAdd = [self](const QString& v, long id, const QString& sp, const QString& d) {
            if (self)
                self->MacroMenuItemAdd(v, id, sp, d);
        };
        h.MacroMenuItemRemove = [self](const QString& v) {
            if (self)
                self->MacroMenuItemRemove(v);
        };
        h.MacroMenuItemRename = [self](long id, const QString& v) {
            if (self)
                self->MacroMenuItemRename(id, v);
        };
    }
    mSpeech = new EditorSpeech(this);
    statusBar()->addPermanentWidget(mSpeech->DgnMicBtn1);
    mMacros = new MacroPlayer(this);
    connect(&speech::Engine::instance(), &speech::Engine::statusMessage, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    // Ctrl+/ switches the microphone, wherever the focus is in the window.
    auto* mic = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Slash), this);
    mic->setContext(Qt::WindowShortcut);
    connect(mic, &QShortcut::activated, this, &frmEditor::MicrophoneStatus_Toggle);
}

frmEditor::~frmEditor()
{
    if (documentHost() == this)
        setDocumentHost(nullptr);
    mCurrentDocument.reset();
}

void frmEditor::registerCommands()
{
    CommandRegistry& r = CommandRegistry::instance();
    QPointer<frmEditor> self(this);
    auto add = [&](const char* name, void (frmEditor::*proc)()) {
        r.add(name, [self, proc] {
            if (self)
                (self.data()->*proc)();
        });
    };
    add("ID_ABOUT_BOX", &frmEditor::ID_ABOUT_BOX);
    add("ID_PROPERTIES", &frmEditor::ID_PROPERTIES);
    add("MicrophoneStatus_Toggle", &frmEditor::MicrophoneStatus_Toggle);
}

bool frmEditor::logOnStep()
{
    statusBar()->showMessage("Logging on...");
    if (!gVars || !gVars->IsValidConnection() || !gVars->Connection() || gVars->Connection()->State() != 1 ||
        !gCurrentUser)
        return false;
    statusBar()->showMessage("Logged on as " + gCurrentUser->Name() + ".");
    return true;
}

void frmEditor::Form_Load()
{
    ++gMainWindowLoadCount;
    if (!logOnStep()) {
        statusBar()->showMessage("Logon failed.");
        gMainWindow = nullptr;
        mExiting = true;  // no exit question for this unload
        close();
        frmAvelline* splash = frmAvelline::instance();  // loaded, not shown
        splash->StartMode = 1;
        splash->setTimAboutInterval(1500);
        setNormalPointer();
        return;
    }
    vLogAdd("frmEditor::Form_Load", "Logged on as " + gCurrentUser->Name() + ".", 4);
    // The patient source and the patient columns, before anything reads patients.
    QString patientSourceError;
    if (!gOpenPatientSource(&patientSourceError))
        ui::MsgBox(patientSourceError, ui::Critical);
    gLoadPatientFieldNames();
    gVars->setVSView(mVS1);
    setDocumentHost(this);
    gNewStyleGroup();
    registerCommands();
    // The preferences box starts and stops speech through the window.
    QPointer<frmEditor> self(this);
    frmPropertyPage::mainWindowHooks().setupDragon = [self](bool& keep) {
        return self ? self->setupDragon(keep) : QString("Success");
    };
    if (gDragonEnabled) {
        bool keep = false;
        if (setupDragon(keep) != "Success")
            gDragonEnabled = false;
    }
    buildComposeSide();
    vLoadMacros();
    // Built whether or not NIPs are enabled, so the panel is ready when they are.
    ucNIPPanel1->Initialize(gVars->Connection().get());
    gMainWindowReady = true;
}

QString frmEditor::setupDragon(bool& keepOption) { return mSpeech->setupDragon(keepOption); }

void frmEditor::MicrophoneStatus_Toggle() { mSpeech->MicrophoneStatus_Toggle(); }

void frmEditor::vLoadMacros() { mMacros->vLoadMacros(); }

void frmEditor::vRunMacroMenuItem(const QString& referenceID) { mMacros->vRunMacroMenuItem(referenceID); }

void frmEditor::MacroMenuItemAdd(const QString& vcmd, long referenceID, const QString& specialty,
                                 const QString& description)
{
    // Only the user's own library has entries in the window's menu.
    if (!gCurrentUser || specialty != gCurrentUser->Specialty())
        return;
    QAction* a = mnuMacros->addAction(vcmd);
    a->setObjectName("ID_Macros_" + QString::number(referenceID));
    a->setToolTip(description);
    const QString id = QString::number(referenceID);
    connect(a, &QAction::triggered, this, [this, id] { vRunMacroMenuItem(id); });
    mnuMacros->setEnabled(true);
}

void frmEditor::MacroMenuItemRemove(const QString& vcmd)
{
    for (QAction* a : mnuMacros->actions()) {
        if (a->text() == vcmd) {
            mnuMacros->removeAction(a);
            a->deleteLater();
            break;
        }
    }
    mnuMacros->setEnabled(!mnuMacros->actions().isEmpty());
}

void frmEditor::MacroMenuItemRename(long referenceID, const QString& vcmd)
{
    for (QAction* a : mnuMacros->actions()) {
        if (a->objectName() == "ID_Macros_" + QString::number(referenceID))
            a->setText(vcmd);
    }
}

void frmEditor::ID_MACRO_CREATOR()
{
    frmMacroList* f = frmMacroList::create(this);
    f->display();
    // The editors may have changed the library's macros.
    vLoadMacros();
}

void frmEditor::ID_CommandCreator()
{
    frmVCmd* f = frmVCmd::create(this);
    f->display();
    vLoadMacros();
}

void frmEditor::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        mSpeech->activate();
    QMainWindow::changeEvent(event);
}

void frmEditor::ShowToolbarButtons(const QString& tabName, const QString& text)
{
    // The toolbar comes with the editor's tabs.
    Q_UNUSED(tabName);
    Q_UNUSED(text);
}

void frmEditor::ChangeUser()
{
    if (gCurrentUser)
        statusBar()->showMessage("Logged on as " + gCurrentUser->Name() + ".");
    bool keep = false;
    setupDragon(keep);
}

void frmEditor::ChangedSpecialty() { mMacros->ChangedSpecialty(); }

void frmEditor::vLogInAgain()
{
    if (bDocumentOpen) {
        ui::MsgBox("In order to log out, you must first close the currently open document.", ui::OKOnly);
        return;
    }
    frmLogin::instance()->exec();
}

void frmEditor::ID_ABOUT_BOX()
{
    frmAvelline* about = frmAvelline::instance();
    about->StartMode = 3;
    about->lblLoader->setText("About Scrivana");
    about->setTimAboutInterval(1500);
    about->exec();
}

void frmEditor::ID_PROPERTIES()
{
    setHourglass();
    frmPropertyPage dlg(this);
    dlg.TabStrip1->setCurrentIndex(0);
    setNormalPointer();
    dlg.exec();
}

void frmEditor::ID_PATIENT_FIELDS()
{
    frmDBAdmin dlg(this);
    dlg.exec();
}

void frmEditor::closeEvent(QCloseEvent* event)
{
    if (mExiting) {
        QMainWindow::closeEvent(event);
        return;
    }
    if (ui::MsgBox("Are you sure you want to exit the program?", ui::YesNo + ui::Question) != ui::Yes) {
        event->ignore();
        return;
    }
    mExiting = true;
    mSpeech->shutdown();
    gSaveWindowPlacement(this, "frmeditor");
    frmAvelline* splash = frmAvelline::instance();
    splash->StartMode = 4;
    splash->setTimAboutInterval(500);
    splash->lblLoader->setText("Shutting Down");
    splash->show();
    vCloseHelp();
    QMainWindow::closeEvent(event);
}

bool frmEditor::CreateAndShowVSViewFiles()
{
    if (!mCurrentDocument)
        return false;
    if (mCurrentDocument->VSViewFilesUpdated())
        return true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = RenderDocument(mVS1, *mCurrentDocument);
    QApplication::restoreOverrideCursor();
    return ok;
}

void frmEditor::setRenderedCfgSetting(CCfgSettingA* cfg)
{
    mCfgSetting = cfg;
    // The window is brought up to date before the pass.
    repaint();
}

void frmEditor::setCurrentDocument(std::unique_ptr<CLoadedDoc> doc)
{
    mCurrentDocument = std::move(doc);
    if (mCurrentDocument)
        mCurrentDocument->VarTypeName = "PreviewDocument";
    bDocumentOpen = mCurrentDocument != nullptr;
    setWindowTitle(mCurrentDocument ? "Scrivana - " + mCurrentDocument->DocDisplayName() : QString("Scrivana"));
}

bool frmEditor::PreviewDocumentByKey(const QString& key)
{
    auto doc = std::make_unique<CLoadedDoc>();
    if (!doc->LoadDocumentFromDB(key)) {
        ui::MsgBox("The document \"" + key + "\" could not be loaded.", ui::Exclamation);
        return false;
    }
    doc->DocumentLoading = true;
    setCurrentDocument(std::move(doc));
    tabMain->setCurrentWidget(mVS1);
    return CreateAndShowVSViewFiles();
}

void frmEditor::vClearInfoTab()
{
    const QString was = gVars ? gVars->VSViewArea() : QString();
    if (gVars)
        gVars->setVSViewArea("KillDoc");
    mVS1->killDoc();
    if (gVars)
        gVars->setVSViewArea(was);
}

void frmEditor::ID_PREVIEW_DOCUMENT()
{
    bool cancelled = false;
    const QString key = ui::InputBox("Key of the document to preview:", "Preview Document", QString(), &cancelled);
    if (cancelled || key.trimmed().isEmpty())
        return;
    PreviewDocumentByKey(key.trimmed());
}

void frmEditor::ID_PRINT()
{
    if (mCurrentDocument && !CreateAndShowVSViewFiles())
        return;
    if (mVS1->pageCount() == 0) {
        ui::MsgBox("There is no document to print.", ui::Exclamation);
        return;
    }
    if (mVS1->showDialog(preview::PreviewControl::DialogPrint) && mCurrentDocument)
        mCurrentDocument->Printed = true;
}

void frmEditor::ID_SAVE_AS()
{
    if (!mCurrentDocument) {
        ui::MsgBox("There is no open document to save.", ui::Exclamation);
        return;
    }
    const QString name = ui::GetSaveFileName("Save Document as...", gSharedDir,
                                             "Scrivana Document|*.kzv|HTML|*.html|Word Document|*.doc|Text|*.txt",
                                             mCurrentDocument->FileName(), this);
    if (name.isEmpty())
        return;
    const QString ext = QFileInfo(name).suffix().toLower();
    QString target = name;
    if (ext == "html" || ext == "htm")
        SaveAsHTMLFile(target);
    else if (ext == "doc")
        SaveAsWordDoc(target);
    else if (ext == "txt")
        SaveAsTextFile(target);
    else
        SaveAsBMP(target);
}

void frmEditor::ID_OPEN_FILE()
{
    const QString name = ui::GetOpenFileName("Open File", gSharedDir, "Scrivana Document|*.kzv", this);
    if (!name.isEmpty())
        OpenKzvFile(name);
}

bool frmEditor::OpenKzvFile(const QString& path)
{
    QString error;
    if (!mVS1->loadDoc(path, &error)) {
        ui::MsgBox("The file could not be opened: " + error, ui::Exclamation);
        return false;
    }
    tabMain->setCurrentWidget(mVS1);
    return true;
}

bool frmEditor::LogPrint(const QString& key)
{
    if (!gVars || !gVars->Connection())
        return false;
    // The key is bound: a document key comes from stored rows and file names.
    const bool ok = gVars->Connection()->execute("update printinfo set docprinted = -1 where referenceID=?", {key});
    if (!ok)
        vErrorLog("frmEditor.LogPrint: the print of document " + key + " could not be recorded.");
    return ok;
}

// ==== composition: the window's procedures of the compose page ====
QString frmEditor::ParseClassListFromComposeWindow(const CLoadedDoc& doc)
{
    return mCompose ? mCompose->ParseClassListFromComposeWindow() : DocumentHost::ParseClassListFromComposeWindow(doc);
}
QString frmEditor::mGetNewClsList(QString& clsList) { return mCompose ? mCompose->mGetNewClsList(clsList) : clsList; }
void frmEditor::DoBookMarks() { mCompose->DoBookMarks(); }
void frmEditor::ID_NEXT_ITEM() { mCompose->ID_NEXT_ITEM(); }
void frmEditor::ID_PREVIOUS_ITEM() { mCompose->ID_PREVIOUS_ITEM(); }
void frmEditor::ID_GO_NEXT() { mCompose->ID_GO_NEXT(); }
void frmEditor::ID_GO_PREVIOUS() { mCompose->ID_GO_PREVIOUS(); }
void frmEditor::ID_GO_NEXT_FIELD() { mCompose->ID_GO_NEXT_FIELD(); }
void frmEditor::ID_TREEVIEW_EXPAND() { mCompose->ID_TREEVIEW_EXPAND(); }
void frmEditor::ID_EDIT_USR_FLD() { mCompose->ID_EDIT_USR_FLD(); }
void frmEditor::ID_TAKE_DEFAULTS() { mCompose->ID_TAKE_DEFAULTS(); }
void frmEditor::ID_UNDO() { mCompose->ID_UNDO(); }
void frmEditor::ID_REDO() { mCompose->ID_REDO(); }
void frmEditor::ID_SELECTALL() { mCompose->ID_SELECTALL(); }
void frmEditor::ID_REFRESH() { mCompose->ID_REFRESH(); }
void frmEditor::ID_InsertPicture() { mCompose->ID_InsertPicture(); }
void frmEditor::ID_TOOLBAR_INSERTABLES() { mCompose->ID_TOOLBAR_INSERTABLES(); }
void frmEditor::ID_DELETE_THAT() { mCompose->ID_DELETE_THAT(); }
void frmEditor::ID_LOADFILE_VCMD(const QString& key, const QString& table, const QString& third)
{
    mCompose->ID_LOADFILE_VCMD(key, table, third);
}
void frmEditor::LoadItemMenu() { mCompose->LoadItemMenu(); }
void frmEditor::getDocInfoParameters(long ID, short docType, const QString& templateName, const QString& clslist)
{
    mCompose->getDocInfoParameters(ID, docType, templateName, clslist);
}
void frmEditor::writeTemplate(long ID, const QString& clslist) { mCompose->writeTemplate(ID, clslist); }
// ==== end of composition ====
