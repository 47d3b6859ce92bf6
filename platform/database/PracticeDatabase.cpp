#include "PracticeDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "ChangeRights.h"
#include "Connection.h"
#include "LinkFile.h"
#include "Recordset.h"
#include "settings.h"

namespace platform::db {

namespace {
// The folder that holds the database folder (where KZV1.MDW is).
QString rootOf(const QString& databasePath)
{
    return QFileInfo(QFileInfo(databasePath).absolutePath()).absolutePath();
}

QString madeAt(const QString& path)
{
    return QLocale::c().toString(QFileInfo(path).lastModified(), "M/d/yyyy h:mm AP");
}

// A backup file that holds a practice database: a file one that the engine
// reads as one, a server's dump by its signature.
bool readableBackup(const QString& path, bool server)
{
    if (!QFileInfo(path).isFile())
        return false;
    if (server) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.read(5) == "PGDMP";
    }
    Connection cn;
    return cn.openFile(path, false) && practiceDatabaseDamage(cn).isEmpty();
}
}  // namespace

QString practiceDatabaseDamage(Connection& cn, bool thorough)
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
    QStringList lost;
    for (const QString& t : record)
        if (cn.catalogTableName(t).isEmpty())
            lost << t;
    if (lost.isEmpty())
        return {};
    return "it has lost its table" + QString(lost.size() > 1 ? "s " : " ") + lost.join(" and ") +
           (lost.size() > 1 ? ", which hold" : ", which holds") + " the practice's records";
}

QStringList recordTables()
{
    QStringList names;
    for (const GuardedTable& g : guardedTables())
        names << g.table;
    return names;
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

QString keptBackupPath(const QString& backupPath)
{
    const QFileInfo fi(backupPath);
    const QString suffix = fi.suffix().isEmpty() ? QString() : "." + fi.suffix();
    const QString base = fi.absolutePath() + "/" + fi.completeBaseName() + "-kept-" +
                         QLocale::c().toString(fi.lastModified(), "yyyyMMdd-HHmmss");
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

QStringList readableBackupsOf(const QString& databasePath)
{
    const QFileInfo db(databasePath);
    const bool server = isLinkFile(databasePath);
    QStringList found;
    for (const QString& backup :
         {db.absolutePath() + "/Backup/" + db.fileName(), rootOf(databasePath) + "/Backup/scrivmain.mdb"})
        for (const QString& path : QStringList{backup} + keptBackupsOf(backup))
            if (!found.contains(path) && readableBackup(path, server))
                found << path;
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).lastModified() > QFileInfo(b).lastModified();
    });
    return found;
}

QString damagedDatabaseText(const QString& databasePath, const QString& damage)
{
    QString text = "The database " + databasePath + " is damaged: it cannot be read as a practice database (" +
                   damage.trimmed() + "). It is no older version of one, and no upgrade can mend it.";
    // (A server reached by its name alone has its backups where the practice keeps them.)
    if (databasePath.contains("://"))
        return text + " Put the practice's latest backup of it in its place.";
    const QStringList backups = readableBackupsOf(databasePath);
    if (backups.isEmpty()) {
        const QFileInfo db(databasePath);
        return text + " No backup of it that can be read was found in " + db.absolutePath() + "/Backup or " +
               rootOf(databasePath) + "/Backup: put the practice's latest backup in its place.";
    }
    QStringList named;
    for (const QString& b : backups)
        named << b + " (made " + madeAt(b) + ")";
    return text + (backups.size() == 1 ? " Put its backup " + named.first() + " in its place."
                                       : " Put one of its backups in its place: " + named.join(" or ") + ".");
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
