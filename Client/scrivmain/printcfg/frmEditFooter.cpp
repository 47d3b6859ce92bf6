/*
 * Lets the user edit the footer text and line flag of one configuration in a modal dialog, and
 * opens the style editor for the footer style of the same document type. EditFooter fills the
 * controls from its reference arguments, runs the dialog and copies the members back. In between,
 * the control handlers keep those members current, so leaving by Close returns the edits as well.
 * The form writes neither value to the database: the caller gets them together with a changed
 * flag.
 */
#include "frmEditFooter.h"

#include <QCheckBox>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>

#include "PrintCfgSupport.h"
#include "SQLData.h"
#include "frmSingleStyleEdit.h"
#include "mainModule_window.h"
#include "modHelp.h"
#include "modLogs.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"
#include "ProgramEnd.h"

using printcfg::place;

frmEditFooter::frmEditFooter(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmEditFooter");
    setWindowTitle("Edit Document Footer");
    setModal(true);
    resize(twipsToPixels(6600), twipsToPixels(3600));
    chkLine = new QCheckBox("Show Horizontal Line Above Footer", this);
    chkLine->setObjectName("chkLine");
    place(chkLine, 240, 120, 4000, 315);
    Line1 = new QFrame(this);
    Line1->setObjectName("Line1");
    Line1->setFrameShape(QFrame::HLine);
    place(Line1, 240, 480, 6000, 30);
    Line1->setVisible(false);
    txtFooter = new QPlainTextEdit(this);
    txtFooter->setObjectName("txtFooter");
    place(txtFooter, 240, 600, 6000, 1900);
    cmdEditStyle = new QPushButton("Edit Style", this);
    cmdEditStyle->setObjectName("cmdEditStyle");
    cmdSave = new QPushButton("&Save", this);
    cmdSave->setObjectName("cmdSave");
    cmdClose = new QPushButton("&Close", this);
    cmdClose->setObjectName("cmdClose");
    cmdHelp = new QPushButton("&Help...", this);
    cmdHelp->setObjectName("cmdHelp");
    // The buttons start at 240, 1740, 3240 and 4740; the last one ends at 6040, inside the form's
    // width of 6600.
    double left = 240;
    for (QPushButton* b : {cmdEditStyle, cmdSave, cmdClose, cmdHelp}) {
        place(b, left, 2760, 1300, 375);
        left += 1500;
    }
    connect(chkLine, &QCheckBox::toggled, this, [this](bool on) {
        Line1->setVisible(on);
        mLine = on;
        markChange();
    });
    // The box separates lines with \n while the footer text is handed back with \r\n, so the
    // member is converted at each edit.
    connect(txtFooter, &QPlainTextEdit::textChanged, this, [this] {
        markChange();
        mText = txtFooter->toPlainText().replace("\n", "\r\n");
    });
    // Save and Close both hand back what the user left.
    connect(cmdSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdEditStyle, &QPushButton::clicked, this, &frmEditFooter::cmdEditFooterStyle_Click);
    connect(cmdHelp, &QPushButton::clicked, this, [] { vShowHelp(21); });
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

void frmEditFooter::markChange()
{
    cmdSave->setEnabled(true);
    mChanged = true;
}

void frmEditFooter::EditFooter(bool& lineFlag, QString& footerText, bool& changed, int docType)
{
    mDocType = docType;
    // setChecked raises toggled just when the state changes, so the member and the line are also
    // set directly.
    mLine = lineFlag;
    chkLine->setChecked(lineFlag);
    Line1->setVisible(lineFlag);
    mText = footerText;
    txtFooter->setPlainText(QString(footerText).replace("\r\n", "\n"));
    // Filling the box ran the textChanged handler, which rebuilt mText from the box. Setting it
    // again returns an untouched footer exactly as it came, even if it held a bare \n.
    mText = footerText;
    // Filling the controls may have run markChange, so the button and the flag are reset after it
    // and before exec.
    cmdSave->setEnabled(false);
    mChanged = false;
    // A drag of the frame stops where a control would be cut.
    setMinimumSize(contentMinimumSize(this));
    exec();
    lineFlag = mLine;
    footerText = mText;
    changed = mChanged;
}

void frmEditFooter::cmdEditFooterStyle_Click()
{
    SQLData q;
    if (!q.SQL(printcfg::mainCn(), "select name,ID from style_names where name='PageFooter' and DocType=? order by ID",
               0, 0, {mDocType}) ||
        q.Eof()) {
        vErrorLog("frmEditFooter.cmdEditFooterStyle_Click(): can't find footer for editing");
        // A read that failed is said by the query class alone.
        if (!q.ReadFailed())
            ui::MsgBox("Unable to load footer style for editing.");
        return;
    }
    const QString name = q.Data("name").toString();
    const long id = static_cast<long>(q.Data("ID").toLongLong());
    q.CloseRS();
    frmSingleStyleEdit single(this);
    single.setHeaderEdit(true);
    single.setDisplayText(name);
    single.DocType = mDocType;
    single.setStyleID(id);
    if (single.StyleID() == -1)
        return;
    const bool result = single.EditStyle();
    // An earlier edit of the text still counts when the style editor reports no change.
    mChanged = mChanged || result;
}
