// Each letter delivered once, and nothing delivered after the end: Start
// Batch pressed again in one window, a retry after a failed e-mail, an end
// of the program (TERM) or Cancel during the run, a document deleted on
// another workstation meanwhile, and the working folders a killed session
// left. The window's buttons are pressed through the X server when the test
// runs on one (tools/on-x11-screen.sh), else by Qt's test input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCursor>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLockFile>
#include <QPushButton>
#include <QSettings>
#include <QLineEdit>
#include <QStatusBar>
#include <QSysInfo>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <csignal>
#include <thread>

#include "BoxRefusal.h"
#include "BuildPaths.h"
#include "DeliveryKey.h"
#include "DeliveryTestEnv.h"
#include "FaxEngine.h"
#include "ProgramEnd.h"
#include "ProgramExit.h"
#include "XRoad.h"
#include "delivery/DeliveryCompanion.h"
#include "delivery/RunFolders.h"
#include "mainModule.h"
#include "startup/mainModule.h"
#include "ui.h"

using namespace deltest;

namespace {

// Pressed as a user presses it: through the X server when the test runs on
// one, else by Qt's test input (which runs the click's work at once).
bool press(QAbstractButton* button)
{
    if (!xroad::onX()) {
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    // A pointer moved where it already is never says it has arrived: the
    // same button pressed again is pressed a little beside its middle.
    QPoint at = button->rect().center();
    if (QCursor::pos() == button->mapToGlobal(at))
        at += QPoint(2, 1);
    return xroad::activate(button) && xroad::click(button, at);
}

// Start Batch pressed, and the run waited for; false when it did not start
// or did not end within two minutes.
bool runByHand(frmBatchPrint& f)
{
    bool started = false;
    const QMetaObject::Connection c =
        QObject::connect(f.cmdBatch, &QPushButton::clicked, [&started] { started = true; });
    const bool pressed = press(f.cmdBatch);
    const bool ended = pressed && QTest::qWaitFor([&] { return started && !f.running(); }, 120000);
    QObject::disconnect(c);
    return ended;
}

// The window as the main window's menu opens it.
frmBatchPrint* openedFromTheMenu()
{
    registerDeliveryFormCompanion();
    gMainWindow->tools().tool("ID_DocumentDelivery")->trigger();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<frmBatchPrint*>(w); b && b->isVisible())
            return b;
    return nullptr;
}

QString nodeText(frmBatchPrint& f, const QString& key)
{
    const QTreeWidgetItem* n = f.nodeByKey(key);
    return n ? n->text(0) : "(no node " + key + ")";
}

// Every node's text, one a line.
QString allTexts(frmBatchPrint& f) { return treeKeys(f, true).join('\n'); }

long residentKb()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// This process's resident memory, sampled from a thread of its own while the
// main thread works; a run that does not stop, or whose memory runs away,
// ends the process (the test fails rather than holding the machine).
class Watch {
public:
    Watch(int seconds, long growthLimitKb) : mStart(residentKb())
    {
        rebase();
        mThread = std::thread([this, seconds, growthLimitKb] {
            QElapsedTimer t;
            t.start();
            while (!mDone) {
                const long r = residentKb();
                if (r > mMax)
                    mMax = r;
                if (r - mStart > growthLimitKb) {
                    std::fprintf(stderr, "FAILED: the memory grew by %ld kB while the run was to stop\n", r - mBase);
                    std::_Exit(3);
                }
                if (t.elapsed() > seconds * 1000LL) {
                    std::fprintf(stderr, "FAILED: the run did not end within %d seconds\n", seconds);
                    std::_Exit(4);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~Watch() { stop(); }
    void stop()
    {
        mDone = true;
        if (mThread.joinable())
            mThread.join();
    }
    // The baseline of growthKb(): now (the end request, say).
    void rebase()
    {
        mBase = residentKb();
        mMax = mBase.load();
    }
    // From the baseline to the highest sample since.
    long growthKb() const { return std::max<long>(0, mMax - mBase); }

private:
    const long mStart;
    std::atomic<long> mBase{0};
    std::atomic<long> mMax{0};
    std::atomic<bool> mDone{false};
    std::thread mThread;
};

// Two letters faxed to one number (the second waits 30 seconds after the
// first), through the fax stand-in, in a window on the machine's clock.
struct TwoFaxes {
    RunFixture fx;
    std::unique_ptr<frmBatchPrint> f;
    bool ok = false;
    TwoFaxes()
    {
        if (!fx.env->ok())
            return;
        fx.env->fakeFaxServer({"D|1:1|Done"});
        gSetValue("ProgUtils", "FaxPropertiesSet", "True");
        fx.k1 = fx.env->addDocument("P1", "Visit", {13});
        fx.k2 = fx.env->addDocument("P2", "Letter", {13});
        f = fx.form(true);
        f->chkPrintCopy->click();  // contacts only
        ok = true;
    }
    QString faxKey(const QString& k) const { return "Fax  :DocumentID=" + k + ":ReferralID=13"; }
};

}  // namespace

// The window opened from the main window's menu, with its file copies, a
// postal copy to a print queue, e-mails to an SMTP server and a fax to the
// stand-in; "Show only documents that haven't been printed yet" on. Start
// Batch pressed again finds nothing to deliver; with the printed ones listed
// too, each item says it was delivered before, and pressed again and again
// nothing goes out: each recipient has the letter once.
TEST(DeliveredOnce, StartBatchPressedAgainInOneWindowDeliversEachLetterOnce)
{
    if (cupsSocket().isEmpty())
        GTEST_SKIP() << "no private CUPS scheduler (run through test.sh)";
    qputenv("CUPS_SERVER", cupsSocket().toLocal8Bit());
    smtptest::SmtpTestServer server(true);
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    fx.env->fakeFaxServer({"D|1:1|Done"});
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    fx.k1 = fx.env->addDocument("P1", "Visit", {10, 12, 13});  // postal, e-mail, fax
    fx.k2 = fx.env->addDocument("P2", "Letter", {12});
    gCurrentUser->setBatch_TransmissionPrefs_Print("True");
    gCurrentUser->setBatch_TransmissionPrefs_Deliver("True");
    gCurrentUser->SaveUser();
    QPointer<frmBatchPrint> f = openedFromTheMenu();
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->chkUnPrinted->isChecked());
    ASSERT_TRUE(f->chkPrintCopy->isChecked() && f->chkDeliverToContacts->isChecked());
    useMailServer(*f, server);
    f->cmdSaveEmailCfg->setEnabled(false);
    const int jobs = completedJobs(ownQueue());
    const QString root = fx.env->inst->root();

    ASSERT_TRUE(runByHand(*f)) << f->StatusBar1->currentMessage().toStdString();
    // Two file copies and one postal copy printed, two e-mails, one fax.
    EXPECT_TRUE(waitJobs(ownQueue(), jobs + 3)) << completedJobs(ownQueue()) - jobs;
    EXPECT_EQ(server.messages().size(), 2);
    EXPECT_EQ(faxSubmits(*fx.env), 1);
    EXPECT_TRUE(fx.env->printed(fx.k1) && fx.env->printed(fx.k2));
    EXPECT_EQ(f->StatusBar1->currentMessage(), "Finished processing batch.");

    struct Round {
        const char* what;
        bool listPrinted;  // the option cleared by a click first
        QString status;
    };
    for (const Round& r : {Round{"pressed again", false, "No documents selected."},
                           Round{"pressed again with the printed listed", true, "Finished processing batch."},
                           Round{"and once more", false, "Finished processing batch."}}) {
        SCOPED_TRACE(r.what);
        if (r.listPrinted) {
            ASSERT_TRUE(press(f->chkUnPrinted));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !f->chkUnPrinted->isChecked(); }, 10000));
        }
        ASSERT_TRUE(runByHand(*f)) << f->StatusBar1->currentMessage().toStdString();
        EXPECT_EQ(f->StatusBar1->currentMessage(), r.status);
        if (!r.listPrinted && r.status == "No documents selected.")
            continue;
        const QString a = "DocumentID=" + fx.k1, b = "DocumentID=" + fx.k2;
        for (const auto& [key, caption] : {std::pair{"Print:" + a, QString("Print for File")},
                                           std::pair{"Print:" + a + ":ReferralID=10", QString("Print for Cara Diaz")},
                                           std::pair{"Email:" + a + ":ReferralID=12", QString("Email to Eve Fox")},
                                           std::pair{"Fax  :" + a + ":ReferralID=13", QString("Fax to Finn Gray")},
                                           std::pair{"Print:" + b, QString("Print for File")},
                                           std::pair{"Email:" + b + ":ReferralID=12", QString("Email to Eve Fox")}})
            EXPECT_TRUE(nodeText(*f, key).startsWith(caption + ": delivered before on ")) << nodeText(*f, key).toStdString();
        EXPECT_TRUE(fx.env->printed(fx.k1) && fx.env->printed(fx.k2));
    }
    QThread::msleep(1000);
    EXPECT_EQ(completedJobs(ownQueue()), jobs + 3);
    EXPECT_EQ(server.messages().size(), 2);
    EXPECT_EQ(faxSubmits(*fx.env), 1);
    // The batch logs, one line per delivered item: each recipient once.
    EXPECT_EQ(logLines(root, "P1", "DocID:" + fx.k1 + ", to Copy to File, by print,"), 1);
    EXPECT_EQ(logLines(root, "P1", "DocID:" + fx.k1 + ", to Cara Diaz, by postal mail,"), 1);
    EXPECT_EQ(logLines(root, "P1", "DocID:" + fx.k1 + ", to Eve Fox, by email,"), 1);
    EXPECT_EQ(logLines(root, "P1", "DocID:" + fx.k1 + ", to Finn Gray, by fax,"), 1);
    EXPECT_EQ(logLines(root, "P2", "DocID:" + fx.k2 + ", to Eve Fox, by email,"), 1);
    EXPECT_EQ(logLines(root, "P2", "DocID:" + fx.k2 + ", to Copy to File, by print,"), 1);
    delete f.data();
    gPrinter().DeviceName.clear();
}

// The referring physician's e-mail fails (the server down), the postal copy
// and the fax go; a retry in the same window with a wrong password fails
// again; the next day, in a new window, with the server back, the e-mail
// goes. The postal copy and the fax are never sent again: the tree says they
// were delivered before, already when it lists them, and the letter is
// marked once nothing of it is left. (SQLite and PostgreSQL.)
class DeliveredOnceOnEachBackend : public ::testing::TestWithParam<int> {};

TEST_P(DeliveredOnceOnEachBackend, ARetryAfterAFailedEmailSendsOnlyThatEmail)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    if (cupsSocket().isEmpty())
        GTEST_SKIP() << "no private CUPS scheduler (run through test.sh)";
    qputenv("CUPS_SERVER", cupsSocket().toLocal8Bit());
    smtptest::SmtpTestServer server(true);
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    RunFixture fx(GetParam());
    DTEST_REQUIRE(*fx.env);
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    fx.env->fakeFaxServer({"D|1:1|Done"});
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    fx.k1 = fx.env->addDocument("P1", "Visit", {10, 12, 13});
    const QString print = "Print:DocumentID=" + fx.k1 + ":ReferralID=10";
    const QString email = "Email:DocumentID=" + fx.k1 + ":ReferralID=12";
    const QString fax = "Fax  :DocumentID=" + fx.k1 + ":ReferralID=13";
    const int jobs = completedJobs(ownQueue());

    auto f = fx.form();
    if (f->chkPrintCopy->isChecked())
        f->chkPrintCopy->click();  // contacts only
    useMailServer(*f, server);
    f->txtMailServerPort->setText(QString::number(closedPort()));
    ASSERT_TRUE(runByHand(*f));
    EXPECT_TRUE(nodeText(*f, email).startsWith("Email to Eve Fox failed.  ")) << nodeText(*f, email).toStdString();
    EXPECT_EQ(nodeText(*f, print), "Print for Cara Diaz done.");
    EXPECT_EQ(nodeText(*f, fax), "Fax to Finn Gray sent.");
    EXPECT_FALSE(fx.env->printed(fx.k1));
    EXPECT_TRUE(waitJobs(ownQueue(), jobs + 1));

    // Retried at once, the password mistyped.
    f->txtMailServerPort->setText(QString::number(server.port()));
    f->txtMailPassword->setText("wrong");
    ASSERT_TRUE(runByHand(*f));
    EXPECT_TRUE(nodeText(*f, email).startsWith("Email to Eve Fox failed.  ")) << nodeText(*f, email).toStdString();
    EXPECT_TRUE(nodeText(*f, print).startsWith("Print for Cara Diaz: delivered before on ")) << nodeText(*f, print).toStdString();
    EXPECT_TRUE(nodeText(*f, fax).startsWith("Fax to Finn Gray: delivered before on ")) << nodeText(*f, fax).toStdString();
    EXPECT_FALSE(fx.env->printed(fx.k1));
    f->cmdSaveEmailCfg->setEnabled(false);
    f.reset();

    // The next day, a new window, the server back.
    fx.clock = fx.clock.addDays(1);
    auto g = fx.form();
    ASSERT_FALSE(g->chkPrintCopy->isChecked());  // as the user left it
    useMailServer(*g, server);
    expandAll(*g);
    EXPECT_TRUE(nodeText(*g, print).startsWith("Print for Cara Diaz: delivered before on ")) << allTexts(*g).toStdString();
    EXPECT_TRUE(nodeText(*g, fax).startsWith("Fax to Finn Gray: delivered before on ")) << allTexts(*g).toStdString();
    EXPECT_EQ(nodeText(*g, email), "Email to Eve Fox");
    ASSERT_TRUE(runByHand(*g));
    EXPECT_EQ(nodeText(*g, email), "Email to Eve Fox sent.");
    EXPECT_TRUE(nodeText(*g, print).startsWith("Print for Cara Diaz: delivered before on ")) << nodeText(*g, print).toStdString();
    EXPECT_TRUE(nodeText(*g, fax).startsWith("Fax to Finn Gray: delivered before on ")) << nodeText(*g, fax).toStdString();
    EXPECT_TRUE(fx.env->printed(fx.k1));
    EXPECT_EQ(g->markedDocuments(), QStringList{fx.k1});
    EXPECT_EQ(server.messages().size(), 1);
    EXPECT_EQ(faxSubmits(*fx.env), 1);
    QThread::msleep(1000);
    EXPECT_EQ(completedJobs(ownQueue()), jobs + 1);
    EXPECT_EQ(fx.env->deliveries(fx.k1), (QStringList{"Print|10", "Fax|13", "Email|12"}));
    const QString root = fx.env->inst->root();
    EXPECT_EQ(logLines(root, "P1", "to Cara Diaz, by postal mail,"), 1);
    EXPECT_EQ(logLines(root, "P1", "to Finn Gray, by fax,"), 1);
    EXPECT_EQ(logLines(root, "P1", "to Eve Fox, by email,"), 1);
    g->cmdSaveEmailCfg->setEnabled(false);
    gPrinter().DeviceName.clear();
}

INSTANTIATE_TEST_SUITE_P(Backends, DeliveredOnceOnEachBackend, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

// A document deleted on another workstation while the batch runs, one while
// the documents are laid out and one while the e-mails go: no box stops the
// run; each of their items says that it was not sent and why, and the
// letters that are still there go out.
TEST(DeliveredOnce, ADocumentDeletedOnAnotherWorkstationDuringABatchIsNotedOnItsItems)
{
    smtptest::SmtpTestServer server(true);
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    fx.env->fakeFaxServer({"D|1:1|Done"});
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    fx.k1 = fx.env->addDocument("P1", "Visit", {12, 13});
    fx.k2 = fx.env->addDocument("P2", "Letter", {12, 13});
    fx.k3 = fx.env->addDocument("P2", "Review", {12});
    auto f = fx.form();
    f->chkPrintCopy->click();  // contacts only
    useMailServer(*f, server);
    // Deleted there as its user deletes it: the document is read, then deleted.
    const auto deleteThere = [&fx](const QString& key) {
        CLoadedDoc theirs;
        theirs.useWorkstation(fx.env->secondConnection(), "nurse");
        EXPECT_TRUE(theirs.LoadDocumentFromDB(key));
        EXPECT_GE(theirs.DeleteDocument(), 0);
    };
    bool laidOut = false, sent = false;
    QObject::connect(f->VS1, &preview::PreviewControl::StartDoc, f.get(), [&] {
        if (!std::exchange(laidOut, true))
            deleteThere(fx.k3);
    });
    QObject::connect(f->tvBatch, &QTreeWidget::itemChanged, f.get(), [&](QTreeWidgetItem* n, int) {
        if (n->text(0) == "Email to Eve Fox sent." && !std::exchange(sent, true))
            deleteThere(fx.k2);
    });
    ui::clearTranscript();
    ASSERT_TRUE(runByHand(*f));
    ASSERT_TRUE(laidOut && sent);
    // No box at all, the deletion said on the items instead.
    QStringList boxes = ui::transcript();
    boxes.removeIf([](const QString& b) { return b.contains("There are no recognized printers"); });
    EXPECT_EQ(boxes.join('\n').toStdString(), "");
    const QString gone = ": not sent, the document has been deleted";
    EXPECT_EQ(nodeText(*f, "Email:DocumentID=" + fx.k3 + ":ReferralID=12"), "Email to Eve Fox" + gone);
    EXPECT_EQ(nodeText(*f, "Email:DocumentID=" + fx.k2 + ":ReferralID=12"), "Email to Eve Fox" + gone);
    EXPECT_EQ(nodeText(*f, "Fax  :DocumentID=" + fx.k2 + ":ReferralID=13"), "Fax to Finn Gray" + gone);
    EXPECT_EQ(nodeText(*f, "Email:DocumentID=" + fx.k1 + ":ReferralID=12"), "Email to Eve Fox sent.");
    EXPECT_EQ(nodeText(*f, "Fax  :DocumentID=" + fx.k1 + ":ReferralID=13"), "Fax to Finn Gray sent.");
    EXPECT_EQ(server.messages().size(), 1);
    EXPECT_EQ(faxSubmits(*fx.env), 1);
    EXPECT_EQ(f->markedDocuments(), QStringList{fx.k1});
    EXPECT_EQ(f->StatusBar1->currentMessage(), "Finished processing batch.");
}

// The program told to end (TERM, as a shutdown does) while the window waits
// the 30 seconds between two faxes to one number: the run stops at once, the
// second fax never goes, the letter faxed is marked, the run's folder is
// removed, the program's event loop returns within seconds and its memory
// stays where it was.
TEST(DeliveryStop, AnEndDuringTheWaitBetweenTwoFaxesStopsTheRunAtOnce)
{
    TwoFaxes t;
    DTEST_REQUIRE(*t.fx.env);
    ASSERT_TRUE(t.ok);
    frmBatchPrint* f = t.f.get();
    installTerminationHandler();
    Watch watch(90, 256 * 1024);
    QElapsedTimer sinceEnd;
    bool waiting = false, markedBefore = false;
    QObject::connect(f->tvBatch, &QTreeWidget::itemChanged, f, [&](QTreeWidgetItem* n, int) {
        // Well inside the 30 seconds' wait that follows the first fax.
        if (n->text(0) == "Fax to Finn Gray sent." && !std::exchange(waiting, true))
            QTimer::singleShot(1500, f, [&] {
                // The letter faxed is marked already, before any end.
                markedBefore = t.fx.env->printed(t.fx.k1);
                watch.rebase();
                sinceEnd.start();
                ::kill(::getpid(), SIGTERM);
            });
    });
    QTimer::singleShot(0, f, [f] { EXPECT_TRUE(press(f->cmdBatch)); });
    const int status = QCoreApplication::exec();
    const qint64 took = sinceEnd.isValid() ? sinceEnd.elapsed() : -1;
    watch.stop();
    EXPECT_TRUE(programEnding());
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(waiting) << allTexts(*f).toStdString();
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 5000) << "the run went on after the end request";
    EXPECT_LT(watch.growthKb(), 64 * 1024) << "the memory grew while the run stopped";
    EXPECT_EQ(faxSubmits(*t.fx.env), 1) << t.fx.env->faxCalls().join('\n').toStdString();
    EXPECT_EQ(nodeText(*f, t.faxKey(t.fx.k1)), "Fax to Finn Gray sent.");
    EXPECT_EQ(nodeText(*f, t.faxKey(t.fx.k2)), "Fax: User cancelled the batch send.");
    EXPECT_TRUE(markedBefore);
    EXPECT_TRUE(t.fx.env->printed(t.fx.k1));
    EXPECT_FALSE(t.fx.env->printed(t.fx.k2));
    EXPECT_FALSE(f->running());
    EXPECT_TRUE(QDir(t.fx.env->inst->root() + "/patientDocs/Temp")
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    resetProgramEnding();
}

// The program told to end while the e-mails go out: the message that went is
// recorded and its letter marked; no further message, and no fax, goes.
TEST(DeliveryStop, AnEndDuringTheEmailsSendsNoFurtherLetter)
{
    smtptest::SmtpTestServer server(true);
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    fx.env->fakeFaxServer({"D|1:1|Done"});
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    fx.k1 = fx.env->addDocument("P1", "Visit", {12});
    fx.k2 = fx.env->addDocument("P1", "Review", {12, 13});
    fx.k3 = fx.env->addDocument("P2", "Letter", {12});
    auto f = fx.form(true);
    f->chkPrintCopy->click();  // contacts only
    useMailServer(*f, server);
    installTerminationHandler();
    Watch watch(90, 256 * 1024);
    QElapsedTimer sinceEnd;
    QObject::connect(f->tvBatch, &QTreeWidget::itemChanged, f.get(), [&](QTreeWidgetItem* n, int) {
        if (n->text(0) == "Email to Eve Fox sent." && !sinceEnd.isValid()) {
            watch.rebase();
            sinceEnd.start();
            ::kill(::getpid(), SIGTERM);
        }
    });
    frmBatchPrint* form = f.get();
    QTimer::singleShot(0, form, [form] { EXPECT_TRUE(press(form->cmdBatch)); });
    const int status = QCoreApplication::exec();
    const qint64 took = sinceEnd.isValid() ? sinceEnd.elapsed() : -1;
    watch.stop();
    EXPECT_TRUE(programEnding());
    EXPECT_EQ(status, 0);
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 5000);
    EXPECT_LT(watch.growthKb(), 64 * 1024);
    EXPECT_EQ(server.messages().size(), 1);
    EXPECT_EQ(faxSubmits(*fx.env), 0);
    EXPECT_TRUE(fx.env->printed(fx.k1));
    EXPECT_FALSE(fx.env->printed(fx.k2) || fx.env->printed(fx.k3));
    EXPECT_EQ(fx.env->deliveries(fx.k1), QStringList{"Email|12"});
    for (const QString& k : {fx.k2, fx.k3})
        EXPECT_EQ(nodeText(*f, "Email:DocumentID=" + k + ":ReferralID=12"), "Email: user cancelled the batch send");
    EXPECT_EQ(nodeText(*f, "Fax  :DocumentID=" + fx.k2 + ":ReferralID=13"), "Fax: User cancelled the batch send.");
    f->cmdSaveEmailCfg->setEnabled(false);
    resetProgramEnding();
}

// Cancel pressed during the 30 seconds' wait between two faxes: the wait ends
// at once and the second fax is never handed to the fax server; nothing says
// that pages were not received. The first letter is marked, the second not.
TEST(DeliveryStop, CancelDuringTheWaitBetweenTwoFaxesSendsNothingMore)
{
    TwoFaxes t;
    DTEST_REQUIRE(*t.fx.env);
    ASSERT_TRUE(t.ok);
    frmBatchPrint* f = t.f.get();
    Watch watch(90, 256 * 1024);
    QElapsedTimer sinceCancel;
    bool waiting = false;
    QObject::connect(f->tvBatch, &QTreeWidget::itemChanged, f, [&](QTreeWidgetItem* n, int) {
        if (n->text(0) == "Fax to Finn Gray sent." && !std::exchange(waiting, true))
            QTimer::singleShot(1500, f, [f, &sinceCancel] {
                EXPECT_EQ(f->cmdClose[0]->text(), "Cancel");
                sinceCancel.start();
                EXPECT_TRUE(press(f->cmdClose[0]));
            });
    });
    ASSERT_TRUE(runByHand(*f));
    const qint64 took = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
    watch.stop();
    ASSERT_TRUE(waiting) << allTexts(*f).toStdString();
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 5000) << "the wait went on after Cancel";
    EXPECT_EQ(faxSubmits(*t.fx.env), 1) << t.fx.env->faxCalls().join('\n').toStdString();
    EXPECT_EQ(nodeText(*f, t.faxKey(t.fx.k2)), "Fax: User cancelled the batch send.");
    EXPECT_FALSE(allTexts(*f).contains("Not all pages were received")) << allTexts(*f).toStdString();
    EXPECT_FALSE(t.fx.env->errLogText().contains("Not all pages were received"));
    EXPECT_TRUE(t.fx.env->printed(t.fx.k1));
    EXPECT_FALSE(t.fx.env->printed(t.fx.k2));
    EXPECT_EQ(f->cmdClose[0]->text(), "&Close");
    EXPECT_EQ(f->StatusBar1->currentMessage(), "Finished processing batch.");
}

namespace {

// A run folder's lock as the locking process writes it: its process, its
// program, its workstation (name, machine and boot).
void writeLock(const QString& folder, qint64 pid, const QString& host, const QByteArray& machine,
               const QByteArray& boot)
{
    QDir().mkpath(folder);
    QFile f(folder + "/" + kRunLockName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(pid) + "\nscrivmain\n" + host.toUtf8() + "\n" + machine + "\n" + boot + "\n");
}

// A letter's copies as a run writes them.
void writeLetter(const QString& folder)
{
    QDir().mkpath(folder);
    for (const char* ext : {".kzv", ".html", ".txt"}) {
        QFile f(folder + "/P1-0001" + ext);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Dear colleague, the patient Ann Lee ...");
    }
}

// The number of a process of this workstation that has ended.
qint64 endedProcess()
{
    QProcess p;
    p.start("true", {});
    p.waitForStarted();
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

}  // namespace

// The next start of the program (the real one, logged on) removes the run
// folders that a killed session of this workstation left, with the letters
// in them; it leaves a run still going, another workstation's run, a folder
// without a lock, anything not named as a run's folder, a link, and what a
// run does not write.
TEST(DeliveryRunFolders, TheNextStartRemovesWhatAKilledSessionLeft)
{
    testinst::TestInstallation inst;
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    ASSERT_TRUE(inst.connectAsAdmin()->execute("INSERT INTO Lib (ID, LibraryName, libtype) VALUES (?,?,?)",
                                               {1, "CardiologyTemplates", "template"}));
    QSettings(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat)
        .setValue("Startup/Enable_Dragon_Speech", "False");
    const QString temp = inst.root() + "/patientDocs/Temp";
    const QByteArray machine = QSysInfo::machineUniqueId(), boot = QSysInfo::bootUniqueId();
    const QString host = QSysInfo::machineHostName();
    const qint64 dead = endedProcess();
    ASSERT_GT(dead, 0);
    // Left by a killed session here, twice (one of them from before a reboot).
    writeLock(temp + "/run-Ab12Cd", dead, host, machine, boot);
    writeLetter(temp + "/run-Ab12Cd");
    writeLock(temp + "/run-Zz9Yy8", dead, host, machine, "an-earlier-boot");
    writeLetter(temp + "/run-Zz9Yy8");
    // A run going on here: its lock held by a live process.
    QDir().mkpath(temp + "/run-Live01");
    QLockFile live(temp + "/run-Live01/" + kRunLockName);
    ASSERT_TRUE(live.tryLock(0));
    writeLetter(temp + "/run-Live01");
    // Another workstation's run: its holder cannot be looked at from here.
    writeLock(temp + "/run-Other1", dead, "frontdesk-2", "0123456789abcdef0123456789abcdef", "b");
    writeLetter(temp + "/run-Other1");
    // No lock (a run making its folder, or an earlier version's).
    writeLetter(temp + "/run-NoLok1");
    // Not a run's folder by its name, a file by a run's name, a link to a left run.
    writeLock(temp + "/keep-this", dead, host, machine, boot);
    QDir().mkpath(inst.root() + "/elsewhere");
    writeLock(inst.root() + "/elsewhere/run-Tgt001", dead, host, machine, boot);
    writeLetter(inst.root() + "/elsewhere/run-Tgt001");
    ASSERT_TRUE(QFile::link(inst.root() + "/elsewhere/run-Tgt001", temp + "/run-Link01"));
    {
        QFile f(temp + "/run-File01");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A left run folder that holds a folder a run never makes.
    writeLock(temp + "/run-Deep01", dead, host, machine, boot);
    QDir().mkpath(temp + "/run-Deep01/inner");

    const auto gone = [&] { return !QFileInfo::exists(temp + "/run-Ab12Cd") && !QFileInfo::exists(temp + "/run-Zz9Yy8"); };
    const testinst::ProgramEnd end = testinst::runOnInstallation(
        inst, QString::fromUtf8(SCRIVMAIN_PATH), {},
        {.answers = {inst.root(), inst.userName(), inst.password(), "Log On"},
         .during =
             [&](QProcess& p) {
                 EXPECT_TRUE(testinst::waitUntil(p, gone, 60000)) << "the left folders are still there";
                 ::kill(pid_t(p.processId()), SIGTERM);
             }});
    EXPECT_TRUE(testinst::endedWith(end, 0));
    EXPECT_TRUE(gone());
    QStringList left = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    EXPECT_EQ(left.join(' ').toStdString(), "keep-this run-Deep01 run-File01 run-Link01 run-Live01 run-NoLok1 run-Other1");
    for (const char* kept : {"run-Live01", "run-Other1", "run-NoLok1"})
        EXPECT_TRUE(QFileInfo::exists(temp + "/" + kept + "/P1-0001.txt")) << kept;
    EXPECT_TRUE(QFileInfo::exists(temp + "/run-Deep01/inner"));
    EXPECT_TRUE(QFileInfo::exists(inst.root() + "/elsewhere/run-Tgt001/P1-0001.txt"));
    EXPECT_TRUE(QFileInfo::exists(inst.root() + "/elsewhere/run-Tgt001/" + kRunLockName));
}

namespace {

// The resident memory of a process of this machine, in kB; 0 once it is gone.
long residentKbOf(qint64 pid)
{
    QFile f(QString("/proc/%1/statm").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// What the program wrote in the installation's daily logs.
QString dailyLogs(const testinst::TestInstallation& inst)
{
    QString text;
    for (const QFileInfo& fi : QDir(inst.logDir()).entryInfoList({"RA*.LOG"}, QDir::Files))
        text += readAll(fi.filePath());
    return text;
}

// The program's one shown window of that title on the test's display, or empty.
QString programWindow(QProcess& p, const QString& title)
{
    QString window;
    testinst::waitUntil(
        p,
        [&] {
            const QStringList shown = xdotest::xdotool({"search", "--all", "--onlyvisible", "--pid",
                                                        QString::number(p.processId()), "--name", "^" + title + "$"})
                                          .split('\n', Qt::SkipEmptyParts);
            window = shown.size() == 1 ? shown[0] : QString();
            return !window.isEmpty();
        },
        30000);
    return window;
}

// The keys through the X server into the window, activated by the window
// manager first; each once what the one before did has come.
void keysInto(QProcess& p, const QString& window, const QStringList& keys)
{
    xdotest::xdotool({"windowactivate", "--sync", window});
    for (const QString& k : keys) {
        if (p.state() == QProcess::NotRunning)
            return;
        xdotest::xdotool({"key", k});
        p.waitForFinished(500);
    }
}

}  // namespace

// The real program, logged on, on the X server with its window manager:
// Document Delivery opened from the Settings menu by keys, Start Batch
// pressed by keys, two letters faxed to one number through the fax stand-in.
// A TERM (as a shutdown sends it) while the window waits the 30 seconds
// before the second fax: the program ends within seconds with its own
// status, the second fax never goes, the first letter is marked and
// recorded, the run's folder with the letters is gone, and the program's
// memory stays where it was.
TEST(DeliveryStop, TheRealProgramEndsAtATermDuringTheWaitBetweenTwoFaxes)
{
    if (!xroad::onX())
        GTEST_SKIP() << "needs an X server with a window manager: tools/on-x11-screen.sh runs it";
    DeliveryEnv env(0);
    DTEST_REQUIRE(env);
    const testinst::TestInstallation& inst = *env.inst;
    ASSERT_TRUE(inst.connectAsAdmin()->execute("INSERT INTO Lib (ID, LibraryName, libtype) VALUES (?,?,?)",
                                               {1, "CardiologyTemplates", "template"}));
    QSettings(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat)
        .setValue("Startup/Enable_Dragon_Speech", "False");
    env.addPatient("P1", "Ann", "Lee", "F");
    env.addPatient("P2", "Bo", "Ray", "M");
    env.addContact(13, "Finn", "Gray", 2, "", "(555) 010-0199 x");
    const QString k1 = env.addDocument("P1", "Visit", {13});
    const QString k2 = env.addDocument("P2", "Letter", {13});
    ASSERT_FALSE(k1.isEmpty() || k2.isEmpty());
    env.fakeFaxServer({"D|1:1|Done"});
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    // The letters to their contacts only: no file copies to a printer.
    gCurrentUser->setBatch_TransmissionPrefs_Print("False");
    gCurrentUser->setBatch_TransmissionPrefs_Deliver("True");
    gCurrentUser->SaveUser();
    const QString temp = inst.root() + "/patientDocs/Temp";
    const QString loaded = "frmEditor::Form_Load: Logged on as " + inst.userName() + ".";

    bool waiting = false;
    qint64 took = -1;
    long atTerm = 0, highest = 0, submitsAtTerm = -1;
    QStringList runFolders;
    const testinst::ProgramEnd end = testinst::runOnInstallation(
        inst, QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absoluteFilePath(), {},
        {.answers = {inst.root(), inst.userName(), inst.password(), "Log On"},
         .during =
             [&](QProcess& p) {
                 // Logged on, the main window up (the splash bears its title before).
                 ASSERT_TRUE(testinst::waitUntil(p, [&] { return dailyLogs(inst).contains(loaded); }))
                     << "the log-on did not end";
                 const QString main = programWindow(p, "Scrivana");
                 ASSERT_FALSE(main.isEmpty()) << "the main window is not up";
                 p.waitForFinished(1000);
                 // Settings > Document Delivery, its last entry.
                 keysInto(p, main, {"alt+s", "Up", "Return"});
                 const QString delivery = programWindow(p, "Document Delivery");
                 ASSERT_FALSE(delivery.isEmpty()) << "the delivery window is not up";
                 p.waitForFinished(1000);
                 // From the first control backwards: Close, then Start Batch, pressed by its space.
                 keysInto(p, delivery, {"shift+Tab", "shift+Tab", "space"});
                 ASSERT_TRUE(testinst::waitUntil(p, [&] { return faxSubmits(env) == 1; }, 60000))
                     << "the first fax did not go";
                 // Well inside the 30 seconds' wait that follows it.
                 p.waitForFinished(2000);
                 waiting = p.state() == QProcess::Running;
                 runFolders = QDir(temp).entryList({"run-*"}, QDir::Dirs);
                 submitsAtTerm = faxSubmits(env);
                 atTerm = highest = residentKbOf(p.processId());
                 QElapsedTimer t;
                 t.start();
                 ::kill(pid_t(p.processId()), SIGTERM);
                 while (p.state() == QProcess::Running && t.elapsed() < 40000) {
                     highest = std::max(highest, residentKbOf(p.processId()));
                     p.waitForFinished(50);
                 }
                 if (p.state() == QProcess::NotRunning)
                     took = t.elapsed();
             },
         .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", qEnvironmentVariable("DISPLAY")}},
         .ms = 30000});
    ASSERT_TRUE(waiting) << end.errors.toStdString() << end.transcript.toStdString();
    EXPECT_EQ(runFolders.size(), 1) << "the run works in a folder of its own";
    EXPECT_TRUE(testinst::endedWith(end, 0));
    EXPECT_GE(took, 0) << "the program did not end";
    EXPECT_LT(took, 5000) << "the program went on after the end request";
    EXPECT_LT(highest - atTerm, 64 * 1024) << "the memory grew while the program was to end";
    EXPECT_EQ(submitsAtTerm, 1);
    EXPECT_EQ(faxSubmits(env), 1) << env.faxCalls().join('\n').toStdString();
    EXPECT_TRUE(env.printed(k1));
    EXPECT_FALSE(env.printed(k2));
    EXPECT_EQ(env.deliveries(k1), QStringList{"Fax|13"});
    EXPECT_EQ(env.deliveries(k2), QStringList());
    EXPECT_EQ(QDir(temp).entryList({"run-*"}, QDir::Dirs), QStringList()) << "the run's folder was left";
}

namespace {

// The document deleted on another workstation, as its user deletes it there.
void deletedThere(DeliveryEnv& env, const QString& key)
{
    CLoadedDoc theirs;
    theirs.useWorkstation(env.secondConnection(), "nurse");
    EXPECT_TRUE(theirs.LoadDocumentFromDB(key));
    EXPECT_GE(theirs.DeleteDocument(), 0);
}

// The item's row in the record: its state, empty when there is none.
QString itemState(DeliveryEnv& env, const QString& key, const QString& referral, const QString& medium)
{
    return env.cn()->scalar("SELECT DeliveryState FROM DocumentDeliveries WHERE DeliveryKey=?",
                            {deliverykey::itemKey(key, referral, medium)})
        .toString();
}

// Each way to stop a run: Cancel clicked, or the program told to end (TERM).
enum class Stop { Cancel, End };
class StopsOfARun : public ::testing::TestWithParam<Stop> {
protected:
    // The stop, asked for from a slot of the run's own (a node changing):
    // Cancel is clicked from the window's event queue, so that only a run that
    // lets its events go on between two sends sees it; the end is the real
    // signal, whose handling the test waits for.
    void stopNow(frmBatchPrint* f)
    {
        if (GetParam() == Stop::Cancel) {
            QTimer::singleShot(0, f, [f] { EXPECT_TRUE(press(f->cmdClose[0])); });
            return;
        }
        ::kill(::getpid(), SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor([] { return programEnding(); }, 10000));
    }
    // Start Batch clicked; for an end the program's loop runs until it returns.
    void run(frmBatchPrint* f)
    {
        if (GetParam() == Stop::Cancel) {
            ASSERT_TRUE(runByHand(*f));
            return;
        }
        installTerminationHandler();
        QTimer::singleShot(0, f, [f] { EXPECT_TRUE(press(f->cmdBatch)); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_TRUE(programEnding());
        EXPECT_FALSE(f->running());
    }
    void TearDown() override
    {
        if (GetParam() == Stop::End) {
            resetProgramEnding();
            ui::refuseBoxes({});
        }
    }
};

}  // namespace

// The practice's file copy of a letter printed three times, then the
// referring physician's postal copy: the stop asked for at the first copy.
// No further copy and no postal letter reach the print queue; the copy's
// claim is given back (a later run prints the copies whole) and nothing is
// marked printed.
TEST_P(StopsOfARun, AtTheFirstOfSeveralCopiesNoFurtherCopyNorThePostalLetterIsPrinted)
{
    if (cupsSocket().isEmpty())
        GTEST_SKIP() << "no private CUPS scheduler (run through test.sh)";
    qputenv("CUPS_SERVER", cupsSocket().toLocal8Bit());
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    ASSERT_TRUE(fx.env->cn()->execute("UPDATE printconfig SET numcopies=3 WHERE printCfgID=1"));
    fx.k1 = fx.env->addDocument("P1", "Visit", {10});
    auto f = fx.form();
    if (!f->chkPrintCopy->isChecked())
        f->chkPrintCopy->click();
    if (!f->chkDeliverToContacts->isChecked())
        f->chkDeliverToContacts->click();
    const QString copy = "Print:DocumentID=" + fx.k1;
    const QString postal = "Print:DocumentID=" + fx.k1 + ":ReferralID=10";
    const int jobs = queuedJobs(ownQueue());
    bool stopped = false;
    QObject::connect(f->tvBatch, &QTreeWidget::itemChanged, f.get(), [&](QTreeWidgetItem* n, int) {
        if (f->nodeKey(n) == copy && n->text(0) == "Printed." && !std::exchange(stopped, true))
            stopNow(f.get());
    });
    ASSERT_NO_FATAL_FAILURE(run(f.get()));
    ASSERT_TRUE(stopped) << allTexts(*f).toStdString();
    EXPECT_EQ(queuedJobs(ownQueue()) - jobs, 1);
    EXPECT_EQ(nodeText(*f, copy), "Print: User cancelled batch (1 of 3 copies printed)");
    EXPECT_EQ(nodeText(*f, postal), "Print: User cancelled the batch send.");
    EXPECT_EQ(fx.env->deliveries(fx.k1), QStringList());
    EXPECT_FALSE(fx.env->printed(fx.k1));
    EXPECT_EQ(logLines(fx.env->inst->root(), "P1", "to Cara Diaz, by postal mail,"), 0);
    gPrinter().DeviceName.clear();
}

// A fax that the fax server is sending when the run is stopped. Cancel tells
// the fax server to remove it and says so on the item: some pages may have
// gone, so its claim stays unfinished and a later run asks before sending it
// again. An end (TERM, as a shutdown sends it) leaves the job to the fax
// server and records it as handed over: the next window lists it so and
// sends nothing.
TEST_P(StopsOfARun, WhileTheFaxServerSendsAFax)
{
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    fx.env->fakeFaxServer({"R|0:1|Sending"});
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    fx.k1 = fx.env->addDocument("P1", "Visit", {13});
    auto f = fx.form();
    if (f->chkPrintCopy->isChecked())
        f->chkPrintCopy->click();  // contacts only
    f->faxEngine()->setPollInterval(5);
    const QString fax = "Fax  :DocumentID=" + fx.k1 + ":ReferralID=13";
    bool stopped = false;
    QObject::connect(f->faxEngine(), &fax::FaxEngine::statusChanged, f.get(), [&] {
        if (f->faxEngine()->status().statusCode >= 26 && !std::exchange(stopped, true))
            stopNow(f.get());
    });
    ASSERT_NO_FATAL_FAILURE(run(f.get()));
    ASSERT_TRUE(stopped) << allTexts(*f).toStdString();
    EXPECT_EQ(faxSubmits(*fx.env), 1);
    const QStringList calls = fx.env->faxCalls();
    const bool removed = std::any_of(calls.begin(), calls.end(), [](const QString& c) { return c.startsWith("cancel|"); });
    if (GetParam() == Stop::Cancel) {
        EXPECT_TRUE(removed) << calls.join('\n').toStdString();
        EXPECT_EQ(nodeText(*f, fax),
                  "Fax: User cancelled the batch send. The fax was removed from the fax server while it was sending "
                  "it. Some pages may have reached Finn Gray.");
        EXPECT_EQ(itemState(*fx.env, fx.k1, "13", "Fax"), deliverykey::kSending);
        EXPECT_FALSE(fx.env->printed(fx.k1));
        return;
    }
    EXPECT_FALSE(removed) << calls.join('\n').toStdString();
    EXPECT_EQ(nodeText(*f, fax), "Fax to Finn Gray: handed over to the fax server, which goes on sending it.");
    EXPECT_EQ(itemState(*fx.env, fx.k1, "13", "Fax"), deliverykey::kHandedOver);
    EXPECT_EQ(fx.env->deliveries(fx.k1), QStringList{"Fax|13"});
    EXPECT_TRUE(fx.env->printed(fx.k1));
    EXPECT_EQ(logLines(fx.env->inst->root(), "P1", "to Finn Gray, by fax,handed over to the fax server"), 1);
    f.reset();
    resetProgramEnding();
    ui::refuseBoxes({});
    // The next window: listed as handed over, nothing faxed again.
    fx.env->fakeFaxServer({"D|1:1|Done"});
    auto g = fx.form();
    expandAll(*g);
    EXPECT_TRUE(nodeText(*g, fax).startsWith("Fax to Finn Gray: handed over to the fax server on "))
        << nodeText(*g, fax).toStdString();
    g->RunBatch();
    EXPECT_TRUE(nodeText(*g, fax).startsWith("Fax to Finn Gray: handed over to the fax server on "))
        << nodeText(*g, fax).toStdString();
    EXPECT_EQ(faxSubmits(*fx.env), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, StopsOfARun, ::testing::Values(Stop::Cancel, Stop::End),
                         [](const auto& info) { return info.param == Stop::Cancel ? "Cancel" : "End"; });

// Two letters to one fax number: the second waits its 30 seconds after the
// first (stepped by the window's clock, not slept through), and the document
// is deleted on another workstation during that wait. It is not faxed: the
// deleted mark is read again just before the fax server is given the fax.
TEST(DeliveredOnce, ADocumentDeletedDuringTheWaitBetweenTwoFaxesIsNotFaxed)
{
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    fx.env->fakeFaxServer({"D|1:1|Done"});
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    fx.k1 = fx.env->addDocument("P1", "Visit", {13});
    fx.k2 = fx.env->addDocument("P2", "Letter", {13});
    auto f = fx.form();
    if (f->chkPrintCopy->isChecked())
        f->chkPrintCopy->click();  // contacts only
    f->faxEngine()->setPollInterval(5);
    bool waited = false;
    f->setSleeper([&](int ms) {
        if (!std::exchange(waited, true))
            deletedThere(*fx.env, fx.k2);
        fx.clock = fx.clock.addMSecs(ms);
    });
    ui::clearTranscript();
    f->RunBatch();
    ASSERT_TRUE(waited) << allTexts(*f).toStdString();
    EXPECT_EQ(faxSubmits(*fx.env), 1) << fx.env->faxCalls().join('\n').toStdString();
    EXPECT_EQ(nodeText(*f, "Fax  :DocumentID=" + fx.k1 + ":ReferralID=13"), "Fax to Finn Gray sent.");
    EXPECT_EQ(nodeText(*f, "Fax  :DocumentID=" + fx.k2 + ":ReferralID=13"),
              "Fax to Finn Gray: not sent, the document has been deleted");
    EXPECT_EQ(fx.env->deliveries(fx.k2), QStringList());
    EXPECT_TRUE(fx.env->printed(fx.k1));
    EXPECT_FALSE(fx.env->printed(fx.k2));
}

// A database whose record of deliveries cannot keep each item to once (no
// table, or the table as it was before its key): before anything is sent the
// window says so; Cancel (its default) sends nothing, OK delivers as before.
TEST(DeliveredOnce, ADatabaseNotUpdatedSaysBeforeSendingThatDeliveryIsNotKeptToOnce)
{
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    fx.env->fakeFaxServer({"D|1:1|Done"});
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
    platform::db::Connection* cn = fx.env->cn();
    QString why;
    for (const char* shape : {"before the key", "no table"}) {
        SCOPED_TRACE(shape);
        if (QString(shape) == "before the key") {
            ASSERT_TRUE(cn->execute("DROP INDEX " + cn->quoteIdentifier("DocumentDeliveries_DeliveryKey")))
                << cn->lastError().toStdString();
            for (const char* c : {"DeliveryKey", "DeliveryState", "ClaimSession", "ClaimTime"})
                ASSERT_TRUE(cn->dropColumn(cn->catalogTableName("DocumentDeliveries"), c, &why)) << why.toStdString();
        } else {
            ASSERT_TRUE(cn->execute("DROP TABLE DocumentDeliveries")) << cn->lastError().toStdString();
        }
        cn->forgetCatalog();
        const QString key = fx.env->addDocument("P1", shape, {13});
        auto f = fx.form();
        if (f->chkPrintCopy->isChecked())
            f->chkPrintCopy->click();
        const QString node = "Fax  :DocumentID=" + key + ":ReferralID=13";
        for (const char* answer : {"", "OK"}) {
            ui::clearTranscript();
            ui::setScriptedAnswers(QString(answer).isEmpty() ? QStringList() : QStringList{answer});
            f->RunBatch();
            const QString said = ui::transcript().join('\n');
            EXPECT_TRUE(said.contains("Until it has, delivery cannot be kept to once")) << said.toStdString();
            if (QString(answer).isEmpty()) {
                EXPECT_EQ(f->StatusBar1->currentMessage(), "The batch was not started.");
                EXPECT_EQ(faxSubmits(*fx.env), 0);
                EXPECT_EQ(nodeText(*f, node), "Fax to Finn Gray");
            } else {
                EXPECT_EQ(nodeText(*f, node), "Fax to Finn Gray sent.");
                EXPECT_EQ(faxSubmits(*fx.env), 1);
            }
        }
        EXPECT_EQ(fx.env->deliveries(key).size(), QString(shape) == "no table" ? 0 : 1);
        // Gone before the next shape: nothing but the window itself would keep it from going again.
        deletedThere(*fx.env, key);
        fx.env->fakeFaxServer({"D|1:1|Done"});
    }
}

// The program told to end with the e-mail tab's SMTP password typed and not
// saved: the password is never written to the file kept at such an end, so
// typed alone it is no entry kept, and the next start names no window of
// Document Delivery; typed with the sender's name, the name is kept (the
// password still not) and the window is named.
class DeliverySettingsAtAnEnd : public ::testing::TestWithParam<bool> {};

TEST_P(DeliverySettingsAtAnEnd, TheSmtpPasswordAloneIsNoEntryKept)
{
    RunFixture fx;
    DTEST_REQUIRE(*fx.env);
    auto f = fx.form();
    f->SSActiveTabs1->setCurrentWidget(f->tabEmailConfiguration);
    QTest::qWaitForWindowExposed(f.get());
    f->txtMailPassword->setFocus();
    QTest::keyClicks(f->txtMailPassword, "typed-secret");
    if (GetParam())
        QTest::keyClicks(f->txtFromName, "Dr. Typed");
    const QString own = programend::ownFolder();
    const auto kept = [&] { return QDir(own).entryList({"delivery-settings-unsaved-*.txt"}, QDir::Files); };
    const QStringList before = kept();
    installTerminationHandler();
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    ASSERT_TRUE(programEnding());
    QStringList now = kept();
    for (const QString& b : before)
        now.removeAll(b);
    // The next start's boxes.
    resetProgramEnding();
    ui::refuseBoxes({});
    ui::clearTranscript();
    programend::tellKeptAtLastEnd();
    const QString told = ui::transcript().join('\n');
    if (!GetParam()) {
        EXPECT_EQ(now, QStringList());
        EXPECT_FALSE(told.contains("Document Delivery")) << told.toStdString();
    } else {
        ASSERT_EQ(now.size(), 1);
        const QString text = readAll(own + "/" + now[0]);
        EXPECT_TRUE(text.contains("Dr. Typed")) << text.toStdString();
        EXPECT_FALSE(text.contains("typed-secret")) << text.toStdString();
        EXPECT_TRUE(told.contains("Document Delivery")) << told.toStdString();
        QFile::remove(own + "/" + now[0]);
    }
    f->cmdSaveEmailCfg->setEnabled(false);
    f->txtMailPassword->clear();
    f->txtFromName->clear();
}

INSTANTIATE_TEST_SUITE_P(Typed, DeliverySettingsAtAnEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PasswordAndName" : "PasswordAlone"; });
