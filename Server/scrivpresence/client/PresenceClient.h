#pragma once
// PresenceClient: a workstation's handle on its presence object in the
// presence service. It offers the object's members as blocking calls (an
// answer within 5 s, else False and "The presence service did not answer.")
// and emits the object's events before the call that raised them returns.
//
// A lost connection is made again with growing waits; the new object then
// closes the old one by its token and names the user again, logging on again
// when the user was logged on. A refusal at that point arrives as SystemError.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include "TlsFiles.h"
#include "rep_KZVUserObject_replica.h"

namespace platform::remoting {
class RemotingClient;
}

class PresenceClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 5000;
    static inline const QString kNoAnswer = QStringLiteral("The presence service did not answer.");

    explicit PresenceClient(QObject* parent = nullptr);
    ~PresenceClient() override;

    // "local:PATH" or "tls:HOST:PORT". Waits up to 5 s for the object; false
    // with *error when the address or the files are refused or no object came.
    // The client keeps trying after a false return all the same.
    bool connectTo(const QString& address, const platform::remoting::TlsFiles& files, QString* error);
    // The workstation's machine settings, group "Scrivana": PresenceServer and
    // PresenceCertificateFile, PresenceKeyFile, PresenceCAFile.
    bool connectFromSettings(QString* error);
    void disconnectFromServer();
    bool isConnected() const;
    // Waits until the connection is back and the user named again.
    bool waitUntilConnected(int timeoutMs);
    QString lastCallError() const { return mLastCallError; }

    // The object's members.
    int numConnections() const;
    void setNumConnections(int value);
    QString myErrorMessage() const;
    void setMyErrorMessage(const QString& value);
    bool logPingEnabled() const;
    void setLogPingEnabled(bool value);
    int checkAllUsersPingTimes();
    QString getAllUsers();
    QDateTime lastPing() const;
    bool loggingOn() const;
    void setLoggingOn(bool value);
    bool logOnUser();
    bool logOffUser();
    PatientTable getPatientTable();
    QString myUsers() const;
    void setMyUsers(const QString& value);
    bool removeUser();
    void clientOK(bool Response);
    QString SayOK();
    bool setValue(const QString& tableName, const QString& keyName, const QString& keyValue);
    QString ServerDirectory();
    QString User() const;
    void setUser(const QString& value);
    // Write-only; kept here for a reconnect, never shown.
    void setPassword(const QString& value);
    QStringList userList() const;

signals:
    void SystemUserChange(const QString& eventType);
    void SystemError(const QString& thsErr);
    void serverPing(bool thsPing);
    void serverOK(bool thsOK);
    void connectionLost(const QString& reason);
    void reconnected();

private:
    KZVUserObjectReplica* replica() const;
    bool finish(QRemoteObjectPendingCall& call);
    void onReady();
    void resume();

    platform::remoting::RemotingClient* mRemote = nullptr;
    bool mEverReady = false;
    bool mResumed = false;
    QString mLastCallError;
    // What a reconnect restores.
    QString mToken;
    QString mUser;
    QString mPassword;
    bool mLoggedOn = false;
    bool mLoggingOn = true;
    bool mLogPingEnabled = true;
};
