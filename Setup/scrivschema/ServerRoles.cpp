#include "ServerRoles.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>

#include "AccountStore.h"
#include "Connection.h"
#include "Recordset.h"

namespace serverroles {

bool isValidDatabaseName(const QString& name)
{
    static const QRegularExpression re("^[A-Za-z_][A-Za-z0-9_]{0,50}$");
    return re.match(name).hasMatch();
}

QString upgradeDatabaseName(const QString& current, const QDateTime& stamp,
                            const std::function<bool(const QString&)>& taken)
{
    // Earlier upgrades' suffixes go, so the name does not grow with each upgrade.
    static const QRegularExpression earlier("(_u[0-9]{12,})+$");
    QString base = current.toLower();
    base.remove(earlier);
    if (base.isEmpty())
        base = current.toLower();
    const QString suffix = "_u" + stamp.toString("yyMMddhhmmss");
    for (int n = 0; n < 100; ++n) {
        const QString tail = n == 0 ? suffix : suffix + QString::number(n);
        const QString name = base.left(kMaxDatabaseNameLength - int(tail.size())) + tail;
        if (isValidDatabaseName(name) && !taken(name))
            return name;
    }
    return {};
}

bool missingInstallationRights(platform::db::Connection& cn, QStringList* missing, QString* error)
{
    platform::db::Recordset rs;
    if (!rs.open(cn, "SELECT rolsuper, rolcreatedb, rolcreaterole FROM pg_catalog.pg_roles WHERE rolname = CURRENT_USER", {},
                 platform::db::Recordset::Static, error) ||
        rs.eof()) {
        if (error && error->isEmpty())
            *error = cn.lastError();
        return false;
    }
    missing->clear();
    if (rs.value(0).toBool())
        return true;
    if (!rs.value(1).toBool())
        *missing << "CREATEDB";
    if (!rs.value(2).toBool())
        *missing << "CREATEROLE";
    return true;
}

bool isValidRoleName(const QString& name)
{
    static const QRegularExpression re("^[A-Za-z0-9_][A-Za-z0-9_.@ -]{0,62}$");
    return re.match(name).hasMatch();
}

QString groupRole(const QString& database, const QString& group)
{
    return platform::db::serverGroupRole(database, group);
}

QString quoteExact(const QString& name)
{
    QString n = name;
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

namespace {
bool run(platform::db::Connection& cn, const QString& sql, QString* error)
{
    if (cn.execute(sql))
        return true;
    if (error)
        *error = cn.lastError();
    return false;
}
}  // namespace

QString scramVerifier(const QString& password) { return platform::db::scramVerifier(password); }

namespace {
// The account functions. Each acts only on this installation's roles: login
// roles that are members of its Users or Admins group (never a role of the
// server's own: a superuser, one that may create databases or roles or
// replicate, or that owns a database, such as the role that made the
// practice), and group roles of this database (named with its prefix, and
// not with the longer prefix of another database; never one of the server's
// own either, whose member could take its rights on with SET ROLE). @P@ stands for that
// prefix, @D@ for the database's name in small letters, @NOT_ACCOUNT@ for the
// condition that the role r is one of the server's own, @S@ for their schema
// and @REFUSED@ for the SQLSTATE of their refusals.
//
// They run with the installing role's rights, so nothing a practice's
// account can make or change may run inside them: they live in a schema of
// the installing role's own that the Admins group may only use, call only
// each other (by their schema, with their exact argument types) and what
// pg_catalog holds (first on their search path), and read only the catalogs.
//
// A practice on the server is a database with its "<database>_admins" and
// "<database>_users" groups. A database an upgrade of this practice left
// behind (its archive) or made is this practice too: upgrades name their
// database after the practice's base name (the name without its
// "_u<digits>"), cut so that the whole stays within the longest name. An
// archive takes no more work, so an account's groups there keep it for no one.
const char* const kAccountFunctions[] = {
    R"SQL(CREATE OR REPLACE FUNCTION @S@.scriv_practice_database(p_db text)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
  SELECT coalesce(lower(p_db) = '@D@' OR b.mine = b.theirs
    OR ('@D@' <> b.mine AND length(b.mine) >= 35 AND starts_with(b.theirs, b.mine))
    OR (lower(p_db) <> b.theirs AND length(b.theirs) >= 35 AND starts_with(b.mine, b.theirs)), false)
  FROM (SELECT regexp_replace('@D@', '(_u[0-9]{12,})+$', '') AS mine,
               regexp_replace(lower(p_db), '(_u[0-9]{12,})+$', '') AS theirs) b
$fn$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION @S@.scriv_group_database(p_role text)
RETURNS text LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
  SELECT lower(datname)::text FROM pg_database
  WHERE left(p_role, length(datname) + 1) = lower(datname) || '_'
  ORDER BY length(datname) DESC LIMIT 1
$fn$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION @S@.scriv_account_practices(p_name text, p_not_administered boolean)
RETURNS text[] LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
  SELECT coalesce(array_agg(p.name ORDER BY p.name), '{}'::text[]) FROM (
    SELECT DISTINCT lower(d.datname)::text AS name FROM pg_database d
    JOIN pg_roles g ON g.rolname IN (lower(d.datname) || '_admins', lower(d.datname) || '_users')
    JOIN pg_auth_members m ON m.roleid = g.oid
    JOIN pg_roles r ON r.oid = m.member
    WHERE r.rolname = p_name AND NOT @S@.scriv_practice_database(d.datname::text)
      AND (NOT p_not_administered OR NOT EXISTS (
        SELECT 1 FROM pg_roles a WHERE a.rolname = lower(d.datname) || '_admins'
          AND pg_has_role(session_user, a.oid, 'MEMBER')))) p
$fn$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION @S@.scriv_account_create(p_name text, p_verifier text, p_groups text[])
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE g text;
BEGIN
  IF p_name IS NULL OR p_name !~ '^[A-Za-z0-9_][A-Za-z0-9_.@ -]{0,62}$' THEN
    RAISE EXCEPTION 'A user name may hold letters a-z and A-Z, digits, blanks and . _ - @ only.' USING ERRCODE = '@REFUSED@';
  END IF;
  IF p_name ~* '_(admins|users)$' THEN
    RAISE EXCEPTION USING ERRCODE = '@REFUSED@', MESSAGE = @GROUP_FORM@;
  END IF;
  IF p_verifier IS NULL OR p_verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
    RAISE EXCEPTION 'Please enter a password for this user.' USING ERRCODE = '@REFUSED@';
  END IF;
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = p_name) THEN
    RAISE EXCEPTION 'The account % already exists.', p_name USING ERRCODE = '@REFUSED@';
  END IF;
  EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L', p_name, p_verifier);
  EXECUTE format('GRANT %I TO %I', '@P@users', p_name);
  FOREACH g IN ARRAY coalesce(p_groups, '{}'::text[]) LOOP
    IF @S@.scriv_group_database(g) IS DISTINCT FROM '@D@' OR NOT EXISTS (
         SELECT 1 FROM pg_roles r WHERE r.rolname = g AND NOT r.rolcanlogin AND NOT @NOT_ACCOUNT@) THEN
      RAISE EXCEPTION 'No such group: %', g USING ERRCODE = '@REFUSED@';
    END IF;
    IF g <> '@P@users' THEN
      EXECUTE format('GRANT %I TO %I', g, p_name);
    END IF;
  END LOOP;
END $fn$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION @S@.scriv_account_check(p_name text)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles r JOIN pg_auth_members m ON m.member = r.oid
                 JOIN pg_roles g ON g.oid = m.roleid
                 WHERE r.rolname = p_name AND r.rolcanlogin AND NOT @NOT_ACCOUNT@
                   AND g.rolname IN ('@P@users', '@P@admins')) THEN
    RAISE EXCEPTION 'No such account of this practice: %', p_name USING ERRCODE = '@REFUSED@';
  END IF;
END $fn$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION @S@.scriv_admins_kept()
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles r JOIN pg_auth_members m ON m.member = r.oid
                 JOIN pg_roles g ON g.oid = m.roleid
                 WHERE g.rolname = '@P@admins' AND r.rolcanlogin AND NOT @NOT_ACCOUNT@) THEN
    RAISE EXCEPTION 'The Admins group must keep at least one member.' USING ERRCODE = '@REFUSED@';
  END IF;
END $fn$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION @S@.scriv_account_password(p_name text, p_verifier text)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE elsewhere text[];
BEGIN
  PERFORM @S@.scriv_account_check(p_name);
  -- The account's password opens every practice it belongs to.
  elsewhere := @S@.scriv_account_practices(p_name, true);
  IF cardinality(elsewhere) > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '@REFUSED@',
      MESSAGE = format(@SHARED_PASSWORD@, p_name, array_to_string(elsewhere, ', '));
  END IF;
  IF p_verifier IS NULL OR p_verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
    RAISE EXCEPTION 'Please enter a password for this user.' USING ERRCODE = '@REFUSED@';
  END IF;
  -- The current password, proven: another session of this database that
  -- the server let on as the account holds the proof's lock.
  IF NOT EXISTS (SELECT 1 FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid
                 WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2
                   AND l.classid = @PROOF1@::oid AND l.objid = @PROOF2@::oid
                   AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())
                   AND a.usename = p_name AND a.pid <> pg_backend_pid()) THEN
    RAISE EXCEPTION USING ERRCODE = '@REFUSED@',
      MESSAGE = format('The password of %s is changed only with its current password.', p_name);
  END IF;
  EXECUTE format('ALTER ROLE %I PASSWORD %L', p_name, p_verifier);
END $fn$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION @S@.scriv_account_drop(p_name text)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE g text; was_admin boolean;
BEGIN
  PERFORM @S@.scriv_account_check(p_name);
  was_admin := EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles gr ON gr.oid = m.roleid
                       JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = p_name AND gr.rolname = '@P@admins');
  IF p_name = session_user THEN
    RAISE EXCEPTION 'Cannot delete the user who is currently logged in.' USING ERRCODE = '@REFUSED@';
  END IF;
  -- Out of this practice's groups, its archives' too; the role itself goes
  -- only when no other practice has the account.
  FOR g IN SELECT gr.rolname FROM pg_auth_members m JOIN pg_roles gr ON gr.oid = m.roleid
           JOIN pg_roles r ON r.oid = m.member
           WHERE r.rolname = p_name AND NOT gr.rolcanlogin
             AND @S@.scriv_practice_database(@S@.scriv_group_database(gr.rolname::text)) LOOP
    EXECUTE format('REVOKE %I FROM %I', g, p_name);
  END LOOP;
  IF cardinality(@S@.scriv_account_practices(p_name, false)) = 0 THEN
    EXECUTE format('DROP ROLE %I', p_name);
  END IF;
  -- (A practice whose accounts are still to be made has no administrator to keep.)
  IF was_admin THEN
    PERFORM @S@.scriv_admins_kept();
  END IF;
END $fn$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION @S@.scriv_group_create(p_name text)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  IF p_name IS NULL OR p_name !~ '^[A-Za-z0-9_]{1,40}$' THEN
    RAISE EXCEPTION 'A group name on the server may hold letters, digits and _ only.' USING ERRCODE = '@REFUSED@';
  END IF;
  -- "<practice>_<x>_admins" would be the group of a practice "<practice>_<x>" made later.
  IF p_name ~* '_(admins|users)$' THEN
    RAISE EXCEPTION USING ERRCODE = '@REFUSED@', MESSAGE = @GROUP_FORM@;
  END IF;
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '@P@' || p_name) THEN
    RAISE EXCEPTION 'The group % already exists.', p_name USING ERRCODE = '@REFUSED@';
  END IF;
  EXECUTE format('CREATE ROLE %I NOLOGIN', '@P@' || p_name);
END $fn$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION @S@.scriv_group_member(p_name text, p_group text, p_member boolean)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  PERFORM @S@.scriv_account_check(p_name);
  IF @S@.scriv_group_database(p_group) IS DISTINCT FROM '@D@' OR NOT EXISTS (
       SELECT 1 FROM pg_roles r WHERE r.rolname = p_group AND NOT r.rolcanlogin AND NOT @NOT_ACCOUNT@) THEN
    RAISE EXCEPTION 'No such group: %', p_group USING ERRCODE = '@REFUSED@';
  END IF;
  IF p_member THEN
    EXECUTE format('GRANT %I TO %I', p_group, p_name);
  ELSE
    EXECUTE format('REVOKE %I FROM %I', p_group, p_name);
    IF p_group = '@P@admins' THEN
      PERFORM @S@.scriv_admins_kept();
    END IF;
  END IF;
END $fn$)SQL",
};
// Their signatures, with the argument types named exactly.
const char* const kAccountFunctionNames[] = {
    "scriv_practice_database(pg_catalog.text)",
    "scriv_group_database(pg_catalog.text)",
    "scriv_account_practices(pg_catalog.text, pg_catalog.bool)",
    "scriv_account_create(pg_catalog.text, pg_catalog.text, pg_catalog.text[])",
    "scriv_account_check(pg_catalog.text)",
    "scriv_admins_kept()",
    "scriv_account_password(pg_catalog.text, pg_catalog.text)",
    "scriv_account_drop(pg_catalog.text)",
    "scriv_group_create(pg_catalog.text)",
    "scriv_group_member(pg_catalog.text, pg_catalog.text, pg_catalog.bool)",
};
}  // namespace

bool installAccountFunctions(platform::db::Connection& cn, const QString& database, QString* error)
{
    if (!isValidDatabaseName(database)) {
        if (error)
            *error = "Invalid database name " + database;
        return false;
    }
    // The prefix is made of letters, digits and "_" only: it can stand in the functions' literals.
    const QString prefix = database.toLower() + "_";
    const QString schema = QString::fromLatin1(platform::db::kAccountFunctionSchema);
    // The refusal's words are the user manager's, its two places (account, practices) format()'s.
    QString sharedPassword = platform::db::sharedPasswordRefusalText("%s", {"%s"});
    sharedPassword = "'" + sharedPassword.replace('\'', "''") + "'";
    QString groupForm = platform::db::groupFormRule();
    groupForm = "'" + groupForm.replace('\'', "''") + "'";
    // Run as written: the brackets in the bodies and signatures are patterns and
    // array types, not quoted names.
    auto exec = [&cn, error](const QString& sql) {
        QSqlQuery q(cn.database());
        if (q.exec(sql))
            return true;
        if (error)
            *error = platform::db::errorText(q.lastError());
        return false;
    };
    // Whether a role of the server's own (the installing role, a superuser)
    // owns what the catalog query names; never an account or group of a
    // practice, nor a job's stand-in.
    auto serversOwn = [&cn, error](const QString& catalogQuery, bool* own) {
        QSqlQuery q(cn.database());
        if (!q.exec("SELECT count(*) FROM (" + catalogQuery + ") c JOIN pg_catalog.pg_roles r ON r.oid = c.owner"
                    " WHERE " + platform::db::serverNonAccountSql("r") + " AND NOT " +
                    platform::db::standInSql("r")) ||
            !q.next()) {
            if (error)
                *error = platform::db::errorText(q.lastError());
            return false;
        }
        *own = q.value(0).toInt() > 0;
        return true;
    };
    const QString admins = quoteExact(groupRole(database, "Admins"));
    const QString users = quoteExact(groupRole(database, "Users"));
    // The schema is the installing role's: no account of the practice may
    // create in it, so none can put a function of its own where these call.
    bool own = false;
    if (!exec("CREATE SCHEMA IF NOT EXISTS " + schema) ||
        !serversOwn("SELECT nspowner AS owner FROM pg_catalog.pg_namespace WHERE nspname = '" + schema + "'", &own))
        return false;
    if (!own) {
        if (error)
            *error = "The schema " + schema + " of the database " + database +
                     " belongs to no role of the server's own: the account functions are not put in it.";
        return false;
    }
    if (!exec("REVOKE ALL ON SCHEMA " + schema + " FROM PUBLIC, " + admins + ", " + users))
        return false;
    for (const char* body : kAccountFunctions)
        if (!exec(QString::fromUtf8(body)
                      .replace("@S@", schema)
                      .replace("@REFUSED@", QString::fromLatin1(platform::db::kAccountRefusalState))
                      .replace("@P@", prefix)
                      .replace("@D@", database.toLower())
                      .replace("@SHARED_PASSWORD@", sharedPassword)
                      .replace("@GROUP_FORM@", groupForm)
                      .replace("@NOT_ACCOUNT@", platform::db::serverNonAccountSql("r"))
                      .replace("@PROOF1@", QString::number(platform::db::kPasswordProofLock[0]))
                      .replace("@PROOF2@", QString::number(platform::db::kPasswordProofLock[1]))))
            return false;
    for (const char* name : kAccountFunctionNames) {
        const QString f = "FUNCTION " + schema + "." + QString::fromLatin1(name);
        if (!exec("REVOKE ALL ON " + f + " FROM PUBLIC") || !exec("GRANT EXECUTE ON " + f + " TO " + admins))
            return false;
    }
    if (!exec("GRANT USAGE ON SCHEMA " + schema + " TO " + admins))
        return false;
    // A practice made before kept them in public, where its administrators
    // create: those go. A function of an administrator's of the same
    // signature is the administrator's own, and nothing calls it.
    for (const char* name : kAccountFunctionNames) {
        const QString f = "public." + QString::fromLatin1(name);
        if (!serversOwn("SELECT proowner AS owner FROM pg_catalog.pg_proc WHERE oid = pg_catalog.to_regprocedure('" +
                            f + "')",
                        &own))
            return false;
        if (own && !exec("DROP FUNCTION " + f))
            return false;
    }
    return true;
}

bool grantGroupRights(platform::db::Connection& cn, const QString& practice, QString* error)
{
    const QString database = cn.serverLink().database;
    if (!isValidDatabaseName(practice) || !isValidDatabaseName(database)) {
        if (error)
            *error = "Invalid database name " + (isValidDatabaseName(practice) ? database : practice);
        return false;
    }
    const QString db = quoteExact(database.toLower());
    const QString admins = quoteExact(groupRole(practice, "Admins"));
    const QString users = quoteExact(groupRole(practice, "Users"));
    return run(cn, "REVOKE CONNECT ON DATABASE " + db + " FROM PUBLIC", error) &&
           run(cn, "GRANT CONNECT ON DATABASE " + db + " TO " + admins + ", " + users, error) &&
           run(cn, "REVOKE CREATE ON SCHEMA public FROM PUBLIC", error) &&
           run(cn, "GRANT USAGE ON SCHEMA public TO " + admins + ", " + users, error) &&
           run(cn, "GRANT CREATE ON SCHEMA public TO " + admins, error);
}

bool groupNamesTaken(platform::db::Connection& cn, const QString& database, QStringList* taken, QString* error)
{
    taken->clear();
    if (!isValidDatabaseName(database)) {
        if (error)
            *error = "Invalid database name " + database;
        return false;
    }
    platform::db::Recordset rs;
    QString why;
    if (!rs.open(cn,
                 "SELECT r.rolname::text FROM pg_catalog.pg_roles r WHERE r.rolname::text IN (?::text, ?::text)"
                 " ORDER BY 1",
                 {groupRole(database, "Admins"), groupRole(database, "Users")}, platform::db::Recordset::Static,
                 &why)) {
        if (error)
            *error = why.isEmpty() ? cn.lastError() : why;
        return false;
    }
    for (; !rs.eof(); rs.moveNext())
        *taken << rs.value(0).toString();
    return true;
}

QString groupNamesTakenRefusal(const QString& database, const QStringList& taken)
{
    return "The role" + QString(taken.size() > 1 ? "s " : " ") + taken.join(" and ") +
           (taken.size() > 1 ? " are" : " is") + " on the server already, named as a group of the practice " +
           database.toLower() + " is named: whoever made " + (taken.size() > 1 ? "them" : "it") +
           " or is in " + (taken.size() > 1 ? "them" : "it") +
           " would hold the new practice, so it is not made. Choose another database name, or, when " +
           (taken.size() > 1 ? "they are" : "it is") + " left from a practice of that name that is gone, drop " +
           (taken.size() > 1 ? "them" : "it") + " on the server first (after checking whose " +
           (taken.size() > 1 ? "they are" : "it is") + ").";
}

bool setUpGroups(platform::db::Connection& cn, const QString& database, QString* error)
{
    if (!isValidDatabaseName(database)) {
        if (error)
            *error = "Invalid database name " + database;
        return false;
    }
    // A role of the groups' names that is there already is someone's: taken
    // as the group, whoever made it or is in it would hold the new practice.
    QStringList taken;
    if (!groupNamesTaken(cn, database, &taken, error))
        return false;
    if (!taken.isEmpty()) {
        if (error)
            *error = groupNamesTakenRefusal(database, taken);
        return false;
    }
    const QString admins = quoteExact(groupRole(database, "Admins"));
    const QString users = quoteExact(groupRole(database, "Users"));
    for (const QString& role : {admins, users})
        if (!run(cn, "CREATE ROLE " + role + " NOLOGIN", error))
            return false;
    return grantGroupRights(cn, database, error) &&
           run(cn, "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON TABLES TO " + admins, error) &&
           run(cn,
               "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO " + users,
               error) &&
           run(cn, "GRANT " + admins + " TO CURRENT_USER", error) && installAccountFunctions(cn, database, error) &&
           applyTableRights(cn, database, error);
}

namespace {
// The groups of a practice's database among the roles `alias` names: those
// named with its prefix ("<database>_") and not with the longer prefix of
// another database. The values it binds: groupOfPracticeValues.
QString groupOfPracticeSql(const QString& alias)
{
    // (pg_catalog's functions on text, the values typed: nothing an account
    // could overload for a name or an untyped value is called.)
    const QString name = alias + ".rolname::pg_catalog.text";
    const QString base = "pg_catalog.lower(d.datname::pg_catalog.text) OPERATOR(pg_catalog.||) '_'";
    return "NOT " + alias + ".rolcanlogin AND pg_catalog.left(" + name + ", ?::pg_catalog.int4) = ?::pg_catalog.text"
           " AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_database d WHERE " + base + " <> ?::pg_catalog.text"
           " AND pg_catalog.left(" + base + ", ?::pg_catalog.int4) = ?::pg_catalog.text AND pg_catalog.left(" +
           name + ", pg_catalog.length(d.datname::pg_catalog.text) + 1) = " + base + ")";
}

QVariantList groupOfPracticeValues(const QString& prefix)
{
    return {int(prefix.size()), prefix, prefix, int(prefix.size()), prefix};
}

// The roles `alias` names that bear the names of the practice's Admins and
// Users groups, whether or not they can log on (a practice made before took
// a login role of those names as its group). Its values: groupNamedValues.
QString groupNamedSql(const QString& alias)
{
    return "(" + alias + ".rolname::pg_catalog.text IN (?::pg_catalog.text, ?::pg_catalog.text))";
}

QVariantList groupNamedValues(const QString& database)
{
    return {groupRole(database, "Admins"), groupRole(database, "Users")};
}
}  // namespace

bool dropGroupRoles(platform::db::Connection& cn, const QString& database, QString* error)
{
    if (!isValidDatabaseName(database)) {
        if (error)
            *error = "Invalid database name " + database;
        return false;
    }
    // The stand-ins of its jobs first: by the Admins group they are known.
    if (!dropIdleStandIns(cn, database, error))
        return false;
    const QString prefix = database.toLower() + "_";
    platform::db::Recordset rs;
    QString why;
    // The groups' own names whatever the role is: one that can log on and
    // was taken as a group by a practice made before is dropped with them.
    if (!rs.open(cn,
                 "SELECT r.rolname::pg_catalog.text FROM pg_catalog.pg_roles r WHERE (" + groupOfPracticeSql("r") +
                     ") OR " + groupNamedSql("r"),
                 groupOfPracticeValues(prefix) + groupNamedValues(database), platform::db::Recordset::Static,
                 &why)) {
        if (error)
            *error = why.isEmpty() ? cn.lastError() : why;
        return false;
    }
    QStringList roles;
    for (; !rs.eof(); rs.moveNext())
        roles << rs.value(0).toString();
    rs.close();
    for (const QString& role : roles)
        if (!run(cn, "DROP ROLE IF EXISTS " + quoteExact(role), error))
            return false;
    return true;
}

bool isDefinitionTable(const QString& table) { return platform::db::isDefinitionTable(table); }

bool applyTableRights(platform::db::Connection& cn, const QString& database, QString* error)
{
    if (!isValidDatabaseName(database)) {
        if (error)
            *error = "Invalid database name " + database;
        return false;
    }
    const QString admins = quoteExact(groupRole(database, "Admins"));
    const QString users = quoteExact(groupRole(database, "Users"));
    for (const QString& t : cn.tables()) {
        const QString table = cn.quoteIdentifier(t);
        // Owned by the group, so that every administrator may change its structure.
        if (!run(cn, "ALTER TABLE " + table + " OWNER TO " + admins, error) ||
            !run(cn, "GRANT ALL ON " + table + " TO " + admins, error) ||
            !run(cn, "REVOKE ALL ON " + table + " FROM PUBLIC, " + users, error))
            return false;
        const QString rights = platform::db::groupTableRights("Users", t) == platform::db::RightRead
                                   ? "SELECT"
                                   : "SELECT, INSERT, UPDATE, DELETE";
        if (!run(cn, "GRANT " + rights + " ON " + table + " TO " + users, error))
            return false;
    }
    return true;
}

bool isServerOwnRole(platform::db::Connection& cn, const QString& role, bool* own, QString* error)
{
    bool ok = false;
    const QString sql =
        "SELECT count(*) FROM pg_catalog.pg_roles r WHERE r.rolname::pg_catalog.text = ?::pg_catalog.text AND " +
        platform::db::serverNonAccountSql("r");
    *own = cn.scalar(sql, {role}, &ok).toInt() > 0;
    if (!ok && error)
        *error = cn.lastError();
    return ok;
}

QString serverOwnRoleRefusal(const QString& role)
{
    return "The role " + role + " is one of the server's own (a superuser, a role that may create databases or "
           "roles or replicate, or one that owns a database, such as the role that makes the practices): it is "
           "no account of a practice. Give the practice an account of its own.";
}

bool isStandIn(const QString& role) { return role.startsWith(QLatin1String(platform::db::kStandInPrefix)); }

QString standInSql(const QString& alias) { return platform::db::standInSql(alias); }

namespace {
// A stand-in's password: random, never shown, never stored.
QString randomSecret(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString failedWith(platform::db::Connection& cn, const QString& why) { return why.isEmpty() ? cn.lastError() : why; }

// A session of the same role beside `cn`, on another database of its server.
bool openBeside(const platform::db::Connection& cn, const QString& database, platform::db::Connection& out)
{
    platform::db::ServerLink link = cn.serverLink();
    link.database = database;
    out.setPinnedPath(true);
    return out.openServer(link, cn.userName(), cn.database().password());
}

// Takes the claim of a job (kStandInClaimLock or kRestoreClaimLock on the
// name) in `server`'s session, a session on "postgres": *taken says whether
// it was free (no other session holds it).
bool claim(platform::db::Connection& server, int lock, const QString& name, bool* taken, QString* error)
{
    bool ok = false;
    const QVariant v = server.scalar("SELECT pg_catalog.pg_try_advisory_lock(?::pg_catalog.int4, "
                                     "pg_catalog.hashtext(?::pg_catalog.text))",
                                     {lock, name}, &ok);
    if (!ok) {
        if (error)
            *error = server.lastError();
        return false;
    }
    *taken = v.toBool();
    return true;
}

void unclaim(platform::db::Connection& server, int lock, const QString& name)
{
    server.scalar("SELECT pg_catalog.pg_advisory_unlock(?::pg_catalog.int4, pg_catalog.hashtext(?::pg_catalog.text))",
                  {lock, name});
}

// Whether the database is one that a restore of the practice made and left
// (its name as the restore gives it).
bool isRestoreLeftover(const QString& database, const QString& practice)
{
    static const QRegularExpression made("^(.+)_restore[0-9]{12}(_[0-9]+)?$");
    const QRegularExpressionMatch m = made.match(database);
    const QString own = practice.toLower();
    // (The practice's name is cut where the whole would pass the longest name.)
    return m.hasMatch() && own.startsWith(m.captured(1)) &&
           (m.captured(1) == own || database.size() == kMaxDatabaseNameLength);
}

// Drops a stand-in of the practice, from sessions of the role's own (pinned,
// on `server`, a session on "postgres", and on each database where the
// stand-in owns or holds something): it logs on no more first, its sessions
// end, what it made in the practice's databases goes to the Admins group
// (catalog work only: nothing of the practice runs), a database a stopped
// restore of the practice left goes whole unless a running restore holds
// it. Nothing is asked of the stand-in itself, whose password its job's
// code may have changed. False with what is left and what to remove.
bool dropStandIn(platform::db::Connection& server, const QString& standIn, const QString& practice, QString* error)
{
    const QString role = quoteExact(standIn);
    const QString admins = groupRole(practice, "Admins");
    auto failed = [&](const QString& why) {
        if (error)
            *error = "The stand-in " + standIn + " of a job on " + practice + " could not be dropped: " + why +
                     " Remove it as a superuser: in each database where it owns something, REASSIGN OWNED BY " +
                     role + " TO " + quoteExact(admins) + "; DROP OWNED BY " + role + "; then DROP ROLE " + role + ".";
        return false;
    };
    bool ok = false;
    const bool exists = server.scalar("SELECT count(*) FROM pg_catalog.pg_roles WHERE rolname::pg_catalog.text = "
                                      "?::pg_catalog.text",
                                      {standIn}, &ok)
                            .toInt() > 0;
    if (!ok)
        return failed(server.lastError());
    if (!exists)
        return true;
    if (!server.execute("ALTER ROLE " + role + " NOLOGIN PASSWORD NULL"))
        return failed(server.lastError());
    // The role takes the stand-in's rights (and the Admins group's, to give
    // it what the stand-in made) for the cleanup only.
    const bool wasAdmin =
        server.scalar("SELECT count(*) FROM pg_catalog.pg_auth_members m JOIN pg_catalog.pg_roles g ON g.oid = "
                      "m.roleid WHERE g.rolname::pg_catalog.text = ?::pg_catalog.text AND m.member = (SELECT oid FROM "
                      "pg_catalog.pg_roles WHERE rolname = CURRENT_USER)",
                      {admins}, &ok)
            .toInt() > 0;
    if (!ok)
        return failed(server.lastError());
    bool adminsExist = server.scalar("SELECT count(*) FROM pg_catalog.pg_roles WHERE rolname::pg_catalog.text = "
                                     "?::pg_catalog.text",
                                     {admins}, &ok)
                           .toInt() > 0;
    if (!server.execute("GRANT " + role + " TO CURRENT_USER") ||
        (adminsExist && !wasAdmin && !server.execute("GRANT " + quoteExact(admins) + " TO CURRENT_USER")))
        return failed(server.lastError());
    const auto revoke = qScopeGuard([&] {
        server.execute("REVOKE " + role + " FROM CURRENT_USER");
        if (adminsExist && !wasAdmin)
            server.execute("REVOKE " + quoteExact(admins) + " FROM CURRENT_USER");
    });
    // Its sessions end (a job's own are closed by now; a killed job's have gone).
    if (!server.execute("SELECT pg_catalog.pg_terminate_backend(a.pid, 10000) FROM pg_catalog.pg_stat_activity a"
                        " WHERE a.usename::pg_catalog.text = ?::pg_catalog.text",
                        {standIn}))
        return failed(server.lastError());
    platform::db::Recordset rs;
    QString why;
    if (!rs.open(server,
                 "SELECT DISTINCT d.datname::pg_catalog.text FROM pg_catalog.pg_shdepend s"
                 " JOIN pg_catalog.pg_database d ON d.oid = s.dbid"
                 " JOIN pg_catalog.pg_roles r ON r.oid = s.refobjid"
                 " WHERE s.refclassid = 'pg_catalog.pg_authid'::pg_catalog.regclass"
                 " AND r.rolname::pg_catalog.text = ?::pg_catalog.text",
                 {standIn}, platform::db::Recordset::Static, &why))
        return failed(failedWith(server, why));
    QStringList databases;
    for (; !rs.eof(); rs.moveNext())
        databases << rs.value(0).toString();
    rs.close();
    for (const QString& database : databases) {
        if (isRestoreLeftover(database, practice)) {
            bool free = false;
            if (!claim(server, platform::db::kRestoreClaimLock, database, &free, &why))
                return failed(why);
            // (A running restore's stays, and is cleaned as any other.)
            if (free) {
                const bool dropped = server.execute("DROP DATABASE IF EXISTS " + quoteExact(database));
                unclaim(server, platform::db::kRestoreClaimLock, database);
                if (!dropped)
                    return failed(server.lastError() + " (the database " + database +
                                  " that a stopped restore left; drop it: DROP DATABASE " + quoteExact(database) +
                                  ")");
                continue;
            }
        }
        platform::db::Connection there;
        if (!openBeside(server, database, there))
            return failed("in the database " + database + ": " + there.lastError());
        if ((adminsExist && !there.execute("REASSIGN OWNED BY " + role + " TO " + quoteExact(admins))) ||
            !there.execute("DROP OWNED BY " + role))
            return failed("in the database " + database + ": " + there.lastError());
    }
    if (!server.execute("DROP ROLE IF EXISTS " + role))
        return failed(server.lastError());
    return true;
}

// The stand-ins that may be a job's on the practice: by their name, those in
// its Admins group and those in no group (a job stopped before they joined).
bool practiceStandIns(platform::db::Connection& cn, const QString& database, QStringList* standIns, QString* error)
{
    platform::db::Recordset rs;
    QString why;
    if (!rs.open(cn,
                 "SELECT r.rolname::pg_catalog.text FROM pg_catalog.pg_roles r WHERE " + standInSql("r") +
                     " AND (NOT EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members m WHERE m.member = r.oid)"
                     " OR EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members m JOIN pg_catalog.pg_roles g ON g.oid ="
                     " m.roleid WHERE m.member = r.oid AND g.rolname::pg_catalog.text = ?::pg_catalog.text))",
                 {groupRole(database, "Admins")}, platform::db::Recordset::Static, &why)) {
        if (error)
            *error = failedWith(cn, why);
        return false;
    }
    for (; !rs.eof(); rs.moveNext())
        standIns->append(rs.value(0).toString());
    return true;
}
}  // namespace

bool dropIdleStandIns(platform::db::Connection& cn, const QString& database, QString* error)
{
    if (!isValidDatabaseName(database)) {
        if (error)
            *error = "Invalid database name " + database;
        return false;
    }
    // The claims are held in the maintenance database, where every job takes them.
    platform::db::Connection own;
    platform::db::Connection* server = &cn;
    if (cn.serverLink().database != QLatin1String("postgres")) {
        if (!openBeside(cn, "postgres", own)) {
            if (error)
                *error = own.lastError();
            return false;
        }
        server = &own;
    }
    QStringList standIns;
    if (!practiceStandIns(*server, database, &standIns, error))
        return false;
    for (const QString& standIn : standIns) {
        bool free = false;
        if (!claim(*server, platform::db::kStandInClaimLock, standIn, &free, error))
            return false;
        // A running job's: its job drops it.
        if (!free)
            continue;
        const bool dropped = dropStandIn(*server, standIn, database, error);
        unclaim(*server, platform::db::kStandInClaimLock, standIn);
        if (!dropped)
            return false;
    }
    // A restore that was stopped before it swapped left its database: a
    // copy of the practice's rows that no job uses any more.
    platform::db::Recordset rs;
    QString why;
    if (!rs.open(*server,
                 "SELECT d.datname::pg_catalog.text FROM pg_catalog.pg_database d WHERE NOT EXISTS (SELECT 1 FROM"
                 " pg_catalog.pg_roles g WHERE g.rolname::pg_catalog.text = pg_catalog.lower(d.datname::pg_catalog.text)"
                 " OPERATOR(pg_catalog.||) '_admins')",
                 {}, platform::db::Recordset::Static, &why)) {
        if (error)
            *error = failedWith(*server, why);
        return false;
    }
    QStringList leftovers;
    for (; !rs.eof(); rs.moveNext())
        if (isRestoreLeftover(rs.value(0).toString(), database))
            leftovers << rs.value(0).toString();
    rs.close();
    for (const QString& leftover : leftovers) {
        bool free = false;
        if (!claim(*server, platform::db::kRestoreClaimLock, leftover, &free, error))
            return false;
        if (!free)
            continue;
        const bool dropped = server->execute("DROP DATABASE IF EXISTS " + quoteExact(leftover));
        const QString dropError = server->lastError();
        unclaim(*server, platform::db::kRestoreClaimLock, leftover);
        if (!dropped) {
            if (error)
                *error = "The database " + leftover + " that a stopped restore of " + database +
                         " left could not be dropped: " + dropError + " Drop it (DROP DATABASE " +
                         quoteExact(leftover) + ") once no session uses it.";
            return false;
        }
    }
    return true;
}

PracticeVisit::~PracticeVisit() = default;

bool PracticeVisit::enter(platform::db::Connection& cn, const QString& password, QString* error)
{
    if (cn.backend() != platform::db::Backend::PostgreSQL || mJoined)
        return true;
    const platform::db::ServerLink link = cn.serverLink();
    const QString admins = groupRole(link.database, "Admins");
    platform::db::Recordset rs;
    QString why;
    if (!rs.open(cn,
                 "SELECT CURRENT_USER::pg_catalog.text, " + platform::db::serverNonAccountSql("r") +
                     " FROM pg_catalog.pg_roles r JOIN pg_catalog.pg_roles g ON g.rolname::pg_catalog.text ="
                     " ?::pg_catalog.text WHERE r.rolname = CURRENT_USER",
                 {admins}, platform::db::Recordset::Static, &why)) {
        if (error)
            *error = failedWith(cn, why);
        return false;
    }
    // A database without the groups is no practice's: nothing to stand in for.
    if (rs.eof())
        return true;
    const QString role = rs.value(0).toString();
    const bool own = rs.value(1).toBool();
    rs.close();
    // An administrator's own session is no more than the practice's.
    if (!own)
        return true;
    // The job's claim on its stand-in lives in a session of the role's own
    // for the job's life: another job drops only stand-ins no job holds.
    auto server = std::make_unique<platform::db::Connection>();
    platform::db::ServerLink maintenance = link;
    maintenance.database = "postgres";
    server->setPinnedPath(true);
    if (!server->openServer(maintenance, role, password)) {
        if (error)
            *error = server->lastError();
        return false;
    }
    if (!dropIdleStandIns(*server, link.database, error))
        return false;
    QString standIn;
    for (int tries = 0; standIn.isEmpty() && tries < 10; ++tries) {
        const QString name =
            QString::fromLatin1(platform::db::kStandInPrefix) + randomSecret(12).toLower().left(16);
        bool taken = false;
        if (!claim(*server, platform::db::kStandInClaimLock, name, &taken, error))
            return false;
        if (taken)
            standIn = name;
    }
    if (standIn.isEmpty()) {
        if (error)
            *error = "no free name for the job's stand-in";
        return false;
    }
    const QString secret = randomSecret(32);
    // (The verifier is made of base-64 characters, "$" and ":" only.)
    if (!run(*server,
             "CREATE ROLE " + quoteExact(standIn) +
                 " LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS INHERIT PASSWORD '" +
                 scramVerifier(secret) + "'",
             error))
        return false;
    if (!run(*server, "GRANT " + quoteExact(admins) + " TO " + quoteExact(standIn), error)) {
        server->execute("DROP ROLE IF EXISTS " + quoteExact(standIn));
        return false;
    }
    mLink = link;
    mRole = role;
    mStandIn = standIn;
    mStandInPassword = secret;
    mServer = std::move(server);
    mJoined = true;
    return true;
}

bool PracticeVisit::leave(QString* error)
{
    if (!mJoined)
        return true;
    mJoined = false;
    mStandInPassword.clear();
    // From the role's own session, which still holds the claim: the
    // stand-in's own log-on is never asked for (its job's code may have set
    // its password).
    QString why;
    bool dropped = mServer && mServer->isOpen();
    if (!dropped)
        why = "The session of the role " + mRole + " that holds the job's stand-in " + mStandIn +
              " was lost: the next job of the role on " + mLink.database + " drops it.";
    else
        dropped = dropStandIn(*mServer, mStandIn, mLink.database, &why);
    mServer.reset();
    if (!dropped) {
        qWarning("%s", qPrintable(why));
        if (error)
            *error = why;
    }
    return dropped;
}

bool leaveGroups(platform::db::Connection& cn, const QString& database, QString* error)
{
    if (!isValidDatabaseName(database)) {
        if (error)
            *error = "Invalid database name " + database;
        return false;
    }
    const QString prefix = database.toLower() + "_";
    platform::db::Recordset rs;
    QString why;
    if (!rs.open(cn,
                 "SELECT g.rolname::pg_catalog.text, r.rolname::pg_catalog.text FROM pg_catalog.pg_auth_members m"
                 " JOIN pg_catalog.pg_roles g ON g.oid = m.roleid"
                 " JOIN pg_catalog.pg_roles r ON r.oid = m.member WHERE (" + groupOfPracticeSql("g") + " OR " +
                     groupNamedSql("g") + ") AND " + platform::db::serverNonAccountSql("r") + " AND NOT " +
                     standInSql("r"),
                 groupOfPracticeValues(prefix) + groupNamedValues(database), platform::db::Recordset::Static, &why)) {
        if (error)
            *error = why.isEmpty() ? cn.lastError() : why;
        return false;
    }
    QList<std::pair<QString, QString>> memberships;
    for (; !rs.eof(); rs.moveNext())
        memberships.append({rs.value(0).toString(), rs.value(1).toString()});
    rs.close();
    for (const auto& [group, member] : memberships)
        if (!run(cn, "REVOKE " + quoteExact(group) + " FROM " + quoteExact(member), error))
            return false;
    return true;
}

bool checkExistingRole(platform::db::Connection& cn, const QString& user, const QString& password, bool* exists,
                       QString* error)
{
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    bool ok = false;
    *exists = cn.scalar("SELECT count(*) FROM pg_catalog.pg_roles WHERE rolname::pg_catalog.text = ?::pg_catalog.text",
                        {user}, &ok)
                  .toInt() > 0;
    if (!ok)
        return failed(cn.lastError());
    if (!*exists)
        return true;
    const QString refused = "The account " + user +
                            " already exists on the server, and the password given is not its own. An account "
                            "that exists is never changed: give its own password to add it to this practice, or "
                            "choose another name.";
    // An empty password would let the password file answer in its place.
    if (password.isEmpty())
        return failed(refused);
    // The role logs on with its password to a database it may connect to.
    QStringList reachable;
    {
        platform::db::Recordset rs;
        QString why;
        if (!rs.open(cn,
                     "SELECT datname::pg_catalog.text FROM pg_catalog.pg_database WHERE datallowconn AND "
                     "pg_catalog.has_database_privilege(?::pg_catalog.text::pg_catalog.name, "
                     "datname::pg_catalog.text, 'CONNECT'::pg_catalog.text) "
                     "ORDER BY datname::pg_catalog.text <> 'postgres'::pg_catalog.text, datname",
                     {user}, platform::db::Recordset::Static, &why))
            return failed(why.isEmpty() ? cn.lastError() : why);
        for (; !rs.eof(); rs.moveNext())
            reachable << rs.value(0).toString();
    }
    if (reachable.isEmpty())
        return failed("The account " + user + " already exists on the server and may connect to none of its "
                      "databases, so its password cannot be checked. An account that exists is never changed: "
                      "choose another name.");
    platform::db::ServerLink link = cn.serverLink();
    QString lastError;
    for (const QString& database : reachable) {
        link.database = database;
        platform::db::Connection trial;
        if (trial.openServer(link, user, password))
            return true;
        if (trial.logOnRefused())
            return failed(refused + " (The server: " + trial.refusalReason() + ")");
        lastError = trial.lastError();
        // A database dropped since the list was read (another practice's
        // upgrade removing its archive) is no answer: the next one is.
        if (!lastError.contains("3D000"))
            break;
    }
    return failed("The password of the account " + user + " cannot be checked: " + lastError);
}

bool samePractice(const QString& database, const QString& other)
{
    // As the account functions tell a practice's own databases (its
    // upgrades' and archives' names, cut to the longest name).
    static const QRegularExpression upgrades("(_u[0-9]{12,})+$");
    const QString d = database.toLower(), o = other.toLower();
    const QString mine = QString(d).remove(upgrades), theirs = QString(o).remove(upgrades);
    return o == d || mine == theirs || (d != mine && mine.size() >= 35 && theirs.startsWith(mine)) ||
           (o != theirs && theirs.size() >= 35 && mine.startsWith(theirs));
}

bool otherPracticesOfAccount(platform::db::Connection& cn, const QString& role, const QString& database,
                             QStringList* practices, QString* error)
{
    practices->clear();
    platform::db::Recordset rs;
    QString why;
    if (!rs.open(cn,
                 "SELECT DISTINCT pg_catalog.lower(d.datname::text) FROM pg_catalog.pg_database d"
                 " JOIN pg_catalog.pg_roles g ON g.rolname::text IN (pg_catalog.lower(d.datname::text) || '_admins',"
                 " pg_catalog.lower(d.datname::text) || '_users')"
                 " JOIN pg_catalog.pg_auth_members m ON m.roleid = g.oid"
                 " JOIN pg_catalog.pg_roles r ON r.oid = m.member WHERE r.rolname::text = ?::text ORDER BY 1",
                 {role}, platform::db::Recordset::Static, &why)) {
        if (error)
            *error = why.isEmpty() ? cn.lastError() : why;
        return false;
    }
    for (; !rs.eof(); rs.moveNext())
        if (!samePractice(database, rs.value(0).toString()))
            *practices << rs.value(0).toString();
    return true;
}

QString sharedAccountRefusal(const QString& role, const QStringList& practices)
{
    return "The account " + role + " belongs to another practice on this server (" + practices.join(", ") +
           "), and an account serves one practice: code that an administrator of one practice puts on its tables "
           "runs in the sessions of every account that works there, and would reach the other practice through "
           "it. Nothing was made: make a new account for this practice (another --user name), with a password "
           "of its own.";
}

QString sharedAccountNote(const QString& role, const QStringList& practices)
{
    return "The account " + role + " also belongs to " +
           (practices.size() > 1 ? "the practices " : "the practice ") + practices.join(", ") +
           " on this server. An account serves one practice: code that an administrator of one of them puts on its "
           "tables runs in the account's sessions and reaches the others through it. It logs on as before until "
           "you act: give the person an account of its own in each of those practices (New User in each "
           "practice's user manager), then delete " + role + " in all but one of them (Delete User takes it out "
           "of that practice only).";
}

bool createUser(platform::db::Connection& cn, const QString& database, const QString& user,
                const QString& password, bool admin, QString* error, bool* existing)
{
    if (!isValidRoleName(user) || !isValidDatabaseName(database)) {
        if (error)
            *error = "Invalid account name " + user;
        return false;
    }
    bool own = false;
    if (!isServerOwnRole(cn, user, &own, error))
        return false;
    if (own) {
        if (error)
            *error = serverOwnRoleRefusal(user);
        return false;
    }
    QStringList elsewhere;
    if (!otherPracticesOfAccount(cn, user, database, &elsewhere, error))
        return false;
    if (!elsewhere.isEmpty()) {
        if (error)
            *error = sharedAccountRefusal(user, elsewhere);
        return false;
    }
    bool exists = false;
    if (!checkExistingRole(cn, user, password, &exists, error))
        return false;
    if (existing)
        *existing = exists;
    const QString role = quoteExact(user);
    // The verifier is made of base-64 characters, "$" and ":" only; it can stand as a literal.
    if (!exists && !run(cn, "CREATE ROLE " + role + " LOGIN PASSWORD '" + scramVerifier(password) + "'", error))
        return false;
    if (!run(cn, "GRANT " + quoteExact(groupRole(database, "Users")) + " TO " + role, error))
        return false;
    if (admin && !run(cn, "GRANT " + quoteExact(groupRole(database, "Admins")) + " TO " + role, error))
        return false;
    // A practice made before its permissions' rows were guarded from the
    // start has them guarded before the account joining it can log on.
    const auto store = platform::db::AccountStore::forConnection(cn);
    if (!store || !store->guardRightsRows()) {
        if (error)
            *error = store ? store->lastError() : cn.lastError();
        return false;
    }
    return true;
}

}  // namespace serverroles
