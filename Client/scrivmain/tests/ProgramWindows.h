#pragma once
// The real program's windows on an X server of their own, reached through
// xdotool: found by title, given the keyboard, typed into key by key.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "ProgramExit.h"
#include "XdoTool.h"

namespace progwin {

// The program's one shown window of exactly that title on the display, or
// empty (also while another bears it too: the splash has the main window's).
inline QString windowNamed(const QProcess& p, const QString& title, const QString& display)
{
    const QStringList shown =
        xdotest::xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(p.processId()), "--name",
                          "^" + QRegularExpression::escape(title) + "$"},
                         display)
            .split('\n', Qt::SkipEmptyParts);
    return shown.size() == 1 ? shown[0] : QString();
}

// Waits for the program's window of that title and gives it the keyboard
// (there is no window manager on the display: the X server's own focus).
inline QString focused(QProcess& p, const QString& title, const QString& display)
{
    QString window;
    testinst::waitUntil(p, [&] { return !(window = windowNamed(p, title, display)).isEmpty(); }, 30000);
    if (!window.isEmpty())
        xdotest::xdotool({"windowfocus", "--sync", window}, display);
    return window;
}

// The keys, one at a time, each once what the last one did has come.
inline void keys(QProcess& p, const QString& display, const QStringList& names)
{
    for (const QString& k : names) {
        if (p.state() == QProcess::NotRunning)
            return;
        xdotest::xdotool({"key", k}, display);
        p.waitForFinished(400);
    }
}

// The first patient's first document opened through the main window: a
// click in the tree below its one patient, then the keys (the patient, its
// first child, the macro). The window's activation fills the tree, taking
// the focus from it: with no window manager the X server's focus activates
// it, and the road is taken once more when the focus went elsewhere
// meanwhile. True once the window of the title `opened` shows.
inline bool openFirstDocument(QProcess& p, const QString& display, const QString& opened)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString window = focused(p, "Scrivana", display);
        if (window.isEmpty())
            return false;
        p.waitForFinished(1000);
        const QString geometry = xdotest::xdotool({"getwindowgeometry", "--shell", window}, display);
        const int width = geometry.section("WIDTH=", 1).section('\n', 0, 0).toInt();
        const int height = geometry.section("HEIGHT=", 1).section('\n', 0, 0).toInt();
        xdotest::xdotool({"mousemove", "--window", window, QString::number(width * 3 / 5),
                          QString::number(height / 2), "click", "1"},
                         display);
        keys(p, display, {"Home", "Right", "Right", "alt+m", "Return"});
        if (testinst::waitUntil(p, [&] { return !windowNamed(p, opened, display).isEmpty(); }, 10000))
            return true;
    }
    return false;
}

// A file's text, or empty when it cannot be read.
inline QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace progwin
