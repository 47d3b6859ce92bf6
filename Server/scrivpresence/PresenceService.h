#pragma once
// The scrivpresence daemon: reads its machine settings (group
// "scrivpresence"), listens on the local socket and/or TLS address they name
// or takes the sockets systemd passes, makes one KZVUserObject per client
// connection, and on SIGTERM or SIGINT logs every object off and ends.
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSocketNotifier;

namespace platform::remoting {
class RemotingServer;
}

class PresenceService : public QObject {
    Q_OBJECT
public:
    explicit PresenceService(bool foreground, QObject* parent = nullptr);
    ~PresenceService() override;

    // Reads the settings and starts listening; false with *error when it cannot.
    bool start(QString* error);
    QStringList addresses() const;
    // Logs every object off, closes the connections and stops listening.
    void shutdown();
    // SIGTERM and SIGINT end the service through shutdown() and exit code 0.
    void handleTerminationSignals();

private:
    void status(const QString& line) const;

    bool mForeground;
    platform::remoting::RemotingServer* mServer = nullptr;
    QSocketNotifier* mSignalNotifier = nullptr;
};
