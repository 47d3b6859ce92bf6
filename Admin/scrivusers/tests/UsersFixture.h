#pragma once
// A test installation on SQLite or PostgreSQL with the user manager's
// process state pointed at it, and helpers to log on and open the window.
#include <QApplication>
#include <QSettings>
#include <QSqlQuery>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

#include "DbTestEnv.h"
#include "ServerRoles.h"
#include "TestInstallation.h"
#include <QUuid>
#include "UsrMgrModule.h"
#include "frmAdmin.h"
#include "frmLogin.h"
#include "settings.h"
#include "ui.h"

namespace userstest {

inline int& argcStore()
{
    static int argc = 1;
    return argc;
}

inline void ensureApp()
{
    static char name[] = "test_scrivusers";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argcStore(), argv);
    QApplication::setQuitOnLastWindowClosed(false);
}

inline std::string kindName(const ::testing::TestParamInfo<dbtest::Kind>& info)
{
    return dbtest::kindName(info.param);
}

class UsersTest : public ::testing::TestWithParam<dbtest::Kind> {
protected:
    void SetUp() override
    {
        ensureApp();
        if (GetParam() == dbtest::Kind::PostgreSQL && !dbtest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        ui::clearScript();
        ui::clearTranscript();
        ui::setScriptedAnswers({});
    }
    void TearDown() override
    {
        if (adminForm())
            delete adminForm();
        if (loginForm())
            delete loginForm();
        vCloseDatabase();
        ui::clearScript();
    }
    bool isServer() const { return GetParam() == dbtest::Kind::PostgreSQL; }

    // An installation whose user is an administrator unless said otherwise.
    testinst::TestInstallation& install(bool admin = true)
    {
        testinst::Options o;
        o.kind = isServer() ? testinst::Kind::PostgreSQL : testinst::Kind::SQLite;
        o.userIsAdmin = admin;
        mInst = std::make_unique<testinst::TestInstallation>(o);
        EXPECT_TRUE(mInst->ok()) << mInst->error().toStdString();
        mInst->applyToThisProcess();
        return *mInst;
    }
    testinst::TestInstallation& inst() { return *mInst; }

    // Points the process state at the installation and logs on with an account.
    bool logOn(const QString& user, const QString& password)
    {
        gProgramDir = inst().programDir();
        gTheDatabase = inst().databasePath();
        gWorkgroupFile = inst().workgroupPath();
        gSpeechEnabled = false;
        gUserName = user;
        gPassword = password;
        return OpenKZVDatabaseQuietly(nullptr);
    }
    // Selects the tab at a position (1-based) as the operator does: a click
    // on it in the strip, which must show it.
    void clickTab(frmAdmin* w, int position)
    {
        QTabBar* bar = w->TabStrip1;
        ASSERT_TRUE(bar->isVisible());
        const QRect r = bar->tabRect(position - 1);
        ASSERT_TRUE(bar->rect().contains(r)) << "tab " << position << " not shown in the strip";
        QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
        // What the click posts (a scroll bar shown for the text a box got) runs before anyone looks.
        QCoreApplication::processEvents();
    }
    // The window, as OpenAdminForm opens it, for the fixture's user.
    frmAdmin* openWindow()
    {
        EXPECT_TRUE(logOn(inst().userName(), inst().password()));
        OpenAdminForm();
        EXPECT_NE(adminForm(), nullptr);
        return adminForm();
    }
    // A second account made directly in the store.
    void makeAccount(const QString& name, const QString& password, const QStringList& groups)
    {
        auto cn = inst().connectAsAdmin();
        ASSERT_TRUE(cn && cn->isOpen());
        auto store = platform::db::AccountStore::forConnection(*cn);
        ASSERT_TRUE(store);
        store->grantGroupRights(cn->tables());
        ASSERT_TRUE(store->createAccount(name, password, groups)) << store->lastError().toStdString();
        mExtraRoles << name;
    }
    // A unique account name (server roles are shared by the whole server).
    QString uniqueName(const QString& base) const
    {
        return isServer() ? base + "_" + QUuid::createUuid().toString(QUuid::Id128).left(8) : base;
    }
    QStringList transcriptTexts() const
    {
        QStringList out;
        for (const QString& line : ui::transcript())
            out << line.section('\t', 2, 2);
        return out;
    }
    ~UsersTest() override
    {
        if (isServer())
            for (const QString& r : mExtraRoles)
                dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(r));
    }
    QStringList mExtraRoles;
    std::unique_ptr<testinst::TestInstallation> mInst;
};

}  // namespace userstest
