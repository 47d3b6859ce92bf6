#include "SchemaJobs.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "InstallationBuilder.h"
#include "LinkFile.h"

namespace {
QString databaseOf(const SchemaJobOptions& o) { return o.root + "/Database/scrivmain.mdb"; }
QString workgroupOf(const SchemaJobOptions& o) { return o.root + "/KZV1.MDW"; }

void useSettings(const SchemaJobOptions& o)
{
    if (!o.machineSettings.isEmpty())
        qputenv("SCRIVANA_MACHINE_SETTINGS", QFileInfo(o.machineSettings).absoluteFilePath().toLocal8Bit());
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
    platform::db::Connection cn;
    if (!cn.open(databaseOf(o), workgroupOf(o), u.adminUser(), u.adminPassword())) {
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
    const QString database = databaseOf(o);
    const QString result = o.root + "/Database/convert.mdb";
    CKZVDBUpdate u;
    QObject::connect(&u, &CKZVDBUpdate::SystemException,
                     [](const QString& e) { std::fprintf(stderr, "%s\n", qPrintable(e)); });
    QObject::connect(&u, &CKZVDBUpdate::SendMessage, [](const QString& m) {
        if (!m.isEmpty())
            std::printf("%s\n", qPrintable(m)), std::fflush(stdout);
    });
    if (!u.setResourceDB(o.resourcesDir + "/rsc.mdb")) {
        std::fprintf(stderr, "scrivmkinst: cannot open %s: %s\n", qPrintable(o.resourcesDir + "/rsc.mdb"),
                     qPrintable(u.lastPutError()));
        return 1;
    }
    if (!u.setExistingDB(database)) {
        std::fprintf(stderr, "scrivmkinst: cannot open %s: %s\n", qPrintable(database), qPrintable(u.lastPutError()));
        return 1;
    }
    u.setDBDefinitionFile(o.resourcesDir + "/tbldata.txt");
    u.setIncludedRSCTables(InstallationBuilder::defaultResourceTables());
    u.setDBDIR(o.root);
    u.setProgramDir(o.root);
    u.setResultDB(result);
    u.setNewInstallation(false);
    platform::db::ServerLink link;
    const bool server = platform::db::isLinkFile(database);
    if (server) {
        if (!platform::db::readLinkFile(database, link)) {
            std::fprintf(stderr, "scrivmkinst: cannot read the server link file %s\n", qPrintable(database));
            return 1;
        }
        // A new database beside the old one; the old one stays on the server as the archive.
        link.database = (link.database + "_u" + QDateTime::currentDateTimeUtc().toString("yyMMddhhmmss")).toLower();
        u.setServerLink(link);
    }
    u.GenerateDB();
    if (!u.GenerateDBSucceeded()) {
        std::fprintf(stderr, "scrivmkinst: the database was not upgraded; %s is unchanged.\n", qPrintable(database));
        return 1;
    }
    if (server) {
        // The link file takes the name: the workstations open the new database from now on.
        if (!QFile::rename(result, database) || !platform::db::writeLinkFile(workgroupOf(o), link)) {
            std::fprintf(stderr, "scrivmkinst: the upgraded database %s could not be put in place of %s.\n",
                         qPrintable(link.database), qPrintable(database));
            return 1;
        }
    } else {
        if (!u.BackupDatabase(result, o.root + "/Database", "scrivmain.mdb")) {
            std::fprintf(stderr, "scrivmkinst: the upgraded database is kept as %s; it could not be put in place.\n",
                         qPrintable(result));
            return 1;
        }
        QFile::remove(result);
    }
    std::printf("The database was upgraded.\n");
    return 0;
}
