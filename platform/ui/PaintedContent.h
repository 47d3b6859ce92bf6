#pragma once
// A widget that paints content of its own (a page, a picture) instead of
// holding child widgets tells how large that content is as it paints it now:
// in the widget's pixels, at the zoom in use, with any margin it keeps round
// it. It does so through a property of this name holding a QSize, either a
// Q_PROPERTY whose READ function works the size out when asked
//
//     Q_PROPERTY(QSize paintedContentSize READ paintedContentSize)
//
// or a dynamic property it keeps current with setPaintedContentSize whenever
// the content, its zoom or the widget's size changes.
//
// The widget promises that a user reaches every part of that content: either
// it is no larger than the view (the widget less its own scroll bars; a scroll
// area's viewport), or the widget's own scroll bars take the view across the
// rest: shown, enabled, and with a range (maximum - minimum) of at least the
// content's size less the view's along their direction. The scroll bars are
// the scroll area's own, or the widget's QScrollBar children (at any depth).
#include <QSize>
#include <QVariant>
#include <QWidget>

namespace ui {

inline constexpr char kPaintedContentSize[] = "paintedContentSize";

inline void setPaintedContentSize(QWidget* widget, const QSize& size)
{
    widget->setProperty(kPaintedContentSize, size);
}

// The size the widget declares; invalid when it declares none.
inline QSize paintedContentSize(const QWidget* widget)
{
    const QVariant v = widget->property(kPaintedContentSize);
    return v.isValid() && v.canConvert<QSize>() ? v.toSize() : QSize();
}

}  // namespace ui
