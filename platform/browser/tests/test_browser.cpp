/*
 * Drives a Browser widget through pages written to a temporary folder and checks what it shows and
 * signals. Two page builders produce the HTML, a letterhead with SetStatus links and a style list
 * with radio buttons, and both link the style sheet that Fixture writes. Each test builds its own
 * Fixture, writes a page, navigates to it, then clicks in the viewport or reads the document.
 * Fixture's titles and statuses lists collect every signal since the last clear, so a test empties
 * them before the step it wants to measure.
 */
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "Browser.h"

using browser::Browser;

namespace {
QApplication& app()
{
    // QApplication keeps references to argc and argv, so both must live as long as it does; hence
    // the statics. The object is created on the first call and never deleted, so every test shares
    // one.
    static int argc = 1;
    static char name[] = "test_browser";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Opens without Text mode, so the \r\n in the pages reaches the disk unchanged. The file is closed
// when f goes out of scope, so a page can be read as soon as this returns. A failed ASSERT leaves
// only this helper; the calling test runs on.
void write(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

QString utilsJs()
{
    // With the variable unset or the file unreadable the result is empty, and the style list page
    // is then built without that script.
    QFile f(qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/resources/utils.js");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A letterhead page as the page writer makes it: links that call SetStatus,
// lines in classes of a linked style sheet referred to by a Windows-style path.
QString letterheadPage(const QString& sharedDir)
{
    QString rows;
    const QStringList lines = {"Dr. Jane Example", "", "12 Main Street"};
    for (int i = 1; i <= lines.size(); ++i) {
        // The blank line gets no row but still uses up its number, so the rows are 1 and 3,
        // matching the classes HdrLine1 and HdrLine3 in the style sheet.
        if (lines[i - 1].isEmpty())
            continue;
        rows += QString("<TR><TD width=15%><A HREF=\"JAVASCRIPT:SetStatus('%1')\"><SPAN CLASS=\"EditStyle\">Line "
                        "%1</SPAN></A></TD><TD><SPAN STYLE=\"width:100%\" CLASS=\"HdrLine%1\">%2</SPAN></TD><TD "
                        "width=15%><A HREF=\"JAVASCRIPT:SetStatus('%1')\"><SPAN CLASS=\"EditStyle\">(edit "
                        "style)</SPAN></A></TD></TR>\r\n")
                    .arg(i)
                    .arg(lines[i - 1]);
    }
    return "<HTML>\r\n<HEAD>\r\n<TITLE>Document Header</TITLE>\r\n\r\n<LINK REL=\"stylesheet\" HREF=\"" +
           sharedDir + "\\style.css\" TYPE=\"text/css\">\r\n\r\n<SCRIPT LANGUAGE=\"JavaScript\">\r\n<!--\r\n"
           "function SetStatus(Val)\r\n{\r\n     window.status=\"Edit:\" + Val;\r\n     window.status=\"\";\r\n}"
           "\r\n//-->\r\n</SCRIPT>\r\n\r\n<BODY BGCOLOR=\"#FFFFFF\"><TABLE width=100% CELLSPACING=0 "
           "CELLPADDING=0>\r\n\r\n" +
           rows + "\r\n\r\n</TABLE>\r\n</BODY>\r\n</HTML>\r\n";
}

// chosen is one of the ids 5, 7 or 9, or 0 for no choice. With 7 the body gets
// OnLoad="ChangeTitle('7');" and the H1 button is checked; with 0 there is neither an OnLoad nor a
// checked button.
QString styleListPage(const QString& sharedDir, int chosen)
{
    const QString onload = chosen ? QString("OnLoad=\"ChangeTitle('%1');\"").arg(chosen) : QString();
    auto radio = [&](const QString& name, int id) {
        return QString("<input type=radio name=\"styles\" value=\"%1\" onclick=\"ChangeTitle('%2');\"%3>")
            .arg(name)
            .arg(id)
            .arg(id == chosen ? " checked" : "");
    };
    return "<HTML>\r\n<HEAD>\r\n<TITLE>Scrivana Styles</TITLE>\r\n<LINK REL=\"stylesheet\" HREF=\"" + sharedDir +
           "/style.css\" TYPE=\"text/css\">\r\n\r\n" + utilsJs() + "\r\n</HEAD>\r\n<BODY BGCOLOR=\"#FFFFFF\" " +
           onload + ">\r\n<TABLE><FORM NAME=\"form1\" ID=\"form1\"><TR><TD valign=top><TABLE BORDER=1>\r\n" +
           "<TR><TD><DIV CLASS=\"Custom1\">" + radio("Custom1", 5) + "Custom1</DIV>\r\n</TD><TD>mine</TD></TR>\r\n" +
           "<TR><TD><H1>" + radio("H1", 7) + "H1</H1>\r\n</TD><TD>heading</TD></TR>\r\n" +
           "<TR><TD><SPAN>" + radio("BODY", 9) + "BODY</SPAN>\r\n</TD><TD>body</TD></TR>\r\n" +
           "</TABLE></TD></TR></FORM></TABLE>\r\n</BODY>\r\n</HTML>\r\n";
}

// Clicks the first place in the shown page where the text stands.
void clickText(Browser& b, const QString& text)
{
    QTextCursor c = b.document()->find(text);
    ASSERT_FALSE(c.isNull()) << text.toStdString();
    // One character into the match, which also drops the selection: the caret rectangle then lies
    // inside the text, so the click does not land on the edge of a link.
    c.setPosition(c.selectionStart() + 1);
    const QRect r = b.cursorRect(c);
    const QPoint at(r.center().x(), r.center().y());
    QTest::mouseClick(b.viewport(), Qt::LeftButton, {}, at);
}

struct Fixture {
    // Members are built in declaration order, so this one must stay ahead of b: a widget cannot be
    // created before the QApplication exists.
    struct AppFirst {
        AppFirst() { app(); }
    } appFirst;
    QTemporaryDir dir;
    Browser b;
    QStringList titles, statuses;
    Fixture()
    {
        b.resize(600, 400);
        b.show();
        // Connected before any page is loaded, so the titles set during the load itself are
        // recorded too.
        QObject::connect(&b, &Browser::titleChanged, [this](const QString& t) { titles << t; });
        QObject::connect(&b, &Browser::statusTextChanged, [this](const QString& s) { statuses << s; });
        write(dir.filePath("style.css"),
              ".HdrLine1 { font-family: Arial; color: #ff0000; font-weight: bold; }\r\n"
              ".HdrLine3 { font-style: italic; }\r\n.Custom1 { color: #0000ff; }\r\n");
    }
};
}  // namespace

TEST(Browser, LetterheadLinksGiveTheEditStatusThenClearIt)
{
    Fixture f;
    write(f.dir.filePath("docheadr.html"), letterheadPage(f.dir.path()));
    ASSERT_TRUE(f.b.navigate(f.dir.filePath("docheadr.html")));
    EXPECT_EQ(f.titles, QStringList({"Document Header"}));
    const QString shown = f.b.toPlainText();
    EXPECT_FALSE(shown.contains("window.status")) << "no script text on the page";
    EXPECT_TRUE(shown.contains("Dr. Jane Example"));

    // "(edit style)" stands in both rows; the search finds the first, so Edit:1 is expected. Each
    // click must give two signals, the number and then the empty text.
    struct Case {
        const char* click;
        QStringList statuses;
    } cases[] = {
        {"Line 1", {"Edit:1", ""}},
        {"Line 3", {"Edit:3", ""}},
        {"(edit style)", {"Edit:1", ""}},
    };
    for (const Case& c : cases) {
        f.statuses.clear();
        clickText(f.b, c.click);
        EXPECT_EQ(f.statuses, c.statuses) << c.click;
        EXPECT_EQ(f.b.statusText(), "");
    }
    // Clicking plain text changes nothing.
    f.statuses.clear();
    clickText(f.b, "12 Main Street");
    EXPECT_TRUE(f.statuses.isEmpty());
}

TEST(Browser, TheLinkedStyleSheetStylesTheLines)
{
    Fixture f;
    write(f.dir.filePath("docheadr.html"), letterheadPage(f.dir.path()));
    // Passes a file URL where the other tests pass a plain path, so both accepted forms are
    // covered. The page's style sheet link also has a backslash before the file name.
    ASSERT_TRUE(f.b.navigate(QUrl::fromLocalFile(f.dir.filePath("docheadr.html")).toString()));
    struct Case {
        const char* text;
        QColor color;
        bool bold, italic;
    } cases[] = {
        {"Dr. Jane Example", QColor(255, 0, 0), true, false},
        {"12 Main Street", QColor(), false, true},
    };
    for (const Case& c : cases) {
        QTextCursor cur = f.b.document()->find(c.text);
        ASSERT_FALSE(cur.isNull());
        // The cursor from find() stands at the end of the match, so this is the format of the last
        // matched character.
        const QTextCharFormat fmt = cur.charFormat();
        if (c.color.isValid())
            EXPECT_EQ(fmt.foreground().color(), c.color) << c.text;
        EXPECT_EQ(fmt.fontWeight() >= QFont::Bold, c.bold) << c.text;
        EXPECT_EQ(fmt.fontItalic(), c.italic) << c.text;
    }
}

TEST(Browser, RadioButtonsAreMarksWhoseClickChangesTheTitle)
{
    Fixture f;
    write(f.dir.filePath("loadstyle.html"), styleListPage(f.dir.path(), 0));
    ASSERT_TRUE(f.b.navigate(f.dir.filePath("loadstyle.html")));
    EXPECT_EQ(f.titles, QStringList({"Scrivana Styles"}));
    ASSERT_EQ(f.b.inputCount(), 3);
    EXPECT_EQ(f.b.inputValue(1), "H1");
    EXPECT_FALSE(f.b.toPlainText().contains("ChangeTitle"));
    // Unchecked marks before the names.
    EXPECT_TRUE(f.b.toPlainText().contains(QString(QChar(0x25CB))));
    EXPECT_FALSE(f.b.toPlainText().contains(QString(QChar(0x25C9))));

    struct Case {
        int input;
        const char* title;
    } cases[] = {{1, "7"}, {0, "5"}, {2, "9"}};
    for (const Case& c : cases) {
        f.titles.clear();
        // A real click on the mark in front of the name.
        const QString mark = QString(QChar(0x25CB));
        QTextCursor cur(f.b.document());
        // Walks from mark to mark, each search starting at the previous match; input 2 takes three
        // passes. The pattern accepts both the empty and the filled mark, because an earlier case
        // leaves one filled and counting only empty ones would reach the wrong button.
        for (int i = 0; i <= c.input; ++i)
            cur = f.b.document()->find(QRegularExpression(QString("[%1%2]").arg(QChar(0x25CB)).arg(QChar(0x25C9))),
                                       i == 0 ? QTextCursor(f.b.document()) : cur);
        ASSERT_FALSE(cur.isNull());
        QTextCursor at(f.b.document());
        at.setPosition(cur.selectionStart() + 1);
        const QRect r = f.b.cursorRect(at);
        // The caret after the mark sits at its right edge, so two pixels to the left falls on the
        // mark itself.
        QTest::mouseClick(f.b.viewport(), Qt::LeftButton, {}, QPoint(r.left() - 2, r.center().y()));
        EXPECT_EQ(f.titles, QStringList({c.title})) << c.input;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(f.b.inputChecked(i), i == c.input) << c.input << " " << i;
        // Checks the shown text as well as the stored state: exactly one filled mark may be on the
        // page.
        EXPECT_EQ(f.b.toPlainText().count(QChar(0x25C9)), 1);
    }
}

TEST(Browser, TheBodysOnLoadGivesTheTitleAfterLoading)
{
    Fixture f;
    write(f.dir.filePath("loadstyle.html"), styleListPage(f.dir.path(), 7));
    // One list for both signals, since separate lists could not show that the OnLoad title comes
    // before documentComplete.
    QStringList order;
    QObject::connect(&f.b, &Browser::titleChanged, [&](const QString& t) { order << "title " + t; });
    QObject::connect(&f.b, &Browser::documentComplete, [&](const QString&) { order << "complete"; });
    ASSERT_TRUE(f.b.navigate(f.dir.filePath("loadstyle.html")));
    EXPECT_EQ(order, QStringList({"title Scrivana Styles", "title 7", "complete"}));
    EXPECT_TRUE(f.b.inputChecked(1));
    EXPECT_EQ(f.b.title(), "7");
    // A rewritten page with another choice, read again.
    write(f.dir.filePath("loadstyle.html"), styleListPage(f.dir.path(), 9));
    // Drops the titles of the first load, so that only those from refresh() are compared: the
    // page's own title first, then 9 from the new OnLoad.
    f.titles.clear();
    f.b.refresh();
    EXPECT_EQ(f.titles, QStringList({"Scrivana Styles", "9"}));
    EXPECT_TRUE(f.b.inputChecked(2));
}

TEST(Browser, OnlyLocalFilesAreShown)
{
    Fixture f;
    // The image points to a remote host, yet the page itself must still load.
    write(f.dir.filePath("page.html"), "<html><head><title>Kept</title></head><body>kept page"
                                        "<img src=\"http://example.invalid/x.png\"></body></html>");
    ASSERT_TRUE(f.b.navigate(f.dir.filePath("page.html")));
    // Two addresses with schemes other than file, and a local path that does not exist. After each
    // refusal the title and text of the earlier page must still be there.
    for (const char* where : {"http://example.invalid/page.html", "ftp://example.invalid/x", "/no/such/file.html"}) {
        EXPECT_FALSE(f.b.navigate(where)) << where;
        EXPECT_EQ(f.b.title(), "Kept") << where;
        EXPECT_TRUE(f.b.toPlainText().contains("kept page")) << where;
    }
    // Asks for the remote image directly: an invalid QVariant means nothing was loaded.
    EXPECT_FALSE(f.b.loadResource(QTextDocument::ImageResource, QUrl("http://example.invalid/x.png")).isValid());
}
