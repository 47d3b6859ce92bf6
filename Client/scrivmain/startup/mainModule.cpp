#include "startup/mainModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QSessionManager>
#include <QPointer>
#include <QWidget>
#include <QApplication>
#include <memory>
#include <csignal>

#include "AppInfo.h"
#include "Globals.h"
#include "RecordSupport.h"
#include "document/CCfgSettingA.h"
#include "document/CStyleGroup.h"
#include "document/VSViewModule.h"
#include "modLogs.h"
#include "cPatient.h"
#include "startup/cUser.h"
#include "startup/fieldStructure.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/frmAvelline.h"
#include "startup/frmDragonPreload.h"
#include "startup/frmLogin.h"
#include "startup/mainModuleProcs.h"
#include "startup/modSubs.h"
#include "editor/frmEditor.h"
#include "ProgramEnd.h"
#include "ui.h"

// Process-wide values of the main program (declared in Globals.h).
std::shared_ptr<CKZVVars> gVars;

bool bAccountRefuses(int right) { return records::bChangeRefused(gVars ? gVars->Connection().get() : nullptr, right); }
std::shared_ptr<cUser> gCurrentUser;
bool gDebugging = false;
bool gDragonEnabled = false;
bool gDragonReady = false;
bool gNIPEnabled = false;
QPointer<frmEditor> gMainWindow;
int gMainWindowLoadCount = 0;
std::shared_ptr<cPatient> gCurrentPatient;
std::shared_ptr<cPatient> gEditPatient;
QString gProgramDir;
QString gSharedDir;
QString gTheDatabase;
QString gWorkgroupFile;
QString gServerName;
QString gShareName;
int gNetworkOption = 0;

namespace {
const char* const kRegistryApp = "Scrivana";

bool gEnding = false;
int gExitCode = 0;
std::unique_ptr<QLockFile> gInstanceLock;

// How the program ends when nobody can be asked: what the windows hold is
// kept first (the shared end keeps it), then the window's own steps.
programend::Program endOfTheProgram()
{
    programend::Program p;
    p.settingsApplication = "scrivmain.exe";
    p.name = "Scrivana";
    p.log = [](const QString& source, const QString& line) {
        vLogAdd(source, line, 3);
        vErrorLog(source + ": " + line);
    };
    p.errorLogFile = [] { return appinfo::errorLogPath(); };
    p.steps = [](const QString&, bool displayGone) {
        if (gMainWindow && gMainWindowLoaded)
            gMainWindow->vUnattendedExitSteps(displayGone);
    };
    p.end = [] { endProgram(0); };
    // The session manager's request to keep the data: the window's own exit.
    p.commitSession = [](bool mayAsk) {
        if (!gMainWindow || !gMainWindowLoaded) {
            if (!mayAsk)
                programend::endUnattended("the session ended", false, false);
            return true;
        }
        return gMainWindow->commitSessionData(mayAsk);
    };
    return p;
}
}  // namespace

void setupApplicationInfo()
{
    appinfo::setFileDescription("Scrivana Application");
    appinfo::setRegistryApplication(kRegistryApp);
    appinfo::setCurrentUserNameProvider([] { return gCurrentUser ? gCurrentUser->Name() : QString(); });
    appinfo::setMainConnectionProvider(
        []() -> platform::db::Connection* { return gVars ? gVars->Connection().get() : nullptr; });
    // Patient rows: the outside source when one is configured, else the main connection.
    appinfo::setPatientConnectionProvider([]() -> platform::db::Connection* {
        if (gOutsideDB)
            return gPatientConnection.get();
        return gVars ? gVars->Connection().get() : gPatientConnection.get();
    });
    appinfo::setPatientTableProvider([] { return gPatientTable; });
    ui::setApplicationTitle("Scrivana");
    programend::configure(endOfTheProgram());
}

void endProgram(int exitCode)
{
    // An end the program comes to by itself after its box (no library, a
    // failed start) asks nothing more: what the windows hold is kept.
    if (!gEnding && gMainWindow && gMainWindowLoaded && !gMainWindow->exitStepsDone())
        gMainWindow->vUnattendedExit("it had to end after the box that said why");
    if (!gEnding) {
        gEnding = true;
        gExitCode = exitCode;
    }
    // Every running event loop returns; loops started later return at once.
    QCoreApplication::exit(gExitCode);
}

bool programEnding() { return gEnding; }
int programExitCode() { return gExitCode; }
void resetProgramEnding()
{
    if (gEnding) {
        // Qt keeps the quit that endProgram asked for, and every event loop
        // started later (a modal window's) returns at once, until the
        // application's loop has run again: one pass of it clears that.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    gEnding = false;
    gExitCode = 0;
}

bool acquireSingleInstance()
{
    const QString dir = platform::settings::userSettingsDir();
    QDir().mkpath(dir);
    gInstanceLock = std::make_unique<QLockFile>(QDir(dir).filePath("scrivmain.lock"));
    gInstanceLock->setStaleLockTime(0);  // only a live process holds it
    if (gInstanceLock->tryLock(0))
        return true;
    const bool otherInstance = gInstanceLock->error() == QLockFile::LockFailedError;
    gInstanceLock.reset();
    // A settings folder that cannot hold the lock does not stop the program.
    return !otherInstance;
}

void releaseSingleInstance() { gInstanceLock.reset(); }

void releaseProcessValues()
{
    // From here on no window of the program is left to keep text from.
    programend::uninstall();
    frmLogin::unload();
    frmAvelline::unload();
    frmDragonPreload::unload();
    delete gMainWindow.data();
    gMainWindow = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gCurrentPatient.reset();
    gEditPatient.reset();
    // The layout's configuration holds a connection: it goes with the others.
    gCurrentCfg.reset();
    gStyleGroup.reset();
    gCurrentUser.reset();
    gPatientConnection.reset();
    gVars.reset();
    vLogClose();
}

void installTerminationHandler()
{
    programend::install(endOfTheProgram());
    // A quit that is none of the program's own (the session manager's end of
    // the session) finds the window with its document: nobody was asked.
    static QPointer<QObject> watching;
    if (watching)
        return;
    watching = new QObject(qApp);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, watching, [] {
        if (!programEnding() && gMainWindow && gMainWindowLoaded)
            gMainWindow->vUnattendedExit("the session ended");
    });
}

void vTerminationRequested(int signal) { programend::endUnattended(programend::signalCause(signal)); }

QString startupWorkgroupPath(const QString& theDatabase)
{
    static const QString ending = "database/scrivmain.mdb";
    if (theDatabase.endsWith(ending, Qt::CaseInsensitive))
        return theDatabase.left(theDatabase.size() - ending.size()) + "KZV1.MDW";
    return QCoreApplication::applicationDirPath() + "/KZV1.MDW";
}

bool bGetDefaults()
{
    const QString source = "bGetDefaults";
    // Every value below comes from the machine settings: a file that cannot be
    // read is said as that, before any value is missed in it.
    if (const QString problem = platform::settings::machineSettingsProblem(); !problem.isEmpty()) {
        ui::MsgBox(problem + "\n\nScrivana will now end. Mend the file, or copy the practice's machine settings "
                             "again.",
                   ui::Critical, "Scrivana Installation Error");
        return true;
    }
    QString reason;
    if (bLogInit(kRegistryApp, "RA", reason)) {
        ui::MsgBox("The Scrivana Application has not been properly installed,\nand will now abort.  Please re-run "
                   "the setup program.\n\n" +
                       reason,
                   ui::OKOnly, "Scrivana Installation Error");
        return true;
    }

    QString theDatabase;
    if (bRegistryGet(kRegistryApp, "THE_DATABASE", theDatabase)) {
        vLogAdd(source, "Missing registry entry: [THE_DATABASE], aborting...", 1);
        return true;
    }
    vLogAdd(source, "Registry entry for THE_DATABASE: [" + theDatabase + "]", 5);

    QString programDirectory;
    if (bRegistryGet(kRegistryApp, "PROGRAM_DIRECTORY", programDirectory)) {
        vLogAdd(source, "Missing registry entry: [PROGRAM_DIRECTORY], aborting...", 1);
        return true;
    }
    vLogAdd(source, "Registry entry for PROGRAM_DIRECTORY: [" + programDirectory + "]", 5);

    QString nip;
    if (bRegistryGet(kRegistryApp, "NIPEnabled", nip)) {
        vLogAdd(source, "Missing registry entry: [NIPEnabled], aborting...", 1);
        return true;
    }
    gNIPEnabled = nip == "TRUE" || nip == "True" || nip == "1";
    vLogAdd(source, QString("Registry entry for NIPEnabled: [") + (gNIPEnabled ? "True" : "False") + "]", 5);

    QString attachments;
    if (bRegistryGet(kRegistryApp, "AttachmentsDirectory", attachments)) {
        vLogAdd(source, "Missing registry entry: [AttachmentsDirectory], aborting...", 1);
        return true;
    }
    vLogAdd(source, "Registry entry for AttachmentsDirectory: [" + attachments + "]", 5);
    // Settings copied from another computer name its folder: the log-on
    // brings it to this workstation's practice folder, and says it when it is
    // still not there. Nothing is made for it on this computer's own disk.
    if (bPracticeFolderHere(attachments, theDatabase))
        // The patients' attachments are the practice's alone.
        platform::settings::makePrivateFolder(attachments);
    else
        vLogAdd(source, "The attachments folder [" + attachments + "] is not there; it is made only in the practice "
                        "folder of THE_DATABASE.", 4);

    // Only a local log-on uses a workgroup file, the one of the folder the
    // user names (the log-on checks it); a workstation that logs on to the
    // practice's server has none.
    const QString workgroup = startupWorkgroupPath(theDatabase);
    if (!QFileInfo::exists(workgroup))
        vLogAdd(source, "No workgroup file at [" + workgroup + "]; the log-on checks the one of the installation it names.", 4);
    return false;
}

void vFollowPracticeFolder()
{
    const QString source = "vFollowPracticeFolder";
    if (!gVars || !gVars->Connection())
        return;
    QString former;
    platform::settings::machineGet(kRegistryApp, "THE_DATABASE", former);
    QString logFolderBefore;
    platform::settings::machineGet(kRegistryApp, "LogFileDirectory", logFolderBefore);
    const QString practice = QDir::cleanPath(QDir(gSharedDir).absolutePath());
    const QStringList moved =
        followPracticeFolder(*gVars->Connection(), platform::settings::practiceFolderOf(former), practice);
    QString logFolder;
    platform::settings::machineGet(kRegistryApp, "LogFileDirectory", logFolder);
    if (logFolder != logFolderBefore && logIsOpen()) {
        vLogAdd(source, "The daily log goes on in [" + logFolder + "].", 4);
        QString reason;
        bLogInit(kRegistryApp, "RA", reason);
    }
    for (const QString& line : moved)
        vLogAdd(source, line, 4);
    QString attachments;
    if (!platform::settings::machineGet(kRegistryApp, "AttachmentsDirectory", attachments) || attachments.isEmpty())
        return;
    // A practice folder that is away was said by the log-on, attachments with it.
    if (!platform::settings::practicePathRefusal(practice, attachments).isEmpty())
        return;
    if (bPracticeFolderHere(attachments, practice + "/Database/scrivmain.mdb"))
        platform::settings::makePrivateFolder(attachments);
    else
        ui::MsgBox(missingAttachmentsFolderText(attachments), ui::Exclamation);
}

void Main()
{
    if (!acquireSingleInstance()) {
        ui::MsgBox("You cannot run more than one instance of Scrivana. This instance will now quit.", ui::OKOnly);
        endProgram(1);
        return;
    }
    setHourglass();
    if (bGetDefaults()) {
        endProgram(1);
        return;
    }

    const ExeVersionParts v = exeVersionParts();
    const QString line = "KZV Version " + QString::number(v.major) + "." + QString::number(v.minor) + "." +
                         QString::number(v.revision) + " starting up.";
    vLogAdd("mainModule::Main", line, 4);
    // Every start begins a separated entry in the error log.
    vErrorLog("\r\n\r\n" + line);

    gDebugging = qEnvironmentVariable("Debugging") == "True";
    gDragonEnabled = GetSetting("scrivmain.exe", "Startup", "Enable_Dragon_Speech", "True") == "True";
    if (gDragonEnabled)
        frmDragonPreload::instance()->show();
    else
        gDragonReady = false;

    frmAvelline* splash = frmAvelline::instance();
    splash->show();
    setHourglass();
    splash->StartMode = 1;
    splash->setTimAboutInterval(1500);

    gReadIngREFERRAL_FIELDS_CLCTN();
}
