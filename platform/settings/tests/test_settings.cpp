#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
struct SettingsEnv : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
        qputenv("SCRIVANA_USER_SETTINGS", (dir.path() + "/user").toUtf8());
    }
};

TEST_F(SettingsEnv, MachineValuesRoundTripPerApplication)
{
    QString v;
    EXPECT_FALSE(platform::settings::machineGet("Scrivana", "THE_DATABASE", v));
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "THE_DATABASE", "/srv/p/Database/scrivmain.mdb"));
    ASSERT_TRUE(platform::settings::machinePut("Pagewright", "LogLevel", "3"));
    ASSERT_TRUE(platform::settings::machineGet("Scrivana", "THE_DATABASE", v));
    EXPECT_EQ(v, "/srv/p/Database/scrivmain.mdb");
    EXPECT_FALSE(platform::settings::machineGet("Scrivana", "LogLevel", v));
    // The file is plain INI, as installers and run.sh write it.
    QFile f(dir.path() + "/machine.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("[Scrivana]"));
    EXPECT_TRUE(text.contains("THE_DATABASE=/srv/p/Database/scrivmain.mdb"));
}

TEST_F(SettingsEnv, UserStoreBySectionWithDefaultsAndDeletion)
{
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "SERVER_NAME", "dflt"), "dflt");
    SaveSetting("scrivmain.exe", "Startup", "SERVER_NAME", "SERVER1");
    SaveSetting("scrivmain.exe", "Startup", "SHARE_NAME", "DATA");
    SaveSetting("scrivmain.exe", "frmeditor", "Left", "10");
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "SERVER_NAME"), "SERVER1");
    EXPECT_EQ(GetSetting("Wizards", "Startup", "SERVER_NAME"), "");
    EXPECT_EQ(GetAllSettingKeys("scrivmain.exe", "Startup").size(), 2);
    DeleteSetting("scrivmain.exe", "Startup", "SHARE_NAME");
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "SHARE_NAME", "gone"), "gone");
    DeleteSetting("scrivmain.exe", "Startup");
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "SERVER_NAME", "gone"), "gone");
    EXPECT_EQ(GetSetting("scrivmain.exe", "frmeditor", "Left"), "10");
}

namespace {
unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0xffffu;
}
}  // namespace

// The machine file holds secrets: owner-only when written anew and when an
// older, wider file is written again; group-readable only for the named group.
TEST_F(SettingsEnv, MachineFileIsPrivate)
{
    const QString file = dir.path() + "/machine.ini";
    const mode_t old = ::umask(0022);
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "AdminPassword", "x1"));
    EXPECT_EQ(modeOf(file), 0600u);
    ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), 0644), 0);
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "EXTERNAL_DB_PASSWORD", "x2"));
    EXPECT_EQ(modeOf(file), 0600u);

    const struct group* own = ::getgrgid(::getgid());
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "FileGroup", QString::fromLocal8Bit(own->gr_name)));
    EXPECT_EQ(modeOf(file), 0640u);
    const QString data = dir.path() + "/data.mdb";
    ASSERT_TRUE(platform::settings::createPrivateFile(data));
    EXPECT_EQ(modeOf(data), 0640u);
    // A group that does not exist is reported, never ignored.
    EXPECT_FALSE(platform::settings::machinePut("Scrivana", "FileGroup", "no-such-group-scriv"));
    QString why;
    EXPECT_FALSE(platform::settings::createPrivateFile(dir.path() + "/other.mdb", &why));
    EXPECT_TRUE(why.contains("no-such-group-scriv"));
    ::umask(old);
}

}  // namespace
