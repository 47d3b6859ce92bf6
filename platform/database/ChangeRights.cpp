/*
 * Works out which permission a change to a table, column or key row needs, and words the refusals
 * a program or database gives. The table lists feed rightNeeded, where the first entry matching
 * the name decides; guardedTablesWith joins them into one list. Tables guarded row by row go
 * through keyRowNeed instead, which judges by the key and the account names. changeRefusalText and
 * refusalIn are a pair: the second recognises a refusal by comparing it with the whole text the
 * first gives.
 */
#include "ChangeRights.h"

#include <QRegularExpression>

#include "AccountStore.h"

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
    // An insert into a listed table needs a right whatever its columns, so 0 here means the name
    // is not listed yet. The list grows as the loop runs, so a name given twice, or in another
    // letter case, is added once.
    for (const QString& t : wholeTables)
        if (!t.trimmed().isEmpty() && rightNeeded(tables, t.trimmed(), 'I') == 0)
            tables.append({t.trimmed(), {}, {}});
    return tables;
}

// For Documents, an update of "lockedby" or "Deleted" gives 0 and of another column RightToWrite;
// a delete gives RightToDelete, but for DocumentContacts RightToWrite.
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
        // Two empty names compare equal: without the isEmpty test, an update given no column would
        // pass as free on a table that has no delete column.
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
    // Must come before the ownership test, or an account "ann" would own "ann_RIGHTS" and could
    // set its own permissions.
    if (key.endsWith("_RIGHTS", Qt::CaseInsensitive))
        return KeyRowRightsRow;
    const auto ownedBy = [&key](const QString& name) {
        return !name.isEmpty() && key.size() > name.size() && key.startsWith(name + "_", Qt::CaseInsensitive);
    };
    // An empty account name owns no row, so its changes fall to the administrators.
    if (!ownedBy(account))
        return KeyRowAdmins;
    // With accounts "ann" and "ann_lee", the key "ann_lee_Font" begins with both names: it is free
    // to "ann_lee", while "ann" gets KeyRowAdmins.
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
    if (right == RightOfAdministrators)
        return "Your account may not make this change: nothing was changed. The specialty library (its templates, "
               "insertables, voice commands and macros) and the patient fields are changed by administrators only "
               "(members of the Admins group).";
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
    // The server's own words when a group lacks the right on a table.
    static const QRegularExpression denied(R"re(^42501: permission denied for (?:table|relation) "?([^"\s]+)"?)re");
    // Tested while the text still has its SQLSTATE, which the pattern needs. A denial on a table
    // that is no definition table falls through and ends as 0.
    if (const QRegularExpressionMatch m = denied.match(text); m.hasMatch() && isDefinitionTable(m.captured(1)))
        return RightOfAdministrators;
    text.remove(state);
    for (const int right : {int(RightToWrite), int(RightToDelete), int(RightOfAdministrators)})
        if (text == changeRefusalText(right))
            return right;
    return 0;
}

// The coalesce makes a Null an empty text, so the condition is false and not Null. A stored "
// False " becomes 'false' and marks nothing. The expression goes into the SQL as it stands, so it
// must be SQL already, such as a column name.
QString marksDeletedSql(const QString& expression)
{
    // Both backends trim, lower and coalesce alike; a number or a Boolean
    // compares as the text of its digits or its word.
    return "(coalesce(lower(trim(CAST(" + expression + " AS TEXT))), '') NOT IN ('', '0', 'false'))";
}

}  // namespace platform::db
