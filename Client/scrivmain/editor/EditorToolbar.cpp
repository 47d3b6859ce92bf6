/*
 * Builds the main window's menu bar and tool strips from a fixed table of tools, and stores and
 * reloads the strips' layout. Actions are registered by identifier with the window's tool
 * registry, so a menu and a strip show the same action and a click on it reaches the window's
 * router with that identifier. build() has to run first, because filling, loading and saving work
 * on the strips it creates and the actions it registers. A layout file holds each strip's
 * identifiers plus the window state; one that cannot be used falls back to the designed strips.
 */
#include "editor/EditorToolbar.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSettings>
#include <QToolBar>
#include <QWidgetAction>
#include <sys/stat.h>

#include "mainModule_files.h"
#include "modLogs.h"
#include "settings.h"
#include "editor/frmEditor.h"

namespace {
// One row of the tool table. The id is the key for lookup, for the registry and in layout files;
// an & in the caption marks the menu shortcut letter. An empty description means the action gets
// no status tip.
struct Designed {
    const char* id;
    const char* caption;
    const char* category;
    const char* description;
};

// Every designed tool: caption, category and description as the layout stores them.
const Designed kTools[] = {
    {"ID_File", "&File", "Menu", ""},
    {"ID_Edit", "&Edit", "Menu", ""},
    {"ID_View", "&View", "Menu", ""},
    {"ID_Settings", "&Settings", "Menu", ""},
    {"ID_Tools", "&Tools", "Menu", ""},
    {"ID_Commands", "&Commands", "Menu", ""},
    {"ID_Macros", "&Macros", "Menu", ""},
    {"ID_Items", "Ite&ms", "Menu", ""},
    {"ID_Insertables", "&Insertables", "Menu", ""},
    {"ID_Help", "&Help", "Menu", ""},
    {"ID_FileOpen", "&Open", "General", "Open a file"},
    {"ID_Save", "&Save", "Document", "Save"},
    {"ID_SaveAs...", "Save &As...", "General", "Save As"},
    {"ID_CloseDocument", "Close Document", "Document", "Close Document"},
    {"ID_FinalizeDocument", "Finalize Document", "Document", "Finalize Document"},
    {"ID_Print", "Print", "Document", "Print"},
    {"ID_PrintSettings", "Print Settings", "System", ""},
    {"ID_Pagewright", "Pagewright", "System", "Print Setup Wizard"},
    {"ID_Exit", "E&xit", "System", ""},
    {"ID_Undo", "Undo", "Clipboard", "Undo"},
    {"ID_Redo", "Redo", "Clipboard", ""},
    {"ID_EditUserfield", "Edit Userfield", "Document", ""},
    {"ID_Cut", "Cu&t", "Clipboard", ""},
    {"ID_Copy", "&Copy", "Clipboard", ""},
    {"ID_Paste", "&Paste", "Clipboard", ""},
    {"ID_Delete", "De&lete", "Clipboard", ""},
    {"ID_Defaults", "Defaults", "Document", "Resolve all Userfields with their default value"},
    {"ID_SelectAll", "Select All", "Clipboard", "Select All Text"},
    {"ID_Patients", "&Patients", "Navigation", ""},
    {"ID_Compose", "&Compose", "Navigation", ""},
    {"ID_Preview", "Pre&view", "Navigation", ""},
    {"ID_Info", "&Info", "Navigation", ""},
    {"ID_GeneralSettings", "General Settings", "System", ""},
    {"ID_SaveOptions", "&Save Options", "General", ""},
    {"ID_DocumentStyles", "Document Styles", "General", ""},
    {"ID_DocumentDelivery", "Document Delivery", "General", ""},
    {"ID_MacroCreator", "&Macro Creator", "General", "Create and Edit Macros"},
    {"ID_CommandCreator", "&Command Creator", "General", "Create and Edit Commands"},
    {"ID_Customizer", "C&ustomizer", "System", "Customizer"},
    {"ID_LogInAgain", "&Log in as another user", "General", ""},
    {"ID_InsertPicture", "&Insert Picture", "Document", ""},
    {"ID_HelpContents", "&Help Contents", "Help", ""},
    {"ID_HelponCreatingDocuments", "Help on Creating &Documents", "Help", ""},
    {"ID_HelponCustomization", "Help on C&ustomization", "Help", ""},
    {"ID_HelponCommands", "Help on &Commands", "Help", ""},
    {"ID_HelponMacros", "Help on &Macros", "Help", ""},
    {"ID_KZVontheWeb", "KZV on the Web", "Help", ""},
    {"ID_Web_FAQ", "&FAQ", "Help", ""},
    {"ID_Web_Members", "&Members", "Help", ""},
    {"ID_Web_Ordering", "&Ordering", "Help", ""},
    {"ID_Web_Public", "&Public", "Help", ""},
    {"ID_Web_MedicalSearch", "Medical &Search", "Help", ""},
    {"ID_Web_Updates", "&Updates", "Help", ""},
    {"ID_Web_Support", "Suppo&rt", "Help", ""},
    {"ID_About", "&About", "Help", ""},
    {"ID_Preferences", "Preferences", "System", "Preferences"},
    {"ID_Refresh", "Refresh", "General", "Refresh"},
    {"ID_Website", "Website", "General", "Website"},
    {"ID_HelpIcon", "Help", "General", "Help"},
    {"ID_DateLabel", "Visit Date", "Dates", ""},
    {"ID_VisitDate", "Visit Date", "Dates", ""},
};

// Linear, case-sensitive search of the table. Gives null for an identifier without a row, such as
// ID_GoPrevious, so a caller that dereferences the result directly must pass an identifier that is
// in the table.
const Designed* designed(const QString& id)
{
    for (const Designed& d : kTools)
        if (id == QLatin1String(d.id))
            return &d;
    return nullptr;
}

// Shared by loadLayout and saveLayout, which must use the same group to find each other's keys.
const char* const kLayoutGroup = "Layout";
}  // namespace

// The window is the QObject parent and so owns this object. Nothing is created until build().
EditorToolbar::EditorToolbar(frmEditor& window) : QObject(&window), w(window) {}

// These names serve as the toolbars' object names, as keys of mStrips and as keys in the layout
// file. A name added or changed here makes existing files lack a key, and loadLayout then rejects
// them. The menu bar is not among them, so its content is not saved.
QStringList EditorToolbar::stripNames() { return {"General", "Dates", "DocumentToolbar"}; }

// A "|" stands for a separator, the same sign that fillStrip and the layout file use. An unknown
// name gives an empty list.
QStringList EditorToolbar::designedStrip(const QString& name)
{
    if (name == "General")
        return {"ID_Preferences", "ID_Refresh", "ID_Customizer", "ID_Website", "ID_HelpIcon"};
    if (name == "Dates")
        return {"ID_DateLabel", "ID_VisitDate"};
    if (name == "DocumentToolbar")
        return {"ID_Save", "ID_Print", "ID_Undo", "ID_Redo", "ID_GoPrevious", "ID_GoNext", "ID_Defaults", "|",
                "ID_CloseDocument", "|", "ID_FinalizeDocument"};
    if (name == "Menu")
        return {"ID_File", "ID_Edit", "ID_View", "ID_Settings", "ID_Tools", "ID_Commands", "ID_Macros",
                "ID_Items", "ID_Insertables", "ID_Help"};
    return {};
}

QString EditorToolbar::category(const QString& id)
{
    // The two Go tools have no row in the table, so their category and description are answered
    // here by hand.
    if (id == "ID_GoPrevious" || id == "ID_GoNext")
        return "Document";
    const Designed* d = designed(id);
    return d ? QString(d->category) : QString();
}

QString EditorToolbar::description(const QString& id)
{
    if (id == "ID_GoPrevious")
        return "Go Previous";
    if (id == "ID_GoNext")
        return "Go Next";
    const Designed* d = designed(id);
    return d ? QString(d->description) : QString();
}

QMenuBar* EditorToolbar::menuBar() const { return w.menuBar(); }

// Returns the action already registered under the identifier, or makes and registers one. On a
// second call the caption is ignored: ID_Save, made for the File menu, keeps the caption "&Save"
// on the strip too.
QAction* EditorToolbar::tool(const QString& id, const QString& caption)
{
    if (QAction* a = w.tools().tool(id))
        return a;
    auto* a = new QAction(caption, &w);
    a->setObjectName(id);
    const QString desc = description(id);
    if (!desc.isEmpty())
        a->setStatusTip(desc);
    a->setProperty("category", category(id));
    // The identifier is captured by value, so the router receives it however the action was
    // triggered, from a menu or a strip.
    connect(a, &QAction::triggered, &w, [this, id] { w.ActiveToolBars1_ToolClick(id); });
    w.tools().add(id, a);
    return a;
}

// Registers the menu's own action under the identifier, so code that looks up a tool finds menus
// as well. The items become actions through tool(), which reuses those that exist.
QMenu* EditorToolbar::menuTool(const QString& id, const QString& caption, const QStringList& items)
{
    auto* m = new QMenu(caption, &w);
    m->setObjectName(id);
    QAction* a = m->menuAction();
    a->setObjectName(id);
    a->setProperty("category", "Menu");
    w.tools().add(id, a);
    mMenus.insert(id, m);
    // Opening the menu is the click on its tool.
    connect(m, &QMenu::aboutToShow, &w, [this, id] { w.ActiveToolBars1_ToolClick(id); });
    for (const QString& item : items) {
        if (item == "|") {
            m->addSeparator();
            continue;
        }
        // An item without a row in the table shows its bare identifier as caption.
        const Designed* d = designed(item);
        m->addAction(tool(item, d ? QString(d->caption) : item));
    }
    return m;
}

// The order matters: menus come first because they create most of the actions, then the tools that
// stand only on strips, and the strips last, since fillStrip silently leaves out an identifier
// that is not registered yet.
void EditorToolbar::build()
{
    // Captions of tools that only stand on strips.
    tool("ID_GoPrevious", "GoPrevious");
    tool("ID_GoNext", "GoNext");
    QMenuBar* bar = w.menuBar();
    bar->setObjectName("Menu");
    bar->addMenu(menuTool("ID_File", "&File",
                          {"ID_FileOpen", "|", "ID_Save", "ID_SaveAs...", "|", "ID_CloseDocument",
                           "ID_FinalizeDocument", "|", "ID_Print", "ID_PrintSettings", "ID_Pagewright", "|",
                           "ID_Exit"}));
    bar->addMenu(menuTool("ID_Edit", "&Edit",
                          {"ID_Undo", "ID_Redo", "|", "ID_EditUserfield", "|", "ID_Cut", "ID_Copy", "ID_Paste",
                           "ID_Delete", "|", "ID_Defaults", "|", "ID_SelectAll"}));
    bar->addMenu(menuTool("ID_View", "&View", {"ID_Patients", "ID_Compose", "ID_Preview", "ID_Info"}));
    bar->addMenu(menuTool("ID_Settings", "&Settings",
                          {"ID_GeneralSettings", "ID_SaveOptions", "ID_DocumentStyles", "ID_DocumentDelivery"}));
    bar->addMenu(menuTool("ID_Tools", "&Tools",
                          {"ID_MacroCreator", "ID_CommandCreator", "|", "ID_Customizer", "|", "ID_LogInAgain", "|",
                           "ID_InsertPicture"}));
    // This menu and the next two start without entries; only their menus and registered actions
    // are made here.
    bar->addMenu(menuTool("ID_Commands", "&Commands", {}));
    bar->addMenu(menuTool("ID_Macros", "&Macros", {}));
    bar->addMenu(menuTool("ID_Items", "Ite&ms", {}));
    // A plain action of the menu bar: the router opens the insertables popup.
    bar->addAction(tool("ID_Insertables", "&Insertables"));
    // Built by hand instead of through menuTool, so opening this submenu sends no click to the
    // router. Its action is still registered and the menu still kept in mMenus.
    QMenu* web = new QMenu("KZV on the Web", &w);
    web->setObjectName("ID_KZVontheWeb");
    QMenu* helpMenu = menuTool("ID_Help", "&Help",
                               {"ID_HelpContents", "ID_HelponCreatingDocuments", "ID_HelponCustomization",
                                "ID_HelponCommands", "ID_HelponMacros", "|"});
    // Each identifier in this list needs a row in the table, because the lookup result is used
    // without a null check. The same holds for the loop over the strip tools below.
    for (const char* id : {"ID_Web_FAQ", "ID_Web_Members", "ID_Web_Ordering", "ID_Web_Public",
                           "ID_Web_MedicalSearch", "ID_Web_Updates", "ID_Web_Support"})
        web->addAction(tool(id, designed(id)->caption));
    QAction* webTool = web->menuAction();
    webTool->setObjectName("ID_KZVontheWeb");
    w.tools().add("ID_KZVontheWeb", webTool);
    mMenus.insert("ID_KZVontheWeb", web);
    helpMenu->addMenu(web);
    helpMenu->addSeparator();
    helpMenu->addAction(tool("ID_About", "&About"));
    bar->addMenu(helpMenu);

    // An exclusive group: checking one of the four page tools unchecks the one checked before.
    mMainTab = new QActionGroup(&w);
    mMainTab->setObjectName("MainTab");
    mMainTab->setExclusive(true);
    for (const char* id : {"ID_Patients", "ID_Compose", "ID_Preview", "ID_Info"}) {
        // The View menu built above has already registered these four, so the lookup finds them.
        QAction* a = w.tools().tool(id);
        a->setCheckable(true);
        mMainTab->addAction(a);
    }

    // No menu contains these four. Without this step the General strip would show only
    // ID_Customizer, which the Tools menu made.
    for (const char* id : {"ID_Preferences", "ID_Refresh", "ID_Website", "ID_HelpIcon"})
        tool(id, designed(id)->caption);
    // The date label and box are widgets standing on the strip as tools.
    auto* label = new QWidgetAction(&w);
    label->setObjectName("ID_DateLabel");
    label->setText("Visit Date");
    mDateLabel = new QLabel("Visit Date", &w);
    mDateLabel->setObjectName("lblDateLabel");
    label->setDefaultWidget(mDateLabel);
    // A widget action does not pass its text on to its default widget, so a changed caption is
    // copied to the label here.
    connect(label, &QAction::changed, mDateLabel, [this, label] { mDateLabel->setText(label->text()); });
    w.tools().add("ID_DateLabel", label);
    auto* box = new QWidgetAction(&w);
    box->setObjectName("ID_VisitDate");
    box->setText("Visit Date");
    mVisitDate = new QLineEdit(&w);
    mVisitDate->setObjectName("txtVisitDate");
    mVisitDate->setFixedWidth(100);
    box->setDefaultWidget(mVisitDate);
    w.tools().add("ID_VisitDate", box);

    // The object name is what saveState and restoreState use to recognise a toolbar, so it must
    // stay the same between runs.
    for (const QString& name : stripNames()) {
        auto* t = new QToolBar(name, &w);
        t->setObjectName(name);
        mStrips.insert(name, t);
        w.addToolBar(Qt::TopToolBarArea, t);
        fillStrip(t, designedStrip(name));
    }
}

// Replaces the strip's whole content. Clearing only takes the actions off; they belong to the
// window and can be added again at once. Identifiers that are not registered are skipped, so a
// file naming a tool that no longer exists still loads.
void EditorToolbar::fillStrip(QToolBar* bar, const QStringList& ids)
{
    bar->clear();
    for (const QString& id : ids) {
        if (id == "|") {
            bar->addSeparator();
            continue;
        }
        // Run-time entries and unknown names never come back from a file.
        if (id.startsWith("ID_Commands_") || id.startsWith("ID_Macros_") || id.startsWith("ID_Items"))
            continue;
        if (QAction* a = w.tools().tool(id))
            bar->addAction(a);
    }
}

// Restores only what stands on each strip; the toolbars are not moved. Needs the strips made by
// build().
void EditorToolbar::resetToDesigned()
{
    for (const QString& name : stripNames())
        fillStrip(mStrips.value(name), designedStrip(name));
}

// One file per user: "user1" gives MainFormuser1Layout.atb in the settings folder. An empty name,
// or one with a slash or backslash, gives an empty path, which loadLayout and saveLayout both
// answer with false.
QString EditorToolbar::layoutFile(const QString& userName)
{
    const QString dir = platform::settings::userSettingsDir();
    if (userName.isEmpty() || userName.contains('/') || userName.contains('\\'))
        return QString();
    return pathInsideFolder(dir, "MainForm" + userName + "Layout.atb");
}

// False without a reason in `why` means there was no file, and the strips stay as they are. False
// after a failed read means the designed strips are back and `why`, if given, holds the message.
bool EditorToolbar::loadLayout(const QString& path, QString* why)
{
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(kLayoutGroup);
    const QByteArray state = QByteArray::fromBase64(s.value("State").toByteArray());
    QHash<QString, QStringList> strips;
    // A missing Format reads as 0 and is refused like any number other than 1, the one saveLayout
    // writes.
    bool ok = s.status() == QSettings::NoError && s.value("Format").toInt() == 1;
    for (const QString& name : stripNames()) {
        // The key must exist, but its value may be empty: a strip the user emptied is saved that
        // way and comes back empty.
        if (!s.contains(name)) {
            ok = false;
            break;
        }
        strips.insert(name, s.value(name).toString().split(' ', Qt::SkipEmptyParts));
    }
    s.endGroup();
    // The strips are touched only after all the keys were found, so a file lacking one never
    // leaves a half-filled window. An empty State is accepted: the strips get their tools and the
    // toolbars keep their places.
    if (ok) {
        for (const QString& name : stripNames())
            fillStrip(mStrips.value(name), strips.value(name));
        if (!state.isEmpty())
            ok = w.restoreState(state);
    }
    if (!ok) {
        resetToDesigned();
        if (why)
            *why = "The toolbar layout file " + path + " could not be read; the designed layout is used.";
    }
    return ok;
}

// Writes what loadLayout reads: the format number, the window state in base64, and each strip as
// identifiers joined by blanks, for example "ID_Save ID_Print | ID_CloseDocument".
bool EditorToolbar::saveLayout(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !platform::settings::makePrivateFolder(folder))
        return false;
    // Removing the old file first means nothing from an earlier layout is carried over into the
    // new one.
    QFile::remove(path);
    // Private like the other settings: the file is made with its mode before
    // QSettings writes (its replacement file takes it over), and the lock file
    // QSettings makes beside it is made under an owner-only mask.
    if (!platform::settings::keepPrivate(path))
        return false;
    const mode_t mask = ::umask(077);
    // The mask applies to the whole process, so the guard puts it back on leaving. It is declared
    // before the settings object and thus runs after that object's destructor, which may still
    // write.
    const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(kLayoutGroup);
    s.setValue("Format", 1);
    s.setValue("State", w.saveState().toBase64());
    for (const QString& name : stripNames()) {
        QStringList ids;
        for (QAction* a : mStrips.value(name)->actions()) {
            if (a->isSeparator())
                ids << "|";
            else if (w.tools().tool(a->objectName()) == a)
                ids << a->objectName();
        }
        s.setValue(name, ids.join(' '));
    }
    s.endGroup();
    // Writes to disk now, so that the status checked next covers the writing itself and not just
    // the values set in memory.
    s.sync();
    // The replacement file belongs to the writer's own group: given back to the installation's.
    return s.status() == QSettings::NoError && platform::settings::keepPrivate(path);
}
