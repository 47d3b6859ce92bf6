#pragma once
// Dialling rules of the workstation's location: which prefixes a fax modem
// dials to reach a number from here. Linux has no telephony service, so the
// rules are settings of our own (machine-wide group "Telephony"); without them
// the workstation counts as one without a modem line.
#include <QString>

namespace telephony {

struct DialingRules {
    QString modemName;            // the fax modem's line; empty: no modem line
    int countryCode = 1;
    QString areaCode;             // the location's area code
    QString outsideLinePrefix;    // e.g. "9" to get an outside line
    QString longDistancePrefix = "1";
    bool toneDialing = true;
};

// Error codes of the translation, in the range the callers know (0x80000001 and on).
enum LineError : long {
    LINEERR_OK = 0,
    LINEERR_INVALADDRESS = static_cast<long>(0x80000010),
    LINEERR_NODEVICE = static_cast<long>(0x80000042),
    LINEERR_OPERATIONFAILED = static_cast<long>(0x80000048),
};

constexpr long LINETRANSLATEOPTION_FORCELOCAL = 4;

// The rules in force; `available` false when no modem line is configured.
bool loadRules(DialingRules& rules);
// Stores the rules. Prefixes and the area code hold dial characters only
// (digits, "*", "#", and "," for a pause); other rules are refused with the
// reason in *error, and nothing is stored.
bool saveRules(const DialingRules& rules, QString* error = nullptr);
// Empty when the rules may be stored, else why not.
QString rulesProblem(const DialingRules& rules);

// Translates a canonical number ("+1 (AAA) PPP-NNNN" or "+1 PPP-NNNN") into
// the string to dial, "T" or "P" first, as the system's translation gives it.
long translateAddress(const DialingRules& rules, const QString& canonical, long options, QString& dialable,
                      int& destinationCountry);

}  // namespace telephony
