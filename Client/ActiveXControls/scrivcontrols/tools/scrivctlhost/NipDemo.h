#pragma once
// The NIP structure of the demo installation, made through the NIP class as
// the panel's customize mode would: "Vital Signs", "History" and "Problem List".
#include <QString>

namespace platform::db {
class Connection;
}

namespace nipdemo {

// Makes the groups and fields; a database that already has NIP groups is left
// as it is. False with the reason when a step failed.
bool makeDemoStructure(platform::db::Connection* cn, QString& error);

// The command-line entry of the host program: opens the practice database of
// the shared data folder as the user (password read from standard input),
// holds it to the account's permissions as the main program does, and makes
// the structure when the account is a member of Admins (a structure change
// is theirs). Returns the process exit code.
int runFromCommandLine(const QString& sharedFolder, const QString& user);

}  // namespace nipdemo
