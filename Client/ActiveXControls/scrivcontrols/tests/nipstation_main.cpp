// A second workstation of a test's practice: the host program's NIP window
// logged on as another user in a process of its own, worked through its real
// widgets by the script a test gives it, one step a line:
//
//   database|workgroup|user|password <value>   the log-on
//   open <patient>|<encounter>    the patient's number typed, the NIP double-clicked in the list
//   field <caption>|<text>        the field's tab clicked, the field clicked and the text typed over it
//   encounter <text>              the encounter's description typed over
//   shows <caption>|<text>        fails unless the field shows the text
//   save | cancel                 the panel's Save or Cancel clicked
//   answer <caption>|...          the next real boxes answered by these buttons
//   delete-encounter <id>         the encounter deleted, as the attachment manager deletes one
//   delete-patient <id>           the patient deleted, as the main program's patients tab deletes one
//   signal <file>                 the file made, for the test to go on
//   wait <file>                   until the test has made the file
//
// Boxes with no answer left take their default button, by a click. What each
// box said goes to the ui transcript (SCRIVANA_UI_TRANSCRIPT). The process
// ends with 0 when every step ran, else 2 with the step on the error output.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <memory>

#include "AppInfo.h"
#include "NipStationRoad.h"
#include "StationProcess.h"
#include "ui.h"

namespace {

int failed(int line, const QString& step, const QString& why)
{
    std::fprintf(stderr, "nipstation: step %d (%s): %s\n", line, qPrintable(step), qPrintable(why));
    return 2;
}

int runScript(const QStringList& lines)
{
    QHash<QString, QString> logOn;
    auto cn = std::make_unique<platform::db::Connection>();
    std::unique_ptr<frmNipHost> host;
    niproad::Boxes boxes;
    for (int n = 0; n < lines.size(); ++n) {
        const QString step = lines[n].trimmed();
        if (step.isEmpty())
            continue;
        const QString verb = step.section(' ', 0, 0);
        const QString arg = step.section(' ', 1);
        if (QStringList{"database", "workgroup", "user", "password"}.contains(verb)) {
            logOn[verb] = arg;
            continue;
        }
        if (!host) {
            if (!cn->open(logOn["database"], logOn["workgroup"], logOn["user"], logOn["password"]))
                return failed(n + 1, "log-on", cn->lastError());
            host = std::make_unique<frmNipHost>();
            host->useConnection(cn.get());
            host->resize(1100, 760);
            host->show();
            niproad::activate(host.get());
        }
        if (verb == "signal" || verb == "wait") {
            if (const QString why = station::flagStep(verb, arg); !why.isEmpty())
                return failed(n + 1, step, why);
        } else if (const QString why = niproad::runStep(host.get(), cn.get(), boxes, step); !why.isEmpty()) {
            return failed(n + 1, step, why);
        }
        if (QWidget* modal = QApplication::activeModalWidget())
            return failed(n + 1, step, "a window is still up: " + modal->windowTitle());
    }
    host.reset();  // the panel before the connection it works on
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList lines;
    if (!station::readScript(argc, argv, &lines))
        return 1;
    // The library's error log beside the script.
    appinfo::setErrorLogFolder(QFileInfo(QString::fromLocal8Bit(argv[1])).absolutePath());
    // Every box is the real one.
    ui::clearScript();
    return runScript(lines);
}
