// Line styles: colour and size texts, uniform selections, a style without rows.
#include "WizardTestEnv.h"
#include "modStyles.h"

// Checks how a line's text style travels between a rich-text box and the style_attr table, and the
// text forms and character positions involved. The plain tests call the conversions and the box
// directly. The Styles fixture first starts a wizard on a test environment, since SaveSingleStyle
// and GetSingleStyle are given no connection by their caller. Its tests then compare the box's
// selection with what the table holds.
TEST(StyleTexts, ColoursAndSizesBothWays)
{
    EXPECT_EQ(pagewright::szColorToText(QColor(255, 0, 0)), "#FF0000");
    EXPECT_EQ(pagewright::szColorToText(QColor(0, 10, 171)), "#000AAB");
    EXPECT_EQ(pagewright::colorFromText("#00ff00"), QColor(0, 255, 0));
    EXPECT_EQ(pagewright::colorFromText("#0000FF"), QColor(0, 0, 255));
    // A colour name is not looked up, though Qt knows this one: the text falls back to black.
    EXPECT_EQ(pagewright::colorFromText("green"), QColor(Qt::black));
    EXPECT_EQ(pagewright::szPointSize(12), "12pt");
    EXPECT_EQ(pagewright::szPointSize(10.5), "10.5pt");
}

TEST(RichText, PositionsCountCrLfAndLinesAreParagraphs)
{
    pagewright::RichTextEdit box;
    box.setText("ab\r\ncd\r\n\r\nef");
    EXPECT_EQ(box.Text(), "ab\r\ncd\r\n\r\nef");
    EXPECT_EQ(box.lineCount(), 4);
    // Each line break counts as two positions, CR and LF: "ab" takes 0 and 1, the break 2 and 3,
    // so "cd" starts at 4. Find also selects its match.
    EXPECT_EQ(box.Find("cd"), 4);
    EXPECT_EQ(box.SelStart(), 4);
    EXPECT_EQ(box.SelLength(), 2);
    EXPECT_EQ(box.textCursor().selectedText(), "cd");
    EXPECT_EQ(box.GetLineFromChar(4), 1);
    EXPECT_EQ(box.GetLineFromChar(10), 3);
    EXPECT_EQ(box.Find("zz"), -1);
    box.select(10, 2);
    EXPECT_EQ(box.textCursor().selectedText(), "ef");
}

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
class Styles : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<wtest::WizEnv>(GetParam());
        DTEST_REQUIRE(*env);
        wizard = env->start();
        ASSERT_FALSE(wizard->hasUnloaded());
    }
    // Runs even when SetUp skipped or failed; the pointers may then be null, which reset accepts.
    // The wizard goes first, as it was started from the environment.
    void TearDown() override
    {
        wizard.reset();
        env.reset();
    }
    std::unique_ptr<wtest::WizEnv> env;
    std::unique_ptr<pagewright::Wizard> wizard;
};

TEST_P(Styles, MixedSelectionsAreMadeUniformBeforeSaving)
{
    pagewright::RichTextEdit box;
    box.setText("abc");
    box.select(0, 1);
    box.setSelFontName("DejaVu Sans");
    box.setSelFontSize(10);
    box.setSelColor(QColor(255, 0, 0));
    box.select(1, 2);
    box.setSelFontName("DejaVu Serif");
    box.setSelFontSize(14);
    box.setSelBold(true);
    box.select(0, 3);
    EXPECT_TRUE(pagewright::bSelectionMixed(box));
    EXPECT_FALSE(box.SelFontSize().has_value());
    // Saving also changes the box: the whole selection takes the first character's format, here 10
    // point and not bold, so one value per attribute can be stored.
    EXPECT_TRUE(pagewright::SaveSingleStyle("HdrLine3", 1, box));
    EXPECT_FALSE(pagewright::bSelectionMixed(box));
    EXPECT_EQ(box.SelFontName().value_or(""), "DejaVu Sans");
    EXPECT_EQ(box.SelFontSize().value_or(0), 10.0);
    EXPECT_EQ(box.SelBold().value_or(true), false);
    const auto attr = [&](const char* name) {
        return env->cell("select attr_value from style_attr a inner join style_names n on a.StyleID=n.ID "
                         "where n.name='HdrLine3' and n.DocType=1 and a.attr_name=?",
                         {name});
    };
    EXPECT_EQ(attr("font-family"), "DejaVu Sans");
    EXPECT_EQ(attr("font-size"), "10pt");
    EXPECT_EQ(attr("color"), "#FF0000");
    EXPECT_EQ(attr("font-weight"), "thin");

    // Read back onto another box, underline switched off.
    pagewright::RichTextEdit other;
    other.setText("xyz");
    other.selectAll();
    // Both are switched on beforehand, so the false values below can only come from the read.
    other.setSelUnderline(true);
    other.setSelItalic(true);
    pagewright::GetSingleStyle("HdrLine3", 1, other);
    EXPECT_EQ(other.SelFontName().value_or(""), "DejaVu Sans");
    EXPECT_EQ(other.SelColor().value_or(QColor()), QColor(255, 0, 0));
    EXPECT_EQ(other.SelUnderline().value_or(true), false);
    EXPECT_EQ(other.SelItalic().value_or(true), false);
}

TEST_P(Styles, AStyleWithoutRowsStoresNothingAndChangesOnlyBoldItalic)
{
    ASSERT_TRUE(env->admin("delete from style_attr where StyleID in (select ID from style_names where name='HdrLine4' "
                           "and DocType=1)"));
    // Counts the whole table, so a row added under another style would show too.
    const QString before = env->cell("select count(*) from style_attr");
    pagewright::RichTextEdit box;
    box.setText("line");
    box.selectAll();
    box.setSelFontName("DejaVu Serif");
    box.setSelFontSize(17);
    box.setSelBold(true);
    box.setSelItalic(true);
    box.setSelAlignment(Qt::AlignRight);
    // Without rows, font, size and alignment stay as set, but bold and italic are still cleared.
    pagewright::GetSingleStyle("HdrLine4", 1, box);
    EXPECT_EQ(box.SelFontName().value_or(""), "DejaVu Serif");
    EXPECT_EQ(box.SelFontSize().value_or(0), 17.0);
    EXPECT_EQ(box.SelBold().value_or(true), false);
    EXPECT_EQ(box.SelItalic().value_or(true), false);
    EXPECT_EQ(box.SelAlignment().value_or(Qt::AlignLeft), Qt::AlignRight);
    // True here does not mean that anything was written.
    EXPECT_TRUE(pagewright::SaveSingleStyle("HdrLine4", 1, box));
    EXPECT_EQ(env->cell("select count(*) from style_attr"), before);
}

INSTANTIATE_TEST_SUITE_P(Databases, Styles, ::testing::Values(0, 1));

}  // namespace
