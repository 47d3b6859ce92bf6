#pragma once
// Rows of one library table kept as text: a tab-separated UTF-8 file named after
// the table, its first line naming every column of the table's definition once,
// each further line one row (format described in resources/library/README.md).
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "LibraryDefinition.h"

namespace scrivlib {

struct RowsFile {
    QString table;                 // the table's name as its definition spells it
    QStringList header;            // column names, in file order
    QList<QVariantList> rows;      // values converted to the columns' types, in header order
};

// Undoes the escapes of one cell: "\N" alone is Null; "\n" a line break (stored
// as CR LF, the compose window's line break), "\t" a tab, "\\" a backslash.
// Any other backslash sequence is refused.
bool decodeCell(const QString& raw, QString& text, bool& isNull, QString* error);

// Turns a decoded cell into the value its column stores. An empty cell of a
// number, Yes/No or date column is Null; texts longer than the column's size,
// numbers that do not fit the column and unknown Yes/No words are refused.
bool convertCell(const DefinitionColumn& column, const QString& text, bool isNull, QVariant& value,
                 QString* error);

// Reads the rows of a table from their text. The header must name each column
// of the definition exactly once, and every row must have one cell per column.
bool parseRowsText(const QString& text, const DefinitionTable& table, RowsFile& rows, QString* error);

// Reads "<Table>.tsv"; the table is taken from the file's base name.
bool readRowsFile(const QString& path, const QList<DefinitionTable>& tables, RowsFile& rows, QString* error);

}  // namespace scrivlib
