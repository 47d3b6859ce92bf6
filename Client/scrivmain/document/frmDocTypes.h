#pragma once
// The recipients and filing dialog: who receives a document (filed only, sent
// to the patient, to one or more of the patient's contacts). For a new
// document it pops up the template menu under its button and has the chosen
// template made into the new document; for a stored one it saves the ticks.
#include <QDialog>
#include <QMap>
#include <QPointer>
#include <memory>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenuBar;
class QMenu;
class QAction;
class QPushButton;
class QEventLoop;
class CLoadedDoc;
class frmDocTypes;

// The dialog while it is open.
extern QPointer<frmDocTypes> gFrmDocTypes;

class frmDocTypes : public QDialog {
    Q_OBJECT
public:
    explicit frmDocTypes(QWidget* parent = nullptr);
    ~frmDocTypes() override;

    void display(long docType, int firstChoice, bool existing);
    void setDocPropertyName(const QString& key);
    void LoadRecptEnumCbo(int firstChoice);
    void loadReferralList();
    QString SelectedRecipientType() const { return mRecipientType; }
    void setSelectedRecipientType(const QString& t) { mRecipientType = t; }
    void SetCorrespondenceData(const QString& patientID, QString& recipientName, long recipientNumber,
                               const QString& patientName);
    // Shows the dialog modally and waits. The dialog may be gone when this
    // returns (one that deletes itself on close): read nothing of it after.
    bool SelectContacts();

    void cmdSave_Click();
    void cmdClose_Click();
    void lstReferrals_ItemCheck(QListWidgetItem* item);
    bool vRecordRecipients(CLoadedDoc* doc);
    // For a stored document: the ticks the user changed since the window
    // opened, put on the document's recipients (the others stay as the
    // document has them). Takes its lock first; false when refused.
    bool vRecordChangedRecipients(CLoadedDoc* doc);

    QLabel* lblTo = nullptr;
    QLabel* lblRecipient = nullptr;
    QLabel* Label4 = nullptr;
    QListWidget* lstReferrals = nullptr;
    QComboBox* cboRecipientEnum = nullptr;
    QLabel* lblSignatureLabel = nullptr;
    QLabel* lblSignature = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdClose = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuFileItems[3] = {nullptr, nullptr, nullptr};

    bool cancelled() const { return mCancelled; }
    int choice() const { return mChoice; }

    // Esc: as Cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void addEntry(const QString& text, long data, bool ticked);
    int tickedCount() const;
    void setChoice(int i);
    void vShowRecipients();
    void vLoadCopyRecipients();
    // Per entry number (0 the patient): whether one of its entries is ticked.
    QMap<long, bool> ticks() const;
    // The stored document read afresh under its lock, or null with the user
    // told why (once).
    std::unique_ptr<CLoadedDoc> storedDocumentLocked();
    // The lock refused: said with its holder (a refusal for another reason
    // said its own box).
    void vSayLockRefused(const CLoadedDoc& doc);
    // Ends the modal wait of SelectContacts with its outcome.
    void endWait(bool cancelled);

    QString mRecipientType = "File only";
    long mMainNumber = -1;
    QString mMainName;
    QString mPatientID;
    QString mDocKey;
    // The main window's current document or mOwnDoc; the current one can be
    // closed (by a voice command) while the dialog waits.
    QPointer<CLoadedDoc> mDoc;
    std::unique_ptr<CLoadedDoc> mOwnDoc;
    // The ticks as the window showed them at its opening (a stored document).
    QMap<long, bool> mLoadedTicks;
    bool mCancelled = false;
    bool mFilling = false;
    bool mHiddenForTemplate = false;
    int mChoice = 0;
    QEventLoop* mLoop = nullptr;
    QMetaObject::Connection mLoopGone;
};
