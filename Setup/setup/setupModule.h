#pragma once
// The installer's start module and its process-wide values.
//
// The installer is started with a library's delivery folder as its current
// directory, reads the list file there and installs the library into the
// database named in the main program's per-user settings. It asks the user
// nothing outside debugging mode, writes what happens to dblog.txt in the
// program folder and ends when the install is over.
#include <QString>

// Process-wide values of the installer.
extern bool gDebugging;          // the environment variable Debugging is "True"
extern QString gLibraryFolder;   // debugging mode only: the chosen list file's folder, with a trailing "/"
extern QString gProgramDir;      // the program folder: home of the log

// How the program ends, for whoever started it (run.sh, a test).
enum InstallerExitCode {
    ExitInstalled = 0,           // the schema library reported success and no error
    ExitInstallFailed = 1,       // the install did not run to its end
    ExitNothingToInstall = 2,    // no usable list file (missing, short, bad version, refused stub name)
    ExitCancelled = 3,           // the user cancelled in debugging mode
    ExitInstalledWithErrors = 4, // the install ran to its end, but the schema library reported errors
};

// The program's entry: runs one install and returns the exit code.
int Main();

// One line of the installer's log.
void vLogMessage(const QString& text);

// The log's folder as vLogMessage chooses it.
QString logFolder();

// Date and time as the log writes them ("M/d/yyyy h:mm:ss AP").
QString generalDateTime();

// Back to the values of a fresh start (tests run several starts in one process).
void resetInstallerState();
