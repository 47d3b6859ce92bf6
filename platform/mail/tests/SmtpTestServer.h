/*
 * Runs a real SMTP server as a child process for the lifetime of one object. The constructor makes
 * a key and certificate with openssl, starts the Python script with them and waits for it to print
 * its port. A failed step leaves the port at 0 and a text in problem(), so callers check ok()
 * before using anything else. Accepted messages are read back from the temporary directory, which
 * goes away with the object.
 */
#pragma once
// A loopback SMTP server for tests (Debian's python3 with aiosmtpd): a
// certificate made for the test, STARTTLS or TLS, AUTH required. Messages it
// accepts land in out() as <n>.eml with <n>.env beside them.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>

namespace smtptest {

class SmtpTestServer {
public:
    explicit SmtpTestServer(bool startTls = true, const QString& user = "doc", const QString& password = "secret")
    {
        QDir().mkpath(mDir.path() + "/out");
        QProcess ssl;
        ssl.setProcessChannelMode(QProcess::MergedChannels);
        ssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyFile(), "-out",
                              certFile(), "-days", "2", "-subj", "/CN=localhost", "-addext",
                              "subjectAltName=DNS:localhost,IP:127.0.0.1"});
        if (!ssl.waitForFinished(60000) || ssl.exitCode() != 0) {
            mProblem = "openssl: " + QString::fromLocal8Bit(ssl.readAll());
            return;
        }
        const QString script = qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/platform/mail/tests/smtp_server.py";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SMTP_TEST_USER", user);
        env.insert("SMTP_TEST_PASSWORD", password);
        mProc.setProcessEnvironment(env);
        mProc.start("/usr/bin/python3", {script, startTls ? "starttls" : "tls", certFile(), keyFile(), out()});
        if (!mProc.waitForReadyRead(30000)) {
            mProblem = "smtp server: " + QString::fromLocal8Bit(mProc.readAllStandardError());
            return;
        }
        // Text that is no number gives 0, which counts as a failed start.
        mPort = mProc.readLine().trimmed().toInt();
        if (mPort <= 0)
            mProblem = "smtp server gave no port: " + QString::fromLocal8Bit(mProc.readAllStandardError());
    }
    // Closes the child's input and gives it ten seconds to end before killing it.
    ~SmtpTestServer()
    {
        mProc.closeWriteChannel();
        if (!mProc.waitForFinished(10000))
            mProc.kill();
        mProc.waitForFinished(5000);
    }
    bool ok() const { return mPort > 0; }
    QString problem() const { return mProblem; }
    int port() const { return mPort; }
    QString certFile() const { return mDir.path() + "/cert.pem"; }
    QString keyFile() const { return mDir.path() + "/key.pem"; }
    QString out() const { return mDir.path() + "/out"; }
    QStringList messages() const
    {
        QStringList names = QDir(out()).entryList({"*.eml"}, QDir::Files);
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        QStringList full;
        for (const QString& n : names)
            full << out() + "/" + n;
        return full;
    }
    // Empty for an index out of range as well as for a file that can't be opened.
    QByteArray message(int i) const
    {
        QFile f(messages().value(i));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    // Declared before mProc, so it is destroyed after it and the directory outlasts the process.
    QTemporaryDir mDir;
    QProcess mProc;
    int mPort = 0;
    QString mProblem;
};

}  // namespace smtptest
