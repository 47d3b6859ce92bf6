/*
 * Stores a control's rectangle in twips beside its pixel geometry, with every setter going through
 * setRect so that both change together. Reading the stored twips spares repeated layout steps the
 * rounding of pixels.
 */
#include "records/TwipGeometry.h"

#include <QVariant>
#include <QWidget>

#include "Twips.h"

namespace twipgeom {

QRect rect(const QWidget* w)
{
    const QVariant v = w->property("twipRect");
    if (v.isValid())
        return v.toRect();
    // A control never placed by setRect has no property yet, so its twips are worked out from its
    // pixels.
    const QRect g = w->geometry();
    return QRect(twips::fromPixels(g.x()), twips::fromPixels(g.y()), twips::fromPixels(g.width()),
                 twips::fromPixels(g.height()));
}

void setRect(QWidget* w, int l, int t, int wd, int h)
{
    w->setProperty("twipRect", QRect(l, t, wd, h));
    // Only the pixel size is held at zero; a negative twip size stays readable for later
    // arithmetic.
    w->setGeometry(twips::toPixels(l), twips::toPixels(t), qMax(0, twips::toPixels(wd)), qMax(0, twips::toPixels(h)));
}

int left(const QWidget* w) { return rect(w).left(); }
int top(const QWidget* w) { return rect(w).top(); }
int width(const QWidget* w) { return rect(w).width(); }
int height(const QWidget* w) { return rect(w).height(); }

void setLeft(QWidget* w, int v)
{
    QRect r = rect(w);
    setRect(w, v, r.top(), r.width(), r.height());
}
void setTop(QWidget* w, int v)
{
    QRect r = rect(w);
    setRect(w, r.left(), v, r.width(), r.height());
}
void setWidth(QWidget* w, int v)
{
    QRect r = rect(w);
    setRect(w, r.left(), r.top(), v, r.height());
}
void setHeight(QWidget* w, int v)
{
    QRect r = rect(w);
    setRect(w, r.left(), r.top(), r.width(), v);
}

}  // namespace twipgeom
