// A further workstation's user manager logged on to a file practice through
// the share's path, the share taken away under the window: the user
// editor's Save, clicked as the operator clicks it, twice, says in one box
// each time that the practice folder is away, in the log-on's words; nothing
// is written, nothing is made in the empty folder, and what was typed stays
// in the editor. The share back, the same Save stores the account.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "ModalSteps.h"
#include "ProgramEnd.h"
#include "ShareMount.h"
#include "UsersFixture.h"

using userstest::UsersTest;

namespace {

class UsersShareAway : public UsersTest {};

TEST_P(UsersShareAway, ANewUsersSaveSaysThePracticeFolderOnceAndKeepsTheEntries)
{
    install();
    QTemporaryDir ws;
    const QString at = ws.path() + "/mnt/practice";
    sharemount::Share share(inst().root(), at);
    gProgramDir = inst().programDir();
    gTheDatabase = at + "/Database/scrivmain.mdb";
    gWorkgroupFile = at + "/KZV1.MDW";
    gSharedDir = at + "/";
    gUserName = inst().userName();
    gPassword = inst().password();
    ASSERT_TRUE(OpenKZVDatabaseQuietly(nullptr));
    OpenAdminForm();
    frmAdmin* w = adminForm();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    const QString name = "nurse";
    QTest::mouseClick(w->cmdNewUser, Qt::LeftButton);
    QTest::mouseClick(w->txtUserName, Qt::LeftButton);
    QTest::keyClicks(w->txtUserName, name);
    QTest::mouseClick(w->txtNewPassword, Qt::LeftButton);
    QTest::keyClicks(w->txtNewPassword, "nurse-pass-1");
    ASSERT_TRUE(w->cmdSaveUser->isEnabled());

    share.takeAway();
    ui::clearScript();
    const QString away = platform::settings::practiceFolderAwayText(at);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ui::clearTranscript();
        ModalSteps steps;
        steps.then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
        QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
        const QStringList shown = ui::transcript();
        ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
        EXPECT_TRUE(shown[0].contains(ui::escapeField(away))) << shown[0].toStdString();
        EXPECT_EQ(steps.extra, QStringList());
        // The editor stays as typed.
        EXPECT_EQ(w->txtUserName->text(), name);
        EXPECT_EQ(w->txtNewPassword->text(), "nurse-pass-1");
        EXPECT_TRUE(w->cmdSaveUser->isEnabled());
    }
    EXPECT_EQ(share.inEmptyFolder(), QStringList());
    // Read on the window's own connection, which reads the file it opened while the share is away.
    const auto stored = [&] {
        return gConnection->scalar("SELECT COUNT(*) FROM UserDB WHERE [Key] LIKE ?", {name + "%"}).toInt() +
               gConnection->scalar("SELECT COUNT(*) FROM UserDB WHERE [Key]=?", {"user" + name}).toInt();
    };
    EXPECT_EQ(stored(), 0);

    // The share back, the same Save stores what was typed.
    share.bringBack();
    ui::clearTranscript();
    {
        ModalSteps none;
        QTest::mouseClick(w->cmdSaveUser, Qt::LeftButton);
        EXPECT_EQ(none.extra, QStringList());
    }
    EXPECT_EQ(ui::transcript(), QStringList());
    EXPECT_FALSE(w->lstUsers->findItems(name, Qt::MatchExactly).isEmpty());
    EXPECT_GT(stored(), 1);
    EXPECT_TRUE(gCatalog->trialLogOn(name, "nurse-pass-1"));
}

// The same workstation's Database tab, the share taken away under the
// window: Compact Database and Backup Database to a folder outside the
// practice (typed by the operator) each say in one box, in the log-on's
// words, that the practice folder is away, twice; nothing is made where the
// share was nor where the backup was to go, the window stays with what was
// typed (the location), its connection open. The share back, the same buttons back up and compact.
TEST_P(UsersShareAway, CompactAndBackupSayThePracticeFolderAndKeepTheEntries)
{
    install();
    QTemporaryDir ws;
    const QString at = ws.path() + "/mnt/practice";
    sharemount::Share share(inst().root(), at);
    gProgramDir = inst().programDir();
    gTheDatabase = at + "/Database/scrivmain.mdb";
    gWorkgroupFile = at + "/KZV1.MDW";
    gSharedDir = at + "/";
    gUserName = inst().userName();
    gPassword = inst().password();
    ASSERT_TRUE(OpenKZVDatabaseQuietly(nullptr));
    OpenAdminForm();
    frmAdmin* w = adminForm();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    clickTab(w, w->iTabDatabase);
    const QString elsewhere = ws.path() + "/backups/scrivmain.mdb";
    ASSERT_TRUE(QDir().mkpath(ws.path() + "/backups"));
    QTest::mouseClick(w->txtBackupLocation, Qt::LeftButton);
    QTest::keyClick(w->txtBackupLocation, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w->txtBackupLocation, elsewhere);
    ASSERT_EQ(w->txtBackupLocation->text(), elsewhere);

    share.takeAway();
    ui::clearScript();
    const QString away = platform::settings::practiceFolderAwayText(at);
    const struct {
        QPushButton* button;
        QString notDone;
    } roads[] = {{w->cmdCompactDatabase, "The database was not compacted."}, {w->cmdDBBackup, "No backup was made."}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& road : roads) {
            SCOPED_TRACE(road.notDone.toStdString() + " round " + std::to_string(round));
            ModalSteps steps;
            steps.then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
            QTest::mouseClick(road.button, Qt::LeftButton);
            EXPECT_EQ(steps.pending(), 0);
            EXPECT_EQ(steps.boxes, QStringList{ui::applicationTitle() + "\t" + away + "\n\n" + road.notDone});
            EXPECT_EQ(steps.extra, QStringList());
            // The window stays, as it was.
            ASSERT_EQ(adminForm(), w);
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->lblBackupResult->isHidden());
            EXPECT_TRUE(road.button->isEnabled());
            EXPECT_EQ(w->txtBackupLocation->text(), elsewhere);
            EXPECT_TRUE(gConnection && gConnection->isOpen());
        }
    }
    EXPECT_EQ(share.inEmptyFolder(), QStringList());
    EXPECT_EQ(QDir(ws.path() + "/backups").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());

    // The share back, the same buttons do their work.
    share.bringBack();
    {
        ModalSteps none;
        QTest::mouseClick(w->cmdDBBackup, Qt::LeftButton);
        EXPECT_EQ(none.extra, QStringList());
    }
    EXPECT_EQ(w->lblBackupResult->text(), "Backup Completed.");
    EXPECT_TRUE(QFileInfo(elsewhere).isFile());
    {
        ModalSteps none;
        QTest::mouseClick(w->cmdCompactDatabase, Qt::LeftButton);
        EXPECT_EQ(none.extra, QStringList());
    }
    EXPECT_EQ(w->lblBackupResult->text(), "Compact Completed.");
}

// An account's entries typed into the user editor and not saved, then a
// backup during which the share goes away (taken while the backup's folder
// is offered): the database cannot be opened again, and the one box that
// says so names the file in the user's own folder that keeps what was
// typed (no password in it); the log-on comes up. A password typed alone is
// no entry kept: the box names no file, and none is written.
class UsersShareAwayTyped : public UsersShareAway {
protected:
    void shareGoneDuringTheBackup(bool nameToo);
};

void UsersShareAwayTyped::shareGoneDuringTheBackup(bool nameToo)
{
    install();
    QTemporaryDir ws;
    const QString at = ws.path() + "/mnt/practice";
    sharemount::Share share(inst().root(), at);
    gProgramDir = inst().programDir();
    gTheDatabase = at + "/Database/scrivmain.mdb";
    gWorkgroupFile = at + "/KZV1.MDW";
    gSharedDir = at + "/";
    gUserName = inst().userName();
    gPassword = inst().password();
    ASSERT_TRUE(OpenKZVDatabaseQuietly(nullptr));
    OpenAdminForm();
    frmAdmin* w = adminForm();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    QTest::mouseClick(w->cmdNewUser, Qt::LeftButton);
    if (nameToo) {
        QTest::mouseClick(w->txtUserName, Qt::LeftButton);
        QTest::keyClicks(w->txtUserName, "nurse");
    }
    QTest::mouseClick(w->txtNewPassword, Qt::LeftButton);
    QTest::keyClicks(w->txtNewPassword, "nurse-pass-1");

    clickTab(w, w->iTabDatabase);
    // A folder that is not there yet: its question comes while the backup runs.
    const QString elsewhere = ws.path() + "/backups/scrivmain.mdb";
    QTest::mouseClick(w->txtBackupLocation, Qt::LeftButton);
    QTest::keyClick(w->txtBackupLocation, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w->txtBackupLocation, elsewhere);

    const QDir own(programend::ownFolder());
    const QStringList before = own.entryList({"user-manager-unsaved-*.txt"}, QDir::Files);
    ui::clearScript();
    ModalSteps steps;
    steps.then([&share](QWidget* box) {
        share.takeAway();
        ModalSteps::click(box, "Yes");
    });
    // The backup's failure (its source is away), then the database not opened again.
    for (int i = 0; i < 2; ++i)
        steps.then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
    QTest::mouseClick(w->cmdDBBackup, Qt::LeftButton);
    QCoreApplication::processEvents();

    QStringList kept = own.entryList({"user-manager-unsaved-*.txt"}, QDir::Files);
    for (const QString& old : before)
        kept.removeAll(old);
    if (!nameToo) {
        EXPECT_EQ(kept, QStringList());
        ASSERT_EQ(steps.boxes.size(), 3) << steps.boxes.join("\n---\n").toStdString();
        EXPECT_EQ(steps.boxes[2], ui::applicationTitle() + "\tThe database could not be opened again: " +
                                      platform::settings::practiceFolderAwayText(at));
        return;
    }
    ASSERT_EQ(kept.size(), 1) << steps.boxes.join("\n---\n").toStdString();
    const QString path = own.filePath(kept[0]);
    // One box says both: the database and where the entries went.
    ASSERT_EQ(steps.boxes.size(), 3) << steps.boxes.join("\n---\n").toStdString();
    EXPECT_EQ(steps.pending(), 0);
    EXPECT_EQ(steps.boxes[2], ui::applicationTitle() + "\tThe database could not be opened again: " +
                                  platform::settings::practiceFolderAwayText(at) +
                                  "\n\nThe window \"User Administration\" held entries that were not saved when the "
                                  "database could not be opened again: they were kept in " + path + ".");
    EXPECT_EQ(steps.extra, QStringList());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.section('\n', 0, 0).contains("when the database could not be opened again, on "))
        << text.toStdString();
    EXPECT_FALSE(text.contains("without a chance to ask"));
    EXPECT_TRUE(text.contains("User nurse\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("nurse-pass-1"));

    // The log-on comes up; the window is gone.
    ASSERT_NE(loginForm(), nullptr);
    EXPECT_TRUE(loginForm()->isVisible());
    QTest::qWait(50);
    EXPECT_EQ(adminForm(), nullptr);
    EXPECT_EQ(share.inEmptyFolder(), QStringList());
}

TEST_P(UsersShareAwayTyped, AShareGoneDuringTheBackupKeepsTheTypedEntriesInAFileTheBoxNames)
{
    shareGoneDuringTheBackup(true);
}

TEST_P(UsersShareAwayTyped, APasswordTypedAloneIsNoEntryKeptWhenTheShareGoesDuringTheBackup)
{
    shareGoneDuringTheBackup(false);
}

INSTANTIATE_TEST_SUITE_P(Files, UsersShareAway, ::testing::Values(dbtest::Kind::SQLite), userstest::kindName);
INSTANTIATE_TEST_SUITE_P(Files, UsersShareAwayTyped, ::testing::Values(dbtest::Kind::SQLite), userstest::kindName);

}  // namespace
