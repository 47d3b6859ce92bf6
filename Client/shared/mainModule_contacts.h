#pragma once
// Contact-data procedures of the main program: the e-mail address check of the
// contact editor, the state abbreviation of a dictated state name and the
// state and province list of the address forms. They read the reference
// table stateprovince (stateprovince, abbreviation, Country).
#include <QString>

class QComboBox;

namespace platform::db {
class Connection;
}

// True when the text is an address a mail server takes: one "@", a local part
// of letters, digits and the characters ! # $ % & ' * + - / = ? ^ _ ` { | } ~
// and dots (not first, last or doubled; at most 64 characters), and a domain
// of at least two dot-separated labels of letters, digits and hyphens (no
// hyphen first or last in a label, at most 63 characters each), whose last
// label is not all digits; at most 254 characters in all. Blanks, commas and
// letters outside a-z fail.
bool bIsValidEmail(const QString& address);

// The abbreviation of a state or province by its full name (compared as the
// database compares text, ignoring case), or "undefined".
QString szGetStateAbbreviation(const QString& name);
QString szGetStateAbbreviation(platform::db::Connection* cn, const QString& name);

// Fills the combo with an empty first entry, then the abbreviations grouped by
// country (countries descending, abbreviations ascending) with "--" between
// the groups, and selects the first entry. A failed query leaves the list as
// it was.
void gLoadStateProvinceCombo(QComboBox* combo);
void gLoadStateProvinceCombo(platform::db::Connection* cn, QComboBox* combo);
