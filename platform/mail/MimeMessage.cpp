/*
 * Builds a mail message as bytes and holds the small encoders it needs, with uudecode and
 * bareAddress for the way back. toBytes writes the header lines first, then either the single body
 * or the parts between boundary lines. Header values go through one function that blanks control
 * characters, so a value cannot start a line of its own. Text has its line ends made CR LF before
 * it is encoded, and the encoding depends on whether it is plain ASCII.
 */
#include "MimeMessage.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace mail {

namespace {

// Tab, CR and LF count as plain text; other control characters and 127 do not, so a text holding
// them is sent as quoted-printable. An empty text is ASCII.
bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 126 || (c.unicode() < 32 && c != '\r' && c != '\n' && c != '\t'))
            return false;
    return true;
}

// A header value never carries a raw control character: a CR or LF inside one
// (a name typed with a line break) would begin a header line of its own, so
// each becomes a blank.
QString headerText(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char(' ');
    return out;
}

// Does for finished bytes what headerText does for characters. The cast matters where char is
// signed: UTF-8 bytes from 0x80 up would be negative and turn into blanks.
QByteArray headerBytes(const QByteArray& v)
{
    QByteArray out = v;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = ' ';
    return out;
}

// Lines of a text joined with CR LF whatever they ended with.
QByteArray crlfLines(const QByteArray& text)
{
    QByteArray out;
    // The extra fortieth is only room for added CRs; the array still grows if there are more.
    out.reserve(text.size() + text.size() / 40);
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // A CR takes a following LF with it, so CR LF stays one line end, while a lone CR or a
        // lone LF becomes a full pair.
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text.at(i + 1) == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

void header(QByteArray& out, const char* name, const QByteArray& value)
{
    out += name;
    out += ": ";
    out += headerBytes(value);
    out += "\r\n";
}

// Splits "name <address>" and encodes only the name: "Büro <a@b>" becomes "=?UTF-8?B?QsO8cm8=?=
// <a@b>". Text without a closing bracketed address is passed on whole.
QByteArray addressHeader(const QString& text)
{
    // Only the display name may need encoding; the address stays as it is.
    static const QRegularExpression re("^\\s*(.*?)\\s*<([^>]*)>\\s*$");
    const auto m = re.match(text);
    if (!m.hasMatch())
        return text.toUtf8();
    const QString name = m.captured(1);
    if (name.isEmpty())
        return "<" + m.captured(2).toUtf8() + ">";
    return MimeMessage::headerWord(name) + " <" + m.captured(2).toUtf8() + ">";
}

}  // namespace

// The C locale keeps day and month names English whatever the user's language. The offset is split
// without its sign: -12600 seconds are 210 minutes, giving "-0330".
QByteArray MimeMessage::rfc2822Date(const QDateTime& t)
{
    const QLocale c = QLocale::c();
    const int offset = t.offsetFromUtc();
    const int a = std::abs(offset) / 60;
    const QString zone = QString("%1%2%3").arg(offset < 0 ? '-' : '+').arg(a / 60, 2, 10, QChar('0')).arg(a % 60, 2, 10, QChar('0'));
    return (c.toString(t, "ddd, dd MMM yyyy HH:mm:ss") + " " + zone).toLatin1();
}

// Control characters are blanked before the ASCII test, so they alone never cause a word to be
// encoded.
QByteArray MimeMessage::headerWord(const QString& text)
{
    const QString clean = headerText(text);
    if (isAscii(clean))
        return clean.toUtf8();
    return "=?UTF-8?B?" + clean.toUtf8().toBase64() + "?=";
}

// Printable bytes stay, except "=", which becomes "=3D". A blank or tab is escaped only at the end
// of a line, where it could be lost on the way.
QByteArray MimeMessage::quotedPrintable(const QByteArray& utf8)
{
    // Input lines end in CR LF; each is encoded and soft-broken at 76 characters.
    QByteArray out;
    const QList<QByteArray> lines = utf8.split('\n');
    for (int li = 0; li < lines.size(); ++li) {
        QByteArray line = lines[li];
        if (line.endsWith('\r'))
            line.chop(1);
        QByteArray enc;
        int col = 0;
        for (int i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            QByteArray piece;
            const bool lastOfLine = i == line.size() - 1;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lastOfLine))
                piece = QByteArray(1, char(c));
            else
                piece = "=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            // Stopping at 75 leaves room for the "=" of the soft break, 76 in all. Pieces are
            // added whole, so an escape such as "=C3" is never split.
            if (col + piece.size() > 75) {
                enc += "=\r\n";
                col = 0;
            }
            enc += piece;
            col += piece.size();
        }
        out += enc;
        // No line end follows the last piece of the split, so the text ends just as the input did.
        if (li < lines.size() - 1)
            out += "\r\n";
    }
    return out;
}

// Writes lines of up to 45 bytes, each led by its length: "Cat" becomes "#0V%T", where "#" is 3 +
// 32. A short last group is filled with zero bytes, which the length tells the reader to drop.
QByteArray MimeMessage::uuencode(const QByteArray& data, const QString& name)
{
    // Zero is written as a backquote instead of a blank, so no line has blanks that could be
    // stripped.
    auto enc = [](int v) { return char(v ? (v & 0x3F) + 0x20 : '`'); };
    QByteArray out = "begin 644 " + headerText(name).toUtf8() + "\r\n";
    for (int pos = 0; pos < data.size(); pos += 45) {
        const QByteArray chunk = data.mid(pos, 45);
        out += enc(int(chunk.size()));
        for (int i = 0; i < chunk.size(); i += 3) {
            const unsigned char a = chunk[i];
            const unsigned char b = i + 1 < chunk.size() ? static_cast<unsigned char>(chunk[i + 1]) : 0;
            const unsigned char c = i + 2 < chunk.size() ? static_cast<unsigned char>(chunk[i + 2]) : 0;
            out += enc(a >> 2);
            out += enc(((a << 4) | (b >> 4)) & 0x3F);
            out += enc(((b << 2) | (c >> 6)) & 0x3F);
            out += enc(c & 0x3F);
        }
        out += "\r\n";
    }
    out += "`\r\nend\r\n";
    return out;
}

// Skips everything up to the "begin " line and stops at "end" or an empty line. Without a "begin "
// line the result is empty.
QByteArray MimeMessage::uudecode(const QByteArray& block)
{
    QByteArray out;
    bool inside = false;
    for (QByteArray line : block.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!inside) {
            inside = line.startsWith("begin ");
            continue;
        }
        if (line == "end" || line.isEmpty())
            break;
        // The mask makes blank and backquote both decode to 0, so either style of writing zero is
        // read.
        auto dec = [](char ch) { return (ch - 0x20) & 0x3F; };
        const int n = dec(line[0]);
        QByteArray bytes;
        for (int i = 1; i + 4 <= line.size(); i += 4) {
            const int a = dec(line[i]), b = dec(line[i + 1]), c = dec(line[i + 2]), d = dec(line[i + 3]);
            bytes += char((a << 2) | (b >> 4));
            bytes += char(((b & 0xF) << 4) | (c >> 2));
            bytes += char(((c & 0x3) << 6) | d);
        }
        // Cuts off the bytes that only filled up the last group; the closing backquote line has
        // length 0 and adds nothing.
        out += bytes.left(n);
    }
    return out;
}

// Takes what lies between the last "<" and the last ">", so a bracket inside the display name does
// no harm. Without such a pair the trimmed text itself is the address.
QString MimeMessage::bareAddress(const QString& text)
{
    const int open = int(text.lastIndexOf('<'));
    const int close = int(text.lastIndexOf('>'));
    if (open >= 0 && close > open)
        return text.mid(open + 1, close - open - 1).trimmed();
    return text.trimmed();
}

QByteArray MimeMessage::toBytes() const
{
    QByteArray out;
    header(out, "Date", rfc2822Date(date.isValid() ? date : QDateTime::currentDateTime()));
    header(out, "From", addressHeader(from));
    if (!replyTo.isEmpty())
        header(out, "Reply-To", replyTo.toUtf8());
    header(out, "To", addressHeader(to));
    header(out, "Subject", headerWord(subject));
    header(out, "MIME-Version", "1.0");
    // A new identifier is made on each call, so two calls on the same message give different
    // bytes.
    header(out, "Message-ID",
           "<" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" + messageIdDomain.toLatin1() + ">");
    // Returns the encoded text and sets type and encoding to match, so the caller must run it
    // before writing those two headers.
    auto textBody = [](const QString& text, QByteArray& type, QByteArray& encoding) {
        const QByteArray lines = crlfLines(text.toUtf8());
        if (isAscii(text)) {
            type = "text/plain; charset=us-ascii";
            encoding = "7bit";
            return lines;
        }
        type = "text/plain; charset=utf-8";
        encoding = "quoted-printable";
        return quotedPrintable(lines);
    };
    if (parts.isEmpty()) {
        QByteArray type, encoding;
        const QByteArray text = textBody(this->body, type, encoding);
        header(out, "Content-Type", type);
        header(out, "Content-Transfer-Encoding", encoding);
        out += "\r\n";
        out += text;
        if (!out.endsWith("\r\n"))
            out += "\r\n";
        return out;
    }
    header(out, "Content-Type", "multipart/mixed; boundary=" + boundary);
    out += "\r\nThis is a multi-part message in MIME format.\r\n";
    for (const MimePart& p : parts) {
        out += "\r\n--" + boundary + "\r\n";
        QByteArray content, type = p.type, encoding = p.encoding;
        // Tested first, so a part marked for uuencoding gets it even if its type is text. For
        // other parts the given encoding is replaced by the one chosen here.
        if (p.encoding == "x-uuencode") {
            content = uuencode(p.content, p.fileName);
        } else if (p.type.startsWith("text/")) {
            QByteArray t;
            content = textBody(QString::fromUtf8(p.content), t, encoding);
            if (encoding == "quoted-printable")
                type = p.type;  // the charset parameter below says utf-8
        } else {
            content = p.content.toBase64();
            encoding = "base64";
        }
        // Quoted-printable text was encoded from UTF-8, so its charset replaces the part's own
        // parameters; other parts keep theirs.
        QByteArray params = p.parameters;
        if (encoding == "quoted-printable" && p.type.startsWith("text/"))
            params = "charset=utf-8";
        header(out, "Content-Type", type + (params.isEmpty() ? QByteArray() : "; " + params));
        header(out, "Content-Transfer-Encoding", encoding);
        if (!p.disposition.isEmpty())
            header(out, "Content-Disposition", p.disposition);
        out += "\r\n";
        out += content;
        if (!out.endsWith("\r\n"))
            out += "\r\n";
    }
    // The two dashes after the boundary mark the end of the last part.
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

}  // namespace mail
