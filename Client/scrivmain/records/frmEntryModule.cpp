/*
 * Links contacts to patients, stores new contacts, completes typing from remembered values and
 * formats phone and social security entries. Links are inserted by bLinkReferral alone, which
 * joins a transaction its caller has open or begins its own; bAddReferralKey, setReferralKey and
 * bAddReferral all rely on that. Remembered values sit in the settings under numbered keys,
 * written by vSaveDBSaveEntries, read by savedEntriesOf and searched by szMatchSavedEntry. While
 * formatPhoneEntry changes a box, SystemActionGuard marks it in gVars, so code that asks
 * systemActionSet can tell the change from typing.
 */
#include "records/frmEntryModule.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>

#include "Globals.h"
#include "PatientMark.h"
#include "RecordSupport.h"
#include "Recordset.h"
#include "SQLData.h"
#include "VoiceMenu.h"
#include "mainModule.h"
#include "modLogs.h"
#include "records/LikePattern.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "ui.h"

namespace {

// The pointer is borrowed from gVars and must not be deleted. It is null until gVars exists, so
// the link and contact writers test it before use.
platform::db::Connection* mainCn()
{
    return gVars ? gVars->Connection().get() : nullptr;
}

const char* const kApp = "scrivmain.exe";
const char* const kSection = "DBSave";

void reportSetReferralKey(long number, const QString& description)
{
    const QString line = "Error in frmEntryModule.setReferralKey: " + QString::number(number) + " " + description;
    ui::MsgBox(line, ui::OKOnly);
    vErrorLog(line);
}

// Sorted as the list sorter sorts: by value when every entry is a plain
// decimal number, else by character codes; entries stay whole.
QStringList sortedEntries(QStringList values)
{
    // One entry that is no number turns the whole list to text order: "9" and "10" sort as 9, 10,
    // but with "9a" added they sort as "10", "9", "9a".
    bool allNumbers = !values.isEmpty();
    for (const QString& v : values) {
        bool ok = false;
        v.toDouble(&ok);
        if (!ok || v.trimmed() != v)
            allNumbers = false;
    }
    if (allNumbers)
        std::stable_sort(values.begin(), values.end(),
                         [](const QString& a, const QString& b) { return a.toDouble() < b.toDouble(); });
    else
        std::stable_sort(values.begin(), values.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseSensitive) < 0;
        });
    return values;
}

}  // namespace

short iGetDisplayTypeCode(const QString& displayType)
{
    if (displayType == QLatin1String("date"))
        return 2;
    if (displayType == QLatin1String("text"))
        return 1;
    // Only the first four characters count, because the choices follow in the same string:
    // "list:Yes/No" gives 3, while "List:Yes/No" gives 0.
    if (displayType.left(4) == QLatin1String("list"))
        return 3;
    if (displayType == QLatin1String("specialformat"))
        return 4;
    if (displayType == QLatin1String("phone"))
        return 5;
    if (displayType == QLatin1String("ssnumber"))
        return 6;
    if (displayType == QLatin1String("zipCode"))
        return 7;
    if (displayType == QLatin1String("email"))
        return 8;
    return 0;
}

QStringList listChoicesOf(const QString& displayType)
{
    // "list:Yes/No" becomes "Yes" and "No". Without the prefix the whole text is split, and an
    // empty text gives one empty choice.
    QString rest = displayType;
    if (rest.left(5).toUpper() == QLatin1String("LIST:"))
        rest = rest.mid(5);
    return rest.split('/');
}

QString szGetReferralName(long number)
{
    if (number == -1 || !mainCn())
        return QString();
    platform::db::Recordset rs;
    QString error;
    if (!rs.open(*mainCn(), "Select * from Referrals where number=?", {qlonglong(number)},
                 platform::db::Recordset::ForwardOnly, &error) ||
        rs.eof())
        return QString();
    // A database NULL is read as empty text, so the tests below treat a missing initial or degree
    // like a blank one. Ann, B, Lee and MD give "Ann B Lee, MD".
    auto col = [&](const char* name) {
        const QVariant v = rs.value(rs.indexOf(name));
        return v.isNull() ? QString() : v.toString();
    };
    QString name = col("firstName");
    if (!col("middleInitial").isEmpty())
        name += " " + col("middleInitial");
    name += " " + col("lastName");
    if (!col("degree").isEmpty())
        name += ", " + col("degree");
    return name;
}

bool bAddReferralKey(long number, const QString& patientID, bool* contactGone, bool* patientGone)
{
    platform::db::Connection* cn = mainCn();
    QString error;
    const auto report = [&] {
        const QString line = "Error in frmEntryModule.bAddReferralKey: " + error;
        ui::MsgBox(line, ui::OKOnly);
        vErrorLog(line);
        return false;
    };
    // Both results are cleared before the first early return, so a caller never reads a value left
    // from an earlier call.
    if (contactGone)
        *contactGone = false;
    if (patientGone)
        *patientGone = false;
    if (!cn || cn->State() != 1) {
        error = "unable to open ReferrlKey table connection.";
        return report();
    }
    // The contact is looked for, the patient's mark read and the link stored
    // in one transaction, both rows held against another workstation's
    // delete until the link is stored.
    const bool own = !cn->inTransaction();
    // Only the call that began the transaction commits or rolls it back. Inside a caller's
    // transaction a failure just returns false, and the rollback is left to the caller.
    if (own && !cn->beginTransaction()) {
        error = cn->lastError();
        return report();
    }
    const auto undone = [&] {
        if (own)
            cn->rollbackTransaction();
        return false;
    };
    if (contactGone) {
        bool ok = false;
        // On PostgreSQL "for share" locks the contact's row until the transaction ends, so a
        // delete elsewhere has to wait for the link.
        const QString find = "select number from Referrals where number=?" +
                             QString(cn->backend() == platform::db::Backend::PostgreSQL ? " for share" : "");
        const QVariant found = cn->scalar(find, {qlonglong(number)}, &ok);
        if (!ok) {
            // The error text is taken before the rollback, which is itself a database call and
            // could replace it.
            error = cn->lastError();
            undone();
            return report();
        }
        // The query worked but found no row: the contact is gone, which is reported through the
        // flag and not as an error.
        if (!found.isValid()) {
            *contactGone = true;
            return undone();
        }
    }
    bool gone = false;
    // A transaction is open by now, so bLinkReferral joins it and leaves the commit to the code
    // below.
    if (!bLinkReferral(patientID, number, &error, &gone) || gone) {
        undone();
        if (gone) {
            if (patientGone)
                *patientGone = true;
            // No message here: the caller learns of the deleted patient from *patientGone and
            // tells the user.
            return false;
        }
        return report();
    }
    if (own && !cn->commitTransaction()) {
        error = cn->lastError();
        undone();
        return report();
    }
    return true;
}

void setReferralKey(const QString& patientID, long number)
{
    platform::db::Connection* cn = mainCn();
    if (!cn || cn->State() != 1) {
        reportSetReferralKey(9999, "unable to open ReferrlKey table connection.");
        return;
    }
    if (number == -1) {
        bool ok = false;
        // min() gives NULL when the patient has no links, and then there is nothing to remove.
        // With links 4 and 9, link 4 is deleted and 9 stays.
        const QVariant first =
            cn->scalar("select min(rfKeyID) from ReferralKey where patientID=?", {patientID}, &ok);
        if (!ok) {
            reportSetReferralKey(9999, "unable to open ReferrlKey table connection.");
            return;
        }
        if (first.isNull() || !first.isValid())
            return;
        if (!cn->execute("delete from ReferralKey where rfKeyID=?", {first}))
            reportSetReferralKey(9999, cn->lastError());
        return;
    }
    QString error;
    bool gone = false;
    if (!bLinkReferral(patientID, number, &error, &gone)) {
        if (gone) {
            patientmark::vTellPatientDeleted(patientID, "The contact was not linked to the patient.");
            return;
        }
        // The real cause goes to the log only; the box shows the fixed text, which
        // reportSetReferralKey logs as a second line.
        vErrorLog("Error in frmEntryModule.setReferralKey: " + error);
        reportSetReferralKey(9999, "Couldn't get new refKeyID.");
    }
}

bool bLinkReferral(const QString& patientID, long number, QString* error, bool* patientGone)
{
    platform::db::Connection* cn = mainCn();
    if (patientGone)
        *patientGone = false;
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!cn || cn->State() != 1)
        return fail("unable to open ReferrlKey table connection.");
    // No link to a patient another workstation deleted: its mark is read in
    // the link's transaction.
    const bool own = !cn->inTransaction();
    // Called on its own, this begins and ends a transaction, so that the mark read below and the
    // insert belong together. Called from bAddReferralKey or bAddReferral it finds one open and
    // neither commits nor rolls back.
    if (own && !cn->beginTransaction())
        return fail(cn->lastError());
    const auto undone = [&](const QString& why) {
        if (own)
            cn->rollbackTransaction();
        return fail(why);
    };
    QString why;
    switch (patientmark::readForWrite(cn, patientID, &why)) {
    case patientmark::Mark::Live:
        break;
    case patientmark::Mark::Deleted:
        if (patientGone)
            *patientGone = true;
        return undone("the patient " + patientID + " has been deleted on another workstation");
    // A mark that could not be read stops the link too, but as an ordinary error, with
    // *patientGone left false.
    case patientmark::Mark::Unread:
        return undone(why);
    }
    bool ok = false;
    const QVariant have =
        cn->scalar("select count(*) from ReferralKey where number=? and patientID=?", {qlonglong(number), patientID}, &ok);
    // The failed count must be caught here: an invalid value converts to 0 and would look like a
    // pair without a link.
    if (!ok)
        return undone(cn->lastError());
    // The pair is linked already: another row would list the contact twice.
    if (have.toLongLong() == 0) {
        qlonglong key = 0;
        const bool stored = records::insertWithNewKey(
            cn, "ReferralKey", "rfKeyID",
            [&](SQLData& lists, qlonglong k) {
                lists.InsertListAdd("rfKeyID", k, 0L);
                lists.InsertListAdd("number", qlonglong(number), 0L);
                lists.InsertListAdd("patientID", patientID, 1L);
            },
            key, why);
        if (!stored)
            return undone(why);
    }
    if (own && !cn->commitTransaction())
        return undone(cn->lastError());
    return true;
}

// Begins its transaction without asking for an open one, unlike the two link methods, and
// bLinkReferral then works inside it. If the link fails, the new contact is rolled back with it,
// so no contact is left without the patient it was made for.
bool bAddReferral(const QList<QPair<QString, QVariant>>& columns, const QString& patientID, long& number,
                  QString* error, bool* patientGone)
{
    platform::db::Connection* cn = mainCn();
    QString why;
    if (patientGone)
        *patientGone = false;
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!cn || cn->State() != 1)
        return fail("Operation is not allowed when the object is closed.");
    if (!cn->beginTransaction())
        return fail(cn->lastError());
    qlonglong key = 0;
    const bool stored = records::insertWithNewKey(
        cn, "Referrals", "number",
        [&](SQLData& lists, qlonglong k) {
            lists.InsertListAdd("number", k, 0L);
            // Strings are listed with type 1 and other values with type 0, the same split the
            // link's insert uses for patientID and the numeric keys. A number handed over as a
            // QString is therefore listed as text.
            for (const auto& c : columns)
                lists.InsertListAdd(c.first, c.second, c.second.typeId() == QMetaType::QString ? 1L : 0L);
        },
        // (Never the number of a lost contact whose links to patients or documents stay.)
        key, why, records::contactKeyHolders());
    // An empty patientID stores the contact without a link; the link is tried only after the
    // insert has given the key.
    if (!stored || (!patientID.isEmpty() && !bLinkReferral(patientID, long(key), &why, patientGone))) {
        cn->rollbackTransaction();
        return fail(why);
    }
    if (!cn->commitTransaction()) {
        why = cn->lastError();
        cn->rollbackTransaction();
        return fail(why);
    }
    // Set only after the commit, so on failure the caller's number keeps its old value.
    number = long(key);
    return true;
}

long lGetNextRfKeyID(short which)
{
    if (which == 1)
        return gGetMaxID(mainCn(), "ReferralKey", "rfKeyID") + 1;
    // The number a new contact will take: beyond what a lost one left as well.
    return std::max(gGetMaxID(mainCn(), "Referrals", "number"),
                    long(records::highestKeyHeld(mainCn(), records::contactKeyHolders(), nullptr))) +
           1;
}

bool IsFinalized(const QString& referenceID)
{
    SQLData q;
    q.SQL(mainCn(), "select finalized from printinfo where referenceID=?", 0, 0, {referenceID});
    // A query that failed and a document without a row take the same path: both are logged and
    // count as not finalized.
    if (q.State() != 1 || q.Eof()) {
        vErrorLog("Error in frmEntryModule.IsFinalized: No data found in table printinfo for document id " +
                  referenceID + ".");
        return false;
    }
    const bool finalized = records::readFlag(q.Data("finalized"));
    q.CloseRS();
    return finalized;
}

QStringList savedEntriesOf(const QString& fieldName)
{
    QStringList values;
    for (int i = 0; i <= 9; ++i) {
        const QString v = GetSetting(kApp, kSection, fieldName + QString::number(i));
        // Keys are filled from 0 without gaps, so the first empty one ends the list.
        if (v.isEmpty())
            break;
        values << v;
    }
    return values;
}

QString szMatchSavedEntry(const QString& fieldName, const QString& typed)
{
    const QStringList values = savedEntriesOf(fieldName);
    if (values.isEmpty())
        return typed;
    // Sorting makes the answer independent of the order of saving: with "Boston" saved before
    // "Bern", typing "B" completes to "Bern".
    for (const QString& v : sortedEntries(values)) {
        bool valid = true;
        if (recordentry::likeMatch(v, typed + "*", &valid))
            return v;
        // The pattern is built from the same typed text for each entry, so once it is invalid the
        // search ends and the typed text comes back unchanged.
        if (!valid)
            break;
    }
    return typed;
}

// vSaveDBSaveEntries does not ask this itself, so a caller has to check it before saving a value.
// Both names are compared in upper case, so "ssnumber" and "SSNumber" are excluded alike.
bool isExcludedFromSavedEntries(const QString& fieldName, const QString& displayType)
{
    const QString f = fieldName.toUpper();
    const QString d = displayType.toUpper();
    return f == "ACCOUNTNUMBER" || f == "PATIENTID" || d == "SSNUMBER" || d == "DATE";
}

void vSaveDBSaveEntries(const QString& fieldName, const QString& value)
{
    int slot = 0;
    for (int i = 0; i <= 9; ++i) {
        const QString v = GetSetting(kApp, kSection, fieldName + QString::number(i));
        // This test comes before the one for an empty key, so an empty value matches the first
        // free key and is not stored.
        if (v == value)
            return;
        if (v.isEmpty()) {
            slot = i;
            break;
        }
    }
    // With keys 0 to 8 taken, the free key found is 9, which becomes 0: the tenth different value
    // replaces the one under key 0, as does each new one after it. Key 9 stays empty.
    if (slot == 9)
        slot = 0;
    SaveSetting(kApp, kSection, fieldName + QString::number(slot), value);
}

bool gbTypingAssist = false;
short giStateField = 0;
short giPhoneField = 0;
short giFaxField = 0;

// The old value is kept, not assumed to be 0, so guards can be nested: an inner guard puts back
// -1, and only the outermost restores what was there before.
SystemActionGuard::SystemActionGuard()
{
    if (gVars) {
        mPrevious = gVars->SystemAction();
        gVars->setSystemAction(-1);
    }
}

SystemActionGuard::~SystemActionGuard()
{
    if (gVars)
        gVars->setSystemAction(mPrevious);
}

bool systemActionSet()
{
    return gVars && gVars->SystemAction() != 0;
}

QString formattedPhoneText(const QString& text)
{
    // Only a number typed as digits and the rule's own separators is
    // formatted; what follows a complete number (an extension) stays as
    // typed, and any other text is left alone.
    QString digits;
    // Position in the text of the tenth digit, or -1 before it is reached. From there on other
    // characters are accepted and kept as the tail.
    int tenth = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit()) {
            digits += c;
            if (digits.size() == 10 && tenth < 0)
                tenth = i;
        } else if (tenth < 0 && c != '(' && c != ')' && c != ' ' && c != '-') {
            return text;
        }
    }
    const int n = digits.size();
    // Digits after the tenth are counted as well, so "5551234567 ext" is formatted but "5551234567
    // x12", with twelve digits, comes back as typed.
    if (n == 0 || n > 10)
        return text;
    // The separators follow the digits typed so far, as the length rule put
    // them when typing digit by digit: "(" before the first, ") " after the
    // third, "-" after the sixth.
    QString out = "(" + digits.left(3);
    // "5551" gives "(555) 1" and "555123" gives "(555) 123-". Formatting such a result again gives
    // the same text, because the separators are dropped and rebuilt each time.
    if (n >= 3)
        out += ") " + digits.mid(3, 3);
    if (n >= 6)
        out += "-" + digits.mid(6);
    if (n == 10)
        out += text.mid(tenth + 1);
    return out;
}

void formatPhoneEntry(QLineEdit* box)
{
    if (!box)
        return;
    // Must be set before setText, whose change signal reaches handlers at once; they can ask
    // systemActionSet to leave the change alone.
    SystemActionGuard system;
    const QString formatted = formattedPhoneText(box->text());
    if (formatted != box->text())
        box->setText(formatted);
    box->setCursorPosition(box->text().size());
    box->deselect();
}

void formatSSEntry(QLineEdit* box)
{
    if (!box)
        return;
    const int L = box->text().size();
    // "123" becomes "123-" and "123-45" becomes "123-45-". The new lengths, 4 and 7, do not match
    // again, so a change handler that calls back here adds no second dash.
    if (L == 3 || L == 6)
        box->setText(box->text() + "-");
    box->setCursorPosition(box->text().size());
    box->deselect();
}

// The caller owns the menu and has to keep it while commands are wanted. The callback receives
// only the command's id, and these ids must stay in step with the cases of runEditorVoiceCommand.
std::unique_ptr<speech::VoiceMenu> createEditorVoiceMenu(const QString& menuName, const QString& saveCommand,
                                                         QWidget* window, const std::function<void(long)>& recognized)
{
    auto menu = speech::VoiceMenu::create("Scrivana", menuName, 1033, QString(), 1);
    if (!menu)
        return menu;
    menu->addItem(1, "Go Next", "Navigation", "Moves to next control in form.");
    menu->addItem(2, "Go Previous", "Navigation", "Moves to previous control in form.");
    menu->addItem(3, saveCommand, "Navigation", "Save Current Record.");
    menu->addItem(4, "Cancel Add", "Navigation", "Cancel Add operation.");
    menu->addItem(5, "Cancel Edit", "Navigation", "Cancel Edit operation.");
    menu->addItem(6, "Select Field", "Navigation", "Select entire text of field.");
    menu->setWindow(window);
    menu->setActive(true);
    // The window is the connection's context, so Qt drops the connection when the window is
    // destroyed and the callback cannot run after it. The callback is copied into the lambda, as
    // the parameter is gone once this returns.
    QObject::connect(menu.get(), &speech::VoiceMenu::commandRecognized, window,
                     [recognized](const QString&, long id) { recognized(id); });
    return menu;
}

// The chosen action is called without a test, and an empty std::function throws when called, so
// the caller fills all six, including unrecognized.
void runEditorVoiceCommand(long id, const EditorVoiceActions& a)
{
    switch (id) {
    case 1:
        a.next();
        break;
    case 2:
        a.previous();
        break;
    case 3:
        a.save();
        break;
    case 4:
    case 5:
        a.cancel();
        break;
    case 6:
        a.selectField();
        break;
    default:
        a.unrecognized();
    }
}
