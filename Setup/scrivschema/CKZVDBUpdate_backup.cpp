// Backup and compaction of a database.
//
// A file database is copied compacted (VACUUM INTO) into a new file beside its
// destination, checked (integrity and the row count of every table against the
// source, read under a write lock so nothing changes meanwhile), flushed to
// disk, and only then renamed over the destination. With restore the database
// is compacted in place (VACUUM) once that checked copy exists, and the copy
// goes again: other workstations may have the database open, and a file renamed
// over theirs would leave them writing to the old one. SQLite's own locking
// makes them wait while it runs.
//
// A server database is backed up with the server's dump program (an argument
// vector; the password only in the child's environment) and compacted with a
// plain VACUUM (ANALYZE), which does not lock the workstations out as FULL does.
//
// Copies are made private (owner, or the installation's group) before their first byte.
// A copy in the making is held by its process; copies of the same name that
// nobody holds were left by a stopped backup and go before the next one.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "CKZVDBUpdate.h"
#include "PracticeDatabase.h"
#include "ServerRoles.h"
#include "settings.h"

using platform::db::Connection;

namespace {
// Why a dump of a server database named by its address may not go to
// `folder`: it lies in the practice folder the machine settings' THE_DATABASE
// names, and that folder does not hold the practice. Empty when it may.
QString serverDumpFolderAway(const QString& folder)
{
    QString theDatabase;
    platform::settings::machineGet("Scrivana", "THE_DATABASE", theDatabase);
    const QFileInfo named(QDir::cleanPath(theDatabase.trimmed().replace('\\', '/')));
    if (!named.isAbsolute() || named.fileName().compare("scrivmain.mdb", Qt::CaseInsensitive) != 0 ||
        QFileInfo(named.absolutePath()).fileName().compare("Database", Qt::CaseInsensitive) != 0)
        return {};
    return platform::settings::practicePathRefusal(QFileInfo(named.absolutePath()).absolutePath(), folder);
}

constexpr long kBackupDbError = -2147467259;

QString backupNum(long n) { return QString::number(n); }

// A plain file name: no folder part, not "." or "..".
bool isPlainFileName(const QString& name)
{
    return !name.trimmed().isEmpty() && !name.contains('/') && !name.contains('\\') && name != "." &&
           name != ".." && !name.contains(QChar(0));
}

// Makes sure the bytes of a file (or the entries of a folder) are on disk.
bool syncToDisk(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDWR);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Replaces `target` by `source` in one step (both in the same folder).
bool renameOver(const QString& source, const QString& target, QString& error)
{
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    syncToDisk(QFileInfo(target).absolutePath(), true);
    return true;
}

// A name for the new copy in a folder, hidden and unique.
QString partFileName(const QString& folder, const QString& name)
{
    return folder + "/." + name + "." + QUuid::createUuid().toString(QUuid::Id128).left(12) + ".part";
}

// A copy in the making is held (flock) by the process that makes it, from its
// first moment until it is renamed or removed; the lock goes with the process.
class HeldPart {
public:
    HeldPart() = default;
    HeldPart(const HeldPart&) = delete;
    HeldPart& operator=(const HeldPart&) = delete;
    ~HeldPart()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    // Creates the file (a new one only), private as the settings layer makes files.
    bool create(const QString& path, QString* why)
    {
        mFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (mFd < 0 || ::flock(mFd, LOCK_EX | LOCK_NB) != 0) {
            *why = path + ": " + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        return platform::settings::createPrivateFile(path, why);
    }

private:
    int mFd = -1;
};

// Removes the copies of `name` in the folder that nobody holds: a backup
// stopped on the way (a killed job, a power cut) left them, and with them the
// journal the database engine keeps beside a copy it writes.
void removeStaleParts(const QString& folder, const QString& name)
{
    const QString prefix = "." + name + ".";
    const QString journal = "-journal";
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        const bool isJournal = entry.endsWith(".part" + journal);
        if (!entry.startsWith(prefix) || !(entry.endsWith(".part") || isJournal))
            continue;
        const QString path = folder + "/" + (isJournal ? entry.chopped(journal.size()) : entry);
        if (!QFileInfo::exists(path)) {
            QFile::remove(folder + "/" + entry);
            continue;
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            QFile::remove(path);
            QFile::remove(path + journal);
        }
        ::close(fd);
    }
}

// The server's program of that name: on the path, else in the installed server's folders.
QString serverTool(const QString& name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    const QStringList versions = QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                                         QDir::Name | QDir::Reversed);
    for (const QString& v : versions) {
        const QString path = "/usr/lib/postgresql/" + v + "/bin/" + name;
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

// A copy of a database that cannot be read as a practice database would be
// no backup, and would take the place of one that is: the one there stays.
QString damagedSourceText(const QString& damage, const QString& backup)
{
    QString text = "The database cannot be read as a practice database (" + damage.trimmed() +
                   "): a copy of it would be no backup.";
    if (backup.isEmpty())
        return text + " It was not compacted.";
    return text + (QFileInfo::exists(backup) ? " The backup " + backup + " is kept as it was."
                                             : QString(" No backup was made."));
}

// The first lines of a program's complaint.
QString firstLines(const QByteArray& text)
{
    QStringList lines = QString::fromLocal8Bit(text).trimmed().split('\n');
    while (lines.size() > 3)
        lines.removeLast();
    return lines.join(" ");
}

// The rows of the practice's record tables in a backup file, by table name in
// lower case; false when the file is no practice database (no backup to keep).
bool fileRecordRows(const QString& path, CKZVDBUpdate::RecordRows& rows)
{
    Connection cn;
    if (!cn.openFile(path, false) || !platform::db::practiceDatabaseDamage(cn).isEmpty())
        return false;
    for (const QString& t : platform::db::recordTables()) {
        bool ok = false;
        const QVariant n = cn.scalar("SELECT count(*) FROM " + cn.quoteIdentifier(cn.catalogTableName(t)), {}, &ok);
        if (!ok)
            return false;
        rows.insert(t.toLower(), n.toLongLong());
    }
    return true;
}

// What a copy lacks of the backup it would replace: the record tables that the
// backup holds rows of and the copy none (or not at all).
QStringList lackedRecords(const CKZVDBUpdate::RecordRows& backup, const CKZVDBUpdate::RecordRows& copy)
{
    QStringList lacked;
    for (const QString& t : platform::db::recordTables()) {
        const qlonglong had = backup.value(t.toLower());
        if (had > 0 && copy.value(t.toLower()) == 0)
            lacked << "table " + t + " (" + QString::number(had) + (had == 1 ? " row" : " rows") +
                          " in the backup, none in the copy)";
    }
    return lacked;
}
}  // namespace

bool CKZVDBUpdate::placeBackup(const QString& part, const QString& target, const RecordRows* earlier,
                               const RecordRows& copy, Failure& f)
{
    // A copy that lacks records the backup there holds (a table emptied) does
    // not take its place alone: the backup is kept beside it, under a name of its own.
    QString kept;
    QStringList lacked;
    if (earlier)
        lacked = lackedRecords(*earlier, copy);
    if (!lacked.isEmpty()) {
        kept = platform::db::keptBackupPath(target);
        if (!QFile::rename(target, kept)) {
            QFile::remove(part);
            f = {75, "Path/File access error: the backup " + target + " holds records the copy lacks (" +
                         lacked.join("; ") + "), and it could not be kept as " + kept +
                         ". The backup is kept as it was; no copy was made."};
            return false;
        }
    }
    QString why;
    if (!renameOver(part, target, why)) {
        QFile::remove(part);
        if (!kept.isEmpty())
            QFile::rename(kept, target);
        f = {75, "Path/File access error: " + target + ": " + why};
        return false;
    }
    if (!kept.isEmpty())
        emit SendMessage("The earlier backup held records that this one lacks (" + lacked.join("; ") +
                         "): it is kept as " + kept + ", and this backup is " + target + ".");
    return true;
}

std::function<void(const QString&)>& CKZVDBUpdate::afterCopyHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

bool CKZVDBUpdate::BackupDatabase(const QString& pstrSourceDB, const QString& pstrDestDir, const QString& pstrDestDB,
                                  bool pRestore)
{
    Failure f;
    QString destDir = pstrDestDir;
    if (destDir.endsWith('/') || destDir.endsWith('\\'))
        destDir.chop(1);
    // A server database may be named by its address (a log-on to the server by its name).
    platform::db::ServerLink address;
    const bool byAddress = platform::db::readServerAddress(pstrSourceDB, address);
    const QString source = byAddress ? pstrSourceDB : QFileInfo(pstrSourceDB).absoluteFilePath();
    bool ok = false;
    if (!isPlainFileName(pstrDestDB)) {
        f = {52, "Bad file name or number: " + pstrDestDB};
    } else if (pstrSourceDB.isEmpty() || (!byAddress && !QFileInfo(source).isFile())) {
        f = {53, "File not found: " + pstrSourceDB};
    } else if (!pRestore && destDir.isEmpty()) {
        f = {76, "Path not found: the destination folder is not specified."};
    } else if (const QString away = !pRestore && byAddress ? serverDumpFolderAway(destDir) : QString();
               !away.isEmpty()) {
        // A server database named by its address keeps its dumps in the
        // practice folder the machine settings name: never in its place on
        // this computer's own disk (the empty mount point of a share not mounted).
        f = {76, "Path not found: " + destDir + ": " + away};
    } else if (!pRestore && !QFileInfo(destDir).isDir() &&
               !(QDir().mkdir(destDir) && platform::settings::makePrivateFolder(destDir))) {
        // One level only: a folder whose parent is missing is an error.
        f = {76, "Path not found: " + destDir};
    } else if (!pRestore && QFileInfo(destDir + "/" + pstrDestDB).absoluteFilePath() == source) {
        f = {75, "Path/File access error: the copy would replace the database itself."};
    } else if (!pRestore && platform::db::isLinkFile(destDir + "/" + pstrDestDB)) {
        // A server installation's link file is never replaced by a copy.
        f = {75, "Path/File access error: " + destDir + "/" + pstrDestDB + " names a server database."};
    } else if (byAddress || platform::db::isLinkFile(source)) {
        ok = backupServerDatabase(source, destDir, pstrDestDB, pRestore, f);
    } else {
        ok = backupFileDatabase(source, destDir, pstrDestDB, pRestore, f);
    }
    if (!ok) {
        emit SystemException((pRestore ? "Error compacting " : "Error backing up ") + pstrSourceDB + ": " +
                             backupNum(f.number) + " " + f.description);
        return false;
    }
    return true;
}

bool CKZVDBUpdate::backupFileDatabase(const QString& source, const QString& destDir, const QString& destName,
                                      bool restore, Failure& f)
{
    // The account of the database's workgroup must be able to open it.
    Connection locker;
    const QString workgroup = workgroupFileFor(source);
    const bool opened = workgroup.isEmpty() ? locker.openFile(source, false)
                                            : locker.open(source, workgroup, adminUser(), adminPassword());
    if (!opened) {
        f = {kBackupDbError, locker.lastError()};
        return false;
    }
    bool ok = false;
    if (const QString damage = platform::db::practiceDatabaseDamage(locker); !damage.isEmpty()) {
        f = {kBackupDbError, damagedSourceText(damage, restore ? QString() : destDir + "/" + destName)};
        return false;
    }
    // Nobody writes while the copy is made and checked, so the counts below
    // are those of the copy's moment and no write goes to the replaced file.
    if (!locker.beginTransaction()) {
        f = {kBackupDbError, "The database is in use: " + locker.lastError()};
        return false;
    }
    const QString folder = restore ? QFileInfo(source).absolutePath() : destDir;
    removeStaleParts(folder, destName);
    const QString part = partFileName(folder, destName);
    HeldPart held;
    auto failWith = [&](long number, const QString& description) {
        QFile::remove(part);
        locker.rollbackTransaction();
        f = {number, description};
        return false;
    };

    QList<QPair<QString, qlonglong>> counts;
    for (const QString& t : locker.tables()) {
        const QVariant n = locker.scalar("SELECT count(*) FROM " + locker.quoteIdentifier(t), {}, &ok);
        if (!ok)
            return failWith(kBackupDbError, locker.lastError());
        counts << qMakePair(t, n.toLongLong());
    }
    {
        QString why;
        if (!held.create(part, &why))
            return failWith(75, "Path/File access error: " + why);
        Connection copier;
        if (!copier.openFile(source, false) || !copier.execute("VACUUM INTO ?", {part}))
            return failWith(kBackupDbError, copier.lastError());
    }
    if (afterCopyHook())
        afterCopyHook()(part);
    {
        Connection check;
        if (!check.openFile(part, false))
            return failWith(kBackupDbError, check.lastError());
        const QVariant integrity = check.scalar("PRAGMA integrity_check", {}, &ok);
        if (!ok || integrity.toString() != "ok")
            return failWith(kBackupDbError, "The compacted copy is damaged: " +
                                          (ok ? integrity.toString() : check.lastError()));
        for (const auto& [table, count] : counts) {
            const QVariant n = check.scalar("SELECT count(*) FROM " + check.quoteIdentifier(table), {}, &ok);
            if (!ok || n.toLongLong() != count)
                return failWith(kBackupDbError, "The compacted copy does not hold every row of table " + table + ".");
        }
    }
    if (!syncToDisk(part, false))
        return failWith(75, "Path/File access error: " + part);
    if (restore) {
        // The checked copy is the way back should the compaction fail.
        locker.rollbackTransaction();
        if (!locker.execute("VACUUM")) {
            const QString kept = (destDir.isEmpty() ? folder : destDir) + "/" + destName;
            QString why;
            const bool saved = QFileInfo(kept).absoluteFilePath() != source && renameOver(part, kept, why);
            f = {kBackupDbError, "The database could not be compacted: " + locker.lastError() +
                               (saved ? " A checked copy is kept as " + kept + "." : QString())};
            if (!saved)
                QFile::remove(part);
            return false;
        }
        const QVariant integrity = locker.scalar("PRAGMA integrity_check", {}, &ok);
        if (!ok || integrity.toString() != "ok") {
            const QString kept = (destDir.isEmpty() ? folder : destDir) + "/" + destName;
            QString why;
            renameOver(part, kept, why);
            f = {kBackupDbError, "The compacted database fails its check; a checked copy is kept as " + kept + "."};
            return false;
        }
        QFile::remove(part);
        return true;
    }
    const QString target = destDir + "/" + destName;
    RecordRows copied, earlier;
    for (const auto& [table, count] : counts)
        copied.insert(table.toLower(), count);
    const bool good = QFileInfo::exists(target) && fileRecordRows(target, earlier);
    const bool placed = placeBackup(part, target, good ? &earlier : nullptr, copied, f);
    locker.rollbackTransaction();
    return placed;
}

bool CKZVDBUpdate::waitForChild(QProcess& p)
{
    if (!p.waitForStarted())
        return false;
    // The hook may serve events that read the child's end themselves.
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(100)) {
        if (mWaitingHook && p.state() != QProcess::NotRunning)
            mWaitingHook();
    }
    return true;
}

bool CKZVDBUpdate::backupServerDatabase(const QString& source, const QString& destDir, const QString& destName,
                                        bool restore, Failure& f)
{
    platform::db::ServerLink link;
    if (!platform::db::readServerLink(source, link)) {
        f = {kBackupDbError, "The server link file " + source + " cannot be read."};
        return false;
    }
    if (!serverroles::isValidDatabaseName(link.database)) {
        f = {kBackupDbError, "Invalid server database name: " + link.database};
        return false;
    }
    const QString user = adminUser();
    const QString password = adminPassword();
    if (restore) {
        // The server compacts in place; a plain VACUUM works beside the
        // workstations' sessions, where FULL would lock every table.
        Connection cn;
        // A table held by another session makes it give up rather than wait for ever.
        if (!cn.openServer(link, user, password) || !cn.execute("SET lock_timeout = 60000") ||
            !cn.execute("VACUUM (ANALYZE)")) {
            f = {kBackupDbError, cn.lastError()};
            return false;
        }
        return true;
    }

    QStringList tables;
    {
        Connection cn;
        if (!cn.openServer(link, user, password)) {
            f = {kBackupDbError, cn.lastError()};
            return false;
        }
        if (const QString damage = platform::db::practiceDatabaseDamage(cn); !damage.isEmpty()) {
            f = {kBackupDbError, damagedSourceText(damage, destDir + "/" + destName)};
            return false;
        }
        tables = cn.tables();
    }
    const QString dump = serverTool("pg_dump");
    const QString restoreTool = serverTool("pg_restore");
    if (dump.isEmpty() || restoreTool.isEmpty()) {
        f = {53, "File not found: the server's pg_dump and pg_restore programs are not installed."};
        return false;
    }
    // The password reaches the child through its own environment only.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("PGPASSWORD");
    if (!password.isEmpty())
        env.insert("PGPASSWORD", password);
    removeStaleParts(destDir, destName);
    const QString part = partFileName(destDir, destName);
    HeldPart held;
    auto failWith = [&](long number, const QString& description) {
        QFile::remove(part);
        f = {number, description};
        return false;
    };
    {
        QString why;
        if (!held.create(part, &why))
            return failWith(75, "Path/File access error: " + why);
    }

    QProcess p;
    p.setProcessEnvironment(env);
    p.start(dump, {"--format=custom", "--no-password", "--lock-wait-timeout=60000", "--host=" + link.host, "--port=" + QString::number(link.port),
                   "--username=" + user, "--file=" + part, "--dbname=" + link.database});
    if (!waitForChild(p) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0)
        return failWith(kBackupDbError, "pg_dump failed: " + firstLines(p.readAllStandardError()));

    // The dump must be readable and hold the data of every table.
    QProcess list;
    list.start(restoreTool, {"--list", part});
    if (!waitForChild(list) || list.exitStatus() != QProcess::NormalExit ||
        list.exitCode() != 0)
        return failWith(kBackupDbError, "The dump cannot be read back: " + firstLines(list.readAllStandardError()));
    const QString contents = QString::fromUtf8(list.readAllStandardOutput());
    for (const QString& t : tables) {
        const QRegularExpression entry("TABLE DATA \\S+ " + QRegularExpression::escape(t) + " ");
        if (!contents.contains(entry))
            return failWith(kBackupDbError, "The dump does not hold the data of table " + t + ".");
    }
    if (!syncToDisk(part, false))
        return failWith(75, "Path/File access error: " + part);
    const QString target = destDir + "/" + destName;
    RecordRows copied, earlier;
    QString why;
    if (!dumpRecordRows(restoreTool, part, tables, copied, why))
        return failWith(kBackupDbError, "The dump cannot be read back: " + why);
    QFile earlierFile(target);
    const bool good = earlierFile.open(QIODevice::ReadOnly) && earlierFile.read(5) == "PGDMP" &&
                      dumpRecordRows(restoreTool, target, tables, earlier, why);
    return placeBackup(part, target, good ? &earlier : nullptr, copied, f);
}

bool CKZVDBUpdate::dumpRecordRows(const QString& restoreTool, const QString& dump, const QStringList& tables,
                                  RecordRows& rows, QString& error)
{
    // The data of the record tables as text: one line a row, between the
    // table's COPY line and a line "\." (a line break in a value is written \n).
    QStringList args{"--data-only", "--file=-"};
    for (const QString& t : tables)
        if (platform::db::recordTables().contains(t, Qt::CaseInsensitive))
            args << "--table=" + t;
    args << dump;
    QProcess p;
    p.start(restoreTool, args);
    if (!p.waitForStarted()) {
        error = restoreTool + " could not be started.";
        return false;
    }
    QString table;
    qlonglong count = 0;
    auto readLines = [&] {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine();
            if (!table.isEmpty()) {
                if (line == "\\.\n" || line == "\\.") {
                    rows.insert(table, count);
                    table.clear();
                } else {
                    ++count;
                }
            } else if (line.startsWith("COPY ")) {
                // COPY public."Patients" (...) FROM stdin;
                QString name = QString::fromUtf8(line.mid(5)).section(' ', 0, 0).section('.', -1);
                name.remove('"');
                table = name.toLower();
                count = 0;
            }
        }
    };
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        readLines();
        if (mWaitingHook && p.state() != QProcess::NotRunning)
            mWaitingHook();
    }
    readLines();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = firstLines(p.readAllStandardError());
        return false;
    }
    return true;
}
