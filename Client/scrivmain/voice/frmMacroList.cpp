/*
 * Edits the macros of one library: a name, a description, an optional quick button and an ordered
 * list of command texts, stored joined by '/'. display fills the command list and the macro menu
 * and runs the window modally. A menu entry or New sets up the macro being edited, edits set
 * mChanged, and SaveMacro writes the row and brings this menu and the main window's up to date.
 * mNew, mRefID and mLoaded tell whether a save inserts or updates and what it compares with;
 * vEnableEditing derives the state of the controls from them, so they must be set before it is
 * called.
 */
#include "voice/frmMacroList.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "AppInfo.h"
#include "Globals.h"
#include "RecordChanges.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "editor/EditorShellHooks.h"
#include "mainModule_window.h"
#include "modHelp.h"
#include "modLogs.h"
#include "startup/cUser.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"
#include "voice/CommandTables.h"
#include "voice/frmVCmd.h"
#include "ProgramEnd.h"

namespace {
// The window deletes itself on close; the QPointer then turns null, so current() never hands out a
// dead window.
QPointer<frmMacroList>& currentSlot()
{
    static QPointer<frmMacroList> p;
    return p;
}

// Tells the group headings in lstVCmds from commands by their last four characters. The headings
// written in UpdateCommandList must keep ending in four dashes, or they could be added to a macro
// as steps.
bool isHeading(const QString& line) { return line.right(4) == "----"; }

// One key for both restoring and saving the placement; if the two differed, the window would not
// come back where it was left.
const char* const kSection = "frmMacroList";
}  // namespace

// Makes the window without showing it; the caller goes on with display(). The newest window takes
// the slot that current() reads. Nobody has to delete it, since it is set to delete itself on
// close.
frmMacroList* frmMacroList::create(QWidget* parent)
{
    currentSlot() = new frmMacroList(parent);
    return currentSlot();
}

frmMacroList* frmMacroList::current() { return currentSlot(); }

// Builds the controls by hand at fixed pixel positions, then connects the signals, then restores
// the placement. Editing stays disabled at the end: prepareDisplay enables it after the lists have
// been filled.
frmMacroList::frmMacroList(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmMacroList");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Macro Creator");
    resize(640, 470);

    menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu("&File");
    mnuFile->setObjectName("mnuFile");
    // Eleven slots so that the actions can be reached by fixed numbers; 6 to 9 stay null and must
    // be tested before use.
    for (int i = 0; i <= 10; ++i)
        mnuFileItems << nullptr;
    mnuFileItems[0] = mnuFile->addAction("&New", this, &frmMacroList::cmdNew_Click);
    mnuFileItems[1] = mnuFile->addAction("&Save", this, &frmMacroList::cmdSave_Click);
    mnuFileItems[2] = mnuFile->addAction("&Delete", this, &frmMacroList::cmdDelete_Click);
    mnuFileItems[3] = mnuFile->addSeparator();
    mnuFileItems[4] = mnuFile->addAction("Command Creator", this, &frmMacroList::cmdEditCommands_Click);
    mnuFileItems[5] = mnuFile->addSeparator();
    mnuFileItems[10] = mnuFile->addAction("&Close", this, &frmMacroList::mnuFileClose_Click);
    for (int i : {0, 1, 2, 4, 10})
        mnuFileItems[i]->setObjectName("mnuFileItem_" + QString::number(i));
    mnuMacro = menuBar->addMenu("Existing &Macros");
    mnuMacro->setObjectName("mnuMacro");
    // Entry 0 is permanent. It stands empty while the library has no macro and takes the text of
    // the first one added.
    QAction* first = mnuMacro->addAction(QString());
    first->setObjectName("mnuMacroItems_0");
    connect(first, &QAction::triggered, this, [this] { mnuMacroItems_Click(0); });
    mnuMacroItems << first;
    // The disabled state also carries meaning: vAddMacroMenuItem reads it as "no macro yet, entry
    // 0 is free".
    mnuMacro->setEnabled(false);
    mnuHelp = menuBar->addMenu("&Help");
    mnuHelp->addAction("&Macro Help", this, [] { vShowHelp(16); });

    auto place = [](QWidget* w, int x, int y, int wd, int ht) { w->setGeometry(x, y, wd, ht); };
    fraProperties = new QGroupBox("Macro Properties", this);
    fraProperties->setObjectName("fraProperties");
    place(fraProperties, 10, 30, 620, 130);
    auto* l1 = new QLabel("Macro Name:", fraProperties);
    place(l1, 10, 22, 130, 22);
    txtCmdText = new QLineEdit(fraProperties);
    txtCmdText->setObjectName("txtCmdText");
    place(txtCmdText, 140, 20, 200, 24);
    // The note beside the name wraps to two lines at most above the description.
    auto* note = new QLabel("(Macro Name is also the Voice Command used to initiate this macro.)", fraProperties);
    note->setWordWrap(true);
    place(note, 350, 16, 260, 34);
    auto* l2 = new QLabel("Description of Macro:", fraProperties);
    place(l2, 10, 52, 130, 22);
    txtDescr = new QLineEdit(fraProperties);
    txtDescr->setObjectName("txtDescr");
    place(txtDescr, 140, 50, 470, 24);
    lblMacroName = new QLabel(fraProperties);
    lblMacroName->setObjectName("lblMacroName");
    place(lblMacroName, 140, 80, 260, 20);
    chkDisplayInPatientsTab = new QCheckBox("Show quick-macro button", fraProperties);
    chkDisplayInPatientsTab->setObjectName("chkDisplayInPatientsTab");
    place(chkDisplayInPatientsTab, 140, 102, 260, 22);

    fraSequence = new QGroupBox(this);
    fraSequence->setObjectName("fraSequence");
    place(fraSequence, 10, 165, 620, 250);
    auto* l3 = new QLabel("Commands Available for Macro Creation:", fraSequence);
    place(l3, 10, 5, 260, 20);
    lstVCmds = new QListWidget(fraSequence);
    lstVCmds->setObjectName("lstVCmds");
    place(lstVCmds, 10, 25, 260, 185);
    auto* l4 = new QLabel("Command Sequence for this Macro", fraSequence);
    place(l4, 330, 5, 240, 20);
    lstProcList = new QListWidget(fraSequence);
    lstProcList->setObjectName("lstProcList");
    place(lstProcList, 330, 25, 240, 185);
    cmdAddProc[0] = new QPushButton(">>", fraSequence);
    cmdAddProc[1] = new QPushButton("<<", fraSequence);
    // Button 0 adds the selected command, button 1 removes the selected step; i is captured by
    // value so that each button passes its own number.
    for (int i = 0; i < 2; ++i) {
        cmdAddProc[i]->setObjectName("cmdAddProc_" + QString::number(i));
        place(cmdAddProc[i], 280, 70 + 40 * i, 40, 28);
        connect(cmdAddProc[i], &QPushButton::clicked, this, [this, i] { cmdAddProc_Click(i); });
    }
    cmdUp = new QPushButton(fraSequence);
    cmdUp->setObjectName("cmdUp");
    cmdUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    place(cmdUp, 578, 70, 32, 28);
    cmdDown = new QPushButton(fraSequence);
    cmdDown->setObjectName("cmdDown");
    cmdDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    place(cmdDown, 578, 110, 32, 28);
    auto* hint = new QLabel("In order to create macros, you need to have a library of commands available.  To create "
                            "commands, please go to the Command Creator window.",
                            fraSequence);
    hint->setWordWrap(true);
    place(hint, 10, 212, 600, 34);

    // One row of buttons inside the window: each as wide as its caption needs
    // (at least 88), Help and Close at the right edge.
    int x = 10;
    // Each call places one button at x and moves x past it with a gap of 8. At the least width of
    // 88, the first stands at 10 and the second at 106. x is captured by reference, so the order
    // of the calls is the order on screen.
    auto button = [&](QPushButton*& b, const char* text, const char* name) {
        b = new QPushButton(text, this);
        b->setObjectName(name);
        place(b, x, 425, std::max(88, b->sizeHint().width()), 30);
        x += b->width() + 8;
    };
    button(cmdNew, "&New...", "cmdNew");
    button(cmdSave, "&Save", "cmdSave");
    button(cmdDelete, "&Delete...", "cmdDelete");
    button(cmdEditCommands, "&Command Creator >>", "cmdEditCommands");
    // Left end of the space that remains for Help and Close, after the four buttons before them.
    const int row = x;
    button(cmdHelp, "&Help", "cmdHelp");
    button(cmdClose, "C&lose", "cmdClose");
    // Widens the window only if the row needs it. With six buttons of 88, row is 394 and the sum
    // 588, so a window 640 wide keeps its width; Close then moves to 542 and Help to 446.
    const int right = std::max(row + cmdHelp->width() + 8 + cmdClose->width() + 10, width());
    if (right > width())
        resize(right, height());
    cmdClose->move(width() - 10 - cmdClose->width(), 425);
    cmdHelp->move(cmdClose->x() - 8 - cmdHelp->width(), 425);
    // Push buttons in a dialog are auto-default unless told otherwise; with it off, Return in a
    // text box does not press Save or New.
    cmdSave->setAutoDefault(false);
    cmdNew->setAutoDefault(false);

    connect(cmdNew, &QPushButton::clicked, this, &frmMacroList::cmdNew_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmMacroList::cmdSave_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmMacroList::cmdDelete_Click);
    connect(cmdEditCommands, &QPushButton::clicked, this, &frmMacroList::cmdEditCommands_Click);
    connect(cmdHelp, &QPushButton::clicked, this, [] { vShowHelp(16); });
    connect(cmdClose, &QPushButton::clicked, this, &frmMacroList::cmdClose_Click);
    connect(cmdUp, &QPushButton::clicked, this, &frmMacroList::cmdUp_Click);
    connect(cmdDown, &QPushButton::clicked, this, &frmMacroList::cmdDown_Click);
    connect(txtCmdText, &QLineEdit::textChanged, this, &frmMacroList::markChanged);
    connect(txtDescr, &QLineEdit::textChanged, this, &frmMacroList::markChanged);
    connect(chkDisplayInPatientsTab, &QCheckBox::toggled, this, &frmMacroList::markChanged);
    // The current row is followed rather than the mouse click, so moving with the keys updates the
    // buttons too.
    connect(lstVCmds, &QListWidget::currentRowChanged, this, &frmMacroList::lstVCmds_Click);
    connect(lstVCmds, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
        if (it && !isHeading(it->text()))
            cmdAddProc_Click(0);
    });
    connect(lstProcList, &QListWidget::currentRowChanged, this, &frmMacroList::lstProcList_Click);
    connect(lstProcList, &QListWidget::itemDoubleClicked, this, [this] { cmdAddProc_Click(1); });

    // A drag of the frame stops where a control would be cut; a placement
    // stored smaller comes back at that size.
    setMinimumSize(contentMinimumSize(this));
    // Load: where the window stood last time, else the middle of the screen.
    if (!gRestoreWindowPlacement(this, kSection)) {
        if (QScreen* s = QApplication::primaryScreen())
            move(s->geometry().center() - rect().center());
    }
    // A library chosen for editing goes before the user's own. Without a current user it is empty.
    // The value is read once, so a later change of gEditorSpecialty does not reach an open window.
    Specialty = !gEditorSpecialty.isEmpty() ? gEditorSpecialty
                                            : (gCurrentUser ? gCurrentUser->Specialty() : QString());
    mChanged = false;
    mNew = true;
    vEnableEditing(false);
    // Entries typed here and not saved: kept in a file at an end of the
    // program that cannot ask.
    programend::Holder entries;
    entries.unsaved = [this] { return hasUnsavedChanges(); };
    entries.fileStem = [] { return QString("macro"); };
    programend::holdInput(this, entries);
}

// Blocks until the window closes. QDialog::exec deletes a window marked delete-on-close before it
// returns, so neither this method nor its caller may use the object afterwards.
void frmMacroList::display()
{
    prepareDisplay();
    exec();
}

// Everything display() needs before the modal loop. Specialty must be set already, since the title
// and both queries use it.
void frmMacroList::prepareDisplay()
{
    clearElements();
    setWindowTitle("Macro Creator - " + Specialty + " Library");
    UpdateCommandList();
    MacroMenuUpdate();
    vEnableEditing(true);
    // Cleared after the filling, then vEnableEditing runs once more because the Save button
    // depends on it.
    mChanged = false;
    vEnableEditing(true);
}

// Empties the fields without counting that as an edit: mFilling makes markChanged return at once.
// mNew, mChanged and the check box are not touched; callers set the two flags themselves.
void frmMacroList::clearElements()
{
    mFilling = true;
    lblMacroName->clear();
    txtCmdText->clear();
    txtDescr->clear();
    cmdSave->setEnabled(false);
    cmdDelete->setEnabled(false);
    cmdNew->setText("&New...");
    lstProcList->clear();
    // -1 stands for no menu entry and, in mRefID, for no stored row.
    mMenuIndex = -1;
    mRefID = -1;
    mFilling = false;
}

// Recomputes the controls from the current state, so it is called with true again after each edit
// just to refresh Save and Delete. The check box is not among the controls it switches.
void frmMacroList::vEnableEditing(bool b)
{
    mEditing = b;
    txtCmdText->setEnabled(b);
    txtDescr->setEnabled(b);
    // Save needs a change, open editing and a complete macro at the same time.
    cmdSave->setEnabled(mChanged && b && bCanSaveMacro());
    lstVCmds->setEnabled(b);
    lstProcList->setEnabled(b);
    // Only a macro that has a stored row can be deleted; a new one has none.
    cmdDelete->setEnabled(b && !mNew);
    cmdAddProc[0]->setEnabled(b);
    cmdAddProc[1]->setEnabled(b);
    // Closed fields take the button colour as background, so they look read-only. The colour is
    // set in a copy of each widget's own palette, which keeps its other colours.
    const QColor bg = b ? palette().color(QPalette::Base) : palette().color(QPalette::Button);
    for (QWidget* w : {static_cast<QWidget*>(txtCmdText), static_cast<QWidget*>(txtDescr),
                       static_cast<QWidget*>(lstProcList)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, bg);
        w->setPalette(p);
    }
}

// Enough for a macro: at least one step, and a name and description that hold more than blanks.
bool frmMacroList::bCanSaveMacro() const
{
    return lstProcList->count() > 0 && !txtCmdText->text().trimmed().isEmpty() &&
           !txtDescr->text().trimmed().isEmpty();
}

// Connected to both text boxes and the check box. Changes made by the program while mFilling is
// set are not edits; without that test, loading a macro would at once ask to be saved.
void frmMacroList::markChanged()
{
    if (mFilling)
        return;
    mChanged = true;
    vEnableEditing(true);
}

// Fills the left list group by group, in the order of the table below, with the commands sorted by
// text inside each group.
void frmMacroList::UpdateCommandList()
{
    lstVCmds->clear();
    struct Group {
        const char* type;
        const char* heading;
    } groups[] = {{"template", "----  Template Commands  ----"},
                  {"insert", "---- Insertable Commands ----"},
                  {"document", "----  Document Commands  ----"},
                  {"system", "----   System Commands   ----"}};
    // A read that fails is said by the query class: the list then shows no
    // command as the answer, and the next opening reads it again.
    WindowRead read(appinfo::mainConnection());
    for (const Group& g : groups) {
        SQLData rs;
        // System commands belong to no single library, so their query has no specialty condition.
        const bool system = QString(g.type) == "system";
        const bool opened =
            system ? rs.SQL(appinfo::mainConnection(), "SELECT VCmd FROM VcCmds WHERE cmdType='system' ORDER BY VCmd ASC",
                            0)
                   : rs.SQL(appinfo::mainConnection(),
                            "SELECT VCmd FROM VcCmds WHERE cmdType=? AND specialty=? ORDER BY VCmd ASC", 0, 0,
                            {QString(g.type), Specialty});
        if (!read.ran(opened)) {
            vErrorLog("Error in frmMacroList.UpdateCommandList(): unable to open VcCmds table.");
            break;
        }
        // A group without commands gets no heading.
        if (!rs.Eof())
            lstVCmds->addItem(g.heading);
        for (; !rs.Eof(); rs.NextRow())
            lstVCmds->addItem(rs.Data("VCmd").toString());
        // The row loop also ends when reading breaks off, so the end of the rows alone does not
        // prove that the group is complete.
        if (!read.ran(!rs.ReadFailed()))
            break;
    }
    // Groups read before the failure go too: a list cut short would look like the whole library.
    if (!read.whole())
        lstVCmds->clear();
}

// Rebuilds the menu from the table: back to the single hidden entry 0 and a disabled menu, then
// one entry for each macro of the library. The menu has to be disabled before the adding starts,
// because the first add takes that as the sign to reuse entry 0.
void frmMacroList::MacroMenuUpdate()
{
    while (mnuMacroItems.size() > 1) {
        QAction* a = mnuMacroItems.takeLast();
        mnuMacro->removeAction(a);
        a->deleteLater();
    }
    mnuMacroItems.at(0)->setText(QString());
    mnuMacroItems.at(0)->setVisible(false);
    mnuMacro->setEnabled(false);
    SQLData rs;
    if (!rs.SQL(appinfo::mainConnection(), "SELECT VCmd,referenceID FROM cmdMacros WHERE specialty=? ORDER BY VCmd ASC",
                0, 0, {Specialty})) {
        // Said by the query class; the menu stays without entries.
        vErrorLog("Error in frmMacroList.MacroMenuUpdate: unable to open table cmdMacros.");
        return;
    }
    // Rows are collected first and shown only after the whole read has succeeded, so a broken read
    // leaves the menu empty and not half filled.
    QList<QPair<QString, long>> macros;
    while (!rs.Eof()) {
        macros << qMakePair(rs.Data("VCmd").toString(), long(rs.Data("referenceID").toLongLong()));
        rs.NextRow();
    }
    // Rows that broke off (said by the query class) are not the macros stored.
    if (rs.ReadFailed())
        return;
    for (const auto& m : macros)
        vAddMacroMenuItem(m.first, m.second);
}

// Adds at the end, so a macro saved just now stands last until the next MacroMenuUpdate sorts by
// name. The number is not kept: a click finds the macro by its text and library.
void frmMacroList::vAddMacroMenuItem(const QString& text, long referenceID)
{
    Q_UNUSED(referenceID);
    QAction* a;
    if (!mnuMacro->isEnabled()) {
        mnuMacro->setEnabled(true);
        a = mnuMacroItems.at(0);
    } else {
        // The new entry's position, bound into its click handler. It stays right because entries
        // are only ever taken from the end of the list.
        const int index = int(mnuMacroItems.size());
        a = mnuMacro->addAction(QString());
        a->setObjectName("mnuMacroItems_" + QString::number(index));
        connect(a, &QAction::triggered, this, [this, index] { mnuMacroItems_Click(index); });
        mnuMacroItems << a;
    }
    a->setText(text);
    a->setVisible(true);
}

// Takes a text out of the menu by moving the later texts up one place and dropping the last
// action. Removing the action itself would leave the handlers behind it with wrong numbers. From
// A, B, C without B, entry 1 becomes C and entry 2 goes.
void frmMacroList::MacroMenuItemRemove(const QString& text)
{
    int found = -1;
    for (int i = 0; i < mnuMacroItems.size(); ++i) {
        // A hidden entry 0 is only the placeholder and must not match, even on equal text.
        if (mnuMacroItems.at(i)->text() == text && mnuMacroItems.at(i)->isVisible()) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;
    // The last remaining entry is hidden instead of removed, which puts the menu back into the
    // state that vAddMacroMenuItem expects for a first macro.
    if (mnuMacroItems.size() == 1) {
        mnuMacro->setEnabled(false);
        mnuMacroItems.at(0)->setVisible(false);
        return;
    }
    for (int i = found; i + 1 < mnuMacroItems.size(); ++i)
        mnuMacroItems.at(i)->setText(mnuMacroItems.at(i + 1)->text());
    QAction* last = mnuMacroItems.takeLast();
    mnuMacro->removeAction(last);
    // Deleted later, not at once: a save asked for by a click in this menu can end here while that
    // action's signal is still running.
    last->deleteLater();
}

// The add button works only on a command row, not on a heading, and only while editing is open.
void frmMacroList::lstVCmds_Click()
{
    QListWidgetItem* it = lstVCmds->currentItem();
    cmdAddProc[0]->setEnabled(it && !isHeading(it->text()) && mEditing);
}

// With three steps, row 0 can only go down, row 2 only up and row 1 both ways. Without a selection
// the row is -1 and both buttons are off.
void frmMacroList::lstProcList_Click()
{
    const int r = lstProcList->currentRow();
    cmdUp->setEnabled(r > 0);
    cmdDown->setEnabled(r >= 0 && r < lstProcList->count() - 1);
}

void frmMacroList::cmdAddProc_Click(int index)
{
    if (index == 0) {
        QListWidgetItem* it = lstVCmds->currentItem();
        if (lstVCmds->count() == 0 || !it || isHeading(it->text()))
            return;
        // Steps are stored joined by '/'. A text such as "A/B" would come back as the two steps
        // "A" and "B", so it is refused before it enters the list.
        if (commandtables::hasStepSeparator(it->text())) {
            ui::MsgBox(commandtables::stepSeparatorMessage("command text", it->text()), ui::OKOnly | ui::Exclamation);
            return;
        }
        lstProcList->addItem(it->text());
    } else {
        const int r = lstProcList->currentRow();
        if (r < 0)
            return;
        // takeItem hands the item over to the caller, so it has to be deleted.
        delete lstProcList->takeItem(r);
    }
    // Not the final word: vEnableEditing, two lines on, sets the button again and also asks for a
    // name and a description.
    cmdSave->setEnabled(lstProcList->count() > 0);
    mChanged = true;
    vEnableEditing(true);
}

// Moves the selected step one place earlier. The selection follows it, so repeated clicks carry
// the same step on, and the row change refreshes the arrow buttons.
void frmMacroList::cmdUp_Click()
{
    const int r = lstProcList->currentRow();
    if (r <= 0)
        return;
    QListWidgetItem* it = lstProcList->takeItem(r);
    lstProcList->insertItem(r - 1, it);
    lstProcList->setCurrentRow(r - 1);
    mChanged = true;
    vEnableEditing(true);
}

void frmMacroList::cmdDown_Click()
{
    const int r = lstProcList->currentRow();
    if (r < 0 || r >= lstProcList->count() - 1)
        return;
    QListWidgetItem* it = lstProcList->takeItem(r);
    // The item is already out of the list, so r + 1 lies just behind its former neighbour: A, B, C
    // with A selected becomes B, C and then B, A, C.
    lstProcList->insertItem(r + 1, it);
    lstProcList->setCurrentRow(r + 1);
    mChanged = true;
    vEnableEditing(true);
}

QString frmMacroList::getNewMacroName()
{
    bool readable = false;
    const QString name = commandtables::nextMacroName(appinfo::mainConnection(), &readable);
    if (!readable) {
        const QString msg = "Error in frmMacroList.getNewMacroName: unable to open table cmdMacros.";
        ui::MsgBox(msg, ui::OKOnly);
        vErrorLog(msg);
        // SaveMacro compares with this very text to recognise the failure; change it in both
        // places or in neither.
        return "undefined";
    }
    return name;
}

// An empty table is logged but still counts as readable, so the first macro can be stored. Only a
// table that cannot be read reports failure, and the number returned must not be used then.
long frmMacroList::getNewMacroRefID(bool* readable)
{
    commandtables::KeyRead how;
    const long k = commandtables::nextMacroReferenceID(appinfo::mainConnection(), &how);
    if (how == commandtables::KeyRead::Empty)
        vErrorLog("Error in frmMacroList.getNewMacroRefID: no data found in table cmdMacros.");
    else if (how == commandtables::KeyRead::Unreadable)
        vErrorLog("Error in frmMacroList.getNewMacroRefID: unable to open table cmdMacros.");
    if (readable)
        *readable = how != commandtables::KeyRead::Unreadable;
    return k;
}

// Starts an empty macro after the question about unsaved changes. Only the internal name is
// fetched now; the key is drawn when the macro is saved.
void frmMacroList::cmdNew_Click()
{
    if (!bConfirmLeaveMacro())
        return;
    clearElements();
    mNew = true;
    vEnableEditing(true);
    mFilling = true;
    lblMacroName->setText(getNewMacroName());
    mFilling = false;
    mChanged = false;
    // Makes the next save insert a row instead of updating one, and keeps Delete off.
    mNew = true;
    vEnableEditing(true);
}

// Loads the macro behind a menu entry. Nothing in the window changes until the query has
// succeeded, so a failed read leaves the former macro in place.
void frmMacroList::mnuMacroItems_Click(int index)
{
    if (index < 0 || index >= mnuMacroItems.size())
        return;
    if (!bConfirmLeaveMacro())
        return;
    // Read after the question, because saving there can give this same entry a new text.
    const QString caption = mnuMacroItems.at(index)->text();
    SQLData rs;
    // Of the edited library first: the same text may name a macro of another library.
    if (!rs.SQL(appinfo::mainConnection(),
                "select referenceID,procName,VCmd,description, procList, ShowInPatientsTab from cmdMacros where "
                "VCmd=? and specialty=?",
                0, 0, {caption, Specialty})) {
        // Said by the query class; the window keeps what it showed.
        vErrorLog("Error in frmMacroList.mnuMacroItems_Click: unable to open table cmdMacros.");
        return;
    }
    const bool gone = rs.Eof();
    // A failed read can look like a missing row, so it is told apart before the step list is
    // cleared.
    if (rs.ReadFailed())
        return;
    mMenuIndex = index;
    lstProcList->clear();
    if (gone)
        return;
    // Setting the texts and the check box sends change signals; the flag keeps them from marking
    // the loaded macro as edited.
    mFilling = true;
    const QString procList = rs.Data("procList").toString();
    // An empty procList would split into one empty step, so nothing is added for it.
    if (!procList.isEmpty())
        lstProcList->addItems(procList.split('/'));
    lblMacroName->setText(rs.Data("procName").toString());
    txtCmdText->setText(rs.Data("VCmd").toString());
    txtDescr->setText(rs.Data("description").toString());
    mRefID = rs.Data("referenceID").toLongLong();
    const QVariant show = rs.Fields("ShowInPatientsTab").Value;
    chkDisplayInPatientsTab->setChecked(!show.isNull() && show.toBool());
    // The values as stored, NULLs included. SaveMacro compares against them to find what was
    // edited here and what has been changed by someone else.
    mLoaded = {rs.Fields("procName").Value, rs.Fields("VCmd").Value, rs.Fields("description").Value,
               rs.Fields("procList").Value, show};
    mFilling = false;
    mChanged = false;
    mNew = false;
    vEnableEditing(true);
}

// True when the caller may leave the macro: nothing was changed, the save succeeded, or the user
// answered No. Cancel and a failed save give false, and the caller must then stop and leave the
// window as it is.
bool frmMacroList::bConfirmLeaveMacro()
{
    if (!mChanged)
        return true;
    const int r = ui::MsgBox("Would you like to save the changes you made to this macro?",
                             ui::YesNoCancel | ui::Question);
    if (r == ui::Yes)
        return SaveMacro();
    return r == ui::No;
}

// Reports the first empty field and puts the cursor into it; true when both are filled.
bool frmMacroList::checkReqFlds()
{
    if (txtCmdText->text().isEmpty()) {
        ui::MsgBox("Please enter a value for Command Text before continuing.", ui::OKOnly);
        txtCmdText->setFocus();
        return false;
    }
    if (txtDescr->text().isEmpty()) {
        ui::MsgBox("Please enter a value for Description before continuing.", ui::OKOnly);
        txtDescr->setFocus();
        return false;
    }
    return true;
}

void frmMacroList::cmdSave_Click() { SaveMacro(); }

// Checks the entries, asks about texts already in use, then writes the row and any overwrite
// together, and only after that touches the menus. False means that the macro was not saved; the
// entries stay in the window, so callers such as bConfirmLeaveMacro must not go on.
bool frmMacroList::SaveMacro()
{
    platform::db::Connection* cn = appinfo::mainConnection();
    const QString text = txtCmdText->text();
    // Only a macro with a button is measured: 39 characters pass, 40 bring the question. Answering
    // No keeps the long name and goes on.
    if (chkDisplayInPatientsTab->isChecked() && text.size() > 39) {
        if (ui::MsgBox("The Macro name you have chosen is too long to fit on a button.\r\n\r\n" + text +
                           "\r\n\r\nDo you wish to shorten it?",
                       ui::YesNo | ui::Exclamation, "Macro name too long") == ui::Yes) {
            txtCmdText->setFocus();
            return false;
        }
    }
    if (!checkReqFlds())
        return false;
    if (commandtables::hasStepSeparator(text)) {
        ui::MsgBox(commandtables::stepSeparatorMessage("macro name", text), ui::OKOnly | ui::Exclamation);
        txtCmdText->setFocus();
        return false;
    }

    // The text may be taken by a voice command (of this library or of all
    // libraries) or by another macro of this library; the loaded macro itself
    // does not count, saving it updates its row. What an overwrite takes away
    // goes in the save's own transaction.
    commandtables::Overwrite overwrite;
    overwrite.text = text;
    overwrite.specialty = Specialty;
    // -1 for a new macro, which has no row of its own to spare.
    overwrite.keepMacro = mRefID;
    // Remembers that a new macro takes the place of one with the same text; the menus are updated
    // differently in that case.
    bool replacement = false;
    {
        const commandtables::TextUse use = commandtables::vcmdTextUse(cn, text, Specialty);
        if (use == commandtables::TextUse::Unreadable)
            return false;  // said by the query class: the text is not known to be free
        if (use != commandtables::TextUse::Free) {
            // A text that holds in all libraries cannot be overwritten from a single one, so there
            // is no question, only a refusal.
            if (use == commandtables::TextUse::EveryLibrary) {
                commandtables::refuseEveryLibraryText(text, "Please choose another Macro Name.");
                return false;
            }
            if (ui::MsgBox("You already have a Command using the Command Text\r\n\r\n" + text +
                               "\r\n\r\nDo you wish to overwrite?",
                           ui::OKCancel | ui::Exclamation, "Command already exists") != ui::OK)
                return false;
            // Consent is only noted; nothing is removed until the write below.
            overwrite.commands = true;
        }
    }
    {
        // mRefID leaves the loaded macro out of the search, otherwise saving it under its own name
        // would ask to overwrite itself.
        const commandtables::TextUse use = commandtables::macroTextUse(cn, text, Specialty, mRefID);
        if (use == commandtables::TextUse::Unreadable)
            return false;
        if (use != commandtables::TextUse::Free) {
            if (ui::MsgBox("You already have a Macro using the Command Text\r\n\r\n" + text +
                               "\r\n\r\nDo you wish to overwrite?",
                           ui::OKCancel | ui::Exclamation, "Command already exists") != ui::OK)
                return false;
            overwrite.macros = true;
            replacement = true;
        }
    }

    QStringList steps;
    for (int i = 0; i < lstProcList->count(); ++i)
        steps << lstProcList->item(i)->text();
    // The order in the list is the order of playback: steps "A" and "B" are stored as "A/B", and
    // both the loading here and the player split at the same character.
    const QString procList = steps.join('/');
    // Empty when the window was just opened, or after the macro was deleted; the internal name is
    // then fetched at this point.
    if (lblMacroName->text().isEmpty()) {
        const QString name = getNewMacroName();
        if (name == "undefined")
            return false;
        lblMacroName->setText(name);
    }
    const bool show = chkDisplayInPatientsTab->isChecked();
    const QString description = txtDescr->text();
    const EditorShellHooks& h = editorShellHooks();
    const bool wasNew = mNew;
    // Taken before the write, so that the failure branch can compare and tell whether this save
    // was refused.
    const quint64 refusals = cn ? cn->refusals() : 0;
    if (mNew) {
        bool readable = true;
        // Only a test that the table can be read; the number is thrown away. The one that is
        // stored is drawn during the insert.
        getNewMacroRefID(&readable);
        if (!readable) {
            ui::MsgBox("The macro cannot be saved: the table cmdMacros cannot be read.", ui::OKOnly | ui::Critical);
            return false;
        }
    }
    // The columns this window changed, each written while the stored value
    // is still the one loaded: what another workstation stored in the others
    // stays, and one it changed too is named and nothing is written.
    QList<records::ColumnChange> changes;
    QStringList captions;
    QList<QWidget*> boxes;
    // Adds a column to the update only if its value differs from the loaded one. changes, captions
    // and boxes grow together and share their index, which the conflict message relies on.
    const auto compare = [&](const char* column, const QVariant& loaded, const QVariant& value, long type,
                             const QString& caption, QWidget* box) {
        if (records::sameStoredValue(loaded, value))
            return;
        changes.append({column, loaded, value, type});
        captions << caption;
        boxes << box;
    };
    if (!mNew) {
        compare("procName", mLoaded.procName, lblMacroName->text(), 1, "Macro Name (internal)", txtCmdText);
        compare("VCmd", mLoaded.VCmd, text, 1, "Macro Name", txtCmdText);
        compare("description", mLoaded.description, description, 1, "Description of Macro", txtDescr);
        compare("procList", mLoaded.procList, procList, 1, "Command Sequence for this Macro", lstProcList);
        // Compared as on or off, not as stored values: NULL and 0 both mean off, so an unticked
        // box over a NULL writes nothing.
        const bool wasShown = !mLoaded.show.isNull() && mLoaded.show.toBool();
        if (wasShown != show) {
            changes.append({"ShowInPatientsTab", mLoaded.show, show ? -1 : 0, 0});
            captions << "Show quick-macro button";
            boxes << chkDisplayInPatientsTab;
        }
    }
    // Only the update sets this. A failed insert leaves it at Written and so skips the two special
    // cases below and reaches the general message.
    records::ChangeOutcome outcome = records::ChangeOutcome::Written;
    QStringList elsewhere;
    // An insert replaces this with the new number; an update leaves it as it was.
    long key = mRefID;
    QString error;
    // The insert or update runs as part of the overwrite's transaction, so its result also decides
    // about the rows an overwrite takes away.
    const bool ok = commandtables::writeWithOverwrite(cn, overwrite, [&](QString* why) {
        if (mNew)
            return commandtables::insertWithNewKey(
                cn, "cmdMacros",
                {"referenceID", "procName", "VCmd", "description", "sysArea", "cmdType", "procList",
                 "ShowInPatientsTab", "specialty"},
                {lblMacroName->text(), text, description, QString("frmEditor"), QString("macro"), procList,
                 show ? -1 : 0, Specialty},
                [this](bool* okRead) {
                    bool readable = true;
                    const long k = getNewMacroRefID(&readable);
                    *okRead = readable;
                    return k;
                },
                &key, why);
        outcome = records::writeChangedColumns(cn, "cmdMacros", "referenceID", qlonglong(mRefID), changes,
                                               &elsewhere, nullptr, nullptr, why);
        return outcome == records::ChangeOutcome::Written;
    }, &error);
    if (!ok) {
        // The update found no row with this number: the macro is gone, which vForgetDeletedMacro
        // handles.
        if (outcome == records::ChangeOutcome::NoRow) {
            vForgetDeletedMacro();
            return false;
        }
        if (outcome == records::ChangeOutcome::ChangedElsewhere) {
            QStringList named;
            QWidget* first = nullptr;
            // Turns the columns reported back into the captions the user sees, and picks the first
            // of their boxes to go to.
            for (int k = 0; k < changes.size(); ++k)
                if (elsewhere.contains(changes[k].column)) {
                    named << captions.value(k);
                    if (!first)
                        first = boxes.value(k);
                }
            named.removeDuplicates();
            vTellChangedElsewhere("macro", named, first);
            return false;
        }
        vErrorLog("Error in frmMacroList.SaveMacro: " + error);
        // A change the account may not make, a busy or lost server, is said as such.
        if (!records::bRefusalTold(cn, refusals) && !bServerUnavailableTold(cn, error))
            ui::MsgBox("The macro could not be saved: " + error, ui::OKOnly | ui::Critical);
        return false;
    }
    // From now on the macro has a row, so another save updates it and its own text no longer
    // counts as taken.
    mRefID = key;
    // What is stored now is what the next save compares with.
    mLoaded = {lblMacroName->text(), text, description, procList, show ? -1 : 0};
    // The voice command with this text was removed by the save, so its entry in the main window's
    // menu has to go as well.
    if (overwrite.commands && h.RemoveMenuCommandItem)
        h.RemoveMenuCommandItem(text);
    mChanged = false;
    vEnableEditing(false);
    // Three cases: a new text is added to both menus; a new macro over an old one changes only the
    // main window's entry, since this menu already shows the text and looks macros up by it; an
    // updated macro is renamed in both.
    if (wasNew && !replacement) {
        vAddMacroMenuItem(text, mRefID);
        if (h.MacroMenuItemAdd)
            h.MacroMenuItemAdd(text, mRefID, Specialty, description);
    } else if (wasNew && replacement) {
        if (h.MacroMenuItemRemove)
            h.MacroMenuItemRemove(text);
        if (h.MacroMenuItemAdd)
            h.MacroMenuItemAdd(text, mRefID, Specialty, description);
    } else {
        if (mMenuIndex >= 0 && mMenuIndex < mnuMacroItems.size())
            mnuMacroItems.at(mMenuIndex)->setText(text);
        if (h.MacroMenuItemRename)
            h.MacroMenuItemRename(mRefID, text);
    }
    mNew = false;
    vEnableEditing(false);
    return true;
}

// The text to remove comes from the menu entry, not from the name box, because the user may have
// typed another name since loading.
void frmMacroList::vForgetDeletedMacro()
{
    // Deleted on another workstation since it was loaded: its menu entries
    // go, and what was entered stays, to be stored as a new macro.
    const QString stored =
        mMenuIndex >= 0 && mMenuIndex < mnuMacroItems.size() ? mnuMacroItems.at(mMenuIndex)->text() : QString();
    vErrorLog("Error in frmMacroList.SaveMacro: no macro with referenceID " + QString::number(mRefID) +
              " to update.");
    vTellNotSavedDeletedElsewhere("macro", "The Macros menus show the macros stored now. What you entered is "
                                           "still in the window: Save stores it as a new macro.");
    if (!stored.isEmpty()) {
        if (editorShellHooks().MacroMenuItemRemove)
            editorShellHooks().MacroMenuItemRemove(stored);
        MacroMenuItemRemove(stored);
    }
    // With no row left, the next save has to insert; an update would fail again in the same way.
    mNew = true;
    mRefID = -1;
    mMenuIndex = -1;
    // A new name is taken when it is stored.
    lblMacroName->clear();
    // What was entered is stored nowhere now, so leaving must ask and Save must be available.
    mChanged = true;
    vEnableEditing(true);
}

// Deletes the loaded row after a question whose default answer is Cancel. The fields and menus are
// changed only when the statement has succeeded.
void frmMacroList::cmdDelete_Click()
{
    const QString text = txtCmdText->text();
    if (ui::MsgBox("Are you sure you want to delete the macro " + text + "? There is no undo. Continue?",
                   ui::OKCancel | ui::Question | ui::DefaultButton2, "Delete Macro") != ui::OK)
        return;
    SQLData rs;
    // The loaded macro only: the same text in another library is another macro.
    if (!rs.SQL(appinfo::mainConnection(), "delete from cmdMacros where referenceID=?", 1, 0, {qlonglong(mRefID)})) {
        vErrorLog("Error in frmMacroList.cmdDelete_Click(): the macro " + text + " could not be deleted.");
        return;
    }
    // Emptying the boxes is not an edit; without the flag, an already deleted macro would be
    // offered for saving.
    mFilling = true;
    txtCmdText->clear();
    txtDescr->clear();
    lblMacroName->clear();
    lstProcList->clear();
    mFilling = false;
    mChanged = false;
    mNew = true;
    mRefID = -1;
    vEnableEditing(false);
    if (editorShellHooks().MacroMenuItemRemove)
        editorShellHooks().MacroMenuItemRemove(text);
    MacroMenuItemRemove(text);
}

void frmMacroList::cmdClose_Click()
{
    if (!bConfirmLeaveMacro())
        return;
    // Forgets the library chosen for editing, so that the next window opens with the user's own
    // unless another is chosen.
    gEditorSpecialty.clear();
    close();
}

void frmMacroList::mnuFileClose_Click()
{
    mChanged = false;  // closes without the question
    close();
}

void frmMacroList::cmdEditCommands_Click()
{
    if (!bConfirmLeaveMacro())
        return;
    mChanged = false;
    // Fetched while this window surely exists. The next window belongs to the same parent, not to
    // this one, so it does not go down with it.
    QWidget* owner = parentWidget();
    close();
    frmVCmd* f = frmVCmd::create(owner);
    f->display();
}

// Stores the position and asks nothing about unsaved changes: that question belongs to the
// handlers that call close().
void frmMacroList::closeEvent(QCloseEvent* event)
{
    gSaveWindowPlacement(this, kSection);
    QDialog::closeEvent(event);
}
