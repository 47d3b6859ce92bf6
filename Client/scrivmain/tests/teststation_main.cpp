// A second workstation of a test's practice: the main window logged on as
// another user in a process of its own, worked through its real widgets by
// the script a test gives it, one step a line:
//
//   database|workgroup|user|password|program|root <value>   the log-on
//   printer <name>           the workstation's printer
//   open <key>               the stored document opened, as a double click on the tree does
//   type <keys>              the keys typed at the end of the compose text
//   keys <keys>              the same keys typed in a row, faster than the window handles them
//   pause <ms>               the user waits (a box that comes up meanwhile is answered)
//   answer <caption>|...     the next real boxes answered by these buttons ("<Enter>": the key;
//                            "x:<caption>", "x:<Esc>": through the X server)
//   menu <menu id>|<entry>   the menu bar's entry chosen with the mouse and the keys
//   tool <tool id>           the tool's button clicked on the toolbar
//   search <text>            the patients searched for the text, the first chosen and expanded
//   new <menu>|<entry>|...   a new report of the patient chosen: Report clicked, the template chosen
//   node <key>|<entry>       the entry of the tree node's own menu chosen (a right click on the node)
//   click <key>              the tree node clicked
//   command <name>           the command run by its name (a voice command, a macro's step)
//   double-click <key>       the tree node double-clicked
//   no-document              fails when a document is open
//   x-node <key>|<entry>     as node, through the X server the station runs on
//   x-type <text>            the keys typed into the tree's label editor through the X server
//   x-key <key>              one key ("Return") through the X server; waits for what it brings about
//   x-click <key>            the tree node clicked through the X server, the button held a moment
//   label <key>|<text>       fails unless the tree node shows the text
//   signal <file>            the file made, for the test to go on
//   wait <file>              until the test has made the file
//   patient <search>         the patient found, its Patient Properties opened from the tree's menu
//   contact <search>|<name>  the patient found, its contact of that name's Properties opened
//   newpatient               Add Patient clicked
//   field <name>|<text>      in the record window up, the field clicked and the text typed over it
//   save | cancel            the record window's Save or Cancel (Close) clicked
//   lose-database            the database file can no longer be read (its
//                            handles answer every read with an error, as a
//                            file on a share that went does)
//   delivery                 Settings > Document Delivery chosen from the menu bar
//   delivery-option <name>|on|off   the delivery window's check box clicked into that state
//   delivery-mail <port>     its e-mail tab filled for the test's loopback SMTP server
//   delivery-printer <queue> the workstation's printer for the delivery
//   delivery-run <file>      Start Batch clicked; once the run has ended, its tree written to the file
//
// The steps after patient, contact and newpatient run while that window is up.
// Boxes with no answer left take their default button, by a click. What each
// box said goes to the ui transcript (SCRIVANA_UI_TRANSCRIPT). The process
// ends with 0 when every step ran, else 2 with the step on the error output.
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DocumentTestEnv.h"
#include "EditorTestEnv.h"
#include "RecipientsWindowRoad.h"
#include "RecordWindowRoad.h"
#include "StationProcess.h"
#include "records/RecordEditorForms.h"
#include "DeliveryDeskRoad.h"
#include "WorkstationRoad.h"

namespace {

int failed(int line, const QString& step, const QString& why)
{
    std::fprintf(stderr, "station: step %d (%s): %s\n", line, qPrintable(step), qPrintable(why));
    return 2;
}

// Every handle of this process on the file `file` (device and inode) made
// one that answers reads with an error; the number of handles, -1 when the
// file cannot be looked at.
int loseFile(const struct stat& file)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    int lost = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(fds)) {
            const int fd = ::atoi(e->d_name);
            struct stat st {};
            if (fd > 2 && fd != pipeEnds[0] && fd != pipeEnds[1] && fd != ::dirfd(fds) && ::fstat(fd, &st) == 0 &&
                st.st_dev == file.st_dev && st.st_ino == file.st_ino && ::dup2(pipeEnds[0], fd) == fd)
                ++lost;
        }
        ::closedir(fds);
    }
    return lost;
}

// Runs the steps from `from` on. A record window's steps run from a timer of
// its modal loop, by a call of this from inside the step that opened it.
int runScript(const QStringList& lines, int from = 0)
{
    static QHash<QString, QString> logOn;
    static frmEditor* w = nullptr;
    static roadtest::RealBoxes& boxes = *new roadtest::RealBoxes;
    static QDialog* recordWindow = nullptr;
    static struct stat databaseFile {};
    for (int n = from; n < lines.size(); ++n) {
        const QString step = lines[n].trimmed();
        if (step.isEmpty())
            continue;
        const QString verb = step.section(' ', 0, 0);
        const QString arg = step.section(' ', 1);
        if (QStringList{"database", "workgroup", "user", "password", "program", "root"}.contains(verb)) {
            logOn[verb] = arg;
            continue;
        }
        if (verb == "printer") {
            ui::setScriptedPrinters({arg});
            continue;
        }
        if (!w) {
            auto cn = std::make_shared<platform::db::Connection>();
            if (!cn->open(logOn["database"], logOn["workgroup"], logOn["user"], logOn["password"]))
                return failed(n + 1, "log-on", cn->lastError());
            ::stat(QFile::encodeName(logOn["database"]).constData(), &databaseFile);
            stest::logOnWith(cn, logOn["user"]);
            dtest::usePractice(logOn["program"], logOn["root"]);
            etest::resetShell();
            w = etest::loadMainWindow();
            // The record windows, as the program's start-up provides them.
            gReadIngREFERRAL_FIELDS_CLCTN();
            registerRecordEditors();
            settleEvents();
        }
        if (verb == "lose-database") {
            if (loseFile(databaseFile) <= 0)
                return failed(n + 1, step, "no handle of the database file was found");
        } else if (verb == "signal") {
            QFile f(arg);
            if (!f.open(QIODevice::WriteOnly))
                return failed(n + 1, step, f.errorString());
        } else if (verb == "patient" || verb == "contact" || verb == "newpatient") {
            int rest = 0;
            const bool up = recordroad::whileUp(
                [&] {
                    if (verb == "patient")
                        recordroad::openPatientProperties(w, arg);
                    else if (verb == "contact")
                        recordroad::openContactProperties(w, arg.section('|', 0, 0), arg.section('|', 1));
                    else
                        recordroad::addPatient(w);
                },
                [&](QDialog* d) {
                    recordWindow = d;
                    rest = runScript(lines, n + 1);
                    recordWindow = nullptr;
                    if (d->isVisible() && rest == 0)
                        rest = failed(n + 1, step, "the window was still up at the end");
                });
            return up ? rest : failed(n + 1, step, "the window did not come up");
        } else if (verb == "field") {
            if (!recordWindow || !recordroad::enterField(recordWindow, arg.section('|', 0, 0), arg.section('|', 1)))
                return failed(n + 1, step, "no such field in view");
        } else if (verb == "save" || verb == "cancel") {
            if (!recordWindow)
                return failed(n + 1, step, "no record window is up");
            recordroad::clickButton(recordWindow, verb);
        } else if (verb == "wait") {
            QDeadlineTimer deadline(120000);
            while (!QFile::exists(arg) && !deadline.hasExpired())
                QTest::qWait(20);
            if (!QFile::exists(arg))
                return failed(n + 1, step, "the test did not go on");
        } else {
            bool delivery = false;
            QString why = deskroad::runStep(w, step, &delivery);
            if (!delivery)
                why = stationroad::runStep(w, boxes, step);
            if (!why.isEmpty())
                return failed(n + 1, step, why);
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != recordWindow)
            return failed(n + 1, step, "a window is still up: " + modal->windowTitle());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList lines;
    if (!station::readScript(argc, argv, &lines))
        return 1;
    setupApplicationInfo();
    stest::resetProcessValues();
    // Every box is the real one.
    ui::clearScript();
    QString reason;
    bLogInit("Scrivana", "RA", reason);
    const int result = runScript(lines);
    // What the program's main() releases at its end.
    releaseProcessValues();
    stest::resetProcessValues();
    return result;
}
