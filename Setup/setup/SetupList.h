#pragma once
// The list file "Setup.LST" of a specialty library's delivery folder, and the
// checks on what the installer builds from it.
//
// The file holds four values, one a line: specialty, version ("###0.000"), stub
// name (base name of the library database, without ".mdb") and industry. They
// are read as free-format fields: a field ends at a comma or at the end of a
// line, blanks before it are skipped, and a field that begins with a double
// quote runs to the next double quote.
#include <QString>
#include <QStringList>

namespace setuplist {

struct LibraryList {
    QString specialty;
    QString versionText;
    QString stubName;
    QString industry;
};

// Why a read failed, as the installer logs it: a number and a description.
struct ReadError {
    long number = 0;
    QString description;
};

// The list file in a folder, its name matched without regard to case
// ("setup.lst" is the same file); "Setup.LST" itself is preferred when a
// folder holds more than one spelling. Empty when there is none.
QString findSetupList(const QString& folder);

// The first `count` free-format fields of a text.
QStringList readFields(const QString& text, int count, bool* complete = nullptr);

// Reads the four values. Fewer than four give false with the error the
// installer logs ("Input past end of file"); `list` then holds what was read.
bool readSetupList(const QString& path, LibraryList& list, ReadError& error);

// The version text as a single-precision number; fixed US form ("1.000").
bool parseVersion(const QString& text, float& version);
// The version as text in its shortest decimal form: 1 gives "1", 2.5 "2.5".
QString versionText(float version);

// A stub name names one file and one folder inside the library's folders: a
// plain name, no separators, no "." or "..", nothing that could climb out.
// False, and the reason in `why`, when it is not.
bool isPlainStubName(const QString& stub, QString* why = nullptr);
// The specialty named by the list file follows the rule of library names.
bool isPlainSpecialtyName(const QString& specialty, QString* why = nullptr);

// True when `path` (absolute or relative to `folder`) stays inside `folder`,
// both as written and, for what exists on disk, once links are resolved.
bool pathStaysInside(const QString& folder, const QString& path);

// A file in a folder, its name matched without regard to case; empty when none.
QString findFileNoCase(const QString& folder, const QString& name);

}  // namespace setuplist
