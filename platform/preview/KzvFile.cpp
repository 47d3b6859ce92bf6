/*
 * Turns a preview document into one self-checking block of bytes and back. Saving serialises the
 * name, the page size and the pages into a payload, puts the magic text, the format number and the
 * payload length before it and a SHA-256 hash of the payload after it. Loading works from the
 * outside in: size, magic, version, exact length, hash, and then the fields, each group tested as
 * it is read. The stream carries no field names, so the write order and the read order must stay
 * in step.
 */
#include "KzvFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace preview {

namespace {
// Both directions pin the same stream version, because QDataStream's encoding of Qt types depends
// on it. A change here could make existing files unreadable although their format number still
// matches.
constexpr int StreamVersion = QDataStream::Qt_6_4;
constexpr qint64 MaxFileSize = 512LL * 1024 * 1024;
constexpr quint32 MaxPages = 100000;
constexpr quint32 MaxItems = 1000000;
// The largest paper side taken (200 inches, in twips): beyond any paper made.
constexpr double MaxPageSide = 200.0 * 1440;

// A file whose checksum holds can still carry sizes no page has (written by a
// faulty program or made by hand): such a page would be drawn half or not at all.
bool plausibleSize(const QSizeF& s)
{
    // The upper bound comes to 288000 twips a side. A side of exactly that passes, a side of zero
    // does not.
    return std::isfinite(s.width()) && std::isfinite(s.height()) && s.width() > 0 && s.height() > 0 &&
           s.width() <= MaxPageSide && s.height() <= MaxPageSide;
}

// Margins as the control itself accepts them: finite, not negative, and the
// two of one direction leaving some of the page.
bool plausibleMargins(const Page& p)
{
    for (double m : {p.marginLeft, p.marginTop, p.marginRight, p.marginBottom})
        if (!std::isfinite(m) || m < 0)
            return false;
    // The sum must stay below the side, not reach it: margins of 6120 and 6120 on a page 12240
    // wide are refused because nothing is left between them.
    return p.marginLeft + p.marginRight < p.size.width() && p.marginTop + p.marginBottom < p.size.height();
}

bool finitePoint(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

bool plausibleItem(const DisplayItem& it)
{
    // Finite numbers are all that is asked for here, so negative positions and sizes pass.
    return finitePoint(it.pos) && finitePoint(it.end) && std::isfinite(it.size.width()) &&
           std::isfinite(it.size.height()) && std::isfinite(it.ascent) && std::isfinite(it.penWidth) &&
           std::isfinite(it.style.pointSize);
}

void writeStyle(QDataStream& s, const TextStyle& st)
{
    s << st.family << st.pointSize << st.bold << st.italic << st.underline << st.color;
}

void readStyle(QDataStream& s, TextStyle& st)
{
    s >> st.family >> st.pointSize >> st.bold >> st.italic >> st.underline >> st.color;
}

// A null image gives an empty array, which load takes to mean that the item has no picture.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return bytes;
}
}  // namespace

const char* KzvFile::magic()
{
    return "SCRIVANA PREVIEW DOCUMENT\n";
}

bool KzvFile::save(const QString& path, const KzvDocument& doc, QString* error)
{
    // The payload is built first because the header needs its length and the end of the file its
    // hash.
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(StreamVersion);
        s << doc.name << doc.pageSize << quint32(doc.pages.size());
        for (const Page& p : doc.pages) {
            s << p.size << p.marginLeft << p.marginTop << p.marginRight << p.marginBottom
              << quint32(p.items.size());
            for (const DisplayItem& it : p.items) {
                s << quint8(it.kind) << it.pos << it.end << it.size << it.ascent << it.text;
                writeStyle(s, it.style);
                s << it.penWidth << it.penColor << it.fillColor << png(it.image);
            }
        }
    }
    QByteArray out = magic();
    {
        QDataStream h(&out, QIODevice::Append);
        h.setVersion(StreamVersion);
        // These take 4 and 8 bytes, which the header size in load relies on.
        h << FormatVersion << quint64(payload.size());
    }
    out += payload;
    out += QCryptographicHash::hash(payload, QCryptographicHash::Sha256);

    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves an existing file at this path as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        if (error)
            *error = QString("The file %1 could not be written: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool KzvFile::load(const QString& path, KzvDocument& doc, QString* error)
{
    const QString name = QFileInfo(path).fileName();
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    auto damaged = [&]() { return fail(QString("The file %1 is damaged and cannot be opened.").arg(name)); };

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QString("The file %1 could not be opened: %2").arg(name, f.errorString()));
    // Tested before reading, so an oversized file is not pulled into memory.
    if (f.size() > MaxFileSize)
        return damaged();
    const QByteArray all = f.readAll();
    const QByteArray m = magic();
    if (!all.startsWith(m))
        return fail(QString("The file %1 is not a preview document.").arg(name));

    quint32 version = 0;
    quint64 length = 0;
    // The magic text has 26 bytes, so the header takes 26 + 4 + 8 = 38.
    const qsizetype headerSize = m.size() + 4 + 8;
    if (all.size() < headerSize)
        return damaged();
    {
        QDataStream h(all.mid(m.size(), 12));
        h.setVersion(StreamVersion);
        h >> version >> length;
    }
    // The version is judged before the length and the hash, since a newer format may be laid out
    // differently and would otherwise be reported as damaged.
    if (version > FormatVersion)
        return fail(QString("The file %1 was written by a newer version of the program and cannot be opened.")
                        .arg(name));
    if (version == 0)
        return damaged();
    const int hashSize = QCryptographicHash::hashLength(QCryptographicHash::Sha256);
    // The match is exact, so a file cut short and one with bytes added both fail. A payload of
    // 1000 bytes needs a file of 38 + 1000 + 32 = 1070.
    if (quint64(all.size()) != quint64(headerSize) + length + quint64(hashSize))
        return damaged();
    const QByteArray payload = all.mid(headerSize, qsizetype(length));
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != all.right(hashSize))
        return damaged();

    // Everything is read into a local document and copied to doc after the last check; an early
    // return therefore leaves the caller's document alone.
    KzvDocument read;
    QDataStream s(payload);
    s.setVersion(StreamVersion);
    quint32 pageCount = 0;
    s >> read.name >> read.pageSize >> pageCount;
    // A stream keeps its first error, so one status test after a group of reads covers all of
    // them.
    if (s.status() != QDataStream::Ok || pageCount > MaxPages || !plausibleSize(read.pageSize))
        return damaged();
    for (quint32 i = 0; i < pageCount; ++i) {
        Page p;
        quint32 itemCount = 0;
        s >> p.size >> p.marginLeft >> p.marginTop >> p.marginRight >> p.marginBottom >> itemCount;
        if (s.status() != QDataStream::Ok || itemCount > MaxItems || !plausibleSize(p.size) || !plausibleMargins(p))
            return damaged();
        for (quint32 j = 0; j < itemCount; ++j) {
            DisplayItem it;
            quint8 kind = 0;
            QByteArray image;
            s >> kind >> it.pos >> it.end >> it.size >> it.ascent >> it.text;
            readStyle(s, it.style);
            s >> it.penWidth >> it.penColor >> it.fillColor >> image;
            // The number is tested before it is cast, with Text and Picture as the ends of the
            // range. A kind added after Picture would be refused here until the test is widened.
            if (s.status() != QDataStream::Ok || kind < DisplayItem::Text || kind > DisplayItem::Picture ||
                !plausibleItem(it))
                return damaged();
            it.kind = DisplayItem::Kind(kind);
            if (!image.isEmpty() && !it.image.loadFromData(image, "PNG"))
                return damaged();
            p.items << it;
        }
        read.pages << p;
    }
    // Bytes left over mean that the counts and the payload disagree.
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return damaged();
    doc = read;
    return true;
}

}  // namespace preview
