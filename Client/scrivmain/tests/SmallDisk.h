#pragma once
// A folder of a file system of its own for a test (a small tmpfs), where the
// faults a practice's disk meets are made: full, read-only.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "ShareMount.h"

// A folder of its own file system (a small tmpfs), mounted for the test and
// unmounted at its end whatever happened; faults a practice's disk meets are
// made on it. It is a folder of its own, or one of the installation's (made
// when missing), whose files it hides until it goes. Mounting takes root:
// `why` says what stopped it otherwise.
struct SmallDisk {
    QTemporaryDir dir;
    QString at;
    QStringList mounts;
    QString why;
    static QString run(const QStringList& args) { return sharemount::runTool(args); }
    explicit SmallDisk(const QString& size, const QString& folder = QString())
        : at(folder.isEmpty() ? dir.path() : folder)
    {
        QDir().mkpath(at);
        why = run({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", at});
        if (why.isEmpty())
            mounts << at;
    }
    ~SmallDisk()
    {
        for (auto m = mounts.crbegin(); m != mounts.crend(); ++m)
            if (!run({"umount", *m}).isEmpty())
                run({"umount", "-l", *m});
    }
    QString path(const QString& name) const { return at + "/" + name; }
    // The whole file system read-only: a folder that cannot be written.
    QString readOnly() { return run({"mount", "-o", "remount,ro", at}); }
    // The folder read-only under the files open in it (a bind of it over
    // itself, read-only), and written again (the bind gone).
    QString readOnlyOver()
    {
        const QString failed = run({"mount", "--bind", at, at});
        if (!failed.isEmpty())
            return failed;
        mounts << at;
        return run({"mount", "-o", "remount,ro,bind", at});
    }
    QString writableAgain()
    {
        const QString failed = run({"umount", at});
        if (failed.isEmpty())
            mounts.removeLast();
        return failed;
    }
    // The file alone read-only, its folder still written.
    QString readOnlyFile(const QString& file)
    {
        QString failed = run({"mount", "--bind", file, file});
        if (!failed.isEmpty())
            return failed;
        mounts << file;
        return run({"mount", "-o", "remount,ro,bind", file});
    }
    // Every byte of it taken.
    QString fill()
    {
        QFile f(path("filler"));
        if (!f.open(QIODevice::WriteOnly))
            return f.errorString();
        for (const qint64 chunk : {qint64(1) << 16, qint64(1)}) {
            const QByteArray bytes(chunk, 'x');
            while (f.write(bytes) == chunk && f.flush()) {
            }
            f.unsetError();
        }
        return QString();
    }
};
