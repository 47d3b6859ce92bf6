#pragma once
// "Command Creator": the voice commands (VcCmds) of one specialty library:
// change the text of any command, make template and insertable commands
// from the library's menus, and delete them; the main window's Commands menu
// is kept in step.
#include <QDialog>
#include <QPointer>

#include "voice/CommandTables.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

// The library last chosen in the command editor; the macro editor opens on it.
extern QString gEditorSpecialty;

class frmVCmd : public QDialog {
    Q_OBJECT
public:
    static frmVCmd* create(QWidget* parent = nullptr);
    static frmVCmd* current();

    void display();
    // Everything display does before it shows the form (tests drive the form shown modeless).
    void prepareDisplay();
    QString Specialty() const { return mSpecialty; }
    void setSpecialty(const QString& library);
    QString ClassName() const { return mClassName; }
    void setClassName(const QString& classKey);
    QString CmdType() const { return mCmdType; }
    void setCmdType(const QString& type);
    void clearElements();
    long getNewVCmdRefID(bool* readable = nullptr);
    void UpdateSpecialtyList();
    void UpdateTemplateList();
    void UpdateInsertableList();
    void UpdateCommandList();

    // Event handlers.
    void lstVCmd_Click();
    void lstVCmd_DblClick();
    void cmdVCmd_Click(int index);
    void cmdTemplatesMenu_Click();
    void cmdInsertablesMenu_Click();
    void cmdClose_Click();
    void cmdEditMacros_Click();

    QComboBox* cboSpecialty = nullptr;
    QGroupBox* fraList = nullptr;
    QListWidget* lstVCmd = nullptr;
    QPushButton* cmdVCmd[3] = {nullptr, nullptr, nullptr};
    QGroupBox* fraCmdDetails = nullptr;
    QLineEdit* txtVCmd = nullptr;
    QLabel* lblDescr = nullptr;
    QLabel* lblProcName = nullptr;
    QLabel* lblWindow = nullptr;
    QLabel* lblID = nullptr;
    QGroupBox* fraTmplt = nullptr;
    QPushButton* cmdTemplatesMenu = nullptr;
    QLabel* lblNoTemplates = nullptr;
    QLabel* lblTmpltNm = nullptr;
    QLabel* lblTmpltFlNm = nullptr;
    QGroupBox* fraIns = nullptr;
    QComboBox* cboClass = nullptr;
    QLabel* lblInsertableClass = nullptr;
    QPushButton* cmdInsertablesMenu = nullptr;
    QLabel* lblNoInsertables = nullptr;
    QLabel* lblInsNm = nullptr;
    QLabel* lblInsFlNm = nullptr;
    QWidget* picButtons = nullptr;
    QPushButton* cmdEditMacros = nullptr;
    QPushButton* cmdClose = nullptr;

    bool textChanged() const { return mTextChanged; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The bodies of the procedures that trap their own failures.
    void setSpecialtyBody(const QString& library);
    void setClassNameBody(const QString& classKey);
    void updateSpecialtyListBody();
    void updateInsertableListBody();
    // Logs and shows the catch-all line of one of them.
    void reportFailure(const QString& procedure, int number, const QString& description);
    // A template or insertable was chosen: the form shows a new command for it.
    void startNewCommand(QLabel* keyLabel, QLabel* nameLabel, const QString& key, const QString& name,
                         const QString& commandText, const QString& description, const QString& procName,
                         const QString& cmdType);
    explicit frmVCmd(QWidget* parent);
    // The overwrite question for a text taken by another command or macro;
    // false when the user keeps what is there (or the text may not be taken,
    // or who uses it could not be read). What the answer takes away is left
    // in `overwrite`, for the save's own transaction.
    bool confirmTextFree(const QString& text, long ownReferenceID, commandtables::Overwrite* overwrite);
    // After an overwrite stored: the main window's menus drop what it took away.
    void forgetOverwritten(const commandtables::Overwrite& overwrite);
    void selectListEntry(const QString& text);
    // After a rename that changed no row (`ran`: the statement ran; it failed
    // otherwise and said so): the list entry, the Commands menu and the box
    // show the command's stored text, or lose it when another workstation
    // deleted it, which is then said. `listed` is the entry's text before.
    void showStoredCommand(long id, const QString& listed, bool ran);
    void setTextEditable(bool on);
    bool chooseFromLibrary(bool templates, QString* key, QString* name);

    QString mSpecialty;
    QString mClassName;
    QString mCmdType;
    bool mTextChanged = false;
    // The command text shown as stored when the command was chosen (or last
    // saved): a rename is written only while the row still holds it.
    QString mLoadedText;
    bool mBusy = false;
    bool mSystemAction = false;
    // A list of the library that could not be read (said): choosing the
    // library again reads its lists again.
    bool mListsUnread = false;
};
