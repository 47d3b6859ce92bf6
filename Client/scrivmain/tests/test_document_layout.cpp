// The layout of documents on the preview control: the address and table
// procedures, the demo documents and long ones written as PDF and read back
// with pdftotext -bbox for their texts and positions, fonts and colours from
// the display lists, the exports and the ".kzv" round trip.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextDocument>

#include "cPatient.h"

#include "DocumentTestEnv.h"
#include "PreviewControl.h"
#include "wordproc.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
// Texts given to setDocText below separate their lines with this pair; the expected address blocks
// spell the same pair out.
const QString kLayoutCRLF = "\r\n";

// One word as pdftotext places it. y grows downwards, so a smaller y0 stands higher on the page
// and y1 is the bottom of the word. The display lists measure in twips, 20 to the point, so their
// values are divided by 20 before they are compared with these.
struct Word {
    int page;
    double x0, y0, x1, y1;  // points from the top left
    QString text;
};

// Runs pdftotext with its output on stdout and reads page and word tags in one pass, so the page
// of a word is the number of page tags met before it. If the program does not run or gives no
// output, the list is empty and the lookups of the tests come back null.
QList<Word> pdfWords(const QString& pdf)
{
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QList<Word> words;
    int page = 0;
    // The first branch matches a page tag and captures nothing; the second captures the four edges
    // and the text of a word. Which branch matched is told below by the start of the whole match.
    static const QRegularExpression re(
        "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            ++page;
            continue;
        }
        QString t = m.captured(5);
        t.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        words << Word{page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                      m.captured(4).toDouble(), t};
    }
    return words;
}

// Compares whole words, so punctuation counts: "Name:" is found, "Name" is not. Page 0 searches
// all pages, and the first match in pdftotext's order wins. The pointer leads into `words`, which
// must outlive it; a missing word gives null.
const Word* find(const QList<Word>& words, const QString& text, int page = 0)
{
    for (const Word& w : words)
        if (w.text == text && (page == 0 || w.page == page))
            return &w;
    return nullptr;
}

// Joins the words with single blanks, so a phrase can be looked up with contains() wherever the
// layout broke its lines. A page without words gives an empty string.
QString pageText(const QList<Word>& words, int page)
{
    QStringList t;
    for (const Word& w : words)
        if (w.page == page)
            t << w.text;
    return t.join(' ');
}

// Each text is found in `all`, after the one before it.
void expectInOrder(const QString& all, const QStringList& texts, const char* what)
{
    int at = 0;
    for (const QString& t : texts) {
        const int i = all.indexOf(t, at);
        EXPECT_GE(i, 0) << what << ": \"" << t.toStdString() << "\" in " << all.toStdString();
        // The next search starts one character after the start of this match. A missing text
        // leaves `at` where it was, so the texts after it are still checked.
        if (i >= 0)
            at = i + 1;
    }
}

// The display-list run holding the text.
const preview::DisplayItem* run(const preview::Page& page, const QString& text)
{
    // The first text item that contains the text wins, so a short search text can hit a longer run
    // earlier on the page. The pointer leads into page.items and is used before the page is drawn
    // anew.
    for (const preview::DisplayItem& i : page.items)
        if (i.kind == preview::DisplayItem::Text && i.text.contains(text))
            return &i;
    return nullptr;
}

// The parameter picks the database: 0 is SQLite, 1 is PostgreSQL. Each test gets its own
// environment, demo documents and preview control. The control is declared after the environment,
// so it is destroyed before it.
class Layout : public ::testing::TestWithParam<int> {
protected:
    // The order matters: the server check comes before anything is built, the demo documents need
    // the environment, and the control is connected before a test renders on it. The transcript is
    // cleared last, so that a test sees just the messages it caused. A failed ASSERT here keeps
    // the test body from running.
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<dtest::DocEnv>(GetParam());
        DTEST_REQUIRE(*env);
        QString error;
        ASSERT_TRUE(addDemoDocuments(demo, &error)) << error.toStdString();
        vs = std::make_unique<preview::PreviewControl>();
        connectVSViewEvents(vs.get(), "frmEditor");
        ui::clearTranscript();
    }
    // Builds a new object on each call, so a test may change one copy and load the stored document
    // again. A failed load is recorded as a failure, but the object is still returned and the test
    // goes on.
    std::unique_ptr<CLoadedDoc> load(const QString& key)
    {
        auto d = std::make_unique<CLoadedDoc>();
        EXPECT_TRUE(d->LoadDocumentFromDB(key));
        return d;
    }
    // Renders on the shared control, saves that as a PDF under the environment's root and reads
    // the words back. The control keeps the pages, so a test can compare the PDF's positions with
    // the fonts, colours and pictures in vs->page(n).
    QList<Word> renderToPdf(CLoadedDoc& d, const QString& name)
    {
        EXPECT_TRUE(RenderDocument(vs.get(), d));
        const QString pdf = env->inst->root() + "/" + name + ".pdf";
        QString error;
        EXPECT_TRUE(vs->savePdf(pdf, &error)) << error.toStdString();
        return pdfWords(pdf);
    }
    std::unique_ptr<dtest::DocEnv> env;
    DemoDocuments demo;
    std::unique_ptr<preview::PreviewControl> vs;
};


TEST_P(Layout, TheExamHasItsLetterheadItemsTablePictureHeadersAndFooter)
{
    auto d = load(demo.examKey);
    const QList<Word> w = renderToPdf(*d, "exam");
    ASSERT_EQ(vs->pageCount(), 2);
    // Letterhead on page 1 only, at the top margin (one inch).
    const Word* lh = find(w, "Orthopaedics", 1);
    ASSERT_TRUE(lh);
    // 72 points are one inch; the 6 points allow for the gap between the top of the line and the
    // box pdftotext reports.
    EXPECT_NEAR(lh->y0, 72, 6);
    EXPECT_FALSE(find(w, "Orthopaedics", 2));
    // The patient-data block of the exam's field list: name, date of birth, exam date.
    struct Row {
        const char* caption;
        const char* value;
    };
    // One word of each value is enough. "Sample," keeps its comma because the name is printed last
    // name first and the comma belongs to the word. Tops within one point put caption and value on
    // one line, and x1 before x0 keeps them from overlapping.
    for (const Row r : {Row{"Name:", "Sample,"}, Row{"Exam:", "11/2/2026"}}) {
        const Word* c = find(w, r.caption, 1);
        const Word* v = find(w, r.value, 1);
        ASSERT_TRUE(c && v) << r.caption;
        EXPECT_NEAR(c->y0, v->y0, 1) << r.caption;
        EXPECT_LT(c->x1, v->x0) << r.caption;
        EXPECT_GT(c->y0, lh->y1);
    }
    // Headings and content in order, the table's cells on page 1.
    const Word* cc = find(w, "Chief", 1);
    const Word* fall = find(w, "fall", 1);
    ASSERT_TRUE(cc && fall);
    EXPECT_LT(cc->y0, fall->y0);
    EXPECT_GT(cc->y0, lh->y1);
    for (const char* cell : {"Motion", "Flexion", "110", "135", "Extension", "-5"})
        EXPECT_TRUE(find(w, cell, 1)) << cell;
    // The page break: imaging on page 2 with its header in the top quarter inch
    // and the footer a quarter inch above the paper's edge; page 1 has neither.
    EXPECT_TRUE(find(w, "Imaging:", 2));
    const Word* pg = find(w, "Page:", 2);
    ASSERT_TRUE(pg);
    // A quarter inch is 18 points.
    EXPECT_NEAR(pg->y0, 18, 4);
    EXPECT_TRUE(pageText(w, 2).contains("Re: Sample, Robert"));
    EXPECT_FALSE(find(w, "Page:", 1));
    const Word* footer = find(w, "Confidential", 2);
    ASSERT_TRUE(footer);
    // 792 points are the 11 inches of a letter page, so the bottom of the footer is expected at
    // 774, give or take 6.
    EXPECT_NEAR(footer->y1, 792 - 18, 6);
    EXPECT_FALSE(find(w, "Confidential", 1));
    // The picture under its line, scaled into the page, and the text after it below it.
    const preview::Page& p2 = vs->page(2);
    // Pages are counted from 1. The loop keeps the last picture of the page.
    const preview::DisplayItem* pic = nullptr;
    for (const auto& i : p2.items)
        if (i.kind == preview::DisplayItem::Picture)
            pic = &i;
    ASSERT_TRUE(pic);
    const Word* radiograph = find(w, "Radiograph", 2);
    const Word* noFracture = find(w, "fracture", 2);
    ASSERT_TRUE(radiograph && noFracture);
    // Twips over 20 give points, so both edges can be held against the PDF's words. One point of
    // slack absorbs rounding.
    EXPECT_GT(pic->pos.y() / 20.0, radiograph->y1 - 1);
    EXPECT_LT(pic->rect().bottom() / 20.0, noFracture->y0 + 1);
    // A letter page is 12240 twips wide; less a margin of 1440 on either side, 9360 remain for the
    // picture, plus one for rounding.
    EXPECT_LE(pic->rect().width(), 12240 - 2 * 1440 + 1);
    // The signature at the end; fonts and colours of the styles.
    EXPECT_TRUE(pageText(w, 2).contains("Alex Morgan, MD"));
    // Styles are taken from the display list, since the -bbox output read above holds just texts
    // and boxes. The heading has to differ from the content in weight, colour and size, and the
    // table's head row from its cells in weight.
    const preview::DisplayItem* heading = run(vs->page(1), "Chief Complaint:");
    ASSERT_TRUE(heading);
    EXPECT_TRUE(heading->style.bold);
    EXPECT_EQ(heading->style.color, QColor("#000080"));
    EXPECT_EQ(heading->style.pointSize, 12);
    const preview::DisplayItem* content = run(vs->page(1), "Right knee pain");
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->style.bold);
    EXPECT_EQ(content->style.pointSize, 11);
    const preview::DisplayItem* tableHead = run(vs->page(1), "Motion");
    ASSERT_TRUE(tableHead);
    EXPECT_TRUE(tableHead->style.bold);
    const preview::DisplayItem* tableCell = run(vs->page(1), "Flexion");
    ASSERT_TRUE(tableCell);
    EXPECT_FALSE(tableCell->style.bold);
    // A successful render leaves this flag set; the test of the reserved letterhead space resets
    // it before it renders the same document again.
    EXPECT_TRUE(d->VSViewFilesUpdated());
}

TEST_P(Layout, TheLetterIsAddressedToItsContactWithTheDateSalutationAndCopies)
{
    auto d = load(demo.letterKey);
    const QList<Word> w = renderToPdf(*d, "letter");
    const QString t = pageText(w, 1);
    // The date is written out with a two-digit day, unlike the 11/2/2026 of the exam's data block.
    for (const char* s : {"Susan Carter, MD", "400 Hospital Drive", "Springfield IL 62702", "November 02, 2026",
                          "Dear Dr. Carter:", "Thank you for referring", "Sincerely,", "Alex Morgan, MD", "CC:",
                          "Robert Sample"})
        EXPECT_TRUE(t.contains(s)) << s << " in " << t.toStdString();
    // No item headings in a letter, the address above the date above the body.
    EXPECT_FALSE(t.contains("Chief"));
    // Tops are compared on page 1, so "above" means a smaller y0. The words looked up stand for
    // their lines: "Hospital" for the address, "November" for the date and "Thank" for the body.
    EXPECT_LT(find(w, "Hospital", 1)->y0, find(w, "November", 1)->y0);
    EXPECT_LT(find(w, "November", 1)->y0, find(w, "Thank", 1)->y0);
    // find() gives the first "Robert" on the page. The caption may stand above it, on its line, or
    // less than 30 points below its top.
    EXPECT_LT(find(w, "CC:", 1)->y0, find(w, "Robert", 1)->y0 + 30);
}

TEST_P(Layout, ThePrescriptionHasItsFixedBlockAndLinesAndNoFooter)
{
    auto d = load(demo.prescriptionKey);
    const QList<Word> w = renderToPdf(*d, "rx");
    const QString t = pageText(w, 1);
    // Age and date depend on the day of the run, so they are worked out here instead of being
    // written into the list: the age by the document itself, the date from the system clock.
    const QString age = QString::number(d->PatientAge());
    for (const QString& s : {QString("Name:"), QString("Robert Sample"), QString("Age:"), age, QString("Address:"),
                             QString("12 Elm Street"), QString("Date:"), QDate::currentDate().toString("MM/dd/yyyy"),
                             QString("Naproxen"), QString("Medically Necessary:___________"),
                             QString("DEA #: _______________________")})
        EXPECT_TRUE(t.contains(s)) << s.toStdString() << " in " << t.toStdString();
    EXPECT_FALSE(t.contains("Confidential"));
    // The labels are bold, the values not.
    EXPECT_TRUE(run(vs->page(1), "Name:")->style.bold);
    EXPECT_FALSE(run(vs->page(1), "Robert Sample")->style.bold);
}

TEST_P(Layout, ALongDocumentBreaksIntoPagesAndKeepsEveryLine)
{
    auto d = load(demo.examKey);
    // The argument is the number of entry groups. The test expects at least one page for each of
    // the 12 and six entries in each, 72 lookups in all.
    d->setDocText(demoExamText(12));
    const QList<Word> w = renderToPdf(*d, "long");
    ASSERT_GE(vs->pageCount(), 12);
    QString all;
    // The pages are joined first because an entry may land on a later page than its number says
    // when the text runs over.
    for (int p = 1; p <= vs->pageCount(); ++p)
        all += pageText(w, p) + " ";
    // The numbers cannot be mistaken for each other: "Entry 1.1" is not part of "Entry 11.1", as
    // the point must follow the first digit.
    for (int pg = 1; pg <= 12; ++pg)
        for (int i = 1; i <= 6; ++i)
            EXPECT_TRUE(all.contains("Entry " + QString::number(pg) + "." + QString::number(i)))
                << pg << "." << i;
    // Every page's text stays between the margins (footers and headers aside).
    for (const Word& word : w) {
        // Vertically the limits are the quarter inch that headers and footers keep, 18 points less
        // one of slack, so the range is 17 to 775. Sideways they are the one-inch margins: 72 less
        // one is 71 on the left, and 612 less 71 is 541 on the right.
        EXPECT_GE(word.y0, 17.0) << word.text.toStdString();
        EXPECT_LE(word.y1, 792 - 17.0) << word.text.toStdString();
        EXPECT_GE(word.x0, 71.0) << word.text.toStdString();
        EXPECT_LE(word.x1, 612 - 71.0) << word.text.toStdString();
    }
}

TEST_P(Layout, AnEmptyTextClearsTheSurfaceAndMissingPiecesAreNotPassedOffAsOthers)
{
    auto exam = load(demo.examKey);
    // The surface is filled first, so that a page count of 0 further down proves that the empty
    // document cleared it.
    ASSERT_TRUE(RenderDocument(vs.get(), *exam));
    ASSERT_GT(vs->pageCount(), 0);
    auto empty = load(demo.letterKey);
    empty->setDocText(QString());
    // For an empty text the render returns false, leaves no pages and no HTML file, and still
    // marks the document as up to date. The exam's pages must not remain, or they would be seen as
    // the letter's.
    EXPECT_FALSE(RenderDocument(vs.get(), *empty));
    EXPECT_EQ(vs->pageCount(), 0);
    EXPECT_FALSE(QFile::exists(tempHtmlPath()));
    EXPECT_TRUE(empty->VSViewFilesUpdated());

    // A document whose configuration is gone uses its type's standard one.
    auto letter = load(demo.letterKey);
    // The row is changed before `orphan` is loaded, because the configuration is chosen while the
    // document loads.
    ASSERT_TRUE(env->cn()->execute("update printinfo set printCfgID=77 where referenceID=?", {demo.letterKey}));
    auto orphan = load(demo.letterKey);
    EXPECT_TRUE(orphan->CfgSetting->CfgIsValid());
    // The substitute is configuration 2, but PrintCfg keeps the stored 77: the fallback serves the
    // printing and does not replace the document's own reference.
    EXPECT_EQ(orphan->CfgSetting->ConfigID(), 2);
    EXPECT_EQ(orphan->PrintCfg, 77);
    EXPECT_TRUE(RenderDocument(vs.get(), *orphan));
    // Compares the configuration itself, not its ID: the one in force after the render is the one
    // the document holds.
    EXPECT_EQ(gCurrentCfg, orphan->CfgSetting);
    EXPECT_TRUE(env->errLogText().contains("print configuration 77 of document " + demo.letterKey + " is missing"));
}

TEST_P(Layout, ExportsHoldTheTextAndAKzvCopyGivesTheSamePages)
{
    auto d = load(demo.examKey);
    QString txt;
    // The path is an output: SaveAsTextFile picks the folder from the shared directory and the
    // patient ID, names the file after the document's key and hands the path back in `txt`.
    ASSERT_TRUE(SaveAsTextFile(txt, d.get()));
    const QString folder = gSharedDir + "/patientDocs/DEMO-1";
    EXPECT_EQ(txt, folder + "/" + demo.examKey + ".txt");
    QFile t(txt);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(t.readAll());
    // In plain text a table row becomes one line with its cells between bars, so row and column
    // can still be read.
    for (const char* s : {"Chief Complaint:", "Right knee pain", "|Flexion|110|135|", "Patient Name: Sample, Robert"})
        EXPECT_TRUE(text.contains(s)) << s;
    // Besides the document, the export leaves a file named after the patient ID in the same
    // folder. It opens with the patient's name and ID on lines ended by a carriage return and line
    // feed.
    QFile info(folder + "/DEMO-1.txt");
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(info.readAll()).startsWith("Patient Name: Sample, Robert\r\nPatient ID: DEMO-1\r\n"));

    // The name is given without an ending and the export adds ".html". The Word export below adds
    // ".doc" even to a name that ends in ".DOC", which gives "letter.DOC.doc".
    const QString html = env->inst->root() + "/out/copy";
    ASSERT_TRUE(SaveAsHTMLFile(html, d.get()));
    QFile h(html + ".html");
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    // Read back through QTextDocument, so the check depends on the text a reader sees and not on
    // how the markup is written.
    QTextDocument td;
    td.setHtml(QString::fromUtf8(h.readAll()));
    EXPECT_TRUE(td.toPlainText().contains("Right knee pain after a fall"));
    EXPECT_TRUE(td.toPlainText().contains("No fracture is seen."));

    ASSERT_TRUE(SaveAsWordDoc(env->inst->root() + "/out/letter.DOC", d.get()));
    QString rtfText;
    ASSERT_TRUE(wordproc::readPlainText(env->inst->root() + "/out/letter.DOC.doc", rtfText));
    EXPECT_TRUE(rtfText.contains("Right knee pain after a fall"));
    // The export must not leave this flag set for whatever runs after it.
    EXPECT_FALSE(wordDocFlag());
    // The copy keeps the exam's table, its page break and its picture, in that order.
    QFile rtfFile(env->inst->root() + "/out/letter.DOC.doc");
    ASSERT_TRUE(rtfFile.open(QIODevice::ReadOnly));
    const QByteArray rtf = rtfFile.readAll();
    // readPlainText puts a tab between cells and ends each row with a line break, so this one
    // string checks the cells, their order and their grouping into rows.
    EXPECT_TRUE(rtfText.contains("Motion\tRight\tLeft\nFlexion\t110\t135\nExtension\t-5\t0\n")) << rtfText.toStdString();
    // In RTF each table row starts with \trowd: the head row, Flexion and Extension make three.
    // The line break after \page keeps longer control words that begin the same way out of the
    // count.
    EXPECT_EQ(rtf.count("\\trowd"), 3);
    EXPECT_EQ(rtf.count("\\page\n"), 1);
    EXPECT_EQ(rtf.count("{\\pict\\pngblip"), 1);
    // indexOf gives -1 for a missing text, which would pass as "earlier". The table text and the
    // counts checked above rule that out for the texts on the left of these comparisons.
    EXPECT_LT(rtf.indexOf("Extension"), rtf.indexOf("\\page\n"));
    EXPECT_LT(rtf.indexOf("\\page\n"), rtf.indexOf("\\pngblip"));
    EXPECT_LT(rtf.indexOf("\\pngblip"), rtf.indexOf("No fracture is seen."));

    // Passed in without an ending; SaveAsBMP adds ".kzv" and writes the full path back into the
    // variable.
    QString kzv = env->inst->root() + "/out/exam";
    ASSERT_TRUE(SaveAsBMP(kzv, d.get()));
    EXPECT_EQ(kzv, env->inst->root() + "/out/exam.kzv");
    // A second control reads the file, so its pages can come from nowhere but the file.
    preview::PreviewControl other;
    QString error;
    ASSERT_TRUE(other.loadDoc(kzv, &error)) << error.toStdString();
    // SaveAsBMP is not given a control, so the pages to compare with are those of the current one.
    // The page counts must agree before the pages are compared in pairs.
    preview::PreviewControl* rendered = currentVSView();
    ASSERT_EQ(other.pageCount(), rendered->pageCount());
    for (int p = 1; p <= other.pageCount(); ++p)
        EXPECT_TRUE(other.page(p) == rendered->page(p)) << p;

    // A patient ID that would leave the shared folder is refused.
    d->PatientID = "../../etc";
    QString refused;
    EXPECT_FALSE(SaveAsTextFile(refused, d.get()));
    EXPECT_TRUE(stest::transcriptText().contains("cannot be used as a folder name"));
}

TEST_P(Layout, AddressSalutationAndCopyListProcedures)
{
    auto d = load(demo.letterKey);
    // The procedures draw on several sources: name and address on gCurrentPatient, the greeting's
    // pattern on gCurrentUser, and the date and sex on the document. All of them are set here, so
    // the results do not depend on an earlier test.
    gCurrentPatient = std::make_shared<cPatient>();
    gCurrentPatient->GetPatient("DEMO-1");
    struct Greeting {
        const char* tpl;
        const char* sex;
        const char* result;
    };
    // The title follows the document's Male_Female; when that is empty the title vanishes and both
    // blanks around it stay, as in "Dear  Sample,". An unknown name in brackets is kept as it
    // stands. A bracket without its end drops the rest, so "Dear (firstName" gives "Dear ". An
    // empty pattern and NO_VALUE_FOUND give no salutation.
    const Greeting greetings[] = {
        {"Dear (Mr./Ms.) (firstName) (lastName),", "male", "Dear Mr. Robert Sample,"},
        {"Dear (Mr./Ms.) (firstName) (lastName),", "female", "Dear Ms. Robert Sample,"},
        {"Dear (Mr./Ms.) (lastName),", "", "Dear  Sample,"},
        {"Hello (nickname) (lastName)!", "male", "Hello (nickname) Sample!"},
        {"Dear (firstName", "male", "Dear "},
        {"NO_VALUE_FOUND", "male", ""},
        {"", "male", ""},
    };
    for (const Greeting& g : greetings) {
        gCurrentUser->setPatientGreeting(g.tpl);
        d->Male_Female = g.sex;
        EXPECT_EQ(szSalutation(*d), g.result) << g.tpl << " / " << g.sex;
    }
    d->Male_Female = "male";
    gCurrentUser->setPatientGreeting("Dear (firstName),");
    // The date is read month first, so 3/4/2005 comes out as March 04, 2005.
    d->setExamDate("3/4/2005");
    // The first flag cuts the block down to the name. The second one, used below, appends the date
    // and the salutation, with two empty lines before each.
    EXPECT_EQ(szAddressBlock(*d, true, false), "Robert Sample");
    // An address2 field, when the practice has one, gives its line even when empty.
    const QString second = gDBFieldExists("address2") ? "\r\n" : "";
    EXPECT_EQ(szAddressBlock(*d, false, true).toStdString(),
              ("Robert Sample\r\n12 Elm Street\r\n" + second +
               "Springfield IL 62704\r\n\r\n\r\nMarch 04, 2005\r\n\r\n\r\nDear Robert,")
                  .toStdString());
    // Without a street the city line is still written.
    gCurrentPatient->WriteField("address", "");
    // With an empty street the expected block has no line for address2 either, even where that
    // field exists. The city follows the name directly.
    EXPECT_EQ(szAddressBlock(*d, false, false).toStdString(), "Robert Sample\r\nSpringfield IL 62704");
    // The number picks a recipient of the document. A contact's salutation uses the title and last
    // name with a colon, not the pattern set for patients above.
    EXPECT_EQ(szMainRecipientAddress(*d, 1, true).toStdString(),
              "Susan Carter, MD\r\n400 Hospital Drive\r\nSpringfield IL 62702\r\n\r\n\r\nMarch 04, 2005\r\n\r\n\r\n"
              "Dear Dr. Carter:");
    // A contact that is not a recipient gives nothing, logged, never "Error" in the letter.
    EXPECT_EQ(szMainRecipientAddress(*d, 42, true), "");
    EXPECT_TRUE(env->errLogText().contains("contact 42 is not among the recipients"));
    // The copy list: the contact is main, so only the patient's name.
    EXPECT_EQ(szCCList(*d).toStdString(), "Robert Sample\r");
    // Works on a copy, which takes effect through setRecipients. The first recipient is the
    // contact and the second the patient. With the main flag swapped, the contact moves to the
    // copy list, now with the full address; its last line break is followed by the carriage return
    // that ends the entry.
    QList<CRecipient> swapped = *d->Recipients();
    swapped[0].setMainRecipient(false);
    swapped[1].setMainRecipient(true);
    d->setRecipients(swapped);
    EXPECT_EQ(szCCList(*d).toStdString(), "Susan Carter, MD\r\n400 Hospital Drive\r\nSpringfield IL 62702\r\n\r");
    d->UnLockDocument();
}

TEST_P(Layout, BodyItemsHeadingsAndPictureTags)
{
    // The marks in a document's text: a section sign opens a heading, accents enclose its key, and
    // double angle quotes enclose a picture tag. They are built from code points, so the test does
    // not depend on the encoding of the source.
    const QString S = QString(QChar(0x00A7)), A = QString(QChar(0x00B4));
    const QString O = QString(QChar(0x00AB)), C = QString(QChar(0x00BB));
    // Builds a heading in its sound form: h("History", "HX") gives the section sign, a blank,
    // "History:", three blanks, HX between accents and a point.
    auto h = [&](const QString& name, const QString& key) { return S + " " + name + ":   " + A + key + A + "."; };
    // Picture number 2 gets a row whose file is not an image. A tag for 2 thus finds its row and
    // fails at the file, while a tag for 9 fails at the row.
    ASSERT_TRUE(env->cn()->execute("insert into Pictures (ID,referenceID,Filename,ident,PicNum) values (?,?,?,?,?)",
                                   {2, demo.examKey, "/etc/hostname", "x", 2}));
    struct Case {
        // One text and what its render must show. `inOrder` is looked for across all pages,
        // `absent` must not occur, and `box` is a part of the message expected. An empty `box`
        // means that messages are not checked.
        const char* what;
        long docType;
        QString text;
        QStringList inOrder;
        QStringList absent;
        QString box;
    };
    // Type 1 prints headings, type 2 leaves them out and keeps the lines between them. A tag that
    // cannot be resolved is cut from the text and reported: "See", the tag and "here" become "See
    // here" with both blanks. The messages spell a line break as a backslash and an n, the way the
    // transcript holds it.
    const QList<Case> cases = {
        {"exam headings", 1, h("History", "HX") + kLayoutCRLF + "Line A" + kLayoutCRLF + h("Plan", "PL") + kLayoutCRLF + "Line B.",
         {"History:", "Line A", "Plan:", "Line B."}, {}, ""},
        {"letter without headings", 2, h("History", "HX") + kLayoutCRLF + "Line A" + kLayoutCRLF + h("Plan", "PL") + kLayoutCRLF + "End.",
         {"Line A", "End."}, {"History:", "Plan:"}, ""},
        {"text before the first heading", 1, "Intro text" + kLayoutCRLF + h("History", "HX") + kLayoutCRLF + "Line A",
         {"Intro text", "History:", "Line A"}, {}, ""},
        {"a tag without a number", 1, h("Imaging", "IM") + kLayoutCRLF + "See " + O + "note" + C + " here", {"See  here"}, {},
         "This document references a picture tag that has been modified and therefore can't be retrieved."},
        {"a tag numbered 0", 1, h("Imaging", "IM") + kLayoutCRLF + "See " + O + "PIC:0" + C, {"See"}, {},
         "This document references a picture tag that has been modified"},
        {"a tag without its row", 1, h("Imaging", "IM") + kLayoutCRLF + "See " + O + "PIC:9" + C, {"See"}, {},
         "This document references a picture\\n" + O + "PIC:9" + C +
             "\\nbut an entry in the database for this picture\\ndoes not exist."},
        {"a file that is not a picture", 1, h("Imaging", "IM") + kLayoutCRLF + "See " + O + "PIC:2" + C,
         {"See"}, {}, "Was not able to find image file\\n/etc/hostname"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh load of the exam; type and text are then set on the loaded
        // object before the render.
        auto d = load(demo.examKey);
        d->DocType = c.docType;
        d->setDocText(c.text);
        ui::clearTranscript();
        // A bad picture tag does not make the render fail; the document is still printed without
        // the picture.
        ASSERT_TRUE(RenderDocument(vs.get(), *d)) << c.what;
        QStringList texts;
        for (int p = 1; p <= vs->pageCount(); ++p)
            texts += vs->page(p).texts();
        // Runs are joined with a line break, so an expected text must lie within one run and
        // cannot be pieced together from two neighbours.
        const QString all = texts.join('\n');
        expectInOrder(all, c.inOrder, c.what);
        for (const QString& t : c.absent)
            EXPECT_FALSE(all.contains(t)) << c.what << ": " << t.toStdString();
        if (!c.box.isEmpty())
            EXPECT_TRUE(stest::transcriptText().contains(c.box)) << c.what << ": " << stest::transcriptText().toStdString();
        // None of the cases may put a picture on a page; a file that is not an image must not
        // leave an empty frame either.
        bool picture = false;
        for (int p = 1; p <= vs->pageCount(); ++p)
            for (const auto& i : vs->page(p).items)
                picture = picture || i.kind == preview::DisplayItem::Picture;
        EXPECT_FALSE(picture) << c.what;
        d->UnLockDocument();
    }
}

// A heading that lost part of its marks (as when a user deletes some of it in
// the compose window) is printed as the text it is: none of the words of the
// item or of the items after it are left out of the preview or the HTML export.
TEST_P(Layout, MalformedHeadingsKeepEveryWord)
{
    const QString S = QString(QChar(0x00A7)), A = QString(QChar(0x00B4));
    const QString CRLF = kLayoutCRLF;
    // `words` and `headings` are checked apart: the first shows that nothing was lost, the second
    // that a broken heading did not get the look of a sound one.
    struct Case {
        const char* what;
        int broken;  // headings without their marks, each named in the error log
        long docType;
        QString text;
        QStringList words;      // each printed, in this order
        QStringList headings;   // printed as headings, in the heading style
    };
    // A sound heading is the section sign, a blank, the name with its colon, and the key without
    // blanks between two accents, closed by a point. Each section sign that does not open this
    // form counts as one broken heading, even alone or within a sentence. An accent without a
    // section sign counts as nothing. A sound heading may follow text on the same line, and a
    // broken one must not spoil the headings before or after it.
    const QList<Case> cases = {
        {"a heading without its closing mark", 1, 2, S + "Report" + A + " The patient was seen.",
         {"Report", "The patient was seen."}, {}},
        {"the same in an exam", 1, 1, S + "Report" + A + " The patient was seen.",
         {"Report", "The patient was seen."}, {}},
        {"a heading without any accent", 1, 1, S + " Report:   The patient was seen." + CRLF + "Knee stable.",
         {"Report:", "The patient was seen.", "Knee stable."}, {}},
        {"a heading whose key lost its closing mark", 1, 1,
         S + " History:   " + A + "HX" + CRLF + "Fell on the ice." + CRLF + "Knee swollen.",
         {"History:", "Fell on the ice.", "Knee swollen."}, {}},
        {"a broken heading after a sound one", 1, 1,
         S + " History:   " + A + "HX" + A + "." + CRLF + "Fell on the ice." + CRLF + S + "Plan" + A +
             " Rest and ice." + CRLF + "Review in a week.",
         {"History:", "Fell on the ice.", "Plan", "Rest and ice.", "Review in a week."}, {"History:"}},
        {"a sound heading after a broken one", 1, 1,
         S + "Report" + A + " Seen today." + CRLF + S + " Plan:   " + A + "PL" + A + "." + CRLF + "Rest.",
         {"Report", "Seen today.", "Plan:", "Rest."}, {"Plan:"}},
        {"a heading right after text on its line", 0, 1,
         S + " History:   " + A + "HX" + A + "." + CRLF + "Seen today." + S + " Plan:   " + A + "PL" + A + "." + CRLF +
             "Rest.",
         {"History:", "Seen today.", "Plan:", "Rest."}, {"History:", "Plan:"}},
        {"a section sign alone", 1, 2, "Dear colleague," + CRLF + S + CRLF + "Thank you for the referral.",
         {"Dear colleague,", "Thank you for the referral."}, {}},
        {"an accent typed in a letter without headings", 0, 2, "Dear Dr. O" + A + "Neil," + CRLF + "Thank you.",
         {"Dear Dr. O" + A + "Neil,", "Thank you."}, {}},
        // Accents in the words after a sign that lacks the heading's form
        // make no heading of it: the line is printed whole.
        {"a sign without its blank, an apostrophe typed as an accent", 1, 1,
         S + "Report" + A + " The patient O" + A + "Neil was seen.",
         {S + "Report" + A + " The patient O" + A + "Neil was seen."}, {}},
        {"a section sign in a sentence with two accents", 1, 1,
         "See " + S + " 5 of Mr. O" + A + "Neil" + A + "s chart." + CRLF + "Knee stable.",
         {"See " + S + " 5 of Mr. O" + A + "Neil" + A + "s chart.", "Knee stable."}, {}},
        {"a key with a blank in it", 1, 1, S + " Plan: " + A + "P L" + A + "." + CRLF + "Rest.",
         {S + " Plan: " + A + "P L" + A + ".", "Rest."}, {}},
        {"a sound exam heading", 0, 1, S + " History:   " + A + "HX" + A + "." + CRLF + "Line A",
         {"History:", "Line A"}, {"History:"}},
    };
    // The style of a heading as a sound exam heading prints it.
    preview::TextStyle headingStyle;
    {
        // The style is taken from a render and not written out here, so the test holds for
        // whatever look the configuration gives to headings.
        auto d = load(demo.examKey);
        d->DocType = 1;
        d->setDocText(S + " History:   " + A + "HX" + A + "." + CRLF + "Line A");
        ASSERT_TRUE(RenderDocument(vs.get(), *d));
        const preview::DisplayItem* h = run(vs->page(1), "History:");
        ASSERT_TRUE(h);
        headingStyle = h->style;
        // If headings and body looked alike, every body run would count as a heading in the cases
        // below.
        ASSERT_NE(headingStyle, run(vs->page(1), "Line A")->style);
        d->UnLockDocument();
    }
    for (const Case& c : cases) {
        auto d = load(demo.examKey);
        d->DocType = c.docType;
        d->setDocText(c.text);
        ui::clearTranscript();
        // The error log keeps growing through the cases, so its length before the render marks
        // where this case's entries begin.
        const qsizetype logged = env->errLogText().size();
        ASSERT_TRUE(RenderDocument(vs.get(), *d)) << c.what;
        EXPECT_EQ(env->errLogText().mid(logged).count("lacks its marks and is printed as text"), c.broken) << c.what;
        QStringList texts;
        // Holds pointers into the control's pages, which stay as they are until the next case
        // renders.
        QList<const preview::DisplayItem*> headings;
        for (int p = 1; p <= vs->pageCount(); ++p) {
            texts += vs->page(p).texts();
            for (const auto& i : vs->page(p).items)
                if (i.kind == preview::DisplayItem::Text && i.style == headingStyle)
                    headings << &i;
        }
        expectInOrder(texts.join('\n'), c.words, c.what);
        QStringList headingTexts;
        for (const auto* h : headings)
            headingTexts << h->text.trimmed();
        // The lists must be equal: a missing heading fails, and so does a body run that took on
        // the heading style.
        EXPECT_EQ(headingTexts, c.headings) << c.what;
        // The HTML export of the pass holds the words as well.
        QFile html(tempHtmlPath(vs.get()));
        ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << c.what;
        QTextDocument exported;
        exported.setHtml(QString::fromUtf8(html.readAll()));
        // Line breaks and repeated blanks shrink to one blank, which the expected texts also use,
        // so a text is found wherever the export broke its lines.
        const QString plain = exported.toPlainText().simplified();
        for (const QString& w : c.words)
            EXPECT_TRUE(plain.contains(w)) << c.what << ": \"" << w.toStdString() << "\" in " << plain.toStdString();
        d->UnLockDocument();
    }
}

TEST_P(Layout, SpaceLeftForPreprintedLetterheadAndFootersFromPageTwo)
{
    auto d = load(demo.examKey);
    d->setDocText(demoExamText(2));
    struct Case {
        // Whether the letterhead space is kept free on page 1 alone or on every page.
        bool firstPageOnly;
        double page2Top;  // where page 2's first text starts, twips
    };
    // 1.5 inches are 2160 twips. With a top margin of 720, another 1440 are left free, so the text
    // starts at 2160. Page 2 starts there too when the space is kept on every page, and at the
    // bare margin of 720 otherwise.
    for (const Case c : {Case{true, 720}, Case{false, 720 + 1440}}) {
        d->CfgSetting->setPrintLetterhead(false);
        d->CfgSetting->setLetterheadSize(1.5f);
        d->CfgSetting->setTopMargin(720);
        d->CfgSetting->setLetterhead1stPgOnly(c.firstPageOnly);
        // The render of the first pass marked the preview as up to date; it has to count as
        // outdated now that the settings have changed.
        d->setVSViewFilesUpdated(false);
        ASSERT_TRUE(RenderDocument(vs.get(), *d));
        ASSERT_GE(vs->pageCount(), 2);
        // Finds the top of the first text that is not part of the running header (page number,
        // date, "Re:" line). The position is that of the baseline, so the ascent is taken off.
        // Without such a text it gives -1, which fails the checks; it is written -1.0 because all
        // returns of a lambda must have one type.
        auto firstBodyTop = [&](int page) {
            for (const auto& i : vs->page(page).items)
                if (i.kind == preview::DisplayItem::Text && !i.text.startsWith("Page:") &&
                    !i.text.startsWith("11/2/2026") && !i.text.startsWith("Re:"))
                    return i.pos.y() - i.ascent;
            return -1.0;
        };
        // 1.5 inches reserved less the top margin, above the first line.
        EXPECT_NEAR(firstBodyTop(1), 720 + 1440, 40) << c.firstPageOnly;
        // 40 twips are 2 points.
        EXPECT_NEAR(firstBodyTop(2), c.page2Top, 40) << c.firstPageOnly;
        // The footer and its rule from page 2 on.
        auto hasFooter = [&](int page) {
            // Looks for the footer's text and for a line of any kind, so page 1 must have no rule
            // at all.
            bool text = false, rule = false;
            for (const auto& i : vs->page(page).items) {
                text = text || (i.kind == preview::DisplayItem::Text && i.text.contains("Confidential"));
                rule = rule || i.kind == preview::DisplayItem::Line;
            }
            return std::make_pair(text, rule);
        };
        EXPECT_EQ(hasFooter(1), std::make_pair(false, false));
        EXPECT_EQ(hasFooter(2), std::make_pair(true, true));
    }
    d->UnLockDocument();
}

TEST_P(Layout, ALetterheadOnEveryPageLeavesALongItemInItsOwnLook)
{
    auto d = load(demo.examKey);
    // With the letterhead on every page, it is printed in the middle of the long paragraph, when
    // page 2 begins. Its bold 14 point type must not carry over to the rest of the paragraph.
    d->CfgSetting->setLetterhead1stPgOnly(false);
    d->CfgSetting->setPrintLetterhead(true);
    // One item whose single paragraph runs over the page end.
    QString words;
    // 900 numbered words without a line break, so the page has to end inside the paragraph and not
    // between two.
    for (int i = 0; i < 900; ++i)
        words += "word" + QString::number(i) + " ";
    d->setDocText(QString(QChar(0x00A7)) + " Notes:   " + QChar(0x00B4) + "NT" + QChar(0x00B4) + ".\r\n" + words);
    ASSERT_TRUE(RenderDocument(vs.get(), *d));
    ASSERT_GE(vs->pageCount(), 2);
    for (int p = 1; p <= 2; ++p) {
        const preview::DisplayItem* head = run(vs->page(p), "Springfield Orthopaedics");
        ASSERT_TRUE(head) << p;
        EXPECT_TRUE(head->style.bold) << p;
        EXPECT_EQ(head->style.pointSize, 14) << p;
    }
    // The first run of words on page 2 comes after the letterhead, in the item's own look.
    const preview::DisplayItem* cont = nullptr;
    // The letterhead is on this page as well, so the search goes by the start of the text: the
    // first run that begins with "word" is where the paragraph goes on.
    for (const auto& i : vs->page(2).items)
        if (i.kind == preview::DisplayItem::Text && i.text.startsWith("word")) {
            cont = &i;
            break;
        }
    ASSERT_TRUE(cont);
    EXPECT_FALSE(cont->style.bold);
    EXPECT_EQ(cont->style.pointSize, 11);
    // The phone number belongs to the letterhead, so the continued text has to start below it.
    EXPECT_GT(cont->pos.y(), run(vs->page(2), "(217) 555-0100")->pos.y());
    d->UnLockDocument();
}

// Needs no database, so it stands outside the fixture and runs once.
TEST(LayoutPictures, PictureSizesFitTheirBox)
{
    struct Case {
        short w, h, maxW, maxH, outW, outH;
    };
    // Width and height shrink by the same factor until both fit; a smaller picture is not
    // enlarged. 400x800 in a box of 200x200: fitting the width gives 200x400, which is still too
    // tall, and halving again gives 100x200.
    const Case cases[] = {
        {100, 50, 200, 200, 100, 50},      // fits
        {400, 200, 200, 1000, 200, 100},   // too wide
        {100, 400, 1000, 200, 50, 200},    // too tall
        {400, 800, 200, 200, 100, 200},    // both
        {200, 100, 200, 500, 200, 100},    // as wide as the box: kept
    };
    for (const Case& c : cases) {
        // The last two arguments carry the box in and the fitted size out, so the case's values
        // are copied to variables first.
        short w = c.w, h = c.h, mw = c.maxW, mh = c.maxH;
        vFitPictureSize(w, h, mw, mh);
        EXPECT_EQ(mw, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(mh, c.outH) << c.w << "x" << c.h;
    }
}

// Runs each fixture test once per database and names the runs after it, as in
// Backends/Layout.<test>/SQLite.
INSTANTIATE_TEST_SUITE_P(Backends, Layout, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
