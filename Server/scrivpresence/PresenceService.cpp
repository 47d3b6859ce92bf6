/*
 * Turns machine settings into listening sockets and gives each client connection its own
 * KZVUserObject. start() adopts the sockets systemd passes or else opens the addresses from the
 * settings; after that, the function handed to RemotingServer in the constructor builds and
 * exports an object for each peer. Stopping goes through shutdown(), reached from the destructor
 * or from a termination signal. The signal handler itself only writes one byte to a socket pair,
 * so the logging off runs in the event loop as ordinary code.
 */
#include "PresenceService.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "KZVUserObject.h"
#include "RemotingServer.h"
#include "SystemdSockets.h"
#include "modTrack.h"
#include "settings.h"

namespace {
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe functions such as write() may be called.
// The byte's value has no meaning; its arrival wakes the notifier.
void onTerminationSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

QString setting(const QString& name)
{
    QString v;
    platform::settings::machineGet("scrivpresence", name, v);
    return v.trimmed();
}
}  // namespace

PresenceService::PresenceService(bool foreground, QObject* parent) : QObject(parent), mForeground(foreground)
{
    mServer = new platform::remoting::RemotingServer(
        [this](const platform::remoting::PeerInfo& peer, QRemoteObjectHostBase* host) -> QObject* {
            auto* object = new KZVUserObject(peer.identity);
            QPointer<KZVUserObject> guard(object);
            // The guard turns null once the object is destroyed, so a close still queued for it
            // then does nothing. The timer is bound to this service and is dropped with it.
            object->setCloser([this, guard] {
                // After the call that asked for it has been answered.
                QTimer::singleShot(0, this, [this, guard] {
                    if (guard)
                        mServer->closeConnectionOf(guard);
                });
            });
            host->enableRemoting<KZVUserObjectSourceAPI>(object);
            return object;
        },
        this);
}

PresenceService::~PresenceService() { shutdown(); }

void PresenceService::status(const QString& line) const
{
    if (mForeground) {
        std::fprintf(stderr, "scrivpresence: %s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

bool PresenceService::start(QString* error)
{
    QString programDirectory;
    platform::settings::machineGet("Scrivana", "PROGRAM_DIRECTORY", programDirectory);
    if (programDirectory.isEmpty())
        programDirectory = QCoreApplication::applicationDirPath();
    modTrack::setProgramDirectory(programDirectory);
    status("settings " + platform::settings::machineSettingsFile());
    status("error log " + modTrack::errorLogPath());
    status("user log " + modTrack::userLogPath());

    platform::remoting::TlsFiles files{setting("CertificateFile"), setting("KeyFile"), setting("CAFile")};
    const QList<int> passed = platform::remoting::systemd::passedSockets();
    // Passed sockets take precedence: LocalSocket and ListenAddress are then not read at all. The
    // first socket that cannot be adopted ends the start.
    if (!passed.isEmpty()) {
        for (int fd : passed)
            if (!mServer->adoptListeningSocket(fd, files, error))
                return false;
    } else {
        const QString local = setting("LocalSocket");
        const QString tcp = setting("ListenAddress");
        if (local.isEmpty() && tcp.isEmpty()) {
            if (error)
                *error = "Neither LocalSocket nor ListenAddress is set in group scrivpresence of " +
                         platform::settings::machineSettingsFile() + ".";
            return false;
        }
        // Both addresses may be set, and then both must succeed: a TLS failure returns false even
        // when the local socket is already listening.
        if (!local.isEmpty() && !mServer->listenLocal(local, error))
            return false;
        if (!tcp.isEmpty() && !mServer->listenTls(tcp, files, error))
            return false;
    }
    for (const QString& a : mServer->addresses())
        status("listening on " + a);
    // Sent only once every address listens, so that units waiting for readiness do not connect too
    // early.
    platform::remoting::systemd::notify("READY=1");
    return true;
}

QStringList PresenceService::addresses() const { return mServer ? mServer->addresses() : QStringList(); }

void PresenceService::shutdown()
{
    if (!mServer)
        return;
    platform::remoting::systemd::notify("STOPPING=1");
    // Each released object logs its user off, with its line in userlog.txt.
    mServer->closeAll();
}

void PresenceService::handleTerminationSignals()
{
    // Without the pair no handler is installed, and both signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
        return;
    mSignalNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(mSignalNotifier, &QSocketNotifier::activated, this, [this] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &c, 1);
        status("stopping");
        shutdown();
        QCoreApplication::exit(0);
    });
    // Installed last, because the handler writes to gSignalPipe[1], which is -1 until the pair
    // exists.
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets interrupted system calls resume where the system supports it, instead of
    // failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
