#pragma once
// Small procedures the record classes (providers, encounters, attachments,
// recipients) share: reading keys, flags and dates as the database hands them
// over, taking a new key without two workstations colliding, and keeping a
// file name inside its folder; and the boxes of a record window's save that
// another workstation's change or deletion stopped.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;
class SQLData;

namespace platform::db {
class Connection;
}

namespace records {

// A key given as a number or as text of a whole number ("12", " 12 ", "12.0").
// False for anything else (empty, "abc", "1; drop"), which then names no row.
bool wholeNumber(const QVariant& value, qlonglong& out);

// A flag as stored: a Boolean, a number (non-zero is true) or the texts
// "True"/"False" in any case; Null, empty and other texts are false.
bool readFlag(const QVariant& value);

// A flag as the program writes it: -1 for True, 0 for False. A Boolean column
// is a whole number on PostgreSQL, which refuses a bound Boolean.
inline int storedFlag(bool on) { return on ? -1 : 0; }

// A date value as the backends hand it back (a date, or ISO or US text);
// invalid when it is none.
QDateTime readDateTime(const QVariant& value);

// Text that reads as a date (and time): the US forms the program writes
// ("M/d/yyyy", "M/d/yyyy h:mm:ss AP", two-digit years), ISO forms and month
// names. Nothing when it does not.
std::optional<QDateTime> parseDateText(const QString& text);

// A column that holds the keys of another table's records: a record's key
// is not free while one of these still holds it (its row lost, say), or a
// new record under it would take over what the lost one left. An empty table
// names every table that has the column.
struct KeyHolder {
    QString table;
    QString column;
};
// The highest whole number the holders hold, 0 when none; *ok false when it
// cannot be read.
qlonglong highestKeyHeld(platform::db::Connection* cn, const QList<KeyHolder>& holders, bool* ok);

// Inserts a row under a new key: the highest key plus 1 (beyond every key
// that `heldIn` still holds as well), taken inside one transaction with the
// insert, with the table's writers kept apart until commit. Should another
// writer still have stored the same key first, the whole step is tried again
// with a fresh maximum. `fill` adds the row's columns (key first) to the
// query object's insert list. Runs inside the caller's transaction when one
// is open, then without retries. The account's permissions are read again
// first (refreshAccountRights).
// True with newKey set once the row is stored; false with error otherwise.
bool insertWithNewKey(platform::db::Connection* cn, const QString& table, const QString& keyColumn,
                      const std::function<void(SQLData& lists, qlonglong key)>& fill, qlonglong& newKey,
                      QString& error, const QList<KeyHolder>& heldIn = {});

// The holders of an encounter's key (its attachments and its NIP values in
// each group's table) and of a contact's (its links to patients and its
// places among documents' recipients).
const QList<KeyHolder>& encounterKeyHolders();
const QList<KeyHolder>& contactKeyHolders();

// Whether a table of the practice holds the document key: a document's row,
// or the print information, recipients, pictures or lock trail a lost one
// left. *ok false when it cannot be read.
// `withPictures` false leaves the pictures out (a new document's own, put
// under its key before its first save).
bool documentKeyHeld(platform::db::Connection* cn, const QString& key, bool* ok = nullptr, bool withPictures = true);
// A new document's key: `base` when no table holds it, else the first of
// base + "a", "b", ... "z", "aa", ... that none holds; empty when none is
// free or the tables cannot be read. Deleted documents keep their keys, and
// a lost one's key is never given to another. The pictures under `own` are
// the new document's own.
QString freeDocumentKey(platform::db::Connection* cn, const QString& base, const QString& own = QString());
// "a" for 0, "z" for 25, "aa" for 26, ...
QString documentKeySuffix(int n);

// A bare file name (no folder part, not "." or "..", no drive or NUL).
bool isBareFileName(const QString& name);

// The account's permissions on the practice's records, as the user manager
// sets them ("<user>_RIGHTS" in UserDB, the sum of 1 Read, 2 Write and 4
// Delete; an account without the row, as every account made before the
// permissions were kept, has them all), given to the connection it logged on
// with; the practice's NIP value tables are guarded with the other records.
void applyAccountRights(platform::db::Connection* cn, const QString& user);
// For a connection given its account's permissions by applyAccountRights:
// reads them again where the user manager keeps them (one row), and on a
// file practice whether the workgroup file still holds the account (one
// deleted meanwhile may change nothing), so that what the administrator
// changed while the account is logged on holds from its next change.
void refreshAccountRights(platform::db::Connection* cn);
// True, once the refusal has been shown, when the connection's account lacks
// the permission (platform::db::ChangeRight), as stored now: the caller then
// changes nothing. `boxStyle` adds to the box's style (ui::KeysAfterTypingPause
// where a key of the user's brings it).
bool bChangeRefused(platform::db::Connection* cn, int right, int boxStyle = 0);
// After a change that failed, begun when the connection had met
// `refusalsBefore` refusals (Connection::refusals): true when the database
// refused it by the account's permissions, or could not take it because the
// practice folder that holds it is away (bPracticeFolderAwayTold). The
// refusal is then shown once (unless the query class showed it already) and
// the caller says nothing more.
bool bRefusalTold(platform::db::Connection* cn, quint64 refusalsBefore);

}  // namespace records

// The box that every record window shows when another workstation has
// changed fields of the record (`record` "patient", "contact", ...) that this
// window changed too: the fields by their captions, nothing saved, what to
// do. The busy pointer is put by while it is up; the focus then goes to
// `first`.
void vTellChangedElsewhere(const QString& record, const QStringList& captions, QWidget* first);
// The box that every record window shows when another workstation has
// deleted its record since the window loaded it (the row gone, or its
// deleted mark set): nothing saved, the entries still in the window. The
// busy pointer and the focus as above.
void vTellDeletedElsewhere(const QString& record, QWidget* first);
// The box of an editor's save that changed no row because another
// workstation deleted its record (`record` "macro", "voice command", "user
// account", ...) since the editor read it: nothing saved; `shownNow` says
// what the editor shows instead, which is what is stored.
void vTellNotSavedDeletedElsewhere(const QString& record, const QString& shownNow);
// True, once the box has been shown, when the connection's database is the
// archive an upgrade left under this session (`record` "this patient",
// "this contact", ...): the record window writes nothing and its entries
// stay in it.
bool bRecordRefusedInArchive(platform::db::Connection* cn, const QString& record);
