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
    // No permission of the account's but what its groups may do: a server
    // refuses a change of a table the account may only read (the library's
    // and the patient fields' definitions, which administrators change).
    RightOfAdministrators = 8,
};

struct GuardedTable {
    QString table;
    // Columns any account may set (locks, print marks).
    QStringList freeColumns;
    // The column that marks the row deleted; empty when none. Marking a row
    // deleted needs Delete, taking the mark away needs Write; writing the
    // value it holds, or another value that marks nothing, needs neither.
    QString deleteColumn;
    // Rows that a save of their record rewrites (a document's recipients):
    // deleting one is a change of that record, by Write. A record of its own
    // is deleted by Delete.
    bool rewrittenRows = false;
};

// The tables of the records the permissions guard, NIP value tables aside:
// those are the practice's own (named by its field groups).
const QList<GuardedTable>& guardedTables();
// The practice-wide tables that an account's work writes: print
// configurations, styles (a style's save rewrites its attributes), the
// demographics header lists, standard documents, the counters of new keys
// and the audit of document locks taken over. Held to the permissions as
// the records are: a change needs Write, a delete Delete.
const QList<GuardedTable>& practiceWideGuardedTables();
// The records' tables and those, with further tables guarded whole (the NIP
// value tables), each once.
QList<GuardedTable> guardedTablesWith(const QStringList& wholeTables);

// The key-value tables whose rows are guarded one by one: UserDB (each
// account's own settings rows "<account>_<setting>" are that account's, the
// rest the administrators') and ProgUtils (the administrators', but for the
// few values the main program keeps in an account's work, by Write).
enum KeyRowNeed {
    KeyRowFree = 0,      // any account (its own settings)
    KeyRowWrite = 1,     // the Write permission (Delete to delete it)
    KeyRowAdmins = 2,    // a member of Admins
    KeyRowRightsRow = 3, // a member of Admins: the row of an account's permissions
};
bool isKeyRowTable(const QString& table);
// The ProgUtils keys that the main program writes in an account's work.
const QStringList& progUtilsKeysByWrite();
// What a change of the row `key` of `table` needs from `account`, whose
// practice has the accounts `accounts` (a longer name that begins with the
// account's and "_" owns the rows named so). KeyRowFree for any other table.
int keyRowNeed(const QString& table, const QString& key, const QString& account, const QStringList& accounts);
// What the programs and the server say when a change is refused because only
// an administrator makes it.
QString administratorsOnlyRefusalText();
// The permission a change of a table needs: 'I' an insert, 'D' a delete, 'U'
// an update of the column. 0 when the table is not guarded, the column is free
// or it is the delete mark (whose permission depends on the values: above).
int rightNeeded(const QList<GuardedTable>& guarded, const QString& table, char action, const QString& column = {});
// The UserDB key under which the user manager keeps an account's permissions.
inline QString changeRightsKey(const QString& account) { return account + "_RIGHTS"; }
// What the program says when a change is refused for want of the permission.
QString changeRefusalText(int right);
// What a server says to an account that is no administrator changing a row of
// the permissions (changeRightsKey) in UserDB.
QString rightsRowsRefusalText();
// The permission a database's error text (a server's or a trigger's, with or
// without its SQLSTATE) refused a change for; 0 when it is no such refusal.
// A server's own refusal of a change to a definition table is
// RightOfAdministrators.
int refusalIn(const QString& errorText);
// The SQL condition that the value `expression` gives, as text, marks its row
// deleted: anything but Null, "", "0" and "False" (the program marks with "1"
// or "True").
QString marksDeletedSql(const QString& expression);

}  // namespace platform::db
