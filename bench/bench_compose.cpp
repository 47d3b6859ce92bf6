// One typed character in a large compose text, through the model, the text
// box, the element table, the checksum and the undo snapshot; and the cost of
// one offset conversion as the text grows. Aims: a typed character under
// 16 ms (one frame), the rebuild at most 3 times one plain pass finding every
// "§" and "{", an offset conversion less than 2 times slower at 300,000
// characters than at 30,000.
#include "BenchTimes.h"

#include <QApplication>
#include <QPlainTextEdit>

#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "compose/ComposeText.h"
#include "compose/CursorControl.h"
#include "document/CLoadedDoc.h"

namespace {
// About n characters: items of a heading and lines with user fields.
QString bigText(int items, int fieldsPerItem, int targetChars)
{
    QString t;
    t.reserve(targetChars + 1000);
    for (int i = 0; i < items; ++i) {
        t += CursorControl::szFormatItemHeading("Item " + QString::number(i), "K" + QString::number(i));
        for (int f = 0; f < fieldsPerItem; ++f)
            t += "text {LEFT / RIGHT} more\r\n";
        while (t.size() < qsizetype(targetChars) * (i + 1) / items)
            t += "plain words of the item ";
        t += "\r\n";
    }
    return t;
}

void TypedCharacter(benchmark::State& state)
{
    ComposePage page;
    auto doc = std::make_unique<CLoadedDoc>();
    doc->NewDocument = true;
    ComposeHost h;
    h.currentDocument = [&] { return doc.get(); };
    ComposeController c(&page, h);
    c.setComposeText(bigText(1500, 4, 300000));
    c.setSelection(150000, 0);
    for (auto _ : state)
        c.replaceSelection("x");
    state.counters["chars"] = double(c.model().length());
}
BENCHMARK(TypedCharacter)->Unit(benchmark::kMillisecond)->Iterations(50);

void PlainPass(benchmark::State& state)
{
    const QString t = bigText(1500, 4, 300000);
    for (auto _ : state) {
        qsizetype n = 0;
        for (qsizetype p = t.indexOf(QChar(0x00A7)); p >= 0; p = t.indexOf(QChar(0x00A7), p + 1))
            ++n;
        for (qsizetype p = t.indexOf('{'); p >= 0; p = t.indexOf('{', p + 1))
            ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(PlainPass)->Unit(benchmark::kMillisecond);

// As after each keystroke: the text with and without one typed character in
// turn, the table written over the previous one as DoBookMarks keeps it.
void Rebuild(benchmark::State& state)
{
    const QString t = bigText(1500, 4, 300000);
    QString typed = t;
    typed.insert(150000, QLatin1Char('x'));
    CursorControl::RebuildResult r;
    bool odd = false;
    for (auto _ : state) {
        CursorControl::rebuild((odd = !odd) ? typed : t, r);
        benchmark::DoNotOptimize(r.elements.size());
    }
    state.counters["elements"] = double(r.elements.size());
}
BENCHMARK(Rebuild)->Unit(benchmark::kMillisecond);

void OffsetMapping(benchmark::State& state)
{
    ComposeText c;
    c.setText(bigText(int(state.range(0) / 200), 1, int(state.range(0))));
    qint32 k = 0;
    const qint32 n = c.length();
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.fromDisplay(c.toDisplay(k)));
        k = (k + 7919) % n;
    }
}
BENCHMARK(OffsetMapping)->Arg(30000)->Arg(300000);
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchresult::under("typed character, 300,000 characters", reporter.ms("TypedCharacter"), 16, "ms");
    benchresult::atMost("rebuild / one plain pass", benchresult::ratio(reporter.ms("Rebuild"), reporter.ms("PlainPass")),
                        3, "x");
    benchresult::under("offset mapping, 300,000 / 30,000 characters",
                       benchresult::ratio(reporter.ms("OffsetMapping/300000"), reporter.ms("OffsetMapping/30000")), 2,
                       "x");
    benchmark::Shutdown();
    return 0;
}
