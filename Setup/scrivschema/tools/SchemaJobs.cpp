#include "SchemaJobs.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <csignal>
#include <unistd.h>
#include <cstdio>
#include <optional>

#include "AccountStore.h"
#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "InstallationBuilder.h"
#include "LinkFile.h"
#include "PracticeDatabase.h"
#include "ServerDump.h"
#include "ServerRoles.h"
#include "settings.h"

namespace {
QString databaseOf(const SchemaJobOptions& o) { return o.root + "/Database/scrivmain.mdb"; }
QString workgroupOf(const SchemaJobOptions& o) { return o.root + "/KZV1.MDW"; }

// A practice folder that is away (a share's empty mount point) is said as
// every program says it, before anything is opened or made there.
bool practiceFolderAwaySaid(const SchemaJobOptions& o)
{
    if (!platform::settings::practiceFolderAway(o.root))
        return false;
    std::fprintf(stderr, "scrivmkinst: %s Nothing was done.\n",
                 qPrintable(platform::settings::practiceFolderAwayText(o.root)));
    return true;
}

// For the tests of an interrupted upgrade: SCRIVANA_TEST_STOP_AT names a stage
// of the upgrade at which this process kills itself, as a power cut would stop it.
void stopAtNamedStageForTests()
{
    const QString at = qEnvironmentVariable("SCRIVANA_TEST_STOP_AT");
    if (at.isEmpty())
        return;
    CKZVDBUpdate::rebuildStageHook() = [at](const QString& stage) {
        if (stage == at) {
            std::fflush(stdout);
            ::raise(SIGKILL);
        }
    };
    // "copying": in the middle of the copy that is put in the database's place;
    // "backup": in the middle of the backup of the database itself.
    if (at == "copying" || at == "backup")
        CKZVDBUpdate::afterCopyHook() = [at](const QString& copy) {
            if (copy.contains(at == "copying" ? "Upgraded.MDB" : "/Backup/")) {
                std::fflush(stdout);
                ::raise(SIGKILL);
            }
        };
}

// For the tests of a stopped restore: SCRIVANA_TEST_STOP_AT "restored" kills
// this process (as kill -9 would) after pg_restore ran, "restored-term"
// stops it with SIGTERM there.
void stopAtRestoreStageForTests(const QString& stage)
{
    const QString at = qEnvironmentVariable("SCRIVANA_TEST_STOP_AT");
    if (at != stage && at != stage + "-term")
        return;
    std::fflush(stdout);
    ::raise(at == stage ? SIGKILL : SIGTERM);
}

void useSettings(const SchemaJobOptions& o)
{
    if (!o.machineSettings.isEmpty())
        qputenv("SCRIVANA_MACHINE_SETTINGS", QFileInfo(o.machineSettings).absoluteFilePath().toLocal8Bit());
}

// A refused server log-on asks on standard input, saying first why.
void askOnStandardInput(CKZVDBUpdate& u, const SchemaJobOptions& o)
{
    if (!o.askSecret)
        return;
    u.setPasswordPrompt([ask = o.askSecret](const QString& role, const QString& server, const QString& reason,
                                            QString* password) {
        std::fprintf(stderr, "scrivmkinst: the server %s refused the role \"%s\": %s\n", qPrintable(server),
                     qPrintable(role), qPrintable(reason));
        // Said also when no terminal shows the question: what the run waits for.
        if (!::isatty(STDIN_FILENO))
            std::fprintf(stderr, "scrivmkinst: reading the role's password from standard input\n");
        return ask("Password of the server role \"" + role + "\" (used for this run only): ", password) &&
               !password->isEmpty();
    });
}

// The practice's accounts that other practices on the server share (an
// earlier version put such accounts into a new practice): each said, with
// what to do. They keep logging on until an administrator acts.
void sayAccountsShared(platform::db::Connection& cn)
{
    if (cn.backend() != platform::db::Backend::PostgreSQL)
        return;
    const auto store = platform::db::AccountStore::forConnection(cn);
    if (!store)
        return;
    const QStringList accounts = store->accounts();
    QString error = store->lastError();
    for (const QString& account : accounts) {
        QStringList elsewhere;
        if (!error.isEmpty() ||
            !serverroles::otherPracticesOfAccount(cn, account, cn.serverLink().database, &elsewhere, &error))
            break;
        if (!elsewhere.isEmpty())
            std::printf("%s\n", qPrintable(serverroles::sharedAccountNote(account, elsewhere)));
    }
    if (!error.isEmpty())
        std::fprintf(stderr, "scrivmkinst: whether other practices on the server share an account of this one "
                             "could not be read: %s\n",
                     qPrintable(error));
}
}  // namespace

int runCheckVersion(const SchemaJobOptions& o)
{
    useSettings(o);
    CKZVDBUpdate u;
    QObject::connect(&u, &CKZVDBUpdate::SystemException,
                     [](const QString& e) { std::fprintf(stderr, "%s\n", qPrintable(e)); });
    if (!u.setResourceDB(o.resourcesDir + "/rsc.mdb")) {
        std::fprintf(stderr, "scrivmkinst: cannot open %s: %s\n", qPrintable(o.resourcesDir + "/rsc.mdb"),
                     qPrintable(u.lastPutError()));
        return 1;
    }
    // The definition too: a database of the expected version may still lack what it has since gained.
    u.setDBDefinitionFile(o.resourcesDir + "/tbldata.txt");
    if (practiceFolderAwaySaid(o))
        return 1;
    // An upgrade stopped half way left no database to judge: --upgrade completes it.
    if (platform::db::upgradeStoppedHalfWay(databaseOf(o))) {
        std::printf("%s\nDBMustUpdate=True DBCanUpdate=True\n", qPrintable(platform::db::stoppedUpgradeText(databaseOf(o))));
        return 3;
    }
    askOnStandardInput(u, o);
    QString refused;
    if (!u.logOnToServerPractice(databaseOf(o), &refused)) {
        std::fprintf(stderr, "scrivmkinst: %s\n", qPrintable(refused));
        return 1;
    }
    platform::db::Connection cn;
    // (Read by the stand-in of the practice's Admins group on a server.)
    if (!cn.open(databaseOf(o), workgroupOf(o), u.jobUser(), u.jobPassword())) {
        std::fprintf(stderr, "scrivmkinst: cannot open the database of %s as the administrator: %s\n",
                     qPrintable(o.root), qPrintable(cn.lastError()));
        return 1;
    }
    bool must = false, can = false;
    QString why;
    u.CheckDatabaseVersion(&cn, must, can, why);
    std::printf("%s\nDBMustUpdate=%s DBCanUpdate=%s\n", qPrintable(why), must ? "True" : "False",
                can ? "True" : "False");
    sayAccountsShared(cn);
    // A stand-in the job could not drop is its failure (said by the object).
    cn.close();
    if (!u.leaveServerPractice())
        return 1;
    if (must)
        return 3;
    if (can || why == "Database structure has not changed.")
        return 0;
    return why == "Unable to determine version of database/executable" ? 1 : 4;
}

int runUpgrade(const SchemaJobOptions& o)
{
    useSettings(o);
    if (practiceFolderAwaySaid(o))
        return 1;
    const QString database = databaseOf(o);
    CKZVDBUpdate u;
    QObject::connect(&u, &CKZVDBUpdate::SystemException,
                     [](const QString& e) { std::fprintf(stderr, "%s\n", qPrintable(e)); });
    QObject::connect(&u, &CKZVDBUpdate::SendMessage, [](const QString& m) {
        if (!m.isEmpty())
            std::printf("%s\n", qPrintable(m)), std::fflush(stdout);
    });
    stopAtNamedStageForTests();
    askOnStandardInput(u, o);
    if (!u.setResourceDB(o.resourcesDir + "/rsc.mdb")) {
        std::fprintf(stderr, "scrivmkinst: cannot open %s: %s\n", qPrintable(o.resourcesDir + "/rsc.mdb"),
                     qPrintable(u.lastPutError()));
        return 1;
    }
    u.setDBDefinitionFile(o.resourcesDir + "/tbldata.txt");
    u.setIncludedRSCTables(InstallationBuilder::defaultResourceTables());
    u.setDBDIR(o.root);
    u.setProgramDir(o.root);
    if (!u.UpgradeInPlace(database)) {
        if (CKZVDBUpdate::upgradePending(database))
            std::fprintf(stderr,
                         "scrivmkinst: the upgrade of %s is still pending: it could be neither completed nor "
                         "undone. Mend the cause above and run --upgrade again.\n",
                         qPrintable(database));
        else
            std::fprintf(stderr, "scrivmkinst: the database was not upgraded; %s is unchanged.\n",
                         qPrintable(database));
        return 1;
    }
    if (!u.leaveServerPractice())
        return 1;
    // (One that needed nothing has said so.)
    if (u.UpgradeNeeded())
        std::printf("The database was upgraded.\n");
    if (platform::db::isLinkFile(database)) {
        // Read by a stand-in of the practice's database as it now stands.
        QString refused;
        platform::db::Connection cn;
        if (!u.logOnToServerPractice(database, &refused) ||
            !cn.open(database, workgroupOf(o), u.jobUser(), u.jobPassword()))
            std::fprintf(stderr, "scrivmkinst: the practice's accounts could not be read: %s\n",
                         qPrintable(refused.isEmpty() ? cn.lastError() : refused));
        else
            sayAccountsShared(cn);
    }
    // An earlier backup kept beside the upgrade's is said again where the output ends.
    for (const QString& note : u.keptBackupNotes())
        std::printf("%s\n", qPrintable(note));
    return 0;
}

namespace {
// A database name of the practice's base and a suffix, within the longest
// name the installation takes; a number is added while the name is taken.
QString freeDatabaseName(platform::db::Connection& cn, const QString& base, const QString& what, QString* error)
{
    const QString stamp = QDateTime::currentDateTime().toString("yyMMddhhmmss");
    for (int n = 0; n < 100; ++n) {
        const QString suffix = "_" + what + stamp + (n ? "_" + QString::number(n) : QString());
        const QString name = base.toLower().left(serverroles::kMaxDatabaseNameLength - suffix.size()) + suffix;
        bool ok = false;
        const bool taken = cn.scalar("SELECT count(*) FROM pg_catalog.pg_database WHERE datname = ?", {name}, &ok)
                               .toInt() > 0;
        if (!ok) {
            *error = cn.lastError();
            return {};
        }
        if (!taken)
            return name;
    }
    *error = "no free database name for the restore was found";
    return {};
}

// Runs a server program; its output is said when it fails.
bool runTool(const QString& program, const QStringList& args, const QString& password, QByteArray* out,
             QString* error)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("PGPASSWORD");
    if (!password.isEmpty())
        env.insert("PGPASSWORD", password);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted()) {
        *error = program + " could not be started: " + p.errorString();
        return false;
    }
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        *error = QFileInfo(program).fileName() + " failed" + (said.isEmpty() ? QString() : ": " + said);
        return false;
    }
    return true;
}

// The entries of a dump's table of contents that a practice's administrator
// could have made: those of the public schema, without their rights. What
// lives elsewhere (the account functions' schema) or belongs to no schema
// (schemas, extensions, the database) only the role that made the practice
// makes, and it makes them itself. A line reads
// "<id>; <table oid> <oid> <KIND IN CAPITALS> <schema> <name> <owner>".
QByteArray practiceEntries(const QByteArray& toc)
{
    QByteArray kept;
    for (const QByteArray& line : toc.split('\n')) {
        if (line.startsWith(';') || line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 5 || !words[0].endsWith(';'))
            continue;
        int i = 3;
        QByteArray kind;
        while (i < words.size() && !words[i].isEmpty() && words[i] == words[i].toUpper() &&
               words[i].front() >= 'A' && words[i].front() <= 'Z')
            kind += (kind.isEmpty() ? "" : " ") + words[i++];
        if (i >= words.size() || words[i] != "public" || kind == "ACL" || kind == "DEFAULT ACL")
            continue;
        kept += line + '\n';
    }
    return kept;
}

// The restore proper (see runServerRestore): false with the reason at its
// first error, the fresh database named in *fresh once it is made, and the
// practice's database's damage as measured before it (empty: whole) in
// *damage once it is measured.
bool restoreIntoFreshDatabase(const SchemaJobOptions& o, const QString& dump, const platform::db::ServerLink& link,
                              QString* fresh, QString* aside, std::optional<QString>* damage, QString* error)
{
    const QString restoreTool = platform::db::serverProgram("pg_restore");
    if (restoreTool.isEmpty()) {
        *error = "the server's pg_restore program is not installed";
        return false;
    }
    QByteArray toc;
    if (!runTool(restoreTool, {"--list", dump}, QString(), &toc, error))
        return false;
    const QByteArray entries = practiceEntries(toc);
    // The role that made the practice, its password taken as every job takes
    // it, and its stand-in in the practice's Admins group for the data work.
    CKZVDBUpdate u;
    askOnStandardInput(u, o);
    if (!u.logOnToServerPractice(databaseOf(o), error))
        return false;
    const QString role = u.adminUser();
    const QString password = u.adminPassword();
    if (u.jobUser() == role) {
        *error = "the role " + role + " cannot make a stand-in in the practice's Admins group";
        return false;
    }
    {
        // The practice's database as the log-on measures it, for the words
        // of a restore that stops.
        platform::db::Connection current;
        *damage = current.open(databaseOf(o), workgroupOf(o), u.jobUser(), u.jobPassword())
                      ? platform::db::practiceDatabaseDamage(current, true)
                      : current.lastError();
    }
    platform::db::ServerLink maintenance = link;
    maintenance.database = "postgres";
    platform::db::Connection server;
    server.setPinnedPath(true);
    if (!server.openServer(maintenance, role, password)) {
        *error = server.lastError();
        return false;
    }
    *fresh = freeDatabaseName(server, link.database, "restore", error);
    if (fresh->isEmpty())
        return false;
    // Held for the restore's life: another job drops a restore's database
    // (one that a stopped restore left) only while no restore holds it.
    bool asked = false;
    const bool claimed = server
                             .scalar("SELECT pg_catalog.pg_try_advisory_lock(?::pg_catalog.int4, "
                                     "pg_catalog.hashtext(?::pg_catalog.text))",
                                     {platform::db::kRestoreClaimLock, *fresh}, &asked)
                             .toBool();
    if (!claimed) {
        *error = asked ? "another restore holds the name " + *fresh : server.lastError();
        fresh->clear();
        return false;
    }
    // At the first error the new database goes (before the stand-in, which
    // may own what is in it), and the damaged one stays as it is. (Without
    // FORCE: the role may not end the stand-in's sessions, and the server
    // waits a while for those that are ending.)
    const auto dropFresh = qScopeGuard([&] {
        if (fresh->isEmpty())
            return;
        if (!server.execute("DROP DATABASE IF EXISTS " + serverroles::quoteExact(*fresh)))
            *error += "\nThe unfinished database " + *fresh + " could not be dropped: " + server.lastError();
        else
            fresh->clear();
    });
    // (1) The new database as a new practice's, in a session of the role's
    // that touches nothing of the practice: it holds nothing yet.
    if (!server.execute("CREATE DATABASE " + serverroles::quoteExact(*fresh))) {
        *error = server.lastError();
        fresh->clear();
        return false;
    }
    platform::db::ServerLink freshLink = link;
    freshLink.database = *fresh;
    {
        platform::db::Connection made;
        made.setPinnedPath(true);
        if (!made.openServer(freshLink, role, password) ||
            !made.execute("CREATE EXTENSION IF NOT EXISTS citext SCHEMA public") ||
            !serverroles::grantGroupRights(made, link.database, error)) {
            if (error->isEmpty())
                *error = made.lastError();
            return false;
        }
    }
    // (2) The practice's objects, made by the stand-in, which runs what they
    // run (checks, defaults) with no more than an administrator's rights;
    // then handed to the Admins group, as a new practice has them.
    QTemporaryDir scratch;
    const QString list = scratch.path() + "/entries";
    {
        QFile f(list);
        if (!scratch.isValid() || !f.open(QIODevice::WriteOnly) || f.write(entries) != entries.size()) {
            *error = "the list of the backup's entries could not be written";
            return false;
        }
    }
    if (!runTool(restoreTool,
                 {"--no-owner", "--no-privileges", "--single-transaction", "--exit-on-error", "--no-password",
                  "--use-list=" + list, "--host=" + link.host, "--port=" + QString::number(link.port),
                  "--username=" + u.jobUser(), "--dbname=" + *fresh, dump},
                 u.jobPassword(), nullptr, error))
        return false;
    stopAtRestoreStageForTests("restored");
    {
        platform::db::Connection standIn;
        if (!standIn.openServer(freshLink, u.jobUser(), u.jobPassword()) ||
            !standIn.execute("REASSIGN OWNED BY CURRENT_USER TO " +
                             serverroles::quoteExact(serverroles::groupRole(link.database, "Admins")))) {
            *error = standIn.lastError();
            return false;
        }
        // (3) The account functions, the role's, in a session of its own
        // (catalog work only); the tables' rights by the practice's stand-in.
        platform::db::Connection roles;
        roles.setPinnedPath(true);
        if (!roles.openServer(freshLink, role, password)) {
            *error = roles.lastError();
            return false;
        }
        if (!serverroles::installAccountFunctions(roles, link.database, error) ||
            !serverroles::applyTableRights(standIn, link.database, error))
            return false;
        // Only the practice's database takes its place: what was made is
        // measured as the log-on measures a practice (a dump of an empty or
        // of another database makes none).
        if (const QString made = platform::db::practiceDatabaseDamage(standIn, true, false); !made.isEmpty()) {
            *error = "the backup " + dump + " is no backup of the practice: the database made from it cannot be "
                     "read as a practice's (" + made + ")";
            return false;
        }
    }
    // The stand-in goes before the swap, which wants no session on either database.
    if (!u.leaveServerPractice(error))
        return false;
    // (4) The damaged database aside, the new one in its place, both or neither.
    *aside = freeDatabaseName(server, link.database, "damaged", error);
    if (aside->isEmpty())
        return false;
    if (!server.execute("BEGIN") ||
        !server.execute("ALTER DATABASE " + serverroles::quoteExact(link.database) + " RENAME TO " +
                        serverroles::quoteExact(*aside)) ||
        !server.execute("ALTER DATABASE " + serverroles::quoteExact(*fresh) + " RENAME TO " +
                        serverroles::quoteExact(link.database)) ||
        !server.execute("COMMIT")) {
        *error = server.lastError();
        server.execute("ROLLBACK");
        return false;
    }
    fresh->clear();
    return true;
}
}  // namespace

int runServerRestore(const SchemaJobOptions& o, const QString& dump)
{
    useSettings(o);
    if (practiceFolderAwaySaid(o))
        return 1;
    platform::db::ServerLink link;
    if (!platform::db::isLinkFile(databaseOf(o)) || !platform::db::readLinkFile(databaseOf(o), link)) {
        std::fprintf(stderr, "scrivmkinst: %s names no server database: --restore restores a server practice.\n",
                     qPrintable(databaseOf(o)));
        return 2;
    }
    if (!platform::db::isServerDump(dump)) {
        std::fprintf(stderr, "scrivmkinst: %s is no backup of a server database. Nothing was changed: the "
                             "database %s is as it was.\n",
                     qPrintable(dump), qPrintable(link.database));
        return 1;
    }
    QString fresh, aside, error;
    std::optional<QString> damage;
    if (!restoreIntoFreshDatabase(o, dump, link, &fresh, &aside, &damage, &error)) {
        const QString state = damage && !damage->isEmpty()
                                  ? "The database " + link.database + " is still damaged; nothing was changed."
                                  : "Nothing was changed: the database " + link.database + " is as it was.";
        std::fprintf(stderr, "scrivmkinst: %s\nscrivmkinst: the restore stopped. %s\n", qPrintable(error.trimmed()),
                     qPrintable(state));
        return 1;
    }
    std::printf("The backup %s was restored into the database %s. The damaged database was kept as %s: drop it "
                "once the practice is found whole.\n",
                qPrintable(dump), qPrintable(link.database), qPrintable(aside));
    return 0;
}
