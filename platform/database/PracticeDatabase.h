#pragma once
// Whether a practice's database can be read as one, and what the programs
// say when it cannot, or when an upgrade of it was stopped half way. A
// damaged database (emptied, truncated, overwritten) is never taken for an
// old one: no upgrade mends it, and its backup is what the practice needs.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace platform::db {

class Connection;

// Why the database `cn` has open cannot be read as a practice database: the
// engine's words for a catalogue or a ProgUtils table it cannot read, that it
// holds no ProgUtils table (an emptied file holds no table at all), that it
// has lost a table of the practice's records, its field groups (DBFieldGroups)
// while it still shows NIP groups, or a table that its last backup
// (readableBackupsOf) holds with rows. Empty when it can be read.
// `thorough` has the engine read every page of a database file as well (its
// quick check): the version check, and the log-on, which would otherwise
// leave a damaged page to meet the user later as the engine's bare words.
// `againstLastBackup` false leaves the last backup out: finding it reads the
// database's own file (whether it names a server), and a file this process
// holds a transaction on would lose its locks to that read.
QString practiceDatabaseDamage(Connection& cn, bool thorough = false, bool againstLastBackup = true);

// The tables whose rows come and go by design, never measured: one list,
// with why each is left out beside it.
const QStringList& unmeasuredTables();
// Of the tables a database or a backup holds (`held`, as it stores them),
// those that hold what the practice made, as the programs name them: its
// record tables first, then the values tables its field groups name
// (`groupTables`, as DBFieldGroups writes them), then every other table but
// the unmeasured, by name.
QStringList measuredTables(const QStringList& held, const QStringList& groupTables);
// Those of the database `cn` has open, by its own field groups. A field group
// list that cannot be read sets `error` (the engine's words).
QStringList measuredTablesOf(Connection& cn, QString* error = nullptr);

// The kind of a specialty-library table of the earlier layout, where each
// specialty kept its own tables under its prefix ("ENTfldID", "ENTInsertables",
// "ENTTemplates", and the plain "fldID"): "fields", "insertables" or
// "templates"; empty for any other table. `prefix` gets the specialty prefix.
QString earlierLayoutLibraryKind(const QString& table, QString* prefix = nullptr);
// Whether `table`, which a database holding the tables `now` lacks, was
// dropped by an upgrade by design: a library table of the earlier layout,
// whose rows the upgrade moves into the current library tables, converting
// them all at once.
bool droppedByUpgrade(const QString& table, const QStringList& now);

// The tables that hold the practice's records (those the account permissions
// guard): every version of the practice database has had them all.
QStringList recordTables();
// The tables that hold the records of the database `cn` has open: those above
// and the values table of each of its field groups (DBFieldGroups.TableName,
// the NIP groups' per-encounter data), whether the table is there or not.
// A field group list that cannot be read sets `error` (the engine's words).
QStringList recordTablesOf(Connection& cn, QString* error = nullptr);

// The name the programs give a backup of the practice database at
// `databasePath`: a file practice's is a copy of the file, under its name; a
// server practice's is the server's dump of its database, named as one
// ("scrivmain.dump"), never as a database file it is not.
QString backupNameFor(const QString& databasePath);
// When a backup was made: the date and time in its name, which the programs
// wrote when they dated or kept it ("<name>-<yyyyMMdd>-<HHmmss>", after
// "-kept-" or "-damaged-" too), so that a folder copied without its files'
// times keeps them; the file's time (when it was last written) only for a
// name without one, as the latest backup's own, or with one still to come.
QDateTime backupMadeAt(const QString& path);
// The same as the programs say it.
QString backupMadeText(const QString& path);

// The backups the programs make of a practice database that can be read as
// one, newest first: the upgrade's in the database folder's "Backup", the
// user manager's (its default place) in the installation's "Backup", and the
// earlier backups kept and dated beside them. A server practice's backup is
// the server's dump, which its pg_restore reads: those an earlier version
// named "scrivmain.mdb" are found as well. At most `atMost` (all when
// negative), the newest that can be read.
QStringList readableBackupsOf(const QString& databasePath, int atMost = -1);

// A backup is never replaced by a copy that holds less than it: it is kept
// beside it under this name, the free one of "<name>-kept-<when it was
// made>.<suffix>" (backupMadeAt).
QString keptBackupPath(const QString& backupPath);
// The earlier backups kept beside a backup so.
QStringList keptBackupsOf(const QString& backupPath);

// Nor is the latest backup ever the only one: the one a new backup replaces
// stays beside it, named by its date as a kept one is, "<name>-<when it was
// made>.<suffix>" (the free one of that name), so that the latest backup of
// each of the last days on which the practice backed up stays.
QString datedBackupPath(const QString& backupPath);
// The backups dated so beside a backup, newest first by the dates in their names.
QStringList datedBackupsOf(const QString& backupPath);
// How many days' latest backups stay so. Any other dated one goes once the
// backups that stay hold all it holds.
constexpr int kDatedBackupDays = 7;

// Before the programs say to restore a damaged database, they keep a copy of
// it beside its backups (what it still holds may be in no backup), under
// this name: the free one of "<name>-damaged-<time>.<suffix>", or with `tag`
// (what tells a server database's dump from another) "<name>-damaged-<time>-<tag>.<suffix>".
QString damagedCopyPath(const QString& backupPath, const QDateTime& when, const QString& tag = QString());
// The copies of a damaged database kept beside a backup so.
QStringList damagedCopiesOf(const QString& backupPath);

// The command that restores the dump `dump` (empty: a placeholder) in place
// of the server database that `databasePath` (a link file or a server
// address) names: scrivmkinst --restore with the practice folder and the
// machine settings, an argument line for a shell, values quoted where they
// must be. Empty when `databasePath` names no server database.
QString serverRestoreCommand(const QString& databasePath, const QString& dump);

// What the programs say of a damaged practice database, which `cn` has open
// (named `databasePath`): what the engine found, that it is no older version
// to upgrade, the copy of it as it is that they keep first beside its backups
// ("<name>-damaged-<time>.<suffix>"; a file's bytes, or the server's dump of
// what it can read), the patients and documents it holds that its latest
// backup lacks (or holds otherwise), and the backups that can be read to
// restore, newest first, each with what it lacks of those.
// Where no copy can be kept there, it gives no restore: it gives the command
// that keeps one in the user's own folder (userDamagedCopiesFolder; a copy
// made there by it is found the next time, as one beside the backups is), or,
// where that folder is on the same full disk, says to free space first.
// `text` is what a box shows: the copy, what the database holds, the latest
// backup and what to do with it; `detail` (shown on asking, in a part that
// scrolls) the older backups, every record named, and the commands.
struct DamagedDatabaseMessage {
    QString text;
    QString detail;
    bool copyKept = false;  // a copy of it is kept (and so its restore said)
};
DamagedDatabaseMessage damagedDatabaseMessage(Connection& cn, const QString& databasePath, const QString& damage);
// The same as one text, for a log or a program's output: the text, then the detail.
QString damagedDatabaseText(Connection& cn, const QString& databasePath, const QString& damage);
// Such a text (or any other a box shows) split again into what the box shows
// and its detail, after the first empty line; a text without one is all box.
DamagedDatabaseMessage boxAndDetailOf(const QString& text);

// The note an upgrade in place keeps beside the database while it puts the
// upgraded database in place.
QString upgradeNoteFor(const QString& databasePath);
// An upgrade stopped after the old database took its archive name and before
// the upgraded one took its place: its note is there, the database is not.
bool upgradeStoppedHalfWay(const QString& databasePath);
// What the programs say of it: the command (and the wizard) that completes it.
QString stoppedUpgradeText(const QString& databasePath);

}  // namespace platform::db
