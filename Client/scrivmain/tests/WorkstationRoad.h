#pragma once
// The main window worked as a user at a workstation works it: keys typed at
// the end of the compose text, an entry of the menu bar chosen with the mouse
// and the keys, a tool clicked on the toolbar, the patients tree searched and
// its nodes' menus. The window of this process, or of a second workstation's
// process (tests/teststation_main.cpp), each step a line of a script.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include "GeometryAtSizes.h"
#include "MenuKeys.h"
#include "RecipientsWindowRoad.h"
#include "TreeMenuRoad.h"
#include "TypedText.h"
#include "compose/ComposePage.h"
#include "document/CLoadedDoc.h"
#include "editor/CommandRegistry.h"
#include "editor/ToolRegistry.h"
#include "editor/WindowLayout.h"
#include "editor/frmEditor.h"
#include "patients/PatientsTab.h"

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

// The keys typed at the end of the compose text at a typist's pace, `ms`
// apart, each where the keyboard's focus is then (a box one of them brings up
// meets the others in its own event loop). Returns at once; `done` runs after
// the last key.
inline void typeAtPaceAtEnd(frmEditor* w, const QString& keys, int ms, std::function<void()> done)
{
    QPlainTextEdit* editor = w->composePage->txtEditor;
    QApplication::setActiveWindow(w);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    typedtext::typeAtPace(keys, ms, std::move(done));
}

// The keys of a fast typist, given to the window as its window system gives
// them: all of them are waiting before the first is handled, so that a box
// the first one brings up meets the others.
inline void typeInARow(frmEditor* w, const QString& keys)
{
    QPlainTextEdit* editor = w->composePage->txtEditor;
    QApplication::setActiveWindow(w);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QWindow* window = w->windowHandle();
    for (const QChar c : keys) {
        const Qt::KeyboardModifiers mods = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
        const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, mods, QString(c)));
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, mods, QString(c)));
    }
    settleEvents();
}

// The tab of the main window clicked in its tab bar.
inline void clickTab(frmEditor* w, const QString& key)
{
    QTabBar* bar = w->tabMain->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(WindowLayout::tabIndex(key)).center());
    settleEvents();
}

// The node of the patients tree with that key, scrolled into view; its place.
inline bool nodeInView(frmEditor* w, const QString& key, QPoint* at)
{
    PatientsTab* tab = w->patientsPage;
    PatientsTreeModel::Node* n = tab->nodeByKey(key);
    if (!n)
        return false;
    const QModelIndex index = tab->model()->indexOf(n);
    tab->treeViewP->scrollTo(index);
    *at = tab->treeViewP->visualRect(index).center();
    return true;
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

// The tool's button on a toolbar, in view and on; null when there is none.
inline QWidget* toolButton(frmEditor* w, const QString& id)
{
    QAction* a = w->tools().tool(id);
    if (!a || !a->isEnabled())
        return nullptr;
    for (QToolBar* bar : w->findChildren<QToolBar*>())
        if (QWidget* b = bar->widgetForAction(a); b && b->isVisible())
            return b;
    return nullptr;
}

// The tool's button clicked on a toolbar. False when no button of it is in view or it is off.
inline bool clickToolButton(frmEditor* w, const QString& id)
{
    QWidget* b = toolButton(w, id);
    if (!b)
        return false;
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    settleEvents();
    return true;
}

// One step of a workstation's script on its window (the verbs are listed in
// teststation_main.cpp; its flags are the station's own); empty when it ran,
// else why not.
inline QString runStep(frmEditor* w, roadtest::RealBoxes& boxes, const QString& step)
{
    const QString verb = step.section(' ', 0, 0);
    const QString arg = step.section(' ', 1);
    QPoint at;
    if (verb == "open") {
        w->setCurrentDocumentID(arg);
        w->ID_OPEN_EXAM();
        settleEvents();
        if (!w->currentDocument() || w->currentDocument()->FileName() != arg)
            return "the document did not open";
    } else if (verb == "type" || verb == "keys") {
        if (!w->currentDocument())
            return "no document is open";
        if (verb == "type")
            typeAtEnd(w, arg);
        else
            typeInARow(w, arg);
    } else if (verb == "pause") {
        QTest::qWait(arg.toInt());
    } else if (verb == "answer") {
        boxes.answers = arg.split('|');
    } else if (verb == "menu") {
        if (!chooseFromMenuBar(w, arg.section('|', 0, 0), arg.section('|', 1)))
            return "the menu entry could not be chosen";
    } else if (verb == "tool") {
        if (!clickToolButton(w, arg))
            return "no button of the tool is in view and on";
    } else if (verb == "search") {
        clickTab(w, "tabPatients");
        PatientsTab* tab = w->patientsPage;
        if (!treemenuroad::searchAndChooseFirst(tab, arg))
            return "no patient was found";
        tab->treeViewP->expand(tab->model()->indexOf(tab->model()->rootNode(0)));
        settleEvents();
    } else if (verb == "node") {
        clickTab(w, "tabPatients");
        if (!nodeInView(w, arg.section('|', 0, 0), &at))
            return "the tree has no such node";
        if (!treemenuroad::chooseFromNodeMenu(w->patientsPage, at, arg.section('|', 1)))
            return "the node's menu has no such entry";
    } else if (verb == "click") {
        clickTab(w, "tabPatients");
        if (!nodeInView(w, arg, &at))
            return "the tree has no such node";
        QTest::mouseClick(w->patientsPage->treeViewP->viewport(), Qt::LeftButton, {}, at);
        settleEvents();
    } else if (verb == "command") {
        // A command by its name, as a voice command or a macro's step runs it.
        if (!CommandRegistry::instance().run(arg))
            return "no such command";
        settleEvents();
    } else if (verb == "double-click") {
        clickTab(w, "tabPatients");
        if (!nodeInView(w, arg, &at))
            return "the tree has no such node";
        QTreeView* tree = w->patientsPage->treeViewP;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        settleEvents();
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        settleEvents();
    } else if (verb == "no-document") {
        if (w->currentDocument())
            return "the document " + w->currentDocument()->FileName() + " is open";
    } else {
        return "no such step";
    }
    return {};
}

}  // namespace stationroad
