// Document layout speed.
//   BM_Render/1, /10, /100: one pass of a demo exam of that many pages onto an
//     unshown preview control. Aim: linear, the time per page at 100 pages at
//     most 1.2 times that at 10 (printed at the end).
//   BM_TenPagesToPdf: a 10-page document of the sample library's kind laid out
//     and written as PDF, 20 documents; after the run the same content, as RTF
//     and as HTML, is converted by "soffice --headless --convert-to pdf", all 20
//     in one call each, and the times per document are compared. Aim: ours at
//     least 5 times faster. soffice (libreoffice-writer-nogui) is installed by
//     bench/run.sh, never by the build.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <map>

#include "BenchResult.h"
#include "Globals.h"
#include "PreviewControl.h"
#include "TestInstallation.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/DemoDocuments.h"
#include "document/VSViewModule.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModule.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

namespace {

struct World {
    std::unique_ptr<testinst::TestInstallation> inst;
    DemoDocuments demo;
    std::unique_ptr<CLoadedDoc> doc;
    std::unique_ptr<preview::PreviewControl> vs;

    World()
    {
        inst = std::make_unique<testinst::TestInstallation>();
        if (!inst->ok())
            qFatal("test installation: %s", qPrintable(inst->error()));
        inst->applyToThisProcess();
        setupApplicationInfo();
        // No box may wait for an answer during the run.
        ui::setScriptedAnswers({});
        auto cn = std::shared_ptr<platform::db::Connection>(inst->connectAsUser().release());
        gVars = std::make_shared<CKZVVars>();
        gVars->setConnection(cn);
        gCurrentUser = std::make_shared<cUser>();
        gCurrentUser->LoadUser(inst->userName());
        gProgramDir = inst->programDir();
        gSharedDir = inst->root();
        gOpenPatientSource();
        gLoadPatientFieldNames();
        gNewStyleGroup();
        QString error;
        if (!addDemoDocuments(demo, &error))
            qFatal("demo documents: %s", qPrintable(error));
        doc = std::make_unique<CLoadedDoc>();
        doc->LoadDocumentFromDB(demo.examKey);
        vs = std::make_unique<preview::PreviewControl>();
        connectVSViewEvents(vs.get(), "frmEditor");
    }
};

World* gWorld = nullptr;

World& world()
{
    if (!gWorld)
        gWorld = new World;
    return *gWorld;
}

std::map<int, double> gPerPage;  // pages -> seconds per page
double gOursPerDoc = 0;

void BM_Render(benchmark::State& state)
{
    World& w = world();
    const int pages = static_cast<int>(state.range(0));
    w.doc->setDocText(demoExamText(pages));
    QElapsedTimer t;
    qint64 ns = 0;
    long n = 0;
    for (auto _ : state) {
        w.doc->setVSViewFilesUpdated(false);
        t.start();
        RenderDocument(w.vs.get(), *w.doc);
        ns += t.nsecsElapsed();
        ++n;
    }
    state.counters["pages"] = w.vs->pageCount();
    const double perPage = ns / 1e9 / n / std::max(1, w.vs->pageCount());
    gPerPage[pages] = perPage;
    state.counters["s_per_page"] = perPage;
}
BENCHMARK(BM_Render)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_TenPagesToPdf(benchmark::State& state)
{
    World& w = world();
    w.doc->setDocText(demoExamText(10));
    const QString out = w.inst->root() + "/ours";
    QDir().mkpath(out);
    int i = 0;
    QElapsedTimer t;
    qint64 ns = 0;
    for (auto _ : state) {
        t.start();
        w.doc->setVSViewFilesUpdated(false);
        RenderDocument(w.vs.get(), *w.doc);
        w.vs->savePdf(out + QString("/doc%1.pdf").arg(i++));
        ns += t.nsecsElapsed();
    }
    gOursPerDoc = ns / 1e9 / std::max(1, i);
    state.counters["s_per_doc"] = gOursPerDoc;
}
BENCHMARK(BM_TenPagesToPdf)->Iterations(20)->Unit(benchmark::kMillisecond);

// The same content for soffice: 20 copies of the pass's RTF and HTML.
double sofficePerDoc(const QString& soffice, const QString& ext)
{
    World& w = world();
    w.doc->setDocText(demoExamText(10));
    setWordDocFlag(true);
    w.doc->setVSViewFilesUpdated(false);
    RenderDocument(w.vs.get(), *w.doc);
    const QString in = w.inst->root() + "/soffice-" + ext;
    const QString out = in + "-pdf";
    QDir().mkpath(in);
    QDir().mkpath(out);
    QStringList files;
    for (int i = 0; i < 20; ++i) {
        const QString f = in + QString("/doc%1.%2").arg(i).arg(ext);
        QFile::remove(f);
        QFile::copy(ext == "rtf" ? tempDocPath(w.vs.get()) : tempHtmlPath(w.vs.get()), f);
        files << f;
    }
    QProcess p;
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    QElapsedTimer t;
    t.start();
    p.start(soffice, QStringList{"--headless", "-env:UserInstallation=file://" + w.inst->root() + "/lo-profile",
                                 "--convert-to", "pdf", "--outdir", out} + files);
    p.waitForFinished(-1);
    const double perDoc = t.nsecsElapsed() / 1e9 / 20;
    if (QDir(out).entryList({"*.pdf"}).size() != 20)
        std::printf("soffice wrote %lld of 20 PDFs from %s\n",
                    static_cast<long long>(QDir(out).entryList({"*.pdf"}).size()), qPrintable(ext));
    return perDoc;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gPerPage.count(10) && gPerPage.count(100))
        std::printf("per page: %.3f ms at 10 pages, %.3f ms at 100 pages\n", gPerPage[10] * 1e3, gPerPage[100] * 1e3);
    benchresult::atMost("render per page, 100 pages / 10 pages",
                        gPerPage.count(10) && gPerPage.count(100) ? benchresult::ratio(gPerPage[100], gPerPage[10]) : 0,
                        1.2, "x");
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (gOursPerDoc > 0 && !soffice.isEmpty()) {
        const double rtf = sofficePerDoc(soffice, "rtf");
        const double html = sofficePerDoc(soffice, "html");
        std::printf("per 10-page document: ours %.1f ms, soffice from RTF %.1f ms, from HTML %.1f ms\n",
                    gOursPerDoc * 1e3, rtf * 1e3, html * 1e3);
        benchresult::atLeast("10-page PDF: soffice from RTF / ours", rtf / gOursPerDoc, 5, "x", 1);
        benchresult::atLeast("10-page PDF: soffice from HTML / ours", html / gOursPerDoc, 5, "x", 1);
    } else {
        const char* why = soffice.isEmpty() ? "soffice not found (bench/run.sh installs it)" : "our run failed";
        benchresult::failed("10-page PDF: soffice from RTF / ours", "at least 5 x", why);
        benchresult::failed("10-page PDF: soffice from HTML / ours", "at least 5 x", why);
    }
    benchmark::Shutdown();
    // The document releases its lock and the installation goes while the application still runs.
    if (gWorld) {
        gWorld->doc.reset();
        gWorld->vs.reset();
        gStyleGroup.reset();
        gCurrentCfg.reset();
        gCurrentPatient.reset();
        gCurrentUser.reset();
        gPatientConnection.reset();
        gVars.reset();
        delete gWorld;
        gWorld = nullptr;
    }
    return 0;
}
