// The administration window: tabs, identity keys, choice lists, connected
// users, backup and compaction, provider records.
#include <QGroupBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <sys/stat.h>

#include "CKZVDBUpdate.h"
#include "CProvider.h"
#include "AppInfo.h"
#include "BoxOnScreen.h"
#include "UsersFixture.h"
#include "ButtonSpacing.h"
#include "GeometryAtSizes.h"
#include "ModalSteps.h"
#include "KeptBackups.h"
#include "NipGroup.h"
#include "PracticeDatabase.h"
#include "settings.h"
#include "ServerDump.h"
#include "RealInput.h"
#include "Workgroup.h"

using userstest::UsersTest;

class UsersWindow : public UsersTest {
protected:
    QString row(const QString& key) { return szGetKeyValue("UserDB", key, ""); }
    // The backup's default place: a copy of a file practice's database, a server practice's dump.
    QString defaultBackup() { return inst().root() + "/Backup/" + platform::db::backupNameFor(inst().databasePath()); }
    static QByteArray fileBytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The Backup button of the window clicked, its boxes answered as `steps`
    // expects in their own loops; the window ready for the next one.
    static void clickBackup(frmAdmin* w, ModalSteps& steps)
    {
        QTest::mouseClick(w->cmdDBBackup, Qt::LeftButton);
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.boxes.join("\n").toStdString();
        EXPECT_TRUE(w->cmdDBBackup->isEnabled());
        EXPECT_TRUE(gConnection && gConnection->isOpen());
    }
    // The window on its Database tab, and a first backup made by its button
    // (the Backup folder made when it offers to).
    void firstBackup(frmAdmin*& w)
    {
        w = openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        clickTab(w, w->iTabDatabase);
        ui::clearScript();
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "Yes")); });  // the folder
        clickBackup(w, steps);
        ASSERT_EQ(w->lblBackupResult->text(), "Backup Completed.") << steps.boxes.join("\n").toStdString();
    }
};

TEST_P(UsersWindow, TabsMoveWithTheEditUserTabAndShowTheirFrames)
{
    install();
    frmAdmin* w = openWindow();
    EXPECT_EQ(w->TabStrip1->count(), 4);
    EXPECT_EQ(std::tuple(w->iTabEditUser, w->iTabConnections, w->iTabDatabase, w->iTabProviderInfo),
              std::tuple(-1, 2, 3, 4));
    w->cmdNewUser->click();
    EXPECT_EQ(w->TabStrip1->tabText(1), "Edit User");
    EXPECT_EQ(std::tuple(w->iTabEditUser, w->iTabConnections, w->iTabDatabase, w->iTabProviderInfo),
              std::tuple(2, 3, 4, 5));
    const int frames[] = {0, 1, 2, 3, 4};
    for (int position = 1; position <= 5; ++position) {
        clickTab(w, position);
        EXPECT_EQ(w->currentFrame(), frames[position - 1]) << position;
    }
    // Each selection of Connections reads the roster again.
    const int before = w->rosterRefreshes();
    clickTab(w, w->iTabConnections);
    clickTab(w, w->iTabConnections);
    EXPECT_EQ(w->rosterRefreshes(), before + 2);
    w->cmdCancel_Click();
    EXPECT_EQ(w->TabStrip1->count(), 4);
    EXPECT_EQ(w->currentFrame(), 0);
}

// A filled-in provider's values whole in their boxes, the address with all
// its three lines in sight (the boxes are locked until Edit, so a line below
// would not be reached); the window's frame takes the room a user drags it out to.
TEST_P(UsersWindow, ProviderInfoShowsItsValuesWholeAndGrowsWithTheWindow)
{
    install();
    {
        // (A new practice's provider names nobody until Provider Info is filled in.)
        auto cn = inst().connectAsAdmin();
        ASSERT_TRUE(cn->execute("UPDATE [Provider] SET [ProviderType]='Physician', [LastName]='Morgan', "
                                "[FirstName]='Alex', [Suffix]='MD', [Address1]='100 Main Street', "
                                "[City]='Springfield', [State]='IL', [ZipCode]='62701' WHERE [ProviderID]=1"))
            << cn->lastError().toStdString();
    }
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    if (QScreen* screen = w->screen())
        EXPECT_TRUE(screen->availableGeometry().contains(w->frameGeometry()))
            << "the window does not fit on the screen";
    clickTab(w, w->iTabProviderInfo);
    ASSERT_EQ(w->currentFrame(), 4);
    ASSERT_EQ(w->txtCity->text(), "Springfield");
    expectGeometrySound(w);
    const QFontMetrics fm(w->txtAddress->font());
    EXPECT_GE(w->txtAddress->viewport()->height(),
              3 * fm.lineSpacing() + int(w->txtAddress->document()->documentMargin()))
        << "the address shows less than three lines";

    const QSize frame = w->fraProviderInfo->size();
    const int city = w->txtCity->width();
    w->resize(w->size() + QSize(160, 100));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->fraProviderInfo->width(), frame.width() + 160);
    EXPECT_EQ(w->fraProviderInfo->height(), frame.height() + 100);
    EXPECT_GT(w->txtCity->width(), city);
    expectGeometrySound(w);

    // The user editor opened and left by its Cancel: the window keeps the size and place the user gave it.
    const QRect placed = w->geometry();
    QTest::mouseClick(w->TabStrip1, Qt::LeftButton, {}, w->TabStrip1->tabRect(0).center());
    QCoreApplication::processEvents();
    QTest::mouseClick(w->cmdNewUser, Qt::LeftButton);
    ASSERT_EQ(w->TabStrip1->count(), 5);
    QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    EXPECT_EQ(w->TabStrip1->count(), 4);
    const auto text = [](const QRect& r) {
        return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    EXPECT_EQ(text(w->geometry()), text(placed));
}

TEST_P(UsersWindow, EveryTabShowsItsFrameLaidOutWhole)
{
    install();
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    {
        SCOPED_TRACE("as opened");
        expectGeometrySound(w);
    }
    w->cmdNewUser->click();
    ASSERT_EQ(w->TabStrip1->count(), 5);
    for (int position = 1; position <= 5; ++position) {
        SCOPED_TRACE(w->TabStrip1->tabText(position - 1).toStdString());
        clickTab(w, position);
        EXPECT_EQ(w->TabStrip1->currentIndex(), position - 1);
        expectGeometrySound(w);
    }
}

TEST_P(UsersWindow, ExitWritesTheIdentityKeysOnlyAfterTheProviderTabWasShown)
{
    install();
    bSetKeyValue("UserDB", "firstName", "Kept");
    {
        frmAdmin* w = openWindow();
        ASSERT_TRUE(bSetKeyValue("UserDB", "firstName", "Kept"));
        w->cmdExit_Click();
        QApplication::processEvents();
    }
    ASSERT_TRUE(logOn(inst().userName(), inst().password()));
    EXPECT_EQ(row("firstName"), "Kept");
    EXPECT_EQ(row("DEAno"), "NO_VALUE_FOUND");

    frmAdmin* w = openWindow();
    clickTab(w, w->iTabProviderInfo);
    clickTab(w, w->iTabUserList);
    w->txtFirstName->setText("Ada");
    w->txtDEAno->setText("AB1234563");
    w->cmdExit_Click();
    QApplication::processEvents();
    ASSERT_TRUE(logOn(inst().userName(), inst().password()));
    EXPECT_EQ(row("firstName"), "Ada");
    EXPECT_EQ(row("DEAno"), "AB1234563");
    EXPECT_EQ(row("taxIDno"), "");
}

// Exit whose provider details the database refuses (on a file practice a
// held trigger, on a server a held table): said in one box, none of the
// eight written, and the window stays open with what was typed; once the
// hold is gone Exit writes them all and closes. Through the real button.
TEST_P(UsersWindow, ExitWhoseDetailsTheDatabaseRefusesSaysSoAndStaysOpen)
{
    install();
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QPointer<frmAdmin> alive(w);
    auto other = inst().connectAsAdmin();
    ASSERT_TRUE(other && other->isOpen());
    if (isServer()) {
        platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
        gConnection->applyServerLimits();
        ASSERT_TRUE(other->beginTransaction());
        ASSERT_TRUE(other->execute("LOCK TABLE userdb IN ACCESS EXCLUSIVE MODE"));
    } else {
        for (const char* when : {"INSERT", "UPDATE"})
            ASSERT_TRUE(other->execute(QString("CREATE TRIGGER held_%1 BEFORE %1 ON UserDB WHEN NEW.[Key]='DEAno' "
                                               "BEGIN SELECT RAISE(ABORT, 'held'); END")
                                           .arg(when)))
                << other->lastError().toStdString();
    }
    clickTab(w, w->iTabProviderInfo);
    clickTab(w, w->iTabUserList);
    w->txtFirstName->setText("Ada");
    w->txtDEAno->setText("AB1234563");
    // The provider record itself is not saved ("No"): the details are.
    const QString notSaved = "This Provider information has not been saved.  Do you wish to save?";
    ui::clearTranscript();
    ui::setScriptedAnswers({"No"});
    QTest::mouseClick(w->cmdExit, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(alive);
    EXPECT_TRUE(w->isVisible());
    const QStringList said = ui::transcript();
    ASSERT_EQ(said.size(), 2) << said.join("\n").toStdString();
    EXPECT_TRUE(said[0].contains(notSaved));
    EXPECT_EQ(w->txtFirstName->text(), "Ada");
    EXPECT_FALSE(gConnection->inTransaction());
    if (isServer())
        ASSERT_TRUE(other->rollbackTransaction());
    else
        for (const char* when : {"INSERT", "UPDATE"})
            ASSERT_TRUE(other->execute(QString("DROP TRIGGER held_%1").arg(when)));
    EXPECT_EQ(row("firstName"), "NO_VALUE_FOUND");

    ui::clearTranscript();
    ui::setScriptedAnswers({"No"});
    QTest::mouseClick(w->cmdExit, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(ui::transcript().size(), 1) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(!alive || !w->isVisible());
    ASSERT_TRUE(logOn(inst().userName(), inst().password()));
    EXPECT_EQ(row("firstName"), "Ada");
    EXPECT_EQ(row("DEAno"), "AB1234563");
}

TEST_P(UsersWindow, ChoiceListsFollowTheStoredValuesAndTheTypedName)
{
    install();
    QStringList asked;
    speakerSource() = [&asked](QStringList* speakers) {
        asked << "speakers";
        *speakers = {"Anna", "Ben"};
        return true;
    };
    {
        auto cn = inst().connectAsAdmin();
        int id = 9000;
        for (const QString& lib : {"OrthopedistTemplates", "SurgeonTemplates", "Oddlibrary"})
            ASSERT_TRUE(cn->execute("INSERT INTO Lib (ID, LibraryName, LibType) VALUES (?, ?, 'template')", {++id, lib}))
                << cn->lastError().toStdString();
    }
    ASSERT_TRUE(logOn(inst().userName(), inst().password()));
    gSpeechEnabled = true;
    OpenAdminForm();
    frmAdmin* w = adminForm();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(asked.isEmpty());
    QStringList specialties;
    for (int i = 0; i < w->cboSpecialty->count(); ++i)
        specialties << w->cboSpecialty->itemText(i);
    EXPECT_EQ(specialties, (QStringList{"Orthopedist", "Surgeon"}));

    // Typing a name: a speaker of that name is proposed, else a request to create one.
    const struct {
        const char* typed;
        const char* shown;
    } typing[] = {{"ben", "Ben"}, {"Carl", "*Create User:Carl"}, {"anna", "Anna"}};
    w->cmdNewUser->click();
    for (const auto& t : typing) {
        w->txtUserName->setText(t.typed);
        EXPECT_EQ(w->cboDragonUser->currentText().toStdString(), std::string(t.shown)) << t.typed;
    }
    // Picked by hand: typing changes it no more.
    w->cboDragonUser->setCurrentIndex(w->cboDragonUser->findText("Ben"));
    emit w->cboDragonUser->activated(w->cboDragonUser->currentIndex());
    w->txtUserName->setText("Carl");
    EXPECT_EQ(w->cboDragonUser->currentText(), "Ben");

    // A stored specialty no longer installed is shown but never written back.
    const QString name = inst().userName();
    bSetKeyValue("UserDB", name + "_SPECIALTY", "Podiatrist");
    bSetKeyValue("UserDB", name + "_DragonProfile", "Zoe");
    w->vLoadUser(name);
    EXPECT_EQ(w->cboSpecialty->currentText(), "*Podiatrist (Not loaded)");
    EXPECT_EQ(w->cboDragonUser->currentIndex(), -1);
    w->vSaveUserKeys(name, "Admins", 5);
    EXPECT_EQ(row(name + "_SPECIALTY"), "Podiatrist");
    EXPECT_EQ(row(name + "_DragonProfile"), "Zoe");
    EXPECT_EQ(row(name + "permis"), "5");
    w->vLoadUser(name);
    EXPECT_TRUE(w->chkRead->isChecked());
    EXPECT_FALSE(w->chkWrite->isChecked());
    EXPECT_TRUE(w->chkDelete->isChecked());
    // Picked: written.
    w->cboSpecialty->setCurrentIndex(1);
    emit w->cboSpecialty->activated(1);
    w->vSaveUserKeys(name, "Admins", 0);
    EXPECT_EQ(row(name + "_SPECIALTY"), "Surgeon");

    // Speech switched off: only the request entry, and the label says so.
    gSpeechEnabled = false;
    w->vLoadDragonUsers();
    EXPECT_EQ(w->cboDragonUser->count(), 1);
    EXPECT_EQ(w->lblDragonUser->text(), "Dragon Naturally Speaking User: (Disabled)");
}

// The specialties of an account that cannot be read (another session holds
// the libraries' table) are said as the busy server: the list claims no
// libraries and no stored specialty "not loaded", and offers nothing; once
// the table is free the account's editor shows the stored one.
TEST_P(UsersWindow, SpecialtiesThatCannotBeReadAreSaidBusyNeverAsNone)
{
    if (!isServer())
        GTEST_SKIP() << "another session's hold is a server's";
    install();
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    auto other = inst().connectAsAdmin();
    int id = 9100;
    for (const QString& lib : {"OrthopedistTemplates", "SurgeonTemplates"})
        ASSERT_TRUE(other->execute("INSERT INTO Lib (ID, LibraryName, LibType) VALUES (?, ?, 'template')", {++id, lib}));
    frmAdmin* w = openWindow();
    const QString name = inst().userName();
    bSetKeyValue("UserDB", name + "_SPECIALTY", "Surgeon");
    const auto editOwnAccount = [&] {
        const QList<QListWidgetItem*> found = w->lstUsers->findItems(name, Qt::MatchFixedString);
        ASSERT_EQ(found.size(), 1);
        w->lstUsers->setCurrentItem(found.first());
        QTest::mouseClick(w->cmdEditUser, Qt::LeftButton);
        QCoreApplication::processEvents();
    };

    ASSERT_TRUE(other->beginTransaction());
    ASSERT_TRUE(other->execute("LOCK TABLE lib IN ACCESS EXCLUSIVE MODE"));
    editOwnAccount();
    const QString said = ui::transcript().join('\n');
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
    EXPECT_EQ(w->cboSpecialty->count(), 0);
    EXPECT_FALSE(w->cboSpecialty->isEnabled());
    EXPECT_FALSE(w->cmdSaveUser->isEnabled());
    ASSERT_TRUE(other->rollbackTransaction());
    ui::clearTranscript();

    w->cmdCancel_Click();
    editOwnAccount();
    EXPECT_EQ(w->cboSpecialty->currentText(), "Surgeon");
    EXPECT_TRUE(w->cboSpecialty->isEnabled());
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
}

TEST_P(UsersWindow, ConnectionsListOtherRolesButNotOurOwn)
{
    install();
    frmAdmin* w = openWindow();
    if (!isServer()) {
        clickTab(w, w->iTabConnections);
        ASSERT_EQ(w->lstConUsr->count(), 1);
        EXPECT_EQ(w->lstConUsr->item(0)->text(), "Connected users are listed on a server installation only.");
        EXPECT_TRUE(w->cmdRefreshUsr->isEnabled());
        return;
    }
    const QString other = uniqueName("frontdesk");
    makeAccount(other, "front-pass-1", {"Users"});
    platform::db::Connection theirs;
    ASSERT_TRUE(theirs.open(inst().databasePath(), inst().workgroupPath(), other, "front-pass-1"));
    clickTab(w, w->iTabConnections);
    QStringList listed;
    for (int i = 0; i < w->lstConUsr->count(); ++i)
        listed << w->lstConUsr->item(i)->text();
    EXPECT_EQ(listed.count(other), 1) << listed.join(",").toStdString();
    EXPECT_EQ(listed.count(inst().userName()), 0) << listed.join(",").toStdString();
    theirs.close();

    // A roster that cannot be read leaves one explaining entry and Refresh usable.
    gRosterConnection.reset();
    gPassword = "wrong";
    w->cmdRefreshUsr_Click();
    ASSERT_EQ(w->lstConUsr->count(), 1);
    EXPECT_TRUE(w->lstConUsr->item(0)->text().startsWith("Unable to list connected users: "));
    EXPECT_TRUE(w->cmdRefreshUsr->isEnabled());
}

TEST_P(UsersWindow, BackupAndCompaction)
{
    const mode_t oldMask = ::umask(0022);  // a user whose new files everyone may read
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    install();
    frmAdmin* w = openWindow();
    clickTab(w, w->iTabDatabase);
    EXPECT_EQ(w->txtBackupLocation->text(), defaultBackup());
    EXPECT_EQ(defaultBackup().endsWith(".dump"), isServer());
    EXPECT_EQ(gSharedDir, inst().root() + "/");

    // The live database and the workgroup file are never a backup's location.
    for (const QString& refused : {gTheDatabase, gWorkgroupFile}) {
        ui::clearTranscript();
        w->txtBackupLocation->setText(refused);
        w->cmdDBBackup->click();
        EXPECT_EQ(transcriptTexts(), QStringList{"The backup location must not name the database or the workgroup file."});
        EXPECT_TRUE(gConnection && gConnection->isOpen());
    }

    // The default location: the folder is offered and made.
    ui::clearTranscript();
    w->txtBackupLocation->setText(defaultBackup());
    ui::setScriptedAnswers({"Yes"});
    w->cmdDBBackup->click();
    EXPECT_EQ(transcriptTexts().value(0), "This directory does not exist.  Create it?");
    EXPECT_EQ(w->lblBackupResult->text(), "Backup Completed.") << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(w->cmdDBBackup->isEnabled());
    EXPECT_TRUE(QFile::exists(defaultBackup()));
    EXPECT_EQ(platform::db::isServerDump(defaultBackup()), isServer());
    // The backups' folder is the practice's alone, as the backup is.
    for (const QString& made : {inst().root() + "/Backup", defaultBackup()})
        EXPECT_FALSE(QFile::permissions(made) & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther))
            << made.toStdString();
    EXPECT_TRUE(gConnection && gConnection->isOpen());
    w->txtBackupLocation->setText(w->txtBackupLocation->text() + "x");
    EXPECT_TRUE(w->lblBackupResult->isHidden());

    // Two missing levels: the folder cannot be made, the library reports its failure.
    ui::clearTranscript();
    w->txtBackupLocation->setText(inst().root() + "/a/b/scrivmain.mdb");
    ui::setScriptedAnswers({"Yes"});
    w->cmdDBBackup->click();
    EXPECT_EQ(transcriptTexts().value(1), "Unable to create directory.  Please verify the location.");
    EXPECT_TRUE(transcriptTexts().value(2).startsWith("Error backing up "));
    EXPECT_EQ(w->lblBackupResult->text(), "Backup could not be completed");
    EXPECT_TRUE(gConnection && gConnection->isOpen());

    // Compaction with another workstation connected.
    auto other = inst().connectAsUser();
    ASSERT_TRUE(other && other->isOpen());
    ui::clearTranscript();
    w->cmdCompactDatabase->click();
    EXPECT_EQ(w->lblBackupResult->text(), "Compact Completed.") << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(w->cmdCompactDatabase->isEnabled());
    EXPECT_TRUE(other->scalar("SELECT count(*) FROM UserDB").isValid());
    other.reset();

    // The connection cannot be opened again: a box, and the log-on dialog returns.
    ui::clearTranscript();
    gPassword = "changed-meanwhile";
    w->txtBackupLocation->setText(inst().root() + "/Backup/again.mdb");
    w->cmdDBBackup->click();
    QApplication::processEvents();
    EXPECT_TRUE(transcriptTexts().last().startsWith("The database could not be opened again: "));
    EXPECT_NE(loginForm(), nullptr);
}

// Backup and compaction by their real buttons, each twice in one session:
// both buttons are there again after every run, and every run completes.
TEST_P(UsersWindow, BackupAndCompactionRunAgainInOneSession)
{
    install();
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    clickTab(w, w->iTabDatabase);
    ui::clearScript();
    const QString backup = defaultBackup();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(backup);
        {
            // The folder is offered once, on the first run.
            ModalAnswer yes("Yes");
            QTest::mouseClick(w->cmdDBBackup, Qt::LeftButton);
            EXPECT_EQ(yes.answered(), round == 1);
        }
        EXPECT_EQ(w->lblBackupResult->text(), "Backup Completed.");
        EXPECT_TRUE(QFile::exists(backup));
        EXPECT_TRUE(w->cmdDBBackup->isEnabled());
        EXPECT_TRUE(w->cmdCompactDatabase->isEnabled());
        QTest::mouseClick(w->cmdCompactDatabase, Qt::LeftButton);
        EXPECT_EQ(w->lblBackupResult->text(), "Compact Completed.");
        EXPECT_TRUE(w->cmdDBBackup->isEnabled());
        EXPECT_TRUE(w->cmdCompactDatabase->isEnabled());
        EXPECT_TRUE(gConnection && gConnection->isOpen());
    }
}

// A good backup with the patients and an NIP field group's values, then all
// the practice's patients but one deleted, then the group's values table lost,
// then its Patients table lost, each backed up over it by the real button
// (the real boxes answered in their own loops): the copy with one patient is
// made and the good backup is kept beside it, by name, in a box; the copies of
// the database without a table of its records are refused as damaged and the
// backup there stays as it was. The kept backup still holds the records.
TEST_P(UsersWindow, ABackupThatHoldsLessNeverTakesTheGoodBackupsPlace)
{
    install();
    {
        auto cn = inst().connectAsAdmin();
        for (const char* id : {"P1", "P2", "P3"})
            ASSERT_TRUE(cn->execute("INSERT INTO Patients([PatientID],[lastName]) VALUES(?,'Kept')", {QString(id)}))
                << cn->lastError().toStdString();
        QString error;
        ASSERT_TRUE(testinst::addNipGroup(*cn, "NIP_Custom1", 2, &error)) << error.toStdString();
    }
    frmAdmin* w = nullptr;
    ASSERT_NO_FATAL_FAILURE(firstBackup(w));
    const QString folder = inst().root() + "/Backup";
    const QString backup = defaultBackup();
    const QByteArray good = fileBytes(backup);

    ASSERT_TRUE(inst().connectAsAdmin()->execute("DELETE FROM Patients WHERE PatientID<>'P2'"));
    {
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        clickBackup(w, steps);
        EXPECT_EQ(w->lblBackupResult->text(), "Backup Completed.");
        const QStringList kept = QDir(folder).entryList({"scrivmain-kept-*"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << QDir(folder).entryList(QDir::Files).join(',').toStdString();
        EXPECT_EQ(fileBytes(folder + "/" + kept.first()), good);
        EXPECT_NE(fileBytes(backup), good);
        ASSERT_EQ(steps.boxes.size(), 1);
        EXPECT_TRUE(steps.boxes.first().contains("The earlier backup held records that this one lacks (2 patients the "
                                                 "practice no longer has): it is kept as " +
                                                 folder + "/" + kept.first()))
            << steps.boxes.first().toStdString();
        if (!isServer()) {
            platform::db::Connection cn;
            ASSERT_TRUE(cn.openFile(folder + "/" + kept.first()));
            EXPECT_EQ(cn.scalar("SELECT count(*) FROM Patients").toInt(), 3);
            EXPECT_EQ(cn.scalar("SELECT count(*) FROM NIP_Custom1").toInt(), 2);
        }
    }

    const QByteArray fewer = fileBytes(backup);
    const struct {
        QString table;
        QString damage;
    } losses[] = {
        {"NIP_Custom1", "it has lost its table NIP_Custom1, which holds the practice's records"},
        {"Patients", "it has lost its tables Patients and NIP_Custom1, which hold the practice's records"},
    };
    for (const auto& [table, damage] : losses) {
        SCOPED_TRACE(table.toStdString());
        ASSERT_TRUE(inst().connectAsAdmin()->dropTable(table));
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        clickBackup(w, steps);
        EXPECT_EQ(w->lblBackupResult->text(), "Backup could not be completed");
        ASSERT_EQ(steps.boxes.size(), 1);
        EXPECT_TRUE(steps.boxes.first().contains(damage)) << steps.boxes.first().toStdString();
        EXPECT_TRUE(steps.boxes.first().contains("The backup " + backup + " is kept as it was."))
            << steps.boxes.first().toStdString();
        EXPECT_EQ(fileBytes(backup), fewer);
        EXPECT_EQ(QDir(folder).entryList({"scrivmain-kept-*"}, QDir::Files).size(), 1);
    }
}

// A practice's working days, backed up after each by the real Backup button
// of one window (the boxes answered in their own loops): it loses most of
// its patients, then an encounter, then an NIP field group, then grows back.
// After each backup some file under Backup holds every record the practice
// ever had, and the box the backup shows names the kept backups that stay;
// once the practice holds as much of everything again they go, each said,
// and a backup with nothing kept shows no box.
TEST_P(UsersWindow, KeptBackupsStayWhileTheyHoldWhatThePracticeLost)
{
    install();
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    clickTab(w, w->iTabDatabase);
    ui::clearScript();
    const QString folder = inst().root() + "/Backup";
    testinst::RecordsHeld ever;
    bool first = true;
    const QList<testinst::BackupDay> days = testinst::lossesThenGrowth();
    for (int i = 0; i < days.size(); ++i) {
        const testinst::BackupDay& day = days[i];
        SCOPED_TRACE(day.what);
        {
            auto cn = inst().connectAsAdmin();
            ASSERT_TRUE(day.change(*cn)) << cn->lastError().toStdString();
            ASSERT_TRUE(ever.note(*cn)) << cn->lastError().toStdString();
        }
        ASSERT_TRUE(testinst::backupMadeDaysAgo(defaultBackup(), int(days.size()) - i));
        const bool said = day.keptAfter > 0 || day.removedNow > 0;
        ModalSteps steps;
        if (first)  // the folder, offered on the first backup
            steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "Yes")); });
        if (said)
            steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        clickBackup(w, steps);
        first = false;
        EXPECT_EQ(w->lblBackupResult->text(), "Backup Completed.") << steps.boxes.join("\n").toStdString();
        const QStringList kept = testinst::keptBackupsIn(folder);
        EXPECT_EQ(kept.size(), day.keptAfter) << steps.boxes.join("\n").toStdString();
        // (The box's title before its words.)
        const QString words = said ? steps.boxes.value(steps.boxes.size() - 1).section('\t', 1) : QString();
        EXPECT_EQ(testinst::keptWordsProblem(words, kept, day).toStdString(), "");
        EXPECT_EQ(ever.missingFrom(folder).join(' ').toStdString(), "");
    }
}

// Twelve kept backups, each the only one holding a patient, a document and an
// encounter the practice lost, and the real Backup button pressed: the box that says them
// sums them up in its text, and lists them in its detail, which scrolls. The
// box and its OK button are on the screen (run on a 1024x768 X screen too),
// with the detail shown as well; its OK ends it. Pressed again, the same box.
TEST_P(UsersWindow, TwelveKeptBackupsAreSaidInABoxThatFitsTheScreen)
{
    install();
    const QString folder = inst().root() + "/Backup";
    const QString backup = defaultBackup();
    // Each day's backup is made as the programs make one; the patient and the document are lost after it.
    for (int day = 1; day <= 12; ++day) {
        SCOPED_TRACE(day);
        const QString patient = QString("L%1").arg(day, 2, 10, QChar('0'));
        {
            auto cn = inst().connectAsAdmin();
            ASSERT_TRUE(cn->execute("INSERT INTO Patients([PatientID],[lastName]) VALUES(?,'Lost')", {patient}) &&
                        testinst::addDocuments(*cn, patient, day, day) && testinst::addEncounter(*cn, day))
                << cn->lastError().toStdString();
        }
        CKZVDBUpdate u;
        ASSERT_TRUE(u.BackupDatabase(inst().databasePath(), folder, QFileInfo(backup).fileName()));
        auto cn = inst().connectAsAdmin();
        const QString document = QString("D%1").arg(day, 2, 10, QChar('0'));
        ASSERT_TRUE(testinst::loseRecords(*cn, "Documents", "ReferenceID", {document}) &&
                    testinst::loseRecords(*cn, "Patients", "PatientID", {patient}) &&
                    cn->execute("DELETE FROM Encounter WHERE EncounterID=?", {day}))
            << cn->lastError().toStdString();
    }
    ASSERT_EQ(testinst::keptBackupsIn(folder).size(), 11);
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    clickTab(w, w->iTabDatabase);
    ui::clearScript();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QString list;
        int scrolls = -1;
        ModalSteps steps;
        steps.then([&](QWidget* box) {
            settleEvents();
            EXPECT_EQ(boxOffTheScreen(box).toStdString(), "");
            // The list, on the user's asking.
            EXPECT_TRUE(ModalSteps::click(box, "Show Details..."));
            settleEvents();
            EXPECT_EQ(boxOffTheScreen(box).toStdString(), "") << "with the detail shown";
            const ShownDetail detail = shownDetailOf(box);
            list = detail.text;
            scrolls = detail.scrolls;
            EXPECT_TRUE(ModalSteps::click(box, "OK"));
        });
        clickBackup(w, steps);
        EXPECT_EQ(w->lblBackupResult->text(), "Backup Completed.");
        const QStringList kept = testinst::keptBackupsIn(folder);
        ASSERT_EQ(kept.size(), 12);
        ASSERT_EQ(steps.boxes.size(), 1);
        const QString text = steps.boxes.first().section('\t', 1).section("\n\n", 0, 0);
        EXPECT_FALSE(text.contains('\n')) << "not one line: " << text.toStdString();
        EXPECT_TRUE(text.startsWith("12 kept backups (")) << text.toStdString();
        for (const QString& k : kept)
            EXPECT_TRUE(list.contains("  " + k + " (made ")) << k.toStdString() << " not in: " << list.toStdString();
        EXPECT_GT(scrolls, 0) << "the list does not scroll";
    }
}

// A good backup of a practice with its users' letterheads and signatures
// (UserDB), its templates, its field definitions (DBFields) and an NIP field
// group; then those three tables emptied, then its field groups
// (DBFieldGroups) lost, each backed up over it by the real button (the real
// boxes answered in their own loops). The copy of the emptied tables is made
// and the good backup is kept beside it, a box naming what it holds more of;
// the copy without its field groups is refused as damaged, the box naming the
// table, and the backup there stays as it was. The kept backup still holds
// every row.
TEST_P(UsersWindow, ABackupOfEmptiedSettingsTemplatesAndFieldsKeepsTheGoodOneAndLostFieldGroupsAreRefused)
{
    install();
    {
        auto cn = inst().connectAsAdmin();
        QString error;
        ASSERT_TRUE(testinst::addNipGroup(*cn, "NIP_Custom1", 2, &error)) << error.toStdString();
        ASSERT_TRUE(testinst::addLetterheadAndSignature(*cn, inst().userName())) << cn->lastError().toStdString();
        ASSERT_TRUE(testinst::addTwoTemplates(*cn)) << cn->lastError().toStdString();
    }
    frmAdmin* w = nullptr;
    ASSERT_NO_FATAL_FAILURE(firstBackup(w));
    const QString folder = inst().root() + "/Backup";
    const QString backup = defaultBackup();
    const QByteArray good = fileBytes(backup);
    // What the good backup holds of the users' settings (the session keeps its own there too).
    const QString settingsRows = inst().connectAsAdmin()->scalar("SELECT Count(*) FROM UserDB").toString();

    {
        auto cn = inst().connectAsAdmin();
        for (const char* table : {"UserDB", "Templates", "DBFields"})
            ASSERT_TRUE(cn->execute("DELETE FROM " + QString(table))) << cn->lastError().toStdString();
    }
    const QString kept = [&] {
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        clickBackup(w, steps);
        EXPECT_EQ(w->lblBackupResult->text(), "Backup Completed.");
        const QStringList files = QDir(folder).entryList({"scrivmain-kept-*"}, QDir::Files);
        EXPECT_EQ(files.size(), 1) << QDir(folder).entryList(QDir::Files).join(',').toStdString();
        EXPECT_EQ(steps.boxes.size(), 1);
        if (files.size() != 1 || steps.boxes.size() != 1)
            return QString();
        EXPECT_TRUE(steps.boxes.first().contains(
            "The earlier backup held records that this one lacks (table DBFields (12 rows in the backup, none in the "
            "copy); table Templates (2 rows in the backup, none in the copy); table UserDB (" + settingsRows +
            " rows in the backup, none in the copy)): it is kept as " + folder + "/" + files.first()))
            << steps.boxes.first().toStdString();
        return files.first();
    }();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(fileBytes(folder + "/" + kept), good);
    EXPECT_NE(fileBytes(backup), good);

    const QByteArray emptied = fileBytes(backup);
    ASSERT_TRUE(inst().connectAsAdmin()->dropTable("DBFieldGroups"));
    {
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        clickBackup(w, steps);
        EXPECT_EQ(w->lblBackupResult->text(), "Backup could not be completed");
        ASSERT_EQ(steps.boxes.size(), 1);
        EXPECT_TRUE(steps.boxes.first().contains(
            "it has lost its table DBFieldGroups, which names the practice's NIP groups and their values tables"))
            << steps.boxes.first().toStdString();
        EXPECT_TRUE(steps.boxes.first().contains("The backup " + backup + " is kept as it was."))
            << steps.boxes.first().toStdString();
    }
    EXPECT_EQ(fileBytes(backup), emptied);
    EXPECT_EQ(QDir(folder).entryList({"scrivmain-kept-*"}, QDir::Files), QStringList{kept});
    if (!isServer()) {
        platform::db::Connection cn;
        ASSERT_TRUE(cn.openFile(folder + "/" + kept));
        EXPECT_EQ(cn.scalar("SELECT count(*) FROM Templates").toInt(), 2);
        EXPECT_EQ(cn.scalar("SELECT count(*) FROM DBFields").toInt(), 12);
        EXPECT_EQ(cn.scalar("SELECT count(*) FROM UserDB WHERE [Key]=?", {inst().userName() + "_Signature"}).toInt(), 1);
        EXPECT_EQ(cn.scalar("SELECT count(*) FROM DBFieldGroups").toInt(), 2);
    }
}

// Backup and compaction log on with the session's own account, whatever the
// installation's stored administrator setting holds: a server practice keeps
// no password of the role it was made with, and a file practice's Admin may
// have got a new password since. By the real buttons, twice in one session,
// the real boxes answered in their own loops. Then this account's password is
// changed on another workstation meanwhile: the compaction says why, on the
// tab and in a box, the database keeps every row, and the log-on form returns.
TEST_P(UsersWindow, BackupAndCompactionLogOnAsTheSession)
{
    install();
    {
        QSettings m(inst().machineSettingsFile(), QSettings::IniFormat);
        if (isServer()) {
            // As the wizard leaves a server practice: the role is named, its password kept nowhere.
            const QString role = uniqueName("scrivusr_maker");
            ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + role + " LOGIN CREATEDB CREATEROLE PASSWORD 'Maker-pass-7'"));
            mExtraRoles << role;
            m.setValue("Scrivana/AdminUser", role);
            m.remove("Scrivana/AdminPassword");
        } else {
            m.setValue("Scrivana/AdminPassword", "Before-the-change-9");
        }
    }
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    clickTab(w, w->iTabDatabase);
    ui::clearScript();
    const QString backup = defaultBackup();
    {
        // The folder is offered once, on the first backup; any other box is a fault.
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "Yes")); });
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            QFile::remove(backup);
            QTest::mouseClick(w->cmdDBBackup, Qt::LeftButton);
            EXPECT_TRUE(w->lblBackupResult->isVisible());
            EXPECT_EQ(w->lblBackupResult->text(), "Backup Completed.") << steps.boxes.join("\n").toStdString();
            EXPECT_GT(QFileInfo(backup).size(), 0);
            QTest::mouseClick(w->cmdCompactDatabase, Qt::LeftButton);
            EXPECT_TRUE(w->lblBackupResult->isVisible());
            EXPECT_EQ(w->lblBackupResult->text(), "Compact Completed.") << steps.boxes.join("\n").toStdString();
            EXPECT_TRUE(gConnection && gConnection->isOpen());
        }
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_EQ(steps.boxes.size(), 1) << steps.boxes.join("\n").toStdString();
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.boxes.join("\n").toStdString();
    }

    bool ok = false;
    const qlonglong rows = gConnection->scalar("SELECT count(*) FROM UserDB", {}, &ok).toLongLong();
    ASSERT_TRUE(ok);
    const QString changed = "Changed-pass-5x";
    if (isServer()) {
        ASSERT_TRUE(dbtest::serverAdmin("ALTER ROLE " + serverroles::quoteExact(inst().userName()) + " PASSWORD '" +
                                        changed + "'"));
    } else {
        platform::db::WorkgroupFile wg(inst().workgroupPath());
        ASSERT_TRUE(wg.resetPassword(inst().userName(), changed));
    }
    QString label;
    ModalSteps steps;
    steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); })
        .then([&label, w](QWidget* box) {
            label = w->lblBackupResult->isVisible() ? w->lblBackupResult->text() : QString();
            EXPECT_TRUE(ModalSteps::click(box, "OK"));
        });
    QTest::mouseClick(w->cmdCompactDatabase, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(steps.pending(), 0);
    ASSERT_EQ(steps.boxes.size(), 2) << steps.boxes.join("\n").toStdString();
    EXPECT_TRUE(steps.boxes[0].contains("\tError compacting " + inst().databasePath() + ": ")) << steps.boxes[0].toStdString();
    EXPECT_TRUE(steps.boxes[0].contains("Not a valid account name or password")) << steps.boxes[0].toStdString();
    EXPECT_TRUE(label.startsWith("Compact could not be completed: Not a valid account name or password"))
        << label.toStdString();
    EXPECT_TRUE(steps.boxes[1].contains("\tThe database could not be opened again: ")) << steps.boxes[1].toStdString();
    ASSERT_NE(loginForm(), nullptr);
    EXPECT_TRUE(loginForm()->isVisible());
    EXPECT_EQ(loginForm()->txtUserName->text(), inst().userName());
    platform::db::Connection after;
    ASSERT_TRUE(after.open(inst().databasePath(), inst().workgroupPath(), inst().userName(), changed))
        << after.lastError().toStdString();
    EXPECT_EQ(after.scalar("SELECT count(*) FROM UserDB").toLongLong(), rows);
}

// Dragging the window's frame all the way in stops where every tab's frame
// and the buttons below are still whole.
TEST_P(UsersWindow, ADragOfTheFrameStopsWhereEverythingIsWhole)
{
    install();
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QStringList faults = geometryFaultsAtItsSizes(
        w, {.smallest = SizesCheck::Smallest::DraggedIn, .moreChecks = touchingButtons});
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, UsersWindow,
                         ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL), userstest::kindName);
