/*
 * Holds one window at a time within size limits given in twips, keeping its former limits in a
 * single static record until they are put back.
 */
#include "modFormSubclass.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace {
struct Kept {
    // Becomes null when the window is destroyed, so restore() then only clears the record; active
    // still tells that one was in use.
    QPointer<QWidget> window;
    QSize minimum;
    QSize maximum;
    bool active = false;
};

Kept& kept()
{
    static Kept k;
    return k;
}

int toPixels(long twips, double dpi)
{
    const double perPixel = dpi > 0 ? 1440.0 / dpi : 15.0;
    return static_cast<int>(std::lround(twips / perPixel));
}

void restore(Kept& k)
{
    if (k.window) {
        k.window->setMinimumSize(k.minimum);
        k.window->setMaximumSize(k.maximum);
    }
    k = Kept();
}
}  // namespace

void vSubclassForm(QWidget* window, long minWidth, long minHeight, long maxWidth, long maxHeight)
{
    if (!window)
        return;
    Kept& k = kept();
    if (k.active && k.window != window)
        restore(k);  // one window at a time: the earlier one gets its own limits back
    // A second call for the same window changes its limits without overwriting the original ones
    // kept here.
    if (!k.active) {
        k.window = window;
        k.minimum = window->minimumSize();
        k.maximum = window->maximumSize();
        k.active = true;
    }
    QScreen* s = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const double dpiX = s ? s->logicalDotsPerInchX() : 96.0;
    const double dpiY = s ? s->logicalDotsPerInchY() : 96.0;
    const QSize minimum(toPixels(minWidth, dpiX), toPixels(minHeight, dpiY));
    // A maximum below the minimum is raised to it.
    const QSize maximum(std::max(minimum.width(), toPixels(maxWidth, dpiX)),
                        std::max(minimum.height(), toPixels(maxHeight, dpiY)));
    window->setMinimumSize(minimum);
    window->setMaximumSize(maximum);
}

void vUnsubclassForm(QWidget* window)
{
    Kept& k = kept();
    if (!k.active)
        return;
    // A null window releases whichever one is held.
    if (window && k.window && k.window != window)
        return;
    restore(k);
}
