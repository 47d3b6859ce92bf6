/*
 * Runs one PocketSphinx decoder on a worker thread and turns audio into utterances that are judged
 * against a phrase grammar. Callers leave phrases, a source or a quit request under mMutex and
 * wake run(). The worker applies a waiting grammar, reads a block, feeds the decoder and follows
 * its speech flag. The end of speech leads to finishUtterance(), which compares the hypothesis
 * with the phrases and, if dictation is wanted, decodes the same audio again with the language
 * model. Decoder and utterance state belong to the worker while it runs, so start() fills them in
 * before the thread exists and stop() frees them after joining it.
 */
#include "Recognizer.h"

#include <QElapsedTimer>
#include <chrono>
#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include "Grammar.h"
#include "Pronouncer.h"

namespace speech {

namespace {

// 512 samples at 16000 per second last 0.032 s, which is also how often run() gets to look at
// quit, detach and grammar requests while audio flows.
const int kBlock = 512;                      // 32 ms of audio per read
// Counted in samples: 160000. With full blocks the limit is first exceeded at the 313th, at 160256
// samples.
const qint64 kMaxSilentUtterance = 16000 * 10;  // restart an utterance that heard nothing for 10 s
const int kRawSeconds = 30;                  // the longest utterance kept for dictation

ps_decoder_t* makeDecoder(const Recognizer::Config& c, QString* why)
{
    // The recogniser's own log goes nowhere; failures are reported by our texts.
    err_set_logfp(nullptr);
    // The byte arrays are named variables because cmd_ln_init() gets bare pointers into them,
    // which must stay valid during the call.
    const QByteArray hmm = c.modelDir.toLocal8Bit();
    const QByteArray dict = c.dictionary.toLocal8Bit();
    // The option counts frames of 10 ms, so 300 ms becomes 30. Anything under 50 ms is raised to 5
    // frames.
    const QByteArray post = QByteArray::number(qMax(5, c.trailingSilenceMs / 10));
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                   "-vad_postspeech", post.constData(), "-logfn", "/dev/null", nullptr);
    if (!config) {
        if (why)
            *why = "The recogniser's settings were refused (model " + c.modelDir + ").";
        return nullptr;
    }
    // Zero or less leaves the option unset, so the library's default threshold stays in force.
    if (c.vadThreshold > 0)
        cmd_ln_set_float_r(config, "-vad_threshold", c.vadThreshold);
    QByteArray cmn = c.cepstralMean.toLatin1();
    if (!cmn.isEmpty())
        cmd_ln_set_str_r(config, "-cmninit", cmn.constData());
    ps_decoder_t* ps = ps_init(config);
    // The decoder holds its own reference to the settings, so ours is dropped whether or not
    // ps_init() succeeded.
    cmd_ln_free_r(config);
    if (!ps && why)
        *why = "The recogniser cannot load the model in " + c.modelDir + " with the dictionary " + c.dictionary + ".";
    return ps;
}

}  // namespace

Recognizer::Recognizer() = default;

Recognizer::~Recognizer() { stop(); }

bool Recognizer::tryLoad(const Config& config, QString* why)
{
    ps_decoder_t* ps = makeDecoder(config, why);
    if (!ps)
        return false;
    ps_free(ps);
    return true;
}

// Works on a private decoder, so it can run beside a started Recognizer without touching its
// state. A phrase with a word that cannot be pronounced is left out without a message; only a
// decoder that fails to load or a refused grammar makes the call fail.
bool Recognizer::decodeBatch(const Config& config, const QList<QStringList>& phrases,
                             const QList<std::vector<qint16>>& utterances, QStringList* hypotheses,
                             QString* cepstralMean, QString* why)
{
    ps_decoder_t* ps = makeDecoder(config, why);
    if (!ps)
        return false;
    QList<QStringList> kept;
    for (const QStringList& p : phrases) {
        bool ok = !p.isEmpty();
        for (const QString& w : p) {
            const QByteArray wb = w.toUtf8();
            char* found = ps_lookup_word(ps, wb.constData());
            if (found) {
                ckd_free(found);
                continue;
            }
            const QString ph = pronouncer::phones(w);
            // FALSE puts off updating the search, because the grammar that uses these words is
            // only set after the loop.
            if (ph.isEmpty() || ps_add_word(ps, wb.constData(), ph.toLatin1().constData(), FALSE) < 0) {
                ok = false;
                break;
            }
        }
        if (ok)
            kept << p;
    }
    const QString text = grammar::jsgf(kept, QStringList(), 1.0);
    if (ps_set_jsgf_string(ps, "grammar", text.toUtf8().constData()) != 0 || ps_set_search(ps, "grammar") != 0) {
        if (why)
            *why = "The recogniser refused the grammar of the prompts.";
        ps_free(ps);
        return false;
    }
    for (const auto& u : utterances) {
        QString hyp;
        // An empty utterance, or one the decoder will not start, still appends an empty hypothesis
        // below, so results stay in step with the utterances.
        if (!u.empty() && ps_start_utt(ps) == 0) {
            // The last argument says that this is the whole utterance, unlike the block by block
            // feeding in run().
            ps_process_raw(ps, u.data(), u.size(), FALSE, TRUE);
            ps_end_utt(ps);
            const char* h = ps_get_hyp(ps, nullptr);
            hyp = h ? QString::fromUtf8(h).simplified() : QString();
        }
        if (hypotheses)
            *hypotheses << hyp;
    }
    // Read after the last utterance, because the running mean moves with the audio decoded. The
    // comma-separated text has the form that makeDecoder() passes on as -cmninit.
    if (cepstralMean) {
        feat_t* f = ps_get_feat(ps);
        QStringList parts;
        if (f && f->cmn_struct) {
            const int n = f->cmn_struct->veclen;
            // At least one element, so that data() points to real storage even for a zero length.
            std::vector<mfcc_t> mean(size_t(qMax(n, 1)));
            cmn_live_get(f->cmn_struct, mean.data());
            for (int i = 0; i < n; ++i)
                parts << QString::number(double(mean[size_t(i)]), 'f', 2);
        }
        *cepstralMean = parts.join(',');
    }
    ps_free(ps);
    return true;
}

// A second call while running returns true and leaves the current configuration and callbacks as
// they are.
bool Recognizer::start(const Config& config, const Callbacks& callbacks, QString* why)
{
    if (isRunning())
        return true;
    mConfig = config;
    mCb = callbacks;
    mPs = makeDecoder(config, why);
    if (!mPs)
        return false;
    // Room for 480000 samples; finishUtterance() fetches them for the free-text pass.
    ps_set_rawdata_size(mPs, 16000 * kRawSeconds);
    mQuit = false;
    // The flag also makes the worker pick up phrases handed in before the start.
    mGrammarPending = true;  // an empty grammar until menus are heard
    mThread = std::thread([this] { run(); });
    return true;
}

// Must not be called from a callback: callbacks run on the worker, which would then join itself.
// The worker looks at the flag only at the top of its loop, so the join lasts until the current
// block is finished.
void Recognizer::stop()
{
    if (!mThread.joinable())
        return;
    {
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(mMutex);
        mQuit = true;
    }
    mCv.notify_all();
    mThread.join();
    if (mSource) {
        mSource->close();
        mSource.reset();
    }
    if (mPs) {
        // After the join no other thread uses the decoder, so an open utterance can be ended here
        // before the decoder is freed.
        if (mUttOpen)
            ps_end_utt(mPs);
        ps_free(mPs);
        mPs = nullptr;
    }
    mUttOpen = false;
    // The language model was loaded into the decoder just freed, so the next one has to load it
    // again, and a failed load gets another try.
    mLmLoaded = false;
    mLmFailed = false;
}

void Recognizer::setPhrases(const QList<QStringList>& phrases, const QMap<QString, QString>& ownWords,
                            quint64 generation)
{
    {
        // Phrases, pronunciations and generation change under one lock, so the worker never takes
        // a mixture of two calls. A later call replaces phrases not yet applied.
        std::lock_guard<std::mutex> lock(mMutex);
        mPendingPhrases = phrases;
        mPendingWords = ownWords;
        mPendingGeneration = generation;
        mGrammarPending = true;
        ++mGrammarGeneration;
    }
    mCv.notify_all();
}

// Needs no wake-up, because the grammar stays the same and only the number reported with it
// changes.
void Recognizer::setGeneration(quint64 generation)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Phrases still waiting to be applied take it with them.
    if (mGrammarPending)
        mPendingGeneration = generation;
    else
        mPhrasesGeneration = generation;
}

QString Recognizer::grammarText() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mGrammar;
}

void Recognizer::attachSource(std::unique_ptr<AudioSource> source)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mSource)
            mSource->close();
        mSource = std::move(source);
        mDetachRequested = false;
    }
    mCv.notify_all();
}

void Recognizer::detachSource()
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mSource)
        return;
    // Without a worker nobody would answer the request, so the source is closed right here.
    if (!mThread.joinable()) {
        mSource->close();
        mSource.reset();
        return;
    }
    mDetachRequested = true;
    mCv.notify_all();
    // The worker lets go after its current block (a read returns within one block).
    mCv.wait_for(lock, std::chrono::seconds(5), [this] { return !mSource; });
}

bool Recognizer::hasSource() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSource != nullptr;
}

// A grammar change counts until applyGrammar() has finished, since the flag is cleared only at its
// end and not when the work is picked up.
bool Recognizer::busy() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSource != nullptr || mGrammarPending || mReading;
}

// Runs on the worker between utterances. It copies the request under the lock, looks up words and
// builds the grammar without it, so callers are not held up meanwhile, and locks again to publish
// the result.
bool Recognizer::applyGrammar()
{
    QList<QStringList> phrases;
    QMap<QString, QString> own;
    quint64 generation;
    quint64 callerGeneration;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        phrases = mPendingPhrases;
        own = mPendingWords;
        // Remembers which change was copied. If this is 4 and setPhrases() raises the counter to 5
        // during the work, the comparison at the end keeps the request pending and run() applies
        // the newer phrases.
        generation = mGrammarGeneration;
        callerGeneration = mPendingGeneration;
    }
    QList<QStringList> kept;
    QSet<QString> texts;
    QSet<QString> added;
    for (const QStringList& p : phrases) {
        bool ok = !p.isEmpty();
        for (const QString& w : p) {
            const QByteArray wb = w.toUtf8();
            char* found = ps_lookup_word(mPs, wb.constData());
            if (found) {
                ckd_free(found);
                continue;
            }
            // The speaker's own pronunciation comes before the letter-to-sound rules, but both are
            // asked only for words the decoder does not know yet. Words added by an earlier call
            // count as known.
            QString ph = own.value(w);
            if (ph.isEmpty())
                ph = pronouncer::phones(w);
            if (ph.isEmpty() || ps_add_word(mPs, wb.constData(), ph.toLatin1().constData(), FALSE) < 0) {
                if (mCb.logLine)
                    mCb.logLine("Speech: the phrase \"" + p.join(' ') + "\" is left out: no pronunciation for \"" + w +
                                "\".");
                ok = false;
                break;
            }
            added.insert(w);
        }
        if (ok) {
            kept << p;
            // Joined with single blanks, the same form finishUtterance() gives the hypothesis, so
            // that a plain set lookup decides.
            texts.insert(p.join(' '));
        }
    }
    const QString text =
        grammar::jsgf(kept, mConfig.filler ? grammar::fillerWords() : QStringList(), mConfig.fillerWeight);
    bool ok = ps_set_jsgf_string(mPs, "grammar", text.toUtf8().constData()) == 0 &&
              ps_set_search(mPs, "grammar") == 0;
    if (!ok && mCb.logLine)
        mCb.logLine("Speech: the recogniser refused the grammar of the voice menus.");
    std::lock_guard<std::mutex> lock(mMutex);
    mGrammar = text;
    mPhraseTexts = texts;
    mPhrasesGeneration = callerGeneration;
    // A change handed in meanwhile is applied on the next round.
    mGrammarPending = generation != mGrammarGeneration;
    return ok;
}

QString Recognizer::decodeFreeText(const std::vector<qint16>& raw)
{
    // The model is loaded at the first dictation, not at the start. A failure is remembered, so it
    // is logged once and not tried again for this decoder.
    if (!mLmLoaded && !mLmFailed) {
        mLmLoaded = ps_set_lm_file(mPs, "lm", mConfig.languageModel.toLocal8Bit().constData()) == 0;
        mLmFailed = !mLmLoaded;
        if (mLmFailed && mCb.logLine)
            mCb.logLine("Speech: the dictation model " + mConfig.languageModel + " cannot be loaded.");
    }
    if (!mLmLoaded || raw.empty())
        return QString();
    QString out;
    if (ps_set_search(mPs, "lm") == 0 && ps_start_utt(mPs) == 0) {
        ps_process_raw(mPs, raw.data(), raw.size(), FALSE, TRUE);
        ps_end_utt(mPs);
        const char* hyp = ps_get_hyp(mPs, nullptr);
        out = hyp ? QString::fromUtf8(hyp).trimmed() : QString();
    }
    // Done even when the free-text pass failed, because run() starts the next utterance with
    // whatever search is active.
    ps_set_search(mPs, "grammar");
    return out;
}

// Ends the open utterance, and does nothing if there is none. With deliver false, or when no
// speech was heard, the result is dropped, but a listener told that speech began is still told
// that it ended.
void Recognizer::finishUtterance(bool deliver)
{
    if (!mUttOpen)
        return;
    ps_end_utt(mPs);
    mUttOpen = false;
    const bool hadSpeech = mSpeechStarted;
    mSpeechStarted = false;
    mUttSamples = 0;
    if (hadSpeech && mCb.inSpeech)
        mCb.inSpeech(false);
    if (!deliver || !hadSpeech)
        return;
    const char* h = ps_get_hyp(mPs, nullptr);
    const QString hyp = h ? QString::fromUtf8(h).simplified() : QString();
    bool isPhrase;
    quint64 generation;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        isPhrase = !hyp.isEmpty() && mPhraseTexts.contains(hyp);
        // Read under the same lock as the phrase test, so that setGeneration() on another thread
        // cannot come between the verdict and its number.
        generation = mPhrasesGeneration;
    }
    QString dictation;
    if (!isPhrase && mDictation) {
        int16* buf = nullptr;
        int32 n = 0;
        ps_get_rawdata(mPs, &buf, &n);
        // Copied because the free-text pass starts a new utterance on the same decoder. Without a
        // buffer the copy is empty and the dictation text stays empty.
        std::vector<qint16> raw(buf, buf + (buf ? n : 0));
        dictation = decodeFreeText(raw);
    }
    if (mCb.utterance)
        mCb.utterance(hyp, isPhrase, dictation, generation);
}

void Recognizer::run()
{
    std::vector<qint16> buf(kBlock);
    for (;;) {
        AudioSource* src = nullptr;
        bool grammarPending;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mCv.wait(lock, [this] {
                return mQuit || mGrammarPending || (mSource && !mDetachRequested) || mDetachRequested;
            });
            if (mQuit)
                return;
            if (mDetachRequested) {
                // Released because finishUtterance() may call inSpeech, and a callback that asks
                // busy() or hasSource() would lock the same mutex again. The source is therefore
                // tested anew afterwards.
                lock.unlock();
                finishUtterance(false);
                lock.lock();
                if (mSource)
                    mSource->close();
                mSource.reset();
                mDetachRequested = false;
                mReading = false;
                // Wakes detachSource(), which waits on the same condition variable for the source
                // to be gone.
                mCv.notify_all();
                continue;
            }
            grammarPending = mGrammarPending;
            src = mSource.get();
            mReading = src != nullptr;
        }
        // Grammar changes take effect between utterances, never inside one
        // that has heard speech.
        if (grammarPending && !mSpeechStarted) {
            // The decoder changes its search only between utterances. This one has heard no
            // speech, so ending it loses nothing.
            if (mUttOpen) {
                ps_end_utt(mPs);
                mUttOpen = false;
                mUttSamples = 0;
            }
            applyGrammar();
        }
        if (!src)
            continue;
        if (!mUttOpen) {
            if (ps_start_utt(mPs) != 0)
                continue;
            mUttOpen = true;
            mSpeechStarted = false;
            mUttSamples = 0;
        }
        QString error;
        const qint64 n = src->read(buf.data(), kBlock, &error);
        if (n <= 0) {
            // Zero is the end of the source and a negative count a failure; in both cases speech
            // heard so far is still delivered.
            finishUtterance(true);
            // Reported while the source is still held, so that nobody sees the
            // engine idle before the report is on its way.
            if (n < 0 && mCb.sourceFailed)
                mCb.sourceFailed(error);
            else if (n == 0 && mCb.sourceEnded)
                mCb.sourceEnded();
            {
                std::lock_guard<std::mutex> lock(mMutex);
                // A callback may have attached another source meanwhile, and that one must stay
                // open.
                if (mSource.get() == src) {
                    mSource->close();
                    mSource.reset();
                }
                mReading = false;
                mCv.notify_all();
            }
            continue;
        }
        QElapsedTimer t;
        t.start();
        ps_process_raw(mPs, buf.data(), size_t(n), FALSE, FALSE);
        const bool in = ps_get_in_speech(mPs);
        mUttSamples += n;
        if (in && !mSpeechStarted) {
            mSpeechStarted = true;
            if (mCb.inSpeech)
                mCb.inSpeech(true);
        } else if (!in && mSpeechStarted) {
            // The flag drops only after the trailing silence set in makeDecoder(), so a short
            // pause between words does not split an utterance.
            finishUtterance(true);
        } else if (!mSpeechStarted && mUttSamples > kMaxSilentUtterance) {
            finishUtterance(false);
        }
        // Only the worker writes these sums, so a separate load and store loses no update. The
        // timer starts after the read, so waiting for audio is not counted, but a free-text pass
        // is.
        mDecodeSec = mDecodeSec.load() + t.nsecsElapsed() / 1e9;
        mAudioSec = mAudioSec.load() + double(n) / 16000.0;
    }
}

}  // namespace speech
