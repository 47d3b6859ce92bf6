/*
 * Loads, edits and stores a user's letterhead: text whose first five lines carry their own styles,
 * plus the switches for printing it, which sit in the standard print configuration. Form_Load
 * fills the box, applies the styles HdrLine1 to HdrLine5 and keeps the configuration it read in
 * mCfg. Mouse clicks then select whole lines, and font and alignment edits act on that selection.
 * onSave writes styles, text and switches under one transaction and hands mCfg on as the record of
 * what was loaded. The bGet and bPut procedures return true on failure, whereas the line helpers
 * return true on success.
 */
#include "frmLetterhead.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "PageTextForm.h"
#include "PagewrightGlobals.h"
#include "RichTextEdit.h"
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
// Counted over the whole text as Text() returns it, so each line end uses up two of these
// characters.
const int kMaxLetterhead = 255;

QString dbError() { return gConnection ? gConnection->lastError() : QString("no connection"); }

// Line n's start and the length of its text (without the line end); False when there is no line n.
bool lineText(RichTextEdit& box, long n, long& start, long& length)
{
    const QStringList lines = box.Text().split("\r\n");
    if (n < 0 || n >= lines.size())
        return false;
    start = 0;
    for (long i = 0; i < n; ++i)
        start += lines[i].size() + 2;
    length = lines[n].size();
    return true;
}
}  // namespace

// Loading, the test for a missing letterhead and saving all build the key here. A change of its
// form would leave rows already stored under the old key unread.
QString szLetterheadKey(long docType) { return gszLetterheadUser + "_" + szGetDocTypeName(docType) + "Header"; }

QString szSampleLetterhead()
{
    // The last line is one space, not an empty string, so bPutLetterhead does not skip it and its
    // style is stored along with the other four.
    return QStringList{"My Practice Name", "Helena Marsh, MD  -  Tobias Renner, MD",
                       "Lakeside Eye Care - 120 Harbor Street - Suite 4 - Millbrook, OR 97000 - (555) 010-2000",
                       "Hillcrest Office - 48 Elm Avenue - Suite 210 - Millbrook, OR 97001 - (555) 010-3000", " "}
        .join("\r\n");
}

bool bRTBSelectLine(RichTextEdit& box, long n)
{
    long start = 0, length = 0;
    if (!lineText(box, n, start, length)) {
        wizardLog().add("bRTBSelectLine", "Line #" + QString::number(n) + "doesn't exist!", 2);
        return false;
    }
    // The line's text alone, as the highlight shows it: what is typed over it
    // replaces the text and leaves the line end, so the line keeps its place
    // and the typed text takes the line's own style.
    box.select(start, length);
    return true;
}

namespace {
// The letterhead text put into the box, each of its first five lines in its
// line style; True on failure.
bool bShowLetterhead(long docType, RichTextEdit& box, const QString& value)
{
    // The text goes in first, because the styles below are applied to selections in it. Lines
    // after the fifth are shown but get no style here.
    box.setText(value);
    const QStringList pieces = value.split("\r\n").mid(0, 5);
    for (int n = 0; n < pieces.size(); ++n) {
        // Line n is paragraph n: identical lines keep their own styles. An
        // empty line takes its style too, for what the user types into it.
        long start = 0, length = 0;
        if (!lineText(box, n, start, length)) {
            wizardLog().add("bGetLetterhead", "Internal error: [" + szGetDocTypeName(docType) +
                                                  "] letterhead processing error!", 2);
            return true;
        }
        box.select(start, length);
        if (length > 0)
            wizardLog().add("bGetLetterhead",
                            QString("SelStart: [%1], SelLength: [%2], line %3").arg(start).arg(length).arg(n + 1), 4);
        GetSingleStyle("HdrLine" + QString::number(n + 1), 1, box);
    }
    return false;
}
}  // namespace

// A missing row and a failed display both return true, so a caller that must tell them apart has
// to ask for the key again, as Form_Load does. An empty stored value is not a missing one: it is
// shown as an empty box.
bool bGetLetterhead(long docType, RichTextEdit& box)
{
    const QString value = modSubsDB::gGetValue("UserDB", szLetterheadKey(docType), "");
    if (value == "NO_VALUE_FOUND") {
        wizardLog().add("bGetLetterhead", "Specified user: [" + gszLetterheadUser + "] has no letterhead!", 4);
        return true;
    }
    return bShowLetterhead(docType, box, value);
}

// Stores the style of each non-empty line among the first five, then the whole text, later lines
// included. It stops at the first failure, when styles of earlier lines may already have been
// written, so call it inside a SaveTransaction as onSave does. It also moves the selection in the
// box.
bool bPutLetterhead(long docType, RichTextEdit& box)
{
    const QString text = box.Text();
    const QStringList pieces = text.split("\r\n").mid(0, 5);
    for (int n = 0; n < pieces.size(); ++n) {
        if (pieces[n].isEmpty())
            continue;
        long start = 0, length = 0;
        if (!lineText(box, n, start, length)) {
            wizardLog().add("bPutLetterhead",
                            "Internal error: [" + szGetDocTypeName(docType) + "] letterhead save error!", 2);
            return true;
        }
        // SaveSingleStyle is given only the box, so the line has to be selected before the call.
        // Line n is stored under HdrLine n+1: the first line goes to HdrLine1.
        box.select(start, length);
        if (!SaveSingleStyle("HdrLine" + QString::number(n + 1), 1, box))
            return true;
    }
    if (modSubsDB::bSetDBValue("UserDB", szLetterheadKey(docType), text)) {
        modSubsDB::vLogWriteFailure("bPutLetterhead", "Failure writing letterhead for user: [" + gszLetterheadUser + "].", 2);
        return true;
    }
    return false;
}

bool bGetHeaderOptions(long docType, bool& print, bool& pageOneOnly, CCfgSettingA* into)
{
    Q_UNUSED(docType);
    CCfgSettingA local;
    CCfgSettingA& cfg = into ? *into : local;
    if (!bLoadStandardCfg("Exam - Standard", cfg)) {
        modSubsDB::vLogReadFailure("bGetHeaderOptions", "Can't retrieve header options!", 2);
        return true;
    }
    print = cfg.PrintLetterhead();
    pageOneOnly = cfg.Letterhead1stPgOnly();
    return false;
}

bool bPutHeaderOptions(long docType, bool print, bool everyPage, CCfgSettingA* loaded)
{
    const QString description = szStandardDescription(docType, "bPutHeaderOptions");
    if (description.isEmpty())
        return true;
    SaveTransaction t;
    CCfgSettingA fresh;
    // The row is read here only when the caller brings no record of its own. A record from the
    // editor keeps the values of its opening as the basis for finding what changed.
    if (!t.ok() || (!loaded && !bLoadStandardCfg(description, fresh))) {
        modSubsDB::vLogWriteFailure("bPutHeaderOptions", "Error: 0 " + dbError(), 2);
        return true;
    }
    CCfgSettingA& cfg = loaded ? *loaded : fresh;
    // Taken before the update so that a failed write or commit can put it back. Otherwise the
    // record could count values as loaded that the row never received, and a second try would see
    // nothing to write.
    const CCfgSettingA::LoadedValues before = cfg.loadedValues();
    cfg.setPrintLetterhead(print);
    cfg.setLetterheadSize(print ? 2 : 0);
    // The parameter and the stored switch are opposites: everyPage true stores "first page only"
    // as false.
    cfg.setLetterhead1stPgOnly(!everyPage);
    // Only the switches changed here: another workstation's footer, margins
    // and copies stay.
    if (bUpdateCfg(cfg, "bPutHeaderOptions")) {
        cfg.setLoadedValues(before);
        return true;
    }
    if (!t.commit()) {
        cfg.setLoadedValues(before);
        modSubsDB::vLogWriteFailure("bPutHeaderOptions", "Error: 0 " + dbError(), 2);
        return true;
    }
    return false;
}

// Defined here and not in the header, because the unique_ptr to CCfgSettingA needs the complete
// type to delete it, and the header only declares that class.
frmLetterhead::~frmLetterhead() = default;

frmLetterhead::frmLetterhead(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmLetterhead");
    setWindowTitle("Scrivana Letterhead Editor");
    // Integer division gives a window of 677 by 364 pixels.
    resize(10155 / 15, 5460 / 15);
    const PageTextForm f = buildPageTextForm(
        this, {"lblLetterhead", "Verdana", "", "rtbLetterhead", QSize(9645 / 15, 3135 / 15), "Letterhead Appears on: ",
               "optHeaderAll", {"Every Page", "Page One Only"}, "lblAlign", 3});
    lblLetterhead = f.title;
    rtbLetterhead = f.box;
    optHeaderAll[0] = f.options[0];
    optHeaderAll[1] = f.options[1];
    lblAlign = f.alignLabel;
    cboAlign = f.align;
    cmdEditStyle = f.editStyle;
    cmdSave = f.save;
    cmdCancel = f.cancel;

    // Form_Load fills and styles the box through the same control, so changes are counted only
    // once mLoaded is set. Without the test, opening the editor would already mark it as changed.
    connect(rtbLetterhead, &RichTextEdit::Change, this, [this] {
        if (mLoaded)
            markChanged();
    });
    connect(rtbLetterhead, &RichTextEdit::MouseUp, this, &frmLetterhead::onMouseUp);
    // clicked comes from the user alone. The setChecked in Form_Load does not emit it, so no
    // mLoaded test is needed here.
    for (auto* o : optHeaderAll)
        connect(o, &QRadioButton::clicked, this, [this] { markChanged(); });
    connect(cboAlign, &QComboBox::activated, this, [this](int index) {
        if (gSystemAction)
            return;
        rtbLetterhead->setSelAlignment(alignmentOfIndex(index));
        // The alignment is stored with the line's style.
        markChanged();
    });
    connect(cmdEditStyle, &QPushButton::clicked, this, &frmLetterhead::onEditStyle);
    connect(cmdSave, &QPushButton::clicked, this, &frmLetterhead::onSave);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Entries typed here and not saved: kept in a file at an end of the
    // program that cannot ask.
    programend::Holder entries;
    // Asked at the time of need, not now, so the answer follows mChanged as it stands then.
    entries.unsaved = [this] { return changed(); };
    entries.fileStem = [] { return QString("letterhead"); };
    programend::holdInput(this, entries);
}

bool frmLetterhead::Form_Load()
{
    // Only a user without any letterhead row gets the sample: shown as a
    // start, and stored only by Save, as any change is.
    const bool sample = bGetLetterhead(1, *rtbLetterhead) &&
                        modSubsDB::gGetValue("UserDB", szLetterheadKey(1), "") == "NO_VALUE_FOUND";
    // A letterhead that could not be read (said) is no missing one: no sample
    // takes its place, and the next opening reads again.
    bool print = false, pageOneOnly = false;
    mCfg = std::make_unique<CCfgSettingA>();
    // True when the switches could not be read. mCfg is then dropped, so a later save passes null
    // and bPutHeaderOptions reads the row afresh instead of comparing with a half-filled record.
    const auto noOptions = [&] {
        if (!bGetHeaderOptions(1, print, pageOneOnly, mCfg.get()))
            return false;
        mCfg.reset();
        return true;
    };
    // The options are read only if the letterhead read met no unavailable server. Any other
    // failure of the options still opens the editor, with both flags false and therefore "Every
    // Page" chosen.
    if (modSubsDB::bServerSaidUnavailable() || (noOptions() && modSubsDB::bServerSaidUnavailable())) {
        rtbLetterhead->clear();
        return false;
    }
    if (sample)
        bShowLetterhead(1, *rtbLetterhead, szSampleLetterhead());
    bRTBSelectLine(*rtbLetterhead, 0);
    mSelectedLine = 0;
    setStyleTools(true);
    setAlignFromSelection();
    optHeaderAll[pageOneOnly ? 1 : 0]->setChecked(true);
    // From here on changes in the box count as the user's. It has to come after the text, styles
    // and selection are in place, and the three lines below then set the unchanged state.
    mLoaded = true;
    mChanged = false;
    cmdSave->setEnabled(false);
    cmdCancel->setText("Close");
    // The sample is not stored yet: Save stores it as it stands.
    if (sample)
        markChanged();
    lblLetterhead->setText("Letterhead Settings for: [" + gszLetterheadUser + "]");
    return true;
}

void frmLetterhead::markChanged()
{
    mChanged = true;
    cmdSave->setEnabled(true);
    cmdCancel->setText("Cancel");
}

void frmLetterhead::setStyleTools(bool on)
{
    cmdEditStyle->setEnabled(on);
    cboAlign->setEnabled(on);
    lblAlign->setEnabled(on);
}

void frmLetterhead::setAlignFromSelection()
{
    // The old value is put back rather than false, so a caller that has already set gSystemAction
    // keeps it set.
    const bool was = gSystemAction;
    gSystemAction = true;
    cboAlign->setCurrentIndex(alignIndex(rtbLetterhead->SelAlignment()));
    gSystemAction = was;
}

void frmLetterhead::onMouseUp()
{
    // Paragraphs count from 0, so 0 to 4 are the five supported lines. On a later one
    // mSelectedLine and the style tools stay as they were.
    const long line = rtbLetterhead->textCursor().blockNumber();
    if (line >= 5) {
        ui::MsgBox("Only five lines of letterhead are supported.", ui::OKOnly, "Letterhead Length Exceeded");
        return;
    }
    bRTBSelectLine(*rtbLetterhead, line);
    // A second click on the same line switches the tools off and forgets the line; a third finds
    // -1 there and switches them on again.
    if (line == mSelectedLine) {
        setStyleTools(false);
        mSelectedLine = -1;
        return;
    }
    // Made uniform before the alignment is shown and before onEditStyle can run, since onEditStyle
    // refuses a line with more than one style.
    if (bSelectionMixed(*rtbLetterhead))
        vMakeUniform(*rtbLetterhead);
    setStyleTools(true);
    mSelectedLine = line;
    setAlignFromSelection();
}

void frmLetterhead::onEditStyle()
{
    const long line = rtbLetterhead->textCursor().blockNumber();
    if (line >= 5 || (mSelectedLine >= 5)) {
        ui::MsgBox("Only five lines of letterhead are supported.", ui::OKOnly, "Letterhead Length Exceeded");
        return;
    }
    // With nothing selected, as on an empty line, no font dialog opens and only the focus returns
    // to the box.
    if (rtbLetterhead->SelLength() > 0) {
        if (bSelectionMixed(*rtbLetterhead)) {
            ui::MsgBox("The selected line has more than one style, and must be modified.", ui::OKOnly,
                       "Multiple Styles");
            return;
        }
        if (bEditSelectionFont(*rtbLetterhead, this))
            markChanged();
    }
    rtbLetterhead->setFocus();
}

void frmLetterhead::onSave()
{
    // The result is dropped on purpose: it clears a refusal left from earlier, so that the call in
    // the failure branch speaks of this save alone.
    bTakeRefusalSaid();
    SaveTransaction t;
    bool ok = t.ok();
    const QString text = rtbLetterhead->Text();
    // A text over the limit is left out together with its styles, while the page choice is still
    // written below.
    bool storeText = mChanged && text.size() <= kMaxLetterhead;
    CCfgSettingA::LoadedValues before;
    if (mCfg)
        before = mCfg->loadedValues();
    if (ok && storeText)
        ok = !bPutLetterhead(1, *rtbLetterhead);
    // The print flag is passed as true every time, so saving here also switches letterhead
    // printing on.
    ok = ok && !bPutHeaderOptions(1, true, optHeaderAll[0]->isChecked(), mCfg.get());
    ok = ok && t.commit();
    if (!ok) {
        // Nothing was stored: the record counts as loaded what it did before.
        if (mCfg)
            mCfg->setLoadedValues(before);
        modSubsDB::vLogWriteFailure("frmLetterhead::cmdSave_Click", "The letterhead was not saved.", bTakeRefusalSaid() ? 3 : 2);
        return;
    }
    // With 260 characters the excess is 5. mChanged stays true in this branch, so changed() goes
    // on reporting the text as unsaved.
    if (mChanged && text.size() > kMaxLetterhead) {
        const long excess = text.size() - kMaxLetterhead;
        ui::MsgBox("Your letterhead is too long.  It must be shortened by at \nleast " +
                       (excess == 1 ? QString("1 character") : QString::number(excess) + " characters") +
                       " in order for your changes to be saved.",
                   ui::Exclamation, "Letterhead Maximum Length Exceeded");
    } else {
        mChanged = false;
    }
    cmdSave->setEnabled(false);
    cmdCancel->setText("Close");
    vSendWizardEvent("Letterhead Changed");
}

}  // namespace pagewright
