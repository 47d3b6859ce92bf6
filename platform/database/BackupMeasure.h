#pragma once
// What a backup of a practice database holds, as backups are measured against
// each other and against a damaged database: its tables, the rows of those
// that hold what the practice made, and its patients and documents, each by
// its key and by what it is. A key is not the record: a lost patient's number
// or a lost note's key may be taken again by another record, and damage may
// leave every key and count whole. What a record is, is a digest of the
// fields that tell it from another record under its key (a patient's names
// and birth date, a document's patient and text), so that a backup of a
// large practice is held in memory by its keys and digests alone (a
// patient by her names and birth date as well). A record is still the same
// one after the practice's work on it: a document of the same patient saved
// again (its save stamp raised; a save only raises it), a patient whose names
// or birth date were corrected under her number (see heldCorrected).
//
// Each file is read once, in one pass: a file database by one statement a
// table, a server's dump by one run of pg_restore over all of its data.
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform::db {

class Connection;

// A table whose rows the programs never delete (a deleted patient or
// document is marked so): measured by its records, each by its key and by
// what it is.
struct KeyedTable {
    QString table;
    QString key;
    QString one;
    QString many;
    QStringList identity;  // the fields whose digest tells what a record is
    // A record that may change and stay the same one (a document, saved
    // again): the field that names the record of `ownerTable` it belongs to
    // (its patient), which it keeps, and the field each save raises. None:
    // its identity is what it keeps (a patient).
    QString owner;
    QString ownerTable;
    QString stamp;
};
const QList<KeyedTable>& keyedTables();
// The keyed table of that name (any letter case), or null.
const KeyedTable* keyedTable(const QString& table);

// The digest of a record's fields (as stored, in UTF-8; a Null counts as an
// empty text, as the programs write either for a field left empty).
QByteArray recordDigest(const QList<QByteArray>& fields);

// A keyed table's records: their keys and what each is.
using RecordDigests = QHash<QString, QByteArray>;
// Keys of the keyed tables' records, by the table's name in small letters.
using RecordKeys = QHash<QString, QSet<QString>>;

// What a record of a keyed table with an owner keeps through its saves: the
// owner's key, and its save stamp (-1 where the table keeps none).
struct RecordLine {
    QString owner;
    qlonglong stamp = -1;
};
using RecordLines = QHash<QString, RecordLine>;

struct BackupHoldings {
    QSet<QString> tables;                   // every table it holds, by name in small letters
    QStringList recordTables;               // the measured ones, as the programs name them
    QHash<QString, qlonglong> rows;         // rows of each table, by name in small letters
    QHash<QString, RecordDigests> records;  // the keyed tables' records, by name in small letters
    QHash<QString, RecordLines> lines;      // the same of the keyed tables with an owner
    // The identity's fields of the keyed tables without an owner (a patient's
    // names and birth date, a few short texts), as stored, in UTF-8, joined by
    // a unit separator: a correction is told and said by them.
    QHash<QString, QHash<QString, QByteArray>> identities;
    // The keys of the records of each keyed table with an owner, by their
    // owner's key: made from `lines` when first asked for (ownedBy).
    mutable QHash<QString, QHash<QString, QStringList>> owned;
};
// The keys of the records of the keyed table `table` (small letters) that
// `h` holds of the owner `owner`.
const QStringList& ownedBy(const BackupHoldings& h, const QString& table, const QString& owner);

// Whether `other` holds the record `key` of the keyed table `k` that `have`
// holds as the same record: as it was, or (unless `asItWas`) after the
// practice's work on it: of the same owner (its key, and the owner itself
// where both hold it: not another patient under her number), saved since
// (its stamp raised; where a table keeps no stamps, that cannot be told).
bool holdsSameRecord(const KeyedTable& k, const QString& key, const BackupHoldings& have, const BackupHoldings& other,
                     bool asItWas);
// Whether `other` holds the record `key` of the keyed table `k` without an
// owner (a patient) that `have` holds, its identity corrected: under the
// same key, every record `have` holds of it (her documents) held by `other`
// as the same one (as it was, or saved since under her number), and either
// one such record at least (the programs' numbering never gives a number a
// document holds to a new patient) or one field of the identity changed
// alone (a person registered under the number of one lost with nothing of
// hers left differs in more: another name, another birth date).
bool heldCorrected(const KeyedTable& k, const QString& key, const BackupHoldings& have, const BackupHoldings& other);
// The records of the keyed tables without an owner that `have` holds and
// `other` holds corrected (heldCorrected), each with its identity in both.
struct Correction {
    const KeyedTable* table = nullptr;
    QString key;
    QStringList was;
    QStringList now;
};
QList<Correction> corrections(const BackupHoldings& have, const BackupHoldings& other);
// "patient 3 (Lastname3, Ann, born 1/2/1950) is now Lastname3, Anne, born
// 1/2/1950", the first `atMost` of them joined by "; ", then "; and <n> more".
QString correctionsText(const QList<Correction>& corrected, int atMost);

// What the backup at `path` holds: a file database (that can be read as a
// practice database), or a server's dump (by its signature, read through the
// server's pg_restore). False with the reason in *error when it is neither.
// `waiting` is called while pg_restore runs.
bool readBackupHoldings(const QString& path, BackupHoldings& holdings, QString* error,
                        const std::function<void()>& waiting = {});
// The same of a dump, through `restoreTool` (pg_restore).
bool readDumpHoldings(const QString& restoreTool, const QString& dump, BackupHoldings& holdings, QString* error,
                      const std::function<void()>& waiting = {});
// Reads into `holdings` the keyed tables' records of the database `cn` has
// open (a file database through its engine directly, a server's by query).
// Their rows are counted as well.
bool readRecords(Connection& cn, BackupHoldings& holdings, QString* error);

// The keys of the patients and documents that `backup` holds and `copy` does
// not hold as the same records (holdsSameRecord): it lacks them, or holds
// another record under the key.
RecordKeys lostRecords(const BackupHoldings& backup, const BackupHoldings& copy);
// The patients and documents that `have` holds and `other` does not hold as
// `have` holds them: under another key, or another record under their key.
RecordKeys notHeldItself(const BackupHoldings& have, const BackupHoldings& other);
// What a copy holds less of than a backup, measured by that backup, in
// words: the patients and documents it holds that the copy does not hold
// (by their keys alone when `byKeys`, else as the same records; those in
// `itself`, or every one when `itself` is null, as they were: another
// record under the key is no holding); each other measured table it holds
// with rows that the copy lacks, or holds fewer rows of. A table an upgrade
// dropped by design is no table the copy lacks. Empty when the copy holds
// all of it.
QStringList heldLess(const BackupHoldings& backup, const BackupHoldings& copy, const RecordKeys* itself,
                     bool byKeys = false);
// The same, measured by several copies together: each record held as the
// same record by one of them, each table's rows by one of them.
QStringList heldLessByAny(const BackupHoldings& backup, const QList<const BackupHoldings*>& copies);
// "2 patients and 1 document"; empty when none.
QString recordsText(const RecordKeys& keys);

// A kept backup names, in a hidden file beside it (".<its name>.lost"), the
// patients and documents it was kept for (those the practice had lost when
// it was kept): it goes only for a later backup that holds each of them
// itself. Private to its owner.
QString keptRecordsPath(const QString& keptBackup);
bool writeKeptRecords(const QString& keptBackup, const RecordKeys& keys, QString* error);
// False when there is no such file (a backup kept by hand or by an earlier
// version: every one of its records is then measured by what it is).
bool readKeptRecords(const QString& keptBackup, RecordKeys& keys);

}  // namespace platform::db
