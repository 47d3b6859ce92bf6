#pragma once
// KZVUserObject: one client's presence object. A client names its user, logs
// the user on, reports signs of life, reads who is logged on anywhere in the
// practice, may fetch the patient table and write key/value rows, and logs
// off, or is logged off when its object is released. The events are the
// signals SystemUserChange, SystemError, serverPing and serverOK, raised
// inside the call that causes them.
//
// Every object of the process shares the slot table, the counter and the
// logs of modTrack.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "rep_KZVUserObject_source.h"

namespace platform::db {
class Connection;
}

class KZVUserObject : public KZVUserObjectSource {
    Q_OBJECT
public:
    // peerIdentity: who is at the other end (a certificate's name or a local
    // user id); only the same peer may close this object when it reconnects.
    explicit KZVUserObject(const QString& peerIdentity = QString(), QObject* parent = nullptr);
    ~KZVUserObject() override;

    // Properties mirrored to the client.
    int numConnections() const override { return mNumConnections; }
    QString myErrorMessage() const override { return mMyErrorMessage; }
    bool logPingEnabled() const override { return mLogPingEnabled; }
    QDateTime lastPing() const override { return mLastPing; }
    bool loggingOn() const override { return mLoggingOn; }
    QString myUsers() const override { return mMyUsers; }
    QString User() const override { return mUser; }
    QStringList userList() const override { return mUserList; }
    QString sessionToken() const override { return mSessionToken; }

    // The key/value reading under getPatientTable. "NO_VALUE_FOUND" for a key
    // without a row; empty when the table may not be read.
    QString returnValue(platform::db::Connection& cn, const QString& tableName, const QString& keyName);

    bool isLoggedOn() const { return mLoggedOn; }
    QString peerIdentity() const { return mPeerIdentity; }
    // Logs a logged-on object off (with its log line); later calls do nothing.
    void release();
    // How the server ends this object's connection (set by the daemon).
    void setCloser(std::function<void()> closer) { mCloser = std::move(closer); }

    // The live objects of the process.
    static const QList<KZVUserObject*>& liveObjects();

public slots:
    int checkAllUsersPingTimes() override;
    QString getAllUsers() override;
    bool logOnUser() override;
    bool logOffUser() override;
    PatientTable getPatientTable() override;
    bool removeUser() override;
    bool clientOK(bool Response) override;
    QString SayOK() override;
    bool setValue(QString tableName, QString keyName, QString keyValue) override;
    QString ServerDirectory() override;

    bool letNumConnections(int value) override;
    bool letMyErrorMessage(QString value) override;
    bool letLogPingEnabled(bool value) override;
    bool letLoggingOn(bool value) override;
    bool letMyUsers(QString value) override;
    bool letUser(QString value) override;
    bool letPassword(QString value) override;

    bool resumeSession(QString previousToken, QString user, QString password, bool logOn, bool loggingOn,
                       bool logPingEnabled) override;

private:
    void setNumConnections(int v);
    void setMyErrorMessage(const QString& v);
    void setMyUsers(const QString& v);
    void setUserName(const QString& v);
    void setLastPing(const QDateTime& v);
    void refuseName(const QString& name);
    void reportError(const QString& where, const QString& description);
    // The database opened with this object's user and password; null, with
    // SystemError raised, when that account cannot open it. The connection
    // stays with the object until its user logs off or its user or password
    // changes, as checking a password is slow on purpose.
    platform::db::Connection* openAccount(bool quiet);
    void closeAccount();

    int mNumConnections = 0;
    QString mMyErrorMessage;
    bool mLogPingEnabled = false;
    QDateTime mLastPing;
    bool mLoggingOn = false;
    QString mMyUsers;
    QStringList mUserList;
    QString mUser;
    QString mPassword;
    QString mSessionToken;
    QString mPeerIdentity;
    bool mLoggedOn = false;
    bool mReleased = false;
    std::function<void()> mCloser;
    std::unique_ptr<platform::db::Connection> mAccount;
    QString mAccountPath;
};
