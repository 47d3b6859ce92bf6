/*
 * Supplies 16-bit mono samples at 16000 Hz for speech input, from a WAV file or from the sound
 * server's microphone. The static factories only build a source; open() acquires the file or the
 * connection, and read() before it, or after close(), returns -1 with a message. A WAV file is
 * admitted by one parser, which the source's open() and the check by path share, so both refuse
 * the same formats in the same words. Nothing is resampled or converted: a file in another format
 * is refused, while the sound server is asked for the wanted one.
 */
#include "AudioSource.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <pulse/error.h>
#include <pulse/simple.h>

namespace speech {

namespace {

// Each byte goes through quint8 first, since a plain char may be signed and a byte such as 0x80
// would spread its sign over the higher bits. Bytes 80 3E 00 00 give 0x3E80, which is 16000.
quint32 le32(const char* p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 |
           quint32(quint8(p[3])) << 24;
}
quint16 le16(const char* p) { return quint16(quint8(p[0]) | quint8(p[1]) << 8); }

const char* const kWanted = "it must be RIFF PCM 16-bit 16000 Hz mono";

// Finds the sample data of a WAV file: its offset and length in bytes.
bool parseWav(QFile& f, qint64* dataOffset, qint64* dataLength, QString* error)
{
    // Returns false so that each check can refuse and leave in one statement; the message is built
    // only when the caller passed a place for it.
    auto refuse = [&](const QString& format) {
        if (error)
            *error = "The file " + f.fileName() + " cannot be used for speech input: it is " + format + "; " +
                     kWanted + ".";
        return false;
    };
    char head[12];
    if (f.read(head, 12) != 12 || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0)
        return refuse("not a RIFF WAVE file");
    bool haveFmt = false;
    // Walks the chunks in file order until the sample data is found. Running out of headers ends
    // the loop, and haveFmt then decides which part is reported as lacking.
    for (;;) {
        char ch[8];
        if (f.read(ch, 8) != 8)
            return refuse(haveFmt ? "a WAVE file without sample data" : "a WAVE file without a format");
        const quint32 size = le32(ch + 4);
        if (memcmp(ch, "fmt ", 4) == 0) {
            if (size < 16)
                return refuse("a WAVE file with a damaged format");
            // RIFF pads a chunk of odd size with one byte that its size does not count: for size
            // 17, 18 bytes are read, so the next header starts in the right place.
            QByteArray fmt = f.read(size + (size & 1));
            if (fmt.size() < 16)
                return refuse("a WAVE file with a damaged format");
            const quint16 tag = le16(fmt.constData());
            const quint16 channels = le16(fmt.constData() + 2);
            const quint32 rate = le32(fmt.constData() + 4);
            const quint16 bits = le16(fmt.constData() + 14);
            // A stereo file at 44100 Hz, for instance, is reported as "PCM 16-bit 44100 Hz with 2
            // channels".
            if (tag != 1 || channels != 1 || rate != 16000 || bits != 16) {
                const QString kind = tag == 1 ? QString("PCM") : QString("format %1 (not PCM)").arg(tag);
                return refuse(QString("%1 %2-bit %3 Hz with %4 channel%5")
                                  .arg(kind)
                                  .arg(bits)
                                  .arg(rate)
                                  .arg(channels)
                                  .arg(channels == 1 ? "" : "s"));
            }
            haveFmt = true;
        } else if (memcmp(ch, "data", 4) == 0) {
            if (!haveFmt)
                return refuse("a WAVE file whose samples come before their format");
            *dataOffset = f.pos();
            *dataLength = qMin<qint64>(size, f.size() - f.pos());
            // The length was capped at the bytes left in the file, so a header that claims more
            // than was written, as an interrupted recording may have, does not count samples that
            // are not there.
            return true;
        } else {
            if (!f.seek(f.pos() + size + (size & 1)))
                return refuse("a damaged WAVE file");
        }
    }
}

class WavSource : public AudioSource {
public:
    WavSource(const QString& path, bool realTime) : mFile(path), mRealTime(realTime) {}
    bool open(QString* error) override
    {
        if (!mFile.open(QIODevice::ReadOnly)) {
            if (error)
                *error = "The file " + mFile.fileName() + " cannot be opened for speech input: " + mFile.errorString();
            return false;
        }
        if (!parseWav(mFile, &mOffset, &mLength, error)) {
            // Closed again so that a read() after a refused open() finds no open file and fails.
            mFile.close();
            return false;
        }
        mFile.seek(mOffset);
        mRead = 0;
        // Real-time pacing counts from here, not from the first read().
        mClock.start();
        return true;
    }
    qint64 read(qint16* samples, qint64 maxSamples, QString* error) override
    {
        if (!mFile.isOpen()) {
            if (error)
                *error = "The speech input file is closed.";
            return -1;
        }
        // mLength and mRead count bytes, while callers count samples of two bytes; an odd last
        // byte is dropped, so 5 bytes left make 2 samples.
        const qint64 left = (mLength - mRead) / 2;
        const qint64 n = qMin(left, maxSamples);
        // Zero marks the end of the samples, as distinct from -1 for a failure.
        if (n <= 0)
            return 0;
        if (mRealTime) {
            // Hand out samples no faster than they would arrive from a microphone.
            const qint64 dueMs = (mRead / 2 + n) * 1000 / 16000;
            // The block is due when its last sample would have been spoken: with 3200 bytes
            // already read and 1600 samples asked for, that is 3200 samples or 200 ms after
            // open(). At 150 ms the call sleeps 50 ms; a caller already late does not wait.
            const qint64 wait = dueMs - mClock.elapsed();
            if (wait > 0)
                QThread::msleep(quint64(wait));
        }
        const qint64 got = mFile.read(reinterpret_cast<char*>(samples), n * 2);
        if (got < 0) {
            if (error)
                *error = "The speech input file " + mFile.fileName() + " cannot be read: " + mFile.errorString();
            return -1;
        }
        mRead += got;
        return got / 2;
    }
    void close() override { mFile.close(); }
    bool isFile() const override { return true; }
    QString describe() const override { return mFile.fileName(); }

private:
    QFile mFile;
    bool mRealTime;
    qint64 mOffset = 0;
    qint64 mLength = 0;
    qint64 mRead = 0;
    QElapsedTimer mClock;
};

class PulseSource : public AudioSource {
public:
    explicit PulseSource(const QString& device) : mDevice(device) {}
    // Frees the connection when the caller never closed it; after an earlier close() this does
    // nothing.
    ~PulseSource() override { close(); }
    bool open(QString* error) override
    {
        pa_sample_spec ss;
        ss.format = PA_SAMPLE_S16LE;
        ss.rate = 16000;
        ss.channels = 1;
        pa_buffer_attr attr;
        // A value of uint32_t(-1) leaves that limit to the server's default. Only fragsize is set,
        // in bytes: 1024 bytes are 512 samples, and 512 / 16000 s is 32 ms.
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = 1024;  // 32 ms: the recogniser sees speech end without delay
        int err = 0;
        const QByteArray dev = mDevice.toUtf8();
        // A null device name selects the server's default source, so an empty name must not be
        // passed on as an empty string.
        mPa = pa_simple_new(nullptr, "Scrivana", PA_STREAM_RECORD, mDevice.isEmpty() ? nullptr : dev.constData(),
                            "Speech input", &ss, nullptr, &attr, &err);
        if (!mPa) {
            if (error)
                *error = QString("The sound server's microphone cannot be opened: %1.").arg(pa_strerror(err));
            return false;
        }
        return true;
    }
    qint64 read(qint16* samples, qint64 maxSamples, QString* error) override
    {
        if (!mPa) {
            if (error)
                *error = "The microphone is closed.";
            return -1;
        }
        int err = 0;
        // Blocks until the whole buffer is filled, so success always means maxSamples samples; the
        // size is given in bytes, two to a sample.
        if (pa_simple_read(mPa, samples, size_t(maxSamples) * 2, &err) < 0) {
            if (error)
                *error = QString("The sound server stopped sending audio: %1.").arg(pa_strerror(err));
            return -1;
        }
        return maxSamples;
    }
    void close() override
    {
        if (mPa) {
            pa_simple_free(mPa);
            // Cleared so that a second close() does not free the connection twice and read() can
            // tell that it is closed.
            mPa = nullptr;
        }
    }
    bool isFile() const override { return false; }
    QString describe() const override { return mDevice.isEmpty() ? QString("pulse") : "pulse:" + mDevice; }

private:
    QString mDevice;
    pa_simple* mPa = nullptr;
};

}  // namespace

std::unique_ptr<AudioSource> AudioSource::wavFile(const QString& path, bool realTime)
{
    return std::make_unique<WavSource>(path, realTime);
}

std::unique_ptr<AudioSource> AudioSource::pulse(const QString& device) { return std::make_unique<PulseSource>(device); }

bool AudioSource::checkWavFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "The file " + path + " cannot be opened for speech input: " + f.errorString();
        return false;
    }
    // The parser needs somewhere to put the position and length, but only its verdict matters
    // here; no samples are read.
    qint64 off = 0, len = 0;
    return parseWav(f, &off, &len, error);
}

}  // namespace speech
