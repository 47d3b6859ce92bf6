#pragma once
// "Macro Creator": creates, edits, orders and deletes the macros (cmdMacros)
// of one specialty library, and keeps the main window's Macros menu in step.
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QVariant>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMenuBar;
class QPushButton;

class frmMacroList : public QDialog {
    Q_OBJECT
public:
    // A new form, held in the process-wide reference until it closes.
    static frmMacroList* create(QWidget* parent = nullptr);
    static frmMacroList* current();

    QString Specialty;

    void display();
    // Everything display does before it shows the form (tests drive the form shown modeless).
    void prepareDisplay();
    void clearElements();
    bool checkReqFlds();
    bool SaveMacro();
    void cmdSave_Click();
    long getNewMacroRefID(bool* readable = nullptr);
    void MacroMenuUpdate();
    void MacroMenuItemRemove(const QString& text);
    void UpdateCommandList();

    // Event handlers, public so that tests and the menus reach them.
    void cmdNew_Click();
    void cmdDelete_Click();
    void cmdClose_Click();
    void cmdEditCommands_Click();
    void cmdAddProc_Click(int index);
    void cmdUp_Click();
    void cmdDown_Click();
    void mnuMacroItems_Click(int index);
    void mnuFileClose_Click();

    QLineEdit* txtCmdText = nullptr;
    QLineEdit* txtDescr = nullptr;
    QLabel* lblMacroName = nullptr;
    QCheckBox* chkDisplayInPatientsTab = nullptr;
    QListWidget* lstVCmds = nullptr;
    QListWidget* lstProcList = nullptr;
    QPushButton* cmdAddProc[2] = {nullptr, nullptr};
    QPushButton* cmdUp = nullptr;
    QPushButton* cmdDown = nullptr;
    QPushButton* cmdNew = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdEditCommands = nullptr;
    QPushButton* cmdHelp = nullptr;
    QPushButton* cmdClose = nullptr;
    QGroupBox* fraProperties = nullptr;
    QGroupBox* fraSequence = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* mnuFile = nullptr;
    QList<QAction*> mnuFileItems;  // by the design's index: 0 New, 1 Save, 2 Delete, 4 Command Creator, 10 Close
    QMenu* mnuMacro = nullptr;
    QList<QAction*> mnuMacroItems;
    QMenu* mnuHelp = nullptr;

    bool isNewMacro() const { return mNew; }
    bool hasUnsavedChanges() const { return mChanged; }
    long loadedReferenceID() const { return mRefID; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit frmMacroList(QWidget* parent);
    QString getNewMacroName();
    void vAddMacroMenuItem(const QString& text, long referenceID);
    void vEnableEditing(bool b);
    bool bCanSaveMacro() const;
    bool bConfirmLeaveMacro();
    void markChanged();
    // A save of the loaded macro that found no row: said, and the menus drop it.
    void vForgetDeletedMacro();
    void lstVCmds_Click();
    void lstProcList_Click();

    // The loaded macro's columns as stored when it was loaded (or last saved).
    struct Loaded {
        QVariant procName, VCmd, description, procList, show;
    } mLoaded;
    bool mNew = true;
    bool mChanged = false;
    bool mEditing = false;
    int mMenuIndex = -1;
    long mRefID = -1;
    bool mFilling = false;
};
