#include "AccountStore.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>

#include "Connection.h"
#include "LinkFile.h"
#include "Workgroup.h"

namespace platform::db {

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

bool isValidAccountName(const QString& name)
{
    static const QRegularExpression re("^[A-Za-z0-9 ._@-]{1,64}$");
    return re.match(name).hasMatch() && !takesGroupForm(name);
}

bool takesGroupForm(const QString& name)
{
    return name.endsWith(QLatin1String("_admins"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String("_users"), Qt::CaseInsensitive);
}

QString groupFormRule()
{
    return QStringLiteral("A name may not end in _admins or _users: on a server those are the names of the "
                          "practices' groups.");
}

QString accountNameRefusal(const QString& name)
{
    if (isValidAccountName(name))
        return {};
    return takesGroupForm(name) && QRegularExpression("^[A-Za-z0-9 ._@-]{1,64}$").match(name).hasMatch()
               ? groupFormRule()
               : accountNameRule();
}

QString sharedPasswordRefusalText(const QString& account, const QStringList& practices)
{
    return "The password of " + account + " is not changed: the account also belongs to other practices on this "
           "server (" + practices.join(", ") + "), and only an administrator of each of them may change it.";
}

QString accountNameRule() { return QStringLiteral("A user name may hold letters a-z and A-Z, digits, blanks and . _ - @ only."); }

QString accountRefusalWords(const QString& error)
{
    const QString state = QString::fromLatin1(kAccountRefusalState) + ": ";
    return error.startsWith(state) ? error.mid(state.size()) : QString();
}

QString serverNonAccountSql(const QString& alias)
{
    const QString r = alias + ".";
    return "(" + r + "rolsuper OR " + r + "rolcreatedb OR " + r + "rolcreaterole OR " + r +
           "rolreplication OR EXISTS (SELECT 1 FROM pg_catalog.pg_database od WHERE od.datdba = " + r + "oid) OR " +
           standInSql(alias) + ")";
}

QString standInSql(const QString& alias)
{
    const QString prefix = QString::fromLatin1(kStandInPrefix);
    // (By pg_catalog's function on text: the sessions of the server's own
    // roles call nothing an account could overload for a name.)
    return "(pg_catalog.left(" + alias + ".rolname::pg_catalog.text, " + QString::number(prefix.size()) + ") = '" +
           prefix + "'::pg_catalog.text)";
}

QStringList definitionTables()
{
    return {"dbfields",        "dbfieldgroups", "dbfieldvalues", "classes", "templates", "insertables", "userfields",
            "userfieldvalues", "sysfldid",      "vccmds",        "cmdmacros", "lib"};
}

QString serverGroupRole(const QString& database, const QString& group) { return (database + "_" + group).toLower(); }

bool isDefinitionTable(const QString& table)
{
    static const QStringList definition = definitionTables();
    return definition.contains(table.toLower());
}

QStringList administratorTables()
{
    // The providers (the user manager's Provider Info) and the reference
    // lists the installation brings: contact types, encounter methods,
    // transmission media, states and provinces, colours.
    return {"provider", "contacttypes", "encountermethod", "transmedia", "stateprovince", "htmlcolors"};
}

bool isAdministratorTable(const QString& table)
{
    static const QStringList tables = administratorTables();
    return tables.contains(table.toLower());
}

QStringList usersReadOnlyTables() { return definitionTables() + administratorTables(); }

int groupTableRights(const QString& group, const QString& table)
{
    if (group.compare("Admins", Qt::CaseInsensitive) == 0)
        return AllTableRights;
    if (group.compare("Users", Qt::CaseInsensitive) == 0)
        return isDefinitionTable(table) || isAdministratorTable(table)
                   ? RightRead
                   : RightRead | RightInsert | RightUpdate | RightDelete;
    return 0;
}

QString AccountStore::findAccount(const QString& name)
{
    for (const QString& a : accounts())
        if (sameName(a, name))
            return a;
    return {};
}

QString AccountStore::findGroup(const QString& name)
{
    for (const QString& g : groups())
        if (sameName(g, name))
            return g;
    return {};
}

bool AccountStore::isMember(const QString& account, const QString& group)
{
    for (const QString& g : groupsOf(account))
        if (sameName(g, group))
            return true;
    return false;
}

bool AccountStore::trialLogOn(const QString& name, const QString& password)
{
    mError.clear();
    Connection trial;
    const bool ok = mCn.backend() == Backend::PostgreSQL
                        ? trial.openServer(mCn.serverLink(), name, password)
                        : trial.open(mCn.databasePath(), mCn.workgroupPath(), name, password);
    if (!ok)
        mError = trial.lastError();
    trial.close();
    return ok;
}

namespace {

// ---- the workgroup file ----
class FileAccountStore : public AccountStore {
public:
    explicit FileAccountStore(Connection& cn) : AccountStore(cn), mPath(cn.workgroupPath()) {}
    bool ignoresCase() const override { return true; }

    QStringList accounts() override { return withFile<QStringList>([](WorkgroupFile& wg) { return wg.accounts(); }); }
    QStringList groups() override { return withFile<QStringList>([](WorkgroupFile& wg) { return wg.groups(); }); }
    QStringList groupsOf(const QString& account) override
    {
        return withFile<QStringList>([&](WorkgroupFile& wg) { return wg.groupsOf(account); });
    }
    QStringList members(const QString& group) override
    {
        return withFile<QStringList>([&](WorkgroupFile& wg) {
            QStringList out;
            for (const QString& a : wg.accounts())
                if (wg.isMember(a, group))
                    out << a;
            return out;
        });
    }

    bool createAccount(const QString& name, const QString& password, const QStringList& groups) override
    {
        return withFile<bool>([&](WorkgroupFile& wg) {
            if (!wg.addAccount(name, password))
                return false;
            for (const QString& g : groups) {
                if (!wg.addMember(name, g)) {
                    const QString why = wg.lastError();
                    wg.removeAccount(name);
                    mLastFileError = why;
                    return false;
                }
            }
            return true;
        });
    }
    bool changePassword(const QString& name, const QString& oldPassword, const QString& newPassword) override
    {
        return withFile<bool>([&](WorkgroupFile& wg) { return wg.setPassword(name, oldPassword, newPassword); });
    }
    bool removeAccount(const QString& name) override
    {
        return withFile<bool>([&](WorkgroupFile& wg) {
            if (!wg.hasAccount(name)) {
                mLastFileError = "No such account: " + name;
                return false;
            }
            return wg.removeAccount(name);
        });
    }
    bool removeAccountAndCommit(const QString& name, const std::function<bool()>& commit) override
    {
        QString hash;
        QStringList groups;
        const bool read = withFile<bool>([&](WorkgroupFile& wg) {
            if (!wg.hasAccount(name)) {
                mLastFileError = "No such account: " + name;
                return false;
            }
            hash = wg.passwordHash(name);
            groups = wg.groupsOf(name);
            return !hash.isEmpty() && wg.lastError().isEmpty();
        });
        if (!read || !removeAccount(name))
            return false;
        if (commit())
            return true;
        // The rows stay: so does the account (its rights are its groups').
        withFile<bool>([&](WorkgroupFile& wg) {
            bool ok = wg.addAccountWithHash(name, hash);
            for (const QString& g : groups)
                ok = ok && wg.addMember(name, g);
            return ok;
        });
        mError.clear();
        return false;
    }
    bool createGroup(const QString& name) override
    {
        return withFile<bool>([&](WorkgroupFile& wg) { return wg.addGroup(name); });
    }
    bool setMember(const QString& account, const QString& group, bool member) override
    {
        return withFile<bool>([&](WorkgroupFile& wg) {
            return member ? wg.addMember(account, group) : wg.removeMember(account, group);
        });
    }
    bool setChangeRights(const QString&, int) override { return true; }
    int effectiveRights(const QString& account, const QString& table) override
    {
        return withFile<int>([&](WorkgroupFile& wg) {
            int r = wg.rights(account, table);
            for (const QString& g : wg.groupsOf(account))
                r |= wg.rights(g, table);
            return r & AllTableRights;
        });
    }
    bool grantGroupRights(const QStringList& tables) override
    {
        return withFile<bool>([&](WorkgroupFile& wg) {
            bool ok = true;
            for (const QString& t : tables)
                for (const QString& g : {QStringLiteral("Admins"), QStringLiteral("Users")})
                    if (wg.hasGroup(g))
                        ok = wg.setRights(g, t, groupTableRights(g, t)) && ok;
            return ok;
        });
    }

private:
    template <typename T, typename F>
    T withFile(F f)
    {
        // Opening a missing file would make an empty one.
        if (!QFileInfo(mPath).isFile()) {
            mError = "Cannot find the workgroup file " + mPath;
            return T{};
        }
        WorkgroupFile wg(mPath);
        if (!wg.isOpen()) {
            mError = "Cannot open the workgroup file: " + wg.lastError();
            return T{};
        }
        mLastFileError.clear();
        mError.clear();
        T result = f(wg);
        if (!mLastFileError.isEmpty())
            mError = mLastFileError;
        else if (!wg.lastError().isEmpty())
            mError = wg.lastError();
        return result;
    }
    QString mPath;
    QString mLastFileError;
};

// ---- the server's roles ----
class ServerAccountStore : public AccountStore {
public:
    explicit ServerAccountStore(Connection& cn)
        : AccountStore(cn), mPrefix(cn.serverLink().database.toLower() + "_")
    {
    }
    bool ignoresCase() const override { return false; }

    QStringList accounts() override
    {
        // The role that made the practice (or any of the server's own) is no account of it.
        return column("SELECT r.rolname FROM pg_roles r WHERE r.rolcanlogin AND NOT " + serverNonAccountSql("r") +
                          " AND EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                          " WHERE m.member = r.oid AND g.rolname IN (?, ?)) ORDER BY r.oid",
                      {mPrefix + "admins", mPrefix + "users"});
    }
    QStringList groups() override
    {
        QStringList out;
        for (const QString& role :
             column("SELECT rolname FROM pg_roles WHERE NOT rolcanlogin AND " + ownRole("rolname", mPrefix) +
                        " ORDER BY oid",
                    {}))
            if (!isDenyRole(role))
                out << groupName(role);
        return out;
    }
    QStringList groupsOf(const QString& account) override
    {
        QStringList out;
        for (const QString& role :
             column("SELECT g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                    " JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = ? AND NOT g.rolcanlogin AND " +
                        ownRole("g.rolname", mPrefix) + " ORDER BY g.oid",
                    {account}))
            if (!isDenyRole(role))
                out << groupName(role);
        return out;
    }
    QStringList members(const QString& group) override
    {
        return column("SELECT r.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                      " JOIN pg_roles r ON r.oid = m.member WHERE g.rolname = ? AND r.rolcanlogin AND NOT " +
                          serverNonAccountSql("r") + " ORDER BY r.oid",
                      {groupRole(group)});
    }

    bool createAccount(const QString& name, const QString& password, const QStringList& groups) override
    {
        QStringList roles;
        for (const QString& g : groups)
            roles << groupRole(g);
        // An array literal of validated role names ({a,b}); the names hold no braces, commas or quotes.
        return call("SELECT " + fn("scriv_account_create") +
                        "(?::text, ?::text, pg_catalog.string_to_array(?::text, ','))",
                    {name, verifierOf(password), roles.join(',')});
    }
    bool changePassword(const QString& name, const QString& oldPassword, const QString& newPassword) override
    {
        // The server keeps no password to compare with: the account logs on
        // with the old one, and its session holds the lock that the
        // practice's function takes for the proof while it sets the new one.
        mError.clear();
        Connection proof;
        if (!proof.openServer(mCn.serverLink(), name, oldPassword)) {
            mError = proof.lastError();
            return false;
        }
        if (!proof.execute("SELECT pg_advisory_lock_shared(" + QString::number(kPasswordProofLock[0]) + ", " +
                           QString::number(kPasswordProofLock[1]) + ")")) {
            mError = proof.lastError();
            return false;
        }
        const bool ok =
            call("SELECT " + fn("scriv_account_password") + "(?::text, ?::text)", {name, verifierOf(newPassword)});
        proof.close();
        return ok;
    }
    bool removeAccount(const QString& name) override
    {
        return call("SELECT " + fn("scriv_account_drop") + "(?::text)", {name});
    }
    bool claimAccount(const QString& account) override
    {
        return call("SELECT pg_catalog.pg_advisory_xact_lock(?::integer, pg_catalog.hashtext(?::text))",
                    {kAccountChangeLock, account});
    }
    QStringList otherPractices(const QString& account, bool notAdministered) override
    {
        return column("SELECT pg_catalog.unnest(" + fn("scriv_account_practices") + "(?::text, ?::boolean))",
                      {account, notAdministered});
    }
    // The group's role keeps the name as typed, as an account's role does.
    bool createGroup(const QString& name) override
    {
        return call("SELECT " + fn("scriv_group_create") + "(?::text)", {name});
    }
    bool setMember(const QString& account, const QString& group, bool member) override
    {
        return call("SELECT " + fn("scriv_group_member") + "(?::text, ?::text, ?::boolean)",
                    {account, groupRole(group), member});
    }
    int effectiveRights(const QString& account, const QString& table) override
    {
        mError.clear();
        const QString qualified = "public." + mCn.quoteIdentifier(table);
        QSqlQuery q(mCn.database());
        q.prepare("SELECT has_table_privilege(?, ?, 'SELECT'), has_table_privilege(?, ?, 'INSERT'),"
                  " has_table_privilege(?, ?, 'UPDATE'), has_table_privilege(?, ?, 'DELETE'),"
                  " pg_has_role(?, c.relowner, 'USAGE')"
                  " FROM pg_class c WHERE c.oid = ?::regclass");
        for (int i = 0; i < 4; ++i) {
            q.addBindValue(account);
            q.addBindValue(qualified);
        }
        q.addBindValue(account);
        q.addBindValue(qualified);
        if (!q.exec() || !q.next()) {
            mError = errorText(q.lastError());
            return 0;
        }
        int r = 0;
        const int bits[] = {RightRead, RightInsert, RightUpdate, RightDelete, RightDesign};
        for (int i = 0; i < 5; ++i)
            if (q.value(i).toBool())
                r |= bits[i];
        return r;
    }
    bool grantGroupRights(const QStringList& tables) override
    {
        const QString admins = quoted(mPrefix + "admins");
        const QString users = quoted(mPrefix + "users");
        bool ok = true;
        for (const QString& t : tables) {
            const QString table = mCn.quoteIdentifier(t);
            const int u = groupTableRights("Users", t);
            const QString userRights = u == RightRead ? "SELECT" : "SELECT, INSERT, UPDATE, DELETE";
            // Tables an administrator made later belong to that administrator:
            // given to the group, so every administrator may change them.
            mCn.execute("ALTER TABLE " + table + " OWNER TO " + admins);
            ok = mCn.execute("GRANT ALL ON " + table + " TO " + admins) && ok;
            ok = mCn.execute("GRANT " + userRights + " ON " + table + " TO " + users) && ok;
            if (u == RightRead)
                ok = mCn.execute("REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON " + table + " FROM " + users) && ok;
        }
        if (!ok)
            mError = mCn.lastError();
        return ok;
    }

    bool setChangeRights(const QString& account, int rights) override
    {
        const bool all = (rights & (RightToWrite | RightToDelete)) == (RightToWrite | RightToDelete);
        // The tables are guarded once an account is held back: until then no
        // save of an account takes locks on the practice's tables. The rights
        // rows are kept to the administrators from the first account saved.
        if (!guardRightsRows() || (!all && !guardRecords()))
            return false;
        const std::pair<const char*, int> denials[] = {{kNoWrite, RightToWrite}, {kNoDelete, RightToDelete}};
        for (const auto& [deny, right] : denials) {
            const QString role = mPrefix + deny;
            if (column("SELECT rolname FROM pg_roles WHERE rolname = ?", {role}).isEmpty() && mError.isEmpty())
                continue;  // no account was ever held back: nobody to let go
            if (!mError.isEmpty() || !call("SELECT " + fn("scriv_group_member") + "(?::text, ?::text, ?::boolean)",
                                                     {account, role, !(rights & right)}))
                return false;
        }
        return true;
    }

    bool refreshGuards() override
    {
        if (!guardRightsRows())
            return false;
        // The tables are guarded from the first account held back on.
        for (const char* deny : {kNoWrite, kNoDelete}) {
            const QStringList found = column("SELECT rolname FROM pg_roles WHERE rolname = ?", {mPrefix + deny});
            if (!mError.isEmpty())
                return false;
            if (!found.isEmpty())
                return guardRecords();
        }
        return true;
    }

    bool carryAccountsFrom(const QString& oldDatabase) override
    {
        // Every group of the old database, the roles of the permissions among
        // them, with its members: Admins and Users first, whose members are
        // the practice's accounts (the server's own roles, the one that made
        // the practice among them, are none). The roles are the server's,
        // shared by both.
        const QString oldPrefix = oldDatabase.toLower() + "_";
        QSqlQuery q(mCn.database());
        if (!runStatement(q,
                          "SELECT g.rolname, coalesce(m.rolname, '') FROM pg_roles g"
                          " LEFT JOIN pg_auth_members am ON am.roleid = g.oid"
                          " LEFT JOIN pg_roles m ON m.oid = am.member AND m.rolcanlogin AND NOT " +
                              serverNonAccountSql("m") +
                              " WHERE NOT g.rolcanlogin AND " + ownRole("g.rolname", oldPrefix) +
                              " ORDER BY g.rolname NOT IN (?, ?), g.oid",
                          {oldPrefix + "admins", oldPrefix + "users"})) {
            mError = errorText(q.lastError());
            return false;
        }
        QList<std::pair<QString, QString>> rows;
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString()});
        q.finish();
        for (const auto& [oldRole, member] : rows) {
            const QString role = mPrefix + oldRole.mid(oldPrefix.size());
            const QStringList have = column("SELECT rolname FROM pg_roles WHERE rolname = ?", {role});
            if (!mError.isEmpty() || (have.isEmpty() && !call("CREATE ROLE " + quoted(role) + " NOLOGIN", {})))
                return false;
            if (!member.isEmpty() && !call("GRANT " + quoted(role) + " TO " + quoted(member), {}))
                return false;
        }
        return guardRightsRows() && guardRecords();
    }

private:
    static constexpr const char* kNoWrite = "nowrite";
    static constexpr const char* kNoDelete = "nodelete";
    bool isDenyRole(const QString& role) const { return role == mPrefix + kNoWrite || role == mPrefix + kNoDelete; }
    static QString literal(QString text) { return "'" + text.replace('\'', "''") + "'"; }

    // The condition that a role belongs to the database of the prefix given:
    // named with the prefix, and not with the longer prefix of another
    // database whose name begins with it (a practice "clinic" and its upgrade
    // "clinic_u250101120000" share "clinic_"). The prefix is made of letters,
    // digits and "_" only (a database's name).
    static QString ownRole(const QString& column, const QString& prefix)
    {
        const QString length = QString::number(prefix.size());
        return "(left(" + column + ", " + length + ") = " + literal(prefix) +
               " AND NOT EXISTS (SELECT 1 FROM pg_database d WHERE lower(d.datname) || '_' <> " + literal(prefix) +
               " AND left(lower(d.datname) || '_', " + length + ") = " + literal(prefix) + " AND left(" + column +
               ", length(d.datname) + 1) = lower(d.datname) || '_'))";
    }

    // The rows of the key-value tables, one by one (ChangeRights.h: keyRowNeed):
    // in UserDB an account changes its own settings rows, the administrators
    // every row, the rows of the accounts' permissions included; in ProgUtils
    // the administrators change every value and an account with Write (Delete
    // to delete) the few the main program keeps in its work. The trigger's
    // first argument names the table's rule, the others the keys by Write.
    bool guardRightsRows() override
    {
        // The groups by the database's name when the row is written, so that a
        // database restored from another's dump holds to its own groups. (A
        // group that is not there makes nobody an administrator.)
        const auto group = [](const char* name) { return "(lower(current_database()) || '_" + QString(name) + "')"; };
        const QString admin = "EXISTS (SELECT 1 FROM pg_roles u WHERE u.rolname = session_user AND (u.rolsuper OR "
                              "EXISTS (SELECT 1 FROM pg_roles g WHERE g.rolname = " + group("admins") +
                              " AND pg_has_role(u.oid, g.oid, 'MEMBER'))))";
        const QString nowrite = group(kNoWrite), nodelete = group(kNoDelete);
        const QString refuse = "RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = ";
        // A longer account name that begins with the account's and "_" owns the rows named so.
        const QString own =
            "left(lower(k), length(session_user) + 1) = lower(session_user) || '_' AND NOT EXISTS ("
            "SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles r ON r.oid = m.member"
            " WHERE g.rolname IN (" + group("admins") + ", " + group("users") +
            ") AND r.rolcanlogin AND length(r.rolname) > length(session_user)"
            " AND left(lower(k), length(r.rolname) + 1) = lower(r.rolname) || '_')";
        const QString body =
            "DECLARE k text; keys text[]; byWrite text[] := '{}'; i int;\n"
            "BEGIN\n"
            "  IF " + admin + " THEN\n"
            "    IF TG_OP = 'DELETE' THEN RETURN OLD; END IF;\n"
            "    RETURN NEW;\n"
            "  END IF;\n"
            "  FOR i IN 1 .. TG_NARGS - 1 LOOP byWrite := byWrite || lower(TG_ARGV[i]); END LOOP;\n"
            "  keys := CASE TG_OP WHEN 'INSERT' THEN ARRAY[NEW.key::text] WHEN 'DELETE' THEN ARRAY[OLD.key::text]"
            " ELSE ARRAY[OLD.key::text, NEW.key::text] END;\n"
            "  FOREACH k IN ARRAY keys LOOP\n"
            "    IF TG_ARGV[0] = 'own' AND right(lower(k), 7) = '_rights' THEN\n"
            "      " + refuse + literal(rightsRowsRefusalText()) + ";\n"
            "    ELSIF TG_ARGV[0] = 'own' AND " + own + " THEN\n"
            "      NULL;\n"
            "    ELSIF lower(k) = ANY(byWrite) THEN\n"
            "      IF TG_OP = 'DELETE' AND EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
            " JOIN pg_roles u ON u.oid = m.member WHERE u.rolname = session_user AND g.rolname = " + nodelete +
            ") THEN " + refuse + literal(changeRefusalText(RightToDelete)) + "; END IF;\n"
            "      IF TG_OP <> 'DELETE' AND EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
            " JOIN pg_roles u ON u.oid = m.member WHERE u.rolname = session_user AND g.rolname = " + nowrite +
            ") THEN " + refuse + literal(changeRefusalText(RightToWrite)) + "; END IF;\n"
            "    ELSE\n"
            "      " + refuse + literal(administratorsOnlyRefusalText()) + ";\n"
            "    END IF;\n"
            "  END LOOP;\n";
        if (!placeTriggerFunction("scriv_key_rows", body))
            return false;
        // The guard of an earlier version, of the permissions' rows alone.
        const QString userDb = mCn.catalogTableName("UserDB");
        if (!userDb.isEmpty() &&
            !call("DROP TRIGGER IF EXISTS scriv_rights_rows ON public." + mCn.quoteIdentifier(userDb), {}))
            return false;
        call("DROP FUNCTION IF EXISTS public.scriv_rights_rows()", {});
        QStringList progUtilsArgs{"admins"};
        progUtilsArgs << progUtilsKeysByWrite();
        const std::pair<QString, QStringList> guarded[] = {{"UserDB", {"own"}}, {"ProgUtils", progUtilsArgs}};
        for (const auto& [name, args] : guarded) {
            const QString table = mCn.catalogTableName(name);
            if (!table.isEmpty() &&
                !placeTrigger("scriv_key_rows", "public." + mCn.quoteIdentifier(table), "public.scriv_key_rows", args))
                return false;
        }
        return true;
    }

    // Makes (again) the row trigger function `name` whose declarations and
    // checks `body` holds; it lets the row through when none refuses it.
    // Owned by the group, so that any administrator may put it in place again.
    bool placeTriggerFunction(const QString& name, const QString& body)
    {
        if (!call("CREATE OR REPLACE FUNCTION public." + name + "() RETURNS trigger LANGUAGE plpgsql"
                  " SET search_path = pg_catalog, pg_temp AS $fn$\n" + body +
                      "  IF TG_OP = 'DELETE' THEN RETURN OLD; END IF;\n"
                      "  RETURN NEW;\n"
                      "END $fn$",
                  {}))
            return false;
        call("ALTER FUNCTION public." + name + "() OWNER TO " + quoted(mPrefix + "admins"), {});
        return true;
    }

    // Puts a row trigger on a table, or puts it there again when it was made
    // with other arguments (by an earlier version).
    bool placeTrigger(const QString& name, const QString& table, const QString& function, const QStringList& args)
    {
        QByteArray wanted;
        QStringList literals;
        for (const QString& a : args) {
            wanted += a.toUtf8() + '\0';
            literals << literal(a);
        }
        mError.clear();
        QSqlQuery q(mCn.database());
        if (!runStatement(q, "SELECT tgargs FROM pg_trigger WHERE tgrelid = ?::regclass AND tgname = ?", {table, name})) {
            mError = errorText(q.lastError());
            return false;
        }
        const bool present = q.next();
        if (present && q.value(0).toByteArray() == wanted)
            return true;
        q.finish();
        if (present && !call("DROP TRIGGER " + quoted(name) + " ON " + table, {}))
            return false;
        return call("CREATE TRIGGER " + quoted(name) + " BEFORE INSERT OR UPDATE OR DELETE ON " + table +
                        " FOR EACH ROW EXECUTE FUNCTION " + function + "(" + literals.join(", ") + ")",
                    {});
    }

    // The roles of the accounts held back, the function that refuses their
    // changes, and its trigger on every table of the records and of the NIP
    // values. A change of free columns only (a lock, a print mark) needs no
    // permission; marking a row deleted needs Delete and taking the mark away
    // Write; deleting a row needs Delete, or Write for rows that a save
    // rewrites.
    bool guardRecords()
    {
        for (const char* deny : {kNoWrite, kNoDelete}) {
            const QStringList found = column("SELECT rolname FROM pg_roles WHERE rolname = ?", {mPrefix + deny});
            if (!mError.isEmpty() ||
                (found.isEmpty() && !call("SELECT " + fn("scriv_group_create") + "(?::text)", {QString(deny)})))
                return false;
        }
        const QString nowrite = literal(mPrefix + kNoWrite), nodelete = literal(mPrefix + kNoDelete);
        const QString writeRefusal = literal(changeRefusalText(RightToWrite));
        const QString deleteRefusal = literal(changeRefusalText(RightToDelete));
        // Accounts with every permission (in neither role) leave at once.
        const QString body =
            "DECLARE free text[] := string_to_array(TG_ARGV[0], ','); del text := TG_ARGV[1];"
            " rewritten boolean := TG_NARGS > 2 AND TG_ARGV[2] = 'rewritten';"
            " nowrite boolean; nodelete boolean; changed text[]; was_marked boolean; now_marked boolean;\n"
            "BEGIN\n"
            "  SELECT coalesce(bool_or(g.rolname = " + nowrite + "), false), coalesce(bool_or(g.rolname = " +
            nodelete + "), false) INTO nowrite, nodelete FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
            " JOIN pg_roles u ON u.oid = m.member WHERE u.rolname = session_user AND g.rolname IN (" + nowrite +
            ", " + nodelete + ");\n"
            "  IF nowrite OR nodelete THEN\n"
            "    IF TG_OP = 'INSERT' THEN\n"
            "      IF nowrite THEN RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = " +
            writeRefusal + "; END IF;\n"
            "    ELSIF TG_OP = 'DELETE' THEN\n"
            "      IF rewritten AND nowrite THEN RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = " +
            writeRefusal + "; END IF;\n"
            "      IF NOT rewritten AND nodelete THEN RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',"
            " MESSAGE = " + deleteRefusal + "; END IF;\n"
            "    ELSE\n"
            "      SELECT coalesce(array_agg(n.key), '{}') INTO changed FROM jsonb_each(to_jsonb(NEW)) n"
            " JOIN jsonb_each(to_jsonb(OLD)) o ON o.key = n.key WHERE n.value IS DISTINCT FROM o.value;\n"
            "      IF nowrite AND NOT changed <@ (free || del) THEN RAISE EXCEPTION USING"
            " ERRCODE = 'insufficient_privilege', MESSAGE = " + writeRefusal + "; END IF;\n"
            "      IF del <> '' AND del = ANY(changed) THEN\n"
            "        was_marked := " + marksDeletedSql("to_jsonb(OLD) ->> del") + ";\n"
            "        now_marked := " + marksDeletedSql("to_jsonb(NEW) ->> del") + ";\n"
            "        IF now_marked AND NOT was_marked AND nodelete THEN RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',"
            " MESSAGE = " + deleteRefusal + "; END IF;\n"
            "        IF was_marked AND NOT now_marked AND nowrite THEN RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',"
            " MESSAGE = " + writeRefusal + "; END IF;\n"
            "      END IF;\n"
            "    END IF;\n"
            "  END IF;\n";
        if (!placeTriggerFunction("scriv_change_rights", body))
            return false;
        QList<GuardedTable> tables = guardedTablesWith(column("SELECT TableName FROM DBFieldGroups", {}));
        const QStringList present = mCn.tables();
        // Every other table the practice writes is held so too, whole; the
        // definitions and the administrators' tables its Users only read, and
        // the key-value tables are guarded row by row.
        for (const QString& t : present)
            if (!isDefinitionTable(t) && !isAdministratorTable(t) && !isKeyRowTable(t) &&
                rightNeeded(tables, t, 'I') == 0)
                tables.append({t, {}, {}});
        for (const GuardedTable& g : tables) {
            if (!present.contains(g.table, Qt::CaseInsensitive))
                continue;
            // Column names as the server keeps them: in small letters.
            QStringList args{g.freeColumns.join(',').toLower(), g.deleteColumn.toLower()};
            if (g.rewrittenRows)
                args << "rewritten";
            if (!placeTrigger("scriv_change_rights", "public." + mCn.quoteIdentifier(g.table),
                              "public.scriv_change_rights", args))
                return false;
        }
        return true;
    }
    static QString quoted(const QString& name)
    {
        QString n = name;
        n.replace('"', "\"\"");
        return '"' + n + '"';
    }
    // Admins and Users are the installation's roles in small letters; a group
    // of the practice's own keeps its name as typed.
    QString groupRole(const QString& group) const
    {
        for (const char* own : {"admins", "users"})
            if (group.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
                return mPrefix + own;
        return mPrefix + group;
    }
    QString groupName(const QString& role) const
    {
        const QString g = role.mid(mPrefix.size());
        if (g == "admins")
            return "Admins";
        if (g == "users")
            return "Users";
        return g;
    }
    static QString verifierOf(const QString& password) { return scramVerifier(password); }
    // An account function by its schema's name.
    static QString fn(const char* name) { return QString::fromLatin1(kAccountFunctionSchema) + "." + name; }
    QStringList column(const QString& sql, const QVariantList& params)
    {
        mError.clear();
        QSqlQuery q(mCn.database());
        QStringList out;
        if (!runStatement(q, sql, params)) {
            mError = errorText(q.lastError(), params);
            return out;
        }
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    bool call(const QString& sql, const QVariantList& params)
    {
        mError.clear();
        QSqlQuery q(mCn.database());
        if (runStatement(q, sql, params))
            return true;
        // The server's primary message only; the verifier is never quoted back.
        mError = errorText(q.lastError(), params);
        return false;
    }
    QString mPrefix;
};

}  // namespace

std::unique_ptr<AccountStore> AccountStore::forConnection(Connection& cn)
{
    if (!cn.isOpen())
        return nullptr;
    if (cn.backend() == Backend::PostgreSQL)
        return std::make_unique<ServerAccountStore>(cn);
    if (cn.backend() == Backend::SQLite && !cn.workgroupPath().isEmpty())
        return std::make_unique<FileAccountStore>(cn);
    return nullptr;
}

}  // namespace platform::db
