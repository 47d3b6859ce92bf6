#pragma once
// The compose text as the composition counts it: CR LF line breaks, a 0-based
// caret offset and a selection length in UTF-16 units. The text box shows
// single breaks; the index of the CR LF pairs maps offsets both ways by binary
// search. An offset between a CR and its LF shows at the end of that line. A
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
    void reindex();
    QString mText;
    qint32 mSelStart = 0;
    qint32 mSelLength = 0;
    QVector<qint32> mPairs;      // compose offset of each CR of a CR LF pair
    QVector<qint32> mShownBreaks; // the same break in the shown text
};
