#pragma once
// The router of the window's tools: a tool's ID is looked up in one routing
// table (ID -> a procedure's name in the command registry, or one of the
// window's own actions), then in the run-time families ("ID_ItemsMenu_",
// "ID_Macros_", "ID_Commands_"). Also the Commands and Macros menus, the
// menu picks armed on their timers and the visit-date box.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class frmEditor;

class CommandRouter : public QObject {
    Q_OBJECT
public:
    explicit CommandRouter(frmEditor& w);

    struct Route {
        const char* id;
        // A registry name, "@" and a private action, or null: nothing (a menu opening).
        const char* action;
    };
    static const QList<Route>& routes();

    void ActiveToolBars1_ToolClick(const QString& id);

    void vLoadCommandsMenu();
    void AddMenuCommandItem(const QString& vcmd, long referenceID, const QString& specialty);
    void RemoveMenuCommandItem(const QString& vcmd);
    void RenameMenuCommandItem(long referenceID, const QString& vcmd);
    void MacroMenuItemAdd(const QString& vcmd, long referenceID, const QString& specialty,
                          const QString& description);
    void MacroMenuItemRemove(const QString& vcmd);
    void MacroMenuItemRename(long referenceID, const QString& vcmd);
    void clearMacroMenu();
    void vRunCommandMenuItem(const QString& referenceID);
    void vVisitDateChanged(const QString& text);
    // True when the visit-date box holds a date, the one the document keeps,
    // or is not the document's to edit. Otherwise the user is told, is put
    // back in the box with its text selected, and it is false: the box is
    // left only with a date, and no save keeps the date from before.
    bool bVisitDateTaken();
    // The tab of that key chosen by the user with its tool: selected only when
    // the visit-date box holds a date it can take.
    void vUserSelectsTab(const QString& key);

    // Runs a registered procedure; false (and an error-log line) when the
    // name was never registered, a programming error the router's test catches.
    static bool runRegistered(const QString& name);

    // A menu of more items than this shows them in submenus of alphabetical
    // ranges, none holding more than this many entries.
    static constexpr int kCommandsPage = 40;

protected:
    // The visit-date box is checked as it is left, and before the user's
    // click or wheel on the tab bar selects another tab.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runPrivate(const QString& action, const QString& id);
    void addItem(const QString& menuId, const QString& itemId, const QString& caption);
    void removeItemByCaption(const QString& menuId, const QString& caption);
    // Empties a run-time menu (Commands, Macros) and forgets its items.
    void clearItems(QMenu* m);
    void openWebPage(const QString& setting, const QString& path);

    // The Commands menu keeps its items as read, in menu order; an item's
    // QAction (its tool) is made when the menu showing it is about to open or
    // when its tool is looked up. A library holds thousands of commands: making
    // them all at every load and change of library kept the user waiting.
    struct CommandItem {
        long referenceID = 0;
        QString caption;
        QPointer<QAction> action;
    };
    QMenu* commandsMenu();
    QAction* commandAction(int index);
    QAction* commandTool(const QString& id);
    // Forgets the shown entries; the next opening of the menu makes them anew.
    void commandsChanged();
    void clearCommandItems();
    // Fills menu with the items [from, to): the items themselves, or submenus
    // of ranges filled when they open.
    void fillCommands(QMenu* menu, int from, int to);
    void showCommands();
    // A submenu of a range of items; kept for the next filling of its menu
    // (making menus is what opening a long menu costs most).
    struct CommandRange {
        int from = 0;
        int to = 0;
        int generation = -1;  // the items' order it was given its range in
        bool filled = false;
    };

    frmEditor& w;
    QList<CommandItem> mCommandItems;
    QPointer<QMenu> mCommandsMenu;
    QHash<QMenu*, CommandRange> mCommandRanges;
    QHash<QMenu*, QList<QMenu*>> mRangesOf;  // each menu's range submenus, in order
    bool mCommandsShown = false;  // the menu's entries stand for the items
    int mCommandsGeneration = 0;  // counts the changes of the items' order
};
