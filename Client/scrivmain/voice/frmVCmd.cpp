/*
 * Lets the user browse, rename, remove and add the voice commands of one library, stored in
 * VcCmds. Choosing a library fills the template button, the insertable classes and the command
 * list; picking a list row loads that command into the details, while picking a template or
 * insertable drafts a new one there. cmdVCmd_Click then writes the details to the database and
 * passes the change to the main window's menus through the editor hooks. Two flags tie the
 * handlers together: mSystemAction marks changes made by code, so widget signals are not taken for
 * user input, and mBusy blocks re-entry while events are pumped.
 */
#include "voice/frmVCmd.h"
#include "FailureTrap.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "AppInfo.h"
#include "LibrarySpecialty.h"
#include "Globals.h"
#include "RecordChanges.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "editor/EditorShellHooks.h"
#include "mainModule_window.h"
#include "modHelp.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"
#include "voice/CommandTables.h"
#include "voice/frmMacroList.h"
#include "ProgramEnd.h"

// The library last edited, kept outside the form so that it outlives it. setSpecialtyBody writes
// it, prepareDisplay prefers it to the user's own specialty, and cmdClose_Click empties it.
QString gEditorSpecialty;

namespace {
// The QPointer turns null by itself when the form is deleted, so current() gives null after a
// close instead of a dangling pointer.
QPointer<frmVCmd>& vcmdCurrentSlot()
{
    static QPointer<frmVCmd> p;
    return p;
}

// Key under which closeEvent stores the window position and the constructor looks it up; both must
// use the same one.
const char* const kVCmdSection = "frmVCmd";

// The process-wide flag of changes the program makes itself.
class SystemActionScope {
public:
    // Remembers the flag's earlier value so that scopes can nest: lstVCmd_Click holds one while
    // clearElements opens and ends another, and the flag must still be true when control returns
    // to lstVCmd_Click.
    explicit SystemActionScope(bool& local) : mLocal(local), mOld(local)
    {
        mLocal = true;
        if (gVars)
            gVars->setSystemAction(1);
    }
    ~SystemActionScope()
    {
        mLocal = mOld;
        // The shared flag follows this form's earlier local value, so an inner scope leaves it at
        // 1 and the outermost one sets it to 0.
        if (gVars)
            gVars->setSystemAction(mOld ? 1 : 0);
    }

private:
    bool& mLocal;
    bool mOld;
};

// Marks a stretch of work during which clicks are to be ignored. Unlike SystemActionScope it does
// not restore an earlier value: the end of an inner scope would clear the flag while an outer one
// still needs it, so do not nest these.
class BusyScope {
public:
    explicit BusyScope(bool& flag) : mFlag(flag) { mFlag = true; }
    ~BusyScope() { mFlag = false; }

private:
    bool& mFlag;
};

void setBackground(QWidget* w, QPalette::ColorRole role)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, w->palette().color(role));
    w->setPalette(p);
}
}  // namespace

// Replaces the shared reference without closing a form it may already hold. The form is returned
// unshown and unfilled; display or prepareDisplay must follow.
frmVCmd* frmVCmd::create(QWidget* parent)
{
    vcmdCurrentSlot() = new frmVCmd(parent);
    return vcmdCurrentSlot();
}

frmVCmd* frmVCmd::current() { return vcmdCurrentSlot(); }

// Lays out the controls at fixed pixel positions and connects the signals last, so that nothing
// done while building the form reaches a handler. No database read happens here; prepareDisplay
// does that.
frmVCmd::frmVCmd(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmVCmd");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Command Creator");
    auto place = [](QWidget* w, int x, int y, int wd, int ht) { w->setGeometry(x, y, wd, ht); };
    auto label = [&](const QString& text, QWidget* parentW, int x, int y, int wd) {
        auto* l = new QLabel(text, parentW);
        place(l, x, y, wd, 20);
        return l;
    };
    label("Library:", this, 10, 12, 60);
    cboSpecialty = new QComboBox(this);
    cboSpecialty->setObjectName("cboSpecialty");
    place(cboSpecialty, 70, 8, 240, 26);

    fraList = new QGroupBox("Commands", this);
    fraList->setObjectName("fraList");
    place(fraList, 10, 40, 300, 400);
    lstVCmd = new QListWidget(fraList);
    lstVCmd->setObjectName("lstVCmd");
    place(lstVCmd, 10, 22, 280, 330);
    cmdVCmd[0] = new QPushButton("&Add", fraList);
    cmdVCmd[1] = new QPushButton("&Remove", fraList);
    place(cmdVCmd[0], 10, 360, 130, 30);
    place(cmdVCmd[1], 160, 360, 130, 30);

    fraCmdDetails = new QGroupBox("Command Details", this);
    fraCmdDetails->setObjectName("fraCmdDetails");
    place(fraCmdDetails, 320, 40, 380, 150);
    // The captions' column is as wide as its longest caption in the font in
    // use; the values take the rest of the frame.
    const QStringList captions{"Command Text", "Description of Action", "Window:", "ID:"};
    int captionW = 120;
    for (const QString& c : captions)
        captionW = std::max(captionW, fraCmdDetails->fontMetrics().horizontalAdvance(c) + 8);
    // The right edge of the values stays at 370, ten pixels inside the 380 wide frame. With a
    // longest caption of 150 pixels, captionW is 158, valueX 168 and valueW 202.
    const int valueX = 10 + captionW, valueW = 370 - valueX;
    label(captions[0], fraCmdDetails, 10, 22, captionW);
    txtVCmd = new QLineEdit(fraCmdDetails);
    txtVCmd->setObjectName("txtVCmd");
    place(txtVCmd, valueX, 20, valueW, 24);
    label(captions[1], fraCmdDetails, 10, 50, captionW);
    lblDescr = new QLabel(fraCmdDetails);
    lblDescr->setObjectName("lblDescr");
    place(lblDescr, valueX, 50, valueW, 20);
    lblProcName = new QLabel(fraCmdDetails);
    lblProcName->setObjectName("lblProcName");
    place(lblProcName, valueX, 75, valueW, 20);
    label(captions[2], fraCmdDetails, 10, 100, captionW);
    lblWindow = new QLabel(fraCmdDetails);
    lblWindow->setObjectName("lblWindow");
    place(lblWindow, valueX, 100, valueW, 20);
    label(captions[3], fraCmdDetails, 10, 122, captionW);
    lblID = new QLabel(fraCmdDetails);
    lblID->setObjectName("lblID");
    place(lblID, valueX, 122, valueW, 20);

    fraTmplt = new QGroupBox("Create a template command", this);
    fraTmplt->setObjectName("fraTmplt");
    place(fraTmplt, 320, 195, 380, 110);
    cmdTemplatesMenu = new QPushButton(fraTmplt);
    cmdTemplatesMenu->setObjectName("cmdTemplatesMenu");
    place(cmdTemplatesMenu, 10, 22, 200, 28);
    lblNoTemplates = new QLabel(fraTmplt);
    lblNoTemplates->setObjectName("lblNoTemplates");
    // Lies on the same spot as the templates button, so the two must not show together;
    // UpdateTemplateList shows one of them, or neither after a failed read.
    place(lblNoTemplates, 10, 22, 360, 28);
    label("Template name:", fraTmplt, 10, 56, 110);
    lblTmpltNm = new QLabel(fraTmplt);
    lblTmpltNm->setObjectName("lblTmpltNm");
    place(lblTmpltNm, 120, 56, 250, 20);
    label("File name:", fraTmplt, 10, 80, 110);
    lblTmpltFlNm = new QLabel(fraTmplt);
    lblTmpltFlNm->setObjectName("lblTmpltFlNm");
    place(lblTmpltFlNm, 120, 80, 250, 20);

    fraIns = new QGroupBox("Create an insertable command", this);
    fraIns->setObjectName("fraIns");
    place(fraIns, 320, 310, 380, 130);
    // The class caption as wide as its text in the font in use; the list takes the rest.
    const QString classCaption = "Document Item Class:";
    const int classCaptionW = std::max(130, fraIns->fontMetrics().horizontalAdvance(classCaption) + 8);
    lblInsertableClass = label(classCaption, fraIns, 10, 24, classCaptionW);
    lblInsertableClass->setObjectName("lblInsertableClass");
    cboClass = new QComboBox(fraIns);
    cboClass->setObjectName("cboClass");
    // Position and width share classCaptionW so that the list ends at 370 whatever the font: a
    // caption column of 130 gives x 140 and width 230.
    place(cboClass, 10 + classCaptionW, 20, 360 - classCaptionW, 26);
    cmdInsertablesMenu = new QPushButton(fraIns);
    cmdInsertablesMenu->setObjectName("cmdInsertablesMenu");
    place(cmdInsertablesMenu, 10, 50, 200, 28);
    lblNoInsertables = new QLabel(fraIns);
    lblNoInsertables->setObjectName("lblNoInsertables");
    place(lblNoInsertables, 10, 22, 360, 28);
    lblNoInsertables->hide();
    label("Insertable Name:", fraIns, 10, 84, 110);
    lblInsNm = new QLabel(fraIns);
    lblInsNm->setObjectName("lblInsNm");
    place(lblInsNm, 120, 84, 250, 20);
    label("File name:", fraIns, 10, 104, 110);
    lblInsFlNm = new QLabel(fraIns);
    lblInsFlNm->setObjectName("lblInsFlNm");
    place(lblInsFlNm, 120, 104, 250, 20);

    picButtons = new QWidget(this);
    picButtons->setObjectName("picButtons");
    place(picButtons, 10, 450, 690, 40);
    cmdVCmd[2] = new QPushButton("&Help...", picButtons);
    place(cmdVCmd[2], 0, 5, 110, 30);
    cmdEditMacros = new QPushButton("<< &Macro Creator", picButtons);
    cmdEditMacros->setObjectName("cmdEditMacros");
    place(cmdEditMacros, 120, 5, 150, 30);
    cmdClose = new QPushButton("&Close", picButtons);
    cmdClose->setObjectName("cmdClose");
    place(cmdClose, 580, 5, 110, 30);
    for (int i = 0; i < 3; ++i) {
        cmdVCmd[i]->setObjectName("cmdVCmd_" + QString::number(i));
        // Push buttons in a QDialog are auto-default from the start, so Enter could press them;
        // these three, which include Add and Remove, opt out.
        cmdVCmd[i]->setAutoDefault(false);
        connect(cmdVCmd[i], &QPushButton::clicked, this, [this, i] { cmdVCmd_Click(i); });
    }
    // Load: the width and height the frames need (to the right edge of the
    // details with the margin the commands keep on the left), and the last position.
    setFixedSize(fraCmdDetails->x() + fraCmdDetails->width() + fraList->x(), picButtons->y() + picButtons->height());
    // Needs the fixed size set just before, since centring uses it. Without a stored position, the
    // 710 by 490 form on a 1920 by 1080 screen goes to x 960 - 355 = 605 and y 540 - 245 = 295.
    if (!gRestoreWindowPlacement(this, kVCmdSection)) {
        if (QScreen* s = QApplication::primaryScreen())
            move(s->geometry().width() / 2 - width() / 2, s->geometry().height() / 2 - height() / 2);
    }

    // The activated signal comes from a user's choice, not from setCurrentIndex, and it also comes
    // when the same entry is chosen again. That lets the user retry a library whose lists could
    // not be read.
    connect(cboSpecialty, &QComboBox::activated, this, [this] {
        if (!mSystemAction && !mBusy)
            setSpecialty(cboSpecialty->currentText());
    });
    connect(cboClass, &QComboBox::currentIndexChanged, this, [this] {
        if (mSystemAction && mBusy)
            return;
        setClassName(cboClass->currentText());
    });
    // This signal fires for mouse, keyboard and code alike, so code that moves the selection must
    // hold a SystemActionScope unless it wants the command loaded.
    connect(lstVCmd, &QListWidget::currentRowChanged, this, [this] {
        if (!mSystemAction)
            lstVCmd_Click();
    });
    connect(lstVCmd, &QListWidget::itemDoubleClicked, this, &frmVCmd::lstVCmd_DblClick);
    // textChanged also fires on setText and clear. Code that fills the box must hold a
    // SystemActionScope, or a command merely shown would count as edited and Save would write it.
    connect(txtVCmd, &QLineEdit::textChanged, this, [this] {
        if (!mSystemAction)
            mTextChanged = true;
    });
    connect(cmdTemplatesMenu, &QPushButton::clicked, this, &frmVCmd::cmdTemplatesMenu_Click);
    connect(cmdInsertablesMenu, &QPushButton::clicked, this, &frmVCmd::cmdInsertablesMenu_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmVCmd::cmdClose_Click);
    connect(cmdEditMacros, &QPushButton::clicked, this, &frmVCmd::cmdEditMacros_Click);
    // Entries typed here and not saved: kept in a file at an end of the
    // program that cannot ask.
    programend::Holder entries;
    entries.unsaved = [this] { return textChanged(); };
    entries.fileStem = [] { return QString("command"); };
    programend::holdInput(this, entries);
}

// Runs modally and returns when the form has closed. As the form is marked WA_DeleteOnClose, the
// pointer must not be used after this call.
void frmVCmd::display()
{
    prepareDisplay();
    exec();
}

// Fills the form in a fixed order: the library names must be in the box before setSpecialty can
// select one of them.
void frmVCmd::prepareDisplay()
{
    UpdateSpecialtyList();
    // setSpecialtyBody returns at once while this flag is set, which would leave the lists
    // unfilled.
    mSystemAction = false;
    setSpecialty(!gEditorSpecialty.isEmpty() ? gEditorSpecialty
                                             : (gCurrentUser ? gCurrentUser->Specialty() : QString()));
    // Read here as well because setSpecialty skips the lists when the library is empty or
    // unchanged; the system commands with no specialty can be listed even then.
    UpdateCommandList();
    clearElements();
}

// The common end of the trapped methods: the text goes to the log first, so that it is recorded
// before the message box waits for the user.
void frmVCmd::reportFailure(const QString& procedure, int number, const QString& description)
{
    const QString msg = "Error in frmVCmd." + procedure + ": " + QString::number(number) + " " + description;
    vErrorLog(msg);
    ui::MsgBox(msg, ui::OKOnly, ui::applicationTitle());
}

// The work sits in a separate body so that a failure anywhere in it ends in one handler, which
// reports it instead of letting it leave a Qt slot. The three methods that follow use the same
// split.
void frmVCmd::UpdateSpecialtyList()
{
    trapFailure([&] { updateSpecialtyListBody(); },
                [&](int n, const QString& d) { reportFailure("UpdateSpecialtyList", n, d); });
}

void frmVCmd::setSpecialty(const QString& library)
{
    trapFailure([&] { setSpecialtyBody(library); },
                [&](int n, const QString& d) {
                    // A failure skips the setNormalPointer at the end of the body, so the
                    // hourglass is taken away here, before the message box opens.
                    setNormalPointer();
                    reportFailure("Specialty [PropertyLet]", n, d);
                });
}

void frmVCmd::UpdateInsertableList()
{
    trapFailure([&] { updateInsertableListBody(); },
                [&](int n, const QString& d) { reportFailure("UpdateInsertableList", n, d); });
}

void frmVCmd::setClassName(const QString& classKey)
{
    trapFailure([&] { setClassNameBody(classKey); },
                [&](int n, const QString& d) { reportFailure("ClassName [PropertyLet]", n, d); });
}

void frmVCmd::updateSpecialtyListBody()
{
    SQLData rs;
    // A query that could not run leaves the library box as it was; it is emptied further down,
    // once a full set of names has been read.
    if (!rs.SQL(appinfo::mainConnection(), "select LibraryName from Lib where libtype='template'", 0))
        return;
    QStringList libs;
    while (!rs.Eof()) {
        const QString name = specialtyFromLibraryName(rs.Data("LibraryName").toString());
        // Library names from which no specialty can be derived are left out of the box.
        if (!name.isEmpty())
            libs << name;
        rs.NextRow();
    }
    // A read that failed (said by the query class) leaves the list as it was.
    if (rs.ReadFailed() || libs.isEmpty())
        return;
    SystemActionScope sys(mSystemAction);
    cboSpecialty->clear();
    cboSpecialty->addItems(libs);
}

// Switches the whole form to another library. The same library again just clears the details,
// unless an earlier read failed; an empty name drops the library but leaves the lists as they
// stand.
void frmVCmd::setSpecialtyBody(const QString& library)
{
    if (mSystemAction)
        return;
    BusyScope busy(mBusy);
    setHourglass();
    clearElements();
    if (library.isEmpty()) {
        mSpecialty.clear();
    } else if (library != mSpecialty || mListsUnread) {
        // Cleared before the reads, because each of them may set it again. If one does, choosing
        // the same library once more passes the test above and reads everything anew.
        mListsUnread = false;
        {
            // This scope must end before UpdateInsertableList runs: that ends in setClassName,
            // which does nothing while mSystemAction is set, and the first class would then not be
            // taken up.
            SystemActionScope sys(mSystemAction);
            if (cboSpecialty->currentText() != library) {
                const int i = cboSpecialty->findText(library, Qt::MatchExactly);
                // A library that is not in the box is still edited: mSpecialty takes the name
                // given, while the box keeps its old entry.
                if (i >= 0)
                    cboSpecialty->setCurrentIndex(i);
            }
            mSpecialty = library;
            gEditorSpecialty = library;
            // The old class belongs to the former library; updateInsertableListBody picks a new
            // one.
            mClassName.clear();
            UpdateTemplateList();
        }
        UpdateInsertableList();
        SystemActionScope sys(mSystemAction);
        UpdateCommandList();
    }
    setNormalPointer();
}

// Asks just whether the library has a template, since the first Eof answers that. The templates
// themselves are read when the button is pressed, so later additions appear without a refresh
// here.
void frmVCmd::UpdateTemplateList()
{
    SQLData rs;
    rs.SQL(appinfo::mainConnection(), "SELECT ID FROM Templates WHERE specialty=?", 0, 0, {mSpecialty});
    const bool none = rs.Eof();
    if (rs.ReadFailed()) {
        // Said by the query class: neither the templates nor a claim that
        // there are none.
        mListsUnread = true;
        cmdTemplatesMenu->hide();
        lblNoTemplates->hide();
        return;
    }
    if (none) {
        cmdTemplatesMenu->hide();
        lblNoTemplates->setText("The " + mSpecialty + " library contains no Templates");
        lblNoTemplates->show();
    } else {
        cmdTemplatesMenu->setText(mSpecialty);
        cmdTemplatesMenu->show();
        lblNoTemplates->hide();
    }
}

void frmVCmd::updateInsertableListBody()
{
    QStringList classes;
    // Tells whether any row came back, even one with an empty class name. The test at the end also
    // looks at classes, so a library whose rows all lack a name counts as having no insertables.
    bool any = false;
    {
        // Ends before setClassName is called below, for that method returns at once while the flag
        // is set.
        SystemActionScope sys(mSystemAction);
        SQLData rs;
        rs.SQL(appinfo::mainConnection(),
               "select className,DisplayName from Classes where specialty=? Order By className", 0, 0, {mSpecialty});
        while (!rs.Eof()) {
            any = true;
            const QString c = rs.Data("className").toString();
            if (!c.isEmpty())
                classes << c;
            rs.NextRow();
            // Keeps the window painting during a long read, but also delivers clicks. The flag
            // held by the scope above makes the library and command list handlers ignore them.
            QCoreApplication::processEvents();
        }
        cboClass->clear();
        if (rs.ReadFailed()) {
            // Said by the query class: no class to choose, and no claim that
            // the library has no insertables.
            mListsUnread = true;
            mClassName.clear();
            cmdInsertablesMenu->setText(QString());
            cmdInsertablesMenu->hide();
            lblInsertableClass->hide();
            cboClass->hide();
            lblNoInsertables->hide();
            return;
        }
        cboClass->addItems(classes);
    }
    if (!any || classes.isEmpty()) {
        setClassName(QString());
        return;
    }
    // addItems into an empty box may already have selected entry 0, in which case this raises no
    // signal; hence the explicit setClassName that follows.
    cboClass->setCurrentIndex(0);
    setClassName(cboClass->currentText());
}

// Chooses the insertable class, or with an empty key replaces the class controls by a notice. The
// details are cleared either way, so a drafted command that was not added is dropped.
void frmVCmd::setClassNameBody(const QString& classKey)
{
    if (mSystemAction)
        return;
    SystemActionScope sys(mSystemAction);
    clearElements();
    if (!classKey.isEmpty()) {
        lblNoInsertables->hide();
        lblInsertableClass->show();
        cboClass->show();
        // When the user picked the class in the box the text already matches. When code passes a
        // key, the box is moved to it, and the scope above keeps that from calling this method
        // again.
        if (cboClass->currentText() != classKey) {
            const int i = cboClass->findText(classKey, Qt::MatchExactly);
            if (i >= 0)
                cboClass->setCurrentIndex(i);
        }
        // The class key alone does not tell libraries apart: the button always
        // offers the edited library's insertables of that class.
        mClassName = classKey;
        cmdInsertablesMenu->setText(classKey);
        cmdInsertablesMenu->show();
    } else {
        cmdInsertablesMenu->setText(QString());
        cmdInsertablesMenu->hide();
        lblInsertableClass->hide();
        cboClass->hide();
        lblNoInsertables->setText("The " + mSpecialty + " library contains no Insertables");
        lblNoInsertables->show();
    }
}

// Switches Remove by type alone, so callers that need a stricter rule must set the button after
// this call: lstVCmd_Click also bars documents, and startNewCommand disables it for a draft.
void frmVCmd::setCmdType(const QString& type)
{
    mCmdType = type;
    cmdVCmd[1]->setEnabled(type != "system");
}

// Rebuilds the list as up to four groups, each under its heading. A group without rows gets no
// heading; no rows at all for the system group is reported as an error, as those commands are
// expected to exist.
void frmVCmd::UpdateCommandList()
{
    lstVCmd->clear();
    // Each heading must begin with four dashes: lstVCmd_Click and lstVCmd_DblClick tell headings
    // from commands by that prefix alone.
    struct Group {
        const char* sql;
        const char* heading;
        bool system;
    } groups[] = {
        {"select VCmd, specialty from VcCmds where cmdType='template' and specialty=? Order By VCmd ASC",
         "----  Template Commands  ----", false},
        {"select VCmd, specialty from VcCmds where cmdType='insert' and specialty=? Order By VCmd ASC",
         "---- Insertable Commands ----", false},
        {"select VCmd from VcCmds where cmdType='document' and specialty=? Order By VCmd ASC",
         "----  Document Commands  ----", false},
        {"select VCmd from VcCmds where cmdType='system' and specialty=? or specialty is null order by VCmd ASC",
         "----   System Commands   ----", true},
    };
    // A group that fails is logged and the next one is read; a read that
    // failed (said by the query class) shows no list as the answer.
    const auto logFailure = [](int n, const QString& d) {
        vErrorLog("Error in frmVCmd.UpdateCommandList(): " + QString::number(n) + " " + d);
    };
    platform::db::Connection* cn = nullptr;
    // If the connection cannot be had, cn stays null and the failure is logged; each group then
    // asks for the connection again inside its own trap.
    trapFailure([&] { cn = appinfo::mainConnection(); }, logFailure);
    WindowRead read(cn);
    for (const Group& g : groups) {
        trapFailure(
            [&] {
                SQLData rs;
                read.ran(rs.SQL(appinfo::mainConnection(), g.sql, 0, 0, {mSpecialty}));
                if (rs.Eof()) {
                    // An empty result and a failed read both show as Eof. The missing system
                    // commands are reported when the read itself succeeded, so a lost connection
                    // does not raise this second message.
                    if (read.ran(!rs.ReadFailed()) && g.system) {
                        const QString msg =
                            "Error in frmVCmd.UpdateCommandList(): no system commands found in table VcCmds.";
                        vErrorLog(msg);
                        ui::MsgBox(msg, ui::OKOnly);
                    }
                    return;
                }
                lstVCmd->addItem(g.heading);
                while (!rs.Eof()) {
                    lstVCmd->addItem(rs.Data("VCmd").toString());
                    rs.NextRow();
                    // Events run between rows, so a click can arrive while the list is half built;
                    // callers that must not be re-entered hold mBusy.
                    QCoreApplication::processEvents();
                }
                read.ran(!rs.ReadFailed());
            },
            logFailure);
    }
    if (!read.whole()) {
        mListsUnread = true;
        lstVCmd->clear();
    }
}

// Empties the details and locks the text box. The command type, mLoadedText and the button
// captions stay as they are, so a caller that loads or drafts a command sets them afterwards.
void frmVCmd::clearElements()
{
    SystemActionScope sys(mSystemAction);
    for (QLabel* l : {lblDescr, lblID, lblInsFlNm, lblInsNm, lblProcName, lblTmpltFlNm, lblTmpltNm})
        l->clear();
    txtVCmd->clear();
    setTextEditable(false);
    mTextChanged = false;
}

void frmVCmd::setTextEditable(bool on)
{
    txtVCmd->setEnabled(on);
    setBackground(txtVCmd, on ? QPalette::Base : QPalette::Button);
}

// Loads the selected command into the details. The list holds just texts, so the row is looked up
// by text and library, and its key is kept in lblID for Remove and Save.
void frmVCmd::lstVCmd_Click()
{
    if (mBusy)
        return;
    QListWidgetItem* it = lstVCmd->currentItem();
    if (!it)
        return;
    SystemActionScope sys(mSystemAction);
    // Done before the lookup, so that a heading or a failed read leaves lblID empty; Remove then
    // finds no key and does nothing.
    clearElements();
    const QString entry = it->text();
    if (entry.left(4) == "----") {
        cmdVCmd[0]->setEnabled(false);
        cmdVCmd[1]->setEnabled(false);
        return;
    }
    // Ends any draft or open edit: the next press of the button starts editing the command now
    // shown.
    cmdVCmd[0]->setText("&Edit");
    SQLData rs;
    // The edited library's row, else the one for every library.
    rs.SQL(appinfo::mainConnection(),
           "select referenceID,description,procName,VCmd,cmdType,sysArea,specialty from VcCmds where VCmd=? and "
           "(specialty=? or specialty is null) order by case when specialty is null then 1 else 0 end",
           0, 0, {entry, mSpecialty});
    if (rs.Eof()) {
        // A read that failed is said by the query class alone.
        if (rs.ReadFailed())
            return;
        const QString msg = "Error in frmVcCmds.lstVCmd_Click(): no data found for " + entry;
        vErrorLog(msg);
        ui::MsgBox(msg, ui::OKOnly);
        return;
    }
    lblID->setText(QString::number(rs.Data("referenceID").toLongLong()));
    lblDescr->setText(rs.Data("description").toString());
    lblProcName->setText(rs.Data("procName").toString());
    txtVCmd->setText(rs.Data("VCmd").toString());
    // The stored text as this window saw it. Save sends it along as the old value, so that a
    // rename made elsewhere in the meantime is noticed.
    mLoadedText = txtVCmd->text();
    lblWindow->setText(rs.Data("sysArea").toString());
    setCmdType(rs.Data("cmdType").toString());
    cmdVCmd[0]->setEnabled(true);
    // Must follow setCmdType, which would leave Remove enabled for a document command. System and
    // document commands can be renamed but not removed.
    cmdVCmd[1]->setEnabled(mCmdType != "system" && mCmdType != "document");
}

// Acts as a press of the first button, whatever its caption says at that moment: it opens the text
// for editing under &Edit and saves under &Save.
void frmVCmd::lstVCmd_DblClick()
{
    QListWidgetItem* it = lstVCmd->currentItem();
    if (it && !it->text().startsWith("----"))
        cmdVCmd_Click(0);
}

// Gives the key and name of the entry the user picks, through the editor's own menu if that hook
// is set. False means nothing was chosen or, for the plain menu, that the read failed; that menu
// leaves key and name untouched then.
bool frmVCmd::chooseFromLibrary(bool templates, QString* key, QString* name)
{
    const EditorShellHooks& h = editorShellHooks();
    QWidget* over = templates ? cmdTemplatesMenu : cmdInsertablesMenu;
    if (templates && h.chooseTemplate)
        return h.chooseTemplate(over, mSpecialty, key, name);
    if (!templates && h.chooseInsertable)
        return h.chooseInsertable(over, mSpecialty, mClassName, key, name);
    // Without the library's own menus, a plain menu of the same three levels.
    SQLData rs;
    if (templates)
        rs.SQL(appinfo::mainConnection(),
               "select ID, level1, level2, level3, templateName from Templates where specialty=? order by level1, "
               "level2, ordinal, level3",
               0, 0, {mSpecialty});
    else
        rs.SQL(appinfo::mainConnection(),
               "select uid, level1, level2, level3 from Insertables where specialty=? and (Class=? or Class2=? or "
               "Class3=? or Class4=?) order by level1, level2, ordinal, level3",
               0, 0, {mSpecialty, mClassName, mClassName, mClassName, mClassName});
    QMenu root;
    // Submenus by path, where the second level carries its parent's name: Knee under Exam is
    // stored as Exam, newline, Knee, and so stays apart from Knee under History.
    QMap<QString, QMenu*> subs;
    while (!rs.Eof()) {
        const QString l1 = rs.Data("level1").toString(), l2 = rs.Data("level2").toString();
        const QString l3 = rs.Data("level3").toString();
        QMenu* m = &root;
        // An entry without a first level goes straight into the root menu, and its second level is
        // then ignored.
        if (!l1.isEmpty()) {
            if (!subs.contains(l1))
                subs.insert(l1, root.addMenu(l1));
            m = subs.value(l1);
            if (!l2.isEmpty()) {
                const QString k = l1 + "\n" + l2;
                if (!subs.contains(k))
                    subs.insert(k, m->addMenu(l2));
                m = subs.value(k);
            }
        }
        QAction* a = m->addAction(templates ? rs.Data("templateName").toString() : l3);
        // Holds the key first and the name second, the order in which they are taken out after the
        // choice.
        a->setData(QStringList{templates ? QString::number(rs.Data("ID").toLongLong()) : rs.Data("uid").toString(),
                               templates ? rs.Data("templateName").toString() : l3});
        rs.NextRow();
    }
    // A read that failed (said by the query class) offers no menu as the answer.
    if (rs.ReadFailed())
        return false;
    QAction* chosen = root.exec(over->mapToGlobal(QPoint(0, 0)));
    // A menu closed without a choice returns null, which counts as a cancel.
    if (!chosen || !chosen->data().isValid())
        return false;
    const QStringList d = chosen->data().toStringList();
    *key = d.value(0);
    *name = d.value(1);
    return true;
}

void frmVCmd::cmdTemplatesMenu_Click()
{
    QString id, name;
    if (!chooseFromLibrary(true, &id, &name))
        return;
    // The name becomes part of the command text and the procedure name, so one that holds the step
    // separator is refused before the details are touched.
    if (commandtables::hasStepSeparator(name)) {
        ui::MsgBox(commandtables::stepSeparatorMessage("template name", name), ui::OKOnly | ui::Exclamation);
        return;
    }
    // A template named Knee is drafted with the text Get Knee and the description Load Knee.
    // Nothing is stored until the user presses Add.
    startNewCommand(lblTmpltFlNm, lblTmpltNm, id, name, "Get " + name, "Load " + name,
                    commandtables::templateProcName(name), "template");
}

void frmVCmd::cmdInsertablesMenu_Click()
{
    QString uid, level3;
    if (!chooseFromLibrary(false, &uid, &level3))
        return;
    if (commandtables::hasStepSeparator(uid)) {
        ui::MsgBox(commandtables::stepSeparatorMessage("insertable's identifier", uid), ui::OKOnly | ui::Exclamation);
        return;
    }
    // The visible texts use the name and the procedure name uses the identifier: for an entry
    // named Suture the text is Get Insertable Suture and the description Insert Suture.
    startNewCommand(lblInsFlNm, lblInsNm, uid, level3, "Get Insertable " + level3, "Insert " + level3,
                    commandtables::insertProcName(uid), "insert");
}

// Puts a draft into the details and readies the first button as &Add. lblID stays empty because
// the draft has no row yet, which also keeps Remove from deleting anything.
void frmVCmd::startNewCommand(QLabel* keyLabel, QLabel* nameLabel, const QString& key, const QString& name,
                              const QString& commandText, const QString& description, const QString& procName,
                              const QString& cmdType)
{
    SystemActionScope sys(mSystemAction);
    // Must come first: it blanks the labels filled below and locks the text box, which is opened
    // again at the end.
    clearElements();
    keyLabel->setText(key);
    nameLabel->setText(name);
    txtVCmd->setText(commandText);
    lblDescr->setText(description);
    lblProcName->setText(procName);
    setCmdType(cmdType);
    cmdVCmd[0]->setText("&Add");
    cmdVCmd[0]->setEnabled(true);
    cmdVCmd[1]->setEnabled(false);
    setTextEditable(true);
    txtVCmd->setFocus();
}

// Finds out whether the text may be used and records in overwrite what has to give way to it.
// Nothing is deleted here; the caller passes the record to writeWithOverwrite. ownReferenceID is
// the key of the row being renamed, or -1 for a new command. False means stop: the user declined,
// the text is barred, or it could not be checked.
bool frmVCmd::confirmTextFree(const QString& text, long ownReferenceID, commandtables::Overwrite* overwrite)
{
    platform::db::Connection* cn = appinfo::mainConnection();
    *overwrite = {};
    overwrite->text = text;
    overwrite->specialty = mSpecialty;
    overwrite->keepCommand = ownReferenceID;
    const commandtables::TextUse use = commandtables::vcmdTextUse(cn, text, mSpecialty, ownReferenceID);
    if (use == commandtables::TextUse::Unreadable)
        return false;  // said by the query class: the text is not known to be free
    if (use != commandtables::TextUse::Free) {
        // A text in use for every library cannot be overwritten from within one library, so the
        // user is not offered that choice.
        if (use == commandtables::TextUse::EveryLibrary) {
            commandtables::refuseEveryLibraryText(text, "Please choose another text.");
            return false;
        }
        if (ui::MsgBox("You already have a command using the Command Text\r\n\r\n" + text +
                           "\r\n\r\nDo you wish to overwrite?",
                       ui::OKCancel | ui::Exclamation, "Command already exists") != ui::OK)
            return false;
        overwrite->commands = true;
        return true;
    }
    // Reached when no command has the text. Macros are checked too, because a command and a macro
    // with the same text would compete for it.
    const commandtables::TextUse macros = commandtables::macroTextUse(cn, text, mSpecialty);
    if (macros == commandtables::TextUse::Unreadable)
        return false;
    if (macros == commandtables::TextUse::Free)
        return true;
    if (ui::MsgBox("You already have a macro using the Command Text\r\n\r\n" + text +
                       "\r\n\r\nDo you wish to overwrite?",
                   ui::OKCancel | ui::Exclamation, "Command already exists") != ui::OK)
        return false;
    overwrite->macros = true;
    return true;
}

// Takes overwritten entries out of the main window's menus. Call it once the write has succeeded,
// otherwise the menus would lose commands that are still stored. Each hook may be unset.
void frmVCmd::forgetOverwritten(const commandtables::Overwrite& overwrite)
{
    const EditorShellHooks& h = editorShellHooks();
    if (overwrite.commands && h.RemoveMenuCommandItem)
        h.RemoveMenuCommandItem(overwrite.text);
    if (overwrite.macros && h.MacroMenuItemRemove)
        h.MacroMenuItemRemove(overwrite.text);
}

// Moves the selection without loading the command: the scope keeps lstVCmd_Click from clearing and
// reading again details that are already right. If two groups hold the same text, the first entry
// found is selected.
void frmVCmd::selectListEntry(const QString& text)
{
    SystemActionScope sys(mSystemAction);
    const auto found = lstVCmd->findItems(text, Qt::MatchExactly);
    if (!found.isEmpty())
        lstVCmd->setCurrentItem(found.first());
}

// Serves all three buttons: 0 for the main action, 1 for Remove, 2 for Help. What button 0 does
// depends on its caption: &Edit unlocks the text and turns into &Save, &Save renames the row, &Add
// inserts a draft. The captions are compared literally, so changing one means changing it
// everywhere it is set or tested.
void frmVCmd::cmdVCmd_Click(int index)
{
    // UpdateCommandList pumps events during an add, so a second click could arrive here before the
    // first is finished.
    if (mBusy)
        return;
    const EditorShellHooks& h = editorShellHooks();
    if (index == 2) {
        vShowHelp(15);
        return;
    }
    if (index == 1) {
        QListWidgetItem* it = lstVCmd->currentItem();
        if (!it || lblID->text().isEmpty())
            return;
        // Copied now, because the item is deleted before the menu hook needs its text.
        const QString text = it->text();
        if (ui::MsgBox("Are you sure you want to delete this voice command?", ui::YesNo | ui::Question | ui::DefaultButton2,
                       "Delete Voice Command") != ui::Yes)
            return;
        SQLData rs;
        // The row shown, by its key: the same text in another library stays.
        // One the database refused (said by the query class) stays listed.
        if (!rs.SQL(appinfo::mainConnection(), "delete from VcCmds Where referenceID=?", 1, 0,
                    {qlonglong(lblID->text().toLongLong())}))
            return;
        {
            SystemActionScope sys(mSystemAction);
            // takeItem hands the item over to the caller, hence the delete. Taking it moves the
            // selection to a neighbour, which the scope keeps from being loaded, and the next line
            // then drops that selection.
            delete lstVCmd->takeItem(lstVCmd->row(it));
            lstVCmd->setCurrentRow(-1);
        }
        if (h.RemoveMenuCommandItem)
            h.RemoveMenuCommandItem(text);
        clearElements();
        return;
    }
    const QString caption = cmdVCmd[0]->text();
    const QString text = txtVCmd->text();
    commandtables::Overwrite overwrite;
    if (caption == "&Edit") {
        setTextEditable(true);
        cmdVCmd[0]->setText("&Save");
        txtVCmd->setFocus();
        txtVCmd->selectAll();
        return;
    }
    // An unchanged &Save skips these checks and both write branches and just leaves edit mode at
    // the end.
    if (caption == "&Add" || (caption == "&Save" && mTextChanged)) {
        if (text.isEmpty()) {
            ui::MsgBox("Please enter a value for Command Text before continuing.", ui::OKOnly);
            txtVCmd->setFocus();
            return;
        }
        if (commandtables::hasStepSeparator(text)) {
            ui::MsgBox(commandtables::stepSeparatorMessage("command text", text), ui::OKOnly | ui::Exclamation);
            txtVCmd->setFocus();
            return;
        }
        // With &Save the row's own key goes along, so that the command being renamed can be told
        // from another one with the same text; a draft has no key, hence -1.
        const long own = caption == "&Save" ? lblID->text().toLong() : -1;
        if (!confirmTextFree(text, own, &overwrite))
            return;
    }
    if (caption == "&Add") {
        BusyScope busy(mBusy);
        if (mCmdType == "template" || mCmdType == "insert") {
            platform::db::Connection* cn = appinfo::mainConnection();
            // Taken before the write, so that bRefusalTold can tell a refusal caused by this write
            // from earlier ones on the same connection.
            const quint64 refusals = cn ? cn->refusals() : 0;
            const QString fileInfo = mCmdType == "template"
                                         ? commandtables::templateFileInfo(lblProcName->text())
                                         : commandtables::insertFileInfo(lblInsFlNm->text(), mClassName);
            const QString library = cboSpecialty->currentText().isEmpty() ? mSpecialty : cboSpecialty->currentText();
            long key = 0;
            QString error;
            // The command and what an overwrite takes away: together or neither.
            const bool ok = commandtables::writeWithOverwrite(
                cn, overwrite,
                [&](QString* why) {
                    // Eight columns but seven values: the values start at procName, and
                    // referenceID comes from the callback, which also passes on whether a key
                    // could be read. The key used comes back in key.
                    return commandtables::insertWithNewKey(
                        cn, "VcCmds",
                        {"referenceID", "procName", "VCmd", "description", "sysArea", "cmdType", "fileInfo",
                         "specialty"},
                        {lblProcName->text(), text, lblDescr->text(), QString("frmEditor"), mCmdType, fileInfo,
                         library},
                        [this](bool* okRead) {
                            bool readable = true;
                            const long k = getNewVCmdRefID(&readable);
                            *okRead = readable;
                            return k;
                        },
                        &key, why);
                },
                &error);
            if (!ok) {
                const QString msg = "Error in frmVCmd.cmdVCmd_Click(0): " + error;
                vErrorLog(msg);
                // A change the account may not make, a busy or lost server, is said as such.
                if (!records::bRefusalTold(cn, refusals) && !bServerUnavailableTold(cn, error))
                    ui::MsgBox(msg, ui::OKOnly);
                // Leaves the caption at &Add and the text unlocked, so the user can correct the
                // draft or try again.
                return;
            }
            // Must come before AddMenuCommandItem: the removal hook goes by text alone, and the
            // new entry has the same text as the one it replaces.
            forgetOverwritten(overwrite);
            mLoadedText = text;
            lblID->setText(QString::number(key));
            {
                SystemActionScope sys(mSystemAction);
                UpdateCommandList();
            }
            if (h.AddMenuCommandItem)
                h.AddMenuCommandItem(text, key, library);
            selectListEntry(text);
        } else if (mCmdType == "system") {
            ui::MsgBox("Error: System Procedures cannot be added nor deleted, only edited.", ui::OKOnly);
        }
    } else if (caption == "&Save" && mTextChanged) {
        // Keeps further clicks out while the rename is written and its message boxes are open.
        BusyScope busy(mBusy);
        const long id = lblID->text().toLong();
        QListWidgetItem* it = lstVCmd->currentItem();
        const QString listed = it ? it->text() : QString();
        platform::db::Connection* cn = appinfo::mainConnection();
        const quint64 refusals = cn ? cn->refusals() : 0;
        // The text written only while the row still holds the one this
        // window showed: another workstation's rename is not undone.
        records::ChangeOutcome outcome = records::ChangeOutcome::Failed;
        QString error;
        const bool ok = commandtables::writeWithOverwrite(
            cn, overwrite,
            [&](QString* why) {
                outcome = records::writeChangedColumns(cn, "VcCmds", "referenceID", qlonglong(id),
                                                       {{"VCmd", mLoadedText, text, 1}}, nullptr, nullptr, nullptr,
                                                       why);
                // Any outcome but Written counts as a failure, so writeWithOverwrite does not go
                // on as if the rename had been made; the kind of failure is kept in outcome for
                // the messages below.
                return outcome == records::ChangeOutcome::Written;
            },
            &error);
        if (!ok) {
            // The row is gone, so no retry can succeed; the form is brought in line with what is
            // stored.
            if (outcome == records::ChangeOutcome::NoRow) {
                showStoredCommand(id, listed, true);
                return;
            }
            if (outcome == records::ChangeOutcome::ChangedElsewhere) {
                // Nothing written; the typed text stays for the user to keep or drop.
                vTellChangedElsewhere("voice command", {"Command Text"}, txtVCmd);
                return;
            }
            vErrorLog("Error in frmVCmd.cmdVCmd_Click(0): " + error);
            if (records::bRefusalTold(cn, refusals)) {
                // This account may not rename it: the list, the Commands menu
                // and the box show what is stored.
                showStoredCommand(id, listed, false);
                return;
            }
            if (!bServerUnavailableTold(cn, error))
                ui::MsgBox("The command text could not be saved: " + error, ui::OKOnly);
            // Nothing was renamed; the typed text stays, to be saved again.
            return;
        }
        forgetOverwritten(overwrite);
        // The text just written is now the stored one. Without this, the next rename of the same
        // command would send an outdated old value and be taken for a change made elsewhere.
        mLoadedText = text;
        {
            SystemActionScope sys(mSystemAction);
            if (it)
                it->setText(text);
        }
        if (h.RenameMenuCommandItem)
            h.RenameMenuCommandItem(id, text);
        selectListEntry(text);
    }
    // Reached after a successful write and after &Save with nothing changed. The paths that must
    // keep the typed text return earlier.
    setTextEditable(false);
    cmdVCmd[0]->setText("&Edit");
    mTextChanged = false;
}

// Brings the list, the box and the menu back to what the database holds after a rename that did
// not go through. listed is the text the list showed; ran is true when the write itself found no
// row and false when it was refused.
void frmVCmd::showStoredCommand(long id, const QString& listed, bool ran)
{
    const EditorShellHooks& h = editorShellHooks();
    SQLData rs;
    const bool read =
        rs.SQL(appinfo::mainConnection(), "select VCmd from VcCmds where referenceID=?", 0, 0, {qlonglong(id)});
    // A failed read is kept apart from a missing row: only a read that worked and found nothing
    // proves that the command was deleted.
    if (read && rs.Eof()) {
        // Deleted on another workstation meanwhile: it goes from the list and the menu.
        rs.CloseRS();
        // After a refusal the user has already had a message, so the deletion is not announced on
        // top of it.
        if (ran)
            vTellNotSavedDeletedElsewhere("voice command",
                                          "The list and the Commands menu show the commands stored now.");
        {
            SystemActionScope sys(mSystemAction);
            UpdateCommandList();
            lstVCmd->setCurrentRow(-1);
        }
        // listed is empty when no row was selected, and then there is no text by which to find the
        // menu entry.
        if (h.RemoveMenuCommandItem && !listed.isEmpty())
            h.RemoveMenuCommandItem(listed);
        clearElements();
        cmdVCmd[0]->setText("&Edit");
        cmdVCmd[0]->setEnabled(false);
        cmdVCmd[1]->setEnabled(false);
        return;
    }
    // Refused, or not written: the stored text (the listed one when it cannot be read).
    const QString stored = read ? rs.Data("VCmd").toString() : listed;
    rs.CloseRS();
    {
        // Without the scope, setting the box would mark the text as changed by the user.
        SystemActionScope sys(mSystemAction);
        if (QListWidgetItem* it = lstVCmd->currentItem())
            it->setText(stored);
        txtVCmd->setText(stored);
    }
    // Left alone when the row could not be read, since listed is then merely the last known text
    // and not proof of what is stored.
    if (read)
        mLoadedText = stored;
    // Covers a rename made elsewhere: if the list showed Get Knee and the row now says Get Left
    // Knee, the menu entry is renamed by its key.
    if (stored != listed && h.RenameMenuCommandItem)
        h.RenameMenuCommandItem(id, stored);
    setTextEditable(false);
    cmdVCmd[0]->setText("&Edit");
    mTextChanged = false;
}

// Gives the key for a new command. An empty table is logged but still counts as readable, so the
// key returned can be used; readable turns false just when the read failed. Pass null if that does
// not matter.
long frmVCmd::getNewVCmdRefID(bool* readable)
{
    commandtables::KeyRead how;
    const long k = commandtables::nextVCmdReferenceID(appinfo::mainConnection(), &how);
    if (how == commandtables::KeyRead::Empty)
        vErrorLog("Error in frmVCmd.getNewVCmdRefID: no data found in table VcCmds.");
    if (readable)
        *readable = how != commandtables::KeyRead::Unreadable;
    return k;
}

void frmVCmd::cmdClose_Click()
{
    // Makes the next opening start from the user's own specialty. Other ways of closing, such as
    // the title bar or the change to the macro form, keep the library.
    gEditorSpecialty.clear();
    close();
}

void frmVCmd::cmdEditMacros_Click()
{
    // Fetched first because the form is deleted on closing and its members must not be relied on
    // after close(). The macro form gets the same parent, so it takes this one's place.
    QWidget* owner = parentWidget();
    close();
    frmMacroList* f = frmMacroList::create(owner);
    f->display();
}

// Runs for every way of closing, so the position is saved here and not in cmdClose_Click.
void frmVCmd::closeEvent(QCloseEvent* event)
{
    mSpecialty.clear();
    mClassName.clear();
    gSaveWindowPlacement(this, kVCmdSection);
    QDialog::closeEvent(event);
}
