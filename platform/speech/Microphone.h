#pragma once
// The microphone: state 1 off, 2 on. On opens the engine's audio source and
// decoding starts; off closes the capture stream. A source that fails while on
// turns the microphone off and the engine reports a status line.
#include <QObject>

#include "speech.h"

namespace speech {

class Microphone : public QObject {
    Q_OBJECT
public:
    enum State { Off = 1, On = 2 };

    int state() const;
    // 1 or 2; anything else gives ErrBadArgument. Turning on without a
    // registered engine gives ErrUnexpected; a source that cannot be opened ErrAudioSource.
    Status setState(int state);
    // 1 becomes 2, anything else 1.
    Status toggle();
    // True while the recogniser hears speech in the current utterance.
    bool hearingSpeech() const;

signals:
    void stateChanged(int state);
    void hearingSpeechChanged(bool hearing);

private:
    explicit Microphone(QObject* parent);
    friend class Engine;
    friend class EngineState;
    int mState = Off;
    bool mHearing = false;
};

}  // namespace speech
