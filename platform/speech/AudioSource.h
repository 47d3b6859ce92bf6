#pragma once
// Where the recogniser's audio comes from: 16 kHz mono 16-bit samples read in
// blocks on the decoding thread.
#include <QString>
#include <memory>

namespace speech {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // False and *error a message when the source cannot be opened.
    virtual bool open(QString* error) = 0;
    // Reads up to maxSamples; blocks until some are there. Returns the number
    // read, 0 at the end of the source, -1 on failure (*error set).
    virtual qint64 read(qint16* samples, qint64 maxSamples, QString* error) = 0;
    virtual void close() = 0;
    // A WAV file is read as fast as decoding goes unless paced in real time.
    virtual bool isFile() const = 0;
    virtual QString describe() const = 0;

    // A WAV file: RIFF PCM 16-bit 16000 Hz mono; anything else refused with a
    // message naming the file and its format. realTime paces reading to the clock.
    static std::unique_ptr<AudioSource> wavFile(const QString& path, bool realTime = false);
    // The PulseAudio server's default source (or the named one), through the
    // simple API; the server resamples to our format.
    static std::unique_ptr<AudioSource> pulse(const QString& device = QString());
    // Checks a WAV file without opening a source: false and *error when refused.
    static bool checkWavFile(const QString& path, QString* error);
};

}  // namespace speech
