#pragma once
// The fax server as this program reaches it: four commands of the
// machine-wide group "Fax". SubmitCommand (default "sendfax -n -d {number}
// {file}", the job id taken from its "request id is N" line), StatusCommand
// ("faxstat -s -d" with our job format through -O), CancelCommand ("faxrm
// {job}") and ModemsCommand ("faxstat"). Each text is split into an argument
// vector; placeholders are replaced inside single arguments; no shell runs.
#include <QHash>
#include <QString>
#include <QStringList>

namespace fax {

struct JobStatus {
    bool found = false;
    QChar state;    // P pending, W waiting, B blocked, S sleeping, R running, D done, F failed
    int pagesSent = 0;
    int totalPages = 0;
    QString text;   // the server's status or reason
};

class FaxGateway {
public:
    FaxGateway();  // reads the commands from the machine settings

    QString submitCommand, statusCommand, cancelCommand, modemsCommand;
    int timeoutMs = 30000;

    // The argument vector of a command with its placeholders replaced.
    static QStringList arguments(const QString& command, const QHash<QString, QString>& values);
    // The modems the server reports ("Modem ttyS0 (+1.555.0100): Running and idle" lines); none on failure.
    QStringList modems(QString* error = nullptr) const;
    // Submits; the job id, or empty with `error`.
    QString submit(const QHash<QString, QString>& values, QString* error) const;
    JobStatus status(const QString& job, QString* error = nullptr) const;
    bool cancel(const QString& job, QString* error = nullptr) const;

private:
    bool run(const QStringList& argv, QByteArray& out, QString* error, const QByteArray& input = {}) const;
};

}  // namespace fax
