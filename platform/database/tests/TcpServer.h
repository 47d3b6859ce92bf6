#pragma once
// A PostgreSQL server of the test's own that takes TCP connections on the
// loopback, as a practice's server takes its workstations'. The run's server
// listens on a local socket only, and a server keeps no TCP settings for a
// local socket's session (its keepalive settings read 0 there). Its own
// folder and a free port; the test superuser trusted; stopped and removed
// with the object. Like the run's server, it runs as a plain user when the
// tests run as root.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DbTestEnv.h"
#include "LinkFile.h"

namespace dbtest {

class TcpServer {
public:
    TcpServer()
    {
        // The newest installed, as the run's server.
        QString bin;
        int newest = -1;
        for (const QString& v : QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (v.toInt() > newest && QFile::exists("/usr/lib/postgresql/" + v + "/bin/pg_ctl")) {
                newest = v.toInt();
                bin = "/usr/lib/postgresql/" + v + "/bin";
            }
        if (bin.isEmpty() || !mDir.isValid()) {
            mError = "no PostgreSQL server programs, or no folder for the server";
            return;
        }
        mBin = bin;
        if (::geteuid() == 0) {
            // The run's server's own user (tools/pgserver.sh makes it).
            mOsUser = qEnvironmentVariable("PGUSER_OS", "scrivpg");
            const passwd* pw = ::getpwnam(mOsUser.toLocal8Bit().constData());
            if (!pw || ::chown(mDir.path().toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0) {
                mError = "no user " + mOsUser + " to run the server as";
                return;
            }
        }
        const QString data = mDir.path() + "/data";
        if (!run("initdb", {"-D", data, "-U", superUser(), "--auth=trust", "-N", "-E", "UTF8", "--locale=C.UTF-8"}))
            return;
        // A port found free may be taken by another process before the
        // server binds it: then another.
        for (int tries = 0; tries < 3 && !mStarted; ++tries) {
            mPort = freePort();
            // (pg_ctl hands its options to the server through a shell: the folder is one of QTemporaryDir's, without spaces.)
            mStarted = run("pg_ctl", {"-D", data, "-l", mDir.path() + "/server.log", "-w", "-o",
                                      QString("-k %1 -p %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                          .arg(mDir.path())
                                          .arg(mPort),
                                      "start"});
        }
    }
    ~TcpServer()
    {
        if (mStarted)
            run("pg_ctl", {"-D", mDir.path() + "/data", "-m", "fast", "-w", "stop"});
    }
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    bool ok() const { return mStarted; }
    QString error() const { return mError; }
    platform::db::ServerLink link(const QString& database = "postgres") const
    {
        platform::db::ServerLink l;
        l.host = "127.0.0.1";
        l.port = mPort;
        l.database = database;
        return l;
    }

private:
    static int freePort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (s >= 0)
            ::close(s);
        return port;
    }

    bool run(const QString& program, const QStringList& args)
    {
        QProcess p;
        if (mOsUser.isEmpty())
            p.start(mBin + "/" + program, args);
        else
            p.start("runuser", QStringList{"-u", mOsUser, "--", mBin + "/" + program} + args);
        if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return true;
        mError = program + " failed: " + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }

    QTemporaryDir mDir;
    QString mBin;
    QString mOsUser;
    QString mError;
    int mPort = 0;
    bool mStarted = false;
};

}  // namespace dbtest
