#pragma once
// Process-wide values of the main program, scrivmain. They are filled in this
// order: Main and bGetDefaults, the log-on (installation, connection holder,
// current user), the main window's load, then LoadMainWindow (patients).
// Everything takes the connection from gVars at each use and keeps none.
#include <QPointer>
#include <QString>
#include <memory>

class CKZVVars;
class cUser;
class cPatient;
class frmEditor;

// The connection holder, made anew by each successful log-on.
extern std::shared_ptr<CKZVVars> gVars;
// The logged-on user, made anew by each successful log-on.
extern std::shared_ptr<cUser> gCurrentUser;

// The environment variable Debugging is "True" exactly.
extern bool gDebugging;
// Speech input is on for this run.
extern bool gDragonEnabled;
// The speech toolkit answered during start-up.
extern bool gDragonReady;
// The machine-wide NIPEnabled is "TRUE", "True" or "1".
extern bool gNIPEnabled;

// The main window, and how often its load has run in this process.
extern QPointer<frmEditor> gMainWindow;
extern int gMainWindowLoadCount;

// The patient of the document work and the patient editor's record.
extern std::shared_ptr<cPatient> gCurrentPatient;
extern std::shared_ptr<cPatient> gEditPatient;

// Set by the log-on.
extern QString gProgramDir;      // program folder (resource and temporary files)
extern QString gSharedDir;       // installation root, also the shared data folder
extern QString gTheDatabase;     // root + "/Database/scrivmain.mdb"
extern QString gWorkgroupFile;   // root + "/KZV1.MDW"
extern QString gServerName;
extern QString gShareName;
extern int gNetworkOption;       // 0 remote, 1 local
