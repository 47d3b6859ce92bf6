#pragma once
// Procedures of the patient and referral editors' module that other windows
// share: the numeric code of a stored display type.
#include <QString>
#include <QStringList>

// "text" 1, "date" 2, any text beginning "list" 3, "specialformat" 4,
// "phone" 5, "ssnumber" 6, "zipCode" 7, "email" 8, anything else 0. Case counts.
short iGetDisplayTypeCode(const QString& displayType);

// The choices of a list display type: a leading "LIST:" (any case) dropped,
// the rest split at "/".
QStringList listChoicesOf(const QString& displayType);

// A contact's display name: first name, middle initial, last name and ", "
// degree, the empty parts left out; empty for -1 or a missing contact.
QString szGetReferralName(long number);
