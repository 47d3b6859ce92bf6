#pragma once
// "User Administration": the user manager's working window. A tab strip over
// five frames: the user list, the user editor, the connected users, database
// backup and compaction, and the provider records.
#include <QVariantMap>
#include <QVector>
#include <QWidget>

#include "MaskedEdit.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QTabBar;

// One Provider row as the tab reads it: ProviderID, the text columns, Scope.
using ProviderRow = QVector<QVariant>;

class frmAdmin : public QWidget {
    Q_OBJECT
public:
    explicit frmAdmin(QWidget* parent = nullptr);
    ~frmAdmin() override;

    // ---- window ----
    QTabBar* TabStrip1;
    QGroupBox* fraTab[5];
    QPushButton* cmdExit;
    QPushButton* cmdHelp;
    int iTabUserList = 1, iTabEditUser = -1, iTabConnections = 2, iTabDatabase = 3, iTabProviderInfo = 4;
    void ShowTabs(const bool& AllowEditUser);
    // Selects the tab at a position (1-based), as a click on it does.
    void selectTab(int position);
    int currentFrame() const;
    void cmdExit_Click();
    void cmdHelp_Click();
    void cmdCancel_Click();
    // False when a setting could not be written (said): none of them is then.
    bool vSaveIdentity();
    bool providerTabShown() const { return mProviderTabShown; }

    // ---- user list and editor ----
    QListWidget* lstUsers;
    QListWidget* lstGroups;
    QPushButton* cmdNewUser;
    QPushButton* cmdEditUser;
    QPushButton* cmdDeleteUser;
    QPushButton* cmdDeleteGrp;
    QLineEdit* txtUserName;
    QLineEdit* txtOldPassword;
    QLineEdit* txtNewPassword;
    QLabel* lblOldPassword;
    QLabel* lblNewPassword;
    QComboBox* cboGrps;
    QCheckBox* chkRead;
    QCheckBox* chkWrite;
    QCheckBox* chkDelete;
    QComboBox* cboSpecialty;
    QComboBox* cboDragonUser;
    QLabel* lblDragonUser;
    QPushButton* cmdSaveUser;
    QPushButton* cmdCancel;
    QPushButton* cmdTestUser;
    bool mNewUser = false;
    bool mFillingLists = false;
    bool mDragonUserChosen = false;

    bool LoadSecurityUsersAndGroups();
    // False when the libraries could not be read (said): the list then holds nothing.
    bool vLoadSpecialties();
    void vLoadDragonUsers();
    void vPrepareNewUser();
    void vLoadUser(const QString& name);
    bool bNameInCollection(const QString& name);
    bool bUserChanged(const QString& name);
    bool vSaveUserKeys(const QString& name, const QString& group, int level);
    bool deleteUserDB(const QString& thsNM);
    bool AddUser();
    // What the editor changed of an existing account, against what it loaded.
    struct UserChanges {
        bool rights = false, group = false, specialty = false, profile = false, password = false;
        bool any() const { return rights || group || specialty || profile || password; }
    };
    UserChanges userChanges() const;
    bool SetPermissions(const QString& name);
    void cmdNewUser_Click();
    void cmdEditUser_Click();
    void cmdSaveUser_Click();
    void cmdDeleteUser_Click();
    void cmdTestUser_Click();
    void lstUsers_Click();
    void txtUserName_Change();
    // The group the editor shows for an account.
    QString accountGroup(const QString& name);

    // ---- connected users ----
    QListWidget* lstConUsr;
    QPushButton* cmdRefreshUsr;
    void cmdRefreshUsr_Click();
    int rosterRefreshes() const { return mRosterRefreshes; }

    // ---- database ----
    QLabel* lblBackupLocation;
    QLineEdit* txtBackupLocation;
    QPushButton* cmdBrowseForBackupLocation;
    QPushButton* cmdDBBackup;
    QPushButton* cmdCompactDatabase;
    QLabel* lblBackupResult;
    void cmdBrowseForBackupLocation_Click();
    void cmdDBBackup_Click();
    void cmdCompactDatabase_Click();
    // Offers to make the backup location's missing folder; false when the
    // backup must not go on (the user said No, or the location lies in a
    // practice folder that does not hold the practice, which is said).
    bool vCheckBackupFolder();

    // ---- providers ----
    QGroupBox* fraProviderInfo;
    QComboBox* cboProviderType;
    QLineEdit* txtFirstName;
    QLineEdit* txtMiddleInitial;
    QLineEdit* txtLastName;
    QLineEdit* txtSuffix;
    QPlainTextEdit* txtAddress;
    QLineEdit* txtCity;
    MaskedEdit* mskState;
    QLineEdit* txtZip;
    MaskedEdit* mskPhoneNumber;
    MaskedEdit* mskCellPhoneNumber;
    MaskedEdit* mskFaxNumber;
    MaskedEdit* mskPagerNumber;
    MaskedEdit* mskModemNumber;
    QLineEdit* txtEmailAddress;
    QLineEdit* txtLicNo;
    MaskedEdit* mskLicenseState;
    MaskedEdit* mskLicenseExpirationDate;
    QLineEdit* txtMedicaidNo;
    QLineEdit* txtMedicareNo;
    QLineEdit* txtNationalHealthLabsID;
    QLineEdit* txtDEAno;
    QLineEdit* txtTaxIDno;
    QComboBox* cboScope;
    QScrollBar* scrollProvider;
    QPushButton* cmdProviderButton[3];
    bool mNewProvider = false;
    bool mProviderChanged = false;
    bool mIgnoreScroll = false;
    void PrepareProviderTab();
    void vShowProvider();
    bool vSaveProvider();
    bool bConfirmUnsavedProvider();
    // The user editor holds entries typed since it was filled (a password
    // among them, unless `withPasswords` is false) that were not saved; its
    // question at a close, as the provider's: Yes saves, No lets them go,
    // Cancel stays.
    bool userEditorChanged(bool withPasswords = true) const;
    bool bConfirmUnsavedUser();
    void vSetProviderEditMode(bool editing);
    void cmdProviderButton_Click(int index);
    void scrollProvider_Change();
    bool providerEditing() const { return mProviderEditing; }
    int providerCount() const { return mProviders.size(); }
    int providerPosition() const { return mProviderPos; }  // 0-based; -1 without a current row

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUserFrames();
    void buildConnectionsFrame();
    void buildDatabaseFrame();
    void buildProviderFrame();
    void tabClicked(int index);
    void updateSaveAfterPasswordChange();
    void reportAddUserError(const QString& description);
    void reopenAfterDatabaseWork();
    bool locationIsRefused(const QString& location);
    // True, once said in the log-on's words with `notDone`, when the practice
    // folder that holds the database (or its link file) is away: the work
    // is not begun, the connection and every entry of the window kept.
    bool databaseFolderAwayTold(const QString& notDone);
    void showProviderRow(const ProviderRow& row);
    // The current row read again, so that what is shown is what is stored: a
    // row another workstation deleted goes from the list (the next one is
    // current). Left as read when the database cannot be read.
    void refreshProviderRow();
    QVariantMap providerFromFields() const;
    bool checkProviderLengths();
    bool insertProvider(QVariantMap& row, QString* error);
    bool updateProvider(const QVariantMap& row, QString* error);
    bool deleteProvider(QString* error);
    void providerFieldChanged();

    int mCurrentTab = -1;
    bool mProviderTabShown = false;
    bool mExiting = false;
    bool mSwitchingTabs = false;
    // The height of the strip with its frames below it.
    int mStripHeight = 0;
    void placeTabFrames();
    void placeControls();
    int mRosterRefreshes = 0;
    // Stored settings of the account in the editor, written back unchanged
    // unless the operator picks another entry.
    QString mStoredSpecialty;
    QString mStoredProfile;
    // The account's group and its permissions row as the editor loaded them
    // ("NO_VALUE_FOUND" for no row): a save changes each only while it is so.
    QString mLoadedGroup;
    QString mLoadedRights;
    int shownRights() const;
    QString specialtyToStore() const;  // empty when the editor stores none
    QString profileToStore() const;    // likewise
    bool saveUserChanges();
    bool mSpecialtyPicked = false;
    bool mProfilePicked = false;

    // What the user editor showed when it was filled (its passwords too:
    // in memory only, never written anywhere).
    QString userEditorEntries() const;
    QString mUserEditorShown;
    // The same without the passwords (never kept in a file).
    QString mUserEditorShownTyped;
    QVector<ProviderRow> mProviders;
    int mProviderPos = -1;
    int mProviderPosBeforeNew = -1;
    bool mProviderEditing = false;
    bool mScopeEdited = false;
    QVariant mStoredScope;
};
