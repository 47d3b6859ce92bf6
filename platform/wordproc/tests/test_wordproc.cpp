/*
 * Checks the RTF writer, the RTF reader and the application object that opens documents. Text goes
 * through RtfWriter or rtfFromTextDocument and comes back through plainTextFromRtf or
 * readPlainText, while the control words are looked up in the raw bytes. The application tests
 * share a fixture that scripts the ui service, and read from its transcript which documents were
 * handed to the desktop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

#include "Application.h"
#include "ui.h"
#include "wordproc.h"

using namespace wordproc;

namespace {
// A process can have only one QApplication, so the first call makes it and later calls return the
// same one. argc and argv are static because QApplication keeps referring to them for as long as
// it lives.
QApplication& app()
{
    static int argc = 1;
    static char arg0[] = "test_wordproc";
    static char* argv[] = {arg0, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Uses EXPECT, since gtest's ASSERT macros need a function returning void. After a failed read the
// test goes on with whatever text holds.
QString readBack(const QString& path)
{
    QString text;
    QString error;
    EXPECT_TRUE(readPlainText(path, text, &error)) << error.toStdString();
    return text;
}

// A failed ASSERT leaves only this helper, not the test that called it. The bytes are flushed when
// f is destroyed on return, so the file is complete for whoever reads it next.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
}  // namespace

TEST(WordProcFile, TextComesBackFromTheWrittenFile)
{
    QTemporaryDir dir;
    // The "rtf syntax" text must come back as typed characters, so its braces and backslashes have
    // to be escaped on writing. U+1F600 takes two UTF-16 units in a QString, and both must survive
    // the trip to give one character again.
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"plain", "Dear Dr. Smith,"},
        {"rtf syntax", "a {brace} and a back\\slash \\par not a paragraph"},
        {"tab", "Name:\tJohn"},
        {"accents and dashes", QString::fromUtf8("Caf\u00e9 \u2014 na\u00efve \u00bd")},
        {"outside the basic plane", QString::fromUtf8("pain \U0001F600 scale")},
        {"quotes", QString::fromUtf8("\u201cquoted\u201d and 'single'")},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        RtfWriter w;
        w.addParagraph(c.text);
        const QString path = dir.path() + "/" + c.name + ".doc";
        ASSERT_TRUE(w.save(path));
        // The paragraph's end reads back as one line break, so the empty text gives "\n" and not
        // an empty string.
        EXPECT_EQ(readBack(path), c.text + "\n") << c.name;
    }
}

TEST(WordProcFile, LineBreaksParagraphsAndPages)
{
    RtfWriter w;
    w.addParagraph("line one\nline two");
    w.addPageBreak();
    w.beginParagraph();
    w.addRun("run one ");
    w.addRun("run two", CharFormat{"Arial", 10, true});
    w.endParagraph();
    const QByteArray rtf = w.toRtf();
    // The line break inside the paragraph and the paragraph ends all read as "\n", and the page
    // break accounts for the empty line between the two paragraphs. Runs join with nothing added:
    // the space comes from "run one " itself.
    EXPECT_EQ(plainTextFromRtf(rtf), "line one\nline two\n\nrun one run two\n");
    EXPECT_TRUE(rtf.contains("\\line "));
    EXPECT_TRUE(rtf.contains("\\page"));
}

TEST(WordProcFile, FormattingAndPageSetupAreWritten)
{
    RtfWriter w;
    PageSetup page;
    page.paperWidth = 11906;
    page.paperHeight = 16838;
    page.marginLeft = 720;
    page.landscape = true;
    w.setPageSetup(page);
    w.setTitle("Exam {1}");
    CharFormat heading{"Arial", 14, true, false, true, QColor(255, 0, 0)};
    ParagraphFormat centred{Align::Center, 0, 240};
    w.addParagraph("Heading", heading, centred);
    CharFormat body{"Courier New", 10.5, false, true};
    w.addParagraph("Body", body, ParagraphFormat{Align::Right});
    const QByteArray rtf = w.toRtf();

    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    EXPECT_TRUE(rtf.contains("\\paperw11906\\paperh16838\\margl720"));
    EXPECT_TRUE(rtf.contains("\\landscape"));
    // Fonts are numbered in the order they are first used, and the \f0 and \f1 of the runs below
    // refer to these places.
    EXPECT_TRUE(rtf.contains("{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset0 Courier New;}"));
    EXPECT_TRUE(rtf.contains("{\\colortbl;\\red255\\green0\\blue0;}"));
    // RTF gives font sizes in half points, so 14 becomes \fs28 and the 10.5 of the body becomes
    // \fs21. The colour is \cf1 because the table opens with an empty entry, number 0, for the
    // default colour.
    EXPECT_TRUE(rtf.contains("\\pard\\plain\\qc\\sa240 {\\f0\\fs28\\b\\ul\\cf1 Heading}\\par"));
    EXPECT_TRUE(rtf.contains("\\qr {\\f1\\fs21\\i Body}"));
    EXPECT_TRUE(rtf.contains("{\\info{\\title Exam \\{1\\}}}"));
    // The title is no part of the text.
    EXPECT_EQ(plainTextFromRtf(rtf), "Heading\nBody\n");
    // Braces balance, so word processors read the whole file.
    EXPECT_EQ(rtf.count('{') - rtf.count("\\{"), rtf.count('}') - rtf.count("\\}"));
}

TEST(WordProcFile, TablesReadBackAsTabbedRows)
{
    RtfWriter w;
    w.addParagraph("Medications");
    w.addTable({{{"Drug"}, {"Dose"}}, {{"Aspirin"}, {"81 mg", {}, Align::Right}}}, {3000, 1500});
    w.addParagraph("After");
    const QByteArray rtf = w.toRtf();
    EXPECT_EQ(plainTextFromRtf(rtf), "Medications\nDrug\tDose\nAspirin\t81 mg\nAfter\n");
    EXPECT_TRUE(rtf.contains("\\cellx3000"));
    // \cellx gives a cell's right edge, not its width: 3000, then 3000 + 1500 = 4500.
    EXPECT_TRUE(rtf.contains("\\cellx4500"));
    EXPECT_TRUE(rtf.contains("\\brdrs"));
}

TEST(WordProcFile, FormattedTextDocumentBecomesRtf)
{
    app();
    QTextDocument doc;
    doc.setHtml("<p align=\"center\"><b>Bold</b> plain <i>it</i></p><p>Second &amp; last</p>");
    const QByteArray rtf = rtfFromTextDocument(doc);
    EXPECT_EQ(plainTextFromRtf(rtf), "Bold plain it\nSecond & last\n");
    EXPECT_TRUE(rtf.contains("\\qc"));
    // The closing brace straight after the word shows that bold ends with its own group and does
    // not run on into " plain ".
    EXPECT_TRUE(rtf.contains("\\b Bold}"));
    EXPECT_TRUE(rtf.contains("\\i it}"));
}

// The pictures of an RTF text, decoded from their hex data.
QList<QImage> rtfPictures(const QByteArray& rtf)
{
    QList<QImage> out;
    for (qsizetype at = rtf.indexOf("\\pngblip"); at >= 0; at = rtf.indexOf("\\pngblip", at + 1)) {
        const qsizetype start = rtf.indexOf('\n', at) + 1;
        // Hex digits hold no brace, so the first one after the data closes the picture's group.
        const qsizetype end = rtf.indexOf('}', start);
        out << QImage::fromData(QByteArray::fromHex(rtf.mid(start, end - start).replace("\n", "")));
    }
    return out;
}

TEST(WordProcFile, PicturesTablesAndPageBreaksOfATextDocumentAreWritten)
{
    app();
    // The picture is 8 x 4 pixels but is shown at 16 x 8 below, so that its stored size and its
    // displayed size can be told apart.
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, "PNG");
    QTextDocument doc;
    doc.setHtml("<p>Before</p><p><img src=\"data:image/png;base64," + QString::fromLatin1(png.toBase64()) +
                "\" width=\"16\" height=\"8\"></p>"
                "<table border=\"1\"><tr><td width=\"100\">Flexion</td><td width=\"50\">110</td></tr>"
                "<tr><td>Extension</td><td>0</td></tr></table>"
                "<p style=\"page-break-before:always\"></p><p>After the break</p>");
    const QByteArray rtf = rtfFromTextDocument(doc);
    const QList<QImage> pictures = rtfPictures(rtf);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].size(), QSize(8, 4));
    EXPECT_EQ(pictures[0].pixelColor(3, 2), QColor(Qt::red));
    EXPECT_TRUE(rtf.contains("\\picwgoal240\\pichgoal120"));  // 16 x 8 pixels at 15 twips
    EXPECT_EQ(rtf.count("\\trowd"), 2);
    // The first column is 100 pixels wide: 100 x 15 = 1500 twips.
    EXPECT_TRUE(rtf.contains("\\cellx1500"));
    EXPECT_TRUE(rtf.contains("\\brdrs"));
    EXPECT_EQ(rtf.count("\\page\n"), 1);
    const QString text = plainTextFromRtf(rtf);
    EXPECT_TRUE(text.contains("Flexion\t110\nExtension\t0\n")) << text.toStdString();
    EXPECT_LT(text.indexOf("Before"), text.indexOf("Flexion"));
    // Together with the next check, this places the break after the table and before the last
    // paragraph.
    EXPECT_LT(rtf.indexOf("\\page\n"), rtf.indexOf("After the break"));
    EXPECT_GT(rtf.indexOf("\\page\n"), rtf.indexOf("Extension"));
}

TEST(WordProcFile, ReaderHandlesRtfOfOtherWriters)
{
    const struct {
        const char* name;
        QByteArray rtf;
        QString text;
    } cases[] = {
        {"hex escapes in code page 1252", "{\\rtf1\\ansi Caf\\'e9 \\'93q\\'94\\par}", QString::fromUtf8("Caf\u00e9 \u201cq\u201d\n")},
        {"unicode with two fallback characters", "{\\rtf1\\uc2 x\\u8212\\'97\\'97y}", QString::fromUtf8("x\u2014y")},
        {"unicode fallback ends with its group", "{\\rtf1 {\\u233}e}", QString::fromUtf8("\u00e9e")},
        {"ignorable destination", "{\\rtf1{\\*\\generator Writer 1.0;}Text\\par}", "Text\n"},
        {"field shows its result only", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}\\par}", "link\n"},
        {"symbols", "{\\rtf1 a\\~b\\_c\\emdash d\\{e\\}\\\\}", QString::fromUtf8("a\u00a0b-c\u2014d{e}\\")},
        {"style sheet and fonts skipped", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\stylesheet{\\s0 Normal;}}Hi}", "Hi"},
        {"file line breaks are not text", "{\\rtf1 one\r\ntwo\\par\r\n}", "onetwo\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainTextFromRtf(c.rtf), c.text) << c.name;
}

TEST(WordProcFile, OnlyRtfIsRead)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/binary.doc", QByteArray("\xD0\xCF\x11\xE0 binary word file", 22));
    // A UTF-8 byte order mark and blanks ahead of the opening brace must not stop the file from
    // being taken as RTF.
    writeFile(dir.path() + "/bom.rtf", "\xEF\xBB\xBF  {\\rtf1 ok}");
    QString text, error;
    EXPECT_FALSE(readPlainText(dir.path() + "/binary.doc", text, &error));
    EXPECT_TRUE(error.contains("binary.doc"));
    EXPECT_FALSE(readPlainText(dir.path() + "/missing.doc", text, &error));
    EXPECT_TRUE(readPlainText(dir.path() + "/bom.rtf", text, &error));
    EXPECT_EQ(text, "ok");
}

TEST(WordProcFile, SaveReportsAnUnwritablePath)
{
    QTemporaryDir dir;
    RtfWriter w;
    w.addParagraph("x");
    QString error;
    // Saving does not create missing folders; it returns false and fills in the error.
    EXPECT_FALSE(w.save(dir.path() + "/no/such/folder/x.doc", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.path() + "/no/such/folder/x.doc"));
}

// Each test gets a fresh fixture object, and so its own temporary folder.
class WordProcApp : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override
    {
        app();
        // An empty list of answers still sets up the script. The transcript outlives a single
        // test, so it is cleared here to let each test count its own lines from zero.
        ui::setScriptedAnswers({});
        ui::clearTranscript();
    }
    void TearDown() override { ui::clearScript(); }
    QString file(const QString& name, const QByteArray& bytes = "{\\rtf1 x}")
    {
        writeFile(dir.path() + "/" + name, bytes);
        return dir.path() + "/" + name;
    }
};

TEST_F(WordProcApp, DocumentsAreShownOnceTheApplicationIsVisible)
{
    Application a;
    const QString letter = file("letter.doc");
    Document* d = a.documents().Open(letter);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Name(), "letter.doc");
    EXPECT_FALSE(d->shown());
    EXPECT_TRUE(ui::transcript().isEmpty());  // hidden: nothing handed to the desktop yet

    a.setVisible(true);
    EXPECT_TRUE(d->shown());
    ASSERT_EQ(ui::transcript().size(), 1);
    // The fields are kind, title, text, buttons and answer; the last two are empty, which leaves
    // the two tabs at the end.
    EXPECT_EQ(ui::transcript()[0], "Open\tletter.doc\t" + letter + "\t\t");

    // Visible: a further document is shown at once; showing again opens nothing twice.
    Document* d2 = a.documents().Open(file("second.rtf"));
    ASSERT_NE(d2, nullptr);
    EXPECT_TRUE(d2->shown());
    a.setVisible(true);
    EXPECT_EQ(ui::transcript().size(), 2);
    EXPECT_EQ(a.documents().Count(), 2);
}

TEST_F(WordProcApp, ProgramsScriptsAndMissingFilesAreNotOpened)
{
    Application a;
    // Visible from the start, so a file that got past the checks would leave a line in the
    // transcript.
    a.setVisible(true);
    // The script does exist on disk, so it is its kind that gets it refused and not the check for
    // a missing file.
    EXPECT_EQ(a.documents().Open(file("setup.sh", "#!/bin/sh\necho hi\n")), nullptr);
    EXPECT_TRUE(a.lastError().contains("setup.sh"));
    EXPECT_EQ(a.documents().Open(dir.path() + "/missing.doc"), nullptr);
    EXPECT_TRUE(a.lastError().contains("does not exist"));
    EXPECT_EQ(a.documents().Count(), 0);
    EXPECT_TRUE(ui::transcript().isEmpty());
}

TEST_F(WordProcApp, CloseAndQuitForgetTheDocuments)
{
    Application a;
    a.documents().Open(file("a.doc"));
    a.documents().Open(file("b.doc"));
    a.documents().Close(5);  // outside: nothing happens
    // b.doc moves from index 1 to 0, which leaves index 1 outside the list.
    a.documents().Close(0);
    ASSERT_EQ(a.documents().Count(), 1);
    EXPECT_EQ(a.documents().Item(0)->Name(), "b.doc");
    EXPECT_EQ(a.documents().Item(1), nullptr);
    a.Quit();
    EXPECT_EQ(a.documents().Count(), 0);
    EXPECT_EQ(a.documents().Open(file("c.doc")), nullptr);
    // After Quit this has no effect. The application was never visible before it either, so the
    // transcript stays empty.
    a.setVisible(true);
    EXPECT_FALSE(a.Visible());
    EXPECT_TRUE(ui::transcript().isEmpty());
}
