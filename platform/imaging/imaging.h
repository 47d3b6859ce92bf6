#pragma once
// Image files: multi-page TIFF through libtiff (page count, read, write,
// append, delete, turn or mirror a page), BMP, JPEG and GIF through Qt's
// readers.
//
// Every write goes to a hidden temporary file in the target's folder and is
// renamed into place only once complete: a failure leaves the old file as it
// was and no temporary behind. Bilevel pages are stored CCITT G4, grey and
// colour pages LZW; each page keeps its resolution.
#include <QImage>
#include <QList>
#include <QString>
#include <functional>

namespace imaging {

struct Page {
    QImage image;       // Format_Mono (bilevel), Format_Grayscale8/16 (grey) or Format_RGB888 (colour)
    double xdpi = 0;    // 0 when the file names none
    double ydpi = 0;
};

// The file's pages: TIFF pages, or 1 for another readable image; -1 when unreadable.
int pageCount(const QString& path, QString* error = nullptr);
// One page, counted from 0.
bool readPage(const QString& path, int index, Page& page, QString* error = nullptr);
bool readAllPages(const QString& path, QList<Page>& pages, QString* error = nullptr);
// True when the file starts like a TIFF.
bool isTiffFile(const QString& path);

// A new file with these pages. Without replace an existing file is never overwritten.
bool writeTiff(const QString& path, const QList<Page>& pages, bool replace, QString* error = nullptr);
// Pages added at the end; a missing file is written anew.
bool appendPages(const QString& path, const QList<Page>& pages, QString* error = nullptr);
bool deletePage(const QString& path, int index, QString* error = nullptr);
enum class Turn { Quarter, Half, ThreeQuarters, MirrorLeftRight, MirrorTopBottom };
QImage turned(const QImage& image, Turn turn);
bool turnPage(const QString& path, int index, Turn turn, QString* error = nullptr);
// Replaces one page of a TIFF; a single-page file of another kind is written
// again in its own format.
bool replacePage(const QString& path, int index, const Page& page, QString* error = nullptr);

// Kinds of page the TIFF writer keeps apart.
bool isBilevel(const QImage& image);
// The image in one of the three stored formats.
QImage normalised(const QImage& image);

// A page file being written: pages go to a hidden temporary file beside the
// target; commit renames it into place, anything else removes it.
class TiffWriter {
public:
    explicit TiffWriter(const QString& target);
    ~TiffWriter();
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;
    bool isOpen() const;
    bool addPage(const Page& page);
    int pagesWritten() const { return mPages; }
    // Without replace the rename fails when the target exists.
    bool commit(bool replace);
    void abort();
    QString error() const { return mError; }
    QString temporaryPath() const { return mTemp; }

private:
    QString mTarget;
    QString mTemp;
    void* mTiff = nullptr;
    int mPages = 0;
    QString mError;
};

// Name of a temporary file in folder: hidden, and matching no attachment name.
QString temporaryFileIn(const QString& folder);
bool isTemporaryFileName(const QString& name);
// Removes temporary files of ours older than maxAgeSeconds from folder.
int removeStaleTemporaryFiles(const QString& folder, qint64 maxAgeSeconds);

// Test hook: called before each page is written; returning false makes that write fail.
void setWriteFaultHook(std::function<bool(int pageIndex)> hook);

// TIFF, JPEG, GIF and BMP can all be read.
bool available();
QString tiffVersion();
QString saneVersion();
QString qtVersion();

}  // namespace imaging
