#pragma once
// The window that gives a new attachment its file: scanned pages into a new
// TIFF (more pages added afterwards), or an existing file copied in.
#include <QDialog>
#include <QHash>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QAction;

namespace vault {

class frmScan : public QDialog {
    Q_OBJECT
public:
    explicit frmScan(QWidget* parent = nullptr);

    void vLockFields(bool enabled);
    // The description after choosing subject, given the previous one.
    static QString subjectRule(const QString& previous, const QString& description, const QString& chosen);
    void cboSubject_Click();
    void cmdScan_Click();
    void cmdAddPage_Click();
    void cmdFile_Click();
    void mnuSource_Click();

    QString previousSubject() const { return mszPrevSubject; }
    // A file was written into the attachments folder for the attachment (a
    // scan, or a file filed): whatever can be seen of it afterwards, something
    // was filed.
    bool fileWritten() const { return mFileWritten; }

    QMenuBar* menu = nullptr;
    QAction* mnuSource = nullptr;
    QGroupBox* fraDocDetails = nullptr;
    QComboBox* cboSubject = nullptr;
    QComboBox* cboAttCategory = nullptr;
    QComboBox* cboPages = nullptr;
    QLineEdit* txtDateOfOrigin = nullptr;
    QLineEdit* txtPlaceOfOrigin = nullptr;
    QLineEdit* txtOrientation = nullptr;
    QPlainTextEdit* txtDescription = nullptr;
    QPushButton* cmdAddPage = nullptr;
    QPushButton* cmdFile = nullptr;
    QPushButton* cmdScan = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void detailsIntoAttachment();
    // The window's controls by the attachment's columns they fill.
    QHash<QString, QWidget*> detailControls() const;
    QString targetPath();
    // True, after the one box and with the window closing, when the
    // attachment's patient has been deleted on another workstation (read now;
    // the save reads it again in its transaction).
    bool bPatientGone(const QString& outcome);
    QString mszPrevSubject;
    bool mFileWritten = false;
};

}  // namespace vault
