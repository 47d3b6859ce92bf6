/*
 * Asks whether the user wants to set up patient demographics now and, on OK, opens the
 * demographics selection. Both buttons first store the "Don't Ask Again" choice. OK then hides the
 * prompt, runs the selection on the main window's configuration object or a temporary one, and
 * closes; Cancel closes after a short timer. However the prompt ends, gDemoPromptClosed is set.
 */
#include "frmNoDemoCfg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "Globals.h"
#include "KZVPrintCfg.h"
#include "editor/frmEditor.h"
#include "frmDemoSelect.h"
#include "PrintCfgSupport.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"
#include "startup/mainModule_lookups.h"

using printcfg::place;

frmNoDemoCfg::frmNoDemoCfg(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmNoDemoCfg");
    setWindowTitle("Patient Demographics");
    setModal(true);
    resize(twipsToPixels(6000), twipsToPixels(3300));
    Label1 = new QLabel("In order to have Patient Demographics appear at the top of your exam documents, you will need "
                        "to configure the Fields you want to have appear at the top of the documents.",
                        this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    place(Label1, 240, 120, 5500, 800);
    Label2 = new QLabel("This is a one-time procedure (however you may add additional configurations to choose from at "
                        "any time.)  Do you want to configure Patient Demographics for your documents now?",
                        this);
    Label2->setObjectName("Label2");
    Label2->setWordWrap(true);
    place(Label2, 240, 1000, 5500, 800);
    chkDont = new QCheckBox("Don't Ask Again", this);
    chkDont->setObjectName("chkDont");
    place(chkDont, 240, 2100, 2400, 315);
    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    place(cmdOK, 2880, 2640, 1300, 375);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    place(cmdCancel, 4400, 2640, 1300, 375);
    timUnload = new QTimer(this);
    timUnload->setObjectName("timUnload");
    timUnload->setSingleShot(false);
    connect(cmdOK, &QPushButton::clicked, this, &frmNoDemoCfg::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmNoDemoCfg::cmdCancel_Click);
    // The timer repeats by its setting, so it is stopped before the form closes.
    connect(timUnload, &QTimer::timeout, this, [this] {
        timUnload->stop();
        close();
    });
}

void frmNoDemoCfg::storeOptOut()
{
    // The choice is stored in one direction: an unticked box leaves the user's setting as it is.
    if (!chkDont->isChecked() || !gCurrentUser)
        return;
    gCurrentUser->setDontAskHdrCfg(true);
    gCurrentUser->SaveUser();
}

void frmNoDemoCfg::cmdOK_Click()
{
    storeOptOut();
    // Takes the prompt off the screen before the selection form opens; close below finishes it.
    hide();
    // The main window's object when it holds one; else one for this prompt alone.
    KZVPrintCfg* cfg = mainWindowPrintCfg();
    // A QPointer turns null if the object is destroyed while the selection is open, so the
    // clean-up below does not touch a dead object.
    QPointer<KZVPrintCfg> own;
    if (!cfg) {
        own = new KZVPrintCfg();
        cfg = own;
    }
    if (gVars)
        cfg->setConnection(gVars->Connection());
    const bool first = firstDemographicsList();
    cfg->ShowDemoSelect(true, first);
    if (own)
        own->deleteLater();
    close();
}

void frmNoDemoCfg::cmdCancel_Click()
{
    storeOptOut();
    timUnload->setInterval(500);
    timUnload->start();
}

void frmNoDemoCfg::closeEvent(QCloseEvent* event)
{
    // After OK the form is already hidden, and QDialog's close event rejects a visible dialog
    // only. The flag therefore has to be set here as well as in done, which serves endings such as
    // Escape.
    gDemoPromptClosed = true;
    QDialog::closeEvent(event);
}

void frmNoDemoCfg::done(int r)
{
    gDemoPromptClosed = true;
    QDialog::done(r);
}

void registerNoDemoCfgPrompt()
{
    setNoDemoCfgPrompt([](long selection) {
        frmNoDemoCfg form(gMainWindow.data());
        form.setSelection(selection);
        // The prompt may come up while a caller shows the hourglass, so the pointer is reset
        // before the form waits for input.
        setNormalPointer();
        form.exec();
    });
}
