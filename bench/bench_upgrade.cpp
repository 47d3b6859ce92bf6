// Upgrade of a version-1 database (the fixture of Setup/scrivschema/tests/olddb/1
// scaled to N patients and N/2 documents) with `scrivmkinst --upgrade`: backup,
// rebuild, every version step, archive. N doubles from 12,500 to 100,000 on
// SQLite and on PostgreSQL; the aim is linear growth, time(2N)/time(N) at most
// 2.2. On SQLite the time is also put against a `VACUUM INTO` copy of the same
// database (reported, no aim), and the upgrade is timed again on a fresh copy
// of the fixture whose last backup lies in Database/Backup, as a practice's
// does: the backup then measures that one and its copy by their patients and
// documents (reported, no aim).
//
// Needs the test server's variables for PostgreSQL (SCRIVANA_PG_HOST,
// SCRIVANA_PG_PORT, SCRIVANA_PG_USER; see tools/pgserver.sh and test.sh);
// scrivmkinst is the one this build made.
//   bench_upgrade [--from N] [--to N] [--sqlite-only]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

#include "BenchResult.h"
#include "BuildPaths.h"
#include "Connection.h"
#include "LinkFile.h"
#include "OldInstallation.h"

namespace {

double upgradeSeconds(testinst::TestInstallation& inst, QString* output)
{
    QProcess p;
    p.setProcessEnvironment(inst.environment());
    QElapsedTimer t;
    t.start();
    p.start(QString::fromUtf8(SCRIV_MKINST),
            {"--upgrade", "--root", inst.root(), "--machine-settings", inst.machineSettingsFile(), "--resources",
             testinst::TestInstallation::builtResourcesDir()});
    p.waitForFinished(-1);
    const double s = t.elapsed() / 1000.0;
    *output = p.error() == QProcess::FailedToStart ? "cannot start " + QString::fromUtf8(SCRIV_MKINST) + ": " + p.errorString()
                                                   : QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitCode() == 0 ? s : -1;
}

// Drops a server database the upgrade made.
void dropServerDatabase(const QString& name)
{
    platform::db::ServerLink l;
    l.host = qEnvironmentVariable("SCRIVANA_PG_HOST");
    l.port = qEnvironmentVariable("SCRIVANA_PG_PORT", "5432").toInt();
    l.database = "postgres";
    platform::db::Connection cn;
    if (cn.openServer(l, qEnvironmentVariable("SCRIVANA_PG_USER", "postgres"), QString()))
        cn.execute("DROP DATABASE IF EXISTS " + cn.quoteIdentifier(name) + " WITH (FORCE)");
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    long from = 12500, to = 100000;
    bool sqliteOnly = qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty();
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--from")
            from = args.value(++i).toLong();
        else if (args[i] == "--to")
            to = args.value(++i).toLong();
        else if (args[i] == "--sqlite-only")
            sqliteOnly = true;
    }
    int status = 0;
    for (testinst::Kind kind : {testinst::Kind::SQLite, testinst::Kind::PostgreSQL}) {
        if (kind == testinst::Kind::PostgreSQL && sqliteOnly)
            continue;
        const char* name = kind == testinst::Kind::SQLite ? "SQLite" : "PostgreSQL";
        std::printf("%s: upgrade of a version-1 database\n%10s %10s %10s %8s %12s %8s %12s\n", name, "patients",
                    "documents", "seconds", "ratio", "VACUUM INTO", "x copy", "w/ backup");
        double previous = -1;
        for (long n = from; n <= to; n *= 2) {
            testinst::OldInstallation old("1", kind);
            QString err;
            if (!old.ok() || !old.scale(n, &err)) {
                std::fprintf(stderr, "fixture: %s %s\n", qPrintable(old.error()), qPrintable(err));
                return 1;
            }
            testinst::TestInstallation& inst = old.installation();
            double copy = -1;
            if (kind == testinst::Kind::SQLite) {
                platform::db::Connection cn;
                cn.openFile(inst.databasePath());
                const QString target = inst.root() + "/vacuum-copy.db";
                QElapsedTimer t;
                t.start();
                if (cn.execute("VACUUM INTO '" + target + "'"))
                    copy = t.elapsed() / 1000.0;
                cn.close();
                QFile::remove(target);
            }
            QString out;
            const double s = upgradeSeconds(inst, &out);
            if (kind == testinst::Kind::PostgreSQL) {
                platform::db::ServerLink link;
                if (platform::db::readLinkFile(inst.databasePath(), link))
                    dropServerDatabase(link.database);
            }
            if (s < 0) {
                std::fprintf(stderr, "upgrade failed:\n%s\n", qPrintable(out));
                benchresult::failed(QString("%1: upgrade, doubling the patients").arg(name).toStdString(),
                                    "at most 2.20 x", "the upgrade failed");
                return 1;
            }
            // The same upgrade with the practice's last backup in Database/Backup.
            double withBackup = -1;
            if (kind == testinst::Kind::SQLite) {
                testinst::OldInstallation again("1", kind);
                QString why;
                if (!again.ok() || !again.scale(n, &why)) {
                    std::fprintf(stderr, "fixture: %s %s\n", qPrintable(again.error()), qPrintable(why));
                    return 1;
                }
                testinst::TestInstallation& practice = again.installation();
                const QString backups = QFileInfo(practice.databasePath()).absolutePath() + "/Backup";
                if (!QDir().mkpath(backups) || !QFile::copy(practice.databasePath(), backups + "/scrivmain.mdb")) {
                    std::fprintf(stderr, "cannot place the last backup in %s\n", qPrintable(backups));
                    return 1;
                }
                withBackup = upgradeSeconds(practice, &why);
                if (withBackup < 0) {
                    std::fprintf(stderr, "upgrade with a backup failed:\n%s\n", qPrintable(why));
                    return 1;
                }
                if (n * 2 > to)
                    benchresult::reported(
                        QString("%1: upgrade of %2 patients, its last backup beside it").arg(name).arg(n + 3).toStdString(),
                        withBackup, "s", 2);
            }
            const double ratio = previous > 0 ? s / previous : 0;
            std::printf("%10ld %10ld %10.2f %8s %12s %8s %12s\n", n + 3, n / 2 + 4, s,
                        previous > 0 ? qPrintable(QString::number(ratio, 'f', 2)) : "-",
                        copy >= 0 ? qPrintable(QString::number(copy, 'f', 2)) : "-",
                        copy > 0 ? qPrintable(QString::number(s / copy, 'f', 1)) : "-",
                        withBackup >= 0 ? qPrintable(QString::number(withBackup, 'f', 2)) : "-");
            std::fflush(stdout);
            if (previous > 0 && !benchresult::atMost(QString("%1: upgrade of %2 / of %3 patients")
                                                         .arg(name)
                                                         .arg(n + 3)
                                                         .arg(n / 2 + 3)
                                                         .toStdString(),
                                                     ratio, 2.2, "x"))
                status = 2;
            if (n * 2 > to && copy > 0)
                benchresult::reported(QString("%1: upgrade of %2 patients / VACUUM INTO").arg(name).arg(n + 3).toStdString(),
                                      s / copy, "x", 1);
            previous = s;
        }
    }
    std::printf(status == 0 ? "aim met: time(2N)/time(N) at most 2.2\n" : "aim NOT met: a doubling took more than 2.2 times\n");
    return status;
}
