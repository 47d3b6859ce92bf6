/*
 * Converts lengths between twips and pixels at the primary screen's density, and switches the
 * application-wide wait cursor.
 */
#include "startup/mainModuleProcs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>



double twipsPerPixel()
{
    QScreen* s = QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
    // twipsToPixels divides by this result, so it must stay above zero.
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

int pixelsToTwips(int pixels) { return static_cast<int>(std::lround(pixels * twipsPerPixel())); }
int twipsToPixels(double twips) { return static_cast<int>(std::lround(twips / twipsPerPixel())); }

void setHourglass()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Replacing the top cursor keeps repeated calls from deepening Qt's override stack.
    if (!QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::changeOverrideCursor(Qt::WaitCursor);
}

void setNormalPointer()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Pops every override, including any pushed by other code.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}
