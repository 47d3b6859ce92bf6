// The speech layer against the real recogniser, with speech synthesised at test time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QThread>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <QTest>

#include "AudioSource.h"
#include "SpeechTestAudio.h"
#include "DictationEdit.h"
#include "Engine.h"
#include "Grammar.h"
#include "Microphone.h"
#include "Profile.h"
#include "VoiceMenu.h"
#include "settings.h"

using namespace speech;

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

// Makes the one QApplication on the first call and hands out the same one after that. QApplication
// takes argc by reference and keeps using argv, so both are static and stay valid as long as the
// application does. It is never deleted, so widgets and engine signals can rely on it in whichever
// test runs first.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "test_speech_layer";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Gives a test its own temporary folder, settings and active window around the one engine the
// whole process shares. Locals of a test body, such as menus and dictation objects, are gone
// before TearDown runs, while the window and the folder live until the fixture itself is
// destroyed.
class SpeechLayer : public ::testing::Test {
protected:
    // The settings variables point into the temporary folder before a test touches the engine, so
    // the workstation's own settings play no part. A failed ASSERT here keeps the test body from
    // running at all.
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        qputenv("SCRIVANA_MACHINE_SETTINGS", dir.filePath("machine.ini").toUtf8());
        qputenv("SCRIVANA_USER_SETTINGS", dir.filePath("user").toUtf8());
        windowPtr = std::make_unique<QWidget>();
        windowPtr->resize(300, 200);
        windowPtr->show();
        // A menu is heard only while its window is the active one, and the focus needed by the
        // dictation tests also depends on this.
        QApplication::setActiveWindow(win());
    }
    void TearDown() override
    {
        // The engine outlives the test, so a microphone left on, a registration or an input file
        // would carry over into the next one. The status of unregisterEngine is not checked, since
        // a test that never registered gets ErrNeverRegistered here.
        Engine::instance().microphone().setState(Microphone::Off);
        Engine::instance().unregisterEngine();
        Engine::instance().setInputFile(QString());
    }
    // Plays the file through the engine and returns once every result is in.
    void play(const QString& wav)
    {
        // An ASSERT leaves only play, not the calling test, which goes on and then fails on its
        // own counts as well. The path is empty when speakToFile could not make the sound.
        ASSERT_FALSE(wav.isEmpty()) << "espeak-ng or sox failed";
        // The source is chosen before the engine is registered and the microphone goes on last,
        // since the file is heard from that moment. A test may call play several times; the engine
        // is then already registered and registerEngine must still succeed.
        ASSERT_TRUE(Engine::instance().setInputFile(wav).ok());
        ASSERT_TRUE(Engine::instance().registerEngine().ok());
        ASSERT_TRUE(Engine::instance().microphone().setState(Microphone::On).ok());
        ASSERT_TRUE(Engine::instance().waitUntilIdle(60000));
        EXPECT_EQ(Engine::instance().microphone().state(), Microphone::Off) << "the microphone goes off at file end";
    }
    std::unique_ptr<VoiceMenu> editorMenu()
    {
        // The ids 7, 8 and 9 are what the tests compare with the second argument of
        // commandRecognized. The menu name stays taken until the returned pointer is destroyed, so
        // a test can hold one such menu at a time.
        Status st;
        auto m = VoiceMenu::create("Scrivana", "1Editor Menu", 1033, "", 1, &st);
        EXPECT_TRUE(st.ok());
        m->addItem(7, "Get Annual Physical Exam", "frmEditor");
        m->addItem(8, "Print Document", "frmEditor");
        m->addItem(9, "Close Document", "frmEditor");
        m->setWindow(win());
        m->setActive(true);
        return m;
    }
    QTemporaryDir dir;
    std::unique_ptr<QWidget> windowPtr;
    QWidget* win() const { return windowPtr.get(); }
};


// Commands and grammar must agree on one spelling. Digits are spoken as a number, so 105 gives
// "one hundred five" and not three digits. The hyphen of Part-B separates two words, and the
// apostrophe inside "patient's" stays while the quotes around 'quoted' go.
TEST(SpeechWords, PhrasesBecomeLowerCaseWordsWithDigitsSpoken)
{
    struct Case {
        const char* phrase;
        const char* words;
    } cases[] = {
        {"Get Annual Physical Exam", "get annual physical exam"},
        {"Choose 2", "choose two"},
        {"Page 21", "page twenty one"},
        {"Room 105!", "room one hundred five"},
        {"Patient's Chart, Part-B", "patient's chart part b"},
        {"'quoted' text.", "quoted text"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grammar::wordsText(c.phrase), QString(c.words)) << c.phrase;
}

// The repeated "print document" must collapse into one alternative. Each filler carries its own
// weight, and the top rule takes either one command or a run of at least one filler, never a
// mixture.
TEST(SpeechWords, GrammarHoldsEachPhraseOnceBesideTheWeightedFillerLoop)
{
    const QString g = grammar::jsgf({{"print", "document"}, {"close", "document"}, {"print", "document"}},
                                    {"the", "of"}, 1e-16);
    EXPECT_EQ(g.count("print document"), 1);
    EXPECT_TRUE(g.contains("close document"));
    EXPECT_TRUE(g.contains("/1e-16/ the | /1e-16/ of"));
    EXPECT_TRUE(g.contains("public <utterance> = (<command>) | (<filler> <filler>*);"));
    // With neither phrases nor fillers the grammar must still be valid, so it falls back on
    // <NULL>, the JSGF rule that matches without any speech.
    const QString none = grammar::jsgf({}, {}, 1);
    EXPECT_TRUE(none.contains("<NULL>"));
}

// The refused sound files are converted from one good file, so each differs from it in the
// property its case names. The two raw files stand for input that is no WAV at all, one of them
// with no bytes.
TEST(SpeechWav, OnlyPcm16BitMono16kIsTaken)
{
    app();
    QTemporaryDir dir;
    const QString good = dir.filePath("good.wav");
    ASSERT_TRUE(speechtest::speak({"print document"}, good));
    struct Case {
        const char* name;
        QStringList soxArgs;  // empty: write the bytes below
        QByteArray bytes;
        const char* named;
    } cases[] = {
        {"rate.wav", {"-r", "8000"}, {}, "8000 Hz"},
        {"stereo.wav", {"-c", "2"}, {}, "2 channels"},
        {"eight.wav", {"-b", "8", "-e", "unsigned-integer"}, {}, "8-bit"},
        {"float.wav", {"-e", "floating-point", "-b", "32"}, {}, "not PCM"},
        {"text.wav", {}, "hello, this is no sound", "not a RIFF WAVE file"},
        {"empty.wav", {}, "", "not a RIFF WAVE file"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        if (c.soxArgs.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        } else {
            // sox applies format options to the file that follows them, so they go between the
            // input and the output path and describe the output.
            QStringList args{good};
            args << c.soxArgs << path;
            ASSERT_TRUE(speechtest::run("sox", args)) << c.name;
        }
        QString error;
        EXPECT_FALSE(AudioSource::checkWavFile(path, &error)) << c.name;
        // The message has to name both the file and the property that is wrong, as a bare refusal
        // would not tell a user what to convert.
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.named)) << c.name << ": " << error.toStdString();
        // The engine refuses the file as soon as it is set, before any microphone is switched on.
        const Status st = Engine::instance().setInputFile(path);
        EXPECT_EQ(st.number, ErrAudioSource) << c.name;
    }
    QString error;
    EXPECT_TRUE(AudioSource::checkWavFile(good, &error)) << error.toStdString();
    EXPECT_FALSE(AudioSource::checkWavFile(dir.filePath("missing.wav"), &error));
}

// Five utterances must come out as two commands and three rejections, so none is lost and none is
// counted twice.
TEST_F(SpeechLayer, CommandsAreRecognisedAndOtherSentencesRejected)
{
    auto menu = editorMenu();
    // The spies are connected before play, because the signals arrive while play is still waiting
    // for the engine. Argument 0 of commandRecognized is the phrase and argument 1 the item's id.
    QSignalSpy cmds(menu.get(), &VoiceMenu::commandRecognized);
    QSignalSpy rejected(&Engine::instance(), &Engine::utteranceRejected);
    play(speechtest::speakToFile(dir, "mix.wav",
                                 {"Get Annual Physical Exam", "The weather was lovely on the beach this summer",
                                  "Print Document", "My brother bought a new car last week",
                                  "Please call me when you get home tonight"}));
    ASSERT_EQ(cmds.size(), 2);
    EXPECT_EQ(cmds.at(0).at(0).toString(), "Get Annual Physical Exam");
    EXPECT_EQ(cmds.at(0).at(1).value<long>(), 7);
    EXPECT_EQ(cmds.at(1).at(1).value<long>(), 8);
    EXPECT_EQ(rejected.size(), 3);
}

// A name in angle brackets stands for the entries of a list that is filled separately. The entry
// "2" is spoken as "two", yet the command must come back as "Choose 2", with the id of the item
// and not of the entry.
TEST_F(SpeechLayer, ReplacedListIsHeardFromTheNextUtteranceWithItsOriginalText)
{
    Status st;
    auto menu = VoiceMenu::create("Scrivana", "1UFListMenu", 1033, "", 1, &st);
    menu->addItem(1, "Choose <UFChooseList>");
    menu->addItem(2, "Select <UFSelectList>");
    menu->setList("UFChooseList", {"1", "2"});
    menu->setList("UFSelectList", {"Penicillin"});
    // The second call replaces the entries instead of adding to them, so "Select Penicillin" is
    // spoken below but must give no command.
    menu->setList("UFSelectList", {"Left Knee", "Right Shoulder"});
    menu->setWindow(win());
    menu->setActive(true);
    QSignalSpy cmds(menu.get(), &VoiceMenu::commandRecognized);
    play(speechtest::speakToFile(dir, "list.wav", {"Choose two", "Select Right Shoulder", "Select Penicillin"}));
    // At least two results are needed before at(0) and at(1) may be read; the exact count is
    // checked last, so that a wrong extra command still shows the first two.
    ASSERT_GE(cmds.size(), 2);
    EXPECT_EQ(cmds.at(0).at(0).toString(), "Choose 2");
    EXPECT_EQ(cmds.at(0).at(1).value<long>(), 1);
    EXPECT_EQ(cmds.at(1).at(0).toString(), "Select Right Shoulder");
    EXPECT_EQ(cmds.size(), 2) << "an entry of the replaced list is no longer heard";
}

// One condition changes at a time: first the window is inactive, then the menu, then both are
// active. The spy lives through all three plays, so its size is a running total and the final 1
// belongs to the third file alone.
TEST_F(SpeechLayer, MenuOfAnInactiveWindowOrAnInactiveMenuIsNotHeard)
{
    auto menu = editorMenu();
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QSignalSpy cmds(menu.get(), &VoiceMenu::commandRecognized);
    play(speechtest::speakToFile(dir, "cmd.wav", {"Print Document"}));
    EXPECT_EQ(cmds.size(), 0);
    QApplication::setActiveWindow(win());
    menu->setActive(false);
    play(speechtest::speakToFile(dir, "cmd2.wav", {"Print Document"}));
    EXPECT_EQ(cmds.size(), 0);
    menu->setActive(true);
    play(speechtest::speakToFile(dir, "cmd3.wav", {"Print Document"}));
    EXPECT_EQ(cmds.size(), 1);
}

// A command is judged once, against the menus it was heard with: a window
// that opens between the end of the speech and its delivery (a dialog of the
// command before) neither drops it nor turns it into nothing.
TEST_F(SpeechLayer, CommandHeardAsAWindowOpensGoesToItsMenuOnce)
{
    auto menu = editorMenu();
    QSignalSpy cmds(menu.get(), &VoiceMenu::commandRecognized);
    QSignalSpy rejected(&Engine::instance(), &Engine::utteranceRejected);
    // The dialog is the context object of the connection below, so the connection ends with it.
    // The microphone belongs to the engine and outlives this test, while the lambda refers to
    // locals by reference.
    QWidget dialog;
    bool opened = false;
    QObject::connect(&Engine::instance().microphone(), &Microphone::hearingSpeechChanged, &dialog, [&](bool in) {
        // Only the first change to "no longer hearing speech" opens the dialog; the flag keeps
        // later pauses from doing it again.
        if (in || opened)
            return;
        opened = true;
        dialog.show();
        QApplication::setActiveWindow(&dialog);
    });
    play(speechtest::speakToFile(dir, "opening.wav", {"Print Document"}));
    // These two checks come first because without them the test would prove nothing: the dialog
    // must really have opened, and the menu must by now be one that a fresh look would pass over.
    ASSERT_TRUE(opened);
    ASSERT_FALSE(menu->isHeard()) << "the dialog has the focus";
    ASSERT_EQ(cmds.size(), 1);
    EXPECT_EQ(cmds.at(0).at(1).value<long>(), 8);
    EXPECT_EQ(rejected.size(), 0);
}

// The steps of play are repeated without switching the microphone on. Watching utteranceDecoded as
// well as the commands also catches speech that was decoded but matched no menu.
TEST_F(SpeechLayer, MicrophoneOffHearsNothing)
{
    auto menu = editorMenu();
    QSignalSpy cmds(menu.get(), &VoiceMenu::commandRecognized);
    QSignalSpy decoded(&Engine::instance(), &Engine::utteranceDecoded);
    ASSERT_TRUE(Engine::instance().setInputFile(speechtest::speakToFile(dir, "c.wav", {"Print Document"})).ok());
    ASSERT_TRUE(Engine::instance().registerEngine().ok());
    ASSERT_TRUE(Engine::instance().waitUntilIdle(20000));
    // Keeps the event loop running a little longer, so that a result still on its way would be
    // delivered and counted.
    QTest::qWait(300);
    EXPECT_EQ(decoded.size(), 0);
    EXPECT_EQ(cmds.size(), 0);
    EXPECT_EQ(Engine::instance().microphone().setState(3).number, ErrBadArgument);
}

// Calls match directly, so no sound is needed. With Cardiology preferred, id 30 wins although it
// is the highest. Neurology has no item of its own, so 20, the one without a specialty, beats the
// lower 10. "Close Document" has neither kind, so 4 beats 5 although 5 was added first.
TEST_F(SpeechLayer, OnePhraseInTwoItemsGoesToTheUsersLibraryThenNoLibraryThenLowestId)
{
    Status st;
    auto m = VoiceMenu::create("Scrivana", "pick", 1033, "", 1, &st);
    m->addItem(30, "Print Document", "", "", QString("Cardiology"));
    m->addItem(20, "Print Document", "", "", std::nullopt);
    m->addItem(10, "Print Document", "", "", QString("Dermatology"));
    m->addItem(5, "Close Document", "", "", QString("Dermatology"));
    m->addItem(4, "Close Document", "", "", QString("Urology"));
    long id = 0;
    QString phrase;
    m->setPreferredSpecialty("Cardiology");
    ASSERT_TRUE(m->match("print document", &id, &phrase));
    EXPECT_EQ(id, 30);
    m->setPreferredSpecialty("Neurology");
    ASSERT_TRUE(m->match("print document", &id, &phrase));
    EXPECT_EQ(id, 20);
    ASSERT_TRUE(m->match("close document", &id, &phrase));
    EXPECT_EQ(id, 4);
    // The whole phrase has to match; its first word is not enough.
    EXPECT_FALSE(m->match("print", &id, &phrase));
}

// The name is held by the living menu object: a second create returns null with ErrMenuNameInUse,
// and destroying the first frees the name at once.
TEST_F(SpeechLayer, MenuNameIsRefusedWhileInUse)
{
    Status st;
    auto a = VoiceMenu::create("Scrivana", "1Editor Menu", 1033, "", 1, &st);
    ASSERT_TRUE(a);
    auto b = VoiceMenu::create("Scrivana", "1Editor Menu", 1033, "", 1, &st);
    EXPECT_FALSE(b);
    EXPECT_EQ(st.number, ErrMenuNameInUse);
    a.reset();
    auto c = VoiceMenu::create("Scrivana", "1Editor Menu", 1033, "", 1, &st);
    EXPECT_TRUE(c);
}

// The sentence is no command of the menu, so it must end up in the box that has the focus. Only
// "headache" is looked for, which leaves room for the recogniser to hear the smaller words
// differently.
TEST_F(SpeechLayer, RejectedSpeechIsDictatedIntoTheFocusedBoxAsOneUndoStep)
{
    auto menu = editorMenu();
    auto* edit = new QPlainTextEdit(win());
    edit->setPlainText("Note: ");
    // setPlainText leaves the cursor at the start, and the dictated text goes in at the cursor.
    edit->moveCursor(QTextCursor::End);
    edit->show();
    edit->setFocus();
    DictationEdit dict;
    ASSERT_TRUE(dict.registerEdit(edit).ok());
    play(speechtest::speakToFile(dir, "d.wav", {"the patient has a headache"}));
    const QString text = edit->toPlainText();
    EXPECT_TRUE(text.startsWith("Note: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("headache")) << text.toStdString();
    // setPlainText cleared the undo history, so the dictation is all there is to undo. A single
    // step must remove the whole of it and leave the earlier text alone.
    edit->undo();
    EXPECT_EQ(edit->toPlainText(), "Note: ");
}

// Names that start with a dot, are empty, or hold a slash, backslash or semicolon are refused;
// inner spaces, dots, hyphens and underscores pass.
TEST(SpeechProfile, NamesAreCheckedAndProfilesListedWithoutAudio)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {{"Dr. Smith", true}, {"a-b_c.1", true}, {".hidden", false}, {"", false},
                 {"x/y", false},      {"..", false},     {"a\\b", false},   {"semi;colon", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Profile::isValidName(c.name), c.ok) << c.name;
        // create is called for the bad names too, so the refusal must come from create itself and
        // not depend on callers asking isValidName first.
        const Status st = Profile::create(dir.path(), c.name);
        EXPECT_EQ(st.ok(), c.ok) << c.name;
        if (!c.ok)
            EXPECT_EQ(st.number, ErrBadProfileName) << c.name;
    }
    EXPECT_EQ(Profile::create(dir.path(), "Dr. Smith").number, ErrProfileExists);
    // The order ignores case: by character code "Dr. Smith" would come first, as capitals sort
    // before small letters.
    EXPECT_EQ(Profile::list(dir.path()), QStringList({"a-b_c.1", "Dr. Smith"}));
    Profile p;
    EXPECT_EQ(Profile::load(dir.path(), "Nobody", p).number, ErrNoSuchProfile);
    ASSERT_TRUE(Profile::load(dir.path(), "Dr. Smith", p).ok());
    EXPECT_FALSE(p.setupDone());
    p.setSetupDone(true);
    p.setCepstralMean("40,3,-1");
    p.setWord("lisinopril", "L IH S IH N AA P R AH L");
    EXPECT_TRUE(p.changed());
    ASSERT_TRUE(p.save().ok());
    // A second object reads the saved values back, so the checks concern what was stored and not
    // what p still holds. Setting a cepstral mean alone does not make a profile calibrated.
    Profile q;
    ASSERT_TRUE(Profile::load(dir.path(), "Dr. Smith", q).ok());
    EXPECT_TRUE(q.setupDone());
    EXPECT_FALSE(q.calibrated());
    EXPECT_EQ(q.cepstralMean(), "40,3,-1");
    EXPECT_EQ(q.words().value("lisinopril"), "L IH S IH N AA P R AH L");
}

// Profiles kept in a practice folder are made only while it holds the
// practice: in the empty mount point of a share that is not mounted no
// speaker is made, and the refusal names the folder; a profile whose folder
// went with the share is not written anew elsewhere.
TEST(SpeechProfile, NoProfileIsMadeInAPracticeFolderThatIsNotThere)
{
    app();
    QTemporaryDir dir;
    const QString practice = dir.path() + "/mnt/practice";
    ASSERT_TRUE(QDir().mkpath(practice));
    // The second argument is the practice folder that has to be in place before anything is made
    // under the first.
    Engine::setProfilesFolder(practice + "/Speech", practice);
    const Status st = Engine::instance().createSpeaker("Dr. Smith");
    EXPECT_EQ(st.number, ErrProfileWrite);
    EXPECT_TRUE(st.description.startsWith("The practice folder " + practice + " is not there")) << st.description.toStdString();
    // The refusal must come before any folder is made, otherwise Speech would now lie in the mount
    // point.
    EXPECT_TRUE(QDir(practice).isEmpty());
    // There again (its Database folder and workgroup file), the speaker is made.
    ASSERT_TRUE(QDir().mkpath(practice + "/Database"));
    QFile workgroup(practice + "/KZV1.MDW");
    ASSERT_TRUE(workgroup.open(QIODevice::WriteOnly));
    // (An empty one would be none.)
    workgroup.write("SQLite format 3");
    workgroup.close();
    ASSERT_TRUE(Engine::instance().createSpeaker("Dr. Smith").ok());
    Profile p;
    ASSERT_TRUE(Profile::load(practice + "/Speech", "Dr. Smith", p).ok());
    // The share goes: the profile's folder is not made anew in its place.
    ASSERT_TRUE(QDir(practice + "/Speech").removeRecursively());
    p.setSetupDone(true);
    EXPECT_EQ(p.save().number, ErrProfileWrite);
    EXPECT_FALSE(QFileInfo::exists(practice + "/Speech"));
    // The folder is a setting of the engine, not of this test, and would go on naming a temporary
    // folder that is about to be deleted.
    Engine::setProfilesFolder(QString());
}

// The first probe finds no setting and takes the packaged model. The second must fail and name the
// configured folder, not fall back quietly on the packaged one.
TEST(SpeechEngine, ProbeLoadsTheModelAndFailsOnAnEmptyModelFolder)
{
    app();
    QTemporaryDir dir;
    qputenv("SCRIVANA_MACHINE_SETTINGS", dir.filePath("machine.ini").toUtf8());
    QString why;
    EXPECT_TRUE(Engine::probe(&why)) << why.toStdString();
    QDir(dir.path()).mkpath("empty");
    platform::settings::machinePut("Scrivana", "SpeechModelDirectory", dir.filePath("empty"));
    EXPECT_FALSE(Engine::probe(&why));
    EXPECT_TRUE(why.contains(dir.filePath("empty"))) << why.toStdString();
    // Registration reads the model setting anew, and a failed one leaves the engine unregistered,
    // which the next line confirms. That needs the earlier tests to have unregistered it, as the
    // fixture's TearDown does.
    EXPECT_EQ(Engine::instance().registerEngine().number, ErrEngineFailed);
    EXPECT_EQ(Engine::instance().unregisterEngine().number, ErrNeverRegistered);
}

// Through a real sound server: test.sh starts a private PulseAudio whose
// microphone is a pipe, named by SCRIVANA_TEST_MICROPHONE.
TEST_F(SpeechLayer, CommandThroughThePrivateSoundServer)
{
    const QString fifo = qEnvironmentVariable("SCRIVANA_TEST_MICROPHONE");
    if (fifo.isEmpty() || qEnvironmentVariable("PULSE_SERVER").isEmpty())
        GTEST_SKIP() << "no private sound server (test.sh starts one)";
    auto menu = editorMenu();
    QSignalSpy cmds(menu.get(), &VoiceMenu::commandRecognized);
    const QString wav = speechtest::speakToFile(dir, "p.wav", {"Print Document"});
    ASSERT_FALSE(wav.isEmpty());
    QFile in(wav);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The pipe takes bare samples, so the 44 bytes of a plain PCM WAV header are cut off; they
    // would be heard as noise.
    QByteArray samples = in.readAll().mid(44);
    // A second of the file's own hiss after the speech ends the utterance.
    samples += samples.left(16000 * 2 * 3 / 10).repeated(4);
    ASSERT_TRUE(Engine::instance().registerEngine().ok());
    ASSERT_TRUE(Engine::instance().microphone().setState(Microphone::On).ok())
        << Engine::instance().lastError().description.toStdString();
    // The pipe gives the server nothing while nobody writes, so the writer
    // goes on with hiss until the microphone is off again.
    std::atomic<bool> done{false};
    // The writer has its own thread because this one must run the event loop for the results to
    // arrive.
    std::thread writer([&] {
        // Without O_NONBLOCK, open would wait for a reader and write would wait on a full pipe,
        // and the thread might never look at done. If open fails the thread just ends, and the
        // missing command fails the test.
        const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        // A tenth of a second: 16000 samples of 2 bytes, divided by 10, is 3200 bytes. Being even,
        // it keeps the 16-bit samples aligned when it is repeated.
        const QByteArray hiss = samples.right(16000 * 2 / 10);
        QByteArray pending = samples;
        while (!done) {
            if (pending.isEmpty())
                pending = hiss;
            // A write may take only part of the data, so just the n accepted bytes are dropped.
            // When the pipe is full the thread sleeps 10 ms and tries again.
            const ssize_t n = ::write(fd, pending.constData(), size_t(pending.size()));
            if (n > 0)
                pending.remove(0, n);
            else
                QThread::msleep(10);
        }
        ::close(fd);
    });
    // Waits at most 300 times 50 ms, 15 seconds, and stops at the first command.
    for (int i = 0; i < 300 && cmds.isEmpty(); ++i)
        QTest::qWait(50);
    // This is an EXPECT because an ASSERT would leave the test with the thread still running, and
    // destroying a joinable std::thread ends the program. For the same reason the join comes
    // before the ASSERT on the count.
    EXPECT_TRUE(Engine::instance().microphone().setState(Microphone::Off).ok());
    done = true;
    writer.join();
    ASSERT_EQ(cmds.size(), 1);
    EXPECT_EQ(cmds.at(0).at(1).value<long>(), 8);
}

// Callers' tests drive the layer without model or audio.
TEST_F(SpeechLayer, ScriptedEngineHandsUtterancesToMenusAndDictation)
{
    Engine::instance().setScripted(true);
    auto menu = editorMenu();
    QSignalSpy cmds(menu.get(), &VoiceMenu::commandRecognized);
    auto* edit = new QLineEdit(win());
    edit->show();
    edit->setFocus();
    DictationEdit dict;
    ASSERT_TRUE(dict.registerEdit(edit).ok());
    // In scripted mode recognize delivers its text before it returns, so the results can be
    // checked on the next line without waiting.
    Engine::instance().recognize("Print Document");
    ASSERT_EQ(cmds.size(), 1);
    EXPECT_EQ(cmds.at(0).at(1).value<long>(), 8);
    // Matches no menu item, so it goes to the focused box exactly as given, with its digits not
    // spelled out.
    Engine::instance().recognize("June 21st");
    EXPECT_EQ(edit->text(), "June 21st");
    EXPECT_EQ(cmds.size(), 1);
    menu->setActive(false);
    Engine::instance().recognize("Print Document");
    EXPECT_EQ(cmds.size(), 1) << "an inactive menu is not asked";
    // Unregistering succeeds although registerEngine was never called here, and it also ends the
    // scripted mode, so the next test meets the real recogniser.
    EXPECT_TRUE(Engine::instance().unregisterEngine().ok());
    EXPECT_FALSE(Engine::instance().isScripted());
}

}  // namespace
