#include "mainModule_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "ui.h"

bool gOpenWithProgram(const QString& path)
{
    QString error;
    bool ok = false;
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
    if (path.endsWith(ending, Qt::CaseInsensitive) &&
        (path.size() == ending.size() || path.at(path.size() - ending.size() - 1) == '/'))
        return path.left(path.size() - ending.size()) + "KZV1.MDW";
    return QDir(QCoreApplication::applicationDirPath()).filePath("KZV1.MDW");
}
