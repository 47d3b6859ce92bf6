/*
 * Keeps the dialling rules in the machine settings and turns canonical phone numbers into the
 * string a modem dials. loadRules falls back on defaults for what is missing, while saveRules
 * writes only what rulesProblem lets through. translateAddress touches no settings and works
 * purely on the rules it is given.
 */
#include "telephony.h"

#include <QRegularExpression>

#include "settings.h"

namespace telephony {

namespace {
const char kApp[] = "Telephony";

QString digitsOnly(const QString& s)
{
    QString d;
    for (QChar c : s)
        if (c.isDigit())
            d += c;
    return d;
}
}  // namespace

// Starts from the struct's defaults and overwrites what the settings hold. The caller's rules are
// replaced even when the result is false, which means only that no modem is named.
bool loadRules(DialingRules& rules)
{
    using platform::settings::machineGet;
    DialingRules r;
    QString v;
    if (machineGet(kApp, "ModemName", v))
        r.modemName = v.trimmed();
    // Text that is no number converts to 0, so it leaves the default of 1 in place.
    if (machineGet(kApp, "CountryCode", v) && v.trimmed().toInt() > 0)
        r.countryCode = v.trimmed().toInt();
    if (machineGet(kApp, "AreaCode", v))
        r.areaCode = digitsOnly(v);
    if (machineGet(kApp, "OutsideLinePrefix", v))
        r.outsideLinePrefix = v.trimmed();
    if (machineGet(kApp, "LongDistancePrefix", v))
        r.longDistancePrefix = v.trimmed();
    // Only "False", in any case, selects pulse dialling; other values mean tone.
    if (machineGet(kApp, "ToneDialing", v))
        r.toneDialing = v.trimmed().compare("False", Qt::CaseInsensitive) != 0;
    rules = r;
    return !r.modemName.isEmpty();
}

// Empty prefixes and an empty area code pass. The first problem found is the one reported.
QString rulesProblem(const DialingRules& r)
{
    // What goes to the modem after the dial command: a letter could be a command of its own.
    static const QRegularExpression dialChars(R"(^[0-9*#,]*$)");
    const std::pair<const char*, QString> fields[] = {{"The area code", r.areaCode},
                                                      {"The outside-line prefix", r.outsideLinePrefix},
                                                      {"The long-distance prefix", r.longDistancePrefix}};
    for (const auto& [what, value] : fields)
        if (!dialChars.match(value).hasMatch())
            return QString(what) + " \"" + value + "\" may hold only digits, *, # and commas.";
    if (r.countryCode <= 0 || r.countryCode > 999)
        return "The country code must be a number from 1 to 999.";
    return {};
}

bool saveRules(const DialingRules& r, QString* error)
{
    using platform::settings::machinePut;
    const QString problem = rulesProblem(r);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    // The text is set before writing, so it is there after a success too; callers must go by the
    // return value.
    if (error)
        *error = "The dialing rules cannot be written to " + platform::settings::machineSettingsFile() + ".";
    return machinePut(kApp, "ModemName", r.modemName) && machinePut(kApp, "CountryCode", QString::number(r.countryCode)) &&
           machinePut(kApp, "AreaCode", r.areaCode) && machinePut(kApp, "OutsideLinePrefix", r.outsideLinePrefix) &&
           machinePut(kApp, "LongDistancePrefix", r.longDistancePrefix) &&
           machinePut(kApp, "ToneDialing", r.toneDialing ? "True" : "False");
}

// With tone dialling, outside prefix 9, long-distance prefix 1 and home area 212, "+1 (415)
// 555-0123" gives "T9,14155550123" and "+1 (212) 555-0123" gives "T9,5550123". On an error
// dialable is left untouched.
long translateAddress(const DialingRules& rules, const QString& canonical, long options, QString& dialable,
                      int& destinationCountry)
{
    if (rules.modemName.isEmpty())
        return LINEERR_NODEVICE;
    // "+<country> (<area>) <number>" or "+<country> <number>"
    static const QRegularExpression re(R"(^\+(\d+)\s*(?:\((\d*)\))?\s*([\d\- ]+)$)");
    const auto m = re.match(canonical.trimmed());
    if (!m.hasMatch())
        return LINEERR_INVALADDRESS;
    destinationCountry = m.captured(1).toInt();
    const QString area = m.captured(2);
    const QString local = digitsOnly(m.captured(3));
    // The pattern also lets through a number part of only hyphens and spaces, as in "+1 --".
    if (local.isEmpty())
        return LINEERR_INVALADDRESS;
    QString out = rules.toneDialing ? "T" : "P";
    if (!rules.outsideLinePrefix.isEmpty())
        out += rules.outsideLinePrefix + ",";
    const bool forceLocal = (options & LINETRANSLATEOPTION_FORCELOCAL) != 0;
    // The country is compared first, so FORCELOCAL has no effect on a number abroad: "+49 (30)
    // 123456" becomes "T9,0114930123456".
    if (destinationCountry != rules.countryCode) {
        out += "011" + QString::number(destinationCountry) + area + local;
    } else if (forceLocal || area.isEmpty() || area == rules.areaCode) {
        out += local;
    } else {
        out += rules.longDistancePrefix + area + local;
    }
    dialable = out;
    return LINEERR_OK;
}

}  // namespace telephony
