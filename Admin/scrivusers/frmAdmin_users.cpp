// The user list, the user editor, and saving, deleting and testing accounts.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ChangeRights.h"
#include "LibrarySpecialty.h"
#include "RecordChanges.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "UsrMgrModule.h"
#include "frmAdmin.h"
#include "frmLogin.h"
#include "ui.h"

using platform::db::AccountStore;

namespace {
// An account whose leaving Admins (moved or deleted) would leave the group
// empty is refused, said once, before anything changes.
bool refusedAsLastAdmin(const QString& name)
{
    if (!gCatalog->isMember(name, "Admins"))
        return false;
    for (const QString& a : gCatalog->members("Admins"))
        if (!gCatalog->sameName(a, name))
            return false;
    ui::MsgBox("The Admins group must keep at least one member.");
    return true;
}

const QString kUnchanged = QStringLiteral("**********");
const QString kCreateUser = QStringLiteral("*Create User:");
const QString kNoLibraries = QStringLiteral("No Libraries available");
constexpr int kMinimumPassword = 8;
constexpr long kUsersDbError = -2147467259;
const QString kNoValue = QStringLiteral("NO_VALUE_FOUND");

int rightsOf(const QString& stored)
{
    // An account saved before the boxes were kept may do everything.
    return stored == kNoValue ? platform::db::AllChangeRights : stored.toInt();
}

// Sets the UserDB row `key` to `value` inside the caller's transaction, while
// it still holds what the editor loaded (`loaded`; kNoValue for no row) or
// already `value`. ChangedElsewhere when another administrator changed it.
records::ChangeOutcome writeRowIfUnchanged(const QString& key, const QString& loaded, const QString& value,
                                           QString* error)
{
    platform::db::Connection* cn = gConnection.get();
    if (loaded != kNoValue) {
        const records::ChangeOutcome outcome = records::writeChangedColumns(
            cn, "UserDB", "Key", key, {{"Value", loaded, value, 1}}, nullptr, nullptr, nullptr, error);
        // A row deleted since is a change of another's too.
        return outcome == records::ChangeOutcome::NoRow ? records::ChangeOutcome::ChangedElsewhere : outcome;
    }
    bool read = false;
    const QVariant stored = cn->scalar("SELECT [Value] FROM [UserDB] WHERE [Key]=?", {key}, &read);
    if (!read) {
        *error = cn->lastError();
        return records::ChangeOutcome::Failed;
    }
    if (stored.isValid())  // a row made since
        return records::sameStoredValue(stored, value) ? records::ChangeOutcome::Written
                                                       : records::ChangeOutcome::ChangedElsewhere;
    if (!cn->execute("INSERT INTO [UserDB] ([Key], [Value]) VALUES (?, ?)", {key, value})) {
        *error = cn->lastError();
        return records::ChangeOutcome::Failed;
    }
    return records::ChangeOutcome::Written;
}

// Sets a UserDB row inside the caller's transaction; its failure is the caller's to say.
bool putRow(const QString& key, const QString& value)
{
    long touched = 0;
    return gConnection->execute("UPDATE [UserDB] SET [Value] = ? WHERE [Key] = ?", {value, key}, &touched) &&
           (touched > 0 || gConnection->execute("INSERT INTO [UserDB] ([Key], [Value]) VALUES (?, ?)", {key, value}));
}
}  // namespace

void frmAdmin::buildUserFrames()
{
    // User List.
    lstUsers = new QListWidget(fraTab[0]);
    lstUsers->setObjectName("lstUsers");
    lstGroups = new QListWidget(fraTab[0]);
    lstGroups->setObjectName("lstGroups");
    cmdNewUser = new QPushButton("&New User", fraTab[0]);
    cmdNewUser->setObjectName("cmdNewUser");
    cmdEditUser = new QPushButton("&Edit User", fraTab[0]);
    cmdEditUser->setObjectName("cmdEditUser");
    cmdDeleteUser = new QPushButton("&Delete User", fraTab[0]);
    cmdDeleteUser->setObjectName("cmdDeleteUser");
    cmdDeleteGrp = new QPushButton("Delete &Group", fraTab[0]);
    cmdDeleteGrp->setObjectName("cmdDeleteGrp");
    cmdDeleteGrp->hide();  // it has no action
    {
        auto* grid = new QGridLayout(fraTab[0]);
        grid->addWidget(new QLabel("Users", fraTab[0]), 0, 0);
        grid->addWidget(new QLabel("Groups", fraTab[0]), 0, 1);
        grid->addWidget(lstUsers, 1, 0);
        grid->addWidget(lstGroups, 1, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(cmdNewUser);
        buttons->addWidget(cmdEditUser);
        buttons->addWidget(cmdDeleteUser);
        buttons->addWidget(cmdDeleteGrp);
        grid->addLayout(buttons, 2, 0, 1, 2);
    }

    // Edit User.
    QWidget* f = fraTab[1];
    txtUserName = new QLineEdit(f);
    txtUserName->setObjectName("txtUserName");
    txtOldPassword = new QLineEdit(f);
    txtOldPassword->setObjectName("txtOldPassword");
    txtOldPassword->setEchoMode(QLineEdit::Password);
    txtNewPassword = new QLineEdit(f);
    txtNewPassword->setObjectName("txtNewPassword");
    txtNewPassword->setEchoMode(QLineEdit::Password);
    lblOldPassword = new QLabel("Current Password:", f);
    lblOldPassword->setObjectName("lblOldPassword");
    lblNewPassword = new QLabel("New Password:", f);
    lblNewPassword->setObjectName("lblNewPassword");
    cboGrps = new QComboBox(f);
    cboGrps->setObjectName("cboGrps");
    cboGrps->setEditable(true);
    cboGrps->setToolTip("Choose an existing group or type the name of a new one.");
    chkRead = new QCheckBox("&Read", f);
    chkRead->setObjectName("chkRead");
    chkWrite = new QCheckBox("&Write", f);
    chkWrite->setObjectName("chkWrite");
    chkDelete = new QCheckBox("&Delete", f);
    chkDelete->setObjectName("chkDelete");
    cboSpecialty = new QComboBox(f);
    cboSpecialty->setObjectName("cboSpecialty");
    cboDragonUser = new QComboBox(f);
    cboDragonUser->setObjectName("cboDragonUser");
    lblDragonUser = new QLabel("Dragon Naturally Speaking User:", f);
    lblDragonUser->setObjectName("lblDragonUser");
    cmdSaveUser = new QPushButton("&Save", f);
    cmdSaveUser->setObjectName("cmdSaveUser");
    cmdCancel = new QPushButton("&Cancel", f);
    cmdCancel->setObjectName("cmdCancel");
    cmdTestUser = new QPushButton("&Test User Connection", f);
    cmdTestUser->setObjectName("cmdTestUser");
    {
        auto* grid = new QGridLayout(f);
        grid->addWidget(new QLabel("Username", f), 0, 0);
        grid->addWidget(txtUserName, 0, 1);
        grid->addWidget(lblOldPassword, 1, 0);
        grid->addWidget(txtOldPassword, 1, 1);
        grid->addWidget(lblNewPassword, 2, 0);
        grid->addWidget(txtNewPassword, 2, 1);
        grid->addWidget(new QLabel("Groups", f), 3, 0);
        grid->addWidget(cboGrps, 3, 1);
        auto* rights = new QHBoxLayout;
        rights->addWidget(new QLabel("Set Permissions", f));
        rights->addWidget(chkRead);
        rights->addWidget(chkWrite);
        rights->addWidget(chkDelete);
        grid->addLayout(rights, 4, 0, 1, 2);
        grid->addWidget(new QLabel("Specialty:", f), 5, 0);
        grid->addWidget(cboSpecialty, 5, 1);
        grid->addWidget(lblDragonUser, 6, 0);
        grid->addWidget(cboDragonUser, 6, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(cmdSaveUser);
        buttons->addWidget(cmdCancel);
        buttons->addWidget(cmdTestUser);
        grid->addLayout(buttons, 7, 0, 1, 2);
    }

    connect(lstUsers, &QListWidget::itemClicked, this, [this] { lstUsers_Click(); });
    connect(lstUsers, &QListWidget::currentRowChanged, this, [this] { lstUsers_Click(); });
    connect(lstUsers, &QListWidget::itemDoubleClicked, this, [this] { cmdEditUser_Click(); });
    connect(cmdNewUser, &QPushButton::clicked, this, [this] { cmdNewUser_Click(); });
    connect(cmdEditUser, &QPushButton::clicked, this, [this] { cmdEditUser_Click(); });
    connect(cmdDeleteUser, &QPushButton::clicked, this, [this] { cmdDeleteUser_Click(); });
    connect(cmdSaveUser, &QPushButton::clicked, this, [this] { cmdSaveUser_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdTestUser, &QPushButton::clicked, this, [this] { cmdTestUser_Click(); });
    connect(txtUserName, &QLineEdit::textChanged, this, [this] { txtUserName_Change(); });
    connect(txtNewPassword, &QLineEdit::textChanged, this, [this] { updateSaveAfterPasswordChange(); });
    connect(txtOldPassword, &QLineEdit::textChanged, this, [this] { updateSaveAfterPasswordChange(); });
    connect(cboGrps, &QComboBox::editTextChanged, this, [this] { cmdSaveUser->setEnabled(true); });
    connect(cboSpecialty, &QComboBox::activated, this, [this] {
        mSpecialtyPicked = true;
        cmdSaveUser->setEnabled(true);
    });
    connect(cboDragonUser, &QComboBox::activated, this, [this] {
        cmdSaveUser->setEnabled(true);
        if (!mFillingLists) {
            mDragonUserChosen = true;
            mProfilePicked = true;
        }
    });
    connect(chkRead, &QCheckBox::clicked, this, [this] {
        const bool on = chkRead->isChecked();
        if (!on) {
            chkWrite->setChecked(false);
            chkDelete->setChecked(false);
        }
        chkWrite->setEnabled(on);
        chkDelete->setEnabled(on);
    });
    // Rights are part of the account as stored: a change of any is an edit.
    for (QCheckBox* right : {chkRead, chkWrite, chkDelete})
        connect(right, &QCheckBox::clicked, this, [this] { cmdSaveUser->setEnabled(true); });
}

bool frmAdmin::LoadSecurityUsersAndGroups()
{
    const int remembered = cboGrps->currentIndex();
    lstGroups->clear();
    lstUsers->clear();
    cboGrps->clear();
    QString error;
    QStringList groups, users;
    if (!gCatalog) {
        error = "The workgroup cannot be read.";
    } else {
        groups = gCatalog->groups();
        if (gCatalog->lastError().isEmpty())
            users = gCatalog->accounts();
        error = gCatalog->lastError();
    }
    if (!error.isEmpty()) {
        ui::MsgBox("Error in LoadSecurityUsersAndGroups: " + QString::number(kUsersDbError) + ": " + error);
        // The operator logs on again.
        vCloseDatabase();
        gPassword.clear();
        // The dialog first: with no window left the program would end.
        ShowLoginForm(gUserName);
        mExiting = true;
        close();
        return false;
    }
    for (const QString& g : groups) {
        lstGroups->addItem(g);
        cboGrps->addItem(g);
    }
    for (const QString& u : users) {
        const QString up = u.toUpper();
        if (up != "CREATOR" && up != "ENGINE")
            lstUsers->addItem(u);
    }
    cboGrps->setCurrentIndex(remembered < cboGrps->count() ? remembered : -1);
    return true;
}

void frmAdmin::lstUsers_Click()
{
    QListWidgetItem* item = lstUsers->currentItem();
    if (!item) {
        cmdDeleteUser->setEnabled(false);
        return;
    }
    const QString name = item->text();
    const bool self = gCatalog ? gCatalog->sameName(name, gUserName) : name.toUpper() == gUserName.toUpper();
    cmdDeleteUser->setEnabled(name.toUpper() != "ADMIN" && !self);
}

// ---- choice lists ----

bool frmAdmin::vLoadSpecialties()
{
    cboSpecialty->clear();
    SQLData q;
    if (q.SQL(gConnection.get(), "SELECT LibraryName FROM Lib WHERE LibType = ?", 0, 0, {QString("template")})) {
        for (; !q.Eof(); q.NextRow()) {
            const QString specialty = specialtyFromLibraryName(q.Data("LibraryName").toString());
            if (!specialty.isEmpty())
                cboSpecialty->addItem(specialty);
        }
    }
    if (q.ReadFailed()) {
        // Said by the query class; no claim that there are no libraries, and
        // nothing to choose or to save until they are read again.
        cboSpecialty->clear();
        cboSpecialty->setEnabled(false);
        return false;
    }
    cboSpecialty->setEnabled(true);
    if (cboSpecialty->count() < 2) {
        if (cboSpecialty->count() == 0)
            cboSpecialty->addItem(kNoLibraries);
        cboSpecialty->setEnabled(false);
    }
    cboSpecialty->setCurrentIndex(0);
    return true;
}

void frmAdmin::vLoadDragonUsers()
{
    cboDragonUser->clear();
    cboDragonUser->addItem(kCreateUser + txtUserName->text());
    if (!gSpeechEnabled) {
        lblDragonUser->setText("Dragon Naturally Speaking User: (Disabled)");
        return;
    }
    lblDragonUser->setText("Dragon Naturally Speaking User:");
    QStringList speakers;
    if (!speakerSource() || !speakerSource()(&speakers))
        return;
    cboDragonUser->clear();
    cboDragonUser->addItem(kCreateUser + txtUserName->text());
    for (const QString& s : speakers)
        cboDragonUser->addItem(s);
}

// ---- the editor ----

void frmAdmin::vPrepareNewUser()
{
    txtUserName->clear();
    txtNewPassword->clear();
    // The "unchanged" mark an edited account left would keep Save off for good.
    txtOldPassword->clear();
    // A new account joins "Users"; "Admins" (the first group of the catalogue)
    // only when it is chosen.
    cboGrps->setCurrentIndex(cboGrps->findText("Users", Qt::MatchFixedString));
    mDragonUserChosen = false;
    mFillingLists = true;
    // A list that could not be read before is read again for the new account.
    if (cboSpecialty->count() == 0)
        vLoadSpecialties();
    cboDragonUser->setCurrentIndex(-1);
    cboSpecialty->setCurrentIndex(0);
    if (cboSpecialty->count() > 1) {
        for (int i = 0; i < cboSpecialty->count(); ++i) {
            const QString s = cboSpecialty->itemText(i);
            if (s == "Orthopedist" || s == "Physician" || s == "Surgeon") {
                cboSpecialty->setCurrentIndex(i);
                break;
            }
        }
    }
    mFillingLists = false;
    txtUserName->setReadOnly(false);
    mNewUser = true;
    mStoredSpecialty.clear();
    mStoredProfile.clear();
    mSpecialtyPicked = true;  // a new account takes what the boxes show
    mProfilePicked = true;
    // A new account may do what every account could before the boxes were
    // kept: the administrator takes away what it should not do.
    chkRead->setChecked(true);
    chkWrite->setChecked(true);
    chkDelete->setChecked(true);
    chkWrite->setEnabled(true);
    chkDelete->setEnabled(true);
    cmdSaveUser->setEnabled(false);
    cmdSaveUser->setText("&Save");
}

void frmAdmin::cmdNewUser_Click()
{
    vPrepareNewUser();
    ShowTabs(true);
    selectTab(iTabEditUser);
    txtUserName->setFocus();
    txtNewPassword->setReadOnly(false);
}

QString frmAdmin::accountGroup(const QString& name)
{
    if (!gCatalog)
        return {};
    const QStringList groups = gCatalog->groupsOf(name);
    for (const QString& g : groups)
        if (gCatalog->sameName(g, "Admins"))
            return g;
    for (const QString& g : groups)
        if (!gCatalog->sameName(g, "Users"))
            return g;
    return groups.isEmpty() ? QString() : groups.first();
}

void frmAdmin::cmdEditUser_Click()
{
    QListWidgetItem* item = lstUsers->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    txtUserName->setReadOnly(true);
    txtNewPassword->setReadOnly(name.trimmed().toUpper() == "ADMIN");
    vLoadUser(name);
    ShowTabs(true);
    selectTab(iTabEditUser);
}

void frmAdmin::vLoadUser(const QString& name)
{
    mNewUser = false;
    mFillingLists = true;
    txtUserName->setText(name);
    txtOldPassword->setText(kUnchanged);
    txtNewPassword->setText(kUnchanged);
    const QString group = accountGroup(name);
    mLoadedGroup = group;
    cboGrps->setCurrentIndex(cboGrps->findText(group));
    if (cboGrps->currentIndex() < 0)
        cboGrps->setEditText(group);

    // The rights boxes as the main program keeps them (1 Read, 2 Write, 4
    // Delete). An account saved before they were kept has all three; the
    // "permis" row of those days is not what it may do.
    const QString rights = szGetKeyValue("UserDB", platform::db::changeRightsKey(name), "");
    mLoadedRights = rights;
    const int level = rightsOf(rights);
    chkRead->setChecked(level & 1);
    chkWrite->setChecked(level & 2);
    chkDelete->setChecked(level & 4);
    chkWrite->setEnabled(chkRead->isChecked());
    chkDelete->setEnabled(chkRead->isChecked());

    const bool specialtiesRead = vLoadSpecialties();
    vLoadDragonUsers();
    mStoredSpecialty = szGetKeyValue("UserDB", name + "_SPECIALTY", "");
    mStoredProfile = szGetKeyValue("UserDB", name + "_DragonProfile", "");
    mSpecialtyPicked = false;
    mProfilePicked = false;
    // The stored specialty.
    if (specialtiesRead && cboSpecialty->currentText() != kNoLibraries) {
        cboSpecialty->setCurrentIndex(cboSpecialty->findText(mStoredSpecialty, Qt::MatchExactly));
        if (cboSpecialty->currentIndex() < 0 && mStoredSpecialty != "NO_VALUE_FOUND") {
            cboSpecialty->addItem("*" + mStoredSpecialty + " (Not loaded)");
            cboSpecialty->setCurrentIndex(cboSpecialty->count() - 1);
            cboSpecialty->setEnabled(cboSpecialty->count() >= 2);
        }
    }
    // The stored speech profile.
    cboDragonUser->setCurrentIndex(cboDragonUser->findText(mStoredProfile, Qt::MatchExactly));
    if (!cboDragonUser->isEnabled() && cboDragonUser->currentIndex() < 0) {
        cboDragonUser->addItem(mStoredProfile);
        cboDragonUser->setCurrentIndex(0);
    }
    mFillingLists = false;
    cmdSaveUser->setEnabled(false);
    cmdSaveUser->setText("&Save");
}

bool frmAdmin::bNameInCollection(const QString& name)
{
    return gCatalog && !gCatalog->findAccount(name).isEmpty();
}

void frmAdmin::txtUserName_Change()
{
    mFillingLists = true;
    bool enable = true;
    if (mNewUser) {
        const QString typed = txtUserName->text();
        if (bNameInCollection(typed)) {
            cmdSaveUser->setText("User Exists");
            enable = false;
        } else if (gCatalog && !gCatalog->lastError().isEmpty()) {
            // The check could not be made: logged, and the flag is not left raised.
            vWriteErrorLog("frmAdmin.txtUserName_Change:" + QString::number(kUsersDbError) + ": " + gCatalog->lastError());
            mFillingLists = false;
            return;
        }
        if (!mDragonUserChosen) {
            int found = -1;
            for (int i = 0; i < cboDragonUser->count(); ++i)
                if (cboDragonUser->itemText(i).toUpper() == typed.toUpper()) {
                    found = i;
                    break;
                }
            if (found >= 0) {
                cboDragonUser->setCurrentIndex(found);
                if (cboDragonUser->itemText(0).startsWith(kCreateUser))
                    cboDragonUser->removeItem(0);
            } else {
                if (cboDragonUser->count() == 0 || !cboDragonUser->itemText(0).startsWith(kCreateUser))
                    cboDragonUser->insertItem(0, QString());
                cboDragonUser->setItemText(0, kCreateUser + typed);
                cboDragonUser->setCurrentIndex(0);
            }
        }
    }
    mFillingLists = false;
    cmdSaveUser->setEnabled(enable);
    if (enable)
        cmdSaveUser->setText("&Save");
}

void frmAdmin::updateSaveAfterPasswordChange()
{
    cmdSaveUser->setEnabled(txtNewPassword->text() != kUnchanged && txtOldPassword->text() != kUnchanged);
}

// ---- per-user rows ----

bool frmAdmin::vSaveUserKeys(const QString& name, const QString& group, int level)
{
    bool ok = bSetKeyValue("UserDB", "user" + name, group);
    ok = bSetKeyValue("UserDB", name + "permis", QString::number(level)) && ok;
    // What the main program lets the account change.
    ok = bSetKeyValue("UserDB", platform::db::changeRightsKey(name), QString::number(level)) && ok;
    const QString specialty = specialtyToStore();
    if (!specialty.isEmpty())
        ok = ok && bSetKeyValue("UserDB", name + "_SPECIALTY", specialty);
    if (mNewUser || !profileToStore().isEmpty())
        ok = ok && bSetKeyValue("UserDB", name + "_DragonProfile", cboDragonUser->currentText());
    return ok;
}

int frmAdmin::shownRights() const
{
    return (chkRead->isChecked() ? 1 : 0) | (chkWrite->isChecked() ? 2 : 0) | (chkDelete->isChecked() ? 4 : 0);
}

QString frmAdmin::specialtyToStore() const
{
    // An existing account keeps its stored entries unless another was picked;
    // an entry that only stands for a value not offered is never written.
    const QString specialty = cboSpecialty->currentText();
    if ((mNewUser || mSpecialtyPicked) && !specialty.isEmpty() && specialty != kNoLibraries &&
        !(specialty.startsWith('*') && specialty.endsWith(" (Not loaded)")))
        return specialty;
    return {};
}

QString frmAdmin::profileToStore() const
{
    const QString profile = cboDragonUser->currentText();
    return mProfilePicked ? profile : QString();
}

frmAdmin::UserChanges frmAdmin::userChanges() const
{
    UserChanges c;
    c.password = txtNewPassword->text() != kUnchanged;
    c.rights = shownRights() != rightsOf(mLoadedRights);
    const QString chosen = cboGrps->currentText().trimmed();
    c.group = gCatalog ? !gCatalog->sameName(chosen, mLoadedGroup) : chosen != mLoadedGroup;
    const QString specialty = specialtyToStore();
    c.specialty = !specialty.isEmpty() && specialty != mStoredSpecialty;
    const QString profile = profileToStore();
    c.profile = !profile.isEmpty() && profile != mStoredProfile;
    return c;
}

bool frmAdmin::deleteUserDB(const QString& thsNM)
{
    // Every row's statement must run (a row that is not there is none to
    // delete): the caller removes the account only then.
    if (!gConnection)
        return false;
    // An account made again under this name starts from its own boxes.
    for (const QString& key : {"user" + thsNM, platform::db::changeRightsKey(thsNM), thsNM + "permis"})
        if (!gConnection->execute("DELETE FROM [UserDB] WHERE [Key] = ?", {key}))
            return false;
    return true;
}

bool frmAdmin::bUserChanged(const QString& name)
{
    Q_UNUSED(name);
    return mNewUser || userChanges().any();
}

bool frmAdmin::SetPermissions(const QString& name)
{
    Q_UNUSED(name);
    // Rights follow the groups: the groups get theirs on every table.
    if (gCatalog && gConnection)
        gCatalog->grantGroupRights(gConnection->tables());
    return true;
}

void frmAdmin::reportAddUserError(const QString& description)
{
    // A busy or lost server is said in the program's words, once.
    if (bServerUnavailableTold(gConnection.get(), description))
        return;
    // The practice's account functions refuse in words meant for the operator.
    const QString refusal = platform::db::accountRefusalWords(description);
    vTellChangeFailed(!refusal.isEmpty() ? refusal
                                         : "Error in frmAdmin.AddUser: " + QString::number(kUsersDbError) + ": " +
                                               description);
}

bool frmAdmin::AddUser()
{
    if (!gCatalog || !gConnection) {
        reportAddUserError("The database is not open.");
        return false;
    }
    if (!mNewUser)
        return saveUserChanges();
    const QString name = txtUserName->text();
    const QString chosen = cboGrps->currentText().trimmed();
    const int level = shownRights();
    QString group = gCatalog->findGroup(chosen);
    const bool newGroup = group.isEmpty();
    if (newGroup)
        group = chosen;

    // The groups carry their rights before the account joins them.
    SetPermissions(name);
    // The account, its groups and its rows together: on a server one transaction;
    // with the workgroup file the rows' transaction is committed only after the
    // workgroup took the change.
    if (!gConnection->beginTransaction()) {
        reportAddUserError(gConnection->lastError());
        return false;
    }
    auto fail = [&](const QString& why) {
        gConnection->rollbackTransaction();
        reportAddUserError(why);
        return false;
    };
    if (!vSaveUserKeys(name, group, level))
        return fail(gConnection->lastError().isEmpty() ? QString("The user's settings could not be written.")
                                                       : gConnection->lastError());
    if (newGroup && !gCatalog->createGroup(group))
        return fail(gCatalog->lastError());
    QStringList groups{"Users"};
    if (!gCatalog->sameName(group, "Users"))
        groups << group;
    if (!gCatalog->createAccount(name, txtNewPassword->text(), groups))
        return fail(gCatalog->lastError());
    // A server refuses the changes the account may not make as the program does.
    if (!gCatalog->setChangeRights(name, level))
        return fail(gCatalog->lastError());
    if (!gConnection->commitTransaction()) {
        const QString why = gConnection->lastError();
        // The workgroup file changed outside the transaction: put a new account back.
        if (gConnection->backend() == platform::db::Backend::SQLite)
            gCatalog->removeAccount(name);
        return fail(why);
    }
    return true;
}

bool frmAdmin::saveUserChanges()
{
    const QString name = txtUserName->text();
    const UserChanges changed = userChanges();
    if (!changed.any())
        return true;
    const int level = shownRights();
    const QString chosen = cboGrps->currentText().trimmed();
    QString group;
    bool newGroup = false;
    bool wantsAdmins = false;
    if (changed.group) {
        group = gCatalog->findGroup(chosen);
        if (!gCatalog->lastError().isEmpty()) {
            reportAddUserError(gCatalog->lastError());
            return false;
        }
        newGroup = group.isEmpty();
        if (newGroup)
            group = chosen;
        wantsAdmins = gCatalog->sameName(group, "Admins");
        // An account that would leave Admins empty is refused before anything changes.
        if (!wantsAdmins && refusedAsLastAdmin(name))
            return false;
        // The groups carry their rights before the account joins one.
        SetPermissions(name);
    }

    // Only what this editor changed, each while it is still what the editor
    // loaded, all in one transaction under the account's claim: another
    // administrator's change since is named and nothing is written.
    if (!gConnection->beginTransaction()) {
        reportAddUserError(gConnection->lastError());
        return false;
    }
    // The workgroup file changes outside the database's transaction: what
    // was changed there is put back when the transaction does not commit.
    const bool fileStore = gConnection->backend() == platform::db::Backend::SQLite;
    QList<std::function<void()>> putBack;
    const auto undo = [&] {
        gConnection->rollbackTransaction();
        if (fileStore)
            for (auto it = putBack.rbegin(); it != putBack.rend(); ++it)
                (*it)();
    };
    auto fail = [&](const QString& why) {
        undo();
        reportAddUserError(why);
        return false;
    };
    if (!gCatalog->claimAccount(name))
        return fail(gCatalog->lastError());

    QStringList elsewhere;
    QWidget* first = nullptr;
    const auto changedElsewhere = [&](const QString& caption, QWidget* control) {
        elsewhere << caption;
        if (!first)
            first = control;
    };
    if (changed.group) {
        const QString stored = accountGroup(name);
        if (!gCatalog->lastError().isEmpty())
            return fail(gCatalog->lastError());
        if (!gCatalog->sameName(stored, mLoadedGroup) && !gCatalog->sameName(stored, group))
            changedElsewhere("Groups", cboGrps);
    }
    struct Row {
        bool changed;
        QString caption;
        QWidget* control;
        QString key, loaded, value;
    };
    const Row rows[] = {
        {changed.rights, "Set Permissions", chkRead, platform::db::changeRightsKey(name), mLoadedRights,
         QString::number(level)},
        {changed.specialty, "Specialty", cboSpecialty, name + "_SPECIALTY", mStoredSpecialty, specialtyToStore()},
        {changed.profile, "Dragon Naturally Speaking User", cboDragonUser, name + "_DragonProfile", mStoredProfile,
         profileToStore()},
    };
    for (const Row& r : rows) {
        if (!r.changed)
            continue;
        QString why;
        switch (writeRowIfUnchanged(r.key, r.loaded, r.value, &why)) {
        case records::ChangeOutcome::Written:
            break;
        case records::ChangeOutcome::ChangedElsewhere:
            changedElsewhere(r.caption, r.control);
            break;
        default:
            return fail(why.isEmpty() ? gConnection->lastError() : why);
        }
    }
    if (!elsewhere.isEmpty()) {
        undo();
        vTellChangedElsewhere("user account", elsewhere, first);
        return false;
    }

    // The rows kept beside them for the earlier programs.
    if (changed.group && !putRow("user" + name, group))
        return fail(gConnection->lastError());
    if (changed.rights && !putRow(name + "permis", QString::number(level)))
        return fail(gConnection->lastError());
    // The workgroup refuses a wrong current password: asked first.
    if (changed.password) {
        const QString oldPassword = txtOldPassword->text();
        const QString newPassword = txtNewPassword->text();
        if (!gCatalog->changePassword(name, oldPassword, newPassword))
            return fail(gCatalog->lastError());
        putBack << [name, oldPassword, newPassword] { gCatalog->changePassword(name, newPassword, oldPassword); };
    }
    if (changed.group) {
        if (newGroup && !gCatalog->createGroup(group))
            return fail(gCatalog->lastError());
        if (!gCatalog->isMember(name, group)) {
            if (!gCatalog->setMember(name, group, true))
                return fail(gCatalog->lastError());
            putBack << [name, group] { gCatalog->setMember(name, group, false); };
        }
        if (!wantsAdmins && gCatalog->isMember(name, "Admins")) {
            if (!gCatalog->setMember(name, "Admins", false))
                return fail(gCatalog->lastError());
            putBack << [name] { gCatalog->setMember(name, "Admins", true); };
        }
    }
    // A server refuses the changes the account may not make as the program does.
    if (changed.rights && !gCatalog->setChangeRights(name, level))
        return fail(gCatalog->lastError());
    if (!gConnection->commitTransaction())
        return fail(gConnection->lastError());  // ended and rolled back: the workgroup file is put back
    return true;
}

void frmAdmin::cmdSaveUser_Click()
{
    const QString name = txtUserName->text();
    if (name.isEmpty()) {
        ui::MsgBox("Please enter a Username.");
        txtUserName->setFocus();
        return;
    }
    // An account another administrator deleted since the editor read it is
    // not written to (its rows would stand for no account): said, and the
    // list shows what is stored.
    if (!mNewUser && gCatalog && !bNameInCollection(name)) {
        if (!gCatalog->lastError().isEmpty()) {
            reportAddUserError(gCatalog->lastError());
            return;
        }
        vTellNotSavedDeletedElsewhere("user account", "The User List shows the accounts stored now.");
        txtOldPassword->clear();
        txtNewPassword->clear();
        ShowTabs(false);
        if (!LoadSecurityUsersAndGroups())
            return;
        selectTab(iTabUserList);
        if (lstUsers->count() > 0)
            lstUsers->setCurrentRow(0);
        return;
    }
    if (mNewUser && !platform::db::isValidAccountName(name)) {
        ui::MsgBox(platform::db::accountNameRefusal(name));
        txtUserName->setFocus();
        return;
    }
    if (!txtNewPassword->text().isEmpty() && cboGrps->currentText().trimmed().isEmpty()) {
        ui::MsgBox("Please select or enter a group name for this user.");
        cboGrps->setFocus();
        return;
    }
    // No account without a password.
    if (txtNewPassword->text().isEmpty()) {
        ui::MsgBox("Please enter a password for this user.");
        txtNewPassword->setFocus();
        return;
    }
    if (txtNewPassword->text() != kUnchanged) {
        // The password opens every practice on the server that shares the account.
        if (!mNewUser && gCatalog) {
            const QStringList barring = gCatalog->otherPractices(name, true);
            if (!gCatalog->lastError().isEmpty()) {
                reportAddUserError(gCatalog->lastError());
                return;
            }
            if (!barring.isEmpty()) {
                ui::MsgBox(platform::db::sharedPasswordRefusalText(name, barring));
                txtNewPassword->setFocus();
                return;
            }
        }
        if (txtNewPassword->text().size() < kMinimumPassword) {
            ui::MsgBox("The password must have at least 8 characters.");
            txtNewPassword->setFocus();
            return;
        }
        if (!mNewUser && (txtOldPassword->text() == kUnchanged || txtOldPassword->text().isEmpty())) {
            ui::MsgBox("Please enter the current password.");
            txtOldPassword->setFocus();
            return;
        }
    }
    if (bUserChanged(name)) {
        if (!AddUser())
            return;  // the editor stays as typed
        if (!LoadSecurityUsersAndGroups())
            return;
    }
    txtOldPassword->clear();
    txtNewPassword->clear();
    ShowTabs(false);
    selectTab(iTabUserList);
    if (lstUsers->count() > 0)
        lstUsers->setCurrentRow(0);
}

void frmAdmin::cmdDeleteUser_Click()
{
    QListWidgetItem* item = lstUsers->currentItem();
    const QString name = item ? item->text() : QString();
    if (name.isEmpty() || !gCatalog)
        return;
    if (gCatalog->sameName(name, gUserName)) {
        ui::MsgBox("Cannot delete the user who is currently logged in.");
        return;
    }
    if (refusedAsLastAdmin(name))
        return;
    QString question = "Are you sure you wish to delete the selected User [" + name + "] ? There is no undo.";
    const QStringList elsewhere = gCatalog->otherPractices(name, false);
    if (!gCatalog->lastError().isEmpty()) {
        ui::MsgBox("Error in cmdDeleteUser.Click: " + QString::number(kUsersDbError) + ": " + gCatalog->lastError());
        return;
    }
    if (!elsewhere.isEmpty())
        question += "\n\n" + name + " also belongs to other practices on this server (" + elsewhere.join(", ") +
                    "): the account is taken out of this practice only, and stays in those with its password.";
    if (ui::MsgBox(question, ui::YesNo + ui::Exclamation + ui::DefaultButton2, "User Account Management") != ui::Yes)
        return;
    // The specialty and speech profile rows stay for a later account of that name.
    // The account and its rows go together or not at all.
    bool ok = gConnection->beginTransaction();
    QString why = gConnection->lastError();
    if (ok) {
        ok = gCatalog->claimAccount(name);
        why = gCatalog->lastError();
        if (ok) {
            ok = deleteUserDB(name);
            why = gConnection->lastError();
        }
        if (ok) {
            ok = gCatalog->removeAccountAndCommit(name, [] { return gConnection->commitTransaction(); });
            why = gCatalog->lastError();
            if (why.isEmpty())
                why = gConnection->lastError();
        }
        if (!ok && gConnection->inTransaction())
            gConnection->rollbackTransaction();
    }
    if (!ok) {
        if (bServerUnavailableTold(gConnection.get(), why))
            return;
        // The practice's account functions refuse in words meant for the operator.
        const QString refusal = platform::db::accountRefusalWords(why);
        vTellChangeFailed(!refusal.isEmpty() ? refusal
                                             : "Error in cmdDeleteUser.Click: " + QString::number(kUsersDbError) +
                                                   ": " + why);
        return;
    }
    ShowTabs(false);
    if (!LoadSecurityUsersAndGroups())
        return;
    selectTab(iTabUserList);
    if (lstUsers->count() > 0)
        lstUsers->setCurrentRow(0);
    if (lstGroups->count() > 0)
        lstGroups->setCurrentRow(0);
}

void frmAdmin::cmdTestUser_Click()
{
    const QString name = txtUserName->text();
    if (name.isEmpty()) {
        ui::MsgBox("Connection failed - No user loaded..");
        return;
    }
    QString report;
    const QString account = gCatalog ? gCatalog->findAccount(name) : QString();
    if (account.isEmpty()) {
        report = "User does not exist.  This user may not have been saved to the database yet.\r\n";
    } else {
        // What the account's groups should give it, against what it has.
        const QStringList groups = gCatalog->groupsOf(account);
        for (const QString& table : gConnection->tables()) {
            int expected = 0;
            for (const QString& g : groups)
                expected |= platform::db::groupTableRights(g, table);
            const int have = gCatalog->effectiveRights(account, table);
            if ((have & expected) != expected)
                report += "Insufficient permissions on " + table + " table.\r\n";
        }
    }
    if (report.isEmpty()) {
        bool cancelled = false;
        QString password = ui::PasswordBox("Password:", "Please enter the user's password to test the connection",
                                           &cancelled);
        if (cancelled)
            return;
        if (!gCatalog->trialLogOn(account, password))
            report = "Password is incorrect.";
        password.fill(QChar(0));
    }
    if (report.isEmpty())
        ui::MsgBox("Database test successful.");
    else
        ui::MsgBox("Database test failed: \r\n" + report);
}
