#pragma once
// The main window worked as a user at a workstation works it: keys typed at
// the end of the compose text, an entry of the menu bar chosen with the mouse
// and the keys, a tool clicked on the toolbar, the patients tree searched and
// its nodes' menus. The window of this process, or of a second workstation's
// process (tests/teststation_main.cpp), each step a line of a script.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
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
#include "XRoad.h"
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

// The line box of the patients tree's label editor, open with the keyboard; null when none is.
inline QLineEdit* labelEditor(frmEditor* w)
{
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return editor && w->patientsPage->treeViewP->isAncestorOf(editor) ? editor : nullptr;
}

// What a key or a click through the X server brought about is over: the
// label editor it found open has closed, and the boxes the commit brought up
// (once the click was over) have been answered. False when a box stayed.
inline bool settledAfterX(const QPointer<QLineEdit>& editor)
{
    if (editor)
        (void)QTest::qWaitFor([&] { return !editor || !editor->isVisible(); }, 10000);
    // The events the server sends, and a rename run from the event loop with its boxes.
    QTest::qWait(400);
    return QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 30000);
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
    } else if (verb == "new") {
        // The chosen patient's new report: the Report button, then the
        // recipients window left by Select Template, the template chosen
        // from its menu with the keys.
        clickTab(w, "tabPatients");
        const bool up = roadtest::withRecipientsWindow(
            [&] { QTest::mouseClick(w->patientsPage->cmdNewExam, Qt::LeftButton); },
            [&](frmDocTypes* d) { roadtest::leave(d, roadtest::Way::SelectTemplate, arg.split('|')); });
        settleEvents();
        if (!up || !w->currentDocument() || !w->currentDocument()->NewDocument)
            return "no new document was begun";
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
    } else if (verb == "x-node") {
        clickTab(w, "tabPatients");
        if (!nodeInView(w, arg.section('|', 0, 0), &at))
            return "the tree has no such node";
        if (!xroad::activate(w))
            return "the window did not get the keyboard";
        if (!xroad::chooseFromPopup(w->patientsPage->treeViewP->viewport(), at, arg.section('|', 1)))
            return "the node's menu has no such entry";
        // The tree runs the chosen entry from its menu timer.
        QTest::qWait(150);
        settleEvents();
    } else if (verb == "x-type") {
        QLineEdit* editor = labelEditor(w);
        if (!editor)
            return "no label editor has the keyboard";
        const QPointer<QLineEdit> open(editor);
        // The editor's text is selected whole: the keys take its place.
        if (!xroad::type(arg) || !QTest::qWaitFor([&] { return open && open->text() == arg; }, 10000))
            return "the label editor holds \"" + (open ? open->text() : QString("<closed>")) + "\"";
    } else if (verb == "x-key") {
        const QPointer<QLineEdit> editor(labelEditor(w));
        if (!xroad::key(arg))
            return "the key could not be typed";
        if (!settledAfterX(editor))
            return "a box is still up";
    } else if (verb == "x-click") {
        clickTab(w, "tabPatients");
        const QPointer<QLineEdit> editor(labelEditor(w));
        if (!nodeInView(w, arg, &at))
            return "the tree has no such node";
        // A user's click: the button comes up a moment after it went down.
        if (!xroad::click(w->patientsPage->treeViewP->viewport(), at, 1, 300))
            return "the click could not be made";
        if (!settledAfterX(editor))
            return "a box is still up";
    } else if (verb == "label") {
        PatientsTreeModel::Node* n = w->patientsPage->nodeByKey(arg.section('|', 0, 0));
        if (!n)
            return "the tree has no such node";
        if (n->text != arg.section('|', 1))
            return "the node shows \"" + n->text + "\"";
    } else if (verb == "no-document") {
        if (w->currentDocument())
            return "the document " + w->currentDocument()->FileName() + " is open";
    } else {
        return "no such step";
    }
    return {};
}

}  // namespace stationroad
