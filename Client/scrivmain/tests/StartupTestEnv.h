#pragma once
#include <QApplication>
#include <QFontDatabase>
#include <QTimer>
#include <functional>
// A test installation applied to this process, with the main program's
// process-wide values reset and the boxes scripted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <memory>

#include "AppInfo.h"
#include "Globals.h"
#include "TestInstallation.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
#include "startup/cUser.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/frmAvelline.h"
#include "startup/frmDragonPreload.h"
#include "startup/frmLogin.h"
#include "startup/mainModule.h"
#include "ui.h"

namespace stest {

inline testinst::Kind instKind(int k) { return k == 0 ? testinst::Kind::SQLite : testinst::Kind::PostgreSQL; }
inline bool serverAvailable() { return !qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty(); }

inline void resetProcessValues()
{
    frmLogin::unload();
    frmAvelline::unload();
    frmDragonPreload::unload();
    if (gMainWindow) {
        delete gMainWindow.data();
        gMainWindow = nullptr;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gVars.reset();
    gCurrentUser.reset();
    gCurrentPatient.reset();
    gEditPatient.reset();
    gPatientConnection.reset();
    gOutsideDB = false;
    gPatientTable.clear();
    gDemoPromptClosed = false;
    gMainWindowLoadCount = 0;
    gDebugging = false;
    gDragonEnabled = false;
    gDragonReady = false;
    gProgramDir.clear();
    gSharedDir.clear();
    gTheDatabase.clear();
    gWorkgroupFile.clear();
    gServerName.clear();
    gShareName.clear();
    gNetworkOption = 0;
    resetProgramEnding();
    ui::clearTranscript();
    ui::setScriptedAnswers({});
}

// The connection of an account made the main one, as a log-on does.
inline void logOnWith(const std::shared_ptr<platform::db::Connection>& cn, const QString& user)
{
    gVars = std::make_shared<CKZVVars>();
    gVars->setConnection(cn);
    gCurrentUser = std::make_shared<cUser>();
    gCurrentUser->LoadUser(user);
    // A font this machine has, so that the main window's load asks nothing.
    if (!bFontExists(gCurrentUser->EditorFontName(), "Screen"))
        gCurrentUser->setEditorFontName(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

struct Env {
    std::unique_ptr<testinst::TestInstallation> inst;
    explicit Env(testinst::Options o = {})
    {
        inst = std::make_unique<testinst::TestInstallation>(o);
        if (!inst->ok())
            return;
        inst->applyToThisProcess();
        setupApplicationInfo();
        resetProcessValues();
        QString reason;
        bLogInit("Scrivana", "RA", reason);
    }
    ~Env()
    {
        resetProcessValues();
        vLogClose();
    }
    bool ok() const { return inst && inst->ok(); }
    QString error() const { return inst ? inst->error() : QString(); }

    // The connection of the installation's user, made the main one (as a log-on does).
    void logOnDirectly()
    {
        logOnWith(std::shared_ptr<platform::db::Connection>(inst->connectAsUser().release()), inst->userName());
    }
    QString userSetting(const QString& key) const { return GetSetting("scrivmain.exe", "Startup", key, "<none>"); }
    QString machineValue(const QString& key) const
    {
        QString v;
        return platform::settings::machineGet("Scrivana", key, v) ? v : QString("<none>");
    }
    QString logText() const
    {
        QFile f(logFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString errLogText() const
    {
        QFile f(appinfo::errorLogPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// The installation's administrator on the database of the current log-on, for
// fixture rows of definition tables, which only the Admins group may write on a server.
inline std::unique_ptr<platform::db::Connection> adminConnection()
{
    QString user = "Admin", password;
    platform::settings::machineGet("Scrivana", "AdminUser", user);
    platform::settings::machineGet("Scrivana", "AdminPassword", password);
    auto cn = std::make_unique<platform::db::Connection>();
    const auto& current = gVars->Connection();
    cn->open(current->databasePath(), current->workgroupPath(), user, password);
    return cn;
}

// One transcript line as the ui layer writes it.
inline QString line(const QString& kind, const QString& title, const QString& text, const QString& buttons,
                    const QString& answer)
{
    return QStringList{kind, title, ui::escapeField(text), buttons, answer}.join('\t');
}

inline QString transcriptText() { return ui::transcript().join("\n"); }

// Runs the step once a modal window is up (a window's load may let events
// run before its box or dialog is shown).
inline void whenModal(std::function<void()> step)
{
    auto* t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, step] {
        if (!QApplication::activeModalWidget())
            return;
        t->stop();
        t->deleteLater();
        step();
    });
    t->start();
}

}  // namespace stest

#define STEST_REQUIRE(env)                                                                   \
    do {                                                                                     \
        if (!(env).ok())                                                                     \
            FAIL() << "test installation: " << (env).error().toStdString();                  \
    } while (0)

#define STEST_SKIP_WITHOUT_SERVER(k)                                                         \
    if ((k) == 1 && !stest::serverAvailable())                                               \
    GTEST_SKIP() << "no PostgreSQL server for this run"
