// The setup wizard's update run over a version-1 database (the fixture of
// Setup/scrivschema/tests/olddb/1 scaled to N patients and N/2 documents),
// offscreen through its real page, against the same schema-library calls
// made alone (rebuild into convert.mdb, then the final BackupDatabase).
// N is 12,500 and 50,000. Aim on SQLite: the wizard takes at most 1.1 times
// the library's time; PostgreSQL is reported.
//
// Needs the test server's variables for PostgreSQL (SCRIVANA_PG_HOST,
// SCRIVANA_PG_PORT, SCRIVANA_PG_USER; see tools/pgserver.sh and test.sh).
//   QT_QPA_PLATFORM=offscreen bench_configupdate [--sizes 12500,50000] [--sqlite-only]
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <cstdio>

#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "LinkFile.h"
#include "OldInstallation.h"
#include "frmAvelline.h"
#include "frmDBOptions.h"
#include "frmWelcome.h"
#include "mainModule.h"
#include "ui.h"

namespace {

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
double wizardSeconds(testinst::TestInstallation& inst, QStringList* dropAfter)
{
    if (!startUp(inst))
        return -1;
    if (frmAvelline* s = frmAvelline::instance())
        s->timAbout_Timer();
    frmWelcome* welcome = frmWelcome::instance();
    if (!welcome)
        return -1;
    welcome->cmdNext_Click();
    frmDBOptions* w = frmDBOptions::instance();
    if (!w)
        return -1;
    ui::setScriptedAnswers({"OK"});
    QElapsedTimer t;
    t.start();
    w->cmdDBOptions->click();
    const double s = t.elapsed() / 1000.0;
    platform::db::ServerLink link;
    if (platform::db::isLinkFile(inst.databasePath()) && platform::db::readLinkFile(inst.databasePath(), link))
        *dropAfter << link.database;
    const bool ok = w->lastRunSucceeded();
    if (!ok)
        std::fprintf(stderr, "wizard: %s\n", qPrintable(w->lblWorkProgress->text()));
    resetWizard();
    return ok ? s : -1;
}

// The same calls made alone, with the values the wizard gives them.
double librarySeconds(testinst::TestInstallation& inst, QStringList* dropAfter)
{
    if (!startUp(inst)) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(ui::transcript().join('\n')));
        return -1;
    }
    const QString database = gTheDatabase;
    const QString folder = QFileInfo(database).absolutePath();
    const QString root = dataRootOf(database);
    vReleaseConnection();
    QElapsedTimer t;
    t.start();
    CKZVDBUpdate u;
    u.setDBDIR(DBDIR);
    u.setLibraryDB(PROGRAMDIR + "/rsc.mdb");
    if (!u.setResourceDB(PROGRAMDIR + "/rsc.mdb")) {
        std::fprintf(stderr, "resource database: %s\n", qPrintable(u.lastPutError()));
        return -1;
    }
    u.setNewInstallation(false);
    if (!u.setExistingDB(database)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(database), qPrintable(u.lastPutError()));
        return -1;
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
    const double s = t.elapsed() / 1000.0;
    if (!ok)
        std::fprintf(stderr, "library: %s\n", qPrintable(u.LastErrorMsg()));
    resetWizard();
    return ok ? s : -1;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QList<long> sizes{12500, 50000};
    bool sqliteOnly = qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty();
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--sizes") {
            sizes.clear();
            for (const QString& n : args.value(++i).split(','))
                sizes << n.toLong();
        } else if (args[i] == "--sqlite-only") {
            sqliteOnly = true;
        }
    }
    int status = 0;
    for (testinst::Kind kind : {testinst::Kind::SQLite, testinst::Kind::PostgreSQL}) {
        if (kind == testinst::Kind::PostgreSQL && sqliteOnly)
            continue;
        const char* name = kind == testinst::Kind::SQLite ? "SQLite" : "PostgreSQL";
        std::printf("%s: update of a version-1 database\n%10s %12s %12s %8s\n", name, "patients", "library s",
                    "wizard s", "x");
        for (long n : sizes) {
            double times[2] = {-1, -1};
            for (int which = 0; which < 2; ++which) {
                testinst::OldInstallation old("1", kind);
                QString err;
                if (!old.ok() || !old.scale(n, &err)) {
                    std::fprintf(stderr, "fixture: %s %s\n", qPrintable(old.error()), qPrintable(err));
                    return 1;
                }
                QStringList drop;
                times[which] = which == 0 ? librarySeconds(old.installation(), &drop)
                                          : wizardSeconds(old.installation(), &drop);
                for (const QString& db : drop)
                    dropServerDatabase(db);
                if (times[which] < 0) {
                    std::fprintf(stderr, "%s run failed\n", which == 0 ? "library" : "wizard");
                    return 1;
                }
            }
            const double x = times[1] / times[0];
            std::printf("%10ld %12.2f %12.2f %8.2f\n", n + 3, times[0], times[1], x);
            std::fflush(stdout);
            if (kind == testinst::Kind::SQLite && x > 1.1)
                status = 2;
        }
    }
    std::printf(status == 0 ? "aim met: the wizard within 1.1x of the library on SQLite\n"
                            : "aim NOT met: the wizard took more than 1.1x the library on SQLite\n");
    return status;
}
