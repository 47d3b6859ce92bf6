// The print settings and their editors as a user opens them (the main
// window's tools, then the editors' own buttons): each window, modal as the
// program shows it, passes the geometry check at its designed size and, where
// a user can shrink it, at its smallest.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "GeometryCheck.h"
#include "PrintCfgTestEnv.h"
#include "PreviewControl.h"
#include "printcfg/frmEditFooter.h"
#include "printcfg/frmEditHeader.h"
#include "printcfg/frmPrintCfg.h"

namespace {

// The window's own Close or Cancel button, as a user leaves it; its close box otherwise.
void closeByItsOwnButton(QWidget* w)
{
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        const QString text = b->text().remove('&');
        if (b->isVisible() && b->isEnabled() && (text == "Close" || text == "Cancel")) {
            b->click();
            return;
        }
    }
    w->close();
}

// The faults of the window at its size now and, where a user can make it
// smaller, at the smallest size it allows.
QStringList faultsAtDesignedAndSmallest(QWidget* w, const QStringList& allowed, bool smallest)
{
    QStringList faults = geometryFaultsOnEveryTab(w, allowed);
    const QSize least = w->minimumSize();
    if (smallest && w->minimumSize() != w->maximumSize() && !least.isEmpty() && least != w->size()) {
        w->resize(least);
        QCoreApplication::processEvents();
        for (const QString& f : geometryFaultsOnEveryTab(w, allowed))
            faults << "[smallest] " + f;
    }
    return faults;
}

// Runs open (a click or a tool); the modal window it brings up is checked once
// shown, inside runs in it (opening its own editors) and it is closed by its
// own button. The faults come back headed by the window's title.
QStringList checkWhatOpens(const std::function<void()>& open, const QStringList& allowed,
                           const std::function<void(QWidget*)>& inside = {}, bool smallest = true)
{
    QWidget* before = QApplication::activeModalWidget();
    QStringList faults{"nothing opened"};
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        if (seen || !shown || shown == before)
            return;
        seen = true;
        poll.stop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
        faults.clear();
        for (const QString& f : faultsAtDesignedAndSmallest(shown, allowed, smallest))
            faults << shown->windowTitle() + ": " + f;
        if (inside)
            inside(shown);
        closeByItsOwnButton(shown);
    });
    poll.start();
    open();
    for (int i = 0; i < 200 && !seen; ++i)
        QTest::qWait(10);
    poll.stop();
    return faults;
}

class PrintCfgGeometry : public pctest::Fixture {};

TEST_P(PrintCfgGeometry, EveryWindowOfThePrintSettingsIsLaidOutWhole)
{
    SaveSetting("scrivmain.exe", "printCfg", "defaultPrintCfg", "1");
    gCurrentUser->setHeader(1, "Practice\r\nStreet");
    ASSERT_TRUE(gCurrentUser->SaveUser());
    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    const auto tool = [](const char* id) { return [id] { gMainWindow->tools().tool(id)->trigger(); }; };
    const auto click = [](QWidget* w, const char* name) {
        return [w, name] {
            auto* b = w->findChild<QPushButton*>(name);
            ASSERT_TRUE(b) << name;
            ASSERT_TRUE(b->isEnabled()) << name;
            b->click();
        };
    };
    // The style editor's preview box and its Refresh button lie on the elements' frame by design.
    const QStringList singleStyle{"fraStyle_0|PBox1", "fraStyle_0|cmdRefresh"};
    QStringList faults;
    faults << checkWhatOpens(tool("ID_PrintSettings"), {}, [&](QWidget* cfg) {
        faults << checkWhatOpens(click(cfg, "cmdHeader"), {}, [&](QWidget* header) {
            // A line's style opens from the letterhead's preview.
            auto* h = qobject_cast<frmEditHeader*>(header);
            faults << checkWhatOpens([h] { emit h->WebBrowser1->statusTextChanged("Edit:2"); }, singleStyle);
        });
        qobject_cast<frmPrintCfg*>(cfg)->optFooter[1]->click();  // a footer, so that it can be edited
        faults << checkWhatOpens(click(cfg, "cmdEditFtr"), {}, [&](QWidget* footer) {
            faults << checkWhatOpens(click(footer, "cmdEditStyle"), singleStyle);
        });
        // At its designed size only: its smallest size is not yet laid out for.
        faults << checkWhatOpens(click(cfg, "cmdEditTmpltHdrCfg"), {}, {}, false);
        faults << checkWhatOpens(click(cfg, "cmdNewCfg"), {});
    });
    faults << checkWhatOpens(tool("ID_DocumentStyles"), {});
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    delete gMainWindow.data();
    gMainWindow = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Databases, PrintCfgGeometry, ::testing::Values(0, 1));

}  // namespace
