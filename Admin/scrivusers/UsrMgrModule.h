#pragma once
// The user manager's module: its process-wide state, start-up and log-on,
// the connection it works on, its error log and its key/value procedures.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "AccountStore.h"
#include "Connection.h"

class frmAdmin;
class frmLogin;

extern QString gTheDatabase;
extern QString gWorkgroupFile;
extern QString gSharedDir;   // the installation root, ending in "/"; set by OpenAdminForm
extern QString gProgramDir;
extern QString gUserName;
extern QString gPassword;    // kept in memory only, cleared at exit
extern std::unique_ptr<platform::db::Connection> gConnection;
extern std::unique_ptr<platform::db::AccountStore> gCatalog;
extern std::unique_ptr<platform::db::Connection> gRosterConnection;
extern bool gSpeechEnabled;

// The windows of the program while they are open (null otherwise).
frmLogin* loginForm();
frmAdmin* adminForm();

// The whole program: start-up, then the windows until the last one closes.
int Main();
// Start-up alone: true when a window was left open.
bool StartUp();
// Shows the log-on dialog (user name filled in when given).
void ShowLoginForm(const QString& userName = QString());

bool OpenKZVDatabase();
// The same without a message box; *error gets the reason.
// A server's administrative role (the one that made the practice, none of
// its accounts) works on the practice through a stand-in of its Admins group
// made at its log-on, until vEndPracticeVisit at the program's end.
bool OpenKZVDatabaseQuietly(QString* error);
void vCloseDatabase();
void vEndPracticeVisit();
void OpenAdminForm();
int GetDBUserCount();
void vWriteErrorLog(const QString& message);
// A change of the operator's that failed, said in a box with `text`; when the
// practice folder that holds the database is away, that is said in its place
// (once for the operator's action, in the log-on's words) and `text` goes to
// the error log.
void vTellChangeFailed(const QString& text);
// Whether the account of the open connection belongs to Admins; tells the
// operator when it does not.
bool bCheckAdminMembership();

// The program folder: PROGRAM_DIRECTORY of the main program's settings, else
// the machine-wide one, else the folder of the running program.
QString programFolder();
// The installation root of a database path whose last two parts are
// "Database/scrivmain.mdb" (letter case ignored), with its final "/"; empty otherwise.
QString installationRootOf(const QString& databasePath);

// Key/value rows of UserDB and ProgUtils (any other table is refused).
QString szGetKeyValue(const QString& table, const QString& key, const QString& defaultValue);
bool bDeleteKey(const QString& table, const QString& key);
bool bSetKeyValue(const QString& table, const QString& key, const QString& value);

// The speech engine's speakers, in its order; false when the engine cannot
// list them. Tests put a recording source in its place.
using SpeakerSource = std::function<bool(QStringList* speakers)>;
SpeakerSource& speakerSource();
