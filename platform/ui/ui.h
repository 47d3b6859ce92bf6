#pragma once
// One service for every message box, input box and common dialog.
//
// With SCRIVANA_UI_TRANSCRIPT naming a file, each box shown is appended there as
// one line: kind, title, text, buttons and answer, tab-separated, with tabs and
// line breaks inside the texts written as \t and \n (a backslash as \\).
// With SCRIVANA_UI_ANSWERS naming a file, boxes are not shown: each takes the
// next line of that file as its answer (a button caption, a typed text or a
// file path; "<Cancel>" cancels an input box or a file dialog). When the answers
// run out, a box takes its default button and a dialog is cancelled.
// Tests in-process use setScriptedAnswers() and transcript() instead.
#include <QColor>
#include <QList>
#include <QFont>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <functional>

class QColor;
class QFont;
class QObject;
class QWidget;

namespace ui {

// Message box styles, combined by adding, as the forms pass them.
enum Style {
    OKOnly = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5,
    Critical = 16, Question = 32, Exclamation = 48, Information = 64,
    DefaultButton1 = 0, DefaultButton2 = 256, DefaultButton3 = 512,
    // Adds a "Help" button; the box then returns Help when it is chosen, and
    // the caller shows its help and asks again.
    MsgBoxHelpButton = 16384,
    // A box that may come up while the user types (at a key of theirs, in a
    // pause of the typing, at a click while they type on): no key that types
    // (a letter, a digit, a space, Return, Tab, Backspace, Delete) answers
    // it, however long the keys paused. Every box comes up so, whatever the
    // style, while a typing surface (markTypingSurface) has the keyboard, and
    // while the keys a box held before it are still to be given back (one box
    // after another in one step); the style asks it of a box anywhere. Every
    // key typed while it is up is held, wherever it was going (the box, or
    // the window that had the focus before the box took it);
    // handBackHeldKeys() gives them to the typing they belong to, or
    // dropHeldKeys() lets them go; keys its caller does neither with go back
    // to the typing once the event loop turns. It is answered by a click, by
    // Esc (its Cancel, No or OK) or by a button's access key (Alt and the
    // caption's first letter); scripted answers answer it as any box, by the
    // caption.
    KeysAfterTypingPause = 32768,
};
// How long keys must pause before a user is taken to have stopped typing
// (and may be told something in a box).
inline constexpr int kTypingPauseMs = 700;
// Message box results.
enum Result { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, Help = 8 };

// On an X server: `step` runs once, on the user-interface thread, when the
// connection to the X server is found broken (the server ended, a remote
// session dropped), just before Qt ends the program for it with status 1,
// from wherever the program then is (a box's modal loop too): nothing of the
// program runs after it. It must touch no window; from then on a box is not
// shown and takes its default button. An empty `step` stops the watch.
void whenDisplayGone(std::function<void()> step);

// The caption of boxes that are given no title.
void setApplicationTitle(const QString& title);
QString applicationTitle();

// `detail`, when given, is shown under the prompt on the user's asking, in a
// part of the box that scrolls: a long list (of files, say) behind a one-line
// prompt, so that the box fits the screen. Its transcript line holds the
// prompt, an empty line and the detail.
int MsgBox(const QString& prompt, int style = OKOnly, const QString& title = QString(),
           const QString& detail = QString());
// After a box that held the keys typed while it was up (see
// KeysAfterTypingPause): they go, in their order and ahead of any typed
// later, to the widget that had the keyboard focus when it showed, as the
// keyboard would have given them had the box not come up, when that widget
// still has its window's focus then. Called when the typing goes on (the box
// told the user something, or its answer lets the key that brought it in).
// Keys neither given back nor dropped go on being held by a box that comes
// up next, before the event loop turns; otherwise they are given back then.
void handBackHeldKeys();
// After a box that held keys, whose answer lets no typing in (the document
// stays as it was, or cannot be saved): its held keys are dropped. True when
// a key that was typed was among them, so that the user can be told it was
// not entered.
bool dropHeldKeys();
// Marks a control the user types into (a document's text, a field of it):
// while it has the keyboard focus every box that comes up holds the keys
// typed (see KeysAfterTypingPause), whatever brought the box up.
void markTypingSurface(QWidget* control);

// Held for the steps of opening, closing or saving a document, which a user
// starts and then types on (a double-click in a list, and the next note):
// every box that comes up while one is held holds the keys typed (see
// KeysAfterTypingPause), whatever control has the keyboard. The keys that no
// caller gave back or dropped wait for the end of the steps (the outermost
// one left) instead of the next turn of the event loop, so that none reaches
// a control in the middle of them; they then go where they were going, as
// handBackHeldKeys() gives them.
class BoxesHoldKeys {
public:
    BoxesHoldKeys();
    ~BoxesHoldKeys();
    BoxesHoldKeys(const BoxesHoldKeys&) = delete;
    BoxesHoldKeys& operator=(const BoxesHoldKeys&) = delete;
};

// Runs the action once the editor of an item view (a tree's label, a grid's
// cell) whose commit is running now has closed, and the click that closed it
// is over: from the event loop, with nothing of the view's editing left on
// the stack. A box never comes up inside a commit (the view's commitData, a
// delegate's setModelData, a model's setData reached from them): the box
// takes the editor's focus, the view closes and deletes the editor while the
// box is up, and the commit then goes on with an editor that is gone; and a
// click's release meanwhile never reaches the window clicked. What a commit
// asks or tells (a question, a refused value, an error) is run through here
// instead. Nothing runs when `context` has gone by then.
void afterEditorCloses(QObject* context, std::function<void()> action);

// Returns the typed text; an empty text and *cancelled true when cancelled.
QString InputBox(const QString& prompt, const QString& title = QString(),
                 const QString& defaultText = QString(), bool* cancelled = nullptr);
// InputBox with the typing masked; its transcript line shows "<hidden>" in
// place of the answer, so a password never reaches a log or a test report.
QString PasswordBox(const QString& prompt, const QString& title = QString(), bool* cancelled = nullptr);

// Filters in the form "Description|pattern;pattern|Description|pattern".
// Returns the chosen path, or an empty text when cancelled.
QString GetOpenFileName(const QString& title, const QString& startDir, const QString& filter,
                        QWidget* parent = nullptr);
// A save dialog adds the suffix of the file type chosen in it to a name
// typed without one; chosenType, when given, receives that type's place in
// the filter (from 0), or -1 when it is not known (cancelled, or answered
// from the answers file, whose path is taken as written).
QString GetSaveFileName(const QString& title, const QString& startDir, const QString& filter,
                        const QString& defaultName = QString(), QWidget* parent = nullptr,
                        int* chosenType = nullptr);
QString GetExistingDirectory(const QString& title, const QString& startDir, QWidget* parent = nullptr);
bool ChooseFont(QFont& font, const QString& title = QString(), QWidget* parent = nullptr);
bool ChooseColor(QColor& color, const QString& title = QString(), QWidget* parent = nullptr);
// The font dialog with the effects and a colour: font (with underline and
// strike-out) and colour go in as offered and come back as chosen; false, and
// both unchanged, when cancelled. A scripted answer is QFont::toString(), "|"
// and "#RRGGBB", or "<Cancel>"; the transcript kind is "Font".
bool ChooseFontWithColor(QFont& font, QColor& color, const QString& title = QString(), QWidget* parent = nullptr);

// Opens a document with the desktop's handler. Executables and scripts are refused.
bool OpenDocument(const QString& path, QString* error = nullptr);
bool isRefusedForOpening(const QString& path);
// Opens a web or e-mail address (http, https, mailto) with the desktop's handler;
// any other kind of address is refused.
bool OpenUrl(const QString& url, QString* error = nullptr);

// The print dialog: goes in with the settings offered, comes back with the ones
// chosen; false, and the settings unchanged, when cancelled. A scripted answer
// is "<Cancel>", "OK" (take what is offered) or "key=value" pairs separated by
// ";" with the keys printer, from, to, copies, duplex and orientation
// ("printer=Laser 2;from=2;to=3;copies=2"). The transcript line shows the
// offered and the chosen settings in the same form.
struct PrintSettings {
    QString printerName;
    int fromPage = 1;
    int toPage = 1;
    int minPage = 1;
    int maxPage = 1;
    int copies = 1;
    int duplex = 1;       // 1 one-sided, 2 long edge, 3 short edge; 0 the printer has none
    int orientation = 1;  // 1 portrait, 2 landscape
    QPageSize::PageSizeId paperSize = QPageSize::Letter;
    int resolution = 0;   // dots per inch; 0 the printer's own
    bool allowPageRange = true;
    bool allowSelection = false;
    bool allowPrintToFile = false;
};
bool PrintDialog(PrintSettings& settings, const QString& title = QString(), QWidget* parent = nullptr);
QString describePrintSettings(const PrintSettings& settings);
// The page-setup dialog: paper and margins (twips). Goes in with the settings
// offered, comes back with the ones chosen; false, and the settings unchanged,
// when cancelled. The papers offered are those in the list (all common ones
// when it is empty). A scripted answer is "<Cancel>", "OK" (take what is
// offered) or "key=value" pairs separated by ";" with the keys paper (a paper
// key such as Letter, Legal or A4), left, top, right and bottom
// ("paper=A4;left=720"). The transcript line shows the offered and the chosen
// settings in the same form.
struct PageSetupSettings {
    QPageSize::PageSizeId paperSize = QPageSize::Letter;
    QList<QPageSize::PageSizeId> papers;
    int marginLeft = 1440;
    int marginTop = 1440;
    int marginRight = 1440;
    int marginBottom = 1440;
};
bool PageSetupDialog(PageSetupSettings& settings, const QString& title = QString(), QWidget* parent = nullptr);
QString describePageSetup(const PageSetupSettings& settings);
// The system's printers and its default one.
QStringList printerNames();
QString defaultPrinterName();
// Tests: the printers that printerNames() reports instead of the system's (an
// empty list goes back to the system's).
void setScriptedPrinters(const QStringList& names);

// In-process scripting for tests: answers taken in order, lines of the transcript kept.
void setScriptedAnswers(const QStringList& answers);
void clearScript();
QStringList transcript();
void clearTranscript();

// For dialogs of our own that take part in the script and the transcript:
// takes the next scripted answer when scripting is on (true), else returns false.
bool nextScriptedAnswer(QString& answer);
bool isScripted();
void recordTranscript(const QString& kind, const QString& title, const QString& text,
                      const QStringList& buttons, const QString& answer);
QString escapeField(const QString& s);

}  // namespace ui
