#pragma once
// Copies of a template installation's database on the test run's PostgreSQL
// server: the database is made from the template by the server itself, and
// gets group roles and a user of its own with the rights the template's have.
#include <QString>

namespace servertemplate {

// Whether server installations are copied from templates in this run.
bool enabled();

// Makes `database` from `templateDatabase` (no one may be connected to the
// template), makes its group roles with exactly the ownerships, rights and
// memberships the template's group roles have in the copy, replaces the
// template's account functions by the copy's own, and makes the login role
// `user` with the template user's groups. Nothing in the copy names the
// template's database or roles afterwards; on failure the copy is dropped.
bool copyDatabase(const QString& templateDatabase, const QString& database, const QString& templateUser,
                  const QString& user, const QString& password, bool admin, QString* error);

}  // namespace servertemplate
