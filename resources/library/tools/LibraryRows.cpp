/*
 * Converts tab-separated text into typed rows for one table. The file's base name selects the
 * definition, the header assigns a column to each cell position, and each cell is first unescaped
 * and then converted to its column's type. Null travels as a separate flag between these two
 * steps, so a text column can tell an empty text from Null. Messages gain detail on the way out:
 * the cell gives the reason, the row adds line and column, and the file adds its path.
 */
#include "LibraryRows.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <cmath>
#include <limits>

namespace scrivlib {

namespace {
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}
}  // namespace

// Works on one cell after the text has been split at line breaks and tabs, so an escape is the
// only way to get a tab or line break into a value. A cell meant to hold the two characters \N as
// text is written \\N.
bool decodeCell(const QString& raw, QString& text, bool& isNull, QString* error)
{
    text.clear();
    // Null is recognised only when it is the whole cell; in "x\N" the loop below refuses it as an
    // unknown escape.
    isNull = raw == "\\N";
    if (isNull)
        return true;
    text.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != '\\') {
            text += c;
            continue;
        }
        if (i + 1 >= raw.size()) {
            setError(error, "a backslash ends the cell");
            return false;
        }
        const QChar e = raw[++i];
        if (e == 'n')
            text += "\r\n";
        else if (e == 't')
            text += '\t';
        else if (e == '\\')
            text += '\\';
        else {
            setError(error, QString("unknown escape \\%1").arg(e));
            return false;
        }
    }
    return true;
}

bool convertCell(const DefinitionColumn& column, const QString& text, bool isNull, QVariant& value,
                 QString* error)
{
    const QString& type = column.typeWord;
    const bool isText = type == "dbText" || type == "dbMemo";
    // An empty cell remains an empty text in dbText and dbMemo columns, where only \N gives Null.
    if (isNull || (!isText && text.isEmpty())) {
        value = QVariant();
        return true;
    }
    const QLocale c = QLocale::c();
    bool ok = false;
    if (type == "dbText") {
        // A length of 0 or less in the definition means 255 here. The size is that of the decoded
        // text, so an escaped line break counts as two characters.
        const int size = column.maxLength > 0 ? column.maxLength : 255;
        if (text.size() > size) {
            setError(error, QString("%1 characters do not fit the column's %2").arg(text.size()).arg(size));
            return false;
        }
        value = text;
        return true;
    }
    if (type == "dbMemo") {
        value = text;
        return true;
    }
    if (type == "dbInteger" || type == "dbLong") {
        // Read as 64 bits so that the column's own limits decide: 40000 is refused for dbInteger
        // and accepted for dbLong. Both ranges fit the int stored below.
        const qlonglong v = c.toLongLong(text, &ok);
        const qlonglong lo = type == "dbInteger" ? -32768 : std::numeric_limits<qint32>::min();
        const qlonglong hi = type == "dbInteger" ? 32767 : std::numeric_limits<qint32>::max();
        if (!ok || v < lo || v > hi) {
            setError(error, "\"" + text + "\" is not a whole number of the column's range");
            return false;
        }
        value = static_cast<int>(v);
        return true;
    }
    if (type == "dbSingle" || type == "dbDouble") {
        // The range check matters for dbSingle: 1e39 is a valid double but lies above the largest
        // float, about 3.4e38, so only dbDouble accepts it.
        const double v = c.toDouble(text, &ok);
        if (!ok || !std::isfinite(v) ||
            (type == "dbSingle" && std::fabs(v) > std::numeric_limits<float>::max())) {
            setError(error, "\"" + text + "\" is not a number");
            return false;
        }
        value = v;
        return true;
    }
    if (type == "dbBoolean") {
        // Stored as -1 and 0, as the program writes Yes/No values.
        if (text == "True" || text == "-1")
            value = -1;
        else if (text == "False" || text == "0")
            value = 0;
        else {
            setError(error, "\"" + text + "\" is not True, False, -1 or 0");
            return false;
        }
        return true;
    }
    if (type == "dbDate") {
        // The form with a time is tried first. A date alone, such as "2001-05-31", gets midnight
        // as its time, and an impossible day such as "2001-02-30" fails both forms.
        QDateTime d = QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss");
        if (!d.isValid())
            d = QDateTime::fromString(text, "yyyy-MM-dd");
        if (!d.isValid()) {
            setError(error, "\"" + text + "\" is not a date yyyy-MM-dd");
            return false;
        }
        value = d;
        return true;
    }
    setError(error, "unknown type word " + type);
    return false;
}

bool parseRowsText(const QString& text, const DefinitionTable& table, RowsFile& rows, QString* error)
{
    rows = RowsFile();
    rows.table = table.name;
    QString body = text;
    // A byte-order mark left in place would become part of the first column's name, and the header
    // check would refuse it.
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    QStringList lines = body.split('\n');
    // Without this, files with CR LF line ends would carry a CR in the last column name and in the
    // last cell of each row.
    for (QString& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    int first = 0;
    while (first < lines.size() && lines[first].isEmpty())
        ++first;
    if (first >= lines.size()) {
        setError(error, "no header line");
        return false;
    }
    rows.header = lines[first].split('\t');
    QList<const DefinitionColumn*> columns;
    QSet<QString> seen;
    for (const QString& name : rows.header) {
        const DefinitionColumn* col = nullptr;
        // Column names must match in case as well, unlike the table name taken from the file.
        for (const DefinitionColumn& c : table.columns)
            if (c.name == name)
                col = &c;
        if (!col) {
            setError(error, "header: " + name + " is not a column of " + table.name);
            return false;
        }
        if (seen.contains(name)) {
            setError(error, "header: " + name + " is named twice");
            return false;
        }
        seen.insert(name);
        columns << col;
    }
    // With the two checks above, this makes the header a rearrangement of the definition's
    // columns, so columns[k] describes cell k of every row.
    for (const DefinitionColumn& c : table.columns)
        if (!seen.contains(c.name)) {
            setError(error, "header: column " + c.name + " is missing");
            return false;
        }
    for (int i = first + 1; i < lines.size(); ++i) {
        // In a table with one column an empty cell is an empty line, so it makes no row.
        if (lines[i].isEmpty())
            continue;
        // Counts from the start of the file, including empty lines, so the number agrees with a
        // text editor.
        const QString where = QString("line %1: ").arg(i + 1);
        const QStringList cells = lines[i].split('\t');
        if (cells.size() != columns.size()) {
            setError(error, where + QString("%1 cells for %2 columns").arg(cells.size()).arg(columns.size()));
            return false;
        }
        QVariantList values;
        for (int k = 0; k < cells.size(); ++k) {
            QString decoded;
            bool isNull = false;
            QVariant v;
            QString why;
            if (!decodeCell(cells[k], decoded, isNull, &why) || !convertCell(*columns[k], decoded, isNull, v, &why)) {
                setError(error, where + columns[k]->name + ": " + why);
                return false;
            }
            values << v;
        }
        rows.rows << values;
    }
    return true;
}

// Only the last suffix is removed to get the table name. If parsing fails, rows may already hold
// the lines before the bad one, so callers should use it only on success.
bool readRowsFile(const QString& path, const QList<DefinitionTable>& tables, RowsFile& rows, QString* error)
{
    const QString name = QFileInfo(path).completeBaseName();
    const DefinitionTable* table = findTable(tables, name);
    if (!table) {
        setError(error, path + ": no definition for table " + name);
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, "cannot read " + path);
        return false;
    }
    QString why;
    if (!parseRowsText(QString::fromUtf8(f.readAll()), *table, rows, &why)) {
        setError(error, path + ": " + why);
        return false;
    }
    return true;
}

}  // namespace scrivlib
