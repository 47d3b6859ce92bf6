// The NIP panel, offscreen, on a SQLite practice database with 12 groups of 40
// fields (a quarter of them list grids).
//
// Initialize on a new panel (the first build) against Initialize on a panel
// that already shows the same structure (its elements reused): the rebuild
// should be no slower than the first build. LoadNipInfo of one encounter: aim
// under 250 ms. The figures are printed at the end; on a busy machine run with
// --benchmark_repetitions=5, they then come from the fastest runs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchDefinitions.h"
#include "BenchResult.h"
#include "Connection.h"
#include "DefinitionFile.h"
#include "cNIP.h"
#include "ucNIPPanel.h"
#include "ui.h"

namespace {

// Times ucNIPPanel's Initialize and LoadNipInfo with a wall clock. One database, built at first
// use, serves the three benchmarks. Each hands its own interval to Google Benchmark as manual time
// and adds it to a total, so making, showing and destroying a panel stay out of the figures. The
// lowest average per name is kept in a map that main prints from after the runs, so the names used
// in both places must match.
constexpr int kGroups = 12;
constexpr int kFields = 40;
constexpr int kChoices = 6;

// Field f of a group: every fourth a list grid, the others text boxes and combo boxes.
QString typeOf(int f)
{
    // f counts from 0 while the field names count from 1, so F1 is a list, F2 a combo box, F3 and
    // F4 text boxes, and F5 a list again. The 40 fields of a group make 10 lists, 10 combo boxes
    // and 20 text boxes.
    switch (f % 4) {
    case 0:
        return "LIST";
    case 1:
        return "COMBOBOX";
    default:
        return "TEXT";
    }
}

struct PanelDb {
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the connection is gone when the folder with
    // its file is removed.
    platform::db::Connection cn;

    PanelDb()
    {
        if (!cn.openFile(dir.filePath("nip.mdb"), true))
            qFatal("cannot create the database");
        for (const char* t : {"DBFieldGroups", "DBFields", "DBFieldValues", "Encounter", "Provider"})
            if (!cn.createTable(t, benchdefs::columnsOf(t)))
                qFatal("cannot create %s", t);
        cn.beginTransaction();
        cn.execute("INSERT INTO Encounter([EncounterID],[EncounterMethodID],[PatientID],[Description],[ProviderID]) "
                   "VALUES(1,1,'P1','Visit',901)");
        cn.execute("INSERT INTO Provider([ProviderID],[ProviderType],[Scope],[FirstName],[LastName],[Password]) "
                   "VALUES(901,'DR',1,'Ann','Baker','x')");
        int id = 1;
        for (int gi = 0; gi < kGroups; ++gi) {
            const int groupId = gi + 2;
            const QString table = QString("NIP_Custom%1").arg(gi + 1);
            cn.execute("INSERT INTO DBFieldGroups([DBFieldGroupID],[GroupName],[TableName],[Ordinal]) VALUES(?,?,?,?)",
                       {groupId, QString("Group %1").arg(gi + 1), table, gi + 1});
            QList<platform::db::ColumnSpec> cols{{"EncounterID", "dbLong", 0, 2}};
            for (int f = 0; f < kFields; ++f) {
                const QString name = QString("F%1").arg(f + 1);
                cols << platform::db::ColumnSpec{name, "dbText", 50, 0};
                cn.execute("INSERT INTO DBFields([ID],[Code],[fieldName],[fieldCaption],[DBFieldGroupID],[MaxLength],"
                           "[dataType],[DisplayType],[Indexed],[Required],[Ordinal],[InitialValueRuleID]) "
                           "VALUES(?,1,?,?,?,50,'dbText',?,0,0,?,0)",
                           {id++, name, "Field " + name, groupId, typeOf(f), f + 1});
                // Lists and combo boxes get choices, text boxes none: 20 fields of 6 choices in a
                // group, 1,440 rows in all.
                if (typeOf(f) != "TEXT")
                    for (int c = 0; c < kChoices; ++c)
                        cn.execute("INSERT INTO DBFieldValues([FieldName],[DBFieldGroupID],[FieldValue],"
                                   "[DefaultValue],[Ordinal]) VALUES(?,?,?,?,?)",
                                   {name, groupId, QString("Choice %1").arg(c + 1), 0, c + 1});
            }
            if (!cn.createTable(table, cols))
                qFatal("cannot create %s", qPrintable(table));
            // F1 and F2 hold texts from their own choice lists, F3 a free text; the other 37
            // fields are given no value.
            cn.execute("INSERT INTO [" + table + "]([EncounterID],[F1],[F2],[F3]) VALUES(1,'Choice 2','Choice 3','x')");
        }
        cn.commitTransaction();
    }
};

std::unique_ptr<PanelDb> gDb;
PanelDb& db()
{
    if (!gDb)
        gDb = std::make_unique<PanelDb>();
    return *gDb;
}

std::map<std::string, double> gFastest;

void record(const std::string& name, benchmark::State& state, double seconds)
{
    // Google Benchmark may call a benchmark several times with growing iteration counts, and again
    // for each repetition; each call gives one average. 0.6 s over 3 iterations is 0.2 s, which
    // replaces a stored 0.25 but not a stored 0.15.
    const double per = seconds / static_cast<double>(state.iterations());
    auto it = gFastest.find(name);
    if (it == gFastest.end() || per < it->second)
        gFastest[name] = per;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<ucNIPPanel> newPanel()
{
    auto panel = std::make_unique<ucNIPPanel>();
    panel->resize(900, 700);
    panel->show();
    return panel;
}

void BM_Initialize_FirstBuild(benchmark::State& state)
{
    PanelDb& d = db();
    double total = 0;
    for (auto _ : state) {
        // A new panel each time, since a second Initialize on the same one would be the rebuild
        // case. It is made before the clock is read and destroyed after the interval is closed.
        auto panel = newPanel();
        const double start = now();
        panel->Initialize(&d.cn);
        const double took = now() - start;
        total += took;
        state.SetIterationTime(took);
    }
    record("Initialize/first", state, total);
}
BENCHMARK(BM_Initialize_FirstBuild)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Initialize_Rebuild(benchmark::State& state)
{
    PanelDb& d = db();
    auto panel = newPanel();
    // This untimed first build puts the structure in place, so the first pass of the loop already
    // measures a rebuild.
    panel->Initialize(&d.cn);
    double total = 0;
    for (auto _ : state) {
        const double start = now();
        panel->Initialize(&d.cn);
        const double took = now() - start;
        total += took;
        state.SetIterationTime(took);
    }
    record("Initialize/rebuild", state, total);
}
BENCHMARK(BM_Initialize_Rebuild)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadNipInfo(benchmark::State& state)
{
    PanelDb& d = db();
    auto panel = newPanel();
    // The structure is built outside the loop, so the interval holds the load alone.
    panel->Initialize(&d.cn);
    double total = 0;
    for (auto _ : state) {
        const double start = now();
        if (!panel->LoadNipInfo(1, "P1"))
            state.SkipWithError("LoadNipInfo failed");
        const double took = now() - start;
        total += took;
        state.SetIterationTime(took);
    }
    record("LoadNipInfo", state, total);
}
BENCHMARK(BM_LoadNipInfo)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::setScriptedAnswers({});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gDb.reset();  // while the application object still exists
    // A benchmark left out by a filter has no entry and gives 0.0; count is asked first because
    // operator[] would insert one. The map holds seconds, so 0.12 becomes 120 ms.
    const auto ms = [](const std::string& k) { return gFastest.count(k) ? gFastest[k] * 1000.0 : 0.0; };
    std::printf("Initialize, 12 groups x 40 fields: first build %.1f ms, rebuild %.1f ms\n", ms("Initialize/first"),
                ms("Initialize/rebuild"));
    benchresult::atMost("Initialize, 12 groups x 40 fields: rebuild / first build",
                        benchresult::ratio(ms("Initialize/rebuild"), ms("Initialize/first")), 1, "x");
    benchresult::under("LoadNipInfo of one encounter", ms("LoadNipInfo"), 250, "ms", 1);
    return 0;
}
