#include "CKZVUserField.h"

#include <QRegularExpression>

#include "Module1.h"
#include "RecordChanges.h"
#include "RecordSupport.h"
#include "SQLData.h"

using namespace scrivforge;

namespace {
// Writers of the user field tables wait for each other until commit (SQLite's
// transaction already holds the database's write lock).
bool userFieldLockTables(platform::db::Connection* cn)
{
    if (cn->backend() != platform::db::Backend::PostgreSQL)
        return true;
    return cn->execute("LOCK TABLE [UserFields], [UserFieldValues] IN EXCLUSIVE MODE");
}
}  // namespace

CKZVUserField::CKZVUserField()
{
    if (gCustVars)
        mSpecialty = gCustVars->Specialty();
}

void CKZVUserField::setUFText(const QString& v)
{
    mUFText = v;
    mHeaderChanged = true;
}

void CKZVUserField::setUFName(const QString& v)
{
    mUFName = v;
    mHeaderChanged = true;
}

bool CKZVUserField::UFDefault(int Index) const
{
    if (Index < 0 || Index >= mValues.size()) {
        vWriteErrorLog("CKZVUserField.Get UFDefault: [" + mUFText + "], index [" + QString::number(Index) +
                       "], doesn't exist");
        return false;
    }
    return mValues.at(Index).DefaultValue;
}

void CKZVUserField::setUFDefault(int Index, bool value)
{
    if (Index == -1) {
        for (UFValueType& v : mValues) {
            if (v.DefaultValue) {
                v.DefaultValue = false;
                v.mChanged = true;
            }
        }
        return;
    }
    if (Index < 0 || Index >= mValues.size()) {
        vWriteErrorLog("CKZVUserField.Let UFDefault: attempting to set default of index " + QString::number(Index) +
                       " of UF:" + mUFText + ".  Value Count:" + QString::number(mValues.size()));
        return;
    }
    mValues[Index].DefaultValue = value;
    mValues[Index].mChanged = true;
    if (value) {
        for (int i = 0; i < mValues.size(); ++i) {
            if (i != Index && mValues[i].DefaultValue) {
                mValues[i].DefaultValue = false;
                mValues[i].mChanged = true;
            }
        }
    }
}

QString CKZVUserField::UFValue(int Index) const
{
    if (Index < 0 || Index >= mValues.size()) {
        vWriteErrorLog("CKZVUserField.Get UFValue: attempting to retrieve value of index " + QString::number(Index) +
                       " of UF:" + mUFText + ".  Value Count:" + QString::number(mValues.size()));
        return QString();
    }
    return mValues.at(Index).UFValue;
}

void CKZVUserField::setUFValue(int Index, const QString& text)
{
    if (Index < 0 || Index >= mValues.size()) {
        vWriteErrorLog("CKZVUserField.Let UFValue: attempting to set value of index " + QString::number(Index) +
                       " of UF:" + mUFText + ".  Value Count:" + QString::number(mValues.size()));
        return;
    }
    mValues[Index].UFValue = text;
}

bool CKZVUserField::Load(const QString& UFText, const QString& Specialty)
{
    mValues.clear();
    mUFText = UFText;
    mSpecialty = Specialty;
    mNewField = false;
    mHeaderChanged = false;
    mLoadedUFText = UFText;
    if (!gCustVars || !gCustVars->Connection())
        return false;
    SQLData rs;
    if (!rs.SQL(gCustVars->Connection(),
                "Select ID,UFText,UFName,subspecialty,modified From UserFields Where UFText=? and Specialty=?", 0, 0,
                {UFText, Specialty}) ||
        rs.Eof())
        return false;
    mID = long(rs.Data("ID").toLongLong());
    mUFName = rs.Data("UFName").toString();
    mLoadedUFText = rs.Data("UFText").toString();
    mLoadedUFName = mUFName;
    mSubSpecialty = rs.Data("subspecialty").toString();
    mModified = records::readFlag(rs.Data("modified"));
    SQLData vals;
    if (!vals.SQL(gCustVars->Connection(),
                  "Select ID,DefaultValue,UFValue,UFVID,modified,ordinal From UserFieldValues Where UFText=? and "
                  "specialty=? Order By Ordinal",
                  0, 0, {mLoadedUFText, Specialty}))
        return false;
    while (!vals.Eof()) {
        UFValueType v;
        v.ID = long(vals.Data("ID").toLongLong());
        v.DefaultValue = records::readFlag(vals.Data("DefaultValue"));
        v.UFValue = vals.Data("UFValue").toString();
        v.UFVID = vals.Data("UFVID");
        v.Modified = records::readFlag(vals.Data("modified"));
        v.mChanged = false;
        v.loadedText = v.UFValue;
        v.loadedIndex = int(mValues.size());
        v.loadedDefault = v.DefaultValue;
        mValues << v;
        vals.NextRow();
    }
    return true;
}

bool CKZVUserField::Changed() const
{
    for (const UFValueType& v : mValues)
        if (v.mChanged || v.UFValue != v.loadedText)
            return true;
    return mHeaderChanged;
}

void CKZVUserField::AddValue(const QString& NewUFValue, int Index)
{
    UFValueType v;
    v.UFValue = NewUFValue;
    v.DefaultValue = false;
    v.mChanged = true;
    v.Modified = true;
    v.ID = -1;
    v.UFVID = -1;
    if (Index < 0 || Index >= mValues.size()) {
        mValues << v;
        return;
    }
    for (int i = Index; i < mValues.size(); ++i)
        mValues[i].mChanged = true;
    mValues.insert(Index, v);
}

void CKZVUserField::DeleteValue(int Index)
{
    if (Index < 0 || Index >= mValues.size())
        return;
    for (int i = Index + 1; i < mValues.size(); ++i)
        mValues[i].mChanged = true;
    mValues.removeAt(Index);
}

void CKZVUserField::MoveValue(int From, int To)
{
    if (From < 0 || From >= mValues.size() || To < 0 || To >= mValues.size() || From == To)
        return;
    mValues.move(From, To);
    for (int i = std::min(From, To); i <= std::max(From, To); ++i)
        mValues[i].mChanged = true;
}

void CKZVUserField::ReorderValues(const QList<int>& Order)
{
    if (Order.size() != mValues.size())
        return;
    QList<UFValueType> moved;
    QList<bool> used(mValues.size(), false);
    for (int from : Order) {
        if (from < 0 || from >= mValues.size() || used[from])
            return;
        used[from] = true;
        moved << mValues[from];
    }
    for (int i = 0; i < moved.size(); ++i)
        if (Order[i] != i)
            moved[i].mChanged = true;
    mValues = moved;
}

bool CKZVUserField::Save()
{
    mLastError.clear();
    auto fail = [&](const QString& why) {
        mLastError = why;
        vWriteErrorLog("CKZVUserField.Save: " + why);
        return false;
    };
    if (!canChangeLibrary())
        return fail(szChangeRefusalText());
    platform::db::ConnectionPtr cnp = gCustVars ? gCustVars->Connection() : nullptr;
    if (!cnp || cnp->State() != 1)
        return fail("Attempt to query while ADO Connection not open");
    // A stored field is named by its loaded text: a new text would leave its values and uses behind.
    if (!mNewField && mID > 0 && mUFText != mLoadedUFText)
        return fail("the displayed text of the stored user field [" + mLoadedUFText + "] cannot be changed to [" +
                    mUFText + "]");
    platform::db::Connection* cn = cnp.get();
    if (!cn->beginTransaction())
        return fail(cn->lastError());
    auto abort = [&](const QString& why) {
        const QString e = why.isEmpty() ? cn->lastError() : why;
        cn->rollbackTransaction();
        return fail(e);
    };
    if (!userFieldLockTables(cn))
        return abort(QString());

    long fieldID = mID;
    bool ok = false;
    if (mNewField) {
        const QVariant mx = cn->scalar("Select Max(ID) as MaxID From UserFields", {}, &ok);
        if (!ok)
            return abort(QString());
        fieldID = long((mx.isNull() || !mx.isValid() ? 0 : mx.toLongLong()) + 1);
        SQLData lists;
        lists.InsertListClear();
        lists.InsertListAdd("ID", qlonglong(fieldID), 0L);
        lists.InsertListAdd("UFText", mUFText, 1L);
        lists.InsertListAdd("UFName", mUFName, 1L);
        lists.InsertListAdd("Specialty", mSpecialty, 1L);
        lists.InsertListAdd("SubSpecialty", QString(), 1L);
        lists.InsertListAdd("modified", true, 0L);
        long affected = 0;
        if (!cn->execute("Insert Into UserFields " + lists.InsertListGet(), lists.InsertListValues(), &affected) ||
            affected != 1)
            return abort(QString());
    } else {
        // Values are written only under a field that is still stored.
        const QString gone = "the user field [" + mLoadedUFText +
                             "] was deleted on another workstation since it was opened: nothing was saved.";
        if (mHeaderChanged && mUFName != mLoadedUFName) {
            // The description is written only while it still holds what was
            // loaded: another workstation's is not overwritten.
            bool found = false;
            const QVariant stored = cn->scalar("Select UFName From UserFields Where ID=? and Specialty=?",
                                               {qlonglong(mID), mSpecialty}, &found);
            if (!found)
                return abort(QString());
            if (!stored.isValid())
                return abort(gone);
            if (!records::sameStoredValue(stored, mLoadedUFName) && !records::sameStoredValue(stored, mUFName))
                return abort("the description of the user field [" + mLoadedUFText +
                             "] was changed on another workstation since it was opened: nothing was saved.");
            long affected = 0;
            if (!cn->execute("Update UserFields Set UFName=?, modified=? Where ID=? and Specialty=?",
                             {mUFName, records::storedFlag(true), qlonglong(mID), mSpecialty}, &affected))
                return abort(QString());
            if (affected < 1)
                return abort(gone);
        } else {
            const QVariant n = cn->scalar("Select Count(*) From UserFields Where ID=? and Specialty=?",
                                          {qlonglong(mID), mSpecialty}, &ok);
            if (!ok)
                return abort(QString());
            if (n.toLongLong() < 1)
                return abort(gone);
        }
        if (!cn->execute("Delete From UserFieldValues Where UFText=? and Specialty=?", {mUFText, mSpecialty}))
            return abort(QString());
    }

    QList<UFValueType> values = mValues;
    if (!values.isEmpty()) {
        qlonglong nextID = -1;
        qlonglong nextUFVID = -1;
        for (int i = 0; i < values.size(); ++i) {
            UFValueType& v = values[i];
            qlonglong uf = 0;
            const bool isNew = v.ID == -1;
            if (isNew) {
                if (nextID < 0) {
                    const QVariant mx = cn->scalar("Select Max(ID) as MaxID From UserFieldValues", {}, &ok);
                    if (!ok)
                        return abort(QString());
                    nextID = (mx.isNull() || !mx.isValid() ? 0 : mx.toLongLong()) + 1;
                    for (const UFValueType& o : values)
                        nextID = std::max<qlonglong>(nextID, qlonglong(o.ID) + 1);
                }
                if (nextUFVID < 0) {
                    // The highest value number that reads as a whole number, at least 20000.
                    SQLData all;
                    nextUFVID = 20000;
                    if (!all.SQL(cnp, "Select UFVID From UserFieldValues", 0, 0))
                        return abort(QString());
                    while (!all.Eof()) {
                        if (records::wholeNumber(all.Data("UFVID"), uf) && uf > 0)
                            nextUFVID = std::max(nextUFVID, uf + 1);
                        all.NextRow();
                    }
                    for (const UFValueType& o : values)
                        if (records::wholeNumber(o.UFVID, uf) && uf > 0)
                            nextUFVID = std::max(nextUFVID, uf + 1);
                }
                v.ID = long(nextID++);
                v.UFVID = QString::number(nextUFVID++);
                v.Modified = true;
            } else if (v.UFValue != v.loadedText || i != v.loadedIndex || v.DefaultValue != v.loadedDefault) {
                // Changed by the practice; a value only rewritten keeps its mark.
                v.Modified = true;
            }
            SQLData lists;
            lists.InsertListClear();
            lists.InsertListAdd("ID", qlonglong(v.ID), 0L);
            lists.InsertListAdd("UFVID", v.UFVID.toString(), 1L);
            lists.InsertListAdd("UFText", mUFText, 1L);
            lists.InsertListAdd("Specialty", mSpecialty, 1L);
            lists.InsertListAdd("SubSpecialty", QString(), 1L);
            lists.InsertListAdd("DefaultValue", v.DefaultValue, 0L);
            lists.InsertListAdd("UFValue", v.UFValue, 1L);
            lists.InsertListAdd("modified", v.Modified, 0L);
            lists.InsertListAdd("Ordinal", i, 0L);
            long affected = 0;
            if (!cn->execute("Insert Into UserFieldValues " + lists.InsertListGet(), lists.InsertListValues(),
                             &affected) ||
                affected != 1)
                return abort(QString());
        }
    }
    if (!cn->commitTransaction())
        return abort(QString());
    // Stored: the object now matches its rows.
    mID = fieldID;
    mNewField = false;
    mHeaderChanged = false;
    mLoadedUFText = mUFText;
    mLoadedUFName = mUFName;
    for (int i = 0; i < values.size(); ++i) {
        values[i].mChanged = false;
        values[i].loadedText = values[i].UFValue;
        values[i].loadedIndex = i;
        values[i].loadedDefault = values[i].DefaultValue;
    }
    mValues = values;
    return true;
}
