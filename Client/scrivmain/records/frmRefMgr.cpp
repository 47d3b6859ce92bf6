#include "records/frmRefMgr.h"

#include <QApplication>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <limits>

#include "Globals.h"
#include "Recordset.h"
#include "TextRoom.h"
#include "SQLData.h"
#include "Twips.h"
#include "axdate.h"
#include "modHelp.h"
#include "modLogs.h"
#include "mainModule_contacts.h"
#include "mainModule_window.h"
#include "records/EntryLineEdit.h"
#include "records/TwipGeometry.h"
#include "records/frmEntryModule.h"
#include "startup/CKZVVars.h"
#include "startup/fieldStructure.h"
#include "ui.h"
#include "CustomDictation.h"
#include "MicButton.h"
#include "VoiceMenu.h"
#include "ProgramEnd.h"

namespace {
platform::db::Connection* cnMain()
{
    return gVars ? gVars->Connection().get() : nullptr;
}

// The widest contact number: the number column holds a 32-bit integer.
const QString kWidestNumber = QString::number(std::numeric_limits<qint32>::max());
// A first name of ordinary length that its box shows whole.
const QString kLongFirstName = "Christopher";
}  // namespace

frmRefMgr::frmRefMgr(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmRefMgr");
    setWindowTitle("Contacts");
    setModal(true);
    twipgeom::setRect(this, 0, 0, 6450, 5445);

    fraRefDatabase = new QGroupBox("Contact Information", this);
    fraRefDatabase->setObjectName("fraRefDatabase");
    twipgeom::setRect(fraRefDatabase, 90, 90, 6270, 5145);
    Frame1 = new QGroupBox("Preferred Media", fraRefDatabase);
    Frame1->setObjectName("Frame1");
    twipgeom::setRect(Frame1, 4455, 150, 1725, 4560);

    auto* chk0 = new QCheckBox("media", Frame1);
    chk0->setObjectName("chkMedia_0");
    twipgeom::setRect(chk0, 180, 375, 1380, 240);
    chkMedia << chk0;

    auto button = [&](QPushButton*& b, const char* name, const QString& caption, int l, int t, int w, int h) {
        b = new QPushButton(caption, Frame1);
        b->setObjectName(name);
        b->setAutoDefault(false);
        twipgeom::setRect(b, l, t, w, h);
    };
    button(cmdSave, "cmdSave", "&Save", 195, 2325, 1365, 435);
    button(cmdHelp, "cmdHelp", "&Help", 195, 2880, 1365, 435);
    button(cmdClose, "cmdClose", "&Close", 195, 3480, 1365, 435);
    DgnMicBtn1 = new speech::MicButton(Frame1);
    DgnMicBtn1->setObjectName("DgnMicBtn1");
    twipgeom::setRect(DgnMicBtn1, 195, 4110, 1365, 330);

    auto* lbl0 = makeLabel(0);
    twipgeom::setRect(lbl0, 1350, 300, 480, 195);
    const int design[4][4] = {{1920, 270, 2415, 285}, {1920, 620, 720, 285}, {2715, 620, 330, 285}, {3120, 620, 1215, 285}};
    for (int i = 0; i < 4; ++i) {
        EntryLineEdit* b = makeBox(i);
        twipgeom::setRect(b, design[i][0], design[i][1], design[i][2], design[i][3]);
    }

    cboRefTypes = new QComboBox(fraRefDatabase);
    cboRefTypes->setObjectName("cboRefTypes");
    twipgeom::setRect(cboRefTypes, 0, 0, 1215, 315);
    cboRefStates = new QComboBox(fraRefDatabase);
    cboRefStates->setObjectName("cboRefStates");
    twipgeom::setRect(cboRefStates, 0, 0, 1215, 315);
    cboRefStates->hide();
    lblStatus = new QLabel(fraRefDatabase);
    lblStatus->setObjectName("lblStatus");
    twipgeom::setRect(lblStatus, 90, 4800, 6105, 285);
    timMessage = new QTimer(this);
    timMessage->setObjectName("timMessage");
    timMessage->setSingleShot(true);
    axdate1 = new axdate(this);
    axdate1->setObjectName("axdate1");
    axdate1->hide();
    dgnMainDictationObject = new speech::CustomDictation(this);
    dgnMainDictationObject->setObjectName("dgnMainDictationObject");

    connect(cmdSave, &QPushButton::clicked, this, [this] { ID_SAVE_RECORD(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { ID_CANCEL(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    connect(timMessage, &QTimer::timeout, this, [this] { timMessage_Timer(); });
    cboRefStates->installEventFilter(this);
    cboRefTypes->installEventFilter(this);
    connect(cboRefStates, &QComboBox::currentTextChanged, this, [this] { cboRefStates_Change(); });
    connect(dgnMainDictationObject, &speech::CustomDictation::contextRequested, this,
            [this] { dgnMainDictationObject_ContextRequested(); });
    connect(dgnMainDictationObject, &speech::CustomDictation::textRecognized, this,
            [this](const QString& t, int s, int l) { dgnMainDictationObject_TextRecognized(t, s, l); });

    Form_Load();
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

frmRefMgr::~frmRefMgr()
{
    // Focus leaves the controls while the form is still whole.
    disconnect(qApp, nullptr, this, nullptr);
    hide();
}

QLabel* frmRefMgr::makeLabel(int i)
{
    auto* l = new QLabel(fraRefDatabase);
    l->setObjectName(QString("refLabel_%1").arg(i));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (i > 0) {
        l->setFont(refLabel[0]->font());
        twipgeom::setRect(l, twipgeom::rect(refLabel[0]));
        l->hide();
    }
    refLabel << l;
    return l;
}

EntryLineEdit* frmRefMgr::makeBox(int i)
{
    auto* b = new EntryLineEdit(fraRefDatabase);
    b->setObjectName(QString("refBox_%1").arg(i));
    if (i > 0 && i >= 4) {
        twipgeom::setRect(b, twipgeom::rect(refBox[0]));
        b->hide();
    }
    refBox << b;
    wireBox(i);
    return b;
}

void frmRefMgr::wireBox(int i)
{
    EntryLineEdit* b = refBox[i];
    b->onKeyPress = [this, i](int& code) { refBox_KeyPress(i, code); };
    b->onKeyDown = [this, i](int key) { refBox_KeyDown(i, key); };
    connect(b, &QLineEdit::textChanged, this, [this, i] { refBox_Change(i); });
    connect(b, &EntryLineEdit::gotFocus, this, [this, i] { refBox_GotFocus(i); });
    connect(b, &EntryLineEdit::lostFocus, this, [this, i] { refBox_LostFocus(i); });
}

void frmRefMgr::Form_Load()
{
    gRestoreWindowPlacement(this, objectName());
    LoadRefFrame();
    startDragon();
}

void frmRefMgr::LoadRefFrame()
{
    SystemActionGuard system;
    loadRefTypeCombo();
    twipgeom::setLeft(fraRefDatabase, (twipgeom::width(this) - twipgeom::width(fraRefDatabase)) / 2);
    int i = 0;
    const int W = twipgeom::width(refBox[0]);
    mSettingText = true;
    gbTypingAssist = false;
    for (scrivmain::fieldStructure& f : REFERRAL_FIELDS_CLCTN) {
        if (f.fieldName == "ContactTypeID" || f.fieldName == "mediapref")
            continue;
        if (refLabel.size() == i)
            makeLabel(i);
        if (refBox.size() == i)
            makeBox(i);
        EntryLineEdit* box = refBox[i];
        QLabel* lbl = refLabel[i];
        if (i != 0)
            mTabs.setTabStop(box, true);
        if (i == 2 || i == 3) {
            lbl->hide();
            twipgeom::setTop(lbl, twipgeom::top(refLabel[0]) + 350);
        } else {
            lbl->setText(i == 1 ? QString("Name") : f.fieldCaption);
            if (i > 0) {
                twipgeom::setWidth(lbl, twipgeom::width(refLabel[0]));
                twipgeom::setHeight(lbl, twipgeom::height(refLabel[0]));
                lbl->show();
                if (i != 1)
                    twipgeom::setWidth(box, W);
                twipgeom::setLeft(box, twipgeom::left(refBox[0]));
                twipgeom::setTop(box, twipgeom::top(refBox[i - 1]) + 350);
                twipgeom::setLeft(lbl, twipgeom::left(refLabel[0]));
                twipgeom::setTop(lbl, twipgeom::top(refLabel[i - 1]) + 350);
                twipgeom::setHeight(box, twipgeom::height(refBox[i - 1]));
            }
        }
        if (f.fieldName == "number") {
            // 500 twips as designed, or what the widest number needs in this
            // machine's font; the type list beside it takes the rest of the row.
            const int numberW = qMax(500, twips::fromPixels(ui::lineEditWidthFor(box, kWidestNumber)));
            twipgeom::setWidth(box, numberW);
            twipgeom::setRect(cboRefTypes, twipgeom::left(box) + numberW + 100, twipgeom::top(box),
                              W - (numberW + 100), twipgeom::height(cboRefTypes));
        }
        box->show();
        mTabs.setIndex(box, i + 1);
        if (f.fieldName == "firstName")
            box->setText("First    ");
        else if (f.fieldName == "lastName")
            box->setText("Last    ");
        else
            box->setText(QString());
        box->setTypingLimit(f.maxLength);
        if (f.fieldName == "state")
            giStateField = short(i);
        if (f.fieldName == "phone")
            giPhoneField = short(i);
        if (f.fieldName == "fax")
            giFaxField = short(i);
        f.ControlIndex = short(i);
        ++i;
    }
    if (refBox.size() >= 2)
        twipgeom::setHeight(fraRefDatabase, twipgeom::top(refBox[refBox.size() - 2]) + 1600);
    fitToCaptions();
    gLoadStateProvinceCombo(cnMain(), cboRefStates);
    if (giStateField < refBox.size()) {
        EntryLineEdit* st = refBox[giStateField];
        twipgeom::setRect(cboRefStates, twipgeom::left(st), twipgeom::top(st) - 5, twipgeom::width(st),
                          twipgeom::height(cboRefStates));
        st->raise();
    }
    mTabs.setTabStop(cboRefTypes, false);
    mTabs.setTabStop(cboRefStates, false);
    for (QPushButton* b : {cmdSave, cmdClose})
        mTabs.setTabStop(b, true);
    mTabs.setTabStop(cmdHelp, false);
    mTabs.apply();
    // The type list, no tab stop, stands in the focus chain where it stands
    // on the form, beside the number and before the first name: Tab from it
    // goes on to the first name. The number is the first name's neighbour in
    // the chain, and no later ordering moves either (the first name is the
    // first stop, the number none).
    QWidget::setTabOrder(refBox[0], cboRefTypes);
    StateListActive = 0;
    mStateListActive = false;
    mFieldsBuilt = true;
    mSettingText = false;
}

// The design's sizes hold its captions in the font of its own system only.
// Here the captions take the room their font needs: the labels grow to the
// left of the field column (their right edges stay), the field column widens
// until the type list shows its longest type and the first name box a first
// name of ordinary length, and the media frame, the contact frame and the
// window move out with it. The window then holds the
// frame with the frame's margin all round and keeps that size.
void frmRefMgr::fitToCaptions()
{
    int labelW = twipgeom::width(refLabel[0]);
    int labelH = twipgeom::height(refLabel[0]);
    for (QLabel* l : refLabel) {
        const QSize need = l->fontMetrics().size(Qt::TextSingleLine, l->text());
        labelW = qMax(labelW, (need.width() + 2) * 15);
        labelH = qMax(labelH, need.height() * 15);
    }
    const int labelRight = twipgeom::left(refLabel[0]) + twipgeom::width(refLabel[0]);
    for (QLabel* l : refLabel)
        twipgeom::setRect(l, labelRight - labelW, twipgeom::top(l), labelW, labelH);

    // The middle initial and the last name move right as far as the first
    // name box widens, and the column at least as far: the last name keeps
    // its width.
    EntryLineEdit* first = refBox.value(1);
    const int grow =
        first ? qMax(0, twips::fromPixels(ui::lineEditWidthFor(first, kLongFirstName)) - twipgeom::width(first)) : 0;
    const int typesW = cboRefTypes->sizeHint().width() * 15;
    const int extra = qMax(grow, typesW - twipgeom::width(cboRefTypes));
    if (extra > 0) {
        for (int i = 0; i < refBox.size(); ++i) {
            EntryLineEdit* b = refBox[i];
            // The name row keeps its end at the column's end through its last
            // field; the reference number keeps its width beside the type list.
            if (i >= 3)
                twipgeom::setWidth(b, twipgeom::width(b) + extra);
        }
        twipgeom::setWidth(cboRefTypes, twipgeom::width(cboRefTypes) + extra);
        twipgeom::setLeft(Frame1, twipgeom::left(Frame1) + extra);
        twipgeom::setWidth(fraRefDatabase, twipgeom::width(fraRefDatabase) + extra);
        twipgeom::setWidth(lblStatus, twipgeom::width(lblStatus) + extra);
    }
    if (grow > 0 && refBox.size() > 3) {
        twipgeom::setWidth(first, twipgeom::width(first) + grow);
        for (EntryLineEdit* b : {refBox[2], refBox[3]})
            twipgeom::setLeft(b, twipgeom::left(b) + grow);
        twipgeom::setWidth(refBox[3], twipgeom::width(refBox[3]) - grow);
    }
    // The media frame's title stands inside the contact frame, below that
    // frame's title and border rather than on them; the status line below it
    // and the contact frame's end move down as far.
    const int contentTop = twips::fromPixels(fraRefDatabase->contentsRect().top());
    if (const int drop = contentTop - twipgeom::top(Frame1); drop > 0) {
        twipgeom::setTop(Frame1, contentTop);
        twipgeom::setTop(lblStatus, twipgeom::top(lblStatus) + drop);
        twipgeom::setHeight(fraRefDatabase, twipgeom::height(fraRefDatabase) + drop);
    }
    const int margin = twipgeom::top(fraRefDatabase);
    const QRect form = twipgeom::rect(this);
    const int formW = qMax(form.width(), twipgeom::width(fraRefDatabase) + 2 * margin);
    const int formH = qMax(form.height(), twipgeom::top(fraRefDatabase) + twipgeom::height(fraRefDatabase) + margin);
    setProperty("twipRect", QRect(form.left(), form.top(), formW, formH));
    setFixedSize(twips::toPixels(formW), twips::toPixels(formH));
    twipgeom::setLeft(fraRefDatabase, (formW - twipgeom::width(fraRefDatabase)) / 2);
}

void frmRefMgr::loadRefTypeCombo()
{
    SQLData q;
    q.SQL(cnMain(), "select * from ContactTypes order by ContactTypeID", 0, 1);
    if (q.State() == 1 && !q.Eof()) {
        while (!q.Eof()) {
            cboRefTypes->addItem(q.Data("type").toString(), q.Data("ContactTypeID"));
            q.NextRow();
        }
    }
    if (q.ReadFailed()) {
        // No types listed as though there were none; the form is not shown.
        cboRefTypes->clear();
        mReadFailed = true;
        return;
    }
    q.CloseRS();
    if (cboRefTypes->count() == 0) {
        vErrorLog("Error in frmRefMgr.loadRefTypeCombo: 381 Invalid property array index");
        return;
    }
    cboRefTypes->setCurrentIndex(0);
}

void frmRefMgr::setTabIndex()
{
    for (QWidget* w : mTabs.stops())
        mTabs.setTabStop(w, false);
    for (int i = 1; i < refBox.size(); ++i) {
        mTabs.setTabStop(refBox[i], true);
        mTabs.setIndex(refBox[i], i - 1);
    }
    const int last = int(refBox.size()) - 1;
    mTabs.setTabStop(cmdSave, true);
    mTabs.setIndex(cmdSave, last);
    mTabs.setTabStop(cmdClose, true);
    mTabs.setIndex(cmdClose, last + 1);
    mTabs.apply();
}

void frmRefMgr::LoadMediaChecks()
{
    SQLData q;
    q.SQL(cnMain(), "select ID, media, isdefault from transmedia order by ID", 0, 1);
    int code = 0;
    if (q.State() != 1)
        code = 2;
    else if (q.Eof())
        code = 1;
    else {
        int k = 0;
        while (!q.Eof()) {
            if (chkMedia.size() == k) {
                auto* c = new QCheckBox(Frame1);
                c->setObjectName(QString("chkMedia_%1").arg(k));
                const QRect prev = twipgeom::rect(chkMedia[k - 1]);
                twipgeom::setRect(c, prev.left(), prev.top() + prev.height() + 75, prev.width(), prev.height());
                c->show();
                chkMedia << c;
            }
            ++k;
            chkMedia[k - 1]->setText(q.Data("media").toString());
            chkMedia[k - 1]->setProperty("Tag", q.Data("ID").toString());
            if (mReferralNumber == 0)
                chkMedia[k - 1]->setChecked(q.Data("isdefault").toInt() != 0 ||
                                            q.Data("isdefault").toString().compare("true", Qt::CaseInsensitive) == 0);
            q.NextRow();
        }
    }
    if (q.ReadFailed()) {
        mReadFailed = true;
        return;
    }
    q.CloseRS();
    if (code == 1)
        vErrorLog("Error in frmRefMgr.LoadMediaChecks: No Data found in table transmedia.");
    else if (code == 2)
        vErrorLog("Error in frmRefMgr.LoadMediaChecks: unable to open table transmedia.");
}

QString frmRefMgr::szGetMediaPref() const
{
    QString out;
    for (QCheckBox* c : chkMedia)
        if (c->isChecked())
            out += c->property("Tag").toString();
    return out;
}

void frmRefMgr::vShowMediaPref()
{
    if (REFERRAL_FIELDS_CLCTN.isEmpty())
        return;
    const QString text = REFERRAL_FIELDS_CLCTN.last().Value;
    for (const QChar ch : text)
        for (QCheckBox* c : chkMedia)
            if (c->property("Tag").toString() == QString(ch)) {
                c->setChecked(true);
                break;
            }
}

void frmRefMgr::setPatientID(const QString& id)
{
    mPatientID = id;
    lblStatus->setText(mPatientName + " " + mPatientID);
}

void frmRefMgr::setPatientName(const QString& name)
{
    mPatientName = name;
    lblStatus->setText(mPatientName + " " + mPatientID);
}

void frmRefMgr::cmdHelp_Click()
{
    vShowHelp(5, false);
}

void frmRefMgr::showMessageLater(const QString& text)
{
    mMessage = text;
    timMessage->setInterval(100);
    timMessage->start();
}

void frmRefMgr::timMessage_Timer()
{
    timMessage->stop();
    ui::MsgBox(mMessage, ui::OKOnly);
}

void frmRefMgr::Form_QueryUnload()
{
    if (mUnloaded)
        return;
    mUnloaded = true;
    if (gDragonEnabled) {
        dgnMainDictationObject->unregisterTarget();
        DgnMicBtn1->unregisterButton();
    }
    VCmdMenu.reset();
    gSaveWindowPlacement(this, objectName());
    emit OnUnload();
}

void frmRefMgr::closeEvent(QCloseEvent* event)
{
    Form_QueryUnload();
    QDialog::closeEvent(event);
}

void frmRefMgr::reject()
{
    Form_QueryUnload();
    QDialog::reject();
}

void frmRefMgr::accept()
{
    Form_QueryUnload();
    QDialog::accept();
}

void frmRefMgr::ID_CANCEL()
{
    reject();
}

void frmRefMgr::ID_SAVE_RECORD()
{
    if (ID_SAVE_REFERRAL())
        accept();
}

bool frmRefMgr::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cboRefStates) {
        if (event->type() == QEvent::FocusIn)
            cboRefStates_GotFocus();
        else if (event->type() == QEvent::FocusOut)
            cboRefStates_LostFocus();
    } else if (watched == cboRefTypes) {
        if (event->type() == QEvent::FocusIn)
            cboRefTypes_GotFocus();
        else if (event->type() == QEvent::FocusOut)
            cboRefTypes_LostFocus();
    }
    return QDialog::eventFilter(watched, event);
}
