#pragma once
// A second workstation in a test: a program of its own (the station) worked
// by the script the test gives it, one step a line. The test and the station
// go on at each other's flags, files of the station's folder ("signal <name>"
// makes one, "wait <name>" waits for it); the station's boxes come back
// through its ui transcript.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

// The test's side.
class StationProcess {
public:
    QTemporaryDir dir;
    QProcess proc;
    // The station's windows on the X server the test runs on (real ones, for
    // steps through the server), rather than headless.
    bool onXServer = false;

    StationProcess() = default;
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;
    ~StationProcess()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
    QString transcriptPath() const { return dir.path() + "/transcript.txt"; }
    QString flag(const QString& name) const { return dir.path() + "/" + name; }

    // Writes the script (its first lines, then the steps, a flag's name made
    // a file of this folder) and starts the program on it, headless (unless
    // onXServer), with the environment given, its own transcript and real boxes.
    void start(const QString& program, QProcessEnvironment env, const QStringList& firstLines,
               const QStringList& steps)
    {
        QFile script(dir.path() + "/script.txt");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        QStringList lines = firstLines;
        for (const QString& step : steps)
            lines << (step.startsWith("signal ") || step.startsWith("wait ")
                          ? step.section(' ', 0, 0) + " " + flag(step.section(' ', 1))
                          : step);
        script.write(lines.join('\n').toUtf8() + "\n");
        script.close();
        env.insert("SCRIVANA_UI_TRANSCRIPT", transcriptPath());
        env.remove("SCRIVANA_UI_ANSWERS");
        env.insert("QT_QPA_PLATFORM", onXServer ? "xcb" : "offscreen");
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(program, {script.fileName()});
        ASSERT_TRUE(proc.waitForStarted(10000));
    }
    // Lets this process's windows run until the station has made the flag;
    // what the station printed when it did not.
    QString waitFor(const QString& name)
    {
        (void)QTest::qWaitFor([&] { return QFile::exists(flag(name)) || proc.state() == QProcess::NotRunning; },
                              120000);
        return QFile::exists(flag(name)) ? QString() : "no " + name + ": " + QString::fromUtf8(proc.readAll());
    }
    void signal(const QString& name)
    {
        QFile f(flag(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The exit status (-1 when it did not end in time, -2 when it crashed) and what it printed.
    int finish(QString* output)
    {
        QDeadlineTimer deadline(180000);
        while (proc.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        *output = QString::fromUtf8(proc.readAll());
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
            return -1;
        }
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -2;
    }
    // The texts of the boxes it showed.
    QStringList boxes() const
    {
        QFile f(transcriptPath());
        QStringList out;
        if (f.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
                out << line.section('\t', 2, 2);
        return out;
    }
};

// The station's side.
namespace station {

// The script named on the station's command line, its lines; false, said on
// the error output, when there is none.
inline bool readScript(int argc, char** argv, QStringList* lines)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <script>\n", argv[0]);
        return false;
    }
    QFile script(QString::fromLocal8Bit(argv[1]));
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "station: %s: %s\n", argv[1], qPrintable(script.errorString()));
        return false;
    }
    *lines = QString::fromUtf8(script.readAll()).split('\n');
    return true;
}

// "signal <file>": the file made; "wait <file>": until the test has made it.
// Empty when it ran, else why not.
inline QString flagStep(const QString& verb, const QString& file)
{
    if (verb == "signal") {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) ? QString() : f.errorString();
    }
    QDeadlineTimer deadline(120000);
    while (!QFile::exists(file) && !deadline.hasExpired())
        QTest::qWait(20);
    return QFile::exists(file) ? QString() : QString("the test did not go on");
}

}  // namespace station
