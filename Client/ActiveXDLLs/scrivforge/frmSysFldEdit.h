#pragma once
// The system field editor: picks a system field for the insertable text, or
// defines one from a patient field, a provider column, a computed value or a
// literal text.
#include <QDialog>

#include "CustomizerEditors.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

class frmSysFldEdit : public QDialog, public SystemFieldEditor {
    Q_OBJECT
public:
    explicit frmSysFldEdit(QWidget* parent = nullptr);

    void setValues(const QString& Specialty, const QString& fieldName) override;
    void showModal() override { exec(); }

    QTabWidget* ssatSource;
    QComboBox* cboSysFieldname;
    QLineEdit* txtTablename;
    QLineEdit* txtFieldname;
    QLabel* lblSysFieldnameC;
    QLabel* lblTablenameC;
    QLabel* lblFieldnameC;
    QPushButton* cmdUse;
    QComboBox* cboTablename;
    QComboBox* cboFieldname;
    QLineEdit* txtSysFieldname;
    QPushButton* cmdCreateEdit;
    QPushButton* cmdSave;
    QLabel* lblWhereUsed;
    QLabel* lblSysFieldname;
    QLabel* lblFieldname;
    QLabel* lblTablename;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QPushButton* cmdHelp;

    void cmdUse_Click();
    void cmdCreateEdit_Click();
    void cmdSave_Click();
    // The usage count of a display text (rows of insertables and values), cached for one name.
    // -1 when the library could not be read.
    int iGetOccurrenceCount(const QString& name);
    int occurrenceQueries() const { return mCountQueries; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void vLoadSystemFieldNames();
    void vLoadSourceGroups();
    void cboTablename_Click();
    void cboFieldname_Click();
    void cboSysFieldname_Click();
    int iFindIndex(QComboBox* box, const QString& text, bool clearWhenMissing);
    // The first column of the rows; `read` false when they could not be read
    // (a lost or busy server said then).
    QStringList fieldTexts(const QString& sql, const QVariantList& params, bool* read = nullptr);
    void foundText(const QString& display, int n);

    QString mSpecialty;
    QString mDisplayText;
    QString mGroup;
    QString mField;
    bool mBusy = false;
    bool mQuiet = false;  // selections made by the code's own clearing run no handler
    // The Name list could not be read (said): the list's next use reads it again.
    bool mNamesUnread = false;
    QString mCountedName;
    int mCount = 0;
    bool mCounted = false;
    int mCountQueries = 0;
    bool mCanChange = false;
};
