#include "mainModule.h"

#include <QApplication>
#include <QScopeGuard>
#include <QThread>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QAbstractButton>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include "CKZVDBUpdate.h"
#include "PracticeDatabase.h"
#include "RecordSupport.h"
#include "ServerRoles.h"
#include "frmAdminLogon.h"
#include "frmAvelline.h"
#include "frmDBOptions.h"
#include "help.h"
#include "settings.h"
#include "ScriptHandOver.h"
#include "ProgramEnd.h"
#include "ui.h"

QString PROGRAMDIR;
QString DBDIR;
QString gTheDatabase;
std::unique_ptr<platform::db::Connection> gConnection;
bool gSetupCompleted = false;
bool gDBCreated = false;
QStringList gRSCTables;
bool gFieldListsLoaded = false;
QString gConnectionString;

namespace {
bool gEnding = false;
int gExitCode = 0;
std::unique_ptr<QLockFile> gInstanceLock;
const char kApp[] = "scrivmain.exe";

bool acquireSingleInstance()
{
    const QString dir = platform::settings::userSettingsDir();
    QDir().mkpath(dir);
    gInstanceLock = std::make_unique<QLockFile>(QDir(dir).filePath("scrivconfig.lock"));
    gInstanceLock->setStaleLockTime(0);  // only a live process holds it
    if (gInstanceLock->tryLock(0))
        return true;
    const bool other = gInstanceLock->error() == QLockFile::LockFailedError;
    gInstanceLock.reset();
    return !other;
}

QString runningProgramFolder() { return QCoreApplication::applicationDirPath(); }
}  // namespace

void releaseSingleInstance() { gInstanceLock.reset(); }

bool programEnding() { return gEnding; }
void resetProgramEnding()
{
    gEnding = false;
    gExitCode = 0;
}

void endProgram(int code)
{
    gEnding = true;
    gExitCode = code;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
    // Only a running event loop is told to end: an exit asked for outside one
    // would make every later loop (a modal window's too) return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(code);
}

QString dataRootOf(const QString& databasePath)
{
    const QFileInfo fi(databasePath);
    const QDir folder = fi.absoluteDir();
    if (folder.dirName().compare("Database", Qt::CaseInsensitive) != 0)
        return {};
    return QFileInfo(folder.absolutePath()).absolutePath();
}

QString exitQuestion()
{
    return QString("Are you sure you want to exit the Setup Wizard?\r\n\r\n") +
           (gDBCreated || gSetupCompleted ? "" : "Scrivana has not been configured yet.\r\n\r\n") +
           "Click \"Yes\" to exit the setup program, \"No\" to resume.";
}

QString settingsPracticeFolder() { return platform::settings::practiceFolderOf(settingTheDatabase()); }

QString settingTheDatabase() { return platform::settings::workstationDatabase(); }

bool StartUp()
{
    resetProgramEnding();
    ui::setApplicationTitle("Scrivana Database Setup");
    if (!acquireSingleInstance()) {
        ui::MsgBox("You can not run more than one instance of the KZV Database Manager at one time. This instance "
                   "will now quit.");
        endProgram(1);
        return false;
    }
    // The wizard reads and writes the machine settings: a file that cannot be read is said as that.
    if (const QString problem = platform::settings::machineSettingsProblem(); !problem.isEmpty()) {
        ui::MsgBox(problem + "\r\n\r\nThe setup wizard ends; mend the file or move it away first.",
                   ui::OKOnly + ui::Critical);
        endProgram(1);
        return false;
    }
    PROGRAMDIR = runningProgramFolder();
    DBDIR = GetSetting(kApp, "Startup", "SERVER_NAME", "");
    const bool serverNameEmpty = DBDIR.isEmpty();
    gRSCTables = QStringList{"Attachment", "cmdMacros",   "ContactTypes", "DBFields",    "DBFieldGroups",
                             "DBFieldValues", "Encounter", "EncounterMethod", "htmlcolors", "papertypes",
                             "printconfig", "Provider",    "StateProvince", "style_names", "style_attr",
                             "sysFldID",   "transmedia",  "VcCmds"};
    const QString debugDir = qEnvironmentVariable("KZVProgramDir");
    if (!debugDir.isEmpty()) {
        if (QFileInfo(debugDir).isDir())
            PROGRAMDIR = debugDir;
        const int answer = ui::MsgBox(
            "The Database Setup Utility is being run with Debugging \r\nturned on.  To disable the Debugging mode "
            "and proceed as\r\nthe Database Setup utility normally would, click Yes.",
            ui::YesNoCancel + ui::Information, "Disable Debugging Mode?");
        if (answer == ui::Yes) {
            QString dir;
            platform::settings::machineGet("Scrivana", "PROGRAM_DIRECTORY", dir);
            if (dir.isEmpty())
                dir = GetSetting(kApp, "Startup", "PROGRAM_DIRECTORY", "");
            PROGRAMDIR = !dir.isEmpty() && QFileInfo(dir).isDir() ? dir : runningProgramFolder();
            vLogError("Debugging mode manually aborted by user.");
        } else if (answer == ui::Cancel) {
            vLogError("Database Setup Utility terminated by user.");
            endProgram(0);
            return false;
        } else {
            ui::MsgBox("Found environment variable:\r\n  KZVProgramDir = [" + PROGRAMDIR +
                           "],\r\nusing value for global PROGRAMDIR.",
                       ui::OKOnly + ui::Exclamation, "Database Setup Resource Directory");
            vLogError("Debugging active, KZVProgramDir = [" + PROGRAMDIR + "].");
        }
    } else {
        // The installation maker records the program folder machine-wide; an older per-user value follows.
        QString dir;
        platform::settings::machineGet("Scrivana", "PROGRAM_DIRECTORY", dir);
        if (dir.isEmpty())
            dir = GetSetting(kApp, "Startup", "PROGRAM_DIRECTORY", "");
        if (!dir.isEmpty())
            PROGRAMDIR = dir;
    }
    if (serverNameEmpty)
        DBDIR = PROGRAMDIR;
    help::setHelpFolder(PROGRAMDIR + "/help/setup");
    vLogError("Using PROGRAMDIR = [" + PROGRAMDIR + "].");
    SaveSetting(kApp, "Startup", "PROGRAM_DIRECTORY", PROGRAMDIR);
    bOpenTheDatabase();
    if (gEnding)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!GetSetting(kApp, "InsertLib", "LibStatus", "").isEmpty())
        SaveSetting(kApp, "InsertLib", "LibStatus", "False");
    frmAvelline::load()->show();
    return true;
}

int Main()
{
    // A signal, the session's end or the X server gone: what was typed into
    // the wizard is kept in a file (no box on the way), the wizard ends as
    // its Cancel ends it, and the next start says where the entries are.
    programend::Program end;
    end.settingsApplication = "scrivconfig";
    end.name = "the database setup wizard";
    end.log = [](const QString& source, const QString& line) { vLogError(source + ": " + line); };
    end.end = [] { endProgram(0); };
    programend::install(end);
    const auto uninstall = qScopeGuard([] { programend::uninstall(); });
    programend::tellKeptAtLastEnd();
    if (!StartUp() || gEnding) {
        vReleaseConnection();
        vEndPracticeVisit();
        return gExitCode;
    }
    const int rc = QApplication::exec();
    // The database connection closes while the application still stands (not at exit).
    vReleaseConnection();
    vEndPracticeVisit();
    releaseSingleInstance();
    return gEnding ? gExitCode : rc;
}

bool adminCredentials(QString* user, QString* password, bool server)
{
    QString u, p;
    const bool hasUser = platform::settings::machineGet("Scrivana", "AdminUser", u) && !u.isEmpty();
    const bool hasPassword = platform::settings::machineGet("Scrivana", "AdminPassword", p) && !p.isEmpty();
    if (hasUser && (hasPassword || server)) {
        *user = u;
        *password = p;  // empty on a server: the libpq password file answers
        return true;
    }
    frmAdminLogon logon;
    if (hasUser)
        logon.txtRole->setText(u);
    if (!logon.display())
        return false;
    *user = logon.txtRole->text();
    *password = logon.txtPassword->text();
    return true;
}

namespace {
// The server account the operator gave on the log-on form, held for this run
// of the wizard only (never written), so that it is asked for once.
QString gGivenRole;
QString gGivenPassword;
// The account the open database was opened with (memory only), for the
// schema library's jobs on it.
QString gLogOnUser;
QString gLogOnPassword;
// The server's administrative role is none of the practice's accounts and
// runs nothing of the practice's: the wizard's session on the practice is
// its stand-in's, of the practice's Admins group only.
// (Left at the wizard's end, never by the globals' end: the server's driver goes first.)
serverroles::PracticeVisit* gVisit = nullptr;

// Makes the stand-in of the practice open on `cn` when the role is one of
// the server's own; false with the reason when it cannot.
bool visitPractice(platform::db::Connection& cn, const QString& password, QString* why)
{
    if (cn.backend() != platform::db::Backend::PostgreSQL)
        return true;
    // A stand-in serves the log-on it was made for alone.
    vEndPracticeVisit();
    bool own = false;
    if (!serverroles::isServerOwnRole(cn, cn.userName(), &own, why))
        return false;
    if (!own)
        return true;
    auto visit = std::make_unique<serverroles::PracticeVisit>();
    if (!visit->enter(cn, password, why))
        return false;
    if (visit->joined()) {
        vEndPracticeVisit();
        gVisit = visit.release();
    }
    return true;
}

void openTheDatabase(const QString* runUser, const QString* runPassword)
{
    gTheDatabase = settingTheDatabase();
    if (gTheDatabase.isEmpty())
        return;
    {
        // An update stopped while its database was being put in place is
        // completed first: until then the practice may have no database file.
        CKZVDBUpdate finisher;
        QObject::connect(&finisher, &CKZVDBUpdate::SendMessage, [](const QString& m) { vLogDBMessage(m); });
        QObject::connect(&finisher, &CKZVDBUpdate::SystemException, [](const QString& m) { vLogDBMessage(m); });
        finisher.FinishInterruptedUpgrade(gTheDatabase);
    }
    if (QFileInfo::exists(gTheDatabase)) {
        vLogError("Opening the KZV database specified in the registry: [" + gTheDatabase + "].");
        const QString root = dataRootOf(gTheDatabase);
        const QString workgroup = (root.isEmpty() ? QFileInfo(gTheDatabase).absolutePath() : root) + "/KZV1.MDW";
        QString user, password;
        if (runUser) {
            user = *runUser;
            password = runPassword ? *runPassword : QString();
        } else if (!adminCredentials(&user, &password, platform::db::isLinkFile(gTheDatabase))) {
            vLogError("Database Setup Utility terminated by user");
            endProgram(0);
            return;
        }
        const bool server = platform::db::isLinkFile(gTheDatabase);
        if (!runUser && server && password.isEmpty() && user == gGivenRole)
            password = gGivenPassword;
        auto cn = std::make_unique<platform::db::Connection>();
        bool opened = cn->open(gTheDatabase, workgroup, user, password);
        // A refused account is said on the log-on form, which asks again until
        // one serves or the operator gives up: a server role's password is in
        // no setting (no password file may answer for it), and a stored one
        // may have been changed since.
        while (!opened && !runUser && cn->logOnRefused()) {
            vLogError("mainModule.Main: " + cn->lastError());
            frmAdminLogon logon;
            logon.txtRole->setText(user);
            logon.setRefusal("The log-on of \"" + user + "\" was refused: " + cn->refusalReason() +
                             (cn->refusalReason().endsWith('.') ? "" : ".") + " Please enter its password.");
            if (!logon.display()) {
                vLogError("Database Setup Utility terminated by user");
                endProgram(0);
                return;
            }
            user = logon.txtRole->text();
            password = logon.txtPassword->text();
            opened = cn->open(gTheDatabase, workgroup, user, password);
            if (opened && server) {
                gGivenRole = user;
                gGivenPassword = password;
            }
        }
        if (!opened) {
            vLogError("mainModule.Main: " + cn->lastError());
            if (runUser)
                return;
            // Never on as a first installation while the settings name a practice that is there.
            ui::MsgBox("The database that the settings name cannot be opened:\r\n  THE_DATABASE = [" + gTheDatabase +
                           "]\r\n" + cn->lastError() +
                           "\r\n\r\nThe setup wizard ends; mend the file or the setting THE_DATABASE first.",
                       ui::OKOnly + ui::Critical, "Scrivana Setup");
            endProgram(1);
            return;
        }
        QString why;
        bool visited = visitPractice(*cn, password, &why);
        // From here on the practice is read and written by the stand-in alone.
        if (visited && gVisit && gVisit->joined()) {
            cn = std::make_unique<platform::db::Connection>();
            visited = cn->open(gTheDatabase, workgroup, gVisit->user(), gVisit->password());
            if (!visited)
                why = cn->lastError();
        }
        if (!visited) {
            vLogError("mainModule.Main: " + why);
            if (runUser)
                return;
            ui::MsgBox("The role " + user + " cannot make the stand-in of its work on the practice's database: " +
                           why + "\r\n\r\nThe setup wizard ends.",
                       ui::OKOnly + ui::Critical, "Scrivana Setup");
            endProgram(1);
            return;
        }
        // A database that cannot be read as one is damaged: never offered an
        // upgrade, nor taken for a first installation.
        if (const QString damage = platform::db::practiceDatabaseDamage(*cn); !damage.isEmpty()) {
            const platform::db::DamagedDatabaseMessage said =
                platform::db::damagedDatabaseMessage(*cn, gTheDatabase, damage);
            vLogError("mainModule.Main: " + said.text + (said.detail.isEmpty() ? QString() : "\n\n" + said.detail));
            if (runUser)
                return;
            // The older backups and the commands in the box's detail, which scrolls.
            ui::MsgBox(said.text + (said.copyKept ? "\r\n\r\nThe setup wizard ends; put the backup in its place, or "
                                                    "mend the setting THE_DATABASE, first."
                                                  : "\r\n\r\nThe setup wizard ends; keep a copy of the database "
                                                    "first, as said above."),
                       ui::OKOnly + ui::Critical, "Scrivana Setup", said.detail);
            endProgram(1);
            return;
        }
        // What the account may change holds here as in every program that logs on.
        records::applyAccountRights(cn.get(), user);
        gLogOnUser = user;
        gLogOnPassword = password;
        gConnection = std::move(cn);
        gSetupCompleted = szGetKeyValue("ProgUtils", "SetupCompleted", "") == "True";
        gDBCreated = szGetKeyValue("ProgUtils", "DBCREATED", "") == "True";
        return;
    }
    vLogError("The KZV database specified in the registry: [" + gTheDatabase + "] does not exist");
    // A practice folder that is not there (a share not mounted: its empty
    // mount point, or one holding no more than an empty Database folder) is
    // said as every program says it, and a new practice is never the default
    // answer: Enter ends the wizard, nothing made.
    const QString practice = platform::settings::practiceFolderOf(gTheDatabase);
    const int answer =
        !practice.isEmpty() && platform::settings::practiceFolderAway(practice)
            ? ui::MsgBox(platform::settings::practiceFolderAwayText(practice) + "\r\n\r\n  THE_DATABASE = [" +
                             gTheDatabase +
                             "]\r\n\r\nMount the share or mend the setting THE_DATABASE, and start the setup wizard "
                             "again.\r\n\r\nCreate a new database in another folder?",
                         ui::YesNo + ui::Exclamation + ui::DefaultButton2, "Missing KZV Database")
            : ui::MsgBox("The registry specifies a database which does not exist;\r\n  THE_DATABASE = [" +
                             gTheDatabase + "],\r\nCreate a new database?",
                         ui::YesNo + ui::Exclamation, "Missing KZV Database");
    if (answer != ui::Yes) {
        vLogError("Database Setup Utility terminated by user");
        endProgram(0);
    }
}

// An update leaves the database closed until something needs it again, as
// the account it ran as (gLogOnUser): at the end of an update of a configured
// practice nothing may, and each log-on checks the password anew.
bool gReopenPending = false;
}  // namespace

platform::db::Connection* theConnection()
{
    if (gReopenPending && !gConnection) {
        gReopenPending = false;
        const QString user = gLogOnUser, password = gLogOnPassword;
        openTheDatabase(&user, &password);
    }
    return gConnection.get();
}

void bOpenTheDatabase()
{
    gReopenPending = false;
    openTheDatabase(nullptr, nullptr);
}

void vOpenTheDatabaseWhenNeeded(const QString& user, const QString& password)
{
    vReleaseConnection();
    gReopenPending = true;
    gLogOnUser = user;
    gLogOnPassword = password;
}

bool loggedOnAccount(QString* user, QString* password)
{
    if (!gConnection && !gReopenPending)
        return false;
    *user = gLogOnUser;
    *password = gLogOnPassword;
    return true;
}

void bOpenTheDatabaseAs(const QString& user, const QString& password)
{
    gReopenPending = false;
    openTheDatabase(&user, &password);
}

void vReleaseConnection() { gConnection.reset(); }

void vLeaveMadePractice()
{
    platform::db::Connection* cn = theConnection();
    if (!cn || cn->backend() != platform::db::Backend::PostgreSQL)
        return;
    // (The wizard's own session is the stand-in's: the groups are left in one of the role's.)
    platform::db::Connection admin;
    admin.setPinnedPath(true);
    QString why;
    if (!admin.openServer(cn->serverLink(), gLogOnUser, gLogOnPassword) ||
        !serverroles::leaveGroups(admin, cn->serverLink().database, &why))
        vLogDBMessage("The role " + gLogOnUser + " could not leave the groups of the practice it made: " +
                      (why.isEmpty() ? admin.lastError() : why));
}

void vEndPracticeVisit()
{
    if (!gVisit)
        return;
    // A stand-in that could not be dropped is said, with what to remove.
    if (QString why; !gVisit->leave(&why))
        vLogDBMessage(why);
    delete gVisit;
    gVisit = nullptr;
}

bool isConnectionOpen()
{
    const platform::db::Connection* cn = theConnection();
    return cn && cn->isOpen();
}

bool startSuiteProgram(const QString& name, QString* error)
{
    // Never a folder that a setting names: only the wizard's own folder.
    const QString path = runningProgramFolder() + "/" + name;
    if (!QFileInfo(path).isExecutable()) {
        if (error)
            *error = path;
        return false;
    }
    QProcess p;
    p.setProgram(path);
    p.setArguments({});
    // The practice's settings, named whole: the started program finds the
    // practice whatever its working folder and whether or not the wizard's
    // own settings came from the environment. A scripted run carries on in
    // the started program with the answers not yet taken.
    QProcessEnvironment env = ui::childEnvironment();
    env.insert("SCRIVANA_MACHINE_SETTINGS", QFileInfo(platform::settings::machineSettingsFile()).absoluteFilePath());
    env.insert("SCRIVANA_USER_SETTINGS", QFileInfo(platform::settings::userSettingsDir()).absoluteFilePath());
    p.setProcessEnvironment(env);
    if (!p.startDetached()) {
        if (error)
            *error = path;
        return false;
    }
    return true;
}

namespace {
void completionPrompt(const QString& firstLine)
{
    // The program finds the practice by its two settings stores, which a
    // shell started later does not name unless told.
    using platform::settings::shellWord;
    const QString command =
        "SCRIVANA_MACHINE_SETTINGS=" + shellWord(QFileInfo(platform::settings::machineSettingsFile()).absoluteFilePath()) +
        " SCRIVANA_USER_SETTINGS=" + shellWord(QFileInfo(platform::settings::userSettingsDir()).absoluteFilePath()) +
        " " + shellWord(runningProgramFolder() + "/scrivmain");
    const int answer = ui::MsgBox(
        firstLine + "\r\n\r\nYou may now run Scrivana at any time by starting the program scrivmain in " +
            runningProgramFolder() + " with this practice's settings:\r\n\r\n" + command +
            "\r\n\r\nWould you like to open Scrivana now? (Yes to run Scrivana, No to exit the Profile Wizard, "
            "Cancel to remain in the Profile Wizard)",
        ui::YesNoCancel + ui::Information, "Profile Creation Succeeded.");
    if (answer == ui::Yes) {
        QString missing;
        if (!startSuiteProgram("scrivmain", &missing))
            ui::MsgBox("The main program cannot be started: " + missing, ui::OKOnly + ui::Critical);
        endProgram(0);
    } else if (answer == ui::No) {
        endProgram(0);
    }
}
}  // namespace

void SetupCompleted_GiveCompletionPrompt(QWidget* callingForm)
{
    if (gSetupCompleted) {
        completionPrompt("You have now fully configured your Scrivana software.");
        return;
    }
    if (!settingTheDatabase().isEmpty()) {
        if (!bSetKeyValue("ProgUtils", "SetupCompleted", "True"))
            vLogError("SetupCompleted could not be written.");
        if (QFileInfo::exists(PROGRAMDIR + "/rainst.fil")) {
            completionPrompt("You have now fully configured your Scrivana Document Creation System.");
        } else {
            vLogError("mainModule::SetupCompleted_GiveCompletionPrompt Configuration file error, aborting!");
            ui::MsgBox("The configuration file rainst.fil is missing from " + PROGRAMDIR + "; setup ends.",
                       ui::OKOnly + ui::Critical);
            endProgram(1);
        }
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    frmDBOptions* w = frmDBOptions::load();
    w->List1->setEnabled(false);
    w->show();
    if (callingForm && callingForm != w)
        callingForm->close();
    QApplication::restoreOverrideCursor();
}

bool GetTextWidth(QWidget* control, short& width)
{
    if (!control)
        return true;
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        text = edit->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        text = button->text().remove('&');
    else if (auto* label = qobject_cast<QLabel*>(control))
        text = label->text();
    else
        return true;
    width = short(QFontMetrics(control->font()).horizontalAdvance(text));
    return false;
}

// ---- logs ----

namespace {
bool gErrorLogStarted = false;
bool gDBLogStarted = false;
bool gDBLogReported = false;
QString gPreviousDBMessage;

QString stamp() { return QLocale::c().toString(QDateTime::currentDateTime(), "M/d/yyyy h:mm:ss AP"); }

bool appendLine(const QString& logPath, bool& started, const QString& line)
{
    // Never in the practice folder the settings name while it is away (a
    // share's empty mount point): the log goes to the user's own log folder.
    const QString path = platform::settings::workstationPathRefusal(logPath).isEmpty()
                             ? logPath
                             : platform::settings::userLogFolder() + "/" + QFileInfo(logPath).fileName();
    QFile f(path);
    // The practice's log, private before its first line, as its others. The
    // folder is made only when the file cannot be (a run writes about a
    // hundred lines into a folder that is there).
    if (!platform::settings::keepPrivate(path) &&
        (!platform::settings::makePrivateFolder(QFileInfo(path).absolutePath()) ||
         !platform::settings::keepPrivate(path)))
        return false;
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return false;
    QTextStream out(&f);
    if (!started)
        out << "\n";
    started = true;
    out << line << "\n";
    return true;
}
}  // namespace

void vLogError(const QString& text)
{
    if (PROGRAMDIR.isEmpty())
        return;
    appendLine(PROGRAMDIR + "/ERR.txt", gErrorLogStarted, stamp() + " SCRIVCONFIG: " + text);
}

void vLogDBMessage(const QString& text)
{
    const QString path = DBDIR + "/Database/dblog.txt";
    if (!appendLine(path, gDBLogStarted, stamp() + " " + text) && !gDBLogReported) {
        // Reported once; the run goes on without its log.
        gDBLogReported = true;
        vLogError("The database log " + path + " cannot be written.");
    }
    if (frmDBOptions* w = frmDBOptions::instance()) {
        w->lblWorkProgress->setText(gPreviousDBMessage + "\n" + text);
        // Painted when window events are next served (about every 100 ms during a run).
        w->lblWorkProgress->update();
    }
    gPreviousDBMessage = text;
}

QString szGetKeyValue(const QString& table, const QString& key, const QString& defaultValue)
{
    if (!isConnectionOpen() || (table != "ProgUtils" && table != "UserDB"))
        return defaultValue.isEmpty() ? QString("NO_VALUE_FOUND") : defaultValue;
    bool ok = false;
    const QVariant v =
        gConnection->scalar("SELECT [Value] FROM " + table + " WHERE [Key]=?", {key}, &ok);
    if (!ok || !v.isValid())
        return defaultValue.isEmpty() ? QString("NO_VALUE_FOUND") : defaultValue;
    if (v.isNull())
        return defaultValue;
    return v.toString();
}

bool bSetKeyValue(const QString& table, const QString& key, const QString& value)
{
    if (!isConnectionOpen() || (table != "ProgUtils" && table != "UserDB"))
        return false;
    long affected = 0;
    if (!gConnection->execute("UPDATE " + table + " SET [Value]=? WHERE [Key]=?", {value, key}, &affected)) {
        vLogDBMessage("Error writing " + table + " " + key + ": " + gConnection->lastError());
        return false;
    }
    if (affected == 0 &&
        !gConnection->execute("INSERT INTO " + table + "([Key],[Value]) VALUES(?,?)", {key, value})) {
        vLogDBMessage("Error writing " + table + " " + key + ": " + gConnection->lastError());
        return false;
    }
    return true;
}
