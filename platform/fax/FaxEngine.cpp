/*
 * Makes the fax file, submits it through the gateway and turns the server's answers into status
 * records. A non-empty mJob marks the engine as busy: send() sets it, and a final answer or
 * abort() clears it. While a job runs, wait() calls poll() at intervals, and poll() compares the
 * answer with the one before to decide whether there is news. The caller reads the outcome from
 * status().
 */
#include "FaxEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

namespace fax {

FaxEngine::FaxEngine(QObject* parent) : QObject(parent), mClock([] { return QDateTime::currentDateTime(); }) {}

QList<Device> FaxEngine::findModems(QString* error)
{
    QList<Device> devices;
    for (const QString& m : mGateway.modems(error)) {
        Device d;
        d.port = m;
        devices << d;
    }
    return devices;
}

bool FaxEngine::makeFaxFile(const QString& textFile, const QString& faxPath, QString* error)
{
    HeaderFields f{subject, recipientName, number, senderCompany, senderFax};
    int pages = 0;
    if (!writeFaxFile(textFile, faxPath, headerFormat, f, mClock(), &pages, error))
        return false;
    // Set only on success, so a failed attempt leaves the earlier path for send().
    faxFile = faxPath;
    return true;
}

bool FaxEngine::send(QString* error)
{
    mStatus = StatusRecord();
    // With found false again, the first answer to poll() counts as a change whatever it says.
    mLast = JobStatus();
    const QHash<QString, QString> values{{"number", number},      {"file", faxFile},   {"name", recipientName},
                                         {"subject", subject},    {"company", senderCompany},
                                         {"init", modemInit}};
    mJob = mGateway.submit(values, error);
    if (mJob.isEmpty())
        return false;
    mStatus.eventKind = 4;
    mStatus.statusCode = 1;
    mStatus.statusText = "Submitted to the fax server";
    return true;
}

bool FaxEngine::poll()
{
    if (mJob.isEmpty())
        return false;
    QString error;
    JobStatus s = mGateway.status(mJob, &error);
    if (!s.found) {
        // A job the server no longer lists ended without telling how.
        s.state = 'F';
        s.text = error.isEmpty() ? "The fax server no longer knows the job." : error;
    }
    const bool changed = !mLast.found || s.state != mLast.state || s.pagesSent != mLast.pagesSent ||
                         s.text != mLast.text || s.totalPages != mLast.totalPages;
    mLast = s;
    mLast.found = true;
    // Starts from the previous record, so what a case below does not set carries over; the error
    // is reset so that a passing 21 does not stick.
    StatusRecord r = mStatus;
    r.errorCode = 0;
    r.errorText.clear();
    r.pagesSent = s.pagesSent;
    r.totalPages = s.totalPages;
    if (!changed) {
        r.eventKind = 8;
        mStatus = r;
        return false;
    }
    switch (s.state.toLatin1()) {
    case 'S':
        // A passing failure: mJob stays set, so polling goes on, unlike in the two final states
        // below.
        r.eventKind = 1;
        r.statusCode = 1;
        r.errorCode = 21;
        r.errorText = s.text;
        break;
    case 'R':
        r.eventKind = 1;
        r.statusCode = 26;
        r.statusText = s.text;
        break;
    case 'D':
        r.eventKind = 6;
        // Adding the UTC offset makes the seconds read as local wall time: at UTC+2, 7200 is
        // added, so 12:00 UTC reads as 14:00.
        r.endTime = mClock().toSecsSinceEpoch() + mClock().offsetFromUtc();
        r.statusText = s.text;
        // When the server gave no total, the pages sent stand in: 3 sent of 0 becomes 3 of 3.
        if (r.totalPages == 0)
            r.totalPages = r.pagesSent;
        mJob.clear();
        break;
    case 'F':
        r.eventKind = 5;
        r.errorCode = 1;
        r.errorText = s.text;
        r.endTime = mClock().toSecsSinceEpoch() + mClock().offsetFromUtc();
        mJob.clear();
        break;
    default:  // pending, waiting, blocked
        r.eventKind = 1;
        r.statusCode = 1;
        r.statusText = s.text;
        break;
    }
    mStatus = r;
    return true;
}

void FaxEngine::wait(int ms)
{
    // A negative cap means none. With a cap of 0 the loop still polls once before it returns.
    if (mWaitCap >= 0)
        ms = std::min(ms, mWaitCap);
    QElapsedTimer t;
    t.start();
    const auto stopped = [this] { return mStop && mStop(); };
    while (true) {
        if (poll()) {
            emit statusChanged();
            return;
        }
        if (mJob.isEmpty() || t.elapsed() >= ms || stopped())
            return;
        // The caller's window stays alive between looks at the server. Its
        // events are processed here rather than in an event loop of this
        // wait's own, which returns at once once the program has been told
        // to end: the wait would then run the status command back to back.
        const qint64 until = t.elapsed() + std::min<qint64>(mPollMs, std::max<qint64>(1, ms - t.elapsed()));
        QTimer tick;
        // Without this timer, WaitForMoreEvents could block until some unrelated event came; a
        // tick at most 50 ms apart gets the deadline and stop check tested again.
        tick.start(int(std::min<qint64>(50, until - t.elapsed())));
        while (t.elapsed() < until && !stopped())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void FaxEngine::abort()
{
    if (mJob.isEmpty())
        return;
    QString error;
    mGateway.cancel(mJob, &error);
    // Cleared whatever the server answered. If a slot calls this while wait() processes events,
    // the wait finds no job at its next poll and returns.
    mJob.clear();
}

}  // namespace fax
