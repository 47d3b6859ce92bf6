// A second workstation of a test's practice: the attachment manager logged on
// in a process of its own (the installation's settings come in its
// environment), worked through its real widgets by the script a test gives
// it, one step a line:
//
//   user|password <value>      the log-on
//   account <number>           the patient shown, as the main program asks for it
//   show <id>                  the attachment's folder node clicked in the tree, then its own node
//   delete                     the Delete key pressed in the tree
//   append <control>|<text>    the control clicked, the cursor put at the end of its text, the text typed
//   has <control>|<text>       fails unless the control shows that text
//   save | cancel              the Save or the Cancel button clicked
//   file <path>                New clicked, File clicked in the scan window, the file typed into its chooser
//   new                        New clicked: the steps after it run while its scan window is up
//   scan                       in the scan window up, Scan clicked and the scan kept (the viewer's Save)
//   delete-patient <id>        the patient deleted on this workstation's connection, as Delete Patient does
//   signal <file>              the file made, for the test to go on
//   wait <file>                until the test has made the file
//
// Every box is answered by its default button, by a click. What each
// box said goes to the ui transcript (SCRIVANA_UI_TRANSCRIPT). The process
// ends with 0 when every step ran, else 2 with the step on the error output.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "CKZVAttMgr.h"
#include "FileDialogUser.h"
#include "StationProcess.h"
#include "VaultRoad.h"
#include "frmMain.h"
#include "Globals.h"
#include "cPatient.h"
#include "frmScan.h"
#include "frmView.h"

using namespace vault;

namespace {

int failed(int line, const QString& step, const QString& why)
{
    std::fprintf(stderr, "station: step %d (%s): %s\n", line, qPrintable(step), qPrintable(why));
    return 2;
}

// The boxes of this workstation, each answered by its default button inside its own modal loop.
class Boxes {
public:
    Boxes()
    {
        QObject::connect(&mPoll, &QTimer::timeout, [this] { poll(); });
        mPoll.start(10);
    }

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == mAnswered)
            return;
        QAbstractButton* button = box->defaultButton();
        if (!button)
            button = box->buttons().value(0);
        if (!button)
            return;
        mAnswered = box;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QTimer mPoll;
    QPointer<QMessageBox> mAnswered;
};

// The manager and its window, kept across the nested runs of "new".
QString user, password;
std::unique_ptr<CKZVAttMgr> manager;
QPointer<frmScan> scanWindow;

int runScript(const QStringList& lines, int from = 0)
{
    static Boxes& boxes = *new Boxes;
    (void)boxes;
    for (int n = from; n < lines.size(); ++n) {
        const QString step = lines[n].trimmed();
        if (step.isEmpty())
            continue;
        const QString verb = step.section(' ', 0, 0);
        const QString arg = step.section(' ', 1);
        if (verb == "user") {
            user = arg;
            continue;
        }
        if (verb == "password") {
            password = arg;
            continue;
        }
        if (!manager) {
            manager = std::make_unique<CKZVAttMgr>();
            manager->setUsername(user);
            manager->setPassword(password);
            if (manager->isUnloaded() || !manager->mainWindow())
                return failed(n + 1, "log-on", "the manager did not log on");
            QApplication::setActiveWindow(manager->mainWindow());
        }
        frmMain* w = manager->mainWindow();
        if (!w)
            return failed(n + 1, step, "the manager's window has closed");
        if (verb == "account") {
            manager->PatientSelect(arg);
            if (!w->cmdNew->isEnabled())
                return failed(n + 1, step, "no patient was selected");
        } else if (verb == "show") {
            if (!vaultroad::showAttachment(w, arg))
                return failed(n + 1, step, "the attachment is not in the tree or not shown");
        } else if (verb == "delete") {
            w->stvAtt->setFocus();
            QTest::keyClick(w->stvAtt, Qt::Key_Delete);
        } else if (verb == "append") {
            if (!vaultroad::appendTo(w->findChild<QWidget*>(arg.section('|', 0, 0)), arg.section('|', 1)))
                return failed(n + 1, step, "no such control is on");
        } else if (verb == "has") {
            const QString shown = vaultroad::textOf(w->findChild<QWidget*>(arg.section('|', 0, 0)));
            if (shown != arg.section('|', 1))
                return failed(n + 1, step, "the control shows " + shown);
        } else if (verb == "save" || verb == "cancel") {
            QPushButton* button = verb == "save" ? w->cmdSave : w->cmdCancel;
            if (!button->isEnabled())
                return failed(n + 1, step, "the button is off");
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (verb == "file") {
            if (!w->cmdNew->isEnabled())
                return failed(n + 1, step, "New is off");
            // The scan window comes up modal from New: its File is clicked,
            // and the chooser that opens answered as a user types the path.
            QString shown;
            bool filedFromScan = false, clicking = false;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* scan = qobject_cast<frmScan*>(QApplication::activeModalWidget());
                if (!scan || !scan->isVisible() || clicking)
                    return;
                if (filedFromScan) {
                    // The filing was refused (its box answered): the window is left.
                    QTest::keyClick(scan, Qt::Key_Escape);
                    return;
                }
                filedFromScan = clicking = true;
                QTest::mouseClick(scan->cmdFile, Qt::LeftButton);
                clicking = false;
            });
            poll.start(20);
            atNextFileDialog(&shown, arg);
            QTest::mouseClick(w->cmdNew, Qt::LeftButton);
            poll.stop();
            if (!filedFromScan)
                return failed(n + 1, step, "no scan window came up");
        } else if (verb == "new") {
            if (!w->cmdNew->isEnabled())
                return failed(n + 1, step, "New is off");
            // The rest of the script runs from a timer of the scan window's own loop.
            int rest = -1;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* scan = qobject_cast<frmScan*>(QApplication::activeModalWidget());
                if (!scan || !scan->isVisible() || rest != -1)
                    return;
                poll.stop();
                scanWindow = scan;
                rest = runScript(lines, n + 1);
                if (scanWindow && scanWindow->isVisible())
                    QTest::mouseClick(scanWindow->cmdCancel, Qt::LeftButton);
                scanWindow = nullptr;
            });
            poll.start(20);
            QTest::mouseClick(w->cmdNew, Qt::LeftButton);
            poll.stop();
            return rest == -1 ? failed(n + 1, step, "no scan window came up") : rest;
        } else if (verb == "scan") {
            if (!scanWindow || !scanWindow->cmdScan->isVisible())
                return failed(n + 1, step, "no scan window with Scan is up");
            // The viewer that shows the scan keeps it.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* view = qobject_cast<frmView*>(QApplication::activeModalWidget());
                if (view && view->isVisible() && view->cmdSave->isVisible())
                    QTest::mouseClick(view->cmdSave, Qt::LeftButton);
            });
            poll.start(20);
            QTest::mouseClick(scanWindow->cmdScan, Qt::LeftButton);
            poll.stop();
            if (!scanWindow || !scanWindow->cmdAddPage->isVisible())
                return failed(n + 1, step, "the scan was not kept");
        } else if (verb == "delete-patient") {
            cPatient patient(gRecordConnection.get());
            if (!patient.GetPatient(arg) || !patient.DeletePatient())
                return failed(n + 1, step, "the patient was not deleted");
        } else if (verb == "signal" || verb == "wait") {
            if (const QString why = station::flagStep(verb, arg); !why.isEmpty())
                return failed(n + 1, step, why);
        } else {
            return failed(n + 1, step, "no such step");
        }
        QTest::qWait(0);
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != scanWindow)
            return failed(n + 1, step, "a window is still up: " + modal->windowTitle());
    }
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
    const int result = runScript(lines);
    manager.reset();
    return result;
}
