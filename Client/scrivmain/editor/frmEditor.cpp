#include "editor/frmEditor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <cmath>
#include <utility>

#include "PatientMark.h"
#include "Engine.h"
#include "FailureTrap.h"
#include "Globals.h"
#include "PreviewControl.h"
#include "cTextBox.h"
#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "document/CCfgSettingA.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/VSViewModule.h"
#include "editor/CommandRegistry.h"
#include "editor/CommandRouter.h"
#include "editor/CompanionHost.h"
#include "editor/DocumentLifecycle.h"
#include "editor/EditorShellHooks.h"
#include "editor/EditorToolbar.h"
#include "editor/InfoPage.h"
#include "editor/PreviewPage.h"
#include "editor/PreviewPrint.h"
#include "editor/ToolStates.h"
#include "editor/WindowLayout.h"
#include "modHelp.h"
#include "patients/NipsAndAttachments.h"
#include "patients/PatientsSide.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "printcfg/KZVPrintCfg.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/frmAvelline.h"
#include "startup/frmLogin.h"
#include "startup/frmPropertyPage.h"
#include "startup/mainModuleProcs.h"
#include "startup/mainModule_lookups.h"
#include "ucNIPPanel.h"
#include "Sessions.h"
#include "ProgramEnd.h"
#include "ui.h"
#include "voice/EditorSpeech.h"
#include "voice/MacroPlayer.h"
#include "voice/frmMacroList.h"
#include "voice/frmVCmd.h"

bool gMainWindowLoaded = false;
QString gSpeechStartupMessage;

frmEditor::frmEditor(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmEditor");
    setWindowTitle("Scrivana");
    setAttribute(Qt::WA_DeleteOnClose);
    // The designed size, within what the screen leaves to windows: a first
    // start with nothing stored shows the window maximised, and it comes
    // back to this size when restored (or where no window manager maximises).
    if (const QScreen* s = screen())
        resize(QSize(1024, 720).boundedTo(s->availableGeometry().size()));
    else
        resize(1024, 720);

    splitMain = new QSplitter(Qt::Horizontal, this);
    splitMain->setObjectName("splitMain");
    splitMain->setOpaqueResize(false);
    paneMain = new QWidget(splitMain);
    paneMain->setObjectName("paneMain");
    tabMain = new QTabWidget(paneMain);
    tabMain->setObjectName("tabMain");
    auto* mainLayout = new QHBoxLayout(paneMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(tabMain);
    splitMain->addWidget(paneMain);
    setCentralWidget(splitMain);

    patientsPage = new PatientsTab(tabMain);
    tabMain->addTab(patientsPage, "Patients");
    composePage = new ComposePage(tabMain);
    tabMain->addTab(composePage, "Compose");
    mVS1 = new preview::PreviewControl;
    mVS1->setObjectName("VS1");
    previewPage = new PreviewPage(mVS1, tabMain);
    tabMain->addTab(previewPage, "Preview");
    infoPage = new InfoPage(tabMain);
    tabMain->addTab(infoPage, "Info");
    connectVSViewEvents(mVS1, "frmEditor");

    statusBar()->setObjectName("StatusBar1");
    // Three panels of 60, 20 and 20 per cent of what the bar has for them.
    const int stretch[3] = {3, 1, 1};
    for (int i = 0; i < 3; ++i) {
        StatusBar1[i] = new StatusPanel(this);
        StatusBar1[i]->setObjectName(QString("StatusBar1_Panel%1").arg(i + 1));
        StatusBar1[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        statusBar()->addWidget(StatusBar1[i], stretch[i]);
    }
    txtDebugNotes = new QPlainTextEdit(this);
    txtDebugNotes->setObjectName("txtDebugNotes");
    txtDebugNotes->setReadOnly(true);
    txtDebugNotes->setGeometry(40, 80, 460, 140);
    txtDebugNotes->hide();
    txtDebugNotes->setMouseTracking(true);
    txtDebugNotes->viewport()->setMouseTracking(true);
    txtDebugNotes->viewport()->installEventFilter(this);

    // The NIP panel waits hidden until the patients tab shows it beside its tabs.
    ucNIPPanel1 = new ucNIPPanel(this);
    ucNIPPanel1->setObjectName("ucNIPPanel1");
    ucNIPPanel1->hide();

    mToolbar = new EditorToolbar(*this);
    mToolStates = new ToolStates(*this);
    mLayout = new WindowLayout(*this);
    mRouter = new CommandRouter(*this);
    mLifecycle = new DocumentLifecycle(*this);
    mPreviewPrint = new PreviewPrint(*this);
    mCompanions = new CompanionHost(*this);
    mToolbar->build();
    connect(mToolbar->visitDate(), &QLineEdit::textEdited, this,
            [this](const QString& t) { mRouter->vVisitDateChanged(t); });
    mToolbar->visitDate()->installEventFilter(mRouter);
    // The controls a user types a document into: a box that comes up while
    // one of them has the keyboard is answered by no key typed on.
    for (QWidget* typed : std::initializer_list<QWidget*>{composePage->txtEditor, mToolbar->visitDate(),
                                                          infoPage->txtPhysician})
        ui::markTypingSurface(typed);
    tabMain->tabBar()->installEventFilter(mRouter);
    mLayout->connectSplitters();
    // A change of the size of tabMain's area inside its tabs (the window's, a
    // splitter's or the NIP pane's) lays the pages out again. The area, not
    // tabMain itself: tabMain's own size event comes before it has sized the
    // area and its pages.
    mTabArea = tabMain->findChild<QStackedWidget*>();
    mTabArea->installEventFilter(this);
    installEventFilter(this);
    mPreviewPrint->connectControls();
    // The info tab's button edits the recipients of the document open here,
    // whatever the patients tab has chosen since.
    connect(infoPage->cmdDocProperties, &QPushButton::clicked, this, [this] {
        if (CLoadedDoc* d = currentDocument())
            vEditRecipients(d->FileName());
    });
    connect(tabMain, &QTabWidget::currentChanged, this, [this](int i) { mLayout->vTabMainSelected(i); });
    buildPatientsSide();

    // The Ctrl keys work wherever the focus is in the window.
    auto ctrlKey = [this](const char* name, QKeySequence keys, std::function<void()> run) {
        auto* a = new QAction(this);
        a->setObjectName(name);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, std::move(run));
    };
    auto composeOnly = [this](const char* proc) {
        return [this, proc] {
            if (selectedTabKey() == "tabCompose")
                CommandRouter::runRegistered(proc);
        };
    };
    ctrlKey("keyGoPrevious", QKeySequence(Qt::CTRL | Qt::Key_Comma),
            composeOnly("ID_GO_PREVIOUS"));
    ctrlKey("keyGoNext", QKeySequence(Qt::CTRL | Qt::Key_Period), composeOnly("ID_GO_NEXT"));
    ctrlKey("keyMicrophone", QKeySequence(Qt::CTRL | Qt::Key_Slash), [this] { MicrophoneStatus_Toggle(); });

    fillShellHooks();
    registerCommands();
    mSpeech = new EditorSpeech(this);
    statusBar()->addPermanentWidget(mSpeech->DgnMicBtn1);
    mMacros = new MacroPlayer(this);
    patientsPage->fraMacros = mMacros->fraMacros;
    connect(&speech::Engine::instance(), &speech::Engine::statusMessage, this,
            [this](const QString& text) { StatusBar1[1]->setText(text); });
}

frmEditor::~frmEditor()
{
    // The base's destructor closes the window, which moves the focus out of
    // the Visit Date box: the router checks that box only while the window
    // is whole.
    mToolbar->visitDate()->removeEventFilter(mRouter);
    tabMain->tabBar()->removeEventFilter(mRouter);
    if (documentHost() == this)
        setDocumentHost(nullptr);
    mCurrentDocument.reset();
}

QMenu* frmEditor::toolMenu(const QString& id) const { return mToolbar ? mToolbar->menu(id) : nullptr; }

void frmEditor::fillShellHooks()
{
    EditorShellHooks& h = editorShellHooks();
    QPointer<frmEditor> self(this);
    h.clearMacroMenu = [self] {
        if (self)
            self->mRouter->clearMacroMenu();
    };
    h.setMacroMenuEnabled = [self](bool on) {
        if (self)
            self->mTools.setEnabled("ID_Macros", on);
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
    h.vLoadCommandsMenu = [self] {
        if (self)
            self->vLoadCommandsMenu();
    };
    h.AddMenuCommandItem = [self](const QString& v, long id, const QString& sp) {
        if (self)
            self->AddMenuCommandItem(v, id, sp);
    };
    h.RenameMenuCommandItem = [self](long id, const QString& v) {
        if (self)
            self->RenameMenuCommandItem(id, v);
    };
    h.RemoveMenuCommandItem = [self](const QString& v) {
        if (self)
            self->RemoveMenuCommandItem(v);
    };
    h.txtEditor = [self]() -> QWidget* { return self ? self->composePage->txtEditor : nullptr; };
    h.txtSearchVal = [self](int i) -> QWidget* {
        return self && i >= 0 && i < 2 ? self->patientsPage->txtSearchVal[i] : nullptr;
    };
    h.macroFrameParent = [self]() -> QWidget* { return self ? self->patientsPage : nullptr; };
}

void frmEditor::registerCommands()
{
    CommandRegistry& r = CommandRegistry::instance();
    QPointer<frmEditor> self(this);
    auto add = [&](const char* name, std::function<void(frmEditor*)> proc) {
        r.add(name, [self, proc] {
            if (self)
                proc(self.data());
        });
    };
    add("ID_ABOUT_BOX", [](frmEditor* w) { w->ID_ABOUT_BOX(); });
    add("ID_HELP_MANUAL", [](frmEditor* w) { w->ID_HELP_MANUAL(); });
    add("ID_PROPERTIES", [](frmEditor* w) { w->ID_PROPERTIES(); });
    add("MicrophoneStatus_Toggle", [](frmEditor* w) { w->MicrophoneStatus_Toggle(); });
    add("ID_TEXT_TAB", [](frmEditor* w) { w->ID_TEXT_TAB(); });
    add("ID_PATIENT_TAB", [](frmEditor* w) { w->ID_PATIENT_TAB(); });
    add("ID_OPEN_EXAM", [](frmEditor* w) { w->ID_OPEN_EXAM(); });
    add("ID_OPEN_FILE", [](frmEditor* w) { w->ID_OPEN_FILE(); });
    add("ID_SAVE_DOCUMENT", [](frmEditor* w) { w->ID_SAVE_DOCUMENT(); });
    add("ID_SAVE_AS", [](frmEditor* w) { w->ID_SAVE_AS(); });
    add("ID_SAVE_AS_STANDARD_DOC", [](frmEditor* w) { w->ID_SAVE_AS_STANDARD_DOC(); });
    add("ID_SAVE_OPTIONS", [](frmEditor* w) { w->ID_SAVE_OPTIONS(); });
    add("ID_SEND_TO_WORD", [](frmEditor* w) { w->ID_SEND_TO_WORD(); });
    add("ID_CLOSE_NOTFINAL", [](frmEditor* w) { w->ID_CLOSE_NOTFINAL(); });
    add("ID_PREVIEW_DOCUMENT", [](frmEditor* w) { w->ID_PREVIEW_DOCUMENT(); });
    add("ID_FILE_PRINT", [](frmEditor* w) { w->ID_FILE_PRINT(); });
    add("ID_SIGN_DOCUMENT", [](frmEditor* w) { w->ID_SIGN_DOCUMENT(); });
    add("ID_LOAD_BATCH_PRINT", [](frmEditor* w) { w->ID_LOAD_BATCH_PRINT(); });
    add("ID_OPEN_TOOLS", [](frmEditor* w) { w->ID_OPEN_TOOLS(); });
    add("ID_OPEN_WEBSITE", [](frmEditor* w) { w->ID_OPEN_WEBSITE(); });
    add("ID_PRINT_WIZARD", [](frmEditor* w) { w->ID_PRINT_WIZARD(); });
}

void frmEditor::Form_Load()
{
    mLayoutEnabled = false;
    runShellStep(editorShellHooks().vEmptyElementTable);
    if (gDebugging) {
        txtDebugNotes->setPlainText(
            "Debugging mode is on!\r\nThe following components of the program will act differently:\r\n\r\n"
            "1) frmEditor Form is not subclassed when debugging\r\n2) Modem will be silent while faxing in "
            "frmBatchPrint\r\n3) Invalid database can be overridden");
        txtDebugNotes->show();
        txtDebugNotes->raise();
    } else {
        txtDebugNotes->hide();
        // The tracking limits: 10260 by 7000 twips at least, the screen at most.
        setMinimumSize(mLayout->toPixelsX(10260), mLayout->toPixelsY(7000));
    }
    // The layout keeps the window at 800 by 600 pixels at least, frame and
    // all, within what the screen leaves to windows (Form_Resize): that least
    // size is told the window manager once the window is shown and its frame
    // known. Told now it would count no frame, and a first show maximised on
    // an 800 by 600 screen would be held taller than the screen, its status
    // bar below the screen's edge.
    setHourglass();
    StatusBar1[1]->setText("Logging on...");
    const QString userName = gCurrentUser ? gCurrentUser->Name() : QString();
    StatusBar1[1]->setText("Logged on as " + userName + ".");
    vLogAdd("frmEditor::Form_Load", "Logged on as " + userName + ".", 4);
    // The open document's text not saved: at an end that cannot ask it is
    // kept as a refused save keeps it; a close that can ask leaves it to
    // closeDocument's own questions.
    programend::Holder document;
    document.unsaved = [this] { return mLifecycle && mLifecycle->hasTextToKeep(); };
    document.keepItself = [this](const QString& cause) { mLifecycle->vKeepUnsavedTextAtEnd(cause); };
    document.ask = [] { return true; };
    programend::holdInput(this, document);
    // The NIP pane opens only when the patients tab asks for it.
    ucNIPPanel1->hide();
    if (gVars)
        gVars->setSystemAction(-1);
    runShellStep(editorShellHooks().vClearUndoList);
    gLoadPatientFieldNames();
    QString patientSourceError;
    if (!gOpenPatientSource(&patientSourceError))
        ui::MsgBox(patientSourceError, ui::Critical);
    gMainWindowLoaded = true;
    setNormalPointer();
    if (gVars) {
        gVars->setVSView(mVS1);
        gVars->setSystemAction(0);
    }
    setDocumentHost(this);
    vNoDocumentState();
    runShellStep(editorShellHooks().vExpandItemTree);
    vLoadCommandsMenu();
    InitToolbar();
    vApplyUserLayout();
    gNewStyleGroup();
    mLayout->setPaneLimits();
    if (gCurrentUser)
        composePage->splitCompose->setSizes(
            {mLayout->toPixelsY(double(gCurrentUser->TextboxHeight())), composePage->splitCompose->height()});
    runShellStep(editorShellHooks().vHidePunctuationPanel);
    for (int i = 0; i < 2; ++i) {
        patientsPage->fraSrchCtrl[i]->setVisible(i == 0);
        patientsPage->fraSrchCtrl[i]->setEnabled(i == 0);
    }
    patientsPage->cboCriteriaMethod[1]->setCurrentText("And");
    mSearchFields = {"Last Name", "Last Name"};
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
    if (gVars)
        gVars->setSystemAction(-1);
    LoadCboFields();
    ShowTabs(false, false);
    if (gVars)
        gVars->setSystemAction(0);
    if (gCurrentUser)
        infoPage->txtPhysician->setText(gCurrentUser->Signature());
    ++gMainWindowLoadCount;
    runShellStep(editorShellHooks().LoadItemMenu);
    if (gCurrentUser)
        previewPage->Slider1->setValue(int(std::lround(gCurrentUser->VSViewZoomFactor().toDouble())));
    selectTab("tabPatients");
    setNormalPointer();
    patientsPage->txtSearchVal[0]->clear();
    patientsPage->txtSearchVal[1]->clear();
    mSelectedNodeIndex.clear();
    vLoadMacros();
    mClipboard = std::make_unique<cTextBox>();
    mClipboard->setTextBox(composePage->txtEditor);
    // Built whether or not NIPs are enabled, so the panel is ready when they are.
    if (gVars)
        ucNIPPanel1->Initialize(gVars->Connection().get());
    mLayoutEnabled = true;
    for (QToolBar* bar : findChildren<QToolBar*>())
        bar->setUpdatesEnabled(true);
    patientsPage->cmdNewNip->setVisible(gNIPEnabled);
    patientsPage->cmdAddPatient->setToolTip("Create a new Patient");
    patientsPage->cmdRefMgr->setToolTip("Create a new Contact associated with a Patient");
    patientsPage->cmdNewExam->setToolTip("Create a new Report");
    patientsPage->cmdLetter->setToolTip("Create new Correspondence");
    patientsPage->cmdPrescription->setToolTip("Create a new Prescription");
    patientsPage->cmdNewNip->setToolTip("Create new Exam Information");
    patientsPage->cmdNewAttachment->setToolTip("Create a new Attachment");
    ShowToolbarButtons("tabPatients");
}

void frmEditor::vApplyUserLayout()
{
    if (!gCurrentUser)
        return;
    if (auto* lower = composePage->findChild<QSplitter*>("splitComposeLower")) {
        const int tree = mLayout->toPixelsX(double(gCurrentUser->TreeviewWidth()));
        lower->setSizes({tree, qMax(1, lower->width() - tree)});
    }
    const QString name = gCurrentUser->EditorFontName();
    QString family = name;
    // The default is a name from another platform's font set: a face the font
    // system stands in for it is the font the user gets, without a box.
    const bool standIn = name.compare(cUser::defaultEditorFontName(), Qt::CaseInsensitive) == 0 && bFontStoodInFor(name);
    if (!bFontExists(name, "Screen") && !standIn) {
        ui::MsgBox("The editor font you have selected [" + name +
                   "] is not registered on this workstation, substituting Courier New.");
        family = "Courier New";
    }
    QFont font(family);
    const double size = gCurrentUser->EditorFontSize().toDouble();
    if (size > 0)
        font.setPointSizeF(size);
    composePage->txtEditor->setFont(font);
}

QString frmEditor::layoutFilePath() const
{
    return EditorToolbar::layoutFile(gCurrentUser ? gCurrentUser->Name() : QString());
}

void frmEditor::Form_Activate()
{
    if (gDragonEnabled)
        mSpeech->activate();
    if (selectedTabKey() == "tabPatients" && vResetSearchControls()) {
        patientsPage->txtSearchVal[0]->setText(vResetSearchCriterion());
        WriteTreeview();
    }
}

QString frmEditor::setupDragon(bool& keepOption) { return mSpeech->setupDragon(keepOption); }

void frmEditor::MicrophoneStatus_Toggle() { mSpeech->MicrophoneStatus_Toggle(); }

void frmEditor::vLoadMacros() { mMacros->vLoadMacros(); }

void frmEditor::vRunMacroMenuItem(const QString& referenceID) { mMacros->vRunMacroMenuItem(referenceID); }

void frmEditor::MacroMenuItemAdd(const QString& vcmd, long referenceID, const QString& specialty,
                                 const QString& description)
{
    mRouter->MacroMenuItemAdd(vcmd, referenceID, specialty, description);
}

void frmEditor::MacroMenuItemRemove(const QString& vcmd) { mRouter->MacroMenuItemRemove(vcmd); }

void frmEditor::MacroMenuItemRename(long referenceID, const QString& vcmd)
{
    mRouter->MacroMenuItemRename(referenceID, vcmd);
}

void frmEditor::ActiveToolBars1_ToolClick(const QString& id) { mRouter->ActiveToolBars1_ToolClick(id); }
void frmEditor::vLoadCommandsMenu() { mRouter->vLoadCommandsMenu(); }
void frmEditor::AddMenuCommandItem(const QString& vcmd, long referenceID, const QString& specialty)
{
    mRouter->AddMenuCommandItem(vcmd, referenceID, specialty);
}
void frmEditor::RemoveMenuCommandItem(const QString& vcmd) { mRouter->RemoveMenuCommandItem(vcmd); }
void frmEditor::RenameMenuCommandItem(long referenceID, const QString& vcmd)
{
    mRouter->RenameMenuCommandItem(referenceID, vcmd);
}
void frmEditor::vRunCommandMenuItem(const QString& referenceID) { mRouter->vRunCommandMenuItem(referenceID); }

void frmEditor::ID_MACRO_CREATOR()
{
    frmMacroList* f = frmMacroList::create(this);
    f->display();
    // The editor may have changed the library's macros.
    vLoadMacros();
}

void frmEditor::ID_CommandCreator()
{
    frmVCmd* f = frmVCmd::create(this);
    f->display();
}

void frmEditor::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && gMainWindowLoaded)
        Form_Activate();
    // By its first activation the window manager has framed the window: the
    // frame is known, and the window is kept whole on the screen with it.
    if (event->type() == QEvent::ActivationChange && isVisible())
        mLayout->keepWithinScreen(true);
    if (event->type() == QEvent::WindowStateChange && isVisible())
        mLayout->windowStateChanged();
    QMainWindow::changeEvent(event);
}

void frmEditor::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void frmEditor::showEvent(QShowEvent* event)
{
    // The first size comes before the window is shown, and a stored placement
    // of the same size brings no further one: the pages are laid out here.
    QMainWindow::showEvent(event);
    Form_Resize();
}

bool frmEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mTabArea && event->type() == QEvent::Resize)
        Form_Resize();
    // Framed by the window manager, the window moves: its frame is known now.
    if (watched == this && event->type() == QEvent::Move && isVisible())
        mLayout->keepWithinScreen(true);
    // Moving the mouse over the debugging notes puts them away.
    if (watched == txtDebugNotes->viewport() && event->type() == QEvent::MouseMove)
        txtDebugNotes->hide();
    return QMainWindow::eventFilter(watched, event);
}

// ---- layout and tabs ----
void frmEditor::Form_Resize() { mLayout->Form_Resize(); }
void frmEditor::ShowTabs(bool documentOpen, bool viewOnly)
{
    trapFailure([&] { mLayout->ShowTabs(documentOpen, viewOnly); },
                [](int number, const QString& description) {
                    vErrorLog("frmEditor.ShowTabs error: " + failureLineText(number, description));
                });
}

void frmEditor::InitToolbar()
{
    const auto failed = [](int number, const QString& description) {
        vErrorLog("Error in frmEditor.InitToolbar: " + failureLineText(number, description));
    };
    trapFailure(
        [&] {
            QString why;
            if (!mToolbar->loadLayout(layoutFilePath(), &why)) {
                // An unreadable file is the layout's failure (Invalid file format);
                // the designed layout stands in for it.
                mToolbar->resetToDesigned();
                if (!why.isEmpty())
                    failed(321, why);
            }
            mToolStates->afterLayoutLoaded();
        },
        failed);
}
void frmEditor::SetFormTitle() { mLayout->SetFormTitle(); }

void frmEditor::ID_TEXT_TAB()
{
    if (tabMain->isTabVisible(1))
        tabMain->setCurrentIndex(1);
}

void frmEditor::ID_PATIENT_TAB()
{
    if (tabMain->isTabVisible(0))
        tabMain->setCurrentIndex(0);
}

bool frmEditor::selectTab(const QString& key)
{
    const int i = WindowLayout::tabIndex(key);
    if (i < 0 || !tabMain->isTabVisible(i))
        return false;
    tabMain->setCurrentIndex(i);
    return true;
}

QString frmEditor::selectedTabKey() const { return WindowLayout::tabKey(tabMain->currentIndex()); }

// ---- tool states ----
void frmEditor::ShowToolbarButtons(const QString& tabName, const QString&) { mToolStates->ShowToolbarButtons(tabName); }
void frmEditor::vDocumentLoadedState() { mToolStates->vDocumentLoadedState(); }
void frmEditor::vNoDocumentState() { mToolStates->vNoDocumentState(); }
void frmEditor::vSetUndoRedoTools() { mToolStates->vSetUndoRedoTools(); }
QString frmEditor::szSaveCopyTypeName(int code) { return ToolStates::szSaveCopyTypeName(code); }

// ---- log-on, about, help, preferences ----
void frmEditor::ChangeUser()
{
    // What the previous user left open is closed as File > Close closes it (a
    // final document shown in Preview), and every part of the window goes over
    // to the new user's connection, with that user's permissions.
    if (currentDocument())
        closeDocument();
    vTakeNewConnection();
    // The previous user's layout is kept under that user's name first.
    const QString previous = property("layoutUser").toString();
    if (!previous.isEmpty())
        mToolbar->saveLayout(EditorToolbar::layoutFile(previous));
    if (gCurrentUser) {
        StatusBar1[1]->setText("Logged on as " + gCurrentUser->Name() + ".");
    }
    bool keep = false;
    setupDragon(keep);
    InitToolbar();
    ShowToolbarButtons(selectedTabKey());
    vApplyUserLayout();
    if (gCurrentUser)
        composePage->splitCompose->setSizes(
            {mLayout->toPixelsY(double(gCurrentUser->TextboxHeight())), composePage->splitCompose->height()});
    runShellStep(editorShellHooks().LoadItemMenu);
    ChangedSpecialty();
    setProperty("layoutUser", gCurrentUser ? gCurrentUser->Name() : QString());
}

void frmEditor::ChangedSpecialty() { mMacros->ChangedSpecialty(); }

void frmEditor::vTakeNewConnection()
{
    const platform::db::ConnectionPtr cn = gVars ? gVars->Connection() : nullptr;
    if (!gOutsideDB)
        gPatientConnection = cn;
    // The record last read was read over the previous connection.
    gCurrentPatient.reset();
    if (KZVPrintCfg* cfg = mainWindowPrintCfg())
        cfg->setConnection(cn);
    if (mPatientsSide && mPatientsSide->nips)
        mPatientsSide->nips->vUserChanged();
    ucNIPPanel1->Initialize(cn.get());
}

void frmEditor::vLogInAgain()
{
    if (mDocumentLoaded) {
        ui::MsgBox("In order to log out, you must first close the currently open document.", ui::OKOnly);
        return;
    }
    // What goes with the user (the exam information in the panel, the
    // attachment manager's details) is asked about first, a cell still being
    // typed in committed; nothing is let go until every answer let it go.
    if (!programend::askAboutHeldInput(true))
        return;
    // The panel closes as its Cancel closes it, its question answered.
    if (mPatientsSide && mPatientsSide->nips && mPatientsSide->nips->nipPaneShown()) {
        ucNIPPanel1->vCancelNip(false);
        if (mPatientsSide->nips->nipPaneShown())
            return;
    }
    setProperty("layoutUser", gCurrentUser ? gCurrentUser->Name() : QString());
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

void frmEditor::ID_HELP_MANUAL() { vShowHelpIndex(); }

void frmEditor::ID_PROPERTIES()
{
    setHourglass();
    frmPropertyPage dlg(this);
    dlg.TabStrip1->setCurrentIndex(0);
    setNormalPointer();
    dlg.exec();
    Form_Resize();
}

// ---- exit ----
void frmEditor::closeEvent(QCloseEvent* event)
{
    if (!Form_QueryUnload()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool frmEditor::Form_QueryUnload()
{
    if (mExiting && !gMainWindowLoaded)
        return true;
    mExiting = true;
    // A cell still being typed in (a NIP grid's) counts as typed.
    programend::commitOpenCellEditors();
    if (mDocumentLoaded &&
        ui::MsgBox("Are you sure you want to exit the program?", ui::OKCancel + ui::Exclamation) == ui::Cancel) {
        setNormalPointer();
        mExiting = false;
        return false;
    }
    // Every other window's unsaved input (the NIP panel's, a companion's) is
    // asked about by its own question before the document closes: a No
    // leaves the program, the document and every window as they were.
    if (!programend::askAboutHeldInput()) {
        setNormalPointer();
        mExiting = false;
        return false;
    }
    if (!closeDocument()) {
        setNormalPointer();
        mExiting = false;
        return false;
    }
    setHourglass();
    vStoreWindowLayout();
    mSpeech->shutdown();
    mExitStepsDone = true;
    frmAvelline* splash = frmAvelline::instance();
    splash->StartMode = 4;
    splash->setTimAboutInterval(500);
    splash->lblLoader->setText("Shutting Down");
    splash->show();
    vCloseHelp();
    return true;
}

void frmEditor::vStoreWindowLayout(bool mayTell)
{
    gSaveWindowPlacement(this, "frmeditor");
    if (gCurrentUser && gCurrentUser->TreeviewWidth() < 1000)
        gCurrentUser->setTreeviewWidth(2500);
    QApplication::processEvents();
    // The Items entries are made anew at every load; they never go into the layout.
    if (QMenu* items = toolMenu("ID_Items"))
        items->clear();
    if (!mToolbar->saveLayout(layoutFilePath()))
        vErrorLog("Error in frmEditor.Form_QueryUnload:0:the toolbar layout could not be saved");
    if (gCurrentUser) {
        gCurrentUser->setTextboxHeight(std::lround(composePage->txtEditor->height() * mLayout->twipsPerPixelY()));
        gCurrentUser->setVSViewZoomFactor(QString::number(previewPage->Slider1->value()));
        if (splitMain->count() >= 2)
            gCurrentUser->setMainPanelWidth(std::lround(paneMain->width() * mLayout->twipsPerPixelX()));
        // An archive takes no change: said as the document says it, never as
        // the database's refusal of every setting.
        const platform::db::ConnectionPtr cn = gVars ? gVars->Connection() : platform::db::ConnectionPtr();
        const QString current = cn ? platform::db::archivedFor(*cn) : QString();
        // A database file out of reach (its practice folder gone with the
        // share, a file that no longer reads) is said once, in words, never
        // as the engine's refusal of every setting.
        QString outOfReach;
        if (current.isEmpty() && cn && cn->backend() == platform::db::Backend::SQLite) {
            bool readable = false;
            cn->scalar("select count(*) from UserDB where 1=0", {}, &readable);
            if (!platform::settings::practicePathRefusal(gSharedDir, cn->databasePath()).isEmpty())
                outOfReach = "the practice folder " + QDir::cleanPath(gSharedDir) +
                             " that holds the database is not reachable (if it is a network share, the share may "
                             "not be mounted)";
            else if (!readable)
                outOfReach = "the database cannot be read (" + cn->lastError() + ")";
        }
        if (!outOfReach.isEmpty()) {
            vErrorLog("Error in frmEditor.vStoreWindowLayout: the settings were not saved: " + outOfReach);
            if (mayTell)
                ui::MsgBox(gCurrentUser->Name() + ", your settings cannot be saved: " + outOfReach + ".",
                           ui::OKOnly + ui::Exclamation);
        } else if (current.isEmpty()) {
            gCurrentUser->SaveUser();
        } else if (mayTell) {
            ui::MsgBox(platform::db::archivedText(gCurrentUser->Name(), "your settings cannot be saved") +
                           "  \r\n Please " + platform::db::logOnAgainText(current) + ".",
                       ui::OKOnly);
        }
    }
}

bool frmEditor::commitSessionData(bool mayAsk)
{
    if (mExitStepsDone)
        return true;
    if (!mayAsk) {
        vUnattendedExit();
        return true;
    }
    return Form_QueryUnload();
}

void frmEditor::vUnattendedExit(const QString& cause, bool displayGone)
{
    programend::endUnattended(cause.isEmpty() ? QString("the session ended") : cause, displayGone, false);
    // An end begun elsewhere (a signal while this window's steps had not
    // run) still gives up the lock.
    vUnattendedExitSteps(displayGone);
}

void frmEditor::vUnattendedExitSteps(bool displayGone)
{
    // Once: a second end, or the X server going while the steps below let
    // events run, finds them under way.
    if (mExitStepsDone || std::exchange(mUnattendedExit, true))
        return;
    mExiting = true;
    // The file holds the words: the lock goes, so that the next opening (here
    // or at another workstation) takes the document without a question.
    if (mCurrentDocument && mCurrentDocument->Locked() && !mCurrentDocument->NewDocument)
        mCurrentDocument->UnLockDocument();
    if (!displayGone) {
        vStoreWindowLayout(false);
        mSpeech->shutdown();
    }
    mExitStepsDone = true;
}

// ---- documents ----

bool frmEditor::CreateAndShowVSViewFiles() { return mPreviewPrint->CreateAndShowVSViewFiles(); }

void frmEditor::setRenderedCfgSetting(CCfgSettingA* cfg)
{
    const bool fresh = cfg && cfg != mCfgSetting;
    mCfgSetting = cfg;
    if (fresh)
        connect(cfg, &CCfgSettingA::OnCfgSet, this,
                [this] {
                    // The document's data on the info tab follow its print configuration.
                    if (!mCurrentDocument)
                        return;
                    infoPage->txtDocDateOfExam->setText(mCurrentDocument->ExamDate());
                    infoPage->txtDocFileName->setText(mCurrentDocument->FileName());
                    infoPage->txtDocPatientID->setText(mCurrentDocument->PatientID);
                    infoPage->txtDocSavedAs->setText(szSaveCopyTypeName(
                        mCurrentDocument->SavedAs.isEmpty() ? -1 : mCurrentDocument->SavedAs.toInt()));
                    infoPage->txtDocTitle->setText(mCurrentDocument->DocTitle());
                    infoPage->txtDocPatient->setText(mCurrentDocument->patientName);
                });
    // The window is brought up to date before the pass.
    repaint();
}

void frmEditor::setCurrentDocument(std::unique_ptr<CLoadedDoc> doc)
{
    mCurrentDocument = std::move(doc);
    if (mCurrentDocument) {
        mCurrentDocument->VarTypeName = "PreviewDocument";
        mPatientsTree->storeDocumentID(mCurrentDocument->FileName());
        mLifecycle->watchDocument();
    }
}

void frmEditor::ID_OPEN_EXAM() { mLifecycle->ID_OPEN_EXAM(); }
void frmEditor::ID_OPEN_FILE() { mLifecycle->ID_OPEN_FILE(); }
void frmEditor::ID_SAVE_DOCUMENT() { mLifecycle->ID_SAVE_DOCUMENT(); }
bool frmEditor::Savefile() { return mLifecycle->Savefile(); }
bool frmEditor::ID_SAVE_AS() { return mLifecycle->ID_SAVE_AS(); }
void frmEditor::ID_SAVE_AS_STANDARD_DOC() { mLifecycle->ID_SAVE_AS_STANDARD_DOC(); }
void frmEditor::ID_SAVE_OPTIONS() { mLifecycle->ID_SAVE_OPTIONS(); }
void frmEditor::ID_SEND_TO_WORD() { mLifecycle->ID_SEND_TO_WORD(); }
bool frmEditor::closeDocument(std::optional<bool> finalize) { return mLifecycle->closeDocument(finalize); }
void frmEditor::vDiscardNewDocument() { mLifecycle->vDiscardNewDocument(); }
void frmEditor::ID_CLOSE_NOTFINAL() { mLifecycle->ID_CLOSE_NOTFINAL(); }
void frmEditor::GetInfoTabData() { mLifecycle->GetInfoTabData(); }
void frmEditor::vClearInfoTab() { mLifecycle->vClearInfoTab(); }

void frmEditor::ID_PREVIEW_DOCUMENT() { mPreviewPrint->ID_PREVIEW_DOCUMENT(); }
void frmEditor::ID_PRINT_DOCUMENT(bool showDialog) { mPreviewPrint->ID_PRINT_DOCUMENT(showDialog); }
void frmEditor::ID_FILE_PRINT() { mPreviewPrint->ID_FILE_PRINT(); }
bool frmEditor::ID_SHOW_PRINTER() { return mPreviewPrint->ID_SHOW_PRINTER(); }
void frmEditor::vDocumentStyles() { mPreviewPrint->vDocumentStyles(); }
void frmEditor::ID_SIGN_DOCUMENT() { mPreviewPrint->ID_SIGN_DOCUMENT(); }

bool frmEditor::LogPrint(const QString& key)
{
    if (!gVars || !gVars->Connection())
        return false;
    platform::db::Connection* cn = gVars->Connection().get();
    // The mark goes under a live patient only, its deleted mark read in the
    // mark's transaction as every writer under a patient reads it. The print
    // itself is done: a patient deleted meanwhile is only logged, the save of
    // a document of it saying so in its box.
    const bool own = !cn->inTransaction();
    bool ok = !own || cn->beginTransaction();
    QString why;
    patientmark::Mark mark = patientmark::Mark::Unread;
    if (ok) {
        bool read = false;
        const QString patient =
            cn->scalar("select PatientID from Documents where ReferenceID=?", {key}, &read).toString();
        mark = read ? patientmark::readForWrite(cn, patient, &why) : patientmark::Mark::Unread;
        // The key is bound: a document key comes from stored rows and file names.
        ok = mark == patientmark::Mark::Live &&
             cn->execute("update printinfo set docprinted = -1 where referenceID=?", {key});
        if (own && (ok ? !cn->commitTransaction() : true)) {
            ok = false;
            cn->rollbackTransaction();
        }
    }
    if (!ok)
        vErrorLog("frmEditor.LogPrint: the print of document " + key + " could not be recorded" +
                  (mark == patientmark::Mark::Deleted ? QString(": its patient has been deleted on another workstation.")
                                                      : QString(".")));
    return ok;
}

bool frmEditor::ID_LOAD_BATCH_PRINT() { return mCompanions->ID_LOAD_BATCH_PRINT(); }
void frmEditor::CustomizerInit() { mCompanions->CustomizerInit(); }
void frmEditor::WizardInit() { mCompanions->WizardInit(); }
void frmEditor::ID_OPEN_TOOLS() { mCompanions->ID_OPEN_TOOLS(); }
void frmEditor::ID_OPEN_WEBSITE() { mCompanions->ID_OPEN_WEBSITE(); }
void frmEditor::ID_PRINT_WIZARD() { mCompanions->ID_PRINT_WIZARD(); }

bool frmEditor::PreviewDocumentByKey(const QString& key)
{
    const ui::BoxesHoldKeys held;
    if (currentDocument() && currentDocument()->FileName() != key && !closeDocument(false))
        return false;
    setCurrentDocumentID(key);
    ID_PREVIEW_DOCUMENT();
    return mPreviewReady && currentDocument() != nullptr;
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
