#include "LinkFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include "settings.h"

namespace platform::db {

namespace {
const char kHeader[] = "[ScrivanaServerLink]";
}

bool isLinkFile(const QString& path)
{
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
    if (l.database.isEmpty() || l.port <= 0)
        return false;
    link = l;
    return true;
}

bool writeLinkFile(const QString& path, const ServerLink& link)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&f);
    out << kHeader << "\n"
        << "Driver=PostgreSQL\n"
        << "Host=" << link.host << "\n"
        << "Port=" << link.port << "\n"
        << "Database=" << link.database << "\n";
    out.flush();
    // In the practice's Database folder, by its rule.
    return f.commit() && platform::settings::keepPrivate(path);
}

}  // namespace platform::db
