/*
 * Holds the state the attachment manager's parts share, and makes record objects already wired to
 * it. newAttachment and newEncounter take gRecordConnection as it is at the call, so an object
 * made before the connection exists keeps a null one. resetVaultGlobals puts everything back to
 * its starting value.
 */
#include "Globals.h"

#include "Attachment.h"
#include "Connection.h"
#include "Encounter.h"
#include "cPatient.h"
#include "modLogs.h"
#include "modStartup.h"

namespace vault {

QString gszDatabasePath;
QString gszProgramDir;
QString gszAttachmentsDir;
QString gszWorkgroupFile;
QString gszLastUserLogin;
QString gszLogOnUser;
QString gszLogOnPassword;
std::shared_ptr<platform::db::Connection> gConnection;
std::shared_ptr<platform::db::Connection> gRecordConnection;
std::shared_ptr<cPatient> gCurrentPatient;
std::shared_ptr<Encounter> gCurrentEncounter;
std::shared_ptr<Attachment> gCurrentAttachment;
QString gszWorkstation;
QString gszAttachmentPath;
bool gbScannedImage = false;
bool gbSuppressEvents = false;
const char* const kVaultTitle = "ScrivVault";

DailyLog& vaultLog()
{
    // Built at first use, so callers do not depend on the order in which static objects are set
    // up.
    static DailyLog log;
    return log;
}

std::shared_ptr<Attachment> newAttachment()
{
    auto a = std::make_shared<Attachment>();
    // A bare pointer is handed over, which shares no ownership: the connection has to outlive the
    // object.
    a->setConnection(gRecordConnection.get());
    a->setErrorSink([](const QString& line) { vLog(line); });
    a->setLogSink([](const QString& source, const QString& message, long level) {
        vaultLog().add(source, message, level);
    });
    return a;
}

std::shared_ptr<Encounter> newEncounter()
{
    auto e = std::make_shared<Encounter>();
    e->setConnection(gRecordConnection.get());
    e->setErrorSink([](const QString& line) { vLog(line); });
    e->setLogSink([](const QString& source, const QString& message, long level) {
        vaultLog().add(source, message, level);
    });
    return e;
}

QString vaultVersion()
{
    return QString("%1.%2.%3").arg(SCRIVANA_VERSION_MAJOR).arg(SCRIVANA_VERSION_MINOR).arg(SCRIVANA_VERSION_REVISION);
}

void resetVaultGlobals()
{
    // The records go before the connections, because they were given bare pointers to them.
    gCurrentAttachment.reset();
    gCurrentEncounter.reset();
    gCurrentPatient.reset();
    gRecordConnection.reset();
    gConnection.reset();
    gszDatabasePath.clear();
    gszProgramDir.clear();
    gszAttachmentsDir.clear();
    gszWorkgroupFile.clear();
    gszLastUserLogin.clear();
    gszLogOnUser.clear();
    gszLogOnPassword.clear();
    gszWorkstation.clear();
    gszAttachmentPath.clear();
    gbScannedImage = false;
    gbSuppressEvents = false;
    // The log object itself stays, so references to it remain valid; only its output is closed.
    vaultLog().close();
}

}  // namespace vault
