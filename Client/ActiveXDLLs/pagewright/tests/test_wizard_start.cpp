// The wizard's start, its properties, one window per process and its own log.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "WizardTestEnv.h"
#include "settings.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
class WizardStart : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<wtest::WizEnv>(GetParam());
        DTEST_REQUIRE(*env);
    }
    std::unique_ptr<wtest::WizEnv> env;
};

TEST_P(WizardStart, MissingSettingsShowTheirBoxAndUnload)
{
    const struct {
        const char* app;
        const char* name;
        const char* value;  // nullptr: removed
        const char* expected;
    } cases[] = {
        {"Pagewright", "LogLevel", nullptr, "Missing [LogLevel] registry entry."},
        {"Pagewright", "LogFileDirectory", nullptr, "Missing [LogFileDirectory] registry entry."},
        {"Pagewright", "LogFileDirectory", "/proc/no-such-place/logs", "Unable to create log directory: /proc/no-such-place/logs"},
        {"Scrivana", "THE_DATABASE", nullptr, "Missing registry entry: [THE_DATABASE], aborting..."},
        {"Scrivana", "PROGRAM_DIRECTORY", nullptr, "Missing registry entry: [PROGRAM_DIRECTORY], aborting..."},
        {"Scrivana", "AttachmentsDirectory", nullptr, "Missing registry entry: [AttachmentsDirectory], aborting..."},
        {"Scrivana", "AttachmentsDirectory", "/proc/no-such-place/att", "Unable to create attachments directory: /proc/no-such-place/att"},
        {"Scrivana", "THE_DATABASE", "/tmp/elsewhere/other.mdb", "Can't find System Security file. Exiting initialization."},
    };
    // A log folder that cannot be made is one the user's own cannot stand in for either.
    QTemporaryDir noData;
    QFile blocker(noData.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8());
    for (const auto& c : cases) {
        QString was;
        const bool had = platform::settings::machineGet(c.app, c.name, was);
        if (c.value)
            platform::settings::machinePut(c.app, c.name, c.value);
        else
            platform::settings::machineRemove(c.app, c.name);
        ui::clearTranscript();
        pagewright::Wizard w(gVars->Connection());
        EXPECT_TRUE(w.hasUnloaded()) << c.name;
        EXPECT_EQ(pagewright::frmWizard::existing(), nullptr) << c.name;
        EXPECT_TRUE(stest::transcriptText().contains(c.expected)) << c.name << "\n"
                                                                   << stest::transcriptText().toStdString();
        // The wizard's own log settings missing: its one box, nothing from the
        // host's log (which is open) before it, nothing written there.
        if (QString(c.app) == "Pagewright") {
            ASSERT_EQ(ui::transcript().size(), 1) << c.name << "\n" << stest::transcriptText().toStdString();
            EXPECT_TRUE(ui::transcript().first().startsWith("MsgBox\tScrivana Installation Error\t")) << c.name;
            EXPECT_FALSE(env->logText().contains("unable to read the registry")) << c.name;
        }
        EXPECT_FALSE(pagewright::wizardLogIsOpen()) << c.name;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (had)
            platform::settings::machinePut(c.app, c.name, was);
    }
    qputenv("XDG_DATA_HOME", dataHome);
    // Put back, the wizard starts.
    auto w = env->start();
    EXPECT_FALSE(w->hasUnloaded());
    ASSERT_NE(pagewright::frmWizard::existing(), nullptr);
}

// File > Pagewright on a further workstation whose practice share went: the
// machine settings name the practice's database and the wizard's log at the
// share's path, now an empty folder or one that holds no more than an empty
// Database folder, and the attachments there or elsewhere. The wizard says
// the practice folder by name, as a share that may not be mounted, and
// unloads; nothing is made in the folder, and its log is the user's own.
TEST_P(WizardStart, APracticeFolderThatIsAnEmptyMountPointIsSaidAndNothingIsMadeInIt)
{
    const struct {
        const char* what;
        bool databaseFolder;      // an empty Database folder at the share's path
        bool attachmentsThere;    // else in a folder of their own
    } situations[] = {
        {"an empty mount point", false, true},
        {"an empty Database folder, the attachments elsewhere", true, false},
    };
    for (const auto& situation : situations) {
        SCOPED_TRACE(situation.what);
        QTemporaryDir ws;
        const QString mountPoint = ws.path() + "/mnt/practice";
        ASSERT_TRUE(QDir().mkpath(situation.databaseFolder ? mountPoint + "/Database" : mountPoint));
        ASSERT_TRUE(QDir().mkpath(ws.path() + "/attachments"));
        const struct {
            const char* app;
            const char* name;
            QString value;
        } values[] = {{"Scrivana", "THE_DATABASE", mountPoint + "/Database/scrivmain.mdb"},
                      {"Scrivana", "AttachmentsDirectory",
                       situation.attachmentsThere ? mountPoint + "/Attachments" : ws.path() + "/attachments"},
                      {"Pagewright", "LogFileDirectory", mountPoint + "/Logs"}};
        QStringList were;
        for (const auto& v : values) {
            QString was;
            platform::settings::machineGet(v.app, v.name, was);
            were << was;
            ASSERT_TRUE(platform::settings::machinePut(v.app, v.name, v.value));
        }
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (ws.path() + "/data").toUtf8());
        ui::clearTranscript();
        {
            pagewright::Wizard w(gVars->Connection());
            EXPECT_TRUE(w.hasUnloaded());
        }
        EXPECT_EQ(pagewright::frmWizard::existing(), nullptr);
        EXPECT_EQ(ui::transcript(),
                  QStringList{"MsgBox.Critical\tbGetDefaults\tThe practice folder " + mountPoint +
                              " is not there on this workstation: it does not hold the practice (its Database folder "
                              "and workgroup file KZV1.MDW). If it is a network share, the share may not be "
                              "mounted.\tOK\tOK"});
        EXPECT_EQ(QDir(mountPoint).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  situation.databaseFolder ? QStringList{"Database"} : QStringList());
        if (situation.databaseFolder)
            EXPECT_TRUE(QDir(mountPoint + "/Database").isEmpty());
        EXPECT_EQ(QDir(ws.path() + "/data/scrivana/logs").entryList({"QF*.LOG"}, QDir::Files).size(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qputenv("XDG_DATA_HOME", dataHome);
        for (int i = 0; i < 3; ++i)
            platform::settings::machinePut(values[i].app, values[i].name, were[i]);
    }
    // Put back, the wizard starts.
    auto w = env->start();
    EXPECT_FALSE(w->hasUnloaded());
}

TEST_P(WizardStart, TheWorkgroupFileIsBesideTheProgramForAnotherDatabaseName)
{
    const struct {
        const char* path;
        QString expected;
    } cases[] = {
        {"/srv/practice/Database/scrivmain.mdb", "/srv/practice/KZV1.MDW"},
        {"/srv/practice/DATABASE/SCRIVMAIN.MDB", "/srv/practice/KZV1.MDW"},
        {"/srv/practice/Database/other.mdb", QDir(QCoreApplication::applicationDirPath()).filePath("KZV1.MDW")},
        {"/srv/practice/myDatabase/scrivmain.mdb", QDir(QCoreApplication::applicationDirPath()).filePath("KZV1.MDW")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workgroupFileFor(c.path), c.expected) << c.path;
}

TEST_P(WizardStart, PropertiesOneWindowAndBothLogs)
{
    // An attachments folder an older version left open to everyone is the practice's alone after the start.
    ASSERT_TRUE(QFile::setPermissions(env->inst->attachmentsDir(), QFile::ReadOwner | QFile::WriteOwner |
                                                                      QFile::ExeOwner | QFile::ReadOther |
                                                                      QFile::ExeOther));
    auto first = env->start();
    ASSERT_FALSE(first->hasUnloaded());
    EXPECT_FALSE(QFile::permissions(env->inst->attachmentsDir()) & (QFile::ReadOther | QFile::ExeOther));
    first->setProgDir("/opt/scrivana/prog");
    EXPECT_EQ(first->ProgDir(), "/opt/scrivana/prog");
    EXPECT_EQ(pagewright::gszHelpDir, "/opt/scrivana/prog");
    EXPECT_EQ(first->UserName(), env->inst->userName());
    EXPECT_EQ(pagewright::gszLetterheadUser, env->inst->userName());
    const QString helpBefore = pagewright::gszHelpDir;
    first->setSharedDir("/somewhere/else");
    EXPECT_EQ(pagewright::gszHelpDir, helpBefore);
    EXPECT_EQ(first->ProgDir(), "/opt/scrivana/prog");

    // Both logs are open at once, each in its own file.
    EXPECT_TRUE(logIsOpen());
    EXPECT_TRUE(pagewright::wizardLogIsOpen());
    EXPECT_TRUE(env->wizardLogText().contains("database successfully opened"));
    EXPECT_FALSE(env->logText().contains("database successfully opened"));

    // A second wizard binds to the same window and relays its events too.
    pagewright::Wizard second(gVars->Connection());
    EXPECT_EQ(second.window(), first->window());
    QSignalSpy a(first.get(), &pagewright::Wizard::SystemException), b(&second, &pagewright::Wizard::SystemException);
    first->window()->SendEvent("Margins Changed");
    ASSERT_EQ(a.count(), 1);
    ASSERT_EQ(b.count(), 1);
    EXPECT_EQ(b.at(0).at(0).toString(), "Margins Changed");

    QSignalSpy ua(first.get(), &pagewright::Wizard::WizardUnload), ub(&second, &pagewright::Wizard::WizardUnload);
    first->window()->cmdNav[1]->click();  // Close
    EXPECT_EQ(ua.count(), 1);
    EXPECT_EQ(ub.count(), 1);
    EXPECT_FALSE(pagewright::wizardLogIsOpen());
    EXPECT_TRUE(logIsOpen());  // the host's log stays open
}

INSTANTIATE_TEST_SUITE_P(Databases, WizardStart, ::testing::Values(0, 1));

}  // namespace
