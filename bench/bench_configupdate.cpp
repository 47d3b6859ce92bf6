// The setup wizard's update run over a version-1 database (the fixture of
// Setup/scrivschema/tests/olddb/1 scaled to N patients and N/2 documents),
// offscreen through its real page, against the same schema-library calls
// made alone (the calls the wizard makes, with its values, in its order:
// rebuild into convert.mdb, then the final BackupDatabase). N is 12,500 and
// 50,000. Aim on SQLite: the wizard takes at most 1.1 times the library's
// time; PostgreSQL is reported.
//
// Both sides are bound by the database file's syncs, whose time on a shared
// disk varies from one run to the next far more than the two sides differ. So
// the comparison is made on equal terms and repeated: the scaled installation
// is made once per size and kept as a snapshot; before every run, of either
// side, its files are copied back fresh and flushed to disk (so each run starts
// from the same files, already in the page cache, with no writeback of an
// earlier run or of the fixture pending), and a server practice's database
// (which the run before marked as archived) is made afresh from a copy kept
// on the server; after one pair that is not counted,
// the two sides take turns in pairs, the first of each pair alternating.
// The wizard's timed span starts at the click of "Next >>" on a window that is
// up: the window events pending before it (the page's first paint) are served
// first, as the program's event loop serves them before a user can click.
//
// Which figure is checked against the aim: the median of the pairs' ratios
// of processor time (the whole process's: Qt's paint threads count too).
// The two sides make the same syncs (the same count of fsync and fdatasync;
// the wizard's own log lines are written without one) and the wizard waits
// on nothing of its own: its window work during the run is processor work.
// So a run's wall time is its processor time plus disk waits that are the
// same work on both sides, and the processor-time ratio is the stricter of
// the two (the equal waits are not in it to dilute the wizard's extra) and by
// far the steadier on a shared machine (another developer's build or test
// lengthens the syncs of one run but not another's processor time). The wall
// figures are printed beside it: the ratio of the medians, the median of the
// pairs' ratios, and each side's median wait (wall minus processor time),
// which shows a wait the wizard might add.
//
// Needs the test server's variables for PostgreSQL (SCRIVANA_PG_HOST,
// SCRIVANA_PG_PORT, SCRIVANA_PG_USER; see tools/pgserver.sh and test.sh).
//   QT_QPA_PLATFORM=offscreen bench_configupdate [--sizes 12500,50000] [--runs 11] [--sqlite-only]
//                                                [--side library|wizard]
// --side runs one side only (to profile it); nothing is compared then.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "BenchResult.h"
#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "LinkFile.h"
#include "OldInstallation.h"
#include "Recordset.h"
#include "ServerRoles.h"
#include "frmAvelline.h"
#include "frmDBOptions.h"
#include "frmWelcome.h"
#include "mainModule.h"
#include "ui.h"

namespace {

struct Times {
    double wall = -1;  // seconds
    double cpu = -1;   // seconds of processor time, the whole process
    QString stages;    // wall seconds at which the rebuild reached its stages
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Measures from construction to stop(), and notes when the rebuild reaches
// its stages (copy, version steps, archive), to show where two runs differ.
class Stopwatch {
public:
    Stopwatch() : mCpu(processCpuSeconds())
    {
        mWall.start();
        CKZVDBUpdate::rebuildStageHook() = [this](const QString& stage) {
            mStages += QString(" %1 %2").arg(stage).arg(mWall.nsecsElapsed() / 1e9, 0, 'f', 2);
        };
    }
    ~Stopwatch() { CKZVDBUpdate::rebuildStageHook() = nullptr; }
    Times stop() const { return {mWall.nsecsElapsed() / 1e9, processCpuSeconds() - mCpu, mStages}; }

private:
    QElapsedTimer mWall;
    double mCpu;
    QString mStages;
};

bool flushToDisk(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies a folder's tree, every file and folder flushed to disk.
bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to) || !QFile::setPermissions(to, QFile::permissions(from)))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList folders{to};
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target) || !QFile::setPermissions(target, QFile::permissions(path)))
                return false;
            folders << target;
        } else if (!QFile::copy(path, target) || !QFile::setPermissions(target, QFile::permissions(path)) ||
                   !flushToDisk(target, false)) {
            return false;
        }
    }
    for (const QString& f : folders)
        flushToDisk(f, true);
    return true;
}

// The folders of an installation a run changes: data root (database, workgroup,
// logs, backups, archive) and settings. The program folder is only read.
QStringList changedFolders(testinst::TestInstallation& inst)
{
    const QString base = QFileInfo(inst.root()).absolutePath();
    QStringList folders;
    for (const QString& f : {inst.root(), QFileInfo(inst.machineSettingsFile()).absolutePath(),
                             inst.userSettingsDir(), base + "/logs"}) {
        bool inside = false;
        for (const QString& g : folders)
            inside = inside || f == g || f.startsWith(g + "/");
        if (!inside)
            folders << f;
    }
    return folders;
}

// The server's maintenance database as its superuser (the test server's variables).
bool openMaintenance(platform::db::Connection& cn)
{
    platform::db::ServerLink l;
    l.host = qEnvironmentVariable("SCRIVANA_PG_HOST");
    l.port = qEnvironmentVariable("SCRIVANA_PG_PORT", "5432").toInt();
    l.database = "postgres";
    return cn.openServer(l, qEnvironmentVariable("SCRIVANA_PG_USER", "postgres"), QString());
}

// A server practice's database kept as a copy of its own on the server (a
// run's upgrade marks the practice's database as archived), with what a copy
// does not take along: its owner and its rights (who may connect).
struct ServerSnapshot {
    QString database;  // the practice's; empty for a file practice
    QString copy;
    QString owner;
    QList<QStringList> rights;  // grantee (empty: PUBLIC), privilege, grantable
};

bool runAll(platform::db::Connection& cn, const QStringList& statements)
{
    for (const QString& sql : statements)
        if (!cn.execute(sql)) {
            std::fprintf(stderr, "fixture: %s: %s\n", qPrintable(sql), qPrintable(cn.lastError()));
            return false;
        }
    return true;
}

bool takeServerSnapshot(testinst::TestInstallation& inst, ServerSnapshot& snap)
{
    platform::db::ServerLink link;
    if (!platform::db::isLinkFile(inst.databasePath()))
        return true;
    platform::db::Connection cn;
    if (!platform::db::readLinkFile(inst.databasePath(), link) || !openMaintenance(cn))
        return false;
    snap.database = link.database;
    snap.copy = "scriv_bench_snapshot_" + QString::number(QCoreApplication::applicationPid());
    bool ok = false;
    snap.owner = cn.scalar("SELECT r.rolname FROM pg_database d JOIN pg_roles r ON r.oid = d.datdba WHERE d.datname = ?",
                           {snap.database}, &ok)
                     .toString();
    if (!ok || snap.owner.isEmpty())
        return false;
    platform::db::Recordset rs;
    QString error;
    if (!rs.open(cn,
                 "SELECT coalesce(r.rolname, ''), a.privilege_type, a.is_grantable FROM pg_database d,"
                 " aclexplode(d.datacl) a LEFT JOIN pg_roles r ON r.oid = a.grantee WHERE d.datname = ?",
                 {snap.database}, platform::db::Recordset::Static, &error))
        return false;
    for (; !rs.eof(); rs.moveNext())
        snap.rights << QStringList{rs.value(0).toString(), rs.value(1).toString(), rs.value(2).toBool() ? "1" : ""};
    rs.close();
    return runAll(cn, {"DROP DATABASE IF EXISTS " + cn.quoteIdentifier(snap.copy) + " WITH (FORCE)",
                       "CREATE DATABASE " + cn.quoteIdentifier(snap.copy) + " TEMPLATE " +
                           cn.quoteIdentifier(snap.database)});
}

// The practice's server database made afresh from its copy, as it was.
bool restoreServerSnapshot(const ServerSnapshot& snap)
{
    if (snap.database.isEmpty())
        return true;
    platform::db::Connection cn;
    if (!openMaintenance(cn))
        return false;
    const QString db = cn.quoteIdentifier(snap.database);
    QStringList statements = {"DROP DATABASE IF EXISTS " + db + " WITH (FORCE)",
                              "CREATE DATABASE " + db + " TEMPLATE " + cn.quoteIdentifier(snap.copy) + " OWNER " +
                                  serverroles::quoteExact(snap.owner)};
    if (!snap.rights.isEmpty())
        statements << "REVOKE ALL ON DATABASE " + db + " FROM PUBLIC";
    for (const QStringList& r : snap.rights)
        statements << "GRANT " + r[1] + " ON DATABASE " + db + " TO " +
                          (r[0].isEmpty() ? QString("PUBLIC") : serverroles::quoteExact(r[0])) +
                          (r[2].isEmpty() ? QString() : QString(" WITH GRANT OPTION"));
    // Nothing of the copy left to be written out during the next run.
    statements << "CHECKPOINT";
    return runAll(cn, statements);
}

void dropServerSnapshot(const ServerSnapshot& snap)
{
    platform::db::Connection cn;
    if (!snap.copy.isEmpty() && openMaintenance(cn))
        cn.execute("DROP DATABASE IF EXISTS " + cn.quoteIdentifier(snap.copy) + " WITH (FORCE)");
}

bool takeSnapshot(testinst::TestInstallation& inst, const QString& snapshot, ServerSnapshot& server)
{
    for (const QString& f : changedFolders(inst))
        if (QFileInfo(f).isDir() && !copyTree(f, snapshot + "/" + QString::number(qHash(f))))
            return false;
    return takeServerSnapshot(inst, server);
}

// The whole practice as the snapshot holds it: its files (and only those) and its server database.
bool restoreSnapshot(testinst::TestInstallation& inst, const QString& snapshot, const ServerSnapshot& server)
{
    for (const QString& f : changedFolders(inst)) {
        const QString kept = snapshot + "/" + QString::number(qHash(f));
        if (!QFileInfo(kept).isDir())
            continue;
        if (!QDir(f).removeRecursively() || !copyTree(kept, f))
            return false;
    }
    return restoreServerSnapshot(server);
}

// A database a run made, with the group roles made for it (which outlive it).
void dropServerDatabase(const QString& name)
{
    platform::db::Connection cn;
    if (openMaintenance(cn) && cn.execute("DROP DATABASE IF EXISTS " + cn.quoteIdentifier(name) + " WITH (FORCE)"))
        serverroles::dropGroupRoles(cn, name, nullptr);
}

void resetWizard()
{
    if (frmDBOptions* w = frmDBOptions::instance())
        delete w;
    if (frmWelcome* w = frmWelcome::instance())
        delete w;
    if (frmAvelline* w = frmAvelline::instance())
        delete w;
    vReleaseConnection();
    releaseSingleInstance();
    resetProgramEnding();
    PROGRAMDIR.clear();
    DBDIR.clear();
    gTheDatabase.clear();
    gSetupCompleted = false;
    gDBCreated = false;
}

// Start-up as the wizard does it (not timed): folders, tables, the database's version.
bool startUp(testinst::TestInstallation& inst)
{
    resetWizard();
    inst.applyToThisProcess();
    ui::setScriptedAnswers({});
    return StartUp();
}

// The wizard's update run, from "Next >>" on its first page to the finish button.
Times wizardRun(testinst::TestInstallation& inst, QStringList* dropAfter)
{
    if (!startUp(inst))
        return {};
    if (frmAvelline* s = frmAvelline::instance())
        s->timAbout_Timer();
    frmWelcome* welcome = frmWelcome::instance();
    if (!welcome)
        return {};
    welcome->cmdNext_Click();
    frmDBOptions* w = frmDBOptions::instance();
    if (!w)
        return {};
    ui::setScriptedAnswers({"OK"});
    QApplication::processEvents();  // the page is up before it can be clicked
    Stopwatch watch;
    w->cmdDBOptions->click();
    const Times times = watch.stop();
    platform::db::ServerLink link;
    if (platform::db::isLinkFile(inst.databasePath()) && platform::db::readLinkFile(inst.databasePath(), link))
        *dropAfter << link.database;
    const bool ok = w->lastRunSucceeded();
    if (!ok)
        std::fprintf(stderr, "wizard: %s\n", qPrintable(w->lblWorkProgress->text()));
    resetWizard();
    return ok ? times : Times{};
}

// The same calls made alone, with the values the wizard gives them.
Times libraryRun(testinst::TestInstallation& inst, QStringList* dropAfter)
{
    if (!startUp(inst)) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(ui::transcript().join('\n')));
        return {};
    }
    const QString database = gTheDatabase;
    const QString folder = QFileInfo(database).absolutePath();
    const QString root = dataRootOf(database);
    vReleaseConnection();
    QApplication::processEvents();  // as on the wizard's side
    Stopwatch watch;
    CKZVDBUpdate u;
    if (!u.setResourceDB(PROGRAMDIR + "/rsc.mdb")) {
        std::fprintf(stderr, "resource database: %s\n", qPrintable(u.lastPutError()));
        return {};
    }
    u.setNewInstallation(false);
    if (!u.setExistingDB(database)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(database), qPrintable(u.lastPutError()));
        return {};
    }
    QObject::connect(&u, &CKZVDBUpdate::SystemException,
                     [](const QString& m) { std::fprintf(stderr, "library: %s\n", qPrintable(m)); });
    u.setIncludedRSCTables(gRSCTables);
    u.setDBDefinitionFile(PROGRAMDIR + "/tbldata.txt");
    u.setLogFileName(folder + "/dblog.txt");
    u.setDBDIR(root.isEmpty() ? DBDIR : root);
    u.setProgramDir(PROGRAMDIR);
    u.setResultDB(folder + "/convert.mdb");
    platform::db::ServerLink link;
    const bool server = platform::db::isLinkFile(database);
    if (server) {
        platform::db::readLinkFile(database, link);
        link.database = (link.database + "_b" + QDateTime::currentDateTimeUtc().toString("yyMMddhhmmss")).toLower();
        u.setServerLink(link);
        *dropAfter << link.database;
    }
    u.GenerateDB();
    bool ok = u.GenerateDBSucceeded();
    if (ok && server)
        ok = QFile::rename(folder + "/convert.mdb", database) && platform::db::writeLinkFile(root + "/KZV1.MDW", link);
    else if (ok)
        ok = u.BackupDatabase(folder + "/convert.mdb", folder, QFileInfo(database).fileName(), false);
    const Times times = watch.stop();
    if (!ok)
        std::fprintf(stderr, "library: %s\n", qPrintable(u.LastErrorMsg()));
    resetWizard();
    return ok ? times : Times{};
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n == 0 ? -1 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The machine's load average over the last minute (the machine is shared).
QString loadAverage()
{
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 0) : QString("?");
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QList<long> sizes{12500, 50000};
    int runs = 11;
    int onlySide = -1;  // 0 library, 1 wizard
    bool sqliteOnly = qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty();
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--sizes") {
            sizes.clear();
            for (const QString& n : args.value(++i).split(','))
                sizes << n.toLong();
        } else if (args[i] == "--runs") {
            runs = std::max(1, args.value(++i).toInt());
        } else if (args[i] == "--side") {
            const QString side = args.value(++i);
            onlySide = side == "library" ? 0 : side == "wizard" ? 1 : -1;
            if (onlySide < 0) {
                std::fprintf(stderr, "--side takes library or wizard\n");
                return 1;
            }
        } else if (args[i] == "--sqlite-only") {
            sqliteOnly = true;
        }
    }
    int status = 0;
    for (testinst::Kind kind : {testinst::Kind::SQLite, testinst::Kind::PostgreSQL}) {
        if (kind == testinst::Kind::PostgreSQL && sqliteOnly)
            continue;
        const char* name = kind == testinst::Kind::SQLite ? "SQLite" : "PostgreSQL";
        std::printf("%s: update of a version-1 database, %d pairs (library, wizard), medians; x = wizard/library\n"
                    "%9s %8s %8s %5s %6s %8s %8s %5s %6s %7s %7s %9s\n",
                    name, runs, "patients", "lib s", "wiz s", "x", "x pair", "lib cpu", "wiz cpu", "x",
                    "x pair", "lib wait", "wiz wait", "load");
        std::fflush(stdout);
        for (long n : sizes) {
            testinst::OldInstallation old("1", kind);
            QString err;
            if (!old.ok() || !old.scale(n, &err)) {
                std::fprintf(stderr, "fixture: %s %s\n", qPrintable(old.error()), qPrintable(err));
                return 1;
            }
            const QString snapshot = QFileInfo(old.installation().root()).absolutePath() + "/snapshot";
            ServerSnapshot server;
            const auto dropServerCopy = qScopeGuard([&server] { dropServerSnapshot(server); });
            if (!takeSnapshot(old.installation(), snapshot, server)) {
                std::fprintf(stderr, "fixture: the snapshot %s cannot be made\n", qPrintable(snapshot));
                return 1;
            }
            const QString loadBefore = loadAverage();
            QList<double> wall[2], cpu[2];
            // One pair first that is not counted (the first run of a size pays for
            // what later runs find in memory), then pairs in turns: library then
            // wizard, wizard then library, ...
            for (int run = -2; run < 2 * runs; ++run) {
                const int which = run < 0 ? run + 2 : (run % 2) ^ ((run / 2) % 2);
                if (onlySide >= 0 && which != onlySide)
                    continue;
                if (!restoreSnapshot(old.installation(), snapshot, server)) {
                    std::fprintf(stderr, "fixture: the snapshot cannot be put back\n");
                    return 1;
                }
                QStringList drop;
                const Times t = which == 0 ? libraryRun(old.installation(), &drop)
                                           : wizardRun(old.installation(), &drop);
                for (const QString& db : drop)
                    dropServerDatabase(db);
                if (t.wall < 0) {
                    std::fprintf(stderr, "%s run failed\n", which == 0 ? "library" : "wizard");
                    return 1;
                }
                if (run >= 0) {
                    wall[which] << t.wall;
                    cpu[which] << t.cpu;
                }
                std::fprintf(stderr, "  %ld patients, %s: %.2f s, cpu %.2f s (stages at%s)%s\n", n + 3,
                             which == 0 ? "library" : "wizard", t.wall, t.cpu, qPrintable(t.stages),
                             run < 0 ? " (not counted)" : "");
            }
            restoreSnapshot(old.installation(), snapshot, server);
            const QString load = loadBefore + "-" + loadAverage();
            if (onlySide >= 0) {
                std::printf("%9ld %s only: %.2f s, cpu %.2f s, load %s\n", n + 3, onlySide == 0 ? "library" : "wizard",
                            median(wall[onlySide]), median(cpu[onlySide]), qPrintable(load));
                continue;
            }
            // The runs of a pair follow each other, so a slow spell of the machine
            // mostly falls on both: the medians of the pairs' ratios are the
            // steadier figures, the ratios of the medians are shown beside them.
            QList<double> wallPairs, cpuPairs, wait[2];
            for (qsizetype k = 0; k < wall[0].size() && k < wall[1].size(); ++k) {
                wallPairs << wall[1][k] / wall[0][k];
                cpuPairs << cpu[1][k] / cpu[0][k];
            }
            for (int side : {0, 1})
                for (qsizetype k = 0; k < wall[side].size(); ++k)
                    wait[side] << wall[side][k] - cpu[side][k];
            const double lib = median(wall[0]), wiz = median(wall[1]);
            const double libCpu = median(cpu[0]), wizCpu = median(cpu[1]);
            const double cpuPaired = median(cpuPairs);
            std::printf("%9ld %8.2f %8.2f %5.2f %6.2f %8.2f %8.2f %5.2f %6.2f %7.2f %7.2f %9s\n", n + 3, lib, wiz,
                        wiz / lib, median(wallPairs), libCpu, wizCpu, wizCpu / libCpu, cpuPaired, median(wait[0]),
                        median(wait[1]), qPrintable(load));
            std::fflush(stdout);
            const std::string measure = QString("%1: update run of %2 patients, wizard / library (processor time)")
                                            .arg(name)
                                            .arg(n + 3)
                                            .toStdString();
            if (kind == testinst::Kind::SQLite) {
                if (!benchresult::atMost(measure, cpuPaired, 1.1, "x"))
                    status = 2;
            } else {
                benchresult::reported(measure, cpuPaired, "x");
            }
        }
    }
    if (onlySide >= 0)
        return 0;
    std::printf(status == 0 ? "aim met: the wizard within 1.1x of the library on SQLite (processor time, median of "
                              "the pairs' ratios)\n"
                            : "aim NOT met: the wizard took more than 1.1x the library on SQLite (processor time, "
                              "median of the pairs' ratios)\n");
    return status;
}
