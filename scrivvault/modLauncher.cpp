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

long lLaunchApp(const QString& file, const QString& folder)
{
    vaultLog().add(kSource, "attachment: [" + file + "], location: [" + folder + "].", 4);
    const QString path = QFileInfo(file).isAbsolute() ? file : QDir(folder).filePath(file);
    long result = 42;
    QString why;
    if (!QFileInfo(path).isFile())
        result = 2;
    else if (ui::isRefusedForOpening(path))
        result = 5;
    else if (!ui::OpenDocument(path, &why))
        result = 31;
    if (result <= 32)
        vaultLog().add(kSource, "ShellExecute returned error code: [" + QString::number(result) + "].", 3);
    return result;
}

}  // namespace vault
