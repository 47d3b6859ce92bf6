#pragma once
// A line box that takes what is pasted or dropped into it as if its
// characters were typed one by one: each must be one a key could type into
// the box (never a tab, a line break or another control character) and pass
// the box's rule for a typed character, and none goes beyond the typing
// limit. Ctrl+V, Shift+Insert, the context menu's "Paste", a drop from
// elsewhere and, where the system has a selection clipboard, the middle
// button all take this road. Text the program sets itself is kept whole.
#include <QLineEdit>

class PasteAsTypedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PasteAsTypedLineEdit(QWidget* parent = nullptr);

    // True for the code of a character a key types into a line box: a
    // letter, mark, digit, symbol, punctuation or blank of any alphabet, a
    // formatting character; false for the control characters (codes below
    // 32, 127 to 159) and for codes that name no character.
    static bool typesText(int code);

    // Characters typed or pasted beyond this length are dropped (0: no limit
    // but the box's maximum length).
    int typingLimit() const { return mTypingLimit; }
    void setTypingLimit(int limit) { mTypingLimit = limit; }
    // The text, less what a character typed now would replace, is at the typing limit.
    bool atTypingLimit() const;

    // Puts the text in at the caret, over the selection, as typed. Under a
    // typing limit each character goes in on its own, so the box's change
    // handling (formatting, completion) runs between them as it does for
    // keys; without one the characters taken go in at once. True when every
    // character was taken.
    bool insertAsTyped(const QString& text);

public slots:
    // The clipboard's text, put in as typed.
    void pasteAsTyped();

protected:
    // The box's own rule for a character typed into it: false drops it. The
    // text before the character is the box's text as it stands.
    virtual bool takesTypedCharacter(int code);
    // What every paste road brings (the clipboard, the selection, a drop):
    // put in as typed here; a box whose paste means more takes it its own
    // way. True when all of it was taken.
    virtual bool takePaste(const QString& text);
    // A paste key (Ctrl+V, Shift+Insert) takes the paste road: true when the
    // key was one.
    bool pasteKey(QKeyEvent* event);

    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int mTypingLimit = 0;
};
