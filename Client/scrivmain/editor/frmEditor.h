#pragma once
// The main window. For now a plain frame: title, status bar, a File menu with
// Exit and a Help menu with the about box. Its load counts itself in
// gMainWindowLoadCount and logs the user on in the status bar.
#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "document/DocumentHost.h"

class QAction;
class QMenu;
class QCloseEvent;
class EditorSpeech;
class MacroPlayer;
class QTabWidget;
class CLoadedDoc;
class CCfgSettingA;
namespace preview {
class PreviewControl;
}
class ucNIPPanel;
class ComposePage;
class ComposeController;
class clsMenu;
#include "editor/ToolRegistry.h"

// True once the main window's load has built its menus and tools.
extern bool gMainWindowReady;
// The message of the last speech start-up that did not end in "Success"; empty otherwise.
extern QString gSpeechStartupMessage;

class frmEditor : public QMainWindow, public DocumentHost {
    Q_OBJECT
public:
    explicit frmEditor(QWidget* parent = nullptr);
    ~frmEditor() override;

    // The window's load; runs inside LoadMainWindow. When its log-on step
    // fails it unloads the window and asks the splash for the log-on again.
    void Form_Load();

    // Shows and enables the toolbar tools of the named tab.
    void ShowToolbarButtons(const QString& tabName, const QString& text = QString());
    // The log-on form changed the user while the window is open.
    void ChangeUser();
    // The user's specialty library changed: reloads the command and macro menus.
    void ChangedSpecialty();
    // Log on as another user (refused while a document is open).
    void vLogInAgain();
    // Shows the about box (the splash in its third mode), modally.
    void ID_ABOUT_BOX();
    // The preferences dialog, modally.
    void ID_PROPERTIES();
    // The patient-field administration, modally.
    void ID_PATIENT_FIELDS();

    // Speech: set-up (or release, with speech off) for the current user, and
    // the microphone on or off (Ctrl+/ and by voice).
    QString setupDragon(bool& keepOption);
    void MicrophoneStatus_Toggle();
    // Macros: the Macros menu and buttons of the user's library, playback by number.
    void vLoadMacros();
    void vRunMacroMenuItem(const QString& referenceID);
    void MacroMenuItemAdd(const QString& vcmd, long referenceID, const QString& specialty,
                          const QString& description);
    void MacroMenuItemRemove(const QString& vcmd);
    void MacroMenuItemRename(long referenceID, const QString& vcmd);
    // The macro and voice-command editors, modally.
    void ID_MACRO_CREATOR();
    void ID_CommandCreator();

    EditorSpeech* speech() const { return mSpeech; }
    MacroPlayer* macros() const { return mMacros; }

    bool bDocumentOpen = false;

    // ---- the document and its preview ----
    // DocumentHost: what the document classes and the layout ask of this window.
    CLoadedDoc* currentDocument() override { return mCurrentDocument.get(); }
    preview::PreviewControl* VS1() override { return mVS1; }
    bool CreateAndShowVSViewFiles() override;
    void setRenderedCfgSetting(CCfgSettingA* cfg) override;
    // Makes a document the current one (the window owns it from then on).
    void setCurrentDocument(std::unique_ptr<CLoadedDoc> doc);
    // Loads the stored document with that key as the current one and previews it.
    bool PreviewDocumentByKey(const QString& key);
    // Discards the preview without drawing a letterhead.
    void vClearInfoTab();
    // File menu commands: preview by key, print, save as, open a saved copy.
    void ID_PREVIEW_DOCUMENT();
    void ID_PRINT();
    void ID_SAVE_AS();
    void ID_OPEN_FILE();
    // Records that the document with that key was printed; the delivery form
    // calls it for each document it prints. True when the row was written.
    bool LogPrint(const QString& key);
    // Opens a ".kzv" copy into the preview.
    bool OpenKzvFile(const QString& path);

    QTabWidget* tabMain = nullptr;
    // The compose tab's page (text box, item tree, value list).
    ComposePage* composePage = nullptr;
    // Every tool of the window by its ID.
    ToolRegistry& tools() { return mTools; }
    QAction* mnuFilePreview = nullptr;
    QAction* mnuFilePrint = nullptr;
    QAction* mnuFileSaveAs = nullptr;
    QAction* mnuFileOpen = nullptr;

    QMenu* mnuFile = nullptr;
    QAction* mnuFileExit = nullptr;
    QMenu* mnuTools = nullptr;
    QAction* mnuToolsPreferences = nullptr;
    QAction* mnuToolsPatientFields = nullptr;
    QAction* mnuToolsMacroCreator = nullptr;
    QAction* mnuToolsCommandCreator = nullptr;
    QMenu* mnuMacros = nullptr;  // the "ID_Macros" tool's menu
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpAbout = nullptr;
    ucNIPPanel* ucNIPPanel1 = nullptr;  // hidden; Initialize at the load

    // ==== composition (compose/): thin procedures delegating to the compose controller ====
    ComposeController* compose() const { return mCompose; }
    ComposeController* mCompose = nullptr;
    clsMenu* mTemplatesMenu = nullptr;  // the templates menu of the recipients dialog
    clsMenu* mMenuInsPop = nullptr;     // the insertables of the item at the caret
    // Builds the compose controller, its hooks and the window side it needs
    // until the shell brings its own (editor/ComposeMenus.cpp).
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

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool logOnStep();
    void registerCommands();
    EditorSpeech* mSpeech = nullptr;
    MacroPlayer* mMacros = nullptr;
    bool mExiting = false;
    std::unique_ptr<CLoadedDoc> mCurrentDocument;
    preview::PreviewControl* mVS1 = nullptr;
    QPointer<CCfgSettingA> mCfgSetting;
    ToolRegistry mTools;
};
