/*
 * Runs one of three library checks on the window's own thread and lists what it finds in a
 * two-column table. LibraryValidator reports through callbacks that only store: findings gather in
 * mPending and the current name in mPendingStatus, and flush() moves both into the widgets. The
 * validator's stopRequested callback is also the pump: from time to time it flushes and lets
 * window events run, then returns mStopRequest, which is how a press of Close reaches a check in
 * progress. mRunning stays set for the whole run, so events handled in between cannot start a
 * second check.
 */
#include "frmValidator.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "LibraryValidator.h"
#include "SQLData.h"
#include "modButtonRow.h"
#include "ui.h"
#include "ProgramEnd.h"

frmValidator::frmValidator(QWidget* parent, platform::db::ConnectionPtr connection)
    : QDialog(parent), mConnection(std::move(connection))
{
    setObjectName("frmValidator");
    auto* top = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    CMDCheck = addRowButton(buttons, this, "CMDCheck", "Validate &Insertables");
    CMDClasss = addRowButton(buttons, this, "CMDClasss", "Validate &Classes");
    CMDValList = addRowButton(buttons, this, "CMDValList", "Validate &User Field Values");
    CMDExit = addRowButton(buttons, this, "CMDExit", "&Close");
    top->addLayout(buttons);
    LBL = new QLabel(this);
    LBL->setObjectName("LBL");
    top->addWidget(LBL);
    mModel = new QStandardItemModel(0, 2, this);
    mModel->setHorizontalHeaderLabels({"Finding", "Where"});
    LST = new QTableView(this);
    LST->setObjectName("LST");
    LST->setModel(mModel);
    LST->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LST->setSelectionBehavior(QAbstractItemView::SelectRows);
    LST->setSelectionMode(QAbstractItemView::SingleSelection);
    LST->verticalHeader()->hide();
    // Row height follows the font: a font 16 pixels high gives rows of 20.
    LST->verticalHeader()->setDefaultSectionSize(LST->fontMetrics().height() + 4);
    LST->horizontalHeader()->setStretchLastSection(true);
    LST->setColumnWidth(0, 280);
    // The stretch of 1 gives the table the extra height when the window grows; the button row and
    // the labels keep theirs.
    top->addWidget(LST, 1);
    Label1 = new QLabel("^--- Clicking on an item will copy it to the clipboard", this);
    Label1->setObjectName("Label1");
    top->addWidget(Label1);
    resize(760, 480);
    vShowStatus(QString());

    connect(CMDCheck, &QPushButton::clicked, this, &frmValidator::CMDCheck_Click);
    connect(CMDClasss, &QPushButton::clicked, this, &frmValidator::CMDClasss_Click);
    connect(CMDValList, &QPushButton::clicked, this, &frmValidator::CMDValList_Click);
    connect(CMDExit, &QPushButton::clicked, this, &frmValidator::CMDExit_Click);
    // Only the row is passed on, so a click in either column copies the same text.
    connect(LST, &QTableView::clicked, this, [this](const QModelIndex& i) { LST_Click(i.row()); });
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

frmValidator::~frmValidator() { mStopRequest = true; }

void frmValidator::vShowStatus(const QString& text)
{
    setWindowTitle(text.isEmpty() ? QStringLiteral("Validator ") : "Validator  - " + text);
}

void frmValidator::CMDCheck_Click() { runCheck(Which::Insertables, "Validating User Fields..."); }
void frmValidator::CMDClasss_Click() { runCheck(Which::Classes, "Validating Classes..."); }
void frmValidator::CMDValList_Click() { runCheck(Which::Values, "Validating ValLists..."); }

void frmValidator::flush()
{
    if (!mPending.isEmpty()) {
        QList<QList<QStandardItem*>> rows;
        // appendRow takes ownership of the new items, and each row gets both columns, which
        // LST_Click and resultPlaces rely on when they read column 1 without a null test.
        for (const auto& [line, place] : mPending)
            mModel->appendRow({new QStandardItem(line), new QStandardItem(place)});
        mPending.clear();
    }
    // Set even when no finding waits, so the name moves on during a stretch of the library without
    // findings.
    LBL->setText(mPendingStatus);
}

void frmValidator::runCheck(Which which, const QString& statusText)
{
    // Disabled buttons alone do not keep a second run out: the click methods are public and can be
    // called while this one pumps events.
    if (mRunning)
        return;
    platform::db::Connection* cn = connection();
    mRunning = true;
    mStopRequest = false;
    for (QPushButton* b : {CMDCheck, CMDClasss, CMDValList})
        b->setEnabled(false);
    vShowStatus(statusText);
    mModel->removeRows(0, mModel->rowCount());
    mPending.clear();

    LibraryValidator v(cn);
    v.finding = [this](const QString& line, const QString& place) { mPending.append({line, place}); };
    v.status = [this](const QString& name) { mPendingStatus = name; };
    mPumpClock.start();
    // Window events run at most every 100 ms, so a long check stays responsive
    // without spending its time on repainting.
    v.stopRequested = [this] {
        // With 100 ms, calls at 40 and 90 ms return at once and one at 120 ms pumps. The clock
        // restarts after the events, so time spent in their handlers does not count towards the
        // next interval.
        if (mPumpClock.elapsed() >= pumpIntervalMs) {
            flush();
            QCoreApplication::processEvents();
            if (onPump)
                onPump();
            mPumpClock.restart();
        }
        // Read after the events have run, so a Close pressed during this pump already stops the
        // check at this call.
        return mStopRequest;
    };
    bool finished = false;
    if (cn) {
        switch (which) {
        case Which::Insertables: finished = v.checkInsertables(); break;
        case Which::Classes: finished = v.checkClasses(); break;
        case Which::Values: finished = v.checkUserFieldValues(); break;
        }
    } else {
        finished = true;
    }
    if (!finished) {
        // An empty failure text means the check ended early without a read error, as after Close;
        // rows already flushed then stay in the table, and those still pending are dropped by
        // vStopValidation().
        if (!v.failure().isEmpty()) {
            // A read of the library that failed or broke off: what was found
            // so far is no finding of the whole library, and no completion is
            // said. A lost or busy server in the program's words, once.
            mPending.clear();
            mModel->removeRows(0, mModel->rowCount());
            if (!bServerUnavailableTold(cn, v.failure()))
                ui::MsgBox("The check could not read the library (" + v.failure() + ").", ui::Exclamation);
        }
        vStopValidation();
        return;
    }
    // Findings made since the last pump are still in mPending and would not be shown without this.
    flush();
    // mRunning is still true and the buttons are still disabled while this box is up, so no new
    // check starts beneath it.
    ui::MsgBox("Search Complete", ui::OKOnly + ui::Information);
    for (QPushButton* b : {CMDCheck, CMDClasss, CMDValList})
        b->setEnabled(true);
    vShowStatus(QString());
    mRunning = false;
}

void frmValidator::vStopValidation()
{
    mPending.clear();
    for (QPushButton* b : {CMDCheck, CMDClasss, CMDValList})
        b->setEnabled(true);
    vShowStatus(QString());
    mStopRequest = false;
    mRunning = false;
}

void frmValidator::LST_Click(int row)
{
    // The method is public, so the row may come from a caller other than the table.
    if (row < 0 || row >= mModel->rowCount())
        return;
    const QString line = mModel->item(row, 0)->text();
    const QString place = mModel->item(row, 1)->text();
    QApplication::clipboard()->clear();
    // A tab parts the two texts, as between two cells of a sheet; with an empty place the line
    // goes alone, without a trailing tab.
    QApplication::clipboard()->setText(place.isEmpty() ? line : line + "\t" + place);
}

void frmValidator::CMDExit_Click()
{
    mStopRequest = mRunning;
    close();
}

void frmValidator::closeEvent(QCloseEvent* e)
{
    // The window closes at once, while runCheck() may still be further down the call stack; it
    // ends when the validator next asks stopRequested.
    if (mRunning)
        mStopRequest = true;
    QDialog::closeEvent(e);
}

QStringList frmValidator::resultLines() const
{
    QStringList out;
    for (int r = 0; r < mModel->rowCount(); ++r)
        out << mModel->item(r, 0)->text();
    return out;
}

QStringList frmValidator::resultPlaces() const
{
    QStringList out;
    for (int r = 0; r < mModel->rowCount(); ++r)
        out << mModel->item(r, 1)->text();
    return out;
}

platform::db::Connection* frmValidator::connection() const { return mConnection.get(); }
