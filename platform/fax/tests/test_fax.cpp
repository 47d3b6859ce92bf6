// The fax file read back with libtiff, and the engine against a fake fax
// server: scripts that record their argument vectors and play job states.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QTemporaryDir>

#include "FaxEngine.h"
#include "FaxFile.h"
#include "settings.h"

using namespace fax;

namespace {
// Fonts and font metrics need a QApplication, and only one may exist, so the first call creates it
// and later calls reuse it. argc and argv are static because Qt keeps referring to them for the
// life of the application.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "test_fax";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}
}  // namespace

TEST(FaxFile, ClassFPagesWithHeader)
{
    app();
    QTemporaryDir dir;
    const QString txt = dir.path() + "/doc.txt";
    QFile f(txt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 120 lines are meant to overflow one page, so that the count and the directory loop below see
    // at least two.
    for (int i = 1; i <= 120; ++i)
        f.write(("Line " + QString::number(i) + " of the report, long enough to be seen on the page.\r\n").toUtf8());
    f.close();
    HeaderFields h{"Visit", "Dr. Carter", "5550100", "Practice: Front", "5550199"};
    int pages = 0;
    QString error;
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 3));
    ASSERT_TRUE(writeFaxFile(txt, dir.path() + "/doc.FMF", "RE: %u|To:%r, %y.  From: %s, %m|Page %c of %p.  %d %t ", h,
                             when, &pages, &error))
        << error.toStdString();
    EXPECT_GE(pages, 2);
    // Expands for page 2 of 3 regardless of the file just written. 14:03 must come out as 2:03 PM,
    // month and day without leading zeros, and the format's trailing space is kept.
    EXPECT_EQ(expandHeader("RE: %u|To:%r, %y.  From: %s, %m|Page %c of %p.  %d %t ", h, 2, 3, when),
              "RE: Visit|To:Dr. Carter, 5550100.  From: Practice: Front, 5550199|Page 2 of 3.  3/5/2024 2:03 PM ");
    TIFF* tif = TIFFOpen(QFile::encodeName(dir.path() + "/doc.FMF").constData(), "r");
    ASSERT_NE(tif, nullptr);
    int dirs = 0;
    // TIFFOpen already stands on the first directory, so the body runs before the first advance;
    // TIFFReadDirectory returns 0 after the last one.
    do {
        uint32_t w = 0, h2 = 0;
        uint16_t bps = 0, comp = 0, unit = 0;
        float xr = 0, yr = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h2);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &comp);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr);
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        EXPECT_EQ(w, 1728u);
        EXPECT_EQ(bps, 1);
        EXPECT_EQ(comp, COMPRESSION_CCITTFAX3);
        EXPECT_FLOAT_EQ(xr, 204.f);
        EXPECT_FLOAT_EQ(yr, 196.f);
        // Some black on the page: the header band and the text.
        std::vector<uint8_t> row(TIFFScanlineSize(tif));
        // Adds up the set bits of every row, the same bits that firstPage() turns into black
        // pixels.
        int black = 0;
        for (uint32_t y = 0; y < h2; ++y) {
            TIFFReadScanline(tif, row.data(), y);
            for (uint8_t b : row)
                black += __builtin_popcount(b);
        }
        EXPECT_GT(black, 1000);
        ++dirs;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    // One directory per page, so the count read back must match the one writeFaxFile() reported.
    EXPECT_EQ(dirs, pages);
}

namespace {
// Page 1 of a fax file as an image (black where the page is black).
QImage firstPage(const QString& path)
{
    // A file that cannot be opened gives a null image, which the caller has to check before
    // measuring ink.
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return {};
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    QImage img(int(w), int(h), QImage::Format_Grayscale8);
    std::vector<uint8_t> row(TIFFScanlineSize(tif));
    for (uint32_t y = 0; y < h; ++y) {
        TIFFReadScanline(tif, row.data(), y);
        uchar* out = img.scanLine(int(y));
        // The leftmost pixel sits in the highest bit of its byte: x = 10 reads byte 1 shifted
        // right by 5. A set bit becomes 0, black, and a clear one 255.
        for (uint32_t x = 0; x < w; ++x)
            out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
    TIFFClose(tif);
    return img;
}

// Counts the pixels darker than mid-grey. QRect's bottom() and right() are the last row and column
// inside the rectangle, hence the inclusive loops; the rectangle has to lie within the image.
int inkIn(const QImage& img, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixelColor(x, y).lightness() < 128 ? 1 : 0;
    return n;
}
}  // namespace

// The three cells of the page header (subject, recipient and sender, page and
// date) each keep a place of their own, whatever their lengths: none is drawn
// over another, a long one is shortened to its place, and the page count
// always shows.
TEST(FaxFile, HeaderCellsNeverOverlap)
{
    app();
    const QString format = "RE: %u|To:%r, %y.  From: %s, %m|Page %c of %p.  %d %t ";
    const QString longText = QString("Follow-up of the right knee after arthroscopy ").repeated(4);
    // The cases stretch one cell, then another, then all of them, and finally leave every field
    // empty, where the format's literal text such as "RE:" still remains.
    const struct Case {
        const char* name;
        HeaderFields fields;
    } cases[] = {
        {"short", {"Visit", "Dr. Carter", "5550100", "Practice: Front", "5550199"}},
        {"long subject", {longText, "Dr. Carter", "5550100", "Practice: Front", "5550199"}},
        {"long recipient and sender",
         {"Visit", "Dr. Susan Carter-Whitfield, Springfield Orthopaedic and Sports Medicine Associates", "12175550100",
          "Springfield Orthopaedics and Rehabilitation: Front Office and Scheduling", "12175550199"}},
        {"everything long", {longText, longText, "12175550100", longText, "12175550199"}},
        {"empty", {"", "", "", "", ""}},
    };
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 3));
    const QFont font = headerFont();
    const QFontMetrics fm(font);
    // 1080 / 1440 is 0.75, and 0.75 * 196 gives a top margin of 147 rows across the full page
    // width.
    const QRect topMargin(0, 0, 1728, int(1080 / 1440.0 * 196));
    QTemporaryDir dir;
    const QString txt = dir.path() + "/doc.txt";
    QFile f(txt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("The patient was seen today.\r\n");
    f.close();
    for (const Case& c : cases) {
        const QString expanded = expandHeader(format, c.fields, 1, 12, when);
        const QList<HeaderCell> cells = layoutHeader(expanded, font, 1728);
        // Stops here on a wrong count, because the checks below index cells 0 to 2.
        ASSERT_EQ(cells.size(), 3) << c.name;
        for (int i = 0; i < 3; ++i) {
            const HeaderCell& a = cells[i];
            EXPECT_TRUE(topMargin.contains(a.rect)) << c.name << " cell " << i;
            EXPECT_LE(fm.horizontalAdvance(a.text), a.rect.width()) << c.name << " cell " << i;
            // The matching part of the unshortened header. When it is narrower than its cell it
            // must appear unchanged, so needless shortening fails too; an exact fit is left out of
            // this check.
            const QString whole = expanded.split('|').value(i).trimmed();
            if (fm.horizontalAdvance(whole) < a.rect.width())
                EXPECT_EQ(a.text, whole) << c.name << " cell " << i;
            // Starting at i + 1 compares each pair once and no cell with itself.
            for (int j = i + 1; j < 3; ++j)
                EXPECT_FALSE(a.rect.intersects(cells[j].rect)) << c.name << " cells " << i << " and " << j;
        }
        // The right cell must keep its full text in every case, even with all other fields long.
        // Its trailing space is trimmed, unlike in the expanded string.
        EXPECT_EQ(cells[2].text, "Page 1 of 12.  3/5/2024 2:03 PM") << c.name;

        // Drawn where laid out: ink in every cell with text, none elsewhere in the top margin.
        const QString fmf = dir.path() + "/doc.FMF";
        QString error;
        // The page count is not wanted here, so null is passed for it. Each case overwrites the
        // same fax file.
        ASSERT_TRUE(writeFaxFile(txt, fmf, format, c.fields, when, nullptr, &error)) << error.toStdString();
        const QImage page = firstPage(fmf);
        ASSERT_FALSE(page.isNull());
        int inside = 0;
        for (const HeaderCell& cell : cells) {
            const int ink = inkIn(page, cell.rect);
            inside += ink;
            // Ink must be present exactly when the cell has text, so both a lost cell and a stray
            // mark in an empty one fail.
            EXPECT_EQ(ink > 0, !cell.text.isEmpty()) << c.name << ": " << cell.text.toStdString();
        }
        // The cells were checked above to lie in the margin without overlapping, so their ink adds
        // up to the margin's total only if nothing is drawn between or around them. Overlapping
        // cells would count shared ink twice.
        EXPECT_EQ(inkIn(page, topMargin), inside) << c.name << ": ink outside the cells";
    }
}

TEST(FaxGateway, ArgumentVectorsKeepPlaceholdersInsideOneArgument)
{
    // The company value holds spaces, a semicolon and shell syntax, and must arrive as one literal
    // argument. The quotes in the command text only group and are gone after the split, which
    // leaves seven arguments.
    const QStringList a = FaxGateway::arguments("sendfax -n -d {number} -c \"{company}\" {file}",
                                                {{"number", "5551234"}, {"company", "A; rm -rf / $(x)"}, {"file", "/t/a b.FMF"}});
    EXPECT_EQ(a, (QStringList{"sendfax", "-n", "-d", "5551234", "-c", "A; rm -rf / $(x)", "/t/a b.FMF"}));
}
