#include "PasteAsTypedLineEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

PasteAsTypedLineEdit::PasteAsTypedLineEdit(QWidget* parent) : QLineEdit(parent) {}

bool PasteAsTypedLineEdit::typesText(int code)
{
    if (code < 32 || code > 0x10FFFF)
        return false;
    const char32_t c = char32_t(code);
    // What a line box takes from a key: printable characters, formatting
    // characters (joiners, direction marks) and private ones.
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Other_PrivateUse:
        return true;
    default:
        return QChar::isPrint(c);
    }
}

bool PasteAsTypedLineEdit::takesTypedCharacter(int) { return true; }

bool PasteAsTypedLineEdit::insertAsTyped(const QString& typed)
{
    if (isReadOnly())
        return typed.isEmpty();
    const int limit = mTypingLimit > 0 ? qMin(mTypingLimit, maxLength()) : maxLength();
    // One at a time only where the limit is a field's size: each insertion
    // lays the whole text out again.
    const bool oneByOne = mTypingLimit > 0;
    bool whole = true;
    QString taken;
    for (const char32_t code : typed.toUcs4()) {
        // As for a key: no character once the text (less what it replaces) is at the limit.
        if (text().size() - selectedText().size() + taken.size() >= limit) {
            whole = false;
            break;
        }
        if (!typesText(int(code)) || !takesTypedCharacter(int(code))) {
            whole = false;
            continue;
        }
        const QString character = QString::fromUcs4(&code, 1);
        if (oneByOne)
            insert(character);
        else
            taken += character;
    }
    if (!taken.isEmpty())
        insert(taken);
    return whole;
}

bool PasteAsTypedLineEdit::takePaste(const QString& text) { return insertAsTyped(text); }

void PasteAsTypedLineEdit::pasteAsTyped()
{
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty())
        takePaste(text);
}

bool PasteAsTypedLineEdit::pasteKey(QKeyEvent* event)
{
    if (!event->matches(QKeySequence::Paste))
        return false;
    pasteAsTyped();
    event->accept();
    return true;
}

bool PasteAsTypedLineEdit::atTypingLimit() const
{
    return mTypingLimit > 0 && text().size() - selectedText().size() >= mTypingLimit;
}

void PasteAsTypedLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (pasteKey(event))
        return;
    const QList<uint> codes = event->text().toUcs4();
    if (!codes.isEmpty() && typesText(int(codes.first())) && !(event->modifiers() & Qt::ControlModifier) &&
        atTypingLimit()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PasteAsTypedLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    // The menu's Paste (its caption and key as the box's own) does what Ctrl+V does.
    const QString paste = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions())
        if (action->text().startsWith(paste)) {
            disconnect(action, nullptr, this, nullptr);
            connect(action, &QAction::triggered, this, &PasteAsTypedLineEdit::pasteAsTyped);
        }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void PasteAsTypedLineEdit::dropEvent(QDropEvent* event)
{
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    // Text moved inside the box was taken once already.
    if (event->source() == this || text.isNull() || isReadOnly()) {
        QLineEdit::dropEvent(event);
        return;
    }
    // The drop mark goes, and the caret stands where the text was dropped.
    QDragLeaveEvent leave;
    QLineEdit::dragLeaveEvent(&leave);
    setCursorPosition(cursorPositionAt(event->position().toPoint()));
    if (takePaste(text)) {
        event->acceptProposedAction();
    } else {
        // Part of it was not taken: the place it came from keeps it all.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void PasteAsTypedLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton && !isReadOnly() && QApplication::clipboard()->supportsSelection()) {
        deselect();
        takePaste(QApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}
