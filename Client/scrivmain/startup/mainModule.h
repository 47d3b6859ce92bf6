#pragma once
// The main program's entry and its machine-wide defaults.
#include <QString>
#include <csignal>

#include "mainModule_files.h"  // practiceFolderOf

// The program's entry: refuses a second instance, reads the machine-wide
// values, opens the daily log, shows the splash, and returns; the program then
// runs in events. endProgram may have been called (programEnding()).
void Main();

// True when start-up must end (the reason has been shown or logged), False when
// all values were read.
bool bGetDefaults();

// The workgroup file that start-up looks for (a missing one is only noted in
// the log): beside the database when THE_DATABASE ends (ignoring case) with
// "database/scrivmain.mdb", else beside the running program.
QString startupWorkgroupPath(const QString& theDatabase);

// At a successful log-on, before its THE_DATABASE is kept: the practice's
// folders in the machine settings follow the practice folder of this
// log-on (gSharedDir), the daily log goes on there when its folder moved,
// and an attachments folder that is not there is said with its name.
void vFollowPracticeFolder();

// Wires the shared code to this deliverable (file description, registry
// application, current user's name, main connection, box title).
void setupApplicationInfo();

// Ends the program: every event loop returns and the process exits with the
// code. Before the event loop runs, main() finds programEnding() set.
void endProgram(int exitCode);
bool programEnding();
int programExitCode();
void resetProgramEnding();  // tests

// One running instance per user: true when this process holds the lock.
bool acquireSingleInstance();
void releaseSingleInstance();

// Releases the forms, the connection holder and the records before the
// application object goes (the connection must close while its driver is there).
void releaseProcessValues();

// SIGTERM, SIGHUP and SIGINT end the program with status 0 after the exit's
// steps that need no answer (vUnattendedExit: the open document's unsaved
// text kept in a file, its lock given up); so do a session's end that may not
// ask and the loss of the X server (whose end Qt makes, with status 1). A
// desktop log-out that may ask runs the exit sequence and may be cancelled by it.
void installTerminationHandler();
// What a termination signal does, once it reaches the event loop.
void vTerminationRequested(int signal = SIGTERM);
