// The upgrade of an installation's database where it stands, as the setup
// wizard and the installation maker run it: the rebuild into convert.mdb, a
// checked copy of the result beside the database, and only then the renames
// (workgroup, archive, database), back to back. A note written once the copy
// is complete marks the point from which the upgrade is finished rather than
// undone: a run stopped after it (a killed job, a power cut) is completed by
// the next run, so the practice is never left without its database.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include "CKZVDBUpdate.h"
#include "LinkFile.h"

namespace {

// The files of one put-in-place: known before the first rename.
struct Placement {
    QString database;   // the practice database (file or server link)
    QString staged;     // the complete upgraded database (or link) beside it
    QString archive;    // the name the old database takes
    QString newWorkgroup;  // a new workgroup taking KZV1.MDW's place; empty when none
    QString workgroup;  // KZV1.MDW of the installation
    bool server = false;
};

QString noteFor(const QString& database)
{
    const QFileInfo fi(database);
    return fi.absolutePath() + "/" + fi.completeBaseName() + "Upgrade.pending";
}

QString stagedFor(const QString& database)
{
    const QFileInfo fi(database);
    return fi.absolutePath() + "/" + fi.completeBaseName() + "Upgraded.MDB";
}

bool writeNote(const QString& path, const Placement& p)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&f);
    out << "staged=" << p.staged << "\n"
        << "archive=" << p.archive << "\n"
        << "newworkgroup=" << p.newWorkgroup << "\n"
        << "workgroup=" << p.workgroup << "\n"
        << "server=" << (p.server ? "1" : "0") << "\n";
    out.flush();
    return f.commit();
}

bool readNote(const QString& path, const QString& database, Placement& p)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    p.database = database;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
        const QString key = line.section('=', 0, 0);
        const QString value = line.section('=', 1);
        if (key == "staged")
            p.staged = value;
        else if (key == "archive")
            p.archive = value;
        else if (key == "newworkgroup")
            p.newWorkgroup = value;
        else if (key == "workgroup")
            p.workgroup = value;
        else if (key == "server")
            p.server = value == "1";
    }
    // Only names of the database's own folder and a workgroup beside it or in
    // the folder that holds it (where the installation keeps KZV1.MDW) are acted on.
    const QString folder = QFileInfo(database).absolutePath();
    const QString root = QFileInfo(folder).absolutePath();
    const auto inFolder = [](const QString& f, const QString& dir) { return QFileInfo(f).absolutePath() == dir; };
    const QString wgFolder = QFileInfo(p.workgroup).absolutePath();
    return inFolder(p.staged, folder) && inFolder(p.archive, folder) && (wgFolder == root || wgFolder == folder) &&
           QFileInfo(p.workgroup).fileName() == "KZV1.MDW" &&
           (p.newWorkgroup.isEmpty() || inFolder(p.newWorkgroup, wgFolder));
}

QString keptWorkgroupFor(const QString& workgroup) { return workgroup.left(workgroup.size() - 4) + "_DAO.MDW"; }

}  // namespace

bool CKZVDBUpdate::completePlacement(const QString& database, bool undoOnFailure, QString& error)
{
    Placement p;
    const QString note = noteFor(database);
    if (!readNote(note, database, p)) {
        error = "The upgrade note " + note + " cannot be read.";
        return false;
    }
    const QString kept = keptWorkgroupFor(p.workgroup);
    QString oldWorkgroupLink;
    bool swapped = false, archived = false;
    auto undo = [&]() {
        if (!undoOnFailure)
            return;
        if (archived && !QFileInfo::exists(database))
            QFile::rename(p.archive, database);
        if (swapped) {
            if (p.server) {
                QFile wg(p.workgroup);
                if (wg.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    wg.write(oldWorkgroupLink.toUtf8());
            } else {
                QFile::rename(p.workgroup, p.newWorkgroup);
                QFile::rename(kept, p.workgroup);
            }
        }
        QFile::remove(note);
    };
    // The workgroup: the new one takes KZV1.MDW's place (the old is kept as _DAO).
    if (p.server) {
        if (QFileInfo::exists(p.staged)) {
            platform::db::ServerLink link;
            QFile wg(p.workgroup);
            if (wg.open(QIODevice::ReadOnly))
                oldWorkgroupLink = QString::fromUtf8(wg.readAll());
            wg.close();
            if (!platform::db::readLinkFile(p.staged, link) || !platform::db::writeLinkFile(p.workgroup, link)) {
                error = "Path/File access error: " + p.workgroup;
                undo();
                return false;
            }
            swapped = true;
        }
    } else if (!p.newWorkgroup.isEmpty() && QFileInfo::exists(p.newWorkgroup)) {
        if (QFileInfo::exists(p.workgroup)) {
            if (QFileInfo::exists(kept) && !QFile::remove(kept)) {
                error = "Path/File access error: " + kept;
                undo();
                return false;
            }
            if (!QFile::rename(p.workgroup, kept)) {
                error = "Path/File access error: " + p.workgroup;
                undo();
                return false;
            }
        }
        if (!QFile::rename(p.newWorkgroup, p.workgroup)) {
            error = "Path/File access error: " + p.newWorkgroup;
            if (!QFileInfo::exists(p.workgroup))
                QFile::rename(kept, p.workgroup);
            undo();
            return false;
        }
        swapped = true;
    }
    // The old database to its archive name, the upgraded one into its place.
    if (QFileInfo::exists(p.staged) && QFileInfo::exists(database)) {
        if (!QFile::rename(database, p.archive)) {
            error = "Path/File access error: " + database + " could not be moved to " + p.archive + ".";
            undo();
            return false;
        }
        archived = true;
        emit SendMessage(database + " archived as " + p.archive + ".");
        if (rebuildStageHook())
            rebuildStageHook()("archived");
    }
    if (QFileInfo::exists(p.staged) && !QFile::rename(p.staged, database)) {
        error = "Path/File access error: " + p.staged + " could not be moved to " + database + ".";
        undo();
        return false;
    }
    QFile::remove(note);
    return true;
}

bool CKZVDBUpdate::FinishInterruptedUpgrade(const QString& database, bool* finished)
{
    if (finished)
        *finished = false;
    const QString note = noteFor(database);
    if (!QFileInfo::exists(note)) {
        // A copy left by a run stopped before its note is no part of any upgrade.
        const QString staged = stagedFor(database);
        QFile::remove(staged);
        const QFileInfo fi(staged);
        for (const QString& part : QDir(fi.absolutePath()).entryList({"." + fi.fileName() + ".*.part"},
                                                                     QDir::Files | QDir::Hidden))
            QFile::remove(fi.absolutePath() + "/" + part);
        return true;
    }
    QString error;
    if (!completePlacement(database, false, error)) {
        mLastErrorMsg = error;
        emit SystemException("The interrupted upgrade of " + database + " could not be completed: " + error);
        return false;
    }
    QFile::remove(QFileInfo(database).absolutePath() + "/convert.mdb");
    emit SendMessage("The interrupted upgrade of " + database + " was completed.");
    if (finished)
        *finished = true;
    return true;
}

bool CKZVDBUpdate::UpgradeInPlace(const QString& database)
{
    mGenerateSucceeded = false;
    mLastErrorMsg.clear();
    auto refuse = [&](const QString& why) {
        mLastErrorMsg = why;
        emit SystemException(why);
        return false;
    };
    bool finished = false;
    if (!FinishInterruptedUpgrade(database, &finished))
        return false;
    if (finished) {
        mGenerateSucceeded = true;
        return true;
    }
    if (!setExistingDB(database))
        return refuse("The database " + database + " cannot be opened: " + lastPutError());

    // A database this program cannot take further is refused before anything is made.
    bool must = false, can = false;
    QString why;
    CheckDatabaseVersion(mSource.get(), must, can, why);
    if (!can && why != "Database structure has not changed.") {
        mSource.reset();
        return refuse(why);
    }

    const QString folder = QFileInfo(database).absolutePath();
    const bool server = platform::db::isLinkFile(database);
    if (server) {
        platform::db::ServerLink link;
        if (!platform::db::readLinkFile(database, link)) {
            mSource.reset();
            return refuse("The server link file " + database + " cannot be read.");
        }
        // A new database beside the old one; the old one stays on the server as the archive.
        link.database = (link.database + "_u" + QDateTime::currentDateTimeUtc().toString("yyMMddhhmmss")).toLower();
        setServerLink(link);
    }
    setResultDB(folder + "/convert.mdb");
    setNewInstallation(false);

    mPlaceLater = true;
    mPendingWorkgroup.clear();
    GenerateDB();
    mPlaceLater = false;
    if (!mGenerateSucceeded)
        return false;
    mGenerateSucceeded = false;

    // ---- the checked copy beside the database, then the renames ----
    Placement p;
    p.database = database;
    p.server = server;
    p.workgroup = mDBDIR + "/KZV1.MDW";
    p.newWorkgroup = mPendingWorkgroup;
    p.archive = archiveNameFor(database, mCurrentDBVersion);
    p.staged = stagedFor(database);
    QStringList pictureCopies;
    auto discard = [&](const QString& why) {
        for (const QString& copy : pictureCopies)
            QFile::remove(copy);
        QFile::remove(p.staged);
        if (!server)
            QFile::remove(mResultDB);
        if (!p.newWorkgroup.isEmpty())
            QFile::remove(p.newWorkgroup);
        mLastErrorMsg = why;
        emit SystemException(why + " The database was not upgraded; " + database + " is unchanged.");
        return false;
    };
    auto stage = [&](const QString& name) {
        if (rebuildStageHook())
            rebuildStageHook()(name);
    };
    QString picturesError;
    if (!carryOutsidePictures(pictureCopies, picturesError))
        return discard(picturesError);
    QFile::remove(p.staged);
    emit SendMessage("Backing up the database...");
    if (server) {
        if (!QFile::rename(mResultDB, p.staged))
            return discard("Path/File access error: " + mResultDB + ".");
    } else if (!BackupDatabase(mResultDB, folder, QFileInfo(p.staged).fileName())) {
        return discard("The upgraded database could not be copied beside " + database + ".");
    }
    if (!writeNote(noteFor(database), p))
        return discard("Path/File access error: " + noteFor(database) + ".");
    stage("staged");
    QString error;
    if (!completePlacement(database, true, error)) {
        // Everything went back: the old database and workgroup are in place again.
        return discard(error);
    }
    if (!server)
        QFile::remove(mResultDB);
    mGenerateSucceeded = true;
    return true;
}
