#pragma once
// Fresh empty databases for tests, on SQLite and, when test.sh has started a
// server (SCRIVANA_PG_HOST, SCRIVANA_PG_PORT, SCRIVANA_PG_USER), on PostgreSQL.
#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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
// Runs one statement as the server's superuser (as role, when given). The
// role is set by a statement of its own: Qt's driver reports only the first
// result of a text holding several statements, so a later failure would pass
// unseen.
inline bool serverAdmin(const QString& sql, const QString& database = "postgres", const QString& role = {})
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
            ok = (role.isEmpty() || q.exec("SET ROLE " + role)) && q.exec(sql);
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

// The PostgreSQL ODBC driver file as its package lists it (Unicode flavour),
// or empty when the package is not installed.
inline QString pgOdbcDriver()
{
    static const QString found = [] {
        QProcess dpkg;
        dpkg.start("dpkg", {"-L", "odbc-postgresql"});
        if (dpkg.waitForFinished(10000) && dpkg.exitCode() == 0)
            for (const QString& line : QString::fromUtf8(dpkg.readAllStandardOutput()).split('\n'))
                if (line.trimmed().endsWith("/psqlodbcw.so") && QFileInfo::exists(line.trimmed()))
                    return line.trimmed();
        for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", "/usr/lib/aarch64-linux-gnu/odbc/psqlodbcw.so"})
            if (QFileInfo::exists(QString::fromLatin1(p)))
                return QString::fromLatin1(p);
        return QString();
    }();
    return found;
}

// Test-local ODBC files naming one data source (default "ScrivTestPG") for a
// database on the test server: socket folder, port and database, never a
// password. ODBCSYSINI and ODBCINI point at them; the machine's own ODBC files
// are never read or written.
inline bool writeOdbcFiles(const QString& folder, const QString& database, const QString& dsn = "ScrivTestPG")
{
    QFile inst(folder + "/odbcinst.ini");
    QFile ini(folder + "/odbc.ini");
    if (!inst.open(QIODevice::WriteOnly | QIODevice::Truncate) || !ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    inst.write(("[PostgreSQL Unicode]\nDriver=" + pgOdbcDriver() + "\n").toUtf8());
    ini.write(("[" + dsn + "]\nDriver=PostgreSQL Unicode\nServername=" + qEnvironmentVariable("SCRIVANA_PG_HOST") +
               "\nPort=" + qEnvironmentVariable("SCRIVANA_PG_PORT", "5432") + "\nDatabase=" + database + "\n")
                  .toUtf8());
    qputenv("ODBCSYSINI", folder.toUtf8());
    qputenv("ODBCINI", (folder + "/odbc.ini").toUtf8());
    return true;
}

// An outside practice system on the test server, reached over ODBC: a
// database of its own, owned by a role that logs on with a password, and a
// test-local data source naming it. The ODBC driver manager keeps the folder
// of its files once read, so one folder serves the whole test process.
struct OutsideSource {
    QString database;
    QString role;
    QString password;
    QString dsn;
    bool ready = false;

    static bool available() { return serverAvailable() && !pgOdbcDriver().isEmpty(); }
    static QString odbcFolder()
    {
        static QTemporaryDir dir;
        return dir.path();
    }

    OutsideSource()
    {
        if (!available())
            return;
        const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12);
        database = "scriv_out_" + id;
        role = "scriv_outside_" + id;
        password = "Out$ide-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
        dsn = "ScrivOutside" + id;
        ready = serverAdmin("CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'") &&
                serverAdmin("CREATE DATABASE " + database + " OWNER " + role) && addDataSource();
    }
    // Adds this source's DSN to the process's odbc.ini. The driver manager
    // reads the file again only when its time stamp moves: each change moves
    // it on by a second.
    bool addDataSource() const
    {
        return addDataSourceNamed(dsn, qEnvironmentVariable("SCRIVANA_PG_HOST"),
                                  qEnvironmentVariable("SCRIVANA_PG_PORT", "5432").toInt());
    }
    // Another data source for this source's database, reached at that host
    // and port (a relay's); its name, empty when it could not be added.
    QString addDataSourceAt(const QString& host, int port) const
    {
        const QString name = dsn + "At" + QString::number(port);
        return addDataSourceNamed(name, host, port) ? name : QString();
    }
    bool addDataSourceNamed(const QString& name, const QString& host, int port) const
    {
        static QString sections;
        static QDateTime stamp = QDateTime::currentDateTime();
        sections += "[" + name + "]\nDriver=PostgreSQL Unicode\nServername=" + host + "\nPort=" + QString::number(port) +
                    "\nDatabase=" + database + "\n\n";
        if (!writeOdbcFiles(odbcFolder(), database, dsn))
            return false;
        QFile ini(odbcFolder() + "/odbc.ini");
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        ini.write(sections.toUtf8());
        ini.flush();
        stamp = stamp.addSecs(1);
        return ini.setFileTime(stamp, QFileDevice::FileModificationTime);
    }
    ~OutsideSource()
    {
        if (database.isEmpty())
            return;
        serverAdmin("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
        serverAdmin("DROP ROLE IF EXISTS " + role);
    }
    OutsideSource(const OutsideSource&) = delete;
    OutsideSource& operator=(const OutsideSource&) = delete;

    // The text a practice would give: data source, account and password.
    QString connectionText() const { return "DSN=" + dsn + ";UID=" + role + ";PWD=" + password; }
    // Runs a statement in the outside database as its owner.
    bool run(const QString& sql) const { return serverAdmin(sql, database, role); }
    // A patient table in the outside system's own naming: upper-case and
    // quoted mixed-case names, a date, Nulls and apostrophes. Row i (from 1):
    // "PATNO" 'P' + i in at least five digits, "LASTNAME" O'Name<i>, "First Name"
    // Given<i> (Null every fifth row), "DOB" 1950-01-01 + i days (Null every
    // seventh row), "SEX" 'F' for odd rows, 'M' for even ones, "Phone" Null
    // every third row, else '555-' + i.
    bool addPatientTable(const QString& table, long rows) const
    {
        QString quoted = table;
        quoted.replace('"', "\"\"");
        return run("CREATE TABLE \"" + quoted + "\" (\"PATNO\" varchar(20) PRIMARY KEY, \"LASTNAME\" varchar(50) NOT NULL, "
                   "\"First Name\" varchar(50), \"DOB\" date, \"SEX\" char(1), \"Phone\" varchar(20))") &&
               // lpad cuts a longer text down to the width: row 100000 would become P10000 again.
               run("INSERT INTO \"" + quoted + "\" SELECT 'P' || lpad(i::text, greatest(5, length(i::text)), '0'), "
                   "'O''Name' || i, "
                   "CASE WHEN i % 5 = 0 THEN NULL ELSE 'Given' || i END, "
                   "CASE WHEN i % 7 = 0 THEN NULL ELSE DATE '1950-01-01' + i END, "
                   "CASE WHEN i % 2 = 1 THEN 'F' ELSE 'M' END, "
                   "CASE WHEN i % 3 = 0 THEN NULL ELSE '555-' || i END FROM generate_series(1, " +
                   QString::number(rows) + ") AS i");
    }
};

}  // namespace dbtest
