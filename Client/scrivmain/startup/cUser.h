#pragma once
// The logged-on user of the main program: log-on name, the password typed at
// log-on, and the preferences kept in UserDB under "<user>_<key name>".
// Setters note each effective change; SaveUser writes back only those.
//
// Property kinds, as the callers see them:
//   text            QString getter and setter
//   text/16-bit     QString getter (decimal) and setter; held as a 16-bit number
//   text/Boolean    QString getter ("True"/"False") and setter; held as a Boolean
//   Boolean, 16-bit, 32-bit   bool, short and long getters and setters
//
// The dial-up password (Batch_InternetConnectionLogonPassword) is never
// written to UserDB: it goes to the desktop keyring when one answers, else it
// lives only as long as this object.
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class cUser {
public:
    // Where the dial-up password is kept. The default is the desktop keyring
    // (libsecret); tests put in a store of their own.
    struct SecretStore {
        std::function<bool(const QString& installation, const QString& user, const QString& secret)> store;
        std::function<bool(const QString& installation, const QString& user, QString& secret)> lookup;
        std::function<void(const QString& installation, const QString& user)> clear;
    };
    static void setSecretStore(const SecretStore& store);  // empty members: the keyring again
    static SecretStore secretStore();

    // The highest document type (Exam 1, Correspondence 2, Prescription 3).
    static constexpr short gDocTypeCount = 3;

    cUser();

    QString Name() const { return mName; }

    // Typed at log-on; never written to UserDB.
    QString Password() const { return mPassword; }
    void setPassword(const QString& value);

    // The user's specialty library; empty means none chosen yet.
    QString Specialty() const { return mSpecialty; }
    // An empty or unchanged text is ignored. A new library makes an open main
    // window reload its command and macro menus.
    void setSpecialty(const QString& value);

    QString DragonUsername() const { return mDragonUsername; }
    void setDragonUsername(const QString& value);
    QString Signature() const { return mSignature; }
    void setSignature(const QString& value);
    // text/16-bit: milliseconds before re-indexing fields.
    QString TimerInterval() const { return QString::number(mTimerInterval); }
    void setTimerInterval(const QString& value);
    QString EditorFontName() const { return mEditorFontName; }
    // The editor font every new user starts with.
    static QString defaultEditorFontName() { return QStringLiteral("Courier"); }
    void setEditorFontName(const QString& value);
    // text/16-bit: point size.
    QString EditorFontSize() const { return QString::number(mEditorFontSize); }
    void setEditorFontSize(const QString& value);
    // 0 none, 1 text file, 2 word-processor file, 3 preview file, 4 HTML.
    long SaveCopyType() const { return mSaveCopyType; }
    void setSaveCopyType(long value);
    // text/Boolean; stored inverted under DONT_ASK_SAVE_OPTIONS ("1" = not asked).
    QString AlwaysPromptForSaveOptions() const { return boolText(mAlwaysPromptForSaveOptions); }
    void setAlwaysPromptForSaveOptions(const QString& value);
    bool DontAskHdrCfg() const { return mDontAskHdrCfg; }
    void setDontAskHdrCfg(bool value);
    // text/16-bit.
    QString VSViewZoomFactor() const { return QString::number(mVSViewZoomFactor); }
    void setVSViewZoomFactor(const QString& value);
    QString PatientGreeting() const { return mPatientGreeting; }
    void setPatientGreeting(const QString& value);
    // Letterhead lines of a document type 0 to 3 (CR LF between lines). Other
    // types read as empty and change nothing; both are written to the error log.
    // Each type's letterhead is noted and saved on its own: SaveUser writes
    // only those that were changed.
    QString Header(short docType) const;
    void setHeader(short docType, const QString& value);

    // Batch delivery preferences (text/Boolean unless said otherwise).
    QString Batch_UseCurrentPatient() const { return boolText(mBatch_UseCurrentPatient); }
    void setBatch_UseCurrentPatient(const QString& value);
    QString Batch_UseDateRange() const { return boolText(mBatch_UseDateRange); }
    void setBatch_UseDateRange(const QString& value);
    QString Batch_DateRangeIndex() const { return QString::number(mBatch_DateRangeIndex); }  // text/16-bit
    void setBatch_DateRangeIndex(const QString& value);
    QString Batch_UseNotPrinted() const { return boolText(mBatch_UseNotPrinted); }
    void setBatch_UseNotPrinted(const QString& value);
    QString Batch_UseFinalized() const { return boolText(mBatch_UseFinalized); }
    void setBatch_UseFinalized(const QString& value);
    QString Batch_UseManual() const { return boolText(mBatch_UseManual); }
    void setBatch_UseManual(const QString& value);
    // "Dial-up", "LAN" or empty.
    QString Batch_InternetConnectionType() const { return mBatch_InternetConnectionType; }
    void setBatch_InternetConnectionType(const QString& value);
    bool Batch_InternetConnectAutomatically() const { return mBatch_InternetConnectAutomatically; }
    void setBatch_InternetConnectAutomatically(bool value);
    QString Batch_InternetConnectionName() const { return mBatch_InternetConnectionName; }
    void setBatch_InternetConnectionName(const QString& value);
    QString Batch_InternetConnectionLogonName() const { return mBatch_InternetConnectionLogonName; }
    void setBatch_InternetConnectionLogonName(const QString& value);
    // Read from the keyring on first use; kept there by SaveUser.
    QString Batch_InternetConnectionLogonPassword() const;
    void setBatch_InternetConnectionLogonPassword(const QString& value);
    QString Batch_TransmissionPrefs_Deliver() const { return boolText(mBatch_TransmissionPrefs_Deliver); }
    void setBatch_TransmissionPrefs_Deliver(const QString& value);
    QString Batch_TransmissionPrefs_Print() const { return boolText(mBatch_TransmissionPrefs_Print); }
    void setBatch_TransmissionPrefs_Print(const QString& value);
    // 0 plain text, 1 HTML attachment, 2 word-processor attachment.
    short Batch_EmailAttachmentPrefs() const { return mBatch_EmailAttachmentPrefs; }
    void setBatch_EmailAttachmentPrefs(short value);
    QString Batch_EmailFromName() const { return mBatch_EmailFromName; }
    void setBatch_EmailFromName(const QString& value);
    QString Batch_EmailFromAddress() const { return mBatch_EmailFromAddress; }
    void setBatch_EmailFromAddress(const QString& value);
    QString Batch_EmailMailServer() const { return mBatch_EmailMailServer; }
    void setBatch_EmailMailServer(const QString& value);
    // The SMTP server's port ("0": the security's usual port), its security
    // ("STARTTLS" or "TLS") and the SMTP log-on name; the SMTP password lives
    // in the desktop keyring only (keyring::storeMailPassword).
    QString Batch_EmailServerPort() const { return mBatch_EmailServerPort; }
    void setBatch_EmailServerPort(const QString& value);
    QString Batch_EmailSecurity() const { return mBatch_EmailSecurity; }
    void setBatch_EmailSecurity(const QString& value);
    QString Batch_EmailLogonName() const { return mBatch_EmailLogonName; }
    void setBatch_EmailLogonName(const QString& value);
    QString Batch_SenderFaxNumber() const { return mBatch_SenderFaxNumber; }
    void setBatch_SenderFaxNumber(const QString& value);
    QString Batch_SenderFaxCompany() const { return mBatch_SenderFaxCompany; }
    void setBatch_SenderFaxCompany(const QString& value);
    QString Batch_SenderFaxDepartment() const { return mBatch_SenderFaxDepartment; }
    void setBatch_SenderFaxDepartment(const QString& value);
    // Marked changed on every assignment, equal or not.
    QString Batch_SenderVoiceNumber() const { return mBatch_SenderVoiceNumber; }
    void setBatch_SenderVoiceNumber(const QString& value);

    // Pane sizes of the main window.
    long TextboxHeight() const { return mTextboxHeight; }
    void setTextboxHeight(long value);
    long TreeviewWidth() const { return mTreeviewWidth; }
    void setTreeviewWidth(long value);
    long MainPanelWidth() const { return mMainPanelWidth; }
    void setMainPanelWidth(long value);

    // Fills the object from UserDB of the main connection. A stored value that
    // cannot be read keeps its preference's default and is logged; the other
    // rows are still read.
    void LoadUser(const QString& userName);
    // Writes the preferences changed since the last load or save.
    // False when a value could not be written (the changes stay noted).
    bool SaveUser();

    // Names (UserDB key names) of the preferences changed since the last load
    // or save, in order; one entry per effective assignment.
    QStringList changeList() const { return mChanged; }

    // The default text of each of the four letterheads.
    static QString defaultHeaderText();

private:
    static QString boolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
    bool setText(QString& member, const QString& value, const char* keyName);
    bool setTextShort(short& member, const QString& value, const char* keyName, const char* property);
    bool setTextBool(bool& member, const QString& value, const char* keyName, const char* property);
    void mark(const char* keyName) { mChanged << QString::fromLatin1(keyName); }
    bool applyStored(const QString& pref, const QString& value);
    QString keyringInstallation() const;
    // The UserDB key name of a type's letterhead ("Header", "ExamHeader", ...),
    // and the type of such a name (-1 for any other name).
    static QString headerKeyName(short docType);
    static short headerTypeOf(const QString& keyName);

    QString mName;
    QString mPassword;
    QString mDragonUsername;
    QString mSpecialty;
    QString mSignature;
    short mTimerInterval = 2000;
    QString mEditorFontName = defaultEditorFontName();
    short mEditorFontSize = 10;
    short mSaveCopyType = 0;
    bool mAlwaysPromptForSaveOptions = false;
    bool mDontAskHdrCfg = false;
    short mVSViewZoomFactor = 168;
    QString mPatientGreeting;
    std::array<QString, gDocTypeCount + 1> mHeader;
    bool mBatch_UseCurrentPatient = false;
    bool mBatch_UseDateRange = false;
    short mBatch_DateRangeIndex = 0;
    bool mBatch_UseNotPrinted = false;
    bool mBatch_UseFinalized = false;
    bool mBatch_UseManual = false;
    QString mBatch_InternetConnectionType;
    bool mBatch_InternetConnectAutomatically = true;
    QString mBatch_InternetConnectionName;
    QString mBatch_InternetConnectionLogonName;
    mutable QString mBatch_InternetConnectionLogonPassword;
    mutable bool mDialupPasswordLooked = false;
    bool mDialupPasswordInUserDB = false;  // an old plain-text row to blank at the next save
    bool mBatch_TransmissionPrefs_Deliver = true;
    bool mBatch_TransmissionPrefs_Print = true;
    short mBatch_EmailAttachmentPrefs = 1;
    QString mBatch_EmailFromName = QStringLiteral("My Name");
    QString mBatch_EmailFromAddress = QStringLiteral("My Email Address");
    QString mBatch_EmailMailServer = QStringLiteral("mail.example.com");
    QString mBatch_EmailServerPort = QStringLiteral("0");
    QString mBatch_EmailSecurity = QStringLiteral("STARTTLS");
    QString mBatch_EmailLogonName;
    QString mBatch_SenderFaxNumber = QStringLiteral("123-4567");
    QString mBatch_SenderFaxCompany = QStringLiteral("Your Company");
    QString mBatch_SenderFaxDepartment = QStringLiteral("Your Department");
    QString mBatch_SenderVoiceNumber = QStringLiteral("Your Voice Number");
    long mTextboxHeight = 3900;
    long mTreeviewWidth = 2520;
    long mMainPanelWidth = 10000;
    QStringList mChanged;
};
