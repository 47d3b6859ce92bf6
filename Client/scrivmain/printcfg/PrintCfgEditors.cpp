/*
 * Connects the print-configuration editors to the main program through the companion factories.
 * registerPrintCfgEditors fills the factories and must run first, because both open functions look
 * their editor up there and only log when it is absent. The print settings go through one
 * configuration object held for the main window and reused until its "unload" message; the styles
 * are edited by a direct call. Both then reach the open document through the document host and
 * have its view files built again.
 */
#include "PrintCfgEditors.h"

#include <QWidget>

#include "Globals.h"
#include "KZVPrintCfg.h"
#include "document/CCfgSettingA.h"
#include "document/CLoadedDoc.h"
#include "document/DocumentHost.h"
#include "editor/Companions.h"
#include "editor/frmEditor.h"
#include "frmNoDemoCfg.h"
#include "frmStyleEdit.h"
#include "ui.h"

void registerPrintCfgEditors()
{
    companionFactories().printCfg = [](QObject* parent) -> PrintCfgCompanion* {
        auto* cfg = new KZVPrintCfg(parent);
        // The main window's object is the one the demographics prompt takes.
        if (parent && parent == gMainWindow.data())
            setMainWindowPrintCfg(cfg);
        return cfg;
    };
    companionFactories().editStyles = [](int docType, bool& changed, QWidget* parent) {
        frmStyleEdit::EditStyles(docType, changed, parent);
    };
    registerNoDemoCfgPrompt();
}

namespace printcfg {

namespace {
CLoadedDoc* openDocument() { return documentHost() ? documentHost()->currentDocument() : nullptr; }

void renderAgain()
{
    if (CLoadedDoc* doc = openDocument()) {
        // Marks the view files as out of date before asking for them, so that the host is not left
        // with the state from before the edit.
        doc->setVSViewFilesUpdated(false);
        documentHost()->CreateAndShowVSViewFiles();
    }
}
}  // namespace

void openPrintSettings(QWidget* window)
{
    auto& make = companionFactories().printCfg;
    if (!make) {
        logMissingCompanion("printCfg");
        return;
    }
    // A tracked pointer: deleteLater may destroy the object after "unload", and this then reads as
    // null.
    QPointer<KZVPrintCfg> cfg = mainWindowPrintCfg();
    if (!cfg) {
        cfg = qobject_cast<KZVPrintCfg*>(make(window));
        if (!cfg)
            return;
        // The factory registers the object only when its parent is the main window; this covers
        // any other window.
        setMainWindowPrintCfg(cfg);
        // "unload" releases the object; the next command makes a new one.
        QObject::connect(cfg, &PrintCfgCompanion::sendMessage, cfg, [c = cfg.data()](const QString& text) {
            if (text == "unload") {
                // Clears the holder only while it still holds this object, so a later one is not
                // dropped.
                if (mainWindowPrintCfg() == c)
                    setMainWindowPrintCfg(nullptr);
                c->deleteLater();
            }
        });
    }
    CLoadedDoc* doc = openDocument();
    int type = doc ? static_cast<int>(doc->DocType) : -1;
    // The type goes in by reference, but only this local copy can change.
    cfg->ShowPrintCfg(type);
    // The document's configuration is read again, then the document rendered with it.
    if (CLoadedDoc* open = openDocument())
        if (open->CfgSetting)
            open->CfgSetting->setConfigID(open->CfgSetting->ConfigID());
    renderAgain();
}

void openDocumentStyles(QWidget* window)
{
    auto& edit = companionFactories().editStyles;
    if (!edit) {
        logMissingCompanion("editStyles");
        return;
    }
    CLoadedDoc* doc = openDocument();
    bool changed = false;
    edit(doc ? static_cast<int>(doc->DocType) : 1, changed, window);
    if (changed)
        renderAgain();
}

}  // namespace printcfg
