/*
 * Opens documents and addresses with their programs, makes and derives folder paths, and keeps
 * machine settings pointing into the practice folder. The path functions split at "/" alone;
 * backslashes are turned round first where a database path may hold them. bPracticeFolderHere and
 * followPracticeFolder both rely on partInFolder, whose empty result means outside, and change
 * nothing while the practice folder does not hold the practice.
 */
#include "mainModule_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "Connection.h"
#include "settings.h"
#include "ui.h"

bool gOpenWithProgram(const QString& path)
{
    QString error;
    bool ok = false;
    // The "://" keeps a drive path such as C:/docs/a.pdf from passing as an address, since "C:"
    // alone looks like a scheme.
    static const QRegularExpression address(R"(^([a-zA-Z][a-zA-Z0-9+.-]*://|mailto:))",
                                            QRegularExpression::CaseInsensitiveOption);
    if (address.match(path).hasMatch()) {
        const QUrl url(path);
        // A file URL is a file like any other, refused the same way.
        ok = url.isLocalFile() ? ui::OpenDocument(url.toLocalFile(), &error) : ui::OpenUrl(path, &error);
    } else {
        ok = ui::OpenDocument(path, &error);
    }
    if (!ok)
        ui::MsgBox(error, ui::Exclamation);
    return ok;
}

void gMakePath(const QString& path)
{
    if (path.isEmpty())
        return;
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return;  // a bare file name: its folder is the current one
    // Text after the last "/" counts as a file name: /a/b/c.txt makes /a/b, while /a/b/c/ makes c
    // as well.
    const QString folder = path.endsWith('/') ? path : path.left(slash + 1);
    if (QFileInfo(folder).isDir())
        return;
    QDir().mkpath(folder);
}

QString gParentFolder(const QString& path)
{
    const int i = path.lastIndexOf('/');
    return i < 0 ? QString() : path.left(i);
}

QString workgroupFileFor(const QString& databasePath)
{
    QString path = databasePath;
    path.replace('\\', '/');
    const QString ending = "database/scrivmain.mdb";
    // The character before the ending must be "/", so olddatabase/scrivmain.mdb does not match.
    // The size test comes first because a path equal to the ending has no such character.
    // D:/Prac/Database/ScrivMain.mdb gives D:/Prac/KZV1.MDW; other paths fall back to the
    // program's folder.
    if (path.endsWith(ending, Qt::CaseInsensitive) &&
        (path.size() == ending.size() || path.at(path.size() - ending.size() - 1) == '/'))
        return path.left(path.size() - ending.size()) + "KZV1.MDW";
    return QDir(QCoreApplication::applicationDirPath()).filePath("KZV1.MDW");
}

namespace {
// Where `path` lies in `folder`: its part below it, "." for the folder
// itself; empty when it lies outside (or either is not an absolute path).
QString partInFolder(const QString& folder, const QString& path)
{
    if (!QDir::isAbsolutePath(folder) || !QDir::isAbsolutePath(path))
        return {};
    return platform::settings::partInFolder(folder, path);
}
}  // namespace

bool bPracticeFolderHere(const QString& folder, const QString& theDatabase)
{
    if (folder.isEmpty())
        return false;
    // In the practice folder it is there only while that folder holds the
    // practice (an empty mount point holds nothing of it), and made there,
    // one level.
    const QString practice = platform::settings::practiceFolderOf(theDatabase);
    if (!partInFolder(practice, folder).isEmpty()) {
        if (!platform::settings::practiceFolderHolds(practice))
            return false;
        // cleanPath drops a trailing "/", with which absolutePath would give the folder itself
        // rather than its parent.
        if (!QFileInfo(folder).isDir() && QFileInfo(QFileInfo(QDir::cleanPath(folder)).absolutePath()).isDir())
            platform::settings::makePracticeFolder(practice, folder);
    }
    // Looked up on disk again, so a folder that could not be made is reported as absent.
    return QFileInfo(folder).isDir();
}

QString missingAttachmentsFolderText(const QString& folder)
{
    return "The attachments folder " + folder +
           " that the machine settings name is not there on this workstation, and it is not made anew here: "
           "attachments can be neither filed nor opened until the practice folder that holds it is there (mounted "
           "where the settings name it).";
}

QStringList followPracticeFolder(platform::db::Connection& cn, const QString& formerPracticeFolder,
                                 const QString& practiceFolder)
{
    QStringList lines;
    // Every absolute path lies in "/", so with that as the practice folder no setting could be
    // seen as lying outside.
    if (!QDir::isAbsolutePath(practiceFolder) || QDir::cleanPath(practiceFolder) == "/" ||
        !platform::settings::practiceFolderHolds(practiceFolder))
        return lines;
    bool ok = false;
    QString madeIn = cn.scalar("SELECT [Value] FROM [ProgUtils] WHERE [Key] = ?", {"DBDIR"}, &ok).toString();
    // An unread value ends up empty, which partInFolder refuses as not absolute, so only
    // formerPracticeFolder is then tried.
    if (!ok)
        madeIn.clear();
    madeIn.replace('\\', '/');
    static const struct {
        const char* app;
        const char* name;
    } folders[] = {{"Scrivana", "AttachmentsDirectory"},
                   {"Scrivana", "LogFileDirectory"},
                   {"ScrivVault", "LogFileDirectory"},
                   {"Pagewright", "LogFileDirectory"}};
    for (const auto& f : folders) {
        QString value;
        // Settings that already lie in the practice folder are left alone, so a second run after a
        // successful one changes nothing.
        if (!platform::settings::machineGet(f.app, f.name, value) || value.isEmpty() ||
            !partInFolder(practiceFolder, value).isEmpty())
            continue;
        // The folder recorded in the database is tried before the one passed in, and the first
        // that holds the value decides. With /old/prac as the former folder and /mnt/prac as the
        // new one, /old/prac/Attach becomes /mnt/prac/Attach. A value in neither stays as it is.
        for (const QString& from : {madeIn, formerPracticeFolder}) {
            const QString part = partInFolder(from, value);
            if (part.isEmpty())
                continue;
            const QString here = part == "." ? QDir::cleanPath(practiceFolder)
                                             : QDir::cleanPath(practiceFolder) + "/" + part;
            const QString name = QString(f.app) + "/" + f.name;
            lines << (platform::settings::machinePut(f.app, f.name, here)
                          ? name + " follows the practice folder: [" + value + "] is now [" + here + "]"
                          : name + " [" + value + "] cannot be changed to [" + here + "]: the machine settings " +
                                platform::settings::machineSettingsFile() + " cannot be written");
            break;
        }
    }
    return lines;
}
