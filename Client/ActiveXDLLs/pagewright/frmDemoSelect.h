#pragma once
// The demographics header editor: the list of patient fields printed at the
// top of Exam reports, a row of TmpltHdrCfg.
#include <QDialog>

#include "Connection.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace pagewright {

// The tmpltHdrCfg of the print configuration; 0 when there is none.
long lGetExamDemoID(long printCfgID);
// Points the configuration at the list; False when the write failed (logged).
bool lSetExamDemoID(long listID, long printCfgID);
QString szGetCaptionFromID(long fieldID);

class frmDemoSelect : public QDialog {
    Q_OBJECT
public:
    explicit frmDemoSelect(QWidget* parent = nullptr);
    void setConnection(const platform::db::ConnectionPtr& cn) { mConnection = cn; }
    long ID() const { return mID; }
    void setID(long id);
    bool FirstCfg() const { return mFirstCfg; }
    void setFirstCfg(bool first);
    // Fills the lists and shows the window (modally when asked).
    void Display(bool modal, bool isNew);

    QLineEdit* txtCfgName = nullptr;
    QListWidget* lstFields = nullptr;
    QListWidget* lstChoices = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdRemove = nullptr;
    QPushButton* cmdBlankLine = nullptr;
    QPushButton* cmdUp = nullptr;
    QPushButton* cmdDown = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The identifiers of the selected list, in order.
    QList<long> selectedIDs() const;

private:
    void fillLists();
    void onFieldsClicked();
    void onChoicesClicked();
    void setListsEnabled();
    void onAdd();
    void onRemove();
    void onBlank();
    void onMove(int step);
    void markEdited();
    void onSave();
    void onCancel();

    platform::db::ConnectionPtr mConnection;
    long mID = -1;
    bool mFirstCfg = false;
    bool mNew = false;
    bool mNamed = false;
};

}  // namespace pagewright
