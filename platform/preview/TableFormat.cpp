/*
 * Splits the two texts of a table, the column format and the cell body, at "|" and ";"; neither
 * function keeps any state, and a cell cannot itself hold a "|" or ";".
 */
#include "TableFormat.h"

namespace preview {

bool TableFormat::parseFormat(const QString& format, QList<TableColumn>& columns, QString* error)
{
    columns.clear();
    QString f = format.trimmed();
    if (f.endsWith(';'))
        f.chop(1);
    if (f.isEmpty()) {
        if (error)
            *error = "The table format has no columns.";
        return false;
    }
    for (const QString& part : f.split('|')) {
        TableColumn c;
        int i = 0;
        const QString p = part.trimmed();
        // Flags come in any order and the last alignment wins; "+<2000" stops with i at 2, so the
        // width is read from "2000".
        for (; i < p.size(); ++i) {
            const QChar ch = p.at(i);
            if (ch == '<')
                c.align = 0;
            else if (ch == '^')
                c.align = 1;
            else if (ch == '>')
                c.align = 2;
            else if (ch == '+')
                c.wrap = true;
            else
                break;
        }
        bool ok = false;
        c.width = p.mid(i).trimmed().toDouble(&ok);
        if (!ok || c.width <= 0 || c.width > 1e6) {
            if (error)
                *error = QString("Invalid table column \"%1\".").arg(p);
            // Columns read before the bad one stay in the list, so it counts only when true is
            // returned.
            return false;
        }
        columns << c;
    }
    return true;
}

QList<QStringList> TableFormat::parseRows(const QString& body)
{
    QList<QStringList> rows;
    if (body.isEmpty())
        return rows;
    QStringList parts = body.split(';');
    // The text after the last ";" is a row only when it holds something.
    if (parts.last().trimmed().isEmpty())
        parts.removeLast();
    for (const QString& row : parts)
        rows << row.split('|');
    return rows;
}

}  // namespace preview
