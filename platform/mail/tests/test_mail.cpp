// The MIME builder's bytes and SMTP delivery against a loopback server.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTcpServer>
#include <QTimeZone>

#include "MimeMessage.h"
#include "SmtpClient.h"
#include "SmtpTestServer.h"

using namespace mail;

namespace {

// Builds the two-part message used by the format and delivery tests: an uuencoded file, then a
// text part. The sender and subject hold letters outside ASCII, to bring out encoded words.
MimeMessage attachmentMessage(const QByteArray& fileBytes)
{
    MimeMessage m;
    // A fixed offset keeps the expected "-0500" independent of the machine's own time zone.
    m.date = QDateTime(QDate(2024, 3, 5), QTime(14, 3, 0), QTimeZone(-5 * 3600));
    m.from = "Dr. Müller <doc@practice.test>";
    m.replyTo = "doc@practice.test";
    m.to = "contact@clinic.test";
    m.subject = "Medical Report on Zoë Smith";
    m.boundary = "12345_boundary";
    MimePart a;
    a.type = "application/x-uuencode";
    a.parameters = "name=\"K1.html\"";
    a.encoding = "x-uuencode";
    a.disposition = "attachment; filename=\"K1.html\"";
    a.content = fileBytes;
    a.fileName = "K1.html";
    MimePart t;
    t.type = "text/plain";
    t.parameters = "charset=us-ascii";
    t.encoding = "7bit";
    // The bare line feed is deliberate: the test below expects it to come out as CR LF.
    t.content = "Attached please find a medical report.\nLine two.";
    m.parts << a << t;
    return m;
}

}  // namespace

TEST(MimeMessage, HeadersPartsAndEncodings)
{
    // 300 bytes cover every byte value once and then 0 to 43 again. At 45 bytes a line that makes
    // six full lines and a last one of 30, so the short final line is exercised too.
    QByteArray file;
    for (int i = 0; i < 300; ++i)
        file += char(i % 256);
    const QByteArray bytes = attachmentMessage(file).toBytes();
    // Latin-1 maps each byte to one character, so nothing is lost when the raw bytes are searched
    // as text.
    const QString text = QString::fromLatin1(bytes);
    EXPECT_TRUE(bytes.startsWith("Date: Tue, 05 Mar 2024 14:03:00 -0500\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nFrom: =?UTF-8?B?" + QString::fromLatin1(QString("Dr. Müller").toUtf8().toBase64()) +
                              "?= <doc@practice.test>\r\n"));
    EXPECT_TRUE(text.contains("\r\nReply-To: doc@practice.test\r\n"));
    EXPECT_TRUE(text.contains("\r\nSubject: =?UTF-8?B?"));
    EXPECT_TRUE(text.contains("\r\nMIME-Version: 1.0\r\n"));
    // Only the shape is checked, one @ between angle brackets.
    EXPECT_TRUE(QRegularExpression("\r\nMessage-ID: <[^>@]+@[^>]+>\r\n").match(text).hasMatch());
    EXPECT_TRUE(text.contains("Content-Type: multipart/mixed; boundary=12345_boundary\r\n"));
    const int first = int(text.indexOf("--12345_boundary\r\nContent-Type: application/x-uuencode; name=\"K1.html\"\r\n"
                                       "Content-Transfer-Encoding: x-uuencode\r\n"
                                       "Content-Disposition: attachment; filename=\"K1.html\"\r\n\r\nbegin 644 K1.html\r\n"));
    const int second = int(text.indexOf("--12345_boundary\r\nContent-Type: text/plain; charset=us-ascii\r\n"
                                        "Content-Transfer-Encoding: 7bit\r\n\r\nAttached please find a medical report.\r\n"
                                        "Line two.\r\n"));
    // A missing part gives -1, so these two checks prove presence as well as order.
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    EXPECT_TRUE(bytes.endsWith("\r\n--12345_boundary--\r\n"));
    // The slice runs on past the block into the text part, so uudecode must stop at the "end" line
    // to return just the file.
    EXPECT_EQ(MimeMessage::uudecode(bytes.mid(bytes.indexOf("begin 644"))), file);
    // No bare line feed anywhere.
    EXPECT_FALSE(QRegularExpression("[^\r]\n").match(text).hasMatch());
}

// Covers the body without parts. In UTF-8 ö is C3 B6 and ß is C3 9F, and a literal equals sign
// must become =3D because it starts an escape. The line feed must become CR LF, while the ASCII
// subject stays as typed.
TEST(MimeMessage, PlainBodyAsQuotedPrintableWhenNotAscii)
{
    MimeMessage m;
    m.from = "A <a@b.test>";
    m.to = "c@d.test";
    m.subject = "Report";
    m.body = "Größe: 1,80 m\nok = fine";
    const QByteArray bytes = m.toBytes();
    EXPECT_TRUE(bytes.contains("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"));
    EXPECT_TRUE(bytes.contains("\r\n\r\nGr=C3=B6=C3=9Fe: 1,80 m\r\nok =3D fine\r\n"));
    EXPECT_TRUE(bytes.contains("Subject: Report\r\n"));
}

// A control character in any header value (a name typed with a line break, a
// pasted tab or escape) never reaches the header block raw: no forged header
// line, every value on its own line.
TEST(MimeMessage, NoHeaderCarriesARawControlCharacter)
{
    struct Case {
        const char* name;
        QString from, to, replyTo, subject;
        bool multipart;
    };
    // Would add a Bcc line of its own if the break were written out unchanged.
    const QString forged = "Lee\r\nBcc: victim@evil.test";
    const QList<Case> cases = {
        {"CR LF in the subject", "A <a@b.test>", "c@d.test", "a@b.test", "Medical Report on Ann " + forged, false},
        {"bare LF in the subject, multipart", "A <a@b.test>", "c@d.test", "", "Report\nX-Evil: 1", true},
        {"bare CR and not ASCII", "A <a@b.test>", "c@d.test", "", QString::fromUtf8("Zoë\rBcc: v@e.test"), false},
        {"sender name", "Dr. " + forged + " <a@b.test>", "c@d.test", "a@b.test", "S", false},
        {"recipient without a name", "A <a@b.test>", "c@d.test\r\nBcc: v@e.test", "", "S", false},
        {"reply address", "A <a@b.test>", "c@d.test", "a@b.test\nBcc: v@e.test", "S", true},
        {"tab, NUL, escape", "A <a@b.test>", "c@d.test", "", QString("a\tb") + QChar(0) + "c\x1b[0m", false},
    };
    for (const Case& c : cases) {
        MimeMessage m;
        m.date = QDateTime(QDate(2024, 3, 5), QTime(14, 3));
        m.from = c.from;
        m.to = c.to;
        m.replyTo = c.replyTo;
        m.subject = c.subject;
        m.body = "Body line.\r\n";
        if (c.multipart) {
            m.boundary = "7_boundary";
            MimePart t;
            t.type = "text/plain";
            t.encoding = "7bit";
            t.content = "Attached.";
            m.parts << t;
        }
        const QByteArray bytes = m.toBytes();
        // Keeps the CR LF of the last header line but not the blank line after it. Without any
        // blank line indexOf gives -1, head shrinks to one byte and the CR check below fails.
        const QByteArray head = bytes.left(bytes.indexOf("\r\n\r\n") + 2);
        QStringList names;
        for (const QByteArray& line : head.split('\n')) {
            // The split leaves an empty piece after the last line feed.
            if (line.isEmpty())
                continue;
            ASSERT_TRUE(line.endsWith('\r')) << c.name;
            const QByteArray l = line.chopped(1);
            // The cast matters where char is signed: a byte of 128 or more would be negative and
            // wrongly count as below 32.
            for (char ch : l)
                EXPECT_FALSE(static_cast<unsigned char>(ch) < 32 || ch == 127) << c.name << ": " << l.toStdString();
            // A line without a colon is added whole, so a stray line also shows up in the
            // comparison below.
            names << QString::fromLatin1(l.left(l.indexOf(':')));
        }
        // Comparing the full list in order catches an added, lost or moved header, not just the
        // forged names used here.
        QStringList expected = {"Date", "From", "Reply-To", "To", "Subject", "MIME-Version", "Message-ID", "Content-Type",
                                "Content-Transfer-Encoding"};
        if (c.replyTo.isEmpty())
            expected.removeAll("Reply-To");
        // In a multipart message the encoding is stated in each part's own header, after the blank
        // line that ends head.
        if (c.multipart)
            expected.removeAll("Content-Transfer-Encoding");
        EXPECT_EQ(names.join(',').toStdString(), expected.join(',').toStdString()) << c.name;
    }
}

class SmtpDelivery : public ::testing::Test {
protected:
    // Matches the server's default login and trusts its own certificate, so a test changes just
    // the one setting it wants to fail.
    SmtpSettings settings(const smtptest::SmtpTestServer& s, bool startTls = true)
    {
        SmtpSettings st;
        st.server = "127.0.0.1";
        st.port = s.port();
        st.security = startTls ? Security::StartTls : Security::Tls;
        st.user = "doc";
        st.password = "secret";
        st.caFile = s.certFile();
        st.timeoutSeconds = 10;
        return st;
    }
};

// Each round starts its own server with an empty out directory, so exactly one message is
// expected. The stored file must equal the sent bytes, which shows that neither transfer mode
// alters the message.
TEST_F(SmtpDelivery, StartTlsAndTlsDeliverTheExactBytes)
{
    for (bool startTls : {true, false}) {
        smtptest::SmtpTestServer server(startTls);
        ASSERT_TRUE(server.ok()) << server.problem().toStdString();
        const QByteArray bytes = attachmentMessage("file bytes\n.\nend").toBytes();
        SmtpClient c;
        const SendResult r = c.send(settings(server, startTls), "doc@practice.test", {"contact@clinic.test"}, bytes);
        ASSERT_TRUE(r.ok()) << r.description.toStdString();
        ASSERT_EQ(server.messages().size(), 1);
        EXPECT_EQ(server.message(0), bytes);
    }
}

// Runs each kind of failure against one server and checks at the end that none of them delivered
// anything.
TEST_F(SmtpDelivery, FailuresAreClassedAndNeverShowThePassword)
{
    smtptest::SmtpTestServer server;
    ASSERT_TRUE(server.ok()) << server.problem().toStdString();
    const QByteArray bytes = attachmentMessage("x").toBytes();
    SmtpClient c;

    SmtpSettings wrong = settings(server);
    wrong.password = "wrong-pass-word";
    SendResult r = c.send(wrong, "doc@practice.test", {"contact@clinic.test"}, bytes);
    EXPECT_FALSE(r.ok());
    // A refused login falls in send()'s default case, which counts the server as having answered.
    EXPECT_TRUE(r.afterConnect);
    EXPECT_FALSE(r.description.contains("wrong-pass-word"));
    EXPECT_TRUE(r.description.contains("535") || r.description.contains("Login denied")) << r.description.toStdString();

    // The server refuses this recipient for good with a 550, and the number must reach the
    // description.
    r = c.send(settings(server), "doc@practice.test", {"refuse@clinic.test"}, bytes);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.description.contains("550")) << r.description.toStdString();

    // Here the refusal is a 4xx reply, the only kind that is classed as worth another try.
    r = c.send(settings(server), "doc@practice.test", {"later@clinic.test"}, bytes);
    EXPECT_EQ(r.code, TemporaryRefusal) << r.description.toStdString();

    // The system's bundle does not hold the test certificate, so the transfer ends at certificate
    // verification, which is classed as before connect.
    SmtpSettings untrusted = settings(server);
    untrusted.caFile = "/etc/ssl/certs/ca-certificates.crt";
    r = c.send(untrusted, "doc@practice.test", {"contact@clinic.test"}, bytes);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.afterConnect);

    SmtpSettings nowhere = settings(server);
    // The .invalid top-level domain is reserved and never resolves.
    nowhere.server = "mail.scrivana.invalid";
    r = c.send(nowhere, "doc@practice.test", {"contact@clinic.test"}, bytes);
    EXPECT_EQ(r.code, HostNotFound) << r.description.toStdString();

    // Listening without a port number lets the system pick a free one; closing the probe then
    // leaves a port where a connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int closed = probe.serverPort();
    probe.close();
    SmtpSettings closedPort = settings(server);
    closedPort.port = closed;
    r = c.send(closedPort, "doc@practice.test", {"contact@clinic.test"}, bytes);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.afterConnect);
    EXPECT_EQ(server.messages().size(), 0);
}
