#include "Sessions.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSysInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Connection.h"
#include "settings.h"

namespace platform::db {

namespace {
QAtomicInteger<int> gEntryCounter;

QString hostName()
{
    QString host = QSysInfo::machineHostName();
    static const QRegularExpression unsafe("[^A-Za-z0-9-]");
    host.replace(unsafe, "-");
    return host.isEmpty() ? QStringLiteral("host") : host;
}

QString entriesFolder(const QString& databasePath)
{
    const QFileInfo fi(databasePath);
    return fi.absolutePath() + "/." + fi.fileName() + ".sessions";
}

// The file beside a database that an update holds while it replaces it.
QString updateHoldPath(const QString& databasePath)
{
    const QFileInfo fi(databasePath);
    return fi.absolutePath() + "/." + fi.fileName() + ".update";
}

// The server's advisory lock of an update: its two keys (beside the
// account store's, which AccountStore.h lists).
constexpr int kUpdateLockClass = 1396920923;
constexpr int kUpdateLockObject = 1;

// An entry's name: host, process and a number of this process's ("ws2.1234.0").
QString entryName(int n) { return hostName() + "." + QString::number(::getpid()) + "." + QString::number(n); }

bool isOwnEntry(const QString& name)
{
    const QStringList parts = name.split('.');
    return parts.size() == 3 && parts[0] == hostName() && parts[1] == QString::number(::getpid());
}

// The whole file as one record: a write lock held by another process is a live entry.
bool heldByAnother(int fd)
{
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    return ::fcntl(fd, F_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
}
}  // namespace

QString sessionName()
{
    const QString program = QCoreApplication::instance()
                                ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                : QStringLiteral("program");
    return program + " on " + hostName() + " #" + QString::number(::getpid());
}

SessionEntry::SessionEntry(const QString& databasePath, const QString& user)
{
    const QString folder = entriesFolder(databasePath);
    if (!QFileInfo(folder).isDir() && !settings::makePrivateFolder(folder))
        return;
    const QString name = entryName(gEntryCounter.fetchAndAddRelaxed(1));
    // Made under a name the checks pass over, held, and only then given its
    // own: an entry is never seen before it is held.
    const QString making = folder + "/." + name + ".new";
    QString why;
    if (!settings::keepPrivate(making, &why) && !QFileInfo::exists(making))
        return;
    const int fd = ::open(QFile::encodeName(making).constData(), O_RDWR | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    const QByteArray text = (user + "\n" + sessionName() + "\n").toUtf8();
    if (::fcntl(fd, F_SETLK, &lk) != 0 || ::write(fd, text.constData(), size_t(text.size())) != text.size() ||
        ::rename(QFile::encodeName(making).constData(), QFile::encodeName(folder + "/" + name).constData()) != 0) {
        ::unlink(QFile::encodeName(making).constData());
        ::close(fd);
        return;
    }
    mFd = fd;
    mPath = folder + "/" + name;
}

SessionEntry::~SessionEntry()
{
    if (mFd < 0)
        return;
    ::unlink(QFile::encodeName(mPath).constData());
    ::close(mFd);
}

bool otherSessions(Connection& cn, QStringList* sessions, QString* error)
{
    sessions->clear();
    if (cn.backend() == Backend::PostgreSQL) {
        // Workers of the server itself are no sessions (they have no user);
        // this process's own log-ons carry its name. A role that may not see
        // all of another's session (neither a superuser nor a reader of all
        // statistics) still sees its user and program name, not its kind,
        // address or start.
        QSqlQuery q(cn.database());
        const bool ok = q.prepare("SELECT usename, host(client_addr), application_name FROM pg_stat_activity "
                                  "WHERE datname = current_database() AND usename IS NOT NULL "
                                  "AND coalesce(backend_type, 'client backend') = 'client backend' "
                                  "AND pid <> pg_backend_pid() AND coalesce(application_name, '') <> ? "
                                  "ORDER BY pid") &&
                        (q.addBindValue(sessionName()), q.exec());
        if (!ok) {
            *error = errorText(q.lastError());
            return false;
        }
        while (q.next()) {
            QString who = q.value(0).toString();
            if (!q.value(1).toString().isEmpty())
                who += " at " + q.value(1).toString();
            if (!q.value(2).toString().isEmpty())
                who += " (" + q.value(2).toString() + ")";
            *sessions << who;
        }
        return true;
    }
    if (cn.backend() != Backend::SQLite) {
        *error = "The sessions of this database cannot be listed.";
        return false;
    }
    const QString folder = entriesFolder(cn.databasePath());
    const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString name = fi.fileName();
        if (name.startsWith('.')) {
            // One being made, or left half made by a program that ended.
            if (fi.lastModified().toUTC() < anHourAgo)
                QFile::remove(fi.filePath());
            continue;
        }
        if (isOwnEntry(name))
            continue;
        const int fd = ::open(QFile::encodeName(fi.filePath()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;  // closed meanwhile
        if (!heldByAnother(fd)) {
            ::close(fd);
            QFile::remove(fi.filePath());
            continue;
        }
        QByteArray text(4096, '\0');
        const ssize_t n = ::read(fd, text.data(), size_t(text.size()));
        ::close(fd);
        const QStringList lines = QString::fromUtf8(text.left(n > 0 ? int(n) : 0)).split('\n');
        *sessions << lines.value(0) + " (" + lines.value(1) + ")";
    }
    return true;
}

QString archivedFor(Connection& cn)
{
    if (!cn.isOpen() || !cn.hasTable("ProgUtils"))
        return {};
    return cn.scalar("SELECT [Value] FROM ProgUtils WHERE [Key]=?", {QString::fromLatin1(kArchivedForKey)})
        .toString()
        .trimmed();
}

QString archivedText(const QString& user, const QString& what)
{
    return user + ", " + what + ": an upgrade has archived the database you are working in.";
}

QString logOnAgainText(const QString& current)
{
    return "log on again to the practice's database (now " + current + ")";
}

QString archivedChangeText(const QString& user, const QString& record, const QString& kept,
                           const QString& closeWhat, const QString& current)
{
    return archivedText(user, record + " cannot be changed or saved") + "  \r\n " + kept + "\r\n Please close " +
           closeWhat + " without saving, " + logOnAgainText(current) + " and make your changes there.";
}

UpdateHold::~UpdateHold() { release(); }

bool UpdateHold::take(Connection& cn, QString* error)
{
    release();
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (cn.backend() == Backend::PostgreSQL) {
        // A session lock, not the transaction's: it outlasts the transactions
        // the update runs on this session and ends with the session.
        QSqlQuery q(cn.database());
        if (!q.exec(QString("SELECT pg_catalog.pg_try_advisory_lock(%1, %2)")
                        .arg(kUpdateLockClass)
                        .arg(kUpdateLockObject)) ||
            !q.next())
            return failed("The database could not be held for the update: " + errorText(q.lastError()));
        if (!q.value(0).toBool()) {
            const QString who = updateUnderWay(cn);
            return failed("Another update of this database is under way" + (who.isEmpty() ? QString() : " (" + who + ")") +
                          ".");
        }
        mConnection = &cn;
        return true;
    }
    if (cn.backend() != Backend::SQLite)
        return true;  // an outside source is never updated
    const QString path = updateHoldPath(cn.databasePath());
    QString why;
    if (!settings::keepPrivate(path, &why) && !QFileInfo::exists(path))
        return failed("The database could not be held for the update: " + path + " cannot be made (" + why + ").");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return failed("The database could not be held for the update: " + path + " cannot be opened.");
    // A lock of this open file, not of the process: a look at the file from
    // this process (its own log-on) neither ends it nor passes it by.
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lk) != 0) {
        ::close(fd);
        const QString who = updateUnderWay(cn);
        return failed("Another update of this database is under way" + (who.isEmpty() ? QString() : " (" + who + ")") +
                      ".");
    }
    const QByteArray text = (sessionName() + "\n").toUtf8();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size()) {
        ::close(fd);
        return failed("The database could not be held for the update: " + path + " cannot be written.");
    }
    mFd = fd;
    mPath = path;
    return true;
}

void UpdateHold::release()
{
    if (mConnection) {
        if (mConnection->isOpen()) {
            QSqlQuery q(mConnection->database());
            q.exec(QString("SELECT pg_catalog.pg_advisory_unlock(%1, %2)").arg(kUpdateLockClass).arg(kUpdateLockObject));
        }
        mConnection = nullptr;
    }
    if (mFd >= 0) {
        // Emptied before it is let go: a log-on that opens it meanwhile finds no update named.
        [[maybe_unused]] const int emptied = ::ftruncate(mFd, 0);
        ::close(mFd);
        mFd = -1;
        mPath.clear();
    }
}

QString updateUnderWay(Connection& cn)
{
    if (!cn.isOpen())
        return {};
    if (cn.backend() == Backend::PostgreSQL) {
        // Every role sees the server's locks and each session's program name.
        QSqlQuery q(cn.database());
        if (!q.exec(QString("SELECT coalesce(a.application_name, '')::text FROM pg_catalog.pg_locks l"
                            " LEFT JOIN pg_catalog.pg_stat_activity a ON a.pid = l.pid"
                            " WHERE l.locktype = 'advisory' AND l.granted AND l.classid = %1 AND l.objid = %2"
                            " AND l.objsubid = 2 AND l.pid <> pg_catalog.pg_backend_pid()"
                            " AND l.database = (SELECT d.oid FROM pg_catalog.pg_database d"
                            " WHERE d.datname = pg_catalog.current_database())")
                        .arg(kUpdateLockClass)
                        .arg(kUpdateLockObject)) ||
            !q.next())
            return {};
        const QString who = q.value(0).toString();
        return who.isEmpty() ? QStringLiteral("an update") : who;
    }
    if (cn.backend() != Backend::SQLite)
        return {};
    const int fd = ::open(QFile::encodeName(updateHoldPath(cn.databasePath())).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct flock lk = {};
    lk.l_type = F_RDLCK;
    lk.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &lk) != 0 || lk.l_type == F_UNLCK) {
        ::close(fd);
        return {};
    }
    QByteArray text(1024, '\0');
    const ssize_t n = ::read(fd, text.data(), size_t(text.size()));
    ::close(fd);
    const QString who = QString::fromUtf8(text.left(n > 0 ? int(n) : 0)).section('\n', 0, 0).trimmed();
    return who.isEmpty() ? QStringLiteral("an update") : who;
}

QString updateUnderWayText(const QString& who)
{
    return "An update of the practice's database is under way (" + who +
           "): it takes no log-ons until the update has finished. Log on again once it has.";
}

}  // namespace platform::db
