#pragma once
// The geometry check of a shown form at the size the program gave it and,
// when the form lets a user shrink it, once more at its smallest size (the
// size a user reaches by dragging the frame in), then back.
#include <QApplication>
#include <QSize>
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
