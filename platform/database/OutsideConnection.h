#pragma once
// The outside patient source: a database the practice keeps its patients in
// beside our own, named by a connection text and opened through this layer.
#include <QString>
#include <memory>

namespace platform::db {
class Connection;
}

// The outside source's connection text without any "PWD=" or "Password="
// part; *stripped tells whether one was removed.
QString stripConnectionPassword(const QString& connectionText, bool* stripped = nullptr);

// Opens an outside patient source. "Driver=QSQLITE;Database=<file>" opens a
// SQLite file and "Driver=QPSQL;Host=..;Port=..;Database=..;UID=.." a
// PostgreSQL database through Qt's own drivers; any other text goes to ODBC
// (unixODBC) as it stands, less a password part and an ADO "Provider=" part.
// The password is passed apart, never inside the text. Empty with *error set
// when it cannot be opened.
std::shared_ptr<platform::db::Connection> openOutsideConnection(const QString& connectionText,
                                                                const QString& password, QString* error);
