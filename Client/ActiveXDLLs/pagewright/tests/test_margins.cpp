// The margins editor: texts to twips, stored Nulls and negatives, refusals,
// the type's title and row, the page and its printer.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "PreviewControl.h"
#include "WizardTestEnv.h"
#include "frmMargins.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
class Margins : public wtest::EditorTest<pagewright::frmMargins> {
protected:
    pagewright::frmMargins* open(long type = 1)
    {
        make()->setDocumentType(type);
        editor->Form_Load();
        editor->show();
        return editor.get();
    }
    QString margin(long id, const char* column) const
    {
        return QString::number(
            env->cn()->scalar(QString("select %1 from printconfig where printCfgID=?").arg(column), {qlonglong(id)}).toDouble());
    }
};

TEST(MarginText, TextsToTwips)
{
    const struct {
        const char* text;
        long twips;
    } cases[] = {{"0.5", 720}, {"1\"", 1440}, {"abc", 0}, {".25", 360}, {"2.5 in", 3600}, {"", 0}, {"-1", -1440},
                 {"0.0003472", 0}, {"0.00104166", 1} /* 1.4999 */, {"0.00034722222", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(pagewright::lMarginTwips(c.text), c.twips) << c.text;
}

TEST_P(Margins, NullAndNegativeStoredMarginsOpenAsOneInch)
{
    ASSERT_TRUE(env->cn()->execute("update printconfig set tpmargin=NULL, lfmargin=?, rtmargin=?, btmargin=? where printCfgID=1",
                                   {-5, 720, 2160}));
    auto* e = open();
    EXPECT_EQ(e->txtMarginTop->text(), "1\"");
    EXPECT_EQ(e->txtMarginLeft->text(), "1\"");
    EXPECT_EQ(e->txtMarginRight->text(), "0.5\"");
    EXPECT_EQ(e->txtMarginBottom->text(), "1.5\"");
    EXPECT_EQ(e->VSPrinter1->marginBottom(), 2160);
    EXPECT_FALSE(e->cmdSave->isEnabled());
    EXPECT_EQ(e->cmdCancel->text(), "Close");
    EXPECT_EQ(e->lblPageMargins->text(), "Exam Page Margins");
}

TEST_P(Margins, OverHalfAndNegativeAreRefusedThenAChangeSaves)
{
    auto* e = open();
    const double halfWidthInches = e->VSPrinter1->pageWidth() / 2880.0;
    // Typed key by key: "4" is taken, the value over half the width is not.
    e->txtMarginLeft->clear();
    QTest::keyClicks(e->txtMarginLeft, QString::number(halfWidthInches + 0.05));
    EXPECT_EQ(e->marginLeft(), 5760);
    EXPECT_EQ(e->VSPrinter1->marginLeft(), 5760);
    ui::clearTranscript();
    e->cmdSave->click();
    EXPECT_TRUE(stest::transcriptText().contains("Invalid Page Margin Settings\tOne of your margin settings is larger "
                                                 "than half the page.\\n\\nPlease correct before attempting to save."))
        << stest::transcriptText().toStdString();
    EXPECT_EQ(events->count(), 0);
    EXPECT_TRUE(e->cmdSave->isEnabled());

    e->txtMarginLeft->setText("-1");  // pasted: typing cannot give a minus
    EXPECT_EQ(e->marginLeft(), 5760);
    ui::clearTranscript();
    e->cmdSave->click();
    EXPECT_TRUE(stest::transcriptText().contains("A margin cannot be negative.\\n\\nPlease correct before attempting to save."))
        << stest::transcriptText().toStdString();
    EXPECT_EQ(margin(1, "lfmargin"), "1440");

    e->txtMarginLeft->setText("0.5");
    EXPECT_EQ(e->VSPrinter1->marginLeft(), 720);
    e->cmdSave->click();
    ASSERT_EQ(events->count(), 1);
    EXPECT_EQ(events->at(0).at(0).toString(), "Margins Changed");
    EXPECT_EQ(margin(1, "lfmargin"), "720");
    EXPECT_FALSE(e->cmdSave->isEnabled());
}

// Another workstation stores its letterhead and footer choices and a top
// margin after this editor opened: Save of the left margin typed here writes
// that margin alone, and theirs stay. Then it stores a left margin too: Save
// of another left margin here is refused in one box naming it, nothing is
// written or sent, and Save stays enabled with the typed margin; saved again,
// it is refused again.
TEST_P(Margins, SaveWritesOnlyTheMarginsTypedAndNeverOverAnotherDesksChange)
{
    ASSERT_TRUE(env->cn()->execute("update printconfig set tpmargin=1440, lfmargin=1440, print_ltrhd=0, "
                                   "ltrhd_page1only=0, print_pgftr=0 where printCfgID=1"));
    auto* e = open();
    ASSERT_TRUE(env->admin("update printconfig set tpmargin=?, print_ltrhd=?, ltrhd_page1only=?, print_pgftr=? "
                           "where printCfgID=1",
                           {2160, -1, -1, -1}));
    e->txtMarginLeft->selectAll();
    QTest::keyClicks(e->txtMarginLeft, "0.5");
    ui::clearTranscript();
    QTest::mouseClick(e->cmdSave, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    ASSERT_EQ(events->count(), 1);
    EXPECT_EQ(margin(1, "lfmargin"), "720");
    EXPECT_EQ(margin(1, "tpmargin"), "2160");
    const auto on = [&](const char* column) {
        const QString v = env->cell(QString("select %1 from printconfig where printCfgID=1").arg(column));
        return v == "-1" || v == "1" || v.compare("true", Qt::CaseInsensitive) == 0;
    };
    EXPECT_TRUE(on("print_ltrhd"));
    EXPECT_TRUE(on("ltrhd_page1only"));
    EXPECT_TRUE(on("print_pgftr"));

    ASSERT_TRUE(env->admin("update printconfig set lfmargin=? where printCfgID=1", {1080}));
    e->txtMarginLeft->selectAll();
    QTest::keyClicks(e->txtMarginLeft, "0.25");
    for (int turn = 0; turn < 2; ++turn) {
        ui::clearTranscript();
        QTest::mouseClick(e->cmdSave, Qt::LeftButton);
        const QStringList shown = ui::transcript();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_EQ(shown[0].section('\t', 1, 2),
                  "Print Configuration Changed\tThe print configuration \"Exam - Standard\" was not changed: Left "
                  "Margin was changed on another workstation since this window showed it.\\n\\nClose this editor "
                  "and open it again to see what is stored there.");
        EXPECT_EQ(margin(1, "lfmargin"), "1080");
        EXPECT_EQ(events->count(), 1);
        EXPECT_TRUE(e->cmdSave->isEnabled());
        EXPECT_EQ(e->txtMarginLeft->text(), "0.25");
    }
}

TEST_P(Margins, TheBoxesTakeOnlyDigitsAndPoints)
{
    auto* e = open();
    e->txtMarginTop->clear();
    QTest::keyClicks(e->txtMarginTop, "a-1.x5\"");
    EXPECT_EQ(e->txtMarginTop->text(), "1.5");
    QTest::keyClick(e->txtMarginTop, Qt::Key_Backspace);
    EXPECT_EQ(e->txtMarginTop->text(), "1.");
    EXPECT_EQ(e->marginTop(), 1440);
}

TEST_P(Margins, TheTypeDecidesTitleAndRow)
{
    auto* e = open(2);
    EXPECT_EQ(e->lblPageMargins->text(), "Correspondence Page Margins");
    e->txtMarginTop->setText("0.75");
    e->cmdSave->click();
    EXPECT_EQ(margin(2, "tpmargin"), "1080");
    EXPECT_EQ(margin(1, "tpmargin"), "1440");
    EXPECT_EQ(margin(3, "tpmargin"), "1440");
}

TEST_P(Margins, ThePageNamesItsPaperAndPrinter)
{
    const QString cups = qEnvironmentVariable("SCRIVANA_CUPS_DIR");
    if (cups.isEmpty())
        GTEST_SKIP() << "no private CUPS scheduler in this run";
    qputenv("CUPS_SERVER", (cups + "/cups.sock").toUtf8());
    ASSERT_TRUE(env->cn()->execute("update printconfig set papertype=9 where printCfgID=3"));
    auto* e = open(3);
    EXPECT_TRUE(e->lblPaper->text().contains("A4")) << e->lblPaper->text().toStdString();
    EXPECT_TRUE(e->lblPaper->text().contains("scrivtest")) << e->lblPaper->text().toStdString();
    EXPECT_NEAR(e->VSPrinter1->pageWidth(), 11906, 2);
    EXPECT_EQ(e->lblPaper->text(), "A4 paper on scrivtest");
    // The queue's non-printable edge is shaded: the page holds more than the margin frame's four lines.
    EXPECT_GT(e->VSPrinter1->page(1).items.size(), 4);
    qunsetenv("CUPS_SERVER");
}

INSTANTIATE_TEST_SUITE_P(Databases, Margins, ::testing::Values(0, 1));

}  // namespace
