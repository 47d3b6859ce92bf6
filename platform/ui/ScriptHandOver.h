#pragma once
// One script for a program and a program it starts (the setup wizard and then
// the main program, say). A scripted program (SCRIVANA_UI_ANSWERS) builds the
// environment of a program it starts with childEnvironment(): the child gets
// the answers this program has not taken (SCRIVANA_UI_ANSWERS_FROM, the number
// of the file's lines to pass over, which the ui layer honours when it reads
// the file), and this program's own answers end there, so no line is answered
// twice; its later boxes take their defaults. The transcript file is shared:
// the child appends its lines after the parent's. A child may hand on again in
// the same way. Tests in-process (setScriptedAnswers) hand nothing over.
#include <QProcessEnvironment>

namespace ui {

// The given environment with the rest of the answers file handed over, or
// unchanged when no answers file drives this program.
QProcessEnvironment childEnvironment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment());

}  // namespace ui
