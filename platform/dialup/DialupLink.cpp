/*
 * Runs the commands configured for a dial-up entry to connect it, disconnect it and ask whether it
 * is up. Settings are read afresh for each command, always for the current entry. Dialling is
 * asynchronous: the running process is held in mProc and its outcome arrives as a signal. Hanging
 * up and the status check block the caller instead.
 */
#include "DialupLink.h"

#include <QProcess>

#include "settings.h"

namespace dialup {

namespace {
constexpr int kHangUpMs = 30000;
}

DialupLink::DialupLink(QObject* parent) : QObject(parent) { reload(); }

DialupLink::~DialupLink()
{
    if (mProc) {
        // Cut first, since kill() ends the process and its handlers would otherwise run on an
        // object being destroyed.
        mProc->disconnect(this);
        mProc->kill();
        mProc->waitForFinished(2000);
        delete mProc;
    }
}

void DialupLink::reload()
{
    mEntries.clear();
    QString list;
    if (platform::settings::machineGet("Dialup", "Entries", list))
        for (const QString& e : list.split(',', Qt::SkipEmptyParts))
            if (!e.trimmed().isEmpty())
                mEntries << e.trimmed();
    // A selection that survived the reload is kept; otherwise the first entry takes over, or an
    // empty name when there is none.
    if (!mEntries.contains(mCurrent))
        mCurrent = mEntries.value(0);
}

bool DialupLink::select(const QString& entry)
{
    if (!mEntries.contains(entry))
        return false;
    mCurrent = entry;
    return true;
}

QString DialupLink::entrySetting(const QString& key) const
{
    QString v;
    if (mCurrent.isEmpty())
        return v;
    platform::settings::machineGet("Dialup", mCurrent + "/" + key, v);
    return v;
}

QStringList DialupLink::argv(const QString& key) const
{
    // Split before replacing, so a name with spaces stays one argument: "call {name}" with "My
    // ISP" gives "call" and "My ISP".
    QStringList a = QProcess::splitCommand(entrySetting(key));
    for (QString& s : a)
        s.replace("{name}", mCurrent);
    return a;
}

void DialupLink::loadDialParams()
{
    mUser = entrySetting("UserName");
}

bool DialupLink::dial()
{
    mError.clear();
    const QStringList a = argv("Connect");
    if (a.isEmpty() || mProc) {
        mError = a.isEmpty() ? "The entry " + mCurrent + " has no Connect command." : "A dial is in progress.";
        emit stateChanged(Disconnected);
        return false;
    }
    mProc = new QProcess(this);
    connect(mProc, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        QProcess* p = mProc;
        // Cleared before the signals below, so their slots find dialling() false. The process is
        // still emitting here, hence deleteLater.
        mProc = nullptr;
        const QString err = QString::fromLocal8Bit(p->readAllStandardError()).trimmed();
        p->deleteLater();
        // Exit code 0 is not enough: the Status command must agree, so an entry without one ends
        // as Disconnected.
        if (status == QProcess::NormalExit && code == 0 && connected()) {
            emit stateChanged(Connected);
        } else {
            mError = err.isEmpty() ? "The connect command ended with code " + QString::number(code) + "." : err;
            emit stateChanged(Disconnected);
        }
    });
    connect(mProc, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // A process that failed to start emits no finished signal, so it is cleaned up here; a
        // crash is left to the finished handler.
        if (e != QProcess::FailedToStart || !mProc)
            return;
        QProcess* p = mProc;
        mProc = nullptr;
        mError = "The connect command could not be started: " + p->errorString();
        p->deleteLater();
        emit stateChanged(Disconnected);
    });
    emit stateChanged(Dialling);
    mProc->start(a.first(), a.mid(1));
    // The credentials go on standard input, never on the command line.
    mProc->write((mUser + "\n" + mPassword + "\n").toUtf8());
    mProc->closeWriteChannel();
    return true;
}

void DialupLink::hangUp()
{
    const QStringList a = argv("Disconnect");
    if (a.isEmpty())
        return;
    QProcess p;
    p.start(a.first(), a.mid(1));
    // The wait also fails when the command never started; the state check keeps that from being
    // told as a timeout.
    if (!p.waitForFinished(kHangUpMs) && p.state() != QProcess::NotRunning) {
        // A command that hangs is ended, not left behind, and said.
        p.kill();
        p.waitForFinished(1000);
        mError = QString("The disconnect command of %1 did not finish within %2 seconds.").arg(mCurrent).arg(kHangUpMs / 1000);
    }
    emit stateChanged(Disconnected);
}

bool DialupLink::connected() const
{
    const QStringList a = argv("Status");
    if (a.isEmpty())
        return false;
    QProcess p;
    p.start(a.first(), a.mid(1));
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace dialup
