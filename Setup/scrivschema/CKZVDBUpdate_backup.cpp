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
// A backup is measured by the one it replaces, by what that one holds itself:
// every table that holds what the practice made (its records, its NIP groups,
// fields and values, its users' settings, letterheads and styles, its
// templates and library rows: all but the tables whose rows come and go by
// design). The programs never delete a patient or a document (they mark it):
// those are measured by their records, so that a lost one is a loss whatever
// was written since, each by its key and what it is (a patient by her names
// and birth date, a document by its patient and its saves, which only raise
// its stamp): a key another record took since is no holding. A patient's
// names or birth date corrected under her number, her documents the same, is
// no loss: it is said with both, and the backup before goes dated as any. The other
// tables have rows deleted on any working day: they are measured by their
// rows' number. A copy that lacks a patient or a document, lacks a table that
// held rows (the values table of a field group deleted since included; a
// table an upgrade dropped by design not), or holds fewer rows of one, leaves
// it kept beside the copy, and says so; so does a backup there that cannot be
// read. The patients and documents it was kept for are named beside it: a
// kept backup stays until a newer backup holds all it holds, each of those as
// it was: the only copy of what the practice lost is never given up by a
// day's ordinary work.
// Any other backup there stays beside the copy, named by its date: the latest
// backup of each of the last days on which the practice backed up stays, so
// that damage that leaves every key and count whole (a value overwritten)
// never leaves the latest backup the only one. Any other dated one goes once
// the backups that stay hold all it holds, and is said. A backup's date is the
// one in its name, which a folder copied without its files' times keeps.
//
// Copies are made private (owner, or the installation's group) before their first byte.
// A copy in the making is held by its process; copies of the same name that
// nobody holds were left by a stopped backup and go before the next one.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <list>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "CKZVDBUpdate.h"
#include "PracticeDatabase.h"
#include "Recordset.h"
#include "ServerDump.h"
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

// Removes a file; false, with the system's reason, when it cannot.
bool removeFile(const QString& path, QString& why)
{
    if (std::remove(QFile::encodeName(path).constData()) == 0)
        return true;
    why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// The corrections a backup names; the rest it counts.
constexpr int kCorrectionsNamed = 10;

// "1 kept backup", "2 kept backups".
QString keptCount(qsizetype n)
{
    return QString::number(n) + (n == 1 ? " kept backup" : " kept backups");
}
// "1 dated backup", "2 dated backups".
QString datedCount(qsizetype n)
{
    return QString::number(n) + (n == 1 ? " dated backup" : " dated backups");
}

// A size as a person reads it.
QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// A server's dumps that an earlier version named as database files
// ("scrivmain.mdb", "scrivmain-kept-<time>.mdb") beside a backup named as a
// dump take names of the dump's kind: the one in its place becomes the
// backup there (or, with one there already, a kept one), the kept ones keep
// their time. Said, one "<old> is now <new>" each.
QStringList nameDumpsAsDumps(const QString& target)
{
    const QFileInfo fi(target);
    if (fi.suffix().compare("dump", Qt::CaseInsensitive) != 0)
        return {};
    const QString suffix = "." + fi.suffix();
    const QString earlier = fi.absolutePath() + "/" + fi.completeBaseName() + ".mdb";
    QStringList renamed;
    for (const QString& old : platform::db::keptBackupsOf(earlier)) {
        if (!platform::db::isServerDump(old))
            continue;
        const QString base = fi.absolutePath() + "/" + QFileInfo(old).completeBaseName();
        QString now = base + suffix;
        for (int n = 1; QFileInfo::exists(now); ++n)
            now = base + "-" + QString::number(n) + suffix;
        if (QFile::rename(old, now))
            renamed << old + " is now " + now;
    }
    if (platform::db::isServerDump(earlier)) {
        const QString now = QFileInfo::exists(target) ? platform::db::keptBackupPath(target) : target;
        if (QFile::rename(earlier, now))
            renamed << earlier + " is now " + now;
    }
    return renamed;
}
// Whether a copy placed as `target` has a backup to be measured against: the
// one there, or one kept or dated beside it. (Without, it need not be read at all.)
bool hasBackupsToMeasure(const QString& target)
{
    return QFileInfo::exists(target) || !platform::db::keptBackupsOf(target).isEmpty() ||
           !platform::db::datedBackupsOf(target).isEmpty();
}
}  // namespace

bool CKZVDBUpdate::placeBackup(const QString& part, const QString& target, const BackupHoldings* earlier,
                               const QString& unreadable, const BackupHoldings& copy, QString& kept, Failure& f)
{
    // A copy that holds less of what the practice made than the backup there (a patient or a
    // document lost, a table lost or emptied, rows gone) does not take its place alone: the
    // backup is kept beside it, under a name of its own, with the patients and documents it
    // is kept for named beside it. So is a backup there that cannot be read: what it holds
    // cannot be known, and it may be the only copy of it. Here a record counts as the same
    // one after the practice's work on it: an edited and saved note, a patient's new address,
    // her names or birth date corrected under her number with her documents the same, is no loss; another patient under the number, another note or an older save under the
    // key (a lost one's, taken again before this backup), or a text changed with no save, is.
    // Any other backup there stays beside the copy named by its date: damage that leaves
    // every key and count whole (a value overwritten) is never the only thing the backups hold.
    kept.clear();
    QStringList less;
    platform::db::RecordKeys lost;
    static const platform::db::RecordKeys asTheSameRecords;
    if (earlier) {
        less = platform::db::heldLess(*earlier, copy, &asTheSameRecords);
        lost = platform::db::lostRecords(*earlier, copy);
    }
    QString dated;
    if (!less.isEmpty() || !unreadable.isEmpty()) {
        kept = platform::db::keptBackupPath(target);
        if (!QFile::rename(target, kept)) {
            QFile::remove(part);
            f = {75, "Path/File access error: the backup " + target +
                         (unreadable.isEmpty() ? " holds records the copy lacks (" + less.join("; ") + ")"
                                               : " cannot be read as a backup (" + unreadable + ")") +
                         ", and it could not be kept as " + kept + ". The backup is kept as it was; no copy was made."};
            kept.clear();
            return false;
        }
        // (Should it not be written, every record of the kept backup is measured by what it is: it stays the longer.)
        if (unreadable.isEmpty())
            platform::db::writeKeptRecords(kept, lost, nullptr);
    } else if (QFileInfo(target).isFile()) {
        dated = platform::db::datedBackupPath(target);
        if (!QFile::rename(target, dated)) {
            QFile::remove(part);
            f = {75, "Path/File access error: the backup " + target + " could not be kept as " + dated +
                         ". The backup is kept as it was; no copy was made."};
            return false;
        }
    }
    QString why;
    if (!renameOver(part, target, why)) {
        QFile::remove(part);
        if (!kept.isEmpty()) {
            QFile::rename(kept, target);
            QFile::remove(platform::db::keptRecordsPath(kept));
        }
        if (!dated.isEmpty())
            QFile::rename(dated, target);
        kept.clear();
        f = {75, "Path/File access error: " + target + ": " + why};
        return false;
    }
    return true;
}

bool CKZVDBUpdate::readBackupHoldings(const QString& path, BackupHoldings& holdings, QString& error)
{
    return platform::db::readBackupHoldings(path, holdings, &error, mWaitingHook);
}

void CKZVDBUpdate::settleKeptBackups(const QString& target, const BackupHoldings& copy, const QString& justKept,
                                     const BackupHoldings& justKeptHoldings, const QString& justKeptUnreadable,
                                     const QStringList& notes)
{
    struct Held {
        QString path;
        BackupHoldings holdings;
        QString unreadable;  // why it cannot be measured; empty when it can
        QString unremoved;   // why it could not be removed once a newer one held all it holds
        QString heldBy;      // that newer one, as the words name it
        bool named = false;  // it names the records it was kept for
        platform::db::RecordKeys keptFor;
        // Its records as measured: those it was kept for as they were (every one when it names
        // none), the others by their keys (another record under one was measured when it was kept).
        QStringList less(const BackupHoldings& copy) const
        {
            return platform::db::heldLess(holdings, copy, named ? &keptFor : nullptr, true);
        }
    };
    // Newest first, by the dates in their names: a kept backup is measured by the backups made after it.
    QList<QPair<QDateTime, QString>> found;
    for (const QString& path : platform::db::keptBackupsOf(target))
        found << qMakePair(platform::db::backupMadeAt(path), QFileInfo(path).absoluteFilePath());
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    QList<Held> measures{{target, copy, {}, {}, {}, false, {}}};  // the backups that stay, the copy first
    QList<Held> stay;
    QStringList details = notes, removed;
    static const platform::db::RecordKeys asTheSameRecords;
    if (!justKept.isEmpty())
        details << (justKeptUnreadable.isEmpty()
                        ? "The earlier backup held records that this one lacks (" +
                              platform::db::heldLess(justKeptHoldings, copy, &asTheSameRecords).join("; ") +
                              "): it is kept as " + justKept + ", and this backup is " + target + "."
                        : "The earlier backup cannot be read as a backup (" + justKeptUnreadable + "): it is kept as " +
                              justKept + ", and this backup is " + target + ".");
    // A patient's names or birth date corrected since are said as that, with both, and lose nothing.
    if (const QList<platform::db::Correction> corrected = platform::db::corrections(justKeptHoldings, copy);
        !corrected.isEmpty()) {
        const platform::db::KeyedTable& k = *corrected.first().table;
        details << QString::number(corrected.size()) + " " + (corrected.size() == 1 ? k.one : k.many) +
                       " corrected since the earlier backup, none lost (each under the same number, with the same "
                       "documents): " + platform::db::correctionsText(corrected, kCorrectionsNamed) + ".";
    }
    const QString holdsAll = " holds every patient and document it held, those it was kept for as they were, and "
                             "at least as many rows of each other table";
    for (const auto& [made, path] : found) {
        Held k{path, {}, {}, {}, {}, false, {}};
        k.named = platform::db::readKeptRecords(k.path, k.keptFor);
        if (!justKept.isEmpty() && k.path == QFileInfo(justKept).absoluteFilePath()) {
            k.holdings = justKeptHoldings;
            k.unreadable = justKeptUnreadable;
        } else if (!readBackupHoldings(k.path, k.holdings, k.unreadable) && k.unreadable.isEmpty()) {
            k.unreadable = "it cannot be read";
        }
        if (!k.unreadable.isEmpty()) {
            stay << k;
            continue;
        }
        int by = -1;
        for (int i = 0; i < measures.size() && by < 0; ++i)
            if (k.less(measures[i].holdings).isEmpty())
                by = i;
        if (by >= 0) {
            k.heldBy = by == 0 ? QString("this backup") : "the kept backup " + measures[by].path;
            if (removeFile(k.path, k.unremoved)) {
                QFile::remove(platform::db::keptRecordsPath(k.path));
                removed << "The kept backup " + k.path + " is removed: " + k.heldBy + holdsAll + ".";
                continue;
            }
        }
        measures << k;
        stay << k;
    }
    details << removed;
    // A file that named what a kept backup was kept for goes with it (one removed by hand included).
    const QString folder = QFileInfo(target).absolutePath();
    const QString keptPrefix = QFileInfo(target).completeBaseName() + "-kept-";
    for (const QString& name : QDir(folder).entryList({"." + keptPrefix + "*.lost"}, QDir::Files | QDir::Hidden))
        if (!QFileInfo::exists(folder + "/" + name.mid(1).chopped(5)))
            QFile::remove(folder + "/" + name);
    QList<const BackupHoldings*> staying;
    for (const Held& m : measures)
        staying << &m.holdings;
    const DatedOutcome dated = pruneDatedBackups(target, staying);
    details << dated.gone << dated.stayed;
    QString summary;
    if (!stay.isEmpty()) {
        qint64 bytes = 0;
        qsizetype unreadable = 0, unremoved = 0;
        QStringList lines;
        for (const Held& k : stay) {
            bytes += QFileInfo(k.path).size();
            QString more;
            if (!k.unreadable.isEmpty()) {
                ++unreadable;
                more = "it cannot be read as a backup (" + k.unreadable + "), and stays as it is";
            } else if (!k.unremoved.isEmpty()) {
                ++unremoved;
                more = "it could not be removed: " + k.unremoved + " (" + k.heldBy + holdsAll + ")";
            } else {
                more = k.less(measures[0].holdings).join("; ");
            }
            lines << "  " + k.path + " (made " + platform::db::backupMadeText(k.path) + "): " + more;
        }
        const qsizetype holding = stay.size() - unreadable - unremoved;
        summary = keptCount(stay.size()) + " (" + sizeText(bytes) + (stay.size() == 1 ? ") stays" : " in all) stay") +
                  " beside this backup " + target;
        if (holding == stay.size()) {
            summary += stay.size() == 1 ? ", for it holds records this one lacks"
                                        : ", for each holds records this one lacks";
        } else {
            QStringList why;
            if (holding > 0)
                why << QString::number(holding) + (holding == 1 ? " holds" : " hold") + " records this one lacks";
            if (unreadable > 0)
                why << QString::number(unreadable) + " cannot be read";
            if (unremoved > 0)
                why << QString::number(unremoved) + " could not be removed";
            summary += ": " + why.join(", ");
        }
        details << "The kept backups that stay:\n" + lines.join("\n") +
                       "\nA kept backup goes on its own once a later backup that stays holds every patient and "
                       "document it holds, by their keys (the programs never delete those: a deleted one is "
                       "marked), each it was kept for as it was (another patient or document under its key is not "
                       "it), and at least as many rows of each other table (whose rows the programs do delete). "
                       "Beside them the latest backup of each of the last " + QString::number(platform::db::kDatedBackupDays) +
                       " days on which the practice backed up stays, named by its date (" +
                       QFileInfo(target).completeBaseName() + "-<date>-<time>" +
                       (QFileInfo(target).suffix().isEmpty() ? QString() : "." + QFileInfo(target).suffix()) +
                       "); an older one, or an earlier one of the same day, goes once the backups that stay hold "
                       "all it holds.";
    }
    // Each part of the sum after the first is said without the backup's name again.
    const auto addToSummary = [&](const QString& what, const QString& rest) {
        summary = summary.isEmpty() ? what + " beside this backup " + target + rest : summary + "; " + what + rest;
    };
    if (!removed.isEmpty())
        addToSummary(keptCount(removed.size()), removed.size() == 1 ? " is removed, for a later backup holds all it held"
                                                                    : " are removed, for a later backup holds all they held");
    if (!dated.gone.isEmpty())
        addToSummary(datedCount(dated.gone.size()), dated.gone.size() == 1
                                                        ? " went, for the backups that stay hold all it held"
                                                        : " went, for the backups that stay hold all they held");
    if (!dated.stayed.isEmpty())
        addToSummary(datedCount(dated.stayed.size()), dated.stayed.size() == 1 ? " stays past its days"
                                                                               : " stay past their days");
    QStringList words = details;
    if (!summary.isEmpty())
        words.prepend(summary + ".");
    if (words.isEmpty())
        return;
    const QString text = words.join("\n");
    mKeptBackupNotes << text;
    emit SendMessage(text);
}

CKZVDBUpdate::DatedOutcome CKZVDBUpdate::pruneDatedBackups(const QString& target,
                                                           const QList<const BackupHoldings*>& staying)
{
    // Newest first, each by the date in its name: the first of each day is that day's latest,
    // and stays for the last days; the others are due.
    QSet<QDate> days;
    QStringList window, due;
    for (const QString& dated : platform::db::datedBackupsOf(target)) {
        const QDate day = platform::db::backupMadeAt(dated).date();
        if (days.contains(day) || days.size() >= platform::db::kDatedBackupDays) {
            due << dated;
            continue;
        }
        days.insert(day);
        window << dated;
    }
    DatedOutcome said;
    if (due.isEmpty())
        return said;
    // A due one goes once the backups that stay hold all it holds, together: the copy and the
    // kept ones first, then the dated ones that stay, newest first, each read once and only
    // when needed (the copy mostly holds it all).
    QList<const BackupHoldings*> measures = staying;
    std::list<BackupHoldings> read;
    qsizetype nextToRead = 0;
    const auto named = [](const QString& path) {
        return "The dated backup " + path + " (made " + platform::db::backupMadeText(path) + ")";
    };
    for (const QString& dated : due) {
        BackupHoldings holdings;
        QString why;
        if (!readBackupHoldings(dated, holdings, why)) {
            said.stayed << named(dated) + " stays past its days: it cannot be read as a backup (" +
                               (why.isEmpty() ? QString("it cannot be read") : why) + ").";
            continue;
        }
        QStringList less = platform::db::heldLessByAny(holdings, measures);
        while (!less.isEmpty() && nextToRead < window.size()) {
            BackupHoldings more;
            QString unread;
            if (readBackupHoldings(window[nextToRead++], more, unread)) {
                read.push_back(std::move(more));
                measures << &read.back();
                less = platform::db::heldLessByAny(holdings, measures);
            }
        }
        if (less.isEmpty()) {
            if (removeFile(dated, why)) {
                said.gone << named(dated) + " went, for the backups that stay hold every patient and document it "
                                            "held (each as it was, or saved since) and at least as many rows of "
                                            "each other table.";
                continue;
            }
            said.stayed << named(dated) + " stays past its days: it could not be removed: " + why + ".";
        } else {
            said.stayed << named(dated) + " stays past its days, for no backup that stays holds all it holds: " +
                               less.join("; ") + ".";
        }
        // One that stays is a backup that stays, for the older ones.
        read.push_back(std::move(holdings));
        measures << &read.back();
    }
    return said;
}

std::function<void(const QString&)>& CKZVDBUpdate::afterCopyHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

bool CKZVDBUpdate::BackupDatabase(const QString& pstrSourceDB, const QString& pstrDestDir, const QString& pstrDestDB,
                                  bool pRestore)
{
    // A dump of a large practice, and the vacuum before it, take minutes.
    const platform::db::LongWork longWork;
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

    const QString target = destDir + "/" + destName;
    const bool measureCopy = !restore && hasBackupsToMeasure(target);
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
    BackupHoldings copied;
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
            copied.tables.insert(table.toLower());
            copied.rows.insert(table.toLower(), count);
        }
        // The patients and documents it holds, by their keys and what each is,
        // to measure it by: read only where there is a backup to measure.
        QString why;
        if (measureCopy && !platform::db::readRecords(check, copied, &why))
            return failWith(kBackupDbError, "The compacted copy's patients and documents cannot be read: " +
                                                (why.isEmpty() ? check.lastError() : why));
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
    BackupHoldings earlier;
    QString unreadable;
    const bool good = QFileInfo(target).isFile() && readBackupHoldings(target, earlier, unreadable);
    QString kept;
    const bool placed = placeBackup(part, target, good ? &earlier : nullptr, unreadable, copied, kept, f);
    // The database is let go before the kept backups are read.
    locker.rollbackTransaction();
    if (placed)
        settleKeptBackups(target, copied, kept, earlier, unreadable, {});
    return placed;
}

bool CKZVDBUpdate::waitForChild(QProcess& p, const QString& growing, bool* stalled)
{
    if (stalled)
        *stalled = false;
    if (!p.waitForStarted())
        return false;
    const qint64 limitMs = growing.isEmpty() ? 0 : qint64(platform::db::serverLongWorkSeconds()) * 1000;
    QElapsedTimer still;
    still.start();
    qint64 size = -1;
    // The hook may serve events that read the child's end themselves.
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(100)) {
        if (mWaitingHook && p.state() != QProcess::NotRunning)
            mWaitingHook();
        if (limitMs <= 0)
            continue;
        const qint64 now = QFileInfo(growing).size();
        if (now != size) {
            size = now;
            still.restart();
        } else if (still.elapsed() > limitMs) {
            p.kill();
            p.waitForFinished(5000);
            if (stalled)
                *stalled = true;
            return false;
        }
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
    QString user = adminUser();
    QString password = adminPassword();
    // The practice's rows are read, and its tables compacted, by the job's
    // stand-in of its Admins group (which owns the tables): the compaction
    // runs each table's code (index expressions) as the table's owner.
    {
        QString refused;
        if (!logOnToServerPractice(source, &refused)) {
            f = {kBackupDbError, refused};
            return false;
        }
        user = jobUser();
        password = jobPassword();
    }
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
        // Opened by its link, so that the check knows the practice's backups.
        Connection cn;
        if (!cn.open(source, QString(), user, password)) {
            f = {kBackupDbError, cn.lastError()};
            return false;
        }
        if (const QString damage = platform::db::practiceDatabaseDamage(cn); !damage.isEmpty()) {
            f = {kBackupDbError, damagedSourceText(damage, destDir + "/" + destName)};
            return false;
        }
        tables = cn.tables();
    }
    const QString dump = platform::db::serverProgram("pg_dump");
    const QString restoreTool = platform::db::serverProgram("pg_restore");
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

    // A server that does not take the dump's connection fails it within the answer limit.
    if (const int answer = platform::db::serverAnswerSeconds(); answer > 0)
        env.insert("PGCONNECT_TIMEOUT", QString::number(std::max(2, answer)));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(dump, {"--format=custom", "--no-password", "--lock-wait-timeout=60000", "--host=" + link.host,
                   "--port=" + QString::number(link.port), "--username=" + user, "--file=" + part,
                   "--dbname=" + link.database});
    bool stalled = false;
    const bool ended = waitForChild(p, part, &stalled);
    if (stalled)
        return failWith(kBackupDbError, QString("pg_dump failed: the database server did not answer within %1 seconds.")
                                            .arg(platform::db::serverLongWorkSeconds()));
    if (!ended || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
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
    // Dumps an earlier version named as database files are named as dumps,
    // and measured and kept as the others.
    const QStringList renamed = nameDumpsAsDumps(target);
    QStringList notes;
    if (!renamed.isEmpty())
        notes << "The earlier backups of the server database are dumps of it, named so now: " +
                     renamed.join("; ") + ".";
    // The measure is the backup there, by what it holds itself; the copy is
    // read only where there is a backup to measure.
    BackupHoldings copied, earlier;
    QString why, unreadable;
    const bool good = QFileInfo(target).isFile() && readBackupHoldings(target, earlier, unreadable);
    if (!good)
        earlier = {};
    if (hasBackupsToMeasure(target) &&
        !platform::db::readDumpHoldings(restoreTool, part, copied, &why, mWaitingHook))
        return failWith(kBackupDbError, "The dump cannot be read back: " + why);
    QString kept;
    if (!placeBackup(part, target, good ? &earlier : nullptr, unreadable, copied, kept, f))
        return false;
    settleKeptBackups(target, copied, kept, earlier, unreadable, notes);
    return true;
}
