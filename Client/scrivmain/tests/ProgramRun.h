#pragma once
// The real scrivmain binary started on a test installation, its boxes and
// log-on form answered from a file, its transcript and logs read back.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "StartupTestEnv.h"
#include "BuildPaths.h"

namespace ptest {

struct Program {
    const testinst::TestInstallation& inst;
    QTemporaryDir dir;
    QProcess proc;
    // The daily log as it was before this run: a line an earlier run wrote is not this one's.
    QString logAtStart;
    // Where the daily log is looked for: the installation's log folder unless the run keeps it elsewhere.
    QString logDir;

    explicit Program(const testinst::TestInstallation& i) : inst(i), logDir(i.logDir()) {}
    ~Program()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
    QString transcriptPath() const { return dir.path() + "/transcript.txt"; }

    void start(const QStringList& answers, const QProcessEnvironment& extra = {}, const QStringList& args = {})
    {
        QFile a(dir.path() + "/answers.txt");
        a.open(QIODevice::WriteOnly);
        a.write((answers.join('\n') + (answers.isEmpty() ? "" : "\n")).toUtf8());
        a.close();
        QProcessEnvironment env = inst.environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SCRIVANA_UI_ANSWERS", a.fileName());
        env.insert("SCRIVANA_UI_TRANSCRIPT", transcriptPath());
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("Debugging");
        for (const QString& k : extra.keys())
            env.insert(k, extra.value(k));
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        logAtStart = dailyLog();
        proc.start(QString::fromUtf8(SCRIVMAIN_PATH), args);
        ASSERT_TRUE(proc.waitForStarted(10000));
    }
    // Waits for the end; the exit code, the number of the signal that ended
    // it negated (a crash: -11), or -1 when it did not end in time.
    int finish(int ms = 30000)
    {
        if (!proc.waitForFinished(ms))
            return -1;
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -proc.exitCode();
    }
    QStringList transcript() const
    {
        QFile f(transcriptPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    QString dailyLog() const
    {
        QString text;
        for (const QFileInfo& fi : QDir(logDir).entryInfoList({"RA*.LOG"}, QDir::Files)) {
            QFile f(fi.filePath());
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }
    // Waits until this run has written the text to the daily log or the program has ended.
    bool waitForLog(const QString& text, int ms = 30000)
    {
        const auto written = [&] { return dailyLog().count(text) > logAtStart.count(text); };
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (written())
                return true;
            if (proc.state() == QProcess::NotRunning)
                return written();
            proc.waitForFinished(100);
        }
        return false;
    }
    // Waits until the transcript holds a line containing the text or the program has ended.
    bool waitForTranscript(const QString& text, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (transcript().join('\n').contains(text))
                return true;
            if (proc.state() == QProcess::NotRunning)
                return transcript().join('\n').contains(text);
            proc.waitForFinished(100);
        }
        return false;
    }
    void terminate() { ::kill(static_cast<pid_t>(proc.processId()), SIGTERM); }
};

}  // namespace ptest
