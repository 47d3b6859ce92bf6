/*
 * Paints a scroll bar strip by strip through one small reused image. For each strip the base style
 * draws the whole bar, shifted so that only the strip's rows land in the image, which is then
 * copied to its place. Other controls, and painters whose result could not be matched exactly, go
 * straight to the base style.
 */
#include "patients/BandedScrollBarStyle.h"

#include <QApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <cmath>

namespace {
QStyle* applicationStyleCopy()
{
    // A style of the application's kind of our own: the proxy owns its base.
    QStyle* app = QApplication::style();
    return app ? QStyleFactory::create(app->name()) : nullptr;
}
}  // namespace

BandedScrollBarStyle::BandedScrollBarStyle(QObject* parent, QStyle* base)
    : QProxyStyle(base ? base : applicationStyleCopy())
{
    setParent(parent);
}

void BandedScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                              QPainter* painter, const QWidget* widget) const
{
    const QPaintDevice* device = painter ? painter->device() : nullptr;
    const qreal dpr = device ? device->devicePixelRatio() : 1.0;
    // Whole device pixels per logical pixel, and a painter that only moves:
    // otherwise the band's pixels could not be those of the whole drawing.
    const bool plain = !device || control != CC_ScrollBar || !option || dpr != std::floor(dpr) ||
                       painter->transform().type() > QTransform::TxTranslate || painter->opacity() != 1.0 ||
                       painter->compositionMode() != QPainter::CompositionMode_SourceOver;
    // At a pixel ratio of 2 a band is 64 / 2 = 32 logical rows, again 64 device rows. The minimum
    // of 1 keeps the loop below advancing.
    const int bandRows = plain ? 0 : std::max(1, int(kBandRows / dpr));
    const QRect r = option ? option->rect : QRect();
    if (plain || r.height() <= bandRows || r.width() <= 0) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QSize size(int(r.width() * dpr), int(bandRows * dpr));
    // The image survives between paints and is replaced only when the bar's width or the pixel
    // ratio changes.
    if (mBand.size() != size || mBand.devicePixelRatio() != dpr) {
        mBand = QImage(size, QImage::Format_ARGB32_Premultiplied);
        mBand.setDevicePixelRatio(dpr);
    }
    for (int y = r.top(); y <= r.bottom(); y += bandRows) {
        // The last band may be shorter: 150 rows at ratio 1 give 64, 64 and 22.
        const int rows = std::min(bandRows, r.bottom() + 1 - y);
        // Without clearing, translucent strokes would blend with the previous band's pixels.
        mBand.fill(Qt::transparent);
        {
            QPainter band(&mBand);
            band.setRenderHints(painter->renderHints());
            band.setFont(painter->font());
            band.setPen(painter->pen());
            band.setBrush(painter->brush());
            band.setLayoutDirection(painter->layoutDirection());
            band.translate(-r.left(), -y);
            QProxyStyle::drawComplexControl(control, option, &band, widget);
        }
        // The target point is in logical pixels, the source rectangle in the image's device
        // pixels.
        painter->drawImage(QPoint(r.left(), y), mBand, QRect(0, 0, size.width(), int(rows * dpr)));
    }
}
