// The main program, scrivmain.
#include <QApplication>

#include "startup/mainModule.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("scrivmain");
    // Windows come and go during start-up (splash, log-on, main window): the
    // program ends by its own steps, not when no window is showing.
    QApplication::setQuitOnLastWindowClosed(false);
    setupApplicationInfo();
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
