#pragma once
// Loads the main window once per process, after choosing a specialty library
// for a user who has none; shows it and makes the two empty patient records.
#include <QString>

#include "LibrarySpecialty.h"

void LoadMainWindow();

// The specialty chosen from the installed template libraries (table Lib) for a
// user who has none: the library name less its ending "Templates". Empty with
// *none set when no template library is installed.
QString chooseSpecialtyLibrary(bool* none);
