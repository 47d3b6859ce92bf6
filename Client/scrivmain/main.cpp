// The main program, scrivmain.
#include <QApplication>

#include "ProgramCompanions.h"
#include "startup/mainModule.h"
#include "voice/EditorSpeech.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("scrivmain");
    // Windows come and go during start-up (splash, log-on, main window): the
    // program ends by its own steps, not when no window is showing.
    QApplication::setQuitOnLastWindowClosed(false);
    // --speech-input FILE.wav: the file is this run's audio instead of the microphone.
    const QStringList args = QApplication::arguments();
    const int at = int(args.indexOf("--speech-input"));
    if (at > 0 && at + 1 < args.size())
        gSpeechInputFile = args.at(at + 1);
    setupApplicationInfo();
    registerProgramCompanions();
    installTerminationHandler();
    Main();
    int code = programExitCode();
    if (!programEnding())
        code = app.exec();
    if (programEnding())
        code = programExitCode();
    releaseProcessValues();
    releaseSingleInstance();
    return code;
}
