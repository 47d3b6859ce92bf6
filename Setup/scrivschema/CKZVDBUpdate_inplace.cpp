// The upgrade of an installation's database where it stands, as the setup
// wizard and the installation maker run it: the rebuild into convert.mdb, a
// checked copy of the result beside the database, and only then the renames
// (workgroup, archive, database), back to back. A note beside the database
// names what the run makes (on a server, from before the new database is
// created). A run stopped (a killed job, a power cut) before the old database
// took its archive name is undone by the next one, as the practice may have
// gone on writing to it; one stopped after that is completed, so the practice
// is never left without its database nor given a stale copy.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

#include "CKZVDBUpdate.h"
#include "AccountStore.h"
#include "LinkFile.h"
#include "PracticeDatabase.h"
#include "ServerRoles.h"
#include "settings.h"
#include "Sessions.h"

namespace {

// The files of one put-in-place: known before the first rename.
struct Placement {
    QString database;   // the practice database (file or server link)
    QString staged;     // the complete upgraded database (or link) beside it
    QString archive;    // the name the old database takes
    QString newWorkgroup;  // a new workgroup taking KZV1.MDW's place; empty when none
    QString workgroup;  // KZV1.MDW of the installation
    QString building;   // the new server database; empty for a file
    bool server = false;
};

QString noteFor(const QString& database) { return platform::db::upgradeNoteFor(database); }

// On a server the upgrade makes a new database and its group roles: whether
// the administrative role may do both, checked before anything is made or
// undone, as a new installation checks it. Empty when it may, else why not,
// each missing right named.
QString missingUpgradeRights(const QString& database, const QString& role, const QString& password)
{
    platform::db::ServerLink link;
    if (!platform::db::readLinkFile(database, link))
        return "The server link file " + database + " cannot be read.";
    const QString where = link.host + ":" + QString::number(link.port);
    link.database = "postgres";
    platform::db::Connection admin;
    admin.setPinnedPath(true);
    if (!admin.openServer(link, role, password))
        return "The server " + where + " refused the role \"" + role + "\": " + admin.lastError() +
               " The role is the setting AdminUser in section [Scrivana] of the machine settings.";
    QStringList missing;
    QString error;
    if (!serverroles::missingInstallationRights(admin, &missing, &error))
        return "The rights of the server role \"" + role + "\" on " + where + " cannot be read: " + error;
    if (missing.isEmpty())
        return {};
    return "The server role \"" + role + "\" lacks " + missing.join(" and ") + " on " + where +
           ": the upgrade creates a new database and its group roles there. Name a role that has CREATEDB and "
           "CREATEROLE (or is a superuser) with the setting AdminUser in section [Scrivana] of the machine "
           "settings, or give it " +
           (missing.size() > 1 ? "those rights" : "that right") + " on the server.";
}

QString stagedFor(const QString& database)
{
    const QFileInfo fi(database);
    return fi.absolutePath() + "/" + fi.completeBaseName() + "Upgraded.MDB";
}

// The note is one of the installation's files: written in a new file made
// private before its first byte (the owner's, or the FileGroup's), then put
// in the note's place in one step.
bool writeNote(const QString& path, const Placement& p)
{
    const QFileInfo fi(path);
    const QString part = fi.absolutePath() + "/." + fi.fileName() + ".part";
    QFile::remove(part);
    if (!platform::settings::createPrivateFile(part))
        return false;
    QFile f(part);
    bool written = f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    if (written) {
        const QByteArray text = "staged=" + p.staged.toUtf8() + "\n" + "archive=" + p.archive.toUtf8() + "\n" +
                                "newworkgroup=" + p.newWorkgroup.toUtf8() + "\n" + "workgroup=" +
                                p.workgroup.toUtf8() + "\n" + "building=" + p.building.toUtf8() + "\n" +
                                "server=" + (p.server ? "1" : "0") + "\n";
        written = f.write(text) == text.size() && f.flush() && ::fsync(f.handle()) == 0;
        f.close();
    }
    if (!written || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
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
        else if (key == "building")
            p.building = value;
        else if (key == "server")
            p.server = value == "1";
    }
    // Only names of the database's own folder and a workgroup beside it or in
    // the folder that holds it (where the installation keeps KZV1.MDW) are acted on.
    const QString folder = QFileInfo(database).absolutePath();
    const QString root = QFileInfo(folder).absolutePath();
    const auto inFolder = [](const QString& f, const QString& dir) { return QFileInfo(f).absolutePath() == dir; };
    const QString wgFolder = QFileInfo(p.workgroup).absolutePath();
    // (The archive's name is known once the rebuild is done; a server database only by a plain name.)
    return inFolder(p.staged, folder) && (p.archive.isEmpty() || inFolder(p.archive, folder)) &&
           (wgFolder == root || wgFolder == folder) && QFileInfo(p.workgroup).fileName() == "KZV1.MDW" &&
           (p.newWorkgroup.isEmpty() || inFolder(p.newWorkgroup, wgFolder)) &&
           (p.building.isEmpty() || serverroles::isValidDatabaseName(p.building));
}

QString keptWorkgroupFor(const QString& workgroup) { return workgroup.left(workgroup.size() - 4) + "_DAO.MDW"; }

// The archive name is free when the note is written: once it is taken, the old
// database has been moved there and the upgrade can only go forward.
bool sourceArchived(const Placement& p) { return !p.archive.isEmpty() && QFileInfo::exists(p.archive); }

// Drops the server database an upgrade was building, unless a link file of the
// installation (its database, workgroup or an archive) names it.
bool dropBuiltDatabase(const QString& database, const Placement& p, platform::db::ServerLink server,
                       const QString& user, const QString& password, QString& error)
{
    if (p.building.isEmpty())
        return true;
    const QString folder = QFileInfo(database).absolutePath();
    QStringList links = {p.workgroup};
    for (const QString& f : QDir(folder).entryList(QDir::Files))
        links << folder + "/" + f;
    for (const QString& f : links) {
        const QFileInfo fi(f);
        if (fi.absoluteFilePath() == QFileInfo(p.staged).absoluteFilePath() || fi.fileName() == "convert.mdb")
            continue;
        platform::db::ServerLink named;
        if (platform::db::isLinkFile(f) && platform::db::readLinkFile(f, named) &&
            named.database.compare(p.building, Qt::CaseInsensitive) == 0)
            return true;
    }
    server.database = "postgres";
    platform::db::Connection admin;
    // Without FORCE: a database someone is still connected to is not ours to
    // drop. Its group roles outlive it, and go with it.
    QString why;
    admin.setPinnedPath(true);
    if (!admin.openServer(server, user, password) ||
        !admin.execute("DROP DATABASE IF EXISTS " + admin.quoteIdentifier(p.building)) ||
        !serverroles::dropGroupRoles(admin, p.building, &why)) {
        error = "The server database " + p.building + " of an upgrade that did not end, or its group roles, could "
                "not be removed: " + (why.isEmpty() ? admin.lastError() : why);
        return false;
    }
    return true;
}

// Puts back what a run stopped before the archive changed: the server database
// it built goes, the old workgroup returns, the copy and the note go.
bool undoPlacement(const QString& database, const Placement& p, const QString& user, const QString& password,
                   QString& error)
{
    if (p.server) {
        platform::db::ServerLink link;
        if (!platform::db::readLinkFile(database, link)) {
            error = "The server link file " + database + " cannot be read.";
            return false;
        }
        platform::db::ServerLink workgroup;
        if ((!platform::db::readLinkFile(p.workgroup, workgroup) || workgroup.database != link.database) &&
            !platform::db::writeLinkFile(p.workgroup, link)) {
            error = "Path/File access error: " + p.workgroup;
            return false;
        }
        // Should the drop fail, the note stays and the next run tries again.
        if (!dropBuiltDatabase(database, p, link, user, password, error))
            return false;
    } else if (!p.newWorkgroup.isEmpty()) {
        const QString kept = keptWorkgroupFor(p.workgroup);
        const bool swapped = !QFileInfo::exists(p.newWorkgroup) || !QFileInfo::exists(p.workgroup);
        if (swapped && QFileInfo::exists(kept)) {
            if ((QFileInfo::exists(p.workgroup) && !QFile::remove(p.workgroup)) || !QFile::rename(kept, p.workgroup)) {
                error = "Path/File access error: " + p.workgroup;
                return false;
            }
        }
        QFile::remove(p.newWorkgroup);
    }
    QFile::remove(QFileInfo(database).absolutePath() + "/convert.mdb");
    for (const QString& f : {p.staged, noteFor(database)})
        if (QFileInfo::exists(f) && !QFile::remove(f)) {
            error = "Path/File access error: " + f;
            return false;
        }
    return true;
}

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
    // What the archive's mark names: the practice's database from now on.
    const QString current = p.server ? p.building : database;
    QString oldWorkgroupLink;
    bool swapped = false, archived = false;
    auto undo = [&]() {
        if (!undoOnFailure)
            return;
        QString unmarkError;
        if (archived && !QFileInfo::exists(database) && QFile::rename(p.archive, database) &&
            !markArchive(database, QString(), unmarkError))
            emit SystemException("The database " + database + " is back in place, but still marked as archived: " +
                                 unmarkError);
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
    if (swapped && rebuildStageHook())
        rebuildStageHook()("swapped");
    // The old database to its archive name, the upgraded one into its place.
    if (QFileInfo::exists(p.staged) && QFileInfo::exists(database)) {
        if (!moveToArchive(database, p.archive, current, error)) {
            undo();
            return false;
        }
        archived = true;
        emit SendMessage(database + " archived as " + p.archive + ".");
        if (rebuildStageHook())
            rebuildStageHook()("archived");
    } else if (sourceArchived(p)) {
        // A run stopped after the move: a transaction of the archive's that it
        // left open has its journal under the database's name, which the
        // upgraded database is about to take; the journal goes with the
        // archive (which it rolls back), and the archive is marked. A practice
        // without its database is worse than an archive without its mark
        // (on a server this run may not know the role's password): the
        // completion goes on, saying so.
        const QString journal = database + "-journal";
        if (!p.server && !QFileInfo::exists(database) && QFileInfo::exists(journal) &&
            !QFileInfo::exists(p.archive + "-journal") && !QFile::rename(journal, p.archive + "-journal")) {
            error = "Path/File access error: " + journal;
            undo();
            return false;
        }
        QString unmarked;
        if (!markArchive(p.archive, current, unmarked))
            emit SystemException("The archived database " + p.archive + " could not be marked as archived (" +
                                 unmarked + "): a log-on to it is not refused.");
    }
    if (QFileInfo::exists(p.staged) && !QFile::rename(p.staged, database)) {
        error = "Path/File access error: " + p.staged + " could not be moved to " + database + ".";
        undo();
        return false;
    }
    QFile::remove(note);
    return true;
}

bool CKZVDBUpdate::upgradePending(const QString& database) { return QFileInfo::exists(noteFor(database)); }

bool CKZVDBUpdate::FinishInterruptedUpgrade(const QString& database, bool* finished)
{
    if (finished)
        *finished = false;
    const QString note = noteFor(database);
    if (!QFileInfo::exists(note)) {
        // A copy left by a run stopped before its note is no part of any upgrade.
        const QString staged = stagedFor(database);
        // The database engine's journal of a copy goes with it.
        QFile::remove(staged);
        QFile::remove(staged + "-journal");
        const QFileInfo fi(staged);
        const QString partName = "." + fi.fileName() + ".*.part";
        for (const QString& part :
             QDir(fi.absolutePath()).entryList({partName, partName + "-journal"}, QDir::Files | QDir::Hidden))
            QFile::remove(fi.absolutePath() + "/" + part);
        return true;
    }
    Placement p;
    if (!readNote(note, database, p)) {
        mLastErrorMsg = "The upgrade note " + note + " cannot be read.";
        emit SystemException("The interrupted upgrade of " + database + " could not be completed: " + mLastErrorMsg);
        return false;
    }
    QString error;
    if (!sourceArchived(p)) {
        // The old database is still in place and may have been written to
        // since: the copy would be stale. The upgrade is made afresh.
        if (!undoPlacement(database, p, adminUser(), adminPassword(), error)) {
            mLastErrorMsg = error;
            emit SystemException("The interrupted upgrade of " + database + " could not be undone: " + error);
            return false;
        }
        emit SendMessage("The interrupted upgrade of " + database + " was undone; the database is as it was before it.");
        return true;
    }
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
    mUpgradeNeeded = true;
    mLastErrorMsg.clear();
    mKeptBackupNotes.clear();
    auto refuse = [&](const QString& why) {
        mLastErrorMsg = why;
        emit SystemException(why);
        return false;
    };
    if (platform::db::isLinkFile(database)) {
        QString refused;
        if (!logOnToServerPractice(database, &refused))
            return refuse(refused + " The database was not upgraded; " + database + " is unchanged.");
        const QString missing = missingUpgradeRights(database, adminUser(), adminPassword());
        if (!missing.isEmpty())
            return refuse(missing + " The database was not upgraded; " + database + " is unchanged.");
    }
    platform::db::ServerLink before;
    if (platform::db::isLinkFile(database))
        platform::db::readLinkFile(database, before);
    bool finished = false;
    if (!FinishInterruptedUpgrade(database, &finished))
        return false;
    if (finished) {
        leaveUpgradedPractice(database, before.database);
        mGenerateSucceeded = true;
        return true;
    }
    if (!setExistingDB(database))
        return refuse("The database " + database + " cannot be opened: " + lastPutError());
    const QString replacedBy = platform::db::archivedFor(*mSource);
    if (!replacedBy.isEmpty()) {
        mSource.reset();
        return refuse("The database " + database + " is an archive: an upgrade replaced it with " + replacedBy +
                      ". The database was not upgraded.");
    }

    // A database this program cannot take further is refused before anything
    // is made; one that needs nothing is left as it is.
    bool must = false, can = false;
    QString why;
    CheckDatabaseVersion(mSource.get(), must, can, why);
    if (!can) {
        if (why != "Database structure has not changed.") {
            mSource.reset();
            return refuse(why);
        }
        mUpgradeNeeded = false;
        emit SendMessage("The database " + database + " needs no upgrade: " + why + " Nothing was changed.");
        // A server practice still gets this version's account functions and
        // guards of the accounts' rights, and loses the role's membership.
        if (mSource->backend() == platform::db::Backend::PostgreSQL) {
            QString error;
            if (!refreshServerPractice(*mSource, &error))
                emit SystemException("The account functions and guards of the practice could not be put in "
                                     "place again: " + error);
            mSource.reset();
            leaveUpgradedPractice(database, QString());
        }
        mSource.reset();
        mGenerateSucceeded = true;
        return true;
    }

    const QString folder = QFileInfo(database).absolutePath();
    const bool server = platform::db::isLinkFile(database);
    Placement building;
    if (server) {
        platform::db::ServerLink link;
        if (!platform::db::readLinkFile(database, link)) {
            mSource.reset();
            return refuse("The server link file " + database + " cannot be read.");
        }
        // A new database beside the old one; the old one stays on the server as the archive.
        link.database = serverroles::upgradeDatabaseName(
            link.database, QDateTime::currentDateTimeUtc(), [this](const QString& name) {
                bool ok = false;
                const int n = mSource->scalar("SELECT count(*) FROM pg_database WHERE datname = ?", {name}, &ok).toInt();
                return !ok || n > 0;
            });
        if (link.database.isEmpty()) {
            mSource.reset();
            return refuse("No free name for the upgraded database of " + database + " was found on the server.");
        }
        setServerLink(link);
        // Named in the note before it is made, so that a run stopped while
        // building it leaves nothing on the server after the next one.
        building.server = true;
        building.workgroup = mDBDIR + "/KZV1.MDW";
        building.staged = stagedFor(database);
        building.building = link.database;
        if (!writeNote(noteFor(database), building)) {
            mSource.reset();
            return refuse("Path/File access error: " + noteFor(database) + ".");
        }
    }
    setResultDB(folder + "/convert.mdb");
    setNewInstallation(false);

    mPlaceLater = true;
    mPendingWorkgroup.clear();
    GenerateDB();
    mPlaceLater = false;
    if (!mGenerateSucceeded) {
        // A failed rebuild removes the server database it made; whatever of
        // it is still there (its group roles) stays named in the note until
        // a run removes it.
        QString dropError;
        if (server && !dropBuiltDatabase(database, building, mServerLink, adminUser(), adminPassword(), dropError)) {
            emit SystemException(dropError + " The next upgrade removes it.");
            return false;
        }
        QFile::remove(noteFor(database));
        return false;
    }
    mGenerateSucceeded = false;

    // ---- the checked copy beside the database, then the renames ----
    Placement p;
    p.database = database;
    p.server = server;
    p.workgroup = mDBDIR + "/KZV1.MDW";
    p.newWorkgroup = mPendingWorkgroup;
    p.archive = archiveNameFor(database, mCurrentDBVersion);
    p.staged = stagedFor(database);
    p.building = server ? mServerLink.database : QString();
    QStringList pictureCopies;
    auto discard = [&](const QString& why) {
        releaseSourceLock();
        for (const QString& copy : pictureCopies)
            QFile::remove(copy);
        QFile::remove(p.staged);
        if (!server)
            QFile::remove(mResultDB);
        QString dropError;
        if (server && !dropBuiltDatabase(database, p, mServerLink, adminUser(), adminPassword(), dropError))
            // The note stays: the next run removes what is left.
            emit SystemException(dropError + " The next upgrade removes it.");
        else
            QFile::remove(noteFor(database));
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
    const bool picturesCarried = carryOutsidePictures(pictureCopies, picturesError);
    mTarget.reset();  // closed before it is copied or dropped
    if (!picturesCarried)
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
    releaseSourceLock();
    if (!server)
        QFile::remove(mResultDB);
    else
        leaveUpgradedPractice(database, before.database);
    mGenerateSucceeded = true;
    return true;
}

bool CKZVDBUpdate::refreshServerPractice(platform::db::Connection& cn, QString* error)
{
    const QString db = cn.serverLink().database;
    // The account functions are the administrative role's, made in a session
    // of its own that touches nothing of the practice's; the rights and
    // guards of the tables are the practice's (`cn`: its stand-in's session).
    {
        platform::db::Connection admin;
        admin.setPinnedPath(true);
        if (!admin.openServer(cn.serverLink(), adminUser(), adminPassword())) {
            if (error)
                *error = admin.lastError();
            return false;
        }
        if (!serverroles::installAccountFunctions(admin, db, error))
            return false;
    }
    if (!serverroles::applyTableRights(cn, db, error))
        return false;
    const auto store = platform::db::AccountStore::forConnection(cn);
    if (!store || !store->refreshGuards()) {
        if (error)
            *error = store ? store->lastError() : cn.lastError();
        return false;
    }
    return true;
}

void CKZVDBUpdate::leaveUpgradedPractice(const QString& database, const QString& archived)
{
    if (!platform::db::isLinkFile(database))
        return;
    // The role that upgrades is none of the practice's accounts: out of the
    // groups of the upgraded database and of its archive (a practice made
    // before had it in them), and its password out of the settings, which
    // the practice's users may read.
    platform::db::ServerLink link;
    platform::db::readLinkFile(database, link);
    platform::db::ServerLink maintenance = link;
    maintenance.database = "postgres";
    platform::db::Connection cn;
    QString error;
    cn.setPinnedPath(true);
    bool left = cn.openServer(maintenance, adminUser(), adminPassword());
    for (const QString& db : {link.database, archived})
        if (left && !db.isEmpty() && serverroles::isValidDatabaseName(db))
            left = serverroles::leaveGroups(cn, db, &error);
    if (!left)
        emit SystemException("The role " + adminUser() + " could not leave the groups of the practice: " +
                             (error.isEmpty() ? cn.lastError() : error));
    QString stored;
    if (platform::settings::machineGet("Scrivana", "AdminPassword", stored) && !stored.isEmpty()) {
        if (platform::settings::machineRemove("Scrivana", "AdminPassword"))
            emit SendMessage("The password of the role " + adminUser() + " was removed from the setting "
                             "AdminPassword of " + platform::settings::machineSettingsFile() +
                             ": give it to libpq's password file (~/.pgpass), or type it when a job asks for it.");
        else
            emit SystemException("The setting AdminPassword could not be removed from " +
                                 platform::settings::machineSettingsFile() + ".");
    }
}
