#pragma once
// The geometry check of a shown form at the size the program gave it and,
// when the form lets a user shrink it, once more at its smallest size (the
// size a user reaches by dragging the frame in), then back.
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QSize>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <QWidget>

#include "GeometryCheck.h"

// Posted events delivered and handled, a few rounds (a layout posts more).
inline void settleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

inline void expectGeometrySoundAtItsSizes(QWidget* window, const QStringList& allowedOverlaps = {})
{
    ASSERT_NE(window, nullptr);
    // As a user sees it: after what its last change posted (a layout's
    // request up to the window) has run.
    settleEvents();
    {
        SCOPED_TRACE("at the size it is shown");
        expectGeometrySound(window, allowedOverlaps);
    }
    const QSize shown = window->size();
    const QSize least = window->minimumSize();
    const QSize smallest(least.width() > 0 ? least.width() : shown.width(),
                         least.height() > 0 ? least.height() : shown.height());
    if (smallest == shown)
        return;
    window->resize(smallest);
    settleEvents();
    {
        SCOPED_TRACE("at its smallest size");
        expectGeometrySound(window, allowedOverlaps);
    }
    window->resize(shown);
    settleEvents();
}

// Runs the action that opens a modal window (a button's click), checks the
// window once it shows, then closes it; a fault when no window opened.
inline void expectModalGeometrySound(const std::function<void()>& open, const QStringList& allowedOverlaps = {})
{
    bool shown = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        shown = true;
        expectGeometrySoundAtItsSizes(modal, allowedOverlaps);
        modal->close();
    });
    open();
    EXPECT_TRUE(shown) << "no window opened";
}

// Clicks the tab of that caption as a user does; a fault when there is none.
inline void clickTabOf(QTabWidget* tabs, const QString& caption)
{
    QTabBar* bar = tabs->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        if (bar->isTabVisible(i) && bar->tabText(i).remove('&') == caption) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            settleEvents();
            ASSERT_EQ(tabs->currentIndex(), i) << caption.toStdString();
            return;
        }
    FAIL() << "no tab " << caption.toStdString();
}

// How a window is checked at its sizes.
struct SizesCheck {
    // Controls (or "a|b" pairs) stacked on purpose, for every window checked.
    QStringList allowedOverlaps;
    // More of them that depend on the window (its fields, say); none when unset.
    std::function<QStringList(QWidget*)> overlapsOfWindow;
    enum class Smallest {
        None,       // at the size it is shown only
        Minimum,    // also at the minimum size it declares, when a user can shrink it
        DraggedIn,  // also where dragging the frame all the way in stops: its minimum,
                    // or the size it snaps back to by its own rule
    } smallest = Smallest::Minimum;
    // How long the window takes to place its controls after a resize.
    int placesAfterMs = 0;
    // Checks of the window's own besides the geometry check, run at each size.
    std::function<QStringList(QWidget*)> moreChecks;
};

// The faults of a shown window on every tab at the size it has now and, as
// check.smallest says, at its smallest size (those lines headed "[smallest WxH]");
// the window is given its size back.
inline QStringList geometryFaultsAtItsSizes(QWidget* window, const SizesCheck& check = {})
{
    QStringList allowed = check.allowedOverlaps;
    if (check.overlapsOfWindow)
        allowed << check.overlapsOfWindow(window);
    const auto faultsNow = [&] {
        QStringList faults = geometryFaultsOnEveryTab(window, allowed);
        if (check.moreChecks)
            faults << check.moreChecks(window);
        return faults;
    };
    const auto resizeTo = [&](const QSize& size) {
        window->resize(size);
        if (check.placesAfterMs > 0)
            QTest::qWait(check.placesAfterMs);
        settleEvents();
    };
    QStringList faults = faultsNow();
    const QSize shown = window->size();
    const QSize least = window->minimumSize();
    switch (check.smallest) {
    case SizesCheck::Smallest::None:
        return faults;
    case SizesCheck::Smallest::Minimum:
        if (least == window->maximumSize() || least.isEmpty() || least == shown)
            return faults;
        resizeTo(least);
        break;
    case SizesCheck::Smallest::DraggedIn:
        resizeTo(QSize(1, 1));
        break;
    }
    if (window->size() != shown)
        for (const QString& f : faultsNow())
            faults << QString("[smallest %1x%2] ").arg(window->width()).arg(window->height()) + f;
    // Back to its size, so that the placement it stores is the one it came with.
    resizeTo(shown);
    return faults;
}

// The window's own button that leaves it without doing anything (Cancel,
// Close; a box's No or OK), clicked as a user does; its close box otherwise.
inline void closeByItsOwnButton(QWidget* window)
{
    for (const char* leave : {"Cancel", "Close", "No", "OK"})
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->isVisible() && b->isEnabled() && b->window() == window && b->text().remove('&') == leave) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
    window->close();
}

// Runs open (a click or a tool a user uses); the window it brings up, modal or
// not, is checked once shown (geometryFaultsAtItsSizes), inside then runs in
// it (opening the window's own editors, checked the same way) and it is closed
// by its own button. The faults come back headed by the window's name and
// title; "nothing opened" when no window came up.
inline QStringList geometryFaultsOfWhatOpens(const std::function<void()>& open, const SizesCheck& check = {},
                                             const std::function<void(QWidget*)>& inside = {})
{
    QWidget* modalBefore = QApplication::activeModalWidget();
    const QWidgetList before = QApplication::topLevelWidgets();
    QStringList faults{"nothing opened"};
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (seen)
            return;
        QWidget* shown = QApplication::activeModalWidget();
        if (shown == modalBefore)
            shown = nullptr;
        if (!shown)
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->isVisible() && !before.contains(t) && !qobject_cast<QMenu*>(t))
                    shown = t;
        if (!shown)
            return;
        seen = true;
        poll.stop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
        settleEvents();
        faults.clear();
        for (const QString& f : geometryFaultsAtItsSizes(shown, check))
            faults << shown->objectName() + " \"" + shown->windowTitle() + "\": " + f;
        if (inside)
            inside(shown);
        closeByItsOwnButton(shown);
    });
    poll.start();
    open();
    for (int i = 0; i < 200 && !seen; ++i)
        QTest::qWait(10);
    poll.stop();
    settleEvents();
    return faults;
}
