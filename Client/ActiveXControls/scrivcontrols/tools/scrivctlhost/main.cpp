// scrivctlhost: shows the control library's controls with their stored design
// settings and the events they raise.
#include <QApplication>

#include "frmCtlHost.h"
#include "ui.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("scrivctlhost");
    ui::setApplicationTitle("scrivctlhost");
    frmCtlHost host;
    host.show();
    return app.exec();
}
