/*
 * Shows one page of an image file, zoomed and scrolled, and reports mouse presses in twips.
 * setImageFile resets the state and loadPage brings in a page; the setters then change zoom,
 * scroll or orientation and ask for a repaint. Turned pages are collected in mChanged, keyed from
 * 0 while page numbers count from 1, and reach the file only through save(). Up to 100 percent,
 * paintEvent draws from a scaled copy, which must be dropped whenever the page image changes.
 */
#include "ImageView.h"

#include <QCursor>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

namespace {
// A bilevel page as grey, eight pixels per table look-up (Qt's own conversion is
// far slower on full pages).
QImage greyOfBilevel(const QImage& mono)
{
    // The greys come from the image's own colour table, so pages come out right whether a 0 bit
    // means white or black.
    const uchar g0 = static_cast<uchar>(qGray(mono.color(0)));
    const uchar g1 = static_cast<uchar>(qGray(mono.color(1)));
    static thread_local uchar table[256][8];
    // The highest bit of a byte is its leftmost pixel. The table is refilled on each call, since
    // the two greys can differ from page to page.
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            table[b][i] = (b & (0x80 >> i)) ? g1 : g0;
    const int w = mono.width();
    QImage out(w, mono.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < mono.height(); ++y) {
        const uchar* in = mono.constScanLine(y);
        uchar* o = out.scanLine(y);
        int x = 0;
        for (; x + 8 <= w; x += 8)
            std::memcpy(o + x, table[in[x / 8]], 8);
        // Pixels left over after the last whole byte: at width 1003, the loop above copies 1000
        // and this one the last 3.
        for (; x < w; ++x)
            o[x] = table[in[x / 8]][x % 8];
    }
    return out;
}
// A grey page made smaller by averaging the source pixels under each target
// pixel: one pass over the source, several times quicker than Qt's smooth
// scaling of grey pages.
QImage shrinkGrey(const QImage& grey, int w, int h)
{
    const int sw = grey.width(), sh = grey.height();
    // The averaging below needs fewer target than source pixels both ways. Only then does each
    // target column get at least one source column, which keeps the division from meeting a zero.
    if (w >= sw || h >= sh)
        return grey.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::vector<int> column(sw);
    // Maps each source column to its target column. From 10 columns to 4, the targets receive 3,
    // 2, 3 and 2 columns. The 64-bit product cannot overflow on wide pages.
    for (int x = 0; x < sw; ++x)
        column[x] = static_cast<int>(static_cast<qint64>(x) * w / sw);
    std::vector<int> perColumn(w, 0);
    for (int x = 0; x < sw; ++x)
        ++perColumn[column[x]];
    QImage out(w, h, QImage::Format_Grayscale8);
    std::vector<quint32> sums(w);
    int sy = 0;
    for (int ty = 0; ty < h; ++ty) {
        // Source rows are shared out the same way: from 10 rows to 4, the ends are 2, 5, 7 and 10.
        // As sy runs on from one target row to the next, each source row is read once.
        const int end = static_cast<int>(static_cast<qint64>(ty + 1) * sh / h);
        std::fill(sums.begin(), sums.end(), 0u);
        const int rows = qMax(1, end - sy);
        for (; sy < end; ++sy) {
            const uchar* in = grey.constScanLine(sy);
            for (int x = 0; x < sw; ++x)
                sums[column[x]] += in[x];
        }
        uchar* o = out.scanLine(ty);
        for (int x = 0; x < w; ++x)
            o[x] = static_cast<uchar>(sums[x] / (static_cast<quint32>(perColumn[x]) * rows));
    }
    return out;
}
}  // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent)
{
    // Qt does not clear the background of such a widget, so paintEvent has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(16, 16);
}

// There are 1440 twips to an inch, so a pixel is 15 twips at 96 dpi.
double ImageView::twipsPerPixelX() const { return 1440.0 / logicalDpiX(); }
double ImageView::twipsPerPixelY() const { return 1440.0 / logicalDpiY(); }

bool ImageView::setImageFile(const QString& path)
{
    // Everything about the former file goes first, including turns not yet saved, so a file that
    // cannot be read leaves no old page behind.
    mError.clear();
    mChanged.clear();
    mPage = Page();
    mScaled = QImage();
    mScaledZoom = -1;
    mPageCount = 0;
    mPageNo = 0;
    mScrollX = mScrollY = 0;
    mPath = path;
    if (path.isEmpty()) {
        update();
        return true;
    }
    const int n = imaging::pageCount(path, &mError);
    if (n <= 0) {
        if (mError.isEmpty())
            mError = "the file holds no page";
        return false;
    }
    mPageCount = n;
    return loadPage(1);
}

bool ImageView::loadPage(int page)
{
    Page p;
    // A turned page is taken from memory and not from the file, so paging away and back keeps the
    // turn. If reading fails, the page shown before stays in place.
    if (mChanged.contains(page - 1))
        p = mChanged.value(page - 1);
    else if (!readPage(mPath, page - 1, p, &mError))
        return false;
    mPage = p;
    mPageNo = page;
    mScaled = QImage();
    mScaledZoom = -1;
    clampScroll();
    return true;
}

void ImageView::display()
{
    mDisplayed = true;
    update();
}

void ImageView::clearDisplay()
{
    mDisplayed = false;
    update();
}

void ImageView::fitTo(int how)
{
    if (mPage.image.isNull())
        return;
    // 1 fits the width and 2 the height; other values change nothing. A page 2400 pixels wide in a
    // view of 600 gets a zoom of 25.
    if (how == 1)
        setZoom(100.0 * width() / mPage.image.width());
    else if (how == 2)
        setZoom(100.0 * height() / mPage.image.height());
}

void ImageView::setZoom(double percent)
{
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(percent > 0))
        return;
    mZoom = percent;
    clampScroll();
    update();
}

bool ImageView::setPage(int page)
{
    if (page < 1 || page > mPageCount)
        return false;
    if (page == mPageNo)
        return true;
    const bool ok = loadPage(page);
    update();
    return ok;
}

int ImageView::scaleWidth() const { return static_cast<int>(std::lround(mPage.image.width() * mZoom / 100.0)); }
int ImageView::scaleHeight() const { return static_cast<int>(std::lround(mPage.image.height() * mZoom / 100.0)); }

void ImageView::clampScroll()
{
    // The offsets count scaled pixels. A page 2000 wide in a view of 600 scrolls from 0 to 1400,
    // and a page smaller than the view stays at 0.
    mScrollX = qBound(0, mScrollX, qMax(0, scaleWidth() - width()));
    mScrollY = qBound(0, mScrollY, qMax(0, scaleHeight() - height()));
}

void ImageView::setScrollX(int x)
{
    mScrollX = x;
    clampScroll();
    update();
}

void ImageView::setScrollY(int y)
{
    mScrollY = y;
    clampScroll();
    update();
}

void ImageView::turnShown(Turn turn)
{
    if (mPage.image.isNull())
        return;
    mPage.image = normalised(turned(mPage.image, turn));
    // A quarter turn exchanges width and height, so the resolutions must change places too, or a
    // page with unequal ones would get a wrong size on paper.
    if (turn == Turn::Quarter || turn == Turn::ThreeQuarters)
        std::swap(mPage.xdpi, mPage.ydpi);
    mChanged.insert(mPageNo - 1, mPage);
    // The scaled copy is checked only against the zoom, which a turn does not alter, so it has to
    // be dropped by hand.
    mScaled = QImage();
    mScaledZoom = -1;
    clampScroll();
    update();
}

void ImageView::flip() { turnShown(Turn::Half); }
void ImageView::rotate() { turnShown(Turn::Quarter); }

bool ImageView::save()
{
    if (mChanged.isEmpty())
        return true;
    bool ok = true;
    // A TIFF file is read in full, its changed pages are exchanged, and all pages are written
    // again. Other files have just the page at index 0 replaced.
    if (isTiffFile(mPath)) {
        QList<Page> pages;
        ok = readAllPages(mPath, pages, &mError);
        if (ok) {
            for (auto it = mChanged.cbegin(); it != mChanged.cend(); ++it)
                if (it.key() < pages.size())
                    pages[it.key()] = it.value();
            ok = writeTiff(mPath, pages, true, &mError);
        }
    } else {
        ok = replacePage(mPath, 0, mChanged.value(0, mPage), &mError);
    }
    // The changes are forgotten only after a successful write, so a failed save can be tried
    // again.
    if (ok)
        mChanged.clear();
    return ok;
}

bool ImageView::setCursorFile(const QString& path)
{
    QPixmap pm(path);
    if (pm.isNull())
        return false;
    setCursor(QCursor(pm));
    return true;
}

void ImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!mDisplayed || mPage.image.isNull())
        return;
    if (mZoom <= 100.0) {
        // Scaled down once per zoom, then only copied.
        if (mScaledZoom != mZoom || mScaled.isNull()) {
            const QImage& src = mPage.image;
            // Bilevel pages become grey first, as averaging black and white pixels needs the
            // shades in between.
            const QImage base = src.format() == QImage::Format_Mono ? greyOfBilevel(src) : src;
            // At a very small zoom the size could round to 0, which would give an empty image and
            // a division by zero in shrinkGrey.
            const int w = qMax(1, scaleWidth()), h = qMax(1, scaleHeight());
            mScaled = base.format() == QImage::Format_Grayscale8
                          ? shrinkGrey(base, w, h)
                          : base.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            mScaledZoom = mZoom;
        }
        p.drawImage(QPoint(0, 0), mScaled, QRect(mScrollX, mScrollY, width(), height()));
        return;
    }
    // Above 100 percent only the visible part of the original is enlarged, which avoids holding a
    // huge scaled copy. At 200 percent, a scroll of 300 and a view 600 wide take 300 source pixels
    // starting at 150.
    const double f = mZoom / 100.0;
    const QRectF source(mScrollX / f, mScrollY / f, width() / f, height() / f);
    p.drawImage(QRectF(0, 0, width(), height()), mPage.image, source);
}

void ImageView::mousePressEvent(QMouseEvent* e)
{
    int button = 0;
    if (e->button() == Qt::LeftButton)
        button = 1;
    else if (e->button() == Qt::RightButton)
        button = 2;
    else if (e->button() == Qt::MiddleButton)
        button = 4;
    // The modifiers add up as bits: Shift 1, Ctrl 2, Alt 4, so Shift with Ctrl gives 3.
    int shift = 0;
    if (e->modifiers() & Qt::ShiftModifier)
        shift |= 1;
    if (e->modifiers() & Qt::ControlModifier)
        shift |= 2;
    if (e->modifiers() & Qt::AltModifier)
        shift |= 4;
    emit mouseDown(button, shift, e->position().x() * twipsPerPixelX(), e->position().y() * twipsPerPixelY());
}

}  // namespace imaging
