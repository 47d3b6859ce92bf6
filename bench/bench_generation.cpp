// Generation of a new database from a definition file: the shipped definition,
// and the growth of the time with the number of tables (synthetic definitions).
#include "BenchTimes.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "CKZVDBUpdate.h"
#include "BuildPaths.h"

namespace {

// Times CKZVDBUpdate making a new database from a definition text, with a chosen number of
// synthetic tables added to the shipped ones. writeDefinition makes the text once per benchmark
// call, and generate then runs a new updater in a new folder for each iteration. The application
// object is made on the first call to generate, not in main. The results are reported without an
// aim.
void ensureApp()
{
    // QCoreApplication keeps referring to argc and argv after its constructor returns, so they
    // must outlive this call.
    static int argc = 1;
    static char name[] = "bench_generation";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// The shipped definition, followed by `extraTables` tables of ten columns each.
QString writeDefinition(const QString& dir, int extraTables)
{
    QFile in(SCRIV_SOURCE_TBLDATA);
    in.open(QIODevice::ReadOnly);
    // The added line break puts the first synthetic heading on its own line even if the shipped
    // text ends without one.
    QByteArray text = in.readAll() + "\n";
    for (int t = 0; t < extraTables; ++t) {
        text += "[Synthetic" + QByteArray::number(t) + "]\n";
        text += "1,ID,id,0,dbLong,2\n";
        text += "1,Name,name,64,dbText,1\n";
        text += "1,Kind,kind,0,dbInteger,3\n";
        text += "1,Notes,notes,0,dbMemo,0\n";
        text += "1,Created,created,0,dbDate,0\n";
        text += "1,Active,active,0,dbBoolean,0\n";
        text += "1,Amount,amount,0,dbDouble,0\n";
        text += "1,Ratio,ratio,0,dbSingle,0\n";
        text += "1,Code,code,16,dbText,0\n";
        text += "1,Owner,owner,0,dbLong,3\n\n";
    }
    const QString path = dir + "/defs.txt";
    // out is closed when the function returns, so the text is fully written before the caller uses
    // the path.
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(text);
    return path;
}

void generate(benchmark::State& state, int extraTables)
{
    ensureApp();
    QTemporaryDir defsDir;
    const QString defs = writeDefinition(defsDir.path(), extraTables);
    for (auto _ : state) {
        // The clock stops here so that making the folder and setting up the updater stay out of
        // the time.
        state.PauseTiming();
        QTemporaryDir dir;
        CKZVDBUpdate u;
        bool failed = false;
        // A failure arrives through this signal, so it is connected before GenerateDB runs and
        // checked afterwards.
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [&](const QString&) { failed = true; });
        u.setNewInstallation(true);
        u.setNewPatientDBOnly(true);
        u.setDBDIR(dir.path());
        u.setProgramDir(dir.path());
        u.setResultDB(dir.path() + "/Database/scrivmain.mdb");
        u.setLogFileName(dir.path() + "/dblog.txt");
        u.setVersionNumber("5.03");
        u.setAdminPassword("KVT7390");
        u.setResourceDB(QString(SCRIV_BUILT_RESOURCES_DIR) + "/rsc.mdb");
        u.setIncludedRSCTables({"DBFields", "DBFieldGroups"});
        u.setFinalFields(newFieldCollection());
        u.setDBDefinitionFile(defs);
        state.ResumeTiming();
        u.GenerateDB();
        state.PauseTiming();
        if (failed)
            state.SkipWithError("generation reported a failure");
        // The clock must be running again when the loop takes its next step, because the benchmark
        // library stops it itself at the end.
        state.ResumeTiming();
    }
    state.counters["tables"] = double(extraTables);
    state.SetComplexityN(extraTables);
}

void BM_GenerateShippedDefinition(benchmark::State& state) { generate(state, 0); }
BENCHMARK(BM_GenerateShippedDefinition)->Unit(benchmark::kMillisecond);

void BM_GenerateSyntheticTables(benchmark::State& state) { generate(state, int(state.range(0))); }
// Runs 4, 16, 64 and 256 tables, and Complexity() fits a growth curve to them. main needs the 64
// and 256 runs by name.
BENCHMARK(BM_GenerateSyntheticTables)->RangeMultiplier(4)->Range(4, 256)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchresult::reported("generation of the shipped definition", reporter.ms("BM_GenerateShippedDefinition"), "ms", 0);
    // With four times the synthetic tables, a cost purely proportional to them would give 4; work
    // common to both sizes pulls the ratio down.
    benchresult::reported("generation with 256 / with 64 synthetic tables",
                          benchresult::ratio(reporter.ms("BM_GenerateSyntheticTables/256"),
                                             reporter.ms("BM_GenerateSyntheticTables/64")),
                          "x");
    benchmark::Shutdown();
    return 0;
}
