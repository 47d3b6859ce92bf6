/*
 * Prints an image file page by page through a single painter. printImageFile counts the pages,
 * lets the user choose in the dialog and sets up the printer; printPages then limits the range,
 * reads each page and draws it at its real size or smaller. Failures travel back as a result
 * value, with a text in error when the caller passed one.
 */
#include "ImagePrint.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "imaging.h"
#include "ui.h"

namespace imaging {

bool printPages(const QString& path, QPrinter& printer, int from, int to, int copies, QString* error)
{
    const int n = pageCount(path, error);
    if (n < 0)
        return false;
    // The range is cut to the pages that exist: 0 to 99 of a three-page file becomes 1 to 3, while
    // 5 to 9 leaves nothing and fails.
    from = qMax(1, from);
    to = qMin(n, to);
    if (from > to) {
        if (error)
            *error = "no pages in the range";
        return false;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error = "the printer cannot be started";
        return false;
    }
    bool first = true;
    // The whole range is repeated for each copy, giving 1, 2, 1, 2 for two copies. A count below 1
    // prints once.
    for (int c = 0; c < qMax(1, copies); ++c) {
        for (int i = from; i <= to; ++i) {
            Page page;
            if (!readPage(path, i - 1, page, error)) {
                painter.end();
                return false;
            }
            // begin() has already opened the first sheet, so a new page is asked for only from the
            // second one on.
            if (!first)
                printer.newPage();
            first = false;
            const QRect area = painter.viewport();
            // The page's size on paper from its resolution (the printer's own when it has none).
            const double xdpi = page.xdpi > 0 ? page.xdpi : printer.resolution();
            const double ydpi = page.ydpi > 0 ? page.ydpi : printer.resolution();
            double w = page.image.width() * printer.resolution() / xdpi;
            double h = page.image.height() * printer.resolution() / ydpi;
            // One factor for both sides keeps the proportions, and the limit of 1.0 prevents
            // enlarging. For example, 1700 pixels at 200 dpi take 5100 dots on a 600 dpi printer;
            // if the area is 4800 wide, the factor is at most about 0.94.
            const double shrink = qMin(1.0, qMin(area.width() / w, area.height() / h));
            w *= shrink;
            h *= shrink;
            painter.drawImage(QRectF(area.x(), area.y(), w, h), page.image);
        }
    }
    painter.end();
    return true;
}

PrintOutcome printImageFile(const QString& path, QWidget* parent, QString* error, QPrinter* target)
{
    const int n = pageCount(path, error);
    if (n < 0)
        return PrintOutcome::Failed;
    ui::PrintSettings s;
    s.printerName = ui::defaultPrinterName();
    s.minPage = 1;
    s.maxPage = n;
    s.fromPage = 1;
    s.toPage = n;
    if (!ui::PrintDialog(s, "Print", parent))
        return PrintOutcome::Cancelled;
    // A given target keeps its own printer and orientation; only the range and the copies come
    // from the dialog.
    if (target)
        return printPages(path, *target, s.fromPage, s.toPage, s.copies, error) ? PrintOutcome::Printed
                                                                               : PrintOutcome::Failed;
    QPrinter printer(QPrinter::HighResolution);
    if (!s.printerName.isEmpty())
        printer.setPrinterName(s.printerName);
    if (!printer.isValid()) {
        if (error)
            *error = "the printer " + s.printerName + " is not available";
        return PrintOutcome::Failed;
    }
    printer.setPageOrientation(s.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    return printPages(path, printer, s.fromPage, s.toPage, s.copies, error) ? PrintOutcome::Printed
                                                                           : PrintOutcome::Failed;
}

}  // namespace imaging
