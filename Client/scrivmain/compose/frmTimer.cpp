/*
 * Runs a command from the VcCmds table on a timer tick, after the code that asked for it has
 * returned to the event loop. arm() stores the reference ID and starts the timer; the tick reads
 * the command's row and either runs a registered procedure or hands a file to the editor's load
 * hook. mRunning keeps commands from overlapping, and IDs that arrive meanwhile wait in mQueued,
 * to be started one by one as each command ends.
 */
#include "compose/frmTimer.h"

#include <exception>

#include "Globals.h"
#include "Recordset.h"
#include "editor/CommandRegistry.h"
#include "editor/EditorShellHooks.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "ui.h"

long gPendingCommandID = 0;

frmTimer* frmTimer::instance()
{
    // Created on first use and never deleted, so it stays valid until the program ends.
    static frmTimer* t = new frmTimer;
    return t;
}

frmTimer::frmTimer()
{
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &frmTimer::Timer1_Timer);
}

// While a command runs the ID is queued and its interval is dropped. Otherwise there is one
// pending slot: arming 5 and then 7 before the tick restarts the timer and runs only 7.
void frmTimer::arm(long referenceID, int intervalMs)
{
    if (mRunning) {
        mQueued << referenceID;
        return;
    }
    gPendingCommandID = referenceID;
    Timer1.start(intervalMs);
}

namespace {
// Thrown inside the tick to reach the shared error report with a number and a text.
struct Failure {
    int number;
    QString description;
};
}  // namespace

void frmTimer::Timer1_Timer()
{
    // A tick while the command runs (it may pump events) does not start it again.
    if (mRunning)
        return;
    mRunning = true;
    // Copied so that the messages below name the command that was started, even if the global
    // changes while it runs.
    const long id = gPendingCommandID;
    try {
        platform::db::Recordset rs;
        QString error;
        platform::db::Connection* cn = gVars && gVars->Connection() ? gVars->Connection().get() : nullptr;
        // The order matters: the connection is tested before it is used, and the row only after a
        // successful open. All three cases are logged alike, without a message box.
        if (!cn ||
            !rs.open(*cn, "select cmdType,procName,sysArea,fileInfo,specialty from VcCmds where referenceID=?",
                     {qlonglong(id)}, platform::db::Recordset::Static, &error) ||
            rs.eof()) {
            vErrorLog("Error in frmTimer.Timer1_Timer: no data found in table VcCmds");
        } else {
            const QString specialty = rs.value(4).toString();
            const QString cmdType = rs.value(0).toString();
            if (cmdType == "document" || cmdType == "system") {
                const QString procName = rs.value(1).toString();
                const QString sysArea = rs.value(2).toString();
                // The needed values are already copied out, so the recordset can be closed before
                // the command runs.
                rs.close();
                if (sysArea == "frmEditor" && !CommandRegistry::instance().run(procName))
                    throw Failure{438, "Object doesn't support this property or method"};
            } else if (cmdType == "insert" || cmdType == "template") {
                const QString userLib = gCurrentUser ? gCurrentUser->Specialty() : QString();
                // A template may come from any library and switches the user to it below; an
                // insertable must match the loaded library or be marked "All".
                if (cmdType == "insert" && specialty != userLib && specialty != "All") {
                    ui::MsgBox("You have selected an insertable belonging to the " + specialty +
                                   " Specialty Library, but you currently have the " + userLib +
                                   " Library loaded.\r\n\r\nTo change libraries, first close any open document, and "
                                   "then select the Settings, General item from the menu bar.",
                               ui::Information, "Insertable Library Conflict");
                } else {
                    const QString fileInfo = rs.value(3).toString();
                    rs.close();
                    if (fileInfo.isEmpty() || fileInfo == "n/a") {
                        vErrorLog("Invalid database record: cmdType = [document], but fileInfo is blank in VcCmds "
                                  "table.");
                    } else {
                        const QStringList parts = fileInfo.split('/');
                        // Checked before the specialty is changed, so a malformed entry leaves the
                        // user's library alone. "a/b/c" gives the three parts needed; further
                        // parts are ignored.
                        if (parts.size() < 3)
                            throw Failure{9, "Subscript out of range"};
                        // An insertable of every library leaves the user's library as it is.
                        if (gCurrentUser && !(cmdType == "insert" && specialty == "All"))
                            gCurrentUser->setSpecialty(specialty);
                        EditorShellHooks& h = editorShellHooks();
                        if (!h.ID_LOADFILE_VCMD)
                            throw Failure{438, "Object doesn't support this property or method"};
                        h.ID_LOADFILE_VCMD(parts[0], parts[1], parts[2]);
                    }
                }
            } else {
                vErrorLog("Invalid database record: unknown cmdType = [" + cmdType + "] in VcCmds table.");
            }
        }
    } catch (const Failure& f) {
        const QString msg = "Error in frmTimer.Timer1_Timer loading commandID " + QString::number(id) + ": " +
                            QString::number(f.number) + " " + f.description;
        vErrorLog(msg);
        ui::MsgBox(msg, ui::OKOnly, ui::applicationTitle());
    } catch (const std::exception& e) {
        const QString msg = "Error in frmTimer.Timer1_Timer loading commandID " + QString::number(id) + ": 440 " +
                            QString::fromLocal8Bit(e.what());
        vErrorLog(msg);
        ui::MsgBox(msg, ui::OKOnly, ui::applicationTitle());
    }
    Timer1.stop();
    // Reached after success and after both kinds of caught failure; if the flag stayed set, every
    // later arm() would only queue.
    mRunning = false;
    // Takes the oldest waiting ID and starts it through the timer rather than by a direct call, so
    // each command gets its own tick.
    if (!mQueued.isEmpty()) {
        gPendingCommandID = mQueued.takeFirst();
        Timer1.start(0);
    }
}
