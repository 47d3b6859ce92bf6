/*
 * Holds the process-wide speech state and carries decoded speech from the worker to a command or a
 * dictation target. Menus and targets list themselves in EngineState; menusChanged() sends the
 * phrases now heard to the recogniser and keeps a numbered set of what each text runs. Recogniser
 * callbacks are queued to the engine's thread, where the number an utterance carries finds its
 * command, and deliverUtterance() emits it or tries dictation. Phrases reach a decoder only after
 * registerEngine() has succeeded; a scripted engine has no decoder and is fed through recognize().
 */
#include "Engine.h"

#include "settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "CustomDictation.h"
#include "DictationEdit.h"
#include "EngineState.h"
#include "Grammar.h"
#include "Microphone.h"
#include "ProfileDialogs.h"
#include "VoiceMenu.h"

namespace speech {

namespace {

// Window activation decides which menus are heard, so the grammar follows it.
class ActivationWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate) {
            // The filter sits on the application and sees the events of child widgets too; testing
            // for a window avoids rebuilding the phrases once for each child.
            if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
                EngineState::get().menusChanged();
        }
        return false;
    }
};

}  // namespace

EngineState& EngineState::get()
{
    static EngineState s;
    return s;
}

void EngineState::addMenu(VoiceMenu* m)
{
    menus.append(m);
    menusChanged();
}

void EngineState::removeMenu(VoiceMenu* m)
{
    menus.removeAll(m);
    menusChanged();
}

void EngineState::menusChanged()
{
    // Changes made before registration, or with a scripted engine, send nothing; registerEngine()
    // calls this again once a recogniser is in place.
    if (!registered || !recognizer)
        return;
    QList<QStringList> phrases;
    HeardSet set;
    for (VoiceMenu* m : menus) {
        if (!m->isHeard())
            continue;
        for (const VoiceMenu::Expansion& e : m->expansions())
            phrases << e.words;
        // The first menu made that holds a text takes it.
        const QHash<QString, VoiceMenu::Heard> own = m->resolutions();
        for (auto it = own.begin(); it != own.end(); ++it)
            if (!set.contains(it.key()))
                set.insert(it.key(), HeardCommand{m, it->id, it->phrase});
    }
    // Each call takes a new number, even when the phrases stay the same, because the menu or id
    // behind a text may have changed. One old set goes for each new one: number 17 drops set 1 and
    // leaves 2 to 17. For the first numbers the unsigned subtraction wraps to a key that is not
    // there, and the removal does nothing.
    const quint64 generation = ++heardGeneration;
    heardSets.insert(generation, set);
    // An utterance is at most a few sets behind: older ones go.
    heardSets.remove(generation - 16);
    // With the same phrases in the same order the decoder keeps its grammar and learns only the
    // new number. phrasesSent is cleared wherever the recogniser or the profile changes, which
    // forces a full send even for equal phrases.
    if (phrasesSent && phrases == lastPhrases) {
        recognizer->setGeneration(generation);
        return;
    }
    lastPhrases = phrases;
    phrasesSent = true;
    recognizer->setPhrases(phrases, profile ? profile->words() : QMap<QString, QString>(), generation);
}

EngineState::HeardCommand EngineState::heardCommand(quint64 generation, const QString& words) const
{
    // A set that has already been dropped gives an empty command, so the utterance is treated as
    // matching no menu.
    const auto set = heardSets.find(generation);
    if (set == heardSets.end())
        return {};
    return set->value(words.simplified());
}

void EngineState::addDictation(DictationEdit* e)
{
    if (!dictations.contains(e))
        dictations.append(e);
    dictationChanged();
}

void EngineState::removeDictation(DictationEdit* e)
{
    dictations.removeAll(e);
    dictationChanged();
}

void EngineState::addCustom(CustomDictation* c)
{
    if (!customs.contains(c))
        customs.append(c);
    dictationChanged();
}

void EngineState::removeCustom(CustomDictation* c)
{
    customs.removeAll(c);
    dictationChanged();
}

void EngineState::dictationChanged()
{
    // The recogniser learns only whether some target exists; which one gets the text is decided by
    // the focus in deliverUtterance().
    if (recognizer)
        recognizer->setDictationWanted(!dictations.isEmpty() || !customs.isEmpty());
}

// The first call should come from the UI thread after the application object exists: queued
// results run on the thread the engine was made on, and the constructor installs the activation
// filter only when there is an application.
Engine& Engine::instance()
{
    // Made once and kept to the end of the process, as the toolkit's engine was.
    static Engine* e = new Engine();
    return *e;
}

Engine::Engine()
{
    EngineState& st = EngineState::get();
    st.microphone = new Microphone(this);
    if (qApp)
        qApp->installEventFilter(new ActivationWatch(this));
}

Engine::~Engine() = default;

// Shared by probe() and registerEngine(), so a probe loads with the same settings as a real start.
// Without a current profile the mean and the threshold keep the defaults of Config.
Recognizer::Config Engine::recognizerConfig() const
{
    const EngineState& st = EngineState::get();
    Recognizer::Config c;
    c.modelDir = modelDirectory();
    c.dictionary = dictionaryFile();
    c.languageModel = languageModelFile();
    c.trailingSilenceMs = trailingSilenceMs();
    c.fillerWeight = fillerWeight();
    c.filler = mFiller;
    if (st.profile) {
        c.cepstralMean = st.profile->cepstralMean();
        c.vadThreshold = 0;
    }
    return c;
}

bool Engine::probe(QString* why)
{
    return Recognizer::tryLoad(instance().recognizerConfig(), why);
}

Engine::Version Engine::version() const
{
    // Debian's recogniser is the fifth generation's pre-release (0.8+5prealpha).
    return Version{5, 0, 0};
}

Status Engine::registerEngine()
{
    EngineState& st = EngineState::get();
    // A scripted engine counts as registered here, so registering it succeeds without loading a
    // model.
    if (st.registered && (st.recognizer || st.scripted))
        return Status::success();
    auto rec = std::make_unique<Recognizer>();
    Recognizer::Callbacks cb;
    // Moves a callback to the engine's thread. The count rises before the call is queued and falls
    // after it has run, so waitUntilIdle() never sees zero while a result is still under way.
    auto post = [this, &st](std::function<void()> f) {
        ++st.pendingPosts;
        QMetaObject::invokeMethod(
            this,
            [f = std::move(f), &st]() {
                f();
                --st.pendingPosts;
            },
            Qt::QueuedConnection);
    };
    cb.utterance = [this, post, &st](const QString& hyp, bool isPhrase, const QString& dictation,
                                     quint64 generation) {
        // The command is looked up inside the queued call, which keeps heardSets on the engine's
        // thread without a lock. Speech that is not a phrase gets an empty command and can only be
        // dictated.
        post([this, hyp, isPhrase, dictation, generation, &st] {
            const EngineState::HeardCommand heard =
                isPhrase ? st.heardCommand(generation, hyp) : EngineState::HeardCommand{};
            deliverUtterance(hyp, heard.menu, heard.id, heard.phrase, dictation);
        });
    };
    cb.inSpeech = [post, &st](bool in) {
        post([in, &st] {
            if (st.microphone->mHearing != in) {
                st.microphone->mHearing = in;
                emit st.microphone->hearingSpeechChanged(in);
            }
        });
    };
    cb.sourceEnded = [this, post, &st] {
        post([this, &st] {
            // If the microphone was switched off before this call ran, the end of the source is no
            // news and no message is shown.
            if (st.microphone->state() == Microphone::On) {
                st.microphone->setState(Microphone::Off);
                emit statusMessage("Speech input has ended; the microphone is off.");
            }
        });
    };
    cb.sourceFailed = [this, post, &st](const QString& message) {
        post([this, message, &st] {
            st.microphone->setState(Microphone::Off);
            emit statusMessage(message + " The microphone is off.");
        });
    };
    cb.logLine = [this, post](const QString& line) { post([this, line] { emit errorLogged(line); }); };
    QString why;
    // The recogniser is still local here: on failure it is freed on return and the shared state
    // keeps no half-started decoder.
    if (!rec->start(recognizerConfig(), cb, &why)) {
        st.lastError = Status::failure(ErrEngineFailed, why);
        return st.lastError;
    }
    st.recognizer = std::move(rec);
    st.registered = true;
    // The new recogniser has no phrases yet, even if they equal the last ones sent. The recogniser
    // and the registered flag must both be set before menusChanged(), which otherwise returns at
    // once.
    st.phrasesSent = false;
    st.dictationChanged();
    st.menusChanged();
    return Status::success();
}

Status Engine::unregisterEngine(bool saveProfile)
{
    EngineState& st = EngineState::get();
    if (!st.registered) {
        st.lastError = Status::failure(ErrNeverRegistered, "The speech engine was never registered.");
        return st.lastError;
    }
    // The audio goes off first, then the worker stops, and only then is the recogniser freed.
    st.microphone->setState(Microphone::Off);
    if (st.recognizer)
        st.recognizer->stop();
    // Results queued before the stop are still delivered later; heardSets is left alone so that
    // their numbers can still be resolved.
    st.recognizer.reset();
    st.scripted = false;
    st.registered = false;
    st.phrasesSent = false;
    if (saveProfile && st.profile && st.profile->changed())
        return st.profile->save();
    return Status::success();
}

bool Engine::isRegistered() const { return EngineState::get().registered; }

void Engine::setProfilesFolder(const QString& folder, const QString& practiceFolder)
{
    EngineState::get().profilesFolder = folder;
    EngineState::get().practiceFolder = practiceFolder;
}
QString Engine::profilesFolder() { return EngineState::get().profilesFolder; }

QStringList Engine::speakers() const { return Profile::list(EngineState::get().profilesFolder); }

Status Engine::createSpeaker(const QString& name)
{
    EngineState& st = EngineState::get();
    if (st.profilesFolder.isEmpty())
        return st.lastError = Status::failure(ErrUnexpected, "No folder for speech profiles is set.");
    // The check gives a message when the folder may not be used; creation goes on only when that
    // message is empty.
    if (const QString away = platform::settings::practicePathRefusal(st.practiceFolder, st.profilesFolder); !away.isEmpty())
        return st.lastError = Status::failure(ErrProfileWrite, away);
    const Status s = Profile::create(st.profilesFolder, name);
    if (!s)
        st.lastError = s;
    return s;
}

Status Engine::setCurrentSpeaker(const QString& name)
{
    EngineState& st = EngineState::get();
    // The profile is read into a new object and swapped in only on success, so a failed load
    // leaves the current speaker as it was.
    auto p = std::make_unique<Profile>();
    const Status s = Profile::load(st.profilesFolder, name, *p);
    if (!s)
        return st.lastError = s;
    st.profile = std::move(p);
    // The profile's own words are sent along with the phrases, so a new speaker needs a full send
    // although the menus did not change.
    st.phrasesSent = false;
    st.menusChanged();
    return Status::success();
}

QString Engine::currentSpeaker() const
{
    const EngineState& st = EngineState::get();
    return st.profile ? st.profile->name() : QString();
}

Profile* Engine::currentProfile() const { return EngineState::get().profile.get(); }

bool Engine::audioSetupComplete() const
{
    const EngineState& st = EngineState::get();
    return st.profile && st.profile->setupDone();
}

bool Engine::calibrated() const
{
    const EngineState& st = EngineState::get();
    return st.profile && st.profile->calibrated();
}

Status Engine::showDialog(int type, QWidget* over)
{
    EngineState& st = EngineState::get();
    if (!st.profile)
        return st.lastError = Status::failure(ErrUnexpected, "No speech profile is current.");
    if (type != 1 && type != 2)
        return st.lastError = Status::failure(ErrBadArgument, QString("There is no speech dialog of type %1.").arg(type));
    // The dialog opens from the event loop after this call has returned. The window may be deleted
    // in between; the guarded pointer then becomes null instead of dangling.
    QPointer<QWidget> parent(over);
    QTimer::singleShot(0, this, [this, type, parent] {
        if (type == 1)
            ProfileDialogs::audioCheck(parent);
        else
            ProfileDialogs::reading(parent);
        emit dialogClosed(type);
    });
    return Status::success();
}

Status Engine::saveSpeaker()
{
    EngineState& st = EngineState::get();
    if (!st.profile)
        return st.lastError = Status::failure(ErrUnexpected, "No speech profile is current.");
    return st.profile->save();
}

bool Engine::speakerChanged() const
{
    const EngineState& st = EngineState::get();
    return st.profile && st.profile->changed();
}

Status Engine::setInputFile(const QString& wavPath)
{
    EngineState& st = EngineState::get();
    if (wavPath.isEmpty()) {
        st.inputFile.clear();
        return Status::success();
    }
    QString error;
    // The path is stored only after the check, so a refused file leaves the earlier choice in
    // force.
    if (!AudioSource::checkWavFile(wavPath, &error))
        return st.lastError = Status::failure(ErrAudioSource, error);
    st.inputFile = wavPath;
    return Status::success();
}

QString Engine::inputFile() const { return EngineState::get().inputFile; }

Microphone& Engine::microphone() { return *EngineState::get().microphone; }

QList<VoiceMenu*> Engine::menus() const { return EngineState::get().menus; }

VoiceMenu* Engine::menuNamed(const QString& name) const
{
    // When two menus share a name, the one registered first is returned.
    for (VoiceMenu* m : EngineState::get().menus) {
        if (m->name().compare(name, Qt::CaseInsensitive) == 0)
            return m;
    }
    return nullptr;
}

QString Engine::currentGrammar() const
{
    const EngineState& st = EngineState::get();
    return st.recognizer ? st.recognizer->grammarText() : QString();
}

bool Engine::waitUntilIdle(int timeoutMs)
{
    EngineState& st = EngineState::get();
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The worker is asked before the count is read: a result posted just before it went idle
        // is then still counted. The idle test comes before the timeout test, so even a timeout of
        // 0 processes events once and can succeed.
        const bool busy = st.recognizer && st.recognizer->busy();
        if (!busy && st.pendingPosts.load() == 0)
            return true;
        if (t.elapsed() > timeoutMs)
            return false;
        // While only queued calls remain there is no sleep, since the next round runs them.
        if (busy)
            QThread::msleep(5);
    }
}

Status Engine::lastError() const { return EngineState::get().lastError; }

void Engine::setRealTimeInput(bool realTime) { EngineState::get().realTimeInput = realTime; }

double Engine::audioSeconds() const
{
    const EngineState& st = EngineState::get();
    return st.recognizer ? st.recognizer->audioSeconds() : 0;
}

double Engine::decodeSeconds() const
{
    const EngineState& st = EngineState::get();
    return st.recognizer ? st.recognizer->decodeSeconds() : 0;
}

// The flag is read when the configuration is built, so a change takes effect at the next
// registerEngine() and not in a running decoder.
void Engine::setFillerEnabled(bool enabled) { mFiller = enabled; }

void Engine::setScripted(bool scripted)
{
    EngineState& st = EngineState::get();
    // Leaving here also protects a real engine: setScripted(false) on one would otherwise clear
    // its registered flag below.
    if (scripted == st.scripted)
        return;
    // This clears both flags, so they are set again only afterwards.
    if (scripted && st.recognizer)
        unregisterEngine();
    st.scripted = scripted;
    st.registered = scripted;
}

bool Engine::isScripted() const { return EngineState::get().scripted; }

// Menus are compared with the normalised words, while dictation gets the utterance as given: "Page
// 12" is matched as "page twelve" but dictated as "Page 12".
void Engine::recognize(const QString& utterance)
{
    // Judged here, once, against the menus heard now.
    const QString words = grammar::wordsText(utterance);
    for (VoiceMenu* m : EngineState::get().menus) {
        long id = 0;
        QString phrase;
        if (m->isHeard() && m->match(words, &id, &phrase)) {
            deliverUtterance(words, m, id, phrase, utterance);
            return;
        }
    }
    deliverUtterance(words, nullptr, 0, QString(), utterance);
}

void Engine::deliverUtterance(const QString& hyp, VoiceMenu* menu, long id, const QString& phrase,
                              const QString& dictation)
{
    EngineState& st = EngineState::get();
    emit utteranceDecoded(hyp);
    // A command goes to the menu it was heard for, even when that menu's
    // window has lost the focus since (a dialog opened): it is never dropped
    // nor judged a second time against the menus of the moment.
    if (menu) {
        // The guarded pointer in the heard set is null once its menu is deleted; such an utterance
        // arrives without a menu and takes the rejected path below.
        emit menu->commandRecognized(phrase, id);
        return;
    }
    emit utteranceRejected(hyp);
    if (dictation.isEmpty())
        return;
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return;
    for (DictationEdit* e : st.dictations) {
        // A text box must hold the focus itself, whereas a custom target below also takes it from
        // a child widget. Text boxes are asked first, and the first target that fits ends the
        // search.
        if (e->edit() == focus) {
            e->insertDictation(dictation);
            return;
        }
    }
    for (CustomDictation* c : st.customs) {
        QWidget* t = c->target();
        if (t && (t == focus || t->isAncestorOf(focus))) {
            c->deliver(dictation);
            return;
        }
    }
}

}  // namespace speech
