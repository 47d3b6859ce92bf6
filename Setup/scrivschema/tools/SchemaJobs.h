#pragma once
// The schema library's jobs on an existing installation, offered by scrivmkinst
// until the setup wizard hosts them.
#include <QString>
#include <QStringList>

struct SchemaJobOptions {
    QString root;             // shared data folder: Database/scrivmain.mdb and KZV1.MDW
    QString machineSettings;  // the installation's machine-wide settings file
    QString resourcesDir;     // rsc.mdb and tbldata.txt
};

// Prints the database's version verdict. 0 when the database can be used as it
// is, 3 when it must be upgraded first, 4 when it is newer than the program
// allows or cannot be upgraded, 1 when it cannot be judged.
int runCheckVersion(const SchemaJobOptions& options);

// Rebuilds the installation's database into Database/convert.mdb (a new server
// database on a server), upgrades it step by step and, only when all of that
// succeeded, puts it in place of the old one, which is kept under its archive
// name (and as a checked copy in Database/Backup). 0 on success, 1 on failure,
// with the database as it was.
int runUpgrade(const SchemaJobOptions& options);
