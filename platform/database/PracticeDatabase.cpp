#include "PracticeDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

#include "AccountStore.h"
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
    if (server)
        return isServerDump(path);
    Connection cn;
    return cn.openFile(path, false) && practiceDatabaseDamage(cn).isEmpty();
}

// A value on a shell's command line: as it stands when it holds nothing the
// shell reads, else in single quotes.
QString shellWord(const QString& value)
{
    static const QString plain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
    bool asItStands = !value.isEmpty();
    for (const QChar c : value)
        asItStands = asItStands && plain.contains(c);
    if (asItStands)
        return value;
    // An option's value is quoted after its name: "--name='a value'".
    static const QRegularExpression option("^--[a-z-]+=");
    if (const QRegularExpressionMatch m = option.match(value); m.hasMatch())
        return m.captured(0) + shellWord(value.mid(m.capturedLength()));
    QString quoted = value;
    quoted.replace("'", "'\\''");
    return "'" + quoted + "'";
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

// The database a server's dump was made of, as the dump's header names it
// (archive versions 1.10 on); empty when it cannot be read.
QString serverDumpDatabase(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray h = f.read(4096);
    // "PGDMP", the version's three numbers, the sizes of an integer and an
    // offset, the format; then the compression, the time made and the name.
    if (h.size() < 11 || !h.startsWith("PGDMP") || h[5] != 1 || h[6] < 10)
        return {};
    const int intSize = h[8];
    if (intSize < 1 || intSize > 8)
        return {};
    int at = 11;
    // An integer is a sign byte and its bytes, the least significant first.
    const auto readInt = [&](qint64* value) {
        if (at + 1 + intSize > h.size())
            return false;
        qint64 n = 0;
        for (int i = intSize - 1; i >= 0; --i)
            n = (n << 8) | uchar(h[at + 1 + i]);
        if (value)
            *value = h[at] ? -n : n;
        at += 1 + intSize;
        return true;
    };
    if (h[6] >= 15)
        at += 1;  // the compression, one byte from 1.15 on
    else if (!readInt(nullptr))
        return {};
    for (int i = 0; i < 7; ++i)
        if (!readInt(nullptr))
            return {};
    qint64 length = 0;
    if (!readInt(&length) || length < 0 || at + length > h.size())
        return {};
    return QString::fromUtf8(h.mid(at, int(length)));
}

// The practice's group of users on its server, as the account store names it.
QString usersGroupOf(const QString& database)
{
    return database.toLower() + "_users";
}

// How a server practice's backups go back into its database: the command
// of each, and what each then needs. A restore makes the tables anew as the
// role, whose default rights let the users' group change every table: it
// gives that group back reading alone of the program's definition tables. A
// dump of the database an upgrade replaced goes in without its owners (they
// own nothing here), and the upgrade it then needs gives the rights.
QString serverRestoreText(const QString& databasePath, const QStringList& backups)
{
    const QString role = practiceRole();
    const QString how = " into the server database with every program of the practice closed, as the practice's "
                        "role " + role + " (with its password)";
    if (backups.isEmpty())
        return how + ", then take back what the restore gives the users' group:\n  " +
               serverRestoreCommand(databasePath, role, QString()) + "\n  " + serverRightsCommand(databasePath, role);
    ServerLink link;
    readServerLink(databasePath, link);
    QStringList lines;
    bool earlier = false, same = false;
    for (const QString& b : backups) {
        const QString made = serverDumpDatabase(b);
        const bool before = !made.isEmpty() && made.compare(link.database, Qt::CaseInsensitive) != 0;
        earlier = earlier || before;
        same = same || !before;
        lines << "  " + serverRestoreCommand(databasePath, role, b, before);
    }
    QString text = how + (backups.size() == 1 ? QString(":\n") : QString(", by the command of the one chosen:\n")) +
                   lines.join("\n");
    if (same)
        text += "\n" + QString(earlier ? "After a command without --no-owner, take" : "Then take") +
                " back what the restore gives the users' group (the changing of the program's definition tables):\n  " +
                serverRightsCommand(databasePath, role);
    if (earlier)
        text += "\n" + QString(same ? "A command with --no-owner restores" : "It restores") +
                " a backup of the database that an upgrade replaced: then update the database with\n  scrivmkinst "
                "--upgrade --root " + shellWord(rootOf(databasePath)) + " --machine-settings " +
                shellWord(settings::machineSettingsFile()) +
                "\nor the setup wizard, which gives the practice's accounts their rights again.";
    return text;
}
}  // namespace

QString serverRightsCommand(const QString& databasePath, const QString& role)
{
    ServerLink link;
    if (!readServerLink(databasePath, link))
        return {};
    const QStringList words{"psql",
                            "--host=" + link.host,
                            "--port=" + QString::number(link.port),
                            "--username=" + role,
                            "--dbname=" + link.database,
                            "--command=REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON " + definitionTables().join(", ") +
                                " FROM \"" + usersGroupOf(link.database) + "\""};
    QStringList line;
    for (const QString& w : words)
        line << shellWord(w);
    return line.join(' ');
}

bool isServerDump(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "PGDMP";
}

QString serverRestoreCommand(const QString& databasePath, const QString& role, const QString& dump,
                             bool ofAnotherDatabase)
{
    ServerLink link;
    if (!readServerLink(databasePath, link))
        return {};
    // Owners as the dump has them: the tables go back to the practice's
    // Admins group, the account functions to the role (which alone may make
    // accounts), each with the rights the dump gives. A dump of the database
    // an upgrade replaced names that database's groups, which may own nothing
    // here: it goes without its owners, and the upgrade it then needs gives
    // them. Its rights always go with it: without them the account functions
    // would be anybody's to run.
    QStringList words{"pg_restore", "--clean", "--if-exists", "--single-transaction"};
    if (ofAnotherDatabase)
        words << "--no-owner";
    words << "--host=" + link.host << "--port=" + QString::number(link.port) << "--username=" + role
          << "--dbname=" + link.database;
    QStringList line;
    for (const QString& w : words)
        line << shellWord(w);
    line << (dump.isEmpty() ? QStringLiteral("<backup>") : shellWord(dump));
    return line.join(' ');
}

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

QString backupNameFor(const QString& databasePath)
{
    ServerLink link;
    if (readServerAddress(databasePath, link))
        return QStringLiteral("scrivmain.dump");
    const QFileInfo db(databasePath);
    return isLinkFile(databasePath) ? db.completeBaseName() + ".dump" : db.fileName();
}

QStringList readableBackupsOf(const QString& databasePath)
{
    const QFileInfo db(databasePath);
    const bool server = isLinkFile(databasePath);
    QStringList backups{db.absolutePath() + "/Backup/" + backupNameFor(databasePath),
                        rootOf(databasePath) + (server ? "/Backup/scrivmain.dump" : "/Backup/scrivmain.mdb")};
    // An earlier version named a server's dumps as the database file.
    if (server)
        backups << db.absolutePath() + "/Backup/" + db.fileName() << rootOf(databasePath) + "/Backup/scrivmain.mdb";
    QStringList found;
    for (const QString& backup : backups)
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
    ServerLink link;
    // (A server reached by its name alone has its backups where the practice keeps them.)
    if (readServerAddress(databasePath, link))
        return text + " Restore the practice's latest backup of it (scrivmain.dump in the Backup folder of the "
                      "practice folder, or one kept beside it)" +
               serverRestoreText(databasePath, {});
    // A server's backup is its dump: it is restored into the server's
    // database; copied over the link file it would leave no practice at all.
    const bool server = isLinkFile(databasePath);
    const QStringList backups = readableBackupsOf(databasePath);
    if (backups.isEmpty()) {
        const QFileInfo db(databasePath);
        const QString where = " No backup of it that can be read was found in " + db.absolutePath() + "/Backup or " +
                              rootOf(databasePath) + "/Backup: ";
        return text + where +
               (server ? "restore the practice's latest backup" + serverRestoreText(databasePath, {})
                       : QString("put the practice's latest backup in its place."));
    }
    QStringList named;
    for (const QString& b : backups)
        named << b + " (made " + madeAt(b) + ")";
    if (server)
        return text +
               (backups.size() == 1 ? " Restore its backup " + named.first()
                                    : " Restore one of its backups, " + named.join(" or ") + ",") +
               serverRestoreText(databasePath, backups);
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
