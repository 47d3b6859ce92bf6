#include "PracticeDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QProcess>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "AccountStore.h"
#include "BackupMeasure.h"
#include "ChangeRights.h"
#include "Connection.h"
#include "LinkFile.h"
#include "Recordset.h"
#include "ServerDump.h"
#include "settings.h"

namespace platform::db {

namespace {
// The folder that holds the database folder (where KZV1.MDW is).
QString rootOf(const QString& databasePath)
{
    return QFileInfo(QFileInfo(databasePath).absolutePath()).absolutePath();
}

// Set while a database is measured against its last backup, and while a
// backup is checked: a backup is measured by what it holds itself alone.
thread_local int tMeasuring = 0;
struct MeasuredAlone {
    MeasuredAlone() { ++tMeasuring; }
    ~MeasuredAlone() { --tMeasuring; }
    MeasuredAlone(const MeasuredAlone&) = delete;
    MeasuredAlone& operator=(const MeasuredAlone&) = delete;
};

// A backup file that holds a practice database: a file one that the engine
// reads as one, a server's dump that the server's pg_restore reads (its
// signature alone may begin a file cut short, whose restore would fail).
bool readableBackup(const QString& path, bool server)
{
    if (!QFileInfo(path).isFile())
        return false;
    if (server) {
        const QString restore = serverProgram("pg_restore");
        QStringList tables;
        return isServerDump(path) && !restore.isEmpty() && dumpTables(restore, path, &tables, nullptr) &&
               !tables.isEmpty();
    }
    Connection cn;
    const MeasuredAlone alone;
    return cn.openFile(path, false) && practiceDatabaseDamage(cn).isEmpty();
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The name `tables` stores `name` by, whatever its letter case; empty when none.
QString storedName(const QStringList& tables, const QString& name)
{
    for (const QString& t : tables)
        if (sameName(t, name))
            return t;
    return {};
}

// The practice's tables as its definition file (tbldata.txt in the program
// folder) writes them, by their names in small letters, as a server keeps them.
QHash<QString, QString> definedTableNames()
{
    QHash<QString, QString> names;
    const QString folder = settings::programDirectory(QString());
    QFile f(folder + "/tbldata.txt");
    if (folder.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return names;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.size() > 2 && line.startsWith('[') && line.endsWith(']'))
            names.insert(line.mid(1, line.size() - 2).toLower(), line.mid(1, line.size() - 2));
    }
    return names;
}

// What the damage check reads of a practice's last backup: its tables, and,
// when the database lacks some of them, the rows of those and the values
// tables its field groups name.
struct BackupLook {
    QStringList tables;
    QHash<QString, qlonglong> rows;  // by name in small letters
    QStringList groupTables;
};

bool lookAtTables(const QString& backup, bool server, BackupLook& look)
{
    if (!server) {
        Connection cn;
        if (!cn.openFile(backup, false))
            return false;
        look.tables = cn.tables();
        return !look.tables.isEmpty();
    }
    const QString restore = serverProgram("pg_restore");
    return !restore.isEmpty() && dumpTables(restore, backup, &look.tables, nullptr);
}

bool lookAtRows(const QString& backup, bool server, const QStringList& count, BackupLook& look)
{
    if (!server) {
        Connection cn;
        if (!cn.openFile(backup, false))
            return false;
        bool ok = false;
        for (const QString& t : count) {
            const QVariant n = cn.scalar("SELECT count(*) FROM " + cn.quoteIdentifier(t), {}, &ok);
            if (!ok)
                return false;
            look.rows.insert(t.toLower(), n.toLongLong());
        }
        QString error;
        for (const QString& t : recordTablesOf(cn, &error))
            if (!recordTables().contains(t, Qt::CaseInsensitive))
                look.groupTables << t;
        return error.isEmpty();
    }
    const QString restore = serverProgram("pg_restore");
    const QString groups = storedName(look.tables, "DBFieldGroups");
    QStringList read = count;
    if (!groups.isEmpty() && !read.contains(groups, Qt::CaseInsensitive))
        read << groups;
    for (const QString& t : count)
        look.rows.insert(t.toLower(), 0);
    const auto row = [&](const QString& table, const QStringList& columns, const QByteArray& line) {
        if (count.contains(table, Qt::CaseInsensitive))
            ++look.rows[table.toLower()];
        if (!sameName(table, groups))
            return;
        const QString named = dumpGroupTable(columns, line);
        if (!named.isEmpty() && !recordTables().contains(named, Qt::CaseInsensitive))
            look.groupTables << named;
    };
    return !restore.isEmpty() && readDumpData(restore, backup, read, row, nullptr);
}

// The measured tables that the last backup of the database `cn` has open
// holds with rows and the database (which holds `held`) lacks, each with the
// rows that backup holds of it; `named` are said already. Never among them:
// a table an upgrade drops by design, nor the values table of a field group
// deleted since (the NIP panel drops a group's table with it: the database's
// own field groups decide which it still lacks). A backup that cannot be read
// measures nothing.
QList<QPair<QString, qlonglong>> lostSinceLastBackup(Connection& cn, const QStringList& held,
                                                     const QStringList& named)
{
    const QString database = cn.databasePath();
    if (database.isEmpty() || database.contains("://"))
        return {};
    const bool server = cn.backend() == Backend::PostgreSQL;
    const QStringList backups = readableBackupsOf(database, 1);
    if (backups.isEmpty())
        return {};
    const QString last = backups.first();
    BackupLook look;
    if (!lookAtTables(last, server, look))
        return {};
    QStringList lacking;
    for (const QString& t : look.tables)
        if (!unmeasuredTables().contains(t, Qt::CaseInsensitive) && storedName(held, t).isEmpty() &&
            !named.contains(t, Qt::CaseInsensitive) && !droppedByUpgrade(t, held))
            lacking << t;
    if (lacking.isEmpty() || !lookAtRows(last, server, lacking, look))
        return {};
    QList<QPair<QString, qlonglong>> lost;
    for (const QString& t : lacking)
        if (look.rows.value(t.toLower()) > 0 && !look.groupTables.contains(t, Qt::CaseInsensitive))
            lost << qMakePair(t, look.rows.value(t.toLower()));
    return lost;
}

// Whether the database shows NIP groups when its field groups are gone: a
// values table named as the NIP panel names them, or field definitions of a
// group other than the patients' (group 1).
bool showsNipGroups(Connection& cn, const QStringList& held)
{
    static const QRegularExpression numbered("^NIP_Custom\\d+$", QRegularExpression::CaseInsensitiveOption);
    for (const QString& t : held)
        if (numbered.match(t).hasMatch())
            return true;
    const QString fields = storedName(held, "DBFields");
    if (fields.isEmpty() || cn.catalogColumnName(fields, "DBFieldGroupID").isEmpty())
        return false;
    bool ok = false;
    const QVariant n = cn.scalar("SELECT count(*) FROM " + cn.quoteIdentifier(fields) + " WHERE " +
                                     cn.quoteIdentifier(cn.catalogColumnName(fields, "DBFieldGroupID")) + " <> 1",
                                 {}, &ok);
    return ok && n.toLongLong() > 0;
}

QString tablesText(const QStringList& tables)
{
    return "it has lost its table" + QString(tables.size() > 1 ? "s " : " ") + tables.join(" and ");
}
// The practice's administrative role on its server: the one that made the
// database, owns what the programs do not change and gives the rights.
QString practiceRole()
{
    QString role;
    if (settings::machineGet("Scrivana", "AdminUser", role) && !role.trimmed().isEmpty())
        return role.trimmed();
    return QStringLiteral("Admin");
}

// How a server practice's backups go back into its database: one command of
// the installation's own (scrivmkinst --restore), which restores into a new
// database and puts it in place of the damaged one only when all of it
// succeeded. The role that made the practice runs nothing of the practice's
// there: the practice's objects are made by a stand-in of its Admins group.
// A dump of the database an upgrade replaced then needs that upgrade again.
QString serverRestoreText(const QString& databasePath, const QStringList& backups)
{
    const QString role = practiceRole();
    const QString how = " into the server database with every program of the practice closed, by the command "
                        "below: it logs on as the practice's role " + role + " (with its password), restores into "
                        "a new database and puts that in place of the damaged one, which it keeps beside it; at "
                        "its first error it stops and changes nothing";
    if (backups.isEmpty())
        return how + ":\n  " + serverRestoreCommand(databasePath, QString());
    ServerLink link;
    readServerLink(databasePath, link);
    QStringList lines;
    bool earlier = false;
    for (const QString& b : backups) {
        const QString made = serverDumpDatabase(b);
        earlier = earlier || (!made.isEmpty() && made.compare(link.database, Qt::CaseInsensitive) != 0);
        lines << "  " + serverRestoreCommand(databasePath, b);
    }
    QString text = how + (backups.size() == 1 ? QString(":\n") : QString(", by the command of the one chosen:\n")) +
                   lines.join("\n");
    if (earlier)
        text += "\nA backup of the database that an upgrade replaced needs the upgrade again: then update the "
                "database with\n  scrivmkinst --upgrade --root " + settings::shellWord(rootOf(databasePath)) +
                " --machine-settings " + settings::shellWord(settings::machineSettingsFile()) +
                "\nor the setup wizard.";
    return text;
}
}  // namespace

QString serverRestoreCommand(const QString& databasePath, const QString& dump)
{
    ServerLink link;
    if (!readServerLink(databasePath, link))
        return {};
    // A server named by its address alone: the practice folder is the user's to give.
    const QString root = isLinkFile(databasePath) ? settings::shellWord(rootOf(databasePath))
                                                  : QStringLiteral("<practice folder>");
    return "scrivmkinst --restore " +
           (dump.isEmpty() ? QStringLiteral("<backup>") : settings::shellWord(dump)) + " --root " + root +
           " --machine-settings " + settings::shellWord(settings::machineSettingsFile());
}

QString practiceDatabaseDamage(Connection& cn, bool thorough, bool againstLastBackup)
{
    if (!cn.isOpen())
        return cn.lastError().isEmpty() ? QStringLiteral("it is not open") : cn.lastError();
    const bool file = cn.backend() == Backend::SQLite;
    bool ok = false;
    const long long tables =
        cn.scalar(file ? "SELECT count(*) FROM sqlite_master WHERE type='table'"
                       : "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = 'public'",
                  {}, &ok)
            .toLongLong();
    if (!ok)
        return cn.lastError();
    if (thorough && file) {
        const QString found = cn.scalar("PRAGMA quick_check(1)", {}, &ok).toString();
        if (!ok)
            return cn.lastError();
        if (found != "ok")
            return "the engine's check finds: " + found;
    }
    const QString progUtils = cn.catalogTableName("ProgUtils");
    if (progUtils.isEmpty())
        return tables == 0 ? QStringLiteral("it holds no tables") : QStringLiteral("it holds no table ProgUtils");
    cn.scalar("SELECT count(*) FROM " + cn.quoteIdentifier(progUtils), {}, &ok);
    if (!ok)
        return cn.lastError();
    // Every version of the practice database has had the tables of its
    // records, and each field group its values table from the moment it was
    // made: one gone is damage, which an upgrade would only make anew, empty.
    QString error;
    const QStringList record = recordTablesOf(cn, &error);
    if (!error.isEmpty())
        return error;
    const QStringList held = cn.tables();
    QStringList lost, said;
    for (const QString& t : record)
        if (storedName(held, t).isEmpty())
            lost << t;
    if (!lost.isEmpty())
        said << tablesText(lost) + (lost.size() > 1 ? ", which hold" : ", which holds") + " the practice's records";
    // The field groups name the NIP groups and their values tables: gone while
    // these show, the upgrade would make them anew with the patients' alone.
    if (storedName(held, "DBFieldGroups").isEmpty() && showsNipGroups(cn, held)) {
        lost << "DBFieldGroups";
        said << "it has lost its table DBFieldGroups, which names the practice's NIP groups and their values tables";
    }
    // What the last backup holds with rows is the practice's: a table of it
    // gone is damage too, never a table for the upgrade to make anew.
    if (againstLastBackup && tMeasuring == 0) {
        const MeasuredAlone alone;
        QStringList since;
        QStringList rows;
        const QHash<QString, QString> defined = definedTableNames();
        for (const auto& [t, n] : lostSinceLastBackup(cn, held, lost)) {
            since << defined.value(t.toLower(), t);
            rows << QString::number(n);
        }
        if (!since.isEmpty())
            said << tablesText(since) + ", which its last backup holds with " + rows.join(" and ") +
                        (since.size() == 1 && rows.first() == "1" ? " row" : " rows");
    }
    return said.join("; ");
}

QStringList recordTables()
{
    QStringList names;
    for (const GuardedTable& g : guardedTables())
        names << g.table;
    return names;
}

const QStringList& unmeasuredTables()
{
    // Not what the practice made, and so never measured against a backup:
    // - nextid: the next free number of each table, which every new record
    //   moves on;
    // - DocLockAudit: a trace of the document locks taken over, kept for
    //   whoever looks into a lost save;
    // - TEMP: the working table of a library install that an older version
    //   left behind, which the next install drops.
    static const QStringList names = {"nextid", "DocLockAudit", "TEMP"};
    return names;
}

QStringList measuredTables(const QStringList& held, const QStringList& groupTables)
{
    QStringList measured;
    const auto add = [&](const QString& name) {
        if (!name.isEmpty() && !storedName(held, name).isEmpty() && !measured.contains(name, Qt::CaseInsensitive) &&
            !unmeasuredTables().contains(name, Qt::CaseInsensitive))
            measured << name;
    };
    for (const QString& t : recordTables())
        add(t);
    for (const QString& t : groupTables)
        add(t.trimmed());
    const QHash<QString, QString> defined = definedTableNames();
    QStringList others;
    for (const QString& t : held)
        if (!measured.contains(t, Qt::CaseInsensitive) && !unmeasuredTables().contains(t, Qt::CaseInsensitive))
            others << defined.value(t.toLower(), t);
    std::sort(others.begin(), others.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return measured + others;
}

QStringList measuredTablesOf(Connection& cn, QString* error)
{
    QStringList groups;
    for (const QString& t : recordTablesOf(cn, error))
        if (!recordTables().contains(t, Qt::CaseInsensitive))
            groups << t;
    return measuredTables(cn.tables(), groups);
}

QString earlierLayoutLibraryKind(const QString& table, QString* prefix)
{
    // The current table of system field names only ends like a user-field table.
    if (sameName(table, "sysFldID"))
        return {};
    struct Kind {
        const char* ending;
        int minimum;  // the name is longer than this
        const char* kind;
    } kinds[] = {{"fldID", 5, "fields"}, {"Insertables", 11, "insertables"}, {"Templates", 9, "templates"}};
    for (const Kind& k : kinds) {
        const QString ending = QString::fromLatin1(k.ending);
        const bool plain = sameName(table, "fldID") && ending == "fldID";
        if (plain || (table.size() > k.minimum && table.endsWith(ending, Qt::CaseInsensitive))) {
            if (prefix)
                *prefix = plain ? QString() : table.left(table.size() - ending.size());
            return QString::fromLatin1(k.kind);
        }
    }
    return {};
}

bool droppedByUpgrade(const QString& table, const QStringList& now)
{
    if (earlierLayoutLibraryKind(table).isEmpty())
        return false;
    // A database that still holds one of them has not been converted.
    for (const QString& t : now)
        if (!earlierLayoutLibraryKind(t).isEmpty())
            return false;
    return true;
}

QStringList recordTablesOf(Connection& cn, QString* error)
{
    QStringList names = recordTables();
    const QString groups = cn.catalogTableName("DBFieldGroups");
    const QString column = groups.isEmpty() ? QString() : cn.catalogColumnName(groups, "TableName");
    if (column.isEmpty())
        return names;
    Recordset rs;
    QString why;
    if (!rs.open(cn, "SELECT " + cn.quoteIdentifier(column) + " FROM " + cn.quoteIdentifier(groups), {},
                 Recordset::Static, &why)) {
        if (error)
            *error = why.isEmpty() ? cn.lastError() : why;
        return names;
    }
    for (; !rs.eof(); rs.moveNext()) {
        const QVariant v = rs.value(0);
        const QString table = v.isNull() ? QString() : v.toString().trimmed();
        if (!table.isEmpty() && !names.contains(table, Qt::CaseInsensitive))
            names << table;
    }
    return names;
}

QDateTime backupMadeAt(const QString& path)
{
    // "-<yyyyMMdd>-<HHmmss>", then a number that made the name free, or a damaged dump's tag.
    static const QRegularExpression named("-(\\d{8})-(\\d{6})(-\\d+)?(-[0-9a-f]{8})?$");
    const QFileInfo fi(path);
    if (const QRegularExpressionMatch m = named.match(fi.completeBaseName()); m.hasMatch()) {
        const QDateTime made = QLocale::c().toDateTime(m.captured(1) + m.captured(2), "yyyyMMddHHmmss");
        // A date still to come (a clock set wrong when it was named) would make it the latest
        // for ever: the file's own time counts then.
        if (made.isValid() && made <= QDateTime::currentDateTime())
            return made;
    }
    return fi.lastModified();
}

QString keptBackupPath(const QString& backupPath)
{
    const QFileInfo fi(backupPath);
    const QString suffix = fi.suffix().isEmpty() ? QString() : "." + fi.suffix();
    const QString base = fi.absolutePath() + "/" + fi.completeBaseName() + "-kept-" +
                         QLocale::c().toString(backupMadeAt(backupPath), "yyyyMMdd-HHmmss");
    QString path = base + suffix;
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = base + "-" + QString::number(n) + suffix;
    return path;
}

QStringList keptBackupsOf(const QString& backupPath)
{
    const QFileInfo fi(backupPath);
    const QString prefix = fi.completeBaseName() + "-kept-";
    const QString suffix = fi.suffix().isEmpty() ? QString() : "." + fi.suffix();
    QStringList kept;
    for (const QString& name : QDir(fi.absolutePath()).entryList(QDir::Files))
        if (name.startsWith(prefix) && name.endsWith(suffix))
            kept << fi.absolutePath() + "/" + name;
    return kept;
}

namespace {
// "<name>-<word><yyyyMMdd>-<HHmmss>[-<n>].<suffix>" beside a backup, the free one.
QString timedPath(const QString& backupPath, const QString& word, const QDateTime& when)
{
    const QFileInfo fi(backupPath);
    const QString suffix = fi.suffix().isEmpty() ? QString() : "." + fi.suffix();
    const QString base = fi.absolutePath() + "/" + fi.completeBaseName() + "-" + word +
                         QLocale::c().toString(when, "yyyyMMdd-HHmmss");
    QString path = base + suffix;
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = base + "-" + QString::number(n) + suffix;
    return path;
}

// Those named so, newest first (by when each was made, as its name says).
QStringList timedOf(const QString& backupPath, const QString& word)
{
    const QFileInfo fi(backupPath);
    const QString suffix = fi.suffix().isEmpty() ? QString() : "." + fi.suffix();
    const QRegularExpression named("^" + QRegularExpression::escape(fi.completeBaseName() + "-" + word) +
                                   "\\d{8}-\\d{6}(-\\d+)?(-[0-9a-f]{8})?" + QRegularExpression::escape(suffix) + "$");
    QStringList found;
    for (const QString& name : QDir(fi.absolutePath()).entryList(QDir::Files))
        if (named.match(name).hasMatch())
            found << fi.absolutePath() + "/" + name;
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
        const QDateTime ta = backupMadeAt(a), tb = backupMadeAt(b);
        return ta != tb ? ta > tb : a > b;
    });
    return found;
}
}  // namespace

QString datedBackupPath(const QString& backupPath)
{
    return timedPath(backupPath, QString(), backupMadeAt(backupPath));
}

QStringList datedBackupsOf(const QString& backupPath) { return timedOf(backupPath, QString()); }

QString damagedCopyPath(const QString& backupPath, const QDateTime& when, const QString& tag)
{
    if (tag.isEmpty())
        return timedPath(backupPath, "damaged-", when);
    const QFileInfo fi(backupPath);
    const QString suffix = fi.suffix().isEmpty() ? QString() : "." + fi.suffix();
    return fi.absolutePath() + "/" + fi.completeBaseName() + "-damaged-" +
           QLocale::c().toString(when, "yyyyMMdd-HHmmss") + "-" + tag + suffix;
}

QStringList damagedCopiesOf(const QString& backupPath) { return timedOf(backupPath, "damaged-"); }

QString backupMadeText(const QString& path)
{
    return QLocale::c().toString(backupMadeAt(path), "M/d/yyyy h:mm AP");
}

QString backupNameFor(const QString& databasePath)
{
    ServerLink link;
    if (readServerAddress(databasePath, link))
        return QStringLiteral("scrivmain.dump");
    const QFileInfo db(databasePath);
    return isLinkFile(databasePath) ? db.completeBaseName() + ".dump" : db.fileName();
}

QStringList readableBackupsOf(const QString& databasePath, int atMost)
{
    const QFileInfo db(databasePath);
    const bool server = isLinkFile(databasePath);
    QStringList backups{db.absolutePath() + "/Backup/" + backupNameFor(databasePath),
                        rootOf(databasePath) + (server ? "/Backup/scrivmain.dump" : "/Backup/scrivmain.mdb")};
    // An earlier version named a server's dumps as the database file.
    if (server)
        backups << db.absolutePath() + "/Backup/" + db.fileName() << rootOf(databasePath) + "/Backup/scrivmain.mdb";
    QStringList candidates;
    for (const QString& backup : backups)
        for (const QString& path : QStringList{backup} + keptBackupsOf(backup) + datedBackupsOf(backup))
            if (!candidates.contains(path) && QFileInfo(path).isFile())
                candidates << path;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QString& a, const QString& b) { return backupMadeAt(a) > backupMadeAt(b); });
    // Newest first, each read until enough are found.
    QStringList found;
    for (const QString& path : candidates) {
        if (atMost >= 0 && found.size() >= atMost)
            break;
        if (readableBackup(path, server))
            found << path;
    }
    return found;
}

namespace {
// The practice's database file (or link file) whose Backup folder keeps the
// backups of the database `cn` has open, named `databasePath`: a server
// database named by its address has them where the workstation's practice
// keeps them, when its link names that database. Empty when none is known.
QString backupsHomeOf(Connection& cn, const QString& databasePath)
{
    ServerLink link;
    if (!readServerAddress(databasePath, link) && (isLinkFile(databasePath) || cn.backend() == Backend::SQLite))
        return QFileInfo(databasePath).absoluteFilePath();
    const QString practice = settings::workstationDatabase();
    ServerLink named;
    if (!practice.isEmpty() && readServerLink(practice, named) &&
        named.database.compare(cn.serverLink().database, Qt::CaseInsensitive) == 0)
        return QFileInfo(practice).absoluteFilePath();
    return {};
}

// A file's bytes as they are, beside the backups under the damaged copy's
// name: the same damaged file said again (unchanged since) names the copy
// made of it before, there or as `elsewhere` would name it (the user's own
// folder, where the user made one by the command said).
bool keepDamagedFile(const QString& database, const QString& target, const QString& elsewhere, QString& copy,
                     QString& why)
{
    const QFileInfo db(database);
    for (const QString& c : damagedCopiesOf(target) + damagedCopiesOf(elsewhere)) {
        const QFileInfo made(c);
        if (made.size() == db.size() && made.lastModified() == db.lastModified()) {
            copy = c;
            return true;
        }
    }
    copy = damagedCopyPath(target, QDateTime::currentDateTime());
    const QString part = QFileInfo(copy).absolutePath() + "/." + QFileInfo(copy).fileName() + ".part";
    if (!settings::copyPrivateFile(database, part, &why)) {
        QFile::remove(part);
        return false;
    }
    QFile f(part);
    // Its time is the damaged file's: an unchanged file is known again by it.
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(db.lastModified(), QFileDevice::FileModificationTime) ||
        (f.close(), !QFile::rename(part, copy))) {
        why = part + ": " + f.errorString();
        QFile::remove(part);
        return false;
    }
    return true;
}

// What a damaged server database holds, told from what it held another time
// by a digest: the rows of each table it can read, and its patients and
// documents, each by its key and what it is. In the name of the copy made of
// it, so that the same database said damaged again names that copy.
QString damagedFingerprint(Connection& cn, const BackupHoldings& records)
{
    QList<QByteArray> fields;
    QStringList tables = cn.tables();
    tables.sort(Qt::CaseInsensitive);
    for (const QString& t : tables) {
        bool ok = false;
        const QVariant n = cn.scalar("SELECT count(*) FROM " + cn.quoteIdentifier(t), {}, &ok);
        fields << (t.toLower() + "=" + (ok ? n.toString() : QString("?"))).toUtf8();
    }
    for (auto t = records.records.cbegin(); t != records.records.cend(); ++t) {
        QStringList keys = t->keys();
        keys.sort();
        for (const QString& k : keys)
            fields << (t.key() + ":" + k).toUtf8() << t->value(k);
    }
    return QString::fromLatin1(recordDigest(fields).toHex().left(8));
}

// The server's dump of what the damaged database holds, as the account `cn`
// is logged on with: tables it cannot read are left out (their data alone).
// The same database said damaged again (its fingerprint) names the copy made
// before, there or as `elsewhere` would name it (one the user made).
bool keepDamagedDump(Connection& cn, const QString& target, const QString& elsewhere, const QString& fingerprint,
                     QString& copy, QString& why)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& c : (target.isEmpty() ? QStringList() : damagedCopiesOf(target)) + damagedCopiesOf(elsewhere))
        if (QFileInfo(c).completeBaseName().endsWith("-" + fingerprint) && isServerDump(c)) {
            copy = c;
            return true;
        }
    // (Nowhere to make one: only one made before is found.)
    if (target.isEmpty())
        return false;
    const QString dump = serverProgram("pg_dump");
    if (dump.isEmpty()) {
        why = "the server's pg_dump program is not installed";
        return false;
    }
    const ServerLink link = cn.serverLink();
    copy = damagedCopyPath(target, now, fingerprint);
    const QString part = QFileInfo(copy).absolutePath() + "/." + QFileInfo(copy).fileName() + ".part";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("PGPASSWORD");
    if (const QString password = cn.database().password(); !password.isEmpty())
        env.insert("PGPASSWORD", password);
    QStringList unreadable;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString made;
        if (!settings::createPrivateFile(part, &made)) {
            why = made;
            return false;
        }
        QStringList args{"--format=custom", "--no-password", "--lock-wait-timeout=60000", "--host=" + link.host,
                         "--port=" + QString::number(link.port), "--username=" + cn.userName(), "--file=" + part,
                         "--dbname=" + link.database};
        for (const QString& t : unreadable)
            args << "--exclude-table-data=" + t;
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(dump, args);
        if (p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
            QFile::rename(part, copy))
            return true;
        why = "pg_dump: " + QString::fromLocal8Bit(p.readAllStandardError()).trimmed().section('\n', 0, 2);
        QFile::remove(part);
        // Once more without the data of the tables that cannot be read.
        unreadable.clear();
        for (const QString& t : cn.tables()) {
            bool ok = false;
            cn.scalar("SELECT count(*) FROM " + cn.quoteIdentifier(t), {}, &ok);
            if (!ok)
                unreadable << t;
        }
        if (unreadable.isEmpty())
            return false;
    }
    return false;
}

// "patient 12 (Ann Smith)", "document 12-12172026-3": at most `atMost` of each kind.
QString recordsNamed(Connection& cn, const RecordKeys& keys, int atMost = 10)
{
    QStringList named;
    for (const KeyedTable& k : keyedTables()) {
        QStringList sorted(keys.value(k.table.toLower()).cbegin(), keys.value(k.table.toLower()).cend());
        sorted.sort();
        const QString table = cn.catalogTableName(k.table);
        const QString last = table.isEmpty() ? QString() : cn.catalogColumnName(table, "lastName");
        const QString first = table.isEmpty() ? QString() : cn.catalogColumnName(table, "firstName");
        for (int i = 0; i < sorted.size() && i < atMost; ++i) {
            QString one = k.one + " " + sorted[i];
            if (k.table == "Patients" && !last.isEmpty() && !first.isEmpty()) {
                Recordset rs;
                if (rs.open(cn,
                            "SELECT " + cn.quoteIdentifier(first) + ", " + cn.quoteIdentifier(last) + " FROM " +
                                cn.quoteIdentifier(table) + " WHERE " +
                                cn.quoteIdentifier(cn.catalogColumnName(table, k.key)) + "=?",
                            {sorted[i]}, Recordset::ForwardOnly, nullptr) &&
                    !rs.eof())
                    one += " (" + (rs.value(0).toString() + " " + rs.value(1).toString()).trimmed() + ")";
            }
            named << one;
        }
        if (sorted.size() > atMost)
            named << "and " + QString::number(sorted.size() - atMost) + " more " + k.many;
    }
    return named.join("; ");
}

// The folder itself, or the nearest one above it that is there.
QString existingFolderOf(const QString& path)
{
    QString p = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo(p).isDir()) {
        const QString up = QFileInfo(p).absolutePath();
        if (up == p)
            break;
        p = up;
    }
    return p;
}

// Whether two folders (or where they would be made) lie on one file system.
bool onOneDisk(const QString& a, const QString& b)
{
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(existingFolderOf(a)).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(existingFolderOf(b)).constData(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// The bytes free where the folder is (or would be made); -1 when not known.
qint64 roomIn(const QString& folder)
{
    const QStorageInfo disk(existingFolderOf(folder));
    return disk.isValid() ? disk.bytesAvailable() : -1;
}

// How a copy of the damaged database is kept where none could be kept beside
// its backups in `folder` (`why`): the command that keeps one at `copy` in
// the user's own folder; with that folder on the same full disk (or one too
// full for it), freeing space first (`copy` then empty); where the user's
// folder cannot be made, the command with a place to choose.
QString copyAdvice(const QString& folder, const QString& why, qint64 size, const QString& databasePath, bool server,
                   const ServerLink& link, const QString& user, QString& copy)
{
    const QString away = settings::userDamagedCopiesFolder();
    const bool full = why.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))) ||
                      why.contains(QString::fromLocal8Bit(std::strerror(EDQUOT))) ||
                      (!folder.isEmpty() && size > 0 && roomIn(folder) >= 0 && roomIn(folder) < size);
    const bool sameDisk = !folder.isEmpty() && onOneDisk(folder, away);
    const qint64 room = roomIn(away);
    const bool awayHolds = !(full && sameDisk) && !(size > 0 && room >= 0 && room < size);
    if (!awayHolds && full) {
        copy.clear();
        return " Free space on the disk of " + (folder.isEmpty() ? away : folder) + " first (your own folder " +
               away + (sameDisk ? " is on it too" : " has no room for it either") +
               "), then start again: once a copy of it is kept, its restore is said.";
    }
    const bool toAway = awayHolds && settings::makePrivateFolder(away);
    if (!toAway)
        copy = "<copy>";
    const QStringList words =
        server ? QStringList{"pg_dump", "--format=custom", "--host=" + link.host, "--port=" + QString::number(link.port),
                             "--username=" + user, "--dbname=" + link.database, "--file=" + copy}
               : QStringList{"cp", "--preserve=timestamps", databasePath, copy};
    QStringList line;
    for (const QString& w : words)
        line << (w == "<copy>" ? w : settings::shellWord(w));
    if (!toAway)
        return " Keep one elsewhere before anything else, for it may hold what no backup holds, e.g. with\n  " +
               line.join(' ') + "\nand start again once a copy can be kept beside its backups: its restore is "
               "said then.";
    return " Keep one in your own folder" + QString(sameDisk ? "" : ", on another disk") + ", before anything "
           "else, for it may hold what no backup holds:\n  " + line.join(' ') +
           "\nthen start again: the copy is found there, and the restore is said.";
}
}  // namespace

DamagedDatabaseMessage damagedDatabaseMessage(Connection& cn, const QString& databasePath, const QString& damage)
{
    DamagedDatabaseMessage said;
    QString& text = said.text;
    QStringList detail;
    text = "The database " + databasePath + " is damaged: it cannot be read as a practice database (" +
           damage.trimmed() + "). It is no older version of one, and no upgrade can mend it.";
    const bool server = cn.backend() == Backend::PostgreSQL;
    const QString home = backupsHomeOf(cn, databasePath);
    // A server database named by its address alone: its restore names it so.
    const QString restoreInto = home.isEmpty() || !isLinkFile(home) ? databasePath : home;

    // What it still holds may be in no backup: a copy of it as it is comes
    // first, beside the backups, before any restore is said.
    const QString folder = home.isEmpty() ? QString() : QFileInfo(home).absolutePath() + "/Backup";
    const QString name = backupNameFor(home.isEmpty() ? databasePath : home);
    const QString target = folder.isEmpty() ? QString() : folder + "/" + name;
    const QString elsewhere = settings::userDamagedCopiesFolder() + "/" + name;
    BackupHoldings damaged;
    const bool recordsRead = readRecords(cn, damaged, nullptr);
    const QString fingerprint = server ? damagedFingerprint(cn, damaged) : QString();
    QString copy, why;
    bool kept = false;
    if (folder.isEmpty()) {
        why = "the practice folder of this server database is not known here";
        kept = server && keepDamagedDump(cn, QString(), elsewhere, fingerprint, copy, why) && !copy.isEmpty();
    } else if (!settings::makePracticeFolder(rootOf(home), folder, &why)) {
    } else {
        kept = server ? keepDamagedDump(cn, target, elsewhere, fingerprint, copy, why)
                      : keepDamagedFile(home, target, elsewhere, copy, why);
    }
    said.copyKept = kept;
    if (kept) {
        text += " A copy of it as it is now is kept as " + copy + ".";
    } else {
        copy = damagedCopyPath(elsewhere, QDateTime::currentDateTime(), fingerprint);
        text += " No copy of it could be kept beside its backups (" + why.trimmed() + ")." +
                copyAdvice(folder, why, server ? 0 : QFileInfo(databasePath).size(), databasePath, server,
                           cn.serverLink(), cn.userName(), copy);
    }

    // The backups that can be read (a dump read to its end, as a backup reads
    // it), newest first, and what each lacks of what the damaged one holds.
    QStringList backups;
    QList<RecordKeys> lacking;
    for (const QString& b : home.isEmpty() ? QStringList() : readableBackupsOf(home)) {
        BackupHoldings held;
        QString unread;
        if (!readBackupHoldings(b, held, &unread))
            continue;
        backups << b;
        lacking << (recordsRead ? notHeldItself(damaged, held) : RecordKeys());
    }
    // Named in the box a few of each kind; every one (up to ten) in the detail.
    constexpr int kNamedInTheBox = 3;
    if (!backups.isEmpty() && !recordsText(lacking.first()).isEmpty()) {
        text += " It holds " + recordsText(lacking.first()) + " that its latest backup " + backups.first() +
                " lacks, or holds otherwise: " + recordsNamed(cn, lacking.first(), kNamedInTheBox) +
                ". No restore brings them back: they are in " + (kept ? "that copy" : "the copy you keep") + ".";
        for (const KeyedTable& k : keyedTables())
            if (lacking.first().value(k.table.toLower()).size() > kNamedInTheBox) {
                detail << "What it holds that its latest backup lacks, or holds otherwise: " +
                              recordsNamed(cn, lacking.first()) + ".";
                break;
            }
    }
    const auto made = [&](int i) {
        QString one = backups[i] + " (made " + backupMadeText(backups[i]);
        if (i > 0 && !recordsText(lacking[i]).isEmpty())
            one += "; it lacks " + recordsText(lacking[i]) + " that the damaged database holds";
        return one + ")";
    };
    QStringList older;
    for (int i = 1; i < backups.size(); ++i)
        older << "  " + made(i);
    if (!kept) {
        // No restore before a copy is kept: the backups are named, what to do with them is not.
        if (!backups.isEmpty()) {
            text += " Its latest backup that can be read is " + made(0) + ".";
            if (!older.isEmpty())
                detail << "Its older backups that can be read, newest first:\n" + older.join("\n");
        } else if (!home.isEmpty()) {
            text += " No backup of it that can be read was found in " + (folder.isEmpty() ? home : folder) + " or " +
                    rootOf(home) + "/Backup.";
        }
        said.detail = detail.join("\n");
        return said;
    }
    if (backups.isEmpty()) {
        ServerLink address;
        if (home.isEmpty() || readServerAddress(databasePath, address)) {
            text += " Restore the practice's latest backup of it (scrivmain.dump in the Backup folder of the "
                    "practice folder, or one kept beside it) by the command below.";
            detail << "To restore it" + serverRestoreText(restoreInto, {});
        } else {
            text += " No backup of it that can be read was found in " + folder + " or " + rootOf(home) + "/Backup: " +
                    (server ? QString("restore the practice's latest backup by the command below.")
                            : QString("put the practice's latest backup in its place."));
            if (server)
                detail << "To restore it" + serverRestoreText(restoreInto, {});
        }
        said.detail = detail.join("\n");
        return said;
    }
    if (!older.isEmpty())
        detail << "Its older backups that can be read, newest first:\n" + older.join("\n");
    // A server's backup is its dump: it is restored into the server's
    // database; copied over the link file it would leave no practice at all.
    if (server) {
        text += backups.size() == 1
                    ? " Restore its backup " + made(0) + " into the server database by the command below."
                    : " Restore one of its backups, the latest " + made(0) + " or an older one below, into the "
                      "server database by the command below.";
        detail << "To restore it" + serverRestoreText(restoreInto, backups);
    } else {
        text += backups.size() == 1 ? " Put its backup " + made(0) + " in its place."
                                    : " Put one of its backups in its place: the latest, " + made(0) +
                                          ", or an older one below.";
    }
    said.detail = detail.join("\n");
    return said;
}

QString damagedDatabaseText(Connection& cn, const QString& databasePath, const QString& damage)
{
    const DamagedDatabaseMessage said = damagedDatabaseMessage(cn, databasePath, damage);
    return said.detail.isEmpty() ? said.text : said.text + "\n\n" + said.detail;
}

DamagedDatabaseMessage boxAndDetailOf(const QString& text)
{
    const qsizetype cut = text.indexOf("\n\n");
    if (cut < 0)
        return {text, {}, false};
    return {text.left(cut), text.mid(cut + 2), false};
}

QString upgradeNoteFor(const QString& databasePath)
{
    const QFileInfo fi(databasePath);
    return fi.absolutePath() + "/" + fi.completeBaseName() + "Upgrade.pending";
}

bool upgradeStoppedHalfWay(const QString& databasePath)
{
    return !QFileInfo::exists(databasePath) && QFileInfo::exists(upgradeNoteFor(databasePath));
}

QString stoppedUpgradeText(const QString& databasePath)
{
    return "An upgrade of the database " + databasePath +
           " was stopped before it was complete: the old database has been archived, and the upgraded one is not "
           "in its place yet. Complete the upgrade with\n  scrivmkinst --upgrade --root " + rootOf(databasePath) +
           " --machine-settings " + settings::machineSettingsFile() +
           "\nor by starting the setup wizard (scrivconfig), which completes it first.";
}

}  // namespace platform::db
