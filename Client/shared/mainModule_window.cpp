/*
 * Saves and restores a window's size, position and state through the settings store, and measures
 * the least size a hand-placed form needs. Pixels are turned into twips on saving and back on
 * restoring, with positions counted from the top left of the window's screen, so both directions
 * must use the same screen origin and scale. Restoring ends in gKeepWindowOnScreen, which corrects
 * the result against the area that is really free.
 */
#include "mainModule_window.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "settings.h"

namespace {
const char* const kApp = "scrivmain.exe";

QScreen* screenOf(QWidget* form)
{
    QScreen* s = form ? form->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

double twipsPerPixelX(QScreen* s)
{
    // 1440 twips make an inch, so 96 dots per inch give 15 twips per pixel, which is also the
    // fallback when no usable resolution is known.
    const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

double twipsPerPixelY(QScreen* s)
{
    const double dpi = s ? s->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

// A stored number; the fallback when the key is absent or no number.
double storedNumber(const QString& section, const QString& key, double fallback, bool* found = nullptr)
{
    bool ok = false;
    const double v = GetSetting(kApp, section, key, QString()).trimmed().toDouble(&ok);  // C form always
    const bool good = ok && std::isfinite(v);
    if (found)
        *found = good;
    return good ? v : fallback;
}

QString numberText(double v)
{
    return QString::number(v, 'g', 15);
}
}  // namespace

bool gRestoreWindowPlacement(QWidget* form, const QString& section)
{
    if (!form)
        return false;
    // An unreadable state counts as none stored rather than stopping the caller.
    const double stateValue = storedNumber(section, "chld1WindowState", -999);
    const long state = std::lround(stateValue);
    // Saving writes only 0 or 2, but 1 is read as maximised too. The -999 fallback and other
    // values leave the window untouched.
    if (state == 1 || state == 2) {
        form->setWindowState((form->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return true;
    }
    if (state != 0)
        return false;

    // Must come before the resize: gKeepWindowOnScreen does nothing while one of these states is
    // set.
    form->setWindowState(form->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    QScreen* scr = screenOf(form);
    const QRect area = scr ? scr->geometry() : QRect(0, 0, 1024, 768);
    const double tx = twipsPerPixelX(scr);
    const double ty = twipsPerPixelY(scr);
    const double screenW = area.width() * tx;
    const double screenH = area.height() * ty;

    // A missing size falls back to the window's present one. On a screen 768 pixels high at 96 dpi
    // the limit is 768 * 15 = 11520 twips.
    const double height = std::min(storedNumber(section, "chld1Height", form->height() * ty), screenH);
    const double width = std::min(storedNumber(section, "chld1Width", form->width() * tx), screenW);
    double left = storedNumber(section, "chld1Left", (form->x() - area.x()) * tx);
    double top = storedNumber(section, "chld1Top", (form->y() - area.y()) * ty);
    // The store holds positions as 16-bit numbers: one beyond that range comes
    // from a desktop of several screens and cannot be trusted.
    const bool leftUnusable = left < -32768 || left > 32767;
    // Both tests come before negative values are set to 0: -300 ends at the edge, but -40000 has
    // to centre the window.
    const bool topUnusable = top < -32768 || top > 32767;
    left = std::round(left);
    top = std::round(top);
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    // A left edge within 10 twips of the screen's right edge counts as off screen. On 28800 twips,
    // 28795 is replaced for a window 12000 wide by 14400 - 6000 = 8400.
    if (leftUnusable || left + 10 > screenW)
        left = screenW / 2 - width / 2;
    if (topUnusable || top + 10 > screenH)
        top = screenH / 2 - height / 2;

    // A stored size of zero or less still gives one pixel.
    form->resize(std::max(1L, std::lround(width / tx)), std::max(1L, std::lround(height / ty)));
    form->move(area.x() + static_cast<int>(std::lround(left / tx)), area.y() + static_cast<int>(std::lround(top / ty)));
    gKeepWindowOnScreen(form);
    return true;
}

void gKeepWindowOnScreen(QWidget* form)
{
    if (!form || (form->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        return;
    QScreen* scr = screenOf(form);
    if (!scr)
        return;
    const QRect avail = scr->availableGeometry();
    // Zero until the window manager has put a frame round the window.
    const QSize frame = form->frameGeometry().size() - form->geometry().size();
    const QSize room = (avail.size() - frame).expandedTo(form->minimumSize());
    if (form->width() > room.width() || form->height() > room.height())
        form->resize(form->size().boundedTo(room));
    // A window's position is its frame's.
    const QRect outer(form->pos(), form->size() + frame);
    // QRect::right() is the last pixel inside, hence the + 1. With 0 to 1279 free, a window 800
    // wide at 700 moves to 480. The outer max lets the left edge win when the window is wider than
    // the room.
    const int left = std::max(avail.left(), std::min(outer.left(), avail.right() + 1 - outer.width()));
    const int top = std::max(avail.top(), std::min(outer.top(), avail.bottom() + 1 - outer.height()));
    if (QPoint(left, top) != outer.topLeft())
        form->move(left, top);
}

void gSaveWindowPlacement(QWidget* form, const QString& section, double width, double height, double left,
                          double top)
{
    if (!form)
        return;
    const Qt::WindowStates st = form->windowState();
    if (st & Qt::WindowMinimized)
        return;
    const bool maximised = st & (Qt::WindowMaximized | Qt::WindowFullScreen);
    SaveSetting(kApp, section, "chld1WindowState", maximised ? "2" : "0");
    // The size and position stored earlier stay as they are, as a maximised window's own would
    // replace the normal ones.
    if (maximised)
        return;
    SaveSetting(kApp, section, "chld1Width", numberText(width));
    SaveSetting(kApp, section, "chld1Height", numberText(height));
    SaveSetting(kApp, section, "chld1Left", numberText(left));
    SaveSetting(kApp, section, "chld1Top", numberText(top));
}

void gSaveWindowPlacement(QWidget* form, const QString& section)
{
    if (!form)
        return;
    QScreen* scr = screenOf(form);
    const QRect area = scr ? scr->geometry() : QRect();
    const double tx = twipsPerPixelX(scr);
    const double ty = twipsPerPixelY(scr);
    // Subtracting the screen's origin is the reverse of what gRestoreWindowPlacement adds.
    gSaveWindowPlacement(form, section, std::round(form->width() * tx), std::round(form->height() * ty),
                         std::round((form->x() - area.x()) * tx), std::round((form->y() - area.y()) * ty));
}

QSize contentMinimumSize(const QWidget* form)
{
    if (!form)
        return {};
    QRect content;
    for (const QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Children of a form not yet shown report isHidden() as well, so only those hidden by an
        // explicit call are skipped.
        if (w->isWindow() || w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QMenuBar*>(w) ||
            qobject_cast<const QStatusBar*>(w) || (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            continue;
        content |= w->geometry();
    }
    if (content.isEmpty())
        return {};
    const int margin = std::max(0, content.left());
    // right() is inclusive: controls from 12 to 411 need 411 + 1 + 12 = 424 pixels. The left
    // margin serves for the bottom too.
    return {content.right() + 1 + margin, content.bottom() + 1 + margin};
}
