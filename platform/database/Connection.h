#pragma once
// A database connection of the installation.
//
// Opens a SQLite database file through the workgroup file (KZV1.MDW) with a
// workgroup account, or a PostgreSQL database named by link files with a server
// role, or an outside patient source through ODBC. Statements run with bound
// values; "[Name]" quoting is translated for the backend. Text compares without
// regard to case on both backends (NOCASE columns on SQLite, citext on PostgreSQL).
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

#include "AnswerWatch.h"
#include "ChangeRights.h"
#include "LinkFile.h"
#include "RegistryEntry.h"

class QSqlDatabase;
class QSqlQuery;

struct sqlite3;

namespace platform::db {

class SessionEntry;

enum class Backend { None, SQLite, PostgreSQL, ODBC };

// One column as the definition file describes it.
struct ColumnSpec {
    QString name;
    QString typeWord;  // "dbText", "dbInteger", "dbLong", "dbMemo", "dbDouble", "dbSingle", "dbBoolean", "dbDate"
    int maxLength = 0;
    int indexed = 0;   // 0 none, 1 unique, 2 primary key, 3+ non-unique
};

// A column as the catalog reports it, for tables of any origin: the type word
// of the definition-file vocabulary ("dbLongBinary", "dbGUID" and
// "dbCurrency" besides the words above; empty when none fits), the defined
// size of a text column (0 when unbounded or unknown) and whether it takes Null.
struct ColumnInfo {
    QString name;
    QString typeWord;
    int size = 0;
    bool nullable = true;
};

// An index of a table; the primary key is listed as an index with primary set.
struct IndexInfo {
    QString name;
    bool unique = false;
    bool primary = false;
    QStringList columns;
};

bool isKnownTypeWord(const QString& typeWord);
// The type word of a SQLite column made by createTable, from its declared type
// (and the length of a text column); empty for a type of another origin.
QString sqliteDeclaredTypeWord(const QString& declared, int* size = nullptr);
// The text of a database error as it may be logged and shown: the server's
// SQLSTATE and primary message only. A server's DETAIL and CONTEXT lines carry
// row values (patient data) and are left out.
// Bound values that the server quotes in its message are masked as well.
QString errorText(const QSqlError& error, const QVariantList& params = {});
// The SQLite handle under a connection of Qt's SQLite driver; null for any other.
sqlite3* sqliteHandle(const QSqlDatabase& db);
// Runs a statement on a query: bound values when there are any, else the text as it is.
bool runStatement(QSqlQuery& q, const QString& sql, const QVariantList& params);
// Whether a statement's error (as errorText gives it) is the server's refusal
// to wait longer: for what another session holds (the lock wait limit), or
// for the statement itself (the statement limit). Said as busy, not as a fault.
bool isServerBusy(const QString& errorText);

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the database (a SQLite file, a link file or a server address)
    // through the workgroup file, as a workgroup account (SQLite) or a server
    // role (PostgreSQL). A database file that an upgrade stopped half way
    // took away is said as that.
    bool open(const QString& databasePath, const QString& workgroupPath, const QString& user,
              const QString& password);
    // Opens a SQLite database file without a workgroup (resource and library databases).
    bool openFile(const QString& databasePath, bool createIfMissing = false);
    bool openServer(const ServerLink& link, const QString& user, const QString& password);
    // An outside source through ODBC: the connection text names the source, the
    // password is passed apart and never becomes part of the text.
    bool openOdbc(const QString& connectionText, const QString& user, const QString& password);
    // A transaction still open is rolled back first (within the answer
    // limit: over a link that stopped, the server's own limits end it).
    void close();

    // An outside patient source keeps the answer limit while long work runs
    // (set before it is opened).
    void setOutsideSource(bool outside) { mOutsideSource = outside; }
    // A connection whose transaction stays open on purpose while the process
    // works elsewhere (an upgrade's hold on the database it replaces): the
    // server keeps its transaction as long as the work lasts, with no idle
    // limit, and ends it only when its client is lost (set before it is opened).
    void setLongHold(bool hold) { mLongHold = hold; }
    // A server session of one of the server's own roles (a role that may
    // create databases or roles or replicate, or owns a database; and any
    // session opened for a job of the role that makes the practices, a
    // superuser's too: setPinnedPath) resolves no name outside pg_catalog
    // (and pg_temp, for tables only): its path is pinned before its first
    // statement, so that nothing an account of a practice makes (an overload
    // in public) runs with its rights. Its statements name the practice's
    // tables by their schema.
    bool pinnedPath() const { return mPinnedPath; }
    // A session of a job of the role that makes the practices: pinned
    // whatever the role (set before it is opened).
    void setPinnedPath(bool pinned) { mRolePath = pinned; }
    // A session of such a role on a database its job has just made, which no
    // account of a practice can reach yet, makes that database's tables by
    // their plain names (set before it is opened).
    void setBuildsNewDatabase(bool builds) { mBuildsNewDatabase = builds; }
    // The limit on this connection's wait for its server now, in seconds (0 none).
    int answerSeconds() const { return mAnswerSeconds; }
    // Whether the watch ended this connection: its server did not answer in time.
    bool answerMissed() const { return mWatch && mWatch->broke(); }
    // Held around a call that waits for the server (the layer's own calls of
    // a driver): the watch then knows the connection waits.
    AnswerWatch::Call awaitingAnswer() const { return AnswerWatch::Call(mWatch.get()); }
    // The watch, for a statement's waits after the call that ran it (its rows, its end).
    AnswerWatch::Handle answerWatch() const { return mWatch ? mWatch->handle() : nullptr; }
    // The limits of the server session again, as long work starts or ends.
    // A statement long by its nature (a search through the text of every
    // document) runs under a limit of its own: given here, the server's
    // statement limit and the watch's wait become `statementSeconds` until
    // this is called again without it. Nothing on a connection that is not a
    // server's.
    void applyServerLimits(std::optional<int> statementSeconds = std::nullopt);
    // A statement's failure as said: the loss of the connection when it went
    // with it (a server that did not answer in time said as that). A
    // refusal to wait longer is counted here (busyMet()).
    QString failureText(const QString& why);

    // 0 closed, 1 open. A server connection lost under the session (the
    // server restarted, the session ended on the server) is opened again
    // here, as the same account with the password it was opened with (which
    // the driver keeps in memory only), so that the next use after the server
    // is back works: every caller asks before it uses the connection. A try
    // that fails is not repeated until the program has waited for the user
    // again (or a few seconds have passed), so a server that cannot be
    // reached costs one try per action, not one per statement. A transaction
    // that the loss ended is never continued on the new session: the
    // connection stays closed until it is ended (rolled back), and a commit
    // fails. A statement that failed with the loss is not run again.
    int State() const;
    bool isOpen() const { return State() == 1; }
    // Whether the server's end of the connection went since it was opened
    // (and it has not been opened again since); noted by State() and by this.
    bool connectionLost();
    // The losses of the connection so far, and whether the user was told of
    // the last one (one message for one loss, whichever statement met it).
    quint64 losses() const { return mLosses; }
    bool lossTold() const { return mToldLosses == mLosses; }
    // Why the last loss came, as first met (empty when the connection is not
    // lost, or nothing said why).
    QString lossReason();
    void setLossTold() { mToldLosses = mLosses; }
    Backend backend() const { return mBackend; }
    // The practice folder that holds this connection's database file, when
    // that folder is away from the workstation (settings'
    // practiceFolderAway: a share no longer mounted, its mount point left),
    // so that a change refused for it is said as that. Empty while the
    // folder is there, and for a server's database (its practice folder
    // holds link files only).
    QString awayPracticeFolder() const;
    // Whether the user was told, in this action of theirs, that the practice
    // folder is away: from setAwayTold() until the program waits for the
    // user again or takes a key or a button of theirs, or a statement of
    // this connection changes rows again. The one action's further
    // refusals are then not said again, the next action's are.
    bool awayTold() const;
    void setAwayTold();
    // The same for a statement the server refused to wait longer for
    // (isServerBusy): said once for one action of the user's.
    bool busyTold() const;
    void setBusyTold();
    // The statements the server refused to wait longer for, so far: a step
    // of several statements compares the count before and after to know
    // whether that stopped it; and the last one's text (as errorText gives it).
    quint64 busyMet() const { return mBusyMet; }
    QString lastBusy() const { return mLastBusy; }
    // While one lives, the query objects leave a busy server unsaid: the
    // step that holds it says it once, in its own box, after its
    // transaction has ended (no box is up while the transaction holds).
    class BusySaidByCaller {
    public:
        explicit BusySaidByCaller(Connection& cn) : mCn(cn) { ++mCn.mBusySaidByCaller; }
        ~BusySaidByCaller() { --mCn.mBusySaidByCaller; }
        BusySaidByCaller(const BusySaidByCaller&) = delete;
        BusySaidByCaller& operator=(const BusySaidByCaller&) = delete;

    private:
        Connection& mCn;
    };
    bool busySaidByCaller() const { return mBusySaidByCaller > 0; }
    QString lastError() const { return mError; }
    // Rows of a read that broke off after they began to come (the fetch of a
    // row failed: the connection lost, the statement stopped at its limit),
    // counted, with the last one's reason as said (failureText): a caller that
    // read to the end compares the count to tell a whole answer from a cut one.
    quint64 brokenReads() const { return mBrokenReads; }
    QString brokenReadReason() const { return mBrokenReadReason; }
    void noteBrokenRead(const QString& why);
    // Whether the last open failed because the account or its password was
    // refused (a workgroup account, a server role), so that asking the user
    // for another password may help; false for any other failure (a file that
    // is no database, a server that cannot be reached, a missing database).
    bool logOnRefused() const { return mLogOnRefused; }
    // The refusal in the server's own words (lastError() gives the log-on
    // forms' wording), empty when the last open was not refused.
    QString refusalReason() const { return mRefusalReason; }
    QString databasePath() const { return mDatabasePath; }
    QString workgroupPath() const { return mWorkgroupPath; }
    QString userName() const { return mUser; }
    ServerLink serverLink() const { return mLink; }
    QSqlDatabase database() const;

    // "[Name]" to the backend's quoting; string literals are left alone.
    QString translate(const QString& sql) const;
    // Runs a statement that returns no rows. *affected gets the touched row count.
    bool execute(const QString& sql, const QVariantList& params = {}, long* affected = nullptr);
    // Runs a statement and returns the first column of the first row (invalid when none).
    QVariant scalar(const QString& sql, const QVariantList& params = {}, bool* ok = nullptr);

    bool beginTransaction();
    bool commitTransaction();
    bool rollbackTransaction();
    bool inTransaction() const { return mInTransaction; }

    // Catalog. Names compare without regard to case.
    // *ok false when the catalog could not be read (lastError() says why).
    QStringList tables(bool* ok = nullptr);
    QString catalogTableName(const QString& name);   // the stored spelling, or empty
    bool hasTable(const QString& name) { return !catalogTableName(name).isEmpty(); }
    QStringList columns(const QString& table);
    QString catalogColumnName(const QString& table, const QString& column);
    bool hasColumn(const QString& table, const QString& column)
    {
        return !catalogColumnName(table, column).isEmpty();
    }
    QStringList primaryKey(const QString& table);
    // Declared type word of a column as made by createTable/addColumn ("dbLong", ...), or empty.
    QString columnTypeWord(const QString& table, const QString& column);
    // Every column of a table in catalog order; empty when there is no such table.
    QList<ColumnInfo> columnInfo(const QString& table);
    // Every index of a table, the primary key first. On ODBC only the primary
    // key is known (the driver interface lists no other indexes), and not for
    // a table whose name holds the quote character or a point.
    QList<IndexInfo> indexes(const QString& table);
    // Makes an index over columns of a table (a primary key cannot be added
    // to an existing table: that one is refused).
    bool createIndex(const QString& table, const IndexInfo& index, QString* error = nullptr);
    // Quotes an identifier for this backend (PostgreSQL names are kept in small
    // letters; ODBC uses the driver's own quote character, names as they are).
    QString quoteIdentifier(const QString& name) const;
    QString columnTypeFor(const ColumnSpec& spec) const;
    bool createTable(const QString& name, const QList<ColumnSpec>& columns, QString* error = nullptr);
    bool addColumn(const QString& table, const ColumnSpec& column, QString* error = nullptr);
    bool dropTable(const QString& name);
    // Gives a column another name. A new name that differs only in letter case
    // names the same column, which is then left as it is.
    bool renameColumn(const QString& table, const QString& column, const QString& newName,
                      QString* error = nullptr);
    // Drops a column, with the indexes made over it.
    bool dropColumn(const QString& table, const QString& column, QString* error = nullptr);

    // Workgroup accounts and groups of the database's installation.
    bool isMemberOf(const QString& user, const QString& group);

    // Drops what was read of the catalogue (after a rolled-back change of it).
    void forgetCatalog();

    // The permissions of the logged-on account on the practice's records
    // (ChangeRights.h), all of them until set; kept while the same account
    // opens the connection again, set back when another does.
    // Without Write or Delete, a statement that would change a guarded record
    // fails with the refusal's text and changes nothing: on SQLite the
    // connection refuses it; a server refuses it itself (the account store).
    // `moreGuarded` names further tables guarded whole (the NIP value tables).
    void setChangeRights(int rights, const QStringList& moreGuarded = {});
    int changeRights() const { return mChangeRights; }
    bool mayChange(int right) const { return (mChangeRights & right) == right; }
    // The permission a statement prepared since the last one was refused for; 0 for none.
    int refusedRight() const { return mRefusedRight; }
    void noteRefusal(int right) { mRefusedRight = right; }
    // The refusals of changes so far, whichever statement met them: a caller
    // compares the count before and after a change of several statements to
    // know whether a refusal stopped it. The last one's permission, and
    // whether the user was told of it (one message for one refusal).
    quint64 refusals() const { return mRefusals; }
    int lastRefusal() const { return mLastRefusal; }
    bool refusalTold() const { return mToldRefusals == mRefusals; }
    void setRefusalTold() { mToldRefusals = mRefusals; }
    const QList<GuardedTable>& guarded() const { return mGuarded; }

private:
    void guardSqlite();
    // The session's own settings on the server, at each opening.
    void startServerSession();
    // An ODBC connection's sockets under watch: those the opening added to `before`.
    void watchOdbcSockets(const QList<QPair<int, quint64>>& before);
    // State() behind its const face: a lost server connection opened again.
    int stateReopening();
    bool reopenLostServer();
    QString lostOr(const QString& why) { return failureText(why); }
    // An open's start: no error, no refusal, and the permissions kept only for the same account.
    void beginOpen(const QString& user);
    void keepRightsOnlyFor(const QString& user);
    bool openSqlite(const QString& path, bool createIfMissing = false);
    QString mOdbcQuote;  // the ODBC driver's identifier quote character, empty when it has none
    // The watch on the server's answers, the limit in force, and whether an
    // outside source's (which long work leaves as it is).
    std::unique_ptr<AnswerWatch> mWatch;
    int mAnswerSeconds = 0;
    bool mOutsideSource = false;
    quint64 mBrokenReads = 0;
    QString mBrokenReadReason;
    bool mLongHold = false;
    bool mPinnedPath = false;
    bool mBuildsNewDatabase = false;
    bool mRolePath = false;
    // The schema of the practice's tables, for the catalog's reads.
    QString catalogSchema() const { return mPinnedPath ? QStringLiteral("'public'") : QStringLiteral("current_schema()"); }
    bool mBusyTold = false;
    quint64 mBusyMet = 0;
    QString mLastBusy;
    int mBusySaidByCaller = 0;
    quint64 mBusyToldWaits = 0;
    quint64 mBusyToldInputs = 0;
    void fail(const QString& message);
    // The connection's name in Qt's registry (RegistryEntry.h): entered by
    // an open, and taken out at the application's end at the latest.
    RegistryEntry mEntry;
    Backend mBackend = Backend::None;
    QString mError;
    bool mLogOnRefused = false;
    QString mRefusalReason;
    QString mDatabasePath;
    QString mWorkgroupPath;
    QString mUser;
    ServerLink mLink;
    bool mInTransaction = false;
    int mChangeRights = AllChangeRights;
    int mRefusedRight = 0;
    quint64 mRefusals = 0;
    quint64 mToldRefusals = 0;
    int mLastRefusal = 0;
    // A server connection that went: the count, what the user was told, and
    // when it was last tried in vain (the program's waits for the user then,
    // and the time).
    bool mLost = false;
    QString mLossReason;
    quint64 mLosses = 0;
    quint64 mToldLosses = 0;
    // The user told that the practice folder is away, and when (the waits
    // and the keys and buttons taken so far then).
    bool mAwayTold = false;
    quint64 mAwayToldWaits = 0;
    quint64 mAwayToldInputs = 0;
    bool mReopenFailed = false;
    quint64 mWaitsAtReopen = 0;
    qint64 mReopenFailedAt = 0;
    QList<GuardedTable> mGuarded;
    // What the catalog said: table names by small letters, and each table's columns.
    QHash<QString, QString> mTableNames;
    QHash<QString, QStringList> mColumns;
    // A log-on to a database file enters itself beside it while it is open (Sessions.h).
    std::unique_ptr<SessionEntry> mSession;
};

using ConnectionPtr = std::shared_ptr<Connection>;

// Long work of the process (an upgrade, a library install, an import of the
// practice's rows, a backup) while the object lives: every connection to a
// practice database, those open and those opened meanwhile, takes the long
// work's limits (ServerLongWorkSeconds) instead of the answer limit. Outside
// sources keep theirs.
class LongWork {
public:
    LongWork();
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;
    static bool active();
};

// Drops a server database that an installation or rebuild made and gave up on,
// through the server's maintenance database; sessions still on it are ended.
// False with the server's error in *error when it could not be dropped.
bool dropServerDatabase(const ServerLink& link, const QString& user, const QString& password,
                        QString* error = nullptr);

}  // namespace platform::db
