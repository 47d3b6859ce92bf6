/*
 * Builds a test installation's server database by letting PostgreSQL clone a template database,
 * then moves what the clone still ties to the template's roles over to new ones. The work runs in
 * two stages: a connection to the postgres database makes the clone, the group roles, their
 * memberships and the settings, and a second one inside the clone handles owned objects and
 * rights. A map from template role to copy role steers both stages. Failures come back as false
 * with a text in an error string, and once the clone exists they also drop it. Two closing
 * searches of the clone's catalogs decide whether the copy counts as made.
 */
#include "ServerTemplate.h"

#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include "Connection.h"
#include "LinkFile.h"
#include "ServerRoles.h"

namespace servertemplate {

// Read from the environment at each call. An unset variable gives an empty string, which enabled()
// takes as "no server in this run".
QString serverHost() { return qEnvironmentVariable("SCRIVANA_PG_HOST"); }
// The default applies when the variable is unset; a value that is no number gives port 0.
int serverPort() { return qEnvironmentVariable("SCRIVANA_PG_PORT", "5432").toInt(); }
QString superUser() { return qEnvironmentVariable("SCRIVANA_PG_USER", "postgres"); }

namespace {
using platform::db::Connection;
using serverroles::quoteExact;

// Runs statements as they stand (no placeholders, no bracket translation).
bool run(Connection& cn, const QString& sql, QString* error)
{
    // `error` is written on failure alone, so a text from an earlier failure stays in it after a
    // success. Callers must go by the returned bool. The statement is cut to 300 characters in the
    // message because the batches of grants can be very long.
    QSqlQuery q(cn.database());
    if (q.exec(sql))
        return true;
    *error = platform::db::errorText(q.lastError()) + " [" + sql.left(300) + "]";
    return false;
}

// The rows of a catalog query, each as text.
QList<QStringList> rows(Connection& cn, const QString& sql, QString* error, bool* ok)
{
    QList<QStringList> out;
    // An SQL null arrives as an empty string and a boolean as "true" or "false", which is why
    // callers compare with "true".
    QSqlQuery q(cn.database());
    *ok = q.exec(sql);
    // An empty list alone does not tell a failed query from one without rows; `ok` does.
    if (!*ok) {
        *error = platform::db::errorText(q.lastError()) + " [" + sql.left(300) + "]";
        return out;
    }
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < q.record().count(); ++i)
            r << q.value(i).toString();
        out << r;
    }
    return out;
}

// A literal of a name checked by isValidRoleName/isValidDatabaseName.
QString literal(const QString& name)
{
    // O'Neil becomes 'O''Neil' with the outer quotes included. Setting values in copyDatabase pass
    // through here too, and no name check has seen those, so the doubling matters.
    QString n = name;
    n.replace('\'', "''");
    return '\'' + n + '\'';
}

bool openAsSuperuser(Connection& cn, const QString& database, QString* error)
{
    // No password is handed over, so the server must let this account in without one.
    platform::db::ServerLink link;
    link.host = serverHost();
    link.port = serverPort();
    link.database = database;
    if (cn.openServer(link, superUser(), QString()))
        return true;
    *error = "Cannot connect to " + database + ": " + cn.lastError();
    return false;
}

// The role's attributes as CREATE ROLE takes them.
QString roleAttributes(Connection& cn, const QString& role, QString* error, bool* ok)
{
    // The order of the columns is fixed by the indexes used below: 0 to 6 are the yes/no
    // attributes, 7 is the connection limit.
    const QList<QStringList> r =
        rows(cn,
             "SELECT rolsuper, rolinherit, rolcreaterole, rolcreatedb, rolcanlogin, rolreplication, rolbypassrls, "
             "rolconnlimit FROM pg_roles WHERE rolname = " +
                 literal(role),
             error, ok);
    if (!*ok)
        return {};
    // A query for a role that does not exist succeeds with no rows. Clearing `ok` here lets the
    // caller test one flag for both kinds of failure.
    if (r.size() != 1) {
        *ok = false;
        *error = "The template's role " + role + " is missing.";
        return {};
    }
    const QStringList& a = r.first();
    // Each word brings its own leading blank, so the result can be put straight behind the role's
    // name. With rolsuper false and rolinherit true it begins " NOSUPERUSER INHERIT"; a limit of
    // -1, meaning none, ends it as " CONNECTION LIMIT -1".
    const auto flag = [&a](int i, const char* word) {
        return QString(a[i] == "true" ? " " : " NO") + word;
    };
    return flag(0, "SUPERUSER") + flag(1, "INHERIT") + flag(2, "CREATEROLE") + flag(3, "CREATEDB") + flag(4, "LOGIN") +
           flag(5, "REPLICATION") + flag(6, "BYPASSRLS") + " CONNECTION LIMIT " + a[7];
}

// Grants of the template's roles on the copy's objects, given again to the
// copy's roles and taken from the template's. Each row: the statement's object
// part ("TABLE x", "SCHEMA y", ...), the privileges, the grantee, grant option.
struct Grant {
    QString object;
    QString privileges;
    QString grantee;
    bool grantable;
};

// Each row is ready to be put into a GRANT or REVOKE: object, privileges, grantee, grant option.
// aclexplode gives one row per privilege and string_agg joins them again, so SELECT and INSERT on
// one table make one statement. The grant option is part of the grouping because WITH GRANT OPTION
// holds for a whole statement. Rights on columns carry the column with each privilege, as in
// "SELECT (name), UPDATE (name)". An object whose rights were never changed has a null list and
// gives no row.
const char* const kObjectGrants = R"SQL(
WITH r AS (SELECT oid FROM pg_roles WHERE rolname = ANY(ARRAY[@ROLES@]))
SELECT CASE WHEN c.relkind = 'S' THEN 'SEQUENCE ' ELSE 'TABLE ' END || c.oid::regclass::text,
       string_agg(a.privilege_type, ', '), a.grantee::regrole::text, a.is_grantable
  FROM pg_class c, aclexplode(c.relacl) a WHERE a.grantee IN (SELECT oid FROM r)
 GROUP BY 1, 3, 4
UNION ALL
SELECT 'TABLE ' || c.oid::regclass::text, string_agg(a.privilege_type || ' (' || quote_ident(t.attname) || ')', ', '),
       a.grantee::regrole::text, a.is_grantable
  FROM pg_attribute t JOIN pg_class c ON c.oid = t.attrelid, aclexplode(t.attacl) a
 WHERE a.grantee IN (SELECT oid FROM r)
 GROUP BY 1, 3, 4
UNION ALL
SELECT 'SCHEMA ' || quote_ident(n.nspname), string_agg(a.privilege_type, ', '), a.grantee::regrole::text, a.is_grantable
  FROM pg_namespace n, aclexplode(n.nspacl) a WHERE a.grantee IN (SELECT oid FROM r)
 GROUP BY 1, 3, 4
UNION ALL
SELECT 'ROUTINE ' || p.oid::regprocedure::text, string_agg(a.privilege_type, ', '), a.grantee::regrole::text,
       a.is_grantable
  FROM pg_proc p, aclexplode(p.proacl) a WHERE a.grantee IN (SELECT oid FROM r)
 GROUP BY 1, 3, 4
UNION ALL
SELECT 'TYPE ' || t.oid::regtype::text, string_agg(a.privilege_type, ', '), a.grantee::regrole::text, a.is_grantable
  FROM pg_type t, aclexplode(t.typacl) a WHERE a.grantee IN (SELECT oid FROM r)
 GROUP BY 1, 3, 4
UNION ALL
SELECT 'LANGUAGE ' || quote_ident(l.lanname), string_agg(a.privilege_type, ', '), a.grantee::regrole::text,
       a.is_grantable
  FROM pg_language l, aclexplode(l.lanacl) a WHERE a.grantee IN (SELECT oid FROM r)
 GROUP BY 1, 3, 4
)SQL";

// Default privileges: "FOR ROLE x [IN SCHEMA y]", the object kind's word, privileges, grantee, grant option.
const char* const kDefaultGrants = R"SQL(
WITH r AS (SELECT oid FROM pg_roles WHERE rolname = ANY(ARRAY[@ROLES@]))
SELECT 'FOR ROLE ' || d.defaclrole::regrole::text ||
         CASE WHEN d.defaclnamespace = 0 THEN '' ELSE ' IN SCHEMA ' || d.defaclnamespace::regnamespace::text END,
       CASE d.defaclobjtype WHEN 'r' THEN 'TABLES' WHEN 'S' THEN 'SEQUENCES' WHEN 'f' THEN 'FUNCTIONS'
                            WHEN 'T' THEN 'TYPES' WHEN 'n' THEN 'SCHEMAS' END,
       string_agg(a.privilege_type, ', '), a.grantee::regrole::text, a.is_grantable
  FROM pg_default_acl d, aclexplode(d.defaclacl) a WHERE a.grantee IN (SELECT oid FROM r)
 GROUP BY 1, 2, 4, 5
)SQL";

// What still refers to the given roles in the connected database (owners, rights, policies).
const char* const kLeftOver = R"SQL(
SELECT d.classid::regclass::text || ' ' || d.objid || ' ' || d.deptype::text || ' ' || r.rolname
  FROM pg_shdepend d JOIN pg_roles r ON r.oid = d.refobjid
 WHERE d.dbid = (SELECT oid FROM pg_database WHERE datname = current_database())
   AND r.rolname = ANY(ARRAY[@ROLES@])
)SQL";

// Places in the schema whose text could name the template's database or roles.
const char* const kNamedIn = R"SQL(
SELECT 'function ' || p.oid::regprocedure::text FROM pg_proc p
 WHERE p.pronamespace <> 'pg_catalog'::regnamespace AND p.pronamespace <> 'information_schema'::regnamespace
   AND position(@NAME@ IN lower(p.prosrc)) > 0
UNION ALL
SELECT 'view ' || c.oid::regclass::text FROM pg_class c
 WHERE c.relkind IN ('v', 'm') AND c.relnamespace = 'public'::regnamespace
   AND position(@NAME@ IN lower(pg_get_viewdef(c.oid))) > 0
UNION ALL
SELECT 'default of ' || d.adrelid::regclass::text FROM pg_attrdef d
 WHERE position(@NAME@ IN lower(pg_get_expr(d.adbin, d.adrelid))) > 0
UNION ALL
SELECT 'comment on ' || d.objoid FROM pg_description d WHERE position(@NAME@ IN lower(d.description)) > 0
UNION ALL
SELECT 'trigger ' || t.tgname FROM pg_trigger t WHERE NOT t.tgisinternal
   AND position(@NAME@ IN lower(pg_get_triggerdef(t.oid))) > 0
)SQL";

QString roleArray(const QStringList& roles)
{
    // Gives the inside of an ARRAY[...]: the names a and b become 'a', 'b'.
    QStringList l;
    for (const QString& r : roles)
        l << literal(r);
    return l.join(", ");
}

// A role's name as the catalog writes it (quoted when it must be) made bare again.
QString unquoted(const QString& role)
{
    // The role map is keyed by bare names, so a quoted name would miss its entry. "Front""Desk"
    // with its outer quotes becomes Front"Desk; a name without quotes is returned unchanged.
    return role.startsWith('"') ? role.mid(1, role.size() - 2).replace("\"\"", "\"") : role;
}
}  // namespace

// The host alone decides, since port and superuser have defaults.
bool enabled() { return !serverHost().isEmpty(); }

// Does its best and reports nothing: a failed connection ends it quietly, and a failed statement
// does not keep the following ones from running. It connects to the postgres database because a
// session cannot drop the database it is in.
void dropInstallation(const QString& database, const QString& user)
{
    // Copies and drops of whole databases take their time on a loaded machine.
    const platform::db::LongWork longWork;
    Connection cn;
    QString ignored;
    if (!openAsSuperuser(cn, "postgres", &ignored))
        return;
    // The database goes first, because the server refuses to drop a role that still owns objects
    // or holds rights in it. FORCE ends sessions still connected to it. The statement is sent by
    // itself, as DROP DATABASE cannot run inside a transaction block.
    run(cn, "DROP DATABASE IF EXISTS " + quoteExact(database) + " WITH (FORCE)", &ignored);
    // With the roles of the accounts held back from changing records, when the user manager made them.
    for (const QString& r :
         {user, serverroles::groupRole(database, "Admins"), serverroles::groupRole(database, "Users"),
          serverroles::groupRole(database, "nowrite"), serverroles::groupRole(database, "nodelete")})
        run(cn, "DROP ROLE IF EXISTS " + quoteExact(r), &ignored);
}

// The steps depend on their order: the group roles exist before objects are handed to them,
// ownership moves before the rights are read, the account is made before it receives the template
// user's objects, and the searches for leftovers come last. `error` is written on failure alone.
bool copyDatabase(const QString& templateDatabase, const QString& database, const QString& templateUser,
                  const QString& user, const QString& password, bool admin, QString* error)
{
    const platform::db::LongWork longWork;
    // Holds the detail of the latest failure. The helpers fill it, and fail() and abandon() put it
    // behind their own message.
    QString why;
    const auto fail = [&](const QString& what) {
        *error = what + (why.isEmpty() ? QString() : ": " + why);
        return false;
    };
    // Checked before the server is touched, because the names go into the text of the statements.
    if (!serverroles::isValidDatabaseName(templateDatabase) || !serverroles::isValidDatabaseName(database) ||
        !serverroles::isValidRoleName(templateUser) || !serverroles::isValidRoleName(user))
        return fail("Invalid names for a copy of the template " + templateDatabase);
    const QString tmplAdmins = serverroles::groupRole(templateDatabase, "Admins");
    const QString tmplUsers = serverroles::groupRole(templateDatabase, "Users");
    const QString admins = serverroles::groupRole(database, "Admins");
    const QString users = serverroles::groupRole(database, "Users");
    // The template's roles and what stands for each in the copy.
    QMap<QString, QString> mapped = {{tmplAdmins, admins}, {tmplUsers, users}, {templateUser, user}};
    // Roles are looked up below with mapped.value(x, x), so one of these three is exchanged for
    // its counterpart and a role outside the template keeps its own name.
    const QStringList templateRoles = {tmplAdmins, tmplUsers, templateUser};
    bool ok = false;
    // Gives up on the copy: closes `cn` and drops what was made of the copy.
    const auto abandon = [&](Connection& cn, const QString& what) {
        const QString text = what + (why.isEmpty() ? QString() : ": " + why);
        // Closed before the drop, because on the second connection this session sits in the very
        // database that is to go.
        cn.close();
        dropInstallation(database, user);
        *error = text;
        return false;
    };

    {
        Connection cn;
        if (!openAsSuperuser(cn, "postgres", &why))
            return fail("No server for the copy");
        // Whose is the template, and its rights: a copy does not take them over by itself.
        const QList<QStringList> db = rows(
            cn,
            "SELECT datdba::regrole::text, datacl IS NULL FROM pg_database WHERE datname = " + literal(templateDatabase),
            &why, &ok);
        if (!ok || db.size() != 1)
            return fail("The template database " + templateDatabase + " is missing");
        // The copy takes over the template's owner unchanged, so one of these roles would end up
        // owning the copy. REASSIGN OWNED also moves databases a role owns, so the later steps
        // would even hand the template itself to the copy's role.
        if (templateRoles.contains(db.first().value(0)))
            return fail("The template database belongs to one of its own roles");
        // No one may be connected to the template while it is copied; a test
        // that has just finished one may still be leaving it.
        for (int attempt = 0;; ++attempt) {
            // Up to eleven tries with ten pauses of 100 ms between them, so about a second of
            // waiting. An error other than the template being in use ends the loop at once.
            if (run(cn,
                    "CREATE DATABASE " + quoteExact(database) + " TEMPLATE " + quoteExact(templateDatabase) +
                        " OWNER " + quoteExact(db.first().value(0)),
                    &why))
                break;
            if (attempt >= 10 || !why.contains("being accessed by other users"))
                return fail("Cannot copy the template database " + templateDatabase);
            QThread::msleep(100);
        }
        // From here on the database is this call's own, and a failure drops it. The returns above
        // leave the server as it was: when CREATE DATABASE is refused because the name is taken,
        // the existing database must survive.
        const auto failed = [&](const QString& what) { return abandon(cn, what); };

        // The group roles, as the template's.
        for (const QString& group : {tmplAdmins, tmplUsers}) {
            // Roles belong to the whole server, not to a database, so cloning made none. The
            // user's role is left to createUser further down.
            const QString attributes = roleAttributes(cn, group, &why, &ok);
            if (!ok || !run(cn, "CREATE ROLE " + quoteExact(mapped[group]) + attributes, &why))
                return failed("Cannot make the copy's role " + mapped[group]);
        }
        // Memberships of and in the group roles; the template user's come with the copy's user.
        const QList<QStringList> members = rows(
            cn,
            "SELECT g.rolname, m.rolname, a.admin_option FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid "
            "JOIN pg_roles m ON m.oid = a.member WHERE (g.rolname = ANY(ARRAY[" + roleArray({tmplAdmins, tmplUsers}) +
                "]) OR m.rolname = ANY(ARRAY[" + roleArray({tmplAdmins, tmplUsers}) + "])) AND m.rolname <> " +
                literal(templateUser),
            &why, &ok);
        if (!ok)
            return failed("Cannot read the template's memberships");
        // m[0] is the group, m[1] its member. If the template's Admins role is a member of its
        // Users role, the copy's Admins role joins the copy's Users role; an outside role that is
        // a member of either joins the copy's group under its own name.
        for (const QStringList& m : members) {
            if (!run(cn,
                     "GRANT " + quoteExact(mapped.value(m[0], m[0])) + " TO " + quoteExact(mapped.value(m[1], m[1])) +
                         (m[2] == "true" ? " WITH ADMIN OPTION" : ""),
                     &why))
                return failed("Cannot give the copy's roles the template's memberships");
        }
        // The database's own rights (connect), the template's with the copy's roles.
        if (db.first().value(1) != "true") {
            // A null datacl means the built-in rights, which a new database has anyway, so this
            // runs only for a changed list. The owner's entries are left out because the copy has
            // the same owner.
            const QList<QStringList> acl = rows(
                cn,
                "SELECT coalesce(a.grantee::regrole::text, ''), a.grantee = 0, string_agg(a.privilege_type, ', '), "
                "a.is_grantable FROM pg_database d, aclexplode(d.datacl) a WHERE d.datname = " +
                    literal(templateDatabase) + " AND a.grantee <> d.datdba GROUP BY 1, 2, 4",
                &why, &ok);
            // A new database lets PUBLIC connect and make temporary tables. Without this the copy
            // would be more open than a template that had withdrawn those rights; where the
            // template still grants them, the loop below gives them back.
            if (!ok || !run(cn, "REVOKE ALL ON DATABASE " + quoteExact(database) + " FROM PUBLIC", &why))
                return failed("Cannot read the template database's rights");
            for (const QStringList& a : acl) {
                // Grantee 0 in the catalog stands for everyone. PUBLIC must stay unquoted, since
                // in quotes it would be taken for a role's name.
                const QString grantee = a[1] == "true" ? QString("PUBLIC") : quoteExact(mapped.value(a[0], a[0]));
                if (!run(cn,
                         "GRANT " + a[2] + " ON DATABASE " + quoteExact(database) + " TO " + grantee +
                             (a[3] == "true" ? " WITH GRANT OPTION" : ""),
                         &why))
                    return failed("Cannot give the copy the template database's rights");
            }
        }
        // Settings of the database, and of roles in it.
        const QList<QStringList> settings =
            rows(cn,
                 "SELECT coalesce(s.setrole::regrole::text, ''), s.setrole = 0, unnest(s.setconfig) FROM "
                 "pg_db_role_setting s JOIN pg_database d ON d.oid = s.setdatabase WHERE d.datname = " +
                     literal(templateDatabase),
                 &why, &ok);
        if (!ok)
            return failed("Cannot read the template database's settings");
        for (const QStringList& s : settings) {
            // Cut at the first equals sign only: work_mem=64MB gives work_mem and 64MB, and a
            // value that holds further equals signs stays whole.
            const QString name = s[2].section('=', 0, 0), value = s[2].section('=', 1);
            // A setrole of 0 marks a setting for everyone in the database, another value one for a
            // single role there.
            const QString target = s[1] == "true" ? "DATABASE " + quoteExact(database)
                                                  : "ROLE " + quoteExact(mapped.value(s[0], s[0])) +
                                                        " IN DATABASE " + quoteExact(database);
            if (!run(cn, "ALTER " + target + " SET " + quoteExact(name) + " = " + literal(value), &why))
                return failed("Cannot give the copy the template database's settings");
        }
        cn.close();
    }

    // A second connection, now inside the copy: object rights and default privileges are kept in
    // each database's own catalogs and cannot be changed from another one.
    Connection cn;
    const auto failed = [&](const QString& what) { return abandon(cn, what); };
    if (!openAsSuperuser(cn, database, &why))
        return failed("Cannot open the copy");
    // Ownerships first: the rights an owner granted then name the copy's owner as their grantor.
    for (const QString& group : {tmplAdmins, tmplUsers})
        if (!run(cn, "REASSIGN OWNED BY " + quoteExact(group) + " TO " + quoteExact(mapped[group]), &why))
            return failed("Cannot give the copy's roles the template's objects");
    // The account functions name their installation's roles: the copy's own.
    if (!serverroles::installAccountFunctions(cn, database, &why))
        return failed("Cannot make the copy's account functions");

    // Both lists of rights are read before any of them is changed, and the statements then go out
    // together.
    QStringList statements;
    const QString roleList = roleArray(templateRoles);
    const QList<QStringList> grants = rows(cn, QString::fromUtf8(kObjectGrants).replace("@ROLES@", roleList), &why, &ok);
    if (!ok)
        return failed("Cannot read the template's rights in the copy");
    // Each right gives a pair: the grant to the copy's role, then the withdrawal from the
    // template's. The new grantee is mapped by its bare name and quoted afresh.
    for (const QStringList& g : grants) {
        const QString role = g[2], bare = unquoted(role);
        statements << "GRANT " + g[1] + " ON " + g[0] + " TO " + quoteExact(mapped.value(bare, bare)) +
                          (g[3] == "true" ? " WITH GRANT OPTION" : "");
        // `role` goes in as the catalog wrote it, already quoted where needed; quoting it again
        // would name a different role. CASCADE is needed where the role held the grant option and
        // passed the right on, as the server otherwise refuses the REVOKE.
        statements << "REVOKE " + g[1] + " ON " + g[0] + " FROM " + role + " CASCADE";
    }
    const QList<QStringList> defaults =
        rows(cn, QString::fromUtf8(kDefaultGrants).replace("@ROLES@", roleList), &why, &ok);
    if (!ok)
        return failed("Cannot read the template's default rights in the copy");
    // Default privileges govern objects created later, so the loop above does not reach them. Only
    // the grantee is exchanged; the FOR ROLE part is used as read.
    for (const QStringList& g : defaults) {
        const QString role = g[3], bare = unquoted(role);
        statements << "ALTER DEFAULT PRIVILEGES " + g[0] + " GRANT " + g[2] + " ON " + g[1] + " TO " +
                          quoteExact(mapped.value(bare, bare)) + (g[4] == "true" ? " WITH GRANT OPTION" : "");
        statements << "ALTER DEFAULT PRIVILEGES " + g[0] + " REVOKE " + g[2] + " ON " + g[1] + " FROM " + role +
                          " CASCADE";
    }
    // One round trip: the statements run in one transaction.
    if (!statements.isEmpty() && !run(cn, statements.join(";\n"), &why))
        return failed("Cannot give the copy's roles the template's rights");

    // The test's own account, made as the installation maker makes it.
    if (!serverroles::createUser(cn, database, user, password, admin, &why))
        return failed("Cannot make the copy's account " + user);
    // These memberships were left out of the earlier query because the copy's user did not exist
    // then.
    const QList<QStringList> userGroups = rows(
        cn,
        "SELECT g.rolname, a.admin_option FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid "
        "JOIN pg_roles m ON m.oid = a.member WHERE m.rolname = " + literal(templateUser),
        &why, &ok);
    if (!ok)
        return failed("Cannot read the template user's groups");
    // A group createUser has already given may come up again; the server accepts a repeated grant
    // of membership.
    for (const QStringList& g : userGroups)
        if (!run(cn,
                 "GRANT " + quoteExact(mapped.value(g[0], g[0])) + " TO " + quoteExact(user) +
                     (g[1] == "true" ? " WITH ADMIN OPTION" : ""),
                 &why))
            return failed("Cannot give the copy's account the template user's groups");
    if (!run(cn, "REASSIGN OWNED BY " + quoteExact(templateUser) + " TO " + quoteExact(user), &why))
        return failed("Cannot give the copy's account the template user's objects");

    // Nothing may still belong to, or be granted to, the template's roles, or name them.
    // A query listing what is left: fails the copy with <message> when it lists anything.
    const auto nothingLeft = [&](const QString& sql, const QString& message) {
        // A query that fails counts as a failed check, with the server's error in `why`. When it
        // runs and finds something, `why` becomes the list of finds joined by "; ". Either way
        // failed() drops the copy, so the caller has only to return false.
        const QList<QStringList> left = rows(cn, sql, &why, &ok);
        if (ok && left.isEmpty())
            return true;
        if (ok) {
            QStringList l;
            for (const QStringList& r : left)
                l << r.value(0);
            why = l.join("; ");
        }
        return failed(message);
    };
    if (!nothingLeft(QString::fromUtf8(kLeftOver).replace("@ROLES@", roleList),
                     "The copy still refers to the template's roles"))
        return false;
    // Function bodies and comments are plain text to the server, so the dependency check above
    // cannot see a name inside them. The names are lowered because the query lowers the text it
    // searches. It matches parts of words as well: a template user called ann would be found in
    // "planned" and fail the copy, so template names need to be distinctive.
    for (const QString& name : {templateDatabase.toLower(), templateUser.toLower()})
        if (!nothingLeft(QString::fromUtf8(kNamedIn).replace("@NAME@", literal(name)),
                         "The copy still names the template's " + name))
            return false;
    cn.close();
    return true;
}

}  // namespace servertemplate
