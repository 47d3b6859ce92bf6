#include "records/EntryLineEdit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

EntryLineEdit::EntryLineEdit(QWidget* parent) : PasteAsTypedLineEdit(parent) {}

int EntryLineEdit::charCodeOf(const QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return 13;
    if (key == Qt::Key_Backspace)
        return 8;
    if (key == Qt::Key_Tab)
        return 9;
    if ((event->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    const QString text = event->text();
    if (text.isEmpty())
        return 0;
    if (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return int(QChar::surrogateToUcs4(text.at(0), text.at(1)));
    const int code = text.at(0).unicode();
    return code == 127 ? 0 : code;
}

bool EntryLineEdit::takesTypedCharacter(int code)
{
    if (!onKeyPress)
        return true;
    onKeyPress(code);
    return code != 0;
}

void EntryLineEdit::keyPressEvent(QKeyEvent* event)
{
    // Esc is the window's (its Cancel), never a character the box refuses.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    if (onKeyDown)
        onKeyDown(event->key());
    // Ctrl+V and Shift+Insert paste as the context menu does: typed.
    if (pasteKey(event))
        return;
    int code = charCodeOf(event);
    if (code == 0) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (onKeyPress)
        onKeyPress(code);
    if (code == 13) {
        // Enter moves on inside the form; it never reaches the dialog's buttons.
        event->accept();
        return;
    }
    if (code == 0) {
        event->accept();
        return;
    }
    const bool typesCharacter = code >= 32 && !(event->modifiers() & Qt::ControlModifier);
    if (typesCharacter && typingLimit() > 0 && text().size() - selectedText().size() >= typingLimit()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void EntryLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    emit gotFocus();
    mClickFocus = event->reason() == Qt::MouseFocusReason && hasSelectedText();
    mFocusSelStart = selectionStart();
    mFocusSelLength = int(selectedText().size());
}

void EntryLineEdit::focusOutEvent(QFocusEvent* event)
{
    mClickFocus = false;
    QLineEdit::focusOutEvent(event);
    emit lostFocus();
}

void EntryLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    PasteAsTypedLineEdit::mouseReleaseEvent(event);
    // The press of the click that gave the focus put the caret where it fell;
    // the text the focus handler selected is what the next key replaces.
    if (std::exchange(mClickFocus, false) && event->button() == Qt::LeftButton && !hasSelectedText() &&
        mFocusSelStart >= 0 && mFocusSelStart + mFocusSelLength <= text().size())
        setSelection(mFocusSelStart, mFocusSelLength);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}
