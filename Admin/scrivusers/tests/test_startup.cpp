// Start-up and log-on of the user manager, and its key/value rows.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "FileDialogUser.h"
#include "GeometryCheck.h"
#include "LinkFile.h"
#include "ModalSteps.h"
#include "PracticeDatabase.h"
#include "UsersFixture.h"

using userstest::UsersTest;

namespace {
QString userSetting(const QString& key)
{
    return GetSetting("scrivmain.exe", "Startup", key, "<none>");
}

// A window a road does not expect: said, and closed so that the road ends.
void closeUnexpected(QWidget* w)
{
    ADD_FAILURE() << "unexpected window: " << w->windowTitle().toStdString();
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->reject();
}
}  // namespace

TEST(UsersPaths, InstallationRootIsFoundByTheLastTwoPartsInAnyCase)
{
    const struct {
        const char* path;
        const char* root;
    } cases[] = {
        {"/srv/share/Database/scrivmain.mdb", "/srv/share/"},
        {"/srv/share/DATABASE/SCRIVMAIN.MDB", "/srv/share/"},
        {"//server/share/Database/scrivmain.mdb", "//server/share/"},
        {"/srv/share/scrivmain.mdb", ""},
        {"/srv/share/Data/scrivmain.mdb", ""},
        {"/srv/share/Database/other.mdb", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(installationRootOf(c.path).toStdString(), std::string(c.root)) << c.path;
}

// The error log may name patients (the accounts' people): the writer's
// alone, for a user whose new files everyone may read.
TEST(UsersErrorLog, IsTheWritersAlone)
{
    QTemporaryDir dir;
    const QString kept = gProgramDir;
    gProgramDir = dir.path();
    const mode_t oldMask = ::umask(0022);
    vWriteErrorLog("frmAdmin.txtUserName_Change: 3146: a test line");
    ::umask(oldMask);
    gProgramDir = kept;
    QFile log(dir.path() + "/ERR.txt");
    ASSERT_TRUE(log.exists());
    EXPECT_FALSE(log.permissions() & (QFile::ReadOther | QFile::WriteOther));
}

class UsersStartUp : public UsersTest {};

TEST_P(UsersStartUp, AdministratorFromTheSettingsLeadsToTheLogOnDialogWhilePracticeAccountsExist)
{
    install();
    ASSERT_TRUE(StartUp());
    ASSERT_NE(loginForm(), nullptr);
    EXPECT_EQ(adminForm(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(loginForm()));
    expectGeometrySound(loginForm());
    // The administrator's connection is not kept for the practice account's log-on.
    EXPECT_FALSE(gConnection);
    EXPECT_TRUE(gPassword.isEmpty());
    EXPECT_EQ(gWorkgroupFile, inst().workgroupPath());
}

TEST_P(UsersStartUp, WrongAdministratorPasswordOpensTheDialogWithTheAccountFilledIn)
{
    install();
    platform::settings::machinePut("Scrivana", "AdminPassword", "not-the-password");
    if (isServer())
        platform::settings::machinePut("Scrivana", "AdminUser", "nobody_" + QUuid::createUuid().toString(QUuid::Id128).left(6));
    ASSERT_TRUE(StartUp());
    ASSERT_NE(loginForm(), nullptr);
    QString adminUser;
    platform::settings::machineGet("Scrivana", "AdminUser", adminUser);
    EXPECT_EQ(loginForm()->txtUserName->text(), adminUser);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
}

TEST_P(UsersStartUp, FailedThenSuccessfulLogOnOpensTheWindowOnce)
{
    install();
    ASSERT_TRUE(StartUp());
    frmLogin* login = loginForm();
    ASSERT_NE(login, nullptr);
    login->txtUserName->setText(inst().userName());
    login->txtPassword->setText("wrong password");
    login->cmdLogin->click();
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript().first().contains("Error in UsrMgrModule.OpenKZVDatabase: "));
    EXPECT_FALSE(ui::transcript().first().contains("wrong password"));
    EXPECT_EQ(adminForm(), nullptr);
    EXPECT_EQ(loginForm(), login);

    login->txtPassword->setText(inst().password());
    login->cmdLogin->click();
    QApplication::processEvents();
    ASSERT_NE(adminForm(), nullptr);
    EXPECT_EQ(gUserName, inst().userName());
    EXPECT_TRUE(gConnection && gConnection->isOpen());
    EXPECT_EQ(userSetting("Scrivusers-LastUserLogin"), inst().userName());
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows += w->objectName() == "frmAdmin" ? 1 : 0;
    EXPECT_EQ(windows, 1);
}

TEST_P(UsersStartUp, AccountOutsideAdminsIsRefusedAndTheDialogStays)
{
    install(false);
    ASSERT_TRUE(StartUp());
    frmLogin* login = loginForm();
    ASSERT_NE(login, nullptr);
    login->txtUserName->setText(inst().userName());
    login->txtPassword->setText(inst().password());
    login->cmdLogin->click();
    EXPECT_EQ(transcriptTexts(),
              QStringList{"You must be a member of the Admins group to use the User Manager."});
    EXPECT_EQ(adminForm(), nullptr);
    EXPECT_TRUE(login->isVisible());
    EXPECT_FALSE(gConnection);
}

// A workstation whose settings name no database (neither the user's nor the
// machine's): the one beside the program is taken, and kept.
TEST_P(UsersStartUp, DatabaseBesideTheProgramFolderIsTakenAndStored)
{
    install();
    DeleteSetting("scrivmain.exe", "Startup", "THE_DATABASE");
    ASSERT_TRUE(platform::settings::machineRemove("Scrivana", "THE_DATABASE"));
    // The practice root stands as the program folder: its Database/scrivmain.mdb is found.
    SaveSetting("scrivmain.exe", "Startup", "PROGRAM_DIRECTORY", inst().root());
    ASSERT_TRUE(StartUp());
    EXPECT_EQ(gTheDatabase, inst().root() + "/Database/scrivmain.mdb");
    EXPECT_EQ(userSetting("THE_DATABASE"), gTheDatabase);
    EXPECT_TRUE(ui::transcript().isEmpty());
}

// A further workstation before its first log-on: no database of the user's
// own, the machine settings naming the practice's. Start-up takes that one,
// with no file chooser, and keeps nothing for the user (the main program's
// log-on makes the user's choice); the log-on dialog asks for the account.
TEST_P(UsersStartUp, WithNoDatabaseOfTheUsersItStartsFromTheOneTheMachineSettingsName)
{
    install();
    DeleteSetting("scrivmain.exe", "Startup", "THE_DATABASE");
    // A chooser would take this answer (and show in the transcript).
    ui::setScriptedAnswers({inst().programDir() + "/rsc.mdb"});
    ASSERT_TRUE(StartUp());
    EXPECT_EQ(ui::transcript(), QStringList());
    EXPECT_EQ(gTheDatabase, inst().databasePath());
    EXPECT_EQ(gWorkgroupFile, inst().workgroupPath());
    EXPECT_EQ(userSetting("THE_DATABASE"), "<none>");
    ASSERT_NE(loginForm(), nullptr);
    ui::clearScript();
    frmLogin* login = loginForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login));
    QTest::keyClicks(login->txtUserName, inst().userName());
    QTest::keyClicks(login->txtPassword, inst().password());
    QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
    ASSERT_NE(adminForm(), nullptr) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(gSharedDir, inst().root() + "/");
    EXPECT_EQ(userSetting("THE_DATABASE"), "<none>");
}

// A practice folder that is there (its Database folder and workgroup file)
// without the database.
TEST_P(UsersStartUp, MissingDatabaseIsAskedForAndACancelEndsTheProgram)
{
    install();
    QTemporaryDir practice;
    ASSERT_TRUE(QDir().mkpath(practice.path() + "/Database"));
    ASSERT_TRUE(QFile::copy(inst().workgroupPath(), practice.path() + "/KZV1.MDW"));
    const QString nowhere = practice.path() + "/Database/scrivmain.mdb";
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", nowhere);
    ui::setScriptedAnswers({inst().databasePath()});
    ASSERT_TRUE(StartUp());
    EXPECT_EQ(userSetting("THE_DATABASE"), inst().databasePath());
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript().first().contains("Can't find scrivmain.mdb."));
    delete loginForm();

    ui::clearTranscript();
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", nowhere);
    ui::setScriptedAnswers({"<Cancel>"});
    EXPECT_FALSE(StartUp());
    EXPECT_EQ(transcriptTexts().last(), "Can't find main database files. Exiting setup.");
}

TEST_P(UsersStartUp, MissingWorkgroupIsAskedForAndACancelEndsTheProgram)
{
    install();
    // The database under a name whose folder is not "Database": the workgroup is
    // looked for in the program folder, where there is none.
    const QString moved = inst().root() + "/elsewhere.mdb";
    ASSERT_TRUE(QFile::copy(inst().databasePath(), moved));
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", moved);
    ui::setScriptedAnswers({inst().workgroupPath()});
    ASSERT_TRUE(StartUp());
    EXPECT_EQ(gWorkgroupFile, inst().workgroupPath());
    EXPECT_TRUE(ui::transcript().first().contains("Can't find KZV1.MDW."));
    delete loginForm();

    ui::clearTranscript();
    ui::setScriptedAnswers({"<Cancel>"});
    EXPECT_FALSE(StartUp());
    EXPECT_EQ(transcriptTexts().last(), "Can't find System Security file. Exiting program.");
}

TEST_P(UsersStartUp, AccountCountFailureIsReported)
{
    install();
    ASSERT_TRUE(logOn(inst().userName(), inst().password()));
    if (isServer()) {
        // The server's catalogue of roles cannot fail here; the count itself is checked.
        EXPECT_EQ(GetDBUserCount(), 1);
        return;
    }
    EXPECT_EQ(GetDBUserCount(), 1);
    ASSERT_TRUE(QFile::remove(inst().workgroupPath()));
    EXPECT_EQ(GetDBUserCount(), -1);
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(transcriptTexts().first().startsWith("Error in UsrMgrModule.GetDBUserCount: "));
    EXPECT_FALSE(QFile::exists(inst().workgroupPath()));
}

INSTANTIATE_TEST_SUITE_P(Backends, UsersStartUp,
                         ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL), userstest::kindName);

// ---- what start-up takes for the practice's database ----

class UsersFileStartUp : public UsersTest {};

// An upgrade stopped half way took the practice's database away: the user
// manager says so as the log-on does, with what completes the upgrade, and
// ends; it offers no file in its place and keeps nothing, whether
// THE_DATABASE names the database or start-up looks beside the program.
TEST_P(UsersFileStartUp, AStoppedUpgradeIsSaidAndNothingIsChosenOrKept)
{
    install();
    const QString db = inst().databasePath();
    ASSERT_TRUE(QFile::rename(db, QFileInfo(db).absolutePath() + "/scrivmainArchiveV1.MDB"));
    {
        QFile note(platform::db::upgradeNoteFor(db));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(platform::db::upgradeStoppedHalfWay(db));
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "THE_DATABASE names it" : "beside the program");
        if (named) {
            SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", db);
        } else {
            DeleteSetting("scrivmain.exe", "Startup", "THE_DATABASE");
            SaveSetting("scrivmain.exe", "Startup", "PROGRAM_DIRECTORY", inst().root());
        }
        ui::clearTranscript();
        // A chooser would take this answer (and show in the transcript).
        ui::setScriptedAnswers({inst().programDir() + "/rsc.mdb"});
        EXPECT_FALSE(StartUp());
        ASSERT_EQ(ui::transcript().size(), 1) << ui::transcript().join("\n").toStdString();
        EXPECT_TRUE(ui::transcript().first().startsWith("MsgBox.Exclamation\t"));
        EXPECT_EQ(transcriptTexts(), QStringList{ui::escapeField(platform::db::stoppedUpgradeText(db))});
        EXPECT_EQ(userSetting("THE_DATABASE"), named ? db : "<none>");
        EXPECT_EQ(loginForm(), nullptr);
        EXPECT_EQ(adminForm(), nullptr);
        EXPECT_FALSE(gConnection);
    }
}

// Where start-up finds no database, a file chosen in the real chooser is
// taken only once it reads as a practice database: the program folder's
// rsc.mdb (a database of another kind) is refused in a box that names it and
// says why, the chooser comes again, and a cancel there ends the start-up
// with nothing kept. Started again, the practice's database chosen the same
// way is taken, and kept once the log-on opened it.
TEST_P(UsersFileStartUp, AChosenFileThatIsNoPracticeDatabaseIsRefusedAndNeverKept)
{
    install();
    // A practice folder that is there (its Database folder and workgroup
    // file) without the database.
    QTemporaryDir practice;
    ASSERT_TRUE(QDir().mkpath(practice.path() + "/Database"));
    ASSERT_TRUE(QFile::copy(inst().workgroupPath(), practice.path() + "/KZV1.MDW"));
    const QString nowhere = practice.path() + "/Database/scrivmain.mdb";
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", nowhere);
    const QString other = inst().programDir() + "/rsc.mdb";
    ASSERT_TRUE(QFileInfo(other).isFile());
    ui::clearScript();
    QString shown;
    const auto choose = [&shown](const QString& file) {
        return [&shown, file](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || dialog->windowTitle() != "Can't find scrivmain.mdb.")
                return closeUnexpected(w);
            answerFileDialogUntilItGoes(dialog, &shown, file);
        };
    };
    const auto enter = [](QWidget* box) {
        if (!qobject_cast<QMessageBox*>(box))
            return closeUnexpected(box);
        QTest::keyClick(box, Qt::Key_Return);
    };
    {
        ModalSteps steps;
        steps.then(choose(other)).then(enter).then(choose(QString())).then(enter);
        EXPECT_FALSE(StartUp());
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_EQ(steps.extra, QStringList());
        ASSERT_EQ(steps.boxes.size(), 2) << steps.boxes.join("\n").toStdString();
        EXPECT_TRUE(steps.boxes[0].endsWith("\tThe file " + other + " is not a practice database (it holds no table "
                                            "ProgUtils): it is not used."))
            << steps.boxes[0].toStdString();
        EXPECT_TRUE(steps.boxes[1].endsWith("\tCan't find main database files. Exiting setup."));
    }
    EXPECT_EQ(userSetting("THE_DATABASE"), nowhere);
    EXPECT_EQ(loginForm(), nullptr);
    EXPECT_FALSE(gConnection);

    ModalSteps steps;
    steps.then(choose(inst().databasePath()));
    ASSERT_TRUE(StartUp());
    EXPECT_EQ(steps.pending(), 0);
    EXPECT_EQ(steps.boxes, QStringList());
    EXPECT_EQ(gTheDatabase, inst().databasePath());
    EXPECT_EQ(userSetting("THE_DATABASE"), inst().databasePath());
    EXPECT_NE(loginForm(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, UsersFileStartUp, ::testing::Values(dbtest::Kind::SQLite), userstest::kindName);

class UsersServerStartUp : public UsersTest {};

// After a log-on to the practice's server by its name ("remote"), the main
// program keeps the server database's address as THE_DATABASE: the user
// manager logs on to that practice through its log-on window (the account
// typed in, Login clicked) with no file chooser and no workgroup file, keeps
// the address, and backs the database up into the practice folder the
// machine settings name, as the main program keeps the practice's files; a
// compaction runs on the server too, each by its button.
TEST_P(UsersServerStartUp, AfterARemoteLogOnItLogsOnToThePracticeTheMainProgramUses)
{
    install();
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(inst().databasePath(), link));
    const QString address = platform::db::serverAddress(link);
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", address);
    QTemporaryDir workstation;
    const QString mounted = workstation.path() + "/practice";
    // The practice folder as the share shows it: its link files.
    ASSERT_TRUE(QDir().mkpath(mounted + "/Database"));
    ASSERT_TRUE(QFile::copy(inst().workgroupPath(), mounted + "/KZV1.MDW"));
    ASSERT_TRUE(QFile::copy(inst().databasePath(), mounted + "/Database/scrivmain.mdb"));
    platform::settings::machinePut("Scrivana", "THE_DATABASE", mounted + "/Database/scrivmain.mdb");
    // A chooser would take this answer (and show in the transcript).
    ui::setScriptedAnswers({inst().programDir() + "/rsc.mdb"});
    ASSERT_TRUE(StartUp());
    EXPECT_EQ(ui::transcript(), QStringList());
    EXPECT_TRUE(gWorkgroupFile.isEmpty());
    frmLogin* login = loginForm();
    ASSERT_NE(login, nullptr);
    ui::clearScript();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login));
    login->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(login));
    for (const auto& [box, text] : {std::pair{login->txtUserName, inst().userName()},
                                     std::pair{login->txtPassword, inst().password()}}) {
        QTest::mouseClick(box, Qt::LeftButton);
        box->selectAll();
        QTest::keyClicks(box, text);
    }
    {
        // No box comes.
        ModalSteps none;
        none.then(closeUnexpected);
        QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
        QApplication::processEvents();
    }
    frmAdmin* w = adminForm();
    ASSERT_NE(w, nullptr) << ui::transcript().join("\n").toStdString();
    ASSERT_TRUE(gConnection && gConnection->isOpen());
    EXPECT_EQ(gConnection->scalar("SELECT current_database()").toString(), link.database);
    EXPECT_EQ(userSetting("THE_DATABASE"), address);
    EXPECT_EQ(gSharedDir, mounted + "/");

    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    clickTab(w, w->iTabDatabase);
    // (The server's dump, named as one.)
    EXPECT_EQ(w->txtBackupLocation->text(), mounted + "/Backup/scrivmain.dump");
    {
        ModalSteps steps;
        steps.then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });  // the folder made: Yes
        // (any window beyond it is recorded and closed)
        QTest::mouseClick(w->cmdDBBackup, Qt::LeftButton);
        EXPECT_EQ(steps.boxes, QStringList{ui::applicationTitle() + "\tThis directory does not exist.  Create it?"});
    }
    EXPECT_EQ(w->lblBackupResult->text(), "Backup Completed.") << ui::transcript().join("\n").toStdString();
    QFile dump(mounted + "/Backup/scrivmain.dump");
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.read(5), "PGDMP");
    {
        ModalSteps none;
        none.then(closeUnexpected);
        QTest::mouseClick(w->cmdCompactDatabase, Qt::LeftButton);
    }
    EXPECT_EQ(w->lblBackupResult->text(), "Compact Completed.") << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(gConnection && gConnection->isOpen());

    // The share taken away under the window (its folder moved away, the
    // empty mount point left at its path): a backup there is refused by the
    // real button, twice, the folder named; nothing is made in its place.
    ASSERT_TRUE(QDir().rename(mounted, mounted + "-away"));
    ASSERT_TRUE(QDir().mkdir(mounted));
    const QString away = "The practice folder " + mounted +
                         " is not there on this workstation: it does not hold the practice (its Database folder and "
                         "workgroup file KZV1.MDW). If it is a network share, the share may not be mounted.\n\n"
                         "No backup was made.";
    for (int round = 0; round < 2; ++round) {
        ModalSteps steps;
        steps.then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
        QTest::mouseClick(w->cmdDBBackup, Qt::LeftButton);
        EXPECT_EQ(steps.boxes, QStringList{ui::applicationTitle() + "\t" + away});
        EXPECT_TRUE(w->lblBackupResult->isHidden());
        EXPECT_TRUE(w->cmdDBBackup->isEnabled());
    }
    EXPECT_EQ(QDir(mounted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    // A No to the folder's making is a No: no folder, no backup.
    const QString elsewhere = workstation.path() + "/elsewhere";
    w->txtBackupLocation->setText(elsewhere + "/scrivmain.mdb");
    {
        ModalSteps steps;
        steps.then([](QWidget* box) { ModalSteps::click(box, "No"); });
        QTest::mouseClick(w->cmdDBBackup, Qt::LeftButton);
        EXPECT_EQ(steps.boxes, QStringList{ui::applicationTitle() + "\tThis directory does not exist.  Create it?"});
    }
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(w->lblBackupResult->isHidden());
    EXPECT_TRUE(gConnection && gConnection->isOpen());
}

INSTANTIATE_TEST_SUITE_P(Server, UsersServerStartUp, ::testing::Values(dbtest::Kind::PostgreSQL),
                         userstest::kindName);

class UsersKeyValue : public UsersTest {};

TEST_P(UsersKeyValue, ReadWriteAndDeleteKeepToTheirKey)
{
    install();
    ASSERT_TRUE(logOn(inst().userName(), inst().password()));
    EXPECT_EQ(szGetKeyValue("UserDB", "missing", ""), "NO_VALUE_FOUND");
    EXPECT_EQ(szGetKeyValue("UserDB", "missing", "abc"), "abc");
    EXPECT_TRUE(bSetKeyValue("UserDB", "O'Brien_SPECIALTY", "O'Brien's"));
    EXPECT_EQ(szGetKeyValue("UserDB", "O'Brien_SPECIALTY", ""), "O'Brien's");
    EXPECT_TRUE(bSetKeyValue("UserDB", "O'Brien_SPECIALTY", "second"));
    EXPECT_EQ(gConnection->scalar("SELECT count(*) FROM UserDB WHERE [Key] = ?", {"O'Brien_SPECIALTY"}).toInt(), 1);
    EXPECT_TRUE(gConnection->execute("INSERT INTO UserDB ([Key], [Value]) VALUES (?, NULL)", {"nullkey"}));
    EXPECT_EQ(szGetKeyValue("UserDB", "nullkey", "abc"), "");

    // A name made to widen the statement deletes nothing else.
    EXPECT_TRUE(bSetKeyValue("UserDB", "keep", "1"));
    const int before = gConnection->scalar("SELECT count(*) FROM UserDB").toInt();
    EXPECT_FALSE(bDeleteKey("UserDB", "x' or 'a' like 'a"));
    EXPECT_EQ(gConnection->scalar("SELECT count(*) FROM UserDB").toInt(), before);
    EXPECT_TRUE(bDeleteKey("UserDB", "keep"));
    EXPECT_FALSE(bDeleteKey("UserDB", "keep"));

    // Only the two key/value tables.
    EXPECT_FALSE(bSetKeyValue("Patients", "a", "b"));
    EXPECT_EQ(szGetKeyValue("Provider", "a", ""), "NO_VALUE_FOUND");
    // A failing statement is reported as a failure.
    const int tables = gConnection->tables().size();
    ASSERT_GT(tables, 0);
    gConnection->close();
    EXPECT_FALSE(bSetKeyValue("UserDB", "a", "b"));
}

INSTANTIATE_TEST_SUITE_P(Backends, UsersKeyValue,
                         ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL), userstest::kindName);
