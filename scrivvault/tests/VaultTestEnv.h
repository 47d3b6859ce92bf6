/*
 * Builds a fresh practice for each test, runs the attachment manager on it and takes both down
 * again. An Env applies its installation's settings to the process, clears what an earlier test
 * left and opens a connection for test data; start() then logs the manager on, and its signals are
 * counted. A WindowScript, started before the call that opens a modal window, answers it from a
 * timer. The application object, the settings and the manager's globals are shared by the whole
 * process, so one Env must be gone before the next is made.
 */
#pragma once
// A test installation for the attachment manager: settings applied to this
// process, boxes scripted, SANE's test device only, the manager's globals
// fresh; patients added by hand; a script that answers the modal windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTreeWidget>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "Attachment.h"
#include "CKZVAttMgr.h"
#include "Connection.h"
#include "Globals.h"
#include "SaneTestConfig.h"
#include "Scanner.h"
#include "TestInstallation.h"
#include "cPatient.h"
#include "frmMain.h"
#include "modLogs.h"
#include "settings.h"
#include "ui.h"

using namespace vault;

namespace vaulttest {

inline QApplication& app()
{
    // QApplication keeps references to argc and argv for as long as it lives, so they are static
    // as well.
    static int argc = 1;
    static char arg0[] = "test_scrivvault";
    static char* argv[] = {arg0, nullptr};
    // Never destroyed: tearing it down in the exit handlers, after QtTest's input devices, crashes.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

inline testinst::Kind kindOf(int k) { return k == 0 ? testinst::Kind::SQLite : testinst::Kind::PostgreSQL; }
// Tests on PostgreSQL run only where this variable names a server; unset and empty count the same.
inline bool serverAvailable() { return !qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty(); }
inline std::string kindName(const ::testing::TestParamInfo<int>& info)
{
    return info.param == 0 ? "SQLite" : "PostgreSQL";
}

inline QString today() { return QLocale::c().toString(QDate::currentDate(), "yyyyMMdd"); }

inline void closeManagerWindow()
{
    if (frmMain* w = frmMain::existing()) {
        w->unload();
        delete w;
    }
    // Objects handed to deleteLater wait for an event loop, which may not run between tests; this
    // destroys them now, before the globals are reset.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Env {
    // Declared first and so destroyed last, after the connection and the manager that use it.
    std::unique_ptr<testinst::TestInstallation> inst;
    std::unique_ptr<sanetest::Config> sane;
    std::unique_ptr<platform::db::Connection> admin;  // the test's own connection, for setting rows up
    std::unique_ptr<CKZVAttMgr> mgr;
    int modified = 0;
    int unloads = 0;

    explicit Env(int kind = 0, const QMap<QString, QString>& saneConf = {}, int saneDevices = 1)
    {
        app();
        testinst::Options o;
        o.kind = kindOf(kind);
        inst = std::make_unique<testinst::TestInstallation>(o);
        // Leaves admin null, so ok() is false and error() has the reason; the destructor copes
        // with the members not made.
        if (!inst->ok())
            return;
        inst->applyToThisProcess();
        sane = std::make_unique<sanetest::Config>(saneConf, saneDevices);
        // The old window goes while the globals it may use are still there; only then are they
        // reset.
        closeManagerWindow();
        resetVaultGlobals();
        // Replaces the check for the whole process; the destructor does not put the former one
        // back.
        frmMain::imagingCheck() = [] { return true; };
        ui::clearTranscript();
        ui::setScriptedAnswers({});
        admin = inst->connectAsUser();
    }
    ~Env()
    {
        // The manager goes before its window and the globals, and the test's connection closes
        // before the installation is removed with the members.
        mgr.reset();
        closeManagerWindow();
        resetVaultGlobals();
        admin.reset();
        ui::clearScript();
    }
    bool ok() const { return inst && inst->ok() && admin && admin->isOpen(); }
    QString error() const { return inst ? inst->error() + (admin ? admin->lastError() : QString()) : QString(); }

    bool addPatient(const QString& id, const QString& last, const QString& first, const QString& account)
    {
        return admin->execute("INSERT INTO [Patients]([PatientID],[LastName],[FirstName],[AccountNumber]) VALUES(?,?,?,?)",
                              {id, last, first, account});
    }
    qlonglong count(const QString& sql, const QVariantList& params = {})
    {
        return admin->scalar(sql, params).toLongLong();
    }
    QStringList attachmentFiles() const
    {
        return QDir(inst->attachmentsDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Creates the manager and logs on as the installation's user.
    frmMain* start()
    {
        mgr = std::make_unique<CKZVAttMgr>();
        // Connected before the user name and password are set, so signals sent during the log-on
        // are counted too. The handlers hold this Env, which must therefore stay where it is while
        // the manager lives.
        QObject::connect(mgr.get(), &CKZVAttMgr::DocumentModified, [this] { ++modified; });
        QObject::connect(mgr.get(), &CKZVAttMgr::AttMgrUnload, [this] { ++unloads; });
        mgr->setUsername(inst->userName());
        mgr->setPassword(inst->password());
        return mgr->mainWindow();
    }
    QString machineValue(const QString& app, const QString& key)
    {
        QString v;
        // The marker tells a missing value from one stored empty.
        return platform::settings::machineGet(app, key, v) ? v : QString("<none>");
    }
    QString vaultLogText() const
    {
        // Today's log only: on 5 March 2024 it is VT240305.LOG. A file that cannot be opened reads
        // as empty text.
        QFile f(QDir(inst->logDir()).filePath("VT" + QLocale::c().toString(QDate::currentDate(), "yyMMdd") + ".LOG"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Answers modal windows: each step runs once its window (by object name) is
// showing, in order. Actions run from the event loop, so a window they open
// can be answered by the next step.
class WindowScript {
public:
    using Action = std::function<void(QWidget*)>;
    void when(const QString& windowName, Action action) { mSteps.append({windowName, std::move(action)}); }
    void start()
    {
        // The timer also fires inside a modal window's own event loop, which is how a window is
        // answered while the test's call is still blocked. The script must outlive that call.
        QObject::connect(&mTimer, &QTimer::timeout, [this] { poll(); });
        mTimer.start(20);
    }
    bool finished() const { return mNext >= mSteps.size(); }
    // Counts steps begun, not completed, as poll() moves on before it runs the action.
    int done() const { return mNext; }

    // Clicks a child button of the window, later (from the event loop).
    static Action click(const QString& buttonName)
    {
        return [buttonName](QWidget* w) {
            // Tied to w, so the click is dropped if the window is destroyed first. A button that
            // is not found is passed over silently, and the step still counts as done.
            QTimer::singleShot(0, w, [w, buttonName] {
                if (auto* b = w->findChild<QPushButton*>(buttonName))
                    b->click();
            });
        };
    }
    static Action closeWindow()
    {
        return [](QWidget* w) { QTimer::singleShot(0, w, [w] { w->close(); }); };
    }

private:
    void poll()
    {
        // Set while an action runs, so a nested event loop cannot start the next step. An action
        // that opened a modal window directly would block the script here, which is why click()
        // and closeWindow() post their work.
        if (mBusy || finished())
            return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Only the current step's window is looked for; others stay up unanswered. Two steps
            // in a row with the same name can both meet one window if it is still showing at the
            // next tick.
            if (w->isVisible() && w->objectName() == mSteps[mNext].first) {
                mBusy = true;
                // A copy, because an action may add steps with when() and so move the list's
                // contents while it runs.
                Action a = mSteps[mNext].second;
                ++mNext;
                a(w);
                mBusy = false;
                return;
            }
        }
    }
    QList<QPair<QString, Action>> mSteps;
    int mNext = 0;
    bool mBusy = false;
    QTimer mTimer;
};

// A small page file of the given size.
inline bool writeImage(const QString& path, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(Qt::white);
    // Blackens the left half of the top row, x from 0 to 49 for a width of 100, so the page is not
    // one plain colour.
    for (int x = 0; x < w / 2; ++x)
        img.setPixelColor(x, 0, Qt::black);
    // The format follows the path's extension; false when it is unknown or the file cannot be
    // written.
    return img.save(path);
}

}  // namespace vaulttest

// FAIL returns from the function it stands in, so this fits only test bodies and other functions
// returning void.
#define VAULT_REQUIRE(env)                                                                  \
    do {                                                                                    \
        if (!(env).ok())                                                                    \
            FAIL() << "test installation: " << (env).error().toStdString();                 \
    } while (0)

// GTEST_SKIP returns as well; placed before the Env is made, it keeps the test from trying for a
// server installation.
#define VAULT_SKIP_WITHOUT_SERVER(k)                                                        \
    if ((k) == 1 && !vaulttest::serverAvailable())                                          \
    GTEST_SKIP() << "no PostgreSQL server for this run"
