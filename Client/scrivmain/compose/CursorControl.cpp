#include "compose/CursorControl.h"

#include <algorithm>

BookMarks gBookMarks;

namespace CursorControl {

const QString kSection = QString(QChar(0x00A7));
const QString kKeyMark = QString(QChar(0x00B4));
const QString kCrLf = QStringLiteral("\r\n");

qint32 InStr(qint32 start, const QString& text, const QString& what)
{
    if (start < 1)
        start = 1;
    if (start > text.size())
        return 0;
    const qsizetype p = text.indexOf(what, start - 1, Qt::CaseSensitive);
    return p < 0 ? 0 : qint32(p + 1);
}

qint32 InStrRev(const QString& text, const QString& what, qint32 start)
{
    if (start < 1 || text.isEmpty())
        return 0;
    qsizetype from = std::min<qsizetype>(start, text.size()) - what.size();
    if (from < 0)
        return 0;
    const qsizetype p = text.lastIndexOf(what, from, Qt::CaseSensitive);
    return p < 0 ? 0 : qint32(p + 1);
}

bool Mid(const QString& text, qint32 start, qint32 length, QString& out)
{
    if (start < 1 || length < 0)
        return false;
    out = text.mid(start - 1, length);
    return true;
}

namespace {

void failAt(RebuildResult& r, int line)
{
    r.failed = true;
    r.errorNumber = 5;
    r.errorDescription = "Invalid procedure call or argument";
    r.errorLine = line;
}

// The kinds are shared constants: a copy costs no allocation.
const QString kKindItem = QStringLiteral("C");
const QString kKindField = QStringLiteral("U");

// The 0-based index of c in d[from, to), -1 when none. Most searches here end
// within a few characters (a field's closing brace, the next field on the
// line): those are looked at directly; a longer stretch goes to the
// library's vectorised search.
inline qsizetype scan(const QChar* d, qsizetype from, qsizetype to, QChar c, qsizetype directly = 32)
{
    const qsizetype direct = std::min<qsizetype>(to, from + directly);
    for (qsizetype i = from; i < direct; ++i)
        if (d[i] == c)
            return i;
    if (direct >= to)
        return -1;
    const qsizetype p = QStringView(d + direct, to - direct).indexOf(c);
    return p < 0 ? -1 : direct + p;
}

// InStr for one character over the raw text: the 1-based position of c at or
// after the 1-based `from`, 0 when there is none. `directly`: how many
// characters to look at before handing over (0 for a search that is long
// anyway, such as the next heading).
inline qint32 findChar(const QChar* d, qint32 len, qint32 from, QChar c, qsizetype directly = 32)
{
    if (from < 1)
        from = 1;
    if (from > len)
        return 0;
    return qint32(scan(d, from - 1, len, c, directly) + 1);
}

// The same within the 1-based positions from..to; 0 when there is none.
inline qint32 findCharIn(const QChar* d, qint32 from, qint32 to, QChar c)
{
    if (from < 1)
        from = 1;
    if (to < from)
        return 0;
    return qint32(scan(d, from - 1, to, c) + 1);
}

// InStr(from, text, CR LF).
inline qint32 findCrLf(const QChar* d, qint32 len, qint32 from)
{
    // A heading line is some sixty characters long.
    for (qint32 at = findChar(d, len, from, QLatin1Char('\r'), 0); at != 0;
         at = findChar(d, len, at + 1, QLatin1Char('\r'), 0))
        if (at < len && d[at] == QLatin1Char('\n'))
            return at;
    return 0;
}

// Writes the table over the previous one: its records, and the strings in
// them, are used again, so a rebuild after a keystroke allocates nothing for
// the elements whose names it already held.
struct TableWriter {
    RebuildResult& r;
    qint32 count = 0;

    bookMarkStructure* next()
    {
        if (count >= kMaxElements) {
            r.tooMany = true;
            return nullptr;
        }
        if (count == r.elements.size())
            r.elements.append(bookMarkStructure{});
        return &r.elements[count++];
    }
    static void setName(QString& name, const QChar* from, qint32 length)
    {
        if (name.size() == length && std::equal(from, from + length, name.constData()))
            return;
        name.resize(length);
        std::copy(from, from + length, name.data());
    }
};
}  // namespace

// This runs after every change of the text, so each stretch of the text is
// searched once: the next heading, the first brace of an item, then from
// field to field (the text between a field's braces and the gap to the next
// brace), never past the item's end.
void rebuild(const QString& T, RebuildResult& r)
{
    r.found = r.tooMany = r.failed = false;
    r.errorNumber = 0;
    r.errorDescription.clear();
    r.errorLine = 0;
    TableWriter w{r};
    const qint32 L = qint32(T.size());
    const QChar* d = T.constData();
    const QChar section(0x00A7), open('{'), close('}');
    qint32 p = findChar(d, L, 1, section, 0);
    while (p >= 1) {
        const qint32 h = findChar(d, L, p, section);
        if (h == 0)
            break;
        const qint32 s = h + 2;
        qint32 n = findChar(d, L, s, section, 0);
        if (n == 0)
            n = L;
        if (s >= n) {
            p = s;
            continue;
        }
        const qint32 c = findChar(d, L, s, QLatin1Char(':'));
        if (c - s < 0) {  // the name runs to a colon that is not there
            failAt(r, 40);
            break;
        }
        bookMarkStructure* item = w.next();
        if (!item)
            break;
        item->Kind = kKindItem;
        item->HeadPos = h;
        item->KeyPos = item->EndPos = (n != L) ? n - 2 : L - 1;
        TableWriter::setName(item->Name, d + s - 1, c - s);
        const qint32 lineEnd = findCrLf(d, L, s);
        if (lineEnd < 1 || n - lineEnd < 0) {
            failAt(r, 50);
            break;
        }
        // The item's fields begin at its first brace before its last character.
        qint32 q = findCharIn(d, lineEnd, n - 1, open);
        if (q == 0) {
            p = lineEnd;
            continue;
        }
        bool stop = false;
        while (true) {
            // From the brace to whichever comes first: another opening brace
            // (this one is then no field) or the closing one (a field).
            qint32 i = q;  // 0-based index of the character after the brace
            while (i < L && d[i] != close && d[i] != open)
                ++i;
            if (i == L)
                break;  // no closing brace after here: no further field
            qint32 next;
            if (d[i] == open) {
                next = i + 1;
            } else {
                const qint32 e = i + 1;
                bookMarkStructure* f = w.next();
                if (!f) {
                    stop = true;
                    break;
                }
                f->Kind = kKindField;
                f->HeadPos = 0;
                f->KeyPos = q;
                f->EndPos = e;
                TableWriter::setName(f->Name, d + q, e - q - 1);
                next = findCharIn(d, e + 1, n, open);
            }
            if (next == 0 || next > n)
                break;
            q = next;
        }
        if (stop)
            break;
        p = n;
        if (n == L)
            break;
    }
    r.found = w.count > 0;
    if (!r.found && !r.tooMany && !r.failed) {
        bookMarkStructure* none = w.next();
        *none = bookMarkStructure{};
    }
    r.elements.resize(w.count);
}

RebuildResult rebuild(const QString& T)
{
    RebuildResult r;
    rebuild(T, r);
    return r;
}

static bool kindMatches(const bookMarkStructure& e, const QString& kindUpper)
{
    if (kindUpper.isEmpty())
        return !e.Kind.isEmpty();
    return e.Kind == kindUpper;
}

bool bIsCloserElement(const BookMarks& t, qint32 candidate, qint32 best)
{
    if (best == kNoBest)
        return true;
    return t[candidate].KeyPos < t[best].KeyPos;
}

qint32 lFindElement(const BookMarks& t, qint32 position, bool forward, const QString& kind, bool wrap,
                    qint32 textLength)
{
    const QString k = kind.toUpper();
    if (forward) {
        qint32 best = kNoBest;
        for (qint32 i = 0; i < t.size(); ++i) {
            if (!kindMatches(t[i], k) || t[i].KeyPos <= position)
                continue;
            if (bIsCloserElement(t, i, best))
                best = i;
        }
        if (best != kNoBest)
            return best;
        if (position == 1 || !wrap)
            return -1;
        return lFindElement(t, 1, true, kind, true, textLength);
    }
    for (qint32 i = qint32(t.size()) - 1; i >= 0; --i) {
        if (!kindMatches(t[i], k))
            continue;
        if (t[i].Kind == "U" && t[i].KeyPos < position)
            return i;
        if (t[i].Kind == "C" && t[i].HeadPos < position)
            return i;
    }
    if (position == textLength || !wrap)
        return -1;
    return lFindElement(t, textLength, false, kind, true, textLength);
}

qint32 lElementAtPosition(const BookMarks& t, qint32 position, const QString& kind, qint32 selLength)
{
    const QString k = kind.toUpper();
    for (qint32 i = 0; i < t.size(); ++i) {
        const bookMarkStructure& e = t[i];
        if (!kindMatches(e, k))
            continue;
        if (e.KeyPos == position)
            return i;
        if (e.EndPos > position) {
            if (e.Kind == "C" && e.KeyPos - 1 <= position)
                return i;
            // From just before the "{" the field counts when it is selected,
            // whole as a selection of the field makes it, or without its "}".
            if (e.Kind == "U" &&
                (e.KeyPos <= position ||
                 ((selLength == e.EndPos - e.KeyPos || selLength == e.EndPos - e.KeyPos + 1) &&
                  e.KeyPos - 1 <= position)))
                return i;
        }
    }
    return -1;
}

int ansiCode(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    // The code page's own characters in 0x80..0x9F.
    static const ushort high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        if (high[i] == u)
            return 0x80 + i;
    return '?';
}

qint32 iNameHash(const QString& text)
{
    qint32 v = 0;
    for (QChar c : text) {
        const int code = ansiCode(c) & 95;
        if (v + code > 32765)
            v -= 32765;
        v += code;
    }
    return v;
}

qint32 lElementsChecksum(const BookMarks& t)
{
    quint32 sum = 0;
    for (const bookMarkStructure& e : t)
        sum += quint32(iNameHash(e.Name)) + quint32(iNameHash(e.Kind)) + quint32(e.EndPos - e.KeyPos);
    return qint32(sum);
}

QString szFormatItemHeading(const QString& displayName, const QString& classKey)
{
    const int blanks = std::max<int>(0, 53 - int(displayName.size()) - int(classKey.size()));
    return kCrLf + kSection + " " + displayName + ":" + QString(blanks, ' ') + kKeyMark + classKey + kKeyMark + "." +
           kCrLf;
}

QString szCurrentClassKey(const BookMarks& t, const QString& text, qint32& position)
{
    if (position < 1)
        return QString();
    const qint32 at = lElementAtPosition(t, position, "C", 0);
    if (at >= 0)
        position = t[at].EndPos + 1;
    const qint32 k = lFindElement(t, position, false, "C", false, qint32(text.size()));
    if (k < 0)
        return QString();
    const qint32 a = InStr(t[k].HeadPos, text, kKeyMark);
    if (a == 0)
        return QString();
    const qint32 b = InStr(a + 1, text, kKeyMark);
    if (b > a + 1)
        return text.mid(a, b - a - 1);
    return QString();
}

QString currentItemKey(const QString& text, qint32 caretOffset, bool* found)
{
    if (caretOffset == 0)
        caretOffset = 1;
    const qint32 p1 = InStrRev(text, kKeyMark, std::max(1, caretOffset));
    const qint32 p2 = p1 ? InStrRev(text, kKeyMark, std::max(1, p1 - 1)) : 0;
    if (p1 == 0 || p2 == 0 || p2 >= p1) {
        *found = false;
        return QString();
    }
    *found = true;
    return text.mid(p2, p1 - p2 - 1);
}

QString ParseClassListFromText(const QString& text)
{
    if (text.isEmpty() || !text.contains(kSection))
        return QString();
    QStringList keys;
    for (const QString& line : text.split(kCrLf)) {
        if (!line.contains(kSection))
            continue;
        const qsizetype a = line.indexOf(kKeyMark);
        if (a < 0)
            continue;
        const qsizetype b = line.indexOf(kKeyMark, a + 1);
        if (b < 0)
            continue;
        const QString key = line.mid(a + 1, b - a - 1);
        if (key != "end")
            keys << key;
    }
    return keys.join(',');
}

qint32 caretToItemEnd(const QString& text, qint32 caretOffset, qint32 selLength)
{
    const qint32 sl = caretOffset + selLength;
    if (sl == 0)
        return -1;
    const qint32 p = InStr(sl, text, kSection);
    if (p > 4)
        return p - 3;
    if (p == 0)
        return qint32(text.size());
    return -1;
}

QString StripChars(const QString& chars, const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!chars.contains(c))
            out += c;
    return out;
}

qint32 lFindElement(qint32 position, bool forward, const QString& kind, bool wrap, qint32 textLength)
{
    return lFindElement(gBookMarks, position, forward, kind, wrap, textLength);
}

qint32 lElementAtPosition(qint32 position, const QString& kind, qint32 selLength)
{
    return lElementAtPosition(gBookMarks, position, kind, selLength);
}

qint32 lElementsChecksum() { return lElementsChecksum(gBookMarks); }

}  // namespace CursorControl
