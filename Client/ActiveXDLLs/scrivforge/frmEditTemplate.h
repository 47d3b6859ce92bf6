#pragma once
// The template editor: the items of one template (its classes, in order),
// its name and document type; its second tab is the item class editor, where
// a class is changed or made, with a default insertable for a class without one.
//
// It works on a copy of the customizer's template and hands the copy back
// only on Save, so Cancel and the close box leave the customizer as it was.
#include <QDialog>
#include <QRect>
#include <QStringList>
#include <memory>
#include <optional>
#include <QVariant>

#include "CustomizerEditors.h"
#include "modEditorRows.h"

class CKZVTemplate;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;

class frmEditTemplate : public QDialog, public TemplateItemEditor {
    Q_OBJECT
public:
    explicit frmEditTemplate(QWidget* parent = nullptr);
    ~frmEditTemplate() override;

    // TemplateItemEditor
    void setEditMode(bool thsMode) override { mEditMode = thsMode ? 1 : 2; }
    void setLoadingTemplate(bool loading) override { mSYSTEM_ACTION = loading; }
    void setTemplate(CKZVTemplate* tmplt) override;
    void setSpecialty(const QString& pSpecialty, const QString& pPrefix, const QString& pTmpltNm) override;
    void setupDisplay(const platform::db::ConnectionPtr& pConnection) override;
    void SetTmpltDocType(short pDocType) override;
    void showModal() override { exec(); }
    void unload() override;

    // The window's public variables.
    QString m_class_string;
    QString m_item_string;
    CKZVTemplate* m_CTemplate = nullptr;  // the editor's own copy (see above)
    platform::db::ConnectionPtr m_connection;
    bool mSYSTEM_ACTION = false;

    void buildGrid();
    int ItemCount() const { return mItemCount; }
    void setItemCount(int v);
    QString getSpecialty() const { return mSpecialty; }
    QString getSpecPrefix() const { return QString(); }
    void setSpecPrefix(const QString&) {}
    void hideCombos();
    void readInClassLists(int pRemove);
    void setNewValues();
    void setTmpltClass(const QString& pTCls);
    void setTValues();
    void setupNewTemplate();
    void DataGrid1_Click(int row, int column);
    void getTemplateClasses();
    void redoGrid(int thsRow, int newRow);
    void getClasses();

    // The class editor pane.
    QString ClassName() const { return mClassName; }
    void setClassName(const QString& v) { mClassName = v; }
    QString ItemName() const { return mItemName; }
    void setItemName(const QString& v) { mItemName = v; }
    bool executeUpdateClass();
    bool makeDefaultInsertable();
    QString getNewFileName(bool* ok = nullptr);
    void trackClassName();

    void cmdSave_Click();
    void cmdCancel_Click();
    void cmdAddItem_Click();
    void cmdRemoveItem_Click();
    void cmdNewClass_Click();
    void cmdEditClass_Click();
    void cmdUpdateClass_Click();
    void cboOrder_Click(int index);
    void cboClass_Click(int index);
    void cboItemNames_Click(int index);
    void cboDocClass_Click(int index);

    // The class names and display names by position (position 1 is element 0).
    QStringList classNames() const { return mClassNames; }
    QStringList itemNames() const { return mItemNames; }
    QString editClassName() const { return mEditClass; }
    bool savedBack() const { return mSaved; }

    QTabWidget* TabStrip1;
    QWidget* fraTab[2];
    QLabel* lblTemplateName;
    QLineEdit* txtTmpltNm;
    QLabel* Label5;
    QComboBox* cboDocClass;
    QTableWidget* DataGrid1;
    QComboBox* cboOrder;
    QComboBox* cboClass;
    QComboBox* cboItemNames;
    QLabel* Label3;
    QPlainTextEdit* txtClsList;
    QLabel* Label4;
    QLabel* lblItmList;
    QPushButton* cmdAddItem;
    QPushButton* cmdRemoveItem;
    QPushButton* cmdNewClass;
    QPushButton* cmdEditClass;
    QPushButton* cmdSave;
    QPushButton* cmdCancel;
    QPushButton* cmdHelp;
    // The class pane.
    QWidget* fraClass;
    QLineEdit* txtClassName;
    QLineEdit* txtItemName;
    QLineEdit* txtClsDetail;
    QLineEdit* txtClsMenu;
    QLineEdit* txtClsOrdinal;
    QLabel* lblSpecialty;
    QCheckBox* chkNewClass;
    QPushButton* cmdUpdateClass;
    QPushButton* cmdClassCancel;
    QPushButton* cmdHelp2;

    // The last placement of the window in its normal state (twips), stored when it closes.
    QRect lastNormalPlacement() const { return QRect(mLastLeft, mLastTop, mLastWidth, mLastHeight); }

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int r) override;

private:
    void layOut();
    // The template tab's controls for the tab's frame as it is now (on every
    // resize of the frame): the grid takes the height the lists and buttons
    // below it leave.
    void layOutTemplateTab();
    // What stands under the grid (twips): the captions, the two lists and the
    // buttons with their gaps, and the frame's margin below them.
    int heightBelowGrid() const;
    void centreClassFrame();
    void placeList(int row, int column, const QString& text);
    void setEditClass(const QString& name);
    void writeCell(int row, int column, const QString& text);
    QString cell(int row, int column) const;
    void setRowCount(int items);
    void enableClassFields(bool on);
    void setClassText(QLineEdit* box, const QString& text);
    void lblItmList_Change(const QString& text);
    // Shows the item list in its line, cut with "..." when longer.
    void showItemList();
    void showClassList();
    // The least size at which the size rules show every control whole.
    QSize leastSize() const;
    qlonglong nextId(const QString& table, bool* ok);
    bool classValuesFit(QString* message, double* ordinal);

    std::unique_ptr<CKZVTemplate> mCopy;
    QStringList mClassNames;
    QStringList mItemNames;
    int mItemCount = 0;
    bool mBusy = false;
    QString mTmpltClass;
    int mNotedRow = 0;
    int mNotedColumn = 0;
    QString mNotedText;
    QString mEditClass;
    QString mSpecialty;
    int mEditMode = 1;
    bool mSaved = false;
    bool mCanChange = false;
    // Class pane state.
    // The class opened with Edit, as stored when it was read (or last saved):
    // a save writes what its user changed, while the row still holds it.
    struct LoadedClass {
        QString className;
        QVariant detailName, menu, displayName, ordinal;
        QString ordinalText;
    };
    std::optional<LoadedClass> mLoadedClass;
    // Reads the class's stored values into mLoadedClass; false when it could not.
    bool readLoadedClass(const QString& className, EditorRows* rows = nullptr);
    QString mClassName;
    QString mItemName;
    bool mLastKeyKept = false;
    int mLastWidth = 0;
    int mLastHeight = 0;
    int mLastLeft = 0;
    int mLastTop = 0;
};
