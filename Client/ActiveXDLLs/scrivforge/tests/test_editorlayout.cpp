// The size rules of the template editor and the user field editor: for each new
// window size, where the controls stand and how wide they are, in twips.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QApplication>
#include <QHeaderView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>

#include "ForgedTestEnv.h"
#include "frmEditTemplate.h"
#include "frmUsrFldEdit.h"
#include "settings.h"
#include "startup/mainModuleProcs.h"

namespace {

int tw(int pixels) { return pixelsToTwips(pixels); }
int tol() { return 2 * int(twipsPerPixel() + 0.5); }

void resizeTo(QWidget& w, int widthTwips, int heightTwips)
{
    w.resize(twipsToPixels(widthTwips), twipsToPixels(heightTwips));
    QApplication::processEvents();
}

struct Box {
    int left, top, width, height;
};
Box box(const QWidget* w) { return {tw(w->x()), tw(w->y()), tw(w->width()), tw(w->height())}; }

#define EXPECT_TWIPS(actual, expected) EXPECT_NEAR((actual), (expected), tol())

struct TemplateSize {
    int w, h;
};

// The template editor lays out every size from 8600 x 4000 twips up (sizes here are
// whole pixels at 15 twips a pixel, so that the smallest is not rounded below).
TEST(EditorLayout, TemplateEditorPlacesItsControlsByTheSizeRules)
{
    frmEditTemplate f;
    f.show();
    QApplication::processEvents();
    const QList<TemplateSize> sizes = {{9600, 6600}, {8610, 4005}, {8610, 4605}, {12000, 9000}, {15000, 7005}};
    for (const TemplateSize& s : sizes) {
        SCOPED_TRACE(QString("%1 x %2").arg(s.w).arg(s.h).toStdString());
        resizeTo(f, s.w, s.h);
        const int W = tw(f.width()), H = tw(f.height());
        // The tab widget keeps the window's margin of 100 twips on every side.
        EXPECT_TWIPS(box(f.TabStrip1).width, W - 200);
        EXPECT_TWIPS(box(f.TabStrip1).height, H - 200);
        const Box grid = box(f.DataGrid1);
        EXPECT_TWIPS(grid.width, W - 600);
        // The narrow columns: 500 twips, or what their headers' texts need.
        QHeaderView* header = f.DataGrid1->horizontalHeader();
        int narrow = 0;
        for (int column : {0, 1}) {
            const int width = f.DataGrid1->columnWidth(column);
            EXPECT_GE(tw(width), 500 - tol()) << column;
            EXPECT_GE(width, header->sectionSizeHint(column))
                << header->model()->headerData(column, Qt::Horizontal).toString().toStdString();
            narrow += tw(width);
        }
        // The class and item columns share the rest of what the grid shows.
        const int shown = tw(f.DataGrid1->viewport()->width());
        EXPECT_TWIPS(tw(f.DataGrid1->columnWidth(2)), (shown - narrow) / 2);
        EXPECT_TWIPS(tw(f.DataGrid1->columnWidth(3)), (shown - narrow) / 2);
        EXPECT_LE(f.DataGrid1->horizontalHeader()->length(), f.DataGrid1->viewport()->width());
        const int R = grid.left + grid.width;
        for (auto [field, label] : {std::pair<QWidget*, QWidget*>{f.txtTmpltNm, f.lblTemplateName},
                                    std::pair<QWidget*, QWidget*>{f.cboDocClass, f.Label5}}) {
            EXPECT_TWIPS(box(field).left, R - (box(field).width + 50));
            // The caption ends short of its field.
            EXPECT_TWIPS(box(label).left, R - (box(field).width + 50 + 45 + box(label).width));
        }
        // Under the grid: label, class list, label, item list, buttons.
        int top = grid.top + grid.height + 25;
        for (QWidget* w : std::initializer_list<QWidget*>{f.Label3, f.txtClsList, f.Label4, f.lblItmList}) {
            EXPECT_TWIPS(box(w).top, top) << w->objectName().toStdString();
            top = box(w).top + box(w).height + 10;
        }
        EXPECT_TWIPS(box(f.txtClsList).width, grid.width);
        EXPECT_TWIPS(box(f.lblItmList).width, grid.width);
        const Box items = box(f.lblItmList);
        const int buttonTop = items.top + items.height + 50;
        for (QWidget* b : std::initializer_list<QWidget*>{f.cmdEditClass, f.cmdNewClass, f.cmdCancel, f.cmdSave})
            EXPECT_TWIPS(box(b).top, buttonTop) << b->objectName().toStdString();
        EXPECT_TWIPS(box(f.cmdNewClass).left, items.left);
        EXPECT_TWIPS(box(f.cmdNewClass).width, items.width / 4);
        EXPECT_TWIPS(box(f.cmdEditClass).left, items.left + box(f.cmdNewClass).width + 150);
        EXPECT_TWIPS(box(f.cmdSave).left, R - (box(f.cmdSave).width + 50));
        // Cancel stands a gap of 120 left of Save.
        EXPECT_TWIPS(box(f.cmdCancel).left + box(f.cmdCancel).width + 120, box(f.cmdSave).left);
        // The buttons end the template tab, its margin of 120 twips below
        // them: the grid takes the height the lists and buttons leave.
        EXPECT_TWIPS(box(f.cmdSave).top + box(f.cmdSave).height + 120, tw(f.fraTab[0]->height()));
        EXPECT_LE(f.cmdSave->geometry().right(), f.fraTab[0]->width());
        const QRect placement = f.lastNormalPlacement();
        EXPECT_EQ(placement.width(), W);
        EXPECT_EQ(placement.height(), H);
    }
}

TEST(EditorLayout, TheClassFrameIsCentredInItsTabAndStaysInsideIt)
{
    frmEditTemplate f;
    f.show();
    f.TabStrip1->setCurrentIndex(1);
    for (const TemplateSize& s : {TemplateSize{9600, 6600}, TemplateSize{14010, 10005}, TemplateSize{8610, 4005}}) {
        SCOPED_TRACE(QString("%1 x %2").arg(s.w).arg(s.h).toStdString());
        resizeTo(f, s.w, s.h);
        const int fw = tw(f.fraTab[1]->width()), fh = tw(f.fraTab[1]->height());
        const Box c = box(f.fraClass);
        EXPECT_TWIPS(c.left, qMax(0, (fw - c.width) / 2));
        EXPECT_TWIPS(c.top, qMax(0, (fh - c.height) / 2));
    }
}

// A drag below 8600 x 4000 twips, or below what the controls need, stops at the
// window's minimum size, which the size rules lay out (the in-grid lists
// hidden); the placement stored when the window closes is that size.
TEST(EditorLayout, TemplateEditorStopsShrinkingWhereItsSizeRulesStillApply)
{
    forgedtest::Env env(0);
    ASSERT_TRUE(env.ok()) << env.why.toStdString();
    frmEditTemplate f;
    f.show();
    resizeTo(f, 11000, 8000);
    const QSize least = f.minimumSize();
    EXPECT_GE(tw(least.width()), 8600);
    EXPECT_GE(tw(least.height()), 4000);
    const QList<TemplateSize> tooSmall = {{8595, 8000}, {11000, 3990}, {5000, 2000}};
    for (const TemplateSize& s : tooSmall) {
        SCOPED_TRACE(QString("%1 x %2").arg(s.w).arg(s.h).toStdString());
        f.cboClass->show();
        resizeTo(f, s.w, s.h);
        EXPECT_FALSE(f.cboClass->isVisible());
        EXPECT_EQ(f.width(), std::max(least.width(), twipsToPixels(s.w)));
        EXPECT_EQ(f.height(), std::max(least.height(), twipsToPixels(s.h)));
        EXPECT_EQ(f.lastNormalPlacement().size(), QSize(tw(f.width()), tw(f.height())));
    }
    const QRect laidOut = f.lastNormalPlacement();
    f.reject();
    EXPECT_EQ(GetSetting("scrivforge.dll", "frmEditTemplate", "chld1Width").toInt(), laidOut.width());
    EXPECT_EQ(GetSetting("scrivforge.dll", "frmEditTemplate", "chld1Height").toInt(), laidOut.height());
}

struct FieldEditorSize {
    int w, h;          // asked for
    int wantW, wantH;  // after the smallest-size clamp
};

// The user field editor is never smaller than 10650 x 7635 twips; from there
// its parts stretch and move with the window.
TEST(EditorLayout, UserFieldEditorClampsItsSizeAndPlacesItsControls)
{
    forgedtest::Env env(0);
    ASSERT_TRUE(env.ok()) << env.why.toStdString();
    frmUsrFldEdit f;
    f.setLoadingField(true);
    f.setValues("DURATION", "FamilyPractice");
    f.setLoadingField(false);
    f.show();
    ASSERT_TRUE(f.tabFieldContents->isVisible());
    f.tabFieldContents->setCurrentIndex(1);
    QApplication::processEvents();
    const QList<FieldEditorSize> sizes = {
        {10650, 7635, 10650, 7635}, {14000, 9000, 14000, 9000}, {9000, 8000, 10650, 8000},
        {12000, 7000, 12000, 7635}, {5000, 3000, 10650, 7635},
    };
    int valueMargin = -1;
    for (const FieldEditorSize& s : sizes) {
        SCOPED_TRACE(QString("%1 x %2").arg(s.w).arg(s.h).toStdString());
        resizeTo(f, s.w, s.h);
        QApplication::processEvents();
        const int W = tw(f.width()), H = tw(f.height());
        EXPECT_TWIPS(W, s.wantW);
        EXPECT_TWIPS(H, s.wantH);
        EXPECT_TWIPS(box(f.tabFieldContents).width, W - 315);
        EXPECT_TWIPS(box(f.tabFieldContents).height, H - 3300);
        for (QPushButton* b : f.cmdMainButtons)
            EXPECT_TWIPS(box(b).left, W - 2100) << b->objectName().toStdString();
        EXPECT_TWIPS(box(f.TabStrip1).width, W - 2500);
        EXPECT_TWIPS(box(f.lblUserFieldNamePrompt).left, W / 2 - 3800);
        const int frameW = tw(f.fraTab(0)->width());
        for (QWidget* w : std::initializer_list<QWidget*>{f.txtDisplayText, f.cboDisplayText, f.txtUFDescription})
            EXPECT_TWIPS(box(w).width, frameW - 2250) << w->objectName().toStdString();
        const Box d = box(f.txtUFDescription);
        EXPECT_TWIPS(box(f.cmdCreateUF).left + box(f.cmdCreateUF).width, d.left + d.width - 1100);
        // The occurrence views share their frame's width; the value list keeps its margin to its frame.
        const int treeW = tw(f.treeUFOccurrencesInIns->width()), listW = tw(f.lstUFOccurrencesInUF->width());
        EXPECT_NEAR(treeW, listW, 2 * tol());
        EXPECT_GT(treeW + listW, tw(f.tabFieldContents->width()) * 8 / 10);
        f.tabFieldContents->setCurrentIndex(0);
        QApplication::processEvents();
        const int margin = tw(f.tabFieldContents->width()) - tw(f.lstValues->width());
        f.tabFieldContents->setCurrentIndex(1);
        if (valueMargin < 0)
            valueMargin = margin;
        EXPECT_NEAR(margin, valueMargin, 2 * tol());
        // Everything stays inside the window.
        EXPECT_LE(f.tabFieldContents->geometry().bottom(), f.clientArea()->height());
        EXPECT_LE(f.cmdMainButtons[0]->geometry().right(), f.clientArea()->width());
    }
}

// Opening restores the stored placement, kept on the screen and not below the smallest size.
TEST(EditorLayout, UserFieldEditorOpensWithinTheScreenAndAtLeastItsSmallestSize)
{
    forgedtest::Env env(0);
    ASSERT_TRUE(env.ok()) << env.why.toStdString();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    const int screenW = tw(avail.width()), screenH = tw(avail.height());
    struct Stored {
        const char *left, *top, *width, *height;
        int wantLeft, wantTop, wantW, wantH;
    };
    const QList<Stored> cases = {
        {"20000", "300", "9000", "7700", (screenW - 10650) / 2, 300, 10650, 7700},
        {"-15", "-1", "10800", "100000", (screenW - 10800) / 2, (screenH - 7635) / 2, 10800, 7635},
        {"450", "600", "11000", "8000", 450, 600, 11000, 8000},
    };
    for (const Stored& c : cases) {
        SCOPED_TRACE(c.left);
        SaveSetting("scrivforge.dll", "frmUsrFldEdit", "chld1Left", c.left);
        SaveSetting("scrivforge.dll", "frmUsrFldEdit", "chld1Top", c.top);
        SaveSetting("scrivforge.dll", "frmUsrFldEdit", "chld1Width", c.width);
        SaveSetting("scrivforge.dll", "frmUsrFldEdit", "chld1Height", c.height);
        frmUsrFldEdit f;
        f.setLoadingField(true);
        f.setValues("", "FamilyPractice");
        f.setLoadingField(false);
        EXPECT_TWIPS(tw(f.width()), c.wantW);
        EXPECT_TWIPS(tw(f.height()), c.wantH);
        EXPECT_TWIPS(tw(f.x()), c.wantLeft);
        EXPECT_TWIPS(tw(f.y()), c.wantTop);
    }
}

}  // namespace
