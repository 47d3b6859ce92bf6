/*
 * Passes recognised text to a host that edits its own document, through a question and an answer.
 * Registering stores the widget and lists the object with the engine state. deliver() asks by
 * signal, setContext() stores the reply, and a second signal carries the text and its range.
 */
#include "CustomDictation.h"

#include <QWidget>

#include "EngineState.h"

namespace speech {

CustomDictation::CustomDictation(QObject* parent) : QObject(parent) {}

CustomDictation::~CustomDictation() { EngineState::get().removeCustom(this); }

Status CustomDictation::registerTarget(QWidget* widget)
{
    if (!widget)
        return Status::failure(ErrBadArgument, "No window to take dictation.");
    mTarget = widget;
    EngineState::get().addCustom(this);
    return Status::success();
}

Status CustomDictation::unregisterTarget()
{
    if (!EngineState::get().customs.contains(this))
        return Status::failure(ErrNeverRegistered, "The dictation object was never registered.");
    EngineState::get().removeCustom(this);
    mTarget = nullptr;
    return Status::success();
}

QWidget* CustomDictation::target() const { return mTarget; }

void CustomDictation::setContext(const QString& text, int selectionStart, int selectionLength)
{
    mText = text;
    mSelStart = qBound(0, selectionStart, int(text.size()));
    // The start is clamped first and the length to what remains after it: in 10 characters, start
    // 8 and length 5 become 8 and 2.
    mSelLength = qBound(0, selectionLength, int(text.size()) - mSelStart);
}

QString CustomDictation::contextText() const { return mText; }
int CustomDictation::selectionStart() const { return mSelStart; }
int CustomDictation::selectionLength() const { return mSelLength; }

bool CustomDictation::deliver(const QString& recognised)
{
    if (!mTarget)
        return false;
    // The handler must run directly: with a queued connection the lines below would use the
    // previous context.
    emit contextRequested();
    // A blank between the dictated words and a word before them.
    QString text = recognised;
    if (mSelStart > 0 && !mText.at(mSelStart - 1).isSpace() && !text.isEmpty())
        text.prepend(' ');
    emit textRecognized(text, mSelStart, mSelLength);
    return true;
}

}  // namespace speech
