/*
 * Keeps a practice's accounts, groups, memberships and rights in a small SQLite file, with
 * passwords stored as libsodium hash strings. A WorkgroupFile opens one connection under a name of
 * its own; changes go through exec(), which records the reason for a failure in mError, and
 * lookups go through column(), which does not. create() lays out the tables and the first account,
 * and isWorkgroupFile() recognises the result by its format row. Accounts and groups share one
 * space of names, because wg_rights files the rights of both under the same column.
 */
#include "Workgroup.h"
#include "settings.h"

#include <sodium.h>

#include <QAtomicInteger>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace platform::db {

namespace {
// Numbers the connections, so that several WorkgroupFile objects can be open at once: scriv_wg_0,
// scriv_wg_1 and so on. Only uniqueness matters, so relaxed ordering is enough.
QAtomicInteger<int> gWgCounter;
// Written by create() and compared exactly by isWorkgroupFile(): with a changed text, files made
// before are no longer recognised.
const char kFormat[] = "Scrivana workgroup 1";

bool sodiumReady()
{
    // sodium_init() returns 1 when the library was already initialised, so only a negative result
    // is a failure. The static keeps the first answer for the whole process.
    static const bool ok = sodium_init() >= 0;
    return ok;
}
}  // namespace

// Returns an empty string on failure, which callers test for. An empty password still gives a
// non-empty hash, so the two cases stay distinct.
QString hashPassword(const QString& password)
{
    if (!sodiumReady())
        return {};
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // The salt is random, so one password hashes differently each time. Salt and limits are part
    // of the string: changing the limits here affects new hashes only, and old ones still verify.
    if (crypto_pwhash_str(out, pw.constData(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE / 4) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString& hash, const QString& password)
{
    if (!sodiumReady() || hash.isEmpty())
        return false;
    const QByteArray h = hash.toLatin1();
    const QByteArray pw = password.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), pw.size()) == 0;
}

bool WorkgroupFile::isWorkgroupFile(const QString& path)
{
    QFile f(path);
    // Checks the file header first, so that a file of another kind, or an empty one, is turned
    // away before a database connection is made for it.
    if (!f.open(QIODevice::ReadOnly) || !f.read(16).startsWith("SQLite format 3"))
        return false;
    f.close();
    WorkgroupFile wg(path);
    if (!wg.isOpen())
        return false;
    QSqlQuery q(wg.mEntry.database(true));
    // In an SQLite database of another kind the query fails for want of the table, which also
    // answers false.
    return q.exec("SELECT value FROM wg_info WHERE key='format'") && q.next() &&
           q.value(0).toString() == kFormat;
}

bool WorkgroupFile::create(const QString& path, QString* error)
{
    // An existing workgroup at this path is replaced, not added to; its accounts are gone even if
    // a later step fails.
    QFile::remove(path);
    // The file holds the password hashes: private from its first byte.
    if (!platform::settings::createPrivateFile(path, error))
        return false;
    {
        WorkgroupFile wg(path);
        if (!wg.isOpen()) {
            if (error)
                *error = wg.lastError();
            return false;
        }
        // NOCASE makes "admin" and "Admin" the same key, though SQLite folds ASCII letters only.
        // The account column of wg_rights also holds group names.
        const QStringList ddl = {
            "CREATE TABLE wg_info(key TEXT PRIMARY KEY, value TEXT)",
            "CREATE TABLE wg_accounts(name TEXT PRIMARY KEY COLLATE NOCASE, hash TEXT NOT NULL)",
            "CREATE TABLE wg_groups(name TEXT PRIMARY KEY COLLATE NOCASE)",
            "CREATE TABLE wg_members(account TEXT COLLATE NOCASE, grp TEXT COLLATE NOCASE, "
            "PRIMARY KEY(account, grp))",
            "CREATE TABLE wg_rights(account TEXT COLLATE NOCASE, object TEXT COLLATE NOCASE, rights INTEGER, "
            "PRIMARY KEY(account, object))",
        };
        for (const QString& s : ddl) {
            if (!wg.exec(s, {})) {
                if (error)
                    *error = wg.lastError();
                return false;
            }
        }
        // The memberships come last because addMember() demands that account and group exist. The
        // chain stops at the first failure, so lastError() tells of that step.
        bool ok = wg.exec("INSERT INTO wg_info(key, value) VALUES('format', ?)", {QString(kFormat)}) &&
                  wg.addGroup("Admins") && wg.addGroup("Users") && wg.addAccount("Admin", QString()) &&
                  wg.addMember("Admin", "Admins") && wg.addMember("Admin", "Users");
        if (!ok) {
            if (error)
                *error = wg.lastError();
            return false;
        }
    }
    return true;
}

WorkgroupFile::WorkgroupFile(const QString& path) : mEntry(QString("scriv_wg_%1").arg(gWgCounter.fetchAndAddRelaxed(1)))
{
    QSqlDatabase db = mEntry.add("QSQLITE");
    // Only the file that is there: reading a workgroup never makes one (in
    // the empty mount point of a share that went, say); create() makes it.
    nameExistingSqliteFile(db, path, "QSQLITE_BUSY_TIMEOUT=5000");
    mOpen = db.open();
    if (!mOpen)
        mError = db.lastError().text();
}

WorkgroupFile::~WorkgroupFile() = default;

// Values bind to the question marks in order. mError is not cleared on success, so it means
// something only after a false result; *affected is written only on success.
bool WorkgroupFile::exec(const QString& sql, const QVariantList& params, int* affected)
{
    QSqlQuery q(mEntry.database(true));
    if (!q.prepare(sql)) {
        mError = q.lastError().text();
        return false;
    }
    for (const QVariant& v : params)
        q.addBindValue(v);
    if (!q.exec()) {
        mError = q.lastError().text();
        return false;
    }
    if (affected)
        *affected = q.numRowsAffected();
    return true;
}

namespace {
// Gives the first column of each row. A failed query yields an empty list, just as no match does.
QStringList column(const RegistryEntry& entry, const QString& sql, const QVariantList& params = {})
{
    QSqlQuery q(entry.database(true));
    q.prepare(sql);
    for (const QVariant& v : params)
        q.addBindValue(v);
    QStringList out;
    if (q.exec())
        while (q.next())
            out << q.value(0).toString();
    return out;
}
}  // namespace

bool WorkgroupFile::verify(const QString& account, const QString& password)
{
    const QStringList h = column(mEntry, "SELECT hash FROM wg_accounts WHERE name=?", {account});
    return !h.isEmpty() && verifyPassword(h.first(), password);
}

bool WorkgroupFile::hasAccount(const QString& account)
{
    return !column(mEntry, "SELECT name FROM wg_accounts WHERE name=?", {account}).isEmpty();
}

bool WorkgroupFile::addAccount(const QString& account, const QString& password)
{
    // The trimmed text serves only this test; the name is stored as given, outer spaces included.
    if (account.trimmed().isEmpty()) {
        mError = "An account needs a name.";
        return false;
    }
    if (hasAccount(account) || hasGroup(account)) {
        mError = "The account name already exists: " + account;
        return false;
    }
    const QString h = hashPassword(password);
    if (h.isEmpty()) {
        mError = "The password could not be hashed.";
        return false;
    }
    return exec("INSERT INTO wg_accounts(name, hash) VALUES(?, ?)", {account, h});
}

QString WorkgroupFile::passwordHash(const QString& account)
{
    const QStringList h = column(mEntry, "SELECT hash FROM wg_accounts WHERE name=?", {account});
    return h.isEmpty() ? QString() : h.first();
}

// The hash is stored unchecked as it stands; it must be a string from hashPassword(), or verify()
// will refuse the account.
bool WorkgroupFile::addAccountWithHash(const QString& account, const QString& hash)
{
    if (account.trimmed().isEmpty() || hash.isEmpty()) {
        mError = "An account needs a name and a password hash.";
        return false;
    }
    if (hasAccount(account) || hasGroup(account)) {
        mError = "The account name already exists: " + account;
        return false;
    }
    return exec("INSERT INTO wg_accounts(name, hash) VALUES(?, ?)", {account, hash});
}

bool WorkgroupFile::removeAccount(const QString& account)
{
    // Dependent rows go first: if a step fails, the account is still listed and the removal can be
    // repeated. Removing an unknown name succeeds.
    return exec("DELETE FROM wg_members WHERE account=?", {account}) &&
           exec("DELETE FROM wg_rights WHERE account=?", {account}) &&
           exec("DELETE FROM wg_accounts WHERE name=?", {account});
}

bool WorkgroupFile::setPassword(const QString& account, const QString& oldPassword, const QString& newPassword)
{
    if (!verify(account, oldPassword)) {
        mError = "Not a valid account name or password.";
        return false;
    }
    return resetPassword(account, newPassword);
}

bool WorkgroupFile::resetPassword(const QString& account, const QString& newPassword)
{
    const QString h = hashPassword(newPassword);
    int n = 0;
    if (h.isEmpty() || !exec("UPDATE wg_accounts SET hash=? WHERE name=?", {h, account}, &n))
        return false;
    // An UPDATE that matches no row is still a success in SQL; only the row count shows that the
    // account is missing.
    if (n != 1) {
        mError = "No such account: " + account;
        return false;
    }
    return true;
}

QStringList WorkgroupFile::accounts() { return column(mEntry, "SELECT name FROM wg_accounts ORDER BY name"); }

bool WorkgroupFile::hasGroup(const QString& group)
{
    return !column(mEntry, "SELECT name FROM wg_groups WHERE name=?", {group}).isEmpty();
}

bool WorkgroupFile::addGroup(const QString& group)
{
    if (hasGroup(group) || hasAccount(group)) {
        mError = "The group name already exists: " + group;
        return false;
    }
    return exec("INSERT INTO wg_groups(name) VALUES(?)", {group});
}

bool WorkgroupFile::removeGroup(const QString& group)
{
    // A group's rights are filed under the account column, hence the different column name here.
    return exec("DELETE FROM wg_members WHERE grp=?", {group}) &&
           exec("DELETE FROM wg_rights WHERE account=?", {group}) &&
           exec("DELETE FROM wg_groups WHERE name=?", {group});
}

QStringList WorkgroupFile::groups() { return column(mEntry, "SELECT name FROM wg_groups ORDER BY name"); }

bool WorkgroupFile::addMember(const QString& account, const QString& group)
{
    if (!hasAccount(account) || !hasGroup(group)) {
        mError = "No such account or group.";
        return false;
    }
    // Adding an existing member again changes nothing and succeeds.
    return exec("INSERT OR IGNORE INTO wg_members(account, grp) VALUES(?, ?)", {account, group});
}

bool WorkgroupFile::removeMember(const QString& account, const QString& group)
{
    return exec("DELETE FROM wg_members WHERE account=? AND grp=?", {account, group});
}

bool WorkgroupFile::isMember(const QString& account, const QString& group)
{
    return !column(mEntry, "SELECT account FROM wg_members WHERE account=? AND grp=?", {account, group})
                .isEmpty();
}

QStringList WorkgroupFile::groupsOf(const QString& account)
{
    return column(mEntry, "SELECT grp FROM wg_members WHERE account=? ORDER BY grp", {account});
}

bool WorkgroupFile::setRights(const QString& account, const QString& object, int rights)
{
    // Replaces the stored bits instead of merging them: setting 1 and then 2 leaves 2, not 3.
    return exec("INSERT OR REPLACE INTO wg_rights(account, object, rights) VALUES(?, ?, ?)",
                {account, object, rights});
}

// No row means no rights, 0. Only the name's own row is read; rights held through groups are not
// added in.
int WorkgroupFile::rights(const QString& account, const QString& object)
{
    const QStringList r =
        column(mEntry, "SELECT rights FROM wg_rights WHERE account=? AND object=?", {account, object});
    return r.isEmpty() ? 0 : r.first().toInt();
}

}  // namespace platform::db
