#pragma once
// "Document Headers - Patient Demographics": composes a demographics header
// list (table TmpltHdrCfg: which patient data, in which order, head a document).
#include <QDialog>

#include "Connection.h"

class QLineEdit;
class QListWidget;
class QPushButton;

class frmDemoSelect : public QDialog {
    Q_OBJECT
public:
    explicit frmDemoSelect(QWidget* parent = nullptr);
    void setConnection(const platform::db::ConnectionPtr& cn) { mConnection = cn; }
    void display(bool modal, bool isNew);
    bool FirstCfg() const { return mFirstCfg; }
    void setFirstCfg(bool value);
    long ID() const { return mID; }
    void setID(long value);
    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdBlank_Click();
    void cmdUp_Click();
    void cmdDown_Click();
    void cmdSave_Click();
    void cmdCancel_Click();
    // The list saved by this form was the database's first one.
    bool savedFirstList() const { return mSavedFirst; }

    QLineEdit* txtCfgName = nullptr;
    QListWidget* lstFields = nullptr;
    QListWidget* lstChoices = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdRemove = nullptr;
    QPushButton* cmdBlank = nullptr;
    QPushButton* cmdUp = nullptr;
    QPushButton* cmdDown = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

signals:
    void sendMessage(const QString& message, const QString& parameter);

private:
    void fillChoices();
    void fillFields();
    void buttonStates(bool fields, bool selected);
    bool saveList(const QString& fldlist, bool& first, QString& why);

    platform::db::ConnectionPtr mConnection;
    long mID = -1;
    bool mFirstCfg = false;
    bool mIsNew = false;
    bool mBusy = false;
    bool mSavedFirst = false;
};

// No demographics list exists yet: the list made next is the first one.
bool firstDemographicsList(platform::db::Connection* cn = nullptr);
