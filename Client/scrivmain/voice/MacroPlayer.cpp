/*
 * Plays stored macros one step after another and fills the menu and the quick buttons that start
 * them. A request puts a macro number into macroID and starts a 15 ms timer; the tick reads the
 * row from cmdMacros, checks its library, splits procList at '/' and hands each part to
 * executeCommand, which looks it up in VcCmds and runs a registered procedure or loads a file
 * through a shell hook. Once a tick holds its guard, it leaves through endPlayback, which starts
 * the next queued macro.
 */
#include "voice/MacroPlayer.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <exception>

#include "AppInfo.h"
#include "Globals.h"
#include "SQLData.h"
#include "editor/CommandRegistry.h"
#include "editor/EditorShellHooks.h"
#include "modLogs.h"
#include "startup/cUser.h"
#include "ui.h"

namespace {
QString userLibrary() { return gCurrentUser ? gCurrentUser->Specialty() : QString(); }

// Positions of the macro frame are kept in twips, as the design gives them.
int px(double twips) { return qRound(twips / 15.0); }
// Inverse of px at 15 twips to the pixel: 25 pixels give 375 twips.
double tw(int pixels) { return pixels * 15.0; }

// Holds a flag for the whole of a tick; every way out lets it go.
class TickGuard {
public:
    // mOwned takes the flag's old value before the body sets it, so a guard made while the flag is
    // already set does not own it.
    explicit TickGuard(bool& flag) : mFlag(flag), mOwned(!flag) { mFlag = true; }
    ~TickGuard()
    {
        // A guard that does not own the flag must leave it set, or a nested tick would release the
        // outer one.
        if (mOwned)
            mFlag = false;
    }
    bool owned() const { return mOwned; }

private:
    bool& mFlag;
    bool mOwned;
};

void setProgrammatic(bool on)
{
    if (editorShellHooks().setProgrammaticChange)
        editorShellHooks().setProgrammaticChange(on);
}
}  // namespace

MacroPlayer::MacroPlayer(QWidget* mainWindow) : QObject(mainWindow), mWindow(mainWindow)
{
    timMacro.setObjectName("timMacro");
    connect(&timMacro, &QTimer::timeout, this, &MacroPlayer::timMacro_Timer);
    // The template and insertable loader ends playback through this flag.
    QPointer<MacroPlayer> self(this);
    // The hook is stored outside this object and may be called after it is gone; the QPointer is
    // null by then and the call does nothing.
    editorShellHooks().stopMacro = [self] {
        if (self)
            self->stopFlag = true;
    };
    // Asked once, at construction: a macroFrameParent hook installed later does not move the
    // frame.
    QWidget* holder = editorShellHooks().macroFrameParent ? editorShellHooks().macroFrameParent() : nullptr;
    fraMacros = new QGroupBox("Macros", holder ? holder : mainWindow);
    fraMacros->setObjectName("fraMacros");
    fraMacros->resize(px(2400), px(900));
    fraMacros->hide();
    // Button 0 lives as long as the frame. vLoadMacros reuses it for the first quick macro and
    // takes the size of the others from it.
    auto* b0 = new QPushButton(fraMacros);
    b0->setObjectName("cmdRunMacro_0");
    b0->resize(px(2400 - 40), px(375));
    b0->hide();
    connect(b0, &QPushButton::clicked, this, [this] { cmdRunMacro_Click(0); });
    cmdRunMacro << b0;
}

// True means that playback may go on, not that the command ran: an unreadable table or an unknown
// command is logged and still gives true. False comes from an exception, from file information
// without three parts or from a missing load hook.
bool MacroPlayer::executeCommand(QString& text, QString* why)
{
    const QString library = userLibrary();
    SQLData rs;
    if (!rs.SQL(appinfo::mainConnection(),
                "select procName,cmdType,fileInfo,specialty from VcCmds where VCmd=? AND (specialty=? OR specialty "
                "IS NULL)",
                0, 0, {text, library})) {
        vErrorLog("Error in frmEditor.executeCommand: unable to open table VcCmds.");
        return true;
    }
    if (rs.Eof()) {
        ui::MsgBox("The requested command - " + text +
                       " - cannot be found in the commands database. It may have been deleted, or the command text "
                       "changed since the macro was created.",
                   ui::OKOnly);
        vErrorLog("Error in frmEditor.executeCommand: unable to find command " + text + ".");
        return true;
    }
    // Set for the duration of the step. Both catch blocks below fall through to the line that
    // clears it, so an exception cannot leave it set.
    busy = true;
    const QString cmdType = rs.Data("cmdType").toString();
    const EditorShellHooks& h = editorShellHooks();
    bool ok = true;
    QString failure;
    try {
        if (cmdType == "document" || cmdType == "system") {
            const QString procName = rs.Data("procName").toString();
            rs.CloseRS();
            setProgrammatic(false);
            // A procedure name that is not registered is only logged; ok stays true and the macro
            // goes on with its next step.
            if (!CommandRegistry::instance().run(procName))
                vErrorLog("Error in frmEditor.executeCommand: the command " + text + " names the procedure " +
                          procName + ", which the main window does not have.");
        } else {
            // Exactly three parts are needed: "a/b/c" passes, "a/b" fails, and "a/b/" passes with
            // an empty last part.
            const QStringList parts = rs.Data("fileInfo").toString().split('/');
            rs.CloseRS();
            if (parts.size() != 3) {
                ok = false;
                failure = "the file information of the command does not have three parts";
            } else if (!h.ID_LOADFILE_VCMD) {
                ok = false;
                failure = "templates and insertables cannot be loaded in this window";
            } else {
                h.ID_LOADFILE_VCMD(parts.at(0), parts.at(1), parts.at(2));
            }
        }
    } catch (const std::exception& e) {
        ok = false;
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        ok = false;
        failure = "the command failed";
    }
    if (h.stopCommandTimer)
        h.stopCommandTimer();
    busy = false;
    if (!ok && why)
        *why = failure;
    return ok;
}

// Common end of a playback, whether finished, stopped or failed. Queued macros follow in the order
// they were requested: with 7 and 9 waiting, 7 becomes macroID and 9 stays queued. The timer, not
// a direct call, starts the next one, so the current tick can return and release mTicking first.
void MacroPlayer::endPlayback()
{
    timMacro.stop();
    busy = false;
    setProgrammatic(false);
    if (!mQueued.isEmpty()) {
        macroID = mQueued.takeFirst();
        timMacro.start(15);
    }
}

void MacroPlayer::timMacro_Timer()
{
    // A tick that arrives while a playback runs (a step may process events)
    // does not start a second one.
    TickGuard guard(mTicking);
    if (!guard.owned())
        return;
    // QTimer repeats until stopped; stopping it makes each start good for one playback.
    timMacro.stop();
    // A stop counts only once the tick has begun; one left from an earlier playback is dropped.
    stopFlag = false;
    SQLData rs;
    if (!rs.SQL(appinfo::mainConnection(), "select * from cmdMacros where referenceID=?", 0, 0,
                {qlonglong(macroID)})) {
        vErrorLog("Error in Form Editor.timMacro_Timer: no data found in table VcCmds");
        endPlayback();
        return;
    }
    if (rs.Eof()) {
        ui::MsgBox("Unable to run macro.  Macro Information is not found in the database.", ui::OKOnly);
        vErrorLog("Error in Form Editor.timMacro_Timer: no data found in table VcCmds");
        endPlayback();
        return;
    }
    const QString macroLibrary = rs.Data("Specialty").toString();
    const QString procList = rs.Data("procList").toString();
    rs.CloseRS();
    const QString library = userLibrary();
    // Macros stored under "All" play whatever library is loaded; others need an exact match.
    if (macroLibrary != library && macroLibrary != "All") {
        ui::MsgBox("This macro belongs to the " + macroLibrary + " Specialty Library, but you currently have the " +
                       library + " Library loaded.",
                   ui::OKOnly);
        endPlayback();
        return;
    }
    setProgrammatic(true);
    // Splitting an empty string gives one empty part, which would be looked up as a command, so an
    // empty list is made explicitly.
    const QStringList steps = procList.isEmpty() ? QStringList() : procList.split('/');
    for (QString step : steps) {
        // Tested between steps only: a step that is already running is completed.
        if (stopFlag) {
            endPlayback();
            return;
        }
        QString why;
        if (!executeCommand(step, &why)) {
            const QString msg = "Error in frmEditor.timMacro_Timer: the macro step \"" + step + "\" failed (" + why +
                                "); the macro was stopped.";
            vErrorLog(msg);
            ui::MsgBox(msg, ui::OKOnly | ui::Exclamation);
            endPlayback();
            return;
        }
        // executeCommand clears busy before it returns, so this waits only if the flag has been
        // set again from elsewhere.
        while (busy)
            QCoreApplication::processEvents();
    }
    endPlayback();
}

void MacroPlayer::vRunMacroMenuItem(const QString& referenceID)
{
    bool ok = false;
    const long id = referenceID.toLong(&ok);
    if (!ok)
        return;
    // isActive covers the 15 ms before the tick, mTicking the playback itself, when the timer is
    // already stopped.
    if (mTicking || timMacro.isActive()) {
        mQueued << id;
        return;
    }
    macroID = id;
    timMacro.start(15);
}

void MacroPlayer::cmdRunMacro_Click(int index)
{
    if (index < 0 || index >= cmdRunMacro.size() || !cmdRunMacro.at(index))
        return;
    // Tag holds the macro number as text, set by vLoadMacros. A button without one gives empty
    // text, which vRunMacroMenuItem ignores.
    vRunMacroMenuItem(cmdRunMacro.at(index)->property("Tag").toString());
}

void MacroPlayer::vLoadMacros()
{
    const EditorShellHooks& h = editorShellHooks();
    if (h.clearMacroMenu)
        h.clearMacroMenu();
    // Removes the buttons of the last load but keeps button 0. An entry whose button is already
    // destroyed is null, and deleting null does nothing.
    while (cmdRunMacro.size() > 1) {
        QPointer<QPushButton> b = cmdRunMacro.takeLast();
        delete b.data();
    }
    SQLData rs;
    const bool opened = rs.SQL(appinfo::mainConnection(),
                               "Select ReferenceID,VCmd,Specialty,Description, ShowInPatientsTab From cmdMacros Where "
                               "Specialty=? Order By description",
                               0, 0, {userLibrary()});
    if (!opened || rs.Eof()) {
        if (h.setMacroMenuEnabled)
            h.setMacroMenuEnabled(false);
        fraMacros->hide();
        fraMacros->setEnabled(false);
        cmdRunMacro.at(0)->hide();
        return;
    }
    if (h.setMacroMenuEnabled)
        h.setMacroMenuEnabled(true);
    // Index of the last button placed; -1 while no macro has asked for one.
    int k = -1;
    const double h0 = tw(cmdRunMacro.at(0)->height());
    while (!rs.Eof()) {
        const QString vcmd = rs.Data("VCmd").toString();
        const long id = rs.Data("ReferenceID").toLongLong();
        const QString description = rs.Data("Description").toString();
        if (h.MacroMenuItemAdd)
            h.MacroMenuItemAdd(vcmd, id, rs.Data("Specialty").toString(), description);
        // Every row goes into the menu, but only a value that is set and not zero also gets a
        // button; NULL counts as off.
        const QVariant show = rs.Fields("ShowInPatientsTab").Value;
        if (!show.isNull() && show.toBool()) {
            ++k;
            QPushButton* b = cmdRunMacro.at(0);
            if (k > 0) {
                b = new QPushButton(fraMacros);
                b->setObjectName("cmdRunMacro_" + QString::number(k));
                b->resize(cmdRunMacro.at(0)->size());
                const int index = k;
                connect(b, &QPushButton::clicked, this, [this, index] { cmdRunMacro_Click(index); });
                cmdRunMacro << b;
            }
            b->setText(vcmd);
            b->setToolTip("Execute macro: " + description);
            b->setProperty("Tag", QString::number(id));
            // Rows are 475 twips apart for a 25-pixel button, starting at 270: button 0 stands at
            // 18 pixels, button 1 at 745 / 15, rounded to 50.
            b->setGeometry(px(20), px((h0 + 100) * k + 270), fraMacros->width() - px(40), cmdRunMacro.at(0)->height());
            b->show();
        }
        rs.NextRow();
    }
    if (k >= 0) {
        fraMacros->setVisible(true);
        fraMacros->setEnabled(true);
        // Height for k + 1 rows plus the margins: two buttons give 1370 twips, or 91 pixels.
        fraMacros->resize(fraMacros->width(), px((h0 + 100) * (k + 1) + 270 + 150));
    } else {
        fraMacros->hide();
        fraMacros->setEnabled(false);
        cmdRunMacro.at(0)->hide();
    }
}

void MacroPlayer::ChangedSpecialty()
{
    vLoadMacros();
    if (editorShellHooks().vLoadCommandsMenu)
        editorShellHooks().vLoadCommandsMenu();
}
