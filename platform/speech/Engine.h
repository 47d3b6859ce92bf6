#pragma once
// The recogniser engine, one per process.
//
// Register loads the acoustic model and the decoder and starts the one worker
// thread that decodes; unregister stops it. Results are posted back to the UI
// thread, where the engine asks the voice menus being heard (active, and their
// window active) which item matches; an utterance that matches none is
// dictated into the focused dictation target, if any, else dropped.
//
// Audio comes from the current profile's source (PulseAudio by default) or,
// when setInputFile() named one, from a WAV file: the microphone goes on by
// the caller, and off again at file end.
#include <QObject>
#include <QStringList>
#include <memory>

#include "Recognizer.h"
#include "speech.h"

class QWidget;

namespace speech {

class Microphone;
class VoiceMenu;
class DictationEdit;
class CustomDictation;
class Profile;

class Engine : public QObject {
    Q_OBJECT
public:
    static Engine& instance();

    // Loads model and decoder (no audio needed) and frees them again: true when
    // both work. *why names what failed.
    static bool probe(QString* why = nullptr);

    struct Version {
        int major = 0;
        int minor = 0;
        int revision = 0;
    };
    // The recogniser's version.
    Version version() const;

    // Loads the model and the decoder and starts the worker. Registering twice is harmless.
    Status registerEngine();
    // Stops the worker, closes the audio and frees the decoder. Unregistering
    // an engine that was never registered gives ErrNeverRegistered.
    Status unregisterEngine(bool saveProfile = false);
    bool isRegistered() const;

    // Profiles ("speakers"), kept in <folder>/<name>; the host sets the folder
    // to the shared data folder's "Speech" at log-on.
    // The speakers' profiles are kept in `folder`; one that lies in the
    // practice folder `practiceFolder` is made only while that folder holds
    // the practice (never on the workstation's own disk in its place).
    static void setProfilesFolder(const QString& folder, const QString& practiceFolder = QString());
    static QString profilesFolder();
    QStringList speakers() const;
    Status createSpeaker(const QString& name);
    Status setCurrentSpeaker(const QString& name);
    QString currentSpeaker() const;
    Profile* currentProfile() const;  // null without a current speaker
    bool audioSetupComplete() const;
    bool calibrated() const;
    // Shows dialog type 1 (audio check) or 2 (reading) for the current speaker,
    // without waiting; dialogClosed(type) follows when the user closes it.
    Status showDialog(int type, QWidget* over);
    // Writes the current profile when it changed since it was read.
    Status saveSpeaker();
    bool speakerChanged() const;

    // The run's audio: a WAV file instead of the profile's source; empty gives
    // the source back. Refused (message naming file and format) unless RIFF PCM
    // 16-bit 16000 Hz mono.
    Status setInputFile(const QString& wavPath);
    QString inputFile() const;

    Microphone& microphone();

    // Voice menus and dictation targets register themselves here.
    QList<VoiceMenu*> menus() const;
    VoiceMenu* menuNamed(const QString& name) const;

    // The grammar the decoder uses now: one JSGF text from the menus being heard.
    QString currentGrammar() const;

    // Waits, processing events, until the source has been read to its end or
    // the microphone is off, and every result is delivered; false on timeout.
    bool waitUntilIdle(int timeoutMs);

    // The last failure of any call, as the callers report it.
    Status lastError() const;

    // A WAV input file is read as fast as decoding goes, or paced like a microphone.
    void setRealTimeInput(bool realTime);
    // The decoder's work so far: seconds of audio and seconds spent decoding.
    double audioSeconds() const;
    double decodeSeconds() const;
    // The filler loop beside the commands (on by default; benchmarks compare).
    void setFillerEnabled(bool enabled);

    // Tests of callers, without model or audio: a scripted engine counts as
    // registered, and recognize() does at once, on the calling (UI) thread,
    // what a decoded utterance does: the menus being heard are asked, else the
    // focused dictation target gets the text.
    void setScripted(bool scripted);
    bool isScripted() const;
    void recognize(const QString& utterance);

signals:
    void dialogClosed(int type);
    // The recogniser heard an utterance: its hypothesis (empty when nothing
    // was recognised), before menus or dictation take it.
    void utteranceDecoded(const QString& hypothesis);
    // An utterance matched no item of a menu being heard.
    void utteranceRejected(const QString& hypothesis);
    // A line for the status bar (the audio source failed, the file ended).
    void statusMessage(const QString& text);
    // A line for the program's error log (a phrase left out of the grammar).
    void errorLogged(const QString& line);

private:
    Engine();
    ~Engine() override;
    friend class EngineState;
    // Hands an utterance on: to the menu item it was heard as (menu null: none)
    // or, rejected, to the dictation target.
    void deliverUtterance(const QString& hyp, VoiceMenu* menu, long id, const QString& phrase,
                          const QString& dictation);
    Recognizer::Config recognizerConfig() const;
    bool mFiller = true;
};

}  // namespace speech
