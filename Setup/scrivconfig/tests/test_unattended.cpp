// The real scrivconfig program run unattended from an answers file: every
// page takes its boxes and a button, the transcript shows them without
// passwords; a run killed during the generation leaves nothing behind.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include "ConfigFixture.h"
#include "BuildPaths.h"

using namespace configtest;

namespace {
class UnattendedTest : public ConfigTest {
protected:
    QString data() const { return base() + "/practice"; }
    // A new file installation from the welcome page to the completion prompt.
    void writeAnswers(const QString& completion)
    {
        const QStringList lines{
            "Next >>",                                            // welcome page
            "Create New Database", data(), "File installation",   // page 1: options, folder, kind
            "Admin-pass-42", "Admin-pass-42", "Next >>",          // passwords, button
            "O'Hara Orthopedics", "1 Main St", "Next >>",         // company
            "<Keep>", "Next >>",                                  // patient fields
            "lastName|Surname|text|1|40", "Next >>",              // field options
            "OK",                                                 // "Ready to create database."
            ">> Next >>",                                         // working page: finish
            completion,                                           // "Profile Creation Succeeded."
        };
        QFile f(base() + "/answers.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((lines.join('\n') + '\n').toUtf8());
    }
    void start(QProcess& p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SCRIVANA_UI_ANSWERS", base() + "/answers.txt");
        env.insert("SCRIVANA_UI_TRANSCRIPT", base() + "/transcript.txt");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(SCRIVCONFIG_PATH, {});
    }
    QString transcriptFile() const
    {
        QFile t(base() + "/transcript.txt");
        return t.open(QIODevice::ReadOnly) ? QString::fromUtf8(t.readAll()) : QString();
    }
};
}  // namespace

TEST_F(UnattendedTest, EveryPageTakesItsAnswersAndTheTranscriptHidesPasswords)
{
    makeProgramFolder();
    writeAnswers("No");
    QProcess p;
    start(p);
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString t = transcriptFile();
    EXPECT_EQ(p.exitCode(), 0) << t.toStdString();
    for (const QString& form : {"Database Options", "Company Information", "Fields", "Field Options", "Working"})
        EXPECT_TRUE(t.contains("Form\t" + form + "\t")) << form.toStdString() << "\n" << t.toStdString();
    EXPECT_TRUE(t.contains("txtDataFolder=" + data())) << t.toStdString();
    EXPECT_TRUE(t.contains("txtBusName=O'Hara Orthopedics"));
    EXPECT_TRUE(t.contains("lastName|Surname|text|1|40"));
    EXPECT_TRUE(t.contains("Profile Creation Succeeded."));
    EXPECT_FALSE(t.contains("Admin-pass-42"));
    // The database holds what the pages were given.
    ASSERT_TRUE(QFileInfo::exists(data() + "/Database/scrivmain.mdb")) << t.toStdString();
    platform::db::Connection cn;
    ASSERT_TRUE(cn.open(data() + "/Database/scrivmain.mdb", data() + "/KZV1.MDW", "Admin", "Admin-pass-42"))
        << cn.lastError().toStdString();
    EXPECT_EQ(cn.scalar("SELECT [Value] FROM UserDB WHERE [Key]='businessName'").toString(), "O'Hara Orthopedics");
    EXPECT_EQ(cn.scalar("SELECT fieldCaption FROM DBFields WHERE fieldName='lastName'").toString(), "Surname");
}

TEST_F(UnattendedTest, KillDuringGenerationLeavesNoDatabaseSettingsOrFinish)
{
    makeProgramFolder();
    writeAnswers("No");
    QProcess p;
    start(p);
    // The run builds in a folder of its own; it is killed as soon as that folder holds anything.
    const QString staging = data() + "/Database/.scrivconfig-new";
    QElapsedTimer waited;
    waited.start();
    bool seen = false;
    while (waited.elapsed() < 240000 && p.state() != QProcess::NotRunning) {
        if (!QDir(staging).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) {
            seen = true;
            break;
        }
        QThread::msleep(5);
    }
    ASSERT_TRUE(seen) << transcriptFile().toStdString();
    p.kill();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_FALSE(QFileInfo::exists(data() + "/Database/scrivmain.mdb"));
    EXPECT_FALSE(QFileInfo::exists(data() + "/KZV1.MDW"));
    QString value;
    EXPECT_FALSE(platform::settings::machineGet("Scrivana", "THE_DATABASE", value) && !value.isEmpty());
    EXPECT_FALSE(platform::settings::machineGet("Scrivana", "AdminPassword", value) && !value.isEmpty());
    QSettings user(base() + "/settings/user/scrivmain.exe.ini", QSettings::IniFormat);
    EXPECT_TRUE(user.value("Startup/THE_DATABASE").toString().isEmpty());
    EXPECT_TRUE(user.value("Startup/SERVER_NAME").toString().isEmpty());
    EXPECT_FALSE(transcriptFile().contains("Form\tWorking\t"));
}
