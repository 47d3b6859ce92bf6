#include <QProcess>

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
    ui::setScriptedAnswers({env.inst->userName(), env.inst->password(), pdf});
    WindowScript s;
    s.when("frmMain", [](QWidget* w) {
        QTimer::singleShot(0, w, [w] { static_cast<frmMain*>(w)->cmdNew->click(); });
    });
    s.when("frmScan", WindowScript::click("cmdFile"));
    s.when("frmMain", WindowScript::click("cmdExit"));
    s.start();
    EXPECT_EQ(runHost({"scrivvaulthost", "--account", "A-1"}), 0);
    EXPECT_TRUE(s.finished()) << s.done();
    EXPECT_EQ(env.attachmentFiles(), QStringList{"P1-" + vaulttest::today() + "-001.pdf"});
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [AttachmentType]='Patient Info'"), 1);
    const QString t = ui::transcript().join("\n");
    EXPECT_TRUE(t.startsWith("LogOn\tScrivVault Log On\t")) << t.toStdString();
    EXPECT_FALSE(t.contains(env.inst->password()));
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
        const testinst::ProgramEnd end =
            testinst::runOnInstallation(*env.inst, QString::fromUtf8(SCRIVVAULTHOST_PATH), c.args,
                                        {.answers = c.answers, .environment = {{"SANE_CONFIG_DIR", env.sane->dir->path()}}});
        EXPECT_TRUE(testinst::endedWith(end, c.code));
        EXPECT_TRUE(end.transcript.contains(c.shown)) << end.transcript.toStdString();
        EXPECT_FALSE(end.transcript.contains("wrong-password"));
    }
    {
        SCOPED_TRACE("the practice's database gone before the log-on");
        const QString moved = env.inst->databasePath() + ".away";
        ASSERT_TRUE(QFile::rename(env.inst->databasePath(), moved));
        const testinst::ProgramEnd end = testinst::runOnInstallation(
            *env.inst, QString::fromUtf8(SCRIVVAULTHOST_PATH), {},
            {.answers = {user, env.inst->password()}, .environment = {{"SANE_CONFIG_DIR", env.sane->dir->path()}}});
        EXPECT_TRUE(testinst::endedWith(end, 1));
        ASSERT_TRUE(QFile::rename(moved, env.inst->databasePath()));
    }
}
