#pragma once
// The database version check of the log-on: the database's version (ProgUtils),
// the program's version (its embedded version record) and the database version
// that this program version expects (KZVVersions of rsc.mdb in the program folder).
//
// Versions are numbers major + minor/100 + revision/100000 (5.0.3 is 5.00003);
// they are compared rounded to five decimals, never by floating equality.
#include <QString>

struct ExeVersionParts {
    int major = 0;
    int minor = 0;
    int revision = 0;
};

// The running program's version numbers, from its version record.
ExeVersionParts exeVersionParts();
double exeVersionNumber(const ExeVersionParts& v);
// "major.minorrevision", as ProgUtils "version" keeps it (5.0.3 gives "5.03").
QString exeVersionKeyText(const ExeVersionParts& v);

// A version number rounded to five decimals, as a whole number of 1/100000.
long long versionUnits(double version);
// The plain decimal text of a version number ("5.00003", "5", "-1"), locale-independent.
QString versionText(double version);

// The database version of the main connection (gVars), or 0.
double GetDBVer();
// The program version.
double GetExeVer();
// The database version the given program version expects: 0 when none is
// listed, -1 when rsc.mdb in gProgramDir cannot be opened.
double GetDBVerForExe(double exeVersion);
// True when the program may use the database; message says why.
bool CheckDatabaseVersion(QString& message);
// The same for a given program version (tests check other versions than their own).
bool CheckDatabaseVersionWith(const ExeVersionParts& exe, QString& message);
