// scrivpresence: the practice's presence service. Never forks; systemd (or a
// terminal, with --foreground) runs it.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "PresenceService.h"

// The exit code tells the outcome: 0 after the help text, 2 for an unknown argument, 1 when the
// service cannot start, and otherwise what the event loop returns. Arguments are read in order, so
// --help before a bad argument still ends with 0.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("scrivpresence");
    // Drops the program's own name, which would otherwise be refused as an unknown argument.
    const QStringList args = app.arguments().mid(1);
    bool foreground = false;
    for (const QString& a : args) {
        if (a == "--foreground") {
            foreground = true;
        } else if (a == "--help" || a == "-h") {
            std::printf("usage: scrivpresence [--foreground]\n"
                        "  Settings: group \"scrivpresence\" of the machine settings file "
                        "(ListenAddress, LocalSocket, CertificateFile, KeyFile, CAFile).\n"
                        "  --foreground  also write status lines on standard error\n");
            return 0;
        } else {
            std::fprintf(stderr, "scrivpresence: unknown argument %s\n", a.toLocal8Bit().constData());
            return 2;
        }
    }
    // Declared after app, so it is destroyed first, while the application object still exists.
    PresenceService service(foreground);
    service.handleTerminationSignals();
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "scrivpresence: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return app.exec();
}
