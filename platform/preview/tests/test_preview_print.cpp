// Printing through a private CUPS scheduler: the one test.sh starts
// (SCRIVANA_CUPS_DIR), else one of this process's own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "PreviewTestSupport.h"
#include "ui.h"

using namespace preview;
using previewtest::app;

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

// CUPS's administration tools live in sbin, which a plain user's PATH may lack.
QString tool(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin"});
    return path.isEmpty() ? name : path;
}

QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool(program), args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromLocal8Bit(p.readAll());
}

class CupsServer {
public:
    static CupsServer& instance()
    {
        static CupsServer s;
        return s;
    }
    QString dir() const { return mDir; }
    QString socket() const { return mDir + "/cups.sock"; }
    bool ok() const { return mOk; }
    QString problem() const { return mProblem; }

private:
    CupsServer()
    {
        mDir = qEnvironmentVariable("SCRIVANA_CUPS_DIR");
        if (mDir.isEmpty()) {
            mOwn.reset(new QTemporaryDir("/tmp/scriv-cups-XXXXXX"));
            mDir = mOwn->path() + "/cups";
            // The scheduler's filters run as another user and must reach the folder.
            QFile::setPermissions(mOwn->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                     QFileDevice::ExeOther);
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("CUPSDIR", mDir);
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/tools/cupsserver.sh", {"start"});
            p.waitForFinished(60000);
            if (p.exitCode() != 0)
                mProblem = QString::fromLocal8Bit(p.readAll());
        }
        mOk = QFile::exists(socket()) && mProblem.isEmpty();
        // Every CUPS client of this process (ours and Qt's) talks to that server only.
        qputenv("CUPS_SERVER", socket().toLocal8Bit());
    }
    ~CupsServer()
    {
        if (mOwn) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("CUPSDIR", mDir);
            p.setProcessEnvironment(env);
            p.start(qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/tools/cupsserver.sh", {"stop"});
            p.waitForFinished(30000);
        }
    }
    QString mDir;
    std::unique_ptr<QTemporaryDir> mOwn;
    bool mOk = false;
    QString mProblem;
};

// A queue of this test's own that prints into a file of its own.
class Queue {
public:
    explicit Queue(const QString& tag)
    {
        CupsServer& s = CupsServer::instance();
        name = QString("scriv_%1_%2").arg(tag).arg(QCoreApplication::applicationPid());
        out = QDir(dir.path()).filePath("out.pdf");
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther |
                                              QFileDevice::WriteOther);
        int rc = 0;
        log = run("lpadmin", {"-h", s.socket(), "-p", name, "-E", "-v", "file://" + out, "-P",
                              s.dir() + "/conf/scrivtest.ppd"},
                  &rc);
        ok = rc == 0;
    }
    ~Queue() { run("lpadmin", {"-h", CupsServer::instance().socket(), "-x", name}); }

    // Waits until the queue has no unfinished job; then the file is complete.
    bool waitDone()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            const QString pending = run("lpstat", {"-h", CupsServer::instance().socket(), "-o", name});
            if (pending.trimmed().isEmpty() && QFile::exists(out))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    QTemporaryDir dir;
    QString name;
    QString out;
    QString log;
    bool ok = false;
};

// Pages that say which page they are, with a marker word per page.
void writePages(PreviewControl& vs, int pages)
{
    vs.setDocumentName("Print test");
    vs.startDoc();
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            vs.newPage();
        vs.writeParagraph(QString("Marker%1 of the printed document").arg(p));
    }
    vs.endDoc();
}

// The marker numbers on each page of a printed file.
QList<int> markers(const QString& pdf)
{
    QList<int> out;
    for (const previewtest::PdfWord& w : previewtest::pdfWords(pdf))
        if (w.text.startsWith("Marker"))
            out << w.text.mid(6).toInt();
    return out;
}

int pdfPages(const QString& pdf)
{
    const QString info = run("pdfinfo", {pdf});
    static const QRegularExpression re("Pages:\\s+(\\d+)");
    const auto m = re.match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

class PreviewPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(CupsServer::instance().ok()) << CupsServer::instance().problem().toStdString();
        ui::setScriptedPrinters({});
    }
};


TEST_F(PreviewPrint, PageRangesAndCopiesReachThePrinter)
{
    struct Case {
        const char* tag;
        int from, to, copies;
        QList<int> printed;  // markers in the order they come out
    } cases[] = {
        {"all", 0, 0, 1, {1, 2, 3, 4}},
        {"range", 2, 3, 1, {2, 3}},
        {"last", 4, 4, 1, {4}},
        {"copies", 1, 2, 2, {1, 2, 1, 2}},
    };
    for (const Case& c : cases) {
        Queue q(c.tag);
        ASSERT_TRUE(q.ok) << q.log.toStdString();
        PreviewControl vs;
        writePages(vs, 4);
        previewtest::EventLog log;
        log.attach(vs);
        vs.setPrinterName(q.name);
        vs.setCopies(c.copies);
        const bool printed = c.from ? vs.printDoc(c.from, c.to) : vs.printDoc();
        ASSERT_TRUE(printed) << c.tag << " error " << vs.errorNumber();
        EXPECT_TRUE(log.events.isEmpty()) << c.tag;
        ASSERT_TRUE(q.waitDone()) << c.tag;
        EXPECT_EQ(pdfPages(q.out), c.printed.size()) << c.tag;
        EXPECT_EQ(markers(q.out), c.printed) << c.tag;
    }
}

TEST_F(PreviewPrint, ThePrintDialogsChoiceIsPrinted)
{
    Queue q("dialog");
    ASSERT_TRUE(q.ok) << q.log.toStdString();
    PreviewControl vs;
    writePages(vs, 3);
    ui::clearTranscript();
    ui::setScriptedAnswers({QString("printer=%1;from=3;to=3;copies=1").arg(q.name)});
    ASSERT_TRUE(vs.showDialog(PreviewControl::DialogPrint)) << vs.errorNumber();
    ui::clearScript();
    ASSERT_TRUE(q.waitDone());
    EXPECT_EQ(markers(q.out), QList<int>({3}));
    EXPECT_EQ(vs.printerName(), q.name);
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 1);
    EXPECT_TRUE(t[0].contains("from=1;to=3")) << t[0].toStdString();
}

TEST_F(PreviewPrint, RefusedJobsRaiseErrorBeforeThePrintFails)
{
    PreviewControl vs;
    writePages(vs, 2);
    previewtest::EventLog log;
    log.attach(vs);
    bool inside = false;
    bool returned = false;
    QObject::connect(&vs, &PreviewControl::Error, [&] { inside = !returned; });

    // A queue that rejects jobs: not responding.
    vs.setPrinterName("scrivreject");
    returned = vs.printDoc();
    EXPECT_FALSE(returned);
    returned = true;
    EXPECT_TRUE(inside);
    EXPECT_EQ(log.events, QStringList({"Error 4"}));
    EXPECT_EQ(vs.errorDescription(), "Printer is not responding");
    // The scheduler's own reason comes with it, for the user's message.
    EXPECT_TRUE(vs.errorDetail().startsWith("The printer \"scrivreject\" refused the job: ")) << vs.errorDetail().toStdString();
    EXPECT_GT(vs.errorDetail().size(), QString("The printer \"scrivreject\" refused the job: ").size());

    // A printer removed after it was chosen: not available.
    {
        Queue gone("gone");
        ASSERT_TRUE(gone.ok);
        vs.setPrinterName(gone.name);
    }
    log.events.clear();
    EXPECT_FALSE(vs.printDoc(1, 1));
    EXPECT_EQ(log.events, QStringList({"Error 3"}));
    EXPECT_EQ(vs.errorDetail(), "There is no printer named \"" + vs.printerName() + "\".");

    // A paper the printer does not offer: setting not supported.
    Queue q("paper");
    ASSERT_TRUE(q.ok);
    PreviewControl exec;
    exec.setPrinterName(q.name);
    EXPECT_TRUE(exec.paperSizeAvailable(1));
    EXPECT_TRUE(exec.paperSizeAvailable(9));
    EXPECT_FALSE(exec.paperSizeAvailable(7));
    exec.setPaperSize(7);
    writePages(exec, 1);
    previewtest::EventLog execLog;
    execLog.attach(exec);
    EXPECT_FALSE(exec.printDoc());
    EXPECT_EQ(execLog.events, QStringList({"Error 7"}));
}

TEST_F(PreviewPrint, APrintStartedWhilePrintingIsRefused)
{
    PreviewControl vs;
    writePages(vs, 1);
    previewtest::EventLog log;
    log.attach(vs);
    // A handler of the first print's error tries to print again.
    bool nested = true;
    QObject::connect(&vs, &PreviewControl::Error, [&] {
        if (vs.errorNumber() == PreviewControl::ErrorPrinterNotResponding)
            nested = vs.printDoc();
    });
    vs.setPrinterName("scrivreject");
    EXPECT_FALSE(vs.printDoc());
    EXPECT_FALSE(nested);
    EXPECT_EQ(log.events, QStringList({"Error 4", "Error 6"}));
    // Afterwards printing is possible again.
    Queue q("after");
    ASSERT_TRUE(q.ok);
    vs.setPrinterName(q.name);
    EXPECT_TRUE(vs.printDoc());
    ASSERT_TRUE(q.waitDone());
    EXPECT_EQ(markers(q.out), QList<int>({1}));
}

TEST_F(PreviewPrint, TheDefaultPrinterIsTheServersDefault)
{
    PreviewControl vs;
    vs.setPrinterName("");
    EXPECT_EQ(vs.printerName(), "scrivtest");
}

}  // namespace
