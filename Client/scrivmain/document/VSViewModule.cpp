// The document pass: the entry, the order of the blocks, the body mark-up and
// its pages and pieces, the blocks drawn in the flow of the text.
#include "document/VSViewModule.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextDocument>
#include <cmath>

#include "Globals.h"
#include "PreviewControl.h"
#include "SQLData.h"
#include "cPatient.h"
#include "document/CCfgSettingA.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/DocumentHost.h"
#include "mainModule_files.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/mainModule_lookups.h"
#include "wordproc.h"

using preview::PreviewControl;
using preview::PreviewError;

// Set by RenderDocument from the document being laid out and read throughout the pass for margins
// and for the document type of styles; it stays set afterwards.
std::shared_ptr<CCfgSettingA> gCurrentCfg;
short gPageCounter = 0;
short gTableRowCounter = 0;

namespace {
// The wish for a text copy; gTextOpen further down tells whether a pass is gathering one at the
// moment.
bool gTextExport = false;
bool gWordDoc = false;
const QString kPageBreak = "<---------------- page break --------------->";
const QChar kSection(0x00A7);
const QChar kAccent(0x00B4);
const QChar kPound(0x00A3);

QString docTag(const CLoadedDoc* doc) { return doc ? " [DocID='" + doc->FileName() + "']" : " [Doc object is empty]"; }

// Type 0 when no configuration is set.
long cfgDocType() { return gCurrentCfg ? gCurrentCfg->DocType() : 0; }

// Half to the even neighbour.
long roundEven(double v) { return static_cast<long>(std::nearbyint(v)); }
}  // namespace

bool textExportFlag() { return gTextExport; }
void setTextExportFlag(bool on) { gTextExport = on; }
bool wordDocFlag() { return gWordDoc; }
void setWordDocFlag(bool on) { gWordDoc = on; }

// Null when there are no program variables, when no view is set, or when the view is not a
// PreviewControl; callers must test for it.
preview::PreviewControl* currentVSView()
{
    return gVars ? qobject_cast<PreviewControl*>(gVars->VSView()) : nullptr;
}

namespace {
const char* const kExportBaseKey = "scrivanaExportBase";

// "html/tmp" for the main window's control, "html/view<n>/tmp" for any other,
// unless the control was given a place of its own.
QString exportBase(const PreviewControl* control)
{
    // A place set by setExportBase goes before both the main window's path and the numbered ones.
    if (const QString own = control ? control->property(kExportBaseKey).toString() : QString(); !own.isEmpty())
        return own;
    DocumentHost* host = documentHost();
    if (!control || (host && host->VS1() == control))
        return gProgramDir + "/html/tmp";
    // The number is kept on the control as a property, so each later call for that control gives
    // the same path. The first control that needs one gets "html/view1/tmp", the next
    // "html/view2/tmp".
    static int lastNumber = 0;
    const char* key = "scrivanaExportNumber";
    QVariant number = control->property(key);
    if (!number.isValid()) {
        number = ++lastNumber;
        const_cast<PreviewControl*>(control)->setProperty(key, number);
    }
    return gProgramDir + "/html/view" + number.toString() + "/tmp";
}

// The pass's outputs are the patient's letter: their folders under "html/"
// are the practice's alone, as the files (keepPrivate) are.
void makeOutputFolder(const QString& file)
{
    // Nothing in a practice folder that is away (a program folder on a share
    // that went): the write then fails in its own words.
    if (!platform::settings::workstationPathRefusal(file, gSharedDir).isEmpty())
        return;
    // The common folder first, then the file's own, which may be the same one, a "view<n>" folder
    // below it, or a place set by setExportBase.
    platform::settings::makePrivateFolder(gProgramDir + "/html");
    platform::settings::makePrivateFolder(QFileInfo(file).absolutePath());
}
}  // namespace

// An empty base stores an invalid QVariant, which removes the property, so that exportBase goes
// back to the default paths.
void setExportBase(PreviewControl* control, const QString& base)
{
    if (control)
        control->setProperty(kExportBaseKey, base.isEmpty() ? QVariant() : QVariant(base));
}

QString tempHtmlPath(const PreviewControl* control) { return exportBase(control) + ".html"; }
QString tempDocPath(const PreviewControl* control) { return exportBase(control) + ".doc"; }
QString tempTextPath(const PreviewControl* control) { return exportBase(control) + ".txt"; }

bool RenderDocument(preview::PreviewControl* control, CLoadedDoc& doc)
{
    if (!gVars)
        gVars = std::make_shared<CKZVVars>();
    // A QPointer turns null if the widget is destroyed during the pass, so a dead view is not put
    // back.
    const QPointer<QWidget> previous = gVars->VSView();
    gVars->setVSView(control);
    doc.vStandInForMissingPrintConfiguration();
    gCurrentCfg = doc.CfgSetting;
    if (DocumentHost* host = documentHost())
        host->setRenderedCfgSetting(gCurrentCfg.get());
    const bool laid = VSViewWriteDocument(doc);
    // The wish for a word-processor copy holds for one rendering and is dropped even when the pass
    // returned false.
    gWordDoc = false;
    doc.setVSSaveToTextFile(false);
    doc.setVSViewFilesUpdated(true);
    // Without an earlier control (no main window) the rendering one stays current.
    if (previous)
        gVars->setVSView(previous);
    return laid;
}

namespace {
// The text of the pass, while the text-export flag has it written.
bool gTextOpen = false;
// UTF-8 bytes. Null, as opposed to empty, means that no line has been written since
// closeTextExport.
QByteArray gText;

const char* const kRenderedText = "scrivanaRenderedText";
const char* const kRenderedWordDoc = "scrivanaRenderedWordDoc";

// Null bytes remove the property, while empty bytes that are not null are kept. Readers can thus
// tell "no such output" from "an output without content".
void keepRendered(PreviewControl* control, const char* name, const QByteArray& bytes)
{
    if (control)
        control->setProperty(name, bytes.isNull() ? QVariant() : QVariant(bytes));
}

// Gives a null array when the control is null or holds no such output.
QByteArray rendered(const PreviewControl* control, const char* name)
{
    return control ? control->property(name).toByteArray() : QByteArray();
}

// A temporary output written whole or not at all: a full disk leaves no part
// of it for a copy to take as the document's.
void writeOutput(const QString& path, const QByteArray& bytes, CLoadedDoc& doc)
{
    // The folder must exist before the write. A failed write is only logged; the bytes stay on the
    // control, where keepRendered has put them first.
    makeOutputFolder(path);
    QString why;
    if (!platform::settings::writeWholeFile(path, bytes, true, &why))
        vErrorLog("Error in VSViewWriteDocument: 75 " + why + docTag(&doc));
}

// Used at the end of a pass and also by OpenTextExport, so that no gathered text carries over from
// one pass to the next. Clearing makes gText null again.
void closeTextExport()
{
    gTextOpen = false;
    gText.clear();
}

// The word-processor copy of the HTML the pass wrote.
QByteArray wordDocFromHtml(const QByteArray& html)
{
    // The result is RTF, although tempDocPath ends in ".doc". Fractions of the configured margins
    // are cut off; without a configuration the defaults of PageSetup hold.
    QTextDocument td;
    td.setHtml(QString::fromUtf8(html));
    wordproc::PageSetup page;
    if (gCurrentCfg) {
        page.marginLeft = static_cast<int>(gCurrentCfg->LeftMargin());
        page.marginRight = static_cast<int>(gCurrentCfg->RightMargin());
        page.marginTop = static_cast<int>(gCurrentCfg->TopMargin());
        page.marginBottom = static_cast<int>(gCurrentCfg->BottomMargin());
    }
    return wordproc::rtfFromTextDocument(td, page);
}
}  // namespace

QByteArray renderedText(const PreviewControl* control) { return rendered(control, kRenderedText); }
QByteArray renderedWordDoc(const PreviewControl* control) { return rendered(control, kRenderedWordDoc); }

// Lays out the text on the current view: address or patient block, body, signature or prescription
// lines, and then the file outputs. False means that nothing was laid out, because the text is
// empty or there is no view.
bool VSViewWriteDocument(CLoadedDoc& doc)
{
    PreviewControl* vs = currentVSView();
    // Outputs of an earlier pass must never pass for this document's.
    for (const QString& p : {tempHtmlPath(), tempDocPath(), tempTextPath()})
        QFile::remove(p);
    keepRendered(vs, kRenderedText, QByteArray());
    keepRendered(vs, kRenderedWordDoc, QByteArray());
    const QString text = doc.DocText();
    // Tested after the old outputs are removed, so an empty document leaves neither files nor
    // stored bytes of an earlier one; the view is cleared as well.
    if (text.isEmpty()) {
        if (vs)
            vs->killDoc();
        return false;
    }
    if (!vs)
        return false;
    // Runs one part of the pass. A PreviewError is logged with the document's ID and the next part
    // still runs, so one failing block does not cost the rest of the document; other exceptions
    // pass through.
    auto step = [&](auto&& f) {
        try {
            f();
        } catch (const PreviewError& e) {
            vErrorLog("Error in VSViewWriteDocument: " + QString::number(e.number()) + " " + e.description() +
                      docTag(&doc));
        }
    };
    // Styles that could not be read at their last load are read again.
    gStyleGroupRead().ClearCurrentStyle();
    // Opened before the first block is written, as WriteTextExportLine drops lines while the
    // export is closed.
    OpenTextExport();
    // The export's format and file are set before startDoc, so that they are in place when the
    // document begins.
    step([&] {
        makeOutputFolder(tempHtmlPath());
        vs->setExportFormat(PreviewControl::ExportHtml);
        vs->setExportFile(tempHtmlPath());
    });
    step([&] { vs->setDocumentName(doc.DocDisplayName()); });
    step([&] { vs->startDoc(); });
    step([&] {
        VSViewSetMarginsAndPaperSize(gCurrentCfg.get());
        // Nothing is written yet: the first page starts at the configuration's margins.
        vs->setCurrentX(vs->marginLeft());
        vs->setCurrentY(vs->marginTop());
    });
    step([&] {
        vs->setSpaceAfter(QString("0pt"));
        vs->setSpaceBefore(QString("0pt"));
    });
    step([&] { VS1_CreateHeaders(vs); });
    step([&] {
        switch (doc.DocType) {
        case 2: {
            vs->setTextAlign(0);
            // The recipient ID picks the address: -1 writes none, 0 takes the general address
            // block, and another value takes the address of that recipient.
            const long id = doc.GetMainRecipientID();
            if (id == -1)
                break;
            const QString block = id == 0 ? szAddressBlock(doc, false, true) : szMainRecipientAddress(doc, id, true);
            vWriteStyledText(vs, block, "ItemContent");
            break;
        }
        case 1:
            VSViewDemographicsHeader(doc);
            break;
        case 3:
            vDefaultDemographics(doc);
            break;
        default:
            break;
        }
    });

    // The body: pages at the page-break lines, then tables between pound signs.
    const QStringList pages = text.split(kPageBreak, Qt::KeepEmptyParts, Qt::CaseInsensitive);
    // Splitting at the breaks gives one page more than there are breaks, and empty pages are kept,
    // so two breaks in a row leave a blank page.
    for (int pg = 0; pg < pages.size(); ++pg) {
        if (pg > 0)
            step([&] { vs->newPage(); });
        const QString& page = pages[pg];
        if (!page.contains(kPound)) {
            VSViewParseText(page, doc);
            continue;
        }
        // Pieces with an odd index follow an opening pound sign: "a£t£b" gives a, t and b, with t
        // as the table. Empty parts are kept, so a page that starts with a table still has it at
        // index 1.
        const QStringList pieces = page.split(kPound);
        for (int i = 0; i < pieces.size(); ++i) {
            QString piece = pieces[i];
            if (i % 2 == 1) {
                // Drawing and text export share one step: a table that ends in a PreviewError is
                // not written to the text copy either.
                step([&] {
                    ParseTable(piece);
                    WriteTextExportLine("\r\n" + piece + "\r\n");
                });
                continue;
            }
            // Text before the piece's first real heading is laid out as content
            // of a heading with a blank display text.
            if (piece.indexOf(kSection, 13) < 0)
                piece = QString(kSection) + QString(15, ' ') + kAccent + QString(6, ' ') + kAccent + " " + piece;
            // "end" between accents is a marker and not a class key; classKeysOfText leaves it out
            // too.
            if (piece.contains(QString(kAccent) + "end" + kAccent, Qt::CaseInsensitive))
                piece += QString(kSection) + " end      " + kAccent + "end" + kAccent;
            VSViewParseText(piece, doc);
        }
    }

    if (doc.DocType == 1 || doc.DocType == 2) {
        const QString cc = szCCList(doc);
        // Without a signing physician the text is only "\r", which vWriteStyledText takes as blank
        // and skips.
        step([&] { vWriteStyledText(vs, "\r" + doc.SigningPhysician(), "Signature"); });
        // Tested here because the "CC:" label alone would not count as blank.
        if (!cc.isEmpty())
            step([&] { vWriteStyledText(vs, "\rCC: \r" + cc, "Recipient"); });
        step([&] { vs->endDoc(); });
        // Comes after endDoc, when the body's pages are complete.
        step([&] { VSViewPageNumbersAndFooters(doc); });
    } else if (doc.DocType == 3) {
        // Written before endDoc, since these lines belong to the flow of the text and follow the
        // body.
        step([&] { vPrescriptionFooter(); });
        step([&] { vs->endDoc(); });
    } else {
        step([&] { vs->endDoc(); });
    }
    // The control keeps trouble with its export file in exportError, so it is asked for here; the
    // pass goes on after logging it.
    if (!vs->exportError().isEmpty())
        vErrorLog("Error in VSViewWriteDocument: 75 " + vs->exportError() + docTag(&doc));
    if (QFileInfo::exists(tempHtmlPath()))
        platform::settings::keepPrivate(tempHtmlPath());
    if (gWordDoc) {
        // Made from the HTML the control holds, not from the file on disk, and only after endDoc,
        // when that HTML is complete.
        const QByteArray rtf = wordDocFromHtml(vs->htmlExport());
        keepRendered(vs, kRenderedWordDoc, rtf);
        writeOutput(tempDocPath(), rtf, doc);
    }
    if (gTextOpen) {
        // Never null once written, even for a text of no lines.
        const QByteArray text = gText.isNull() ? QByteArray("") : gText;
        keepRendered(vs, kRenderedText, text);
        writeOutput(tempTextPath(), text, doc);
    }
    closeTextExport();
    // True means that the pass reached its end; parts that failed on the way show only in the log.
    return true;
}

// The outer list holds columns, so a cell is cells[column][row]. The first column sets the number
// of rows, and a shorter column gives blank cells. The style must be set before the call, because
// widths are measured with the control's current font.
void VSViewDrawTableFromArray(const QList<QStringList>& cells)
{
    PreviewControl* vs = currentVSView();
    if (!vs || cells.isEmpty())
        return;
    try {
        const int cols = static_cast<int>(cells.size());
        const int rows = static_cast<int>(cells[0].size());
        long y = roundEven(vs->currentY());
        QList<short> w(cols, 0), h(rows, 0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                // Even columns hold captions and are bold. The drawing loop below must use the
                // same rule, or the measured widths would not fit the text.
                vs->setFontBold(c % 2 == 0);
                vs->measureText(cells[c].value(r));
                if (vs->measuredWidth() > w[c])
                    w[c] = static_cast<short>(roundEven(vs->measuredWidth()));
                if (vs->measuredHeight() > h[r])
                    h[r] = static_cast<short>(roundEven(vs->measuredHeight()));
            }
        long total = 0;
        // Each column takes 1.2 times its widest text, rounded after every addition in the same
        // way as x is when drawing: widths 101 and 203 give 121, then 364.6, rounded to 365.
        for (int c = 0; c < cols; ++c)
            total = roundEven(total + w[c] * 1.2);
        const int align = vs->textAlign();
        double x0 = 0;
        // The left edge follows the alignment: 6 left, 7 centred, 8 right. With a page width of
        // 12000, a right margin of 1000 and a total of 4000, centred starts at 4000 and right at
        // 7000. Centring uses the whole page, not the space between the margins.
        if (align == 6)
            x0 = vs->marginLeft();
        else if (align == 7)
            x0 = vs->pageWidth() / 2 - total / 2.0;
        else if (align == 8)
            x0 = vs->pageWidth() - vs->marginRight() - total;
        // The cells are placed by their left edge, so the control is switched to left alignment
        // while drawing and set back afterwards.
        vs->setTextAlign(6);
        for (int r = 0; r < rows; ++r) {
            double x = x0;
            for (int c = 0; c < cols; ++c) {
                vs->setFontBold(c % 2 == 0);
                // Both coordinates are set for each cell, so its place does not depend on where
                // the previous writeText ended.
                vs->setCurrentY(y);
                vs->setCurrentX(x);
                vs->writeText(cells[c].value(r));
                x = roundEven(x + w[c] * 1.2);
            }
            // Rows are 1.1 times their tallest cell apart: a height of 200 moves the next row down
            // by 220.
            y = roundEven(y + h[r] * 1.1);
            vs->writeText("\r");
        }
        vs->setTextAlign(align);
    } catch (const PreviewError& e) {
        vErrorLog("Error in VSViewDrawTableFromArray:" + QString::number(e.number()) + ":" + e.description());
    }
}

// Writes the patient block of an exam from a comma-separated list of field IDs. The table and its
// text copy are built completely before anything is drawn; an empty list draws nothing.
void VSViewDemographicsHeader(CLoadedDoc& doc)
{
    PreviewControl* vs = currentVSView();
    gVars->setVSViewArea("Demographics");
    std::unique_ptr<SQLData> patient = gSelectPatient(doc.PatientID);
    const QString list = GetDemoFldList(doc);
    if (list.isEmpty())
        return;
    QStringList entries;
    for (const QString& e : list.split(','))
        if (!e.trimmed().isEmpty())  // an empty entry (a list ending in ",") is skipped
            entries << e.trimmed();
    // Two columns, captions and values, with room for every entry, since an entry fills at most
    // one row.
    QList<QStringList> table(2, QStringList());
    for (auto& col : table)
        for (int i = 0; i < entries.size(); ++i)
            col << QString();
    int n = 0;
    QString exportText;
    for (const QString& e : entries) {
        bool ok = false;
        const double v = e.toDouble(&ok);
        // One entry that is not a number ends the whole block, and nothing of it is drawn.
        if (!ok) {
            vErrorLog("VSViewDemographicsHeader Error: 13:Type mismatch");
            return;
        }
        // A fraction is cut off, so "12.7" counts as 12.
        const long id = static_cast<long>(v);
        QString caption, value;
        // IDs above 999 are special fields worked out from the document, 0 is a blank line, and
        // the others name a column of the patient's record.
        if (id > 999) {
            caption = szSpecialFieldCaption(id);
            value = szSpecialFieldValue(id, doc);
        } else if (id == 0) {
            caption = "*BlankLine*";
        } else {
            QString column;
            GetDemographicsLineFromID(id, caption, column);
            // Without an open record or a column name the value stays empty, but the caption is
            // still shown.
            if (patient && patient->State() == 1 && !patient->Eof() && !column.isEmpty())
                value = patient->Data(column).toString();
        }
        // The lookups can return this caption too, so blank lines are handled here for all kinds
        // of ID. The row is left empty and only counted.
        if (caption == "*BlankLine*") {
            ++n;
            exportText += "\r\n";
        } else if (!caption.isEmpty()) {
            table[0][n] = caption + ":";
            table[1][n] = value;
            ++n;
            exportText += caption + ": " + value + "\r\n";
        }
    }
    if (n > 0 && vs) {
        try {
            // Set before the table is drawn, because the column widths depend on the style's font.
            gStyleGroup->VSViewSetStyle(vs, "Demographics", static_cast<int>(doc.DocType));
            VSViewDrawTableFromArray(table);
            WriteTextExportLine(exportText);
            vs->writeText("\r");
        } catch (const PreviewError& e) {
            vErrorLog("VSViewDemographicsHeader Error: " + QString::number(e.number()) + ":" + e.description());
        }
    }
}

// The patient block of a prescription: four columns of caption, value, caption, value, so that
// both caption columns fall on the bold even ones.
void vDefaultDemographics(CLoadedDoc& doc)
{
    PreviewControl* vs = currentVSView();
    cPatient p;
    p.GetPatient(doc.PatientID);
    const QStringList address = p.FullAddress(false).toString().split("\r\n");
    // The name takes row 0 and the address starts in row 1: three address lines need four rows. At
    // least two are kept for the age and the date on the right.
    const int rows = std::max<int>(2, static_cast<int>(address.size()) + 1);
    QList<QStringList> table(4, QStringList());
    for (auto& col : table)
        for (int i = 0; i < rows; ++i)
            col << QString();
    table[0][0] = "Name:";
    table[1][0] = doc.patientName;
    table[2][0] = "Age:";
    table[3][0] = QString::number(doc.PatientAge());
    table[0][1] = "Address:";
    table[1][1] = address.value(0);
    // The day of the rendering, not a date stored with the document.
    table[2][1] = "Date:";
    table[3][1] = QDate::currentDate().toString("MM/dd/yyyy");
    // Further address lines go below the first in the value column, with no caption beside them.
    for (int i = 1; i < address.size(); ++i)
        table[1][i + 1] = address[i];
    if (vs)
        gStyleGroup->VSViewSetStyle(vs, "Demographics", static_cast<int>(doc.DocType));
    VSViewDrawTableFromArray(table);
}

void vPrescriptionFooter()
{
    PreviewControl* vs = currentVSView();
    if (!vs)
        return;
    // The type is fixed at 3, as the pass calls this for prescriptions only. A PreviewError raised
    // here is caught by the step around the call.
    gStyleGroup->VSViewSetStyle(vs, "PageFooter", 3);
    vs->writeText("\r\r");
    vs->writeText("Medically Necessary:___________\r\r");
    vs->writeText("DEA #: _______________________\r\r");
    vs->writeText("Physician 's Signature:___________________________\r\r");
}

// Writes one paragraph to the control and to the text copy. The style is looked up by the type of
// the current print configuration, not by the document's own DocType.
void vWriteStyledText(preview::PreviewControl* control, const QString& text, const QString& styleName)
{
    if (text.trimmed().isEmpty() || !control)
        return;
    gStyleGroup->VSViewSetStyle(control, styleName, static_cast<int>(cfgDocType()));
    control->writeParagraph(text);
    // WriteTextExportLine adds a line end of its own, so a blank line follows each paragraph in
    // the text copy.
    WriteTextExportLine(text + "\r\n");
}

// The text is gathered here and written to "tmp.txt" whole at the end of the pass.
bool OpenTextExport()
{
    // Drops what is left of an earlier pass, even when no text copy is wanted this time.
    closeTextExport();
    if (!gTextExport)
        return false;
    gTextOpen = true;
    return true;
}

// Returns true even when the line is dropped, so the result does not tell whether anything was
// gathered.
bool WriteTextExportLine(const QString& line)
{
    if (gTextExport && gTextOpen)
        gText += (line + "\r\n").toUtf8();
    return true;
}
