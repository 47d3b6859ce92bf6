#pragma once
// "Database Administration": the definitions of the patient fields (the
// DBFields rows of the field group 'Patients'), listed in a grid where a
// field's position can be changed, and edited one at a time in the field
// editor control. Opened modally from the preferences dialog.
//
// Only members of the workgroup's Admins group change definitions; anyone
// else sees them read-only, with a note saying why.
#include <QDialog>
#include <QList>

#include "startup/fieldStructure.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class dbxadmin;

class frmDBAdmin : public QDialog {
    Q_OBJECT
public:
    // Loads the window (definitions, grid, editor). When there are no patient
    // field definitions it says so and stays unloaded: exec() returns at once.
    explicit frmDBAdmin(QWidget* parent = nullptr);
    ~frmDBAdmin() override;

    // False when the load found nothing to show (the window has closed itself).
    bool isLoaded() const { return mLoaded; }
    // The logged-on user may change the definitions.
    bool canEdit() const { return mCanEdit; }

    int exec() override;
    void done(int result) override;

    // Reads the definitions, in ordinal order, and shows the first in the editor.
    void getDBFields();
    void buildDBGrid();
    // The stored display-type text of an editor display-type code.
    static QString getDisplayTypeValue(short code, const QString& listValues);
    // The current definition into the editor.
    void showDBFields();
    void alignFramesToTabStrip();

    // The number of definitions read, and the one shown (0-based; -1 none).
    int fieldCount() const { return mFields.size(); }
    int currentField() const { return mCurrent; }
    const QList<scrivmain::fieldStructure>& fields() const { return mFields; }

    QMenuBar* menuBar = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuFileItems[1] = {nullptr};
    QMenu* mnuOptions = nullptr;
    QAction* mnuOptionItems[3] = {nullptr, nullptr, nullptr};  // index 2 only
    QTabWidget* TabStrip1 = nullptr;
    QFrame* fraDBTab[2] = {nullptr, nullptr};
    QTableWidget* grdDBAdmin = nullptr;
    QComboBox* cboFieldOrder = nullptr;
    QCheckBox* chkEnableUpdates = nullptr;
    dbxadmin* dbxadmin1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblReadOnly = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdHelp = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadDBGrid();
    short upDateDBFields();
    void dbxadmin1_RecordMove(int index);
    void dbxadmin1_UpdateClick();
    void grdDBAdmin_Click(int row, int column);
    void cboFieldOrder_Click(int index);
    void TabStrip1_Click(int index);
    void chkEnableUpdates_Click();
    void moveEditor(int index);
    void layoutControls();
    void layoutPages();
    void setLeastSize();
    int noteHeight(int width) const;

    QList<scrivmain::fieldStructure> mFields;
    QList<qlonglong> mFieldIDs;  // DBFields.ID of each definition, for writing it back
    int mCurrent = -1;
    bool mLoaded = false;
    bool mCanEdit = false;
    bool mClosed = false;
    // The last update changed nothing: the window reads the definitions again.
    bool mStoredNotAsShown = false;
};
