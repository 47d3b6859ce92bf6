#pragma once
// Help: a context number names a page of our help pages, shown in the help window.
//
// The pages are HTML files in one folder with a map file "contexts.txt", one
// line per topic: "number<TAB>file.html" (blank lines and lines starting with
// "#" are skipped). -1 is the index and -2 the contents.
//
// The window is non-modal and one per process: asking for another topic while
// it is open shows that topic in it. In scripted runs (ui::isScripted()) no
// window is shown: each request is recorded as a transcript line of kind "Help"
// with the page's title and "<number> <file>" as its text, and returns at once.
#include <QString>

class QWidget;

namespace help {

// The folder of the help pages. Set by the deliverable (its program folder's
// "help"); by default the machine-wide PROGRAM_DIRECTORY's "help", else
// $SCRIVANA_BINARY_DIR/resources/help, else the running program's
// ../resources/help or help beside it: the first of these that exists.
void setHelpFolder(const QString& folder);
QString helpFolder();
// The map file is there.
bool helpAvailable();

struct Topic {
    long context = 0;
    bool known = false;  // the map names a page for it and the page exists
    QString file;        // the page's file name, empty when not known
    QString path;        // its full path
    QString title;       // the page's title
};
Topic topic(long context);

// The page shown for a topic that has no page.
QString noHelpTitle();
QString noHelpHtml(long context);

// Shows the topic; with wait, returns only when the help window is closed,
// handling events meanwhile. False (and nothing shown) when the help pages are
// missing or there is no widget application to show them in.
bool showHelp(long context, bool wait = false);
// Closes the help window when it is open.
void closeHelp();
bool isOpen();
// The help window while it is open (tests), else null.
QWidget* window();

}  // namespace help
