#pragma once
// Process-wide values of the main program, scrivmain. They are filled in this
// order: Main and bGetDefaults, the log-on (installation, connection holder,
// current user), the main window's load, then LoadMainWindow (patients).
// Everything takes the connection from gVars at each use and keeps none.
#include <QPointer>
#include <QString>
#include <memory>

namespace platform::db {
class Connection;
}

class CKZVVars;
class cUser;
class cPatient;
class frmEditor;

// The connection holder, made anew by each successful log-on.
extern std::shared_ptr<CKZVVars> gVars;
// The logged-on user, made anew by each successful log-on.
extern std::shared_ptr<cUser> gCurrentUser;
// True, said in a box, when the logged-on account lacks the permission
// (platform::db::RightToWrite or RightToDelete) on the main connection.
bool bAccountRefuses(int right);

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

// The patient source, set by gOpenPatientSource at the main window's load.
extern bool gOutsideDB;  // patients come from the outside patient database
// The connection of the patient table: the outside database's, else the main one.
extern std::shared_ptr<platform::db::Connection> gPatientConnection;
extern QString gPatientTable;  // the outside table's name, else "Patients"

// Patient-table columns of the patient fields, set by gLoadPatientFieldNames.
extern QString gFldPatientID;
extern QString gFldFirstName;
extern QString gFldLastName;
extern QString gFldBirthDate;
extern QString gFldSex;
extern QString gFldSSNumber;
extern QString gFldDateOfInjury;
extern QString gFldInsuranceCarrier;
extern QString gFldClaimNumber;

// The demographics prompt has been shown and closed since the program started.
extern bool gDemoPromptClosed;

// The Document Delivery window is open (its display sets 1, each load adds 1,
// its closing sets 0); the main window makes a new one only while it is 0.
extern short gBatchFormCount;
