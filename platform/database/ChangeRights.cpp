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

const QList<GuardedTable>& practiceWideGuardedTables()
{
    static const QList<GuardedTable> tables = {
        {"printconfig", {}, {}},
        {"style_names", {}, {}},
        {"style_attr", {}, {}, true},
        {"tmpltHdrCfg", {}, {}},
        {"StandardDocs", {}, {}},
        {"nextid", {}, {}},
        {"DocLockAudit", {}, {}},
    };
    return tables;
}

QList<GuardedTable> guardedTablesWith(const QStringList& wholeTables)
{
    QList<GuardedTable> tables = guardedTables() + practiceWideGuardedTables();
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

const QStringList& progUtilsKeysByWrite()
{
    // The program version a log-on records, and two marks that a demographics
    // header list and the fax options have been set up.
    static const QStringList keys = {"version", "HeaderCfgExists", "FaxPropertiesSet"};
    return keys;
}

bool isKeyRowTable(const QString& table)
{
    return table.compare("UserDB", Qt::CaseInsensitive) == 0 || table.compare("ProgUtils", Qt::CaseInsensitive) == 0;
}

int keyRowNeed(const QString& table, const QString& key, const QString& account, const QStringList& accounts)
{
    if (table.compare("ProgUtils", Qt::CaseInsensitive) == 0)
        return progUtilsKeysByWrite().contains(key, Qt::CaseInsensitive) ? KeyRowWrite : KeyRowAdmins;
    if (table.compare("UserDB", Qt::CaseInsensitive) != 0)
        return KeyRowFree;
    if (key.endsWith("_RIGHTS", Qt::CaseInsensitive))
        return KeyRowRightsRow;
    const auto ownedBy = [&key](const QString& name) {
        return !name.isEmpty() && key.size() > name.size() && key.startsWith(name + "_", Qt::CaseInsensitive);
    };
    if (!ownedBy(account))
        return KeyRowAdmins;
    for (const QString& other : accounts)
        if (other.size() > account.size() && ownedBy(other))
            return KeyRowAdmins;
    return KeyRowFree;
}

QString administratorsOnlyRefusalText()
{
    return "Only an administrator may change this: nothing was changed.";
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
