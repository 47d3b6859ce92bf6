#pragma once
// A server practice's backup is the server's dump of its database (pg_dump's
// own format). What it holds is read back through the server's pg_restore,
// started with an argument vector: its tables, and the rows of those asked for.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform::db {

// The server's program of that name: on the path, else in the installed
// server's folders. Empty when there is none.
QString serverProgram(const QString& name);

// Whether the file begins as a server's dump does.
bool isServerDump(const QString& path);

// The tables whose data the dump holds, as it names them (a server keeps its
// names in small letters). False with the program's words in *error.
// `waiting` is called about every 100 ms while pg_restore runs.
bool dumpTables(const QString& restoreTool, const QString& dump, QStringList* tables, QString* error,
                const std::function<void()>& waiting = {});

// Hands each data line of each of `tables` (every table when empty) in the
// dump to `row`: the table as the dump names it, its columns and the line
// (values parted by tabs, a Null written \N). `table`, when given, meets each
// table first (an empty one too) with its columns. False with the program's
// words in *error.
bool readDumpData(const QString& restoreTool, const QString& dump, const QStringList& tables,
                  const std::function<void(const QString&, const QStringList&, const QByteArray&)>& row,
                  QString* error, const std::function<void()>& waiting = {},
                  const std::function<void(const QString&, const QStringList&)>& table = {});

// The database a dump was made of, as its header names it (archive
// versions 1.10 on); empty when it cannot be read.
QString serverDumpDatabase(const QString& path);

// The values table that a data line of the field groups (DBFieldGroups)
// names in its TableName column, as stored and trimmed; empty when none.
QString dumpGroupTable(const QStringList& columns, const QByteArray& line);

// The place of the column named `name` (in any case) among a data line's
// columns; -1 when there is none.
int dumpColumn(const QStringList& columns, const QString& name);
// The value in place `at` of a data line, as it was stored; a null QString
// when it holds Null or the line has no such place.
QString dumpField(const QByteArray& line, int at);

// A value of a data line as it was stored.
QString dumpValue(const QByteArray& field);

}  // namespace platform::db
