#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <functional>
#include <sys/stat.h>

#include "SQLData.h"
#include "SharedTestSupport.h"
#include "Workgroup.h"
#include "modLogs.h"
#include "settings.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
struct Logs : ::testing::Test {
    sharedtest::Env env;
    QString logDir() const { return env.dir.path() + "/logs"; }
    void setLevel(const QString& level)
    {
        platform::settings::machinePut("Scrivana", "LogLevel", level);
        platform::settings::machinePut("Scrivana", "LogFileDirectory", logDir());
    }
    QString logText() const
    {
        QFile f(logFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void TearDown() override { vLogClose(); }
};

TEST_F(Logs, InitReadsLevelCreatesFolderAndNamesTheDailyFile)
{
    struct Case {
        const char* level;
        int expected;
    } cases[] = {{"3", 3}, {"3.5", 4}, {"4.5", 4}, {"2abc", 2}, {"abc", 0}};
    for (const auto& c : cases) {
        setLevel(c.level);
        QString reason = "x";
        ASSERT_FALSE(bLogInit("Scrivana", "RA", reason)) << c.level;
        EXPECT_TRUE(reason.isEmpty());
        EXPECT_EQ(logLevel(), c.expected) << c.level;
    }
    EXPECT_EQ(QFileInfo(logFilePath()).fileName(),
              "RA" + QLocale::c().toString(QDate::currentDate(), "yyMMdd") + ".LOG");
    EXPECT_TRUE(QFileInfo(logDir()).isDir());
}

// The logs may name patients: the daily log, its folder and the error log
// (from the procedures and from the query class) are their writer's alone,
// for a user whose new files everyone may read, and an older, wider error log
// is narrowed when it is written again.
TEST_F(Logs, TheLogsAreTheirWritersAlone)
{
    const mode_t oldMask = ::umask(0022);
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xffffu;
    };
    const QString errLog = env.dir.path() + "/ERR.txt";
    struct Case {
        const char* name;
        std::function<void()> write;
    } cases[] = {
        {"procedures", [] { vErrorLog("Error in test: 5:patient Ann Lee on line 0"); }},
        {"query class", [] { SQLData().SQL(nullptr, "select 1", 0); }},
    };
    for (const Case& c : cases) {
        for (const bool older : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (older ? ", older wide file" : ", new file"));
            QFile::remove(errLog);
            if (older) {
                QFile f(errLog);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.close();
                ASSERT_EQ(modeOf(errLog), 0644u);
            }
            c.write();
            ASSERT_TRUE(QFileInfo::exists(errLog));
            EXPECT_EQ(modeOf(errLog), 0600u);
        }
    }
    setLevel("3");
    QString reason;
    ASSERT_FALSE(bLogInit("Scrivana", "RA", reason)) << reason.toStdString();
    vLogAdd("src", "patient Ann Lee", 3);
    EXPECT_EQ(modeOf(logDir()), 0700u);
    EXPECT_EQ(modeOf(logFilePath()), 0600u);
    ::umask(oldMask);
}

TEST_F(Logs, InitFailuresGiveTheReasons)
{
    QString reason;
    EXPECT_TRUE(bLogInit("Scrivana", "RA", reason));
    EXPECT_EQ(reason, "                      Missing [LogLevel] registry entry.");
    platform::settings::machinePut("Scrivana", "LogLevel", "3");
    EXPECT_TRUE(bLogInit("Scrivana", "RA", reason));
    EXPECT_EQ(reason, "                   Missing [LogFileDirectory] registry entry.");
    platform::settings::machinePut("Scrivana", "LogFileDirectory", env.dir.path() + "/a/b/c");  // one level only
    // Nor the user's own folder (a file stands where its folders would go).
    QFile blocker(env.dir.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8());
    EXPECT_TRUE(bLogInit("Scrivana", "RA", reason));
    EXPECT_EQ(reason, "Unable to create log directory: " + env.dir.path() + "/a/b/c");
    EXPECT_FALSE(logIsOpen());
    // Before the log is open nothing is written or shown.
    vLogAdd("src", "message", 1);
    EXPECT_TRUE(ui::transcript().isEmpty());
    // A machine settings file that a few stray bytes damaged is said as that, not as a missing value.
    QFile machine(platform::settings::machineSettingsFile());
    ASSERT_TRUE(machine.open(QIODevice::Append));
    machine.write("LogLevel\x02=\xff\n");
    machine.close();
    EXPECT_TRUE(bLogInit("Scrivana", "RA", reason));
    EXPECT_EQ(reason, "The machine settings file " + machine.fileName() +
                          " cannot be read: it is damaged (it holds bytes that no settings file holds).");
}

// The log folder the machine settings name cannot be made here (settings
// copied from another computer) or written: the log is kept in the user's own
// folder, whose first line says why.
TEST_F(Logs, ALogFolderThatCannotBeMadeOrWrittenFallsBackToTheUsersOwn)
{
    QFile file(env.dir.path() + "/a-file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_DATA_HOME", (env.dir.path() + "/data").toUtf8());
    const QString own = env.dir.path() + "/data/scrivana/logs";
    const QString day = "RA" + QLocale::c().toString(QDate::currentDate(), "yyMMdd") + ".LOG";
    // A folder with a file of the day's name in its place: the file cannot be opened.
    const QString unwritable = env.dir.path() + "/logs-here";
    ASSERT_TRUE(QDir().mkpath(unwritable + "/" + day));
    const struct {
        QString folder;
        QString why;
    } cases[] = {
        {env.dir.path() + "/a-file/Logs", "Unable to create log directory: " + env.dir.path() + "/a-file/Logs"},
        {unwritable, "Unable to open log file: " + day + " in " + unwritable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        QDir(own).removeRecursively();
        platform::settings::machinePut("Scrivana", "LogLevel", "1");
        platform::settings::machinePut("Scrivana", "LogFileDirectory", c.folder);
        QString reason = "x";
        ASSERT_FALSE(bLogInit("Scrivana", "RA", reason));
        EXPECT_EQ(reason, "");
        EXPECT_TRUE(logIsOpen());
        EXPECT_EQ(logFilePath(), own + "/" + day);
        EXPECT_EQ(programLog().folder(), own);
        const QStringList lines = logText().split("\r\n", Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << logText().toStdString();
        EXPECT_TRUE(lines[0].endsWith(" bLogInit: " + c.why + "; this log is kept in " + own + " instead."))
            << lines[0].toStdString();
        // The folder is the user's alone, as the practice's log folder is.
        EXPECT_EQ(QFileInfo(own).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        vLogAdd("src", "goes on there", 1);
        EXPECT_TRUE(logText().contains(" src: goes on there\r\n"));
        vLogClose();
    }
}

// The practice folder this workstation's user logged on through (the user's
// own THE_DATABASE; the machine settings name none) is away, the share's
// empty mount point left: neither the daily log's folder nor the error log
// of a program folder inside it is made there; both go to the user's own log
// folder. The practice there again, both are written where they are named.
TEST_F(Logs, NoLogIsMadeInAPracticeFolderThatIsAway)
{
    qputenv("XDG_DATA_HOME", (env.dir.path() + "/data").toUtf8());
    const QString own = env.dir.path() + "/data/scrivana/logs";
    const QString practice = env.dir.path() + "/mnt/practice";
    ASSERT_TRUE(QDir().mkpath(practice));
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", practice + "/Database/scrivmain.mdb");
    platform::settings::machinePut("Scrivana", "LogLevel", "1");
    platform::settings::machinePut("Scrivana", "LogFileDirectory", practice + "/Logs");
    appinfo::setErrorLogFolder(practice + "/program");
    const auto restore = qScopeGuard([&] { appinfo::setErrorLogFolder(env.dir.path()); });
    QString reason = "x";
    ASSERT_FALSE(bLogInit("Scrivana", "RA", reason));
    EXPECT_EQ(programLog().folder(), own);
    EXPECT_TRUE(logText().contains("bLogInit: The log folder " + practice + "/Logs is not made: The practice folder " +
                                   practice + " is not there"))
        << logText().toStdString();
    vErrorLog("Error while the share was away");
    EXPECT_EQ(appinfo::errorLogPath(), own + "/ERR.txt");
    QFile ownErrors(own + "/ERR.txt");
    ASSERT_TRUE(ownErrors.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ownErrors.readAll().contains("Error while the share was away"));
    EXPECT_TRUE(QDir(practice).isEmpty());
    vLogClose();

    // The practice there again.
    ASSERT_TRUE(QDir().mkpath(practice + "/Database") && QDir().mkpath(practice + "/program"));
    ASSERT_TRUE(platform::db::WorkgroupFile::create(practice + "/KZV1.MDW"));
    ASSERT_FALSE(bLogInit("Scrivana", "RA", reason));
    EXPECT_EQ(programLog().folder(), practice + "/Logs");
    EXPECT_EQ(appinfo::errorLogPath(), practice + "/program/ERR.txt");
}

TEST_F(Logs, LevelsDecideWhatIsWrittenAndShown)
{
    setLevel("3");
    QString reason;
    ASSERT_FALSE(bLogInit("Scrivana", "RA", reason));
    vLogAdd("bGetDefaults", "critical one", 1);
    vLogAdd("cmdLogin_Click", "plain two", 2);
    vLogAdd("x", "three", 3);
    vLogAdd("x", "four is quiet", 4);
    vLogAdd("x", "bad level", 6);
    const QString text = logText();
    EXPECT_TRUE(text.contains(" bGetDefaults: critical one\r\n"));
    EXPECT_TRUE(text.contains("cmdLogin_Click: plain two"));
    EXPECT_TRUE(text.contains("x: three"));
    EXPECT_FALSE(text.contains("four is quiet"));
    EXPECT_FALSE(text.contains("bad level"));
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0], "MsgBox.Critical\tbGetDefaults\tcritical one\tOK\tOK");
    EXPECT_EQ(t[1], "MsgBox\tcmdLogin_Click\tplain two\tOK\tOK");
    EXPECT_EQ(t[2], "MsgBox\tInvalid Message Log Level!\tx: bad level\tOK\tOK");
    // Stamp: YYMMDD hh:mm:ss source: message
    const QString first = text.split("\r\n").first();
    EXPECT_TRUE(QRegularExpression(R"(^\d{6} \d{2}:\d{2}:\d{2} bGetDefaults: critical one$)").match(first).hasMatch())
        << first.toStdString();
}

TEST_F(Logs, LevelZeroStillShowsCriticalBoxes)
{
    setLevel("0");
    QString reason;
    ASSERT_FALSE(bLogInit("Scrivana", "RA", reason));
    vLogAdd("s", "shown not written", 1);
    EXPECT_EQ(ui::transcript().size(), 1);
    EXPECT_FALSE(logText().contains("shown not written"));
}

TEST_F(Logs, ErrorLogLinesNameTheUser)
{
    appinfo::setCurrentUserNameProvider(nullptr);
    vErrorLog("Error in x.y: 5 z");
    appinfo::setCurrentUserNameProvider([] { return QString("drsmith"); });
    vErrorLog("second");
    appinfo::setCurrentUserNameProvider(nullptr);
    const QStringList lines = env.errLog().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("User Before Login "));
    EXPECT_TRUE(lines[0].endsWith(" Error in x.y: 5 z"));
    EXPECT_TRUE(QRegularExpression(R"(^User drsmith \d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{2}:\d{2} (AM|PM) second$)")
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
}

TEST_F(Logs, RegistryValues)
{
    QString v;
    EXPECT_TRUE(bRegistryGet("Scrivana", "THE_DATABASE", v));  // missing: True
    QString empty;
    ASSERT_TRUE(bRegistryPut("Scrivana", "THE_DATABASE", empty));
    EXPECT_EQ(empty, " ");  // an empty value becomes one blank
    ASSERT_FALSE(bRegistryGet("Scrivana", "THE_DATABASE", v));
    EXPECT_EQ(v, " ");
    QString longValue(2100, 'x');
    ASSERT_TRUE(bRegistryPut("Scrivana", "Long", longValue));
    EXPECT_TRUE(bRegistryGet("Scrivana", "Long", v));  // too long to read: counts as missing
    // With the log open, a missing value shows the plain box.
    setLevel("5");
    QString reason;
    ASSERT_FALSE(bLogInit("Scrivana", "RA", reason));
    ui::clearTranscript();
    EXPECT_TRUE(bRegistryGet("Scrivana", "PROGRAM_DIRECTORY", v));
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_EQ(ui::transcript()[0], "MsgBox\tbRegistryGet\tunable to read the registry...\tOK\tOK");
    EXPECT_TRUE(bRegistryGet("NoSuchApp", "x", v));
    EXPECT_TRUE(ui::transcript()[1].contains("unable to open the registry..."));
    QString r;
    EXPECT_EQ(szStripNull(QString("ab") + QChar(0) + "cd", r), "ab");
}

}  // namespace
