/*
 * Reads and writes image files as lists of pages: a file that starts like a TIFF goes through
 * libtiff, others through Qt, and both end as a Page in one of the stored pixel formats. An edit
 * of a TIFF loads all its pages, changes the list and writes the whole file again through
 * TiffWriter, used in the order construct, isOpen, addPage, commit. libtiff reports errors only
 * through a process-wide handler, so its text travels in a per-thread string that is cleared
 * before an operation and read after a failure. The pixels of large pages sit in mapped memory,
 * which a small locked list hands from one page to the next.
 */
#include "imaging.h"
#include "settings.h"

#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace imaging {

namespace {
// The last libtiff error of this thread. The handler is told nothing about the caller, so a shared
// string would mix up the errors of files handled in parallel.
thread_local QString tiffMessage;

// A later message replaces an earlier one, and text beyond 511 bytes is cut off by vsnprintf.
void tiffError(const char* module, const char* fmt, va_list ap)
{
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    tiffMessage = (module ? QString::fromLocal8Bit(module) + ": " : QString()) + QString::fromLocal8Bit(buf);
}

// Without a handler of ours libtiff would print its warnings to stderr.
void tiffWarning(const char*, const char*, va_list) {}

// Must run before a file is opened. The static is initialised once even when several threads
// arrive together, so later calls cost next to nothing.
void installHandlers()
{
    static const bool done = [] {
        TIFFSetErrorHandler(tiffError);
        TIFFSetWarningHandler(tiffWarning);
        return true;
    }();
    (void)done;
}

// Empty unless a test has set it; addPage checks for that before calling it.
std::function<bool(int)>& faultHook()
{
    static std::function<bool(int)> h;
    return h;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The leading dot hides the file. isTemporaryFileName and removeStaleTemporaryFiles recognise our
// files by this prefix and ".tmp", so a change here orphans temporaries left under the old name.
const char* kTempPrefix = ".~scriv-";

// Closes the file on each way out of a function; a null handle from a failed open is allowed.
struct TiffCloser {
    TIFF* t;
    ~TiffCloser()
    {
        if (t)
            TIFFClose(t);
    }
};

// A page's pixels in memory mapped for them alone, in huge pages where the
// system grants them, and kept for the next page once let go. A 200-dpi letter
// page in grey is 3.7 MB: taken fresh from the system 4 KB at a time, its first
// writing costs some 900 page faults, which on virtual machines made up most of
// the time to show a file's first page. Pages of a file are alike in size, so
// the two last let go are kept (about 10 MB at most for such pages).
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kKeptPages = 2;

// One mapping. munmap needs base and length exactly as mmap gave them, while pixels use only start
// and usable. Whoever holds the record owns the mapping: an image, or the kept list.
struct PageMemory {
    void* base;
    size_t length;
    uchar* start;  // on a huge-page boundary
    size_t usable;
};

// Guards the kept list. Copies of a QImage share their pixels, so the last one may be let go on a
// different thread from the one that read the page.
QMutex& pageMemoryLock()
{
    static QMutex m;
    return m;
}

std::vector<PageMemory>& keptPageMemory()
{
    static std::vector<PageMemory> kept;
    return kept;
}

// QImage calls this when the last image sharing the pixels is gone. The mapping either moves into
// the kept list, marked by a null base, or is unmapped, which happens after the lock is released.
void releasePageMemory(void* info)
{
    auto* m = static_cast<PageMemory*>(info);
    {
        QMutexLocker lock(&pageMemoryLock());
        auto& kept = keptPageMemory();
        if (kept.size() < kKeptPages) {
            kept.push_back(*m);
            m->base = nullptr;
        }
    }
    if (m->base)
        munmap(m->base, m->length);
    delete m;
}

// Gives at least the asked bytes, from the kept list or newly mapped, or null when the system
// refuses. A reused block still holds an earlier page's pixels, so the caller has to write all
// rows.
PageMemory* pageMemory(size_t bytes)
{
    {
        QMutexLocker lock(&pageMemoryLock());
        auto& kept = keptPageMemory();
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            // Big enough, but not wastefully so: a request for 4 MB takes a kept block of 4 to 10
            // MB. Without the upper limit a small page could tie up the memory of a very large
            // one.
            if (it->usable >= bytes && it->usable <= 2 * bytes + kHugePage) {
                auto* m = new PageMemory(*it);
                kept.erase(it);
                return m;
            }
        }
    }
    // Room to start on a huge-page boundary.
    const size_t length = bytes + kHugePage;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    const quintptr at = reinterpret_cast<quintptr>(base);
    // Rounds up to the next multiple of 2 MB, which works because that is a power of two. A base
    // ending in 0x123000 gives a start ending in 0x200000, so 0xDD000 bytes are skipped. The skip
    // is always below 2 MB, so the extra room in length keeps usable at or above bytes.
    const quintptr start = (at + kHugePage - 1) & ~quintptr(kHugePage - 1);
    const size_t usable = length - (start - at);
    // Only advice: if it is refused the memory works the same with ordinary pages, so the result
    // is not checked.
    madvise(reinterpret_cast<void*>(start), usable, MADV_HUGEPAGE);
    return new PageMemory{base, length, reinterpret_cast<uchar*>(start), usable};
}

// An image of a page's size; small ones come from the ordinary heap.
QImage pageImage(int w, int h, QImage::Format format)
{
    // Qt wants rows padded to 4 bytes. A bilevel row of 1700 pixels gives (1700 + 31) / 32 = 54
    // words, or 216 bytes, though the pixels fill only 213. The division must come before the
    // multiplication.
    const qsizetype bpl = (qsizetype(w) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
    const size_t bytes = size_t(bpl) * size_t(h);
    // At 1700 by 2200 pixels a bilevel page needs 475,200 bytes and stays on the heap, while a
    // grey one needs 3,740,000 and is mapped.
    if (bytes < kHugePage)
        return QImage(w, h, format);
    PageMemory* m = pageMemory(bytes);
    if (!m)
        return QImage(w, h, format);
    QImage img(m->start, w, h, bpl, format, releasePageMemory, m);
    // A null image has taken no buffer and will not run the cleanup, so the mapping would leak if
    // it were not given back here.
    if (img.isNull())
        releasePageMemory(m);
    return img;
}

// Decodes the directory currently selected in t. Common layouts are copied row by row; anything
// else goes through libtiff's own RGBA conversion. On failure page.image is left alone, though the
// resolution may already be set.
bool readTiffPage(TIFF* t, Page& page, QString* error)
{
    uint32_t w = 0, h = 0;
    // These values stand where TIFFGetField finds no tag, as it then leaves its argument
    // untouched.
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    // The upper limit also keeps the 32-bit index y * w + x below from overflowing: 60000 * 60000
    // is 3.6 billion, under 4.29 billion.
    if (w == 0 || h == 0 || w > 60000 || h > 60000) {
        setError(error, "the page has no valid size");
        return false;
    }
    float xr = 0, yr = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr);
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Dots per centimetre become dots per inch: 78.74 * 2.54 is 200. Missing tags stay 0, which
    // means no known resolution.
    const double factor = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    page.xdpi = xr * factor;
    page.ydpi = yr * factor;

    const bool grey = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    QImage img;
    const tmsize_t lineSize = TIFFScanlineSize(t);
    std::vector<unsigned char> line(static_cast<size_t>(lineSize > 0 ? lineSize : 1));
    // Rows are asked for from the top down because compressed strips decode in sequence. The first
    // row that fails ends the page.
    auto readLines = [&](auto&& store) {
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(t, line.data(), y, 0) < 0)
                return false;
            store(static_cast<int>(y));
        }
        return true;
    };
    bool ok = false;
    if (grey && spp == 1 && bps == 1) {
        img = pageImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_Mono);
        ok = readLines([&](int y) { std::memcpy(img.scanLine(y), line.data(), (w + 7) / 8); });
        // The bits are left as read and the colour table says what they mean; normalised() then
        // flips them if 0 stands for black.
        if (photometric == PHOTOMETRIC_MINISWHITE)
            img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        else
            img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        img = normalised(img);
    } else if (grey && spp == 1 && (bps == 8 || bps == 16)) {
        img = pageImage(static_cast<int>(w), static_cast<int>(h),
                        bps == 8 ? QImage::Format_Grayscale8 : QImage::Format_Grayscale16);
        ok = readLines([&](int y) { std::memcpy(img.scanLine(y), line.data(), w * (bps / 8)); });
        // Stored grey has 0 as black, so a page with 0 as white is turned over.
        if (photometric == PHOTOMETRIC_MINISWHITE)
            img.invertPixels();
    } else if (photometric == PHOTOMETRIC_RGB && bps == 8 && spp >= 3 && planar == PLANARCONFIG_CONTIG) {
        img = pageImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB888);
        // Samples after the third, such as alpha, are dropped: with four samples, pixel 10 is read
        // from byte 40 and written to byte 30.
        ok = readLines([&](int y) {
            uchar* out = img.scanLine(y);
            for (uint32_t x = 0; x < w; ++x)
                std::memcpy(out + 3 * x, line.data() + spp * x, 3);
        });
    } else {
        // Palette, separate-plane and other layouts end here. It holds 4 bytes per pixel on top of
        // the image, about 15 MB for 1700 by 2200. The orientation is named because libtiff's
        // default puts the bottom row first.
        std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
        ok = TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) == 1;
        if (ok) {
            img = pageImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB888);
            for (uint32_t y = 0; y < h; ++y) {
                uchar* out = img.scanLine(static_cast<int>(y));
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t p = raster[y * w + x];
                    out[3 * x] = static_cast<uchar>(TIFFGetR(p));
                    out[3 * x + 1] = static_cast<uchar>(TIFFGetG(p));
                    out[3 * x + 2] = static_cast<uchar>(TIFFGetB(p));
                }
            }
        }
    }
    if (!ok) {
        setError(error, tiffMessage.isEmpty() ? QString("the page cannot be decoded") : tiffMessage);
        return false;
    }
    page.image = img;
    return true;
}

// Adds one page as a directory at the end of the open file.
bool writeTiffPage(TIFF* t, const Page& in, QString* error)
{
    // Leaves just the three stored formats, which is why the default case below can assume RGB888.
    const QImage img = normalised(in.image);
    if (img.isNull()) {
        setError(error, "empty page");
        return false;
    }
    const uint32_t w = static_cast<uint32_t>(img.width());
    const uint32_t h = static_cast<uint32_t>(img.height());
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    size_t bytes = 0;
    switch (img.format()) {
    case QImage::Format_Mono:
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        // Matches the table normalised() sets, 0 white and 1 black, so rows are written without
        // flipping bits.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        bytes = (w + 7) / 8;
        break;
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, img.format() == QImage::Format_Grayscale8 ? 8 : 16);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // Comes after width, sample layout and compression, because libtiff works out the strip
        // size from them.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        bytes = w * (img.format() == QImage::Format_Grayscale8 ? 1 : 2);
        break;
    default:
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        bytes = w * 3;
        break;
    }
    // Without both values no resolution tag is written, and the page reads back with 0.
    if (in.xdpi > 0 && in.ydpi > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(in.xdpi));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(in.ydpi));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // libtiff may change the buffer it is given, so it gets a copy and not the image's own row.
    // The copy also leaves out Qt's padding: 213 of 216 bytes for a bilevel row of 1700 pixels.
    std::vector<unsigned char> line(bytes);
    for (uint32_t y = 0; y < h; ++y) {
        std::memcpy(line.data(), img.constScanLine(static_cast<int>(y)), bytes);
        if (TIFFWriteScanline(t, line.data(), y, 0) < 0) {
            setError(error, tiffMessage.isEmpty() ? QString("writing failed") : tiffMessage);
            return false;
        }
    }
    // Ends this page and starts an empty directory, ready for the next addPage.
    if (!TIFFWriteDirectory(t)) {
        setError(error, tiffMessage.isEmpty() ? QString("writing failed") : tiffMessage);
        return false;
    }
    return true;
}

// Rewrites a file from its pages changed by edit.
bool rewrite(const QString& path, const std::function<bool(QList<Page>&, QString*)>& edit, QString* error)
{
    QList<Page> pages;
    if (!readAllPages(path, pages, error))
        return false;
    // Nothing has been written yet, so an edit that refuses leaves the file untouched.
    if (!edit(pages, error))
        return false;
    return writeTiff(path, pages, true, error);
}
}  // namespace

void setWriteFaultHook(std::function<bool(int)> hook) { faultHook() = std::move(hook); }

// Goes by the format alone: an 8-bit grey image holding only black and white is not bilevel.
bool isBilevel(const QImage& image)
{
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
        return true;
    return false;
}

// A null image comes back null, and writeTiffPage reports it as an empty page. The caller's image
// is not altered, since QImage copies its shared pixels before a change.
QImage normalised(const QImage& image)
{
    if (image.isNull())
        return image;
    if (isBilevel(image)) {
        QImage m = image.format() == QImage::Format_Mono ? image : image.convertToFormat(QImage::Format_Mono);
        // When index 0 is the darker colour the bits are flipped first and the fixed table set
        // afterwards. With a black, white table, a white pixel's 1 becomes 0, which the new table
        // shows as white again.
        if (m.colorCount() >= 2 && qGray(m.color(0)) < qGray(m.color(1)))
            m.invertPixels();
        m.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        return m;
    }
    if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16 ||
        image.format() == QImage::Format_RGB888)
        return image;
    // Looks at the colours, not just the format: a 32-bit picture in which red, green and blue are
    // equal throughout is kept as 8-bit grey.
    if (image.isGrayscale())
        return image.convertToFormat(QImage::Format_Grayscale8);
    return image.convertToFormat(QImage::Format_RGB888);
}

bool isTiffFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(4);
    // Little-endian and big-endian marks, each for classic TIFF and BigTIFF. The length is given
    // because the zero byte would otherwise end the string early.
    return head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4) || head == QByteArray("II+\0", 4) ||
           head == QByteArray("MM\0+", 4);
}

int pageCount(const QString& path, QString* error)
{
    installHandlers();
    if (!QFileInfo(path).isFile()) {
        setError(error, "the file does not exist");
        return -1;
    }
    if (isTiffFile(path)) {
        tiffMessage.clear();
        // Read, not mapped: counting touches a few bytes of each page's
        // directory, and a mapped file costs a page fault for each of them.
        TiffCloser c{TIFFOpen(QFile::encodeName(path).constData(), "rm")};
        if (!c.t) {
            setError(error, tiffMessage.isEmpty() ? QString("not a readable TIFF file") : tiffMessage);
            return -1;
        }
        return TIFFNumberOfDirectories(c.t);
    }
    QImageReader r(path);
    if (!r.canRead()) {
        setError(error, r.errorString());
        return -1;
    }
    return 1;
}

bool readPage(const QString& path, int index, Page& page, QString* error)
{
    installHandlers();
    page = Page();
    if (!QFileInfo(path).isFile()) {
        setError(error, "the file does not exist");
        return false;
    }
    if (isTiffFile(path)) {
        tiffMessage.clear();
        TiffCloser c{TIFFOpen(QFile::encodeName(path).constData(), "r")};
        if (!c.t) {
            setError(error, tiffMessage.isEmpty() ? QString("not a readable TIFF file") : tiffMessage);
            return false;
        }
        // The sign is tested first, since a negative index would turn into a large page number in
        // the cast. Messages count pages from 1.
        if (index < 0 || !TIFFSetDirectory(c.t, static_cast<tdir_t>(index))) {
            setError(error, QString("the file has no page %1").arg(index + 1));
            return false;
        }
        return readTiffPage(c.t, page, error);
    }
    if (index != 0) {
        setError(error, QString("the file has no page %1").arg(index + 1));
        return false;
    }
    QImageReader r(path);
    QImage img = r.read();
    if (img.isNull()) {
        setError(error, r.errorString());
        return false;
    }
    // Qt keeps dots per metre: 7874 * 0.0254 is about 200 dpi.
    page.xdpi = img.dotsPerMeterX() * 0.0254;
    page.ydpi = img.dotsPerMeterY() * 0.0254;
    page.image = normalised(img);
    return true;
}

// Opens the file again for each page. After a failure the list may hold the pages read so far, so
// callers should use it only on true.
bool readAllPages(const QString& path, QList<Page>& pages, QString* error)
{
    pages.clear();
    const int n = pageCount(path, error);
    if (n < 0)
        return false;
    for (int i = 0; i < n; ++i) {
        Page p;
        if (!readPage(path, i, p, error))
            return false;
        pages << p;
    }
    return true;
}

QString temporaryFileIn(const QString& folder)
{
    // Only makes up a name and creates nothing. The folder has to be the target's own, as rename
    // and link do not work across file systems.
    return QDir(folder).filePath(QString(kTempPrefix) + QUuid::createUuid().toString(QUuid::Id128) + ".tmp");
}

bool isTemporaryFileName(const QString& name) { return name.startsWith(kTempPrefix) && name.endsWith(".tmp"); }

int removeStaleTemporaryFiles(const QString& folder, qint64 maxAgeSeconds)
{
    int removed = 0;
    const QDateTime now = QDateTime::currentDateTime();
    // QDir passes over dot files unless Hidden is asked for.
    const auto entries = QDir(folder).entryInfoList({QString(kTempPrefix) + "*.tmp"}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& fi : entries) {
        // Age is all that tells a leftover from a file another writer is still filling, so
        // maxAgeSeconds must exceed the longest pause in a write. Files that cannot be removed are
        // not counted.
        if (fi.lastModified().secsTo(now) > maxAgeSeconds && QFile::remove(fi.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

TiffWriter::TiffWriter(const QString& target) : mTarget(target)
{
    installHandlers();
    mTemp = temporaryFileIn(QFileInfo(target).absolutePath());
    tiffMessage.clear();
    // A scan of a patient's paper: private before its first byte (the file a
    // page replaces passes its own mode on at commit).
    platform::settings::keepPrivate(mTemp);
    mTiff = TIFFOpen(QFile::encodeName(mTemp).constData(), "w");
    if (!mTiff)
        mError = tiffMessage.isEmpty() ? QString("cannot create a file in ") + QFileInfo(target).absolutePath()
                                       : tiffMessage;
}

// After a successful commit the temporary name is gone and this does nothing; on other paths it
// removes the unfinished file.
TiffWriter::~TiffWriter() { abort(); }

bool TiffWriter::isOpen() const { return mTiff != nullptr; }

bool TiffWriter::addPage(const Page& page)
{
    if (!mTiff)
        return false;
    // The hook gets the number of pages already written, which is the index of this one, counted
    // from 0.
    if (faultHook() && !faultHook()(mPages)) {
        mError = "writing failed";
        return false;
    }
    tiffMessage.clear();
    if (!writeTiffPage(static_cast<TIFF*>(mTiff), page, &mError))
        return false;
    ++mPages;
    return true;
}

bool TiffWriter::commit(bool replace)
{
    if (!mTiff)
        return false;
    // Closing writes out what libtiff still buffers, so it must come before the file gets its
    // final name.
    TIFFClose(static_cast<TIFF*>(mTiff));
    mTiff = nullptr;
    const QByteArray from = QFile::encodeName(mTemp);
    const QByteArray to = QFile::encodeName(mTarget);
    if (replace) {
        // Done before the rename, so the target never appears under its name with the wrong mode.
        if (QFileInfo::exists(mTarget))
            QFile::setPermissions(mTemp, QFile::permissions(mTarget));
        if (::rename(from.constData(), to.constData()) != 0) {
            mError = QString::fromLocal8Bit(std::strerror(errno));
            QFile::remove(mTemp);
            return false;
        }
        return true;
    }
    // A hard link never replaces an existing name: two writers cannot both win.
    if (::link(from.constData(), to.constData()) != 0) {
        // Saved at once, because removing the temporary file may change errno.
        const int e = errno;
        QFile::remove(mTemp);
        mError = e == EEXIST ? QString("the file already exists") : QString::fromLocal8Bit(std::strerror(e));
        return false;
    }
    // After the link the file has two names; dropping this one leaves the target in place.
    QFile::remove(mTemp);
    return true;
}

// May be called repeatedly: writeTiff calls it after a failed page and the destructor calls it
// again.
void TiffWriter::abort()
{
    if (mTiff) {
        TIFFClose(static_cast<TIFF*>(mTiff));
        mTiff = nullptr;
    }
    if (!mTemp.isEmpty() && QFileInfo::exists(mTemp))
        QFile::remove(mTemp);
}

bool writeTiff(const QString& path, const QList<Page>& pages, bool replace, QString* error)
{
    if (pages.isEmpty()) {
        setError(error, "no pages to write");
        return false;
    }
    TiffWriter w(path);
    if (!w.isOpen()) {
        setError(error, w.error());
        return false;
    }
    for (const Page& p : pages) {
        if (!w.addPage(p)) {
            setError(error, w.error());
            w.abort();
            return false;
        }
    }
    if (!w.commit(replace)) {
        setError(error, w.error());
        return false;
    }
    return true;
}

bool appendPages(const QString& path, const QList<Page>& pages, QString* error)
{
    // Written without replace, so if another writer creates the file after this check, the call
    // fails and does not overwrite it.
    if (!QFileInfo::exists(path))
        return writeTiff(path, pages, false, error);
    return rewrite(
        path,
        [&](QList<Page>& all, QString*) {
            all << pages;
            return true;
        },
        error);
}

bool deletePage(const QString& path, int index, QString* error)
{
    return rewrite(
        path,
        [&](QList<Page>& all, QString* e) {
            // The last page has to stay because writeTiff refuses an empty list. In a file of
            // three pages index 3 is refused as page 4.
            if (index < 0 || index >= all.size() || all.size() == 1) {
                setError(e, all.size() == 1 ? QString("the only page of a file cannot be deleted")
                                            : QString("the file has no page %1").arg(index + 1));
                return false;
            }
            all.removeAt(index);
            return true;
        },
        error);
}

QImage turned(const QImage& image, Turn turn)
{
    switch (turn) {
    case Turn::Quarter:
        // Positive angles turn clockwise, as Qt's y axis points down. Quarter turns swap width and
        // height: 1700 by 2200 becomes 2200 by 1700.
        return image.transformed(QTransform().rotate(90));
    case Turn::Half:
        return image.transformed(QTransform().rotate(180));
    case Turn::ThreeQuarters:
        return image.transformed(QTransform().rotate(270));
    case Turn::MirrorLeftRight:
        return image.mirrored(true, false);
    case Turn::MirrorTopBottom:
        return image.mirrored(false, true);
    }
    return image;
}

bool turnPage(const QString& path, int index, Turn turn, QString* error)
{
    return rewrite(
        path,
        [&](QList<Page>& all, QString* e) {
            if (index < 0 || index >= all.size()) {
                setError(e, QString("the file has no page %1").arg(index + 1));
                return false;
            }
            Page& p = all[index];
            // Turning may hand back another pixel format, so the image is brought to a stored one
            // again.
            p.image = normalised(turned(p.image, turn));
            // The resolutions follow their axes: a fax page of 204 by 98 dpi becomes 98 by 204 and
            // keeps its proportions. Half turns and mirrors leave them as they are.
            if (turn == Turn::Quarter || turn == Turn::ThreeQuarters)
                std::swap(p.xdpi, p.ydpi);
            return true;
        },
        error);
}

bool replacePage(const QString& path, int index, const Page& page, QString* error)
{
    if (isTiffFile(path)) {
        return rewrite(
            path,
            [&](QList<Page>& all, QString* e) {
                if (index < 0 || index >= all.size()) {
                    setError(e, QString("the file has no page %1").arg(index + 1));
                    return false;
                }
                all[index] = page;
                return true;
            },
            error);
    }
    // Found from the file's contents. Qt reads GIF but does not write it, so such a file is
    // refused here before a temporary is made.
    const QByteArray format = QImageReader::imageFormat(path);
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) {
        setError(error, "images of this kind cannot be written");
        return false;
    }
    const QString temp = temporaryFileIn(QFileInfo(path).absolutePath());
    QImageWriter w(temp, format);
    QImage img = page.image;
    if (page.xdpi > 0) {
        // Back to dots per metre, rounded: 200 / 0.0254 gives 7874.
        img.setDotsPerMeterX(qRound(page.xdpi / 0.0254));
        img.setDotsPerMeterY(qRound(page.ydpi / 0.0254));
    }
    if (!w.write(img)) {
        setError(error, w.errorString());
        QFile::remove(temp);
        return false;
    }
    // The new file takes over the old one's mode before the rename puts it in its place.
    QFile::setPermissions(temp, QFile::permissions(path));
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        QFile::remove(temp);
        return false;
    }
    return true;
}

// Qt loads its JPEG and GIF readers as plugins, which can be absent at run time even though the
// program starts.
bool available()
{
    const auto formats = QImageReader::supportedImageFormats();
    return formats.contains("jpeg") && formats.contains("gif") && formats.contains("bmp") &&
           !QString::fromLatin1(TIFFGetVersion()).isEmpty();
}

QString tiffVersion()
{
    // "LIBTIFF, Version 4.5.0\n..." : the number only.
    const QString text = QString::fromLatin1(TIFFGetVersion());
    const int at = text.indexOf("Version ");
    // Skips the 8 characters of "Version " and keeps the rest of that line, here "4.5.0". Without
    // that word the whole first line is returned.
    return at < 0 ? text.section('\n', 0, 0) : text.mid(at + 8).section('\n', 0, 0).trimmed();
}

// The version of the Qt library loaded at run time, which can differ from the one compiled
// against.
QString qtVersion() { return QString::fromLatin1(qVersion()); }

}  // namespace imaging
