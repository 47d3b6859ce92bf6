/*
 * Renders the current document into the preview control, prints it, and handles signing, print
 * configuration and document styles. Preview and print both go through CreateAndShowVSViewFiles,
 * which loads the document when none is open and renders again only when its updated flag is off;
 * code here that changes the look clears that flag first. The window holds the shared state: the
 * current document, the preview control, the pages and the loaded and ready flags. connectControls
 * must run after the pages exist, since it hooks their widgets.
 */
#include "editor/PreviewPrint.h"
#include "FailureTrap.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include "Globals.h"
#include "PreviewControl.h"
#include "compose/ComposePage.h"
#include "document/CLoadedDoc.h"
#include "document/VSViewModule.h"
#include "editor/Companions.h"
#include "editor/DocumentLifecycle.h"
#include "editor/InfoPage.h"
#include "editor/PreviewPage.h"
#include "editor/ToolStates.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
#include "modPrinter.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"
#include "startup/modExtra1.h"
#include "ui.h"

namespace {
void setSystemAction(bool on)
{
    if (gVars)
        gVars->setSystemAction(on ? -1 : 0);
}
}  // namespace

PreviewPrint::PreviewPrint(frmEditor& window) : QObject(&window), w(window) {}

// Call once: a second call would connect each handler again, and one click on next would then move
// two pages.
void PreviewPrint::connectControls()
{
    PreviewPage* pv = w.previewPage;
    for (int i = 0; i < 4; ++i)
        connect(pv->cmdPreviewPage[i], &QPushButton::clicked, this, [this, i] { cmdPreviewPage_Click(i); });
    connect(pv->cmdPrintThisFile, &QPushButton::clicked, this, [this] { ID_FILE_PRINT(); });
    auto follow = [this] {
        vPageXofY();
        w.previewPage->Slider1->setValue(w.VS1()->zoom());
    };
    connect(w.VS1(), &preview::PreviewControl::previewPageChanged, this, follow);
    connect(w.VS1(), &preview::PreviewControl::zoomChanged, this, follow);
    // Acts only on a real difference: setting the slider from the control's zoom comes back here,
    // and the test ends the round.
    connect(pv->Slider1, &QSlider::valueChanged, this, [this](int v) {
        if (w.VS1()->zoom() != v)
            w.VS1()->setZoom(v);
    });
    InfoPage* ip = w.infoPage;
    connect(ip->cmdSign, &QPushButton::clicked, this, [this] {
        ID_SIGN_DOCUMENT();
        // Off after each attempt, signed or not; a change of the physician's text enables it
        // again.
        w.infoPage->cmdSign->setEnabled(false);
    });
    connect(ip->txtPhysician, &QLineEdit::textChanged, this, [this] {
        // The sign button signs the open document, whichever the patients tab has chosen since.
        if (w.currentDocument() || !w.CurrentDocumentID().isEmpty())
            w.infoPage->cmdSign->setEnabled(true);
    });
    // Keeps the name as the user's signature when the edit is finished, not at each keystroke, and
    // saves only if it differs.
    connect(ip->txtPhysician, &QLineEdit::editingFinished, this, [this] {
        if (gCurrentUser && gCurrentUser->Signature() != w.infoPage->txtPhysician->text()) {
            gCurrentUser->setSignature(w.infoPage->txtPhysician->text());
            gCurrentUser->SaveUser();
        }
    });
}

// On page 1 of 3 the first two buttons are off and the last two on; on page 3 it is the reverse.
// With one page all four are off.
void PreviewPrint::vPageXofY()
{
    PreviewPage* pv = w.previewPage;
    const int page = w.VS1()->previewPage();
    const int count = w.VS1()->pageCount();
    pv->cmdPreviewPage[0]->setEnabled(page >= 2);
    pv->cmdPreviewPage[1]->setEnabled(page >= 2);
    pv->cmdPreviewPage[2]->setEnabled(page < count);
    pv->cmdPreviewPage[3]->setEnabled(page < count);
    pv->lblPageXofY->setText("Page " + QString::number(page) + " of " + QString::number(count));
}

void PreviewPrint::cmdPreviewPage_Click(int index)
{
    preview::PreviewControl* vs = w.VS1();
    switch (index) {
    case 0: vs->setPreviewPage(1); break;
    case 1: vs->setPreviewPage(vs->previewPage() - 1); break;
    case 2: vs->setPreviewPage(vs->previewPage() + 1); break;
    case 3: vs->setPreviewPage(vs->pageCount()); break;
    default: break;
    }
    vPageXofY();
    if (vs->isEnabled() && vs->isVisible())
        vs->setFocus();
}

void PreviewPrint::ID_PREVIEW_DOCUMENT()
{
    setHourglass();
    w.selectTab("tabPreview");
    CLoadedDoc* d = w.currentDocument();
    // A file shown without a document keeps its view-only tabs. A stored
    // document previewed without being open in the compose window (a final
    // one above all) is only shown: the compose window holds none of its text.
    if (d || !w.CurrentDocumentID().isEmpty()) {
        const bool viewOnly = !w.mDocumentLoaded || (d && d->Final());
        w.ShowTabs(true, viewOnly);
        if (viewOnly)
            w.composePage->txtEditor->setReadOnly(true);
    }
    // Marks a running system action; each return below has to clear it again and restore the
    // pointer.
    setSystemAction(true);
    w.vSetUndoRedoTools();
    if (w.CurrentDocumentID().isEmpty() && !d) {
        setSystemAction(false);
        setNormalPointer();
        return;
    }
    if (!CreateAndShowVSViewFiles()) {
        ui::MsgBox("Error was reported previewing document.");
        setSystemAction(false);
        setNormalPointer();
        return;
    }
    vPageXofY();
    // Set only after a good rendering; showPrinterBody reads it to decide whether the document's
    // type counts.
    w.mPreviewReady = true;
    w.SetFormTitle();
    w.GetInfoTabData();
    w.tools().setEnabled("ID_Print", true);
    w.tools().setEnabled("ID_CloseDocument", true);
    w.previewPage->Slider1->setValue(w.VS1()->zoom());
    setSystemAction(false);
    setNormalPointer();
}

// Returns true at once when the document's pages are up to date, false when it can't be loaded,
// otherwise the result of the rendering. To force a rendering, clear the document's updated flag
// before the call, as rerenderKeepingPage does.
bool PreviewPrint::CreateAndShowVSViewFiles()
{
    const ui::BoxesHoldKeys held;
    setHourglass();
    if (!w.currentDocument()) {
        auto doc = std::make_unique<CLoadedDoc>();
        if (!doc->LoadDocumentFromDB(w.CurrentDocumentID())) {
            setNormalPointer();
            return false;
        }
        w.setCurrentDocument(std::move(doc));
    }
    CLoadedDoc* d = w.currentDocument();
    if (d->VSViewFilesUpdated()) {
        setNormalPointer();
        return true;
    }
    gTakeDocumentSpecialty(d->Specialty());
    ++mRenders;
    const bool ok = RenderDocument(w.VS1(), *d);
    vPageXofY();
    setNormalPointer();
    return ok;
}

// Without the dialog the whole document goes straight to the printer; with it the user picks
// pages, copies and device. Cancel in the dialog or in the printer question ends without printing
// or recording.
void PreviewPrint::ID_PRINT_DOCUMENT(bool showDialog)
{
    CLoadedDoc* d = w.currentDocument();
    preview::PreviewControl* vs = w.VS1();
    // A failed rendering prints nothing.
    if (!CreateAndShowVSViewFiles() || vs->pageCount() == 0) {
        ui::MsgBox("Error was reported previewing document.");
        return;
    }
    // Read again, since the rendering may just have loaded the document that was null above.
    d = w.currentDocument();
    bool printed = false;
    if (!showDialog) {
        vs->hide();
        printed = vs->printDoc();
    } else {
        setHourglass();
        const QString device = vs->printerName();
        int first = 1, last = vs->pageCount(), copies = 1;
        if (!bShowPrintDialog(&w, first, last, copies, PD_NOSELECTION | PD_DISABLEPRINTTOFILE | PD_HIDEPRINTTOFILE)) {
            setNormalPointer();
            return;
        }
        const QString chosen = gPrinter().DeviceName;
        if (chosen != device) {
            const int a = ui::MsgBox(
                "You have asked to change where this document will print.  This may change the formatting of the "
                "document.  The recommended method is to change your default Windows printer and preview your "
                "document before printing.\r\n\r\nDo you wish to continue to print?",
                ui::OKCancel + ui::Question);
            if (a == ui::Cancel) {
                setNormalPointer();
                return;
            }
            try {
                vs->setPrinterName(chosen);
            } catch (...) {
                vErrorLog("frmEditor.ID_PRINT_DOCUMENT: 380:Invalid printer " + chosen);
                setNormalPointer();
                tellNotPrinted("Invalid printer " + chosen);
                return;
            }
            CreateAndShowVSViewFiles();
        }
        vs->hide();
        printed = true;
        // The loop below makes the copies, so the control is held to one per run. The range is cut
        // to the pages there are: 2 to 9 of a 5-page document prints 2 to 5. The first failed copy
        // ends the loop.
        vs->setCopies(1);
        // The pages already laid out, once per copy.
        for (int i = 0; i < qMax(1, copies) && printed; ++i)
            printed = vs->printDoc(qMax(1, first), qMin(last, vs->pageCount()));
    }
    vs->show();
    if (!printed) {
        vErrorLog("frmEditor.ID_PRINT_DOCUMENT: " + QString::number(vs->errorNumber()) + ":" +
                  vs->errorDescription() + (vs->errorDetail().isEmpty() ? QString() : " " + vs->errorDetail()));
        setNormalPointer();
        QString why = vs->errorDescription();
        if (!vs->errorDetail().isEmpty())
            why = why.isEmpty() ? vs->errorDetail() : why + ": " + vs->errorDetail();
        tellNotPrinted(why);
        return;
    }
    // Only an accepted print is recorded.
    if (d) {
        w.LogPrint(d->FileName());
        d->Printed = true;
    }
    w.infoPage->chkDocPrinted->setChecked(true);
    setNormalPointer();
}

void PreviewPrint::tellNotPrinted(const QString& why)
{
    // The print record stays as it was; the user learns that and why.
    ui::MsgBox("The document was not printed.\r\n\r\n" +
                   (why.isEmpty() ? QString("The printer gave no reason.") : why),
               ui::OKOnly + ui::Exclamation, "Print");
}

// From the patients tab the open document has to close first, and a refused close prints nothing.
void PreviewPrint::ID_FILE_PRINT()
{
    const QString key = w.selectedTabKey();
    if (key == "tabPatients") {
        if (w.closeDocument())
            ID_PRINT_DOCUMENT(true);
    } else if (key == "tabCompose" || key == "tabPreview" || key == "tabInfo") {
        ID_PRINT_DOCUMENT(true);
    }
}

// Clears the flag to force a rendering, then goes back to the old page if it still exists: page 5
// is not restored when only 3 remain.
void PreviewPrint::rerenderKeepingPage()
{
    CLoadedDoc* d = w.currentDocument();
    if (!d)
        return;
    const int page = w.VS1()->previewPage();
    d->setVSViewFilesUpdated(false);
    CreateAndShowVSViewFiles();
    if (page <= w.VS1()->pageCount()) {
        w.VS1()->setPreviewPage(page);
        vPageXofY();
    }
}

bool PreviewPrint::ID_SHOW_PRINTER()
{
    bool result = false;
    trapFailure([&] { result = showPrinterBody(); },
                [](int number, const QString& description) {
                    setNormalPointer();
                    vErrorLog("Error in ID_SHOW_PRINTER:" + failureLineText(number, description));
                });
    return result;
}

bool PreviewPrint::showPrinterBody()
{
    CompanionFactories& f = companionFactories();
    if (!mCfg) {
        if (!f.printCfg) {
            logMissingCompanion("printCfg");
            return false;
        }
        mCfg = f.printCfg(&w);
        // The configuration window is kept for later calls until it sends "unload"; then it is
        // dropped and the next call makes a new one. deleteLater is needed because the window is
        // still inside its own signal.
        connect(mCfg, &PrintCfgCompanion::sendMessage, this, [this](const QString& text) {
            if (text == "unload") {
                if (mCfg)
                    mCfg->deleteLater();
                mCfg = nullptr;
            } else {
                w.myCfg_sendMessage(text);
            }
        });
    }
    setHourglass();
    // The document can be closed (by a voice command) while the window is open.
    const QPointer<CLoadedDoc> d = w.currentDocument();
    // -1 stands for no usable document: none open, or one neither loaded nor previewed.
    int type = d && (w.mDocumentLoaded || w.mPreviewReady) ? int(d->DocType) : -1;
    setNormalPointer();
    mCfg->ShowPrintCfg(type);
    // The pointer is null if the document was destroyed meanwhile. Otherwise its settings are read
    // anew and its pages marked stale; a rendering follows now only on the preview tab or for a
    // final document.
    if (d) {
        d->LoadPrintConfigurationFromDB();
        d->setVSViewFilesUpdated(false);
        if (w.selectedTabKey() == "tabPreview" || d->Final())
            rerenderKeepingPage();
    }
    setNormalPointer();
    return true;
}

// With no document open the style editor gets type 1. It reports edits through changed; the pages
// are then marked stale and rendered at once only on the preview tab, otherwise at the next
// preview or print.
void PreviewPrint::vDocumentStyles()
{
    CompanionFactories& f = companionFactories();
    if (!f.editStyles) {
        logMissingCompanion("editStyles");
        return;
    }
    CLoadedDoc* d = w.currentDocument();
    bool changed = false;
    f.editStyles(d ? int(d->DocType) : 1, changed, &w);
    if (changed && d) {
        d->setVSViewFilesUpdated(false);
        if (w.selectedTabKey() == "tabPreview")
            CreateAndShowVSViewFiles();
    }
}

// A final document can't be signed. setSigningPhysician may refuse the name, so the stored one is
// read back: it is shown, and if it differs from the name typed, no signature is logged.
void PreviewPrint::ID_SIGN_DOCUMENT()
{
    CLoadedDoc* d = w.currentDocument();
    if (!d || d->Final())
        return;
    const QString name = w.infoPage->txtPhysician->text();
    d->setSigningPhysician(name);
    // A signature the lock question refused leaves the stored one shown.
    w.infoPage->lblPhysSignature->setText(d->SigningPhysician());
    if (d->SigningPhysician() != name)
        return;
    vLogAdd("frmEditor.ID_SIGN_DOCUMENT",
            (gCurrentUser ? gCurrentUser->Name() : QString()) + " signed document " + d->FileName() + ".", 4);
}
