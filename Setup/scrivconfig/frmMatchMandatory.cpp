/*
 * Pairs the columns of an external table with the fields the program knows, in one modal window
 * that runs two phases over the same lists and grid. display() loads the mandatory fields against
 * the outside columns; an accepted OK hands a final field list to the update object, then refills
 * the window with the leftover columns against the known optional fields. A second accepted OK
 * rewrites that list, signals matchingDone and closes. mMandatoryDone says which phase is on, and
 * mChoices remembers picks by row. The update must be given through setMyUpdate before display().
 * Unattended runs feed the same handlers from scripted answers.
 */
#include "frmMatchMandatory.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ScriptedEntry.h"
#include "CKZVDBUpdate.h"
#include "PracticeDatabase.h"
#include "mainModule.h"
#include "modHelp.h"
#include "ui.h"

namespace {
// The window that display() is running, or null when there is none. It is a plain pointer without
// ownership, so closeEvent, display() and the destructor each reset it.
frmMatchMandatory* gShown = nullptr;

// Twips as the form was laid out, in pixels at the usual 15 twips a pixel.
int twips(int t) { return t / 15; }

// Finds the first field with exactly this name, case included. The result points into the list
// itself, so it holds good only while that list exists and is not changed. A null list and an
// unknown name both give null.
const fieldStructure* fieldNamed(const FieldCollection& list, const QString& name)
{
    if (list)
        for (const fieldStructure& f : *list)
            if (f.FieldName == name)
                return &f;
    return nullptr;
}
}  // namespace

// Widgets get this dialog as parent, so Qt deletes them with it. The lists stay empty here,
// because their contents depend on the update object and are filled by display().
frmMatchMandatory::frmMatchMandatory(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmMatchMandatory");
    setWindowTitle("Mandatory Fields");
    setModal(true);
    lstMissedMandatory = new QListWidget(this);
    lstMissedMandatory->setObjectName("lstMissedMandatory");
    lstNewExternalFlds = new QListWidget(this);
    lstNewExternalFlds->setObjectName("lstNewExternalFlds");
    lblInstruction = new QLabel(
        "Click the field name from the list on the left above, then click on its match or counterpart from the list on "
        "the right. Your choice will appear in the grid below. When you are satisfied with your choices, press the OK "
        "button. ",
        this);
    lblInstruction->setWordWrap(true);
    // Column 0 is the row number, column 1 the field to be matched and column 2 its match. Grid
    // row r belongs to row r of the left list, and the handlers rely on that.
    grid1 = new QTableWidget(0, 3, this);
    grid1->setObjectName("grid1");
    grid1->setHorizontalHeaderLabels({"No.", "KZV Field", "External Field"});
    grid1->verticalHeader()->hide();
    grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid1->setSelectionMode(QAbstractItemView::NoSelection);
    cmdMatchOK = new QPushButton("&OK", this);
    cmdMatchOK->setObjectName("cmdMatchOK");
    cmdGODB = new QPushButton("Clo&se", this);
    cmdGODB->setObjectName("cmdGODB");
    cmdCancel = new QPushButton("&Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdExplanation = new QPushButton("&Huh?...", this);
    cmdExplanation->setObjectName("cmdExplanation");
    cmdHelp = new QPushButton("&Help...", this);
    cmdHelp->setObjectName("cmdHelp");

    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel("Mandatory Fields", this), 0, 0);
    lists->addWidget(new QLabel("Fields from External Database", this), 0, 1);
    lists->addWidget(lstMissedMandatory, 1, 0);
    lists->addWidget(lstNewExternalFlds, 1, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdMatchOK, cmdGODB, cmdCancel, cmdExplanation, cmdHelp})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addWidget(lblInstruction);
    layout->addWidget(grid1);
    layout->addLayout(buttons);
    // The three columns need 4800 twips, which is 320 pixels, plus 60 for frame and margins: 380
    // wide.
    resize(twips(400 + 2200 + 2200) + 60, 480);

    connect(lstMissedMandatory, &QListWidget::itemClicked, this, [this] { lstMissedMandatory_Click(); });
    // A row chosen by keys counts as a click; the current row that the list
    // takes by itself when it gets the focus (unselected) does not.
    connect(lstMissedMandatory, &QListWidget::itemSelectionChanged, this, [this] {
        if (!lstMissedMandatory->selectedItems().isEmpty())
            lstMissedMandatory_Click();
    });
    connect(lstNewExternalFlds, &QListWidget::itemClicked, this, [this] { lstNewExternalFlds_Click(); });
    connect(cmdMatchOK, &QPushButton::clicked, this, [this] { cmdMatchOK_Click(); });
    connect(cmdGODB, &QPushButton::clicked, this, [this] { cmdGODB_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // mMandatoryDone doubles as the message number, so the button explains whichever phase is on.
    connect(cmdExplanation, &QPushButton::clicked, this, [this] { showMessage(mMandatoryDone); });
    connect(cmdHelp, &QPushButton::clicked, this, [] { vShowHelp(43, false); });
}

frmMatchMandatory::~frmMatchMandatory()
{
    disconnectUpdate();
    if (gShown == this)
        gShown = nullptr;
}

frmMatchMandatory* frmMatchMandatory::instance() { return gShown; }

void frmMatchMandatory::setMyUpdate(CKZVDBUpdate* update)
{
    // The old connections go first; otherwise setting the same update twice would show each of its
    // messages in two boxes. Passing null just detaches the window.
    disconnectUpdate();
    mUpdate = update;
    if (!update)
        return;
    // A damaged database's words (an update refused) end with the older backups and the
    // commands, after an empty line: in the box's detail, which scrolls.
    auto box = [](const QString& text) {
        const platform::db::DamagedDatabaseMessage shown = platform::db::boxAndDetailOf(text);
        ui::MsgBox(shown.text, ui::OKOnly, QString(), shown.detail);
    };
    mUpdateConnections << connect(update, &CKZVDBUpdate::SendMessage, this, box)
                       << connect(update, &CKZVDBUpdate::SystemException, this, box);
}

void frmMatchMandatory::disconnectUpdate()
{
    // The generator's later messages (a generation run) belong to the wizard window, not here.
    for (const QMetaObject::Connection& c : mUpdateConnections)
        disconnect(c);
    // With the list emptied, a repeated call does nothing, which matters because closing,
    // display() and the destructor all come through here.
    mUpdateConnections.clear();
}

QString frmMatchMandatory::cell(int row, int column) const
{
    // A cell that was never set has no item in the table and reads as empty text, the same as a
    // row without a match.
    const QTableWidgetItem* item = grid1->item(row, column);
    return item ? item->text() : QString();
}

void frmMatchMandatory::setCell(int row, int column, const QString& text)
{
    // An existing item is reused; a new one becomes the table's property.
    if (QTableWidgetItem* item = grid1->item(row, column))
        item->setText(text);
    else
        grid1->setItem(row, column, new QTableWidgetItem(text));
}

// Starts the first phase from nothing, so a second display() does not inherit picks or an earlier
// acceptance. Without an update or mandatory fields the left list and grid stay empty, and OK then
// passes with no pairs.
void frmMatchMandatory::loadGridLists()
{
    mMandatoryDone = 0;
    mChangeMade = false;
    mAccepted = false;
    // The division drops the remainder: 400 twips give 26 pixels and 2200 give 146.
    grid1->setColumnWidth(0, twips(400));
    grid1->setColumnWidth(1, twips(2200));
    grid1->setColumnWidth(2, twips(2200));
    grid1->setRowCount(0);
    lstMissedMandatory->clear();
    lstNewExternalFlds->clear();
    const FieldCollection mandatory = mUpdate ? mUpdate->MandatoryFields() : FieldCollection();
    if (mandatory)
        for (const fieldStructure& f : *mandatory) {
            lstMissedMandatory->addItem(f.FieldName);
            const int row = grid1->rowCount();
            grid1->insertRow(row);
            setCell(row, 0, QString::number(row + 1));
            setCell(row, 1, f.FieldName);
            setCell(row, 2, QString());
        }
    // Indexed by left row, holding the chosen right row, with -1 for no choice. The size is one
    // more than the list, so it has an entry even when the list is empty.
    mChoices = QList<int>(lstMissedMandatory->count() + 1, -1);
    lstNewExternalFlds->addItems(mOutsideFields);
    // The right list stays locked until a left row is picked, since a match needs a row to go to.
    lstNewExternalFlds->setEnabled(false);
}

void frmMatchMandatory::lstMissedMandatory_Click()
{
    lstNewExternalFlds->setEnabled(true);
}

// Writes the picked name beside the current left row and remembers its index. With left row 2 and
// right row 5, cell (2, 2) gets the name and mChoices[2] becomes 5. Picking again overwrites both.
void frmMatchMandatory::lstNewExternalFlds_Click()
{
    const int left = lstMissedMandatory->currentRow();
    const int right = lstNewExternalFlds->currentRow();
    if (left < 0 || right < 0 || left >= grid1->rowCount())
        return;
    setCell(left, 2, lstNewExternalFlds->item(right)->text());
    if (left < mChoices.size())
        mChoices[left] = right;
}

// Puts the user back on a refused row. The right list loses its current row too, so the old pick
// cannot be applied to this row without a new choice.
void frmMatchMandatory::selectRow(int row)
{
    lstMissedMandatory->setCurrentRow(row);
    lstNewExternalFlds->clearSelection();
    lstNewExternalFlds->setCurrentRow(-1);
}

void frmMatchMandatory::cmdMatchOK_Click()
{
    if (mMandatoryDone != 0)
        checkOtherMatches();
    else
        checkMandatoryMatches();
}

// Ends the first phase: every row must have a match and no outside column may serve twice. Nothing
// reaches the update until all rows have passed, so a refusal leaves its field list untouched.
bool frmMatchMandatory::checkMandatoryMatches()
{
    const int rows = grid1->rowCount();
    for (int r = 0; r < rows; ++r)
        if (cell(r, 2).isEmpty()) {
            ui::MsgBox("You have not chosen a match for " + cell(r, 1) + ".", ui::OKOnly + ui::Exclamation);
            selectRow(r);
            return false;
        }
    // Every row is checked afresh on each "&OK": the middle column keeps the
    // program's field names, so a refused try leaves nothing half-accepted.
    const FieldCollection mandatory = mUpdate ? mUpdate->MandatoryFields() : FieldCollection();
    QStringList accepted;
    QList<QPair<QString, QString>> pairs;
    for (int r = 0; r < rows; ++r) {
        const fieldStructure* f = fieldNamed(mandatory, cell(r, 1));
        if (!f)
            continue;
        const QString outside = cell(r, 2);
        if (accepted.contains(outside)) {
            ui::MsgBox("You cannot use the same field name twice. Please try again.", ui::OKOnly);
            selectRow(r);
            setCell(r, 2, QString());
            // The cell and its remembered index are cleared together, because loadNonMandatory
            // uses the indexes to tell which columns are used up.
            if (r < mChoices.size())
                mChoices[r] = -1;
            return false;
        }
        accepted << outside;
        pairs << qMakePair(f->FieldName, outside);
    }
    auto final = newFieldCollection();
    if (mandatory)
        for (const fieldStructure& f : *mandatory) {
            if (f.FieldName.isEmpty())
                continue;
            // Works on a copy, so the update's mandatory definitions stay as they were. The copy
            // keeps the program's name and carries the outside column in nameTranslation.
            fieldStructure copy = f;
            for (const auto& [name, outside] : pairs)
                if (name == f.FieldName)
                    copy.nameTranslation = outside;
            final->append(copy);
        }
    // Every outside column no mandatory field took becomes a text field of its
    // own name, unless a mandatory field already has that name (mapped to
    // another column): the new table cannot hold the name twice.
    for (const QString& column : mOutsideFields) {
        // Say LastName is mapped to Surname and the table also has LastName and City. Surname is
        // taken as a translation and LastName as a field name; only City is added. Fields added in
        // this loop count too, so a column listed twice is added once.
        bool taken = false;
        for (const fieldStructure& f : *final)
            if ((f.nameTranslation.isEmpty() ? f.FieldName : f.nameTranslation) == column || f.FieldName == column)
                taken = true;
        if (taken)
            continue;
        fieldStructure f;
        f.FieldName = column;
        f.fieldCaption = column;
        f.nameTranslation.clear();
        f.dataType = "dbText";
        f.maxLength = 50;
        f.displayType = "text";
        f.required = 0;
        f.Code = 1;
        f.indexed = 0;
        final->append(f);
    }
    // This has to come before loadNonMandatory, which reads the final fields back from the update.
    mUpdate->setFinalFields(final);
    mMandatoryDone = 1;
    loadNonMandatory();
    showMessage(1);
    return true;
}

// Turns the window round for the second phase: unused outside columns move to the left, and known
// optional fields fill the right.
void frmMatchMandatory::loadNonMandatory()
{
    // The counts and column names are taken before anything is cleared, because both lists are
    // about to be reused and mChoices still refers to their old rows.
    const int n = lstMissedMandatory->count();
    const int m = lstNewExternalFlds->count();
    QStringList outside;
    for (int i = 0; i < m; ++i)
        outside << lstNewExternalFlds->item(i)->text();
    grid1->clearContents();
    grid1->setRowCount(0);
    lstMissedMandatory->clear();
    for (int i = 0; i < m; ++i) {
        bool chosen = false;
        for (int k = 0; k < n && k < mChoices.size(); ++k)
            if (mChoices[k] == i)
                chosen = true;
        // A column whose name a mandatory field holds is not one of the new fields.
        const fieldStructure* own = fieldNamed(mUpdate->FinalFields(), outside[i]);
        // Final fields made from a mandatory field carry a translation, while plain text columns
        // have none. So a leftover City stays on offer, but a column called LastName is left out
        // when the mandatory LastName was mapped elsewhere.
        if (chosen || (own && !own->nameTranslation.isEmpty()))
            continue;
        lstMissedMandatory->addItem(outside[i]);
        const int row = grid1->rowCount();
        grid1->insertRow(row);
        setCell(row, 0, QString::number(row + 1));
        setCell(row, 1, outside[i]);
        setCell(row, 2, QString());
    }
    lstNewExternalFlds->clear();
    for (const FieldCollection& list : {mUpdate->SuggestedFields(), mUpdate->OtherFields()})
        if (list)
            for (const fieldStructure& f : *list)
                lstNewExternalFlds->addItem(f.FieldName);
    lstNewExternalFlds->setEnabled(false);
    // The first phase's indexes mean nothing for the new lists, so they are replaced by a fresh
    // set of -1.
    mChoices = QList<int>(lstMissedMandatory->count() + 1, -1);
}

// Ends the second phase. Matches are optional here, so each unmatched row gets a question: Yes
// goes on to the next row, No returns to this one, and Cancel closes the window. With no leftover
// columns it succeeds at once.
bool frmMatchMandatory::checkOtherMatches()
{
    const int rows = grid1->rowCount();
    for (int r = 0; r < rows; ++r) {
        if (!cell(r, 2).isEmpty())
            continue;
        const int answer = ui::MsgBox("You have not chosen a match for " + cell(r, 1) + ". Continue?",
                                      ui::YesNoCancel + ui::Question);
        if (answer == ui::No) {
            selectRow(r);
            return false;
        }
        if (answer != ui::Yes) {
            cmdCancel_Click();
            return false;
        }
    }
    // A known field may stand for one outside column only, and never beside a
    // column of its own name: the new table would get the column twice.
    const FieldCollection final = mUpdate->FinalFields();
    QStringList chosen;
    for (int r = 0; r < rows; ++r) {
        const QString known = cell(r, 2);
        if (known.isEmpty())
            continue;
        // Matching Town to City is refused if another row has City already or the final list holds
        // a separate City field. Matching the column City to the known City is allowed, because
        // the field found is the row's own.
        bool clash = chosen.contains(known);
        if (final)
            for (const fieldStructure& f : *final)
                if (f.FieldName == known && f.FieldName != cell(r, 1))
                    clash = true;
        if (clash) {
            ui::MsgBox("You cannot use the same field name twice. Please try again.", ui::OKOnly);
            selectRow(r);
            setCell(r, 2, QString());
            return false;
        }
        chosen << known;
    }
    // Rewriting starts after all rows have passed the check. That also keeps one row's new name
    // from being mistaken for another row's outside column.
    for (int r = 0; r < rows; ++r) {
        const QString outside = cell(r, 1);
        const QString known = cell(r, 2);
        if (known.isEmpty() || !final)
            continue;  // an unmatched row keeps its text field
        for (fieldStructure& f : *final) {
            if (f.FieldName != outside)
                continue;
            // The known definition comes from the generator's own record.
            const fieldStructure* def = fieldNamed(mUpdate->SuggestedFields(), known);
            if (!def)
                def = fieldNamed(mUpdate->OtherFields(), known);
            // Town matched to City becomes a field named and captioned City, translated to Town,
            // with the remaining properties taken from the known definition.
            fieldStructure taken = def ? *def : fieldStructure();
            taken.FieldName = known;
            taken.fieldCaption = known;
            taken.nameTranslation = outside;
            // Assigning through the reference changes the list obtained from the update; no
            // setFinalFields call follows, so the result depends on that list being the update's
            // own.
            f = taken;
            break;
        }
        // The row now reads as in the first phase, with the program's name in the middle and the
        // outside column on the right.
        setCell(r, 1, known);
        setCell(r, 2, outside);
    }
    // Must be set before cmdGODB_Click, which treats the close as an acceptance only when it finds
    // this flag.
    mChangeMade = true;
    cmdGODB_Click();
    return true;
}

// Zero explains the mandatory phase; any other number explains the optional one.
void frmMatchMandatory::showMessage(short message)
{
    const QString cr = "\r";
    QString text;
    if (message == 0)
        text = "Scrivana needs certain fields in order to function. You have selected an external datasource, and "
               "Scrivana cannot identify the fields it needs in the data source. " +
               cr + cr + "Please use the \"Mandatory Fields\" window to either identify " +
               "corresponding fields in your external data source, " +
               "or use the \"Back\" buttons to create a new database " + "which has all the mandatory fields." + cr +
               cr + "If you are unable to match all the mandatory fields now, you may be able to " +
               "create a new database and import records from your external data source later, " +
               "providing values for the required fields.";
    else
        text = "The mandatory field matching part of the setup process has been completed. " + cr + cr +
               "The external database table to which Scrivana is currently connecting " +
               "contains fields other than those needed by Scrivana. However, " +
               "Scrivana will function far more intelligently if it is able to match those fields with " +
               "fields which are already known and understood by the Scrivana program. " + cr + cr +
               "Currently being displayed in the Mandatory Fields window are non-mandatory fields to be matched. " +
               "Please follow the same process to match unknown fields on the left with known field names on the "
               "right. " +
               "Scrivana will then be able to process the unknown field names in known ways.";
    ui::MsgBox(text, ui::OKOnly);
}

// The signal goes out before close(), because closeEvent clears mChangeMade and drops the update's
// connections. Pressed before the second phase is accepted, the button closes the window and
// display() returns false.
void frmMatchMandatory::cmdGODB_Click()
{
    if (mChangeMade) {
        mAccepted = true;
        emit matchingDone();
    }
    close();
}

// Leaves mAccepted false, so display() reports no match. Final fields already handed over by the
// first phase are not taken back.
void frmMatchMandatory::cmdCancel_Click()
{
    mMandatoryDone = 0;
    close();
}

void frmMatchMandatory::closeEvent(QCloseEvent* e)
{
    // mAccepted is left out of this reset on purpose of order: display() reads it after the window
    // has closed.
    mMandatoryDone = 0;
    mChangeMade = false;
    disconnectUpdate();
    if (gShown == this)
        gShown = nullptr;
    QDialog::closeEvent(e);
}

// Runs the whole matching and returns true only if the second phase was accepted. The explanation
// appears before the window does, and instance() answers null until that box is gone.
bool frmMatchMandatory::display()
{
    loadGridLists();
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    showMessage(mMandatoryDone);
    gShown = this;
    exec();
    // Repeats the clean-up of closeEvent, so it also holds if the dialog ends without a close
    // event.
    gShown = nullptr;
    disconnectUpdate();
    return mAccepted;
}

void frmMatchMandatory::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    scheduleScriptedEntry();
}

void frmMatchMandatory::scheduleScriptedEntry()
{
    ui::scheduleScriptedEntry(this, mScriptScheduled, [this] { runScriptedEntry(); });
}

// Plays one phase from the answers. "LastName=Surname" followed by "OK" makes one pair and presses
// OK; the next phase takes its own lines. The first line without "=" ends the pairs.
void frmMatchMandatory::runScriptedEntry()
{
    // "left=right" lines, one a pair, then the button to press ("OK" when the answers end).
    const QStringList buttons{"OK", "Close", "Cancel"};
    QStringList pairs;
    QString line, button;
    bool any = false;
    while (ui::nextScriptedAnswer(line)) {
        any = true;
        if (!line.contains('=')) {
            button = line;
            break;
        }
        pairs << line;
    }
    // No answers left at all means Cancel, so an unattended run cannot wait here for input. Pairs
    // without a button line still press OK.
    if (!any) {
        ui::recordTranscript("Form", windowTitle(), "", buttons, "Cancel");
        cmdCancel->click();
        return;
    }
    for (const QString& pair : pairs) {
        const QString left = pair.section('=', 0, 0).trimmed();
        // Everything after the first "=" belongs to the right name, so "A=B=C" pairs A with "B=C".
        const QString right = pair.section('=', 1).trimmed();
        // This match ignores case. A pair with a name missing from either list is skipped, yet
        // still appears in the transcript.
        const auto l = lstMissedMandatory->findItems(left, Qt::MatchFixedString);
        const auto r = lstNewExternalFlds->findItems(right, Qt::MatchFixedString);
        if (l.isEmpty() || r.isEmpty())
            continue;
        lstMissedMandatory->setCurrentItem(l.first());
        // The click handlers are called directly, so a scripted pair takes the same path as a
        // user's and fills the grid and mChoices alike.
        lstMissedMandatory_Click();
        lstNewExternalFlds->setCurrentItem(r.first());
        lstNewExternalFlds_Click();
    }
    // OK is the default: an empty or unfamiliar button line presses it too.
    QPushButton* target = cmdMatchOK;
    QString pressed = "OK";
    const QString wanted = QString(button).remove('&').trimmed();
    if (wanted.compare("Close", Qt::CaseInsensitive) == 0) {
        target = cmdGODB;
        pressed = "Close";
    } else if (wanted.compare("Cancel", Qt::CaseInsensitive) == 0) {
        target = cmdCancel;
        pressed = "Cancel";
    }
    // Recorded before the click, since the click may open message boxes or close the window.
    ui::recordTranscript("Form", windowTitle(), pairs.join("\n"), buttons, pressed);
    // The click runs handlers that can close the window, so the guarded pointer is tested before
    // the object is used again.
    QPointer<frmMatchMandatory> self(this);
    target->click();
    // A refused try or the second phase is followed by the next scripted entry.
    if (self && self->isVisible())
        self->scheduleScriptedEntry();
}
