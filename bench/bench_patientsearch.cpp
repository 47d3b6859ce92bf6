// Patient search by last-name prefix over 100,000 patients: the time of one
// search through the program's own patient query, with the index that the
// definition file gives the name column and without it.
#include "BenchTimes.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "Globals.h"
#include "Connection.h"
#include "DefinitionFile.h"
#include "SQLData.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"
#include "BuildPaths.h"

namespace {
constexpr int kPatients = 100000;

const char* const kSyllables[] = {"Al", "Ber", "Car", "Dun", "El", "Fer", "Gar", "Har", "Ing", "Jo",
                                  "Kel", "Lan", "Mor", "Nor", "Ol", "Par", "Quin", "Ros", "Smi", "Tor",
                                  "Ul", "Van", "Wil", "Xa", "Yor", "Zim"};
const char* const kEndings[] = {"son", "ley", "ton", "man", "ez", "ski", "th", "ner", "well", "ford"};

QList<platform::db::ColumnSpec> patientColumns(bool withNameIndex)
{
    QList<platform::db::ColumnSpec> out;
    const TableCollection defs = ReadDefinitionFile(SCRIV_SOURCE_TBLDATA);
    if (!defs)
        qFatal("definition file unreadable");
    for (const auto& t : *defs) {
        if (t.tablename != "Patients")
            continue;
        for (const auto& f : *t.Fields) {
            platform::db::ColumnSpec c{f.FieldName, f.dataType, f.maxLength, f.indexed};
            if (!withNameIndex && c.name == "lastName")
                c.indexed = 0;
            out << c;
        }
    }
    if (out.isEmpty())
        qFatal("no Patients table in the definition file");
    return out;
}

struct PatientDb {
    QTemporaryDir dir;
    std::shared_ptr<platform::db::Connection> connection = std::make_shared<platform::db::Connection>();
    platform::db::Connection& cn = *connection;
    explicit PatientDb(bool withNameIndex)
    {
        if (!cn.openFile(dir.path() + "/patients.db", true) ||
            !cn.createTable("Patients", patientColumns(withNameIndex)))
            qFatal("cannot make the patient table");
        QRandomGenerator rng(42);
        if (!cn.beginTransaction())
            qFatal("cannot begin the load");
        for (int i = 1; i <= kPatients; ++i) {
            const QString last = QString(kSyllables[rng.bounded(26)]) + kSyllables[rng.bounded(26)] +
                                 kEndings[rng.bounded(10)];
            cn.execute("INSERT INTO Patients([PatientID],[AccountNumber],[Deleted],[lastName],[firstName]) "
                       "VALUES(?,?,?,?,?)",
                       {QString::number(i), QString::number(100000 + i), "0", last, "Pat" + QString::number(i)});
        }
        cn.commitTransaction();
    }
};

void searchBench(benchmark::State& state, bool withNameIndex)
{
    static PatientDb indexed(true);
    static PatientDb plain(false);
    PatientDb& db = withNameIndex ? indexed : plain;
    // The patients come from their own database, as with an outside source.
    gOutsideDB = true;
    gPatientConnection = db.connection;
    gPatientTable = "Patients";
    static const QStringList prefixes = {"smi", "Gar", "JoTor", "Wil", "AlBer", "Zim", "Ros", "kel"};
    long rows = 0;
    int n = 0;
    for (auto _ : state) {
        auto rs = gSelectPatients("lastName", "LIKE", {prefixes[n++ % prefixes.size()] + "%"}, "lastName");
        if (rs->State() != 1) {
            state.SkipWithError("the search failed");
            break;
        }
        while (!rs->Eof()) {
            benchmark::DoNotOptimize(rs->Data("lastName"));
            rs->NextRow();
            ++rows;
        }
    }
    state.counters["rows/search"] = benchmark::Counter(double(rows) / state.iterations());
}

void BM_SearchWithNameIndex(benchmark::State& state) { searchBench(state, true); }
void BM_SearchWithoutNameIndex(benchmark::State& state) { searchBench(state, false); }

BENCHMARK(BM_SearchWithNameIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWithoutNameIndex)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::setScriptedAnswers({});  // a failing statement is reported, never waits for a click
    benchmark::Initialize(&argc, argv);
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchresult::reported("last-name prefix search, 100,000 patients, with the name index",
                          reporter.ms("BM_SearchWithNameIndex"), "ms");
    benchresult::reported("the same without the name index", reporter.ms("BM_SearchWithoutNameIndex"), "ms");
    benchmark::Shutdown();
    gPatientConnection.reset();
    for (const QString& line : ui::transcript())
        fprintf(stderr, "%s\n", qPrintable(line));
    return 0;
}
