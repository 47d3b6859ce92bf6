// scrivpresence-client: a command-line client of the presence service, for
// outside programs, scripts and tests. It connects with the workstation's
// machine settings (or the options given) and reads one command a line from
// standard input, answering each with one line:
//   user NAME | password TEXT | logon | logoff | list | names | check | ping
//   remove | ok | dir | count | wait MS | quit
// Events are written as "event <name> <argument>" lines as they arrive.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include "PresenceClient.h"

namespace {
// Flushed line by line, because stdout to a pipe is block-buffered and a controlling program would
// otherwise wait for answers already written.
void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString yesNo(bool b) { return b ? "True" : "False"; }
}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("scrivpresence-client");
    QString address;
    platform::remoting::TlsFiles files;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option given last gets an empty value. A closing "--server" thus leaves the address
        // empty, and the machine settings are used.
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == "--server") {
            // The comma stores the value first and then steps over it, so the loop does not take
            // it for an option.
            address = value, ++i;
        } else if (a == "--cert") {
            files.certificateFile = value, ++i;
        } else if (a == "--key") {
            files.keyFile = value, ++i;
        } else if (a == "--ca") {
            files.caFile = value, ++i;
        } else {
            std::fprintf(stderr,
                         "usage: scrivpresence-client [--server local:PATH|tls:HOST:PORT --cert F --key F --ca F]\n");
            return 2;
        }
    }
    PresenceClient client;
    // Connected before the first connection attempt, so that events raised during it are written
    // too.
    QObject::connect(&client, &PresenceClient::SystemUserChange, [](const QString& e) { say("event SystemUserChange " + e); });
    QObject::connect(&client, &PresenceClient::SystemError, [](const QString& e) { say("event SystemError " + e); });
    QObject::connect(&client, &PresenceClient::serverOK, [](bool b) { say("event serverOK " + yesNo(b)); });
    QObject::connect(&client, &PresenceClient::connectionLost, [](const QString& e) { say("event connectionLost " + e); });
    QObject::connect(&client, &PresenceClient::reconnected, [] { say("event reconnected"); });
    QString error;
    // The certificate options count only together with --server; otherwise address and files both
    // come from the settings.
    const bool ok = address.isEmpty() ? client.connectFromSettings(&error) : client.connectTo(address, files, &error);
    if (!ok) {
        std::fprintf(stderr, "scrivpresence-client: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    say("connected");

    // Input is read with read() and not through stdio, whose own buffer could hold lines the
    // notifier would never signal.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    // Carries out one command line; false means quit, and an unknown command is answered but does
    // not end the program.
    const auto run = [&](const QString& line) -> bool {
        // Only the first space separates: "user front desk" gives the command "user" and the
        // argument "front desk".
        const QString cmd = line.section(' ', 0, 0);
        const QString arg = line.section(' ', 1);
        if (cmd == "user") {
            client.setUser(arg);
            // Prints the name the client holds after the call, which need not be the one typed.
            say("User=" + client.User());
        } else if (cmd == "password") {
            client.setPassword(arg);
            say("password set");
        } else if (cmd == "logon") {
            say("logOnUser=" + yesNo(client.logOnUser()));
        } else if (cmd == "logoff") {
            say("logOffUser=" + yesNo(client.logOffUser()));
        } else if (cmd == "list") {
            say("getAllUsers=" + client.getAllUsers());
        } else if (cmd == "names") {
            say("userList=" + client.userList().join('|'));
        } else if (cmd == "check") {
            say("checkAllUsersPingTimes=" + QString::number(client.checkAllUsersPingTimes()));
        } else if (cmd == "ping") {
            client.clientOK(true);
            say("clientOK");
        } else if (cmd == "remove") {
            say("removeUser=" + yesNo(client.removeUser()));
        } else if (cmd == "ok") {
            say("SayOK=" + client.SayOK());
        } else if (cmd == "dir") {
            say("ServerDirectory=" + client.ServerDirectory());
        } else if (cmd == "count") {
            say("numConnections=" + QString::number(client.numConnections()));
        } else if (cmd == "wait") {
            // Text that is no number converts to 0, so the command then reports the present state
            // without waiting.
            client.waitUntilConnected(arg.toInt());
            say(client.isConnected() ? "waited connected" : "waited not connected");
        } else if (cmd == "quit") {
            return false;
        } else if (!cmd.isEmpty()) {
            say("unknown command " + cmd);
        }
        return true;
    };
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        // Commands can run nested event loops while they wait. With the notifier left on, further
        // input would start a second command inside the first and change pending under the loop
        // below.
        input.setEnabled(false);
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        // Covers a read error as well as the end of input. A last line without a line feed is not
        // run.
        if (n <= 0) {  // end of input
            app.exit(0);
            return;
        }
        // A read can end anywhere: "logon\nli" runs logon and keeps "li" until "st\n" completes
        // the next command.
        pending.append(buffer, static_cast<int>(n));
        int eol;
        while ((eol = pending.indexOf('\n')) >= 0) {
            // Decoded only when the line is whole, so a UTF-8 character split between two reads
            // stays intact. Trimming also removes the carriage return of CRLF input.
            const QString line = QString::fromUtf8(pending.left(eol)).trimmed();
            pending.remove(0, eol + 1);
            if (!run(line)) {
                // Lines already read after quit are dropped, and the notifier stays off while the
                // program ends.
                app.exit(0);
                return;
            }
        }
        input.setEnabled(true);
    });
    return app.exec();
}
