/*
 * Stores a window's changed columns in one row, after checking that nobody else has changed the
 * same columns meanwhile. writeChangedColumns reads the row, compares each column through
 * sameStoredValue, and updates only when none of them conflicts, all in one transaction. It
 * commits or rolls back only a transaction it began; inside a caller's transaction the caller must
 * end it, whatever the outcome.
 */
#include "RecordChanges.h"

#include <QSqlError>
#include <QSqlQuery>

#include "Connection.h"
#include "SQLData.h"

namespace records {

namespace {
QString bracket(const QString& name) { return "[" + name + "]"; }
}  // namespace

bool sameStoredValue(const QVariant& a, const QVariant& b)
{
    // A single-precision value (a dbSingle column as a record holds it) is
    // the same as what the database gives back for it, at that precision.
    if ((a.typeId() == QMetaType::Float || b.typeId() == QMetaType::Float) && !a.isNull() && !b.isNull()) {
        // The float 0.1 widened to double differs from the double 0.1, so both sides are narrowed
        // before they are compared. When either side is no number, the comparison falls through to
        // text.
        bool okA = false, okB = false;
        const float x = float(a.toDouble(&okA)), y = float(b.toDouble(&okB));
        if (okA && okB)
            return x == y;
    }
    // The types do not matter here: the number 5 equals the text "5", while the texts "5" and
    // "5.0" differ.
    const QString x = a.isNull() ? QString() : a.toString();
    const QString y = b.isNull() ? QString() : b.toString();
    return x == y;
}

ChangeOutcome writeChangedColumns(platform::db::Connection* cn, const QString& table, const QString& keyColumn,
                                  const QVariant& key, const QList<ColumnChange>& changes,
                                  QStringList* changedElsewhere, QString* updateList, long* affected, QString* error)
{
    if (changedElsewhere)
        changedElsewhere->clear();
    if (affected)
        *affected = 0;
    if (error)
        error->clear();
    SQLData lists;
    lists.UpdateListClear();
    // The lists are built before the connection is checked, so updateList is filled even when the
    // save fails at once.
    for (const ColumnChange& c : changes)
        lists.UpdateListAdd(c.column, c.value, c.dataType);
    if (updateList)
        *updateList = lists.UpdateListGet();
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return ChangeOutcome::Failed;
    };
    if (!cn || cn->State() != 1)
        return fail("the database is not open");

    // The row is read and written in one transaction: SQLite's holds the
    // database's write lock from its start, PostgreSQL's the row from the read.
    const bool own = !cn->inTransaction();
    if (own && !cn->beginTransaction())
        return fail(cn->lastError());
    // Every way out after the transaction has begun and before the commit goes through here, so a
    // transaction begun above is not left open.
    const auto undo = [&](ChangeOutcome outcome, const QString& why = QString()) {
        if (own)
            cn->rollbackTransaction();
        if (!why.isEmpty() && error)
            *error = why;
        return outcome;
    };

    QStringList columns;
    for (const ColumnChange& c : changes)
        columns << bracket(c.column);
    // Without changes the key column is read instead, which keeps the Select valid and still shows
    // whether the row exists.
    if (columns.isEmpty())
        columns << bracket(keyColumn);
    QString read = "Select " + columns.join(",") + " From " + bracket(table) + " Where " + bracket(keyColumn) + "=?";
    if (cn->backend() == platform::db::Backend::PostgreSQL)
        read += " For Update";
    QStringList elsewhere;
    {
        // The block ends the read before the Update runs on the same connection.
        QSqlQuery rs(cn->database());
        rs.setForwardOnly(true);
        // Its failure is said as the connection's others are: a wait the
        // server refused counted as busy, a lost link as lost.
        if (!platform::db::runStatement(rs, cn->translate(read), {key}))
            return undo(ChangeOutcome::Failed, cn->failureText(platform::db::errorText(rs.lastError(), {key})));
        if (!rs.next())
            return undo(ChangeOutcome::NoRow);
        for (int i = 0; i < changes.size(); ++i) {
            const QVariant stored = rs.value(i);
            // Value i belongs to change i because the columns were joined in that order. With "A"
            // loaded and "B" to write, a stored "A" or "B" passes, and a stored "C" is a conflict.
            if (!sameStoredValue(stored, changes[i].loaded) && !sameStoredValue(stored, changes[i].value))
                elsewhere << changes[i].column;
        }
    }
    if (!elsewhere.isEmpty()) {
        if (changedElsewhere)
            *changedElsewhere = elsewhere;
        return undo(ChangeOutcome::ChangedElsewhere);
    }
    if (changes.isEmpty()) {
        if (affected)
            *affected = 1;
    } else {
        QVariantList values = lists.UpdateListValues();
        // The key goes last because its placeholder, in the where clause, follows those of the set
        // list.
        values << key;
        long touched = 0;
        if (!cn->execute("Update " + bracket(table) + " set " + lists.UpdateListGet() + " where " + bracket(keyColumn) +
                             "=?",
                         values, &touched))
            return undo(ChangeOutcome::Failed, cn->lastError());
        if (affected)
            *affected = touched;
        if (touched != 1)
            return undo(touched == 0 ? ChangeOutcome::NoRow : ChangeOutcome::Failed);
    }
    if (own && !cn->commitTransaction()) {
        // The text is taken before the rollback, so that it is the reason the commit failed.
        const QString why = cn->lastError();
        cn->rollbackTransaction();
        return fail(why);
    }
    return ChangeOutcome::Written;
}

}  // namespace records
