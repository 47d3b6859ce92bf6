// A style save seen in the open document: the main window (test installation,
// SQLite) shows a 10-page document on its preview tab; "Document Styles..."
// runs with a style editor that saves one style (the item text's font size)
// through the single-style editor's save, then refreshes the styles as the
// editor's closing does. Timed from the end of the save until the host has
// laid out the last page again (style refresh included), median of 20.
// Peer: a fresh render of the same document into a new control with freshly
// loaded styles. Aim: at most 1.2 times the peer.
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Globals.h"
#include "PreviewControl.h"
#include "BenchPractice.h"
#include "BenchResult.h"
#include "TestInstallation.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/DemoDocuments.h"
#include "document/VSViewModule.h"
#include "editor/Companions.h"
#include "editor/PreviewPrint.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
#include "printcfg/frmSingleStyleEdit.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModule.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    testinst::TestInstallation inst;
    DemoDocuments demo;
    if (!benchpractice::logOn(inst, demo))
        return 1;
    const platform::db::ConnectionPtr cn = gVars->Connection();
    const QString storedKey = benchpractice::storeDemoExam(demo, "Visit", 10);
    if (storedKey.isEmpty())
        return 1;

    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    gMainWindow->resize(1280, 900);
    gMainWindow->show();
    frmEditor* w = gMainWindow.data();
    w->setCurrentDocumentID(storedKey);
    w->ID_OPEN_EXAM();
    w->ID_PREVIEW_DOCUMENT();
    QCoreApplication::processEvents();
    const int pages = w->VS1()->pageCount();

    // The style editor as the host sees it: one save of the item text's
    // style, then the style refresh its closing does; the clock starts when
    // the save has returned.
    const long styleID = cn->scalar("select ID from style_names where name=? and DocType=?", {"ItemContent", 1}).toLongLong();
    QElapsedTimer clock;
    int saves = 0, failed = 0;
    companionFactories().editStyles = [&](int docType, bool& changed, QWidget*) {
        frmSingleStyleEdit f;
        f.DocType = docType;
        f.setStyleID(styleID);
        QString text = f.txtStyleText->toPlainText();
        const QString size = saves % 2 ? "11pt" : "12pt";
        text.replace(QRegularExpression("font-size:\\s*[0-9.]+pt"), "font-size: " + size);
        f.txtStyleText->setPlainText(text);
        if (!f.SaveStyle(f.style(), false))
            ++failed;
        ++saves;
        clock.start();
        gNewStyleGroup();
        changed = true;
    };
    std::vector<double> ours;
    for (int i = 0; i < 21; ++i) {
        w->previewPrint()->vDocumentStyles();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (i > 0)  // the first one warms the caches
            ours.push_back(ms);
        QCoreApplication::processEvents();
    }
    if (failed || w->VS1()->pageCount() != pages || w->selectedTabKey() != "tabPreview")
        std::fprintf(stderr, "%d saves failed; %d pages after, %d before\n", failed, w->VS1()->pageCount(), pages);

    // The peer: the same document, fresh styles, a new control.
    CLoadedDoc doc;
    doc.LoadDocumentFromDB(storedKey);
    std::vector<double> peer;
    for (int i = 0; i < 21; ++i) {
        auto vs = std::make_unique<preview::PreviewControl>();
        connectVSViewEvents(vs.get(), "frmEditor");
        doc.setVSViewFilesUpdated(false);
        QElapsedTimer t;
        t.start();
        gNewStyleGroup();
        RenderDocument(vs.get(), doc);
        const double ms = t.nsecsElapsed() / 1e6;
        if (i > 0)
            peer.push_back(ms);
        if (vs->pageCount() != pages)
            std::fprintf(stderr, "the fresh render gave %d pages\n", vs->pageCount());
    }
    const double a = median(ours), b = median(peer);
    std::printf("re-render after a style save, %d pages: %.1f ms (median of 20); fresh render into a new control: "
                "%.1f ms\n",
                pages, a, b);
    benchresult::atMost("re-render after a style save / a fresh render", benchresult::ratio(a, b), 1.2, "x");
    w->closeDocument(false);
    delete gMainWindow.data();
    // The process's shared objects would close their connections after the
    // application that owns the database drivers is gone: leave without them.
    std::fflush(nullptr);
    std::_Exit(0);
}
