// The main window as a user sees it after log-on and after the usual moves:
// laid out at its first show whatever placement was stored, the tabs reached
// by clicks on the tab bar, the NIP pane opened and closed; every page passes
// the geometry check.
#include <QSplitter>
#include <QLineEdit>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <QMenu>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <QToolButton>
#include <QToolBar>
#include <functional>

#include "TreeMenuRoad.h"
#include "EditorTestEnv.h"
#include "GeometryAtSizes.h"
#include "NipDemo.h"
#include "PreviewControl.h"
#include "editor/PreviewPage.h"
#include "Twips.h"
#include "cNIP.h"
#include "mainModule.h"
#include "settings.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTreeModel.h"
#include "startup/mainModuleProcs.h"
#include "startup/modExtra1.h"
#include "ucNIPPanel.h"

namespace {

struct Placement {
    const char* name;
    const char* state;  // "" for none stored
    QSize size;
    QPoint at{5, 5};
};

class MainWindowLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An administrator, as the demo user is: NIP customize mode is theirs.
        env = std::make_unique<etest::EditorEnv>(0, true);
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
        // NIPs on, as the demo installation has them: the machine setting read
        // at start-up, and the demo's NIP structure.
        ASSERT_TRUE(platform::settings::machinePut("Scrivana", "NIPEnabled", "True"));
        ASSERT_FALSE(bGetDefaults());
        ASSERT_TRUE(gNIPEnabled);
        QString why;
        ASSERT_TRUE(nipdemo::makeDemoStructure(admin.get(), why)) << why.toStdString();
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
            SaveSetting("scrivmain.exe", "frmeditor", "chld1Left", QString::number(pixelsToTwips(p.at.x())));
            SaveSetting("scrivmain.exe", "frmeditor", "chld1Top", QString::number(pixelsToTwips(p.at.y())));
        }
        LoadMainWindow();
        if (!gMainWindow)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(gMainWindow.data()));
        settleEvents();
        return gMainWindow.data();
    }
    // The demo patient found and chosen in the tree, then "Exam Information":
    // the NIP pane open beside the main pane.
    ucNIPPanel* openNewNip(frmEditor* w)
    {
        PatientsTab* p = w->patientsPage;
        if (!treemenuroad::searchAndChooseFirst(p, "*"))
            return nullptr;
        EXPECT_TRUE(p->cmdNewNip->isVisible());
        EXPECT_TRUE(p->cmdNewNip->isEnabled());
        QTest::mouseClick(p->cmdNewNip, Qt::LeftButton);
        settleEvents();
        EXPECT_TRUE(w->ucNIPPanel1->isVisible()) << stest::transcriptText().toStdString();
        return w->ucNIPPanel1->isVisible() ? w->ucNIPPanel1 : nullptr;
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
        // The stored size, as far as the screen holds it with the window's frame.
        const QSize room = w->screen()->availableGeometry().size() - (w->frameGeometry().size() - w->size());
        if (*c.state == '0')
            EXPECT_EQ(w->size(), c.size.boundedTo(room));
        expectPatientsPageLaidOut(w);
        // The log-on is told in the second panel and nothing paints over the panels.
        EXPECT_EQ(w->statusBar()->currentMessage(), "");
        EXPECT_EQ(w->StatusBar1[1]->text(), "Logged on as " + env->inst->userName() + ".");
        expectGeometrySound(w, kPatientsOverlaps);
        closeWindow();
    }
}

// The window opens whole in what its screen leaves to windows, frame and all,
// whatever was stored: nothing (the first start, maximised, then restored by
// the user), a placement from a larger screen, one near the screen's edges.
TEST_F(MainWindowLayout, TheWindowOpensWithinItsScreen)
{
    const Placement cases[] = {
        {"nothing stored, restored from maximised", "", QSize()},
        {"stored on a larger screen", "0", QSize(1600, 1200)},
        {"stored near the screen's right and bottom edges", "0", QSize(800, 600), QPoint(300, 200)},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        frmEditor* w = logOn(c);
        ASSERT_TRUE(w);
        if (!*c.state) {
            EXPECT_TRUE(w->isMaximized());
            w->showNormal();
            settleEvents();
        }
        const QRect screen = w->screen()->availableGeometry();
        const QRect shown = w->frameGeometry();
        EXPECT_TRUE(screen.contains(shown)) << "frame " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                            << shown.height() << " on a screen of " << screen.width() << "x"
                                            << screen.height();
        expectPatientsPageLaidOut(w);
        expectGeometrySound(w, kPatientsOverlaps);
        closeWindow();
    }
}

// On a screen of 800 by 600 pixels (the suite's name asks for it) the whole
// window, frame and status bar (who is logged on), lies in what the screen
// leaves to windows: maximised at its first show, restored by the user and
// maximised again. The least size it tells the window manager fits there with
// the frame, so that no window manager holds it taller than the screen.
//
// The offscreen platform frames a window at once and honours no least size,
// so the fault shows only where a window manager frames the window after its
// first show and keeps to its least size: CTest runs this test a second time
// on an X server of 800 by 600 with a window manager (see CMakeLists.txt).
class SmallScreen : public MainWindowLayout {
protected:
    // A window manager answers a change of state in its own time: wait for
    // the state asked, past the window's own second look at its frame, then
    // until the frame holds still.
    static void settleFramed(QWidget* w, bool maximised)
    {
        // The state itself is checked by the caller.
        (void)QTest::qWaitFor([&] { return w->isMaximized() == maximised; }, 5000);
        QTest::qWait(400);
        QRect last;
        for (int i = 0; i < 30 && w->frameGeometry() != last; ++i) {
            last = w->frameGeometry();
            settleEvents();
            QTest::qWait(100);
        }
    }
};

TEST_F(SmallScreen, TheWholeMainWindowFitsMaximisedAndRestored)
{
    frmEditor* w = logOn({"nothing stored", "", QSize()});
    ASSERT_TRUE(w);
    ASSERT_EQ(w->screen()->geometry().size(), QSize(800, 600));
    const struct {
        const char* step;
        bool maximised;
    } steps[] = {{"maximised at its first show", true}, {"restored", false}, {"maximised again", true},
                 {"restored again", false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (QString(s.step).startsWith("restored"))
            w->showNormal();
        else if (QString(s.step) == "maximised again")
            w->showMaximized();
        settleFramed(w, s.maximised);
        EXPECT_EQ(w->isMaximized(), s.maximised);
        const QRect room = w->screen()->availableGeometry();
        const QSize frame = w->frameGeometry().size() - w->geometry().size();
        // Qt reads a window manager's frame again only some time after a
        // change of state, so there the window's inside is checked, and the
        // frame through the least size.
        const QRect shown = QGuiApplication::platformName() == "offscreen" ? w->frameGeometry() : w->geometry();
        EXPECT_TRUE(room.contains(shown)) << "window " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                          << shown.height();
        EXPECT_LE(w->minimumWidth() + frame.width(), room.width());
        EXPECT_LE(w->minimumHeight() + frame.height(), room.height());
        for (QWidget* part : {static_cast<QWidget*>(w->statusBar()), static_cast<QWidget*>(w->StatusBar1[1])}) {
            EXPECT_TRUE(part->isVisible()) << part->objectName().toStdString();
            const QRect at(part->mapToGlobal(QPoint(0, 0)), part->size());
            EXPECT_TRUE(room.contains(at)) << part->objectName().toStdString() << " at " << at.y() << " to "
                                           << at.bottom();
        }
        EXPECT_EQ(w->StatusBar1[1]->text(), "Logged on as " + env->inst->userName() + ".");
        // The page is laid out again only when its area changes by 31 twips
        // or more; a window manager's restore can change it by less.
        if (QGuiApplication::platformName() == "offscreen") {
            expectPatientsPageLaidOut(w);
            expectGeometrySound(w, kPatientsOverlaps);
        }
    }
}

// The smallest size the window tells the window manager is the one it keeps
// when a user drags its frame all the way in, with or without the debugging
// switch (which lifts the tracking limits).
TEST_F(MainWindowLayout, TheSmallestSizeItAnnouncesIsTheOneItKeeps)
{
    for (const bool debugging : {false, true}) {
        SCOPED_TRACE(debugging ? "debugging" : "normal");
        gDebugging = debugging;
        frmEditor* w = logOn({"stored", "0", QSize(900, 700)});
        ASSERT_TRUE(w);
        w->resize(1, 1);
        settleEvents();
        EXPECT_EQ(w->size(), w->minimumSize());
        // 800 by 600 frame and all, the screen being larger.
        EXPECT_EQ(w->frameGeometry().size(), QSize(800, 600));
        closeWindow();
    }
    gDebugging = false;
}

TEST_F(MainWindowLayout, EveryTabAndTheWayBackToPatients)
{
    frmEditor* w = logOn({"stored", "0", QSize(800, 700)});
    ASSERT_TRUE(w);
    env->open(env->demo.examKey);
    settleEvents();
    for (const char* tab : {"Compose", "Preview", "Info", "Patients", "Compose", "Patients"}) {
        SCOPED_TRACE(tab);
        clickTabOf(w->tabMain, tab);
        expectGeometrySound(w, kPatientsOverlaps);
    }
    expectPatientsPageLaidOut(w);
}


// A text of a shown page as the preview paints it: where it lies in the
// viewport and how many of its pixels carry ink.
struct PaintedText {
    QRectF at;
    int ink = 0;
};

PaintedText paintedText(preview::PreviewControl* vs, const QString& text)
{
    PaintedText out;
    for (const preview::DisplayItem& it : vs->page(vs->previewPage()).items)
        if (it.kind == preview::DisplayItem::Text && it.text == text) {
            const QPointF topLeft(it.pos.x(), it.pos.y() - it.ascent);
            out.at = QRectF(vs->pageToView(topLeft), vs->pageToView(topLeft + QPointF(it.size.width(), it.size.height())));
            break;
        }
    const QImage img = vs->viewport()->grab().toImage();
    const QRect r = out.at.toAlignedRect() & img.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            out.ink += qGray(img.pixel(x, y)) < 128 ? 1 : 0;
    return out;
}

// The exam on the Preview tab of the window as the program shows it on its
// screen, at the zoom the user has (the program's own default, 168 %): the
// Letter page, some 1,370 pixels wide, is wider than the view (as on any screen
// up to 1280 pixels), and a user reaches its right edge and the table's right
// column with the scroll bar, the Right key or Shift+wheel, without the zoom
// changing.
TEST_F(MainWindowLayout, PreviewReachesTheWholePageAtTheUsersZoom)
{
    frmEditor* w = logOn({"stored", "0", QSize(800, 700)});
    ASSERT_TRUE(w);
    env->open(env->demo.examKey);
    settleEvents();
    clickTabOf(w->tabMain, "Preview");
    preview::PreviewControl* vs = w->previewPage->VS1;
    ASSERT_GE(vs->pageCount(), 1);
    ASSERT_EQ(vs->paperSize(), 1);  // Letter
    EXPECT_EQ(vs->zoom(), 168);
    const int view = vs->viewport()->width();
    ASSERT_GT(vs->paintedContentSize().width(), view);
    QScrollBar* across = vs->horizontalScrollBar();
    EXPECT_TRUE(across->isVisible());
    EXPECT_GE(view + across->maximum(), vs->paintedContentSize().width());
    EXPECT_GT(vs->pageArea().right(), view);
    // The right column of the range-of-motion table ("Left": 135) off to the right.
    const PaintedText before = paintedText(vs, "135");
    ASSERT_FALSE(before.at.isEmpty());
    EXPECT_GT(before.at.left(), view);

    // A click on the page gives it the keys; Right to the end of the bar.
    QTest::mouseClick(vs->viewport(), Qt::LeftButton, {}, vs->viewport()->rect().center());
    for (int i = 0; i < 200 && across->value() < across->maximum(); ++i)
        QTest::keyClick(vs, Qt::Key_Right);
    EXPECT_EQ(across->value(), across->maximum());
    const QRectF page = vs->pageArea();
    EXPECT_LE(page.right(), view);
    // Painted there: white page inside its right edge, the shadow outside it.
    const QImage shown = vs->viewport()->grab().toImage();
    const int y = int(std::max(0.0, page.top())) + 40;
    EXPECT_EQ(shown.pixelColor(int(page.right()) - 2, y), QColor(Qt::white));
    EXPECT_LT(qGray(shown.pixel(int(page.right()) + 2, y)), 128);
    const PaintedText after = paintedText(vs, "135");
    EXPECT_GE(after.at.left(), 0);
    EXPECT_LE(after.at.right(), view);
    EXPECT_GT(after.ink, 0);

    // Shift+wheel brings the left part back, step by step.
    const int end = across->value();
    const QPointF at = vs->viewport()->rect().center();
    for (int i = 0; i < 3; ++i) {
        QWheelEvent e(at, vs->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ShiftModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(vs->viewport(), &e);
    }
    EXPECT_EQ(across->value(), std::max(0, end - 120));
    EXPECT_EQ(vs->zoom(), 168);
    expectGeometrySound(w, kPatientsOverlaps);
}

// A control lies whole in what an ancestor shows of it.
bool wholeIn(const QWidget* w, const QWidget* ancestor)
{
    return QRect(QPoint(0, 0), ancestor->size()).contains(QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size()));
}

// The input controls of the NIP sheet's shown tab, in the coordinates of its
// scroll area's visible part.
struct SheetInputs {
    QRect visible;
    QList<QPair<QString, QRect>> fields;  // field name, rectangle
};

SheetInputs shownSheetInputs(ucNIPPanel* nip)
{
    SheetInputs out;
    cNIP* n = nip->nip();
    const int g = nip->atNips->currentIndex() + 1;
    if (!n || g < 1 || g > n->GroupCount() || g >= int(nip->scrollAreas.size()))
        return out;
    QWidget* view = nip->scrollAreas[g]->viewport();
    out.visible = view->rect();
    for (int f = 1; f <= n->FieldCount(g); ++f) {
        QWidget* c = n->FieldControl(g, f);
        if (c && c->isVisible())
            out.fields.append({n->fieldName(g, f), QRect(c->mapTo(view, QPoint(0, 0)), c->size())});
    }
    return out;
}


// Clicks each tab of the NIP sheet in turn, as a user does, and hands the
// shown tab's text and its scroll area to `check`.
void onEverySheetTab(ucNIPPanel* nip, const std::function<void(const QString&, QScrollArea*)>& check)
{
    QTabBar* bar = nip->atNips->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        settleEvents();
        ASSERT_EQ(nip->atNips->currentIndex(), i);
        check(bar->tabText(i), nip->scrollAreas[i + 1]);
    }
}

// Every tab of the sheet fits its pane at the sizes people use: nothing to
// scroll sideways to, and the problem list, which takes the pane's height,
// with its grid and buttons whole in view.
TEST_F(MainWindowLayout, NipSheetPagesFitTheirPane)
{
    for (const QSize size : {QSize(800, 600), QSize(800, 700)}) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        frmEditor* w = logOn({"stored", "0", size});
        ASSERT_TRUE(w);
        ucNIPPanel* nip = openNewNip(w);
        ASSERT_TRUE(nip);
        onEverySheetTab(nip, [](const QString& tab, QScrollArea* area) {
            EXPECT_FALSE(area->horizontalScrollBar()->isVisible())
                << "page " << area->widget()->width() << " wide in " << area->viewport()->width();
            if (tab != "Problem List")
                return;
            EXPECT_FALSE(area->verticalScrollBar()->isVisible())
                << "page " << area->widget()->height() << " high in " << area->viewport()->height();
            for (QWidget* c : area->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (c->isVisible())
                    EXPECT_TRUE(wholeIn(c, area->viewport())) << c->objectName().toStdString();
        });
        closeWindow();
    }
}

TEST_F(MainWindowLayout, NipPaneOpenedAndClosed)
{
    frmEditor* w = logOn({"stored", "0", QSize(800, 700)});
    ASSERT_TRUE(w);
    PatientsTab* p = w->patientsPage;
    const int treeWidth = p->fraTreeview->width();
    ucNIPPanel* nip = openNewNip(w);
    ASSERT_TRUE(nip);
    ASSERT_EQ(nip->atNips->count(), 3);
    {
        // The patient the NIP belongs to stays in view: the tree keeps a usable
        // width between the record buttons and the Macros frame, the panel
        // takes the rest of the window, and the whole window is laid out (the
        // panel's title band carries its close button).
        SCOPED_TRACE("pane open");
        EXPECT_GE(p->fraTreeview->width(), 2000 / 15);
        // The patient's name reads whole where it stands, without a scroll sideways.
        QTreeView* tree = p->treeViewP;
        const QModelIndex chosen = tree->currentIndex();
        ASSERT_TRUE(chosen.isValid());
        EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
        EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(chosen)))
            << chosen.data().toString().toStdString() << " at " << tree->visualRect(chosen).right() << " in "
            << tree->viewport()->width();
        expectPatientsPageLaidOut(w);
        EXPECT_EQ(nip->x() + nip->width(), w->splitMain->width());
        expectGeometrySound(w, kPatientsOverlaps + QStringList{"lblMainTitle", "txtWholeDate"});
    }
    // Every tab of the sheet as a user reaches it: its fields in view, a field
    // and its comments side by side in two equal columns, a group of one
    // column using the whole width.
    QTabBar* bar = nip->atNips->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        settleEvents();
        ASSERT_EQ(nip->atNips->currentIndex(), i);
        const SheetInputs s = shownSheetInputs(nip);
        ASSERT_FALSE(s.fields.isEmpty());
        int right = 0;
        for (const auto& [name, rc] : s.fields) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_GT(rc.width(), 0);
            EXPECT_TRUE(s.visible.contains(rc.topLeft()) && rc.right() <= s.visible.right())
                << "at " << rc.x() << "+" << rc.width() << " in " << s.visible.width();
            right = qMax(right, rc.x() + rc.width());
        }
        // The sheet's right margin is 200 twips.
        EXPECT_GE(right, s.visible.width() - 200 / 15 - 2);
        for (const auto& [name, rc] : s.fields) {
            if (!name.endsWith("_Comments"))
                continue;
            const QString base = name.chopped(int(qstrlen("_Comments")));
            for (const auto& [other, brc] : s.fields)
                if (other == base) {
                    SCOPED_TRACE(name.toStdString());
                    EXPECT_EQ(rc.x(), brc.x() + brc.width());
                    EXPECT_LE(std::abs(rc.width() - brc.width()), 1);  // twips rounded to pixels
                }
        }
        expectGeometrySound(nip, {"lblMainTitle", "txtWholeDate"});
    }
    QTest::mouseClick(nip->cmdNipButton[1], Qt::LeftButton);
    settleEvents();
    ASSERT_FALSE(nip->isVisible());
    SCOPED_TRACE("pane closed");
    EXPECT_EQ(p->fraTreeview->width(), treeWidth);
    expectPatientsPageLaidOut(w);
    expectGeometrySound(w, kPatientsOverlaps);
}

// A name longer than the tree beside the NIP pane leaves room for is not cut
// short: the tree scrolls sideways to its end.
TEST_F(MainWindowLayout, ALongNameBesideTheNipPaneIsReachedSideways)
{
    const QString last = "Montgomery-Whitfield-Abernathy";
    const QString first = "Alexandra Elizabeth";
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Patients (PatientID,firstName,lastName,Sex) VALUES (?,?,?,?)",
                                   {"LONG1", first, last, "F"}))
        << env->cn()->lastError().toStdString();
    frmEditor* w = logOn({"stored", "0", QSize(800, 700)});
    ASSERT_TRUE(w);
    ucNIPPanel* nip = openNewNip(w);
    ASSERT_TRUE(nip);
    PatientsTab* p = w->patientsPage;
    PatientsTreeModel::Node* patient = p->nodeByKey("PatientID:LONG1");
    ASSERT_TRUE(patient);
    QTreeView* tree = p->treeViewP;
    const QModelIndex at = p->model()->indexOf(patient);
    ASSERT_TRUE(at.data().toString().contains(last));
    ASSERT_GT(tree->visualRect(at).right(), tree->viewport()->width());
    QScrollBar* across = tree->horizontalScrollBar();
    ASSERT_TRUE(across->isVisible());
    // Clicks on the bar's trough at its right end, as a user pages sideways.
    for (int i = 0; i < 100 && across->value() < across->maximum(); ++i)
        QTest::mouseClick(across, Qt::LeftButton, {},
                          QPoint(across->width() - 2 - across->height(), across->height() / 2));
    settleEvents();
    EXPECT_EQ(across->value(), across->maximum());
    EXPECT_LE(tree->visualRect(at).right(), tree->viewport()->width());
    // The status bar's patient panel, narrower than the name, ends it in "..."
    // and gives it whole as its tip.
    StatusPanel* panel = w->StatusBar1[2];
    EXPECT_TRUE(panel->text().endsWith(last + ", " + first)) << panel->text().toStdString();
    EXPECT_EQ(panel->toolTip(), panel->text());
    expectGeometrySound(w, kPatientsOverlaps + QStringList{"lblMainTitle", "txtWholeDate"});
}

TEST_F(MainWindowLayout, NipPaneInCustomizeModeInTheSmallestWindow)
{
    // Stored smaller than the least, it comes up at the least: 800 by 600, frame and all.
    frmEditor* w = logOn({"stored", "0", QSize(640, 480)});
    ASSERT_TRUE(w);
    ASSERT_EQ(w->frameGeometry().size(), QSize(800, 600));
    ucNIPPanel* nip = openNewNip(w);
    ASSERT_TRUE(nip);
    ASSERT_TRUE(nip->cmdNipButton[2]->isVisible());
    QTest::mouseClick(nip->cmdNipButton[2], Qt::LeftButton);
    settleEvents();
    ASSERT_EQ(nip->panelMode(), ucNIPPanel::Customize) << stest::transcriptText().toStdString();
    {
        // The main pane keeps what it needs beside the panel: the tree its
        // 2000 twips between the record buttons and the Macros frame, the
        // quick-macro buttons and the search bar whole.
        SCOPED_TRACE("main pane");
        PatientsTab* p = w->patientsPage;
        EXPECT_GE(p->fraTreeview->width(), 2000 / 15);
        expectPatientsPageLaidOut(w);
        ASSERT_TRUE(p->fraMacros);
        QList<QWidget*> whole{p->fraMacros, p->fraSrchCtrl[0]};
        for (QPushButton* b : p->fraMacros->findChildren<QPushButton*>())
            whole << b;
        ASSERT_GT(whole.size(), 2);
        for (QWidget* c : whole) {
            SCOPED_TRACE(c->objectName().toStdString());
            EXPECT_TRUE(c->isVisible());
            EXPECT_TRUE(wholeIn(c, w->paneMain));
        }
        for (QWidget* c : p->fraSrchCtrl[0]->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (c->isVisible())
                EXPECT_TRUE(wholeIn(c, p->fraSrchCtrl[0])) << c->objectName().toStdString();
        expectGeometrySound(w, kPatientsOverlaps + QStringList{"lblMainTitle", "lblCustomizeTitle", "txtWholeDate"});
    }
    // The pane's group tool shows its caption whole, in the title band above the field tab.
    QToolButton* tool = nip->toolCustomizeNipGroup;
    EXPECT_GE(tool->height(), tool->sizeHint().height());
    EXPECT_TRUE(wholeIn(tool, nip->ToolBars1));
    EXPECT_LE(nip->ToolBars1->geometry().bottom(), nip->atCustomize->geometry().top());
    // The pane's title is read beside its tool bar, not printed over it.
    QLabel* title = nip->lblCustomizeTitle;
    const QRect band = title->contentsRect();
    const int text = title->fontMetrics().horizontalAdvance(title->text());
    EXPECT_LE(text, band.width());
    EXPECT_GT(band.x() + (band.width() - text) / 2, nip->ToolBars1->geometry().right());
    // The field pane's controls lie in what its tab shows, with nothing to scroll sideways to.
    QWidget* view = nip->scrollCustArea->viewport();
    for (QPushButton* b : nip->cmdNipCustomizeButton) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_LE(b->mapTo(view, QPoint(b->width(), 0)).x(), view->width());
    }
    EXPECT_LE(nip->scrollCust->width(), view->width());
    // The pane keeps its designed width in the narrower panel and is
    // scrolled to: at the far end of the scroll bar its right edge is in view.
    QScrollArea* area = nip->scrollCustomize;
    ASSERT_TRUE(area);
    EXPECT_LT(nip->width(), twips::toPixels(nip->customizeWidth()));
    EXPECT_GE(nip->paneCustomize->width(), twips::toPixels(nip->customizeWidth()));
    QScrollBar* bar = area->horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 2 - bar->height(), bar->height() / 2));
    for (int i = 0; i < 50 && bar->value() < bar->maximum(); ++i)
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 2 - bar->height(), bar->height() / 2));
    settleEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    for (QWidget* c : {static_cast<QWidget*>(nip->cmdCloseNipCustomize), static_cast<QWidget*>(nip->cmdNipCustomizeButton[0])}) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_TRUE(wholeIn(c, area->viewport()));
    }
    // The sheet above the pane, lower now, scrolls down where it must but
    // never sideways: its fields take the width left beside a scroll bar.
    onEverySheetTab(nip, [](const QString&, QScrollArea* page) {
        EXPECT_FALSE(page->horizontalScrollBar()->isVisible())
            << "page " << page->widget()->width() << " wide in " << page->viewport()->width();
    });
    expectGeometrySound(nip, {"lblMainTitle", "lblCustomizeTitle", "txtWholeDate"});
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
        const QStringList faults = geometryFaultsOfWhatOpens(c.open, {.allowedOverlaps = c.allowed});
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }
}

}  // namespace
