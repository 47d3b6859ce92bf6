#pragma once
// The user field editor: one user field of a specialty with its description
// and value list, looked up by typing or from the name list, created, found by
// search, and shown with the insertables and other fields that use it.
#include <QDialog>
#include <QStringList>
#include <memory>

#include "CKZVUserField.h"
#include "CustomizerEditors.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QStringListModel;
class QTabWidget;
class QTreeView;
class QComboBox;
class QStackedWidget;

class frmUsrFldEdit : public QDialog, public UserFieldEditor {
    Q_OBJECT
public:
    explicit frmUsrFldEdit(QWidget* parent = nullptr);
    ~frmUsrFldEdit() override;

    // UserFieldEditor
    void setLoadingField(bool loading) override { bIgnoreEvents = loading; }
    void setValues(const QString& UFText, const QString& Specialty) override;
    QString display() override;

    bool bIgnoreEvents = false;

    void LoadUFNames();
    void ClearUserFieldValues();
    void disableForm();
    void cmdSearch_Click();
    void cmdUse_Click();
    void SortListBox(bool ascending);
    void LookupUserField(const QString& text);
    void LoadUFOccurrences();
    // OK's work; false when the window stays open.
    bool UpdateUFChanges();

    CKZVUserField* userField() const { return mUserField.get(); }
    bool changed() const { return mChanged; }
    // The search and occurrence views' contents, as shown.
    QStringList searchResults() const;
    QStringList occurrenceFields() const;
    QStandardItemModel* occurrenceTree() const { return mTreeModel; }
    // Whether the last result handed back (display) came from a stored field.
    QString result() const { return mResult; }

    QTabWidget* TabStrip1;
    QLineEdit* txtDisplayText;
    QComboBox* cboDisplayText;
    QLineEdit* txtUFDescription;
    QPushButton* cmdCreateUF;
    QRadioButton* optAuto[2];
    QTabWidget* tabFieldContents;
    QLabel* lblUserFieldNamePrompt;
    QPushButton* cmdMainButtons[3];
    QMenuBar* menuBar;

    // The value list (tab "Edit User Field").
    QListWidget* lstValues;
    QLineEdit* txtAddValue;
    QPushButton* cmdAddValue;
    QPushButton* cmdEditSaveValue;
    QPushButton* cmdRemoveValue;
    QPushButton* cmdUp;
    QPushButton* cmdDown;
    QPushButton* cmdSortFieldValues[2];
    QPushButton* cmdMakeDefault;
    QLabel* lblDefaultVal;

    // The search tab.
    QRadioButton* optSearchType[2];
    QLineEdit* txtSearch;
    QPushButton* cmdSearch;
    QListView* lstSearch;
    QLabel* lblSrchResults;
    QPushButton* cmdUse;
    QPushButton* cmdSearchCancel;

    // The occurrences tab.
    QTreeView* treeUFOccurrencesInIns;
    QListView* lstUFOccurrencesInUF;

    void cmdAddValue_Click();
    void cmdEditSaveValue_Click();
    void cmdRemoveValue_Click();
    void cmdUp_Click();
    void cmdDown_Click();
    void cmdMakeDefault_Click();
    void cmdCreateUF_Click();
    void cmdMainButtons_Click(int index);
    void optAuto_Click(int index);
    void lstValues_Click();

    // The client area under the menu bar, in which the controls stand.
    QWidget* clientArea() const { return mClient; }
    QWidget* fraTab(int i) const { return mFraTab[i]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    void restorePlacement();
    void layOut();
    void layOutAddFrame();
    void txtDisplayText_Change();
    void txtUFDescription_Change();
    void vShowUserField();
    void vShowValuesFrame(bool show);
    void fillValues();
    bool bUFExists(const QString& text);
    void newField(const QString& text);
    void selectValue(int row);
    void moveValue(int from, int to);
    void cboDisplayText_Click(const QString& text);
    void showNameList(bool show);
    bool isAutoComplete() const;

    QString mSpecialty;
    QString mUFSearchText;
    std::unique_ptr<CKZVUserField> mUserField;
    bool mChanged = false;
    bool mAddValueEdited = false;
    bool mEditingValue = false;
    int mDefaultIndex = -1;
    QStringList mSearchUFText;
    QString mOccurrencesText;
    bool mOccurrencesFilled = false;
    QString mResult;
    bool mCanChange = false;
    QStringListModel* mNameModel;
    QStringListModel* mSearchModel;
    QStringListModel* mOccurrenceListModel;
    QStandardItemModel* mTreeModel;
    QWidget* mLowerPart;
    QWidget* mClient;
    QWidget* mFraTab[2];
};
