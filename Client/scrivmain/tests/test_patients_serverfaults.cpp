// The patients tab on a practice server that falters: another session holds
// the tables the tab reads (as VACUUM FULL or a long transaction does), or
// the workstation's link stops forwarding (as a dropped VPN does). Through
// the real tree (a click and the arrow keys) and the real search bar (the
// field chosen in its list, the value typed, Search clicked).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Connection.h"
#include "DbTestEnv.h"
#include "EditorTestEnv.h"
#include "LinkFile.h"
#include "RealInput.h"
#include "ServerRelay.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTreeModel.h"
#include "settings.h"
#include "ui.h"

namespace {

using dbtest::ServerRelay;

const QString kBusySearch = "The database server is busy: search again in a moment.";
const QString kLostSearch = "The connection to the database server was lost: search again in a moment.";
const QString kBusyExpand = "The database server is busy: expand the patient again in a moment.";
const QString kLostExpand = "The connection to the database server was lost: expand the patient again in a moment.";

// The practice: one patient with an exam report whose text a search finds.
struct FaultPractice {
    etest::EditorEnv env{1};
    frmEditor* w = nullptr;
    PatientsTab* tab = nullptr;

    bool fill()
    {
        platform::db::Connection* cn = gVars->Connection().get();
        return cn->execute("INSERT INTO [Patients]([PatientID],[AccountNumber],[lastName],[firstName]) "
                           "VALUES('P1','A1','Baker','Ann')") &&
               cn->execute("INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[TemplateName],[doctype],"
                           "[examdate]) VALUES('P1-03042026-Visit','P1','Knee pain after the fall in the aviary.','Visit',1,"
                           "'3/4/2026')") &&
               cn->execute("INSERT INTO [printinfo]([referenceID],[finalized]) VALUES('P1-03042026-Visit',0)");
    }
    void show()
    {
        w = env.load();
        tab = w->patientsPage;
        QApplication::setActiveWindow(w);
        ui::clearTranscript();
    }
    QString database() const
    {
        platform::db::ServerLink link;
        platform::db::readLinkFile(env.inst->databasePath(), link);
        return link.database;
    }

    QStringList rootTexts() const
    {
        QStringList l;
        for (int i = 0; i < tab->model()->rootCount(); ++i)
            l << tab->model()->rootNode(i)->text;
        return l;
    }
    QStringList childTexts(const QString& key) const
    {
        QStringList l;
        PatientsTreeModel::Node* n = tab->nodeByKey(key);
        for (int i = 0; n && i < n->childCount(); ++i)
            l << n->child(i)->text;
        return l;
    }
    // The field chosen in the first criterion's list, the value typed into
    // its box, Search clicked: the tree's top nodes.
    QStringList search(const QString& field, const QString& value)
    {
        EXPECT_TRUE(chooseFromComboBox(tab->cboFields[0], field)) << field.toStdString();
        QLineEdit* box = tab->txtSearchVal[0];
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, value);
        QTest::mouseClick(tab->cmdSearch[0], Qt::LeftButton);
        settleEvents();
        return rootTexts();
    }
    // The patient's node clicked and opened with the right arrow key (closed
    // first with the left one when it is open): the texts under it.
    QStringList expand(const QString& patientID)
    {
        const QString key = "PatientID:" + patientID;
        PatientsTreeModel::Node* n = tab->nodeByKey(key);
        EXPECT_TRUE(n) << key.toStdString();
        if (!n)
            return {};
        const QModelIndex at = tab->model()->indexOf(n);
        tab->treeViewP->scrollTo(at);
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, tab->treeViewP->visualRect(at).center());
        settleEvents();
        if (tab->treeViewP->isExpanded(at)) {
            QTest::keyClick(tab->treeViewP, Qt::Key_Left);
            settleEvents();
        }
        QTest::keyClick(tab->treeViewP, Qt::Key_Right);
        settleEvents();
        return childTexts(key);
    }
    QString said() const { return ui::transcript().join('\n'); }
};

// Another session that holds tables in an open transaction, as VACUUM FULL
// or a long change does.
struct Holder {
    platform::db::Connection cn;
    bool hold(const QString& database, const QString& tables)
    {
        return cn.openServer(dbtest::serverLink(database), dbtest::superUser(), QString()) && cn.beginTransaction() &&
               cn.execute("SET LOCAL idle_in_transaction_session_timeout = 0") &&
               cn.execute("LOCK TABLE " + tables + " IN ACCESS EXCLUSIVE MODE");
    }
    bool release() { return cn.rollbackTransaction(); }
};

// The user looks at the window a moment before the next step: the program's event loop waits.
void userPauses()
{
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

const QStringList kStored{"Visit (3/4/2026)"};

}  // namespace

// Another session holds the tables: the patient expanded, a Document Text
// search and a last-name search each say the busy server, in the tree as in
// the box, and show no empty answer ("No documents on file.", "No patients on
// file where ..."), nor a part of one. Once the hold has ended, the same
// patient expanded again shows its report, and each search searched again
// finds the patient.
TEST(PatientsOnServer, TablesHeldByAnotherSessionAreSaidBusyAndReadAgainOnceFree)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    FaultPractice p;
    DTEST_REQUIRE(p.env);
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    gVars->Connection()->applyServerLimits();
    ASSERT_TRUE(p.fill()) << gVars->Connection()->lastError().toStdString();
    p.show();
    ASSERT_EQ(p.search("Last Name", "Baker"), QStringList{"Baker, Ann"});

    Holder other;
    ASSERT_TRUE(other.hold(p.database(), "documents")) << other.cn.lastError().toStdString();
    EXPECT_EQ(p.expand("P1"), QStringList{kBusyExpand});
    EXPECT_TRUE(p.said().contains("The database server is busy (55P03")) << p.said().toStdString();
    ASSERT_TRUE(other.release());
    userPauses();
    EXPECT_EQ(p.expand("P1"), kStored);

    ASSERT_TRUE(other.hold(p.database(), "documents, patients"));
    ui::clearTranscript();
    EXPECT_EQ(p.search("Document Text", "aviary"), QStringList{kBusySearch});
    EXPECT_EQ(p.search("Last Name", "Baker"), QStringList{kBusySearch});
    // Said as busy each time, never as a fault to restart for.
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 2) << p.said().toStdString();
    EXPECT_FALSE(p.said().contains("restart")) << p.said().toStdString();
    ASSERT_TRUE(other.release());
    userPauses();
    EXPECT_EQ(p.search("Document Text", "aviary"), QStringList{"Baker, Ann"});
    EXPECT_EQ(p.expand("P1"), kStored);
    EXPECT_EQ(p.search("Last Name", "Baker"), QStringList{"Baker, Ann"});
}

// The link stops forwarding (the relay still takes the bytes): the patient
// expanded, a Document Text search and a last-name search say the lost
// connection and show no empty answer. The link back, the same patient
// expanded again shows its report and each search finds the patient, on a
// session opened again without a new log-on.
TEST(PatientsOnServer, ALinkThatStopsIsSaidLostAndReadAgainOnceBack)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    FaultPractice p;
    DTEST_REQUIRE(p.env);
    ASSERT_TRUE(p.fill()) << gVars->Connection()->lastError().toStdString();
    platform::settings::machinePut("Scrivana", "ServerAnswerSeconds", "2");

    // The workstation reaches the server through the relay: the practice's link files name it.
    ServerRelay relay;
    const testinst::TestInstallation& inst = *p.env.inst;
    const dbtest::LinkFilesThroughRelay through(relay, {inst.databasePath(), inst.workgroupPath()});
    ASSERT_TRUE(through.ok());
    p.env.logOnDirectly();
    dtest::usePractice(inst.programDir(), inst.root());
    ASSERT_GT(relay.accepted(), 0);
    p.show();
    ASSERT_EQ(p.search("Last Name", "Baker"), QStringList{"Baker, Ann"});

    relay.setMode(ServerRelay::Mode::Stall);
    EXPECT_EQ(p.expand("P1"), QStringList{kLostExpand});
    EXPECT_TRUE(p.said().contains("The connection to the database server was lost (the server did not answer within "
                                  "2 seconds)"))
        << p.said().toStdString();
    relay.setMode(ServerRelay::Mode::Forward);
    userPauses();
    EXPECT_EQ(p.expand("P1"), kStored) << p.said().toStdString();

    relay.setMode(ServerRelay::Mode::Stall);
    EXPECT_EQ(p.search("Document Text", "aviary"), QStringList{kLostSearch});
    EXPECT_EQ(p.search("Last Name", "Baker"), QStringList{kLostSearch});
    EXPECT_FALSE(p.said().contains("restart")) << p.said().toStdString();
    relay.setMode(ServerRelay::Mode::Forward);
    userPauses();
    EXPECT_EQ(p.search("Document Text", "aviary"), QStringList{"Baker, Ann"}) << p.said().toStdString();
    EXPECT_EQ(p.expand("P1"), kStored);
    EXPECT_EQ(p.search("Last Name", "Baker"), QStringList{"Baker, Ann"});
}

// The Document Text search reads the text of every document, under a limit
// of its own (ServerSearchSeconds) rather than the answer limit of a step.
// Stopped at that limit it says so and how to narrow the search, never that
// the user try again in a moment; with the limit longer than the wait, the
// same search finds the patient.
TEST(PatientsOnServer, ADocumentTextSearchStoppedAtItsLimitSaysHowToNarrowIt)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    FaultPractice p;
    DTEST_REQUIRE(p.env);
    // A step's statement waits 3 seconds for another session; the search stops at its own 1.
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "3");
    platform::settings::machinePut("Scrivana", "ServerSearchSeconds", "1");
    gVars->Connection()->applyServerLimits();
    ASSERT_TRUE(p.fill()) << gVars->Connection()->lastError().toStdString();
    p.show();

    Holder other;
    ASSERT_TRUE(other.hold(p.database(), "documents"));
    const QStringList got = p.search("Document Text", "aviary");
    ASSERT_EQ(got.size(), 1) << got.join('\n').toStdString();
    EXPECT_TRUE(got[0].startsWith("The search through the text of every document was stopped after 1 second, the "
                                  "limit of such a search."))
        << got[0].toStdString();
    EXPECT_TRUE(got[0].contains("search by the patient's last name")) << got[0].toStdString();
    EXPECT_FALSE((got + ui::transcript()).join('\n').contains("try again")) << p.said().toStdString();
    // The step's own limits again after it: a statement of another step waits its 3 seconds.
    EXPECT_EQ(gVars->Connection()->scalar("SHOW statement_timeout").toString(), "10s");
    ASSERT_TRUE(other.release());
    userPauses();
    EXPECT_EQ(p.search("Document Text", "aviary"), QStringList{"Baker, Ann"});
}
