// The letterhead editor on a real installation: the sample, the length limit,
// line styles by position, the style tools, the print switches.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "WizardTestEnv.h"
#include "document/CCfgSettingA.h"
#include "frmLetterhead.h"
#include "modStyles.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
const QString kLetterheadCRLF = "\r\n";

class Letterhead : public wtest::EditorTest<pagewright::frmLetterhead> {
protected:
    pagewright::frmLetterhead* open() { return load(); }
    QString key() const { return env->inst->userName() + "_ExamHeader"; }
    QString stored() const { return env->cell("select Value from UserDB where [Key]=?", {key()}); }
    void store(const QString& text)
    {
        env->cn()->execute("delete from UserDB where [Key]=?", {key()});
        ASSERT_TRUE(env->cn()->execute("insert into UserDB ([Key],[Value]) values (?,?)", {key(), text}));
    }
    QString attr(int line, const QString& name) const
    {
        return env->cell("select attr_value from style_attr a inner join style_names n on a.StyleID=n.ID "
                         "where n.name=? and n.DocType=1 and a.attr_name=?",
                         {"HdrLine" + QString::number(line), name});
    }
};

// A user without a letterhead is shown the sample to start from, in the line
// styles; it is not stored until Save (Cancel leaves nothing), and Save
// stores it as it stands.
TEST_P(Letterhead, ANewUserIsShownTheSampleStoredOnlyBySave)
{
    env->cn()->execute("delete from UserDB where [Key]=?", {key()});
    for (int round = 0; round < 2; ++round) {
        auto* e = open();
        EXPECT_EQ(env->cell("select count(*) from UserDB where [Key]=?", {key()}), "0");
        EXPECT_EQ(e->rtbLetterhead->Text(), pagewright::szSampleLetterhead());
        EXPECT_EQ(pagewright::szSampleLetterhead().split(kLetterheadCRLF).size(), 5);
        EXPECT_EQ(e->lblLetterhead->text(), "Letterhead Settings for: [" + env->inst->userName() + "]");
        EXPECT_TRUE(e->cmdSave->isEnabled());
        EXPECT_EQ(e->cmdCancel->text(), "Cancel");
        // The first line carries HdrLine1's style (14pt bold Arial in the seed).
        e->rtbLetterhead->select(0, 3);
        EXPECT_EQ(e->rtbLetterhead->SelFontSize().value_or(0), 14.0);
        EXPECT_EQ(e->rtbLetterhead->SelBold().value_or(false), true);
        e->cmdCancel->click();
        editor.reset();
        EXPECT_EQ(env->cell("select count(*) from UserDB where [Key]=?", {key()}), "0");
    }
    auto* e = open();
    e->cmdSave->click();
    EXPECT_EQ(stored(), pagewright::szSampleLetterhead());
    EXPECT_FALSE(e->cmdSave->isEnabled());
    EXPECT_EQ(e->cmdCancel->text(), "Close");
    editor.reset();

    // An existing (even empty) row is never replaced by the sample.
    store("");
    editor.reset();
    open();
    EXPECT_EQ(stored(), "");
}

TEST_P(Letterhead, TheLengthLimitIs255Characters)
{
    const struct {
        int length;
        bool stored;
        const char* excess;
    } cases[] = {{255, true, nullptr}, {256, false, "1 character"}, {300, false, "45 characters"}};
    for (const auto& c : cases) {
        store("Short");
        env->cn()->execute("update printconfig set print_ltrhd=?, letterhead=? where printCfgID=1", {0, 0});
        auto* e = open();
        events->clear();
        ui::clearTranscript();
        e->rtbLetterhead->setText(QString(c.length, 'x'));
        EXPECT_TRUE(e->cmdSave->isEnabled());
        e->cmdSave->click();
        EXPECT_EQ(stored(), c.stored ? QString(c.length, 'x') : QString("Short")) << c.length;
        if (c.excess) {
            EXPECT_TRUE(stest::transcriptText().contains("Letterhead Maximum Length Exceeded")) << c.length;
            EXPECT_TRUE(stest::transcriptText().contains(QString("least ") + c.excess + " in order")) << c.length;
        }
        // The switches are written and the host told in every case.
        ASSERT_EQ(events->count(), 1) << c.length;
        EXPECT_EQ(events->at(0).at(0).toString(), "Letterhead Changed");
        CCfgSettingA cfg;
        cfg.setDBConnection(gVars->Connection());
        cfg.setConfigID(1);
        EXPECT_TRUE(cfg.PrintLetterhead());
        EXPECT_EQ(cfg.LetterheadSize(), 2.0f);
        editor.reset();
    }
}

TEST_P(Letterhead, IdenticalLinesKeepTheirOwnStyles)
{
    ASSERT_TRUE(env->admin("update style_attr set attr_value='20pt' where attr_name='font-size' and StyleID in "
                           "(select ID from style_names where name='HdrLine1' and DocType=1)"));
    ASSERT_TRUE(env->admin("update style_attr set attr_value='9pt' where attr_name='font-size' and StyleID in "
                           "(select ID from style_names where name='HdrLine2' and DocType=1)"));
    store("Same" + kLetterheadCRLF + "Same");
    auto* e = open();
    e->rtbLetterhead->select(0, 4);
    EXPECT_EQ(e->rtbLetterhead->SelFontSize().value_or(0), 20.0);
    e->rtbLetterhead->select(6, 4);
    EXPECT_EQ(e->rtbLetterhead->SelFontSize().value_or(0), 9.0);
    // Saved again, each line keeps its size.
    e->rtbLetterhead->setSelStart(10);
    QTest::keyClicks(e->rtbLetterhead, "!");
    QTest::keyClick(e->rtbLetterhead, Qt::Key_Backspace);
    e->cmdSave->click();
    EXPECT_EQ(attr(1, "font-size"), "20pt");
    EXPECT_EQ(attr(2, "font-size"), "9pt");
}

TEST_P(Letterhead, ClicksToggleTheStyleToolsAndLimitToFiveLines)
{
    store("One" + kLetterheadCRLF + "Two" + kLetterheadCRLF + "Three" + kLetterheadCRLF + "Four" + kLetterheadCRLF + "Five" + kLetterheadCRLF + "Six");
    auto* e = open();
    EXPECT_EQ(e->selectedLine(), 0);
    EXPECT_TRUE(e->cmdEditStyle->isEnabled());
    wtest::clickLine(e->rtbLetterhead, 0);  // the same line: tools off
    EXPECT_FALSE(e->cmdEditStyle->isEnabled());
    EXPECT_FALSE(e->cboAlign->isEnabled());
    EXPECT_EQ(e->selectedLine(), -1);
    wtest::clickLine(e->rtbLetterhead, 0);  // on again
    EXPECT_TRUE(e->cmdEditStyle->isEnabled());
    wtest::clickLine(e->rtbLetterhead, 2);  // another line: tools move there
    EXPECT_TRUE(e->cmdEditStyle->isEnabled());
    EXPECT_EQ(e->selectedLine(), 2);
    EXPECT_EQ(e->rtbLetterhead->SelStart(), 10);
    EXPECT_EQ(e->rtbLetterhead->SelLength(), 5);  // "Three" without its line end
    ui::clearTranscript();
    wtest::clickLine(e->rtbLetterhead, 5);
    EXPECT_TRUE(stest::transcriptText().contains("Letterhead Length Exceeded\tOnly five lines of letterhead are supported."))
        << stest::transcriptText().toStdString();
    EXPECT_EQ(e->selectedLine(), 2);
}

// A highlighted line is its text alone: what is typed over it (or into it,
// once emptied) replaces that line's text in that line's place and style,
// whatever the next line's style, for the first line highlighted at opening,
// an empty line, and the last line, which has no line end. Stored so and
// with each line's style unchanged; each case twice in one editor.
TEST_P(Letterhead, TextTypedOverAHighlightedLineKeepsThatLinesPlaceAndStyle)
{
    const double sizes[] = {20, 16, 9, 12};
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(env->admin("update style_attr set attr_value=? where attr_name='font-size' and StyleID in "
                               "(select ID from style_names where name=? and DocType=1)",
                               {QString::number(sizes[n]) + "pt", "HdrLine" + QString::number(n + 1)}));
    const QStringList start = {"Practice", "", "Main Street", "Town"};
    struct Case {
        const char* what;
        int line;
        bool click;        // the line chosen by a click; else the one highlighted at opening
        bool deleteFirst;  // the highlighted text deleted with the Delete key before typing
    } cases[] = {
        {"first line, highlighted at opening", 0, false, false},
        {"first line, deleted, then typed", 0, false, true},
        {"empty line", 1, true, false},
        {"middle line, deleted, then typed", 2, true, true},
        {"last line", 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(start.join(kLetterheadCRLF));
        auto* e = open();
        QStringList lines = start;
        for (const QString& typed : {QString("Lindenhof"), QString("Lindenhof Family Practice")}) {
            if (c.click || typed != "Lindenhof")
                wtest::clickLine(e->rtbLetterhead, c.line);
            EXPECT_EQ(e->rtbLetterhead->textCursor().selectedText(), lines[c.line]);
            if (c.deleteFirst)
                QTest::keyClick(e->rtbLetterhead, Qt::Key_Delete);
            QTest::keyClicks(e->rtbLetterhead, typed);
            lines[c.line] = typed;
            EXPECT_EQ(e->rtbLetterhead->Text(), lines.join(kLetterheadCRLF));
            for (int n = 0, at = 0; n < 4; at += lines[n].size() + 2, ++n) {
                if (lines[n].isEmpty())
                    continue;
                e->rtbLetterhead->select(at, lines[n].size());
                EXPECT_EQ(e->rtbLetterhead->SelFontSize().value_or(0), sizes[n]) << "line " << n;
            }
        }
        e->cmdSave->click();
        EXPECT_EQ(stored(), lines.join(kLetterheadCRLF));
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(attr(n + 1, "font-size"), QString::number(sizes[n]) + "pt") << "line " << n;
        editor.reset();
    }
}

TEST_P(Letterhead, AStyleChangeKeepsTypedTextAndAlignmentAloneEnablesSave)
{
    store("Practice" + kLetterheadCRLF + "Street");
    auto* e = open();
    // Alignment alone.
    e->cboAlign->setCurrentIndex(2);
    emit e->cboAlign->activated(2);
    EXPECT_TRUE(e->cmdSave->isEnabled());
    e->cmdSave->click();
    EXPECT_EQ(attr(1, "text-align"), "right");
    editor.reset();

    e = open();
    // Typed text, then a style change on line 0: both are saved.
    e->rtbLetterhead->setSelStart(8);
    QTest::keyClicks(e->rtbLetterhead, " Group");
    bRTBSelectLine(*e->rtbLetterhead, 0);
    QFont f("DejaVu Serif");
    f.setPointSize(16);
    f.setBold(true);
    ui::setScriptedAnswers({f.toString() + "|#FF0000"});
    e->cmdEditStyle->click();
    EXPECT_TRUE(e->cmdSave->isEnabled());
    e->cmdSave->click();
    EXPECT_EQ(stored(), "Practice Group" + kLetterheadCRLF + "Street");
    EXPECT_EQ(attr(1, "font-family"), "DejaVu Serif");
    EXPECT_EQ(attr(1, "font-size"), "16pt");
    EXPECT_EQ(attr(1, "font-weight"), "bold");
    EXPECT_EQ(attr(1, "color"), "#FF0000");
    EXPECT_EQ(attr(1, "font-style"), "normal");
}

TEST_P(Letterhead, PageOneOnlyRoundTrip)
{
    store("Practice");
    ASSERT_TRUE(env->cn()->execute("update printconfig set ltrhd_page1only=? where printCfgID=1", {-1}));
    auto* e = open();
    EXPECT_TRUE(e->optHeaderAll[1]->isChecked());
    e->optHeaderAll[0]->click();
    e->cmdSave->click();
    editor.reset();
    e = open();
    EXPECT_TRUE(e->optHeaderAll[0]->isChecked());
    e->optHeaderAll[1]->click();
    e->cmdSave->click();
    editor.reset();
    e = open();
    EXPECT_TRUE(e->optHeaderAll[1]->isChecked());
    EXPECT_EQ(stored(), "Practice");
}

INSTANTIATE_TEST_SUITE_P(Databases, Letterhead, ::testing::Values(0, 1));

}  // namespace
