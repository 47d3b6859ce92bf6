#pragma once
// The boxes of the ui service during an end that cannot ask.
#include <QString>
#include <functional>

namespace ui {

// While an end that cannot ask runs (a signal, the session's end, the X
// server gone): no box or dialog of this service comes up, whatever asks
// for it. Each takes its default button (a dialog is cancelled) without a
// scripted answer being used, is written to the transcript with its kind
// after "NotShown.", and its words go to `log` (an end must never wait on a
// box nobody answers). May be called from any thread (the one that sees a
// signal); `log` runs on the thread that asked for the box. A second call
// keeps the first log; an empty `log` shows boxes again.
void refuseBoxes(std::function<void(const QString& line)> log);
bool boxesRefused();

}  // namespace ui
