/*
 * Searches a binary for an embedded version record and turns its lines into a map and version
 * numbers. readFile() first classifies the file by its header, then reads it in chunks and looks
 * for the start marker. Each hit goes through readBodyAt() and parseRecordBody(), and the first
 * body that passes both ends the scan. The helpers that seek put the file position back, since the
 * chunk loop reads on from it. programVersion() keeps the result for the running program.
 */
#include "fileversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>
#include <cstring>
#include <mutex>

namespace fileversion {

namespace {

// The marker is put together at run time so that this reader's own constant
// data never holds the complete start marker and cannot be mistaken for a record.
const QByteArray& startMarker()
{
    static const QByteArray m = QByteArray(1, '\001') + QByteArray("SCRIVANA-VERSION-RECORD") + QByteArray(1, '\002');
    return m;
}
constexpr char kEndMarker = '\003';
// A record is a dozen short lines; anything longer is not one of ours.
constexpr qint64 kMaxBody = 16 * 1024;
constexpr qint64 kChunk = 1024 * 1024;

// Bytes from 0x80 up pass, so UTF-8 text is accepted; control characters other than line feed,
// carriage return and tab are not.
bool isRecordByte(unsigned char c)
{
    return c >= 0x20 ? c != 0x7f : (c == '\n' || c == '\r' || c == '\t');
}

// Looks for the end marker after a start marker at filePos; returns the body
// when the bytes up to it are text, else an empty optional-like false.
bool readBodyAt(QFile& f, qint64 bodyPos, QByteArray& body)
{
    const qint64 resume = f.pos();
    bool ok = false;
    if (f.seek(bodyPos)) {
        // The extra byte leaves room for the end marker after a body of exactly kMaxBody bytes.
        const QByteArray bytes = f.read(kMaxBody + 1);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            // Tested before isRecordByte(), which would reject the end marker as a control
            // character.
            if (c == kEndMarker) {
                body = bytes.left(i);
                ok = true;
                break;
            }
            if (!isRecordByte(c))
                break;
        }
    }
    f.seek(resume);
    return ok;
}

// Copies the bytes instead of casting the pointer, since a field in the buffer need not be aligned
// for T.
template <typename T>
T readInt(const char* p, bool bigEndian)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return bigEndian ? qFromBigEndian(v) : qFromLittleEndian(v);
}

// Tells an executable from a shared library by the header: both are ELF shared
// objects when built position-independent, but only a program names an interpreter.
FileKind kindOf(QFile& f)
{
    const qint64 resume = f.pos();
    FileKind kind = FileKind::Unknown;
    f.seek(0);
    const QByteArray h = f.read(64);
    if (h.startsWith("!<arch>\n")) {
        kind = FileKind::StaticLibrary;
    } else if (h.size() >= 52 && h.startsWith("\x7f" "ELF")) {
        const bool is64 = h[4] == 2;
        const bool be = h[5] == 2;
        const char* d = h.constData();
        const auto type = readInt<quint16>(d + 16, be);
        if (type == 2) {  // ET_EXEC
            kind = FileKind::Application;
        } else if (type == 3 && (!is64 || h.size() >= 64)) {  // ET_DYN
            // The program header table's offset, entry size and count sit at different places in
            // 32-bit and 64-bit headers.
            const quint64 phoff = is64 ? readInt<quint64>(d + 32, be) : readInt<quint32>(d + 28, be);
            const quint16 phentsize = readInt<quint16>(d + (is64 ? 54 : 42), be);
            const quint16 phnum = readInt<quint16>(d + (is64 ? 56 : 44), be);
            kind = FileKind::SharedLibrary;
            // The kind stays SharedLibrary unless an interpreter entry turns up. Entries must hold
            // at least the 4-byte type read below.
            if (phentsize >= 4 && phnum > 0 && f.seek(static_cast<qint64>(phoff))) {
                const QByteArray ph = f.read(qint64(phentsize) * phnum);
                // Also bounded by the bytes really read, so a file cut inside the table ends the
                // loop early.
                for (int i = 0; i < phnum && qsizetype(i + 1) * phentsize <= ph.size(); ++i) {
                    if (readInt<quint32>(ph.constData() + i * phentsize, be) == 3) {  // PT_INTERP
                        kind = FileKind::Application;
                        break;
                    }
                }
            }
        }
    }
    f.seek(resume);
    return kind;
}

}  // namespace

bool parseVersion(const QString& text, VersionNumbers& out)
{
    // `out` is cleared first and the parts gather in v, so a bad last part still leaves all zeros.
    // "5.2" gives 5, 2, 0, 0.
    out = {};
    const QStringList parts = text.trimmed().split('.');
    if (parts.isEmpty() || parts.size() > 4)
        return false;
    VersionNumbers v{};
    for (int i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        // At most five digits keeps the number at 99999 or below, so toUInt() cannot overflow
        // before the range check.
        if (p.isEmpty() || p.size() > 5)
            return false;
        for (QChar c : p)
            if (c < '0' || c > '9')
                return false;
        const uint n = p.toUInt();
        if (n > 65535)
            return false;
        v[i] = static_cast<std::uint16_t>(n);
    }
    out = v;
    return true;
}

bool parseRecordBody(const QByteArray& body, QMap<QString, QString>& values)
{
    QMap<QString, QString> result;
    for (QByteArray line : body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        // Rejects both a line without '=' (-1) and one with an empty key (0). Only the first '='
        // splits, so a value may contain more.
        if (eq <= 0)
            return false;
        for (qsizetype i = 0; i < eq; ++i) {
            const char c = line[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
        }
        // A repeated key keeps its last value.
        result.insert(QString::fromLatin1(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    // Assigned only after every line has passed, so a rejected body leaves the caller's map as it
    // was.
    values = result;
    return true;
}

VersionRecord readFile(const QString& path)
{
    VersionRecord rec;
    QFile f(path);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        rec.status = Status::NoFile;
        return rec;
    }
    rec.kind = kindOf(f);
    f.seek(0);

    const QByteArray& marker = startMarker();
    // One byte less than the marker: enough to complete a marker split between chunks, too short
    // to find a whole one twice.
    const qsizetype keep = marker.size() - 1;
    QByteArray buf;
    qint64 bufStart = 0;  // file offset of buf[0]
    bool sawMarker = false;
    for (;;) {
        const QByteArray chunk = f.read(kChunk);
        if (chunk.isEmpty())
            break;
        buf += chunk;
        qsizetype from = 0;
        for (;;) {
            const void* hit = memmem(buf.constData() + from, size_t(buf.size() - from), marker.constData(),
                                     size_t(marker.size()));
            if (!hit)
                break;
            const qsizetype at = static_cast<const char*>(hit) - buf.constData();
            sawMarker = true;
            QByteArray body;
            // The body is read from the file, not from buf, because it may run past the current
            // chunk. bufStart + at turns the buffer index into a file offset.
            if (readBodyAt(f, bufStart + at + marker.size(), body) && parseRecordBody(body, rec.values)) {
                rec.status = Status::Found;
                // A missing or malformed version leaves zeros, and the record still counts as
                // found.
                parseVersion(rec.values.value("FileVersion"), rec.fileVersion);
                parseVersion(rec.values.value("ProductVersion"), rec.productVersion);
                return rec;
            }
            from = at + 1;
        }
        // Keep the tail in case a marker straddles two chunks.
        if (buf.size() > keep) {
            // With the 25-byte marker, a first full chunk leaves 24 bytes in buf and bufStart at
            // 1048552.
            bufStart += buf.size() - keep;
            buf = buf.right(keep);
        }
    }
    rec.status = sawMarker ? Status::Truncated : Status::NoRecord;
    return rec;
}

ProgramVersion programVersionOf(const QString& path)
{
    ProgramVersion v;
    const VersionRecord rec = readFile(path);
    if (!rec.found())
        return v;
    v.available = true;
    v.major = rec.fileVersion[0];
    v.minor = rec.fileVersion[1];
    v.revision = rec.fileVersion[3];
    v.fileDescription = rec.fileDescription();
    return v;
}

ProgramVersion programVersion()
{
    static std::once_flag once;
    static ProgramVersion cached;
    // Concurrent first callers wait for the one read; a failed read is kept as well.
    std::call_once(once, [] {
        const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                          : QFile::symLinkTarget("/proc/self/exe");
        cached = programVersionOf(path);
    });
    return cached;
}

}  // namespace fileversion
