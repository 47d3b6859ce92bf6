// The fax file read back with libtiff, and the engine against a fake fax
// server: scripts that record their argument vectors and play job states.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FaxEngine.h"
#include "FaxFile.h"
#include "settings.h"

using namespace fax;

namespace {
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
    EXPECT_EQ(expandHeader("RE: %u|To:%r, %y.  From: %s, %m|Page %c of %p.  %d %t ", h, 2, 3, when),
              "RE: Visit|To:Dr. Carter, 5550100.  From: Practice: Front, 5550199|Page 2 of 3.  3/5/2024 2:03 PM ");
    TIFF* tif = TIFFOpen(QFile::encodeName(dir.path() + "/doc.FMF").constData(), "r");
    ASSERT_NE(tif, nullptr);
    int dirs = 0;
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
    EXPECT_EQ(dirs, pages);
}

TEST(FaxGateway, ArgumentVectorsKeepPlaceholdersInsideOneArgument)
{
    const QStringList a = FaxGateway::arguments("sendfax -n -d {number} -c \"{company}\" {file}",
                                                {{"number", "5551234"}, {"company", "A; rm -rf / $(x)"}, {"file", "/t/a b.FMF"}});
    EXPECT_EQ(a, (QStringList{"sendfax", "-n", "-d", "5551234", "-c", "A; rm -rf / $(x)", "/t/a b.FMF"}));
}
