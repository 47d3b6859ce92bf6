/*
 * Turns a definition file and a folder of text tables into a library database and its list file.
 * The sources are read and checked first, so a mistake in them ends the build before any output is
 * created. The tables and rows then go into a database under a temporary name, in one transaction,
 * and the finished file is renamed before the list file is written. A step that fails returns
 * false and puts its message into the error pointer, which may be null.
 */
#include "LibraryBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "LibrarySetupList.h"

namespace scrivlib {

namespace {
void setBuilderError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}
}  // namespace

// The result is gathered in a local list and copied to rows only after every file has passed, so a
// failure leaves rows empty.
bool readLibraryRows(const QString& folder, const QList<DefinitionTable>& tables, QList<RowsFile>& rows,
                     QString* error)
{
    rows.clear();
    const QDir dir(folder);
    const QStringList files = dir.entryList({"*.tsv"}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        setBuilderError(error, folder + ": no table rows (*.tsv)");
        return false;
    }
    QList<RowsFile> read;
    for (const QString& name : files) {
        RowsFile r;
        if (!readRowsFile(dir.filePath(name), tables, r, error))
            return false;
        if (r.rows.isEmpty()) {
            setBuilderError(error, dir.filePath(name) + ": the table has no rows");
            return false;
        }
        // File names are matched to tables without regard to case, so "classes.tsv" and
        // "Classes.tsv" can both exist on a case-sensitive file system and mean one table. Both
        // carry the definition's spelling, so a plain comparison finds the clash.
        for (const RowsFile& other : read)
            if (other.table == r.table) {
                setBuilderError(error, folder + ": two files hold the rows of " + r.table);
                return false;
            }
        read << r;
    }
    // Changes the order from file name to definition. A defined table that has no rows file adds
    // nothing and is no error.
    for (const DefinitionTable& t : tables)
        for (const RowsFile& r : read)
            if (r.table == t.name)
                rows << r;
    return true;
}

bool loadLibraryTables(platform::db::Connection& cn, const QList<DefinitionTable>& tables,
                       const QList<RowsFile>& rows, QString* error)
{
    if (!cn.beginTransaction()) {
        setBuilderError(error, cn.lastError());
        return false;
    }
    for (const RowsFile& r : rows) {
        const DefinitionTable* table = findTable(tables, r.table);
        QString why;
        if (!table || !cn.createTable(table->name, columnSpecs(*table), &why)) {
            cn.rollbackTransaction();
            setBuilderError(error, "cannot create table " + r.table + ": " + why);
            return false;
        }
        QStringList names;
        QStringList marks;
        for (const QString& h : r.header) {
            names << cn.quoteIdentifier(h);
            marks << "?";
        }
        // The columns are listed in header order, the order of each row's values, so a file may
        // arrange them differently from the definition. Two columns give "VALUES (?, ?)".
        const QString sql = "INSERT INTO " + cn.quoteIdentifier(table->name) + " (" + names.join(", ") +
                            ") VALUES (" + marks.join(", ") + ")";
        for (int i = 0; i < r.rows.size(); ++i) {
            if (!cn.execute(sql, r.rows[i])) {
                // The message is fetched before the rollback, which is itself a call on the
                // connection and could replace it.
                const QString e = cn.lastError();
                cn.rollbackTransaction();
                setBuilderError(error, QString("%1, row %2: %3").arg(r.table).arg(i + 1).arg(e));
                return false;
            }
        }
    }
    if (!cn.commitTransaction()) {
        setBuilderError(error, cn.lastError());
        return false;
    }
    return true;
}

bool buildLibraryDelivery(const QString& definitionPath, const QString& sourceFolder, const QString& outFolder,
                          QString* error)
{
    QList<DefinitionTable> tables;
    if (!readDefinitionFile(definitionPath, tables, error))
        return false;
    LibraryInfo info;
    if (!readLibraryInfo(QDir(sourceFolder).filePath("library.txt"), info, error))
        return false;
    // The text goes no further here; the call makes unsuitable library details fail before
    // anything is written.
    QByteArray listText;
    if (!setupListText(info, listText, error))
        return false;
    QList<RowsFile> rows;
    if (!readLibraryRows(sourceFolder, tables, rows, error))
        return false;
    if (!QDir().mkpath(outFolder)) {
        setBuilderError(error, "cannot create " + outFolder);
        return false;
    }
    const QDir out(outFolder);
    const QString finalPath = out.filePath(info.stubName + ".mdb");
    const QString partPath = finalPath + ".part";
    // Clears what an interrupted build may have left under the temporary name.
    QFile::remove(partPath);
    bool loaded = false;
    {
        // The connection is closed and destroyed at the end of this block, before the file is
        // renamed or removed; Windows can refuse both while a file is open.
        platform::db::Connection cn;
        if (!cn.openFile(partPath, true)) {
            setBuilderError(error, cn.lastError());
            return false;
        }
        loaded = loadLibraryTables(cn, tables, rows, error);
        cn.close();
    }
    if (!loaded) {
        QFile::remove(partPath);
        return false;
    }
    // QFile::rename does not overwrite, so an earlier database has to go first.
    QFile::remove(finalPath);
    if (!QFile::rename(partPath, finalPath)) {
        QFile::remove(partPath);
        setBuilderError(error, "cannot write " + finalPath);
        return false;
    }
    return writeSetupList(out.filePath("Setup.LST"), info, error);
}

}  // namespace scrivlib
