#include "editor/CommandRouter.h"

#include <QAction>
#include <QDate>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <functional>
#include <optional>

#include "Globals.h"
#include "SQLData.h"
#include "axdate.h"
#include "cTextBox.h"
#include "document/CLoadedDoc.h"
#include "document/DocumentDates.h"
#include "editor/CommandRegistry.h"
#include "editor/EditorShellHooks.h"
#include "editor/EditorToolbar.h"
#include "patients/PatientsTab.h"
#include "editor/ToolStates.h"
#include "editor/frmEditor.h"
#include "modHelp.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "ui.h"
#include "voice/MacroPlayer.h"

const QList<CommandRouter::Route>& CommandRouter::routes()
{
    static const QList<Route> table = {
        {"ID_File", nullptr},
        {"ID_Edit", "@EditMenuStates"},
        {"ID_View", nullptr},
        {"ID_Settings", nullptr},
        {"ID_Tools", nullptr},
        {"ID_Commands", nullptr},
        {"ID_Macros", nullptr},
        {"ID_Items", nullptr},
        {"ID_Insertables", "ID_TOOLBAR_INSERTABLES"},
        {"ID_Help", nullptr},
        {"ID_FileOpen", "ID_OPEN_FILE"},
        {"ID_Save", "ID_SAVE_DOCUMENT"},
        {"ID_SaveAs...", "ID_SAVE_AS"},
        {"ID_CloseDocument", "@CloseDocument"},
        {"ID_FinalizeDocument", "@FinalizeDocument"},
        {"ID_Print", "ID_FILE_PRINT"},
        {"ID_PrintSettings", "@ShowPrinter"},
        {"ID_Pagewright", "ID_PRINT_WIZARD"},
        {"ID_Exit", "@Exit"},
        {"ID_Undo", "ID_UNDO"},
        {"ID_Redo", "ID_REDO"},
        {"ID_EditUserfield", "ID_EDIT_USR_FLD"},
        {"ID_Cut", "@Cut"},
        {"ID_Copy", "@Copy"},
        {"ID_Paste", "@Paste"},
        {"ID_Delete", "@Delete"},
        {"ID_Defaults", "ID_TAKE_DEFAULTS"},
        {"ID_SelectAll", "ID_SELECTALL"},
        {"ID_Patients", "@Tab"},
        {"ID_Compose", "@Tab"},
        {"ID_Preview", "@Tab"},
        {"ID_Info", "@Tab"},
        {"ID_GeneralSettings", "ID_PROPERTIES"},
        {"ID_SaveOptions", "ID_SAVE_OPTIONS"},
        {"ID_DocumentStyles", "@DocumentStyles"},
        {"ID_DocumentDelivery", "ID_LOAD_BATCH_PRINT"},
        {"ID_MacroCreator", "@MacroCreator"},
        {"ID_CommandCreator", "@CommandCreator"},
        {"ID_Customizer", "ID_OPEN_TOOLS"},
        {"ID_LogInAgain", "@LogInAgain"},
        {"ID_InsertPicture", "ID_InsertPicture"},
        {"ID_HelpContents", "@HelpContents"},
        {"ID_HelponCreatingDocuments", "@Help28"},
        {"ID_HelponCustomization", "@Help29"},
        {"ID_HelponCommands", "@Help30"},
        {"ID_HelponMacros", "@Help31"},
        {"ID_KZVontheWeb", nullptr},
        {"ID_About", "ID_ABOUT_BOX"},
        {"ID_Web_FAQ", "@WebMembers:/forums"},
        {"ID_Web_Members", "@WebMembers:"},
        {"ID_Web_Ordering", "@WebPublic:/dealers"},
        {"ID_Web_Public", "@WebPublic:"},
        {"ID_Web_MedicalSearch", "@WebMembers:/search"},
        {"ID_Web_Updates", "@WebMembers:/support/updates"},
        {"ID_Web_Support", "@WebMembers:/support"},
        {"ID_Preferences", "ID_PROPERTIES"},
        {"ID_Refresh", "@Refresh"},
        {"ID_Website", "ID_OPEN_WEBSITE"},
        {"ID_HelpIcon", "ID_HELP_MANUAL"},
        {"ID_GoNext", "ID_GO_NEXT"},
        {"ID_GoPrevious", "ID_GO_PREVIOUS"},
        {"ID_DateLabel", nullptr},
        {"ID_VisitDate", nullptr},
    };
    return table;
}

CommandRouter::CommandRouter(frmEditor& window) : QObject(&window), w(window)
{
    // A Commands item's tool is made when someone asks for it by ID.
    w.tools().setOnDemand([this](const QString& id) { return commandTool(id); });
}

bool CommandRouter::runRegistered(const QString& name)
{
    if (CommandRegistry::instance().run(name))
        return true;
    // Every tool's procedure is registered when the window is built (the
    // router's test checks it): a name missing here is a programming error.
    vErrorLog("Error in frmEditor.ActiveToolBars1_ToolClick: no procedure \"" + name + "\" is registered.");
    return false;
}

void CommandRouter::ActiveToolBars1_ToolClick(const QString& id)
{
    for (const Route& r : routes()) {
        if (id != QLatin1String(r.id))
            continue;
        if (!r.action)
            return;
        const QString action = r.action;
        if (action.startsWith('@'))
            runPrivate(action.mid(1), id);
        else
            runRegistered(action);
        return;
    }
    if (id.startsWith("ID_ItemsMenu_")) {
        EditorShellHooks& h = editorShellHooks();
        if (h.vInsertClassItem)
            h.vInsertClassItem(id.mid(13));
    } else if (id.startsWith("ID_Macros_")) {
        w.vRunMacroMenuItem(id.mid(10));
    } else if (id.startsWith("ID_Commands_")) {
        vRunCommandMenuItem(id.mid(12));
    }
}

void CommandRouter::runPrivate(const QString& action, const QString& id)
{
    cTextBox* cb = w.mClipboard.get();
    if (action == "EditMenuStates")
        w.toolStates()->vEditMenuStates();
    else if (action == "CloseDocument")
        w.closeDocument(false);
    else if (action == "FinalizeDocument")
        w.closeDocument(true);
    else if (action == "Exit")
        w.close();
    else if (action == "Cut" && cb)
        cb->Cut();
    else if (action == "Copy" && cb)
        cb->Copy();
    else if (action == "Paste" && cb)
        cb->Paste();
    else if (action == "Delete" && cb)
        cb->Delete();
    else if (action == "Tab")
        vUserSelectsTab("tab" + id.mid(3));
    else if (action == "DocumentStyles")
        w.vDocumentStyles();
    else if (action == "MacroCreator")
        w.ID_MACRO_CREATOR();
    else if (action == "CommandCreator")
        w.ID_CommandCreator();
    else if (action == "LogInAgain")
        w.vLogInAgain();
    else if (action == "HelpContents")
        vShowHelpContents();
    else if (action.startsWith("Help"))
        vShowHelp(action.mid(4).toLong());
    else if (action.startsWith("WebMembers:"))
        openWebPage("MembersWebSite", action.mid(11));
    else if (action.startsWith("WebPublic:"))
        openWebPage("PublicWebSite", action.mid(10));
    else if (action == "Refresh")
        w.WriteTreeview();
    else if (action == "ShowPrinter")
        w.ID_SHOW_PRINTER();
}

void CommandRouter::openWebPage(const QString& setting, const QString& path)
{
    QString base;
    platform::settings::machineGet("Scrivana", setting, base);
    base = base.trimmed();
    while (base.endsWith('/'))
        base.chop(1);
    // Only a secure address of the practice's own choosing is opened.
    if (!base.startsWith("https://", Qt::CaseInsensitive)) {
        ui::MsgBox("No web site is set up: the machine setting \"" + setting + "\" must hold an https address.",
                   ui::Information);
        return;
    }
    QString error;
    if (!ui::OpenUrl(base + path, &error))
        ui::MsgBox(error, ui::Exclamation);
}

void CommandRouter::addItem(const QString& menuId, const QString& itemId, const QString& caption)
{
    QMenu* m = w.toolMenu(menuId);
    if (!m)
        return;
    // A rebuild may meet an item of the same ID: the old one goes.
    if (QAction* old = w.tools().tool(itemId)) {
        w.tools().remove(itemId);
        old->deleteLater();
        m->removeAction(old);
    }
    w.tools().setEnabled(menuId, true);
    QAction* a = m->addAction(caption);
    a->setObjectName(itemId);
    w.tools().add(itemId, a);
    connect(a, &QAction::triggered, &w, [this, itemId] { ActiveToolBars1_ToolClick(itemId); });
}

void CommandRouter::removeItemByCaption(const QString& menuId, const QString& caption)
{
    QMenu* m = w.toolMenu(menuId);
    if (!m)
        return;
    for (QAction* a : m->actions()) {
        if (a->text() == caption) {
            w.tools().remove(a->objectName());
            m->removeAction(a);
            a->deleteLater();
            break;
        }
    }
    w.tools().setEnabled(menuId, !m->actions().isEmpty());
}

QMenu* CommandRouter::commandsMenu()
{
    QMenu* m = w.toolMenu("ID_Commands");
    if (m && m != mCommandsMenu) {
        mCommandsMenu = m;
        connect(m, &QMenu::aboutToShow, this, [this] { showCommands(); });
    }
    return m;
}

QAction* CommandRouter::commandAction(int index)
{
    CommandItem& item = mCommandItems[index];
    if (!item.action) {
        const QString id = "ID_Commands_" + QString::number(item.referenceID);
        // The router owns the item: the menus showing it come and go.
        auto* a = new QAction(item.caption, this);
        a->setObjectName(id);
        w.tools().add(id, a);
        connect(a, &QAction::triggered, &w, [this, id] { ActiveToolBars1_ToolClick(id); });
        item.action = a;
    }
    return item.action;
}

QAction* CommandRouter::commandTool(const QString& id)
{
    if (!id.startsWith("ID_Commands_"))
        return nullptr;
    bool ok = false;
    const long referenceID = id.mid(12).toLong(&ok);
    if (!ok || "ID_Commands_" + QString::number(referenceID) != id)
        return nullptr;
    for (int i = 0; i < mCommandItems.size(); ++i)
        if (mCommandItems[i].referenceID == referenceID)
            return commandAction(i);
    return nullptr;
}

void CommandRouter::commandsChanged()
{
    mCommandsShown = false;
    ++mCommandsGeneration;
}

void CommandRouter::clearCommandItems()
{
    for (const CommandItem& item : mCommandItems) {
        if (!item.action)
            continue;
        w.tools().remove(item.action->objectName());
        delete item.action.data();
    }
    mCommandItems.clear();
    commandsChanged();
}

void CommandRouter::showCommands()
{
    if (mCommandsShown || !mCommandsMenu)
        return;
    fillCommands(mCommandsMenu, 0, int(mCommandItems.size()));
    mCommandsShown = true;
}

void CommandRouter::fillCommands(QMenu* menu, int from, int to)
{
    // The entries go; the items belong to the router and the range submenus
    // stay with their menu for the next filling.
    for (QAction* a : menu->actions())
        menu->removeAction(a);
    QList<QMenu*> ranges = mRangesOf.value(menu);
    const int n = to - from;
    int used = 0;
    if (n <= kCommandsPage) {
        QList<QAction*> items;
        items.reserve(n);
        for (int i = from; i < to; ++i)
            items << commandAction(i);
        menu->addActions(items);
    } else {
        // The fewest levels that keep every menu within one page, the items
        // spread evenly over them: each level splits into `split` ranges.
        int levels = 2;
        for (qint64 reach = qint64(kCommandsPage) * kCommandsPage; reach < n; reach *= kCommandsPage)
            ++levels;
        int split = 2;
        auto reaches = [&](int f) {
            qint64 r = 1;
            for (int l = 0; l < levels && r < n; ++l)
                r *= f;
            return r >= n;
        };
        while (!reaches(split))
            ++split;
        const int span = (n + split - 1) / split;
        auto title = [this](int i) { return QString(mCommandItems[i].caption).replace('&', "&&"); };
        for (int lo = from; lo < to; lo += span, ++used) {
            const int hi = qMin(lo + span, to);
            if (used == ranges.size()) {
                auto* made = new QMenu(menu);
                ranges << made;
                connect(made, &QMenu::aboutToShow, this, [this, made] {
                    CommandRange& r = mCommandRanges[made];
                    // A range opened after the items changed under it stays
                    // empty until the menu opens again.
                    if (!r.filled && r.generation == mCommandsGeneration) {
                        r.filled = true;
                        fillCommands(made, r.from, r.to);
                    } else if (r.generation != mCommandsGeneration) {
                        for (QAction* a : made->actions())
                            made->removeAction(a);
                    }
                });
            }
            QMenu* range = ranges[used];
            range->setTitle(title(lo) + " - " + title(hi - 1));
            mCommandRanges[range] = {lo, hi, mCommandsGeneration, false};
            menu->addMenu(range);
        }
    }
    // Ranges this filling did not need go, with the ranges inside them.
    std::function<void(QMenu*)> forget = [&](QMenu* range) {
        for (QMenu* inner : mRangesOf.take(range))
            forget(inner);
        mCommandRanges.remove(range);
    };
    while (ranges.size() > used) {
        QMenu* spare = ranges.takeLast();
        forget(spare);
        delete spare;
    }
    if (ranges.isEmpty())
        mRangesOf.remove(menu);
    else
        mRangesOf.insert(menu, ranges);
}

void CommandRouter::vLoadCommandsMenu()
{
    if (!commandsMenu())
        return;
    clearCommandItems();
    if (!gVars || !gVars->Connection() || !gCurrentUser)
        return;
    SQLData q;
    if (!q.SQL(gVars->Connection(),
               "select VCmd,referenceID, Specialty from VcCmds where (cmdType='template' or cmdType='insert') "
               "and specialty=? order by VCmd ASC",
               0, 0, {gCurrentUser->Specialty()}))
        return;
    if (q.Eof()) {
        w.tools().setEnabled("ID_Commands", false);
        return;
    }
    // Each row as AddMenuCommandItem takes it: the user's library only
    // (referenceID is the table's key: one item per row).
    const QString library = gCurrentUser->Specialty();
    for (; !q.Eof(); q.NextRow())
        if (q.Data("Specialty").toString() == library)
            mCommandItems.append({long(q.Data("referenceID").toLongLong()), q.Data("VCmd").toString(), {}});
    q.CloseRS();
    if (!mCommandItems.isEmpty())
        w.tools().setEnabled("ID_Commands", true);
}

void CommandRouter::AddMenuCommandItem(const QString& vcmd, long referenceID, const QString& specialty)
{
    if (!gCurrentUser || specialty != gCurrentUser->Specialty() || !commandsMenu())
        return;
    // An item of the same ID goes; the new one takes its alphabetical place,
    // as the menu is read from the table (without regard to case).
    for (int i = 0; i < mCommandItems.size(); ++i) {
        if (mCommandItems[i].referenceID != referenceID)
            continue;
        if (QAction* old = mCommandItems[i].action) {
            w.tools().remove(old->objectName());
            delete old;
        }
        mCommandItems.removeAt(i);
        break;
    }
    qsizetype at = 0;
    while (at < mCommandItems.size() && mCommandItems[at].caption.compare(vcmd, Qt::CaseInsensitive) <= 0)
        ++at;
    mCommandItems.insert(at, {referenceID, vcmd, {}});
    w.tools().setEnabled("ID_Commands", true);
    commandsChanged();
}

void CommandRouter::RemoveMenuCommandItem(const QString& vcmd)
{
    if (!commandsMenu())
        return;
    for (int i = 0; i < mCommandItems.size(); ++i) {
        if (mCommandItems[i].caption != vcmd)
            continue;
        // The item leaves the menu and every other place it stands at once.
        if (QAction* a = mCommandItems[i].action) {
            w.tools().remove(a->objectName());
            for (QObject* o : a->associatedObjects())
                if (auto* widget = qobject_cast<QWidget*>(o))
                    widget->removeAction(a);
            a->deleteLater();
        }
        mCommandItems.removeAt(i);
        commandsChanged();
        break;
    }
    w.tools().setEnabled("ID_Commands", !mCommandItems.isEmpty());
}

void CommandRouter::RenameMenuCommandItem(long referenceID, const QString& vcmd)
{
    for (CommandItem& item : mCommandItems) {
        if (item.referenceID != referenceID)
            continue;
        item.caption = vcmd;
        if (item.action)
            item.action->setText(vcmd);
        commandsChanged();  // a range's title may name it
        return;
    }
}

void CommandRouter::MacroMenuItemAdd(const QString& vcmd, long referenceID, const QString& specialty,
                                     const QString& description)
{
    if (!gCurrentUser || specialty != gCurrentUser->Specialty())
        return;
    const QString id = "ID_Macros_" + QString::number(referenceID);
    addItem("ID_Macros", id, vcmd);
    if (QAction* a = w.tools().tool(id)) {
        a->setStatusTip(description);
        a->setToolTip(description);
    }
}

void CommandRouter::MacroMenuItemRemove(const QString& vcmd) { removeItemByCaption("ID_Macros", vcmd); }

void CommandRouter::MacroMenuItemRename(long referenceID, const QString& vcmd)
{
    w.tools().setCaption("ID_Macros_" + QString::number(referenceID), vcmd);
}

void CommandRouter::clearMacroMenu()
{
    QMenu* m = w.toolMenu("ID_Macros");
    if (!m)
        return;
    clearItems(m);
}

void CommandRouter::clearItems(QMenu* m)
{
    QList<QPointer<QAction>> items;
    for (QAction* a : m->actions()) {
        w.tools().remove(a->objectName());
        items << a;
    }
    // The menu deletes the items it owns at once; only those it leaves go
    // later (an item shown elsewhere). A deferred deletion of every item made
    // each deletion search the whole event queue: slow with thousands.
    m->clear();
    for (const QPointer<QAction>& a : items)
        if (a)
            a->deleteLater();
}

void CommandRouter::vRunCommandMenuItem(const QString& referenceID)
{
    EditorShellHooks& h = editorShellHooks();
    if (!h.armCommandTimer)
        return;  // the compose side, which runs commands, is built with the window
    // Runs after the click has returned; a second pick before then replaces it.
    h.armCommandTimer(referenceID.toLong(), 15);
}

namespace {
// A visit date as the box takes it: month, day and a four-digit year.
std::optional<QDate> visitDateOf(const QString& text)
{
    static const QRegularExpression form("^\\d{1,2}/\\d{1,2}/\\d{4}$");
    if (!form.match(text.trimmed()).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text.trimmed(), "M/d/yyyy");
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}
}  // namespace

void CommandRouter::vVisitDateChanged(const QString& text)
{
    CLoadedDoc* d = w.currentDocument();
    if (!d || d->Final())
        return;
    // Only a whole date with a four-digit year becomes the visit date; any
    // other text is told when the box is left or the document saved.
    const auto date = visitDateOf(text);
    if (!date)
        return;
    d->setExamDate(date->toString("M/d/yyyy"));
    // A change the document refused (the lock question answered No, a
    // document that takes no change) leaves its stored date: the box shows
    // that again, so that what it shows is what a save stores.
    QLineEdit* box = w.toolbar() ? w.toolbar()->visitDate() : nullptr;
    if (box && w.currentDocument() == d && documentDateValue(d->ExamDate()).date() != *date)
        box->setText(d->ExamDate());
}

bool CommandRouter::bVisitDateTaken()
{
    QLineEdit* box = w.toolbar() ? w.toolbar()->visitDate() : nullptr;
    CLoadedDoc* d = w.currentDocument();
    if (!box || box->isReadOnly() || !d || d->Final() || box->text() == d->ExamDate() || visitDateOf(box->text()))
        return true;
    ui::MsgBox(axdate::kInvalidDate, ui::Information, "Date Error");
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    return false;
}

void CommandRouter::vUserSelectsTab(const QString& key)
{
    // The tab shown puts its own date in the box: the document's tab is left
    // only with a date the box can take. A refused choice keeps its tool's
    // check on the tab still shown.
    if (key == w.selectedTabKey() || bVisitDateTaken())
        w.selectTab(key);  // a tab that is not shown is ignored
    else if (QAction* a = w.tools().tool("ID_" + w.selectedTabKey().mid(3)))
        a->setChecked(true);
}

bool CommandRouter::eventFilter(QObject* watched, QEvent* event)
{
    // The main window's tab bar selects another tab at once on a press on it,
    // or on a notch of a wheel (a wheel of pixels, a touch pad's, only
    // scrolls the bar): the box is checked before.
    if (auto* bar = qobject_cast<QTabBar*>(watched)) {
        bool leaves = false;
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const int tab = bar->tabAt(mouse->position().toPoint());
            leaves = mouse->button() == Qt::LeftButton && tab >= 0 && tab != bar->currentIndex();
        } else if (event->type() == QEvent::Wheel) {
            const QInputDevice* device = static_cast<QWheelEvent*>(event)->device();
            leaves = !device || !device->capabilities().testFlag(QInputDevice::Capability::PixelScroll);
        }
        return (leaves && !bVisitDateTaken()) || QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::FocusOut || !w.toolbar() || watched != w.toolbar()->visitDate())
        return QObject::eventFilter(watched, event);
    // The box finishes its own leaving first, so that the text selected
    // again below stays selected.
    watched->event(event);
    // A box or a menu coming up, or another window, is no leaving.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        bVisitDateTaken();
    return true;
}
