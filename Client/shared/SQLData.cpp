#include "SQLData.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <cstring>

#include "AppInfo.h"
#include "modLogs.h"
#include "settings.h"
#include "ui.h"

namespace {
// Error numbers of the failures the class meets, as its callers have always seen them.
constexpr long kProviderError = -2147217900;
constexpr long kItemNotFound = 3265;

QString wrapName(const QString& name) { return "[" + name + "]"; }
}  // namespace

SQLData::SQLData() = default;

SQLData::~SQLData()
{
    if (mRS && mRS->isOpen())
        CloseRS();
}

void SQLData::report(long number, const QString& description)
{
    if (mReported)
        return;
    mReported = true;
    if (mCn && mCn->connectionLost()) {
        const bool toldBefore = mCn->lossTold();
        bConnectionLostTold(mCn, number == 0 ? QString() : description);
        if (toldBefore)
            return;
    } else if (!bServerBusyTold(mCn, description)) {
        ui::MsgBox(QString::number(number) + " " + description + "\n\nIt is recommended that you restart the " +
                       appinfo::fileDescription(),
                   ui::Critical, ui::applicationTitle());
    }
    record(number, description);
}

void SQLData::record(long number, const QString& description)
{
    // The statement is recorded with its placeholders: values (patient data) never reach the log.
    QFile f(appinfo::errorLogPath());
    platform::settings::keepPrivate(f.fileName());
    if (f.open(QIODevice::Append)) {
        const QString rec = generalDateTime() + "-" + "SQLData Class" + "->" + QString::number(number) + " " +
                            description + "\r\n\t" + mStatement + "\r\n";
        f.write(rec.toUtf8());
    }
}

bool bConnectionLostTold(platform::db::Connection* cn, const QString& why)
{
    if (!cn || !cn->connectionLost())
        return false;
    // A lost server connection is said once, whichever statement meets it
    // first; the connection opens again at a later step (no restart).
    if (cn->lossTold())
        return true;
    cn->setLossTold();
    // Why it went, as first met (a server that stopped answering as that, not
    // as the closed socket the driver then met).
    QString reason = cn->lossReason();
    if (reason.isEmpty())
        reason = why.isEmpty() ? cn->lastError() : why;
    reason.remove(QRegularExpression("^The connection to the database server was lost: "));
    if (reason.trimmed().isEmpty())
        reason = "the server closed the connection";
    ui::MsgBox("The connection to the database server was lost (" + reason +
                   ").\n\nScrivana connects again as soon as the server can be reached: try again in a moment.",
               ui::Exclamation, ui::applicationTitle());
    return true;
}

bool bServerBusyTold(platform::db::Connection* cn, const QString& why)
{
    const QString reason = why.isEmpty() && cn ? cn->lastError() : why;
    if (!platform::db::isServerBusy(reason))
        return false;
    // Once for the user's action, whichever statements of it meet the wait;
    // or by the step itself, once its transaction has ended.
    if (cn && (cn->busyTold() || cn->busySaidByCaller()))
        return true;
    ui::MsgBox(serverBusyText(reason) + ": try again in a moment.", ui::Exclamation, ui::applicationTitle());
    // What the box took of the user's (its OK) belongs to this action still.
    if (cn)
        cn->setBusyTold();
    return true;
}

bool bServerUnavailableTold(platform::db::Connection* cn, const QString& why)
{
    return cn && (bConnectionLostTold(cn, why) || bServerBusyTold(cn, why));
}

// A lock not had in time (55P03) is another session's doing; a statement
// stopped at the answer limit (57014) is said as a server that did not answer
// in time, with no word of a lock.
QString serverBusyText(const QString& why)
{
    if (why.startsWith(QLatin1String("57014")) && why.contains(QLatin1String("statement timeout")))
        return "The database server did not answer in time (" + why +
               ").\n\nIt stopped this step at its answer limit";
    return "The database server is busy (" + why +
           ").\n\nAnother workstation or a maintenance task holds what this step needs";
}

bool bPracticeFolderAwayTold(platform::db::Connection* cn)
{
    const QString practice = cn ? cn->awayPracticeFolder() : QString();
    if (practice.isEmpty())
        return false;
    // Said once while its box is up too (a timer's statement meanwhile).
    static bool telling = false;
    if (telling || cn->awayTold())
        return true;
    telling = true;
    cn->setAwayTold();
    ui::MsgBox(platform::settings::practiceFolderAwayText(practice) +
                   "\n\nThe change could not be saved in the practice's database: try again once the practice "
                   "folder is there.",
               ui::Exclamation, ui::applicationTitle());
    // What the box took of the user's (its OK) belongs to this action still.
    cn->setAwayTold();
    telling = false;
    return true;
}

void SQLData::reportChange(const QString& description)
{
    const int refused = mCn ? mCn->refusedRight() : 0;
    if (!refused && mCn && !mReported && bPracticeFolderAwayTold(mCn)) {
        // Said in the practice folder's words; the database's own are kept in the record.
        mReported = true;
        record(kProviderError, description);
        return;
    }
    if (!refused) {
        report(kProviderError, description);
        return;
    }
    if (mReported)
        return;
    mReported = true;
    if (mCn->refusalTold())
        return;
    mCn->setRefusalTold();
    ui::MsgBox(platform::db::changeRefusalText(refused), ui::Exclamation);
}

bool SQLData::SQL(platform::db::Connection* AdoCn, const QString& SQLstmt, long SQLReturnsRS, long QueryType,
                  const QVariantList& params)
{
    mFieldCount = -1;
    mRecordsAffected = -1;
    mFailed = true;  // until it ran
    mQueryType = QueryType;
    mStatement = SQLstmt;
    if (mRS && mRS->isOpen()) {
        // An unstored change of the current row is kept, not dropped with the old rows.
        if (mRS->hasPendingChange()) {
            QString err;
            if (!mRS->update(&err))
                reportChange(err);
        }
        mRS->close();
    }
    mCn = AdoCn;
    if (!AdoCn || AdoCn->State() != 1) {
        report(0, "Attempt to query while ADO Connection not open");
        return false;
    }
    if (SQLReturnsRS != 0) {
        long affected = -1;
        if (!AdoCn->execute(SQLstmt, params, &affected)) {
            reportChange(AdoCn->lastError());
            return false;
        }
        mRecordsAffected = affected;
        mFailed = false;
        return true;
    }
    mRS = std::make_unique<platform::db::Recordset>();
    platform::db::Recordset::Mode mode = platform::db::Recordset::ForwardOnly;
    if (QueryType == 1)
        mode = platform::db::Recordset::Static;
    else if (QueryType == 2)
        mode = platform::db::Recordset::Dynamic;
    QString err;
    if (!mRS->open(*AdoCn, SQLstmt, params, mode, &err)) {
        report(kProviderError, err);
        return false;
    }
    mFieldCount = mRS->fieldCount();
    mRecordCount = mRS->recordCount();
    if (mRS->fieldNames() != mAskedOf) {
        mAskedNames.clear();
        mAskedOf = mRS->fieldNames();
    }
    mNextAsked = 0;
    mFailed = false;
    return true;
}

int SQLData::columnIndex(const QVariant& fieldName) const
{
    if (fieldName.typeId() == QMetaType::Int || fieldName.typeId() == QMetaType::LongLong ||
        fieldName.typeId() == QMetaType::Short || fieldName.typeId() == QMetaType::Long) {
        const int i = fieldName.toInt();
        return i >= 0 && i < mRS->fieldCount() ? i : -1;
    }
    return mRS->indexOf(fieldName.toString());
}

bool SQLData::readable()
{
    if (!mRS) {
        report(0, "Attempt to return results from an Execute only SQL cmd or error creating RS object");
        return false;
    }
    if (!mRS->isOpen()) {
        report(0, "Attempt to read data from a closed Recordset");
        return false;
    }
    return true;
}

// Reads go straight to the current row: a second read of a column costs no
// more than keeping a copy of the first would.
QVariant SQLData::readColumn(int i)
{
    QVariant result;
    if (!mRS->eof()) {
        if (i < 0) {
            report(kItemNotFound, "Item cannot be found in the collection corresponding to the requested name or "
                                  "ordinal.");
            return {};
        }
        result = mRS->value(i);
        if (isNullValue(result))
            result = emptyValue(i);
    }
    return result;
}

QVariant SQLData::emptyValue(int i) const
{
    if (mRS->eof())
        return {};
    return mRS->isNumericField(i) ? QVariant(0) : QVariant(QString(""));
}

int SQLData::lookUpAscii(const char* name)
{
    const size_t n = mAskedNames.size();
    for (size_t k = 0; k < n; ++k) {
        if (std::strcmp(mAskedNames[k].text.constData(), name) == 0) {
            // Another address for a known name: this one is remembered for it.
            mAskedNames[k].literal = name;
            mNextAsked = k + 1 < n ? k + 1 : 0;
            return mAskedNames[k].index;
        }
    }
    const int i = mRS->indexOf(QString::fromUtf8(name));
    if (n < 64) {
        mAskedNames.push_back({name, QByteArray(name), i});
        mNextAsked = 0;
    }
    return i;
}

// The reads by name that are not the loop's usual one, kept out of the inline
// part so that it builds no value of its own.
void SQLData::readOtherwise(QVariant& v, const char* fieldName, int i)
{
    if (i < 0)
        v = dataByName(fieldName);  // unknown name, or no rows to read: reported there
    else
        v = emptyValue(i);  // Null, or past the last row
}

QVariant SQLData::Data(const QVariant& fieldName)
{
    if (fieldName.typeId() == QMetaType::Int || fieldName.typeId() == QMetaType::LongLong ||
        fieldName.typeId() == QMetaType::Short || fieldName.typeId() == QMetaType::Long)
        return readable() ? readColumn(columnIndex(fieldName)) : QVariant();
    return Data(fieldName.toString());
}

QVariant SQLData::Data(const QString& fieldName)
{
    return readable() ? readColumn(mRS->indexOf(fieldName)) : QVariant();
}

QVariant SQLData::dataByName(const char* fieldName)
{
    if (!fieldName)
        return Data(QVariant());
    return readable() ? readColumn(indexOfAscii(fieldName)) : QVariant();
}

QVariant SQLData::Data(int fieldIndex)
{
    return Data(QVariant(fieldIndex));
}

void SQLData::setData(const QVariant& fieldName, const QVariant& Value)
{
    if (!mRS) {
        report(0, "Attempt to write results to an Execute only SQL cmd or error creating RS object");
        return;
    }
    if (!mRS->isOpen()) {
        report(0, "Attempt to read data from a closed Recordset");
        return;
    }
    if (mQueryType != 2) {
        report(0, "Attempt to write results to ReadOnly Recordset");
        return;
    }
    const int i = columnIndex(fieldName);
    if (i < 0) {
        report(kItemNotFound, "Item cannot be found in the collection corresponding to the requested name or "
                              "ordinal.");
        return;
    }
    if (mRS->eof()) {
        report(kProviderError, "Either BOF or EOF is True, or the current record has been deleted.");
        return;
    }
    const QVariant current = mRS->value(i);
    const bool changed = current.isNull() != Value.isNull() || (!Value.isNull() && current != Value);
    if (changed) {
        QString err;
        if (!mRS->setValue(i, Value, &err)) {
            reportChange(err);
            return;
        }
    }
}

long SQLData::State() const { return mRS && mRS->isOpen() ? 1 : 0; }

bool SQLData::endWithoutRecordset()
{
    // Reported, and counted as the end: a caller's read loop after a
    // statement that never ran must end, not spin on an object without rows.
    report(0, "Attempt to return results from an Execute only SQL cmd or error creating RS object");
    return true;
}

bool SQLData::endOfRows()
{
    if (mRS->broken() && !mFailed) {
        mFailed = true;
        report(kProviderError, mRS->brokenError());
    }
    return true;
}

void SQLData::nextRowChecked()
{
    if (!mRS) {
        report(0, "Attempt to return results from an Execute only SQL cmd or error creating RS object");
        return;
    }
    if (mRS->hasPendingChange()) {
        QString err;
        if (!mRS->update(&err))
            reportChange(err);
    }
    if (!mRS->isOpen()) {
        report(0, "Attempt to read data from a closed Recordset");
        return;
    }
    if (mRS->eof()) {
        report(0, "Attempt to read past end of file");
        return;
    }
    mRS->moveNext();
}

void SQLData::CloseRS()
{
    if (!mRS)
        return;
    if (mRS->hasPendingChange()) {
        QString err;
        mRS->update(&err);  // errors are ignored here
    }
    if (mRS->isOpen())
        mRS->close();
}

void SQLData::InsertListClear()
{
    mInsertColumns.clear();
    mInsertValuesText.clear();
    mInsertValues.clear();
}

void SQLData::UpdateListClear()
{
    mUpdateList.clear();
    mUpdateValues.clear();
}

QString SQLData::InsertListGet() const { return "(" + mInsertColumns + ")  values (" + mInsertValuesText + ")"; }
QString SQLData::UpdateListGet() const { return mUpdateList; }

long SQLData::guessDataType(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Float:
    case QMetaType::Bool:
        return 0;
    default:
        return 1;
    }
}

QVariant SQLData::boundValue(const QVariant& v, long dataType)
{
    const bool null = !v.isValid() || v.isNull();
    if (dataType == 0) {
        if (null)
            return 0;
        if (v.typeId() == QMetaType::Bool)
            return v.toBool() ? -1 : 0;  // the program's Booleans are -1 and 0
        return v;
    }
    if (null)
        return QString("");
    switch (v.typeId()) {
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
    case QMetaType::Double:
    case QMetaType::Float:
        return v;  // bound typed, so no regional text form reaches the database
    case QMetaType::Bool:
        return v.toBool() ? QString("True") : QString("False");
    default: {
        // A text value is always written as text: an unset one is the empty text, never Null.
        const QString s = v.toString();
        return s.isNull() ? QString("") : s;
    }
    }
}

void SQLData::InsertListAdd(const QString& fieldName, const QVariant& Value, long* dataType)
{
    long t = dataType ? *dataType : -1;
    if (t == -1) {
        t = guessDataType(Value);
        if (dataType)
            *dataType = t;
    }
    if (!mInsertColumns.isEmpty())
        mInsertColumns += ",";
    mInsertColumns += wrapName(fieldName);
    if (t != 0 && t != 1)
        return;
    if (!mInsertValuesText.isEmpty())
        mInsertValuesText += ",";
    mInsertValuesText += "?";
    mInsertValues << boundValue(Value, t);
}

void SQLData::InsertListAdd(const QString& fieldName, const QVariant& Value, long dataType)
{
    InsertListAdd(fieldName, Value, &dataType);
}

void SQLData::UpdateListAdd(const QString& fieldName, const QVariant& Value, long* dataType)
{
    long t = dataType ? *dataType : -1;
    if (t == -1) {
        t = guessDataType(Value);
        if (dataType)
            *dataType = t;
    }
    if (!mUpdateList.isEmpty())
        mUpdateList += ",";
    mUpdateList += wrapName(fieldName);
    if (t != 0 && t != 1)
        return;
    mUpdateList += "=?";
    mUpdateValues << boundValue(Value, t);
}

void SQLData::UpdateListAdd(const QString& fieldName, const QVariant& Value, long dataType)
{
    UpdateListAdd(fieldName, Value, &dataType);
}

SQLField SQLData::Fields(const QVariant& FieldID) const
{
    SQLField f;
    if (!mRS || !mRS->isOpen())
        return f;
    const int i = columnIndex(FieldID);
    if (i < 0)
        return f;
    f.valid = true;
    f.Name = mRS->fieldName(i);
    f.Value = mRS->value(i);
    f.numeric = mRS->isNumericField(i);
    return f;
}

long SQLData::RecordCount()
{
    if (mRecordCount == -2) {
        report(0, "Attempt to get RecordCount from a query that does not support that property");
        return 0;
    }
    return mRecordCount;
}
