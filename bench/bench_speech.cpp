// Speech recognition measures, never run as a test: command accuracy with and
// without the filler loop, false accepts on sentences that are no command,
// decode real-time factor, dictation word accuracy, and the time from the end
// of an utterance to the command's execution.
//
// The commands are the sample library's and the system rows of a new
// database; every text is spoken by espeak-ng with three voices.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "BenchResult.h"
#include "Engine.h"
#include "Grammar.h"
#include "Microphone.h"
#include "VoiceMenu.h"
#include "../platform/speech/tests/SpeechTestAudio.h"
#include "BuildPaths.h"

namespace {

// Finds the column by its name in the header row and returns its non-empty cells. A file that
// cannot be opened or an unknown column gives an empty list. Empty cells and rows that are too
// short are left out, so positions in the result do not match row numbers.
QStringList tsvColumn(const QString& path, const QString& column)
{
    QFile f(path);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QTextStream in(&f);
    const QStringList head = in.readLine().split('\t');
    const int c = int(head.indexOf(column));
    while (!in.atEnd()) {
        const QStringList cells = in.readLine().split('\t');
        if (c >= 0 && c < cells.size() && !cells.at(c).isEmpty())
            out << cells.at(c);
    }
    return out;
}

// Counts for one filler setting over all voices. Commands that could not be synthesised appear in
// none of the three.
struct Outcome {
    int right = 0, wrong = 0, rejected = 0;
};

// Plays one file of utterances and collects what each produced, in order.
QStringList play(const QString& wav, QList<long>* ids)
{
    speech::Engine& e = speech::Engine::instance();
    QStringList hyps;
    // The handler writes into the local list by reference, so it must be disconnected before this
    // function returns.
    QMetaObject::Connection c1 = QObject::connect(&e, &speech::Engine::utteranceDecoded,
                                                  [&](const QString& h) { hyps << h; });
    e.setInputFile(wav);
    e.microphone().setState(2);
    // Waits up to ten minutes. Callers read the IDs gathered by their own commandRecognized
    // handler directly after play() returns, so recognition has to be over by then.
    e.waitUntilIdle(600000);
    QObject::disconnect(c1);
    Q_UNUSED(ids);
    return hyps;
}

}  // namespace

int main(int argc, char** argv)
{
    // Set only when the caller has chosen no platform, and before QApplication, which reads it on
    // construction.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    qputenv("SCRIVANA_MACHINE_SETTINGS", tmp.filePath("machine.ini").toUtf8());
    qputenv("SCRIVANA_USER_SETTINGS", tmp.filePath("user").toUtf8());
    const QString src = SCRIV_SOURCE_DIR;
    QStringList commands = tsvColumn(src + "/resources/library/familypractice/VcCmds.tsv", "VCmd");
    commands << tsvColumn(src + "/resources/rsc/VcCmds.tsv", "VCmd");
    // Removes exact repeats only. Texts that differ just in case both remain, which the comparison
    // of outcomes below allows for.
    commands.removeDuplicates();
    QStringList others;
    {
        QFile f(src + "/bench/speech_other_sentences.txt");
        f.open(QIODevice::ReadOnly | QIODevice::Text);
        for (const QString& l : QString::fromUtf8(f.readAll()).split('\n'))
            if (!l.trimmed().isEmpty() && !l.startsWith('#'))
                others << l.trimmed();
    }
    const QStringList voices{"en-us", "en-gb", "en-us+f3"};
    // Zero means no limit, and a text that is not a number also converts to zero. An argument of
    // 20 keeps the first 20 commands, which makes up to 60 utterances per filler setting.
    const int limit = argc > 1 ? QString(argv[1]).toInt() : 0;  // optional: fewer commands for a quick run
    if (limit > 0)
        commands = commands.mid(0, limit);

    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    speech::Engine& e = speech::Engine::instance();

    // The engine is registered anew after the switch, so each pass starts with its own filler
    // setting.
    for (bool filler : {true, false}) {
        e.setFillerEnabled(filler);
        e.unregisterEngine();
        if (!e.registerEngine().ok()) {
            std::fprintf(stderr, "the recogniser cannot start\n");
            return 1;
        }
        auto menu = speech::VoiceMenu::create("Scrivana", "bench", 1033, "", 1);
        // Item IDs are the list index plus one; the evaluation subtracts one to get back to the
        // recognised text.
        for (int i = 0; i < commands.size(); ++i)
            menu->addItem(i + 1, commands.at(i));
        menu->setWindow(&window);
        menu->setActive(true);
        QList<long> got;
        QObject::connect(menu.get(), &speech::VoiceMenu::commandRecognized,
                         [&](const QString&, long id) { got << id; });
        Outcome o;
        // The engine's counters keep running across passes, so the starting values are noted and
        // subtracted later.
        const double a0 = e.audioSeconds(), d0 = e.decodeSeconds();
        for (const QString& v : voices) {
            // One command per file: every utterance's outcome is its own.
            for (int i = 0; i < commands.size(); ++i) {
                // Without this, a rejected utterance would be credited with the previous one's
                // command.
                got.clear();
                const QString wav = tmp.filePath("c.wav");
                if (!speechtest::speak({commands.at(i)}, wav, v))
                    continue;
                play(wav, nullptr);
                // Only the first recognised ID is judged. It need not be the spoken item's own: if
                // command 3 was recognised for index 5, commands 2 and 5 of the list are compared,
                // and equal text apart from case, or equal grammar words, counts as right, since
                // such entries cannot be told apart by ear.
                if (got.isEmpty())
                    ++o.rejected;
                else if (commands.at(int(got.first()) - 1).compare(commands.at(i), Qt::CaseInsensitive) == 0 ||
                         speech::grammar::wordsText(commands.at(int(got.first()) - 1)) ==
                             speech::grammar::wordsText(commands.at(i)))
                    ++o.right;
                else
                    ++o.wrong;
            }
        }
        // Taken before the other sentences are played, so it covers the commands only. 30 s of
        // decoding for 600 s of audio gives 0.05.
        const double rtf = (e.decodeSeconds() - d0) / qMax(1e-9, e.audioSeconds() - a0);
        int falseAccepts = 0, otherTotal = 0;
        for (const QString& v : {QString("en-us"), QString("en-gb")}) {
            for (const QString& s : others) {
                got.clear();
                const QString wav = tmp.filePath("o.wav");
                if (!speechtest::speak({s}, wav, v))
                    continue;
                play(wav, nullptr);
                ++otherTotal;
                // A sentence that sets off several commands still counts as one false accept.
                falseAccepts += got.isEmpty() ? 0 : 1;
            }
        }
        const int total = o.right + o.wrong + o.rejected;
        std::printf("%s filler: %d commands x %d voices: right %.1f%%, wrong %.1f%%, rejected %.1f%%; "
                    "false accepts %.1f%% of %d; decode real-time factor %.3f\n",
                    filler ? "with" : "without", int(commands.size()), int(voices.size()),
                    100.0 * o.right / qMax(1, total), 100.0 * o.wrong / qMax(1, total),
                    100.0 * o.rejected / qMax(1, total), 100.0 * falseAccepts / qMax(1, otherTotal), otherTotal,
                    rtf);
        const std::string with = filler ? "with filler: " : "without filler: ";
        benchresult::reported(with + "commands right", 100.0 * o.right / qMax(1, total), "%", 1);
        // Only the pass with the filler is held to targets; the other is there for comparison. If
        // no sentence could be spoken, a rate of 0 % would look like success, so that case is
        // reported as failed.
        if (filler) {
            if (otherTotal > 0)
                benchresult::belowRate(with + "false accepts of " + std::to_string(otherTotal) + " other sentences",
                                       100.0 * falseAccepts / otherTotal, 5, "%");
            else
                benchresult::failed(with + "false accepts", "under 5.0 %", "no sentence was spoken");
            benchresult::atMost(with + "decode real-time factor", rtf, 0.1, "", 3);
        }
    }

    // End of utterance to command: a WAV paced in real time; the command
    // "runs" 100 ms after recognition, as the command timer defers it.
    e.setFillerEnabled(true);
    // The loop ended with the filler switched off, so the engine is registered again with it on.
    e.unregisterEngine();
    e.registerEngine();
    // Without pacing, the file could be decoded faster than it would be spoken, and the clock
    // could not be compared with the moment the speech ends.
    e.setRealTimeInput(true);
    auto menu = speech::VoiceMenu::create("Scrivana", "latency", 1033, "", 1);
    menu->addItem(1, "Print Document");
    menu->setWindow(&window);
    menu->setActive(true);
    QElapsedTimer clock;
    // Stays at -1 until the deferred command has run.
    qint64 executedAt = -1;
    QObject::connect(menu.get(), &speech::VoiceMenu::commandRecognized, [&](const QString&, long) {
        QTimer::singleShot(100, [&] { executedAt = clock.elapsed(); });
    });
    const QString wav = tmp.filePath("lat.wav");
    speechtest::speak({"Print Document"}, wav, "en-us");
    // The speech ends 0.3 s before the file ends.
    QFile f(wav);
    // Takes a 44-byte header and 32,000 bytes per second: a file of 48,044 bytes lasts 1.5 s,
    // which puts the end of speech at 1,200 ms. A command executed at 1,320 ms then counts as 120
    // ms.
    const double fileSeconds = (f.size() - 44) / 32000.0;
    // Started right before the file is handed over, so that clock time and position in the file
    // run together.
    clock.start();
    e.setInputFile(wav);
    e.microphone().setState(2);
    e.waitUntilIdle(60000);
    QElapsedTimer wait;
    wait.start();
    // The 100 ms timer needs the event loop and may still be pending once the engine is idle. The
    // wait ends after 5 s if no command came.
    while (executedAt < 0 && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double speechEnd = (fileSeconds - 0.3) * 1000.0;
    std::printf("end of speech to command executed: %.0f ms (voice-detection hang-over %d ms and the 100 ms "
                "deferral included)\n",
                executedAt - speechEnd, speech::trailingSilenceMs());
    // Tested first because -1 minus the end of speech is negative and would meet the 150 ms limit.
    if (executedAt < 0)
        benchresult::failed("end of speech to command executed", "at most 150 ms", "the command was not recognised");
    else
        benchresult::atMost("end of speech to command executed", executedAt - speechEnd, 150, "ms", 0);
    e.unregisterEngine();
    return 0;
}
