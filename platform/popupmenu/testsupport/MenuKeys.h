#pragma once
// Tests: the open popup menu chosen as a user does with the keyboard. Real key
// strokes go to the real menu: Down until the entry of each caption is
// highlighted, Right into its submenu, Return on the last one.
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QMenuBar;

namespace menukeys {

// The popup menu that is open now, or none.
QMenu* openMenu();
// Waits until a popup menu is open; it, or none after the time.
QMenu* waitForOpenMenu(int ms = 5000);
// The captions of the open menu's entries ("-" for a separator, "&" left out).
QStringList captionsOf(QMenu* menu);
// Chooses the entry named by its captions from the top ("Letters", "Patient
// Letters", "Normal Results Letter"). A caption not found: Esc closes every
// level and the result is false.
bool chooseByKeys(const QStringList& captions);
// The same keys without the last Return: the entry is highlighted in its open
// level and handed back (to be right-clicked, say); none when not found.
QAction* highlightByKeys(const QStringList& captions);
// Esc on every open level: nothing chosen.
void cancelByKeys();
// Opens the menu of a window's menu bar by a click on its title ("&" left
// out) and chooses the entry by its captions with the keys. False when the
// title is not there or the entry is not found.
bool chooseFromMenuBar(QMenuBar* bar, const QString& title, const QStringList& captions);

}  // namespace menukeys
