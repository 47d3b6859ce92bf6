#include "SchemaJobs.h"

#include <QFileInfo>
#include <cstdio>

#include "CKZVDBUpdate.h"
#include "Connection.h"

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
