/*
 * Drives an open popup menu with key strokes sent through QTest, asking QApplication for the
 * active popup instead of remembering it. chooseByKeys lets highlightByKeys walk down the levels
 * and then presses Return, or backs out with Esc when the walk fails. chooseFromMenuBar opens the
 * menu with a click first and then goes the same way.
 */
#include "MenuKeys.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace menukeys {

namespace {
// Every "&" goes, so "&Plan" compares equal to "Plan".
QString plain(QString caption) { return caption.remove('&'); }

QAction* entryOf(QMenu* menu, const QString& caption)
{
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isVisible() && plain(a->text()) == caption)
            return a;
    return nullptr;
}
}  // namespace

QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

QMenu* waitForOpenMenu(int ms)
{
    (void)QTest::qWaitFor([] { return openMenu() && openMenu()->isVisible(); }, ms);
    return openMenu();
}

QStringList captionsOf(QMenu* menu)
{
    QStringList out;
    if (menu)
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QString("-") : plain(a->text()));
    return out;
}

void cancelByKeys()
{
    // Ten strokes at most, so a menu that stays open cannot hold the loop; the short wait lets
    // events run before the next look.
    for (int i = 0; i < 10 && openMenu(); ++i) {
        QTest::keyClick(openMenu(), Qt::Key_Escape);
        QTest::qWait(10);
    }
}

QAction* highlightByKeys(const QStringList& captions)
{
    QMenu* menu = waitForOpenMenu();
    for (int level = 0; menu && level < captions.size(); ++level) {
        QAction* entry = entryOf(menu, captions[level]);
        if (!entry || !entry->isEnabled())
            return nullptr;
        // One round of the level at most: Down wraps at its end.
        for (int n = 0; menu->activeAction() != entry && n <= menu->actions().size(); ++n)
            QTest::keyClick(menu, Qt::Key_Down);
        // The strokes may have run out before the entry was reached, and Right would then act on
        // another entry.
        if (menu->activeAction() != entry)
            return nullptr;
        if (level == captions.size() - 1)
            return entry;
        QMenu* sub = entry->menu();
        if (!sub)
            return nullptr;
        QTest::keyClick(menu, Qt::Key_Right);
        // The next strokes go to the submenu, so it must be the active popup before its level is
        // walked.
        if (!QTest::qWaitFor([sub] { return openMenu() == sub && sub->isVisible(); }, 5000))
            return nullptr;
        menu = sub;
    }
    return nullptr;
}

bool chooseByKeys(const QStringList& captions)
{
    QAction* entry = highlightByKeys(captions);
    QMenu* menu = openMenu();
    // An entry with a submenu is no choice: "Exam" alone, with entries below it, closes the levels
    // and gives false.
    if (!entry || entry->menu() || !menu || menu->activeAction() != entry) {
        cancelByKeys();
        return false;
    }
    QTest::keyClick(menu, Qt::Key_Return);
    return true;
}

bool chooseFromMenuBar(QMenuBar* bar, const QString& title, const QStringList& captions)
{
    QAction* menu = nullptr;
    for (QAction* a : bar->actions())
        if (plain(a->text()) == title)
            menu = a;
    if (!menu)
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu).center());
    return waitForOpenMenu() && chooseByKeys(captions);
}

}  // namespace menukeys
