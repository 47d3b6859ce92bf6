/*
 * Turns typed phone numbers into dialable strings using the workstation's dialling rules, and lets
 * the user edit those rules. Construction loads the rules and marks the line as present or absent
 * through the device ID and API version, which TranslatePhoneNumber checks before doing anything.
 * A number is first brought into canonical form, then translated, then trimmed of prefixes. After
 * the rules dialog the line is opened again, so mRules follows what is stored.
 */
#include "CTAPI.h"

#include "DialingRulesDialog.h"
#include "modLogs.h"
#include "ui.h"

namespace {
// Indexed by distance from the first error code, so the order is fixed. Each nullptr holds the
// place of a code without a text; removing one would shift every later message.
const char* const kLineErrors[] = {
    "Allocated", "Bad Device ID", "Bearer Mode Unavail", nullptr, "Call UnAvail", "Completion Overrun",
    "Conference Full", "Dial Billing", "Dial Dialtone", "Dial Prompt", "Dial Quiet", "Incompatible API Version",
    "Incompatible Ext Version", "Ini File Corrupt", "In Use", "Invalid Address", "Invalid Address ID",
    "Invalid Address Mode", "Invalid Address State", "Invalid App Handle", "Invalid App Name",
    "Invalid Bearer Mode", "Invalid Call Completion Mode", "Invalid Call Handle", "Invalid Call Params",
    "Invalid Call Privilege", "Invalid Call Select", "Invalid Call State", "Invalid Call State List",
    "Invalid Card", "Invalid Completion ID", "Invalid Conf Call Handle", "Invalid Consult Call Handle",
    "Invalid Country Code", "Invalid Device Class", "Invalid Device Handle", nullptr, "Invalid Digit List",
    "Invalid Digit Mode", "Invalid Digits", "Invalid Ext Version", "Invalid Group ID", "Invalid Line Handle",
    "Invalid Line State", "Invalid Location", "Invalid Media List", "Invalid Media Mode", "Invalid Message ID",
    nullptr, "Invalid Param", "Invalid Park ID", "Invalid Park Mode", "Invalid Pointer", "Invalid Priv Select",
    "Invalid Rate", "Invalid Request Mode", "Invalid Terminal ID", "Invalid Terminal Mode", "Invalid Time Out",
    "Invalid Tone", "Invalid Tone List", "Invalid Tone Mode", "Invalid Transfer Mode", "Line Mapper Failed",
    "No Conference", "No Device", "No Driver", "No Memory", "No Request", "Not Owner", "Not Registered",
    "Operation Failed", "Operation Unavailable", "Rate Unavailable", "Resource Unavailable", "Request Overrun",
    "Structure Too Small", "Target Not found", "Target Self", "Uninitialized", "UserUser Info Too Big",
    "Re-init", "Address Blocked", "Billing Rejected", "Invalid Feature", "No Multiple Instance",
};
constexpr long kFirstLineError = static_cast<long>(0x80000001);
}  // namespace

QString CTAPI::lineErrorText(long code)
{
    // The first code gives index 0, "Allocated"; the one three above it meets a nullptr and reads
    // "Unknown Error", as does any code outside the table.
    const long index = code - kFirstLineError;
    const long count = static_cast<long>(sizeof(kLineErrors) / sizeof(kLineErrors[0]));
    if (index < 0 || index >= count || !kLineErrors[index])
        return "Unknown Error";
    return kLineErrors[index];
}

// Builds "+1 (area) xxx-xxxx" from whatever digits were typed, dropping all other characters.
// "1-555-555-0100" becomes "+1 (555) 555-0100", while "555-0100" has no area code and becomes "+1
// 555-0100".
QString CTAPI::canonicalNumber(const QString& number)
{
    QString digits;
    for (QChar c : number.trimmed())
        if (c >= '0' && c <= '9')
            digits += c;
    // Leading ones go only while at least 11 digits remain, so a ten-digit number starting with 1
    // keeps it.
    while (digits.size() >= 11 && digits.startsWith('1'))
        digits.remove(0, 1);
    QString out = "+1 ";
    if (digits.size() > 7) {
        out += "(" + digits.left(3) + ") ";
        digits.remove(0, 3);
    }
    out += digits.left(3) + "-" + digits.mid(3);
    return out;
}

CTAPI::CTAPI() { OpenTapiModemLine(); }
CTAPI::~CTAPI() { CloseTAPIModemLine(); }

void CTAPI::OpenTapiModemLine()
{
    // The workstation's dialling rules name its fax modem line; without them
    // there is no line, as on a workstation without a modem.
    mLineApp = 1;
    // Any device ID but -1 together with a positive version counts as a usable line in
    // TranslatePhoneNumber; both are set to -1 when no rules load.
    if (telephony::loadRules(mRules)) {
        mDeviceID = 0;
        mApiVersion = 0x20002;
    } else {
        mDeviceID = -1;
        mApiVersion = -1;
    }
}

void CTAPI::CloseTAPIModemLine()
{
    mLineApp = -1;
    mApiVersion = -1;
    mDeviceID = -1;
}

// Returns the string to dial and also rewrites the caller's argument to canonical form. Without a
// line the argument is left alone; if translation fails it stays canonical, but the number as
// handed in is returned.
QString CTAPI::TranslatePhoneNumber(QString& phoneNumber)
{
    const QString handedIn = phoneNumber;
    if (mDeviceID == -1 || mApiVersion <= 0)
        return handedIn;
    phoneNumber = canonicalNumber(phoneNumber);
    // canonicalNumber() writes a parenthesis only around an area code, so its absence marks a
    // number to be translated as local.
    const bool local = !phoneNumber.contains('(');
    QString dialable;
    int destinationCountry = 0;
    const long rc = telephony::translateAddress(mRules, phoneNumber,
                                                local ? telephony::LINETRANSLATEOPTION_FORCELOCAL : 0, dialable,
                                                destinationCountry);
    if (rc != telephony::LINEERR_OK) {
        vErrorLog("Error in TranslatePhoneNumber - lineTranslateAddress: " + lineErrorText(rc));
        return handedIn;
    }
    // The leading T, the tone-dialling mark, has to go first, or the test for a doubled 1 below
    // would not see the start of the digits.
    if (dialable.startsWith('T'))
        dialable.remove(0, 1);
    // For a call within country code 1 a doubled prefix is cut to one: "115555550100" becomes
    // "15555550100".
    if (dialable.startsWith("11") && mRules.countryCode == 1 && destinationCountry == 1)
        dialable.remove(0, 1);
    return dialable;
}

void CTAPI::dialogFailed(long code)
{
    ui::MsgBox("Unable to open Dialing Properties dialog box.  Please check your modem configuration", ui::OKOnly);
    vErrorLog("CTAPI.cmdDialProps_Click: Unable to run lineConfigDialog" + lineErrorText(code));
}

void CTAPI::DisplayConfigDialog(QWidget* owner)
{
    // The modem's own line configuration belongs to the system's modem tools;
    // here it is the same dialling-rules dialog, which names the modem line.
    DisplayDialingPropertiesDialog(owner, QString());
}

// Shows the rules dialog with a sample number, or with "1" when none is given. The rules are
// reloaded on every path, including Cancel and a failed save.
void CTAPI::DisplayDialingPropertiesDialog(QWidget* owner, const QString& phoneNumber)
{
    const QString sample = phoneNumber.isEmpty() ? QString("1") : canonicalNumber(phoneNumber);
    telephony::DialingRulesDialog dlg(sample, owner);
    if (ui::isScripted()) {
        // Scripted runs answer "OK" (keep the shown rules) or "Cancel".
        QString answer;
        const bool have = ui::nextScriptedAnswer(answer);
        // A missing scripted answer counts as Cancel, so nothing is saved without an explicit OK.
        const bool ok = have && answer.trimmed().compare("OK", Qt::CaseInsensitive) == 0;
        ui::recordTranscript("Dialog", dlg.windowTitle(), sample, {"OK", "Cancel"}, ok ? "OK" : "Cancel");
        QString why;
        if (ok && !dlg.save(&why)) {
            ui::MsgBox("The dialing rules were not saved.\n\n" + why, ui::OKOnly + ui::Exclamation, dlg.windowTitle());
            vErrorLog("CTAPI.DisplayDialingPropertiesDialog: the dialing rules were not saved: " + why);
        }
    } else {
        dlg.exec();
    }
    // Rules may have changed: the next translation uses them.
    OpenTapiModemLine();
}
