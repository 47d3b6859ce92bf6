#pragma once
// Dates of documents as the program stores them in text ("M/d/yyyy", with or
// without a time, "M/d/yy", "yyyy-MM-dd"), read whatever the machine's locale.
#include <QDate>
#include <QDateTime>
#include <QString>

// The date (and time) a text denotes; invalid when it is no date.
QDateTime documentDateValue(const QString& text);
inline bool isDocumentDate(const QString& text) { return documentDateValue(text).isValid(); }
// Whole years from a date of birth to a day (0 when the birth lies after it).
int ageInYears(const QDate& birth, const QDate& today);
// "mmmm dd, yyyy" with English month names ("March 04, 2005"); the text as it
// stands when it is no date.
QString longDocumentDate(const QString& text);
