#pragma once
// The list file "Setup.LST" of a library delivery: four lines ended by CR LF
// (specialty, version "###0.000", stub name, industry), as the library installer
// reads it from the folder it is started in.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace scrivlib {

struct LibraryInfo {
    QString specialty;
    double version = 0;
    QString stubName;
    QString industry;
};

// "library.txt" of a library's source folder: lines "Key=Value" for Specialty,
// Version (a number with a point), StubName and Industry.
bool readLibraryInfo(const QString& path, LibraryInfo& info, QString* error);

// The version as the list file writes it: at least one integer digit and three
// decimals, with a point whatever the locale ("1.000", "12.500").
QString formatLibraryVersion(double version);

// The list file's text. Refuses values that the installer would not read back
// as written (a comma, a leading blank or double quote, a line break), an
// apostrophe in the specialty (the installed rows are selected by it), a
// specialty longer than the tables' specialty columns, a stub name that is not
// a plain file name, and a version of 0.
bool setupListText(const LibraryInfo& info, QByteArray& text, QString* error);
bool writeSetupList(const QString& path, const LibraryInfo& info, QString* error);

// Reads fields the way the installer does: a field ends at a comma or at the
// end of a line, blanks before a field are skipped, and a field that begins
// with a double quote runs to the next double quote. At most `count` fields.
QStringList readListFields(const QByteArray& text, int count);

}  // namespace scrivlib
