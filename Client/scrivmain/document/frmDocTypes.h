#pragma once
// The recipients and filing dialog: who receives a document (filed only, sent
// to the patient, to one or more of the patient's contacts). For a new
// document it pops up the template menu under its button and has the chosen
// template made into the new document; for a stored one it saves the ticks.
#include <QDialog>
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
    bool mCancelled = false;
    bool mFilling = false;
    bool mHiddenForTemplate = false;
    int mChoice = 0;
    QEventLoop* mLoop = nullptr;
    QMetaObject::Connection mLoopGone;
};
