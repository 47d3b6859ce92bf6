#pragma once
// How every program of the suite ends, one mechanism for all of them.
//
// Whatever a user typed and has not saved is asked about at every close that
// can ask, and kept in a file at every end that cannot:
//
// - A window that holds typed input says so once (holdInput). A close that
//   can ask (a window's close, Exit, a new log-on) first commits the cell
//   editors still open (commitOpenCellEditors), then asks each such window
//   its own question (askAboutHeldInput); the close goes on only when none
//   was kept.
// - An end that cannot ask (TERM, HUP or INT; the desktop session's end; the
//   X server gone) runs the end steps once: from then on no box comes up
//   (ui::refuseBoxes, each refused box logged), every window's unsaved input
//   is written to a readable file (the folder the window names, else the
//   user's own folder, ~/.local/share/scrivana/unsaved), the program's own
//   steps run (locks given up, layout stored: failures logged), and the
//   program ends. The next start says in a box ("Unsaved text kept") what
//   went where (tellKeptAtLastEnd).
// - A second signal, at any moment after the first (a step waiting on a
//   server that does not answer, say), ends the process at once from a
//   thread of its own, after the program's steps that cannot block.
#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractItemView;
class QWidget;

namespace programend {

// The program, as install() takes it.
struct Program {
    // Its application in the per-user settings store, where the notices of
    // kept input wait for the next start ("scrivmain.exe").
    QString settingsApplication;
    // Its name as the notices say it ("Scrivana").
    QString name;
    // Where its log lines go (the daily and error logs): the source and the
    // line. Unset: standard error.
    std::function<void(const QString& source, const QString& line)> log;
    // The file that takes the line of a second signal (the error log).
    std::function<QString()> errorLogFile;
    // Its own steps of an end that cannot ask, after every window's input
    // was kept (locks given up, settings stored). They must ask nothing: a
    // box comes up as none. With `displayGone` no window may be touched.
    std::function<void(const QString& cause, bool displayGone)> steps;
    // Ends the program once the steps ran (every event loop returns); unset:
    // QCoreApplication::exit(0).
    std::function<void()> end;
    // At a second signal, on the watching thread, just before the process
    // ends: only what cannot block and may run beside the program's thread.
    std::function<void()> atOnce;
    // The session manager's request to keep the data (a desktop log-out):
    // true when the session may end. Unset: asks every window holding input
    // (askAboutHeldInput) when it may ask, else runs the end that cannot ask
    // without ending the program (the session ends it).
    std::function<bool(bool mayAsk)> commitSession;
};

// The program as the end steps, the logs and the notices know it, without
// taking over its signals (what install does besides).
void configure(Program program);

// Takes over TERM, HUP and INT (through a pipe that a thread of its own
// reads), the session manager's end of the session and the loss of the X
// server. Call once the QApplication is made; uninstall() at the end of
// main(), before the application object goes. (A program that can tell a
// quit of its own from one that is not, as the main program can, runs the
// end that cannot ask for the other itself.)
void install(Program program);
void uninstall();

// The end that cannot ask, run now (as a signal runs it): once per process.
// `endTheProgram` false leaves the program running (its caller ends it).
void endUnattended(const QString& cause, bool displayGone = false, bool endTheProgram = true);
// True from the start of an end that cannot ask.
bool unattendedEndRunning();
// What a signal does, as the pipe's reader hands it to the program's thread.
QString signalCause(int signal);

// ---- windows that hold typed input -----------------------------------------

// A file of kept input: where it went, or why it could not be written.
struct Kept {
    QString path;
    QString failure;
    // Why the folder asked for did not take it (the copy went to the user's
    // own folder instead); empty when it did.
    QString elsewhereBecause;
};

struct Holder {
    // True while the window holds typed input that is not saved. Unset: its
    // entries differ from those it showed when it came up (or when
    // markInputStored was last called).
    std::function<bool()> unsaved;
    // True while the unsaved input holds something the kept file would carry
    // (a password is never written there: typed alone it keeps nothing, and
    // the window is not named as holding entries). Unset: as `unsaved`.
    std::function<bool()> unsavedToKeep;
    // How the window is named in the notice and the logs ("the NIP of the
    // patient P1"). Unset: the window "<title>".
    std::function<QString()> what;
    // The readable text kept. Unset: describeTypedInput of the window.
    std::function<QString()> text;
    // The folder the file should go to (a patient's documents folder), or
    // empty with why there is none (a patient ID that names no folder), and
    // the practice folder it lies in (nothing is made in a practice folder
    // that is away). Unset or failing: the user's own folder.
    std::function<QString(QString* why)> folder;
    std::function<QString()> practiceFolder;
    // The file's name before "-unsaved-<date>-<time>-<n>.txt".
    std::function<QString()> fileStem;
    // A window that keeps its input itself (and says it in the logs and the
    // notice itself) at an end that cannot ask; replaces the file above.
    std::function<void(const QString& cause)> keepItself;
    // Its own question at a close that can ask: true when the close may go
    // on (saved, or let go), false when the user kept it. Nothing is dropped
    // by the question itself: the window goes with the program. Unset: the
    // question below.
    std::function<bool()> ask;
    // Asked also when another user logs on (its input goes with the user).
    bool goesWithUser = false;
};

// `window` holds typed input from now on, until it is destroyed.
void holdInput(QWidget* window, Holder holder = {});
// What the window shows now counts as stored (after a save).
void markInputStored(QWidget* window);

// The editors of item views (a grid's cell, a tree's label) still open in
// any window of the program, committed as leaving them commits them.
void commitOpenCellEditors();
// At a close that can ask: commits the open cell editors, then asks every
// window holding unsaved input (`withUserOnly`: those that go with the
// user) its question, in the order they came; false at the first the user
// keeps (nothing else changes).
bool askAboutHeldInput(bool withUserOnly = false);
// At an end that cannot ask: every window's unsaved input kept, logged and
// noted for the next start. The number of windows that held some.
int keepHeldInput(const QString& cause, bool displayGone = false);
// At a close that cannot save and so asks nothing (what the window saves
// to is gone): the window's unsaved input kept as above, its file's first
// line and the log line naming `circumstance` ("the database could not be
// opened again") as the cause. Not noted for the next start: the caller
// says it now, in its own box, with the sentence returned ("The window ...
// held entries that were not saved when <circumstance>: they were kept in
// <file>."); empty when the window held none (or keeps its input itself).
QString keepInputOf(QWidget* window, const QString& circumstance);

// The editors of an item view that are open now, with their cells (a
// persistent editor is part of the view, not among them), and the text an
// editor holds.
QList<QPair<QModelIndex, QWidget*>> openCellEditors(const QAbstractItemView* view);
QString editorText(QWidget* editor);

// The text a window's entries make, one "caption: value" line each (in the
// order they stand on the window; a password never), with the text of a
// cell editor still open in place of its cell.
QString describeTypedInput(const QWidget* window);

// `text` written whole into `folder` (made when missing, but inside
// `practice` only while it holds the practice) as
// "<stem>-unsaved-<yyyyMMdd>-<HHmmss>-<n>.txt", else into the user's own
// folder, with why the first did not take it.
// `whyNoFolder` says why an empty `folder` names none.
Kept keepText(const QString& folder, const QString& practice, const QString& stem, const QString& text,
              const QString& whyNoFolder = QString());
// The user's own folder for kept input (~/.local/share/scrivana/unsaved).
QString ownFolder();

// ---- notices for the next start ----------------------------------------------

// The general date of `when`, as notices and logs write it.
QString dateText();
// A notice kept for the next start of this program for this user (in the
// settings of `application`, else of the program).
void recordNotice(const QString& text, const QString& application = QString());
// The notices kept, each said once in its box ("Unsaved text kept").
void tellKeptAtLastEnd(const QString& application = QString());
// The program's log (Program::log) from anywhere.
void log(const QString& source, const QString& line);

}  // namespace programend
