/*
 * Builds a database from tab-separated row files, one table per file. Each file is read into a
 * RowFile, its table is created from the matching definition, and its values are converted by
 * column type and bound to one INSERT statement. A null QString carries NULL from the reader to
 * the conversion, so null and empty text must stay distinct all the way. Everything goes into a
 * temporary file in one transaction, and that file takes the output's place only after the commit.
 */
#include "ResourceBuild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "Connection.h"
#include "DefinitionFile.h"

namespace rscbuild {

namespace {
bool fail(QString* error, const QString& why)
{
    // The constant false lets callers write both `return fail(...)` and `ok = fail(...)`.
    if (error)
        *error = why;
    return false;
}

// Only a field that is exactly \N is null. Otherwise a backslash followed by t, n or r gives the
// control character, and before anything else it just drops out, so \\N (two backslashes) yields
// the text \N. A single backslash at the end of the field is kept.
QString unescape(const QString& s, bool* isNull)
{
    *isNull = s == "\\N";
    if (*isNull)
        return QString();
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const QChar c = s[++i];
            out += c == 't' ? QChar('\t') : c == 'n' ? QChar('\n') : c == 'r' ? QChar('\r') : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The value bound for a column of the given type word; invalid when it does not fit.
bool convert(const QString& typeWord, const QString& text, bool isNull, QVariant& out)
{
    if (isNull) {
        out = QVariant();
        return true;
    }
    // The C locale keeps the decimal point a "." whatever the machine's regional settings are.
    // Empty text is no number and fails, so a missing number has to be written as \N.
    const QLocale c = QLocale::c();
    bool ok = true;
    if (typeWord == "dbInteger" || typeWord == "dbLong") {
        out = c.toLongLong(text.trimmed(), &ok);
    } else if (typeWord == "dbDouble" || typeWord == "dbSingle") {
        out = c.toDouble(text.trimmed(), &ok);
    } else if (typeWord == "dbBoolean") {
        // True is stored as -1. Only -1, 0, True and False (in any case) are accepted; a 1 is
        // refused.
        const QString t = text.trimmed();
        if (t == "-1" || t.compare("True", Qt::CaseInsensitive) == 0)
            out = -1;
        else if (t == "0" || t.compare("False", Qt::CaseInsensitive) == 0)
            out = 0;
        else
            ok = false;
    } else {
        // Type words not named above take the text as it stands, untrimmed and unchecked.
        out = text;
    }
    return ok;
}
}  // namespace

bool readRowFile(const QString& path, RowFile& out, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, "Cannot read " + path);
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    out = RowFile();
    bool header = true;
    int lineNo = 0;
    for (QString line : lines) {
        ++lineNo;
        if (line.endsWith('\r'))
            line.chop(1);
        // The newline that ends the file leaves an empty last element, which is skipped here like
        // other empty lines. The line number has already been counted, so messages still point to
        // the right line.
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split('\t');
        if (header) {
            for (const QString& p : parts) {
                if (p.trimmed().isEmpty())
                    return fail(error, path + ": empty column name in the first line");
                out.columns << p.trimmed();
            }
            header = false;
            continue;
        }
        if (parts.size() > out.columns.size())
            return fail(error, QString("%1:%2: more values than columns").arg(path).arg(lineNo));
        QStringList row;
        for (int i = 0; i < out.columns.size(); ++i) {
            // A line may stop early: with three columns, a line of two values gets NULL in the
            // third. Every stored row thus has exactly as many values as there are columns, which
            // the insert loop relies on when it indexes types by position.
            bool isNull = i >= parts.size();
            const QString v = isNull ? QString() : unescape(parts[i], &isNull);
            // Empty text is forced to a non-null QString, because isNull() is what later decides
            // between NULL and "".
            row << (isNull ? QString() : (v.isNull() ? QString("") : v));
        }
        out.rows << row;
    }
    if (header)
        return fail(error, path + ": no column names");
    return true;
}

bool buildResourceDatabase(const QString& definitionPath, const QString& rscDefsPath, const QString& rowsDir,
                           const QString& outPath, QString* error)
{
    const TableCollection defs = ReadDefinitionFile(definitionPath);
    if (!defs)
        return fail(error, "Cannot read the definition file " + definitionPath);
    TableCollection rscDefs = std::make_shared<QList<tableStructure>>();
    if (!rscDefsPath.isEmpty()) {
        rscDefs = ReadDefinitionFile(rscDefsPath);
        if (!rscDefs)
            return fail(error, "Cannot read the definition file " + rscDefsPath);
    }
    // The resource definitions are searched first, so a table defined in both files takes its
    // structure from there. Names match without regard to case.
    auto findTable = [&](const QString& name, tableStructure& t) {
        for (const TableCollection& list : {rscDefs, defs})
            for (const tableStructure& x : *list)
                if (x.tablename.compare(name, Qt::CaseInsensitive) == 0) {
                    t = x;
                    return true;
                }
        return false;
    };

    // An existing output file stays untouched while the new one is being built. A leftover of an
    // earlier run is removed first so that the build starts empty.
    const QString tmp = outPath + ".part";
    QFile::remove(tmp);
    QDir().mkpath(QFileInfo(outPath).absolutePath());
    bool ok = true;
    {
        // The connection lives in this inner block so that it is closed before the file is removed
        // or renamed below. Errors after the opening therefore set `ok` and break instead of
        // returning.
        platform::db::Connection cn;
        if (!cn.openFile(tmp, true))
            return fail(error, cn.lastError());
        cn.beginTransaction();
        const QStringList files = QDir(rowsDir).entryList({"*.tsv"}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            const QString table = QFileInfo(file).completeBaseName();
            tableStructure def;
            if (!findTable(table, def)) {
                ok = fail(error, file + ": no definition of table " + table);
                break;
            }
            RowFile rows;
            if (!readRowFile(rowsDir + "/" + file, rows, error)) {
                ok = false;
                break;
            }
            QList<platform::db::ColumnSpec> specs;
            // The table gets all columns of its definition, not just those the row file names;
            // columns the file leaves out are absent from the INSERT. Negative `indexed` values
            // are passed on as 0.
            for (const fieldStructure& fld : *def.Fields)
                specs << platform::db::ColumnSpec{fld.FieldName, fld.dataType, fld.maxLength,
                                                  fld.indexed > 0 ? fld.indexed : 0};
            QString err;
            if (!cn.createTable(def.tablename, specs, &err)) {
                ok = fail(error, def.tablename + ": " + err);
                break;
            }
            QStringList types, names, marks;
            for (const QString& col : rows.columns) {
                QString type;
                for (const fieldStructure& fld : *def.Fields)
                    if (fld.FieldName.compare(col, Qt::CaseInsensitive) == 0)
                        type = fld.dataType;
                // An empty type doubles as the sign that no defined field has this name.
                if (type.isEmpty()) {
                    ok = fail(error, file + ": " + col + " is not a column of " + def.tablename);
                    break;
                }
                types << type;
                names << cn.quoteIdentifier(col);
                marks << "?";
            }
            // The break above leaves only the column loop; this one leaves the file loop.
            if (!ok)
                break;
            const QString sql = "INSERT INTO " + cn.quoteIdentifier(def.tablename) + " (" + names.join(",") +
                                ") VALUES (" + marks.join(",") + ")";
            // The column names count as row 1, so the first data row is reported as row 2. Skipped
            // empty lines are not counted.
            int rowNo = 1;
            for (const QStringList& row : rows.rows) {
                ++rowNo;
                QVariantList values;
                for (int i = 0; i < row.size(); ++i) {
                    QVariant v;
                    if (!convert(types[i], row[i], row[i].isNull(), v)) {
                        ok = fail(error, QString("%1, row %2: '%3' is no value for %4 (%5)")
                                             .arg(file).arg(rowNo).arg(row[i], rows.columns[i], types[i]));
                        break;
                    }
                    values << v;
                }
                if (!ok)
                    break;
                if (!cn.execute(sql, values)) {
                    ok = fail(error, QString("%1, row %2: %3").arg(file).arg(rowNo).arg(cn.lastError()));
                    break;
                }
            }
            if (!ok)
                break;
        }
        if (ok && !cn.commitTransaction())
            ok = fail(error, cn.lastError());
    }
    if (!ok) {
        QFile::remove(tmp);
        return false;
    }
    // QFile::rename does not overwrite an existing file, so the old output has to go first.
    QFile::remove(outPath);
    if (!QFile::rename(tmp, outPath))
        return fail(error, "Cannot write " + outPath);
    return true;
}

}  // namespace rscbuild
