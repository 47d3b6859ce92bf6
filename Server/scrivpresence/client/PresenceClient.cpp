/*
 * Makes blocking calls out of asynchronous remote ones and restores the user's session after a
 * lost connection. RemotingClient supplies the replica; onReady() wires its signals, and then
 * either declares the client usable or queues resume(). Calls to the object go through
 * PRESENCE_CALL, which sends the request and waits for it in finish(). On the way the client
 * remembers user, password, flags and log-on state, which resume() sends with the old token to the
 * new server object. A ready replica alone does not count as connected: mResumed must be set too.
 */
#include "PresenceClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "RemotingClient.h"
#include "settings.h"

PresenceClient::PresenceClient(QObject* parent) : QObject(parent)
{
    mRemote = new platform::remoting::RemotingClient(
        [](QRemoteObjectNode* node) -> QRemoteObjectReplica* { return node->acquire<KZVUserObjectReplica>(); }, this);
    connect(mRemote, &platform::remoting::RemotingClient::ready, this, &PresenceClient::onReady);
    // Clearing mResumed keeps isConnected() false when the next replica is ready but the session
    // has not been resumed yet.
    connect(mRemote, &platform::remoting::RemotingClient::lost, this, [this](const QString& reason) {
        mResumed = false;
        emit connectionLost(reason);
    });
}

PresenceClient::~PresenceClient() = default;

// May be called again on a used client. mEverReady, the token and the user survive stop(), so with
// a user named the next connection goes through resume() rather than counting as a first one.
bool PresenceClient::connectTo(const QString& address, const platform::remoting::TlsFiles& files, QString* error)
{
    mRemote->stop();
    if (!mRemote->setAddress(address, files, error))
        return false;
    mRemote->start();
    if (!waitUntilConnected(platform::remoting::RemotingClient::kStartTimeoutMs)) {
        if (error)
            *error = mRemote->lastError().isEmpty() ? kNoAnswer : mRemote->lastError();
        return false;
    }
    return true;
}

bool PresenceClient::connectFromSettings(QString* error)
{
    QString address;
    platform::settings::machineGet("Scrivana", "PresenceServer", address);
    if (address.isEmpty()) {
        if (error)
            *error = "No presence server is configured (PresenceServer in group Scrivana).";
        return false;
    }
    platform::remoting::TlsFiles files;
    platform::settings::machineGet("Scrivana", "PresenceCertificateFile", files.certificateFile);
    platform::settings::machineGet("Scrivana", "PresenceKeyFile", files.keyFile);
    platform::settings::machineGet("Scrivana", "PresenceCAFile", files.caFile);
    return connectTo(address, files, error);
}

void PresenceClient::disconnectFromServer()
{
    mRemote->stop();
    mResumed = false;
}

bool PresenceClient::isConnected() const { return mRemote->isReady() && mResumed; }

// Runs nested event loops, so other slots of the caller can run during the wait. A wake-up is no
// proof of success, so the state is tested again and only the remaining time is waited: with 5000
// ms and ready arriving after 1200 ms ahead of a resume, the next loop gets about 3800 ms. A
// timeout of 0 just reports the present state.
bool PresenceClient::waitUntilConnected(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!isConnected() && t.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(timeoutMs - t.elapsed(), &loop, &QEventLoop::quit);
        // The replica's readiness (a first connection) or the end of a resume.
        connect(mRemote, &platform::remoting::RemotingClient::ready, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        connect(this, &PresenceClient::reconnected, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        loop.exec();
    }
    return isConnected();
}

KZVUserObjectReplica* PresenceClient::replica() const
{
    return static_cast<KZVUserObjectReplica*>(mRemote->replica());
}

void PresenceClient::onReady()
{
    KZVUserObjectReplica* r = replica();
    if (!r)
        return;
    connect(r, &KZVUserObjectReplica::SystemUserChange, this, &PresenceClient::SystemUserChange);
    connect(r, &KZVUserObjectReplica::SystemError, this, &PresenceClient::SystemError);
    connect(r, &KZVUserObjectReplica::serverPing, this, &PresenceClient::serverPing);
    connect(r, &KZVUserObjectReplica::serverOK, this, &PresenceClient::serverOK);
    // A first connection has no earlier session, and without a user name none is resumed; the new
    // token is simply taken over. reconnected is emitted only from the second connection on, which
    // is why waitUntilConnected() listens to ready as well.
    if (!mEverReady || mUser.isEmpty()) {
        const bool again = mEverReady;
        mEverReady = true;
        mToken = r->sessionToken();
        mResumed = true;
        if (again)
            emit reconnected();
        return;
    }
    // Out of the replica's own signal before a call waits on the connection.
    QTimer::singleShot(0, this, &PresenceClient::resume);
}

void PresenceClient::resume()
{
    KZVUserObjectReplica* r = replica();
    if (!r)
        return;
    // mToken still names the previous object here and must be sent before the new token replaces
    // it below.
    auto reply = r->resumeSession(mToken, mUser, mPassword, mLoggedOn, mLoggingOn, mLogPingEnabled);
    mResumed = true;  // the calls below may run while this one waits
    if (!finish(reply)) {
        // Token, user and log-on state stay untouched, so the next connection can try the same
        // resume again.
        mResumed = false;
        return;
    }
    if (!reply.returnValue()) {
        // Refused: the name was taken meanwhile (SystemError has told the caller).
        mLoggedOn = false;
        // Takes the name the new object really holds. With mLoggedOn cleared, a later reconnect
        // will not ask for a log-on the user no longer has. The connection itself is usable, so
        // reconnected is still emitted.
        mUser = r->User();
    }
    mToken = r->sessionToken();
    emit reconnected();
}

// Waits up to kCallTimeoutMs for the answer. A timeout or a call error is treated as a lost
// connection and reported to mRemote, not just as one failed call. mLastCallError is cleared on
// success, so it describes the latest call only.
bool PresenceClient::finish(QRemoteObjectPendingCall& call)
{
    if (call.waitForFinished(kCallTimeoutMs) && call.error() == QRemoteObjectPendingCall::NoError) {
        mLastCallError.clear();
        return true;
    }
    mLastCallError = kNoAnswer;
    mRemote->reportLoss(kNoAnswer);
    emit SystemError(kNoAnswer);
    return false;
}

// A call on no connection gets the same answer as an unanswered one.
#define PRESENCE_CALL(neutral, expr)          \
    KZVUserObjectReplica* r = replica();      \
    if (!r) {                                 \
        mLastCallError = kNoAnswer;           \
        emit SystemError(kNoAnswer);          \
        return neutral;                       \
    }                                         \
    auto reply = r->expr;                     \
    if (!finish(reply))                       \
        return neutral;

// These getters read the property values mirrored in the replica and make no call. Without a
// replica they give a neutral value, or the remembered one for the user and the two flags that a
// reconnect restores.
int PresenceClient::numConnections() const { return replica() ? replica()->numConnections() : 0; }
QString PresenceClient::myErrorMessage() const { return replica() ? replica()->myErrorMessage() : QString(); }
bool PresenceClient::logPingEnabled() const { return replica() ? replica()->logPingEnabled() : mLogPingEnabled; }
QDateTime PresenceClient::lastPing() const { return replica() ? replica()->lastPing() : QDateTime(); }
bool PresenceClient::loggingOn() const { return replica() ? replica()->loggingOn() : mLoggingOn; }
QString PresenceClient::myUsers() const { return replica() ? replica()->myUsers() : QString(); }
QString PresenceClient::User() const { return replica() ? replica()->User() : mUser; }
QStringList PresenceClient::userList() const { return replica() ? replica()->userList() : QStringList(); }

void PresenceClient::setNumConnections(int value)
{
    // The macro returns from the enclosing function on failure; void() is the value that lets a
    // void function do so. It also leaves r and reply in scope for the lines after it.
    PRESENCE_CALL(void(), letNumConnections(value))
}

void PresenceClient::setMyErrorMessage(const QString& value)
{
    PRESENCE_CALL(void(), letMyErrorMessage(value))
}

void PresenceClient::setLogPingEnabled(bool value)
{
    // Stored before the call, so a value set while the service is away still reaches it through
    // resume().
    mLogPingEnabled = value;
    PRESENCE_CALL(void(), letLogPingEnabled(value))
}

void PresenceClient::setLoggingOn(bool value)
{
    mLoggingOn = value;
    PRESENCE_CALL(void(), letLoggingOn(value))
}

void PresenceClient::setMyUsers(const QString& value)
{
    PRESENCE_CALL(void(), letMyUsers(value))
}

void PresenceClient::setPassword(const QString& value)
{
    // Kept even when the call fails, as resume() has to present it again.
    mPassword = value;
    PRESENCE_CALL(void(), letPassword(value))
}

void PresenceClient::setUser(const QString& value)
{
    // Unlike the flags, the name is remembered only after an answer, and as the replica then
    // reports it, not as it was passed in. An unanswered call leaves the earlier name in place.
    PRESENCE_CALL(void(), letUser(value))
    mUser = r->User();
}

int PresenceClient::checkAllUsersPingTimes()
{
    // The 0 given for an unanswered call can also be a real result; lastCallError() tells the two
    // apart, being empty after an answered call.
    PRESENCE_CALL(0, checkAllUsersPingTimes())
    return reply.returnValue();
}

QString PresenceClient::getAllUsers()
{
    PRESENCE_CALL(QString(), getAllUsers())
    return reply.returnValue();
}

bool PresenceClient::logOnUser()
{
    PRESENCE_CALL(false, logOnUser())
    const bool ok = reply.returnValue();
    // A refusal does not clear the flag; only a successful log-off or a refused resume does.
    if (ok)
        mLoggedOn = true;
    mUser = r->User();
    return ok;
}

bool PresenceClient::logOffUser()
{
    PRESENCE_CALL(false, logOffUser())
    const bool ok = reply.returnValue();
    // After a refused or unanswered log-off the user still counts as logged on, and a reconnect
    // will log on again.
    if (ok)
        mLoggedOn = false;
    return ok;
}

PatientTable PresenceClient::getPatientTable()
{
    // An unanswered call gives a default-constructed table, so check lastCallError() before taking
    // it as the practice's data.
    PRESENCE_CALL(PatientTable(), getPatientTable())
    return reply.returnValue();
}

bool PresenceClient::removeUser()
{
    PRESENCE_CALL(false, removeUser())
    return reply.returnValue();
}

void PresenceClient::clientOK(bool Response)
{
    PRESENCE_CALL(void(), clientOK(Response))
}

QString PresenceClient::SayOK()
{
    PRESENCE_CALL(QString(), SayOK())
    return reply.returnValue();
}

bool PresenceClient::setValue(const QString& tableName, const QString& keyName, const QString& keyValue)
{
    PRESENCE_CALL(false, setValue(tableName, keyName, keyValue))
    return reply.returnValue();
}

QString PresenceClient::ServerDirectory()
{
    PRESENCE_CALL(QString(), ServerDirectory())
    return reply.returnValue();
}
