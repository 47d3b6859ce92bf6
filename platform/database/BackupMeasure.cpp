/*
 * Reads what a backup file or an open practice database holds into a BackupHoldings, then compares
 * such holdings to tell which patients, documents and table rows one has that another lacks. A
 * file database is read through a Connection, a server dump in one pass over its data; both fill
 * the same maps, keyed by table name in lower case, with digests, owners, save stamps, identities
 * and row counts. The comparisons work on these maps alone, so a reading must have succeeded
 * before its holdings are compared. The keys of lost records can be written beside a kept backup
 * and read back later.
 */
#include "BackupMeasure.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <sodium.h>
#include <sqlite3.h>

#include "Connection.h"
#include "PracticeDatabase.h"
#include "Recordset.h"
#include "ServerDump.h"
#include "settings.h"

namespace platform::db {

namespace {
// The length of each record's digest in bytes. Digests are compared for equality between holdings,
// so each reading has to make them with the same length.
constexpr size_t kDigestBytes = 16;
// Between an identity's fields as held (no name or date holds it).
constexpr char kUnitSeparator = '\x1f';

// Keeps the identity as one byte string per record; identityFields splits it again. Empty fields
// keep their separators, so three fields stay three when the last is empty.
QByteArray joinedIdentity(const QList<QByteArray>& fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += kUnitSeparator;
        out += fields[i];
    }
    return out;
}

// The form in which table names key the maps of a BackupHoldings. A lookup with a name not lowered
// first misses the table and reads as if nothing were held.
QString lower(const QString& s) { return s.toLower(); }

// A field of a dump's data line as stored: its escapes undone.
QByteArray decodeCopyField(const char* p, qsizetype n)
{
    QByteArray out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // A backslash that is the last byte has nothing to escape and is kept as it stands.
        if (p[i] != '\\' || i + 1 == n) {
            out += p[i];
            continue;
        }
        const char c = p[++i];
        switch (c) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'x': {
            // At most two hex digits are taken: \x41 gives 4 * 16 + 1 = 65, the letter A, and a
            // third digit stays ordinary text. With no digit after it, the x stands for itself.
            int v = 0, d = 0;
            for (; d < 2 && i + 1 < n && std::isxdigit(uchar(p[i + 1])); ++d)
                v = v * 16 + QByteArray(1, p[++i]).toInt(nullptr, 16);
            out += d == 0 ? 'x' : char(v);
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                // At most three octal digits, the first already read: \101 goes 1, then 8, then
                // 65, the letter A.
                int v = c - '0';
                for (int d = 1; d < 3 && i + 1 < n && p[i + 1] >= '0' && p[i + 1] <= '7'; ++d)
                    v = v * 8 + (p[++i] - '0');
                out += char(v);
            } else {
                // Any other escaped character stands for itself, so a doubled backslash becomes
                // one.
                out += c;
            }
        }
    }
    return out;
}

// The fields of a data line at the places asked for (ascending or not), each
// decoded; a Null marked in `nulls`.
void lineFields(const QByteArray& line, const QList<int>& at, QList<QByteArray>& fields, QList<bool>& nulls)
{
    // Both lists are made anew for each line, so nothing remains of the line before. A place of -1
    // (a column the table does not have) matches no field and stays empty and Null.
    fields = QList<QByteArray>(at.size());
    nulls = QList<bool>(at.size(), true);
    const char* p = line.constData();
    const qsizetype n = line.size();
    qsizetype from = 0;
    // The test is from <= n, not from < n, so that an empty last field is still met: in "a" and a
    // tab, n is 2, the second field starts at 2 and is read as empty, not as Null.
    for (int place = 0; from <= n; ++place) {
        qsizetype to = line.indexOf('\t', from);
        if (to < 0)
            to = n;
        for (int i = 0; i < at.size(); ++i) {
            if (at[i] != place)
                continue;
            // Null is told from the raw bytes, before any decoding: a stored text of backslash and
            // N arrives with its backslash doubled, three bytes long, and is not mistaken for it.
            const bool isNull = to - from == 2 && p[from] == '\\' && p[from + 1] == 'N';
            nulls[i] = isNull;
            if (!isNull)
                fields[i] = decodeCopyField(p + from, to - from);
        }
        if (to == n)
            break;
        from = to + 1;
    }
}

const QString kKeptRecordsHeader =
    "# The patients and documents the practice had lost when the backup beside this file was kept, by their "
    "keys:\n# it goes only once a later backup holds each of them itself.";
}  // namespace

// The tables whose records are followed one by one. The order matters twice: recordsText names
// patients before documents, and identityText takes the third identity field for the birth date.
// The singular word is also the kind written by writeKeptRecords, so changing it makes
// readKeptRecords pass over the lines of files already kept.
const QList<KeyedTable>& keyedTables()
{
    // A document has PatientID both in its identity and as its owner: moved to another patient,
    // its digest changes and its owner no longer matches, so it does not pass as merely saved
    // again.
    static const QList<KeyedTable> tables = {
        {"Patients", "PatientID", "patient", "patients", {"lastName", "firstName", "birthDate"}, {}, {}, {}},
        {"Documents", "ReferenceID", "document", "documents", {"PatientID", "DocText"}, "PatientID", "Patients", "SaveStamp"},
    };
    return tables;
}

// Ignores case, so a server's lower-case name and the lowered keys of the holdings find their
// table too. The pointer goes into the static list and stays valid; null means the table is
// measured by its rows.
const KeyedTable* keyedTable(const QString& table)
{
    for (const KeyedTable& k : keyedTables())
        if (table.compare(k.table, Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

// The digest covers the fields given and not the key or the save stamp, so a document saved again
// with the same text keeps its digest. A Null must come in as an empty field, as each reader here
// does, or the same record read from two kinds of backup would differ.
QByteArray recordDigest(const QList<QByteArray>& fields)
{
    static const bool ready = sodium_init() >= 0;
    Q_UNUSED(ready);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kDigestBytes);
    for (const QByteArray& f : fields) {
        // Each field with its length before it, so that no two lists of fields run together.
        const quint64 size = quint64(f.size());
        // The length goes in lowest byte first, whatever the machine's own order: 300 becomes 44,
        // 1 and six zeros. With it, "ab", "c" and "a", "bc" give different digests.
        unsigned char length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = uchar(size >> (8 * i));
        crypto_generichash_update(&state, length, sizeof(length));
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(f.constData()), size_t(f.size()));
    }
    QByteArray out(int(kDigestBytes), Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(out.data()), kDigestBytes);
    return out;
}

// Fills the records, the row counts and, by the kind of table, the lines or the identities. At the
// first failure it returns false with the tables read so far left in the holdings, which the
// caller must then not compare.
bool readRecords(Connection& cn, BackupHoldings& holdings, QString* error)
{
    for (const KeyedTable& k : keyedTables()) {
        const QString stored = cn.catalogTableName(k.table);
        const QString keyColumn = stored.isEmpty() ? QString() : cn.catalogColumnName(stored, k.key);
        // (A table without its key is measured by its rows alone.)
        if (keyColumn.isEmpty())
            continue;
        // The key, the identity's fields, the owner's key, then the save stamp (in the same reading).
        QStringList select{cn.quoteIdentifier(keyColumn)};
        // A column this database does not have is selected as NULL, so that each later column
        // keeps its place. For Documents the key is 0, the identity 1 and 2, the owner 3 and the
        // stamp 4.
        for (const QString& f : k.owner.isEmpty() ? k.identity : k.identity + QStringList{k.owner}) {
            const QString column = cn.catalogColumnName(stored, f);
            select << (column.isEmpty() ? QStringLiteral("NULL") : cn.quoteIdentifier(column));
        }
        const QString stampColumn = k.stamp.isEmpty() ? QString() : cn.catalogColumnName(stored, k.stamp);
        if (!stampColumn.isEmpty())
            select << cn.quoteIdentifier(stampColumn);
        const QString sql = "SELECT " + select.join(", ") + " FROM " + cn.quoteIdentifier(stored);
        // Made even when the table turns out to have no rows: an entry in the records says that
        // the table was read by its key, which readFileHoldings and heldLessThan both test.
        RecordDigests& records = holdings.records[lower(k.table)];
        RecordLines* lines = k.owner.isEmpty() ? nullptr : &holdings.lines[lower(k.table)];
        QHash<QString, QByteArray>* identities = lines ? nullptr : &holdings.identities[lower(k.table)];
        qlonglong& rows = holdings.rows[lower(k.table)];
        rows = 0;
        // Together they place the stamp at identity + owned + 1: for Documents 2 + 1 + 1 = 4.
        const int identity = int(k.identity.size()), owned = lines ? 1 : 0;
        QList<QByteArray> fields(identity);
        QByteArray owner;
        // A stamp left empty is a record never saved with one.
        const auto add = [&](const QString& key, qlonglong stamp) {
            // Runs before the reader moves to its next row, since on the SQLite path the fields
            // only point into the engine's memory.
            records.insert(key, recordDigest(fields));
            if (lines)
                lines->insert(key, {QString::fromUtf8(owner), stampColumn.isEmpty() ? -1 : stamp});
            else
                identities->insert(key, joinedIdentity(fields));
        };
        if (sqlite3* db = cn.backend() == Backend::SQLite ? sqliteHandle(cn.database()) : nullptr) {
            // Straight from the engine: a long text is hashed where it lies, never turned into a string.
            sqlite3_stmt* st = nullptr;
            // The engine's message is taken before the statement is finalized. Finalizing a
            // statement that was never made (null) does nothing.
            if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
                if (error)
                    *error = QString::fromUtf8(sqlite3_errmsg(db));
                sqlite3_finalize(st);
                return false;
            }
            // The bytes are not copied: they belong to the statement and hold until its next step
            // or its end. The text is asked for before its size, so that the size is that of the
            // UTF-8 form. A Null gives an empty field.
            const auto bytes = [st](int column) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
                return text ? QByteArray::fromRawData(text, sqlite3_column_bytes(st, column)) : QByteArray();
            };
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(st)) == SQLITE_ROW) {
                // Counted before the key is looked at, so a row with a Null key counts among the
                // table's rows though it gives no record.
                ++rows;
                if (sqlite3_column_type(st, 0) == SQLITE_NULL)
                    continue;
                const QString key = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                                      sqlite3_column_bytes(st, 0));
                for (int i = 0; i < identity; ++i)
                    fields[i] = bytes(i + 1);
                if (owned)
                    owner = bytes(identity + 1);
                // A Null stamp reads as 0, while -1 says that the table has no stamp column at
                // all; heldOrSavedSince treats the two differently.
                add(key, stampColumn.isEmpty() ? -1 : sqlite3_column_int64(st, identity + owned + 1));
            }
            // A loop that ended with anything but SQLITE_DONE broke off part way. Taken as
            // complete, it would make the records not reached look lost.
            const bool done = step == SQLITE_DONE;
            if (!done && error)
                *error = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(st);
            if (!done)
                return false;
            continue;
        }
        Recordset rs;
        if (!rs.open(cn, sql, {}, Recordset::ForwardOnly, error))
            return false;
        // Gives Null as an empty field, as the SQLite path does, so that the digests of both
        // agree.
        const auto text = [&rs](int column) {
            const QVariant v = rs.value(column);
            return v.isNull() ? QByteArray() : v.toString().toUtf8();
        };
        for (; !rs.eof(); rs.moveNext()) {
            ++rows;
            const QVariant key = rs.value(0);
            if (key.isNull())
                continue;
            for (int i = 0; i < identity; ++i)
                fields[i] = text(i + 1);
            if (owned)
                owner = text(identity + 1);
            add(key.toString(), stampColumn.isEmpty() ? -1 : rs.value(identity + owned + 1).toLongLong());
        }
    }
    return true;
}

namespace {
// What a backup file holds, when it is a practice database (its settings
// table can be read); false when it is none, and so no backup to keep.
bool readFileHoldings(const QString& path, BackupHoldings& holdings)
{
    Connection cn;
    if (!cn.openFile(path, false))
        return false;
    bool ok = false;
    const QString progUtils = cn.catalogTableName("ProgUtils");
    if (progUtils.isEmpty())
        return false;
    cn.scalar("SELECT count(*) FROM " + cn.quoteIdentifier(progUtils), {}, &ok);
    if (!ok)
        return false;
    // Every table's name is kept, also of those not measured, so that a comparison can tell a
    // table that is absent from one that is empty.
    for (const QString& t : cn.tables())
        holdings.tables.insert(lower(t));
    // The patients and documents with their rows, in the same reading.
    if (!readRecords(cn, holdings, nullptr))
        return false;
    // Every table of what the practice made, the values tables by its own
    // field groups: a group deleted since, its table with it, still counts as
    // what this backup holds.
    for (const QString& t : measuredTablesOf(cn)) {
        const QString stored = cn.catalogTableName(t);
        if (stored.isEmpty())
            continue;
        holdings.recordTables << t;
        // readRecords has counted these rows already. A keyed table whose key column was not found
        // has no entry there and is counted below like any other.
        if (holdings.records.contains(lower(t)))
            continue;
        const QVariant n = cn.scalar("SELECT count(*) FROM " + cn.quoteIdentifier(stored), {}, &ok);
        if (!ok)
            return false;
        holdings.rows.insert(lower(t), n.toLongLong());
    }
    return true;
}
}  // namespace

// Adds to the row counts it finds, so the holdings must come in empty, as readBackupHoldings
// passes them. The callbacks share `current`: onTable sets it and the rows that follow go to it.
// On failure, what was read so far stays in the holdings.
bool readDumpHoldings(const QString& restoreTool, const QString& dump, BackupHoldings& holdings, QString* error,
                      const std::function<void()>& waiting)
{
    // One run over all of its data: each table is met by its COPY line (an
    // empty one too), then its rows.
    struct Reading {
        const KeyedTable* keyed = nullptr;
        QList<int> at;  // the key's place, then the identity's, the owner's and the stamp's
        int groupTable = -1;
        qlonglong* rows = nullptr;
        RecordDigests* records = nullptr;
        RecordLines* lines = nullptr;
        QHash<QString, QByteArray>* identities = nullptr;
        bool stamped = false;  // the table keeps save stamps
    };
    // The entry of each table met, by its lowered name; a table met twice is listed once and its
    // rows go on counting.
    QHash<QString, Reading> reading;
    Reading* current = nullptr;
    QStringList tables, groupTables;
    QList<QByteArray> fields;
    QList<bool> nulls;
    const auto onTable = [&](const QString& table, const QStringList& columns) {
        const QString key = lower(table);
        if (!reading.contains(key))
            tables << table;
        holdings.tables.insert(key);
        Reading& r = reading[key];
        // These pointers go into the hashes of the holdings, where adding another table may move
        // the values. They are therefore taken again at each COPY line, and only those of the
        // current table are followed.
        r.rows = &holdings.rows[key];
        r.keyed = keyedTable(table);
        r.at.clear();
        if (r.keyed) {
            // Without its key column the table has no records and counts by its rows alone, as in
            // readRecords.
            const int keyAt = dumpColumn(columns, r.keyed->key);
            if (keyAt < 0) {
                r.keyed = nullptr;
            } else {
                r.at << keyAt;
                for (const QString& f : r.keyed->identity)
                    r.at << dumpColumn(columns, f);
                const int stampAt = r.keyed->stamp.isEmpty() ? -1 : dumpColumn(columns, r.keyed->stamp);
                r.stamped = stampAt >= 0;
                // Owner and stamp always get a place, -1 when there is none, so the layout is
                // fixed: the owner at identity + 1 and the stamp last. For Documents that is five
                // places, the owner at 3 and the stamp at 4.
                r.at << (r.keyed->owner.isEmpty() ? -1 : dumpColumn(columns, r.keyed->owner)) << stampAt;
                r.records = &holdings.records[key];
                r.lines = r.keyed->owner.isEmpty() ? nullptr : &holdings.lines[key];
                r.identities = r.lines ? nullptr : &holdings.identities[key];
            }
        }
        // The rows of this table name the tables of the field groups. The names are gathered as
        // the rows pass and used after the run, so the order of the tables in the dump does not
        // matter.
        r.groupTable = key == "dbfieldgroups" ? dumpColumn(columns, "TableName") : -1;
        current = &r;
    };
    const auto onRow = [&](const QString&, const QStringList&, const QByteArray& line) {
        if (!current)
            return;
        ++*current->rows;
        if (current->groupTable >= 0) {
            QList<int> at{current->groupTable};
            lineFields(line, at, fields, nulls);
            const QString named = nulls[0] ? QString() : QString::fromUtf8(fields[0]).trimmed();
            if (!named.isEmpty())
                groupTables << named;
        }
        if (!current->keyed)
            return;
        // Reuses the lists that the group names above were read into; those names are already
        // copied out.
        lineFields(line, current->at, fields, nulls);
        if (nulls[0])
            return;
        const QString key = QString::fromUtf8(fields[0]);
        const qsizetype identity = current->keyed->identity.size();
        const QList<QByteArray> what = fields.mid(1, identity);
        // The same fields in the same order as readRecords hashes, which is what lets a dump be
        // compared with a database. A key met again replaces the earlier record.
        current->records->insert(key, recordDigest(what));
        if (current->lines)
            current->lines->insert(key, {QString::fromUtf8(fields[identity + 1]),
                                         !current->stamped ? -1 : nulls.last() ? 0 : fields.last().toLongLong()});
        else
            current->identities->insert(key, joinedIdentity(what));
    };
    if (!readDumpData(restoreTool, dump, {}, onRow, error, waiting, onTable))
        return false;
    // (Named as the programs name them: a server keeps its names in lower case.)
    holdings.recordTables = measuredTables(tables, groupTables);
    return true;
}

bool readBackupHoldings(const QString& path, BackupHoldings& holdings, QString* error,
                        const std::function<void()>& waiting)
{
    // Cleared first, so that nothing of an earlier reading mixes in, above all not in the counts
    // that a dump's reading adds to.
    holdings = {};
    if (isServerDump(path)) {
        const QString restoreTool = serverProgram("pg_restore");
        if (restoreTool.isEmpty()) {
            if (error)
                *error = "the server's pg_restore program is not installed";
            return false;
        }
        return readDumpHoldings(restoreTool, path, holdings, error, waiting);
    }
    if (!readFileHoldings(path, holdings)) {
        // A reading that failed half way has filled some of the maps; they are emptied so that no
        // part of a backup passes for the whole.
        holdings = {};
        if (error)
            *error = "it cannot be read as a practice database";
        return false;
    }
    return true;
}

namespace {
// The records (or lines) of a table that `map` holds; an empty one when none.
template <typename T>
const T& tableOf(const QHash<QString, T>& map, const QString& table)
{
    // One empty table for each type, kept for the whole run because a reference to it is returned.
    static const T none;
    const auto found = map.constFind(table);
    return found == map.cend() ? none : *found;
}
}  // namespace

// The keys of the records that `owner` has in `table`. The index over all owners is built at the
// first question and kept in the holdings, so that asking for each patient in turn does not go
// through every document each time. Lines added after that question would not be seen.
const QStringList& ownedBy(const BackupHoldings& h, const QString& table, const QString& owner)
{
    if (!h.owned.contains(table)) {
        QHash<QString, QStringList>& index = h.owned[table];
        const RecordLines& lines = tableOf(h.lines, table);
        for (auto l = lines.cbegin(); l != lines.cend(); ++l)
            index[l->owner] << l.key();
    }
    static const QStringList none;
    const QHash<QString, QStringList>& index = *h.owned.constFind(table);
    const auto found = index.constFind(owner);
    return found == index.cend() ? none : *found;
}

namespace {
// Whether `other` holds the record `key` of the keyed table with an owner `k`
// that `have` holds as it was, or saved since under the same owner's key (a
// save raises its stamp; a change that raised none, or an older save, is
// another record or damage; without stamps a save cannot be told, and the
// owner's key alone decides). Whether the owner is still the same one is the
// caller's.
bool heldOrSavedSince(const KeyedTable& k, const QString& key, const BackupHoldings& have,
                      const BackupHoldings& other)
{
    const QString table = lower(k.table);
    const RecordDigests& now = tableOf(other.records, table);
    const auto held = now.constFind(key);
    if (held == now.cend())
        return false;
    // The same content is enough, whatever the stamps say.
    if (held.value() == tableOf(have.records, table).value(key))
        return true;
    const RecordLines& lines = tableOf(other.lines, table);
    const auto found = lines.constFind(key);
    const RecordLine line = tableOf(have.lines, table).value(key);
    if (found == lines.cend() || found->owner != line.owner)
        return false;
    // With a stamp of 5 before, 7 now is a later save and the record is held; 5 or 4 with another
    // text is not. A stamp of -1 on either side means no stamps are kept there.
    return line.stamp < 0 || found->stamp < 0 || found->stamp > line.stamp;
}

// Gives an empty list when the table or the record has no identity kept, which heldCorrected takes
// as nothing to compare.
QList<QByteArray> identityFields(const BackupHoldings& h, const QString& table, const QString& key)
{
    const auto identities = h.identities.constFind(table);
    if (identities == h.identities.cend())
        return {};
    const auto found = identities->constFind(key);
    return found == identities->cend() ? QList<QByteArray>() : found->split(kUnitSeparator);
}
}  // namespace

// Whether a record without an owner, a patient, is still the same one though her identity differs.
// Her documents decide when she had any, however many identity fields changed; otherwise her
// fields do. Tables with an owner get false.
bool heldCorrected(const KeyedTable& k, const QString& key, const BackupHoldings& have, const BackupHoldings& other)
{
    if (!k.owner.isEmpty())
        return false;
    const QString table = lower(k.table);
    if (!tableOf(other.records, table).contains(key) || !tableOf(have.records, table).contains(key))
        return false;
    // Her documents, each the same one.
    qsizetype owned = 0;
    for (const KeyedTable& d : keyedTables()) {
        if (d.ownerTable.compare(k.table, Qt::CaseInsensitive) != 0)
            continue;
        // One document gone, or changed without a later save, is enough to say no. Documents that
        // only `other` has are not looked at.
        for (const QString& record : ownedBy(have, lower(d.table), key)) {
            if (!heldOrSavedSince(d, record, have, other))
                return false;
            ++owned;
        }
    }
    if (owned > 0)
        return true;
    // None: one field of her identity changed alone.
    const QList<QByteArray> was = identityFields(have, table, key), now = identityFields(other, table, key);
    if (was.isEmpty() || was.size() != now.size())
        return false;
    // A last name changed alone is a correction; a last name and a birth date changed together (2)
    // are taken for another patient under the same number. None changed gives false too: the
    // callers settle equal digests before asking.
    int changed = 0;
    for (qsizetype i = 0; i < was.size(); ++i)
        if (was[i] != now[i])
            ++changed;
    return changed == 1;
}

// The tests go from the strictest to the most lenient: the same digest, then for a patient a
// correction, then for a document a later save under a patient who is still the same. `asItWas`
// rules out the later save but not the correction.
bool holdsSameRecord(const KeyedTable& k, const QString& key, const BackupHoldings& have, const BackupHoldings& other,
                     bool asItWas)
{
    const QString table = lower(k.table);
    const RecordDigests& now = tableOf(other.records, table);
    const auto held = now.constFind(key);
    if (held == now.cend())
        return false;
    if (held.value() == tableOf(have.records, table).value(key))
        return true;
    // A patient corrected is still she, also for a backup kept for her.
    if (k.owner.isEmpty())
        return heldCorrected(k, key, have, other);
    if (asItWas || !heldOrSavedSince(k, key, have, other))
        return false;
    // Another patient under her number: her note is not the one the backup
    // holds (her names or birth date corrected, she is still its patient).
    const QString owner = tableOf(have.lines, table).value(key).owner;
    const QString owners = lower(k.ownerTable);
    const RecordDigests& ownersWere = tableOf(have.records, owners);
    const RecordDigests& ownersNow = tableOf(other.records, owners);
    const auto ownerWas = ownersWere.constFind(owner);
    const auto ownerNow = ownersNow.constFind(owner);
    // Asked only when both sides hold the owner and her digests differ. An owner missing from
    // either side decides nothing here, and the document counts as held.
    if (ownerWas != ownersWere.cend() && ownerNow != ownersNow.cend() && ownerWas.value() != ownerNow.value()) {
        const KeyedTable* ownerTable = keyedTable(k.ownerTable);
        return ownerTable && heldCorrected(*ownerTable, owner, have, other);
    }
    return true;
}

// The patients that holdsSameRecord accepts although their identity differs, with both wordings
// for the user. Those unchanged, gone or replaced by another are left out.
QList<Correction> corrections(const BackupHoldings& have, const BackupHoldings& other)
{
    QList<Correction> out;
    for (const KeyedTable& k : keyedTables()) {
        if (!k.owner.isEmpty())
            continue;
        const QString table = lower(k.table);
        const RecordDigests& was = tableOf(have.records, table);
        const RecordDigests& now = tableOf(other.records, table);
        for (auto r = was.cbegin(); r != was.cend(); ++r) {
            const auto held = now.constFind(r.key());
            if (held == now.cend() || held.value() == r.value() || !heldCorrected(k, r.key(), have, other))
                continue;
            // The table is kept as a pointer into the static list of keyedTables, so it outlives
            // this loop.
            Correction c{&k, r.key(), {}, {}};
            for (const QByteArray& f : identityFields(have, table, r.key()))
                c.was << QString::fromUtf8(f);
            for (const QByteArray& f : identityFields(other, table, r.key()))
                c.now << QString::fromUtf8(f);
            out << c;
        }
    }
    // In the order of their keys, numbers by their value.
    std::sort(out.begin(), out.end(), [](const Correction& a, const Correction& b) {
        // As text "10" would come before "9". Keys that are not numbers come after all numbers,
        // and keys of equal value, such as "7" and "07", are ordered by their text, so that the
        // order stays consistent for the sort.
        bool na = false, nb = false;
        const qlonglong ia = a.key.toLongLong(&na), ib = b.key.toLongLong(&nb);
        if (na && nb && ia != ib)
            return ia < ib;
        if (na != nb)
            return na;
        return a.key < b.key;
    });
    return out;
}

namespace {
// A patient's names and birth date as the words say them: "Lastname3, Ann, born 1/2/1950".
QString identityText(const QStringList& fields)
{
    QStringList parts;
    for (int i = 0; i < fields.size(); ++i) {
        // A field of blanks counts as empty and is said as "(none)" or "(no date)".
        const QString f = fields[i].trimmed();
        if (i == 2)
            parts << "born " + (f.isEmpty() ? QString("(no date)") : f);
        else
            parts << (f.isEmpty() ? QString("(none)") : f);
    }
    return parts.join(", ");
}
}  // namespace

// With five corrections and `atMost` 3, three are written out, followed by "and 2 more".
QString correctionsText(const QList<Correction>& corrected, int atMost)
{
    QStringList said;
    for (int i = 0; i < corrected.size() && i < atMost; ++i) {
        const Correction& c = corrected[i];
        said << c.table->one + " " + c.key + " (" + identityText(c.was) + ") is now " + identityText(c.now);
    }
    if (corrected.size() > atMost)
        said << "and " + QString::number(corrected.size() - atMost) + " more";
    return said.join("; ");
}

// A table gets an entry only when one of its records is lost, so an empty result means that
// nothing is. A later save or a correction counts as held.
RecordKeys lostRecords(const BackupHoldings& backup, const BackupHoldings& copy)
{
    RecordKeys lost;
    for (auto t = backup.records.cbegin(); t != backup.records.cend(); ++t) {
        const KeyedTable* k = keyedTable(t.key());
        for (auto r = t->cbegin(); r != t->cend(); ++r)
            if (!k || !holdsSameRecord(*k, r.key(), backup, copy, false))
                lost[t.key()].insert(r.key());
    }
    return lost;
}

// Stricter than lostRecords: the digest must be equal, so a document saved since or a patient
// corrected is listed as missing.
RecordKeys notHeldItself(const BackupHoldings& have, const BackupHoldings& other)
{
    RecordKeys missing;
    for (auto t = have.records.cbegin(); t != have.records.cend(); ++t) {
        const auto now = other.records.constFind(t.key());
        for (auto r = t->cbegin(); r != t->cend(); ++r) {
            // When `other` lacks the table there is nothing to search, and the iterator is a mere
            // placeholder; the test below asks for the table first and so never compares it.
            const auto held = now == other.records.cend() ? RecordDigests::const_iterator() : now->constFind(r.key());
            if (now == other.records.cend() || held == now->cend() || held.value() != r.value())
                missing[t.key()].insert(r.key());
        }
    }
    return missing;
}

// Gives for example "2 patients and 1 document", and an empty text when no record is listed, which
// heldLessThan relies on.
QString recordsText(const RecordKeys& keys)
{
    QStringList parts;
    for (const KeyedTable& k : keyedTables()) {
        const qsizetype n = keys.value(lower(k.table)).size();
        if (n > 0)
            parts << QString::number(n) + " " + (n == 1 ? k.one : k.many);
    }
    return parts.join(" and ");
}

namespace {
// What `backup` holds that none of `copies` holds: each record by its key
// (`byKeys`) or as the same record, those in `itself` (every one when null)
// as they were; each table's rows by the copy that holds most of it.
QStringList heldLessThan(const BackupHoldings& backup, const QList<const BackupHoldings*>& copies,
                         const RecordKeys* itself, bool byKeys)
{
    RecordKeys lost;
    QStringList less;
    QSet<QString> copiedTables;
    for (const BackupHoldings* c : copies)
        copiedTables.unite(c->tables);
    const QStringList copied(copiedTables.cbegin(), copiedTables.cend());
    static const QSet<QString> none;
    for (const QString& t : backup.recordTables) {
        const QString key = lower(t);
        const KeyedTable* keyed = keyedTable(t);
        const auto had = backup.records.constFind(key);
        // The copies that hold its records: those with it read by its key (a
        // copy without the table, or without rows of it, holds none of them).
        QList<const BackupHoldings*> holding;
        // Records can be compared only if each copy that has rows of the table was read by its
        // key. Otherwise the table falls back to its row counts, since a copy that cannot be
        // searched would make its records look lost.
        bool byRecords = keyed && had != backup.records.cend();
        for (const BackupHoldings* c : copies) {
            if (c->records.contains(key))
                holding << c;
            else if (c->tables.contains(key) && c->rows.value(key) > 0)
                byRecords = false;
        }
        // Each record may be found in a different copy, so several copies can hold the table
        // between them. If no copy holds any of it, `holding` is empty and each record is lost.
        if (byRecords) {
            const QSet<QString>& self = itself ? (itself->contains(key) ? *itself->constFind(key) : none) : none;
            for (auto r = had->cbegin(); r != had->cend(); ++r) {
                const bool asItWas = !itself || self.contains(r.key());
                bool held = false;
                for (const BackupHoldings* c : holding) {
                    // `byKeys` has no effect on a record that must be as it was, and so none at
                    // all when `itself` is null.
                    held = byKeys && !asItWas ? c->records.value(key).contains(r.key())
                                              : holdsSameRecord(*keyed, r.key(), backup, *c, asItWas);
                    if (held)
                        break;
                }
                if (!held)
                    lost[key].insert(r.key());
            }
            continue;
        }
        const qlonglong rows = backup.rows.value(key);
        const QString held = QString::number(rows) + (rows == 1 ? " row" : " rows") + " in the backup";
        // -1 means no copy has the table, 0 that it is there but empty. Counts of several copies
        // are not added up, as their rows may be the same ones: 8 rows in the backup against
        // copies of 5 and 3 are reported as 5.
        qlonglong most = -1;
        for (const BackupHoldings* c : copies)
            if (c->tables.contains(key))
                most = std::max(most, c->rows.value(key));
        if (most < 0) {
            // A missing table is reported only if it had rows and droppedByUpgrade does not
            // account for its absence.
            if (rows > 0 && !droppedByUpgrade(t, copied))
                less << "table " + t + " (" + held + "; the copy does not hold the table)";
            continue;
        }
        if (most < rows)
            less << "table " + t + " (" + held + ", " + (most == 0 ? QString("none") : QString::number(most)) +
                        " in the copy)";
    }
    // The lost records are put first, before the tables with fewer rows, as one sentence for all
    // keyed tables.
    if (const QString records = recordsText(lost); !records.isEmpty())
        less.prepend(records + " the practice no longer has");
    return less;
}
}  // namespace

// Without `itself` each record is held to the strict measure, as it was; with it, the records not
// named there may be saved since or, by `byKeys`, merely present under their key.
QStringList heldLess(const BackupHoldings& backup, const BackupHoldings& copy, const RecordKeys* itself, bool byKeys)
{
    return heldLessThan(backup, {&copy}, itself, byKeys);
}

// Passes an empty set and not null: null would ask for each record as it was, while here a later
// save in any of the copies is enough.
QStringList heldLessByAny(const BackupHoldings& backup, const QList<const BackupHoldings*>& copies)
{
    static const RecordKeys none;
    return heldLessThan(backup, copies, &none, false);
}

// For a backup "/data/day.db" this is "/data/.day.db.lost": a hidden file in the same directory,
// found again from the backup's name alone.
QString keptRecordsPath(const QString& keptBackup)
{
    const QFileInfo fi(keptBackup);
    return fi.absolutePath() + "/." + fi.fileName() + ".lost";
}

bool writeKeptRecords(const QString& keptBackup, const RecordKeys& keys, QString* error)
{
    const QString path = keptRecordsPath(keptBackup);
    QString why;
    // Made as a private file before anything is written: QSaveFile gives its replacement the
    // permissions of the file already there, so the keys do not end up in a file with the default
    // ones.
    if (!QFileInfo::exists(path) && !settings::createPrivateFile(path, &why)) {
        if (error)
            *error = why;
        return false;
    }
    // The text goes to a temporary file that takes the old one's place at commit, so a failure
    // part way leaves the earlier list as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error)
            *error = path + ": " + f.errorString();
        return false;
    }
    QByteArray text = kKeptRecordsHeader.toUtf8() + "\n";
    for (const KeyedTable& k : keyedTables()) {
        QStringList sorted(keys.value(lower(k.table)).cbegin(), keys.value(lower(k.table)).cend());
        // Sorted because a set has no fixed order; the same keys then give the same file.
        sorted.sort();
        for (const QString& key : sorted)
            text += k.one.toUtf8() + "\t" + QUrl::toPercentEncoding(key) + "\n";
    }
    f.write(text);
    // Also reports a failed write: after one, commit gives up and returns false, so the write
    // above needs no test of its own.
    if (!f.commit()) {
        if (error)
            *error = path + ": " + f.errorString();
        return false;
    }
    return true;
}

// False means the file could not be opened, as when none was kept; true with no keys means that it
// lists none. Lines without a tab or of an unknown kind are passed over.
bool readKeptRecords(const QString& keptBackup, RecordKeys& keys)
{
    keys.clear();
    QFile f(keptRecordsPath(keptBackup));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0)
            continue;
        // The kind is the table's singular word, and the key after the tab is percent-encoded, so
        // a tab or line break inside a key cannot split its line.
        const QString kind = QString::fromUtf8(line.left(tab));
        for (const KeyedTable& k : keyedTables())
            if (kind == k.one)
                keys[lower(k.table)].insert(QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(tab + 1))));
    }
    return true;
}

}  // namespace platform::db
