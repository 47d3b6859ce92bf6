#pragma once
// The contact editor ("Contacts"): one label and text field per column of the
// contact field list, the contact-type and state lists, a check box per
// transmission medium, and the load and save of one row of Referrals.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVector>
#include <memory>

#include "records/TabOrder.h"

class QCheckBox;
#include <QComboBox>
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class EntryLineEdit;
class axdate;
namespace speech {
class CustomDictation;
class MicButton;
class VoiceMenu;
}  // namespace speech

class frmRefMgr : public QDialog {
    Q_OBJECT
public:
    explicit frmRefMgr(QWidget* parent = nullptr);
    ~frmRefMgr() override;

    // The field-type number of the speech handling (nothing sets it but the set-up).
    short FieldType = 0;
    // Follows mStateListActive.
    short StateListActive = 0;
    // The voice menu, released when the form unloads.
    std::unique_ptr<speech::VoiceMenu> VCmdMenu;

    void AllSet();
    void ID_CANCEL();
    void ID_SAVE_RECORD();
    bool ID_SAVE_REFERRAL();
    void LoadMediaChecks();
    void loadRefTypeCombo();
    QComboBox* MyCombo() const { return mMyCombo; }
    void setMyCombo(QComboBox* combo) { mMyCombo = combo; }
    void setReferralID(long number);
    QString PatientID() const { return mPatientID; }
    void setPatientID(const QString& id);
    QString patientName() const { return mPatientName; }
    void startDragon();
    void setPatientName(const QString& name);
    void ShowFields();
    void setTabIndex();
    void formatSSField();
    void formatPhoneField();
    void selectAll();

    // A command of the voice menu (1 to 6).
    void VCmdReferrals_CommandRecognized(long id);
    // The dictation target's question and its recognised text.
    void dgnMainDictationObject_ContextRequested();
    void dgnMainDictationObject_TextRecognized(const QString& text, int selStart, int selLength);

    // State read by the tests and the speech handling.
    bool editMode() const { return mEditMode; }
    // True when a read that fills the form failed or broke off (said by the
    // query class): the form is not shown, and the next opening reads again.
    bool readFailed() const { return mReadFailed; }
    long referralNumber() const { return mReferralNumber; }
    long proposedNumber() const { return mProposedNumber; }
    int currentField() const { return mCurrentField; }
    QString fieldKind() const { return mFieldKind; }
    bool stateListActive() const { return mStateListActive; }
    bool listHasFocus() const { return mListHasFocus; }
    const TabOrder& tabOrder() const { return mTabs; }
    QString pendingMessage() const { return mMessage; }
    // The media text of the ticked boxes.
    QString szGetMediaPref() const;

    // Controls.
    QGroupBox* fraRefDatabase = nullptr;
    QGroupBox* Frame1 = nullptr;
    QVector<QCheckBox*> chkMedia;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdHelp = nullptr;
    QPushButton* cmdClose = nullptr;
    speech::MicButton* DgnMicBtn1 = nullptr;
    QVector<QLabel*> refLabel;
    QVector<EntryLineEdit*> refBox;
    QComboBox* cboRefTypes = nullptr;
    QComboBox* cboRefStates = nullptr;
    QLabel* lblStatus = nullptr;
    QTimer* timMessage = nullptr;
    axdate* axdate1 = nullptr;
    speech::CustomDictation* dgnMainDictationObject = nullptr;

signals:
    void OnLoad();
    void OnUnload();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void reject() override;
    void accept() override;

private:
    void Form_Load();
    void Form_QueryUnload();
    void LoadRefFrame();
    void fitToCaptions();
    void vShowMediaPref();
    void cmdHelp_Click();
    void timMessage_Timer();
    void showMessageLater(const QString& text);
    QLabel* makeLabel(int i);
    EntryLineEdit* makeBox(int i);
    void wireBox(int i);
    // 8.106 handlers
    void refBox_Change(int i);
    void refBox_GotFocus(int i);
    void refBox_LostFocus(int i);
    void refBox_KeyPress(int i, int& code);
    void refBox_KeyDown(int i, int key);
    void cboRefStates_GotFocus();
    void cboRefStates_Change();
    void cboRefStates_LostFocus();
    void cboRefTypes_GotFocus();
    void cboRefTypes_LostFocus();
    QString completeFrom(const QString& column, const QString& typed);
    int columnTextField(const QString& fieldName) const;

    QString mPatientID;
    QString mPatientName;
    QPointer<QComboBox> mMyCombo;
    bool mSettingText = false;
    bool mFieldsBuilt = false;
    bool mStateListActive = false;
    bool mListHasFocus = false;
    int mCurrentField = 0;
    QString mFieldKind;
    QString mMessage;
    long mReferralNumber = 0;
    long mProposedNumber = 0;
    bool mEditMode = false;
    bool mReadFailed = false;
    bool mUnloaded = false;
    TabOrder mTabs;
};
