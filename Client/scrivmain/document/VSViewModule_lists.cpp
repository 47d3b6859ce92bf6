// Address, salutation, copy list, table mark-up, margins and paper, colours
// and the demographics field list.
#include "Globals.h"
#include "PreviewControl.h"
#include "SQLData.h"
#include "cPatient.h"
#include "document/CCfgSettingA.h"
#include "document/CLoadedDoc.h"
#include "document/DocumentDates.h"
#include "document/VSViewModule.h"
#include "mainModule.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

using preview::PreviewControl;
using preview::PreviewError;

namespace {
const QString kListsCRLF = "\r\n";

// Reads one column of gCurrentPatient and turns three kinds of missing value (no patient loaded,
// an empty field name, the "[INVALID FIELD]" marker) into an empty string, so callers need just an
// isEmpty() test.
QString patientValue(const QString& field)
{
    if (!gCurrentPatient || field.isEmpty())
        return {};
    const QString v = gCurrentPatient->ReadField(field, 0).toString();
    return v == "[INVALID FIELD]" ? QString() : v;
}
}  // namespace

// The name and address come from gCurrentPatient, while the date and salutation come from doc, so
// both must concern the same patient. With nameOnly the function returns before reading the
// address, which is how szCCList uses it.
QString szAddressBlock(const CLoadedDoc& doc, bool nameOnly, bool withDate)
{
    // gFldFirstName and gFldLastName name the columns to read, with fixed names when they are
    // empty. The space is added in either case, so without a patient the name is one space, not an
    // empty string.
    const QString name = patientValue(gFldFirstName.isEmpty() ? "firstName" : gFldFirstName) + " " +
                         patientValue(gFldLastName.isEmpty() ? "lastName" : gFldLastName);
    if (nameOnly)
        return name;
    QString part;
    const QString address = patientValue("address");
    // Below a street, address2 gets its line whenever the column exists; without a street it gets
    // one only when it has text.
    if (!address.isEmpty()) {
        part += address + kListsCRLF;
        if (gDBFieldExists("address2"))
            part += patientValue("address2") + kListsCRLF;
    } else if (gDBFieldExists("address2") && !patientValue("address2").isEmpty()) {
        part += patientValue("address2") + kListsCRLF;
    }
    // City, state and zip are written even without a street.
    QString cityLine = patientValue("city");
    if (!patientValue("state").isEmpty())
        cityLine += " " + patientValue("state");
    if (!patientValue("zipCode").isEmpty())
        cityLine += " " + patientValue("zipCode");
    part += cityLine;
    // The city line ends without a break, so the country has to bring one in front of it.
    if (gDBFieldExists("country") && !patientValue("country").isEmpty())
        part += kListsCRLF + patientValue("country");
    QString out = name + kListsCRLF + part;
    // Three line ends give two blank lines, since the first one only finishes the current line.
    if (withDate)
        out += kListsCRLF + kListsCRLF + kListsCRLF + longDocumentDate(doc.ExamDate()) + kListsCRLF + kListsCRLF + kListsCRLF + szSalutation(doc);
    return out;
}

// Fills the greeting template of the current user from the document. "Dear (Mr./Ms.) (lastName):"
// for a female patient Smith gives "Dear Ms. Smith:". Text outside parentheses is copied
// unchanged.
QString szSalutation(const CLoadedDoc& doc)
{
    const QString tpl = gCurrentUser ? gCurrentUser->PatientGreeting() : QString();
    // The marker "NO_VALUE_FOUND" counts as no greeting, so it does not end up in the letter.
    if (tpl.isEmpty() || tpl == "NO_VALUE_FOUND")
        return {};
    QString out;
    for (int i = 0; i < tpl.size(); ++i) {
        if (tpl[i] != '(') {
            out += tpl[i];
            continue;
        }
        const int close = tpl.indexOf(')', i + 1);
        if (close < 0)
            break;  // a token without its ")" goes with the rest of the template
        const QString token = tpl.mid(i + 1, close - i - 1);
        // A Male_Female value other than "male" or "female" is written as it stands, which for an
        // empty value is nothing.
        if (token == "Mr./Ms.")
            out += doc.Male_Female == "male" ? QString("Mr.") : doc.Male_Female == "female" ? QString("Ms.") : doc.Male_Female;
        else if (token == "firstName")
            out += doc.FirstName;
        else if (token == "lastName")
            out += doc.LastName;
        else
            out += "(" + token + ")";  // an unknown token is written as it stands
        // Moves to the closing parenthesis; the loop's ++i then goes on with the character after
        // it.
        i = close;
    }
    return out;
}

// Looks up a contact (RecType 1) by number in the document's recipients. It does not test
// MainRecipient(), which lets szCCList use it for the copies as well.
QString szMainRecipientAddress(const CLoadedDoc& doc, long id, bool withDate)
{
    QString out;
    bool matched = false;
    QString salutation;
    if (const QList<CRecipient>* list = doc.Recipients())
        for (const CRecipient& r : *list)
            if (r.RecType() == 1 && r.ID().toString().toLong() == id) {
                out += r.Address();
                salutation = r.Salutation();
                matched = true;
            }
    // A separate flag is needed because a recipient that was found may still have an empty
    // address; only an unknown id is logged.
    if (!matched) {
        vErrorLog("VSViewModule.szMainRecipientAddress: contact " + QString::number(id) +
                  " is not among the recipients of document " + doc.FileName());
        return {};
    }
    // This salutation is the one stored with the recipient, not the user's template that
    // szSalutation fills.
    if (withDate) {
        out += kListsCRLF + kListsCRLF + longDocumentDate(doc.ExamDate()) + kListsCRLF + kListsCRLF + kListsCRLF;
        if (!salutation.isEmpty())
            out += salutation;
    }
    return out;
}

// Builds the copy list in two passes: the first finds the main recipient and whether the patient
// is listed, the second writes the contacts that are not the main one. Contacts appear with their
// address, the patient by name alone and after them, wherever the patient stands in the list.
QString szCCList(const CLoadedDoc& doc)
{
    const QList<CRecipient>* list = doc.Recipients();
    if (!list)
        return {};
    // Stays -1 when no main recipient is marked, becomes 0 when the patient is the main one, and
    // otherwise holds the contact's number. The tests below depend on these three cases.
    long main = -1;
    bool patientListed = false;
    for (const CRecipient& r : *list) {
        if (r.MainRecipient())
            main = r.RecType() != 2 ? r.ID().toString().toLong() : 0;
        if (r.RecType() == 2)
            patientListed = true;
    }
    QString out;
    for (const CRecipient& r : *list) {
        if (r.RecType() != 1)
            continue;
        const long id = r.ID().toString().toLong();
        if (main > 0 && id == main)
            continue;
        out += szMainRecipientAddress(doc, id, false) + "\r";
    }
    // A patient who is the main recipient (main is 0) already gets the letter and is not listed as
    // a copy. With main at -1, as for a document without a main recipient, a listed patient still
    // counts as one.
    if (main != 0 && patientListed)
        out += szAddressBlock(doc, true, false) + "\r";
    while (out.endsWith(kListsCRLF))
        out.chop(2);
    return out;
}

// Loads the patient by ID into a local cPatient, so the answer does not depend on which patient is
// current. An unknown ID or a missing FAX column gives an empty string.
QString szPatientFax(const QString& patientID)
{
    cPatient p;
    if (!p.GetPatient(patientID))
        return {};
    const QString v = p.ReadField("FAX", 0).toString();
    return v == "[INVALID FIELD]" ? QString() : v;
}

// The column is checked first because a database may lack it; the result is then empty.
QString szPatientEmail(const QString& patientID)
{
    return gDBFieldExists("email") ? gGetPatientValue(patientID, "email") : QString();
}

// Turns marked-up rows into one format string and one body string, measures the table and then
// draws it. Rows are separated by CR LF and cells by "|"; blank lines are skipped, and text
// without rows draws nothing.
void ParseTable(const QString& tableText)
{
    PreviewControl* vs = currentVSView();
    gVars->setVSViewArea("ParseTable");
    // The counter restarts even when there is no preview to draw on, because this comes before the
    // null test.
    gTableRowCounter = 0;
    if (!vs)
        return;
    vs->setTableBorder(7);
    QString format, body;
    bool first = true;
    for (const QString& line : tableText.split(kListsCRLF)) {
        if (line.trimmed().isEmpty())
            continue;
        // Drops the first and last character of the line, the outer marks: "|a|b|" becomes "a|b",
        // which splits into two cells.
        const QString row = line.mid(1, line.size() - 2);
        // The first row that is not blank sets the number of columns and their widths for the
        // whole table.
        if (first) {
            first = false;
            const int n = static_cast<int>(row.split('|').size());
            // The columns share three quarters of the page width equally. At a page width of 12000
            // and three columns each gets 3000, and the format becomes "+<3000|+^3000|+^3000;"
            // once chop(3) has removed the trailing "|+^".
            const double w = vs->pageWidth() / n * 0.75;
            format = "+<";
            for (int i = 0; i < n; ++i)
                format += QString::number(w, 'g', 10) + "|" + "+^";
            format.chop(3);
            format += ";";
        }
        body += row + ";";
    }
    if (format.isEmpty())
        return;
    vs->measureTable(format, body);
    // The height has to be measured before drawing: a table that does not fit above the bottom
    // margin starts on a new page instead.
    if (vs->currentY() + vs->measuredHeight() > vs->pageHeight() - vs->marginBottom())
        vs->newPage();
    vs->drawTable(format, QString(), body);
    vs->writeText(kListsCRLF);
    WriteTextExportLine(kListsCRLF);
}

namespace {
// Counts the NoPrinterNoticeHold objects alive. While it is above zero, a missing printer is noted
// in gNoPrinterMet instead of being shown, and only the outermost hold clears that note when it
// begins.
int gNoPrinterHolds = 0;
bool gNoPrinterMet = false;

void tellNoPrinter()
{
    ui::MsgBox("There are no recognized printers installed.  \r\nIt is highly recommended that you install a "
               "printer driver when using Scrivana to create or view documents.");
    vErrorLog("**No printer drivers installed**");
}
}  // namespace

NoPrinterNoticeHold::NoPrinterNoticeHold()
{
    if (gNoPrinterHolds++ == 0)
        gNoPrinterMet = false;
}

NoPrinterNoticeHold::~NoPrinterNoticeHold() { --gNoPrinterHolds; }

bool NoPrinterNoticeHold::met() const { return gNoPrinterMet; }

// The destructor shows nothing, so the holder must call this to pass on a notice that was held
// back. mTold limits it to one box per hold object, however often it is called.
void NoPrinterNoticeHold::tell()
{
    if (mTold || !gNoPrinterMet)
        return;
    mTold = true;
    tellNoPrinter();
}

// Applies the margins and then the paper size of a print configuration to the current preview.
// Without a configuration it logs and returns; without a preview it returns silently.
void VSViewSetMarginsAndPaperSize(CCfgSettingA* cfg)
{
    if (!cfg) {
        vLogAdd("VSViewSetMarginsAndPaperSize", "missing print configuration!", 2);
        return;
    }
    PreviewControl* vs = currentVSView();
    if (!vs)
        return;
    auto guarded = [&](auto&& f) -> bool {
        try {
            f();
            return true;
        } catch (const PreviewError& e) {
            // Error 380 is taken as a printer that cannot be found. The user is told, the empty
            // name selects the default printer, and the step counts as done so that the remaining
            // settings are still applied.
            if (e.number() == 380) {
                ui::MsgBox("The printer associated with this document configuration cannot be located.  The default "
                           "printer will be used instead.");
                try {
                    vs->setPrinterName(QString());
                } catch (const PreviewError&) {
                }
                return true;
            }
            vErrorLog("Error in VSViewSetMarginsAndPaperSize:" + QString::number(e.number()) + ":" + e.description());
            return false;
        }
    };
    // The tests stop at the first margin that fails with another error, and the paper size is then
    // left alone.
    if (!guarded([&] { vs->setMarginTop(cfg->TopMargin()); }) ||
        !guarded([&] { vs->setMarginBottom(cfg->BottomMargin()); }) ||
        !guarded([&] { vs->setMarginLeft(cfg->LeftMargin()); }) ||
        !guarded([&] { vs->setMarginRight(cfg->RightMargin()); }))
        return;
    guarded([&] {
        if (vs->paperSizeAvailable(static_cast<int>(cfg->DocumentPaperType()))) {
            vs->setPaperSize(static_cast<int>(cfg->DocumentPaperType()));
        } else if (vs->printerName().isEmpty()) {
            // An empty printer name here means there is no printer at all, not that the size is
            // missing. Under a hold this is only noted, for tell() to report later.
            if (gNoPrinterHolds > 0)
                gNoPrinterMet = true;
            else
                tellNoPrinter();
        } else {
            ui::MsgBox("Previous paper size is no longer available.  Please re-select from the current choices.");
            vErrorLog("VSViewModule.VSViewSetMarginsAndPaperSize: Unable to set paper size");
        }
    });
}

// Keeps the hex digits of a colour and drops everything else. "#abc" becomes "aabbcc", and of more
// than six digits the last six remain, so "#80112233" gives "112233".
QString szHexDigits(const QString& colour)
{
    QString digits;
    for (const QChar c : colour)
        if (QString("0123456789ABCDEF").contains(c.toUpper()))
            digits += c;
    // "#abc" is the short form of "#aabbcc".
    if (digits.size() == 3 && colour.trimmed() == "#" + digits)
        digits = QString(digits[0]) + digits[0] + digits[1] + digits[1] + digits[2] + digits[2];
    if (digits.size() < 6)
        digits = QString(6 - digits.size(), ' ') + digits;
    else if (digits.size() > 6)
        digits = digits.right(6);
    return digits;
}

// Swaps red and blue, because a Visual Basic colour number has blue in its highest byte: "#112233"
// becomes "&H332211". An empty colour is taken as black.
QString szHexToColor(const QString& colour)
{
    const QString d = szHexDigits(colour.isEmpty() ? QString("#000000") : colour);
    return "&H" + d.mid(4, 2) + d.mid(2, 2) + d.mid(0, 2);
}

QString GetDemoFldList(const CLoadedDoc& doc)
{
    // The current configuration goes before the document's own. With neither, 0 is looked up, and
    // a lookup without a row is logged below and gives an empty list.
    const long c = gCurrentCfg ? gCurrentCfg->ConfigID() : (doc.CfgSetting ? doc.CfgSetting->ConfigID() : 0);
    SQLData q;
    if (!q.SQL(gVars->Connection(),
               "select tmplthdrcfg.fldlist from (tmpltHdrCfg INNER JOIN printconfig ON "
               "tmpltHdrCfg.ID=printconfig.tmpltHdrCfg) WHERE printcfgid=?",
               0, 0, {static_cast<qlonglong>(c)})) {
        vErrorLog("Error in frmEntryModule.GetDemoFldList: 3146 the field list cannot be read");
        return {};
    }
    if (q.Eof()) {
        vErrorLog("Error in frmEntryModule.GetDemoFldList: No tmpltHdrCfg data found in table tmpltHdrCfg for document " +
                  doc.FileName() + ".");
        return {};
    }
    const QString out = q.Data("fldlist").toString();
    q.CloseRS();
    return out;
}

// Keep these entry numbers in step with szSpecialFieldValue. 1000 and 1001 share a caption and
// differ only in how the name is written; an unknown entry gives an empty string in both
// functions.
QString szSpecialFieldCaption(long entry)
{
    switch (entry) {
    case 1000:
    case 1001:
        return "Patient Name";
    case 1002:
        return "Date of Exam";
    case 1004:
        return "Date of Report";
    default:
        return {};
    }
}

// For John Smith, 1000 gives "Smith, John" and 1001 gives "John Smith".
QString szSpecialFieldValue(long entry, const CLoadedDoc& doc)
{
    switch (entry) {
    case 1000:
        return doc.LastName + ", " + doc.FirstName;
    case 1001:
        return doc.FirstName + " " + doc.LastName;
    case 1002:
    case 1004:
        return doc.ExamDate();
    default:
        return {};
    }
}

// On a failed query or an unknown ID the function logs and leaves caption and column untouched, so
// the caller must give them a value beforehand.
void GetDemographicsLineFromID(long id, QString& caption, QString& column)
{
    SQLData q;
    if (!q.SQL(gVars->Connection(), "Select ID, fieldName, nameTranslation, fieldCaption from DBFields where ID=?", 0, 0,
               {static_cast<qlonglong>(id)})) {
        vErrorLog("Error in VSViewModule.GetDemographicsLineFromID: unable to open table DBFields to search for ID:" +
                  QString::number(id));
        return;
    }
    if (q.Eof()) {
        vErrorLog("Error in VSViewModule.GetDemographicsLineFromID: no data found in table DBFields for ID:" +
                  QString::number(id));
        return;
    }
    caption = q.Data("fieldCaption").toString();
    const QString translation = q.Data("nameTranslation").toString();
    // The translated name is preferred; fieldName serves when there is no translation.
    column = translation.isEmpty() ? q.Data("fieldName").toString() : translation;
    q.CloseRS();
}

// An empty result can mean a failed query, an unknown ID or an empty caption; only the first two
// leave a log entry.
QString GetDBFieldCaptionFromID(long id)
{
    SQLData q;
    if (!q.SQL(gVars->Connection(), "select ID, fieldName, fieldCaption from DBFields where ID=?", 0, 0,
               {static_cast<qlonglong>(id)})) {
        vErrorLog("Error in VSViewModule.GetDBFieldCaptionFromID: Unable to open table DBFields searching field ID " +
                  QString::number(id) + ".");
        return {};
    }
    if (q.Eof()) {
        vErrorLog("Error in VSViewModule.GetDBFieldCaptionFromID: No data found in table DBFields for field ID " +
                  QString::number(id) + ".");
        return {};
    }
    return q.Data("fieldCaption").toString();
}

// The number is not reserved: until a row with it is stored, another call returns the same one.
long lNextStyleAttrID() { return 1 + gGetMaxID(gVars->Connection().get(), "style_attr", "ID"); }
long lNextStyleNameID() { return 1 + gGetMaxID(gVars->Connection().get(), "style_Names", "ID"); }
