/*
 * Drives a PreviewControl through its public calls and checks what comes out: the display list of
 * its pages, its events, the files it writes and the pixels it paints. Lengths are twips, 1440 to
 * the inch and 20 to the point, and a text item's pos.y() is its baseline, so the top of its line
 * is pos.y() - ascent. Each test calls app() first, because a Qt widget needs the application
 * object. That object and the script of the ui layer belong to the whole process, so the tests
 * that set a script clear it at their end.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextStream>
#include <functional>
#include <limits>

#include "KzvFile.h"
#include "PreviewTestSupport.h"
#include "ui.h"
#include "wordproc.h"

using namespace preview;
using previewtest::app;

namespace {

// The words are numbered so that a lost, doubled or misplaced one shows when the text is put
// together again: words(3) gives "word0 word1 word2".
QString words(int n, const QString& seed = "word")
{
    QStringList w;
    for (int i = 0; i < n; ++i)
        w << QString("%1%2").arg(seed).arg(i);
    return w.join(' ');
}

// The pointers lead into the page passed in, so they hold only as long as the items of that page
// are left alone.
QList<const DisplayItem*> textItems(const Page& p)
{
    QList<const DisplayItem*> out;
    for (const DisplayItem& it : p.items)
        if (it.kind == DisplayItem::Text)
            out << &it;
    return out;
}

// Searches from page 1 on and stops at the first item that contains the text, so a longer text
// with the same part in it matches too. When nothing is found the result is null and *pageOut
// keeps its old value.
const DisplayItem* findText(const PreviewControl& vs, const QString& text, int* pageOut = nullptr)
{
    for (int p = 1; p <= vs.pageCount(); ++p)
        for (const DisplayItem& it : vs.page(p).items)
            if (it.kind == DisplayItem::Text && it.text.contains(text)) {
                if (pageOut)
                    *pageOut = p;
                return &it;
            }
    return nullptr;
}

QImage testPicture(int w, int h, QColor color = Qt::red)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    // 96 dots per inch are 96 / 0.0254 = 3780 dots per metre, rounded; at that density a picture
    // of 96 x 48 pixels is one inch wide and half an inch high.
    img.setDotsPerMeterX(qRound(96 / 0.0254));
    img.setDotsPerMeterY(qRound(96 / 0.0254));
    return img;
}

// A document of several pages with text, a styled heading, a table and a picture.
void writeSample(PreviewControl& vs)
{
    vs.setDocumentName("Sample exam");
    vs.startDoc();
    vs.setFontName("Arial");
    vs.setFontSize(14);
    vs.setFontBold(true);
    vs.setTextColor(QColor(0, 0, 200));
    vs.writeParagraph("Heading of the exam");
    vs.setFontSize(10);
    vs.setFontBold(false);
    vs.setTextColor(Qt::black);
    vs.writeParagraph(words(60));
    vs.setTableBorder(7);
    vs.drawTable("+<2000|+^3000;", "", "Left one|Centre one;Left two|Centre two;");
    // The rectangle is given by its edges. It is 1440 wide and 720 high, the same 2:1 shape as the
    // picture, and starts 100 twips below the table, so its height on the page depends on the text
    // above it.
    vs.setRect(1440, vs.currentY() + 100, 1440 + 1440, vs.currentY() + 100 + 720);
    vs.drawPicture(testPicture(96, 48));
    // Everything so far fits on one page, so this break makes the sample exactly two pages long;
    // several tests count on that number.
    vs.newPage();
    vs.writeParagraph("Second page text");
    vs.endDoc();
}

}  // namespace

TEST(PreviewEvents, OrderAndNestingOfPageEvents)
{
    app();
    PreviewControl vs;
    previewtest::EventLog log;
    // Qt calls the handlers of a signal in the order they were connected, so with the log attached
    // first "NewPage 1" is recorded before the letterhead for that page is written.
    log.attach(vs);
    // A letterhead written from inside the new-page event lands on the new page,
    // above the text that went on there.
    QObject::connect(&vs, &PreviewControl::NewPage, [&] {
        // The italic is set on the control itself and would stay on for whatever is written after
        // the event, so the handler puts the whole style back before it returns.
        const TextStyle saved = vs.textStyle();
        vs.setFontItalic(true);
        vs.writeParagraph(QString("Letterhead %1").arg(vs.currentPage()));
        vs.setTextStyle(saved);
    });
    vs.startDoc();
    // startDoc opens page 1 at once, which means the letterhead of the first page is already
    // written when the call returns.
    EXPECT_EQ(log.events, QStringList({"StartDoc", "NewPage 1"}));
    log.events.clear();
    // A paragraph longer than a page raises the page events inside the call.
    vs.writeParagraph(words(1500));
    ASSERT_GE(vs.pageCount(), 2);
    // The log asks for currentPage() inside the handler: during EndPage the page being finished is
    // still the current one, and only at NewPage has the number gone up.
    EXPECT_EQ(log.events.first(), "EndPage 1");
    EXPECT_EQ(log.events.at(1), "NewPage 2");
    log.events.clear();
    const int pages = vs.pageCount();
    vs.endDoc();
    // endDoc ends just the last page, since the others were ended as the text ran over them. With
    // three pages the log reads "EndPage 3", "EndDoc".
    EXPECT_EQ(log.events, QStringList({QString("EndPage %1").arg(pages), "EndDoc"}));
    EXPECT_FALSE(vs.isDocOpen());

    for (int p = 1; p <= vs.pageCount(); ++p) {
        const QList<const DisplayItem*> texts = textItems(vs.page(p));
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.first()->text, QString("Letterhead %1").arg(p));
        EXPECT_TRUE(texts.first()->style.italic);
        // The paragraph goes on in its own font after the letterhead.
        if (texts.size() > 1)
            EXPECT_FALSE(texts.at(1)->style.italic) << "page " << p;
    }
}

TEST(PreviewLayout, ParagraphsWrapInsideTheMarginsAndGoOnAtTheBottomMargin)
{
    app();
    // The second and third cases have margins that differ from side to side, so two sides mixed up
    // in the layout would put text outside the limits checked below.
    struct Case {
        int paper;
        double left, top, right, bottom;
        double fontSize;
    } cases[] = {
        {1, 1440, 1440, 1440, 1440, 10},
        {9, 720, 2160, 1800, 1080, 12},
        {5, 2000, 500, 500, 3000, 9},
    };
    for (const Case& c : cases) {
        PreviewControl vs;
        vs.setPaperSize(c.paper);
        vs.setMarginLeft(c.left);
        vs.setMarginTop(c.top);
        vs.setMarginRight(c.right);
        vs.setMarginBottom(c.bottom);
        vs.startDoc();
        vs.setFontSize(c.fontSize);
        vs.writeParagraph(words(1200));
        vs.endDoc();
        ASSERT_GE(vs.pageCount(), 2) << c.paper;
        QStringList all;
        for (int p = 1; p <= vs.pageCount(); ++p) {
            const Page& page = vs.page(p);
            EXPECT_EQ(page.size, paperSizeTwips(c.paper));
            // Positions start again at the top of each page, so the comparison of baselines starts
            // again as well; within a page the lines must go strictly downwards.
            double lastY = -1;
            for (const DisplayItem* t : textItems(page)) {
                // A wrapped line is an item of its own without the space it was broken at. Joining
                // the items with single spaces therefore has to give the written text back
                // exactly.
                all << t->text;
                EXPECT_GE(t->pos.x(), c.left - 0.01);
                EXPECT_LE(t->pos.x() + t->size.width(), page.size.width() - c.right + 0.5) << t->text.toStdString();
                const double top = t->pos.y() - t->ascent;
                EXPECT_GE(top, c.top - 0.01);
                EXPECT_LE(top + t->size.height(), page.size.height() - c.bottom + 0.01);
                EXPECT_GT(t->pos.y(), lastY);
                lastY = t->pos.y();
            }
        }
        // Nothing lost or doubled across the pages.
        EXPECT_EQ(all.join(' '), words(1200));
    }
}

TEST(PreviewLayout, AlignmentCodesPlaceTheLine)
{
    app();
    // Two codes lead to each place: 0 and 6 to the left, 1 and 7 to the centre, 2 and 8 to the
    // right.
    struct Case {
        int code;
        int where;  // 0 left, 1 centred, 2 right
    } cases[] = {{0, 0}, {6, 0}, {7, 1}, {8, 2}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        PreviewControl vs;
        vs.startDoc();
        vs.setTextAlign(c.code);
        vs.writeParagraph("Short line");
        vs.endDoc();
        const DisplayItem* t = findText(vs, "Short line");
        ASSERT_TRUE(t);
        const double left = vs.marginLeft();
        const double right = vs.pageWidth() - vs.marginRight();
        const double expected = c.where == 0   ? left
                                : c.where == 1 ? left + (right - left - t->size.width()) / 2
                                               : right - t->size.width();
        EXPECT_NEAR(t->pos.x(), expected, 0.5) << "code " << c.code;
    }
}

TEST(PreviewLayout, FontsColoursAndSpacingReachTheDisplayList)
{
    app();
    PreviewControl vs;
    vs.startDoc();
    struct Case {
        const char* text;
        const char* family;
        double size;
        bool bold, italic, underline;
        qint64 colorValue;  // red in the lowest byte
        QColor color;
    } cases[] = {
        {"Plain", "Arial", 10, false, false, false, 0x000000, QColor(0, 0, 0)},
        {"Bold red", "Arial", 12, true, false, false, 0x0000FF, QColor(255, 0, 0)},
        {"Italic blue", "Times New Roman", 9, false, true, false, 0xFF0000, QColor(0, 0, 255)},
        {"Underlined green", "Courier New", 14, false, false, true, 0x008000, QColor(0, 128, 0)},
    };
    // Each property is set again for each case, because the control keeps its style from one
    // paragraph to the next. With red in the lowest byte 0x0000FF has to come back as QColor(255,
    // 0, 0) and 0xFF0000 as blue; the green case, 0x80 = 128 in the middle byte, would look the
    // same in either order.
    for (const Case& c : cases) {
        vs.setFontName(c.family);
        vs.setFontSize(c.size);
        vs.setFontBold(c.bold);
        vs.setFontItalic(c.italic);
        vs.setFontUnderline(c.underline);
        vs.setTextColorValue(c.colorValue);
        EXPECT_EQ(vs.textColor(), c.color);
        EXPECT_EQ(vs.textColorValue(), c.colorValue);
        vs.writeParagraph(c.text);
    }
    vs.endDoc();
    // By now the control has the style of the last case, so these checks pass only if an item
    // holds the style that was current when it was written.
    for (const Case& c : cases) {
        const DisplayItem* t = findText(vs, c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->style.family, c.family);
        EXPECT_EQ(t->style.pointSize, c.size);
        EXPECT_EQ(t->style.bold, c.bold);
        EXPECT_EQ(t->style.italic, c.italic);
        EXPECT_EQ(t->style.underline, c.underline);
        EXPECT_EQ(t->style.color, c.color) << c.text;
    }

    // Spacing before and after moves the next paragraph by exactly that much.
    PreviewControl a;
    a.startDoc();
    a.setSpaceAfter("0pt");
    a.setSpaceBefore("0pt");
    a.writeParagraph("one");
    // With no spacing around the first paragraph, y0 is the lower edge of its line and the
    // distance from here belongs to the second paragraph alone.
    const double y0 = a.currentY();
    a.setSpaceBefore("12pt");
    a.setSpaceAfter("0.5in");
    a.writeParagraph("two");
    QFontMetricsF fm(a.textStyle().font());
    // 12pt is 12 * 20 = 240 twips and 0.5in is 720. The font height is added without any scaling,
    // so the font that the style hands out has to measure in twips.
    EXPECT_NEAR(a.currentY() - y0, 240 + fm.height() + 720, 1);
    const DisplayItem* two = findText(a, "two");
    ASSERT_TRUE(two);
    // The space before lies above the line and shows in the item's position; the space after shows
    // only in currentY().
    EXPECT_NEAR(two->pos.y() - two->ascent, y0 + 240, 0.5);
}

TEST(PreviewLayout, TextOutputKeepsThePositionAndLineEndsGoToTheLeftMargin)
{
    app();
    PreviewControl vs;
    vs.startDoc();
    vs.setCurrentX(3000);
    vs.setCurrentY(4000);
    vs.writeText("Name:");
    const double afterName = vs.currentX();
    EXPECT_GT(afterName, 3000);
    // The current position is the top of the line and not its baseline, and text output without a
    // line end moves it only sideways.
    EXPECT_EQ(vs.currentY(), 4000);
    vs.writeText(" Smith\r");
    // The line end goes back to the left margin, not to 3000 where the line was begun.
    EXPECT_EQ(vs.currentX(), vs.marginLeft());
    EXPECT_GT(vs.currentY(), 4000);
    vs.writeText("next line");
    vs.endDoc();
    const DisplayItem* name = findText(vs, "Name:");
    const DisplayItem* smith = findText(vs, "Smith");
    const DisplayItem* next = findText(vs, "next line");
    ASSERT_TRUE(name && smith && next);
    EXPECT_EQ(name->pos.x(), 3000);
    // The second item keeps its leading space, so it is the space and not the "S" that stands
    // where "Name:" ended.
    EXPECT_NEAR(smith->pos.x(), afterName, 0.01);
    EXPECT_EQ(smith->pos.y(), name->pos.y());
    EXPECT_EQ(next->pos.x(), vs.marginLeft());
    EXPECT_NEAR(next->pos.y() - next->ascent, 4000 + name->size.height(), 0.5);
}

TEST(PreviewLayout, AParagraphAfterUnendedTextOutputStartsBelowIt)
{
    app();
    PreviewControl vs;
    vs.startDoc();
    vs.writeText("Dangling text");
    vs.writeParagraph("Paragraph");
    vs.endDoc();
    const DisplayItem* text = findText(vs, "Dangling text");
    const DisplayItem* para = findText(vs, "Paragraph");
    ASSERT_TRUE(text && para);
    // Text output leaves currentY() at the top of its own line. The paragraph has to go down by
    // the height of that line first, or it would be written over the text.
    EXPECT_GE(para->pos.y() - para->ascent, text->pos.y() - text->ascent + text->size.height() - 0.01);
}

TEST(PreviewLayout, MeasuringMatchesWhatIsWrittenAndRaisesNoEvents)
{
    app();
    PreviewControl vs;
    previewtest::EventLog log;
    log.attach(vs);
    // Set before startDoc and used by the measuring as well as the writing, so the two heights
    // agree only if opening the document leaves the font size alone.
    vs.setFontSize(11);
    const QString text = words(200);
    vs.measureParagraph(text);
    // Read at once, because the next measuring call replaces the measured width and height.
    const double measured = vs.measuredHeight();
    vs.measureText("Caption:");
    EXPECT_GT(vs.measuredWidth(), 0);
    EXPECT_NEAR(vs.measuredHeight(), QFontMetricsF(vs.textStyle().font()).height(), 1);
    vs.measureTable("<1000|>1000;", "a|b;c|d;e|f;");
    // The width of a table is the sum of its columns, 1000 + 1000, whatever the cells hold.
    EXPECT_EQ(vs.measuredWidth(), 2000);
    const double tableHeight = vs.measuredHeight();
    EXPECT_TRUE(log.events.isEmpty());

    vs.startDoc();
    const double y0 = vs.currentY();
    vs.writeParagraph(text);
    // The measured height is the full distance by which writing the same text moves currentY().
    EXPECT_NEAR(vs.currentY() - y0, measured, 0.5);
    const double y1 = vs.currentY();
    int cells = 0;
    // Connected only after the measuring, so the count covers drawTable alone: three rows of two
    // cells, one call for a cell.
    QObject::connect(&vs, &PreviewControl::TableCell, [&](int, int, QString&, bool&) { ++cells; });
    vs.drawTable("<1000|>1000;", "", "a|b;c|d;e|f;");
    EXPECT_NEAR(vs.currentY() - y1, tableHeight, 0.5);
    EXPECT_EQ(cells, 6);
    vs.endDoc();
}

TEST(PreviewTables, CellsFollowTheFormatAndTheHandlersFont)
{
    app();
    PreviewControl vs;
    vs.startDoc();
    vs.setTableBorder(7);
    QStringList seen;
    QObject::connect(&vs, &PreviewControl::TableCell, [&](int row, int col, QString& text, bool& wrap) {
        // The values are noted as they arrive, before the handler changes them. No column has the
        // "+" flag, so wrap is 0 for each cell, even though the handler turned it on for the cell
        // before: a change holds for one cell only.
        seen << QString("%1,%2,%3,%4").arg(row).arg(col).arg(text).arg(wrap);
        // The cell is drawn in the style the control has when the handler returns. The style stays
        // on afterwards, so the second row has to turn the bold off again; rows and columns count
        // from 1.
        vs.setFontBold(row == 1);
        if (text == "change me")
            text = "changed";
        wrap = true;
    });
    const double y0 = vs.currentY();
    vs.drawTable("<1500.5|^2000|>2500;", "", "Head A|Head B|Head C;left|change me|right;");
    vs.endDoc();
    EXPECT_EQ(seen, QStringList({"1,1,Head A,0", "1,2,Head B,0", "1,3,Head C,0", "2,1,left,0", "2,2,change me,0",
                                 "2,3,right,0"}));
    // Columns are set side by side from the left margin: the second starts at 1500.5 and the third
    // at 1500.5 + 2000 = 3500.5. The half twip from the format has to survive the sum.
    const double left = vs.marginLeft();
    struct Cell {
        const char* text;
        double colLeft, colWidth;
        int align;
        bool bold;
    } cells[] = {
        {"Head A", left, 1500.5, 0, true},
        {"Head B", left + 1500.5, 2000, 1, true},
        {"Head C", left + 3500.5, 2500, 2, true},
        {"left", left, 1500.5, 0, false},
        {"changed", left + 1500.5, 2000, 1, false},
        {"right", left + 3500.5, 2500, 2, false},
    };
    for (const Cell& c : cells) {
        const DisplayItem* t = findText(vs, c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->style.bold, c.bold) << c.text;
        EXPECT_GE(t->pos.x(), c.colLeft);
        EXPECT_LE(t->pos.x() + t->size.width(), c.colLeft + c.colWidth);
        // Left and right cells are checked only by the half of the column their middle falls in,
        // so the space kept between text and border does not matter. This works because the texts
        // are much narrower than their columns.
        const double mid = t->pos.x() + t->size.width() / 2;
        if (c.align == 0)
            EXPECT_LT(mid, c.colLeft + c.colWidth / 2) << c.text;
        else if (c.align == 1)
            EXPECT_NEAR(mid, c.colLeft + c.colWidth / 2, 1) << c.text;
        else
            EXPECT_GT(mid, c.colLeft + c.colWidth / 2) << c.text;
    }
    EXPECT_EQ(findText(vs, "change me"), nullptr);
    // Border 7: a box round every cell.
    int boxes = 0;
    // Two rows of three cells give six rectangles, and none may start above the point where the
    // table was begun.
    for (const DisplayItem& it : vs.page(1).items)
        if (it.kind == DisplayItem::Rect) {
            ++boxes;
            EXPECT_GE(it.pos.y(), y0);
        }
    EXPECT_EQ(boxes, 6);
}

TEST(PreviewTables, WrappingColumnsAndWholeRowsOnTheNextPage)
{
    app();
    PreviewControl vs;
    vs.startDoc();
    // A wrapping column makes a tall cell; a plain one stays on one line.
    vs.drawTable("+<1200|<1200;", "", words(12, "w") + "|" + words(12, "n") + ";");
    // The words of the two cells start with "w" and "n", so the first letter of an item tells its
    // column. The wrapping cell gives one item for each of its lines, the other a single item.
    int wrapped = 0, plain = 0;
    for (const DisplayItem* t : textItems(vs.page(1))) {
        if (t->text.startsWith('w'))
            ++wrapped;
        if (t->text.startsWith('n'))
            ++plain;
    }
    EXPECT_GT(wrapped, 2);
    EXPECT_EQ(plain, 1);

    // Rows that do not fit go whole onto the next page.
    QString body;
    // arg() fills both places of %1 with the same number, and the line break inside the cell makes
    // each row two lines high. Even at 200 twips a line, 60 rows take 24000 twips, against 15840 -
    // 2880 = 12960 between the margins, so the table must break.
    for (int r = 0; r < 60; ++r)
        body += QString("row %1 line a\nrow %1 line b|x;").arg(r);
    vs.drawTable("+<3000|<1000;", "", body);
    vs.endDoc();
    ASSERT_GE(vs.pageCount(), 2);
    for (int r = 0; r < 60; ++r) {
        int pa = 0, pb = 0;
        ASSERT_TRUE(findText(vs, QString("row %1 line a").arg(r), &pa));
        ASSERT_TRUE(findText(vs, QString("row %1 line b").arg(r), &pb));
        // The two lines of a row are separate items, so a row cut in two by the page end would
        // show here as two different pages.
        EXPECT_EQ(pa, pb) << "row " << r;
    }
    for (int p = 1; p <= vs.pageCount(); ++p)
        for (const DisplayItem& it : vs.page(p).items)
            if (it.kind == DisplayItem::Rect || it.kind == DisplayItem::Text)
                EXPECT_LE(it.kind == DisplayItem::Text ? it.pos.y() : it.pos.y() + it.size.height(),
                          vs.pageHeight() - vs.marginBottom() + 0.01);
}

TEST(PreviewValues, InvalidValuesFailWith380AndChangeNothing)
{
    app();
    PreviewControl vs;
    // One control serves all the cases, so a call that changed something would also upset the
    // cases after it. No document is started, and the table and picture cases rely on that: there
    // are still no pages and x2() is still 0.
    const struct Case {
        const char* what;
        std::function<void()> set;
        std::function<bool()> unchanged;
    } cases[] = {
        {"paper code", [&] { vs.setPaperSize(999); }, [&] { return vs.paperSize() == 1; }},
        {"negative margin", [&] { vs.setMarginLeft(-1); }, [&] { return vs.marginLeft() == 1440; }},
        {"margins past the paper", [&] { vs.setMarginRight(12240 - 1440); },
         [&] { return vs.marginRight() == 1440; }},
        {"top past the paper", [&] { vs.setMarginTop(20000); }, [&] { return vs.marginTop() == 1440; }},
        {"font size", [&] { vs.setFontSize(0); }, [&] { return vs.fontSize() == 10; }},
        {"font name", [&] { vs.setFontName(" "); }, [&] { return vs.fontName() == "Arial"; }},
        {"alignment", [&] { vs.setTextAlign(9); }, [&] { return vs.textAlign() == 6; }},
        {"colour", [&] { vs.setTextColorValue(0x1000000); }, [&] { return vs.textColorValue() == 0; }},
        {"spacing text", [&] { vs.setSpaceAfter(QString("lots")); }, [&] { return vs.spaceAfter() == 0; }},
        {"negative spacing", [&] { vs.setSpaceBefore(-5.0); }, [&] { return vs.spaceBefore() == 0; }},
        {"export format", [&] { vs.setExportFormat(2); }, [&] { return vs.exportFormat() == 0; }},
        {"table border", [&] { vs.setTableBorder(3); }, [&] { return vs.tableBorder() == 0; }},
        {"printer", [&] { vs.setPrinterName("No Such Printer 42"); }, [] { return true; }},
        {"copies", [&] { vs.setCopies(0); }, [&] { return vs.copies() == 1; }},
        {"zoom", [&] { vs.setZoom(5); }, [&] { return vs.zoom() == 100; }},
        {"page", [&] { vs.reopenPage(1); }, [] { return true; }},
        {"table format", [&] { vs.drawTable("<abc;", "", "x;"); }, [&] { return vs.pageCount() == 0; }},
        {"missing picture", [&] { vs.measurePicture(QImage()); }, [&] { return vs.x2() == 0; }},
        {"orientation", [&] { vs.setOrientation(3); }, [&] { return vs.orientation() == 1; }},
        {"dialog", [&] { vs.showDialog(4); }, [] { return true; }},
    };
    // Some values sit right at the limit. A right margin of 12240 - 1440 = 10800 and the left
    // margin of 1440 together take up the whole paper, which is refused although neither passes it
    // alone; 0x1000000 is one more than the largest colour, 0xFFFFFF.
    for (const Case& c : cases) {
        try {
            c.set();
            // Reached only when the call came back without throwing. ADD_FAILURE records the
            // failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const PreviewError& e) {
            EXPECT_EQ(e.number(), 380) << c.what;
        }
        EXPECT_TRUE(c.unchanged()) << c.what;
    }
    // Valid values of the same kinds go through.
    vs.setPaperSize(9);
    // A4 is 210 mm wide: 210 / 25.4 * 1440 = 11905.5, rounded to 11906.
    EXPECT_EQ(vs.pageWidth(), 11906);
    vs.setSpaceAfter(QString("6pt"));
    EXPECT_EQ(vs.spaceAfter(), 120);
    vs.setOrientation(2);
    // Width and height are those of the paper as it is turned, so landscape swaps them.
    EXPECT_GT(vs.pageWidth(), vs.pageHeight());
}

TEST(PreviewPages, ReopenedPagesTakeDrawingOverThemWithoutNewPages)
{
    app();
    PreviewControl vs;
    previewtest::EventLog log;
    log.attach(vs);
    vs.startDoc();
    vs.writeParagraph(words(1500));
    vs.endDoc();
    const int pages = vs.pageCount();
    ASSERT_GE(pages, 3);
    // Cleared after endDoc, so anything found in the log later was raised by the reopened pages.
    log.events.clear();
    for (int p = 2; p <= pages; ++p) {
        vs.reopenPage(p);
        vs.setCurrentX(0);
        // 360 twips is a quarter of an inch from the paper's edge and so above the top margin of
        // 1440, in the band the text of the document leaves free.
        vs.setCurrentY(360);
        vs.writeParagraph(QString("Page: %1").arg(p));
        vs.closePage();
    }
    EXPECT_EQ(vs.pageCount(), pages);
    EXPECT_TRUE(log.events.isEmpty());
    for (int p = 2; p <= pages; ++p) {
        int on = 0;
        // "Page: 2" is also part of "Page: 20", but the search starts at page 1 and comes to page
        // 2 first.
        ASSERT_TRUE(findText(vs, QString("Page: %1").arg(p), &on));
        EXPECT_EQ(on, p);
    }
}

TEST(PreviewPages, DiscardDropsTheDocument)
{
    app();
    PreviewControl vs;
    writeSample(vs);
    ASSERT_EQ(vs.pageCount(), 2);
    vs.killDoc();
    EXPECT_EQ(vs.pageCount(), 0);
    // Pages count from 1, so 0 says that no page is shown.
    EXPECT_EQ(vs.previewPage(), 0);
    EXPECT_FALSE(vs.isDocOpen());
}

TEST(PreviewOutput, PdfKeepsTheTextAtItsPlace)
{
    app();
    QTemporaryDir dir;
    PreviewControl vs;
    // 2160 and 1800 differ from the default of 1440 and from each other, so the heading's place
    // tells whether both margins were used, each on its own side.
    vs.setMarginLeft(2160);
    vs.setMarginTop(1800);
    writeSample(vs);
    const QString pdf = dir.filePath("sample.pdf");
    QString error;
    ASSERT_TRUE(vs.savePdf(pdf, &error)) << error.toStdString();
    const QList<previewtest::PdfWord> found = previewtest::pdfWords(pdf);
    // pdfWords gives an empty list when pdftotext cannot be started or fails, so the test also
    // stops here on a machine without that program.
    ASSERT_FALSE(found.isEmpty());
    // Every run of the display list is in the PDF as words, on its page, at its place.
    for (int p = 1; p <= vs.pageCount(); ++p) {
        for (const DisplayItem* t : textItems(vs.page(p))) {
            // The PDF is read word by word while an item can hold a whole line. The first word is
            // compared because its left edge is also the left edge of the item.
            const QString first = t->text.split(' ').first();
            bool matched = false;
            for (const previewtest::PdfWord& w : found) {
                if (w.page != p || w.text != first)
                    continue;
                // 30 twips is 1.5 points. Up and down the word's box only has to overlap the
                // stretch from the top of the line to 40 twips below the baseline, as the box read
                // from the PDF need not use the same ascent.
                if (std::abs(w.xMin - t->pos.x()) < 30 && w.yMax > t->pos.y() - t->ascent &&
                    w.yMin < t->pos.y() + 40)
                    matched = true;
            }
            EXPECT_TRUE(matched) << "page " << p << ": " << t->text.toStdString();
        }
    }
    // The heading starts at the left margin and the top margin.
    const previewtest::PdfWord* heading = nullptr;
    // The pointer leads into found, so that list must stay as it is until the last check on the
    // heading.
    for (const auto& w : found)
        if (w.text == "Heading")
            heading = &w;
    ASSERT_TRUE(heading);
    EXPECT_NEAR(heading->xMin, 2160, 30);
    EXPECT_NEAR(heading->yMin, 1800, 120);
    EXPECT_EQ(heading->page, 1);
}

TEST(PreviewOutput, KzvRoundTripGivesTheSamePages)
{
    app();
    QTemporaryDir dir;
    PreviewControl vs;
    // A new control starts with paper 1, so the 5 read back at the end can only have come from the
    // file.
    vs.setPaperSize(5);
    writeSample(vs);
    const QString path = dir.filePath("copy.kzv");
    QString error;
    ASSERT_TRUE(vs.saveDoc(path, &error)) << error.toStdString();

    PreviewControl back;
    ASSERT_TRUE(back.loadDoc(path, &error)) << error.toStdString();
    ASSERT_EQ(back.pageCount(), vs.pageCount());
    for (int p = 1; p <= vs.pageCount(); ++p)
        EXPECT_TRUE(back.page(p) == vs.page(p)) << "page " << p;
    EXPECT_EQ(back.documentName(), "Sample exam");
    EXPECT_EQ(back.paperSize(), 5);
    EXPECT_EQ(back.previewPage(), 1);
    // The picture came back as a picture.
    bool picture = false;
    // The point (5, 5) lies well inside the 96 x 48 picture. Comparing with pure red asks for a
    // picture stored without loss.
    for (const DisplayItem& it : back.page(1).items)
        picture = picture || (it.kind == DisplayItem::Picture && it.image.pixelColor(5, 5) == QColor(Qt::red));
    EXPECT_TRUE(picture);
    // And it draws the same.
    EXPECT_EQ(back.pageImage(1, 72), vs.pageImage(1, 72));
}

TEST(PreviewOutput, DamagedOrNewerKzvFilesAreRefusedAndTheShownPagesStay)
{
    app();
    QTemporaryDir dir;
    PreviewControl source;
    writeSample(source);
    const QString good = dir.filePath("good.kzv");
    ASSERT_TRUE(source.saveDoc(good));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    const int magic = int(qstrlen(KzvFile::magic()));

    // Writes a changed copy of the good file and returns its path; bytes itself stays as it was,
    // so the variants do not add up. The file is closed when out goes out of scope, which is
    // before any case loads it.
    auto variant = [&](const char* name, std::function<void(QByteArray&)> change) {
        QByteArray b = bytes;
        change(b);
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(b);
        return path;
    };
    // XOR with 0x55 changes a byte whatever its value, so the flipped file is sure to differ.
    // Raising the fourth byte after the magic text by one has to be read as a higher version, and
    // a file with no bytes fails at the magic text already.
    const struct Case {
        QString path;
        const char* message;
    } cases[] = {
        {variant("flipped.kzv", [&](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x55); }),
         "damaged"},
        {variant("cut.kzv", [&](QByteArray& b) { b.chop(b.size() / 3); }), "damaged"},
        {variant("newer.kzv", [&](QByteArray& b) { b[magic + 3] = char(b[magic + 3] + 1); }), "newer version"},
        {variant("other.kzv", [&](QByteArray& b) { b[0] = 'X'; }), "not a preview document"},
        {variant("empty.kzv", [&](QByteArray& b) { b.clear(); }), "not a preview document"},
    };
    for (const Case& c : cases) {
        PreviewControl vs;
        // A finished document is on show before the load, so that a refused file can be seen to
        // leave it untouched.
        vs.startDoc();
        vs.writeParagraph("shown before");
        vs.endDoc();
        QString error;
        EXPECT_FALSE(vs.loadDoc(c.path, &error)) << c.path.toStdString();
        EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
        ASSERT_EQ(vs.pageCount(), 1);
        EXPECT_EQ(vs.page(1).texts(), QStringList({"shown before"}));
    }
}

// A file whose checksum holds but whose sizes no page can have (written by a
// faulty program, or made by hand) is refused as damaged; what was shown stays.
TEST(PreviewOutput, KzvFilesWithImpossibleSizesOrMarginsAreRefusedAsDamaged)
{
    app();
    QTemporaryDir dir;
    PreviewControl source;
    writeSample(source);
    KzvDocument base;
    base.name = "Sample exam";
    base.pageSize = source.page(1).size;
    for (int p = 1; p <= source.pageCount(); ++p)
        base.pages << source.page(p);
    // Comparisons such as "nan <= 0" and "nan > limit" are false, so a range test written that way
    // lets NaN through. That is why it has cases beside the plainly wrong sizes.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The first case changes nothing and must load. It shows that the base document is good, so
    // that the other refusals come from the one value that was changed.
    const struct Case {
        const char* name;
        std::function<void(KzvDocument&)> change;
        bool refused;
    } cases[] = {
        {"as written", [](KzvDocument&) {}, false},
        {"a page of 1e12 twips", [](KzvDocument& d) { d.pages[0].size = QSizeF(1e12, 1e12); }, true},
        {"a page as wide as NaN", [&](KzvDocument& d) { d.pages[0].size.setWidth(nan); }, true},
        {"a page of no height", [](KzvDocument& d) { d.pages[1].size.setHeight(0); }, true},
        {"a page of negative width", [](KzvDocument& d) { d.pages[0].size.setWidth(-12240); }, true},
        {"the document's page size 1e12", [](KzvDocument& d) { d.pageSize = QSizeF(1e12, 15840); }, true},
        {"the document's page size NaN", [&](KzvDocument& d) { d.pageSize = QSizeF(nan, nan); }, true},
        {"a left margin of 1e12", [](KzvDocument& d) { d.pages[0].marginLeft = 1e12; }, true},
        {"a top margin of NaN", [&](KzvDocument& d) { d.pages[0].marginTop = nan; }, true},
        {"an infinite bottom margin", [&](KzvDocument& d) { d.pages[1].marginBottom = inf; }, true},
        {"a negative right margin", [](KzvDocument& d) { d.pages[0].marginRight = -5; }, true},
        {"margins that leave no page", [](KzvDocument& d) { d.pages[0].marginLeft = d.pages[0].size.width() / 2;
                                                            // On Letter the two halves are 6120 + 6120 = 12240:
                                                            // each margin is inside the paper, but nothing is
                                                            // left between them.
                                                            d.pages[0].marginRight = d.pages[0].size.width() / 2; },
         true},
        {"a text at NaN", [&](KzvDocument& d) { d.pages[0].items[0].pos.setX(nan); }, true},
        {"an infinitely large item", [&](KzvDocument& d) { d.pages[0].items[0].size.setHeight(inf); }, true},
    };
    for (const Case& c : cases) {
        KzvDocument doc = base;
        // The cases change pages[1] and items[0] directly, so both must exist before the change is
        // made.
        ASSERT_GE(doc.pages.size(), 2);
        ASSERT_FALSE(doc.pages[0].items.isEmpty());
        c.change(doc);
        // The name is the same for all cases because the expected message holds it, without its
        // folder; each save replaces the file before.
        const QString path = dir.filePath("case.kzv");
        QString error;
        // Saving has to accept the impossible values and give them a good checksum, or the load
        // below would be refused for another reason.
        ASSERT_TRUE(KzvFile::save(path, doc, &error)) << c.name;
        PreviewControl vs;
        vs.startDoc();
        vs.writeParagraph("shown before");
        vs.endDoc();
        EXPECT_EQ(vs.loadDoc(path, &error), !c.refused) << c.name;
        if (c.refused) {
            EXPECT_EQ(error, "The file case.kzv is damaged and cannot be opened.") << c.name;
            ASSERT_EQ(vs.pageCount(), 1) << c.name;
            EXPECT_EQ(vs.page(1).texts(), QStringList({"shown before"})) << c.name;
        } else {
            EXPECT_EQ(vs.pageCount(), source.pageCount()) << c.name;
        }
    }
}

TEST(PreviewOutput, ExportsHoldTheTextWrittenWhileTheDocumentIsOpen)
{
    app();
    QTemporaryDir dir;
    const QString html = dir.filePath("tmp.html");
    const QString doc = dir.filePath("tmp.doc");
    for (int format : {PreviewControl::ExportHtml, PreviewControl::ExportWordDoc}) {
        PreviewControl vs;
        // Format and file are set before writeSample, because the export collects the text from
        // startDoc on.
        vs.setExportFormat(format);
        vs.setExportFile(format == PreviewControl::ExportHtml ? html : doc);
        writeSample(vs);
        // Drawing over a finished page is not part of the export.
        vs.reopenPage(2);
        vs.writeParagraph("Drawn later");
        vs.closePage();
        EXPECT_TRUE(vs.exportError().isEmpty()) << vs.exportError().toStdString();
        QString text;
        if (format == PreviewControl::ExportHtml) {
            QFile f(html);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(f.readAll());
            EXPECT_TRUE(source.contains("data:image/png;base64,"));
            EXPECT_FALSE(source.contains("src=\"file:")) << "self-contained";
            // Qt's own HTML reader stands in for a browser: what it makes of the source is the
            // text a reader of the page would see.
            QTextDocument td;
            td.setHtml(source);
            text = td.toPlainText();
            // The picture is readable from the page itself.
            bool image = false;
            // Pictures have no text of their own, so they are found by going through the fragments
            // of each block and looking for an image format.
            for (QTextBlock b = td.begin(); b != td.end(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().isImageFormat()) {
                        const QString name = it.fragment().charFormat().toImageFormat().name();
                        // The resource may come back as a decoded image or as the bytes of the
                        // file, and either will do. A QVariant without an image gives a null
                        // QImage, whose pixels are never red.
                        const QVariant res = td.resource(QTextDocument::ImageResource, QUrl(name));
                        image = image || res.value<QImage>().pixelColor(2, 2) == QColor(Qt::red) ||
                                (res.canConvert<QByteArray>() && !res.toByteArray().isEmpty());
                    }
            EXPECT_TRUE(image);
            EXPECT_TRUE(source.contains("font-weight:bold"));
            // The heading was written in QColor(0, 0, 200), and 200 is c8 in hexadecimal.
            EXPECT_TRUE(source.contains("color:#0000c8"));
        } else {
            QString error;
            ASSERT_TRUE(wordproc::readPlainText(doc, text, &error)) << error.toStdString();
            QFile f(doc);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The plain text read above shows neither pictures nor page breaks, so these are
            // looked for in the RTF source that the .doc file holds.
            const QByteArray rtf = f.readAll();
            EXPECT_TRUE(rtf.contains("\\pngblip")) << "the picture goes with the text";
            EXPECT_TRUE(rtf.contains("\\page")) << "and so does the page break";
        }
        // word0 and word59 are the first and last word of the body paragraph, so a text cut short
        // at either end is noticed.
        for (const char* expected : {"Heading of the exam", "word0", "word59", "Left one", "Centre two",
                                     "Second page text"})
            EXPECT_TRUE(text.contains(expected)) << format << " " << expected;
        EXPECT_FALSE(text.contains("Drawn later")) << format;
    }
}

TEST(PreviewOutput, ExportFailureIsReportedNotThrown)
{
    app();
    PreviewControl vs;
    vs.setExportFormat(PreviewControl::ExportHtml);
    vs.setExportFile("/nonexistent-folder-xyz/tmp.html");
    writeSample(vs);
    EXPECT_FALSE(vs.exportError().isEmpty());
    // A failed export leaves the document itself whole: no exception passed through writeSample,
    // and both pages are there.
    EXPECT_EQ(vs.pageCount(), 2);
}

TEST(PreviewOutput, PageImageHasThePaperSizeAndTheInk)
{
    app();
    PreviewControl vs;
    writeSample(vs);
    const QImage img = vs.pageImage(1, 100);
    // Letter is 12240 / 1440 = 8.5 inches by 11, at 100 dots per inch 850 x 1100 pixels.
    EXPECT_EQ(img.size(), QSize(850, 1100));
    // The picture drawn at one inch from the left, below the table.
    bool red = false;
    // Column 120 is 1.2 inches from the left, inside the picture, which reaches from 1 to 2
    // inches. The picture is 50 pixels high at this density, so looking at every second row cannot
    // miss it.
    for (int y = 0; y < img.height() && !red; y += 2)
        red = img.pixelColor(120, y) == QColor(Qt::red);
    EXPECT_TRUE(red);
}

TEST(PreviewWidget, PagingAndZoomOffscreen)
{
    app();
    PreviewControl vs;
    vs.resize(600, 700);
    vs.show();
    QSignalSpy pages(&vs, &PreviewControl::previewPageChanged);
    QSignalSpy zooms(&vs, &PreviewControl::zoomChanged);
    // An empty page with its margins first.
    const QImage empty = vs.grab().toImage();
    bool marked = false;
    for (int x = 0; x < empty.width() && !marked; ++x)
        for (int y = 0; y < empty.height() && !marked; ++y)
            marked = empty.pixelColor(x, y) == QColor(0, 0, 255);
    EXPECT_TRUE(marked) << "margins marked on the empty page";

    vs.startDoc();
    vs.writeParagraph(words(1500));
    vs.endDoc();
    ASSERT_GE(vs.pageCount(), 3);
    // Writing ended on the last page, but the finished document is shown from its first.
    EXPECT_EQ(vs.previewPage(), 1);
    const QImage first = vs.grab().toImage();
    QTest::keyClick(&vs, Qt::Key_PageDown);
    EXPECT_EQ(vs.previewPage(), 2);
    EXPECT_NE(vs.grab().toImage(), first);
    QTest::keyClick(&vs, Qt::Key_End);
    EXPECT_EQ(vs.previewPage(), vs.pageCount());
    QTest::keyClick(&vs, Qt::Key_PageDown);
    // PageDown on the last page stays there and does not go round to the first.
    EXPECT_EQ(vs.previewPage(), vs.pageCount());
    QTest::keyClick(&vs, Qt::Key_Home);
    EXPECT_EQ(vs.previewPage(), 1);
    // Coming back to the page gives the same pixels as before, so the place of the view within the
    // page is restored as well.
    EXPECT_EQ(vs.grab().toImage(), first);
    // PageDown, End and Home each changed the page. More signals are allowed, since the appearance
    // of page 1 may have raised some too.
    ASSERT_GE(pages.count(), 3);
    EXPECT_EQ(pages.last().at(0).toInt(), 1);

    vs.setZoom(50);
    const QImage small = vs.grab().toImage();
    QTest::keyClick(&vs, Qt::Key_Plus);
    // One press of Plus adds ten to the zoom; with the call of setZoom before it that makes the
    // two signals counted next.
    EXPECT_EQ(vs.zoom(), 60);
    ASSERT_EQ(zooms.count(), 2);
    EXPECT_EQ(zooms.at(0).at(0).toInt(), 50);
    // The page's white area grows with the zoom.
    auto whiteWidth = [](const QImage& img) {
        int n = 0;
        // Row 20 crosses the page in its top margin, where no text interrupts the white: at 50 %
        // and 96 dots per inch that margin is 48 pixels high.
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, 20) == QColor(Qt::white) ? 1 : 0;
        return n;
    };
    const QImage larger = vs.grab().toImage();
    EXPECT_GT(whiteWidth(larger), whiteWidth(small));
    // 60 / 50 = 1.2, with some room for the rounding to whole pixels.
    EXPECT_NEAR(double(whiteWidth(larger)) / whiteWidth(small), 1.2, 0.05);
}

namespace {
// The bounding box of the viewport's pixels of one colour.
QRect pixelsOf(PreviewControl& vs, const QColor& color)
{
    // Only the viewport is grabbed, without frame and scroll bars, so the pixels have the
    // coordinates that viewToPage expects. Without a match the box stays null, which callers test
    // with isEmpty().
    const QImage img = vs.viewport()->grab().toImage();
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == color)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The page rectangle (twips) that a box of pixels of the view covers.
QRectF pageRectOf(const PreviewControl& vs, const QRect& pixels)
{
    // bottomRight() of a QRect is the last pixel inside it. One more each way gives the outer
    // edge: pixels 10 to 19 end at 20.
    return QRectF(vs.viewToPage(pixels.topLeft()), vs.viewToPage(pixels.bottomRight() + QPoint(1, 1)));
}

void wheel(PreviewControl& vs, QPoint angleDelta, Qt::KeyboardModifiers modifiers)
{
    const QPointF at = vs.viewport()->rect().center();
    // An angle of 120 is one notch of a common wheel, negative towards the user. The pixel delta
    // is left empty so that only the angle can count, and sendEvent returns after the event is
    // handled, so the bars can be read at once.
    QWheelEvent e(at, vs.viewport()->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(vs.viewport(), &e);
}

// Whether every part of the page can be brought into the view.
void expectEveryPartReachable(PreviewControl& vs)
{
    const QSize content = vs.paintedContentSize(), view = vs.viewport()->size();
    for (QScrollBar* bar : {vs.horizontalScrollBar(), vs.verticalScrollBar()}) {
        const bool across = bar == vs.horizontalScrollBar();
        SCOPED_TRACE(across ? "across" : "down");
        // What sticks out of the view is what the bar has to cover: content 1400 wide in a view of
        // 600 needs 800. For content that fits the number is negative and a range of 0 is enough.
        const int need = across ? content.width() - view.width() : content.height() - view.height();
        EXPECT_GE(bar->maximum(), need);
        EXPECT_EQ(bar->isVisible(), bar->maximum() > 0);
        // At each end the page's edge on that side is in view.
        bar->setValue(0);
        const QRectF start = vs.pageArea();
        EXPECT_GE(across ? start.left() : start.top(), 0);
        bar->setValue(bar->maximum());
        const QRectF end = vs.pageArea();
        EXPECT_LE(across ? end.right() : end.bottom(), across ? view.width() : view.height());
        // Both bars are left at the start, and the caller goes on from there.
        bar->setValue(0);
    }
}
}  // namespace

// A Letter page at 168 % in a view 600 pixels wide is about 1,370 pixels wide:
// a scroll bar, the arrow keys and the wheel (sideways with Shift) bring every
// part of it into view at that zoom, and a point of the view still names the
// page point painted there.
TEST(PreviewWidget, AWidePageScrollsToEveryPartAtItsZoom)
{
    app();
    PreviewControl vs;
    vs.resize(600, 500);
    vs.show();
    // Sizes of the viewport and the bars are settled only when the window is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&vs));
    vs.setZoom(168);
    const double w = vs.pageWidth();
    const QRectF blue(1440, 2880, 1440, 720);       // near the left edge
    const QRectF red(w - 2160, 2880, 1440, 720);    // its right side half an inch from the right edge
    vs.startDoc();
    vs.setRect(blue.left(), blue.top(), blue.right(), blue.bottom());
    vs.drawPicture(testPicture(8, 8, Qt::blue));
    vs.setRect(red.left(), red.top(), red.right(), red.bottom());
    vs.drawPicture(testPicture(8, 8, Qt::red));
    vs.endDoc();
    QApplication::processEvents();
    QScrollBar* h = vs.horizontalScrollBar();
    QScrollBar* v = vs.verticalScrollBar();
    EXPECT_GT(vs.paintedContentSize().width(), 1300);
    ASSERT_TRUE(h->isVisible());
    expectEveryPartReachable(vs);

    // A pixel's page point is one inch of twips per 96 * 1.68 pixels.
    const double pixel = 1440 / (vs.logicalDpiX() * 1.68);
    const auto expectPainted = [&](const QColor& color, const QRectF& where) {
        // The block must be in view as a whole, or its box would end at the edge of the view and
        // not at the edge of the block.
        const QRect px = pixelsOf(vs, color);
        ASSERT_FALSE(px.isEmpty());
        const QRectF onPage = pageRectOf(vs, px);
        EXPECT_NEAR(onPage.left(), where.left(), 2 * pixel);
        EXPECT_NEAR(onPage.top(), where.top(), 2 * pixel);
        EXPECT_NEAR(onPage.right(), where.right(), 2 * pixel);
        EXPECT_NEAR(onPage.bottom(), where.bottom(), 2 * pixel);
    };
    expectPainted(Qt::blue, blue);
    // The red block starts 10080 twips or 7 inches from the left, about 1129 pixels at this zoom,
    // far beyond a view of 600.
    EXPECT_TRUE(pixelsOf(vs, Qt::red).isEmpty()) << "right of the view at first";

    // The Right key to the end of the bar: the page's right edge and the red block in view.
    vs.setFocus();
    // The limit of 100 presses makes a key that does nothing fail the next check and not hang the
    // test; at 40 pixels a press about twenty are needed.
    for (int i = 0; i < 100 && h->value() < h->maximum(); ++i)
        QTest::keyClick(&vs, Qt::Key_Right);
    EXPECT_EQ(h->value(), h->maximum());
    EXPECT_LE(vs.pageArea().right(), vs.viewport()->width());
    expectPainted(Qt::red, red);
    EXPECT_TRUE(pixelsOf(vs, Qt::blue).isEmpty()) << "left of the view now";

    // Each way of moving the view, from the middle of both ranges.
    const struct {
        const char* name;
        std::function<void()> act;
        int across, down;
    } moves[] = {
        {"Left key", [&] { QTest::keyClick(&vs, Qt::Key_Left); }, -40, 0},
        {"Right key", [&] { QTest::keyClick(&vs, Qt::Key_Right); }, 40, 0},
        {"Down key", [&] { QTest::keyClick(&vs, Qt::Key_Down); }, 0, 40},
        {"Up key", [&] { QTest::keyClick(&vs, Qt::Key_Up); }, 0, -40},
        {"Shift+wheel towards the user", [&] { wheel(vs, {0, -120}, Qt::ShiftModifier); }, 40, 0},
        {"Shift+wheel away", [&] { wheel(vs, {0, 240}, Qt::ShiftModifier); }, -80, 0},
        {"sideways wheel", [&] { wheel(vs, {-120, 0}, Qt::NoModifier); }, 40, 0},
        {"wheel towards the user", [&] { wheel(vs, {0, -120}, Qt::NoModifier); }, 0, 40},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        // From the middle there is room for the largest step, 80, in both directions, so no move
        // is cut off at the end of a bar.
        h->setValue(h->maximum() / 2);
        v->setValue(v->maximum() / 2);
        const QPoint at = vs.pageToView(red.center()).toPoint();
        m.act();
        EXPECT_EQ(h->value(), h->maximum() / 2 + m.across);
        EXPECT_EQ(v->value(), v->maximum() / 2 + m.down);
        // What was under a point of the view moved with the page.
        EXPECT_EQ(vs.pageToView(red.center()).toPoint(), at - QPoint(m.across, m.down));
    }
    EXPECT_EQ(vs.zoom(), 168);
}

// Whatever the zoom and the size of the view, every part of the page can be
// reached; a page narrower than the view stands centred with no bar across.
TEST(PreviewWidget, EveryZoomReachesTheWholePageAndANarrowPageIsCentred)
{
    app();
    PreviewControl vs;
    vs.resize(600, 500);
    vs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&vs));
    // At 96 dots per inch Letter is 816 pixels wide at 100 %. At 60 % that is 490 and fits a view
    // of 600, at 80 % it is 653 and needs the bar, and at 168 % the 1371 pixels fit again once the
    // view is 1500 wide.
    const struct {
        int zoom;
        QSize view;
        bool across;
    } cases[] = {{50, {600, 500}, false},  {60, {600, 500}, false},  {80, {600, 500}, true},
                 {168, {600, 500}, true},  {168, {1500, 900}, false}, {300, {400, 300}, true},
                 {10, {200, 150}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoom) + "% in " + std::to_string(c.view.width()) + "x" +
                     std::to_string(c.view.height()));
        vs.resize(c.view);
        vs.setZoom(c.zoom);
        QApplication::processEvents();
        EXPECT_EQ(vs.horizontalScrollBar()->isVisible(), c.across);
        expectEveryPartReachable(vs);
        if (!c.across) {
            const QRectF area = vs.pageArea();
            // The gap on the left must equal the gap on the right; one pixel is allowed for a
            // remainder that cannot be halved.
            EXPECT_LE(std::abs(area.left() - (vs.viewport()->width() - area.right())), 1.0);
        }
    }
}

// Zoomed to fit, the whole page shows at every size the layout gives the
// view, from its first show on, also after its paper turns; a zoom that is
// set ends the fitting.
TEST(PreviewWidget, ZoomToFitShowsTheWholePageAtEverySize)
{
    app();
    // On the second page of a stack, as a wizard's step shows it: laid out
    // only when that page is brought up.
    QStackedWidget frame;
    frame.addWidget(new QWidget);
    auto* step = new QWidget;
    auto* lay = new QHBoxLayout(step);
    auto* vs = new PreviewControl(step);
    // Asked for before the control has a size from any layout, so the fitting has to be worked out
    // again when the real size arrives.
    vs->setZoomToFit(true);
    lay->addWidget(vs);
    frame.addWidget(step);
    frame.resize(330, 270);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.setCurrentIndex(1);
    const auto expectWhole = [&] {
        QApplication::processEvents();
        const QRectF view = QRectF(vs->viewport()->rect());
        const QRectF area = vs->pageArea();
        EXPECT_TRUE(view.contains(area)) << area.width() << "x" << area.height() << " in " << view.width() << "x"
                                         << view.height();
        EXPECT_FALSE(vs->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(vs->verticalScrollBar()->isVisible());
        // As large as fits: one side fills the view but for the ground round
        // it and the rounding to a whole percent.
        EXPECT_TRUE(area.width() > view.width() - 36 || area.height() > view.height() - 36);
    };
    // The sizes make each side the limit in turn. At 96 dots per inch the page is 816 x 1056
    // pixels at 100 %, so its height decides in 800 x 300 and its width in 300 x 900; the first
    // size returns at the end, after larger ones.
    for (QSize size : {QSize(330, 270), QSize(160, 200), QSize(800, 300), QSize(300, 900), QSize(330, 270)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        frame.resize(size);
        expectWhole();
    }
    // Turning the paper changes the shape of the page but not the size of the view, so the fitting
    // must follow without a resize.
    vs->setOrientation(2);
    expectWhole();
    vs->setOrientation(1);
    vs->setZoom(150);
    EXPECT_FALSE(vs->zoomToFit());
    frame.resize(400, 300);
    QApplication::processEvents();
    // The resize would have changed a fitted zoom. At 150 % the page is about 1224 pixels wide, so
    // the bar across is back too.
    EXPECT_EQ(vs->zoom(), 150);
    EXPECT_TRUE(vs->horizontalScrollBar()->isVisible());
}

TEST(PreviewDialogs, PageSetupThroughTheScriptedUi)
{
    app();
    PreviewControl vs;
    ui::clearTranscript();
    // One answer is used up by each dialog, in this order: accepted, cancelled, refused.
    ui::setScriptedAnswers({"paper=A4;left=720;top=1080;right=900;bottom=1000", "<Cancel>",
                            "paper=Legal;left=20000"});
    EXPECT_TRUE(vs.showDialog(PreviewControl::DialogPageSetup));
    EXPECT_EQ(vs.paperSize(), 9);
    EXPECT_EQ(vs.marginLeft(), 720);
    EXPECT_EQ(vs.marginTop(), 1080);
    EXPECT_EQ(vs.marginRight(), 900);
    EXPECT_EQ(vs.marginBottom(), 1000);
    // Cancelling is an ordinary outcome here, told by false and not by an exception.
    EXPECT_FALSE(vs.showDialog(PreviewControl::DialogPageSetup));
    EXPECT_EQ(vs.paperSize(), 9);
    // A margin wider than the paper is refused as a whole.
    EXPECT_THROW(vs.showDialog(PreviewControl::DialogPageSetup), PreviewError);
    // The refused answer also named another paper, which is valid alone. A4 still being set shows
    // that nothing is applied before all the values are checked.
    EXPECT_EQ(vs.paperSize(), 9);
    EXPECT_EQ(vs.marginLeft(), 720);
    const QStringList t = ui::transcript();
    // The cancelled and the refused dialog are in the transcript too. An entry begins with the
    // values the dialog opened with and ends with the answer it was given.
    ASSERT_EQ(t.size(), 3);
    EXPECT_TRUE(t.at(0).startsWith("PageSetup\tPage Setup\tpaper=Letter;left=1440;top=1440;right=1440;bottom=1440"))
        << t.at(0).toStdString();
    EXPECT_TRUE(t.at(0).endsWith("paper=A4;left=720;top=1080;right=900;bottom=1000"));
    ui::clearScript();
}

TEST(PreviewPrinting, WithoutAPrinterThePrintFailsWithItsError)
{
    app();
    PreviewControl vs;
    // Written before the log is attached, so the log holds only what printing raises.
    writeSample(vs);
    previewtest::EventLog log;
    log.attach(vs);
    // A printer the system does not have: the job goes nowhere and says so.
    ui::setScriptedPrinters({"Scripted Printer"});
    // A name is accepted only if it is in the list of printers, so the scripted list has to be set
    // first; otherwise this call would throw.
    vs.setPrinterName("Scripted Printer");
    // CUPS_SERVER tells the CUPS library which server to use. With a socket that does not exist,
    // no job can reach a real printer of the machine.
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    EXPECT_FALSE(vs.printDoc());
    EXPECT_TRUE(vs.errorNumber() == PreviewControl::ErrorPrinterNotAvailable ||
                vs.errorNumber() == PreviewControl::ErrorPrinterNotResponding)
        << vs.errorNumber();
    // The failure is told once, by a single event beside the false result.
    EXPECT_EQ(log.events.size(), 1);
    // The print dialog cancelled: error 5.
    ui::setScriptedAnswers({"<Cancel>"});
    log.events.clear();
    EXPECT_FALSE(vs.showDialog(PreviewControl::DialogPrint));
    EXPECT_EQ(log.events, QStringList({"Error 5"}));
    EXPECT_EQ(vs.errorDescription(), "User cancelled the operation");
    ui::clearScript();
    ui::setScriptedPrinters({});
    // The sample has two pages, so a range up to page 3 is an invalid value. That throws, while a
    // printer that fails gives false and an Error event.
    EXPECT_THROW(vs.printDoc(2, 3), PreviewError);
}
