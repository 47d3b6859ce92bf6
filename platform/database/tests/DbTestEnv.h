#pragma once
// Fresh empty databases for tests, on SQLite and, when test.sh has started a
// server (SCRIVANA_PG_HOST, SCRIVANA_PG_PORT, SCRIVANA_PG_USER), on PostgreSQL.
#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <string>

#include "Connection.h"
#include "LinkFile.h"

namespace dbtest {

enum class Kind { SQLite, PostgreSQL };

inline std::string kindName(Kind k) { return k == Kind::SQLite ? "SQLite" : "PostgreSQL"; }

inline bool serverAvailable() { return !qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty(); }

inline platform::db::ServerLink serverLink(const QString& database)
{
    platform::db::ServerLink l;
    l.host = qEnvironmentVariable("SCRIVANA_PG_HOST");
    l.port = qEnvironmentVariable("SCRIVANA_PG_PORT", "5432").toInt();
    l.database = database;
    return l;
}

inline QString superUser() { return qEnvironmentVariable("SCRIVANA_PG_USER", "postgres"); }

// Runs one statement as the server's superuser on its maintenance database.
inline bool serverAdmin(const QString& sql, const QString& database = "postgres")
{
    const QString name = "scriv_admin_" + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(qEnvironmentVariable("SCRIVANA_PG_HOST"));
        db.setPort(qEnvironmentVariable("SCRIVANA_PG_PORT", "5432").toInt());
        db.setDatabaseName(database);
        db.setUserName(superUser());
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A new empty database of the given kind, dropped when the object goes.
struct ScratchDb {
    Kind kind;
    QTemporaryDir dir;
    QString pgName;
    std::unique_ptr<platform::db::Connection> cn;

    explicit ScratchDb(Kind k) : kind(k)
    {
        if (kind == Kind::SQLite) {
            cn = std::make_unique<platform::db::Connection>();
            cn->openFile(dir.path() + "/scratch.db", true);
            return;
        }
        pgName = "scriv_t_" + QUuid::createUuid().toString(QUuid::Id128).left(16);
        serverAdmin("CREATE DATABASE " + pgName);
        serverAdmin("CREATE EXTENSION IF NOT EXISTS citext", pgName);
        cn = std::make_unique<platform::db::Connection>();
        cn->openServer(serverLink(pgName), superUser(), QString());
    }
    ~ScratchDb()
    {
        cn.reset();
        if (kind == Kind::PostgreSQL)
            serverAdmin("DROP DATABASE IF EXISTS " + pgName + " WITH (FORCE)");
    }
};

}  // namespace dbtest

// Parameterised over both backends; PostgreSQL cases skip when no server runs.
#define SCRIV_SKIP_WITHOUT_SERVER(kind)                                                 \
    if ((kind) == dbtest::Kind::PostgreSQL && !dbtest::serverAvailable())                \
    GTEST_SKIP() << "no PostgreSQL server for this run"

namespace dbtest {

// The PostgreSQL ODBC driver file, or empty when the package is not installed.
inline QString pgOdbcDriver()
{
    for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", "/usr/lib/aarch64-linux-gnu/odbc/psqlodbcw.so"})
        if (QFileInfo::exists(QString::fromLatin1(p)))
            return QString::fromLatin1(p);
    return {};
}

// Test-local ODBC files naming one data source "ScrivTestPG" for a database on
// the test server; the machine's own ODBC files are never read or written.
inline bool writeOdbcFiles(const QString& folder, const QString& database)
{
    QFile inst(folder + "/odbcinst.ini");
    QFile ini(folder + "/odbc.ini");
    if (!inst.open(QIODevice::WriteOnly | QIODevice::Truncate) || !ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    inst.write(("[PostgreSQL Unicode]\nDriver=" + pgOdbcDriver() + "\n").toUtf8());
    ini.write(("[ScrivTestPG]\nDriver=PostgreSQL Unicode\nServername=" + qEnvironmentVariable("SCRIVANA_PG_HOST") +
               "\nPort=" + qEnvironmentVariable("SCRIVANA_PG_PORT", "5432") + "\nDatabase=" + database + "\n")
                  .toUtf8());
    qputenv("ODBCSYSINI", folder.toUtf8());
    qputenv("ODBCINI", (folder + "/odbc.ini").toUtf8());
    return true;
}

}  // namespace dbtest
