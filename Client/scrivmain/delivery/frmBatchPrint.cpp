// The Document Delivery window: controls, options, selection and tree.
#include "delivery/frmBatchPrint.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Globals.h"
#include "PreviewControl.h"
#include "axdate.h"
#include "delivery/ContentScrollArea.h"
#include "startup/mainModule_lookups.h"
#include "mainModule_window.h"
#include "modHelp.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/cUser.h"
#include "startup/mainModule.h"
#include "ui.h"
#include "DialupLink.h"
#include "FaxEngine.h"
#include "document/VSViewModule.h"
#include "ProgramEnd.h"

short gBatchFormCount = 0;

namespace {

const int kKeyRole = Qt::UserRole;
const int kTagRole = Qt::UserRole + 1;
const int kImageRole = Qt::UserRole + 2;
// A node whose text wraps over the tree's width instead of widening its column.
const int kWrapRole = Qt::UserRole + 3;
const char* kNoDocuments = "There are no documents to be delivered that match the current options";

// The tree's nodes as the style draws them; a notice node (the wrap mark) is
// as wide as the tree shows and as high as its text needs there, so that it
// is read without scrolling sideways.
class NoticeDelegate : public QStyledItemDelegate {
public:
    explicit NoticeDelegate(QTreeView* tree) : QStyledItemDelegate(tree), mTree(tree) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize single = QStyledItemDelegate::sizeHint(option, index);
        if (!index.data(kWrapRole).toBool())
            return single;
        const int width = room(index);
        // The text keeps the margins the style gives it on one line.
        const int margins = qMax(0, single.width() - option.fontMetrics.horizontalAdvance(index.data().toString()));
        const QRect text = option.fontMetrics.boundingRect(QRect(0, 0, qMax(1, width - margins), QWIDGETSIZE_MAX),
                                                           Qt::TextWordWrap, index.data().toString());
        return {width, qMax(single.height(), single.height() - option.fontMetrics.height() + text.height())};
    }
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(kWrapRole).toBool())
            option->features |= QStyleOptionViewItem::WrapText;
    }
    // The node's width: what the tree shows, less the indentation of its level.
    int room(const QModelIndex& index) const
    {
        int level = mTree->rootIsDecorated() ? 1 : 0;
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            ++level;
        return qMax(1, mTree->viewport()->width() - level * mTree->indentation());
    }

private:
    QTreeView* mTree;
};

// A small square picture, drawn in black on white over a clear ground.
QPixmap drawnPicture(int size, const std::function<void(QPainter&)>& draw)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    draw(p);
    return pm;
}

QIcon checkIcon(const QString& name)
{
    return QIcon(drawnPicture(14, [&name](QPainter& p) {
        p.drawRect(1, 1, 12, 12);
        if (name == "CheckFilled") {
            p.setPen(QPen(Qt::black, 2));
            p.drawLine(3, 7, 6, 10);
            p.drawLine(6, 10, 11, 3);
        } else if (name == "CheckGray") {
            p.fillRect(4, 4, 7, 7, Qt::gray);
        }
    }));
}

// A small printer: paper in the feed, the body, the printed sheet coming out.
QPixmap printerPicture()
{
    return drawnPicture(16, [](QPainter& p) {
        p.drawRect(4, 1, 7, 4);
        p.setBrush(Qt::gray);
        p.drawRect(1, 5, 13, 6);
        p.setBrush(Qt::white);
        p.drawRect(4, 9, 7, 5);
        p.drawLine(6, 11, 9, 11);
    });
}

int twipsToPixels(int twips, const QWidget* w)
{
    return int(twips * w->logicalDpiX() / 1440.0 + 0.5);
}

QString userPref(const char* which)
{
    if (!gCurrentUser)
        return QString();
    const QString w = QString::fromLatin1(which);
    if (w == "cp") return gCurrentUser->Batch_UseCurrentPatient();
    if (w == "dr") return gCurrentUser->Batch_UseDateRange();
    if (w == "np") return gCurrentUser->Batch_UseNotPrinted();
    if (w == "fi") return gCurrentUser->Batch_UseFinalized();
    if (w == "ma") return gCurrentUser->Batch_UseManual();
    return QString();
}

}  // namespace

frmBatchPrint::frmBatchPrint(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("frmBatchPrint");
    setWindowTitle("Document Delivery");
    mClock = [] { return QDateTime::currentDateTime(); };
    mSleep = [this](int ms) { pause(ms); };
    auto* outer = new QVBoxLayout(this);
    SSActiveTabs1 = new QTabWidget(this);
    SSActiveTabs1->setObjectName("SSActiveTabs1");
    outer->addWidget(SSActiveTabs1, 1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    outer->addWidget(StatusBar1);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, &frmBatchPrint::Timer1Timer);
    mFax = std::make_unique<fax::FaxEngine>();
    mFax->setClock([this] { return mClock(); });
    // A fax is followed no further once the run is stopped.
    mFax->setStopCheck([this] { return batchStopped(); });
    mDialup = std::make_unique<dialup::DialupLink>();
    connect(mDialup.get(), &dialup::DialupLink::stateChanged, this,
            [this](int state) { dialupState(state, mDialup->errorText()); });
    buildDocumentTab();
    buildEmailTab();
    buildFaxTab();
    // The least size the window manager is told is the window's own (event).
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    keepLeastSize();
    connect(SSActiveTabs1, &QTabWidget::currentChanged, this, &frmBatchPrint::tabChanged);
    mLog = std::make_unique<BatchLog>(gSharedDir, [this] { return mClock(); });
    Form_Load();
    // Entries typed here and not saved: kept in a file at an end of the
    // program that cannot ask, asked about by the window's own question at a
    // close of the program that can ask.
    programend::Holder entries;
    entries.unsaved = [this] { return !unsavedEmailSettings().isEmpty(); };
    // A password is never written to the kept file: typed alone, it is no
    // entry that file keeps (the window's question still asks about it).
    entries.unsavedToKeep = [this] {
        QStringList unsaved = unsavedEmailSettings();
        unsaved.removeAll("SMTP Password");
        unsaved.removeAll("Dial-up Password");
        return !unsaved.isEmpty();
    };
    entries.ask = [this] { return confirmClose(); };
    entries.fileStem = [] { return QString("delivery-settings"); };
    programend::holdInput(this, entries);
}

frmBatchPrint::~frmBatchPrint()
{
    // The tree outlives this class's members while the widgets are torn down:
    // its removals must no longer reach the node index.
    if (tvBatch)
        disconnect(tvBatch->model(), nullptr, this, nullptr);
}

void frmBatchPrint::setClock(std::function<QDateTime()> clock)
{
    mClock = std::move(clock);
}

bool frmBatchPrint::batchStopped() const
{
    return mCancel || programEnding();
}

bool frmBatchPrint::keepEventsUntil(const std::function<bool()>& done, int ms)
{
    // The window's events are processed here, not in an event loop of its
    // own: such a loop returns at once once the program has been told to
    // end, and a wait built on it turns into a busy loop that piles up
    // timers. A tick wakes the sleep to look again.
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer tick;
    tick.start(ms < 0 ? 50 : std::clamp(ms, 1, 50));
    while (!done()) {
        if (ms >= 0 && elapsed.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool frmBatchPrint::pause(int ms)
{
    keepEventsUntil([this] { return batchStopped(); }, ms);
    return !batchStopped();
}

void frmBatchPrint::buildDocumentTab()
{
    tabDocumentProcessing = new QWidget;
    tabDocumentProcessing->setObjectName("tabDocumentProcessing");
    SSActiveTabs1->addTab(tabDocumentProcessing, "Document Processing");
    auto* grid = new QGridLayout(tabDocumentProcessing);

    Frame1 = new QGroupBox("Advanced Options");
    Frame1->setObjectName("Frame1");
    // The options are taller than an 800 by 600 screen leaves the page: they
    // scroll down inside their frame there.
    auto* options = new QWidget;
    options->setObjectName("fraOptions");
    auto* opts = new QVBoxLayout(options);
    opts->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QVBoxLayout(Frame1);
    frame->addWidget(new ContentScrollArea(options, "scrollOptions"));
    auto box = [this](QCheckBox*& b, const char* name, const char* caption, QLayout* lay) {
        b = new QCheckBox(QString::fromUtf8(caption));
        b->setObjectName(name);
        lay->addWidget(b);
    };
    box(chkCurrentPatient, "chkCurrentPatient", "Current Patient's Exams", opts);
    box(chkDateRange, "chkDateRange", "Creation Date", opts);
    fraDateRange = new QFrame;
    fraDateRange->setObjectName("fraDateRange");
    auto* dr = new QGridLayout(fraDateRange);
    cboDateRange = new QComboBox;
    cboDateRange->setObjectName("cboDateRange");
    dr->addWidget(cboDateRange, 0, 0, 1, 3);
    for (int i = 0; i < 2; ++i) {
        axdate1[i] = new axdate;
        axdate1[i]->setObjectName(QString("axdate1_%1").arg(i));
        // The control gives a layout no size of its own: it keeps the size it
        // is made with, or the layout squeezes its boxes below their text.
        axdate1[i]->setMinimumSize(axdate1[i]->size());
        // The date is checked when the focus leaves the control (its parts are line edits).
        for (QLineEdit* part : {axdate1[i]->txtDate_0, axdate1[i]->txtDate_1, axdate1[i]->txtDate_2})
            if (part)
                part->installEventFilter(this);
        // What the control refuses is said, as the other windows with a date do.
        connect(axdate1[i], &axdate::Exception, this,
                [](const QString& text) { ui::MsgBox(text, ui::Information, "Date Error"); });
    }
    lblTo = new QLabel("to");
    lblTo->setObjectName("lblTo");
    dr->addWidget(axdate1[0], 1, 0);
    dr->addWidget(lblTo, 1, 1);
    dr->addWidget(axdate1[1], 1, 2);
    opts->addWidget(fraDateRange);
    box(chkUnPrinted, "chkUnPrinted", "Show only documents that haven't been printed yet", opts);
    box(chkOnlyFinalized, "chkOnlyFinalized", "Show only documents that have been finalized", opts);
    box(chkManual, "chkManual", "Select Manually", opts);
    box(chkDeliverToContacts, "chkDeliverToContacts", "Deliver to Contacts", opts);
    box(chkPrintCopy, "chkPrintCopy", "Print copy of document(s)", opts);
    auto* trans = new QGroupBox("Transmission Options");
    auto* tl = new QGridLayout(trans);
    const char* methods[] = {"Both", "Email", "Print"};
    for (int i = 0; i < 3; ++i) {
        optMethod[i] = new QRadioButton(methods[i]);
        optMethod[i]->setObjectName(QString("optMethod_%1").arg(i));
        tl->addWidget(optMethod[i], i, 0);
    }
    optMethod[0]->setChecked(true);
    picEmail = new QLabel("@");
    picEmail->setObjectName("picEmail");
    // Drawn: the printer sign is missing from the common desktop fonts.
    picPrinter = new QLabel;
    picPrinter->setPixmap(printerPicture());
    picPrinter->setObjectName("picPrinter");
    tl->addWidget(picEmail, 1, 1);
    tl->addWidget(picPrinter, 2, 1);
    chkOverRide = new QCheckBox("Use Recipient Settings");
    chkOverRide->setObjectName("chkOverRide");
    tl->addWidget(chkOverRide, 3, 0, 1, 2);
    chkFax = new QCheckBox("Fax to Recipients");
    chkFax->setObjectName("chkFax");
    picFax = new QLabel("\u260E");
    picFax->setObjectName("picFax");
    tl->addWidget(chkFax, 4, 0);
    tl->addWidget(picFax, 4, 1);
    opts->addWidget(trans);
    auto* mailOpts = new QGroupBox("Email Transmission Options");
    auto* ml = new QVBoxLayout(mailOpts);
    const char* kinds[] = {"Plain Text", "HTML attachment", "Word Doc attachment"};
    for (int i = 0; i < 3; ++i) {
        optEmailAttachment[i] = new QRadioButton(kinds[i]);
        optEmailAttachment[i]->setObjectName(QString("optEmailAttachment_%1").arg(i));
        ml->addWidget(optEmailAttachment[i]);
        connect(optEmailAttachment[i], &QRadioButton::clicked, this, [this, i] {
            if (mLoading || !gCurrentUser)
                return;
            gCurrentUser->setBatch_EmailAttachmentPrefs(short(i));
            gCurrentUser->SaveUser();
        });
    }
    opts->addWidget(mailOpts);
    opts->addStretch(1);
    grid->addWidget(Frame1, 0, 0, 2, 1);

    tvBatch = new QTreeWidget;
    tvBatch->setObjectName("tvBatch");
    tvBatch->setHeaderHidden(true);
    tvBatch->setColumnCount(1);
    // A node's text (a run's outcome with its reason) is read whole: the
    // column takes the widest node and the tree scrolls sideways. The column
    // is widened by each node as it comes or changes, not measured over the
    // whole tree at every change: a run changes every node it delivers, and a
    // whole-tree measure per change made a run's time per document grow with
    // the batch.
    tvBatch->header()->setStretchLastSection(false);
    // The notice that nothing is to be delivered wraps over the tree's width instead.
    tvBatch->setItemDelegate(new NoticeDelegate(tvBatch));
    tvBatch->viewport()->installEventFilter(this);
    connect(tvBatch->model(), &QAbstractItemModel::modelReset, this, [this] { tvBatch->setColumnWidth(0, 0); });
    connect(tvBatch->model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        for (int row = first; row <= last; ++row)
            widenTreeColumnFor(tvBatch->model()->index(row, 0, parent));
    });
    connect(tvBatch, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int column) {
        if (column == 0)
            widenTreeColumnFor(tvBatch->indexFromItem(node));
    });
    grid->addWidget(tvBatch, 0, 1);
    connect(tvBatch, &QTreeWidget::itemExpanded, this, &frmBatchPrint::expandNode);
    watchTreeRemovals();
    connect(tvBatch, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n) {
        if (mFlagManual && !mRunning)
            clickNode(n);
    });

    fraProgress = new QGroupBox("Progress");
    fraProgress->setObjectName("fraProgress");
    auto* pl = new QGridLayout(fraProgress);
    auto bar = [&](QProgressBar*& b, QLabel*& l, const char* name, const char* lname, const char* caption, int row) {
        l = new QLabel(caption);
        l->setObjectName(lname);
        b = new QProgressBar;
        b->setObjectName(name);
        pl->addWidget(l, row, 0);
        pl->addWidget(b, row, 1);
    };
    bar(pgbDocumentProgress, lblDocument, "pgbDocumentProgress", "lblDocument", "Document", 0);
    bar(pgbBatchProgress, lblBatch, "pgbBatchProgress", "lblBatch", "Batch", 1);
    bar(pgbPageProgress, lblPage, "pgbPageProgress", "lblPage", "Page", 2);
    fraProgress->hide();
    grid->addWidget(fraProgress, 1, 1);

    VS1 = new preview::PreviewControl(tabDocumentProcessing);
    VS1->setObjectName("VS1");
    VS1->hide();
    connectVSViewEvents(VS1, "frmBatchPrint");
    // A print failure comes as the control's error event, never as the print call's result.
    connect(VS1, &preview::PreviewControl::Error, this, [this] {
        mLastPrintError = VSViewError(VS1, "frmBatchPrint");
        mPrintFailed = !mLastPrintError.isEmpty();
    }, Qt::DirectConnection);

    auto* buttons = new QHBoxLayout;
    cmdStyle = new QPushButton("&Help...");
    cmdStyle->setObjectName("cmdStyle");
    cmdBatch = new QPushButton("Start Batch");
    cmdBatch->setObjectName("cmdBatch");
    cmdClose[0] = new QPushButton("&Close");
    cmdClose[0]->setObjectName("cmdClose_0");
    // The way out: the date range is not judged as the focus goes to it.
    cmdClose[0]->setProperty("CausesValidation", false);
    buttons->addWidget(cmdStyle);
    buttons->addStretch(1);
    buttons->addWidget(cmdBatch);
    buttons->addWidget(cmdClose[0]);
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    connect(cmdStyle, &QPushButton::clicked, this, [] { vShowHelp(14, false); });
    connect(cmdBatch, &QPushButton::clicked, this, &frmBatchPrint::RunBatch);
    connect(cmdClose[0], &QPushButton::clicked, this, [this] { cmdCloseClick(0); });
    for (QCheckBox* b : {chkCurrentPatient, chkUnPrinted, chkOnlyFinalized})
        connect(b, &QCheckBox::clicked, this, [this, b] { selectionClicked(b); });
    connect(chkDateRange, &QCheckBox::clicked, this, &frmBatchPrint::dateRangeClicked);
    connect(chkManual, &QCheckBox::clicked, this, &frmBatchPrint::manualClicked);
    for (QCheckBox* b : {chkDeliverToContacts, chkPrintCopy})
        connect(b, &QCheckBox::clicked, this, [this, b] { deliveryClicked(b); });
    connect(chkOverRide, &QCheckBox::toggled, this, [this](bool on) {
        for (QRadioButton* r : optMethod)
            r->setEnabled(!on);
        for (QLabel* l : {picEmail, picPrinter, picFax})
            l->setVisible(!on);
    });
    connect(chkFax, &QCheckBox::toggled, this, [this](bool on) { picFax->setEnabled(on); });
    connect(cboDateRange, &QComboBox::activated, this, [this] { cboDateRangeClick(); });
}

void frmBatchPrint::Form_Load()
{
    tvBatch->setIndentation(16);
    // With nothing stored the window opens as large as its pages ask, as far
    // as its screen holds it; a smaller screen has its options scroll.
    if (!gRestoreWindowPlacement(this, "frmBatchPrint")) {
        resize(sizeHint());
        gKeepWindowOnScreen(this);
    }
    mLoading = true;
    vShowDialupStatus(true);
    vEnableDialupControls(false);
    gBatchFormCount = short(gBatchFormCount + 1);
    if (gCurrentUser) {
        txtFromName->setText(gCurrentUser->Batch_EmailFromName());
        txtFromAddress->setText(gCurrentUser->Batch_EmailFromAddress());
        txtMailServer->setText(gCurrentUser->Batch_EmailMailServer());
        txtMailServerPort->setText(gCurrentUser->Batch_EmailServerPort());
        cboMailSecurity->setCurrentIndex(gCurrentUser->Batch_EmailSecurity() == "TLS" ? 1 : 0);
        txtMailUserName->setText(gCurrentUser->Batch_EmailLogonName());
        loadMailPassword();
    }
    LoadBatchCombo();
    vLoadSelectionOptions();
    vLoadDeliveryOptions();
    mLoading = false;
    GetConnectionPrefs();
    vLoadFaxSettings();
    cmdSaveEmailCfg->setEnabled(false);
    cmdSetFax->setEnabled(false);
    if (!mCurrentPatientID.isEmpty()) {
        chkCurrentPatient->setEnabled(true);
    } else {
        chkCurrentPatient->setEnabled(false);
        chkCurrentPatient->setText("Current Patient's Exams: (No patient selected)");
    }
    mLoaded = true;
    // The list is read once the window opens (display, or its first show),
    // with every option it shows in force: a read here would take the
    // documents of options that display or the patient still change.
    mFirstReadDue = true;
    manualClicked();
}

void frmBatchPrint::setCurrentPatientID(const QString& id)
{
    if (!id.isEmpty()) {
        mCurrentPatientID = id;
        const QString last = gGetPatientValue(id, gFldLastName.isEmpty() ? "lastName" : gFldLastName);
        const QString first = gGetPatientValue(id, gFldFirstName.isEmpty() ? "firstName" : gFldFirstName);
        chkCurrentPatient->setText("Current Patient's Exams: " + last + ", " + first + " (ID:" + id + ")");
        chkCurrentPatient->setEnabled(true);
        if (gCurrentUser && gCurrentUser->Batch_UseCurrentPatient() == "True" && !chkCurrentPatient->isChecked()) {
            chkCurrentPatient->setChecked(true);
            mFlagCurrentPatient = true;
            if (!mFirstReadDue)
                vRefreshBatchTree();
        }
    } else {
        chkCurrentPatient->setChecked(false);
        mFlagCurrentPatient = false;
        chkCurrentPatient->setEnabled(false);
    }
}

void frmBatchPrint::vLoadSelectionOptions()
{
    auto apply = [this](QCheckBox* b, bool on) {
        if (b->isChecked() != on) {
            b->setChecked(on);
            if (b == chkDateRange)
                dateRangeClicked();
            else if (b == chkManual)
                manualClicked();
            else
                selectionClicked(b);
        }
    };
    apply(chkCurrentPatient, !mCurrentPatientID.isEmpty() && userPref("cp") == "True");
    apply(chkDateRange, userPref("dr") == "True");
    apply(chkUnPrinted, userPref("np") == "True");
    apply(chkOnlyFinalized, userPref("fi") == "True");
    apply(chkManual, userPref("ma") == "True");
    const int idx = gCurrentUser ? gCurrentUser->Batch_DateRangeIndex().toInt() : 0;
    if (idx >= 0 && idx < cboDateRange->count() && idx != cboDateRange->currentIndex()) {
        cboDateRange->setCurrentIndex(idx);
        cboDateRangeClick();
    }
    // The frame follows the flag even when the box was already in its state.
    fraDateRange->setVisible(mFlagDateRange);
    cboDateRange->setEnabled(mFlagDateRange);
}

void frmBatchPrint::vLoadDeliveryOptions()
{
    if (!gCurrentUser)
        return;
    chkDeliverToContacts->setChecked(gCurrentUser->Batch_TransmissionPrefs_Deliver() == "True");
    chkPrintCopy->setChecked(gCurrentUser->Batch_TransmissionPrefs_Print() == "True");
    const int k = gCurrentUser->Batch_EmailAttachmentPrefs();
    if (k >= 0 && k < 3)
        optEmailAttachment[k]->setChecked(true);
}

void frmBatchPrint::selectionClicked(QCheckBox* b)
{
    const bool on = b->isChecked();
    if (b == chkCurrentPatient)
        mFlagCurrentPatient = on;
    else if (b == chkUnPrinted)
        mFlagNotPrinted = on;
    else if (b == chkOnlyFinalized)
        mFlagFinalized = on;
    vRefreshBatchTree();
    if (mLoading || !gCurrentUser)
        return;
    const QString v = on ? "True" : "False";
    if (b == chkCurrentPatient)
        gCurrentUser->setBatch_UseCurrentPatient(v);
    else if (b == chkUnPrinted)
        gCurrentUser->setBatch_UseNotPrinted(v);
    else
        gCurrentUser->setBatch_UseFinalized(v);
    gCurrentUser->SaveUser();
}

void frmBatchPrint::dateRangeClicked()
{
    mFlagDateRange = chkDateRange->isChecked();
    fraDateRange->setVisible(mFlagDateRange);
    cboDateRange->setEnabled(mFlagDateRange);
    if (!mLoading && gCurrentUser) {
        gCurrentUser->setBatch_UseDateRange(mFlagDateRange ? "True" : "False");
        gCurrentUser->SaveUser();
    }
    if (mFlagDateRange) {
        if (cboDateRange->currentText() != "Select Range") {
            vDisableDateRange();
            const QDate today = mClock().date();
            axdate1[1]->setAxDate(QLocale::c().toString(today, "M/d/yyyy"));
            axdate1[0]->setAxDate(QLocale::c().toString(vSetDateRange(cboDateRange->currentIndex(), today), "M/d/yyyy"));
        } else {
            vEnableDateRange();
            if (SSActiveTabs1->currentIndex() == 0)
                axdate1[0]->setFocus();
        }
        cboDateRange->setStyleSheet(QString());
    } else {
        vDisableDateRange();
        cboDateRange->setStyleSheet("background-color: palette(button);");
    }
    vRefreshBatchTree();
}

void frmBatchPrint::manualClicked()
{
    if (tvBatch->topLevelItemCount() == 1 && tvBatch->topLevelItem(0)->text(0) == kNoDocuments)
        return;
    mFlagManual = chkManual->isChecked();
    tvBatch->clearSelection();
    tvBatch->setCurrentItem(nullptr);
    applyManualImages();
    if (!mLoading && mLoaded && gCurrentUser) {
        gCurrentUser->setBatch_UseManual(mFlagManual ? "True" : "False");
        gCurrentUser->SaveUser();
    }
}

void frmBatchPrint::applyManualImages()
{
    QTreeWidgetItemIterator it(tvBatch);
    for (; *it; ++it) {
        const QString img = (*it)->data(0, kImageRole).toString();
        (*it)->setIcon(0, mFlagManual && !img.isEmpty() ? checkIcon(img) : QIcon());
    }
}

void frmBatchPrint::deliveryClicked(QCheckBox* b)
{
    if (mLoading)
        return;
    if (!chkDeliverToContacts->isChecked() && !chkPrintCopy->isChecked()) {
        // At least one of the two stays on.
        QCheckBox* other = b == chkDeliverToContacts ? chkPrintCopy : chkDeliverToContacts;
        other->setChecked(true);
        deliveryClicked(other);
    }
    if (gCurrentUser) {
        const QString v = b->isChecked() ? "True" : "False";
        if (b == chkDeliverToContacts)
            gCurrentUser->setBatch_TransmissionPrefs_Deliver(v);
        else
            gCurrentUser->setBatch_TransmissionPrefs_Print(v);
        gCurrentUser->SaveUser();
    }
    vRefreshBatchTree();
}

void frmBatchPrint::LoadBatchCombo()
{
    cboDateRange->clear();
    cboDateRange->addItems(dateRangeEntries());
    const int idx = GetSetting("scrivmain.exe", "printCfg", "DateRangeIdx", "0").toInt();
    if (idx >= 0 && idx < cboDateRange->count()) {
        cboDateRange->setCurrentIndex(idx);
        cboDateRangeClick();
    }
    const QString today = QLocale::c().toString(mClock().date(), "M/d/yyyy");
    axdate1[0]->setAxDate(today);
    axdate1[1]->setAxDate(today);
}

void frmBatchPrint::cboDateRangeClick()
{
    const QDate today = mClock().date();
    if (cboDateRange->currentText() != "Select Range") {
        vDisableDateRange();
        lblTo->setEnabled(false);
        axdate1[1]->setAxDate(QLocale::c().toString(today, "M/d/yyyy"));
        axdate1[0]->setAxDate(QLocale::c().toString(vSetDateRange(cboDateRange->currentIndex(), today), "M/d/yyyy"));
    } else {
        vEnableDateRange();
        axdate1[0]->setAxDate(QLocale::c().toString(today, "M/d/yyyy"));
        axdate1[1]->setAxDate(QLocale::c().toString(today, "M/d/yyyy"));
        lblTo->setEnabled(true);
        // The start date takes the focus on the Document Processing tab.
        if (SSActiveTabs1->currentIndex() == 0)
            axdate1[0]->setFocus();
    }
    if (!mLoading && mLoaded && gCurrentUser) {
        gCurrentUser->setBatch_DateRangeIndex(QString::number(cboDateRange->currentIndex()));
        gCurrentUser->SaveUser();
    }
    vRefreshBatchTree();
}

void frmBatchPrint::vEnableDateRange()
{
    axdate1[0]->setEmPowered(true);
    axdate1[1]->setEmPowered(true);
}

void frmBatchPrint::vDisableDateRange()
{
    axdate1[0]->setEmPowered(false);
    axdate1[1]->setEmPowered(false);
}

bool frmBatchPrint::bCheckDateRange()
{
    tvBatch->clear();
    const QDate start = parseUsDate(axdate1[0]->axDate());
    const QDate end = parseUsDate(axdate1[1]->axDate());
    if (!start.isValid() || !end.isValid())
        return true;
    if (start.daysTo(end) < 0) {
        ui::MsgBox("The Start Date is later than the Ending Date. Please re-enter.", ui::OKOnly);
        axdate1[1]->setAxDate(axdate1[0]->axDate());
        bCheckDateRange();
        axdate1[1]->setFocus();
        return false;
    }
    vRefreshBatchTree();
    return true;
}

bool frmBatchPrint::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        for (axdate* d : axdate1) {
            if (!d || !d->isAncestorOf(qobject_cast<QWidget*>(watched)))
                continue;
            // Judge once the focus has landed: moving between the parts is not
            // leaving, nor is the way out of the window (its Close, or closed).
            QPointer<axdate> control(d);
            QTimer::singleShot(0, this, [this, control] {
                QWidget* now = QApplication::focusWidget();
                if (control && control->emPowered() && (!now || !control->isAncestorOf(now)) && isVisible() &&
                    axdate::causesValidation(now))
                    bCheckDateRange();
            });
        }
    }
    if (watched == tvBatch->viewport() && event->type() == QEvent::Resize) {
        // A notice follows the tree's width: its column and its lines.
        for (int i = 0; i < tvBatch->topLevelItemCount(); ++i)
            if (QTreeWidgetItem* node = tvBatch->topLevelItem(i); node->data(0, kWrapRole).toBool()) {
                tvBatch->setColumnWidth(0, tvBatch->viewport()->width());
                emit tvBatch->itemDelegate()->sizeHintChanged(tvBatch->indexFromItem(node));
            }
    }
    return QWidget::eventFilter(watched, event);
}

SelectionOptions frmBatchPrint::selectionOptions() const
{
    SelectionOptions o;
    o.currentPatient = mFlagCurrentPatient;
    o.dateRange = mFlagDateRange;
    o.notPrinted = mFlagNotPrinted;
    o.finalized = mFlagFinalized;
    o.currentPatientID = mCurrentPatientID;
    o.startDate = parseUsDate(axdate1[0]->axDate());
    o.endDate = parseUsDate(axdate1[1]->axDate());
    return o;
}

void frmBatchPrint::vRefreshBatchTree()
{
    // Nothing is read while the window loads its options: each would read
    // the whole list for options not yet all in force.
    if (!mLoaded || mLoading)
        return;
    SelectDocumentBatchAll();
    const bool any = tvBatch->topLevelItemCount() > 0;
    cmdBatch->setEnabled(any);
    chkManual->setEnabled(any);
}

void frmBatchPrint::SelectDocumentBatchAll()
{
    if (mBusy)
        return;
    mFirstReadDue = false;
    mTreeShowsRun = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tvBatch->hide();
    tvBatch->clear();
    bool noPatient = false;
    const SelectionQuery q = szBuildSelectionSQL(selectionOptions(), QString(), &noPatient);
    if (noPatient)
        ui::MsgBox("No patient has been selected.", ui::OKOnly);
    if (q.isEmpty()) {
        tvBatch->show();
        QApplication::restoreOverrideCursor();
        return;
    }
    bool failed = false;
    const QList<SelectionRow> rows = runSelection(q, &failed);
    if (failed) {
        // The read failed (said by the query class): nothing is listed, and
        // no notice claims there is nothing to deliver. The next refresh
        // reads again.
        tvBatch->show();
        QApplication::restoreOverrideCursor();
        return;
    }
    const bool printCopy = chkPrintCopy->isChecked();
    const bool deliver = chkDeliverToContacts->isChecked();
    QString current;
    bool listed = false;
    for (const SelectionRow& r : rows) {
        if (r.patientID != current) {
            current = r.patientID;
            listed = false;
        }
        if (!listed && (printCopy || (deliver && r.referralID > 0))) {
            QTreeWidgetItem* p = AddBatchNode(QString(), 0, "PatientID=" + r.patientID, r.firstName + " " + r.lastName);
            auto* dummy = new QTreeWidgetItem(p);
            dummy->setData(0, kTagRole, "DUMMYCHILD");
            listed = true;
        }
    }
    if (tvBatch->topLevelItemCount() == 0) {
        auto* notice = new QTreeWidgetItem(QStringList{kNoDocuments});
        notice->setData(0, kWrapRole, true);
        tvBatch->addTopLevelItem(notice);
    }
    applyManualImages();
    tvBatch->show();
    QApplication::restoreOverrideCursor();
}

void frmBatchPrint::expandNode(QTreeWidgetItem* node)
{
    if (!node || !nodeKey(node).startsWith("PatientID=") || node->childCount() != 1 ||
        node->child(0)->data(0, kTagRole).toString() != "DUMMYCHILD")
        return;
    const QString patientID = nodeKey(node).mid(10);
    bool failed = false;
    const QList<SelectionRow> rows = runSelection(szBuildSelectionSQL(selectionOptions(), patientID), &failed);
    if (failed) {
        // The documents could not be read (said by the query class): the
        // patient shows none as if it had none, stays closed with its
        // placeholder, and opening it again reads again.
        mExpandFailed = true;
        const QSignalBlocker block(tvBatch);
        node->setExpanded(false);
        return;
    }
    tvBatch->setUpdatesEnabled(false);
    delete node->takeChild(0);
    QString current;
    bool listed = false;
    for (const SelectionRow& r : rows) {
        const bool printCopy = chkPrintCopy->isChecked();
        const bool deliver = chkDeliverToContacts->isChecked();
        if (r.referenceID != current) {
            current = r.referenceID;
            listed = false;
        }
        if (!listed && (printCopy || deliver)) {
            vAddTreeNodeKeys(r.referenceID, r.templateName, r.patientID);
            listed = true;
            if (printCopy)
                AddBatchNode("DocumentID=" + r.referenceID, 4, "Print:DocumentID=" + r.referenceID, "Print for File");
        }
        if (!r.mediapref.isEmpty() && deliver) {
            const QString tail = "DocumentID=" + r.referenceID + ":ReferralID=" + QString::number(r.referralID);
            const QString parent = "DocumentID=" + r.referenceID;
            for (QChar c : r.mediapref) {
                if (c == '1')
                    AddBatchNode(parent, 4, "Print:" + tail, "Print for " + r.referralName);
                else if (c == '2')
                    AddBatchNode(parent, 4, "Fax  :" + tail, "Fax to " + r.referralName);
                else if (c == '3')
                    AddBatchNode(parent, 4, "Email:" + tail, "Email to " + r.referralName);
            }
        }
    }
    // New children take the document's check image in manual mode.
    for (int i = 0; i < node->childCount(); ++i) {
        node->child(i)->setData(0, kImageRole, node->data(0, kImageRole));
        vSetSubtreeCheck(node->child(i));
        vNoteDeliveredBefore(node->child(i));
    }
    applyManualImages();
    tvBatch->setUpdatesEnabled(true);
}

void frmBatchPrint::vNoteDeliveredBefore(QTreeWidgetItem* documentNode)
{
    // Each item whose recipient has had the letter says so, as does one that
    // another workstation is delivering or a session left unfinished; the
    // run claims each item again before it goes (the record may change meanwhile).
    const QString key = nodeKey(documentNode);
    if (!key.startsWith("DocumentID="))
        return;
    const QString documentID = key.mid(11);
    QHash<QString, DeliveryRecord::Row> served;
    if (!mRecord.served(documentID, &served))
        return;
    for (int i = 0; i < documentNode->childCount(); ++i) {
        QTreeWidgetItem* item = documentNode->child(i);
        const QString k = nodeKey(item);
        const int at = int(k.indexOf("ReferralID="));
        const QString itemKey = at >= 0 ? DeliveryRecord::key(k.mid(at + 11), k.left(5)) : DeliveryRecord::key({}, {});
        if (const auto row = served.constFind(itemKey); row != served.cend())
            item->setText(0, item->text(0) + ": " + rowNote(row.value()));
        else if (mServedHere.contains(documentID + "|" + itemKey))
            item->setText(0, item->text(0) + ": delivered before");
    }
}

void frmBatchPrint::vAddTreeNodeKeys(const QString& referenceID, const QString& templateName,
                                     const QString& patientID)
{
    AddBatchNode("PatientID=" + patientID, 4, "DocumentID=" + referenceID, templateName);
}

QTreeWidgetItem* frmBatchPrint::AddBatchNode(const QString& relative, int relationship, const QString& key,
                                             const QString& text)
{
    QTreeWidgetItem* node = nullptr;
    QTreeWidgetItem* parent = relative.isEmpty() ? nullptr : nodeByKey(relative);
    if (parent && relationship == 4)
        node = new QTreeWidgetItem(parent, QStringList{text});
    else
        node = new QTreeWidgetItem(tvBatch, QStringList{text});
    node->setData(0, kKeyRole, key);
    if (mNodeIndexValid && !key.isEmpty()) {
        // A second node of a key it already holds is found after the first: keep the first.
        if (!mNodeIndex.contains(key))
            mNodeIndex.insert(key, node);
    }
    node->setData(0, kImageRole, "CheckEmpty");
    if (mFlagManual)
        node->setIcon(0, checkIcon("CheckEmpty"));
    node->setExpanded(false);
    return node;
}

bool frmBatchPrint::NodeExists(const QString& key) const
{
    return nodeByKey(key) != nullptr;
}

QTreeWidgetItem* frmBatchPrint::nodeByKey(const QString& key) const
{
    // The run and the expansion look nodes up by key for every item: an index
    // keeps a batch of many documents from walking the whole tree each time.
    if (key.isEmpty())
        return nullptr;
    if (!mNodeIndexValid) {
        mNodeIndex.clear();
        QTreeWidgetItemIterator it(tvBatch);
        for (; *it; ++it) {
            const QString k = (*it)->data(0, kKeyRole).toString();
            if (!k.isEmpty() && !mNodeIndex.contains(k))
                mNodeIndex.insert(k, *it);
        }
        mNodeIndexValid = true;
    }
    return mNodeIndex.value(key);
}

// The node's whole width as the tree measures a column: the delegate's
// width of its text and picture plus the indentation of its level.
void frmBatchPrint::widenTreeColumnFor(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    int level = tvBatch->rootIsDecorated() ? 1 : 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++level;
    const int need = tvBatch->sizeHintForIndex(index).width() + level * tvBatch->indentation();
    if (need > tvBatch->columnWidth(0))
        tvBatch->setColumnWidth(0, need);
}

void frmBatchPrint::watchTreeRemovals()
{
    QAbstractItemModel* model = tvBatch->model();
    auto forget = [this] {
        mNodeIndexValid = false;
        mNodeIndex.clear();
    };
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, forget);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, forget);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, forget);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, model, forget](const QModelIndex& parent, int first, int last) {
                // A placeholder (no key, no children) going leaves the index valid.
                for (int r = first; r <= last; ++r) {
                    const QModelIndex i = model->index(r, 0, parent);
                    if (!i.data(kKeyRole).toString().isEmpty() || model->rowCount(i) > 0) {
                        forget();
                        return;
                    }
                }
            });
}

QString frmBatchPrint::nodeKey(QTreeWidgetItem* node) const
{
    return node ? node->data(0, kKeyRole).toString() : QString();
}

QString frmBatchPrint::checkImage(QTreeWidgetItem* node) const
{
    return node ? node->data(0, kImageRole).toString() : QString();
}

void frmBatchPrint::setCheckImage(QTreeWidgetItem* node, const QString& image)
{
    node->setData(0, kImageRole, image);
    node->setIcon(0, mFlagManual ? checkIcon(image) : QIcon());
}

void frmBatchPrint::clickNode(QTreeWidgetItem* node)
{
    if (!node || checkImage(node).isEmpty())
        return;
    setCheckImage(node, checkImage(node) == "CheckFilled" ? "CheckEmpty" : "CheckFilled");
    vSetSubtreeCheck(node);
    vUpdateParentCheck(node);
}

void frmBatchPrint::vSetSubtreeCheck(QTreeWidgetItem* node)
{
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* c = node->child(i);
        if (c->data(0, kTagRole).toString() == "DUMMYCHILD") {
            c->setData(0, kImageRole, checkImage(node));
            continue;
        }
        setCheckImage(c, checkImage(node));
        vSetSubtreeCheck(c);
    }
}

void frmBatchPrint::vUpdateParentCheck(QTreeWidgetItem* node)
{
    QTreeWidgetItem* parent = node->parent();
    if (!parent)
        return;
    const QString img = checkImage(node);
    for (int i = 0; i < parent->childCount(); ++i) {
        if (checkImage(parent->child(i)) != img) {
            setCheckImage(parent, "CheckGray");
            return;
        }
    }
    setCheckImage(parent, img);
    vUpdateParentCheck(parent);
}

void frmBatchPrint::tabChanged(int index)
{
    QWidget* page = SSActiveTabs1->widget(index);
    cmdBatch->setDefault(page == tabDocumentProcessing);
    cmdSaveEmailCfg->setDefault(page == tabEmailConfiguration);
    cmdSetFax->setDefault(page == tabFaxConfiguration);
    if (page == tabFaxConfiguration)
        vShowFaxNotice();
}

void frmBatchPrint::cmdCloseClick(int index)
{
    if (cmdClose[index]->text() != "Cancel") {
        close();
        return;
    }
    cmdClose[index]->setEnabled(false);
    cmdClose[index]->setText("&Close");
    repaint();
    CancelBatch();
}

void frmBatchPrint::keyPressEvent(QKeyEvent* event)
{
    // Esc is the Close of the tab in view, as in a dialog (Cancel while a batch runs).
    if (event->matches(QKeySequence::Cancel)) {
        const QWidget* tabs[3] = {tabDocumentProcessing, tabEmailConfiguration, tabFaxConfiguration};
        for (int i = 0; i < 3; ++i)
            if (SSActiveTabs1->currentWidget() == tabs[i])
                cmdClose[i]->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmBatchPrint::Timer1Timer()
{
    if (!mDialup->connected()) {
        Timer1->stop();
        mDialling = false;
    }
}

bool frmBatchPrint::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The layout has just taken its controls' new needs.
    if (event->type() == QEvent::LayoutRequest)
        keepLeastSize();
    // The window manager frames the window after it is shown, and then moves
    // or activates it: with the frame known, a window taller or wider than
    // what the screen leaves it is brought whole onto the screen, its status
    // strip above the screen's foot. So it is at every later size.
    const QEvent::Type t = event->type();
    if ((t == QEvent::Move || t == QEvent::Resize || t == QEvent::ActivationChange) && isVisible() &&
        !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        if (const QScreen* s = screen()) {
            const QSize room = s->availableGeometry().size() - (frameGeometry().size() - geometry().size());
            if (height() > room.height() || width() > room.width())
                gKeepWindowOnScreen(this);
        }
    return handled;
}

void frmBatchPrint::keepLeastSize()
{
    // What the controls need, and never below 10635 by 6405 twips, which
    // resizeEvent keeps the window at.
    const QSize least = layout()->totalMinimumSize().expandedTo(
        QSize(twipsToPixels(10635, this), twipsToPixels(6405, this)));
    if (minimumSize() != least)
        setMinimumSize(least);
}

void frmBatchPrint::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isMinimized())
        return;
    const int minW = twipsToPixels(10635, this), minH = twipsToPixels(6405, this);
    if (width() < minW || height() < minH)
        resize(std::max(width(), minW), std::max(height(), minH));
}

void frmBatchPrint::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown by a host that does not call display: the list it shows is read now.
    if (mFirstReadDue && !mBusy)
        vRefreshBatchTree();
}

void frmBatchPrint::display()
{
    mBusy = true;
    gBatchFormCount = 1;
    const bool unprinted =
        GetSetting("scrivmain.exe", "printCfg", "SelectOnlyUnprinted", "True") == "True";
    const bool finalized =
        GetSetting("scrivmain.exe", "printCfg", "SelectOnlyFinalized", "True") == "True";
    // The boxes are set under the loading flag: display stores nothing.
    mLoading = true;
    chkUnPrinted->setChecked(unprinted);
    mFlagNotPrinted = unprinted;
    chkOnlyFinalized->setChecked(finalized);
    mFlagFinalized = finalized;
    LoadBatchCombo();
    mLoading = false;
    mBusy = false;
    vRefreshBatchTree();
    bool shown = true;
    emit Displayed(shown);
    show();
    // Whole on the screen with the frame the window manager gave it.
    gKeepWindowOnScreen(this);
    raise();
    activateWindow();
}
