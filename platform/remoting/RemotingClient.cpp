/*
 * Keeps one connection to a remoted object alive over a local or TLS socket, driven by signals and
 * two timers, so it needs a running event loop. The address has to be set before the start. From
 * there control passes from attempt to onTransportUp, once the socket is usable, and on to the
 * ready signal, once the replica is valid. Failures of the socket, the replica or the start timer
 * meet in drop, which clears socket, node and replica together and leads to the next attempt while
 * mRunning holds.
 */
#include "RemotingClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QRemoteObjectNode>
#include <QRemoteObjectReplica>
#include <QSslSocket>
#include <QTimer>

namespace platform::remoting {

RemotingClient::RemotingClient(ReplicaFactory factory, QObject* parent) : QObject(parent), mFactory(std::move(factory))
{
    mStartTimer = new QTimer(this);
    mStartTimer->setSingleShot(true);
    connect(mStartTimer, &QTimer::timeout, this, [this] { drop("The presence service did not answer in time."); });
    mRetryTimer = new QTimer(this);
    mRetryTimer->setSingleShot(true);
    connect(mRetryTimer, &QTimer::timeout, this, [this] { attempt(); });
}

RemotingClient::~RemotingClient()
{
    // Cleared first, so that nothing from here on can schedule another attempt.
    mRunning = false;
    tearDown();
}

// Deletes at once and silently, where drop defers the deletion and emits lost. The order matters:
// the replica works through the node and the node through the socket. Each disconnect keeps
// signals sent during deletion from reaching drop.
void RemotingClient::tearDown()
{
    mReady = false;
    if (mReplica) {
        mReplica->disconnect(this);
        delete mReplica;
        mReplica = nullptr;
    }
    delete mNode;
    mNode = nullptr;
    if (mSocket) {
        mSocket->disconnect(this);
        delete mSocket.data();
    }
}

bool RemotingClient::setAddress(const QString& address, const TlsFiles& files, QString* error)
{
    mAddress = address;
    if (address.startsWith("local:")) {
        mTls = false;
        mPath = address.mid(6);
        if (!mPath.isEmpty())
            return true;
    } else if (address.startsWith("tls:")) {
        const QString rest = address.mid(4);
        // The last colon splits host from port, so an IPv6 host may hold colons itself:
        // "tls:[::1]:8443" gives port 8443 and, with the brackets taken off, host "::1". A missing
        // host, or a port of 0 or above 65535, falls through to the error.
        const int colon = rest.lastIndexOf(':');
        bool ok = false;
        const uint port = colon > 0 ? rest.mid(colon + 1).toUInt(&ok) : 0;
        if (ok && port > 0 && port <= 65535) {
            mTls = true;
            mHost = rest.left(colon);
            if (mHost.startsWith('[') && mHost.endsWith(']'))
                mHost = mHost.mid(1, mHost.size() - 2);
            mPort = static_cast<quint16>(port);
            return loadTlsConfiguration(files, mConfig, error);
        }
    }
    if (error)
        *error = "The presence server address \"" + address + "\" is neither local:PATH nor tls:HOST:PORT.";
    return false;
}

void RemotingClient::start()
{
    mRunning = true;
    mDelayMs = kFirstDelayMs;
    attempt();
}

void RemotingClient::stop()
{
    mRunning = false;
    mRetryTimer->stop();
    mStartTimer->stop();
    tearDown();
}

void RemotingClient::attempt()
{
    // A socket still held means an attempt or a connection is under way; a second one would
    // overwrite it.
    if (!mRunning || mSocket)
        return;
    // One limit covers connecting, the TLS handshake and the wait for a valid replica; it is
    // stopped only at ready, in drop or by stop.
    mStartTimer->start(kStartTimeoutMs);
    if (!mTls) {
        auto* socket = new QLocalSocket(this);
        mSocket = socket;
        connect(socket, &QLocalSocket::connected, this, [this] { onTransportUp(); });
        connect(socket, &QLocalSocket::disconnected, this, [this] { drop("The connection was closed."); });
        connect(socket, &QLocalSocket::errorOccurred, this,
                [this, socket](QLocalSocket::LocalSocketError) { drop(socket->errorString()); });
        socket->connectToServer(mPath);
        return;
    }
    auto* socket = new QSslSocket(this);
    mSocket = socket;
    socket->setSslConfiguration(mConfig);
    connect(socket, &QSslSocket::connected, this, [socket] {
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        // Calls are small messages that wait for their answer: no Nagle delay.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    // The node gets the socket after the handshake, not at connected, so no call travels
    // unencrypted.
    connect(socket, &QSslSocket::encrypted, this, [this] { onTransportUp(); });
    connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Nothing is ignored: the handshake fails with these.
        QStringList texts;
        for (const QSslError& e : errors)
            texts << e.errorString();
        // Kept for the error signal that follows, as these texts say more than the socket's
        // general one.
        mLastError = texts.join("; ");
    });
    connect(socket, &QSslSocket::disconnected, this, [this] { drop("The connection was closed."); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        drop(mLastError.isEmpty() ? socket->errorString() : mLastError);
    });
    // The host name given is checked against the server's certificate.
    socket->connectToHostEncrypted(mHost, mPort);
}

void RemotingClient::onTransportUp()
{
    if (!mSocket)
        return;
    mNode = new QRemoteObjectNode(this);
    mNode->addClientSideConnection(mSocket);
    mReplica = mFactory(mNode);
    if (!mReplica) {
        drop("No replica could be made.");
        return;
    }
    connect(mReplica, &QRemoteObjectReplica::stateChanged, this,
            [this](QRemoteObjectReplica::State state, QRemoteObjectReplica::State) {
                // mReady is set before the signal goes out, so that a slot can already fetch the
                // replica, which is null until then.
                if (state == QRemoteObjectReplica::Valid && !mReady) {
                    mStartTimer->stop();
                    mReady = true;
                    mDelayMs = kFirstDelayMs;
                    mLastError.clear();
                    emit ready();
                } else if (state != QRemoteObjectReplica::Valid && mReady) {
                    drop("The service's object is no longer valid.");
                } else if (state == QRemoteObjectReplica::SignatureMismatch) {
                    drop("The service offers another interface.");
                }
            });
    // A replica already valid when the factory returns it has no change left to report, so it is
    // announced here.
    if (mReplica->isReplicaValid() && !mReady) {
        mStartTimer->stop();
        mReady = true;
        mDelayMs = kFirstDelayMs;
        emit ready();
    }
}

void RemotingClient::drop(const QString& reason)
{
    // One failure can arrive by several signals; the first clears all three pointers and the rest
    // return here, so lost goes out once and the delay doubles once.
    if (!mSocket && !mNode && !mReplica)
        return;
    mStartTimer->stop();
    const bool wasReady = mReady;
    mReady = false;
    if (mLastError.isEmpty() || wasReady)
        mLastError = reason;
    // The objects are deleted later: this may run inside one of their signals.
    if (mReplica) {
        mReplica->disconnect(this);
        mReplica->deleteLater();
        mReplica = nullptr;
    }
    if (mNode) {
        mNode->deleteLater();
        mNode = nullptr;
    }
    if (mSocket) {
        QIODevice* s = mSocket.data();
        s->disconnect(this);
        if (auto* local = qobject_cast<QLocalSocket*>(s))
            local->abort();
        else if (auto* tcp = qobject_cast<QAbstractSocket*>(s))
            tcp->abort();
        s->deleteLater();
        mSocket.clear();
    }
    // Sent before the retry is scheduled: a slot that calls stop here prevents the next attempt.
    emit lost(reason);
    scheduleRetry();
}

void RemotingClient::reportLoss(const QString& reason) { drop(reason); }

void RemotingClient::scheduleRetry()
{
    if (!mRunning)
        return;
    mRetryTimer->start(mDelayMs);
    // The waits run 1000, 2000, 4000, 8000, 16000 and then 30000 ms, as 32000 is cut to the limit;
    // reaching ready starts them over.
    mDelayMs = qMin(mDelayMs * 2, kLongestDelayMs);
}

bool RemotingClient::waitUntilReady(int timeoutMs)
{
    if (mReady)
        return true;
    QEventLoop loop;
    QTimer t;
    t.setSingleShot(true);
    connect(&t, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A loss does not end the wait: retries go on inside this loop, and a later one may still
    // succeed in time.
    connect(this, &RemotingClient::ready, &loop, &QEventLoop::quit);
    t.start(timeoutMs);
    loop.exec();
    return mReady;
}

}  // namespace platform::remoting
