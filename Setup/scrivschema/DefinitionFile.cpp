#include "DefinitionFile.h"

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <cmath>

bool parseDefinitionInteger(const QString& item, short& out)
{
    const QString t = item.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(d))
        return false;
    const double r = std::nearbyint(d);  // half to even, as the whole-number conversion does
    if (r < -32768.0 || r > 32767.0)
        return false;
    out = static_cast<short>(r);
    return true;
}

namespace {
// Lines as the file holds them: CR LF or LF endings, the last line may lack one.
QStringList readLines(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the ending of the last line is not a line of its own
    for (QString& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}
}  // namespace

TableCollection ReadDefinitionFile(const QString& path)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return nullptr;
    const QStringList lines = readLines(f.readAll());
    f.close();

    auto result = std::make_shared<QList<tableStructure>>();
    int i = 0;
    const int n = lines.size();
    while (i < n) {
        const QString line = lines[i++];
        if (!line.contains('['))
            continue;
        if (line.size() < 2)
            return nullptr;  // no name can be taken from it
        tableStructure table;
        table.tablename = line.mid(1, line.size() - 2);
        while (i < n) {
            const QStringList items = lines[i++].split(',');
            if (items.size() < 6)
                break;  // this line ends the table and is not looked at again
            fieldStructure fld;
            if (!parseDefinitionInteger(items[0], fld.Code) || !parseDefinitionInteger(items[3], fld.maxLength) ||
                !parseDefinitionInteger(items[5], fld.indexed))
                return nullptr;
            fld.FieldName = items[1];
            fld.fieldCaption = items[2];
            fld.dataType = items[4];
            table.Fields->append(fld);
        }
        result->append(table);
    }
    return result;
}
