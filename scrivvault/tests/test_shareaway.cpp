// A further workstation's attachment manager logged on through the share's
// path, on a file practice and on the practice's server; its New and its
// scan window's File clicked as the user clicks them, each box answered in
// its own modal loop.
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ModalSteps.h"
#include "ShareMount.h"
#include "VaultTestEnv.h"
#include "Scanner.h"
#include "frmScan.h"
#include "frmView.h"

using namespace vault;

namespace {

class VaultShareAway : public ::testing::TestWithParam<int> {};

// The share goes while the scan window of New is up: File, clicked twice,
// says in one box each time that the practice folder is away, in the
// log-on's words, asks for no file and leaves the window as typed; Exit then
// says nothing more. New with the share away, twice, says the same in one
// box and writes nothing. No attachment row of it is left: on the server it
// goes at Exit, on a file practice (whose database went with the share) at
// the manager's next start once the share is back.
TEST_P(VaultShareAway, ANewAttachmentWhileTheShareGoesIsSaidOnceAndLeavesNoRow)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    const bool server = GetParam() == 1;
    vaulttest::Env env(GetParam());
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    QTemporaryDir ws;
    const QString at = ws.path() + "/mnt/practice";
    sharemount::Share share(env.inst->root(), at);
    platform::settings::machinePut("Scrivana", "THE_DATABASE", at + "/Database/scrivmain.mdb");
    platform::settings::machinePut("Scrivana", "AttachmentsDirectory", at + "/Attachments");
    const auto startOnPatient = [&] {
        frmMain* w = env.start();
        if (w)
            env.mgr->PatientSelect("A-1");
        return w;
    };
    frmMain* w = startOnPatient();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->cmdNew->isEnabled());
    QTemporaryDir outside;
    {
        QFile pdf(outside.filePath("referral.pdf"));
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n%%EOF\n");
    }
    const QString away = ui::escapeField(platform::settings::practiceFolderAwayText(at) +
                                         " Attachments can be neither filed nor opened until it is there again.");
    const auto attachments = [&] { return env.count("SELECT COUNT(*) FROM [Attachment]"); };
    const auto encounters = [&] { return env.count("SELECT COUNT(*) FROM [Encounter]"); };

    // A box is answered; any other window (a file dialog) is noted and cancelled.
    QStringList otherWindows;
    const auto answer = [&otherWindows](QWidget* window) {
        if (qobject_cast<QMessageBox*>(window)) {
            QTest::keyClick(window, Qt::Key_Return);
            return;
        }
        otherWindows << window->windowTitle();
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
    };
    ui::clearScript();
    QStringList fileRounds[2];
    QString origin;
    {
        ModalSteps steps;
        steps.then([&](QWidget* window) {
            auto* scan = qobject_cast<frmScan*>(window);
            ASSERT_NE(scan, nullptr) << window->metaObject()->className();
            // From the scan window's own loop, so that its boxes are answered in theirs.
            QTimer::singleShot(0, scan, [&, scan] {
                QTest::mouseClick(scan->txtPlaceOfOrigin, Qt::LeftButton);
                QTest::keyClicks(scan->txtPlaceOfOrigin, "St. Luke's");
                share.takeAway();
                for (QStringList& shown : fileRounds) {
                    ui::clearTranscript();
                    QTest::mouseClick(scan->cmdFile, Qt::LeftButton);
                    shown = ui::transcript();
                    EXPECT_TRUE(scan->isVisible());
                }
                origin = scan->txtPlaceOfOrigin->text();
                ui::clearTranscript();
                QTest::mouseClick(scan->cmdCancel, Qt::LeftButton);
            });
        });
        for (int i = 0; i < 2; ++i)
            steps.then(answer);
        QTest::mouseClick(w->cmdNew, Qt::LeftButton);
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join('\n').toStdString();
    }
    EXPECT_TRUE(otherWindows.isEmpty()) << otherWindows.join('\n').toStdString();  // no file dialog
    for (const QStringList& shown : fileRounds) {
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].contains(away)) << shown[0].toStdString();
    }
    EXPECT_EQ(origin, "St. Luke's");
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();  // Exit said nothing
    EXPECT_EQ(attachments(), server ? 0 : 1);
    EXPECT_EQ(encounters(), server ? 0 : 1);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ui::clearTranscript();
        ModalSteps boxes;
        boxes.then(answer);
        QTest::mouseClick(w->cmdNew, Qt::LeftButton);
        EXPECT_EQ(boxes.pending(), 0);
        EXPECT_TRUE(boxes.extra.isEmpty()) << boxes.extra.join('\n').toStdString();  // no scan window
        ASSERT_EQ(ui::transcript().size(), 1) << ui::transcript().join('\n').toStdString();
        EXPECT_TRUE(ui::transcript()[0].contains(away)) << ui::transcript()[0].toStdString();
    }
    EXPECT_TRUE(otherWindows.isEmpty()) << otherWindows.join('\n').toStdString();
    EXPECT_EQ(attachments(), server ? 0 : 1);
    EXPECT_EQ(share.inEmptyFolder(), QStringList());

    // The share back: the manager's next start removes what New left.
    share.bringBack();
    env.mgr.reset();
    vaulttest::closeManagerWindow();
    ui::clearTranscript();
    w = startOnPatient();
    ASSERT_TRUE(w);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    EXPECT_EQ(attachments(), 0);
    EXPECT_EQ(encounters(), 0);
    EXPECT_TRUE(env.attachmentFiles().isEmpty());
}

// On a server practice a scan is filed and kept in the scan window, then the
// share goes before Exit: the record and its holder encounter stay (the
// window cannot see the file, which does not mean nothing was filed), and
// one box says the folder is away and the attachment kept. With the share
// back, the manager's next start keeps it, and the tree shows it with its file.
TEST(VaultShareAwayAtClose, AScanFiledIsKeptWhenTheFolderIsAwayAsItsWindowCloses)
{
    VAULT_SKIP_WITHOUT_SERVER(1);
    vaulttest::Env env(1);
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    QTemporaryDir ws;
    const QString at = ws.path() + "/mnt/practice";
    sharemount::Share share(env.inst->root(), at);
    platform::settings::machinePut("Scrivana", "THE_DATABASE", at + "/Database/scrivmain.mdb");
    platform::settings::machinePut("Scrivana", "AttachmentsDirectory", at + "/Attachments");
    imaging::ScanOptions o;
    o.device = "test:0";
    o.source = "Flatbed";
    o.resolution = 75;
    imaging::storeScanOptions(o);
    const auto startOnPatient = [&] {
        frmMain* w = env.start();
        if (w)
            env.mgr->PatientSelect("A-1");
        return w;
    };
    frmMain* w = startOnPatient();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->cmdNew->isEnabled());
    const QString scanned = "P1-" + vaulttest::today() + "-001.tif";
    const auto attachments = [&] { return env.count("SELECT COUNT(*) FROM [Attachment]"); };
    const auto encounters = [&] { return env.count("SELECT COUNT(*) FROM [Encounter]"); };
    // The boxes take their default answer and are noted; the windows are worked by name.
    ui::setScriptedAnswers({});
    ui::clearTranscript();
    vaulttest::WindowScript script;
    script.when("frmScan", vaulttest::WindowScript::click("cmdScan"));
    script.when("frmView", vaulttest::WindowScript::click("cmdSave"));
    script.when("frmScan", [&](QWidget* window) {
        // Back in the scan window, the scan kept: the share goes, then Exit.
        QTimer::singleShot(0, window, [&, window] {
            auto* scan = static_cast<frmScan*>(window);
            EXPECT_TRUE(scan->cmdAddPage->isVisible());
            EXPECT_EQ(attachments(), 1);
            share.takeAway();
            QTest::mouseClick(scan->cmdCancel, Qt::LeftButton);
        });
    });
    script.start();
    QTest::mouseClick(w->cmdNew, Qt::LeftButton);
    ASSERT_TRUE(script.finished()) << script.done();
    QStringList told;
    for (const QString& line : ui::transcript())
        told << line.section('\t', 2, 2);
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].startsWith(ui::escapeField(platform::settings::practiceFolderAwayText(at))))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains("(" + scanned + ") is kept")) << told[0].toStdString();
    EXPECT_EQ(attachments(), 1);
    EXPECT_EQ(encounters(), 1);
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=?", {scanned}), 1);

    share.bringBack();
    env.mgr.reset();
    vaulttest::closeManagerWindow();
    ui::clearTranscript();
    w = startOnPatient();
    ASSERT_TRUE(w);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    EXPECT_EQ(attachments(), 1);
    EXPECT_EQ(encounters(), 1);
    EXPECT_EQ(env.attachmentFiles(), QStringList{scanned});
    const QString id = env.admin->scalar("SELECT [AttachmentID] FROM [Attachment]").toString();
    EXPECT_TRUE(w->stvAtt->findKey(id, "Attachment"));
}

INSTANTIATE_TEST_SUITE_P(Vault, VaultShareAway, ::testing::Values(0, 1), vaulttest::kindName);

}  // namespace
