// Paging through a 100-page 200-dpi letter TIFF in the image view at fit:
// time to the first page shown, then each page forward and back. Aim: under
// 50 ms per page. Grey LZW and bilevel G4 files.
#include "BenchTimes.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include "ImageView.h"
#include "imaging.h"

namespace {
constexpr int kPages = 100;

// The file of one kind, written once.
QString pagesFile(bool bilevel)
{
    // The folder lasts until the process ends, so both benchmarks and their repeated runs share
    // the two files.
    static QTemporaryDir dir;
    const QString path = dir.filePath(bilevel ? "g4.tif" : "grey.tif");
    if (QFile::exists(path))
        return path;
    imaging::TiffWriter w(path);
    for (int i = 0; i < kPages; ++i) {
        QImage img(1700, 2200, QImage::Format_Grayscale8);
        img.fill(255);
        QPainter p(&img);
        p.setPen(QColor(0, 0, 0));
        // The right end moves with the page: at y = 100 it is x = 850 on the first page (150 + 700
        // % 1400) and 863 on the second. The largest, 150 + 1399, stays inside the 1700 pixels.
        for (int y = 100; y < 2100; y += 48)
            p.drawLine(150, y, 150 + (y * 7 + i * 13) % 1400, y);
        p.drawText(200, 80, QString("Page %1").arg(i + 1));
        p.end();
        imaging::Page page;
        page.image = bilevel ? imaging::normalised(img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)) : img;
        page.xdpi = page.ydpi = 200;
        w.addPage(page);
    }
    w.commit(true);
    return path;
}

// The view is never put on screen, so without grab() the painting would not fall inside the timed
// part.
void show(imaging::ImageView& v)
{
    v.fitTo(2);
    v.display();
    v.grab();  // paints it
}

void BM_FirstPage(benchmark::State& state)
{
    const QString file = pagesFile(state.range(0) == 1);
    for (auto _ : state) {
        // A new view each time, so nothing a view keeps from one pass helps the next; making and
        // destroying it is in the time.
        imaging::ImageView v;
        v.resize(800, 1000);
        v.setImageFile(file);
        show(v);
    }
}

void BM_PageForwardAndBack(benchmark::State& state)
{
    const QString file = pagesFile(state.range(0) == 1);
    imaging::ImageView v;
    v.resize(800, 1000);
    v.setImageFile(file);
    show(v);
    int page = 1, step = 1;
    for (auto _ : state) {
        // Turns round at either end: 99 steps lead from page 1 to 100 and 99 more back to 1, so
        // the 200 fixed iterations cover the file both ways and stop on page 3.
        if (page + step < 1 || page + step > kPages)
            step = -step;
        page += step;
        v.setPage(page);
        show(v);
    }
    state.SetLabel("per page");
}
}  // namespace

BENCHMARK(BM_FirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageForwardAndBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2 * kPages);

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is built, so this must be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchresult::under("first page, grey LZW", reporter.ms("BM_FirstPage/0"), 50, "ms", 1);
    benchresult::under("first page, bilevel G4", reporter.ms("BM_FirstPage/1"), 50, "ms", 1);
    benchresult::under("a page forward or back, grey LZW", reporter.ms("BM_PageForwardAndBack/0"), 50, "ms", 1);
    benchresult::under("a page forward or back, bilevel G4", reporter.ms("BM_PageForwardAndBack/1"), 50, "ms", 1);
    benchmark::Shutdown();
    return 0;
}
