#include "SchemaJobs.h"

#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <unistd.h>
#include <cstdio>

#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "InstallationBuilder.h"
#include "PracticeDatabase.h"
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
    // (One that needed nothing has said so.)
    if (u.UpgradeNeeded())
        std::printf("The database was upgraded.\n");
    // An earlier backup kept beside the upgrade's is said again where the output ends.
    for (const QString& note : u.keptBackupNotes())
        std::printf("%s\n", qPrintable(note));
    return 0;
}
