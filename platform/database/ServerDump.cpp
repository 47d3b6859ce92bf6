/*
 * Gets at a PostgreSQL dump in two ways: by running pg_restore and parsing the text it prints, and
 * by decoding the first bytes of the file for the database's name. readDumpData passes data lines
 * on undecoded, with the columns of their table. A callback finds a column's place with dumpColumn
 * and gives it to dumpField, which cuts out that one value and has dumpValue undo the escapes.
 */
#include "ServerDump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace platform::db {

namespace {
// The first lines of a program's complaint.
QString firstLines(const QByteArray& text)
{
    QStringList lines = QString::fromLocal8Bit(text).trimmed().split('\n');
    while (lines.size() > 3)
        lines.removeLast();
    return lines.join(" ");
}

// Waits for a started program to end, calling `waiting` between slices.
bool waitFor(QProcess& p, const std::function<void()>& waiting)
{
    // False means only that the program did not start; how it ended is for the caller to check.
    if (!p.waitForStarted())
        return false;
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(100))
        if (waiting && p.state() != QProcess::NotRunning)
            waiting();
    return true;
}
}  // namespace

QString serverProgram(const QString& name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    // Sorted by name in reverse, so that 16 is tried before 15.
    const QStringList versions = QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                                         QDir::Name | QDir::Reversed);
    for (const QString& v : versions) {
        const QString path = "/usr/lib/postgresql/" + v + "/bin/" + name;
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

bool isServerDump(const QString& path)
{
    QFile f(path);
    return QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly) && f.read(5) == "PGDMP";
}

bool dumpTables(const QString& restoreTool, const QString& dump, QStringList* tables, QString* error,
                const std::function<void()>& waiting)
{
    // Its table of contents: "<id>; <oid> <oid> TABLE DATA <schema> <table> <owner>".
    QProcess list;
    list.start(restoreTool, {"--list", dump});
    if (!waitFor(list, waiting) || list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0) {
        if (error)
            *error = list.error() == QProcess::FailedToStart ? restoreTool + " could not be started."
                                                             : firstLines(list.readAllStandardError());
        return false;
    }
    // In "4021; 0 16390 TABLE DATA public visits owner" this captures "visits". The multiline
    // option lets ^ match at the start of each line of the listing.
    static const QRegularExpression entry("^\\d+; \\d+ \\d+ TABLE DATA \\S+ (\\S+) ",
                                          QRegularExpression::MultilineOption);
    // Cleared only once the program has succeeded; after a failure the caller's list is as it was.
    tables->clear();
    for (auto it = entry.globalMatch(QString::fromUtf8(list.readAllStandardOutput())); it.hasNext();)
        *tables << it.next().captured(1);
    return true;
}

bool readDumpData(const QString& restoreTool, const QString& dump, const QStringList& tables,
                  const std::function<void(const QString&, const QStringList&, const QByteArray&)>& row,
                  QString* error, const std::function<void()>& waiting,
                  const std::function<void(const QString&, const QStringList&)>& onTable)
{
    // The data as text: one line a row, between the table's COPY line and a
    // line "\." (a line break in a value is written \n).
    QStringList args{"--data-only", "--file=-"};
    for (const QString& t : tables)
        args << "--table=" + t;
    args << dump;
    QProcess p;
    p.start(restoreTool, args);
    if (!p.waitForStarted()) {
        if (error)
            *error = restoreTool + " could not be started.";
        return false;
    }
    QString table;
    QStringList columns;
    auto readLines = [&] {
        // Only complete lines are taken. The front part of a line still arriving stays in the
        // process's buffer until a later pass.
        while (p.canReadLine()) {
            QByteArray line = p.readLine();
            if (line.endsWith('\n'))
                line.chop(1);
            // A non-empty table name means we are inside that table's data. This is tested first,
            // so that a row whose text starts with "COPY " is not taken for a new header.
            if (!table.isEmpty()) {
                if (line == "\\.")
                    table.clear();
                else
                    row(table, columns, line);
            } else if (line.startsWith("COPY ")) {
                // COPY public."Patients" ("PatientID", "lastName") FROM stdin;
                const QString copy = QString::fromUtf8(line.mid(5));
                // From public."Patients" the part after the last dot is taken and its quotes
                // dropped, leaving Patients.
                table = copy.section(' ', 0, 0).section('.', -1);
                table.remove('"');
                const int open = copy.indexOf('(');
                const int close = copy.lastIndexOf(") FROM");
                columns.clear();
                if (open >= 0 && close > open)
                    for (QString c : copy.mid(open + 1, close - open - 1).split(','))
                        columns << c.trimmed().remove('"');
                if (onTable)
                    onTable(table, columns);
            }
        }
    };
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        readLines();
        if (waiting && p.state() != QProcess::NotRunning)
            waiting();
    }
    // Picks up lines that came in between the last read and the program's end.
    readLines();
    // The outcome is known only now, so false may follow after many rows have already been handed
    // to `row`.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = firstLines(p.readAllStandardError());
        return false;
    }
    return true;
}

QString serverDumpDatabase(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray h = f.read(4096);
    // "PGDMP", the version's three numbers, the sizes of an integer and an
    // offset, the format; then the compression, the time made and the name.
    if (h.size() < 11 || !h.startsWith("PGDMP") || h[5] != 1 || h[6] < 10)
        return {};
    // The limit of 8 bytes keeps an integer within the qint64 it is gathered in.
    const int intSize = h[8];
    if (intSize < 1 || intSize > 8)
        return {};
    int at = 11;
    // An integer is a sign byte and its bytes, the least significant first.
    const auto readInt = [&](qint64* value) {
        // With an integer size of 4 each integer takes 5 bytes: 0, 5, 0, 0, 0 reads as 5 and moves
        // `at` on by 5. One that would run past the bytes read is refused.
        if (at + 1 + intSize > h.size())
            return false;
        qint64 n = 0;
        for (int i = intSize - 1; i >= 0; --i)
            n = (n << 8) | uchar(h[at + 1 + i]);
        if (value)
            *value = h[at] ? -n : n;
        at += 1 + intSize;
        return true;
    };
    if (h[6] >= 15)
        at += 1;  // the compression, one byte from 1.15 on
    else if (!readInt(nullptr))
        return {};
    // The time made is stored as seven integers; they are read only to get past them.
    for (int i = 0; i < 7; ++i)
        if (!readInt(nullptr))
            return {};
    qint64 length = 0;
    // The name is its length followed by its bytes. A negative length means no text, and a name
    // reaching beyond the bytes read is not cut short but given up.
    if (!readInt(&length) || length < 0 || at + length > h.size())
        return {};
    return QString::fromUtf8(h.mid(at, int(length)));
}

QString dumpValue(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // A backslash as the very last byte has nothing to escape and is kept.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        // A character without a meaning of its own stands for itself, so a doubled backslash
        // becomes one.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'b' ? '\b' : c == 'f' ? '\f' : c == 'v' ? '\v' : c;
    }
    return QString::fromUtf8(out);
}

int dumpColumn(const QStringList& columns, const QString& name)
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString dumpField(const QByteArray& line, int at)
{
    if (at < 0)
        return {};
    // (Found by its tabs: a line may hold a long text in another place.)
    qsizetype from = 0;
    // For place 2 of "7<tab>\N<tab>x" the tabs at 1 and 4 are passed and the value starts at 5.
    // Tabs inside values are written \t, so a real one always parts two values.
    for (int i = 0; i < at; ++i) {
        from = line.indexOf('\t', from);
        if (from < 0)
            return {};
        ++from;
    }
    qsizetype to = line.indexOf('\t', from);
    if (to < 0)
        to = line.size();
    const QByteArray field = line.mid(from, to - from);
    // Compared before the escapes are undone: a stored text of backslash and N is written with the
    // backslash doubled and so stays distinct from Null.
    if (field == "\\N")
        return {};
    const QString value = dumpValue(field);
    // An empty text is a value, not a Null.
    return value.isNull() ? QString("") : value;
}

QString dumpGroupTable(const QStringList& columns, const QByteArray& line)
{
    // Without such a column the place is -1, for which dumpField gives a null text.
    return dumpField(line, dumpColumn(columns, "TableName")).trimmed();
}

}  // namespace platform::db
