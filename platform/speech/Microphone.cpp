/*
 * Switches audio capture by handing an opened source to the recogniser or detaching it again. Each
 * request, toggle() included, goes through setState(), which changes mState and emits stateChanged
 * only once the source is attached or detached; failures are also kept in EngineState's lastError.
 */
#include "Microphone.h"

#include "Engine.h"
#include "EngineState.h"

namespace speech {

Microphone::Microphone(QObject* parent) : QObject(parent) {}

int Microphone::state() const { return mState; }

Status Microphone::setState(int state)
{
    EngineState& st = EngineState::get();
    if (state != Off && state != On)
        return st.lastError = Status::failure(ErrBadArgument, QString("There is no microphone state %1.").arg(state));
    // Asking for the present state succeeds without reopening the source, so Off on a silent
    // microphone needs no registered engine.
    if (state == mState)
        return Status::success();
    if (state == On) {
        if (!st.registered || !st.recognizer)
            return st.lastError = Status::failure(ErrUnexpected, "The speech engine is not registered.");
        std::unique_ptr<AudioSource> src;
        if (!st.inputFile.isEmpty()) {
            src = AudioSource::wavFile(st.inputFile, st.realTimeInput);
        } else {
            // "pulse:mic1" opens the device "mic1"; text without that prefix is taken as a WAV
            // path.
            const QString s = st.profile ? st.profile->source() : QString("pulse");
            if (s == "pulse" || s.isEmpty())
                src = AudioSource::pulse();
            else if (s.startsWith("pulse:"))
                src = AudioSource::pulse(s.mid(6));
            else
                src = AudioSource::wavFile(s, true);
        }
        QString error;
        if (!src->open(&error)) {
            st.lastError = Status::failure(ErrAudioSource, error);
            emit Engine::instance().statusMessage(error + " The microphone is off.");
            return st.lastError;
        }
        st.recognizer->attachSource(std::move(src));
    } else {
        if (st.recognizer)
            st.recognizer->detachSource();
        // Cleared before stateChanged, so listeners to that signal do not find an Off microphone
        // still hearing speech.
        if (mHearing) {
            mHearing = false;
            emit hearingSpeechChanged(false);
        }
    }
    mState = state;
    emit stateChanged(mState);
    return Status::success();
}

Status Microphone::toggle() { return setState(mState == Off ? On : Off); }

bool Microphone::hearingSpeech() const { return mHearing; }

}  // namespace speech
