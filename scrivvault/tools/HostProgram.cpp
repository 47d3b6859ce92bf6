#include "HostProgram.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScopeGuard>
#include <cstdio>

#include "CKZVAttMgr.h"
#include "Globals.h"
#include "ProgramEnd.h"
#include "modLogs.h"
#include "frmHostLogon.h"
#include "settings.h"
#include "ui.h"

using namespace vault;

int runHost(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("Scrivana attachment manager");
    parser.addHelpOption();
    const QCommandLineOption account("account", "Show the patient with this account number.", "number");
    const QCommandLineOption attachment("attachment", "Show this attachment of the patient.", "id");
    parser.addOption(account);
    parser.addOption(attachment);
    if (!parser.parse(arguments)) {
        ui::MsgBox(parser.errorText(), ui::Critical, "ScrivVault");
        return 2;
    }
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(attachment) && !parser.isSet(account)) {
        ui::MsgBox("--attachment needs the patient's --account.", ui::Critical, "ScrivVault");
        return 2;
    }

    // Everything the manager starts with is in the machine settings: a file
    // that cannot be read is said before the log-on asks for anything.
    if (const QString problem = platform::settings::machineSettingsProblem(); !problem.isEmpty()) {
        ui::MsgBox(problem, ui::Critical, "ScrivVault");
        return 1;
    }
    // A signal, the session's end or the X server gone: the windows' typed
    // details are kept in a file (no box on the way), the window closes as
    // its Exit closes it (a new attachment's record that got no file goes
    // with it), and the next start says where the details are.
    programend::Program end;
    end.settingsApplication = "ScrivVault";
    end.name = "the attachment manager";
    end.log = [](const QString& source, const QString& line) { vaultLog().add(source, line, 3); };
    programend::install(end);
    const auto uninstall = qScopeGuard([] { programend::uninstall(); });
    QString user;
    platform::settings::machineGet("Scrivana", "LastUserLogin", user);
    QString password;
    if (!frmHostLogon::ask(user, password))
        return 1;

    bool ended = false;
    CKZVAttMgr manager;
    QObject::connect(&manager, &CKZVAttMgr::AttMgrUnload, qApp, [&] {
        ended = true;
        QCoreApplication::exit(0);
    });
    if (manager.isUnloaded()) {
        // Start-up failed; its event arrives queued.
        QCoreApplication::processEvents();
        return 1;
    }
    manager.setUsername(user);
    manager.setPassword(password);
    password.fill(QChar(0));
    if (manager.isUnloaded())
        return 1;
    programend::tellKeptAtLastEnd();
    if (parser.isSet(attachment))
        manager.DocumentSelect(parser.value(account), parser.value(attachment));
    else if (parser.isSet(account))
        manager.PatientSelect(parser.value(account));
    if (ended || manager.isUnloaded())
        return 0;
    return QCoreApplication::exec();
}
