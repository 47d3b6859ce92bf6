#pragma once
// The fax engine of the delivery window on a fax server: a fax file made from
// a text file, the fields of a fax, sending through the gateway, waiting for
// the job's next change and reading it as a status record, and aborting.
// The engine is idle (state 1) while no job of this engine is active.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

#include "FaxFile.h"
#include "FaxGateway.h"

namespace fax {

struct StatusRecord {
    int eventKind = 8;   // 1 status change, 2 negotiated, 4 call started, 5 call ended, 6 done, 8 nothing new
    int statusCode = 0;  // below 14 connecting; 26..35 sending a page
    QString statusText;
    int errorCode = 0;   // 0 none, 21 passing (retry), other: failed
    QString errorText;
    int pagesSent = 0;
    int totalPages = 0;
    qint64 endTime = 0;  // seconds since 1970 (local clock) of the last finished call
};

struct Device {
    QString port;
    bool class1 = false, class2 = true, class20 = false;
};

class FaxEngine : public QObject {
    Q_OBJECT
public:
    explicit FaxEngine(QObject* parent = nullptr);

    FaxGateway& gateway() { return mGateway; }
    // The engine's waits poll the server at this interval (tests shorten it).
    void setPollInterval(int ms) { mPollMs = ms; }
    // Caps every wait (tests: the follow-up's passes take milliseconds).
    void setWaitCap(int ms) { mWaitCap = ms; }
    // The clock for end times; the waits keep the caller's events flowing.
    void setClock(std::function<QDateTime()> clock) { mClock = std::move(clock); }
    // A wait ends early once this holds (the caller's run was cancelled, or
    // its program is ending).
    void setStopCheck(std::function<bool()> stop) { mStop = std::move(stop); }

    // Modem finder: the server's modems; none when the command fails.
    QList<Device> findModems(QString* error = nullptr);

    // Fields of the next fax.
    QString number, recipientName, subject, senderCompany, senderVoice, senderFax, headerFormat, userText,
        modemInit, port;
    int faxClass = 2;
    QString faxFile;

    bool makeFaxFile(const QString& textFile, const QString& faxPath, QString* error);
    // 1 idle, 2 sending.
    int state() const { return mJob.isEmpty() ? 1 : 2; }
    bool send(QString* error);
    // Waits up to ms for a change of the job, or until the stop check holds;
    // then status() tells it. Between looks at the server it sleeps while
    // the caller's events go on, also once the program has been told to end.
    void wait(int ms);
    StatusRecord status() const { return mStatus; }
    // Cancels the active job on the server.
    void abort();
    QString job() const { return mJob; }

signals:
    void statusChanged();

private:
    bool poll();

    FaxGateway mGateway;
    int mPollMs = 1000;
    int mWaitCap = -1;
    std::function<QDateTime()> mClock;
    std::function<bool()> mStop;
    QString mJob;
    JobStatus mLast;
    StatusRecord mStatus;
};

}  // namespace fax
