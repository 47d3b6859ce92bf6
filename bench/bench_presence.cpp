// The presence service under load, against the real daemon on this machine.
//
// 1. Log-on: 50 clients in several processes log on and send a sign of life
//    once a second for 60 s, over TLS on loopback and over the local socket.
//    Latency from connecting to logOnUser returning, median and p99 (aim:
//    p99 under 20 ms with starts 20 ms apart; all at once is reported too),
//    and the server's CPU time (user + system) per minute against one core.
// 2. getPatientTable of 10,000 patients against the same rows read on the
//    server through SQLData (aim: at most 3x).
//
//   bench_presence [--clients N] [--processes P] [--seconds S] [--skip-load] [--skip-table]
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "BenchResult.h"
#include "Connection.h"
#include "PatientTableCodec.h"
#include "PresenceClient.h"
#include "SQLData.h"
#include "TestInstallation.h"
#include "TlsFiles.h"
#include "BuildPaths.h"

namespace {

// The same program plays two parts: main either passes its arguments to worker, or prepares
// certificates, settings and a daemon and calls loadRun, which starts the program again with
// --worker. Each client reports one latency line on its process's standard output, and loadRun
// turns these lines and the daemon's CPU counters into figures. tableRun works on an installation
// and a daemon of its own. In both parts the settings must be on disk before Daemon::start, and
// the addresses to connect to are known only after it.
struct Options {
    int clients = 50;
    int processes = 10;
    int seconds = 60;
    bool load = true;
    bool table = true;
};

// A program that cannot start, runs longer than 60 s or returns nonzero ends the whole benchmark,
// since the later steps need its output.
void run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
}

// Server CPU (user + system) in seconds, from /proc.
double cpuSeconds(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QString s = QString::fromLatin1(f.readAll());
    // The process name stands in parentheses and may itself hold spaces or parentheses, so
    // splitting starts after the last ')' and its blank. Index 0 is then field 3 of the line (the
    // state), which puts user time (field 14) at 11 and system time (field 15) at 12, both in
    // clock ticks.
    const QStringList fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// Owns the daemon's process: start launches it and learns its addresses, and the destructor stops
// it. Declare it after the temporary directories it uses, so that it ends before they are removed.
struct Daemon {
    QProcess process;
    QStringList addresses;
    bool start(const QProcessEnvironment& env, const QString& workDir)
    {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workDir);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(SCRIV_PRESENCE_DAEMON, {"--foreground"});
        QString status;
        QElapsedTimer t;
        t.start();
        // Gives up after 10 s or when the process ends early; start then returns false if no
        // address was seen. The text gathers over the reads, so a prefix cut by one read is
        // completed by the next.
        while (addresses.size() < 1 && t.elapsed() < 10000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(200);
            status += QString::fromLocal8Bit(process.readAllStandardError());
            addresses.clear();
            for (const QString& l : status.split('\n'))
                if (l.startsWith("scrivpresence: listening on "))
                    addresses << l.mid(28);
            if (status.count("listening on") >= 2)
                break;
        }
        return !addresses.isEmpty();
    }
    QString address(const QString& kind) const
    {
        for (const QString& a : addresses)
            if (a.startsWith(kind + ":"))
                return kind == "tls" ? "tls:127.0.0.1:" + a.section(':', -1) : a;
        return {};
    }
    ~Daemon()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }
};

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const int i = std::min<int>(v.size() - 1, static_cast<int>(p * (v.size() - 1) + 0.5));
    return v[i];
}

// One worker process: its share of the clients, each on a thread of its own
// (a blocking call waits in its own event loop, never inside another
// client's), each started at its own time.
int worker(const QStringList& a)
{
    // address certFile keyFile caFile firstIndex count totalProcesses staggerMs seconds startEpochMs
    const QString address = a[0];
    const platform::remoting::TlsFiles files{a[1], a[2], a[3]};
    const int first = a[4].toInt(), count = a[5].toInt(), processes = a[6].toInt();
    const int stagger = a[7].toInt(), seconds = a[8].toInt();
    const qint64 startAt = a[9].toLongLong();
    // Counted from the planned starts, so that the last client also gets its full time. With first
    // 0, count 5, 10 processes and 20 ms the last start is at 40 * 20 = 800 ms, and the end at 50
    // * 20 + 60000 = 61000 ms after startAt.
    const qint64 endAt = startAt + qint64(first + count * processes) * stagger + seconds * 1000;
    // The TLS library loads once per process (about 0.1 s): before the clock runs.
    if (address.startsWith("tls:")) {
        QSslConfiguration warm;
        QString error;
        platform::remoting::loadTlsConfiguration(files, warm, &error);
    }
    std::vector<std::unique_ptr<QThread>> threads;
    for (int k = 0; k < count; ++k) {
        // The client's number across all processes: worker 3 of 10 runs 3, 13, 23, 33 and 43.
        // Neighbouring starts thus fall in different processes, and the user names do not collide.
        const int g = first + k * processes;
        threads.emplace_back(QThread::create([=] {
            // Wall-clock time, because startAt comes from the parent and has to mean the same
            // moment in every worker.
            const qint64 wait = startAt + qint64(g) * stagger - QDateTime::currentMSecsSinceEpoch();
            if (wait > 0)
                QThread::msleep(static_cast<unsigned long>(wait));
            // Created inside the thread, so that the client belongs to it and its events are
            // handled by the loop below.
            PresenceClient c;
            QElapsedTimer t;
            t.start();
            QString error;
            bool ok = c.connectTo(address, files, &error);
            if (ok) {
                c.setUser(QString("bench%1").arg(g));
                ok = c.logOnUser();
            }
            // loadRun parses this line: exactly three fields, divided by single blanks. It is
            // written in one call, so lines of parallel threads do not mix, and flushed at once.
            std::printf("latency %s %.3f\n", ok ? "ok" : "failed", t.nsecsElapsed() / 1e6);
            std::fflush(stdout);
            QEventLoop loop;
            QTimer ping;
            QObject::connect(&ping, &QTimer::timeout, &c, [&c] { c.clientOK(true); });
            ping.start(1000);
            // An end already past becomes 0, so the loop still starts and quits at once instead of
            // receiving a negative interval.
            QTimer::singleShot(std::max<qint64>(0, endAt - QDateTime::currentMSecsSinceEpoch()), &loop,
                               &QEventLoop::quit);
            loop.exec();
        }));
        threads.back()->start();
    }
    // A QThread must not be destroyed while it runs, so all are joined before the vector goes.
    for (auto& t : threads)
        t->wait();
    return 0;
}

void loadRun(const Options& o, const QString& self, const QString& address, const QString& certs, int stagger,
             qint64 serverPid, const char* label)
{
    const double cpu0 = cpuSeconds(serverPid);
    QElapsedTimer wall;
    wall.start();
    // The lead of 1.5 s lets the workers start and load TLS before the first log-on is due;
    // otherwise their start-up would disturb the planned spacing.
    const qint64 startAt = QDateTime::currentMSecsSinceEpoch() + 1500;
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int p = 0; p < o.processes; ++p) {
        // Counts this worker's share when the division leaves a rest: 50 clients in 7 processes
        // give 8 to worker 0 and 7 to each of the others.
        int mine = 0;
        for (int g = p; g < o.clients; g += o.processes)
            ++mine;
        auto w = std::make_unique<QProcess>();
        w->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString ws = certs + "/ws" + QString::number(p);
        // The order must match the indexes read in worker, where a[0] is the address, as main
        // strips "--worker" first.
        w->start(self, {"--worker", address, ws + ".crt", ws + ".key", certs + "/ca.crt", QString::number(p),
                        QString::number(mine), QString::number(o.processes), QString::number(stagger),
                        QString::number(o.seconds), QString::number(startAt)});
        workers.push_back(std::move(w));
    }
    QList<double> latencies;
    int failed = 0;
    for (auto& w : workers) {
        // Without a time limit, because a worker ends by itself at its endAt.
        w->waitForFinished(-1);
        for (const QString& line : QString::fromLatin1(w->readAllStandardOutput()).split('\n')) {
            const QStringList f = line.split(' ');
            if (f.size() == 3 && f[0] == "latency") {
                if (f[1] == "ok")
                    latencies << f[2].toDouble();
                else
                    ++failed;
            }
        }
    }
    // The span includes the lead and the workers' start and end, and the CPU time is scaled to it:
    // 1.24 s used over 62 s is 1.2 s per minute, or 2.0% of one core.
    const double minutes = wall.elapsed() / 60000.0;
    const double cpu = cpuSeconds(serverPid) - cpu0;
    std::printf("%-28s %3d logged on, %d failed; log-on latency median %.2f ms, p99 %.2f ms\n", label,
                int(latencies.size()), failed, percentile(latencies, 0.5), percentile(latencies, 0.99));
    const std::string measure = std::string("log-on p99, ") + label;
    // A single failed log-on fails the measure whatever the latencies are, since these cover only
    // the successful ones. The limit applies to staggered starts; with stagger 0 the p99 is just
    // reported.
    if (failed > 0)
        benchresult::failed(measure, stagger > 0 ? "under 20.00 ms" : "-", std::to_string(failed) + " log-ons failed");
    else if (stagger > 0)
        benchresult::under(measure, percentile(latencies, 0.99), 20, "ms");
    else
        benchresult::reported(measure, percentile(latencies, 0.99), "ms");
    std::printf("%-28s server CPU %.2f s per minute (%.1f%% of one core)\n", "", cpu / minutes,
                100.0 * cpu / (minutes * 60));
    std::fflush(stdout);
}

void tableRun()
{
    testinst::TestInstallation inst;
    if (!inst.ok())
        qFatal("installation: %s", qPrintable(inst.error()));
    {
        auto cn = inst.connectAsUser();
        cn->execute("UPDATE [ProgUtils] SET [Value] = 'True' WHERE [Key] = 'NEW_DB_ONLY'");
        // One transaction for all rows, which spares a commit for each of the 10,000 inserts.
        cn->beginTransaction();
        for (int i = 0; i < 10000; ++i)
            cn->execute("INSERT INTO [Patients] ([PatientID], [lastName], [firstName], [City], [Email]) "
                        "VALUES (?, ?, ?, ?, ?)",
                        {QString("P%1").arg(i), QString("Last%1").arg(i), "First", "Springfield",
                         QString("p%1@example.org").arg(i)});
        cn->commitTransaction();
    }
    QTemporaryDir run;
    QFile::setPermissions(run.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        // The inner block matters: QSettings writes the file at the latest when destroyed, and the
        // daemon started next must find the socket path there.
        QSettings s(inst.machineSettingsFile(), QSettings::IniFormat);
        s.setValue("scrivpresence/LocalSocket", run.path() + "/p.sock");
    }
    Daemon d;
    if (!d.start(inst.environment(), run.path()))
        qFatal("the daemon did not start");
    PresenceClient c;
    QString error;
    if (!c.connectTo(d.address("local"), {}, &error))
        qFatal("connect: %s", qPrintable(error));
    c.setUser(inst.userName());
    c.setPassword(inst.password());
    c.logOnUser();
    // The first call opens the account's connection (a deliberately slow
    // password check), as the reading through SQLData below starts on an open one.
    c.getPatientTable();
    const int rounds = 5;
    QElapsedTimer t;
    t.start();
    int rows = 0;
    for (int i = 0; i < rounds; ++i) {
        const PatientTable table = c.getPatientTable();
        // Decoding is timed too, so that both sides end with rows split into cells; the column
        // count tells where a row ends in the cell data.
        rows = patienttable::decode(table.cells(), table.columns().size()).size();
    }
    const double remote = t.nsecsElapsed() / 1e6 / rounds;

    inst.applyToThisProcess();
    auto cn = inst.connectAsUser();
    t.restart();
    int local = 0;
    for (int i = 0; i < rounds; ++i) {
        SQLData d;
        d.SQL(cn.get(), "SELECT * FROM [Patients]", 0, 0);
        local = 0;
        const int n = d.FieldCount();
        while (!d.Eof()) {
            // Every field is fetched, so that this side also pays for reading the values and not
            // only for stepping through the rows.
            for (int k = 0; k < n; ++k)
                (void)d.Data(k);
            ++local;
            d.NextRow();
        }
    }
    const double direct = t.nsecsElapsed() / 1e6 / rounds;
    std::printf("getPatientTable of %d patients: %.1f ms; the same %d rows through SQLData: %.1f ms\n", rows, remote,
                local, direct);
    benchresult::atMost("getPatientTable of 10,000 patients / the rows through SQLData",
                        rows == local ? benchresult::ratio(remote, direct) : 0, 3, "x");
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == "--worker")
        return worker(args.mid(1));
    Options o;
    // An option takes the next argument as its value. A missing or non-numeric one becomes 0, as
    // value() returns an empty string past the end.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--clients")
            o.clients = args.value(++i).toInt();
        else if (args[i] == "--processes")
            o.processes = args.value(++i).toInt();
        else if (args[i] == "--seconds")
            o.seconds = args.value(++i).toInt();
        else if (args[i] == "--skip-load")
            o.load = false;
        else if (args[i] == "--skip-table")
            o.table = false;
    }
    // No worker is left without a client: 4 clients use 4 processes even if 10 were asked for. The
    // lower bound of 1 keeps the step in loadRun's counting loop above zero.
    o.processes = std::max(1, std::min(o.processes, o.clients));

    if (o.load) {
        QTemporaryDir tmp;
        const QString certs = tmp.path() + "/certs", work = tmp.path() + "/work", runDir = tmp.path() + "/run";
        QDir().mkpath(work);
        QDir().mkpath(runDir);
        QFile::setPermissions(runDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The authority comes first, as the certificates after it are made in the same directory.
        // The names ws0, ws1 and so on are those loadRun builds its file paths from.
        run(SCRIV_PRACTICE_CA_SCRIPT, {"ca", certs});
        run(SCRIV_PRACTICE_CA_SCRIPT, {"server", certs, "server", "localhost", "127.0.0.1"});
        for (int p = 0; p < o.processes; ++p)
            run(SCRIV_PRACTICE_CA_SCRIPT, {"workstation", certs, "ws" + QString::number(p)});
        const QString settings = tmp.path() + "/machine.ini";
        {
            QSettings s(settings, QSettings::IniFormat);
            // Port 0 lets the system choose a free one, which is why the address is read from the
            // daemon's output.
            s.setValue("scrivpresence/ListenAddress", "127.0.0.1:0");
            s.setValue("scrivpresence/LocalSocket", runDir + "/presence.sock");
            s.setValue("scrivpresence/CertificateFile", certs + "/server.crt");
            s.setValue("scrivpresence/KeyFile", certs + "/server.key");
            s.setValue("scrivpresence/CAFile", certs + "/ca.crt");
            s.setValue("Scrivana/PROGRAM_DIRECTORY", work);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SCRIVANA_MACHINE_SETTINGS", settings);
        Daemon d;
        if (!d.start(env, work))
            qFatal("the daemon did not start");
        std::printf("%d clients in %d processes, a sign of life each second for %d s\n", o.clients, o.processes,
                    o.seconds);
        for (const char* kind : {"tls", "local"}) {
            // All four runs share one daemon, so loadRun takes differences of its CPU time. The
            // label's temporary string lives until the call returns, which keeps the pointer
            // valid.
            loadRun(o, app.applicationFilePath(), d.address(kind), certs, 20, d.process.processId(),
                    qPrintable(QString(kind) + ", starts 20 ms apart"));
            loadRun(o, app.applicationFilePath(), d.address(kind), certs, 0, d.process.processId(),
                    qPrintable(QString(kind) + ", all at once"));
        }
    }
    if (o.table)
        tableRun();
    return 0;
}
