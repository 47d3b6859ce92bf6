#pragma once
// An e-mail message as the exact bytes handed to the SMTP server: the header
// lines (Date, From, Reply-To, To, Subject, MIME-Version, Message-ID, the
// content type) and either a plain body or multipart/mixed parts. Bodies with
// other than ASCII go as UTF-8 quoted-printable, header words as encoded words;
// every line ends in CR LF.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace mail {

struct MimePart {
    QByteArray type;         // "application/x-uuencode"
    QByteArray parameters;   // "name=\"a.html\""
    QByteArray encoding;     // "x-uuencode", "7bit"
    QByteArray disposition;  // "attachment; filename=\"a.html\""
    QByteArray content;      // the part's bytes before encoding
    QString fileName;        // the name given to uuencode
};

class MimeMessage {
public:
    QDateTime date;
    QString from;     // "Name <address>"
    QString replyTo;  // bare address
    QString to;
    QString subject;
    QString body;               // the message text when there are no parts
    QByteArray boundary;        // multipart/mixed when parts are given
    QList<MimePart> parts;
    QString messageIdDomain = QStringLiteral("scrivana.invalid");

    QByteArray toBytes() const;

    // "Tue, 05 Mar 2024 14:03:00 -0500": English names, the zone as an offset.
    static QByteArray rfc2822Date(const QDateTime& t);
    // The "begin 644 name" ... "end" block, lines of 45 bytes.
    static QByteArray uuencode(const QByteArray& data, const QString& name);
    static QByteArray uudecode(const QByteArray& block);
    // An encoded word when the text is not plain ASCII.
    static QByteArray headerWord(const QString& text);
    static QByteArray quotedPrintable(const QByteArray& utf8);
    // The bare address inside "Name <address>" (or the text itself).
    static QString bareAddress(const QString& text);
};

}  // namespace mail
