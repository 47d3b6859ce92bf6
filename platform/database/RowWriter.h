#pragma once
// Runs one prepared statement (an INSERT) once per row, for copying many rows
// at once. On SQLite a row whose values are Nulls, texts and numbers is bound
// straight to SQLite's own statement, without Qt's bookkeeping per value; a
// row with a value of another type, and every other backend, go through Qt's
// query, so that a value is stored exactly as Qt's driver stores it.
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

class QSqlQuery;
struct sqlite3_stmt;

namespace platform::db {

class Connection;

// A writer lives shorter than its connection (it holds a statement on it).
class RowWriter {
public:
    explicit RowWriter(const Connection& connection);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // Prepares the statement; false with lastError() when it cannot be.
    bool prepare(const QString& sql);
    // Runs the statement with the values for its "?" in order.
    bool exec(const QList<QVariant>& values);
    // The last error, empty when there was none.
    QString lastError() const { return mError; }
    // Rows bound straight to SQLite so far (for tests and measurements).
    long directRows() const { return mDirectRows; }

private:
    bool execThroughQt(const QList<QVariant>& values);

    const Connection& mConnection;
    QString mSql;
    sqlite3_stmt* mStmt = nullptr;
    std::unique_ptr<QSqlQuery> mQuery;
    QString mError;
    long mDirectRows = 0;
};

}  // namespace platform::db
