// Scanning 20 letter-size grey 200-dpi pages of SANE's test device (grid
// picture, flatbed) into one TIFF through the imaging layer, against the
// command-line path: scanimage --batch --batch-count=20 --format=tiff, then
// tiffcp -c lzw into one file. Aim: the layer at most 1.5 times the pair.
#include "BenchTimes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "SaneTestConfig.h"
#include "Scanner.h"
#include "imaging.h"
#include "ui.h"

namespace {
constexpr int kPages = 20;

sanetest::Config& saneConfig()
{
    // Letter size (215.9 x 279.4 mm) at 200 dpi, grey, a grid.
    static sanetest::Config c({{"br_x", "215.9"}, {"br_y", "279.4"}, {"resolution", "200.0"},
                               {"test-picture", "\"Grid\""}},
                              1);
    return c;
}

QTemporaryDir& userSettings()
{
    static QTemporaryDir d;
    return d;
}

void BM_LayerScan(benchmark::State& state)
{
    saneConfig();
    qputenv("SCRIVANA_USER_SETTINGS", userSettings().path().toLocal8Bit());
    imaging::ScanOptions o;
    o.device = "test:0";
    o.source = "Flatbed";
    o.resolution = 200;
    o.mode = "Gray";
    imaging::storeScanOptions(o);
    for (auto _ : state) {
        QTemporaryDir out;
        QStringList answers;
        for (int i = 1; i < kPages; ++i)
            answers << "OK";  // "Place page N of M on the scanner glass"
        ui::setScriptedAnswers(answers);
        const QString file = out.filePath("scan.tif");
        imaging::ScanResult r;
        const int status = imaging::scanToFile(file, kPages, false, nullptr, &r);
        if (status != 0 || imaging::pageCount(file) != kPages) {
            state.SkipWithError(("layer scan failed: " + r.message).toStdString().c_str());
            return;
        }
    }
}

void BM_ScanimageThenTiffcp(benchmark::State& state)
{
    saneConfig();
    for (auto _ : state) {
        QTemporaryDir out;
        QProcess scan;
        scan.setWorkingDirectory(out.path());
        scan.start("scanimage", {"-d", "test:0", "--source", "Flatbed", "--mode", "Gray", "--resolution", "200",
                                 "-x", "215.9", "-y", "279.4", "--batch=" + out.filePath("out%d.tif"),
                                 "--batch-count=" + QString::number(kPages), "--format=tiff"});
        if (!scan.waitForFinished(600000) || scan.exitCode() != 0) {
            state.SkipWithError("scanimage failed");
            return;
        }
        QStringList args = {"-c", "lzw"};
        for (int i = 1; i <= kPages; ++i)
            args << out.filePath(QString("out%1.tif").arg(i));
        args << out.filePath("all.tif");
        QProcess cp;
        cp.start("tiffcp", args);
        if (!cp.waitForFinished(600000) || cp.exitCode() != 0) {
            state.SkipWithError("tiffcp failed");
            return;
        }
    }
}
}  // namespace

BENCHMARK(BM_LayerScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanimageThenTiffcp)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    saneConfig();  // before SANE starts
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchresult::atMost("20 pages through the layer / scanimage and tiffcp",
                        benchresult::ratio(reporter.ms("BM_LayerScan"), reporter.ms("BM_ScanimageThenTiffcp")), 1.5,
                        "x");
    benchmark::Shutdown();
    return 0;
}
