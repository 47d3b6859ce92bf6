// Pictures of earlier versions brought into the shared data folder by the
// upgrade. Earlier versions stored a picture by its full path wherever it lay;
// the main program reads pictures only from the shared data and attachments
// folders, so one stored elsewhere would no longer print on any workstation.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "LinkFile.h"
#include "Recordset.h"
#include "SharedFolderFiles.h"
#include "settings.h"

using platform::db::Connection;
using platform::db::Recordset;

namespace {
// A stored name that names a place of its own rather than one in the shared
// folder: a full path, also one of another system ("C:\...", "\\server\...").
bool isFullPath(const QString& name)
{
    static const QRegularExpression drive("^[A-Za-z]:/");
    return QDir::isAbsolutePath(name) || drive.match(name).hasMatch();
}
}  // namespace

bool CKZVDBUpdate::carryOutsidePictures(QStringList& copies, QString& error)
{
    copies.clear();
    if (mDBDIR.isEmpty() || !QFileInfo(mDBDIR).isDir())
        return true;  // no shared folder to bring them into
    QString attachments;
    if (!platform::settings::machineGet("Scrivana", "AttachmentsDirectory", attachments))
        attachments.clear();

    // The upgraded database, not yet in its place: still open from its
    // rebuild, else through the workgroup it was made with.
    Connection own;
    // (On a server, the database this job made, which no account reaches yet.)
    own.setBuildsNewDatabase(true);
    Connection& cn = mTarget && mTarget->isOpen() ? *mTarget : own;
    if (!cn.isOpen()) {
        const bool link = platform::db::isLinkFile(mResultDB);
        const QString workgroup =
            link ? QString() : (mPendingWorkgroup.isEmpty() ? workgroupFileFor(mResultDB) : mPendingWorkgroup);
        if (!cn.open(mResultDB, workgroup, adminUser(), adminPassword())) {
            error = "The upgraded database could not be opened for its pictures: " + cn.lastError();
            return false;
        }
    }
    if (!cn.hasTable("Pictures"))
        return true;

    struct Moved {
        QVariant id;
        QString copy;
    };
    QList<Moved> moved;
    auto removeCopies = [&]() {
        for (const QString& c : copies)
            QFile::remove(c);
        copies.clear();
    };
    {
        Recordset rs;
        QString err;
        if (!rs.open(cn, "Select ID, referenceID, Filename From Pictures Order By ID", {}, Recordset::Static, &err)) {
            error = "The pictures of the upgraded database could not be read: " + err;
            return false;
        }
        for (; !rs.eof(); rs.moveNext()) {
            const QVariant id = rs.value(0);
            const QString key = rs.value(1).toString();
            const QString stored = rs.value(2).toString();
            const QString name = QString(stored).replace('\\', '/');
            if (name.trimmed().isEmpty() || !isFullPath(name))
                continue;  // a name in the shared folder
            const QString path = QDir::cleanPath(name);
            if (fileInsideFolder(path, mDBDIR) || (!attachments.isEmpty() && fileInsideFolder(path, attachments)))
                continue;  // read where it is
            const QFileInfo fi(path);
            // Only a picture is copied: the upgrade may run with more rights than the practice's users.
            if (id.isNull() || !QDir::isAbsolutePath(path) || !fi.isFile() || !fi.isReadable() ||
                !QImageReader(path).canRead()) {
                emit SendMessage("The picture " + stored + " of document " + key +
                                 " could not be read; it was left as it was.");
                continue;
            }
            const QString copy = copyIntoSharedFolder(path, mDBDIR, key);
            if (copy.isEmpty()) {
                emit SendMessage("The picture " + stored + " of document " + key + " could not be copied into " +
                                 mDBDIR + "/pictures; it was left as it was.");
                continue;
            }
            copies << mDBDIR + "/" + copy;
            moved << Moved{id, copy};
        }
    }
    if (moved.isEmpty())
        return true;
    // All rows or none: a picture whose row keeps its old name loses its copy again.
    bool ok = cn.beginTransaction();
    for (const Moved& m : moved)
        ok = ok && cn.execute("Update Pictures Set Filename=? Where ID=?", {m.copy, m.id});
    ok = ok && cn.commitTransaction();
    if (!ok) {
        error = "The pictures of the upgraded database could not be renamed: " + cn.lastError();
        cn.rollbackTransaction();
        removeCopies();
        return false;
    }
    for (const Moved& m : moved)
        emit SendMessage("A picture of an earlier version was copied into the shared folder as " + m.copy + ".");
    return true;
}
