// The practice's server restarted under a session, with the main window open:
// the keys and searches that meet it, through the real window, its real
// search box and File menu, and the real boxes in their own modal loops.
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include "DbTestEnv.h"
#include "EditorTestEnv.h"
#include "RecipientsWindowRoad.h"
#include "WorkstationRoad.h"

namespace {

// Each workstation has a printer, as a practice's have (a machine without one
// says so in a box of its own whenever a document is laid out).
const QString kRestartPrinter = "Office Laser";

// The patients tab searched for a last name typed into its search box, its
// Search button clicked: the texts of the tree's top nodes.
QStringList searchByLastName(frmEditor* w, const QString& lastName)
{
    stationroad::clickTab(w, "tabPatients");
    PatientsTab* tab = w->patientsPage;
    QLineEdit* box = tab->txtSearchVal[0];
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, lastName);
    QTest::mouseClick(tab->cmdSearch[0], Qt::LeftButton);
    settleEvents();
    QStringList texts;
    for (int i = 0; i < tab->model()->rootCount(); ++i)
        texts << tab->model()->rootNode(i)->text;
    return texts;
}

// The server ends the sessions of the role and takes no new connection to
// the practice's database until it is back.
bool serverGoes(const QString& database, const QString& role)
{
    return dbtest::serverAdmin("ALTER DATABASE " + database + " ALLOW_CONNECTIONS false") &&
           dbtest::serverAdmin("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = '" +
                               database + "' AND usename = '" + role + "'");
}

bool serverComesBack(const QString& database)
{
    return dbtest::serverAdmin("ALTER DATABASE " + database + " ALLOW_CONNECTIONS true");
}

// The user looks at the window a moment before the next step: the program's event loop waits.
void userPauses()
{
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

// Keys typed and searches made while the server is away say it once, in one
// box that advises no restart; once it is back, the next search finds the
// patient and the next save stores the document, in the same session as the
// same user, with no new log-on. The server goes and comes back twice in the
// session, and is said once each time.
TEST(ServerRestart, TheSessionGoesOnOnceTheServerIsBack)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    etest::EditorEnv env(1);
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(env.inst->databasePath(), link));
    const QString role = env.inst->userName().toLower();
    const auto back = qScopeGuard([&] { serverComesBack(link.database); });
    ui::setScriptedPrinters({kRestartPrinter});
    frmEditor* w = env.load();
    ui::clearScript();
    ui::clearTranscript();
    roadtest::RealBoxes boxes;
    // What is stored, read as the practice's administrator, whose session the server keeps.
    const std::shared_ptr<platform::db::Connection> checker(env.inst->connectAsAdmin().release());
    ASSERT_TRUE(checker && checker->isOpen());
    ASSERT_NE(checker->userName().toLower(), role);
    const auto stored = [&](const QString& key) {
        return checker->scalar("select docText from Documents where ReferenceID=?", {key}).toString();
    };
    const auto lostBoxes = [&] {
        return int(boxes.seen.filter("The connection to the database server was lost").size());
    };
    const QString exam = env.demo.examKey;
    const QString lastName = checker->scalar("select lastName from Patients where PatientID=?",
                                             {env.demo.patientID}).toString();
    ASSERT_FALSE(lastName.isEmpty());
    const auto found = [&](const QStringList& texts) {
        return !texts.filter(lastName, Qt::CaseInsensitive).isEmpty();
    };
    ASSERT_TRUE(found(searchByLastName(w, lastName)));
    env.open(exam);
    ASSERT_TRUE(w->currentDocument());
    const platform::db::Connection* session = gVars->Connection().get();

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(serverGoes(link.database, role));
        // Each search another text (the tab searches again only for a changed
        // one), each one that finds the patient while the server is there.
        stationroad::typeAtEnd(w, " Away.");
        EXPECT_FALSE(found(searchByLastName(w, lastName.toUpper())));
        stationroad::typeAtEnd(w, " Still away.");
        EXPECT_FALSE(found(searchByLastName(w, lastName.toLower())));
        EXPECT_EQ(lostBoxes(), round) << boxes.seen.join('\n').toStdString();
        EXPECT_EQ(boxes.seen.filter("restart").size(), 0) << boxes.seen.join('\n').toStdString();

        ASSERT_TRUE(serverComesBack(link.database));
        userPauses();
        EXPECT_TRUE(found(searchByLastName(w, lastName.toUpper()))) << boxes.seen.join('\n').toStdString();
        ASSERT_TRUE(w->currentDocument());
        const QString typed = " Typed after the server came back, round " + QString::number(round) + ".";
        stationroad::typeAtEnd(w, typed);
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        EXPECT_TRUE(stored(exam).contains(typed)) << stored(exam).toStdString() << "\n"
                                                  << boxes.seen.join('\n').toStdString();
        EXPECT_EQ(lostBoxes(), round) << boxes.seen.join('\n').toStdString();
        // The same session: the same user, on the same connection, with no log-on asked for.
        EXPECT_FALSE(frmLogin::isLoaded());
        EXPECT_EQ(gVars->Connection().get(), session);
        EXPECT_EQ(gCurrentUser->Name(), env.inst->userName());
        EXPECT_EQ(gVars->Connection()->scalar("select current_user").toString(), role);
    }
    ui::setScriptedPrinters({});
}
