// The remoting layer against real sockets on this machine: a local socket and
// TLS on loopback, with certificates made by the practice CA script.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "RemotingClient.h"
#include "RemotingServer.h"
#include "rep_RemotingProbe_merged.h"
#include "BuildPaths.h"

using namespace platform::remoting;

namespace {

// The remoted object of these tests. It publishes the identity the server found as its peer
// property, so that a client can read back how it was recognised.
class Probe : public RemotingProbeSimpleSource {
public:
    explicit Probe(const QString& peer) { setPeer(peer); }
    QString echo(QString text) override
    {
        // Emitted before the return, so the event is sent ahead of the reply; the first test
        // checks that order.
        emit echoed(text);
        return text;
    }
};

// Creates the application once for the whole process, or reuses one that exists. The arguments are
// static because QCoreApplication keeps referring to them after its constructor.
QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "test_remoting";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = QCoreApplication::instance() ? QCoreApplication::instance()
                                                               : new QCoreApplication(argc, argv);
    return a;
}

// Runs the practice CA script with an argument vector.
bool practiceCa(const QStringList& args)
{
    QProcess p;
    // The script's error output goes straight to the test's own, where a failure can be read.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(SCRIV_PRACTICE_CA_SCRIPT, args);
    // A script that cannot start, runs longer than 60 seconds, crashes or returns a non-zero code
    // counts as failed.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs openssl with an argument vector in a folder.
bool openssl(const QString& folder, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start("openssl", args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A workstation certificate of the practice CA that expired in 2020.
bool makeExpired(const QString& d)
{
    // The "openssl ca" command is used because it accepts explicit start and end dates, but it
    // needs a configuration, a database and a serial file. The relative names in the configuration
    // work because openssl runs with d as its working folder.
    QFile cnf(d + "/expired.cnf");
    if (!cnf.open(QIODevice::WriteOnly))
        return false;
    cnf.write("[ca]\ndefault_ca = practice\n[practice]\ndatabase = index.txt\nnew_certs_dir = .\n"
              "serial = serial\ndefault_md = sha256\npolicy = any\n[any]\ncommonName = supplied\n");
    cnf.close();
    // An empty database means that no certificate has been issued yet.
    QFile(d + "/index.txt").open(QIODevice::WriteOnly);
    QFile serial(d + "/serial");
    if (!serial.open(QIODevice::WriteOnly))
        return false;
    serial.write("1000\n");
    serial.close();
    // Makes a key, a request and the signed certificate in that order, stopping at the first
    // failure. The certificate is valid from 1 January to 1 February 2020. The practice CA itself
    // signs it, so the dates are what is wrong with it.
    return openssl(d, {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "expired.key"}) &&
           QFile::setPermissions(d + "/expired.key", QFile::ReadOwner | QFile::WriteOwner) &&
           openssl(d, {"req", "-new", "-key", "expired.key", "-subj", "/CN=expired", "-out", "expired.csr"}) &&
           openssl(d, {"ca", "-batch", "-config", "expired.cnf", "-cert", "ca.crt", "-keyfile", "ca.key", "-startdate",
                       "20200101000000Z", "-enddate", "20200201000000Z", "-in", "expired.csr", "-out", "expired.crt"});
}

// The certificates shared by the TLS tests, made in temporary folders that are removed with this
// object. A constructor cannot return failure, so ok holds the result and the tests assert it
// first.
struct Certificates {
    QTemporaryDir dir;
    QTemporaryDir other;  // a second CA
    bool ok = false;
    Certificates()
    {
        ok = practiceCa({"ca", dir.path()}) &&
             practiceCa({"server", dir.path(), "server", "localhost", "127.0.0.1"}) &&
             practiceCa({"server", dir.path(), "nameonly", "localhost"}) &&
             practiceCa({"workstation", dir.path(), "ws1"}) && practiceCa({"ca", other.path()}) &&
             practiceCa({"workstation", other.path(), "stranger"}) && makeExpired(dir.path());
    }
    // Builds the three paths from one folder: "ws1" gives ws1.crt, ws1.key and the ca.crt beside
    // them.
    TlsFiles files(const QString& name, bool otherCa = false) const
    {
        const QString d = otherCa ? other.path() : dir.path();
        return {d + "/" + name + ".crt", d + "/" + name + ".key", d + "/ca.crt"};
    }
};

// Built on the first call and then shared, so the script and openssl run once per test process.
Certificates& certs()
{
    static Certificates c;
    return c;
}

// Makes a Probe for each connection. If made is given, it collects guarded pointers that turn null
// when the server deletes the object, which is how a test sees the release. The list must outlive
// the server that calls the factory.
RemotingServer::SourceFactory probeFactory(QList<QPointer<QObject>>* made = nullptr)
{
    return [made](const PeerInfo& peer, QRemoteObjectHostBase* host) -> QObject* {
        auto* p = new Probe(peer.identity);
        host->enableRemoting(p);
        if (made)
            *made << p;
        return p;
    };
}

RemotingClient::ReplicaFactory probeReplica()
{
    return [](QRemoteObjectNode* node) -> QRemoteObjectReplica* { return node->acquire<RemotingProbeReplica>(); };
}

// Polls every 20 ms with qWait, which keeps the event loop running. Client and server share this
// thread, so a plain sleep would stall both. The condition is tested once more at the end, so one
// that came true in the last interval still counts.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

}  // namespace

TEST(Remoting, LocalSocketServesOneObjectPerConnectionAndReleasesItWithTheConnection)
{
    app();
    QTemporaryDir tmp;
    // Declared before the server, so that it is destroyed after it.
    QList<QPointer<QObject>> made;
    RemotingServer server(probeFactory(&made));
    QString error;
    // The "run" folder does not exist yet, so listenLocal has to make it with its own permissions.
    const QString path = tmp.path() + "/run/probe.sock";
    ASSERT_TRUE(server.listenLocal(path, &error)) << error.toStdString();
    EXPECT_EQ(QFile(tmp.path() + "/run").permissions() & (QFile::ReadOther | QFile::ExeOther), 0);

    RemotingClient a(probeReplica()), b(probeReplica());
    ASSERT_TRUE(a.setAddress("local:" + path, {}, &error));
    ASSERT_TRUE(b.setAddress("local:" + path, {}, &error));
    a.start();
    b.start();
    ASSERT_TRUE(a.waitUntilReady(5000)) << a.lastError().toStdString();
    ASSERT_TRUE(b.waitUntilReady(5000)) << b.lastError().toStdString();
    EXPECT_EQ(server.connectionCount(), 2);
    // An assertion that stops the test, because both entries are indexed below.
    ASSERT_EQ(made.size(), 2);

    auto* ra = static_cast<RemotingProbeReplica*>(a.replica());
    // Both ends are this same process, so the server must report the test's own user id.
    EXPECT_EQ(ra->peer(), "uid:" + QString::number(::getuid()));
    QSignalSpy echoed(ra, &RemotingProbeReplica::echoed);
    auto reply = ra->echo("hello");
    ASSERT_TRUE(reply.waitForFinished(5000));
    EXPECT_EQ(reply.returnValue(), "hello");
    // The event arrived before the reply of the call that raised it.
    EXPECT_EQ(echoed.count(), 1);

    // made[0] is taken to be a's object, as a was started first. Its release must leave the object
    // of b alone.
    a.stop();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1; }));
    EXPECT_TRUE(waitFor([&] { return made[0].isNull(); }));
    EXPECT_FALSE(made[1].isNull());
}

TEST(Remoting, LocalSocketFolderThatEveryoneMayEnterIsRefused)
{
    app();
    QTemporaryDir tmp;
    QDir().mkpath(tmp.path() + "/open");
    // The mode is 0705: the owner has full access and others may read and enter, with no group
    // bits to blame for the refusal.
    QFile::setPermissions(tmp.path() + "/open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther);
    RemotingServer server(probeFactory());
    QString error;
    EXPECT_FALSE(server.listenLocal(tmp.path() + "/open/probe.sock", &error));
    EXPECT_TRUE(error.contains(tmp.path() + "/open")) << error.toStdString();
}

TEST(Remoting, ClientReconnectsWithGrowingWaitsAndComesBackWhenTheServerDoes)
{
    app();
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/s/probe.sock";
    RemotingClient client(probeReplica());
    QString error;
    ASSERT_TRUE(client.setAddress("local:" + path, {}, &error));
    QSignalSpy lost(&client, &RemotingClient::lost);
    client.start();
    // Nobody listens: each attempt fails and the wait doubles.
    ASSERT_TRUE(waitFor([&] { return lost.count() >= 2; }, 4000));
    // Two losses have to lift the next wait to at least 4000 ms.
    EXPECT_GE(client.nextDelayMs(), 4000);
    // Held by pointer so that the test can destroy the server midway and start another on the same
    // path.
    auto server = std::make_unique<RemotingServer>(probeFactory());
    ASSERT_TRUE(server->listenLocal(path, &error)) << error.toStdString();
    // The limit leaves room for a wait that was already running when the server appeared.
    ASSERT_TRUE(client.waitUntilReady(6000));
    // A successful connection sets the wait back to its first value.
    EXPECT_EQ(client.nextDelayMs(), RemotingClient::kFirstDelayMs);
    // The server goes away: the replica is lost and comes back with a new server.
    server.reset();
    ASSERT_TRUE(waitFor([&] { return !client.isReady(); }));
    server = std::make_unique<RemotingServer>(probeFactory());
    ASSERT_TRUE(server->listenLocal(path, &error)) << error.toStdString();
    EXPECT_TRUE(client.waitUntilReady(6000));
}

TEST(Remoting, TlsConnectionWithWorkstationCertificate)
{
    app();
    ASSERT_TRUE(certs().ok);
    RemotingServer server(probeFactory());
    QString error;
    // Port 0 lets the system pick a free port, so the test cannot clash with a service on this
    // machine. The real port is then read from tlsPort.
    ASSERT_TRUE(server.listenTls("127.0.0.1:0", certs().files("server"), &error)) << error.toStdString();
    ASSERT_GT(server.tlsPort(), 0);
    EXPECT_EQ(server.addresses().value(0), "tls:127.0.0.1:" + QString::number(server.tlsPort()));
    RemotingClient client(probeReplica());
    ASSERT_TRUE(client.setAddress("tls:127.0.0.1:" + QString::number(server.tlsPort()), certs().files("ws1"), &error))
        << error.toStdString();
    client.start();
    ASSERT_TRUE(client.waitUntilReady(5000)) << client.lastError().toStdString();
    auto* r = static_cast<RemotingProbeReplica*>(client.replica());
    // The identity is the common name of the client's certificate, not anything the client states
    // about itself.
    EXPECT_EQ(r->peer(), "cert:ws1");
    auto reply = r->echo("over tls");
    ASSERT_TRUE(reply.waitForFinished(5000));
    EXPECT_EQ(reply.returnValue(), "over tls");
}

TEST(Remoting, TlsRefusals)
{
    app();
    ASSERT_TRUE(certs().ok);
    RemotingServer server(probeFactory());
    QString error;
    ASSERT_TRUE(server.listenTls("127.0.0.1:0", certs().files("nameonly"), &error)) << error.toStdString();
    const QString port = QString::number(server.tlsPort());

    struct Case {
        const char* what;
        QString address;
        TlsFiles files;
    };
    // Each case has one thing wrong: the host name, the CA that signed the client, or the CA the
    // client trusts. The rest is valid, so a refusal points to that one check.
    const QList<Case> cases = {
        // The server's certificate names "localhost" only.
        {"wrong host", "tls:127.0.0.1:" + port, certs().files("ws1")},
        {"workstation of another CA", "tls:localhost:" + port,
         {certs().other.path() + "/stranger.crt", certs().other.path() + "/stranger.key", certs().dir.path() + "/ca.crt"}},
        {"client trusting another CA only", "tls:localhost:" + port,
         {certs().dir.path() + "/ws1.crt", certs().dir.path() + "/ws1.key", certs().other.path() + "/ca.crt"}},
    };
    for (const Case& c : cases) {
        RemotingClient client(probeReplica());
        ASSERT_TRUE(client.setAddress(c.address, c.files, &error)) << c.what << ": " << error.toStdString();
        // The spies are set up before start, so that no early signal is missed.
        QSignalSpy ready(&client, &RemotingClient::ready);
        QSignalSpy lost(&client, &RemotingClient::lost);
        client.start();
        // The refusal ends the attempt: it is lost, never ready.
        EXPECT_TRUE(waitFor([&] { return lost.count() >= 1; }, 6000)) << c.what;
        // Counting the signal also catches a client that was ready for a moment and then lost,
        // which isReady alone would not show.
        EXPECT_EQ(ready.count(), 0) << c.what;
        EXPECT_FALSE(client.isReady()) << c.what;
        client.stop();
        EXPECT_EQ(server.connectionCount(), 0) << c.what;
    }

    // The control: the same server takes a proper workstation by its name.
    {
        // Without this, a server that refuses everybody would pass the cases above.
        RemotingClient client(probeReplica());
        ASSERT_TRUE(client.setAddress("tls:localhost:" + port, certs().files("ws1"), &error));
        client.start();
        EXPECT_TRUE(client.waitUntilReady(5000)) << client.lastError().toStdString();
    }

    // No client certificate: the handshake fails on the server's side.
    {
        // A bare socket is used to leave out the client certificate. It trusts the practice CA, so
        // its own side accepts the server and the refusal has to come from there.
        QSslSocket s;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(QSslCertificate::fromPath(certs().dir.path() + "/ca.crt"));
        s.setSslConfiguration(conf);
        s.connectToHostEncrypted("localhost", server.tlsPort());
        // The result is not checked, since either outcome is allowed; only the closed state below
        // counts.
        s.waitForEncrypted(3000);
        // TLS 1.3 may finish the client's side before the server refuses; either way it ends.
        waitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 3000);
        EXPECT_EQ(s.state(), QAbstractSocket::UnconnectedState);
        EXPECT_EQ(server.connectionCount(), 0);
    }
    // Plain TCP: no session is ever made, and the socket is closed.
    {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", server.tlsPort());
        ASSERT_TRUE(s.waitForConnected(3000));
        s.write("QtRO plain bytes\n");
        s.flush();
        // The 3 seconds are well below the server's 10-second handshake limit, so the socket must
        // be closed because these bytes are no TLS, not because the timer ran out.
        waitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 3000);
        EXPECT_EQ(s.state(), QAbstractSocket::UnconnectedState);
        EXPECT_EQ(server.connectionCount(), 0);
    }
}

TEST(Remoting, CertificateFilesAreCheckedBeforeUse)
{
    ASSERT_TRUE(certs().ok);
    QTemporaryDir tmp;
    const QString loose = tmp.path() + "/loose.key";
    // A copy is loosened, because the shared ws1.key must stay usable for the other tests.
    ASSERT_TRUE(QFile::copy(certs().dir.path() + "/ws1.key", loose));
    QFile::setPermissions(loose, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    struct Case {
        const char* what;
        TlsFiles files;
        QString named;
    };
    const QString d = certs().dir.path();
    // Each case swaps in one unsuitable file, and named is the path that the message has to
    // mention.
    const QList<Case> cases = {
        {"world-readable key", {d + "/ws1.crt", loose, d + "/ca.crt"}, loose},
        {"missing certificate", {d + "/none.crt", d + "/ws1.key", d + "/ca.crt"}, d + "/none.crt"},
        {"key file in place of the certificate", {d + "/ws1.key", d + "/ws1.key", d + "/ca.crt"}, d + "/ws1.key"},
        {"missing CA", {d + "/ws1.crt", d + "/ws1.key", d + "/noca.crt"}, d + "/noca.crt"},
        {"certificate in place of the key", {d + "/ws1.crt", d + "/ws1.crt", d + "/ca.crt"}, d + "/ws1.crt"},
        {"expired certificate", {d + "/expired.crt", d + "/expired.key", d + "/ca.crt"}, d + "/expired.crt"},
    };
    for (const Case& c : cases) {
        QSslConfiguration conf;
        QString error;
        EXPECT_FALSE(loadTlsConfiguration(c.files, conf, &error)) << c.what;
        EXPECT_TRUE(error.contains(c.named)) << c.what << ": " << error.toStdString();
        // The path alone does not show which check refused the file, so for these two cases the
        // reason is tested as well.
        if (QString(c.what).contains("expired"))
            EXPECT_TRUE(error.contains("has expired")) << error.toStdString();
        if (QString(c.what).contains("readable"))
            EXPECT_TRUE(error.contains("chmod 600")) << error.toStdString();
    }
    // The same loader must accept a proper set, or the refusals above would prove nothing.
    QSslConfiguration conf;
    QString error;
    ASSERT_TRUE(loadTlsConfiguration(certs().files("ws1"), conf, &error)) << error.toStdString();
    // Exactly one CA shows that the practice's own has replaced the system's list instead of
    // joining it.
    EXPECT_EQ(conf.caCertificates().size(), 1);
    EXPECT_EQ(conf.protocol(), QSsl::TlsV1_2OrLater);
    EXPECT_EQ(conf.peerVerifyMode(), QSslSocket::VerifyPeer);
}
