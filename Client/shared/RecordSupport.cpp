/*
 * Gives the record windows what they share: reading stored values whatever their type, finding new
 * keys, keeping a connection to its account's permissions, and saying why a save wrote nothing.
 * insertWithNewKey joins several of these, since it refreshes the permissions, takes the next key
 * past those held in other tables, and inserts the row. The permissions are remembered by
 * connection name, so refreshAccountRights does nothing until applyAccountRights has run for that
 * connection. Key searches report a failed read through ok, which callers must check before they
 * trust the result.
 */
#include "RecordSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "ChangeRights.h"
#include "Connection.h"
#include "SQLData.h"
#include "Sessions.h"
#include "Workgroup.h"
#include "mainModule.h"
#include "ui.h"

namespace records {

// Integer types are taken as they are, and other values go through their text. On false, out is
// left as it was, so a caller's starting value survives.
bool wholeNumber(const QVariant& value, qlonglong& out)
{
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.typeId()) {
    // A yes/no value is refused so that it is not taken for key 1 or 0.
    case QMetaType::Bool:
        return false;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        out = value.toLongLong();
        return true;
    default:
        break;
    }
    const QString t = value.toString().trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    // Whole-number text is tried first because a double would lose digits of a long key:
    // 9007199254740993 has no exact double.
    const qlonglong n = t.toLongLong(&ok);
    if (ok) {
        out = n;
        return true;
    }
    // "12.0" and numbers held as floating point still name key 12.
    const double d = QLocale::c().toDouble(t, &ok);
    // "12.5" fails the floor test and "1e3" gives 1000. The limit stays just below 2^53, about
    // 9.007e15, beyond which a double no longer holds every whole number.
    if (!ok || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
        return false;
    out = static_cast<qlonglong>(d);
    return true;
}

// Null, empty text and text that is neither "True" nor a number read as false. Any number but 0 is
// true, so both "1" and "-1" are.
bool readFlag(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString t = value.toString().trimmed();
    if (t.compare("True", Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    return ok && d != 0.0;
}

namespace {
// Two-digit years fall in 1930 to 2029, as the program has always read them.
QDateTime fixTwoDigitYear(QDateTime dt, bool twoDigit)
{
    // Qt reads a two-digit year as 19yy. The year 29 arrives as 1929 and becomes 2029, while 30
    // stays 1930.
    if (twoDigit && dt.date().year() < 1930)
        dt = dt.addYears(100);
    return dt;
}
}  // namespace

std::optional<QDateTime> parseDateText(const QString& text)
{
    // Runs of blanks become one, because the forms below have single blanks between their parts.
    const QString t = text.simplified();
    if (t.isEmpty())
        return std::nullopt;
    for (Qt::DateFormat f : {Qt::ISODateWithMs, Qt::ISODate}) {
        QDateTime dt = QDateTime::fromString(t, f);
        // The value is rebuilt from its date and time alone, which drops a zone or offset without
        // converting: "2024-05-03T10:00:00Z" stays 10:00.
        if (dt.isValid())
            return QDateTime(dt.date(), dt.time());
        const QDate d = QDate::fromString(t, f);
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    static const QStringList dates = {"M/d/yyyy",     "M/d/yy",      "M-d-yyyy",    "M-d-yy",
                                      "yyyy/M/d",     "yyyy-M-d",    "MMMM d, yyyy", "MMM d, yyyy",
                                      "MMMM d yyyy",  "MMM d yyyy",  "d MMMM yyyy", "d MMM yyyy",
                                      "d-MMM-yyyy",   "d-MMM-yy"};
    static const QStringList times = {"", " h:mm:ss AP", " h:mm AP", " H:mm:ss", " H:mm", " h AP"};
    const QLocale c = QLocale::c();
    // Every date form is tried with every time form, and the first that fits wins. The slash forms
    // that end in the year put the month first, so "3/4/2024" is March 4.
    for (const QString& d : dates) {
        const bool twoDigit = !d.contains("yyyy");
        for (const QString& tm : times) {
            const QDateTime dt = c.toDateTime(t, d + tm);
            if (dt.isValid())
                return fixTwoDigitYear(dt, twoDigit);
        }
    }
    return std::nullopt;
}

// Gives an invalid QDateTime for Null and for text that cannot be read as a date, so callers test
// isValid. A date without a time gets midnight.
QDateTime readDateTime(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return QDateTime(dt.date(), dt.time());
    }
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    default:
        break;
    }
    const auto parsed = parseDateText(value.toString());
    return parsed ? *parsed : QDateTime();
}

// Builds one MAX query for each stored table that has a holder's column, then takes the highest of
// them in a single read. The result is 0 both when no key is held and when the read failed; only
// *ok tells these apart.
qlonglong highestKeyHeld(platform::db::Connection* cn, const QList<KeyHolder>& holders, bool* ok)
{
    if (ok)
        *ok = false;
    if (!cn || cn->State() != 1)
        return 0;
    QStringList parts;
    const auto add = [&](const QString& stored) {
        for (const KeyHolder& h : holders) {
            // A holder without a table name fits every table, so the column alone decides.
            if (!h.table.isEmpty() && h.table.compare(stored, Qt::CaseInsensitive) != 0)
                continue;
            const QString column = cn->catalogColumnName(stored, h.column);
            if (!column.isEmpty())
                parts << "SELECT MAX(" + cn->quoteIdentifier(column) + ") AS n FROM " + cn->quoteIdentifier(stored);
        }
    };
    for (const QString& t : cn->tables())
        add(t);
    // With no such table or column in the database there is no key to pass, which is an answer and
    // not a failure.
    if (parts.isEmpty()) {
        if (ok)
            *ok = true;
        return 0;
    }
    bool read = false;
    // The MAX of a table without rows is Null, which the outer MAX passes over. When all of them
    // are Null, wholeNumber refuses the value and 0 is returned.
    const QVariant v = cn->scalar("SELECT MAX(n) FROM (" + parts.join(" UNION ALL ") + ") held", {}, &read);
    if (ok)
        *ok = read;
    qlonglong n = 0;
    return read && wholeNumber(v, n) ? n : 0;
}

// Names the column and no table, so a table added later with an EncounterID column is counted
// without a change here.
const QList<KeyHolder>& encounterKeyHolders()
{
    static const QList<KeyHolder> holders = {{QString(), "EncounterID"}};
    return holders;
}

const QList<KeyHolder>& contactKeyHolders()
{
    static const QList<KeyHolder> holders = {{"ReferralKey", "number"}, {"DocumentContacts", "referralID"}};
    return holders;
}

// Counts in letters without a zero: 0 gives a, 25 z, 26 aa and 701 zz. For 27, n becomes 28; the
// first round subtracts 1 and prepends b (27 % 26 = 1), leaving 1, and the second prepends a,
// which makes "ab".
QString documentKeySuffix(int n)
{
    QString s;
    ++n;
    while (n > 0) {
        --n;
        s.prepend(QChar('a' + n % 26));
        n /= 26;
    }
    return s;
}

// Doubt counts as held: without an open connection, with none of the tables found or after a
// failed read the result is true and *ok false. A key is thus reported free only after a read that
// found no row with it.
bool documentKeyHeld(platform::db::Connection* cn, const QString& key, bool* ok, bool withPictures)
{
    if (ok)
        *ok = false;
    if (!cn || cn->State() != 1)
        return true;
    static const QList<KeyHolder> holders = {{"Documents", "ReferenceID"},
                                             {"printinfo", "referenceID"},
                                             {"DocumentContacts", "documentID"},
                                             {"Pictures", "referenceID"},
                                             {"DocLockAudit", "ReferenceID"}};
    QStringList parts;
    QVariantList params;
    for (const KeyHolder& h : holders) {
        // This lets a caller ask about a key while pictures already stored under it do not count.
        if (!withPictures && h.table == "Pictures")
            continue;
        const QString table = cn->catalogTableName(h.table);
        const QString column = table.isEmpty() ? QString() : cn->catalogColumnName(table, h.column);
        if (column.isEmpty())
            continue;
        parts << "SELECT 1 AS held FROM " + cn->quoteIdentifier(table) + " WHERE " + cn->quoteIdentifier(column) + "=?";
        // Added in step with its query, because each part of the union has a placeholder of its
        // own.
        params << key;
    }
    if (parts.isEmpty())
        return true;
    bool read = false;
    const QVariant n = cn->scalar("SELECT count(*) FROM (" + parts.join(" UNION ALL ") + ") found", params, &read);
    if (ok)
        *ok = read;
    return !read || n.toLongLong() > 0;
}

// Tries base itself, then base with the suffixes a, b and so on: with "12" and "12a" held, the
// result is "12b". The key named by own is checked without Pictures, so pictures under it do not
// rule it out. An empty result means that a read failed or every suffix tried was held, and it
// must not be stored as a key.
QString freeDocumentKey(platform::db::Connection* cn, const QString& base, const QString& own)
{
    bool ok = false;
    if (!documentKeyHeld(cn, base, &ok, base != own))
        return base;
    // A failed read sets ok to false and ends the loop, which would otherwise repeat the failing
    // query for each suffix.
    for (int n = 0; ok && n < 100000; ++n) {
        const QString k = base + documentKeySuffix(n);
        if (!documentKeyHeld(cn, k, &ok, k != own))
            return k;
    }
    return {};
}

// Finds the next key and inserts the row in one transaction, so that the key is not taken between
// the two. With a transaction of its own it makes up to eight tries; inside the caller's it has
// one, and newKey then counts only once the caller commits. On false, newKey is unchanged.
bool insertWithNewKey(platform::db::Connection* cn, const QString& table, const QString& keyColumn,
                      const std::function<void(SQLData& lists, qlonglong key)>& fill, qlonglong& newKey,
                      QString& error, const QList<KeyHolder>& heldIn)
{
    if (!cn || cn->State() != 1) {
        error = "Attempt to query while ADO Connection not open";
        return false;
    }
    // A new row is a change: the account's permissions as stored now hold for it.
    refreshAccountRights(cn);
    const QString t = "[" + table + "]";
    const QString k = "[" + keyColumn + "]";
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Asked again in each round, since the round before has ended its own transaction.
        const bool own = !cn->inTransaction();
        if (own && !cn->beginTransaction()) {
            error = cn->lastError();
            // A lost connection is not tried again over the stopped link.
            if (cn->connectionLost())
                return false;
            continue;
        }
        // PostgreSQL reads the maximum past other writers: writers of this
        // table wait for each other here until commit. (SQLite's transaction
        // already holds the database's write lock.)
        if (cn->backend() == platform::db::Backend::PostgreSQL &&
            !cn->execute("LOCK TABLE " + t + " IN EXCLUSIVE MODE")) {
            error = cn->lastError();
            if (own)
                cn->rollbackTransaction();
            return false;
        }
        bool ok = false;
        const QVariant maxKey = cn->scalar("SELECT MAX(" + k + ") AS MaxID FROM " + t, {}, &ok);
        if (!ok) {
            error = cn->lastError();
            if (own)
                cn->rollbackTransaction();
            return false;
        }
        // An empty table has a Null maximum, and its first key is 1.
        qlonglong key = (maxKey.isValid() && !maxKey.isNull() ? maxKey.toLongLong() : 0) + 1;
        // Beyond every key a lost record left in the tables that hold its keys.
        if (!heldIn.isEmpty()) {
            const qlonglong held = highestKeyHeld(cn, heldIn, &ok);
            if (!ok) {
                error = cn->lastError();
                if (own)
                    cn->rollbackTransaction();
                return false;
            }
            // With 40 the highest key in the table and 43 held elsewhere, the new key is 44.
            // Taking 41 would in time tie a new record to rows left behind by a lost one.
            key = std::max(key, held + 1);
        }
        SQLData lists;
        lists.InsertListClear();
        // The callback must add the key column itself, as nothing else here puts the key into the
        // lists. It runs again with a new key on each further try, so it should do nothing that a
        // rollback cannot take back.
        fill(lists, key);
        long affected = 0;
        const bool inserted =
            cn->execute("INSERT INTO " + t + " " + lists.InsertListGet(), lists.InsertListValues(), &affected) &&
            affected == 1;
        if (inserted) {
            // In the caller's transaction the row is in place but not committed; that is left to
            // the caller.
            if (!own || cn->commitTransaction()) {
                newKey = key;
                return true;
            }
            error = cn->lastError();
            cn->rollbackTransaction();
            continue;
        }
        // Taken before the rollback and the count below, so that the text is the one of the failed
        // insert.
        error = cn->lastError();
        // The transaction is the caller's to roll back. On PostgreSQL a failed statement also
        // makes the server refuse further ones until then, so a new try here could not succeed.
        if (!own)
            return false;
        cn->rollbackTransaction();
        // Only a key taken meanwhile by another workstation is worth a new try.
        bool counted = false;
        // This row's own insert has been rolled back, so a row found under the key is another
        // writer's. When there is none, the insert failed for a reason that a new key would not
        // cure.
        const QVariant n = cn->scalar("SELECT COUNT(*) FROM " + t + " WHERE " + k + "=?", {key}, &counted);
        if (!counted || n.toLongLong() == 0)
            return false;
        // A random wait of 5 to 39 ms keeps two workstations that collided from trying again in
        // step.
        QThread::msleep(static_cast<unsigned long>(QRandomGenerator::global()->bounded(5, 40)));
    }
    // After the last try, error still holds the reason of the latest failure.
    return false;
}

// For a name that will be joined to a folder: both kinds of slash, the colon of a drive, "." and
// ".." are refused on every platform, so that the name cannot lead to another folder. A name of
// blanks only is refused as well.
bool isBareFileName(const QString& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.trimmed().isEmpty())
        return false;
    for (const QChar ch : name) {
        if (ch == '/' || ch == '\\' || ch == ':' || ch == QChar(0))
            return false;
    }
    return true;
}


namespace {

// The connections whose permissions are the account's stored ones, by the
// connection's name (never used again by another): that account, and whether
// its guard was last made inside a transaction (a file practice's guard then
// goes with a rollback, and is made again outside one).
struct StoredRightsHolder {
    QString user;
    bool madeInTransaction = false;
};
QHash<QString, StoredRightsHolder>& rightsFromStore()
{
    static QHash<QString, StoredRightsHolder> holders;
    return holders;
}

// The permissions stored for the account (every one without a row; a value
// that is not the user manager's keeps to reading); -1 when they cannot be read.
int storedRights(platform::db::Connection* cn, const QString& user)
{
    const QString table = cn->catalogTableName("UserDB");
    bool ok = false;
    const QVariant stored =
        cn->scalar("SELECT [Value] FROM " + cn->quoteIdentifier(table.isEmpty() ? QString("UserDB") : table) +
                       " WHERE [Key]=?",
                   {platform::db::changeRightsKey(user)}, &ok);
    if (!ok)
        return -1;
    // No row at all means that nobody has limited the account, which differs from a row whose
    // value cannot be used.
    if (!stored.isValid())
        return platform::db::AllChangeRights;
    bool number = false;
    const int rights = stored.toString().trimmed().toInt(&number);
    // Empty text is no number either, so it ends here too and leaves the account reading only.
    if (!number || rights < 0 || rights > platform::db::AllChangeRights)
        return platform::db::RightToRead;
    return rights;
}

// True when the workgroup file no longer holds the account (deleted while it
// is logged on); false too when the file cannot be read.
bool accountGone(const QString& workgroupPath, const QString& user)
{
    if (!QFileInfo(workgroupPath).isFile())
        return false;
    platform::db::WorkgroupFile wg(workgroupPath);
    // A workgroup always keeps an administrator: no account read is no answer.
    const QStringList accounts = wg.isOpen() ? wg.accounts() : QStringList();
    // Account names are compared without regard to letter case, as refreshAccountRights does too.
    return !accounts.isEmpty() && !accounts.contains(user, Qt::CaseInsensitive);
}

void holdToRights(platform::db::Connection* cn, int rights)
{
    QStringList nipTables;
    SQLData q;
    // The table names matter only to a limited account, so an account with every right is spared
    // the query.
    if (rights != platform::db::AllChangeRights && q.SQL(cn, "Select TableName From DBFieldGroups", 0, 0)) {
        for (; !q.Eof(); q.NextRow())
            nipTables << q.Data("TableName").toString();
        q.CloseRS();
    }
    cn->setChangeRights(rights, nipTables);
}

}  // namespace

// Call this once the connection is open and its account known. It records the account under the
// connection's name, replacing an earlier entry, and that entry is what lets refreshAccountRights
// follow later changes.
void applyAccountRights(platform::db::Connection* cn, const QString& user)
{
    if (!cn || !cn->isOpen())
        return;
    const int rights = storedRights(cn, user);
    rightsFromStore().insert(cn->database().connectionName(), {user, cn->inTransaction()});
    holdToRights(cn, rights < 0 ? platform::db::AllChangeRights : rights);
}

// Reads the stored permissions again and sets them on the connection when they have changed.
// insertWithNewKey and bChangeRefused call it first, so a change by the administrator takes effect
// without a new log-on.
void refreshAccountRights(platform::db::Connection* cn)
{
    if (!cn || !cn->isOpen())
        return;
    const auto it = rightsFromStore().find(cn->database().connectionName());
    // A connection that never went through applyAccountRights, or is now under another account,
    // keeps the rights it has.
    if (it == rightsFromStore().end() || it->user.compare(cn->userName(), Qt::CaseInsensitive) != 0)
        return;
    int rights = storedRights(cn, it->user);
    // A failed read is no answer, so the rights already in force stay.
    if (rights < 0)
        return;
    // On a file practice the account itself is the workgroup file's (a
    // server refuses a role it dropped by itself).
    if (cn->backend() == platform::db::Backend::SQLite && !cn->workgroupPath().isEmpty() &&
        accountGone(cn->workgroupPath(), it->user))
        rights = 0;
    const bool inTransaction = cn->inTransaction();
    // A guard made inside a transaction may have gone with its rollback: it
    // is made again, outside a transaction or inside the next.
    if (rights == cn->changeRights() && !it->madeInTransaction)
        return;
    holdToRights(cn, rights);
    // Recorded anew each time: a guard made outside a transaction clears the flag, and later calls
    // with unchanged rights then stop at the check above.
    it->madeInTransaction = inTransaction;
}

// The caller notes cn->refusals() before its write and passes that count here after a failure.
// True means that the user has been told the reason, by this call or an earlier one, so the caller
// shows no box of its own.
bool bRefusalTold(platform::db::Connection* cn, quint64 refusalsBefore)
{
    if (!cn)
        return false;
    // An unchanged count means that the failure was no refusal of rights, which leaves the
    // practice folder as the other cause to ask about.
    if (cn->refusals() == refusalsBefore)
        return bPracticeFolderAwayTold(cn);
    if (!cn->refusalTold()) {
        // Set before the box opens, so that code running while it is up finds the refusal already
        // told.
        cn->setRefusalTold();
        ui::MsgBox(platform::db::changeRefusalText(cn->lastRefusal()), ui::Exclamation);
    }
    return true;
}

// Asked before a change is begun. True means that the box has been shown and the caller has only
// to stop.
bool bChangeRefused(platform::db::Connection* cn, int right, int boxStyle)
{
    // What the administrator changed since the log-on holds from here on.
    refreshAccountRights(cn);
    if (!cn || cn->mayChange(right))
        return false;
    ui::MsgBox(platform::db::changeRefusalText(right), ui::Exclamation + boxStyle);
    return true;
}

}  // namespace records

namespace {
// A record window's save that wrote nothing, said in one box.
void tellRecordNotSaved(const QString& text, QWidget* first)
{
    // The busy cursor is lifted while the user has to answer the box, and a wait cursor is put
    // back for the caller, whose own restore still has to find one.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy)
        QApplication::restoreOverrideCursor();
    ui::MsgBox(text, ui::Exclamation);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    if (first)
        first->setFocus();
}
}  // namespace

// Lists the captions one to a line, so they should be the words the user sees in the window and
// not column names.
void vTellChangedElsewhere(const QString& record, const QStringList& captions, QWidget* first)
{
    QString fields;
    for (const QString& c : captions)
        fields += "    " + c + "\r\n";
    tellRecordNotSaved("Another workstation has changed these fields of this " + record +
                           " since you opened this window:\r\n\r\n" + fields +
                           "\r\nNothing was saved. Your entries are still in the window: to see what the other "
                           "workstation saved, close the window without saving and open the " + record + " again.",
                       first);
}

// For a window that still holds entries: the text tells the user to copy them, because the record
// they belong to is gone.
void vTellDeletedElsewhere(const QString& record, QWidget* first)
{
    tellRecordNotSaved("Another workstation has deleted this " + record +
                           " since you opened this window.\r\n\r\nNothing was saved. Your entries are still in the "
                           "window: copy what you need from them, then close the window without saving.",
                       first);
}

// For a record changed straight from where it is shown, with no window of entries to go back to.
// shownNow ends the message, so it must be a whole sentence.
void vTellNotSavedDeletedElsewhere(const QString& record, const QString& shownNow)
{
    tellRecordNotSaved("Another workstation has deleted this " + record + " since it was shown here.\r\n\r\nNothing "
                       "was saved. " + shownNow,
                       nullptr);
}

// True means that the box has been shown and the save must stop. The text from archivedFor serves
// as the test as well as part of the message: empty means that the change is not refused here, as
// it is without an open connection.
bool bRecordRefusedInArchive(platform::db::Connection* cn, const QString& record)
{
    const QString current = cn && cn->isOpen() ? platform::db::archivedFor(*cn) : QString();
    if (current.isEmpty())
        return false;
    tellRecordNotSaved(platform::db::archivedChangeText(cn->userName(), record, "Your entries are still in the window.",
                                                       "the window", current),
                       nullptr);
    return true;
}
