/*
 * Leads the administrator through the database pages of the setup wizard: make a new practice
 * database, take in an outside source, update the existing one or skip. The constructor builds the
 * pages into one stack, and cmdDBOptions_Click starts each pass with a fresh CKZVDBUpdate whose
 * signals fill the field list, the log and the progress bar. Choices of an earlier pass are
 * carried over by field name. The library works on the window's own thread, so serveWindowEvents
 * keeps the form painted while mRunning refuses closing and cancelling.
 */
#include "frmDBOptions.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "Connection.h"
#include "ServerRoles.h"
#include "dbxadmin.h"
#include "mainModule.h"
#include "modHelp.h"
#include "settings.h"
#include "ProgramEnd.h"
#include "PracticeDatabase.h"
#include "ui.h"

namespace {
// Turns null by itself when the form is deleted on close, so instance can give null and load then
// builds a new form.
QPointer<frmDBOptions> gDBOptionsForm;

QPushButton* button(const QString& caption, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QLineEdit* edit(const QString& name, QWidget* parent, bool masked = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    return e;
}
}  // namespace

frmDBOptions* frmDBOptions::instance() { return gDBOptionsForm.data(); }

frmDBOptions* frmDBOptions::load()
{
    if (!gDBOptionsForm)
        gDBOptionsForm = new frmDBOptions;
    return gDBOptionsForm;
}

frmDBOptions::~frmDBOptions() = default;

frmDBOptions::frmDBOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDBOptions");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Scrivana Profile Wizard");
    TabStrip1 = new QTabBar(this);
    TabStrip1->setObjectName("TabStrip1");
    for (const char* caption : {"Database Options", "Company Information", "Fields", " Field Options", "Finish"})
        TabStrip1->addTab(caption);
    mStack = new QStackedWidget(this);
    // The buttons are made before the pages because the page builders put entries of cmdCancel and
    // cmdHelp into their layouts. Each button starts as a child of the form and moves to the page
    // whose layout takes it.
    for (int i = 0; i < 6; ++i) {
        cmdCancel[i] = button(i == 2 ? "&Cancel" : "Cancel", QString("cmdCancel_%1").arg(i), this);
        connect(cmdCancel[i], &QPushButton::clicked, this, [this, i] { cmdCancel_Click(i); });
    }
    for (int i = 0; i < 4; ++i) {
        cmdHelp[i] = button("&Help...", QString("cmdHelp_%1").arg(i), this);
        connect(cmdHelp[i], &QPushButton::clicked, this, [this, i] { cmdHelp_Click(i); });
    }
    // The order here is the order of the tabs: selectTab(n) shows entry n - 1. The two
    // outside-source panels below join the stack without a tab of their own and are shown through
    // bringToFront.
    fraTab << buildPage1() << buildPage2() << buildPage3() << buildPage4() << buildPage5();
    for (QWidget* w : fraTab)
        mStack->addWidget(w);
    fraExternalDB = buildExternalDB();
    fraTblSelect = buildTblSelect();
    mStack->addWidget(fraExternalDB);
    mStack->addWidget(fraTblSelect);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TabStrip1);
    layout->addWidget(mStack);
    resize(620, 560);

    // Load: the outside source's lists and first choices, then the database options.
    cmdRefreshDSN_Click();
    optLogin[0]->setChecked(true);
    optLogin_Click(0);
    optProviderType[0]->setChecked(true);
    optProviderType_Click(0);
    optLocation[0]->setChecked(true);
    optLocation_Click(0);
    optImportOptions[0]->setChecked(true);
    // The strip shows the position and takes no clicks: the user moves with the buttons of the
    // pages, so the checks in cmdDBOptions_Click and cmdNext_Click cannot be passed over by
    // picking a tab. selectTab still moves a disabled strip.
    TabStrip1->setEnabled(false);
    selectTab(1);
    prepareDatabaseOptions();
    // With a database already there, the company details stored in it replace the sample texts
    // that buildPage2 put into the boxes.
    if (gDBCreated) {
        txtBusName->setText(szGetKeyValue("UserDB", "businessName", ""));
        txtBusAddress->setText(szGetKeyValue("UserDB", "businessAddress", ""));
    }
    // What is typed into the wizard's pages: its own question at a close of
    // the session that can ask, a file at an end that cannot.
    programend::Holder entries;
    // Asks the same question as cmdCancel_Click, with No as the default button, so that a stray
    // Enter keeps the entries.
    entries.ask = [] {
        return ui::MsgBox(exitQuestion(), ui::YesNo + ui::Exclamation + ui::DefaultButton2, "Scrivana Setup") ==
               ui::Yes;
    };
    entries.fileStem = [] { return "setup-wizard"; };
    programend::holdInput(this, entries);
}

// ---- pages ----

QWidget* frmDBOptions::buildPage1()
{
    auto* page = new QWidget;
    page->setObjectName("fraTab_0");
    lblDBOptionsTitle = new QLabel("Options for Patient /Client Data Storage", page);
    lblDBOptionsTitle->setObjectName("lblDBOptionsTitle");
    lblDBOptions = new QLabel(
        "Scrivana allows for the generation of a customized Patient database. You may save your patient data in the "
        "Scrivana database, or you can connect to an external data source. You also will have the option to use the "
        "central Scrivana database for your patient data, and then import records from an external data source "
        "later.",
        page);
    lblDBOptions->setObjectName("lblDBOptions");
    lblDBOptions->setWordWrap(true);
    const char* captions[] = {"Create New Database", "Import / Connect to External Data Source",
                              "Update Existing Scrivana Installation", "Skip Database Update"};
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lblDBOptionsTitle);
    layout->addWidget(lblDBOptions);
    // One choice among the four options alone: left to the page, the radio
    // buttons of the location frame below would count as theirs, and a click
    // on the option already chosen would clear it.
    auto* choice = new QButtonGroup(page);
    for (int i = 0; i < 4; ++i) {
        optDBoptions[i] = new QRadioButton(captions[i], page);
        choice->addButton(optDBoptions[i], i);
        optDBoptions[i]->setObjectName(QString("optDBoptions_%1").arg(i));
        // toggled fires for the button that loses its mark as well as for the one that gains it;
        // the test of "on" lets just the new choice through. It also fires when
        // prepareDatabaseOptions sets the choice from code.
        connect(optDBoptions[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optDBoptions_Click(i);
        });
        layout->addWidget(optDBoptions[i]);
    }
    cmdWhyNotUpgrade = button("Why?", "cmdWhyNotUpgrade", page);
    cmdWhyNotUpgrade->hide();
    connect(cmdWhyNotUpgrade, &QPushButton::clicked, this, [this] { cmdWhyNotUpgrade_Click(); });
    layout->addWidget(cmdWhyNotUpgrade, 0, Qt::AlignLeft);

    fraDBLocation = new QGroupBox("Where the new database is kept", page);
    fraDBLocation->setObjectName("fraDBLocation");
    auto* loc = new QFormLayout(fraDBLocation);
    txtDataFolder = edit("txtDataFolder", fraDBLocation);
    loc->addRow("Data folder", txtDataFolder);
    optLocationKind[0] = new QRadioButton("File installation", fraDBLocation);
    optLocationKind[0]->setObjectName("optLocationKind_0");
    optLocationKind[1] = new QRadioButton("PostgreSQL server", fraDBLocation);
    optLocationKind[1]->setObjectName("optLocationKind_1");
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(optLocationKind[0]);
    kinds->addWidget(optLocationKind[1]);
    loc->addRow(kinds);
    txtAdminPassword = edit("txtAdminPassword", fraDBLocation, true);
    txtAdminPassword2 = edit("txtAdminPassword2", fraDBLocation, true);
    loc->addRow("Administrator password", txtAdminPassword);
    loc->addRow("Password again", txtAdminPassword2);
    // Kept for the schema jobs that log on later as the administrator.
    const QString group = platform::settings::privateFileGroup();
    lblAdminPasswordKept = new QLabel(
        "Kept as AdminPassword in the machine settings (" +
            QFileInfo(platform::settings::machineSettingsFile()).fileName() + "), readable by their owner " +
            (group.isEmpty() ? QString("only.") : "and the group " + group + " only."),
        fraDBLocation);
    lblAdminPasswordKept->setObjectName("lblAdminPasswordKept");
    loc->addRow(lblAdminPasswordKept);
    txtServerHost = edit("txtServerHost", fraDBLocation);
    txtServerPort = edit("txtServerPort", fraDBLocation);
    // 5432 is the usual PostgreSQL port; validateNewLocation takes any other number from 1 to
    // 65535.
    txtServerPort->setText("5432");
    txtServerDatabase = edit("txtServerDatabase", fraDBLocation);
    txtServerRole = edit("txtServerRole", fraDBLocation);
    txtServerPassword = edit("txtServerPassword", fraDBLocation, true);
    loc->addRow("Host or socket folder", txtServerHost);
    loc->addRow("Port", txtServerPort);
    loc->addRow("Database", txtServerDatabase);
    loc->addRow("Role", txtServerRole);
    loc->addRow("Role password", txtServerPassword);
    chkNIPEnabled = new QCheckBox("Exam information (NIP) panel for every user of this installation", fraDBLocation);
    chkNIPEnabled->setObjectName("chkNIPEnabled");
    loc->addRow(chkNIPEnabled);
    for (int i = 0; i < 2; ++i)
        connect(optLocationKind[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optLocationKind_Click(i);
        });
    // Checking the button already runs the handler connected above; the direct call after it sets
    // the same states once more and changes nothing. All boxes that the handler enables or
    // disables must exist by this point.
    optLocationKind[0]->setChecked(true);
    optLocationKind_Click(0);
    layout->addWidget(fraDBLocation);

    cmdDBOptions = button("Next >>", "cmdDBOptions", page);
    // Stays off until an option is chosen: optDBoptions_Click turns it on, also for a choice made
    // from code.
    cmdDBOptions->setEnabled(false);
    connect(cmdDBOptions, &QPushButton::clicked, this, [this] { cmdDBOptions_Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdHelp[0]);
    buttons->addStretch();
    buttons->addWidget(cmdCancel[1]);
    buttons->addWidget(cmdDBOptions);
    layout->addStretch();
    layout->addLayout(buttons);
    timHighlight = new QTimer(this);
    timHighlight->setObjectName("timHighlight");
    // Repeats every 750 ms once prepareDatabaseOptions has started it, which it does for an
    // existing database; closeEvent stops it.
    timHighlight->setInterval(750);
    connect(timHighlight, &QTimer::timeout, this, [this] { timHighlight_Timer(); });
    return page;
}

QWidget* frmDBOptions::buildPage2()
{
    auto* page = new QWidget;
    page->setObjectName("fraTab_1");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("This information will be automatically placed in documents created by Scrivana.", page));
    txtBusName = edit("txtBusName", page);
    txtBusName->setText("Your Business Name");
    txtBusAddress = edit("txtBusAddress", page);
    txtBusAddress->setText("Your Business Address & Phone Number");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("1.", page), 0, 0);
    grid->addWidget(new QLabel("Name of your business (ex: Gold Coast Orthopedics)", page), 0, 1);
    grid->addWidget(txtBusName, 1, 1);
    grid->addWidget(new QLabel("2.", page), 2, 0);
    grid->addWidget(new QLabel("Business address & phone number", page), 2, 1);
    grid->addWidget(txtBusAddress, 3, 1);
    layout->addLayout(grid);
    layout->addStretch();
    cmdNext = button("Next >>", "cmdNext", page);
    cmdPrev = button("<<  Back", "cmdPrev", page);
    connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdPrev, &QPushButton::clicked, this, [this] { cmdPrev_Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdHelp[3]);
    buttons->addStretch();
    buttons->addWidget(cmdCancel[3]);
    buttons->addWidget(cmdPrev);
    buttons->addWidget(cmdNext);
    layout->addLayout(buttons);
    return page;
}

QWidget* frmDBOptions::buildPage3()
{
    auto* page = new QWidget;
    page->setObjectName("fraTab_2");
    auto* layout = new QVBoxLayout(page);
    lblDBNew = new QLabel(page);
    lblDBNew->setObjectName("lblDBNew");
    lblDBNew->setWordWrap(true);
    layout->addWidget(lblDBNew);
    layout->addWidget(new QLabel("NOTE: If an item does not have a CHECKMARK beside it, it is NOT selected.", page));
    List1 = new QListWidget(page);
    List1->setObjectName("List1");
    layout->addWidget(List1);
    cmdNewDB1 = button("Next >>", "cmdNewDB1", page);
    cmdBack1 = button("<< Back", "cmdBack1", page);
    connect(cmdNewDB1, &QPushButton::clicked, this, [this] { cmdNewDB1_Click(); });
    connect(cmdBack1, &QPushButton::clicked, this, [this] { cmdBack1_Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdHelp[1]);
    buttons->addStretch();
    buttons->addWidget(cmdCancel[0]);
    buttons->addWidget(cmdBack1);
    buttons->addWidget(cmdNewDB1);
    layout->addLayout(buttons);
    return page;
}

QWidget* frmDBOptions::buildPage4()
{
    auto* page = new QWidget;
    page->setObjectName("fraTab_3");
    auto* layout = new QVBoxLayout(page);
    lblFieldOptions = new QLabel("Use this screen to customize the way users will input data into fields. For "
                                 "example, you can set the maximum length of a text field, or choose values for a "
                                 "list.",
                                 page);
    lblFieldOptions->setObjectName("lblFieldOptions");
    lblFieldOptions->setWordWrap(true);
    layout->addWidget(lblFieldOptions);
    auto* row = new QHBoxLayout;
    lstInputFlds = new QListWidget(page);
    lstInputFlds->setObjectName("lstInputFlds");
    row->addWidget(lstInputFlds, 1);
    auto* right = new QVBoxLayout;
    dbxadmin1 = new dbxadmin(page);
    dbxadmin1->setObjectName("dbxadmin1");
    right->addWidget(dbxadmin1);
    auto* info = new QFormLayout;
    lblFldNm = new QLabel(page);
    lblFldNm->setObjectName("lblFldNm");
    info->addRow("Fieldname:", lblFldNm);
    lblLblTranslation = new QLabel("Translation:", page);
    lblLblTranslation->setObjectName("lblLblTranslation");
    lblTranslation = new QLabel(page);
    lblTranslation->setObjectName("lblTranslation");
    info->addRow(lblLblTranslation, lblTranslation);
    lblMaxLength = new QLabel("Maxlength:", page);
    lblMaxLength->setObjectName("lblMaxLength");
    txtMaxLength = edit("txtMaxLength", page);
    info->addRow(lblMaxLength, txtMaxLength);
    right->addLayout(info);
    row->addLayout(right, 2);
    layout->addLayout(row);
    cmdWriteDB = button("Next >>", "cmdWriteDB", page);
    cmdBack4 = button("<< Back", "cmdBack4", page);
    connect(cmdWriteDB, &QPushButton::clicked, this, [this] { cmdWriteDB_Click(); });
    connect(cmdBack4, &QPushButton::clicked, this, [this] { cmdBack4_Click(); });
    connect(lstInputFlds, &QListWidget::currentRowChanged, this, [this] { lstInputFlds_Click(); });
    // Putting the mark back raises itemChanged a second time; that round finds the item checked
    // and ends there. bLoadingFieldList keeps the handler out of the way while the list is being
    // filled.
    connect(lstInputFlds, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Every field stays: a cleared mark is put back at once.
        if (!bLoadingFieldList && item->checkState() != Qt::Checked)
            item->setCheckState(Qt::Checked);
    });
    connect(dbxadmin1, &dbxadmin::RecordMove, this, [this](int i) { dbxadmin1_RecordMove(i); });
    connect(dbxadmin1, &dbxadmin::UpdateClick, this, [this] { dbxadmin1_UpdateClick(); });
    // textChanged also fires for text set from code, so a method that fills this box has to clear
    // the changed mark afterwards.
    connect(txtMaxLength, &QLineEdit::textChanged, this, [this] { dbxadmin1->setDataChanged(true); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdHelp[2]);
    buttons->addStretch();
    buttons->addWidget(cmdCancel[4]);
    buttons->addWidget(cmdBack4);
    buttons->addWidget(cmdWriteDB);
    layout->addLayout(buttons);
    return page;
}

QWidget* frmDBOptions::buildPage5()
{
    auto* page = new QWidget;
    page->setObjectName("fraTab_4");
    auto* layout = new QVBoxLayout(page);
    Animation1 = new QLabel(page);
    Animation1->setObjectName("Animation1");
    layout->addWidget(Animation1, 0, Qt::AlignHCenter);
    ProgressBar1 = new QProgressBar(page);
    ProgressBar1->setObjectName("ProgressBar1");
    // The bar counts thousandths of the work, whatever the number of rows; showProgress does the
    // scaling. A range of 0 to 0 is used in its place while the total is unknown.
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(0);
    layout->addWidget(ProgressBar1);
    lblWorkProgress = new QLabel(page);
    lblWorkProgress->setObjectName("lblWorkProgress");
    lblWorkProgress->setWordWrap(true);
    layout->addWidget(lblWorkProgress);
    Picture1 = new QLabel("Done.", page);
    Picture1->setObjectName("Picture1");
    Picture1->hide();
    layout->addWidget(Picture1, 0, Qt::AlignHCenter);
    layout->addStretch();
    cmdLaunchUsrMgr = button("&Manage Users", "cmdLaunchUsrMgr", page);
    cmdDBStuffFinished = button(">> &Next >>", "cmdDBStuffFinished", page);
    cmdDBStuffFinished->hide();
    cmdDBStuffFinished->setEnabled(false);
    cmdBack5 = button("<< &Back to Database Options", "cmdBack5", page);
    cmdBack5->hide();
    connect(cmdLaunchUsrMgr, &QPushButton::clicked, this, [this] { cmdLaunchUsrMgr_Click(); });
    connect(cmdDBStuffFinished, &QPushButton::clicked, this, [this] { cmdDBStuffFinished_Click(); });
    connect(cmdBack5, &QPushButton::clicked, this, [this] { cmdBack5_Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdLaunchUsrMgr);
    buttons->addStretch();
    buttons->addWidget(cmdBack5);
    buttons->addWidget(cmdDBStuffFinished);
    layout->addLayout(buttons);
    return page;
}

// ---- navigation ----

void frmDBOptions::selectTab(int tab)
{
    // Tabs are counted from 1 and widgets from 0: selectTab(3) marks index 2 of the strip and
    // shows fraTab[2], the "Fields" page.
    TabStrip1->setCurrentIndex(tab - 1);
    mStack->setCurrentWidget(fraTab.value(tab - 1));
}

// While an outside-source panel is in front, this still gives the tab that was selected last,
// because bringToFront leaves the strip alone. frontWidget tells which widget is really shown.
int frmDBOptions::currentTab() const { return TabStrip1->currentIndex() + 1; }

void frmDBOptions::bringToFront(QWidget* overlay) { mStack->setCurrentWidget(overlay); }

QWidget* frmDBOptions::frontWidget() const { return mStack->currentWidget(); }

// Colours the caption of the update option red or black and keeps the state in mFlashOn. Both
// palette roles are set because a style may draw a radio button's caption with either of them.
void frmDBOptions::setFlashOn(bool on)
{
    mFlashOn = on;
    QPalette p = optDBoptions[2]->palette();
    p.setColor(QPalette::WindowText, on ? QColor(255, 0, 0) : QColor(0, 0, 0));
    p.setColor(QPalette::ButtonText, on ? QColor(255, 0, 0) : QColor(0, 0, 0));
    optDBoptions[2]->setPalette(p);
}

// Refuses to close during a run; otherwise the folders made for a new practice are taken away once
// the close is accepted. A close that the user calls off leaves them in place, since the wizard
// goes on with them.
void frmDBOptions::closeEvent(QCloseEvent* e)
{
    // A run in progress is never abandoned half-way.
    if (mRunning) {
        e->ignore();
        return;
    }
    timHighlight->stop();
    // (Its Cancel question runs in here, and an end of the program with it.)
    const QPointer<frmDBOptions> self(this);
    // On a visible dialog QDialog::closeEvent calls reject(), and so the question of
    // cmdCancel_Click. After No the form is still visible and the event comes back ignored. The
    // form may also be deleted in there, which is why self is tested before a member is used
    // again.
    QDialog::closeEvent(e);
    if (self && e->isAccepted())
        takeAwayFoldersMade();
}

// Escape and the closing of a visible form both come here. The form is hidden directly when the
// program is already ending, since a question would then hold up that end; in other cases the
// answer in cmdCancel_Click decides.
void frmDBOptions::reject()
{
    if (mRunning)
        return;
    if (programEnding()) {
        QDialog::reject();
        return;
    }
    cmdCancel_Click(1);
}

// The index is not used: all Cancel buttons ask the same question. The folders are taken away
// before endProgram, so that their removal does not depend on whether that call returns.
void frmDBOptions::cmdCancel_Click(int)
{
    if (mRunning)
        return;
    if (ui::MsgBox(exitQuestion(), ui::YesNo + ui::Exclamation + ui::DefaultButton2, "Scrivana Setup") == ui::Yes) {
        takeAwayFoldersMade();
        endProgram(0);
    }
}

void frmDBOptions::cmdHelp_Click(int index)
{
    // The topics go by the index of the button, which differs from the order of the pages:
    // cmdHelp[3] sits on the company page and cmdHelp[1] on "Fields". Read page by page, the
    // topics are 39, 40, 41 and 42.
    static const long contexts[] = {39, 41, 42, 40};
    if (index >= 0 && index < 4)
        vShowHelp(contexts[index], false);
}

void frmDBOptions::cmdLaunchUsrMgr_Click()
{
    QString missing;
    if (!startSuiteProgram("scrivusers", &missing))
        ui::MsgBox("The user manager cannot be started: " + missing + " is missing.", ui::OKOnly + ui::Exclamation);
}

void frmDBOptions::cmdNext_Click()
{
    if (txtBusName->text().isEmpty()) {
        ui::MsgBox("Scrivana Setup cannot continue until you enter your business name.", ui::OKOnly + ui::Critical,
                   "Scrivana Setup");
        txtBusName->setFocus();
        return;
    }
    if (txtBusAddress->text().isEmpty()) {
        ui::MsgBox("Scrivana Setup cannot continue until you enter your business address & phone number, or other "
                   "information.",
                   ui::OKOnly + ui::Critical, "Scrivana Setup");
        txtBusAddress->setFocus();
        return;
    }
    // Without an open connection there is no database to take the two values yet, so they just
    // stay in their boxes and the wizard moves on.
    if (isConnectionOpen()) {
        bSetKeyValue("UserDB", "businessName", txtBusName->text());
        bSetKeyValue("UserDB", "businessAddress", txtBusAddress->text());
    }
    selectTab(3);
}

void frmDBOptions::cmdPrev_Click()
{
    List1->setVisible(true);
    if (List1->count() > 0)
        List1->setCurrentRow(0);
    selectTab(1);
}

void frmDBOptions::cmdBack1_Click()
{
    // The lists stay loaded: the ticks on "Fields" and the confirmed field
    // options are the administrator's choices for this pass, not to be reset
    // to the defaults by walking back to the company page.
    if (mUpdate && mUpdate->NewPatientDBOnly() && !mUpdate->ExternalDBSelected()) {
        // A new database with its own patient table came to "Fields" from the company page, so
        // Back leads there. A pass with an outside source came from the table selection and goes
        // back to that panel.
        selectTab(2);
    } else {
        bringToFront(fraTblSelect);
    }
}

void frmDBOptions::cmdBack2_Click()
{
    // With the flag cleared, the next cmdNewDB1_Click loads the lists afresh, and
    // keepNewDatabaseChoices finds nothing to keep from this pass.
    gFieldListsLoaded = false;
    selectTab(1);
}

void frmDBOptions::cmdBack5_Click()
{
    // Every entry of the earlier pages stands as it was; the next "Next >>"
    // on the first page starts a new pass with them.
    cmdBack5->hide();
    lblWorkProgress->clear();
    selectTab(1);
}

void frmDBOptions::cmdBack4_Click()
{
    List1->setVisible(true);
    selectTab(3);
    if (mUpdate && mUpdate->NewPatientDBOnly() && List1->count() > 0)
        List1->setCurrentRow(0);
}

// ---- page 1 ----

void frmDBOptions::newUpdate()
{
    // The assignment destroys the former update object, and its signal connections end with it.
    // Its field collections are given up as well, so whatever has to outlast the pass must be
    // copied by keepNewDatabaseChoices beforehand.
    mUpdate = std::make_unique<CKZVDBUpdate>();
    connectUpdateEvents();
}

void frmDBOptions::connectUpdateEvents()
{
    // The bare pointer may be captured below because u is also the sender of those signals: once
    // it is destroyed, the handlers are no longer called.
    CKZVDBUpdate* u = mUpdate.get();
    // Also while the library waits on a child program (a server's dump and its check).
    u->setWaitingHook([this] { serveWindowEvents(); });
    // Each message is also an occasion to keep the window alive; serveWindowEvents itself limits
    // how often that happens.
    connect(u, &CKZVDBUpdate::SendMessage, this, [this](const QString& m) {
        vLogDBMessage(m);
        serveWindowEvents();
    });
    connect(u, &CKZVDBUpdate::SystemException, this, [this](const QString& m) {
        mLastException = m;
        vLogDBMessage(m);
        serveWindowEvents();
    });
    connect(u, &CKZVDBUpdate::ProgressBarMax, this, [this](long count) {
        mProgressMax = double(count);
        mProgressValue = 1;
        // A count below 1 means that the total is not known. The range 0 to 0 makes Qt show a
        // moving busy bar, and the same low maximum makes vStepProgress and showProgress return at
        // once, so that they leave it running.
        if (count < 1) {
            ProgressBar1->setRange(0, 0);  // busy
        } else {
            ProgressBar1->setRange(0, 1000);
            showProgress();
        }
    });
    connect(u, &CKZVDBUpdate::OnProgress, this, [this] {
        vStepProgress();
        serveWindowEvents();
    });
    connect(u, &CKZVDBUpdate::OnValidDBDefinition, this, [u] {
        vLogDBMessage("\r\nThe following tables exist in the source database and have the same defintions in the DB "
                      "Definitions file:\r\n" + u->GetStringOfTables(u->TablesNoChange()));
        vLogDBMessage("\r\nThe following tables exist in the source database and have different defintions in the "
                      "DB Definitions file:\r\n" + u->GetStringOfTables(u->TablesDifferentDefs()));
        vLogDBMessage("\r\nThe following tables exist in the source database and have no defintions in the DB "
                      "Definitions file:\r\n" + u->GetStringOfTables(u->TablesFromPreviousInstall()));
        vLogDBMessage("\r\nThe following tables exist in the DB Definitions file but were not found in the source "
                      "database:\r\n" + u->GetStringOfTables(u->TablesNotFound()));
    });
    connect(u, &CKZVDBUpdate::OnValidLibraryDefinition, this, [u] {
        vLogDBMessage("The following Library tables were found with Specialty Library " + u->LibSpecialty() +
                      ": \r\n" + u->GetStringOfLibraryTables());
    });
    connect(u, &CKZVDBUpdate::OnFinishUpdate, this, [this] { mFinished = true; });
    connect(u, &CKZVDBUpdate::OnStartListItems, this, [this] { List1->clear(); });
    // The order of the rows is relied on elsewhere: first the suggested fields, ticked, then the
    // others, not ticked. cmdNewDB1_Click and forEachListedField find a field by its row alone, so
    // sorting the list or adding a row in between would tick the wrong fields.
    connect(u, &CKZVDBUpdate::OnGetListItems, this, [this, u] {
        auto add = [this](const fieldStructure& f, bool checked) {
            // An item constructed with List1 as its parent is appended to the list and owned by
            // it, so the pointer needs no further care here.
            auto* item = new QListWidgetItem(f.fieldCaption, List1);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        };
        if (u->SuggestedFields())
            for (const fieldStructure& f : *u->SuggestedFields())
                add(f, true);
        if (u->OtherFields())
            for (const fieldStructure& f : *u->OtherFields())
                add(f, false);
    });
    connect(u, &CKZVDBUpdate::OnExternalDBSelected, this, [this] {
        if (checkRequiredFields())
            showFieldEditor();
    });
}

void frmDBOptions::serveWindowEvents()
{
    // The library works on this thread: between its events the window repaints
    // and timers fire about every 100 ms (buttons are disabled and closing refused meanwhile).
    if (!mRunning)
        return;
    // The clock is not valid before its first start, so the first call during a run is served at
    // once; after that, calls less than 100 ms apart return here.
    if (mPump.isValid() && mPump.elapsed() < 100)
        return;
    // Started again before the events are served, so that a call made from within processEvents
    // meets the 100 ms limit and does not nest deeper.
    mPump.start();
    showProgress();
    QApplication::processEvents();
}

void frmDBOptions::vStepProgress()
{
    // The library steps once per row: only the count is kept here; the bar
    // takes it when window events are served (a bar paints itself at once on
    // a change of value, which per row would cost more than the row's copy).
    if (mProgressMax < 1)
        return;
    // A run with more steps than announced moves the maximum on instead of passing the end of the
    // bar. With a maximum of 50, the value climbs from 1 to 50; the next step sets the maximum to
    // 150 and leaves the value at 50, so the bar falls back to 333 of 1000 and climbs again.
    if (mProgressMax >= mProgressValue + 1)
        mProgressValue += 1;
    else
        mProgressMax = mProgressValue + 100;
}

void frmDBOptions::showProgress()
{
    if (mProgressMax < 1)
        return;
    // Row 250 of 2000 gives 125 thousandths, with the fraction cut off. Of 50000 rows, fifty in
    // turn share one value, and the test below returns for the repeats without touching the bar.
    const int value = int(1000.0 * mProgressValue / mProgressMax);
    if (value == ProgressBar1->value())
        return;
    // A bar paints itself at once on a new value; here it is painted with the
    // rest of the window when its events are served (one paint, not two).
    ProgressBar1->setUpdatesEnabled(false);
    ProgressBar1->setValue(value);
    ProgressBar1->setUpdatesEnabled(true);
}

void frmDBOptions::prepareDatabaseOptions()
{
    // Without a database there is nothing to update or to skip, so those two options are disabled
    // or hidden and the page offers the two ways to a new one. Checking option 0 runs
    // optDBoptions_Click, which enables "Next >>".
    if (!gDBCreated) {
        optDBoptions[0]->setChecked(true);
        optDBoptions[2]->setEnabled(false);
        optDBoptions[3]->hide();
        timHighlight->stop();
        lblDBOptionsTitle->setText("Database Creation Options");
        lblDBOptions->setText(
            "You are installing Scrivana for the first time!  At this stage in the installation, the Patient database "
            "is being constructed.  If you have an existing database containing Patient information which you wish "
            "to import as a basis for your new Scrivana database, choose the second option.  Otherwise, choose the "
            "first option.");
        fraDBLocation->show();
        // The practice folder the settings name, while it is not there (a
        // share's mount point), is never offered for the new practice: its
        // folder is chosen by the operator.
        txtDataFolder->setText(platform::settings::practicePathRefusal(settingsPracticeFolder(), DBDIR).isEmpty()
                                   ? DBDIR
                                   : QString());
        return;
    }
    fraDBLocation->hide();
    optDBoptions[0]->setText("Create New Database (Cannot - Database exists)");
    optDBoptions[0]->setEnabled(false);
    // This update object serves to judge the version of the existing database; cmdDBOptions_Click
    // replaces it with a new one when a pass starts.
    newUpdate();
    mUpdate->setDBDIR(DBDIR);
    mUpdate->setLibraryDB(PROGRAMDIR + "/rsc.mdb");
    // A database of the expected version may still lack what the definition has gained since.
    mUpdate->setDBDefinitionFile(PROGRAMDIR + "/tbldata.txt");
    // CheckDatabaseVersion fills both flags and mExplanation, which the "Why?" button shows later.
    // The folder, the library and the definition file must be set before the call, as they are
    // above.
    bool mustUpdate = false, canUpdate = false;
    mUpdate->CheckDatabaseVersion(theConnection(), mustUpdate, canUpdate, mExplanation);
    if (!canUpdate) {
        optDBoptions[2]->setText("Update - Unable to update this database");
        cmdWhyNotUpgrade->show();
        short w = 0;
        // The new caption is longer than the one the button was made for. A text width of 300
        // gives a minimum of 324, but the button is not made wider than the first page.
        if (!GetTextWidth(optDBoptions[2], w))
            optDBoptions[2]->setMinimumWidth(qMin(int(w) + 24, fraTab[0]->width()));
    } else if (!mustUpdate) {
        optDBoptions[3]->setText("Skip Update");
    }
    // Three outcomes follow from the flags. A database that cannot be updated leaves the skip
    // option chosen and the update disabled. One that can but need not be updated has the update
    // chosen and the skip still open. One that must be updated, and can be, has the skip disabled
    // as well.
    optDBoptions[2]->setEnabled(canUpdate);
    optDBoptions[canUpdate ? 2 : 3]->setChecked(true);
    optDBoptions[3]->setEnabled(!(mustUpdate && canUpdate));
    optDBoptions[0]->setEnabled(false);
    optDBoptions[1]->setEnabled(false);
    timHighlight->start();
}

void frmDBOptions::optDBoptions_Click(int index)
{
    // Options 0 and 1 make a new database and need a place for it, so the location frame is live
    // for these two and disabled for update and skip.
    cmdDBOptions->setEnabled(true);
    fraDBLocation->setEnabled(index <= 1);
}

void frmDBOptions::optLocationKind_Click(int index)
{
    // A server run logs on with the role and its password, a file installation with an
    // administrator password of its own, so the boxes of the other kind are disabled. They keep
    // their text, and validateNewLocation reads only the boxes of the kind chosen.
    const bool server = index == 1;
    // The casts give the list one element type: label and line edit pointers side by side would
    // leave the compiler without a type to deduce.
    for (QWidget* w : {static_cast<QWidget*>(txtAdminPassword), static_cast<QWidget*>(txtAdminPassword2),
                       static_cast<QWidget*>(lblAdminPasswordKept)})
        w->setEnabled(!server);
    for (QWidget* w : {txtServerHost, txtServerPort, txtServerDatabase, txtServerRole, txtServerPassword})
        w->setEnabled(server);
}

void frmDBOptions::cmdWhyNotUpgrade_Click()
{
    // A damaged database's words end with its older backups and the commands, after an empty
    // line: those go in the box's detail, which scrolls, so that the box fits the screen.
    const platform::db::DamagedDatabaseMessage shown = platform::db::boxAndDetailOf(mExplanation);
    // A message without such an addition has its whole wording in the text part of the box.
    ui::MsgBox(shown.text, ui::OKOnly + ui::Information, "Database Update Information", shown.detail);
}

// Checks the entries from top to bottom and stops at the first refusal, with the focus in the box
// to be corrected. The entries are judged before the server is contacted, so a slip in typing
// costs no connection. dataFolder is written only when everything has passed; mServer, mLink and
// the administrator of the run are set along the way, so their values count only after a result of
// true.
bool frmDBOptions::validateNewLocation(QString* dataFolder)
{
    // Folders this check makes to try the place are taken away again when a
    // later entry is refused: a refused page makes nothing.
    QStringList madeFolders;
    // The list is captured by reference because it is still empty here and is filled further down.
    // rmdir removes empty folders alone, so a folder that has gained content stays. The result is
    // false throughout, which lets a check end with "return refuse(...)".
    auto refuse = [&madeFolders](const QString& text, QWidget* focus) {
        for (const QString& made : madeFolders)
            QDir().rmdir(made);
        ui::MsgBox(text, ui::OKOnly + ui::Exclamation, "Scrivana Setup");
        focus->setFocus();
        return false;
    };
    // With the home folder /home/user, "~/practice" becomes /home/user/practice and "~" alone the
    // home folder itself. "~other/practice" is not expanded and is refused below as a relative
    // path.
    QString folder = txtDataFolder->text().trimmed();
    if (folder.isEmpty())
        return refuse("Please enter the data folder of the new database.", txtDataFolder);
    // "~" is the home folder, as in a shell; any other relative folder would
    // be one in the folder the wizard was started from, which nobody chose.
    if (folder == "~" || folder.startsWith("~/"))
        folder = QDir::homePath() + folder.mid(1);
    if (QDir::isRelativePath(folder))
        return refuse("The data folder \"" + folder + "\" is no whole path: the practice would be made in " +
                          QFileInfo(folder).absoluteFilePath() +
                          ", inside the folder the setup wizard was started from. Please enter the whole path, "
                          "beginning with \"/\" (or with \"~/\" for your home folder).",
                      txtDataFolder);
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    // Nothing of a new practice is made in the practice folder the settings
    // name while it is not there: it is the mount point of a share, on this
    // workstation's own disk.
    if (const QString away = platform::settings::practicePathRefusal(settingsPracticeFolder(), absolute);
        !away.isEmpty())
        return refuse(away + "\r\n\r\nNo new practice is made in " + QDir::cleanPath(absolute) +
                          ": mount the share and start the setup wizard again, or choose another folder.",
                      txtDataFolder);
    // Deepest first, so that each is empty when it is taken away.
    for (QString f = absolute + "/Database"; !f.isEmpty() && !QFileInfo::exists(f);
         f = QFileInfo(f).absolutePath() == f ? QString() : QFileInfo(f).absolutePath())
        madeFolders << f;
    // The missing folders had to be listed before this call, since afterwards they exist. If /data
    // is there and /data/practice is wanted, the list holds /data/practice/Database and then
    // /data/practice, and rmdir can take them in that order. An existing folder is not listed and
    // so not removed.
    if (!platform::settings::makePracticeFolder(settingsPracticeFolder(), absolute + "/Database") ||
        !QFileInfo(absolute + "/Database").isWritable())
        return refuse("The data folder " + absolute + " cannot be written. Please choose another folder.",
                      txtDataFolder);
    mServer = optLocationKind[1]->isChecked();
    if (!mServer) {
        if (txtAdminPassword->text().size() < 8)
            return refuse("The administrator password must have at least 8 characters.", txtAdminPassword);
        if (txtAdminPassword->text() != txtAdminPassword2->text())
            return refuse("The two administrator passwords differ. Please enter them again.", txtAdminPassword2);
        // "Admin" holds unless the machine settings name another administrator; an empty setting
        // counts as none.
        mRunAdminUser = "Admin";
        QString configured;
        if (platform::settings::machineGet("Scrivana", "AdminUser", configured) && !configured.isEmpty())
            mRunAdminUser = configured;
        mRunAdminPassword = txtAdminPassword->text();
    } else {
        if (txtServerHost->text().trimmed().isEmpty())
            return refuse("Please enter the server's host name or socket folder.", txtServerHost);
        // toInt clears ok for an empty box, for letters and for a number too large for an int. A
        // value such as 70000 converts and is caught by the range test.
        bool ok = false;
        const int port = txtServerPort->text().trimmed().toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return refuse("The port must be a number from 1 to 65535.", txtServerPort);
        if (!serverroles::isValidDatabaseName(txtServerDatabase->text().trimmed()))
            return refuse("The database name may hold letters a-z and A-Z, digits and \"_\" only, and begins "
                          "with a letter or \"_\".",
                          txtServerDatabase);
        if (txtServerRole->text().trimmed().isEmpty() || !serverroles::isValidRoleName(txtServerRole->text().trimmed()))
            return refuse("Please enter a role that may create databases and roles.", txtServerRole);
        mLink.host = txtServerHost->text().trimmed();
        mLink.port = port;
        // Kept in lower case, as PostgreSQL folds names written without quotes. The search in
        // pg_database below compares exactly, so "Practice_One" has to be looked for as
        // practice_one.
        mLink.database = txtServerDatabase->text().trimmed().toLower();
        mRunAdminUser = txtServerRole->text().trimmed();
        mRunAdminPassword = txtServerPassword->text();  // empty: the libpq password file
        // The run makes the database and its group roles with this role: one
        // the server refuses, or that lacks a right, would fail at the run's
        // end, so both are refused here with the server's reason.
        const QString where = mLink.host + ":" + QString::number(mLink.port);
        // A PostgreSQL session needs an existing database to connect to, and the new one is not
        // there yet. The copy points to the server's "postgres" database and leaves mLink naming
        // the new one.
        platform::db::ServerLink maintenance = mLink;
        maintenance.database = "postgres";
        platform::db::Connection admin;
        admin.setPinnedPath(true);
        // The two failures send the user to different boxes: a refused log-on to the role's
        // password, a server that did not answer to the host name.
        if (!admin.openServer(maintenance, mRunAdminUser, mRunAdminPassword)) {
            if (admin.logOnRefused())
                return refuse("The server " + where + " refused the role \"" + mRunAdminUser +
                                  "\": " + admin.refusalReason() + ". Please enter the role's password" +
                                  (mRunAdminPassword.isEmpty() ? " (none was entered, and no password file entry "
                                                                 "answered for the role)."
                                                               : "."),
                              txtServerPassword);
            return refuse("The server " + where + " cannot be reached: " + admin.lastError(), txtServerHost);
        }
        QStringList missing;
        QString error;
        if (!serverroles::missingInstallationRights(admin, &missing, &error))
            return refuse("The rights of the server role \"" + mRunAdminUser + "\" on " + where +
                              " cannot be read: " + error,
                          txtServerRole);
        if (!missing.isEmpty())
            return refuse("The server role \"" + mRunAdminUser + "\" lacks " + missing.join(" and ") + " on " +
                              where +
                              ": the new database and its group roles are made by this role. Please enter a role "
                              "that may create databases and roles (CREATEDB and CREATEROLE, or a superuser).",
                          txtServerRole);
        // A database of that name is another's: the run would neither use nor remove it.
        bool asked = false;
        // asked tells a true count of 0 from a query that failed, which would also read as 0 after
        // toInt and make the name look free.
        const bool taken =
            admin.scalar("SELECT COUNT(*) FROM pg_database WHERE datname = ?", {mLink.database}, &asked).toInt() > 0;
        if (!asked)
            return refuse("The server " + where + " cannot be asked for its databases: " + admin.lastError(),
                          txtServerHost);
        if (taken)
            return refuse("The server " + where + " already has a database named " + mLink.database +
                              ". Please choose another name.",
                          txtServerDatabase);
    }
    *dataFolder = absolute;
    // Kept until the wizard ends: a cancelled wizard takes them away again.
    mFoldersMade = madeFolders + mFoldersMade;
    return true;
}

namespace {
// The fields "Fields" lists, with their rows: the suggested ones, then the others.
void forEachListedField(const CKZVDBUpdate& u, const std::function<void(int, const fieldStructure&)>& visit)
{
    // The row runs on across both collections, in step with how OnGetListItems filled List1, and a
    // null collection takes up no rows. With 12 suggested and 5 other fields, visit gets rows 0 to
    // 11 for the first and 12 to 16 for the second.
    int row = 0;
    for (const FieldCollection& fields : {u.SuggestedFields(), u.OtherFields()})
        if (fields)
            for (const fieldStructure& f : *fields)
                visit(row++, f);
}
}  // namespace

// Copies the ticks and the confirmed field options out of the pass that is ending. They are kept
// by field name, because the next pass loads its lists anew and a row number need not mean the
// same field there.
void frmDBOptions::keepNewDatabaseChoices()
{
    // Only a pass that loaded the lists of a new database with its own patient
    // table has such choices; any other pass leaves the last ones in place.
    if (!mUpdate || !gFieldListsLoaded || !mUpdate->NewPatientDBOnly() || mUpdate->ExternalDBSelected())
        return;
    NewDatabaseChoices choices;
    forEachListedField(*mUpdate, [&](int row, const fieldStructure& f) {
        // A row beyond the end of List1 has no item to read, and a field without a name could not
        // be found again, so both are passed over.
        if (row < List1->count() && !f.FieldName.isEmpty())
            choices.ticked.insert(f.FieldName, List1->item(row)->checkState() == Qt::Checked);
    });
    // The collection may be null; the ticks are then kept with an empty list of options.
    if (mUpdate->FinalFields())
        choices.fields = *mUpdate->FinalFields();
    mNewDatabaseChoices = choices;
}

void frmDBOptions::restoreNewDatabaseChoices()
{
    // Without a kept pass, the default ticks that came with the lists stand.
    if (!mNewDatabaseChoices)
        return;
    forEachListedField(*mUpdate, [&](int row, const fieldStructure& f) {
        // A field the earlier pass did not list has no kept tick and stays at its default.
        const auto tick = mNewDatabaseChoices->ticked.constFind(f.FieldName);
        if (row < List1->count() && !f.FieldName.isEmpty() && tick != mNewDatabaseChoices->ticked.cend())
            List1->item(row)->setCheckState(*tick ? Qt::Checked : Qt::Unchecked);
    });
    // "Next >>" on "Fields" takes the confirmed field options from here by field name.
    auto fields = newFieldCollection();
    *fields = mNewDatabaseChoices->fields;
    mUpdate->setFinalFields(fields);
}

void frmDBOptions::cmdDBOptions_Click()
{
    // The order matters: this call reads the lists from the old mUpdate and tests
    // gFieldListsLoaded, and the next two lines replace the one and clear the other.
    keepNewDatabaseChoices();
    newUpdate();
    gFieldListsLoaded = false;
    int sel = 0;
    for (int i = 0; i < 4; ++i)
        if (optDBoptions[i]->isChecked()) {
            sel = i;
            break;
        }
    if (!QFileInfo::exists(PROGRAMDIR + "/rsc.mdb")) {
        ui::MsgBox("The KZV resource database: rsc.mdb is not located within\r\n the PROGRAMDIR directory, aborting "
                   "database setup!",
                   ui::OKOnly + ui::Critical, "Missing Resource Database");
        vLogError("Missing rsc.mdb, database setup aborted!");
        endProgram(1);
        return;
    }
    // Skipping ends the program with code 0, before the resource database is opened or a folder is
    // made. The missing resource file above ends it with code 1.
    if (sel == 3) {
        endProgram(0);
        return;
    }
    // A resource database that is there but does not open leaves the wizard on this page, so "Next
    // >>" can be tried again.
    if (!mUpdate->setResourceDB(PROGRAMDIR + "/rsc.mdb")) {
        ui::MsgBox("The resource database cannot be opened: " + mUpdate->lastPutError(), ui::OKOnly + ui::Critical);
        return;
    }
    if (sel == 0 || sel == 1) {
        QString folder;
        if (!validateNewLocation(&folder))
            return;
        // Changed only once all entries of the page have passed, so a refused page leaves the data
        // folder of the program as it was.
        DBDIR = folder;
        // Marks where this wizard's part of the log begins: a log of 4000 bytes gives 4000, a file
        // not there yet gives 0. Another pass into the same folder keeps the first mark, so the
        // lines of the earlier pass still count as this wizard's.
        if (mNewPracticeLog != folder + "/Database/dblog.txt") {
            mNewPracticeLog = folder + "/Database/dblog.txt";
            mNewPracticeLogStart = QFileInfo(mNewPracticeLog).size();
        }
    }
    if (sel == 0) {
        mUpdate->setNewPatientDBOnly(true);
        mUpdate->setExternalDBSelected(false);
        if (!gFieldListsLoaded) {
            // getListItems fills List1 through its signals, and the ticks are put back by row, so
            // they can be restored only after it has succeeded.
            if (mUpdate->getListItems())
                restoreNewDatabaseChoices();
            // Tells cmdNewDB1_Click not to load the lists again, which would clear List1 and lose
            // the ticks made on the page.
            gFieldListsLoaded = true;
        }
        selectTab(2);
        lblDBNew->setText(
            "You may customize the kinds of Patient information stored in the Scrivana database. To the right, is an "
            "extensive list of the fields (attributes) available for each Patient.  Fields typically included are "
            "already selected (checked).  To include additional fields, click the corresponding check box.  Choose "
            "carefully, because your choices are permanent.  Fields may not be added or removed once the "
            "installation process is complete.  For this reason, you may want to select several of the User Defined "
            "fields.  Certain fields are mandatory and may not be deselected.");
    } else if (sel == 1) {
        mUpdate->setNewPatientDBOnly(false);
        mUpdate->setExternalDBSelected(true);
        // This pass goes through the outside-source panels first. The fields come later, when the
        // update object signals OnExternalDBSelected and checkRequiredFields agrees.
        bringToFront(fraExternalDB);
        lblDBNew->setText(
            "Please select fields from this list. The names you choose will be incorporated into your Scrivana "
            "Database. Certain mandatory fields will be incorporated automatically. If you follow the field layout "
            "of an external data source, you may be able to import records later.");
    } else if (sel == 2) {
        updateRun();
    }
}

// ---- page 3 ----

void frmDBOptions::cmdNewDB1_Click()
{
    // Builds the final fields in a fixed order: what the check of an outside source brought, then
    // the mandatory fields, then the ticked suggested ones, then the ticked others. The list stays
    // hidden until the next page is ready, since loading clears and refills it.
    List1->hide();
    if (!gFieldListsLoaded)
        mUpdate->getListItems();
    // Confirmed edits of the field options page are kept by field name (the lists hold copies).
    const FieldCollection previous = mUpdate->FinalFields();
    const bool outside = mUpdate->ExternalDBSelected();
    auto final = newFieldCollection();
    // Searches the collection being built by exact name, so it also sees the fields appended a
    // moment ago.
    auto has = [&final](const QString& name) {
        for (const fieldStructure& f : *final)
            if (f.FieldName == name)
                return true;
        return false;
    };
    // Prefers the earlier version of a field, so options confirmed on the field options page
    // survive a walk back to "Fields". A field with no name, or one not confirmed before, goes in
    // as the library lists it.
    auto carried = [&previous](const fieldStructure& f) {
        if (previous)
            for (const fieldStructure& p : *previous)
                if (!f.FieldName.isEmpty() && p.FieldName == f.FieldName)
                    return p;
        return f;
    };
    if (outside && previous)
        *final = *previous;  // the outside check built these
    // For a database of its own, final is still empty here and the mandatory fields go in
    // unchecked. With an outside source it may already hold some of them, and those are not added
    // twice.
    if (mUpdate->MandatoryFields())
        for (const fieldStructure& f : *mUpdate->MandatoryFields())
            if (!outside || !has(f.FieldName))
                final->append(carried(f));
    // Also the row at which the other fields begin: with 12 suggested fields, the first of the
    // others is row 12. It stays 0 when there is no suggested collection.
    const int suggested = mUpdate->SuggestedFields() ? int(mUpdate->SuggestedFields()->size()) : 0;
    // The row must exist and be ticked, and the name must be new to the list, so a field that is
    // mandatory as well as suggested goes in once.
    if (mUpdate->SuggestedFields())
        for (int i = 0; i < suggested; ++i)
            if (i < List1->count() && List1->item(i)->checkState() == Qt::Checked &&
                !has(mUpdate->SuggestedFields()->at(i).FieldName))
                final->append(carried(mUpdate->SuggestedFields()->at(i)));
    if (mUpdate->OtherFields())
        for (int j = 0; j < mUpdate->OtherFields()->size(); ++j)
            if (suggested + j < List1->count() && List1->item(suggested + j)->checkState() == Qt::Checked &&
                !has(mUpdate->OtherFields()->at(j).FieldName))
                final->append(carried(mUpdate->OtherFields()->at(j)));
    mUpdate->setFinalFields(final);
    // Set after a load made above too, so that going back to "Fields" and on again keeps the ticks
    // instead of loading the defaults.
    gFieldListsLoaded = true;
    selectTab(4);
    lblFieldOptions->setText(
        "Now that you have chosen the fields (attributes) available for each Patient, you can customize the type of "
        "information each field will accept.  For example, you can set the maximum length of a text field, specify "
        "the possible values which may be chosen from a list, or determine which fields are required, and which are "
        "optional.");
    loadFinalFldList();
    dbxadmin1->setFrameName("Patients");
    // Comes after the loading of the list, because text put into txtMaxLength sets the changed
    // mark even when the user has typed nothing.
    dbxadmin1->setDataChanged(false);
    dbxadmin1->setUpdateEnabled(true);
    List1->show();
}
