/*
 * Draws the microphone as a coloured tool button and forwards clicks to the engine's Microphone. A
 * click does not change the look itself: it toggles the microphone, whose signals run refresh(),
 * and refresh() works out icon, tooltip and enabled state anew. Registration decides whether those
 * signals are connected; being engaged only adds the right to click.
 */
#include "MicButton.h"

#include <QPainter>
#include <QPixmap>

#include "Engine.h"
#include "Microphone.h"

namespace speech {

namespace {
// A round lamp: grey off, green listening, red hearing speech.
QIcon lamp(const QColor& c)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(QPen(Qt::black, 1));
    p.drawRoundedRect(8, 2, 8, 13, 4, 4);
    p.drawLine(12, 15, 12, 21);
    p.drawLine(7, 21, 17, 21);
    return QIcon(pm);
}
}  // namespace

MicButton::MicButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, &MicButton::onClicked);
    refresh();
}

Status MicButton::registerButton()
{
    // A second connect would run refresh() twice per signal, so repeated calls connect nothing
    // more and still succeed.
    if (!mRegistered) {
        Microphone& mic = Engine::instance().microphone();
        connect(&mic, &Microphone::stateChanged, this, &MicButton::refresh);
        connect(&mic, &Microphone::hearingSpeechChanged, this, &MicButton::refresh);
        mRegistered = true;
    }
    refresh();
    return Status::success();
}

Status MicButton::unregisterButton()
{
    if (!mRegistered)
        return Status::failure(ErrNeverRegistered, "The microphone button was never registered.");
    // Drops both microphone connections at once; the button's own clicked connection has another
    // sender and stays.
    disconnect(&Engine::instance().microphone(), nullptr, this, nullptr);
    mRegistered = false;
    refresh();
    return Status::success();
}

bool MicButton::isRegistered() const { return mRegistered; }

void MicButton::setEngaged(bool engaged)
{
    mEngaged = engaged;
    refresh();
}

bool MicButton::engaged() const { return mEngaged; }

int MicButton::MicState() const { return mRegistered ? Engine::instance().microphone().state() : 1; }

Status MicButton::setMicState(int state)
{
    if (!mRegistered)
        return Status::failure(ErrUnexpected, "The microphone button is not registered.");
    return Engine::instance().microphone().setState(state);
}

void MicButton::sendToBack() { lower(); }

MicButton::Look MicButton::look() const { return mLook; }

void MicButton::onClicked()
{
    if (!mRegistered || !mEngaged)
        return;
    Engine::instance().microphone().toggle();
}

void MicButton::refresh()
{
    Look l = LookOff;
    if (mRegistered) {
        const Microphone& mic = Engine::instance().microphone();
        if (mic.state() == Microphone::On)
            l = mic.hearingSpeech() ? LookHearing : LookListening;
    }
    // The look ignores mEngaged: a registered but disengaged button is disabled yet still follows
    // the microphone.
    setEnabled(mRegistered && mEngaged);
    // Built at the first refresh(), because a QPixmap needs the running GUI application; later
    // calls and other buttons share them.
    static const QIcon off = lamp(Qt::lightGray), on = lamp(QColor(40, 170, 60)), hearing = lamp(QColor(210, 40, 40));
    setIcon(l == LookOff ? off : l == LookListening ? on : hearing);
    setToolTip(l == LookOff ? "Microphone off" : l == LookListening ? "Microphone on: listening" : "Hearing speech");
    // mLook is set before the signal, so a slot that calls look() reads the new value.
    if (l != mLook) {
        mLook = l;
        emit lookChanged(int(l));
    }
}

}  // namespace speech
