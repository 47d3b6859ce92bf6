// The working folders of the delivery window's runs.
#include "delivery/RunFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include "modLogs.h"

const char* const kRunLockName = "run.lock";

QStringList vRemoveLeftRunFolders(const QString& sharedDir)
{
    QStringList removed;
    if (sharedDir.isEmpty())
        return removed;
    const QDir temp(sharedDir + "/patientDocs/Temp");
    // The names QTemporaryDir gives a run's folder ("run-XXXXXX").
    static const QRegularExpression runName("^run-[A-Za-z0-9]{6}$");
    for (const QFileInfo& folder : temp.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!runName.match(folder.fileName()).hasMatch() || folder.isSymLink())
            continue;
        const QFileInfo lockInfo(folder.filePath() + "/" + kRunLockName);
        if (!lockInfo.isFile() || lockInfo.isSymLink())
            continue;
        // Taken only from a holder that is gone: a process of this
        // workstation no longer running. A lock of another workstation is
        // never taken (its holder cannot be looked at from here).
        QLockFile lock(lockInfo.filePath());
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        // What a run writes: files, side by side. A link goes as a link.
        bool whole = true;
        for (const QFileInfo& f : QDir(folder.filePath())
                                      .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                     QDir::System)) {
            if (f.fileName() == kRunLockName)
                continue;
            if ((f.isFile() || f.isSymLink()) && QFile::remove(f.filePath()))
                continue;
            whole = false;
        }
        lock.unlock();
        if (whole && QDir().rmdir(folder.filePath())) {
            removed << folder.fileName();
            vLogAdd("vRemoveLeftRunFolders",
                    "The working folder " + folder.filePath() + " that an earlier session left was removed.", 3);
        } else {
            vErrorLog("Document Delivery: the working folder " + folder.filePath() +
                      " that an earlier session left holds more than a run writes; it was left as it is.");
        }
    }
    return removed;
}
