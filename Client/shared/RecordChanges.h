#pragma once
// Storing what a user changed in a record's window, and only that, without
// undoing what another workstation stored in the same row since the window
// was loaded.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace platform::db {
class Connection;
}

namespace records {

// One column a save changes: what it held when the record was loaded and the
// value to write (dataType as the query class's list builders take it: 0 a
// number, 1 text).
struct ColumnChange {
    QString column;
    QVariant loaded;
    QVariant value;
    long dataType = 1;
};

enum class ChangeOutcome {
    Written,           // every change stored
    ChangedElsewhere,  // another workstation changed one of these columns: nothing stored
    NoRow,             // no row holds the key: nothing stored
    Failed             // the database failed (error says why): nothing stored
};

// True when two stored values are the same to the user: Null and empty text
// alike, a single-precision number at that precision, everything else
// exactly (letters in the same case).
bool sameStoredValue(const QVariant& a, const QVariant& b);

// Writes the changes to the row whose keyColumn holds key, in one transaction
// with the row held against the other writers (inside the caller's
// transaction when one is open). Each column is written only while it holds
// what was loaded, or already the value to write; when another workstation
// has changed one of them, nothing is written and changedElsewhere names
// those columns. With no changes the row is only looked for. updateList
// receives the statement's list of columns (placeholders only, no values),
// affected the rows the update touched, and error the database's failure
// (its text without values), which the caller reports.
ChangeOutcome writeChangedColumns(platform::db::Connection* cn, const QString& table, const QString& keyColumn,
                                  const QVariant& key, const QList<ColumnChange>& changes,
                                  QStringList* changedElsewhere = nullptr, QString* updateList = nullptr,
                                  long* affected = nullptr, QString* error = nullptr);

}  // namespace records
