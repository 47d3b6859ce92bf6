/*
 * Asks the ODBC driver manager for its drivers and data sources, and works out where the user's
 * and the system's odbc.ini lie. Both lists run through one loop, listOdbc, which is handed the
 * driver manager call to repeat and makes and frees an environment of its own each time. The path
 * functions only build a path and do not check that the file exists.
 */
#include "OdbcCatalog.h"

#include <QDir>
#include <sql.h>
#include <sqlext.h>

namespace platform::db {
namespace {

// Walks one of the driver manager's lists (drivers or data sources) on a fresh environment.
template <typename Fetch>
bool listOdbc(QStringList* names, QString* error, Fetch fetch)
{
    // Cleared first, so a failed start leaves an empty list; a failure further on leaves the names
    // read until then, and only the return value tells such a list from a whole one.
    names->clear();
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        if (error)
            *error = "The ODBC driver manager cannot be started.";
        return false;
    }
    // The version must be declared before the environment is used for listing; the driver manager
    // refuses the calls otherwise.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR name[512] = {0};
        SQLCHAR other[1024] = {0};
        SQLSMALLINT nameLen = 0, otherLen = 0;
        const SQLRETURN rc = fetch(env, direction, name, SQLSMALLINT(sizeof(name)), &nameLen, other,
                                   SQLSMALLINT(sizeof(other)), &otherLen);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            if (error)
                *error = "The ODBC driver manager could not list its entries.";
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            return false;
        }
        const QString n = QString::fromLocal8Bit(reinterpret_cast<const char*>(name));
        // A name reported more than once is kept once, at its first place.
        if (!n.isEmpty() && !names->contains(n))
            names->append(n);
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return true;
}

}  // namespace

bool odbcDrivers(QStringList* names, QString* error)
{
    return listOdbc(names, error,
                    [](SQLHENV env, SQLUSMALLINT dir, SQLCHAR* n, SQLSMALLINT nMax, SQLSMALLINT* nLen,
                       SQLCHAR* o, SQLSMALLINT oMax, SQLSMALLINT* oLen) {
                        return SQLDrivers(env, dir, n, nMax, nLen, o, oMax, oLen);
                    });
}

bool odbcDataSources(QStringList* names, QString* error)
{
    return listOdbc(names, error,
                    [](SQLHENV env, SQLUSMALLINT dir, SQLCHAR* n, SQLSMALLINT nMax, SQLSMALLINT* nLen,
                       SQLCHAR* o, SQLSMALLINT oMax, SQLSMALLINT* oLen) {
                        return SQLDataSources(env, dir, n, nMax, nLen, o, oMax, oLen);
                    });
}

QString userOdbcIni()
{
    const QString set = qEnvironmentVariable("ODBCINI");
    // An empty variable counts as unset. ODBCINI names the file itself, unlike ODBCSYSINI below,
    // which names a folder: "/opt/odbc" there gives "/opt/odbc/odbc.ini".
    return set.isEmpty() ? QDir::homePath() + "/.odbc.ini" : set;
}

QString systemOdbcIni()
{
    const QString dir = qEnvironmentVariable("ODBCSYSINI");
    return (dir.isEmpty() ? QString("/etc") : dir) + "/odbc.ini";
}

}  // namespace platform::db
