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

// The value of the connection text's "PWD=" or "Password=" part (braces
// removed), empty when it has none: the password travels apart from the text.
QString connectionPassword(const QString& connectionText);

// Why an outside source's connection text is refused, or empty when it may be
// opened: "Driver=QSQLITE;Database=<file>" with the file inside the
// installation root, "Driver=QPSQL;Host=..;Port=..;Database=..;UID=..", or
// "DSN=<name>[;UID=..]" naming a data source of the system's odbc.ini. Any
// other driver (a library path for the driver manager), file DSNs and other
// parts are refused.
QString outsideConnectionProblem(const QString& connectionText, const QString& installationRoot);

// Opens an outside patient source whose text passes outsideConnectionProblem,
// through Qt's own drivers or ODBC (unixODBC), less a password part and an ADO
// "Provider=" part. The password is passed apart, never inside the text. Empty
// with *error set when it is refused or cannot be opened.
std::shared_ptr<platform::db::Connection> openOutsideConnection(const QString& connectionText,
                                                                const QString& password,
                                                                const QString& installationRoot, QString* error);
