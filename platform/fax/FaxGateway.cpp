/*
 * Runs the configured fax commands as child processes and turns what they print into modem names,
 * request ids and job states. A public call fills the placeholders of its command through
 * arguments(), hands the vector to run(), and reads the output only when run() succeeds. The
 * command texts are fetched once, at construction, and stay public, so a caller can replace them
 * before the next call.
 */
#include "FaxGateway.h"

#include <QProcess>
#include <QRegularExpression>

#include "settings.h"

namespace fax {

namespace {
// A setting that is missing or only whitespace yields the fallback; another value comes back
// untrimmed.
QString setting(const char* name, const char* fallback)
{
    QString v;
    if (platform::settings::machineGet("Fax", QString::fromLatin1(name), v) && !v.trimmed().isEmpty())
        return v;
    return QString::fromLatin1(fallback);
}
}  // namespace

FaxGateway::FaxGateway()
{
    submitCommand = setting("SubmitCommand", "sendfax -n -d {number} {file}");
    // The four fields of this format, split by '|', are the ones status() reads by position: id,
    // state, pages, text.
    statusCommand = setting("StatusCommand", "faxstat -s -d -O \"JobFmt: %j|%a|%P|%s\"");
    cancelCommand = setting("CancelCommand", "faxrm {job}");
    modemsCommand = setting("ModemsCommand", "faxstat");
}

QStringList FaxGateway::arguments(const QString& command, const QHash<QString, QString>& values)
{
    // Splitting comes before replacement, so a value with spaces, such as "/t/a b.FMF", cannot
    // break into two arguments.
    QStringList argv = QProcess::splitCommand(command);
    for (QString& a : argv)
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            a.replace("{" + it.key() + "}", it.value());
    return argv;
}

// Blocks the calling thread, up to timeoutMs for the start and again for the finish. `out` is
// already filled when a non-zero exit code makes the call fail.
bool FaxGateway::run(const QStringList& argv, QByteArray& out, QString* error, const QByteArray& input) const
{
    if (argv.isEmpty()) {
        if (error)
            *error = "No fax command is configured.";
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(argv.first(), argv.mid(1));
    if (!p.waitForStarted(timeoutMs)) {
        if (error)
            *error = "The fax command " + argv.first() + " could not be started.";
        return false;
    }
    if (!input.isEmpty())
        p.write(input);
    // Closing standard input gives the child end-of-file, so a command that reads to the end does
    // not hang until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Gives the killed child up to two seconds to be reaped before the QProcess is destroyed.
        p.waitForFinished(2000);
        if (error)
            *error = "The fax command " + argv.first() + " did not finish in time.";
        return false;
    }
    out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error) {
            const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            *error = "The fax command " + argv.first() + " failed" + (err.isEmpty() ? "." : ": " + err);
        }
        return false;
    }
    return true;
}

QStringList FaxGateway::modems(QString* error) const
{
    QByteArray out;
    QStringList found;
    if (!run(arguments(modemsCommand, {}), out, error))
        return found;
    static const QRegularExpression re("^Modem\\s+(\\S+)");
    for (const QString& line : QString::fromLocal8Bit(out).split('\n')) {
        const auto m = re.match(line.trimmed());
        if (m.hasMatch())
            found << m.captured(1);
    }
    return found;
}

QString FaxGateway::submit(const QHash<QString, QString>& values, QString* error) const
{
    QByteArray out;
    if (!run(arguments(submitCommand, values), out, error))
        return QString();
    static const QRegularExpression re("request id is (\\S+)");
    const auto m = re.match(QString::fromLocal8Bit(out));
    if (!m.hasMatch()) {
        if (error)
            *error = "The fax server gave no request id.";
        return QString();
    }
    return m.captured(1);
}

JobStatus FaxGateway::status(const QString& job, QString* error) const
{
    JobStatus s;
    QByteArray out;
    if (!run(arguments(statusCommand, {{"job", job}}), out, error))
        return s;
    for (const QString& line : QString::fromLocal8Bit(out).split('\n')) {
        const QStringList f = line.trimmed().split('|');
        // Headings and other jobs have too few fields or another id.
        if (f.size() < 4 || f[0].trimmed() != job)
            continue;
        s.found = true;
        // An empty state field counts as pending.
        s.state = f[1].trimmed().isEmpty() ? QChar('P') : f[1].trimmed().at(0).toUpper();
        // "2:5" gives 2 sent of 5; a missing or non-numeric part gives 0.
        const QStringList pages = f[2].trimmed().split(':');
        s.pagesSent = pages.value(0).toInt();
        s.totalPages = pages.value(1).toInt();
        // The text is the last field and may itself contain '|', so the split pieces are joined
        // again.
        s.text = f.mid(3).join('|').trimmed();
    }
    return s;
}

bool FaxGateway::cancel(const QString& job, QString* error) const
{
    QByteArray out;
    return run(arguments(cancelCommand, {{"job", job}}), out, error);
}

}  // namespace fax
