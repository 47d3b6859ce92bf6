#pragma once
// The image display: one page of an image file at a zoom, scrolled, with
// flip and rotate of the shown page and saving of the changes.
//
// Zoom is in percent (100: one image pixel per screen pixel). Scroll positions
// are in pixels of the zoomed page: the zoomed page's pixel at the widget's
// top-left corner. Mouse positions go out in twips.
#include <QHash>
#include <QImage>
#include <QWidget>

#include "imaging.h"

namespace imaging {

class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    // Opens the file at page 1 (nothing shown until display()); an empty path
    // clears. False, with error, when the file cannot be read.
    bool setImageFile(const QString& path);
    QString imageFile() const { return mPath; }
    QString lastError() const { return mError; }
    bool hasImage() const { return !mPage.image.isNull(); }

    void display();
    void clearDisplay();
    void refresh() { update(); }

    // 1 fits the page to the widget's width, 2 to its height.
    void fitTo(int how);
    double zoom() const { return mZoom; }
    void setZoom(double percent);

    int page() const { return mPageNo; }
    bool setPage(int page);
    int pageCount() const { return mPageCount; }

    int imageWidth() const { return mPage.image.width(); }
    int imageHeight() const { return mPage.image.height(); }
    double xResolution() const { return mPage.xdpi; }
    double yResolution() const { return mPage.ydpi; }
    int scaleWidth() const;
    int scaleHeight() const;

    int scrollX() const { return mScrollX; }
    int scrollY() const { return mScrollY; }
    void setScrollX(int x);
    void setScrollY(int y);

    // The shown page turned upside down; a quarter turn clockwise.
    void flip();
    void rotate();
    bool isModified() const { return !mChanged.isEmpty(); }
    // Writes the changed pages into the file (nothing when none changed).
    bool save();

    // The mouse cursor over the image from a cursor or picture file; false when unreadable.
    bool setCursorFile(const QString& path);

    // Screen twips per pixel (15 at 96 dpi).
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;

signals:
    // button 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt; x and y in twips.
    void mouseDown(int button, int shift, double x, double y);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    bool loadPage(int page);
    void clampScroll();
    void turnShown(Turn turn);
    QString mPath;
    QString mError;
    int mPageCount = 0;
    int mPageNo = 0;
    Page mPage;
    QHash<int, Page> mChanged;
    double mZoom = 100.0;
    int mScrollX = 0;
    int mScrollY = 0;
    bool mDisplayed = false;
    // The page scaled for the current zoom, made on the first paint after a change.
    QImage mScaled;
    double mScaledZoom = -1;
};

}  // namespace imaging
