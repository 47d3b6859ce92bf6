#pragma once
// What an account may change in the practice's records: the Read, Write and
// Delete permissions the user manager sets on an account, over and above the
// rights its groups have on the tables. They guard the records of patients,
// contacts, documents (with their recipients, pictures, print information and
// the worksheet notes a finalized document adds), NIP values and attachments.
// An account without Write still takes and gives back the lock of what it
// opens, marks what it prints and keeps its own settings.
#include <QList>
#include <QString>
#include <QStringList>

namespace platform::db {

// The permission bits, as the user manager stores them.
enum ChangeRight {
    RightToRead = 1,
    RightToWrite = 2,
    RightToDelete = 4,
    AllChangeRights = 7,
};

struct GuardedTable {
    QString table;
    // Columns any account may set (locks, print marks).
    QStringList freeColumns;
    // The column whose setting deletes the row, by the Delete permission; empty when none.
    QString deleteColumn;
};

// The tables of the records the permissions guard, NIP value tables aside:
// those are the practice's own (named by its field groups).
const QList<GuardedTable>& guardedTables();
// The same with further tables guarded whole (the NIP value tables), each once.
QList<GuardedTable> guardedTablesWith(const QStringList& wholeTables);
// The permission a change of a table needs: 'I' an insert, 'D' a delete, 'U'
// an update of the column. 0 when the table is not guarded or the column is free.
int rightNeeded(const QList<GuardedTable>& guarded, const QString& table, char action, const QString& column = {});
// The UserDB key under which the user manager keeps an account's permissions.
inline QString changeRightsKey(const QString& account) { return account + "_RIGHTS"; }
// What the program says when a change is refused for want of the permission.
QString changeRefusalText(int right);

}  // namespace platform::db
