// The batch log of the delivery window.
#include "BatchLog.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include "mainModule_files.h"
#include "settings.h"
#include "mainModule_text.h"

namespace {
// The C locale keeps the text the same whatever the workstation's regional settings: 14:05:09 is
// written "2:05:09 PM".
QString timeText(const QDateTime& t)
{
    return QLocale::c().toString(t.time(), "h:mm:ss AP");
}
QString dateText(const QDateTime& t)
{
    return QLocale::c().toString(t.date(), "M/d/yyyy");
}
}  // namespace

BatchLog::BatchLog(const QString& sharedDir, Clock clock) : mSharedDir(sharedDir), mClock(std::move(clock))
{
    // Later calls use mClock unchecked, and calling an empty std::function throws, so an empty
    // clock is replaced here.
    if (!mClock)
        mClock = [] { return QDateTime::currentDateTime(); };
}

QString BatchLog::nowText() const
{
    const QDateTime now = mClock();
    return timeText(now) + " " + dateText(now);
}

QString BatchLog::szGetBatchLogPath(const QString& patientID) const
{
    if (patientID.isEmpty())
        return QString();
    // The patients' folders and their logs are the practice's alone.
    const QString docs = mSharedDir + "/patientDocs";
    // Never in a practice folder that does not hold the practice (a share not mounted).
    if (!platform::settings::makePracticeFolder(mSharedDir, docs))
        return QString();
    // A patient ID names a folder only when it stays inside "patientDocs".
    const QString folder = pathInsideFolder(docs, patientID);
    // The folder must lie directly under "patientDocs": an ID like "a/b" has "patientDocs/a" as
    // its parent and is refused. The ID is also part of the file name below, where a separator
    // would point elsewhere.
    if (folder.isEmpty() || QFileInfo(folder).absolutePath() != QFileInfo(docs).absoluteFilePath())
        return QString();
    if (!platform::settings::makePracticeFolder(mSharedDir, folder))
        return QString();
    return folder + "/" + patientID + "-" + gMakeDateString(mClock().date()) + "-batch.txt";
}

bool BatchLog::vWriteBatchLog(const QString& documentID, const QString& patientID, const QString& medium,
                              const QString& name, const QString& detail, QString* error) const
{
    const QString path = szGetBatchLogPath(patientID);
    if (path.isEmpty()) {
        if (error)
            *error = "no batch log folder for patient \"" + patientID + "\"";
        return false;
    }
    QFile f(path);
    if (!platform::settings::keepPrivate(path) || !f.open(QIODevice::Append)) {
        if (error)
            *error = f.errorString() + ": " + path;
        return false;
    }
    // One reading of the clock serves both time and date, so midnight cannot fall between them.
    const QDateTime now = mClock();
    const QString line = "Batch Begin:(" + mBatchStart + "), Item Sent:(" + timeText(now) + " " + dateText(now) +
                         ") DocID:" + documentID + ", to " + name + ", by " + medium + "," + detail + "\r\n";
    const QByteArray bytes = line.toUtf8();
    // QFile buffers its writes, so the flush brings a full disk or lost share to light here rather
    // than at the unreported close. The count is compared in UTF-8 bytes, which can exceed the
    // line's characters.
    const bool ok = f.write(bytes) == bytes.size() && f.flush();
    if (!ok && error)
        *error = f.errorString() + ": " + path;
    return ok;
}
