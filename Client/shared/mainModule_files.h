#pragma once
// File and folder procedures of the main program's mainModule. Paths are
// joined with "/".
#include <QString>

#include "SharedFolderFiles.h"  // pathInsideFolder, fileInsideFolder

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
