#pragma once
// How long the programs wait for a database server, and the watch that ends
// a wait the server does not answer.
//
// The drivers wait for an answer on the calling thread (the window's) with
// no limit of their own: a link that stops forwarding (a dropped VPN, a
// failing switch, whose relay still takes the bytes) would hold the window
// until the kernel gives up, a quarter of an hour later. The watch looks at
// every server connection of the process from a thread of its own; when a
// connection has waited for its server longer than the limit, with the thread
// that waits kept from its event loop and not one byte from the server
// meanwhile, it shuts the connection's socket down. The driver's wait then
// ends at once with a broken connection, said as a lost connection is.
//
// A connection waits when the PostgreSQL client library has a command under
// way, or (an ODBC driver, which says nothing of its own) while this layer is
// inside one of its calls. Only TCP connections are watched: a server on the
// same computer, reached through its local socket, is left to the server's
// own limits (the statement and lock limits below).
#include <QList>
#include <atomic>
#include <memory>

namespace platform::db {

// The limits, from the machine settings (group "Scrivana"), in seconds; 0
// is no limit:
//   ServerAnswerSeconds (10): a statement the server works on longer is
//     stopped by the server (said as busy), and a server that sends nothing
//     for this long and 3 seconds more is taken as lost; also the limit on
//     opening a connection.
//   ServerLockWaitSeconds (5): a statement that waits this long for what
//     another session holds (a long transaction, VACUUM FULL) is stopped and
//     said as busy.
//   ServerLongWorkSeconds (600): the answer limit while long work runs (an
//     upgrade, a library install, an import, a backup).
//   ServerSearchSeconds (60): the answer limit of a search through the text
//     of every document, which is long by its nature.
//   ServerIdleTransactionSeconds (30): a session that stays inside a
//     transaction this long without a statement is ended by the server, and
//     what it held (its rows, its tables) is free again: a workstation whose
//     link stopped inside a save holds nothing for longer. The programs'
//     transactions never wait for the user; long work allows its own limit.
//   ServerLostClientSeconds (20): a session whose workstation's link is gone
//     (the server's keepalive probes go unanswered, what it sent is never
//     acknowledged) is ended by the server within about this long, idle, in
//     a transaction or in a statement.
int serverAnswerSeconds();
int serverLockWaitSeconds();
int serverLongWorkSeconds();
int serverSearchSeconds();
int serverIdleTransactionSeconds();
int serverLostClientSeconds();
// The time a watched connection may go without a byte from its server before
// the watch breaks it: the answer limit and a grace, so that a server that is
// there stops an overlong statement itself first. 0 for none.
int watchLimitMs(int answerSeconds);

class AnswerWatch {
public:
    // A connection of the PostgreSQL client library (the handle Qt's driver
    // gives, a PGconn*), with the limit in milliseconds.
    static std::unique_ptr<AnswerWatch> watchPostgres(void* pgconn, int limitMs);
    // The sockets a driver opened for its connection (an ODBC driver's).
    static std::unique_ptr<AnswerWatch> watchSockets(const QList<int>& sockets, int limitMs);
    ~AnswerWatch();
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    void setLimitMs(int limitMs);
    int limitMs() const;
    // Whether the watch shut the connection down: its server did not answer in time.
    bool broke() const;

    // The watch as a statement keeps it for its waits after the call that
    // ran it (its rows read later, its end): it may outlive the connection,
    // whose watch then no longer looks.
    using Handle = std::shared_ptr<struct WatchedConnection>;
    Handle handle() const { return mEntry; }

    // While it lives, the connection waits for its server (a driver's call).
    // (A connection without a watch, a file database's, costs its reads nothing here.)
    class Call {
    public:
        explicit Call(AnswerWatch* watch)
        {
            if (watch)
                enter(watch->mEntry);
        }
        explicit Call(const Handle& entry)
        {
            if (entry)
                enter(entry);
        }
        ~Call()
        {
            if (mEntry)
                leave();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        void enter(const Handle& entry);
        void leave();
        std::shared_ptr<struct WatchedConnection> mEntry;
    };

    // The TCP sockets of the process now, as descriptor and inode pairs
    // (a connection's are those that its opening added).
    static QList<QPair<int, quint64>> tcpSockets();

private:
    AnswerWatch() = default;
    std::shared_ptr<struct WatchedConnection> mEntry;
};

}  // namespace platform::db
