#pragma once
// The text box of the record editors: a key's handling runs before the text
// changes (the handler may discard the character by setting its code to 0),
// and the maximum length limits typing only, so text the editor writes itself
// is kept whole. A paste or a drop is typed: each of its characters goes
// through the same handling and the same limit.
#include <functional>

#include "PasteAsTypedLineEdit.h"

class EntryLineEdit : public PasteAsTypedLineEdit {
    Q_OBJECT
public:
    explicit EntryLineEdit(QWidget* parent = nullptr);

    // The character code of a key as the forms see it: 13 Enter, 8
    // Backspace, 1-26 Ctrl+letter, else the character's code; 0 for keys
    // that type no character (arrows, Delete).
    // A character beyond the 16 bits of one UTF-16 unit comes whole (its code point).
    static int charCodeOf(const QKeyEvent* event);

    // Called for every key that types a character, before it takes effect.
    std::function<void(int& charCode)> onKeyPress;
    // Called for every key before anything else (key down).
    std::function<void(int qtKey)> onKeyDown;

signals:
    void gotFocus();
    void lostFocus();
    void clicked();

protected:
    bool takesTypedCharacter(int code) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What the focus handler selected when a click gave the focus: the click
    // keeps it unless the user dragged a selection of his own.
    bool mClickFocus = false;
    int mFocusSelStart = -1;
    int mFocusSelLength = 0;
};
