// A server practice whose network link stops answering (the link's relay
// still takes the bytes, as a dropped VPN's or a failing switch's does):
// the real program on an X server of its own, a stored document opened from
// the patients tree and typed into through the X server.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>

#include "BuildPaths.h"
#include "CommandRowsTestEnv.h"
#include "DbTestEnv.h"
#include "DocumentTestEnv.h"
#include "ProgramExit.h"
#include "ProgramWindows.h"
#include "ServerRelay.h"
#include "StartupTestEnv.h"
#include "XdoTool.h"

namespace {

using dbtest::ServerRelay;
using xdotest::xdotool;

constexpr int kAnswerSeconds = 2;
// The limit, the watch's grace, and room for a loaded machine: a bound on
// behaviour, not a measure of speed.
constexpr int kWithinMs = (kAnswerSeconds + 3) * 1000 + 20000;

// An X server of the program's own (Xvfb).
struct StallXServer {
    QProcess server;
    QString display;
    bool start()
    {
        server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!server.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(30000);
        while (!server.canReadLine() && !deadline.hasExpired())
            server.waitForReadyRead(200);
        const QString number = QString::fromUtf8(server.readLine()).trimmed();
        display = number.isEmpty() ? QString() : ":" + number;
        return !display.isEmpty();
    }
    ~StallXServer()
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }
};

using progwin::fileText;
using progwin::focused;
using progwin::keys;
using progwin::windowNamed;

QString dailyLogs(const testinst::TestInstallation& inst)
{
    QString text;
    for (const QFileInfo& fi : QDir(inst.logDir()).entryInfoList({"RA*.LOG"}, QDir::Files))
        text += fileText(fi.filePath());
    return text;
}

}  // namespace

// The link stops while the user types: at the pause of the typing the
// program says the lost connection within seconds (the window never stops
// taking keys), and the text stays. The link back, Save stores the text on a
// new session. The link stops again and Save meets it: said again within
// seconds. A TERM after that still keeps the whole text in the patient's
// copy, and the program ends in time.
TEST(ServerStall, ThePauseAndSaveSayTheLostConnectionWithinSecondsAndTheTextStays)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    dtest::DocEnv env(1);
    DTEST_REQUIRE(env);
    const testinst::TestInstallation& inst = *env.inst;
    ASSERT_TRUE(inst.connectAsAdmin()->execute("INSERT INTO Lib (ID, LibraryName, libtype) VALUES (?,?,?)",
                                               {1, "CardiologyTemplates", "template"}));
    QSettings(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat)
        .setValue("Startup/Enable_Dragon_Speech", "False");
    {
        QSettings machine(inst.machineSettingsFile(), QSettings::IniFormat);
        machine.setValue("Scrivana/ServerAnswerSeconds", kAnswerSeconds);
        machine.setValue("Scrivana/ServerLockWaitSeconds", 1);
    }
    env.addPatient("P1", "Ann", "Baker", "F");
    const QString stored = "Stored visit text.";
    const QString key = env.saveNewDocument("P1", stored);
    ASSERT_FALSE(key.isEmpty());
    voicetest::addMacro(inst.connectAsAdmin().get(), 1, "OpenChosen", "Open the chosen document", "Open Document", 0,
                        "Cardiology");

    // The workstation reaches the server through the relay: the practice's link files name it.
    ServerRelay relay;
    const dbtest::LinkFilesThroughRelay through(relay, {inst.databasePath(), inst.workgroupPath()});
    ASSERT_TRUE(through.ok());

    const QString folder = inst.root() + "/patientDocs/P1";
    const QString loaded = "frmEditor::Form_Load: Logged on as " + inst.userName() + ".";
    const QString opened = "Scrivana  -  [" + key + ": Visit]";
    // Said by the step that met it: in the lost connection's own box, or in Save's, which keeps the text.
    const QString lost = "onnection to the database server was lost (the server did not answer within " +
                         QString::number(kAnswerSeconds) + " seconds)";
    QTemporaryDir dir;
    const QString transcript = dir.filePath("transcript.txt");
    const auto lostSaid = [&] { return int(fileText(transcript).count(lost)); };
    const auto storedText = [&] { return env.cell("select DocText from Documents where ReferenceID=?", {key}); };
    const auto held = [&] {
        return env.cn()->scalar("select Locked from Documents where ReferenceID=?", {key}).toBool();
    };
    const QStringList copiesBefore = QDir(folder).entryList({"*-unsaved-*.txt"}, QDir::Files);

    StallXServer x;
    ASSERT_TRUE(x.start());
    const QString d = x.display;
    bool ended = false;
    qint64 pauseMs = -1, saveMs = -1;
    const testinst::ProgramEnd run = testinst::runOnInstallation(
        inst, QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absoluteFilePath(), {},
        {.answers = {inst.root(), inst.userName(), inst.password(), "Log On"},
         .during =
             [&](QProcess& p) {
                 // However the road ends, the program gets its TERM (a failed step does not wait for the time out).
                 const auto term = qScopeGuard([&] { ::kill(static_cast<pid_t>(p.processId()), SIGTERM); });
                 ASSERT_TRUE(testinst::waitUntil(p, [&] { return dailyLogs(inst).contains(loaded); }));
                 ASSERT_TRUE(progwin::openFirstDocument(p, d, opened)) << "the document did not open";
                 ASSERT_FALSE(focused(p, opened, d).isEmpty()) << "the document did not open";
                 xdotool({"type", "--delay", "60", "--", "before the cut "}, d);
                 ASSERT_TRUE(testinst::waitUntil(p, held, 10000)) << "the keys did not reach the document";
                 p.waitForFinished(1500);

                 // The link stops; the user types on and pauses.
                 relay.setMode(ServerRelay::Mode::Stall);
                 QElapsedTimer t;
                 t.start();
                 xdotool({"type", "--delay", "60", "--", "typed during the cut "}, d);
                 const bool pauseSaid = testinst::waitUntil(p, [&] { return lostSaid() >= 1; }, 60000);
                 pauseMs = t.elapsed();
                 if (!pauseSaid)
                     relay.setMode(ServerRelay::Mode::Drop);  // frees a held window so the test can end
                 ASSERT_TRUE(pauseSaid) << "the pause did not say the lost connection";

                 // Back: Save stores the text on a new session.
                 relay.setMode(ServerRelay::Mode::Forward);
                 p.waitForFinished(3500);
                 ASSERT_FALSE(focused(p, opened, d).isEmpty());
                 keys(p, d, {"alt+f", "s"});
                 ASSERT_TRUE(testinst::waitUntil(p, [&] { return storedText().contains("typed during the cut"); },
                                                 30000))
                     << "the save after the link came back did not store the text\n"
                     << fileText(transcript).toStdString() << dailyLogs(inst).toStdString()
                     << fileText(inst.programDir() + "/ERR.txt").toStdString();

                 // It stops again, and Save meets it.
                 xdotool({"type", "--delay", "60", "--", "after the second cut "}, d);
                 p.waitForFinished(1500);
                 relay.setMode(ServerRelay::Mode::Stall);
                 t.restart();
                 keys(p, d, {"alt+f", "s"});
                 const bool saveSaid = testinst::waitUntil(p, [&] { return lostSaid() >= 2; }, 60000);
                 saveMs = t.elapsed();
                 if (!saveSaid)
                     relay.setMode(ServerRelay::Mode::Drop);
                 ASSERT_TRUE(saveSaid) << "Save did not say the lost connection\n" << dailyLogs(inst).toStdString()
                                       << fileText(inst.programDir() + "/ERR.txt").toStdString();
                 xdotool({"type", "--delay", "60", "--", "still typed "}, d);
                 p.waitForFinished(1500);
                 ended = true;
             },
         .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", d}, {"SCRIVANA_UI_TRANSCRIPT", transcript}},
         .ms = 240000});
    relay.setMode(ServerRelay::Mode::Forward);
    ASSERT_TRUE(ended) << run.errors.toStdString() << fileText(transcript).toStdString();
    EXPECT_LT(pauseMs, kWithinMs);
    EXPECT_LT(saveMs, kWithinMs);
    // Said once for each loss, never as a fault to restart for.
    EXPECT_EQ(lostSaid(), 2) << fileText(transcript).toStdString();
    EXPECT_FALSE(fileText(transcript).contains("restart")) << fileText(transcript).toStdString();
    EXPECT_TRUE(testinst::endedWithStatus(run, 0));

    // The refused Save kept a copy and said where; the TERM kept the whole
    // text of the window in one more, which the daily log names.
    QStringList added = QDir(folder).entryList({"*-unsaved-*.txt"}, QDir::Files, QDir::Name);
    for (const QString& f : copiesBefore)
        added.removeAll(f);
    ASSERT_EQ(added.size(), 2) << added.join(' ').toStdString() << dailyLogs(inst).toStdString();
    EXPECT_TRUE(fileText(transcript).contains(folder + "/" + added[0])) << fileText(transcript).toStdString();
    EXPECT_TRUE(dailyLogs(inst).contains("its whole text was kept in " + folder + "/" + added[1] + "."))
        << dailyLogs(inst).toStdString();
    const QString copy = fileText(folder + "/" + added[1]);
    for (const char* words : {"Stored visit text.", "before the cut", "typed during the cut", "after the second cut",
                              "still typed"})
        EXPECT_TRUE(copy.contains(QString::fromLatin1(words))) << words << "\n" << copy.toStdString();
    EXPECT_FALSE(storedText().contains("after the second cut"));
}

// The link stops and File > Save meets it: the save stops at the first lost
// connection, after one answer limit, and says it once in its own box with
// the copy its text was kept in. It neither tries its transaction again nor
// opens the connection anew over the stopped link (each would wait out a
// limit of its own, and end in the driver's "timeout expired").
TEST(ServerStall, ASaveOverAStoppedLinkStopsAtTheFirstLossAndSaysItOnce)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    dtest::DocEnv env(1);
    DTEST_REQUIRE(env);
    const testinst::TestInstallation& inst = *env.inst;
    ASSERT_TRUE(inst.connectAsAdmin()->execute("INSERT INTO Lib (ID, LibraryName, libtype) VALUES (?,?,?)",
                                               {1, "CardiologyTemplates", "template"}));
    QSettings(inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat)
        .setValue("Startup/Enable_Dragon_Speech", "False");
    QSettings(inst.machineSettingsFile(), QSettings::IniFormat).setValue("Scrivana/ServerAnswerSeconds", kAnswerSeconds);
    env.addPatient("P1", "Ann", "Baker", "F");
    const QString key = env.saveNewDocument("P1", "Stored visit text.");
    ASSERT_FALSE(key.isEmpty());
    voicetest::addMacro(inst.connectAsAdmin().get(), 1, "OpenChosen", "Open the chosen document", "Open Document", 0,
                        "Cardiology");

    ServerRelay relay;
    const dbtest::LinkFilesThroughRelay through(relay, {inst.databasePath(), inst.workgroupPath()});
    ASSERT_TRUE(through.ok());

    const QString folder = inst.root() + "/patientDocs/P1";
    const QString loaded = "frmEditor::Form_Load: Logged on as " + inst.userName() + ".";
    const QString opened = "Scrivana  -  [" + key + ": Visit]";
    const QString lost = "The document could not be saved: the connection to the database server was lost (the "
                         "server did not answer within " +
                         QString::number(kAnswerSeconds) + " seconds).";
    QTemporaryDir dir;
    const QString transcript = dir.filePath("transcript.txt");
    const auto held = [&] {
        return env.cn()->scalar("select Locked from Documents where ReferenceID=?", {key}).toBool();
    };
    const QStringList copiesBefore = QDir(folder).entryList({"*-unsaved-*.txt"}, QDir::Files);

    StallXServer x;
    ASSERT_TRUE(x.start());
    const QString d = x.display;
    bool ended = false;
    int openedOverTheStop = -1;
    const testinst::ProgramEnd run = testinst::runOnInstallation(
        inst, QFileInfo(QString::fromUtf8(SCRIVMAIN_PATH)).absoluteFilePath(), {},
        {.answers = {inst.root(), inst.userName(), inst.password(), "Log On"},
         .during =
             [&](QProcess& p) {
                 const auto term = qScopeGuard([&] { ::kill(static_cast<pid_t>(p.processId()), SIGTERM); });
                 ASSERT_TRUE(testinst::waitUntil(p, [&] { return dailyLogs(inst).contains(loaded); }));
                 ASSERT_TRUE(progwin::openFirstDocument(p, d, opened)) << "the document did not open";
                 ASSERT_FALSE(focused(p, opened, d).isEmpty()) << "the document did not open";
                 xdotool({"type", "--delay", "60", "--", "typed before the stop "}, d);
                 ASSERT_TRUE(testinst::waitUntil(p, held, 10000)) << "the keys did not reach the document";
                 p.waitForFinished(1500);

                 relay.setMode(ServerRelay::Mode::Stall);
                 const int acceptedBefore = relay.accepted();
                 keys(p, d, {"alt+f", "s"});
                 const bool said =
                     testinst::waitUntil(p, [&] { return fileText(transcript).contains("could not be saved"); }, 90000);
                 // Each connection the program opened over the stopped link was one more limit waited out.
                 openedOverTheStop = relay.accepted() - acceptedBefore;
                 if (!said)
                     relay.setMode(ServerRelay::Mode::Drop);  // frees a held window so the test can end
                 ASSERT_TRUE(said) << "Save said nothing\n" << fileText(transcript).toStdString();
                 ended = true;
             },
         .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", d}, {"SCRIVANA_UI_TRANSCRIPT", transcript}},
         .ms = 240000});
    relay.setMode(ServerRelay::Mode::Forward);
    ASSERT_TRUE(ended) << run.errors.toStdString() << fileText(transcript).toStdString();
    const QString said = fileText(transcript);
    EXPECT_EQ(openedOverTheStop, 0) << said.toStdString();
    EXPECT_EQ(said.count(lost), 1) << said.toStdString();
    EXPECT_EQ(said.count("could not be saved"), 1) << said.toStdString();
    EXPECT_EQ(said.count("onnection to the database server was lost"), 1) << said.toStdString();
    EXPECT_FALSE(said.contains("timeout expired", Qt::CaseInsensitive)) << said.toStdString();
    // (The program's end, a step of its own, may try the server once more.)
    EXPECT_FALSE(fileText(inst.programDir() + "/ERR.txt")
                     .contains(QRegularExpression("SaveDocumentToDB[^\n]*timeout expired",
                                                  QRegularExpression::CaseInsensitiveOption)))
        << fileText(inst.programDir() + "/ERR.txt").toStdString();
    // The box names the copy that keeps the text typed.
    QStringList added = QDir(folder).entryList({"*-unsaved-*.txt"}, QDir::Files, QDir::Name);
    for (const QString& f : copiesBefore)
        added.removeAll(f);
    const auto named = std::find_if(added.cbegin(), added.cend(),
                                    [&](const QString& f) { return said.contains(folder + "/" + f); });
    ASSERT_NE(named, added.cend()) << added.join(' ').toStdString() << "\n" << said.toStdString();
    EXPECT_TRUE(fileText(folder + "/" + *named).contains("typed before the stop"));
    EXPECT_FALSE(env.cell("select DocText from Documents where ReferenceID=?", {key}).contains("typed before the stop"));
}
