// The page footer editor: text with apostrophes, nothing sent without a
// change, the three-line limit of Edit Style, a refused save storing nothing.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include "RefuseWrites.h"
#include "document/CCfgSettingA.h"
#include "frmFooter.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
const QString CRLF = "\r\n";

class Footer : public wtest::EditorTest<pagewright::frmFooter> {
protected:
    pagewright::frmFooter* open() { return load(); }
    std::unique_ptr<CCfgSettingA> exam()
    {
        auto c = std::make_unique<CCfgSettingA>();
        c->setDBConnection(gVars->Connection());
        c->setConfigID(1);
        return c;
    }
    QString align() const
    {
        return env->cell("select attr_value from style_attr a inner join style_names n on a.StyleID=n.ID "
                         "where n.name='PageFooter' and n.DocType=1 and a.attr_name='text-align'");
    }
};

TEST_P(Footer, AnApostropheRoundTripsAndSavingSwitchesTheFooterOn)
{
    ASSERT_TRUE(env->cn()->execute("update printconfig set print_pgftr=?, footerline=?, pgftr_page2on=? where printCfgID=1",
                                   {0, 0, -1}));
    auto* e = open();
    EXPECT_TRUE(e->optFooterAll[1]->isChecked());
    EXPECT_FALSE(e->chkDivider->isChecked());
    EXPECT_TRUE(e->cmdEditStyle->isEnabled());
    e->rtbFooter->setText("Dr. O'Neil's office" + CRLF + "It's 'quoted'");
    e->chkDivider->click();
    e->optFooterAll[0]->click();
    e->cmdSave->click();
    ASSERT_EQ(events->count(), 1);
    EXPECT_EQ(events->at(0).at(0).toString(), "Footer Changed");
    auto c = exam();
    EXPECT_EQ(c->FooterText(), "Dr. O'Neil's office" + CRLF + "It's 'quoted'");
    EXPECT_TRUE(c->PrintPageFooter());
    EXPECT_TRUE(c->Footerline());
    EXPECT_FALSE(c->PageFooterPg2On());
    editor.reset();
    e = open();
    EXPECT_EQ(e->rtbFooter->Text(), "Dr. O'Neil's office" + CRLF + "It's 'quoted'");
    EXPECT_TRUE(e->optFooterAll[0]->isChecked());
    EXPECT_TRUE(e->chkDivider->isChecked());
}

TEST_P(Footer, NoChangeSendsNothingAndClicksToggleTheTools)
{
    auto* e = open();
    EXPECT_FALSE(e->cmdSave->isEnabled());
    EXPECT_EQ(e->cmdCancel->text(), "Close");
    e->cmdSave->click();
    EXPECT_EQ(events->count(), 0);
    // Right after opening the tools are on: the first click puts them away, the next brings them back.
    wtest::clickAt(e->rtbFooter, 0);
    EXPECT_FALSE(e->cmdEditStyle->isEnabled());
    wtest::clickAt(e->rtbFooter, 0);
    EXPECT_TRUE(e->cmdEditStyle->isEnabled());
    EXPECT_EQ(e->rtbFooter->SelLength(), e->rtbFooter->Text().size());
    e->cmdCancel->click();
    EXPECT_EQ(events->count(), 0);
}

TEST_P(Footer, EditStyleRefusesAFourthLine)
{
    auto* e = open();
    e->rtbFooter->setText("1" + CRLF + "2" + CRLF + "3" + CRLF + "4");
    e->rtbFooter->selectAll();
    ui::clearTranscript();
    e->cmdEditStyle->click();
    EXPECT_TRUE(stest::transcriptText().contains("Footer Length Exceeded\tA footer may contain no more than three lines."))
        << stest::transcriptText().toStdString();
    e->cmdSave->click();  // the text itself is stored whole
    EXPECT_EQ(exam()->FooterText(), "1" + CRLF + "2" + CRLF + "3" + CRLF + "4");
}

TEST_P(Footer, ARefusedStyleWriteStoresAndSendsNothing)
{
    ASSERT_TRUE(env->cn()->execute("update printconfig set footertext=? where printCfgID=1", {"Kept"}));
    const QString alignBefore = align();
    ASSERT_TRUE(wtest::refuseUpdates(*env, "style_attr"));
    auto* e = open();
    e->rtbFooter->setText("Changed");
    e->rtbFooter->selectAll();
    const int other = alignBefore == "left" ? 2 : 0;
    e->cboAlign->setCurrentIndex(other);
    emit e->cboAlign->activated(other);
    e->cmdSave->click();
    EXPECT_EQ(events->count(), 0);
    EXPECT_EQ(exam()->FooterText(), "Kept");
    EXPECT_EQ(align(), alignBefore);
    EXPECT_TRUE(e->cmdSave->isEnabled());  // the editor stays open with its changes
    EXPECT_TRUE(e->changed());
}

// Another workstation stores its footer page choice, the margins and the
// letterhead after this editor opened: Save of the text typed here writes the
// text, and theirs stay. Then it stores a footer text too: Save of the text
// typed again here is refused in one box naming it; nothing is written (the
// separator line ticked with it neither) or sent, and the editor keeps its
// entries.
TEST_P(Footer, SaveWritesOnlyWhatChangedHereAndNeverOverAnotherDesksChange)
{
    ASSERT_TRUE(env->cn()->execute("update printconfig set footertext=?, print_pgftr=?, footerline=?, "
                                   "pgftr_page2on=?, tpmargin=?, print_ltrhd=? where printCfgID=1",
                                   {"Old", -1, 0, 0, 1440, 0}));
    auto* e = open();
    ASSERT_TRUE(e->optFooterAll[0]->isChecked());
    ASSERT_TRUE(env->admin("update printconfig set pgftr_page2on=?, tpmargin=?, print_ltrhd=? where printCfgID=1",
                           {-1, 2160, -1}));
    e->rtbFooter->setFocus();
    e->rtbFooter->selectAll();
    QTest::keyClicks(e->rtbFooter, "Suite 4");
    ui::clearTranscript();
    QTest::mouseClick(e->cmdSave, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    ASSERT_EQ(events->count(), 1);
    auto c = exam();
    EXPECT_EQ(c->FooterText(), "Suite 4");
    EXPECT_TRUE(c->PageFooterPg2On());
    EXPECT_TRUE(c->PrintLetterhead());
    EXPECT_EQ(c->TopMargin(), 2160);

    ASSERT_TRUE(env->admin("update printconfig set footertext=? where printCfgID=1", {"Theirs"}));
    e->rtbFooter->selectAll();
    QTest::keyClicks(e->rtbFooter, "Suite 5");
    QTest::mouseClick(e->chkDivider, Qt::LeftButton);
    ui::clearTranscript();
    QTest::mouseClick(e->cmdSave, Qt::LeftButton);
    const QStringList shown = ui::transcript();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(shown[0].section('\t', 1, 2),
              "Print Configuration Changed\tThe print configuration \"Exam - Standard\" was not changed: Footer "
              "Text was changed on another workstation since this window showed it.\\n\\nClose this editor and "
              "open it again to see what is stored there.");
    c = exam();
    EXPECT_EQ(c->FooterText(), "Theirs");
    EXPECT_FALSE(c->Footerline());
    EXPECT_EQ(events->count(), 1);
    EXPECT_TRUE(e->cmdSave->isEnabled());
    EXPECT_EQ(e->rtbFooter->Text(), "Suite 5");
    EXPECT_TRUE(e->chkDivider->isChecked());
}

// Another workstation changes the footer style's alignment after this
// editor opened: the text typed here is stored and its alignment stays. Then
// it changes the alignment again: an alignment chosen here is refused in one
// box naming it, and nothing is written.
TEST_P(Footer, TheStyleSaveKeepsAnotherDesksAttributeAndIsRefusedOverIt)
{
    const QString rows = "update style_attr set attr_value=? where attr_name='text-align' and StyleID in "
                         "(select ID from style_names where name='PageFooter' and DocType=1)";
    ASSERT_TRUE(env->cn()->execute(rows, {"center"}));
    ASSERT_EQ(align(), "center");
    auto* e = open();
    ASSERT_TRUE(env->admin(rows, {"left"}));
    e->rtbFooter->setFocus();
    e->rtbFooter->selectAll();
    QTest::keyClicks(e->rtbFooter, "Suite 4");
    ui::clearTranscript();
    QTest::mouseClick(e->cmdSave, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    ASSERT_EQ(events->count(), 1);
    EXPECT_EQ(exam()->FooterText(), "Suite 4");
    EXPECT_EQ(align(), "left");

    ASSERT_TRUE(env->admin(rows, {"right"}));
    e->rtbFooter->selectAll();
    e->cboAlign->setCurrentIndex(0);
    emit e->cboAlign->activated(0);
    ui::clearTranscript();
    QTest::mouseClick(e->cmdSave, Qt::LeftButton);
    const QStringList shown = ui::transcript();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(shown[0].section('\t', 1, 2),
              "Style Changed\tThe style \"PageFooter\" was not saved: text-align was changed on another "
              "workstation since this editor showed it.\\n\\nClose this editor and open it again to see what "
              "is stored there.");
    EXPECT_EQ(align(), "right");
    EXPECT_EQ(events->count(), 1);
    EXPECT_TRUE(e->cmdSave->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Databases, Footer, ::testing::Values(0, 1));

}  // namespace
