#pragma once
// Reads the rows of one SELECT forward only, for copying many rows at once.
// On an ODBC connection the rows arrive a rowset at a time into bound column
// arrays (one driver call per rowset instead of one per value); a value longer
// than its column's buffer is read whole on its own. Where the driver or a
// column's type does not allow that, and on every other backend, the rows are
// read through Qt's own query. Either way a value arrives as Qt's driver gives
// it: text as a string, a date as a date, a Null as a null value.
#include <QString>
#include <QVariant>
#include <memory>

#include "AnswerWatch.h"

class QSqlQuery;

namespace platform::db {

class Connection;
class OdbcRowsets;

class RowReader {
public:
    // rowsetRows: rows per ODBC rowset.
    explicit RowReader(const Connection& connection, int rowsetRows = 1000);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Runs the statement; false with lastError() when it fails.
    bool exec(const QString& sql);
    // Moves to the next row; false after the last one or on an error
    // (lastError() tells which).
    bool next();
    // The value of a column of the current row, counted from 0.
    QVariant value(int column) const;
    // Ends the statement: the driver lets it go, which may be a last word
    // with the source. Under the answer limit, as every wait of the reader
    // (also when the reader goes without it); false with lastError() when the
    // source did not answer. The rows read stand.
    bool finish();
    // The reading's error, empty when there was none.
    QString lastError() const;
    // The rows arrive in rowsets (for tests and measurements).
    bool inRowsets() const { return mRowsets != nullptr; }

private:
    const Connection& mConnection;
    int mRowsetRows;
    // The connection's watch while the statement lives.
    AnswerWatch::Handle mWatch;
    QString mEndError;
    std::unique_ptr<OdbcRowsets> mRowsets;
    std::unique_ptr<QSqlQuery> mQuery;
};

}  // namespace platform::db
