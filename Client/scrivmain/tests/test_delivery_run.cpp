// The batch run of the delivery window: printing through the private CUPS
// scheduler, the batch log, e-mail to a loopback SMTP server, faxes through a
// fake fax server, dial-up through fake commands, cancel and marking.
#include <tiffio.h>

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

#include "DeliveryTestEnv.h"
#include "FaxEngine.h"
#include "MimeMessage.h"
#include "PreviewControl.h"
#include "SmtpTestServer.h"
#include "mainModule.h"
#include "modPrinter.h"
#include "startup/cUser.h"

using deltest::DeliveryEnv;

namespace {

QString cupsSocket()
{
    const QString dir = qEnvironmentVariable("SCRIVANA_CUPS_DIR");
    return dir.isEmpty() ? QString() : dir + "/cups.sock";
}

// Jobs the queue has completed so far.
int completedJobs(const QString& queue)
{
    QProcess p;
    p.start("lpstat", {"-h", cupsSocket(), "-W", "completed", "-o", queue});
    p.waitForFinished(30000);
    return int(QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
}

// A queue of this test process alone, on the scheduler's test driver: jobs
// counted on it are this test's, whatever other tests print meanwhile.
QString ownQueue()
{
    return QStringLiteral("scrivrun%1").arg(QCoreApplication::applicationPid());
}

void addOwnQueue()
{
    const QString dir = qEnvironmentVariable("SCRIVANA_CUPS_DIR");
    QProcess::execute("lpadmin", {"-h", cupsSocket(), "-p", ownQueue(), "-E", "-v",
                                  "file://" + dir + "/out/" + ownQueue() + ".pdf", "-P", dir + "/conf/scrivtest.ppd"});
}

void removeOwnQueue()
{
    QProcess::execute("lpadmin", {"-h", cupsSocket(), "-x", ownQueue()});
}

bool waitJobs(const QString& queue, int count)
{
    for (int i = 0; i < 600; ++i) {
        if (completedJobs(queue) >= count)
            return true;
        QThread::msleep(100);
    }
    return false;
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct RunFixture {
    std::unique_ptr<DeliveryEnv> env;
    QString k1, k2, k3;
    QDateTime clock = QDateTime(QDate(2024, 3, 5), QTime(23, 59, 58));
    explicit RunFixture(int kind = 0)
    {
        env = std::make_unique<DeliveryEnv>(kind);
        if (!env->ok())
            return;
        env->addPatient("P1", "Ann", "Lee", "F");
        env->addPatient("P2", "Bo", "Ray", "M");
        env->addContact(10, "Cara", "Diaz", 1);  // postal mail
        env->addContact(11, "Dan", "Eng", 1);
        env->addContact(12, "Eve", "Fox", 3, "eve@clinic.test");
        env->addContact(13, "Finn", "Gray", 2, "", "(555) 010-0199 x");
        env->addContact(14, "Gus", "Hale", 3, "refuse@clinic.test");
        env->withMainWindow();
        if (!cupsSocket().isEmpty()) {
            addOwnQueue();
            gPrinter().DeviceName = ownQueue();
        }
    }
    ~RunFixture()
    {
        if (!cupsSocket().isEmpty())
            removeOwnQueue();
    }
    std::unique_ptr<frmBatchPrint> form()
    {
        auto f = std::make_unique<frmBatchPrint>();
        f->setClock([this] { return clock; });
        f->setSleeper([this](int ms) { clock = clock.addMSecs(ms); });
        f->display();
        if (f->chkUnPrinted->isChecked())
            f->chkUnPrinted->click();
        if (f->chkOnlyFinalized->isChecked())
            f->chkOnlyFinalized->click();
        return f;
    }
};

}  // namespace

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
    EXPECT_EQ(f->markedDocuments(), (QStringList{fx.k1, fx.k2}));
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

TEST(DeliveryRun, BatchLogFoldersAndAnUnwritableFolder)
{
    QTemporaryDir dir;
    QDateTime t(QDate(2024, 3, 5), QTime(23, 59, 59));
    BatchLog log(dir.path(), [&] { return t; });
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
    f->txtFromName->setText("Dr. Lee");
    f->txtFromAddress->setText("doc@practice.test");
    f->txtMailServer->setText("127.0.0.1");
    f->txtMailServerPort->setText(QString::number(server.port()));
    f->txtMailUserName->setText("doc");
    f->txtMailPassword->setText("secret");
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
    EXPECT_TRUE(msg.contains("Attached please find a medical report on " + QString("Zoë Smith").toUtf8()) ||
                msg.contains("quoted-printable"));
    EXPECT_EQ(f->nodeByKey("Email:DocumentID=" + fx.k1 + ":ReferralID=12")->text(0), "Email to Eve Fox sent.");
    EXPECT_TRUE(f->nodeByKey("Email:DocumentID=" + fx.k2 + ":ReferralID=14")->text(0).startsWith(
        "Email to Gus Hale failed.  "));
    EXPECT_TRUE(fx.env->printed(fx.k1));
    EXPECT_FALSE(fx.env->printed(fx.k2));
    EXPECT_TRUE(readAll(fx.env->inst->root() + "/patientDocs/P3/P3-03052024-batch.txt").contains(", by email,HTML\r\n"));

    // Wrong password: the item fails, the document stays unmarked, the password is in no log.
    fx.env->cn()->execute("UPDATE printinfo SET docprinted=0");
    f->txtMailPassword->setText("wrong-secret-77");
    f->optEmailAttachment[0]->click();
    f->RunBatch();
    EXPECT_EQ(server.messages().size(), 1);
    EXPECT_FALSE(fx.env->printed(fx.k1));
    EXPECT_TRUE(f->nodeByKey("Email:DocumentID=" + fx.k1 + ":ReferralID=12")->text(0).startsWith("Email to Eve Fox failed."));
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
    ui::setScriptedAnswers({"No"});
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
