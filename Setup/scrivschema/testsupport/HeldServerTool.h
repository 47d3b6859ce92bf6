#pragma once
// A stand-in for one of the server's programs (pg_dump, say), put first in
// PATH while it lives: once started it marks so and waits until released, then
// runs the real program with the same arguments; unreleased, it gives up after
// 20 s (exit 3), which fails whatever ran it. Shows that a caller kept working
// (served events, called its hooks) while it waited on the child.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace testinst {

class HeldServerTool {
public:
    HeldServerTool(const QString& folder, const QString& name) : mFolder(folder), mPath(qgetenv("PATH"))
    {
        QString real = QStandardPaths::findExecutable(name);
        for (const QString& v : QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (real.isEmpty() && QFileInfo("/usr/lib/postgresql/" + v + "/bin/" + name).isExecutable())
                real = "/usr/lib/postgresql/" + v + "/bin/" + name;
        QFile tool(folder + "/" + name);
        if (real.isEmpty() || !QDir().mkpath(folder) || !tool.open(QIODevice::WriteOnly))
            return;
        tool.write(QString("#!/bin/sh\n"
                           "touch '%1/started'\n"
                           "i=0\n"
                           "while [ ! -e '%1/release' ]; do\n"
                           "  i=$((i+1)); [ $i -gt 400 ] && exit 3\n"
                           "  sleep 0.05\n"
                           "done\n"
                           "exec '%2' \"$@\"\n")
                       .arg(folder, real)
                       .toUtf8());
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", folder.toUtf8() + ":" + mPath);
        mOk = true;
    }
    ~HeldServerTool() { qputenv("PATH", mPath); }
    HeldServerTool(const HeldServerTool&) = delete;
    HeldServerTool& operator=(const HeldServerTool&) = delete;

    bool ok() const { return mOk; }
    // Started and waiting for its release.
    bool waiting() const { return QFileInfo::exists(mFolder + "/started") && !QFileInfo::exists(mFolder + "/release"); }
    void release() const { QFile(mFolder + "/release").open(QIODevice::WriteOnly); }

private:
    QString mFolder;
    QByteArray mPath;
    bool mOk = false;
};

}  // namespace testinst
