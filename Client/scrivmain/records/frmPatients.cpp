/*
 * Builds the patient editor dialog from the field definitions the patient record reports, lays it
 * out for the window's size and runs it modally or from a script. The constructor makes the fixed
 * controls and the first label, box, list and date, then Form_Load calls vBuildFields, which fills
 * mFields; the later layout, focus and lookup code works from that table. A resize goes through
 * Form_Resize, which sizes the frames at once and leaves the field controls to vPlaceFieldControls
 * on a timer. Closing, rejecting and accepting meet in Form_QueryUnload. Geometry is counted in
 * twips, 15 to a pixel, unless a line works on pixels directly.
 */
#include "records/frmPatients.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

#include "CustomDictation.h"
#include "Globals.h"
#include "MicButton.h"
#include "VoiceMenu.h"
#include "axdate.h"
#include "cPatient.h"
#include "mainModule_contacts.h"
#include "mainModule_window.h"
#include "modHelp.h"
#include "ui.h"
#include "records/EntryLineEdit.h"
#include "records/RecordHost.h"
#include "Twips.h"
#include "records/TwipGeometry.h"
#include "records/frmEntryModule.h"
#include "ProgramEnd.h"

namespace {
// The page frames are laid out by the tab widget; their twip rectangles are
// kept for the arithmetic only.
void setTwipsOnly(QWidget* w, int l, int t, int wd, int h)
{
    w->setProperty("twipRect", QRect(l, t, wd, h));
}
}  // namespace

// The order matters: the first control of each kind must exist before Form_Load runs, because
// vBuildFields reuses it for the first field of that kind and copies its rectangle to the later
// ones. The tab pages are added before currentChanged is connected, so adding them does not reach
// TabStrip1_Click.
frmPatients::frmPatients(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmPatients");
    setWindowTitle("Patient Properties");
    setModal(true);
    twipgeom::setRect(this, 0, 0, 10005, 7200);
    // The form edits whatever record gEditPatient holds. An empty one is made when there is none,
    // so that vBuildFields has a record to read the field definitions from.
    if (!gEditPatient)
        gEditPatient = std::make_shared<cPatient>();

    mnuBar = new QMenuBar(this);
    mnuBar->setObjectName("mnuFile");
    QMenu* file = mnuBar->addMenu("&File");
    mnuFileItems = file->addAction("Close");
    mnuFileItems->setObjectName("mnuFileItems");
    connect(mnuFileItems, &QAction::triggered, this, [this] { reject(); });

    TabStrip1 = new QTabWidget(this);
    TabStrip1->setObjectName("TabStrip1");
    twipgeom::setRect(TabStrip1, 0, 120, 9885, 6555);
    for (int n = 0; n < 2; ++n) {
        auto* page = new QWidget;
        page->setObjectName(QString("fraTab_%1").arg(n));
        fraTab << page;
    }
    TabStrip1->addTab(fraTab[0], "Demographics");
    TabStrip1->addTab(fraTab[1], "Document History");
    setTwipsOnly(fraTab[0], 0, 480, 9795, 8355);
    setTwipsOnly(fraTab[1], 120, 480, 9750, 6165);

    fraFields = new QWidget(fraTab[0]);
    fraFields->setObjectName("fraFields");
    twipgeom::setRect(fraFields, 120, 600, 7875, 2280);
    lblPatientDB = new QLabel("Patient Database Fields", fraFields);
    lblPatientDB->setObjectName("lblPatientDB");
    lblPatientDB->setAlignment(Qt::AlignCenter);
    twipgeom::setRect(lblPatientDB, 3045, 120, 2535, 240);
    auto* lbl0 = new QLabel("Label1", fraFields);
    lbl0->setObjectName("patLabel_0");
    lbl0->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    twipgeom::setRect(lbl0, 30, 585, 1605, 210);
    patLabel << lbl0;
    // Index 0 of each kind is both a usable control and the pattern for the rest, so it is made
    // even when no configured field needs it; vBuildFields then hides it.
    twipgeom::setRect(makeBox(0), 1800, 525, 4600, 315);
    twipgeom::setRect(makeList(0), 2280, 840, 4605, 315);
    twipgeom::setRect(makeDate(0), 1800, 1440, 4605, 375);

    VScroll1 = new QScrollBar(Qt::Vertical, fraTab[0]);
    VScroll1->setObjectName("VScroll1");
    twipgeom::setRect(VScroll1, 8160, 360, 225, 5865);
    auto button = [&](QPushButton*& b, const char* name, const QString& caption, int l, int t, int w, int h) {
        b = new QPushButton(caption, fraTab[0]);
        b->setObjectName(name);
        // In a QDialog an auto-default button is pressed by Enter. With this off, Enter in an
        // entry field does not set off Save or Clear.
        b->setAutoDefault(false);
        twipgeom::setRect(b, l, t, w, h);
    };
    button(cmdSave, "cmdSave", "&Save", 8490, 1605, 1245, 465);
    button(cmdClear, "cmdClear", "Clea&r", 8490, 2190, 1245, 465);
    button(cmdDatabaseHelp, "cmdDatabaseHelp", "Help...", 8490, 2775, 1245, 465);
    button(cmdCancel, "cmdCancel", "&Cancel", 8520, 5460, 1245, 405);
    // The way out of the window: a date half typed is not checked (nor
    // refused) as the focus goes to it.
    cmdCancel->setProperty("CausesValidation", false);
    DgnMicBtn1 = new speech::MicButton(fraTab[0]);
    DgnMicBtn1->setObjectName("DgnMicBtn1");
    twipgeom::setRect(DgnMicBtn1, 8490, 4800, 1245, 330);
    dgnMainDictationObject = new speech::CustomDictation(this);
    dgnMainDictationObject->setObjectName("dgnMainDictationObject");

    WSTabstrip = new QTabBar(fraTab[1]);
    WSTabstrip->setObjectName("WSTabstrip");
    // "-1" marks a history page not opened yet; TabStrip1_Click clears it the first time it
    // selects a worksheet.
    WSTabstrip->setProperty("Tag", "-1");
    twipgeom::setRect(WSTabstrip, 480, 480, 8715, 4995);
    txtDetails = new QTextEdit(fraTab[1]);
    txtDetails->setObjectName("txtDetails");
    txtDetails->setReadOnly(true);
    txtDetails->setFont(QFont("Courier New"));
    twipgeom::setRect(txtDetails, 1080, 1800, 7695, 3075);
    txtPatientDetails = new QLineEdit(fraTab[1]);
    txtPatientDetails->setObjectName("txtPatientDetails");
    twipgeom::setRect(txtPatientDetails, 3180, 5070, 3885, 315);
    cmdDetailsFont = new QPushButton("Font...", fraTab[1]);
    cmdDetailsFont->setObjectName("cmdDetailsFont");
    cmdDetailsFont->setAutoDefault(false);
    twipgeom::setRect(cmdDetailsFont, 7800, 5100, 945, 345);
    // The worksheet tab strip shows only the tab row above the text.
    twipgeom::setHeight(WSTabstrip, 4995);
    WSTabstrip->setGeometry(WSTabstrip->x(), WSTabstrip->y(), WSTabstrip->width(), 24);
    fraTab[1]->installEventFilter(this);

    timResizeControls = new QTimer(this);
    timResizeControls->setObjectName("timResizeControls");
    // Single shot at 100 ms: Form_Resize restarts it at each resize, so the fields are placed once
    // the size has held still for that long, not at every step of a drag.
    timResizeControls->setSingleShot(true);
    timResizeControls->setInterval(100);
    timMessage = new QTimer(this);
    timMessage->setObjectName("timMessage");
    timMessage->setSingleShot(true);

    connect(cmdSave, &QPushButton::clicked, this, [this] { ID_SAVE_RECORD(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { ID_CANCEL(); });
    connect(cmdClear, &QPushButton::clicked, this, [this] { vClearFields(); });
    connect(cmdDatabaseHelp, &QPushButton::clicked, this, [] { vShowHelp(3, false); });
    connect(timResizeControls, &QTimer::timeout, this, [this] { vPlaceFieldControls(); });
    connect(timMessage, &QTimer::timeout, this, [this] { timMessage_Timer(); });
    connect(VScroll1, &QScrollBar::valueChanged, this, [this] { VScroll1_Change(); });
    connect(TabStrip1, &QTabWidget::currentChanged, this, [this] { TabStrip1_Click(); });
    connect(WSTabstrip, &QTabBar::currentChanged, this, [this] { WSTabstrip_Click(); });
    // This signal comes for focus changes in the whole application, not just this form, and is cut
    // again first thing in the destructor.
    connect(qApp, &QApplication::focusChanged, this, &frmPatients::onFocusChanged);
    connect(dgnMainDictationObject, &speech::CustomDictation::contextRequested, this,
            [this] { dgnMainDictationObject_ContextRequested(); });
    connect(dgnMainDictationObject, &speech::CustomDictation::textRecognized, this,
            [this](const QString& t, int s, int l) { dgnMainDictationObject_TextRecognized(t, s, l); });

    Form_Load();
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

// The child widgets are deleted by the base class destructors, after this class's own members are
// gone. Disconnecting first keeps a focus change, from hide() or from that deletion, from calling
// onFocusChanged on a half destroyed form.
frmPatients::~frmPatients()
{
    // Focus leaves the controls while the form is still whole.
    disconnect(qApp, nullptr, this, nullptr);
    hide();
}

cPatient* frmPatients::patient() const
{
    return gEditPatient.get();
}

// k must equal patBox.size() at the call: the box is appended, and its handlers keep k as their
// index into patBox. Box 0 gets its rectangle from the caller, the later ones copy it.
EntryLineEdit* frmPatients::makeBox(int k)
{
    auto* b = new EntryLineEdit(fraFields);
    b->setObjectName(QString("patBox_%1").arg(k));
    if (k > 0)
        twipgeom::setRect(b, twipgeom::rect(patBox[0]));
    patBox << b;
    // The key code is passed by reference, so patBox_KeyPress can change it and not just look at
    // it.
    b->onKeyPress = [this, k](int& code) { patBox_KeyPress(k, code); };
    connect(b, &QLineEdit::textChanged, this, [this, k] { patBox_Change(k); });
    connect(b, &EntryLineEdit::gotFocus, this, [this, k] { patBox_GotFocus(k); });
    connect(b, &EntryLineEdit::lostFocus, this, [this, k] { patBox_LostFocus(k); });
    connect(b, &EntryLineEdit::clicked, this, [this, k] { patBox_Click(k); });
    return b;
}

// j counts lists, not boxes: the third box of the form may belong to list 0. As with makeBox,
// calls must come in rising order so that j matches the place in cboList. The event filter lets
// the form see the list's events before the list does.
QComboBox* frmPatients::makeList(int j)
{
    auto* c = new QComboBox(fraFields);
    c->setObjectName(QString("cboList_%1").arg(j));
    if (j > 0)
        twipgeom::setRect(c, twipgeom::rect(cboList[0]));
    c->installEventFilter(this);
    connect(c, &QComboBox::currentIndexChanged, this, [this, j] { cboList_Change(j); });
    cboList << c;
    return c;
}

axdate* frmPatients::makeDate(int d)
{
    auto* a = new axdate(fraFields);
    a->setObjectName(QString("date1_%1").arg(d));
    // A control placed anew: empowered, so a date is typed into its parts.
    a->InitProperties();
    if (d > 0)
        twipgeom::setRect(a, twipgeom::rect(date1[0]));
    connect(a, &axdate::Exception, this, [](const QString& text) { ui::MsgBox(text, ui::Information, "Date Error"); });
    date1 << a;
    return a;
}

void frmPatients::Form_Load()
{
    // While this is set, resizeEvent does not call Form_Resize, so restoring the saved window
    // placement does not lay out a form that is still being built.
    mLoading = true;
    vSetupVoiceCommands();
    vBuildFields();
    gRestoreWindowPlacement(this, objectName());
    vSetupTabPages();
    mLoading = false;
    vLoadWorksheetTabs(recordhost::currentPatientID());
}

void frmPatients::vSetFieldCaptions()
{
    // Labels stand at their control's slot: left column beside the left
    // controls, right column beside the right ones.
    patLabel[0]->hide();
    // patLabel is indexed by field index, so skipped fields leave null entries. With fields 0, 1
    // and 2 where field 1 is DELETED, the list ends as label, null, label. Label 0 was hidden
    // beforehand and stays hidden if field 0 is skipped, but still serves as the pattern for
    // position and font column.
    for (FieldDesc& f : mFields) {
        if (f.kind == FieldDesc::Deleted || f.name == "REFERRALSOURCE" || f.name == "DELETED")
            continue;
        QLabel* l = nullptr;
        if (f.index == 0) {
            l = patLabel[0];
        } else {
            l = new QLabel(fraFields);
            l->setObjectName(QString("patLabel_%1").arg(f.index));
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            twipgeom::setRect(l, twipgeom::rect(patLabel[0]));
        }
        while (patLabel.size() <= f.index)
            patLabel << nullptr;
        patLabel[f.index] = l;
        l->setText(f.caption);
        QFont font = l->font();
        font.setBold(f.required == 1);
        l->setFont(font);
        l->show();
        f.label = l;
    }
}

// Puts a control in a two-column grid, and carries the grid's state from call to call in row and
// rowTop, so slots must come in rising order. With row starting at 1, slots 0 and 1 stand at 525,
// slot 2 at 1 * 350 + 525 = 875, slot 3 beside it at 875 and slot 4 at 1225. The left edges are
// provisional, as vPlaceFieldControls sets them again; the tops stay.
void frmPatients::placeAtSlot(QWidget* w, int slot, int& row, int& rowTop)
{
    if (slot == 0) {
        twipgeom::setLeft(w, mLeftColumn);
        twipgeom::setTop(w, 525);
        rowTop = 525;
    } else if (slot % 2 == 1) {
        twipgeom::setLeft(w, 8140);
        twipgeom::setTop(w, rowTop);
    } else {
        twipgeom::setLeft(w, mLeftColumn);
        twipgeom::setTop(w, row * 350 + 525);
        rowTop = row * 350 + 525;
        ++row;
    }
}

// Reads the definitions into mFields, gives each field its controls and slot, then sets up labels,
// scrolling and tab order. It expects patBox, cboList and date1 to hold just their first control,
// since makeBox, makeList and makeDate append and the counters start again from 0.
void frmPatients::vBuildFields()
{
    cPatient* p = patient();
    mFields.clear();
    // Without a patient the last index is -1, so no field is read and the unused first controls
    // are hidden further down.
    const int last = p ? p->LastFieldIndex() : -1;
    for (int i = 0; i <= last; ++i) {
        const QString idx = QString::number(i);
        FieldDesc f;
        f.index = i;
        f.caption = p->ReadField(idx, 1).toString();
        f.required = short(p->ReadField(idx, 2).toInt());
        f.maxLength = short(p->ReadField(idx, 3).toInt());
        f.displayType = p->ReadField(idx, 4).toString();
        f.upperType = f.displayType.toUpper();
        f.name = p->ReadField(idx, 5).toString();
        // The order of the tests decides: a field of type DATE is a date whatever its name, and
        // only then is the name DELETED looked at. The type is compared in upper case and LIST
        // only as a prefix, because the rest of a list's type carries its choices.
        if (f.upperType == "DATE")
            f.kind = FieldDesc::Date;
        else if (f.name == "DELETED")
            f.kind = FieldDesc::Deleted;
        else if (f.upperType.startsWith("LIST"))
            f.kind = FieldDesc::List;
        mFields << f;
    }
    // The caption column is as wide as the widest caption in the font in use
    // (the design's 1605 twips at least); the left column's controls stand
    // right of it.
    int captionWidth = 1605;
    for (const FieldDesc& f : mFields) {
        QFont font = patLabel[0]->font();
        font.setBold(f.required == 1);
        // Measured in the weight the label will have, since bold is wider. The width is in pixels,
        // gets 4 pixels of margin and is turned into twips: a caption of 120 pixels needs (120 +
        // 4) * 15 = 1860. With the label at 30, the left column then starts at 30 + 1860 + 105 =
        // 1995.
        captionWidth = qMax(captionWidth, (QFontMetrics(font).horizontalAdvance(f.caption) + 4) * 15);
    }
    mCaptionNeed = captionWidth;
    twipgeom::setWidth(patLabel[0], captionWidth);
    mLeftColumn = twipgeom::left(patLabel[0]) + captionWidth + 105;
    twipgeom::setLeft(patBox[0], mLeftColumn);
    twipgeom::setTop(patBox[0], 525);
    mBoxCount = mDateCount = mListCount = 0;
    mBirthDateCtl = mInjuryDateCtl = -1;
    const QRect boxSize = twipgeom::rect(patBox[0]);
    int slot = 0, row = 1, rowTop = 525;
    for (FieldDesc& f : mFields) {
        const bool hiddenField = f.name == "REFERRALSOURCE";
        if (f.kind == FieldDesc::Date) {
            const int d = mDateCount++;
            axdate* a = d > 0 ? makeDate(d) : date1[0];
            a->setAxDate(QString());
            if (f.name == "BIRTHDATE")
                mBirthDateCtl = d;
            if (f.name == "DATEOFINJURY")
                mInjuryDateCtl = d;
            f.date = d;
            // Dates take the size of a text box. Their own design height of 375 twips would run
            // over the 350 twips between two rows, while a box's 315 leaves a gap of 35.
            twipgeom::setRect(a, twipgeom::left(a), twipgeom::top(a), boxSize.width(), boxSize.height());
            if (!hiddenField) {
                placeAtSlot(a, slot, row, rowTop);
                f.slot = slot;
            }
            a->setVisible(!hiddenField);
            a->setProperty("Tag", f.name);
        } else if (f.kind == FieldDesc::Text || f.kind == FieldDesc::List) {
            // Text and list fields both get a box; a list field gets a combo box at the same place
            // as well. The field thus has a box index and a list index, which need not be equal.
            const int k = mBoxCount++;
            EntryLineEdit* b = k > 0 ? makeBox(k) : patBox[0];
            b->setProperty("Tag", f.name);
            b->setTypingLimit(f.maxLength);
            f.box = k;
            if (!hiddenField) {
                placeAtSlot(b, slot, row, rowTop);
                f.slot = slot;
            }
            b->setVisible(!hiddenField);
            if (f.kind == FieldDesc::List) {
                const int j = mListCount++;
                QComboBox* c = j > 0 ? makeList(j) : cboList[0];
                c->setProperty("Tag", f.name);
                f.list = j;
                // Raised because a list made after its box would otherwise be stacked above it and
                // cover it.
                b->raise();
                if (f.name == "STATE")
                    gLoadStateProvinceCombo(c);
                else
                    vFillListField(f.displayType, c);
                twipgeom::setRect(c, twipgeom::left(b), twipgeom::top(b), twipgeom::width(b), twipgeom::height(c));
                c->setVisible(!hiddenField);
            }
            // Remembers the boxes that other methods need by name. When a name is not configured
            // its index keeps its initial 0, which is also the index of the first box.
            if (f.name == "ACCOUNTNUMBER")
                AccountNumberBox = short(k);
            else if (f.name == "STATE")
                mStateBox = k;
            else if (f.name == "FIRSTNAME")
                mFirstNameBox = k;
            else if (f.name == "LASTNAME")
                mLastNameBox = k;
            else if (f.name == "SSNUMBER")
                mSSNumberBox = k;
        }
        // A hidden REFERRALSOURCE takes no slot, so the fields after it close up instead of
        // leaving a hole in the grid.
        if (!hiddenField)
            ++slot;
    }
    vSetFieldCaptions();
    if (mListCount == 0) {
        cboList[0]->hide();
        twipgeom::setLeft(cboList[0], -10000);
    }
    if (mDateCount == 0) {
        date1[0]->hide();
        twipgeom::setLeft(date1[0], -10000);
    }
    if (mBoxCount == 0) {
        patBox[0]->hide();
        twipgeom::setLeft(patBox[0], -10000);
    }
    gRestoreWindowPlacement(this, objectName());
    // The frame ends 500 twips below the top of the last row: five visible boxes end at rowTop
    // 1225, which gives a height of 1725. This must come before vSetupScrollBar, which compares
    // that height with the page's.
    twipgeom::setRect(fraFields, 0, 0, twipgeom::width(fraFields), rowTop + 500);
    vSetupScrollBar();
    // Tab order: the entry controls in field order, then the buttons.
    for (const FieldDesc& f : mFields) {
        if (QWidget* c = controlOf(f)) {
            if (f.name == "REFERRALSOURCE")
                continue;
            mTabs.setTabStop(c, true);
            mTabs.setIndex(c, 1 << 20);
            if (f.list >= 0)
                mTabs.setTabStop(cboList[f.list], false);
        }
    }
    for (QWidget* b : {static_cast<QWidget*>(cmdSave), static_cast<QWidget*>(cmdClear),
                       static_cast<QWidget*>(cmdDatabaseHelp), static_cast<QWidget*>(cmdCancel),
                       static_cast<QWidget*>(TabStrip1)}) {
        mTabs.setTabStop(b, true);
        mTabs.setIndex(b, 1 << 20);
    }
    mTabs.apply();
    // A list stands in the focus chain right after its box, so that Tab from
    // the list goes on to the next field as Tab from the box does; while the
    // list has the focus its box is no tab stop (cboList_GotFocus), so that
    // Shift+Tab goes back to the field before.
    for (const FieldDesc& f : mFields)
        if (f.list >= 0 && f.box >= 0)
            QWidget::setTabOrder(patBox[f.box], cboList[f.list]);
    vPlaceFieldControls();
}

// For a list field this is the box, not the combo box. A field with neither a date nor a box gives
// null, so callers must check.
QWidget* frmPatients::controlOf(const FieldDesc& f) const
{
    if (f.date >= 0)
        return date1.value(f.date);
    if (f.box >= 0)
        return patBox.value(f.box);
    return nullptr;
}

// The comparison is exact, so the name must be in the case it is stored in. The pointer goes into
// mFields and is good only until that list is changed.
const frmPatients::FieldDesc* frmPatients::field(const QString& name) const
{
    for (const FieldDesc& f : mFields)
        if (f.name == name)
            return &f;
    return nullptr;
}

// Sets widths, left edges and captions for the current frame width; of the vertical places it
// moves only the labels. For a frame 8000 wide, a label at 30 and a caption need of 1860, the left
// controls start at 1995 and are 4000 - 1995 - 100 = 1905 wide, and the right ones start at 4000 +
// 1860 + 50 = 5910.
void frmPatients::vPlaceFieldControls()
{
    const int W = twipgeom::width(fraFields);
    // The caption column is as wide as the widest caption, as far as the half
    // frame still leaves its control the design caption's width; a caption
    // cut there ends in "..." and shows whole as its tip.
    const int labelLeft = twipgeom::left(patLabel[0]);
    const int most = W / 2 - labelLeft - 105 - 100 - 1605;
    // In the same 8000 wide frame, most is 4000 - 30 - 105 - 100 - 1605 = 2160. A need of 2600 is
    // cut to that, leaving the control exactly 1605. The outer qMax holds the caption at 1605 even
    // where the frame is too narrow for both.
    const int labelWidth = qMax(1605, qMin(mCaptionNeed, most));
    mLeftColumn = labelLeft + labelWidth + 105;
    for (const FieldDesc& f : mFields) {
        if (!f.label)
            continue;
        twipgeom::setWidth(f.label, labelWidth);
        // Labels in even slots need no move, as they already have the left edge of label 0.
        if (f.slot % 2 == 1)
            twipgeom::setLeft(f.label, W / 2);
        const QFontMetrics fm = f.label->fontMetrics();
        const int room = qMax(0, f.label->width() - 4);
        const QString shown =
            fm.horizontalAdvance(f.caption) <= room ? f.caption : fm.elidedText(f.caption, Qt::ElideRight, room);
        // The text is worked out from f.caption and not from what the label shows now, so a
        // caption cut in a narrow window comes back whole when the window widens.
        f.label->setText(shown);
        f.label->setToolTip(shown == f.caption ? QString() : f.caption);
    }
    // A left control ends 100 twips short of the middle, where the right
    // column's caption begins.
    const int controlWidth = int(std::lround(W / 2.0 - mLeftColumn - 100));
    const int rightLeft = int(std::lround(W / 2.0 + labelWidth + 50));
    for (const FieldDesc& f : mFields) {
        if (f.slot < 0)
            continue;
        const int left = f.slot % 2 == 0 ? mLeftColumn : rightLeft;
        // The indexes a field does not use are -1, for which value() gives null, hence the check
        // below. A list field moves its box and its combo box together.
        for (QWidget* c : {static_cast<QWidget*>(patBox.value(f.box)), static_cast<QWidget*>(cboList.value(f.list)),
                           static_cast<QWidget*>(date1.value(f.date))}) {
            if (!c)
                continue;
            twipgeom::setWidth(c, controlWidth);
            twipgeom::setLeft(c, left);
        }
    }
    // Labels stand beside their controls.
    for (const FieldDesc& f : mFields)
        if (f.label && controlOf(f))
            twipgeom::setTop(f.label, twipgeom::top(controlOf(f)) + 60);
}

void frmPatients::vFillListField(const QString& definition, QComboBox* list)
{
    list->clear();
    list->addItems(listChoicesOf(definition));
    // Filling an empty QComboBox selects its first item; -1 takes that back, so the field does not
    // start with a choice nobody made.
    list->setCurrentIndex(-1);
}

void frmPatients::vSetupTabPages()
{
    const int clientTop = TabStrip1->tabBar()->sizeHint().height() * 15;
    const QRect ts = twipgeom::rect(TabStrip1);
    for (int n = int(fraTab.size()) - 1; n >= 0; --n)
        setTwipsOnly(fraTab[n], 0, clientTop, ts.width() - 60, ts.height() - clientTop - 60);
}

void frmPatients::Form_Resize()
{
    int w = width() * 15, h = height() * 15;
    bool snap = false;
    // The smallest window is 9120 by 6945 twips, that is 608 by 463 pixels. The width is also held
    // to the screen unless the window is maximized; the height has no upper limit here.
    if (w < 9120) {
        w = 9120;
        snap = true;
    } else if (!isMaximized() && screen() && w > screen()->geometry().width() * 15) {
        w = screen()->geometry().width() * 15;
        snap = true;
    }
    if (h < 6945) {
        h = 6945;
        snap = true;
    }
    if (snap) {
        // resize() brings another resizeEvent, and the flag stops that one from entering
        // Form_Resize again. The pass under way goes on with the corrected w and h.
        mResizing = true;
        resize(w / 15, h / 15);
        mResizing = false;
    }
    setProperty("twipRect", QRect(twipgeom::left(this), twipgeom::top(this), w, h));
    // The window's area under its menu bar is the tab strip's.
    const int menuTop = mnuBar->sizeHint().height() * 15;
    twipgeom::setRect(TabStrip1, 0, menuTop, w, h - menuTop);
    h -= menuTop;
    const int clientTop = TabStrip1->tabBar()->sizeHint().height() * 15;
    // The page rectangles must be noted before the lines below, which take the page's size from
    // them to place the fields, scroll bar and buttons.
    for (QWidget* page : fraTab)
        setTwipsOnly(page, 0, 0, w - 60, h - clientTop - 60 - 50);
    const QRect page = twipgeom::rect(fraTab[0]);
    // The 1650 twips left free hold the gap of 75, the scroll bar of 225, a gap of 30, a button of
    // 1245 and a margin of 75. On a page 9945 wide the fields take 8295, the bar stands at 8370
    // and Save at 8625.
    twipgeom::setWidth(fraFields, page.width() - 1650);
    twipgeom::setLeft(VScroll1, twipgeom::left(fraFields) + twipgeom::width(fraFields) + 75);
    twipgeom::setTop(VScroll1, page.top());
    twipgeom::setLeft(cmdSave, page.width() - twipgeom::width(cmdSave) - 75);
    twipgeom::setLeft(cmdDatabaseHelp, twipgeom::left(cmdSave));
    twipgeom::setLeft(cmdClear, page.width() - twipgeom::width(cmdClear) - 75);
    twipgeom::setLeft(cmdCancel, twipgeom::left(cmdClear));
    twipgeom::setLeft(lblPatientDB, twipgeom::width(fraFields) / 2 - twipgeom::width(lblPatientDB) / 2);
    twipgeom::setHeight(VScroll1, page.height());
    // Run again because the page height has changed, which may make the scroll bar needed or not.
    // If it is needed, the fields go back to the top.
    vSetupScrollBar();
    timResizeControls->start();
}

// The history page keeps its controls at their design places; on a page
// narrower than the design they end short of its right edge (the tab strip's
// left margin), the Font button moving left and the line before it narrowing.
void frmPatients::fitHistoryPage()
{
    const int right = twips::fromPixels(fraTab[1]->width()) - 480;
    // Keeps the design width unless that would pass the right limit. With a limit of 8520, the tab
    // row shrinks from 8715 to 8040 and the text from 7695 to 7440, the Font button moves from
    // 7800 to 7575, and the line before it keeps its 3885.
    const auto fit = [right](QWidget* w, int designLeft, int designWidth) {
        twipgeom::setRect(w, designLeft, twipgeom::top(w), qMin(designWidth, right - designLeft), twipgeom::height(w));
    };
    // The row's height in pixels is read before fit sets the whole rectangle, and put back after
    // it, so the strip stays one row of tabs high.
    const int tabRowHeight = WSTabstrip->height();
    fit(WSTabstrip, 480, 8715);
    WSTabstrip->setGeometry(WSTabstrip->x(), WSTabstrip->y(), WSTabstrip->width(), tabRowHeight);
    fit(txtDetails, 1080, 7695);
    const int fontLeft = qMin(7800, right - 945);
    twipgeom::setLeft(cmdDetailsFont, fontLeft);
    fit(txtPatientDetails, 3180, qMin(3885, fontLeft - 120 - 3180));
}

void frmPatients::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (!mResizing && !mLoading)
        Form_Resize();
}

void frmPatients::vSetupScrollBar()
{
    const int P = twipgeom::height(fraTab[0]);
    const int H = twipgeom::height(fraFields);
    if (H > P) {
        // One step is one row: when the first three slots are boxes, 875 - 525 = 350 twips. With
        // fewer than three boxes there is no second row to measure and 345 is used.
        VScroll1->setSingleStep(mBoxCount >= 3 ? twipgeom::top(patBox[2]) - twipgeom::top(patBox[0]) : 345);
        VScroll1->setPageStep(P);
        VScroll1->setMinimum(0);
        VScroll1->setValue(0);
        VScroll1->setMaximum(H);
        VScroll1->show();
    } else {
        VScroll1->hide();
    }
}

void frmPatients::VScroll1_Change()
{
    const int P = twipgeom::height(fraTab[0]);
    const int H = twipgeom::height(fraFields);
    if (VScroll1->maximum() <= 0)
        return;
    // The value is a share of the maximum, not a distance. With a page of 6000, fields of 8000 and
    // a maximum of 8000, the value 4000 moves the fields up by 1000, and 8000 by 2000, where their
    // lower edge meets the page's. The check above avoids dividing by zero.
    const double top = -(double(VScroll1->value()) / VScroll1->maximum()) * (H - P);
    twipgeom::setTop(fraFields, int(std::lround(top)));
}

bool frmPatients::bIsFieldVisible(QWidget* c) const
{
    const int P = twipgeom::height(fraTab[0]);
    const int t = twipgeom::top(fraFields) + twipgeom::top(c);
    // c must be a direct child of fraFields for the sum to be its place on the page. Both
    // comparisons are strict, so a control touching the upper or lower edge does not count as
    // visible.
    return t > 0 && t + twipgeom::height(c) < P;
}

// Moves the fields by one row of 350 twips at most per call, so a control further away needs
// repeated calls.
void frmPatients::vScrollFieldIntoView(QWidget* c)
{
    const int P = twipgeom::height(fraTab[0]);
    const int H = twipgeom::height(fraFields);
    const int t = twipgeom::top(fraFields) + twipgeom::top(c);
    if (t < 0)
        twipgeom::setTop(fraFields, twipgeom::top(fraFields) + 350);
    else if (t + twipgeom::height(c) > P)
        twipgeom::setTop(fraFields, twipgeom::top(fraFields) - 350);
    if (H - P != 0) {
        const int keepTop = twipgeom::top(fraFields);
        // Setting the bar is the inverse of VScroll1_Change: with page 6000, fields 8000 and
        // maximum 8000, a top of -350 gives 1400. The signal is blocked because the handler would
        // move the fields again, from the rounded value.
        const QSignalBlocker block(VScroll1);
        VScroll1->setValue(int(std::lround(-double(VScroll1->maximum()) * keepTop / (H - P))));
    }
}

void frmPatients::vFocusFirstField()
{
    // An existing patient starts at the first name, a new one at the account number.
    const int k = EditMode ? mFirstNameBox : AccountNumberBox;
    if (EntryLineEdit* b = patBox.value(k))
        b->setFocus(Qt::OtherFocusReason);
}

void frmPatients::TabStrip1_Click()
{
    const int n = TabStrip1->currentIndex() + 1;
    // Only the first opening of the history page selects the first worksheet; later visits keep
    // the tab chosen there. If tab 0 is already current, setCurrentIndex(0) would emit nothing, so
    // the handler is called directly.
    if (n == 2 && WSTabstrip->count() >= 1 && WSTabstrip->property("Tag").toString() == "-1") {
        WSTabstrip->setProperty("Tag", "");
        if (WSTabstrip->currentIndex() == 0)
            WSTabstrip_Click();
        else
            WSTabstrip->setCurrentIndex(0);
    }
    vFocusFirstField();
}

void frmPatients::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The window comes up with its fields placed for its size, not a moment later.
    if (timResizeControls->isActive()) {
        // A resize before showing has started the timer. It is stopped and its work done here, or
        // the fields would be seen jumping into place 100 ms later.
        timResizeControls->stop();
        vPlaceFieldControls();
    }
    if (VCmdPatients)
        VCmdPatients->setActive(true);
    vFocusFirstField();
}

// Runs its work once, however the form ends: QDialog::closeEvent calls reject() on a visible
// dialog, so closing the window comes here twice and the flag stops the second pass. The same flag
// ends the loop in runScripted.
void frmPatients::Form_QueryUnload()
{
    if (mUnloaded)
        return;
    mUnloaded = true;
    gSaveWindowPlacement(this, objectName());
    emit OnUnload();
    if (gDragonEnabled) {
        dgnMainDictationObject->unregisterTarget();
        DgnMicBtn1->unregisterButton();
    }
    VCmdPatients.reset();
}

void frmPatients::closeEvent(QCloseEvent* event)
{
    Form_QueryUnload();
    QDialog::closeEvent(event);
}

void frmPatients::reject()
{
    Form_QueryUnload();
    QDialog::reject();
}

void frmPatients::accept()
{
    Form_QueryUnload();
    QDialog::accept();
}

// Separate from the constructor, since a signal emitted there would come before the creator could
// connect to it.
void frmPatients::AllSet()
{
    emit OnLoad();
}

bool frmPatients::AddNewPatient()
{
    // Cleared first so that the result tells of this showing only; showModal returns when the
    // editor is done, and the flag is read after that.
    mSaved = false;
    showModal();
    return mSaved;
}

void frmPatients::showModal()
{
    // A run answered from an answers file has nobody at the screen: the
    // editor takes its button presses from that file too.
    if (!qEnvironmentVariable("SCRIVANA_UI_ANSWERS").isEmpty())
        runScripted();
    else
        exec();
}

void frmPatients::runScripted()
{
    // One line of the script per button press: "Save" or "Cancel"; after
    // "Save;" the entries to make first, FIELD=value joined by "|" (field
    // names as defined, any case). A refused save takes the next line; no
    // line left cancels.
    QStringList names;
    for (const FieldDesc& f : mFields)
        names << f.name;
    // The script is matched against the captions without their "&", case included, so changing a
    // button's text changes the word a script must use.
    const QString save = QString(cmdSave->text()).remove('&');
    const QString cancel = QString(cmdCancel->text()).remove('&');
    while (!mUnloaded) {
        QString answer;
        const bool had = ui::nextScriptedAnswer(answer);
        ui::recordTranscript("Form", windowTitle(), names.join('|'), {save, cancel}, had ? answer : cancel);
        // Anything but the Save word before the first ";" cancels, as does running out of lines.
        if (!had || answer.section(';', 0, 0) != save) {
            ID_CANCEL();
            return;
        }
        const int semi = answer.indexOf(';');
        const QStringList entries = semi < 0 ? QStringList() : answer.mid(semi + 1).split('|');
        for (const QString& entry : entries) {
            // Split at the first "=", so a value may hold more of them, but not a "|".
            // "Save;STATE=TX|NOTE" sets STATE to TX and passes over NOTE, which has no "=";
            // unknown names are passed over too. The name is trimmed and put in upper case, the
            // value is taken as it stands.
            const int eq = entry.indexOf('=');
            const FieldDesc* f = eq < 0 ? nullptr : field(entry.left(eq).trimmed().toUpper());
            if (!f)
                continue;
            const QString value = entry.mid(eq + 1);
            if (f->date >= 0)
                date1[f->date]->setAxDate(value);
            else if (f->box >= 0)
                patBox[f->box]->setText(value);
        }
        ID_SAVE_RECORD();
    }
}

void frmPatients::ID_CANCEL()
{
    reject();
}

// Returns at once and lets the box open from the event loop, after the handler that called it has
// finished. There is room for one message: a second call within 100 ms replaces the text and
// starts the wait again.
void frmPatients::showMessageLater(const QString& text)
{
    mMessage = text;
    timMessage->setInterval(100);
    timMessage->start();
}

void frmPatients::timMessage_Timer()
{
    timMessage->stop();
    ui::MsgBox(mMessage, ui::OKOnly);
}
