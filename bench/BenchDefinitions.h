#pragma once
// Tables of the source tree's definition file for benchmarks that build a
// practice or library database of their own: the file is read once, and a
// missing file or table ends the benchmark.
#include <QHash>
#include <QStringList>

#include "Connection.h"
#include "DefinitionFile.h"
#include "BuildPaths.h"

namespace benchdefs {

inline QList<platform::db::ColumnSpec> columnsOf(const QString& table)
{
    static const QHash<QString, QList<platform::db::ColumnSpec>> tables = [] {
        QHash<QString, QList<platform::db::ColumnSpec>> out;
        const TableCollection defs = ReadDefinitionFile(SCRIV_SOURCE_TBLDATA);
        if (!defs)
            qFatal("definition file unreadable");
        for (const auto& t : *defs)
            for (const auto& f : *t.Fields)
                out[t.tablename] << platform::db::ColumnSpec{f.FieldName, f.dataType, f.maxLength, f.indexed};
        return out;
    }();
    const auto it = tables.find(table);
    if (it == tables.end() || it->isEmpty())
        qFatal("no table %s in the definition file", qPrintable(table));
    return *it;
}

// Creates the named tables as the definition file has them; false when one fails.
inline bool createTables(platform::db::Connection& cn, const QStringList& names)
{
    for (const QString& name : names)
        if (!cn.createTable(name, columnsOf(name)))
            return false;
    return true;
}

}  // namespace benchdefs
