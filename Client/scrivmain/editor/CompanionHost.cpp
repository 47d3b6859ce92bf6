/*
 * Makes and runs three companions for the main window: the delivery form, the customizer and the
 * wizard. Each comes from a factory that may not be set, is made when its command needs it and is
 * kept while it stays loaded. The customizer and the wizard report back through directly connected
 * signals; their handlers let go of a closed companion and refresh the menu caches, letterhead and
 * styles the window works from.
 */
#include "editor/CompanionHost.h"

#include "editor/Companions.h"

#include <QApplication>
#include <QTabWidget>
#include <QWidget>

#include "Globals.h"
#include "PreviewControl.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "editor/Companions.h"
#include "editor/EditorShellHooks.h"
#include "editor/PreviewPrint.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/cUser.h"
#include "mainModule.h"
#include "startup/mainModuleProcs.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

CompanionHost::CompanionHost(frmEditor& window) : QObject(&window), w(window) {}

CompanionHost::~CompanionHost()
{
    // The delivery window has no owner but this host: it goes with the main
    // window rather than outlive the program's end.
    delete mDeliveryWidget.data();
}

bool CompanionHost::ID_LOAD_BATCH_PRINT()
{
    CompanionFactories& f = companionFactories();
    if (!f.deliveryForm) {
        logMissingCompanion("deliveryForm");
        return true;
    }
    setHourglass();
    // One delivery form at a time: a loaded one is brought up again.
    if (!mDeliveryWidget) {
        // The widget pointer decides whether a form is still loaded. Only a new form is given the
        // current patient here.
        mDelivery = f.deliveryForm();
        mDeliveryWidget = mDelivery ? mDelivery->widget() : nullptr;
        if (mDelivery && !w.CurrentPatientID().isEmpty())
            mDelivery->setCurrentPatientID(w.CurrentPatientID());
    }
    // The factory may give no form, or a form without a widget; nothing is shown then, but the
    // pointer still goes back to normal.
    if (mDelivery && mDeliveryWidget)
        mDelivery->display();
    setNormalPointer();
    return true;
}

bool CompanionHost::CustomizerInit()
{
    if (!mCustomizer) {
        CompanionFactories& f = companionFactories();
        if (!f.customizer)
            return false;
        mCustomizer = f.customizer(&w);
        if (!mCustomizer)
            return false;
        connect(mCustomizer, &CustomizerCompanion::SystemException, this,
                &CompanionHost::mCstmzr_SystemException, Qt::DirectConnection);
    }
    // Set on each call, so a customizer kept from before gets the present user too.
    mCustomizer->setProgDir(gProgramDir);
    mCustomizer->setSharedDir(gSharedDir);
    mCustomizer->setUserName(gCurrentUser ? gCurrentUser->Name() : QString());
    return true;
}

bool CompanionHost::WizardInit()
{
    if (mWiz)
        return true;
    CompanionFactories& f = companionFactories();
    if (!f.wizard)
        return false;
    mWiz = f.wizard(&w);
    if (!mWiz)
        return false;
    // A wizard whose start failed has shown its box and unloaded already.
    if (mWiz->hasUnloaded()) {
        // No signal is connected yet, so mWizard_WizardUnload cannot hear of this unload and mWiz
        // must be cleared here. The result is true so that ID_PRINT_WIZARD logs no error on top of
        // the box.
        delete mWiz;
        mWiz = nullptr;
        return true;
    }
    connect(mWiz, &WizardCompanion::SystemException, this, &CompanionHost::mWizard_SystemException,
            Qt::DirectConnection);
    connect(mWiz, &WizardCompanion::WizardUnload, this, &CompanionHost::mWizard_WizardUnload, Qt::DirectConnection);
    mWiz->setUserName(gCurrentUser ? gCurrentUser->Name() : QString());
    return true;
}

void CompanionHost::clearMenuCaches()
{
    if (editorShellHooks().clearMenuCaches)
        editorShellHooks().clearMenuCaches();
}

void CompanionHost::ID_OPEN_TOOLS()
{
    QApplication::processEvents();
    if (!CustomizerInit()) {
        if (!companionFactories().customizer)
            logMissingCompanion("customizer");
        return;
    }
    // Show can already bring "unload" back through the direct connection, which sets mCustomizer
    // to null: do not use it after this call.
    mCustomizer->Show(gCurrentUser ? gCurrentUser->Specialty() : QString());
    clearMenuCaches();
}

void CompanionHost::ID_OPEN_WEBSITE()
{
    QString base;
    platform::settings::machineGet("Scrivana", "MembersWebSite", base);
    base = base.trimmed();
    // An empty address or a plain http one ends here too; upper or lower case does not matter.
    if (!base.startsWith("https://", Qt::CaseInsensitive)) {
        ui::MsgBox("No web site is set up: the machine setting \"MembersWebSite\" must hold an https address.",
                   ui::Information);
        return;
    }
    QString error;
    if (!ui::OpenUrl(base, &error))
        ui::MsgBox(error, ui::Exclamation);
}

void CompanionHost::ID_PRINT_WIZARD()
{
    QApplication::processEvents();
    if (!WizardInit()) {
        setNormalPointer();
        if (!companionFactories().wizard)
            logMissingCompanion("wizard");
        else
            vErrorLog("Error in ID_PRINT_WIZARD:0:the wizard could not be created");
    }
}

// The text works as a code: "unload" and "commit" close the customizer, "Server OK" is passed
// over, and other text is shown to the user as it stands.
void CompanionHost::mCstmzr_SystemException(const QString& thsException)
{
    if (thsException == "unload" || thsException == "commit") {
        if (mCustomizer) {
            mCustomizer->ShutDown();
            // Deleted later because the customizer is still inside its own signal; an immediate
            // delete would return into a destroyed object.
            mCustomizer->deleteLater();
        }
        mCustomizer = nullptr;
        // The libraries may have changed while it was open.
        clearMenuCaches();
        if (!w.isVisible())
            w.show();
    } else if (thsException == "Server OK") {
    } else {
        ui::MsgBox(thsException, ui::OKOnly);
    }
}

void CompanionHost::mWizard_SystemException(const QString& thsException)
{
    // The window keeps the user's letterhead in memory: read the stored one again.
    if (thsException == "Letterhead Changed" && gCurrentUser) {
        // An empty stored text replaces the letterhead in memory; only NO_VALUE_FOUND keeps it.
        const QString text = gGetValue("UserDB", gCurrentUser->Name() + "_" + gGetDocTypeName(1) + "Header", "");
        if (text != "NO_VALUE_FOUND")
            gCurrentUser->setHeader(1, text);
    }
    // Styles change with or without an open document (the wizard opens only
    // without one): the next rendering must use the stored ones.
    gNewStyleGroup();
    CLoadedDoc* d = w.currentDocument();
    if (!d)
        return;
    d->setVSViewFilesUpdated(false);
    d->LoadPrintConfigurationFromDB();
    // A document that is neither final nor on the preview tab waits for its next rendering.
    if (w.selectedTabKey() == "tabPreview" || d->Final())
        w.previewPrint()->rerenderKeepingPage();
}

void CompanionHost::mWizard_WizardUnload()
{
    if (mWiz)
        mWiz->deleteLater();
    mWiz = nullptr;
}
