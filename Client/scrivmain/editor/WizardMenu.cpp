/*
 * Adds the menu entry that opens the print-settings wizard and keeps at most one wizard running.
 * The wizard comes from a registered factory and is held in a guarded pointer until it unloads.
 * Each change it reports goes to relayOut, which rereads the settings concerned and previews the
 * open document again.
 */
#include "editor/WizardMenu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "Globals.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/DocumentHost.h"
#include "editor/Companions.h"
#include "editor/frmEditor.h"
#include "mainModule.h"
#include "startup/cUser.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

namespace {
QPointer<WizardCompanion> gWizard;

// The open document is laid out again with the changed settings: the user's
// letterhead and the styles are read anew first, as the window keeps them.
void relayOut(const QString& change)
{
    if (change == "Letterhead Changed" && gCurrentUser) {
        // With no stored letterhead the user's present header stays, but a stored empty text does
        // replace it.
        const QString text = gGetValue("UserDB", gCurrentUser->Name() + "_" + gGetDocTypeName(1) + "Header", "");
        if (text != "NO_VALUE_FOUND")
            gCurrentUser->setHeader(1, text);
    }
    if (change == "Letterhead Changed" || change == "Footer Changed")
        gNewStyleGroup();
    DocumentHost* host = documentHost();
    CLoadedDoc* doc = host ? host->currentDocument() : nullptr;
    if (!doc || !gMainWindow)
        return;
    const QString key = doc->FileName();
    if (!key.isEmpty())
        gMainWindow->PreviewDocumentByKey(key);
}
}  // namespace

void addPrintSetupWizardEntry(QMenu* tools)
{
    QAction* a = tools->addAction("Print Setup &Wizard...");
    a->setObjectName("mnuToolsPrintWizard");
    QObject::connect(a, &QAction::triggered, a, [] { openPrintSetupWizard(); });
}

void openPrintSetupWizard()
{
    if (gWizard)
        return;  // the one wizard runs already; its window is modeless
    const auto& factory = companionFactories().wizard;
    if (!factory) {
        ui::MsgBox("The print-settings wizard is not available yet.", ui::Information);
        return;
    }
    WizardCompanion* w = factory(gMainWindow.data());
    if (!w)
        return;
    // A wizard that unloaded inside the factory did so before WizardUnload is connected below, so
    // it is deleted here.
    if (w->hasUnloaded()) {
        delete w;
        return;
    }
    gWizard = w;
    if (gCurrentUser)
        w->setUserName(gCurrentUser->Name());
    QObject::connect(w, &WizardCompanion::SystemException, w, [](const QString& change) { relayOut(change); });
    QObject::connect(w, &WizardCompanion::WizardUnload, w, [w] {
        // Cleared at once: the deferred deletion would leave the pointer set until the event loop
        // runs, and a new opening would be turned away.
        if (gWizard == w)
            gWizard = nullptr;
        // Deferred because the wizard is still emitting this signal.
        w->deleteLater();
    });
}

WizardCompanion* runningPrintSetupWizard() { return gWizard; }
