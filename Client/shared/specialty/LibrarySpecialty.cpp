/*
 * Cuts the "Templates" ending off a library name, provided that something stands before it.
 */
#include "LibrarySpecialty.h"

QString specialtyFromLibraryName(const QString& libraryName)
{
    static const QString ending = QStringLiteral("Templates");
    if (libraryName.size() <= ending.size() || !libraryName.endsWith(ending, Qt::CaseInsensitive))
        return {};
    return libraryName.left(libraryName.size() - ending.size());
}
