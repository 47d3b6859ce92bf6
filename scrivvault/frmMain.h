#pragma once
// The attachment manager's window: patient search, the attachment tree, the
// details panel with its thumbnail, and the commands on the attachments.
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <functional>

#include "AttachmentTree.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace imaging {
class ImageView;
}

namespace vault {

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    // The single instance, made on first use.
    static frmMain* instance();
    static frmMain* existing();
    ~frmMain() override;

    // Loading before the window is first shown; false when it unloaded itself.
    bool Form_Load();
    bool isUnloaded() const { return mUnloaded; }

    void Criteria_Change();
    void AttachmentSelect(const QString& szAccountNumber, const QString& szAttachmentID);
    void PatientSelect(const QString& szAccountNumber);
    void FormInit();

    // Search (its procedures as the window runs them).
    bool bMatchCriterion(int index, const QString& text);
    // False when the patients could not be read (said by the query class).
    bool vFillSearchCombo(int index, QComboBox* list);
    bool bSelectPatient(const QString& lastName, const QString& firstName, const QString& account);
    void bLoadPatient(const QString& patientID);

    // Details panel.
    void vClearDetails();
    void vShowAttachment(const QString& attachmentID);
    void AttachmentThumbnailScale();
    void vSetDirty();

    // Commands.
    bool bConfirmUnsavedChanges();
    void vDetailsToAttachment();
    // The details panel's controls by the attachment's columns they show.
    QHash<QString, QWidget*> detailControls() const;
    void cmdSave_Click();
    void cmdCancel_Click();
    void cmdNew_Click();
    void DeleteAttachment();
    void OpenImage();
    void OpenOtherFile();
    void cmdExit_Click();
    // Closes the window: connection released, log closed, AttMgrUnloaded raised.
    void unload();

    bool isDirty() const { return mbDirty; }
    QString shownKey() const { return mszShownKey; }
    bool tooltipShown() const { return mbTooltipShown; }
    // Criteria (tests read them back).
    QString criterion(int index) const;

    // The imaging check at load; tests replace it.
    static std::function<bool()>& imagingCheck();
    // Twips per pixel of the screen.
    double tppX() const;
    double tppY() const;

    // Controls.
    QGroupBox* fraPatient = nullptr;
    QComboBox* cboLastName = nullptr;
    QComboBox* cboFirstName = nullptr;
    QComboBox* cboAccount = nullptr;
    QLabel* lblLastname = nullptr;
    QLabel* lblFirstname = nullptr;
    QLabel* lblAccount = nullptr;
    QPushButton* cmdClear = nullptr;
    QLabel* lblExistingAttachments = nullptr;
    AttachmentTree* stvAtt = nullptr;
    QPlainTextEdit* txtNoPatientSelected = nullptr;
    QLabel* lblNoPatientSelected = nullptr;
    QGroupBox* fraDetails = nullptr;
    QLabel* lblAttType = nullptr;
    QComboBox* cboAttType = nullptr;
    QLabel* lblAttCategory = nullptr;
    QComboBox* cboAttCategory = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtAttOrigin = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtAttDate = nullptr;
    QLabel* lblAttOrientation = nullptr;
    QLineEdit* txtAttOrientation = nullptr;
    QLabel* lblAttDescription = nullptr;
    QPlainTextEdit* txtDescription = nullptr;
    imaging::ImageView* imgAttThumbnail = nullptr;
    QLabel* lblAttExtension = nullptr;
    QLabel* lblClickToOpen = nullptr;
    QLabel* lblAttStatus = nullptr;
    QPlainTextEdit* txtTooltip = nullptr;
    QPushButton* cmdNew = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdExit = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuFileNew = nullptr;
    QAction* mnuFileDelete = nullptr;
    QAction* mnuExit = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpContents = nullptr;
    QAction* mnuHelpIndex = nullptr;
    QAction* mnuHelpAbout = nullptr;

signals:
    void DocumentChange();
    void AttMgrUnloaded();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit frmMain(QWidget* parent = nullptr);
    void buildControls();
    void placeTwips(QWidget* w, int left, int top, int width, int height);
    void layoutControls();
    void onSearchChanged(int index, QComboBox* list);
    void onTreeSelection();
    void showTooltip(const QString& text);
    void reloadPatient();
    QComboBox* searchList(int index) const;

    bool mbInResize = false;
    bool mbDirty = false;
    QString mszShownKey;
    bool mbTooltipShown = false;
    // When the last press on the thumbnail came (its event's time): the
    // viewer it opens takes the rest of that click, or double-click, as no
    // click of its own.
    quint64 mThumbnailPressedAt = 0;
    bool mUnloaded = false;
    bool mLoaded = false;
    QString mCriteria[3];
    QString mSearchText[3];  // each list's text as last set by the search
    // The last search could not read the patients (said as the failure was).
    bool mPatientsReadFailed = false;
    QString mVersion;
};

}  // namespace vault
