#pragma once
// The setup wizard's module: its process-wide state, start-up, the database
// connection it works on, completion, its two logs and the key/value procedures.
#include <QString>
#include <QStringList>
#include <memory>

#include "Connection.h"

class QWidget;

extern QString PROGRAMDIR;    // program folder: rsc.mdb, tbldata.txt, working.gif, ERR.txt, rainst.fil
extern QString DBDIR;         // data root: its Database folder holds dblog.txt, convert.mdb, scrivmain.mdb
extern QString gTheDatabase;
extern std::unique_ptr<platform::db::Connection> gConnection;
extern bool gSetupCompleted;
extern bool gDBCreated;
extern QStringList gRSCTables;
extern bool gFieldListsLoaded;
extern QString gConnectionString;  // the last outside connection text that opened (never a password)

// The whole program: start-up, then the windows until the program ends.
int Main();
// Start-up alone (tests): false when the program ended during it.
bool StartUp();
// Ends the program: every window closes and the event loop, when running, stops.
void endProgram(int code = 0);
bool programEnding();
void resetProgramEnding();
void releaseSingleInstance();

void bOpenTheDatabase();
// The same with the account given (a run's own role and password, which the
// settings never hold for a server practice) in place of the settings' one.
void bOpenTheDatabaseAs(const QString& user, const QString& password);
// Closes the database after an update and opens it again, as the account
// given, when it is next needed (isConnectionOpen and the key values).
void vOpenTheDatabaseWhenNeeded(const QString& user, const QString& password);
// gConnection, opened first where an update left it to be opened again; null when none is open.
platform::db::Connection* theConnection();
// Whether theConnection() is open.
bool isConnectionOpen();
// The account the database is open with (held in memory only); false when none is open.
bool loggedOnAccount(QString* user, QString* password);
void vReleaseConnection();
// After a run made the server practice that is open: the role that made it
// leaves its groups (it is none of its accounts) and joins its Admins group
// again for the rest of the wizard's run only.
void vLeaveMadePractice();
// The wizard's end: the administrative role leaves the Admins group it
// joined for the run.
void vEndPracticeVisit();
void SetupCompleted_GiveCompletionPrompt(QWidget* callingForm);
// False with the pixel width of the control's text (a text box's text, else its caption); true when it cannot be measured.
bool GetTextWidth(QWidget* control, short& width);

// The administrative account the wizard acts as: machine AdminUser/AdminPassword
// (a server installation may leave the password to the libpq password file);
// false when the operator cancelled the log-on form.
bool adminCredentials(QString* user, QString* password, bool server);
// The question of every Cancel: whether to leave the wizard (it says that
// Scrivana has not been configured only while no practice database is open).
QString exitQuestion();
// The database path the settings name: per user, else machine-wide.
QString settingTheDatabase();
// The practice folder that database lies in (practiceFolderOf); empty when
// the settings name none.
QString settingsPracticeFolder();
// Starts one of the suite's programs from the running wizard's own folder,
// detached, with the same settings environment.
bool startSuiteProgram(const QString& name, QString* error = nullptr);

void vLogError(const QString& text);
void vLogDBMessage(const QString& text);
QString szGetKeyValue(const QString& table, const QString& key, const QString& defaultValue);
bool bSetKeyValue(const QString& table, const QString& key, const QString& value);
// The folder whose Database subfolder holds a database file ("" when the path has none).
QString dataRootOf(const QString& databasePath);
