#pragma once
// This process's own windows worked through the X server it runs on, as a
// user's hand works them: the window manager gives a window the keyboard, the
// pointer moves onto a widget and its button goes down and up, keys are typed
// where the keyboard's focus is. Every event comes from the server, through
// the real widget's code (its focus changes, key filters and popups).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "XdoTool.h"

namespace xroad {

// This process runs on an X server (its windows are the server's).
inline bool onX() { return QGuiApplication::platformName() == "xcb"; }

inline bool xdo(const QStringList& args) { return xdotest::xdotoolRan(args); }

// The widget's window raised and given the keyboard by the window manager;
// false when it did not get it.
inline bool activate(QWidget* widget)
{
    QWidget* window = widget->window();
    return xdo({"windowactivate", "--sync", QString::number(window->winId())}) &&
           QTest::qWaitFor([&] { return window->isActiveWindow(); }, 10000);
}

// The pointer moved onto the widget's point, and the button (1 left, 3
// right) pressed and released there; with `holdMs` the button stays down
// that long before it comes up, as a user's finger does, while this
// process's windows go on.
inline bool click(QWidget* widget, const QPoint& at, int button = 1, int holdMs = 0)
{
    const QPoint global = widget->mapToGlobal(at);
    if (!xdo({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())}))
        return false;
    const QString b = QString::number(button);
    if (holdMs <= 0)
        return xdo({"click", b});
    if (!xdo({"mousedown", b}))
        return false;
    QTest::qWait(holdMs);
    return xdo({"mouseup", b});
}

// The keys of the text typed where the keyboard's focus is, at a typist's pace.
inline bool type(const QString& text) { return xdo({"type", "--delay", "60", "--", text}); }

// One key ("Return", "Escape", "alt+n") where the keyboard's focus is.
inline bool key(const QString& name) { return xdo({"key", name}); }

// The entry of the popup menu that the button brings up on the widget's
// point, chosen by a click on its caption (without "&"); false when no menu
// came up or it has no such entry (it is then closed).
inline bool chooseFromPopup(QWidget* widget, const QPoint& at, const QString& caption, int button = 3)
{
    bool offered = false, seen = false;
    QTimer poll;
    poll.setInterval(20);
    // From a timer: the menu runs its own event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        poll.stop();
        seen = true;
        for (QAction* a : menu->actions())
            if (a->text().remove('&') == caption) {
                QTest::qWait(150);  // placed by the window manager
                offered = click(menu, menu->actionGeometry(a).center());
                return;
            }
        menu->close();
    });
    poll.start();
    if (!click(widget, at, button))
        return false;
    (void)QTest::qWaitFor([&] { return seen && !QApplication::activePopupWidget(); }, 10000);
    poll.stop();
    return offered;
}

}  // namespace xroad
