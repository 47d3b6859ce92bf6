#pragma once
// The window's designed menus and tool strips, built into its tool registry:
// the menu bar is the strip "Menu", "General", "Dates" and "DocumentToolbar"
// are tool bars, the four tab tools one exclusive group "MainTab". Every
// tool's trigger goes to the router with the tool's ID. Also the per-user
// layout file: the window's state and each strip's tools (never the entries
// made at run time), read at the load and written at exit.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QToolBar;
class frmEditor;

class EditorToolbar : public QObject {
    Q_OBJECT
public:
    explicit EditorToolbar(frmEditor& w);

    // Builds every designed tool once, in the designed places.
    void build();
    // Tools of a designed tool bar in the designed order ("|" a separator).
    static QStringList designedStrip(const QString& name);
    static QStringList stripNames();
    // Category and description as the designed layout stores them.
    static QString category(const QString& id);
    static QString description(const QString& id);

    QToolBar* strip(const QString& name) const { return mStrips.value(name); }
    QMenu* menu(const QString& id) const { return mMenus.value(id); }
    QMenuBar* menuBar() const;
    QActionGroup* mainTab() const { return mMainTab; }
    QLabel* dateLabel() const { return mDateLabel; }
    QLineEdit* visitDate() const { return mVisitDate; }

    // The layout file: "MainForm" + user name + "Layout.atb" in the user's
    // settings folder; empty when the name would leave that folder.
    static QString layoutFile(const QString& userName);
    // Reads the file when it exists; an unreadable one leaves the designed
    // layout, with the reason in `why`. True when a layout was applied.
    bool loadLayout(const QString& path, QString* why = nullptr);
    bool saveLayout(const QString& path) const;
    // Puts every strip back to its designed tools.
    void resetToDesigned();

private:
    QAction* tool(const QString& id, const QString& caption);
    QMenu* menuTool(const QString& id, const QString& caption, const QStringList& items);
    void fillStrip(QToolBar* bar, const QStringList& ids);
    frmEditor& w;
    QHash<QString, QToolBar*> mStrips;
    QHash<QString, QMenu*> mMenus;
    QActionGroup* mMainTab = nullptr;
    QLabel* mDateLabel = nullptr;
    QLineEdit* mVisitDate = nullptr;
};
