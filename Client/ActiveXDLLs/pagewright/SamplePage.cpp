#include "SamplePage.h"

#include <QImage>
#include <QPainter>

#include "PreviewControl.h"

namespace pagewright {

preview::PreviewControl* makeSamplePage(QWidget* parent, const QRectF& region, const QString& objectName)
{
    auto* vs = new preview::PreviewControl(parent);
    vs->setObjectName(objectName);
    vs->startDoc();
    const double w = vs->pageWidth(), h = vs->pageHeight();
    const double l = vs->marginLeft(), t = vs->marginTop(), r = w - vs->marginRight(), b = h - vs->marginBottom();
    // The margins.
    vs->drawLine(l, t, r, t);
    vs->drawLine(r, t, r, b);
    vs->drawLine(r, b, l, b);
    vs->drawLine(l, b, l, t);
    // The step's region: a light fill drawn as a picture stretched over it.
    QImage shade(4, 4, QImage::Format_ARGB32);
    shade.fill(QColor(128, 160, 255, 110));
    vs->setRect(region.left() * w, region.top() * h, region.right() * w, region.bottom() * h);
    vs->drawPicture(shade);
    vs->endDoc();
    vs->setMinimumSize(140, 180);
    // The whole page, whatever room the step's layout gives the picture.
    vs->setZoomToFit(true);
    return vs;
}

}  // namespace pagewright
