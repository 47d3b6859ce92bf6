/*
 * Runs the two dialogs that fit a profile to its speaker, and picks the prompts for the second.
 * Both open their own audio source, ask through message boxes, cut the spoken part out of the
 * samples by loudness, and save the profile at the end. audioCheck() should come first, because
 * the threshold it stores is what reading() uses to find each utterance. reading() then stores the
 * recordings and has the recogniser decode them in one batch. Both do nothing when no profile is
 * open.
 */
#include "ProfileDialogs.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cmath>

#include "AudioSource.h"
#include "Engine.h"
#include "EngineState.h"
#include "Grammar.h"
#include "Recognizer.h"
#include "VoiceMenu.h"
#include "ui.h"

namespace speech::ProfileDialogs {

namespace {

const char* const kCheckTitle = "Speech Audio Check";
const char* const kReadTitle = "Speech Profile Reading";
const char* const kCheckSentence = "Please open the annual physical exam for this patient.";

// Chooses in the order Microphone::setState() does: the engine's input file first, then the
// profile's source, and plain pulse when neither names one. Returns null when the source cannot be
// opened; the callers then show error.
std::unique_ptr<AudioSource> openSource(QString* error)
{
    const EngineState& st = EngineState::get();
    std::unique_ptr<AudioSource> src;
    if (!st.inputFile.isEmpty()) {
        src = AudioSource::wavFile(st.inputFile);
    } else {
        const QString s = st.profile ? st.profile->source() : QString("pulse");
        if (s == "pulse" || s.isEmpty())
            src = AudioSource::pulse();
        else if (s.startsWith("pulse:"))
            src = AudioSource::pulse(s.mid(6));
        else
            src = AudioSource::wavFile(s);
    }
    if (!src->open(error))
        return nullptr;
    return src;
}

// Root mean square of the samples from "from" up to but not including "to", in decibels against
// full scale: an rms of 3276.8 is a tenth of 32768 and gives -20 dB. An empty range or an rms
// below 1 gives -90, which keeps zero away from log10.
double levelDb(const std::vector<qint16>& s, size_t from = 0, size_t to = size_t(-1))
{
    to = qMin(to, s.size());
    if (to <= from)
        return -90.0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    const double rms = std::sqrt(sum / double(to - from));
    return rms < 1 ? -90.0 : 20.0 * std::log10(rms / 32768.0);
}

std::vector<qint16> capture(AudioSource& src, int maxMs)
{
    std::vector<qint16> out;
    // 16 samples per millisecond, so 250 ms ask for 4000. A read that fails or brings nothing ends
    // the loop, and the result is shorter.
    const qint64 want = qint64(maxMs) * 16;
    qint16 buf[512];
    QString err;
    while (qint64(out.size()) < want) {
        const qint64 n = src.read(buf, qMin<qint64>(512, want - qint64(out.size())), &err);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// One utterance: from the first 20 ms block above the threshold until 300 ms
// stay below it, with a little lead-in, at most maxMs.
std::vector<qint16> captureUtterance(AudioSource& src, double thresholdDb, int maxMs)
{
    std::vector<qint16> all;
    // Counted from the call, not from the first word: 8000 ms are 128000 samples, and if no block
    // among them is loud the result is empty.
    const qint64 limit = qint64(maxMs) * 16;
    qint16 buf[320];
    QString err;
    qint64 start = -1;
    int quietBlocks = 0;
    while (qint64(all.size()) < limit) {
        const qint64 n = src.read(buf, 320, &err);
        if (n <= 0)
            break;
        const size_t at = all.size();
        all.insert(all.end(), buf, buf + n);
        const bool loud = levelDb(all, at) > thresholdDb;
        // Steps back 3200 samples, or 200 ms, so that a soft first sound is kept: a loud block at
        // 8000 starts the utterance at 4800.
        if (start < 0 && loud)
            start = qMax<qint64>(0, qint64(at) - 3200);
        if (start >= 0) {
            // A loud block starts the count anew, so pauses shorter than 15 blocks stay inside the
            // utterance.
            quietBlocks = loud ? 0 : quietBlocks + 1;
            if (quietBlocks >= 15)
                break;
        }
    }
    if (start < 0)
        return {};
    return std::vector<qint16>(all.begin() + start, all.end());
}

bool writeWav(const QString& path, const std::vector<qint16>& s)
{
    auto le32 = [](QByteArray& b, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    auto le16 = [](QByteArray& b, quint16 v) {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    };
    QByteArray b = "RIFF";
    const quint32 data = quint32(s.size() * 2);
    // The RIFF size leaves out the first 8 bytes of the file: 44 bytes of header less 8 are 36.
    le32(b, 36 + data);
    b += "WAVEfmt ";
    le32(b, 16);
    // Format 1 is PCM, followed by one channel; 32000 bytes a second are 16000 samples of 2 bytes.
    le16(b, 1);
    le16(b, 1);
    le32(b, 16000);
    le32(b, 32000);
    le16(b, 2);
    le16(b, 16);
    b += "data";
    le32(b, data);
    b.append(reinterpret_cast<const char*>(s.data()), qsizetype(data));
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size() && f.commit();
}

}  // namespace

QStringList readingPrompts()
{
    QStringList heard, all;
    for (VoiceMenu* m : Engine::instance().menus()) {
        for (const VoiceMenu::Item& it : m->items()) {
            if (it.phrase.contains('<') || grammar::words(it.phrase).size() < 2)
                continue;
            if (!all.contains(it.phrase))
                all << it.phrase;
            if (m->isActive() && !heard.contains(it.phrase))
                heard << it.phrase;
        }
    }
    // The active menus are used alone only if they give ten phrases. With 4 active and 6 in all
    // menus, the 6 are taken and fixed sentences fill the rest; there are ten of those, so the
    // list reaches ten even where some coincide.
    QStringList out = heard.size() >= 10 ? heard : all;
    const QStringList fixed = {"Open the patient list",      "Show the next page",        "Print this document",
                               "Close the current document", "Save the letter now",       "Select the first patient",
                               "Insert the date of birth",   "Go to the end of the line", "Read the last sentence",
                               "Start a new paragraph"};
    for (const QString& f : fixed) {
        if (out.size() >= 10)
            break;
        if (!out.contains(f))
            out << f;
    }
    return out.mid(0, 10);
}

void audioCheck(QWidget* over)
{
    Q_UNUSED(over);
    EngineState& st = EngineState::get();
    if (!st.profile)
        return;
    if (ui::MsgBox("This check listens to your microphone.\n\nPlease stay quiet for a moment after you press OK.",
                   ui::OKCancel | ui::Information, kCheckTitle) != ui::OK)
        return;
    QString error;
    auto src = openSource(&error);
    if (!src) {
        ui::MsgBox(error, ui::OKOnly | ui::Exclamation, kCheckTitle);
        return;
    }
    // Silence is measured before the sentence is asked for, because the capture threshold and the
    // stored one both build on floorDb.
    const std::vector<qint16> quiet = capture(*src, 250);
    const double floorDb = levelDb(quiet);
    if (ui::MsgBox(QString("Now read this sentence aloud after you press OK:\n\n\"%1\"").arg(kCheckSentence),
                   ui::OKCancel | ui::Information, kCheckTitle) != ui::OK) {
        src->close();
        return;
    }
    // 6 dB above the floor is enough to find the sentence; to pass, the whole capture, pauses
    // included, must then average at least 10 dB above it.
    const std::vector<qint16> spoken = captureUtterance(*src, floorDb + 6.0, 8000);
    src->close();
    const double speechDb = levelDb(spoken);
    const QString where = src->describe();
    if (spoken.empty() || speechDb - floorDb < 10.0) {
        ui::MsgBox(QString("The microphone (%1) did not hear the sentence clearly: noise %2 dB, speech %3 dB.\n\n"
                           "Check the microphone and run the audio check again.")
                       .arg(where)
                       .arg(floorDb, 0, 'f', 1)
                       .arg(speechDb, 0, 'f', 1),
                   ui::OKOnly | ui::Exclamation, kCheckTitle);
        return;
    }
    // The profile is changed only from here on, after the check has passed. The threshold lies
    // halfway in decibels: a floor of -60 and speech at -30 give -45.
    st.profile->setNoiseFloor(floorDb);
    st.profile->setThreshold(floorDb + (speechDb - floorDb) / 2.0);
    st.profile->setSetupDone(true);
    const Status saved = st.profile->save();
    ui::MsgBox(saved ? QString("The audio check is complete.\n\nSource: %1\nNoise floor: %2 dB\nSpeech level: %3 dB")
                           .arg(where)
                           .arg(floorDb, 0, 'f', 1)
                           .arg(speechDb, 0, 'f', 1)
                     : saved.description,
               saved ? ui::OKOnly | ui::Information : ui::OKOnly | ui::Exclamation, kCheckTitle);
}

void reading(QWidget* over)
{
    Q_UNUSED(over);
    EngineState& st = EngineState::get();
    if (!st.profile)
        return;
    const QStringList prompts = readingPrompts();
    QString error;
    auto src = openSource(&error);
    if (!src) {
        ui::MsgBox(error, ui::OKOnly | ui::Exclamation, kReadTitle);
        return;
    }
    // Measured levels do not exceed 0 dB, so the default of 0 means that no threshold has been
    // stored yet, and -45 is used.
    const double threshold = st.profile->threshold() < 0 ? st.profile->threshold() : -45.0;
    // Held in memory until the last prompt is read, so cancelling leaves the profile and its files
    // untouched.
    QList<std::vector<qint16>> recordings;
    QList<QStringList> phrases;
    for (int i = 0; i < prompts.size(); ++i) {
        if (ui::MsgBox(QString("Prompt %1 of %2. Read aloud after you press OK:\n\n\"%3\"")
                           .arg(i + 1)
                           .arg(prompts.size())
                           .arg(prompts.at(i)),
                       ui::OKCancel | ui::Information, kReadTitle) != ui::OK) {
            src->close();
            return;
        }
        recordings << captureUtterance(*src, threshold, 8000);
        phrases << grammar::words(prompts.at(i));
    }
    src->close();
    // Inside the profile's own folder, which is not made anew here.
    QDir().mkdir(st.profile->recordingsFolder());
    for (int i = 0; i < recordings.size(); ++i)
        writeWav(QString("%1/prompt%2.wav").arg(st.profile->recordingsFolder()).arg(i + 1, 2, 10, QChar('0')),
                 recordings.at(i));
    Recognizer::Config c;
    c.modelDir = modelDirectory();
    c.dictionary = dictionaryFile();
    c.trailingSilenceMs = trailingSilenceMs();
    QStringList hyps;
    QString mean;
    // After a failure here the WAV files stay, but the profile keeps its old mean and calibrated
    // flag.
    if (!Recognizer::decodeBatch(c, phrases, recordings, &hyps, &mean, &error)) {
        ui::MsgBox(error, ui::OKOnly | ui::Exclamation, kReadTitle);
        return;
    }
    int right = 0;
    // Compared with the prompt as lower-cased words, so a single wrong word makes it count as not
    // recognised.
    for (int i = 0; i < hyps.size(); ++i)
        right += hyps.at(i) == phrases.at(i).join(' ') ? 1 : 0;
    // An empty mean keeps the earlier one. The number recognised is only reported: the profile is
    // marked calibrated whatever it is.
    if (!mean.isEmpty())
        st.profile->setCepstralMean(mean);
    st.profile->setCalibrated(true);
    const Status saved = st.profile->save();
    ui::MsgBox(saved ? QString("The reading is complete. %1 of %2 prompts were recognised.").arg(right).arg(prompts.size())
                     : saved.description,
               saved ? ui::OKOnly | ui::Information : ui::OKOnly | ui::Exclamation, kReadTitle);
}

}  // namespace speech::ProfileDialogs
