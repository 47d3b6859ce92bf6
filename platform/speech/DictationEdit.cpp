/*
 * Binds one text box to the engine's dictation and writes dictated text into it. The three typed
 * overloads store the box and list this object in the engine state, and registerWidget() picks
 * among them by the widget's real class. insertDictation() sorts the stored widget by class again,
 * edits it and then announces the text.
 */
#include "DictationEdit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "EngineState.h"

namespace speech {

DictationEdit::DictationEdit(QObject* parent) : QObject(parent) {}

DictationEdit::~DictationEdit() { EngineState::get().removeDictation(this); }

Status DictationEdit::registerEdit(QPlainTextEdit* edit)
{
    if (!edit)
        return Status::failure(ErrBadArgument, "No text box to take dictation.");
    mEdit = edit;
    EngineState::get().addDictation(this);
    return Status::success();
}

Status DictationEdit::registerEdit(QLineEdit* edit)
{
    if (!edit)
        return Status::failure(ErrBadArgument, "No text box to take dictation.");
    mEdit = edit;
    EngineState::get().addDictation(this);
    return Status::success();
}

Status DictationEdit::registerEdit(QTextEdit* edit)
{
    if (!edit)
        return Status::failure(ErrBadArgument, "No text box to take dictation.");
    mEdit = edit;
    EngineState::get().addDictation(this);
    return Status::success();
}

Status DictationEdit::registerWidget(QWidget* edit)
{
    // A null widget fails all three casts as well, so it ends in the refusal at the bottom.
    if (auto* p = qobject_cast<QPlainTextEdit*>(edit))
        return registerEdit(p);
    if (auto* t = qobject_cast<QTextEdit*>(edit))
        return registerEdit(t);
    if (auto* l = qobject_cast<QLineEdit*>(edit))
        return registerEdit(l);
    return Status::failure(ErrBadArgument, "Dictation goes only into text boxes.");
}

Status DictationEdit::unregisterEdit()
{
    // The test is on the list and not on the box, so unregistering still succeeds after the box
    // itself was destroyed.
    if (!EngineState::get().dictations.contains(this))
        return Status::failure(ErrNeverRegistered, "The dictation box was never registered.");
    EngineState::get().removeDictation(this);
    mEdit = nullptr;
    return Status::success();
}

QWidget* DictationEdit::edit() const { return mEdit; }

bool DictationEdit::insertDictation(const QString& text)
{
    if (auto* pe = qobject_cast<QPlainTextEdit*>(mEdit.data())) {
        // One insertion through the cursor is one step of the box's undo.
        QTextCursor c = pe->textCursor();
        c.insertText(text);
        // textCursor() gives a copy; without setting it back the visible caret would not follow
        // the edit.
        pe->setTextCursor(c);
    } else if (auto* te = qobject_cast<QTextEdit*>(mEdit.data())) {
        QTextCursor c = te->textCursor();
        c.insertText(text);
        te->setTextCursor(c);
    } else if (auto* le = qobject_cast<QLineEdit*>(mEdit.data())) {
        le->insert(text);
    } else {
        // Reached when no box is bound or the bound one was deleted, which clears the pointer.
        return false;
    }
    emit textDictated(text);
    return true;
}

}  // namespace speech
