#pragma once
// Loads the main window once per process, after choosing a specialty library
// for a user who has none; shows it and makes the two empty patient records.
// Also when a document's specialty becomes the user's library.
#include <QString>

#include "LibrarySpecialty.h"

void LoadMainWindow();

// The specialty chosen from the installed template libraries (table Lib) for a
// user who has none: the library name less its ending "Templates". Empty with
// *none set when no template library is installed; empty with *failed set
// when the libraries could not be read (said by the query class).
QString chooseSpecialtyLibrary(bool* none, bool* failed = nullptr);

// Gives a user who has no specialty the one chooseSpecialtyLibrary picks and
// stores it, as the first log-on does. False when the user has none and no
// template library is installed, or (with *failed set) when the libraries
// could not be read: nothing is stored then.
bool gChooseLibraryForNewUser(bool* failed = nullptr);

// The specialty as an installed template library names it (the library name
// less its ending, compared without regard to case); empty when no template
// library of that specialty is installed.
QString gInstalledSpecialty(const QString& specialty);

// Opening or previewing a document makes its specialty the user's library,
// but only a specialty that has an installed template library: any other
// leaves the user's library as it is. True when the library changed.
bool gTakeDocumentSpecialty(const QString& specialty);
