#pragma once
// How a real program of the build ended: with its own status or by a signal
// (a crash as it ended), and whether it let go of its database connections
// itself before its application object ended (the platform's database layer
// closes one still held then, and says so on standard error).
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>

#include "TestInstallation.h"

namespace testinst {

struct ProgramEnd {
    bool finished = false;
    bool signalled = false;
    int status = -1;  // the exit status, or the number of the signal
    QString errors;   // what it wrote on standard error
    QString transcript;  // its boxes and answers, when it was run on an installation
};

// Starts the program with its standard error read apart (and passed on to
// the test's own), writes `input` to its standard input, runs `during`
// (which may act on the running program) and waits for its end; a program
// that has not ended in `ms` is killed and counts as not finished.
inline ProgramEnd runToEnd(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                           const QByteArray& input = {}, const std::function<void(QProcess&)>& during = {},
                           int ms = 60000, const QString& workingDirectory = {})
{
    ProgramEnd end;
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return end;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (during)
        during(p);
    // `during` may have seen the end already (a wait for it returns false after it).
    end.finished = p.state() == QProcess::NotRunning || p.waitForFinished(ms);
    if (!end.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    end.signalled = p.exitStatus() == QProcess::CrashExit;
    end.status = p.exitCode();
    end.errors = QString::fromLocal8Bit(p.readAllStandardError());
    if (!end.errors.isEmpty())
        fputs(qPrintable(end.errors), stderr);
    return end;
}

// How a program is run on a test installation.
struct RunOptions {
    // The answers to its boxes and log-on forms (platform/ui's scripted
    // answers); with `scripted` off the real forms are shown instead.
    QStringList answers;
    bool scripted = true;
    QByteArray input;  // its standard input
    // Acts on the running program (waits for it, signals it, closes its window).
    std::function<void(QProcess&)> during;
    // Further environment: the platform plugin ("offscreen" unless given), SANE's folder...
    QMap<QString, QString> environment;
    int ms = 60000;
    // Its current directory (the test's own when empty): a library's delivery folder, say.
    QString workingDirectory;
};

inline ProgramEnd runOnInstallation(const TestInstallation& inst, const QString& program, const QStringList& args,
                                    const RunOptions& o = {})
{
    QTemporaryDir dir;
    QProcessEnvironment env = inst.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("Debugging");
    env.remove("SCRIVANA_UI_ANSWERS");
    if (o.scripted) {
        QFile a(dir.filePath("answers.txt"));
        if (!a.open(QIODevice::WriteOnly))
            return {};
        a.write(o.answers.isEmpty() ? QByteArray() : (o.answers.join('\n') + "\n").toUtf8());
        a.close();
        env.insert("SCRIVANA_UI_ANSWERS", a.fileName());
    }
    env.insert("SCRIVANA_UI_TRANSCRIPT", dir.filePath("transcript.txt"));
    for (auto it = o.environment.cbegin(); it != o.environment.cend(); ++it)
        env.insert(it.key(), it.value());
    ProgramEnd end = runToEnd(program, args, env, o.input, o.during, o.ms, o.workingDirectory);
    QFile t(dir.filePath("transcript.txt"));
    if (t.open(QIODevice::ReadOnly))
        end.transcript = QString::fromUtf8(t.readAll());
    return end;
}

// Waits while the program runs until `done` holds; false when it ended first or the time ran out.
inline bool waitUntil(QProcess& p, const std::function<bool()>& done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        if (p.state() == QProcess::NotRunning)
            return done();
        p.waitForFinished(100);
    }
    return false;
}

// Ended in time with this status, by no signal.
inline ::testing::AssertionResult endedWithStatus(const ProgramEnd& end, int status)
{
    const std::string seen = "\n" + end.errors.toStdString() + end.transcript.toStdString();
    if (!end.finished)
        return ::testing::AssertionFailure() << "did not end in time" << seen;
    if (end.signalled)
        return ::testing::AssertionFailure() << "ended by signal " << end.status << seen;
    if (end.status != status)
        return ::testing::AssertionFailure() << "ended with " << end.status << ", not " << status << seen;
    return ::testing::AssertionSuccess();
}

// The same, and with no connection left for the end of its application object to close.
inline ::testing::AssertionResult endedWith(const ProgramEnd& end, int status)
{
    ::testing::AssertionResult result = endedWithStatus(end, status);
    if (result && end.errors.contains("was still held when"))
        return ::testing::AssertionFailure() << "a connection was still held at its end\n"
                                             << end.errors.toStdString();
    return result;
}

}  // namespace testinst
