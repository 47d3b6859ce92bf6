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

}  // namespace platform::db
