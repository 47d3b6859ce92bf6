#include "editor/CommandRouter.h"

#include <QAction>
#include <QDate>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>

#include "Globals.h"
#include "SQLData.h"
#include "cTextBox.h"
#include "document/CLoadedDoc.h"
#include "editor/CommandRegistry.h"
#include "editor/EditorShellHooks.h"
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
        {"ID_File", nullptr, nullptr},
        {"ID_Edit", "@EditMenuStates", nullptr},
        {"ID_View", nullptr, nullptr},
        {"ID_Settings", nullptr, nullptr},
        {"ID_Tools", nullptr, nullptr},
        {"ID_Commands", nullptr, nullptr},
        {"ID_Macros", nullptr, nullptr},
        {"ID_Items", nullptr, nullptr},
        {"ID_Insertables", "ID_TOOLBAR_INSERTABLES", "The insertables menu"},
        {"ID_Help", nullptr, nullptr},
        {"ID_FileOpen", "ID_OPEN_FILE", "Opening files"},
        {"ID_Save", "ID_SAVE_DOCUMENT", "Saving"},
        {"ID_SaveAs...", "ID_SAVE_AS", "Save as"},
        {"ID_CloseDocument", "@CloseDocument", nullptr},
        {"ID_FinalizeDocument", "@FinalizeDocument", nullptr},
        {"ID_Print", "ID_FILE_PRINT", "Printing"},
        {"ID_PrintSettings", "ID_SHOW_PRINTER", "The print settings"},
        {"ID_Pagewright", "ID_PRINT_WIZARD", "The print-settings wizard"},
        {"ID_Exit", "@Exit", nullptr},
        {"ID_Undo", "ID_UNDO", "Undo"},
        {"ID_Redo", "ID_REDO", "Redo"},
        {"ID_EditUserfield", "ID_EDIT_USR_FLD", "Editing user fields"},
        {"ID_Cut", "@Cut", nullptr},
        {"ID_Copy", "@Copy", nullptr},
        {"ID_Paste", "@Paste", nullptr},
        {"ID_Delete", "@Delete", nullptr},
        {"ID_Defaults", "ID_TAKE_DEFAULTS", "Taking the default values"},
        {"ID_SelectAll", "ID_SELECTALL", "Select all"},
        {"ID_Patients", "@Tab", nullptr},
        {"ID_Compose", "@Tab", nullptr},
        {"ID_Preview", "@Tab", nullptr},
        {"ID_Info", "@Tab", nullptr},
        {"ID_GeneralSettings", "ID_PROPERTIES", "The preferences"},
        {"ID_SaveOptions", "ID_SAVE_OPTIONS", "The save options"},
        {"ID_DocumentStyles", "@DocumentStyles", nullptr},
        {"ID_DocumentDelivery", "ID_LOAD_BATCH_PRINT", "Document delivery"},
        {"ID_MacroCreator", "@MacroCreator", nullptr},
        {"ID_CommandCreator", "@CommandCreator", nullptr},
        {"ID_Customizer", "ID_OPEN_TOOLS", "The customizer"},
        {"ID_LogInAgain", "@LogInAgain", nullptr},
        {"ID_InsertPicture", "ID_InsertPicture", "Inserting pictures"},
        {"ID_HelpContents", "@HelpContents", nullptr},
        {"ID_HelponCreatingDocuments", "@Help28", nullptr},
        {"ID_HelponCustomization", "@Help29", nullptr},
        {"ID_HelponCommands", "@Help30", nullptr},
        {"ID_HelponMacros", "@Help31", nullptr},
        {"ID_KZVontheWeb", nullptr, nullptr},
        {"ID_About", "ID_ABOUT_BOX", "The about box"},
        {"ID_Web_FAQ", "@WebMembers:/forums", nullptr},
        {"ID_Web_Members", "@WebMembers:", nullptr},
        {"ID_Web_Ordering", "@WebPublic:/dealers", nullptr},
        {"ID_Web_Public", "@WebPublic:", nullptr},
        {"ID_Web_MedicalSearch", "@WebMembers:/search", nullptr},
        {"ID_Web_Updates", "@WebMembers:/support/updates", nullptr},
        {"ID_Web_Support", "@WebMembers:/support", nullptr},
        {"ID_Preferences", "ID_PROPERTIES", "The preferences"},
        {"ID_Refresh", "@Refresh", nullptr},
        {"ID_Website", "ID_OPEN_WEBSITE", "The web site"},
        {"ID_HelpIcon", "ID_HELP_MANUAL", "The help"},
        {"ID_GoNext", "ID_GO_NEXT", "Moving to the next item"},
        {"ID_GoPrevious", "ID_GO_PREVIOUS", "Moving to the previous item"},
        {"ID_DateLabel", nullptr, nullptr},
        {"ID_VisitDate", nullptr, nullptr},
    };
    return table;
}

CommandRouter::CommandRouter(frmEditor& window) : QObject(&window), w(window) {}

bool CommandRouter::runOrSay(const QString& name, const QString& what)
{
    if (CommandRegistry::instance().run(name))
        return true;
    vLogAdd("frmEditor.ActiveToolBars1_ToolClick", "No procedure \"" + name + "\" is registered.", 3);
    ui::MsgBox(what + " is not available yet.", ui::Information);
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
            runOrSay(action, r.what);
        return;
    }
    if (id.startsWith("ID_ItemsMenu_")) {
        EditorShellHooks& h = editorShellHooks();
        if (h.vInsertClassItem)
            h.vInsertClassItem(id.mid(13));
        else
            ui::MsgBox("The Items menu is not available yet.", ui::Information);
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
        w.selectTab("tab" + id.mid(3));  // a tab that is not shown is ignored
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

void CommandRouter::vLoadCommandsMenu()
{
    QMenu* m = w.toolMenu("ID_Commands");
    if (!m)
        return;
    for (QAction* a : m->actions()) {
        w.tools().remove(a->objectName());
        a->deleteLater();
    }
    m->clear();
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
    for (; !q.Eof(); q.NextRow())
        AddMenuCommandItem(q.Data("VCmd").toString(), q.Data("referenceID").toLongLong(),
                           q.Data("Specialty").toString());
    q.CloseRS();
}

void CommandRouter::AddMenuCommandItem(const QString& vcmd, long referenceID, const QString& specialty)
{
    if (!gCurrentUser || specialty != gCurrentUser->Specialty())
        return;
    addItem("ID_Commands", "ID_Commands_" + QString::number(referenceID), vcmd);
}

void CommandRouter::RemoveMenuCommandItem(const QString& vcmd) { removeItemByCaption("ID_Commands", vcmd); }

void CommandRouter::RenameMenuCommandItem(long referenceID, const QString& vcmd)
{
    w.tools().setCaption("ID_Commands_" + QString::number(referenceID), vcmd);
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
    for (QAction* a : m->actions()) {
        w.tools().remove(a->objectName());
        a->deleteLater();
    }
    m->clear();
}

void CommandRouter::vRunCommandMenuItem(const QString& referenceID)
{
    EditorShellHooks& h = editorShellHooks();
    if (!h.armCommandTimer) {
        ui::MsgBox("Running commands is not available yet.", ui::Information);
        return;
    }
    // Runs after the click has returned; a second pick before then replaces it.
    h.armCommandTimer(referenceID.toLong(), 15);
}

void CommandRouter::vVisitDateChanged(const QString& text)
{
    CLoadedDoc* d = w.currentDocument();
    if (!d || d->Final())
        return;
    // Only a whole date with a four-digit year becomes the visit date.
    static const QRegularExpression form("^\\d{1,2}/\\d{1,2}/\\d{4}$");
    if (!form.match(text.trimmed()).hasMatch())
        return;
    const QDate date = QDate::fromString(text.trimmed(), "M/d/yyyy");
    if (date.isValid())
        d->setExamDate(date.toString("M/d/yyyy"));
}
