#pragma once
// Sends one prepared message over SMTP with libcurl: one connection per
// message, STARTTLS (default) or TLS from the start, AUTH when a user name is
// set, the server's certificate checked against the system's store or the
// machine setting MailCAFile of "Scrivana" (never switched off), 30-second
// time-outs. Failures are classed onto the reactions the delivery window
// knows; the description names the cause and the server's reply, never the
// password. send() blocks: callers keep their window alive by running it on a
// worker thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

namespace mail {

enum class Security { StartTls = 0, Tls = 1 };

struct SmtpSettings {
    QString server;
    int port = 0;  // 0: 587 for STARTTLS, 465 for TLS
    Security security = Security::StartTls;
    QString user;  // empty: no AUTH
    QString password;
    QString caFile;  // empty: the machine setting MailCAFile, else the system's store
    int timeoutSeconds = 30;
};

// Failure classes, numbered as the delivery window's reactions know them.
enum FailureCode {
    Ok = 0,
    HostNotFound = 11004,
    NotReachable = 20008,     // no answer in time
    TemporaryRefusal = 20006, // a 4xx reply: sending again may succeed
    OtherFailure = 1,
};

struct SendResult {
    int code = OtherFailure;
    bool afterConnect = false;  // the server had answered before it failed
    QString description;
    bool ok() const { return code == Ok; }
};

class SmtpClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // `from` and `recipients` are bare addresses.
    SendResult send(const SmtpSettings& settings, const QString& from, const QStringList& recipients,
                    const QByteArray& message);

signals:
    // "Connecting to server...", "Sending message...", "Message sent." (from
    // the sending thread: connect with a queued connection for widgets).
    void progress(const QString& text);
};

}  // namespace mail
