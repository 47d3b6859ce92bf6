/*
 * Connects the editor's shared hook table and the command registry to one compose controller. The
 * stored callbacks hold a guarded pointer to it, which turns null when the controller is
 * destroyed; from then on they do nothing or return an empty, null or false result. The timer and
 * programmatic-change hooks use the global timer and gVars instead, so they do not depend on the
 * controller's life.
 */
#include "compose/ComposeShellHooks.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>

#include "Globals.h"
#include "clsMenu.h"
#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "compose/frmTimer.h"
#include "editor/CommandRegistry.h"
#include "editor/EditorShellHooks.h"
#include "startup/CKZVVars.h"

// Assigns into the one shared table, so a second call replaces these hooks and binds them to the
// new controller.
void installComposeShellHooks(ComposeController* c)
{
    QPointer<ComposeController> self(c);
    EditorShellHooks& h = editorShellHooks();
    h.armCommandTimer = [](long id, int ms) { frmTimer::instance()->arm(id, ms); };
    h.stopCommandTimer = [] { frmTimer::instance()->stop(); };
    h.ID_LOADFILE_VCMD = [self](const QString& a, const QString& b, const QString& t) {
        if (self)
            self->ID_LOADFILE_VCMD(a, b, t);
    };
    // The flag is stored as a number, -1 for on and 0 for off; without gVars the change is dropped
    // and programmaticChange reads false.
    h.setProgrammaticChange = [](bool on) {
        if (gVars)
            gVars->setSystemAction(on ? -1 : 0);
    };
    h.programmaticChange = [] { return gVars && gVars->SystemAction(); };
    // Closing asks about finalizing by the same element table the Finalize tool follows.
    h.hasUnresolvedUserField = [self] { return self && self->hasUnresolvedUserField(); };
    // Returns a snapshot in row order: entry i here is row i for selectValueListEntry, so an index
    // goes stale once the list is refilled.
    h.valueListEntries = [self] {
        QStringList out;
        if (self)
            for (int i = 0; i < self->page()->lstDefaultValues->count(); ++i)
                out << self->page()->lstDefaultValues->item(i)->text();
        return out;
    };
    h.selectValueListEntry = [self](int i) {
        if (self)
            self->page()->lstDefaultValues->setCurrentRow(i);
    };
    h.vInsertChosenValue = [self] {
        if (self)
            self->vInsertChosenValue(1, 0);
    };
    h.EmulateInsertablesMenuClick = [self](const QString& phrase) {
        if (!self)
            return;
        QString p = phrase;
        self->mMenuInsPop->EmulateMenuClick(p);
    };
    h.txtEditor = [self]() -> QWidget* { return self ? self->page()->txtEditor : nullptr; };
    // Writes id and name after a choice; on false both keep the caller's values. The menu must be
    // loaded before Popup, and its fields are read while m still exists.
    h.chooseTemplate = [self](QWidget* over, const QString& specialty, QString* id, QString* name) {
        if (!self || !gVars)
            return false;
        clsMenu m;
        m.Loadmenu(over, gVars->Connection().get(), specialty, clsMenu::Templates, -1, QString(), false);
        if (!m.Popup(-1, -1))
            return false;
        *id = m.Fields("ID").toString();
        *name = m.Fields("templateName").toString();
        return true;
    };
    // Follows the same steps as chooseTemplate, but the class key is passed on to the menu load.
    h.chooseInsertable = [self](QWidget* over, const QString& specialty, const QString& classKey, QString* uid,
                                QString* level3) {
        if (!self || !gVars)
            return false;
        clsMenu m;
        m.Loadmenu(over, gVars->Connection().get(), specialty, clsMenu::Insertables, -1, classKey, false);
        if (!m.Popup(-1, -1))
            return false;
        *uid = m.Fields("uid").toString();
        *level3 = m.Fields("level3").toString();
        return true;
    };
}

void registerComposeCommands(ComposeController* c)
{
    CommandRegistry& r = CommandRegistry::instance();
    QPointer<ComposeController> self(c);
    // The helper captures by reference because it is used just within this function; the callback
    // it registers outlives the call and therefore copies the guarded pointer and the method
    // pointer.
    auto add = [&](const char* name, void (ComposeController::*proc)()) {
        r.add(name, [self, proc] {
            if (self)
                (self.data()->*proc)();
        });
    };
    add("ID_NEXT_ITEM", &ComposeController::ID_NEXT_ITEM);
    add("ID_PREVIOUS_ITEM", &ComposeController::ID_PREVIOUS_ITEM);
    add("ID_GO_NEXT", &ComposeController::ID_GO_NEXT);
    add("ID_GO_PREVIOUS", &ComposeController::ID_GO_PREVIOUS);
    add("ID_GO_NEXT_FIELD", &ComposeController::ID_GO_NEXT_FIELD);
    add("ID_TREEVIEW_EXPAND", &ComposeController::ID_TREEVIEW_EXPAND);
    add("ID_EDIT_USR_FLD", &ComposeController::ID_EDIT_USR_FLD);
    add("ID_TAKE_DEFAULTS", &ComposeController::ID_TAKE_DEFAULTS);
    add("ID_UNDO", &ComposeController::ID_UNDO);
    add("ID_REDO", &ComposeController::ID_REDO);
    add("ID_SELECTALL", &ComposeController::ID_SELECTALL);
    add("ID_REFRESH", &ComposeController::ID_REFRESH);
    add("ID_InsertPicture", &ComposeController::ID_InsertPicture);
    add("ID_TOOLBAR_INSERTABLES", &ComposeController::ID_TOOLBAR_INSERTABLES);
    add("ID_DELETE_THAT", &ComposeController::ID_DELETE_THAT);
}
