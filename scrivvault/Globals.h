#pragma once
// Process-wide values of the attachment manager (one copy for every
// CKZVAttMgr object; the main window is a single instance).
#include <QString>
#include <memory>

class Attachment;
class DailyLog;
class Encounter;
class cPatient;

namespace platform::db {
class Connection;
}

namespace vault {

// Start-up defaults (bGetDefaults).
extern QString gszDatabasePath;       // THE_DATABASE
extern QString gszProgramDir;         // PROGRAM_DIRECTORY, also the help pages' folder
extern QString gszAttachmentsDir;     // AttachmentsDirectory
extern QString gszWorkgroupFile;      // KZV1.MDW
extern QString gszLastUserLogin;      // LastUserLogin, or empty

// Log-on values (bLogOn) and the connection (bOpenConnection).
extern QString gszLogOnUser;
extern QString gszLogOnPassword;
extern std::shared_ptr<platform::db::Connection> gConnection;
// The same connection, for the record classes.
extern std::shared_ptr<platform::db::Connection> gRecordConnection;

// Filing state.
extern std::shared_ptr<cPatient> gCurrentPatient;
extern std::shared_ptr<Encounter> gCurrentEncounter;
extern std::shared_ptr<Attachment> gCurrentAttachment;
extern QString gszWorkstation;
extern QString gszAttachmentPath;
extern bool gbScannedImage;
extern bool gbSuppressEvents;

// The manager's own daily log ("ScrivVault", "VT"), apart from its host's.
DailyLog& vaultLog();
// The title of the manager's boxes.
extern const char* const kVaultTitle;

// Attachment and encounter objects on the record connection with the manager's sinks.
std::shared_ptr<Attachment> newAttachment();
std::shared_ptr<Encounter> newEncounter();

// The library's version, "major.minor.revision".
QString vaultVersion();

// Forgets every value above (tests; a new start).
void resetVaultGlobals();

}  // namespace vault
