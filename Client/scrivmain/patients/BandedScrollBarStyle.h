#pragma once
// The patients tree's vertical scroll bar, drawn by the application's style
// in bands of a few dozen rows.
//
// Qt's raster engine hands every fill of more than about 96 rows to its
// global thread pool in slices and waits for them. The style fills the bar
// (771 rows in a maximized window) with a gradient and draws its outlines in
// translucent colours, so each paint of the bar woke the pool's threads some
// ten times over for a few thousand pixels; on a busy machine most of a
// search's time was spent waiting for those threads. Drawn band by band into
// a small image, each fill stays on the painting thread. The pixels are the
// style's own: each band is the style's drawing of the whole bar, seen
// through a window of the band's rows.
#include <QImage>
#include <QProxyStyle>

class BandedScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Rows per band: a fill of up to 95 rows stays on the painting thread.
    static constexpr int kBandRows = 64;

    // Uses the application's style; `base` (taken over) when given.
    explicit BandedScrollBarStyle(QObject* parent = nullptr, QStyle* base = nullptr);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

private:
    mutable QImage mBand;
};
