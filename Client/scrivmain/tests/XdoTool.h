#pragma once
// xdotool for the tests that type into the real programs' windows through an
// X server of their own and read the window manager's lists.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace xdotest {

// Runs xdotool (the X server's test extension and the window manager's lists)
// on the display (the test's own when empty); its output, or empty when it
// failed (`ran` says which, when given).
inline QString xdotool(const QStringList& args, const QString& display = {}, bool* ran = nullptr)
{
    if (ran)
        *ran = false;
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
        return {};
    }
    const bool ok = x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
    if (ran)
        *ran = ok;
    return ok ? QString::fromUtf8(x.readAll()).trimmed() : QString();
}

}  // namespace xdotest
