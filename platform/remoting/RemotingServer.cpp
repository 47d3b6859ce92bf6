/*
 * Turns accepted connections into sessions, each made of a socket, a host node and the source
 * object the factory returns for that peer. Listeners come from a path, a host and port, or a
 * descriptor already listening. Local sockets go to startSession at once, TCP ones only after
 * their TLS handshake has succeeded. A dropped socket, closeConnectionOf and closeAll all end in
 * endSession, which takes the entry out of mSessions before it frees anything. The work runs from
 * Qt signals without locks, so it relies on staying in one thread.
 */
#include "RemotingServer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRemoteObjectHost>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::remoting {

namespace {
// A TLS handshake not finished by then is dropped, so that a silent peer
// holds no socket.
constexpr int kHandshakeMs = 10000;

// Hands each incoming TCP descriptor to the server, which wraps it in TLS.
class TlsListener : public QTcpServer {
public:
    explicit TlsListener(QObject* parent) : QTcpServer(parent) {}
    void setHandler(std::function<void(qintptr)> accept) { mAccept = std::move(accept); }

protected:
    // Overriding this keeps the base class from wrapping the descriptor in a plain QTcpSocket.
    // Nobody else owns the descriptor at this point, so it has to be handed on or closed here.
    void incomingConnection(qintptr descriptor) override
    {
        if (mAccept)
            mAccept(descriptor);
        else
            ::close(static_cast<int>(descriptor));
    }

private:
    std::function<void(qintptr)> mAccept;
};

// Returns false so that a caller can set the message and fail in one statement; error may be null.
bool serverFail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// The user id comes from the kernel, not from anything the peer sends. A peer running as user 1000
// becomes "uid:1000"; if the query fails the session still gets an identity, "uid:?".
QString localPeerIdentity(QLocalSocket* socket)
{
    ucred cred = {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
        return "uid:" + QString::number(cred.uid);
    return "uid:?";
}

// Splits at the last colon, because an IPv6 host has colons of its own: "[::1]:8443" gives host
// "::1" and port 8443. On a false return host may already have been changed.
bool splitHostPort(const QString& hostPort, QString& host, quint16& port)
{
    const int colon = hostPort.lastIndexOf(':');
    // Covers both no colon at all (-1) and an empty host (0), as in ":8443".
    if (colon <= 0)
        return false;
    host = hostPort.left(colon);
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    // toUInt rejects an empty or non-numeric port. The range is tested before the narrowing cast,
    // which would turn 65536 into 0. Port 0 itself passes and lets the system pick a free one.
    const uint p = hostPort.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    port = static_cast<quint16>(p);
    return !host.isEmpty();
}
}  // namespace

RemotingServer::RemotingServer(SourceFactory factory, QObject* parent) : QObject(parent), mFactory(std::move(factory)) {}

// The sessions must end here, while mSessions still exists; the QObject base deletes its children
// only after the members are gone.
RemotingServer::~RemotingServer() { closeAll(); }

bool RemotingServer::listenLocal(const QString& path, QString* error)
{
    const QFileInfo fi(path);
    const QString folder = fi.absolutePath();
    // mkpath follows the process umask, so the mode is set explicitly afterwards: a umask of 022
    // would leave 0755, which the check below refuses. Only the last folder of the path gets 0750,
    // not parents made along the way.
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return serverFail(error, "The folder " + folder + " of the local socket cannot be made.");
        ::chmod(QFile::encodeName(folder).constData(), 0750);
    }
    struct stat st = {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return serverFail(error, "The folder " + folder + " of the local socket cannot be read.");
    // Only the service's user and the installation's group may reach the socket.
    if (st.st_mode & S_IRWXO)
        return serverFail(error, "The folder " + folder +
                               " of the local socket may be entered by every user; allow only the service's "
                               "user and group (chmod 750).");
    // A socket file left by a server that is gone is removed; a live one is kept.
    if (QFileInfo::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return serverFail(error, "Another server already listens on " + path + ".");
        }
        QLocalServer::removeServer(path);
    }
    auto* server = new QLocalServer(this);
    // The options take effect when listen creates the socket file, so they have to be set before
    // it.
    server->setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
    if (!server->listen(path)) {
        // The text is copied first, since the server that holds it is deleted next.
        const QString e = server->errorString();
        delete server;
        return serverFail(error, "Cannot listen on " + path + ": " + e);
    }
    setUpLocalServer(server, "local:" + path);
    return true;
}

bool RemotingServer::setUpLocalServer(QLocalServer* server, const QString& name)
{
    // The listener is the context of neither the lambda nor the sessions: accepted sockets are
    // handed to this object, which outlives it.
    connect(server, &QLocalServer::newConnection, this, [this, server] { acceptLocal(server); });
    mLocalServers << server;
    mAddresses << name;
    return true;
}

bool RemotingServer::listenTls(const QString& hostPort, const TlsFiles& files, QString* error)
{
    QString host;
    quint16 port = 0;
    if (!splitHostPort(hostPort, host, port))
        return serverFail(error, "The listening address \"" + hostPort + "\" is not host:port.");
    QHostAddress address;
    // Any listens on IPv4 and IPv6 together. Other hosts must be numeric: setAddress does no name
    // lookup, so "localhost" is refused.
    if (host == "*")
        address = QHostAddress::Any;
    else if (!address.setAddress(host))
        return serverFail(error, "The listening address \"" + hostPort + "\" names no IP address.");
    auto* server = new TlsListener(this);
    // The certificates are loaded before the port opens, so a bad file leaves nothing listening.
    // On failure the server has not entered mTcpServers yet and can simply be deleted.
    if (!setUpTlsServer(server, files, error)) {
        delete server;
        return false;
    }
    if (!server->listen(address, port)) {
        const QString e = server->errorString();
        // setUpTlsServer has already listed the server; without this the list would keep a
        // dangling pointer for tlsPort and closeAll.
        mTcpServers.removeAll(server);
        delete server;
        return serverFail(error, "Cannot listen on " + hostPort + ": " + e);
    }
    const QString shown = address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]"
                                                                               : address.toString();
    // The port is asked of the server, because a requested port 0 is replaced by the one the
    // system chose.
    mAddresses << "tls:" + shown + ":" + QString::number(server->serverPort());
    return true;
}

bool RemotingServer::setUpTlsServer(QTcpServer* server, const TlsFiles& files, QString* error)
{
    QSslConfiguration config;
    if (!loadTlsConfiguration(files, config, error))
        return false;
    // The configuration is captured by value, so the files are read once per listener and later
    // changes on disk do not reach it. The cast requires a TlsListener, which both callers pass.
    static_cast<TlsListener*>(server)->setHandler([this, config](qintptr d) { acceptTcp(d, config); });
    mTcpServers << server;
    return true;
}

bool RemotingServer::adoptListeningSocket(int fd, const TlsFiles& files, QString* error)
{
    sockaddr_storage addr = {};
    socklen_t len = sizeof(addr);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return serverFail(error, "The passed socket " + QString::number(fd) + " is no socket.");
    // The address family decides the kind: a Unix socket is served without TLS and ignores the
    // files, anything else is treated as TCP.
    if (addr.ss_family == AF_UNIX) {
        auto* server = new QLocalServer(this);
        if (!server->listen(static_cast<qintptr>(fd))) {
            const QString e = server->errorString();
            delete server;
            return serverFail(error, "Cannot take the passed local socket: " + e);
        }
        setUpLocalServer(server, "local:" + server->fullServerName());
        return true;
    }
    auto* server = new TlsListener(this);
    if (!setUpTlsServer(server, files, error)) {
        delete server;
        return false;
    }
    if (!server->setSocketDescriptor(fd)) {
        const QString e = server->errorString();
        mTcpServers.removeAll(server);
        delete server;
        return serverFail(error, "Cannot take the passed TCP socket: " + e);
    }
    mAddresses << "tls:" + server->serverAddress().toString() + ":" + QString::number(server->serverPort());
    return true;
}

quint16 RemotingServer::tlsPort() const { return mTcpServers.isEmpty() ? 0 : mTcpServers.first()->serverPort(); }

void RemotingServer::acceptLocal(QLocalServer* server)
{
    // Several connections may be waiting by the time the signal is handled, so the queue is
    // drained until it returns null.
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        PeerInfo peer;
        peer.identity = localPeerIdentity(socket);
        peer.address = "local";
        startSession(socket, peer);
    }
}

void RemotingServer::acceptTcp(qintptr descriptor, const QSslConfiguration& config)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Keep-alive lets the system notice a peer that vanished without closing, so that its session
    // ends too.
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Answers are small messages a client waits for: no Nagle delay.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSslConfiguration(config);
    // Turns null when the socket is destroyed, which the error handler below tests before using
    // it.
    QPointer<QSslSocket> guard(socket);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    timer->start(kHandshakeMs);
    connect(socket, &QSslSocket::encrypted, this, [this, socket, timer] {
        timer->stop();
        // Drops the handshake handlers. Otherwise the disconnected handler below would still
        // delete the socket on its own, beside endSession.
        socket->disconnect(this);
        PeerInfo peer;
        peer.identity = "cert:" + certificateIdentity(socket->peerCertificate());
        peer.address = socket->peerAddress().toString();
        startSession(socket, peer);
    });
    // Any verification error ends the handshake: nothing is ignored.
    connect(socket, &QSslSocket::disconnected, this, [socket] { socket->deleteLater(); });
    // A failure before encryption aborts the socket; the resulting disconnect then deletes it.
    connect(socket, &QAbstractSocket::errorOccurred, this, [guard](QAbstractSocket::SocketError) {
        if (guard && !guard->isEncrypted())
            guard->abort();
    });
    socket->startServerEncryption();
}

void RemotingServer::startSession(QIODevice* socket, const PeerInfo& peer)
{
    // The socket outlives its listener: a session ends by its own steps.
    socket->setParent(this);
    Session s;
    s.socket = socket;
    s.host = new QRemoteObjectHost(this);
    // A scheme of our own: the host serves the sockets handed to it and
    // listens on nothing itself.
    s.host->setHostUrl(QUrl("scrivremoting://connection/" + QString::number(++mSerial)),
                       QRemoteObjectHost::AllowExternalRegistration);
    // The factory must enable remoting on the host before it returns, as the socket is attached
    // last. A null result turns the peer away, and the host and socket are freed here because no
    // session lists them yet.
    s.source = mFactory(peer, s.host);
    if (!s.source) {
        delete s.host;
        socket->close();
        socket->deleteLater();
        return;
    }
    mSessions << s;
    // QLocalSocket is no QAbstractSocket, hence the two casts. The queued connection keeps the
    // teardown out of the socket's own signal; a call that arrives after the session has ended
    // finds no entry and does nothing.
    if (auto* local = qobject_cast<QLocalSocket*>(socket))
        connect(local, &QLocalSocket::disconnected, this, [this, socket] { endSession(socket); },
                Qt::QueuedConnection);
    else if (auto* tcp = qobject_cast<QAbstractSocket*>(socket))
        connect(tcp, &QAbstractSocket::disconnected, this, [this, socket] { endSession(socket); },
                Qt::QueuedConnection);
    s.host->addHostSideConnection(socket);
    emit connectionOpened();
}

void RemotingServer::endSession(QIODevice* socket)
{
    for (int i = 0; i < mSessions.size(); ++i) {
        if (mSessions[i].socket != socket)
            continue;
        // Taken out first, so that a nested call for the same socket finds nothing and
        // connectionCount is already lower when connectionClosed is emitted.
        const Session s = mSessions.takeAt(i);
        s.host->disableRemoting(s.source);
        delete s.source;  // releases the client's object
        // Keeps the abort below from queueing another endSession.
        socket->disconnect(this);
        if (auto* local = qobject_cast<QLocalSocket*>(socket))
            local->abort();
        else if (auto* tcp = qobject_cast<QAbstractSocket*>(socket))
            tcp->abort();
        s.host->deleteLater();
        socket->deleteLater();
        emit connectionClosed();
        return;
    }
}

// The source is deleted before this returns, so the caller must not use it afterwards. The loop
// has to stop at once, because endSession has changed the list it walks. An unknown source is
// ignored.
void RemotingServer::closeConnectionOf(QObject* source)
{
    for (const Session& s : mSessions)
        if (s.source == source) {
            endSession(s.socket);
            return;
        }
}

void RemotingServer::closeAll()
{
    // endSession removes the entry it is given, so the first one changes on each pass until the
    // list is empty.
    while (!mSessions.isEmpty())
        endSession(mSessions.first().socket);
    for (QLocalServer* s : mLocalServers) {
        s->close();
        delete s;
    }
    mLocalServers.clear();
    for (QTcpServer* s : mTcpServers) {
        s->close();
        delete s;
    }
    mTcpServers.clear();
}

}  // namespace platform::remoting
