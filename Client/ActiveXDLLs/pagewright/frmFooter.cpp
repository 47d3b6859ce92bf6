/*
 * Edits the page footer of the standard Exam configuration: its text, style, separator line and
 * the pages it appears on. Form_Load reads text and options into the widgets and keeps the
 * configuration record in mCfg; onSave hands that record back to the put functions inside one
 * transaction. The free functions do not share one result convention: bPutFooter returns true on
 * success, while bGetFooter, bGetFooterOptions and bPutFooterOptions return true on failure.
 * gSystemAction keeps changes made by code from counting as the user's.
 */
#include "frmFooter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "PageTextForm.h"
#include "PagewrightGlobals.h"
#include "RichTextEdit.h"
#include "SQLData.h"
#include "document/CCfgSettingA.h"
#include "modLogs.h"
#include "modPrintCfg.h"
#include "modStartup.h"
#include "modStyles.h"
#include "modSubsDB.h"
#include "ui.h"
#include "ProgramEnd.h"

namespace pagewright {

namespace {
const char* const kExamStandard = "Exam - Standard";

QString footerDbError() { return gConnection ? gConnection->lastError() : QString("no connection"); }
}  // namespace

// Returns true on failure and then leaves the box as it was. The text is put in and selected
// before the stored style is fetched for it.
bool bGetFooter(long docType, RichTextEdit& box)
{
    CCfgSettingA cfg;
    if (!bLoadStandardCfg(kExamStandard, cfg)) {
        modSubsDB::vLogReadFailure("bGetFooter", "Can't find footer for editing!", 2);
        return true;
    }
    box.setText(cfg.FooterText());
    box.selectAll();
    wizardLog().add("bGetFooter",
                    QString("SelStart: [%1], SelLength: [%2], line 1").arg(box.SelStart()).arg(box.SelLength()), 4);
    GetSingleStyle("PageFooter", docType, box);
    return false;
}

bool bPutFooter(long docType, RichTextEdit& box, CCfgSettingA* loaded)
{
    CCfgSettingA fresh;
    if (!loaded && !bLoadStandardCfg(kExamStandard, fresh)) {
        wizardLog().add("bPutFooter", "Can't find footer for editing!", 2);
        return false;
    }
    // With a loaded record the write starts from the values the caller read earlier, otherwise
    // from a fresh read.
    CCfgSettingA& cfg = loaded ? *loaded : fresh;
    QStringList elsewhere;
    if (!cfg.SetFooterText(box.Text(), &elsewhere)) {
        // Names in elsewhere mean that the stored values were changed by someone else, which gets
        // its own message. An empty list means a plain write failure.
        if (!elsewhere.isEmpty())
            vSayChangedElsewhere(cfg, elsewhere, "bPutFooter");
        else
            modSubsDB::vLogWriteFailure("bPutFooter", "Error: 0 " + footerDbError(), 2);
        return false;
    }
    box.selectAll();
    return SaveSingleStyle("PageFooter", docType, box);
}

bool bGetFooterOptions(long docType, bool& print, bool& line, bool& everyPage, CCfgSettingA* into)
{
    Q_UNUSED(docType);
    CCfgSettingA local;
    CCfgSettingA& cfg = into ? *into : local;
    if (!bLoadStandardCfg(kExamStandard, cfg)) {
        modSubsDB::vLogReadFailure("bGetFooterOptions", "Can't retrieve footer options!", 2);
        return true;
    }
    print = cfg.PrintPageFooter();
    line = cfg.Footerline();
    // The stored flag has the opposite sense: on means page two and above, so every page is its
    // negation.
    everyPage = !cfg.PageFooterPg2On();
    return false;
}

// Returns true on failure. An empty line or everyPage leaves that setting alone. Once the record
// is chosen, each failure puts its loaded values back, so that it does not take unsaved values for
// stored ones at the next attempt.
bool bPutFooterOptions(long docType, bool print, std::optional<bool> line, std::optional<bool> everyPage,
                       CCfgSettingA* loaded)
{
    const QString description = szStandardDescription(docType, "bPutFooterOptions");
    if (description.isEmpty())
        return true;
    SaveTransaction t;
    CCfgSettingA fresh;
    if (!t.ok() || (!loaded && !bLoadStandardCfg(description, fresh))) {
        modSubsDB::vLogWriteFailure("bPutFooterOptions", "Error: 0 " + footerDbError(), 2);
        return true;
    }
    CCfgSettingA& cfg = loaded ? *loaded : fresh;
    const CCfgSettingA::LoadedValues before = cfg.loadedValues();
    cfg.setPrintPageFooter(print);
    if (everyPage)
        cfg.setPageFooterPg2On(!*everyPage);
    // Only the flags changed here: another workstation's margins and
    // letterhead stay.
    if (bUpdateCfg(cfg, "bPutFooterOptions")) {
        cfg.setLoadedValues(before);
        return true;
    }
    QStringList elsewhere;
    if (line && !cfg.SetFooterLine(*line, &elsewhere)) {
        cfg.setLoadedValues(before);
        if (!elsewhere.isEmpty())
            vSayChangedElsewhere(cfg, elsewhere, "bPutFooterOptions");
        else
            modSubsDB::vLogWriteFailure("bPutFooterOptions", "Error: 0 " + footerDbError(), 2);
        return true;
    }
    if (!t.commit()) {
        cfg.setLoadedValues(before);
        modSubsDB::vLogWriteFailure("bPutFooterOptions", "Error: 0 " + footerDbError(), 2);
        return true;
    }
    return false;
}

// Defaulted here, where CCfgSettingA is a complete type, as destroying the pointer in mCfg
// requires.
frmFooter::~frmFooter() = default;

frmFooter::frmFooter(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmFooter");
    setWindowTitle("Page Footer Editor");
    resize(10155 / 15, 3780 / 15);
    const PageTextForm f = buildPageTextForm(
        this, {"lblFooter", "MS Sans Serif", "Exam Page Footer", "rtbFooter", QSize(9615 / 15, 1695 / 15),
               "Footer Appears on:", "optFooterAll", {"Every Page", "Page Two and Above"}, "lblFooterAlignment", 4});
    lblFooter = f.title;
    rtbFooter = f.box;
    optFooterAll[0] = f.options[0];
    optFooterAll[1] = f.options[1];
    lblFooterAlignment = f.alignLabel;
    cboAlign = f.align;
    cmdEditStyle = f.editStyle;
    cmdSave = f.save;
    cmdCancel = f.cancel;
    chkDivider = new QCheckBox("Show Separator Line", this);
    chkDivider->setObjectName("chkDivider");
    f.grid->addWidget(chkDivider, 2, 3);

    // Change is also raised when code fills the box, so the flag is checked. The check box and
    // radio buttons need no such test: clicked is not raised by setChecked.
    connect(rtbFooter, &RichTextEdit::Change, this, [this] {
        if (!gSystemAction)
            markChanged();
    });
    connect(rtbFooter, &RichTextEdit::MouseUp, this, &frmFooter::onMouseUp);
    connect(chkDivider, &QCheckBox::clicked, this, [this] { markChanged(); });
    for (int i = 0; i < 2; ++i)
        connect(optFooterAll[i], &QRadioButton::clicked, this, [this, i] {
            mEveryPage = i == 0;
            markChanged();
        });
    connect(cboAlign, &QComboBox::activated, this, [this](int index) {
        if (gSystemAction)
            return;
        rtbFooter->setSelAlignment(alignmentOfIndex(index));
        // The alignment is part of the stored style.
        markChanged();
    });
    connect(cmdEditStyle, &QPushButton::clicked, this, &frmFooter::onEditStyle);
    connect(cmdSave, &QPushButton::clicked, this, &frmFooter::onSave);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Entries typed here and not saved: kept in a file at an end of the
    // program that cannot ask.
    programend::Holder entries;
    entries.unsaved = [this] { return changed(); };
    entries.fileStem = [] { return QString("footer"); };
    programend::holdInput(this, entries);
}

// Returns false when the server was unavailable, with the box emptied and mLoaded not set here.
// The flag is held during the filling so that it does not mark the footer as changed, and is
// released on both ways out.
bool frmFooter::Form_Load()
{
    gSystemAction = true;
    bGetFooter(1, *rtbFooter);
    bool print = false, line = false, everyPage = false;
    mCfg = std::make_unique<CCfgSettingA>();
    // Without a record to keep, mCfg is null and a later save makes the put functions read a fresh
    // one.
    if (bGetFooterOptions(1, print, line, everyPage, mCfg.get()))
        mCfg.reset();
    if (modSubsDB::bServerSaidUnavailable()) {
        // Not read (said): no footer is shown as the stored one, and the next opening reads again.
        rtbFooter->clear();
        gSystemAction = false;
        return false;
    }
    mEveryPage = everyPage;
    optFooterAll[everyPage ? 0 : 1]->setChecked(true);
    chkDivider->setChecked(line);
    rtbFooter->selectAll();
    setStyleTools(true);
    setAlignFromSelection();
    mLoaded = true;
    markUnchanged();
    gSystemAction = false;
    return true;
}

void frmFooter::markChanged()
{
    mChanged = true;
    cmdSave->setEnabled(true);
    cmdCancel->setText("Cancel");
}

void frmFooter::markUnchanged()
{
    mChanged = false;
    cmdSave->setEnabled(false);
    cmdCancel->setText("Close");
}

void frmFooter::setStyleTools(bool on)
{
    mStyleTools = on;
    cmdEditStyle->setEnabled(on);
    cboAlign->setEnabled(on);
}

void frmFooter::setAlignFromSelection()
{
    // The old value is put back rather than false, because Form_Load calls this while it holds the
    // flag itself.
    const bool was = gSystemAction;
    gSystemAction = true;
    cboAlign->setCurrentIndex(alignIndex(rtbFooter->SelAlignment()));
    gSystemAction = was;
}

// Each click in the box selects the whole text and switches the style tools over: on becomes off,
// off becomes on. Before they go on, mixed styles are made uniform, since one style is stored for
// the whole footer.
void frmFooter::onMouseUp()
{
    rtbFooter->selectAll();
    if (mStyleTools) {
        setStyleTools(false);
        return;
    }
    if (bSelectionMixed(*rtbFooter))
        vMakeUniform(*rtbFooter);
    setStyleTools(true);
    setAlignFromSelection();
}

void frmFooter::onEditStyle()
{
    // Block numbers start at 0: a cursor in the third line gives 2 and passes, one in the fourth
    // gives 3 and is refused.
    const long line = rtbFooter->textCursor().blockNumber();
    if (line >= 3) {
        ui::MsgBox("A footer may contain no more than three lines.", ui::OKOnly, "Footer Length Exceeded");
        return;
    }
    if (rtbFooter->SelLength() == 0)
        return;
    if (bSelectionMixed(*rtbFooter)) {
        ui::MsgBox("The selected line has more than one style, and must be modified.", ui::OKOnly, "Multiple Styles");
        return;
    }
    // A style change is a change to save; typed text stays marked as well.
    if (bEditSelectionFont(*rtbFooter, this))
        markChanged();
    rtbFooter->setFocus();
    setStyleTools(true);
}

void frmFooter::onSave()
{
    if (!mChanged)
        return;
    // The result is dropped here; the call after a failure decides whether the message is logged
    // at level 3 or 2.
    bTakeRefusalSaid();
    SaveTransaction t;
    CCfgSettingA::LoadedValues before;
    if (mCfg)
        before = mCfg->loadedValues();
    // The two calls have opposite results, hence the one negation. Text and style go first, and
    // the options are skipped if they fail. Saving also switches the printing of the footer on, as
    // print is passed as true.
    bool ok = t.ok() && bPutFooter(1, *rtbFooter, mCfg.get()) &&
              !bPutFooterOptions(1, true, chkDivider->isChecked(), optFooterAll[0]->isChecked(), mCfg.get());
    ok = ok && t.commit();
    if (!ok) {
        // Nothing was stored: the record counts as loaded what it did before.
        if (mCfg)
            mCfg->setLoadedValues(before);
        modSubsDB::vLogWriteFailure("frmFooter::cmdSave_Click", "The footer was not saved.", bTakeRefusalSaid() ? 3 : 2);
        return;
    }
    // Reached only after the commit, so listeners to the event find the new footer stored.
    markUnchanged();
    vSendWizardEvent("Footer Changed");
}

}  // namespace pagewright
