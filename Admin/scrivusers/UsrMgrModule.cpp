#include "UsrMgrModule.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "AppInfo.h"
#include "Engine.h"
#include "SQLData.h"
#include "frmAdmin.h"
#include "frmLogin.h"
#include "LinkFile.h"
#include "PracticeDatabase.h"
#include "RecordSupport.h"
#include "ServerRoles.h"
#include "Sessions.h"
#include "help.h"
#include "modLogs.h"
#include "settings.h"
#include "ProgramEnd.h"
#include "ui.h"

QString gTheDatabase;
QString gWorkgroupFile;
QString gSharedDir;
QString gProgramDir;
QString gUserName;
QString gPassword;
std::unique_ptr<platform::db::Connection> gConnection;
std::unique_ptr<platform::db::AccountStore> gCatalog;
std::unique_ptr<platform::db::Connection> gRosterConnection;
bool gSpeechEnabled = false;

namespace {
const char kApp[] = "scrivmain.exe";
const char kSection[] = "Startup";
constexpr long kDbError = -2147467259;

QPointer<frmLogin> gLogin;
QPointer<frmAdmin> gAdmin;
// The server's administrative role (the one that made the practice) is none
// of its accounts: logged on here to make the practice's first accounts, it
// works on the practice through its stand-in (of the Admins group only)
// until the program ends.
// (Left at the program's end, never by the globals' end: the server's driver goes first.)
serverroles::PracticeVisit* gVisit = nullptr;
// The log-on the stand-in was made for: another's never uses it.
QString gVisitUser;
// A database that start-up found or was given (no THE_DATABASE named one
// that is there): kept as THE_DATABASE once a log-on has opened it as a
// practice database, never before.
QString gDatabaseToKeep;

// Why a file the operator chose cannot be the practice's database; empty when
// it reads as one. A server's link file is read as one at its log-on.
QString chosenDatabaseProblem(const QString& path)
{
    if (platform::db::isLinkFile(path)) {
        platform::db::ServerLink link;
        return platform::db::readLinkFile(path, link) ? QString() : QString("its server link cannot be read");
    }
    platform::db::Connection cn;
    if (!cn.openFile(path, false))
        return cn.lastError();
    return platform::db::practiceDatabaseDamage(cn);
}

QString notAPracticeDatabaseText(const QString& path, const QString& problem)
{
    return "The file " + path + " is not a practice database (" + problem.trimmed() + "): it is not used.";
}

QString setting(const QString& key, const QString& defaultValue)
{
    return GetSetting(kApp, kSection, key, defaultValue);
}

void errorBox(const QString& procedure, long number, const QString& description)
{
    ui::MsgBox("Error in UsrMgrModule." + procedure + ": " + QString::number(number) + ":" + description);
}

bool isKeyValueTable(const QString& table)
{
    return table.compare("UserDB", Qt::CaseInsensitive) == 0 || table.compare("ProgUtils", Qt::CaseInsensitive) == 0;
}
}  // namespace

frmLogin* loginForm() { return gLogin; }
frmAdmin* adminForm() { return gAdmin; }

QString programFolder() { return platform::settings::programDirectory(QCoreApplication::applicationDirPath()); }

QString installationRootOf(const QString& databasePath)
{
    const QString path = QDir::fromNativeSeparators(databasePath);
    const QStringList parts = path.split('/');
    if (parts.size() < 2 || parts.at(parts.size() - 1).compare("scrivmain.mdb", Qt::CaseInsensitive) != 0 ||
        parts.at(parts.size() - 2).compare("Database", Qt::CaseInsensitive) != 0)
        return {};
    return path.left(path.size() - parts.last().size() - parts.at(parts.size() - 2).size() - 1);
}

SpeakerSource& speakerSource()
{
    static SpeakerSource source = [](QStringList* speakers) {
        if (gSharedDir.isEmpty())
            return false;
        speech::Engine::setProfilesFolder(gSharedDir + "Speech", gSharedDir);
        *speakers = speech::Engine::instance().speakers();
        return true;
    };
    return source;
}

void vWriteErrorLog(const QString& message)
{
    QFile f(appinfo::errorLogPathIn(gProgramDir.isEmpty() ? programFolder() : gProgramDir,
                                    platform::settings::practiceFolderOf(gTheDatabase)));
    const QString line = "User " + gUserName + " " + generalDateTime() + " " + message + "\r\n";
    if (!platform::settings::keepPrivate(f.fileName()) || !f.open(QIODevice::Append) || f.write(line.toUtf8()) < 0)
        ui::MsgBox("Error writing to Error Log File! \nThis Error - " + QString::number(int(f.error())) + " " +
                   f.errorString());
}

void vTellChangeFailed(const QString& text)
{
    if (bPracticeFolderAwayTold(gConnection.get()))
        vWriteErrorLog(text);
    else
        ui::MsgBox(text);
}

bool OpenKZVDatabaseQuietly(QString* error)
{
    gCatalog.reset();
    gConnection.reset();
    auto cn = std::make_unique<platform::db::Connection>();
    if (!cn->open(gTheDatabase, gWorkgroupFile, gUserName, gPassword)) {
        if (error)
            *error = cn->lastError();
        return false;
    }
    if (gVisit && gVisitUser != gUserName)
        vEndPracticeVisit();
    if (cn->backend() == platform::db::Backend::PostgreSQL && !gVisit) {
        bool own = false;
        QString why;
        if (!serverroles::isServerOwnRole(*cn, cn->userName(), &own, &why)) {
            if (error)
                *error = why;
            return false;
        }
        auto visit = std::make_unique<serverroles::PracticeVisit>();
        if (own && !visit->enter(*cn, gPassword, &why)) {
            if (error)
                *error = why;
            return false;
        }
        if (visit->joined()) {
            gVisit = visit.release();
            gVisitUser = gUserName;
        }
    }
    // A role of the server's own reads and writes the practice through its
    // stand-in alone (of the practice's Admins group only).
    if (gVisit && gVisit->joined()) {
        cn = std::make_unique<platform::db::Connection>();
        if (!cn->open(gTheDatabase, gWorkgroupFile, gVisit->user(), gVisit->password())) {
            if (error)
                *error = cn->lastError();
            return false;
        }
    }
    // What the account may change holds here as in every program that logs on.
    records::applyAccountRights(cn.get(), gUserName);
    // A database an update is replacing takes no log-on: its work would stay in the archive.
    if (const QString update = platform::db::updateUnderWay(*cn); !update.isEmpty()) {
        if (error)
            *error = platform::db::updateUnderWayText(update);
        return false;
    }
    if (!gDatabaseToKeep.isEmpty()) {
        if (const QString damage = platform::db::practiceDatabaseDamage(*cn); !damage.isEmpty()) {
            if (error)
                *error = notAPracticeDatabaseText(gTheDatabase, damage);
            return false;
        }
        SaveSetting(kApp, kSection, "THE_DATABASE", gDatabaseToKeep);
        gDatabaseToKeep.clear();
    }
    gConnection = std::move(cn);
    gCatalog = platform::db::AccountStore::forConnection(*gConnection);
    return true;
}

bool OpenKZVDatabase()
{
    QString why;
    if (OpenKZVDatabaseQuietly(&why))
        return true;
    errorBox("OpenKZVDatabase", kDbError, why);
    return false;
}

void vEndPracticeVisit()
{
    if (!gVisit)
        return;
    // A stand-in that could not be dropped is said, with what to remove.
    if (QString why; !gVisit->leave(&why))
        ui::MsgBox(why);
    delete gVisit;
    gVisit = nullptr;
}

void vCloseDatabase()
{
    gCatalog.reset();
    gConnection.reset();
    gRosterConnection.reset();
}

int GetDBUserCount()
{
    if (!gCatalog) {
        errorBox("GetDBUserCount", kDbError, "The workgroup cannot be read.");
        return -1;
    }
    const QStringList accounts = gCatalog->accounts();
    if (!gCatalog->lastError().isEmpty()) {
        errorBox("GetDBUserCount", kDbError, gCatalog->lastError());
        return -1;
    }
    int n = 0;
    for (const QString& a : accounts) {
        const QString up = a.toUpper();
        if (up != "ENGINE" && up != "ADMIN" && up != "CREATOR")
            ++n;
    }
    return n;
}

bool bCheckAdminMembership()
{
    if (gConnection && gConnection->isMemberOf(gConnection->userName(), "Admins"))
        return true;
    ui::MsgBox("You must be a member of the Admins group to use the User Manager.");
    return false;
}

void OpenAdminForm()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    gProgramDir = programFolder();
    QString db = platform::settings::workstationDatabase();
    if (db.isEmpty())
        db = QCoreApplication::applicationDirPath();
    platform::db::ServerLink link;
    if (platform::db::readServerAddress(db, link)) {
        // A log-on to the server by its name: the practice's files are in the
        // practice folder the machine settings name, as the main program keeps them.
        QString practice;
        platform::settings::machineGet("Scrivana", "THE_DATABASE", practice);
        gSharedDir = installationRootOf(practice);
    } else {
        const QString root = installationRootOf(db);
        gSharedDir = root.isEmpty() ? db : root;
    }
    help::setHelpFolder(gProgramDir + "/help");
    appinfo::setErrorLogFolder(gProgramDir);
    if (gAdmin)
        gAdmin->close();
    gAdmin = new frmAdmin;
    gAdmin->setAttribute(Qt::WA_DeleteOnClose);
    gAdmin->show();
    QApplication::restoreOverrideCursor();
}

void ShowLoginForm(const QString& userName)
{
    if (!gLogin) {
        gLogin = new frmLogin;
        gLogin->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (!userName.isEmpty())
        gLogin->txtUserName->setText(userName);
    gLogin->show();
}

bool StartUp()
{
    // The administrator's account and the program folder come from the machine
    // settings: a file that cannot be read is said as that.
    if (const QString problem = platform::settings::machineSettingsProblem(); !problem.isEmpty()) {
        ui::MsgBox(problem + "\n\nThe User Manager will now end.", ui::Critical);
        return false;
    }
    gProgramDir = programFolder();
    appinfo::setErrorLogFolder(gProgramDir);
    appinfo::setCurrentUserNameProvider([] { return gUserName; });
    appinfo::setMainConnectionProvider([] { return gConnection.get(); });
    help::setHelpFolder(gProgramDir + "/help");

    gSpeechEnabled = setting("Enable_Dragon_Speech", "True") == "True";

    // The practice the main program logs on to: a database file, or the
    // server database a log-on to the server by its name keeps; before the
    // first log-on, the one the workstation's machine settings name.
    gTheDatabase = platform::settings::workstationDatabase();
    gDatabaseToKeep.clear();
    platform::db::ServerLink address;
    const bool byAddress = platform::db::readServerAddress(gTheDatabase, address);
    if (!byAddress && (gTheDatabase.isEmpty() || !QFileInfo(gTheDatabase).isFile())) {
        const QString beside = QDir(gProgramDir).filePath("Database/scrivmain.mdb");
        // A database an upgrade stopped half way took away: what completes it
        // is said (any other file in its place would lose the upgrade's work).
        const QString named = gTheDatabase.isEmpty() ? beside : gTheDatabase;
        if (platform::db::upgradeStoppedHalfWay(named)) {
            ui::MsgBox(platform::db::stoppedUpgradeText(named), ui::OKOnly + ui::Exclamation);
            return false;
        }
        // A practice folder that holds nothing of the practice (the empty
        // mount point of a share that is not mounted, or an empty Database
        // folder there) is said by name, and no other file stands in for the
        // practice's database.
        if (const QString practice = installationRootOf(gTheDatabase);
            !practice.isEmpty() && platform::settings::practiceFolderAway(practice)) {
            ui::MsgBox(platform::settings::practiceFolderAwayText(practice) + "\n\nThe User Manager will now end.",
                       ui::OKOnly + ui::Exclamation);
            return false;
        }
        if (QFileInfo(beside).isFile()) {
            gTheDatabase = beside;
        } else {
            for (;;) {
                gTheDatabase = ui::GetOpenFileName("Can't find scrivmain.mdb.", gProgramDir,
                                                   "Microsoft Jet Databases (*.mdb)|*.mdb");
                if (gTheDatabase.isEmpty()) {
                    ui::MsgBox("Can't find main database files. Exiting setup.");
                    return false;
                }
                const QString problem = chosenDatabaseProblem(gTheDatabase);
                if (problem.isEmpty())
                    break;
                ui::MsgBox(notAPracticeDatabaseText(gTheDatabase, problem), ui::Exclamation);
            }
        }
        gDatabaseToKeep = gTheDatabase;
    }

    // The workgroup file beside the Database folder, else in the program
    // folder; a server reached by its name has its roles instead.
    const QString root = installationRootOf(gTheDatabase);
    gWorkgroupFile = byAddress ? QString() : (root.isEmpty() ? gProgramDir + "/" : root) + "KZV1.MDW";
    if (!byAddress && !QFileInfo(gWorkgroupFile).isFile()) {
        gWorkgroupFile = ui::GetOpenFileName("Can't find KZV1.MDW.", gProgramDir,
                                             "Workgroup Information Files (*.MDW)|*.MDW");
        if (gWorkgroupFile.isEmpty()) {
            ui::MsgBox("Can't find System Security file. Exiting program.");
            return false;
        }
    }

    // The installation's administrative account, as its machine settings hold it.
    QString adminUser, adminPassword;
    if (!platform::settings::machineGet("Scrivana", "AdminUser", adminUser) || adminUser.isEmpty())
        adminUser = "Admin";
    const bool havePassword = platform::settings::machineGet("Scrivana", "AdminPassword", adminPassword);
    gUserName = adminUser;
    gPassword = adminPassword;
    adminPassword.clear();
    if (!havePassword || !OpenKZVDatabaseQuietly(nullptr) || !gConnection->isMemberOf(gConnection->userName(), "Admins")) {
        // A changed or unreadable password: the operator logs on instead.
        vCloseDatabase();
        gPassword.clear();
        ShowLoginForm(adminUser);
        return true;
    }
    const int count = GetDBUserCount();
    if (count < 0) {
        vCloseDatabase();
        gPassword.clear();
        return false;
    }
    if (count > 0) {
        vCloseDatabase();
        gPassword.clear();
        ShowLoginForm();
        return true;
    }
    OpenAdminForm();
    return true;
}

int Main()
{
    QApplication::setQuitOnLastWindowClosed(true);
    // A signal, the session's end or the X server gone: the entries typed
    // and not saved are kept in a file (no box on the way), the next start
    // says where.
    programend::Program end;
    end.settingsApplication = "scrivusers";
    end.name = "the user manager";
    end.log = [](const QString& source, const QString& line) { vErrorLog(source + ": " + line); };
    end.errorLogFile = [] { return appinfo::errorLogPath(); };
    programend::install(end);
    // A start that could not go on (its reason shown) is no success.
    int rc = 1;
    if (StartUp()) {
        programend::tellKeptAtLastEnd();
        rc = QApplication::exec();
    }
    programend::uninstall();
    vCloseDatabase();
    vEndPracticeVisit();
    gPassword.fill(QChar(0));
    gPassword.clear();
    return rc;
}

// ---- key/value rows ----

QString szGetKeyValue(const QString& table, const QString& key, const QString& defaultValue)
{
    const QString missing = defaultValue.isEmpty() ? QStringLiteral("NO_VALUE_FOUND") : defaultValue;
    if (!isKeyValueTable(table))
        return missing;
    SQLData q;
    if (!q.SQL(gConnection.get(), "SELECT [Value] FROM [" + table + "] WHERE [Key] = ?", 0, 0, {key}) || q.Eof())
        return missing;
    return q.Data("Value").toString();
}

bool bDeleteKey(const QString& table, const QString& key)
{
    if (!isKeyValueTable(table))
        return false;
    SQLData q;
    return q.SQL(gConnection.get(), "DELETE FROM [" + table + "] WHERE [Key] = ?", 1, 0, {key}) &&
           q.RecordsAffected() >= 1;
}

bool bSetKeyValue(const QString& table, const QString& key, const QString& value)
{
    if (!isKeyValueTable(table))
        return false;
    SQLData q;
    if (!q.SQL(gConnection.get(), "UPDATE [" + table + "] SET [Value] = ? WHERE [Key] = ?", 1, 0, {value, key}))
        return false;
    if (q.RecordsAffected() > 0)
        return true;
    return q.SQL(gConnection.get(), "INSERT INTO [" + table + "] ([Key], [Value]) VALUES (?, ?)", 1, 0, {key, value});
}
