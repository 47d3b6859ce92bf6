/*
 * Reads and writes key/value settings and hands out record numbers through SQL. The overloads
 * without a connection pass the main one on to their namesakes. Names placed in the SQL text go
 * through tableRef and columnRef, since a name cannot be bound to a ? as the values are.
 * lGetNextID alone manages a transaction, because its read and its write must agree.
 */
#include "mainModule.h"

#include "AppInfo.h"
#include "Connection.h"
#include "SQLData.h"
#include "modLogs.h"

using platform::db::Connection;

namespace {
// A table or column name from the caller: the catalog's spelling when it exists,
// otherwise the name quoted, so the statement fails rather than changes meaning.
QString tableRef(Connection* cn, const QString& table)
{
    const QString t = cn ? cn->catalogTableName(table) : QString();
    return cn ? cn->quoteIdentifier(t.isEmpty() ? table : t) : table;
}

QString columnRef(Connection* cn, const QString& table, const QString& column)
{
    const QString c = cn ? cn->catalogColumnName(table, column) : QString();
    return cn ? cn->quoteIdentifier(c.isEmpty() ? column : c) : column;
}
}  // namespace

// A missing key, or a failed query on an open connection, gives defaultValue, or "NO_VALUE_FOUND"
// when that is empty. A closed connection gives an empty string instead.
QString gGetValue(Connection* cn, const QString& tableName, const QString& key, const QString& defaultValue)
{
    SQLData q;
    q.SQL(cn, "SELECT [Value] FROM " + tableRef(cn, tableName) + " WHERE [Key]=?", 0, 0, {key});
    if (q.State() != 1 || q.Eof()) {
        // A closed connection leaves no rows to read: the empty read of the query class.
        if (!cn || cn->State() != 1)
            return QString();
        return defaultValue.isEmpty() ? QString("NO_VALUE_FOUND") : defaultValue;
    }
    return q.Data("Value").toString();
}

QString gGetValue(const QString& tableName, const QString& key, const QString& defaultValue)
{
    return gGetValue(appinfo::mainConnection(), tableName, key, defaultValue);
}

bool gSetValue(Connection* cn, const QString& tableName, const QString& key, const QString& value)
{
    SQLData q;
    const QString table = tableRef(cn, tableName);
    if (!q.SQL(cn, "UPDATE " + table + " SET [Value]=? WHERE [Key]=?", 1, 0, {value, key}))
        return false;
    // The insert runs only when the update succeeded and matched no row, so a new key needs no
    // check beforehand.
    if (q.RecordsAffected() == 0 &&
        !q.SQL(cn, "INSERT INTO " + table + "([Key],[Value]) VALUES(?,?)", 1, 0, {key, value}))
        return false;
    return true;
}

bool gSetValue(const QString& tableName, const QString& key, const QString& value)
{
    return gSetValue(appinfo::mainConnection(), tableName, key, value);
}

// Doubles each single quote for use inside an SQL text literal: O'Brien becomes O''Brien.
QString gFixQuotes(const QString& text)
{
    if (!text.contains('\''))
        return text;
    return text.split('\'').join("''");
}

// Returns the counter's new value, or 0 when none could be stored. Counting up for a table that
// has no counter row yet creates the row and returns 1.
long lGetNextID(Connection* cn, const QString& tableName, bool decrement)
{
    if (!cn || cn->State() != 1)
        return 0;
    // The counter is read and rewritten in one transaction; a write that finds
    // the counter moved by another workstation is tried again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Inside a caller's transaction there is one attempt and neither commit nor rollback, as
        // those belong to the caller.
        const bool own = !cn->inTransaction();
        // A lost connection is not tried again (that would open it anew over
        // the stopped link): the step that asked says it.
        if (own && !cn->beginTransaction()) {
            if (cn->connectionLost())
                return 0;
            continue;
        }
        bool ok = false;
        const QVariant cur = cn->scalar("SELECT [nextid] FROM [nextid] WHERE [tablename]=?", {tableName}, &ok);
        long result = 0;
        bool done = false;
        if (ok) {
            long affected = 0;
            if (cur.isValid()) {
                const long n = cur.toLongLong();
                result = decrement ? n - 1 : n + 1;
                // The old value in the WHERE clause detects a change since the read: if the
                // counter was 41 and another workstation has made it 42, the update matches no
                // row, affected is 0 and the attempt does not count.
                done = cn->execute("UPDATE [nextid] SET [nextid]=? WHERE [tablename]=? AND [nextid]=?",
                                   {static_cast<qlonglong>(result < 0 ? 0 : result), tableName, static_cast<qlonglong>(n)}, &affected) &&
                       affected == 1;
            } else if (decrement) {
                result = 0;
                done = true;
            } else {
                result = 1;
                done = cn->execute("INSERT INTO [nextid]([tablename],[nextid]) VALUES(?,?)", {tableName, 1},
                                   &affected) &&
                       affected == 1;
            }
        }
        if (!own)
            return done ? result : 0;
        if (done && cn->commitTransaction())
            return result;
        cn->rollbackTransaction();
        if (cn->connectionLost())
            return 0;
    }
    return 0;
}

long lGetNextID(const QString& tableName, bool decrement)
{
    return lGetNextID(appinfo::mainConnection(), tableName, decrement);
}

long gGetMaxID(Connection* cn, const QString& tableName, const QString& columnName)
{
    SQLData q;
    q.SQL(cn, "select MAX(" + columnRef(cn, tableName, columnName) + ") as MaxVal from " + tableRef(cn, tableName),
          0, 0);
    // An empty table, a failed query or a value that is no number gives 0. The detour through
    // double lets text such as "12.0" count as 12.
    long result = 0;
    if (q.State() == 1 && !q.Eof()) {
        bool isNumber = false;
        const QVariant v = q.Data("MaxVal");
        const double d = v.toDouble(&isNumber);
        if (isNumber && !(v.typeId() == QMetaType::QString && v.toString().isEmpty()))
            result = static_cast<long>(d);
    }
    q.CloseRS();
    return result;
}

long gGetNextStandardDocID()
{
    Connection* cn = appinfo::mainConnection();
    SQLData q;
    q.SQL(cn, "select referenceID,referenceID from " + tableRef(cn, "StandardDocs"), 0, 0);
    if (q.State() != 1 || q.Eof())
        return 0;
    // The largest value seen is kept while the rows are walked, whatever their order: 4, 9 and 7
    // give 10.
    long maxId = 0;
    while (!q.Eof()) {
        maxId = std::max(maxId, static_cast<long>(q.Data("referenceID").toLongLong()));
        q.NextRow();
    }
    q.CloseRS();
    return maxId + 1;
}

namespace {
// Values that cannot be ordered against each other compare as unordered, not Less, so in gArrayMax
// and gArrayMin such a value leaves the current pick in place.
bool variantLess(const QVariant& a, const QVariant& b)
{
    return QVariant::compare(a, b) == QPartialOrdering::Less;
}
}  // namespace

QVariant gArrayMax(const QVariantList& values)
{
    if (values.size() <= 1)
        return -1;
    QVariant r = values.first();
    for (const QVariant& v : values)
        if (variantLess(r, v))
            r = v;
    return r;
}

QVariant gArrayMin(const QVariantList& values)
{
    if (values.size() <= 1)
        return -1;
    QVariant r = values.first();
    for (const QVariant& v : values)
        if (variantLess(v, r))
            r = v;
    return r;
}
