#pragma once
// What the ODBC driver manager (unixODBC) knows: the installed drivers and the
// data sources of the user's and the system's odbc.ini. Each call asks afresh
// through a new ODBC environment, so a changed odbc.ini shows at once.
#include <QString>
#include <QStringList>

namespace platform::db {

// Names of the installed ODBC drivers, in the driver manager's order; false
// (and *error) when the driver manager cannot be asked.
bool odbcDrivers(QStringList* names, QString* error = nullptr);
// Names of the ODBC data sources, user's first, then the system's.
bool odbcDataSources(QStringList* names, QString* error = nullptr);
// The odbc.ini files the driver manager reads: the user's ($ODBCINI, else
// ~/.odbc.ini) and the system's ($ODBCSYSINI/odbc.ini, else /etc/odbc.ini).
QString userOdbcIni();
QString systemOdbcIni();

}  // namespace platform::db
