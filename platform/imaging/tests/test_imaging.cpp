/*
 * The tests run the imaging functions against real files in a temporary folder, the image view
 * against those same files, and scanning against SANE's test device. makePage draws pages whose
 * black bar gives away their index, so after appending, turning or deleting, barLength shows which
 * page now stands where. The Env fixture gives a test its own folders and clears the scripted
 * answers, the transcript and the write fault, which are shared by the whole process. Dialogs are
 * answered from the scripted list, and the transcript shows which ones came up. Scanning tests
 * must call configure before anything that reaches SANE, and most then store options with
 * useOptions for scanToFile to pick up.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "ImagePrint.h"
#include "ImageView.h"
#include "SaneTestConfig.h"
#include "Scanner.h"
#include "imaging.h"
#include "ui.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
// QApplication keeps a reference to argc and uses argv for as long as it lives, so these have
// static storage rather than being locals of app().
int argc = 1;
char arg0[] = "test_imaging";
char* argv[] = {arg0, nullptr};
QApplication& app()
{
    // Built on the first call and never deleted, so the tests share one application and no
    // destructor runs at process exit. Widgets need it to exist before they are made.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// A page with a different mark per index, so pages can be told apart after edits.
imaging::Page makePage(QImage::Format format, int index, int w = 64, int h = 48, double dpi = 200)
{
    // Drawn in RGB888 and converted afterwards, so the same marks serve every pixel format a test
    // asks for.
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(Qt::white);
    QPainter p(&img);
    // Index 0 gives 8 pixels, index 2 gives 24. The page must be wider than the bar, or
    // neighbouring indexes would look alike.
    p.fillRect(0, 0, 8 * (index + 1), 6, Qt::black);  // a bar whose length names the page
    p.fillRect(w - 4, h - 4, 4, 4, QColor(255, 120, 120));  // the bottom-right corner marks the orientation
    p.end();
    imaging::Page page;
    // The bilevel page also passes through normalised, because tests compare it for equality with
    // what readPage returns.
    if (format == QImage::Format_Mono)
        page.image = imaging::normalised(img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither));
    else
        page.image = img.convertToFormat(format);
    page.xdpi = dpi;
    page.ydpi = dpi;
    return page;
}

// Counts dark pixels from the left edge along row 2, which lies inside the 6-pixel-high bar. The
// result is 0 when the top-left corner is not dark, as after a half turn, and the image needs at
// least three rows.
int barLength(const QImage& img)
{
    int n = 0;
    while (n < img.width() && qGray(img.pixel(n, 2)) < 100)
        ++n;
    return n;
}

// Hidden files are listed too, so a leftover temporary with a dotted name would also break the
// comparisons made with this list.
QStringList folderEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

// The zeros stand for a file that could not be opened, which no expected value in the tests
// matches.
struct TiffTags {
    int compression = 0;
    int bits = 0;
};
// Reads the tags through libtiff directly instead of through imaging, so a mistake shared by the
// imaging reader and writer cannot hide. The page counts from 0, as in readPage.
TiffTags tagsOf(const QString& path, int page)
{
    TiffTags t;
    TIFF* f = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!f)
        return t;
    TIFFSetDirectory(f, static_cast<tdir_t>(page));
    // TIFFGetField writes through untyped variable arguments, and these two tags are 16 bits wide.
    // The locals must have exactly that type; passing the int fields would fill only part of them.
    uint16_t c = 0, b = 0;
    TIFFGetField(f, TIFFTAG_COMPRESSION, &c);
    TIFFGetField(f, TIFFTAG_BITSPERSAMPLE, &b);
    t.compression = c;
    t.bits = b;
    TIFFClose(f);
    return t;
}

// The base of all fixtures here. Both folders are removed when the test object goes, so files and
// stored options do not reach the next test.
class Env : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir userSettings;
    void SetUp() override
    {
        app();
        // Set before the test body runs, so scan options stored by one test are not found by the
        // next and defaults can be checked.
        qputenv("SCRIVANA_USER_SETTINGS", userSettings.path().toLocal8Bit());
        ui::clearTranscript();
        ui::setScriptedAnswers({});
        // An empty function removes the fault hook, in case a test stopped at a failed ASSERT
        // before clearing its own.
        imaging::setWriteFaultHook({});
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

// One pixel format with the compression and bits per sample the written file must show for it.
struct ModeCase {
    const char* name;
    QImage::Format format;
    int compression;
    int bits;
};

// Env already derives from ::testing::Test, so only the parameter interface is added;
// WithParamInterface avoids a second Test base.
class TiffModes : public Env, public ::testing::WithParamInterface<ModeCase> {};

// Writes two pages in one format and checks them twice: through readPage for the pixels, and
// through tagsOf for what is really stored in the file.
TEST_P(TiffModes, PagesComeBackWithTheirPixelsResolutionAndCompression)
{
    const ModeCase c = GetParam();
    const QString file = path("round.tif");
    // The two pages differ in resolution as well as in bar length, so a resolution kept once per
    // file instead of per page would be noticed.
    QList<imaging::Page> pages = {makePage(c.format, 0, 64, 48, 200), makePage(c.format, 1, 64, 48, 300)};
    QString error;
    ASSERT_TRUE(imaging::writeTiff(file, pages, false, &error)) << error.toStdString();
    EXPECT_EQ(imaging::pageCount(file), 2);
    for (int i = 0; i < 2; ++i) {
        imaging::Page back;
        ASSERT_TRUE(imaging::readPage(file, i, back, &error)) << error.toStdString();
        EXPECT_EQ(back.image.format(), c.format);
        EXPECT_EQ(back.image.size(), QSize(64, 48));
        EXPECT_DOUBLE_EQ(back.xdpi, i == 0 ? 200 : 300);
        EXPECT_EQ(back.image, pages[i].image) << "page " << i;
        const TiffTags t = tagsOf(file, i);
        EXPECT_EQ(t.compression, c.compression);
        EXPECT_EQ(t.bits, c.bits);
    }
    // The written file must stand alone in the folder: a temporary left by the writer would appear
    // here.
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"round.tif"});
}

// Bilevel pages are expected in fax group 4 and the others in LZW. The name becomes part of the
// test's name, so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Imaging, TiffModes,
                         ::testing::Values(ModeCase{"bilevel", QImage::Format_Mono, COMPRESSION_CCITTFAX4, 1},
                                           ModeCase{"grey", QImage::Format_Grayscale8, COMPRESSION_LZW, 8},
                                           ModeCase{"grey16", QImage::Format_Grayscale16, COMPRESSION_LZW, 16},
                                           ModeCase{"colour", QImage::Format_RGB888, COMPRESSION_LZW, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Edits one file in sequence, each step building on the last. The pages start with bars of 8, 16
// and 24 pixels, and the calls count pages from 0.
TEST_F(Env, AppendDeleteAndTurnOnePageOfThree)
{
    const QString file = path("three.tif");
    ASSERT_TRUE(imaging::writeTiff(file, {makePage(QImage::Format_Grayscale8, 0), makePage(QImage::Format_Grayscale8, 1)},
                                   false));
    ASSERT_TRUE(imaging::appendPages(file, {makePage(QImage::Format_Grayscale8, 2)}));
    ASSERT_EQ(imaging::pageCount(file), 3);
    imaging::Page p;
    ASSERT_TRUE(imaging::readPage(file, 2, p));
    EXPECT_EQ(barLength(p.image), 24);

    // Turning the middle page upside down leaves the others alone.
    ASSERT_TRUE(imaging::turnPage(file, 1, imaging::Turn::Half));
    ASSERT_TRUE(imaging::readPage(file, 1, p));
    // The half turn moves the 16-pixel bar to the bottom right. The tinted corner now at the top
    // left is lighter than barLength's limit of 100, so the count stops at 0.
    EXPECT_EQ(barLength(p.image), 0);
    // White would read 255, so a value below 250 shows that the tinted mark is there.
    EXPECT_LT(qGray(p.image.pixel(1, 1)), 250);  // the marked corner is now top-left
    ASSERT_TRUE(imaging::readPage(file, 0, p));
    EXPECT_EQ(barLength(p.image), 8);

    // A quarter turn swaps width and height.
    ASSERT_TRUE(imaging::turnPage(file, 2, imaging::Turn::Quarter));
    ASSERT_TRUE(imaging::readPage(file, 2, p));
    EXPECT_EQ(p.image.size(), QSize(48, 64));

    // Removing the first page moves the others down by one: the half-turned page becomes 0 and the
    // quarter-turned one 1. The size of 64 by 48 tells the two apart.
    ASSERT_TRUE(imaging::deletePage(file, 0));
    ASSERT_EQ(imaging::pageCount(file), 2);
    ASSERT_TRUE(imaging::readPage(file, 0, p));
    EXPECT_EQ(p.image.size(), QSize(64, 48));
    EXPECT_EQ(barLength(p.image), 0);  // the turned former page 2
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"three.tif"});
}

// Lets an append break off during writing and compares the file byte by byte with its state
// before, so even a harmless rewrite of the old pages would count as a change.
TEST_F(Env, AWriteFailingHalfWayLeavesTheOldFileAndNoTemporary)
{
    const QString file = path("keep.tif");
    ASSERT_TRUE(imaging::writeTiff(file, {makePage(QImage::Format_Mono, 0), makePage(QImage::Format_Mono, 1)}, false));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // The hook is given a page index from 0 and returns whether that page may be written. The two
    // old pages must pass as 0 and 1 and the appended one fail as 2, so the fault comes after part
    // of the work is done.
    imaging::setWriteFaultHook([](int page) { return page < 2; });  // the third page fails
    QString error;
    EXPECT_FALSE(imaging::appendPages(file, {makePage(QImage::Format_Mono, 2)}, &error));
    EXPECT_FALSE(error.isEmpty());
    imaging::setWriteFaultHook({});
    // Opened again by name, so this reads whatever file now bears that name and not a handle kept
    // from before.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"keep.tif"});
}

// The third argument of writeTiff is false, and with it a file that already exists must make the
// call fail and keep its content. That content need not be a TIFF at all.
TEST_F(Env, ANewFileNeverReplacesAnExistingOne)
{
    const QString file = path("taken.tif");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("someone else's");
    f.close();
    QString error;
    EXPECT_FALSE(imaging::writeTiff(file, {makePage(QImage::Format_Grayscale8, 0)}, false, &error));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("someone else's"));
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"taken.tif"});
}

// Covers three kinds of bad input: a TIFF cut short, a file whose content does not fit its
// extension, and a path with no file.
TEST_F(Env, ACorruptFileIsReportedNotRead)
{
    const QString file = path("broken.tif");
    ASSERT_TRUE(imaging::writeTiff(file, {makePage(QImage::Format_Grayscale8, 0)}, false));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray head = f.read(8);
    f.resize(40);  // the page data and directory are gone
    f.close();
    QString error;
    imaging::Page p;
    // Reading may fail outright or give a null image; only success together with pixels breaks the
    // test.
    EXPECT_FALSE(imaging::readPage(file, 0, p, &error) && !p.image.isNull());
    EXPECT_FALSE(error.isEmpty());
    QFile g(path("garbage.jpg"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("not an image at all");
    g.close();
    // A count of -1 means the file could not be read, which keeps it apart from a real number of
    // pages.
    EXPECT_EQ(imaging::pageCount(path("garbage.jpg"), &error), -1);
    EXPECT_EQ(imaging::pageCount(path("missing.tif"), &error), -1);
}

// Only the size is compared, because JPEG does not keep exact pixel values.
TEST_F(Env, OtherImageKindsReadAsOnePage)
{
    QImage img(30, 20, QImage::Format_RGB888);
    img.fill(QColor(10, 200, 30));
    for (const char* ext : {"bmp", "jpg"}) {
        const QString file = path(QString("pic.") + ext);
        ASSERT_TRUE(img.save(file));
        EXPECT_EQ(imaging::pageCount(file), 1);
        imaging::Page p;
        ASSERT_TRUE(imaging::readPage(file, 0, p));
        EXPECT_EQ(p.image.size(), QSize(30, 20));
    }
    EXPECT_TRUE(imaging::available());
    EXPECT_FALSE(imaging::tiffVersion().isEmpty());
}

// Checks the view with a 200 by 150 window over a page of 400 by 200 and one of 100 by 300. The
// view counts pages from 1, whereas readPage counts from 0.
TEST_F(Env, ViewZoomFitAndScrollArithmetic)
{
    const QString file = path("view.tif");
    ASSERT_TRUE(imaging::writeTiff(file, {makePage(QImage::Format_Grayscale8, 0, 400, 200),
                                          makePage(QImage::Format_Grayscale8, 1, 100, 300)},
                                   false));
    imaging::ImageView v;
    v.resize(200, 150);
    ASSERT_TRUE(v.setImageFile(file));
    EXPECT_EQ(v.pageCount(), 2);
    EXPECT_EQ(v.page(), 1);
    // The width decides: 200 / 400 gives 50 percent, and the height of 200 becomes 100, which fits
    // into 150.
    v.fitTo(1);
    EXPECT_DOUBLE_EQ(v.zoom(), 50.0);
    EXPECT_EQ(v.scaleWidth(), 200);
    EXPECT_EQ(v.scaleHeight(), 100);
    v.setScrollX(30);  // the whole page is visible: nothing to scroll
    EXPECT_EQ(v.scrollX(), 0);
    v.setZoom(200);
    EXPECT_EQ(v.scaleWidth(), 800);
    // At 200 percent the page is 800 by 400, so the horizontal scroll may go up to 800 - 200 = 600
    // and 250 is kept as given.
    v.setScrollX(250);
    v.setScrollY(1000);
    EXPECT_EQ(v.scrollX(), 250);
    EXPECT_EQ(v.scrollY(), 400 - 150);  // clamped to the zoomed page
    ASSERT_TRUE(v.setPage(2));
    // For the tall page the height decides: 150 / 300 is again 50 percent.
    v.fitTo(2);
    EXPECT_DOUBLE_EQ(v.zoom(), 50.0);
    EXPECT_EQ(v.imageWidth(), 100);
    EXPECT_DOUBLE_EQ(v.xResolution(), 200);
    // The file has two pages, so page 3 is refused and page 2 stays current, as the rotation below
    // relies on.
    EXPECT_FALSE(v.setPage(3));
    // An inch has 1440 twips, so at 96 dots per inch one pixel is 15 twips.
    EXPECT_DOUBLE_EQ(v.twipsPerPixelX(), 1440.0 / v.logicalDpiX());

    // Rotate, then save: the file's page 2 is turned, page 1 untouched.
    v.rotate();
    // The quarter turn swaps 100 by 300 into 300 by 100. It changes the view and sets the modified
    // flag; the file is checked after save.
    EXPECT_EQ(v.imageWidth(), 300);
    EXPECT_TRUE(v.isModified());
    ASSERT_TRUE(v.save()) << v.lastError().toStdString();
    imaging::Page p;
    ASSERT_TRUE(imaging::readPage(file, 1, p));
    EXPECT_EQ(p.image.size(), QSize(300, 100));
    ASSERT_TRUE(imaging::readPage(file, 0, p));
    EXPECT_EQ(p.image.size(), QSize(400, 200));

    // An empty path succeeds and leaves the view without an image, unlike a path whose file is
    // missing, which fails with an error text.
    ASSERT_TRUE(v.setImageFile(QString()));
    EXPECT_FALSE(v.hasImage());
    EXPECT_FALSE(v.setImageFile(path("missing.tif")));
    EXPECT_FALSE(v.lastError().isEmpty());
}

// Prints into a PDF and counts the page objects in its raw bytes, so no real printer is involved.
TEST_F(Env, ARangeIsPrintedToPdfWithTheChosenCopies)
{
    const QString file = path("print.tif");
    QList<imaging::Page> pages;
    for (int i = 0; i < 4; ++i)
        pages << makePage(QImage::Format_Mono, i, 1700, 2200, 200);
    ASSERT_TRUE(imaging::writeTiff(file, pages, false));
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(path("out.pdf"));
    // Pages 2 and 3 in two copies make the four pages counted below.
    ui::setScriptedAnswers({"from=2;to=3;copies=2"});
    QString error;
    EXPECT_EQ(imaging::printImageFile(file, nullptr, &error, &pdf), imaging::PrintOutcome::Printed)
        << error.toStdString();
    QFile out(path("out.pdf"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray text = out.readAll();
    // The character after the word Page is part of the search, so the page tree's "/Type /Pages"
    // entry is not counted as a page.
    EXPECT_EQ(text.count("/Type /Page\n") + text.count("/Type /Page\r") + text.count("/Type /Page "), 4);
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 1);
    // The transcript holds the values the dialog opened with, which must span the whole file and
    // not the range answered.
    EXPECT_TRUE(t.first().contains("from=1;to=4")) << t.first().toStdString();

    ui::setScriptedAnswers({"<Cancel>"});
    EXPECT_EQ(imaging::printImageFile(file, nullptr, &error, &pdf), imaging::PrintOutcome::Cancelled);
}

// ---- Scanning through SANE's test device ----

class Scanning : public Env {
protected:
    // Creates the configuration folder and points SANE at it. The zero-device and error cases pass
    // their own values here.
    void configure(const QMap<QString, QString>& conf, int devices = 2)
    {
        sane = std::make_unique<sanetest::Config>(conf, devices);
        ASSERT_TRUE(sane->ok);
    }
    // Stores the options for the current user, where scanToFile finds them. The resolution of 100
    // is what the expected page widths are worked out from.
    void useOptions(const QString& source, const QString& mode = "Gray")
    {
        imaging::ScanOptions o;
        o.device = "test:0";
        o.source = source;
        o.resolution = 100;
        o.mode = mode;
        imaging::storeScanOptions(o);
    }
    // Keeps the temporary configuration folder alive until the test ends; SANE reads from it by
    // path.
    std::unique_ptr<sanetest::Config> sane;
};

// With nothing stored, the effective options must name the first device, a feeder source, 200 dpi
// and grey. After that the selection dialog must store all four answers, and a cancelled one must
// leave them as they were.
TEST_F(Scanning, TwoDevicesAreListedAndTheFeederIsTheDefault)
{
    configure({});
    const auto devices = imaging::scanDevices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].name, "test:0");
    EXPECT_TRUE(imaging::scannerAvailable());
    const imaging::ScanOptions o = imaging::effectiveScanOptions();
    EXPECT_EQ(o.device, "test:0");
    EXPECT_TRUE(imaging::isFeederSource(o.source)) << o.source.toStdString();
    EXPECT_EQ(o.resolution, 200);
    EXPECT_EQ(o.mode, "Gray");

    // The dialog's scripted answer is kept per user.
    ui::setScriptedAnswers({"device=test:1;source=Flatbed;resolution=300;mode=Color"});
    ASSERT_TRUE(imaging::selectScanner());
    const imaging::ScanOptions kept = imaging::storedScanOptions();
    EXPECT_EQ(kept.device, "test:1");
    EXPECT_EQ(kept.source, "Flatbed");
    EXPECT_EQ(kept.resolution, 300);
    EXPECT_EQ(kept.mode, "Color");
    ui::setScriptedAnswers({"<Cancel>"});
    EXPECT_FALSE(imaging::selectScanner());
    EXPECT_EQ(imaging::storedScanOptions().device, "test:1");
}

// A device count of 0 leaves the backend out of the configuration, so the list comes back empty. A
// scan must then return a non-zero status and create no file.
TEST_F(Scanning, NoDeviceMeansNoScanner)
{
    configure({}, 0);
    EXPECT_TRUE(imaging::scanDevices().isEmpty());
    EXPECT_FALSE(imaging::scannerAvailable());
    ui::setScriptedAnswers({});
    const QString file = path("none.tif");
    EXPECT_NE(imaging::scanToFile(file, 1, false), 0);
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(Scanning, TheFlatbedAsksForEachFurtherPage)
{
    configure({});
    useOptions("Flatbed");
    // Three pages need two answers, since page 1 is scanned without asking.
    ui::setScriptedAnswers({"OK", "OK"});
    const QString file = path("three.tif");
    imaging::ScanResult r;
    ASSERT_EQ(imaging::scanToFile(file, 3, false, nullptr, &r), 0) << r.message.toStdString();
    EXPECT_EQ(r.pagesScanned, 3);
    EXPECT_EQ(imaging::pageCount(file), 3);
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 2);
    EXPECT_TRUE(t[0].contains("Place page 2 of 3 on the scanner glass, then press OK.")) << t[0].toStdString();
    EXPECT_TRUE(t[1].contains("Place page 3 of 3"));
    imaging::Page p;
    ASSERT_TRUE(imaging::readPage(file, 0, p));
    EXPECT_DOUBLE_EQ(p.xdpi, 100);
    EXPECT_EQ(p.image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"three.tif"});

    // Appending one page keeps the three.
    ASSERT_EQ(imaging::scanToFile(file, 1, true, nullptr, &r), 0);
    EXPECT_EQ(imaging::pageCount(file), 4);
}

// Asks for 12 pages where the feeder holds 10. Running out is a normal end: the status is 0 and
// the 10 pages are kept.
TEST_F(Scanning, TheFeederEndsAfterItsTenPagesWithThePagesScanned)
{
    configure({});
    useOptions("Automatic Document Feeder");
    const QString file = path("feeder.tif");
    imaging::ScanResult r;
    ASSERT_EQ(imaging::scanToFile(file, 12, false, nullptr, &r), 0) << r.message.toStdString();
    EXPECT_EQ(r.pagesScanned, 10);
    EXPECT_EQ(imaging::pageCount(file), 10);
    EXPECT_TRUE(ui::transcript().isEmpty());  // no box: the feeder simply ran out
}

// A scan going on while the program is told to end (its event loops then
// return at once) still waits for each page: the pages come whole, and the
// scan ends as the feeder runs out.
TEST_F(Scanning, AScanAfterTheEndRequestWaitsForEachPage)
{
    configure({});
    useOptions("Automatic Document Feeder");
    const QString file = path("ending.tif");
    // Sent while no event loop is running, so it is the scan's own waiting that meets the request.
    QCoreApplication::exit(0);
    imaging::ScanResult r;
    // The status is checked only after the loop below has run. A failing ASSERT here would leave
    // the function and hand the end request on to later tests.
    const int status = imaging::scanToFile(file, 3, false, nullptr, &r);
    // The end request is taken back for the tests after this one.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // The zero timer ends this loop on its first pass; without it exec would not return.
    QCoreApplication::exec();
    ASSERT_EQ(status, 0) << r.message.toStdString();
    EXPECT_EQ(r.pagesScanned, 3);
    ASSERT_EQ(imaging::pageCount(file), 3);
    for (int i = 0; i < 3; ++i) {
        imaging::Page page;
        ASSERT_TRUE(imaging::readPage(file, i, page)) << i;
        // 20 mm / 25.4 * 100 is 78.7, hence 79, with 2 pixels allowed for rounding.
        EXPECT_NEAR(page.image.width(), 79, 2) << i;  // the test device's 20 mm at 100 dpi
        EXPECT_GT(page.image.height(), 0) << i;
    }
}

// A scan mode and the device settings it needs, with the image format and width the finished page
// must have.
struct FrameCase {
    const char* name;
    QString mode;
    QMap<QString, QString> conf;
    QImage::Format format;
    int width;  // pixels at 100 dpi
};

class ScanFrames : public Scanning, public ::testing::WithParamInterface<FrameCase> {};

// Scans one flatbed page per case. The height is only required to be above zero, since it is not
// known in advance for every device setting.
TEST_P(ScanFrames, EachFrameKindMakesAPage)
{
    const FrameCase c = GetParam();
    configure(c.conf);
    useOptions("Flatbed", c.mode);
    const QString file = path("frame.tif");
    imaging::ScanResult r;
    ASSERT_EQ(imaging::scanToFile(file, 1, false, nullptr, &r), 0) << r.message.toStdString();
    imaging::Page p;
    ASSERT_TRUE(imaging::readPage(file, 0, p));
    EXPECT_EQ(p.image.format(), c.format);
    EXPECT_NEAR(p.image.width(), c.width, 2);
    EXPECT_GT(p.image.height(), 0);
    // The grid picture has both dark and light pixels.
    int dark = 0, light = 0;
    // Every third pixel in both directions is enough to find both shades; a page left all white or
    // all black would fail.
    for (int y = 0; y < p.image.height(); y += 3)
        for (int x = 0; x < p.image.width(); x += 3)
            (qGray(p.image.pixel(x, y)) < 128 ? dark : light)++;
    EXPECT_GT(dark, 0);
    EXPECT_GT(light, 0);
}

// The three-pass case sends its colours separately but must end in the same format as plain
// colour. The last width comes from 110 mm / 25.4 * 100, which is 433.
INSTANTIATE_TEST_SUITE_P(
    Imaging, ScanFrames,
    // 20 mm wide at 100 dpi; the hand scanner is 11 cm wide.
    ::testing::Values(FrameCase{"grey1", "Lineart", {}, QImage::Format_Mono, 79},
                      FrameCase{"grey8", "Gray", {{"depth", "8"}}, QImage::Format_Grayscale8, 79},
                      FrameCase{"grey16", "Gray", {{"depth", "16"}}, QImage::Format_Grayscale16, 79},
                      FrameCase{"rgb", "Color", {}, QImage::Format_RGB888, 79},
                      FrameCase{"threepass", "Color", {{"three-pass", "true"}}, QImage::Format_RGB888, 79},
                      FrameCase{"unknownheight", "Gray", {{"hand-scanner", "true"}}, QImage::Format_Grayscale8, 433}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scanning, AJammedReadIsShownAndLeavesNoFile)
{
    // The status override is one of the backend's test options, so it is set together with the
    // switch that enables them.
    configure({{"read-status-code", "\"SANE_STATUS_JAMMED\""}, {"enable-test-options", "true"}});
    useOptions("Flatbed");
    const QString file = path("jam.tif");
    imaging::ScanResult r;
    // The SANE status itself is returned. The one box shown must carry its text, and no partly
    // written file may remain.
    EXPECT_EQ(imaging::scanToFile(file, 2, false, nullptr, &r), imaging::ScanJammed);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 1);
    EXPECT_TRUE(t[0].contains("Scanner")) << t[0].toStdString();
    EXPECT_TRUE(t[0].contains(imaging::saneStatusText(imaging::ScanJammed)));
}

TEST_F(Scanning, ACancelShowsNothingAndLeavesNoFile)
{
    // The slowed reads keep the scan going long enough for the timer to find it.
    configure({{"read-delay", "true"}, {"read-delay-duration", "200000"}, {"enable-test-options", "true"}});
    useOptions("Automatic Document Feeder");
    const QString file = path("cancel.tif");
    // scanToFile blocks this function, so the cancel has to come from a timer run by the scan's
    // own event handling. It looks for the visible progress dialog among the top-level windows.
    QTimer::singleShot(150, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible())
                d->cancel();
    });
    imaging::ScanResult r;
    EXPECT_EQ(imaging::scanToFile(file, 3, false, nullptr, &r), imaging::ScanCancelled);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
    // The user's own cancel is no error to report, so in contrast to the jam no box may appear.
    EXPECT_TRUE(ui::transcript().isEmpty());
}

TEST_F(Env, APageShownSmallerIsAveragedNotSampled)
{
    // One-pixel stripes: sampling would show black or white, averaging shows the mean.
    QImage grey(400, 200, QImage::Format_Grayscale8);
    // Columns alternate between 0 and 200. Thresholded to bilevel they become 0 and 255.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            grey.scanLine(y)[x] = (x % 2) ? 200 : 0;
    imaging::Page g;
    g.image = grey;
    imaging::Page m;
    m.image = imaging::normalised(grey.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither));
    // The grey mean is (0 + 200) / 2 = 100 and the bilevel one 255 / 2, about 127.
    const struct {
        const char* name;
        imaging::Page page;
        int mean;
    } cases[] = {{"grey", g, 100}, {"bilevel", m, 127}};
    for (const auto& c : cases) {
        const QString file = path(QString(c.name) + ".tif");
        ASSERT_TRUE(imaging::writeTiff(file, {c.page}, false));
        imaging::ImageView v;
        v.resize(100, 50);
        ASSERT_TRUE(v.setImageFile(file));
        // At 25 percent the 400 by 200 page fills the 100 by 50 view exactly, and each shown pixel
        // covers 4 by 4 page pixels, two dark columns and two light ones.
        v.setZoom(25);
        v.display();
        const QImage shown = v.grab().toImage();
        // One point lies close to the far corner, where an average running past the page's edge
        // would show.
        for (const QPoint at : {QPoint(10, 10), QPoint(55, 30), QPoint(98, 48)})
            EXPECT_NEAR(qGray(shown.pixel(at)), c.mean, 3) << c.name << " at " << at.x() << "," << at.y();
    }
}

TEST_F(Env, LargePagesKeepTheirPixelsWhileTheirMemoryIsUsedAgain)
{
    // Pages of a few megabytes get memory of their own, used again once let go:
    // no page may lose its pixels to another, in the file or in the view.
    const struct {
        const char* name;
        QImage::Format format;
        int w, h;
    } cases[] = {{"grey", QImage::Format_Grayscale8, 1700, 2200},
                 {"grey16", QImage::Format_Grayscale16, 1200, 1000},
                 {"colour", QImage::Format_RGB888, 1000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<imaging::Page> pages;
        // The bar is the only difference between the three pages, so pixels taken from another
        // page make the comparison fail.
        for (int i = 0; i < 3; ++i)
            pages << makePage(c.format, i, c.w, c.h);
        const QString file = path(QString(c.name) + ".tif");
        ASSERT_TRUE(imaging::writeTiff(file, pages, false));

        imaging::Page first, second, third;
        ASSERT_TRUE(imaging::readPage(file, 0, first));
        // QImage shares its data between copies, so resetting first below drops one reference
        // while kept still holds the pixels. The next two reads must not write into them.
        const QImage kept = first.image;  // a copy keeps the page's memory alive
        first = imaging::Page();
        ASSERT_TRUE(imaging::readPage(file, 1, second));
        ASSERT_TRUE(imaging::readPage(file, 2, third));
        EXPECT_EQ(kept, pages[0].image);
        EXPECT_EQ(second.image, pages[1].image);
        EXPECT_EQ(third.image, pages[2].image);

        // Two pages read after others were let go: each with memory of its own.
        second = third = imaging::Page();
        imaging::Page again0, again1;
        ASSERT_TRUE(imaging::readPage(file, 0, again0));
        ASSERT_TRUE(imaging::readPage(file, 1, again1));
        // Both images are alive here, so equal addresses would mean one buffer serving two pages.
        EXPECT_NE(again0.image.constBits(), again1.image.constBits());
        EXPECT_EQ(again0.image, pages[0].image);
        EXPECT_EQ(again1.image, pages[1].image);
        EXPECT_EQ(kept, pages[0].image);

        // Paging in the view at fit shows what a view of each page alone shows.
        imaging::ImageView v;
        v.resize(400, 500);
        ASSERT_TRUE(v.setImageFile(file));
        EXPECT_EQ(v.pageCount(), 3);
        v.display();
        // Going forward and then back returns to pages that were shown before, after others have
        // taken their place.
        for (int page : {1, 2, 3, 2, 1}) {
            ASSERT_TRUE(v.setPage(page));
            v.fitTo(2);
            // PNG is lossless, so the reference view starts from the same pixels and its picture
            // can be compared exactly.
            const QString alone = path(QString("%1-%2.png").arg(c.name).arg(page));
            ASSERT_TRUE(pages[page - 1].image.save(alone));
            imaging::ImageView reference;
            reference.resize(400, 500);
            ASSERT_TRUE(reference.setImageFile(alone));
            reference.fitTo(2);
            reference.display();
            EXPECT_EQ(v.grab().toImage(), reference.grab().toImage()) << "page " << page;
        }
    }
}

}  // namespace
