// The specialty-library installer: start it with a library's delivery folder as
// the current directory. Exit codes: see InstallerExitCode in setupModule.h.
#include <QApplication>

#include "setupModule.h"
#include "ui.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::setApplicationTitle("Scrivana Library Installer");
    return Main();
}
