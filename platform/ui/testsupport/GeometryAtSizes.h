#pragma once
// The geometry check of a shown form at the size the program gave it and,
// when the form lets a user shrink it, once more at its smallest size (the
// size a user reaches by dragging the frame in), then back.
#include <QApplication>
#include <QSize>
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
