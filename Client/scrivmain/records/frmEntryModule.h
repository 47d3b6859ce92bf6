#pragma once
// Procedures the patient and contact editors and the patients tab share:
// contact links (ReferralKey), new link keys and contact numbers, a
// document's finalized flag, a contact's display name, display-type codes of
// the configured fields, and the remembered entries that complete typing.
#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

#include "RecordSupport.h"

class QLineEdit;
class QWidget;
namespace speech {
class VoiceMenu;
}

// "text" 1, "date" 2, any text beginning "list" 3, "specialformat" 4,
// "phone" 5, "ssnumber" 6, "zipCode" 7, "email" 8, anything else 0. Case counts.
short iGetDisplayTypeCode(const QString& displayType);

// The choices of a list display type: a leading "LIST:" (any case) dropped,
// the rest split at "/".
QStringList listChoicesOf(const QString& displayType);

// A contact's display name: first name, middle initial, last name and ", "
// degree, the empty parts left out; empty for -1 or a missing contact.
QString szGetReferralName(long number);

// Links the contact to the patient under a new link key; true once the row is
// stored (a failure is shown and logged). With contactGone given, only while
// the contact is on file, in one step with the link: a contact deleted
// meanwhile links nothing, sets *contactGone and shows nothing. A patient
// another workstation deleted is linked to nothing either (bLinkReferral):
// *patientGone is set and nothing shown, the caller saying it.
bool bAddReferralKey(long number, const QString& patientID, bool* contactGone = nullptr,
                     bool* patientGone = nullptr);

// Links the contact to the patient when that pair has no link yet; links of
// other patients are never touched. Number -1 removes the patient's first
// link (lowest rfKeyID). Failures are shown and logged.
void setReferralKey(const QString& patientID, long number);

// The link of setReferralKey without its message: true when the pair is
// linked (now or already); runs inside the caller's transaction when one is
// open. The patient's deleted mark is read in that transaction: a patient
// another workstation deleted gets no link (false, *patientGone set).
bool bLinkReferral(const QString& patientID, long number, QString* error = nullptr, bool* patientGone = nullptr);

// A new contact: its columns as given (all but the number), stored under the
// number taken with the insert and, for a patient given, linked to that
// patient, all in one transaction. False with *error when nothing was stored;
// *patientGone set when that was because the patient was deleted on another
// workstation.
bool bAddReferral(const QList<QPair<QString, QVariant>>& columns, const QString& patientID, long& number,
                  QString* error = nullptr, bool* patientGone = nullptr);

// which 1: the highest ReferralKey.rfKeyID plus 1; else the highest
// Referrals.number plus 1. A proposal only: the writers take their keys with
// the insert.
long lGetNextRfKeyID(short which);

// The document's finalized flag; false (and a line in the error log) when the
// document has no printinfo row.
bool IsFinalized(const QString& referenceID);

// Completion of a typed entry from the values remembered for the field: the
// first remembered value in sorted order that begins with the typed text
// (its pattern characters act as wildcards), else the typed text.
QString szMatchSavedEntry(const QString& fieldName, const QString& typed);

// Remembers a value for the field: keys 0 to 8 in order, then key 0 again;
// a value already remembered is not stored twice. Identifiers and dates are
// never remembered.
void vSaveDBSaveEntries(const QString& fieldName, const QString& value);

// The values remembered for the field, in key order.
QStringList savedEntriesOf(const QString& fieldName);

// True for the fields whose values are not remembered: "ACCOUNTNUMBER",
// "PATIENTID" and the fields of the ssnumber and date display types.
bool isExcludedFromSavedEntries(const QString& fieldName, const QString& displayType);

// Typing assist of both record editors: any character key but Backspace sets
// it, Backspace (and Left arrow in the contact editor) clears it.
extern bool gbTypingAssist;
// The contact editor's text fields of state, phone and fax.
extern short giStateField;
extern short giPhoneField;
extern short giFaxField;

// Sets CKZVVars.SystemAction for its lifetime and puts the old value back.
class SystemActionGuard {
public:
    SystemActionGuard();
    ~SystemActionGuard();
    SystemActionGuard(const SystemActionGuard&) = delete;
    SystemActionGuard& operator=(const SystemActionGuard&) = delete;

private:
    short mPrevious = 0;
};
// True while CKZVVars.SystemAction is set.
bool systemActionSet();

// Sets a flag for its lifetime and puts the old value back.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : mFlag(flag), mPrevious(flag) { mFlag = true; }
    ~FlagGuard() { mFlag = mPrevious; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& mFlag;
    bool mPrevious;
};

// The telephone rule of both record editors: a text of up to ten digits and
// the separators "(", ")", " " and "-" becomes the digits in their order as
// "(555) 123-4567", as far as typed ("(555) ", "(555) 123-"), however the
// separators were typed; what follows the tenth digit is kept as typed. Any
// other text (letters before the tenth digit, more than ten digits) is left
// as it is.
QString formattedPhoneText(const QString& text);
// Applies that rule to the box's text after each change; the cursor goes to
// the end. Runs as code (SystemAction set).
void formatPhoneEntry(QLineEdit* box);
// The social security rule: "-" after the third and the sixth character.
void formatSSEntry(QLineEdit* box);

// The boxes of a save that another workstation's change or deletion stopped
// (vTellChangedElsewhere, vTellDeletedElsewhere) are in RecordSupport.h, for
// the record windows of every program.

// What the record editors do on their six voice commands.
struct EditorVoiceActions {
    std::function<void()> next, previous, save, cancel, selectField, unrecognized;
};
// The record editors' command menu `menuName` for `window`: 1 "Go Next",
// 2 "Go Previous", 3 `saveCommand`, 4 "Cancel Add", 5 "Cancel Edit",
// 6 "Select Field"; a recognised command runs through runEditorVoiceCommand.
// Null when the menu cannot be made.
std::unique_ptr<speech::VoiceMenu> createEditorVoiceMenu(const QString& menuName, const QString& saveCommand,
                                                         QWidget* window, const std::function<void(long)>& recognized);
// Runs the action of command `id` (Cancel Add and Cancel Edit both cancel);
// any other id is unrecognized.
void runEditorVoiceCommand(long id, const EditorVoiceActions& actions);
