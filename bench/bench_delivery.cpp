// Delivery's costs for batches of 25, 50 and 100 documents:
//   rendering: each document prepared as the run does it (loaded, laid out
//     once, its ".kzv", ".html" and ".txt" files written), in a test
//     installation (SQLite) with the demo patient's two-page exams;
//   e-mail: the prepared documents' HTML files sent as messages to a loopback
//     SMTP server (STARTTLS, AUTH), one connection per message, against
//     curl --upload-file sending the same 100 in a loop with the same TLS and AUTH;
//   fax: fax files made from the prepared text files and submitted to a fake
//     fax server (each its own number).
//   the whole run: the delivery window's batch of 25, 50 and 100 unprinted
//     documents, each e-mailed to one contact, from Start Batch to the idle
//     window (tree, collection, preparation, e-mail queue), to the same server.
// Prints the time per document, the rendering and sending shares and the ratios.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "FaxEngine.h"
#include "MimeMessage.h"
#include "SmtpClient.h"
#include "SmtpTestServer.h"
#include "settings.h"

#include <QDir>
#include <QFontDatabase>
#include <memory>

#include "Globals.h"
#include "PreviewControl.h"
#include "BenchPractice.h"
#include "BenchResult.h"
#include "BuildPaths.h"
#include "TestInstallation.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/DemoDocuments.h"
#include "document/VSViewModule.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModule.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"
#include "AppInfo.h"
#include "delivery/frmBatchPrint.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// The practice's documents prepared for a batch.
struct Prepared {
    QStringList html, txt;
    double msPerDocument = 0;
    QList<double> msPerQuarter;  // per document in each quarter of the batch, in order
    double medianMs = 0;         // the median document: spikes of a loaded machine left out
};

// n stored two-page documents of the demo patient, prepared one at a time as
// the delivery run does: load, one rendering, the three files copied into the
// run's folder.
Prepared prepareBatch(const QStringList& keys, int n, const QString& runDir)
{
    Prepared out;
    preview::PreviewControl vs;
    connectVSViewEvents(&vs, "frmBatchPrint");
    setTextExportFlag(true);
    QDir().mkpath(runDir);
    QElapsedTimer t;
    t.start();
    qint64 quarterStart = 0;
    int quarterFirst = 0, quarter = 1;
    QList<double> each;
    for (int i = 0; i < n; ++i) {
        if (i == quarter * n / 4) {
            out.msPerQuarter << double(t.elapsed() - quarterStart) / (i - quarterFirst);
            quarterStart = t.elapsed();
            quarterFirst = i;
            ++quarter;
        }
        const qint64 docStart = t.nsecsElapsed();
        CLoadedDoc doc;
        bool ok = doc.LoadDocumentFromDB(keys[i]) && RenderDocument(&vs, doc);
        vs.setDocumentName(doc.DocTitle());
        const QString base = runDir + "/" + keys[i];
        QString err;
        ok = ok && vs.saveDoc(base + ".kzv", &err);
        QFile::remove(base + ".html");
        QFile::remove(base + ".txt");
        ok = ok && QFile::copy(tempHtmlPath(&vs), base + ".html") && QFile::copy(tempTextPath(&vs), base + ".txt");
        vs.killDoc();
        each << double(t.nsecsElapsed() - docStart) / 1e6;
        if (!ok)
            std::fprintf(stderr, "document %s was not prepared %s\n", qPrintable(keys[i]), qPrintable(err));
        out.html << base + ".html";
        out.txt << base + ".txt";
    }
    out.msPerQuarter << double(t.elapsed() - quarterStart) / (n - quarterFirst);
    out.msPerDocument = double(t.elapsed()) / n;
    std::sort(each.begin(), each.end());
    out.medianMs = each.value(int(each.size()) / 2);
    return out;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray message(int i, const QByteArray& html)
{
    mail::MimeMessage m;
    m.from = "Dr. Lee <doc@practice.test>";
    m.replyTo = "doc@practice.test";
    m.to = "contact@clinic.test";
    m.subject = "Medical Report on Patient " + QString::number(i);
    m.boundary = QByteArray::number(1000 + i) + "_boundary";
    mail::MimePart a;
    a.type = "application/x-uuencode";
    a.encoding = "x-uuencode";
    a.fileName = "report.html";
    a.content = html;
    mail::MimePart t;
    t.type = "text/plain";
    t.encoding = "7bit";
    t.content = "Attached please find a medical report.";
    m.parts << a << t;
    return m.toBytes();
}

double mailBatch(const smtptest::SmtpTestServer& s, int n, const QStringList& html)
{
    mail::SmtpSettings st;
    st.server = "127.0.0.1";
    st.port = s.port();
    st.user = "doc";
    st.password = "secret";
    st.caFile = s.certFile();
    QList<QByteArray> prepared;
    for (int i = 0; i < n; ++i)
        prepared << message(i, fileBytes(html[i]));
    mail::SmtpClient c;
    QElapsedTimer t;
    t.start();
    for (const QByteArray& m : prepared)
        if (!c.send(st, "doc@practice.test", {"contact@clinic.test"}, m).ok())
            std::fprintf(stderr, "send failed\n");
    return double(t.elapsed()) / n;
}

double curlBatch(const smtptest::SmtpTestServer& s, int n, const QString& dir, const QStringList& html)
{
    QList<QString> files;
    for (int i = 0; i < n; ++i) {
        files << dir + "/m" + QString::number(i) + ".eml";
        QFile f(files.last());
        f.open(QIODevice::WriteOnly);
        f.write(message(i, fileBytes(html[i])));
    }
    QElapsedTimer t;
    t.start();
    for (const QString& f : files) {
        QProcess p;
        p.start("curl", {"-s", "--url", "smtp://127.0.0.1:" + QString::number(s.port()), "--ssl-reqd", "--cacert",
                         s.certFile(), "--user", "doc:secret", "--mail-from", "doc@practice.test", "--mail-rcpt",
                         "contact@clinic.test", "--upload-file", f});
        p.waitForFinished(60000);
    }
    return double(t.elapsed()) / n;
}

double faxBatch(int n, const QString& dir, const QStringList& txt)
{
    const QString script = dir + "/fax.sh";
    QFile sf(script);
    sf.open(QIODevice::WriteOnly);
    sf.write("#!/bin/sh\ncase \"$1\" in submit) echo 'request id is 7';; status) echo '7|D|1:1|Done';; modems) echo 'Modem ttyS0 (x): Running';; esac\n");
    sf.close();
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    platform::settings::machinePut("Fax", "SubmitCommand", script + " submit {number} {file}");
    platform::settings::machinePut("Fax", "StatusCommand", script + " status {job}");
    fax::FaxEngine e;
    e.setPollInterval(1);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        e.number = QString::number(5550000 + i);
        QString err;
        e.makeFaxFile(txt[i], dir + "/doc.FMF", &err);
        e.send(&err);
        while (e.state() != 1)
            e.wait(5000);
    }
    return double(t.elapsed()) / n;
}

// Finding every node of a tree of 1,000 documents with three items each by
// its key, as the run does for each item: through the window's lookup, and
// by walking the tree for each key (what each lookup cost before the index).
void treeLookups()
{
    frmBatchPrint f;
    f.AddBatchNode(QString(), 0, "PatientID=P", "Patient");
    QStringList keys{"PatientID=P"};
    for (int d = 0; d < 1000; ++d) {
        const QString doc = "DocumentID=D" + QString::number(d);
        f.AddBatchNode("PatientID=P", 4, doc, "Visit");
        keys << doc;
        for (const char* kind : {"Print:", "Fax  :", "Email:"}) {
            keys << QString::fromLatin1(kind) + doc + ":ReferralID=1";
            f.AddBatchNode(doc, 4, keys.last(), "to Cara Diaz");
        }
    }
    QElapsedTimer t;
    t.start();
    int found = 0;
    for (const QString& k : keys)
        found += f.nodeByKey(k) ? 1 : 0;
    const double index = t.nsecsElapsed() / 1e6;
    t.restart();
    int walked = 0;
    for (const QString& k : keys) {
        QTreeWidgetItemIterator it(f.tvBatch);
        for (; *it; ++it)
            if (f.nodeKey(*it) == k) {
                ++walked;
                break;
            }
    }
    const double walk = t.nsecsElapsed() / 1e6;
    std::printf("tree of %lld nodes, every key looked up: %.1f ms through the window's lookup (%d found), %.1f ms "
                "walking the tree for each (%d found)\n",
                qlonglong(keys.size()), index, found, walk, walked);
}

struct RunTimes {
    double msPerDocument = 0;
    double preparingShare = 0;
    int sent = 0;
};

// The delivery window's run over the first n of the documents (the others
// printed, so not listed), each to the e-mail contact, as an HTML attachment.
RunTimes windowRun(const smtptest::SmtpTestServer& s, const QStringList& keys, int n)
{
    platform::db::Connection* cn = appinfo::mainConnection();
    for (int i = 0; i < keys.size(); ++i)
        cn->execute("UPDATE printinfo SET finalized=-1, docprinted=? WHERE referenceID=?", {i < n ? 0 : -1, keys[i]});
    // Each run delivers anew: the earlier runs' deliveries are forgotten.
    cn->execute("DELETE FROM DocumentDeliveries");
    const int before = int(s.messages().size());
    frmBatchPrint f;
    f.display();
    if (!f.chkUnPrinted->isChecked())
        f.chkUnPrinted->click();
    if (f.chkPrintCopy->isChecked())
        f.chkPrintCopy->click();
    f.txtFromName->setText("Dr. Lee");
    f.txtFromAddress->setText("doc@practice.test");
    f.txtMailServer->setText("127.0.0.1");
    f.txtMailServerPort->setText(QString::number(s.port()));
    f.txtMailUserName->setText("doc");
    f.txtMailPassword->setText("secret");
    f.optEmailAttachment[1]->click();
    QElapsedTimer t;
    qint64 prepared = -1;
    QObject::connect(f.tvBatch, &QTreeWidget::itemChanged, &f, [&](QTreeWidgetItem* item, int) {
        if (prepared < 0 && item->text(0).startsWith("Sending email"))
            prepared = t.elapsed();
    });
    t.start();
    f.RunBatch();
    RunTimes r;
    const qint64 all = t.elapsed();
    r.msPerDocument = double(all) / n;
    r.preparingShare = prepared < 0 ? 0 : double(prepared) / double(all);
    r.sent = int(s.messages().size()) - before;
    f.cmdSaveEmailCfg->setEnabled(false);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    // The test SMTP server's script is found in this build's source tree.
    if (qEnvironmentVariableIsEmpty("SCRIVANA_SOURCE_DIR"))
        qputenv("SCRIVANA_SOURCE_DIR", SCRIV_SOURCE_DIR);
    QTemporaryDir dir;
    // The practice: a test installation, its user logged on, 100 stored documents.
    testinst::TestInstallation inst;
    DemoDocuments demo;
    if (!benchpractice::logOn(inst, demo))
        return 1;
    QStringList keys;
    for (int i = 0; i < 100; ++i) {
        const QString key = benchpractice::storeDemoExam(demo, "Visit " + QString::number(i + 1), 2);
        if (key.isEmpty())
            return 1;
        keys << key;
    }

    smtptest::SmtpTestServer server(true);
    if (!server.ok()) {
        std::fprintf(stderr, "no SMTP server: %s\n", qPrintable(server.problem()));
        return 1;
    }
    const int sizes[3] = {25, 50, 100};
    double render[3] = {0, 0, 0}, mail[3] = {0, 0, 0}, fax[3] = {0, 0, 0};
    Prepared prepared[3];
    for (int i = 0; i < 3; ++i) {
        prepared[i] = prepareBatch(keys, sizes[i], dir.path() + "/run" + QString::number(sizes[i]));
        render[i] = prepared[i].msPerDocument;
        std::printf("rendering %3d documents: %.1f ms per document (load, layout, three files), median %.1f; by "
                    "quarter %.1f %.1f %.1f %.1f\n",
                    sizes[i], render[i], prepared[i].medianMs, prepared[i].msPerQuarter.value(0), prepared[i].msPerQuarter.value(1),
                    prepared[i].msPerQuarter.value(2), prepared[i].msPerQuarter.value(3));
    }
    benchresult::atMost("rendering per document, batch of 100 / of 25", benchresult::ratio(render[2], render[0]), 1.2,
                        "x");
    benchresult::reported("the same of the medians", benchresult::ratio(prepared[2].medianMs, prepared[0].medianMs),
                          "x");
    for (int i = 0; i < 3; ++i) {
        mail[i] = mailBatch(server, sizes[i], prepared[i].html);
        std::printf("mail %3d messages: %.1f ms per message\n", sizes[i], mail[i]);
    }
    benchresult::atMost("mail per message, batch of 100 / of 25", benchresult::ratio(mail[2], mail[0]), 1.2, "x");
    const double curl = curlBatch(server, 100, dir.path(), prepared[2].html);
    std::printf("curl --upload-file 100 messages: %.1f ms per message\n", curl);
    benchresult::atMost("mail per message, ours / curl --upload-file", benchresult::ratio(mail[2], curl), 2, "x");
    for (int i = 0; i < 3; ++i) {
        fax[i] = faxBatch(sizes[i], dir.path(), prepared[i].txt);
        std::printf("fax %3d documents: %.1f ms per document (fax file and submission)\n", sizes[i], fax[i]);
    }
    benchresult::atMost("fax per document, batch of 100 / of 25", benchresult::ratio(fax[2], fax[0]), 1.2, "x");
    for (int i = 0; i < 3; ++i) {
        const double e = render[i] + mail[i], f = render[i] + fax[i];
        std::printf("batch of %3d: e-mailed %.1f ms per document (rendering %.0f%%, sending %.0f%%); faxed %.1f ms per "
                    "document (rendering %.0f%%, sending %.0f%%)\n",
                    sizes[i], e, 100 * render[i] / e, 100 * mail[i] / e, f, 100 * render[i] / f, 100 * fax[i] / f);
    }
    benchresult::atMost("e-mailed per document, batch of 100 / of 25",
                        benchresult::ratio(render[2] + mail[2], render[0] + mail[0]), 1.2, "x");
    benchresult::atMost("faxed per document, batch of 100 / of 25",
                        benchresult::ratio(render[2] + fax[2], render[0] + fax[0]), 1.2, "x");

    // The whole run through the window: one e-mail contact on every document.
    platform::settings::machinePut("Scrivana", "MailCAFile", server.certFile());
    platform::db::Connection* cn = appinfo::mainConnection();
    cn->execute("INSERT INTO Referrals (number,firstName,lastName,email,ContactTypeID,mediapref) VALUES (?,?,?,?,?,?)",
                {9001, "Cara", "Diaz", "contact@clinic.test", 1, 3});
    for (int i = 0; i < keys.size(); ++i)
        cn->execute("INSERT INTO DocumentContacts (ID,documentID,Main_Recip,referralID,patientID) VALUES (?,?,?,?,?)",
                    {900000 + i, keys[i], 0, 9001, demo.patientID});
    treeLookups();
    windowRun(server, keys, 5);  // the window's first opening and run, not counted
    RunTimes runs[3];
    for (int i = 0; i < 3; ++i) {
        runs[i] = windowRun(server, keys, sizes[i]);
        std::printf("window run of %3d documents e-mailed: %.1f ms per document (preparing %.0f%%, %d sent)\n",
                    sizes[i], runs[i].msPerDocument, 100 * runs[i].preparingShare, runs[i].sent);
    }
    benchresult::atMost("delivery window's run per document, 100 / 25",
                        benchresult::ratio(runs[2].msPerDocument, runs[0].msPerDocument), 1.2, "x");
    // The process's shared objects would close their connections after the
    // application that owns the database drivers is gone: leave without them.
    std::fflush(nullptr);
    std::_Exit(0);
}
