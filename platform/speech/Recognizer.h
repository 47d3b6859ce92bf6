#pragma once
// The decoder and its one worker thread. Everything here runs on the worker
// except the calls, which only hand work over; results come back through the
// callbacks, on the worker, and the engine posts them to the UI thread.
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "AudioSource.h"

struct ps_decoder_s;

namespace speech {

class Recognizer {
public:
    struct Config {
        QString modelDir;
        QString dictionary;
        QString languageModel;
        int trailingSilenceMs = 300;
        double vadThreshold = 0;   // 0: the recogniser's own
        QString cepstralMean;      // empty: the model's own
        double fillerWeight = 1e-16;
        bool filler = true;
    };
    struct Callbacks {
        // An utterance ended: the grammar's hypothesis, whether it is one of
        // the phrases exactly, and the free-text decoding when dictation was
        // wanted and it is no phrase.
        // The generation is the one of the phrases the utterance was judged against.
        std::function<void(const QString& hyp, bool isPhrase, const QString& dictation, quint64 generation)>
            utterance;
        std::function<void(bool)> inSpeech;
        std::function<void(const QString& message)> sourceFailed;
        std::function<void()> sourceEnded;
        std::function<void(const QString& line)> logLine;
    };

    Recognizer();
    ~Recognizer();

    // Loads model and dictionary into a decoder and frees it again.
    static bool tryLoad(const Config& config, QString* why);

    // Decodes whole utterances against the phrases alone (no filler) with a
    // decoder of its own: the hypotheses, and the cepstral mean the decoder
    // ended with (comma-separated), as the profile keeps it.
    static bool decodeBatch(const Config& config, const QList<QStringList>& phrases,
                            const QList<std::vector<qint16>>& utterances, QStringList* hypotheses,
                            QString* cepstralMean, QString* why);

    bool start(const Config& config, const Callbacks& callbacks, QString* why);
    void stop();
    bool isRunning() const { return mThread.joinable(); }

    // The phrases (in words) to hear from the next utterance on, and the
    // speaker's own pronunciations.
    void setPhrases(const QList<QStringList>& phrases, const QMap<QString, QString>& ownWords,
                    quint64 generation = 0);
    // The same phrases stand for a new generation of the caller's.
    void setGeneration(quint64 generation);
    QString grammarText() const;
    // Free-text decoding of utterances that are no phrase.
    void setDictationWanted(bool wanted) { mDictation = wanted; }

    // Starts reading the source (already open); the worker closes it at its end.
    void attachSource(std::unique_ptr<AudioSource> source);
    // Stops reading and closes the source; returns once the worker let it go.
    void detachSource();
    bool hasSource() const;
    // True while there is audio or a grammar change the worker has not finished.
    bool busy() const;

    // Seconds of audio decoded and of time spent decoding (for the benchmarks).
    double audioSeconds() const { return mAudioSec.load(); }
    double decodeSeconds() const { return mDecodeSec.load(); }

private:
    void run();
    bool applyGrammar();
    void finishUtterance(bool deliver);
    QString decodeFreeText(const std::vector<qint16>& raw);

    Config mConfig;
    Callbacks mCb;
    ps_decoder_s* mPs = nullptr;
    std::thread mThread;
    mutable std::mutex mMutex;
    std::condition_variable mCv;
    bool mQuit = false;
    std::unique_ptr<AudioSource> mSource;
    bool mDetachRequested = false;
    bool mReading = false;
    bool mGrammarPending = false;
    quint64 mGrammarGeneration = 0;  // counts the changes handed in
    QList<QStringList> mPendingPhrases;
    quint64 mPendingGeneration = 0;  // the caller's, for the phrases handed in
    quint64 mPhrasesGeneration = 0;  // the caller's, for the phrases in use
    QMap<QString, QString> mPendingWords;
    QString mGrammar;
    QSet<QString> mPhraseTexts;
    std::atomic<bool> mDictation{false};
    bool mLmLoaded = false;
    bool mLmFailed = false;
    bool mUttOpen = false;
    bool mSpeechStarted = false;
    qint64 mUttSamples = 0;
    std::atomic<double> mAudioSec{0};
    std::atomic<double> mDecodeSec{0};
};

}  // namespace speech
