// The main window's shell, loaded in a test installation (SQLite) with the
// sample library and a logged-on user:
//   tab switch: Patients -> Compose -> Info with an open document, each switch
//     the tool's click, the tool states and the layout with its events run
//     (no rendering). Aim: under 16 ms (one frame) per switch.
//   Commands menu: built from 5,000 of the user's commands and opened down to
//     the first commands (the menu makes its entries when it opens), against
//     the bare query of the same rows through SQLData. Aim: at most 2 times.
//   open: ID_OPEN_EXAM of a stored 100-page document, against
//     QPlainTextEdit::setPlainText of the same text. Aim: at most 3 times.
// Medians of repeated runs; prints the figures and ratios.
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QMenu>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "Globals.h"
#include "SQLData.h"
#include "BenchPractice.h"
#include "BenchResult.h"
#include "TestInstallation.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/DemoDocuments.h"
#include "editor/CommandRouter.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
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

// Milliseconds of each of n runs of step; prepare runs untimed before each.
std::vector<double> timed(int n, const std::function<void()>& step, const std::function<void()>& prepare = {})
{
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        if (prepare)
            prepare();
        t.start();
        step();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return ms;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    // A stored 100-page document of the demo patient.
    const QString bigKey = benchpractice::storeDemoExam(demo, "Long visit", 100);
    if (bigKey.isEmpty())
        return 1;
    const QString bigText = demoExamText(100);
    // 5,000 commands of the user's specialty (the test user has none yet).
    if (gCurrentUser->Specialty().isEmpty())
        gCurrentUser->setSpecialty("Internal Medicine");
    cn->beginTransaction();
    int written = 0;
    for (int i = 1; i <= 5000; ++i)
        written += cn->execute("insert into VcCmds (referenceID, procName, VCmd, description, sysArea, cmdType, fileInfo, specialty) "
                    "values (?,?,?,?,?,?,?,?)",
                    {100000 + i, "vRunTemplate", QString("bench command %1").arg(i, 5, 10, QChar('0')), "benchmark",
                     "editor", i % 2 ? "template" : "insert", "", gCurrentUser->Specialty()});
    if (!cn->commitTransaction() || written != 5000) {
        std::fprintf(stderr, "commands written: %d (%s)\n", written, qPrintable(cn->lastError()));
        return 1;
    }

    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    gMainWindow->resize(1280, 900);
    gMainWindow->show();
    frmEditor* w = gMainWindow.data();
    settle();

    // Tab switches with the demo exam open.
    w->setCurrentDocumentID(demo.examKey);
    w->ID_OPEN_EXAM();
    settle();
    auto click = [w](const char* id) {
        w->tools().tool(id)->trigger();
        QCoreApplication::processEvents();
    };
    std::vector<double> toCompose, toInfo, toPatients;
    QElapsedTimer t;
    for (int i = 0; i < 5; ++i) {  // warm-up
        click("ID_Patients");
        click("ID_Compose");
        click("ID_Info");
    }
    for (int i = 0; i < 60; ++i) {
        click("ID_Patients");
        t.start();
        click("ID_Compose");
        toCompose.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        click("ID_Info");
        toInfo.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        click("ID_Patients");
        toPatients.push_back(t.nsecsElapsed() / 1e6);
    }
    if (w->selectedTabKey() != "tabPatients")
        std::fprintf(stderr, "the tab switches did not reach the patients tab\n");
    benchresult::under("tab switch Patients -> Compose (median of 60)", median(toCompose), 16, "ms");
    benchresult::under("tab switch Compose -> Info (median of 60)", median(toInfo), 16, "ms");
    std::printf("tab switch Info -> Patients:    %.2f ms (median of 60)\n", median(toPatients));

    // The Commands menu against the bare query. The menu makes its entries
    // when it opens (and a long one shows ranges in submenus), so what the user
    // waits for is the rebuild (ChangedSpecialty, the load) and then opening the
    // menu down to the first commands: both are timed together.
    QMenu* commands = w->toolMenu("ID_Commands");
    auto closeMenus = [commands] {
        for (QMenu* m = commands; m;) {
            QMenu* open = nullptr;
            for (QAction* a : m->actions())
                if (a->menu() && a->menu()->isVisible())
                    open = a->menu();
            m->hide();
            m = open;
        }
    };
    int shownItems = 0, levels = 0, topEntries = 0;
    auto openToFirstCommands = [&] {
        QMenu* m = commands;
        QPoint at(40, 40);
        levels = 0;
        while (m) {
            m->popup(at);
            ++levels;
            QCoreApplication::processEvents();
            QMenu* next = nullptr;
            const QList<QAction*> entries = m->actions();
            if (m == commands)
                topEntries = int(entries.size());
            if (!entries.isEmpty())
                next = entries.first()->menu();
            if (!next)
                shownItems = int(entries.size());
            at += QPoint(m->width(), 0);
            m = next;
        }
    };
    // The process's first menu to open pays for what every menu shares
    // (style, fonts, the popup window's set-up): taken apart, with the File menu.
    const double firstMenu = timed(1, [w] {
        QMenu* file = w->toolMenu("ID_File");
        file->popup(QPoint(20, 20));
        QCoreApplication::processEvents();
        file->hide();
    }, settle).front();
    auto bareQuery = [&] {
        SQLData q;
        q.SQL(cn,
              "select VCmd,referenceID, Specialty from VcCmds where (cmdType='template' or cmdType='insert') "
              "and specialty=? order by VCmd ASC",
              0, 0, {gCurrentUser->Specialty()});
        long n = 0;
        for (; !q.Eof(); q.NextRow())
            n += q.Data("referenceID").toLongLong() != 0 && !q.Data("VCmd").toString().isEmpty();
        q.CloseRS();
        if (n < 5000)
            std::fprintf(stderr, "the query read %ld rows\n", n);
    };
    // The three are taken in turn, round after round, so that a change of the
    // shared machine's load falls on all of them alike.
    std::vector<double> queryMs, loadMs, menuMs;
    for (int round = 0; round < 21; ++round) {
        const auto prepare = [&] {
            closeMenus();
            settle();
        };
        queryMs.push_back(timed(1, bareQuery, settle).front());
        loadMs.push_back(timed(1, [w] { w->vLoadCommandsMenu(); }, prepare).front());
        menuMs.push_back(timed(
                             1,
                             [&] {
                                 w->vLoadCommandsMenu();
                                 openToFirstCommands();
                             },
                             prepare)
                             .front());
    }
    const double query = median(queryMs), loadOnly = median(loadMs), menu = median(menuMs);
    // (median() takes a copy: menuMs keeps the rounds' order)
    closeMenus();
    // Every command is reachable: walk all ranges once (untimed).
    std::function<int(QMenu*)> countCommands = [&](QMenu* m) {
        emit m->aboutToShow();
        int n = 0;
        for (QAction* a : m->actions())
            n += a->menu() ? countCommands(a->menu()) : 1;
        return n;
    };
    const int items = countCommands(commands);
    std::printf("Commands menu of %d items (%d top entries, %d levels, %d commands on the first page): "
                "rebuild and opening to the first commands %.1f ms (rebuild alone %.1f ms); "
                "bare query through SQLData: %.1f ms\n",
                items, topEntries, levels, shownItems, menu, loadOnly, query);
    benchresult::atMost("Commands menu of 5,000 commands / the bare query", benchresult::ratio(menu, query), 2, "x");
    std::printf("  (medians of 21 rounds; the first opening, which makes the range menus, %.1f ms; before it the "
                "process's first menu, File, opened in %.1f ms)\n",
                menuMs.front(), firstMenu);

    // Opening the 100-page document against setPlainText of its text.
    settle();
    const double open = median(timed(
        9,
        [w] {
            w->ID_OPEN_EXAM();
            QCoreApplication::processEvents();
        },
        [w, &bigKey] {
            if (w->mDocumentLoaded)
                w->closeDocument(false);
            settle();
            w->setCurrentDocumentID(bigKey);
        }));
    if (!w->mDocumentLoaded || w->currentDocument()->FileName() != bigKey)
        std::fprintf(stderr, "the 100-page document did not open\n");
    const int shown = w->mDocumentLoaded ? int(w->currentDocument()->DocText().size()) : 0;
    QPlainTextEdit plain;
    plain.resize(800, 600);
    plain.show();
    const double peer = median(timed(
        9,
        [&] {
            plain.setPlainText(bigText);
            QCoreApplication::processEvents();
        },
        [&] {
            plain.clear();
            settle();
        }));
    std::printf("ID_OPEN_EXAM of a 100-page document (%d characters): %.1f ms; setPlainText: %.1f ms\n", shown, open,
                peer);
    benchresult::atMost("ID_OPEN_EXAM of a 100-page document / setPlainText", benchresult::ratio(open, peer), 3, "x");
    w->closeDocument(false);
    delete gMainWindow.data();
    // The process's shared objects would close their connections after the
    // application that owns the database drivers is gone: leave without them.
    std::fflush(nullptr);
    std::_Exit(0);
}
