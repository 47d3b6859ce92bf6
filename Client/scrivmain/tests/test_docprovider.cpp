// The provider choice for a new document.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "AppInfo.h"
#include "CProvider.h"
#include "GeometryCheck.h"
#include "StartupTestEnv.h"
#include "settings.h"
#include "startup/frmDocProvider.h"

using stest::line;

// Runs the provider form against a real database on two backends and checks what it offers, what
// it assigns to the document and what it reports. Each test calls start() to build a logged-on
// environment with an empty Provider table, and addProvider() then fills it through the admin
// connection. The form is either shown directly and clicked, or opened modally by
// frmDocProvider::choose(), in which case a timer queued beforehand has to answer it. Messages
// raised on the way land in a shared transcript, which the tests compare at the end.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

// The providers are the administrators' to write: through their connection.
platform::db::Connection*& providerWriter()
{
    // Borrowed pointer: the fixture's admin member owns the connection. start() sets it and
    // TearDown() clears it before the fixture is destroyed, so it does not outlive the connection.
    static platform::db::Connection* cn = nullptr;
    return cn;
}

// Middle name and suffix are fixed, so ("Carla", "Cole") is expected in the list as "Carla Q Cole
// MD". In these tests scope 1 is offered and scope 2 is not.
void addProvider(long id, int scope, const QString& first, const QString& last)
{
    ASSERT_TRUE(providerWriter()->execute(
        "insert into Provider (ProviderID, Scope, FirstName, MiddleName, LastName, Suffix) values (?,?,?,?,?,?)",
        {qlonglong(id), scope, first, "Q", last, "MD"}));
}

class DocProviderOnBackend : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<stest::Env> env;
    // Called from the test bodies rather than from SetUp(), so that the skip for an absent server
    // comes before the environment is built.
    void start()
    {
        testinst::Options o;
        o.kind = stest::instKind(GetParam());
        env = std::make_unique<stest::Env>(o);
        ASSERT_TRUE(env->ok()) << env->error().toStdString();
        env->logOnDirectly();
        admin = env->inst->connectAsAdmin();
        providerWriter() = admin.get();
        // Leaves only the rows a test adds itself; the exact counts and list positions expected
        // below depend on that.
        admin->execute("delete from Provider");
    }
    void TearDown() override { providerWriter() = nullptr; }
    // Declared after env, hence destroyed before it: the connection goes while the environment it
    // came from still exists.
    std::unique_ptr<platform::db::Connection> admin;
};


TEST_P(DocProviderOnBackend, LocalProvidersAreOfferedInListOrder)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    // Inserted as 12, 10, 11 but expected as 10, 11, 12, so insertion order cannot satisfy the
    // checks.
    addProvider(12, 1, "Carla", "Cole");
    addProvider(10, 1, "Anna", "Abel");
    addProvider(11, 1, "Ben", "Baker");
    addProvider(13, 2, "Dora", "Dunn");  // not of this practice

    // OK without touching the list: the first one.
    {
        CProvider doc;
        frmDocProvider f(&doc);
        ASSERT_TRUE(f.isLoaded());
        EXPECT_EQ(f.windowTitle(), "Authorizing Provider");
        EXPECT_EQ(f.lblInstructions->text(), "This document is authorized by:");
        ASSERT_EQ(f.cboProvider->count(), 3);
        EXPECT_EQ(f.cboProvider->itemText(0), "Anna Q Abel MD");
        EXPECT_EQ(f.cboProvider->itemText(1), "Ben Q Baker MD");
        EXPECT_EQ(f.cboProvider->itemText(2), "Carla Q Cole MD");
        // The item data carries the ProviderID: Carla was inserted first, yet index 2 must still
        // hold 12.
        EXPECT_EQ(f.cboProvider->itemData(2).toLongLong(), 12);
        EXPECT_EQ(f.cboProvider->currentIndex(), 0);
        f.show();
        QTest::mouseClick(f.cmdOK, Qt::LeftButton);
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(doc.ProviderID().toString(), "10");
        EXPECT_EQ(doc.LastName(), "Abel");
    }
    // Cancel assigns the entry shown, as OK would; so do Escape and the title bar.
    for (const char* how : {"Cancel", "Escape", "close"}) {
        SCOPED_TRACE(how);
        CProvider doc;
        frmDocProvider f(&doc);
        f.show();
        f.cboProvider->setFocus();
        // Moves from entry 0 to entry 1, so the expected id 11 can be told from the default, 10.
        QTest::keyClick(f.cboProvider, Qt::Key_Down);
        ASSERT_EQ(f.cboProvider->currentIndex(), 1);
        if (QString(how) == "Cancel")
            QTest::mouseClick(f.cmdCancel, Qt::LeftButton);
        else if (QString(how) == "Escape")
            QTest::keyClick(&f, Qt::Key_Escape);
        else
            f.close();
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(doc.ProviderID().toString(), "11");
        EXPECT_EQ(doc.FirstName(), "Ben");
    }
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

TEST_P(DocProviderOnBackend, WithoutLocalProviderTheDocumentIsClosed)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    addProvider(13, 2, "Dora", "Dunn");
    CProvider doc;
    int closed = 0;
    // The constructor itself finds the list empty, raises the message and calls the callback, all
    // before exec().
    frmDocProvider f(&doc, [&] { ++closed; });
    EXPECT_FALSE(f.isLoaded());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(f.cboProvider->count(), 0);
    EXPECT_EQ(stest::transcriptText(),
              line("MsgBox.Exclamation", "Document Creation Failure",
                   "Either Providers have yet to be defined on your system,or user [" + env->inst->userName() +
                       "] is not authorized to create documents.  Run the User Manager application to add Providers "
                       "or modify User permissions.",
                   "OK", "OK"));
    EXPECT_EQ(f.exec(), QDialog::Rejected);  // does not stay open
    // Accepts an invalid value as well as a valid one that reads as empty text.
    EXPECT_FALSE(doc.ProviderID().isValid() && !doc.ProviderID().toString().isEmpty());
}

TEST_P(DocProviderOnBackend, NewDocumentAsksOnlyWhenThereIsAChoice)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    addProvider(21, 1, "Anna", "Abel");
    // Has the lower id but the wrong scope: if it were counted, there would be two choices and the
    // form would come up.
    addProvider(20, 2, "Dora", "Dunn");
    // Whatever form comes up is recorded and answered with OK.
    QStringList shown;
    auto watch = [&] {
        // choose() blocks while the form is open, so the answer is queued first and runs in the
        // form's own event loop.
        QTimer::singleShot(0, [&] {
            if (auto* f = qobject_cast<frmDocProvider*>(QApplication::activeModalWidget())) {
                shown << f->cboProvider->currentText();
                QTest::mouseClick(f->cmdOK, Qt::LeftButton);
            }
        });
    };

    // One local provider: taken without asking.
    CProvider one;
    watch();
    frmDocProvider::choose(&one);
    // No form ran an event loop here, so the queued check is still pending; it runs now, finds no
    // modal form and leaves shown empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(one.ProviderID().toString(), "21");

    // Two: the form asks.
    addProvider(22, 1, "Ben", "Baker");
    CProvider two;
    watch();
    frmDocProvider::choose(&two);
    EXPECT_EQ(shown, QStringList{"Anna Q Abel MD"});
    EXPECT_EQ(two.ProviderID().toString(), "21");
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

// The choice as a new document brings it up passes the geometry check.
TEST_P(DocProviderOnBackend, TheChoiceIsLaidOutWhole)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    addProvider(21, 1, "Anna", "Abel");
    addProvider(22, 1, "Ben", "Baker");
    bool seen = false;
    // A std::function, because the lambda calls itself by name. tries is captured by value since
    // the parameter is gone when the timer fires. Starting at 200 with 10 ms steps, it gives up
    // after roughly two seconds.
    std::function<void(int)> poll = [&](int tries) {
        QTimer::singleShot(10, [&, tries] {
            auto* f = qobject_cast<frmDocProvider*>(QApplication::activeModalWidget());
            if (!f) {
                if (tries > 0)
                    poll(tries - 1);
                return;
            }
            seen = true;
            // The window must be on screen before its geometry is measured.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
            expectGeometrySound(f);
            QTest::mouseClick(f->cmdOK, Qt::LeftButton);
        });
    };
    poll(200);
    CProvider p;
    frmDocProvider::choose(&p);
    // Without this, a form that never appeared would pass, as the checks inside the timer would
    // not have run.
    EXPECT_TRUE(seen);
}

// Providers that cannot be read (another session holds their table, as a
// VACUUM FULL does) are said as the busy server, never as none defined: the
// new document goes without the claim, and the next one, once the table is
// free, is offered the providers as stored.
TEST_P(DocProviderOnBackend, ProvidersThatCannotBeReadAreSaidBusyNeverAsNone)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    // Written before applyServerLimits(), so the short wait governs the main connection. The lock
    // is held by this same test and released only after choose() returns, so the read has to give
    // up by itself.
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    appinfo::mainConnection()->applyServerLimits();
    addProvider(21, 1, "Anna", "Abel");
    addProvider(22, 1, "Ben", "Baker");
    QStringList shown;
    auto watch = [&] {
        QTimer::singleShot(0, [&] {
            if (auto* f = qobject_cast<frmDocProvider*>(QApplication::activeModalWidget())) {
                for (int i = 0; i < f->cboProvider->count(); ++i)
                    shown << f->cboProvider->itemText(i);
                QTest::mouseClick(f->cmdOK, Qt::LeftButton);
            }
        });
    };

    ASSERT_TRUE(admin->beginTransaction());
    // This mode blocks even plain reads, and the lock lasts until the transaction ends, hence the
    // rollback further down.
    ASSERT_TRUE(admin->execute("LOCK TABLE provider IN ACCESS EXCLUSIVE MODE"));
    {
        CProvider doc;
        int closed = 0;
        watch();
        frmDocProvider::choose(&doc, [&] { ++closed; });
        QCoreApplication::processEvents();
        EXPECT_EQ(closed, 1);
        EXPECT_TRUE(shown.isEmpty()) << shown.join(", ").toStdString();
        EXPECT_TRUE(doc.ProviderID().toString().isEmpty());
        const QString said = stest::transcriptText();
        EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
        EXPECT_FALSE(said.contains("Providers have yet to be defined")) << said.toStdString();
        // Empties the transcript so that the last check covers the second attempt alone.
        ui::clearTranscript();
    }
    ASSERT_TRUE(admin->rollbackTransaction());

    CProvider doc;
    int closed = 0;
    watch();
    frmDocProvider::choose(&doc, [&] { ++closed; });
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(shown, (QStringList{"Anna Q Abel MD", "Ben Q Baker MD"}));
    EXPECT_EQ(doc.ProviderID().toString(), "21");
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

// The parameter is the backend: 0 runs as "SQLite", 1 as "PostgreSQL", and these names end the
// test names.
INSTANTIATE_TEST_SUITE_P(Backends, DocProviderOnBackend, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
