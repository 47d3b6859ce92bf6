/*
 * Drives the attachment manager through filing, scanning, deleting and refused changes, and
 * compares the database rows with the files in the attachments folder. A test builds an Env, gets
 * a main window with a patient selected, and clicks New or calls the manager. The click on New
 * returns after the modal windows it opened are gone, so the steps that answer them (WindowScript
 * or ModalSteps) and the scripted box and file answers have to be in place before it. Rows are
 * prepared and changed behind the manager's back through env.admin, and the results are read back
 * with env.count, env.attachmentFiles and the ui transcript, which the tests clear where an
 * earlier box would blur a check.
 */
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>
#include <sys/stat.h>
#include <QPlainTextEdit>

#include "AccountStore.h"
#include "ChangeRights.h"
#include "DbTestEnv.h"
#include "Encounter.h"
#include "FileDialogUser.h"
#include "ImageView.h"
#include "ModalSteps.h"
#include "VaultTestEnv.h"
#include "frmScan.h"
#include "frmView.h"
#include "imaging.h"
#include "modFiling.h"

using namespace vault;

using vaulttest::Env;
using vaulttest::WindowScript;

namespace {
// A patient selected in a started manager.
frmMain* withPatient(Env& env, const QString& id = "P1")
{
    // EXPECT is used since the ASSERT macros need a function returning void. A failed start comes
    // back as null, so callers assert on the result before they use the window. The patient is
    // added before the start and then selected by the account "A-" + id, for example "A-P1" for
    // P1.
    EXPECT_TRUE(env.addPatient(id, "Okafor", "Ada", "A-" + id));
    frmMain* w = env.start();
    if (!w)
        return nullptr;
    env.mgr->PatientSelect("A-" + id);
    EXPECT_TRUE(w->cmdNew->isEnabled());
    return w;
}

// Writes a small file and returns its full path. The default content is no more than a PDF header
// and end mark, and a file already there under that name is overwritten.
QString sourceFile(const QString& dir, const QString& name, const QByteArray& content = "%PDF-1.4\n%%EOF\n")
{
    const QString p = QDir(dir).filePath(name);
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    f.close();
    return p;
}
}  // namespace

// The parameter picks the kind of database. Kind 1 keeps its accounts as roles on a server, and a
// test is skipped when the server its kind needs is not there.
class Filing : public ::testing::TestWithParam<int> {
protected:
    // Counts the whole table, whatever the patient, so the exact totals in the tests rely on a new
    // Env starting without attachments or encounters.
    qlonglong attachments(Env& env) { return env.count("SELECT COUNT(*) FROM [Attachment]"); }
    qlonglong encounters(Env& env) { return env.count("SELECT COUNT(*) FROM [Encounter]"); }
};

// New writes the encounter and the attachment before the scan window is answered, so leaving that
// window with Cancel has to take both rows away again. The second round starts from what the first
// one left, and would show any remainder.
TEST_P(Filing, NewThenExitLeavesNothingAndTheCounterIsReused)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    frmMain* w = withPatient(env);
    ASSERT_TRUE(w);
    for (int round = 0; round < 2; ++round) {
        WindowScript s;
        s.when("frmScan", WindowScript::click("cmdCancel"));
        s.start();
        w->cmdNew->click();
        EXPECT_TRUE(s.finished());
        EXPECT_EQ(attachments(env), 0);
        EXPECT_EQ(encounters(env), 0);
        EXPECT_TRUE(env.attachmentFiles().isEmpty());
    }
    EXPECT_EQ(env.modified, 2);  // raised also when the record was dropped
}

TEST_P(Filing, FileCopiesThePdfAndTwoNewsOfADayCountUp)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    frmMain* w = withPatient(env);
    ASSERT_TRUE(w);
    QTemporaryDir outside;
    const QString pdf = sourceFile(outside.path(), "letter.final.PDF");
    // The source is made executable on purpose: a copy that took over the permissions of its
    // source would fail the isExecutable check below.
    QFile::setPermissions(pdf, QFile::permissions(pdf) | QFile::ExeOwner | QFile::ExeUser);
    // The second attachment goes under the folder selected in the tree.
    for (int round = 0; round < 2; ++round) {
        // The first round picks no folder and ends up as Patient Info. Selecting the Lab Report
        // folder before New is what gives the second attachment its type.
        if (round == 1) {
            QTreeWidgetItem* lab = w->stvAtt->findKey("Lab Report", "Folder");
            ASSERT_TRUE(lab);
            w->stvAtt->setCurrentItem(lab);
        }
        ui::setScriptedAnswers({pdf});
        WindowScript s;
        s.when("frmScan", [](QWidget* win) {
            // The zero timer lets this callback return first, so the click on File runs from the
            // event loop of the open window.
            QTimer::singleShot(0, win, [win] {
                auto* scan = static_cast<frmScan*>(win);
                // The apostrophe would break an SQL statement put together from plain text, and
                // the percent sign a careless format string. The origin has to come back unchanged
                // in the row and in the tree.
                scan->txtPlaceOfOrigin->setText("St. Luke's 100%");
                scan->cmdFile->click();
            });
        });
        s.start();
        w->cmdNew->click();
        ASSERT_TRUE(s.finished());
    }
    // A stored name is the patient, the day, a three-digit counter and the last suffix of the
    // source with its case kept: "letter.final.PDF" becomes "P1-", today, "-001.PDF", and the
    // second file of the day gets 002.
    const QString stem = "P1-" + vaulttest::today() + "-";
    EXPECT_EQ(env.attachmentFiles(), QStringList({stem + "001.PDF", stem + "002.PDF"}));
    for (const QString& f : env.attachmentFiles())
        EXPECT_FALSE(QFileInfo(QDir(env.inst->attachmentsDir()).filePath(f)).isExecutable()) << f.toStdString();
    EXPECT_EQ(attachments(env), 2);
    EXPECT_EQ(encounters(env), 2);
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Encounter] WHERE [EncounterMethodID]=5 AND [PatientID]='P1' AND "
                        "[Transport]=5 AND [ProviderID]=1 AND [LocationID]=1"),
              2);
    // Two attachments with two distinct encounters: a New does not hang its attachment on the
    // encounter of an earlier one, even on the same day.
    EXPECT_EQ(env.count("SELECT COUNT(DISTINCT [EncounterID]) FROM [Attachment]"), 2);
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=? AND [AttachmentType]='Patient Info' AND "
                        "[Category]='2' AND [Origin]=? AND [Orientation]='' AND [Description]='Patient Info'",
                        {stem + "001.PDF", "St. Luke's 100%"}),
              1);
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=? AND [AttachmentType]='Lab Report'",
                        {stem + "002.PDF"}),
              1);
    // The tree lists both under their folders, by their origin.
    QTreeWidgetItem* lab = w->stvAtt->findKey("Lab Report", "Folder");
    ASSERT_EQ(lab->childCount(), 1);
    EXPECT_EQ(lab->child(0)->text(0), "St. Luke's 100%");
    EXPECT_EQ(env.modified, 2);
}

// The file of a new attachment chosen in the real dialog, twice in one
// session: it opens in the user's documents folder (the folder last used the
// second time), never in the manager's working directory, and the file the
// user picks there is filed.
TEST_P(Filing, TheFileIsChosenInTheDocumentsFolderNeverTheWorkingDirectory)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    StartedAwayFromHome user;
    ASSERT_TRUE(user.ok);
    frmMain* w = withPatient(env);
    ASSERT_TRUE(w);
    sourceFile(user.documents, "referral.pdf");
    // No scripted answer may be waiting here, as the real file dialog has to open for ModalSteps
    // to meet it.
    ui::clearScript();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QString shown;
        ModalSteps steps;
        steps
            .then([](QWidget* window) {
                auto* scan = qobject_cast<frmScan*>(window);
                // An ASSERT inside a lambda leaves just the lambda. The test body goes on, and its
                // checks on the pending steps and the row count tell of the failure too.
                ASSERT_TRUE(scan);
                // After this step, so that the dialog the click opens is met by the next.
                QTimer::singleShot(0, scan, [scan] {
                    // This click comes back after the file dialog has been answered. If nothing
                    // was chosen the form is still open, and without the Cancel that follows, the
                    // click on New would not return.
                    QTest::mouseClick(scan->cmdFile, Qt::LeftButton);
                    // Nothing chosen: the user leaves the form.
                    if (scan->isVisible())
                        QTest::mouseClick(scan->cmdCancel, Qt::LeftButton);
                });
            })
            .then([&shown](QWidget* window) {
                auto* dialog = qobject_cast<QFileDialog*>(window);
                ASSERT_TRUE(dialog);
                // The user picks the file where the dialog shows it, else cancels.
                answerFileDialog(dialog, &shown, dialog->directory().exists("referral.pdf") ? "referral.pdf" : "");
            });
        QTest::mouseClick(w->cmdNew, Qt::LeftButton);
        // No step left over means both the form and the dialog appeared; an empty extra list means
        // no further window, such as an error box, came between them.
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join('\n').toStdString();
        EXPECT_EQ(shown, user.documents);
        EXPECT_EQ(attachments(env), round + 1);
    }
    EXPECT_TRUE(user.workingDirectoryUntouched());
}

TEST_P(Filing, ANameHeldOnlyByARowIsNotTakenAgain)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    frmMain* w = withPatient(env);
    ASSERT_TRUE(w);
    const QString stem = "P1-" + vaulttest::today() + "-";
    // Another workstation's record whose file is not written yet.
    ASSERT_TRUE(env.admin->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID]) VALUES(70,5,'P1')"));
    // The row holds the name without a suffix and no such file exists. The search for a free
    // number must therefore look at rows as well as files and compare without the suffix, so that
    // 001 counts as taken for a .jpg too.
    ASSERT_TRUE(env.admin->execute("INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Filename],[AttachmentType]) "
                                   "VALUES(90,70,?,'Photo')",
                                   {stem + "001"}));
    QTemporaryDir outside;
    // The content is just the word "jpeg": filing copies the bytes and does not need a picture it
    // can read.
    ui::setScriptedAnswers({sourceFile(outside.path(), "scan.jpg", "jpeg")});
    WindowScript s;
    s.when("frmScan", WindowScript::click("cmdFile"));
    s.start();
    w->cmdNew->click();
    EXPECT_EQ(env.attachmentFiles(), QStringList{stem + "002.jpg"});
}

TEST_P(Filing, FailingCopiesAndSavesLeaveNoOrphan)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    frmMain* w = withPatient(env);
    ASSERT_TRUE(w);
    QTemporaryDir outside;
    // A folder cannot be copied: a box names it, the window stays, Exit drops the record.
    ui::setScriptedAnswers({outside.path()});
    WindowScript s;
    s.when("frmScan", [](QWidget* win) {
        // The Cancel is queued after the click on File, so it runs when the failed copy has been
        // reported and finds the window still open. Cancel then drops the record New had made.
        QTimer::singleShot(0, win, [win] {
            static_cast<frmScan*>(win)->cmdFile->click();
            QTimer::singleShot(0, win, [win] { static_cast<frmScan*>(win)->cmdCancel->click(); });
        });
    });
    s.start();
    w->cmdNew->click();
    EXPECT_TRUE(ui::transcript().join("\n").contains("could not be copied")) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(attachments(env), 0);
    EXPECT_EQ(encounters(env), 0);
    EXPECT_TRUE(env.attachmentFiles().isEmpty());

    // The record vanishes before File saves it: the copied file goes again.
    ui::clearTranscript();
    const QString pdf = sourceFile(outside.path(), "a.pdf");
    ui::setScriptedAnswers({pdf});
    WindowScript s2;
    // The row already exists while the form is open, so the administrator's connection can delete
    // it just before File is clicked. The copy then succeeds but there is no row left to save to,
    // and the copied file must not stay behind.
    s2.when("frmScan", [&env](QWidget* win) {
        QTimer::singleShot(0, win, [win, &env] {
            env.admin->execute("DELETE FROM [Attachment]");
            static_cast<frmScan*>(win)->cmdFile->click();
            QTimer::singleShot(0, win, [win] { static_cast<frmScan*>(win)->cmdCancel->click(); });
        });
    });
    s2.start();
    w->cmdNew->click();
    EXPECT_TRUE(s2.finished());
    EXPECT_EQ(attachments(env), 0);
    EXPECT_TRUE(env.attachmentFiles().isEmpty()) << env.attachmentFiles().join(",").toStdString();
}

// One way of leaving the viewer after a scan, with the outcome expected of it.
struct ViewerAnswer {
    const char* name;
    bool flip;
    // True leaves through the window's close box, which asks a question that `answer` replies to;
    // false clicks the button `answer` names.
    bool closeBox;
    const char* answer;  // button clicked, or the box's answer
    // Whether the attachment row, its encounter and the file are all still there at the end; they
    // stay or go together.
    bool kept;
};

class ScanFiling : public ::testing::TestWithParam<ViewerAnswer> {};

TEST_P(ScanFiling, ScanWithEachViewerAnswerLeavesExactlyTheRowsAndFilesExpected)
{
    const ViewerAnswer c = GetParam();
    // A user whose new files everyone may read: the scan is the practice's alone all the same.
    const mode_t oldMask = ::umask(0022);
    // The mask belongs to the whole process, so it is put back even when an ASSERT ends the test
    // early; otherwise later tests would create their files under it.
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    // The pattern has to look different upside down. With a plain picture the flip check would
    // pass without any flip, which the comparison of `before` with its own turned copy rules out.
    Env env(0, {{"test-picture", "\"Color pattern\""}});
    VAULT_REQUIRE(env);
    frmMain* w = withPatient(env);
    ASSERT_TRUE(w);
    imaging::ScanOptions o;
    o.device = "test:0";
    o.source = "Flatbed";
    o.resolution = 100;
    imaging::storeScanOptions(o);
    const QString stem = "P1-" + vaulttest::today() + "-001.tif";
    const QString path = QDir(env.inst->attachmentsDir()).filePath(stem);
    QImage before;
    if (c.closeBox)
        ui::setScriptedAnswers({"OK", c.answer});  // the flatbed's second page, then the close-box question
    else
        ui::setScriptedAnswers({"OK"});
    WindowScript s;
    s.when("frmScan", [](QWidget* win) {
        QTimer::singleShot(0, win, [win] {
            auto* scan = static_cast<frmScan*>(win);
            scan->cboPages->setCurrentIndex(1);  // 2 pages
            scan->cmdScan->click();
        });
    });
    s.when("frmView", [&](QWidget* win) {
        auto* view = static_cast<frmView*>(win);
        EXPECT_TRUE(view->cmdSave->isVisible());
        EXPECT_FALSE(view->cmdPrint->isVisible());
        EXPECT_EQ(view->lblPage->text(), "page 2 of 2");  // a fresh scan opens at its last page
        EXPECT_FALSE(view->hscPage->isEnabled());
        // Page numbers in readPage start at 0, so 1 is the second page, the one on show. It is
        // read before the flip is clicked, which makes `before` the unturned picture.
        imaging::Page p;
        imaging::readPage(path, 1, p);
        before = p.image;
        // `view` and `c` are captured by value because the timer runs after this callback has
        // returned.
        QTimer::singleShot(0, win, [view, c] {
            if (c.flip)
                view->cmdFlip->click();
            if (c.closeBox)
                view->close();
            else
                (QString(c.answer) == "Save" ? view->cmdSave : view->cmdCancel)->click();
        });
    });
    // The scan window comes back after the viewer in all five cases, now offering Add Page in
    // place of Scan. Cancel here just leaves it: a scan the viewer kept must survive this click,
    // although Cancel before any scan drops the record.
    s.when("frmScan", [](QWidget* win) {
        QTimer::singleShot(0, win, [win] {
            auto* scan = static_cast<frmScan*>(win);
            EXPECT_TRUE(scan->cmdAddPage->isVisible());
            EXPECT_FALSE(scan->cmdScan->isVisible());
            scan->cmdCancel->click();
        });
    });
    s.start();
    w->cmdNew->click();
    ASSERT_TRUE(s.finished()) << s.done();
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment]"), c.kept ? 1 : 0);
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Encounter]"), c.kept ? 1 : 0);
    EXPECT_EQ(env.attachmentFiles(), c.kept ? QStringList{stem} : QStringList{});
    if (c.kept) {
        EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=?", {stem}), 1);
        imaging::Page p;
        ASSERT_TRUE(imaging::readPage(path, 1, p));
        EXPECT_NE(before, before.transformed(QTransform().rotate(180)));  // the picture shows a turn
        // In the "closeyes" case the page is flipped, the window closed and the question answered
        // Yes, so the stored second page must equal `before` turned by 180 degrees. The unflipped
        // cases also show that storing the scan loses no pixel.
        EXPECT_EQ(p.image, c.flip ? before.transformed(QTransform().rotate(180)) : before);
        EXPECT_EQ(imaging::pageCount(path), 2);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // A file created the ordinary way under mask 0022 would have mode 0644 (0666 without the
        // write bits of group and others), so 0600 shows that the scan sets its own permissions.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

INSTANTIATE_TEST_SUITE_P(Vault, ScanFiling,
                         ::testing::Values(ViewerAnswer{"save", false, false, "Save", true},
                                           ViewerAnswer{"flipsave", true, false, "Save", true},
                                           ViewerAnswer{"cancel", false, false, "Cancel", false},
                                           ViewerAnswer{"closeyes", true, true, "Yes", true},
                                           ViewerAnswer{"closeno", false, true, "No", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Filing, HardDeleteKeepsWhatItMustAndNeverLeavesTheFolder)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    frmMain* w = withPatient(env);
    ASSERT_TRUE(w);
    const QString dir = env.inst->attachmentsDir();
    // Two attachments on one encounter; a third whose name leads out.
    ASSERT_TRUE(env.admin->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID]) VALUES(5,5,'P1')"));
    ASSERT_TRUE(env.admin->execute("INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Filename]) VALUES(1,5,'one.pdf')"));
    ASSERT_TRUE(env.admin->execute("INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Filename]) VALUES(2,5,'two.pdf')"));
    ASSERT_TRUE(env.admin->execute("INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Filename]) VALUES(3,5,'../outside.pdf')"));
    sourceFile(dir, "one.pdf");
    sourceFile(dir, "two.pdf");
    // Lies where the third row's name is meant to lead from the attachments folder, so a delete
    // that followed the name would remove it.
    const QString outside = sourceFile(env.inst->root(), "outside.pdf");

    // The result is true when the delete was refused and false when it went through, as the calls
    // for 1 and 2 show. A refusal leaves both the row and the file.
    EXPECT_TRUE(bHardDeleteAttachment("3"));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [AttachmentID]=3"), 1);
    EXPECT_TRUE(ui::transcript().join("\n").contains("leads outside the attachments folder"));

    EXPECT_FALSE(bHardDeleteAttachment("1"));
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath("one.pdf")));
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Encounter] WHERE [EncounterID]=5"), 1);  // still holds 2 and 3
    // Row 3 is taken away directly, which leaves 2 as the last attachment of encounter 5. Deleting
    // 2 must then remove the encounter as well, where deleting 1 had to leave it.
    ASSERT_TRUE(env.admin->execute("DELETE FROM [Attachment] WHERE [AttachmentID]=3"));
    EXPECT_FALSE(bHardDeleteAttachment("2"));
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Encounter]"), 0);
    EXPECT_TRUE(env.attachmentFiles().isEmpty()) << env.attachmentFiles().join(",").toStdString();
}

TEST_P(Filing, SoftDeleteMarksOnlyUnlockedAttachments)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    frmMain* w = withPatient(env);
    ASSERT_TRUE(w);
    const QString dir = env.inst->attachmentsDir();
    ASSERT_TRUE(env.admin->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID]) VALUES(5,5,'P1')"));
    // One attachment free to delete, one locked and one already marked. Deleted is kept as the
    // text 'True' or 'False', Locked as a number with -1 for true.
    const struct {
        int id;
        bool locked;
        const char* deleted;
    } rows[] = {{1, false, "False"}, {2, true, "False"}, {3, false, "True"}};
    for (const auto& r : rows) {
        ASSERT_TRUE(env.admin->execute("INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Filename],[AttachmentType],"
                                       "[Locked],[Deleted],[Origin]) VALUES(?,5,?,'Photo',?,?,?)",
                                       {r.id, QString("f%1.pdf").arg(r.id), r.locked ? -1 : 0, r.deleted, QString("o%1").arg(r.id)}));
        sourceFile(dir, QString("f%1.pdf").arg(r.id));
    }
    // The patient was selected before these rows existed, so it is selected again to bring them
    // into the tree.
    env.mgr->PatientSelect("A-P1");
    const struct {
        const char* id;
        // The order matters: 1 is accepted the first time and refused the second, because by then
        // it carries the mark itself.
        bool refused;
    } cases[] = {{"2", true}, {"3", true}, {"1", false}, {"1", true}};
    for (const auto& c : cases) {
        ui::clearTranscript();
        const int before = env.modified;
        env.mgr->DocumentSelect("A-P1", c.id);
        ASSERT_EQ(w->shownKey(), c.id);
        w->stvAtt->setFocus();
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(w->stvAtt, &del);
        const QString t = ui::transcript().join("\n");
        EXPECT_EQ(t.contains("Only Unlocked Attachments may be deleted!"), c.refused) << c.id << t.toStdString();
        EXPECT_EQ(env.modified, before + (c.refused ? 0 : 1));
    }
    // Row 3 was marked from the start and row 1 by the Delete key, which makes 2; the locked row 2
    // stays unmarked.
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [Deleted]='True'"), 2);
    EXPECT_EQ(env.attachmentFiles().size(), 3);  // files and rows stay
    // Still listed in the tree.
    EXPECT_EQ(w->stvAtt->findKey("Photo", "Folder")->childCount(), 3);
}

// An account the administrator holds to Read is told the program's one
// message when the attachment manager would file or change an attachment for
// it, never a failure of a record class, and nothing is written.
TEST_P(Filing, AnAccountWithoutWriteIsToldOnceAndNothingIsWritten)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-P1"));
    ASSERT_TRUE(env.admin->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID]) VALUES(1,5,'P1')"));
    ASSERT_TRUE(env.admin->execute(
        "INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Filename],[AttachmentType],[Origin],[Locked],"
        "[Deleted],[Category],[Description]) VALUES(1,1,'a.pdf','Photo','Scanner',0,'False','4','desc')"));
    sourceFile(env.inst->attachmentsDir(), "a.pdf");
    // The account, as the user manager saves it.
    const QString reader = "reader_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString password = "Reader-pass-1";
    // Runs even if an ASSERT ends the test early. It is declared after `reader`, so the name it
    // refers to still exists at that point.
    const auto dropRole = qScopeGuard([&] {
        if (GetParam() == 1)
            dbtest::serverAdmin("DROP ROLE IF EXISTS \"" + reader + "\"");
    });
    {
        auto admin = env.inst->connectAsAdmin();
        auto store = platform::db::AccountStore::forConnection(*admin);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->createAccount(reader, password, {"Users"})) << store->lastError().toStdString();
        ASSERT_TRUE(admin->execute("INSERT INTO UserDB([Key],[Value]) VALUES(?,'1')",
                                   {platform::db::changeRightsKey(reader)}));
        ASSERT_TRUE(store->setChangeRights(reader, platform::db::RightToRead)) << store->lastError().toStdString();
    }
    // The manager is made by hand because it has to log on as the reader. The user name goes
    // first, since setting the password is what opens the connection.
    env.mgr = std::make_unique<CKZVAttMgr>();
    env.mgr->setUsername(reader);
    env.mgr->setPassword(password);
    frmMain* w = env.mgr->mainWindow();
    ASSERT_TRUE(w && gConnection && gConnection->isOpen()) << ui::transcript().join("\n").toStdString();
    env.mgr->PatientSelect("A-P1");
    ASSERT_TRUE(w->cmdNew->isEnabled());
    const QString refusal = "MsgBox.Exclamation\t" + ui::applicationTitle() + "\t" +
                            platform::db::changeRefusalText(platform::db::RightToWrite);
    // A transcript line is split by tabs into the kind of box, title, text, buttons and answer.
    // The first three are kept, and comparing the joined list with a single refusal also fails
    // when a second box was shown.
    const auto boxes = [] {
        QStringList out;
        for (const QString& line : ui::transcript())
            if (line.startsWith("MsgBox"))
                out << line.section('\t', 0, 2);
        return out;
    };

    // New: refused before the scan window opens.
    ui::clearTranscript();
    WindowScript s;
    // This step is not expected to run. It is there so that a scan window opened by mistake is
    // cancelled and counted by done(), where it would otherwise keep the click from returning.
    s.when("frmScan", WindowScript::click("cmdCancel"));
    s.start();
    QTest::mouseClick(w->cmdNew, Qt::LeftButton);
    EXPECT_EQ(s.done(), 0);
    EXPECT_EQ(boxes().join("\n").toStdString(), refusal.toStdString());
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Encounter]"), 1);
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment]"), 1);

    // A detail of the attachment typed over, Save.
    env.mgr->DocumentSelect("A-P1", "1");
    // The fields stay open to an account that may just read; the refusal comes at Save.
    ASSERT_TRUE(w->txtAttOrigin->isEnabled());
    ui::clearTranscript();
    QTest::mouseClick(w->txtAttOrigin, Qt::LeftButton);
    w->txtAttOrigin->selectAll();
    QTest::keyClicks(w->txtAttOrigin, "Fax");
    ASSERT_TRUE(w->cmdSave->isEnabled());
    QTest::mouseClick(w->cmdSave, Qt::LeftButton);
    EXPECT_EQ(boxes().join("\n").toStdString(), refusal.toStdString());
    // Read through the administrator's connection, so this is what the database holds and not what
    // the window shows.
    EXPECT_EQ(env.admin->scalar("SELECT [Origin] FROM [Attachment] WHERE [AttachmentID]=1").toString(), "Scanner");
}

INSTANTIATE_TEST_SUITE_P(Vault, Filing, ::testing::Values(0, 1), vaulttest::kindName);

TEST(VaultScanning, AddPageAppendsOnePageAndTheDetailsAreStoredOnce)
{
    Env env(0);
    VAULT_REQUIRE(env);
    frmMain* w = withPatient(env);
    ASSERT_TRUE(w);
    imaging::ScanOptions o;
    o.device = "test:0";
    o.source = "Flatbed";
    o.resolution = 100;
    imaging::storeScanOptions(o);
    const QString stem = "P1-" + vaulttest::today() + "-001.tif";
    const QString path = QDir(env.inst->attachmentsDir()).filePath(stem);
    QStringList labels;
    WindowScript s;
    // Six windows follow one another: scan, viewer with Save, Add Page, viewer with Exit, Add Page
    // once more with the file deleted, viewer with Exit. A last Cancel then leaves the scan
    // window.
    s.when("frmScan", [](QWidget* win) {
        QTimer::singleShot(0, win, [win] {
            auto* scan = static_cast<frmScan*>(win);
            // Text that is no date must not reach the row, while the orientation typed beside it
            // must; the query at the end checks both.
            scan->txtDateOfOrigin->setText("no date at all");
            scan->txtOrientation->setText("Landscape");
            scan->cmdScan->click();
        });
    });
    s.when("frmView", WindowScript::click("cmdSave"));
    s.when("frmScan", WindowScript::click("cmdAddPage"));
    s.when("frmView", [&labels](QWidget* win) {
        auto* view = static_cast<frmView*>(win);
        labels << view->lblPage->text();
        EXPECT_TRUE(view->cmdExit->isVisible());  // View mode after an added page
        QTimer::singleShot(0, win, [view] { view->cmdExit->click(); });
    });
    // With the file gone, Add Page writes it anew.
    s.when("frmScan", [path](QWidget* win) {
        QTimer::singleShot(0, win, [win, path] {
            QFile::remove(path);
            static_cast<frmScan*>(win)->cmdAddPage->click();
        });
    });
    s.when("frmView", [&labels](QWidget* win) {
        labels << static_cast<frmView*>(win)->lblPage->text();
        WindowScript::click("cmdExit")(win);
    });
    s.when("frmScan", WindowScript::click("cmdCancel"));
    s.start();
    w->cmdNew->click();
    ASSERT_TRUE(s.finished()) << s.done();
    // The first Add Page appends to the scanned page and gives 2 of 2. The second finds no file
    // and starts a new one with 1 of 1, which is why the page count below is 1.
    EXPECT_EQ(labels, QStringList({"page 2 of 2", "page 1 of 1"}));
    EXPECT_EQ(imaging::pageCount(path), 1);
    // The scan stored the details; the date that is no date kept the record's own.
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=? AND [Orientation]='Landscape' AND "
                        "[OriginDate]<>'no date at all'",
                       {stem}),
              1);
    EXPECT_TRUE(env.vaultLogText().contains("frmScan::cmdAddPage_Click: initiating scanning of page 2 of [" + stem + "]"));
}
