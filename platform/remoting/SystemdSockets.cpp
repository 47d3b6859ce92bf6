/*
 * Connects the process to systemd through environment variables. passedSockets consumes the LISTEN
 * variables, so a second call returns an empty list, while notify reads NOTIFY_SOCKET afresh on
 * each call and leaves it set.
 */
#include "SystemdSockets.h"

#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::remoting::systemd {

QList<int> passedSockets()
{
    QList<int> fds;
    const QByteArray pid = qgetenv("LISTEN_PID");
    const QByteArray count = qgetenv("LISTEN_FDS");
    // Variables inherited from a parent carry another process's id and are ignored.
    if (pid.isEmpty() || count.isEmpty() || pid.toLongLong() != static_cast<long long>(::getpid())) {
        return fds;
    }
    const int n = count.toInt();
    // A count of 2 yields descriptors 3 and 4; text that is no number counts as 0.
    for (int i = 0; i < n && i < 64; ++i) {
        const int fd = 3 + i;
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        fds << fd;
    }
    qunsetenv("LISTEN_PID");
    qunsetenv("LISTEN_FDS");
    qunsetenv("LISTEN_FDNAMES");
    return fds;
}

bool isLocalSocket(int fd)
{
    sockaddr_storage addr = {};
    socklen_t len = sizeof(addr);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    return addr.ss_family == AF_UNIX;
}

bool notify(const QString& state)
{
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    // A path that would not fit with its closing zero is refused, not cut short.
    if (path.isEmpty() || path.size() >= static_cast<int>(sizeof(sockaddr_un::sun_path)))
        return false;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), path.size());
    if (addr.sun_path[0] == '@')
        addr.sun_path[0] = '\0';  // an abstract socket
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const QByteArray msg = state.toUtf8();
    // The exact length matters for an abstract name, where trailing zeros would count as part of
    // it.
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    const bool ok = ::sendto(fd, msg.constData(), msg.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len) ==
                    msg.size();
    ::close(fd);
    return ok;
}

}  // namespace platform::remoting::systemd
