#pragma once
// The main window worked as a user at a workstation works it: keys typed at
// the end of the compose text, an entry of the menu bar chosen with the mouse
// and the keys, a tool clicked on the toolbar. The window of this process, or
// of a second workstation's process (tests/teststation_main.cpp).
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>

#include "GeometryAtSizes.h"
#include "MenuKeys.h"
#include "compose/ComposePage.h"
#include "editor/ToolRegistry.h"
#include "editor/frmEditor.h"

namespace stationroad {

// The keys typed into the compose window at the end of its text.
inline void typeAtEnd(frmEditor* w, const QString& keys)
{
    QPlainTextEdit* editor = w->composePage->txtEditor;
    QApplication::setActiveWindow(w);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, keys);
    settleEvents();
}

// The menu's title clicked on the menu bar, then its entry chosen with the
// keys. False when the title or the entry is not there.
inline bool chooseFromMenuBar(frmEditor* w, const QString& menuId, const QString& caption)
{
    QMenu* menu = w->toolMenu(menuId);
    QMenuBar* bar = w->menuBar();
    if (!menu || !bar || !bar->actions().contains(menu->menuAction()))
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    if (!menukeys::waitForOpenMenu())
        return false;
    const bool chosen = menukeys::chooseByKeys({caption});
    settleEvents();
    return chosen;
}

// The tool's button clicked on a toolbar. False when no button of it is in view or it is off.
inline bool clickToolButton(frmEditor* w, const QString& id)
{
    QAction* a = w->tools().tool(id);
    if (!a || !a->isEnabled())
        return false;
    for (QToolBar* bar : w->findChildren<QToolBar*>())
        if (QWidget* b = bar->widgetForAction(a); b && b->isVisible()) {
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            settleEvents();
            return true;
        }
    return false;
}

}  // namespace stationroad
