// Library install into a practice database that already holds many rows: a
// library of 5,000 insertables into a practice of 20,000, and the growth of the
// time with the library's size (it should grow linearly).
#include "BenchTimes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "DefinitionFile.h"
#include "BuildPaths.h"

namespace {

// Times CKZVDBUpdate::UpdateLibrary on a generated practice database. The practice is built once
// per process and each library once per size, both in temporary folders. An iteration first copies
// the practice's folder with the timer paused, so an install starts from the same 20,000 rows and
// not from the result of the one before. Practice and library rows go through one insert routine,
// which makes the shared rows equal on both sides. After the runs, main prints one time and one
// ratio.
constexpr int kPracticeRows = 20000;
// Rows of the practice's own specialty that the library brings again, unchanged.
constexpr int kSharedRows = 500;

// Both benchmark cases and their repeated calls come through here, so the object is made only if
// none exists yet. QCoreApplication keeps a reference to argc and uses argv later, so these are
// static and outlive the call.
void ensureApp()
{
    static int argc = 1;
    static char name[] = "bench_libinstall";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

QString insertableText(int i)
{
    return QString("Patient reports {PAIN / SWELLING} of the (his_her) knee, item %1.\r\nNo trauma.").arg(i);
}

bool addInsertable(platform::db::Connection& cn, int id, const QString& uid, const QString& specialty, int i)
{
    // Nine values fill the nine placeholders in column order; modified is the literal 0. The
    // ordinal cycles through 1 to 50: i = 49 gives 50, i = 50 gives 1 again.
    return cn.execute("INSERT INTO Insertables (ID, Class, level1, level2, level3, insText, specialty, uid, ordinal, "
                      "modified) VALUES (?,?,?,?,?,?,?,?,?,0)",
                      {id, "HPI", "History", "Knee", QString("Knee %1").arg(i), insertableText(i), specialty, uid,
                       double(i % 50) + 1.0});
}

// A practice database generated from the definition, with its own insertables.
struct PracticeTemplate {
    QTemporaryDir dir;
    QString root() const { return dir.path() + "/root"; }
    bool ok = false;

    PracticeTemplate()
    {
        CKZVDBUpdate u;
        bool failed = false;
        // GenerateDB's outcome is taken from this signal, so the handler has to be connected
        // before the call.
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [&](const QString&) { failed = true; });
        u.setNewInstallation(true);
        u.setNewPatientDBOnly(true);
        u.setDBDIR(root());
        u.setProgramDir(dir.path() + "/program");
        u.setResultDB(root() + "/Database/scrivmain.mdb");
        u.setLogFileName(dir.path() + "/dblog.txt");
        u.setVersionNumber("5.03");
        u.setAdminPassword("KVT7390");
        u.setFinalFields(newFieldCollection());
        u.setDBDefinitionFile(SCRIV_SOURCE_TBLDATA);
        u.setResourceDB(QString(SCRIV_BUILT_RESOURCES_DIR) + "/rsc.mdb");
        u.setIncludedRSCTables({"DBFields", "DBFieldGroups"});
        u.GenerateDB();
        if (failed)
            return;
        platform::db::Connection cn;
        if (!cn.open(root() + "/Database/scrivmain.mdb", root() + "/KZV1.MDW", "Admin", "KVT7390") ||
            !cn.beginTransaction())
            return;
        for (int i = 1; i <= kPracticeRows; ++i) {
            // The first rows are the library's specialty and match library rows exactly.
            const bool shared = i <= kSharedRows;
            // Row 500 gets uid LIB-500 and specialty Bench, row 501 gets OWN-501 and Practice. A
            // library of 5,000 therefore brings 500 rows the practice has and 4,500 it lacks, and
            // its IDs from 501 on are already used by other rows there.
            if (!addInsertable(cn, i, shared ? QString("LIB-%1").arg(i) : QString("OWN-%1").arg(i),
                               shared ? "Bench" : "Practice", i))
                return;
        }
        ok = cn.commitTransaction();
    }
};

// A library of `rows` insertables (the first of them the practice's shared rows).
QString makeLibrary(const QString& folder, int rows)
{
    // The row count is part of the file name, so a later call for the same size returns the
    // existing file: the 5,000 library serves both benchmark cases.
    const QString path = folder + QString("/lib%1.mdb").arg(rows);
    if (QFile::exists(path))
        return path;
    platform::db::Connection cn;
    cn.openFile(path, true);
    const TableCollection definition = ReadDefinitionFile(SCRIV_SOURCE_TBLDATA);
    for (const tableStructure& t : *definition) {
        if (t.tablename != "Insertables")
            continue;
        QList<platform::db::ColumnSpec> cols;
        for (const fieldStructure& f : *t.Fields)
            cols << platform::db::ColumnSpec{f.FieldName, f.dataType, f.maxLength, f.indexed};
        cn.createTable(t.tablename, cols);
    }
    cn.beginTransaction();
    for (int i = 1; i <= rows; ++i)
        addInsertable(cn, i, QString("LIB-%1").arg(i), "Bench", i);
    cn.commitTransaction();
    return path;
}

bool copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    // Without NoDotAndDotDot the listing would hold the folder itself and its parent, and the
    // recursion would not end.
    for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + fi.fileName();
        if (fi.isDir() ? !copyFolder(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

void install(benchmark::State& state, int libraryRows)
{
    ensureApp();
    // Built at the first call, after ensureApp, and kept until the process ends. A failed build is
    // not tried again: ok stays false and later runs are skipped too.
    static PracticeTemplate practice;
    static QTemporaryDir libraries;
    if (!practice.ok) {
        state.SkipWithError("could not make the practice database");
        return;
    }
    const QString library = makeLibrary(libraries.path(), libraryRows);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir work;
        copyFolder(practice.root(), work.path() + "/root");
        CKZVDBUpdate u;
        bool failed = false;
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [&](const QString&) { failed = true; });
        u.setLibSpecialty("Bench");
        u.setLibIndustry("Medical");
        u.setVersionNumber("1");
        u.setStubName("bench");
        u.setAdminPassword("KVT7390");
        u.setResultDB(work.path() + "/root/Database/scrivmain.mdb");
        u.setLibraryDB(library);
        state.ResumeTiming();
        const bool ok = u.UpdateLibrary();
        state.PauseTiming();
        if (!ok || failed)
            state.SkipWithError("the install reported a failure");
        // The timer has to run again before the iteration ends, because the next one begins with
        // PauseTiming, which expects a running timer.
        state.ResumeTiming();
    }
    state.counters["library_rows"] = double(libraryRows);
    state.counters["practice_rows"] = double(kPracticeRows);
    state.SetComplexityN(libraryRows);
}

// The case in question: 5,000 insertables into a practice of 20,000.
void BM_InstallFiveThousandIntoTwentyThousand(benchmark::State& state) { install(state, 5000); }
BENCHMARK(BM_InstallFiveThousandIntoTwentyThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

// Growth with the library's size, the practice fixed.
void BM_InstallGrowthWithLibrarySize(benchmark::State& state) { install(state, int(state.range(0))); }
BENCHMARK(BM_InstallGrowthWithLibrarySize)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Complexity();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchresult::reported("5,000 insertables into a practice of 20,000",
                          reporter.ms("BM_InstallFiveThousandIntoTwentyThousand"), "ms", 0);
    // Twice the library rows should take about twice the time. Counting only rows new to the
    // practice, it is 19,500 against 9,500, or about 2.05, which the limit of 2.2 still admits;
    // quadratic growth would give about 4.
    benchresult::atMost("install of 20,000 / of 10,000 insertables (linear)",
                        benchresult::ratio(reporter.ms("BM_InstallGrowthWithLibrarySize/20000"),
                                           reporter.ms("BM_InstallGrowthWithLibrarySize/10000")),
                        2.2, "x");
    benchmark::Shutdown();
    return 0;
}
