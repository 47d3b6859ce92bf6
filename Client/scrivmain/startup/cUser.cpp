/*
 * Keeps one user's preferences in memory and carries them between the UserDB rows and the rest of
 * the program. LoadUser reads the rows named after the user and hands each to applyStored, which
 * sets the members directly; the setters compare, assign and append the key name to mChanged;
 * SaveUser walks that list and writes the current member for each entry. The key name is the link
 * between the three, so a preference must be spelled alike in its setter, in applyStored and in
 * SaveUser. LoadUser has to come before SaveUser, since it sets the name that prefixes the rows.
 * The dial-up password takes its own path through a process-wide SecretStore.
 */
#include "startup/cUser.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "Globals.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "editor/frmEditor.h"
#include <mainModule.h>  // the shared key/value procedures (Client/shared)
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/mainModule_lookups.h"
#include "startup/passwordKeyring.h"
#include "ui.h"

namespace {
// One constant for the setter, applyStored and SaveUser: an entry under this name must be
// recognised everywhere, because its value goes to the secret store and not through the ordinary
// row writing.
const char* const kDialupKey = "InternetConnectionLogonPassWord";

// LIKE pattern matching the text literally (escape character "\").
QString likeLiteral(const QString& text)
{
    // The backslash is escaped as well, since it is the escape character itself. The text a_b
    // becomes a\_b, which matches an underscore and not just any character in that place.
    QString out;
    for (QChar c : text) {
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out;
}

cUser::SecretStore& storeSlot()
{
    // Built on first use and shared by all cUser objects. Its members stay empty until
    // setSecretStore fills them; secretStore() supplies the defaults.
    static cUser::SecretStore s;
    return s;
}

// A whole text that reads as a number (fixed US form, blanks around allowed).
bool numberOf(const QString& text, double& out)
{
    // An empty or blank text is refused here and leaves out untouched, so a caller can tell "no
    // number" from a stored 0.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    // The C locale makes the decimal sign a point whatever the workstation's regional settings
    // are, so a stored value reads the same everywhere.
    out = QLocale::c().toDouble(t, &ok);
    return ok;
}

// The number at the start of a text; 0 when it starts with none.
double leadingNumber(const QString& text)
{
    // Compiled once. The exponent counts only when digits follow it: "12.5 pt" gives 12.5, "12e"
    // gives 12 and "pt 12" gives 0.
    static const QRegularExpression re("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)");
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? QLocale::c().toDouble(m.captured(1)) : 0.0;
}

// Nearest whole number, halves to the even neighbour; false when out of range.
template <typename T>
bool roundTo(double v, T& out)
{
    // NaN has to be stopped here: both range comparisons below are false for it, and it would
    // reach the cast.
    if (!std::isfinite(v))
        return false;
    // 2.5 becomes 2 and 3.5 becomes 4.
    const double r = std::nearbyint(v);  // the default rounding mode sends halves to even
    // The range is checked on the rounded value and before the cast, because casting a double that
    // does not fit is undefined. For a short, 32767.4 rounds to 32767 and is taken, while 32767.5
    // rounds to 32768 and is refused. T should be a type whose limits a double holds exactly, as
    // short and qint32 are; the largest 64-bit value is not.
    if (r < static_cast<double>(std::numeric_limits<T>::min()) || r > static_cast<double>(std::numeric_limits<T>::max()))
        return false;
    out = static_cast<T>(r);
    return true;
}

// Strict counterpart of leadingNumber: the whole text must be a number, so "12 pt" fails. On
// failure out keeps its value.
template <typename T>
bool numericTextTo(const QString& text, T& out)
{
    double d = 0;
    return numberOf(text, d) && roundTo(d, out);
}

// "True"/"False" in any case, or a number (0 is False).
bool boolOf(const QString& text, bool& out)
{
    // The words are tried before the number. "TRUE" and "2" both give true, "0.0" gives false, and
    // "Yes" or an empty text is refused with out unchanged.
    const QString t = text.trimmed();
    if (t.compare("True", Qt::CaseInsensitive) == 0) {
        out = true;
        return true;
    }
    if (t.compare("False", Qt::CaseInsensitive) == 0) {
        out = false;
        return true;
    }
    double d = 0;
    if (!numberOf(t, d))
        return false;
    out = d != 0;
    return true;
}

// The spelling matters: applyStored compares DontAskHdrCfg and InternetConnectionAutomatic with
// exactly "True", so another case written here would load as false.
QString boolWord(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
}  // namespace

// Replaces all three functions at once, for objects that already exist too, since they ask
// secretStore() at each use.
void cUser::setSecretStore(const SecretStore& store) { storeSlot() = store; }

// Works on a copy, so the gaps in the shared slot stay gaps and setting an empty SecretStore
// brings the keyring back. Each member is filled by itself: a store that supplies only lookup
// still saves to and clears from the keyring.
cUser::SecretStore cUser::secretStore()
{
    SecretStore s = storeSlot();
    if (!s.store)
        s.store = [](const QString& i, const QString& u, const QString& p) { return keyring::storeDialupPassword(i, u, p); };
    if (!s.lookup)
        s.lookup = [](const QString& i, const QString& u, QString& p) { return keyring::lookupDialupPassword(i, u, p); };
    if (!s.clear)
        s.clear = [](const QString& i, const QString& u) { keyring::clearDialupPassword(i, u); };
    return s;
}

// Lines are parted by CR LF, the form in which letterheads are held and stored.
QString cUser::defaultHeaderText()
{
    return QStringLiteral("Header Line 1\r\nHeader Line 2\r\nHeader Line 3\r\nHeader Line 4\r\nHeader Line 5");
}

cUser::cUser()
{
    // Filled without setHeader, so nothing is noted as changed and an untouched default is not
    // written to UserDB.
    mHeader.fill(defaultHeaderText());
}

// Part of the key under which the password is kept, so users of the same name in two databases
// have separate entries. Storing, looking up and clearing must all use this same value, or an
// entry will not be found again.
QString cUser::keyringInstallation() const { return gTheDatabase.isEmpty() ? gSharedDir : gTheDatabase; }

// --- setters -------------------------------------------------------------

bool cUser::setText(QString& member, const QString& value, const char* keyName)
{
    // QString treats a null and an empty text as equal, so replacing one by the other is no
    // change.
    if (value == member)
        return false;
    member = value;
    mark(keyName);
    return true;
}

bool cUser::setTextShort(short& member, const QString& value, const char* keyName, const char* property)
{
    // Refuses text that is no number or does not fit 16 bits, such as "40000": the member keeps
    // its value and nothing is noted.
    double d = 0;
    short s = 0;
    if (!numberOf(value, d) || !roundTo(d, s)) {
        vErrorLog(QString("Error in cUser.") + property + ": 13 Type mismatch or overflow; the value was not taken");
        return false;
    }
    // Compares the number before rounding. With 10 held, "10.0" is no change, while "10.4" is held
    // as 10 and is noted.
    if (d == static_cast<double>(member))
        return false;
    member = s;
    mark(keyName);
    return true;
}

bool cUser::setTextBool(bool& member, const QString& value, const char* keyName, const char* property)
{
    // The comparison is between parsed values, so "true" or "1" is no change when True is held
    // already.
    bool b = false;
    if (!boolOf(value, b)) {
        vErrorLog(QString("Error in cUser.") + property + ": 13 Type mismatch; the value was not taken");
        return false;
    }
    if (b == member)
        return false;
    member = b;
    mark(keyName);
    return true;
}

// This does put "Password" in the change list; SaveUser passes over that entry.
void cUser::setPassword(const QString& value) { setText(mPassword, value, "Password"); }

void cUser::setSpecialty(const QString& value)
{
    // Not done with setText, because an empty text must be ignored and the main window told.
    // applyStored bypasses this setter, so loading a user does not call the window.
    if (value.isEmpty() || value == mSpecialty)
        return;
    mSpecialty = value;
    mark("SPECIALTY");
    // Called after the assignment, so that the window reads the new specialty. The pointer is null
    // while no main window is open.
    if (gMainWindow)
        gMainWindow->ChangedSpecialty();
}

void cUser::setDragonUsername(const QString& value) { setText(mDragonUsername, value, "DragonProfile"); }
void cUser::setSignature(const QString& value) { setText(mSignature, value, "Signature"); }
void cUser::setTimerInterval(const QString& value)
{
    // Stricter than loading: "2000 ms" is refused here, while the same text in a stored row is
    // read as 2000.
    setTextShort(mTimerInterval, value, "TIMER_INTERVAL", "TimerInterval");
}
void cUser::setEditorFontName(const QString& value) { setText(mEditorFontName, value, "EditorFontName"); }
void cUser::setEditorFontSize(const QString& value)
{
    setTextShort(mEditorFontSize, value, "EditorFontSize", "EditorFontSize");
}

void cUser::setSaveCopyType(long value)
{
    if (value == mSaveCopyType)
        return;
    // The range check replaces a plain narrowing, which would turn 40000 into an unrelated 16-bit
    // number.
    short s = 0;
    if (!roundTo(static_cast<double>(value), s)) {
        vErrorLog("Error in cUser.SaveCopyType: 6 Overflow; the value was not taken");
        return;
    }
    mSaveCopyType = s;
    mark("SAVE_OPTIONS");
}

void cUser::setAlwaysPromptForSaveOptions(const QString& value)
{
    // The member holds the positive sense although the key name says the opposite. The inversion
    // happens only in applyStored and SaveUser, so do not invert here as well.
    setTextBool(mAlwaysPromptForSaveOptions, value, "DONT_ASK_SAVE_OPTIONS", "AlwaysPromptForSaveOptions");
}

void cUser::setDontAskHdrCfg(bool value)
{
    if (value == mDontAskHdrCfg)
        return;
    mDontAskHdrCfg = value;
    mark("DontAskHdrCfg");
}

void cUser::setVSViewZoomFactor(const QString& value)
{
    setTextShort(mVSViewZoomFactor, value, "VSViewZoomFactor", "VSViewZoomFactor");
}
void cUser::setPatientGreeting(const QString& value) { setText(mPatientGreeting, value, "PatientGreeting"); }

// Built from the document type's name, so renaming a type would leave its stored letterhead under
// a name that is no longer looked for.
QString cUser::headerKeyName(short docType) { return gGetDocTypeName(docType) + "Header"; }

short cUser::headerTypeOf(const QString& keyName)
{
    // The bound is inclusive: types 0 to 3 are four letterheads. The name must match exactly, case
    // included.
    for (short t = 0; t <= gDocTypeCount; ++t)
        if (headerKeyName(t) == keyName)
            return t;
    return -1;
}

QString cUser::Header(short docType) const
{
    // Checked before the index is cast to size_t, where -1 would turn into a huge number.
    if (docType < 0) {
        vErrorLog("Error in cUser.Header: 9 Subscript out of range (" + QString::number(docType) + ")");
        return {};
    }
    // The array has gDocTypeCount + 1 places, so 3 is the last valid type and 4 is refused.
    if (docType > gDocTypeCount) {
        vErrorLog("cUser.Header GET Property: Program attempted to retrieve header for doctype(" +
                  QString::number(docType) + ") but gDocTypeCount=" + QString::number(gDocTypeCount));
        return {};
    }
    return mHeader[static_cast<size_t>(docType)];
}

void cUser::setHeader(short docType, const QString& value)
{
    if (docType < 0) {
        vErrorLog("Error in cUser.Header: 9 Subscript out of range (" + QString::number(docType) + ")");
        return;
    }
    if (docType > gDocTypeCount) {
        vErrorLog("cUser.Header LET Property: Program attempted to set header=" + value + " for doctype(" +
                  QString::number(docType) + ") but gDocTypeCount=" + QString::number(gDocTypeCount));
        return;
    }
    // Each type's letterhead is its own change, so that a save writes only the
    // letterheads that were changed and leaves the others unstored.
    if (value == mHeader[static_cast<size_t>(docType)])
        return;
    mHeader[static_cast<size_t>(docType)] = value;
    // Appended directly because mark takes a fixed character string, while this name is composed
    // at run time.
    mChanged << headerKeyName(docType);
}

void cUser::setBatch_UseCurrentPatient(const QString& value)
{
    setTextBool(mBatch_UseCurrentPatient, value, "BatchPrefCurrentPatient", "Batch_UseCurrentPatient");
}
void cUser::setBatch_UseDateRange(const QString& value)
{
    // The key speaks of the creation date, but the row holds this date-range flag; the index of
    // the chosen range has a row of its own.
    setTextBool(mBatch_UseDateRange, value, "BatchPrefCreationDate", "Batch_UseDateRange");
}
void cUser::setBatch_DateRangeIndex(const QString& value)
{
    setTextShort(mBatch_DateRangeIndex, value, "BatchPrefDateRangeIndex", "Batch_DateRangeIndex");
}
void cUser::setBatch_UseNotPrinted(const QString& value)
{
    setTextBool(mBatch_UseNotPrinted, value, "BatchPrefNotPrinted", "Batch_UseNotPrinted");
}
void cUser::setBatch_UseFinalized(const QString& value)
{
    // Despite the "Not" in the key name, the value is stored and read as it stands, with no
    // inversion in either direction. Inverting on one side only would flip the preference at each
    // load.
    setTextBool(mBatch_UseFinalized, value, "BatchPrefNotFinalized", "Batch_UseFinalized");
}
void cUser::setBatch_UseManual(const QString& value)
{
    setTextBool(mBatch_UseManual, value, "BatchPrefSelectManually", "Batch_UseManual");
}
void cUser::setBatch_InternetConnectionType(const QString& value)
{
    setText(mBatch_InternetConnectionType, value, "InternetConnectionType");
}
void cUser::setBatch_InternetConnectAutomatically(bool value)
{
    if (value == mBatch_InternetConnectAutomatically)
        return;
    mBatch_InternetConnectAutomatically = value;
    mark("InternetConnectionAutomatic");
}
void cUser::setBatch_InternetConnectionName(const QString& value)
{
    setText(mBatch_InternetConnectionName, value, "InternetConnectionName");
}
void cUser::setBatch_InternetConnectionLogonName(const QString& value)
{
    setText(mBatch_InternetConnectionLogonName, value, "InternetConnectionLogonName");
}

QString cUser::Batch_InternetConnectionLogonPassword() const
{
    // Without a user name there is no entry to look for, and the flag stays unset. The members are
    // mutable so that this const getter can keep what it found.
    if (!mDialupPasswordLooked && !mName.isEmpty()) {
        // Set before the lookup, so a keyring that does not answer or has no entry is asked once
        // per load and not at every read.
        mDialupPasswordLooked = true;
        QString pw;
        if (secretStore().lookup(keyringInstallation(), mName, pw))
            mBatch_InternetConnectionLogonPassword = pw;
    }
    return mBatch_InternetConnectionLogonPassword;
}

void cUser::setBatch_InternetConnectionLogonPassword(const QString& value)
{
    // Compares through the getter, which fetches the kept password first. Compared with the bare
    // member, an empty value would look unchanged before the first read, and the request to remove
    // a kept password would be lost.
    if (value == Batch_InternetConnectionLogonPassword())
        return;
    mBatch_InternetConnectionLogonPassword = value;
    mDialupPasswordLooked = true;
    mark(kDialupKey);
}

void cUser::setBatch_TransmissionPrefs_Deliver(const QString& value)
{
    setTextBool(mBatch_TransmissionPrefs_Deliver, value, "TransmissionPrefs-Deliver", "Batch_TransmissionPrefs_Deliver");
}
void cUser::setBatch_TransmissionPrefs_Print(const QString& value)
{
    setTextBool(mBatch_TransmissionPrefs_Print, value, "TransmissionPrefs-Print", "Batch_TransmissionPrefs_Print");
}
void cUser::setBatch_EmailAttachmentPrefs(short value)
{
    if (value == mBatch_EmailAttachmentPrefs)
        return;
    mBatch_EmailAttachmentPrefs = value;
    mark("EmailAttachmentPrefs");
}
void cUser::setBatch_EmailFromName(const QString& value) { setText(mBatch_EmailFromName, value, "EmailFromName"); }
void cUser::setBatch_EmailFromAddress(const QString& value)
{
    setText(mBatch_EmailFromAddress, value, "EmailFromAddress");
}
void cUser::setBatch_EmailMailServer(const QString& value) { setText(mBatch_EmailMailServer, value, "EmailMailServer"); }
void cUser::setBatch_EmailServerPort(const QString& value)
{
    setText(mBatch_EmailServerPort, value, "EmailServerPort");
}
void cUser::setBatch_EmailSecurity(const QString& value) { setText(mBatch_EmailSecurity, value, "EmailSecurity"); }
void cUser::setBatch_EmailLogonName(const QString& value) { setText(mBatch_EmailLogonName, value, "EmailLogonName"); }
void cUser::setBatch_SenderFaxNumber(const QString& value) { setText(mBatch_SenderFaxNumber, value, "SenderFaxNumber"); }
void cUser::setBatch_SenderFaxCompany(const QString& value)
{
    setText(mBatch_SenderFaxCompany, value, "SenderFaxCompany");
}
void cUser::setBatch_SenderFaxDepartment(const QString& value)
{
    setText(mBatch_SenderFaxDepartment, value, "SenderFaxDepartment");
}
void cUser::setBatch_SenderVoiceNumber(const QString& value)
{
    // Marked on every assignment, as the delivery window relies on.
    mBatch_SenderVoiceNumber = value;
    // Repeated assignments put several equal entries in the list; SaveUser then writes the row
    // once for each, with the same final value.
    mark("SenderVoiceNumber");
}

void cUser::setTextboxHeight(long value)
{
    if (value == mTextboxHeight)
        return;
    mTextboxHeight = value;
    mark("TEXT_VIEW");
}
void cUser::setTreeviewWidth(long value)
{
    if (value == mTreeviewWidth)
        return;
    mTreeviewWidth = value;
    mark("TREEVIEW_WIDTH");
}
void cUser::setMainPanelWidth(long value)
{
    if (value == mMainPanelWidth)
        return;
    mMainPanelWidth = value;
    mark("Main_Panel_Width");
}

// --- load ------------------------------------------------------------------

// Takes one stored preference. False when the text cannot be read as the
// preference's type; the preference then keeps what it held.
bool cUser::applyStored(const QString& pref, const QString& value)
{
    // Sets members directly and not through the setters, so loading notes no changes. Only the
    // converters below can turn ok to false; plain texts and unknown names count as read.
    bool ok = true;
    // Takes the number at the start, so "12 pt" is read as 12. A text without one, even an empty
    // one, is read as 0 and replaces the default; only a number beyond 16 bits is reported as
    // unreadable.
    const auto viaLeading16 = [&](short& member) {
        short s = 0;
        ok = roundTo(leadingNumber(value), s);
        if (ok)
            member = s;
    };
    // Limited to 32 bits whatever the size of long on the platform: 3000000000 is refused and the
    // member keeps its value.
    const auto viaLeading32 = [&](long& member) {
        qint32 s = 0;
        ok = roundTo(leadingNumber(value), s);
        if (ok)
            member = s;
    };
    // The whole text must be a number here. An empty VSViewZoomFactor row therefore fails and
    // leaves the default of 168.
    const auto via16 = [&](short& member) {
        short s = 0;
        ok = numericTextTo(value, s);
        if (ok)
            member = s;
    };
    const auto viaBool = [&](bool& member) {
        bool b = false;
        ok = boolOf(value, b);
        if (ok)
            member = b;
    };

    if (pref == "DragonProfile")
        mDragonUsername = value;
    else if (pref == "SPECIALTY") {
        mSpecialty = value;
        // This text in the row is a marker and not a specialty. It is cleared so that it is not
        // used as a library name; the user is told, and the remaining rows are still read.
        if (value == "INVALID_ACCOUNT") {
            mSpecialty.clear();
            ui::MsgBox("Invalid database permissions. Account may need to be re-administered at the server.",
                       ui::OKOnly);
        }
    } else if (pref == "Signature")
        mSignature = value;
    else if (pref == "TIMER_INTERVAL")
        viaLeading16(mTimerInterval);
    else if (pref == "EditorFontName")
        mEditorFontName = value;
    else if (pref == "EditorFontSize")
        viaLeading16(mEditorFontSize);
    else if (pref == "SAVE_OPTIONS")
        viaLeading16(mSaveCopyType);
    else if (pref == "DONT_ASK_SAVE_OPTIONS") {
        // Stored inverted: "1" gives false and "0" gives true. Only numbers are accepted, so the
        // word "True" in this row is reported as unreadable.
        double d = 0;
        ok = numberOf(value, d);
        if (ok)
            mAlwaysPromptForSaveOptions = d == 0;
    } else if (pref == "DontAskHdrCfg")
        mDontAskHdrCfg = value == "True";
    else if (pref == "VSViewZoomFactor")
        via16(mVSViewZoomFactor);
    else if (pref == "PatientGreeting")
        mPatientGreeting = value;
    else if (pref == "BatchPrefCurrentPatient")
        viaBool(mBatch_UseCurrentPatient);
    else if (pref == "BatchPrefCreationDate")
        viaBool(mBatch_UseDateRange);
    else if (pref == "BatchPrefDateRangeIndex")
        via16(mBatch_DateRangeIndex);
    else if (pref == "BatchPrefNotPrinted")
        viaBool(mBatch_UseNotPrinted);
    else if (pref == "BatchPrefNotFinalized")
        viaBool(mBatch_UseFinalized);
    else if (pref == "BatchPrefSelectManually")
        viaBool(mBatch_UseManual);
    else if (pref == "InternetConnectionType")
        mBatch_InternetConnectionType = value;
    else if (pref == "InternetConnectionAutomatic")
        mBatch_InternetConnectAutomatically = value == "True";
    else if (pref == "InternetConnectionName")
        mBatch_InternetConnectionName = value;
    else if (pref == "InternetConnectionLogonName")
        mBatch_InternetConnectionLogonName = value;
    else if (pref == kDialupKey) {
        // A password left in UserDB by an older version: used for this session
        // and moved out of the table at the end of the load.
        if (!value.isEmpty()) {
            // Reached only for a filled row. An empty one is what moving the password leaves
            // behind; were it taken as a password, the getter would no longer ask the keyring.
            mBatch_InternetConnectionLogonPassword = value;
            // Keeps the getter from replacing this value with whatever the keyring holds.
            mDialupPasswordLooked = true;
            mDialupPasswordInUserDB = true;
        }
    } else if (pref == "TransmissionPrefs-Deliver")
        viaBool(mBatch_TransmissionPrefs_Deliver);
    else if (pref == "TransmissionPrefs-Print")
        viaBool(mBatch_TransmissionPrefs_Print);
    else if (pref == "EmailAttachmentPrefs")
        via16(mBatch_EmailAttachmentPrefs);
    else if (pref == "EmailFromName")
        mBatch_EmailFromName = value;
    else if (pref == "EmailFromAddress")
        mBatch_EmailFromAddress = value;
    else if (pref == "EmailMailServer")
        mBatch_EmailMailServer = value;
    else if (pref == "EmailServerPort")
        mBatch_EmailServerPort = value;
    else if (pref == "EmailSecurity")
        mBatch_EmailSecurity = value;
    else if (pref == "EmailLogonName")
        mBatch_EmailLogonName = value;
    else if (pref == "SenderFaxNumber")
        mBatch_SenderFaxNumber = value;
    else if (pref == "SenderFaxCompany")
        mBatch_SenderFaxCompany = value;
    else if (pref == "SenderFaxDepartment")
        mBatch_SenderFaxDepartment = value;
    else if (pref == "SenderVoiceNumber")
        mBatch_SenderVoiceNumber = value;
    else if (pref == "TEXT_VIEW")
        viaLeading32(mTextboxHeight);
    else if (pref == "TREEVIEW_WIDTH")
        viaLeading32(mTreeviewWidth);
    else if (pref == "Main_Panel_Width")
        viaLeading32(mMainPanelWidth);
    else if (const short t = headerTypeOf(pref); t >= 0)
        mHeader[static_cast<size_t>(t)] = value;
    // A name that matches nothing is passed over.
    return ok;
}

void cUser::LoadUser(const QString& userName)
{
    mName = userName;
    // Forgets the previous user's dial-up password, so that the getter looks up the new user's.
    // Other members without a row keep what they held, so the defaults apply when the object is
    // newly built.
    mDialupPasswordLooked = false;
    mDialupPasswordInUserDB = false;
    mBatch_InternetConnectionLogonPassword.clear();
    // With no connection no rows are read, but the name is set all the same and the steps after
    // the reading still run.
    platform::db::Connection* cn = gVars ? gVars->Connection().get() : nullptr;
    // The name is matched literally: a name holding "_" or "%" reads only its own rows.
    SQLData rs;
    // The separator is escaped too: for ann the pattern is ann\_%, which leaves out
    // annex_Signature. It still finds ann_b_Signature, a row of the user ann_b; cut after "ann_"
    // this is b_Signature, which matches no preference and is passed over.
    if (cn && rs.SQL(cn, "select [Key],[Value] from UserDB Where ([Key] like ? ESCAPE '\\')", 0, 0,
                     {likeLiteral(userName) + "\\_%"})) {
        // The length of the unescaped name plus the underscore: for ann it is 4, and ann_Signature
        // becomes Signature.
        const int cut = userName.size() + 1;
        while (!rs.Eof()) {
            const QString key = rs.Data("Key").toString();
            const QString value = rs.Data("Value").toString();  // Null reads as an empty text
            const QString pref = key.mid(cut);
            // One stored value that cannot be read keeps its default; the log-on goes on.
            if (!applyStored(pref, value)) {
                vErrorLog("Error in cUser.LoadUser: 13 Type mismatch: the stored value of " + pref +
                          " cannot be read; its default is used");
            }
            rs.NextRow();
        }
        rs.CloseRS();
    }
    // Drops what was noted before the load, such as the password typed at log-on or preferences
    // set on the earlier user, so that a save does not write it under this name.
    mChanged.clear();
    // What the administrator lets this account change holds on its connection from now on.
    records::applyAccountRights(cn, userName);
    // A password an older version left in UserDB moves to the keyring now; it
    // stays in the table only while no keyring answers, so nothing is lost.
    if (mDialupPasswordInUserDB &&
        secretStore().store(keyringInstallation(), mName, mBatch_InternetConnectionLogonPassword)) {
        gSetValue("UserDB", mName + "_" + kDialupKey, QString());
        mDialupPasswordInUserDB = false;
    }
}

// --- save ------------------------------------------------------------------

bool cUser::SaveUser()
{
    const QString prefix = mName + "_";
    // A refused write keeps the changes noted, so that nothing is lost and the caller can say so.
    bool written = true;
    // A refused write does not stop the others from being tried. The whole list is then kept, so
    // the next save writes even the rows that went through again.
    const auto put = [&](const QString& key, const QString& value) {
        if (!gSetValue("UserDB", prefix + key, value))
            written = false;
    };
    // Lets the password be handled once although it may be noted several times, and tells the step
    // after the loop that this has happened.
    bool dialupDone = false;
    // An entry names a preference and not a value. After the font size went from 10 to 12 and then
    // 14, the list has two entries and both write 14.
    for (const QString& entry : mChanged) {
        if (entry == "Password")
            continue;  // the log-on password is never stored
        // Letterhead names are composed at run time, so they are recognised by lookup before the
        // fixed names are compared.
        if (const short t = headerTypeOf(entry); t >= 0) {
            put(entry, mHeader[static_cast<size_t>(t)]);
        } else if (entry == kDialupKey) {
            if (dialupDone)
                continue;
            dialupDone = true;
            // The outcome at the secret store does not touch written: without a keyring the
            // failure is only logged, and the save can still return true.
            const SecretStore store = secretStore();
            // An empty password means that the kept entry is to be removed, not that an empty
            // secret is to be stored.
            if (mBatch_InternetConnectionLogonPassword.isEmpty())
                store.clear(keyringInstallation(), mName);
            else if (!store.store(keyringInstallation(), mName, mBatch_InternetConnectionLogonPassword))
                vLogAdd("cUser.SaveUser",
                        "No desktop keyring answered: the dial-up password is kept for this session only.", 4);
        } else if (entry == "DragonProfile") {
            put(entry, mDragonUsername);
        } else if (entry == "SPECIALTY") {
            put(entry, mSpecialty);
        } else if (entry == "Signature") {
            put(entry, mSignature);
        } else if (entry == "TIMER_INTERVAL") {
            // QString::number writes plain digits whatever the regional settings, which is the
            // form the load reads back.
            put(entry, QString::number(mTimerInterval));
        } else if (entry == "EditorFontName") {
            put(entry, mEditorFontName);
        } else if (entry == "EditorFontSize") {
            put(entry, QString::number(mEditorFontSize));
        } else if (entry == "SAVE_OPTIONS") {
            put(entry, QString::number(mSaveCopyType));
        } else if (entry == "DONT_ASK_SAVE_OPTIONS") {
            // The counterpart of the inversion in applyStored: asking always is written as "0" and
            // read back as true.
            put(entry, mAlwaysPromptForSaveOptions ? "0" : "1");
        } else if (entry == "DontAskHdrCfg") {
            put(entry, boolWord(mDontAskHdrCfg));
        } else if (entry == "VSViewZoomFactor") {
            put(entry, QString::number(mVSViewZoomFactor));
        } else if (entry == "PatientGreeting") {
            put(entry, mPatientGreeting);
        } else if (entry == "BatchPrefCurrentPatient") {
            put(entry, boolWord(mBatch_UseCurrentPatient));
        } else if (entry == "BatchPrefCreationDate") {
            put(entry, boolWord(mBatch_UseDateRange));
        } else if (entry == "BatchPrefDateRangeIndex") {
            put(entry, QString::number(mBatch_DateRangeIndex));
        } else if (entry == "BatchPrefNotPrinted") {
            put(entry, boolWord(mBatch_UseNotPrinted));
        } else if (entry == "BatchPrefNotFinalized") {
            put(entry, boolWord(mBatch_UseFinalized));
        } else if (entry == "BatchPrefSelectManually") {
            put(entry, boolWord(mBatch_UseManual));
        } else if (entry == "InternetConnectionType") {
            put(entry, mBatch_InternetConnectionType);
        } else if (entry == "InternetConnectionAutomatic") {
            put(entry, boolWord(mBatch_InternetConnectAutomatically));
        } else if (entry == "InternetConnectionName") {
            put(entry, mBatch_InternetConnectionName);
        } else if (entry == "InternetConnectionLogonName") {
            put(entry, mBatch_InternetConnectionLogonName);
        } else if (entry == "TransmissionPrefs-Deliver") {
            put(entry, boolWord(mBatch_TransmissionPrefs_Deliver));
        } else if (entry == "TransmissionPrefs-Print") {
            put(entry, boolWord(mBatch_TransmissionPrefs_Print));
        } else if (entry == "EmailAttachmentPrefs") {
            put(entry, QString::number(mBatch_EmailAttachmentPrefs));
        } else if (entry == "EmailFromName") {
            put(entry, mBatch_EmailFromName);
        } else if (entry == "EmailFromAddress") {
            put(entry, mBatch_EmailFromAddress);
        } else if (entry == "EmailMailServer") {
            put(entry, mBatch_EmailMailServer);
        } else if (entry == "EmailServerPort") {
            put(entry, mBatch_EmailServerPort);
        } else if (entry == "EmailSecurity") {
            put(entry, mBatch_EmailSecurity);
        } else if (entry == "EmailLogonName") {
            put(entry, mBatch_EmailLogonName);
        } else if (entry == "SenderFaxNumber") {
            put(entry, mBatch_SenderFaxNumber);
        } else if (entry == "SenderFaxCompany") {
            put(entry, mBatch_SenderFaxCompany);
        } else if (entry == "SenderFaxDepartment") {
            put(entry, mBatch_SenderFaxDepartment);
        } else if (entry == "SenderVoiceNumber") {
            put(entry, mBatch_SenderVoiceNumber);
        } else if (entry == "TEXT_VIEW") {
            put(entry, QString::number(mTextboxHeight));
        } else if (entry == "TREEVIEW_WIDTH") {
            put(entry, QString::number(mTreeviewWidth));
        } else if (entry == "Main_Panel_Width") {
            put(entry, QString::number(mMainPanelWidth));
        }
    }
    // A password an older version left in UserDB does not stay there.
    if (mDialupPasswordInUserDB) {
        // Needed only when the password was not assigned since the load; otherwise the loop has
        // already stored or cleared it. The empty test keeps a removed password from being stored
        // as an empty secret.
        if (!dialupDone && !mBatch_InternetConnectionLogonPassword.isEmpty())
            secretStore().store(keyringInstallation(), mName, mBatch_InternetConnectionLogonPassword);
        put(kDialupKey, QString());
        mDialupPasswordInUserDB = false;
    }
    // Leaves before the list is cleared, so calling SaveUser again repeats the noted changes.
    if (!written)
        return false;
    mChanged.clear();
    return true;
}
