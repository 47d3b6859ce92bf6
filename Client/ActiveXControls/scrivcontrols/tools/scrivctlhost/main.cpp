// scrivctlhost: shows the control library's controls with their stored design
// settings and the events they raise.
//
//   scrivctlhost --make-demo-nip <shared data folder> <user>
// makes the demo installation's NIP structure (the password comes on standard input).
#include <QApplication>

#include "NipDemo.h"
#include "frmCtlHost.h"
#include "ProgramEnd.h"
#include "ui.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("scrivctlhost");
    ui::setApplicationTitle("scrivctlhost");
    const QStringList args = QApplication::arguments();
    if (args.size() == 4 && args[1] == "--make-demo-nip")
        return nipdemo::runFromCommandLine(args[2], args[3]);
    // A signal, the session's end or the X server gone: the NIP panel's
    // values typed and not saved are kept in a file (no box on the way), and
    // the next start says where.
    programend::Program end;
    end.settingsApplication = "scrivctlhost";
    end.name = "the control library's host";
    programend::install(end);
    int rc = 0;
    {
        frmCtlHost host;
        host.show();
        programend::tellKeptAtLastEnd();
        rc = app.exec();
    }
    programend::uninstall();
    return rc;
}
