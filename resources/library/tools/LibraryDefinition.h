#pragma once
// Definition sections of the specialty-library tables: a "[Table]" line, then one
// line "code,FieldName,caption,maxLength,typeWord,indexed" per column; a line of
// fewer than six items (an empty line) ends the table. This is a small reader of
// the same format the schema library reads, for the library build tool.
#include <QList>
#include <QStringList>
#include <QString>

#include "Connection.h"

namespace scrivlib {

struct DefinitionColumn {
    short code = 0;
    QString name;
    QString caption;
    short maxLength = 0;
    QString typeWord;
    short indexed = 0;
};

struct DefinitionTable {
    QString name;
    QList<DefinitionColumn> columns;

    // The column of that name (without regard to case, as the database compares), or null.
    const DefinitionColumn* column(const QString& columnName) const;
};

// Reads the sections the way the schema library does. False, with a message,
// when a numeric item is not a 16-bit whole number or a section line has no name.
bool parseDefinitionText(const QString& text, QList<DefinitionTable>& tables, QString* error);
bool readDefinitionFile(const QString& path, QList<DefinitionTable>& tables, QString* error);

// Faults of a definition text that the lenient reader would let through and that
// would lose or spoil a table in a generated database: a section line directly
// after a field line (swallowed as that table's end), a type word that table
// creation does not know, a table or column named twice, a table without columns.
QStringList definitionProblems(const QString& text);

// The table of that name (without regard to case), or null.
const DefinitionTable* findTable(const QList<DefinitionTable>& tables, const QString& name);

platform::db::ColumnSpec columnSpec(const DefinitionColumn& column);
QList<platform::db::ColumnSpec> columnSpecs(const DefinitionTable& table);

// The tables a specialty library delivers; the definition file holds the practice's other tables too.
inline const QStringList& libraryTableNames()
{
    static const QStringList names = {"Templates", "Insertables", "Classes", "UserFields",
                                      "UserFieldValues", "sysFldID", "VcCmds", "cmdMacros"};
    return names;
}

// Only the library's tables of a definition, in file order.
inline QList<DefinitionTable> onlyLibraryTables(const QList<DefinitionTable>& all)
{
    QList<DefinitionTable> out;
    for (const DefinitionTable& t : all)
        if (libraryTableNames().contains(t.name))
            out << t;
    return out;
}

}  // namespace scrivlib
