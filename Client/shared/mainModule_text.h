#pragma once
// Text procedures of the main program's mainModule: the date text of document
// keys and batch file names, sorting a comma-separated list, Integer to
// Boolean, and trimming control characters.
#include <QChar>
#include <QDate>
#include <QString>

// "MMDDYYYY" of the date (month, day, four-digit year of that date).
QString gMakeDateString(const QDate& date);
// The same of a date written as text: "M/d/yyyy" (a time after it is ignored),
// "M/d/yy" (00-29 the 2000s, 30-99 the 1900s), "M-d-yyyy" or "yyyy-MM-dd". A text
// that is no date is written to the error log and gives an empty text.
QString gMakeDateString(const QString& dateText);

// The day a document key of the patient carries: keys are the patient ID, "-",
// gMakeDateString of the day the document was made, "-" and more. Invalid when
// the key is not of that form (keys of other origins), so such documents can
// be placed apart.
QDate gDateOfDocumentKey(const QString& key, const QString& patientID);

// Sorts a list joined by ",": by value when every item is a plain decimal
// number, else by character codes. A list without "," comes back as it is; an
// empty list gives "error". Items are not trimmed.
QString gSortList(const QString& list);

// True when n is not 0 (so a stored True of -1 gives True).
bool gIntToBool(long n);

// Carriage return (13), line feed (10) and escape (27).
bool gIsControlChar(QChar c);
// Removes leading and trailing blanks, then the control characters above at
// both ends; writes the result back into the argument and returns it.
QString gTrimControlChars(QString& text);
