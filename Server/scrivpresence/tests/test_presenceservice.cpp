// The real scrivpresence daemon on loopback TLS and a local socket, with
// in-process clients and command-line client processes holding different
// workstation certificates.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "PresenceClient.h"
#include "BuildPaths.h"

namespace {
// Must match the server's text exactly. It is compared with the signal's first argument and also
// with the line the command-line client prints after "event SystemError ".
const QString kDual = "The username under which you are trying to log on is already in use.";

void ensureApp()
{
    // QCoreApplication keeps references to argc and argv for its whole life, so they are static
    // and not locals. The object is made once, and every test may call this function first.
    static int argc = 1;
    static char name[] = "test_presenceservice";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Polls a condition until it holds or the time is up. The condition is run many times, and once
// more after it first held, so it must be harmless to repeat.
bool waitFor(const std::function<bool()>& done, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    // qWait runs the event loop between checks. The in-process clients and the proxy live on this
    // thread, so a plain sleep would stop the very traffic being waited for.
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
    // Asked once more at the end, so a condition that came true during the last wait still counts.
    return done();
}

bool practiceCa(const QStringList& args)
{
    QProcess p;
    // The script's error output goes straight to the test's own, where the cause of a failed setup
    // can be read.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(SCRIV_PRACTICE_CA_SCRIPT, args);
    // A script that did not start, ran longer than a minute, crashed or returned a code other than
    // 0 counts as failed.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Loopback forwarder between a client and the server, so a test can cut a
// client's connection as a network would.
class CuttableProxy : public QObject {
public:
    explicit CuttableProxy(quint16 target) : mTarget(target)
    {
        // Port 0 lets the system pick a free port; port() reports which one it was.
        mServer.listen(QHostAddress::LocalHost, 0);
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so all of them
            // are taken.
            while (QTcpSocket* in = mServer.nextPendingConnection()) {
                auto* out = new QTcpSocket(this);
                // This returns before the connection stands. Bytes that arrive from the client
                // meanwhile are buffered by the socket and sent once it is connected.
                out->connectToHost(QHostAddress::LocalHost, mTarget);
                mPairs << qMakePair(QPointer<QTcpSocket>(in), QPointer<QTcpSocket>(out));
                // The receiving socket is the context object of the connection, so Qt drops the
                // lambda when that socket is destroyed and it can't write to a dead pointer.
                connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
                connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                // A normal end on either side is passed on to the other, so the server learns of a
                // client that leaves and the client of a server that stops.
                connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
                connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
            }
        });
    }
    quint16 port() const { return mServer.serverPort(); }
    // abort() closes at once and drops unsent data, as a broken line would. The server socket
    // keeps listening, so a client that retries the same port gets a new pair.
    void cutAll()
    {
        for (auto& p : mPairs) {
            if (p.first)
                p.first->abort();
            if (p.second)
                p.second->abort();
        }
        mPairs.clear();
    }

private:
    quint16 mTarget;
    QTcpServer mServer;
    QList<QPair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> mPairs;
};

// A practice: certificates, machine settings, the daemon's folders.
struct Practice {
    // Holds all the folders below and removes them when the Practice is destroyed.
    QTemporaryDir tmp;
    QString certs, work, program, run, settingsFile;
    bool ok = false;

    Practice()
    {
        certs = tmp.path() + "/certs";
        work = tmp.path() + "/work";
        program = tmp.path() + "/program";
        run = tmp.path() + "/run";
        settingsFile = tmp.path() + "/machine.ini";
        QDir().mkpath(work);
        QDir().mkpath(program);
        QDir().mkpath(run);
        // The daemon refuses a socket folder that others can enter, so this one is open to its
        // owner only.
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ok = practiceCa({"ca", certs}) && practiceCa({"server", certs, "server", "localhost", "127.0.0.1"}) &&
             practiceCa({"workstation", certs, "ws1"}) && practiceCa({"workstation", certs, "ws2"}) &&
             practiceCa({"workstation", certs, "ws3"});
        writeSettings("127.0.0.1:0");
    }
    // Writes all the settings anew, so a call also puts back whatever a test had changed.
    // QSettings saves at the latest when it is destroyed, so the file is complete on return.
    void writeSettings(const QString& listen)
    {
        QSettings s(settingsFile, QSettings::IniFormat);
        s.beginGroup("scrivpresence");
        s.setValue("ListenAddress", listen);
        s.setValue("LocalSocket", socketPath());
        s.setValue("CertificateFile", certs + "/server.crt");
        s.setValue("KeyFile", certs + "/server.key");
        s.setValue("CAFile", certs + "/ca.crt");
        s.endGroup();
        s.beginGroup("Scrivana");
        s.setValue("PROGRAM_DIRECTORY", program);
        s.endGroup();
    }
    QString socketPath() const { return run + "/presence.sock"; }
    platform::remoting::TlsFiles files(const QString& ws) const
    {
        return {certs + "/" + ws + ".crt", certs + "/" + ws + ".key", certs + "/ca.crt"};
    }
    QString userLog() const
    {
        // The daemon is started with this work folder as its current directory and keeps its log
        // there. A log that can't be opened reads as empty text.
        QFile f(work + "/userlog.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SCRIVANA_MACHINE_SETTINGS", settingsFile);
        env.insert("SCRIVANA_USER_SETTINGS", tmp.path() + "/user");
        // These variables are how systemd hands a service its sockets and its notify address. If
        // the tests themselves run under systemd, the daemon must not take over values meant for
        // their process.
        env.remove("NOTIFY_SOCKET");
        env.remove("LISTEN_FDS");
        env.remove("LISTEN_PID");
        return env;
    }
};

// The daemon in the foreground; its "listening on" lines give the addresses.
struct Daemon {
    QProcess process;
    QStringList addresses;
    QString status;

    // Starts the daemon and returns true only once it has reported both of its addresses, TLS and
    // local socket, so a client can connect right after.
    bool start(const Practice& p)
    {
        addresses.clear();
        status.clear();
        process.setProcessEnvironment(p.environment());
        process.setWorkingDirectory(p.work);
        process.start(SCRIV_PRESENCE_DAEMON, {"--foreground"});
        if (!process.waitForStarted(5000))
            return false;
        return waitFor([&] {
            // Error output arrives in pieces that can end in the middle of a line. The pieces are
            // joined in status, and the list of addresses is rebuilt from the whole text each
            // time, so no address is listed twice.
            status += QString::fromLocal8Bit(process.readAllStandardError());
            addresses.clear();
            for (const QString& l : status.split('\n'))
                if (l.startsWith("scrivpresence: listening on "))
                    addresses << l.mid(QString("scrivpresence: listening on ").size());
            // An ended daemon also stops the wait, so a refused start does not use up the full
            // time. The size check after the wait then turns it into a failure.
            return addresses.size() == 2 || process.state() == QProcess::NotRunning;
        }) && addresses.size() == 2;
    }
    quint16 tlsPort() const
    {
        for (const QString& a : addresses)
            if (a.startsWith("tls:"))
                return a.section(':', -1).toUShort();
        return 0;
    }
    // SIGTERM; true when it ended with exit code 0, no connection of its own
    // left for the end of its application object to close.
    bool stop()
    {
        if (process.state() == QProcess::NotRunning)
            return true;
        process.terminate();
        // Waiting through the event loop lets the clients in this process notice the closed
        // connections while the daemon shuts down.
        const bool ended = waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
        // The last output is collected before the check below, because a message about a
        // connection still held comes only at the very end.
        status += QString::fromLocal8Bit(process.readAllStandardError());
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
               !status.contains("was still held when");
    }
    ~Daemon()
    {
        // Reached with a running process when a test stopped early at a failed ASSERT. Killing it
        // keeps the daemon from outliving its test.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// The command-line client as a separate process.
struct ClientProcess {
    QProcess process;
    QString out;

    bool start(const Practice& p, const QString& address, const QString& ws)
    {
        process.setProcessEnvironment(p.environment());
        QStringList args = {"--server", address};
        // An empty workstation name starts the client without any certificate options.
        if (!ws.isEmpty())
            args << "--cert" << p.certs + "/" + ws + ".crt" << "--key" << p.certs + "/" + ws + ".key" << "--ca"
                 << p.certs + "/ca.crt";
        process.start(SCRIV_PRESENCE_CLIENT, args);
        // Success means the client has printed "connected", not merely that its process runs, so
        // commands can be sent at once.
        return process.waitForStarted(5000) && expect("connected");
    }
    // Waits for a line of output (bounded).
    bool expect(const QString& line)
    {
        // Output is collected in out and compared by whole lines. Lines stay there, so an earlier
        // identical line satisfies a later call at once; clear out first when the same answer is
        // expected again.
        return waitFor([&] {
            out += QString::fromUtf8(process.readAllStandardOutput());
            return out.split('\n').contains(line);
        });
    }
    void send(const QString& command) { process.write((command + "\n").toUtf8()); }
    ~ClientProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// The order of names from getAllUsers is not something the tests rely on, so they compare sorted
// lists.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Built at the first call and shared by the tests, so the certificates are made only once. A test
// that changes the settings file has to write the usual settings back.
Practice& practice()
{
    static Practice p;
    return p;
}
}  // namespace

TEST(PresenceService, PracticeNetworkOfWorkstations)
{
    ensureApp();
    Practice& p = practice();
    ASSERT_TRUE(p.ok);
    auto daemon = std::make_unique<Daemon>();
    ASSERT_TRUE(daemon->start(p)) << daemon->status.toStdString();
    const quint16 port = daemon->tlsPort();
    ASSERT_GT(port, 0);
    EXPECT_TRUE(daemon->addresses.contains("local:" + p.socketPath()));
    // Only ann goes through the proxy, so cutting it leaves bob's local socket alone.
    CuttableProxy proxy(port);

    // ann on ws1 over TLS (through a line that can be cut), bob on this machine's local socket.
    PresenceClient ann, bob;
    QString error;
    ASSERT_TRUE(ann.connectTo("tls:localhost:" + QString::number(proxy.port()), p.files("ws1"), &error))
        << error.toStdString();
    ASSERT_TRUE(bob.connectTo("local:" + p.socketPath(), {}, &error)) << error.toStdString();

    // The spy has to exist before the log-on, because the event is delivered while logOnUser is
    // still running.
    QSignalSpy annChanges(&ann, &PresenceClient::SystemUserChange);
    ann.setUser("ann");
    ann.setPassword("ann-secret-1");
    EXPECT_TRUE(ann.logOnUser());
    // The event arrived before the call returned.
    ASSERT_EQ(annChanges.count(), 1);
    EXPECT_EQ(annChanges[0][0].toString(), "logon");
    EXPECT_EQ(ann.User(), "ann");

    // Another workstation (ws2, its own process) cannot log on as ann.
    ClientProcess helper;
    ASSERT_TRUE(helper.start(p, "tls:127.0.0.1:" + QString::number(port), "ws2"));
    // The refusal already comes when the name is set, before any log-on, and the name then stays
    // empty. The connection itself remains usable: the same process logs on as hal next.
    helper.send("user ann");
    EXPECT_TRUE(helper.expect("event SystemError " + kDual)) << helper.out.toStdString();
    EXPECT_TRUE(helper.expect("User="));
    helper.send("user hal");
    helper.send("logon");
    EXPECT_TRUE(helper.expect("logOnUser=True")) << helper.out.toStdString();

    bob.setUser("bob");
    EXPECT_TRUE(bob.logOnUser());
    EXPECT_EQ(sorted(bob.getAllUsers().split(' ')), QStringList({"ann", "bob", "hal"}));
    EXPECT_EQ(bob.numConnections(), 3);

    // The helper dies without a word: its connection's end frees hal.
    helper.process.kill();
    // The daemon learns of the killed process through its closed connection, a moment later, so
    // the list is asked repeatedly.
    EXPECT_TRUE(waitFor([&] { return !bob.getAllUsers().split(' ').contains("hal"); }));

    // ann's line is cut: the client comes back and is still logged on, once.
    QSignalSpy annLost(&ann, &PresenceClient::connectionLost);
    QSignalSpy annBack(&ann, &PresenceClient::reconnected);
    proxy.cutAll();
    ASSERT_TRUE(waitFor([&] { return annBack.count() >= 1; })) << "no reconnect";
    // At least one, not exactly one, since a retry may fail and be lost again before the client is
    // back.
    EXPECT_GE(annLost.count(), 1);
    EXPECT_EQ(ann.User(), "ann");
    // The whole list is compared, so a second entry for ann left over from the cut connection
    // would show here.
    EXPECT_EQ(sorted(ann.getAllUsers().split(' ')), QStringList({"ann", "bob"}));

    // The server restarts; meanwhile cy takes ann's name on the new server.
    QSignalSpy annErrors(&ann, &PresenceClient::SystemError);
    QSignalSpy bobBack(&bob, &PresenceClient::reconnected);
    // The reconnect counted after the cut would otherwise satisfy the next wait before the server
    // has even restarted.
    annBack.clear();
    ASSERT_TRUE(daemon->stop());
    EXPECT_TRUE(p.userLog().contains(" User ann logged off\r\n"));
    EXPECT_TRUE(p.userLog().contains(" User bob logged off\r\n"));
    QTest::qWait(1500);  // the clients' first retry finds nobody
    // The clients retry the address they were first given, and the proxy forwards to a fixed port.
    // The new daemon must therefore listen on the old port; port 0 could give it another.
    p.writeSettings("127.0.0.1:" + QString::number(port));
    // The new object is made before the old one is destroyed, but its daemon starts only on the
    // next line. The old daemon was stopped above and has given up the port and the socket by
    // then.
    daemon = std::make_unique<Daemon>();
    ASSERT_TRUE(daemon->start(p)) << daemon->status.toStdString();
    PresenceClient cy;
    ASSERT_TRUE(cy.connectTo("local:" + p.socketPath(), {}, &error)) << error.toStdString();
    cy.setUser("ann");
    EXPECT_TRUE(cy.logOnUser());

    // Both clients must be back on the new server before their names are looked at. They retry at
    // intervals, hence the longer limit.
    ASSERT_TRUE(waitFor([&] { return annBack.count() >= 1 && bobBack.count() >= 1; }, 20000));
    EXPECT_EQ(bob.User(), "bob");
    // ann's connection is back but her log-on is not, because cy holds the name. The "ann" in the
    // final list is cy.
    EXPECT_TRUE(ann.User().isEmpty());
    bool refused = false;
    // Other errors may have been signalled while the server was away, so it is enough that one of
    // them is the refusal.
    for (const auto& e : annErrors)
        refused = refused || e[0].toString() == kDual;
    EXPECT_TRUE(refused);
    EXPECT_EQ(sorted(cy.getAllUsers().split(' ')), QStringList({"ann", "bob"}));

    ASSERT_TRUE(daemon->stop());
    EXPECT_FALSE(p.userLog().contains("ann-secret-1"));
    // The fixed port must not stay in the shared settings; the next test's daemon should again get
    // a free one.
    p.writeSettings("127.0.0.1:0");
}

TEST(PresenceService, TwoWorkstationProcessesOnOneAccount)
{
    ensureApp();
    Practice& p = practice();
    ASSERT_TRUE(p.ok);
    // Declared before the clients, so at the end of the test they are destroyed first and the
    // daemon after them.
    Daemon daemon;
    ASSERT_TRUE(daemon.start(p)) << daemon.status.toStdString();
    const QString address = "tls:localhost:" + QString::number(daemon.tlsPort());

    ClientProcess first, second;
    ASSERT_TRUE(first.start(p, address, "ws1"));
    ASSERT_TRUE(second.start(p, address, "ws3"));
    first.send("user drtest");
    first.send("logon");
    ASSERT_TRUE(first.expect("logOnUser=True")) << first.out.toStdString();
    // The account's name in any capitals is the same account: refused alike.
    for (const QString& spelling : {"drtest", "DRTEST", "DrTest"}) {
        // Every round expects the same two lines, so the output of the round before must go first
        // or it would pass for the new answer.
        second.out.clear();
        second.send("user " + spelling);
        second.send("logon");
        EXPECT_TRUE(second.expect("event SystemError " + kDual)) << spelling.toStdString() << second.out.toStdString();
        EXPECT_TRUE(second.expect("logOnUser=False")) << spelling.toStdString() << second.out.toStdString();
    }
    EXPECT_TRUE(p.userLog().contains(" User DRTEST attempted dual log on.\r\n")) << p.userLog().toStdString();
    // The first ends: the name is free, and the second logs on.
    first.send("quit");
    // Waiting for the process to end makes sure its connection is closed before the second client
    // asks for the name.
    ASSERT_TRUE(first.process.waitForFinished(5000));
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process.exitCode(), 0);
    second.send("user DRTEST");
    second.send("logon");
    // Since the last clearing, out holds only answers of False, so a True can come only from this
    // log-on.
    EXPECT_TRUE(second.expect("logOnUser=True")) << second.out.toStdString();
    second.send("list");
    EXPECT_TRUE(second.expect("getAllUsers=DRTEST")) << second.out.toStdString();
    EXPECT_TRUE(daemon.stop());
}

TEST(PresenceService, StartRefusalsNameTheirCause)
{
    ensureApp();
    Practice& p = practice();
    ASSERT_TRUE(p.ok);
    QTemporaryDir tmp;
    const QString loose = tmp.path() + "/server.key";
    ASSERT_TRUE(QFile::copy(p.certs + "/server.key", loose));
    // Only the copy is made readable to others. The practice's own key keeps its permissions for
    // the other tests.
    QFile::setPermissions(loose, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QDir().mkpath(tmp.path() + "/open");
    QFile::setPermissions(tmp.path() + "/open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther);
    struct Case {
        const char* what;
        QString key, value, named;
    };
    // Each case changes one setting and gives the text the error must contain. For the socket that
    // is its folder, because the folder's permissions are the reason for the refusal.
    const QList<Case> cases = {
        {"world-readable key", "KeyFile", loose, loose},
        {"missing certificate", "CertificateFile", tmp.path() + "/none.crt", tmp.path() + "/none.crt"},
        {"socket folder open to all", "LocalSocket", tmp.path() + "/open/p.sock", tmp.path() + "/open"},
    };
    for (const Case& c : cases) {
        // Starting from working settings each time means that the changed value is the only cause
        // a refusal can have.
        p.writeSettings("127.0.0.1:0");
        {
            // The inner block ends the QSettings object, which writes the file before the daemon
            // reads it.
            QSettings s(p.settingsFile, QSettings::IniFormat);
            s.setValue("scrivpresence/" + c.key, c.value);
        }
        QProcess d;
        d.setProcessEnvironment(p.environment());
        d.setWorkingDirectory(p.work);
        d.start(SCRIV_PRESENCE_DAEMON, {"--foreground"});
        // The daemon has to end by itself here; one that accepted the bad setting would run on and
        // fail this check.
        ASSERT_TRUE(d.waitForFinished(10000)) << c.what;
        EXPECT_EQ(d.exitStatus(), QProcess::NormalExit) << c.what;
        // A refusal is an orderly exit with code 1, which the line above tells apart from a crash.
        EXPECT_EQ(d.exitCode(), 1) << c.what;
        const QString err = QString::fromLocal8Bit(d.readAllStandardError());
        EXPECT_TRUE(err.contains(c.named)) << c.what << ": " << err.toStdString();
        EXPECT_FALSE(err.contains("listening on")) << c.what;
    }
    // The last case left a refused socket path in the shared settings, so the usual ones are
    // written back.
    p.writeSettings("127.0.0.1:0");
}

TEST(PresenceService, UnitFilesVerify)
{
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    QTemporaryDir tmp;
    // The empty name stands for the units in the top folder, the other for those in its "user"
    // subfolder. The two sets have the same file names, so each gets a folder of its own.
    for (const QString& sub : {QString(), QString("user")}) {
        const QString from = QString(SCRIV_PRESENCE_UNITS) + (sub.isEmpty() ? "" : "/" + sub);
        const QString to = tmp.path() + "/" + (sub.isEmpty() ? "system" : sub);
        QDir().mkpath(to);
        QStringList units;
        for (const QString& name : {"scrivpresence.service", "scrivpresence.socket"}) {
            QFile in(from + "/" + name);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << in.fileName().toStdString();
            // systemd-analyze also checks that the program in ExecStart exists, and the installed
            // path need not exist on a build machine. The whole line is replaced, in the copy
            // only, so any arguments on it are not part of this check.
            QString text = QString::fromUtf8(in.readAll());
            // The installed path of the program is this build's.
            text.replace(QRegularExpression("^ExecStart=.*$", QRegularExpression::MultilineOption),
                         "ExecStart=" + QString(SCRIV_PRESENCE_DAEMON));
            QFile out(to + "/" + name);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text.toUtf8());
            // The file is closed when out goes out of scope at the end of the round, so its text
            // is on disk before the tool reads it.
            units << out.fileName();
        }
        QProcess v;
        // Errors and normal output are read as one stream, so the failure message below carries
        // all that the tool said.
        v.setProcessChannelMode(QProcess::MergedChannels);
        v.start(analyze, QStringList{"verify"} + units);
        ASSERT_TRUE(v.waitForFinished(60000));
        EXPECT_EQ(v.exitCode(), 0) << sub.toStdString() << ": " << v.readAll().toStdString();
    }
}
