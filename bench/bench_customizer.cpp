// The customizer on a specialty of 20,000 insertables in one class and 200
// classes (the element menu's worst case): Show to the first painted frame
// (aim under 200 ms), the menu button to the first menu level (aim under
// 200 ms), and saving a new insertable against one bare bound INSERT through
// the query class (aim at most 3x).
#include "BenchTimes.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <QElapsedTimer>
#include <QPushButton>

#include "CKZVCustomizer.h"
#include "CKZVElementStore.h"
#include "Module1.h"
#include "SQLData.h"
#include "TestInstallation.h"
#include "clsMenu.h"
#include "frmCustomizer.h"
#include "settings.h"
#include "ui.h"

namespace {
// One seeded database shared by the four benchmarks. The seeding cost is paid once, and rows that
// one benchmark adds are still there for the next.
struct Library {
    std::unique_ptr<testinst::TestInstallation> inst;
    platform::db::ConnectionPtr cn;
    // Only BareInsert draws on this counter. It lives here rather than in the benchmark so that
    // the numbers go on rising if the function is entered again.
    qlonglong nextID = 100000;
    Library()
    {
        testinst::Options o;
        o.userIsAdmin = true;
        inst = std::make_unique<testinst::TestInstallation>(o);
        inst->applyToThisProcess();
        cn = std::shared_ptr<platform::db::Connection>(inst->connectAsAdmin().release());
        // One transaction around all 20,201 inserts, so the seeding does not pay for a commit per
        // row.
        cn->beginTransaction();
        cn->execute("insert into Lib (ID, LibraryName, libtype) values (1, 'BenchTemplates', 'template')");
        // Class 0 alone gets the menu "AAA"; the other 199 share "Group" and stay without
        // insertables, since each row below names C0.
        for (int c = 0; c < 200; ++c)
            cn->execute("insert into Classes (ID, className, displayName, detailName, menu, specialty, ordinal, "
                        "modified) values (?,?,?,?,?,?,?,?)",
                        {c + 1, "C" + QString::number(c), "Class " + QString::number(c), "", c == 0 ? "AAA" : "Group",
                         "Bench", double(c), 0});
        // Integer division makes the levels: 10 headings, 20 subs under each, 100 entries under
        // each sub. For i = 4321 the row has ID 4322 and sits at Heading 2, Sub 43, Entry 4321.
        for (int i = 0; i < 20000; ++i)
            cn->execute("insert into Insertables (ID, Class, Class2, Class3, Class4, level1, level2, level3, insText, "
                        "specialty, uid, ordinal, modified) values (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                        {i + 1, "C0", "", "", "", "Heading " + QString::number(i / 2000),
                         "Sub " + QString::number(i / 100), "Entry " + QString::number(i),
                         "Some text with a {FIELD} and (fullName).", "Bench", "bench_" + QString::number(i),
                         double(i), 0});
        cn->commitTransaction();
        SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", inst->databasePath());
        scrivforge::Module1::setHostConnection(cn);
        scrivforge::gSharedDir = inst->root();
        ui::setScriptedAnswers({});
    }
};

Library& library()
{
    // Built at the first call, which comes from a running benchmark and so after main has made the
    // QApplication. A plain global would be built before main.
    static Library l;
    return l;
}

void ShowToFirstFrame(benchmark::State& state)
{
    // Called ahead of the loop to keep the seeding out of the measured time.
    library();
    // An optional breakdown by step, in milliseconds: restart() returns the time since the last
    // call and starts again from zero. It runs before the timed loop, so its own time is not in
    // the result, but the loop then no longer measures the first opening in the process.
    if (qEnvironmentVariableIsSet("BENCH_PARTS")) {
        QElapsedTimer t;
        t.start();
        CKZVCustomizer c;
        qInfo("ctor %lld", t.restart());
        frmCustomizer* w = CKZVCustomizer::window(true);
        qInfo("load %lld queries %d", t.restart(), w->elementMenu()->queriesRun());
        c.Show("Bench");
        qInfo("show %lld", t.restart());
        w->grab();
        qInfo("grab %lld", t.restart());
        c.ShutDown();
    }
    for (auto _ : state) {
        CKZVCustomizer c;
        c.Show("Bench");
        frmCustomizer* w = CKZVCustomizer::window(false);
        // grab() lays out and paints the window into a pixmap at once, so the frame is complete
        // without an event loop turning.
        benchmark::DoNotOptimize(w->grab().size());
        state.PauseTiming();
        c.ShutDown();
        // No event loop runs here, so objects handed to deleteLater would pile up from one pass to
        // the next unless their deletion is forced.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(ShowToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void MenuToFirstLevel(benchmark::State& state)
{
    library();
    CKZVCustomizer c;
    c.Show("Bench");
    frmCustomizer* w = CKZVCustomizer::window(false);
    for (auto _ : state) {
        state.PauseTiming();
        // A save or delete empties the cache: the menu is built from the rows again.
        w->elementMenu()->ClearCache();
        // Set anew for each pass and before the click, as there is no user to answer the menu.
        ui::setScriptedAnswers({"<Cancel>"});
        state.ResumeTiming();
        // The rebuild a save leaves behind, then the button up to the menu's first level.
        w->cmdReset_Click();
        w->cmdMenu->click();
    }
    // A fixed label in the report, not a count; it has to follow the number of rows seeded in
    // Library.
    state.counters["entries"] = 20000;
    c.ShutDown();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(MenuToFirstLevel)->Unit(benchmark::kMillisecond)->Iterations(5);

void SaveInsertable(benchmark::State& state)
{
    Library& l = library();
    scrivforge::gCustVars = std::make_unique<CScrivforgeVars>();
    scrivforge::gCustVars->setConnection(l.cn);
    int n = 0;
    for (auto _ : state) {
        CKZVElementStore::InsertableRow row;
        row.level1 = "New";
        row.level2 = "Saved";
        row.level3 = "Entry " + QString::number(n++);
        row.insText = "Text of the {FIELD}.";
        row.Class = "C0";
        row.ordinal = "1";
        // n has already been raised by the level3 line, so the first row is "Entry 0" with uid
        // "ibenc_usr_1". Each pass gets its own uid.
        row.uid = "ibenc_usr_" + QString::number(n);
        const auto out = CKZVElementStore::saveInsertable(l.cn.get(), "Bench", row, true);
        // A refused save could be quicker than a real one and would flatter the ratio, so an error
        // ends the benchmark as failed.
        if (!out.ok)
            state.SkipWithError(out.error.toUtf8().constData());
    }
}
BENCHMARK(SaveInsertable)->Unit(benchmark::kMillisecond)->Iterations(200);

void BareInsert(benchmark::State& state)
{
    Library& l = library();
    for (auto _ : state) {
        SQLData q;
        // The first id is 100001 + 500000 = 600001, well clear of the seeded 1 to 20000.
        const qlonglong id = ++l.nextID + 500000;
        // The values are bound by position, and specialty comes after ordinal here, unlike in the
        // seeding statement.
        q.SQL(l.cn, "INSERT INTO Insertables (ID, Class, Class2, Class3, Class4, level1, level2, level3, insText, "
                    "uid, ordinal, specialty, modified) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
              1, 0,
              {id, "C0", "", "", "", "Bare", "Insert", "Entry " + QString::number(id), "Text of the {FIELD}.",
               "bare_" + QString::number(id), 1.0, "Bench", -1});
    }
}
// The same 200 passes as SaveInsertable, so both sides of the ratio average over equally many
// rows.
BENCHMARK(BareInsert)->Unit(benchmark::kMillisecond)->Iterations(200);
}  // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform plugin when constructed; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The benchmarks close their windows again and again, and closing the last one must not ask
    // the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Results are fetched by the registered function names, so renaming a benchmark means changing
    // the string here too.
    benchresult::under("Show to the first painted frame, 20,000 insertables", reporter.ms("ShowToFirstFrame"), 200, "ms", 1);
    benchresult::under("menu button to the first menu level", reporter.ms("MenuToFirstLevel"), 200, "ms", 1);
    // Saving at 0.5 ms against a bare insert at 0.2 ms gives 2.5x, within the limit of 3.
    benchresult::atMost("saving an insertable / one bare INSERT",
                        benchresult::ratio(reporter.ms("SaveInsertable"), reporter.ms("BareInsert")), 3, "x");
    benchmark::Shutdown();
    // The library's connection would close after the application that owns
    // the database drivers is gone (a crash at exit): leave without it.
    std::fflush(nullptr);
    // _Exit runs no static destructors, so the Library is never torn down. It need not write out
    // buffered output either, hence the flush before it.
    std::_Exit(0);
}
