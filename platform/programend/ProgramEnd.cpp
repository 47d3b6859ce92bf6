/*
 * Asks about or keeps unsaved typed input when the program closes, and turns signals into an
 * orderly end. A signal handler writes one byte to a socket pair, a watching thread reads it and
 * queues endUnattended on the application's thread, which commits open cell editors, writes
 * unsaved input to files, runs the program's steps and ends it. Windows register through
 * holdInput, and their entries sit in one shared State together with the Program callbacks.
 * Without a rule of its own, a window is unsaved when its described text differs from a stored
 * baseline. install must come after the application object is made, and uninstall before it goes.
 */
#include "ProgramEnd.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSessionManager>
#include <QTabWidget>
#include <QTableView>
#include <QHash>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "settings.h"
#include "BoxRefusal.h"
#include "ui.h"

namespace programend {

namespace {

// The section of the program's per-user settings where the notices wait.
const char* const kNoticeSection = "UnsavedTextAtEnd";

// One registered window. The QPointer turns null when the window is deleted, so a leftover entry
// can be recognised instead of reaching a dead widget.
struct Entry {
    QPointer<QWidget> window;
    Holder holder;
    // What the window showed when it came up (or was last stored).
    QString shown;
    // Tells a window whose baseline is truly an empty text from one whose baseline was never
    // taken; without it the second would count as changed.
    bool shownTaken = false;
};

// Takes a window's entries as they stand once it has come up.
class ShowWatcher : public QObject {
public:
    using QObject::QObject;
    // Called with the window after its show; holdInput sets it to markInputStored, so each show
    // event replaces the baseline.
    std::function<void(QWidget*)> taken;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            // Guarded because the window may be deleted between its show and the zero timer, which
            // fires on a later turn of the event loop.
            QPointer<QWidget> w = qobject_cast<QWidget*>(watched);
            // Once the window's own filling on its show has run.
            QTimer::singleShot(0, this, [this, w] {
                if (w && taken)
                    taken(w);
            });
        }
        // The event is only observed; returning true here would stop the window from handling its
        // own show.
        return false;
    }
};

// The process-wide record behind every function here. The two raw pointers are owned by it:
// uninstall deletes both and sets them to null.
struct State {
    Program program;
    bool installed = false;
    QList<Entry> entries;
    ShowWatcher* showWatcher = nullptr;
    QObject* context = nullptr;
    int noticeCount = 0;
};

State& state()
{
    // Made on first use. C++ guarantees that this initialisation happens once even when two
    // threads arrive together, which matters because the watching thread comes here too.
    static State s;
    return s;
}

// Read by the watching thread too.
std::atomic<bool> gEndStarted{false};
// Counts the signals read by the watching thread; the first starts the orderly end, a later one
// ends the process at once.
std::atomic<int> gSignalsSeen{0};
// Descriptor 1 is written by the signal handler and by uninstall, descriptor 0 is read by the
// watching thread. Both are -1 while nothing is installed.
int gPipe[2] = {-1, -1};
// Non-null exactly while the watching thread exists; uninstall takes it as the sign that there are
// signal handlers to put back.
std::thread* gWatcher = nullptr;
// The error log's path for the line of a second signal, kept where the
// watching thread reads it without a lock (written before the end starts,
// and again by the program's thread as the end starts).
char gAtOnceLog[4096] = {0};

void setAtOnceLog(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    // One byte is held back for the terminator, so a longer path is cut at 4095 bytes. An empty
    // path leaves a zero first byte, which endAtOnce reads as no log file.
    const size_t n = std::min(sizeof(gAtOnceLog) - 1, size_t(bytes.size()));
    std::memcpy(gAtOnceLog, bytes.constData(), n);
    gAtOnceLog[n] = 0;
}

// Runs in signal context, where few calls are allowed: no locks, no allocation, no Qt. It
// therefore passes the signal number on as one byte with write and leaves the work to
// watchSignals.
void onSignal(int signal)
{
    const char c = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &c, 1);
}

// Everything here may run while the program's thread waits on a server that
// does not answer: nothing that takes a lock of the program or may block.
[[noreturn]] void endAtOnce(int signal)
{
    // On the stack, so that no heap lock is needed while the program's thread may be holding one.
    // The message is far shorter than 512 bytes, so n is its real length.
    char line[512];
    const int n = std::snprintf(line, sizeof line,
                                "The program was ended at once by a second signal (%d) while its end was under "
                                "way.\n",
                                signal);
    if (n > 0) {
        [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, line, size_t(n));
        if (gAtOnceLog[0]) {
            // Opened without O_CREAT, so the line goes only into a log that already exists.
            // O_NONBLOCK keeps the open from waiting, for instance on a pipe without a reader.
            const int fd = ::open(gAtOnceLog, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                w = ::write(fd, line, size_t(n));
                ::close(fd);
            }
        }
    }
    // Runs after the log line is out, so the line is written even if this callback never returns.
    if (const auto& atOnce = state().program.atOnce)
        atOnce();
    ::_exit(128 + signal);
}

void writeLog(const QString& source, const QString& line)
{
    if (const auto& log = state().program.log)
        log(source, line);
    else
        std::fprintf(stderr, "%s: %s\n", qPrintable(source), qPrintable(line));
}

// Gives ui::refuseBoxes a plain function to call, filing each line under this module's source
// name.
void refusedBoxLog(const QString& line) { writeLog("programend", line); }

// Body of the watching thread, one byte per round. It stays apart from the event loop so that a
// second signal still works while the program's thread is stuck.
void watchSignals()
{
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(gPipe[0], &c, 1);
        // An interrupted read is no end of the stream, so it is tried again. A closed or failed
        // descriptor, or the zero byte from uninstall, leaves the loop; zero can stand for stop
        // because no real signal has that number.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == 0)
            return;
        const int signal = static_cast<unsigned char>(c);
        // fetch_add returns the count before this signal: 0 for the first, which goes on below, 1
        // for the second, which ends the process. If an end is already running for another reason,
        // even the first signal ends it at once.
        if (gSignalsSeen.fetch_add(1) > 0 || gEndStarted.load()) {
            endAtOnce(signal);
        }
        // From this moment no box comes up, whatever the program's thread
        // is doing until it reaches the end's steps.
        ui::refuseBoxes(refusedBoxLog);
        // The end steps touch widgets, which belong to the application's thread, so the call is
        // queued there and not made from this one.
        QCoreApplication* app = QCoreApplication::instance();
        if (app)
            QMetaObject::invokeMethod(
                app, [signal] { endUnattended(signalCause(signal)); }, Qt::QueuedConnection);
    }
}


// The C locale gives the same text whatever the user's language settings are. With AP the hours
// count to twelve and have no leading zero, so 14:05:09 reads 2:05:09 PM.
QString general(const QDateTime& when) { return QLocale::c().toString(when, "M/d/yyyy h:mm:ss AP"); }

// The holder's own rule wins; otherwise the present description is compared with the baseline.
// Text typed and then changed back counts as saved, and a window without a baseline has nothing
// unsaved.
bool isUnsaved(Entry& e)
{
    if (!e.window)
        return false;
    if (e.holder.unsaved)
        return e.holder.unsaved();
    return e.shownTaken && describeTypedInput(e.window) != e.shown;
}

// What a kept file would carry of the window's unsaved input.
bool isUnsavedToKeep(Entry& e)
{
    if (e.window && e.holder.unsavedToKeep)
        return e.holder.unsavedToKeep();
    // Also reached when the window is gone, for which isUnsaved answers false.
    return isUnsaved(e);
}

// Without a `what` rule the window is dereferenced, so callers check first that it is still alive.
QString whatOf(const Entry& e)
{
    if (e.holder.what)
        return e.holder.what();
    return "the window \"" + e.window->window()->windowTitle() + "\"";
}

// Only letters, digits and a few marks: a stem made from data (a patient
// ID, a title) never leads out of its folder or names a hidden file.
QString fileStemOf(const QString& stem)
{
    QString out;
    // Other characters become underscores, and leading ones are then dropped: "../P 1" turns into
    // "___P_1" and ends as "P_1".
    for (QChar c : stem)
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == '-' || c == '_' ? c : QChar('_');
    while (out.startsWith('_'))
        out.remove(0, 1);
    // A stem with nothing usable left gets a fixed name, and a long one is cut to 80 characters to
    // leave room for the suffix and number.
    return out.left(80).isEmpty() ? QString("entries") : out.left(80);
}

// Finds a name not yet taken, trying numbers 1 to 999 after a time stamp exact to the second; the
// number separates files kept within the same second. Returns empty with *why filled when there is
// no folder or no free name.
QString pathIn(const QString& folder, const QString& stem, QString* why)
{
    if (folder.isEmpty()) {
        *why = "no folder was named";
        return QString();
    }
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), "yyyyMMdd-HHmmss");
    for (int n = 1; n < 1000; ++n) {
        const QString path = QDir(folder).filePath(stem + "-unsaved-" + stamp + "-" + QString::number(n) + ".txt");
        if (!QFileInfo::exists(path))
            return path;
    }
    *why = "the folder " + folder + " holds too many such files";
    return QString();
}

// The caption a control stands under: its label's (a buddy, else the
// label just left of it on its row), else its accessible or object name.
QString captionOf(const QWidget* control, const QList<QLabel*>& labels)
{
    // An explicit buddy is the surest link, so it is looked for among all labels before any
    // position is compared.
    for (QLabel* l : labels)
        if (l->buddy() == control && !l->text().trimmed().isEmpty())
            return l->text();
    const QWidget* parent = control->parentWidget();
    const QRect r = control->geometry();
    QLabel* best = nullptr;
    for (QLabel* l : labels) {
        // Geometry is relative to the parent widget, so only labels with the same parent can be
        // compared by position.
        if (l->parentWidget() != parent || !l->isVisibleTo(control->window()) || l->text().trimmed().isEmpty())
            continue;
        const QRect g = l->geometry();
        const int middle = g.center().y();
        // Allows two pixels of slack. For a control with left 100, top 50 and height 20, the
        // label's right edge may reach 102 and its middle must lie from 48 to 71.
        if (g.right() > r.left() + 2 || middle < r.top() - 2 || middle > r.bottom() + 2)
            continue;
        // Of several labels to the left, the one whose right edge reaches furthest is nearest to
        // the control.
        if (!best || g.right() > best->geometry().right())
            best = l;
    }
    if (best)
        return best->text();
    if (!control->accessibleName().isEmpty())
        return control->accessibleName();
    return control->objectName();
}

// Strips the shortcut mark, outer blanks and one closing colon, as valueLine adds its own: "&Name:
// " becomes "Name".
QString cleanCaption(QString caption)
{
    caption.remove('&');
    caption = caption.trimmed();
    if (caption.endsWith(':'))
        caption.chop(1);
    return caption;
}

QString valueLine(const QString& caption, const QString& value)
{
    QString v = value;
    // Done before the indenting, so that no stray carriage return stays at the end of a line.
    // "a\r\nb" under the caption Note gives "Note: a", then "b" indented by four blanks.
    v.replace("\r\n", "\n");
    // Lines after the first are indented, so that each entry stands apart.
    v.replace('\n', "\n    ");
    return cleanCaption(caption) + ": " + v;
}

}  // namespace

namespace {
// An item view's state, which the view keeps to itself and its subclasses.
struct ViewState : QAbstractItemView {
    // state() is protected, but a derived class may form a pointer to it. That pointer belongs to
    // the base class, so it works on any view; no ViewState object is ever made.
    static bool editing(const QAbstractItemView* view) { return (view->*(&ViewState::state))() == EditingState; }
};
}  // namespace

QList<QPair<QModelIndex, QWidget*>> openCellEditors(const QAbstractItemView* view)
{
    QList<QPair<QModelIndex, QWidget*>> out;
    // One cell is edited at a time, the current one; a persistent editor is
    // part of the view and never puts it in the editing state.
    if (!view || !ViewState::editing(view))
        return out;
    const QModelIndex index = view->currentIndex();
    // indexWidget is asked only for a valid current cell, so the list holds one pair at most and
    // is empty when the view has no widget there.
    if (QWidget* editor = index.isValid() ? view->indexWidget(index) : nullptr)
        out.append({index, editor});
    return out;
}

QString editorText(QWidget* editor)
{
    if (!editor)
        return QString();
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        return line->text();
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        return combo->currentText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor))
        return spin->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        return plain->toPlainText();
    if (auto* rich = qobject_cast<QTextEdit*>(editor))
        return rich->toPlainText();
    // A composite editor is none of the types above; the first line edit found inside it gives its
    // text.
    if (auto* line = editor->findChild<QLineEdit*>())
        return line->text();
    return QString();
}

namespace {
QList<QPair<QModelIndex, QWidget*>> openEditors(const QAbstractItemView* view) { return openCellEditors(view); }
}  // namespace

// ---- install ------------------------------------------------------------------

void configure(Program program)
{
    State& s = state();
    s.program = std::move(program);
    if (s.program.errorLogFile)
        setAtOnceLog(s.program.errorLogFile());
}

void install(Program program)
{
    State& s = state();
    // Comes before the check below, so calling install again replaces the callbacks without a
    // second thread or second set of handlers. On the first call it also stores the log path
    // before the watching thread starts.
    configure(std::move(program));
    if (s.installed)
        return;
    s.installed = true;
    s.context = new QObject;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPipe) == 0) {
        // Started before the handlers are set, so a reader already exists when the first signal
        // comes.
        gWatcher = new std::thread(watchSignals);
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        // System calls that SA_RESTART covers resume after the handler instead of failing with
        // EINTR in code that does not expect it.
        sa.sa_flags = SA_RESTART;
        // A shutdown, a reboot or an administrator's kill (TERM), a terminal
        // or remote session hung up (HUP), Ctrl+C (INT).
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(app, &QGuiApplication::commitDataRequest, s.context, [](QSessionManager& manager) {
        // Asking the session manager for interaction may be granted or not; once granted it has to
        // be handed back with release, which happens below after the questions are over.
        const bool mayAsk = manager.allowsInteraction();
        bool ok = true;
        if (const auto& own = state().program.commitSession)
            ok = own(mayAsk);
        else if (!mayAsk)
            endUnattended("the session ended", false, false);
        else
            ok = askAboutHeldInput();
        if (mayAsk)
            manager.release();
        if (!ok)
            manager.cancel();
    });
#endif
    // The X server gone (a remote session dropped, the desktop ended): Qt
    // ends the program at once; the input is kept first, without a window.
    ui::whenDisplayGone([] { endUnattended("the connection to the X server was lost", true, false); });
}

// Undoes install in an order that matters: callbacks first, then the default signal actions, then
// the thread, and the descriptors last, since the handler and the thread use them.
void uninstall()
{
    State& s = state();
    if (!s.installed)
        return;
    ui::whenDisplayGone({});
    delete std::exchange(s.context, nullptr);
    if (gWatcher) {
        struct sigaction sa = {};
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        const char stop = 0;
        [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &stop, 1);
        // The zero byte has woken the thread; it must be joined before its object is deleted,
        // because destroying a joinable std::thread terminates the program.
        gWatcher->join();
        delete std::exchange(gWatcher, nullptr);
        ::close(gPipe[0]);
        ::close(gPipe[1]);
        gPipe[0] = gPipe[1] = -1;
    }
    // Deleting the watcher also drops its event filters and the destroyed connections that use it
    // as context, so windows that outlive this call no longer reach the state.
    delete std::exchange(s.showWatcher, nullptr);
    s.entries.clear();
    s.installed = false;
}

QString signalCause(int signal)
{
    // Handlers are set for these three signals alone, so whatever is neither HUP nor INT is TERM.
    const char* name = signal == SIGHUP ? "HUP" : signal == SIGINT ? "INT" : "TERM";
    return QString("it was told to end by the signal ") + name +
           ", as a shutdown or the end of a session tells it";
}

bool unattendedEndRunning() { return gEndStarted.load(); }

void endUnattended(const QString& cause, bool displayGone, bool endTheProgram)
{
    State& s = state();
    // exchange lets a single caller run the steps. A later one, such as a queued signal that
    // arrives after a session end left the program running, only ends the program if asked to.
    if (gEndStarted.exchange(true)) {
        if (endTheProgram)
            s.program.end ? s.program.end() : QCoreApplication::exit(0);
        return;
    }
    if (s.program.errorLogFile)
        setAtOnceLog(s.program.errorLogFile());
    // Nobody is there to answer a box: it would hold the end for good.
    ui::refuseBoxes(refusedBoxLog);
    writeLog("programend", "The program ends without a chance to ask: " + cause + ".");
    // A cell's editor is committed as leaving it commits it; with the X
    // server gone no window is touched (its text is read as it stands).
    if (!displayGone)
        commitOpenCellEditors();
    keepHeldInput(cause, displayGone);
    if (s.program.steps)
        s.program.steps(cause, displayGone);
    if (endTheProgram)
        s.program.end ? s.program.end() : QCoreApplication::exit(0);
}

// ---- windows that hold typed input ----------------------------------------------

void holdInput(QWidget* window, Holder holder)
{
    if (!window)
        return;
    State& s = state();
    if (!s.showWatcher) {
        s.showWatcher = new ShowWatcher;
        // Replaces the baseline on show, once the timer in ShowWatcher has let the window fill
        // itself.
        s.showWatcher->taken = [](QWidget* w) { markInputStored(w); };
    }
    // Once per window: a later holding replaces the rules.
    for (Entry& e : s.entries)
        if (e.window == window) {
            e.holder = std::move(holder);
            return;
        }
    Entry e;
    e.window = window;
    e.holder = std::move(holder);
    s.entries.append(std::move(e));
    // Asked of the stored entry, because the parameter has been moved from. A window with its own
    // `unsaved` rule needs no baseline; one that is already visible gets it now, as its show has
    // passed.
    if (!s.entries.last().holder.unsaved) {
        window->installEventFilter(s.showWatcher);
        if (window->isVisible())
            markInputStored(window);
    }
    // By the time destroyed is emitted the QPointer is normally null already, hence the isNull
    // test; the captured pointer is only compared, never dereferenced.
    QObject::connect(window, &QObject::destroyed, s.showWatcher, [window] {
        State& st = state();
        st.entries.erase(std::remove_if(st.entries.begin(), st.entries.end(),
                                        [window](const Entry& e) { return e.window.isNull() || e.window == window; }),
                         st.entries.end());
    });
}

void markInputStored(QWidget* window)
{
    for (Entry& e : state().entries)
        if (e.window == window) {
            e.shown = describeTypedInput(window);
            e.shownTaken = true;
        }
}

void commitOpenCellEditors()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        // A dialog with a parent can be reached both as a top-level window and as a child of its
        // parent. The second visit finds no open editor and does nothing.
        for (QAbstractItemView* view : top->findChildren<QAbstractItemView*>()) {
            for (const auto& [index, editor] : openEditors(view)) {
                QPointer<QWidget> alive = editor;
                // commitData and closeEditor are protected slots, so they are called by name
                // through the meta-object. The commit writes to the model, whose reaction may
                // delete the editor; closing is therefore tried only if it is still alive.
                QMetaObject::invokeMethod(view, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
                if (alive)
                    QMetaObject::invokeMethod(view, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                                              Q_ARG(QAbstractItemDelegate::EndEditHint,
                                                    QAbstractItemDelegate::NoHint));
            }
        }
    }
}

bool askAboutHeldInput(bool withUserOnly)
{
    commitOpenCellEditors();
    // A copy: a question's modal loop may let a window go meanwhile.
    const QList<QPointer<QWidget>> windows = [] {
        QList<QPointer<QWidget>> out;
        for (const Entry& e : state().entries)
            out << e.window;
        return out;
    }();
    for (const QPointer<QWidget>& w : windows) {
        if (!w)
            continue;
        // Looked up anew for each window, since a question asked before may have changed the list
        // or the window's rules.
        auto it = std::find_if(state().entries.begin(), state().entries.end(),
                               [&](const Entry& e) { return e.window == w; });
        if (it == state().entries.end() || (withUserOnly && !it->holder.goesWithUser) || !isUnsaved(*it))
            continue;
        // A copy, because the question's event loop may remove the entry and so invalidate both
        // the iterator and the function being run.
        const Holder holder = it->holder;
        bool mayGo = true;
        if (holder.ask) {
            mayGo = holder.ask();
        } else {
            if (w->window()->isVisible()) {
                w->window()->raise();
                w->window()->activateWindow();
            }
            mayGo = ui::MsgBox(whatOf(*it) + " holds entries that were not saved.\n\nAre you sure you want to "
                                              "close it and lose them?",
                               ui::YesNo + ui::Question + ui::DefaultButton2) == ui::Yes;
        }
        if (!mayGo)
            return false;
    }
    return true;
}

namespace {
// One window's unsaved input written to its file, which opens with
// "<Program> kept these entries of <what> when <when>, on <date>. They were
// not saved."; where they went, or why they could not be kept.
QString keepEntry(const Entry& e, const QString& program, const QString& when, const QDateTime& now)
{
    const QString text = (e.holder.text ? e.holder.text() : describeTypedInput(e.window));
    const QString file = program.left(1).toUpper() + program.mid(1) + " kept these entries of " + whatOf(e) +
                         " when " + when + ", on " + general(now) + ". They were not saved.\n\n" + text + "\n";
    QString whyNoFolder;
    // With no `folder` rule both folder and reason stay empty, and keepText goes to the user's own
    // folder without giving an excuse for it.
    const QString folder = e.holder.folder ? e.holder.folder(&whyNoFolder) : QString();
    const Kept k = keepText(folder, e.holder.practiceFolder ? e.holder.practiceFolder() : QString(),
                            e.holder.fileStem ? e.holder.fileStem() : e.window->window()->windowTitle(), file,
                            whyNoFolder);
    if (k.path.isEmpty())
        return "they could not be kept: " + k.failure + ".";
    if (!k.elsewhereBecause.isEmpty())
        return "they were kept on this workstation, in " + k.path + ", because " + k.elsewhereBecause + ".";
    return "they were kept in " + k.path + ".";
}

QString program()
{
    const State& s = state();
    return s.program.name.isEmpty() ? QCoreApplication::applicationName() : s.program.name;
}
}  // namespace

int keepHeldInput(const QString& cause, bool displayGone)
{
    Q_UNUSED(displayGone);
    State& s = state();
    int held = 0;
    // A copy, so that the holders' callbacks can change the registered list without disturbing the
    // loop.
    const QList<Entry> entries = s.entries;
    for (Entry e : entries) {
        if (!e.window || !isUnsavedToKeep(e))
            continue;
        // Counted before the branch, so windows that keep their input themselves are in the
        // returned number, though no line is logged or noted for them here.
        ++held;
        if (e.holder.keepItself) {
            e.holder.keepItself(cause);
            continue;
        }
        const QDateTime now = QDateTime::currentDateTime();
        const QString where = keepEntry(e, program(), "it was ended without a chance to ask (" + cause + ")", now);
        const QString line = program() + " was ended without a chance to ask (" + cause + ") while " + whatOf(e) +
                             " held entries that were not saved: " + where;
        writeLog("programend", line.left(1).toUpper() + line.mid(1));
        recordNotice("On " + general(now) + ", " + line);
    }
    return held;
}

QString keepInputOf(QWidget* window, const QString& circumstance)
{
    // holdInput stores one entry per window, so at most one matches. Open cell editors are not
    // committed here, but describeTypedInput reads their text where it is used.
    const QList<Entry> entries = state().entries;
    for (Entry e : entries) {
        if (!window || e.window != window || !isUnsavedToKeep(e))
            continue;
        if (e.holder.keepItself) {
            e.holder.keepItself(circumstance);
            return QString();
        }
        const QString where = keepEntry(e, program(), circumstance, QDateTime::currentDateTime());
        QString line = whatOf(e) + " held entries that were not saved when " + circumstance + ": " + where;
        line = line.left(1).toUpper() + line.mid(1);
        writeLog("programend", line);
        return line;
    }
    return QString();
}

QString describeTypedInput(const QWidget* window)
{
    if (!window)
        return QString();
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    struct Line {
        QPoint at;
        QString text;
    };
    QList<Line> lines;
    const auto add = [&](const QWidget* control, const QString& caption, const QString& value) {
        lines.append({control->mapTo(window, QPoint(0, 0)), valueLine(caption, value)});
    };
    for (QWidget* c : window->findChildren<QWidget*>()) {
        // Hidden controls are left out only while the window itself is visible; in a hidden window
        // every control is read.
        if (!c->isVisibleTo(window) && window->isVisible())
            continue;
        // Parts of the controls below count as their control.
        if (qobject_cast<QComboBox*>(c->parentWidget()) || qobject_cast<QAbstractSpinBox*>(c->parentWidget()))
            continue;
        // An item view puts its cell editors on its viewport, so the view is the editor's
        // grandparent.
        const QWidget* viewport = c->parentWidget();
        if (viewport && qobject_cast<QAbstractItemView*>(viewport->parentWidget()))
            continue;  // a cell's editor: with its view
        if (auto* line = qobject_cast<QLineEdit*>(c)) {
            if (line->echoMode() != QLineEdit::Normal || line->isReadOnly())
                continue;  // never a password
            add(c, captionOf(c, labels), line->text());
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(c)) {
            if (!plain->isReadOnly())
                add(c, captionOf(c, labels), plain->toPlainText());
        } else if (auto* rich = qobject_cast<QTextEdit*>(c)) {
            if (!rich->isReadOnly())
                add(c, captionOf(c, labels), rich->toPlainText());
        } else if (auto* combo = qobject_cast<QComboBox*>(c)) {
            add(c, captionOf(c, labels), combo->currentText());
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(c)) {
            if (!spin->isReadOnly())
                add(c, captionOf(c, labels), spin->text());
        } else if (auto* check = qobject_cast<QCheckBox*>(c)) {
            add(c, check->text().isEmpty() ? captionOf(c, labels) : check->text(),
                check->isChecked() ? "checked" : "not checked");
        } else if (auto* view = qobject_cast<QAbstractItemView*>(c)) {
            const QAbstractItemModel* model = view->model();
            if (!model)
                continue;
            const QString viewCaption = captionOf(view, labels);
            const auto cellCaption = [&](const QModelIndex& index) {
                const QString column = model->headerData(index.column(), Qt::Horizontal).toString();
                // Rows are counted from one for the reader: index row 2 under the column Amount
                // reads "(row 3, Amount)" after the view's caption.
                return viewCaption + " (row " + QString::number(index.row() + 1) +
                       (column.isEmpty() ? QString() : ", " + column) + ")";
            };
            QHash<QModelIndex, QWidget*> editors;
            for (const auto& [index, editor] : openEditors(view))
                editors.insert(index, editor);
            // A grid's cells that take typing are its entries; of a list or
            // a tree only what an open editor holds.
            if (qobject_cast<QTableView*>(view) && model->rowCount() <= 2000) {
                for (int r = 0; r < model->rowCount(); ++r)
                    for (int k = 0; k < model->columnCount(); ++k) {
                        const QModelIndex index = model->index(r, k);
                        if (!(model->flags(index) & Qt::ItemIsEditable))
                            continue;
                        // take removes the editor from the hash, so the loop after the grid adds
                        // only editors whose cells were not covered here.
                        QWidget* editor = editors.take(index);
                        const QString value = editor ? editorText(editor) : model->data(index).toString();
                        // Blank cells give no line unless being edited. Emptying a filled cell
                        // still shows as a change, because its line disappears from the text.
                        if (!value.isEmpty() || editor)
                            add(view, cellCaption(index), value);
                    }
            }
            for (auto it = editors.cbegin(); it != editors.cend(); ++it)
                add(it.value(), cellCaption(it.key()), editorText(it.value()));
        }
    }
    // Top to bottom, then left to right: (200,10), (10,10), (10,40) come out as (10,10), (200,10),
    // (10,40). The cells of a grid share the view's position, so the sort must be stable to keep
    // their row order.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    QStringList out;
    for (const Line& l : lines)
        out << l.text;
    return out.join('\n');
}

QString ownFolder() { return platform::settings::userCopiesFolder(); }

// Tries the named folder first and the user's own folder second. An empty path in the result means
// that neither took the text and `failure` says why; a filled elsewhereBecause goes with a copy in
// the own folder.
Kept keepText(const QString& folder, const QString& practice, const QString& stem, const QString& text,
              const QString& whyNoFolder)
{
    const QString name = fileStemOf(stem);
    // One attempt in one folder: make the folder, find a free name, write. Any failing step gives
    // an empty path and leaves its reason in *why.
    const auto writeIn = [&](const QString& dir, const QString& practiceOfDir, QString* why) {
        if (dir.isEmpty()) {
            *why = "no folder was named";
            return QString();
        }
        if (!platform::settings::makePracticeFolder(practiceOfDir, dir, why))
            return QString();
        const QString path = pathIn(dir, name, why);
        if (path.isEmpty() || !platform::settings::writeWholeFile(path, text.toUtf8(), true, why))
            return QString();
        return path;
    };
    Kept k;
    QString why;
    if (!folder.isEmpty()) {
        k.path = writeIn(folder, practice, &why);
        if (!k.path.isEmpty())
            return k;
    }
    QString ownWhy;
    k.path = writeIn(ownFolder(), QString(), &ownWhy);
    if (k.path.isEmpty())
        k.failure = folder.isEmpty() ? ownWhy : why + "; nor in " + ownFolder() + ": " + ownWhy;
    else if (!folder.isEmpty())
        k.elsewhereBecause = "the folder " + QDir::cleanPath(folder) + " could not take them (" + why + ")";
    else if (!whyNoFolder.isEmpty())
        k.elsewhereBecause = whyNoFolder;
    return k;
}

// ---- notices ----------------------------------------------------------------------

QString dateText() { return general(QDateTime::currentDateTime()); }

namespace {
// The application named by the caller wins, then the program's settings name, then Qt's
// application name. Recording and telling both resolve it here, so notices are looked for where
// they were put.
QString noticeApplication(const QString& asked)
{
    if (!asked.isEmpty())
        return asked;
    const State& s = state();
    return s.program.settingsApplication.isEmpty() ? QCoreApplication::applicationName()
                                                   : s.program.settingsApplication;
}
}  // namespace

void recordNotice(const QString& text, const QString& application)
{
    State& s = state();
    const QString app = noticeApplication(application);
    // One key each, in the order they came, however close together.
    const QString key = QLocale::c().toString(QDateTime::currentDateTime(), "yyyyMMdd-HHmmss-zzz") + "-" +
                        QString::number(++s.noticeCount).rightJustified(3, '0');
    SaveSetting(app, kNoticeSection, key, text);
}

void tellKeptAtLastEnd(const QString& application)
{
    const QString app = noticeApplication(application);
    // The keys are fetched once before the loop, so deleting each notice does not disturb the
    // walk. A notice with empty text is deleted without a box.
    for (const QString& key : GetAllSettingKeys(app, kNoticeSection)) {
        const QString text = GetSetting(app, kNoticeSection, key);
        // Said once: gone before the box, so that an end while it is up does not say it again.
        DeleteSetting(app, kNoticeSection, key);
        if (!text.isEmpty())
            ui::MsgBox(text, ui::OKOnly + ui::Information, "Unsaved text kept");
    }
}

void log(const QString& source, const QString& line) { writeLog(source, line); }

}  // namespace programend
