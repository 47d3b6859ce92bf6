#include "ChangeRights.h"

#include <QRegularExpression>

namespace platform::db {

const QList<GuardedTable>& guardedTables()
{
    static const QList<GuardedTable> tables = {
        {"Patients", {}, "Deleted"},
        {"Referrals", {}, {}},
        {"ReferralKey", {}, {}},
        {"Documents", {"Locked", "LockedBy"}, "deleted"},
        {"printinfo", {"docprinted", "envprinted"}, {}},
        {"DocumentContacts", {}, {}, true},
        {"Pictures", {}, {}},
        {"WSData", {}, {}},
        {"WSIndex", {}, {}},
        {"Encounter", {}, {}},
        {"Attachment", {"Locked", "InUseBy"}, "Deleted"},
    };
    return tables;
}

QList<GuardedTable> guardedTablesWith(const QStringList& wholeTables)
{
    QList<GuardedTable> tables = guardedTables();
    for (const QString& t : wholeTables)
        if (!t.trimmed().isEmpty() && rightNeeded(tables, t.trimmed(), 'I') == 0)
            tables.append({t.trimmed(), {}, {}});
    return tables;
}

int rightNeeded(const QList<GuardedTable>& guarded, const QString& table, char action, const QString& column)
{
    for (const GuardedTable& g : guarded) {
        if (g.table.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        if (action == 'I')
            return RightToWrite;
        if (action == 'D')
            return g.rewrittenRows ? RightToWrite : RightToDelete;
        if (g.freeColumns.contains(column, Qt::CaseInsensitive))
            return 0;
        if (!g.deleteColumn.isEmpty() && g.deleteColumn.compare(column, Qt::CaseInsensitive) == 0)
            return 0;
        return RightToWrite;
    }
    return 0;
}

QString changeRefusalText(int right)
{
    if (right == RightToDelete)
        return "Your account does not have the Delete permission: nothing was deleted. Ask your administrator to "
               "set it in the User Manager.";
    return "Your account does not have the Write permission: nothing was changed. Ask your administrator to set it "
           "in the User Manager.";
}

QString rightsRowsRefusalText()
{
    return "Only an administrator may change the permissions of an account.";
}

int refusalIn(const QString& errorText)
{
    // "42501: <text>" from a server, "19: <text>" or the text alone from SQLite.
    static const QRegularExpression state("^[0-9A-Z]{1,5}: ");
    QString text = errorText.trimmed();
    text.remove(state);
    for (int right : {RightToWrite, RightToDelete})
        if (text == changeRefusalText(right))
            return right;
    return 0;
}

QString marksDeletedSql(const QString& expression)
{
    // Both backends trim, lower and coalesce alike; a number or a Boolean
    // compares as the text of its digits or its word.
    return "(coalesce(lower(trim(CAST(" + expression + " AS TEXT))), '') NOT IN ('', '0', 'false'))";
}

}  // namespace platform::db
