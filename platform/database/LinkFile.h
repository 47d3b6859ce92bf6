#pragma once
// An installation on a PostgreSQL server keeps its file layout: the database file
// and the workgroup file are then small text files naming the server and the
// database. They never hold a password.
#include <QString>

namespace platform::db {

struct ServerLink {
    QString host;  // a host name, or the folder of a local socket
    int port = 5432;
    QString database;
};

bool isLinkFile(const QString& path);
bool readLinkFile(const QString& path, ServerLink& link);
bool writeLinkFile(const QString& path, const ServerLink& link);

// A server database named by its address, as a workstation that logs on to
// the server by its name keeps it for the other programs (its THE_DATABASE):
// "postgresql://<host>:<port>/<database>", the host possibly a socket folder.
QString serverAddress(const ServerLink& link);
// False for any other text (a path among them).
bool readServerAddress(const QString& text, ServerLink& link);
// The server database a THE_DATABASE value names: a link file or an address.
bool readServerLink(const QString& databasePath, ServerLink& link);

}  // namespace platform::db
