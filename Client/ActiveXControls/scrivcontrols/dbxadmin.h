#pragma once
// The field-definition editor: shows and edits one definition of a
// configurable patient field (name, caption, input display type, required
// level and, for list fields, the list of values). It reads and writes no
// database: the host fills it, reads it back on UpdateClick and moves between
// definitions on RecordMove.
//
// Setting the visible properties runs the same change handling as typing, so
// a host that has just shown a definition clears DataChanged afterwards.
// Every change of a property is announced with propertyChanged(name), the
// name being the property's key in the host's stored settings.
#include <QString>
#include <QWidget>

#include "PropertyBag.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class dbxadmin : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool DataChanged READ DataChanged WRITE setDataChanged)
    Q_PROPERTY(QString fldCaption1 READ fldCaption1 WRITE setFldCaption1)
    Q_PROPERTY(QString fldCaption2 READ fldCaption2 WRITE setFldCaption2)
    Q_PROPERTY(QString fldCaption3 READ fldCaption3 WRITE setFldCaption3)
    Q_PROPERTY(QString fldCaption4 READ fldCaption4 WRITE setFldCaption4)
    Q_PROPERTY(short fldCode READ fldCode WRITE setFldCode)
    Q_PROPERTY(QString ListBoxText READ ListBoxText WRITE setListBoxText)
    Q_PROPERTY(QString ListData READ ListData WRITE setListData)
    Q_PROPERTY(QString fldName READ fldName WRITE setFldName)
    Q_PROPERTY(QString fieldCaption READ fieldCaption WRITE setFieldCaption)
    Q_PROPERTY(short displayType READ displayType WRITE setDisplayType)
    Q_PROPERTY(short FieldRequired READ FieldRequired WRITE setFieldRequired)
    Q_PROPERTY(QString FrameName READ FrameName WRITE setFrameName)
    Q_PROPERTY(short ListMode READ ListMode WRITE setListMode)
    Q_PROPERTY(short RecNumber READ RecNumber WRITE setRecNumber)
    Q_PROPERTY(bool UpdateEnabled READ UpdateEnabled WRITE setUpdateEnabled)

public:
    // Input display types, as the combo box lists them.
    enum displayTypeField : short {
        unspecified = 0,
        Text_box = 1,
        Date_control = 2,
        List_box = 3,
        Special_format = 4,
        phone_number = 5,
        SS_Number = 6,
        Zip_Code = 7,
        Email = 8
    };
    enum RequiredTypeValues : short { Not_Required = 0, required = 1, Just_a_Reminder = 2 };
    enum fldCodeTypes : short { Basic_Field = 0, Optional_Field = 1, Suggested_Field = 2 };
    enum ListModeTypes : short { Add = 0, Cut = 1, Paste = 2, Remove = 3 };

    // The list values of a control placed anew.
    static const QString kDefaultListData;  // "Item 1/Item 2/Item 3/Etc."

    // Fills the combo boxes and takes the settings of a newly placed control
    // (editing not yet allowed). A host with stored settings then calls ReadProperties.
    explicit dbxadmin(QWidget* parent = nullptr);

    // The host's stored settings, applied in their order through the setters;
    // DataChanged is cleared afterwards.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    // The settings of a control placed anew.
    void InitProperties();

    bool DataChanged() const { return mDataChanged; }
    void setDataChanged(bool value);

    QString fldCaption1() const { return mFldCaption[0]; }
    QString fldCaption2() const { return mFldCaption[1]; }
    QString fldCaption3() const { return mFldCaption[2]; }
    QString fldCaption4() const { return mFldCaption[3]; }
    void setFldCaption1(const QString& value) { setFldCaption(0, value); }
    void setFldCaption2(const QString& value) { setFldCaption(1, value); }
    void setFldCaption3(const QString& value) { setFldCaption(2, value); }
    void setFldCaption4(const QString& value) { setFldCaption(3, value); }

    // Kept for the host; nothing in the control shows it.
    short fldCode() const { return mFldCode; }
    void setFldCode(short value);

    // The last value given, also written into the entry box; not what has since been typed.
    QString ListBoxText() const { return mListBoxText; }
    void setListBoxText(const QString& value);

    // The list values joined by "/". A non-empty value refills the list box;
    // an empty one leaves the list box as it is.
    QString ListData() const { return mListData; }
    void setListData(const QString& value);

    // Refills or empties the list box by the display type and enables the
    // list controls only for a list field while editing is allowed.
    void EnableAddToList();
    void disableAddToList() {}

    QString fldName() const { return mFldName; }
    void setFldName(const QString& value);
    QString fieldCaption() const { return mFieldCaption; }
    void setFieldCaption(const QString& value);

    short displayType() const { return mDisplayType; }
    void setDisplayType(short value);
    short FieldRequired() const { return mFieldRequired; }
    void setFieldRequired(short value);

    QString FrameName() const { return mFrameName; }
    void setFrameName(const QString& value);

    // Chooses the list button's caption when set; typing changes the caption, not the value.
    short ListMode() const { return mListMode; }
    void setListMode(short value);

    short RecNumber() const { return mRecNumber; }
    void setRecNumber(short value);

    // Editing allowed: enables the inputs, and with DataChanged the Update button.
    bool UpdateEnabled() const { return mUpdateEnabled; }
    void setUpdateEnabled(bool value);

    // Constituent controls, by their names.
    QGroupBox* fraDBAdmin = nullptr;
    QLabel* lblFixed1 = nullptr;
    QLabel* lblFixed2 = nullptr;
    QLabel* lblFixed3 = nullptr;
    QLabel* lblFixed4 = nullptr;
    QLabel* lblCount = nullptr;
    QLineEdit* txtFldName = nullptr;
    QLineEdit* txtFldCaption = nullptr;
    QComboBox* cboInputDisplay = nullptr;
    QComboBox* cboRequired = nullptr;
    QFrame* Line1 = nullptr;
    QPushButton* cmdUpdate = nullptr;
    QPushButton* cmdMove[2] = {nullptr, nullptr};
    QFrame* fraAddToList = nullptr;
    QLineEdit* txtAddtoList = nullptr;
    QPushButton* cmdAddtoList = nullptr;
    QListWidget* lstAddtoList = nullptr;

signals:
    // 0 "<<" (previous), 1 ">>" (next).
    void RecordMove(int index);
    void UpdateClick();
    // A property changed; the name is its key in the stored settings.
    void propertyChanged(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToTexts();
    void setFldCaption(int i, const QString& value);
    void refreshUpdateButton();
    void setListControlsEnabled(bool enabled);
    void cboInputDisplay_Click();
    void cboRequired_Click();
    void txtFldName_Change();
    void txtFldCaption_Change();
    void txtAddtoList_GotFocus();
    void txtAddtoList_Change();
    void lstAddtoList_Click();
    void cmdAddtoList_Click();

    QString mFldName;
    QString mFieldCaption;
    short mDisplayType = 0;
    short mFieldRequired = 0;
    short mFldCode = 0;
    QString mListData;
    QString mListBoxText;
    short mListMode = 0;
    QString mFrameName;
    short mRecNumber = 0;
    bool mDataChanged = false;
    bool mUpdateEnabled = false;
    QString mFldCaption[4];
};
