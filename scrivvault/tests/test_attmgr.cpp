#include <QSettings>

#include "VaultTestEnv.h"
#include "frmAbout.h"
#include "help.h"
#include "mainModule_files.h"

using namespace vault;

using vaulttest::Env;

class AttMgr : public ::testing::TestWithParam<int> {};

// Log-on orders: how many times a log-on opens a new connection.
TEST_P(AttMgr, LogOnOrders)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    const QString user = env.inst->userName(), pw = env.inst->password();
    CKZVAttMgr mgr;
    ASSERT_FALSE(mgr.isUnloaded());
    // Before any log-on a selection does nothing.
    mgr.PatientSelect("A-1");
    EXPECT_FALSE(gConnection);

    struct Step {
        char what;  // 'u' user, 'p' password
        QString text;
        bool newLogOn;
    };
    const QList<Step> steps = {
        {'u', user, false}, {'p', pw, true},   // the usual order
        {'p', pw, false},                      // the same password again: nothing
        {'u', user, false}, {'p', pw, true},   // Username forgets it: the same password logs on again
        {'u', user, false}, {'p', "quiet_lanterns7", false},  // the old placeholder is no password
    };
    for (int i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const platform::db::Connection* before = gConnection.get();
        if (s.what == 'u')
            mgr.setUsername(s.text);
        else
            mgr.setPassword(s.text);
        if (s.newLogOn) {
            EXPECT_NE(gConnection.get(), before) << "step " << i;
            ASSERT_TRUE(gConnection && gConnection->isOpen()) << "step " << i;
        } else if (s.what == 'u' || i < 6) {
            EXPECT_EQ(gConnection.get(), before) << "step " << i;
        }
    }
    // The last step tried the placeholder as a password: refused, the window gone.
    EXPECT_TRUE(mgr.isUnloaded());
    EXPECT_FALSE(gConnection);
    // Passwords are never written to the log or shown.
    EXPECT_FALSE(env.vaultLogText().contains(pw));
    for (const QString& line : ui::transcript())
        EXPECT_FALSE(line.contains(pw)) << line.toStdString();
}

TEST_P(AttMgr, AWrongPasswordShowsTheEngineErrorUnloadsAndLeavesNoConnection)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    CKZVAttMgr mgr;
    int unloads = 0, modified = 0;
    QObject::connect(&mgr, &CKZVAttMgr::AttMgrUnload, [&] { ++unloads; });
    QObject::connect(&mgr, &CKZVAttMgr::DocumentModified, [&] { ++modified; });
    mgr.setUsername(env.inst->userName());
    mgr.setPassword("not-the-password");
    EXPECT_EQ(unloads, 1);  // raised inside the call
    EXPECT_TRUE(mgr.isUnloaded());
    EXPECT_FALSE(gConnection);
    EXPECT_FALSE(gRecordConnection);
    const QStringList t = ui::transcript();
    ASSERT_FALSE(t.isEmpty());
    EXPECT_TRUE(t.last().startsWith("MsgBox\tScrivVault\tError: ")) << t.last().toStdString();
    EXPECT_FALSE(t.last().contains("not-the-password"));
    // An unloaded object's members do nothing.
    mgr.setUsername(env.inst->userName());
    mgr.setPassword(env.inst->password());
    mgr.PatientSelect("X");
    EXPECT_FALSE(gConnection);
    EXPECT_EQ(unloads, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(modified, 0);
}

TEST_P(AttMgr, ExitReleasesTheConnectionAndClosesTheLog)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    ASSERT_TRUE(gConnection && gConnection->isOpen());
    EXPECT_TRUE(vaultLog().isOpen());
    EXPECT_FALSE(programLog().isOpen());  // the host's log is not the manager's
    EXPECT_TRUE(env.vaultLogText().contains("frmMain::Form_Load: ScrivVault version "));
    w->cmdExit->click();
    EXPECT_EQ(env.unloads, 1);
    EXPECT_FALSE(gConnection);
    EXPECT_FALSE(vaultLog().isOpen());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(env.mgr->mainWindow());
}

INSTANTIATE_TEST_SUITE_P(Vault, AttMgr, ::testing::Values(0, 1), vaulttest::kindName);

// Each start-up failure: its box, and AttMgrUnload after the host's call (queued).
struct StartFailure {
    const char* name;
    const char* app;
    const char* key;   // removed; empty: changed by `value`
    const char* value;
    const char* expected;  // a transcript line holds this
};

class StartUp : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StartUp, EachFailureIsShownAndTheUnloadComesAfterCreation)
{
    const StartFailure c = GetParam();
    Env env(0);
    VAULT_REQUIRE(env);
    {
        QSettings m(env.inst->machineSettingsFile(), QSettings::IniFormat);
        m.beginGroup(c.app);
        if (QString(c.value).isEmpty())
            m.remove(c.key);
        else
            m.setValue(c.key, c.value);
        m.endGroup();
    }
    if (QString(c.name) == "workgroup")
        QFile::remove(env.inst->workgroupPath());
    if (QString(c.name) == "imaging")
        frmMain::imagingCheck() = [] { return false; };
    int unloads = 0;
    auto mgr = std::make_unique<CKZVAttMgr>();
    QObject::connect(mgr.get(), &CKZVAttMgr::AttMgrUnload, [&] { ++unloads; });
    EXPECT_TRUE(mgr->isUnloaded());
    EXPECT_EQ(unloads, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(unloads, 1);
    const QString t = ui::transcript().join("\n");
    EXPECT_TRUE(t.contains(c.expected)) << t.toStdString();
    EXPECT_FALSE(gConnection);
    EXPECT_FALSE(vaultLog().isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Vault, StartUp,
    ::testing::Values(
        StartFailure{"loglevel", "ScrivVault", "LogLevel", "",
                     "Scrivana Installation Error\tThe Scrivana Attachment Manager has not been properly\\ninstalled, "
                     "and will now abort.  Please re-run the setup program.\\n\\n                      Missing "
                     "[LogLevel] registry entry."},
        StartFailure{"database", "Scrivana", "THE_DATABASE", "",
                     "bGetDefaults\tMissing registry entry: [THE_DATABASE], aborting..."},
        StartFailure{"program", "Scrivana", "PROGRAM_DIRECTORY", "",
                     "bGetDefaults\tMissing registry entry: [PROGRAM_DIRECTORY], aborting..."},
        StartFailure{"attachments", "Scrivana", "AttachmentsDirectory", "",
                     "bGetDefaults\tMissing registry entry: [AttachmentsDirectory], aborting..."},
        StartFailure{"workgroup", "Scrivana", "Unused", "x", "ScrivVault\tCan't find System Security file. Exiting setup."},
        StartFailure{"imaging", "Scrivana", "Unused", "x",
                     "Attachment Manager Error\tScrivana Attachment Manager uses the imaging component, "
                     "which\\nwas not found on your system.  Please reinstall Scrivana."}),
    [](const auto& info) { return std::string(info.param.name); });

// An attachments folder the machine settings name that is not there (the
// path of the computer the settings were copied from, whether its parent is
// there or not) is never made anew on this computer's disk: the manager
// starts, logs on, and says the folder with its name once logged on; its
// search still works.
TEST(VaultStart, AMissingAttachmentsFolderIsSaidAndNotMade)
{
    Env env(0);
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    const QString base = QFileInfo(env.inst->root()).path();
    for (const QString& folder : {base + "/Attachments", base + "/first-computer/practice/Attachments"}) {
        SCOPED_TRACE(folder.toStdString());
        platform::settings::machinePut("Scrivana", "AttachmentsDirectory", folder);
        ui::clearTranscript();
        frmMain* w = env.start();
        ASSERT_TRUE(w && !env.mgr->isUnloaded()) << ui::transcript().join("\n").toStdString();
        EXPECT_EQ(ui::transcript(),
                  QStringList{"MsgBox.Exclamation\tScrivVault\t" + ui::escapeField(missingAttachmentsFolderText(folder)) +
                              "\tOK\tOK"});
        EXPECT_TRUE(env.vaultLogText().contains("bGetDefaults: The attachments folder [" + folder + "] is not there"));
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_FALSE(QFileInfo::exists(base + "/first-computer"));
        env.mgr->PatientSelect("A-1");
        EXPECT_TRUE(w->cmdNew->isEnabled());
        w->cmdExit->click();
        env.mgr.reset();
        vaulttest::closeManagerWindow();
    }
}

TEST(VaultStart, AMissingLastLogOnIsOnlyNotedAndTheHostsLogStaysApart)
{
    Env env(0);
    VAULT_REQUIRE(env);
    {
        QSettings m(env.inst->machineSettingsFile(), QSettings::IniFormat);
        m.remove("Scrivana/LastUserLogin");
    }
    QString reason;
    ASSERT_FALSE(bLogInit("Scrivana", "RA", reason));  // the host's own log
    // An attachments folder an older version left open to everyone is the practice's alone after the start.
    ASSERT_TRUE(QFile::setPermissions(env.inst->attachmentsDir(), QFile::ReadOwner | QFile::WriteOwner |
                                                                      QFile::ExeOwner | QFile::ReadOther |
                                                                      QFile::ExeOther));
    frmMain* w = env.start();
    ASSERT_TRUE(w && !env.mgr->isUnloaded());
    EXPECT_FALSE(QFile::permissions(env.inst->attachmentsDir()) & (QFile::ReadOther | QFile::ExeOther));
    const QString log = env.vaultLogText();
    EXPECT_EQ(log.count("LastUserLogin"), 1);
    EXPECT_TRUE(log.contains("bGetDefaults: Missing registry entry: [LastUserLogin], continuing..."));
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(programLog().isOpen());
    EXPECT_NE(programLog().filePath(), vaultLog().filePath());
    w->cmdExit->click();
    EXPECT_TRUE(programLog().isOpen());  // the manager closed only its own
    ::vLogClose();
}

TEST(VaultStart, HelpTopicAndAboutBoxLines)
{
    Env env(0);
    VAULT_REQUIRE(env);
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    w->mnuHelpContents->trigger();
    w->mnuHelpIndex->trigger();
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 2);
    for (const QString& line : t)
        EXPECT_TRUE(line.startsWith("Help\tAttachment Manager\t44 attachments.html")) << line.toStdString();
    frmAbout about;
    EXPECT_EQ(about.lblLogoVersion->text(), "Version " + vaultVersion());
    EXPECT_TRUE(about.txtDetails->isHidden());
    about.imgKZVLogo_Click();
    const QStringList lines = about.txtDetails->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("Image files: libtiff, version 4."));
    EXPECT_TRUE(lines[1].startsWith("Scanning: SANE, version 1."));
    EXPECT_EQ(lines[2], "Printing: Qt, version " + QString(qVersion()));
    about.imgKZVLogo_Click();  // a second click changes nothing
    EXPECT_EQ(about.txtDetails->toPlainText().split('\n'), lines);
}
