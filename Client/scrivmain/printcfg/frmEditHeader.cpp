/*
 * Edits the current user's letterhead for one document type, with the text on one tab and a
 * clickable preview on the other. EditHeader loads the text and runs the dialog; typing restarts a
 * timer whose timeout copies the box to gLetterheadText, writes the preview page and refreshes the
 * browser. A status text of the form "Edit:n" coming from the preview opens the style of line n.
 * Save puts the text into the user record and stores it, and closing with unsaved text asks first.
 * The global has to be set before a preview is written, since the writing call receives just the
 * document type.
 */
#include "frmEditHeader.h"

#include <QCloseEvent>
#include <algorithm>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include "Browser.h"
#include "Globals.h"
#include "PrintCfgSupport.h"
#include "SQLData.h"
#include "document/modStyle.h"
#include "frmSingleStyleEdit.h"
#include "mainModule_window.h"
#include "modHelp.h"
#include "modLogs.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"
#include "ProgramEnd.h"

using printcfg::place;

frmEditHeader::frmEditHeader(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmEditHeader");
    setWindowTitle("Printed Letterhead");
    setModal(true);
    resize(twipsToPixels(7200), twipsToPixels(4600));
    TabStrip1 = new QTabBar(this);
    TabStrip1->setObjectName("TabStrip1");
    TabStrip1->addTab("Edit Text");
    TabStrip1->setTabToolTip(0, "Edit Letterhead Text");
    TabStrip1->addTab("Edit Styles");
    TabStrip1->setTabToolTip(1, "Edit Letterhead Styles");
    place(TabStrip1, 120, 120, 6800, 360);
    // As high as the style draws its tabs, so that no tab is cut at the bottom.
    TabStrip1->resize(TabStrip1->width(), std::max(TabStrip1->height(), TabStrip1->sizeHint().height()));
    fraTab_0 = new QGroupBox(this);
    fraTab_0->setObjectName("fraTab_0");
    fraTab_1 = new QGroupBox(this);
    fraTab_1->setObjectName("fraTab_1");
    txtLetterhead = new QPlainTextEdit(fraTab_0);
    txtLetterhead->setObjectName("txtLetterhead");
    place(txtLetterhead, 120, 120, 6500, 2300);
    cmdSave = new QPushButton("Save", fraTab_0);
    cmdSave->setObjectName("cmdSave");
    place(cmdSave, 5400, 2500, 1200, 375);
    WebBrowser1 = new browser::Browser(fraTab_1);
    WebBrowser1->setObjectName("WebBrowser1");
    place(WebBrowser1, 120, 120, 6500, 2750);
    cmdHelp = new QPushButton("&Help...", this);
    cmdHelp->setObjectName("cmdHelp");
    place(cmdHelp, 3960, 3840, 1300, 375);
    cmdClose = new QPushButton("Close", this);
    cmdClose->setObjectName("cmdClose");
    place(cmdClose, 5520, 3840, 1300, 375);
    mPreviewTimer = new QTimer(this);
    mPreviewTimer->setSingleShot(true);
    // Each change of the text starts the 400 ms again, so the preview is written once the typing
    // pauses rather than at each key.
    mPreviewTimer->setInterval(400);
    connect(mPreviewTimer, &QTimer::timeout, this, &frmEditHeader::updatePreviewNow);
    connect(TabStrip1, &QTabBar::currentChanged, this, [this](int i) {
        fraTab_0->setVisible(i == 0);
        fraTab_1->setVisible(i == 1);
    });
    connect(txtLetterhead, &QPlainTextEdit::textChanged, this, [this] {
        mChanged = true;
        mUnsaved = true;
        cmdSave->setEnabled(true);
        mPreviewTimer->start();
    });
    connect(cmdSave, &QPushButton::clicked, this, [this] {
        // A failed Save leaves the dialog open with the text still in the box. A successful one
        // has cleared mUnsaved, so closing asks nothing.
        if (Save())
            done(QDialog::Accepted);
    });
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::close);
    connect(cmdHelp, &QPushButton::clicked, this, [] { vShowHelp(20); });
    connect(WebBrowser1, &browser::Browser::statusTextChanged, this, &frmEditHeader::onStatusText);
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

void frmEditHeader::alignFramesToTabStrip()
{
    TabStrip1->move((width() - TabStrip1->width()) / 2, TabStrip1->y());
    // Both frames get the same rectangle directly below the tabs; the visible one is the page of
    // the current tab.
    const QRect client(TabStrip1->x(), TabStrip1->y() + TabStrip1->height(), TabStrip1->width(),
                       twipsToPixels(3200));
    fraTab_0->setGeometry(client);
    fraTab_1->setGeometry(client);
    TabStrip1->setCurrentIndex(0);
    // Setting the index raises currentChanged just when it differs, so on a form already at tab 0
    // the frames have to be shown and hidden here.
    fraTab_0->setVisible(true);
    fraTab_1->setVisible(false);
}

// The box works with \n; the stored letterhead and the splitting into lines use \r\n.
QString frmEditHeader::boxText() const { return txtLetterhead->toPlainText().replace("\n", "\r\n"); }

void frmEditHeader::loadForm()
{
    setHourglass();
    alignFramesToTabStrip();
    const QString header = gCurrentUser ? gCurrentUser->Header(static_cast<short>(mDocType)) : QString();
    gLetterheadText = header;
    txtLetterhead->setPlainText(QString(header).replace("\r\n", "\n"));
    // Filling the box started the timer through textChanged. The preview is written right below,
    // so the pending run is dropped.
    mPreviewTimer->stop();
    vWriteHeaderPreview(mDocType);
    WebBrowser1->navigate(gProgramDir + "/docheadr.html");
    setNormalPointer();
}

void frmEditHeader::EditHeader(bool& changed, int docType)
{
    mDocType = docType;
    mClosing = false;
    loadForm();
    // A drag of the frame stops where a control would be cut.
    setMinimumSize(contentMinimumSize(this));
    // Loading the text set both flags and enabled the button through the textChanged handler, so
    // they are cleared after loadForm and before exec. From then on mChanged tells the caller that
    // something was edited, while mUnsaved tells closeEvent whether to ask.
    cmdSave->setEnabled(false);
    mChanged = false;
    mUnsaved = false;
    exec();
    changed = mChanged;
}

void frmEditHeader::updatePreviewNow()
{
    mPreviewTimer->stop();
    // The preview follows the text as typed, on a private page and style
    // sheet: the stored letterhead, its line styles and the shared style
    // sheet change only by Save.
    gLetterheadText = boxText();
    vWriteHeaderPreview(mDocType);
    WebBrowser1->refresh();
}

bool frmEditHeader::Save()
{
    if (!gCurrentUser)
        return false;
    // The old text is kept because the user record has to take the new one before SaveUser can
    // store it; on failure it is put back, so the record does not hold a letterhead that was not
    // stored.
    const QString before = gCurrentUser->Header(static_cast<short>(mDocType));
    gCurrentUser->setHeader(static_cast<short>(mDocType), boxText());
    if (!gCurrentUser->SaveUser()) {
        gCurrentUser->setHeader(static_cast<short>(mDocType), before);
        const QString text = "Error in frmEditHeader.Save: the letterhead could not be stored.";
        ui::MsgBox(text);
        vErrorLog(text);
        return false;
    }
    gLetterheadText = boxText();
    // A timer still running from the last key would write the preview once more after the page of
    // the saved text.
    mPreviewTimer->stop();
    vWriteHeaderPage(mDocType);
    WebBrowser1->refresh();
    mUnsaved = false;
    return true;
}

void frmEditHeader::EditSelectedStyle(int line)
{
    if (line <= 0)
        return;
    updatePreviewNow();
    const QStringList lines = gLetterheadText.split("\r\n");
    if (line > lines.size())
        return;
    // The user asked for this line's style: a line new since the last Save
    // gets its stored style now, to be edited.
    const auto lookUp = [&](SQLData& q) {
        return q.SQL(printcfg::mainCn(), "select ID from style_names where name=? and DocType=? order by ID", 0, 0,
                     {"HdrLine" + QString::number(line), mDocType}) &&
               !q.Eof();
    };
    SQLData q;
    bool found = lookUp(q);
    if (!found) {
        q.CloseRS();
        if (GetHeaderStyles(line, mDocType))
            WriteStyleSheet(mDocType);
        found = lookUp(q);
    }
    if (!found) {
        vErrorLog("Error in frmEditHeader.EditSelectedStyle(): No data found for style name HdrLine" +
                  QString::number(line) + ".");
        return;
    }
    const long id = static_cast<long>(q.Data("ID").toLongLong());
    q.CloseRS();
    frmSingleStyleEdit single(this);
    // The message arrives while EditStyle is still running, so the preview changes behind the open
    // style editor.
    connect(&single, &frmSingleStyleEdit::SendMessage, this, [this](const QString& message, const QString&) {
        // The preview's private sheet takes the saved style.
        if (message == "refresh")
            updatePreviewNow();
    });
    single.setHeaderEdit(true);
    single.setDisplayText(lines.at(line - 1));
    single.DocType = mDocType;
    single.setStyleID(id);
    if (single.StyleID() == -1)
        return;
    const bool result = single.EditStyle();
    mChanged = mChanged || result;
}

void frmEditHeader::onStatusText(const QString& text)
{
    if (!text.startsWith("Edit:"))
        return;
    // "Edit:3" gives 3. "Edit:" or "Edit:x" fails the conversion and is dropped.
    bool ok = false;
    const int line = text.mid(5).toInt(&ok);
    // A number that names no line of the text is ignored.
    if (!ok || line < 1 || line > gLetterheadText.split("\r\n").size())
        return;
    EditSelectedStyle(line);
}

// Escape ends in reject, which by default would end the dialog at once; sending it through close
// makes it ask about unsaved text like the Close button.
void frmEditHeader::reject() { close(); }

void frmEditHeader::closeEvent(QCloseEvent* event)
{
    if (mUnsaved && !mClosing) {
        const int answer = ui::MsgBox("You have not saved your changes to this letterhead.  \r\n"
                                      "Would you like to save before exiting?",
                                      ui::YesNoCancel + ui::Question, "Unsaved Changes");
        // Cancel, or a Yes whose Save failed, refuses the close, so the typed text is not lost.
        if (answer == ui::Cancel || (answer == ui::Yes && !Save())) {
            event->ignore();
            return;
        }
        if (answer == ui::No) {
            // The preview goes back to the stored letterhead.
            gLetterheadText = gCurrentUser ? gCurrentUser->Header(static_cast<short>(mDocType)) : QString();
            mPreviewTimer->stop();
            vWriteHeaderPreview(mDocType);
        }
    }
    // Marks the question as settled, so a further close event during the shutdown does not ask
    // again. EditHeader resets it for the next run.
    mClosing = true;
    mPreviewTimer->stop();
    event->accept();
    // Ends exec directly; going through reject would call close again from inside the close event.
    QDialog::done(QDialog::Rejected);
}
