// Rebuild of an existing database: a checked backup first, the source held
// against writers, a fresh database from the definition filled table by table,
// the version steps, and the source moved to its archive name. Any failure
// removes the result and leaves the source as it was.
#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "CKZVDBUpdate.h"

#include "AccountStore.h"
#include "PracticeDatabase.h"
#include "Recordset.h"
#include "ServerRoles.h"
#include "Sessions.h"
#include "Workgroup.h"
#include "settings.h"

using platform::db::Backend;
using platform::db::ColumnInfo;
using platform::db::ColumnSpec;
using platform::db::Connection;

namespace {
constexpr long kRebuildDbError = -2147467259;
QString rebuildNum(long n) { return QString::number(n); }

// Host window events, at most every 100 ms.
void pumpNow(QElapsedTimer& t)
{
    if (!t.isValid() || t.elapsed() >= 100) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        t.restart();
    }
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A table copied as it stood gets the non-unique indexes its definition has
// gained since it was made. Such an index constrains no value, so the rows
// kept from before always fit it; a unique one is left to a conversion.
bool addMissingIndexes(Connection& cn, const QString& name, const tableStructure& def, QString& why)
{
    const QString table = cn.catalogTableName(name);
    const QList<platform::db::IndexInfo> have = cn.indexes(table);
    for (const fieldStructure& fld : *def.Fields) {
        if (fld.indexed < 3 || fld.dataType == "dbMemo")
            continue;
        bool found = false;
        for (const platform::db::IndexInfo& i : have)
            found = found || (i.columns.size() == 1 && sameName(i.columns.first(), fld.FieldName));
        if (!found && !cn.createIndex(table, {name + "_" + fld.FieldName, false, false, {fld.FieldName}}, &why))
            return false;
    }
    return true;
}
}  // namespace

std::function<void(const QString&)>& CKZVDBUpdate::rebuildStageHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

bool CKZVDBUpdate::dropServerDatabaseAndGroups(const platform::db::ServerLink& link, QString& error)
{
    if (!platform::db::dropServerDatabase(link, adminUser(), adminPassword(), &error))
        return false;
    platform::db::ServerLink maintenance = link;
    maintenance.database = "postgres";
    Connection admin;
    admin.setPinnedPath(true);
    if (!admin.openServer(maintenance, adminUser(), adminPassword())) {
        error = admin.lastError();
        return false;
    }
    return serverroles::dropGroupRoles(admin, link.database, &error);
}

bool CKZVDBUpdate::openSourceHold(QString& error)
{
    if (mSourceLock && mSourceLock->isOpen())
        return true;
    mSourceLock = std::make_unique<Connection>();
    Connection& lock = *mSourceLock;
    // Held until the upgraded database is in place, past the building's long work.
    lock.setLongHold(true);
    bool opened;
    if (platform::db::isLinkFile(mExistingDB))
        opened = lock.open(mExistingDB, workgroupFileFor(mExistingDB), jobUser(), jobPassword());
    else
        opened = lock.openFile(mExistingDB, false);
    if (!opened) {
        error = lock.lastError();
        return false;
    }
    return true;
}

bool CKZVDBUpdate::holdAgainstLogOns(QString& error)
{
    QString why;
    if (!openSourceHold(why) || !mUpdateHold.take(*mSourceLock, &why)) {
        error = (why.isEmpty() ? mSourceLock->lastError() : why) + " The database " + mExistingDB +
                " was not upgraded.";
        return false;
    }
    return true;
}

bool CKZVDBUpdate::lockSource(QString& error)
{
    if (!openSourceHold(error))
        return false;
    Connection& lock = *mSourceLock;
    if (lock.backend() == Backend::SQLite) {
        // A write transaction of our own: no other connection can write until it ends.
        lock.execute("PRAGMA busy_timeout = 60000");
        if (!lock.beginTransaction()) {
            error = "The database " + mExistingDB + " is in use: " + lock.lastError();
            return false;
        }
        return true;
    }
    QStringList tables;
    for (const QString& t : lock.tables())
        tables << lock.quoteIdentifier(t);
    if (!lock.beginTransaction() || !lock.execute("SET LOCAL lock_timeout = '60s'") ||
        (!tables.isEmpty() && !lock.execute("LOCK TABLE " + tables.join(", ") + " IN SHARE MODE"))) {
        error = "The database " + mExistingDB + " is in use: " + lock.lastError();
        return false;
    }
    return true;
}

void CKZVDBUpdate::releaseSourceLock()
{
    if (mSourceLock && mSourceLock->inTransaction())
        mSourceLock->rollbackTransaction();
    // Log-ons are let in again only once the upgraded database is in place
    // (or the old one is left as it was).
    mUpdateHold.release();
    mSourceLock.reset();
}

bool CKZVDBUpdate::refuseWhileInUse(QString& error)
{
    QStringList others;
    QString why;
    if (!platform::db::otherSessions(*mSource, &others, &why)) {
        error = "Who else has the database " + mExistingDB + " open cannot be read: " + why +
                " The database was not upgraded.";
        return false;
    }
    if (others.isEmpty())
        return true;
    error = "The database " + mExistingDB + " is in use: " + others.join("; ") +
            ". The upgrade was not started: its work would stay behind in the archived database. Have " +
            (others.size() > 1 ? "them" : "it") + " log off and run the upgrade again.";
    return false;
}

bool CKZVDBUpdate::setArchiveMark(Connection& cn, const QString& current, QString& error)
{
    const QString key = QString::fromLatin1(platform::db::kArchivedForKey);
    const auto writeMark = [&] {
        if (current.isEmpty() ? cn.execute("DELETE FROM ProgUtils WHERE [Key]=?", {key})
                              : bSetProgUtilsValue(&cn, "ProgUtils", key, current))
            return true;
        error = cn.lastError();
        return false;
    };
    // A moved database file takes no more writes from the sessions that had
    // it open. A server's archive stays where it was: there every table
    // refuses changes, whoever makes them.
    if (cn.backend() != Backend::PostgreSQL)
        return writeMark();
    // The mark is written while the tables take changes: before the triggers
    // are made, after they are taken away.
    if (!current.isEmpty() && !writeMark())
        return false;
    QStringList statements;
    if (current.isEmpty()) {
        for (const QString& t : cn.tables())
            statements << "DROP TRIGGER IF EXISTS scriv_archived ON " + cn.quoteIdentifier(t);
        statements << "DROP FUNCTION IF EXISTS public.scriv_archived()";
    } else {
        QString message = "This database was archived by an upgrade: the practice's database is now " + current + ".";
        message.replace('\'', "''");
        statements << "CREATE OR REPLACE FUNCTION public.scriv_archived() RETURNS trigger LANGUAGE plpgsql"
                      " SET search_path = pg_catalog, pg_temp AS $fn$\n"
                      "BEGIN RAISE EXCEPTION USING ERRCODE = 'read_only_sql_transaction', MESSAGE = array_to_string(TG_ARGV, ''); "
                      "END $fn$";
        for (const QString& t : cn.tables())
            statements << "CREATE OR REPLACE TRIGGER scriv_archived BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON " +
                              cn.quoteIdentifier(t) + " FOR EACH STATEMENT EXECUTE FUNCTION public.scriv_archived('" +
                              message + "')";
    }
    for (const QString& sql : statements)
        if (!cn.execute(sql)) {
            error = cn.lastError();
            return false;
        }
    return !current.isEmpty() || writeMark();
}

bool CKZVDBUpdate::markArchive(const QString& path, const QString& current, QString& error)
{
    Connection cn;
    // The mark is a row of the practice's: written by the stand-in of its Admins group.
    if (platform::db::isLinkFile(path) && !logOnToServerPractice(path, &error))
        return false;
    const bool opened = platform::db::isLinkFile(path)
                            ? cn.open(path, workgroupFileFor(path), jobUser(), jobPassword())
                            : cn.openFile(path, false);
    if (!opened) {
        error = cn.lastError();
        return false;
    }
    if (platform::db::archivedFor(cn) == current)
        return true;
    if (!cn.beginTransaction() || !setArchiveMark(cn, current, error) || !cn.commitTransaction()) {
        if (error.isEmpty())
            error = cn.lastError();
        return false;
    }
    return true;
}

bool CKZVDBUpdate::moveToArchive(const QString& source, const QString& archive, const QString& current,
                                 QString& error)
{
    Connection* held = mSourceLock && mSourceLock->inTransaction() ? mSourceLock.get() : nullptr;
    auto failed = [&](const QString& why) {
        releaseSourceLock();
        error = why;
        return false;
    };
    if (held && !setArchiveMark(*held, current, error))
        return failed("The database " + source + " could not be marked as archived: " + error);
    if (!QFile::rename(source, archive))
        return failed("Path/File access error: " + source + " could not be moved to " + archive + ".");
    if (!held) {
        // No hold (a stopped run completed): the moved database is marked.
        if (markArchive(archive, current, error))
            return true;
        QFile::rename(archive, source);
        return failed("The database " + source + " could not be marked as archived: " + error);
    }
    if (rebuildStageHook())
        rebuildStageHook()("moved");
    // A database file's journal bears its path: the hold ends before another
    // file takes that path.
    if (!held->commitTransaction()) {
        const QString why = held->lastError();
        QFile::rename(archive, source);
        return failed("The database " + source + " could not be marked as archived: " + why);
    }
    releaseSourceLock();
    return true;
}

QString CKZVDBUpdate::archiveNameFor(const QString& source, long version)
{
    // Each candidate is the base name with one counter, so that the names of
    // many archives stay short.
    const QString base = source.left(source.size() - 4) + "ArchiveV" + QString::number(version);
    QString name = base + ".MDB";
    for (int n = 1; QFileInfo::exists(name); ++n)
        name = base + "-" + QString::number(n) + ".MDB";
    return name;
}

bool CKZVDBUpdate::RebuildExistingDatabase()
{
    mGenerateSucceeded = false;
    // ---- input checks: nothing is touched when one fails ----
    auto refuse = [&](const QString& why) {
        mLastErrorMsg = why;
        emit SystemException("Error: " + rebuildNum(kRebuildDbError) + " " + why);
        return false;
    };
    if (mResultDB.isEmpty())
        return refuse("Target database not specified.");
    if (mExistingDB.isEmpty() || !mSource || !mSource->isOpen())
        return refuse("The existing database is not open.");
    if (!mDefinition)
        return refuse("Attempted to rebuild without setting DBDefinitionFile");
    if (!mResource || !mResource->isOpen())
        return refuse("The resource database is not open.");
    if (mDBDIR.isEmpty())
        return refuse("The folder of the workgroup file (DBDIR) is not specified.");
    const QString sourcePath = QFileInfo(mExistingDB).absoluteFilePath();
    if (QFileInfo(mResultDB).absoluteFilePath() == sourcePath)
        return refuse("The result database " + mResultDB + " is the existing database itself.");
    if (mSource->backend() == Backend::PostgreSQL &&
        (!isServerInstallation() || sameName(mServerLink.database, mSource->serverLink().database)))
        return refuse("The result database must be a new server database.");
    if (mSource->backend() == Backend::SQLite && isServerInstallation())
        return refuse("A file database is rebuilt into a file database.");

    // ---- a damaged source is no older version: neither backed up nor rebuilt ----
    if (const QString damage = platform::db::practiceDatabaseDamage(*mSource); !damage.isEmpty())
        return refuse(platform::db::damagedDatabaseText(*mSource, mExistingDB, damage));

    // ---- nobody else on the source: its work would go to the archive ----
    // The hold comes first, the look at who is there after it: a log-on from
    // then on is refused, and one made before is among those listed.
    QString inUse;
    if (!holdAgainstLogOns(inUse) || !refuseWhileInUse(inUse)) {
        releaseSourceLock();
        return refuse(inUse);
    }
    if (rebuildStageHook())
        rebuildStageHook()("checked");

    // ---- a checked backup first: no backup, no rebuild ----
    const QString backupDir = QFileInfo(sourcePath).absolutePath() + "/Backup";
    if (!BackupDatabase(sourcePath, backupDir, platform::db::backupNameFor(sourcePath))) {
        releaseSourceLock();
        return refuse("No backup of " + mExistingDB + " could be made; the database was not rebuilt.");
    }
    emit SendMessage("Backup of " + mExistingDB + " made in " + backupDir + "; beside it there the latest backup of each "
                     "of the last " + QString::number(platform::db::kDatedBackupDays) +
                     " days on which it was backed up stays, named by its date.");

    QString err;
    if (!lockSource(err)) {
        releaseSourceLock();
        return refuse(err);
    }
    // An upgrade of a practice made before, which kept its account functions
    // in public where its administrators create: they go to the role's schema
    // before anything is built, so that neither the practice (should the
    // upgrade stop) nor the archive it leaves keeps them there. In a session
    // of their own: the source's is read in a transaction that ends undone.
    if (mPlaceLater && mSource->backend() == Backend::PostgreSQL) {
        Connection roles;
        roles.setPinnedPath(true);
        QString why;
        if (!roles.openServer(mSource->serverLink(), adminUser(), adminPassword()) ||
            !serverroles::installAccountFunctions(roles, mSource->serverLink().database, &why)) {
            releaseSourceLock();
            return refuse("The account functions of the practice could not be put in place again: " +
                          (why.isEmpty() ? roles.lastError() : why) + " The database was not upgraded.");
        }
    }

    // From here a failure removes what was made.
    QString movedWorkgroup;  // the workgroup file kept as _DAO.MDW, put back on failure
    // A new workgroup is made beside the old one and takes its place only with
    // the archive move: until then (a failure, a killed job) the old database
    // keeps the workgroup its accounts log on with.
    QString newWorkgroup;
    const QString workgroupPath = mDBDIR + "/KZV1.MDW";
    bool resultMade = false;
    auto removeResult = [&]() {
        mTarget.reset();
        if (!resultMade)
            return;
        if (isServerInstallation()) {
            platform::db::ServerLink made = mServerLink;
            made.database = made.database.toLower();
            QString why;
            if (!dropServerDatabaseAndGroups(made, why))
                emit SystemException("The server database " + made.database +
                                     " that the rebuild made, or its group roles, could not be removed: " + why);
        }
        QFile::remove(mResultDB);
        if (!newWorkgroup.isEmpty() && movedWorkgroup.isEmpty())
            QFile::remove(newWorkgroup);
    };
    auto fail = [&](const QString& why) {
        releaseSourceLock();
        removeResult();
        if (!movedWorkgroup.isEmpty()) {
            QFile::remove(workgroupPath);
            QFile::rename(movedWorkgroup, workgroupPath);
        }
        mLastErrorMsg = why;
        emit SystemException(why + " The database was not rebuilt; " + mExistingDB + " is unchanged.");
        return false;
    };
    auto stage = [&](const QString& name) {
        if (rebuildStageHook())
            rebuildStageHook()(name);
    };

    if (QFileInfo::exists(mResultDB)) {
        if (!QFile::remove(mResultDB))
            return fail("Path/File access error: " + mResultDB);
        emit SendMessage("Killed " + mResultDB);
    }
    if (!mProgramDir.isEmpty())
        platform::settings::makePrivateFolder(mProgramDir + "/Database");
    platform::settings::makePrivateFolder(QFileInfo(mResultDB).absolutePath());

    // ---- workgroup and database file ----
    const double sourceVersion = GetDBVer(mSource.get());
    const long whole = wholeVersion(sourceVersion);
    QStringList carryAccounts;
    if (!isServerInstallation() && whole < 4 && QFileInfo::exists(workgroupPath)) {
        newWorkgroup = workgroupPath.left(workgroupPath.size() - 4) + "_NEW.MDW";
        if (QFileInfo::exists(newWorkgroup) && !QFile::remove(newWorkgroup))
            return fail("Path/File access error: " + newWorkgroup);
        emit SendMessage("Upgrade: Creating system security file at (" + workgroupPath + ")");
    }
    Failure f;
    resultMade = true;
    if (isServerInstallation()) {
        if (!createServerDatabaseAndWorkgroup(mResultDB, workgroupPath, f, false))
            return fail("Error: " + rebuildNum(f.number) + " " + f.description);
    } else if (!newWorkgroup.isEmpty()) {
        if (!createSqliteDatabaseAndWorkgroup(mResultDB, newWorkgroup, f))
            return fail("Error: " + rebuildNum(f.number) + " " + f.description);
    } else {
        emit SendMessage("Creating KZV database file at (" + mResultDB + ")");
        {
            Connection create;
            if (!create.openFile(mResultDB, true) || !create.execute("PRAGMA user_version = 0"))
                return fail("Could not create " + mResultDB + ". Please contact the program vendor.");
        }
        auto cn = std::make_unique<Connection>();
        if (!cn->open(mResultDB, workgroupPath, adminUser(), adminPassword()))
            return fail("Error: " + rebuildNum(kRebuildDbError) + " " + cn->lastError());
        mTarget = std::move(cn);
    }
    if (!mTarget || !mTarget->isOpen())
        return fail("Could not create " + mResultDB + ". Please contact the program vendor.");

    // ---- tables ----
    if (!AssessDifferences())
        return fail("The existing database could not be compared with its definition.");
    long total = 0;
    for (const QStringList* list : {&mTablesNoChange, &mTablesFromPreviousInstall, &mTablesNotFound,
                                    &mTablesDifferentDefs})
        for (const QString& t : *list)
            total += t.isEmpty() ? 0 : lTableRecordCount(mSource.get(), t);
    emit ProgressBarMax(total);
    stage("copy");
    if (!mTarget->beginTransaction())
        return fail("Error: " + rebuildNum(kRebuildDbError) + " " + mTarget->lastError());
    if (!CopyUnchangedTables() || !CopyPreviousTables() || !tbl_CreateUnfoundTables() ||
        !tbl_ConvertTablesWithDifferentDefs()) {
        mTarget->rollbackTransaction();
        return fail("Errors were reported copying the tables.");
    }
    if (!mTarget->commitTransaction())
        return fail("Error: " + rebuildNum(kRebuildDbError) + " " + mTarget->lastError());

    // ---- library tables of the earlier layout, before the steps read the library ----
    // Only a database that still holds such tables is converted: the
    // conversion rewrites what it finds, and a current library must stay as it is.
    if (hasOldLibraryTables(mTablesFromPreviousInstall) && !ConvertOldLibrary())
        return fail("The library tables of the earlier layout could not be converted.");

    // ---- accounts of a replaced workgroup ----
    if (!newWorkgroup.isEmpty() && !carryWorkgroupAccounts(workgroupPath, newWorkgroup, err))
        return fail("The accounts of the old workgroup could not be carried over: " + err);

    // ---- version steps ----
    stage("steps");
    if (!UpdateDatabaseStructure())
        return fail("The database could not be upgraded.");
    if (mTarget->backend() == Backend::PostgreSQL) {
        if (!serverroles::applyTableRights(*mTarget, mTarget->serverLink().database, &err) ||
            !carryServerAccounts(err))
            return fail("Error: " + rebuildNum(kRebuildDbError) + " " + err);
    } else if (!grantGroupRights(newWorkgroup.isEmpty() ? workgroupPath : newWorkgroup, err)) {
        return fail("Error: " + rebuildNum(kRebuildDbError) + " " + err);
    }

    // ---- archive ----
    stage("archive");
    mSource.reset();
    if (mPlaceLater) {
        // The caller copies the result beside the source first and renames
        // after; the result stays open for the pictures it brings in first
        // (a second log-on would check the password again), and the caller
        // closes it before the copy. The source stays held until it is archived.
        mPendingWorkgroup = newWorkgroup;
        mGenerateSucceeded = true;
        emit OnFinishUpdate();
        return true;
    }
    mTarget.reset();
    if (!newWorkgroup.isEmpty()) {
        const QString kept = workgroupPath.left(workgroupPath.size() - 4) + "_DAO.MDW";
        if (QFileInfo::exists(kept) && !QFile::remove(kept))
            return fail("Path/File access error: " + kept);
        if (!QFile::rename(workgroupPath, kept))
            return fail("Path/File access error: " + workgroupPath);
        movedWorkgroup = kept;
        if (!QFile::rename(newWorkgroup, workgroupPath))
            return fail("Path/File access error: " + newWorkgroup);
    }
    const QString archive = archiveNameFor(mExistingDB, mCurrentDBVersion);
    if (!moveToArchive(mExistingDB, archive, isServerInstallation() ? mServerLink.database : mExistingDB, err)) {
        // The source must stay usable: it is still in place and unchanged.
        return fail(err);
    }
    emit SendMessage(mExistingDB + " archived as " + archive + ".");
    mGenerateSucceeded = true;
    emit OnFinishUpdate();
    return true;
}

bool CKZVDBUpdate::carryWorkgroupAccounts(const QString& oldPath, const QString& newPath, QString& error)
{
    platform::db::WorkgroupFile from(oldPath);
    platform::db::WorkgroupFile to(newPath);
    if (!from.isOpen() || !to.isOpen()) {
        error = from.isOpen() ? to.lastError() : from.lastError();
        return false;
    }
    for (const QString& g : from.groups())
        if (!to.hasGroup(g) && !to.addGroup(g)) {
            error = to.lastError();
            return false;
        }
    for (const QString& a : from.accounts()) {
        const QString up = a.trimmed().toUpper();
        if (up == "CREATOR" || up == "ADMIN" || up == "ENGINE")
            continue;
        // The password hash goes over as it is: nobody has to be given a new password.
        if (!to.hasAccount(a) && !to.addAccountWithHash(a, from.passwordHash(a))) {
            error = to.lastError();
            return false;
        }
        for (const QString& g : from.groupsOf(a))
            if (!to.isMember(a, g) && !to.addMember(a, g)) {
                error = to.lastError();
                return false;
            }
    }
    return true;
}

bool CKZVDBUpdate::carryServerAccounts(QString& error)
{
    // The server's roles are shared; the new database gets every group of the
    // old one (those of the practice's own and the roles that hold accounts
    // back from writing or deleting) with their members, who keep their
    // passwords, and the triggers that hold them to their permissions.
    const auto store = platform::db::AccountStore::forConnection(*mTarget);
    if (!store) {
        error = "The new database is not open.";
        return false;
    }
    if (!store->carryAccountsFrom(mSource->serverLink().database)) {
        error = store->lastError();
        return false;
    }
    return true;
}

bool CKZVDBUpdate::grantGroupRights(const QString& workgroupPath, QString& error)
{
    // Accounts reach the tables through their groups; the administrator has every right.
    platform::db::WorkgroupFile wg(workgroupPath);
    if (!wg.isOpen()) {
        error = wg.lastError();
        return false;
    }
    const QStringList groups = wg.groups();
    for (const QString& t : mTarget->tables()) {
        if (!wg.setRights("Admin", t, platform::db::FullRights)) {
            error = wg.lastError();
            return false;
        }
        for (const QString& g : groups)
            if (wg.rights(g, t) == 0 && !wg.setRights(g, t, platform::db::FullRights)) {
                error = wg.lastError();
                return false;
            }
    }
    return true;
}

bool CKZVDBUpdate::copyResourceRowsInto(const QString& name)
{
    // The patient field rows of a practice are its own: the catalogue's rows never join them.
    if (sameName(name, "DBFields") || !mResource->hasTable(name))
        return true;
    // A practice's print configurations and styles are its own too: the
    // catalogue's rows go only into a table it left empty. Merged by key they
    // would hang the catalogue's attributes on the practice's styles, and below
    // version 4 they would keep the version-4 step from making the prescription
    // configuration and the other document types' styles from the practice's.
    if ((sameName(name, "printconfig") || sameName(name, "style_names") || sameName(name, "style_attr")) &&
        lTableRecordCount(mTarget.get(), name) > 0)
        return true;
    QString err;
    if (!CopyTableRows(name, &err) && !err.isEmpty()) {
        emit SystemException("RSC data for table " + name + " not copied successfully.");
        emit SystemException("Error in CopyTableRows: " + err);
        return false;
    }
    emit SendMessage("RSC data for table " + name + " copied successfully.");
    return true;
}

bool CKZVDBUpdate::CopyUnchangedTables()
{
    for (const QString& name : mTablesNoChange) {
        if (name.isEmpty())
            continue;
        emit SendMessage("Copying data for table " + name + ".");
        if (!CopyTable(mSource.get(), mTarget.get(), name, name, false)) {
            emit SystemException("Unchanged Table " + name + " not copied successfully.");
            return false;
        }
        for (const tableStructure& t : *mDefinition) {
            QString why;
            if (t.tablename == name && !addMissingIndexes(*mTarget, name, t, why)) {
                emit SystemException("Unchanged Table " + name + ", index: " + why);
                return false;
            }
        }
        emit SendMessage("Unchanged Table " + name + " copied successfully.");
        emit OnProgress();
        if (!copyResourceRowsInto(name))
            return false;
    }
    emit SendMessage("Unchanged tables copied successfully.");
    return true;
}

bool CKZVDBUpdate::CopyPreviousTables()
{
    for (const QString& name : mTablesFromPreviousInstall) {
        if (name.isEmpty())
            continue;
        if (!CopyTable(mSource.get(), mTarget.get(), name, name, false)) {
            emit SystemException("Previous Table " + name + " not copied successfully.");
            return false;
        }
        emit SendMessage("Previous Table " + name + " copied successfully.");
        emit OnProgress();
    }
    emit SendMessage("Previous tables copied successfully.");
    return true;
}

bool CKZVDBUpdate::tbl_CreateUnfoundTables()
{
    for (const QString& name : mTablesNotFound) {
        if (name.isEmpty())
            continue;
        for (const tableStructure& t : *mDefinition) {
            if (t.tablename != name)
                continue;
            if (!CreateTable(name, t)) {
                emit SystemException("Table " + name + " not created successfully.");
                return false;
            }
            emit SendMessage("Table " + name + " created successfully.");
            emit SendMessage("Copying RSC data for table " + name + ".");
            InputRSData(name);
            emit SendMessage("RSC data for table " + name + " copied successfully.");
            break;
        }
        emit OnProgress();
    }
    return true;
}

bool CKZVDBUpdate::tbl_ConvertTablesWithDifferentDefs()
{
    Connection* src = mSource.get();
    Connection* cn = mTarget.get();
    QElapsedTimer pump;
    for (const QString& name : mTablesDifferentDefs) {
        if (name.isEmpty())
            continue;
        const tableStructure* def = nullptr;
        for (const tableStructure& t : *mDefinition)
            if (t.tablename == name)
                def = &t;
        if (!def)
            continue;
        auto fail = [&](const QString& why) {
            emit SystemException("Error in tbl_ConvertTablesWithDifferentDefs: " + rebuildNum(kRebuildDbError) + " " + why);
            emit SystemException("Errors  were reported converting tables.");
            return false;
        };
        const QString sourceTable = src->catalogTableName(name);
        const QList<ColumnInfo> sourceColumns = src->columnInfo(sourceTable);
        // A column that took Null in the old database keeps taking it where the
        // definition gives it only a non-unique index (an ungrouped field's
        // group, which the version-5 step fills in); the index is still made.
        tableStructure made = *def;
        made.Fields = newFieldCollection();
        QStringList laterIndexes;
        for (fieldStructure fld : *def->Fields) {
            if (fld.indexed >= 3)
                for (const ColumnInfo& c : sourceColumns)
                    if (sameName(c.name, fld.FieldName) && c.nullable) {
                        fld.indexed = 0;
                        laterIndexes << fld.FieldName;
                    }
            // A uniquely indexed column the old table lacks has no value in
            // its rows: it is made without its index, and the version step
            // that gives the rows their values makes the index (a delivery's
            // item key).
            if (fld.indexed == 1 && std::none_of(sourceColumns.begin(), sourceColumns.end(), [&](const ColumnInfo& c) {
                    return sameName(c.name, fld.FieldName);
                }))
                fld.indexed = 0;
            made.Fields->append(fld);
        }
        if (!CreateTable(name, made))
            return fail("Table " + name + " not created successfully.");
        for (const QString& column : laterIndexes) {
            QString why;
            if (!cn->createIndex(cn->catalogTableName(name), {name + "_" + column, false, false, {column}}, &why))
                return fail("Table " + name + ", index on " + column + ": " + why);
        }
        // Columns the definition does not name stay: configured patient
        // columns and packed lists that the version steps still read.
        for (const ColumnInfo& c : sourceColumns) {
            bool named = false;
            for (const fieldStructure& fld : *def->Fields)
                named = named || sameName(fld.FieldName, c.name);
            if (named)
                continue;
            QString why;
            const QString type = c.typeWord.isEmpty() ? QStringLiteral("dbMemo") : c.typeWord;
            if (!cn->addColumn(name, ColumnSpec{c.name, type, c.size, 0}, &why))
                return fail("Table " + name + ", column " + c.name + ": " + why);
        }
        emit SendMessage("Table " + name + " created successfully.  Copying data...");
        const QString target = cn->catalogTableName(name);
        const QList<ColumnInfo> targetColumns = cn->columnInfo(target);
        const QString key = szPrimaryKeyColumn(cn, target);
        int keyType = 0;
        // Source column -> target column.
        QList<QPair<int, int>> pairs;
        QStringList names, marks;
        int keyIndex = -1;
        for (int i = 0; i < sourceColumns.size(); ++i)
            for (int j = 0; j < targetColumns.size(); ++j)
                if (sameName(sourceColumns[i].name, targetColumns[j].name)) {
                    pairs << qMakePair(i, j);
                    names << cn->quoteIdentifier(targetColumns[j].name);
                    marks << "?";
                    if (targetColumns[j].name == key) {
                        keyIndex = pairs.size() - 1;
                        keyType = adoTypeOf(targetColumns[j].typeWord);
                    }
                }
        if (!key.isEmpty() && keyIndex < 0) {
            for (const ColumnInfo& c : targetColumns)
                if (c.name == key)
                    keyType = adoTypeOf(c.typeWord);
            names << cn->quoteIdentifier(key);
            marks << "?";
        }
        const QString insert = "INSERT INTO " + cn->quoteIdentifier(target) + " (" + names.join(",") + ") VALUES (" +
                               marks.join(",") + ")";
        platform::db::Recordset rs;
        QString err;
        if (!rs.open(*src, "SELECT * FROM " + src->quoteIdentifier(sourceTable), {},
                     platform::db::Recordset::ForwardOnly, &err))
            return fail(err);
        long row = 0;
        while (!rs.eof()) {
            ++row;
            QVariantList values;
            for (const auto& [i, j] : pairs) {
                QVariant out;
                QString reason;
                const QVariant in = rs.value(rs.indexOf(sourceColumns[i].name));
                if (!ConvertFieldValue(sourceColumns[i], targetColumns[j], in, &out, &reason))
                    return fail("Table " + name + ", row " + rebuildNum(row) + ", column " + targetColumns[j].name + ": " +
                                reason);
                values << out;
            }
            auto emptyKey = [](const QVariant& v) { return v.isNull() || v.toString().isEmpty(); };
            if (!key.isEmpty() && (keyIndex < 0 || emptyKey(values[keyIndex]))) {
                bool ok = false;
                QString why;
                const QVariant k = GetNewDBKeyFieldValue(target, key, key == "ID" ? 4 : keyType, &ok, &why);
                if (!ok)
                    return fail("Table " + name + ", row " + rebuildNum(row) + ", column " + key + ": " + why);
                if (keyIndex < 0)
                    values << k;
                else
                    values[keyIndex] = k;
            }
            if (!cn->execute(insert, values))
                return fail("Table " + name + ", row " + rebuildNum(row) + ": " + cn->lastError());
            emit OnProgress();
            pumpNow(pump);
            rs.moveNext();
        }
        // Rows that broke off are a copy that failed, never a shorter table.
        if (rs.broken())
            return fail("Table " + name + ", after row " + rebuildNum(row) + ": " + rs.brokenError());
        rs.close();
        if (!copyResourceRowsInto(name))
            return false;
        emit SendMessage("Table " + name + " converted successfully.");
    }
    emit SendMessage("All new tables created and RSC data converted successfully.");
    return true;
}
