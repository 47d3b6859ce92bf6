#pragma once
// The table syntax of the preview control: a format of columns separated by
// "|" and ended by ";", each its flags ("<" left, "^" centred, ">" right, "+"
// cells wrap) then its width in twips (decimals allowed); a body of cells
// separated by "|" and rows ended by ";".
#include <QList>
#include <QString>
#include <QStringList>

namespace preview {

struct TableColumn {
    int align = 0;  // 0 left, 1 centred, 2 right
    bool wrap = false;
    double width = 0;
};

class TableFormat {
public:
    // False, and *error set, for a format that is not in the syntax.
    static bool parseFormat(const QString& format, QList<TableColumn>& columns, QString* error);
    // Rows of cells; an empty text gives no rows.
    static QList<QStringList> parseRows(const QString& body);
};

}  // namespace preview
