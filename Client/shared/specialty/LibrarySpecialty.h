#pragma once
// The specialty of a template library. The library installation names a
// specialty's template library by the specialty followed by "Templates"
// ("CardiologyTemplates"); the specialty columns of the library tables, the
// users' specialty and the voice commands hold the part before that ending.
#include <QString>

// "CardiologyTemplates" gives "Cardiology" (the ending compared without regard
// to case, as the database compares names); empty for a name without that
// ending or with nothing before it, which names no specialty.
QString specialtyFromLibraryName(const QString& libraryName);
