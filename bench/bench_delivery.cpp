// Delivery's sending costs: batches of 25, 50 and 100 prepared messages sent to
// a loopback SMTP server (STARTTLS, AUTH) one connection per message, against
// curl --upload-file sending the same 100 in a loop with the same TLS and AUTH;
// and fax files made and submitted to a fake fax server for the same batch
// sizes (each its own number). Prints the time per item and the ratios.
// Needs SCRIVANA_SOURCE_DIR (for the test server's script).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "FaxEngine.h"
#include "MimeMessage.h"
#include "SmtpClient.h"
#include "SmtpTestServer.h"
#include "settings.h"

namespace {

QByteArray message(int i)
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
    a.content = QByteArray("<html><body>") + QByteArray(20000, 'x') + "</body></html>";
    mail::MimePart t;
    t.type = "text/plain";
    t.encoding = "7bit";
    t.content = "Attached please find a medical report.";
    m.parts << a << t;
    return m.toBytes();
}

double mailBatch(const smtptest::SmtpTestServer& s, int n)
{
    mail::SmtpSettings st;
    st.server = "127.0.0.1";
    st.port = s.port();
    st.user = "doc";
    st.password = "secret";
    st.caFile = s.certFile();
    QList<QByteArray> prepared;
    for (int i = 0; i < n; ++i)
        prepared << message(i);
    mail::SmtpClient c;
    QElapsedTimer t;
    t.start();
    for (const QByteArray& m : prepared)
        if (!c.send(st, "doc@practice.test", {"contact@clinic.test"}, m).ok())
            std::fprintf(stderr, "send failed\n");
    return double(t.elapsed()) / n;
}

double curlBatch(const smtptest::SmtpTestServer& s, int n, const QString& dir)
{
    QList<QString> files;
    for (int i = 0; i < n; ++i) {
        files << dir + "/m" + QString::number(i) + ".eml";
        QFile f(files.last());
        f.open(QIODevice::WriteOnly);
        f.write(message(i));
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

double faxBatch(int n, const QString& dir)
{
    const QString script = dir + "/fax.sh";
    QFile sf(script);
    sf.open(QIODevice::WriteOnly);
    sf.write("#!/bin/sh\ncase \"$1\" in submit) echo 'request id is 7';; status) echo '7|D|1:1|Done';; modems) echo 'Modem ttyS0 (x): Running';; esac\n");
    sf.close();
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    platform::settings::machinePut("Fax", "SubmitCommand", script + " submit {number} {file}");
    platform::settings::machinePut("Fax", "StatusCommand", script + " status {job}");
    const QString txt = dir + "/doc.txt";
    QFile tf(txt);
    tf.open(QIODevice::WriteOnly);
    for (int i = 1; i <= 60; ++i)
        tf.write("Line of the report, number " + QByteArray::number(i) + "\r\n");
    tf.close();
    fax::FaxEngine e;
    e.setPollInterval(1);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        e.number = QString::number(5550000 + i);
        QString err;
        e.makeFaxFile(txt, dir + "/doc.FMF", &err);
        e.send(&err);
        while (e.state() != 1)
            e.wait(5000);
    }
    return double(t.elapsed()) / n;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toLocal8Bit());
    smtptest::SmtpTestServer server(true);
    if (!server.ok()) {
        std::fprintf(stderr, "no SMTP server: %s\n", qPrintable(server.problem()));
        return 1;
    }
    double per[3] = {0, 0, 0};
    const int sizes[3] = {25, 50, 100};
    for (int i = 0; i < 3; ++i) {
        per[i] = mailBatch(server, sizes[i]);
        std::printf("mail %3d messages: %.1f ms per message\n", sizes[i], per[i]);
    }
    std::printf("mail linearity (per message at 100 / at 25): %.2f (aim at most 1.2)\n", per[2] / per[0]);
    const double curl = curlBatch(server, 100, dir.path());
    std::printf("curl --upload-file 100 messages: %.1f ms per message; ours / curl: %.2f (aim at most 2)\n", curl,
                per[2] / curl);
    for (int i = 0; i < 3; ++i) {
        per[i] = faxBatch(sizes[i], dir.path());
        std::printf("fax %3d documents: %.1f ms per document (fax file and submission)\n", sizes[i], per[i]);
    }
    std::printf("fax linearity (per document at 100 / at 25): %.2f (aim at most 1.2)\n", per[2] / per[0]);
    return 0;
}
