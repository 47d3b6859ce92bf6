// A further workstation's print-settings wizard on a file practice reached
// through the share's path, the share taken away while the letterhead editor
// is up: its Save, clicked twice, says in one box each time that the practice
// folder is away, in the log-on's words; nothing is stored, nothing is made
// in the empty folder, and what was typed stays in the editor, stored by the
// next Save once the share is back.
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "ModalSteps.h"
#include "ShareMount.h"
#include "WizardTestEnv.h"
#include "frmLetterhead.h"

namespace {

TEST(WizardShareAway, TheLetterheadsSaveSaysThePracticeFolderOnceAndKeepsTheText)
{
    wtest::WizEnv env(0);
    DTEST_REQUIRE(env);
    QTemporaryDir ws;
    const QString at = ws.path() + "/mnt/practice";
    sharemount::Share share(env.inst->root(), at);
    // Logged on through the share's path, as the workstation's main program is.
    auto cn = std::make_shared<platform::db::Connection>();
    ASSERT_TRUE(cn->open(at + "/Database/scrivmain.mdb", at + "/KZV1.MDW", env.inst->userName(), env.inst->password()))
        << cn->lastError().toStdString();
    stest::logOnWith(cn, env.inst->userName());
    gSharedDir = at;
    platform::settings::machinePut("Scrivana", "THE_DATABASE", at + "/Database/scrivmain.mdb");
    platform::settings::machinePut("Scrivana", "AttachmentsDirectory", at + "/Attachments");
    const QString key = env.inst->userName() + "_ExamHeader";
    // Read on the workstation's own connection, which reads the file it opened while the share is away.
    const auto stored = [&] { return cn->scalar("SELECT [Value] FROM UserDB WHERE [Key]=?", {key}).toString(); };
    const QString before = stored();

    auto wizard = env.start();
    ASSERT_FALSE(wizard->hasUnloaded());
    pagewright::frmWizard* f = wizard->window();
    QTest::mouseClick(f->cmdNav[3], Qt::LeftButton);  // Next: the letterhead step
    ASSERT_TRUE(f->cmdEditLetterhead->isVisible());

    ui::clearScript();
    const QString away = ui::escapeField(platform::settings::practiceFolderAwayText(at));
    const QString typed = "Marsh Clinic ";
    QStringList rounds[2];
    QString kept;
    QStringList afterwards;
    ModalSteps steps;
    steps.then([&](QWidget* window) {
        auto* e = qobject_cast<pagewright::frmLetterhead*>(window);
        ASSERT_NE(e, nullptr) << window->metaObject()->className();
        // From the editor's own loop, so that its boxes are answered in theirs.
        QTimer::singleShot(0, e, [&, e] {
            wtest::clickLine(e->rtbLetterhead, 0);
            QTest::keyClicks(e->rtbLetterhead, typed);
            share.takeAway();
            for (QStringList& shown : rounds) {
                ui::clearTranscript();
                QTest::mouseClick(e->cmdSave, Qt::LeftButton);
                shown = ui::transcript();
            }
            kept = e->rtbLetterhead->Text();
            EXPECT_TRUE(e->cmdSave->isEnabled());
            EXPECT_EQ(stored(), before);
            EXPECT_TRUE(share.inEmptyFolder().isEmpty()) << share.inEmptyFolder().join(',').toStdString();
            // The share back, the same Save stores what was typed.
            share.bringBack();
            ui::clearTranscript();
            QTest::mouseClick(e->cmdSave, Qt::LeftButton);
            afterwards = ui::transcript();
            EXPECT_FALSE(e->cmdSave->isEnabled());
            QTest::mouseClick(e->cmdCancel, Qt::LeftButton);
        });
    });
    for (int i = 0; i < 2; ++i)
        steps.then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
    QTest::mouseClick(f->cmdEditLetterhead, Qt::LeftButton);
    EXPECT_EQ(steps.pending(), 0);
    EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join('\n').toStdString();
    for (const QStringList& shown : rounds) {
        ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
        EXPECT_TRUE(shown[0].contains(away)) << shown[0].toStdString();
    }
    EXPECT_TRUE(kept.startsWith(typed)) << kept.toStdString();
    EXPECT_TRUE(afterwards.isEmpty()) << afterwards.join('\n').toStdString();
    EXPECT_EQ(stored(), kept);
}

}  // namespace
