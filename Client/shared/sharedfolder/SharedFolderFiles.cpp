/*
 * Keeps names that come from data inside a given folder, and copies pictures under such names.
 * pathInsideFolder checks the text of the path first and then the links on disk;
 * copyIntoSharedFolder sends each candidate name through it before anything is written.
 */
#include "SharedFolderFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "settings.h"

bool fileInsideFolder(const QString& file, const QString& folder)
{
    const QString f = QFileInfo(file).canonicalFilePath();
    const QString d = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps "/data/pic" from accepting "/data/pictures/a.tif".
    return !f.isEmpty() && !d.isEmpty() && f.startsWith(d.endsWith('/') ? d : d + "/");
}

QString pathInsideFolder(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || name.trimmed().isEmpty() || QDir::isAbsolutePath(name) || name.contains('\\') ||
        name.contains(QChar(0)))
        return QString();
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    // Cleaning resolves "..": "../x" under "/data/pictures" becomes "/data/x", which fails the
    // prefix test below.
    const QString joined = QDir::cleanPath(base + "/" + name);
    if (!joined.startsWith(base + "/"))
        return QString();
    // A symbolic link inside the folder must not lead out of it either: the
    // deepest part of the path that exists is followed and checked.
    const QString realBase = QFileInfo(base).canonicalFilePath();
    QString probe = joined;
    // exists() is false for a link whose target is gone, so isSymLink stops the climb there too.
    while (probe.size() > base.size() && !QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink())
        probe = QFileInfo(probe).absolutePath();
    if (probe.size() > base.size()) {
        const QString real = QFileInfo(probe).canonicalFilePath();
        if (real.isEmpty() || realBase.isEmpty() || !real.startsWith(realBase + "/"))
            return QString();
    }
    return joined;
}

QString copyIntoSharedFolder(const QString& file, const QString& sharedFolder, const QString& key)
{
    // A picture of a patient: the folder and the copy are the practice's alone.
    const QString folder = sharedFolder + "/pictures";
    // A folder that is already there will do even when making it private fails.
    if (!platform::settings::makePrivateFolder(folder) && !QFileInfo(folder).isDir())
        return QString();
    const QString suffix = QFileInfo(file).suffix().toLower();
    QString name;
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = key + "-" + QString::number(n) + (suffix.isEmpty() ? QString() : "." + suffix);
        const QString target = pathInsideFolder(folder, candidate);
        if (target.isEmpty())
            return QString();
        if (QFileInfo::exists(target))
            continue;
        if (!platform::settings::copyPrivateFile(file, target)) {
            // Leaves no partial copy behind to take up the number.
            QFile::remove(target);
            return QString();
        }
        name = "pictures/" + candidate;
        break;
    }
    // Still empty when all 1000 numbers are taken.
    return name;
}
