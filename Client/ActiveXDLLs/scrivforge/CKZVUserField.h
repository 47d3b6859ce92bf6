#pragma once
// One user field with its ordered choice values, loaded from UserFields and
// UserFieldValues and saved back to them in one transaction.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace platform::db {
class Connection;
}

// One choice value of a user field.
struct UFValueType {
    long ID = -1;          // UserFieldValues.ID; -1 for a value added since loading
    QVariant UFVID = -1;   // UserFieldValues.UFVID; -1 for a value added since loading
    QString UFValue;
    bool DefaultValue = false;
    bool Modified = false;  // written to the row's modified
    bool mChanged = false;  // added, moved, retexted or its default mark changed since loading
    // What was loaded, to tell a changed value from one only rewritten.
    QString loadedText;
    int loadedIndex = -1;
    bool loadedDefault = false;
};

class CKZVUserField {
public:
    // Takes the current specialty (gCustVars) and counts as not yet stored.
    CKZVUserField();

    QString UFText() const { return mUFText; }
    void setUFText(const QString& v);
    QString UFName() const { return mUFName; }
    void setUFName(const QString& v);
    QString Specialty() const { return mSpecialty; }
    long ID() const { return mID; }
    bool isNew() const { return mNewField; }

    int UFValueCount() const { return int(mValues.size()); }
    bool UFDefault(int Index) const;
    // True clears every other mark; Index -1 clears all marks.
    void setUFDefault(int Index, bool value);
    QString UFValue(int Index) const;
    void setUFValue(int Index, const QString& text);
    const UFValueType& valueAt(int Index) const { return mValues.at(Index); }

    // Reads the field of that text and specialty with its values by Ordinal;
    // True when the row exists. Afterwards the object counts as stored either way.
    bool Load(const QString& UFText, const QString& Specialty);
    bool Changed() const;
    // A new field: writes it and its values. A stored field: writes, in one
    // transaction with the field's rows held against the other writers, only
    // what was changed here since loading (the description; values added,
    // removed, edited, moved; the default), each while the stored one is
    // still what was loaded (or already what is to be written); the values
    // another workstation added or changed and this one left alone stay as
    // they are. True when everything was stored, and the object then holds
    // the values as stored; on failure nothing is, the reason is logged and
    // kept in lastError(), and changedElsewhere() or deletedElsewhere() say
    // what another workstation did.
    bool Save();
    QString lastError() const { return mLastError; }
    // What another workstation changed that this save changed too, in the
    // editor's words ("Description", "Value \"...\"", "Order of the Values",
    // "Default Value"); empty unless the last save was refused for it.
    QStringList changedElsewhere() const { return mChangedElsewhere; }
    bool deletedElsewhere() const { return mDeletedElsewhere; }

    // Inserts at Index (those from there move down) or appends when Index < 0.
    void AddValue(const QString& NewUFValue, int Index = -1);
    void DeleteValue(int Index);
    // Moves a value to another position; it keeps its record and value
    // numbers and its default mark, which the save's merge matches on.
    void MoveValue(int From, int To);
    // Puts the values in a new order: position i takes the value that stood at Order[i].
    void ReorderValues(const QList<int>& Order);

private:
    long mID = 0;
    QString mUFText, mUFName, mSpecialty, mSubSpecialty;
    QString mLoadedUFText, mLoadedUFName;
    bool mModified = false;
    bool mHeaderChanged = false;
    bool mNewField = true;
    bool saveValues(platform::db::Connection* cn, QList<UFValueType>& values);
    // One value row of this field, at ordinal, with its modified mark.
    bool insertValueRow(platform::db::Connection* cn, const UFValueType& v, int ordinal, bool modified);
    bool newNumbers(platform::db::Connection* cn, QList<UFValueType>& values);

    QList<UFValueType> mValues;
    // The values as loaded (or last saved), in their order: what the save
    // compares both the list here and the stored rows with.
    QList<UFValueType> mLoadedValues;
    QString mLastError;
    QStringList mChangedElsewhere;
    bool mDeletedElsewhere = false;
};
