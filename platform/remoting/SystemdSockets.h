#pragma once
// What systemd hands a service: the listening sockets of its .socket unit
// (socket activation) and the notification socket for Type=notify.
#include <QList>
#include <QString>

namespace platform::remoting::systemd {

// The sockets passed to this process (LISTEN_FDS for LISTEN_PID), from fd 3 on.
// The variables are removed, so that child processes do not take them too.
QList<int> passedSockets();
// True for a Unix-domain socket, false for TCP.
bool isLocalSocket(int fd);
// Sends a state ("READY=1", "STOPPING=1") to NOTIFY_SOCKET; false without one.
bool notify(const QString& state);

}  // namespace platform::remoting::systemd
