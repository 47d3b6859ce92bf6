#include "compose/ComposeText.h"

#include <algorithm>

void ComposeText::setText(const QString& text)
{
    mText = text;
    reindex();
    setSelection(mSelStart, mSelLength);
}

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
    mPairs.clear();
    mShownBreaks.clear();
    const qsizetype n = mText.size();
    const QChar* d = mText.constData();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (d[i] == QLatin1Char('\r') && d[i + 1] == QLatin1Char('\n')) {
            mShownBreaks.append(qint32(i) - qint32(mPairs.size()));
            mPairs.append(qint32(i));
            ++i;
        }
    }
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

qint32 ComposeText::toDisplay(qint32 offset) const
{
    // Every pair whose CR lies before the offset counts one unit less.
    const auto it = std::lower_bound(mPairs.begin(), mPairs.end(), offset);
    return offset - qint32(it - mPairs.begin());
}

qint32 ComposeText::fromDisplay(qint32 displayPos) const
{
    // Every shown break before the position stands for two units.
    const auto it = std::lower_bound(mShownBreaks.begin(), mShownBreaks.end(), displayPos);
    return displayPos + qint32(it - mShownBreaks.begin());
}

QString ComposeText::fromDisplayText(const QString& shown)
{
    QString out;
    out.reserve(shown.size() + 16);
    for (QChar c : shown) {
        if (c == QLatin1Char('\n') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            out += QStringLiteral("\r\n");
        else if (c == QLatin1Char('\r'))
            continue;
        else
            out += c;
    }
    return out;
}
