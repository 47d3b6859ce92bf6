/*
 * Reads and writes the two texts that can name a server database: a small link file and a one-line
 * address. Both readers fill a local ServerLink and copy it to the caller's only once every check
 * has passed, so a failed read leaves the caller's link as it was. readServerLink tries the
 * address form first and opens the text as a file path only when that fails.
 */
#include "LinkFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include "settings.h"

namespace platform::db {

namespace {
const char kHeader[] = "[ScrivanaServerLink]";
const char kAddressScheme[] = "postgresql://";
}

bool isLinkFile(const QString& path)
{
    // Opened without text mode and compared byte for byte: the header must stand at the very
    // start, while readLinkFile also accepts blanks around it.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(sizeof(kHeader) - 1) == QByteArray(kHeader);
}

bool readLinkFile(const QString& path, ServerLink& link)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&f);
    if (in.readLine().trimmed() != kHeader)
        return false;
    ServerLink l;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const int eq = line.indexOf('=');
        // Skips lines without "=" and lines that start with it.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == "host")
            l.host = value;
        else if (key == "port")
            l.port = value.toInt();
        else if (key == "database")
            l.database = value;
    }
    // A file without a Port line keeps the default 5432; a port that is no number becomes 0 and is
    // refused here.
    if (l.database.isEmpty() || l.port <= 0)
        return false;
    link = l;
    return true;
}

bool writeLinkFile(const QString& path, const ServerLink& link)
{
    // The text goes to a temporary file that replaces the old one at commit, so a failed write
    // leaves the old link file whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&f);
    out << kHeader << "\n"
        << "Driver=PostgreSQL\n"
        << "Host=" << link.host << "\n"
        << "Port=" << link.port << "\n"
        << "Database=" << link.database << "\n";
    // The stream has its own buffer, which must reach the file before commit.
    out.flush();
    // In the practice's Database folder, by its rule.
    return f.commit() && platform::settings::keepPrivate(path);
}

QString serverAddress(const ServerLink& link)
{
    return kAddressScheme + link.host + ":" + QString::number(link.port) + "/" + link.database;
}

bool readServerAddress(const QString& text, ServerLink& link)
{
    if (!text.startsWith(kAddressScheme))
        return false;
    const QString rest = text.mid(int(sizeof(kAddressScheme)) - 1);
    // The database is the last part, the port the number before it: a
    // socket folder as the host has slashes of its own.
    const int slash = rest.lastIndexOf('/');
    // Searching backwards from the slash: "/run/pg:5432/db" has its last slash at 12 and the colon
    // at 7, giving host "/run/pg" and port 5432.
    const int colon = slash < 0 ? -1 : rest.lastIndexOf(':', slash);
    if (colon <= 0)
        return false;
    bool ok = false;
    ServerLink l;
    l.host = rest.left(colon);
    l.port = rest.mid(colon + 1, slash - colon - 1).toInt(&ok);
    l.database = rest.mid(slash + 1);
    if (!ok || l.port <= 0 || l.port > 65535 || l.database.isEmpty() || l.database.contains('/'))
        return false;
    link = l;
    return true;
}

bool readServerLink(const QString& databasePath, ServerLink& link)
{
    return readServerAddress(databasePath, link) || readLinkFile(databasePath, link);
}

}  // namespace platform::db
