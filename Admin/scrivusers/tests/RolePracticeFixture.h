// A server practice made by a role that may create databases and roles, as
// the user manager's tests of that role and of the practice's account
// functions have it: the practice is this process's, the user manager logs
// on as its administrator, and the roles a test made go at its end.
#pragma once

#include "PasswordRolePractice.h"
#include "UsersFixture.h"

namespace userstest {

inline bool logsOnToServer(const QString& role, const QString& password)
{
    platform::db::Connection cn;
    return cn.openServer(dbtest::serverLink("postgres"), role, password);
}

class RolePracticeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        if (!dbtest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        ui::clearScript();
        ui::clearTranscript();
        ui::setScriptedAnswers({});
        practice = std::make_unique<testinst::PasswordRolePractice>();
        ASSERT_TRUE(practice->ok()) << practice->error.toStdString();
        practice->applyToThisProcess();
    }
    void TearDown() override
    {
        if (adminForm())
            delete adminForm();
        vCloseDatabase();
        ui::clearScript();
        for (const QString& r : extraRoles)
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(r));
    }
    // The user manager's log-on as the practice's administrator.
    bool logOnAsAdministrator()
    {
        gProgramDir = practice->programDir();
        gTheDatabase = practice->databasePath();
        gWorkgroupFile = practice->workgroupPath();
        gSpeechEnabled = false;
        gUserName = practice->user;
        gPassword = testinst::PasswordRolePractice::kUserPassword;
        return OpenKZVDatabaseQuietly(nullptr);
    }
    std::unique_ptr<testinst::PasswordRolePractice> practice;
    QStringList extraRoles;
};

}  // namespace userstest
