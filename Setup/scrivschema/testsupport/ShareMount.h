#pragma once
// The practice folder at the share's path as a further workstation reaches
// it: a bind mount of the practice's folder where this machine lets the test
// mount, else the folder itself moved there. Taken away (under a running
// session, or before a program starts), the share's path is an empty folder:
// the mount undone (lazily, as a session may hold files open in it), or the
// folder moved back and an empty one left in its place. Brought back, the
// share's path holds the practice again.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>

namespace sharemount {

// Runs the tool; empty when it ended well, else the command and what it said.
inline QString runTool(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(args.first(), args.mid(1));
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return args.join(' ') + ": " + QString::fromUtf8(p.readAll()).trimmed();
    return QString();
}

// The practice's machine settings as a further workstation has them: the
// file `from` copied to `to`, its THE_DATABASE naming the practice's
// database at the share's path `at`.
inline bool copyWorkstationSettings(const QString& from, const QString& to, const QString& at)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    QSettings s(to, QSettings::IniFormat);
    s.setValue("Scrivana/THE_DATABASE", at + "/Database/scrivmain.mdb");
    s.sync();
    return s.status() == QSettings::NoError;
}

struct Share {
    QString practice, at;
    bool mounted = false;
    bool away = false;
    Share(const QString& practiceFolder, const QString& path) : practice(practiceFolder), at(path)
    {
        QDir().mkpath(at);
        mounted = runTool({"mount", "--bind", practice, at}).isEmpty();
        if (!mounted) {
            QDir().rmdir(at);
            QDir().rename(practice, at);
        }
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share()
    {
        if (!away)
            takeAway();
    }
    void takeAway()
    {
        if (mounted) {
            runTool({"umount", "-l", at});
        } else {
            QDir().rename(at, practice);
            QDir().mkdir(at);
        }
        away = true;
    }
    // The share mounted again at its path, as it was.
    void bringBack()
    {
        if (mounted) {
            runTool({"mount", "--bind", practice, at});
        } else {
            QDir().rmdir(at);
            QDir().rename(practice, at);
        }
        away = false;
    }
    // What the empty folder holds.
    QStringList inEmptyFolder() const
    {
        return QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

}  // namespace sharemount
