// The specialty-library installer: start it with a library's delivery folder as
// the current directory. Exit codes: see InstallerExitCode in setupModule.h.
#include <QApplication>

#include "setupModule.h"
#include "ProgramEnd.h"
#include "ui.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::setApplicationTitle("Scrivana Library Installer");
    // A signal stops every box from coming up; the install, one transaction,
    // goes on to its end and the installer ends with its status. A second
    // signal ends it at once.
    programend::Program end;
    end.settingsApplication = "setup";
    end.name = "the library installer";
    end.log = [](const QString& source, const QString& line) { vLogMessage(source + ": " + line); };
    end.end = [] {};
    programend::install(end);
    const int rc = Main();
    programend::uninstall();
    return rc;
}
