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

// A file's text, or empty when it cannot be read.
inline QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace progwin
