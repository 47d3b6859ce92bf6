/*
 * Takes the manager from its stored settings to an open database and back down again. bGetDefaults
 * must run first: it opens the log and fills the global paths that bLogOn's connection and folder
 * steps read. bLogOn then shares the connection with the record code, settles where the practice's
 * folders are, and clears left placeholders. In bGetDefaults and bLogOn true means failure,
 * whereas bOpenConnection and bAttachmentsFolderReady return true on success.
 */
#include "modStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "Connection.h"
#include "Sessions.h"
#include "Globals.h"
#include "RecordSupport.h"
#include "imaging.h"
#include "mainModule_files.h"
#include "modFiling.h"
#include "modLogs.h"
#include "settings.h"
#include "ui.h"

namespace vault {

namespace {
const char* const kStartupSource = "bGetDefaults";
// Temporary files of an interrupted write are removed after this long.
const qint64 kStaleTemporarySeconds = 24 * 60 * 60;

bool requiredValue(const QString& name, QString& value)
{
    return bRequiredRegistryValue(vaultLog(), kStartupSource, name, value);
}
}  // namespace

bool bVaultRegistryGet(const QString& section, const QString& name, QString& value)
{
    return bRegistryGetLogged(vaultLog(), section, name, value);
}

bool bAttachmentsFolderReady()
{
    // The steps below change the folder's permissions and contents, so they run only once it is
    // known to be there.
    if (!bPracticeFolderHere(gszAttachmentsDir, gszDatabasePath))
        return false;
    // The patients' attachments are the practice's alone.
    platform::settings::makePrivateFolder(gszAttachmentsDir);
    imaging::removeStaleTemporaryFiles(gszAttachmentsDir, kStaleTemporarySeconds);
    return true;
}

bool bGetDefaults()
{
    QString reason;
    // The log comes first because each later step writes to it; true here means it could not be
    // set up, and reason says why.
    if (vaultLog().init("ScrivVault", "VT", reason)) {
        ui::MsgBox("The Scrivana Attachment Manager has not been properly\ninstalled, and will now abort.  Please "
                   "re-run the setup program.\n\n" +
                       reason,
                   ui::OKOnly, "Scrivana Installation Error");
        return true;
    }
    if (requiredValue("THE_DATABASE", gszDatabasePath))
        return true;
    if (requiredValue("PROGRAM_DIRECTORY", gszProgramDir))
        return true;
    if (requiredValue("AttachmentsDirectory", gszAttachmentsDir))
        return true;
    // Settings copied from another computer name its folder: the log-on
    // brings it to this workstation's practice folder, and says it when it
    // is still not there. Nothing is made for it on this computer's own disk.
    if (!bAttachmentsFolderReady())
        vaultLog().add(kStartupSource, "The attachments folder [" + gszAttachmentsDir + "] is not there; it is made "
                                       "only in the practice folder of THE_DATABASE.", 4);
    // Derived from the database path, so it has to follow the reading of THE_DATABASE.
    gszWorkgroupFile = workgroupFileFor(gszDatabasePath);
    // A practice folder that holds nothing of the practice (a share that is
    // not mounted) is said as that, whatever of the practice it lacks.
    if (const QString practice = platform::settings::practiceFolderOf(gszDatabasePath);
        !practice.isEmpty() && platform::settings::practiceFolderAway(practice)) {
        ui::MsgBox(szPracticeFolderAwayText(practice), ui::OKOnly + ui::Exclamation, kVaultTitle);
        return true;
    }
    if (!QFileInfo::exists(gszWorkgroupFile)) {
        ui::MsgBox("Can't find System Security file. Exiting setup.", ui::OKOnly, kVaultTitle);
        return true;
    }
    // Optional: its absence is only noted in the log.
    if (!platform::settings::machineGet("Scrivana", "LastUserLogin", gszLastUserLogin)) {
        gszLastUserLogin.clear();
        vaultLog().add(kStartupSource, "Missing registry entry: [LastUserLogin], continuing...", 4);
    } else {
        vaultLog().add(kStartupSource, "Registry entry for LastUserLogin: [" + gszLastUserLogin + "]", 5);
    }
    return false;
}

QString szPracticeFolderAwayText(const QString& practice)
{
    return platform::settings::practiceFolderAwayText(practice) +
           " Attachments can be neither filed nor opened until it is there again.";
}

// True, after a box, when filing has to stop. A practice folder that is away matters only if it
// holds the attachments or the open connection reports it away; with neither, filing goes on
// without a message.
bool bFilingRefused()
{
    const QString practice = platform::settings::practiceFolderOf(gszDatabasePath);
    if (practice.isEmpty() || !platform::settings::practiceFolderAway(practice))
        return false;
    const bool holdsFiles = !platform::settings::partInFolder(practice, gszAttachmentsDir).isEmpty();
    const bool holdsDatabase = gRecordConnection && !gRecordConnection->awayPracticeFolder().isEmpty();
    if (!holdsFiles && !holdsDatabase)
        return false;
    ui::MsgBox(szPracticeFolderAwayText(practice), ui::OKOnly + ui::Exclamation, kVaultTitle);
    return true;
}

bool bLogOn(const QString& user, const QString& password)
{
    // Stored before the call because bOpenConnection takes the user and password from these
    // globals.
    gszLogOnUser = user;
    gszLogOnPassword = password;
    if (!bOpenConnection())
        return true;
    // Both pointers now share one connection. The order from here matters: vFollowPracticeFolder
    // may change gszAttachmentsDir, and vRemoveLeftPlaceholders looks for files there and returns
    // at once without a record connection.
    gRecordConnection = gConnection;
    vFollowPracticeFolder();
    vRemoveLeftPlaceholders();
    return false;
}

// Needs an open gConnection, which it dereferences unchecked. The log folder is read before and
// after followPracticeFolder, and a difference shows that the log has to be reopened.
void vFollowPracticeFolder()
{
    const QString source = "bLogOn";
    QString logFolderBefore;
    platform::settings::machineGet("ScrivVault", "LogFileDirectory", logFolderBefore);
    const QString practice = platform::settings::practiceFolderOf(gszDatabasePath);
    const QStringList moved = followPracticeFolder(*gConnection, practice, practice);
    QString logFolder;
    platform::settings::machineGet("ScrivVault", "LogFileDirectory", logFolder);
    if (logFolder != logFolderBefore && vaultLog().isOpen()) {
        // Written before init, so the old log says where its continuation is; the lines about what
        // moved follow after it.
        vaultLog().add(source, "The daily log goes on in [" + logFolder + "].", 4);
        QString reason;
        vaultLog().init("ScrivVault", "VT", reason);
    }
    for (const QString& line : moved)
        vaultLog().add(source, line, 4);
    QString attachments;
    // A missing or empty setting leaves the path bGetDefaults read in force.
    if (platform::settings::machineGet("Scrivana", "AttachmentsDirectory", attachments) && !attachments.isEmpty())
        gszAttachmentsDir = attachments;
    // Only a warning: the log-on continues without the folder.
    if (!bAttachmentsFolderReady())
        ui::MsgBox(missingAttachmentsFolderText(gszAttachmentsDir), ui::Exclamation, kVaultTitle);
}

bool bOpenConnection()
{
    // Dropped first, so record code cannot go on using an earlier connection; it stays null until
    // bLogOn sets it after a successful open.
    gRecordConnection.reset();
    gConnection = std::make_shared<platform::db::Connection>();
    if (!gConnection->open(gszDatabasePath, gszWorkgroupFile, gszLogOnUser, gszLogOnPassword)) {
        ui::MsgBox("Error: " + gConnection->lastError(), ui::OKOnly, kVaultTitle);
        return false;
    }
    // Asked through the connection itself, hence only after opening; a non-empty answer closes it
    // again and refuses the log-on.
    if (const QString update = platform::db::updateUnderWay(*gConnection); !update.isEmpty()) {
        gConnection->close();
        gConnection.reset();
        ui::MsgBox(platform::db::updateUnderWayText(update), ui::OKOnly + ui::Exclamation, kVaultTitle);
        return false;
    }
    // The account files and changes attachments only as far as the administrator lets it.
    records::applyAccountRights(gConnection.get(), gszLogOnUser);
    return true;
}

// The current records are released before the connection. Since other holders could keep the
// shared connection alive, it is closed explicitly rather than left to its last owner. The null
// check makes this callable before any log-on or twice in a row.
void vCloseConnection()
{
    gCurrentAttachment.reset();
    gCurrentEncounter.reset();
    gCurrentPatient.reset();
    gRecordConnection.reset();
    if (gConnection)
        gConnection->close();
    gConnection.reset();
}

void vLogClose() { vaultLog().close(); }

void vLog(const QString& message) { vaultLog().add(QString(), message, 2); }

}  // namespace vault
