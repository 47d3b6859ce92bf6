#pragma once
// The compose text as the composition counts it: CR LF line breaks, a 0-based
// caret offset and a selection length in UTF-16 units. The text box shows
// single breaks; an index of the CR LF pairs maps offsets both ways in constant
// time (see reindex). An offset between a CR and its LF shows at the end of that line. A
// lone CR or LF (not part of a pair) shows as a blank, so the two texts keep
// the same lines.
#include <QString>
#include <QVector>
#include <cstdint>

class ComposeText {
public:
    const QString& text() const { return mText; }
    void setText(const QString& text);
    // Replaces `length` units at `offset` with `with` (offsets of this text).
    void replace(qint32 offset, qint32 length, const QString& with);

    qint32 length() const { return qint32(mText.size()); }
    qint32 selStart() const { return mSelStart; }
    qint32 selLength() const { return mSelLength; }
    // Clamped to the text.
    void setSelection(qint32 start, qint32 length);
    QString selectedText() const { return mText.mid(mSelStart, mSelLength); }

    // What the text box shows: every CR LF as one line break.
    QString displayText() const;
    static QString displayTextOf(const QString& text);
    qint32 toDisplay(qint32 offset) const;
    qint32 fromDisplay(qint32 displayPos) const;
    // Text typed or pasted into the box (single breaks) as compose text.
    static QString fromDisplayText(const QString& shown);

private:
    // One record per 64 positions: a bit for each position holding a break,
    // and the number of breaks before the first of them. The number of breaks
    // before any position is then one look-up and a bit count, whatever the
    // length of the text (a search through a list of breaks slows down as the
    // list outgrows the processor's caches).
    struct BreakBlock {
        quint64 mask = 0;
        qint32 before = 0;
    };
    using BreakIndex = QVector<BreakBlock>;
    static qint32 breaksBefore(const BreakIndex& index, qint32 position, qint32 all);
    void reindex();
    QString mText;
    qint32 mSelStart = 0;
    qint32 mSelLength = 0;
    qint32 mPairCount = 0;
    BreakIndex mPairs;        // compose offset of each CR of a CR LF pair
    BreakIndex mShownBreaks;  // the same break in the shown text
};
