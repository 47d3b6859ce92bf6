// Start-up's machine-wide defaults, the workgroup path rule and the small
// start-up helpers that need no database.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include "Globals.h"
#include "modLogs.h"
#include "startup/fieldStructure.h"
#include "settings.h"
#include "startup/mainModule.h"
#include "startup/mainModuleProcs.h"
#include "startup/modSubs.h"
#include "ui.h"
#include "Workgroup.h"

namespace {

// A machine-wide key of our own in a temporary folder, all values present.
struct MachineKey {
    // Holds everything a test writes: settings, logs and the practice folder. Each MachineKey gets
    // a new folder, so no value or file carries over from one loop round to the next.
    QTemporaryDir dir;
    QString logDir() const { return dir.path() + "/logs"; }
    QString installRoot() const { return dir.path() + "/Practice"; }
    QString attachments() const { return installRoot() + "/Attachments"; }
    // Builds a complete installation that bGetDefaults accepts, so a test then removes or changes
    // only the value it is about. The attachments folder is named but not made, which lets the
    // tests see whether start-up makes it.
    MachineKey()
    {
        // Both variables are set before the first put(), so that the settings calls below work on
        // the temporary folder and not on the computer's own settings.
        qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
        qputenv("SCRIVANA_USER_SETTINGS", (dir.path() + "/user").toUtf8());
        // Makes the practice folder along with Database; the workgroup file created next needs
        // that folder to exist.
        QDir().mkpath(installRoot() + "/Database");
        platform::db::WorkgroupFile::create(installRoot() + "/KZV1.MDW");
        put("LogLevel", "5");
        put("LogFileDirectory", logDir());
        put("THE_DATABASE", installRoot() + "/Database/scrivmain.mdb");
        put("PROGRAM_DIRECTORY", dir.path() + "/program");
        put("NIPEnabled", "True");
        put("AttachmentsDirectory", attachments());
        setupApplicationInfo();
        // The answers, the transcript and the ending flag outlive a single test. Clearing them
        // here lets a test count its boxes from zero and read programEnding() as its own result.
        ui::setScriptedAnswers({});
        ui::clearTranscript();
        resetProgramEnding();
    }
    // The destructor's body runs before the members are destroyed, so the log is closed before dir
    // removes the folder it lies in.
    ~MachineKey() { vLogClose(); }
    void put(const QString& name, const QString& value) { platform::settings::machinePut("Scrivana", name, value); }
    void remove(const QString& name) { platform::settings::machineRemove("Scrivana", name); }
    QString logText() const
    {
        // A log that can't be opened reads as empty text, so a check for an expected entry fails
        // with its own message.
        QFile f(logFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

QString line(const QString& kind, const QString& title, const QString& text, const QString& buttons,
             const QString& answer)
{
    // One transcript row: five fields joined by tabs. Only the text is escaped, as it is the field
    // that can hold line breaks, such as the installation error below.
    return QStringList{kind, title, ui::escapeField(text), buttons, answer}.join('\t');
}

}  // namespace

TEST(bGetDefaults, AllValuesPresentReadsThemAndLogsThem)
{
    // With a mask of 0022 a plainly created file gets 0644 and a folder 0755, both readable by
    // others. The permission checks below therefore pass only if start-up narrows the rights
    // itself, whatever mask the test was started with.
    const mode_t oldMask = ::umask(0022);
    MachineKey key;
    // The result is true when start-up must stop, so false is the good outcome here.
    EXPECT_FALSE(bGetDefaults());
    ::umask(oldMask);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(gNIPEnabled);
    EXPECT_TRUE(QFileInfo(key.attachments()).isDir());
    // The patients' attachments, and the log naming them, are the practice's alone.
    for (const QString& made : {key.attachments(), key.logDir(), logFilePath()})
        EXPECT_FALSE(QFile::permissions(made) & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther))
            << made.toStdString();
    const QString log = key.logText();
    EXPECT_TRUE(log.contains("bGetDefaults: Registry entry for THE_DATABASE: [" + key.installRoot() +
                             "/Database/scrivmain.mdb]"));
    EXPECT_TRUE(log.contains("bGetDefaults: Registry entry for NIPEnabled: [True]"));
    EXPECT_TRUE(QFileInfo(logFilePath()).fileName().startsWith("RA"));
    EXPECT_FALSE(programEnding());
}

TEST(bGetDefaults, MissingValueShowsBothBoxesAndEnds)
{
    for (const char* name : {"THE_DATABASE", "PROGRAM_DIRECTORY", "NIPEnabled", "AttachmentsDirectory"}) {
        SCOPED_TRACE(name);
        // A new key for every name puts back the value removed in the round before, so exactly one
        // is missing each time.
        MachineKey key;
        key.remove(name);
        EXPECT_TRUE(bGetDefaults());
        const QStringList t = ui::transcript();
        // The two boxes come in a fixed order: first the general one from the registry read, then
        // the critical one that names the missing value. ASSERT stops the test here if there are
        // fewer, before t[0] and t[1] are read.
        ASSERT_EQ(t.size(), 2) << t.join("\n").toStdString();
        EXPECT_EQ(t[0], line("MsgBox", "bRegistryGet", "unable to read the registry...", "OK", "OK"));
        EXPECT_EQ(t[1], line("MsgBox.Critical", "bGetDefaults",
                             QString("Missing registry entry: [") + name + "], aborting...", "OK", "OK"));
        // LogLevel and LogFileDirectory are still present in these cases, so the log is open by
        // the time the value is missed and the message reaches it too.
        EXPECT_TRUE(key.logText().contains(QString("Missing registry entry: [") + name + "], aborting..."));
        vLogClose();
    }
}

TEST(bGetDefaults, LogThatCannotOpenShowsInstallationError)
{
    MachineKey key;
    // Without this value the log can't be opened. Start-up then stops at a single box of its own,
    // not at the pair shown for the other missing values.
    key.remove("LogLevel");
    EXPECT_TRUE(bGetDefaults());
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t[0], line("MsgBox", "Scrivana Installation Error",
                         "The Scrivana Application has not been properly installed,\nand will now abort.  Please "
                         "re-run the setup program.\n\n                      Missing [LogLevel] registry entry.",
                         "OK", "OK"));
}

TEST(bGetDefaults, NIPEnabledWords)
{
    const struct {
        // Only "true" in the tested capitalisations and "1" switch it on. Other words, "yes" and
        // "-1" among them, count as off and are no error.
        const char* stored;
        bool on;
    } cases[] = {{"TRUE", true}, {"True", true}, {"1", true},  {"true", false},
                 {"yes", false}, {"0", false},  {"-1", false}, {"False", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        MachineKey key;
        key.put("NIPEnabled", c.stored);
        // Starts from the opposite of the expected value, so a bGetDefaults that left the flag
        // alone would fail the case.
        gNIPEnabled = !c.on;
        EXPECT_FALSE(bGetDefaults());
        EXPECT_EQ(gNIPEnabled, c.on);
        // The log shows the value as understood, not as stored: "1" is logged as [True] and "yes"
        // as [False].
        EXPECT_TRUE(key.logText().contains(QString("Registry entry for NIPEnabled: [") + (c.on ? "True" : "False") +
                                           "]"));
        vLogClose();
    }
}

// A missing attachments folder is made, one level, in the practice folder
// that THE_DATABASE names while it holds the practice, and nowhere else:
// settings copied from another computer name that computer's path, which is
// never made anew on this one's disk, and the empty mount point of a share
// that is not mounted holds nothing of the practice. The start goes on (the
// log-on brings the folder to the practice folder it uses, and says it when
// it is still not there).
TEST(bGetDefaults, AttachmentsFolderIsMadeOnlyInThePracticeFolder)
{
    enum Practice { There, Gone, EmptyMountPoint };
    const struct {
        const char* what;
        // A function and not a fixed text, because the path depends on the temporary folder, which
        // is new for each case.
        QString (*attachments)(const MachineKey&);
        Practice practice;
        bool made;
    } cases[] = {
        {"in the practice folder", [](const MachineKey& k) { return k.installRoot() + "/Attachments"; }, There, true},
        {"two levels down in it", [](const MachineKey& k) { return k.installRoot() + "/no/such/Attachments"; }, There,
         false},
        {"another computer's practice folder, its parent here",
         [](const MachineKey& k) { return k.dir.path() + "/Attachments"; }, There, false},
        {"in a practice folder that is not mounted", [](const MachineKey& k) { return k.installRoot() + "/Attachments"; },
         Gone, false},
        {"in the empty mount point of the practice's share",
         [](const MachineKey& k) { return k.installRoot() + "/Attachments"; }, EmptyMountPoint, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MachineKey key;
        const QString folder = c.attachments(key);
        key.put("AttachmentsDirectory", folder);
        // Takes away the Database folder and the workgroup file as well. The log and the settings
        // lie beside the practice folder, not in it, so they survive and can still be checked.
        if (c.practice != There)
            QDir(key.installRoot()).removeRecursively();
        if (c.practice == EmptyMountPoint)
            ASSERT_TRUE(QDir().mkpath(key.installRoot()));
        EXPECT_FALSE(bGetDefaults());
        EXPECT_FALSE(programEnding());
        EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
        EXPECT_EQ(QFileInfo(folder).isDir(), c.made);
        if (!c.made)
            EXPECT_TRUE(key.logText().contains("bGetDefaults: The attachments folder [" + folder + "] is not there"))
                << key.logText().toStdString();
        // Shows that a practice folder that was gone has not been made again on the way to the
        // attachments folder.
        EXPECT_EQ(QFileInfo::exists(key.installRoot()), c.practice != Gone);
        if (c.practice == EmptyMountPoint)
            EXPECT_TRUE(QDir(key.installRoot()).isEmpty());
        vLogClose();
    }
}

// Start-up needs no workgroup file: a workstation that logs on to the
// practice's server has none, and a local log-on checks the one of the folder
// it names. A missing one is noted in the log only.
TEST(bGetDefaults, AMissingWorkgroupFileIsOnlyNoted)
{
    MachineKey key;
    QFile::remove(key.installRoot() + "/KZV1.MDW");
    EXPECT_FALSE(bGetDefaults());
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_FALSE(programEnding());
    EXPECT_TRUE(key.logText().contains("bGetDefaults: No workgroup file at [" + key.installRoot() + "/KZV1.MDW]"))
        << key.logText().toStdString();
}

TEST(Startup, WorkgroupPathRule)
{
    // The fallback path, beside the program, for a database path that doesn't end in the expected
    // folder and file name.
    const QString beside = QCoreApplication::applicationDirPath() + "/KZV1.MDW";
    // The practice folder (of a remote log-on) takes the folder names whole.
    const struct {
        // The workgroup rule swaps the ending Database/scrivmain.mdb, in any case, for KZV1.MDW.
        // It compares text, not whole folder names, so OtherDatabase/scrivmain.mdb gives
        // OtherKZV1.MDW. practiceFolderOf needs a folder named exactly Database and a path from
        // the root; otherwise it gives an empty text.
        const char* database;
        QString workgroup;
        QString practice;
    } cases[] = {
        {"/x/Practice/Database/scrivmain.mdb", "/x/Practice/KZV1.MDW", "/x/Practice"},
        {"/X/PRACTICE/DATABASE/SCRIVMAIN.MDB", "/X/PRACTICE/KZV1.MDW", "/X/PRACTICE"},
        {"/x/Practice/database/ScrivMain.mdb", "/x/Practice/KZV1.MDW", "/x/Practice"},
        {"/x/data/main.mdb", beside, ""},
        {"/x/Practice/Database/scrivmain.mdb.bak", beside, ""},
        {"/x/Practice/OtherDatabase/scrivmain.mdb", "/x/Practice/OtherKZV1.MDW", ""},
        {"Practice/Database/scrivmain.mdb", "Practice/KZV1.MDW", ""},
        {"", beside, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startupWorkgroupPath(c.database), c.workgroup) << c.database;
        EXPECT_EQ(platform::settings::practiceFolderOf(c.database), c.practice) << c.database;
    }
}

TEST(Startup, ReferralFieldsInTableOrder)
{
    gReadIngREFERRAL_FIELDS_CLCTN();
    gReadIngREFERRAL_FIELDS_CLCTN();  // built anew, not appended
    ASSERT_EQ(REFERRAL_FIELDS_CLCTN.size(), 16);
    EXPECT_EQ(REFERRAL_FIELDS_CLCTN[0].fieldName, "number");
    EXPECT_EQ(REFERRAL_FIELDS_CLCTN[5].fieldName, "address 1");
    EXPECT_EQ(REFERRAL_FIELDS_CLCTN[13].fieldName, "ContactTypeID");
    EXPECT_EQ(REFERRAL_FIELDS_CLCTN[13].maxLength, 0);
    EXPECT_EQ(REFERRAL_FIELDS_CLCTN[15].fieldCaption, "Preferred Media");
    // Collected in table order, so the comparison below checks the order of the required fields as
    // well as their names.
    QStringList required;
    for (const auto& f : REFERRAL_FIELDS_CLCTN) {
        EXPECT_EQ(f.Code, 1);
        if (f.required == 1)
            required << f.fieldName;
    }
    EXPECT_EQ(required, (QStringList{"number", "lastName", "ContactTypeID", "mediapref"}));
}

TEST(Startup, VersionNumbersAndTexts)
{
    // The units are major * 100000 + minor * 1000 + revision: 3.1.15 gives 300000 + 1000 + 15 =
    // 301015. This makes versions comparable as whole numbers.
    EXPECT_EQ(versionUnits(exeVersionNumber({5, 0, 3})), 500003);
    EXPECT_EQ(versionUnits(exeVersionNumber({3, 1, 15})), 301015);
    // The number itself is the units divided by 100000, hence 5.00003 for 5.0.3. A whole number is
    // written without decimals.
    EXPECT_EQ(versionText(exeVersionNumber({5, 0, 3})), "5.00003");
    EXPECT_EQ(versionText(exeVersionNumber({3, 0, 2})), "3.00002");
    EXPECT_EQ(versionText(5), "5");
    EXPECT_EQ(versionText(-1), "-1");
    EXPECT_EQ(versionText(0), "0");
    // The key text is a shorter form than versionText: 2.0.7 is written 2.07, not 2.00007. The two
    // can't stand in for each other.
    EXPECT_EQ(exeVersionKeyText({2, 0, 7}), "2.07");
    EXPECT_EQ(exeVersionKeyText({3, 0, 2}), "3.02");
    EXPECT_EQ(exeVersionKeyText({5, 0, 3}), "5.03");
    // The test binary carries the program's version record.
    const ExeVersionParts own = exeVersionParts();
    EXPECT_EQ(own.major, SCRIV_TEST_MAJOR);
    EXPECT_EQ(own.minor, SCRIV_TEST_MINOR);
    EXPECT_EQ(own.revision, SCRIV_TEST_REVISION);
}

TEST(Startup, ParentFolder)
{
    EXPECT_EQ(gParentFolder("/data/file.txt"), "/data");
    EXPECT_EQ(gParentFolder("/Practice/KZV1.MDW"), "/Practice");
    // A bare file name has no parent, and the result is empty rather than a dot.
    EXPECT_EQ(gParentFolder("KZV1.MDW"), "");
}

TEST(Startup, SecondInstanceOfTheSameUserIsRefused)
{
    // Static, because QApplication keeps references to argc and argv for as long as it lives,
    // which is longer than this test. It is made only if there is none yet, as Qt allows one per
    // process.
    static int argc = 1;
    static char arg0[] = "t";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    QTemporaryDir dir;
    qputenv("SCRIVANA_USER_SETTINGS", (dir.path() + "/user").toUtf8());
    // The folder must exist beforehand, since QLockFile doesn't create missing folders and the
    // first lock would fail.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/user"));
    // The running first instance of the same user holds its lock.
    QLockFile first(dir.path() + "/user/scrivmain.lock");
    // A timeout of 0 tries once without waiting.
    ASSERT_TRUE(first.tryLock(0));
    ui::setScriptedAnswers({});
    ui::clearTranscript();
    Main();
    // The start-up refuses: it says so and ends, before reading any settings.
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript()[0].contains(
        "You cannot run more than one instance of Scrivana. This instance will now quit."));
    EXPECT_TRUE(programEnding());
    // The first instance still holds its lock.
    QLockFile again(dir.path() + "/user/scrivmain.lock");
    // Had Main() removed or taken over the lock file while refusing, this attempt would succeed.
    EXPECT_FALSE(again.tryLock(0));
}
