#pragma once
// The geometry check of a shown form at the size the program gave it and,
// when the form lets a user shrink it, once more at its smallest size (the
// size a user reaches by dragging the frame in), then back.
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSize>
#include <QTest>
#include <QTimer>
#include <functional>
#include <QWidget>

#include "GeometryCheck.h"

inline void expectGeometrySoundAtItsSizes(QWidget* window, const QStringList& allowedOverlaps = {})
{
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();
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
    QApplication::processEvents();
    {
        SCOPED_TRACE("at its smallest size");
        expectGeometrySound(window, allowedOverlaps);
    }
    window->resize(shown);
    QApplication::processEvents();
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

// The faults of a shown window on every tab at the size it has now and, when
// atSmallest is set and a user can make it smaller, at the smallest size it
// allows (those lines marked "[smallest]"); the window is given its size back.
inline QStringList geometryFaultsAtItsSizes(QWidget* window, const QStringList& allowedOverlaps, bool atSmallest)
{
    QStringList faults = geometryFaultsOnEveryTab(window, allowedOverlaps);
    const QSize shown = window->size();
    const QSize least = window->minimumSize();
    if (atSmallest && least != window->maximumSize() && !least.isEmpty() && least != shown) {
        window->resize(least);
        QApplication::processEvents();
        for (const QString& f : geometryFaultsOnEveryTab(window, allowedOverlaps))
            faults << "[smallest] " + f;
        window->resize(shown);
        QApplication::processEvents();
    }
    return faults;
}

// The window's own Close or Cancel button, as a user leaves it; its close box otherwise.
inline void closeByItsOwnButton(QWidget* window)
{
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        const QString text = b->text().remove('&');
        if (b->isVisible() && b->isEnabled() && (text == "Close" || text == "Cancel")) {
            b->click();
            return;
        }
    }
    window->close();
}

// Runs open (a click or a tool a user uses); the window it brings up, modal or
// not, is checked once shown (geometryFaultsAtItsSizes), inside then runs in
// it (opening the window's own editors, checked the same way) and it is closed
// by its own button. The faults come back headed by the window's title;
// "nothing opened" when no window came up.
inline QStringList geometryFaultsOfWhatOpens(const std::function<void()>& open, const QStringList& allowedOverlaps = {},
                                             const std::function<void(QWidget*)>& inside = {}, bool atSmallest = true)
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
        faults.clear();
        for (const QString& f : geometryFaultsAtItsSizes(shown, allowedOverlaps, atSmallest))
            faults << shown->windowTitle() + ": " + f;
        if (inside)
            inside(shown);
        closeByItsOwnButton(shown);
    });
    poll.start();
    open();
    for (int i = 0; i < 200 && !seen; ++i)
        QTest::qWait(10);
    poll.stop();
    return faults;
}
