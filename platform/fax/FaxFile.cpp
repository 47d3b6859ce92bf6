/*
 * Turns a text file into a multi-page, black-and-white TIFF with Group 3 compression at fax
 * resolution. The text is paginated first, because the header on each page can name the total.
 * Each page is then rendered, stretched to the fax raster, given its header cells, reduced to one
 * bit per pixel and written as a TIFF directory of its own. Header text is expanded before it is
 * split into cells, so the cells are measured with their final contents.
 */
#include "FaxFile.h"

#include <tiffio.h>

#include <QFile>
#include <QFontMetrics>
#include <QFontDatabase>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTextStream>

#include "PreviewControl.h"

namespace fax {

namespace {
constexpr int kWidth = 1728;
constexpr double kXdpi = 204.0, kYdpi = 196.0;
}

QFont headerFont()
{
    QFont f(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    // Sized in pixels, not points, so the text keeps its height whatever the device's resolution
    // and fits the 34-pixel header lines.
    f.setPixelSize(22);
    return f;
}

// Splits the text at '|' into left, centre and right; missing cells are empty and further ones are
// ignored. Left and right share the first line, while the centre has the second to itself.
QList<HeaderCell> layoutHeader(const QString& expanded, const QFont& font, int pageWidth)
{
    const QStringList cells = expanded.split('|');
    const QFontMetrics fm(font);
    constexpr int side = 40, gap = 30, top = 18, lineHeight = 34;
    const int usable = pageWidth - 2 * side;
    const QString left = cells.value(0).trimmed(), centre = cells.value(1).trimmed(),
                  right = cells.value(2).trimmed();
    // The right cell is measured first, up to half the line, and the left gets the rest. On a
    // 1728-pixel page usable is 1648: a right text 200 wide gets 202, leaving 1416 for the left,
    // which ends at 1456, 30 short of the right cell at 1486.
    const int rightWidth = std::min(fm.horizontalAdvance(right) + 2, usable / 2);
    const int leftWidth = usable - rightWidth - gap;
    // Shortened with room to spare: the "..." sign may come from another
    // font whose strokes reach past its advance.
    const int spare = fm.averageCharWidth();
    auto fit = [&](const QString& text, int width) {
        return fm.horizontalAdvance(text) <= width ? text : fm.elidedText(text, Qt::ElideRight, width - spare);
    };
    QList<HeaderCell> out;
    out << HeaderCell{QRect(side, top, leftWidth, lineHeight), fit(left, leftWidth),
                      int(Qt::AlignLeft | Qt::AlignVCenter)};
    out << HeaderCell{QRect(side, top + lineHeight, usable, lineHeight), fit(centre, usable),
                      int(Qt::AlignHCenter | Qt::AlignVCenter)};
    out << HeaderCell{QRect(side + usable - rightWidth, top, rightWidth, lineHeight), fit(right, rightWidth),
                      int(Qt::AlignRight | Qt::AlignVCenter)};
    return out;
}

// Works in a single pass, so a percent sign inside a field's value is not expanded again. "Page %c
// of %p" on page 2 of 3 gives "Page 2 of 3".
QString expandHeader(const QString& format, const HeaderFields& f, int page, int pages, const QDateTime& when)
{
    QString out;
    for (int i = 0; i < format.size(); ++i) {
        // A lone '%' at the very end has no code after it and is kept as text.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        const QChar c = format[++i];
        switch (c.toLatin1()) {
        case 'u': out += f.subject; break;
        case 'r': out += f.recipient; break;
        case 'y': out += f.number; break;
        case 's': out += f.senderCompany; break;
        case 'm': out += f.senderFax; break;
        case 'c': out += QString::number(page); break;
        case 'p': out += QString::number(pages); break;
        // The C locale keeps date and time the same on every machine: 5 March 2024, 14:07 gives
        // 3/5/2024 and 2:07 PM.
        case 'd': out += QLocale::c().toString(when.date(), "M/d/yyyy"); break;
        case 't': out += QLocale::c().toString(when.time(), "h:mm AP"); break;
        case '%': out += '%'; break;
        // An unknown code stays in the text as it was written, percent sign included.
        default: out += '%'; out += c; break;
        }
    }
    return out;
}

bool writeFaxFile(const QString& textFile, const QString& faxFile, const QString& headerFormat,
                  const HeaderFields& fields, const QDateTime& when, int* pages, QString* error)
{
    QFile in(textFile);
    // The text is read before the TIFF is opened for writing, so an unreadable source leaves an
    // existing fax file untouched.
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "Cannot read " + textFile + ": " + in.errorString();
        return false;
    }
    const QString text = QString::fromUtf8(in.readAll());
    // Lay the text out on a Letter page with a fixed-pitch font; the header
    // lines are drawn afterwards into the top margin of each page image.
    preview::PreviewControl vs;
    vs.startDoc();
    vs.setMarginTop(1080);
    vs.setMarginBottom(720);
    vs.setMarginLeft(720);
    vs.setMarginRight(720);
    vs.setFontName(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    vs.setFontSize(10);
    QString body = text;
    // Line ends are first brought to "\n", or the later replacement would turn "\r\n" into
    // "\r\r\n". One final newline is dropped so that it adds no empty line: "a\r\nb\n" becomes
    // "a\r\nb".
    body.replace("\r\n", "\n");
    if (body.endsWith('\n'))
        body.chop(1);
    vs.writeParagraph(body.replace('\n', "\r\n"));
    vs.endDoc();
    // Even if the layout reports no page, one is written, carrying the header.
    const int count = std::max(1, vs.pageCount());

    const QByteArray path = QFile::encodeName(faxFile);
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif) {
        if (error)
            *error = "Cannot write " + faxFile;
        return false;
    }
    for (int p = 1; p <= count; ++p) {
        // The page at fax resolution: 8.5 in wide at 204 dpi is 1734 px; the fax width is 1728.
        QImage img = vs.pageImage(p, int(kYdpi)).convertToFormat(QImage::Format_RGB32);
        // 11 inches at 196 dpi make 2156 rows.
        const int height = int(11.0 * kYdpi);
        QImage page(kWidth, height, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            // The inner block ends the painter before the page image is converted below.
            QPainter painter(&page);
            // The page was rendered at the vertical resolution; scaling it to the full width
            // allows for fax pixels being narrower than they are tall.
            painter.drawImage(QRect(0, 0, kWidth, height), img);
            const QFont f = headerFont();
            painter.setFont(f);
            painter.setPen(Qt::black);
            // Each cell in its own place: sender, recipient and page count
            // must all be legible on the receiving machine.
            for (const HeaderCell& cell :
                 layoutHeader(expandHeader(headerFormat, fields, p, count, when), f, kWidth))
                painter.drawText(cell.rect, cell.alignment, cell.text);
        }
        // A plain threshold keeps the strokes solid; a diffusing dither would scatter dots around
        // grey edges.
        const QImage mono = page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        // The tags are set again for each page, since TIFFWriteDirectory starts a fresh directory.
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
        // Zero means white here, so a set bit is black, which the row loop below has to supply.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        // Concerns the stored bytes only: libtiff reverses the bits as it writes, so the rows
        // handed over stay most significant bit first, as in Format_Mono.
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(kXdpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(kYdpi));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // The whole page is a single strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        // Page numbers in the tag count from 0, so the first of three pages is stored as 0 and 3.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, p - 1, count);
        TIFFSetField(tif, TIFFTAG_SOFTWARE, "Scrivana");
        // Qt's mono image: 1 = the second colour of its table. Write 1 for black.
        const bool blackIsOne = mono.color(1) == QColor(Qt::black).rgb();
        // 1728 pixels fill exactly 216 bytes, so inverting a row touches no padding bits.
        QByteArray row((kWidth + 7) / 8, 0);
        bool ok = true;
        for (int y = 0; y < height && ok; ++y) {
            const uchar* src = mono.constScanLine(y);
            for (int i = 0; i < row.size(); ++i)
                row[i] = char(blackIsOne ? src[i] : ~src[i]);
            // Rows go in from top to bottom, as compressed data is written in sequence; the first
            // failure ends the loop through ok.
            ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
        }
        if (!ok || !TIFFWriteDirectory(tif)) {
            TIFFClose(tif);
            if (error)
                *error = "Cannot write page " + QString::number(p) + " of " + faxFile;
            return false;
        }
    }
    TIFFClose(tif);
    // The page count is handed out only once all pages are written; the caller may pass null.
    if (pages)
        *pages = count;
    return true;
}

}  // namespace fax
