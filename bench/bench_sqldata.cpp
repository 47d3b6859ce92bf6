// The query class against plain Qt SQL: 100,000 rows of three columns (a
// whole number, a text, a double) read from a SQLite table, forward-only.
// Aim: the query class takes at most 1.1 times plain Qt's processor time.
//
// Both sides do the same work: one pass runs the same statement text, once,
// on the same connection, with a forward-only cursor, and reads every column
// of every row as the QVariant each side hands out. Plain Qt is written as a
// careful Qt programmer writes it: a forward-only QSqlQuery, values read by
// index. The query class is used as the program uses it: an SQLData object
// per statement (QueryType 0, forward-only), columns read by name with Data().
// The rows hold no Null, so the query class's Null rule (0 or "") changes no
// value: both sides hand out the same values.
//
// The machine is shared, so the comparison is made on equal terms and
// repeated: after warm-up passes of both sides that are not counted, the two
// take turns in pairs, the first of each pair alternating, so that a slow
// spell of the machine falls on both. Each pass is timed by the processor
// time of the thread that runs it (the work is all in that thread; waits and
// other processes' time are not in it). The figure checked against the aim
// is the median of the pairs' ratios; each side's median, fastest and
// slowest pass are printed beside it, with the wall times.
//
//   bench_sqldata [--pairs 41] [--side plain|sqldata]
// --side runs one side only (to profile it); nothing is compared then.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "BenchResult.h"
#include "Connection.h"
#include "SQLData.h"

namespace {

constexpr int kRows = 100000;
constexpr int kWarmUpPairs = 3;

struct Fixture {
    QTemporaryDir dir;
    platform::db::Connection cn;

    Fixture()
    {
        if (!cn.openFile(dir.filePath("bench.mdb"), true))
            qFatal("cannot create the bench database: %s", qPrintable(cn.lastError()));
        QString err;
        if (!cn.createTable("Rows", {{"ID", "dbLong", 0, 2}, {"Name", "dbText", 50, 0}, {"Amount", "dbDouble", 0, 0}},
                            &err))
            qFatal("cannot create the table: %s", qPrintable(err));
        cn.beginTransaction();
        QSqlQuery q(cn.database());
        q.prepare(cn.translate("INSERT INTO [Rows] ([ID], [Name], [Amount]) VALUES (?, ?, ?)"));
        for (int i = 0; i < kRows; ++i) {
            q.addBindValue(i);
            q.addBindValue(QStringLiteral("Name %1").arg(i));
            q.addBindValue(i * 1.25);
            if (!q.exec())
                qFatal("insert failed");
        }
        cn.commitTransaction();
    }
};

const QString kSelect = QStringLiteral("SELECT [ID], [Name], [Amount] FROM [Rows]");

// Keeps a value from being optimized away, as Google Benchmark's DoNotOptimize does.
template <class T>
inline void keep(T& value)
{
    asm volatile("" : "+m"(value) : : "memory");
}

// One pass of plain Qt: the rows read. (Kept out of line, as the query
// class's calls are, and so that a profile shows each side by name.)
[[gnu::noinline]] long plainPass(Fixture& f, const QString& translated)
{
    QSqlQuery q(f.cn.database());
    q.setForwardOnly(true);
    if (!q.exec(translated))
        return -1;
    long n = 0;
    while (q.next()) {
        QVariant a = q.value(0);
        QVariant b = q.value(1);
        QVariant c = q.value(2);
        keep(a);
        keep(b);
        keep(c);
        ++n;
    }
    return n;
}

// One pass of the query class: the rows read.
[[gnu::noinline]] long sqlDataPass(Fixture& f)
{
    SQLData d;
    if (!d.SQL(&f.cn, kSelect, 0, 0))
        return -1;
    long n = 0;
    while (!d.Eof()) {
        QVariant a = d.Data("ID");
        QVariant b = d.Data("Name");
        QVariant c = d.Data("Amount");
        keep(a);
        keep(b);
        keep(c);
        d.NextRow();
        ++n;
    }
    return n;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Pass {
    double cpuMs = -1;
    double wallMs = -1;
};

Pass timed(Fixture& f, const QString& translated, int side)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuMs();
    const long rows = side == 0 ? plainPass(f, translated) : sqlDataPass(f);
    const double cpu1 = threadCpuMs();
    const double wallMs = wall.nsecsElapsed() / 1e6;
    if (rows != kRows) {
        std::fprintf(stderr, "%s read %ld rows, not %d\n", side == 0 ? "plain Qt" : "SQLData", rows, kRows);
        return {};
    }
    return {cpu1 - cpu0, wallMs};
}

void printSide(const char* name, const std::vector<double>& cpu, const std::vector<double>& wall)
{
    const auto [cpuMin, cpuMax] = std::minmax_element(cpu.begin(), cpu.end());
    const auto [wallMin, wallMax] = std::minmax_element(wall.begin(), wall.end());
    std::printf("%-9s cpu ms median %6.2f (%6.2f to %6.2f), wall ms median %6.2f (%6.2f to %6.2f)\n", name,
                benchresult::median(cpu), *cpuMin, *cpuMax, benchresult::median(wall), *wallMin, *wallMax);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int pairs = 41;
    int onlySide = -1;  // 0 plain Qt, 1 the query class
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--pairs") {
            pairs = std::max(1, args.value(++i).toInt());
        } else if (args[i] == "--side") {
            const QString side = args.value(++i);
            onlySide = side == "plain" ? 0 : side == "sqldata" ? 1 : -1;
            if (onlySide < 0) {
                std::fprintf(stderr, "--side takes plain or sqldata\n");
                return 1;
            }
        } else {
            std::fprintf(stderr, "usage: bench_sqldata [--pairs N] [--side plain|sqldata]\n");
            return 1;
        }
    }
    const std::string measure = "SQLData by name / QSqlQuery by index, 100,000 rows";
    Fixture f;
    const QString translated = f.cn.translate(kSelect);
    const std::string loadBefore = benchresult::loadAverage();
    std::vector<double> cpu[2], wall[2], cpuPairs, wallPairs;
    // Warm-up pairs first (the database's pages, Qt's and SQLite's first
    // allocations), then pairs in turns: plain then SQLData, SQLData then plain, ...
    for (int run = -2 * kWarmUpPairs; run < 2 * pairs; ++run) {
        const int k = run < 0 ? run + 2 * kWarmUpPairs : run;
        const int which = (k % 2) ^ ((k / 2) % 2);
        if (onlySide >= 0 && which != onlySide)
            continue;
        const Pass p = timed(f, translated, which);
        if (p.cpuMs < 0) {
            benchresult::failed(measure, "at most 1.10 x", "a pass read the wrong rows");
            return 1;
        }
        if (run >= 0) {
            cpu[which].push_back(p.cpuMs);
            wall[which].push_back(p.wallMs);
        }
    }
    const std::string load = loadBefore + "-" + benchresult::loadAverage();
    if (onlySide >= 0) {
        printSide(onlySide == 0 ? "plain Qt" : "SQLData", cpu[onlySide], wall[onlySide]);
        std::printf("load %s\n", load.c_str());
        return 0;
    }
    for (size_t k = 0; k < cpu[0].size() && k < cpu[1].size(); ++k) {
        cpuPairs.push_back(cpu[1][k] / cpu[0][k]);
        wallPairs.push_back(wall[1][k] / wall[0][k]);
    }
    std::printf("%d pairs of passes over %d rows, load average %s\n", pairs, kRows, load.c_str());
    printSide("plain Qt", cpu[0], wall[0]);
    printSide("SQLData", cpu[1], wall[1]);
    const double cpuPaired = benchresult::median(cpuPairs), wallPaired = benchresult::median(wallPairs);
    std::printf("SQLData / plain Qt: processor time %.3f (median of the pairs' ratios; ratio of the medians "
                "%.3f), wall %.3f (ratio of the medians %.3f)\n",
                cpuPaired, benchresult::median(cpu[1]) / benchresult::median(cpu[0]), wallPaired,
                benchresult::median(wall[1]) / benchresult::median(wall[0]));
    std::fflush(stdout);
    const bool met = benchresult::atMost(measure, cpuPaired, 1.1, "x");
    benchresult::reported("the same in wall time", wallPaired, "x");
    return met ? 0 : 2;
}
