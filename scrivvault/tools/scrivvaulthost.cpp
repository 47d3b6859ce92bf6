// The attachment manager on its own: logs on, then shows a patient
// (--account) or one attachment of a patient (--account with --attachment),
// and ends when the manager's window closes.
#include <QApplication>

#include "HostProgram.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("scrivvaulthost");
    return runHost(QApplication::arguments());
}
