// The customizer's editors on large libraries:
// - the library validator, all four checks, over 5,000 insertables and 1,000
//   user fields and over twice that (aim: under 1 s, at most 2.2x at twice the size);
// - the menu-text editor's Startup on 20,000 insertables, to its first painted
//   frame (aim: under 200 ms).
#include "BenchTimes.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchDefinitions.h"
#include "CKZVInsertable.h"
#include "CScrivforgeVars.h"
#include "Connection.h"
#include "DefinitionFile.h"
#include "LibraryValidator.h"
#include "Module1.h"
#include "frmMnuEditor.h"
#include "ui.h"

using namespace scrivforge;

namespace {

// Builds throwaway libraries of a chosen size in a temporary folder and times two tools on them.
// Filling the library happens before the timed loop, so it is not measured. The validator gets the
// library's connection directly, while the menu editor's benchmark first sets the globals
// gCustVars and gCurrentTable. main runs the benchmarks, collects their times in the reporter and
// then looks them up by benchmark name to hold them against the aims.
struct LibraryDb {
    // Declared before cn because members are destroyed in reverse order: this object lets go of
    // the connection before the folder with lib.mdb is removed.
    QTemporaryDir dir;
    platform::db::ConnectionPtr cn = std::make_shared<platform::db::Connection>();

    LibraryDb(int insertables, int fields)
    {
        if (!cn->openFile(dir.path() + "/lib.mdb", true))
            qFatal("cannot make the library database");
        if (!benchdefs::createTables(*cn, {"Insertables", "UserFields", "UserFieldValues", "Templates", "Classes"}))
            qFatal("cannot make a library table");
        // The fixed seed draws the same references in each run, so times and finding counts can be
        // compared between runs.
        QRandomGenerator rng(7);
        cn->beginTransaction();
        for (int i = 0; i < fields; ++i) {
            cn->execute("insert into UserFields (ID, UFText, UFName, specialty) values (?, ?, 'x', 'Big')",
                        {i + 1, "FIELD " + QString::number(i)});
            // IDs run on without gaps: field 0 gets values 1 to 3, field 1 gets 4 to 6. The first
            // value refers to a random field, possibly its own; the other two are plain.
            for (int v = 0; v < 3; ++v)
                cn->execute("insert into UserFieldValues (ID, UFText, UFValue, specialty, Ordinal) values (?, ?, ?, "
                            "'Big', ?)",
                            {i * 3 + v + 1, "FIELD " + QString::number(i),
                             v == 0 ? "see {FIELD " + QString::number(rng.bounded(fields)) + "}" : QString("plain"),
                             v});
        }
        for (int i = 0; i < fields / 10; ++i)
            cn->execute("insert into Classes (ID, className, displayName, specialty) values (?, ?, ?, 'Big')",
                        {i + 1, "class" + QString::number(i), "Class " + QString::number(i)});
        // Headings and subs repeat while entries are unique: of 20,000 rows, Heading 3 gets 500,
        // spread over 15 subs. No field is named MISSING, so each text also holds a reference
        // without a field.
        for (int i = 0; i < insertables; ++i)
            cn->execute("insert into Insertables (ID, Class, level1, level2, level3, insText, specialty, uid, ordinal) "
                        "values (?, 'c', ?, ?, ?, ?, 'Big', ?, ?)",
                        {i + 1, "Heading " + QString::number(i % 40), "Sub " + QString::number(i % 300),
                         "Entry " + QString::number(i),
                         "Text {FIELD " + QString::number(rng.bounded(fields)) + "} and {FIELD " +
                             QString::number(rng.bounded(fields)) + "} and {MISSING}",
                         "u" + QString::number(i), double(i)});
        // One template to 50 insertables, so 100 for 5,000. The class named missing is never
        // inserted; class1 to class3 need at least 40 fields to exist.
        for (int i = 0; i < insertables / 50; ++i)
            cn->execute("insert into Templates (ID, templateName, clsList, specialty, ordinal) values (?, ?, ?, "
                        "'Big', ?)",
                        {i + 1, "T" + QString::number(i), "class1,class2,missing,class3", double(i)});
        if (!cn->commitTransaction())
            qFatal("cannot load the library");
    }
};

void BM_ValidatorAllChecks(benchmark::State& state)
{
    const int insertables = int(state.range(0));
    // Fields stay at a fifth of the insertables, so both double together: 5,000 with 1,000, then
    // 10,000 with 2,000.
    LibraryDb db(insertables, insertables / 5);
    long findings = 0;
    for (auto _ : state) {
        LibraryValidator v(db.cn.get());
        v.finding = [&](const QString&, const QString&) { ++findings; };
        v.checkInsertables();
        v.checkClasses();
        v.checkValueFields();
        v.checkUnusedFields();
    }
    // findings adds up over the iterations, so the division gives the count for one pass.
    state.counters["findings"] = double(findings) / double(state.iterations());
}
// The arguments become part of the run names, which main looks up as /5000 and /10000; change them
// together.
BENCHMARK(BM_ValidatorAllChecks)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MenuEditorStartup(benchmark::State& state)
{
    LibraryDb db(20000, 100);
    gCustVars = std::make_unique<CScrivforgeVars>();
    gCustVars->setConnection(db.cn);
    gCustVars->setSpecialty("Big");
    gCustVars->setCanChange(true);
    gCurrentTable = "Insertables";
    for (auto _ : state) {
        CKZVInsertable ins;
        ins.setMnuLevel1("Heading 3");
        frmMnuEditor m;
        m.prepare(&ins, "Big", "Insertables");
        m.show();
        // grab() renders the form at once, so painting is timed without waiting for the event
        // loop.
        benchmark::DoNotOptimize(m.grab());  // the first painted frame
    }
    // Released while db still lives, before its folder is removed.
    gCustVars.reset();
}
BENCHMARK(BM_MenuEditorStartup)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::setScriptedAnswers({});
    benchmark::Initialize(&argc, argv);
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchresult::under("validator, 5,000 insertables and 1,000 user fields", reporter.ms("BM_ValidatorAllChecks/5000"),
                       1000, "ms", 0);
    // Linear growth gives 2.0 and quadratic growth 4.0, so 2.2 leaves a tenth for noise.
    benchresult::atMost("validator at twice the size",
                        benchresult::ratio(reporter.ms("BM_ValidatorAllChecks/10000"),
                                           reporter.ms("BM_ValidatorAllChecks/5000")),
                        2.2, "x");
    benchresult::under("menu-text editor to the first painted frame", reporter.ms("BM_MenuEditorStartup"), 200, "ms", 1);
    benchmark::Shutdown();
    return 0;
}
