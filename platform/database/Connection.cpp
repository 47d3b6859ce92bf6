#include "Connection.h"

#include <QAbstractEventDispatcher>
#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlField>
#include <algorithm>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSet>
#include <mutex>
#include <sqlite3.h>

#include "AccountStore.h"
#include "PracticeDatabase.h"
#include "Sessions.h"
#include "Workgroup.h"
#include "settings.h"

namespace platform::db {

namespace {
QAtomicInteger<int> gConnCounter;

// The times the program has waited for the user (its event loop about to
// wait): a lost connection is tried again once per wait, not per statement.
QAtomicInteger<quint64> gWaits;

quint64 waitsSoFar()
{
    static bool watching = false;
    if (!watching && QCoreApplication::instance()) {
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) {
            QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [] { gWaits.fetchAndAddRelaxed(1); });
            watching = true;
        }
    }
    return gWaits.loadRelaxed();
}

// The keys and buttons the user pressed so far, as the program took them:
// each starts an action of theirs.
QAtomicInteger<quint64> gInputs;

class InputWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            gInputs.fetchAndAddRelaxed(1);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

quint64 inputsSoFar()
{
    static bool watching = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!watching && app && QThread::currentThread() == app->thread()) {
        app->installEventFilter(new InputWatch(app));
        watching = true;
    }
    return gInputs.loadRelaxed();
}

// A server that could not be reached is tried again after this long even
// while the program has not waited (a long job of many statements).
constexpr qint64 kReopenPauseMs = 3000;

// The open server connections of the process, which long work changes as it
// starts and ends; and the long work under way.
std::mutex gServerConnectionsMutex;
QSet<Connection*>& serverConnections()
{
    static auto* set = new QSet<Connection*>;
    return *set;
}
std::atomic<int> gLongWorkDepth{0};

void applyLimitsEverywhere()
{
    QList<Connection*> all;
    {
        std::lock_guard<std::mutex> lock(gServerConnectionsMutex);
        all = serverConnections().values();
    }
    for (Connection* cn : all)
        cn->applyServerLimits();
}

// The client library's options for a server connection: the opening's limit,
// and the TCP limits that end a link that takes no bytes at all (a cut cable,
// a peer gone): keepalive probes, and a limit on data the server's end never
// acknowledges.
//
// Every session starts with its path pinned to the server's own catalog
// (names a practice's accounts can make are resolved by none of its
// statements, the driver's own included) until it is known whose it is
// (Connection::startServerSession).
QString serverConnectOptions()
{
    // (Qt's driver turns ";" into the blanks between the client library's options.)
    const QString pinned = QStringLiteral("options=-csearch_path=pg_catalog,pg_temp");
    const int answer = serverAnswerSeconds();
    if (answer <= 0)
        return "keepalives=1;" + pinned;
    // (The client library takes 2 seconds at the least.)
    return QString("connect_timeout=%1;keepalives=1;keepalives_idle=%2;keepalives_interval=%3;"
                   "keepalives_count=3;tcp_user_timeout=%4;" + pinned)
        .arg(std::max(2, answer))
        .arg(answer)
        .arg(std::max(1, answer / 3))
        .arg(watchLimitMs(answer));
}

const QStringList kTypeWords = {"dbText", "dbInteger", "dbLong", "dbMemo",
                                "dbDouble", "dbSingle", "dbBoolean", "dbDate"};

// SQLite declared types; Qt's driver reads INT/INTEGER as whole numbers,
// DOUBLE/REAL as floating point and BOOLEAN as a Boolean column.
QString sqliteType(const ColumnSpec& c)
{
    if (c.typeWord == "dbText")
        return QString("VARCHAR(%1) COLLATE NOCASE").arg(c.maxLength > 0 ? c.maxLength : 255);
    if (c.typeWord == "dbInteger") return "INT";
    if (c.typeWord == "dbLong") return "INTEGER";
    if (c.typeWord == "dbMemo") return "TEXT COLLATE NOCASE";
    if (c.typeWord == "dbDouble") return "DOUBLE";
    if (c.typeWord == "dbSingle") return "REAL";
    if (c.typeWord == "dbBoolean") return "BOOLEAN";
    if (c.typeWord == "dbDate") return "DATETIME";
    if (c.typeWord == "dbCurrency") return "CURRENCY";
    if (c.typeWord == "dbGUID") return "GUID";
    if (c.typeWord == "dbLongBinary") return "BLOB";
    return "TEXT COLLATE NOCASE";  // the default column type
}


// PostgreSQL: Booleans stay whole numbers (-1 and 0, as the program writes them);
// domains keep the type words apart where base types coincide.
QString pgType(const ColumnSpec& c)
{
    if (c.typeWord == "dbText") return "citext";
    if (c.typeWord == "dbInteger") return "smallint";
    if (c.typeWord == "dbLong") return "integer";
    if (c.typeWord == "dbMemo") return "scriv_memo";
    if (c.typeWord == "dbDouble") return "double precision";
    if (c.typeWord == "dbSingle") return "real";
    if (c.typeWord == "dbBoolean") return "scriv_bool";
    if (c.typeWord == "dbDate") return "timestamp";
    if (c.typeWord == "dbCurrency") return "scriv_currency";
    if (c.typeWord == "dbGUID") return "uuid";
    if (c.typeWord == "dbLongBinary") return "bytea";
    return "citext";
}

QString pgTypeWord(const QString& dataType, const QString& domain)
{
    if (domain == "scriv_memo") return "dbMemo";
    if (domain == "scriv_bool") return "dbBoolean";
    if (domain == "scriv_currency") return "dbCurrency";
    if (dataType == "USER-DEFINED") return "dbText";  // citext
    if (dataType == "smallint") return "dbInteger";
    if (dataType == "integer") return "dbLong";
    if (dataType == "double precision") return "dbDouble";
    if (dataType == "real") return "dbSingle";
    if (dataType.startsWith("timestamp")) return "dbDate";
    return {};
}
}  // namespace

QString sqliteDeclaredTypeWord(const QString& declared, int* size)
{
    const QString d = declared.trimmed().toUpper();
    if (size)
        *size = 0;
    static const QRegularExpression varchar(R"(^VARCHAR\s*\((\d+)\))");
    const auto m = varchar.match(d);
    if (m.hasMatch()) {
        if (size)
            *size = m.captured(1).toInt();
        return "dbText";
    }
    if (d == "INT") return "dbInteger";
    if (d == "INTEGER") return "dbLong";
    if (d.startsWith("TEXT")) return "dbMemo";
    if (d == "DOUBLE") return "dbDouble";
    if (d == "REAL") return "dbSingle";
    if (d == "BOOLEAN") return "dbBoolean";
    if (d == "DATETIME") return "dbDate";
    if (d == "CURRENCY") return "dbCurrency";
    if (d == "GUID") return "dbGUID";
    if (d == "BLOB") return "dbLongBinary";
    return {};
}

QString errorText(const QSqlError& error, const QVariantList& params)
{
    if (!error.isValid())
        return {};
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        return error.driverText();
    // The server's report: "ERROR:  primary message\nDETAIL:  ...\nHINT: ..."; only the first line stays.
    text = text.section('\n', 0, 0).trimmed();
    static const QRegularExpression severity(R"(^(ERROR|FATAL|PANIC|WARNING):\s+)");
    text.remove(severity);
    // "invalid input syntax for type integer: \"<value>\"": a value quoted back is masked.
    for (const QVariant& v : params) {
        const QString value = v.toString();
        if (!value.isEmpty())
            text.replace('"' + value + '"', "\"?\"");
    }
    const QString state = error.nativeErrorCode();
    return state.isEmpty() ? text : state + ": " + text;
}

bool runStatement(QSqlQuery& q, const QString& sql, const QVariantList& params)
{
    // Statements without values run as they are: the server cannot prepare DDL.
    if (params.isEmpty())
        return q.exec(sql);
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : params)
        q.addBindValue(v);
    return q.exec();
}

bool isKnownTypeWord(const QString& typeWord) { return kTypeWords.contains(typeWord); }

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    if (!db.driver() || db.driverName() != "QSQLITE")
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 || !handle.constData())
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

namespace {

// SQLite asks before it prepares a change of a table: a guarded record is
// refused to an account without the permission the change needs.
int authorizeChange(void* data, int action, const char* table, const char* column, const char*, const char*)
{
    char kind = 0;
    if (action == SQLITE_INSERT)
        kind = 'I';
    else if (action == SQLITE_DELETE)
        kind = 'D';
    else if (action == SQLITE_UPDATE)
        kind = 'U';
    else
        return SQLITE_OK;
    auto* cn = static_cast<Connection*>(data);
    const int right = rightNeeded(cn->guarded(), QString::fromUtf8(table), kind,
                                  kind == 'U' ? QString::fromUtf8(column) : QString());
    if (right == 0 || cn->mayChange(right))
        return SQLITE_OK;
    cn->noteRefusal(right);
    return SQLITE_DENY;
}
}  // namespace

Connection::Connection() : mEntry(QString("scriv_db_%1").arg(gConnCounter.fetchAndAddRelaxed(1)), [this] { close(); })
{
}

LongWork::LongWork()
{
    if (gLongWorkDepth.fetch_add(1) == 0)
        applyLimitsEverywhere();
}

LongWork::~LongWork()
{
    if (gLongWorkDepth.fetch_sub(1) == 1)
        applyLimitsEverywhere();
}

bool LongWork::active() { return gLongWorkDepth.load() > 0; }

bool isServerBusy(const QString& errorText)
{
    // 55P03: a lock not had in time; 57014: a statement the server stopped at its limit.
    return errorText.startsWith(QLatin1String("55P03")) ||
           (errorText.startsWith(QLatin1String("57014")) && errorText.contains(QLatin1String("statement timeout")));
}

Connection::~Connection()
{
    close();
    mEntry.release();
}

QSqlDatabase Connection::database() const { return mEntry.database(); }

int Connection::State() const
{
    // A connection is never const where it is asked: the holders keep it as
    // their own, and the answer opens a lost server connection again.
    return const_cast<Connection*>(this)->stateReopening();
}

int Connection::stateReopening()
{
    if (mBackend == Backend::None)
        return 0;
    if (database().isOpen() && !answerMissed())
        return 1;
    return connectionLost() && reopenLostServer() ? 1 : 0;
}

bool Connection::connectionLost()
{
    // The driver closes its side when it finds the server's end gone; this
    // connection was not closed by its holder (that leaves no backend). An
    // ODBC driver keeps its side open: the watch's ending of it is the loss.
    const bool gone = (mBackend == Backend::PostgreSQL && !database().isOpen()) ||
                      ((mBackend == Backend::PostgreSQL || mBackend == Backend::ODBC) && answerMissed());
    if (!mLost && gone) {
        mLost = true;
        ++mLosses;
        mReopenFailed = false;
    }
    return mLost;
}

bool Connection::reopenLostServer()
{
    if (mInTransaction) {
        fail("The connection to the database server was lost during a transaction: its changes were not saved.");
        return false;
    }
    const quint64 waits = waitsSoFar();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (mReopenFailed && waits == mWaitsAtReopen && now - mReopenFailedAt < kReopenPauseMs)
        return false;
    QSqlDatabase db = database();
    const QList<QPair<int, quint64>> before = mBackend == Backend::ODBC ? AnswerWatch::tcpSockets() : QList<QPair<int, quint64>>();
    mWatch.reset();
    db.close();
    // The driver still holds the account and password the session was opened with.
    if (!db.open()) {
        mReopenFailed = true;
        mWaitsAtReopen = waitsSoFar();
        mReopenFailedAt = QDateTime::currentMSecsSinceEpoch();
        fail("The database server cannot be reached: " + errorText(db.lastError()));
        return false;
    }
    mLost = false;
    mReopenFailed = false;
    mLossReason.clear();
    if (mBackend == Backend::ODBC)
        watchOdbcSockets(before);
    else
        startServerSession();
    return true;
}

QString Connection::awayPracticeFolder() const
{
    if (mBackend != Backend::SQLite)
        return {};
    const QString practice = platform::settings::practiceFolderOf(mDatabasePath);
    return !practice.isEmpty() && platform::settings::practiceFolderAway(practice) ? practice : QString();
}

bool Connection::awayTold() const
{
    return mAwayTold && mAwayToldWaits == waitsSoFar() && mAwayToldInputs == inputsSoFar();
}

void Connection::setAwayTold()
{
    mAwayTold = true;
    mAwayToldWaits = waitsSoFar();
    mAwayToldInputs = inputsSoFar();
}

bool Connection::busyTold() const
{
    return mBusyTold && mBusyToldWaits == waitsSoFar() && mBusyToldInputs == inputsSoFar();
}

void Connection::setBusyTold()
{
    mBusyTold = true;
    mBusyToldWaits = waitsSoFar();
    mBusyToldInputs = inputsSoFar();
}

QString Connection::failureText(const QString& why)
{
    if (!connectionLost()) {
        if (isServerBusy(why)) {
            ++mBusyMet;
            mLastBusy = why;
        }
        return why;
    }
    // The watch's ending is said as what it was, not as the driver's account of a closed socket.
    const QString reason =
        answerMissed() ? QString("the server did not answer within %1 seconds").arg(mAnswerSeconds) : why;
    if (mLossReason.isEmpty())
        mLossReason = reason;
    return "The connection to the database server was lost: " + reason;
}

QString Connection::lossReason()
{
    if (!connectionLost())
        return {};
    if (answerMissed())
        return QString("the server did not answer within %1 seconds").arg(mAnswerSeconds);
    return mLossReason;
}

void Connection::startServerSession()
{
    QSqlQuery q(database());
    // The path was pinned at connection (serverConnectOptions). A practice's
    // account or a job's stand-in works with the practice's tables by their
    // plain names, as the server's default path has them; a role of the
    // server's own keeps the pin, and its catalog reads name the schema
    // public (catalogSchema). On a database its job has just made, which no
    // account can reach yet, that job builds the tables by their plain names.
    // A superuser's session keeps the pin where it is opened for a job of the
    // role (setPinnedPath); elsewhere it is the server's operator's own.
    mPinnedPath = !mBuildsNewDatabase;
    if (!mBuildsNewDatabase && !mRolePath) {
        q.exec("SELECT r.rolsuper OR NOT (r.rolcreatedb OR r.rolcreaterole OR r.rolreplication OR EXISTS"
               " (SELECT 1 FROM pg_catalog.pg_database d WHERE d.datdba = r.oid))"
               " FROM pg_catalog.pg_roles r WHERE r.rolname = CURRENT_USER");
        mPinnedPath = !(q.next() && q.value(0).toBool());
        q.finish();
    }
    if (!mPinnedPath)
        q.exec("SELECT pg_catalog.set_config('search_path', '\"$user\", public', false)");
    q.exec("SET client_min_messages TO WARNING");
    // The server's list of sessions names the program and workstation of each.
    q.prepare("SELECT set_config('application_name', ?, false)");
    q.addBindValue(sessionName());
    q.exec();
    q.finish();
    mWatch.reset();
    const QVariant handle = database().driver() ? database().driver()->handle() : QVariant();
    // (Qt's driver names the client library's connection by its struct: "pg_conn*".)
    if (handle.isValid() && handle.constData() &&
        (qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0))
        mWatch = AnswerWatch::watchPostgres(*static_cast<void* const*>(handle.constData()), 0);
    applyServerLimits();
}

void Connection::applyServerLimits(std::optional<int> statementSeconds)
{
    if (mBackend != Backend::PostgreSQL || !database().isOpen())
        return;
    const bool longWork = !mOutsideSource && LongWork::active();
    const int answer = statementSeconds ? *statementSeconds
                                        : longWork ? serverLongWorkSeconds() : serverAnswerSeconds();
    // A session left inside its transaction (its workstation gone, its link
    // stopped: the server cannot tell) is ended by the server and frees
    // what it holds; long work pauses between its statements for longer. A
    // hold kept on purpose (an update's on the database it replaces) waits
    // as long as the work it guards, however long: it has no such limit, and
    // its client lost is still ended by the checks below.
    int idle = serverIdleTransactionSeconds();
    if (mLongHold) {
        idle = 0;
    } else if (idle > 0 && longWork) {
        const int longer = serverLongWorkSeconds();
        idle = longer > 0 ? std::max(idle, longer) : 0;
    }
    // A workstation whose link is gone: keepalive probes while the session
    // waits for it, a limit on what it sent and was never acknowledged, and
    // a look at the socket while a statement runs; each ends the session
    // within the limit. (Ignored by the server for a local socket.)
    const int lost = serverLostClientSeconds();
    const int probeIdle = lost > 0 ? std::max(1, lost / 2) : 0;
    const int probeEvery = lost > 0 ? std::max(1, lost / 6) : 0;
    const QList<QPair<QString, int>> settings = {
        // The server stops a statement at the limit (said as busy) before
        // the watch would take the connection for lost, and a wait for
        // another session's lock much sooner.
        {"statement_timeout", answer * 1000},
        {"lock_timeout", serverLockWaitSeconds() * 1000},
        {"idle_in_transaction_session_timeout", idle * 1000},
        {"tcp_keepalives_idle", probeIdle},
        {"tcp_keepalives_interval", probeEvery},
        {"tcp_keepalives_count", lost > 0 ? 3 : 0},
        {"tcp_user_timeout", lost * 1000},
        {"client_connection_check_interval", probeEvery * 1000},
    };
    // In one statement; a setting the server does not have (an older
    // server's) is left out.
    QStringList rows;
    for (qsizetype i = 0; i < settings.size(); ++i)
        rows << "(?, ?)";
    QSqlQuery q(database());
    q.prepare("SELECT set_config(n, v, false) FROM (VALUES " + rows.join(", ") +
              ") AS s(n, v) WHERE current_setting(n, true) IS NOT NULL");
    for (const auto& [name, value] : settings) {
        q.addBindValue(name);
        q.addBindValue(QString::number(value));
    }
    if (!q.exec()) {
        const QString why = errorText(q.lastError());
        // A link that stopped is met here first when a step begins with its
        // limits: the loss is noted with its reason (the limit it was met
        // under), and the limits stay those it was met under.
        if (connectionLost()) {
            failureText(why);
            return;
        }
        qWarning("The server session's limits were not set: %s", qPrintable(why));
    }
    mAnswerSeconds = answer;
    if (mWatch)
        mWatch->setLimitMs(watchLimitMs(answer));
}

void Connection::noteBrokenRead(const QString& why)
{
    ++mBrokenReads;
    mBrokenReadReason = why;
}

void Connection::watchOdbcSockets(const QList<QPair<int, quint64>>& before)
{
    // The driver's sockets are those its opening added (TCP only: a local one
    // is left to the source's own limits).
    QList<int> added;
    for (const auto& s : AnswerWatch::tcpSockets())
        if (!before.contains(s))
            added << s.first;
    mAnswerSeconds = serverAnswerSeconds();
    mWatch = added.isEmpty() ? nullptr : AnswerWatch::watchSockets(added, watchLimitMs(mAnswerSeconds));
}

void Connection::fail(const QString& message) { mError = message; }

void Connection::forgetCatalog()
{
    mTableNames.clear();
    mColumns.clear();
}

void Connection::close()
{
    forgetCatalog();
    {
        std::lock_guard<std::mutex> lock(gServerConnectionsMutex);
        serverConnections().remove(this);
    }
    if (mEntry.entered()) {
        QSqlDatabase db = database();
        if (db.isValid() && db.isOpen()) {
            // Ended here rather than left to the server, under the watch: a
            // link that stopped costs the answer limit, and the server's
            // own limits then end the session.
            if (mInTransaction && !connectionLost()) {
                const AnswerWatch::Call waiting = awaitingAnswer();
                db.rollback();
            }
            // Off the watch before the driver lets its socket go.
            mWatch.reset();
            db.close();
        }
    }
    mWatch.reset();
    mInTransaction = false;
    mBackend = Backend::None;
    mLost = false;
    mLossReason.clear();
    mReopenFailed = false;
    mSession.reset();
}

namespace {
// What a program says of a database file that is not there: an upgrade
// stopped half way is said as that, with what completes it.
QString missingDatabaseText(const QString& path)
{
    return upgradeStoppedHalfWay(path) ? stoppedUpgradeText(path) : "Could not find file '" + path + "'.";
}

// A SQLite database file begins with its format's name; an empty file is one
// SQLite makes into a database. A file that cannot be read is left to SQLite.
bool hasDatabaseHeader(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray head = f.read(16);
    return head.isEmpty() || head == QByteArray("SQLite format 3", 16);
}
}  // namespace

bool Connection::openSqlite(const QString& path, bool createIfMissing)
{
    close();
    mEntry.release();
    // A new database file holds patient data from its first byte: it is made
    // with the installation's private mode before SQLite writes to it.
    if (createIfMissing && !QFileInfo::exists(path)) {
        QString why;
        if (!platform::settings::createPrivateFile(path, &why)) {
            fail(why);
            return false;
        }
    }
    QSqlDatabase db = mEntry.add("QSQLITE");
    // The file that is there, or none: a file gone since it was looked for
    // (a share that went meanwhile) is never made anew in its place.
    nameExistingSqliteFile(db, path, "QSQLITE_BUSY_TIMEOUT=10000");
    if (!db.open()) {
        fail(QFileInfo::exists(path) ? errorText(db.lastError()) : missingDatabaseText(path));
        return false;
    }
    QSqlQuery q(db);
    // SQLite reads a file only at its first statement: a file of another kind
    // (a text file the settings name, say) would open here and then pass for
    // an empty database, with no tables and no version. (A damaged database
    // is left to the statements and checks that meet it.)
    if (!q.exec("SELECT count(*) FROM sqlite_master") && q.lastError().nativeErrorCode() == "26") {  // SQLITE_NOTADB
        q.finish();
        db.close();
        fail("The file " + path + " is not a database.");
        return false;
    }
    q.finish();
    mBackend = Backend::SQLite;
    q.exec("PRAGMA foreign_keys=OFF");
    // A practice's searches and tree expansions read the same patient and
    // document pages again and again: keep up to 32 MB of them (SQLite's own
    // default is 2 MB) instead of fetching them anew from the file each time.
    q.exec("PRAGMA cache_size=-32768");
    guardSqlite();
    return true;
}

void Connection::setChangeRights(int rights, const QStringList& moreGuarded)
{
    mChangeRights = rights;
    mGuarded = guardedTablesWith(moreGuarded);
    if (mBackend == Backend::SQLite)
        guardSqlite();
}

void Connection::beginOpen(const QString& user)
{
    mError.clear();
    mLogOnRefused = false;
    mRefusalReason.clear();
    keepRightsOnlyFor(user);
}

void Connection::keepRightsOnlyFor(const QString& user)
{
    // The same account opening again keeps what it may change; another starts with every permission.
    if (user.isEmpty() || user.compare(mUser, Qt::CaseInsensitive) != 0) {
        mChangeRights = AllChangeRights;
        mGuarded.clear();
    }
}

void Connection::guardSqlite()
{
    sqlite3* handle = sqliteHandle(database());
    if (!handle)
        return;
    // An account with every permission is not asked about: SQLite prepares as it always did.
    const bool all = (mChangeRights & AllChangeRights) == AllChangeRights;
    sqlite3_set_authorizer(handle, all ? nullptr : authorizeChange, all ? nullptr : this);
    // A delete mark's permission depends on the values it is given, which the
    // authorizer never sees: triggers of this connection alone (TEMP) refuse
    // the marking without Delete and the unmarking without Write.
    QSqlQuery q(database());
    QStringList previous;
    if (q.exec("SELECT name FROM sqlite_temp_master WHERE type='trigger' AND substr(name, 1, 13) = 'scriv_rights_'"))
        while (q.next())
            previous << q.value(0).toString();
    for (const QString& name : previous)
        q.exec("DROP TRIGGER temp." + quoteIdentifier(name));
    if (all)
        return;
    const auto literal = [](QString text) { return "'" + text.replace('\'', "''") + "'"; };
    int n = 0;
    for (const GuardedTable& g : mGuarded) {
        if (g.deleteColumn.isEmpty())
            continue;
        const QString table = catalogTableName(g.table);
        const QString column = table.isEmpty() ? QString() : catalogColumnName(table, g.deleteColumn);
        if (column.isEmpty())
            continue;
        const QString was = marksDeletedSql("OLD." + quoteIdentifier(column));
        const QString now = marksDeletedSql("NEW." + quoteIdentifier(column));
        const struct {
            int right;
            QString when;
        } refusals[] = {{RightToDelete, now + " AND NOT " + was}, {RightToWrite, was + " AND NOT " + now}};
        for (const auto& r : refusals) {
            if (mayChange(r.right))
                continue;
            const QString sql = "CREATE TEMP TRIGGER " + quoteIdentifier("scriv_rights_" + QString::number(++n)) +
                                " BEFORE UPDATE OF " + quoteIdentifier(column) + " ON " + quoteIdentifier(table) +
                                " FOR EACH ROW WHEN " + r.when + " BEGIN SELECT RAISE(ABORT, " +
                                literal(changeRefusalText(r.right)) + "); END";
            if (!q.exec(sql))
                qWarning("The delete mark of %s is not guarded: %s", qPrintable(table),
                         qPrintable(errorText(q.lastError())));
        }
    }
}

bool Connection::openFile(const QString& databasePath, bool createIfMissing)
{
    beginOpen(QString());
    if (isLinkFile(databasePath)) {
        fail("The database " + databasePath + " is on a server; log on with a server account.");
        return false;
    }
    if (!createIfMissing && !QFileInfo::exists(databasePath)) {
        fail(missingDatabaseText(databasePath));
        return false;
    }
    if (!openSqlite(databasePath, createIfMissing))
        return false;
    mDatabasePath = databasePath;
    mWorkgroupPath.clear();
    mUser.clear();
    return true;
}

bool Connection::open(const QString& databasePath, const QString& workgroupPath, const QString& user,
                      const QString& password)
{
    beginOpen(user);
    close();
    ServerLink address;
    const bool byAddress = readServerAddress(databasePath, address);
    if (byAddress || isLinkFile(databasePath)) {
        ServerLink link = address;
        if (!byAddress && !readLinkFile(databasePath, link)) {
            fail("The server link file " + databasePath + " cannot be read.");
            return false;
        }
        if (!openServer(link, user, password))
            return false;
        mDatabasePath = databasePath;
        mWorkgroupPath = workgroupPath;
        return true;
    }
    if (!QFileInfo::exists(databasePath)) {
        fail(missingDatabaseText(databasePath));
        return false;
    }
    if (!QFileInfo::exists(workgroupPath)) {
        fail("Cannot start your application. The workgroup information file is missing or opened "
             "exclusively by another user.");
        return false;
    }
    // A file of another kind in the database's or the workgroup's place is
    // said as such, not as a refused password (whatever password was given).
    if (!hasDatabaseHeader(databasePath)) {
        fail("The file " + databasePath + " is not a database.");
        return false;
    }
    if (!WorkgroupFile::isWorkgroupFile(workgroupPath)) {
        fail("The workgroup information file " + workgroupPath + " is not a workgroup file.");
        return false;
    }
    {
        WorkgroupFile wg(workgroupPath);
        if (!wg.isOpen() || !wg.verify(user, password)) {
            fail("Not a valid account name or password.");
            mLogOnRefused = true;
            mRefusalReason = mError;
            return false;
        }
    }
    if (!openSqlite(databasePath))
        return false;
    mDatabasePath = databasePath;
    mWorkgroupPath = workgroupPath;
    mUser = user;
    mSession = std::make_unique<SessionEntry>(databasePath, user);
    return true;
}

bool Connection::openServer(const ServerLink& link, const QString& user, const QString& password)
{
    beginOpen(user);
    close();
    QSqlDatabase db = mEntry.add("QPSQL");
    db.setHostName(link.host);
    db.setPort(link.port);
    db.setDatabaseName(link.database);
    db.setUserName(user);
    db.setPassword(password);
    db.setConnectOptions(serverConnectOptions());
    if (!db.open()) {
        const QString e = errorText(db.lastError());
        // A role the server does not know is refused like a wrong password; a
        // database it does not have is said as that.
        static const QRegularExpression noRole(R"(role ".*" does not exist)");
        mLogOnRefused = e.contains("password authentication failed") || e.contains("no password supplied") ||
                        noRole.match(e).hasMatch();
        // The server's own words, without the client library's account of the
        // socket and the message's kind ("connection to server on socket ...
        // failed: FATAL:  password authentication failed for user ...").
        if (mLogOnRefused) {
            static const QRegularExpression account(R"(^connection to server .*? failed:\s*)");
            static const QRegularExpression kind(R"(^(FATAL|fe_sendauth):\s*)");
            mRefusalReason = e;
            mRefusalReason.remove(account).remove(kind);
            mRefusalReason = mRefusalReason.trimmed();
        }
        fail(mLogOnRefused ? "Not a valid account name or password." : e);
        return false;
    }
    mBackend = Backend::PostgreSQL;
    mLink = link;
    mUser = user;
    startServerSession();
    {
        std::lock_guard<std::mutex> lock(gServerConnectionsMutex);
        serverConnections().insert(this);
    }
    return true;
}

bool Connection::openOdbc(const QString& connectionText, const QString& user, const QString& password)
{
    mError.clear();
    close();
    QSqlDatabase db = mEntry.add("QODBC");
    // Qt's driver puts "DSN=" before any text that names no driver or server,
    // so a text that begins with its own "DSN=" goes without it.
    QString text = connectionText.trimmed();
    if (text.startsWith("DSN=", Qt::CaseInsensitive) && !text.contains("DRIVER=", Qt::CaseInsensitive) &&
        !text.contains("SERVER=", Qt::CaseInsensitive) && !text.contains(".dsn", Qt::CaseInsensitive))
        text = text.mid(4);
    db.setDatabaseName(text);
    // Qt's driver appends ";UID=" and ";PWD=" with the values exactly as given,
    // so a ";" in a password would end it and the rest would be read as more
    // parts. In braces, with "}" doubled, the driver takes the whole value.
    // (The PostgreSQL driver takes braces around the password only, and account
    // names hold none of these characters.)
    db.setUserName(user);
    if (!password.isEmpty())
        db.setPassword(QStringLiteral("{") + QString(password).replace('}', "}}") + QStringLiteral("}"));
    // A source that does not answer its log-on, or a request of the driver's
    // own, fails in seconds (as far as its driver keeps these limits).
    if (const int answer = serverAnswerSeconds(); answer > 0)
        db.setConnectOptions(QString("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(answer));
    const QList<QPair<int, quint64>> before = AnswerWatch::tcpSockets();
    if (!db.open()) {
        QString e = errorText(db.lastError());
        if (!password.isEmpty())
            e.replace(password, "****");
        fail(e);
        return false;
    }
    mBackend = Backend::ODBC;
    mUser = user;
    watchOdbcSockets(before);
    // The driver names its quote character; Qt's own quoting of a name does not
    // double that character inside the name, so only the character is taken.
    mOdbcQuote.clear();
    const QString probe = db.driver()->escapeIdentifier("a", QSqlDriver::TableName);
    if (probe.size() == 3 && probe.at(1) == 'a' && probe.at(0) == probe.at(2) && !probe.at(0).isSpace())
        mOdbcQuote = probe.left(1);
    return true;
}

QString Connection::quoteIdentifier(const QString& name) const
{
    QString n = name;
    if (mBackend == Backend::ODBC) {
        if (mOdbcQuote.isEmpty())
            return n;  // a driver without quoting takes plain names only
        n.replace(mOdbcQuote, mOdbcQuote + mOdbcQuote);
        return mOdbcQuote + n + mOdbcQuote;
    }
    if (mBackend == Backend::PostgreSQL)
        n = n.toLower();
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

QString Connection::translate(const QString& sql) const
{
    if (mBackend != Backend::PostgreSQL && mBackend != Backend::ODBC)
        return sql;  // SQLite reads [Name] itself
    QString out;
    out.reserve(sql.size() + 8);
    const int n = sql.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (c == '\'') {  // copy a string literal as it is
            out += c;
            for (++i; i < n; ++i) {
                out += sql[i];
                if (sql[i] == '\'') {
                    if (i + 1 < n && sql[i + 1] == '\'') {
                        out += sql[++i];
                        continue;
                    }
                    break;
                }
            }
        } else if (c == '[') {
            const int close = sql.indexOf(']', i + 1);
            if (close < 0) {
                out += c;
                continue;
            }
            out += quoteIdentifier(sql.mid(i + 1, close - i - 1));
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

bool Connection::execute(const QString& sql, const QVariantList& params, long* affected)
{
    const AnswerWatch::Call waiting = awaitingAnswer();
    if (affected)
        *affected = -1;
    if (State() != 1) {
        // A lost server connection keeps the reason it cannot be opened again.
        if (!mLost)
            fail("Attempt to query while ADO Connection not open");
        return false;
    }
    QSqlQuery q(database());
    mRefusedRight = 0;
    if (!runStatement(q, translate(sql), params)) {
        const QString why = errorText(q.lastError(), params);
        // Refused before it ran (the authorizer), or by a trigger of the permissions.
        if (!mRefusedRight)
            mRefusedRight = refusalIn(why);
        if (mRefusedRight) {
            ++mRefusals;
            mLastRefusal = mRefusedRight;
        }
        fail(mRefusedRight ? changeRefusalText(mRefusedRight) : lostOr(why));
        return false;
    }
    const int changed = q.numRowsAffected();
    if (affected)
        *affected = changed;
    // Rows changed: the database takes changes again (a statement that
    // changes none may pass where none can be written).
    if (changed > 0)
        mAwayTold = false;
    // A rollback to a savepoint may take back tables and columns too.
    static const QRegularExpression ddl(R"(^\s*(create|alter|drop|rollback)\b)",
                                        QRegularExpression::CaseInsensitiveOption);
    if (ddl.match(sql).hasMatch())
        forgetCatalog();
    return true;
}

QVariant Connection::scalar(const QString& sql, const QVariantList& params, bool* ok)
{
    const AnswerWatch::Call waiting = awaitingAnswer();
    if (ok)
        *ok = false;
    if (State() != 1) {
        // A lost server connection keeps the reason it cannot be opened again.
        if (!mLost)
            fail("Attempt to query while ADO Connection not open");
        return {};
    }
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!runStatement(q, translate(sql), params)) {
        fail(lostOr(errorText(q.lastError(), params)));
        return {};
    }
    if (ok)
        *ok = true;
    return q.next() ? q.value(0) : QVariant();
}

bool Connection::beginTransaction()
{
    const AnswerWatch::Call waiting = awaitingAnswer();
    if (State() != 1 || mInTransaction)
        return false;
    bool ok;
    if (mBackend == Backend::SQLite) {
        // Take the write lock at once, so two workstations never interleave.
        QSqlQuery q(database());
        ok = q.exec("BEGIN IMMEDIATE");
        if (!ok)
            fail(errorText(q.lastError()));
    } else {
        ok = database().transaction();
        // A server that stopped answering is said as that, not as the socket the watch closed.
        if (!ok)
            fail(lostOr(errorText(database().lastError())));
    }
    mInTransaction = ok;
    return ok;
}

// False when the database refused the COMMIT: the transaction is then rolled
// back and ended all the same (lastError() says why), so no later statement
// joins what was not saved.
bool Connection::commitTransaction()
{
    const AnswerWatch::Call waiting = awaitingAnswer();
    if (!mInTransaction)
        return false;
    if (connectionLost()) {
        // The server ended the transaction with the session: nothing of it was saved.
        mInTransaction = false;
        fail("The connection to the database server was lost during a transaction: its changes were not saved.");
        return false;
    }
    bool ok;
    if (mBackend == Backend::SQLite) {
        QSqlQuery q(database());
        ok = q.exec("COMMIT");
        if (!ok)
            fail(errorText(q.lastError()));
    } else {
        ok = database().commit();
        if (!ok)
            fail(lostOr(errorText(database().lastError())));
    }
    if (!ok) {
        // A refused COMMIT ends its transaction here: SQLite keeps a busy one
        // open, and the next writes would join it and go at the close.
        const QString why = mError;
        forgetCatalog();
        if (mBackend == Backend::SQLite) {
            QSqlQuery q(database());
            q.exec("ROLLBACK");
        } else if (!connectionLost()) {
            database().rollback();
        }
        mError = why;
    }
    mInTransaction = false;
    return ok;
}

bool Connection::rollbackTransaction()
{
    const AnswerWatch::Call waiting = awaitingAnswer();
    if (!mInTransaction)
        return false;
    forgetCatalog();  // tables or columns made inside the transaction are gone again
    bool ok;
    if (mBackend == Backend::SQLite) {
        QSqlQuery q(database());
        ok = q.exec("ROLLBACK");
    } else {
        ok = database().rollback();
    }
    mInTransaction = false;
    return ok;
}

QStringList Connection::tables(bool* ok)
{
    const AnswerWatch::Call waiting = awaitingAnswer();
    if (ok)
        *ok = State() == 1;
    if (State() != 1)
        return {};
    // A catalog that could not be read is no catalog without tables: *ok
    // false then, and the connection's last error says why.
    const auto listed = [this, ok](const QString& sql) {
        QStringList out;
        QSqlQuery q(database());
        const bool ran = q.exec(sql);
        while (ran && q.next())
            out << q.value(0).toString();
        if (!ran || q.lastError().isValid()) {
            fail(errorText(q.lastError()));
            if (ok)
                *ok = false;
            return QStringList();
        }
        return out;
    };
    if (mBackend == Backend::PostgreSQL)
        return listed("SELECT table_name FROM information_schema.tables WHERE table_schema = " + catalogSchema() +
                      " AND table_type = 'BASE TABLE' ORDER BY table_name");
    if (mBackend == Backend::SQLite)
        return listed("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    const QStringList out = database().tables(QSql::Tables);
    // The driver gives no word of a catalog it could not read; a link that
    // went meanwhile is one.
    if (ok && connectionLost())
        *ok = false;
    return out;
}

QString Connection::catalogTableName(const QString& name)
{
    // Tables found once are remembered; a name not yet known is always looked
    // up again, so tables made meanwhile (by another workstation too) are found.
    const QString key = name.toLower();
    if (const auto it = mTableNames.constFind(key); it != mTableNames.constEnd())
        return it.value();
    for (const QString& t : tables())
        mTableNames.insert(t.toLower(), t);
    return mTableNames.value(key);
}

QStringList Connection::columns(const QString& table)
{
    const AnswerWatch::Call waiting = awaitingAnswer();
    const QString t = catalogTableName(table);
    if (t.isEmpty())
        return {};
    QStringList out;
    if (mBackend == Backend::ODBC) {
        for (const ColumnInfo& c : columnInfo(t))
            out << c.name;
        mColumns.insert(t.toLower(), out);
        return out;
    }
    const QSqlRecord rec = database().record(t);
    for (int i = 0; i < rec.count(); ++i)
        out << rec.fieldName(i);
    mColumns.insert(t.toLower(), out);
    return out;
}

QString Connection::catalogColumnName(const QString& table, const QString& column)
{
    const auto find = [&column](const QStringList& cols) {
        for (const QString& c : cols)
            if (c.compare(column, Qt::CaseInsensitive) == 0)
                return c;
        return QString();
    };
    // The remembered column list answers first; a miss reads the catalog again.
    const QString t = catalogTableName(table);
    if (const auto it = mColumns.constFind(t.toLower()); !t.isEmpty() && it != mColumns.constEnd()) {
        const QString c = find(it.value());
        if (!c.isEmpty())
            return c;
    }
    return find(columns(table));
}

QStringList Connection::primaryKey(const QString& table)
{
    const AnswerWatch::Call waiting = awaitingAnswer();
    const QString t = catalogTableName(table);
    if (t.isEmpty())
        return {};
    const QSqlIndex idx = database().primaryIndex(t);
    QStringList out;
    for (int i = 0; i < idx.count(); ++i)
        out << idx.fieldName(i);
    return out;
}

QString Connection::columnTypeWord(const QString& table, const QString& column)
{
    const QString t = catalogTableName(table);
    if (t.isEmpty())
        return {};
    QSqlQuery q(database());
    if (mBackend == Backend::SQLite) {
        q.exec("PRAGMA table_info(" + quoteIdentifier(t) + ")");
        while (q.next())
            if (q.value(1).toString().compare(column, Qt::CaseInsensitive) == 0)
                return sqliteDeclaredTypeWord(q.value(2).toString());
        return {};
    }
    if (mBackend == Backend::PostgreSQL) {
        q.prepare("SELECT data_type, coalesce(domain_name, '') FROM information_schema.columns "
                  "WHERE table_schema = " + catalogSchema() + " AND table_name = ? AND column_name = ?");
        q.addBindValue(t);
        q.addBindValue(column.toLower());
        if (q.exec() && q.next())
            return pgTypeWord(q.value(0).toString(), q.value(1).toString());
    }
    return {};
}

namespace {
// The type word of a declared SQLite type of any origin, by SQLite's own
// affinity rules where the declaration is not one that createTable writes.
QString sqliteAnyTypeWord(const QString& declared, int* size)
{
    const QString own = sqliteDeclaredTypeWord(declared, size);
    if (!own.isEmpty())
        return own;
    const QString d = declared.trimmed().toUpper();
    static const QRegularExpression sized(R"(\((\d+)\))");
    const auto m = sized.match(d);
    if (d.contains("INT"))
        return "dbLong";
    if (d.contains("CHAR") || d.contains("CLOB") || d.contains("TEXT")) {
        if (m.hasMatch()) {
            *size = m.captured(1).toInt();
            return "dbText";
        }
        return "dbMemo";
    }
    if (d.isEmpty() || d.contains("BLOB"))
        return "dbLongBinary";
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB"))
        return "dbDouble";
    if (d.contains("BOOL") || d == "BIT")
        return "dbBoolean";
    if (d.contains("DATE") || d.contains("TIME"))
        return "dbDate";
    if (d.contains("GUID") || d.contains("UUID"))
        return "dbGUID";
    if (d.contains("MONEY") || d.contains("CURRENCY"))
        return "dbCurrency";
    if (d.contains("NUMERIC") || d.contains("DECIMAL"))
        return "dbDouble";
    return {};
}

QString pgAnyTypeWord(const QString& dataType, const QString& udt, const QString& domain)
{
    const QString own = pgTypeWord(dataType, domain);
    if (!own.isEmpty() && !(dataType == "USER-DEFINED" && udt != "citext"))
        return own;
    if (dataType == "character varying" || dataType == "character") return "dbText";
    if (dataType == "text") return "dbMemo";
    if (dataType == "bigint") return "dbLong";
    if (dataType == "numeric") return "dbDouble";
    if (dataType == "money") return "dbCurrency";
    if (dataType == "boolean") return "dbBoolean";
    if (dataType == "date" || dataType.startsWith("time")) return "dbDate";
    if (dataType == "bytea") return "dbLongBinary";
    if (dataType == "uuid") return "dbGUID";
    return {};
}

// A field as a driver describes it, for sources whose catalog we cannot read ourselves.
ColumnInfo driverColumnInfo(const QSqlField& f)
{
    ColumnInfo c;
    c.name = f.name();
    c.nullable = f.requiredStatus() != QSqlField::Required;
    switch (f.metaType().id()) {
    case QMetaType::QString:
        if (f.length() > 0 && f.length() <= 255) {
            c.typeWord = "dbText";
            c.size = f.length();
        } else {
            c.typeWord = "dbMemo";
        }
        break;
    case QMetaType::Short: case QMetaType::UShort: c.typeWord = "dbInteger"; break;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        c.typeWord = "dbLong";
        break;
    case QMetaType::Float: c.typeWord = "dbSingle"; break;
    case QMetaType::Double: c.typeWord = "dbDouble"; break;
    case QMetaType::Bool: c.typeWord = "dbBoolean"; break;
    case QMetaType::QDate: case QMetaType::QTime: case QMetaType::QDateTime: c.typeWord = "dbDate"; break;
    case QMetaType::QByteArray: c.typeWord = "dbLongBinary"; break;
    case QMetaType::QUuid: c.typeWord = "dbGUID"; break;
    default: break;
    }
    return c;
}
}  // namespace

QList<ColumnInfo> Connection::columnInfo(const QString& table)
{
    const AnswerWatch::Call waiting = awaitingAnswer();
    const QString t = catalogTableName(table);
    QList<ColumnInfo> out;
    if (t.isEmpty())
        return out;
    QSqlQuery q(database());
    if (mBackend == Backend::SQLite) {
        q.exec("PRAGMA table_info(" + quoteIdentifier(t) + ")");
        while (q.next()) {
            ColumnInfo c;
            c.name = q.value(1).toString();
            const QString declared = q.value(2).toString();
            c.typeWord = sqliteAnyTypeWord(declared, &c.size);
            // A whole-number key is the row id, which never takes Null.
            const bool rowid = q.value(5).toInt() > 0 && declared.trimmed().compare("INTEGER", Qt::CaseInsensitive) == 0;
            c.nullable = q.value(3).toInt() == 0 && !rowid;
            out << c;
        }
        return out;
    }
    if (mBackend == Backend::PostgreSQL) {
        q.prepare("SELECT column_name, data_type, coalesce(character_maximum_length, 0), is_nullable, "
                  "coalesce(domain_name, ''), udt_name FROM information_schema.columns "
                  "WHERE table_schema = " + catalogSchema() + " AND table_name = ? ORDER BY ordinal_position");
        q.addBindValue(t);
        if (!q.exec())
            return out;
        while (q.next()) {
            ColumnInfo c;
            c.name = q.value(0).toString();
            c.typeWord = pgAnyTypeWord(q.value(1).toString(), q.value(5).toString(), q.value(4).toString());
            c.size = c.typeWord == "dbText" ? q.value(2).toInt() : 0;
            c.nullable = q.value(3).toString() == "YES";
            out << c;
        }
        return out;
    }
    // The driver describes the columns of an empty result; its own catalog
    // call cannot take every name an outside system may use.
    q.setForwardOnly(true);
    if (!q.exec("SELECT * FROM " + quoteIdentifier(t) + " WHERE 1=0"))
        return out;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        out << driverColumnInfo(rec.field(i));
    return out;
}

QList<IndexInfo> Connection::indexes(const QString& table)
{
    const AnswerWatch::Call waiting = awaitingAnswer();
    const QString t = catalogTableName(table);
    QList<IndexInfo> out;
    if (t.isEmpty())
        return out;
    if (mBackend == Backend::SQLite) {
        QSqlQuery q(database());
        q.exec("PRAGMA index_list(" + quoteIdentifier(t) + ")");
        while (q.next()) {
            IndexInfo idx;
            idx.name = q.value(1).toString();
            idx.unique = q.value(2).toInt() != 0;
            idx.primary = q.value(3).toString() == "pk";
            out << idx;
        }
        for (IndexInfo& idx : out) {
            QSqlQuery cols(database());
            cols.exec("PRAGMA index_info(" + quoteIdentifier(idx.name) + ")");
            QMap<int, QString> ordered;
            while (cols.next())
                ordered.insert(cols.value(0).toInt(), cols.value(2).toString());
            idx.columns = ordered.values();
            if (idx.primary)
                idx.name = "PrimaryKey";  // SQLite's own name for it means nothing outside
        }
        // A whole-number primary key is the row id and has no index of its own.
        const bool listed = std::any_of(out.begin(), out.end(), [](const IndexInfo& i) { return i.primary; });
        if (!listed) {
            QSqlQuery info(database());
            info.exec("PRAGMA table_info(" + quoteIdentifier(t) + ")");
            QMap<int, QString> pk;
            while (info.next())
                if (info.value(5).toInt() > 0)
                    pk.insert(info.value(5).toInt(), info.value(1).toString());
            if (!pk.isEmpty())
                out << IndexInfo{"PrimaryKey", true, true, pk.values()};
        }
    } else if (mBackend == Backend::PostgreSQL) {
        QSqlQuery q(database());
        q.prepare("SELECT ic.relname, ix.indisunique, ix.indisprimary, a.attname "
                  "FROM pg_index ix JOIN pg_class tc ON tc.oid = ix.indrelid "
                  "JOIN pg_class ic ON ic.oid = ix.indexrelid JOIN pg_namespace n ON n.oid = tc.relnamespace "
                  "CROSS JOIN LATERAL unnest(ix.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord) "
                  "JOIN pg_attribute a ON a.attrelid = tc.oid AND a.attnum = k.attnum "
                  "WHERE n.nspname = " + catalogSchema() + " AND tc.relname = ? ORDER BY ic.relname, k.ord");
        q.addBindValue(t);
        if (q.exec()) {
            while (q.next()) {
                const QString name = q.value(0).toString();
                if (out.isEmpty() || out.last().name != name)
                    out << IndexInfo{name, q.value(1).toBool(), q.value(2).toBool(), {}};
                out.last().columns << q.value(3).toString();
            }
        }
        for (IndexInfo& idx : out)
            if (idx.primary)
                idx.name = "PrimaryKey";
    } else {
        // A quoted name keeps its letter case through the driver's key lookup
        // (which cannot take names holding the quote character or a point).
        const QSqlIndex pk = database().primaryIndex(mOdbcQuote.isEmpty() ? t : mOdbcQuote + t + mOdbcQuote);
        if (!pk.isEmpty()) {
            IndexInfo idx{pk.name().isEmpty() ? QString("PrimaryKey") : pk.name(), true, true, {}};
            for (int i = 0; i < pk.count(); ++i)
                idx.columns << pk.fieldName(i);
            out << idx;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const IndexInfo& a, const IndexInfo& b) { return a.primary > b.primary; });
    return out;
}

namespace {
// Hands a failure's text to a caller that asked for it; always False.
bool failWithText(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}
}  // namespace

bool Connection::createIndex(const QString& table, const IndexInfo& index, QString* error)
{
    const auto failWith = [error](const QString& text) { return failWithText(error, text); };
    const QString t = catalogTableName(table);
    if (t.isEmpty())
        return failWith("No table " + table);
    if (index.primary)
        return failWith("A primary key is made with its table: " + t);
    if (index.name.trimmed().isEmpty() || index.columns.isEmpty())
        return failWith("An index needs a name and columns: " + t);
    QStringList cols;
    for (const QString& c : index.columns) {
        const QString stored = catalogColumnName(t, c);
        if (stored.isEmpty())
            return failWith("No column " + c + " in table " + t);
        cols << quoteIdentifier(stored);
    }
    if (!execute(QString(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + quoteIdentifier(index.name) +
                 " ON " + quoteIdentifier(t) + "(" + cols.join(", ") + ")"))
        return failWith(mError);
    return true;
}

QString Connection::columnTypeFor(const ColumnSpec& spec) const
{
    return mBackend == Backend::PostgreSQL ? pgType(spec) : sqliteType(spec);
}

namespace {
bool ensurePgTypes(Connection& c, QString* error)
{
    static const QStringList stmts = {
        "CREATE EXTENSION IF NOT EXISTS citext",
        "DO $$ BEGIN CREATE DOMAIN scriv_memo AS citext; EXCEPTION WHEN duplicate_object THEN NULL; END $$",
        "DO $$ BEGIN CREATE DOMAIN scriv_bool AS smallint; EXCEPTION WHEN duplicate_object THEN NULL; END $$",
        "DO $$ BEGIN CREATE DOMAIN scriv_currency AS numeric(19,4); EXCEPTION WHEN duplicate_object THEN NULL; END $$",
    };
    for (const QString& s : stmts) {
        if (!c.execute(s)) {
            if (error)
                *error = c.lastError();
            return false;
        }
    }
    return true;
}
}  // namespace

bool Connection::createTable(const QString& name, const QList<ColumnSpec>& cols, QString* error)
{
    if (State() != 1) {
        if (error)
            *error = "Attempt to query while ADO Connection not open";
        return false;
    }
    if (mBackend == Backend::PostgreSQL && !ensurePgTypes(*this, error))
        return false;
    QStringList defs;
    QStringList indexes;
    QString pk;
    for (const ColumnSpec& c : cols) {
        QString d = quoteIdentifier(c.name) + " " + columnTypeFor(c);
        const bool indexable = c.indexed > 0 && c.typeWord != "dbMemo";
        if (indexable)
            d += " NOT NULL";
        // An indexed text column holds no empty text, as the definition file's index kinds say.
        if (indexable && c.typeWord == "dbText")
            d += " CHECK (" + quoteIdentifier(c.name) + " <> '')";
        defs << d;
        if (!indexable)
            continue;
        if (c.indexed == 2 && pk.isEmpty())
            pk = c.name;
        else
            indexes << (c.indexed == 1 || c.indexed == 2 ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                           quoteIdentifier(name + "_" + c.name) + " ON " + quoteIdentifier(name) + "(" +
                           quoteIdentifier(c.name) + ")";
    }
    if (!pk.isEmpty())
        defs << "PRIMARY KEY(" + quoteIdentifier(pk) + ")";
    if (defs.isEmpty())  // a table with no columns still exists in the catalog
        defs << quoteIdentifier("_empty") + " INTEGER";
    const QString ddl = "CREATE TABLE " + quoteIdentifier(name) + " (" + defs.join(", ") + ")";
    if (!execute(ddl)) {
        if (error)
            *error = mError;
        return false;
    }
    for (const QString& s : indexes) {
        if (!execute(s)) {
            if (error)
                *error = mError;
            return false;
        }
    }
    if (mBackend == Backend::PostgreSQL) {
        // A table made at run time (a NIP data table) follows the rule of the
        // generated ones: owned by the installation's Admins group, so every
        // administrator may change its structure later, and open to the Users
        // group for its data only.
        const QString admins = serverGroupRole(mLink.database, "Admins");
        const QString users = serverGroupRole(mLink.database, "Users");
        auto roleExists = [this](const QString& role) {
            bool ok = false;
            return scalar("SELECT count(*) FROM pg_roles WHERE rolname = ?", {role}, &ok).toInt() > 0 && ok;
        };
        const QString table = quoteIdentifier(name);
        if (roleExists(admins) && !execute("ALTER TABLE " + table + " OWNER TO " + quoteIdentifier(admins))) {
            if (error)
                *error = mError;
            return false;
        }
        if (roleExists(users) &&
            !execute("GRANT SELECT, INSERT, UPDATE, DELETE ON " + table + " TO " + quoteIdentifier(users))) {
            if (error)
                *error = mError;
            return false;
        }
        // Once the practice holds its accounts to their permissions, a table
        // made later is held so too, as the guards hold the tables made before.
        bool ok = false;
        const bool guarding =
            scalar("SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
                   " WHERE n.nspname = 'public' AND p.proname = 'scriv_change_rights'",
                   {}, &ok)
                .toInt() > 0;
        if (!ok) {
            if (error)
                *error = mError;
            return false;
        }
        if (guarding && !isDefinitionTable(name) && !isAdministratorTable(name) && !isKeyRowTable(name)) {
            GuardedTable rule{name, {}, {}};
            for (const GuardedTable& g : guardedTablesWith({}))
                if (g.table.compare(name, Qt::CaseInsensitive) == 0)
                    rule = g;
            QStringList args{rule.freeColumns.join(',').toLower(), rule.deleteColumn.toLower()};
            if (rule.rewrittenRows)
                args << "rewritten";
            for (QString& a : args)
                a = "'" + a.replace('\'', "''") + "'";
            if (!execute("CREATE TRIGGER scriv_change_rights BEFORE INSERT OR UPDATE OR DELETE ON public." + table +
                         " FOR EACH ROW EXECUTE FUNCTION public.scriv_change_rights(" + args.join(", ") + ")")) {
                if (error)
                    *error = mError;
                return false;
            }
        }
    }
    return true;
}

bool Connection::addColumn(const QString& table, const ColumnSpec& c, QString* error)
{
    const QString t = catalogTableName(table);
    if (t.isEmpty()) {
        if (error)
            *error = "No table " + table;
        return false;
    }
    if (mBackend == Backend::PostgreSQL && !ensurePgTypes(*this, error))
        return false;
    if (!execute("ALTER TABLE " + quoteIdentifier(t) + " ADD COLUMN " + quoteIdentifier(c.name) + " " +
                 columnTypeFor(c))) {
        if (error)
            *error = mError;
        return false;
    }
    if (c.indexed > 0 && c.typeWord != "dbMemo") {
        const QString s = (c.indexed <= 2 ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                          quoteIdentifier(t + "_" + c.name) + " ON " + quoteIdentifier(t) + "(" +
                          quoteIdentifier(c.name) + ")";
        if (!execute(s)) {
            if (error)
                *error = mError;
            return false;
        }
    }
    return true;
}

bool Connection::dropTable(const QString& name)
{
    const QString t = catalogTableName(name);
    return !t.isEmpty() && execute("DROP TABLE " + quoteIdentifier(t));
}

bool Connection::renameColumn(const QString& table, const QString& column, const QString& newName,
                              QString* error)
{
    const auto failWith = [error](const QString& text) { return failWithText(error, text); };
    const QString t = catalogTableName(table);
    if (t.isEmpty())
        return failWith("No table " + table);
    const QString c = catalogColumnName(t, column);
    if (c.isEmpty())
        return failWith("No column " + column + " in table " + t);
    if (newName.trimmed().isEmpty())
        return failWith("No new name for column " + c);
    if (c.compare(newName, Qt::CaseInsensitive) == 0)
        return true;  // column names ignore case: it already bears that name
    if (!catalogColumnName(t, newName).isEmpty())
        return failWith("Table " + t + " already has a column " + newName);
    if (!execute("ALTER TABLE " + quoteIdentifier(t) + " RENAME COLUMN " + quoteIdentifier(c) + " TO " +
                 quoteIdentifier(newName)))
        return failWith(mError);
    return true;
}

bool Connection::dropColumn(const QString& table, const QString& column, QString* error)
{
    const auto failWith = [error](const QString& text) { return failWithText(error, text); };
    const QString t = catalogTableName(table);
    if (t.isEmpty())
        return failWith("No table " + table);
    const QString c = catalogColumnName(t, column);
    if (c.isEmpty())
        return failWith("No column " + column + " in table " + t);
    if (mBackend == Backend::SQLite) {
        // SQLite refuses to drop an indexed column: its indexes go first.
        QSqlQuery q(database());
        QStringList indexes;
        q.exec("PRAGMA index_list(" + quoteIdentifier(t) + ")");
        while (q.next())
            indexes << q.value(1).toString();
        for (const QString& idx : indexes) {
            QSqlQuery cols(database());
            cols.exec("PRAGMA index_info(" + quoteIdentifier(idx) + ")");
            bool covers = false;
            while (cols.next())
                covers = covers || cols.value(2).toString().compare(c, Qt::CaseInsensitive) == 0;
            if (covers && !idx.startsWith("sqlite_autoindex_") && !execute("DROP INDEX " + quoteIdentifier(idx)))
                return failWith(mError);
        }
    }
    if (!execute("ALTER TABLE " + quoteIdentifier(t) + " DROP COLUMN " + quoteIdentifier(c)))
        return failWith(mError);
    return true;
}

bool Connection::isMemberOf(const QString& user, const QString& group)
{
    if (mBackend == Backend::SQLite) {
        if (mWorkgroupPath.isEmpty())
            return false;
        WorkgroupFile wg(mWorkgroupPath);
        return wg.isOpen() && wg.isMember(user, group);
    }
    if (mBackend == Backend::PostgreSQL) {
        // Groups of a server installation are roles named after the database.
        const QString role = serverGroupRole(mLink.database, group);
        bool ok = false;
        const QVariant v = scalar(
            "SELECT pg_has_role(?, oid, 'MEMBER') FROM pg_roles WHERE rolname = ?", {user, role}, &ok);
        return ok && v.toBool();
    }
    return false;
}

bool dropServerDatabase(const ServerLink& link, const QString& user, const QString& password, QString* error)
{
    ServerLink maintenance = link;
    maintenance.database = "postgres";
    Connection admin;
    admin.setPinnedPath(true);
    bool dropped = admin.openServer(maintenance, user, password);
    if (dropped) {
        // FORCE ends other sessions only where this role may signal them; a
        // session of another role that its client has just closed may still
        // be on its way out on the server, so the drop is tried again while
        // it goes.
        const QString sql =
            "DROP DATABASE IF EXISTS " + admin.quoteIdentifier(link.database) + " WITH (FORCE)";
        QElapsedTimer waited;
        waited.start();
        while (!(dropped = admin.execute(sql)) && waited.elapsed() < 10000 &&
               (admin.lastError().startsWith("42501") || admin.lastError().startsWith("55006")))
            QThread::msleep(100);
    }
    if (!dropped && error)
        *error = admin.lastError();
    return dropped;
}

}  // namespace platform::db
