#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "DbTestEnv.h"
#include "SQLData.h"
#include "SharedTestSupport.h"
#include "Workgroup.h"
#include "settings.h"

using dbtest::Kind;

class QueryClass : public ::testing::TestWithParam<Kind> {
protected:
    sharedtest::Env env;
    std::unique_ptr<dbtest::ScratchDb> db;
    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<dbtest::ScratchDb>(GetParam());
        ASSERT_EQ(db->cn->State(), 1);
        ASSERT_TRUE(db->cn->createTable("Patients", {{"ID", "dbLong", 0, 2},
                                                     {"LastName", "dbText", 50, 3},
                                                     {"Age", "dbInteger", 0, 0},
                                                     {"Weight", "dbDouble", 0, 0},
                                                     {"Notes", "dbMemo", 0, 0}}));
        SQLData q;
        q.InsertListAdd("ID", 1);
        q.InsertListAdd("LastName", "O'Brien");
        q.InsertListAdd("Age", 42);
        ASSERT_TRUE(q.SQL(db->cn.get(), "insert into Patients " + q.InsertListGet(), 1, 0, q.InsertListValues()));
        ASSERT_TRUE(db->cn->execute("insert into Patients([ID],[LastName]) values(?,?)", {2, "Smith"}));
        ui::clearTranscript();
    }
    platform::db::Connection* cn() { return db->cn.get(); }
};

TEST_P(QueryClass, ReadsRowsByNameWithNullRulesAndEnd)
{
    SQLData q;
    ASSERT_TRUE(q.SQL(cn(), "select * from Patients order by [ID]", 0));
    EXPECT_EQ(q.RecordsAffected(), -1);
    EXPECT_EQ(q.FieldCount(), 5);
    EXPECT_EQ(q.Data("lastname").toString(), "O'Brien");  // names without regard to case
    EXPECT_EQ(q.Data("Age").toInt(), 42);
    q.NextRow();
    // Null: 0 for a numeric column, "" for text.
    EXPECT_EQ(q.Data("Age"), QVariant(0));
    EXPECT_EQ(q.Data("Weight"), QVariant(0));
    EXPECT_EQ(q.Data("Notes"), QVariant(QString("")));
    q.NextRow();
    EXPECT_TRUE(q.Eof());
    EXPECT_FALSE(q.Data("LastName").isValid());  // Empty past the last row
    EXPECT_TRUE(ui::transcript().isEmpty());
    q.NextRow();  // moving past the end is reported once
    EXPECT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript()[0].contains("Attempt to read past end of file"));
    EXPECT_TRUE(env.errLog().contains("SQLData Class->0 Attempt to read past end of file"));
}

TEST_P(QueryClass, RecordCountByCursorAndAffectedRows)
{
    SQLData q;
    ASSERT_TRUE(q.SQL(cn(), "select * from Patients", 0, 1));
    EXPECT_EQ(q.RecordCount(), 2);
    ASSERT_TRUE(q.SQL(cn(), "select * from Patients", 0, 0));
    EXPECT_EQ(q.RecordCount(), 0);
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript()[0].contains(
        "Attempt to get RecordCount from a query that does not support that property"));
    ASSERT_TRUE(q.SQL(cn(), "update Patients set [Age]=? where [ID]=?", 1, 0, {7, 99}));
    EXPECT_EQ(q.RecordsAffected(), 0);
    ASSERT_TRUE(q.SQL(cn(), "update Patients set [Age]=?", 1, 0, {7}));
    EXPECT_EQ(q.RecordsAffected(), 2);
}

TEST_P(QueryClass, WritableCurrentRowStoresOnlyChanges)
{
    {
        SQLData q;
        ASSERT_TRUE(q.SQL(cn(), "select * from Patients where [ID]=?", 0, 2, {2}));
        q.setData("Age", 0);       // Null to 0 is a change
        q.setData("LastName", "Smith");  // unchanged: nothing written
        EXPECT_EQ(q.Data("Age").toInt(), 0);
        q.setData("Notes", "seen");
        // Released with the change pending: it is stored.
    }
    SQLData r;
    ASSERT_TRUE(r.SQL(cn(), "select * from Patients where [ID]=?", 0, 0, {2}));
    EXPECT_EQ(r.Data("Notes").toString(), "seen");
    EXPECT_TRUE(r.Fields("Age").valid);
    EXPECT_FALSE(r.Fields("Age").Value.isNull());

    SQLData ro;
    ASSERT_TRUE(ro.SQL(cn(), "select * from Patients", 0, 1));
    ro.setData("Age", 5);
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript()[0].contains("Attempt to write results to ReadOnly Recordset"));
}

TEST_P(QueryClass, FailuresAreReportedOncePerObject)
{
    SQLData q;
    EXPECT_FALSE(q.SQL(cn(), "select * from NoSuchTable where [x]=?", 0, 0, {"secret-patient-name"}));
    EXPECT_TRUE(q.Eof());  // a failed query behaves as one without rows
    EXPECT_FALSE(q.SQL(cn(), "select nonsense from", 0));
    EXPECT_EQ(ui::transcript().size(), 1);
    const QString log = env.errLog();
    EXPECT_TRUE(log.contains("SQLData Class->"));
    EXPECT_TRUE(log.contains("\tselect * from NoSuchTable where [x]=?"));
    EXPECT_FALSE(log.contains("secret-patient-name"));  // values never reach the log
    EXPECT_TRUE(ui::transcript()[0].contains("It is recommended that you restart the Scrivana Application"));

    SQLData closed;
    platform::db::Connection notOpen;
    EXPECT_FALSE(closed.SQL(&notOpen, "select 1", 0));
    EXPECT_TRUE(closed.Eof());  // no recordset: a read loop ends at once
    EXPECT_EQ(ui::transcript().size(), 2);
    EXPECT_TRUE(ui::transcript()[1].contains("Attempt to query while ADO Connection not open"));
}

// The server's DETAIL line names the row's values ("Key (id)=(1) already
// exists"): neither the box nor ERR.txt carries it.
TEST_P(QueryClass, ServerDetailsStayOutOfTheLogAndTheBox)
{
    SQLData q;
    EXPECT_FALSE(q.SQL(cn(), "insert into Patients([ID],[LastName]) values(?,?)", 1, 0, {1, "Patient-Name-X"}));
    ASSERT_EQ(ui::transcript().size(), 1);
    const QString log = env.errLog();
    EXPECT_TRUE(log.contains("SQLData Class->")) << log.toStdString();
    for (const QString& text : {log, ui::transcript()[0]}) {
        EXPECT_FALSE(text.contains("DETAIL", Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_FALSE(text.contains("=(1)")) << text.toStdString();
        EXPECT_FALSE(text.contains("Patient-Name-X")) << text.toStdString();
    }
    if (GetParam() == Kind::PostgreSQL)
        EXPECT_TRUE(log.contains("23505: duplicate key value violates unique constraint")) << log.toStdString();
}

TEST_P(QueryClass, ListBuildersBindValuesAndGuessTypes)
{
    SQLData q;
    long t = -1;
    q.InsertListAdd("ID", 3, &t);
    EXPECT_EQ(t, 0);
    long d = -1;
    q.InsertListAdd("Weight", 71.5, &d);
    EXPECT_EQ(d, 1);  // a Double counts as text, as it always has
    q.InsertListAdd("LastName", "it''s 'quoted'");
    EXPECT_EQ(q.InsertListGet(), "([ID],[Weight],[LastName])  values (?,?,?)");
    ASSERT_TRUE(q.SQL(cn(), "insert into Patients " + q.InsertListGet(), 1, 0, q.InsertListValues()));
    EXPECT_EQ(q.RecordsAffected(), 1);
    q.UpdateListAdd("LastName", "O'Neil");
    q.UpdateListAdd("Age", QVariant());
    EXPECT_EQ(q.UpdateListGet(), "[LastName]=?,[Age]=?");
    QVariantList p = q.UpdateListValues();
    p << 3;
    ASSERT_TRUE(q.SQL(cn(), "update Patients set " + q.UpdateListGet() + " where [ID]=?", 1, 0, p));
    SQLData r;
    ASSERT_TRUE(r.SQL(cn(), "select * from Patients where [ID]=3", 0));
    EXPECT_EQ(r.Data("LastName").toString(), "O'Neil");
    EXPECT_EQ(r.Data("Age").toInt(), 0);
    EXPECT_DOUBLE_EQ(r.Data("Weight").toDouble(), 71.5);
}

TEST_P(QueryClass, NamesFromAReusedBufferFindTheirOwnColumn)
{
    SQLData q;
    ASSERT_TRUE(q.SQL(cn(), "select * from Patients order by [ID]", 0));
    char name[16];
    std::strcpy(name, "LastName");
    EXPECT_EQ(q.Data(name).toString(), "O'Brien");
    std::strcpy(name, "Age");  // same address, another column
    EXPECT_EQ(q.Data(name).toInt(), 42);
    EXPECT_EQ(q.Data(QString("lastNAME")).toString(), "O'Brien");
    EXPECT_EQ(q.Data(0).toInt(), 1);  // by index
}

// One object runs many statements, and a loop asks the same literal names
// row after row, not always in the same order: each statement's names must
// find that statement's columns, whatever was asked of the statement before.
TEST_P(QueryClass, NamesAskedBeforeFindTheColumnsOfEachNewStatement)
{
    struct Case {
        const char* sql;
        QVariantList params;
        QString id, lastName;  // of the first row; null: no such column
    };
    const Case cases[] = {
        {"select [ID], [LastName] from Patients where [ID]=?", {1}, "1", "O'Brien"},
        {"select [ID], [LastName] from Patients where [ID]=?", {2}, "2", "Smith"},  // the same columns
        {"select [LastName], [ID] from Patients where [ID]=?", {1}, "1", "O'Brien"},  // swapped
        {"select [Age], [Weight], [ID], [LastName] from Patients where [ID]=?", {2}, "2", "Smith"},
        {"select [LastName] as [ID], [ID] as [LastName] from Patients where [ID]=?", {2}, "Smith", "2"},
        {"select [ID] from Patients where [ID]=?", {1}, "1", QString()},  // the name is gone
        {"select [ID], [LastName] from Patients order by [ID]", {}, "1", "O'Brien"},
    };
    SQLData q;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_TRUE(q.SQL(cn(), c.sql, 0, 0, c.params));
        EXPECT_EQ(q.Data("ID").toString(), c.id);
        if (c.lastName.isNull()) {
            EXPECT_FALSE(q.Data("LastName").isValid());
            ASSERT_EQ(ui::transcript().size(), 1);
            EXPECT_TRUE(ui::transcript()[0].contains("Item cannot be found in the collection"));
            continue;
        }
        EXPECT_EQ(q.Data("LastName").toString(), c.lastName);
        EXPECT_EQ(q.Data("ID").toString(), c.id);  // asked again, out of the order of the first asking
    }
    // Row after row, in changing orders, on the last statement.
    q.NextRow();
    EXPECT_EQ(q.Data("LastName").toString(), "Smith");
    EXPECT_EQ(q.Data("ID").toInt(), 2);
    EXPECT_EQ(q.Data("LastName").toString(), "Smith");
    q.NextRow();
    EXPECT_TRUE(q.Eof());
    EXPECT_FALSE(q.Data("ID").isValid());
}

TEST_P(QueryClass, AReadLoopAfterAStatementThatNeverRanEnds)
{
    platform::db::Connection notOpen;
    SQLData q;
    EXPECT_FALSE(q.SQL(&notOpen, "select * from Patients", 0));
    int rows = 0;
    while (!q.Eof() && rows < 3) {
        q.NextRow();
        ++rows;
    }
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(ui::transcript().size(), 1);  // reported once
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryClass, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

// A server session ended under the connection (the server restarted) is said
// in one box and one error-log record, whichever query objects meet it and
// however often, never with advice to restart; while the database takes no
// connections nothing more is said; once it takes them the next statement
// runs on the same connection. A second end is said again, once.
TEST(QueryClassOnServer, AnEndedSessionIsSaidOnceAndTheNextStatementRunsAgain)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    sharedtest::Env env;
    dbtest::ScratchDb db(Kind::PostgreSQL);
    platform::db::Connection* cn = db.cn.get();
    ASSERT_TRUE(cn->createTable("Patients", {{"ID", "dbLong", 0, 2}, {"LastName", "dbText", 50, 3}}));
    ASSERT_TRUE(cn->execute("insert into Patients([ID],[LastName]) values(?,?)", {1, "O'Brien"}));
    const auto cleanup = qScopeGuard([&] { dbtest::serverAdmin("ALTER DATABASE " + db.pgName + " ALLOW_CONNECTIONS true"); });
    const auto endSession = [&](bool takesConnections) {
        const QString pid = cn->scalar("select pg_backend_pid()").toString();
        return dbtest::serverAdmin("ALTER DATABASE " + db.pgName + " ALLOW_CONNECTIONS " +
                                   (takesConnections ? "true" : "false")) &&
               dbtest::serverAdmin("SELECT pg_terminate_backend(" + pid + ", 10000)");
    };
    const auto lostBoxes = [] {
        return int(ui::transcript().filter("The connection to the database server was lost").size());
    };
    const auto readName = [&] {
        SQLData q;
        return q.SQL(cn, "select [LastName] from Patients where [ID]=?", 0, 0, {1}) ? q.Data("LastName").toString()
                                                                                  : QString("<failed>");
    };
    const auto update = [&] {
        SQLData q;
        return q.SQL(cn, "update Patients set [LastName]=? where [ID]=?", 1, 0, {"Smith", 1});
    };

    ASSERT_TRUE(endSession(false));
    // A search and a key's save after another, each a query object of its own.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(readName(), "<failed>");
        EXPECT_FALSE(update());
    }
    EXPECT_EQ(ui::transcript().size(), 1) << ui::transcript().join('\n').toStdString();
    EXPECT_EQ(lostBoxes(), 1);
    EXPECT_FALSE(ui::transcript().join('\n').contains("restart"));
    EXPECT_EQ(env.errLog().count("SQLData Class->"), 1) << env.errLog().toStdString();

    ASSERT_TRUE(dbtest::serverAdmin("ALTER DATABASE " + db.pgName + " ALLOW_CONNECTIONS true"));
    {
        // The user's next step: the program's event loop waits for it a moment.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(readName(), "O'Brien");
    EXPECT_TRUE(update());
    EXPECT_EQ(readName(), "Smith");
    EXPECT_EQ(ui::transcript().size(), 1);

    // Ended again while the server takes connections: said once, and the next statement runs.
    ASSERT_TRUE(endSession(true));
    EXPECT_EQ(readName(), "<failed>");
    EXPECT_EQ(readName(), "Smith");
    EXPECT_EQ(lostBoxes(), 2);
    EXPECT_EQ(ui::transcript().size(), 2);
}

// A file practice whose folder goes from under the open connection (as a
// share no longer mounted leaves its empty mount point: here the folder is
// moved away and an empty one left at its path). The changes of one action of
// the user's, each on a query object of its own, are said in one box in the
// log-on's words, never the database's own with "restart", and each is kept
// in ERR.txt; the user's next key, or the program's next wait for the user,
// starts another action, whose refusal is said again. A failure that is no
// change is said as ever. The folder back, changes are written, and a change
// that fails for another reason is said in the database's words.
TEST(QueryClassOnFile, APracticeFolderAwayIsSaidOnceForEachActionOfTheUser)
{
    sharedtest::Env env;
    QTemporaryDir ws;
    const QString practice = ws.path() + "/practice";
    ASSERT_TRUE(QDir().mkpath(practice + "/Database"));
    ASSERT_TRUE(platform::db::WorkgroupFile::create(practice + "/KZV1.MDW"));
    platform::db::Connection cn;
    ASSERT_TRUE(cn.openFile(practice + "/Database/scrivmain.mdb", true));
    ASSERT_TRUE(cn.createTable("Patients", {{"ID", "dbLong", 0, 2}, {"LastName", "dbText", 50, 3}}));
    ASSERT_TRUE(cn.execute("insert into Patients([ID],[LastName]) values(?,?)", {1, "O'Brien"}));
    const auto update = [&](const QString& name) {
        SQLData q;
        return q.SQL(&cn, "update Patients set [LastName]=? where [ID]=?", 1, 0, {name, 1});
    };
    const auto insert = [&](int id) {
        SQLData q;
        return q.SQL(&cn, "insert into Patients([ID],[LastName]) values(?,?)", 1, 0, {id, "Smith"});
    };
    const auto waitForUser = [] {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    };
    const QString away = ui::escapeField(platform::settings::practiceFolderAwayText(practice));
    const auto awayBoxes = [&] { return int(ui::transcript().filter(away).size()); };

    ASSERT_TRUE(QDir().rename(practice, practice + "-away"));
    ASSERT_TRUE(QDir().mkdir(practice));
    ui::clearTranscript();
    EXPECT_FALSE(update("Smith"));
    EXPECT_FALSE(insert(2));
    EXPECT_FALSE(update("Jones"));
    ASSERT_EQ(ui::transcript().size(), 1) << ui::transcript().join('\n').toStdString();
    EXPECT_EQ(awayBoxes(), 1);
    EXPECT_FALSE(ui::transcript()[0].contains("restart"));
    EXPECT_EQ(env.errLog().count("SQLData Class->"), 3) << env.errLog().toStdString();

    QWidget window;
    QTest::keyClick(&window, Qt::Key_A);
    EXPECT_FALSE(update("Smith"));
    EXPECT_FALSE(insert(2));
    EXPECT_EQ(awayBoxes(), 2);
    waitForUser();
    EXPECT_FALSE(update("Smith"));
    EXPECT_EQ(awayBoxes(), 3);
    SQLData read;
    EXPECT_FALSE(read.SQL(&cn, "select * from NoSuchTable", 0));
    ASSERT_EQ(ui::transcript().size(), 4);
    EXPECT_TRUE(ui::transcript()[3].contains("no such table")) << ui::transcript()[3].toStdString();
    EXPECT_EQ(QDir(practice).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    ASSERT_TRUE(QDir().rmdir(practice));
    ASSERT_TRUE(QDir().rename(practice + "-away", practice));
    waitForUser();
    EXPECT_TRUE(update("Jones"));
    EXPECT_EQ(cn.scalar("select [LastName] from Patients where [ID]=?", {1}).toString(), "Jones");
    EXPECT_FALSE(insert(1));  // the key is taken
    ASSERT_EQ(ui::transcript().size(), 5);
    EXPECT_TRUE(ui::transcript()[4].contains("restart")) << ui::transcript()[4].toStdString();
    EXPECT_EQ(awayBoxes(), 3);
}

// A statement that waits for what another session holds (a table taken by
// VACUUM FULL or a long transaction) fails at the lock wait limit and is
// said as busy, once for the user's action whichever query objects meet it,
// never as a fault to restart for and never as a lost connection; each is
// kept in ERR.txt. The next action's wait is said again; once the other
// session lets go, the statements run on the same connection.
TEST(QueryClassOnServer, AWaitForAnotherSessionIsSaidBusyOnceForEachAction)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    sharedtest::Env env;
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    dbtest::ScratchDb db(Kind::PostgreSQL);
    platform::db::Connection* cn = db.cn.get();
    ASSERT_TRUE(cn->createTable("Patients", {{"ID", "dbLong", 0, 2}, {"LastName", "dbText", 50, 3}}));
    ASSERT_TRUE(cn->execute("insert into Patients([ID],[LastName]) values(?,?)", {1, "O'Brien"}));
    platform::db::Connection holder;
    ASSERT_TRUE(holder.openServer(dbtest::serverLink(db.pgName), dbtest::superUser(), QString()));
    ASSERT_TRUE(holder.beginTransaction());
    ASSERT_TRUE(holder.execute("LOCK TABLE patients IN ACCESS EXCLUSIVE MODE"));
    const auto busyBoxes = [] { return int(ui::transcript().filter("The database server is busy (55P03").size()); };
    const auto readName = [&] {
        SQLData q;
        return q.SQL(cn, "select [LastName] from Patients where [ID]=?", 0, 0, {1}) ? q.Data("LastName").toString()
                                                                                  : QString("<failed>");
    };
    const auto update = [&] {
        SQLData q;
        return q.SQL(cn, "update Patients set [LastName]=? where [ID]=?", 1, 0, {"Smith", 1});
    };
    const auto userWaits = [] {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    };

    userWaits();
    EXPECT_EQ(readName(), "<failed>");
    EXPECT_FALSE(update());
    EXPECT_EQ(busyBoxes(), 1) << ui::transcript().join('\n').toStdString();
    EXPECT_EQ(ui::transcript().size(), 1) << ui::transcript().join('\n').toStdString();
    EXPECT_FALSE(ui::transcript().join('\n').contains("restart"));
    EXPECT_FALSE(ui::transcript().join('\n').contains("was lost"));
    // A lock not had in time is said as what it is.
    EXPECT_TRUE(ui::transcript().join('\n').contains("Another workstation or a maintenance task holds what this step needs"));
    EXPECT_EQ(env.errLog().count("SQLData Class->"), 2) << env.errLog().toStdString();
    EXPECT_FALSE(cn->connectionLost());

    userWaits();
    EXPECT_EQ(readName(), "<failed>");
    EXPECT_EQ(busyBoxes(), 2);

    ASSERT_TRUE(holder.rollbackTransaction());
    userWaits();
    EXPECT_EQ(readName(), "O'Brien");
    EXPECT_TRUE(update());
    EXPECT_EQ(readName(), "Smith");
    EXPECT_EQ(busyBoxes(), 2);
}

// Rows that the server stops sending before their end (here the statement's
// limit, met at the third row) are a failed read, said as busy, and never a
// shorter answer: a forward-only read ends with the failure known after the
// rows it had, a static one fails at its open with none. A statement that
// ran whole is no failure.
TEST(QueryClassOnServer, RowsThatBreakOffAreAFailedReadNeverAShortAnswer)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    sharedtest::Env env;
    platform::settings::machinePut("Scrivana", "ServerAnswerSeconds", "1");
    dbtest::ScratchDb db(Kind::PostgreSQL);
    platform::db::Connection* cn = db.cn.get();
    const QString breaking =
        "select g, case when g = 3 then (select true from pg_sleep(4)) end as pause from generate_series(1, 5) as g";
    // Stopped at the answer limit with no lock waited for: said as a server
    // that did not answer in time, never as a lock another workstation holds.
    const auto busyBoxes = [] {
        return int(ui::transcript().filter("The database server did not answer in time (57014").size());
    };

    {
        SQLData q;
        ASSERT_TRUE(q.SQL(cn, breaking, 0, 0));
        EXPECT_FALSE(q.ReadFailed());
        int rows = 0;
        for (; !q.Eof(); q.NextRow())
            ++rows;
        EXPECT_LT(rows, 5);
        EXPECT_TRUE(q.ReadFailed());
        EXPECT_EQ(busyBoxes(), 1) << ui::transcript().join('\n').toStdString();
    }
    {
        // The user's next action.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    {
        SQLData q;
        EXPECT_FALSE(q.SQL(cn, breaking, 0, 1));
        EXPECT_TRUE(q.ReadFailed());
        EXPECT_TRUE(q.Eof());
        EXPECT_EQ(busyBoxes(), 2) << ui::transcript().join('\n').toStdString();
    }
    EXPECT_FALSE(ui::transcript().join('\n').contains("restart"));
    EXPECT_FALSE(ui::transcript().join('\n').contains("holds")) << ui::transcript().join('\n').toStdString();
    EXPECT_FALSE(ui::transcript().join('\n').contains("busy")) << ui::transcript().join('\n').toStdString();
    EXPECT_FALSE(cn->connectionLost());
    for (long mode : {0L, 1L}) {
        SQLData q;
        ASSERT_TRUE(q.SQL(cn, "select g from generate_series(1, 5) as g", 0, mode));
        int rows = 0;
        for (; !q.Eof(); q.NextRow())
            ++rows;
        EXPECT_EQ(rows, 5);
        EXPECT_FALSE(q.ReadFailed());
    }
    EXPECT_EQ(busyBoxes(), 2);
}
