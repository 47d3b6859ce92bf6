#include <QProcess>

#include "HostProgram.h"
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

TEST(VaultHost, TheProgramEndsOnAFailedLogOnAndOnAWrongCommandLine)
{
    Env env(0);
    VAULT_REQUIRE(env);
    QTemporaryDir work;
    const QString answers = work.filePath("answers.txt"), transcript = work.filePath("transcript.txt");
    {
        QFile f(answers);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((env.inst->userName() + "\nwrong-password\n").toUtf8());
    }
    QProcessEnvironment pe = env.inst->environment();
    pe.insert("SCRIVANA_UI_ANSWERS", answers);
    pe.insert("SCRIVANA_UI_TRANSCRIPT", transcript);
    pe.insert("SANE_CONFIG_DIR", env.sane->dir->path());
    pe.insert("QT_QPA_PLATFORM", "offscreen");
    const struct {
        QStringList args;
        int code;
        const char* shown;
    } cases[] = {{{"--account", "A-1"}, 1, "MsgBox\tScrivVault\tError: "},
                 {{"--attachment", "4"}, 2, "--attachment needs the patient's --account."}};
    for (const auto& c : cases) {
        QFile::remove(transcript);
        QProcess p;
        p.setProcessEnvironment(pe);
        p.start(SCRIVVAULTHOST_PATH, c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), c.code) << c.args.join(' ').toStdString();
        QFile t(transcript);
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(t.readAll());
        EXPECT_TRUE(text.contains(c.shown)) << text.toStdString();
        EXPECT_FALSE(text.contains("wrong-password"));
    }
}
