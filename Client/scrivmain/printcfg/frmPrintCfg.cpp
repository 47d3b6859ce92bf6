/*
 * Shows and edits the print configurations: letterhead, footer, margins, copies, demographics list
 * and the correspondence greeting. showModal loads the lists and runs the dialog; choosing a
 * configuration creates a CCfgSettingA record, whose OnCfgSet signal fills the controls. Most
 * edits go to the database at once, through writeChangedCfgColumns or the record itself, and the
 * record then takes the stored values, while the greeting waits for the close button. mLoading
 * keeps the filling of controls from being taken for edits, mListGuard does so for the lists, and
 * mChanged decides whether closing renews the document's styles.
 */
#include "frmPrintCfg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMetaMethod>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

#include "Globals.h"
#include "PrintCfgSupport.h"
#include "RecordChanges.h"
#include "SQLData.h"
#include "UpDown.h"
#include "document/CCfgSettingA.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/DocumentHost.h"
#include "document/VSViewModule.h"
#include "frmDemoSelect.h"
#include "frmEditFooter.h"
#include "frmEditHeader.h"
#include "frmNewCfg.h"
#include "mainModule_window.h"
#include "modHelp.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"
#include "ProgramEnd.h"

using printcfg::place;

namespace {
const char* kApp = "scrivmain.exe";
const char* kSection = "printCfg";
// The order matches the margin boxes, which run top, left, right, bottom. UDXMargin_Change picks
// the column by the index of the box, so captions, columns and the array in showMargins have to
// stay in step.
const char* kMarginColumns[4] = {"tpmargin", "lfmargin", "rtmargin", "btmargin"};
// Passed as the default when asking for a setting, so that a setting that does not exist can be
// told from one stored empty.
const char* kMissing = "\x01missing";

QGroupBox* frame(const QString& caption, const QString& name, QWidget* parent)
{
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(name);
    return f;
}

// Returns the pointer with its own type, so a control can be created, named and assigned in one
// expression.
template <class T>
T* named(T* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

// Halves round away from zero, so 1.25 becomes 1.3. Rounding after each step keeps repeated
// additions of 0.1 from gathering binary error.
double roundTenth(double v) { return std::round(v * 10.0) / 10.0; }
}  // namespace

frmPrintCfg::frmPrintCfg(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmPrintCfg");
    setWindowTitle("Print Options");
    setModal(true);
    resize(twipsToPixels(10200), twipsToPixels(8400));

    auto* lbl = new QLabel("Document Type:", this);
    place(lbl, 240, 180, 1500, 255);
    cboPrintCfg = named(new QComboBox(this), "cboPrintCfg");
    place(cboPrintCfg, 1800, 150, 4200, 315);
    cmdNewCfg = named(new QPushButton("New...", this), "cmdNewCfg");
    place(cmdNewCfg, 6120, 120, 1200, 375);

    fraconfig = frame("Print Settings", "fraconfig", this);
    place(fraconfig, 120, 600, 9960, 6900);

    fraLtrHd_0 = frame("Letterhead", "fraLtrHd_0", fraconfig);
    place(fraLtrHd_0, 120, 240, 4800, 2300);
    chkStd_0 = named(new QCheckBox("Use Letterhead Space", fraLtrHd_0), "chkStd_0");
    place(chkStd_0, 120, 240, 2400, 315);
    optLetterheadMethod[0] = named(new QRadioButton("Pre-Printed Letterhead.        Size:", fraLtrHd_0),
                                   "optLetterheadMethod_0");
    place(optLetterheadMethod[0], 240, 600, 3280, 315);
    optLetterheadMethod[1] = named(new QRadioButton("Custom letterhead:", fraLtrHd_0), "optLetterheadMethod_1");
    place(optLetterheadMethod[1], 240, 960, 2400, 315);
    txtXLtrHd = named(new QLineEdit("1\"", fraLtrHd_0), "txtXLtrHd");
    txtXLtrHd->setReadOnly(true);
    txtXLtrHd->setEnabled(false);
    place(txtXLtrHd, 3560, 600, 800, 315);
    UDXLtrHd = new UpDown("UDXLtrHd", fraLtrHd_0);
    place(UDXLtrHd, 4370, 600, 255, 315);
    cmdHeader = named(new QPushButton("Edit Letterhead...", fraLtrHd_0), "cmdHeader");
    cmdHeader->setEnabled(false);
    place(cmdHeader, 2640, 930, 1800, 375);
    optLetterHead[0] = named(new QRadioButton("All Pages", fraLtrHd_0), "optLetterHead_0");
    optLetterHead[1] = named(new QRadioButton("Page 1 Only", fraLtrHd_0), "optLetterHead_1");
    place(optLetterHead[0], 240, 1500, 1800, 315);
    place(optLetterHead[1], 2160, 1500, 1800, 315);
    // All four radio buttons share one frame, where Qt would treat them as a single exclusive set.
    // The two groups let the user choose a method and a page range independently.
    grpMethod = new QButtonGroup(this);
    grpPages = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        grpMethod->addButton(optLetterheadMethod[i], i);
        grpPages->addButton(optLetterHead[i], i);
    }

    fraFtr_0 = frame("Page Footer", "fraFtr_0", fraconfig);
    place(fraFtr_0, 120, 2640, 4800, 1300);
    const char* footerCaptions[3] = {"None", "All Pages", "Page 2 to End"};
    grpFooter = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        optFooter[i] = named(new QRadioButton(footerCaptions[i], fraFtr_0), QString("optFooter_%1").arg(i));
        // The widths follow the captions, so "Page 2 to End" is shown whole.
        const double lefts[3] = {240, 1440, 2880}, widths[3] = {1150, 1400, 1800};
        place(optFooter[i], lefts[i], 300, widths[i], 315);
        grpFooter->addButton(optFooter[i], i);
    }
    cmdEditFtr = named(new QPushButton("Edit Footer...", fraFtr_0), "cmdEditFtr");
    place(cmdEditFtr, 240, 780, 1800, 375);

    fraStdMargin_0 = frame("Margins", "fraStdMargin_0", fraconfig);
    fraStdMargin_0->setEnabled(false);
    place(fraStdMargin_0, 120, 4040, 4800, 1400);
    const char* marginCaptions[4] = {"Top", "Left", "Right", "Bottom"};
    for (int k = 0; k < 4; ++k) {
        lblStdMargin[k] = named(new QLabel(marginCaptions[k], fraStdMargin_0), QString("lblStdMargin_%1").arg(k));
        // k % 2 gives the column and k / 2 the row: "Bottom", with k = 3, lands at 240 + 2300 =
        // 2540 across and 300 + 500 = 800 down.
        place(lblStdMargin[k], 240 + (k % 2) * 2300, 300 + (k / 2) * 500, 700, 255);
        txtXMargin[k] = named(new QLineEdit("1\"", fraStdMargin_0), QString("txtXMargin_%1").arg(k));
        // Margins change through the up and down buttons, so what a box shows stays in the form
        // that the buttons read back.
        txtXMargin[k]->setReadOnly(true);
        place(txtXMargin[k], 1000 + (k % 2) * 2300, 270 + (k / 2) * 500, 800, 315);
        UDXMargin[k] = new UpDown(QString("UDXMargin_%1").arg(k), fraStdMargin_0);
        place(UDXMargin[k], 1810 + (k % 2) * 2300, 270 + (k / 2) * 500, 255, 315);
    }

    lbl = new QLabel("Default Number of Copies:", fraconfig);
    place(lbl, 240, 5600, 2700, 255);
    txtCopies_0 = named(new QLineEdit("1", fraconfig), "txtCopies_0");
    place(txtCopies_0, 3000, 5570, 600, 315);
    UDXCopies = new UpDown("UDXCopies", fraconfig);
    place(UDXCopies, 3610, 5570, 255, 315);

    fraPaperSize_0 = frame("Paper Type", "fraPaperSize_0", fraconfig);
    fraPaperSize_0->setEnabled(false);
    place(fraPaperSize_0, 5040, 240, 4800, 1100);
    cboPaperTypes = named(new QComboBox(fraPaperSize_0), "cboPaperTypes");
    place(cboPaperTypes, 120, 300, 2400, 315);
    fraEnvelope_0 = frame("Envelope Type", "fraEnvelope_0", fraconfig);
    fraEnvelope_0->setEnabled(false);
    place(fraEnvelope_0, 5040, 1440, 4800, 1400);
    cboEnvelope = named(new QComboBox(fraEnvelope_0), "cboEnvelope");
    place(cboEnvelope, 120, 300, 2400, 315);
    const char* sizeCaptions[2] = {"Width", "Height"};
    for (int i = 0; i < 2; ++i) {
        txtPaperSize[i] = named(new QLineEdit(sizeCaptions[i], fraPaperSize_0), QString("txtPaperSize_%1").arg(i));
        place(txtPaperSize[i], 2640 + i * 1000, 300, 900, 315);
        txtEnvSize[i] = named(new QLineEdit(sizeCaptions[i], fraEnvelope_0), QString("txtEnvSize_%1").arg(i));
        place(txtEnvSize[i], 2640 + i * 1000, 300, 900, 315);
    }
    chkEnvelope = named(new QCheckBox("Always Print Envelope", fraEnvelope_0), "chkEnvelope");
    place(chkEnvelope, 120, 800, 2600, 315);

    cmdPageSetup = named(new QPushButton("Page Setup", fraconfig), "cmdPageSetup");
    place(cmdPageSetup, 5160, 3000, 2200, 600);
    cmdPrintSetup = named(new QPushButton("Print Setup", fraconfig), "cmdPrintSetup");
    place(cmdPrintSetup, 7500, 3000, 2200, 600);

    // This frame and the correspondence and prescription frames below start at the same place.
    // cboPrintCfg_Click shows the one that fits the document type and hides the other two.
    fraExamDemographics = frame("Exam Demographics", "fraExamDemographics", fraconfig);
    place(fraExamDemographics, 5040, 3800, 4800, 1500);
    lblDemos = named(new QLabel("Exam Document Demographics Header", fraExamDemographics), "lblDemos");
    place(lblDemos, 120, 300, 4000, 255);
    cboTmpltHdrCfg = named(new QComboBox(fraExamDemographics), "cboTmpltHdrCfg");
    place(cboTmpltHdrCfg, 120, 660, 3000, 315);
    cmdEditTmpltHdrCfg = named(new QPushButton("Edit...", fraExamDemographics), "cmdEditTmpltHdrCfg");
    place(cmdEditTmpltHdrCfg, 3240, 630, 1200, 375);

    fraPatientCorrespondence = frame("Patient Correspondence Options", "fraPatientCorrespondence", fraconfig);
    place(fraPatientCorrespondence, 5040, 3800, 4800, 2900);
    lbl = new QLabel("Enter your correspondence greeting, with your desired punctuation, selecting interpreted values "
                     "from the list if desired by clicking on the desired value.",
                     fraPatientCorrespondence);
    lbl->setWordWrap(true);
    place(lbl, 120, 300, 4500, 800);
    lstPatientCorrespondence = named(new QListWidget(fraPatientCorrespondence), "lstPatientCorrespondence");
    place(lstPatientCorrespondence, 120, 1140, 2000, 1600);
    txtGreeting = named(new QLineEdit(fraPatientCorrespondence), "txtGreeting");
    place(txtGreeting, 2240, 1140, 2400, 315);

    fraPrescriptionDemographics = frame("Prescription Demographics", "fraPrescriptionDemographics", fraconfig);
    place(fraPrescriptionDemographics, 5040, 3800, 4800, 1500);

    cmdHelp = named(new QPushButton("&Help...", this), "cmdHelp");
    place(cmdHelp, 5400, 7800, 1300, 375);
    cmdClose = named(new QPushButton("&Close and Save Changes", this), "cmdClose");
    cmdClose->setDefault(true);
    place(cmdClose, 6840, 7800, 3000, 375);

    // activated comes from a choice by the user and not from setCurrentIndex, which is why code
    // that selects an entry calls the handler itself.
    connect(cboPrintCfg, &QComboBox::activated, this, [this](int) { cboPrintCfg_Click(); });
    connect(cmdNewCfg, &QPushButton::clicked, this, &frmPrintCfg::ID_SHOW_NEW_CFG);
    connect(chkStd_0, &QCheckBox::toggled, this, [this](bool) { chkStd_Click(); });
    for (int i = 0; i < 2; ++i) {
        // toggled also fires for the button being switched off. Testing on makes one choice run
        // the handler once, for the button now selected.
        connect(optLetterHead[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optLetterHead_Click(i);
        });
        connect(optLetterheadMethod[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optLetterheadMethod_Click(i);
        });
    }
    connect(UDXLtrHd, &UpDown::upClicked, this, [this] { UDXLtrHd_Change(true); });
    connect(UDXLtrHd, &UpDown::downClicked, this, [this] { UDXLtrHd_Change(false); });
    connect(cmdHeader, &QPushButton::clicked, this, &frmPrintCfg::ID_EDIT_HEADER);
    for (int i = 0; i < 3; ++i)
        connect(optFooter[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optFooter_Click(i);
        });
    connect(cmdEditFtr, &QPushButton::clicked, this, &frmPrintCfg::ID_EDIT_FOOTER);
    for (int k = 0; k < 4; ++k) {
        connect(UDXMargin[k], &UpDown::upClicked, this, [this, k] { UDXMargin_Change(k, true); });
        connect(UDXMargin[k], &UpDown::downClicked, this, [this, k] { UDXMargin_Change(k, false); });
    }
    connect(txtCopies_0, &QLineEdit::textChanged, this, [this](const QString&) { txtCopies_Change(); });
    connect(txtCopies_0, &QLineEdit::editingFinished, this, [this] {
        if (printcfg::leadingNumber(txtCopies_0->text()) < 1)
            txtCopies_0->setText("1");
    });
    // The filter sees the keys of the copies box before the box does and lets digits through.
    txtCopies_0->installEventFilter(this);
    connect(UDXCopies, &UpDown::upClicked, this, [this] { UDXCopies_Change(true); });
    connect(UDXCopies, &UpDown::downClicked, this, [this] { UDXCopies_Change(false); });
    connect(cmdPageSetup, &QPushButton::clicked, this, &frmPrintCfg::cmdPageSetup_Click);
    connect(cmdPrintSetup, &QPushButton::clicked, this, &frmPrintCfg::cmdPrintSetup_Click);
    connect(cboTmpltHdrCfg, &QComboBox::activated, this, [this](int) { cboTmpltHdrCfg_Click(); });
    connect(cmdEditTmpltHdrCfg, &QPushButton::clicked, this, &frmPrintCfg::cmdEditTmpltHdrCfg_Click);
    connect(lstPatientCorrespondence, &QListWidget::itemClicked, this, [this] { lstPatientCorrespondence_Click(); });
    connect(txtGreeting, &QLineEdit::textChanged, this, [this](const QString&) { mChanged = true; });
    connect(cmdHelp, &QPushButton::clicked, this, [] { vShowHelp(19); });
    connect(cmdClose, &QPushButton::clicked, this, &frmPrintCfg::cmdClose_Click);
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

frmPrintCfg::~frmPrintCfg() = default;

// Null until a configuration has been read. Each new choice replaces the record and deletes the
// old one later, so a caller should ask again rather than keep the pointer.
CCfgSettingA* frmPrintCfg::cfgSetting() const { return mCfgSetting.data(); }

bool frmPrintCfg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtCopies_0 && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Backspace)
            return false;
        const QString t = k->text();
        // Keys that type nothing (arrows, tab) pass; a typed character must be a digit.
        if (t.isEmpty())
            return false;
        // Returning true swallows the key, so the box never receives the character.
        return !(t.size() == 1 && t.at(0) >= '0' && t.at(0) <= '9');
    }
    return QDialog::eventFilter(watched, event);
}

void frmPrintCfg::showModal()
{
    Form_Load();
    // A drag of the frame stops where a control would be cut.
    setMinimumSize(contentMinimumSize(this));
    exec();
}

void frmPrintCfg::Form_Load()
{
    // Lets unloadSteps run again when the same window is shown a second time.
    mUnloaded = false;
    mLoading = true;
    const long n = GetCurrentCfg();
    // The configurations come first, because loading them creates the record from which
    // vLoadDemographicsCombo learns which list to select.
    LoadPrintConfigurationsCombo(n);
    vLoadDemographicsCombo();
    vShowGreeting();
    mLoading = false;
    setNormalPointer();
    // Filling the greeting box has set the flag through its textChanged handler; from here on it
    // stands for changes made after loading.
    mChanged = false;
    selectStartConfiguration();
}

void frmPrintCfg::selectStartConfiguration()
{
    // Without a requested document type the configuration selected by LoadPrintConfigurationsCombo
    // stays.
    if (mStartDocType <= 0)
        return;
    // The user's own default of the type when the list holds it, else the type's first.
    QString key;
    if (mStartDocType == 1)
        key = "defaultExamPrintCfg";
    else if (mStartDocType == 2)
        key = "defaultCorrPrintCfg";
    int pos = -1;
    if (!key.isEmpty()) {
        bool ok = false;
        const long id = GetSetting(kApp, kSection, key, "0").toLong(&ok);
        // The list entries carry their IDs as qlonglong, so the value is cast to the same type for
        // the search.
        const int at = ok ? cboPrintCfg->findData(static_cast<qlonglong>(id)) : -1;
        // A default that is in the list but belongs to another document type is passed over, and
        // the loop below takes the first entry of the wanted type. Type 3 has no key here and goes
        // straight to that loop.
        if (at >= 0 && CCfgSettingA::docTypeOfDescription(cboPrintCfg->itemText(at)) == mStartDocType)
            pos = at;
    }
    for (int i = 0; pos < 0 && i < cboPrintCfg->count(); ++i)
        if (CCfgSettingA::docTypeOfDescription(cboPrintCfg->itemText(i)) == mStartDocType)
            pos = i;
    if (pos < 0 || pos == cboPrintCfg->currentIndex())
        return;
    // Selecting by code does not raise activated, so the configuration is loaded by the explicit
    // call.
    cboPrintCfg->setCurrentIndex(pos);
    cboPrintCfg_Click();
}

void frmPrintCfg::readEnvelopeSetting()
{
    // This choice comes from the program's settings and not from the configuration's row, so it is
    // the same whichever configuration is shown.
    chkEnvelope->setChecked(GetSetting(kApp, kSection, "EnvWithDocument", "0").toInt() != 0);
}

long frmPrintCfg::GetCurrentCfg()
{
    readEnvelopeSetting();
    bool ok = false;
    // A missing setting reads as 0 and leads to configuration 1, after the defaults for the types
    // have been filled in. Text that is no number returns 0; LoadPrintConfigurationsCombo then
    // finds no matching ID and selects the first entry.
    const long value = GetSetting(kApp, kSection, "defaultPrintCfg", "0").toLong(&ok);
    if (!ok)
        return 0;
    if (value == 0) {
        // The type defaults are written once; a user's own choice is kept.
        if (GetSetting(kApp, kSection, "defaultExamPrintCfg", kMissing) == kMissing)
            SaveSetting(kApp, kSection, "defaultExamPrintCfg", "1");
        if (GetSetting(kApp, kSection, "defaultCorrPrintCfg", kMissing) == kMissing)
            SaveSetting(kApp, kSection, "defaultCorrPrintCfg", "2");
        return 1;
    }
    return value;
}

void frmPrintCfg::LoadPrintConfigurationsCombo(long cfgID)
{
    // Keeps the list from being rebuilt while a rebuild, including the loading of its selected
    // configuration, is still running.
    if (mListGuard)
        return;
    mListGuard = true;
    cboPrintCfg->blockSignals(true);
    cboPrintCfg->clear();
    long target = cfgID;
    if (target == 0)
        target = GetSetting(kApp, kSection, "defaultPrintCfg", "1").toLong();
    SQLData q;
    int pos = -1;
    const bool ok = q.SQL(printcfg::mainCn(), "select printCfgID, description from printconfig order by printCfgID", 0);
    if (ok) {
        for (; !q.Eof(); q.NextRow()) {
            const qlonglong id = q.Data("printCfgID").toLongLong();
            // The ID travels as the entry's data, and cboPrintCfg_Click and the searches work with
            // it rather than with the position.
            cboPrintCfg->addItem(q.Data("description").toString(), id);
            if (id == target)
                pos = cboPrintCfg->count() - 1;
        }
    }
    // The query may start well and break off among the rows, so both are checked. A partly read
    // list is cleared, because it would pass for the whole one.
    if (!ok || q.ReadFailed()) {
        // Said by the query class (a busy server or a lost connection in
        // their words): no configuration is shown as the list, and the next
        // opening reads it again.
        const QString why = printcfg::mainCn() ? printcfg::mainCn()->lastError() : QString("no connection");
        vErrorLog("Error in frmPrintCfg.LoadPrintConfigurationsComboError: 3146 " + why);
        cboPrintCfg->clear();
    }
    cboPrintCfg->setEnabled(ok && !q.ReadFailed());
    // If no row had the wanted ID, for example because that configuration is gone, the first one
    // is shown.
    if (cboPrintCfg->count() > 0)
        cboPrintCfg->setCurrentIndex(pos >= 0 ? pos : 0);
    cboPrintCfg->blockSignals(false);
    // Called by hand, after the signals are back on, to create the record for the selected entry.
    // An empty list loads nothing.
    if (cboPrintCfg->count() > 0)
        cboPrintCfg_Click();
    mListGuard = false;
}

void frmPrintCfg::cboPrintCfg_Click()
{
    if (cboPrintCfg->currentIndex() < 0)
        return;
    // The old record is held until the new one has been read, so that a failed read can go back to
    // it.
    const QPointer<CCfgSettingA> previous = mCfgSetting;
    mCfgSetting = new CCfgSettingA(this);
    // The signals are connected before setConfigID, so that what the record raises while it loads
    // arrives here and fills the controls.
    connect(mCfgSetting, &CCfgSettingA::OnCfgSet, this, &frmPrintCfg::OnCfgSet);
    connect(mCfgSetting, &CCfgSettingA::OnAddNewCfg, this, &frmPrintCfg::OnAddNewCfg);
    const platform::db::ConnectionPtr cn = gVars ? gVars->Connection() : nullptr;
    mCfgSetting->setDBConnection(cn);
    // Spans the call that loads the record; whole() is asked afterwards to learn whether the reads
    // in between succeeded.
    WindowRead read(cn.get());
    mCfgSetting->setConfigID(static_cast<long>(cboPrintCfg->currentData().toLongLong()));
    if (!read.whole()) {
        // The configuration could not be read (said by the query class): the
        // window keeps the one it showed, whose values these are; choosing
        // again reads again. Without one shown, nothing is offered.
        mCfgSetting->deleteLater();
        mCfgSetting = previous;
        // The entry is moved back to match the record that stays, with signals blocked so that the
        // correction does not count as a new choice.
        cboPrintCfg->blockSignals(true);
        if (mCfgSetting) {
            cboPrintCfg->setCurrentIndex(cboPrintCfg->findData(static_cast<qlonglong>(mCfgSetting->ConfigID())));
        } else {
            cboPrintCfg->clear();
            cboPrintCfg->setEnabled(false);
        }
        cboPrintCfg->blockSignals(false);
        return;
    }
    // The record replaced may still be inside its own call (a new configuration).
    if (previous)
        previous->deleteLater();
    VSViewSetMarginsAndPaperSize(mCfgSetting);
    const long type = mCfgSetting->DocType();
    fraExamDemographics->setVisible(type == 1);
    fraPatientCorrespondence->setVisible(type == 2);
    fraPrescriptionDemographics->setVisible(type == 3);
    const QString p = gGetDocTypeName(static_cast<short>(type)) + " ";
    fraStdMargin_0->setTitle(p + "Margins");
    fraLtrHd_0->setTitle(p + "Letterhead");
    fraPaperSize_0->setTitle(p + "Paper Type");
    fraFtr_0->setTitle(p + "Page Footer");
    fraEnvelope_0->setTitle(p + "Envelope Type");
    cmdPageSetup->setText(p + "\r\nPage Setup");
    cmdPrintSetup->setText(p + "\r\nPrint Setup");
}

void frmPrintCfg::OnCfgSet()
{
    // While the record is loading, the sender is the object whose values are wanted; called
    // without a signal, the function uses the current record.
    CCfgSettingA* cfg = qobject_cast<CCfgSettingA*>(sender());
    if (!cfg)
        cfg = mCfgSetting;
    // Setting the controls below fires the same handlers as a click. With the flag up they change
    // what is enabled but write nothing to the database.
    mLoading = true;
    readEnvelopeSetting();
    // A size of 0 is how the row says that no letterhead space is used; there is no separate
    // column for the check box.
    chkStd_0->setChecked(cfg->LetterheadSize() > 0);
    optLetterHead[cfg->Letterhead1stPgOnly() ? 1 : 0]->setChecked(true);
    // The letterhead size is shown before the enabling reads it.
    // The stored size as it is (1.25 stays 1.25): every click writes back what this box shows.
    txtXLtrHd->setText(cfg->LetterheadSize() > 0 ? QString::number(cfg->LetterheadSize(), 'g', 6) + "\""
                                                 : QString("2.5\""));
    // The check box raises its handler just when its state changes. Two configurations in a row
    // that both use a letterhead would skip it, so the enabling is done here in any case.
    if (cfg->LetterheadSize() == 0)
        LetterheadDisable();
    else
        LetterheadEnable();
    // The index follows the radio buttons: 0 for none, 1 for all pages, 2 for page 2 onwards. The
    // page 2 flag counts only when the footer is printed at all.
    const int footer = !cfg->PrintPageFooter() ? 0 : (cfg->PageFooterPg2On() ? 2 : 1);
    optFooter[footer]->setChecked(true);
    cmdEditFtr->setEnabled(footer != 0);
    // While loading, txtCopies_Change still corrects a value below 1 in the box. A stored 0 is
    // thus shown as 1 and the row is left alone.
    txtCopies_0->setText(QString::number(cfg->NumberOfCopies()));
    cboPaperTypes->setCurrentIndex(cboPaperTypes->findData(static_cast<qlonglong>(cfg->DocumentPaperType())));
    cboEnvelope->setCurrentIndex(cboEnvelope->findData(static_cast<qlonglong>(cfg->EnvelopeType())));
    mLoading = false;
    showMargins();
}

void frmPrintCfg::showMargins()
{
    if (!mCfgSetting)
        return;
    // The record holds twips, 1440 to the inch, so 720 is shown as half an inch. The order is that
    // of the text boxes.
    const float twips[4] = {mCfgSetting->TopMargin(), mCfgSetting->LeftMargin(), mCfgSetting->RightMargin(),
                            mCfgSetting->BottomMargin()};
    for (int k = 0; k < 4; ++k)
        txtXMargin[k]->setText(printcfg::inchText(twips[k] / 1440.0));
}

void frmPrintCfg::cfgChanged()
{
    // Called once a value has been stored: closing will then renew the document's styles, and
    // listeners are told right away.
    mChanged = true;
    emit sendMessage("cfgchanged", printcfg::nowText());
}

void frmPrintCfg::methodEnabling(int index)
{
    // A custom letterhead is edited as text, a pre-printed one has just a size, so the button and
    // the size controls are enabled in turn.
    const bool custom = index == 1;
    cmdHeader->setEnabled(custom);
    txtXLtrHd->setEnabled(!custom);
    UDXLtrHd->setEnabled(!custom);
}

void frmPrintCfg::LetterheadDisable()
{
    optLetterHead[0]->setEnabled(false);
    optLetterHead[1]->setEnabled(false);
    fraStdMargin_0->setEnabled(true);
    cmdHeader->setEnabled(false);
    txtXLtrHd->setEnabled(false);
    UDXLtrHd->setEnabled(false);
    optLetterheadMethod[0]->setEnabled(false);
    optLetterheadMethod[1]->setEnabled(false);
    const bool print = mCfgSetting && mCfgSetting->PrintLetterhead();
    // The old state is saved and put back because this runs both while a configuration is loading
    // and after a click by the user.
    const bool was = mLoading;
    // Selecting the option here only shows the record's value.
    mLoading = true;
    optLetterheadMethod[print ? 1 : 0]->setChecked(true);
    mLoading = was;
    // Selecting the option above may have run optLetterheadMethod_Click, whose methodEnabling
    // switches some of these controls on again, so they are disabled a second time.
    cmdHeader->setEnabled(false);
    txtXLtrHd->setEnabled(false);
    UDXLtrHd->setEnabled(false);
}

void frmPrintCfg::LetterheadEnable()
{
    for (int i = 0; i < 2; ++i) {
        optLetterHead[i]->setEnabled(true);
        optLetterheadMethod[i]->setEnabled(true);
    }
    const int index = mCfgSetting && mCfgSetting->PrintLetterhead() ? 1 : 0;
    // Either way the method's handler runs once. A button already checked raises no toggled
    // signal, so there it is called directly.
    if (!optLetterheadMethod[index]->isChecked())
        optLetterheadMethod[index]->setChecked(true);  // its handler runs through the toggle
    else
        optLetterheadMethod_Click(index);
}

// Returns false in each case, so that a caller can report and leave in one return statement.
bool frmPrintCfg::reportFailure(const QString& procedure, const QString& text)
{
    const QString full = "Error in frmPrintCfg." + procedure + ": " + text;
    ui::MsgBox(full);
    vErrorLog(full);
    return false;
}

// Stores the columns whose new value differs from the one shown, and returns true when the write
// succeeded. The caller must have checked that mCfgSetting is set, and updates the record itself
// after a true result; on false a message has been given and the record should stay as it was.
bool frmPrintCfg::writeChangedCfgColumns(const QString& procedure, const QList<CfgChange>& changes,
                                         const QString& noRowTail)
{
    platform::db::Connection* cn = printcfg::mainCn();
    if (!cn || cn->State() != 1)
        return reportFailure(procedure, "unable to open table printconfig.");
    QList<records::ColumnChange> changed;
    for (const CfgChange& c : changes)
        if (!records::sameStoredValue(c.shown, c.value))
            changed << records::ColumnChange{c.column, c.shown, c.value, c.dataType};
    const qlonglong id = mCfgSetting->ConfigID();
    QStringList elsewhere;
    QString error;
    switch (records::writeChangedColumns(cn, "printconfig", "printCfgID", id, changed, &elsewhere, nullptr, nullptr,
                                         &error)) {
    case records::ChangeOutcome::Written:
        return true;
    case records::ChangeOutcome::NoRow:
        return reportFailure(procedure,
                             "unable to locate PrintCfg#" + QString::number(id) + " in table printconfig." + noRowTail);
    case records::ChangeOutcome::Failed:
        return reportFailure(procedure, "3146 " + error);
    case records::ChangeOutcome::ChangedElsewhere:
        break;
    }
    // Reached when the row no longer held what this window showed. The columns concerned are named
    // to the user, and the record keeps its old values.
    ui::MsgBox(CCfgSettingA::changedElsewhereText(cboPrintCfg->currentText(), elsewhere,
                                                  "Choose the configuration again to see what is stored there."),
               ui::OKOnly | ui::Exclamation, "Print Configuration Changed");
    return false;
}

bool frmPrintCfg::LetterheadSave(bool useSpace, int option, bool pageOneOnly, double size)
{
    (void)option;
    // Filling the controls also ends up here, and must not write.
    if (mLoading || !mCfgSetting)
        return false;
    // The size as shown; the up-down control steps in tenths itself.
    const double value = useSpace ? size : 0.0;
    // The method is read from the button rather than from the arguments, so the radio buttons must
    // already show the new choice when this is called.
    const bool custom = optLetterheadMethod[1]->isChecked();
    // Only what this click changed: another workstation's choice in the
    // other letterhead columns stays.
    if (!writeChangedCfgColumns(
            "LetterheadSave()",
            {{"letterhead", QVariant(mCfgSetting->LetterheadSize()), QVariant(value), 0L},
             {"ltrhd_page1only", mCfgSetting->Letterhead1stPgOnly() ? -1LL : 0LL, pageOneOnly ? -1LL : 0LL, 0L},
             {"print_ltrhd", mCfgSetting->PrintLetterhead() ? -1LL : 0LL, custom ? -1LL : 0LL, 0L}}))
        return false;
    // The record follows, so that a later whole-record write keeps this.
    mCfgSetting->setLetterheadSize(static_cast<float>(value));
    mCfgSetting->setLetterhead1stPgOnly(pageOneOnly);
    mCfgSetting->setPrintLetterhead(custom);
    // Comes after the setters, once the row has been written, so the record's loaded state
    // includes the new values.
    mCfgSetting->markLoaded();
    cfgChanged();
    return true;
}

void frmPrintCfg::chkStd_Click()
{
    // The enabling comes first because it also selects the method button, which LetterheadSave
    // reads.
    if (!chkStd_0->isChecked())
        LetterheadDisable();
    else
        LetterheadEnable();
    if (!mLoading) {
        LetterheadSave(chkStd_0->isChecked(), 0, optLetterHead[1]->isChecked(),
                       printcfg::leadingNumber(txtXLtrHd->text()));
        mChanged = true;
    }
}

void frmPrintCfg::optLetterHead_Click(int)
{
    if (mLoading)
        return;
    LetterheadSave(true, 0, optLetterHead[1]->isChecked(), printcfg::leadingNumber(txtXLtrHd->text()));
    mChanged = true;
}

void frmPrintCfg::optLetterheadMethod_Click(int index)
{
    if (!mLoading && mCfgSetting) {
        // The record takes the method only when it was stored (LetterheadSave).
        LetterheadSave(true, index, optLetterHead[1]->isChecked(), printcfg::leadingNumber(txtXLtrHd->text()));
    }
    methodEnabling(index);
}

void frmPrintCfg::UDXLtrHd_Change(bool up)
{
    // A shown 1.25 is first rounded to 1.3, so up gives 1.4 and down gives 1.2.
    double v = roundTenth(printcfg::leadingNumber(txtXLtrHd->text()));
    // The size stays from 0.1 to 22 inches. It cannot reach 0 by stepping down, since 0 would mean
    // that no letterhead is used.
    if (up ? v >= 22 : v <= 0.1)
        return;
    v = roundTenth(up ? v + 0.1 : v - 0.1);
    txtXLtrHd->setText(printcfg::inchText(v));
    LetterheadSave(true, 0, optLetterHead[1]->isChecked(), v);
}

void frmPrintCfg::optFooter_Click(int index)
{
    SetFooter();
    cmdEditFtr->setEnabled(index != 0);
}

bool frmPrintCfg::SetFooter()
{
    if (mLoading || !mCfgSetting)
        return false;
    // The three buttons map to two columns: none gives 0 and 0, all pages -1 and 0, page 2 to end
    // -1 and -1.
    const bool print = !optFooter[0]->isChecked();
    const bool page2 = optFooter[2]->isChecked();
    if (!writeChangedCfgColumns(
            "SetFooter()",
            {{"print_pgftr", mCfgSetting->PrintPageFooter() ? -1LL : 0LL, print ? -1LL : 0LL, 0L},
             {"pgftr_page2on", mCfgSetting->PageFooterPg2On() ? -1LL : 0LL, page2 ? -1LL : 0LL, 0L}}))
        return false;
    mCfgSetting->setPrintPageFooter(print);
    mCfgSetting->setPageFooterPg2On(page2);
    mCfgSetting->markLoaded();
    cfgChanged();
    return true;
}

void frmPrintCfg::ID_EDIT_HEADER()
{
    if (!mCfgSetting)
        return;
    frmEditHeader dlg(this);
    bool changedHere = false;
    dlg.EditHeader(changedHere, static_cast<int>(mCfgSetting->DocType()));
    // The letterhead belongs to the user and the document type, not to this configuration, so no
    // column is written here. The flag makes closing renew the styles.
    if (changedHere)
        mChanged = true;
}

void frmPrintCfg::ID_EDIT_FOOTER()
{
    if (!mCfgSetting)
        return;
    frmEditFooter dlg(this);
    // The dialog works on copies; the record takes them after the row has been written, so a
    // failed write leaves it with what is stored.
    bool line = mCfgSetting->Footerline();
    QString text = mCfgSetting->FooterText();
    bool changedHere = false;
    dlg.EditFooter(line, text, changedHere, static_cast<int>(mCfgSetting->DocType()));
    // The flag is also set when just the footer style was changed. Then neither column differs and
    // the list of changes is empty, but cfgChanged still has to run.
    if (!changedHere)
        return;
    // Both columns in one transaction: the footer is never half written.
    if (!writeChangedCfgColumns("ID_EDIT_FOOTER()",
                                {{"footerline", mCfgSetting->Footerline() ? -1LL : 0LL, line ? -1LL : 0LL, 0L},
                                 {"footertext", mCfgSetting->FooterText(), text, 1L}}))
        return;
    mCfgSetting->setFooterline(line);
    mCfgSetting->setFooterText(text);
    mCfgSetting->markLoaded();
    cfgChanged();
}

void frmPrintCfg::txtCopies_Change()
{
    const QString text = txtCopies_0->text();
    bool numeric = false;
    const long value = text.trimmed().toLong(&numeric);
    // Correcting the text raises textChanged and enters this function again with 1, so this pass
    // can simply end. The check stands before the test for loading, so a bad value is corrected on
    // screen even then.
    if (!numeric || value < 1) {
        if (text != "1")
            txtCopies_0->setText("1");  // runs this again
        return;
    }
    // Showing a configuration writes nothing, its copies included.
    if (!isVisible() || mLoading)
        return;
    // Typing 150 puts 99 into the box; the nested run stores 99 and this one must not store 150.
    // Selecting the text lets the next digit replace it.
    if (value > 99) {
        txtCopies_0->setText("99");  // runs this again, which writes
        txtCopies_0->selectAll();
        txtCopies_0->setFocus();
        return;
    }
    setCopies(static_cast<int>(value));
}

void frmPrintCfg::UDXCopies_Change(bool up)
{
    const int n = txtCopies_0->text().trimmed().toInt();
    if (!up) {
        // The count stops at 1. The new text reaches the database through txtCopies_Change.
        if (n > 1)
            txtCopies_0->setText(QString::number(n - 1));
        return;
    }
    txtCopies_0->setText(QString::number(n + 1));
    // The box is read again instead of using n + 1. From 99 the text becomes 100, txtCopies_Change
    // turns it back into 99, and 99 is what may be stored.
    if (isVisible())
        setCopies(txtCopies_0->text().toInt());
}

// Stores the number given without checking its range; txtCopies_Change and UDXCopies_Change bring
// it to 1 through 99 first while the window is visible.
bool frmPrintCfg::setCopies(int copies)
{
    if (!mCfgSetting)
        return false;
    if (!writeChangedCfgColumns("setCopies()",
                                {{"numcopies", qlonglong(mCfgSetting->NumberOfCopies()), qlonglong(copies), 0L}},
                                "  Description=" + cboPrintCfg->currentText()))
        return false;
    mCfgSetting->setNumberOfCopies(static_cast<short>(copies));
    mCfgSetting->markLoaded();
    cfgChanged();
    return true;
}

void frmPrintCfg::UDXMargin_Change(int index, bool up)
{
    if (!mCfgSetting || index < 0 || index > 3)
        return;
    // The boxes show inches; the column holds twips.
    double v = roundTenth(printcfg::leadingNumber(txtXMargin[index]->text()));
    // From 1.0 an up click gives 1.1, stored as 1.1 * 1440 = 1584 twips. Unlike the letterhead
    // size a margin may go down to 0; the upper end is 22 inches.
    if (up && v < 22)
        v = roundTenth(v + 0.1);
    else if (!up && v > 0)
        v = std::max(0.0, roundTenth(v - 0.1));
    txtXMargin[index]->setText(printcfg::inchText(v));
    const float twips = static_cast<float>(std::round(v * 1440.0));
    // The record takes the margin when it is stored; a refusal (said) shows
    // again the margin it holds.
    if (!mCfgSetting->SetMargin(kMarginColumns[index], twips)) {
        showMargins();
        return;
    }
    cfgChanged();
}

void frmPrintCfg::cmdPageSetup_Click()
{
    if (!mCfgSetting)
        return;
    bool setupChanged = false;
    mCfgSetting->ShowPrintSetupDialog(1, setupChanged);
    if (setupChanged) {
        mChanged = true;
        // The setup dialog works on the same record and may have changed its margins, so the boxes
        // are filled again.
        showMargins();
    }
}

void frmPrintCfg::cmdPrintSetup_Click()
{
    if (!mCfgSetting)
        return;
    bool setupChanged = false;
    mCfgSetting->ShowPrintSetupDialog(0, setupChanged);
    if (setupChanged) {
        mChanged = true;
        showMargins();
    }
}

QString frmPrintCfg::GetCfgName()
{
    // Descriptions are built as type, " - " and name, so "Exam Note - Main" gives "Main". A text
    // without the separator gives an empty name.
    const QStringList parts = cboPrintCfg->currentText().split(" - ", Qt::KeepEmptyParts, Qt::CaseInsensitive);
    return parts.size() > 1 ? parts.at(1) : QString();
}

void frmPrintCfg::ID_SHOW_NEW_CFG()
{
    if (!mCfgSetting)
        return;
    frmNewCfg dlg(this);
    // Points to a dialog on the stack, valid while exec runs, and is cleared right after.
    // newCfgMessage uses it to report a failed save.
    mNewCfg = &dlg;
    connect(&dlg, &frmNewCfg::SendMessage, this, &frmPrintCfg::newCfgMessage);
    const long type = mCfgSetting->DocType();
    // Offers the type of the current configuration. The test keeps the index within the three
    // buttons, and checking one runs the dialog's own handler, which sets its type.
    if (type >= 1 && type <= 3)
        dlg.optCfgType[type - 1]->setChecked(true);
    dlg.txtName->setText(GetCfgName());
    dlg.txtName->setCursorPosition(int(dlg.txtName->text().size()));
    dlg.txtName->deselect();
    dlg.exec();
    mNewCfg = nullptr;
}

void frmPrintCfg::newCfgMessage(const QString& message, const QString& parameter)
{
    if (message != "save" || !mCfgSetting)
        return;
    // Runs inside the dialog's emit. On success the record raises OnAddNewCfg, which rebuilds the
    // list; on failure setSaveFailed has to be called before this returns, because the dialog
    // tests the flag right after the signal and then stays open.
    if (!mCfgSetting->AddNewCfg(parameter)) {
        const QString text = "Error in frmPrintCfg.mNewCfg_SendMessage: the configuration \"" + parameter +
                             "\" could not be stored.";
        ui::MsgBox(text);
        vErrorLog(text);
        if (mNewCfg)
            mNewCfg->setSaveFailed();
    }
}

void frmPrintCfg::OnAddNewCfg(long& newID)
{
    cboPrintCfg->clear();
    // Passing the new ID makes the reloaded list select the configuration just added. This
    // replaces mCfgSetting while the old record is still inside AddNewCfg.
    LoadPrintConfigurationsCombo(newID);
}

bool frmPrintCfg::vLoadDemographicsCombo()
{
    cboTmpltHdrCfg->blockSignals(true);
    cboTmpltHdrCfg->clear();
    cboTmpltHdrCfg->blockSignals(false);
    platform::db::Connection* cn = printcfg::mainCn();
    if (!cn)
        return false;
    // Lists that cannot be read (said by the query class) leave the choice
    // empty and closed, with no list to edit and none to add; the next
    // opening reads them again.
    const auto unread = [&] {
        cboTmpltHdrCfg->blockSignals(true);
        cboTmpltHdrCfg->clear();
        cboTmpltHdrCfg->blockSignals(false);
        cboTmpltHdrCfg->setEnabled(false);
        cmdEditTmpltHdrCfg->setEnabled(false);
        return false;
    };
    const auto read = [&](SQLData& q) { return q.SQL(cn, "select ID,name from TmpltHdrCfg order by ID", 0); };
    SQLData q;
    if (!read(q))
        return unread();
    // The prompt appears when the table was read and is truly empty, and the user has not opted
    // out. A failed read must not be taken for an empty table.
    if (q.Eof() && !q.ReadFailed() && gCurrentUser && !gCurrentUser->DontAskHdrCfg()) {
        q.CloseRS();
        gShowNoDemoCfg();
        // The prompt may have made the first list and given it to this
        // configuration: its stored row says which list it shows now.
        if (mCfgSetting) {
            bool ok = false;
            const QVariant list = cn->scalar("select tmpltHdrCfg from printconfig where printCfgID=?",
                                             {static_cast<qlonglong>(mCfgSetting->ConfigID())}, &ok);
            if (ok && list.isValid() && !list.isNull()) {
                mCfgSetting->setTemplateHdrCfg(static_cast<long>(list.toLongLong()));
                mCfgSetting->markLoaded();
            }
        }
        // The first result was closed before the prompt, and the prompt may have added a list, so
        // the table is read again.
        if (!read(q))
            return unread();
    }
    const long shown = mCfgSetting ? mCfgSetting->TemplateHdrCfg() : 0;
    int found = -1;
    cboTmpltHdrCfg->blockSignals(true);
    for (; !q.Eof(); q.NextRow()) {
        const qlonglong id = q.Data("ID").toLongLong();
        cboTmpltHdrCfg->addItem(q.Data("name").toString(), id);
        if (id == shown)
            found = cboTmpltHdrCfg->count() - 1;
    }
    cboTmpltHdrCfg->blockSignals(false);
    // Rows that broke off are not the lists stored.
    if (q.ReadFailed())
        return unread();
    q.CloseRS();
    cboTmpltHdrCfg->setEnabled(true);
    // There is something to edit only if the configuration's own list is among those read.
    cmdEditTmpltHdrCfg->setEnabled(found >= 0);
    cboTmpltHdrCfg->blockSignals(true);
    // The data value 999 marks this entry; cboTmpltHdrCfg_Click tests for it and opens the form
    // for a new list instead of storing a choice.
    cboTmpltHdrCfg->addItem("New Demographics List...", 999);
    // Qt selects the first entry added to an empty combo box, so the selection is cleared before
    // the configuration's list is looked for.
    cboTmpltHdrCfg->setCurrentIndex(-1);
    cboTmpltHdrCfg->blockSignals(false);
    // The handler called below would otherwise set mChanged, although the user has chosen nothing.
    mListGuard = true;
    if (found >= 0) {
        cboTmpltHdrCfg->setCurrentIndex(found);
        cboTmpltHdrCfg_Click();
    }
    mListGuard = false;
    return true;
}

void frmPrintCfg::cboTmpltHdrCfg_Click()
{
    if (cboTmpltHdrCfg->currentIndex() < 0 || !mCfgSetting)
        return;
    const long data = static_cast<long>(cboTmpltHdrCfg->currentData().toLongLong());
    if (data == 999) {
        frmDemoSelect dlg(this);
        // Like mNewCfg, this points to a dialog on the stack and is cleared as soon as display
        // returns.
        mFrmDemoSelect = &dlg;
        connect(&dlg, &frmDemoSelect::sendMessage, this, &frmPrintCfg::demoSelectMessage);
        dlg.setConnection(gVars ? gVars->Connection() : nullptr);
        dlg.setFirstCfg(firstDemographicsList());
        dlg.setID(-1);
        dlg.display(true, true);
        mFrmDemoSelect = nullptr;
        if (dlg.savedFirstList() && mCfgSetting) {
            // The first list was assigned to the exam configurations with the list itself.
            mCfgSetting->setTemplateHdrCfg(mCfgSetting->DocType() == 1 ? dlg.ID() : 0);
            mCfgSetting->markLoaded();
            vLoadDemographicsCombo();
        }
    } else {
        // Written only over the list the window showed (a new list made here
        // is shown by the record before it is stored).
        bool found = true;
        QStringList elsewhere;
        QString why;
        // On failure the three outputs tell the cases apart: columns changed elsewhere, a row that
        // was not found, or an error text.
        if (mCfgSetting->SetTemplateHdrCfg(data, &found, &elsewhere, &why)) {
            emit sendMessage("cfgchanged", printcfg::nowText());
        } else {
            // Not stored: the list shows the configuration's list again.
            cboTmpltHdrCfg->blockSignals(true);
            cboTmpltHdrCfg->setCurrentIndex(
                cboTmpltHdrCfg->findData(static_cast<qlonglong>(mCfgSetting->TemplateHdrCfg())));
            cboTmpltHdrCfg->blockSignals(false);
            if (!elsewhere.isEmpty())
                ui::MsgBox(CCfgSettingA::changedElsewhereText(
                               cboPrintCfg->currentText(), elsewhere,
                               "Close Print Options and open them again to see what is stored there."),
                           ui::OKOnly | ui::Exclamation, "Print Configuration Changed");
            else if (!found)
                reportFailure("cboTmpltHdrCfg_Click()", "unable to locate PrintCfg#" +
                                                            QString::number(mCfgSetting->ConfigID()) +
                                                            " in table printconfig.");
            else
                reportFailure("cboTmpltHdrCfg_Click()", "3146 " + why);
            return;
        }
        cmdEditTmpltHdrCfg->setEnabled(true);
    }
    if (!mListGuard)
        mChanged = true;
}

void frmPrintCfg::demoSelectMessage(const QString& message, const QString& parameter)
{
    if (message != "new TmpltHdrCfg added" || !mCfgSetting)
        return;
    // The record takes the new ID before the reload, so vLoadDemographicsCombo finds and selects
    // that list; the handler it calls then stores the choice in the configuration's row.
    mCfgSetting->setTemplateHdrCfg(parameter.toLong());
    vLoadDemographicsCombo();
}

void frmPrintCfg::cmdEditTmpltHdrCfg_Click()
{
    if (cboTmpltHdrCfg->currentIndex() < 0)
        return;
    frmDemoSelect dlg(this);
    dlg.setConnection(gVars ? gVars->Connection() : nullptr);
    dlg.setID(static_cast<long>(cboTmpltHdrCfg->currentData().toLongLong()));
    dlg.display(true, false);
    // The edit may have renamed the list, so the entries are read again.
    vLoadDemographicsCombo();
    mChanged = true;
}

void frmPrintCfg::vShowGreeting()
{
    lstPatientCorrespondence->clear();
    lstPatientCorrespondence->addItem("Dear ");
    lstPatientCorrespondence->addItem("(Mr./Ms.) ");
    // The field placeholders are offered just when the database has the field, since they are
    // inserted into the greeting as plain text to be interpreted later.
    if (gDBFieldExists("firstName"))
        lstPatientCorrespondence->addItem("(firstName) ");
    if (gDBFieldExists("lastName"))
        lstPatientCorrespondence->addItem("(lastName)");
    lstPatientCorrespondence->addItem(", ");
    lstPatientCorrespondence->addItem(": ");
    txtGreeting->setText(gCurrentUser ? gCurrentUser->PatientGreeting() : QString());
}

void frmPrintCfg::lstPatientCorrespondence_Click()
{
    QListWidgetItem* item = lstPatientCorrespondence->currentItem();
    if (!item)
        return;
    // Inserts at the cursor, replacing selected text, so clicking "Dear ", "(firstName) " and ", "
    // in turn builds up a greeting.
    txtGreeting->insert(item->text());
    txtGreeting->setFocus();
}

void frmPrintCfg::cmdClose_Click()
{
    if (gCurrentUser) {
        const QString before = gCurrentUser->PatientGreeting();
        gCurrentUser->setPatientGreeting(txtGreeting->text());
        if (!gCurrentUser->SaveUser()) {
            // The user record had to take the greeting before it could be saved. After a failure
            // it gets the old one back and the window stays open with the typed text.
            gCurrentUser->setPatientGreeting(before);
            const QString text = "Error in frmPrintCfg.cmdClose_Click: the greeting could not be stored.";
            ui::MsgBox(text);
            vErrorLog(text);
            return;
        }
    }
    // An owner connected to this signal is expected to close the window; the test below handles
    // the case where nobody is connected.
    emit sendMessage("unload", printcfg::nowText());
    // Shown without a print-configuration object, the window closes itself.
    if (isVisible() && !isSignalConnected(QMetaMethod::fromSignal(&frmPrintCfg::sendMessage)))
        close();
}

void frmPrintCfg::unloadSteps()
{
    // More than one close event may arrive for a single showing; the steps run for the first and
    // are skipped until Form_Load clears the flag.
    if (mUnloaded)
        return;
    mUnloaded = true;
    emit onUnload(true);
    // onUnload is raised in either case, but the document's files and the style group are renewed
    // just when something was changed.
    if (!mChanged)
        return;
    if (DocumentHost* host = documentHost())
        if (CLoadedDoc* doc = host->currentDocument())
            doc->setVSViewFilesUpdated(false);
    gNewStyleGroup();
}

void frmPrintCfg::reject()
{
    // Escape is the close button.
    cmdClose_Click();
}

void frmPrintCfg::closeEvent(QCloseEvent* event)
{
    unloadSteps();
    event->accept();
    // The base class's close event would call reject, which here runs the close button's code
    // again. Calling done directly ends exec without that loop.
    QDialog::done(QDialog::Rejected);
}
