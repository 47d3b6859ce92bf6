#include "frmAdmin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>

#include "PracticeDatabase.h"
#include "ProgramEnd.h"
#include "SQLData.h"
#include "UsrMgrModule.h"
#include "mainModule_window.h"
#include "modHelp.h"
#include "ui.h"

namespace {
// The window's measures are given in twips; 15 to a pixel.
int px(int twips) { return twips / 15; }
const char* const kFrameCaptions[5] = {"User List", "User Administration", "Connected Users", "Database",
                                       "Provider Information"};
}  // namespace

frmAdmin::frmAdmin(QWidget* parent) : QWidget(parent)
{
    setObjectName("frmAdmin");
    setWindowTitle("User Administration");
    TabStrip1 = new QTabBar(this);
    TabStrip1->setObjectName("TabStrip1");
    for (int i = 0; i < 5; ++i) {
        fraTab[i] = new QGroupBox(kFrameCaptions[i], this);
        fraTab[i]->setObjectName(QString("fraTab%1").arg(i));
    }
    cmdExit = new QPushButton("E&xit", this);
    cmdExit->setObjectName("cmdExit");
    cmdHelp = new QPushButton("Help", this);
    cmdHelp->setObjectName("cmdHelp");
    buildUserFrames();
    buildConnectionsFrame();
    buildDatabaseFrame();
    buildProviderFrame();

    TabStrip1->move(px(80), px(120));

    // A click on the tab already selected runs the switch again (Connections
    // reads its roster anew); a change of tab runs it through currentChanged.
    connect(TabStrip1, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index == TabStrip1->currentIndex())
            tabClicked(index);
    });
    connect(TabStrip1, &QTabBar::currentChanged, this, [this](int index) {
        if (!mSwitchingTabs)
            tabClicked(index);
    });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });

    LoadSecurityUsersAndGroups();
    vLoadSpecialties();
    cboGrps->setCurrentIndex(-1);
    ShowTabs(false);
    // Load: the designed size, or more where a tab's frame needs more in this
    // machine's font (the strip as high as its tabs, which it now has);
    // centred; the tab strip and its frames, the buttons below.
    QSize frames;
    for (QGroupBox* f : fraTab)
        frames = frames.expandedTo(f->minimumSizeHint());
    resize(std::max(px(7800), frames.width() + 2 * TabStrip1->x()),
           std::max(px(6500), TabStrip1->y() + TabStrip1->sizeHint().height() + frames.height() +
                                  cmdExit->sizeHint().height() + px(500)));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
    }
    placeControls();
    for (int i = 4; i >= 0; --i)
        fraTab[i]->raise();
    // A drag of the frame stops where a control would be cut.
    setMinimumSize(contentMinimumSize(this));

    selectTab(iTabUserList);
    if (lstUsers->count() > 0) {
        lstUsers->setCurrentRow(0);
        lstUsers_Click();
    }
    // (A server practice's backup is the server's dump, named as one.)
    txtBackupLocation->setText(gSharedDir + "Backup/" + platform::db::backupNameFor(gTheDatabase));
    vLoadDragonUsers();
    vPrepareNewUser();
    // The user editor's and the provider's entries not saved: asked about at
    // the window's close and Exit, kept in a file (no password in it) at an
    // end that cannot ask.
    programend::Holder entries;
    entries.unsaved = [this] { return mProviderChanged || userEditorChanged(); };
    // The passwords are never written to the kept file: typed alone, they are
    // no entry that file keeps (the window's question still asks about them).
    entries.unsavedToKeep = [this] { return mProviderChanged || userEditorChanged(false); };
    entries.ask = [this] { return bConfirmUnsavedProvider() && bConfirmUnsavedUser(); };
    entries.text = [this] {
        QStringList parts;
        if (userEditorChanged(false))
            parts << "User " + txtUserName->text() + "\n" + programend::describeTypedInput(fraTab[1]);
        if (mProviderChanged)
            parts << "Provider\n" + programend::describeTypedInput(fraTab[4]);
        return parts.join("\n\n");
    };
    entries.fileStem = [] { return "user-manager"; };
    programend::holdInput(this, entries);
}

frmAdmin::~frmAdmin() = default;

void frmAdmin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (currentFrame() == 0)
        cmdNewUser->setFocus();
}

void frmAdmin::ShowTabs(const bool& AllowEditUser)
{
    QStringList captions{"User List"};
    if (AllowEditUser)
        captions << "Edit User";
    captions << "Connections" << "Database" << "Provider Info";
    iTabUserList = 1;
    iTabEditUser = AllowEditUser ? 2 : -1;
    const int base = AllowEditUser ? 1 : 0;
    iTabConnections = 2 + base;
    iTabDatabase = 3 + base;
    iTabProviderInfo = 4 + base;
    mSwitchingTabs = true;
    while (TabStrip1->count() > 0)
        TabStrip1->removeTab(0);
    for (const QString& c : captions)
        TabStrip1->addTab(c);
    mSwitchingTabs = false;
    placeTabFrames();
    // The editor comes up filled: what it shows now is what was stored.
    mUserEditorShown = AllowEditUser ? userEditorEntries() : QString();
    mUserEditorShownTyped = AllowEditUser ? programend::describeTypedInput(fraTab[1]) : QString();
}

QString frmAdmin::userEditorEntries() const
{
    return programend::describeTypedInput(fraTab[1]) + "\n" + txtOldPassword->text() + "\n" + txtNewPassword->text();
}

bool frmAdmin::userEditorChanged(bool withPasswords) const
{
    if (iTabEditUser <= 0)
        return false;
    return withPasswords ? userEditorEntries() != mUserEditorShown
                         : programend::describeTypedInput(fraTab[1]) != mUserEditorShownTyped;
}

bool frmAdmin::bConfirmUnsavedUser()
{
    if (!userEditorChanged())
        return true;
    selectTab(iTabEditUser);
    switch (ui::MsgBox("This User information has not been saved.  Do you wish to save?", ui::YesNoCancel)) {
    case ui::Yes:
        cmdSaveUser_Click();
        return !userEditorChanged();  // a save that failed stays with what was typed
    case ui::No:
        return true;
    default:
        return false;
    }
}

void frmAdmin::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeControls();
}

// The strip and its frames take the window's width and height less the
// margins and the buttons' row; the buttons keep their places below.
void frmAdmin::placeControls()
{
    mStripHeight = height() - TabStrip1->y() - cmdExit->sizeHint().height() - px(500);
    placeTabFrames();
    const int buttonsTop = TabStrip1->y() + mStripHeight + px(100);
    cmdExit->resize(cmdExit->sizeHint());
    cmdHelp->resize(cmdHelp->sizeHint());
    cmdExit->move((width() - cmdExit->width()) / 2, buttonsTop);
    cmdHelp->move(width() - int(1.5 * cmdHelp->width()), buttonsTop);
}

void frmAdmin::placeTabFrames()
{
    // The strip is as high as its tabs need, which it knows only once it has
    // them; the frames take the rest of the strip's area below it.
    const int stripWidth = width() - px(160);
    TabStrip1->resize(stripWidth, TabStrip1->sizeHint().height());
    const int clientTop = TabStrip1->y() + TabStrip1->height();
    for (int i = 0; i < 5; ++i)
        fraTab[i]->setGeometry(TabStrip1->x(), clientTop, stripWidth, std::max(0, mStripHeight - TabStrip1->height()));
}

void frmAdmin::selectTab(int position)
{
    mSwitchingTabs = true;
    TabStrip1->setCurrentIndex(position - 1);
    mSwitchingTabs = false;
    tabClicked(position - 1);
}

int frmAdmin::currentFrame() const
{
    for (int i = 0; i < 5; ++i)
        if (!fraTab[i]->isHidden())
            return i;
    return -1;
}

void frmAdmin::tabClicked(int index)
{
    if (index < 0)
        return;
    const int position = index + 1;
    int frame = 0;
    if (position == iTabUserList)
        frame = 0;
    else if (position == iTabEditUser)
        frame = 1;
    else if (position == iTabConnections)
        frame = 2;
    else if (position == iTabDatabase)
        frame = 3;
    else if (position == iTabProviderInfo)
        frame = 4;
    // Leaving the provider records with unsaved changes asks first; Cancel stays.
    if (currentFrame() == 4 && frame != 4 && !bConfirmUnsavedProvider()) {
        mSwitchingTabs = true;
        TabStrip1->setCurrentIndex(iTabProviderInfo - 1);
        mSwitchingTabs = false;
        return;
    }
    for (int i = 0; i < 5; ++i)
        fraTab[i]->setVisible(i == frame);
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setDefault(false);
    switch (frame) {
    case 0:
        cmdNewUser->setDefault(true);
        break;
    case 1:
        cmdSaveUser->setDefault(true);
        cmdTestUser->setEnabled(!mNewUser);
        lblOldPassword->setEnabled(!mNewUser);
        txtOldPassword->setVisible(!mNewUser);
        lblOldPassword->setVisible(!mNewUser);
        lblNewPassword->setText(mNewUser ? "Password:" : "New Password:");
        if (!mNewUser)
            lblOldPassword->setText("Current Password:");
        break;
    case 2:
        cmdRefreshUsr->setDefault(true);
        repaint();
        cmdRefreshUsr_Click();
        break;
    case 3:
        cmdCompactDatabase->setDefault(true);
        break;
    case 4:
        mProviderTabShown = true;
        PrepareProviderTab();
        break;
    }
}

void frmAdmin::cmdCancel_Click()
{
    ShowTabs(false);
    selectTab(iTabUserList);
}

void frmAdmin::cmdHelp_Click() { vShowHelp(22, false); }

bool frmAdmin::vSaveIdentity()
{
    // All eight or none; the first that fails is said by the query class.
    const auto told = [](const QString& why) {
        if (!bServerUnavailableTold(gConnection.get(), why))
            vTellChangeFailed("The provider's details were not saved: " + why);
        return false;
    };
    if (!gConnection->beginTransaction())
        return told(gConnection->lastError());
    const std::pair<const char*, QLineEdit*> keys[] = {
        {"firstName", txtFirstName}, {"lastName", txtLastName},   {"middleInitial", txtMiddleInitial},
        {"stateLicenseNo", txtLicNo}, {"DEAno", txtDEAno},         {"medicareNo", txtMedicareNo},
        {"medicaidNo", txtMedicaidNo}, {"taxIDno", txtTaxIDno}};
    for (const auto& [key, box] : keys) {
        if (!bSetKeyValue("UserDB", key, box->text())) {
            gConnection->rollbackTransaction();
            return false;
        }
    }
    if (!gConnection->commitTransaction())
        return told(gConnection->lastError());
    return true;
}

void frmAdmin::cmdExit_Click()
{
    // The unsaved provider and user first: nothing is written when the operator stays.
    if (!programend::askAboutHeldInput())
        return;
    // Boxes of a provider tab never opened are empty; writing them would blank the keys.
    // Settings that were not written keep the window open.
    if (mProviderTabShown && gConnection && !vSaveIdentity())
        return;
    mExiting = true;
    close();
}

void frmAdmin::closeEvent(QCloseEvent* event)
{
    if (!mExiting && !programend::askAboutHeldInput()) {
        event->ignore();
        return;
    }
    mExiting = false;
    event->accept();
}
