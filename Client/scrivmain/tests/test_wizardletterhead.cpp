// The print-settings wizard's letterhead editor reached as a user reaches it
// in the main window: File > Pagewright, Next, Edit Letterhead. A user
// without a letterhead is shown the sample to start from; opening and
// closing the editor stores nothing, so the exam reports keep printing what
// they printed before, also after the next log-on; its Save stores it.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "MenuKeys.h"
#include "ProgramCompanions.h"
#include "LogOnAgainRoad.h"
#include "RecipientsWindowRoad.h"
#include "RichTextEdit.h"
#include "StartupTestEnv.h"
#include "frmLetterhead.h"
#include "frmWizard.h"
#include "startup/modExtra1.h"

namespace {

pagewright::frmWizard* letterheadWizardShown()
{
    (void)QTest::qWaitFor(
        [] { return pagewright::frmWizard::existing() && pagewright::frmWizard::existing()->isVisible(); }, 10000);
    return pagewright::frmWizard::existing();
}

// The letterhead editor of the wizard opened by its button; `step` runs on it
// once it is up (from a timer of its own modal loop). False when it did not
// come up.
bool withLetterheadEditor(pagewright::frmWizard* wizard, const std::function<void(pagewright::frmLetterhead*)>& step)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* e = qobject_cast<pagewright::frmLetterhead*>(QApplication::activeModalWidget());
        if (ran || !e || !e->isVisible())
            return;
        ran = true;
        poll.stop();
        step(e);
        if (e->isVisible())
            e->reject();
    });
    poll.start();
    QTest::mouseClick(wizard->cmdEditLetterhead, Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return ran; }, 10000);
    poll.stop();
    settleEvents();
    return ran;
}

// File > Pagewright, then Next until the step with Edit Letterhead.
pagewright::frmWizard* openWizardAtTheLetterhead(frmEditor* w)
{
    QApplication::setActiveWindow(w);
    if (!menukeys::chooseFromMenuBar(w->menuBar(), "File", {"Pagewright"}))
        return nullptr;
    settleEvents();
    pagewright::frmWizard* wizard = letterheadWizardShown();
    for (int n = 0; wizard && n < 8 && !wizard->cmdEditLetterhead->isVisible(); ++n) {
        QTest::mouseClick(wizard->cmdNav[3], Qt::LeftButton);
        settleEvents();
    }
    return wizard && wizard->cmdEditLetterhead->isVisible() ? wizard : nullptr;
}

void closeLetterheadWizard(frmEditor* w, pagewright::frmWizard* wizard)
{
    QTest::mouseClick(wizard->cmdNav[1], Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settleEvents();
    QApplication::setActiveWindow(w);
}

class WizardLetterhead : public ::testing::TestWithParam<int> {};

TEST_P(WizardLetterhead, TheSampleIsShownAndStoredOnlyBySave)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    registerProgramCompanions();
    env.logOnDirectly();
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    ASSERT_TRUE(gMainWindow);
    frmEditor* w = gMainWindow.data();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QString key = env.inst->userName() + "_ExamHeader";
    const auto rows = [&] {
        return gVars->Connection()->scalar("select count(*) from UserDB where [Key]=?", {key}).toInt();
    };
    ASSERT_EQ(rows(), 0);
    ASSERT_EQ(gCurrentUser->Header(1), cUser::defaultHeaderText());
    roadtest::RealBoxes boxes;

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        pagewright::frmWizard* wizard = openWizardAtTheLetterhead(w);
        ASSERT_TRUE(wizard) << boxes.seen.join('\n').toStdString();
        ASSERT_TRUE(withLetterheadEditor(wizard, [&](pagewright::frmLetterhead* e) {
            EXPECT_EQ(e->rtbLetterhead->Text(), pagewright::szSampleLetterhead());
            // Not stored yet: Save stores it as it stands, Cancel leaves it.
            EXPECT_TRUE(e->cmdSave->isEnabled());
            EXPECT_EQ(e->cmdCancel->text(), "Cancel");
            EXPECT_EQ(rows(), 0);
            QTest::mouseClick(e->cmdCancel, Qt::LeftButton);
            EXPECT_FALSE(e->isVisible());
        }));
        EXPECT_EQ(rows(), 0);
        closeLetterheadWizard(w, wizard);
    }
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();

    // Logged on again through Tools > Log in as another user and the real
    // log-on form: the exam reports still print the letterhead of before.
    const int formSeen = logOnAgainByTheForm(w, env.inst->userName(), env.inst->password());
    ASSERT_EQ(formSeen, 1) << boxes.seen.join('\n').toStdString() << stest::transcriptText().toStdString();
    for (int i = 0; i < 100 && frmAvelline::isLoaded(); ++i)
        QTest::qWait(20);
    ASSERT_TRUE(gCurrentUser && gCurrentUser->Name() == env.inst->userName());
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(gCurrentUser->Header(1), cUser::defaultHeaderText());

    // Save stores the sample, and the exam reports take it.
    pagewright::frmWizard* wizard = openWizardAtTheLetterhead(w);
    ASSERT_TRUE(wizard);
    ASSERT_TRUE(withLetterheadEditor(wizard, [&](pagewright::frmLetterhead* e) {
        QTest::mouseClick(e->cmdSave, Qt::LeftButton);
        EXPECT_FALSE(e->cmdSave->isEnabled());
        EXPECT_EQ(e->cmdCancel->text(), "Close");
        QTest::mouseClick(e->cmdCancel, Qt::LeftButton);
    }));
    closeLetterheadWizard(w, wizard);
    EXPECT_EQ(gVars->Connection()->scalar("select [Value] from UserDB where [Key]=?", {key}).toString(),
              pagewright::szSampleLetterhead());
    EXPECT_EQ(gCurrentUser->Header(1), pagewright::szSampleLetterhead());
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, WizardLetterhead, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
