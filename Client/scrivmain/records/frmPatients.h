#pragma once
// The patient editor ("Patient Properties"): built at load from the
// configured patient fields (one label and entry control per field on a
// scrolling page), with the typing rules per display type, the checks and
// the write through the patient record, the worksheet page and voice entry.
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVector>
#include <memory>

#include "records/TabOrder.h"

class QComboBox;
class QLabel;
class QMenuBar;
class QAction;
class QPushButton;
class QScrollBar;
class QTabBar;
class QTabWidget;
class QTextEdit;
class QLineEdit;
class QTimer;
class EntryLineEdit;
class axdate;
class cPatient;
namespace speech {
class CustomDictation;
class MicButton;
class VoiceMenu;
}  // namespace speech

class frmPatients : public QDialog {
    Q_OBJECT
public:
    // One patient field and the controls built for it.
    struct FieldDesc {
        enum Kind { Text, List, Date, Deleted };
        int index = 0;
        QString name;         // upper case
        QString displayType;  // as stored
        QString upperType;
        QString caption;
        short required = 0;
        short maxLength = 0;
        Kind kind = Text;
        int box = -1;
        int list = -1;
        int date = -1;
        int slot = -1;  // -1: no grid place (REFERRALSOURCE)
        QLabel* label = nullptr;
    };

    explicit frmPatients(QWidget* parent = nullptr);
    ~frmPatients() override;

    bool EditMode = false;
    short AccountNumberBox = 0;
    QString CurrentFieldType;

    void AllSet();
    bool AddNewPatient();
    // Shows the editor modally; a run answered from an answers file
    // (SCRIVANA_UI_ANSWERS) answers it from there instead (runScripted).
    void showModal();
    void ID_CANCEL();
    void ID_SAVE_RECORD();
    void ShowFields();

    // Lookups by field name (upper case).
    QVariant szGetFieldValue(const QString& fieldName) const;
    short iGetFieldControlIndex(const QString& fieldName) const;
    const QVector<FieldDesc>& fields() const { return mFields; }
    const FieldDesc* field(const QString& name) const;
    QWidget* controlOf(const FieldDesc& f) const;

    // Steps the tests and the voice handling drive.
    void vClearFields();
    bool bCheckDateRange(int d);
    void vLoadWorksheetTabs(const QString& patientID);
    void WSTabstrip_Click();
    void VCmdPatients_CommandRecognized(long id);
    void dgnMainDictationObject_ContextRequested();
    void dgnMainDictationObject_TextRecognized(const QString& text, int selStart, int selLength);
    void vPlaceFieldControls();
    bool bIsFieldVisible(QWidget* c) const;
    void vScrollFieldIntoView(QWidget* c);
    void vFormatPhoneField();
    void vFormatSSField();
    // The zip rule: the digits, with "-" after the fifth when there are more.
    void vFormatZipField(QLineEdit* box);

    int boxCount() const { return mBoxCount; }
    int dateCount() const { return mDateCount; }
    int listCount() const { return mListCount; }
    int birthDateCtl() const { return mBirthDateCtl; }
    int injuryDateCtl() const { return mInjuryDateCtl; }
    int currentBox() const { return mCurrentBox; }
    QString fieldKind() const { return mFieldKind; }
    QString pendingMessage() const { return mMessage; }
    const TabOrder& tabOrder() const { return mTabs; }
    bool saved() const { return mSaved; }

    // Controls.
    QTabWidget* TabStrip1 = nullptr;
    QVector<QWidget*> fraTab;
    QWidget* fraFields = nullptr;
    QLabel* lblPatientDB = nullptr;
    QVector<QLabel*> patLabel;  // by field index; null where a field has no label
    QVector<EntryLineEdit*> patBox;
    QVector<QComboBox*> cboList;
    QVector<axdate*> date1;
    QScrollBar* VScroll1 = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdDatabaseHelp = nullptr;
    QPushButton* cmdCancel = nullptr;
    QTimer* timResizeControls = nullptr;
    QTimer* timMessage = nullptr;
    QTabBar* WSTabstrip = nullptr;
    QTextEdit* txtDetails = nullptr;
    QLineEdit* txtPatientDetails = nullptr;
    QPushButton* cmdDetailsFont = nullptr;
    QMenuBar* mnuBar = nullptr;
    QAction* mnuFileItems = nullptr;
    speech::MicButton* DgnMicBtn1 = nullptr;
    speech::CustomDictation* dgnMainDictationObject = nullptr;
    std::unique_ptr<speech::VoiceMenu> VCmdPatients;

signals:
    void OnLoad();
    void OnUnload();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void reject() override;
    void accept() override;

private:
    cPatient* patient() const;
    void Form_Load();
    void Form_QueryUnload();
    void vSetupVoiceCommands();
    void vBuildFields();
    void vSetFieldCaptions();
    void vSetupTabPages();
    void fitHistoryPage();
    void Form_Resize();
    void vSetupScrollBar();
    void VScroll1_Change();
    void vFocusFirstField();
    void TabStrip1_Click();
    void vSelectFieldText();
    void placeAtSlot(QWidget* w, int slot, int& row, int& rowTop);
    EntryLineEdit* makeBox(int k);
    QComboBox* makeList(int j);
    axdate* makeDate(int d);
    void vFillListField(const QString& definition, QComboBox* list);
    // Entry (typing, formatting, lists, dates).
    void patBox_KeyPress(int k, int& code);
    void patBox_Change(int k);
    void patBox_GotFocus(int k);
    void patBox_LostFocus(int k);
    void patBox_Click(int k);
    void cboList_GotFocus(int j);
    void cboList_LostFocus(int j);
    // The list's choice changed (a key, a click, a word spoken).
    void cboList_Change(int j);
    void date1_GotFocus(int d);
    void date1_LostFocus(int d);
    void onFocusChanged(QWidget* old, QWidget* now);
    void showMessageLater(const QString& text);
    void timMessage_Timer();
    void spokenDate(axdate* date, const QString& S);
    // Save.
    bool processInputs();
    bool bCheckRequiredFields();
    // False (after saying so) when a new patient's typed Patient ID is taken.
    bool bCheckTypedPatientID();
    bool vWritePatient();
    QString typeOf(const QString& fieldName) const;
    QString valueOf(const FieldDesc& f) const;

    QVector<FieldDesc> mFields;
    bool mLoading = false;
    int mBoxCount = 0;
    int mDateCount = 0;
    int mListCount = 0;
    int mFirstNameBox = 0;
    int mLastNameBox = 0;
    int mStateBox = 0;
    int mSSNumberBox = 0;
    int mBirthDateCtl = -1;
    int mInjuryDateCtl = -1;
    int mCurrentBox = 0;
    QString mFieldKind;
    bool mDateHasFocus = false;
    int mCurrentDate = 0;
    bool mListHasFocus = false;
    int mCurrentList = 0;
    bool mStateListActive = false;
    bool mSettingText = false;
    QString mMessage;
    bool mSaved = false;
    bool mUnloaded = false;
    void runScripted();
    bool mResizing = false;
    // Left edge (twips) of the left column's controls: right of the widest caption.
    int mLeftColumn = 1740;
    // Width (twips) the widest caption needs in the font in use.
    int mCaptionNeed = 1605;
    QString mLoadedAccountNumber;
    // Each field as ShowFields showed it (its control's value) and as it is
    // stored: a save writes only the fields whose controls now differ.
    struct ShownValue {
        QString shown;
        QString stored;
    };
    QHash<QString, ShownValue> mShown;
    TabOrder mTabs;
};
