// The NIP class on a SQLite practice database.
//
// LoadStructure of 20 groups x 50 fields with 10 choices each, and of twice as
// many groups: the time should grow linearly (the double at most 2.2x).
// Load and Save of one encounter with 1,000 fields (20 groups x 50) against the
// same reads and writes made directly through the query class (a save reads
// each row it changes again first): at most 1.3x.
// The ratios are printed at the end, from the fastest of five repetitions
// (processor time): the least disturbed by the rest of a busy machine.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <ctime>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchDefinitions.h"
#include "BenchResult.h"
#include "Connection.h"
#include "DefinitionFile.h"
#include "SQLData.h"
#include "cNIP.h"
#include "ui.h"

namespace {

constexpr int kFields = 50;
constexpr int kChoices = 10;

// A practice database with `groups` NIP groups of 50 list fields of 10 choices,
// and encounter 1 with a row in every group.
struct NipDb {
    QTemporaryDir dir;
    platform::db::Connection cn;
    int groups;

    explicit NipDb(int g) : groups(g)
    {
        if (!cn.openFile(dir.filePath("nip.mdb"), true))
            qFatal("cannot create the database");
        for (const char* t : {"DBFieldGroups", "DBFields", "DBFieldValues", "Encounter"})
            if (!cn.createTable(t, benchdefs::columnsOf(t)))
                qFatal("cannot create %s", t);
        cn.beginTransaction();
        cn.execute("INSERT INTO Encounter([EncounterID],[EncounterMethodID],[PatientID]) VALUES(1,1,'P1')");
        int id = 1;
        for (int gi = 0; gi < groups; ++gi) {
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
                           "VALUES(?,1,?,?,?,50,'dbText','COMBOBOX',0,0,?,0)",
                           {id++, name, name, groupId, f + 1});
                for (int c = 0; c < kChoices; ++c)
                    cn.execute("INSERT INTO DBFieldValues([FieldName],[DBFieldGroupID],[FieldValue],[DefaultValue],"
                               "[Ordinal]) VALUES(?,?,?,?,?)",
                               {name, groupId, QString("Choice %1").arg(c + 1), c == 0 ? -1 : 0, c + 1});
            }
            if (!cn.createTable(table, cols))
                qFatal("cannot create %s", qPrintable(table));
            cn.execute("INSERT INTO [" + table + "]([EncounterID]) VALUES(1)");
        }
        cn.commitTransaction();
    }
};

std::map<int, std::unique_ptr<NipDb>> gDbs;

NipDb& db(int groups)
{
    auto& d = gDbs[groups];
    if (!d)
        d = std::make_unique<NipDb>(groups);
    return *d;
}

std::map<std::string, double> gFastest;

// Processor time of this process: the database work runs in it too, and other
// programs on a busy machine do not count.
double cpuNow() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void record(const std::string& name, benchmark::State& state, double seconds)
{
    const double per = seconds / static_cast<double>(state.iterations());
    auto it = gFastest.find(name);
    if (it == gFastest.end() || per < it->second)
        gFastest[name] = per;
}

void BM_LoadStructure(benchmark::State& state)
{
    NipDb& d = db(static_cast<int>(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const auto start = cpuNow();
        cNIP n;
        n.LoadStructure(&d.cn);
        benchmark::DoNotOptimize(n.GroupCount());
        total += (cpuNow() - start);
    }
    record("LoadStructure/" + std::to_string(state.range(0)), state, total);
}
BENCHMARK(BM_LoadStructure)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Load and Save of encounter 1 through the NIP class (the structure read beforehand).
void BM_LoadSave_cNIP(benchmark::State& state)
{
    NipDb& d = db(20);
    cNIP n;
    n.LoadStructure(&d.cn);
    double total = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        const auto start = cpuNow();
        n.Load(1, "P1", false);
        for (int g = 1; g <= n.GroupCount(); ++g)
            for (int f = 1; f <= n.FieldCount(g); ++f)
                n.setValue(g, f, QString("Value %1").arg(round));
        if (!n.Save())
            state.SkipWithError("Save failed");
        total += (cpuNow() - start);
    }
    record("LoadSave/cNIP", state, total);
}
BENCHMARK(BM_LoadSave_cNIP)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The same reads and writes made directly through the query class.
void BM_LoadSave_SQLData(benchmark::State& state)
{
    NipDb& d = db(20);
    QStringList columns;
    for (int f = 0; f < kFields; ++f)
        columns << QString("[F%1]").arg(f + 1);
    double total = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        const auto start = cpuNow();
        QList<QStringList> values;
        for (int g = 0; g < d.groups; ++g) {
            SQLData q;
            q.SQL(&d.cn, "Select " + columns.join(",") + " From [NIP_Custom" + QString::number(g + 1) +
                             "] Where [EncounterID]=?", 0, 0, {1});
            QStringList row;
            for (int f = 0; f < kFields; ++f)
                row << q.Data(f).toString();
            values << row;
        }
        benchmark::DoNotOptimize(values);
        d.cn.beginTransaction();
        // A save reads the encounter and each row it changes again before
        // writing, so that what another workstation stored meanwhile is kept.
        benchmark::DoNotOptimize(d.cn.scalar("Select [EncounterID] From [Encounter] Where [EncounterID]=?", {1}));
        SQLData w;
        for (int g = 0; g < d.groups; ++g) {
            SQLData stored;
            stored.SQL(&d.cn, "Select " + columns.join(",") + " From [NIP_Custom" + QString::number(g + 1) +
                                  "] Where [EncounterID]=?", 0, 0, {1});
            for (int f = 0; f < kFields; ++f)
                benchmark::DoNotOptimize(stored.Data(f));
            w.UpdateListClear();
            for (int f = 0; f < kFields; ++f)
                w.UpdateListAdd(QString("F%1").arg(f + 1), QString("Value %1").arg(round), 1L);
            QVariantList params = w.UpdateListValues();
            params << 1;
            w.SQL(&d.cn, "Update [NIP_Custom" + QString::number(g + 1) + "] Set " + w.UpdateListGet() +
                             " Where [EncounterID]=?", 1, 0, params);
        }
        d.cn.commitTransaction();
        total += (cpuNow() - start);
    }
    record("LoadSave/SQLData", state, total);
}
BENCHMARK(BM_LoadSave_SQLData)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::setScriptedAnswers({});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gDbs.clear();  // while the application object still exists
    const auto ratio = [](const std::string& a, const std::string& b) {
        return gFastest.count(a) && gFastest.count(b) ? gFastest[a] / gFastest[b] : 0.0;
    };
    benchresult::atMost("LoadStructure, 40 groups / 20 groups", ratio("LoadStructure/40", "LoadStructure/20"), 2.2, "x");
    benchresult::atMost("Load and Save of 1,000 fields through cNIP / through SQLData",
                        ratio("LoadSave/cNIP", "LoadSave/SQLData"), 1.3, "x");
    return 0;
}
