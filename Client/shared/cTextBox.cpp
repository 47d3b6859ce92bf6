/*
 * Gives QPlainTextEdit, QTextEdit and QLineEdit one common set of edit operations by testing the
 * widget's class when an operation is called. The two multi-line editors are worked through their
 * QTextDocument and QTextCursor; a line edit has neither and so gets its own branch. setTextBox
 * must supply the widget first: without one the queries answer false or 0 and the edits do
 * nothing.
 */
#include "cTextBox.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>

namespace {
// Null for a line edit, another widget or no widget, so callers test the result before using it.
QTextDocument* documentOf(QWidget* w)
{
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->document();
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return t->document();
    return nullptr;
}

// The cursor is a copy: moving it or editing through it leaves the widget's own cursor unset until
// setTextCursor hands it back.
QTextCursor cursorOf(QWidget* w)
{
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->textCursor();
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return t->textCursor();
    return QTextCursor();
}

bool isLocked(QWidget* w)
{
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->isReadOnly();
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return t->isReadOnly();
    if (auto* l = qobject_cast<QLineEdit*>(w))
        return l->isReadOnly();
    // An unknown kind of widget counts as read-only, which keeps CanCut false for it.
    return true;
}

// Changes the document without an undo step and empties its undo history, as
// a final replacement does.
template <typename F>
void withoutUndo(QTextDocument* doc, F change)
{
    // Switching undo off discards the document's whole history, not just this change; switching it
    // on again lets later edits be undone.
    doc->setUndoRedoEnabled(false);
    change();
    doc->setUndoRedoEnabled(true);
}
}  // namespace

void cTextBox::setTextBox(QWidget* box) { mBox = box; }

// Counts UTF-16 units, whichever way the selection was dragged. In a document a paragraph break
// counts as one: "ab", break, "c" gives 4.
int cTextBox::selectionLength() const
{
    if (auto* l = qobject_cast<QLineEdit*>(mBox.data()))
        return static_cast<int>(l->selectedText().size());
    const QTextCursor c = cursorOf(mBox);
    return c.isNull() ? 0 : c.selectionEnd() - c.selectionStart();
}

void cTextBox::Cut()
{
    if (auto* p = qobject_cast<QPlainTextEdit*>(mBox.data()))
        p->cut();
    else if (auto* t = qobject_cast<QTextEdit*>(mBox.data()))
        t->cut();
    else if (auto* l = qobject_cast<QLineEdit*>(mBox.data()))
        l->cut();
}

void cTextBox::Copy()
{
    if (auto* p = qobject_cast<QPlainTextEdit*>(mBox.data()))
        p->copy();
    else if (auto* t = qobject_cast<QTextEdit*>(mBox.data()))
        t->copy();
    else if (auto* l = qobject_cast<QLineEdit*>(mBox.data()))
        l->copy();
}

void cTextBox::Paste()
{
    if (auto* p = qobject_cast<QPlainTextEdit*>(mBox.data()))
        p->paste();
    else if (auto* t = qobject_cast<QTextEdit*>(mBox.data()))
        t->paste();
    else if (auto* l = qobject_cast<QLineEdit*>(mBox.data()))
        l->paste();
}

void cTextBox::Undo()
{
    if (!CanUndo())
        return;
    if (auto* p = qobject_cast<QPlainTextEdit*>(mBox.data()))
        p->undo();
    else if (auto* t = qobject_cast<QTextEdit*>(mBox.data()))
        t->undo();
    else if (auto* l = qobject_cast<QLineEdit*>(mBox.data()))
        l->undo();
}

bool cTextBox::CanCut() const { return mBox && selectionLength() > 0 && !isLocked(mBox); }

bool cTextBox::CanCopy() const { return mBox && selectionLength() >= 1; }

bool cTextBox::CanPaste() const
{
    if (!mBox)
        return false;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText();
}

bool cTextBox::CanUndo() const
{
    if (auto* l = qobject_cast<QLineEdit*>(mBox.data()))
        return l->isUndoAvailable();
    QTextDocument* doc = documentOf(mBox);
    return doc && doc->isUndoAvailable();
}

void cTextBox::ReplaceSelection(QString& text, const QVariant& undoable)
{
    // Without a selection nothing is inserted at the caret.
    if (!mBox || selectionLength() <= 0)
        return;
    bool numeric = false;
    const double flag = undoable.toDouble(&numeric);
    // A Bool is taken as it is; otherwise a nonzero number such as -1 means undoable. Text that is
    // no number, even "true", makes the replacement final.
    const bool canUndo = undoable.typeId() == QMetaType::Bool ? undoable.toBool() : (numeric && std::fabs(flag) != 0);
    if (auto* l = qobject_cast<QLineEdit*>(mBox.data())) {
        if (canUndo) {
            l->insert(text);
        } else {
            // setText empties the line's undo history: the replacement is final.
            const int start = l->selectionStart();
            // Start and length are read before setText drops the selection. With "cd" selected in
            // "abcdef" and "X" as text: start 2, length 2, result "abXef", caret at 3.
            const QString all = l->text();
            const int len = static_cast<int>(l->selectedText().size());
            l->setText(all.left(start) + text + all.mid(start + len));
            l->setCursorPosition(start + static_cast<int>(text.size()));
        }
        return;
    }
    QTextCursor c = cursorOf(mBox);
    QTextDocument* doc = documentOf(mBox);
    if (c.isNull() || !doc)
        return;
    if (canUndo) {
        c.insertText(text);
    } else {
        withoutUndo(doc, [&] { c.insertText(text); });
    }
    // Puts the caret behind the inserted text.
    if (auto* p = qobject_cast<QPlainTextEdit*>(mBox.data()))
        p->setTextCursor(c);
    else if (auto* t = qobject_cast<QTextEdit*>(mBox.data()))
        t->setTextCursor(c);
}

// The argument has no effect: the 0 passed on makes the removal final, emptying the undo history.
// ReplaceSelection takes a non-const reference, hence the local string.
void cTextBox::Delete(const QVariant&)
{
    QString empty;
    ReplaceSelection(empty, 0);
}

// Width in pixels left for text, without frame and margins.
long cTextBox::TextWidth() const
{
    if (auto* l = qobject_cast<QLineEdit*>(mBox.data())) {
        const QMargins m = l->textMargins();
        return l->contentsRect().width() - m.left() - m.right();
    }
    QWidget* viewport = nullptr;
    if (auto* p = qobject_cast<QPlainTextEdit*>(mBox.data()))
        viewport = p->viewport();
    else if (auto* t = qobject_cast<QTextEdit*>(mBox.data()))
        viewport = t->viewport();
    QTextDocument* doc = documentOf(mBox);
    if (!viewport || !doc)
        return 0;
    // The margin is doubled before rounding: 2.5 on each side takes 5 from a viewport of 200,
    // giving 195.
    return viewport->width() - static_cast<long>(std::lround(2 * doc->documentMargin()));
}
