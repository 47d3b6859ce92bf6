/*
 * Takes the host program from its log-on to its exit and checks its status, what it showed and
 * what it left on disk. The first test calls runHost in this process, so it can work the windows
 * by script and look at globals afterwards. The others start the built executable as a process of
 * its own, feed it answers and read the transcript it writes. They use a file practice made by
 * Env, and those that move or redirect the practice's folders do so by renaming or on copies of
 * the settings.
 */
#include <QDir>
#include <QProcess>
#include <QSettings>

#include "HostProgram.h"
#include "ProgramExit.h"
#include "VaultTestEnv.h"
#include "frmScan.h"
#include "BuildPaths.h"

using namespace vault;

using vaulttest::Env;
using vaulttest::WindowScript;

TEST(VaultHost, LogsOnSelectsTheAccountFilesAPdfAndExits)
{
    Env env(0);
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    QTemporaryDir outside;
    const QString pdf = outside.filePath("referral.pdf");
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
    }
    // Answers are taken in the order they are asked for: the log-on uses the first two, and the
    // choice of a file after cmdFile uses the path.
    ui::setScriptedAnswers({env.inst->userName(), env.inst->password(), pdf});
    // Steps are worked in the order given, which is why frmMain can stand here twice: first to
    // click New, then, once the scan window is done, to click Exit.
    WindowScript s;
    s.when("frmMain", [](QWidget* w) {
        // New opens a modal window and its click returns only when that closes. Clicking from a
        // timer lets this step end first, so that the frmScan step can follow.
        QTimer::singleShot(0, w, [w] { static_cast<frmMain*>(w)->cmdNew->click(); });
    });
    s.when("frmScan", WindowScript::click("cmdFile"));
    s.when("frmMain", WindowScript::click("cmdExit"));
    s.start();
    // The call lasts until the program exits, so answers and script have to be in place before it.
    EXPECT_EQ(runHost({"scrivvaulthost", "--account", "A-1"}), 0);
    // A status of 0 does not show that each window came up; the finished script does.
    EXPECT_TRUE(s.finished()) << s.done();
    // The name is built from the patient's ID, not from the account on the command line, and keeps
    // the source's extension: on 1 March 2024 it is P1-20240301-001.pdf.
    EXPECT_EQ(env.attachmentFiles(), QStringList{"P1-" + vaulttest::today() + "-001.pdf"});
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [AttachmentType]='Patient Info'"), 1);
    const QString t = ui::transcript().join("\n");
    EXPECT_TRUE(t.startsWith("LogOn\tScrivVault Log On\t")) << t.toStdString();
    EXPECT_FALSE(t.contains(env.inst->password()));
    // This can be seen only because the program ran in this process.
    EXPECT_FALSE(gConnection);
}

// Every way out of the real program before its window is there ends it with
// its own status, never a signal, and with its connection let go before its
// application object ends; a refused log-on never shows the password.
TEST(VaultHost, EveryWayOutBeforeTheWindowEndsWithTheProgramsOwnStatus)
{
    Env env(0);
    VAULT_REQUIRE(env);
    const QString user = env.inst->userName();
    // Each row gives arguments, answers, the expected status and a text the transcript has to
    // hold. The last two rows have no answers because they end before anything is asked.
    const struct {
        const char* way;
        QStringList args;
        QStringList answers;
        int code;
        const char* shown;
    } cases[] = {
        {"a refused log-on", {"--account", "A-1"}, {user, "wrong-password"}, 1, "MsgBox\tScrivVault\tError: "},
        {"a cancelled log-on", {"--account", "A-1"}, {"<Cancel>"}, 1, "LogOn\tScrivVault Log On\t"},
        {"a wrong command line", {"--attachment", "4"}, {}, 2, "--attachment needs the patient's --account."},
        {"the program's help", {"--help"}, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        // SANE reads its scanner configuration from SANE_CONFIG_DIR, so the program sees the
        // devices set up by Env and not those of the machine running the test.
        const testinst::ProgramEnd end =
            testinst::runOnInstallation(*env.inst, QString::fromUtf8(SCRIVVAULTHOST_PATH), c.args,
                                        {.answers = c.answers, .environment = {{"SANE_CONFIG_DIR", env.sane->dir->path()}}});
        EXPECT_TRUE(testinst::endedWith(end, c.code));
        EXPECT_TRUE(end.transcript.contains(c.shown)) << end.transcript.toStdString();
        EXPECT_FALSE(end.transcript.contains("wrong-password"));
    }
    {
        SCOPED_TRACE("the practice's database gone before the log-on");
        // Renamed and not deleted, so that it can be put back at the end of the block.
        const QString moved = env.inst->databasePath() + ".away";
        ASSERT_TRUE(QFile::rename(env.inst->databasePath(), moved));
        // The user name and password are right this time, so the status of 1 comes from the
        // missing database and not from a refusal.
        const testinst::ProgramEnd end = testinst::runOnInstallation(
            *env.inst, QString::fromUtf8(SCRIVVAULTHOST_PATH), {},
            {.answers = {user, env.inst->password()}, .environment = {{"SANE_CONFIG_DIR", env.sane->dir->path()}}});
        EXPECT_TRUE(testinst::endedWith(end, 1));
        ASSERT_TRUE(QFile::rename(moved, env.inst->databasePath()));
    }
}

// A further workstation whose practice share is not mounted, its machine
// settings naming the practice's database, attachments and logs at the
// share's path, an empty folder or one that holds no more than an empty
// Database folder: the attachment manager on its own says the practice
// folder by name, as a share that may not be mounted, and ends; it makes
// nothing in the folder, and its daily log is the user's own.
TEST(VaultHost, APracticeFolderThatIsAnEmptyMountPointIsSaidAndNothingIsMadeInIt)
{
    Env env(0);
    VAULT_REQUIRE(env);
    // The second round shows that a Database folder alone does not pass for the practice.
    for (const bool databaseFolder : {false, true}) {
        SCOPED_TRACE(databaseFolder ? "an empty Database folder" : "an empty mount point");
        // A new folder each round keeps the logs and settings of one round out of the counts of
        // the next.
        QTemporaryDir work;
        const QString mountPoint = work.filePath("mnt/practice");
        ASSERT_TRUE(QDir().mkpath(databaseFolder ? mountPoint + "/Database" : mountPoint));
        const QString machine = work.filePath("machine.ini");
        // Only this copy is changed; the installation's own settings go on naming the real
        // practice.
        ASSERT_TRUE(QFile::copy(env.inst->machineSettingsFile(), machine));
        {
            // QSettings writes its changes out at the latest when it is destroyed, so the block
            // ends before the program starts and reads the file.
            QSettings m(machine, QSettings::IniFormat);
            m.setValue("Scrivana/THE_DATABASE", mountPoint + "/Database/scrivmain.mdb");
            m.setValue("Scrivana/AttachmentsDirectory", mountPoint + "/Attachments");
            m.setValue("ScrivVault/LogFileDirectory", mountPoint + "/Logs");
        }
        const QString answers = work.filePath("answers.txt"), transcript = work.filePath("transcript.txt");
        {
            QFile f(answers);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write((env.inst->userName() + "\n" + env.inst->password() + "\n").toUtf8());
        }
        // The installation's environment is the base. The inserts come after it because insert
        // replaces a value already there, as it must for the machine settings.
        QProcessEnvironment pe = env.inst->environment();
        pe.insert("SCRIVANA_MACHINE_SETTINGS", machine);
        // Moves the user's data folder into the work folder, where the log is looked for below.
        pe.insert("XDG_DATA_HOME", work.filePath("data"));
        pe.insert("SCRIVANA_UI_ANSWERS", answers);
        pe.insert("SCRIVANA_UI_TRANSCRIPT", transcript);
        pe.insert("SANE_CONFIG_DIR", env.sane->dir->path());
        pe.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess p;
        p.setProcessEnvironment(pe);
        p.start(SCRIVVAULTHOST_PATH, {"--account", "A-1"});
        ASSERT_TRUE(p.waitForFinished(60000));
        // The exit code means something only after a normal exit, so this is checked as well.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        QFile t(transcript);
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        // Dropping empty parts removes the one after the last newline, so the size is the number
        // of boxes shown: the log-on and one message.
        const QStringList shown = QString::fromUtf8(t.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith("LogOn\tScrivVault Log On\t")) << shown[0].toStdString();
        EXPECT_EQ(shown[1], "MsgBox.Exclamation\tScrivVault\tThe practice folder " + mountPoint +
                                " is not there on this workstation: it does not hold the practice (its Database "
                                "folder and workgroup file KZV1.MDW). If it is a network share, the share may not "
                                "be mounted. Attachments can be neither filed nor opened until it is there "
                                "again.\tOK\tOK");
        // Hidden entries are listed too, so a dot file left in the folder would also fail the
        // test.
        EXPECT_EQ(QDir(mountPoint).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  databaseFolder ? QStringList{"Database"} : QStringList());
        if (databaseFolder)
            EXPECT_TRUE(QDir(mountPoint + "/Database").isEmpty());
        // The daily log went to the user's own folder, and says why.
        const QStringList logs = QDir(work.filePath("data/scrivana/logs")).entryList({"VT*.LOG"}, QDir::Files);
        // Asserted, not just expected, because logs.first() below needs an element.
        ASSERT_EQ(logs.size(), 1);
        QFile log(work.filePath("data/scrivana/logs/" + logs.first()));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains(("The log folder " + mountPoint +
                                            "/Logs is not made: The practice folder " + mountPoint + " is not there")
                                               .toUtf8()));
    }
}
