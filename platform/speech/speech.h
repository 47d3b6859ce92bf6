#pragma once
// Speech input: the recogniser engine, voice menus, dictation and the
// microphone, on PocketSphinx with audio from PulseAudio or a WAV file.
//
// This header holds what every part of the layer shares: the failure numbers
// the engine reports, the result type that carries them, and the per-user and
// machine settings the layer reads.
#include <QString>
#include <QtGlobal>

namespace speech {

// Failure numbers, the ones the callers tell apart.
enum ErrorNumber : qint32 {
    NoError = 0,
    ErrNeverRegistered = qint32(0x80070057),   // unregistering what was never registered
    ErrEngineFailed = qint32(0x80040206),      // model or decoder cannot be loaded
    ErrProfileExists = qint32(0x80040424),     // creating a profile that exists
    ErrMenuNameInUse = qint32(0x80040626),     // a voice menu of that name exists in the process
    ErrNoSuchProfile = qint32(0x8004041A),     // a named profile without its folder
    ErrUnexpected = qint32(0x8000FFFF),        // the engine is not in a state for the call
    ErrAudioSource = qint32(0x80045001),       // the audio source cannot be opened or read
    ErrBadProfileName = qint32(0x80045002),    // a profile name with characters we refuse
    ErrProfileWrite = qint32(0x80045003),      // the profile cannot be written
    ErrBadArgument = qint32(0x80045004),       // an argument the call cannot take
};

// The result of an engine call: number 0 is success.
struct Status {
    qint32 number = NoError;
    QString description;

    bool ok() const { return number == NoError; }
    explicit operator bool() const { return ok(); }
    static Status success() { return {}; }
    static Status failure(qint32 n, const QString& text) { return {n, text}; }
};

// The recogniser's acoustic model folder: the machine setting
// "SpeechModelDirectory" of "Scrivana", else the packaged en-us model.
QString modelDirectory();
// The packaged dictionary and n-gram model that go with the model folder.
QString dictionaryFile();
QString languageModelFile();

// Per-user settings of the layer (section "Speech" of "scrivmain.exe"):
// trailing silence that ends an utterance, in ms (default 300), and the
// weight of each filler word beside the commands (default 1e-16).
int trailingSilenceMs();
double fillerWeight();

}  // namespace speech
