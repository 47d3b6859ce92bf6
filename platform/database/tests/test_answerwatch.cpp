// A server that stops answering, or that holds a statement back for another
// session's lock: every statement fails within its limit and is said as
// what it is (the connection lost, the server busy), on the practice's
// server and on an outside source over ODBC. The link to the server is a
// relay of the test's own that stops forwarding while it still takes the
// bytes, or drops its connections.
//
// Each case is a limit on behaviour, not a measure of speed: it allows the
// limit and a wide margin, and a guard ends the link (or the lock) long
// after that, so that a wait the program no longer limits fails the test
// instead of holding it.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "Connection.h"
#include "DbTestEnv.h"
#include "OutsideConnection.h"
#include "Recordset.h"
#include "RowReader.h"
#include "ServerRelay.h"
#include "TcpServer.h"
#include "settings.h"

using platform::db::Connection;
using dbtest::ServerRelay;

namespace {

constexpr int kAnswerSeconds = 2;
constexpr int kLockWaitSeconds = 1;
// The limit and the watch's grace, with room for a loaded machine.
constexpr qint64 kWithinMs = (kAnswerSeconds + 3) * 1000 + 12000;
// The guard ends what the program does not: well past the margin.
constexpr int kGuardMs = 60000;

// The machine settings of the test, with short limits.
struct Limits {
    QTemporaryDir dir;
    explicit Limits(int answer = kAnswerSeconds, int lockWait = kLockWaitSeconds)
    {
        qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
        platform::settings::machinePut("Scrivana", "ServerAnswerSeconds", QString::number(answer));
        platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", QString::number(lockWait));
    }
};

// Runs `rescue` on a thread of its own when not called off within kGuardMs.
class Guard {
public:
    explicit Guard(std::function<void()> rescue)
        : mThread([this, rescue = std::move(rescue)] {
              std::unique_lock<std::mutex> lock(mMutex);
              if (!mCv.wait_for(lock, std::chrono::milliseconds(kGuardMs), [this] { return mDone; })) {
                  mFired = true;
                  lock.unlock();
                  rescue();
              }
          })
    {
    }
    ~Guard() { callOff(); }
    void callOff()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mDone = true;
        }
        mCv.notify_all();
        if (mThread.joinable())
            mThread.join();
    }
    bool fired() const { return mFired; }

private:
    std::mutex mMutex;
    std::condition_variable mCv;
    bool mDone = false;
    std::atomic<bool> mFired{false};
    std::thread mThread;
};

platform::db::ServerLink linkThrough(const ServerRelay& relay, const QString& database)
{
    platform::db::ServerLink l;
    l.host = relay.host();
    l.port = relay.port();
    l.database = database;
    return l;
}

// An outside source of 50 patients that the relay stands before, opened as
// the import opens it (under the test's short limits). ready() says what failed.
struct RelayedSource {
    Limits limits;
    dbtest::OutsideSource source;
    ServerRelay relay;
    QString text;  // the connection text, without the password
    std::shared_ptr<Connection> cn;
    QString error;

    bool ready()
    {
        if (!source.ready || !source.addPatientTable("PATIENTS", 50) || !relay.ok()) {
            error = "no source or no relay";
            return false;
        }
        const QString dsn = source.addDataSourceAt(relay.host(), relay.port());
        if (dsn.isEmpty()) {
            error = "no data source for the relay";
            return false;
        }
        text = "DSN=" + dsn + ";UID=" + source.role;
        cn = openOutsideConnection(text, source.password, QString(), &error);
        return bool(cn);
    }

    // Back, the next step opens it again and is answered.
    void expectAnsweredOnceBack()
    {
        relay.setMode(ServerRelay::Mode::Forward);
        QThread::msleep(3200);  // a failed try waits a moment before the next
        bool ok = false;
        EXPECT_EQ(cn->scalar("SELECT count(*) FROM \"PATIENTS\"", {}, &ok).toInt(), 50) << cn->lastError().toStdString();
        EXPECT_TRUE(ok);
    }
};

}  // namespace

// Whatever the statement (a value read, a change, a forward-only read of
// rows, a transaction's end), a link that stops forwarding while it takes
// the bytes, or drops the connection, fails it within the limit, said as a
// lost connection; a link that stops answering says the limit. Once the link
// is back, the next step opens the session again.
TEST(ServerAnswers, AStatementOverALinkThatStopsFailsWithinTheLimit)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    Limits limits;
    dbtest::ScratchDb db(dbtest::Kind::PostgreSQL);
    ASSERT_TRUE(db.cn->isOpen()) << db.cn->lastError().toStdString();
    ASSERT_TRUE(db.cn->execute("CREATE TABLE t (a integer)"));
    ASSERT_TRUE(db.cn->execute("INSERT INTO t SELECT generate_series(1, 100)"));

    const struct {
        const char* name;
        ServerRelay::Mode mode;
        std::function<bool(Connection&, QString&)> statement;
        bool saysTheLimit;
    } cases[] = {
        {"a value read, the link stalled", ServerRelay::Mode::Stall,
         [](Connection& cn, QString& said) {
             bool ok = true;
             cn.scalar("SELECT count(*) FROM t", {}, &ok);
             said = cn.lastError();
             return ok;
         },
         true},
        {"a change, the link stalled", ServerRelay::Mode::Stall,
         [](Connection& cn, QString& said) {
             const bool ok = cn.execute("UPDATE t SET a = a + 1 WHERE a = ?", {5});
             said = cn.lastError();
             return ok;
         }, true},
        {"rows read forward, the link stalled", ServerRelay::Mode::Stall,
         [](Connection& cn, QString& said) {
             platform::db::Recordset rs;
             QString error;
             const bool ok = rs.open(cn, "SELECT a FROM t ORDER BY a", {}, platform::db::Recordset::ForwardOnly, &said);
             return ok;
         },
         true},
        {"a transaction's end, the link stalled", ServerRelay::Mode::Stall,
         [](Connection& cn, QString& said) {
             const bool ok = cn.commitTransaction();
             said = cn.lastError();
             return ok;
         }, true},
        {"a value read, the link dropped", ServerRelay::Mode::Drop,
         [](Connection& cn, QString& said) {
             bool ok = true;
             cn.scalar("SELECT count(*) FROM t", {}, &ok);
             said = cn.lastError();
             return ok;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRelay relay;
        ASSERT_TRUE(relay.ok());
        Connection cn;
        ASSERT_TRUE(cn.openServer(linkThrough(relay, db.pgName), dbtest::superUser(), QString()))
            << cn.lastError().toStdString();
        ASSERT_EQ(cn.scalar("SELECT count(*) FROM t").toInt(), 100);
        if (QString(c.name).contains("transaction")) {
            ASSERT_TRUE(cn.beginTransaction());
            ASSERT_TRUE(cn.execute("UPDATE t SET a = a WHERE a = 1"));
        }
        relay.setMode(c.mode);
        Guard guard([&relay] { relay.setMode(ServerRelay::Mode::Drop); });
        QElapsedTimer t;
        t.start();
        QString said;
        EXPECT_FALSE(c.statement(cn, said));
        const qint64 took = t.elapsed();
        guard.callOff();
        EXPECT_FALSE(guard.fired()) << "the statement waited until the guard dropped the link";
        EXPECT_LT(took, kWithinMs);
        EXPECT_TRUE(cn.connectionLost());
        EXPECT_TRUE(said.startsWith("The connection to the database server was lost")) << said.toStdString();
        if (c.saysTheLimit) {
            EXPECT_TRUE(cn.answerMissed());
            EXPECT_TRUE(said.contains(QString("did not answer within %1 seconds").arg(kAnswerSeconds)))
                << said.toStdString();
        }
        if (cn.inTransaction())
            cn.rollbackTransaction();

        // Back: the next step opens the session again and is answered.
        relay.setMode(ServerRelay::Mode::Forward);
        QThread::msleep(3200);  // a failed try waits a moment before the next
        bool ok = false;
        EXPECT_GE(cn.scalar("SELECT count(*) FROM t", {}, &ok).toInt(), 100) << cn.lastError().toStdString();
        EXPECT_TRUE(ok);
        EXPECT_FALSE(cn.answerMissed());
    }
}

// A workstation whose link stops inside its transaction (a save's: a row
// changed, its lock held) leaves nothing held on the server, which cannot
// tell a stopped link from a pause: the server ends that session within its
// idle limit, whether the program waits on or closes the connection (which
// then returns within the answer limit), and another session changes the
// same row at once.
TEST(ServerAnswers, ALinkThatStopsInsideATransactionLeavesNothingHeldOnTheServer)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    Limits limits;
    platform::settings::machinePut("Scrivana", "ServerIdleTransactionSeconds", "2");
    dbtest::ScratchDb db(dbtest::Kind::PostgreSQL);
    ASSERT_TRUE(db.cn->isOpen()) << db.cn->lastError().toStdString();
    ASSERT_TRUE(db.cn->execute("CREATE TABLE t (a integer PRIMARY KEY, b text)"));
    ASSERT_TRUE(db.cn->execute("INSERT INTO t SELECT n, 'stored' FROM generate_series(1, 3) n"));

    const struct {
        const char* name;
        bool closes;
    } cases[] = {{"the program waits on", false}, {"the program closes the connection", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRelay relay;
        ASSERT_TRUE(relay.ok());
        auto cn = std::make_unique<Connection>();
        ASSERT_TRUE(cn->openServer(linkThrough(relay, db.pgName), dbtest::superUser(), QString()))
            << cn->lastError().toStdString();
        bool ok = false;
        const int pid = cn->scalar("SELECT pg_backend_pid()", {}, &ok).toInt();
        ASSERT_TRUE(ok);
        ASSERT_TRUE(cn->beginTransaction());
        ASSERT_TRUE(cn->execute("UPDATE t SET b = 'saving' WHERE a = 1"));

        relay.setMode(ServerRelay::Mode::Stall);
        Guard guard([&relay] { relay.setMode(ServerRelay::Mode::Drop); });
        if (c.closes) {
            QElapsedTimer t;
            t.start();
            cn.reset();
            EXPECT_LT(t.elapsed(), kWithinMs);
        }
        const auto listed = [&] {
            bool read = false;
            const int n = db.cn->scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = ?", {pid}, &read).toInt();
            return !read || n > 0;
        };
        QDeadlineTimer deadline(30000);
        while (listed() && !deadline.hasExpired())
            QThread::msleep(100);
        EXPECT_FALSE(listed()) << "the session of the stopped link is still on the server";
        guard.callOff();
        EXPECT_FALSE(guard.fired()) << "it waited until the guard dropped the link";

        Connection other;
        ASSERT_TRUE(other.openServer(dbtest::serverLink(db.pgName), dbtest::superUser(), QString()));
        EXPECT_TRUE(other.execute("UPDATE t SET b = 'saved elsewhere' WHERE a = 1")) << other.lastError().toStdString();
        EXPECT_EQ(other.scalar("SELECT b FROM t WHERE a = 1").toString(), "saved elsewhere");
    }
}

// A server that stops answering while the connection is opened again (it
// takes the connection, and says nothing) fails the opening within the limit.
TEST(ServerAnswers, OpeningOverALinkThatStopsFailsWithinTheLimit)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    Limits limits;
    ServerRelay relay;
    ASSERT_TRUE(relay.ok());
    relay.setMode(ServerRelay::Mode::Stall);
    Guard guard([&relay] { relay.setMode(ServerRelay::Mode::Drop); });
    Connection cn;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(cn.openServer(linkThrough(relay, "postgres"), dbtest::superUser(), QString()));
    EXPECT_LT(t.elapsed(), kWithinMs);
    guard.callOff();
    EXPECT_FALSE(guard.fired());
    EXPECT_GE(relay.accepted(), 1);
}

// A statement that waits for a table another session holds (ACCESS
// EXCLUSIVE, as VACUUM FULL takes it) fails within the lock wait limit, long
// before the answer limit, as busy: the connection itself is not lost and
// serves the next statement.
TEST(ServerAnswers, AWaitForAnotherSessionsLockIsSaidBusyWithinItsLimit)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    Limits limits(60, kLockWaitSeconds);
    dbtest::ScratchDb db(dbtest::Kind::PostgreSQL);
    ASSERT_TRUE(db.cn->execute("CREATE TABLE t (a integer)"));
    Connection holder;
    ASSERT_TRUE(holder.openServer(dbtest::serverLink(db.pgName), dbtest::superUser(), QString()));
    ASSERT_TRUE(holder.execute("SELECT set_config('application_name', 'scriv_lock_holder', false)"));
    ASSERT_TRUE(holder.beginTransaction());
    ASSERT_TRUE(holder.execute("LOCK TABLE t IN ACCESS EXCLUSIVE MODE"));
    {
        Guard guard([] {
            dbtest::serverAdmin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = "
                                "'scriv_lock_holder'");
        });
        QElapsedTimer t;
        t.start();
        bool ok = true;
        db.cn->scalar("SELECT count(*) FROM t", {}, &ok);
        EXPECT_FALSE(ok);
        EXPECT_LT(t.elapsed(), kLockWaitSeconds * 1000 + 12000);
        guard.callOff();
        EXPECT_FALSE(guard.fired()) << "the statement waited for the lock until the guard ended its holder";
    }
    EXPECT_TRUE(db.cn->lastError().startsWith("55P03")) << db.cn->lastError().toStdString();
    EXPECT_TRUE(platform::db::isServerBusy(db.cn->lastError()));
    EXPECT_FALSE(db.cn->connectionLost());
    holder.rollbackTransaction();
    bool ok = false;
    EXPECT_EQ(db.cn->scalar("SELECT count(*) FROM t", {}, &ok).toInt(), 0);
    EXPECT_TRUE(ok);
}

// A statement the server works on past the answer limit is stopped by the
// server, as busy, the connection kept; long work lifts that limit for the
// practice's connections while it runs, those open and those opened
// meanwhile, but not for an outside source; after it the limit holds again.
TEST(ServerAnswers, AnOverlongStatementIsSaidBusyOutsideLongWork)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    Limits limits(1, kLockWaitSeconds);
    dbtest::ScratchDb db(dbtest::Kind::PostgreSQL);
    const auto sleeps = [](Connection& cn) {
        bool done = false;
        cn.scalar("SELECT pg_sleep(2.5)", {}, &done);
        return done;
    };
    EXPECT_FALSE(sleeps(*db.cn));
    EXPECT_TRUE(platform::db::isServerBusy(db.cn->lastError())) << db.cn->lastError().toStdString();
    EXPECT_FALSE(db.cn->connectionLost());
    {
        platform::db::LongWork work;
        EXPECT_TRUE(sleeps(*db.cn)) << db.cn->lastError().toStdString();
        Connection opened;
        ASSERT_TRUE(opened.openServer(dbtest::serverLink(db.pgName), dbtest::superUser(), QString()));
        EXPECT_TRUE(sleeps(opened)) << opened.lastError().toStdString();
        // An outside source keeps its own limit.
        Connection outside;
        outside.setOutsideSource(true);
        ASSERT_TRUE(outside.openServer(dbtest::serverLink(db.pgName), dbtest::superUser(), QString()));
        EXPECT_FALSE(sleeps(outside));
    }
    EXPECT_FALSE(sleeps(*db.cn));
    bool ok = false;
    EXPECT_EQ(db.cn->scalar("SELECT 1", {}, &ok).toInt(), 1);
    EXPECT_TRUE(ok);
}

// Every session the program opens carries the limits of the machine
// settings to the server: the statement and lock limits, the limit on a
// session idle inside its transaction, and those that end a session whose
// workstation went away (keepalive probes, unacknowledged data, a look at
// the socket while a statement runs); with no settings, the usual ones. A
// session opened again after a loss carries them again. Over TCP, as a
// workstation reaches the practice's server: a local socket's session keeps
// no TCP settings.
TEST(ServerAnswers, EverySessionCarriesTheMachinesLimitsToTheServerAlsoWhenOpenedAgain)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    dbtest::TcpServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    const QStringList names{"statement_timeout", "lock_timeout", "idle_in_transaction_session_timeout",
                            "tcp_keepalives_idle", "tcp_keepalives_interval", "tcp_keepalives_count",
                            "tcp_user_timeout", "client_connection_check_interval"};
    const struct {
        const char* name;
        QList<QPair<QString, int>> settings;
        // In the order of names, in the server's own units (ms, or s for the keepalives).
        QList<int> expected;
    } cases[] = {
        {"no settings", {}, {10000, 5000, 30000, 10, 3, 3, 20000, 3000}},
        {"unusual values",
         {{"ServerAnswerSeconds", 17}, {"ServerLockWaitSeconds", 4}, {"ServerIdleTransactionSeconds", 7},
          {"ServerLostClientSeconds", 13}},
         {17000, 4000, 7000, 6, 2, 3, 13000, 2000}},
        {"a lost client given one second",
         {{"ServerIdleTransactionSeconds", 1}, {"ServerLostClientSeconds", 1}},
         {10000, 5000, 1000, 1, 1, 3, 1000, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
        for (const auto& [key, value] : c.settings)
            platform::settings::machinePut("Scrivana", key, QString::number(value));
        Connection cn;
        ASSERT_TRUE(cn.openServer(server.link(), dbtest::superUser(), QString())) << cn.lastError().toStdString();
        const auto carried = [&] {
            QList<int> values;
            for (const QString& name : names)
                values << cn.scalar("SELECT setting FROM pg_settings WHERE name = ?", {name}).toInt();
            return values;
        };
        EXPECT_EQ(carried(), c.expected) << "opened";

        // The session ended on the server: the next use opens another one.
        Connection admin;
        ASSERT_TRUE(admin.openServer(server.link(), dbtest::superUser(), QString()));
        const int first = cn.scalar("SELECT pg_backend_pid()").toInt();
        ASSERT_TRUE(admin.scalar("SELECT pg_terminate_backend(?)", {first}).toBool());
        int now = first;
        QDeadlineTimer deadline(30000);
        while ((now == first || now == 0) && !deadline.hasExpired()) {
            QThread::msleep(100);
            now = cn.State() == 1 ? cn.scalar("SELECT pg_backend_pid()").toInt() : 0;
        }
        ASSERT_NE(now, first) << "not opened again: " << cn.lastError().toStdString();
        ASSERT_NE(now, 0) << cn.lastError().toStdString();
        EXPECT_EQ(carried(), c.expected) << "opened again";
    }
    qunsetenv("SCRIVANA_MACHINE_SETTINGS");
}

// An outside patient source over ODBC (unixODBC and the PostgreSQL driver,
// through the relay): a source that stops answering fails the statement under
// way within the limit, a value read as the rows read by the import's reader,
// said as a lost connection with the limit; opening it while it does not
// answer fails within the limit too. Back, the next step opens it again.
TEST(OutsideSourceAnswers, ASourceThatStopsAnsweringFailsWithinTheLimit)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "needs the test server and the PostgreSQL ODBC driver";
    RelayedSource outside;
    ASSERT_TRUE(outside.ready()) << outside.error.toStdString();
    ServerRelay& relay = outside.relay;
    const auto& cn = outside.cn;
    ASSERT_EQ(cn->scalar("SELECT count(*) FROM \"PATIENTS\"").toInt(), 50);

    const struct {
        const char* name;
        std::function<bool(Connection&)> statement;
    } cases[] = {
        {"a value read",
         [](Connection& c) {
             bool ok = true;
             c.scalar("SELECT count(*) FROM \"PATIENTS\"", {}, &ok);
             return ok;
         }},
        {"the import's reader",
         [](Connection& c) {
             platform::db::RowReader read(c);
             return read.exec("SELECT \"PATNO\" FROM \"PATIENTS\" ORDER BY 1") && read.next();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relay.setMode(ServerRelay::Mode::Stall);
        Guard guard([&relay] { relay.setMode(ServerRelay::Mode::Drop); });
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(c.statement(*cn));
        EXPECT_LT(t.elapsed(), kWithinMs);
        guard.callOff();
        EXPECT_FALSE(guard.fired()) << "the statement waited until the guard dropped the link";
        EXPECT_TRUE(cn->connectionLost());
        EXPECT_TRUE(cn->answerMissed());
        bool ok = true;
        cn->scalar("SELECT 1", {}, &ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(cn->lastError().contains(QString("did not answer within %1 seconds").arg(kAnswerSeconds)) ||
                    cn->lastError().contains("cannot be reached"))
            << cn->lastError().toStdString();

        outside.expectAnsweredOnceBack();
    }

    relay.setMode(ServerRelay::Mode::Stall);
    Guard guard([&relay] { relay.setMode(ServerRelay::Mode::Drop); });
    QElapsedTimer t;
    t.start();
    QString error;
    EXPECT_FALSE(openOutsideConnection(outside.text, outside.source.password, QString(), &error));
    EXPECT_LT(t.elapsed(), kWithinMs);
    guard.callOff();
    EXPECT_FALSE(guard.fired()) << "the opening waited until the guard dropped the link";
}

// An outside source whose link stops after the driver has read the whole
// result: the statement's end ends within the limit too, for the import's
// reader (ended, or just dropped), whose prepared statement the driver lets
// go at the source, said as a connection lost with the limit, and for rows
// read forward through the query class's recordset; the rows read kept.
TEST(OutsideSourceAnswers, AStatementsEndOverALinkThatStopsIsSaidWithinTheLimit)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "needs the test server and the PostgreSQL ODBC driver";
    RelayedSource outside;
    ASSERT_TRUE(outside.ready()) << outside.error.toStdString();
    ServerRelay& relay = outside.relay;
    const auto& cn = outside.cn;
    const QString sql = "SELECT \"PATNO\" FROM \"PATIENTS\" ORDER BY 1";

    // Each reads every row, the link then stops, and the statement is ended.
    const struct {
        const char* name;
        std::function<void(Connection&, const std::function<void()>&, int&)> read;
        bool endMeetsTheSource;
    } cases[] = {
        {"the import's reader, ended",
         [&sql](Connection& c, const std::function<void()>& stop, int& rows) {
             platform::db::RowReader read(c);
             ASSERT_TRUE(read.exec(sql)) << read.lastError().toStdString();
             while (read.next())
                 ++rows;
             stop();
             EXPECT_FALSE(read.finish());
             EXPECT_TRUE(read.lastError().contains(QString("did not answer within %1 seconds").arg(kAnswerSeconds)))
                 << read.lastError().toStdString();
         },
         true},
        {"the import's reader, dropped",
         [&sql](Connection& c, const std::function<void()>& stop, int& rows) {
             platform::db::RowReader read(c);
             ASSERT_TRUE(read.exec(sql)) << read.lastError().toStdString();
             while (read.next())
                 ++rows;
             stop();
         },
         true},
        {"rows read forward",
         [&sql](Connection& c, const std::function<void()>& stop, int& rows) {
             platform::db::Recordset rs;
             QString why;
             ASSERT_TRUE(rs.open(c, sql, {}, platform::db::Recordset::ForwardOnly, &why)) << why.toStdString();
             for (; !rs.eof(); rs.moveNext())
                 rows += rs.value(0).toString().isEmpty() ? 0 : 1;
             stop();
             rs.close();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer t;
        std::unique_ptr<Guard> guard;
        const auto stop = [&] {
            relay.setMode(ServerRelay::Mode::Stall);
            guard = std::make_unique<Guard>([&relay] { relay.setMode(ServerRelay::Mode::Drop); });
            t.start();
        };
        int rows = 0;
        c.read(*cn, stop, rows);
        ASSERT_TRUE(guard) << "the rows were not read";
        const qint64 took = t.elapsed();
        guard->callOff();
        EXPECT_FALSE(guard->fired()) << "the statement's end waited until the guard dropped the link";
        EXPECT_LT(took, kWithinMs);
        EXPECT_EQ(rows, 50);
        if (c.endMeetsTheSource) {
            EXPECT_TRUE(cn->answerMissed());
            EXPECT_TRUE(cn->lossReason().contains(QString("did not answer within %1 seconds").arg(kAnswerSeconds)))
                << cn->lossReason().toStdString();
        }

        outside.expectAnsweredOnceBack();
    }
}
