#pragma once
// A network link to the test server, as a workstation's link to the
// practice's server: TCP on the loopback, forwarded to the server's local
// socket, on a thread of its own (the thread under test may be held by its
// driver). It can be told to stop forwarding while it still takes every byte
// (a relay whose kernel accepts what it cannot pass on, as a dropped VPN's
// or a failing switch's: nothing at the TCP level notices), to pass on again
// what it held, and to drop its connections (each reset, a new one reset at
// once).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "LinkFile.h"

namespace dbtest {

class ServerRelay {
public:
    enum class Mode { Forward, Stall, Drop };

    // To the test server's socket (SCRIVANA_PG_HOST, SCRIVANA_PG_PORT).
    ServerRelay()
        : mTarget((qEnvironmentVariable("SCRIVANA_PG_HOST") + "/.s.PGSQL." +
                   qEnvironmentVariable("SCRIVANA_PG_PORT", "5432"))
                      .toStdString())
    {
        mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (::bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(mListen, 16) != 0 ||
            ::getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(mListen);
            mListen = -1;
            return;
        }
        mPort = ntohs(a.sin_port);
        if (::pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        mThread = std::thread([this] { run(); });
    }
    ~ServerRelay()
    {
        mStop = true;
        wake();
        if (mThread.joinable())
            mThread.join();
        for (Pair& p : mPairs)
            closePair(p, false);
        if (mListen >= 0)
            ::close(mListen);
        for (int fd : mWake)
            if (fd >= 0)
                ::close(fd);
    }
    ServerRelay(const ServerRelay&) = delete;
    ServerRelay& operator=(const ServerRelay&) = delete;

    bool ok() const { return mListen >= 0 && mThread.joinable(); }
    int port() const { return mPort; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    void setMode(Mode m)
    {
        mMode = m;
        wake();
    }
    Mode mode() const { return mMode; }
    // The connections it took so far.
    int accepted() const { return mAccepted; }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        QByteArray toServer, toClient;  // held while stalled
    };

    void wake()
    {
        if (mWake[1] >= 0) {
            const char c = 1;
            (void)!::write(mWake[1], &c, 1);
        }
    }

    static void resetSocket(int fd)
    {
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    }

    void closePair(Pair& p, bool reset)
    {
        if (p.client >= 0)
            reset ? resetSocket(p.client) : (void)::close(p.client);
        if (p.server >= 0)
            ::close(p.server);
        p.client = p.server = -1;
    }

    static bool sendAll(int fd, QByteArray& bytes)
    {
        while (!bytes.isEmpty()) {
            const ssize_t n = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove(0, n);
        }
        return true;
    }

    void run()
    {
        std::vector<pollfd> fds;
        while (!mStop) {
            const Mode mode = mMode;
            // Going on again: what was held goes first; dropping: every connection reset.
            for (Pair& p : mPairs) {
                if (p.client < 0)
                    continue;
                if (mode == Mode::Drop)
                    closePair(p, true);
                else if (mode == Mode::Forward && !(sendAll(p.server, p.toServer) && sendAll(p.client, p.toClient)))
                    closePair(p, true);
            }
            std::erase_if(mPairs, [](const Pair& p) { return p.client < 0; });
            fds.clear();
            fds.push_back({mListen, POLLIN, 0});
            fds.push_back({mWake[0], POLLIN, 0});
            for (const Pair& p : mPairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), nfds_t(fds.size()), 200) <= 0)
                continue;
            if (fds[1].revents) {
                char buf[64];
                while (::read(mWake[0], buf, sizeof buf) > 0) {
                }
            }
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    ++mAccepted;
                    if (mMode == Mode::Drop) {
                        resetSocket(c);
                    } else {
                        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                        sockaddr_un u{};
                        u.sun_family = AF_UNIX;
                        std::snprintf(u.sun_path, sizeof u.sun_path, "%s", mTarget.c_str());
                        if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&u), sizeof u) != 0) {
                            if (s >= 0)
                                ::close(s);
                            resetSocket(c);
                        } else {
                            mPairs.push_back({c, s, {}, {}});
                        }
                    }
                }
            }
            // Only the pairs polled above: one accepted just now has no entry yet.
            for (size_t i = 0; i < (fds.size() - 2) / 2; ++i) {
                Pair& p = mPairs[i];
                const short fromClient = fds[2 + 2 * i].revents;
                const short fromServer = fds[3 + 2 * i].revents;
                const bool stalled = mMode != Mode::Forward;
                bool gone = false;
                char buf[65536];
                if (fromClient & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(p.client, buf, sizeof buf, 0);
                    if (n <= 0)
                        gone = true;
                    else if (stalled)
                        p.toServer.append(buf, n);  // taken, not passed on
                    else {
                        QByteArray b(buf, n);
                        gone = !sendAll(p.server, b);
                    }
                }
                if (!gone && (fromServer & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.server, buf, sizeof buf, 0);
                    if (n <= 0)
                        gone = true;
                    else if (stalled)
                        p.toClient.append(buf, n);
                    else {
                        QByteArray b(buf, n);
                        gone = !sendAll(p.client, b);
                    }
                }
                if (gone)
                    closePair(p, false);
            }
        }
    }

    std::string mTarget;
    int mListen = -1;
    int mPort = 0;
    int mWake[2] = {-1, -1};
    std::atomic<Mode> mMode{Mode::Forward};
    std::atomic<bool> mStop{false};
    std::atomic<int> mAccepted{0};
    std::vector<Pair> mPairs;
    std::thread mThread;
};

// A practice's link files (its database's and its workgroup's) name the
// relay in place of the server while this lives, so its programs reach the
// server through it; then the relay forwards again and the files name the
// server again.
class LinkFilesThroughRelay {
public:
    LinkFilesThroughRelay(ServerRelay& relay, const QStringList& files) : mRelay(relay), mFiles(files)
    {
        mOk = relay.ok() && !files.isEmpty() && platform::db::readLinkFile(files.first(), mDirect);
        platform::db::ServerLink relayed = mDirect;
        relayed.host = relay.host();
        relayed.port = relay.port();
        for (const QString& f : mFiles)
            mOk = mOk && platform::db::writeLinkFile(f, relayed);
    }
    ~LinkFilesThroughRelay()
    {
        mRelay.setMode(ServerRelay::Mode::Forward);
        if (!mDirect.host.isEmpty())
            for (const QString& f : mFiles)
                platform::db::writeLinkFile(f, mDirect);
    }
    LinkFilesThroughRelay(const LinkFilesThroughRelay&) = delete;
    LinkFilesThroughRelay& operator=(const LinkFilesThroughRelay&) = delete;

    bool ok() const { return mOk; }

private:
    ServerRelay& mRelay;
    QStringList mFiles;
    platform::db::ServerLink mDirect;
    bool mOk = false;
};

}  // namespace dbtest
