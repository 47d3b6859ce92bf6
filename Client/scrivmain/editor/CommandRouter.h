#pragma once
// The router of the window's tools: a tool's ID is looked up in one routing
// table (ID -> a procedure's name in the command registry, or one of the
// window's own actions), then in the run-time families ("ID_ItemsMenu_",
// "ID_Macros_", "ID_Commands_"). Also the Commands and Macros menus, the
// menu picks armed on their timers and the visit-date box.
#include <QObject>
#include <QString>
#include <QStringList>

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
        // What the user is told is missing ("<what> is not available yet.").
        const char* what;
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

    // Runs a registered procedure; a missing one says "<what> is not available yet.".
    static bool runOrSay(const QString& name, const QString& what);

private:
    void runPrivate(const QString& action, const QString& id);
    void addItem(const QString& menuId, const QString& itemId, const QString& caption);
    void removeItemByCaption(const QString& menuId, const QString& caption);
    // Empties a run-time menu (Commands, Macros) and forgets its items.
    void clearItems(QMenu* m);
    void openWebPage(const QString& setting, const QString& path);
    frmEditor& w;
};
