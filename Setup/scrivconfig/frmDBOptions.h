#pragma once
// The wizard window: five pages on a disabled tab strip (database options,
// company information, patient fields, field options, the working page) and
// two overlays for an outside patient source (connection, table choice).
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QHash>
#include <memory>
#include <optional>

#include "CKZVDBUpdate.h"
#include "fieldStructure.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMovie;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QTimer;
class dbxadmin;
namespace platform::db {
class Connection;
}

class frmDBOptions : public QDialog {
    Q_OBJECT
public:
    static frmDBOptions* load();
    static frmDBOptions* instance();
    ~frmDBOptions() override;

    CKZVDBUpdate* MyUpdate() const { return mUpdate.get(); }
    bool FlashOn() const { return mFlashOn; }
    void setFlashOn(bool on);
    QString explanation() const { return mExplanation; }

    // Navigation.
    void selectTab(int tab);  // 1..5
    int currentTab() const;
    void bringToFront(QWidget* overlay);
    QWidget* frontWidget() const;
    void alignFramesToTabStrip() {}

    // ---- page 1 ----
    QRadioButton* optDBoptions[4] = {};
    QLabel* lblDBOptionsTitle = nullptr;
    QLabel* lblDBOptions = nullptr;
    QPushButton* cmdWhyNotUpgrade = nullptr;
    QPushButton* cmdDBOptions = nullptr;
    QTimer* timHighlight = nullptr;
    // Where a new installation lives (data folder, file or server).
    QGroupBox* fraDBLocation = nullptr;
    QLineEdit* txtDataFolder = nullptr;
    QRadioButton* optLocationKind[2] = {};  // 0 file installation, 1 PostgreSQL server
    QLineEdit* txtAdminPassword = nullptr;
    QLineEdit* txtAdminPassword2 = nullptr;
    // Where a file installation keeps the administrator password.
    QLabel* lblAdminPasswordKept = nullptr;
    QLineEdit* txtServerHost = nullptr;
    QLineEdit* txtServerPort = nullptr;
    QLineEdit* txtServerDatabase = nullptr;
    QLineEdit* txtServerRole = nullptr;
    QLineEdit* txtServerPassword = nullptr;
    // The machine-wide NIPEnabled of the new installation (the "Exam Information" panel).
    QCheckBox* chkNIPEnabled = nullptr;
    // ---- page 2 ----
    QLineEdit* txtBusName = nullptr;
    QLineEdit* txtBusAddress = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdPrev = nullptr;
    // ---- page 3 ----
    QListWidget* List1 = nullptr;
    QLabel* lblDBNew = nullptr;
    QPushButton* cmdNewDB1 = nullptr;
    QPushButton* cmdBack1 = nullptr;
    // ---- page 4 ----
    QListWidget* lstInputFlds = nullptr;
    dbxadmin* dbxadmin1 = nullptr;
    QLineEdit* txtMaxLength = nullptr;
    QLabel* lblMaxLength = nullptr;
    QLabel* lblFldNm = nullptr;
    QLabel* lblLblTranslation = nullptr;
    QLabel* lblTranslation = nullptr;
    QLabel* lblFieldOptions = nullptr;
    QPushButton* cmdWriteDB = nullptr;
    QPushButton* cmdBack4 = nullptr;
    // ---- page 5 ----
    QLabel* Animation1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* lblWorkProgress = nullptr;
    QLabel* Picture1 = nullptr;
    QPushButton* cmdLaunchUsrMgr = nullptr;
    QPushButton* cmdDBStuffFinished = nullptr;
    // Offered after a run that failed: back to the first page, every entry kept.
    QPushButton* cmdBack5 = nullptr;
    // ---- outside source ----
    QWidget* fraExternalDB = nullptr;
    QRadioButton* optDataSource[2] = {};  // 0 file, 1 DSN
    QComboBox* cboDSNname = nullptr;
    QPushButton* cmdRefreshDSN = nullptr;
    QPushButton* cmdNewDSN = nullptr;
    QLineEdit* txtLocalDB = nullptr;
    QPushButton* cmdLocalDB = nullptr;
    QRadioButton* optLocation[2] = {};
    QLineEdit* txtServerName = nullptr;
    QRadioButton* optProviderType[2] = {};  // 0 built-in, 1 ODBC
    QComboBox* cboProviderType = nullptr;
    QRadioButton* optLogin[2] = {};
    QLineEdit* txtUserID = nullptr;
    QLineEdit* txtPasswd = nullptr;
    QPushButton* cmdTestConnection = nullptr;
    QPushButton* cmdDBConnect = nullptr;
    QPushButton* cmdBack2 = nullptr;
    QWidget* fraTblSelect = nullptr;
    QListWidget* lstExternalTbl = nullptr;
    QListWidget* lstExternalFlds = nullptr;
    QLabel* lblSelectedTable = nullptr;
    QRadioButton* optImportOptions[2] = {};
    QPushButton* cmdTblBack = nullptr;
    QPushButton* cmdExternalDB = nullptr;
    QPushButton* cmdCancel[6] = {};
    QPushButton* cmdHelp[4] = {};

    // Handlers and procedures, as the buttons run them.
    void cmdDBOptions_Click();
    void cmdWhyNotUpgrade_Click();
    void cmdDBStuffFinished_Click();
    void cmdNext_Click();
    void cmdPrev_Click();
    void cmdBack1_Click();
    void cmdBack2_Click();
    void cmdBack4_Click();
    void cmdBack5_Click();
    void cmdCancel_Click(int index);
    void cmdHelp_Click(int index);
    void cmdLaunchUsrMgr_Click();
    void cmdNewDB1_Click();
    void cmdWriteDB_Click();
    void timHighlight_Timer() { setFlashOn(!mFlashOn); }
    bool playAnimation();
    void stopAnimation();

    // Outside source.
    QString GetConnectionString();
    bool testConnection(const QString& connStr);
    void cmdTestConnection_Click();
    void cmdDBConnect_Click();
    void cmdRefreshDSN_Click();
    void cmdNewDSN_Click();
    // False when the tables cannot be listed (said): the table frame is not shown.
    bool listExternalTables(const QString& connStr);
    void lstExternalTbl_Click();
    void cmdExternalDB_Click();
    bool checkRequiredFields();
    // 1 for a field whose code marks it mandatory (0), else 0.
    static short checkFldCode(const fieldStructure& thsFld);
    // The connection the tables were listed on (kept open for the field lists).
    platform::db::Connection* externalConnection() const { return mExtDB.get(); }

    // Field options.
    void loadFinalFldList();
    void showFieldEditor();
    void setInputParameters(const fieldStructure& fld);
    // A company page's "address & phone number" parted into the address and
    // the last phone number in it (empty when it holds none).
    static void splitAddressAndPhone(const QString& text, QString* address, QString* phone);
    static short getDisplayType(const QString& displayType);
    static QString getDisplayTypeValue(short displayType, const QString& list);
    short upDateDBFields();
    void lstInputFlds_Click();
    void dbxadmin1_RecordMove(int index);
    void dbxadmin1_UpdateClick();

    // Whether the last run ended complete (settings written, finish button offered).
    bool lastRunSucceeded() const { return mRunSucceeded; }
    // Whether a generation or update run is under way.
    bool running() const { return mRunning; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    explicit frmDBOptions(QWidget* parent = nullptr);
    QWidget* buildPage1();
    QWidget* buildPage2();
    QWidget* buildPage3();
    QWidget* buildPage4();
    QWidget* buildPage5();
    QWidget* buildExternalDB();
    QWidget* buildTblSelect();
    void prepareDatabaseOptions();
    void newUpdate();
    void connectUpdateEvents();
    void optDBoptions_Click(int index);
    void optDataSource_Click(int index);
    void optLocation_Click(int index);
    void optLogin_Click(int index);
    void optProviderType_Click(int index);
    void optLocationKind_Click(int index);
    bool validateNewLocation(QString* dataFolder);
    // The folders made for a new practice's data folder that hold nothing,
    // taken away (a wizard that ends without the practice leaves none).
    void takeAwayFoldersMade();
    void updateRun();
    // The working page as a run starts on it (again, after one that failed).
    void prepareWorkingPage();
    void setRunning(bool running);
    bool runGeneration();
    // Tells why a run failed, and what of it stays in place (nothing when `leftOver` is empty).
    void failRun(const QString& why, const QStringList& leftOver = {});
    struct RunPlacement;
    bool writeSettingsAfterRun(QString* why);
    // The practice's first provider: what the company page was given, no person.
    bool writeFirstProvider();
    void vStepProgress();
    void showProgress();
    void serveWindowEvents();
    // Unattended runs (SCRIVANA_UI_ANSWERS): the front page or overlay takes its answers.
    void scheduleScriptedEntry();
    void runScriptedEntry();
    QString scriptedFormName() const;
    int fieldIndexByEntry(const QString& entry) const;
    // A new database of its own patient table is chosen again on the first
    // page: its field lists are loaded afresh, but the administrator's ticks
    // and confirmed field options of the earlier such pass still apply.
    void keepNewDatabaseChoices();
    void restoreNewDatabaseChoices();

    std::unique_ptr<CKZVDBUpdate> mUpdate;
    bool mFlashOn = false;
    QString mExplanation;
    QTabBar* TabStrip1 = nullptr;
    QStackedWidget* mStack = nullptr;
    QList<QWidget*> fraTab;
    QMovie* mMovie = nullptr;
    double mProgressMax = 100;
    double mProgressValue = 0;
    bool mRunning = false;
    bool mScriptScheduled = false;
    bool mScriptedConfirm = false;  // a scripted field-options line confirms its own update
    QElapsedTimer mPump;  // when window events were last served during a run
    bool mFinished = false;
    bool mRunSucceeded = false;
    QString mLastException;  // the schema library's last reported error of this run
    bool bLoadingFieldList = false;
    short nShownFieldRequired = 0;
    std::shared_ptr<platform::db::Connection> mExtDB;
    // The ticks on "Fields" by field name and the field records as "Field
    // Options" last left them, of the last new database with its own patient table.
    struct NewDatabaseChoices {
        QHash<QString, bool> ticked;
        QList<fieldStructure> fields;
    };
    std::optional<NewDatabaseChoices> mNewDatabaseChoices;
    QString mOutsidePassword;  // held for the run only
    // New installation choices.
    bool mServer = false;
    platform::db::ServerLink mLink;
    QString mRunAdminUser;
    QString mRunAdminPassword;
    // The log in the new practice's data folder and its length before the
    // wizard first wrote to it: a run that fails leaves the folder as it was.
    QString mNewPracticeLog;
    qint64 mNewPracticeLogStart = 0;
    // The folders this run of the wizard made for a new practice's data
    // folder, deepest and latest first; none that stood before.
    QStringList mFoldersMade;
};
