#include "ui.h"
#include "ScriptHandOver.h"
#include "PasteAsTypedLineEdit.h"
#include "BoxRefusal.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QFormLayout>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

namespace ui {

namespace {
struct HeldKey {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    quint32 scanCode, virtualKey, nativeModifiers;
};

struct State {
    QString title;
    bool inProcessScript = false;
    QStringList answers;
    int next = 0;
    QStringList transcript;
    bool fileLoaded = false;
    QStringList fileAnswers;
    int fileNext = 0;
    QStringList printers;
    // The keys the last box that came up while typing held back, and where
    // they were going, until its caller gives them back or drops them (or
    // the event loop turns: then they are given back).
    QList<HeldKey> heldKeys;
    QPointer<QWidget> heldFor;
    quint64 heldGeneration = 0;
    // The keys on their way back to the typing, in order, and where they go;
    // `catcher` holds the keys typed meanwhile behind them.
    QList<HeldKey> handingBack;
    QList<xcb_key_press_event_t> handingBackX;
    QPointer<QWidget> handingBackTo;
    QObject* catcher = nullptr;
    QPointer<QWidget> lastTypingTarget;
    // What had the focus before a popup menu took it (its entry's command
    // runs before the focus goes back, and may bring up a box).
    QPointer<QWidget> focusBeforePopup;
    bool watchingFocus = false;
    // Keys of the X server held the same way (see XKeysBeforeTheFocus), as it sent them.
    QList<xcb_key_press_event_t> heldXKeys;
    int boxesShown = 0;
    // BoxesHoldKeys scopes entered and not yet left.
    int holdingSteps = 0;
};

State& state()
{
    static State s;
    return s;
}

QString styleKind(int style)
{
    switch (style & 0x70) {
    case Critical: return "MsgBox.Critical";
    case Question: return "MsgBox.Question";
    case Exclamation: return "MsgBox.Exclamation";
    case Information: return "MsgBox.Information";
    default: return "MsgBox";
    }
}

struct ButtonDef {
    QString caption;
    int result;
};

QList<ButtonDef> buttonsFor(int style)
{
    switch (style & 0x7) {
    case OKCancel: return {{"OK", OK}, {"Cancel", Cancel}};
    case AbortRetryIgnore: return {{"Abort", Abort}, {"Retry", Retry}, {"Ignore", Ignore}};
    case YesNoCancel: return {{"Yes", Yes}, {"No", No}, {"Cancel", Cancel}};
    case YesNo: return {{"Yes", Yes}, {"No", No}};
    case RetryCancel: return {{"Retry", Retry}, {"Cancel", Cancel}};
    default: return {{"OK", OK}};
    }
}

// The button Esc answers with: the box's Cancel, else its No, else the OK of
// a box that only informs; -1 when every answer is a step of its own (Abort,
// Retry, Ignore), which Esc does not choose for the user.
int escapeIndex(const QList<ButtonDef>& buttons)
{
    for (const int wanted : {int(Cancel), int(No)})
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons[i].result == wanted)
                return i;
    if (buttons.first().result == OK && (buttons.size() == 1 || buttons[1].result == Help))
        return 0;
    return -1;
}

int defaultIndex(int style, int count)
{
    int idx = 0;
    if (style & DefaultButton3)
        idx = 2;
    else if (style & DefaultButton2)
        idx = 1;
    return idx < count ? idx : 0;
}

QString titleOr(const QString& t)
{
    return t.isEmpty() ? applicationTitle() : t;
}

// Converts "Desc|*.a;*.b|Desc2|*.c" to Qt's "Desc (*.a *.b);;Desc2 (*.c)".
QString qtFilter(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pat = parts[i + 1];
        pat.replace(';', ' ');
        // A description that shows its patterns already ("Text Files
        // (*.txt)") shows them once.
        const QString patterns = " (" + pat + ")";
        out << (parts[i].endsWith(patterns) ? parts[i] : parts[i] + patterns);
    }
    return out.join(";;");
}

// The suffix each type of a filter gives a name typed without one: that of
// its first pattern ("txt" of "*.txt;*.text"); none for a pattern such as "*.*".
QStringList filterSuffixes(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString first = parts[i + 1].section(';', 0, 0).trimmed();
        const QString suffix = first.startsWith("*.") ? first.mid(2) : QString();
        out << (suffix.contains('*') || suffix.contains('?') ? QString() : suffix);
    }
    return out;
}
}  // namespace

void setApplicationTitle(const QString& title) { state().title = title; }

QString applicationTitle()
{
    if (!state().title.isEmpty())
        return state().title;
    return QCoreApplication::applicationName();
}

QString escapeField(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            continue;
        else
            out += c;
    }
    return out;
}

void recordTranscript(const QString& kind, const QString& title, const QString& text,
                      const QStringList& buttons, const QString& answer)
{
    const QString line = QStringList{escapeField(kind), escapeField(title), escapeField(text),
                                     escapeField(buttons.join('|')), escapeField(answer)}
                             .join('\t');
    state().transcript << line;
    const QString path = qEnvironmentVariable("SCRIVANA_UI_TRANSCRIPT");
    if (path.isEmpty())
        return;
    QFile f(path);
    if (f.open(QIODevice::Append | QIODevice::Text)) {
        f.write(line.toUtf8());
        f.write("\n");
    }
}

namespace {
// Reads the answers file once; a program started by another begins where the
// starting program handed over. False when no answers file drives this program.
bool loadAnswersFile()
{
    State& s = state();
    const QString path = qEnvironmentVariable("SCRIVANA_UI_ANSWERS");
    if (path.isEmpty())
        return false;
    if (s.fileLoaded)
        return true;
    s.fileLoaded = true;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString all = QString::fromUtf8(f.readAll());
        s.fileAnswers = all.split('\n');
        if (!s.fileAnswers.isEmpty() && s.fileAnswers.last().isEmpty())
            s.fileAnswers.removeLast();
    }
    bool ok = false;
    const int from = qEnvironmentVariableIntValue("SCRIVANA_UI_ANSWERS_FROM", &ok);
    if (ok && from > 0)
        s.fileNext = std::min(from, int(s.fileAnswers.size()));
    return true;
}
}  // namespace

QProcessEnvironment childEnvironment(QProcessEnvironment env)
{
    State& s = state();
    if (s.inProcessScript || !loadAnswersFile())
        return env;
    env.insert("SCRIVANA_UI_ANSWERS", qEnvironmentVariable("SCRIVANA_UI_ANSWERS"));
    env.insert("SCRIVANA_UI_ANSWERS_FROM", QString::number(s.fileNext));
    // The rest belongs to the child now.
    s.fileNext = int(s.fileAnswers.size());
    return env;
}

bool isScripted()
{
    return state().inProcessScript || !qEnvironmentVariable("SCRIVANA_UI_ANSWERS").isEmpty();
}

bool nextScriptedAnswer(QString& answer)
{
    State& s = state();
    if (s.inProcessScript) {
        if (s.next < s.answers.size()) {
            answer = s.answers[s.next++];
            return true;
        }
        return false;
    }
    if (!loadAnswersFile())
        return false;
    if (s.fileNext < s.fileAnswers.size()) {
        answer = s.fileAnswers[s.fileNext++];
        answer.remove('\r');
        return true;
    }
    return false;
}

void setScriptedAnswers(const QStringList& answers)
{
    State& s = state();
    s.inProcessScript = true;
    s.answers = answers;
    s.next = 0;
}

void clearScript()
{
    state().inProcessScript = false;
    state().answers.clear();
    state().next = 0;
}

QStringList transcript() { return state().transcript; }
void clearTranscript() { state().transcript.clear(); }

namespace {
// A key that types nothing on its own: a modifier or a lock key.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// A key that answers a box without typing anything: Esc, or a button's
// access key (Alt and its letter).
bool answersWithoutTyping(const QKeyEvent* k)
{
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    if (k->key() == Qt::Key_Escape && mods == Qt::NoModifier)
        return true;
    return (mods & Qt::AltModifier) && !(mods & (Qt::ControlModifier | Qt::MetaModifier));
}

// Where the keyboard's keys go: the focus widget, else (a window the window
// system has not yet made active again, just after a box went) the focus of
// the window that has the keyboard, else where the keys went when the last
// box came up.
bool inPopup(const QWidget* w)
{
    return w && w->window()->windowType() == Qt::Popup;
}

QWidget* typingTarget()
{
    if (QWidget* focus = QApplication::focusWidget(); focus && !inPopup(focus))
        return focus;
    if (QApplication::focusWidget() && state().focusBeforePopup)
        return state().focusBeforePopup;
    if (QWindow* window = QGuiApplication::focusWindow())
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window)
                return top->focusWidget() ? top->focusWidget() : top;
    if (state().lastTypingTarget)
        return state().lastTypingTarget;
    return QApplication::activeWindow();
}

const char* const kTypingSurface = "scrivanaTypingSurface";

bool isTypingSurface(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (w->property(kTypingSurface).toBool())
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

// A box that comes up now meets the user's typing: a typing surface has the
// keyboard (or had it when the last box came up, its window not yet given
// the keyboard back), or the keys a box before it held are still to be given
// back (one step's boxes, one after the other).
bool comesUpWhileTyping()
{
    const State& s = state();
    if (s.holdingSteps > 0)
        return true;
    if (s.heldFor || !s.heldKeys.isEmpty() || !s.heldXKeys.isEmpty() || !s.handingBack.isEmpty() ||
        !s.handingBackX.isEmpty())
        return true;
    return isTypingSurface(typingTarget());
}

HeldKey heldKeyOf(const QKeyEvent* k)
{
    return {k->type(), k->key(), k->modifiers(), k->text(), k->nativeScanCode(), k->nativeVirtualKey(),
            k->nativeModifiers()};
}

// On an X server the keys go to the window that has the keyboard there, and
// a window comes to have it some time after it shows: keys typed meanwhile
// (and those typed while the program was busy before the box showed) come
// addressed to the window the box blocks, and Qt drops them before any
// event filter sees them. Taken here, as the X server sends them, they wait
// until the box has the keyboard and are then sent to the program again, in
// their order with the keys after them, so that the box holds them as it
// holds the others. Keys still waiting when the box goes (it never had the
// keyboard) are kept with its held keys.
class XKeysBeforeTheFocus : public QAbstractNativeEventFilter {
public:
    XKeysBeforeTheFocus(QMessageBox* box, xcb_connection_t* connection) : mBox(box), mConnection(connection)
    {
        mFocus = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [this](QWindow* window) {
            if (window && window == mBox->windowHandle())
                sendAgain();
        });
        qApp->installNativeEventFilter(this);
    }
    ~XKeysBeforeTheFocus() override
    {
        qApp->removeNativeEventFilter(this);
        QObject::disconnect(mFocus);
    }
    QList<xcb_key_press_event_t> waiting() const { return mWaiting; }

    // Sends the keys to the program again, to the windows they came to.
    static void send(xcb_connection_t* connection, const QList<xcb_key_press_event_t>& keys)
    {
        for (const xcb_key_press_event_t& key : keys) {
            char bytes[32] = {};
            std::memcpy(bytes, &key, std::min(sizeof bytes, sizeof key));
            xcb_send_event(connection, 0, key.event, XCB_EVENT_MASK_NO_EVENT, bytes);
        }
        xcb_flush(connection);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
            return false;
        // One sent again (or another program's): the program takes it as it comes.
        if (event->response_type & 0x80) {
            if (mInFlight > 0)
                --mInFlight;
            return false;
        }
        const bool boxHasTheKeyboard = QGuiApplication::focusWindow() == mBox->windowHandle();
        if (boxHasTheKeyboard && mInFlight == 0 && mWaiting.isEmpty())
            return false;
        // Behind the keys still on their way, in order.
        mWaiting.append(*reinterpret_cast<xcb_key_press_event_t*>(event));
        if (boxHasTheKeyboard)
            sendAgain();
        return true;
    }

private:
    void sendAgain()
    {
        if (mWaiting.isEmpty())
            return;
        mInFlight += int(mWaiting.size());
        send(mConnection, std::exchange(mWaiting, {}));
    }

    QMessageBox* mBox;
    xcb_connection_t* mConnection;
    QMetaObject::Connection mFocus;
    QList<xcb_key_press_event_t> mWaiting;
    int mInFlight = 0;
};

xcb_connection_t* xConnection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Holds every key typed while a box that came up during the typing is up,
// wherever it was going: to the box, or to the window that had the focus
// (a key on its way before the box took the focus). Only Esc and a button's
// access key reach the box, so no key that types (a letter, a digit, a
// space, Return, Tab, Backspace, Delete) ever answers it, whatever the
// pauses; a click answers it too. Without a box, it holds the keys typed
// while the held ones are on their way back, so that they stay in order.
class KeyHolder : public QObject {
public:
    // `box` null: the keys go behind those being handed back.
    explicit KeyHolder(QMessageBox* box) : mBox(box)
    {
        State& s = state();
        if (box) {
            // Keys a box held that its caller has not yet given back, and
            // keys still on their way back (one of them brought this box),
            // were typed before any key this one meets.
            mFor = !s.heldKeys.isEmpty() ? s.heldFor
                   : !s.handingBack.isEmpty() ? s.handingBackTo
                                               : QPointer<QWidget>(typingTarget());
            s.lastTypingTarget = mFor;
            mHeld = std::exchange(s.heldKeys, {});
            mHeld += std::exchange(s.handingBack, {});
            mHeldX = std::exchange(s.heldXKeys, {});
            mHeldX += std::exchange(s.handingBackX, {});
            // This box holds what the keys' way back would have held.
            delete std::exchange(s.catcher, nullptr);
            if (xcb_connection_t* connection = xConnection())
                mXKeys = std::make_unique<XKeysBeforeTheFocus>(box, connection);
        }
        qApp->installEventFilter(this);
    }
    ~KeyHolder() override
    {
        qApp->removeEventFilter(this);
        if (!mBox)
            return;
        // For the caller to give back (handBackHeldKeys) or drop; a key that
        // is neither waits no longer than this turn of the event loop.
        State& s = state();
        s.heldKeys = std::move(mHeld);
        s.heldFor = mFor;
        s.heldXKeys = mHeldX;
        if (mXKeys)
            s.heldXKeys += mXKeys->waiting();
        mXKeys.reset();
        const quint64 generation = ++s.heldGeneration;
        // Within a document's steps they wait for their end.
        if (s.holdingSteps > 0)
            return;
        QTimer::singleShot(0, qApp, [generation] {
            if (state().heldGeneration == generation)
                handBackHeldKeys();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        auto* k = static_cast<QKeyEvent*>(event);
        if (isModifierKey(k->key()))
            return false;
        if (mBox && isTheBox(watched) && answersWithoutTyping(k))
            return false;
        if (type == QEvent::ShortcutOverride) {
            // Taken here, the key is no shortcut: it comes as a key press, held below.
            event->accept();
            return true;
        }
        if (mBox)
            mHeld.append(heldKeyOf(k));
        else
            state().handingBack.append(heldKeyOf(k));
        return true;
    }

private:
    bool isTheBox(QObject* watched) const
    {
        if (watched == mBox || watched == mBox->windowHandle())
            return true;
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget && mBox->isAncestorOf(widget);
    }

    QMessageBox* mBox;
    QPointer<QWidget> mFor;
    QList<HeldKey> mHeld;
    QList<xcb_key_press_event_t> mHeldX;
    std::unique_ptr<XKeysBeforeTheFocus> mXKeys;
};

// The keys handed back, one after the other, to the focus of the window they
// were going to. A key that brings up another box stops it: that box holds
// the keys after it, as it holds the keys typed while it is up.
void giveBackKeys()
{
    State& s = state();
    delete std::exchange(s.catcher, nullptr);
    // The X server's keys that never reached the box come after the others:
    // sent again now, they reach the window once these are in.
    if (xcb_connection_t* connection = xConnection())
        XKeysBeforeTheFocus::send(connection, std::exchange(s.handingBackX, {}));
    s.handingBackX.clear();
    while (!s.handingBack.isEmpty()) {
        // Into the control they were typed for, through its window (as the
        // keyboard gives them) while it has the window's focus; when a box's
        // answer took the focus elsewhere, to the control itself while it is
        // still there to type into (never to whatever has the focus now);
        // not at all once it is gone (its document closed, its page hidden).
        QWidget* to = s.handingBackTo;
        QWindow* window = to ? to->window()->windowHandle() : nullptr;
        const bool viaWindow = to && (to->isWindow() || to->window()->focusWidget() == to);
        const bool direct = to && !viaWindow && to->isVisible() && to->isEnabled();
        if (!window || !(viaWindow || direct) || QApplication::activeModalWidget() ||
            QApplication::activePopupWidget()) {
            s.handingBack.clear();
            return;
        }
        const HeldKey k = s.handingBack.takeFirst();
        const int shown = s.boxesShown;
        QKeyEvent e(k.type, k.key, k.modifiers, k.scanCode, k.virtualKey, k.nativeModifiers, k.text);
        if (viaWindow)
            QCoreApplication::sendEvent(window, &e);
        else
            QCoreApplication::sendEvent(to, &e);
        if (s.boxesShown != shown)
            return;
    }
}
}  // namespace

namespace {
// The watch of the X server's connection. Qt finds the connection broken in
// its own event handling, on the user-interface thread, says "The X11
// connection broke" and calls exit(1) at once; an Xlib I/O error ends the
// program the same way after the same words. Its message is the one moment
// at which the program's own step can still run, and it runs there. Values
// that are never destroyed: messages of every thread read them, up to the end.
std::atomic<xcb_connection_t*> gWatchedDisplay{nullptr};
std::atomic<std::thread::id> gDisplayThread;
std::atomic<QtMessageHandler> gHandlerBefore{nullptr};
std::function<void()>* gDisplayGoneStep = nullptr;
std::atomic<bool> gDisplayGone{false};

void watchMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Qt's words come first: they stay said whatever the step does.
    if (const QtMessageHandler before = gHandlerBefore.load())
        before(type, context, text);
    xcb_connection_t* connection = gWatchedDisplay.load();
    // Only on the thread of the windows, while the application (and with it
    // the connection) is there.
    if (type != QtWarningMsg || !connection || std::this_thread::get_id() != gDisplayThread.load() ||
        !QCoreApplication::instance() || !xcb_connection_has_error(connection) || gDisplayGone.exchange(true))
        return;
    if (gDisplayGoneStep && *gDisplayGoneStep)
        (*gDisplayGoneStep)();
}
}  // namespace

void whenDisplayGone(std::function<void()> step)
{
    if (!step) {
        if (gWatchedDisplay.exchange(nullptr))
            qInstallMessageHandler(gHandlerBefore.load());
        delete std::exchange(gDisplayGoneStep, nullptr);
        return;
    }
    xcb_connection_t* connection = xConnection();
    if (!connection)
        return;
    delete std::exchange(gDisplayGoneStep, new std::function<void()>(std::move(step)));
    gDisplayThread = std::this_thread::get_id();
    if (!gWatchedDisplay.exchange(connection)) {
        // Known before ours takes the messages, so that none of them is lost.
        gHandlerBefore = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(watchMessages);
    }
}

namespace {
// The log of the boxes refused while an end that cannot ask runs; never
// destroyed, as the end may run from the last steps of the program.
// Set from the thread that sees a signal too, the moment it sees it.
std::atomic<std::function<void(const QString&)>*> gRefusedBoxLog{nullptr};

// True (the box written down as not shown) while boxes are refused.
bool refused(const QString& kind, const QString& title, const QString& text, const QStringList& buttons,
             const QString& answer)
{
    std::function<void(const QString&)>* log = gRefusedBoxLog.load();
    if (!log)
        return false;
    recordTranscript("NotShown." + kind, title, text, buttons, answer);
    (*log)("A box was not shown, as the program was ending (answered " + answer + "): " + title +
                      ": " + QString(text).replace("\r\n", " ").replace('\n', ' '));
    return true;
}
}  // namespace

void refuseBoxes(std::function<void(const QString& line)> log)
{
    // A log once given stays until boxes are shown again: a box being
    // refused on the windows' thread may be using it.
    if (!log) {
        delete gRefusedBoxLog.exchange(nullptr);
        return;
    }
    auto* given = new std::function<void(const QString&)>(std::move(log));
    std::function<void(const QString&)>* none = nullptr;
    if (!gRefusedBoxLog.compare_exchange_strong(none, given))
        delete given;
}

bool boxesRefused() { return gRefusedBoxLog.load() != nullptr; }

int MsgBox(const QString& prompt, int style, const QString& title, const QString& detail)
{
    const QString caption = titleOr(title);
    QList<ButtonDef> buttons = buttonsFor(style);
    if (style & MsgBoxHelpButton)
        buttons.append({"Help", Help});
    QStringList captions;
    for (const auto& b : buttons)
        captions << b.caption;
    const int def = defaultIndex(style, buttons.size());
    int result = buttons[def].result;
    QString answerCaption = buttons[def].caption;

    if (refused(styleKind(style), caption, detail.isEmpty() ? prompt : prompt + "\n\n" + detail, captions,
                answerCaption))
        return result;
    if (gDisplayGone) {
        // No window can be shown: the default button answers.
    } else if (isScripted()) {
        QString a;
        if (nextScriptedAnswer(a)) {
            for (const auto& b : buttons) {
                if (b.caption.compare(a.trimmed(), Qt::CaseInsensitive) == 0) {
                    result = b.result;
                    answerCaption = b.caption;
                }
            }
        }
    } else {
        ++state().boxesShown;
        QMessageBox box;
        const bool whileTyping = (style & KeysAfterTypingPause) || comesUpWhileTyping();
        std::unique_ptr<KeyHolder> holder;
        if (whileTyping)
            holder = std::make_unique<KeyHolder>(&box);
        box.setWindowTitle(caption);
        box.setText(prompt);
        if (!detail.isEmpty())
            box.setDetailedText(detail);
        switch (style & 0x70) {
        case Critical: box.setIcon(QMessageBox::Critical); break;
        case Question: box.setIcon(QMessageBox::Question); break;
        case Exclamation: box.setIcon(QMessageBox::Warning); break;
        case Information: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        QList<QPushButton*> pushes;
        // A box met while typing is answered by a button's access key (Alt
        // and its first letter), never by a key that types.
        for (const auto& b : buttons)
            pushes << box.addButton(whileTyping ? "&" + b.caption : b.caption, QMessageBox::AcceptRole);
        box.setDefaultButton(pushes[def]);
        const int escape = escapeIndex(buttons);
        if (escape >= 0)
            box.setEscapeButton(pushes[escape]);
        box.exec();
        int answered = escape >= 0 ? escape : def;  // a box closed without a click
        for (int i = 0; i < pushes.size(); ++i)
            if (box.clickedButton() == pushes[i])
                answered = i;
        result = buttons[answered].result;
        answerCaption = buttons[answered].caption;
    }
    recordTranscript(styleKind(style), caption, detail.isEmpty() ? prompt : prompt + "\n\n" + detail, captions,
                     answerCaption);
    return result;
}

void handBackHeldKeys()
{
    State& s = state();
    QList<HeldKey> keys = std::exchange(s.heldKeys, {});
    const QList<xcb_key_press_event_t> xKeys = std::exchange(s.heldXKeys, {});
    const QPointer<QWidget> to = std::exchange(s.heldFor, nullptr);
    if ((keys.isEmpty() && xKeys.isEmpty()) || !to)
        return;
    s.handingBack += keys;
    s.handingBackX += xKeys;
    s.handingBackTo = to;
    // Once what is being handled now (the key that brought the box, say) is
    // done; the keys typed until then go behind them.
    if (!s.catcher) {
        s.catcher = new KeyHolder(nullptr);
        QTimer::singleShot(0, qApp, [] { giveBackKeys(); });
    }
}

bool dropHeldKeys()
{
    State& s = state();
    const QList<HeldKey> keys = std::exchange(s.heldKeys, {});
    const QList<xcb_key_press_event_t> xKeys = std::exchange(s.heldXKeys, {});
    s.heldFor = nullptr;
    return std::any_of(keys.begin(), keys.end(), [](const HeldKey& k) { return k.type == QEvent::KeyPress; }) ||
           std::any_of(xKeys.begin(), xKeys.end(),
                       [](const xcb_key_press_event_t& k) { return (k.response_type & 0x7f) == XCB_KEY_PRESS; });
}

BoxesHoldKeys::BoxesHoldKeys() { ++state().holdingSteps; }

BoxesHoldKeys::~BoxesHoldKeys()
{
    State& s = state();
    if (--s.holdingSteps > 0 || (s.heldKeys.isEmpty() && s.heldXKeys.isEmpty()))
        return;
    // As a box's keys go once the event loop turns, unless a caller takes them first.
    const quint64 generation = ++s.heldGeneration;
    QTimer::singleShot(0, qApp, [generation] {
        if (state().heldGeneration == generation)
            handBackHeldKeys();
    });
}

void markTypingSurface(QWidget* control)
{
    if (!control)
        return;
    control->setProperty(kTypingSurface, true);
    State& s = state();
    if (s.watchingFocus)
        return;
    s.watchingFocus = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget* old, QWidget* now) {
        if (inPopup(now) && !inPopup(old))
            state().focusBeforePopup = old;
    });
}

namespace {
// The click or the menu that ended an edit is over: no mouse button is held
// and no popup is open.
bool editEndedWhole() { return QGuiApplication::mouseButtons() == Qt::NoButton && !QApplication::activePopupWidget(); }
}  // namespace

void afterEditorCloses(QObject* context, std::function<void()> action)
{
    // Posted: the editor's close (Return's queued commit, or the focus leaving
    // it) completes in the call that commits, before the event loop turns. A
    // click elsewhere closes it at its press: the action waits for the
    // release, which a box up by then would keep from the window clicked
    // (its button would stay down, its click never made).
    auto run = std::make_shared<std::function<void()>>(std::move(action));
    QMetaObject::invokeMethod(
        context,
        [context, run] {
            if (editEndedWhole()) {
                (*run)();
                return;
            }
            auto* wait = new QTimer(context);
            wait->setInterval(10);
            QObject::connect(wait, &QTimer::timeout, context, [wait, run] {
                if (!editEndedWhole())
                    return;
                wait->stop();
                wait->deleteLater();
                const std::function<void()> now = *run;
                now();
            });
            wait->start();
        },
        Qt::QueuedConnection);
}

namespace {
QString askText(const QString& prompt, const QString& title, const QString& defaultText, bool masked,
                bool* cancelled)
{
    const QString caption = titleOr(title);
    QString text = defaultText;
    bool cancel = false;
    if (refused(masked ? "PasswordBox" : "InputBox", caption, prompt, {"OK", "Cancel"}, "<Cancel>")) {
        if (cancelled)
            *cancelled = true;
        return QString();
    }
    if (isScripted()) {
        QString a;
        if (nextScriptedAnswer(a)) {
            if (a == "<Cancel>")
                cancel = true;
            else
                text = a;
        }
    } else {
        // The box takes a paste or a drop as typed: a tab, a line break or
        // another control character pasted with a value never reaches it.
        QDialog box;
        box.setWindowTitle(caption);
        auto* label = new QLabel(prompt, &box);
        auto* edit = new PasteAsTypedLineEdit(&box);
        edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
        edit->setText(defaultText);
        edit->selectAll();
        label->setBuddy(edit);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
        auto* layout = new QVBoxLayout(&box);
        layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
        layout->addWidget(label);
        layout->addWidget(edit);
        layout->addWidget(buttons);
        edit->setFocus();
        cancel = box.exec() != QDialog::Accepted;
        text = edit->text();
    }
    if (cancel)
        text.clear();
    if (cancelled)
        *cancelled = cancel;
    recordTranscript(masked ? "PasswordBox" : "InputBox", caption, prompt, {"OK", "Cancel"},
                     cancel ? "<Cancel>" : (masked ? "<hidden>" : text));
    return text;
}
}  // namespace

QString InputBox(const QString& prompt, const QString& title, const QString& defaultText, bool* cancelled)
{
    return askText(prompt, title, defaultText, false, cancelled);
}

QString PasswordBox(const QString& prompt, const QString& title, bool* cancelled)
{
    return askText(prompt, title, QString(), true, cancelled);
}

namespace {
QString scriptedPath(const QString& kind, const QString& title, const QString& detail,
                     const std::function<QString()>& show)
{
    QString path;
    if (refused(kind, title, detail, {"OK", "Cancel"}, "<Cancel>"))
        return path;
    if (isScripted()) {
        QString a;
        if (nextScriptedAnswer(a) && a != "<Cancel>")
            path = a;
    } else {
        path = show();
    }
    recordTranscript(kind, title, detail, {"OK", "Cancel"}, path.isEmpty() ? "<Cancel>" : path);
    return path;
}

QString& lastUsedFolder()
{
    static QString folder;
    return folder;
}

// The folder of the path a dialog gave back, for the next dialog.
QString remembered(const QString& chosen, bool isFolder)
{
    if (!chosen.isEmpty())
        lastUsedFolder() = isFolder ? QFileInfo(chosen).absoluteFilePath() : QFileInfo(chosen).absolutePath();
    return chosen;
}

// Where the file dialogs open: the start folder asked for when it is an
// existing folder, else the folder a file dialog of this process last gave
// back, else the user's documents folder, else the home folder.
QString fileDialogStartFolder(const QString& asked)
{
    // Never the working directory: that is wherever the program was started
    // (its source folder, say), and a plain Save would write a patient's
    // document there.
    const QFileInfo given(asked);
    if (!asked.isEmpty() && given.isAbsolute() && given.isDir())
        return given.absoluteFilePath();
    const QString last = lastUsedFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}
}  // namespace

QString GetOpenFileName(const QString& title, const QString& startDir, const QString& filter, QWidget* parent)
{
    return scriptedPath("OpenFile", title, filter, [&] {
        return remembered(
            QFileDialog::getOpenFileName(parent, title, fileDialogStartFolder(startDir), qtFilter(filter)), false);
    });
}

QString GetSaveFileName(const QString& title, const QString& startDir, const QString& filter,
                        const QString& defaultName, QWidget* parent, int* chosenType)
{
    if (chosenType)
        *chosenType = -1;
    return scriptedPath("SaveFile", title, filter, [&] {
        QFileDialog dialog(parent, title, fileDialogStartFolder(startDir), qtFilter(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!defaultName.isEmpty())
            dialog.selectFile(defaultName);
        // The dialog adds the chosen type's suffix itself, so that its
        // question before replacing a file is asked of the file written.
        const QStringList types = qtFilter(filter).split(";;", Qt::SkipEmptyParts);
        const QStringList suffixes = filterSuffixes(filter);
        const auto followType = [&](const QString& type) {
            dialog.setDefaultSuffix(suffixes.value(types.indexOf(type)));
        };
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followType);
        followType(dialog.selectedNameFilter());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        if (chosenType)
            *chosenType = int(types.indexOf(dialog.selectedNameFilter()));
        return remembered(dialog.selectedFiles().constFirst(), false);
    });
}

QString GetExistingDirectory(const QString& title, const QString& startDir, QWidget* parent)
{
    return scriptedPath("Folder", title, startDir, [&] {
        return remembered(QFileDialog::getExistingDirectory(parent, title, fileDialogStartFolder(startDir)), true);
    });
}

bool ChooseFont(QFont& font, const QString& title, QWidget* parent)
{
    bool ok = false;
    if (refused("Font", title, font.family(), {"OK", "Cancel"}, "<Cancel>"))
        return false;
    if (isScripted()) {
        QString a;
        if (nextScriptedAnswer(a) && a != "<Cancel>") {
            QFont f;
            ok = f.fromString(a);
            if (ok)
                font = f;
        }
    } else {
        QFont f = QFontDialog::getFont(&ok, font, parent, title);
        if (ok)
            font = f;
    }
    recordTranscript("Font", title, font.family(), {"OK", "Cancel"}, ok ? font.toString() : "<Cancel>");
    return ok;
}

bool ChooseFontWithColor(QFont& font, QColor& color, const QString& title, QWidget* parent)
{
    bool ok = false;
    if (refused("Font", title, font.family() + "|" + color.name().toUpper(), {"OK", "Cancel"}, "<Cancel>"))
        return false;
    if (isScripted()) {
        QString a;
        if (nextScriptedAnswer(a) && a != "<Cancel>") {
            const qsizetype bar = a.lastIndexOf('|');
            QFont f;
            const QColor c = bar >= 0 ? QColor::fromString(a.mid(bar + 1).trimmed()) : color;
            ok = f.fromString(bar >= 0 ? a.left(bar) : a) && c.isValid();
            if (ok) {
                font = f;
                color = c;
            }
        }
    } else {
        // QFontDialog offers no colour: the colour dialog follows an accepted font.
        QFont f = QFontDialog::getFont(&ok, font, parent, title);
        if (ok) {
            const QColor c = QColorDialog::getColor(color, parent, title);
            if (c.isValid()) {
                font = f;
                color = c;
            } else {
                ok = false;
            }
        }
    }
    recordTranscript("Font", title, font.family() + "|" + color.name().toUpper(), {"OK", "Cancel"},
                     ok ? font.toString() + "|" + color.name().toUpper() : "<Cancel>");
    return ok;
}

bool ChooseColor(QColor& color, const QString& title, QWidget* parent)
{
    bool ok = false;
    if (refused("Color", title, color.name(), {"OK", "Cancel"}, "<Cancel>"))
        return false;
    if (isScripted()) {
        QString a;
        if (nextScriptedAnswer(a) && a != "<Cancel>") {
            QColor c = QColor::fromString(a);
            ok = c.isValid();
            if (ok)
                color = c;
        }
    } else {
        QColor c = QColorDialog::getColor(color, parent, title);
        ok = c.isValid();
        if (ok)
            color = c;
    }
    recordTranscript("Color", title, color.name(), {"OK", "Cancel"}, ok ? color.name() : "<Cancel>");
    return ok;
}

bool isRefusedForOpening(const QString& path)
{
    static const QStringList refused = {"exe", "com", "bat", "cmd", "sh", "bash", "csh", "zsh", "py",
                                        "pl", "rb", "js", "vbs", "ps1", "jar", "desktop", "run",
                                        "bin", "appimage", "msi", "scr", "pif", "lnk"};
    const QFileInfo fi(path);
    if (refused.contains(fi.suffix().toLower()))
        return true;
    if (fi.isFile() && fi.isExecutable())
        return true;
    return false;
}

bool OpenDocument(const QString& path, QString* error)
{
    const QFileInfo fi(path);
    if (!fi.exists()) {
        if (error)
            *error = "The file " + path + " does not exist.";
        return false;
    }
    if (isRefusedForOpening(path)) {
        if (error)
            *error = "For safety, programs and scripts are not opened: " + fi.fileName();
        return false;
    }
    if (isScripted()) {  // tests never start the desktop's applications
        recordTranscript("Open", fi.fileName(), fi.absoluteFilePath(), {}, "");
        return true;
    }
    const bool ok = QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()));
    if (!ok && error)
        *error = "No application is set up to open " + fi.fileName();
    return ok;
}

bool OpenUrl(const QString& url, QString* error)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || !(scheme == "http" || scheme == "https" || scheme == "mailto")) {
        if (error)
            *error = "Only web and e-mail addresses are opened: " + url;
        return false;
    }
    if (isScripted()) {
        recordTranscript("Open", url, u.toString(), {}, "");
        return true;
    }
    const bool ok = QDesktopServices::openUrl(u);
    if (!ok && error)
        *error = "No application is set up to open " + url;
    return ok;
}

void setScriptedPrinters(const QStringList& names) { state().printers = names; }

QStringList printerNames()
{
    if (!state().printers.isEmpty())
        return state().printers;
    return QPrinterInfo::availablePrinterNames();
}

QString defaultPrinterName()
{
    if (!state().printers.isEmpty())
        return state().printers.first();
    return QPrinterInfo::defaultPrinterName();
}

QString describePrintSettings(const PrintSettings& s)
{
    return QString("printer=%1;from=%2;to=%3;copies=%4;duplex=%5;orientation=%6")
        .arg(s.printerName)
        .arg(s.fromPage)
        .arg(s.toPage)
        .arg(s.copies)
        .arg(s.duplex)
        .arg(s.orientation == 2 ? "landscape" : "portrait");
}

namespace {
QPrinter::DuplexMode toDuplexMode(int duplex)
{
    switch (duplex) {
    case 2: return QPrinter::DuplexLongSide;
    case 3: return QPrinter::DuplexShortSide;
    default: return QPrinter::DuplexNone;
    }
}

int fromDuplexMode(QPrinter::DuplexMode mode)
{
    switch (mode) {
    case QPrinter::DuplexLongSide: return 2;
    case QPrinter::DuplexShortSide: return 3;
    default: return 1;
    }
}

// A scripted choice: pairs applied to the offered settings, pages kept in range.
void applyScriptedPrint(PrintSettings& s, const QString& answer)
{
    for (const QString& part : answer.split(';', Qt::SkipEmptyParts)) {
        const int eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = part.left(eq).trimmed().toLower();
        const QString value = part.mid(eq + 1).trimmed();
        bool ok = false;
        const int n = value.toInt(&ok);
        if (key == "printer")
            s.printerName = value;
        else if (key == "from" && ok)
            s.fromPage = n;
        else if (key == "to" && ok)
            s.toPage = n;
        else if (key == "copies" && ok)
            s.copies = n;
        else if (key == "duplex" && ok)
            s.duplex = n;
        else if (key == "orientation")
            s.orientation = (value.compare("landscape", Qt::CaseInsensitive) == 0 || (ok && n == 2)) ? 2 : 1;
    }
    s.fromPage = std::clamp(s.fromPage, s.minPage, std::max(s.minPage, s.maxPage));
    s.toPage = std::clamp(s.toPage, s.fromPage, std::max(s.fromPage, s.maxPage));
    s.copies = std::max(1, s.copies);
}
// A scripted print or page-setup dialog: False when it is cancelled (or the
// answers ran out); otherwise True, with `changes` empty for a plain "OK" and
// the answer's settings text else.
bool takeScriptedSettingsAnswer(QString& changes)
{
    QString a;
    if (!nextScriptedAnswer(a) || a.trimmed() == "<Cancel>")
        return false;
    changes = a.trimmed().compare("OK", Qt::CaseInsensitive) == 0 ? QString() : a;
    return true;
}
}  // namespace

bool PrintDialog(PrintSettings& settings, const QString& title, QWidget* parent)
{
    const QString caption = title.isEmpty() ? QString("Print") : title;
    PrintSettings chosen = settings;
    bool ok = false;
    if (refused("Print", caption, describePrintSettings(settings), {"OK", "Cancel"}, "<Cancel>"))
        return false;
    if (isScripted()) {
        QString changes;
        ok = takeScriptedSettingsAnswer(changes);
        if (ok && !changes.isEmpty())
            applyScriptedPrint(chosen, changes);
    } else {
        QPrinter printer(QPrinter::HighResolution);
        if (!settings.printerName.isEmpty() && QPrinterInfo::availablePrinterNames().contains(settings.printerName))
            printer.setPrinterName(settings.printerName);
        printer.setCopyCount(std::max(1, settings.copies));
        printer.setDuplex(toDuplexMode(settings.duplex));
        printer.setPageOrientation(settings.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
        printer.setPageSize(QPageSize(settings.paperSize));
        if (settings.fromPage != settings.minPage || settings.toPage != settings.maxPage) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(settings.fromPage, settings.toPage);
        }
        QPrintDialog dlg(&printer, parent);
        dlg.setWindowTitle(caption);
        dlg.setMinMax(settings.minPage, settings.maxPage);
        QAbstractPrintDialog::PrintDialogOptions opts = QAbstractPrintDialog::PrintShowPageSize |
                                                        QAbstractPrintDialog::PrintCollateCopies;
        if (settings.allowPageRange)
            opts |= QAbstractPrintDialog::PrintPageRange;
        if (settings.allowSelection)
            opts |= QAbstractPrintDialog::PrintSelection;
        if (settings.allowPrintToFile)
            opts |= QAbstractPrintDialog::PrintToFile;
        dlg.setOptions(opts);
        if (dlg.exec() == QDialog::Accepted) {
            ok = true;
            if (!printer.printerName().isEmpty())
                chosen.printerName = printer.printerName();
            if (printer.printRange() == QPrinter::PageRange) {
                chosen.fromPage = printer.fromPage();
                chosen.toPage = printer.toPage();
            }
            chosen.copies = printer.copyCount();
            chosen.duplex = fromDuplexMode(printer.duplex());
            chosen.orientation = printer.pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
            chosen.paperSize = printer.pageLayout().pageSize().id();
            chosen.resolution = printer.resolution();
        }
    }
    recordTranscript("Print", caption, describePrintSettings(settings), {"OK", "Cancel"},
                     ok ? describePrintSettings(chosen) : QString("<Cancel>"));
    if (ok)
        settings = chosen;
    return ok;
}

namespace {
QList<QPageSize::PageSizeId> offeredPapers(const PageSetupSettings& s)
{
    if (!s.papers.isEmpty())
        return s.papers;
    return {QPageSize::Letter, QPageSize::Legal, QPageSize::Executive, QPageSize::A4,
            QPageSize::A5, QPageSize::B5, QPageSize::Tabloid};
}

void applyScriptedPageSetup(PageSetupSettings& s, const QString& answer)
{
    for (const QString& part : answer.split(';', Qt::SkipEmptyParts)) {
        const int eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = part.left(eq).trimmed().toLower();
        const QString value = part.mid(eq + 1).trimmed();
        bool ok = false;
        const int n = value.toInt(&ok);
        if (key == "paper") {
            for (QPageSize::PageSizeId id : offeredPapers(s))
                if (QPageSize::key(id).compare(value, Qt::CaseInsensitive) == 0)
                    s.paperSize = id;
        } else if (ok && n >= 0) {
            if (key == "left")
                s.marginLeft = n;
            else if (key == "top")
                s.marginTop = n;
            else if (key == "right")
                s.marginRight = n;
            else if (key == "bottom")
                s.marginBottom = n;
        }
    }
}
}  // namespace

QString describePageSetup(const PageSetupSettings& s)
{
    return QString("paper=%1;left=%2;top=%3;right=%4;bottom=%5")
        .arg(QPageSize::key(s.paperSize))
        .arg(s.marginLeft)
        .arg(s.marginTop)
        .arg(s.marginRight)
        .arg(s.marginBottom);
}

bool PageSetupDialog(PageSetupSettings& settings, const QString& title, QWidget* parent)
{
    const QString caption = title.isEmpty() ? QString("Page Setup") : title;
    PageSetupSettings chosen = settings;
    bool ok = false;
    if (refused("PageSetup", caption, describePageSetup(settings), {"OK", "Cancel"}, "<Cancel>"))
        return false;
    if (isScripted()) {
        QString changes;
        ok = takeScriptedSettingsAnswer(changes);
        if (ok && !changes.isEmpty())
            applyScriptedPageSetup(chosen, changes);
    } else {
        QDialog dlg(parent);
        dlg.setWindowTitle(caption);
        auto* form = new QFormLayout(&dlg);
        auto* paper = new QComboBox(&dlg);
        paper->setObjectName("cboPaper");
        for (QPageSize::PageSizeId id : offeredPapers(settings)) {
            paper->addItem(QPageSize::name(id), int(id));
            if (id == settings.paperSize)
                paper->setCurrentIndex(paper->count() - 1);
        }
        form->addRow("Paper:", paper);
        // Margins are shown in inches; twips underneath.
        auto inches = [&](const QString& name, int twips) {
            auto* box = new QDoubleSpinBox(&dlg);
            box->setObjectName(name);
            box->setRange(0, 10);
            box->setDecimals(2);
            box->setSingleStep(0.25);
            box->setValue(twips / 1440.0);
            return box;
        };
        auto* left = inches("txtLeft", settings.marginLeft);
        auto* top = inches("txtTop", settings.marginTop);
        auto* right = inches("txtRight", settings.marginRight);
        auto* bottom = inches("txtBottom", settings.marginBottom);
        form->addRow("Left margin (in):", left);
        form->addRow("Top margin (in):", top);
        form->addRow("Right margin (in):", right);
        form->addRow("Bottom margin (in):", bottom);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        form->addRow(buttons);
        if (dlg.exec() == QDialog::Accepted) {
            ok = true;
            chosen.paperSize = QPageSize::PageSizeId(paper->currentData().toInt());
            chosen.marginLeft = qRound(left->value() * 1440);
            chosen.marginTop = qRound(top->value() * 1440);
            chosen.marginRight = qRound(right->value() * 1440);
            chosen.marginBottom = qRound(bottom->value() * 1440);
        }
    }
    recordTranscript("PageSetup", caption, describePageSetup(settings), {"OK", "Cancel"},
                     ok ? describePageSetup(chosen) : QString("<Cancel>"));
    if (ok)
        settings = chosen;
    return ok;
}

}  // namespace ui
