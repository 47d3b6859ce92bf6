#pragma once
// The Document Delivery window: lists finished documents with their file copy
// and their contacts' copies, and delivers a batch of them by print, e-mail
// and fax, writing a batch log per patient and day. The selection query, the
// batch log and the mail, fax and dial-up layers work without widgets; this
// form holds the controls, the run's order and its feedback in the tree.
//
// The window never freezes: documents are rendered one at a time with events
// processed between them, a message goes out on a worker thread, and fax and
// dial-up commands run as processes while the window waits on its event loop.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "CRecipient.h"
#include "delivery/BatchLog.h"
#include "delivery/BatchSelection.h"
#include "delivery/DeliveryRecord.h"

class QCheckBox;
class QLockFile;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTemporaryDir;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class axdate;
class CLoadedDoc;
namespace preview {
class PreviewControl;
}
namespace mail {
class SmtpClient;
struct SmtpSettings;
}
namespace fax {
class FaxEngine;
}
namespace dialup {
class DialupLink;
}

class frmBatchPrint : public QWidget {
    Q_OBJECT
public:
    explicit frmBatchPrint(QWidget* parent = nullptr);
    ~frmBatchPrint() override;

    // ---- public members ----
    QString CurrentPatientID() const { return mCurrentPatientID; }
    void setCurrentPatientID(const QString& id);
    void display();
    void LoadBatchCombo();
    void CancelFax();
    void CancelBatch();
    bool NodeExists(const QString& key) const;
    // relationship 4 = child of `relative`; an empty relative adds a top-level node.
    QTreeWidgetItem* AddBatchNode(const QString& relative, int relationship, const QString& key,
                                  const QString& text);

    // ---- controls (names as designed) ----
    QTabWidget* SSActiveTabs1 = nullptr;
    QWidget* tabDocumentProcessing = nullptr;
    QWidget* tabEmailConfiguration = nullptr;
    QWidget* tabFaxConfiguration = nullptr;
    QCheckBox* chkCurrentPatient = nullptr;
    QCheckBox* chkDateRange = nullptr;
    QFrame* fraDateRange = nullptr;
    QComboBox* cboDateRange = nullptr;
    axdate* axdate1[2] = {nullptr, nullptr};
    QLabel* lblTo = nullptr;
    QCheckBox* chkUnPrinted = nullptr;
    QCheckBox* chkOnlyFinalized = nullptr;
    QCheckBox* chkManual = nullptr;
    QCheckBox* chkDeliverToContacts = nullptr;
    QCheckBox* chkPrintCopy = nullptr;
    QRadioButton* optMethod[3] = {nullptr, nullptr, nullptr};
    QLabel* picEmail = nullptr;
    QLabel* picPrinter = nullptr;
    QCheckBox* chkOverRide = nullptr;
    QCheckBox* chkFax = nullptr;
    QLabel* picFax = nullptr;
    QRadioButton* optEmailAttachment[3] = {nullptr, nullptr, nullptr};
    QGroupBox* Frame1 = nullptr;
    QTreeWidget* tvBatch = nullptr;
    preview::PreviewControl* VS1 = nullptr;
    QGroupBox* fraProgress = nullptr;
    QProgressBar* pgbDocumentProgress = nullptr;
    QProgressBar* pgbBatchProgress = nullptr;
    QProgressBar* pgbPageProgress = nullptr;
    QLabel* lblDocument = nullptr;
    QLabel* lblBatch = nullptr;
    QLabel* lblPage = nullptr;
    QPushButton* cmdBatch = nullptr;
    QPushButton* cmdClose[3] = {nullptr, nullptr, nullptr};
    QPushButton* cmdStyle = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    // e-mail tab
    QGroupBox* Frame3 = nullptr;
    QLineEdit* txtFromName = nullptr;
    QLineEdit* txtFromAddress = nullptr;
    QLineEdit* txtMailServer = nullptr;
    QLineEdit* txtMailServerPort = nullptr;
    QComboBox* cboMailSecurity = nullptr;
    QLineEdit* txtMailUserName = nullptr;
    QLineEdit* txtMailPassword = nullptr;
    QPushButton* cmdTestEmailCfg = nullptr;
    QLabel* lblEmailCfgTest = nullptr;
    QGroupBox* Frame4 = nullptr;
    QRadioButton* optConnection[2] = {nullptr, nullptr};
    QGroupBox* fraDialup = nullptr;
    QListWidget* lstDialUp = nullptr;
    QLabel* lblDUUsr = nullptr;
    QLabel* lblDUPswd = nullptr;
    QLineEdit* txtDialUpUserName = nullptr;
    QLineEdit* txtDialUpPassword = nullptr;
    QCheckBox* chkConnect = nullptr;
    QPushButton* cmdSaveEmailCfg = nullptr;
    // fax tab
    QLineEdit* txtFaxNumber = nullptr;
    QLineEdit* txtYourCompany = nullptr;
    QLineEdit* txtYourDepartment = nullptr;
    QLineEdit* txtYourVoiceNumber = nullptr;
    QPushButton* cmdTestFax = nullptr;
    QPushButton* cmdSetFax = nullptr;
    QPushButton* cmdConfigDlg = nullptr;
    QPushButton* cmdDialProps = nullptr;
    QPushButton* cmdFaxAdvanced = nullptr;

    // ---- what tests and hosts inject ----
    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const { return mClock(); }
    // The 30-second spacing of faxes and the wait for a dial-up line to drop
    // sleep through this (by default pause).
    void setSleeper(std::function<void(int ms)> sleeper) { mSleep = std::move(sleeper); }
    // Cancel pressed, or the program told to end: the run sends nothing more.
    bool batchStopped() const;
    // Sleeps up to ms while the window's events go on; false, at once, when
    // the run is stopped (before or during the pause).
    bool pause(int ms);
    fax::FaxEngine* faxEngine() const { return mFax.get(); }
    dialup::DialupLink* dialupLink() const { return mDialup.get(); }

    // ---- procedures (public for the tests that drive them) ----
    void vRefreshBatchTree();
    void SelectDocumentBatchAll();
    void expandNode(QTreeWidgetItem* node);
    void clickNode(QTreeWidgetItem* node);
    QString checkImage(QTreeWidgetItem* node) const;
    QTreeWidgetItem* nodeByKey(const QString& key) const;
    QString nodeKey(QTreeWidgetItem* node) const;
    bool bCheckDateRange();
    void RunBatch();  // the click of Start Batch
    bool running() const { return mRunning; }
    // The run's items, for tests: "docID|referralID|medium".
    QStringList collectedItems() const;
    // The run's queues, for tests: "Copy|docID", then "Print|docID|referralID",
    // "Email|..." and "Fax|..." in queue order.
    QStringList queuedEntries() const;
    QString runFolder() const { return mRunFolder; }
    QStringList failedList() const { return mFailed; }
    QStringList markedDocuments() const { return mMarked; }
    DeliveryRecord& deliveryRecord() { return mRecord; }
    QString szGetPhonebookPath() const;
    bool vShowDialupStatus(bool show);
    bool bDialup();
    void vHangUp();
    QString SendEmailMessage(const QString& body, const QString& address, const QString& subject);
    QString SendEmailFile(const QString& path, const QString& attachmentName, const QString& address,
                          const QString& subject, const QString& body);
    // The document's deleted mark (when `documentID` is given) and the stop are
    // read again just before the fax is handed to the fax server.
    QString SendFaxDocument(const QString& textFile, const QString& name, const QString& number,
                            const QString& title, const QString& documentID = QString());
    // The digits of a stored fax number that are dialled: those before the
    // first letter or ";" (an extension or a note never joins the number).
    static QString szFaxDigits(const QString& number);
    QString SetupFaxModem();
    QString szFaxStatusText();
    bool bCheckEmailConfig();
    void vSaveConnectionPrefs();
    void GetConnectionPrefs();
    void vLoadFaxSettings();
    void vSaveFaxSettings();
    void vShowFaxNotice();
    void testEmail();  // cmdTestEmailCfg
    void testFax();    // cmdTestFax
    void advancedFax();
    QString modemInit() const { return mModemInit; }
    bool dialledHere() const { return mDialledHere; }

signals:
    // Raised by display with True.
    void Displayed(bool& shown);
    void onUnload(bool& unloaded);
    // A failure of e-mail sending or of the e-mail configuration.
    void DeliveryError(const QString& message, const QString& detail);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The window's least size: what its controls need, and the size it keeps.
    void keepLeastSize();
    struct Item {
        QString documentID;
        QString referralID;
        QString medium;
        int queued = 0;
        int delivered = 0;
        // Claimed by another workstation that was delivering it: counted
        // once the record says it went.
        bool elsewhere = false;
    };
    struct Entry {
        CRecipient r;
        int item = -1;
    };
    struct CopyEntry {
        QString documentID;
        int copies = 0;
        int item = -1;
    };

    void buildDocumentTab();
    void buildEmailTab();
    void buildFaxTab();
    void Form_Load();
    void vLoadSelectionOptions();
    void vLoadDeliveryOptions();
    void selectionClicked(QCheckBox* box);
    void dateRangeClicked();
    void manualClicked();
    void deliveryClicked(QCheckBox* box);
    void cboDateRangeClick();
    void vEnableDateRange();
    void vDisableDateRange();
    void tabChanged(int index);
    void cmdCloseClick(int index);
    void Timer1Timer();
    SelectionOptions selectionOptions() const;
    void vAddTreeNodeKeys(const QString& referenceID, const QString& templateName, const QString& patientID);
    void vSetSubtreeCheck(QTreeWidgetItem* node);
    void vUpdateParentCheck(QTreeWidgetItem* node);
    void setCheckImage(QTreeWidgetItem* node, const QString& image);
    void applyManualImages();
    void watchTreeRemovals();
    void widenTreeColumnFor(const QModelIndex& index);

    // run
    // False when a patient's documents could not be read: the run does not start.
    bool vCollectCheckedItems();
    void PreProcessDocuments();
    void vShowBatchProgress();
    void vAddDeliveryError(const QString& documentID, const QString& name, const QString& verb,
                           const QString& detail);
    void vClearTempFolder();
    void vMarkDelivered(int item);
    // `withRecord`: the items another workstation was delivering count when
    // the record says they went (at the run's end).
    void vMarkDocumentIfDone(const QString& documentID, bool withRecord = false);
    void vRestoreIdle();
    void vTellNotPrepared();
    void vMarkDocuments();
    void vReloadKeepingTicks();
    void vNoteDeliveredBefore(QTreeWidgetItem* documentNode);
    // What the node of an item says of the item's row in the record (empty
    // when it says nothing): delivered or handed over before, being
    // delivered by another workstation, left unfinished by a session.
    QString rowNote(const DeliveryRecord::Row& row);
    // Before an item goes out, its claim. True when nothing is to be sent:
    // its recipient was served before (the node says so and the item counts
    // as delivered), another workstation is delivering it, a session left it
    // unfinished and the user does not send it again, the document is gone or
    // the record cannot be written (the node says so). False when this
    // window holds the item's claim and sends it.
    bool bItemSettled(QTreeWidgetItem* node, const QString& caption, int item, const QString& documentID,
                      const QString& referralID, const QString& medium, const QString& name, const QString& verb);
    // The item went: its claim finished as delivered (or handed over), the item counted.
    void recordDelivery(int item, const QString& documentID, const QString& referralID, const QString& medium,
                        const QString& state = QString());
    // The item did not go: its claim given back, so that a later run sends it.
    void releaseClaim(const QString& documentID, const QString& referralID, const QString& medium);
    QString documentGone(const QString& documentID) const;
    // The last look just before a send: the window's events handled (a
    // Cancel clicked, the program told to end), then the stop and the
    // document's deleted mark read. Empty when the send may go, kStopped when
    // the run was stopped, else why the document is gone.
    QString lastLook(const QString& documentID);
    static const QString kStopped;
    // Said before a run sends anything, on a database whose record cannot keep
    // each item to one delivery: false when the user does not go on.
    bool bDeliverWithoutClaims();
    // Lets the window's events run until `done` holds or `ms` have passed
    // (no limit when negative); false when the time ran out.
    bool keepEventsUntil(const std::function<bool()>& done, int ms = -1);
    void usePrinter();
    bool ProcessPrintQueue();
    bool vPrintCopies();
    bool ProcessEmailQueue();
    bool ProcessFaxQueue();
    // What SendFaxDocument returns when the run was stopped before the fax was handed over.
    static const QString kFaxNotSent;
    // ... when the document was deleted before the fax was handed over (why: mFaxNotSentBecause).
    static const QString kFaxDocumentGone;
    // ... when the program was told to end while the fax server was sending
    // the fax: the job is left to it, which goes on sending it.
    static const QString kFaxHandedOver;
    // ... when Cancel removed the job from the fax server, before it began
    // sending or while it was sending (some pages may have gone out).
    static const QString kFaxRemovedWaiting;
    static const QString kFaxRemovedSending;
    short lGetEmailAttachmentOption() const;
    void nodeBegin(QTreeWidgetItem* node, const QString& text);
    void nodeEnd(QTreeWidgetItem* node);
    void nodeResult(QTreeWidgetItem* node, const QString& text, bool ok);
    void writeLog(const QString& documentID, const QString& patientID, const QString& medium,
                  const QString& name, const QString& detail);
    QString patientOfNode(QTreeWidgetItem* node) const;
    QString runFile(const QString& documentID, const QString& ext) const;
    bool keepPrivate(const QString& path) const;
    void pump();
    void statusText(const QString& text);
    bool confirmClose();
    // The captions of the e-mail tab's settings whose shown value differs from
    // the stored one; empty when everything shown is stored.
    QStringList unsavedEmailSettings() const;
    mail::SmtpSettings smtpSettings() const;
    QString sendMail(const QByteArray& message, const QString& to, int* code, bool* afterConnect);
    QString ProcessFaxEvents();
    void vShowFaxProgress();
    void vAppendStatusLine(const QString& text);
    void vEnableDialupControls(bool enable);
    void fillDialupList();
    void loadMailPassword();
    QString keyringInstallation() const;
    void dialupState(int state, const QString& error);

    // window state
    QString mCurrentPatientID;
    bool mFlagCurrentPatient = false, mFlagDateRange = false, mFlagNotPrinted = false, mFlagFinalized = false,
         mFlagManual = false;
    bool mBusy = false;
    bool mLoading = false;
    bool mLoaded = false;
    // Loaded, its list not yet read: read once as the window opens.
    bool mFirstReadDue = false;
    // Node keys to nodes, first in tree order; rebuilt when nodes with keys go.
    mutable QHash<QString, QTreeWidgetItem*> mNodeIndex;
    mutable bool mNodeIndexValid = false;
    // run state
    bool mRunning = false;
    bool mCancel = false;
    bool mPrintFailed = false;
    QString mLastPrintError;
    QList<Item> mItems;
    int mDocumentCount = 0;
    QList<Entry> mPrintQueue, mEmailQueue, mFaxQueue;
    QList<CopyEntry> mCopiesQueue;
    QStringList mFailed;
    QStringList mMarked;
    QSet<QString> mPrepared;
    // The documents of the run that could not be prepared (deleted ones
    // aside): title and why, said in one box at the run's end.
    QList<QPair<QString, QString>> mNotPrepared;
    // The collected items of each document, by position.
    QHash<QString, QList<int>> mDocumentItems;
    // What this window delivered ("document|referral|medium"): never again
    // from here, whatever the database's record of deliveries holds.
    QSet<QString> mServedHere;
    DeliveryRecord mRecord;
    // The tree shows a run's outcome, not the selection: read again before the next run.
    bool mTreeShowsRun = false;
    // Set when a patient's documents could not be read on opening it.
    bool mExpandFailed = false;
    std::unique_ptr<QTemporaryDir> mRunDir;
    // Held while the run's folder is in use: the folder of a session that
    // ended without removing it is known by its lock's dead holder.
    std::unique_ptr<QLockFile> mRunLock;
    QString mRunFolder;
    std::unique_ptr<BatchLog> mLog;
    std::function<QDateTime()> mClock;
    std::function<void(int)> mSleep;
    // e-mail and connection
    QString mConnectionType;
    bool mConnectAutomatically = false;
    QString mStoredMailPassword;  // the SMTP password as last loaded or saved
    QString mEntryName;
    bool mDialledHere = false;
    bool mConnectedByEvent = false;
    bool mDialling = false;
    // fax
    std::unique_ptr<fax::FaxEngine> mFax;
    std::unique_ptr<dialup::DialupLink> mDialup;
    bool mModemSetUp = false;
    int mDeviceIndex = 0;
    QString mLastStatus;
    QString mLastNumber;
    QString mModemInit;
    QString mFaxNumberDialled;
    QString mFaxNotSentBecause;
    // Set by CancelFax when it removed a job from the fax server: 1 before
    // the server began sending it, 2 once it had.
    int mFaxRemoved = 0;
};
