/*
 * Reads table definitions from text, finds tables and columns by name, and converts columns to the
 * form that table creation takes. The parser stops at the first error and returns no tables, while
 * the problem check goes through the whole text and collects messages. Both split lines with the
 * same helper and apply the same six-item rule, so a change to how one recognises a section or its
 * end must be made in the other too.
 */
#include "LibraryDefinition.h"

#include <QFile>
#include <QLocale>
#include <QSet>
#include <QStringList>

namespace scrivlib {

namespace {
// Only the empty piece after a final line break is dropped: "a\r\n\r\nb\n" gives "a", "" and "b".
// Empty lines inside the text must stay, because they end tables and count in line numbers.
QStringList splitLines(const QString& text)
{
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

// Reads with the C locale, so the user's regional settings have no influence. Spaces around the
// item are allowed: " 50 " gives 50, while 32768 is refused and leaves out unchanged.
bool toShort(const QString& item, short& out)
{
    bool ok = false;
    const int v = QLocale::c().toInt(item.trimmed(), &ok);
    if (!ok || v < -32768 || v > 32767)
        return false;
    out = static_cast<short>(v);
    return true;
}
}  // namespace

// The pointer leads into columns and is valid only as long as that list is not changed.
const DefinitionColumn* DefinitionTable::column(const QString& columnName) const
{
    for (const DefinitionColumn& c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

bool parseDefinitionText(const QString& text, QList<DefinitionTable>& tables, QString* error)
{
    tables.clear();
    const QStringList lines = splitLines(text);
    int i = 0;
    while (i < lines.size()) {
        // The index moves on as the line is taken, so in the messages below it is already the line
        // number counted from 1.
        const QString line = lines[i++];
        if (!line.contains('['))
            continue;
        if (line.size() < 2) {
            if (error)
                *error = QString("line %1: a section line needs a name").arg(i);
            tables.clear();
            return false;
        }
        DefinitionTable table;
        // Cuts off the first and last character without looking at them: "[Classes]" gives
        // "Classes". Nothing may therefore stand before or after the brackets.
        table.name = line.mid(1, line.size() - 2);
        while (i < lines.size()) {
            const QStringList items = lines[i++].split(',');
            // "4,Name,,50,dbText,0" has exactly six items. Further items are ignored, and a comma
            // inside a caption would shift the items after it.
            if (items.size() < 6)
                break;  // the line ends the table and is not looked at again
            DefinitionColumn c;
            if (!toShort(items[0], c.code) || !toShort(items[3], c.maxLength) || !toShort(items[5], c.indexed)) {
                if (error)
                    *error = QString("line %1: field class, length and index kind must be whole numbers").arg(i);
                tables.clear();
                return false;
            }
            c.name = items[1];
            c.caption = items[2];
            c.typeWord = items[4];
            table.columns.append(c);
        }
        // Reached at the end of the text too, so the last table needs no closing line. A table
        // without columns is also kept.
        tables.append(table);
    }
    return true;
}

bool readDefinitionFile(const QString& path, QList<DefinitionTable>& tables, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    return parseDefinitionText(QString::fromUtf8(f.readAll()), tables, error);
}

QStringList definitionProblems(const QString& text)
{
    QStringList problems;
    const QStringList lines = splitLines(text);
    QSet<QString> tableNames;
    QSet<QString> columnNames;
    QString table;
    bool inTable = false;
    int fields = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const QString where = QString("line %1: ").arg(i + 1);
        if (!inTable) {
            if (line.contains('[')) {
                table = line.mid(1, line.size() - 2);
                // Names are compared in lower case because findTable ignores case and returns the
                // first match, which would hide a second table of the same name.
                if (tableNames.contains(table.toLower()))
                    problems << where + "table " + table + " is defined twice";
                tableNames.insert(table.toLower());
                columnNames.clear();
                inTable = true;
                fields = 0;
            } else if (!line.trimmed().isEmpty()) {
                problems << where + "text outside a table is skipped";
            }
            continue;
        }
        const QStringList items = line.split(',');
        if (items.size() >= 6) {
            ++fields;
            short n = 0;
            if (!toShort(items[0], n) || !toShort(items[3], n) || !toShort(items[5], n))
                problems << where + "field class, length and index kind must be whole numbers";
            if (!platform::db::isKnownTypeWord(items[4]))
                problems << where + "unknown type word " + items[4];
            if (columnNames.contains(items[1].toLower()))
                problems << where + "column " + items[1] + " of " + table + " is defined twice";
            columnNames.insert(items[1].toLower());
            continue;
        }
        if (fields == 0)
            problems << where + "table " + table + " has no columns";
        // The line is used up as the table's end, as in the parser. With "[B]" directly after a
        // field of A, the fields of B are then reported as text outside a table.
        if (line.contains('['))
            problems << where + "section line directly after table " + table + " is taken as its end";
        else if (!line.trimmed().isEmpty())
            problems << where + "line ends table " + table + " but is not empty";
        inTable = false;
    }
    // A table still open at the end of the text has met no closing line, so the check for columns
    // is made here.
    if (inTable && fields == 0)
        problems << "table " + table + " has no columns";
    return problems;
}

// Returns a pointer into the caller's list, so that list must outlive it and stay unchanged.
const DefinitionTable* findTable(const QList<DefinitionTable>& tables, const QString& name)
{
    for (const DefinitionTable& t : tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// The code and caption are not passed on to table creation.
platform::db::ColumnSpec columnSpec(const DefinitionColumn& column)
{
    return {column.name, column.typeWord, column.maxLength, column.indexed};
}

QList<platform::db::ColumnSpec> columnSpecs(const DefinitionTable& table)
{
    QList<platform::db::ColumnSpec> specs;
    for (const DefinitionColumn& c : table.columns)
        specs << columnSpec(c);
    return specs;
}

}  // namespace scrivlib
