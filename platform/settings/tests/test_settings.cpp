#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "settings.h"

namespace {
struct SettingsEnv : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
        qputenv("SCRIVANA_USER_SETTINGS", (dir.path() + "/user").toUtf8());
    }
};
}  // namespace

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
