/*
 * Lets the user pick a system field, a row of sysFldID that ties a display text to a table and a
 * field or value, and put it in parentheses into the customizer's text; rows can also be made and
 * changed here. setValues must run first, as it fills the lists. One tab selects by name, the
 * other by source, and a choice on either is carried to the other: a table fills the field list,
 * and a field looks up its row. mQuiet silences the handlers while lists are filled, and mBusy
 * stops the two tabs from answering each other endlessly.
 */
#include "frmSysFldEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "CScrivforgeVars.h"
#include "Connection.h"
#include "Module1.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "modEditorRows.h"
#include "modHelp.h"
#include "ui.h"
#include "ProgramEnd.h"

using namespace scrivforge;

namespace {
// Stands last in the Literal list. Choosing it normally finds no stored row, which puts the window
// in its Create state.
const char kNewLiteral[] = "New Literal Field...";

QPushButton* sysFldMakeButton(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // A button in a dialog is an auto-default button unless told otherwise, and Enter in an entry
    // field would then click one of them.
    b->setAutoDefault(false);
    return b;
}

QLabel* makeLabel(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}
}  // namespace

frmSysFldEdit::frmSysFldEdit(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSysFldEdit");
    setWindowTitle("System Fields");
    auto* top = new QVBoxLayout(this);
    ssatSource = new QTabWidget(this);
    ssatSource->setObjectName("ssatSource");
    top->addWidget(ssatSource);

    auto* select = new QWidget;
    select->setObjectName("SSActiveTabPanelByName");
    auto* sf = new QFormLayout(select);
    cboSysFieldname = new QComboBox(select);
    cboSysFieldname->setObjectName("cboSysFieldname");
    // The filter lets eventFilter read the names again when the user turns to the box after a
    // failed read.
    cboSysFieldname->installEventFilter(this);
    txtTablename = new QLineEdit(select);
    txtTablename->setObjectName("txtTablename");
    txtTablename->setReadOnly(true);
    txtFieldname = new QLineEdit(select);
    txtFieldname->setObjectName("txtFieldname");
    txtFieldname->setReadOnly(true);
    lblSysFieldnameC = makeLabel(select, "lblSysFieldnameC", "Name:");
    lblTablenameC = makeLabel(select, "lblTablenameC", "Source Table:");
    lblFieldnameC = makeLabel(select, "lblFieldnameC", "Source Field:");
    sf->addRow(lblSysFieldnameC, cboSysFieldname);
    sf->addRow(lblTablenameC, txtTablename);
    sf->addRow(lblFieldnameC, txtFieldname);
    cmdUse = sysFldMakeButton(select, "cmdUse", "Use");
    sf->addRow(QString(), cmdUse);
    ssatSource->addTab(select, "Select");

    auto* edit = new QWidget;
    edit->setObjectName("SSActiveTabPanelBySource");
    auto* ef = new QFormLayout(edit);
    cboTablename = new QComboBox(edit);
    cboTablename->setObjectName("cboTablename");
    cboTablename->setToolTip("The Table containing the desired Source Field. ");
    cboFieldname = new QComboBox(edit);
    cboFieldname->setObjectName("cboFieldname");
    // Editable so that the name of a new literal can be typed over the entry. NoInsert keeps typed
    // text out of the list; Create and Save read it through currentText.
    cboFieldname->setEditable(true);
    cboFieldname->setInsertPolicy(QComboBox::NoInsert);
    cboFieldname->setToolTip("The Field containing the information to replace this System Field.");
    txtSysFieldname = new QLineEdit(edit);
    txtSysFieldname->setObjectName("txtSysFieldname");
    txtSysFieldname->setToolTip("The friendly name of the field, as it stands in the text between parentheses.");
    lblTablename = makeLabel(edit, "lblTablename", "Source Table:");
    lblFieldname = makeLabel(edit, "lblFieldname", "Source Field:");
    lblSysFieldname = makeLabel(edit, "lblSysFieldname", "Name:");
    ef->addRow(lblTablename, cboTablename);
    ef->addRow(lblFieldname, cboFieldname);
    ef->addRow(lblSysFieldname, txtSysFieldname);
    auto* eb = new QHBoxLayout;
    cmdCreateEdit = sysFldMakeButton(edit, "cmdCreateEdit", "Create");
    cmdSave = sysFldMakeButton(edit, "cmdSave", "Save");
    eb->addWidget(cmdCreateEdit);
    eb->addWidget(cmdSave);
    ef->addRow(QString(), eb);
    lblWhereUsed = makeLabel(edit, "lblWhereUsed", "Unused system field");
    lblWhereUsed->setWordWrap(true);
    // Room for its longest notes wrapped at the window's least width.
    lblWhereUsed->setMinimumHeight(3 * lblWhereUsed->fontMetrics().lineSpacing());
    ef->addRow(lblWhereUsed);
    ssatSource->addTab(edit, "Create/Edit");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdOK = sysFldMakeButton(this, "cmdOK", "&OK");
    cmdCancel = sysFldMakeButton(this, "cmdCancel", "&Cancel");
    cmdHelp = sysFldMakeButton(this, "cmdHelp", "&Help");
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);
    top->addLayout(buttons);
    resize(520, 360);

    // The three list handlers run for the user's choices and for choices made in code alike,
    // unless mQuiet is set. The chain from table to field to name depends on that.
    connect(cboTablename, &QComboBox::currentIndexChanged, this, [this] {
        if (!mQuiet)
            cboTablename_Click();
    });
    connect(cboFieldname, &QComboBox::currentIndexChanged, this, [this] {
        if (!mQuiet)
            cboFieldname_Click();
    });
    connect(cboSysFieldname, &QComboBox::currentIndexChanged, this, [this] {
        if (!mQuiet)
            cboSysFieldname_Click();
    });
    // textEdited comes only from typing, not from setText, so showing a field does not turn Save
    // on.
    connect(txtSysFieldname, &QLineEdit::textEdited, this, [this] {
        if (!mBusy && mCanChange)
            cmdSave->setEnabled(true);
    });
    connect(cmdUse, &QPushButton::clicked, this, &frmSysFldEdit::cmdUse_Click);
    connect(cmdCreateEdit, &QPushButton::clicked, this, &frmSysFldEdit::cmdCreateEdit_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmSysFldEdit::cmdSave_Click);
    // OK writes nothing to the database; rows are stored by Create and Save alone.
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        accept();
        if (CustomizerWindow* w = customizerWindow())
            w->txtInsText()->setFocus();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdHelp, &QPushButton::clicked, this, [] { vShowHelp(7); });
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

// The right to change and the library's name are set before the lists are loaded, because loading
// the groups already runs the field handlers, which use both.
void frmSysFldEdit::setValues(const QString& Specialty, const QString& fieldName)
{
    mCanChange = gCustVars && gCustVars->CanChange();
    mSpecialty = Specialty;
    mDisplayText = fieldName;
    vLoadSystemFieldNames();
    vLoadSourceGroups();
    // A count kept from an earlier opening may belong to another library or to texts changed
    // since, so the selection below has to count again.
    mCounted = false;
    mCountedName.clear();
    if (!fieldName.isEmpty())
        iFindIndex(cboSysFieldname, fieldName, false);
    if (!mCanChange) {
        cmdCreateEdit->setEnabled(false);
        cmdSave->setEnabled(false);
    }
}

// Returns the first column of each row, with null as an empty text. An empty result can mean no
// rows or a failed read; a caller that must tell them apart passes read.
QStringList frmSysFldEdit::fieldTexts(const QString& sql, const QVariantList& params, bool* read)
{
    EditorRows rows;
    const bool whole = selectRows(editorConnection(), sql, params, rows);
    if (read)
        *read = whole;
    QStringList out;
    for (const QVariantList& r : rows)
        out << r.value(0).toString();
    return out;
}

void frmSysFldEdit::vLoadSystemFieldNames()
{
    mQuiet = true;
    cboSysFieldname->clear();
    QStringList names;
    bool read = true;
    // Empty texts and those starting with "NIP", in capitals, are left out of the list, so
    // iFindIndex cannot select them by name.
    for (const QString& t : fieldTexts("select fldText from sysFldID order by fldText asc", {}, &read))
        if (!t.isEmpty() && !t.startsWith("NIP"))
            names << t;
    // A list that could not be read is no empty list: it is read again when
    // the user next opens or types into it.
    mNamesUnread = !read;
    cboSysFieldname->addItems(names);
    cboSysFieldname->setCurrentIndex(-1);
    mQuiet = false;
}

bool frmSysFldEdit::eventFilter(QObject* watched, QEvent* event)
{
    // After a successful new read the field the window was opened for is selected again. The event
    // then goes on to the box, so the same click opens the refreshed list.
    if (watched == cboSysFieldname && mNamesUnread &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
        vLoadSystemFieldNames();
        if (!mNamesUnread && !mDisplayText.isEmpty())
            iFindIndex(cboSysFieldname, mDisplayText, false);
    }
    return QDialog::eventFilter(watched, event);
}

// The entries are added and the choice cleared in silence; the last line then selects "Patients"
// aloud. An index already at 0 would send no signal, and the field list would stay unfilled.
void frmSysFldEdit::vLoadSourceGroups()
{
    mQuiet = true;
    cboTablename->clear();
    cboTablename->addItems({"Patients", "Provider", "System", "Literal"});
    cboTablename->setCurrentIndex(-1);
    mQuiet = false;
    cboTablename->setCurrentIndex(0);
}

// Selects the entry whose text matches exactly, case included, and returns its position or -1.
// Without clearWhenMissing, a missing text leaves the present choice as it is.
int frmSysFldEdit::iFindIndex(QComboBox* box, const QString& text, bool clearWhenMissing)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i) == text) {
            if (box->currentIndex() == i) {
                // The same entry again still runs its handler, as a choice does.
                emit box->currentIndexChanged(i);
            } else {
                box->setCurrentIndex(i);
            }
            return i;
        }
    if (clearWhenMissing) {
        // No handler: an empty group is no choice, and no "invalid table selection." follows.
        mQuiet = true;
        box->setCurrentIndex(-1);
        mQuiet = false;
    }
    return -1;
}

// Fills the field list for the chosen table and then selects its first entry, which runs
// cboFieldname_Click. The captions are first set back to their usual words, because Literal swaps
// them: there the list holds the names and the text box the value.
void frmSysFldEdit::cboTablename_Click()
{
    mGroup = cboTablename->currentText();
    mQuiet = true;
    cboFieldname->clear();
    mQuiet = false;
    lblSysFieldname->setText("Name:");
    lblFieldname->setText("Source Field:");
    lblFieldnameC->setText("Source Field:");
    QStringList entries;
    if (mGroup == "Patients") {
        entries = fieldTexts("select fieldName from DBFields where DBFieldGroupID = 1", {});
    } else if (mGroup == "Provider") {
        if (platform::db::Connection* cn = editorConnection())
            for (const QString& c : cn->columns("Provider"))
                // The provider's password is never a field of a document.
                if (c.compare("Password", Qt::CaseInsensitive) != 0)
                    entries << c;
        entries << fieldTexts("select fldText from sysFldID where tableName = 'Provider'", {});
    } else if (mGroup == "System") {
        // The rows of this group share one fieldName, so the display text is what tells them apart
        // and what the list offers.
        entries = fieldTexts("select fldText from sysFldID where tableName = 'System' and fieldName = 'alg'", {});
    } else if (mGroup == "Literal") {
        entries = fieldTexts("select fldText from sysFldID where tableName = 'Literal'", {});
        entries << kNewLiteral;
        lblSysFieldname->setText("Value:");
        lblFieldname->setText("Name:");
        lblFieldnameC->setText("Value:");
    } else {
        const QString msg = "Error in frmSysFldEdit.cboTablename_Change(): invalid table selection.";
        ui::MsgBox(msg, ui::OKOnly);
        vWriteErrorLog(msg);
        return;
    }
    mQuiet = true;
    cboFieldname->addItems(entries);
    // Adding to an empty box may select the first entry by itself. Going back to -1 in silence
    // makes the selection of 0 below a real change, so that the handler runs once.
    cboFieldname->setCurrentIndex(-1);
    mQuiet = false;
    if (cboFieldname->count() > 0)
        cboFieldname->setCurrentIndex(0);
}

// Takes the result of iGetOccurrenceCount, where a negative number means the count failed.
void frmSysFldEdit::foundText(const QString& display, int n)
{
    // Uses that could not be counted are no count.
    if (n < 0) {
        lblWhereUsed->clear();
        return;
    }
    lblWhereUsed->setText("[" + display + "] was found in " + QString::number(n) +
                          " Insertables or User Fields within the " + mSpecialty + " library.");
}

// Looks up the row for the chosen field and sets the text box and buttons to match: no row offers
// Create, a stored row can be used. At the end it selects the same field on the other tab.
void frmSysFldEdit::cboFieldname_Click()
{
    mField = cboFieldname->currentText();
    const QString F = mField;
    const QString G = mGroup;
    cmdSave->setEnabled(false);
    // Puts text, caption and buttons in one state together. The caption matters beyond its looks,
    // since cmdCreateEdit_Click reads it to decide what to do. Create and Edit also need the right
    // to change the library.
    auto state = [&](const QString& text, bool textEnabled, const char* caption, bool createEnabled, bool useEnabled) {
        txtSysFieldname->setText(text);
        txtSysFieldname->setEnabled(textEnabled);
        cmdCreateEdit->setText(caption);
        cmdCreateEdit->setEnabled(createEnabled && mCanChange);
        cmdUse->setEnabled(useEnabled);
    };
    // A field whose row could not be read is neither offered for Create nor
    // for use: choosing it again reads again.
    bool read = true;
    const auto unread = [&] {
        state(QString(), false, "Create", false, false);
        lblWhereUsed->clear();
    };
    if (G == "Patients" || G == "Provider") {
        const QStringList found =
            fieldTexts("select fldText from sysFldID where tableName = ? and fieldName = ?", {G, F}, &read);
        if (!read) {
            unread();
        } else if (found.isEmpty()) {
            // The proposed display text is the field's own name for Patients; for Provider it gets
            // a prefix, so a column City becomes "Provider.City". The user may change it before
            // Create.
            state(G == "Patients" ? F : "Provider." + F, true, "Create", true, false);
            lblWhereUsed->setText("[" + txtSysFieldname->text() +
                                  "] is not yet available for use.  Press Create to make it available.");
        } else {
            state(found.first(), false, "Edit", false, true);
            foundText(found.first(), iGetOccurrenceCount(found.first()));
        }
    } else if (G == "System") {
        // No row is looked up here, since the list itself was read from sysFldID. Such a field can
        // be used but not edited.
        state(F, false, "Edit", false, true);
        const int n = iGetOccurrenceCount(F);
        if (n < 0)
            lblWhereUsed->clear();
        else if (n == 0)
            lblWhereUsed->setText("[" + F + "] is not currently used in Insertables or User Fields within the " +
                                  mSpecialty + " library.");
        else
            foundText(F, n);
    } else if (G == "Literal") {
        const QStringList found =
            fieldTexts("select fieldName from sysFldID where fldText = ? and tableName = 'Literal'", {F}, &read);
        if (!read) {
            unread();
        } else if (found.isEmpty()) {
            state("Enter a Value", true, "Create", true, false);
            lblWhereUsed->setText(F == kNewLiteral
                                      ? QString("Change the Name of the field, enter a Value, and press Create to "
                                                "make it available.")
                                      : "[" + F + "] is not yet available for use.  Press Create to make it available.");
        } else {
            // For a literal, F is the display text and the row's fieldName is the value, so the
            // value goes into the text box. This is the only stored kind for which Edit is offered
            // here.
            state(found.first(), false, "Edit", true, true);
            foundText(F, iGetOccurrenceCount(F));
        }
    } else {
        return;
    }
    cmdSave->setEnabled(false);
    // When the choice came from the other tab, mBusy is already set and nothing is sent back. A
    // name missing from that list leaves the old selection there.
    if (!mBusy) {
        mBusy = true;
        iFindIndex(cboSysFieldname, G == "Literal" ? F : txtSysFieldname->text(), false);
        mBusy = false;
    }
}

// Shows the table and field behind the chosen name and, unless the choice came from the source
// tab, selects both there too. If the row is gone or cannot be read, everything stays as it was.
void frmSysFldEdit::cboSysFieldname_Click()
{
    const QString S = cboSysFieldname->currentText();
    EditorRows rows;
    selectRows(editorConnection(), "select tableName, fieldName from sysFldID where fldText = ?", {S}, rows);
    if (rows.isEmpty())
        return;
    const QString table = rows.first().value(0).toString();
    txtTablename->setText(table);
    // The fields of the System group are listed by display text, so that text is shown and
    // searched for in place of the stored fieldName.
    txtFieldname->setText(table == "System" ? S : rows.first().value(1).toString());
    if (!mBusy) {
        mBusy = true;
        // The table must come first: its handler refills the field list in which the next call
        // searches.
        iFindIndex(cboTablename, table, true);
        iFindIndex(cboFieldname, txtFieldname->text(), false);
        mBusy = false;
        // Set after the field handlers have run, because they may have turned Use off for an entry
        // passed on the way.
        cmdUse->setEnabled(true);
    }
}

// The text is built before the window closes. The parentheses mark a system field, and
// iGetOccurrenceCount searches for the same form.
void frmSysFldEdit::cmdUse_Click()
{
    const QString text = "(" + cboSysFieldname->currentText() + ")";
    accept();
    if (CustomizerWindow* w = customizerWindow()) {
        w->txtInsText()->insertPlainText(text);
        w->txtInsText()->setFocus();
    }
}

void frmSysFldEdit::cmdCreateEdit_Click()
{
    if (!mCanChange)
        return;
    if (cmdCreateEdit->text() == "Create") {
        QString fieldName, fldText;
        // The two columns change places for a literal: a field named "Clinic" with the value "Main
        // Hall" is stored with fldText "Clinic" and fieldName "Main Hall". For the other tables
        // the list gives fieldName and the text box gives fldText.
        if (mGroup == "Literal") {
            fieldName = txtSysFieldname->text();
            fldText = cboFieldname->currentText();
        } else {
            fieldName = cboFieldname->currentText();
            fldText = txtSysFieldname->text();
        }
        // Two rows of one display text would make the text mean two things.
        bool read = true;
        const bool exists = !fieldTexts("select fldText from sysFldID where fldText = ?", {fldText}, &read).isEmpty();
        if (!read)
            return;  // said; nothing is made that may be there already
        if (exists) {
            ui::MsgBox("[" + fldText + "] already exists as a system field.", ui::OKOnly);
            return;
        }
        cmdCreateEdit->setEnabled(false);
        cboTablename->setEnabled(false);
        cboFieldname->setEnabled(false);
        platform::db::Connection* cn = editorConnection();
        if (!cn || !cn->execute("insert into sysFldID (fieldName, fldText, tableName, modified) values (?, ?, ?, ?)",
                                {fieldName, fldText, mGroup, records::storedFlag(true)})) {
            const QString msg = "Error in frmSysFldEdit.cmdCreateEdit_Click: " + (cn ? cn->lastError() : QString());
            ui::MsgBox(msg, ui::OKOnly);
            vWriteErrorLog(msg);
            cboTablename->setEnabled(true);
            cboFieldname->setEnabled(true);
            return;
        }
        // The names are read again first, so that the new row is in the list and can be selected;
        // its handler then brings the source tab to the stored state.
        vLoadSystemFieldNames();
        iFindIndex(cboSysFieldname, fldText, false);
    } else {
        // Edit only opens the value for typing. The two lists are locked so that the typed value
        // stays with the field it was opened for; cmdSave_Click unlocks them, and the first key
        // typed turns Save on.
        cmdCreateEdit->setEnabled(false);
        cboTablename->setEnabled(false);
        cboFieldname->setEnabled(false);
        if (mGroup == "Literal") {
            txtSysFieldname->setEnabled(true);
            txtSysFieldname->setFocus();
        }
    }
}

// Stores a new fieldName for a display text that already exists; it never inserts a row. The
// editing state is ended first, so each early return leaves the lists usable.
void frmSysFldEdit::cmdSave_Click()
{
    if (!mCanChange)
        return;
    cmdSave->setEnabled(false);
    txtSysFieldname->setEnabled(false);
    cmdCreateEdit->setEnabled(true);
    cboTablename->setEnabled(true);
    cboFieldname->setEnabled(true);
    const bool literal = cboTablename->currentText() == "Literal";
    const QString D = literal ? cboFieldname->currentText() : txtSysFieldname->text();
    EditorRows rows;
    const bool read = selectRows(editorConnection(), "select fieldName from sysFldID where fldText = ?", {D}, rows);
    // A name that was never in the list has not been created yet, and a failed read says nothing
    // about the row; both end here without the message about a deletion.
    if (rows.isEmpty()) {
        // One the list offered, deleted on another workstation since: said, and the list shows what is stored.
        if (read && cboSysFieldname->findText(D) >= 0) {
            vTellNotSavedDeletedElsewhere("system field", "The list shows the system fields stored now.");
            vLoadSystemFieldNames();
        }
        return;
    }
    const QString stored = rows.first().value(0).toString();
    const QString V = literal ? txtSysFieldname->text() : cboFieldname->currentText();
    // The stored value is already the wanted one, so there is nothing to ask or write and the
    // window closes.
    if (stored == V) {
        accept();
        return;
    }
    int answer;
    if (literal)
        answer = ui::MsgBox("You are modifying the value associated with the Literal system field \n\n" + D +
                                "\n\n\nDo you wish to continue?",
                            ui::YesNoCancel + ui::Exclamation, "Literal System Field Modify");
    else
        answer = ui::MsgBox("You already have an entry in the database with the Display Text \n\n" + D +
                                "\n\n associated with the table " + mGroup + " matched with the value " + stored +
                                "\n\nDo you wish to overwrite?",
                            ui::YesNoCancel + ui::Exclamation, "System Field Operation");
    // Yes writes, Cancel closes the window without writing, and No leaves it open with the row
    // unchanged.
    if (answer == ui::Yes) {
        platform::db::Connection* cn = editorConnection();
        long affected = 0;
        // Written only while the field still holds the value the question
        // named: the answer was given to that value.
        QVariantList params{V, D, records::storedFlag(true), mGroup, D};
        // An empty value may be stored as an empty text or as null, and in SQL a comparison with =
        // never matches null, so both forms are asked for. Otherwise the old value is added as the
        // last parameter: with "A" read and "B" stored since by someone else, no row matches and
        // nothing is overwritten.
        QString held = "(fieldName = '' or fieldName is null)";  // read as empty
        if (!stored.isEmpty()) {
            held = "fieldName = ?";
            params << stored;
        }
        if (!cn->execute("update sysFldID set fieldName = ?, fldText = ?, modified = ?, tableName = ? where fldText = ? "
                         "and " + held,
                         params, &affected)) {
            const QString why = cn->lastError();
            // When this returns true, the failure is only logged and no second message box
            // follows.
            if (bServerUnavailableTold(cn, why)) {
                vWriteErrorLog("Error in frmSysFldEdit.cmdSave_Click: " + why);
                return;
            }
            const QString msg = "Error in frmSysFldEdit.cmdSave_Click: " + why;
            ui::MsgBox(msg, ui::OKOnly);
            vWriteErrorLog(msg);
            return;
        }
        // No row matched, so a second read finds out why: the display text still there means its
        // value changed, and no row means it was deleted. If that read fails, neither is claimed.
        if (affected < 1) {
            EditorRows now;
            const bool readNow = selectRows(cn, "select fieldName from sysFldID where fldText = ?", {D}, now);
            if (readNow && !now.isEmpty())
                // Changed on another workstation since the question: nothing written.
                vTellChangedElsewhere("system field", {"Source Field"}, nullptr);
            else if (readNow)
                // Deleted on another workstation since it was read: said, and the list shows what is stored.
                vTellNotSavedDeletedElsewhere("system field", "The list shows the system fields stored now.");
        }
        // Runs after a refused write as well, so the window goes back to what the table holds now.
        vLoadSystemFieldNames();
        iFindIndex(cboSysFieldname, D, false);
    } else if (answer == ui::Cancel) {
        reject();
    }
}

// Counts the insertables and user field values of this library that contain "(name)", or returns
// -1 when a query fails. A text that holds the name twice counts once. The last result is kept,
// because one choice can run the field handler several times for the same name; a failure is not
// kept, so the next call asks again.
int frmSysFldEdit::iGetOccurrenceCount(const QString& name)
{
    if (mCounted && name == mCountedName)
        return mCount;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++mCountQueries;
    const QString needle = "(" + name + ")";
    int n = 0;
    QString err;
    EditorRows rows;
    bool ok = selectRows(editorConnection(),
                         QString("select insText from Insertables where insText like ?") + kLikeEscape +
                             " and specialty = ?",
                         {likeContains(name), mSpecialty}, rows, &err);
    if (ok) {
        // The like query only narrows the rows down. For "Age" it may also bring texts with "Page"
        // or "(age)", and the exact search with parentheses and case drops them. These rows are
        // counted before the second query reuses the list.
        for (const QVariantList& r : rows)
            if (r.value(0).toString().contains(needle, Qt::CaseSensitive))
                ++n;
        ok = selectRows(editorConnection(),
                        QString("select UFValue from UserFieldValues where UFValue like ?") + kLikeEscape +
                            " and specialty = ?",
                        {likeContains(name), mSpecialty}, rows, &err);
    }
    // Restored before either return, since an override cursor left in place would stay for the
    // whole program.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        vWriteErrorLog("Error in frmSysFldEdit.iGetOccurrenceCount: 0: " + err);
        return -1;
    }
    for (const QVariantList& r : rows)
        if (r.value(0).toString().contains(needle, Qt::CaseSensitive))
            ++n;
    mCountedName = name;
    mCount = n;
    mCounted = true;
    return n;
}
