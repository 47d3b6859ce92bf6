#pragma once
// The main window: the patients, compose, preview and info tabs, the menu bar
// and tool strips, the status bar and the NIP panel beside the tabs. The
// window holds the controls and members and offers its public procedures; the
// work is done by the controllers beside it (layout, toolbar, tool states,
// router, document lifecycle, preview and print, companions).
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

#include "document/DocumentHost.h"

class QAction;
class QMenu;
class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class EditorSpeech;
class MacroPlayer;
class QTabWidget;
class CLoadedDoc;
class CCfgSettingA;
class cTextBox;
namespace preview {
class PreviewControl;
}
class ucNIPPanel;
class ComposePage;
class ComposeController;
class clsMenu;
class PatientsTab;
class PatientsTree;
class PatientsSide;
class AttachmentManager;
class PatientEditor;
class ContactEditor;
class CTreeviewStruc;
class PreviewPage;
class InfoPage;
class EditorToolbar;
class ToolStates;
class WindowLayout;
class CommandRouter;
class DocumentLifecycle;
class PreviewPrint;
class CompanionHost;
#include "editor/StatusPanel.h"
#include "editor/ToolRegistry.h"

// True once the main window's load has run.
extern bool gMainWindowLoaded;
// The message of the last speech start-up that did not end in "Success"; empty otherwise.
extern QString gSpeechStartupMessage;

class frmEditor : public QMainWindow, public DocumentHost {
    Q_OBJECT
public:
    explicit frmEditor(QWidget* parent = nullptr);
    ~frmEditor() override;

    // ---- start-up and shutdown ----
    void Form_Load();
    void Form_Activate();
    // The log-on form changed the user while the window is open.
    void ChangeUser();
    // The user's specialty library changed: reloads the macro and command menus.
    void ChangedSpecialty();
    void vLogInAgain();
    void ID_ABOUT_BOX();
    void ID_HELP_MANUAL();
    void ID_PROPERTIES();
    // Editor font and tree width from the user's preferences.
    void vApplyUserLayout();

    // ---- layout and tabs ----
    void Form_Resize();
    void ShowTabs(bool documentOpen, bool viewOnly);
    void ID_TEXT_TAB();
    void ID_PATIENT_TAB();
    void SetFormTitle();
    // Selects the tab with that key ("tabPatients", ...); false when it is not shown.
    bool selectTab(const QString& key);
    QString selectedTabKey() const;

    // ---- toolbar and tool states ----
    void ShowToolbarButtons(const QString& tabName, const QString& text = QString());
    void vDocumentLoadedState();
    void vNoDocumentState();
    void vSetUndoRedoTools();
    static QString szSaveCopyTypeName(int code);
    // The toolbar layout file of the logged-on user; empty when the name cannot make one.
    QString layoutFilePath() const;

    // ---- routing, commands and macros ----
    void ActiveToolBars1_ToolClick(const QString& id);
    void vLoadCommandsMenu();
    void AddMenuCommandItem(const QString& vcmd, long referenceID, const QString& specialty);
    void RemoveMenuCommandItem(const QString& vcmd);
    void RenameMenuCommandItem(long referenceID, const QString& vcmd);
    void MacroMenuItemAdd(const QString& vcmd, long referenceID, const QString& specialty,
                          const QString& description);
    void MacroMenuItemRemove(const QString& vcmd);
    void MacroMenuItemRename(long referenceID, const QString& vcmd);
    void vRunCommandMenuItem(const QString& referenceID);
    void vRunMacroMenuItem(const QString& referenceID);

    // Speech: set-up for the current user and the microphone (Ctrl+/ and by voice).
    QString setupDragon(bool& keepOption);
    void MicrophoneStatus_Toggle();
    void vLoadMacros();
    // The macro and voice-command editors, modally.
    void ID_MACRO_CREATOR();
    void ID_CommandCreator();

    EditorSpeech* speech() const { return mSpeech; }
    MacroPlayer* macros() const { return mMacros; }

    // ---- the document ----
    // DocumentHost: what the document classes and the layout ask of this window.
    CLoadedDoc* currentDocument() override { return mCurrentDocument.get(); }
    preview::PreviewControl* VS1() override { return mVS1; }
    bool CreateAndShowVSViewFiles() override;
    void setRenderedCfgSetting(CCfgSettingA* cfg) override;
    // Makes a document the current one (the window owns it from then on).
    void setCurrentDocument(std::unique_ptr<CLoadedDoc> doc);
    // The current record (the patients tab's selection; the lets are the patients tree's).
    QString CurrentPatientID() const;
    void setCurrentPatientID(const QString& id);
    QString CurrentPatientName() const;
    void setCurrentPatientName(const QString& name);
    QString CurrentDocumentID() const;
    void setCurrentDocumentID(const QString& key);
    QString CurrentDocumentName() const;
    void setCurrentDocumentName(const QString& name);
    QString CurrentReferralID() const;
    void setCurrentReferralID(const QString& value);
    QString CurrentReferralName() const;
    void setCurrentReferralName(const QString& name);

    void ID_OPEN_EXAM();
    void ID_OPEN_FILE();
    void ID_SAVE_DOCUMENT();
    bool Savefile();
    bool ID_SAVE_AS();
    void ID_SAVE_AS_STANDARD_DOC();
    void ID_SAVE_OPTIONS();
    void ID_SEND_TO_WORD();
    // Finalize: absent asks, true finalizes (after confirmation), false closes.
    bool closeDocument(std::optional<bool> finalize = std::nullopt);
    // After a log-on as another user: the NIP panel, the patients' source, the
    // print settings and the attachment manager on the new user's connection.
    void vTakeNewConnection();
    void vDiscardNewDocument();
    void ID_CLOSE_NOTFINAL();
    void GetInfoTabData();
    void vClearInfoTab();

    void ID_PREVIEW_DOCUMENT();
    // Closes the open document and shows the stored one with that key on the
    // Preview tab; false when it could not be loaded or rendered.
    bool PreviewDocumentByKey(const QString& key);
    void ID_PRINT_DOCUMENT(bool showDialog);
    void ID_FILE_PRINT();
    bool ID_SHOW_PRINTER();
    void vDocumentStyles();
    void ID_SIGN_DOCUMENT();
    // Records that the document with that key was printed; the delivery form
    // calls it for each document it prints. True when the row was written.
    bool LogPrint(const QString& key);

    bool ID_LOAD_BATCH_PRINT();
    void CustomizerInit();
    void WizardInit();
    void ID_OPEN_TOOLS();
    void ID_OPEN_WEBSITE();
    void ID_PRINT_WIZARD();

    // ---- members the Parts share ----
    bool mDocumentLoaded = false;
    bool mPreviewReady = false;
    bool mDocToolsShown = false;
    bool mExiting = false;
    bool mLayoutEnabled = false;

    // The program is ended from outside. A desktop log-out that lets us ask
    // runs the exit sequence with its questions (false: the log-out is to be
    // cancelled); one that does not, and a bare termination signal, run the
    // exit's steps that need no answer (vUnattendedExit).
    bool commitSessionData(bool mayAsk);
    // The end that cannot ask (`cause` says why, for the log and the next
    // start), through the program's one end: no box comes up from here on;
    // every window's input not saved is kept in a file (the open document's
    // text as a refused save keeps it, the NIP panel's entries beside it);
    // then vUnattendedExitSteps. Also while a box is up; once only.
    void vUnattendedExit(const QString& cause = QString(), bool displayGone = false);
    // The window's own steps of that end, once the input is kept: the
    // document's lock is given up (the file holds the words, so the next
    // opening takes the document as usual) and the window's placement,
    // toolbar layout and pane sizes are stored (a failure logged). With the
    // X server gone (`displayGone`) no window is touched: only the lock.
    void vUnattendedExitSteps(bool displayGone);
    // The exit's steps ran (the program ends now).
    bool exitStepsDone() const { return mExitStepsDone; }
    // The key of the node the user last selected; empty for none.
    QString mSelectedNodeIndex;
    QString mSearchCondition;
    std::array<QString, 2> mSearchFields;

    // ---- controls ----
    QSplitter* splitMain = nullptr;  // pane "paneMain" (tabMain); "paneNips" while the NIP panel is open
    QWidget* paneMain = nullptr;
    QTabWidget* tabMain = nullptr;
    PatientsTab* patientsPage = nullptr;   // tabPatients (fraTab 0)
    ComposePage* composePage = nullptr;    // tabCompose
    PreviewPage* previewPage = nullptr;    // tabPreview
    InfoPage* infoPage = nullptr;          // tabInfo
    std::array<StatusPanel*, 3> StatusBar1{};   // the status bar's three panels
    QPlainTextEdit* txtDebugNotes = nullptr;
    ucNIPPanel* ucNIPPanel1 = nullptr;     // hidden; initialised at the load
    // The clipboard object of the Edit menu, bound to txtEditor.
    std::unique_ptr<cTextBox> mClipboard;

    // Every tool of the window by its ID.
    ToolRegistry& tools() { return mTools; }
    // The menu of a menu tool ("ID_Commands", "ID_Macros", ...); null when it is not one.
    QMenu* toolMenu(const QString& id) const;

    EditorToolbar* toolbar() const { return mToolbar; }
    ToolStates* toolStates() const { return mToolStates; }
    WindowLayout* layoutController() const { return mLayout; }
    CommandRouter* router() const { return mRouter; }
    DocumentLifecycle* lifecycle() const { return mLifecycle; }
    PreviewPrint* previewPrint() const { return mPreviewPrint; }
    CompanionHost* companions() const { return mCompanions; }

    // ==== composition (compose/): thin procedures delegating to the compose controller ====
    ComposeController* compose() const { return mCompose; }
    ComposeController* mCompose = nullptr;
    clsMenu* mTemplatesMenu = nullptr;  // the templates menu of the recipients dialog
    clsMenu* mMenuInsPop = nullptr;     // the insertables of the item at the caret
    // Builds the compose controller and fills the hooks it serves.
    void buildComposeSide();
    QString ParseClassListFromComposeWindow(const CLoadedDoc& doc) override;
    QString mGetNewClsList(QString& clsList) override;
    void DoBookMarks();
    void ID_NEXT_ITEM();
    void ID_PREVIOUS_ITEM();
    void ID_GO_NEXT();
    void ID_GO_PREVIOUS();
    void ID_GO_NEXT_FIELD();
    void ID_TREEVIEW_EXPAND();
    void ID_EDIT_USR_FLD();
    void ID_TAKE_DEFAULTS();
    void ID_UNDO();
    void ID_REDO();
    void ID_SELECTALL();
    void ID_REFRESH();
    void ID_InsertPicture();
    void ID_TOOLBAR_INSERTABLES();
    void ID_DELETE_THAT();
    void ID_LOADFILE_VCMD(const QString& key, const QString& table, const QString& third);
    void LoadItemMenu();
    void getDocInfoParameters(long ID, short docType, const QString& templateName, const QString& clslist);
    void writeTemplate(long ID, const QString& clslist);
    // ==== end of composition ====

    // ==== patients tab (patients/): thin procedures delegating to its controllers ====
    PatientsTree* patientsTree() const { return mPatientsTree; }
    PatientsSide* patientsSide() const { return mPatientsSide; }
    PatientsSide* mPatientsSide = nullptr;
    void buildPatientsSide();
    CTreeviewStruc CreatePatientTreeviewStruc(const QString& patientID, const QString& text, const QString& tag);
    CTreeviewStruc CreatePatientDummyStruc(const QString& patientID);
    CTreeviewStruc CreateReferralTreeviewStruc(const QString& patientID, long number);
    CTreeviewStruc CreateDocumentTreeviewStruc(const QString& patientID, const QString& key, const QString& text,
                                               short image);
    CTreeviewStruc CreateContactCorrespondenceTreeviewStruc(const QString& patientID, long number,
                                                            const QString& text, const QString& referenceID);
    CTreeviewStruc CreateInfoTreeviewStruc(int kind, const QString& text, const QString& patientID);
    bool AddNodeToTreeView(const CTreeviewStruc& s);
    void AddDocumentToTreeView(const CLoadedDoc& doc);
    void addDocumentNode(const CLoadedDoc& doc, long mainReferralID) override;
    void RenamePatientInTreeView(const QString& patientID, const QString& text);
    void RenameReferralInTreeView(long number, const QString& text);
    // Removes the node with that key and everything below it.
    void vRemoveNodeRecursive(const QString& key);
    bool WriteTreeview();
    void LoadCboFields();
    void vSearchFrameLayout();
    QString vResetSearchCriterion() const;
    bool vResetSearchControls() const;
    void ID_ADD_PATIENT();
    void ID_EDIT_PATIENT();
    void ID_ADD_CONTACT();
    void ID_EDIT_REFERRAL();
    void ID_DELETE_REFERRAL_COMPLETELY();
    // The contact editor the picker's "New" made: the window hears its events
    // (mFrmReferrals) until it unloads. The caller keeps owning it.
    void holdContactEditor(ContactEditor* editor);
    void ID_NEW_EXAM();
    void ID_CREATE_PRESCRIPTION();
    void vNewCorrespondenceToPatient();
    void vNewCorrespondenceToFile();
    void vNewCorrespondenceToContact();
    void vEditRecipients();
    // The recipients of the document with this key.
    void vEditRecipients(const QString& key);
    void myCfg_sendMessage(const QString& text);
    void ID_RENAME_DOCUMENT();
    void ID_CLONE_DOCUMENT();
    void ID_NEW_ATTACHMENT();
    bool AttMgrInit();
    AttachmentManager* attachmentManager() const;
    void vOpenNip(const QString& patientID, qint32 encounterID);
    // A context-menu choice by its caption, on the node with the key given
    // (the menu's node), or on the tree's selected node.
    void runTreeCommand(const QString& caption, const QString& nodeKey = QString());
    // ==== end of patients tab ====

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class DocumentLifecycle;
    friend class PreviewPrint;
    friend class CompanionHost;
    friend class WindowLayout;
    bool Form_QueryUnload();
    // The user's toolbar layout (or the designed one) with the tools of no document.
    void InitToolbar();
    // `mayTell`: the user may be told why the settings were not stored.
    void vStoreWindowLayout(bool mayTell = true);
    bool mExitStepsDone = false;
    bool mUnattendedExit = false;
    void registerCommands();
    void fillShellHooks();
    EditorSpeech* mSpeech = nullptr;
    // tabMain's area inside its tabs, whose size events run the layout.
    QWidget* mTabArea = nullptr;
    MacroPlayer* mMacros = nullptr;
    std::unique_ptr<CLoadedDoc> mCurrentDocument;
    preview::PreviewControl* mVS1 = nullptr;
    QPointer<CCfgSettingA> mCfgSetting;
    ToolRegistry mTools;
    EditorToolbar* mToolbar = nullptr;
    ToolStates* mToolStates = nullptr;
    WindowLayout* mLayout = nullptr;
    CommandRouter* mRouter = nullptr;
    DocumentLifecycle* mLifecycle = nullptr;
    PreviewPrint* mPreviewPrint = nullptr;
    CompanionHost* mCompanions = nullptr;
    PatientsTree* mPatientsTree = nullptr;
};
