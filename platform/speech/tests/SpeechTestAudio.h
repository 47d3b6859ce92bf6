#pragma once
// Speech for tests, made at test time: espeak-ng speaks a text with a fixed
// voice and speed, sox turns it into 16 kHz mono 16-bit PCM with 0.3 s of
// silence before and after. Several texts make one file, one utterance each.
// A faint, repeatable hiss lies under all of it, as under any microphone: the
// recogniser's voice detection loses its footing on exact digital silence.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace speechtest {

inline bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes the spoken texts, one after another, to out; false when a tool failed.
// silenceAfter: seconds of silence after each text (a whole-program run needs
// time for each command to run before the next is heard).
inline bool speak(const QStringList& texts, const QString& out, const QString& voice = "en-us", int speed = 150,
                  double silenceAfter = 0.3)
{
    QTemporaryDir tmp;
    QStringList parts;
    for (int i = 0; i < texts.size(); ++i) {
        const QString raw = tmp.filePath(QString("raw%1.wav").arg(i));
        const QString part = tmp.filePath(QString("part%1.wav").arg(i));
        if (!run("espeak-ng", {"-v", voice, "-s", QString::number(speed), "-w", raw, texts.at(i)}))
            return false;
        if (!run("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", part, "pad", "0.3",
                         QString::number(silenceAfter)}))
            return false;
        parts << part;
    }
    const QString joined = tmp.filePath("joined.wav");
    if (parts.size() == 1) {
        if (!QFile::copy(parts.first(), joined))
            return false;
    } else {
        QStringList args = parts;
        args << joined;
        if (!run("sox", args))
            return false;
    }
    QFile::remove(out);
    return run("sox", {"-R", "-m", joined, "|sox -R " + joined + " -p synth whitenoise vol 0.003", "-b", "16", out});
}

inline QString speakToFile(QTemporaryDir& dir, const QString& name, const QStringList& texts,
                           const QString& voice = "en-us", double silenceAfter = 0.3)
{
    const QString path = dir.filePath(name);
    return speak(texts, path, voice, 150, silenceAfter) ? path : QString();
}

}  // namespace speechtest
