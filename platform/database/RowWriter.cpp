/*
 * Runs one prepared statement over and over with fresh values, by one of two routes. prepare
 * chooses: a statement of SQLite's own when the connection yields a SQLite handle, a QSqlQuery
 * otherwise. On the first route exec still sends single rows to execThroughQt, which prepares the
 * kept text a second time when first needed, so both statements can stand side by side. prepare
 * has to come before exec.
 */
#include "RowWriter.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

#include "Connection.h"

namespace platform::db {

namespace {
// SQLite's reason as Qt's driver puts it: the message and the extended result code.
QString sqliteError(sqlite3* db)
{
    return errorText(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                               QString::number(sqlite3_extended_errcode(db))));
}

// A value SQLite takes as it stands; any other type is stored as Qt's driver stores it.
bool bindsDirectly(const QVariant& v)
{
    // A Null is bound as Null whatever its declared type, so this test comes before the type is
    // looked at.
    if (!v.isValid() || v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}
}  // namespace

RowWriter::RowWriter(const Connection& connection) : mConnection(connection) {}

RowWriter::~RowWriter()
{
    if (mStmt)
        sqlite3_finalize(mStmt);
}

bool RowWriter::prepare(const QString& sql)
{
    // A writer can be prepared again. Both old statements go first: execThroughQt reuses any
    // mQuery it finds and would otherwise run the earlier text.
    mError.clear();
    mSql = sql;
    if (mStmt) {
        sqlite3_finalize(mStmt);
        mStmt = nullptr;
    }
    mQuery.reset();
    if (sqlite3* db = mConnection.backend() == Backend::SQLite ? sqliteHandle(mConnection.database()) : nullptr) {
        const QByteArray text = sql.toUtf8();
        // SQLite reports success but gives no statement for a text that holds none, such as a lone
        // comment, so the pointer is tested too.
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &mStmt, nullptr) == SQLITE_OK && mStmt)
            return true;
        mError = sqliteError(db);
        if (mStmt)
            sqlite3_finalize(mStmt);
        mStmt = nullptr;
        return false;
    }
    mQuery = std::make_unique<QSqlQuery>(mConnection.database());
    if (!mQuery->prepare(sql)) {
        mError = errorText(mQuery->lastError());
        return false;
    }
    return true;
}

bool RowWriter::exec(const QList<QVariant>& values)
{
    mError.clear();
    if (!mStmt)
        return execThroughQt(values);
    // The whole row is checked before its first value is bound, so a row goes entirely by one
    // route.
    for (const QVariant& v : values)
        if (!bindsDirectly(v))
            return execThroughQt(values);
    sqlite3_reset(mStmt);
    int rc = SQLITE_OK;
    // SQLite counts parameters from 1, the list from 0. The first refused value ends the loop, and
    // rc then keeps the statement from being run.
    for (int i = 0; i < values.size() && rc == SQLITE_OK; ++i) {
        const QVariant& v = values[i];
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(mStmt, i + 1);
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::QString: {
            // The text lives in the caller's list until the step below.
            const QString* s = static_cast<const QString*>(v.constData());
            // In Qt 6 a QVariant holding a null QString does not itself count as null, hence the
            // second test. The length is in bytes: 3 UTF-16 units give 6.
            rc = s->isNull() ? sqlite3_bind_null(mStmt, i + 1)
                             : sqlite3_bind_text16(mStmt, i + 1, s->utf16(), int(s->size() * sizeof(QChar)),
                                                   SQLITE_STATIC);
            break;
        }
        case QMetaType::Int:
            rc = sqlite3_bind_int(mStmt, i + 1, v.toInt());
            break;
        case QMetaType::LongLong:
            rc = sqlite3_bind_int64(mStmt, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(mStmt, i + 1, v.toDouble());
            break;
        }
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_step(mStmt);
    sqlite3* db = sqlite3_db_handle(mStmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        // The message is fetched before the reset, since later calls on the connection may replace
        // it.
        mError = sqliteError(db);
        sqlite3_reset(mStmt);
        sqlite3_clear_bindings(mStmt);
        return false;
    }
    sqlite3_reset(mStmt);
    // The texts were bound without a copy, so the statement must not keep pointers into the
    // caller's list after the return.
    sqlite3_clear_bindings(mStmt);
    ++mDirectRows;
    return true;
}

bool RowWriter::execThroughQt(const QList<QVariant>& values)
{
    if (!mQuery) {
        mQuery = std::make_unique<QSqlQuery>(mConnection.database());
        if (!mQuery->prepare(mSql)) {
            mError = errorText(mQuery->lastError());
            return false;
        }
    }
    for (int i = 0; i < values.size(); ++i)
        mQuery->bindValue(i, values[i]);
    if (!mQuery->exec()) {
        mError = errorText(mQuery->lastError());
        return false;
    }
    return true;
}

}  // namespace platform::db
