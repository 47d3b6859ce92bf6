#pragma once
// Files of the shared data folder: names taken from data kept inside their
// folder, and the pictures copied into the folder's "pictures". The main
// program and the schema library's upgrade both use them.
#include <QString>

// A name taken from data (a patient ID, a document key, a file name) joined
// under a folder; empty when the result would not stay inside the folder
// ("..", an absolute name, an empty name).
QString pathInsideFolder(const QString& folder, const QString& name);
// An existing file lies inside the folder (canonical paths, links followed,
// compared at a folder boundary).
bool fileInsideFolder(const QString& file, const QString& folder);

// A picture from outside the shared data folder as a copy of its own in the
// folder's "pictures" ("<key>-<n>.<ext>", the first number not taken), so
// that every workstation prints it; its name there relative to the shared
// folder, empty when it cannot be copied (also when the document key would
// lead out of "pictures"). The picture itself is only read.
QString copyIntoSharedFolder(const QString& file, const QString& sharedFolder, const QString& key);
