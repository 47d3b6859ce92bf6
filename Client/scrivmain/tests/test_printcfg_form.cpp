// The print-configuration editor and object: every control writes its columns
// at once; the window's start selection and defaults; the setup dialogs; new
// configurations and the greeting; the object's events in their order.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include "PrintCfgTestEnv.h"
#include "PreviewControl.h"
#include "printcfg/KZVPrintCfg.h"
#include "printcfg/UpDown.h"
#include "printcfg/frmEditFooter.h"
#include "printcfg/frmEditHeader.h"
#include "printcfg/frmNewCfg.h"
#include "printcfg/frmPrintCfg.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

bool truth(const QString& v) { return v == "-1" || v == "1" || v.compare("true", Qt::CaseInsensitive) == 0; }

class PrintCfgForm : public pctest::Fixture {
protected:
    bool flag(const char* column, long id = 1)
    {
        return truth(cell(QString("select %1 from printconfig where printCfgID=?").arg(column), {qlonglong(id)}));
    }
    double number(const char* column, long id = 1)
    {
        return cell(QString("select %1 from printconfig where printCfgID=?").arg(column), {qlonglong(id)}).toDouble();
    }
    // The message boxes the run showed (not the dialogs it answered).
    static QStringList boxes() { return ui::transcript().filter(QRegularExpression("^MsgBox")); }
    // The window loaded and shown without its modal loop, on configuration 1.
    std::unique_ptr<frmPrintCfg> openForm()
    {
        SaveSetting("scrivmain.exe", "printCfg", "defaultPrintCfg", "1");
        auto f = std::make_unique<frmPrintCfg>();
        f->Form_Load();
        f->show();
        return f;
    }
};


TEST_P(PrintCfgForm, EachControlWritesItsColumnsSetsTheChangedFlagAndReportsTheChange)
{
    ASSERT_TRUE(env->cn()->execute("update printconfig set letterhead=0, print_ltrhd=0 where printCfgID=1"));
    auto f = openForm();
    ASSERT_EQ(f->cboPrintCfg->currentText(), "Exam - Standard");
    EXPECT_FALSE(f->changed());
    // A configuration without letterhead space: options off, the default size shown, margins usable.
    EXPECT_FALSE(f->chkStd_0->isChecked());
    EXPECT_EQ(f->txtXLtrHd->text(), "2.5\"");
    EXPECT_FALSE(f->optLetterHead[0]->isEnabled());
    EXPECT_FALSE(f->optLetterheadMethod[1]->isEnabled());
    EXPECT_TRUE(f->fraStdMargin_0->isEnabled());
    EXPECT_EQ(f->txtXMargin[0]->text(), "1\"");

    QSignalSpy messages(f.get(), &frmPrintCfg::sendMessage);
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"tick letterhead space", [&] { f->chkStd_0->click(); },
         [&] {
             EXPECT_DOUBLE_EQ(number("letterhead"), 2.5);
             EXPECT_TRUE(f->optLetterHead[1]->isEnabled());
             EXPECT_TRUE(f->optLetterheadMethod[0]->isEnabled());
             EXPECT_TRUE(f->fraStdMargin_0->isEnabled());  // stays enabled
         }},
        {"custom letterhead", [&] { f->optLetterheadMethod[1]->click(); },
         [&] {
             EXPECT_TRUE(flag("print_ltrhd"));
             EXPECT_TRUE(f->cfgSetting()->PrintLetterhead());
             EXPECT_TRUE(f->cmdHeader->isEnabled());
             EXPECT_FALSE(f->txtXLtrHd->isEnabled());
             EXPECT_FALSE(f->UDXLtrHd->isEnabled());
         }},
        {"pre-printed letterhead", [&] { f->optLetterheadMethod[0]->click(); },
         [&] {
             EXPECT_FALSE(flag("print_ltrhd"));
             EXPECT_FALSE(f->cfgSetting()->PrintLetterhead());
             EXPECT_FALSE(f->cmdHeader->isEnabled());
             EXPECT_TRUE(f->UDXLtrHd->isEnabled());
         }},
        {"all pages", [&] { f->optLetterHead[0]->click(); }, [&] { EXPECT_FALSE(flag("ltrhd_page1only")); }},
        {"page 1 only", [&] { f->optLetterHead[1]->click(); }, [&] { EXPECT_TRUE(flag("ltrhd_page1only")); }},
        {"size up", [&] { f->UDXLtrHd->up->click(); },
         [&] {
             EXPECT_EQ(f->txtXLtrHd->text(), "2.6\"");
             EXPECT_DOUBLE_EQ(number("letterhead"), 2.6);
         }},
        {"footer on all pages", [&] { f->optFooter[1]->click(); },
         [&] {
             EXPECT_TRUE(flag("print_pgftr"));
             EXPECT_FALSE(flag("pgftr_page2on"));
         }},
        {"footer from page 2", [&] { f->optFooter[2]->click(); },
         [&] {
             EXPECT_TRUE(flag("print_pgftr"));
             EXPECT_TRUE(flag("pgftr_page2on"));
             EXPECT_TRUE(f->cmdEditFtr->isEnabled());
         }},
        {"no footer", [&] { f->optFooter[0]->click(); },
         [&] {
             EXPECT_FALSE(flag("print_pgftr"));
             EXPECT_FALSE(flag("pgftr_page2on"));
             EXPECT_FALSE(f->cmdEditFtr->isEnabled());
         }},
        {"top margin up", [&] { f->UDXMargin[0]->up->click(); },
         [&] {
             EXPECT_EQ(f->txtXMargin[0]->text(), "1.1\"");
             EXPECT_DOUBLE_EQ(number("tpmargin"), 1584.0);
         }},
        {"bottom margin down", [&] { f->UDXMargin[3]->down->click(); },
         [&] {
             EXPECT_EQ(f->txtXMargin[3]->text(), "0.9\"");
             EXPECT_DOUBLE_EQ(number("btmargin"), 1296.0);
         }},
        {"copies up", [&] { f->UDXCopies->up->click(); }, [&] { EXPECT_EQ(number("numcopies"), 2); }},
    };
    for (const Case& c : cases) {
        const int before = int(messages.count());
        c.act();
        c.check();
        EXPECT_TRUE(f->changed()) << c.what;
        EXPECT_GT(messages.count(), before) << c.what;
        for (int i = before; i < messages.count(); ++i)
            EXPECT_EQ(messages.at(i).at(0).toString(), "cfgchanged") << c.what;
    }
    // Clearing the space stores 0 and disables the options again.
    f->chkStd_0->click();
    EXPECT_DOUBLE_EQ(number("letterhead"), 0.0);
    EXPECT_FALSE(f->optLetterHead[0]->isEnabled());
    // Nothing of it reached the other configurations.
    EXPECT_DOUBLE_EQ(number("tpmargin", 2), 1440.0);
    EXPECT_DOUBLE_EQ(number("letterhead", 2), 1.25);
    f->close();
}

// The configuration shown is deleted at another workstation: each control
// that writes it says that it cannot be found, the margins as the letterhead,
// the footer and the copies do (a margin was not stored without a word).
TEST_P(PrintCfgForm, AConfigurationDeletedElsewhereIsSaidByEveryControlThatWritesIt)
{
    // Without letterhead space the margins are offered.
    ASSERT_TRUE(env->cn()->execute("update printconfig set letterhead=0, print_ltrhd=0 where printCfgID=1"));
    auto f = openForm();
    ASSERT_TRUE(f->fraStdMargin_0->isEnabled());
    ASSERT_EQ(f->cboPrintCfg->currentText(), "Exam - Standard");
    auto other = env->inst->connectAsAdmin();
    ASSERT_TRUE(other && other->execute("delete from printconfig where printCfgID=1"));
    const struct {
        const char* what;
        std::function<void()> act;
        QString said;
    } cases[] = {
        {"top margin up", [&] { f->UDXMargin[0]->up->click(); }, "Error in frmPrintCfg.SetMargin(): "},
        {"left margin down", [&] { f->UDXMargin[1]->down->click(); }, "Error in frmPrintCfg.SetMargin(): "},
        {"footer on all pages", [&] { f->optFooter[1]->click(); }, "Error in frmPrintCfg.SetFooter(): "},
        {"copies up", [&] { f->UDXCopies->up->click(); }, "Error in frmPrintCfg.setCopies(): "},
    };
    for (const auto& c : cases) {
        ui::clearTranscript();
        c.act();
        // (The copies' up button writes the count twice, each write saying it.)
        ASSERT_FALSE(ui::transcript().isEmpty()) << c.what;
        for (const QString& line : ui::transcript()) {
            const QString text = line.section('\t', 2, 2);
            EXPECT_TRUE(text.startsWith(c.said + "unable to locate PrintCfg#1 in table printconfig."))
                << c.what << ": " << text.toStdString();
        }
    }
    EXPECT_EQ(cell("select count(*) from printconfig where printCfgID=1"), "0");
    f->close();
}

// Another workstation stores its letterhead choices (on its own connection,
// as its window's click stores them) after this window showed the
// configuration: its "Page 1 Only" stays when the custom letterhead, then
// the pre-printed one, is chosen here. Then it stores a larger letterhead
// size and this window,
// still showing the size before, steps it down: refused in one box naming
// the size, and the other's size stays stored.
TEST_P(PrintCfgForm, AClickWritesOnlyItsColumnAndNeverOverAnotherDesksChoice)
{
    ASSERT_TRUE(env->cn()->execute(
        "update printconfig set letterhead=2.5, ltrhd_page1only=0, print_ltrhd=0 where printCfgID=1"));
    auto b = openForm();
    auto a = env->inst->connectAsAdmin();
    ASSERT_TRUE(a && a->isOpen());
    ASSERT_TRUE(b->optLetterheadMethod[1]->isEnabled());
    ui::clearTranscript();
    ASSERT_TRUE(a->execute("update printconfig set ltrhd_page1only=? where printCfgID=1", {-1LL}));
    QTest::mouseClick(b->optLetterheadMethod[1], Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    EXPECT_TRUE(flag("ltrhd_page1only"));
    EXPECT_TRUE(flag("print_ltrhd"));
    EXPECT_DOUBLE_EQ(number("letterhead"), 2.5);

    // Back to pre-printed, whose size the arrows step.
    QTest::mouseClick(b->optLetterheadMethod[0], Qt::LeftButton);
    EXPECT_FALSE(flag("print_ltrhd"));
    EXPECT_TRUE(flag("ltrhd_page1only"));
    ASSERT_TRUE(b->UDXLtrHd->isEnabled());
    ASSERT_TRUE(a->execute("update printconfig set letterhead=? where printCfgID=1", {2.6}));
    ui::clearTranscript();
    QTest::mouseClick(b->UDXLtrHd->down, Qt::LeftButton);
    const QStringList shown = ui::transcript();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(shown[0].section('\t', 2, 2),
              "The print configuration \"Exam - Standard\" was not changed: Letterhead Size was changed on another "
              "workstation since this window showed it.\\n\\nChoose the configuration again to see what is stored "
              "there.");
    EXPECT_NEAR(number("letterhead"), 2.6, 1e-6);
    EXPECT_TRUE(flag("ltrhd_page1only"));
    EXPECT_FALSE(flag("print_ltrhd"));
    b->close();
}

// Page Setup and the margin arrows, with another workstation (its own
// connection) storing its choices after this window showed the
// configuration. Page setup that changes the left margin another workstation
// has changed too: refused in one box naming it, nothing written (the paper
// chosen with it neither), the window not marked changed. Chosen again, the
// configuration takes another workstation's letterhead and copies choices
// stored meanwhile: page setup writes its paper and margin and keeps them.
// A margin arrow over another workstation's newer top margin: refused in one
// box, theirs stays, and the box shows the margin as before.
TEST_P(PrintCfgForm, PageSetupAndMarginArrowsNeverWriteOverAnotherDesksChange)
{
    ASSERT_TRUE(env->cn()->execute("update printconfig set letterhead=0, print_ltrhd=0, ltrhd_page1only=0, "
                                   "numcopies=1, papertype=1, lfmargin=1440, tpmargin=1440 where printCfgID=1"));
    ui::setScriptedPrinters({"Laser"});
    preview::PreviewControl vs;
    gVars->setVSView(&vs);
    auto b = openForm();
    ASSERT_EQ(b->cboPrintCfg->currentText(), "Exam - Standard");
    ASSERT_TRUE(b->fraStdMargin_0->isEnabled());
    auto a = env->inst->connectAsAdmin();
    ASSERT_TRUE(a && a->isOpen());
    const QString said = "The print configuration \"Exam - Standard\" was not changed: %1 was changed on another "
                         "workstation since this window showed it.\\n\\nChoose the configuration again to see what is "
                         "stored there.";

    ASSERT_TRUE(a->execute("update printconfig set lfmargin=? where printCfgID=1", {1080}));
    ui::setScriptedAnswers({"paper=Legal;left=720"});
    ui::clearTranscript();
    QTest::mouseClick(b->cmdPageSetup, Qt::LeftButton);
    QStringList shown = boxes();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(shown[0].section('\t', 2, 2), said.arg("Left Margin"));
    EXPECT_DOUBLE_EQ(number("lfmargin"), 1080.0);
    EXPECT_EQ(number("papertype"), 1);
    EXPECT_FALSE(b->changed());
    EXPECT_EQ(b->txtXMargin[1]->text(), "1\"");
    EXPECT_EQ(b->cfgSetting()->DocumentPaperType(), 1);

    // Chosen again: the stored margin is shown; another workstation then
    // stores its letterhead and copies choices.
    pctest::choose(b->cboPrintCfg, 1);
    pctest::choose(b->cboPrintCfg, 0);
    ASSERT_TRUE(a->execute("update printconfig set print_ltrhd=?, ltrhd_page1only=?, numcopies=? where printCfgID=1",
                           {-1LL, -1LL, 3}));
    ui::setScriptedAnswers({"paper=Legal;left=720"});
    ui::clearTranscript();
    QTest::mouseClick(b->cmdPageSetup, Qt::LeftButton);
    EXPECT_TRUE(boxes().isEmpty()) << ui::transcript().join('\n').toStdString();
    EXPECT_EQ(number("papertype"), 5);
    EXPECT_DOUBLE_EQ(number("lfmargin"), 720.0);
    EXPECT_TRUE(flag("print_ltrhd"));
    EXPECT_TRUE(flag("ltrhd_page1only"));
    EXPECT_EQ(number("numcopies"), 3);
    EXPECT_TRUE(b->changed());
    EXPECT_EQ(b->txtXMargin[1]->text(), "0.5\"");

    ASSERT_TRUE(a->execute("update printconfig set tpmargin=? where printCfgID=1", {2160}));
    ui::clearTranscript();
    QTest::mouseClick(b->UDXMargin[0]->up, Qt::LeftButton);
    shown = boxes();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(shown[0].section('\t', 2, 2), said.arg("Top Margin"));
    EXPECT_DOUBLE_EQ(number("tpmargin"), 2160.0);
    EXPECT_EQ(b->txtXMargin[0]->text(), "1\"");
    // Its own unchanged margin still steps and is stored.
    ui::clearTranscript();
    QTest::mouseClick(b->UDXMargin[1]->up, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    EXPECT_DOUBLE_EQ(number("lfmargin"), 864.0);
    b->close();
    gVars->setVSView(nullptr);
}

// A stored size the up-down control would not step to (a seeded 1.25") is shown
// and kept as it is, whatever else the user clicks.
TEST_P(PrintCfgForm, AStoredLetterheadSizeSurvivesEveryOtherClick)
{
    ASSERT_TRUE(env->cn()->execute("update printconfig set letterhead=1.25, print_ltrhd=0 where printCfgID=1"));
    auto f = openForm();
    ASSERT_TRUE(f->chkStd_0->isChecked());
    EXPECT_EQ(f->txtXLtrHd->text(), "1.25\"");
    const std::function<void()> clicks[] = {
        [&] { f->optLetterHead[1]->click(); }, [&] { f->optLetterHead[0]->click(); },
        [&] { f->optLetterheadMethod[1]->click(); }, [&] { f->optLetterheadMethod[0]->click(); },
        [&] { f->chkStd_0->click(); f->chkStd_0->click(); }};
    for (const auto& click : clicks) {
        click();
        EXPECT_DOUBLE_EQ(number("letterhead"), 1.25);
        EXPECT_EQ(f->txtXLtrHd->text(), "1.25\"");
    }
    f->close();
}

// A configuration chosen while another session holds the configurations (as
// a VACUUM FULL does): the busy server is said once, and the window keeps
// the configuration it showed, by name and by its values, rather than show
// those under the chosen name; chosen again once the hold has ended, the
// chosen one shows its stored values.
TEST_P(PrintCfgForm, AConfigurationThatCannotBeReadLeavesTheShownOneAndIsReadWhenChosenAgain)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    ASSERT_TRUE(env->cn()->execute("update printconfig set letterhead=1.25, print_ltrhd=0 where printCfgID=1"));
    auto f = openForm();
    ASSERT_EQ(f->cboPrintCfg->currentIndex(), 0);
    ASSERT_GT(f->cboPrintCfg->count(), 1);
    const QString first = f->cboPrintCfg->itemText(0);
    const QString second = f->cboPrintCfg->itemText(1);
    const long secondID = f->cboPrintCfg->itemData(1).toLongLong();
    ASSERT_TRUE(env->cn()->execute("update printconfig set letterhead=1.75, print_ltrhd=0 where printCfgID=?",
                                   {qlonglong(secondID)}));
    ASSERT_EQ(f->txtXLtrHd->text(), "1.25\"");
    const QString shownTitle = f->fraLtrHd_0->title();

    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    env->cn()->applyServerLimits();
    auto admin = env->inst->connectAsAdmin();
    ASSERT_TRUE(admin && admin->isOpen());
    ASSERT_TRUE(admin->beginTransaction());
    ASSERT_TRUE(admin->execute("LOCK TABLE printconfig IN ACCESS EXCLUSIVE MODE")) << admin->lastError().toStdString();
    ui::clearTranscript();
    f->cboPrintCfg->setFocus();
    QTest::keyClick(f->cboPrintCfg, Qt::Key_Down);
    const QString said = stest::transcriptText();
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
    EXPECT_EQ(f->cboPrintCfg->currentText(), first);
    EXPECT_EQ(f->txtXLtrHd->text(), "1.25\"");
    EXPECT_EQ(f->fraLtrHd_0->title(), shownTitle);
    ASSERT_TRUE(admin->rollbackTransaction());

    ui::clearTranscript();
    QTest::keyClick(f->cboPrintCfg, Qt::Key_Down);
    EXPECT_EQ(f->cboPrintCfg->currentText(), second);
    EXPECT_EQ(f->txtXLtrHd->text(), "1.75\"");
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    f->close();
}

TEST_P(PrintCfgForm, SizesMarginsAndCopiesKeepTheirBounds)
{
    // No letterhead space: the margins frame is usable; then a pre-printed letterhead with its size.
    ASSERT_TRUE(env->cn()->execute("update printconfig set letterhead=0, print_ltrhd=0 where printCfgID=1"));
    auto f = openForm();
    f->chkStd_0->click();
    ASSERT_TRUE(f->UDXLtrHd->isEnabled());
    ASSERT_TRUE(f->fraStdMargin_0->isEnabled());
    // Letterhead size: 0.1 to 22.
    f->txtXLtrHd->setText("21.9\"");
    f->UDXLtrHd->up->click();
    f->UDXLtrHd->up->click();
    EXPECT_EQ(f->txtXLtrHd->text(), "22\"");
    EXPECT_DOUBLE_EQ(number("letterhead"), 22.0);
    f->txtXLtrHd->setText("0.2\"");
    f->UDXLtrHd->down->click();
    f->UDXLtrHd->down->click();
    EXPECT_EQ(f->txtXLtrHd->text(), "0.1\"");
    EXPECT_DOUBLE_EQ(number("letterhead"), 0.1);
    // Margins: 0 to 22 inches.
    f->txtXMargin[1]->setText("0.1\"");
    f->UDXMargin[1]->down->click();
    f->UDXMargin[1]->down->click();
    EXPECT_EQ(f->txtXMargin[1]->text(), "0\"");
    EXPECT_DOUBLE_EQ(number("lfmargin"), 0.0);
    f->txtXMargin[2]->setText("22\"");
    f->UDXMargin[2]->up->click();
    EXPECT_EQ(f->txtXMargin[2]->text(), "22\"");
    EXPECT_DOUBLE_EQ(number("rtmargin"), 31680.0);
    // Copies: letters are not taken, 0 becomes 1, 250 becomes 99 selected.
    f->txtCopies_0->setFocus();
    f->txtCopies_0->selectAll();
    QTest::keyClicks(f->txtCopies_0, "ab");
    EXPECT_EQ(f->txtCopies_0->text(), "1");
    f->txtCopies_0->selectAll();
    QTest::keyClicks(f->txtCopies_0, "0");
    EXPECT_EQ(f->txtCopies_0->text(), "1");
    EXPECT_EQ(number("numcopies"), 1);
    f->txtCopies_0->selectAll();
    QTest::keyClicks(f->txtCopies_0, "250");
    EXPECT_EQ(f->txtCopies_0->text(), "99");
    EXPECT_EQ(f->txtCopies_0->selectedText(), "99");
    EXPECT_EQ(number("numcopies"), 99);
    f->UDXCopies->down->click();
    EXPECT_EQ(number("numcopies"), 98);
    f->txtCopies_0->setText("1");
    f->UDXCopies->down->click();
    EXPECT_EQ(f->txtCopies_0->text(), "1");
    f->close();
}

TEST_P(PrintCfgForm, ShowingAConfigurationWritesNothingAndTheRecordFollowsTheWindowsWrites)
{
    ASSERT_TRUE(env->cn()->execute("update printconfig set numcopies=3 where printCfgID=2"));
    auto f = openForm();
    QSignalSpy messages(f.get(), &frmPrintCfg::sendMessage);
    pctest::choose(f->cboPrintCfg, 1);
    pctest::choose(f->cboPrintCfg, 2);
    pctest::choose(f->cboPrintCfg, 0);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_FALSE(f->changed());
    EXPECT_EQ(number("numcopies", 2), 3);
    // Frames follow the type.
    pctest::choose(f->cboPrintCfg, 1);
    EXPECT_TRUE(f->fraPatientCorrespondence->isVisibleTo(f.get()));
    EXPECT_FALSE(f->fraExamDemographics->isVisibleTo(f.get()));
    EXPECT_EQ(f->fraLtrHd_0->title(), "Correspondence Letterhead");
    EXPECT_EQ(f->cmdPageSetup->text(), "Correspondence \r\nPage Setup");
    pctest::choose(f->cboPrintCfg, 2);
    EXPECT_TRUE(f->fraPrescriptionDemographics->isVisibleTo(f.get()));

    // Page setup after edits keeps them (the record followed), and shows the dialog's margins at once.
    pctest::choose(f->cboPrintCfg, 0);
    preview::PreviewControl vs;
    gVars->setVSView(&vs);
    f->optFooter[0]->click();
    f->UDXCopies->up->click();
    ui::setScriptedPrinters({"Laser"});
    ui::setScriptedAnswers({"<Cancel>"});
    ASSERT_TRUE(env->cn()->execute("update printconfig set numcopies=7 where printCfgID=1"));
    const bool changedBefore = f->changed();
    f->cmdPageSetup->click();
    EXPECT_EQ(number("numcopies"), 7);  // Cancel wrote nothing
    EXPECT_EQ(f->changed(), changedBefore);
    ui::setScriptedAnswers({"paper=Legal;left=720;top=2160"});
    f->cmdPageSetup->click();
    EXPECT_EQ(number("papertype"), 5);
    EXPECT_DOUBLE_EQ(number("lfmargin"), 720.0);
    EXPECT_FALSE(flag("print_pgftr"));  // the footer choice made before stays
    EXPECT_EQ(number("numcopies"), 7);  // written only the paper and margins: the other copies stay
    EXPECT_EQ(f->txtXMargin[1]->text(), "0.5\"");
    EXPECT_EQ(f->txtXMargin[0]->text(), "1.5\"");
    EXPECT_TRUE(f->changed());
    // No printer: the print setup refuses and writes nothing.
    ui::setScriptedPrinters({});
    if (vs.printerName().isEmpty()) {
        ui::clearTranscript();
        f->cmdPrintSetup->click();
        EXPECT_TRUE(stest::transcriptText().contains("No printer drivers loaded.  Cannot configure without a printer."));
    }
    f->close();
}

TEST_P(PrintCfgForm, StartSelectionTakesTheUsersDefaultOfTheTypeAndDefaultsAreWrittenOnlyWhenMissing)
{
    // Rows out of order: the correspondence configuration comes first by position.
    ASSERT_TRUE(env->cn()->execute("update printconfig set printCfgID=9 where printCfgID=2"));
    ASSERT_TRUE(env->cn()->execute(
        "insert into printconfig (printCfgID, description, letterhead, numcopies) values (5, 'Correspondence - Home', 0, 1)"));
    DeleteSetting("scrivmain.exe", "printCfg");
    struct Case {
        int start;
        const char* corrDefault;
        const char* shown;
    } cases[] = {
        {-1, nullptr, "Exam - Standard"},
        {2, nullptr, "Correspondence - Home"},            // the key names 2, which is gone: the type's first
        {2, "9", "Correspondence - Standard"},             // the user's own default
        {3, nullptr, "Prescription - Standard"},
        {1, nullptr, "Exam - Standard"},
    };
    for (const Case& c : cases) {
        if (c.corrDefault)
            SaveSetting("scrivmain.exe", "printCfg", "defaultCorrPrintCfg", c.corrDefault);
        frmPrintCfg f;
        f.setStartDocType(c.start);
        f.Form_Load();
        EXPECT_EQ(f.cboPrintCfg->currentText(), c.shown) << c.start;
        EXPECT_EQ(f.cboPrintCfg->itemText(0), "Exam - Standard");  // listed by number
    }
    // Written once when missing, a user's own value kept.
    EXPECT_EQ(pctest::userSetting("defaultExamPrintCfg"), "1");
    EXPECT_EQ(pctest::userSetting("defaultCorrPrintCfg"), "9");
    EXPECT_EQ(pctest::userSetting("defaultPrintCfg"), "<none>");
    // A default naming no row shows the first entry.
    SaveSetting("scrivmain.exe", "printCfg", "defaultPrintCfg", "77");
    frmPrintCfg g;
    g.Form_Load();
    EXPECT_EQ(g.cboPrintCfg->currentText(), "Exam - Standard");
}

TEST_P(PrintCfgForm, NewConfigurationFromTheShownOneAndTheGreeting)
{
    auto f = openForm();
    pctest::choose(f->cboPrintCfg, 1);
    ASSERT_EQ(f->GetCfgName(), "Standard");
    // "New..." opens with the type and name of the shown one; saved as Home Visits.
    pctest::onModal<frmNewCfg>([](frmNewCfg* d) {
        EXPECT_TRUE(d->optCfgType[1]->isChecked());
        EXPECT_EQ(d->lblType->text(), "Correspondence");
        EXPECT_EQ(d->txtName->text(), "Standard");
        EXPECT_FALSE(d->txtName->hasSelectedText());
        d->txtName->setText("Home Visits");
        d->cmdCfgName[1]->click();
    });
    f->cmdNewCfg->click();
    EXPECT_EQ(f->cboPrintCfg->currentText(), "Correspondence - Home Visits");
    const QString id = cell("select printCfgID from printconfig where description='Correspondence - Home Visits'");
    EXPECT_EQ(id, "4");
    EXPECT_DOUBLE_EQ(number("letterhead", 4), 1.25);
    EXPECT_EQ(cell("select footertext from printconfig where printCfgID=4"), "Confidential patient information");
    // With the exam type chosen in the dialog, the copy is an exam configuration.
    pctest::onModal<frmNewCfg>([](frmNewCfg* d) {
        d->optCfgType[0]->click();
        d->txtName->setText("Knee Clinic");
        d->cmdCfgName[1]->click();
    });
    f->cmdNewCfg->click();
    EXPECT_EQ(f->cboPrintCfg->currentText(), "Exam - Knee Clinic");
    EXPECT_TRUE(f->fraExamDemographics->isVisibleTo(f.get()));

    // Greeting pieces in turn; stored only by the close button.
    pctest::choose(f->cboPrintCfg, 1);
    f->txtGreeting->clear();
    for (const char* piece : {"Dear ", "(Mr./Ms.) ", "(lastName)", ": "}) {
        const auto items = f->lstPatientCorrespondence->findItems(piece, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << piece;
        f->lstPatientCorrespondence->setCurrentItem(items.first());
        f->lstPatientCorrespondence_Click();
    }
    EXPECT_EQ(f->txtGreeting->text(), "Dear (Mr./Ms.) (lastName): ");
    const QString key = gCurrentUser->Name() + "_PatientGreeting";
    EXPECT_NE(cell("select [Value] from UserDB where [Key]=?", {key}), "Dear (Mr./Ms.) (lastName): ");
    f->cmdClose->click();
    EXPECT_EQ(cell("select [Value] from UserDB where [Key]=?", {key}), "Dear (Mr./Ms.) (lastName): ");
    EXPECT_FALSE(f->isVisible());
}

TEST(PrintCfgNewDialog, TheSaveParameterIsTheTypeNameAndTheName)
{
    const struct {
        int option;
        const char* name;
        const char* parameter;
    } cases[] = {{-1, "Rehab", " - Rehab"}, {0, "", "Exam - "}, {2, "Night", "Prescription - Night"}};
    for (const auto& c : cases) {
        frmNewCfg d;
        QSignalSpy spy(&d, &frmNewCfg::SendMessage);
        if (c.option >= 0)
            d.optCfgType[c.option]->click();
        d.txtName->setText(c.name);
        d.cmdCfgName[1]->click();
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), "save");
        EXPECT_EQ(spy.at(0).at(1).toString(), c.parameter);
    }
    frmNewCfg cancelled;
    QSignalSpy spy(&cancelled, &frmNewCfg::SendMessage);
    cancelled.cmdCfgName[0]->click();
    EXPECT_EQ(spy.count(), 0);
}

namespace {
// The main window's side of the object: records what arrives, releases on "unload".
// Each "unload" of the object is recorded with the editor's state at that moment
// (the object's own slots run before any connected later, so the moment tells the order).
struct Holder : QObject {
    QStringList events;
    QPointer<KZVPrintCfg> cfg;
    QPointer<frmPrintCfg> editor;
    bool release = true;
    void take(KZVPrintCfg* c)
    {
        cfg = c;
        connect(c, &PrintCfgCompanion::sendMessage, this, [this](const QString& m) {
            QString state;
            if (editor)
                state = QString(" (editor %1, %2)")
                            .arg(editor->isVisible() ? "closing" : "closed")
                            .arg(cfg && cfg->myCfgForm() ? "held" : "released");
            events << "object:" + m + state;
            if (m == "unload" && cfg && release)
                cfg->deleteLater();
        });
    }
    void watch(frmPrintCfg* f)
    {
        editor = f;
        connect(f, &frmPrintCfg::sendMessage, this, [this](const QString& m, const QString&) { events << "editor:" + m; });
    }
};
}  // namespace

TEST_P(PrintCfgForm, TheObjectReportsTheEditorsClosingInOrder)
{
    ASSERT_TRUE(companionFactories().printCfg);
    // The close button: the editor's "unload" makes the object close it and release it, then report.
    {
        Holder h;
        h.take(qobject_cast<KZVPrintCfg*>(companionFactories().printCfg(nullptr)));
        ASSERT_TRUE(h.cfg);
        int unloads = 0;
        pctest::onModal<frmPrintCfg>([&](frmPrintCfg* f) {
            h.watch(f);
            QObject::connect(f, &frmPrintCfg::onUnload, f, [&](bool) { ++unloads; });
            f->optFooter[1]->click();
            f->cmdClose->click();
        });
        int type = -1;
        h.cfg->ShowPrintCfg(type);
        EXPECT_EQ(h.events, QStringList({"editor:cfgchanged", "object:unload (editor closing, released)", "editor:unload"}));
        EXPECT_EQ(unloads, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(h.cfg);
        EXPECT_FALSE(h.editor);
    }
    // The close box: only onUnload, passed on; the editor object stays with the object.
    {
        Holder h;
        h.release = false;
        auto* cfg = new KZVPrintCfg();
        h.take(cfg);
        pctest::onModal<frmPrintCfg>([&](frmPrintCfg* f) {
            h.watch(f);
            f->close();
        });
        int type = 2;
        cfg->ShowPrintCfg(type);
        EXPECT_EQ(h.events, QStringList({"object:unload (editor closing, held)"}));
        ASSERT_TRUE(cfg->myCfgForm());
        // Shown again on the same object: the same editor.
        frmPrintCfg* first = cfg->myCfgForm();
        pctest::onModal<frmPrintCfg>([&](frmPrintCfg* f) {
            EXPECT_EQ(f, first);
            EXPECT_EQ(f->cboPrintCfg->currentText(), "Correspondence - Standard");
            // Released while its editor is open: the editor closes and "unload" is raised.
            h.events.clear();
            cfg->deleteLater();
        });
        cfg->ShowPrintCfg(type);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(h.cfg);
        EXPECT_FALSE(h.editor);
        EXPECT_EQ(h.events, QStringList({"object:unload (editor closed, released)"}));
    }
    // A closed connection is reported, the handed one kept as the process-wide one.
    {
        KZVPrintCfg cfg;
        QSignalSpy spy(&cfg, &KZVPrintCfg::SystemException);
        auto closed = std::make_shared<platform::db::Connection>();
        const auto kept = gVars->Connection();
        cfg.setConnection(closed);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), "Error in KZVPrintCfg.Class: Unable to open main connection.");
        EXPECT_EQ(gVars->Connection(), closed);
        gVars->setConnection(kept);
    }
    // Batch print without a delivery form: a programming error, logged, no box.
    {
        KZVPrintCfg cfg;
        companionFactories().deliveryForm = nullptr;
        ui::clearTranscript();
        cfg.ShowBatchPrint("DEMO-1");
        EXPECT_TRUE(ui::transcript().isEmpty());
        QFile err(appinfo::errorLogPath());
        ASSERT_TRUE(err.open(QIODevice::ReadOnly));
        EXPECT_TRUE(err.readAll().contains("the companion deliveryForm was not registered at start."));
    }
}

TEST_P(PrintCfgForm, ReachableFromTheMainWindowsToolsMenu)
{
    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    QAction* print = gMainWindow->tools().tool("ID_PrintSettings");
    QAction* styles = gMainWindow->tools().tool("ID_DocumentStyles");
    ASSERT_TRUE(print);
    ASSERT_TRUE(styles);
    bool sawEditor = false;
    pctest::onModal<frmPrintCfg>([&](frmPrintCfg* f) {
        sawEditor = true;
        EXPECT_EQ(f->windowTitle(), "Print Options");
        f->cmdClose->click();
    });
    print->trigger();
    EXPECT_TRUE(sawEditor);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bool sawStyles = false;
    pctest::onModal<QDialog>([&](QDialog* d) {
        sawStyles = d->objectName() == "frmStyleEdit";
        EXPECT_EQ(d->windowTitle(), "Edit Styles");
        d->close();
    });
    styles->trigger();
    EXPECT_TRUE(sawStyles);
}

INSTANTIATE_TEST_SUITE_P(Databases, PrintCfgForm, ::testing::Values(0, 1));

}  // namespace
