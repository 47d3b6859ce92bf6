/*
 * Edits one user field and its ordered list of values in memory, then merges the edits into the
 * database in one transaction. Load keeps two copies of the values: the one the editing methods
 * change and a snapshot of what was read. Save locks the tables, reads the rows again and compares
 * three states (as loaded, as edited here, as stored now). A change made here that meets a
 * different change in the database stops the save before anything is written; otherwise both
 * sides' changes are combined. After the commit the combined list becomes the new snapshot.
 */
#include "CKZVUserField.h"

#include <QHash>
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
    // PostgreSQL holds a table lock until the transaction ends, so this has to run after
    // beginTransaction and before the first read whose result decides a write. Exclusive mode
    // still lets other sessions read the tables.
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
    // Index -1 means no default at all: the mark is taken from each value that has it, and only
    // those count as changed.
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
    // At most one value is the default, so setting one clears the others. Clearing one leaves the
    // rest alone and may leave the field without a default.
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
    // The changed mark is not set here, because Changed compares the text with the loaded one;
    // typing the old text back therefore counts as no change.
    mValues[Index].UFValue = text;
}

bool CKZVUserField::Load(const QString& UFText, const QString& Specialty)
{
    // Emptied before the connection is tested, so a load that fails early leaves no values of the
    // previous field behind.
    mValues.clear();
    mLoadedValues.clear();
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
    // The text as the row holds it, not as the caller passed it, is the key for reading the values
    // here and for finding them again in Save.
    mLoadedUFText = rs.Data("UFText").toString();
    mLoadedUFName = mUFName;
    mSubSpecialty = rs.Data("subspecialty").toString();
    mModified = records::readFlag(rs.Data("modified"));
    SQLData vals;
    if (!vals.SQL(gCustVars->Connection(),
                  "Select ID,DefaultValue,UFValue,UFVID,modified,ordinal From UserFieldValues Where UFText=? and "
                  "specialty=? Order By Ordinal, ID",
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
        // What was read is kept beside the editable text, so an edit can be told from the original
        // without a flag.
        v.loadedText = v.UFValue;
        v.loadedIndex = int(mValues.size());
        v.loadedDefault = v.DefaultValue;
        mValues << v;
        vals.NextRow();
    }
    // The snapshot Save measures against. The editing methods leave it alone, so a value missing
    // from the edited list but present here was removed by the user.
    mLoadedValues = mValues;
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
    // ID -1 marks a value that has no row yet. Save relies on it to tell added values from loaded
    // ones, and newNumbers replaces it with a real number.
    v.ID = -1;
    v.UFVID = -1;
    // An index outside the list, such as -1, appends. With three values even index 3 takes this
    // path, and no other value is marked because none shifts.
    if (Index < 0 || Index >= mValues.size()) {
        mValues << v;
        return;
    }
    // The values from here on move one place down and are marked for it: inserting at 1 in a, b, c
    // marks b and c.
    for (int i = Index; i < mValues.size(); ++i)
        mValues[i].mChanged = true;
    mValues.insert(Index, v);
}

void CKZVUserField::DeleteValue(int Index)
{
    if (Index < 0 || Index >= mValues.size())
        return;
    // Those behind the removed value move one place up, so they are marked while the index still
    // counts the value to be removed.
    for (int i = Index + 1; i < mValues.size(); ++i)
        mValues[i].mChanged = true;
    mValues.removeAt(Index);
}

void CKZVUserField::MoveValue(int From, int To)
{
    if (From < 0 || From >= mValues.size() || To < 0 || To >= mValues.size() || From == To)
        return;
    mValues.move(From, To);
    // A move shifts everything between the two places: moving 0 to 2 turns a, b, c into b, c, a,
    // and all three have a new position.
    for (int i = std::min(From, To); i <= std::max(From, To); ++i)
        mValues[i].mChanged = true;
}

void CKZVUserField::ReorderValues(const QList<int>& Order)
{
    // Order[i] is the present index of the value that shall stand at i, so {2, 0, 1} turns a, b, c
    // into c, a, b. It has to name each index exactly once; a wrong length, a repeated index or
    // one out of range leaves the list as it was, because the new order is built aside.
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

namespace {
// One stored value of the field as the save reads it under its claim.
struct StoredValue {
    UFValueType v;
    // Kept as a variant, so that a null ordinal can be told from 0 and written back unchanged.
    QVariant ordinal;
};

int indexOfID(const QList<UFValueType>& values, long id)
{
    // The first match wins, and all values added here share ID -1, so callers test for -1 before
    // they search.
    for (int i = 0; i < values.size(); ++i)
        if (values[i].ID == id)
            return i;
    return -1;
}

QString valueCaption(const QString& text) { return "Value \"" + text + "\""; }
}  // namespace

// New record and value numbers for the values without (ID -1).
bool CKZVUserField::newNumbers(platform::db::Connection* cn, QList<UFValueType>& values)
{
    qlonglong nextID = -1;
    qlonglong nextUFVID = -1;
    qlonglong uf = 0;
    bool ok = false;
    for (UFValueType& v : values) {
        if (v.ID != -1)
            continue;
        // The highest numbers are looked up only when the first value without one turns up, then
        // counted on in memory. The caller must hold the table lock, or two workstations could
        // take the same number.
        if (nextID < 0) {
            const QVariant mx = cn->scalar("Select Max(ID) as MaxID From UserFieldValues", {}, &ok);
            if (!ok)
                return false;
            nextID = (mx.isNull() || !mx.isValid() ? 0 : mx.toLongLong()) + 1;
            // The list itself may hold higher IDs than the table: with 41 as the table's highest
            // and 45 in the list, the next is 46.
            for (const UFValueType& o : values)
                nextID = std::max<qlonglong>(nextID, qlonglong(o.ID) + 1);
        }
        if (nextUFVID < 0) {
            // The highest value number that reads as a whole number, at least 20000.
            SQLData all;
            // Starting at 20000 keeps new numbers at or above it: a highest stored number of 150
            // gives 20000, while 20007 gives 20008. Entries that do not read as a positive whole
            // number are passed over.
            nextUFVID = 20000;
            if (!all.SQL(cn, "Select UFVID From UserFieldValues", 0, 0) || all.ReadFailed())
                return false;
            while (!all.Eof()) {
                if (records::wholeNumber(all.Data("UFVID"), uf) && uf > 0)
                    nextUFVID = std::max(nextUFVID, uf + 1);
                all.NextRow();
            }
            // A read that breaks off would look like the end of the rows and give a number too
            // low, so it is tested after the loop as well.
            if (all.ReadFailed())
                return false;
            for (const UFValueType& o : values)
                if (records::wholeNumber(o.UFVID, uf) && uf > 0)
                    nextUFVID = std::max(nextUFVID, uf + 1);
        }
        v.ID = long(nextID++);
        v.UFVID = QString::number(nextUFVID++);
        v.Modified = true;
    }
    return true;
}

bool CKZVUserField::saveValues(platform::db::Connection* cn, QList<UFValueType>& values)
{
    // The numbers go into the caller's list, so Save can later keep the same list as the stored
    // state. The position in the list becomes the ordinal.
    if (!newNumbers(cn, values))
        return false;
    for (int i = 0; i < values.size(); ++i)
        if (!insertValueRow(cn, values[i], i, values[i].Modified))
            return false;
    return true;
}

bool CKZVUserField::insertValueRow(platform::db::Connection* cn, const UFValueType& v, int ordinal, bool modified)
{
    SQLData lists;
    lists.InsertListClear();
    lists.InsertListAdd("ID", qlonglong(v.ID), 0L);
    lists.InsertListAdd("UFVID", v.UFVID.toString(), 1L);
    lists.InsertListAdd("UFText", mUFText, 1L);
    lists.InsertListAdd("Specialty", mSpecialty, 1L);
    lists.InsertListAdd("SubSpecialty", QString(), 1L);
    lists.InsertListAdd("DefaultValue", v.DefaultValue, 0L);
    lists.InsertListAdd("UFValue", v.UFValue, 1L);
    lists.InsertListAdd("modified", modified, 0L);
    lists.InsertListAdd("Ordinal", ordinal, 0L);
    long affected = 0;
    // A statement that runs without adding exactly one row counts as a failure, so the caller
    // rolls back.
    return cn->execute("Insert Into UserFieldValues " + lists.InsertListGet(), lists.InsertListValues(), &affected) &&
           affected == 1;
}

bool CKZVUserField::Save()
{
    mLastError.clear();
    mChangedElsewhere.clear();
    mDeletedElsewhere = false;
    // Used while no transaction is open: it records and logs the reason and returns false for the
    // caller to pass on.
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
        // The connection's message is read before the rollback, which could replace it. An empty
        // reason means that the last database call failed and its message is wanted.
        const QString e = why.isEmpty() ? cn->lastError() : why;
        cn->rollbackTransaction();
        return fail(e);
    };
    // The claim: no other writer of user fields between the reads below and the commit.
    if (!userFieldLockTables(cn))
        return abort(QString());

    // The new ID and the list to store are kept in locals until the commit, so a failed save
    // leaves the edited values as the user had them and the save can be tried again.
    long fieldID = mID;
    bool ok = false;
    QList<UFValueType> values;
    if (mNewField) {
        const QVariant mx = cn->scalar("Select Max(ID) as MaxID From UserFields", {}, &ok);
        if (!ok)
            return abort(QString());
        // The highest ID is null for an empty table, which makes the first field number 1.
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
        values = mValues;
        for (UFValueType& v : values)
            v.Modified = true;
        if (!saveValues(cn, values))
            return abort(QString());
    } else {
        // Values are written only under a field that is still stored.
        SQLData field;
        // A failed read is told apart from an empty result, since only the latter means that the
        // field was deleted.
        if (!field.SQL(cn, "Select UFName From UserFields Where ID=? and Specialty=?", 0, 0,
                       {qlonglong(mID), mSpecialty}) ||
            field.ReadFailed())
            return abort(QString());
        if (field.Eof()) {
            mDeletedElsewhere = true;
            return abort("the user field [" + mLoadedUFText +
                         "] was deleted on another workstation since it was opened: nothing was saved.");
        }
        const QVariant storedName = field.Data("UFName");
        QStringList conflicts;
        // The description is written only while it still holds what was
        // loaded: another workstation's is not overwritten.
        const bool nameChanged = mHeaderChanged && mUFName != mLoadedUFName;
        // There is a conflict only when the stored description is neither the loaded nor the new
        // one. Loaded A and changed to B here, a stored A or B passes, while a stored C stops the
        // save.
        if (nameChanged && !records::sameStoredValue(storedName, mLoadedUFName) &&
            !records::sameStoredValue(storedName, mUFName))
            conflicts << "Description";

        // The values as stored now.
        QList<StoredValue> stored;
        SQLData rows;
        if (!rows.SQL(cn,
                      "Select ID,UFVID,UFValue,DefaultValue,modified,Ordinal From UserFieldValues Where UFText=? "
                      "and Specialty=? Order By Ordinal, ID",
                      0, 0, {mLoadedUFText, mSpecialty}))
            return abort(QString());
        while (!rows.Eof()) {
            StoredValue s;
            s.v.ID = long(rows.Data("ID").toLongLong());
            s.v.UFVID = rows.Data("UFVID");
            s.v.UFValue = rows.Data("UFValue").toString();
            s.v.DefaultValue = records::readFlag(rows.Data("DefaultValue"));
            s.v.Modified = records::readFlag(rows.Data("modified"));
            s.ordinal = rows.Data("Ordinal");
            stored << s;
            rows.NextRow();
        }
        if (rows.ReadFailed())
            return abort(QString());
        QList<UFValueType> storedValues;
        for (const StoredValue& s : stored)
            storedValues << s.v;

        // What was changed here since loading, each checked against the stored value.
        QList<long> removed;
        for (const UFValueType& l : mLoadedValues) {
            if (indexOfID(mValues, l.ID) >= 0)
                continue;
            // Removing a value that is already gone is no conflict. Removing one whose text or
            // default mark was changed elsewhere is, because the deletion would discard that
            // change.
            removed << l.ID;
            const int s = indexOfID(storedValues, l.ID);
            if (s >= 0 && (storedValues[s].UFValue != l.UFValue || storedValues[s].DefaultValue != l.DefaultValue))
                conflicts << valueCaption(l.UFValue);
        }
        // A loaded value's text as edited here, or the null text.
        QHash<long, QString> edited;
        for (const UFValueType& v : mValues) {
            const int l = v.ID == -1 ? -1 : indexOfID(mLoadedValues, v.ID);
            if (l < 0 || v.UFValue == mLoadedValues[l].UFValue)
                continue;
            edited.insert(v.ID, v.UFValue);
            const int s = indexOfID(storedValues, v.ID);
            // An edited value needs its row: when the row is gone, or holds a text that is neither
            // the loaded nor the new one, the edit cannot be applied. The same text typed on both
            // workstations passes.
            if (s < 0 ||
                (storedValues[s].UFValue != mLoadedValues[l].UFValue && storedValues[s].UFValue != v.UFValue))
                conflicts << valueCaption(mLoadedValues[l].UFValue);
        }
        // The default: one value or none, as loaded, as here and as stored.
        long loadedDefault = -1;
        for (const UFValueType& l : mLoadedValues)
            if (l.DefaultValue) {
                loadedDefault = l.ID;
                break;
            }
        int hereDefault = -1;
        for (int i = 0; i < mValues.size(); ++i)
            if (mValues[i].DefaultValue) {
                hereDefault = i;
                break;
            }
        // A value added here has ID -1 too, which would read as no default, so this case is kept
        // apart.
        const bool newDefault = hereDefault >= 0 && mValues[hereDefault].ID == -1;
        const long hereDefaultID = hereDefault >= 0 ? mValues[hereDefault].ID : -1;
        const bool defaultChanged = newDefault || hereDefaultID != loadedDefault;
        if (defaultChanged) {
            QList<long> storedDefaults;
            for (const UFValueType& s : storedValues)
                if (s.DefaultValue)
                    storedDefaults << s.ID;
            // True when the stored default is exactly the given value, or when none is stored for
            // -1.
            const auto only = [&](long id) {
                return id == -1 ? storedDefaults.isEmpty() : storedDefaults == QList<long>{id};
            };
            // The stored default may be the loaded one or already the one chosen here. With 5
            // loaded and 7 chosen, a stored 5 or 7 passes, while 9 or none is a conflict. A
            // default on a value added here cannot be stored yet, so only the loaded state passes.
            if (!only(loadedDefault) && (newDefault || !only(hereDefaultID)))
                conflicts << "Default Value";
        }
        // The order of the loaded values: moved here, and as stored.
        QList<long> loadedOrder, hereOrder;
        for (const UFValueType& l : mLoadedValues)
            if (indexOfID(mValues, l.ID) >= 0)
                loadedOrder << l.ID;
        for (const UFValueType& v : mValues)
            if (v.ID != -1 && indexOfID(mLoadedValues, v.ID) >= 0)
                hereOrder << v.ID;
        const bool reordered = hereOrder != loadedOrder;
        if (reordered) {
            // Both lists hold the loaded values that are still stored, once in loaded and once in
            // stored order. Values added or removed elsewhere drop out, so only a different order
            // there is a conflict.
            QList<long> loadedStill, storedLoaded;
            for (const UFValueType& l : mLoadedValues)
                if (indexOfID(storedValues, l.ID) >= 0)
                    loadedStill << l.ID;
            for (const UFValueType& s : storedValues)
                if (indexOfID(mLoadedValues, s.ID) >= 0)
                    storedLoaded << s.ID;
            if (loadedStill != storedLoaded)
                conflicts << "Order of the Values";
        }
        // All conflicts are gathered before the first write, so the message can name every one of
        // them.
        if (!conflicts.isEmpty()) {
            mChangedElsewhere = conflicts;
            return abort("the user field [" + mLoadedUFText +
                         "] was changed on another workstation since it was opened (" + conflicts.join(", ") +
                         "): nothing was saved.");
        }

        // When the stored description already equals the new one, there is nothing to write.
        if (nameChanged && !records::sameStoredValue(storedName, mUFName)) {
            long affected = 0;
            if (!cn->execute("Update UserFields Set UFName=?, modified=? Where ID=? and Specialty=?",
                             {mUFName, records::storedFlag(true), qlonglong(mID), mSpecialty}, &affected))
                return abort(QString());
            if (affected < 1)
                return abort(QString("the user field [" + mLoadedUFText + "] could not be written."));
        }

        // The list to store: the stored one with the changes made here, the
        // values another workstation added or changed and this one left
        // alone as they are.
        QList<int> fromStored;  // per value of the list: its stored row, or -1 for one added here
        // Without a reorder here, the stored sequence is the base, so an order made on another
        // workstation survives.
        if (!reordered) {
            for (int s = 0; s < storedValues.size(); ++s) {
                if (removed.contains(storedValues[s].ID))
                    continue;
                values << storedValues[s];
                fromStored << s;
            }
            // One added here goes before the loaded value it stands before here (still stored), else last.
            for (int i = 0; i < mValues.size(); ++i) {
                if (mValues[i].ID != -1)
                    continue;
                // Example: a, x, b here with x added, and a, c, b stored with c added elsewhere.
                // The next loaded value after x is b, at index 2, so the result is a, c, x, b.
                // Added values that stand together keep their order, as each goes directly before
                // the same neighbour.
                int at = values.size();
                for (int j = i + 1; j < mValues.size(); ++j) {
                    const int k = mValues[j].ID == -1 ? -1 : indexOfID(values, mValues[j].ID);
                    if (k >= 0) {
                        at = k;
                        break;
                    }
                }
                values.insert(at, mValues[i]);
                // Both lists are changed at the same place, since fromStored is read by the
                // position in values.
                fromStored.insert(at, -1);
            }
        } else {
            // In the order made here; a value another workstation removed and
            // this one did not change is left out.
            for (const UFValueType& v : mValues) {
                const int s = v.ID == -1 ? -1 : indexOfID(storedValues, v.ID);
                if (v.ID != -1 && s < 0)
                    continue;
                // The stored version is taken rather than the one held here, so changes made
                // elsewhere stay; the edits made here are laid over it further down.
                values << (s < 0 ? v : storedValues[s]);
                fromStored << s;
            }
            // One another workstation added goes after the stored value it follows there.
            int after = -1;
            // Example: b, a here, and a, c, b stored with c added elsewhere. a is found at 1, so c
            // goes to 2 and the result is b, a, c. One that follows no kept value goes to the
            // front, and a stored value removed here leaves the place as it was.
            for (int s = 0; s < storedValues.size(); ++s) {
                if (indexOfID(mLoadedValues, storedValues[s].ID) >= 0) {
                    const int k = indexOfID(values, storedValues[s].ID);
                    if (k >= 0)
                        after = k;
                    continue;
                }
                values.insert(after + 1, storedValues[s]);
                fromStored.insert(after + 1, s);
                ++after;
            }
        }
        for (int i = 0; i < values.size(); ++i) {
            // Values added here already carry their own text and default mark.
            if (fromStored[i] < 0)
                continue;
            if (edited.contains(values[i].ID))
                values[i].UFValue = edited.value(values[i].ID);
            // A changed default is settled for all stored rows at once: the chosen one gets the
            // mark and the others lose it. When the default is a value added here, each stored row
            // loses it.
            if (defaultChanged)
                values[i].DefaultValue = !newDefault && values[i].ID == hereDefaultID;
        }
        // True when each stored row keeps its place and none is added or removed. The ordinals are
        // then left as they are, gaps and nulls included: 0, 5, 9 stays so after a mere change of
        // text.
        bool sameSequence = values.size() == storedValues.size();
        for (int i = 0; sameSequence && i < values.size(); ++i)
            sameSequence = fromStored[i] == i;

        for (long id : removed) {
            // Already deleted elsewhere, so there is no row to remove.
            if (indexOfID(storedValues, id) < 0)
                continue;
            if (!cn->execute("Delete From UserFieldValues Where ID=? and UFText=? and Specialty=?",
                             {qlonglong(id), mLoadedUFText, mSpecialty}))
                return abort(QString());
        }
        // Run on the merged list, so the new IDs also lie above those of rows other workstations
        // added.
        if (!newNumbers(cn, values))
            return abort(QString());
        for (int i = 0; i < values.size(); ++i) {
            UFValueType& v = values[i];
            if (fromStored[i] < 0) {
                if (!insertValueRow(cn, v, i, true))
                    return abort(QString());
                continue;
            }
            const StoredValue& s = stored[fromStored[i]];
            const bool retexted = v.UFValue != s.v.UFValue || v.DefaultValue != s.v.DefaultValue;
            // Compares places among the loaded values only, so a value pushed along by an
            // insertion does not count as moved. From 1, 2, 3 to 2, 1, 3 the values 2 and 1 moved
            // and 3 did not.
            const bool moved = reordered && hereOrder.indexOf(v.ID) >= 0 &&
                               hereOrder.indexOf(v.ID) != loadedOrder.indexOf(v.ID);
            // Ordinals are numbered anew only where the sequence changed.
            const bool renumbered = !sameSequence && (s.ordinal.isNull() || s.ordinal.toLongLong() != i);
            if (!retexted && !moved && !renumbered)
                continue;
            // Changed by the practice; a value only renumbered keeps its mark.
            v.Modified = s.v.Modified || retexted || moved;
            long affected = 0;
            if (!cn->execute("Update UserFieldValues Set UFValue=?, DefaultValue=?, modified=?, Ordinal=? Where "
                             "ID=? and UFText=? and Specialty=?",
                             {v.UFValue, records::storedFlag(v.DefaultValue), records::storedFlag(v.Modified),
                              sameSequence ? s.ordinal : QVariant(i), qlonglong(v.ID), mLoadedUFText, mSpecialty},
                             &affected))
                return abort(QString());
            // The row was read under the lock, so an update that reaches none means the list and
            // the table disagree, and the whole save is undone.
            if (affected < 1)
                return abort("the value [" + v.UFValue + "] of the user field [" + mLoadedUFText +
                             "] could not be written.");
        }
    }
    if (!cn->commitTransaction())
        return abort(QString());
    // Stored: the object now holds the values as stored.
    mID = fieldID;
    mNewField = false;
    mHeaderChanged = false;
    mLoadedUFText = mUFText;
    mLoadedUFName = mUFName;
    // Each value becomes its own new baseline, so Changed reports false until the next edit.
    for (int i = 0; i < values.size(); ++i) {
        values[i].mChanged = false;
        values[i].loadedText = values[i].UFValue;
        values[i].loadedIndex = i;
        values[i].loadedDefault = values[i].DefaultValue;
    }
    // The list may now hold values from other workstations, so an index taken before the save can
    // name a different value after it.
    mValues = values;
    mLoadedValues = values;
    return true;
}
