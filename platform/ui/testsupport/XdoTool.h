#pragma once
// xdotool for the tests that type and click into the real windows through an
// X server of their own (tools/on-x11-screen.sh) and read the window
// manager's lists.
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace xdotest {

// Runs xdotool (the X server's test extension and the window manager's lists)
// on the display (the test's own when empty); its output, or empty when it
// failed. `ran`, when given, says whether it ran to a good end.
inline QString xdotool(const QStringList& args, const QString& display = {}, bool* ran = nullptr)
{
    QProcess x;
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        x.setProcessEnvironment(env);
    }
    x.start("xdotool", args);
    if (!x.waitForFinished(15000)) {
        x.kill();
        x.waitForFinished(5000);
        if (ran)
            *ran = false;
        return {};
    }
    const bool ok = x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
    if (ran)
        *ran = ok;
    return ok ? QString::fromUtf8(x.readAll()).trimmed() : QString();
}

// xdotool run on the test's own display; whether it ran to a good end.
inline bool xdotoolRan(const QStringList& args)
{
    bool ran = false;
    xdotool(args, {}, &ran);
    return ran;
}

// A point of the widget (its middle when none is given) on the X screen, as
// xdotool's mousemove takes it.
inline QStringList onScreen(const QWidget* w, QPoint at = QPoint(-1, -1))
{
    const QPoint g = w->mapToGlobal(at == QPoint(-1, -1) ? w->rect().center() : at);
    return {QString::number(g.x()), QString::number(g.y())};
}

// The pointer moved there through the X server and the left button clicked
// (`clicks` times, `delayMs` apart: 2 is a double click).
inline QStringList clickArgs(const QWidget* w, int clicks = 1, int delayMs = 100)
{
    QStringList args = QStringList{"mousemove", "--sync"} + onScreen(w) + QStringList{"click"};
    if (clicks > 1)
        args << "--repeat" << QString::number(clicks) << "--delay" << QString::number(delayMs);
    return args << "1";
}

// The keys of a text, `delayMs` apart, as xdotool's key command takes them
// (a space, a line break as Return, a tab as Tab; letters and digits as they
// are), for a chain of commands (xdotool's type takes the rest of a chain).
inline QStringList keyArgs(const QString& text, int delayMs = 100)
{
    QStringList args{"key", "--delay", QString::number(delayMs)};
    for (const QChar c : text)
        args << (c == ' ' ? QString("space") : c == '\n' ? QString("Return") : c == '\t' ? QString("Tab") : QString(c));
    return args;
}

}  // namespace xdotest
