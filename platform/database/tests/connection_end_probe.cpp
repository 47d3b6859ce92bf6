// A program that ends with database connections still held by its globals,
// as a program's way out may leave them:
//   connection_end_probe <case> <folder>
// It must end with its own status whatever it still holds: 0 when the held
// connection was found closed once the application object had gone, 3 when
// it was not. The cases:
//   held          a log-on to a database file, held at the end
//   held-server   an open server connection (SCRIVANA_PG_HOST), held at the end
//   never-opened  a connection never opened, held while another came and went
//   failed-open   a connection whose open failed, held at the end
//   workgroup     a workgroup file, held at the end
//   no-application  an open connection in a program without an application object
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <memory>

#include "Connection.h"
#include "Workgroup.h"

using platform::db::Connection;

namespace {
std::unique_ptr<Connection> gHeld;
std::unique_ptr<platform::db::WorkgroupFile> gHeldWorkgroup;

// The log-ons entered beside the probe's database file (Sessions.h).
int sessionEntries(const QString& folder)
{
    return int(QDir(folder + "/.probe.db.sessions").entryList(QDir::Files).size());
}

// A log-on to a database file of its own, through a new workgroup.
bool logOn(Connection& cn, const QString& folder)
{
    QString error;
    if (!QFile::exists(folder + "/KZV1.MDW") && !platform::db::WorkgroupFile::create(folder + "/KZV1.MDW", &error)) {
        std::fprintf(stderr, "probe: %s\n", qPrintable(error));
        return false;
    }
    {
        Connection maker;
        if (!maker.openFile(folder + "/probe.db", true) || !maker.execute("CREATE TABLE IF NOT EXISTS t (a INTEGER)"))
            return false;
    }
    if (!cn.open(folder + "/probe.db", folder + "/KZV1.MDW", "Admin", QString())) {
        std::fprintf(stderr, "probe: %s\n", qPrintable(cn.lastError()));
        return false;
    }
    return sessionEntries(folder) == 1;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const QString which = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    if (which == "no-application") {
        gHeld = std::make_unique<Connection>();
        return logOn(*gHeld, folder) ? 0 : 1;
    }
    {
        QCoreApplication app(argc, argv);
        gHeld = std::make_unique<Connection>();
        if (which == "held") {
            if (!logOn(*gHeld, folder))
                return 1;
        } else if (which == "held-server") {
            platform::db::ServerLink link;
            link.host = qEnvironmentVariable("SCRIVANA_PG_HOST");
            link.port = qEnvironmentVariable("SCRIVANA_PG_PORT", "5432").toInt();
            link.database = "postgres";
            if (!gHeld->openServer(link, qEnvironmentVariable("SCRIVANA_PG_USER", "postgres"), QString())) {
                std::fprintf(stderr, "probe: %s\n", qPrintable(gHeld->lastError()));
                return 1;
            }
        } else if (which == "never-opened") {
            Connection passing;
            if (!logOn(passing, folder))
                return 1;
        } else if (which == "failed-open") {
            if (gHeld->openFile(folder + "/no such folder/probe.db"))
                return 1;
        } else if (which == "workgroup") {
            if (!platform::db::WorkgroupFile::create(folder + "/KZV1.MDW"))
                return 1;
            gHeldWorkgroup = std::make_unique<platform::db::WorkgroupFile>(folder + "/KZV1.MDW");
            if (!gHeldWorkgroup->isOpen())
                return 1;
        } else {
            return 2;
        }
    }
    // The application has ended: what the globals hold is closed, and the
    // session it had entered beside the database file is gone.
    const bool closed = gHeld->State() == 0 && !gHeld->isOpen() && sessionEntries(folder) == 0;
    return closed ? 0 : 3;
}
