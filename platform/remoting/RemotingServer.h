#pragma once
// The server side of a remoted service. It listens on a local socket and/or on
// TCP with TLS; each accepted connection gets a host node of its own that
// remotes one source object made for it, and the end of the connection
// releases that object. So every client has an object with its own state and
// events, and "client gone" is "object released".
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <functional>

#include "TlsFiles.h"

class QIODevice;
class QLocalServer;
class QRemoteObjectHost;
class QRemoteObjectHostBase;
class QTcpServer;

namespace platform::remoting {

// Who is at the other end of a connection.
struct PeerInfo {
    QString identity;  // "cert:" + the certificate's common name, or "uid:" + the local user id
    QString address;   // for messages
};

class RemotingServer : public QObject {
    Q_OBJECT
public:
    // Makes the source object for one connection and enables its remoting on
    // the host given. The server owns the object and deletes it when the
    // connection ends.
    using SourceFactory = std::function<QObject*(const PeerInfo&, QRemoteObjectHostBase*)>;

    explicit RemotingServer(SourceFactory factory, QObject* parent = nullptr);
    ~RemotingServer() override;

    // A local socket at path. Its folder is made (0750) when missing and
    // refused when every user may enter it.
    bool listenLocal(const QString& path, QString* error);
    // TCP with TLS on "host:port" (an IPv6 host in brackets).
    bool listenTls(const QString& hostPort, const TlsFiles& files, QString* error);
    // A listening socket handed over by systemd; TCP ones need the TLS files.
    bool adoptListeningSocket(int fd, const TlsFiles& files, QString* error);

    QStringList addresses() const { return mAddresses; }
    int connectionCount() const { return mSessions.size(); }
    // The TCP port of the first TLS listener (for "host:0").
    quint16 tlsPort() const;

    // Ends the connection that serves this source (the source is released).
    void closeConnectionOf(QObject* source);
    // Ends every connection, releasing each source, and stops listening.
    void closeAll();

signals:
    void connectionOpened();
    void connectionClosed();

private:
    struct Session {
        QIODevice* socket = nullptr;
        QRemoteObjectHost* host = nullptr;
        QObject* source = nullptr;
    };
    void startSession(QIODevice* socket, const PeerInfo& peer);
    void endSession(QIODevice* socket);
    void acceptLocal(QLocalServer* server);
    void acceptTcp(qintptr descriptor, const QSslConfiguration& config);
    bool setUpLocalServer(QLocalServer* server, const QString& name);
    bool setUpTlsServer(QTcpServer* server, const TlsFiles& files, QString* error);

    SourceFactory mFactory;
    QList<Session> mSessions;
    QList<QLocalServer*> mLocalServers;
    QList<QTcpServer*> mTcpServers;
    QStringList mAddresses;
    quint64 mSerial = 0;
};

}  // namespace platform::remoting
