// Styles: the style sheet and the two style pages byte for byte, the default
// letterhead-line styles, and the style group applied to the preview control.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <QTest>
#include <QTextCursor>

#include "TableHold.h"
#include "Browser.h"

#include "DocumentTestEnv.h"
#include "PreviewControl.h"
#include "document/CStyleGroup.h"
#include "document/modStyle.h"
#include "settings.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
// Held as a QString rather than a plain literal, so that an expression such as "<HTML>" + CRLF +
// "<HEAD>" joins strings. Literals with no CRLF between them are set side by side instead.
const QString CRLF = "\r\n";

// Reads the whole file as UTF-8 and without text mode, so that line ends reach the comparison as
// they were stored. A file that cannot be opened gives "<missing>", which keeps it apart from a
// file that is there but empty.
QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
}

// Runs each of its tests once per backend, 0 for SQLite and 1 for PostgreSQL, on the same small
// set of styles. The tests rely on the exact IDs, counts and order of these rows, so a row added
// in SetUp changes the expected pages, the style counts and the input positions further down.
class StylePages : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<dtest::DocEnv>(GetParam());
        DTEST_REQUIRE(*env);
        auto* cn = env->cn();
        // The attributes go before the styles they refer to through styleid. Both tables are
        // emptied so that the counts and IDs in the tests come from the rows below alone.
        ASSERT_TRUE(cn->execute("delete from style_attr"));
        ASSERT_TRUE(cn->execute("delete from style_names"));
        // Each row has a part to play. Heading exists for types 2 and 1, so a lookup by name alone
        // would show. P and BODY are of the kind "document", which is written without a leading
        // dot. The name of style 4 holds a quote and angle brackets to test escaping. Empty has no
        // attributes at all.
        const QList<QVariantList> names = {
            {1, "Heading", "custom", "Item <b>heading</b> & \"more\"", "system", 2},
            {2, "P", "document", "Paragraph", "system", 2},
            {3, "BODY", "document", "Body text", "system", 2},
            {4, "x\"><script>", "custom", "Bad", "drtest", 2},
            {5, "Empty", "custom", "No attributes", "drtest", 2},
            {6, "Heading", "custom", "Exam heading", "system", 1},
        };
        for (const auto& n : names)
            ASSERT_TRUE(cn->execute("insert into style_names (ID,name,type,description,userid,DocType) "
                                    "values (?,?,?,?,?,?)",
                                    n));
        // The second number is the styleid. Style 1 has three attributes, style 5 has none, and
        // the two Headings differ in size, 14pt for type 2 against 9pt for type 1, so the size
        // tells which of them was used.
        const QList<QVariantList> attrs = {
            {1, 1, "font-family", "Arial"}, {2, 1, "font-size", "14pt"}, {3, 1, "color", "#112233"},
            {4, 2, "font-size", "10pt"},    {5, 3, "font-family", "Times"}, {6, 4, "color", "#000000"},
            {7, 6, "font-size", "9pt"},
        };
        for (const auto& a : attrs)
            ASSERT_TRUE(cn->execute("insert into style_attr (ID,styleid,attr_name,attr_value) values (?,?,?,?)", a));
    }
    // Owned by the fixture. GoogleTest builds a new fixture object for each test, so each one gets
    // its own environment.
    std::unique_ptr<dtest::DocEnv> env;
};

TEST_P(StylePages, TheStyleSheetHoldsTheStylesOfOneTypeWithTheirSelectors)
{
    // The mask belongs to the whole process. It is put back straight after the write and before
    // the result is asserted, because a failing ASSERT leaves the function at once.
    const mode_t oldMask = ::umask(0022);  // a user whose new files everyone may read
    // The mask only counts when a file is created, so a sheet left from before would keep its old
    // permissions and the check below would say nothing about this write.
    QFile::remove(gSharedDir + "/style.css");
    const bool written = WriteStyleSheet(2);
    ::umask(oldMask);
    ASSERT_TRUE(written);
    // In the practice's folder, by its rule.
    EXPECT_FALSE(QFile::permissions(gSharedDir + "/style.css") & (QFile::ReadOther | QFile::WriteOther));
    // A custom style becomes a class selector (.Heading), a document style a bare element (P,
    // BODY). Style 4 has no rule at all, Empty keeps its rule with nothing in it, and the Heading
    // of type 1 stays out. The rules follow the order of the IDs, and one empty line ends the
    // sheet.
    const QString expected = ".Heading {" + CRLF + "font-family: Arial;" + CRLF + "font-size: 14pt;" + CRLF +
                             "color: #112233;" + CRLF + "}" + CRLF + "P {" + CRLF + "font-size: 10pt;" + CRLF + "}" +
                             CRLF + "BODY {" + CRLF + "font-family: Times;" + CRLF + "}" + CRLF + ".Empty {" + CRLF +
                             "}" + CRLF + CRLF;
    EXPECT_EQ(fileText(gSharedDir + "/style.css"), expected);
    EXPECT_TRUE(env->errLogText().contains(
        "Error in GetStyleString: No style attributes found for Style number 5 (.Empty)."));
    // A type without styles still writes the sheet, with one empty line.
    ASSERT_TRUE(WriteStyleSheet(3));
    // Compared as a whole, so this also shows that the rules of type 2 written before are gone
    // from the file.
    EXPECT_EQ(fileText(gSharedDir + "/style.css"), CRLF);
    EXPECT_TRUE(env->errLogText().contains("Error in WriteStyleSheet: No Styles found in table style_names."));
}

// Styles that cannot be read (another session holds their attributes, as a
// VACUUM FULL does) are said busy once and write no sheet: the stored one
// stays as it was, not replaced by rules without their attributes. Written
// again once the hold has ended, the sheet is whole.
TEST_P(StylePages, StylesThatCannotBeReadLeaveTheStoredSheetAsItWas)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    // The reference sheet is written while the tables can still be read, before the hold begins.
    ASSERT_TRUE(WriteStyleSheet(2));
    const QString stored = fileText(gSharedDir + "/style.css");
    // Without this check two unreadable files would both read as "<missing>" and the comparisons
    // below would pass.
    ASSERT_TRUE(stored.contains("font-family: Arial;"));
    testinst::TableHold hold(*env->inst, env->cn());
    ASSERT_TRUE(hold.hold("style_attr"));
    // Emptied here so that the count below covers only what the next write says.
    ui::clearTranscript();
    EXPECT_FALSE(WriteStyleSheet(2));
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1)
        << stest::transcriptText().toStdString();
    EXPECT_EQ(fileText(gSharedDir + "/style.css"), stored);
    ASSERT_TRUE(hold.release());
    // The stored sheet has the very text expected below, so it must go first. Otherwise the last
    // comparison would pass even if the second write had left the file alone.
    QFile::remove(gSharedDir + "/style.css");
    ASSERT_TRUE(WriteStyleSheet(2));
    EXPECT_EQ(fileText(gSharedDir + "/style.css"), stored);
}

// The program's styles loaded while another session holds them are none of
// the practice's: the group says so and is read again at its next use (the
// next preview), then holding the stored styles.
TEST_P(StylePages, AStyleGroupThatCannotBeReadIsReadAgainAtItsNextUse)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    testinst::TableHold hold(*env->inst, env->cn());
    ASSERT_TRUE(hold.hold("style_attr"));
    ui::clearTranscript();
    gNewStyleGroup();
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1)
        << stest::transcriptText().toStdString();
    // The failed load still leaves a group object behind, empty and marked as failed. This is an
    // ASSERT because the next lines use the pointer.
    ASSERT_TRUE(gStyleGroup);
    EXPECT_TRUE(gStyleGroup->loadFailed());
    EXPECT_EQ(gStyleGroup->count(), 0);
    ASSERT_TRUE(hold.release());
    // The read happens inside this call, with no new gNewStyleGroup(). Six styles are stored over
    // both types, and Empty is left out for want of attributes, which makes five.
    EXPECT_EQ(gStyleGroupRead().count(), 5);
    EXPECT_FALSE(gStyleGroup->loadFailed());
}

// The style page is the practice's: in a practice folder that does not hold
// the practice (the empty mount point of a share that went) it is not
// written, and the box names the folder.
TEST_P(StylePages, TheStyleSheetIsNotWrittenInAPracticeFolderThatIsNotThere)
{
    QTemporaryDir ws;
    // gSharedDir is a global that outlives this test, so the real folder is kept here and put back
    // at the end.
    const QString practice = gSharedDir;
    gSharedDir = ws.path() + "/mnt/practice";
    // The folder itself exists and is empty. The refusal must therefore come from what the folder
    // lacks, not from a path that cannot be opened.
    ASSERT_TRUE(QDir().mkpath(gSharedDir));
    ui::clearTranscript();
    EXPECT_FALSE(WriteStyleSheet(2));
    EXPECT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(stest::transcriptText().contains("Unable to write style sheet - The practice folder " + gSharedDir +
                                                 " is not there on this workstation"))
        << stest::transcriptText().toStdString();
    // Nothing may be left behind, not even a partly written file.
    EXPECT_TRUE(QDir(gSharedDir).isEmpty());
    gSharedDir = practice;
}

TEST_P(StylePages, TheLetterheadPageEscapesItsLinesAndCreatesTheMissingStyles)
{
    gLetterheadText = "Dr. A & B <Clinic>" + CRLF + "" + CRLF + "12 \"Main\" St";
    vWriteHeaderPage(2);
    // Lines 1 to 3 got their styles, the empty line 2 included.
    EXPECT_EQ(env->cell("select count(*) from style_names where name like 'HdrLine%' and DocType=2"), "3");
    // The five are the font family, size, weight, alignment and colour, as the sheet shows them
    // for HdrLine3 below.
    EXPECT_EQ(env->cell("select count(*) from style_attr a inner join style_names n on a.styleid=n.ID "
                        "where n.name='HdrLine2' and n.DocType=2"),
              "5");
    // Builds one expected table row. The number is the line's place in the letterhead text, not in
    // the table, and it appears in the link, the label and the HdrLine class alike. The text is
    // put in as given, so callers pass it already escaped.
    auto row = [](int i, const QString& text) {
        const QString n = QString::number(i);
        return "<TR><TD width=15%><A HREF=\"JAVASCRIPT:SetStatus('" + n + "')\"><SPAN CLASS=\"EditStyle\">Line " + n +
               "</SPAN></A></TD><TD><SPAN STYLE=\"width:100%\" CLASS=\"HdrLine" + n + "\">" + text +
               "</SPAN></TD><TD width=15%><A HREF=\"JAVASCRIPT:SetStatus('" + n +
               "')\"><SPAN CLASS=\"EditStyle\">(edit style)</SPAN></A></TD></TR>" + CRLF;
    };
    const QString expected =
        "<HTML>" + CRLF + "<HEAD>" + CRLF + "<TITLE>Document Header</TITLE>" + CRLF + CRLF +
        "<STYLE TYPE=\"text/css\">" + CRLF + CRLF + "A:link {color:#000000; text-decoration:none}" + CRLF + CRLF +
        "A:visited {color:#000000; text-decoration:none}" + CRLF + CRLF +
        "A:active {color:red; text-decoration:none}" + CRLF + CRLF + "A:hover {color:red; text-decoration:none}" +
        CRLF + CRLF + ".EditStyle {" + CRLF + "font-family:Arial;" + CRLF + CRLF + "font-size:12px;" + CRLF + "}" +
        CRLF + "</STYLE>" + CRLF + CRLF + "<LINK REL=\"stylesheet\" HREF=\"" + gSharedDir.toHtmlEscaped() +
        "/style.css\" TYPE=\"text/css\">" + CRLF + CRLF + "<SCRIPT LANGUAGE=\"JavaScript\">" + CRLF + "<!--" + CRLF +
        CRLF + "function SetStatus(Val)" + CRLF + "{" + CRLF + CRLF + "     window.status=\"Edit:\" + Val;" + CRLF +
        CRLF + "     window.status=\"\";" + CRLF + CRLF + "}" + CRLF + CRLF + "//-->" + CRLF + "</SCRIPT>" + CRLF +
        CRLF + "<BODY BGCOLOR=\"#FFFFFF\"><TABLE width=100% CELLSPACING=0 CELLPADDING=0>" + CRLF + CRLF +
        row(1, "Dr. A &amp; B &lt;Clinic&gt;") + row(3, "12 &quot;Main&quot; St") + CRLF + CRLF + "</TABLE>" + CRLF +
        "</BODY>" + CRLF + "</HTML>" + CRLF + CRLF;
    EXPECT_EQ(fileText(gProgramDir + "/docheadr.html"), expected);
    // The style sheet was rewritten with the new styles.
    EXPECT_TRUE(fileText(gSharedDir + "/style.css").contains(".HdrLine3 {" + CRLF + "font-family: Arial;" + CRLF +
                                                            "font-size: 12pt;" + CRLF + "font-weight: thin;" + CRLF +
                                                            "text-align: center;" + CRLF + "color: #000000;" + CRLF +
                                                            "}" + CRLF));

    // Five lines when three have styles: only lines 4 and 5 are added; the
    // existing ones keep their attributes.
    ASSERT_TRUE(env->cn()->execute(
        "update style_attr set attr_value='20pt' where attr_name='font-size' and styleid in "
        "(select ID from style_names where name='HdrLine1' and DocType=2)"));
    // Asks for five lines of type 2. The 20pt set just before differs from the default 12pt, so if
    // HdrLine1 were made anew or reset, the size check below would show it.
    ASSERT_TRUE(GetHeaderStyles(5, 2));
    EXPECT_EQ(env->cell("select count(*) from style_names where name like 'HdrLine%' and DocType=2"), "5");
    EXPECT_EQ(env->cell("select attr_value from style_attr a inner join style_names n on a.styleid=n.ID "
                        "where n.name='HdrLine1' and n.DocType=2 and a.attr_name='font-size'"),
              "20pt");
    EXPECT_EQ(env->cell("select description from style_names where name='HdrLine5' and DocType=2"), "Doc Header (5)");
    EXPECT_EQ(env->cell("select userid from style_names where name='HdrLine5' and DocType=2"), "system");
}

TEST_P(StylePages, TheStyleListPageShowsEachStyleInItsOwnLookAndEscapesNames)
{
    // The second argument is the ID of the chosen style, here 2 for P. Its button is expected
    // checked, and the page's load handler passes the same ID to ChangeTitle.
    WriteStyleDisplay(2, 2);
    QFile js(gProgramDir + "/utils.js");
    ASSERT_TRUE(js.open(QIODevice::ReadOnly));
    // The script is expected in the page line by line, each line ended by CRLF. A file that ends
    // in a newline leaves an empty last piece after the split, which is dropped so that no extra
    // line is expected.
    QStringList utils = QString::fromUtf8(js.readAll()).split('\n');
    if (utils.last().isEmpty())
        utils.removeLast();
    // Builds one expected button. Its value is the escaped style name, while the click handler
    // passes the ID, so the page reports a style by number.
    auto radio = [](const QString& value, int id, bool checked) {
        return "<input type=radio name=\"styles\" value=\"" + value + "\" onclick=\"ChangeTitle('" +
               QString::number(id) + "');\"" + (checked ? " checked" : "") + ">";
    };
    // The cell brings its own line end before the closing tag, as the callers below show. The
    // description must already be escaped.
    auto row = [](const QString& cell, const QString& description) {
        return "<TR><TD>" + cell + "</TD><TD><font size=1>" + description + "</font></TD></TR>" + CRLF;
    };
    // A custom style is shown in a DIV of its own class. Style 4, which has no rule in the sheet,
    // gets a plain SPAN without a class, and its name is escaped both in the value and in the
    // visible text.
    const QString custom =
        row("<DIV CLASS=\"Heading\">" + radio("Heading", 1, false) + "Heading</DIV>" + CRLF,
            "Item &lt;b&gt;heading&lt;/b&gt; &amp; &quot;more&quot;") +
        row("<SPAN>" + radio("x&quot;&gt;&lt;script&gt;", 4, false) + "x&quot;&gt;&lt;script&gt;</SPAN>" + CRLF, "Bad") +
        row("<DIV CLASS=\"Empty\">" + radio("Empty", 5, false) + "Empty</DIV>" + CRLF, "No attributes");
    // P is shown in its own element. BODY gets a SPAN, since a second BODY cannot stand inside a
    // table cell.
    const QString document = row("<P>" + radio("P", 2, true) + "P</P>" + CRLF, "Paragraph") +
                             row("<SPAN>" + radio("BODY", 3, false) + "BODY</SPAN>" + CRLF, "Body text");
    QString expected = "<HTML>" + CRLF + "<HEAD>" + CRLF + "<TITLE>Scrivana Styles</TITLE>" + CRLF +
                       "<LINK REL=\"stylesheet\" HREF=\"" + gSharedDir.toHtmlEscaped() +
                       "/style.css\" TYPE=\"text/css\">" + CRLF + CRLF;
    for (const QString& l : utils)
        expected += l + CRLF;
    expected += CRLF + "</HEAD>" + CRLF + "<BODY BGCOLOR=\"#FFFFFF\" OnLoad=\"ChangeTitle('2');\">" + CRLF +
                "<CENTER><TABLE WIDTH=100% CELLSPACING=5 CELLPADDING=2><TR><TD ALIGN=CENTER>" + CRLF +
                "<TABLE><FORM NAME=\"form1\" ID=\"form1\"><TR><TD valign=top>" + CRLF +
                "<TABLE BORDER=1 cellpadding=3 cellspacing=0>" + CRLF + CRLF + custom + CRLF + CRLF +
                "</TD></TR></TABLE></TD><TD valign=top><TABLE BORDER=1 cellpadding=3 cellspacing=0>" + CRLF + CRLF +
                document + CRLF + CRLF + "</TD></TR></TABLE></TD></TR>" + CRLF + "</TABLE>" + CRLF + "</TD></TR>" +
                CRLF + "</FORM></TABLE>" + CRLF + "</BODY>" + CRLF + "</HTML>" + CRLF + CRLF;
    EXPECT_EQ(fileText(gProgramDir + "/loadstyle.html"), expected);

    // No style chosen: no load attribute. No style of the type: the page stays as it was.
    WriteStyleDisplay(2, 0);
    // The blank before the closing bracket stays when the load attribute is left out, and the
    // comparison counts it.
    EXPECT_TRUE(fileText(gProgramDir + "/loadstyle.html").contains("<BODY BGCOLOR=\"#FFFFFF\" >" + CRLF));
    const QString before = fileText(gProgramDir + "/loadstyle.html");
    // Differs from the style sheet: for a type without styles the sheet is overwritten with an
    // empty line, while this page is not touched.
    WriteStyleDisplay(3, 0);
    EXPECT_EQ(fileText(gProgramDir + "/loadstyle.html"), before);
    EXPECT_TRUE(env->errLogText().contains("Error in WriteStyleDisplay(): No Style data found in table style_names."));
}

TEST(StyleColours, ColourValuesAsHexadecimalDigits)
{
    // The lowest byte of the number is red, so the bytes come out in reverse: 0x0080FF has FF
    // lowest, then 80, then 00, and gives FF8000. Zero shows that the digits are filled up to six.
    const struct {
        long colour;
        const char* hex;
    } cases[] = {{0x0080FF, "FF8000"}, {0, "000000"}, {0xFFFFFF, "FFFFFF"}, {0x0A0B0C, "0C0B0A"}};
    for (const auto& c : cases)
        EXPECT_EQ(szColorToHex(c.colour), c.hex) << c.colour;
    // Component 0 is the lowest byte and component 2 the third one, so 0x123456 gives 0x56 and
    // 0x12.
    EXPECT_EQ(iColorComponent(0x123456, 0), 0x56);
    EXPECT_EQ(iColorComponent(0x123456, 2), 0x12);
    // The other direction swaps the pairs as well. Three digits are doubled first: #abc becomes
    // aabbcc and then ccbbaa. Of longer values the last six digits count: #1234567 leaves 23 45 67
    // and gives 674523. Two digits act as if filled with blanks on the left, so #ff ends in four
    // blanks. An empty value gives zero.
    const struct {
        const char* style;
        const char* control;
    } hex[] = {{"#112233", "&H332211"}, {"", "&H000000"}, {"#abc", "&Hccbbaa"}, {"#1234567", "&H674523"},
               {"#ff", "&Hff    "}};
    for (const auto& h : hex)
        EXPECT_EQ(szHexToColor(h.style), h.control) << h.style;
}

TEST_P(StylePages, TheStyleGroupAppliesTheStyleOfTheRequestedType)
{
    gNewStyleGroup();
    ASSERT_EQ(gStyleGroup->count(), 5);  // the style without attributes is not loaded
    preview::PreviewControl vs;
    // A font other than the style's, so that Arial below can only have come from the style.
    vs.setFontName("Courier");
    gStyleGroup->VSViewSetStyle(&vs, "Heading", 2);
    EXPECT_EQ(vs.fontName(), "Arial");
    EXPECT_EQ(vs.fontSize(), 14);
    EXPECT_EQ(vs.textColor(), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(gStyleGroup->CurrentStyleName(), "Heading");
    // The current style is known by its name alone. Asking for the same name with type 1 therefore
    // changes nothing, and the size stays 14 although that Heading has 9pt.
    gStyleGroup->VSViewSetStyle(&vs, "Heading", 1);  // current: nothing happens
    EXPECT_EQ(vs.fontSize(), 14);
    // Needed before the Heading of the other type can be applied, as the call above shows.
    gStyleGroup->ClearCurrentStyle();
    gStyleGroup->VSViewSetStyle(&vs, "Heading", 1);
    EXPECT_EQ(vs.fontSize(), 9);
    // Missing styles are reported each time and leave the control alone.
    for (int i = 0; i < 2; ++i)
        gStyleGroup->VSViewSetStyle(&vs, "Nowhere", 1);
    EXPECT_EQ(env->errLogText().count("CStyleGroup.VSViewSetStyle : Unable to load style: Nowhere"), 2);
    // The current name becomes ERROR and not the missing one, so a second request for Nowhere does
    // not count as current and is reported again.
    EXPECT_EQ(gStyleGroup->CurrentStyleName(), "ERROR");
    EXPECT_EQ(vs.fontSize(), 9);
}

TEST(StyleAttributes, TheAttributesTheControlUnderstands)
{
    // Names and values are parallel lists, paired by position. The other fields are the expected
    // result. When an error is expected, the font fields are not compared.
    struct Case {
        QStringList names, values;
        int size;
        bool bold, italic;
        int align;
        bool error;
    };
    // Size 8 and alignment 6 stand where nothing usable is given, also for 0pt; center is 7 and
    // right is 8. "Bold" counts with a capital while "Center" does not, and the weight 700 is not
    // bold. Of two entries with the same name the later one wins, so Italic followed by Normal is
    // not italic. Unknown attributes such as border are passed over, but a size that is no number
    // or far too large is an error.
    const Case cases[] = {
        {{"font-size"}, {"9pt"}, 9, false, false, 6, false},
        {{"font-size"}, {"0pt"}, 8, false, false, 6, false},
        {{}, {}, 8, false, false, 6, false},
        {{"font-weight"}, {"Bold"}, 8, true, false, 6, false},
        {{"font-weight"}, {"700"}, 8, false, false, 6, false},
        {{"font-style", "font-style"}, {"Italic", "Normal"}, 8, false, false, 6, false},
        {{"text-align"}, {"center"}, 8, false, false, 7, false},
        {{"text-align"}, {"Center"}, 8, false, false, 6, false},
        {{"text-align"}, {"right"}, 8, false, false, 8, false},
        {{"font-size"}, {"bigpt"}, 0, false, false, 6, true},
        {{"border", "font-size"}, {"1px solid", "12pt"}, 12, false, false, 6, false},
        // Sizes the style editors write with a fraction: whole, half to even.
        {{"font-family", "font-size", "font-weight", "text-align"}, {"Arial", "10.5pt", "bold", "center"}, 10, true,
         false, 7, false},
        {{"font-size"}, {"11.5pt"}, 12, false, false, 6, false},
        {{"font-size"}, {"10.6pt"}, 11, false, false, 6, false},
        {{"font-size"}, {" 9.25pt"}, 9, false, false, 6, false},
        {{"font-size"}, {"nanpt"}, 0, false, false, 6, true},
        {{"font-size"}, {"1e12pt"}, 0, false, false, 6, true},
    };
    for (const Case& c : cases) {
        StyleRecord r;
        r.attributeNames = c.names;
        r.attributeValues = c.values;
        QString error;
        // Called without a group, a control or a database. A failure is told only by the text put
        // into error, so the font is looked at only when that text is empty.
        const StyleFont f = CStyleGroup::vApplyStyleAttribute(r, &error);
        EXPECT_EQ(!error.isEmpty(), c.error) << c.values.join(",").toStdString();
        if (c.error)
            continue;
        EXPECT_EQ(f.size, c.size) << c.values.join(",").toStdString();
        EXPECT_EQ(f.bold, c.bold);
        EXPECT_EQ(f.italic, c.italic);
        EXPECT_EQ(f.align, c.align) << c.values.join(",").toStdString();
    }
}

TEST_P(StylePages, TheWrittenPagesAnswerInTheBrowserAsTheEditorsExpect)
{
    gLetterheadText = "Clinic" + CRLF + "" + CRLF + "Street & Town";
    vWriteHeaderPage(2);
    browser::Browser b;
    b.resize(800, 600);
    b.show();
    QStringList statuses, titles;
    // Collected in order, because SetStatus sets the status twice, first to the line and then to
    // nothing, and both changes are checked below.
    QObject::connect(&b, &browser::Browser::statusTextChanged, [&](const QString& t) { statuses << t; });
    QObject::connect(&b, &browser::Browser::titleChanged, [&](const QString& t) { titles << t; });
    ASSERT_TRUE(b.navigate(gProgramDir + "/docheadr.html"));
    EXPECT_EQ(b.title(), "Document Header");
    EXPECT_TRUE(b.toPlainText().contains("Street & Town"));
    EXPECT_FALSE(b.toPlainText().contains("Line 2"));
    // A click on line 3's "(edit style)" tells the letterhead editor the line.
    QTextCursor c = b.document()->find("Line 3");
    ASSERT_FALSE(c.isNull());
    c = b.document()->find("(edit style)", c);
    ASSERT_FALSE(c.isNull());
    // Two characters into the link, so that the middle of the cursor's rectangle lies on its text
    // and not at its edge. The rectangle is in viewport coordinates, which is why the click goes
    // to the viewport.
    c.setPosition(c.selectionStart() + 2);
    const QRect r = b.cursorRect(c);
    QTest::mouseClick(b.viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(statuses, QStringList({"Edit:3", ""}));

    // The style list page marks the chosen style and reports a click on another.
    WriteStyleDisplay(2, 2);
    titles.clear();
    ASSERT_TRUE(b.navigate(gProgramDir + "/loadstyle.html"));
    // The page's own title has already been replaced by the load handler, which calls ChangeTitle
    // with the chosen ID.
    EXPECT_EQ(b.title(), "2");
    ASSERT_EQ(b.inputCount(), 8);  // five styles and the three letterhead-line styles made above
    EXPECT_EQ(b.inputValue(0), "Heading");
    // Inputs are counted from 0 and the custom column comes first: Heading, the style with
    // brackets, Empty and HdrLine1 to HdrLine3 take 0 to 5, so P is 6 and BODY 7.
    EXPECT_TRUE(b.inputChecked(6));  // the document style P, in the right-hand column
    b.clickInput(0);
    // The title is the ID of the clicked style, which is 1 for Heading, and not its position 0.
    EXPECT_EQ(b.title(), "1");
    EXPECT_TRUE(b.inputChecked(0));
}

// The tests on another session's hold compare the parameter with 1, so the numbers and the
// backends they stand for must stay paired as they are here.
INSTANTIATE_TEST_SUITE_P(Backends, StylePages, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
