#include "cPatient.h"

#include <QSet>
#include <algorithm>
#include <functional>
#include <vector>

#include <QLocale>
#include <QRegularExpression>

#include "AppInfo.h"
#include "Attachment.h"
#include "Connection.h"
#include "Encounter.h"
#include "PatientMark.h"
#include "RecordChanges.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "modLogs.h"

namespace {
const char* const kInvalidField = "[INVALID FIELD]";

QString bracket(const QString& name) { return "[" + name + "]"; }

// The deleted mark as the record reads it: older installers marked live
// patients "False", and the search shows them as live too.
bool markedDeleted(const QVariant& mark)
{
    return !mark.isNull() && !mark.toString().isEmpty() && mark.toString() != "False";
}

// VB's IsNumeric for the texts the record meets: a decimal number, blanks around allowed.
bool numericText(const QString& text, double* value = nullptr)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (ok && value)
        *value = v;
    return ok;
}

// A text of a 16-bit number as stored in a definition; false when it is none.
bool shortValue(const QVariant& v, short& out)
{
    if (v.isNull()) {
        out = 0;
        return true;
    }
    double d = 0;
    if (!numericText(v.toString(), &d) || d < -32768.5 || d > 32767.5)
        return false;
    out = static_cast<short>(qRound(d));
    return true;
}

// The patient table's columns, looked up once per operation.
struct TableColumns {
    QString table;  // the stored spelling
    QStringList columns;
    QString find(const QString& name) const
    {
        for (const QString& c : columns)
            if (c.compare(name, Qt::CaseInsensitive) == 0)
                return c;
        return {};
    }
};
}  // namespace

cPatient::cPatient() : mErrorSink([](const QString& line) { vErrorLog(line); })
{
    LoadFieldDefinitions();
    mFieldnameForPatientID = TranslateFieldName("patientID");
    mFieldnameForFirstName = TranslateFieldName("firstName");
    mFieldnameForLastName = TranslateFieldName("lastName");
    mNewRecord = true;
}

cPatient::cPatient(platform::db::Connection* ownConnection)
    : mConnection(ownConnection), mOwnConnection(ownConnection),
      mErrorSink([](const QString& line) { vErrorLog(line); })
{
    LoadFieldDefinitions();
    mFieldnameForPatientID = TranslateFieldName("patientID");
    mFieldnameForFirstName = TranslateFieldName("firstName");
    mFieldnameForLastName = TranslateFieldName("lastName");
    mNewRecord = true;
}

cPatient::~cPatient() = default;

void cPatient::setErrorSink(ErrorSink sink)
{
    mErrorSink = sink ? std::move(sink) : ErrorSink([](const QString& line) { vErrorLog(line); });
}

void cPatient::error(const QString& line) const
{
    if (mErrorSink)
        mErrorSink(line);
}

platform::db::Connection* cPatient::defsConnection() const
{
    return mOwnConnection ? mOwnConnection : appinfo::mainConnection();
}

platform::db::Connection* cPatient::patientConnection() const
{
    return mOwnConnection ? mOwnConnection : appinfo::patientConnection();
}

QString cPatient::patientTable() const { return mOwnConnection ? QStringLiteral("Patients") : appinfo::patientTable(); }

QString cPatient::tableName(platform::db::Connection* cn, QString* err) const
{
    if (!cn || cn->State() != 1) {
        if (err)
            *err = "the patient database is not open";
        return {};
    }
    const QString t = cn->catalogTableName(patientTable());
    if (t.isEmpty() && err)
        *err = "no table " + patientTable() + " in the patient database";
    return t;
}

QString cPatient::columnName(platform::db::Connection* cn, const QString& table, const QString& column) const
{
    if (!cn || column.isEmpty())
        return {};
    return cn->catalogColumnName(table, column);
}

void cPatient::LoadFieldDefinitions()
{
    mFieldName.clear();
    mColumnName.clear();
    mCaption.clear();
    mRequired.clear();
    mMaxLength.clear();
    mDataType.clear();
    mDisplayType.clear();
    mValue.clear();
    mLoadedValue.clear();
    SQLData rs;
    if (!rs.SQL(defsConnection(),
                "select code,fieldName,maxLength,required,nameTranslation,dataType,fieldcaption,displaytype from "
                "DBFields INNER JOIN DBFieldGroups ON DBFields.DBFieldGroupID=DBFieldGroups.DBFieldGroupID Where "
                "DBFieldGroups.GroupName='Patients' and Code>=0 order by DBFields.Ordinal ",
                0))
        return;
    while (!rs.Eof()) {
        const QString name = rs.Fields("fieldName").Value.toString();
        const QString translation = rs.Fields("nameTranslation").Value.toString();
        short required = 0, maxLength = 0;
        // A definition that does not read as a number is taken as 0, so the
        // record still comes up with its other fields.
        if (!shortValue(rs.Fields("required").Value, required) ||
            !shortValue(rs.Fields("maxLength").Value, maxLength))
            error("Error in cPatient.LoadFieldDefinitions: 13 Type mismatch in the definition of field " + name);
        mFieldName << name;
        mColumnName << (translation.isEmpty() ? name : translation);
        mCaption << rs.Fields("fieldcaption").Value.toString();
        mRequired << required;
        mMaxLength << maxLength;
        mDataType << rs.Fields("dataType").Value.toString();
        mDisplayType << rs.Fields("displaytype").Value.toString();
        mValue << QVariant(QString());
        rs.NextRow();
    }
    rs.CloseRS();
    mLoadedValue = mValue;
}

QString cPatient::TranslateFieldName(const QString& fieldName)
{
    SQLData rs;
    if (!rs.SQL(defsConnection(), "select [nameTranslation] from [DBFields] where [fieldName]=?", 0, 0, {fieldName}))
        return {};
    if (rs.Eof())
        return {};
    const QString t = rs.Data("nameTranslation").toString();
    rs.CloseRS();
    return t.isEmpty() ? fieldName : t;
}

int cPatient::findField(const QString& name) const
{
    const QString wanted = name.trimmed().toUpper();
    for (int i = 0; i < mFieldName.size(); ++i)
        if (mFieldName.at(i).toUpper() == wanted)
            return i;
    return -1;
}

QVariant cPatient::ReadField(const QString& MetaName, long Query) const
{
    QString name = MetaName;
    double index = 0;
    if (numericText(MetaName, &index)) {
        if (index > LastFieldIndex())
            return QString();
        const long i = qRound64(index);
        if (i < 0) {
            error("Error in cPatient.ReadField: 9 Subscript out of range (" + MetaName.trimmed() + ")");
            return QVariant();
        }
        name = mFieldName.at(static_cast<int>(i));
    }
    const int i = findField(name);
    if (i < 0)
        return QString::fromLatin1(kInvalidField);
    switch (Query) {
    case 0:
        return mValue.at(i);
    case 1:
        return mCaption.at(i);
    case 2:
        return mRequired.at(i);
    case 3:
        return mMaxLength.at(i);
    case 4:
        return mDisplayType.at(i);
    case 5:
        return mFieldName.at(i).toUpper();
    default:
        return QVariant();
    }
}

QVariant cPatient::WriteField(const QString& MetaName, const QString& Value)
{
    const int i = findField(MetaName);
    if (i < 0)
        return QString::fromLatin1(kInvalidField);
    mValue[i] = Value;
    return QVariant();
}

QString cPatient::BuildFieldList(platform::db::Connection* cn, QString* missing) const
{
    // The columns (not the field names) are selected, so reading and writing
    // address the same columns when a field is stored under another name.
    QString err;
    const QString table = tableName(cn, &err);
    if (table.isEmpty()) {
        if (missing)
            *missing = err;
        return {};
    }
    TableColumns tc{table, cn->columns(table)};
    QStringList parts;
    QStringList names = mColumnName;
    names << "PatientID" << "Deleted";
    for (const QString& c : names) {
        const QString stored = tc.find(c);
        if (stored.isEmpty()) {
            if (missing)
                *missing = "no column " + c + " in " + table;
            return {};
        }
        parts << bracket(stored);
    }
    return parts.join(",");
}

bool cPatient::GetPatient(const QString& ID)
{
    for (QVariant& v : mValue)
        v = QString();
    mLoadedDeleted = QVariant();
    bool found = false;
    platform::db::Connection* cn = patientConnection();
    QString err;
    const QString list = BuildFieldList(cn, &err);
    const QString table = list.isEmpty() ? QString() : tableName(cn, nullptr);
    const QString idColumn = columnName(cn, table, mFieldnameForPatientID.isEmpty() ? "PatientID" : mFieldnameForPatientID);
    if (list.isEmpty() || idColumn.isEmpty()) {
        error("Error in cPatient.GetPatient: " + (err.isEmpty() ? "no patient ID column in " + table : err));
    } else {
        SQLData rs;
        if (rs.SQL(cn, "select  " + list + " from " + bracket(table) + " where " + bracket(idColumn) + "=?", 0, 0,
                   {ID}) &&
            !rs.Eof()) {
            const int n = static_cast<int>(mValue.size());
            mPatientID = rs.Fields(n).Value.toString();
            const QVariant deleted = rs.Fields(n + 1).Value;
            mLoadedDeleted = deleted;
            mDeleted = markedDeleted(deleted);
            for (int i = 0; i < n; ++i)
                mValue[i] = rs.Fields(i).Value;
            found = true;
        }
    }
    if (!found) {
        // The record now stands for the patient asked for: a following store
        // must not write these empty values over the patient loaded before.
        mPatientID = ID;
        mDeleted = false;
    }
    LoadDocumentIDs();
    mNewRecord = false;
    mRowLoaded = found;
    mIDProposed = false;
    mProposedAccount.clear();
    mChangedElsewhere.clear();
    // What a later store compares with to find what changed.
    mLoadedValue = mValue;
    return found;
}

void cPatient::LoadDocumentIDs()
{
    mDocumentIDs.clear();
    mDocumentCount = 0;
    SQLData rs;
    if (rs.SQL(defsConnection(), "Select [ReferenceID] From [Documents] Where [patientID]=?", 0, 0, {mPatientID})) {
        while (!rs.Eof()) {
            mDocumentIDs << rs.Data("ReferenceID").toString();
            ++mDocumentCount;
            rs.NextRow();
        }
        rs.CloseRS();
    }
    if (mDocumentIDs.isEmpty())
        mDocumentIDs << QString();
}

bool cPatient::storeRefused(const QString& why)
{
    mStoreFailure = why;
    error("Error in cPatient.PutPatient: " + why);
    return false;
}

bool cPatient::PutPatient()
{
    mChangedElsewhere.clear();
    mDeletedElsewhere = false;
    mStoreFailure.clear();
    platform::db::Connection* cn = patientConnection();
    QString err;
    const QString table = tableName(cn, &err);
    if (table.isEmpty()) {
        error("Error in cPatient.PutPatient: " + err);
        return false;
    }
    const TableColumns tc{table, cn->columns(table)};
    const QString keyColumn = tc.find("PatientID");
    const QString idColumn = tc.find(mFieldnameForPatientID.isEmpty() ? "PatientID" : mFieldnameForPatientID);
    const QString deletedColumn = tc.find("Deleted");
    if (keyColumn.isEmpty() || idColumn.isEmpty()) {
        error("Error in cPatient.PutPatient: no patient ID column in " + table);
        return false;
    }

    // Every field's column once. The patient ID and the deleted mark have
    // members of their own: a field stored in one of those columns is not
    // written from its value, so clearing such a field cannot blank the key.
    QStringList columns;
    QList<int> fields;
    for (int i = 0; i < mColumnName.size(); ++i) {
        const QString stored = tc.find(mColumnName.at(i));
        if (stored.isEmpty()) {
            error("Error in cPatient.PutPatient: no column " + mColumnName.at(i) + " in " + table);
            return false;
        }
        const auto same = [&](const QString& c) { return !c.isEmpty() && stored.compare(c, Qt::CaseInsensitive) == 0; };
        if (same(keyColumn) || same(idColumn) || same(deletedColumn))
            continue;
        bool seen = false;
        for (const QString& c : columns)
            seen = seen || c.compare(stored, Qt::CaseInsensitive) == 0;
        if (seen)
            continue;
        columns << stored;
        fields << i;
    }
    const auto textOf = [](const QVariant& v) { return v.isNull() ? QString("") : v.toString(); };

    SQLData q;
    if (mNewRecord) {
        // The key: what the patient-ID field holds when the user gave one (the
        // editor shows the proposal there, so an ID kept is the proposal),
        // else the proposed patient ID.
        const int f = findField("patientID");
        const QString given = f >= 0 ? textOf(mValue.at(f)).trimmed() : QString();
        if (!given.isEmpty() && given != mPatientID) {
            mPatientID = given;
            mIDProposed = false;
        }
        if (mPatientID.isEmpty()) {
            error("Error in cPatient.PutPatient: a new patient has no patient ID, aborting!");
            return false;
        }
        const auto fill = [&](SQLData& lists) {
            lists.InsertListAdd(keyColumn, mPatientID, 1L);
            if (idColumn.compare(keyColumn, Qt::CaseInsensitive) != 0)
                lists.InsertListAdd(idColumn, mPatientID, 1L);
            for (int k = 0; k < columns.size(); ++k)
                lists.InsertListAdd(columns.at(k), textOf(mValue.at(fields.at(k))), 1L);
        };
        if (!insertNewRecord(cn, table, keyColumn, q, fill))
            return false;
        mStoreFailure.clear();  // a refusal met on the way and overcome
        mIDProposed = false;
        mProposedAccount.clear();
        // The record now exists: the next store updates it.
        mNewRecord = false;
        mRowLoaded = true;
        for (int i = 0; i < mColumnName.size(); ++i) {
            const QString stored = tc.find(mColumnName.at(i));
            if (stored.compare(keyColumn, Qt::CaseInsensitive) == 0 || stored.compare(idColumn, Qt::CaseInsensitive) == 0)
                mValue[i] = mPatientID;
        }
        mLoadedValue = mValue;
        mLoadedDeleted = QVariant();
        return true;
    }

    // The fields this record changed since it was loaded, and the deleted
    // mark when it changed; each only while the row still holds what was
    // loaded, so that what another workstation stored meanwhile is kept.
    QList<records::ColumnChange> changes;
    QStringList changedFields;
    for (int k = 0; k < columns.size(); ++k) {
        const int i = fields.at(k);
        if (records::sameStoredValue(mValue.at(i), mLoadedValue.at(i)))
            continue;
        changes.append({columns.at(k), mLoadedValue.at(i), textOf(mValue.at(i)), 1L});
        changedFields << mFieldName.at(i);
    }
    const QString deletedText = mDeleted ? QString("1") : QString("");
    const bool loadedLive = !markedDeleted(mLoadedDeleted);
    const bool changesMark = !deletedColumn.isEmpty() && !records::sameStoredValue(mLoadedDeleted, deletedText);
    if (changesMark) {
        changes.append({deletedColumn, mLoadedDeleted, deletedText, 1L});
        changedFields << deletedColumn;
    }
    // A patient is written only while it is live, also one loaded from a
    // list not brought up to date since another workstation deleted it: its
    // mark is read in one transaction with the write (the rule of every
    // writer under a patient), the row held for the write, and left as it is.
    const bool guardMark = !deletedColumn.isEmpty() && !changesMark;
    const bool own = guardMark && !cn->inTransaction();
    if (own && !cn->beginTransaction())
        return storeRefused(cn->lastError());
    const auto undo = [&] {
        if (own)
            cn->rollbackTransaction();
        return false;
    };
    if (guardMark) {
        QString why;
        switch (patientmark::readForWrite(cn, mPatientID, &why, this, patientmark::Hold::Update)) {
        case patientmark::Mark::Live:
            break;
        case patientmark::Mark::Deleted:
            mDeletedElsewhere = true;
            return undo();
        case patientmark::Mark::Unread:
            storeRefused(why);
            return undo();
        }
    }
    QStringList elsewhere;
    QString list, failure;
    long affected = 0;
    const records::ChangeOutcome outcome = records::writeChangedColumns(cn, table, idColumn, mPatientID, changes,
                                                                        &elsewhere, &list, &affected, &failure);
    if (own) {
        const bool written = outcome == records::ChangeOutcome::Written;
        if (!written || !cn->commitTransaction()) {
            const QString why = cn->lastError();
            cn->rollbackTransaction();
            if (written)
                return storeRefused(why);
        }
    }
    switch (outcome) {
    case records::ChangeOutcome::Written:
        break;
    case records::ChangeOutcome::ChangedElsewhere:
        // The mark set meanwhile: the patient was deleted, whatever else changed.
        if (loadedLive && elsewhere.contains(deletedColumn)) {
            mDeletedElsewhere = true;
            return false;
        }
        for (int k = 0; k < changes.size(); ++k)
            if (elsewhere.contains(changes.at(k).column))
                mChangedElsewhere << changedFields.at(k);
        return false;
    case records::ChangeOutcome::NoRow:
        // A row there when loaded and gone now was deleted meanwhile.
        if (mRowLoaded) {
            mDeletedElsewhere = true;
            return false;
        }
        [[fallthrough]];
    case records::ChangeOutcome::Failed:
        // The list holds placeholders only, the database's text no values: no
        // patient data reaches the log.
        if (!failure.isEmpty())
            storeRefused(failure);
        else
            error("cPatient.PutPatient modified a patient's record, but affected " + QString::number(affected) +
                  " & Records using: " + list);
        return false;
    }
    // What is stored now is what the next store compares with.
    mLoadedValue = mValue;
    if (changesMark)
        mLoadedDeleted = deletedText;
    return true;
}

namespace {
bool highestPatientNumberHeld(platform::db::Connection* cn, const QString& patientTable, qlonglong& highest);
}  // namespace

bool cPatient::insertNewRecord(platform::db::Connection* cn, const QString& table, const QString& keyColumn,
                               SQLData& q, const std::function<void(SQLData&)>& fill)
{
    const auto insert = [&] {
        q.InsertListClear();
        fill(q);
        // A refusal is said once, by the window that stores the patient (StoreFailure).
        if (cn->execute("Insert into " + bracket(table) + " " + q.InsertListGet(), q.InsertListValues()))
            return true;
        return storeRefused(cn->lastError());
    };
    // The account number the record proposed, where the user kept it, is the
    // record's to keep free as the ID is.
    const QString accountColumn = mProposedAccount.isEmpty() ? QString() : columnName(cn, table, "AccountNumber");
    int accountField = -1;
    for (int i = 0; i < mColumnName.size() && !accountColumn.isEmpty(); ++i)
        if (mColumnName.at(i).compare(accountColumn, Qt::CaseInsensitive) == 0) {
            accountField = i;
            break;
        }
    const bool accountProposed =
        accountField >= 0 && mValue.at(accountField).toString().trimmed() == mProposedAccount.trimmed();
    // An ID or account number the user gave is stored as given (a clash of
    // IDs fails the insert; the editor has refused a taken account number).
    if (!mIDProposed && !accountProposed)
        return insert();
    const auto counted = [&](const QString& column, const QVariant& value, bool* ok) {
        SQLData rs;
        *ok = rs.SQL(cn, "Select Count(*) as RecordCount From " + bracket(table) + " Where " + bracket(column) + "=?",
                     0, 0, {value}) &&
              !rs.Eof();
        return *ok && rs.Fields(0).Value.toLongLong() > 0;
    };
    // A proposed ID is taken once a patient row holds it, or once another
    // table of the practice holds it or a higher one (a new patient is beyond
    // every patient ID the practice holds).
    const auto idTaken = [&](bool* ok) {
        if (!mIDProposed)
            return false;
        if (counted(keyColumn, mPatientID, ok) || !*ok)
            return *ok;
        platform::db::Connection* practice = defsConnection();
        qlonglong held = 0, proposed = 0;
        if (!highestPatientNumberHeld(practice, practice == cn ? table : QString(), held)) {
            *ok = false;
            return false;
        }
        return records::wholeNumber(mPatientID, proposed) && held >= proposed;
    };
    const auto accountTaken = [&](bool* ok) {
        return accountProposed && counted(accountColumn, mValue.at(accountField), ok);
    };
    for (int attempt = 0; attempt < 8; ++attempt) {
        const bool own = !cn->inTransaction();
        if (own && !cn->beginTransaction())
            return storeRefused(cn->lastError());
        // New patients of several workstations are stored one after the other:
        // PostgreSQL's writers of the table wait here until commit (SQLite's
        // transaction already holds the database's write lock).
        bool ok = cn->backend() != platform::db::Backend::PostgreSQL ||
                  cn->execute("LOCK TABLE " + bracket(table) + " IN EXCLUSIVE MODE");
        if (!ok)
            storeRefused(cn->lastError());
        // A proposal taken meanwhile by another workstation: the next free one.
        if (ok && idTaken(&ok))
            mPatientID = nextPatientID(cn, table, keyColumn, &ok);
        if (ok && accountTaken(&ok))
            mValue[accountField] = nextAccountNumber(cn, table, accountColumn, &ok);
        const bool inserted = ok && insert();
        if (inserted && (!own || cn->commitTransaction()))
            return true;
        if (inserted)
            storeRefused(cn->lastError());
        if (!own)
            return false;
        cn->rollbackTransaction();
        if (!ok)
            return false;
        // Only a proposal taken by another writer in the meantime is worth a new try.
        bool idOk = true, accountOk = true;
        const bool again = idTaken(&idOk) || accountTaken(&accountOk);
        if (!again || !idOk || !accountOk)
            return false;
    }
    return false;
}

QString cPatient::IncrementID(const QString& text)
{
    const QString t = text.trimmed();
    static const QRegularExpression whole("^[+-]?\\d{1,18}$");
    if (whole.match(t).hasMatch())
        return QString::number(t.toLongLong() + 1);
    double d = 0;
    if (numericText(text, &d))
        return QString::number(d + 1, 'g', 15);
    if (text.isEmpty())
        return QStringLiteral("1");
    QString out = text;
    int i = out.size() - 1;
    for (; i >= 0; --i) {
        const QChar up = out.at(i).toUpper();
        if (up == 'Z') {
            out[i] = 'A';
        } else if (up == '9') {
            out[i] = '0';
        } else {
            out[i] = QChar(up.unicode() + 1);
            break;
        }
    }
    if (i < 0)
        out.prepend('A');
    return out;
}

namespace {
// Conditions and values over one column's text, worked out by the database so
// that a proposal never reads the patient rows into the program.
struct ColumnText {
    platform::db::Backend backend;
    QString column;  // bracketed

    bool pg() const { return backend == platform::db::Backend::PostgreSQL; }
    // The value as text (a number column of an outside table included).
    QString text() const { return pg() ? "CAST(" + column + " AS TEXT)" : column; }
    // Holds where the text is a whole number of 1 to 18 digits (no sign, no
    // blanks); takes one bound value, pattern().
    QString isWholeNumber() const
    {
        if (pg())
            return "(" + text() + " ~ ?)";
        return "(" + column + " NOT GLOB ? AND LENGTH(" + column + ") BETWEEN 1 AND 18)";
    }
    QVariant pattern() const
    {
        return pg() ? QVariant(QStringLiteral("^[0-9]{1,18}$")) : QVariant(QStringLiteral("*[^0-9]*"));
    }
    QString number() const { return pg() ? "CAST(" + text() + " AS BIGINT)" : "CAST(" + column + " AS INTEGER)"; }
    // Lower case in code-point order, as the program compares without regard to case.
    QString sortKey() const { return pg() ? "LOWER(" + text() + ") COLLATE \"C\"" : "LOWER(" + column + ")"; }
};

// The highest whole-number patient ID that the practice's tables other than
// the patient table (`patientTable` on `cn`, when it is there) hold: a
// patient's documents, encounters, contact links, running notes and document
// recipients stay where the patient's row is lost, and a new patient given
// that number would take them over. False when they cannot be read.
bool highestPatientNumberHeld(platform::db::Connection* cn, const QString& patientTable, qlonglong& highest)
{
    highest = 0;
    if (!cn || cn->State() != 1)
        return false;
    if (cn->backend() == platform::db::Backend::ODBC)
        return true;
    QStringList parts;
    QVariantList params;
    for (const QString& t : cn->tables()) {
        if (t.compare(patientTable, Qt::CaseInsensitive) == 0)
            continue;
        const QString column = cn->catalogColumnName(t, "PatientID");
        if (column.isEmpty())
            continue;
        const ColumnText id{cn->backend(), cn->quoteIdentifier(column)};
        parts << "SELECT Max(" + id.number() + ") AS n FROM " + cn->quoteIdentifier(t) + " WHERE " + id.isWholeNumber();
        params << id.pattern();
    }
    if (parts.isEmpty())
        return true;
    bool ok = false;
    const QVariant v = cn->scalar("SELECT Max(n) FROM (" + parts.join(" UNION ALL ") + ") held", params, &ok);
    if (!ok)
        return false;
    if (!records::wholeNumber(v, highest))
        highest = 0;
    return true;
}
}  // namespace

QString cPatient::nextPatientID(platform::db::Connection* cn, const QString& table, const QString& keyColumn,
                                bool* ok) const
{
    // Beyond the highest patient ID that is a whole number, in the patient
    // table and wherever else the practice holds patient IDs; IDs that are
    // not numbers do not count.
    const QString next = nextPatientIDInTable(cn, table, keyColumn, ok);
    if (ok && !*ok)
        return next;
    platform::db::Connection* practice = defsConnection();
    qlonglong held = 0;
    if (!highestPatientNumberHeld(practice, practice == cn ? table : QString(), held)) {
        if (ok)
            *ok = false;
        return next;
    }
    qlonglong proposed = 0;
    return records::wholeNumber(next, proposed) && held >= proposed ? QString::number(held + 1) : next;
}

QString cPatient::nextPatientIDInTable(platform::db::Connection* cn, const QString& table, const QString& keyColumn,
                                       bool* ok) const
{
    // The highest patient ID that is a whole number; IDs that are not numbers do not count.
    if (ok)
        *ok = false;
    if (cn->backend() == platform::db::Backend::ODBC) {
        // An outside source of unknown dialect: its IDs are read and compared here.
        SQLData rs;
        if (!rs.SQL(cn, "Select " + bracket(keyColumn) + " From " + bracket(table), 0))
            return IncrementID(QString());
        bool haveMax = false;
        qlonglong maxId = 0;
        for (; !rs.Eof(); rs.NextRow()) {
            qlonglong v = 0;
            if (records::wholeNumber(rs.Fields(0).Value, v) && v >= 0 && (!haveMax || v > maxId)) {
                maxId = v;
                haveMax = true;
            }
        }
        rs.CloseRS();
        if (ok)
            *ok = true;
        return IncrementID(haveMax ? QString::number(maxId) : QString());
    }
    const ColumnText id{cn->backend(), bracket(keyColumn)};
    SQLData rs;
    if (!rs.SQL(cn,
                "Select Max(" + id.number() + ") as MaxPatientID From " + bracket(table) + " Where " + id.isWholeNumber(),
                0, 0, {id.pattern()}))
        return IncrementID(QString());
    const QVariant v = rs.Eof() ? QVariant() : rs.Fields(0).Value;
    rs.CloseRS();
    if (ok)
        *ok = true;
    qlonglong maxId = 0;
    return IncrementID(records::wholeNumber(v, maxId) ? QString::number(maxId) : QString());
}

QString cPatient::GetNextFreeID()
{
    platform::db::Connection* cn = patientConnection();
    QString err;
    const QString table = tableName(cn, &err);
    const QString keyColumn = columnName(cn, table, "PatientID");
    const QString accountColumn = columnName(cn, table, "AccountNumber");
    mProposedAccount.clear();

    if (!keyColumn.isEmpty()) {
        mPatientID = nextPatientID(cn, table, keyColumn);
        mIDProposed = true;
    } else {
        error("Error in cPatient.GetNextFreeID: " + (err.isEmpty() ? "no column PatientID in " + table : err));
        mPatientID = IncrementID(QString());
    }
    if (accountColumn.isEmpty()) {
        if (!table.isEmpty())
            error("Error in cPatient.GetNextFreeID: no column AccountNumber in " + table);
        return IncrementID(QString());
    }

    mProposedAccount = nextAccountNumber(cn, table, accountColumn);
    return mProposedAccount;
}

QString cPatient::nextAccountNumber(platform::db::Connection* cn, const QString& table, const QString& accountColumn,
                                    bool* ok) const
{
    if (ok)
        *ok = true;
    // Account numbers: by the numeric maximum when every one is a number ("9"
    // and "10" give "11"), else by the lettered rule from the greatest text
    // ("A99" gives "B00"); never one that exists. One pass of the database
    // counts the others and finds the numeric maximum.
    if (cn->backend() == platform::db::Backend::ODBC)
        return nextAccountNumberByReading(cn, table, accountColumn);
    const ColumnText acc{cn->backend(), bracket(accountColumn)};
    SQLData rs;
    if (!rs.SQL(cn,
                "Select Sum(Case When " + acc.isWholeNumber() + " Then 0 Else 1 End) as Others, Max(Case When " +
                    acc.isWholeNumber() + " Then " + acc.number() + " End) as MaxNumber From " + bracket(table) +
                    " Where " + acc.text() + " <> ''",
                0, 0, {acc.pattern(), acc.pattern()})) {
        if (ok)
            *ok = false;
        return IncrementID(QString());
    }
    const QVariant others = rs.Eof() ? QVariant() : rs.Fields(0).Value;
    const QVariant maxNumber = rs.Eof() ? QVariant() : rs.Fields(1).Value;
    rs.CloseRS();
    qlonglong n = 0;
    QString next;
    if (records::wholeNumber(others, n) && n > 0) {
        SQLData top;
        if (top.SQL(cn,
                    "Select " + acc.text() + " as MaxAccountNumber From " + bracket(table) + " Where " + acc.text() +
                        " <> '' Order By " + acc.sortKey() + " Desc Limit 1",
                    0) &&
            !top.Eof())
            next = IncrementID(top.Fields(0).Value.toString());
        else
            next = IncrementID(QString());
    } else if (records::wholeNumber(maxNumber, n)) {
        next = QString::number(n + 1);
    } else {
        next = IncrementID(QString());
    }
    // The column compares without regard to case (and can use its index).
    for (int guard = 0; guard < 1000; ++guard) {
        SQLData exists;
        if (!exists.SQL(cn,
                        "Select Count(*) as RecordCount From " + bracket(table) + " Where " + bracket(accountColumn) +
                            " = ?",
                        0, 0, {next}) ||
            exists.Eof() || exists.Fields(0).Value.toLongLong() == 0)
            break;
        next = IncrementID(next);
    }
    return next;
}

QString cPatient::nextAccountNumberByReading(platform::db::Connection* cn, const QString& table,
                                            const QString& accountColumn) const
{
    // An outside source of unknown dialect: the numbers are read and compared here.
    QSet<QString> accounts;
    bool allNumbers = true;
    qlonglong maxNumber = 0;
    QString maxText;
    SQLData rs;
    if (rs.SQL(cn, "Select " + bracket(accountColumn) + " From " + bracket(table), 0)) {
        for (; !rs.Eof(); rs.NextRow()) {
            const QVariant v = rs.Fields(0).Value;
            const QString text = v.isNull() ? QString() : v.toString().trimmed();
            if (text.isEmpty())
                continue;
            accounts.insert(text.toLower());
            qlonglong n = 0;
            if (records::wholeNumber(text, n) && n >= 0)
                maxNumber = accounts.size() == 1 ? n : qMax(maxNumber, n);
            else
                allNumbers = false;
            if (maxText.isEmpty() || text.compare(maxText, Qt::CaseInsensitive) > 0)
                maxText = text;
        }
        rs.CloseRS();
    }
    QString next = accounts.isEmpty() ? IncrementID(QString())
                   : allNumbers       ? QString::number(maxNumber + 1)
                                      : IncrementID(maxText);
    while (accounts.contains(next.toLower()))
        next = IncrementID(next);
    return next;
}

bool cPatient::PatientExists(const QString& PatientID, bool* failed)
{
    if (failed)
        *failed = false;
    platform::db::Connection* cn = patientConnection();
    const QString table = tableName(cn, nullptr);
    // The key column and the patient-ID field's column, as PutPatient stores a new record.
    QStringList columns;
    for (const QString& name : {QStringLiteral("PatientID"), mFieldnameForPatientID}) {
        const QString column = columnName(cn, table, name);
        if (!column.isEmpty() && !columns.contains(column, Qt::CaseInsensitive))
            columns << column;
    }
    if (columns.isEmpty())
        return false;
    QStringList where;
    QVariantList values;
    for (const QString& column : columns) {
        where << bracket(column) + "=?";
        values << PatientID;
    }
    SQLData rs;
    if (!rs.SQL(cn, "select Count(*) as RecordCount from " + bracket(table) + " where " + where.join(" or "), 0, 0,
                values) ||
        rs.Eof()) {
        if (failed)
            *failed = true;
        return false;
    }
    return rs.Data("RecordCount").toLongLong() > 0;
}

std::optional<bool> cPatient::LiveNow(const QString& PatientID, bool hold, bool* rowFound, bool forUpdate)
{
    if (rowFound)
        *rowFound = false;
    platform::db::Connection* cn = patientConnection();
    QString err;
    const QString table = tableName(cn, &err);
    const QString idColumn = columnName(cn, table, mFieldnameForPatientID.isEmpty() ? "PatientID" : mFieldnameForPatientID);
    if (table.isEmpty() || idColumn.isEmpty()) {
        error("Error in cPatient.LiveNow: " + (err.isEmpty() ? "no patient ID column in " + table : err));
        return std::nullopt;
    }
    // A table without the mark keeps every row live. A row whose mark is
    // Null gives a null value; no row gives none.
    const QString deletedColumn = columnName(cn, table, "Deleted");
    bool ok = false;
    const QString column = bracket(deletedColumn.isEmpty() ? idColumn : deletedColumn);
    const QVariant stored =
        cn->scalar("Select " + column + " From " + bracket(table) + " Where " + bracket(idColumn) + "=?" +
                       (hold && cn->backend() == platform::db::Backend::PostgreSQL
                            ? (forUpdate ? " For Update" : " For Share")
                            : ""),
                   {PatientID}, &ok);
    if (!ok) {
        error("Error in cPatient.LiveNow: " + cn->lastError());
        return std::nullopt;
    }
    if (rowFound)
        *rowFound = stored.isValid();
    return stored.isValid() && (deletedColumn.isEmpty() || !markedDeleted(stored));
}

bool cPatient::AccountNumExists(const QString& AccountNumber, bool* failed)
{
    if (failed)
        *failed = false;
    platform::db::Connection* cn = patientConnection();
    const QString table = tableName(cn, nullptr);
    const QString column = columnName(cn, table, "AccountNumber");
    if (column.isEmpty())
        return false;
    SQLData rs;
    if (!rs.SQL(cn, "Select Count(*) as RecordCount From " + bracket(table) + " Where " + bracket(column) + "=?", 0, 0,
                {AccountNumber}) ||
        rs.Eof()) {
        if (failed)
            *failed = true;
        return false;
    }
    return rs.Data("RecordCount").toLongLong() > 0;
}

bool cPatient::NameExists(const QString& LastName, const QString& FirstName, bool* failed)
{
    if (failed)
        *failed = false;
    platform::db::Connection* cn = patientConnection();
    const QString table = tableName(cn, nullptr);
    const QString last = columnName(cn, table, mFieldnameForLastName);
    const QString first = columnName(cn, table, mFieldnameForFirstName);
    if (last.isEmpty() || first.isEmpty())
        return false;
    SQLData rs;
    if (!rs.SQL(cn,
                "select Count(*) as RecordCount from " + bracket(table) + " where " + bracket(last) + "=? AND " +
                    bracket(first) + "=?",
                0, 0, {LastName, FirstName}) ||
        rs.Eof()) {
        if (failed)
            *failed = true;
        return false;
    }
    return rs.Data("RecordCount").toLongLong() > 0;
}

bool cPatient::DeletePatient()
{
    mHeldDocuments.clear();
    // The documents are marked on the main connection, the row where the
    // record reads and writes it: in the patient table of the patient source.
    platform::db::Connection* docs = defsConnection();
    platform::db::Connection* cn = patientConnection();
    QString err;
    const QString table = tableName(cn, &err);
    const QString idColumn = columnName(cn, table, mFieldnameForPatientID.isEmpty() ? "PatientID" : mFieldnameForPatientID);
    const QString deletedColumn = columnName(cn, table, "Deleted");
    if (!docs || !cn || idColumn.isEmpty() || deletedColumn.isEmpty()) {
        error("Error in cPatient.DeletePatient: " + (err.isEmpty() ? "no column PatientID or Deleted in " + table : err));
        return false;
    }
    // Both marks or neither: a patient whose row stays live keeps its documents.
    // An outside patient source has a connection of its own; its row is
    // committed first, then the documents'.
    std::vector<platform::db::Connection*> open;
    const auto rollback = [&] {
        for (platform::db::Connection* c : open)
            c->rollbackTransaction();
    };
    for (platform::db::Connection* c : {docs, cn}) {
        if (std::find(open.begin(), open.end(), c) != open.end() || c->inTransaction())
            continue;
        if (!c->beginTransaction()) {
            error("Error in cPatient.DeletePatient: " + c->lastError());
            rollback();
            return false;
        }
        open.push_back(c);
    }
    // The row first: a document save holds it while it writes under the
    // patient, so the documents are marked only after such a save ended, its
    // document among them, and a save after this reads the mark.
    SQLData row;
    SQLData marks;
    if (!row.SQL(cn, "Update " + bracket(table) + " Set " + bracket(deletedColumn) + "='1' Where " + bracket(idColumn) + "=?",
                 1, 0, {mPatientID}) ||
        !marks.SQL(docs, "Update [Documents] Set [deleted]='1' Where [patientid]=? And ([Locked] Is Null Or [Locked]=0)",
                   1, 0, {mPatientID})) {
        rollback();
        return false;
    }
    // A document left unmarked is held by a workstation whose user is editing
    // it (its lock taken before the marks, which then waited for it): the
    // patient stays as it is. A lock taken after the marks finds the document
    // deleted and gives it back.
    const bool sessions = docs->hasColumn("Documents", "LockSession");
    const bool times = docs->hasColumn("Documents", "LockedAt");
    SQLData held;
    if (!held.SQL(docs,
                  QString("Select [ReferenceID], [TemplateName], [ExamDate], [LockedBy]") +
                      (sessions ? ", [LockSession]" : "") + (times ? ", [LockedAt]" : "") +
                      " From [Documents] Where [patientid]=? And [Locked]<>0 And ([deleted] Is Null Or [deleted]='') "
                      "Order By [ReferenceID]",
                  0, 0, {mPatientID})) {
        rollback();
        return false;
    }
    QList<HeldDocument> editing;
    for (; !held.Eof(); held.NextRow())
        editing.append({held.Data("ReferenceID").toString(), held.Data("TemplateName").toString(),
                        held.Data("ExamDate"), held.Data("LockedBy").toString(),
                        sessions ? held.Data("LockSession").toString() : QString(),
                        times ? held.Data("LockedAt").toString() : QString()});
    held.CloseRS();
    if (!editing.isEmpty()) {
        rollback();
        mHeldDocuments = editing;
        return false;
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (!(*it)->commitTransaction()) {
            error("Error in cPatient.DeletePatient: " + (*it)->lastError());
            for (auto rest = it; rest != open.rend(); ++rest)
                (*rest)->rollbackTransaction();
            return false;
        }
    }
    mDeleted = true;
    return true;
}

QVariant cPatient::FullAddress(bool Compact) const
{
    // A field the record does not have counts as empty, so the marker of an
    // unknown field never reaches an address block.
    const auto field = [this](const char* name) {
        const QVariant v = ReadField(QString::fromLatin1(name), 0);
        const QString s = v.isNull() ? QString() : v.toString();
        return s == QLatin1String(kInvalidField) ? QString() : s;
    };
    const QString address = field("ADDRESS");
    const QString city = field("CITY");
    const QString state = field("STATE");
    const QString zip = field("ZIPCODE");
    QString out = address.trimmed().isEmpty() ? QString() : address;
    out += Compact ? QStringLiteral(". ") : QStringLiteral("\r\n");
    if (!city.trimmed().isEmpty() && !state.trimmed().isEmpty())
        out += city + ", " + state;
    else
        out += city.trimmed() + state.trimmed();
    if (!zip.trimmed().isEmpty())
        out += " " + zip;
    return out;
}

void cPatient::LoadEncounters()
{
    QList<qlonglong> keys;
    SQLData rs;
    if (rs.SQL(mConnection, "Select [EncounterID] From [Encounter] Where [patientID]=?", 0, 0, {mPatientID})) {
        while (!rs.Eof()) {
            keys << rs.Data("EncounterID").toLongLong();
            rs.NextRow();
        }
    }
    mEncountersReadFailed = rs.ReadFailed();
    rs.CloseRS();
    mEncounters = std::make_unique<QList<std::shared_ptr<Encounter>>>();
    mEncounterKeys.clear();
    if (mEncountersReadFailed)
        return;
    for (qlonglong key : keys) {
        auto e = std::make_shared<Encounter>();
        e->setErrorSink(mErrorSink);
        e->setConnection(mConnection);
        e->setEncounterID(static_cast<long>(key));
        e->LoadAttachments();
        if (e->AttachmentsReadFailed()) {
            mEncountersReadFailed = true;
            mEncounters->clear();
            mEncounterKeys.clear();
            return;
        }
        EncounterLet(e);
    }
}

short cPatient::EncounterCount() const { return mEncounters ? static_cast<short>(mEncounters->size()) : 0; }

bool cPatient::EncounterGet(short iIndex, std::shared_ptr<Encounter>& eEncounter) const
{
    if (iIndex < 1 && mEncounters) {
        error("Error in cPatient.EncounterGet: 9 Subscript out of range (" + QString::number(iIndex) + ")");
    }
    if (!mEncounters || iIndex < 1 || iIndex > mEncounters->size()) {
        eEncounter.reset();
        return true;
    }
    eEncounter = mEncounters->at(iIndex - 1);
    return false;
}

bool cPatient::EncounterLet(const std::shared_ptr<Encounter>& E)
{
    if (!E)
        return false;
    if (!mEncounters) {
        error("Error in cPatient.EncounterLet: 91 the encounters have not been loaded");
        return false;
    }
    const QString key = QString::number(E->EncounterID());
    if (mEncounterKeys.contains(key)) {
        error("Error in cPatient.EncounterLet: 457 This key is already associated with an element of this collection");
        return false;
    }
    mEncounterKeys.insert(key, static_cast<int>(mEncounters->size()));
    mEncounters->push_back(E);
    return true;
}

bool cPatient::AttachmentGet(short iAttachID, std::shared_ptr<Attachment>& aAttachment)
{
    return AttachmentGet(qint32(iAttachID), aAttachment);
}

bool cPatient::AttachmentGet(qint32 iAttachID, std::shared_ptr<Attachment>& aAttachment)
{
    aAttachment = std::make_shared<Attachment>();
    aAttachment->setConnection(mConnection);
    aAttachment->setErrorSink(mErrorSink);
    aAttachment->setAttachmentID(static_cast<qlonglong>(iAttachID));
    return false;
}
