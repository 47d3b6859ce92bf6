#pragma once
// The schema library's jobs on an existing installation, offered by scrivmkinst
// until the setup wizard hosts them.
#include <QString>
#include <QStringList>
#include <functional>

struct SchemaJobOptions {
    QString root;             // shared data folder: Database/scrivmain.mdb and KZV1.MDW
    QString machineSettings;  // the installation's machine-wide settings file
    QString resourcesDir;     // rsc.mdb and tbldata.txt
    // Reads a password the user types after the prompt (standard input);
    // false when none is given. A server practice's role is asked for its
    // password this way when the server refuses the stored log-on.
    std::function<bool(const QString& prompt, QString* secret)> askSecret;
};

// Prints the database's version verdict. 0 when the database can be used as it
// is, 3 when it must be upgraded first (or an upgrade of it was stopped half
// way, which --upgrade completes), 4 when it is newer than the program allows,
// damaged (its backup named) or cannot be upgraded, 1 when it cannot be judged.
// A server practice's accounts that other practices share are said, with
// what to do (the same after --upgrade).
int runCheckVersion(const SchemaJobOptions& options);

// Upgrades the installation's database where it stands (CKZVDBUpdate's
// UpgradeInPlace): refused, before any backup, for a database newer than the
// program allows; the rebuild and a checked copy of it are finished beside the
// database before the old one is moved to its archive name (and kept as a
// checked copy in Database/Backup). An upgrade that an earlier run left half
// put in place is completed. Refused while another program has the database
// open (named), and a database that needs no upgrade is left as it is (said
// so). 0 on success, 1 on failure, with the database as it was.
int runUpgrade(const SchemaJobOptions& options);

// Restores a server practice's backup `dump` (a server's dump) in place of
// its damaged database. The role that made the practice (its password taken
// as the other jobs take it) makes a new database with the practice's
// groups' rights, in a session that touches nothing of the practice; its
// stand-in in the practice's Admins group fills it from the dump (the
// practice's objects alone, without owners or rights: they go to the Admins
// group), the role puts the account functions back and the stand-in the
// tables' rights; the new database is measured as the log-on measures a
// practice (a dump of an empty or of another database makes no practice's);
// only then is the damaged database renamed aside (kept, named in the
// output) and the new one put in its place. At the first error the new
// database is dropped and the practice's left as it is, said so (damaged
// only when it was measured so).
// 0 on success, 1 on failure, 2 when the installation is no server practice's.
int runServerRestore(const SchemaJobOptions& options, const QString& dump);
