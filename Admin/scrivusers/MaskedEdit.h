#pragma once
// A text box with an input mask in the notation of the provider fields: "#" a
// digit, "A" a letter or digit, ">" capitals from there on, anything else a
// fixed character. The stored text is what was typed with the fixed
// characters and without the empty places; a mask left untouched stores the
// empty text. A stored value that does not fit the mask is shown as it is,
// without the mask, and comes back unchanged unless it was edited.
#include <QLineEdit>

class MaskedEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MaskedEdit(const QString& mask, QWidget* parent = nullptr);
    QString mask() const { return mMask; }
    // Longest text the mask makes.
    int maskLength() const;
    // Whether a stored value fits the mask.
    bool fits(const QString& value) const;
    void setStoredValue(const QString& value);
    // The value to store: the original unless edited since setStoredValue.
    QString storedValue() const;
    bool edited() const { return mEdited; }

private:
    QString mMask;
    QString mQtMask;
    QString mOriginal;
    bool mEdited = false;
};
