/*
 * Lets the user move demographics fields between an available and a selected list, order them, and
 * store the result as one comma-separated row of codes. An opener sets the ID or the first-list
 * flag, then calls display, which fills the selected list before the available one. Each item
 * carries its code with it, so the button handlers only move items and mark the list as changed.
 * Saving collects the codes in their order and writes them in one transaction, against the name
 * and entries remembered from loading. A failed save leaves the window open with the list as
 * composed.
 */
#include "frmDemoSelect.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Globals.h"
#include "PrintCfgSupport.h"
#include "ProgramEnd.h"
#include "RecordChanges.h"
#include "SQLData.h"
#include "startup/mainModule_lookups.h"
#include "document/VSViewModule.h"
#include "mainModule.h"
#include "modLogs.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"

using platform::db::Connection;

namespace {
const char* kBlank = "-- blank line --";

// The code is kept in the item's user data and stays with it when it changes lists; saving reads
// it from there, not from the text. The item has no owner until a list takes it.
QListWidgetItem* entry(const QString& text, long code)
{
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, static_cast<qlonglong>(code));
    return item;
}
}  // namespace

DemoSelectOptions DemoSelectOptions::printOptions()
{
    DemoSelectOptions o;
    o.usage = "Move the fields from the left to the right, then move them up and down in the desired order. When you "
              "are finished, click the 'Save' button. The resulting list of fields and their associated values will "
              "be displayed at the top of your exam documents.";
    // Codes above 999 are special fields, 0 is a blank line, and the rest are IDs from DBFields.
    o.caption = [](long code) {
        if (code > 999)
            return szSpecialFieldCaption(code);
        return code == 0 ? QString(kBlank) : GetDBFieldCaptionFromID(code);
    };
    o.offered = [](long code) {
        switch (code) {
        case 1000: return QString("Full Name (Last name, First name)");
        case 1001: return QString("Full Name (First name Last name)");
        default: return szSpecialFieldCaption(code);
        }
    };
    o.saveFailed = [](const QString& why) {
        const QString text = "Error in frmDemoSelect.cmdSave_Click(): " + why;
        ui::MsgBox(text);
        vErrorLog(text);
    };
    return o;
}

bool firstDemographicsList(Connection* cn)
{
    if (!cn)
        cn = printcfg::mainCn();
    if (!cn)
        return false;
    bool ok = false;
    const long n = cn->scalar("select count(*) from tmpltHdrCfg", {}, &ok).toLongLong();
    // A failed count also gives 0, so ok is tested too: an unreadable table must not pass for an
    // empty one.
    return ok && n == 0;
}

frmDemoSelect::frmDemoSelect(QWidget* parent, const DemoSelectOptions& options) : QDialog(parent), mOptions(options)
{
    setObjectName("frmDemoSelect");
    setWindowTitle("Document Headers - Patient Demographics");
    setModal(true);
    const QSize size(twipsToPixels(mOptions.widthTwips), twipsToPixels(mOptions.heightTwips));
    if (mOptions.fixedSize)
        setFixedSize(size);
    else
        resize(size);
    auto* lay = new QGridLayout(this);
    lay->addWidget(new QLabel("Name:", this), 0, 0);
    txtCfgName = new QLineEdit(this);
    txtCfgName->setObjectName("txtCfgName");
    lay->addWidget(txtCfgName, 0, 1, 1, 3);
    lay->addWidget(new QLabel("Available Demographics", this), 1, 0, 1, 2);
    lay->addWidget(new QLabel("Selected Demographics", this), 1, 2);
    lstFields = new QListWidget(this);
    lstFields->setObjectName("lstFields");
    lstChoices = new QListWidget(this);
    lstChoices->setObjectName("lstChoices");
    lay->addWidget(lstFields, 2, 0);
    lay->addWidget(lstChoices, 2, 2);
    // The two lists share the width equally, down to the window's least width.
    lay->setColumnStretch(0, 1);
    lay->setColumnStretch(2, 1);
    const int listLeast = fontMetrics().horizontalAdvance("Selected Demographics") + 24;
    lstFields->setMinimumWidth(listLeast);
    lstChoices->setMinimumWidth(listLeast);
    const auto button = [this](const char* name, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setToolTip(tip);
        // Push buttons in a dialog become the default when focused; switched off here, so Enter
        // still goes to Save, which is made the default below.
        b->setAutoDefault(false);
        return b;
    };
    cmdAdd = button("cmdAdd", ">>", "Add Selected Line");
    cmdRemove = button("cmdRemove", "<<", "Remove Selected Line");
    cmdBlankLine = button("cmdBlankLine", "Blank", "Insert Blank Line");
    auto* mid = new QVBoxLayout;
    mid->addWidget(cmdAdd);
    mid->addWidget(cmdRemove);
    mid->addWidget(cmdBlankLine);
    mid->addStretch(1);
    lay->addLayout(mid, 2, 1);
    cmdUp = button("cmdUp", QString(), "Move Selected Line Up");
    cmdUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    cmdDown = button("cmdDown", QString(), "Move Selected Line Down");
    cmdDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    auto* side = new QVBoxLayout;
    side->addWidget(cmdUp);
    side->addWidget(cmdDown);
    side->addStretch(1);
    lay->addLayout(side, 2, 3);
    auto* usage = new QLabel(mOptions.usage, this);
    usage->setObjectName("lblUsage");
    usage->setWordWrap(true);
    lay->addWidget(usage, 3, 0, 1, 4);
    cmdSave = button("cmdSave", "Save", QString());
    cmdSave->setDefault(true);
    cmdCancel = button("cmdCancel", "Cancel", QString());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdCancel);
    lay->addLayout(buttons, 4, 0, 1, 4);
    for (QPushButton* b : {cmdAdd, cmdRemove, cmdUp, cmdDown})
        b->setEnabled(false);
    // The wrapped instruction needs more lines as the window narrows; the
    // least size is one at which it still has them, so that it never takes
    // its height from the buttons between the lists.
    if (!mOptions.fixedSize) {
        const QSize least = lay->totalMinimumSize();
        setMinimumSize(least.width(), qMax(least.height(), lay->totalHeightForWidth(least.width())));
    }

    connect(cmdAdd, &QPushButton::clicked, this, &frmDemoSelect::cmdAdd_Click);
    connect(cmdRemove, &QPushButton::clicked, this, &frmDemoSelect::cmdRemove_Click);
    connect(cmdBlankLine, &QPushButton::clicked, this, &frmDemoSelect::cmdBlankLine_Click);
    connect(cmdUp, &QPushButton::clicked, this, &frmDemoSelect::cmdUp_Click);
    connect(cmdDown, &QPushButton::clicked, this, &frmDemoSelect::cmdDown_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmDemoSelect::cmdSave_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDemoSelect::cmdCancel_Click);
    connect(lstFields, &QListWidget::itemDoubleClicked, this, [this] { cmdAdd_Click(); });
    connect(lstChoices, &QListWidget::itemDoubleClicked, this, [this] { cmdRemove_Click(); });
    // buttonStates and fillFields set mBusy while they work, and clicks arriving then leave the
    // buttons alone.
    connect(lstFields, &QListWidget::itemClicked, this, [this] {
        if (!mBusy)
            buttonStates(true, true);
    });
    connect(lstChoices, &QListWidget::itemClicked, this, [this] {
        if (!mBusy)
            buttonStates(false, true);
    });
    // textEdited reports typing only, so the setText calls in setID and setFirstCfg do not count
    // as a change.
    connect(txtCfgName, &QLineEdit::textEdited, this, &frmDemoSelect::markChanged);
    // The list composed and not saved: kept in a file at an end of the
    // program that cannot ask, its fields in their order.
    programend::Holder entries;
    // A save or Cancel clears mChanged, so a finished window has nothing left to keep.
    entries.unsaved = [this] { return isVisible() && mChanged; };
    entries.text = [this] {
        QStringList chosen;
        for (int i = 0; i < lstChoices->count(); ++i)
            chosen << "    " + lstChoices->item(i)->text();
        return "List name: " + txtCfgName->text() + "\nFields, in their order:\n" + chosen.join('\n');
    };
    entries.fileStem = [] { return QString("demographics-list"); };
    programend::holdInput(this, entries);
}

// The connection handed over wins; without one the main connection is used, which may be null
// before the log-on, so callers test the result.
Connection* frmDemoSelect::cn() const { return mConnection ? mConnection.get() : printcfg::mainCn(); }

void frmDemoSelect::setFirstCfg(bool value)
{
    mFirstCfg = value;
    if (value) {
        txtCfgName->setText("Standard");
        txtCfgName->setEnabled(false);
        txtCfgName->setStyleSheet("background-color: palette(button);");
    } else {
        txtCfgName->setStyleSheet("background-color: palette(base);");
    }
}

// Must run before display for an existing list, since fillChoices reads the row by mID. The name
// is kept as stored, because saveList compares and writes against it. A name of blanks only counts
// as no name, which lets display open the box for typing.
void frmDemoSelect::setID(long value)
{
    mID = value;
    SQLData q;
    if (cn() && q.SQL(cn(), "select name from TmpltHdrCfg where ID=?", 0, 0, {static_cast<qlonglong>(value)}) &&
        !q.Eof()) {
        mLoadedName = q.Data("name");
        txtCfgName->setText(mLoadedName.toString());
        mNamed = !txtCfgName->text().trimmed().isEmpty();
    }
}

// Starts a fresh session: the flags of the previous one are reset before anything is read. The
// selected list is filled first because fillFields takes its entries out of the available list.
void frmDemoSelect::display(bool modal, bool isNew)
{
    mIsNew = isNew;
    mSavedFirst = false;
    mChanged = false;
    lstChoices->clear();
    // A list that could not be read (said by the query class) is not shown
    // as one without fields, nor offered to be saved so: the window opens
    // when it is read.
    if ((!isNew && !fillChoices()) || !fillFields()) {
        lstChoices->clear();
        lstFields->clear();
        return;
    }
    if (mOptions.saveAfterChange) {
        // A list without a name gets one typed here; the first list is "Standard".
        txtCfgName->setEnabled(!mFirstCfg && !mNamed);
        // Set after the lists are filled; markChanged turns both back at the first change.
        cmdSave->setEnabled(false);
        cmdCancel->setText("Close");
    }
    if (modal) {
        setNormalPointer();
        // Returns only when the window is closed, so the opener can then read ID() and
        // savedFirstList().
        exec();
    } else {
        // Returns at once, but the constructor made the dialog modal, so the other windows stay
        // blocked while it is open.
        show();
    }
}

// Reads the stored codes into the selected list. An absent row counts as an empty list and
// succeeds; only a failed query or read returns false.
bool frmDemoSelect::fillChoices()
{
    SQLData q;
    if (!cn() || !q.SQL(cn(), "select fldlist from TmpltHdrCfg where ID=?", 0, 0, {static_cast<qlonglong>(mID)}))
        return false;
    if (q.Eof())
        return !q.ReadFailed();
    // Two forms are kept: the raw stored value, which saveList hands over as the old one, and
    // mShownList, the codes as shown. A stored "3, 7,,x,1002" shows three entries and gives
    // "3,7,1002". Saving without changes joins the same codes, so the column is not written and
    // the stored text stays as it was; a changed list is written without the "x".
    mLoadedList = q.Data("fldlist");
    const QString list = mLoadedList.toString();
    q.CloseRS();
    QStringList shown;
    for (const QString& piece : list.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const long code = piece.trimmed().toLong(&ok);
        if (!ok) {
            vErrorLog("Error in frmDemoSelect.display: the entry \"" + piece + "\" of demographics list " +
                      QString::number(mID) + " is not a number; it is passed over.");
            continue;
        }
        lstChoices->addItem(entry(mOptions.caption(code), code));
        shown << QString::number(code);
    }
    mShownList = shown.join(',');
    return true;
}

// Offers the special entries first, then the fields of the group "Patients" by ID, and leaves out
// what is already selected. WindowRead gathers whether all reads succeeded, so a partly read list
// is not shown.
bool frmDemoSelect::fillFields()
{
    mBusy = true;
    lstFields->clear();
    Connection* c = cn();
    WindowRead read(c);
    // The two full-name entries need both name fields, hence a count above 1.
    if (c && c->scalar("select count(*) from DBFields where fieldName in('firstName','lastName')").toLongLong() > 1) {
        lstFields->addItem(entry(mOptions.offered(1000), 1000));
        lstFields->addItem(entry(mOptions.offered(1001), 1001));
    }
    lstFields->addItem(entry(mOptions.offered(1002), 1002));
    lstFields->addItem(entry(mOptions.offered(1004), 1004));
    SQLData q;
    if (c && q.SQL(c,
                   "select DBFields.fieldCaption,DBFields.ID from DBFields INNER JOIN DBFieldGroups ON "
                   "DBFields.DBFieldGroupID=DBFieldGroups.DBFieldGroupID Where DBFieldGroups.GroupName='Patients' "
                   "order by DBFields.ID",
                   0))
        for (; !q.Eof(); q.NextRow())
            lstFields->addItem(entry(q.Data("fieldCaption").toString(), static_cast<long>(q.Data("ID").toLongLong())));
    else
        read.ran(false);
    read.ran(!q.ReadFailed());
    // Without a connection a new list still opens, offering just 1002 and 1004; with one, an
    // incomplete read stops the opening.
    if (c && !read.whole()) {
        // Has to be reset on this way out too, or the list clicks would stay ignored.
        mBusy = false;
        return false;
    }
    // Matches by the exact shown text and removes the first hit. takeItem hands over ownership, so
    // the item is deleted here.
    for (int i = 0; i < lstChoices->count(); ++i) {
        const auto found = lstFields->findItems(lstChoices->item(i)->text(), Qt::MatchExactly);
        if (!found.isEmpty())
            delete lstFields->takeItem(lstFields->row(found.first()));
    }
    mBusy = false;
    buttonStates(false, false);
    return true;
}

// Sets the buttons for one of three situations. With fields and selected, an available entry is
// current and only Add is on. With selected alone, a chosen entry is current, and Remove, Up and
// Down depend on it. Anything else, including no current row, turns all four off.
void frmDemoSelect::buttonStates(bool fields, bool selected)
{
    mBusy = true;
    if (fields && selected) {
        cmdAdd->setEnabled(true);
        cmdRemove->setEnabled(false);
        cmdUp->setEnabled(false);
        cmdDown->setEnabled(false);
    } else if (!fields && selected && lstChoices->currentRow() >= 0) {
        const int i = lstChoices->currentRow();
        const bool hasText = !lstChoices->currentItem()->text().isEmpty();
        if (hasText)
            cmdAdd->setEnabled(false);
        cmdRemove->setEnabled(hasText);
        // Of three entries, the first allows only Down, the last only Up, and the middle one both.
        cmdUp->setEnabled(i > 0);
        cmdDown->setEnabled(i < lstChoices->count() - 1);
    } else {
        cmdAdd->setEnabled(false);
        cmdRemove->setEnabled(false);
        cmdUp->setEnabled(false);
        cmdDown->setEnabled(false);
    }
    // A list without entries is disabled as a whole; cmdBlankLine_Click enables the selected one
    // again when it adds a line.
    lstChoices->setEnabled(lstChoices->count() > 0);
    lstFields->setEnabled(lstFields->count() > 0);
    mBusy = false;
}

// Called by each handler that alters the list and by typing in the name box; it also reverses the
// Save and "Close" states that display sets under saveAfterChange.
void frmDemoSelect::markChanged()
{
    mChanged = true;
    cmdSave->setEnabled(true);
    cmdCancel->setText("Cancel");
}

// Moves the current available entry to the end of the selected list. The item itself changes owner
// and so keeps its code.
void frmDemoSelect::cmdAdd_Click()
{
    QListWidgetItem* item = lstFields->currentItem();
    if (!item || !item->isSelected() || item->text().isEmpty())
        return;
    const int at = lstFields->row(item);
    lstFields->takeItem(at);
    lstChoices->addItem(item);
    lstChoices->setCurrentRow(-1);
    buttonStates(true, false);
    if (lstFields->count() == 0) {
        lstFields->setCurrentRow(-1);
    } else {
        // Selects the entry that moved into the gap, so repeated clicks work down the list. When
        // the last of five (row 4) is taken, four remain and row 3 is chosen.
        lstFields->setCurrentRow(std::min(at, lstFields->count() - 1));
        // buttonStates has just turned Add off, so it is switched on for the new current entry.
        cmdAdd->setEnabled(true);
    }
    markChanged();
}

// The reverse of cmdAdd_Click: the entry goes to the end of the available list with the text it
// carries, not back to its former place.
void frmDemoSelect::cmdRemove_Click()
{
    QListWidgetItem* item = lstChoices->currentItem();
    if (!item || !item->isSelected() || item->text().isEmpty())
        return;
    const int at = lstChoices->row(item);
    lstChoices->takeItem(at);
    if (item->data(Qt::UserRole).toLongLong() != 0)
        lstFields->addItem(item);
    else
        delete item;  // a blank line is dropped, not offered
    // Clears the left selection, so that only one list has a current entry for the buttons to act
    // on.
    lstFields->setCurrentRow(-1);
    buttonStates(false, false);
    if (lstChoices->count() == 0) {
        lstChoices->setCurrentRow(-1);
    } else {
        lstChoices->setCurrentRow(std::min(at, lstChoices->count() - 1));
        buttonStates(false, true);
    }
    markChanged();
}

// Makes a new item on each click, so a list can hold several blank lines. It goes below the
// selected entry, or to the end when none is selected.
void frmDemoSelect::cmdBlankLine_Click()
{
    auto* item = entry(kBlank, 0);
    const int at = lstChoices->currentRow();
    if (at >= 0 && lstChoices->currentItem()->isSelected())
        lstChoices->insertItem(at + 1, item);
    else
        lstChoices->addItem(item);
    // The selected list takes lines again once a blank one is there.
    lstChoices->setEnabled(lstChoices->count() > 0);
    lstFields->setEnabled(lstFields->count() > 0);
    markChanged();
}

void frmDemoSelect::cmdUp_Click()
{
    const int i = lstChoices->currentRow();
    // Covers both the top row and no current row (-1).
    if (i <= 0)
        return;
    QListWidgetItem* item = lstChoices->takeItem(i);
    lstChoices->insertItem(i - 1, item);
    // Taking the item out moves the current row, so it is set again; the next click then moves the
    // same entry on.
    lstChoices->setCurrentRow(i - 1);
    buttonStates(false, true);
    markChanged();
}

void frmDemoSelect::cmdDown_Click()
{
    const int i = lstChoices->currentRow();
    // Nothing to do without a current row or at the last one; with three entries, row 2 stops
    // here.
    if (i < 0 || i >= lstChoices->count() - 1)
        return;
    QListWidgetItem* item = lstChoices->takeItem(i);
    lstChoices->insertItem(i + 1, item);
    lstChoices->setCurrentRow(i + 1);
    buttonStates(false, true);
    markChanged();
}

// Does the writing for cmdSave_Click and relies on it for an open connection and a running
// transaction: it commits and rolls back nothing itself. Any false return means the caller must
// undo what was already written, such as an inserted list whose printconfig updates failed.
bool frmDemoSelect::saveList(const QString& fldlist, bool& first, QString& why, QStringList& elsewhere)
{
    Connection* c = cn();
    const auto run = [&](const QString& sql, const QVariantList& params, long* affected = nullptr) {
        if (c->execute(sql, params, affected))
            return true;
        why = c->lastError();
        return false;
    };
    // Both flags are needed: editing an existing list never touches the exam configurations below.
    first = mIsNew && mFirstCfg;
    long id = mID;
    bool insert = mIsNew;
    if (mIsNew) {
        // With rows 1 to 3 already stored and a counter giving 1, numbers are drawn until 4 is
        // free. The guard limits this to 1000 further draws.
        id = lGetNextID(c, "tmpltHdrCfg", false);
        // A list stored without the counter (a seeded one) keeps its number: the counter moves past it.
        for (int guard = 0; id > 0 && guard < 1000 &&
                            c->scalar("select count(*) from tmpltHdrCfg where ID=?", {static_cast<qlonglong>(id)})
                                    .toLongLong() > 0;
             ++guard)
            id = lGetNextID(c, "tmpltHdrCfg", false);
        if (id <= 0) {
            why = "unable to take a new number for table tmpltHdrCfg.";
            return false;
        }
    } else {
        // Only the name or the entries changed here, each while the row still
        // holds what was shown: another workstation's change stays.
        QList<records::ColumnChange> changes;
        if (!records::sameStoredValue(mLoadedName, txtCfgName->text()))
            changes << records::ColumnChange{"name", mLoadedName, txtCfgName->text(), 1};
        // Compared with the codes as shown, not with the raw value, so mere differences in spacing
        // are no change.
        if (fldlist != mShownList)
            changes << records::ColumnChange{"fldlist", mLoadedList, fldlist, 1};
        QString error;
        switch (records::writeChangedColumns(c, "tmpltHdrCfg", "ID", static_cast<qlonglong>(id), changes, &elsewhere,
                                             nullptr, nullptr, &error)) {
        case records::ChangeOutcome::Written:
            break;
        case records::ChangeOutcome::NoRow:
            // A list whose row is gone is stored again under its number.
            insert = true;
            break;
        // Leaves why empty; the caller recognises this case by the column names in elsewhere.
        case records::ChangeOutcome::ChangedElsewhere:
            return false;
        case records::ChangeOutcome::Failed:
            why = error;
            return false;
        }
    }
    // Used for a new list under its drawn number and for a vanished row under its old one.
    if (insert && !run("insert into tmpltHdrCfg (ID, name, fldlist) values (?,?,?)",
                       {static_cast<qlonglong>(id), txtCfgName->text(), fldlist}))
        return false;
    if (first) {
        // The first list heads the exam configurations; the others show none.
        // The exam configurations take the list's own number (1 in the design
        // only because the counter handed out 1 there).
        SQLData q;
        if (!q.SQL(c, "select printCfgID, description from printconfig order by printCfgID", 0)) {
            why = "unable to open table printcfg.";
            return false;
        }
        // The rows are copied and the query closed before the updates run on the same connection.
        QList<QPair<qlonglong, bool>> rows;
        for (; !q.Eof(); q.NextRow())
            rows << qMakePair(q.Data("printCfgID").toLongLong(),
                              q.Data("description").toString().contains("Exam", Qt::CaseInsensitive));
        q.CloseRS();
        // The match ignores case: a description "Follow-up exam" gets the list's number, "Letter"
        // gets 0.
        for (const auto& r : rows)
            if (!run("update printconfig set tmpltHdrCfg=? where printCfgID=?",
                     {r.second ? static_cast<qlonglong>(id) : 0LL, r.first}))
                return false;
        // Configuration 1 takes the list whatever its description; this must follow the loop,
        // which may have set it to 0.
        if (!run("update printconfig set tmpltHdrCfg=? where printCfgID=1", {static_cast<qlonglong>(id)}))
            return false;
        if (!gSetValue(c, "ProgUtils", "HeaderCfgExists", "True")) {
            why = c->lastError();
            return false;
        }
    }
    // Taken over only after every write succeeded, though the commit is still to come; the caller
    // restores the old number if that fails.
    mID = id;
    return true;
}

// Checks the input first, then stores everything in one transaction and closes only on success. On
// failure the list, the changed mark and the old ID remain, so the user can try again.
void frmDemoSelect::cmdSave_Click()
{
    if (lstChoices->count() == 0) {
        ui::MsgBox("Please compose a list of fields before attempting Save operation.");
        return;
    }
    if (txtCfgName->text().trimmed().isEmpty()) {
        ui::MsgBox("Please enter a name for this list before attempting Save operation.");
        txtCfgName->setStyleSheet("background-color: palette(base);");
        // The box may be locked, so it is opened for typing before it gets the focus.
        txtCfgName->setEnabled(true);
        txtCfgName->setFocus();
        return;
    }
    // The row order becomes the stored order: code 1000, a blank line and field 12 give
    // "1000,0,12".
    QStringList codes;
    for (int i = 0; i < lstChoices->count(); ++i)
        codes << QString::number(lstChoices->item(i)->data(Qt::UserRole).toLongLong());
    Connection* c = cn();
    QString why;
    bool first = false;
    const long before = mID;
    bool stored = false;
    QStringList elsewhere;
    if (!c || c->State() != 1) {
        why = "unable to open table tmpltHdrCfg.";
    } else if (c->beginTransaction()) {
        // The commit is tried only after all writes succeeded, and a failed commit is handled like
        // a failed write.
        stored = saveList(codes.join(','), first, why, elsewhere) && c->commitTransaction();
        if (!stored) {
            // saveList gives its own reason where it has one; otherwise the connection's last
            // error is read, before the rollback runs on it.
            if (why.isEmpty())
                why = c->lastError();
            c->rollbackTransaction();
        }
    } else {
        why = c->lastError();
    }
    if (!stored) {
        // Nothing was stored; the form stays open with the user's list.
        mID = before;
        // A conflict with another workstation is told here in detail; other failures go to the
        // opener's saveFailed.
        if (!elsewhere.isEmpty()) {
            QStringList names;
            for (const QString& column : elsewhere)
                names << (column == "name" ? "its name" : "its selected demographics");
            ui::MsgBox("The demographics list \"" + mLoadedName.toString() + "\" was not saved: " + names.join(" and ") +
                           (names.size() == 1 ? " was" : " were") +
                           " changed on another workstation since this window showed it.\r\n\r\nClose this window "
                           "and open the list again to see what is stored there.",
                       ui::OKOnly | ui::Exclamation, "Demographics List Changed");
        } else if (mOptions.saveFailed) {
            mOptions.saveFailed(why);
        }
        return;
    }
    // Cleared before hiding, as the list is now stored and no longer counts as unsaved input.
    mChanged = false;
    hide();
    mSavedFirst = first;
    // mID already holds the new number here. The first list is not announced this way; its opener
    // learns of it from savedFirstList().
    if (!first && mIsNew)
        emit sendMessage("new TmpltHdrCfg added", QString::number(mID));
    emit saved();
    // Comes last, so a modal display returns only after both signals have been sent.
    accept();
}

void frmDemoSelect::cmdCancel_Click()
{
    mChanged = false;
    // Tells the opener that no list was chosen. setID is needed again before an existing list is
    // shown in this form.
    mID = -1;
    reject();
}
