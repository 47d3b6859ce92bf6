/*
 * Saves and deletes templates and insertables, each operation in one transaction. The public
 * functions hand their work as a body to inTransaction, which checks the connection and the right
 * to change the library, locks the tables and rolls back when the body fails. Inside the lock a
 * save decides between insert and update and finds a free key for a new row; given the values the
 * window loaded, it writes only what differs, through writeChanged. nextID and menuPathTaken take
 * no lock, so their answers hold only until another writer commits.
 */
#include "CKZVElementStore.h"

#include <QLocale>
#include <QSet>

#include "Connection.h"
#include "Module1.h"
#include "RecordChanges.h"
#include "RecordSupport.h"
#include "SQLData.h"

using namespace scrivforge;

namespace CKZVElementStore {
namespace {
using platform::db::Connection;

// Writers of these tables wait for each other until commit (SQLite's
// transaction already holds the database's write lock).
bool lockTables(Connection* cn, const QStringList& tables)
{
    if (cn->backend() != platform::db::Backend::PostgreSQL)
        return true;
    QStringList quoted;
    for (const QString& t : tables)
        quoted << "[" + t + "]";
    // EXCLUSIVE mode makes other writers wait but lets plain reads go on. PostgreSQL frees the
    // lock at commit or rollback, so what a body counts or reads stays true until its own writes
    // are stored.
    return cn->execute("LOCK TABLE " + quoted.join(", ") + " IN EXCLUSIVE MODE");
}

// Runs `body` in one transaction; commits when it returns true, else rolls back.
bool inTransaction(Connection* cn, const QStringList& tables, QString& error, const std::function<bool()>& body)
{
    if (!cn || cn->State() != 1) {
        error = "Attempt to query while ADO Connection not open";
        return false;
    }
    // The one place where the right to change is tested for all saves and deletes in this
    // namespace, so a new writing function has to go through here.
    if (!canChangeLibrary(false)) {
        error = szChangeRefusalText();
        return false;
    }
    if (!cn->beginTransaction()) {
        error = cn->lastError();
        return false;
    }
    // The body runs only once the lock is held. It reports through the same string that is passed
    // as error, and its own text wins; lastError fills in only when that is empty, and is read
    // before the rollback can replace it. The string must therefore be empty on entry.
    if (!lockTables(cn, tables) || !body()) {
        if (error.isEmpty())
            error = cn->lastError();
        cn->rollbackTransaction();
        return false;
    }
    if (!cn->commitTransaction()) {
        error = cn->lastError();
        cn->rollbackTransaction();
        return false;
    }
    return true;
}

bool count(Connection* cn, const QString& sql, const QVariantList& params, int& n, QString& error)
{
    // ok separates a failed query from a count of 0; n is left untouched on failure.
    bool ok = false;
    const QVariant v = cn->scalar(sql, params, &ok);
    if (!ok) {
        error = cn->lastError();
        return false;
    }
    n = v.toInt();
    return true;
}

// A statement that runs but touches fewer than minRows rows is a failure too, and so rolls the
// transaction back. This is how a delete or update of a row that has gone is noticed. More rows
// than that are accepted.
bool exec1(Connection* cn, const QString& sql, const QVariantList& params, QString& error, long minRows = 1)
{
    long affected = 0;
    if (!cn->execute(sql, params, &affected)) {
        error = cn->lastError();
        return false;
    }
    if (affected < minRows) {
        error = "the statement changed no row: " + sql;
        return false;
    }
    return true;
}

// The columns of an update that differ from what the window loaded, written
// by records::writeChangedColumns under the row's ID inside the open
// transaction, then the customized mark. A number is compared as the window
// holds it: the stored form of one the window loaded as the same number
// stands for what was loaded.
struct Column {
    const char* name;
    QVariant loaded, value;
    // 1 for the text columns and 0 for the numbers, the same marks InsertListAdd is given below.
    long type;
    bool number = false;
};
bool writeChanged(Connection* cn, const QString& table, const QVariant& id, const QList<Column>& columns,
                  Outcome& out)
{
    QList<records::ColumnChange> changes;
    QStringList names;
    for (const Column& c : columns)
        if (c.number ? c.loaded.toDouble() != c.value.toDouble() : !records::sameStoredValue(c.loaded, c.value))
            names << c.name;
    // With nothing changed the save succeeds without a write, and the customized mark is not set
    // either.
    if (names.isEmpty())
        return true;
    bool ok = false;
    QVariantList stored;
    {
        SQLData rs;
        if (!rs.SQL(cn, "SELECT " + names.join(", ") + " FROM [" + table + "] WHERE ID=?", 0, 0, {id}) ||
            rs.ReadFailed()) {
            out.error = cn->lastError();
            return false;
        }
        ok = !rs.Eof();
        // The query lists the columns in the order of names, so stored[i] belongs to names[i]; the
        // loop below finds its value by that index.
        for (int i = 0; ok && i < names.size(); ++i)
            stored << rs.Fields(i).Value;
    }
    if (!ok) {
        out.error = "the row is no longer stored";
        return false;
    }
    for (const Column& c : columns) {
        const int i = int(names.indexOf(c.name));
        if (i < 0)
            continue;
        QVariant loaded = c.loaded;
        // Example with an ordinal loaded as 2.5 and changed to 3. If 3 is stored by now, the
        // column is skipped. If 2.5 is stored, the stored form replaces loaded, so a mere
        // difference in digits does not pass for a change by someone else. If 4 is stored, loaded
        // stays 2.5 and writeChangedColumns is left to deal with the difference. Comparing as
        // float makes 1.1 and 1.10000002384 equal.
        if (c.number && !stored[i].isNull()) {
            const float now = float(stored[i].toDouble());
            if (now == float(c.value.toDouble()))
                continue;  // already stored
            if (now == float(c.loaded.toDouble()))
                loaded = stored[i];
        }
        changes.append({c.name, loaded, c.value, c.type});
    }
    // Only Written goes on to the mark. Any other result returns false, so inTransaction undoes
    // the whole save, and changedElsewhere and error go to the caller in the Outcome.
    switch (records::writeChangedColumns(cn, table, "ID", id, changes, &out.changedElsewhere, nullptr, nullptr,
                                         &out.error)) {
    case records::ChangeOutcome::Written:
        break;
    case records::ChangeOutcome::NoRow:
        if (out.error.isEmpty())
            out.error = "the row is no longer stored";
        return false;
    default:
        return false;
    }
    return exec1(cn, "UPDATE [" + table + "] SET modified=? WHERE ID=?", {records::storedFlag(true), id}, out.error);
}

// On an empty table MAX is null, which counts as 0, so the first ID is 1. A result of 0 stands for
// a failed read, which the saves test as id <= 0. The number is sure to be free only while the
// table is locked, as it is in the saves.
qlonglong maxPlusOne(Connection* cn, const QString& table, QString& error)
{
    bool ok = false;
    const QVariant v = cn->scalar("SELECT MAX(ID) AS MaxID FROM [" + table + "]", {}, &ok);
    if (!ok) {
        error = cn->lastError();
        return 0;
    }
    return (v.isValid() && !v.isNull() ? v.toLongLong() : 0) + 1;
}
}  // namespace

// Goes through text so that the double gets the digits of the float as written out. Converted
// directly, 1.1f would become about 1.10000002384.
double boundOrdinal(float v)
{
    return floatText(v).toDouble();
}

// Takes at most four letters: "Cardiology" gives "icard_usr_", and a shorter name is used whole.
QString uidPrefix(const QString& specialty) { return "i" + specialty.left(4).toLower() + "_usr_"; }

// Returns first itself when it is free, otherwise the prefix with the lowest free number from 2
// up. With icard_usr_1 and icard_usr_2 in use, asking for icard_usr_1 gives icard_usr_3. An empty
// result means failure.
QString firstFreeUid(Connection* cn, const QString& specialty, const QString& first, QString* error)
{
    if (!cn || cn->State() != 1) {
        if (error)
            *error = "no open connection";
        return QString();
    }
    const QString prefix = uidPrefix(specialty);
    SQLData rs;
    // The underscores in the prefix are wildcards to LIKE, hence likeLiteral and the ESCAPE
    // clause. The separate uid=? is needed because first may be a uid without this prefix, which
    // the pattern would miss.
    if (!rs.SQL(cn, "SELECT uid FROM Insertables WHERE specialty=? AND (uid=? OR uid LIKE ? ESCAPE '\\')", 0, 0,
                {specialty, first, likeLiteral(prefix) + "%"})) {
        if (error)
            *error = "the uids of the specialty could not be read";
        return QString();
    }
    QSet<QString> used;
    while (!rs.Eof()) {
        // Kept and looked up in lower case, so a uid that differs only in case counts as used.
        used.insert(rs.Data("uid").toString().toLower());
        rs.NextRow();
    }
    QString candidate = first;
    for (qlonglong n = 2; used.contains(candidate.toLower()); ++n)
        candidate = prefix + QString::number(n);
    return candidate;
}

// A proposal only, made without a lock: two windows can get the same number. saveTemplate
// therefore checks the ID again and replaces it if it has been taken. Returns 0 when there is no
// open connection or the read fails.
qlonglong nextID(Connection* cn, const QString& table)
{
    if (!cn || cn->State() != 1)
        return 0;
    QString error;
    return maxPlusOne(cn, table, error);
}

// The return value says whether the levels could be read, and the answer itself is in taken. The
// element's own row, known by ownKey, does not count; with an empty ownKey, as for an element not
// stored yet, any row on the same three levels does. The key is the ID for Templates and the uid
// for any other table name, which is read as Insertables.
bool menuPathTaken(Connection* cn, const QString& table, const QString& specialty, const QString& level1,
                   const QString& level2, const QString& level3, const QString& ownKey, bool& taken,
                   QString* error)
{
    taken = false;
    const bool templates = table == "Templates";
    SQLData rs;
    if (!cn || !rs.SQL(cn,
                       QString("SELECT ") + (templates ? "ID" : "uid") + " AS ElementKey FROM " +
                           (templates ? "Templates" : "Insertables") +
                           " WHERE specialty=? AND level1=? AND level2=? AND level3=?",
                       0, 0, {specialty, level1, level2, level3})) {
        if (error)
            *error = "the menu levels could not be read";
        return false;
    }
    while (!rs.Eof()) {
        const QString key = rs.Data("ElementKey").toString();
        if (ownKey.isEmpty() || key.compare(ownKey, Qt::CaseInsensitive) != 0) {
            taken = true;
            break;
        }
        rs.NextRow();
    }
    return true;
}

// With loaded given, an update writes only the columns that differ from it; without it, all of
// them. The row is looked for by ID and specialty together. The Outcome's key holds the ID finally
// used, which can differ from row.ID when keyReplaced is set, so the caller has to take it over.
Outcome saveTemplate(Connection* cn, const QString& specialty, const TemplateRow& row, bool isNew,
                     const TemplateRow* loaded)
{
    Outcome out;
    qlonglong id = row.ID;
    out.ok = inTransaction(cn, {"Templates", "VcCmds"}, out.error, [&] {
        bool insert = isNew;
        if (!isNew) {
            if (!count(cn, "SELECT COUNT(*) AS RecordCount FROM Templates WHERE ID=? AND specialty=?",
                       {id, specialty}, out.count, out.error))
                return false;
            // An update whose row is no longer there turns into an insert, so the user's text is
            // stored as a new row and not lost.
            insert = out.count < 1;
        }
        const double ordinal = boundOrdinal(row.ordinal);
        if (insert) {
            int taken = 0;
            // Asked without the specialty, since an ID may be in use under another one. If ID 12
            // belongs to a different specialty, the update above finds no row, taken is 1 here,
            // and the template gets the highest ID plus one.
            if (id > 0 && !count(cn, "SELECT COUNT(*) FROM Templates WHERE ID=?", {id}, taken, out.error))
                return false;
            if (id <= 0 || taken > 0) {
                id = maxPlusOne(cn, "Templates", out.error);
                if (id <= 0)
                    return false;
                out.keyReplaced = true;
            }
            SQLData lists;
            lists.InsertListClear();
            lists.InsertListAdd("ID", id, 0L);
            lists.InsertListAdd("level1", row.level1, 1L);
            lists.InsertListAdd("level2", row.level2, 1L);
            lists.InsertListAdd("level3", row.level3, 1L);
            lists.InsertListAdd("templateName", row.templateName, 1L);
            lists.InsertListAdd("specialty", specialty, 1L);
            // Only an insert fills in defaults: an ordinal of 0 becomes 1.1, and on the next line
            // a docType below 1 becomes 1. An update stores both as they are given.
            lists.InsertListAdd("ordinal", ordinal == 0 ? 1.1 : ordinal, 0L);
            lists.InsertListAdd("doctype", int(row.docType < 1 ? 1 : row.docType), 0L);
            lists.InsertListAdd("clsList", row.clsList, 1L);
            lists.InsertListAdd("modified", true, 0L);
            return exec1(cn, "INSERT INTO Templates " + lists.InsertListGet(), lists.InsertListValues(), out.error);
        }
        // The name stored now: the voice commands name the template by it.
        bool found = false;
        // Has to be read before the update below, which may replace it.
        const QString storedName =
            cn->scalar("SELECT templateName FROM Templates WHERE ID=? AND specialty=?", {id, specialty}, &found)
                .toString();
        if (!found) {
            out.error = cn->lastError();
            return false;
        }
        if (loaded) {
            if (!writeChanged(cn, "Templates", id,
                              {{"level1", loaded->level1, row.level1, 1},
                               {"level2", loaded->level2, row.level2, 1},
                               {"level3", loaded->level3, row.level3, 1},
                               {"templateName", loaded->templateName, row.templateName, 1},
                               {"doctype", int(loaded->docType), int(row.docType), 0, true},
                               {"ordinal", boundOrdinal(loaded->ordinal), ordinal, 0, true},
                               {"clsList", loaded->clsList, row.clsList, 1}},
                              out))
                return false;
        } else if (!exec1(cn,
                          "UPDATE Templates SET level1=?, level2=?, level3=?, templateName=?, doctype=?, ordinal=?, "
                          "clsList=?, modified=? WHERE ID=? AND specialty=?",
                          {row.level1, row.level2, row.level3, row.templateName, int(row.docType), ordinal,
                           row.clsList, records::storedFlag(true), id, specialty},
                          out.error)) {
            return false;
        }
        // With loaded values, only a name changed in this window counts. If it loaded "A", another
        // user has since stored "B" and this user left the name alone, the name is not written, so
        // the commands that say "B" must stay too.
        const bool renamed = loaded ? loaded->templateName != row.templateName : storedName != row.templateName;
        // A renamed template keeps its voice commands: they name it by its name.
        if (renamed && !storedName.isEmpty() && storedName != row.templateName) {
            SQLData rs;
            if (!rs.SQL(cn, "SELECT referenceID, fileInfo FROM VcCmds WHERE specialty=? AND cmdType=?", 0, 0,
                        {specialty, QString("template")})) {
                out.error = "the voice commands could not be read";
                return false;
            }
            // The changes are collected first and written after the record set is closed, so
            // VcCmds is not updated while it is being read.
            QList<QPair<QVariant, QString>> moves;
            while (!rs.Eof()) {
                const QString info = rs.Data("fileInfo").toString();
                // The template's name is the part before the first slash, and what follows is
                // kept: with "Knee" renamed to "Knee exam", "knee/2" becomes "Knee exam/2".
                // Without a slash the whole text is the name. Case is ignored, so commands written
                // in another case move as well.
                const qsizetype slash = info.indexOf('/');
                const QString name = slash < 0 ? info : info.left(slash);
                if (name.compare(storedName, Qt::CaseInsensitive) == 0)
                    moves << qMakePair(rs.Data("referenceID"), row.templateName + (slash < 0 ? QString() : info.mid(slash)));
                rs.NextRow();
            }
            rs.CloseRS();
            // One command that cannot be changed fails the body, and the new name of the template
            // is rolled back with it.
            for (const auto& m : moves)
                if (!exec1(cn, "UPDATE VcCmds SET fileInfo=? WHERE referenceID=?", {m.second, m.first}, out.error))
                    return false;
        }
        return true;
    });
    if (out.ok)
        out.key = QString::number(id);
    return out;
}

// Works like saveTemplate, but an insertable is known by its uid within a specialty; its ID is
// given at the insert and is not handed back. The Outcome's key is the uid finally used.
Outcome saveInsertable(Connection* cn, const QString& specialty, const InsertableRow& row, bool isNew,
                       const InsertableRow* loaded)
{
    Outcome out;
    QString uid = row.uid;
    out.ok = inTransaction(cn, {"Insertables"}, out.error, [&] {
        bool insert = isNew;
        if (!isNew) {
            // Only an update needs a uid to find its row; an insert without one is given a free
            // one below.
            if (uid.isEmpty()) {
                out.error = "the insertable has no uid";
                return false;
            }
            if (!count(cn, "SELECT COUNT(*) AS RecordCount FROM Insertables WHERE uid=? AND specialty=?",
                       {uid, specialty}, out.count, out.error))
                return false;
            insert = out.count < 1;
        }
        bool ok = false;
        // Arrives as text and is read with the C locale, so "1.5" means the same on every system.
        // A text that is no number clears ok and is stored as 0.
        const double ordinal = QLocale::c().toDouble(row.ordinal.trimmed(), &ok);
        if (insert) {
            int taken = 0;
            if (!uid.isEmpty() &&
                !count(cn, "SELECT COUNT(*) FROM Insertables WHERE uid=? AND specialty=?", {uid, specialty}, taken,
                       out.error))
                return false;
            // The literal text "undefined" counts as no uid. A uid already used in this specialty
            // is replaced as well, by the first free one from the prefix with 1 upwards, and
            // keyReplaced tells the caller to take it over.
            if (uid.isEmpty() || uid == "undefined" || taken > 0) {
                uid = firstFreeUid(cn, specialty, uidPrefix(specialty) + "1", &out.error);
                if (uid.isEmpty())
                    return false;
                out.keyReplaced = true;
            }
            const qlonglong id = maxPlusOne(cn, "Insertables", out.error);
            if (id <= 0)
                return false;
            SQLData lists;
            lists.InsertListClear();
            lists.InsertListAdd("ID", id, 0L);
            lists.InsertListAdd("level1", row.level1, 1L);
            lists.InsertListAdd("level2", row.level2, 1L);
            lists.InsertListAdd("level3", row.level3, 1L);
            lists.InsertListAdd("insText", row.insText, 1L);
            lists.InsertListAdd("uid", uid, 1L);
            lists.InsertListAdd("Class", row.Class, 1L);
            lists.InsertListAdd("Class2", row.Class2, 1L);
            lists.InsertListAdd("Class3", row.Class3, 1L);
            lists.InsertListAdd("Class4", row.Class4, 1L);
            lists.InsertListAdd("ordinal", ok ? ordinal : 0.0, 0L);
            lists.InsertListAdd("specialty", specialty, 1L);
            lists.InsertListAdd("modified", true, 0L);
            return exec1(cn, "INSERT INTO Insertables " + lists.InsertListGet(), lists.InsertListValues(), out.error);
        }
        // Writing single columns goes by the row's ID, so it needs exactly one match. If several
        // rows share the uid, or no loaded values were given, the full update at the end writes
        // all matching rows.
        if (loaded && out.count == 1) {
            bool found = false;
            const QVariant rowID =
                cn->scalar("SELECT ID FROM Insertables WHERE uid=? AND specialty=?", {uid, specialty}, &found);
            if (!found) {
                out.error = cn->lastError();
                return false;
            }
            bool loadedOk = false;
            // Read by the same rule as the new ordinal, so a text that is no number gives 0 on
            // both sides and does not look like a change.
            const double loadedOrdinal = QLocale::c().toDouble(loaded->ordinal.trimmed(), &loadedOk);
            return writeChanged(cn, "Insertables", rowID,
                                {{"level1", loaded->level1, row.level1, 1},
                                 {"level2", loaded->level2, row.level2, 1},
                                 {"level3", loaded->level3, row.level3, 1},
                                 {"insText", loaded->insText, row.insText, 1},
                                 {"Class", loaded->Class, row.Class, 1},
                                 {"Class2", loaded->Class2, row.Class2, 1},
                                 {"Class3", loaded->Class3, row.Class3, 1},
                                 {"Class4", loaded->Class4, row.Class4, 1},
                                 {"ordinal", loadedOk ? loadedOrdinal : 0.0, ok ? ordinal : 0.0, 0, true}},
                                out);
        }
        return exec1(cn,
                     "UPDATE Insertables SET level1=?, level2=?, level3=?, insText=?, Class=?, Class2=?, Class3=?, "
                     "Class4=?, ordinal=?, modified=? WHERE uid=? AND specialty=?",
                     {row.level1, row.level2, row.level3, row.insText, row.Class, row.Class2, row.Class3, row.Class4,
                      ok ? ordinal : 0.0, records::storedFlag(true), uid, specialty},
                     out.error);
    });
    if (out.ok)
        out.key = uid;
    return out;
}

// A template that is not stored under this ID and specialty is an error, not a silent success,
// because exec1 demands at least one deleted row. deleteInsertable follows the same rule with the
// uid.
bool deleteTemplate(Connection* cn, const QString& specialty, long id, QString* error)
{
    QString e;
    const bool ok = inTransaction(cn, {"Templates"}, e, [&] {
        return exec1(cn, "DELETE FROM Templates WHERE ID=? AND specialty=?", {qlonglong(id), specialty}, e);
    });
    if (!ok && error)
        *error = e;
    return ok;
}

bool deleteInsertable(Connection* cn, const QString& specialty, const QString& uid, QString* error)
{
    QString e;
    const bool ok = inTransaction(cn, {"Insertables"}, e, [&] {
        return exec1(cn, "DELETE FROM Insertables WHERE uid=? AND specialty=?", {uid, specialty}, e);
    });
    if (!ok && error)
        *error = e;
    return ok;
}

bool deleteByID(Connection* cn, const QString& table, long id, QString* error)
{
    QString e;
    // The table name becomes part of the statement's text, where a parameter cannot stand, so only
    // these two names are let through.
    if (table != "Templates" && table != "Insertables") {
        if (error)
            *error = "no such table";
        return false;
    }
    const bool ok = inTransaction(cn, {table}, e, [&] {
        bool found = false;
        // The caller knows only the ID, so the specialty is read from the row itself. That happens
        // inside the transaction, under the table lock, so the row cannot change between this read
        // and the delete that uses it.
        const QVariant spec = cn->scalar("SELECT specialty FROM [" + table + "] WHERE ID=?", {qlonglong(id)}, &found);
        if (!found || !spec.isValid()) {
            e = "No records found for ID " + QString::number(id);
            return false;
        }
        return exec1(cn, "DELETE FROM [" + table + "] WHERE ID=? AND specialty=?", {qlonglong(id), spec.toString()},
                     e);
    });
    if (!ok && error)
        *error = e;
    return ok;
}

}  // namespace CKZVElementStore
