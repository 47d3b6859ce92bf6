#pragma once
// The microphone button: shows off, listening or hearing speech, and a click
// toggles the microphone. It follows the engine's microphone once registered.
#include <QToolButton>

#include "speech.h"

namespace speech {

class MicButton : public QToolButton {
    Q_OBJECT
public:
    enum Look { LookOff, LookListening, LookHearing };

    explicit MicButton(QWidget* parent = nullptr);

    Status registerButton();
    Status unregisterButton();
    bool isRegistered() const;

    // The Boolean state the host sets at set-up (True) and release (False):
    // while False the button is shown disabled and clicks do nothing.
    void setEngaged(bool engaged);
    bool engaged() const;

    // The microphone state through the button: 1 off, 2 on.
    int MicState() const;
    Status setMicState(int state);

    // Puts the button behind its siblings.
    void sendToBack();

    Look look() const;

signals:
    void lookChanged(int look);

private:
    void onClicked();
    void refresh();
    bool mRegistered = false;
    bool mEngaged = false;
    Look mLook = LookOff;
};

}  // namespace speech
