/*
 * Finds the help folder, looks up a context number in its map file and shows the matching page in
 * a single shared window. showHelp is the main path: it checks that the map exists, resolves the
 * number through topic(), then either records a transcript line or creates or reuses the window.
 * The folder is worked out afresh on each call, so a changed setting takes effect at the next
 * request. The window pointer is shared by showHelp, closeHelp, isOpen and window, and is cleared
 * as soon as the window closes.
 */
#include "help.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include "HelpWindow.h"
#include "settings.h"
#include "ui.h"

namespace help {

namespace {

QString& explicitFolder()
{
    static QString f;
    return f;
}

// The QPointer also becomes null by itself when the window is destroyed without being closed, for
// example together with its parent.
QPointer<HelpWindow>& theWindow()
{
    static QPointer<HelpWindow> w;
    return w;
}

const QString kMapFile = QStringLiteral("contexts.txt");

// A page named by the map is a plain file name in the help folder, never a path.
bool isPlainPageName(const QString& name)
{
    // The first character may not be a dot or a hyphen, and a slash is not allowed anywhere. The
    // pattern alone would still accept "a..b.html", which the second test refuses.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*\\.html?$"));
    return re.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

// The first line with the number decides: if its page name is refused, the result is empty and
// later lines with the same number are not tried.
QString pageName(const QString& folder, long context)
{
    QFile f(QDir(folder).filePath(kMapFile));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Empty parts are skipped, so several tabs between number and name count as one.
        const QStringList parts = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        if (parts.size() < 2)
            continue;
        bool ok = false;
        // Without ok, a first field such as "x" would convert to 0 and answer for context 0.
        const long number = parts[0].trimmed().toLong(&ok);
        if (ok && number == context) {
            const QString name = parts[1].trimmed();
            return isPlainPageName(name) ? name : QString();
        }
    }
    return {};
}

QString decodeEntities(QString s)
{
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&#39;"), QLatin1String("'"));
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // Must come last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand first
    // would turn it into "<".
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}

QString titleOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression re(QStringLiteral("<title>(.*?)</title>"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    // Only the first 64 KB are searched. A title further down counts as none, and topic() then
    // uses the file name.
    const auto m = re.match(QString::fromUtf8(f.read(64 * 1024)));
    return m.hasMatch() ? decodeEntities(m.captured(1).simplified()) : QString();
}

}  // namespace

void setHelpFolder(const QString& folder)
{
    explicitFolder() = folder;
}

QString helpFolder()
{
    // A folder set explicitly is returned even if it does not exist; helpAvailable() is what
    // notices the missing map.
    if (!explicitFolder().isEmpty())
        return QDir::cleanPath(explicitFolder());
    QStringList candidates;
    QString programDir;
    if (platform::settings::machineGet(QStringLiteral("Scrivana"), QStringLiteral("PROGRAM_DIRECTORY"), programDir) &&
        !programDir.trimmed().isEmpty())
        candidates << programDir + QStringLiteral("/help");
    const QString binaryDir = qEnvironmentVariable("SCRIVANA_BINARY_DIR");
    if (!binaryDir.isEmpty())
        candidates << binaryDir + QStringLiteral("/resources/help");
    // applicationDirPath() needs an application object, so without one these two candidates are
    // left out.
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        candidates << appDir + QStringLiteral("/../resources/help") << appDir + QStringLiteral("/help");
    }
    for (const QString& c : candidates)
        if (QFileInfo(c).isDir())
            return QDir::cleanPath(c);
    // No candidate exists: the first one is still returned, so that a caller has a path to name.
    // The result is empty only when there were no candidates at all.
    return candidates.isEmpty() ? QString() : QDir::cleanPath(candidates.first());
}

bool helpAvailable()
{
    const QString folder = helpFolder();
    return !folder.isEmpty() && QFileInfo(QDir(folder).filePath(kMapFile)).isFile();
}

Topic topic(long context)
{
    Topic t;
    t.context = context;
    const QString folder = helpFolder();
    const QString name = folder.isEmpty() ? QString() : pageName(folder, context);
    const QString path = name.isEmpty() ? QString() : QDir(folder).filePath(name);
    // A mapped page whose file is missing is treated like an unmapped number: file and path stay
    // empty and the title is the "no help" one.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        t.known = true;
        t.file = name;
        t.path = path;
        t.title = titleOf(path);
        if (t.title.isEmpty())
            t.title = name;
    } else {
        t.title = noHelpTitle();
    }
    return t;
}

QString noHelpTitle()
{
    return QStringLiteral("No Help Available");
}

QString noHelpHtml(long context)
{
    return QStringLiteral(
               "<html><head><title>%1</title></head><body>"
               "<h2>%1</h2>"
               "<p>There is no help page for this topic (topic number %2).</p>"
               "<p>The program goes on working as usual. If you need help with this window, "
               "please ask your administrator or Scrivana technical support, and mention the topic number.</p>"
               "</body></html>")
        .arg(noHelpTitle())
        .arg(context);
}

bool showHelp(long context, bool wait)
{
    if (!helpAvailable())
        return false;
    const Topic t = topic(context);
    // Comes before the check for a widget application, so scripted runs can record help requests
    // without one.
    if (ui::isScripted()) {
        ui::recordTranscript(QStringLiteral("Help"), t.title,
                             QStringLiteral("%1 %2").arg(context).arg(t.known ? t.file : QStringLiteral("(none)")),
                             {}, QString());
        return true;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;

    // A reference to the shared pointer, not a copy: w->close() below runs the closed handler at
    // once, which clears w, and the next test then creates a new window.
    QPointer<HelpWindow>& w = theWindow();
    const QString folder = helpFolder();
    if (w && w->folder() != folder)
        w->close();  // the pages moved: start afresh there
    if (!w) {
        w = new HelpWindow(folder);
        // A closed window is gone (it deletes itself later): the next request makes a new one.
        QObject::connect(w.data(), &HelpWindow::closed, w.data(), [] { theWindow().clear(); });
    }
    // Asked from a modal window, the help window belongs to that window: a
    // window of its own would be blocked by it and kept behind its owner (the
    // main window), out of the user's reach until the modal window closes.
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == w.data())
        owner = nullptr;
    // setParent() hides the window and can lose its position. The position is put back only if the
    // window had been placed explicitly; otherwise the window system remains free to choose. The
    // show() below makes it visible again.
    if (w->parentWidget() != owner) {
        const QPoint at = w->pos();
        const bool placed = w->testAttribute(Qt::WA_Moved);
        w->setParent(owner, Qt::Window);
        if (placed)
            w->move(at);
    }
    w->showPage(t.known ? t.path : QString(), noHelpHtml(context));
    w->show();
    w->raise();
    w->activateWindow();

    if (wait) {
        // The plain pointer is kept because w is cleared when the window closes and may by then
        // refer to another window.
        HelpWindow* shown = w.data();
        QEventLoop loop;
        QObject::connect(shown, &HelpWindow::closed, &loop, &QEventLoop::quit);
        // A window deleted along with its owner may get no close event, so destruction must end
        // the wait too.
        QObject::connect(shown, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void closeHelp()
{
    if (QPointer<HelpWindow>& w = theWindow())
        w->close();
}

bool isOpen()
{
    const QPointer<HelpWindow>& w = theWindow();
    return w && w->isVisible();
}

QWidget* window()
{
    return theWindow().data();
}

}  // namespace help
