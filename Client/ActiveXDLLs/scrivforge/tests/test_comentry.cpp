// The COM entry's connection, error log, duplicate rows and modal fallback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "CKZVCustomizer.h"
#include "Connection.h"
#include "ForgeTestEnv.h"
#include "ShareMount.h"
#include "frmCustomizer.h"
#include "settings.h"
#include "ui.h"

using namespace scrivforge;

// Each test runs once per database, the parameter being 0 for SQLite and 1 for PostgreSQL.
class ComEntry : public ::testing::TestWithParam<int> {
protected:
    // Runs after the test body, so the local Env is already gone. A customizer window left by a
    // test is shut down here, also when an ASSERT ended the test early.
    void TearDown() override
    {
        if (CKZVCustomizer::window(false)) {
            CKZVCustomizer c;
            c.ShutDown();
        }
        // Objects given to deleteLater() go only when an event loop gets to them, and none runs
        // between tests, so their deletion is forced here.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::setScriptedAnswers({});
    }
};

// The customizer's connection counts as valid only when the host has handed one over and the
// setting names that connection's database. One case meets both conditions and the other three
// each break one.
TEST_P(ComEntry, ConnectionOnlyFromTheHostOnTheNamedDatabase)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    struct Case {
        const char* name;
        QString setting;
        bool host;
        bool valid;
    };
    const QList<Case> cases = {
        {"named and open", env.inst->databasePath(), true, true},
        {"no setting", "", true, false},
        {"another database", env.inst->root() + "/Database/other.mdb", true, false},
        {"no host connection", env.inst->databasePath(), false, false},
    };
    for (const Case& c : cases) {
        SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", c.setting);
        // Both the setting and the host's connection must be in place before the CKZVCustomizer
        // below is made, since the result is read right after its construction.
        Module1::setHostConnection(c.host ? gVars->Connection() : nullptr);
        ui::clearTranscript();
        CKZVCustomizer cz;
        EXPECT_EQ(gCustVars->ConnectionISValid(), c.valid) << c.name;
        // Compared with !c.valid, so the message must appear in each failing case and must be
        // absent in the good one.
        EXPECT_EQ(ui::transcript().join("\n").contains("Unable to open main KZV database."), !c.valid) << c.name;
    }
}

// Checks the form of the log's lines first, then that an ID matching two joined rows gives an
// error result, a message and a log line instead of one of the rows.
TEST_P(ComEntry, ErrorLogLinesAndDuplicateInsertables)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    CKZVCustomizer c;
    // Before UserName is set the line starts with "User " and a second blank.
    gUserName.clear();
    vWriteErrorLog("first");
    c.setUserName("drtest");
    vWriteErrorLog("second");
    // Each line ends with a line break, which would leave an empty last part; skipping empty parts
    // makes the count 2.
    const QStringList lines = env.forgeLog().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // The two blanks are the one after "User" and the one after the empty name. Hours may have one
    // digit, minutes and seconds need two: 9:05:09 AM matches, 9:5:09 AM does not.
    const QRegularExpression when("^User  \\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d{2}:\\d{2} (AM|PM) first$");
    EXPECT_TRUE(when.match(lines.at(0)).hasMatch()) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).startsWith("User drtest ")) << lines.at(1).toStdString();
    const QFile::Permissions p = QFileInfo(env.inst->root() + "/ERR.txt").permissions();
    // The log must not be readable for other accounts of the machine.
    EXPECT_FALSE(p & QFileDevice::ReadOther);
    // A second class row of the same name joins an insertable twice.
    ASSERT_TRUE(env.admin()->execute("insert into Classes (ID, className, displayName, menu, specialty, ordinal, modified) "
                                     "values (500, 'CC', 'Again', 'Subjective', 'FamilyPractice', 99, 0)"));
    // Leaves only the messages of the Edit call below in the transcript.
    ui::clearTranscript();
    const auto r = c.Edit(CKZVCustomizer::Insertable, 1, "FamilyPractice");
    EXPECT_EQ(r.Code, CKZVCustomizer::ErrorOccurred);
    EXPECT_EQ(r.Value.toString(), "Error in scrivforge.dll-CKZVCustomizer.EditInsertable: 2 insertables found with ID 1");
    EXPECT_TRUE(ui::transcript().join("\n").contains("2 insertables found with ID 1"));
    EXPECT_TRUE(env.forgeLog().contains("User drtest "));
    EXPECT_TRUE(env.forgeLog().trimmed().endsWith("2 insertables found with ID 1"));
}

// A modeless customizer could not be used under a modal dialog, so Edit must show it modally and
// return only after it is closed. The test opens a dialog, calls Edit from within the dialog's
// loop and closes the customizer by timer.
TEST_P(ComEntry, ShownModallyWhileAModalWindowIsOpen)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    CKZVCustomizer c;
    QDialog dialog;
    CKZVCustomizer::KZVCustEditResultType result;
    bool wasModal = false;
    bool returnedAfterClose = false;
    // Closes the customizer once it is up (however long its set-up takes).
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        frmCustomizer* w = CKZVCustomizer::window(false);
        // Keeps polling until the window is visible; the timer stops itself before closing, so it
        // acts once.
        if (!w || !w->isVisible())
            return;
        closer.stop();
        // Read before close(), while the window is still shown.
        wasModal = w->windowModality() == Qt::ApplicationModal;
        w->close();
    });
    // Fires once dialog.exec() below runs its loop, so the dialog is already modal when Edit is
    // called.
    QTimer::singleShot(0, &dialog, [&] {
        // Started before Edit because Edit does not return until the window is closed, and this
        // timer is what closes it.
        closer.start();
        result = c.Edit(CKZVCustomizer::Template, 2, "");
        returnedAfterClose = !CKZVCustomizer::window(false) || !CKZVCustomizer::window(false)->isVisible();
        // Ends dialog.exec(); without it the test would hang here.
        dialog.accept();
    });
    dialog.exec();
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(returnedAfterClose);
    EXPECT_EQ(result.Code, CKZVCustomizer::ObjectChanged);
}

// A further workstation's administrator, logged on through the share's path,
// opens the customizer with the share away: it opens to browse, its writing
// choices say in their tips that the practice folder is away (in the
// log-on's words, not as a right the account lacks), a change asked for is
// refused in those words, its error log goes to the user's own folder, and
// nothing is made where the share was (no workgroup file). Twice.
TEST_P(ComEntry, WithTheShareAwayItOpensToBrowseAndMakesNothingInItsPlace)
{
    if (GetParam() != 0)
        GTEST_SKIP() << "the practice folder of a file practice";
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    QTemporaryDir ws;
    // The user's own folders, of this test alone.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (ws.path() + "/data").toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    const QString at = ws.path() + "/mnt/practice";
    sharemount::Share share(env.inst->root(), at);
    auto shared = std::make_shared<platform::db::Connection>();
    // Opened while the share is still there; the same connection is then used after the folder has
    // gone.
    ASSERT_TRUE(shared->open(at + "/Database/scrivmain.mdb", at + "/KZV1.MDW", env.inst->userName(),
                             env.inst->password()))
        << shared->lastError().toStdString();
    // Settles that the account has the right, so the refusals further down come from the missing
    // folder.
    ASSERT_TRUE(shared->isMemberOf(env.inst->userName(), "Admins"));
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", at + "/Database/scrivmain.mdb");
    Module1::setHostConnection(shared);
    share.takeAway();
    const QString away = platform::settings::practiceFolderAwayText(at);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Each round starts with an empty transcript, so the counts below are for that round
        // alone.
        ui::clearTranscript();
        {
            CKZVCustomizer c;
            c.setSharedDir(at);
            c.setUserName(env.inst->userName());
            EXPECT_TRUE(gCustVars->ConnectionISValid());
            // The connection is still valid, yet changing is off: the customizer can be read but
            // not written.
            EXPECT_FALSE(gCustVars->CanChange());
            c.Show("FamilyPractice");
            frmCustomizer* w = CKZVCustomizer::window(false);
            ASSERT_NE(w, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            EXPECT_FALSE(w->optUseMode[2]->isEnabled());
            EXPECT_TRUE(w->optUseMode[2]->toolTip().startsWith(away)) << w->optUseMode[2]->toolTip().toStdString();
            // Opening to browse raises no box; the tips alone tell of the missing folder.
            EXPECT_EQ(ui::transcript(), QStringList());
            // Asking for a change is what brings the message, and exactly one.
            EXPECT_FALSE(canChangeLibrary());
            const QStringList shown = ui::transcript();
            ASSERT_EQ(shown.size(), 1);
            // The transcript holds texts in escaped form, so the expected words are escaped before
            // the comparison.
            EXPECT_TRUE(shown[0].contains(ui::escapeField(away))) << shown[0].toStdString();
            vWriteErrorLog("Written while the share was away.");
            c.ShutDown();
        }
        // The window's delayed deletion is carried out before the folder is looked at, so anything
        // it made on its way out would be found too.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(share.inEmptyFolder(), QStringList());
    }
    QFile own(QDir(platform::settings::userLogFolder()).filePath("ERR.txt"));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    // One line from each round: the second was added to the first and did not replace it.
    EXPECT_EQ(QString::fromUtf8(own.readAll()).count("Written while the share was away."), 2);
    // Looks in the installation's real folder, where the log would be if it had still gone to the
    // practice's data.
    EXPECT_FALSE(env.forgeLog().contains("Written while the share was away."));
}

// Gives each run a readable suffix; the names must stay in step with the meaning of 0 and 1 in the
// environment.
INSTANTIATE_TEST_SUITE_P(Backends, ComEntry, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 0 ? "SQLite" : "PostgreSQL"; });
