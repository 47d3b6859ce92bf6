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
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Connection.h"
#include "DbTestEnv.h"
#include "EditorTestEnv.h"
#include "LinkFile.h"
#include "NipDemo.h"
#include "cNIP.h"
#include "Globals.h"
#include "ucNIPPanel.h"
#include "RealInput.h"
#include "ServerRelay.h"
#include "TreeMenuRoad.h"
#include "editor/frmEditor.h"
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

// A stored NIP opened from its node (a double click) and a new one begun
// with the New NIP button (whose values carried over from the patient's last
// NIP are read too), while another session holds the NIP's table (as VACUUM
// FULL does), then while the link has stopped: one box each time, saying the
// busy server or the lost connection, never a system error to restart the
// program for; no panel. Once the hold has ended, or the link is back, the
// same road shows the NIP.
TEST(PatientsOnServer, ANipThatCannotBeReadIsSaidOnceAsBusyOrLost)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    FaultPractice p;
    DTEST_REQUIRE(p.env);
    ASSERT_TRUE(p.fill()) << gVars->Connection()->lastError().toStdString();
    QString nipTable, nipTables;
    {
        auto admin = p.env.inst->connectAsAdmin();
        ASSERT_TRUE(admin && admin->isOpen());
        QString why;
        ASSERT_TRUE(nipdemo::makeDemoStructure(admin.get(), why)) << why.toStdString();
        cNIP structure;
        structure.LoadStructure(admin.get());
        // The vital signs, and the history whose smoking a new NIP carries over.
        nipTables = structure.TableName(1) + ", " + structure.TableName(2);
        nipTable = structure.TableName(1);
        ASSERT_TRUE(admin->execute("INSERT INTO Encounter (EncounterID,EncounterMethodID,PatientID,ProviderID,"
                                   "LocationID,EncounterDate,Description) VALUES (901,1,'P1',1,1,?,'Intake')",
                                   {QDateTime(QDate(2026, 3, 4), QTime(9, 0))}));
        ASSERT_TRUE(admin->execute("INSERT INTO [" + nipTable + "] ([EncounterID],[" + structure.fieldName(1, 1) +
                                   "]) VALUES (901,'110/70')"));
    }
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    platform::settings::machinePut("Scrivana", "ServerAnswerSeconds", "2");
    ServerRelay relay;
    const testinst::TestInstallation& inst = *p.env.inst;
    const dbtest::LinkFilesThroughRelay through(relay, {inst.databasePath(), inst.workgroupPath()});
    ASSERT_TRUE(through.ok());
    p.env.logOnDirectly();
    dtest::usePractice(inst.programDir(), inst.root());
    gNIPEnabled = true;
    p.show();
    ASSERT_EQ(p.search("Last Name", "Baker"), QStringList{"Baker, Ann"});
    const QStringList under = p.expand("P1");
    ASSERT_TRUE(p.tab->nodeByKey("NIP:901")) << under.join('|').toStdString() << p.said().toStdString();
    ucNIPPanel* panel = p.w->ucNIPPanel1;

    const auto clickNode = [&](const QString& key, bool twice) {
        PatientsTreeModel::Node* n = p.tab->nodeByKey(key);
        ASSERT_TRUE(n) << key.toStdString();
        const QModelIndex at = p.tab->model()->indexOf(n);
        p.tab->treeViewP->scrollTo(at);
        const QPoint centre = p.tab->treeViewP->visualRect(at).center();
        QTest::mouseClick(p.tab->treeViewP->viewport(), Qt::LeftButton, {}, centre);
        if (twice)
            QTest::mouseDClick(p.tab->treeViewP->viewport(), Qt::LeftButton, {}, centre);
        settleEvents();
    };
    const struct {
        const char* what;
        std::function<void()> road;
    } roads[] = {
        {"the stored NIP opened from its node", [&] { clickNode("NIP:901", true); }},
        {"a new NIP of the New NIP button",
         [&] {
             clickNode("PatientID:P1", false);
             QTest::mouseClick(p.tab->cmdNewNip, Qt::LeftButton);
             settleEvents();
         }},
    };
    Holder other;
    for (const auto& r : roads) {
        for (const bool stopped : {false, true}) {
            SCOPED_TRACE(std::string(r.what) + (stopped ? ", the link stopped" : ", the table held"));
            if (stopped)
                relay.setMode(ServerRelay::Mode::Stall);
            else
                ASSERT_TRUE(other.hold(p.database(), nipTables)) << other.cn.lastError().toStdString();
            ui::clearTranscript();
            ASSERT_NO_FATAL_FAILURE(r.road());
            const QStringList shown = ui::transcript();
            ASSERT_EQ(shown.size(), 1) << p.said().toStdString();
            EXPECT_TRUE(shown[0].contains(stopped ? "The connection to the database server was lost"
                                                  : "The database server is busy (55P03"))
                << p.said().toStdString();
            EXPECT_FALSE(p.said().contains("restart")) << p.said().toStdString();
            EXPECT_FALSE(p.said().contains("Unable to load this Nip")) << p.said().toStdString();
            EXPECT_FALSE(panel->isVisible());
            if (stopped)
                relay.setMode(ServerRelay::Mode::Forward);
            else
                ASSERT_TRUE(other.release());
            userPauses();

            ui::clearTranscript();
            ASSERT_NO_FATAL_FAILURE(r.road());
            EXPECT_TRUE(ui::transcript().isEmpty()) << p.said().toStdString();
            ASSERT_TRUE(panel->isVisible());
            // Cancel closes the panel again; nothing was changed, nothing is asked.
            QTest::mouseClick(panel->cmdNipButton[1], Qt::LeftButton);
            settleEvents();
            EXPECT_FALSE(panel->isVisible()) << p.said().toStdString();
        }
    }
}

// Delete Patient, chosen on the patient's node from the tree's own menu and
// confirmed, while another session holds the documents' table: the busy
// server is said once, and the hold ends while that box is up. OK then
// deletes nothing: the patient and its report stay, in the tree as on file.
// Chosen again (the user's choice), it deletes.
TEST(PatientsOnServer, ADeletePatientThatMetABusyServerDeletesNothing)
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
    ui::clearScript();
    Holder other;
    // The boxes as a user answers them: OK to the question (the other
    // session takes its hold while it is up, the first time); any other box
    // is read, the hold ends meanwhile, then OK.
    QStringList shown;
    bool holdAtQuestion = true;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        const QString text = box->text();
        if (!text.startsWith("Are you sure you wish to delete the selected patient")) {
            shown << text;
            if (other.cn.inTransaction())
                other.release();
        } else if (std::exchange(holdAtQuestion, false)) {
            EXPECT_TRUE(other.hold(p.database(), "documents")) << other.cn.lastError().toStdString();
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == "OK") {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
    });
    answer.start();
    const auto deleted = [] {
        return gVars->Connection()->scalar("SELECT [Deleted] FROM [Patients] WHERE [PatientID]='P1'").toString();
    };
    const auto chooseDelete = [&] {
        PatientsTreeModel::Node* n = p.tab->nodeByKey("PatientID:P1");
        ASSERT_TRUE(n);
        const QPoint at = p.tab->treeViewP->visualRect(p.tab->model()->indexOf(n)).center();
        QTest::mouseClick(p.tab->treeViewP->viewport(), Qt::LeftButton, {}, at);
        settleEvents();
        ASSERT_TRUE(treemenuroad::chooseFromNodeMenu(p.tab, at, "Delete Patient"));
        settleEvents();
    };

    ASSERT_NO_FATAL_FAILURE(chooseDelete());
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].contains("The database server is busy (55P03")) << shown[0].toStdString();
    EXPECT_FALSE(other.cn.inTransaction());
    EXPECT_NE(deleted(), "1");
    EXPECT_EQ(gVars->Connection()->scalar("SELECT COUNT(*) FROM [Documents] WHERE [PatientID]='P1' AND "
                                          "([Deleted] IS NULL OR [Deleted]='')")
                  .toInt(),
              1);
    EXPECT_TRUE(p.tab->nodeByKey("PatientID:P1"));

    shown.clear();
    userPauses();
    ASSERT_NO_FATAL_FAILURE(chooseDelete());
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    EXPECT_EQ(deleted(), "1");
    EXPECT_FALSE(p.tab->nodeByKey("PatientID:P1"));
}

// A Document Text search that is the first step after the link stopped
// (nothing met the stop before it; the search reads under a longer limit of
// its own): the lost connection is said once, with why (the server did not
// answer within the answer limit, never the search's), in the tree as in the
// box, and never as a query on a closed connection; the link back, the same
// search finds the patient.
TEST(PatientsOnServer, ADocumentTextSearchOverAStoppedLinkSaysTheLostServer)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    FaultPractice p;
    DTEST_REQUIRE(p.env);
    ASSERT_TRUE(p.fill()) << gVars->Connection()->lastError().toStdString();
    platform::settings::machinePut("Scrivana", "ServerAnswerSeconds", "2");
    platform::settings::machinePut("Scrivana", "ServerSearchSeconds", "30");
    ServerRelay relay;
    const testinst::TestInstallation& inst = *p.env.inst;
    const dbtest::LinkFilesThroughRelay through(relay, {inst.databasePath(), inst.workgroupPath()});
    ASSERT_TRUE(through.ok());
    p.env.logOnDirectly();
    dtest::usePractice(inst.programDir(), inst.root());
    p.show();
    ASSERT_EQ(p.search("Document Text", "aviary"), QStringList{"Baker, Ann"}) << p.said().toStdString();

    relay.setMode(ServerRelay::Mode::Stall);
    ui::clearTranscript();
    EXPECT_EQ(p.search("Document Text", "aviary"), QStringList{kLostSearch});
    ASSERT_EQ(ui::transcript().size(), 1) << p.said().toStdString();
    EXPECT_TRUE(p.said().contains("The connection to the database server was lost (the server did not answer within "
                                  "2 seconds)"))
        << p.said().toStdString();
    EXPECT_FALSE(p.said().contains("Attempt to query")) << p.said().toStdString();
    relay.setMode(ServerRelay::Mode::Forward);
    userPauses();
    EXPECT_EQ(p.search("Document Text", "aviary"), QStringList{"Baker, Ann"}) << p.said().toStdString();
}
