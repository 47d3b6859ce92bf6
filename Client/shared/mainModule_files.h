#pragma once
// File and folder procedures of the main program's mainModule. Paths are
// joined with "/".
#include <QString>
#include <QStringList>

#include "SharedFolderFiles.h"  // pathInsideFolder, fileInsideFolder

namespace platform::db {
class Connection;
}

// Opens a file with the desktop's application for it, or a web or e-mail
// address (http, https, mailto) with the desktop's handler. Programs and
// scripts are refused; a refusal or failure is shown in a message box.
// False when nothing was opened.
bool gOpenWithProgram(const QString& path);

// Creates the folders of a path. A path that does not end with "/" names a
// file: its folder is created, not a folder of the file's name. Errors are
// ignored; the caller finds out when it writes the file.
void gMakePath(const QString& path);

// The workgroup file of a component's database path: in the installation root
// when the path ends in "Database/scrivmain.mdb" (any case, at a folder
// boundary), else beside the running program.
QString workgroupFileFor(const QString& databasePath);

// The text before the last "/" of a path; empty when it has none.
QString gParentFolder(const QString& path);


// A folder of the practice's own files that the machine settings name (the
// attachments folder), as this workstation has it. In the practice folder
// `theDatabase` names it is there only while that folder holds the practice
// (platform::settings::practiceFolderHolds), and is made there (one level)
// when missing; elsewhere it is taken as it is and never made anew on this
// computer's own disk (the settings may name another computer's path). True
// when it is there.
bool bPracticeFolderHere(const QString& folder, const QString& theDatabase);

// What the programs say of an attachments folder that is not there.
QString missingAttachmentsFolderText(const QString& folder);

// At a log-on: the machine settings' folders of the practice's own files
// (the attachments, the programs' daily logs) follow the practice folder
// this workstation logged on through, `practiceFolder`. One that lies in
// the folder the practice was made in (the database's DBDIR: another
// computer's, when the settings were copied from there) or in
// `formerPracticeFolder` (the one this workstation used before) is named at
// the same place in `practiceFolder`. A practice folder that does not hold
// the practice (a share not mounted) is followed by nothing. Returns a line
// for each one moved, or that could not be written.
QStringList followPracticeFolder(platform::db::Connection& cn, const QString& formerPracticeFolder,
                                 const QString& practiceFolder);
