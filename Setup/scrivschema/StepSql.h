/*
 * Wraps one open connection so that a step reads as a plain run of calls, with no result to check
 * after each. Raw statements and queries go to the connection as written, while the schema helpers
 * first look up the catalog's spelling of the table or column. The wrapper keeps no state but the
 * connection pointer, and neither begins nor ends a transaction, so the caller must have one open
 * around the calls.
 */
#pragma once
// Statements of one upgrade step or conversion: any failure throws, so the
// step's transaction is rolled back whole by its runner.
#include <QList>
#include <QString>
#include <QVariant>

#include "Connection.h"
#include "Recordset.h"

namespace schemastep {
using platform::db::ColumnSpec;
using platform::db::Connection;
using platform::db::Recordset;

// The failure of one statement inside a step, with the database's reason.
struct StepFailed {
    QString description;
};

class StepSql {
public:
    explicit StepSql(Connection* cn) : cn(cn) {}
    void exec(const QString& sql, const QVariantList& params = {}, long* affected = nullptr)
    {
        if (!cn->execute(sql, params, affected))
            throw StepFailed{cn->lastError()};
    }
    QVariant scalar(const QString& sql, const QVariantList& params = {})
    {
        // Tells a failed query from a NULL result: NULL goes back to the caller as a value, only a
        // failure throws.
        bool ok = false;
        const QVariant v = cn->scalar(sql, params, &ok);
        if (!ok)
            throw StepFailed{cn->lastError()};
        return v;
    }
    // One above the highest number in the column: 42 after 41, and 1 for an empty table, where Max
    // gives NULL. Nothing is reserved, so a row must be inserted before the next call or the same
    // number comes again.
    qlonglong nextId(const QString& table, const QString& column)
    {
        const QVariant v = scalar("SELECT Max(" + column + ") FROM " + table);
        return v.isNull() ? 1 : qlonglong(v.toDouble()) + 1;
    }
    // Copies the whole result into memory, values in the order of the select list; the recordset
    // is gone on return, so the caller may change the same table while looping over the rows.
    QList<QVariantList> rows(const QString& sql, const QVariantList& params = {})
    {
        Recordset rs;
        QString err;
        if (!rs.open(*cn, sql, params, Recordset::Static, &err))
            throw StepFailed{err};
        QList<QVariantList> out;
        while (!rs.eof()) {
            QVariantList r;
            for (int i = 0; i < rs.fieldCount(); ++i)
                r << rs.value(i);
            out << r;
            rs.moveNext();
        }
        return out;
    }
    bool hasColumn(const QString& table, const QString& column)
    {
        // The table is tested first, so a missing table answers false.
        return cn->hasTable(table) && cn->hasColumn(cn->catalogTableName(table), column);
    }
    void addColumn(const QString& table, const ColumnSpec& c)
    {
        QString err;
        if (!cn->addColumn(cn->catalogTableName(table), c, &err))
            throw StepFailed{err};
    }
    void dropColumn(const QString& table, const QString& column)
    {
        QString err;
        const QString t = cn->catalogTableName(table);
        if (!cn->dropColumn(t, cn->catalogColumnName(t, column), &err))
            throw StepFailed{err};
    }
    // Whether an index of the table is on this one column (and unique, when asked).
    bool hasIndexOn(const QString& table, const QString& column, bool unique)
    {
        for (const platform::db::IndexInfo& i : cn->indexes(cn->catalogTableName(table)))
            if (i.columns.size() == 1 && i.columns.first().compare(column, Qt::CaseInsensitive) == 0 &&
                (i.unique || !unique))
                return true;
        return false;
    }
    // An index on one column, named as generation names it ("<table>_<column>").
    void createIndex(const QString& table, const QString& column, bool unique)
    {
        QString err;
        const QString t = cn->catalogTableName(table);
        // The index name takes the caller's spelling, the table and column the catalog's.
        if (!cn->createIndex(t, {table + "_" + column, unique, false, {cn->catalogColumnName(t, column)}}, &err))
            throw StepFailed{err};
    }
    void renameColumn(const QString& table, const QString& column, const QString& to)
    {
        QString err;
        const QString t = cn->catalogTableName(table);
        // The new name is passed as given, as no such column exists yet to look up.
        if (!cn->renameColumn(t, cn->catalogColumnName(t, column), to, &err))
            throw StepFailed{err};
    }
    // Not owned: it must not be null and must outlive this object.
    Connection* cn;
};

}  // namespace schemastep
