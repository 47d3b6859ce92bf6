/*
 * Keeps the compose text with its CR LF pairs and translates offsets between it and the shown
 * text, where a pair is one unit. Every change of the text goes through setText or replace, which
 * rebuild the break index and then fit the selection to the new length. The offset conversions
 * rely on that index being current.
 */
#include "compose/ComposeText.h"

#include <algorithm>
#include <bit>

void ComposeText::setText(const QString& text)
{
    mText = text;
    reindex();
    setSelection(mSelStart, mSelLength);
}

// Clamps the offset first, since the permitted length depends on it: in a text of 10 units, offset
// 8 with length 5 replaces 2. The selection is not shifted with the edit, merely clamped again.
void ComposeText::replace(qint32 offset, qint32 length, const QString& with)
{
    offset = std::clamp<qint32>(offset, 0, this->length());
    length = std::clamp<qint32>(length, 0, this->length() - offset);
    mText.replace(offset, length, with);
    reindex();
    setSelection(mSelStart, mSelLength);
}

void ComposeText::setSelection(qint32 start, qint32 length)
{
    mSelStart = std::clamp<qint32>(start, 0, this->length());
    mSelLength = std::clamp<qint32>(length, 0, this->length() - mSelStart);
}

void ComposeText::reindex()
{
    const qsizetype n = mText.size();
    // One block more than the full ones, so the end position has a block too: with 64 units,
    // position 64 falls in block 1.
    const qsizetype blocks = (n >> 6) + 1;
    mPairs.fill(BreakBlock{}, blocks);
    mShownBreaks.fill(BreakBlock{}, blocks);
    mPairCount = 0;
    const QChar* d = mText.constData();
    BreakBlock* pairs = mPairs.data();
    BreakBlock* shown = mShownBreaks.data();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (d[i] == QLatin1Char('\r') && d[i + 1] == QLatin1Char('\n')) {
            pairs[i >> 6].mask |= quint64(1) << (i & 63);
            // Each earlier pair shortens the shown text by one: in "a\r\nb\r\nc" the CRs at 1 and
            // 4 show at 1 and 3.
            const qsizetype at = i - mPairCount;
            shown[at >> 6].mask |= quint64(1) << (at & 63);
            ++mPairCount;
            ++i;
        }
    }
    qint32 p = 0, s = 0;
    for (qsizetype b = 0; b < blocks; ++b) {
        pairs[b].before = p;
        p += qint32(std::popcount(pairs[b].mask));
        shown[b].before = s;
        s += qint32(std::popcount(shown[b].mask));
    }
}

// Counts breaks strictly before the position: for 70 it takes the total before block 1 plus that
// block's lowest 6 bits.
qint32 ComposeText::breaksBefore(const BreakIndex& index, qint32 position, qint32 all)
{
    if (position <= 0)
        return 0;
    const qint32 b = position >> 6;
    if (b >= index.size())
        return all;
    const BreakBlock& k = index.constData()[b];
    return k.before + qint32(std::popcount(k.mask & ((quint64(1) << (position & 63)) - 1)));
}

QString ComposeText::displayTextOf(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) {
            out += QLatin1Char('\n');
            ++i;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out += QLatin1Char(' ');
        } else {
            out += c;
        }
    }
    return out;
}

QString ComposeText::displayText() const { return displayTextOf(mText); }

// For "a\r\nb", offsets 0, 1, 2, 3 give 0, 1, 1, 2.
qint32 ComposeText::toDisplay(qint32 offset) const
{
    // Every pair whose CR lies before the offset counts one unit less.
    return offset - breaksBefore(mPairs, offset, mPairCount);
}

// For the same text, shown position 2 gives 3, just past the LF.
qint32 ComposeText::fromDisplay(qint32 displayPos) const
{
    // Every shown break before the position stands for two units.
    return displayPos + breaksBefore(mShownBreaks, displayPos, mPairCount);
}

QString ComposeText::fromDisplayText(const QString& shown)
{
    // Copied in runs between line ends: a whole document comes through here
    // when the box is filled.
    QString out;
    out.reserve(shown.size() + 16);
    const QChar* p = shown.constData();
    const qsizetype n = shown.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator && c != QChar::LineSeparator)
            continue;
        out.append(p + run, i - run);
        // A CR is dropped and the LF after it writes the whole pair, so pasted CR LF does not
        // become two breaks.
        if (c != u'\r')
            out.append(u"\r\n");
        run = i + 1;
    }
    out.append(p + run, n - run);
    return out;
}
