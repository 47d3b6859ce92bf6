#include "MaskedEdit.h"

#include <QRegularExpression>

MaskedEdit::MaskedEdit(const QString& mask, QWidget* parent) : QLineEdit(parent), mMask(mask)
{
    // "0" is Qt's optional digit and "n" its optional letter or digit, so a
    // partly typed field is accepted as it stands.
    for (const QChar c : mask) {
        if (c == '#')
            mQtMask += '0';
        else if (c == 'A')
            mQtMask += 'n';
        else if (c == '>')
            mQtMask += '>';
        else if (QStringLiteral("AaNnXx90DdHhBb<!;[]{}\\").contains(c))
            mQtMask += QString("\\") + c;
        else
            mQtMask += c;
    }
    mQtMask += ";_";
    setInputMask(mQtMask);
    connect(this, &QLineEdit::textEdited, this, [this] { mEdited = true; });
}

int MaskedEdit::maskLength() const { return int(mMask.size() - mMask.count('>')); }

bool MaskedEdit::fits(const QString& value) const
{
    if (value.isEmpty())
        return true;
    QString re = "^";
    bool upper = false;
    for (const QChar c : mMask) {
        if (c == '>')
            upper = true;
        else if (c == '#')
            re += "[0-9]";
        else if (c == 'A')
            re += upper ? "[A-Z0-9]" : "[A-Za-z0-9]";
        else
            re += QRegularExpression::escape(QString(c));
    }
    re += "$";
    return QRegularExpression(re).match(value).hasMatch();
}

void MaskedEdit::setStoredValue(const QString& value)
{
    mOriginal = value;
    if (fits(value)) {
        setInputMask(mQtMask);
        setText(value);
        // Typing starts at the first place, not after the empty ones.
        if (value.isEmpty())
            setCursorPosition(0);
    } else {
        setInputMask(QString());
        setText(value);
    }
    mEdited = false;
}

QString MaskedEdit::storedValue() const
{
    if (!mEdited)
        return mOriginal;
    if (inputMask().isEmpty())
        return text();
    // Nothing typed into the places: an empty value, not the fixed characters alone.
    QString typed = text();
    for (const QChar c : mMask)
        if (c != '#' && c != 'A' && c != '>')
            typed.remove(c);
    return typed.trimmed().isEmpty() ? QString() : text();
}
