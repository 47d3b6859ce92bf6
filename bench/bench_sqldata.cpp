// The query class against plain Qt SQL: 100,000 rows of three columns read from
// a SQLite table, forward-only. The query class reads each column by name
// (Data), plain Qt by index (QSqlQuery::value). The overhead ratio is printed at
// the end; it should stay at or below 1.1. It is taken from the processor time
// of the fastest of five repetitions of each: the least disturbed by the rest
// of a busy machine.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

#include "Connection.h"
#include "BenchTimes.h"
#include "SQLData.h"

namespace {

constexpr int kRows = 100000;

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

Fixture& fixture()
{
    static Fixture f;
    return f;
}

const QString kSelect = QStringLiteral("SELECT [ID], [Name], [Amount] FROM [Rows]");

void BM_PlainQtByIndex(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString sql = f.cn.translate(kSelect);
    for (auto _ : state) {
        QSqlQuery q(f.cn.database());
        q.setForwardOnly(true);
        q.exec(sql);
        long n = 0;
        while (q.next()) {
            QVariant a = q.value(0);
            QVariant b = q.value(1);
            QVariant c = q.value(2);
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
            benchmark::DoNotOptimize(c);
            ++n;
        }
        if (n != kRows)
            state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SQLDataByName(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        SQLData d;
        d.SQL(&f.cn, kSelect, 0, 0);
        long n = 0;
        while (!d.Eof()) {
            QVariant a = d.Data("ID");
            QVariant b = d.Data("Name");
            QVariant c = d.Data("Amount");
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
            benchmark::DoNotOptimize(c);
            d.NextRow();
            ++n;
        }
        if (n != kRows)
            state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_PlainQtByIndex)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_SQLDataByName)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchresult::atMost("SQLData by name / QSqlQuery by index, 100,000 rows",
                        benchresult::ratio(reporter.cpuMs("BM_SQLDataByName"), reporter.cpuMs("BM_PlainQtByIndex")),
                        1.1, "x");
    benchmark::Shutdown();
    return 0;
}
