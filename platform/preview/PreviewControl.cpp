/*
 * Builds a paged document from drawing calls, shows it in a scrolling view, and prints, saves or
 * exports it. Output becomes display items on the page being written, or on a reopened finished
 * page, while a cursor in twips moves along and page breaks start new pages. Paragraphs, text,
 * pictures and tables also go to an exporter while an open document is being written. Page signals
 * are sent in the middle of writing, so handlers can draw and change settings between two lines of
 * one call. Invalid values throw PreviewError; printing trouble is kept as an error number and
 * signalled.
 */
#include "PreviewControl.h"

#include "CupsPrint.h"
#include "DocumentExport.h"
#include "KzvFile.h"
#include "PageRenderer.h"
#include "TableFormat.h"
#include "ui.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QWheelEvent>
#include <cmath>
#include <malloc.h>

namespace preview {

// One laid-out line of text. Outside the anonymous namespace: the control's
// private part keeps lines of table cells.
struct LaidLine {
    QString text;
    double width = 0;
    double height = 0;
    // The distance from the top of the line to its baseline; writers add it to the cursor's y,
    // because text items are placed by baseline.
    double ascent = 0;
};

namespace {
// Inner space of a table cell.
constexpr double CellPadX = 72;
constexpr double CellPadY = 29;
constexpr double RuleWidth = 15;

// Throws and does not come back, which is why showDialog can end with it without returning a
// value.
[[noreturn]] void invalid(const QString& what)
{
    throw PreviewError(InvalidPropertyValue, "Invalid property value: " + what);
}

void requireFinite(double v, const char* what)
{
    if (!std::isfinite(v))
        invalid(what);
}

// Qt's PDF engine compresses each stream of a document through buffers of
// more than 16 MB. With glibc's default thresholds every such buffer was
// mapped and unmapped, or the top of the heap given back to the system and
// faulted in again, stream after stream: two thirds of the time a 10-page
// document took to write. Buffers up to 32 MB now come from the heap, which
// keeps up to 64 MB of freed memory for the next ones. Set once per process.
void keepPdfBuffersInTheHeap()
{
    static const bool set = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    (void)set;
}

QString normaliseLineEnds(QString text)
{
    // Pairs are replaced first; the other way round, each "\r\n" would turn into two line ends.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

// Lines of a text in a style: explicit line ends always break; with wrap the
// first line gets firstWidth, the others width.
QList<LaidLine> layoutLines(const QString& text, const TextStyle& style, double firstWidth, double width, bool wrap)
{
    QList<LaidLine> out;
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    bool first = true;
    for (const QString& seg : normaliseLineEnds(text).split('\n')) {
        // An empty segment still takes a line of the font's height, so "a\n\nb" gives three lines.
        // An empty text gives one such line too, which is why writeParagraph and measureParagraph
        // test for empty text before coming here.
        if (seg.isEmpty()) {
            out << LaidLine{QString(), 0, fm.height(), fm.ascent()};
            first = false;
            continue;
        }
        QTextLayout layout(seg, font);
        QTextOption opt;
        opt.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(opt);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The first width serves one line of the whole text, not one line of each segment. The
            // lower bound of 1 keeps the line width positive when the margins leave no room.
            const double w = wrap ? std::max(1.0, first ? firstWidth : width) : 1e9;
            line.setLineWidth(w);
            first = false;
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            QString part = seg.mid(line.textStart(), line.textLength());
            // A line made of spaces ends up with empty text. addText then draws nothing for it,
            // but its height still moves the caller down.
            while (!part.isEmpty() && part.back().isSpace())
                part.chop(1);
            out << LaidLine{part, line.naturalTextWidth(), line.height(), line.ascent()};
        }
    }
    return out;
}

// Gives the shift from the left edge for alignment 0 (left), 1 (centre) or 2 (right). With 9360
// available and a width of 3360, centre gives 3000 and right gives 6000. A line wider than the
// space starts at the left edge rather than sticking out before it.
double alignOffset(int align, double available, double width)
{
    if (available <= width)
        return 0;
    return align == 1 ? (available - width) / 2 : align == 2 ? available - width : 0;
}

QPageLayout pageLayoutOf(const Page& page)
{
    // QPageLayout wants the upright size plus an orientation. A page of 15840 x 12240 twips is 792
    // x 612 points and is passed as 612 x 792, landscape. ExactMatch keeps Qt from swapping in a
    // standard size that is merely close.
    const QSizeF pts = page.size / 20.0;
    const bool landscape = pts.width() > pts.height();
    const QSizeF portrait = landscape ? pts.transposed() : pts;
    return QPageLayout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::ExactMatch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

const char* printErrorText(int number)
{
    switch (number) {
    case PreviewControl::ErrorPrinterNotAvailable: return "Printer is not available";
    case PreviewControl::ErrorPrinterNotResponding: return "Printer is not responding";
    case PreviewControl::ErrorCancelled: return "User cancelled the operation";
    case PreviewControl::ErrorAlreadyPrinting: return "Printer is already printing";
    case PreviewControl::ErrorSettingNotSupported: return "Printer driver does not support the requested setting";
    default: return "";
    }
}
}  // namespace

// Holds the control's state, with document lengths in twips. Two fields choose the page drawn on:
// reopened when it is 0 or more, otherwise writeIndex. The document is being written while docOpen
// is set and no page is reopened.
struct PreviewControl::Private {
    PreviewControl* q = nullptr;
    QList<Page> pages;
    bool docOpen = false;
    int writeIndex = -1;  // page being written
    int reopened = -1;    // finished page drawn over, or -1
    double x = 1440;
    double y = 1440;
    double bodyTop = 1440;       // where the body of the current page began
    double lineHeight = 0;       // tallest run on the current text-output line
    // Compared with x at the next run of text; a difference shows that the caller moved the
    // cursor, and the exporter is told of a gap.
    double lineEndX = 0;         // where the last run of the line ended
    bool lineHasText = false;
    // The starting value 6 means left, since 6 % 3 is 0.
    int align = 6;
    TextStyle style;
    double spaceBefore = 0;
    double spaceAfter = 0;
    int paperCode = 1;
    int orientation = 1;
    double mL = 1440, mT = 1440, mR = 1440, mB = 1440;
    double measuredW = 0, measuredH = 0;
    double rx1 = 0, ry1 = 0, rx2 = 0, ry2 = 0;
    int tableBorder = 0;
    QString footer;
    int exportFormat = ExportNone;
    QString exportFile;
    QString exportError;
    QString printer;
    int copies = 1;
    int errorNumber = 0;
    QString errorDescription;
    QString errorDetail;
    bool printing = false;
    QString docName;
    int previewPage = 0;
    int zoom = 100;
    bool fit = false;
    bool refreshing = false;
    // Above zero while handlers of EndPage run, so what they write near the bottom edge does not
    // start another page.
    int endPageDepth = 0;
    DocumentExport exporter;

    QSizeF pageSize() const
    {
        const QSizeF s = paperSizeTwips(paperCode);
        // The paper table is taken as upright, and orientation 2 swaps width and height.
        return orientation == 2 ? s.transposed() : s;
    }
    // The nine alignment codes repeat left, centre and right three times, so the remainder gives
    // the horizontal part: 7 % 3 = 1, centre.
    int hAlign() const { return align % 3; }
    // The page the view shows: the previewed one, or without a document an
    // empty page of the paper in use.
    QSizeF shownPageSize() const
    {
        return previewPage >= 1 && previewPage <= pages.size() ? pages.at(previewPage - 1).size : pageSize();
    }
    // Pixels per twip at the zoom.
    double scale() const { return zoom / 100.0 * q->logicalDpiX() / 1440.0; }
    QSizeF contentSize() const;
    void fitZoom();
    void refresh();
    // Paper and margins set while a page is being written apply to that page.
    void applyPageSetup()
    {
        // Finished pages keep the paper they were written on. The cursor and the items already on
        // the current page stay where they are.
        if (docOpen && reopened < 0 && writeIndex >= 0) {
            Page& p = pages[writeIndex];
            p.size = pageSize();
            p.marginLeft = mL;
            p.marginTop = mT;
            p.marginRight = mR;
            p.marginBottom = mB;
        }
    }
    // Drawing over a reopened page is kept out of the export, which takes content in the order it
    // is written.
    bool exporting() const { return docOpen && reopened < 0; }
    // Needs an existing page, so writers call ensureDoc first. Do not keep the reference across a
    // page break, because appending to the list may move the pages.
    Page& cur() { return pages[reopened >= 0 ? reopened : writeIndex]; }

    void ensureDoc()
    {
        // With a page reopened nothing is started, even when the document is closed. Otherwise
        // drawing after endDoc begins a new document, and startDoc clears the old pages.
        if (reopened < 0 && !docOpen)
            q->startDoc();
    }

    void addItem(const DisplayItem& item)
    {
        cur().items << item;
        const int shown = previewPage - 1;
        // The view is repainted just when the page drawn on is the one it shows.
        if (shown == (reopened >= 0 ? reopened : writeIndex))
            q->viewport()->update();
    }

    void addText(double left, double baseline, const LaidLine& line, const TextStyle& st)
    {
        if (line.text.isEmpty())
            return;
        DisplayItem it;
        it.kind = DisplayItem::Text;
        // The position is the left end of the baseline, not the top corner of the text.
        it.pos = QPointF(left, baseline);
        it.size = QSizeF(line.width, line.height);
        it.ascent = line.ascent;
        it.text = line.text;
        it.style = st;
        addItem(it);
    }

    // Appends a page with the paper and margins in force, and sets the cursor to its top left
    // before NewPage is sent, so a handler can write a header at once. The first page of a
    // document is also made the previewed one. The exporter gets a break from the second page on.
    void beginPage()
    {
        Page p;
        p.size = pageSize();
        p.marginLeft = mL;
        p.marginTop = mT;
        p.marginRight = mR;
        p.marginBottom = mB;
        pages << p;
        writeIndex = int(pages.size()) - 1;
        x = mL;
        y = mT;
        bodyTop = mT;
        lineHeight = 0;
        lineHasText = false;
        if (pages.size() > 1)
            exporter.addPageBreak();
        if (previewPage == 0) {
            previewPage = 1;
            emit q->previewPageChanged(1);
        }
        emit q->NewPage();
        // What the handler wrote counts as header, not as body. The body starts where it left the
        // cursor, and maybeBreak compares against that.
        bodyTop = y;
        refresh();
    }

    void finishPage()
    {
        // The footer goes out before EndPage, so a handler's drawing lies on top of it.
        if (!footer.isEmpty())
            drawOwnFooter();
        ++endPageDepth;
        try {
            emit q->EndPage();
        } catch (...) {
            --endPageDepth;
            throw;
        }
        --endPageDepth;
    }

    void breakPage()
    {
        finishPage();
        beginPage();
    }

    // Starts a new page when something of height h does not fit above the
    // bottom margin, unless the page's body is still empty (a piece taller than
    // the page goes out as it is rather than starting pages without end).
    void maybeBreak(double h)
    {
        // No break while a finished page is drawn over, without an open document, or inside an
        // EndPage handler, where a break would end the same page again.
        if (reopened >= 0 || !docOpen || endPageDepth > 0)
            return;
        if (y + h > pageSize().height() - mB + 0.01 && y > bodyTop + 0.01)
            breakPage();
    }

    void drawOwnFooter()
    {
        const QSizeF size = cur().size;
        const double width = size.width() - mL - mR;
        const QList<LaidLine> lines = layoutLines(footer, style, width, width, true);
        double h = 0;
        for (const LaidLine& l : lines)
            h += l.height;
        // Centred in the bottom margin: with a margin of 1440 and a height of 276 it starts 582
        // below the body. A footer taller than the margin is moved up to end at the paper's edge.
        // The cursor is not touched.
        double fy = size.height() - mB + std::max(0.0, (mB - h) / 2);
        if (fy + h > size.height())
            fy = size.height() - h;
        for (const LaidLine& l : lines) {
            addText(mL + alignOffset(1, width, l.width), fy + l.ascent, l, style);
            fy += l.height;
        }
    }

    void writeExport()
    {
        // A failed export does not throw. Its message is kept in exportError, and the document
        // still ends normally.
        exportError.clear();
        if (exportFormat == ExportNone || exportFile.isEmpty())
            return;
        QString err;
        bool ok = false;
        if (exportFormat == ExportHtml) {
            ok = exporter.saveHtml(exportFile, docName, &err);
        } else {
            // The export gets one page size and one set of margins, those in force when the
            // document ends.
            const QSizeF s = pageSize();
            ok = exporter.saveWordDoc(exportFile, docName, s.width(), s.height(), mL, mT, mR, mB, &err);
        }
        if (!ok)
            exportError = err.isEmpty() ? QString("The export %1 could not be written.").arg(exportFile) : err;
    }

    struct CellLayout {
        QList<LaidLine> lines;
        TextStyle style;
        double height = 0;
    };

    // Lays out (and, with draw, draws) a table; returns its height.
    double table(const QList<TableColumn>& cols, const QStringList& header, const QList<QStringList>& rows,
                 bool draw, DocumentExport::Block* exportBlock)
    {
        double total = 0;
        // Handles one row in two steps: all cells are laid out to find the tallest, then the row
        // is drawn at that height. When only measuring, it stops after adding the height to the
        // total.
        auto doRow = [&](int number, const QStringList& cells) {
            QList<CellLayout> layouts;
            QList<DocumentExport::Cell> exported;
            double rowH = 0;
            for (int c = 0; c < cols.size(); ++c) {
                // A row with too few cells is filled up with empty ones, and cells beyond the last
                // column are ignored.
                QString text = c < cells.size() ? cells.at(c) : QString();
                bool wrap = cols.at(c).wrap;
                // Row 0 is the header and columns count from 1. Measuring sends no signal, so
                // changes made by a handler are not in a measured height.
                if (draw)
                    emit q->TableCell(number, c + 1, text, wrap);
                CellLayout cl;
                // Read after the signal, so a font set by the handler applies to this cell, and to
                // the following ones until it is set back.
                cl.style = style;
                // A column 2880 wide leaves 2880 - 144 = 2736 for text.
                const double inner = std::max(1.0, cols.at(c).width - 2 * CellPadX);
                cl.lines = layoutLines(text, cl.style, inner, inner, wrap);
                for (const LaidLine& l : cl.lines)
                    cl.height += l.height;
                // The tallest cell decides: one line of 276 makes a row of 276 + 58 = 334.
                rowH = std::max(rowH, cl.height + 2 * CellPadY);
                layouts << cl;
                exported << DocumentExport::Cell{text, cl.style};
            }
            total += rowH;
            if (!draw)
                return;
            // The check covers the whole row before any of it is drawn, so a row is not split
            // between pages. The header row is not repeated after a break.
            maybeBreak(rowH);
            // Taken after the possible break, since a NewPage handler may have changed the left
            // margin.
            double cx = mL;
            for (int c = 0; c < cols.size(); ++c) {
                const double w = cols.at(c).width;
                if (tableBorder == 7) {
                    DisplayItem box;
                    box.kind = DisplayItem::Rect;
                    box.pos = QPointF(cx, y);
                    box.size = QSizeF(w, rowH);
                    box.penWidth = RuleWidth;
                    box.penColor = Qt::black;
                    addItem(box);
                }
                double ly = y + CellPadY;
                for (const LaidLine& l : layouts.at(c).lines) {
                    const double inner = w - 2 * CellPadX;
                    addText(cx + CellPadX + alignOffset(cols.at(c).align, inner, l.width), ly + l.ascent, l,
                            layouts.at(c).style);
                    ly += l.height;
                }
                cx += w;
            }
            y += rowH;
            if (exportBlock)
                exportBlock->rows << exported;
        };
        // An empty list means no header row at all, rather than an empty one.
        if (!header.isEmpty())
            doRow(0, header);
        for (int r = 0; r < rows.size(); ++r)
            doRow(r + 1, rows.at(r));
        return total;
    }

    // Records the error, sends the Error signal and returns false, so a caller can report and
    // leave in one statement. The fields are set first because handlers will want to read them.
    bool fail(int number, const QString& detail = QString())
    {
        errorNumber = number;
        errorDescription = printErrorText(number);
        errorDetail = detail;
        emit q->Error();
        return false;
    }

    bool renderPdf(const QString& path, const QList<int>& pageIndexes, QString* error) const
    {
        keepPdfBuffersInTheHeap();
        QPdfWriter writer(path);
        // At 1440 dots per inch one device unit is one twip, so the renderer needs no scaling
        // here.
        writer.setResolution(1440);
        writer.setCreator("Scrivana");
        writer.setTitle(docName);
        // The first page begins with the painter, so its layout has to be set before begin. For
        // later pages the layout is set just before newPage, because it takes effect with the page
        // started next.
        if (!pageIndexes.isEmpty())
            writer.setPageLayout(pageLayoutOf(pages.at(pageIndexes.first())));
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = QString("The file %1 could not be written.").arg(path);
            return false;
        }
        bool first = true;
        for (int i : pageIndexes) {
            if (!first) {
                writer.setPageLayout(pageLayoutOf(pages.at(i)));
                writer.newPage();
            }
            first = false;
            PageRenderer::render(painter, pages.at(i));
        }
        // Ended by hand rather than by the destructor, so that a failure can be reported.
        if (!painter.end()) {
            if (error)
                *error = QString("The file %1 could not be written.").arg(path);
            return false;
        }
        return true;
    }
};

PreviewControl::PreviewControl(QWidget* parent) : QAbstractScrollArea(parent), d(std::make_unique<Private>())
{
    // Set before anything else, because refresh reaches the widget through it.
    d->q = this;
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Qt then skips erasing the viewport, which is why paintEvent must fill all of it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    d->refresh();
}

PreviewControl::~PreviewControl() = default;

// ---- document ----

void PreviewControl::startDoc()
{
    // Discards whatever was there, even a document still open, and neither ends it nor exports it.
    d->pages.clear();
    d->exporter.clear();
    d->reopened = -1;
    d->writeIndex = -1;
    d->docOpen = true;
    // Zero makes beginPage show page 1 and announce it, even if page 1 of the previous document
    // was on view.
    d->previewPage = 0;
    verticalScrollBar()->setValue(0);
    // Sent before the first page exists, so paper and margins set by a handler already apply to
    // that page.
    emit StartDoc();
    d->beginPage();
}

void PreviewControl::endDoc()
{
    if (!d->docOpen)
        return;
    // The order matters. Leaving the reopened page puts the footer and EndPage output on the last
    // written page; finishing while the document is open lets that output reach the exporter; and
    // the export is done before EndDoc, whose handlers can read exportError.
    d->reopened = -1;
    d->finishPage();
    d->docOpen = false;
    d->writeExport();
    emit EndDoc();
    d->refresh();
}

void PreviewControl::newPage()
{
    if (d->reopened >= 0)
        return;
    // Starting the document already brings its first page, so a second one must not follow.
    if (!d->docOpen) {
        startDoc();
        return;
    }
    d->breakPage();
}

// Drops the document without EndPage, EndDoc or an export.
void PreviewControl::killDoc()
{
    d->pages.clear();
    d->exporter.clear();
    d->docOpen = false;
    d->writeIndex = -1;
    d->reopened = -1;
    if (d->previewPage != 0) {
        d->previewPage = 0;
        emit previewPageChanged(0);
    }
    d->refresh();
}

bool PreviewControl::isDocOpen() const { return d->docOpen; }
int PreviewControl::pageCount() const { return int(d->pages.size()); }
int PreviewControl::currentPage() const { return d->docOpen ? d->writeIndex + 1 : 0; }
QString PreviewControl::documentName() const { return d->docName; }
void PreviewControl::setDocumentName(const QString& name) { d->docName = name; }

// ---- writing ----

void PreviewControl::writeParagraph(const QString& text)
{
    d->ensureDoc();
    // Copied up front, because a page break inside the loop runs handlers that may change the font
    // or the spacing, and the rest of the paragraph should keep its look.
    const TextStyle st = d->style;
    const int align = d->hAlign();
    const double before = d->spaceBefore;
    const double after = d->spaceAfter;
    if (d->exporting())
        d->exporter.addParagraph(normaliseLineEnds(text), st, align, before, after);
    if (d->lineHasText) {
        // A paragraph starts below a line of text output that was not ended.
        d->y += d->lineHeight;
        d->lineHasText = false;
    }
    d->y += before;
    // An empty paragraph adds the spacing before and after it, but no line.
    if (!text.isEmpty()) {
        const double width = d->cur().size.width() - d->mL - d->mR;
        for (const LaidLine& l : layoutLines(text, st, width, width, true)) {
            // Checked line by line, so a paragraph can run over several pages. Drawing reads the
            // cursor afterwards, because a break moves it to the top of the new page.
            d->maybeBreak(l.height);
            const double left = d->mL;
            // Worked out again for each line, as a handler may have changed the margins at a page
            // break. The line breaks themselves stay as first laid out.
            const double w = d->cur().size.width() - d->mL - d->mR;
            d->addText(left + alignOffset(align, w, l.width), d->y + l.ascent, l, st);
            d->y += l.height;
        }
    }
    d->y += after;
    d->x = d->mL;
    d->lineHeight = 0;
    d->lineHasText = false;
}

// Writes runs of text that go on from the cursor. Each call continues the line of the one before,
// wrapped lines restart at the left margin, and a line end moves down by the tallest run. Unlike
// writeParagraph, it leaves the cursor behind the last run.
void PreviewControl::writeText(const QString& text)
{
    d->ensureDoc();
    const TextStyle st = d->style;
    const int align = d->hAlign();
    const QStringList segs = normaliseLineEnds(text).split('\n');
    for (int k = 0; k < segs.size(); ++k) {
        const QString& seg = segs.at(k);
        if (!seg.isEmpty()) {
            if (d->exporting()) {
                if (d->lineHasText && d->x > d->lineEndX + 1)
                    d->exporter.addTextGap();
                d->exporter.addText(seg, st, align);
            }
            const double right = d->cur().size.width() - d->mR;
            const double full = right - d->mL;
            // Text placed close to the right margin still goes out on its line.
            const double first = std::max(right - d->x, std::min(720.0, full));
            const QList<LaidLine> lines = layoutLines(seg, st, first, full, true);
            for (int j = 0; j < lines.size(); ++j) {
                const LaidLine& l = lines.at(j);
                if (j > 0) {
                    // The tallest run counts, not the latest: after a large word, small text wraps
                    // to below the large word.
                    d->y += d->lineHeight > 0 ? d->lineHeight : l.height;
                    d->x = d->mL;
                    d->lineHeight = 0;
                }
                d->maybeBreak(l.height);
                // Read after maybeBreak, since a new page puts x back to the left margin.
                const double left = d->x;
                // Alignment works in the space between the cursor and the right margin, not across
                // the whole line.
                const double lx = left + alignOffset(align, right - left, l.width);
                d->addText(lx, d->y + l.ascent, l, st);
                d->x = lx + l.width;
                d->lineEndX = d->x;
                d->lineHeight = std::max(d->lineHeight, l.height);
                d->lineHasText = true;
            }
        }
        // Segments are separated by line ends, so a text without a final "\n" leaves its line open
        // for the next call.
        if (k + 1 < segs.size()) {
            // A line end: down by the tallest run of the line (or the font's height).
            d->y += d->lineHeight > 0 ? d->lineHeight : QFontMetricsF(st.font()).height();
            d->x = d->mL;
            d->lineHeight = 0;
            d->lineHasText = false;
            if (d->exporting())
                d->exporter.endTextLine();
        }
    }
}

double PreviewControl::currentX() const { return d->x; }
void PreviewControl::setCurrentX(double twips)
{
    requireFinite(twips, "CurrentX");
    d->x = twips;
}
double PreviewControl::currentY() const { return d->y; }
void PreviewControl::setCurrentY(double twips)
{
    requireFinite(twips, "CurrentY");
    d->y = twips;
    // The height gathered on the old line no longer applies; kept, it would push the next line end
    // or paragraph down from the new position.
    d->lineHeight = 0;
}

int PreviewControl::textAlign() const { return d->align; }
void PreviewControl::setTextAlign(int code)
{
    if (code < 0 || code > 8)
        invalid(QString("text alignment %1").arg(code));
    d->align = code;
}

QString PreviewControl::fontName() const { return d->style.family; }
void PreviewControl::setFontName(const QString& name)
{
    if (name.trimmed().isEmpty())
        invalid("empty font name");
    d->style.family = name.trimmed();
}
double PreviewControl::fontSize() const { return d->style.pointSize; }
void PreviewControl::setFontSize(double points)
{
    if (!std::isfinite(points) || points <= 0 || points > 1600)
        invalid(QString("font size %1").arg(points));
    d->style.pointSize = points;
}
bool PreviewControl::fontBold() const { return d->style.bold; }
void PreviewControl::setFontBold(bool on) { d->style.bold = on; }
bool PreviewControl::fontItalic() const { return d->style.italic; }
void PreviewControl::setFontItalic(bool on) { d->style.italic = on; }
bool PreviewControl::fontUnderline() const { return d->style.underline; }
void PreviewControl::setFontUnderline(bool on) { d->style.underline = on; }
QColor PreviewControl::textColor() const { return d->style.color; }
void PreviewControl::setTextColor(const QColor& color)
{
    if (!color.isValid())
        invalid("text colour");
    // Rebuilt from red, green and blue, which drops any transparency.
    d->style.color = QColor(color.red(), color.green(), color.blue());
}
qint64 PreviewControl::textColorValue() const
{
    const QColor& c = d->style.color;
    // Red sits in the lowest byte: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
    // setTextColorValue takes the number apart the same way.
    return qint64(c.red()) | (qint64(c.green()) << 8) | (qint64(c.blue()) << 16);
}
void PreviewControl::setTextColorValue(qint64 value)
{
    if (value < 0 || value > 0xFFFFFF)
        invalid(QString("colour %1").arg(value));
    d->style.color = QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}
TextStyle PreviewControl::textStyle() const { return d->style; }
void PreviewControl::setTextStyle(const TextStyle& style)
{
    // The setters are called for their checks and throw on a bad value. The assignment then brings
    // in the remaining fields, such as bold and italic.
    setFontName(style.family);
    setFontSize(style.pointSize);
    setTextColor(style.color);
    d->style = style;
}

double PreviewControl::parseMeasure(const QString& measure, bool* ok)
{
    QString m = measure.trimmed().toLower();
    // A number without a unit counts as twips. "12pt" gives 240, "2.54cm" gives 1440 and "96px"
    // also gives 1440.
    double factor = 1;
    static const struct {
        const char* unit;
        double twips;
    } units[] = {{"twips", 1}, {"tw", 1}, {"pt", 20}, {"in", 1440}, {"cm", 1440 / 2.54}, {"mm", 144 / 2.54},
                 {"px", 15}};
    for (const auto& u : units) {
        if (m.endsWith(u.unit)) {
            m.chop(int(qstrlen(u.unit)));
            factor = u.twips;
            break;
        }
    }
    bool good = false;
    // The C locale makes the decimal sign a point whatever the user's language. A text that is no
    // number gives 0 with *ok false.
    const double v = QLocale::c().toDouble(m.trimmed(), &good);
    if (ok)
        *ok = good && std::isfinite(v);
    return good ? v * factor : 0;
}

double PreviewControl::spaceBefore() const { return d->spaceBefore; }
void PreviewControl::setSpaceBefore(double twips)
{
    if (!std::isfinite(twips) || twips < 0)
        invalid(QString("space before %1").arg(twips));
    d->spaceBefore = twips;
}
void PreviewControl::setSpaceBefore(const QString& measure)
{
    bool ok = false;
    const double v = parseMeasure(measure, &ok);
    if (!ok)
        invalid("space before \"" + measure + "\"");
    setSpaceBefore(v);
}
double PreviewControl::spaceAfter() const { return d->spaceAfter; }
void PreviewControl::setSpaceAfter(double twips)
{
    if (!std::isfinite(twips) || twips < 0)
        invalid(QString("space after %1").arg(twips));
    d->spaceAfter = twips;
}
void PreviewControl::setSpaceAfter(const QString& measure)
{
    bool ok = false;
    const double v = parseMeasure(measure, &ok);
    if (!ok)
        invalid("space after \"" + measure + "\"");
    setSpaceAfter(v);
}

// ---- page ----

double PreviewControl::pageWidth() const { return d->pageSize().width(); }
double PreviewControl::pageHeight() const { return d->pageSize().height(); }
int PreviewControl::paperSize() const { return d->paperCode; }


void PreviewControl::setPaperSize(int code)
{
    bool ok = false;
    // Called for its flag alone; the size is worked out from the code whenever it is needed.
    pageSizeFromCode(code, &ok);
    if (!ok)
        invalid(QString("paper size %1").arg(code));
    d->paperCode = code;
    d->applyPageSetup();
    d->refresh();
}

bool PreviewControl::paperSizeAvailable(int code) const
{
    bool ok = false;
    const QPageSize want = pageSizeFromCode(code, &ok);
    if (!ok)
        return false;
    const QString name = printerName();
    if (name.isEmpty())
        return false;
    const QList<QPageSize> sizes = QPrinterInfo::printerInfo(name).supportedPageSizes();
    // A printer that names no papers takes whatever it is sent.
    if (sizes.isEmpty())
        return true;
    const QSizeF w = want.size(QPageSize::Millimeter);
    for (const QPageSize& s : sizes) {
        const QSizeF h = s.size(QPageSize::Millimeter);
        // Within 1.5 mm on both sides. A4, 210 x 297, does not pass for Letter, 215.9 x 279.4.
        if (std::abs(h.width() - w.width()) < 1.5 && std::abs(h.height() - w.height()) < 1.5)
            return true;
    }
    return false;
}

int PreviewControl::orientation() const { return d->orientation; }
void PreviewControl::setOrientation(int orientation)
{
    if (orientation != 1 && orientation != 2)
        invalid(QString("orientation %1").arg(orientation));
    d->orientation = orientation;
    d->applyPageSetup();
    d->refresh();
}

double PreviewControl::marginLeft() const { return d->mL; }
double PreviewControl::marginTop() const { return d->mT; }
double PreviewControl::marginRight() const { return d->mR; }
double PreviewControl::marginBottom() const { return d->mB; }

namespace {
void checkMargin(double v, double other, double extent, const char* name)
{
    // The opposite margin counts too: on paper 12240 wide with a right margin of 1440, the left
    // one must stay below 10800. Each setter checks before it stores, so a refused value changes
    // nothing.
    if (!std::isfinite(v) || v < 0 || v + other >= extent)
        invalid(QString("%1 margin %2").arg(name).arg(v));
}
}  // namespace

void PreviewControl::setMarginLeft(double twips)
{
    checkMargin(twips, d->mR, pageWidth(), "left");
    d->mL = twips;
    d->applyPageSetup();
}
void PreviewControl::setMarginTop(double twips)
{
    checkMargin(twips, d->mB, pageHeight(), "top");
    d->mT = twips;
    d->applyPageSetup();
}
void PreviewControl::setMarginRight(double twips)
{
    checkMargin(twips, d->mL, pageWidth(), "right");
    d->mR = twips;
    d->applyPageSetup();
}
void PreviewControl::setMarginBottom(double twips)
{
    checkMargin(twips, d->mT, pageHeight(), "bottom");
    d->mB = twips;
    d->applyPageSetup();
}

// ---- measuring ----

void PreviewControl::measureText(const QString& text)
{
    double w = 0, h = 0;
    // Without wrapping the widths passed are not used, and lines end at explicit line ends. The
    // result is kept for measuredWidth and measuredHeight.
    for (const LaidLine& l : layoutLines(text, d->style, 0, 0, false)) {
        w = std::max(w, l.width);
        h += l.height;
    }
    d->measuredW = w;
    d->measuredH = h;
}

void PreviewControl::measureParagraph(const QString& text)
{
    // Follows writeParagraph, with the same spacing and wrapping width, so the height tells how
    // far the cursor would move if no page break came between.
    double w = 0, h = d->spaceBefore + d->spaceAfter;
    if (!text.isEmpty()) {
        const double width = pageWidth() - d->mL - d->mR;
        for (const LaidLine& l : layoutLines(text, d->style, width, width, true)) {
            w = std::max(w, l.width);
            h += l.height;
        }
    }
    d->measuredW = w;
    d->measuredH = h;
}

void PreviewControl::measureTable(const QString& format, const QString& body)
{
    QList<TableColumn> cols;
    QString err;
    if (!TableFormat::parseFormat(format, cols, &err))
        invalid(err);
    double w = 0;
    for (const TableColumn& c : cols)
        w += c.width;
    d->measuredW = w;
    // Without drawing, the table call sends no signals and leaves pages, cursor and export alone.
    // No header is passed, so its height is not included.
    d->measuredH = d->table(cols, {}, TableFormat::parseRows(body), false, nullptr);
}

void PreviewControl::measurePicture(const QImage& picture)
{
    if (picture.isNull())
        invalid("picture");
    // Dots per metre times 0.0254 gives dots per inch, with 96 for an image that states none. At
    // 96, a picture 300 pixels wide takes 300 * 1440 / 96 = 4500 twips.
    const double dpiX = picture.dotsPerMeterX() > 0 ? picture.dotsPerMeterX() * 0.0254 : 96;
    const double dpiY = picture.dotsPerMeterY() > 0 ? picture.dotsPerMeterY() * 0.0254 : 96;
    // The result goes into the second corner of the rectangle, not into the measured size, so a
    // drawPicture that follows uses the picture's natural size.
    d->rx2 = d->rx1 + std::round(picture.width() * 1440.0 / dpiX);
    d->ry2 = d->ry1 + std::round(picture.height() * 1440.0 / dpiY);
}

double PreviewControl::measuredWidth() const { return d->measuredW; }
double PreviewControl::measuredHeight() const { return d->measuredH; }

// ---- rectangle, pictures, lines ----

double PreviewControl::x1() const { return d->rx1; }
void PreviewControl::setX1(double v) { requireFinite(v, "X1"); d->rx1 = v; }
double PreviewControl::y1() const { return d->ry1; }
void PreviewControl::setY1(double v) { requireFinite(v, "Y1"); d->ry1 = v; }
double PreviewControl::x2() const { return d->rx2; }
void PreviewControl::setX2(double v) { requireFinite(v, "X2"); d->rx2 = v; }
double PreviewControl::y2() const { return d->ry2; }
void PreviewControl::setY2(double v) { requireFinite(v, "Y2"); d->ry2 = v; }
void PreviewControl::setRect(double x1, double y1, double x2, double y2)
{
    setX1(x1);
    setY1(y1);
    setX2(x2);
    setY2(y2);
}

void PreviewControl::drawPicture(const QImage& picture)
{
    if (picture.isNull())
        invalid("picture");
    // The corners may be given in any order. A rectangle without area is refused before ensureDoc,
    // so a bad call does not start a document.
    const QRectF r = QRectF(QPointF(d->rx1, d->ry1), QPointF(d->rx2, d->ry2)).normalized();
    if (r.width() <= 0 || r.height() <= 0)
        invalid("picture rectangle");
    d->ensureDoc();
    DisplayItem it;
    it.kind = DisplayItem::Picture;
    it.pos = r.topLeft();
    it.size = r.size();
    it.image = picture;
    d->addItem(it);
    if (d->exporting())
        d->exporter.addPicture(picture, r.width(), r.height());
}

void PreviewControl::drawLine(double x1, double y1, double x2, double y2)
{
    // One test of the sum covers all four values, because a NaN or an infinity in any of them
    // carries through to it.
    requireFinite(x1 + y1 + x2 + y2, "line");
    d->ensureDoc();
    DisplayItem it;
    it.kind = DisplayItem::Line;
    it.pos = QPointF(x1, y1);
    it.end = QPointF(x2, y2);
    it.penWidth = RuleWidth;
    it.penColor = Qt::black;
    d->addItem(it);
}

// ---- tables ----

void PreviewControl::drawTable(const QString& format, const QString& header, const QString& body)
{
    QList<TableColumn> cols;
    QString err;
    // Parsed before ensureDoc, so a bad format neither starts a document nor draws part of a
    // table.
    if (!TableFormat::parseFormat(format, cols, &err))
        invalid(err);
    d->ensureDoc();
    DocumentExport::Block block;
    block.kind = DocumentExport::Block::Table;
    block.borders = d->tableBorder == 7;
    double w = 0;
    for (const TableColumn& c : cols) {
        block.widths << c.width;
        block.aligns << c.align;
        w += c.width;
    }
    if (d->lineHasText) {
        // A table starts below a line of text output.
        d->y += d->lineHeight;
        d->lineHasText = false;
        d->lineHeight = 0;
    }
    const QStringList head = header.isEmpty() ? QStringList() : header.split('|');
    // Draws the rows, breaking pages where needed, and collects their cells in the block, which
    // goes to the exporter as one table once it is complete.
    const double h = d->table(cols, head, TableFormat::parseRows(body), true, &block);
    d->x = d->mL;
    d->measuredW = w;
    d->measuredH = h;
    if (d->exporting())
        d->exporter.addTable(block);
}

int PreviewControl::tableBorder() const { return d->tableBorder; }
void PreviewControl::setTableBorder(int setting)
{
    if (setting != 0 && setting != 7)
        invalid(QString("table border %1").arg(setting));
    d->tableBorder = setting;
}

// ---- decorations and finished pages ----

QString PreviewControl::footerText() const { return d->footer; }
void PreviewControl::setFooterText(const QString& text) { d->footer = text; }

void PreviewControl::reopenPage(int page)
{
    if (page < 1 || page > pageCount())
        invalid(QString("page %1").arg(page));
    // Sends drawing to this page until closePage is called, and works after endDoc as well.
    // Meanwhile page breaks, newPage and the export are off. The cursor is not moved, so set it
    // before writing text.
    d->reopened = page - 1;
}

void PreviewControl::closePage()
{
    d->reopened = -1;
    d->refresh();
}

const Page& PreviewControl::page(int page) const
{
    if (page < 1 || page > pageCount())
        invalid(QString("page %1").arg(page));
    // Refers into the page list, so use it before the document is written to or replaced.
    return d->pages.at(page - 1);
}

// ---- exports ----

int PreviewControl::exportFormat() const { return d->exportFormat; }
void PreviewControl::setExportFormat(int format)
{
    if (format != ExportNone && format != ExportHtml && format != ExportWordDoc)
        invalid(QString("export format %1").arg(format));
    d->exportFormat = format;
}
QString PreviewControl::exportFile() const { return d->exportFile; }
void PreviewControl::setExportFile(const QString& path) { d->exportFile = path; }
QString PreviewControl::exportError() const { return d->exportError; }
QByteArray PreviewControl::htmlExport() const { return d->exporter.toHtml(d->docName); }

// ---- printing ----

QString PreviewControl::printerName() const
{
    // Without a name set, the default printer is asked for on each call, so a change of it is
    // followed.
    return d->printer.isEmpty() ? ui::defaultPrinterName() : d->printer;
}

void PreviewControl::setPrinterName(const QString& name)
{
    if (!name.isEmpty() && !ui::printerNames().contains(name))
        invalid("printer \"" + name + "\"");
    d->printer = name;
}

int PreviewControl::copies() const { return d->copies; }
void PreviewControl::setCopies(int copies)
{
    if (copies < 1 || copies > 999)
        invalid(QString("copies %1").arg(copies));
    d->copies = copies;
}

bool PreviewControl::printDoc()
{
    // Nothing to print sets a description and returns false, without sending the Error signal.
    if (pageCount() == 0) {
        d->errorNumber = ErrorNone;
        d->errorDescription = "There are no pages to print.";
        return false;
    }
    return printDoc(1, pageCount());
}

bool PreviewControl::printDoc(int fromPage, int toPage)
{
    // A wrong page range is the caller's mistake and throws; trouble with the printer further down
    // goes through fail instead.
    if (fromPage < 1 || toPage < fromPage || toPage > pageCount())
        invalid(QString("pages %1 to %2").arg(fromPage).arg(toPage));
    if (d->printing)
        return d->fail(ErrorAlreadyPrinting);
    d->errorNumber = ErrorNone;
    d->errorDescription.clear();
    d->errorDetail.clear();
    const QString name = printerName();
    if (name.isEmpty())
        return d->fail(ErrorPrinterNotAvailable, ui::printerNames().isEmpty()
                                                     ? QString("No printer is set up on this computer.")
                                                     : QString("No printer was chosen."));
    if (!ui::printerNames().contains(name))
        return d->fail(ErrorPrinterNotAvailable, "There is no printer named \"" + name + "\".");
    const QList<QPageSize> sizes = QPrinterInfo::printerInfo(name).supportedPageSizes();
    if (!sizes.isEmpty()) {
        for (int i = fromPage - 1; i < toPage; ++i) {
            const QSizeF s = d->pages.at(i).size;
            // Compared upright, so a landscape page of 15840 x 12240 matches Letter paper. The
            // tolerance of 85 twips is about 1.5 mm.
            const QSizeF portrait = s.width() > s.height() ? s.transposed() : s;
            bool found = false;
            for (const QPageSize& ps : sizes) {
                const QSizeF t = ps.size(QPageSize::Inch) * 1440;
                found = found || (std::abs(t.width() - portrait.width()) < 85 &&
                                  std::abs(t.height() - portrait.height()) < 85);
            }
            if (!found)
                return d->fail(ErrorSettingNotSupported,
                               "The printer \"" + name + "\" has no paper of the document's page size.");
        }
    }

    d->printing = true;
    // Clears the flag on every way out from here, early returns and exceptions included; left set,
    // it would refuse all later jobs.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{d->printing};

    // The folder and the job file in it are deleted when this function returns.
    QTemporaryDir dir;
    if (!dir.isValid())
        return d->fail(ErrorPrinterNotResponding, "No temporary folder for the print job can be made.");
    const QString pdf = dir.filePath("job.pdf");
    // Copies are collated here, so every queue prints them alike.
    QList<int> indexes;
    // The copies are written out as pages: two copies of pages 1 to 3 give the indexes 0, 1, 2, 0,
    // 1, 2. The number of copies is therefore not passed on to the submission.
    for (int c = 0; c < d->copies; ++c)
        for (int i = fromPage - 1; i < toPage; ++i)
            indexes << i;
    if (!d->renderPdf(pdf, indexes, nullptr))
        return d->fail(ErrorPrinterNotResponding, "The print job cannot be written.");
    QString message;
    const CupsPrint::Result result = CupsPrint::submit(name, pdf, d->docName, &message);
    const QString refusal = "The printer \"" + name + "\" refused the job" +
                            (message.isEmpty() ? QString(".") : ": " + message);
    switch (result) {
    case CupsPrint::Printed:
        return true;
    case CupsPrint::NoSuchPrinter:
        return d->fail(ErrorPrinterNotAvailable, refusal);
    // Any other result counts as a printer that does not respond.
    default:
        return d->fail(ErrorPrinterNotResponding, refusal);
    }
}

bool PreviewControl::showDialog(int type)
{
    if (type == DialogPrint) {
        ui::PrintSettings s;
        s.printerName = printerName();
        s.minPage = 1;
        // At least 1, so the dialog gets a proper range even without pages.
        s.maxPage = std::max(1, pageCount());
        s.fromPage = 1;
        s.toPage = s.maxPage;
        s.copies = d->copies;
        s.orientation = d->orientation;
        const QPageSize ps = pageSizeFromCode(d->paperCode);
        s.paperSize = ps.id() == QPageSize::Custom ? QPageSize::Letter : ps.id();
        // Cancelling here sets an error number and sends Error, whereas a cancelled page setup
        // just returns false.
        if (!ui::PrintDialog(s, QString(), this))
            return d->fail(ErrorCancelled);
        if (!s.printerName.isEmpty() && !ui::printerNames().contains(s.printerName))
            return d->fail(ErrorPrinterNotAvailable);
        d->printer = s.printerName;
        d->copies = std::clamp(s.copies, 1, 999);
        if (pageCount() == 0)
            return printDoc();
        const int from = std::clamp(s.fromPage, 1, pageCount());
        // The lower bound is the first page chosen, so a range entered as 5 to 2 prints page 5
        // alone.
        const int to = std::clamp(s.toPage, from, pageCount());
        return printDoc(from, to);
    }
    if (type == DialogPageSetup) {
        ui::PageSetupSettings s;
        const QPageSize ps = pageSizeFromCode(d->paperCode);
        s.paperSize = ps.id() == QPageSize::Custom ? QPageSize::Letter : ps.id();
        s.marginLeft = qRound(d->mL);
        s.marginTop = qRound(d->mT);
        s.marginRight = qRound(d->mR);
        s.marginBottom = qRound(d->mB);
        if (!ui::PageSetupDialog(s, QString(), this))
            return false;
        // A size without a code gives 0, which setPaperSize refuses, and the old settings come
        // back.
        const int code = codeFromPageSize(QPageSize(s.paperSize));
        // All or nothing: an invalid choice leaves the settings as they were.
        const int oldCode = d->paperCode;
        const double oldL = d->mL, oldT = d->mT, oldR = d->mR, oldB = d->mB;
        try {
            setPaperSize(code);
            // Cleared first, so each new margin is checked against new values and not old ones. On
            // paper 12240 wide, a new left of 7000 would fail against an old right of 6000
            // although the new right is 1000.
            d->mL = d->mT = d->mR = d->mB = 0;
            setMarginLeft(s.marginLeft);
            setMarginRight(s.marginRight);
            setMarginTop(s.marginTop);
            setMarginBottom(s.marginBottom);
        } catch (const PreviewError&) {
            // Restored straight into the fields, since the setters check each value against the
            // others and could throw halfway.
            d->paperCode = oldCode;
            d->mL = oldL, d->mT = oldT, d->mR = oldR, d->mB = oldB;
            d->applyPageSetup();
            throw;
        }
        return true;
    }
    invalid(QString("dialog type %1").arg(type));
}

int PreviewControl::errorNumber() const { return d->errorNumber; }
QString PreviewControl::errorDescription() const { return d->errorDescription; }
QString PreviewControl::errorDetail() const { return d->errorDetail; }

// ---- files ----

bool PreviewControl::savePdf(const QString& path, QString* error) const
{
    QList<int> indexes;
    for (int i = 0; i < pageCount(); ++i)
        indexes << i;
    if (indexes.isEmpty()) {
        if (error)
            *error = "There are no pages to save.";
        return false;
    }
    return d->renderPdf(path, indexes, error);
}

bool PreviewControl::saveDoc(const QString& path, QString* error) const
{
    KzvDocument doc;
    doc.name = d->docName;
    doc.pageSize = d->pageSize();
    doc.pages = d->pages;
    return KzvFile::save(path, doc, error);
}

bool PreviewControl::loadDoc(const QString& path, QString* error)
{
    KzvDocument doc;
    // Read into a local document, so a refused file leaves the control's document as it is.
    if (!KzvFile::load(path, doc, error))
        return false;
    // A loaded document counts as finished. It can be viewed, printed or reopened page by page,
    // while writing without reopening a page starts a new one.
    d->docOpen = false;
    d->reopened = -1;
    d->exporter.clear();
    d->pages = doc.pages;
    d->writeIndex = int(d->pages.size()) - 1;
    d->docName = doc.name;
    const QSizeF s = doc.pageSize;
    const bool landscape = s.width() > s.height();
    // The table is searched with the upright size, so landscape is turned first; dividing twips by
    // 20 gives points.
    const int code = codeFromPageSize(QPageSize(landscape ? s.transposed() / 20 : s / 20, QPageSize::Point));
    // With no matching code the paper in use stays as it was, and the loaded pages still show at
    // their own sizes.
    if (code) {
        d->paperCode = code;
        d->orientation = landscape ? 2 : 1;
    }
    verticalScrollBar()->setValue(0);
    d->previewPage = d->pages.isEmpty() ? 0 : 1;
    emit previewPageChanged(d->previewPage);
    d->refresh();
    return true;
}

QImage PreviewControl::pageImage(int pageNumber, int dotsPerInch) const
{
    const Page& p = page(pageNumber);
    if (dotsPerInch < 10 || dotsPerInch > 2400)
        invalid(QString("resolution %1").arg(dotsPerInch));
    // At 96 dots per inch a Letter page of 12240 x 15840 twips becomes 816 x 1056 pixels.
    const double scale = dotsPerInch / 1440.0;
    QImage image(qMax(1, qRound(p.size.width() * scale)), qMax(1, qRound(p.size.height() * scale)),
                 QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dotsPerInch / 0.0254));
    image.setDotsPerMeterY(qRound(dotsPerInch / 0.0254));
    // A new QImage holds undefined pixels, and the renderer paints no background.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    PageRenderer::render(painter, p);
    return image;
}

// ---- the widget ----

int PreviewControl::previewPage() const { return d->previewPage; }
void PreviewControl::setPreviewPage(int page)
{
    if (page < 1 || page > pageCount())
        invalid(QString("page %1").arg(page));
    // The page already shown keeps its scroll position, and no signal is sent.
    if (page == d->previewPage)
        return;
    d->previewPage = page;
    verticalScrollBar()->setValue(0);
    d->refresh();
    emit previewPageChanged(page);
}

int PreviewControl::zoom() const { return d->zoom; }
void PreviewControl::setZoom(int percent)
{
    if (percent < 10 || percent > 1000)
        invalid(QString("zoom %1").arg(percent));
    // Choosing a zoom ends fitting, even when the number stays the same.
    d->fit = false;
    if (percent == d->zoom)
        return;
    d->zoom = percent;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    d->refresh();
    emit zoomChanged(percent);
}

bool PreviewControl::zoomToFit() const { return d->fit; }
void PreviewControl::setZoomToFit(bool on)
{
    d->fit = on;
    d->refresh();
}

double PreviewControl::heightTwips() const
{
    return height() * 1440.0 / std::max(1, logicalDpiY());
}

QSize PreviewControl::sizeHint() const { return QSize(640, 800); }

namespace {
// The grey ground round the page, and how far a key or a wheel step scrolls.
constexpr int Gap = 12;
constexpr int ScrollStep = 40;
}  // namespace

QSizeF PreviewControl::Private::contentSize() const
{
    return shownPageSize() * scale() + QSizeF(2 * Gap, 2 * Gap);
}

void PreviewControl::Private::fitZoom()
{
    // The room the view has without scroll bars: a fitted page needs none.
    const QSize room = q->maximumViewportSize();
    const QSizeF page = shownPageSize() * (q->logicalDpiX() / 1440.0);
    if (page.isEmpty() || room.isEmpty())
        return;
    // The tighter direction decides. For Letter at 96 dots per inch in a room of 640 x 800, 616 /
    // 816 is 0.754 and 776 / 1056 is 0.734, so the zoom becomes 73. Rounding down keeps the page
    // from growing past the room.
    const double f = std::min((room.width() - 2 * Gap) / page.width(), (room.height() - 2 * Gap) / page.height());
    const int z = std::clamp(int(std::floor(f * 100)), 10, 1000);
    if (z != zoom) {
        zoom = z;
        emit q->zoomChanged(z);
    }
}

// After a change of the page shown, its paper, the zoom or the view's size:
// the zoom fitted when asked, the scroll ranges set to reach the whole page,
// and the view painted again. A bar that comes or goes resizes the viewport
// afterwards, and that resize comes back here.
void PreviewControl::Private::refresh()
{
    // Setting a range can show or hide a scroll bar, and handlers of zoomChanged may also lead
    // back here. The flag cuts such nested calls short.
    if (refreshing)
        return;
    refreshing = true;
    if (fit)
        fitZoom();
    const QSizeF content = contentSize();
    // A page that fits the view without bars needs none, whatever bars show now.
    const QSize room = q->maximumViewportSize();
    const bool fits = content.width() <= room.width() && content.height() <= room.height();
    // When the page fits without bars, the full room is used, so both ranges become 0 and bars
    // still showing can go away.
    const QSize view = fits ? room : q->viewport()->size();
    QScrollBar* h = q->horizontalScrollBar();
    QScrollBar* v = q->verticalScrollBar();
    h->setRange(0, std::max(0, int(std::ceil(content.width() - view.width()))));
    v->setRange(0, std::max(0, int(std::ceil(content.height() - view.height()))));
    h->setPageStep(std::max(1, view.width()));
    v->setPageStep(std::max(1, view.height()));
    h->setSingleStep(ScrollStep);
    v->setSingleStep(ScrollStep);
    refreshing = false;
    q->viewport()->update();
}

QSize PreviewControl::paintedContentSize() const { return d->contentSize().toSize(); }

// Gives the page's rectangle in viewport pixels. Painting and both point conversions use it, so
// they agree at any zoom and scroll position. Across, a narrow page is centred; downwards it
// starts below the gap and is not centred.
QRectF PreviewControl::pageArea() const
{
    const QSizeF px = d->shownPageSize() * d->scale();
    const QScrollBar* h = horizontalScrollBar();
    // Narrower than the view: centred; wider: from the scroll position.
    const double left = h->maximum() > 0 ? Gap - h->value()
                                         : std::max<double>(Gap, (viewport()->width() - px.width()) / 2);
    return QRectF(QPointF(left, Gap - verticalScrollBar()->value()), px);
}

QPointF PreviewControl::viewToPage(const QPointF& viewportPoint) const
{
    return (viewportPoint - pageArea().topLeft()) / d->scale();
}

QPointF PreviewControl::pageToView(const QPointF& twips) const
{
    return pageArea().topLeft() + twips * d->scale();
}

void PreviewControl::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(128, 128, 128));
    Page empty;
    const Page* shown = nullptr;
    if (d->previewPage >= 1 && d->previewPage <= pageCount()) {
        shown = &d->pages.at(d->previewPage - 1);
    } else {
        // No document: an empty page of the paper in use with its margins marked.
        empty.size = d->pageSize();
        empty.marginLeft = d->mL;
        empty.marginTop = d->mT;
        empty.marginRight = d->mR;
        empty.marginBottom = d->mB;
    }
    const Page& p = shown ? *shown : empty;
    const double s = d->scale();
    const QRectF area = pageArea();
    painter.fillRect(area.translated(4, 4), QColor(64, 64, 64));
    painter.fillRect(area, Qt::white);
    painter.translate(area.topLeft());
    painter.scale(s, s);
    if (shown) {
        PageRenderer::render(painter, p);
    } else {
        // Width 0 gives a line one pixel wide at any zoom, although the painter is scaled to
        // twips.
        QPen pen(QColor(0, 0, 255), 0, Qt::DashLine);
        painter.setPen(pen);
        painter.drawRect(QRectF(p.marginLeft, p.marginTop, p.size.width() - p.marginLeft - p.marginRight,
                                p.size.height() - p.marginTop - p.marginBottom));
    }
}

void PreviewControl::keyPressEvent(QKeyEvent* event)
{
    const int n = pageCount();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_PageDown:
        if (d->previewPage < n)
            setPreviewPage(d->previewPage + 1);
        break;
    case Qt::Key_PageUp:
        if (d->previewPage > 1)
            setPreviewPage(d->previewPage - 1);
        break;
    case Qt::Key_Home:
        if (n > 0)
            setPreviewPage(1);
        break;
    case Qt::Key_End:
        if (n > 0)
            setPreviewPage(n);
        break;
    case Qt::Key_Plus:
    // Accepted too, so zooming in needs no Shift where plus shares a key with the equals sign.
    case Qt::Key_Equal:
        setZoom(std::min(1000, d->zoom + 10));
        break;
    case Qt::Key_Minus:
        setZoom(std::max(10, d->zoom - 10));
        break;
    case Qt::Key_Down:
        v->setValue(v->value() + ScrollStep);
        break;
    case Qt::Key_Up:
        v->setValue(v->value() - ScrollStep);
        break;
    case Qt::Key_Right:
        h->setValue(h->value() + ScrollStep);
        break;
    case Qt::Key_Left:
        h->setValue(h->value() - ScrollStep);
        break;
    default:
        // Other keys go to the base class, and the return skips the accept below.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PreviewControl::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // Shift turns the wheel sideways; a sideways wheel (or a tilt) scrolls sideways too.
    const bool sideways = (event->modifiers() & Qt::ShiftModifier) || delta.y() == 0;
    // One notch is 120: 240 gives two steps, while 60 gives none and the event is passed on.
    const int steps = (delta.y() != 0 ? delta.y() : delta.x()) / 120;
    if (steps == 0) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        setZoom(std::clamp(d->zoom + 10 * steps, 10, 1000));
    } else {
        QScrollBar* bar = sideways ? horizontalScrollBar() : verticalScrollBar();
        // Turning the wheel away from the user gives positive steps and must lower the value,
        // hence the minus; the bar keeps the result within its range.
        bar->setValue(bar->value() - ScrollStep * steps);
    }
    event->accept();
}

void PreviewControl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new view size changes the fitted zoom and the scroll ranges, so both are worked out again.
    d->refresh();
}

void PreviewControl::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    d->refresh();
}

}  // namespace preview
