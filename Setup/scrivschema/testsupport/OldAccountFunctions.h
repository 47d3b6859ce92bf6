#pragma once
// A server practice's account functions as practices made before kept them:
// in the public schema, where the practice's administrators create, calling
// each other there with the argument types of the catalog's columns (name).
// For the tests of what an upgrade makes of such a practice.
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "AccountStore.h"
#include "Connection.h"
#include "DbTestEnv.h"
#include "ServerRoles.h"

namespace testinst {

// Puts the account functions of the practice's database back in public as
// they were, owned by `role` (the role that made the practice), runnable by
// its Admins group, and takes their schema away.
inline bool putAccountFunctionsInPublic(const QString& database, const QString& role, QString* error)
{
    platform::db::Connection cn;
    if (!cn.openServer(dbtest::serverLink(database), dbtest::superUser(), QString())) {
        *error = cn.lastError();
        return false;
    }
    const QString schema = QString::fromLatin1(platform::db::kAccountFunctionSchema);
    QSqlQuery q(cn.database());
    auto failed = [&](const QString& what) {
        *error = what + ": " + q.lastError().text();
        return false;
    };
    // Each made in turn, calling those still to come.
    if (!q.exec("SET ROLE " + serverroles::quoteExact(role)) || !q.exec("SET check_function_bodies = off"))
        return failed("SET");
    if (!q.exec("SELECT pg_get_functiondef(p.oid), p.oid::regprocedure::text FROM pg_proc p"
                " WHERE p.pronamespace = '" + schema + "'::regnamespace"))
        return failed("the functions");
    QStringList definitions, signatures;
    while (q.next()) {
        definitions << q.value(0).toString()
                           .replace(schema + ".", "public.")
                           .replace("d.datname::text", "d.datname")
                           .replace("gr.rolname::text", "gr.rolname");
        signatures << q.value(1).toString().replace(schema + ".", "public.");
    }
    if (signatures.size() < 10)
        return failed("only " + QString::number(signatures.size()) + " functions");
    const QString admins = serverroles::quoteExact(serverroles::groupRole(database, "Admins"));
    for (const QString& d : definitions)
        if (!q.exec(d))
            return failed(d.left(80));
    for (const QString& s : signatures)
        if (!q.exec("REVOKE ALL ON FUNCTION " + s + " FROM PUBLIC") ||
            !q.exec("GRANT EXECUTE ON FUNCTION " + s + " TO " + admins))
            return failed(s);
    if (!q.exec("DROP SCHEMA " + schema + " CASCADE"))
        return failed("DROP SCHEMA");
    return true;
}

}  // namespace testinst
