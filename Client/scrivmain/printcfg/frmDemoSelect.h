#pragma once
// "Document Headers - Patient Demographics": composes a demographics header
// list (table TmpltHdrCfg: which patient data, in which order, head a document).
// One form for its two openers, the print options and the print-settings
// wizard; what differs between them is given as DemoSelectOptions.
#include <QDialog>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "Connection.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

struct DemoSelectOptions {
    // The instruction text under the two lists.
    QString usage;
    // The window's size in twips; a fixed one cannot be resized.
    int widthTwips = 8400;
    int heightTwips = 6600;
    bool fixedSize = false;
    // Save is enabled (and Cancel reads "Cancel" instead of "Close") only once
    // the list was changed; the name box only for a list without a name.
    bool saveAfterChange = false;
    // The text of an entry code in the selected list.
    std::function<QString(long code)> caption;
    // The text of the four special codes in the available list.
    std::function<QString(long code)> offered;
    // A save that stored nothing, with the reason.
    std::function<void(const QString& why)> saveFailed;

    // The print options' editor.
    static DemoSelectOptions printOptions();
};

class frmDemoSelect : public QDialog {
    Q_OBJECT
public:
    explicit frmDemoSelect(QWidget* parent = nullptr,
                           const DemoSelectOptions& options = DemoSelectOptions::printOptions());
    void setConnection(const platform::db::ConnectionPtr& cn) { mConnection = cn; }
    // Fills both lists and shows the form (modally when asked).
    void display(bool modal, bool isNew);
    bool FirstCfg() const { return mFirstCfg; }
    void setFirstCfg(bool value);
    long ID() const { return mID; }
    void setID(long value);
    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdBlankLine_Click();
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
    QPushButton* cmdBlankLine = nullptr;
    QPushButton* cmdUp = nullptr;
    QPushButton* cmdDown = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

signals:
    // After a new list that is not the first was stored: "new TmpltHdrCfg added" and its ID.
    void sendMessage(const QString& message, const QString& parameter);
    // After every save that stored the list.
    void saved();

private:
    // False when the read failed (said by the query class).
    bool fillChoices();
    bool fillFields();
    void buttonStates(bool fields, bool selected);
    void markChanged();
    // False when nothing was stored: why says the failure, or elsewhere names
    // what another workstation changed in the list since it was shown.
    bool saveList(const QString& fldlist, bool& first, QString& why, QStringList& elsewhere);
    platform::db::Connection* cn() const;

    DemoSelectOptions mOptions;
    platform::db::ConnectionPtr mConnection;
    long mID = -1;
    bool mFirstCfg = false;
    bool mIsNew = false;
    bool mNamed = false;
    bool mBusy = false;
    bool mSavedFirst = false;
    // Something was composed or typed since it was shown or saved.
    bool mChanged = false;
    // The list's name and entries as stored when it was shown, and its
    // entries as shown: a save writes only what changed here, over those.
    QVariant mLoadedName, mLoadedList;
    QString mShownList;
};

// No demographics list exists yet: the list made next is the first one.
bool firstDemographicsList(platform::db::Connection* cn = nullptr);
