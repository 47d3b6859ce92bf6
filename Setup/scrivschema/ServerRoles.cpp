#include "ServerRoles.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "Connection.h"

namespace serverroles {

bool isValidDatabaseName(const QString& name)
{
    static const QRegularExpression re("^[A-Za-z_][A-Za-z0-9_]{0,50}$");
    return re.match(name).hasMatch();
}

bool isValidRoleName(const QString& name)
{
    static const QRegularExpression re("^[A-Za-z0-9_][A-Za-z0-9_.@ -]{0,62}$");
    return re.match(name).hasMatch();
}

QString groupRole(const QString& database, const QString& group) { return (database + "_" + group).toLower(); }

QString quoteExact(const QString& name)
{
    QString n = name;
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

namespace {
QByteArray hmac(const QByteArray& key, const QByteArray& msg)
{
    return QMessageAuthenticationCode::hash(msg, key, QCryptographicHash::Sha256);
}

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations)
{
    QByteArray u = hmac(password, salt + QByteArray("\x00\x00\x00\x01", 4));
    QByteArray t = u;
    for (int i = 1; i < iterations; ++i) {
        u = hmac(password, u);
        for (int j = 0; j < t.size(); ++j)
            t[j] = char(t[j] ^ u[j]);
    }
    return t;
}

bool run(platform::db::Connection& cn, const QString& sql, QString* error)
{
    if (cn.execute(sql))
        return true;
    if (error)
        *error = cn.lastError();
    return false;
}
}  // namespace

QString scramVerifier(const QString& password)
{
    QByteArray salt(16, '\0');
    for (int i = 0; i < salt.size(); ++i)
        salt[i] = char(QRandomGenerator::system()->bounded(256));
    const int iterations = 4096;
    const QByteArray salted = pbkdf2Sha256(password.normalized(QString::NormalizationForm_KC).toUtf8(), salt,
                                           iterations);
    const QByteArray storedKey = QCryptographicHash::hash(hmac(salted, "Client Key"), QCryptographicHash::Sha256);
    const QByteArray serverKey = hmac(salted, "Server Key");
    return QString("SCRAM-SHA-256$%1:%2$%3:%4")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(storedKey.toBase64()),
             QString::fromLatin1(serverKey.toBase64()));
}

bool setUpGroups(platform::db::Connection& cn, const QString& database, QString* error)
{
    if (!isValidDatabaseName(database)) {
        if (error)
            *error = "Invalid database name " + database;
        return false;
    }
    const QString db = quoteExact(database.toLower());
    const QString admins = quoteExact(groupRole(database, "Admins"));
    const QString users = quoteExact(groupRole(database, "Users"));
    for (const QString& role : {admins, users}) {
        // Roles outlive a dropped database; a reinstallation finds them in place.
        if (!run(cn,
                 "DO $$ BEGIN CREATE ROLE " + role +
                     " NOLOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$",
                 error))
            return false;
    }
    return run(cn, "REVOKE CONNECT ON DATABASE " + db + " FROM PUBLIC", error) &&
           run(cn, "GRANT CONNECT ON DATABASE " + db + " TO " + admins + ", " + users, error) &&
           run(cn, "REVOKE CREATE ON SCHEMA public FROM PUBLIC", error) &&
           run(cn, "GRANT USAGE ON SCHEMA public TO " + admins + ", " + users, error) &&
           run(cn, "GRANT CREATE ON SCHEMA public TO " + admins, error) &&
           run(cn, "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON TABLES TO " + admins, error) &&
           run(cn,
               "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO " + users,
               error) &&
           run(cn, "GRANT " + admins + " TO CURRENT_USER", error) && applyTableRights(cn, database, error);
}

bool isDefinitionTable(const QString& table)
{
    static const QStringList definition = {"dbfields", "dbfieldgroups", "dbfieldvalues", "classes", "templates",
                                           "insertables", "userfields", "userfieldvalues", "sysfldid", "vccmds",
                                           "cmdmacros", "lib"};
    return definition.contains(table.toLower());
}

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
        const QString rights = isDefinitionTable(t) ? "SELECT" : "SELECT, INSERT, UPDATE, DELETE";
        if (!run(cn, "GRANT " + rights + " ON " + table + " TO " + users, error))
            return false;
    }
    return true;
}

bool createUser(platform::db::Connection& cn, const QString& database, const QString& user,
                const QString& password, bool admin, QString* error)
{
    if (!isValidRoleName(user) || !isValidDatabaseName(database)) {
        if (error)
            *error = "Invalid account name " + user;
        return false;
    }
    // The verifier is made of base-64 characters, "$" and ":" only; it can stand as a literal.
    const QString verifier = scramVerifier(password);
    const QString role = quoteExact(user);
    bool ok = false;
    const bool exists =
        cn.scalar("SELECT count(*) FROM pg_roles WHERE rolname = ?", {user}, &ok).toInt() > 0;
    if (!ok) {
        if (error)
            *error = cn.lastError();
        return false;
    }
    const QString verb = exists ? "ALTER ROLE " : "CREATE ROLE ";
    if (!run(cn, verb + role + " LOGIN PASSWORD '" + verifier + "'", error))
        return false;
    if (!run(cn, "GRANT " + quoteExact(groupRole(database, "Users")) + " TO " + role, error))
        return false;
    if (admin && !run(cn, "GRANT " + quoteExact(groupRole(database, "Admins")) + " TO " + role, error))
        return false;
    return true;
}

}  // namespace serverroles
