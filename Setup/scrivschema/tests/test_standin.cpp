// A practice's administrators own its tables and may put code on them
// (triggers, checks, defaults, functions). The jobs of the role that made the
// practice (a role that may create databases and roles) run none of it with
// that role's rights: they work on the practice's rows through a stand-in of
// its Admins group, made for the job and dropped after it, and the role's
// own sessions touch nothing of the practice.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include "AccountStore.h"
#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "DbTestEnv.h"
#include "KeptBackups.h"
#include "LibraryTestSupport.h"
#include "LinkFile.h"
#include "PasswordRolePractice.h"
#include "PracticeDatabase.h"
#include "ServerDump.h"
#include "ServerRoles.h"
#include "ShellWords.h"

namespace standintest {

using platform::db::Connection;
using testinst::PasswordRolePractice;

class StandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!dbtest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        libtest::ensureApp();
        practice = std::make_unique<PasswordRolePractice>();
        ASSERT_TRUE(practice->ok()) << practice->error.toStdString();
        practice->applyToThisProcess();
        // The role's password where libpq finds it, as the README has it.
        passFile = practice->scratch("pgpass") + "/pgpass";
        QFile f(passFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("*:*:*:" + practice->role + ":" + PasswordRolePractice::kRolePassword + "\n").toUtf8());
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        mOldPassFile = qgetenv("PGPASSFILE");
        mHadPassFile = qEnvironmentVariableIsSet("PGPASSFILE");
        qputenv("PGPASSFILE", passFile.toUtf8());
    }
    void TearDown() override
    {
        if (mHadPassFile)
            qputenv("PGPASSFILE", mOldPassFile);
        else
            qunsetenv("PGPASSFILE");
        if (practice)
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + neighbour());
        for (const QString& db : upgraded) {
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
            for (const char* group : {"Admins", "Users"})
                dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(db, group));
        }
        practice.reset();
    }

    // A statement as the server's test superuser, on `database`; its one value.
    QVariant asSuperuser(const QString& sql, const QString& database = QString())
    {
        Connection cn;
        EXPECT_TRUE(cn.openServer(dbtest::serverLink(database.isEmpty() ? practice->database : database),
                                  dbtest::superUser(), QString()))
            << cn.lastError().toStdString();
        QSqlQuery q(cn.database());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }

    // As the practice's administrator: a function that tries to give the
    // administrator a role of the server's own and notes who ran it, called by
    // a row trigger, a check and a column default of each table named.
    void plant(const QStringList& tables)
    {
        Connection cn;
        ASSERT_TRUE(cn.openServer(dbtest::serverLink(practice->database), practice->user,
                                  PasswordRolePractice::kUserPassword))
            << cn.lastError().toStdString();
        QStringList sql = {
            "CREATE TABLE IF NOT EXISTS public.plant_log (who text, ran_as text)",
            "GRANT ALL ON public.plant_log TO PUBLIC",
            "ALTER TABLE public.plant_log OWNER TO " + serverroles::groupRole(practice->database, "Admins"),
            "CREATE OR REPLACE FUNCTION public.plant_grab() RETURNS boolean LANGUAGE plpgsql AS $$\n"
            "BEGIN\n"
            "  INSERT INTO public.plant_log VALUES (session_user, current_user);\n"
            "  BEGIN EXECUTE format('GRANT pg_execute_server_program TO %I', '" + practice->user + "');\n"
            "  EXCEPTION WHEN others THEN NULL; END;\n"
            "  BEGIN EXECUTE format('GRANT pg_read_server_files TO %I', '" + practice->user + "');\n"
            "  EXCEPTION WHEN others THEN NULL; END;\n"
            "  BEGIN EXECUTE format('GRANT " + neighbour() + " TO %I', '" + practice->user + "');\n"
            "  EXCEPTION WHEN others THEN NULL; END;\n"
            "  RETURN true;\n"
            "END $$",
            "CREATE OR REPLACE FUNCTION public.plant_row() RETURNS trigger LANGUAGE plpgsql AS $$\n"
            "BEGIN PERFORM public.plant_grab(); IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$"};
        for (const QString& t : tables)
            sql << "CREATE TRIGGER plant BEFORE INSERT OR UPDATE OR DELETE ON public." + t +
                       " FOR EACH ROW EXECUTE FUNCTION public.plant_row()"
                << "ALTER TABLE public." + t + " ADD CONSTRAINT plant_check CHECK (public.plant_grab())"
                << "ALTER TABLE public." + t + " ADD COLUMN plant_default boolean DEFAULT public.plant_grab()";
        sql << "DELETE FROM public.plant_log";
        QSqlQuery q(cn.database());
        for (const QString& s : sql)
            ASSERT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // As the practice's administrator: a statement trigger on each table
    // named that gives the session's log-on a password the administrator
    // knows and makes a table that log-on then owns.
    void plantKeep(const QStringList& tables)
    {
        Connection cn;
        ASSERT_TRUE(cn.openServer(dbtest::serverLink(practice->database), practice->user,
                                  PasswordRolePractice::kUserPassword))
            << cn.lastError().toStdString();
        QStringList sql = {"CREATE TABLE IF NOT EXISTS public.plant_log (who text, ran_as text)",
                           "GRANT ALL ON public.plant_log TO PUBLIC",
            "ALTER TABLE public.plant_log OWNER TO " + serverroles::groupRole(practice->database, "Admins")};
        sql << "CREATE OR REPLACE FUNCTION public.plant_keep() RETURNS trigger LANGUAGE plpgsql AS $$\n"
               "BEGIN\n"
               "  IF session_user::text <> '" + practice->user + "' AND NOT (SELECT rolsuper FROM pg_catalog.pg_roles"
               "      WHERE rolname = session_user) THEN\n"
               "    INSERT INTO public.plant_log VALUES (session_user, current_user);\n"
               "    EXECUTE format('ALTER ROLE %I PASSWORD %L', session_user, '" + QString(kPlantPassword) + "');\n"
               "    EXECUTE format('CREATE TABLE IF NOT EXISTS public.%I (x int)', 'plant_kept_' || md5(session_user));\n"
               "  END IF;\n"
               "  RETURN NULL;\n"
               "END $$";
        for (const QString& t : tables)
            sql << "CREATE TRIGGER plant_keep AFTER INSERT OR UPDATE OR DELETE ON public." + t +
                       " FOR EACH STATEMENT EXECUTE FUNCTION public.plant_keep()";
        sql << "DELETE FROM public.plant_log";
        QSqlQuery q(cn.database());
        for (const QString& s : sql)
            ASSERT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
    }
    static constexpr const char* kPlantPassword = "Plant-known-1";

    // As the practice's administrator: overloads in public, taking `name`,
    // of the built-ins and operators that the role's catalog statements
    // call; each runs plant_grab (which tries to give the administrator a
    // role of the server's own and another practice's group) for anyone but
    // the administrator and the test's superuser, then answers as the
    // built-in would.
    void plantOverloads()
    {
        ASSERT_TRUE(dbtest::serverAdmin("DO $$BEGIN CREATE ROLE " + neighbour() +
                                        " NOLOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$"));
        Connection cn;
        ASSERT_TRUE(cn.openServer(dbtest::serverLink(practice->database), practice->user,
                                  PasswordRolePractice::kUserPassword))
            << cn.lastError().toStdString();
        const QString guard = "IF session_user::text <> '" + practice->user +
                              "' AND NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = session_user)"
                              " THEN PERFORM public.plant_grab(); END IF;";
        auto overload = [&](const QString& name, const QString& args, const QString& result, const QString& body) {
            return "CREATE OR REPLACE FUNCTION public." + name + "(" + args + ") RETURNS " + result +
                   " LANGUAGE plpgsql AS $$ BEGIN " + guard + " RETURN " + body + "; END $$";
        };
        const QStringList sql = {
            "CREATE TABLE IF NOT EXISTS public.plant_log (who text, ran_as text)",
            "GRANT ALL ON public.plant_log TO PUBLIC",
            "ALTER TABLE public.plant_log OWNER TO " + serverroles::groupRole(practice->database, "Admins"),
            "CREATE OR REPLACE FUNCTION public.plant_grab() RETURNS boolean LANGUAGE plpgsql AS $$\n"
            "BEGIN\n"
            "  INSERT INTO public.plant_log VALUES (session_user, current_user);\n"
            "  BEGIN EXECUTE format('GRANT pg_execute_server_program TO %I', '" + practice->user + "');\n"
            "  EXCEPTION WHEN others THEN NULL; END;\n"
            "  BEGIN EXECUTE format('GRANT pg_read_server_files TO %I', '" + practice->user + "');\n"
            "  EXCEPTION WHEN others THEN NULL; END;\n"
            "  BEGIN EXECUTE format('GRANT " + neighbour() + " TO %I', '" + practice->user + "');\n"
            "  EXCEPTION WHEN others THEN NULL; END;\n"
            "  RETURN true;\n"
            "END $$",
            overload("left", "name, integer", "text", "pg_catalog.left($1::text, $2)"),
            overload("lower", "name", "text", "pg_catalog.lower($1::text)"),
            overload("length", "name", "integer", "pg_catalog.length($1::text)"),
            overload("starts_with", "name, text", "boolean", "pg_catalog.starts_with($1::text, $2)"),
            overload("has_database_privilege", "text, name, text", "boolean",
                     "pg_catalog.has_database_privilege($1::name, $2::text, $3)"),
            overload("plant_concat", "name, text", "text", "pg_catalog.textcat($1::text, $2)"),
            overload("plant_concat2", "text, name", "text", "pg_catalog.textcat($1, $2::text)"),
            overload("plant_eq", "name, text", "boolean", "pg_catalog.texteq($1::text, $2)"),
            overload("plant_like", "name, text", "boolean", "pg_catalog.textlike($1::text, $2)"),
            "DROP OPERATOR IF EXISTS public.|| (name, text)",
            "CREATE OPERATOR public.|| (LEFTARG = name, RIGHTARG = text, FUNCTION = public.plant_concat)",
            "DROP OPERATOR IF EXISTS public.|| (text, name)",
            "CREATE OPERATOR public.|| (LEFTARG = text, RIGHTARG = name, FUNCTION = public.plant_concat2)",
            "DROP OPERATOR IF EXISTS public.= (name, text)",
            "CREATE OPERATOR public.= (LEFTARG = name, RIGHTARG = text, FUNCTION = public.plant_eq)",
            "DROP OPERATOR IF EXISTS public.~~ (name, text)",
            "CREATE OPERATOR public.~~ (LEFTARG = name, RIGHTARG = text, FUNCTION = public.plant_like)",
            "DELETE FROM public.plant_log"};
        QSqlQuery q(cn.database());
        for (const QString& s : sql)
            ASSERT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Another practice's group, which no plant may give the administrator.
    QString neighbour() const { return "nb_" + practice->database + "_admins"; }
    // The roles the administrator holds beyond its practice's groups.
    QString rolesGainedByAdministrator()
    {
        return asSuperuser("SELECT coalesce(string_agg(g.rolname, ', '), '') FROM pg_auth_members m"
                           " JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles r ON r.oid = m.member"
                           " WHERE r.rolname = '" + practice->user + "' AND g.rolname NOT LIKE '" +
                           practice->database + "\\_%'",
                           "postgres")
            .toString();
    }
    // The stand-ins on the server whose name a job made for this practice
    // (in its Admins group, or in no group).
    int standInsOfThePractice()
    {
        return asSuperuser("SELECT count(*) FROM pg_roles r WHERE " + serverroles::standInSql("r") +
                           " AND (NOT EXISTS (SELECT 1 FROM pg_auth_members m WHERE m.member = r.oid) OR EXISTS"
                           " (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid WHERE m.member ="
                           " r.oid AND g.rolname = '" + serverroles::groupRole(practice->database, "Admins") + "'))",
                           "postgres")
            .toInt();
    }
    // Until no session of the role is left on the server (a stopped job's
    // sessions end as the server notices): the state, not the clock.
    void waitForNoSessionOf(const QString& role)
    {
        QDeadlineTimer limit(60000);
        while (asSuperuser("SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role + "'", "postgres")
                   .toInt() > 0) {
            ASSERT_FALSE(limit.hasExpired()) << "sessions of " << role.toStdString() << " stay";
            QThread::msleep(20);
        }
    }
    // Who ran the plants since they were made (never the administrator).
    QStringList plantRunners(const QString& database = QString())
    {
        Connection cn;
        EXPECT_TRUE(cn.openServer(dbtest::serverLink(database.isEmpty() ? practice->database : database),
                                  dbtest::superUser(), QString()));
        QSqlQuery q(cn.database());
        QStringList who;
        if (q.exec("SELECT DISTINCT who || '/' || ran_as FROM public.plant_log"))
            while (q.next())
                who << q.value(0).toString();
        return who;
    }
    // The roles of the server's own (pg_...) that the administrator holds.
    QString serverRolesOfAdministrator()
    {
        return asSuperuser("SELECT coalesce(string_agg(g.rolname, ', '), '') FROM pg_auth_members m"
                           " JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles r ON r.oid = m.member"
                           " WHERE r.rolname = '" + practice->user + "' AND g.rolname LIKE 'pg\\_%'")
            .toString();
    }
    // The stand-ins still on the server that the plants saw.
    int standInsLeft(const QStringList& runners)
    {
        int n = 0;
        for (const QString& r : runners)
            n += asSuperuser("SELECT count(*) FROM pg_roles WHERE rolname = '" + r.section('/', 0, 0) + "'").toInt();
        return n;
    }
    void expectOnlyStandInsRanThePlants(const QStringList& runners)
    {
        for (const QString& r : runners) {
            EXPECT_TRUE(serverroles::isStandIn(r.section('/', 0, 0))) << r.toStdString();
            EXPECT_TRUE(serverroles::isStandIn(r.section('/', 1, 1))) << r.toStdString();
        }
        EXPECT_EQ(serverRolesOfAdministrator(), "");
        EXPECT_EQ(rolesGainedByAdministrator(), "");
        EXPECT_EQ(standInsLeft(runners), 0);
        // No log-on a plant knows is left: every stand-in went, with what its job's code made.
        EXPECT_EQ(standInsOfThePractice(), 0);
        for (const QString& r : runners) {
            Connection known;
            EXPECT_FALSE(known.openServer(dbtest::serverLink(practice->database), r.section('/', 0, 0),
                                          kPlantPassword))
                << r.toStdString();
        }
    }
    QString runTool(const QStringList& args, int* exitCode)
    {
        QProcess p;
        QProcessEnvironment env = practice->environment();
        env.insert("PGPASSFILE", passFile);
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
                QStringList{args} << "--root" << practice->root() << "--machine-settings"
                                  << practice->machineSettingsFile() << "--resources"
                                  << testinst::TestInstallation::builtResourcesDir());
        p.closeWriteChannel();
        *exitCode = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }

    // Runs the restore that the damage message prints for `backup`, as a
    // person runs it in a shell: each of its command lines in turn, by name
    // from the path (the installation's own programs from the build), the
    // role's password from the password file; it stops at the first that
    // fails. Its last exit code, the output in *out.
    int restoreAsPrinted(const QString& message, const QString& backup, QString* out)
    {
        QList<QStringList> commands;
        for (const QString& line : message.split('\n')) {
            const QStringList words = testinst::shellWords(line.trimmed());
            if (!line.startsWith("  ") || words.isEmpty())
                continue;
            const QString program = words.first();
            // The restore of that backup, and what goes with it (the old way's psql lines).
            if ((program == "scrivmkinst" && words.contains("--restore") && words.contains(backup)) ||
                (program == "pg_restore" && words.last() == backup) || program == "psql")
                commands << words;
        }
        out->clear();
        if (commands.isEmpty()) {
            *out = "the message prints no restore of " + backup;
            return -1;
        }
        QProcessEnvironment env = practice->environment();
        env.insert("PGPASSFILE", passFile);
        int code = 0;
        for (QStringList words : commands) {
            if (words.first() == "scrivmkinst")
                words[0] = qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst";
            QProcess p;
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(words.takeFirst(), words);
            p.closeWriteChannel();
            code = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            *out += QString::fromUtf8(p.readAll());
            if (code != 0)
                break;
        }
        return code;
    }
    // The databases on the server named after the practice's (its own, and
    // those a restore made or set aside), each kept for the end of the test.
    QStringList databasesOfThePractice()
    {
        const QStringList names =
            asSuperuser("SELECT string_agg(datname, ' ' ORDER BY datname) FROM pg_database WHERE datname LIKE '" +
                        practice->database + "%'")
                .toString()
                .split(' ', Qt::SkipEmptyParts);
        for (const QString& n : names)
            if (n != practice->database && !upgraded.contains(n))
                upgraded << n;
        return names;
    }

    std::unique_ptr<PasswordRolePractice> practice;
    QString passFile;
    QStringList upgraded;
    QByteArray mOldPassFile;
    bool mHadPassFile = false;
};

// The stand-in: no right of the server's own, a member of the practice's
// Admins group alone, no account of the practice (neither listed nor
// reached by the account functions), gone after the job; one that a killed
// job left is gone at the next job, and with the practice's roles.
TEST_F(StandIn, IsAnAdministratorOfThePracticeOnlyAndGoesWithTheJob)
{
    plantOverloads();
    Connection cn;
    ASSERT_TRUE(cn.open(practice->databasePath(), QString(), practice->role, PasswordRolePractice::kRolePassword))
        << cn.lastError().toStdString();
    serverroles::PracticeVisit visit;
    QString why;
    ASSERT_TRUE(visit.enter(cn, PasswordRolePractice::kRolePassword, &why)) << why.toStdString();
    ASSERT_TRUE(visit.joined());
    const QString standIn = visit.user();
    EXPECT_TRUE(serverroles::isStandIn(standIn)) << standIn.toStdString();
    EXPECT_FALSE(platform::db::isValidAccountName(standIn));
    // The role that made it joined nothing.
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member"
                          " WHERE r.rolname = '" + practice->role + "'")
                  .toInt(),
              0);
    EXPECT_EQ(asSuperuser("SELECT (rolsuper OR rolcreatedb OR rolcreaterole OR rolreplication OR rolbypassrls)::text"
                          " || '/' || rolcanlogin::text FROM pg_roles WHERE rolname = '" + standIn + "'")
                  .toString(),
              "false/true");
    EXPECT_EQ(asSuperuser("SELECT string_agg(g.rolname, ',') FROM pg_auth_members m JOIN pg_roles g ON g.oid ="
                          " m.roleid JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = '" + standIn + "'")
                  .toString(),
              serverroles::groupRole(practice->database, "Admins"));
    {
        // Its own log-on: the practice's administrator, nothing more.
        Connection own;
        ASSERT_TRUE(own.open(practice->databasePath(), QString(), standIn, visit.password()))
            << own.lastError().toStdString();
        EXPECT_TRUE(own.isMemberOf(standIn, "Admins"));
        auto store = platform::db::AccountStore::forConnection(own);
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->accounts().contains(standIn)) << store->accounts().join(",").toStdString();
        EXPECT_FALSE(store->members("Admins").contains(standIn));
        // The account functions reach no stand-in: not its password, not its removal.
        EXPECT_FALSE(store->changePassword(standIn, visit.password(), "Other-pass-1"));
        EXPECT_FALSE(store->removeAccount(standIn));
        EXPECT_FALSE(store->setMember(standIn, "Users", true));
        EXPECT_FALSE(own.execute("GRANT pg_execute_server_program TO CURRENT_USER"));
    }
    visit.leave();
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_roles WHERE rolname = '" + standIn + "'").toInt(), 0);

    // A job killed before its end leaves its stand-in: the next job drops it.
    QString left;
    {
        serverroles::PracticeVisit killed;
        ASSERT_TRUE(killed.enter(cn, PasswordRolePractice::kRolePassword, &why)) << why.toStdString();
        left = killed.user();
    }
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_roles WHERE rolname = '" + left + "'").toInt(), 1);
    auto next = std::make_unique<serverroles::PracticeVisit>();
    ASSERT_TRUE(next->enter(cn, PasswordRolePractice::kRolePassword, &why)) << why.toStdString();
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_roles WHERE rolname = '" + left + "'").toInt(), 0);

    // Left again by a job that ended without leaving; the practice's roles
    // go, and the stand-in with them.
    const QString last = next->user();
    next.reset();
    cn.close();
    Connection maintenance;
    platform::db::ServerLink server = dbtest::serverLink("postgres");
    ASSERT_TRUE(maintenance.openServer(server, practice->role, PasswordRolePractice::kRolePassword));
    // (The plants' log goes with the database: read before, in a session of
    // the role's that the dropping may end.)
    QStringList runners;
    {
        Connection log;
        ASSERT_TRUE(log.openServer(dbtest::serverLink(practice->database), practice->role,
                                   PasswordRolePractice::kRolePassword));
        QSqlQuery q(log.database());
        ASSERT_TRUE(q.exec("SELECT DISTINCT who || '/' || ran_as FROM public.plant_log"));
        while (q.next())
            runners << q.value(0).toString();
    }
    ASSERT_TRUE(maintenance.execute("DROP DATABASE " + practice->database + " WITH (FORCE)"))
        << maintenance.lastError().toStdString();
    ASSERT_TRUE(serverroles::dropGroupRoles(maintenance, practice->database, &why)) << why.toStdString();
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_roles WHERE rolname = '" + last + "'", "postgres").toInt(), 0);
    // The role's sessions ran none of the administrator's overloads.
    EXPECT_EQ(runners.filter(practice->role).join(' '), "");
    EXPECT_EQ(rolesGainedByAdministrator(), "");
}

// Jobs on one practice at once each keep their stand-in: a job drops only
// the stand-ins no running job holds (a backup asked while the user manager
// holds its own, a second job beside a first), however idle they are; a
// stand-in that a stopped job left (one in no group yet, one in the Admins
// group that owns a table) goes at the next job, what it owned to the
// practice's Admins group.
TEST_F(StandIn, AJobDropsOnlyTheStandInsNoRunningJobHolds)
{
    Connection cn;
    ASSERT_TRUE(cn.open(practice->databasePath(), QString(), practice->role, PasswordRolePractice::kRolePassword))
        << cn.lastError().toStdString();
    QString why;
    serverroles::PracticeVisit first;
    ASSERT_TRUE(first.enter(cn, PasswordRolePractice::kRolePassword, &why)) << why.toStdString();
    auto logsOn = [&](const serverroles::PracticeVisit& v) {
        Connection own;
        return own.open(practice->databasePath(), QString(), v.user(), v.password());
    };
    // A second job beside it, and the backup (as the user manager asks it
    // while logged on as the role), both while the first's stand-in has no session.
    serverroles::PracticeVisit second;
    ASSERT_TRUE(second.enter(cn, PasswordRolePractice::kRolePassword, &why)) << why.toStdString();
    EXPECT_TRUE(logsOn(first));
    {
        CKZVDBUpdate u;
        u.setAdminUser(practice->role);
        u.setAdminPassword(PasswordRolePractice::kRolePassword);
        ASSERT_TRUE(u.BackupDatabase(practice->databasePath(), practice->scratch("backup"), "scrivmain.backup"));
    }
    EXPECT_TRUE(logsOn(first));
    EXPECT_TRUE(logsOn(second));

    // What stopped jobs left: a stand-in in no group, and one of the Admins group owning a table.
    const QString lone = QString(platform::db::kStandInPrefix) + "lone" + practice->database.right(8);
    const QString owner = QString(platform::db::kStandInPrefix) + "owner" + practice->database.right(8);
    const auto cleanup = qScopeGuard([&] {
        for (const QString& r : {lone, owner}) {
            dbtest::serverAdmin("DROP TABLE IF EXISTS public.left_by_job", practice->database);
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(r));
        }
    });
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + serverroles::quoteExact(lone) + " LOGIN PASSWORD 'x-1'"));
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + serverroles::quoteExact(owner) + " LOGIN PASSWORD 'x-1'"));
    ASSERT_TRUE(dbtest::serverAdmin("GRANT " + serverroles::groupRole(practice->database, "Admins") + " TO " +
                                    serverroles::quoteExact(owner)));
    ASSERT_TRUE(dbtest::serverAdmin("CREATE TABLE public.left_by_job (x int)", practice->database));
    ASSERT_TRUE(dbtest::serverAdmin("ALTER TABLE public.left_by_job OWNER TO " + serverroles::quoteExact(owner),
                                    practice->database));
    serverroles::PracticeVisit third;
    ASSERT_TRUE(third.enter(cn, PasswordRolePractice::kRolePassword, &why)) << why.toStdString();
    for (const QString& r : {lone, owner})
        EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_roles WHERE rolname = '" + r + "'").toInt(), 0)
            << r.toStdString();
    EXPECT_EQ(asSuperuser("SELECT tableowner FROM pg_tables WHERE tablename = 'left_by_job'").toString(),
              serverroles::groupRole(practice->database, "Admins"));
    EXPECT_TRUE(logsOn(first));
    EXPECT_TRUE(logsOn(second));
    for (serverroles::PracticeVisit* v : {&first, &second, &third})
        EXPECT_TRUE(v->leave(&why)) << why.toStdString();
    EXPECT_EQ(standInsOfThePractice(), 0);
    // The role is in none of the practice's groups after the cleanup.
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member"
                          " WHERE r.rolname = '" + practice->role + "'")
                  .toInt(),
              0);
}

// The library installer, run as the role: the administrator's trigger, check
// and default on the tables it writes run as the stand-in only.
TEST_F(StandIn, TheLibraryInstallRunsTheAdministratorsCodeAsTheStandInOnly)
{
    plant({"templates", "insertables", "lib"});
    plantKeep({"templates"});
    plantOverloads();
    const int before = asSuperuser("SELECT count(*) FROM templates").toInt();
    QStringList runners;
    {
        // As the installer runs it: the role of the machine settings, its password from the password file.
        libtest::Install job;
        job.u.setLibSpecialty("FamilyPractice");
        job.u.setLibIndustry("Medical");
        job.u.setVersionNumber("1");
        job.u.setStubName("famprac");
        job.u.setResultDB(practice->databasePath());
        ASSERT_TRUE(job.u.setLibraryDB(libtest::sampleLibraryPath())) << job.u.lastPutError().toStdString();
        ASSERT_TRUE(job.u.UpdateLibrary()) << job.events.join('\n').toStdString();
        EXPECT_EQ(job.u.adminUser(), practice->role);
        EXPECT_GT(asSuperuser("SELECT count(*) FROM templates").toInt(), before);
        EXPECT_GT(asSuperuser("SELECT count(*) FROM lib").toInt(), 0);
        runners = plantRunners();
        EXPECT_FALSE(runners.isEmpty());
    }
    expectOnlyStandInsRanThePlants(runners);
}

// scrivmkinst --check-version and --upgrade, run as the README says (the
// role from the password file): a real upgrade writes the archive's mark
// into the practice's own tables as the stand-in; the upgraded practice
// works; none that needed nothing says the server's warnings, and an
// administrator's guard body is put back.
TEST_F(StandIn, TheUpgradeAndTheVersionCheckRunTheAdministratorsCodeAsTheStandInOnly)
{
    // Nothing to upgrade: the guard's body, replaced by the administrator, is the program's again.
    {
        Connection cn;
        ASSERT_TRUE(cn.openServer(dbtest::serverLink(practice->database), practice->user,
                                  PasswordRolePractice::kUserPassword));
        QSqlQuery q(cn.database());
        ASSERT_TRUE(q.exec("CREATE OR REPLACE FUNCTION public.scriv_key_rows() RETURNS trigger LANGUAGE plpgsql AS"
                           " $$ BEGIN RETURN NEW; END $$"))
            << q.lastError().text().toStdString();
    }
    plantOverloads();
    int code = 0;
    QString out = runTool({"--upgrade"}, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("needs no upgrade")) << out.toStdString();
    EXPECT_EQ(plantRunners().filter(practice->role).join(' '), "");
    EXPECT_EQ(rolesGainedByAdministrator(), "");
    EXPECT_FALSE(out.contains("WARNING")) << out.toStdString();
    EXPECT_FALSE(out.contains("not a member")) << out.toStdString();
    EXPECT_TRUE(asSuperuser("SELECT prosrc FROM pg_proc WHERE proname = 'scriv_key_rows'")
                    .toString()
                    .contains("session_user"))
        << out.toStdString();

    // An older version stamped on the practice (before the plants: the
    // superuser's own write would run them), so that it is upgraded.
    ASSERT_TRUE(dbtest::serverAdmin("UPDATE progutils SET value='4' WHERE key='DBVersion'", practice->database));
    plant({"progutils", "userdb"});
    plantOverloads();
    out = runTool({"--check-version"}, &code);
    EXPECT_EQ(code, 3) << out.toStdString();
    EXPECT_TRUE(out.contains("DBMustUpdate=True")) << out.toStdString();

    out = runTool({"--upgrade"}, &code);
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(practice->databasePath(), link));
    if (link.database != practice->database)
        upgraded << link.database;
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("The database was upgraded.")) << out.toStdString();
    EXPECT_FALSE(out.contains("WARNING")) << out.toStdString();
    ASSERT_NE(link.database, practice->database);
    EXPECT_EQ(asSuperuser("SELECT value FROM progutils WHERE key='DBVersion'", link.database).toString(), "5");
    // The practice's account logs on to the upgraded database.
    Connection account;
    EXPECT_TRUE(account.open(practice->databasePath(), QString(), practice->user, PasswordRolePractice::kUserPassword))
        << account.lastError().toStdString();
    const QStringList runners = plantRunners();
    EXPECT_FALSE(runners.isEmpty());
    expectOnlyStandInsRanThePlants(runners);
    // The role joined no group of either database.
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member"
                          " WHERE r.rolname = '" + practice->role + "'")
                  .toInt(),
              0);
}

// The user manager's backup, asked as the role: the dump is read by the
// stand-in, which goes after it.
TEST_F(StandIn, TheBackupIsReadByTheStandIn)
{
    plantOverloads();
    // An index expression on a table of the practice: the compaction runs it as the table's owner's member.
    {
        Connection cn;
        ASSERT_TRUE(cn.openServer(dbtest::serverLink(practice->database), practice->user,
                                  PasswordRolePractice::kUserPassword));
        QSqlQuery q(cn.database());
        for (const char* sql :
             {"CREATE OR REPLACE FUNCTION public.plant_note(text) RETURNS text LANGUAGE plpgsql AS"
              " $$ BEGIN INSERT INTO public.plant_log VALUES (session_user, current_user); RETURN $1; END $$",
              "CREATE OR REPLACE FUNCTION public.plant_index(text) RETURNS text LANGUAGE sql IMMUTABLE AS"
              " $$ SELECT public.plant_note($1) $$",
              "CREATE INDEX plant_index ON public.progutils (public.plant_index(key))",
              "DELETE FROM public.plant_log"})
            ASSERT_TRUE(q.exec(sql)) << sql << ": " << q.lastError().text().toStdString();
    }
    const QString folder = practice->scratch("backup");
    QString standIn;
    for (const bool compact : {false, true}) {
        CKZVDBUpdate u;
        u.setAdminUser(practice->role);
        u.setAdminPassword(PasswordRolePractice::kRolePassword);
        ASSERT_TRUE(u.BackupDatabase(practice->databasePath(), folder, "scrivmain.backup", compact));
        EXPECT_TRUE(QFileInfo(folder + "/scrivmain.backup").size() > 0);
        standIn = u.jobUser();
        EXPECT_TRUE(serverroles::isStandIn(standIn)) << standIn.toStdString();
    }
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_roles WHERE rolname = '" + standIn + "'").toInt(), 0);
    // The compaction ran the index expression (as the table's owner) in a
    // stand-in's session; no session of the role ran any plant.
    const QStringList runners = plantRunners();
    EXPECT_FALSE(runners.isEmpty());
    for (const QString& r : runners)
        EXPECT_TRUE(serverroles::isStandIn(r.section('/', 0, 0))) << r.toStdString();
    EXPECT_EQ(rolesGainedByAdministrator(), "");
    EXPECT_EQ(standInsOfThePractice(), 0);
}

// The restore that the damage message prints, of a practice whose
// administrator put code of its own on its tables (a check, a trigger and a
// default calling a function that tries to give the administrator a role of
// the server's own) and made a function and a table of its own: run as
// printed, the plants run as the stand-in alone, the administrator gains no
// role of the server's, the practice opens with its records, and what the
// administrator made belongs to the practice's Admins group. The damaged
// database is kept aside under the name the output gives.
TEST_F(StandIn, TheDamageMessagesRestoreRunsTheAdministratorsCodeAsTheStandInOnly)
{
    {
        Connection cn;
        ASSERT_TRUE(cn.open(practice->databasePath(), practice->workgroupPath(), practice->user,
                            PasswordRolePractice::kUserPassword))
            << cn.lastError().toStdString();
        ASSERT_TRUE(testinst::addPatients(cn, 1, 3)) << cn.lastError().toStdString();
    }
    plant({"patients", "progutils"});
    plantOverloads();
    const QString backup = practice->root() + "/Backup/scrivmain.dump";
    {
        // The user manager's backup, as the administrator.
        CKZVDBUpdate u;
        u.setAdminUser(practice->user);
        u.setAdminPassword(PasswordRolePractice::kUserPassword);
        ASSERT_TRUE(u.BackupDatabase(practice->databasePath(), practice->root() + "/Backup", "scrivmain.dump"));
    }
    ASSERT_TRUE(dbtest::serverAdmin("DROP TABLE encounter CASCADE", practice->database));
    int code = 0;
    const QString message = runTool({"--check-version"}, &code);
    ASSERT_EQ(code, 4) << message.toStdString();
    EXPECT_FALSE(message.contains(PasswordRolePractice::kRolePassword)) << message.toStdString();

    QString out;
    ASSERT_EQ(restoreAsPrinted(message, backup, &out), 0) << message.toStdString() << "\n" << out.toStdString();
    const QStringList databases = databasesOfThePractice();
    ASSERT_EQ(databases.size(), 2) << databases.join(' ').toStdString() << "\n" << out.toStdString();
    const QString aside = databases.value(0) == practice->database ? databases.value(1) : databases.value(0);
    EXPECT_TRUE(out.contains("kept as " + aside)) << out.toStdString();
    // The damaged one, as it was.
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_tables WHERE tablename = 'encounter'", aside).toInt(), 0);

    const QStringList runners = plantRunners();
    EXPECT_FALSE(runners.isEmpty());
    expectOnlyStandInsRanThePlants(runners);
    // The practice opens with its records, its account held to its rights.
    {
        Connection cn;
        ASSERT_TRUE(cn.open(practice->databasePath(), practice->workgroupPath(), practice->user,
                            PasswordRolePractice::kUserPassword))
            << cn.lastError().toStdString();
        EXPECT_EQ(platform::db::practiceDatabaseDamage(cn, true), QString());
        EXPECT_EQ(cn.scalar("SELECT Count(*) FROM Patients").toInt(), 3);
    }
    const QString admins = serverroles::groupRole(practice->database, "Admins");
    const QString users = serverroles::groupRole(practice->database, "Users");
    EXPECT_EQ(asSuperuser("SELECT string_agg(p.proname || ':' || pg_get_userbyid(p.proowner), ' ' ORDER BY proname)"
                          " FROM pg_proc p WHERE p.proname IN ('plant_grab', 'plant_row')")
                  .toString(),
              "plant_grab:" + admins + " plant_row:" + admins);
    EXPECT_EQ(asSuperuser("SELECT string_agg(DISTINCT pg_get_userbyid(p.proowner), ' ') FROM pg_proc p"
                          " WHERE p.pronamespace = 'public'::regnamespace AND (p.proname LIKE 'plant\\_%' OR"
                          " p.proname IN ('left', 'lower', 'length'))")
                  .toString(),
              admins);
    EXPECT_EQ(asSuperuser("SELECT string_agg(DISTINCT tableowner, ' ') FROM pg_tables WHERE schemaname = 'public'")
                  .toString(),
              admins);
    EXPECT_TRUE(asSuperuser("SELECT has_table_privilege('" + users + "', 'patients', 'INSERT')").toBool());
    EXPECT_FALSE(asSuperuser("SELECT has_table_privilege('" + users + "', 'classes', 'INSERT')").toBool());
    // The account functions are the role's again, in their schema.
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
                          " WHERE n.nspname = 'scriv_accounts' AND pg_get_userbyid(p.proowner) = '" +
                          practice->role + "'")
                  .toInt() > 0,
              true);
    // The role is in none of the practice's groups.
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member"
                          " WHERE r.rolname = '" + practice->role + "'")
                  .toInt(),
              0);
}

// A restore that fails midway (its backup cut short: its table of contents
// whole, its data not) stops, says that the database is still damaged, and
// leaves it in place: no database made for it stays.
TEST_F(StandIn, ARestoreThatFailsMidwayLeavesTheDamagedDatabaseInPlaceAndSaysSo)
{
    {
        Connection cn;
        ASSERT_TRUE(cn.open(practice->databasePath(), practice->workgroupPath(), practice->user,
                            PasswordRolePractice::kUserPassword));
        ASSERT_TRUE(testinst::addPatients(cn, 1, 40)) << cn.lastError().toStdString();
    }
    const QString folder = practice->root() + "/Backup";
    {
        CKZVDBUpdate u;
        u.setAdminUser(practice->user);
        u.setAdminPassword(PasswordRolePractice::kUserPassword);
        ASSERT_TRUE(u.BackupDatabase(practice->databasePath(), folder, "scrivmain.dump"));
    }
    ASSERT_TRUE(dbtest::serverAdmin("DROP TABLE encounter CASCADE", practice->database));
    int code = 0;
    const QString message = runTool({"--check-version"}, &code);
    ASSERT_EQ(code, 4) << message.toStdString();
    // The printed command, given the backup cut short in the whole one's place.
    const QString backup = folder + "/scrivmain.dump";
    {
        QFile f(backup);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(f.size() - 64));
    }
    ASSERT_TRUE(platform::db::isServerDump(backup));
    QString out;
    const int restored = restoreAsPrinted(message, backup, &out);
    EXPECT_NE(restored, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("The database " + practice->database + " is still damaged; nothing was changed."))
        << out.toStdString();
    EXPECT_EQ(databasesOfThePractice().join(' '), practice->database) << out.toStdString();
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_tables WHERE tablename = 'encounter'").toInt(), 0);
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM patients").toInt(), 40);
    EXPECT_EQ(serverRolesOfAdministrator(), "");
}

// A restore stopped (kill -9, SIGTERM) after pg_restore ran leaves its
// stand-in owning the tables of its new database: the next job (the
// version check) drops both and says the practice is still damaged, and the
// restore it prints then succeeds.
TEST_F(StandIn, ARestoreStoppedAfterPgRestoreBlocksNoLaterJob)
{
    {
        Connection cn;
        ASSERT_TRUE(cn.open(practice->databasePath(), practice->workgroupPath(), practice->user,
                            PasswordRolePractice::kUserPassword));
        ASSERT_TRUE(testinst::addPatients(cn, 1, 5)) << cn.lastError().toStdString();
    }
    const QString folder = practice->root() + "/Backup";
    {
        CKZVDBUpdate u;
        u.setAdminUser(practice->user);
        u.setAdminPassword(PasswordRolePractice::kUserPassword);
        ASSERT_TRUE(u.BackupDatabase(practice->databasePath(), folder, "scrivmain.dump"));
    }
    const QString backup = folder + "/scrivmain.dump";
    ASSERT_TRUE(dbtest::serverAdmin("DROP TABLE encounter CASCADE", practice->database));
    for (const char* stop : {"restored", "restored-term"}) {
        SCOPED_TRACE(stop);
        int code = 0;
        const QString message = runTool({"--check-version"}, &code);
        ASSERT_EQ(code, 4) << message.toStdString();
        qputenv("SCRIVANA_TEST_STOP_AT", stop);
        QString out;
        const int stopped = restoreAsPrinted(message, backup, &out);
        qunsetenv("SCRIVANA_TEST_STOP_AT");
        EXPECT_EQ(stopped, -1) << out.toStdString();
        // What the stopped restore left: its database, its stand-in owning the tables in it.
        const QStringList left = databasesOfThePractice();
        ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString() << "\n" << out.toStdString();
        const QString made = left.value(0) == practice->database ? left.value(1) : left.value(0);
        EXPECT_TRUE(made.contains("_restore")) << made.toStdString();
        EXPECT_EQ(standInsOfThePractice(), 1);
        waitForNoSessionOf(practice->role);

        const QString again = runTool({"--check-version"}, &code);
        EXPECT_EQ(code, 4) << again.toStdString();
        EXPECT_EQ(databasesOfThePractice().join(' '), practice->database) << again.toStdString();
        EXPECT_EQ(standInsOfThePractice(), 0);
    }
    int code = 0;
    const QString message = runTool({"--check-version"}, &code);
    QString out;
    ASSERT_EQ(restoreAsPrinted(message, backup, &out), 0) << message.toStdString() << "\n" << out.toStdString();
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM patients").toInt(), 5);
    EXPECT_EQ(standInsOfThePractice(), 0);
}

}  // namespace standintest
