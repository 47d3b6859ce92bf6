#pragma once
// A text pasted into a line box as a user pastes it: put on the clipboard,
// then a click into the box and Ctrl+V, Shift+Insert, or the Paste of the
// box's own context menu (brought up by a right click that comes through the
// window, as a mouse's does, and chosen by its caption); or the text dropped
// onto the box from another program.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QString>
#include <QTest>
#include <QWindow>

#include "RealInput.h"

namespace pasteroad {

enum class Way { CtrlV, ShiftInsert, Menu, Drop };

inline const char* nameOf(Way way)
{
    switch (way) {
    case Way::CtrlV: return "Ctrl+V";
    case Way::ShiftInsert: return "Shift+Insert";
    case Way::Menu: return "the menu's Paste";
    case Way::Drop: return "a drop";
    }
    return "";
}

// False when the way could not be taken (no menu came up, or it had no Paste).
inline bool paste(QLineEdit* box, const QString& text, Way way)
{
    if (way == Way::Drop) {
        QMimeData data;
        data.setText(text);
        const QPointF at(2, box->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(box, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(box, &drop);
        return drop.isAccepted();
    }
    QApplication::clipboard()->setText(text);
    // A click into a window makes it the active one (the window manager's
    // part, done here, also when an activation still pending takes it away).
    QWidget* window = box->window();
    const auto clickInto = [&] {
        QCoreApplication::processEvents();
        if (!window->isActiveWindow()) {
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window))
                return false;
        }
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        return window->isActiveWindow() && window->isAncestorOf(QApplication::focusWidget());
    };
    if (!clickInto() && !clickInto())
        return false;
    if (way == Way::CtrlV) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        return true;
    }
    if (way == Way::ShiftInsert) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert, Qt::ShiftModifier);
        return true;
    }
    const QString caption = "Paste\t" + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    PopupChooser choose({caption});
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, box->mapTo(window, box->rect().center()));
    const bool chosen = QTest::qWaitFor([&] { return choose.levelsChosen() == 1; }, 3000);
    if (!chosen)
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    (void)QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 3000);
    return chosen;
}

}  // namespace pasteroad
