#pragma once
// Edit commands (cut, copy, paste, undo and their enabled states) for a text
// box: a multi-line QPlainTextEdit or QTextEdit, or a QLineEdit. A read-only
// box counts as locked. Before TextBox is set every command does nothing and
// every state is False.
#include <QPointer>
#include <QString>
#include <QVariant>

class QWidget;

class cTextBox {
public:
    void setTextBox(QWidget* box);
    QWidget* TextBox() const { return mBox; }

    void Cut();
    void Copy();
    void Paste();
    // Undoes the last change when there is one.
    void Undo();

    // Text is selected and the box is not locked.
    bool CanCut() const;
    // Text is selected.
    bool CanCopy() const;
    // The clipboard holds text.
    bool CanPaste() const;
    bool CanUndo() const;

    // Replaces the selection, only when text is selected. A non-zero flag makes
    // the replacement undoable; 0 makes it final (the undo history is emptied).
    void ReplaceSelection(QString& text, const QVariant& undoable = QVariant(0));
    // Removes the selection, not undoably. The argument is not used.
    void Delete(const QVariant& unused = QVariant());

    // Width of the box's text area in pixels.
    long TextWidth() const;

private:
    int selectionLength() const;
    QPointer<QWidget> mBox;
};
