#include "modStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "Connection.h"
#include "Globals.h"
#include "RecordSupport.h"
#include "imaging.h"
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

bool bGetDefaults()
{
    QString reason;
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
    if (!QFileInfo(gszAttachmentsDir).isDir())
        QDir().mkpath(gszAttachmentsDir);
    if (!QFileInfo(gszAttachmentsDir).isDir()) {
        vaultLog().add(kStartupSource, "Unable to create attachments directory: " + gszAttachmentsDir, 1);
        return true;
    }
    // The patients' attachments are the practice's alone.
    platform::settings::makePrivateFolder(gszAttachmentsDir);
    imaging::removeStaleTemporaryFiles(gszAttachmentsDir, kStaleTemporarySeconds);
    gszWorkgroupFile = workgroupFileFor(gszDatabasePath);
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

bool bLogOn(const QString& user, const QString& password)
{
    gszLogOnUser = user;
    gszLogOnPassword = password;
    if (!bOpenConnection())
        return true;
    gRecordConnection = gConnection;
    return false;
}

bool bOpenConnection()
{
    gRecordConnection.reset();
    gConnection = std::make_shared<platform::db::Connection>();
    if (!gConnection->open(gszDatabasePath, gszWorkgroupFile, gszLogOnUser, gszLogOnPassword)) {
        ui::MsgBox("Error: " + gConnection->lastError(), ui::OKOnly, kVaultTitle);
        return false;
    }
    // The account files and changes attachments only as far as the administrator lets it.
    records::applyAccountRights(gConnection.get(), gszLogOnUser);
    return true;
}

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
