/*
 * Runs a modal window that lists the styles of one document type as a page in an embedded browser
 * and opens the picked one for editing. The page reports a pick through its title: onTitleChanged
 * keeps a numeric title in mSelected, and the Edit button later turns that text into the style's
 * ID. mDocType is shared by the list, the lookup and the editor. Wherever the type or a style
 * changes, the style sheet call comes before the browser is reloaded. Each way of closing passes
 * through unloadSteps, which does its work once per showing.
 */
#include "frmStyleEdit.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "Browser.h"
#include "Globals.h"
#include "PrintCfgSupport.h"
#include "SQLData.h"
#include "document/CStyleGroup.h"
#include "document/modStyle.h"
#include "frmSingleStyleEdit.h"
#include "mainModule_window.h"
#include "modHelp.h"
#include "modLogs.h"
#include "startup/mainModuleProcs.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"
#include "ProgramEnd.h"

using printcfg::place;

namespace {
// Twips between the buttons, and between the browser, the buttons and the status bar.
constexpr int kButtonGap = 150;
constexpr int kMargin = 120;
// The least height the browser keeps to show a few styles.
constexpr int kBrowserLeast = 1500;
}  // namespace

frmStyleEdit::frmStyleEdit(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmStyleEdit");
    setWindowTitle("Edit Styles");
    setModal(true);
    resize(twipsToPixels(9345), twipsToPixels(7300));
    menu = new QMenuBar(this);
    menu->setObjectName("mnuFile");
    QMenu* file = menu->addMenu("&File");
    mnuFileItems_0 = file->addAction("Refresh");
    mnuFileItems_0->setObjectName("mnuFileItems_0");
    connect(mnuFileItems_0, &QAction::triggered, this, [this] { mnuFileItems_Click(0); });

    lblStdMargin = new QLabel("Document Type:", this);
    lblStdMargin->setObjectName("lblStdMargin");
    place(lblStdMargin, 1500, 400, 1560, 255);
    cboDocType = new QComboBox(this);
    cboDocType->setObjectName("cboDocType");
    place(cboDocType, 3120, 360, 2865, 315);
    WebBrowser1 = new browser::Browser(this);
    WebBrowser1->setObjectName("WebBrowser1");
    place(WebBrowser1, 270, 780, 8685, 5235);
    const char* captions[5] = {"Edit Selected Style", "&Help...", "Close", "New Style...", "Delete Selected Style"};
    const double lefts[5] = {360, 3480, 7080, 360, 360};
    for (int i = 0; i < 5; ++i) {
        cmdStyle[i] = new QPushButton(captions[i], this);
        cmdStyle[i]->setObjectName(QString("cmdStyle_%1").arg(i));
        place(cmdStyle[i], lefts[i], 6300, 1815, 375);
        // The index is captured by value, so each button keeps its own number after the loop has
        // ended.
        connect(cmdStyle[i], &QPushButton::clicked, this, [this, i] { cmdStyle_Click(i); });
    }
    cmdStyle[0]->setDefault(true);
    // Neither is offered: no action is bound to them.
    cmdStyle[3]->setVisible(false);
    cmdStyle[3]->setEnabled(false);
    cmdStyle[4]->setVisible(false);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    statusPanel1 = new QLabel(StatusBar1);
    statusPanel1->setObjectName("statusPanel1");
    StatusBar1->addWidget(statusPanel1);
    connect(WebBrowser1, &browser::Browser::titleChanged, this, &frmStyleEdit::onTitleChanged);
    connect(cboDocType, &QComboBox::activated, this, [this](int) { cboDocType_Click(); });
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

bool frmStyleEdit::EditStyles(int docType)
{
    // Cleared for each showing, so that unloadSteps runs again when the same form object is opened
    // a second time.
    mUnloaded = false;
    statusPanel1->setMinimumWidth(int(width() * 0.9));
    setContentMinimum();
    // While this is set cboDocType_Click returns at once, so a direct call cannot reload the page
    // before mDocType is settled.
    mLoading = true;
    cboDocType->clear();
    // The types are added in order from 1, so a type sits at index type - 1; the setCurrentIndex
    // call below relies on this (type 3 is at index 2).
    for (short t = 1; t <= 3; ++t)
        cboDocType->addItem(gGetDocTypeName(t));
    cboDocType->setCurrentIndex(0);
    gRestoreWindowPlacement(this, objectName());
    // A type outside 1 to 3 falls back to 1: both 0 and 7 open the first type.
    mDocType = docType >= 1 && docType <= 3 ? docType : 1;
    cboDocType->setCurrentIndex(mDocType - 1);
    mLoading = false;
    WriteStyleDisplay(mDocType, 0);
    WriteStyleSheet(mDocType);
    WebBrowser1->navigate(gProgramDir + "/loadstyle.html");
    mChanged = false;
    // Blocks until the window closes; mChanged is set meanwhile by cmdStyle_Click, so it has to be
    // cleared before this call and read after it.
    exec();
    return mChanged;
}

void frmStyleEdit::EditStyles(int docType, bool& changed, QWidget* parent)
{
    frmStyleEdit form(parent);
    changed = form.EditStyles(docType);
}

// Takes the browser's title as the picked style. Only the conversion's success flag matters here,
// so "12" is kept as text, while an empty or worded title leaves the earlier pick in place. A
// repeated title is dropped before it costs another database read.
void frmStyleEdit::onTitleChanged(const QString& title)
{
    bool numeric = false;
    title.toLong(&numeric);
    if (title == mSelected || !numeric)
        return;
    mSelected = title;
    EnableButtons(title);
}

// Changes no button: it looks the style up by ID within the current document type and shows its
// name in the status bar. When the read fails or no row is found, the reason is logged and the old
// text stays.
void frmStyleEdit::EnableButtons(const QString& number)
{
    SQLData q;
    if (!q.SQL(printcfg::mainCn(), "select ID, name, userid from style_names where ID=? AND DocType=?", 0, 0,
               {number.toLongLong(), mDocType})) {
        vErrorLog("Error in frmStyleEdit.EnableButtons(): 3146 unable to read table style_names");
        return;
    }
    if (q.Eof()) {
        vErrorLog("Error in frmStyleEdit.EnableButtons(): Unable to locate style with ID " + number + ".");
        return;
    }
    statusPanel1->setText("Style: " + q.Data("name").toString());
}

void frmStyleEdit::cboDocType_Click()
{
    if (mLoading)
        return;
    // The type is found by comparing the shown text with each type's name, and 0 means no match,
    // in which case the page and mDocType stay as they are.
    int type = 0;
    for (short t = 1; t <= 3; ++t)
        if (gGetDocTypeName(t) == cboDocType->currentText())
            type = t;
    if (type == 0)
        return;
    setHourglass();
    mDocType = type;
    WriteStyleSheet(mDocType);
    WriteStyleDisplay(mDocType, 0);
    WebBrowser1->refresh();
    setNormalPointer();
}

void frmStyleEdit::cmdStyle_Click(int index)
{
    switch (index) {
    case 0: {
        bool numeric = false;
        const long id = mSelected.toLong(&numeric);
        // With nothing picked mSelected is empty and fails the conversion, so the user is asked to
        // choose first.
        if (!numeric) {
            ui::MsgBox("Please select one of the displayed styles for editing.");
            break;
        }
        frmSingleStyleEdit single(this);
        single.DocType = mDocType;
        single.setStyleID(id);
        // An ID of -1 after setStyleID means there is no style to edit, so the editor is not
        // opened.
        if (single.StyleID() != -1) {
            const bool result = single.EditStyle();
            // Accumulated over all edits of this showing: a save followed by a cancelled edit
            // still gives true || false, so EditStyles reports the change.
            mChanged = mChanged || result;
            if (result) {
                WriteStyleSheet(mDocType);
                WebBrowser1->refresh();
            }
        }
        setNormalPointer();
        break;
    }
    case 1:
        vShowHelp(13);
        break;
    case 2:
        close();
        break;
    default:
        break;
    }
}

void frmStyleEdit::mnuFileItems_Click(int index)
{
    if (index != 0)
        return;
    setHourglass();
    WriteStyleSheet(mDocType);
    bool numeric = false;
    const long id = mSelected.toLong(&numeric);
    // Keeps the picked style across the refresh; without a numeric pick 0 is passed, as when the
    // window opens.
    WriteStyleDisplay(mDocType, numeric ? id : 0);
    WebBrowser1->navigate(gProgramDir + "/loadstyle.html");
    setNormalPointer();
}

// Closing can arrive here twice, because QDialog::closeEvent rejects a visible dialog and that
// leads to done(). Esc reaches done() through reject() without needing closeEvent first. The flag
// lets the first arrival do the work and turns the second away.
void frmStyleEdit::unloadSteps()
{
    if (mUnloaded)
        return;
    mUnloaded = true;
    // With the pick cleared, the same title counts as new at the next showing of this form.
    mSelected.clear();
    gNewStyleGroup();
    gSaveWindowPlacement(this, objectName());
}

void frmStyleEdit::closeEvent(QCloseEvent* event)
{
    unloadSteps();
    QDialog::closeEvent(event);
}

void frmStyleEdit::done(int r)
{
    // Runs before the base class hides the dialog, so the placement is saved while the window is
    // still up.
    unloadSteps();
    QDialog::done(r);
}

void frmStyleEdit::setContentMinimum()
{
    // Three buttons as wide as their captions need with their gaps, and the
    // document types' list; the browser's least height between the list and
    // the buttons, and the status bar.
    int buttonW = 0;
    for (int i = 0; i < 3; ++i)
        buttonW = std::max(buttonW, pixelsToTwips(cmdStyle[i]->sizeHint().width()));
    // The reverse of the width arithmetic in resizeEvent, so change both together. With captions
    // needing 1815 twips this is 3 * 1815 + 300 + 1000 = 6745, and the window 7285; resizeEvent
    // then gets (6745 - 1000 - 300) / 3 = 1815 back.
    const int browserW = std::max(3 * buttonW + 2 * kButtonGap + 1000,
                                  pixelsToTwips(cboDocType->geometry().right() + 1) - pixelsToTwips(WebBrowser1->x()));
    const int width = browserW + 540;
    const int height = pixelsToTwips(WebBrowser1->y()) + kBrowserLeast + kMargin +
                       pixelsToTwips(cmdStyle[0]->sizeHint().height()) + kMargin +
                       pixelsToTwips(StatusBar1->sizeHint().height());
    setMinimumSize(twipsToPixels(width), twipsToPixels(height));
}

void frmStyleEdit::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int innerW = pixelsToTwips(width());
    const int innerH = pixelsToTwips(height());
    // Below this size the layout is left alone. At 2000 twips the buttons still get (1460 - 1300)
    // / 3 = 53, but much narrower windows would give negative widths.
    if (innerW < 2000 || innerH < 2000)
        return;
    const int browserW = innerW - 540;
    // The first panel stays 0.9 of the window's width, not wider than the bar.
    statusPanel1->setMinimumWidth(int(width() * 0.9));
    StatusBar1->setGeometry(0, height() - StatusBar1->sizeHint().height(), width(), StatusBar1->sizeHint().height());
    const int statusH = pixelsToTwips(StatusBar1->height());
    // The browser ends above the buttons' row, whatever height the style
    // gives the buttons; the row stands a margin above the status bar, the
    // buttons apart by their gap.
    const int buttonsTop = innerH - statusH - pixelsToTwips(cmdStyle[0]->height()) - kMargin;
    WebBrowser1->resize(twipsToPixels(browserW), twipsToPixels(buttonsTop - kMargin) - WebBrowser1->y());
    const int buttonW = (browserW - 1000 - 2 * kButtonGap) / 3;
    for (int i = 0; i < 3; ++i) {
        const int bh = pixelsToTwips(cmdStyle[i]->height());
        const int top = innerH - statusH - bh - kMargin;
        // The row starts 370 twips inside the browser's left edge; the rest of the 1000 held back
        // from the button width, 630, stays free to the right of the third button.
        const int left = pixelsToTwips(WebBrowser1->x()) + 270 + i * (buttonW + kButtonGap) + 100;
        cmdStyle[i]->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(buttonW), cmdStyle[i]->height());
    }
}
