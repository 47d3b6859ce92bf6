#pragma once
// Copies of a template installation's database on the test run's PostgreSQL
// server: the database is made from the template by the server itself, and
// gets group roles and a user of its own with the rights the template's have.
#include <QString>

namespace servertemplate {

// The run's test server (SCRIVANA_PG_HOST, SCRIVANA_PG_PORT, SCRIVANA_PG_USER):
// its socket folder or host (empty when there is none), port and superuser.
QString serverHost();
int serverPort();
QString superUser();

// Whether server installations are copied from templates in this run.
bool enabled();

// Drops an installation's server database with its two group roles and the
// login role `user`, in one connection as the superuser.
void dropInstallation(const QString& database, const QString& user);

// Makes `database` from `templateDatabase` (no one may be connected to the
// template), makes its group roles with exactly the ownerships, rights and
// memberships the template's group roles have in the copy, replaces the
// template's account functions by the copy's own, and makes the login role
// `user` with the template user's groups. Nothing in the copy names the
// template's database or roles afterwards; on failure the copy is dropped.
bool copyDatabase(const QString& templateDatabase, const QString& database, const QString& templateUser,
                  const QString& user, const QString& password, bool admin, QString* error);

}  // namespace servertemplate
