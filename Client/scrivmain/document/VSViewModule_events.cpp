// Page decorations (letterhead, page headers, footers) and the answers to the
// preview control's events.
#include <QObject>

#include "Globals.h"
#include "PreviewControl.h"
#include "document/CCfgSettingA.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/VSViewModule.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"

using preview::PreviewControl;
using preview::PreviewError;

namespace {
// True while VS1_CreateHeaders is writing. A page started by the letterhead's own lines would call
// it again through VSViewNewPage; the nested call sees the flag and returns, so no letterhead is
// written inside another.
bool gLetterheadInProgress = false;
QString area() { return gVars ? gVars->VSViewArea() : QString(); }
// Without a configuration the type is 0, which vPageFooter treats as a document that has no
// footer.
int eventsCfgDocType() { return gCurrentCfg ? static_cast<int>(gCurrentCfg->DocType()) : 0; }
}  // namespace

// Starts at 0 because VSViewNewPage counts before it tests: the first page then becomes 1, the
// number the first-page rules for letterhead and footer compare with.
void VSViewStartDoc(preview::PreviewControl*) { gPageCounter = 0; }

void VSViewNewPage(preview::PreviewControl* control)
{
    // Returns before counting, so a page begun in this state leaves the counter as it was.
    if (area() == "KillDoc")
        return;
    // The first page is only counted here. Its letterhead needs a direct call to
    // VS1_CreateHeaders, made while the counter is 1; from page 2 on this event writes it.
    ++gPageCounter;
    if (gPageCounter >= 2)
        VS1_CreateHeaders(control);
}

// The page number is the shared counter, not a value from the control, so the footer is right only
// while VSViewNewPage has counted each page.
void VSViewEndPage(preview::PreviewControl* control) { vPageFooter(gPageCounter, control); }

// Picks the cell style by counting rows in gTableRowCounter instead of using the row argument.
// From a counter of 0, column 1 of the first row makes it 1 and that row's cells get the header
// style; the second row makes it 2 and gets the normal style. Later rows set nothing here. The
// counter is not reset here, so a new table must start it at 0 again.
void VSViewTableCell(preview::PreviewControl* control, int row, int column, const QString& text)
{
    Q_UNUSED(row);
    Q_UNUSED(text);
    if (area() != "ParseTable" || !gStyleGroup)
        return;
    if (column == 1)
        ++gTableRowCounter;
    if (gTableRowCounter == 1)
        gStyleGroup->VSViewSetStyle(control, "aTblHdr", eventsCfgDocType());
    else if (gTableRowCounter == 2)
        gStyleGroup->VSViewSetStyle(control, "aTblCellNormal", eventsCfgDocType());
}

QString VSViewError(preview::PreviewControl* control, const QString& formName)
{
    QString text;
    // A null control counts as error 0, which like any unlisted number gives an empty text and no
    // log entry.
    switch (control ? control->errorNumber() : 0) {
    case 3: text = "Printer is not available"; break;
    case 4: text = "Printer is not responding"; break;
    case 5: text = "User cancelled the operation"; break;
    case 6: text = "Printer is already printing"; break;
    case 7: text = "Printer driver does not support the requested setting"; break;
    case 8: text = "Printer is trying to use the RenderControl property with a control that does not support OPP. "; break;
    case 9: text = "Printer cannot access disk when running in browser safety mode."; break;
    default: break;
    }
    if (!text.isEmpty())
        vErrorLog("VSView error from " + formName + ": " + text);
    return text;
}

void VSViewNoOp() {}

void connectVSViewEvents(preview::PreviewControl* control, const QString& formName)
{
    // The control is also the context object, so the connections end with it and the captured
    // pointer cannot outlive it. Direct connections run the handler inside the emission, before
    // the layout goes on.
    QObject::connect(control, &PreviewControl::StartDoc, control, [control] { VSViewStartDoc(control); },
                     Qt::DirectConnection);
    QObject::connect(control, &PreviewControl::NewPage, control, [control] { VSViewNewPage(control); },
                     Qt::DirectConnection);
    QObject::connect(control, &PreviewControl::EndPage, control, [control] { VSViewEndPage(control); },
                     Qt::DirectConnection);
    QObject::connect(control, &PreviewControl::EndDoc, control, [] { VSViewNoOp(); }, Qt::DirectConnection);
    QObject::connect(
        control, &PreviewControl::TableCell, control,
        [control](int row, int column, QString& text, bool& wordWrap) {
            // The answer returns through the reference, which works only because the connection is
            // direct. It is set before the style is chosen, so cells outside ParseTable wrap too.
            wordWrap = true;
            VSViewTableCell(control, row, column, text);
        },
        Qt::DirectConnection);
    QObject::connect(control, &PreviewControl::Error, control, [control, formName] { VSViewError(control, formName); },
                     Qt::DirectConnection);
}

QString szLetterheadText()
{
    if (!gCurrentCfg || !gCurrentCfg->PrintLetterhead() || !gCurrentUser)
        return {};
    return gCurrentUser->Header(static_cast<short>(gCurrentCfg->DocType()));
}

void VS1_CreateHeaders(preview::PreviewControl* control)
{
    if (area() == "KillDoc" || gLetterheadInProgress || !control || !gCurrentCfg)
        return;
    // Every path below must reach the reset at the end; an early return would suppress all later
    // letterheads.
    gLetterheadInProgress = true;
    try {
        // A positive size with printing on writes the text; a positive size with printing off
        // leaves blank room for it; otherwise nothing is added.
        const float size = gCurrentCfg->LetterheadSize();
        if (size > 0 && gCurrentCfg->PrintLetterhead()) {
            const QStringList lines = szLetterheadText().split("\r\n");
            auto writeLines = [&] {
                for (int i = 0; i < lines.size(); ++i) {
                    if (lines[i].isEmpty())
                        continue;
                    // Styles follow the line's position, blank lines included: for "A", "", "B"
                    // the styles are HdrLine1 and HdrLine3.
                    gStyleGroup->VSViewSetStyle(control, "HdrLine" + QString::number(i + 1),
                                                static_cast<int>(gCurrentCfg->DocType()));
                    control->writeParagraph(lines[i]);
                }
            };
            if (gCurrentCfg->Letterhead1stPgOnly()) {
                if (gPageCounter == 1)
                    writeLines();
            } else {
                // The text of a long item goes on after the letterhead in the look it had.
                const preview::TextStyle saved = control->textStyle();
                const int savedAlign = control->textAlign();
                writeLines();
                if (gPageCounter > 1) {
                    control->setTextStyle(saved);
                    control->setTextAlign(savedAlign);
                    // The style group must apply its next style in full again.
                    gStyleGroup->ClearCurrentStyle();
                }
            }
        } else if (size > 0) {
            if (!gCurrentCfg->Letterhead1stPgOnly() || gPageCounter == 1) {
                const double saved = control->spaceBefore();
                // The size is in inches, at 1440 units each, and the top margin already supplies
                // part of it: a size of 2 with a margin of 1440 adds 2880 - 1440 = 1440. The empty
                // paragraph below carries this space, then the old value returns.
                control->setSpaceBefore(static_cast<double>(size * 1440.0f - gCurrentCfg->TopMargin()));
                control->writeParagraph(QString());
                control->setSpaceBefore(saved);
            }
        }
    } catch (const PreviewError& e) {
        vErrorLog("Error in VS1_CreateHeaders: " + QString::number(e.number()) + ":" + e.description());
    }
    gLetterheadInProgress = false;
}

void VSViewPageNumbersAndFooters(CLoadedDoc& doc)
{
    PreviewControl* vs = currentVSView();
    if (!vs)
        return;
    // Page headers come whether or not a printer is installed.
    try {
        for (int p = 1; p <= vs->pageCount(); ++p) {
            // Runs over finished pages, since each must be reopened to be written on. Page 1 is
            // reopened too, but vPageHeader writes nothing there.
            vs->reopenPage(p);
            vPageHeader(p, doc);
            vs->closePage();
        }
    } catch (const PreviewError& e) {
        vErrorLog("VSViewModule.VSViewPageNumbersAndFooters: " + QString::number(e.number()) + ":" + e.description());
    }
}

void vPageHeader(int page, CLoadedDoc& doc)
{
    PreviewControl* vs = currentVSView();
    if (page <= 1 || !vs)
        return;
    vs->setCurrentX(0);
    vs->setCurrentY(360);
    gStyleGroup->VSViewSetStyle(vs, "PageNumber", eventsCfgDocType());
    vs->writeParagraph("Page: " + QString::number(page));
    vs->writeParagraph(doc.ExamDate());
    vs->writeParagraph("Re: " + doc.LastName + ", " + doc.FirstName);
}

void vPageFooter(int page, preview::PreviewControl* control)
{
    if (!control || !gCurrentCfg)
        return;
    const int type = eventsCfgDocType();
    // With PageFooterPg2On, page 1 gets no footer and page 2 is the first to have one.
    if ((type != 1 && type != 2) || !gCurrentCfg->PrintPageFooter() || (page < 2 && gCurrentCfg->PageFooterPg2On())) {
        control->setFooterText(QString());
        return;
    }
    try {
        const QString text = gCurrentCfg->FooterText();
        double y = 0;
        // The footer lies below the bottom margin: the margin is lifted while it
        // is written, so that it starts no new page.
        const double bottom = control->marginBottom();
        // The page's text position is kept and put back at the end, because the footer moves it to
        // the foot of the page.
        const double x = control->currentX(), cy = control->currentY();
        if (!text.isEmpty()) {
            gStyleGroup->VSViewSetStyle(control, "PageFooter", type);
            control->setCurrentX(0);
            // Measured before it is placed, as its height decides where it starts: a page height
            // of 15840 and a text height of 240 give y = 15840 - 240 - 360 = 15240.
            control->measureParagraph(text);
            // It ends a quarter inch above the paper's edge.
            y = control->pageHeight() - control->measuredHeight() - 360;
            control->setMarginBottom(0);
            control->setCurrentY(y);
            control->writeParagraph(text);
            control->setMarginBottom(bottom);
        } else {
            control->setFooterText(QString());
            y = control->pageHeight() - control->measuredHeight() - 360;
        }
        // The rule lies 80 units above the footer's top, at 15160 for a y of 15240, and stops 800
        // units short of either paper edge.
        if (gCurrentCfg->Footerline())
            control->drawLine(800, y - 80, control->pageWidth() - 800, y - 80);
        control->setCurrentX(x);
        control->setCurrentY(cy);
    } catch (const PreviewError& e) {
        vErrorLog("Error in vPageFooter: " + QString::number(e.number()) + ":" + e.description());
    }
}
