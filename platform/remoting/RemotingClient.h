#pragma once
// The client side of a remoted service: connects to "local:PATH" or
// "tls:HOST:PORT", hands the socket to a node, acquires the replica and waits
// until it is valid. A closed socket, a replica that stops being valid, a
// start that takes longer than 5 s or a call its owner reports unanswered
// count as a loss; it then connects again after 1 s, doubling the wait up to
// 30 s, until it is stopped.
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <functional>

#include "TlsFiles.h"

class QIODevice;
class QRemoteObjectNode;
class QRemoteObjectReplica;
class QTimer;

namespace platform::remoting {

class RemotingClient : public QObject {
    Q_OBJECT
public:
    // Acquires the replica on a node; the client owns and deletes it.
    using ReplicaFactory = std::function<QRemoteObjectReplica*(QRemoteObjectNode*)>;

    static constexpr int kStartTimeoutMs = 5000;
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kLongestDelayMs = 30000;

    explicit RemotingClient(ReplicaFactory factory, QObject* parent = nullptr);
    ~RemotingClient() override;

    // "local:PATH" or "tls:HOST:PORT"; TLS needs the machine's three files.
    bool setAddress(const QString& address, const TlsFiles& files, QString* error);
    QString address() const { return mAddress; }

    // Connects now, and again after each loss, until stop().
    void start();
    void stop();
    // Runs events until the replica is valid; false after timeoutMs.
    bool waitUntilReady(int timeoutMs);
    bool isReady() const { return mReady; }
    QRemoteObjectReplica* replica() const { return mReady ? mReplica : nullptr; }
    // The owner's word that a call went unanswered: the connection is dropped.
    void reportLoss(const QString& reason);
    // The wait before the next attempt.
    int nextDelayMs() const { return mDelayMs; }
    QString lastError() const { return mLastError; }

signals:
    void ready();
    void lost(const QString& reason);

private:
    void attempt();
    void onTransportUp();
    void drop(const QString& reason);
    void tearDown();
    void scheduleRetry();

    ReplicaFactory mFactory;
    QString mAddress;
    bool mTls = false;
    QString mPath;
    QString mHost;
    quint16 mPort = 0;
    QSslConfiguration mConfig;

    QPointer<QIODevice> mSocket;
    QRemoteObjectNode* mNode = nullptr;
    QRemoteObjectReplica* mReplica = nullptr;
    QTimer* mStartTimer = nullptr;
    QTimer* mRetryTimer = nullptr;
    bool mRunning = false;
    bool mReady = false;
    int mDelayMs = kFirstDelayMs;
    QString mLastError;
};

}  // namespace platform::remoting
