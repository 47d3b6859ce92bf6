// Conversion of specialty-library content of the earlier layout, where each
// specialty kept its own user-field, insertable and template tables (named by
// a specialty prefix), into the current library tables. A rebuild copies such
// tables over unchanged; this turns their rows into current rows and drops them.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "CKZVDBUpdate.h"
#include "PracticeDatabase.h"
#include "StepSql.h"

using platform::db::ColumnSpec;
using platform::db::Connection;
using schemastep::StepFailed;
using schemastep::StepSql;

namespace {
// This number precedes the text of each failure message sent by ConvertOldLibrary; the actual
// cause is only in the description after it.
constexpr long kDbError = -2147467259;

bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The kind words a library install writes into Lib.libtype: the library
// table's name made singular, in small letters ("Templates" also stood for
// template libraries).
bool isCurrentLibraryKind(const QString& libtype)
{
    // The whole trimmed word must match, in either case: " Template " counts as current, "Ortho
    // Templates" does not and is still to be rewritten.
    static const QStringList kinds = {"template", "templates", "insertable", "class",  "userfield",
                                      "userfieldvalue", "cmdmacro", "vccmd", "sysfldi"};
    for (const QString& k : kinds)
        if (sameText(libtype.trimmed(), k))
            return true;
    return false;
}

// Text values: a Null is written as empty text.
QVariant textOf(const QVariant& v) { return v.isNull() ? QVariant(QString("")) : QVariant(v.toString()); }
// Yes/no values as stored: -1 and 0, a Null as 0 (not customised).
QVariant flagOf(const QVariant& v)
{
    // A Null is settled first, so the text and number tests below only see real values. Text such
    // as "TRUE" gives -1, "2" gives -1 through the number test, and text that is no number gives
    // 0.
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? -1 : 0;
    const QString t = v.toString().trimmed();
    if (sameText(t, "true"))
        return -1;
    if (sameText(t, "false") || t.isEmpty())
        return 0;
    return v.toDouble() != 0 ? -1 : 0;
}
}  // namespace

// Returns an empty string for a table that is not an old one. In that case a match in the
// definition leaves the caller's prefix untouched, so read the prefix only when the kind is not
// empty.
QString CKZVDBUpdate::oldLibraryTableKind(const QString& table, QString* prefix) const
{
    // A table of the current definition is never an old one (sysFldID, Insertables, Templates).
    if (mDefinition)
        for (const tableStructure& t : *mDefinition)
            if (sameText(t.tablename, table))
                return {};
    return platform::db::earlierLayoutLibraryKind(table, prefix);
}

bool CKZVDBUpdate::hasOldLibraryTables(const QStringList& tables) const
{
    for (const QString& t : tables)
        if (!t.isEmpty() && !oldLibraryTableKind(t).isEmpty())
            return true;
    return false;
}

// Runs the whole conversion in one transaction, so either all old tables are turned into current
// rows and dropped, or the database stays as it was. Without an open target there is nothing to
// convert, and that counts as success. The helpers report trouble by throwing StepFailed, which
// becomes a message and a false result here.
bool CKZVDBUpdate::ConvertOldLibrary()
{
    Connection* cn = mTarget.get();
    if (!cn || !cn->isOpen())
        return true;
    if (!cn->beginTransaction()) {
        emit SystemException("Error translating data from previous version.: " + QString::number(kDbError) + " " +
                             cn->lastError());
        return false;
    }
    try {
        convertOldLibraryTables();
    } catch (const StepFailed& e) {
        cn->rollbackTransaction();
        // The rollback also undoes an added UFValList column and dropped tables, so what the
        // connection remembers of the catalog must go too.
        cn->forgetCatalog();
        emit SystemException("Error translating data from previous version.: " + QString::number(kDbError) + " " +
                             e.description);
        return false;
    }
    if (!cn->commitTransaction()) {
        cn->forgetCatalog();
        emit SystemException("Error translating data from previous version.: " + QString::number(kDbError) + " " +
                             cn->lastError());
        return false;
    }
    return true;
}

// Must run inside the transaction opened by ConvertOldLibrary: it throws halfway on a missing
// column or a failed drop and undoes nothing itself.
void CKZVDBUpdate::convertOldLibraryTables()
{
    Connection* cn = mTarget.get();
    StepSql q(cn);
    QElapsedTimer pump;
    pump.start();
    // Lets the application handle events at most about every 100 ms, since doing so for each row
    // would slow down large tables. Without an application object it does nothing.
    const auto pumpNow = [&] {
        if (pump.elapsed() >= 100 && QCoreApplication::instance()) {
            QCoreApplication::processEvents();
            pump.restart();
        }
    };
    // Called before a table's rows are read, so an unexpected layout stops the conversion with the
    // table and column named.
    const auto need = [&](const QString& table, const QStringList& columns) {
        for (const QString& c : columns)
            if (!cn->hasColumn(table, c))
                throw StepFailed{"the table " + table + " has no column " + c};
    };
    // A specialty keeps the spelling the database already writes it in
    // (server table names come back in small letters).
    const auto specialtyOf = [&](const QString& prefix) {
        // The first table holding a match decides. Max over no rows still returns one row with a
        // Null, hence the Null test. If the database compares without regard to case, the prefix
        // "ortho" finds a stored "Ortho" and the new rows join that specialty.
        for (const char* t : {"Templates", "Insertables", "UserFields", "Classes", "VcCmds"}) {
            const QString table = QString::fromLatin1(t);
            if (!cn->hasTable(table) || !cn->hasColumn(table, "specialty"))
                continue;
            const QVariant v = q.scalar("SELECT Max(specialty) FROM " + table + " WHERE specialty=?", {prefix});
            if (!v.isNull() && !v.toString().isEmpty())
                return v.toString();
        }
        return prefix;
    };

    // Tables are only noted here and dropped after the loop, when the rows of all of them have
    // been copied.
    QStringList drop;
    for (const QString& table : cn->tables()) {
        if (sameText(table, "Lib")) {
            need(table, {"ID", "DisplayName", "libtype"});
            for (const QVariantList& r :
                 q.rows("SELECT ID, DisplayName, libtype FROM Lib WHERE DisplayName IS NOT NULL")) {
                // A row that already names its kind was written by a library install of
                // this layout: its type is what start-up and the customizer select by.
                if (isCurrentLibraryKind(r[2].toString()))
                    continue;
                const QString name = r[1].toString();
                // The type is what follows the first blank: "Ortho Templates" gives "Templates",
                // and a name without a blank is used whole. Running this again gives the same
                // result.
                const int blank = name.indexOf(' ');
                q.exec("UPDATE Lib SET libtype=? WHERE ID=?", {blank < 0 ? name : name.mid(blank + 1), r[0]});
            }
            continue;
        }
        // Classes is a current table that gets rows added, so it must not reach the drop list.
        if (sameText(table, "Classes")) {
            convertOldClasses(q);
            continue;
        }
        QString prefix;
        const QString kind = oldLibraryTableKind(table, &prefix);
        if (kind.isEmpty())
            continue;
        const QString quoted = cn->quoteIdentifier(table);
        const QString specialty = prefix.isEmpty() ? QString() : specialtyOf(prefix);
        long rows = 0;
        if (kind == "fields") {
            need(table, {"usrFlds", "bkNames", "defaultValue", "modified"});
            // The prefix in the table name outranks a specialty column. That column is selected as
            // a fifth value, so r[4] exists only when ownSpecialty is true.
            const bool ownSpecialty = prefix.isEmpty() && cn->hasColumn(table, "specialty");
            const QList<QVariantList> old =
                q.rows("SELECT usrFlds, bkNames, defaultValue, modified" +
                       QString(ownSpecialty ? ", specialty" : "") + " FROM " + quoted);
            // The packed choice list waits in UFValList for the version-4 step.
            bool lists = false;
            // All rows are looked at first, because the column is added only if at least one of
            // them carries a choice list.
            for (const QVariantList& r : old)
                lists = lists || !r[2].toString().isEmpty();
            if (lists && !cn->hasColumn("UserFields", "UFValList"))
                q.addColumn("UserFields", ColumnSpec{"UFValList", "dbMemo", 0, 0});
            // Asked again after the possible addition. If the column is still absent, every
            // defaultValue was empty and the shorter INSERT loses nothing.
            const bool withList = cn->hasColumn("UserFields", "UFValList");
            // Old rows get new IDs, counted up from one starting value: from 41, three rows become
            // 41, 42 and 43. The next table asks afresh and so continues after the rows just
            // inserted.
            qlonglong id = q.nextId("UserFields", "ID");
            for (const QVariantList& r : old) {
                const QVariant spec = prefix.isEmpty() ? (ownSpecialty ? textOf(r[4]) : QVariant(QString("")))
                                                       : QVariant(specialty);
                if (withList)
                    q.exec("INSERT INTO UserFields(ID,UFText,UFName,UFValList,specialty,modified) VALUES(?,?,?,?,?,?)",
                           {id++, textOf(r[0]), textOf(r[1]), textOf(r[2]), spec, flagOf(r[3])});
                else
                    q.exec("INSERT INTO UserFields(ID,UFText,UFName,specialty,modified) VALUES(?,?,?,?,?)",
                           {id++, textOf(r[0]), textOf(r[1]), spec, flagOf(r[3])});
                ++rows;
                pumpNow();
            }
            emit SendMessage("Converted " + QString::number(rows) + " rows of " + table + " into UserFields.");
        } else if (kind == "insertables") {
            need(table, {"Class", "Class2", "Class3", "Class4", "level1", "level2", "insName", "insText", "fileName",
                         "ordinal", "modified"});
            qlonglong id = q.nextId("Insertables", "ID");
            for (const QVariantList& r :
                 q.rows("SELECT Class, Class2, Class3, Class4, level1, level2, insName, insText, fileName, ordinal, "
                        "modified FROM " + quoted)) {
                // Some values change column: insName becomes level3 and fileName becomes uid. The
                // ordinal is passed on as read, so a Null there is not turned into empty text.
                q.exec("INSERT INTO Insertables(ID,Class,Class2,Class3,Class4,level1,level2,level3,instext,specialty,"
                       "uid,ordinal,modified) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       {id++, textOf(r[0]), textOf(r[1]), textOf(r[2]), textOf(r[3]), textOf(r[4]), textOf(r[5]),
                        textOf(r[6]), textOf(r[7]), specialty, textOf(r[8]), r[9], flagOf(r[10])});
                ++rows;
                pumpNow();
            }
            emit SendMessage("Converted " + QString::number(rows) + " rows of " + table + " into Insertables.");
        } else {
            // Any kind other than "fields" and "insertables" ends up here and is read as a
            // template table.
            need(table, {"level1", "level2", "level3", "templateName", "clsList", "ordinal", "modified"});
            qlonglong id = q.nextId("Templates", "ID");
            for (const QVariantList& r : q.rows("SELECT level1, level2, level3, templateName, clsList, ordinal, "
                                                "modified FROM " + quoted)) {
                q.exec("INSERT INTO Templates(ID,specialty,level1,level2,level3,templateName,clsList,ordinal,modified) "
                       "VALUES(?,?,?,?,?,?,?,?,?)",
                       {id++, specialty, textOf(r[0]), textOf(r[1]), textOf(r[2]), textOf(r[3]), textOf(r[4]), r[5],
                        flagOf(r[6])});
                ++rows;
                pumpNow();
            }
            emit SendMessage("Converted " + QString::number(rows) + " rows of " + table + " into Templates.");
        }
        drop << table;
    }
    // A failed drop throws, so the copied rows are rolled back as well. Otherwise the table would
    // remain and a later run would insert its rows a second time.
    for (const QString& table : drop)
        if (!cn->dropTable(table))
            throw StepFailed{cn->lastError()};
    cn->forgetCatalog();
}

// Works only if the result has class rows with a Null specialty and the source database is open
// with a Classes table; otherwise it returns without a change.
void CKZVDBUpdate::convertOldClasses(schemastep::StepSql& q)
{
    // Class rows without a specialty were never converted: the old database's
    // customised classes that the result lacks are added; no row is deleted.
    if (q.scalar("SELECT Count(*) FROM Classes WHERE specialty IS NULL").toLongLong() == 0)
        return;
    Connection* old = mSource.get();
    if (!old || !old->isOpen() || !old->hasTable("Classes"))
        return;
    StepSql source(old);
    qlonglong id = q.nextId("Classes", "ID");
    // Only customised rows are read; a row whose modified is Null fails this test too and is left
    // out.
    for (const QVariantList& r : source.rows("SELECT className, displayName, detailName, menu, Specialty, modified, "
                                             "ordinal FROM Classes WHERE modified<>0")) {
        // Two queries are needed because in SQL a comparison with Null is never true. The check
        // also sees rows added earlier in this loop, so a class listed twice with the same name
        // and specialty is added once.
        const bool present =
            r[4].isNull()
                ? q.scalar("SELECT Count(*) FROM Classes WHERE className=? AND specialty IS NULL", {r[0]}).toLongLong() > 0
                : q.scalar("SELECT Count(*) FROM Classes WHERE className=? AND specialty=?", {r[0], r[4]}).toLongLong() >
                      0;
        if (present)
            continue;
        // The order differs from the SELECT: specialty (r[4]) comes before the detail name (r[2]).
        // Values other than the flag are written as read, so a Null specialty stays Null.
        q.exec("INSERT INTO Classes(ID,className,displayName,specialty,detailname,menu,modified,ordinal) "
               "VALUES(?,?,?,?,?,?,?,?)",
               {id++, r[0], r[1], r[4], r[2], r[3], flagOf(r[5]), r[6]});
    }
}
