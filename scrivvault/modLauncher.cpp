/*
 * Turns an attachment's name into a path, has the desktop open it, and reports the outcome as a
 * number plus a sentence for the user. The checks form one chain, so opening is tried only for an
 * existing file that is not refused.
 */
#include "modLauncher.h"

#include <QDir>
#include <QFileInfo>

#include "Globals.h"
#include "modLogs.h"
#include "ui.h"

namespace vault {

namespace {
const char* const kSource = "modLauncher::lLaunchApp";
}

long lLaunchApp(const QString& file, const QString& folder, QString* why)
{
    vaultLog().add(kSource, "attachment: [" + file + "], location: [" + folder + "].", 4);
    // An absolute name ignores the folder; "a.pdf" with "/data" gives "/data/a.pdf".
    const QString path = QFileInfo(file).isAbsolute() ? file : QDir(folder).filePath(file);
    const QString name = QFileInfo(path).fileName();
    long result = 42;
    QString reason;
    if (!QFileInfo(path).isFile()) {
        result = 2;
        reason = "The attachment file " + path + " cannot be found.";
    } else if (ui::isRefusedForOpening(path)) {
        result = 5;
        reason = "For safety, programs and scripts are not opened: " + name;
    } else if (QString shell; !ui::OpenDocument(path, &shell)) {
        result = 31;
        const QString type = QFileInfo(path).suffix();
        reason = "No program on this computer opens " + name +
                 (type.isEmpty() ? QString(".") : " (a ." + type + " file).") +
                 " Install a program for this type of file to open it from here.";
    }
    if (result <= 32)
        vaultLog().add(kSource, "ShellExecute returned error code: [" + QString::number(result) + "].", 3);
    // Written on success too, as an empty string, so the caller's old text does not linger.
    if (why)
        *why = reason;
    return result;
}

}  // namespace vault
