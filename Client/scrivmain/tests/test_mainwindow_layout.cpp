// The main window as a user sees it after log-on and after the usual moves:
// laid out at its first show whatever placement was stored, the tabs reached
// by clicks on the tab bar, the NIP pane opened and closed; every page passes
// the geometry check.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <QMenu>
#include <functional>

#include "EditorTestEnv.h"
#include "GeometryCheck.h"
#include "mainModule.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTreeModel.h"
#include "startup/mainModuleProcs.h"
#include "startup/modExtra1.h"
#include "ucNIPPanel.h"

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A click on the tab of that caption in the tab bar.
void clickTab(frmEditor* w, const QString& caption)
{
    QTabBar* bar = w->tabMain->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->isTabVisible(i) && bar->tabText(i).remove('&') == caption) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            settle();
            ASSERT_EQ(w->tabMain->currentIndex(), i) << caption.toStdString();
            return;
        }
    }
    FAIL() << "no tab " << caption.toStdString();
}

// Runs open (a click or a tool a user uses); the window it brings up, modal
// or not, is checked on every tab once shown and closed again.
QStringList faultsOfWhatOpens(const std::function<void()>& open, const QStringList& allowed, QString* title)
{
    const QWidgetList before = QApplication::topLevelWidgets();
    QStringList faults{"nothing opened"};
    bool done = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        if (!shown)
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->isVisible() && !before.contains(t) && !qobject_cast<QMenu*>(t))
                    shown = t;
        if (!shown || done)
            return;
        done = true;
        poll.stop();
        QTest::qWaitForWindowExposed(shown);
        *title = shown->windowTitle();
        faults = geometryFaultsOnEveryTab(shown, allowed);
        shown->close();
    });
    poll.start();
    open();
    for (int i = 0; i < 100 && !done; ++i)
        QTest::qWait(20);
    poll.stop();
    settle();
    return faults;
}

struct Placement {
    const char* name;
    const char* state;  // "" for none stored
    QSize size;
};

class MainWindowLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<etest::EditorEnv>(0);
        DTEST_REQUIRE(*env);
        ASSERT_TRUE(env->demoOk);
        gCurrentUser->setSpecialty("Cardiology");
        // A quick macro on the patients tab, so that the Macros frame is shown.
        const auto admin = stest::adminConnection();
        ASSERT_TRUE(admin->execute("INSERT INTO cmdMacros(referenceID,procName,VCmd,description,sysArea,cmdType,"
                                   "procList,ShowInPatientsTab,specialty) VALUES(?,?,?,?,?,?,?,?,?)",
                                   {qlonglong(1), "m1", "Normal Exam", "a normal exam", "frmEditor", "macro", "",
                                    -1, "Cardiology"}))
            << admin->lastError().toStdString();
    }
    void TearDown() override
    {
        closeWindow();
        env.reset();
    }
    void closeWindow()
    {
        if (gMainWindow)
            delete gMainWindow.data();
        gMainWindow = nullptr;
        gMainWindowLoadCount = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The window as the log-on brings it up, with the placement the last exit stored.
    frmEditor* logOn(const Placement& p)
    {
        DeleteSetting("scrivmain.exe", "frmeditor");
        if (*p.state) {
            SaveSetting("scrivmain.exe", "frmeditor", "chld1WindowState", p.state);
            SaveSetting("scrivmain.exe", "frmeditor", "chld1Width", QString::number(pixelsToTwips(p.size.width())));
            SaveSetting("scrivmain.exe", "frmeditor", "chld1Height", QString::number(pixelsToTwips(p.size.height())));
            SaveSetting("scrivmain.exe", "frmeditor", "chld1Left", QString::number(pixelsToTwips(5)));
            SaveSetting("scrivmain.exe", "frmeditor", "chld1Top", QString::number(pixelsToTwips(5)));
        }
        LoadMainWindow();
        if (!gMainWindow)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(gMainWindow.data()));
        settle();
        return gMainWindow.data();
    }
    // The patients page as the layout places it: the tree between the record
    // buttons and the Macros frame, which ends at the page's right edge, the
    // search bar centred at the bottom.
    void expectPatientsPageLaidOut(frmEditor* w)
    {
        PatientsTab* p = w->patientsPage;
        ASSERT_TRUE(p->fraMacros);
        EXPECT_FALSE(p->fraMacros->isHidden());
        EXPECT_GT(p->fraTreeview->width(), 100);
        EXPECT_EQ(p->fraTreeview->x(), p->fraRecCtrl->x() + p->fraRecCtrl->width());
        EXPECT_EQ(p->treeViewP->width(), p->fraTreeview->width());
        EXPECT_EQ(p->fraMacros->x(), p->fraTreeview->x() + p->fraTreeview->width());
        EXPECT_EQ(p->fraMacros->x() + p->fraMacros->width(), p->width());
        QFrame* search = p->fraSrchCtrl[0];
        EXPECT_LE(std::abs(search->x() - (p->width() - search->width()) / 2), 1);
        EXPECT_EQ(search->y() + search->height(), p->height());
    }
    std::unique_ptr<etest::EditorEnv> env;
};

// Frames the patients page stacks on purpose: the tree frame reaches 100
// twips under the search bar.
const QStringList kPatientsOverlaps{"fraTreeview|fraSrchCtrl_0", "fraTreeview|fraSrchCtrl_1"};

}  // namespace

TEST_F(MainWindowLayout, FirstScreenAfterLogOnIsLaidOut)
{
    const Placement cases[] = {
        {"a normal window stored by the last exit", "0", QSize(800, 700)},
        {"a maximised window stored", "2", QSize(800, 700)},
        {"nothing stored", "", QSize()},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        ui::clearTranscript();
        frmEditor* w = logOn(c);
        ASSERT_TRUE(w);
        EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
        if (*c.state == '0')
            EXPECT_EQ(w->size(), c.size);
        expectPatientsPageLaidOut(w);
        // The log-on is told in the second panel and nothing paints over the panels.
        EXPECT_EQ(w->statusBar()->currentMessage(), "");
        EXPECT_EQ(w->StatusBar1[1]->text(), "Logged on as " + env->inst->userName() + ".");
        expectGeometrySound(w, kPatientsOverlaps);
        closeWindow();
    }
}

TEST_F(MainWindowLayout, EveryTabAndTheWayBackToPatients)
{
    frmEditor* w = logOn({"stored", "0", QSize(800, 700)});
    ASSERT_TRUE(w);
    env->open(env->demo.examKey);
    settle();
    for (const char* tab : {"Compose", "Preview", "Info", "Patients", "Compose", "Patients"}) {
        SCOPED_TRACE(tab);
        clickTab(w, tab);
        expectGeometrySound(w, kPatientsOverlaps);
    }
    expectPatientsPageLaidOut(w);
}

TEST_F(MainWindowLayout, NipPaneOpenedAndClosed)
{
    frmEditor* w = logOn({"stored", "0", QSize(800, 700)});
    ASSERT_TRUE(w);
    PatientsTab* p = w->patientsPage;
    const int treeWidth = p->fraTreeview->width();
    // The demo patient found and chosen in the tree, then "Exam Information".
    p->txtSearchVal[0]->setText("*");
    QTest::mouseClick(p->cmdSearch[0], Qt::LeftButton);
    settle();
    ASSERT_GT(p->model()->rootCount(), 0);
    const QModelIndex first = p->model()->indexOf(p->model()->rootNode(0));
    QTest::mouseClick(p->treeViewP->viewport(), Qt::LeftButton, {}, p->treeViewP->visualRect(first).center());
    settle();
    ASSERT_TRUE(p->cmdNewNip->isEnabled());
    QTest::mouseClick(p->cmdNewNip, Qt::LeftButton);
    settle();
    ucNIPPanel* nip = w->ucNIPPanel1;
    ASSERT_TRUE(nip->isVisible()) << stest::transcriptText().toStdString();
    {
        // The main pane is kept narrow beside the panel by design; the panel
        // itself is laid out whole, its title band carrying its close button.
        SCOPED_TRACE("pane open");
        expectGeometrySound(nip, {"lblMainTitle"});
    }
    QTest::mouseClick(nip->cmdNipButton[1], Qt::LeftButton);
    settle();
    ASSERT_FALSE(nip->isVisible());
    SCOPED_TRACE("pane closed");
    EXPECT_EQ(p->fraTreeview->width(), treeWidth);
    expectPatientsPageLaidOut(w);
    expectGeometrySound(w, kPatientsOverlaps);
}

TEST_F(MainWindowLayout, EveryDialogTheWindowOpensIsLaidOutWhole)
{
    frmEditor* w = logOn({"stored", "0", QSize(800, 700)});
    ASSERT_TRUE(w);
    // The dialogs really shown (not answered from a script), as a user sees them.
    ui::clearScript();
    const auto tool = [w](const char* id) { return [w, id] { w->tools().tool(id)->trigger(); }; };
    const struct {
        const char* name;
        std::function<void()> open;
        QStringList allowed;
    } cases[] = {
        {"about box", tool("ID_About"), {}},
        {"preferences", tool("ID_Preferences"), {}},
        {"log on again", tool("ID_LogInAgain"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString title;
        const QStringList faults = faultsOfWhatOpens(c.open, c.allowed, &title);
        EXPECT_TRUE(faults.isEmpty()) << title.toStdString() << "\n" << faults.join('\n').toStdString();
    }
}
