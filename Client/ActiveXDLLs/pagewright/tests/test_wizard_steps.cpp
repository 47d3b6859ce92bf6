// The wizard's steps: captions, panels and buttons, links, the introduction
// setting, joined texts, the footer step's writes and the margins step's type.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>

#include "WizardTestEnv.h"
#include "document/CCfgSettingA.h"
#include "WizardDemoSelect.h"
#include "frmFooter.h"
#include "frmLetterhead.h"
#include "frmMargins.h"
#include "settings.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
// Each test runs twice, with parameter 0 and with 1; 1 is the run on a database server, and the
// test of the busy editors skips the other. GoogleTest builds a new fixture for each run, so env
// is made anew too and no test sees the window or connection of the one before.
class WizardSteps : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // Stands before the environment is made, so a run whose server is missing is skipped and
        // not reported as a failure to connect.
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<wtest::WizEnv>(GetParam());
        DTEST_REQUIRE(*env);
    }
    std::unique_ptr<wtest::WizEnv> env;

    // Reads back configuration 1, the row the tests write to with printCfgID=1. Each call makes a
    // new object, so values held by an earlier one cannot stand in for what is stored now.
    std::unique_ptr<CCfgSettingA> exam()
    {
        auto c = std::make_unique<CCfgSettingA>();
        c->setDBConnection(gVars->Connection());
        c->setConfigID(1);
        return c;
    }
};

QString prefix() { return "Scrivana Print Settings Wizard"; }

TEST_P(WizardSteps, NextBackAndLinksSetCaptionPanelAndButtons)
{
    auto w = env->start();
    ASSERT_FALSE(w->hasUnloaded());
    pagewright::frmWizard* f = w->window();
    // The rows form one walk: each action starts from the step the row before it reached, so a row
    // cannot be moved or removed alone. The first row checks the state the wizard starts in. Back
    // is off only at step 0, Next only at step 7, and Finish is on only at steps 6 and 7.
    const struct {
        const char* action;  // "next", "back", "link N"
        int step;
        bool back, next, finish;
    } cases[] = {
        {"", 0, false, true, false},      {"next", 1, true, true, false},  {"next", 2, true, true, false},
        {"next", 3, true, true, false},   {"next", 4, true, true, false},  {"next", 5, true, true, false},
        {"next", 6, true, true, true},    {"next", 7, true, false, true},  {"back", 6, true, true, true},
        {"back", 5, true, true, false},   {"back", 4, true, true, false},  {"back", 3, true, true, false},
        {"back", 2, true, true, false},   {"back", 1, true, true, false},  {"back", 0, false, true, false},
        {"link 4", 4, true, true, false}, {"back", 3, true, true, false},  {"back", 2, true, true, false},
        {"back", 1, true, true, false},   {"back", 0, false, true, false}, {"link 1", 1, true, true, false},
        {"back", 0, false, true, false},  {"link 5", 5, true, true, false}, {"next", 6, true, true, true},
    };
    for (const auto& c : cases) {
        // Links count from 1 and lnkIntro from 0: for "link 4", mid(5) gives "4", so lnkIntro[3]
        // emits linkActivated("4") and step 4 is expected.
        const QString a = c.action;
        if (a == "next")
            f->cmdNav[3]->click();
        else if (a == "back")
            f->cmdNav[2]->click();
        else if (a.startsWith("link"))
            emit f->lnkIntro[a.mid(5).toInt() - 1]->linkActivated(a.mid(5));
        EXPECT_EQ(f->currentStep(), c.step) << c.action;
        EXPECT_EQ(f->stkSteps->currentWidget()->objectName(), QString("fraStep_%1").arg(c.step));
        // Step 0 has a word in place of a number: the caption ends in " - Introduction" there and
        // in " - Step 3" at step 3.
        EXPECT_EQ(f->windowTitle(),
                  prefix() + (c.step == 0 ? QString(" - Introduction") : " - Step " + QString::number(c.step)));
        EXPECT_EQ(f->cmdNav[2]->isEnabled(), c.back) << c.action << " to " << c.step;
        EXPECT_EQ(f->cmdNav[3]->isEnabled(), c.next) << c.action << " to " << c.step;
        EXPECT_EQ(f->cmdNav[4]->isEnabled(), c.finish) << c.action << " to " << c.step;
        if (c.step == 5) {
            // The page header step says whose name the header carries, spelt right.
            QStringList texts;
            for (const QLabel* l : f->stkSteps->currentWidget()->findChildren<QLabel*>())
                texts << l->text();
            const QString all = texts.join('\n');
            EXPECT_TRUE(all.contains("They contain the patient's name, the date of the report, and the page number."))
                << all.toStdString();
        }
    }
    // Texts by number, the joined one included.
    EXPECT_EQ(f->cmdNav[0]->text(), "Help");
    EXPECT_EQ(f->cmdNav[1]->text(), "Close");
    EXPECT_EQ(f->cmdNav[2]->text(), "< &Back");
    EXPECT_EQ(f->cmdNav[3]->text(), "&Next >");
    EXPECT_EQ(f->cmdNav[4]->text(), "&Finish");
    const QString finished = "The Scrivana Print Settings Wizard is finished collecting information.\n\nTo complete "
                             "the update process, press Finish!";
    // The same text is checked at both ends: as joined under number 3001, and as it arrives in the
    // label of the last step.
    EXPECT_EQ(pagewright::frmWizard::szJoinedText(3001), finished);
    EXPECT_EQ(f->findChild<QLabel*>("lblFinished")->text(), finished);
    EXPECT_EQ(f->chkShowIntro->text(), "&Skip this screen in the future.");
    // isVisibleTo asks whether the box would show if the window did, so the answer does not depend
    // on the window being on screen.
    EXPECT_FALSE(f->chkShowIntro->isVisibleTo(f));
    // Finish unloads the window.
    QSignalSpy unload(w.get(), &pagewright::Wizard::WizardUnload);
    f->cmdNav[4]->click();
    EXPECT_EQ(unload.count(), 1);
}

TEST_P(WizardSteps, TheIntroductionSettingHelpAndEscape)
{
    // Has to be stored before the wizard starts, since the start step is what it decides: with it
    // the wizard opens on step 1, without it on step 0 as in the walk above.
    SaveSetting("Wizards", "WizardTemplate", "IntroductionScreen", "ShowIntro");
    auto w = env->start();
    pagewright::frmWizard* f = w->window();
    EXPECT_EQ(f->currentStep(), 1);
    EXPECT_TRUE(f->chkShowIntro->isChecked());
    // Skipping the introduction only moves the start: Back still leads to step 0, where the box
    // can be cleared.
    f->cmdNav[2]->click();
    EXPECT_EQ(f->currentStep(), 0);
    f->chkShowIntro->click();  // cleared
    EXPECT_EQ(GetSetting("Wizards", "WizardTemplate", "IntroductionScreen", "<none>"), "");

    f->show();
    // Emptied just before the key press, so the help page found in the transcript can only come
    // from F1.
    ui::clearTranscript();
    QTest::keyClick(f, Qt::Key_F1);
    EXPECT_TRUE(stest::transcriptText().contains("45 print-wizard.html")) << stest::transcriptText().toStdString();

    QSignalSpy unload(w.get(), &pagewright::Wizard::WizardUnload);
    QTest::keyClick(f, Qt::Key_Escape);
    EXPECT_EQ(unload.count(), 1);
}

TEST_P(WizardSteps, TheFooterStepWritesOnlyTheUsersChoice)
{
    // All three flags start as on (-1), so a step that wrote more than the user's choice would
    // show up as a second flag turned off.
    ASSERT_TRUE(env->cn()->execute("update printconfig set print_pgftr=?, footerline=?, pgftr_page2on=? where printCfgID=1",
                                   {-1, -1, -1}));
    auto w = env->start();
    pagewright::frmWizard* f = w->window();
    // Watching begins before the step is shown, so an event raised merely by filling the option
    // buttons would be counted.
    QSignalSpy events(w.get(), &pagewright::Wizard::SystemException);
    f->ShowStep(3);
    EXPECT_TRUE(f->optFooter[0]->isChecked());
    EXPECT_TRUE(f->cmdEditFooter->isEnabled());
    EXPECT_EQ(events.count(), 0);  // showing the step writes nothing

    f->optFooter[1]->click();  // No
    EXPECT_FALSE(f->cmdEditFooter->isEnabled());
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).toString(), "Footer Changed");
    // Only the print flag may have changed; the footer line and the page 2 flag must still be on
    // in the stored row.
    auto c = exam();
    EXPECT_FALSE(c->PrintPageFooter());
    EXPECT_TRUE(c->Footerline());
    EXPECT_TRUE(c->PageFooterPg2On());

    f->optFooter[1]->click();  // No again: nothing changes, nothing is sent
    EXPECT_EQ(events.count(), 1);
    // Leaving the step and coming back sets the buttons again. The No must still be there, and
    // setting it must not count as a new choice, so the count stays at 1.
    f->ShowStep(4);
    f->ShowStep(3);
    EXPECT_TRUE(f->optFooter[1]->isChecked());
    EXPECT_EQ(events.count(), 1);

    f->optFooter[0]->click();  // Yes
    EXPECT_EQ(events.count(), 2);
    // Read again with a new object, because c was loaded before the second click and still holds
    // the No.
    c = exam();
    EXPECT_TRUE(c->PrintPageFooter());
    EXPECT_TRUE(c->Footerline());
    EXPECT_TRUE(c->PageFooterPg2On());
}

TEST_P(WizardSteps, EditMarginsOpensTheChosenTypeAndTheStepStartsOnExam)
{
    auto w = env->start();
    pagewright::frmWizard* f = w->window();
    f->ShowStep(4);
    EXPECT_EQ(f->cboReportType->currentText(), "Exam");
    f->cboReportType->setCurrentIndex(1);
    QString title;
    // The click below does not return while the margins window is open, so the reading and closing
    // are queued first and run inside that window's own event loop. If no margins window opens,
    // title stays empty and the comparison fails.
    QTimer::singleShot(0, [&] {
        if (auto* m = qobject_cast<pagewright::frmMargins*>(QApplication::activeModalWidget())) {
            title = m->lblPageMargins->text();
            m->reject();
        }
    });
    f->cmdEditMargins->click();
    EXPECT_EQ(title, "Correspondence Page Margins");
    // The choice of type is not kept: after Correspondence was picked, leaving step 4 and
    // returning puts the list back on Exam.
    f->ShowStep(5);
    f->ShowStep(4);
    EXPECT_EQ(f->cboReportType->currentText(), "Exam");
}

// An editor opened while another session holds what it shows (as a VACUUM
// FULL does): one box says the server busy, where a box of the wizard's own
// followed it and the editor opened on an empty footer, a sample letterhead
// or one-inch margins that Save would have stored; opened again once the hold
// has ended, it shows what is stored.
TEST_P(WizardSteps, AnEditorThatCannotReadIsSaidBusyOnceAndOpensAgainOnWhatIsStored)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    // Known values to recognise later: the margin 720 is the one the margins editor has to show as
    // 0.5", that is 1440 to the inch.
    ASSERT_TRUE(env->cn()->execute("update printconfig set footertext=?, tpmargin=? where printCfgID=1",
                                   {"Stored footer", 720}));
    // The hold is released by this same thread, after the click has returned. Without a limit on
    // waiting for a lock the click would wait for a release that can never come; with one second
    // it gives up and reports the server busy. The setting comes first, then applyServerLimits for
    // the connection already open.
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    env->cn()->applyServerLimits();
    auto w = env->start();
    pagewright::frmWizard* f = w->window();
    ASSERT_TRUE(f->isVisible());
    // A second session is needed because a PostgreSQL session is never blocked by its own locks.
    auto holder = env->inst->connectAsAdmin();
    ASSERT_TRUE(holder && holder->isOpen());
    // What the editor's window showed, when one opened (closed at once).
    QString shown;
    // Has to be called before each click, as the timer fires once. If an editor opens, the timer
    // runs in its event loop, notes what it shows and closes it so that the click returns. If none
    // opens, shown keeps "no editor"; a null modal widget passes through every cast without
    // effect.
    const auto watch = [&] {
        shown = "no editor";
        QTimer::singleShot(0, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (auto* e = qobject_cast<pagewright::frmFooter*>(m))
                shown = e->rtbFooter->toPlainText();
            else if (auto* e = qobject_cast<pagewright::frmLetterhead*>(m))
                shown = "letterhead " + QString::number(e->rtbLetterhead->toPlainText().size());
            else if (auto* e = qobject_cast<pagewright::frmMargins*>(m))
                shown = e->txtMarginTop->text();
            else if (qobject_cast<pagewright::frmDemoSelect*>(m))
                shown = "demographics";
            if (auto* d = qobject_cast<QDialog*>(m))
                d->reject();
        });
    };
    // Each row names the step, its button, the table whose hold stops the editor, and the
    // beginning of what it must show afterwards. For the letterhead and the demographics only the
    // opening is checked: "letterhead " matches whatever length follows it.
    const struct {
        int step;
        QPushButton* button;
        const char* table;
        QString stored;
    } cases[] = {{4, f->cmdEditMargins, "printconfig", "0.5\""},
                 {3, f->cmdEditFooter, "printconfig", "Stored footer"},
                 {1, f->cmdEditLetterhead, "userdb", "letterhead "},
                 {2, f->cmdEditDemographics, "printconfig", "demographics"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->text().toStdString());
        f->ShowStep(c.step);
        ASSERT_TRUE(c.button->isVisible() && c.button->isEnabled());
        ASSERT_TRUE(holder->beginTransaction());
        // ACCESS EXCLUSIVE is the one PostgreSQL lock mode that also stops a plain SELECT, which
        // is all an opening editor needs. The lock lasts until the transaction ends, hence the
        // beginTransaction before it.
        ASSERT_TRUE(holder->execute(QString("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(c.table)));
        ui::clearTranscript();
        watch();
        QTest::mouseClick(c.button, Qt::LeftButton);
        const QString said = stest::transcriptText();
        // Two counts together: one entry carries the busy message with PostgreSQL's code 55P03 for
        // a lock not available, and the transcript holds nothing besides it.
        EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
        EXPECT_EQ(ui::transcript().size(), 1) << said.toStdString();
        EXPECT_EQ(shown, "no editor");
        ASSERT_TRUE(holder->rollbackTransaction());
        // The watch for the blocked click may still have its timer waiting, as no editor's event
        // loop ran it. It is let run here, with no editor open, so that it does not close the one
        // the next click opens.
        QCoreApplication::processEvents();

        ui::clearTranscript();
        watch();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
        EXPECT_TRUE(shown.startsWith(c.stored)) << shown.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, WizardSteps, ::testing::Values(0, 1));

}  // namespace
