// The batch run of the delivery window: printing through the private CUPS
// scheduler, the batch log, e-mail to a loopback SMTP server, faxes through a
// fake fax server, dial-up through fake commands, cancel and marking.
#include <grp.h>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QElapsedTimer>
#include <QThread>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>

#include "DeliveryDeskRoad.h"
#include "DeliveryTestEnv.h"
#include "RealInput.h"
#include "SmallDisk.h"
#include "delivery/DeliveryCompanion.h"
#include "FaxEngine.h"
#include "MimeMessage.h"
#include "ModalSteps.h"
#include "PreviewControl.h"
#include "SmtpTestServer.h"
#include "TestInstallation.h"
#include "mainModule.h"
#include "modPrinter.h"
#include "startup/cUser.h"
#include "Workgroup.h"

using deltest::DeliveryEnv;

using namespace deltest;

TEST(DeliveryRun, PrintCopiesTwoRecipientsLogAcrossMidnightAndMarking)
{
    if (cupsSocket().isEmpty())
        GTEST_SKIP() << "no private CUPS scheduler (run through test.sh)";
    qputenv("CUPS_SERVER", cupsSocket().toLocal8Bit());
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    fx.k1 = fx.env->addDocument("P1", "Visit", {10, 11});
    fx.k2 = fx.env->addDocument("P2", "Letter", {});
    // Two copies of each file copy.
    ASSERT_TRUE(fx.env->cn()->execute("UPDATE printconfig SET numcopies=2"));
    auto f = fx.form();
    const int before = completedJobs(ownQueue());
    ui::clearTranscript();
    f->RunBatch();
    const QString docs = fx.env->inst->root() + "/patientDocs";
    // Every item printed: two copies of two file copies, two recipients' copies.
    EXPECT_TRUE(waitJobs(ownQueue(), before + 6)) << completedJobs(ownQueue()) - before;
    EXPECT_EQ(f->nodeByKey("Print:DocumentID=" + fx.k1 + ":ReferralID=10")->text(0), "Print for Cara Diaz done.");
    EXPECT_EQ(f->nodeByKey("Print:DocumentID=" + fx.k1 + ":ReferralID=11")->text(0), "Print for Dan Eng done.");
    EXPECT_EQ(f->nodeByKey("Print:DocumentID=" + fx.k2)->text(0), "Printed.");
    EXPECT_EQ(f->nodeByKey("Print:DocumentID=" + fx.k2)->background(0).color(), QColor(128, 255, 255));
    EXPECT_EQ(f->StatusBar1->currentMessage(), "Finished processing batch.");
    EXPECT_EQ(f->windowTitle(), "Document Delivery");
    EXPECT_TRUE(f->cmdBatch->isVisible() || !f->isVisible());
    EXPECT_EQ(f->cmdClose[0]->text(), "&Close");
    EXPECT_TRUE(fx.env->printed(fx.k1));
    EXPECT_TRUE(fx.env->printed(fx.k2));
    // Each marked as its last item was done: the second after its file copy,
    // the first after its recipients' copies.
    EXPECT_EQ(f->markedDocuments(), (QStringList{fx.k2, fx.k1}));
    // The run's folder is gone; the shared Temp folder holds nothing of it.
    EXPECT_TRUE(f->runFolder().isEmpty());
    EXPECT_TRUE(QDir(docs + "/Temp").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // The log: the clock went past midnight during the run? It did not move
    // here, so all lines are in the day's file of each patient.
    const QString log1 = readAll(docs + "/P1/P1-03052024-batch.txt");
    EXPECT_EQ(log1.count("\r\n"), 4) << log1.toStdString();
    EXPECT_TRUE(log1.contains("Batch Begin:(11:59:58 PM 3/5/2024), Item Sent:(11:59:58 PM 3/5/2024) DocID:" + fx.k1 +
                              ", to Copy to File, by print,2 copie(s)\r\n"));
    EXPECT_TRUE(log1.contains("DocID:" + fx.k1 + ", to Cara Diaz, by postal mail,\r\n"));
    EXPECT_EQ(readAll(docs + "/P2/P2-03052024-batch.txt").count("\r\n"), 2);

    // A second run past midnight with a rejecting printer: failures, no log line, nothing marked.
    fx.env->cn()->execute("UPDATE printinfo SET docprinted=0");
    fx.env->forgetDeliveries();
    fx.clock = QDateTime(QDate(2024, 3, 6), QTime(0, 0, 5));
    gPrinter().DeviceName = "scrivreject";
    auto g = fx.form();
    g->RunBatch();
    EXPECT_TRUE(g->nodeByKey("Print:DocumentID=" + fx.k1 + ":ReferralID=10")->text(0).startsWith(
        "Print for Cara Diaz failed.  "));
    EXPECT_TRUE(g->nodeByKey("Print:DocumentID=" + fx.k2)->text(0).startsWith("Failed.  "));
    EXPECT_FALSE(QFile::exists(docs + "/P1/P1-03062024-batch.txt"));
    EXPECT_FALSE(fx.env->printed(fx.k1));
    EXPECT_TRUE(g->markedDocuments().isEmpty());
    EXPECT_EQ(g->failedList().count(fx.k2), 2);  // each copy tried
    gPrinter().DeviceName.clear();
}

// One rendering serves every copy of a document; a document that cannot be
// prepared (its text gone after the tree was shown) sends nothing under its
// name and stays unmarked, while the others go out.
TEST(DeliveryRun, OneRenderingPerDocumentAndAFailedPreparationSendsNothing)
{
    if (cupsSocket().isEmpty())
        GTEST_SKIP() << "no private CUPS scheduler (run through test.sh)";
    qputenv("CUPS_SERVER", cupsSocket().toLocal8Bit());
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    fx.k1 = fx.env->addDocument("P1", "Visit", {10, 11});
    fx.k2 = fx.env->addDocument("P2", "Letter", {10});
    auto f = fx.form();
    deltest::expandAll(*f);
    ASSERT_NE(f->nodeByKey("Print:DocumentID=" + fx.k2), nullptr);
    ASSERT_TRUE(fx.env->cn()->execute("DELETE FROM Documents WHERE ReferenceID=?", {fx.k2}));
    int renderings = 0;
    QObject::connect(f->VS1, &preview::PreviewControl::StartDoc, [&renderings] { ++renderings; });
    const int before = completedJobs(ownQueue());
    f->RunBatch();
    // The first document: its file copy and both recipients' copies, laid out once.
    EXPECT_EQ(renderings, 1);
    EXPECT_TRUE(waitJobs(ownQueue(), before + 3)) << completedJobs(ownQueue()) - before;
    QThread::msleep(500);
    EXPECT_EQ(completedJobs(ownQueue()), before + 3);
    EXPECT_EQ(f->nodeByKey("Print:DocumentID=" + fx.k1 + ":ReferralID=11")->text(0), "Print for Dan Eng done.");
    EXPECT_TRUE(f->nodeByKey("Print:DocumentID=" + fx.k2)->text(0).endsWith(": not prepared"))
        << f->nodeByKey("Print:DocumentID=" + fx.k2)->text(0).toStdString();
    EXPECT_TRUE(f->nodeByKey("Print:DocumentID=" + fx.k2 + ":ReferralID=10")->text(0).endsWith(": not prepared"));
    EXPECT_EQ(f->markedDocuments(), QStringList{fx.k1});
    EXPECT_TRUE(fx.env->printed(fx.k1));
    EXPECT_FALSE(fx.env->printed(fx.k2));
    EXPECT_TRUE(fx.env->errLogText().contains("document " + fx.k2 + " could not be loaded"))
        << fx.env->errLogText().toStdString();
    EXPECT_TRUE(f->runFolder().isEmpty());
    gPrinter().DeviceName.clear();
}

// A batch renders on the delivery window's own control: the document open in
// the main window keeps its exports, and once the delivery window is gone
// Page Setup still has the main window's control to work with.
// Start Batch clicked with the practice's disk full under the run's working
// folder: nothing can be prepared, and one box says so and why (the disk's
// own words), never "Finished processing batch." alone; nothing is sent or
// marked. With room again, a run in which one letter cannot be prepared (its
// document removed as the first is laid out) says in one box how many and
// why, and the other letter goes.
TEST(DeliveryRun, ARunThatCouldPrepareNothingSaysSoAndWhy)
{
    smtptest::SmtpTestServer server(true);
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    fx.k1 = fx.env->addDocument("P1", "Visit", {12});
    fx.k2 = fx.env->addDocument("P2", "Letter", {12});
    ASSERT_FALSE(fx.k1.isEmpty() || fx.k2.isEmpty());
    SmallDisk disk("64k", fx.env->inst->root() + "/patientDocs/Temp");
    if (!disk.why.isEmpty())
        GTEST_SKIP() << "the test cannot mount a file system of its own: " << disk.why.toStdString();
    auto f = fx.form();
    f->chkPrintCopy->click();  // contacts only: e-mail
    useMailServer(*f, server);
    ASSERT_EQ(disk.fill(), "");
    ui::clearScript();
    {
        ModalAnswer boxes("OK", true);
        ASSERT_TRUE(deskroad::clickStartBatch(f.get()));
        const QStringList said = boxes.texts();
        ASSERT_EQ(said.size(), 1) << said.join("\n---\n").toStdString();
        EXPECT_TRUE(said[0].startsWith("None of the 2 documents of the batch could be prepared, so nothing was "
                                       "delivered."))
            << said[0].toStdString();
        EXPECT_TRUE(said[0].contains("Visit: ") && said[0].contains("Letter: ")) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
            << said[0].toStdString() << "\n" << fx.env->errLogText().toStdString();
    }
    EXPECT_EQ(f->StatusBar1->currentMessage(), "Nothing was delivered: no document could be prepared.");
    EXPECT_EQ(server.messages().size(), 0);
    EXPECT_FALSE(fx.env->printed(fx.k1));
    EXPECT_FALSE(fx.env->printed(fx.k2));

    // Room again; the second letter's document goes as the first is laid out.
    ASSERT_TRUE(QFile::remove(disk.path("filler")));
    bool removed = false;
    QObject::connect(f->VS1, &preview::PreviewControl::StartDoc, f.get(), [&] {
        if (!std::exchange(removed, true))
            EXPECT_TRUE(fx.env->cn()->execute("DELETE FROM Documents WHERE ReferenceID=?", {fx.k2}));
    });
    {
        ModalAnswer boxes("OK", true);
        ASSERT_TRUE(deskroad::clickStartBatch(f.get()));
        ASSERT_TRUE(removed);
        const QStringList said = boxes.texts();
        ASSERT_EQ(said.size(), 1) << said.join("\n---\n").toStdString();
        EXPECT_TRUE(said[0].startsWith("1 of the 2 documents of the batch could not be prepared and were delivered to "
                                       "nobody."))
            << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(fx.k2)) << said[0].toStdString();
    }
    EXPECT_EQ(f->StatusBar1->currentMessage(), "Finished processing batch: 1 of the 2 documents could not be prepared.");
    EXPECT_EQ(server.messages().size(), 1);
    EXPECT_TRUE(fx.env->printed(fx.k1));
    ui::setScriptedAnswers({});
}

// A machine without printers: an e-mail-only batch of three letters gives no
// notice of it at all; a batch that prints three letters gives it once.
TEST(DeliveryRun, NoPrinterIsSaidOnceForARunThatPrintsAndNeverForOneThatDoesNot)
{
    smtptest::SmtpTestServer server(true);
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    QTemporaryDir none;
    // No print server answers: the machine has no printer.
    qputenv("CUPS_SERVER", (none.path() + "/no-cups.sock").toLocal8Bit());
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    gPrinter().DeviceName.clear();
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(fx.env->addDocument(i % 2 ? "P1" : "P2", "Mail " + QString::number(i), {12}).isEmpty());
    auto f = fx.form();
    ASSERT_TRUE(f->VS1->printerName().isEmpty());
    f->chkPrintCopy->click();  // contacts only
    useMailServer(*f, server);
    const auto notices = [](const QStringList& texts) {
        return int(texts.filter("There are no recognized printers installed.").size());
    };
    ui::clearScript();
    {
        ModalAnswer boxes("OK", true);
        ASSERT_TRUE(deskroad::clickStartBatch(f.get()));
        EXPECT_EQ(notices(boxes.texts()), 0) << boxes.texts().join("\n---\n").toStdString();
        EXPECT_EQ(server.messages().size(), 3);
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(fx.env->addDocument(i % 2 ? "P1" : "P2", "Post " + QString::number(i), {10}).isEmpty());
    {
        ModalAnswer boxes("OK", true);
        ASSERT_TRUE(deskroad::clickStartBatch(f.get()));
        EXPECT_EQ(notices(boxes.texts()), 1) << boxes.texts().join("\n---\n").toStdString();
    }
    EXPECT_EQ(server.messages().size(), 3);
    ui::setScriptedAnswers({});
}

TEST(DeliveryRun, TheOpenDocumentKeepsItsExportsAndPageSetupAfterABatch)
{
    if (cupsSocket().isEmpty())
        GTEST_SKIP() << "no private CUPS scheduler (run through test.sh)";
    qputenv("CUPS_SERVER", cupsSocket().toLocal8Bit());
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    fx.k1 = fx.env->addDocument("P1", "Visit", {});
    fx.k2 = fx.env->addDocument("P2", "Letter", {});
    auto open = std::make_unique<CLoadedDoc>();
    ASSERT_TRUE(open->LoadDocumentFromDB(fx.k1));
    gMainWindow->setCurrentDocument(std::move(open));
    ASSERT_TRUE(gMainWindow->CreateAndShowVSViewFiles());
    gMainWindow->VS1()->setPrinterName(ownQueue());

    auto f = fx.form();
    const int before = completedJobs(ownQueue());
    f->RunBatch();
    EXPECT_TRUE(waitJobs(ownQueue(), before + 2)) << completedJobs(ownQueue()) - before;
    EXPECT_TRUE(fx.env->printed(fx.k2));
    f.reset();

    // Save As HTML of the open document holds it, not the batch's last one.
    const QString html = fx.env->inst->root() + "/out/open";
    ASSERT_TRUE(SaveAsHTMLFile(html));
    QTextDocument td;
    td.setHtml(readAll(html + ".html"));
    EXPECT_TRUE(td.toPlainText().contains("Lee, Ann")) << td.toPlainText().toStdString();
    EXPECT_FALSE(td.toPlainText().contains("Ray, Bo")) << td.toPlainText().toStdString();

    ui::clearTranscript();
    ui::setScriptedAnswers({"<Cancel>"});
    CCfgSettingA cfg;
    cfg.setDBConnection(gVars->Connection());
    cfg.setConfigID(1);
    bool changed = false;
    cfg.ShowPrintSetupDialog(1, changed);
    EXPECT_FALSE(stest::transcriptText().contains("No printer drivers loaded")) << stest::transcriptText().toStdString();
    EXPECT_TRUE(stest::transcriptText().startsWith("PageSetup\t")) << stest::transcriptText().toStdString();
    gPrinter().DeviceName.clear();
}

// Documents whose print configuration is gone print with their type's
// standard one; a configuration asking for no copies prints nothing and the
// document is not recorded as printed.
TEST(DeliveryRun, MissingConfigurationsPrintWithTheStandardOneAndNoCopiesIsNotPrinted)
{
    if (cupsSocket().isEmpty())
        GTEST_SKIP() << "no private CUPS scheduler (run through test.sh)";
    qputenv("CUPS_SERVER", cupsSocket().toLocal8Bit());
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    const QStringList keys = {fx.env->addDocument("P1", "Visit", {}), fx.env->addDocument("P2", "Letter", {}),
                              fx.env->addDocument("P1", "Review", {}, "3/5/2025")};
    ASSERT_TRUE(fx.env->cn()->execute("UPDATE printinfo SET printCfgID=77"));
    ASSERT_EQ(fx.env->cell("SELECT numcopies FROM printconfig WHERE printCfgID=1"), "1");
    auto f = fx.form();
    int before = completedJobs(ownQueue());
    f->RunBatch();
    EXPECT_TRUE(waitJobs(ownQueue(), before + 3)) << completedJobs(ownQueue()) - before;
    for (const QString& k : keys) {
        EXPECT_TRUE(fx.env->printed(k)) << k.toStdString();
        EXPECT_EQ(f->nodeByKey("Print:DocumentID=" + k)->text(0), "Printed.");
    }

    ASSERT_TRUE(fx.env->cn()->execute("UPDATE printconfig SET numcopies=0"));
    ASSERT_TRUE(fx.env->cn()->execute("UPDATE printinfo SET docprinted=0"));
    fx.env->forgetDeliveries();
    auto g = fx.form();
    before = completedJobs(ownQueue());
    g->RunBatch();
    QThread::msleep(500);
    EXPECT_EQ(completedJobs(ownQueue()), before);
    for (const QString& k : keys) {
        EXPECT_FALSE(fx.env->printed(k)) << k.toStdString();
        EXPECT_EQ(g->nodeByKey("Print:DocumentID=" + k)->text(0), "Failed.  No copies to print.");
    }
    EXPECT_TRUE(g->markedDocuments().isEmpty());
    gPrinter().DeviceName.clear();
}

TEST(DeliveryRun, BatchLogFoldersAndAnUnwritableFolder)
{
    QTemporaryDir dir;
    QDateTime t(QDate(2024, 3, 5), QTime(23, 59, 59));
    BatchLog log(dir.path(), [&] { return t; });
    // A practice folder that does not hold the practice (a share not mounted) takes no log.
    EXPECT_FALSE(log.vWriteBatchLog("K1", "P1", "fax", "Dan Eng", "faxsent"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    ASSERT_TRUE(QDir().mkdir(dir.path() + "/Database"));
    ASSERT_TRUE(platform::db::WorkgroupFile::create(dir.path() + "/KZV1.MDW"));
    log.setBatchStart(log.nowText());
    EXPECT_EQ(log.szGetBatchLogPath(""), "");
    EXPECT_EQ(log.szGetBatchLogPath("../x"), "");
    EXPECT_TRUE(log.vWriteBatchLog("K1", "P1", "fax", "Dan Eng", "faxsent"));
    t = t.addSecs(2);
    EXPECT_TRUE(log.vWriteBatchLog("K1", "P1", "email", "Eve Fox", "HTML"));
    EXPECT_EQ(readAll(dir.path() + "/patientDocs/P1/P1-03052024-batch.txt"),
              "Batch Begin:(11:59:59 PM 3/5/2024), Item Sent:(11:59:59 PM 3/5/2024) DocID:K1, to Dan Eng, by fax,faxsent\r\n");
    EXPECT_EQ(readAll(dir.path() + "/patientDocs/P1/P1-03062024-batch.txt"),
              "Batch Begin:(11:59:59 PM 3/5/2024), Item Sent:(12:00:01 AM 3/6/2024) DocID:K1, to Eve Fox, by email,HTML\r\n");
    QFile::setPermissions(dir.path() + "/patientDocs/P1", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    if (::geteuid() != 0) {
        EXPECT_FALSE(log.vWriteBatchLog("K1", "P1", "fax", "Dan Eng", "faxsent", &error));
        EXPECT_FALSE(error.isEmpty());
    }
    QFile::setPermissions(dir.path() + "/patientDocs/P1", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(DeliveryRun, EmailToALoopbackServerAndItsFailures)
{
    smtptest::SmtpTestServer server(true);
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    fx.env->addPatient("P3", QString::fromUtf8("Zoë"), "Smith", "F");
    fx.k1 = fx.env->addDocument("P3", "Visit", {12});
    fx.k2 = fx.env->addDocument("P1", "Letter", {14});
    auto f = fx.form();
    f->chkPrintCopy->click();  // contacts only
    useMailServer(*f, server);
    f->optEmailAttachment[1]->click();
    f->RunBatch();
    ASSERT_EQ(server.messages().size(), 1) << f->StatusBar1->currentMessage().toStdString();
    const QByteArray msg = server.message(0);
    EXPECT_TRUE(msg.contains("\r\nSubject: =?UTF-8?B?" + QString("Medical Report on Zoë Smith").toUtf8().toBase64() + "?=\r\n"));
    EXPECT_TRUE(msg.contains("\r\nTo: eve@clinic.test\r\n"));
    EXPECT_TRUE(msg.contains("Content-Disposition: attachment; filename=\"" + fx.k1.toUtf8() + ".html\""));
    const QByteArray html = mail::MimeMessage::uudecode(msg.mid(msg.indexOf("begin 644")));
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>") && html.contains("<title>Visit (3/4/2025)</title>") && html.trimmed().endsWith("</html>"))
        << html.left(200).toStdString();
    // The document itself arrived, not only its frame.
    EXPECT_TRUE(html.contains(DeliveryEnv::bodySentence("P3", "Visit").toUtf8())) << html.toStdString();
    EXPECT_TRUE(msg.contains("Attached please find a medical report on " + QString("Zoë Smith").toUtf8()) ||
                msg.contains("quoted-printable"));
    EXPECT_EQ(f->nodeByKey("Email:DocumentID=" + fx.k1 + ":ReferralID=12")->text(0), "Email to Eve Fox sent.");
    EXPECT_TRUE(f->nodeByKey("Email:DocumentID=" + fx.k2 + ":ReferralID=14")->text(0).startsWith(
        "Email to Gus Hale failed.  "));
    EXPECT_TRUE(fx.env->printed(fx.k1));
    EXPECT_FALSE(fx.env->printed(fx.k2));
    EXPECT_TRUE(readAll(fx.env->inst->root() + "/patientDocs/P3/P3-03052024-batch.txt").contains(", by email,HTML\r\n"));

    // Wrong password: the item fails, the document stays unmarked, the
    // password is in no log. The letter Eve Fox has had is not sent again.
    fx.k3 = fx.env->addDocument("P3", "Review", {12});
    f->txtMailPassword->setText("wrong-secret-77");
    f->optEmailAttachment[0]->click();
    f->RunBatch();
    EXPECT_EQ(server.messages().size(), 1);
    EXPECT_FALSE(fx.env->printed(fx.k3));
    EXPECT_TRUE(f->nodeByKey("Email:DocumentID=" + fx.k3 + ":ReferralID=12")->text(0).startsWith("Email to Eve Fox failed."));
    EXPECT_TRUE(f->nodeByKey("Email:DocumentID=" + fx.k1 + ":ReferralID=12")->text(0).startsWith(
        "Email to Eve Fox: delivered before on "));
    const QString errLog = readAll(gProgramDir + "/ERR.txt");
    EXPECT_FALSE(errLog.contains("wrong-secret-77"));
    EXPECT_FALSE(stest::transcriptText().contains("wrong-secret-77"));

    // A bad sender, an .invalid host, a closed port: each its text.
    f->txtMailPassword->setText("secret");
    f->txtFromAddress->setText("not an address");
    EXPECT_EQ(f->SendEmailFile(gProgramDir + "/ERR.txt", "e.txt", "eve@clinic.test", "S", ""),
              "Please check your email configuration");
    f->txtFromAddress->setText("doc@practice.test");
    EXPECT_EQ(f->SendEmailFile(gProgramDir + "/ERR.txt", "e.txt", "eve@", "S", ""), "Invalid email address");
    f->txtMailServer->setText("mail.scrivana.invalid");
    EXPECT_EQ(f->SendEmailFile(gProgramDir + "/ERR.txt", "e.txt", "eve@clinic.test", "S", ""),
              "Please check your email configuration");
    f->txtMailServer->setText("127.0.0.1");
    f->txtMailServerPort->setText("1");
    EXPECT_EQ(f->SendEmailFile(gProgramDir + "/ERR.txt", "e.txt", "eve@clinic.test", "S", ""),
              "Unable to connect to mail server");

    // Test message, save and close.
    f->txtMailServerPort->setText(QString::number(server.port()));
    ui::clearTranscript();
    ui::setScriptedAnswers({"OK"});
    f->testEmail();
    EXPECT_TRUE(stest::transcriptText().contains("Test executed normally.")) << stest::transcriptText().toStdString();
    ASSERT_EQ(server.messages().size(), 2);
    EXPECT_TRUE(server.message(1).contains("Subject: Scrivana Email Configuration Test\r\n"));
    f->cmdSaveEmailCfg->setEnabled(true);
    ui::setScriptedAnswers({"Yes"});
    f->close();
    EXPECT_EQ(gCurrentUser->Batch_EmailServerPort(), QString::number(server.port()));
    EXPECT_EQ(gCurrentUser->Batch_EmailLogonName(), "doc");
    EXPECT_FALSE(fx.env->cell("SELECT Count(*) FROM UserDB WHERE Value=?", {"secret"}).toInt() > 0);
}

// The run as a user starts it: the window opened from the main window's
// menu, the e-mail tab filled, "Start Batch" clicked with the mouse, again and
// again in one session, the window open all the while. Each letter goes to
// its contact by the medium the contact prefers, only by that one, and once:
// a second click finds the letters marked and no longer listed; listed again
// (the marks shown too), each item says it was delivered before.
TEST(DeliveryRun, StartBatchClickedAgainSendsEachContactItsMediumOnce)
{
    smtptest::SmtpTestServer server(true);
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    fx.k1 = fx.env->addDocument("P1", "Visit", {12});  // Eve Fox, by e-mail
    fx.k2 = fx.env->addDocument("P2", "Letter", {12});
    registerDeliveryFormCompanion();
    ASSERT_TRUE(gMainWindow->tools().tool("ID_DocumentDelivery"));
    gMainWindow->tools().tool("ID_DocumentDelivery")->trigger();
    QPointer<frmBatchPrint> f;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<frmBatchPrint*>(w); b && b->isVisible())
            f = b;
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->chkUnPrinted->isChecked());
    if (f->chkPrintCopy->isChecked())
        QTest::mouseClick(f->chkPrintCopy, Qt::LeftButton);  // contacts only
    useMailServer(*f, server);
    struct Round {
        const char* what;
        bool listAll;     // "Show only documents that haven't been printed yet" cleared first
        int sent;         // messages this round
        QString itemText; // each item's text after it
        QString status;
    };
    const Round rounds[] = {
        {"the first click", false, 2, "Email to Eve Fox sent.", "Finished processing batch."},
        {"clicked again", false, 0, QString(), "No documents selected."},
        {"clicked again, the printed listed", true, 0, "Email to Eve Fox: delivered before on ",
         "Finished processing batch."},
        {"and once more", false, 0, "Email to Eve Fox: delivered before on ", "Finished processing batch."},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        if (r.listAll)
            QTest::mouseClick(f->chkUnPrinted, Qt::LeftButton);
        const qsizetype before = server.messages().size();
        ASSERT_TRUE(f->cmdBatch->isEnabled());
        QTest::mouseClick(f->cmdBatch, Qt::LeftButton);
        ASSERT_TRUE(f);
        EXPECT_EQ(server.messages().size(), before + r.sent) << f->StatusBar1->currentMessage().toStdString();
        for (const QString& key : {fx.k1, fx.k2}) {
            const QTreeWidgetItem* n = f->nodeByKey("Email:DocumentID=" + key + ":ReferralID=12");
            if (r.itemText.isEmpty()) {
                EXPECT_EQ(n, nullptr) << key.toStdString();
                continue;
            }
            ASSERT_TRUE(n) << key.toStdString();
            EXPECT_TRUE(n->text(0).startsWith(r.itemText)) << n->text(0).toStdString();
            EXPECT_TRUE(fx.env->printed(key));
            EXPECT_EQ(f->nodeByKey("Print:DocumentID=" + key + ":ReferralID=12"), nullptr);
        }
        EXPECT_EQ(f->StatusBar1->currentMessage(), r.status);
    }
    EXPECT_EQ(fx.env->deliveries(fx.k1), QStringList{"Email|12"});
    EXPECT_EQ(fx.env->deliveries(fx.k2), QStringList{"Email|12"});
    delete f.data();
}

// A patient's name holding a line break (typed or imported so) goes into the
// subject: the received message has no header the name forged and the server
// was asked for no other recipient.
TEST(DeliveryRun, ALineBreakInAPatientsNameForgesNoHeader)
{
    smtptest::SmtpTestServer server(true);
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    fx.env->addPatient("P4", "Ann", "Lee\r\nBcc: victim@evil.test\r\nX-Forged: 1", "F");
    auto f = fx.form();
    f->chkPrintCopy->click();  // contacts only
    useMailServer(*f, server);
    for (int option : {0, 1}) {
        // A letter of its own for each: the first one is not sent again.
        fx.k1 = fx.env->addDocument("P4", "Visit", {12});
        f->vRefreshBatchTree();
        f->optEmailAttachment[option]->click();
        f->RunBatch();
        ASSERT_EQ(server.messages().size(), option + 1) << f->StatusBar1->currentMessage().toStdString();
        const QByteArray msg = server.message(option);
        const QByteArray head = msg.left(msg.indexOf("\r\n\r\n") + 2);
        QStringList names;
        for (const QByteArray& line : head.split('\n'))
            if (!line.trimmed().isEmpty())
                names << QString::fromLatin1(line.left(line.indexOf(':')));
        EXPECT_FALSE(names.contains("Bcc", Qt::CaseInsensitive)) << head.toStdString();
        EXPECT_FALSE(names.contains("X-Forged", Qt::CaseInsensitive)) << head.toStdString();
        EXPECT_TRUE(head.contains("\r\nSubject: Medical Report on Ann Lee  Bcc: victim@evil.test  X-Forged: 1\r\n"))
            << head.toStdString();
        QFile env(server.out() + "/" + QString::number(option + 1) + ".env");
        ASSERT_TRUE(env.open(QIODevice::ReadOnly));
        EXPECT_EQ(env.readAll(), "doc@practice.test\neve@clinic.test\n");
        EXPECT_EQ(f->nodeByKey("Email:DocumentID=" + fx.k1 + ":ReferralID=12")->text(0), "Email to Eve Fox sent.");
        // The document's text as the body, or its HTML copy attached.
        const QByteArray sentence = DeliveryEnv::bodySentence("P4", "Visit").toUtf8();
        if (option == 0)
            EXPECT_TRUE(msg.mid(head.size()).contains(sentence + "\r\n")) << msg.toStdString();
        else
            EXPECT_TRUE(mail::MimeMessage::uudecode(msg.mid(msg.indexOf("begin 644"))).contains(sentence));
    }
}

// The files a run writes (the document's copies, the Word attachment, the fax
// pages) are the owner's only, or also the practice group's when the setting
// FileGroup names one; never readable by every local user. Their modes are
// taken while the run is still sending, before the run folder is emptied.
TEST(DeliveryRun, RunFilesAreTheOwnersOrThePracticeGroupsOnly)
{
    smtptest::SmtpTestServer server(true);
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    fx.env->fakeFaxServer({"D|1:1|Done"});
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    fx.k1 = fx.env->addDocument("P1", "Visit", {12, 13});
    const struct group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    const mode_t oldMask = ::umask(0022);
    struct Case {
        QString group;
        unsigned mode;
    };
    for (const Case& c : {Case{"", 0600u}, Case{QString::fromLocal8Bit(own->gr_name), 0640u}}) {
        if (c.group.isEmpty())
            platform::settings::machineRemove("Scrivana", "FileGroup");
        else
            ASSERT_TRUE(platform::settings::machinePut("Scrivana", "FileGroup", c.group));
        fx.env->cn()->execute("UPDATE printinfo SET docprinted=0");
        fx.env->forgetDeliveries();
        QDir(gProgramDir + "/html").removeRecursively();  // only this run's preview files stay to be read
        auto f = fx.form();
        f->chkPrintCopy->click();  // contacts only
        f->faxEngine()->setPollInterval(2);
        f->faxEngine()->setWaitCap(5);
        useMailServer(*f, server);
        f->optEmailAttachment[2]->click();  // the Word attachment
        QMap<QString, unsigned> modes;  // file ending -> mode
        QSet<gid_t> groups;
        QObject::connect(f->tvBatch, &QTreeWidget::itemChanged, f.get(), [&](QTreeWidgetItem* n, int) {
            if (!n->text(0).endsWith(" sent.") || f->runFolder().isEmpty())
                return;
            for (const QFileInfo& i : QDir(f->runFolder()).entryInfoList(QDir::Files)) {
                struct stat st {};
                ASSERT_EQ(::stat(QFile::encodeName(i.filePath()).constData(), &st), 0);
                modes[i.suffix()] = unsigned(st.st_mode & 07777);
                groups << st.st_gid;
            }
        });
        f->RunBatch();
        EXPECT_EQ(f->nodeByKey("Email:DocumentID=" + fx.k1 + ":ReferralID=12")->text(0), "Email to Eve Fox sent.");
        EXPECT_EQ(f->nodeByKey("Fax  :DocumentID=" + fx.k1 + ":ReferralID=13")->text(0), "Fax to Finn Gray sent.");
        // The run's lock too: it names this workstation and its process.
        EXPECT_EQ(QStringList(modes.keys()).join(',').toStdString(), "FMF,doc,html,kzv,lock,txt") << c.group.toStdString();
        for (auto it = modes.cbegin(); it != modes.cend(); ++it)
            EXPECT_EQ(it.value(), c.mode) << it.key().toStdString() << " with the group \"" << c.group.toStdString() << "\"";
        if (!c.group.isEmpty())
            EXPECT_EQ(groups, QSet<gid_t>{own->gr_gid});
        // What stays after the run: the patients' batch logs, the practice's
        // folders. Its letters were laid out in its own folder, which went
        // with it: none is left under the program folder's "html/", where
        // another session of the installation lays out its own.
        const QString html = gProgramDir + "/html";
        QStringList kept;
        QDirIterator views(html, {"tmp.*"}, QDir::Files, QDirIterator::Subdirectories);
        while (views.hasNext())
            kept << views.next();
        EXPECT_EQ(kept, QStringList());
        QStringList open = testinst::openToOthers(fx.env->inst->root()) + testinst::openToOthers(html);
        open.removeIf([&](const QString& e) { return e.contains(fx.env->fakes()); });  // the test's own scripts
        EXPECT_TRUE(open.isEmpty()) << open.join("\n").toStdString();
    }
    platform::settings::machineRemove("Scrivana", "FileGroup");
    ::umask(oldMask);
}

TEST(DeliveryRun, FaxThroughAFakeServer)
{
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    fx.env->fakeFaxServer({"P||Pending", "R|0:1|Sending", "D|1:1|Done"});
    fx.k1 = fx.env->addDocument("P1", "Visit", {13});
    auto f = fx.form();
    f->faxEngine()->setPollInterval(5);
    f->faxEngine()->setWaitCap(20);
    f->chkPrintCopy->click();
    // Not configured: the message, nothing faxed, the document unmarked.
    ui::clearTranscript();
    f->RunBatch();
    EXPECT_TRUE(stest::transcriptText().contains("You must first configure and save your fax options"));
    EXPECT_TRUE(fx.env->faxCalls().isEmpty());
    EXPECT_FALSE(fx.env->printed(fx.k1));

    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    f->RunBatch();
    const QStringList calls = fx.env->faxCalls();
    ASSERT_GE(calls.size(), 3) << calls.join('\n').toStdString();
    EXPECT_TRUE(calls[0].startsWith("modems|"));
    EXPECT_TRUE(calls[1].startsWith("submit|-n|-d|5550100199|")) << calls[1].toStdString();
    EXPECT_TRUE(calls[1].endsWith(".FMF|"));
    EXPECT_EQ(f->nodeByKey("Fax  :DocumentID=" + fx.k1 + ":ReferralID=13")->text(0), "Fax to Finn Gray sent.");
    EXPECT_TRUE(fx.env->printed(fx.k1));
    EXPECT_TRUE(readAll(fx.env->inst->root() + "/patientDocs/P1/P1-03052024-batch.txt").contains(", by fax,faxsent\r\n"));
    // The faxed pages were imaged from the document's own text.
    const QString faxed = readAll(fx.env->fakes() + "/sent-0.txt");
    EXPECT_TRUE(faxed.contains(DeliveryEnv::bodySentence("P1", "Visit"))) << faxed.toStdString();
    TIFF* tif = TIFFOpen(QFile::encodeName(fx.env->fakes() + "/sent-0.FMF").constData(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t w = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    EXPECT_EQ(w, 1728u);
    TIFFClose(tif);

    // Failed, busy (sleeping) then done, never done (cancelled on the server), no modem, no number.
    struct Case {
        QStringList states;
        QString number;
        bool modem;
        QString expect;
    };
    const QList<Case> cases = {
        {{"F|0:1|Busy signal"}, "5550100", true, "Error while sending fax: 1: Busy signal"},
        {{"S|0:1|Busy; will retry", "R|0:1|Sending", "D|1:1|Done"}, "5550101", true, "Success"},
        {{"P||Pending"}, "5550102", true, "Not all pages were received"},
        {{"D|1:1|Done"}, "5550103", false, "Unable to locate faxmodem."},
        {{"D|1:1|Done"}, "(no-number)", true, "No Phone number"},
    };
    const QString txt = fx.env->inst->root() + "/fax.txt";
    QFile t(txt);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("Line 1\r\nLine 2\r\n");
    t.close();
    for (const Case& c : cases) {
        fx.env->fakeFaxServer(c.states, c.modem);
        auto g = fx.form();
        g->faxEngine()->setPollInterval(2);
        g->faxEngine()->setWaitCap(5);
        EXPECT_EQ(g->SendFaxDocument(txt, "Finn Gray", c.number, "Visit"), c.expect) << c.states.join(',').toStdString();
        if (c.expect == "Not all pages were received")
            EXPECT_TRUE(fx.env->faxCalls().last().startsWith("cancel|7|"));
    }

    // The same number twice: the second waits 30 seconds after the first ended.
    fx.env->fakeFaxServer({"D|1:1|Done"});
    auto h = fx.form();
    h->faxEngine()->setPollInterval(2);
    h->faxEngine()->setWaitCap(5);
    ASSERT_EQ(h->SendFaxDocument(txt, "Finn Gray", "5550100", "Visit"), "Success");
    const QDateTime first = fx.clock;
    fx.env->fakeFaxServer({"D|1:1|Done"});
    ASSERT_EQ(h->SendFaxDocument(txt, "Finn Gray", "5550100", "Visit"), "Success");
    EXPECT_GE(first.secsTo(fx.clock), 30);
    const QDateTime second = fx.clock;
    fx.env->fakeFaxServer({"D|1:1|Done"});
    ASSERT_EQ(h->SendFaxDocument(txt, "Finn Gray", "5550199", "Visit"), "Success");
    EXPECT_LT(second.secsTo(fx.clock), 1);

    // Test fax: the number asked, the marker written even after a failure.
    gSetValue("ProgUtils", "FaxPropertiesSet", "False");
    fx.env->fakeFaxServer({"D|1:1|Done"}, false);
    auto tf = fx.form();  // a window looks for its modem once
    ui::setScriptedAnswers({"5550100"});
    tf->testFax();
    EXPECT_EQ(tf->StatusBar1->currentMessage(), "Unable to send fax : Unable to locate faxmodem.");
    EXPECT_EQ(gGetValue("ProgUtils", "FaxPropertiesSet", "False"), "True");
    EXPECT_FALSE(QFile::exists(gProgramDir + "/test1.txt"));
}

// The digits dialled for a stored fax number: punctuation goes, an extension
// or a note after the number never joins it.
TEST(DeliveryRun, FaxNumberDigitsStopAtAnExtensionOrANote)
{
    const QList<std::pair<QString, QString>> cases = {
        {"(555) 010-0199 x", "5550100199"},
        {"(555) 010-0199", "5550100199"},
        {"555-0100 ext 23", "5550100"},
        {"555-0100 x23", "5550100"},
        {"555-0100 Ext. 23", "5550100"},
        {"555-0100;23", "5550100"},
        {"555 0100; after 5 pm 555 0199", "5550100"},
        {"Fax: 555-0100", "5550100"},
        {"+1 (217) 555-0100", "12175550100"},
        {"(no-number)", ""},
        {"", ""},
    };
    for (const auto& [number, digits] : cases)
        EXPECT_EQ(frmBatchPrint::szFaxDigits(number), digits) << number.toStdString();
}

TEST(DeliveryRun, DialupChosenEntryPasswordOnStdinFailureAndHangUp)
{
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    fx.env->fakeDialup({"Office", "Home"});
    gCurrentUser->setBatch_InternetConnectionType("Dial-up");
    gCurrentUser->setBatch_InternetConnectionName("Home");
    gCurrentUser->setBatch_InternetConnectionLogonName("ann");
    gCurrentUser->setBatch_InternetConnectAutomatically(true);
    auto f = fx.form();
    EXPECT_EQ(f->lstDialUp->count(), 2);
    f->txtDialUpPassword->setText("pw-on-stdin");
    EXPECT_TRUE(f->bDialup());
    EXPECT_TRUE(fx.env->dialupUp("Home"));
    EXPECT_FALSE(fx.env->dialupUp("Office"));
    EXPECT_EQ(readAll(fx.env->fakes() + "/stdin-Home"), "ann\npw-on-stdin\n");
    EXPECT_TRUE(f->dialledHere());
    ui::setScriptedAnswers({"Yes"});  // closed without the typed password
    f->cmdSaveEmailCfg->setEnabled(false);
    f->close();
    EXPECT_FALSE(fx.env->dialupUp("Home"));  // hung up: dialled here

    // A connection made outside is left up on close.
    QFile(fx.env->fakes() + "/up-Office").open(QIODevice::WriteOnly);
    auto g = fx.form();
    EXPECT_TRUE(g->bDialup());
    EXPECT_FALSE(g->dialledHere());
    g->cmdSaveEmailCfg->setEnabled(false);
    g->close();
    EXPECT_TRUE(fx.env->dialupUp("Office"));
    QFile::remove(fx.env->fakes() + "/up-Office");

    // A connect command that fails ends the wait at once.
    fx.env->fakeDialup({"Office"}, true);
    auto h = fx.form();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(h->bDialup());
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_TRUE(h->StatusBar1->currentMessage().contains("NO CARRIER"));
    h->cmdSaveEmailCfg->setEnabled(false);

    // No entries: the message names the settings.
    platform::settings::machinePut("Dialup", "Entries", "");
    auto k = fx.form();
    ui::clearTranscript();
    EXPECT_FALSE(k->bDialup());
    EXPECT_TRUE(stest::transcriptText().contains("No RAS connections exist."));
    k->cmdSaveEmailCfg->setEnabled(false);
}

// Each collected item goes into the queue of its medium, taken from the
// contact's media as the tree shows them: file copies first, then print,
// e-mail and fax in tree order; an unticked item of a contact with several
// media leaves that medium's queue alone. The run is cancelled while the first
// document is laid out, so no device is touched and every item shows its
// cancelled text.
TEST(DeliveryRun, ItemsAreSortedIntoQueuesByTheirContactsMedia)
{
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    fx.env->fakeFaxServer({"D|1:1|Done"});
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    fx.env->addContact(20, "Hal", "Ito", 31, "hal@clinic.test");   // e-mail, then postal mail
    fx.env->addContact(21, "Ida", "Jo", 213, "ida@clinic.test");   // fax, postal mail, e-mail
    fx.k1 = fx.env->addDocument("P1", "Visit", {20, 13});
    fx.k2 = fx.env->addDocument("P2", "Letter", {21, 10});
    const QString a = "DocumentID=" + fx.k1 + ":ReferralID=", b = "DocumentID=" + fx.k2 + ":ReferralID=";
    struct Case {
        const char* name;
        bool copies;
        QStringList ticked;  // manual selection of these items; empty: manual off
        QStringList items;   // "doc|referral|medium" in collection order
        QStringList queues;  // queuedEntries()
    };
    const QString d1 = fx.k1, d2 = fx.k2;
    const QList<Case> cases = {
        {"everything, with file copies",
         true,
         {},
         {d1 + "||", d1 + "|13|Fax", d1 + "|20|Email", d1 + "|20|Print", d2 + "||", d2 + "|10|Print", d2 + "|21|Fax",
          d2 + "|21|Print", d2 + "|21|Email"},
         {"Copy|" + d1, "Copy|" + d2, "Print|" + d1 + "|20", "Print|" + d2 + "|10", "Print|" + d2 + "|21",
          "Email|" + d1 + "|20", "Email|" + d2 + "|21", "Fax|" + d1 + "|13", "Fax|" + d2 + "|21"}},
        {"contacts only",
         false,
         {},
         {d1 + "|13|Fax", d1 + "|20|Email", d1 + "|20|Print", d2 + "|10|Print", d2 + "|21|Fax", d2 + "|21|Print",
          d2 + "|21|Email"},
         {"Print|" + d1 + "|20", "Print|" + d2 + "|10", "Print|" + d2 + "|21", "Email|" + d1 + "|20",
          "Email|" + d2 + "|21", "Fax|" + d1 + "|13", "Fax|" + d2 + "|21"}},
        {"ticked: one medium of each contact with several",
         false,
         {"Email:" + a + "20", "Print:" + b + "21", "Fax  :" + b + "21"},
         {d1 + "|20|Email", d2 + "|21|Fax", d2 + "|21|Print"},
         {"Print|" + d2 + "|21", "Email|" + d1 + "|20", "Fax|" + d2 + "|21"}},
        {"ticked: the second document's postal contact alone",
         false,
         {"Print:" + b + "10"},
         {d2 + "|10|Print"},
         {"Print|" + d2 + "|10"}},
    };
    for (const Case& c : cases) {
        gCurrentUser->setBatch_UseManual(c.ticked.isEmpty() ? "False" : "True");
        gCurrentUser->setBatch_TransmissionPrefs_Print(c.copies ? "True" : "False");
        gCurrentUser->SaveUser();
        auto f = fx.form();
        ASSERT_EQ(f->chkPrintCopy->isChecked(), c.copies) << c.name;
        ASSERT_EQ(f->chkManual->isChecked(), !c.ticked.isEmpty()) << c.name;
        deltest::expandAll(*f);
        for (const QString& k : c.ticked) {
            ASSERT_NE(f->nodeByKey(k), nullptr) << c.name << ": " << k.toStdString();
            f->clickNode(f->nodeByKey(k));
        }
        frmBatchPrint* form = f.get();
        QObject::connect(f->VS1, &preview::PreviewControl::StartDoc, form, [form] { form->CancelBatch(); });
        ui::clearTranscript();
        f->RunBatch();
        EXPECT_EQ(f->collectedItems().join(' ').toStdString(), c.items.join(' ').toStdString()) << c.name;
        EXPECT_EQ(f->queuedEntries().join(' ').toStdString(), c.queues.join(' ').toStdString()) << c.name;
        // Cancelled: every queued item says so, nothing went out, nothing is marked.
        for (const QString& q : c.queues) {
            const QStringList p = q.split('|');
            const QString key = p[0] == "Copy" ? "Print:DocumentID=" + p[1]
                                               : QString(p[0] + "     ").left(5) + ":DocumentID=" + p[1] +
                                                     ":ReferralID=" + p[2];
            const QString text = f->nodeByKey(key)->text(0);
            EXPECT_TRUE(text.contains("ancelled")) << c.name << ": " << key.toStdString() << " = " << text.toStdString();
        }
        EXPECT_TRUE(fx.env->faxCalls().isEmpty()) << c.name;
        EXPECT_TRUE(f->markedDocuments().isEmpty()) << c.name;
        EXPECT_FALSE(fx.env->printed(fx.k1) || fx.env->printed(fx.k2)) << c.name;
        EXPECT_EQ(f->windowTitle(), "Document Delivery") << c.name;
        EXPECT_EQ(f->cmdClose[0]->text(), "&Close") << c.name;
        EXPECT_TRUE(f->runFolder().isEmpty()) << c.name;
    }
}

// Esc during a run is the Close button's Cancel then: the run stops while the
// first document is laid out, nothing goes out or is marked, and the window
// stays; Esc after it closes the window as Close does. Twice.
TEST(DeliveryRun, EscCancelsARunAndThenClosesTheWindow)
{
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    fx.k1 = fx.env->addDocument("P1", "Visit", {10, 12});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto f = fx.form();
        frmBatchPrint* form = f.get();
        bool unloaded = false;
        QObject::connect(form, &frmBatchPrint::onUnload, [&](bool&) { unloaded = true; });
        bool pressed = false;
        QObject::connect(form->VS1, &preview::PreviewControl::StartDoc, form, [&] {
            if (pressed)
                return;
            pressed = true;
            EXPECT_EQ(form->cmdClose[0]->text(), "Cancel");
            EXPECT_FALSE(ModalSteps::escape(form)) << "the run's Esc closed the window";
        });
        ui::clearTranscript();
        QTest::mouseClick(form->cmdBatch, Qt::LeftButton);
        EXPECT_TRUE(pressed);
        for (const QString key : {"Print:DocumentID=" + fx.k1 + ":ReferralID=10",
                                  "Email:DocumentID=" + fx.k1 + ":ReferralID=12"}) {
            QTreeWidgetItem* node = form->nodeByKey(key);
            ASSERT_TRUE(node) << key.toStdString();
            EXPECT_TRUE(node->text(0).contains("ancelled")) << key.toStdString() << " = " << node->text(0).toStdString();
        }
        EXPECT_TRUE(form->markedDocuments().isEmpty());
        EXPECT_FALSE(fx.env->printed(fx.k1));
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(unloaded);
        EXPECT_EQ(form->cmdClose[0]->text(), "&Close");

        EXPECT_TRUE(ModalSteps::escape(form));
        EXPECT_TRUE(unloaded);
        EXPECT_EQ(gBatchFormCount, 0);
    }
}

// The order of the connection steps for LAN and dial-up, with and without
// "connect automatically", a dial that works or fails, a line already up, and
// each answer to the "Connection Required" and "Must disconnect" boxes. Each
// delivery is recorded with the state of the line at that moment, each box
// with its answer, in the order they happened.
TEST(DeliveryRun, ConnectionStepsForLanAndDialupByAnswer)
{
    smtptest::SmtpTestServer server(true);
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    const QString kE = fx.env->addDocument("P1", "Mail", {12});
    const QString kF = fx.env->addDocument("P2", "Fax", {13});
    ASSERT_FALSE(kE.isEmpty() || kF.isEmpty());
    struct Case {
        const char* name;
        QString type;        // "LAN" or "Dial-up"
        bool upBefore;       // a connection made outside the program
        bool automatic;      // "Connect automatically"
        bool dialFails;
        bool withEmail;      // the e-mail contact has its medium
        QStringList answers;
        QStringList steps;   // what happened, in order
        bool dialled;        // the connect command ran
        bool upAfter;
        QStringList marked;  // in the order their last items went
    };
    const QList<Case> cases = {
        {"LAN: e-mail, then fax", "LAN", false, false, false, true, {}, {"Email(down)", "Fax(down)"}, false, false, {kE, kF}},
        {"LAN with a dial-up line up: the fax queue waits for the disconnect", "LAN", true, false, false, true, {"OK"},
         {"Email(up)", "ask disconnect:OK", "Fax(down)"}, false, false, {kE, kF}},
        {"LAN with a dial-up line up, faxes cancelled", "LAN", true, false, false, true, {"Cancel"},
         {"Email(up)", "ask disconnect:Cancel"}, false, true, {kE}},
        {"dial-up dialled automatically, hung up before the fax", "Dial-up", false, true, false, true, {},
         {"Email(up)", "Fax(down)"}, true, false, {kE, kF}},
        {"dial-up: the dial fails, faxes first, the user connects", "Dial-up", false, true, true, true, {"OK"},
         {"Fax(down)", "ask email:OK", "Email(down)"}, true, false, {kF, kE}},
        {"dial-up: the dial fails, e-mail declined", "Dial-up", false, true, true, true, {"Cancel"},
         {"Fax(down)", "ask email:Cancel"}, true, false, {kF}},
        {"dial-up, not automatic: faxes first, the user connects", "Dial-up", false, false, false, true, {"OK"},
         {"Fax(down)", "ask email:OK", "Email(down)"}, false, false, {kF, kE}},
        {"dial-up, not automatic, e-mail declined", "Dial-up", false, false, false, true, {"Cancel"},
         {"Fax(down)", "ask email:Cancel"}, false, false, {kF}},
        {"dial-up already up: e-mail, the fax box declined", "Dial-up", true, true, false, true, {"Cancel"},
         {"Email(up)", "ask fax:Cancel"}, false, true, {kE}},
        {"dial-up already up: the fax box accepted, the queue waits for the disconnect", "Dial-up", true, true, false,
         true, {"OK", "OK"}, {"Email(up)", "ask fax:OK", "ask disconnect:OK", "Fax(down)"}, false, false, {kE, kF}},
        {"dial-up, automatic, faxes only: nothing dialled", "Dial-up", false, true, false, false, {}, {"Fax(down)"},
         false, false, {kF}},
    };
    for (const Case& c : cases) {
        fx.env->cn()->execute("UPDATE printinfo SET docprinted=0");
        fx.env->forgetDeliveries();
        fx.env->cn()->execute("UPDATE Referrals SET mediapref=? WHERE number=12", {c.withEmail ? 3 : 0});
        fx.env->fakeFaxServer({"D|1:1|Done"});
        fx.env->fakeDialup({"Home"}, c.dialFails);
        QFile::remove(fx.env->fakes() + "/stdin-Home");
        QFile::remove(fx.env->fakes() + "/up-Home");
        if (c.upBefore)
            QFile(fx.env->fakes() + "/up-Home").open(QIODevice::WriteOnly);
        gCurrentUser->setBatch_InternetConnectionType(c.type);
        gCurrentUser->setBatch_InternetConnectionName("Home");
        gCurrentUser->setBatch_InternetConnectAutomatically(c.automatic);
        gCurrentUser->setBatch_TransmissionPrefs_Print("False");
        gCurrentUser->setBatch_UseManual("False");
        gCurrentUser->SaveUser();
        auto f = fx.form();
        ASSERT_FALSE(f->chkPrintCopy->isChecked()) << c.name;
        f->faxEngine()->setPollInterval(2);
        f->faxEngine()->setWaitCap(5);
        useMailServer(*f, server);
        f->cmdSaveEmailCfg->setEnabled(false);
        // While a queue waits for the line to drop, the user hangs up.
        f->setSleeper([&fx](int ms) {
            fx.clock = fx.clock.addMSecs(ms);
            QFile::remove(fx.env->fakes() + "/up-Home");
        });
        QStringList steps;
        int seen = 0;
        auto takeBoxes = [&] {
            const QStringList t = ui::transcript();
            for (; seen < t.size(); ++seen) {
                const QStringList p = t[seen].split('\t');
                const QString what = p.value(2).contains("email portion") ? "ask email"
                                     : p.value(2).contains("fax portion") ? "ask fax"
                                     : p.value(1).startsWith("Must disconnect") ? "ask disconnect"
                                                                               : "box " + p.value(2).left(30);
                steps << what + ":" + p.value(4);
            }
        };
        QString lastText;
        QObject::connect(f->tvBatch, &QTreeWidget::itemChanged, f.get(), [&](QTreeWidgetItem* n, int) {
            const QString t = n->text(0);
            if (t == lastText || !(t.endsWith(" sent.") || t.contains(" failed.") || t.contains("ancelled")))
                return;
            lastText = t;
            takeBoxes();
            steps << t.section(' ', 0, 0) + (fx.env->dialupUp("Home") ? "(up)" : "(down)") +
                         (t.endsWith(" sent.") ? "" : " " + t);
        });
        // Nothing is printed: a machine without printers says nothing of it.
        ui::clearTranscript();
        ui::setScriptedAnswers(c.answers);
        f->RunBatch();
        takeBoxes();
        EXPECT_EQ(steps.join(" / ").toStdString(), c.steps.join(" / ").toStdString()) << c.name;
        EXPECT_EQ(QFile::exists(fx.env->fakes() + "/stdin-Home"), c.dialled) << c.name;
        EXPECT_EQ(fx.env->dialupUp("Home"), c.upAfter) << c.name;
        EXPECT_EQ(f->markedDocuments().join(' ').toStdString(), c.marked.join(' ').toStdString()) << c.name;
        EXPECT_EQ(fx.env->printed(kE), c.marked.contains(kE)) << c.name;
        EXPECT_EQ(fx.env->printed(kF), c.marked.contains(kF)) << c.name;
        EXPECT_EQ(f->StatusBar1->currentMessage(), "Finished processing batch.") << c.name;
        QFile::remove(fx.env->fakes() + "/up-Home");
    }
    ui::clearScript();
}
