// The setup wizard over real controls: start-up, the create road (file and
// server), the outside source with "Connect Only", the field options page.
#include <QGroupBox>
#include <QFileDevice>
#include <sys/stat.h>
#include <functional>
#include <QLockFile>
#include <QThread>
#include <QScopeGuard>
#include <QTimer>
#include <QSqlError>
#include <QTemporaryDir>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "ConfigFixture.h"
#include "DamagedDatabase.h"
#include "GeometryAtSizes.h"
#include "GeometryCheck.h"
#include "ModalSteps.h"
#include "PracticeDatabase.h"
#include "ProgramEnd.h"
#include "settings.h"
#include "TestInstallation.h"
#include "Workgroup.h"
#include <QTest>
#include "dbxadmin.h"
#include "frmMatchMandatory.h"
#include "BuildPaths.h"
#include "RealInput.h"
#include "ShareMount.h"
#include <QDirIterator>
#include <QMessageBox>
#include <QTableWidget>

using namespace configtest;

namespace {
QString userValue(const QString& key)
{
    return GetSetting("scrivmain.exe", "Startup", key, "");
}
QString machineValue(const QString& key)
{
    QString v;
    platform::settings::machineGet("Scrivana", key, v);
    return v;
}
}  // namespace


// ---- start-up ----

TEST_F(ConfigTest, StartUpSettlesFoldersFromSettings)
{
    makeProgramFolder();
    struct Row {
        QString serverName;
        // Per user: "missing" names a file that is not there; "text" a text
        // file beside a workgroup file; "textwg" a database beside a text
        // file in the workgroup's place; "emptied" and "truncated" a database
        // so damaged beside its workgroup, "lost" one that lost its Patients
        // table, "lostnip" one that lost an NIP field group's values table,
        // its backup in Database/Backup.
        QString theDatabase;
        QStringList answers;
        bool ends;
        QString expectDbdir;  // "program" or "server"
        QString box;
    };
    const QString nowhere = base() + "/nowhere";
    // The administrator's log-on form first (the settings hold no account), then the box.
    const QStringList logOn = {"Admin", "Admin-pass-42", "OK"};
    const QList<Row> rows = {
        {"", "", {}, false, "program", ""},
        {"SRV", "", {}, false, "server", ""},
        {"", "missing", {"Yes"}, false, "program", "Missing KZV Database"},
        {"", "missing", {"No"}, true, "program", "Missing KZV Database"},
        {"", "text", logOn, true, "program",
         "THE_DATABASE = [" + nowhere + "/Database/scrivmain.mdb]\\nThe file " + nowhere +
             "/Database/scrivmain.mdb is not a database."},
        {"", "textwg", logOn, true, "program",
         "The workgroup information file " + nowhere + "/KZV1.MDW is not a workgroup file."},
    };
    // Said as damaged, its backup named, never offered an upgrade nor taken for a first installation.
    const QString damaged = "The database " + nowhere + "/Database/scrivmain.mdb is damaged: it cannot be read as a "
                            "practice database (";
    const QString backup = "Put its backup " + nowhere + "/Database/Backup/scrivmain.mdb (made ";
    const QList<Row> damagedRows = {
        {"", "emptied", logOn, true, "program", damaged},
        {"", "truncated", logOn, true, "program", damaged},
        {"", "lost", logOn, true, "program", damaged + "it has lost its table Patients, which holds the practice's "
                                                       "records)"},
        {"", "lostnip", logOn, true, "program", damaged + "it has lost its table NIP_Custom1, which holds the "
                                                          "practice's records)"}};
    for (const Row& r : rows + damagedRows) {
        SCOPED_TRACE(r.serverName.toStdString() + "/" + r.theDatabase.toStdString() + "/" +
                     r.answers.join(",").toStdString());
        resetState();
        releaseSingleInstance();
        QDir(base() + "/settings/user").removeRecursively();
        QDir(nowhere).removeRecursively();
        const bool damage = r.theDatabase == "emptied" || r.theDatabase == "truncated" ||
                            r.theDatabase.startsWith("lost");
        if (damage) {
            // A database with its settings table, the tables of its records and
            // some rows, its backup, then the damage.
            ASSERT_TRUE(QDir().mkpath(nowhere + "/Database/Backup"));
            {
                platform::db::Connection db;
                ASSERT_TRUE(db.openFile(nowhere + "/Database/scrivmain.mdb", true));
                ASSERT_TRUE(db.execute("CREATE TABLE ProgUtils([Key] TEXT, [Value] TEXT)"));
                ASSERT_TRUE(db.execute("CREATE TABLE Patients([PatientID] TEXT, [lastName] TEXT)"));
                for (const QString& t : platform::db::recordTables())
                    if (t != "Patients")
                        ASSERT_TRUE(db.execute("CREATE TABLE " + db.quoteIdentifier(t) + "([ID] INTEGER)"));
                for (int i = 0; i < 200; ++i)
                    ASSERT_TRUE(db.execute("INSERT INTO Patients VALUES(?,?)", {QString::number(i), QString(300, 'n')}));
                // An NIP field group and its values table.
                ASSERT_TRUE(db.execute("CREATE TABLE DBFieldGroups([DBFieldGroupID] INTEGER, [TableName] TEXT)"));
                ASSERT_TRUE(db.execute("INSERT INTO DBFieldGroups VALUES(2, 'NIP_Custom1')"));
                ASSERT_TRUE(db.execute("CREATE TABLE NIP_Custom1([EncounterID] INTEGER, [Pressure] TEXT)"));
                ASSERT_TRUE(db.execute("INSERT INTO NIP_Custom1 VALUES(1, '120/80')"));
            }
            ASSERT_TRUE(QFile::copy(nowhere + "/Database/scrivmain.mdb", nowhere + "/Database/Backup/scrivmain.mdb"));
            if (r.theDatabase.startsWith("lost")) {
                platform::db::Connection db;
                ASSERT_TRUE(db.openFile(nowhere + "/Database/scrivmain.mdb"));
                ASSERT_TRUE(db.dropTable(r.theDatabase == "lost" ? "Patients" : "NIP_Custom1"));
            } else {
                ASSERT_TRUE(testinst::damageDatabase(nowhere + "/Database/scrivmain.mdb",
                                                     r.theDatabase == "emptied" ? testinst::Damage::Emptied
                                                                                : testinst::Damage::Truncated));
            }
            ASSERT_TRUE(platform::db::WorkgroupFile::create(nowhere + "/KZV1.MDW"));
            platform::db::WorkgroupFile wg(nowhere + "/KZV1.MDW");
            ASSERT_TRUE(wg.resetPassword("Admin", "Admin-pass-42"));
        }
        if (r.theDatabase == "text" || r.theDatabase == "textwg") {
            ASSERT_TRUE(QDir().mkpath(nowhere + "/Database"));
            auto text = [](const QString& path) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("Practice notes, not a database.\n");
            };
            if (r.theDatabase == "text") {
                text(nowhere + "/Database/scrivmain.mdb");
                ASSERT_TRUE(platform::db::WorkgroupFile::create(nowhere + "/KZV1.MDW"));
            } else {
                platform::db::Connection db;
                ASSERT_TRUE(db.openFile(nowhere + "/Database/scrivmain.mdb", true));
                ASSERT_TRUE(db.execute("CREATE TABLE ProgUtils([Key] TEXT, [Value] TEXT)"));
                text(nowhere + "/KZV1.MDW");
            }
        }
        const QString server = base() + "/server";
        SaveSetting("scrivmain.exe", "Startup", "SERVER_NAME", r.serverName.isEmpty() ? QString() : server);
        SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE",
                    r.theDatabase.isEmpty() ? QString() : nowhere + "/Database/scrivmain.mdb");
        ui::clearTranscript();
        ui::setScriptedAnswers(r.answers);
        const bool started = StartUp();
        EXPECT_EQ(started, !r.ends);
        EXPECT_EQ(programEnding(), r.ends);
        EXPECT_EQ(PROGRAMDIR, programDir());
        EXPECT_EQ(DBDIR, r.expectDbdir == "program" ? programDir() : server);
        EXPECT_EQ(userValue("PROGRAM_DIRECTORY"), programDir());
        EXPECT_EQ(gConnection, nullptr);
        if (r.box.isEmpty())
            EXPECT_TRUE(ui::transcript().isEmpty()) << transcriptText().toStdString();
        else
            EXPECT_TRUE(transcriptText().contains(r.box)) << transcriptText().toStdString();
        if (damage) {
            EXPECT_TRUE(transcriptText().contains(backup)) << transcriptText().toStdString();
            EXPECT_TRUE(transcriptText().contains("The setup wizard ends")) << transcriptText().toStdString();
            EXPECT_FALSE(transcriptText().contains("Create a new database")) << transcriptText().toStdString();
        }
        // A file of another kind is said as such, never as a refused password.
        EXPECT_FALSE(transcriptText().contains("Not a valid account name or password"));
        if (frmAvelline* s = frmAvelline::instance())
            delete s;
    }
    // The error log names the program folder.
    QFile err(programDir() + "/ERR.txt");
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(err.readAll()).contains("SCRIVCONFIG: Using PROGRAMDIR = [" + programDir() + "]."));
}

// The database log makes its folder when it is missing, also when it goes
// missing between two lines; a log that cannot be written is reported once in
// the error log and shown all the same.
TEST_F(ConfigTest, DatabaseLogMakesItsFolderAndReportsAnUnwritableLogOnce)
{
    makeProgramFolder();
    PROGRAMDIR = programDir();
    DBDIR = base() + "/data";
    auto logText = [this] {
        QFile log(DBDIR + "/Database/dblog.txt");
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString("(none)");
    };
    vLogDBMessage("First line.");
    EXPECT_TRUE(logText().contains("First line.")) << logText().toStdString();
    ASSERT_TRUE(QDir(DBDIR + "/Database").removeRecursively());
    vLogDBMessage("Second line.");
    EXPECT_TRUE(logText().contains("Second line.")) << logText().toStdString();
    EXPECT_FALSE(logText().contains("First line."));

    // Below a plain file no folder can be made, whoever runs the test.
    QFile plain(base() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    DBDIR = base() + "/plain/data";
    vLogDBMessage("Third line.");
    vLogDBMessage("Fourth line.");
    EXPECT_FALSE(QFileInfo::exists(DBDIR + "/Database/dblog.txt"));
    QFile err(programDir() + "/ERR.txt");
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(err.readAll()).count("The database log " + DBDIR + "/Database/dblog.txt cannot be written."),
              1);
}

// The practice folder this workstation's settings name is away (the share's
// empty mount point), its program folder inside it: the database log and the
// error log are written in the user's own log folder, and nothing is made in
// the mount point (no Database folder for the log). The share back, both go
// where they are named again.
TEST_F(ConfigTest, NoLogIsMadeInAPracticeFolderThatIsAway)
{
    qputenv("XDG_DATA_HOME", (base() + "/xdg").toUtf8());
    const QString own = base() + "/xdg/scrivana/logs";
    const QString practice = base() + "/mnt/practice";
    ASSERT_TRUE(QDir().mkpath(practice));
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", practice + "/Database/scrivmain.mdb");
    PROGRAMDIR = practice + "/program";
    DBDIR = practice;
    vLogDBMessage("While the share was away.");
    vLogError("An error while the share was away.");
    EXPECT_EQ(QDir(practice).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    const auto text = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("(none)");
    };
    EXPECT_TRUE(text(own + "/dblog.txt").contains("While the share was away.")) << text(own + "/dblog.txt").toStdString();
    EXPECT_TRUE(text(own + "/ERR.txt").contains("SCRIVCONFIG: An error while the share was away."));
    EXPECT_FALSE(text(own + "/ERR.txt").contains("cannot be written"));

    // The share back.
    ASSERT_TRUE(QDir().mkpath(practice + "/Database") && QDir().mkpath(practice + "/program"));
    ASSERT_TRUE(platform::db::WorkgroupFile::create(practice + "/KZV1.MDW"));
    vLogDBMessage("Back.");
    vLogError("Back.");
    EXPECT_TRUE(text(practice + "/Database/dblog.txt").contains("Back."));
    EXPECT_TRUE(text(practice + "/program/ERR.txt").contains("Back."));
}

TEST_F(ConfigTest, SecondInstanceIsRefused)
{
    makeProgramFolder();
    QDir().mkpath(base() + "/settings/user");
    QLockFile held(base() + "/settings/user/scrivconfig.lock");
    ASSERT_TRUE(held.tryLock(0));
    QFile answers(base() + "/answers.txt");
    ASSERT_TRUE(answers.open(QIODevice::WriteOnly));
    answers.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SCRIVANA_UI_ANSWERS", base() + "/answers.txt");
    env.insert("SCRIVANA_UI_TRANSCRIPT", base() + "/transcript.txt");
    p.setProcessEnvironment(env);
    p.start(SCRIVCONFIG_PATH, {});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    QFile t(base() + "/transcript.txt");
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(t.readAll()).contains("You can not run more than one instance"));
}

// ---- the create road ----

class CreateTest : public ConfigTest, public ::testing::WithParamInterface<dbtest::Kind> {};

TEST_P(CreateTest, NewInstallationIsGeneratedAndRecorded)
{
    const bool server = GetParam() == dbtest::Kind::PostgreSQL;
    if (server && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const mode_t oldMask = ::umask(0022);  // a user whose new files everyone may read
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    makeProgramFolder();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    // First run: create chosen, update not offered, nothing flashing.
    EXPECT_TRUE(w->optDBoptions[0]->isChecked());
    EXPECT_FALSE(w->optDBoptions[2]->isEnabled());
    EXPECT_TRUE(w->optDBoptions[3]->isHidden());
    EXPECT_FALSE(w->timHighlight->isActive());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    expectGeometrySound(w);
    const QString data = base() + "/practice";
    w->txtDataFolder->setText(data);
    const QString password = "Admin-pass-42";
    if (server) {
        mServerDb = "scrivcfg_" + QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
        w->optLocationKind[1]->setChecked(true);
        w->txtServerHost->setText(qEnvironmentVariable("SCRIVANA_PG_HOST"));
        w->txtServerPort->setText(qEnvironmentVariable("SCRIVANA_PG_PORT", "5432"));
        w->txtServerDatabase->setText(mServerDb);
        w->txtServerRole->setText(dbtest::superUser());
        // A server practice keeps no password of its role.
        EXPECT_FALSE(w->lblAdminPasswordKept->isEnabled());
    } else {
        // The page says where the password is kept.
        EXPECT_TRUE(w->lblAdminPasswordKept->isVisible() && w->lblAdminPasswordKept->isEnabled());
        EXPECT_EQ(w->lblAdminPasswordKept->text(),
                  "Kept as AdminPassword in the machine settings (machine.ini), readable by their owner only.");
        // Too short, then two that differ, then right.
        w->txtAdminPassword->setText("short");
        w->txtAdminPassword2->setText("short");
        w->cmdDBOptions->click();
        EXPECT_EQ(w->currentTab(), 1);
        EXPECT_TRUE(transcriptText().contains("at least 8 characters"));
        w->txtAdminPassword->setText(password);
        w->txtAdminPassword2->setText(password + "x");
        w->cmdDBOptions->click();
        EXPECT_EQ(w->currentTab(), 1);
        w->txtAdminPassword2->setText(password);
        // The file installation turns the NIP panel on; the server one leaves it off.
        w->chkNIPEnabled->click();
    }
    w->cmdDBOptions->click();
    ASSERT_EQ(w->currentTab(), 2);
    expectGeometrySound(w);
    EXPECT_GT(w->List1->count(), 0);
    w->txtBusName->setText("O'Hara Orthopedics");
    w->txtBusAddress->setText("1 Main St, Springfield IL 62701, Phone 555-0100, Fax 555-0101");
    w->cmdNext->click();
    ASSERT_EQ(w->currentTab(), 3);
    expectGeometrySound(w);
    w->cmdNewDB1->click();
    ASSERT_EQ(w->currentTab(), 4);
    // The page widens the window for its fields' names once its layout requests have run.
    settleEvents();
    expectGeometrySound(w);
    EXPECT_GT(w->lstInputFlds->count(), 3);
    ui::clearTranscript();
    ui::setScriptedAnswers({"OK"});
    // Window events are served during the run: a zero-timer posted before it fires inside it.
    bool firedInRun = false;
    QTimer::singleShot(0, w, [w, &firedInRun] { firedInRun = w->running(); });
    w->cmdWriteDB->click();
    EXPECT_TRUE(firedInRun);
    ASSERT_EQ(w->currentTab(), 5);
    expectGeometrySound(w);
    ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString() << transcriptText().toStdString();
    EXPECT_TRUE(w->cmdDBStuffFinished->isVisible() || !w->cmdDBStuffFinished->isHidden());
    EXPECT_TRUE(w->cmdDBStuffFinished->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(data + "/Database/.scrivconfig-new"));

    // Settings after the run, the machine file private.
    const QString db = data + "/Database/scrivmain.mdb";
    EXPECT_EQ(userValue("THE_DATABASE"), db);
    EXPECT_EQ(userValue("SERVER_NAME"), data);
    EXPECT_EQ(userValue("PictureDirectory"), data + "/Pictures");
    EXPECT_TRUE(QFileInfo(data + "/Pictures").isDir());
    EXPECT_EQ(machineValue("THE_DATABASE"), db);
    EXPECT_EQ(machineValue("PROGRAM_DIRECTORY"), programDir());
    EXPECT_EQ(machineValue("AdminPassword"), server ? QString() : password);
    EXPECT_EQ(machineValue("NIPEnabled"), server ? "False" : "True");
    const auto perms = QFileInfo(platform::settings::machineSettingsFile()).permissions();
    EXPECT_FALSE(perms & (QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_EQ(platform::db::isLinkFile(db), server);
    // The practice's folder and all in it (the database or its link, logs, attachments, pictures) are its own.
    const QStringList open = testinst::openToOthers(data);
    EXPECT_TRUE(open.isEmpty()) << open.join("\n").toStdString();

    // The practice values reached the new database, the apostrophe once.
    ASSERT_NE(gConnection, nullptr);
    EXPECT_EQ(szGetKeyValue("UserDB", "businessName", ""), "O'Hara Orthopedics");
    EXPECT_EQ(szGetKeyValue("UserDB", "businessAddress", ""),
              "1 Main St, Springfield IL 62701, Phone 555-0100, Fax 555-0101");
    EXPECT_EQ(szGetKeyValue("ProgUtils", "DBCREATED", ""), "True");
    EXPECT_EQ(szGetKeyValue("ProgUtils", "Version", ""), "2.0");
    EXPECT_EQ(szGetKeyValue("ProgUtils", "CONNECT_TO_OUTSIDE_DB", ""), "NO_VALUE_FOUND");
    // The database names its own place, not the folder it was built in.
    EXPECT_EQ(szGetKeyValue("ProgUtils", "DBDIR", ""), data);
    EXPECT_EQ(szGetKeyValue("ProgUtils", "THE_DATABASE", ""), db);
    // The one provider it starts with is the practice as the company page gave
    // it: no person, no licence or DEA number.
    EXPECT_EQ(gConnection->scalar("SELECT COUNT(*) FROM [Provider]").toInt(), 1);
    {
        const QStringList columns = {"ProviderID", "Scope",    "ProviderType", "LastName", "FirstName", "Suffix",
                                     "Address1",   "Phone",    "LicenseNo",    "DEAID",    "Email"};
        const QStringList expected = {"1", "1", "", "O'Hara Orthopedics", "", "",
                                      "1 Main St, Springfield IL 62701, Fax 555-0101", "555-0100", "", "", ""};
        for (int i = 0; i < columns.size(); ++i)
            EXPECT_EQ(gConnection->scalar("SELECT [" + columns[i] + "] FROM [Provider]").toString(), expected[i])
                << columns[i].toStdString();
    }
    EXPECT_GT(gConnection->scalar("SELECT COUNT(*) FROM DBFields").toInt(), 0);
    // The administrator's password never reached the log or a box.
    QFile log(data + "/Database/dblog.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains(password));
    EXPECT_FALSE(transcriptText().contains(password));

    // Completion: SetupCompleted written, No (clicked in the real box) ends the wizard.
    ui::clearScript();
    ModalAnswer no("No");
    QTest::mouseClick(w->cmdDBStuffFinished, Qt::LeftButton);
    ui::setScriptedAnswers({});
    ASSERT_TRUE(no.answered());
    EXPECT_TRUE(programEnding());
    EXPECT_TRUE(transcriptText().contains("Profile Creation Succeeded."));
    // Where the program is on this system, not a menu of another one, and the
    // settings it finds the practice by.
    EXPECT_TRUE(no.text().contains("You may now run Scrivana at any time by starting the program scrivmain in " +
                                   QCoreApplication::applicationDirPath() + " with this practice's settings:"))
        << no.text().toStdString();
    EXPECT_TRUE(no.text().contains("SCRIVANA_MACHINE_SETTINGS=" + platform::settings::machineSettingsFile() +
                                   " SCRIVANA_USER_SETTINGS=" + platform::settings::userSettingsDir() + " " +
                                   QCoreApplication::applicationDirPath() + "/scrivmain"))
        << no.text().toStdString();
    EXPECT_FALSE(no.text().contains("Start Menu"));
    EXPECT_EQ(szGetKeyValue("ProgUtils", "SetupCompleted", ""), "True");
}

// A server role that may create databases but not roles would stop half way
// through the run: the first page refuses it, naming the role and the right it
// lacks, with the role's box to mend.
TEST_F(ConfigTest, AServerRoleWithoutARightIsRefusedOnTheFirstPage)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    makeProgramFolder();
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString role = "scrivcfg_dbonly_" + id;
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + role + " LOGIN CREATEDB PASSWORD 'Db-only-pass-1'"));
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->txtDataFolder->setText(base() + "/practice");
    w->optLocationKind[1]->setChecked(true);
    w->txtServerHost->setText(qEnvironmentVariable("SCRIVANA_PG_HOST"));
    w->txtServerPort->setText(qEnvironmentVariable("SCRIVANA_PG_PORT", "5432"));
    w->txtServerDatabase->setText("scrivcfg_norole_" + id);
    w->txtServerRole->setText(role);
    w->txtServerPassword->setText("Db-only-pass-1");
    ui::clearTranscript();
    w->cmdDBOptions->click();
    EXPECT_EQ(w->currentTab(), 1);
    const QString shown = transcriptText();
    EXPECT_TRUE(shown.contains("\"" + role + "\" lacks CREATEROLE")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("lacks CREATEDB")) << shown.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), w->txtServerRole);
    // The same page goes on with a role that has both rights.
    w->txtServerRole->setText(dbtest::superUser());
    w->txtServerPassword->clear();
    w->cmdDBOptions->click();
    EXPECT_EQ(w->currentTab(), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, CreateTest, ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

TEST_F(ConfigTest, ExistingFileAndCancelLeavesNothing)
{
    makeProgramFolder();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    const QString data = base() + "/practice";
    QDir().mkpath(data + "/Database");
    QFile junk(data + "/Database/scrivmain.mdb");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a database");
    junk.close();
    w->txtDataFolder->setText(data);
    w->txtAdminPassword->setText("Admin-pass-42");
    w->txtAdminPassword2->setText("Admin-pass-42");
    w->cmdDBOptions->click();
    w->cmdNext->click();
    w->cmdNewDB1->click();
    ASSERT_EQ(w->currentTab(), 4);
    ui::setScriptedAnswers({"OK", "Cancel"});
    w->cmdWriteDB->click();
    EXPECT_TRUE(transcriptText().contains("File already exists"));
    EXPECT_FALSE(w->lastRunSucceeded());
    EXPECT_TRUE(w->cmdDBStuffFinished->isHidden());
    EXPECT_TRUE(userValue("THE_DATABASE").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(data + "/KZV1.MDW"));
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    EXPECT_EQ(junk.readAll(), QByteArray("not a database"));
}

// What was typed into the wizard's pages is kept at an end that cannot ask,
// each entry by its caption, never a password; untouched pages hold nothing.
TEST_F(ConfigTest, TheWizardsEntriesAreKeptAtAnEndThatCannotAskNeverAPassword)
{
    QTemporaryDir own;
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", own.path().toUtf8());
    const auto restore = qScopeGuard([&] {
        before.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", before);
        DeleteSetting("scrivconfig", "UnsavedTextAtEnd");
    });
    makeProgramFolder();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QTest::qWait(50);  // what it shows once up counts as untouched
    EXPECT_EQ(programend::keepHeldInput("a test"), 0);
    const QString data = base() + "/practice-typed";
    w->txtDataFolder->setText(data);
    w->txtAdminPassword->setText("Admin-pass-42");
    ASSERT_EQ(programend::keepHeldInput("a test"), 1);
    const QStringList files =
        QDir(programend::ownFolder()).entryList({"setup-wizard-unsaved-*.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile f(QDir(programend::ownFolder()).filePath(files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(data)) << text.toStdString();
    EXPECT_FALSE(text.contains("Admin-pass-42")) << "a password was kept";
}

TEST_F(ConfigTest, UnwritableDataFolderIsRefused)
{
    makeProgramFolder();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    // Below a plain file no folder can be made, whoever runs the test.
    QFile plain(base() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    w->txtDataFolder->setText(base() + "/plain/practice");
    w->txtAdminPassword->setText("Admin-pass-42");
    w->txtAdminPassword2->setText("Admin-pass-42");
    w->cmdDBOptions->click();
    EXPECT_EQ(w->currentTab(), 1);
    EXPECT_TRUE(transcriptText().contains("cannot be written")) << transcriptText().toStdString();
}

TEST_F(ConfigTest, MissingClipEndsBeforeAnyWork)
{
    makeProgramFolder();
    QFile::remove(programDir() + "/working.gif");
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    const QString data = base() + "/practice";
    w->txtDataFolder->setText(data);
    w->txtAdminPassword->setText("Admin-pass-42");
    w->txtAdminPassword2->setText("Admin-pass-42");
    w->cmdDBOptions->click();
    w->cmdNext->click();
    w->cmdNewDB1->click();
    ui::setScriptedAnswers({"OK", "OK"});
    w->cmdWriteDB->click();
    EXPECT_TRUE(programEnding());
    EXPECT_TRUE(transcriptText().contains("Missing Animation Resource File"));
    EXPECT_FALSE(QFileInfo::exists(data + "/Database/scrivmain.mdb"));
    QFile err(programDir() + "/ERR.txt");
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(err.readAll()).contains("Missing working.gif, database setup aborted!"));
}

TEST_F(ConfigTest, MissingResourceDatabaseEndsTheWizard)
{
    makeProgramFolder();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    QFile::remove(programDir() + "/rsc.mdb");
    w->cmdDBOptions->click();
    EXPECT_TRUE(programEnding());
    EXPECT_TRUE(transcriptText().contains("Missing Resource Database"));
}

// ---- page 1 over an existing database ----

TEST_F(ConfigTest, CurrentDatabaseOffersOnlySkipWithItsReason)
{
    testinst::TestInstallation inst;
    frmDBOptions* w = startOverInstallation(inst);
    ASSERT_TRUE(w && gDBCreated);
    EXPECT_FALSE(w->optDBoptions[0]->isEnabled());
    EXPECT_EQ(w->optDBoptions[0]->text(), "Create New Database (Cannot - Database exists)");
    EXPECT_FALSE(w->optDBoptions[1]->isEnabled());
    EXPECT_FALSE(w->optDBoptions[2]->isEnabled());
    EXPECT_EQ(w->optDBoptions[2]->text(), "Update - Unable to update this database");
    EXPECT_TRUE(w->optDBoptions[3]->isChecked());
    EXPECT_FALSE(w->cmdWhyNotUpgrade->isHidden());
    EXPECT_TRUE(w->timHighlight->isActive());
    ui::clearTranscript();
    w->cmdWhyNotUpgrade->click();
    EXPECT_TRUE(transcriptText().contains("Database Update Information"));
    EXPECT_FALSE(w->explanation().isEmpty());
    EXPECT_TRUE(transcriptText().contains(ui::escapeField(w->explanation())));
    w->timHighlight_Timer();
    EXPECT_TRUE(w->FlashOn());
    // Skip ends the program.
    w->cmdDBOptions->click();
    EXPECT_TRUE(programEnding());
}

// A further workstation whose share is not mounted: the practice folder its
// settings name lies in a folder that is missing, or is the share's mount
// point, empty or holding no more than an empty Database folder (a bound
// share taken away), or that and an empty workgroup file; on a new
// workstation and on one whose log-on took the share's path as its data
// folder. In one session through the real boxes and line edit: the first box
// says the practice folder in the words of the other programs, and Return
// (its default, No) ends the wizard. Yes goes on to a new practice whose data
// folder is never the away one: not offered, and refused when typed, as a
// folder inside it, a link to it or into it (and a folder through the link),
// and a relative folder are, before anything is made. Cancel ends the wizard with the workstation's
// settings as they were and nothing made where the share is.
TEST_F(ConfigTest, APracticeFolderThatIsNotThereIsSaidAsTheOtherProgramsSayItAndNothingIsMadeInIt)
{
    // The practice whose folder the share is.
    testinst::TestInstallation inst;
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    makeProgramFolder();
    const QString mountPoint = base() + "/mnt";
    const QString practice = mountPoint + "/practice";
    const QString database = practice + "/Database/scrivmain.mdb";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    // The workstation's settings, which only a wizard that made a practice replaces.
    const QMap<QString, QString> settings = {{"THE_DATABASE", database},
                                             {"AdminUser", "Admin"},
                                             {"AdminPassword", "Practice-pass-77"},
                                             {"NIPEnabled", "True"}};
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        ASSERT_TRUE(platform::settings::machinePut("Scrivana", it.key(), it.value()));
    const auto machineValues = [&] {
        QMap<QString, QString> values;
        for (const QString& key : settings.keys())
            values.insert(key, machineValue(key));
        return values;
    };
    const QString away = platform::settings::practiceFolderAwayText(practice);
    std::unique_ptr<sharemount::Share> share;
    // Links the operator may type for the data folder, on the workstation's own disk.
    const QString home = base() + "/home";
    ASSERT_TRUE(QDir().mkpath(home));
    const QString linkToShare = home + "/data", linkIntoShare = home + "/practicedata";
    ASSERT_TRUE(QFile::link(practice, linkToShare));
    ASSERT_TRUE(QFile::link(practice + "/Practice", linkIntoShare));
    for (const QString state : {"missing", "empty", "Database", "empty workgroup"}) {
        if (state == "empty") {
            share = std::make_unique<sharemount::Share>(inst.root(), practice);
            ASSERT_TRUE(QFileInfo(practice + "/KZV1.MDW").isFile());
            share->takeAway();
        } else if (state == "Database") {
            ASSERT_TRUE(QDir().mkdir(practice + "/Database"));
        } else if (state == "empty workgroup") {
            // What a program that opened the missing workgroup file used to leave.
            QFile workgroup(practice + "/KZV1.MDW");
            ASSERT_TRUE(workgroup.open(QIODevice::WriteOnly));
        }
        const QStringList there = state == "missing"    ? QStringList{}
                                  : state == "empty"    ? QStringList{"practice"}
                                  : state == "Database" ? QStringList{"practice", "practice/Database"}
                                                        : QStringList{"practice", "practice/Database", "practice/KZV1.MDW"};
        for (const bool loggedOnBefore : {false, true}) {
            SCOPED_TRACE(state.toStdString() + (loggedOnBefore ? ", logged on before" : ", a new workstation"));
            closeWindows();
            resetState();
            QDir(base() + "/settings/user").removeRecursively();
            // The main program's log-on keeps the folder it took as the data folder.
            if (loggedOnBefore) {
                SaveSetting("scrivmain.exe", "Startup", "SERVER_NAME", practice);
                SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", database);
            }
            const auto nothingMade = [&] {
                QStringList found;
                for (QDirIterator it(mountPoint, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                     QDirIterator::Subdirectories);
                     it.hasNext();)
                    found << it.next().mid(mountPoint.size() + 1);
                found.sort();
                EXPECT_EQ(found, there);
                EXPECT_EQ(machineValues(), settings);
                EXPECT_EQ(userValue("THE_DATABASE"), loggedOnBefore ? database : QString());
            };
            ui::clearScript();
            {
                ModalSteps steps;
                steps.then([](QWidget* w) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    ASSERT_NE(box, nullptr);
                    ASSERT_NE(box->defaultButton(), nullptr);
                    EXPECT_EQ(box->defaultButton()->text(), "No");
                    QTest::keyClick(box, Qt::Key_Return);
                });
                EXPECT_FALSE(StartUp());
                EXPECT_TRUE(programEnding());
                EXPECT_EQ(steps.pending(), 0);
                ASSERT_EQ(steps.boxes.size(), 1) << steps.extra.join('|').toStdString();
                EXPECT_TRUE(steps.boxes.first().startsWith("Missing KZV Database\t" + away))
                    << steps.boxes.first().toStdString();
                EXPECT_TRUE(steps.boxes.first().contains("THE_DATABASE = [" + database + "]"))
                    << steps.boxes.first().toStdString();
            }
            nothingMade();
            EXPECT_TRUE(state != "empty workgroup" || QFileInfo(practice + "/KZV1.MDW").size() == 0);

            closeWindows();
            resetState();
            frmDBOptions* w = nullptr;
            {
                ModalAnswer yes("Yes");
                w = startWizard();
                EXPECT_TRUE(yes.answered());
            }
            ASSERT_NE(w, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            EXPECT_EQ(w->currentTab(), 1);
            EXPECT_TRUE(w->optDBoptions[0]->isChecked());
            // A new workstation is offered its program folder, as ever; one
            // that logged on through the share is offered nothing.
            EXPECT_EQ(w->txtDataFolder->text(), loggedOnBefore ? QString() : programDir());
            QTest::keyClicks(w->txtAdminPassword, "Admin-pass-42");
            QTest::keyClicks(w->txtAdminPassword2, "Admin-pass-42");
            const QString relative = "practice";
            for (const QString& typed : {practice, practice + "/Database", practice + "/new", linkToShare,
                                         linkToShare + "/new", linkIntoShare, relative}) {
                SCOPED_TRACE(typed.toStdString());
                QTest::mouseClick(w->txtDataFolder, Qt::LeftButton);
                QTest::keyClick(w->txtDataFolder, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(w->txtDataFolder, typed);
                ASSERT_EQ(w->txtDataFolder->text(), typed);
                ModalSteps steps;
                steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
                QTest::mouseClick(w->cmdDBOptions, Qt::LeftButton);
                EXPECT_EQ(steps.pending(), 0);
                ASSERT_EQ(steps.boxes.size(), 1) << steps.extra.join('|').toStdString();
                EXPECT_TRUE(steps.boxes.first().startsWith(
                    "Scrivana Setup\t" +
                    (typed == relative ? "The data folder \"practice\" is no whole path: the practice would be made "
                                         "in " + QDir::currentPath() + "/practice"
                                       : away + "\r\n\r\nNo new practice is made in " + typed + ": mount the share")))
                    << steps.boxes.first().toStdString();
                EXPECT_EQ(w->currentTab(), 1);
                EXPECT_EQ(w->focusWidget(), w->txtDataFolder);
            }
            EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/practice"));
            {
                ModalAnswer yes("Yes");
                QTest::mouseClick(w->cmdCancel[1], Qt::LeftButton);
                EXPECT_TRUE(yes.answered());
            }
            EXPECT_TRUE(programEnding());
            nothingMade();
        }
    }
}

// A wizard given up after its first page made the data folders of a new
// practice, twice (the first folder stood before and got a Database folder;
// the second was made whole, with the folders above it): Cancel on the first
// page, gone back to, and the window closed on the Fields page each take
// away every folder the wizard made and none that stood before, which stays
// as it was.
TEST_F(ConfigTest, ACancelledWizardTakesAwayTheFoldersItMadeAndNoneThatStood)
{
    makeProgramFolder();
    const QString stood = base() + "/stood";
    const auto inFolder = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    for (const bool byTheWindow : {false, true}) {
        SCOPED_TRACE(byTheWindow ? "the window closed on the Fields page" : "Cancel on the data folder's page");
        closeWindows();
        resetState();
        ui::clearScript();
        ASSERT_TRUE(QDir().mkpath(stood));
        ASSERT_EQ(inFolder(stood), QStringList());
        frmDBOptions* w = startWizard();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QTest::keyClicks(w->txtAdminPassword, "Admin-pass-42");
        QTest::keyClicks(w->txtAdminPassword2, "Admin-pass-42");
        for (const QString& folder : {stood, stood + "/new/practice"}) {
            QTest::mouseClick(w->txtDataFolder, Qt::LeftButton);
            QTest::keyClick(w->txtDataFolder, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(w->txtDataFolder, folder);
            QTest::mouseClick(w->cmdDBOptions, Qt::LeftButton);
            ASSERT_EQ(w->currentTab(), 2) << transcriptText().toStdString();
            EXPECT_TRUE(QFileInfo(folder + "/Database").isDir());
            QTest::mouseClick(w->cmdPrev, Qt::LeftButton);
            ASSERT_EQ(w->currentTab(), 1);
        }
        EXPECT_EQ(inFolder(stood), (QStringList{"Database", "new"}));
        {
            ModalAnswer yes("Yes");
            if (byTheWindow) {
                QTest::mouseClick(w->cmdDBOptions, Qt::LeftButton);
                QTest::mouseClick(w->cmdNext, Qt::LeftButton);
                ASSERT_EQ(w->currentTab(), 3);
                w->close();
            } else {
                QTest::mouseClick(w->cmdCancel[1], Qt::LeftButton);
            }
            EXPECT_TRUE(yes.answered());
            EXPECT_TRUE(yes.text().startsWith("Are you sure you want to exit the Setup Wizard?"))
                << yes.text().toStdString();
        }
        EXPECT_TRUE(programEnding());
        EXPECT_TRUE(QFileInfo(stood).isDir());
        EXPECT_EQ(inFolder(stood), QStringList());
        EXPECT_EQ(inFolder(base()), (QStringList{"program", "settings", "stood"}));
    }
}

// Cancel asks whether to leave the wizard on the welcome page and on the
// first page (asked twice there, No each time); it says that Scrivana has not
// been configured only while there is no practice database.
TEST_F(ConfigTest, CancelSaysScrivanaIsNotConfiguredOnlyWithoutAPractice)
{
    makeProgramFolder();
    testinst::TestInstallation inst;
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    for (const bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "over a practice" : "a first installation");
        closeWindows();
        resetState();
        if (configured)
            inst.applyToThisProcess();
        ui::clearScript();
        ASSERT_TRUE(StartUp());
        ASSERT_NE(frmAvelline::instance(), nullptr);
        frmAvelline::instance()->timAbout_Timer();
        frmWelcome* welcome = frmWelcome::instance();
        ASSERT_NE(welcome, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(welcome));
        QStringList asked;
        {
            ModalAnswer no("No");
            QTest::mouseClick(welcome->cmdCancel, Qt::LeftButton);
            ASSERT_TRUE(no.answered());
            asked << no.text();
        }
        ASSERT_FALSE(programEnding());
        QTest::mouseClick(welcome->cmdNext, Qt::LeftButton);
        frmDBOptions* w = frmDBOptions::instance();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_EQ(gDBCreated, configured);
        for (int round = 0; round < 2; ++round) {
            ModalAnswer no("No");
            QTest::mouseClick(w->cmdCancel[1], Qt::LeftButton);
            ASSERT_TRUE(no.answered());
            asked << no.text();
            EXPECT_FALSE(programEnding());
            EXPECT_EQ(w->currentTab(), 1);
        }
        for (const QString& text : asked) {
            EXPECT_TRUE(text.startsWith("Are you sure you want to exit the Setup Wizard?")) << text.toStdString();
            EXPECT_EQ(text.contains("Scrivana has not been configured yet."), !configured) << text.toStdString();
        }
    }
}

// The company page's one line of address and phone number: the practice's
// first provider takes the address and the last phone number apart.
TEST(CompanyPage, TheAddressAndThePhoneArePartedForTheFirstProvider)
{
    const struct {
        const char *typed, *address, *phone;
    } cases[] = {
        {"1 Main St, Springfield IL 62701 (217) 555-0100", "1 Main St, Springfield IL 62701", "(217) 555-0100"},
        {"1 Main St, Springfield IL 62701, Tel. 217-555-0100", "1 Main St, Springfield IL 62701", "217-555-0100"},
        {"Phone: 217.555.0100 - 1 Main St", "1 Main St", "217.555.0100"},
        {"1 Main St; phone +1 217 555 0100 ext. 12; Springfield", "1 Main St, Springfield",
         "+1 217 555 0100 ext. 12"},
        {"Fax 217-555-0199, phone 217-555-0100", "Fax 217-555-0199", "217-555-0100"},
        {"1 Main St", "1 Main St", ""},
        // A ZIP code with its four digits, a suite number: no phone number.
        {"12 Oak Rd, Suite 4, Springfield IL 62701-1234", "12 Oak Rd, Suite 4, Springfield IL 62701-1234", ""},
        {"2175550100", "", "2175550100"},
        {"", "", ""},
        // Local numbers of seven digits; the one named as the fax stays in the address.
        {"1 Main St, Springfield IL 62701, Phone 555-0100, Fax 555-0101",
         "1 Main St, Springfield IL 62701, Fax 555-0101", "555-0100"},
        {"1 Main St, IL 62701 555 0100", "1 Main St, IL 62701", "555 0100"},
        {"1 Main St Tel (217) 555-0100 Fax (217) 555-0199", "1 Main St, Fax (217) 555-0199", "(217) 555-0100"},
        // The area code set apart as people write it.
        {"1 Main St, Springfield IL 62701, (217)-555-0100", "1 Main St, Springfield IL 62701", "(217)-555-0100"},
        {"1 Main St, Springfield IL 62701, 217/555-0100", "1 Main St, Springfield IL 62701", "217/555-0100"},
        {"1 Main St Phone 217-555-0100x12", "1 Main St", "217-555-0100x12"},
        // A number of another country, after its "+".
        {"12 High St, London, +44 20 7946 0958", "12 High St, London", "+44 20 7946 0958"},
        {"PO Box 4471, Springfield IL 62701", "PO Box 4471, Springfield IL 62701", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QString address, phone;
        frmDBOptions::splitAddressAndPhone(c.typed, &address, &phone);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(phone, c.phone);
    }
}

// ---- outside source ----

// An outside database whose catalog cannot be read (another program holds
// the file) lists no table as though it had none: the box says the tables
// cannot be read, and Connect once the file is free lists them.
TEST_F(ConfigTest, AnOutsideCatalogThatCannotBeReadListsNoTables)
{
    frmDBOptions* w = startOnOutsideSource();
    const QString outside = outsideFile();
    ASSERT_TRUE(w && w->frontWidget() == w->fraExternalDB);
    w->optDataSource[0]->setChecked(true);
    w->optProviderType[0]->setChecked(true);
    w->cboProviderType->setCurrentText("QSQLITE");
    w->txtLocalDB->setText(outside);
    QTest::mouseClick(w->cmdTestConnection, Qt::LeftButton);
    ASSERT_TRUE(w->cmdDBConnect->isEnabled()) << transcriptText().toStdString();
    {
        // Another program's write transaction on the file.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "otherProgram");
        other.setDatabaseName(outside);
        ASSERT_TRUE(other.open());
        QSqlQuery hold(other);
        ASSERT_TRUE(hold.exec("BEGIN EXCLUSIVE")) << hold.lastError().text().toStdString();
        ui::clearTranscript();
        QTest::mouseClick(w->cmdDBConnect, Qt::LeftButton);
        EXPECT_TRUE(transcriptText().contains("Error: the tables of the outside database cannot be read."))
            << transcriptText().toStdString();
        EXPECT_EQ(w->lstExternalTbl->count(), 0);
        EXPECT_EQ(w->frontWidget(), w->fraExternalDB);
        ASSERT_TRUE(hold.exec("ROLLBACK"));
        hold.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase("otherProgram");
    ui::clearTranscript();
    QTest::mouseClick(w->cmdDBConnect, Qt::LeftButton);
    EXPECT_FALSE(transcriptText().contains("cannot be read")) << transcriptText().toStdString();
    ASSERT_EQ(w->frontWidget(), w->fraTblSelect);
    EXPECT_EQ(w->lstExternalTbl->count(), 2);
}

TEST_F(ConfigTest, ConnectOnlyRecordsTheOutsideSource)
{
    frmDBOptions* w = startOnOutsideSource();
    const QString outside = outsideFile();
    ASSERT_TRUE(w && w->frontWidget() == w->fraExternalDB);

    // Connection-text cases: a value that would change the text is refused, naming its box.
    w->optDataSource[0]->setChecked(true);
    w->optProviderType[0]->setChecked(true);
    w->cboProviderType->setCurrentText("QSQLITE");
    w->txtLocalDB->setText(outside + ";Driver=x");
    ui::clearTranscript();
    EXPECT_TRUE(w->GetConnectionString().isEmpty());
    EXPECT_TRUE(transcriptText().contains("File name (path)"));
    w->txtLocalDB->setText(outside);
    EXPECT_EQ(w->GetConnectionString(), "Driver=QSQLITE;Database=" + outside);
    w->optProviderType[1]->setChecked(true);
    w->cboDSNname->setCurrentText("Practice");
    w->cboProviderType->setEditable(true);
    w->cboProviderType->setCurrentText("No Such Driver");
    ui::clearTranscript();
    EXPECT_TRUE(w->GetConnectionString().isEmpty());
    EXPECT_TRUE(transcriptText().contains("is not installed"));
    w->optProviderType[0]->setChecked(true);
    w->cboProviderType->setCurrentText("QSQLITE");
    w->optDataSource[0]->click();  // "ODBC" moved the choice to the data source

    ui::clearTranscript();
    w->cmdTestConnection->click();
    EXPECT_TRUE(transcriptText().contains("Connection succeeded!")) << transcriptText().toStdString();
    EXPECT_TRUE(w->cmdDBConnect->isEnabled());
    w->cmdDBConnect->click();
    ASSERT_EQ(w->frontWidget(), w->fraTblSelect);
    ASSERT_EQ(w->lstExternalTbl->count(), 2);
    // Next without a table.
    ui::clearTranscript();
    w->cmdExternalDB->click();
    EXPECT_TRUE(transcriptText().contains("Please select a table."));
    // A table lacking mandatory fields leads to the matching window; its Cancel stays on the table frame.
    w->lstExternalTbl->setCurrentRow(w->lstExternalTbl->row(w->lstExternalTbl->findItems("Other", Qt::MatchExactly).first()));
    EXPECT_EQ(w->lblSelectedTable->text(), "Other");
    ui::clearTranscript();
    bool matchingShown = false;
    QTimer poll;
    whenMatchingShows(poll, [&matchingShown](frmMatchMandatory* m) {
        matchingShown = true;
        m->cmdCancel->click();
    });
    w->cmdExternalDB->click();
    EXPECT_TRUE(matchingShown);
    EXPECT_TRUE(transcriptText().contains("Scrivana cannot identify the fields it needs"));
    EXPECT_EQ(w->frontWidget(), w->fraTblSelect);
    EXPECT_EQ(frmMatchMandatory::instance(), nullptr);
    w->lstExternalTbl->setCurrentRow(
        w->lstExternalTbl->row(w->lstExternalTbl->findItems("PracticePatients", Qt::MatchExactly).first()));
    EXPECT_EQ(w->lstExternalFlds->count(), 5);
    EXPECT_EQ(w->lstExternalFlds->item(4)->text(), "HomePhone");
    w->optImportOptions[0]->setChecked(true);
    w->cmdExternalDB->click();
    ASSERT_EQ(w->currentTab(), 3);
    w->cmdNewDB1->click();
    ASSERT_EQ(w->currentTab(), 4);
    // The outside column became a text field of length 50.
    const FieldCollection final = w->MyUpdate()->FinalFields();
    bool found = false;
    for (const fieldStructure& f : *final)
        if (f.FieldName == "HomePhone") {
            found = true;
            EXPECT_EQ(f.dataType, "dbText");
            EXPECT_EQ(f.maxLength, 50);
            EXPECT_EQ(f.Code, 1);
        }
    EXPECT_TRUE(found);
    ui::setScriptedAnswers({"OK"});
    w->cmdWriteDB->click();
    ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString();
    EXPECT_EQ(szGetKeyValue("ProgUtils", "CONNECT_TO_OUTSIDE_DB", ""), "True");
    EXPECT_EQ(machineValue("EXTERNAL_DB_CONNSTR"), "Driver=QSQLITE;Database=" + outside);
}

// Under "ODBC" the page offers what the driver manager can open: a data source
// of odbc.ini, whose own settings name its server and database.
TEST_F(ConfigTest, OdbcOffersTheDataSourceRoadOnly)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource out;
    ASSERT_TRUE(out.ready);
    ASSERT_TRUE(out.addPatientTable("Patients Outside", 3));
    makeProgramFolder();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    const QString data = base() + "/practice";
    chooseNewInstallationWithOutsideSource(w, data);
    ASSERT_EQ(w->frontWidget(), w->fraExternalDB);

    // A file chosen first; "ODBC" then moves to the data source and leaves no file or server to choose.
    w->optDataSource[0]->click();
    w->txtLocalDB->setText(data + "/outside.db");
    w->optLocation[1]->click();
    w->optProviderType[1]->click();
    EXPECT_TRUE(w->optDataSource[1]->isChecked());
    EXPECT_FALSE(w->optDataSource[0]->isChecked());
    EXPECT_FALSE(w->optDataSource[0]->isEnabled());
    EXPECT_FALSE(w->cmdLocalDB->isEnabled());
    EXPECT_TRUE(w->optLocation[0]->isChecked());
    EXPECT_FALSE(w->optLocation[1]->isEnabled());
    EXPECT_FALSE(w->txtServerName->isEnabled());
    w->optDataSource[0]->click();  // disabled: nothing changes
    EXPECT_TRUE(w->optDataSource[1]->isChecked());

    w->cmdRefreshDSN->click();
    const int at = w->cboDSNname->findText(out.dsn);
    ASSERT_GE(at, 0);
    w->cboDSNname->setCurrentIndex(at);
    // "&&" shows one ampersand; a single one would underline the blank after it.
    EXPECT_EQ(w->optLogin[1]->text(), "Use Login && Password");
    w->optLogin[1]->click();
    w->txtUserID->setText(out.role);
    w->txtPasswd->setText(out.password);
    ui::clearTranscript();
    w->cmdTestConnection->click();
    EXPECT_TRUE(transcriptText().contains("Connection succeeded!")) << transcriptText().toStdString();
    w->cmdDBConnect->click();
    ASSERT_EQ(w->frontWidget(), w->fraTblSelect);
    EXPECT_FALSE(w->lstExternalTbl->findItems("Patients Outside", Qt::MatchExactly).isEmpty());

    // Back on the connection frame, "Built-in" offers the file again.
    w->cmdTblBack->click();
    w->optProviderType[0]->click();
    EXPECT_TRUE(w->optDataSource[0]->isEnabled());
    EXPECT_TRUE(w->optLocation[1]->isEnabled());
    w->optDataSource[0]->click();
    EXPECT_FALSE(w->optDataSource[1]->isChecked());
    EXPECT_TRUE(w->cmdLocalDB->isEnabled());
}

// The matching window's two phases over an outside table whose columns have names of their own.
TEST_F(ConfigTest, MatchingPairsMandatoryThenOptionalFields)
{
    makeProgramFolder();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    const QString data = base() + "/practice";
    QDir().mkpath(data);
    const QString outside = data + "/outside.db";
    ASSERT_NO_FATAL_FAILURE(makeOutsideFile(outside, {
        "CREATE TABLE Practice (C1 TEXT, C2 TEXT, C3 TEXT, C4 TEXT, C5 TEXT, PHONE TEXT, "
        "NOTE TEXT, lastName TEXT)"}));
    chooseNewInstallationWithOutsideSource(w, data);
    ASSERT_EQ(w->frontWidget(), w->fraExternalDB);
    w->optDataSource[0]->setChecked(true);
    w->optProviderType[0]->setChecked(true);
    w->cboProviderType->setCurrentText("QSQLITE");
    w->txtLocalDB->setText(outside);
    w->cmdTestConnection->click();
    w->cmdDBConnect->click();
    ASSERT_EQ(w->frontWidget(), w->fraTblSelect);
    w->lstExternalTbl->setCurrentRow(0);
    ASSERT_EQ(w->lblSelectedTable->text(), "Practice");
    w->optImportOptions[0]->setChecked(true);

    QStringList mandatoryNames;
    fieldStructure known;  // the first known optional field offered in the second phase
    QStringList problems;
    auto check = [&problems](bool ok, const QString& what) {
        if (!ok)
            problems << what;
    };
    bool shown = false;
    QTimer poll;
    whenMatchingShows(poll, [&](frmMatchMandatory* m) {
        shown = true;
        // The generator's lists are loaded by now.
        const FieldCollection mandatory = w->MyUpdate()->MandatoryFields();
        const FieldCollection suggested = w->MyUpdate()->SuggestedFields();
        if (!mandatory || mandatory->size() < 2 || mandatory->size() > 5 || !suggested || suggested->isEmpty()) {
            problems << "unexpected field lists";
            m->cmdCancel->click();
            return;
        }
        for (const fieldStructure& f : *mandatory)
            mandatoryNames << f.FieldName;
        known = suggested->first();
        auto choose = [m](int left, const QString& right) {
            m->lstMissedMandatory->setCurrentRow(left);
            const auto found = m->lstNewExternalFlds->findItems(right, Qt::MatchExactly);
            if (!found.isEmpty()) {
                m->lstNewExternalFlds->setCurrentItem(found.first());
                m->lstNewExternalFlds_Click();
            }
        };
        auto cell = [m](int row, int column) {
            const QTableWidgetItem* i = m->grid1->item(row, column);
            return i ? i->text() : QString();
        };
        const int n = int(m->lstMissedMandatory->count());
        // Every mandatory field is listed, even one the outside table has under its own name.
        check(n == mandatoryNames.size(), "mandatory rows");
        check(m->lstNewExternalFlds->count() == 8, "outside fields");
        // The left list taking the focus (and with it a current row of its own) chooses nothing.
        m->activateWindow();
        m->lstMissedMandatory->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        check(!m->lstNewExternalFlds->isEnabled(), "right list enabled before a left click");
        check(m->grid1->horizontalHeaderItem(1)->text() == "KZV Field", "header");
        // Nothing chosen: the first row is named and selected.
        ui::clearTranscript();
        m->cmdMatchOK->click();
        check(ui::transcript().join("\n").contains("You have not chosen a match for " + mandatoryNames[0] + "."),
              "unmatched row message");
        check(m->lstMissedMandatory->currentRow() == 0 && m->mandatoryDone() == 0, "unmatched row selected");
        // The same outside field twice: the later row's choice is removed.
        for (int i = 0; i < n; ++i)
            choose(i, "C" + QString::number(i + 1));
        choose(1, "C1");
        check(cell(1, 2) == "C1", "choice shown in the grid");
        ui::clearTranscript();
        m->cmdMatchOK->click();
        check(ui::transcript().join("\n").contains("You cannot use the same field name twice."), "duplicate");
        check(cell(1, 2).isEmpty() && m->lstMissedMandatory->currentRow() == 1, "duplicate row cleared");
        // The whole grid is checked afresh: the first row is still the program's field and is checked again.
        check(cell(0, 1) == mandatoryNames[0] && cell(0, 2) == "C1", "first row kept");
        ui::clearTranscript();
        m->cmdMatchOK->click();
        check(ui::transcript().join("\n").contains("You have not chosen a match for " + mandatoryNames[1] + "."),
              "afresh check");
        choose(1, "C2");
        ui::clearTranscript();
        m->cmdMatchOK->click();
        check(m->mandatoryDone() == 1, "optional phase");
        check(ui::transcript().join("\n").contains("The mandatory field matching part of the setup process"),
              "optional phase explanation");
        // The optional phase lists the columns no mandatory field took, numbered from 1.
        QStringList left;
        for (int i = 0; i < m->lstMissedMandatory->count(); ++i)
            left << m->lstMissedMandatory->item(i)->text();
        QStringList expected;
        for (int i = n + 1; i <= 5; ++i)
            expected << "C" + QString::number(i);
        expected << "PHONE" << "NOTE";
        // A column named as a mandatory field that went elsewhere is no new field.
        if (!mandatoryNames.contains("lastName"))
            expected << "lastName";
        check(left == expected, "optional rows: " + left.join(","));
        check(cell(0, 0) == "1" && m->grid1->rowCount() == expected.size(), "optional grid");
        check(m->lstNewExternalFlds->findItems(known.FieldName, Qt::MatchExactly).size() == 1, "known field offered");
        // PHONE becomes the known field; the rest stay text fields (Yes to each question).
        choose(int(expected.indexOf("PHONE")), known.FieldName);
        ui::clearTranscript();
        ui::setScriptedAnswers({"No"});
        m->cmdMatchOK->click();
        check(m->isVisible() && m->mandatoryDone() == 1, "No keeps the window");
        ui::setScriptedAnswers({});
        m->cmdMatchOK->click();
        check(!m->isVisible(), "window closed after the optional phase");
    });
    ui::clearTranscript();
    w->cmdExternalDB->click();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(problems.isEmpty()) << problems.join("; ").toStdString();
    EXPECT_EQ(frmMatchMandatory::instance(), nullptr);
    // The field editor came up with the matched list.
    ASSERT_EQ(w->currentTab(), 3);
    const FieldCollection final = w->MyUpdate()->FinalFields();
    ASSERT_TRUE(final);
    QStringList names;
    for (const fieldStructure& f : *final) {
        names << f.FieldName;
        const int i = int(mandatoryNames.indexOf(f.FieldName));
        if (i >= 0)
            EXPECT_EQ(f.nameTranslation, "C" + QString::number(i + 1)) << f.FieldName.toStdString();
        if (f.FieldName == known.FieldName) {
            EXPECT_EQ(f.nameTranslation, "PHONE");
            EXPECT_EQ(f.dataType, known.dataType);
            EXPECT_EQ(f.displayType, known.displayType);
            EXPECT_EQ(f.Code, known.Code);
        }
        if (f.FieldName == "NOTE") {
            // An unmatched optional row stays a text field.
            EXPECT_EQ(f.dataType, "dbText");
            EXPECT_EQ(f.maxLength, 50);
            EXPECT_EQ(f.displayType, "text");
            EXPECT_TRUE(f.nameTranslation.isEmpty());
        }
    }
    EXPECT_EQ(names.count(known.FieldName), 1);
    EXPECT_TRUE(names.contains("NOTE"));
    EXPECT_FALSE(names.contains("PHONE"));
    // A mandatory field's name the outside table also has under that name appears once only.
    EXPECT_EQ(names.count("lastName"), 1) << names.join(",").toStdString();
    for (int i = 0; i < mandatoryNames.size(); ++i)
        EXPECT_FALSE(names.contains("C" + QString::number(i + 1)));

    // The matched list makes a database.
    w->cmdNewDB1->click();
    ASSERT_EQ(w->currentTab(), 4);
    ui::setScriptedAnswers({"OK"});
    w->cmdWriteDB->click();
    ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString();
    ASSERT_NE(gConnection, nullptr);
    EXPECT_EQ(gConnection->scalar("SELECT COUNT(*) FROM DBFields WHERE fieldName=? AND nameTranslation=?",
                                  {known.FieldName, QString("PHONE")})
                  .toInt(),
              1);
}

// ---- field options ----

TEST(FieldOptions, DisplayWordsBothWays)
{
    struct Row {
        QString word;
        short number;
        QString back;
    };
    const QList<Row> rows = {{"text", 1, "text"},          {"date", 2, "date"},
                             {"list:a/b", 3, "list:a/b"},   {"specialformat", 4, "specialformat"},
                             {"phone", 5, "phone"},         {"ssnumber", 6, "ssnumber"},
                             {"zipCode", 7, "zipCode"},     {"email", 8, "email"},
                             {"Text", 0, "unspecified"},    {"", 0, "unspecified"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word.toStdString());
        EXPECT_EQ(frmDBOptions::getDisplayType(r.word), r.number);
        EXPECT_EQ(frmDBOptions::getDisplayTypeValue(r.number, r.word.mid(5)), r.back);
    }
}

// Code 0 alone marks a mandatory field: the field options list shows those first.
TEST(FieldOptions, FieldCodeZeroMarksTheMandatoryFields)
{
    for (const auto& [code, mandatory] : {std::pair<short, short>{0, 1}, {1, 0}, {2, 0}, {-1, 0}, {3, 0}}) {
        fieldStructure f;
        f.Code = code;
        EXPECT_EQ(frmDBOptions::checkFldCode(f), mandatory) << code;
    }
}

// The field options of a list field, chosen as a user does: the editor's
// captions and choices whole, also once one of the list's values is chosen.
TEST_F(ConfigTest, FieldOptionsOfAListFieldShowWhole)
{
    makeProgramFolder();
    frmDBOptions* w = startOnFieldOptions();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->currentTab(), 4);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    settleEvents();
    // The fields' names whole beside the editor, none scrolled sideways.
    EXPECT_EQ(w->lstInputFlds->horizontalScrollBar()->maximum(), 0);
    int list = -1;
    for (int i = 0; i < w->lstInputFlds->count() && list < 0; ++i) {
        QListWidgetItem* field = w->lstInputFlds->item(i);
        w->lstInputFlds->scrollToItem(field);
        QTest::mouseClick(w->lstInputFlds->viewport(), Qt::LeftButton, {},
                          w->lstInputFlds->visualItemRect(field).center());
        settleEvents();
        if (w->dbxadmin1->displayType() == dbxadmin::List_box)
            list = i;
    }
    ASSERT_GE(list, 0) << "no list field offered";
    {
        SCOPED_TRACE("a list field");
        expectGeometrySound(w);
    }
    // The captions sit inside the frame, below the line its title is drawn on.
    dbxadmin* editor = w->dbxadmin1;
    for (QLabel* heading : {editor->lblFixed1, editor->lblFixed2, editor->lblFixed3, editor->lblFixed4})
        EXPECT_GE(heading->y(), editor->fraDBAdmin->contentsRect().top()) << heading->text().toStdString();
    QListWidget* values = w->dbxadmin1->lstAddtoList;
    ASSERT_GT(values->count(), 0);
    QTest::mouseClick(values->viewport(), Qt::LeftButton, {}, values->visualItemRect(values->item(0)).center());
    settleEvents();
    EXPECT_EQ(w->dbxadmin1->cmdAddtoList->text(), "Remove from List");
    SCOPED_TRACE("a value chosen");
    expectGeometrySound(w);
}

TEST_F(ConfigTest, FieldOptionsPresetsDowngradeAndWrapAround)
{
    makeProgramFolder();
    frmDBOptions* w = startOnFieldOptions();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->currentTab(), 4);
    const int n = w->lstInputFlds->count();
    ASSERT_GT(n, 2);

    struct Preset {
        QString word;
        short maxLength;
        QString text;
        bool enabled;
    };
    for (const Preset& p : QList<Preset>{{"text", 0, "50", true},
                                         {"text", 20, "20", true},
                                         {"list:x/y", 0, "50", true},
                                         {"date", 40, "10", false},
                                         {"ssnumber", 0, "12", false},
                                         {"phone", 0, "25", false},
                                         {"zipCode", 9, "50", true}}) {
        SCOPED_TRACE(p.word.toStdString());
        fieldStructure f;
        f.displayType = p.word;
        f.maxLength = p.maxLength;
        w->setInputParameters(f);
        EXPECT_EQ(w->txtMaxLength->text(), p.text);
        EXPECT_EQ(w->txtMaxLength->isEnabled(), p.enabled);
    }

    // A list field shows its own values after a move onto it.
    {
        FieldCollection fields = w->MyUpdate()->FinalFields();
        (*fields)[1].displayType = "list:Red/Green";
        w->lstInputFlds->setCurrentRow(0);
        w->dbxadmin1_RecordMove(1);
        EXPECT_EQ(w->dbxadmin1->displayType(), dbxadmin::List_box);
        EXPECT_EQ(w->dbxadmin1->ListData(), "Red/Green");
        w->dbxadmin1_RecordMove(1);
        EXPECT_NE(w->dbxadmin1->ListData(), "Red/Green");
        w->dbxadmin1_RecordMove(0);
        EXPECT_EQ(w->dbxadmin1->ListData(), "Red/Green");
        (*fields)[1].displayType = "text";
    }
    // Wrap-around of the editor's move buttons.
    w->lstInputFlds->setCurrentRow(n - 1);
    w->dbxadmin1_RecordMove(1);
    EXPECT_EQ(w->lstInputFlds->currentRow(), 0);
    w->dbxadmin1_RecordMove(0);
    EXPECT_EQ(w->lstInputFlds->currentRow(), n - 1);
    // Unchecking is put back.
    w->lstInputFlds->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(w->lstInputFlds->item(0)->checkState(), Qt::Checked);

    // A required mandatory field cannot be down-graded.
    int requiredRow = -1;
    for (int i = 0; i < n; ++i) {
        w->lstInputFlds->setCurrentRow(i);
        if (w->dbxadmin1->FieldRequired() == 1) {
            requiredRow = i;
            break;
        }
    }
    ASSERT_GE(requiredRow, 0);
    const QString name = w->lblFldNm->text();
    w->dbxadmin1->setFieldRequired(2);
    ui::clearTranscript();
    w->dbxadmin1_UpdateClick();
    EXPECT_TRUE(transcriptText().contains("cannot be down-graded"));
    EXPECT_EQ(w->dbxadmin1->FieldRequired(), 1);

    // A confirmed edit is kept, and survives going back and forth.
    w->dbxadmin1->setFieldCaption("Chart Number");
    w->txtMaxLength->setText("30");
    ui::setScriptedAnswers({"Yes"});
    w->dbxadmin1_UpdateClick();
    auto captionOf = [w, &name] {
        for (const fieldStructure& f : *w->MyUpdate()->FinalFields())
            if (f.FieldName == name)
                return QString("%1/%2").arg(f.fieldCaption).arg(f.maxLength);
        return QString();
    };
    EXPECT_EQ(captionOf(), "Chart Number/30");
    w->cmdBack4->click();
    EXPECT_EQ(w->currentTab(), 3);
    w->cmdNewDB1->click();
    EXPECT_EQ(captionOf(), "Chart Number/30");
    // A length that is not a number changes nothing.
    w->txtMaxLength->setText("99999");
    w->dbxadmin1->setFieldCaption("Changed");
    ui::setScriptedAnswers({"Yes"});
    w->lstInputFlds->setCurrentRow(requiredRow);
    w->dbxadmin1->setFieldCaption("Changed");
    w->txtMaxLength->setText("99999");
    EXPECT_EQ(w->upDateDBFields(), 2);
    EXPECT_EQ(captionOf(), "Chart Number/30");
}

// Back and Next through the real pages keep what the administrator chose on
// "Fields" and confirmed on "Field Options": back as far as the company page,
// back as far as "Database Options" (whose "Next >>" loads the lists anew),
// also after a look at the outside source there; the practice made at the end
// has them.
TEST_F(ConfigTest, BackAndNextKeepTheFieldChoicesAndConfirmedEdits)
{
    makeProgramFolder();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QString data = base() + "/practice";
    w->txtDataFolder->setText(data);
    w->txtAdminPassword->setText("Admin-pass-42");
    w->txtAdminPassword2->setText("Admin-pass-42");
    auto press = [w](QPushButton* b, int tab) {
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        settleEvents();
        ASSERT_EQ(w->currentTab(), tab) << b->objectName().toStdString();
    };
    // A box the road raises, answered in its own modal loop.
    auto answer = [](const QString& button, const QString& text, const std::function<void()>& act) {
        ui::clearScript();
        ModalAnswer box(button);
        act();
        EXPECT_TRUE(box.answered()) << text.toStdString();
        EXPECT_EQ(box.text().toStdString(), text.toStdString());
        ui::setScriptedAnswers({});
    };
    press(w->cmdDBOptions, 2);
    press(w->cmdNext, 3);

    auto entry = [](QListWidget* list, const QString& text) -> QListWidgetItem* {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == text)
                return list->item(i);
        return nullptr;
    };
    auto clickEntry = [](QListWidget* list, QListWidgetItem* item) {
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        settleEvents();
    };
    // A tick set or cleared by a click on the entry's box.
    auto tick = [&](const QString& caption, bool on) {
        QListWidgetItem* item = entry(w->List1, caption);
        ASSERT_NE(item, nullptr) << caption.toStdString();
        ASSERT_NE(item->checkState() == Qt::Checked, on) << caption.toStdString();
        clickEntryCheckBox(w->List1, item);
        settleEvents();
        ASSERT_EQ(item->checkState() == Qt::Checked, on) << caption.toStdString();
    };
    auto isTicked = [&](const QString& caption) {
        QListWidgetItem* item = entry(w->List1, caption);
        return item && item->checkState() == Qt::Checked;
    };
    auto ticks = [w] {
        QStringList on;
        for (int i = 0; i < w->List1->count(); ++i)
            if (w->List1->item(i)->checkState() == Qt::Checked)
                on << w->List1->item(i)->text();
        return on.join(", ").toStdString();
    };
    // A caption typed into the editor for a field and confirmed with Update and Yes.
    auto rename = [&](const QString& field, const QString& caption) {
        QListWidgetItem* item = entry(w->lstInputFlds, field);
        ASSERT_NE(item, nullptr) << field.toStdString();
        clickEntry(w->lstInputFlds, item);
        QLineEdit* box = w->dbxadmin1->txtFldCaption;
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, caption);
        answer("Yes", "Are you sure you want to update this Field?",
               [w] { QTest::mouseClick(w->dbxadmin1->cmdUpdate, Qt::LeftButton); });
    };
    auto describe = [](const QMap<QString, QString>& captions) {
        QStringList pairs;
        for (auto it = captions.cbegin(); it != captions.cend(); ++it)
            pairs << it.key() + "=" + it.value();
        return pairs.join(", ").toStdString();
    };
    auto finalCaptions = [&] {
        QMap<QString, QString> captions;
        for (const fieldStructure& f : *w->MyUpdate()->FinalFields())
            captions[f.FieldName] = f.fieldCaption;
        return describe(captions);
    };
    auto entries = [w] {
        QStringList shown;
        for (int i = 0; i < w->lstInputFlds->count(); ++i)
            shown << w->lstInputFlds->item(i)->text();
        return shown.join(", ").toStdString();
    };

    enum class Back { ToCompany, ToDatabaseOptions, ToDatabaseOptionsAndOutsideSource };
    struct Round {
        QStringList tickOn, tickOff;
        QString field, caption;
        Back back;
    };
    const QList<Round> rounds{
        {{"Middle Name", "E-mail"}, {}, "lastName", "Surname", Back::ToDatabaseOptions},
        {{}, {"Middle Name"}, "firstName", "Given Name", Back::ToCompany},
        {{"Middle Name"}, {}, "MiddleName", "Second Name", Back::ToDatabaseOptions},
        {{}, {"E-mail"}, "AccountNumber", "Chart Number", Back::ToDatabaseOptionsAndOutsideSource}};
    QMap<QString, QString> renamed;
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.caption.toStdString());
        for (const QString& c : r.tickOn)
            tick(c, true);
        for (const QString& c : r.tickOff)
            tick(c, false);
        const std::string ticked = ticks();
        press(w->cmdNewDB1, 4);
        rename(r.field, r.caption);
        renamed[r.field] = r.caption;
        const std::string fields = entries();
        const std::string captions = finalCaptions();

        press(w->cmdBack4, 3);
        press(w->cmdBack1, 2);
        if (r.back != Back::ToCompany) {
            press(w->cmdPrev, 1);
            EXPECT_TRUE(w->optDBoptions[0]->isChecked());
            if (r.back == Back::ToDatabaseOptionsAndOutsideSource) {
                // The outside source looked at and left again: its connection page, then "<< &Back".
                clickOptionButton(w->optDBoptions[1]);
                press(w->cmdDBOptions, 1);
                ASSERT_EQ(w->frontWidget(), w->fraExternalDB);
                press(w->cmdBack2, 1);
                clickOptionButton(w->optDBoptions[0]);
                ASSERT_TRUE(w->optDBoptions[0]->isChecked());
            }
            press(w->cmdDBOptions, 2);
        }
        press(w->cmdNext, 3);
        EXPECT_EQ(ticks(), ticked);
        for (const QString& c : r.tickOn)
            EXPECT_TRUE(isTicked(c)) << c.toStdString();
        for (const QString& c : r.tickOff)
            EXPECT_FALSE(isTicked(c)) << c.toStdString();
        press(w->cmdNewDB1, 4);
        EXPECT_EQ(entries(), fields);
        EXPECT_EQ(finalCaptions(), captions);
        for (auto it = renamed.cbegin(); it != renamed.cend(); ++it) {
            QListWidgetItem* item = entry(w->lstInputFlds, it.key());
            ASSERT_NE(item, nullptr) << it.key().toStdString();
            clickEntry(w->lstInputFlds, item);
            EXPECT_EQ(w->dbxadmin1->txtFldCaption->text().toStdString(), it.value().toStdString());
        }
        if (&r != &rounds.last())
            press(w->cmdBack4, 3);  // on to "Fields" for the next round
    }

    // The practice made from there stores the fields chosen under their confirmed captions.
    const std::string chosen = finalCaptions();
    answer("OK",
           "The wizard has collected all the information it needs to generate your data configuration. Proceed?",
           [w] { QTest::mouseClick(w->cmdWriteDB, Qt::LeftButton); });
    ASSERT_EQ(w->currentTab(), 5);
    ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString() << transcriptText().toStdString();
    ASSERT_NE(gConnection, nullptr);
    EXPECT_EQ(userValue("THE_DATABASE"), data + "/Database/scrivmain.mdb");
    QMap<QString, QString> stored;
    QSqlQuery q(gConnection->database());
    ASSERT_TRUE(q.exec("SELECT f.fieldName, f.fieldCaption FROM DBFields f JOIN DBFieldGroups g "
                       "ON g.DBFieldGroupID = f.DBFieldGroupID WHERE g.GroupName = 'Patients'"));
    while (q.next())
        stored[q.value(0).toString()] = q.value(1).toString();
    EXPECT_EQ(describe(stored), chosen);
    EXPECT_EQ(stored.value("lastName").toStdString(), "Surname");
    EXPECT_EQ(stored.value("firstName").toStdString(), "Given Name");
    EXPECT_EQ(stored.value("MiddleName").toStdString(), "Second Name");
    EXPECT_EQ(stored.value("AccountNumber").toStdString(), "Chart Number");
    EXPECT_FALSE(stored.contains("Email"));
}

// ---- "New..." ----

TEST_F(ConfigTest, NewDataSourceStartsTheDesktopsAdministratorElseSaysWhere)
{
    makeProgramFolder();
    frmDBOptions* w = startWizard();
    ASSERT_NE(w, nullptr);
    const QString apps = base() + "/xdg/applications";
    QDir().mkpath(apps);
    qputenv("XDG_DATA_HOME", (base() + "/xdg").toUtf8());
    qputenv("XDG_DATA_DIRS", (base() + "/nowhere").toUtf8());
    ui::clearTranscript();
    w->cmdNewDSN_Click();
    EXPECT_TRUE(transcriptText().contains("Can't locate an ODBC administrator. Please add your new DSN to "));
    const QString marker = base() + "/marker";
    QFile entry(apps + "/odbcadmin.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(("[Desktop Entry]\nType=Application\nName=ODBC Data Sources\nExec=touch " + marker + " %f\n").toUtf8());
    entry.close();
    ui::clearTranscript();
    w->cmdNewDSN_Click();
    for (int i = 0; i < 50 && !QFileInfo::exists(marker); ++i)
        QThread::msleep(100);
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_FALSE(transcriptText().contains("Can't locate"));
}
