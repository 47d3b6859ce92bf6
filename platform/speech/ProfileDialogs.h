#pragma once
// The engine's two profile dialogs for the current speaker, through the ui
// service so that scripts answer them:
// 1, the audio check: source, noise floor from a moment of silence, speech
//    level and threshold from one read sentence; marks the audio set-up done.
// 2, the reading: ten prompts from the command texts being heard, each
//    recorded into the profile; the cepstral mean of the readings is kept for
//    the decoder and the dialog says how many prompts it recognised.
#include <QStringList>

class QWidget;

namespace speech::ProfileDialogs {

void audioCheck(QWidget* over);
void reading(QWidget* over);

// The ten prompts of the reading: distinct command texts of the menus being heard,
// else of every menu, else fixed sentences.
QStringList readingPrompts();

}  // namespace speech::ProfileDialogs
