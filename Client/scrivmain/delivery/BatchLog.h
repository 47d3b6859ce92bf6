#pragma once
// The batch log: one line per delivered item in a text file kept per patient
// and per day under the shared data folder's "patientDocs/<patient ID>".
#include <QDateTime>
#include <QString>
#include <functional>

class BatchLog {
public:
    using Clock = std::function<QDateTime()>;
    // `sharedDir` is the shared data folder; `clock` gives the current local time.
    BatchLog(const QString& sharedDir, Clock clock);

    // "h:mm:ss AP M/d/yyyy" of the clock's current time: a run's batch start.
    QString nowText() const;
    void setBatchStart(const QString& text) { mBatchStart = text; }
    QString batchStart() const { return mBatchStart; }

    // The patient's log of today; creates its folders. Empty (nothing created)
    // for an empty ID or one that cannot name a folder inside "patientDocs".
    QString szGetBatchLogPath(const QString& patientID) const;
    // Appends one line; false (with `error`) when it could not be written.
    bool vWriteBatchLog(const QString& documentID, const QString& patientID, const QString& medium,
                        const QString& name, const QString& detail, QString* error = nullptr) const;

private:
    QString mSharedDir;
    Clock mClock;
    QString mBatchStart;
};
