#include "AnswerWatch.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings.h"

namespace platform::db {

// Whether a thread waits in its event loop (for the user, a timer, a
// socket), and since when it has not: a thread that waits is not held by a
// server, whatever its connections have left unread.
struct AnswerThreadBeat {
    std::atomic<bool> waiting{false};
    std::atomic<qint64> awakeAt{0};
};

namespace {

int secondsSetting(const char* name, int fallback)
{
    QString v;
    if (!settings::machineGet(QStringLiteral("Scrivana"), QString::fromLatin1(name), v))
        return fallback;
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    return ok && n >= 0 ? n : fallback;
}

// A server that is there answers an overlong statement with its own refusal
// first: the watch gives it this long beyond the answer limit.
constexpr int kWatchGraceMs = 3000;
constexpr auto kWatchTick = std::chrono::milliseconds(200);

qint64 watchNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every event the application's thread handles marks it awake: a dispatcher
// says it is about to block, but not always that it woke (the timers and
// sockets a wait ended are handled before it says so again).
class AwakeMarker : public QObject {
public:
    AwakeMarker(QObject* parent, std::shared_ptr<AnswerThreadBeat> beat) : QObject(parent), mBeat(std::move(beat)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        mBeat->waiting = false;
        mBeat->awakeAt = watchNowMs();
        return QObject::eventFilter(watched, event);
    }

private:
    std::shared_ptr<AnswerThreadBeat> mBeat;
};

std::shared_ptr<AnswerThreadBeat> currentAnswerThreadBeat()
{
    thread_local std::shared_ptr<AnswerThreadBeat> beat = [] {
        auto b = std::make_shared<AnswerThreadBeat>();
        b->awakeAt = watchNowMs();
        return b;
    }();
    thread_local QPointer<QAbstractEventDispatcher> hooked;
    thread_local QPointer<QCoreApplication> filtered;
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (d && hooked != d) {
        hooked = d;
        const std::shared_ptr<AnswerThreadBeat> b = beat;
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, d, [b] { b->waiting = true; },
                         Qt::DirectConnection);
        QObject::connect(
            d, &QAbstractEventDispatcher::awake, d,
            [b] {
                b->waiting = false;
                b->awakeAt = watchNowMs();
            },
            Qt::DirectConnection);
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && filtered != app && QThread::currentThread() == app->thread()) {
        filtered = app;
        app->installEventFilter(new AwakeMarker(app, beat));
    }
    return beat;
}

}  // namespace

struct WatchedConnection {
    PGconn* pg = nullptr;
    quint64 pgInode = 0;
    std::vector<std::pair<int, quint64>> sockets;
    std::atomic<int> calls{0};
    std::atomic<int> limitMs{0};
    std::atomic<bool> broke{false};
    std::shared_ptr<AnswerThreadBeat> beat;
};

namespace {

// Never destroyed: the watching thread may still look at it while the
// process ends.
struct WatchRegistry {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::shared_ptr<WatchedConnection>> entries;
    bool started = false;
};

WatchRegistry& watchRegistry()
{
    static WatchRegistry* r = new WatchRegistry;
    return *r;
}

quint64 socketInode(int fd)
{
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return 0;
    return quint64(st.st_ino);
}

// Looks at one connection; under the registry's lock, so that the connection
// (and its descriptors) cannot go meanwhile.
void lookAt(WatchedConnection& e, qint64 now)
{
    const int limit = e.limitMs.load();
    if (limit <= 0 || e.broke.load())
        return;
    // (The client library's state is read without its owner's knowledge:
    // a stale answer costs at most one look.)
    const bool busy = e.calls.load() > 0 || (e.pg && PQtransactionStatus(e.pg) == PQTRANS_ACTIVE);
    if (!busy || e.beat->waiting.load())
        return;
    std::vector<int> fds;
    if (e.pg) {
        const int fd = PQsocket(e.pg);
        if (fd >= 0 && socketInode(fd) == e.pgInode)
            fds.push_back(fd);
    } else {
        for (const auto& [fd, inode] : e.sockets)
            if (socketInode(fd) == inode)
                fds.push_back(fd);
    }
    if (fds.empty())
        return;
    qint64 quiet = now - e.beat->awakeAt.load();
    for (const int fd : fds) {
        tcp_info ti{};
        socklen_t len = sizeof ti;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0)
            return;  // not TCP: a local server's own limits hold
        quiet = std::min<qint64>(quiet, std::min(ti.tcpi_last_data_recv, ti.tcpi_last_data_sent));
    }
    if (quiet < limit)
        return;
    // Said before the driver's wait ends, so that its failure is said as this.
    e.broke = true;
    for (const int fd : fds)
        ::shutdown(fd, SHUT_RDWR);
}

void watchLoop()
{
    WatchRegistry& r = watchRegistry();
    std::unique_lock<std::mutex> lock(r.m);
    for (;;) {
        if (r.entries.empty())
            r.cv.wait(lock);
        else
            r.cv.wait_for(lock, kWatchTick);
        const qint64 now = watchNowMs();
        for (const auto& e : r.entries)
            lookAt(*e, now);
    }
}

void enter(const std::shared_ptr<WatchedConnection>& e)
{
    WatchRegistry& r = watchRegistry();
    std::lock_guard<std::mutex> lock(r.m);
    r.entries.push_back(e);
    if (!r.started) {
        r.started = true;
        std::thread(watchLoop).detach();
    }
    r.cv.notify_one();
}

}  // namespace

int serverAnswerSeconds() { return secondsSetting("ServerAnswerSeconds", 10); }
int serverLockWaitSeconds() { return secondsSetting("ServerLockWaitSeconds", 5); }
int serverLongWorkSeconds() { return secondsSetting("ServerLongWorkSeconds", 600); }
int serverSearchSeconds() { return secondsSetting("ServerSearchSeconds", 60); }
int serverIdleTransactionSeconds() { return secondsSetting("ServerIdleTransactionSeconds", 30); }
int serverLostClientSeconds() { return secondsSetting("ServerLostClientSeconds", 20); }

int watchLimitMs(int answerSeconds) { return answerSeconds > 0 ? answerSeconds * 1000 + kWatchGraceMs : 0; }

std::unique_ptr<AnswerWatch> AnswerWatch::watchPostgres(void* pgconn, int limitMs)
{
    auto* pg = static_cast<PGconn*>(pgconn);
    if (!pg)
        return nullptr;
    std::unique_ptr<AnswerWatch> w(new AnswerWatch);
    w->mEntry = std::make_shared<WatchedConnection>();
    w->mEntry->pg = pg;
    w->mEntry->pgInode = socketInode(PQsocket(pg));
    w->mEntry->limitMs = limitMs;
    w->mEntry->beat = currentAnswerThreadBeat();
    enter(w->mEntry);
    return w;
}

std::unique_ptr<AnswerWatch> AnswerWatch::watchSockets(const QList<int>& sockets, int limitMs)
{
    std::unique_ptr<AnswerWatch> w(new AnswerWatch);
    w->mEntry = std::make_shared<WatchedConnection>();
    for (const int fd : sockets)
        if (const quint64 inode = socketInode(fd))
            w->mEntry->sockets.emplace_back(fd, inode);
    w->mEntry->limitMs = limitMs;
    w->mEntry->beat = currentAnswerThreadBeat();
    enter(w->mEntry);
    return w;
}

AnswerWatch::~AnswerWatch()
{
    WatchRegistry& r = watchRegistry();
    std::lock_guard<std::mutex> lock(r.m);
    r.entries.erase(std::remove(r.entries.begin(), r.entries.end(), mEntry), r.entries.end());
}

void AnswerWatch::setLimitMs(int limitMs) { mEntry->limitMs = limitMs; }
int AnswerWatch::limitMs() const { return mEntry->limitMs.load(); }
bool AnswerWatch::broke() const { return mEntry->broke.load(); }

void AnswerWatch::Call::enter(const Handle& entry)
{
    mEntry = entry;
    mEntry->calls.fetch_add(1);
}

void AnswerWatch::Call::leave() { mEntry->calls.fetch_sub(1); }

QList<QPair<int, quint64>> AnswerWatch::tcpSockets()
{
    QList<QPair<int, quint64>> out;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok)
            continue;
        const quint64 inode = socketInode(fd);
        if (!inode)
            continue;
        tcp_info ti{};
        socklen_t len = sizeof ti;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) == 0)
            out.append({fd, inode});
    }
    return out;
}

}  // namespace platform::db
