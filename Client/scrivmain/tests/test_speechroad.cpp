// The main window's speech: set-up and its results, the three voice menus
// heard through real recognition of speech synthesised at test time, the
// microphone, dictation, and the start-up probe.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include "Engine.h"
#include "Microphone.h"
#include "ModalSteps.h"
#include "Profile.h"
#include "SpeechTestAudio.h"
#include "VoiceTestEnv.h"
#include "editor/frmEditor.h"
#include "startup/frmDragonPreload.h"
#include "voice/EditorSpeech.h"
#include "Workgroup.h"

using dbtest::Kind;

namespace {

// Fixture for the tests below: a SQLite records database, a fake shell that records what speech
// asks of the editor, and a bare window holding the text box. The speech engine is reached through
// instance() and outlives a test, so TearDown has to put back what a test changed in it. Most
// tests choose a profile first, then call setup(), then speak or inspect the results.
class SpeechRoad : public ::testing::Test {
protected:
    std::unique_ptr<recordsdb::Env> env;
    voicetest::FakeShell shell;
    std::unique_ptr<QWidget> window;
    // A child of window, so it is deleted with it; the pointer must not be used after
    // window.reset().
    QPlainTextEdit* txtEditor = nullptr;
    EditorSpeech* sp = nullptr;
    QTemporaryDir audio;

    void SetUp() override
    {
        env = std::make_unique<recordsdb::Env>(Kind::SQLite);
        ASSERT_NO_FATAL_FAILURE(env->tables({"ProgUtils", "UserDB", "VcCmds", "cmdMacros"}));
        // The practice folder as a log-on leaves it: one that holds the practice.
        gSharedDir = env->dir.path();
        ASSERT_TRUE(QDir().mkpath(gSharedDir + "/Database"));
        ASSERT_TRUE(platform::db::WorkgroupFile::create(gSharedDir + "/KZV1.MDW"));
        // These globals decide how set-up goes, and earlier tests leave them changed: a failed
        // set-up can switch gDragonEnabled off and fill the start-up message. They are set again
        // here for that reason.
        gDragonEnabled = true;
        gSpeechStartupMessage.clear();
        gCurrentUser->setSpecialty("FamilyPractice");
        gCurrentUser->setDragonUsername("Dr Test");
        auto* cn = env->cn.get();
        using voicetest::addCommand;
        // Rows 2 and 4 share one phrase and differ in their specialty. The user is FamilyPractice,
        // so the spoken phrase must arm row 2; arming 4 would mean the specialty was ignored.
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 2, "ID_TMPLT_Annual Physical Exam", "Get Annual Physical Exam",
                                           "template", "Annual Physical Exam/Templates/tmplt", "FamilyPractice"));
        // The null QVariant leaves this command without a specialty.
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 3, "ID_FILE_PRINT", "Print Document", "document", "n/a", QVariant()));
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 4, "ID_TMPLT_Annual Physical Exam", "Get Annual Physical Exam",
                                           "template", "Annual Physical Exam/Templates/tmplt", "Cardiology"));
        shell.install();
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        txtEditor = new QPlainTextEdit(window.get());
        txtEditor->setObjectName("txtEditor");
        // The hook reads the member when it is called, not now, so it gives the text box of the
        // current window.
        editorShellHooks().txtEditor = [this] { return static_cast<QWidget*>(txtEditor); };
        window->show();
        // Dictation goes to the box that has the focus, and a widget gets the keyboard focus only
        // in the active window.
        QApplication::setActiveWindow(window.get());
        sp = new EditorSpeech(window.get());
    }
    void TearDown() override
    {
        // The microphone goes off and the engine is unregistered while the window still exists;
        // the window then goes before the database environment it worked with.
        speech::Engine::instance().microphone().setState(1);
        speech::Engine::instance().unregisterEngine();
        speech::Engine::instance().setInputFile(QString());
        window.reset();
        env.reset();
        gSharedDir.clear();
    }
    // Makes a profile that has both marks, audio check done and reading done, so that set-up asks
    // no questions. It must run before setup(). Its assertions return only from this helper, which
    // is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void readyProfile(const QString& name = "Dr Test")
    {
        const QString folder = gSharedDir + "/Speech";
        ASSERT_TRUE(speech::Profile::create(folder, name).ok());
        speech::Profile p;
        ASSERT_TRUE(speech::Profile::load(folder, name, p).ok());
        p.setSetupDone(true);
        p.setCalibrated(true);
        ASSERT_TRUE(p.save().ok());
    }
    QString setup(bool* keep = nullptr)
    {
        // setupDragon writes to this local flag, which starts false whatever the caller's variable
        // held; the caller's variable is then overwritten with the outcome.
        bool k = false;
        const QString r = sp->setupDragon(k);
        if (keep)
            *keep = k;
        return r;
    }
    // Speaks the texts into the engine and waits until every result is in.
    void say(const QStringList& texts)
    {
        // The counter gives a new file for each call, s1.wav, then s2.wav, so a second say() in a
        // test doesn't write over the sound of the first.
        const QString wav = speechtest::speakToFile(audio, QString("s%1.wav").arg(++mFiles), texts);
        ASSERT_FALSE(wav.isEmpty());
        ASSERT_TRUE(speech::Engine::instance().setInputFile(wav).ok());
        // State 2 is listening and 1 is off. The input file is set first, so that the engine has
        // its sound when listening starts. The wait, at most 60 seconds, lets the caller check
        // results directly afterwards.
        ASSERT_TRUE(speech::Engine::instance().microphone().setState(2).ok());
        ASSERT_TRUE(speech::Engine::instance().waitUntilIdle(60000));
    }
    int mFiles = 0;
};

// Runs one set-up and then speaks to the three menus in turn. The shell's record is never cleared
// on the way, so the last check can show that the popup phrases armed no further command.
TEST_F(SpeechRoad, SpokenCommandsChoicesAndDictationReachTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(readyProfile());
    ASSERT_EQ(setup(), "Success");
    EXPECT_TRUE(sp->DgnMicBtn1->isVisibleTo(window.get()));
    EXPECT_EQ(speech::Engine::instance().microphone().state(), 1) << "the microphone is off after set-up";
    EXPECT_TRUE(env->errLog().contains("KZV has recognized Dragon version 5.0.0"));
    EXPECT_EQ(sp->editorMenu()->name(), "1Editor Menu");
    EXPECT_EQ(sp->valueListMenu()->name(), "1UFListMenu");
    EXPECT_EQ(sp->insertablesMenu()->name(), "1InsListMenu");

    // The cursor is put at the end so that dictated words follow the existing text; the check
    // below relies on the text still starting with it.
    txtEditor->setPlainText("History: ");
    txtEditor->moveCursor(QTextCursor::End);
    txtEditor->setFocus();
    say({"Get Annual Physical Exam", "the patient reports a mild headache"});
    // The command is left for the command timer: the user's library's row.
    EXPECT_EQ(shell.matching("arm"), QStringList({"arm 2 100"}));
    // "History: " has 9 characters, so a size above 12 means that at least four were added. The
    // words themselves are not compared, as recognition may differ.
    const QString text = txtEditor->toPlainText();
    // Word accuracy of dictation is measured in bench/, not here.
    EXPECT_TRUE(text.startsWith("History: ") && text.size() > 12) << text.toStdString();
    // A single undo must take back the whole dictation and leave the text that was there before.
    txtEditor->undo();
    EXPECT_EQ(txtEditor->toPlainText(), "History: ") << "the dictation is one undo step";

    // The value list's popup is open: its menu is heard with its lists.
    shell.valueList = {"{Left Knee}", "Right Shoulder", "Neck"};
    sp->valueListMenu()->setList("UFChooseList", {"1", "2", "3"});
    // The spoken list holds "Left Knee" without braces, while the shell's value is "{Left Knee}".
    // The value inserted must be the shell's own, braces included. "Choose two" is matched through
    // the number list and gives the second value, Right Shoulder.
    sp->valueListMenu()->setList("UFSelectList", {"Left Knee", "Right Shoulder", "Neck"});
    sp->valueListMenu()->setActive(true);
    say({"Choose two", "Select Left Knee"});
    EXPECT_EQ(shell.matching("insertValue"), QStringList({"insertValue Right Shoulder", "insertValue {Left Knee}"}));
    // Switched off before the next popup's part, so that only the menu of the open popup is being
    // used.
    sp->valueListMenu()->setActive(false);

    // The insertables popup is open.
    sp->insertablesMenu()->setList("InsertableList", {"Normal Heart", "Clear Lungs"});
    sp->insertablesMenu()->setActive(true);
    say({"Click Clear Lungs", "Undo That"});
    // The phrase reaches the shell whole, its verb included. "Undo That" also goes to the
    // insertables popup here and not to the text box.
    EXPECT_EQ(shell.matching("insertablesClick"),
              QStringList({"insertablesClick Click Clear Lungs", "insertablesClick Undo That"}));
    EXPECT_EQ(shell.matching("arm").size(), 1) << "no other command ran";
}

// Calls the handler directly, without engine, sound or set-up, to cover phrases that recognition
// would rarely deliver.
TEST_F(SpeechRoad, ValueListPhrasesAsTheHandlerReadsThem)
{
    shell.valueList = {"{Left Knee}", " Right Shoulder ", "Neck"};
    // Choose counts from 1, so "Choose 3" gives Neck, and the verb's case doesn't matter. Select
    // compares without the outer spaces but inserts the value with them. Nothing is inserted for a
    // missing number, a number past the end such as 9, an unknown verb, or a word that merely
    // begins with Select.
    struct Case {
        const char* phrase;
        const char* inserted;  // empty: nothing
    } cases[] = {{"Choose 3", "Neck"},       {"CHOOSE 1", "{Left Knee}"}, {"Select Right Shoulder", " Right Shoulder "},
                 {"Select Elbow", ""},       {"Choose", ""},              {"Pick 2", ""},
                 {"Selector", ""},           {"Choose 9", ""}};
    for (const Case& c : cases) {
        // Without this, an insertion from the phrase before would count for this one.
        shell.calls.clear();
        sp->Vcmd_UFList_CommandRecognize(c.phrase, 1);
        const QStringList got = shell.matching("insertValue");
        if (QString(c.inserted).isEmpty())
            EXPECT_TRUE(got.isEmpty()) << c.phrase;
        else
            EXPECT_EQ(got, QStringList({QString("insertValue ") + c.inserted})) << c.phrase;
    }
    // An unmatched Select is logged with the wanted value alone, "Elbow", not the whole phrase.
    EXPECT_TRUE(env->errLog().contains("voice command recognized, but no match found in lstDefaultValues.  "
                                       "command='Elbow'"));
}

TEST_F(SpeechRoad, SetUpResultsByProfileAndEngine)
{
    // One row for each outcome: result is the beginning of the returned text, keep the expected
    // flag, and log a piece of the error log, or empty where none is checked.
    struct Case {
        const char* name;
        const char* profileName;
        bool makeProfile;
        const char* result;
        bool keep;
        const char* log;
    } cases[] = {
        {"no profile name", "", false, "No Dragon user specified.  Edit user in KZV User Manager.", false, ""},
        {"no value found", "NO_VALUE_FOUND", false, "No Dragon user specified.  Edit user in KZV User Manager.",
         false, ""},
        {"profile without folder", "Dr Nobody", false, "You must create and train a user in Dragon.", true,
         "frmEditor.SetupDragon:No users exist."},
        {"create existing", "*Create User:Dr Test", true, "Success", true,
         "frmEditor.SetupDragon:program tried to create a user that already existed."},
        {"name refused", "*Create User:../evil", false, "-2147201022:The speech profile name", true,
         "Error in setupDragonSpeaker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Profiles of the row before are removed, so that only a row with makeProfile finds one on
        // disk.
        QDir(gSharedDir + "/Speech").removeRecursively();
        if (c.makeProfile)
            ASSERT_NO_FATAL_FAILURE(readyProfile());
        // A failed set-up may have switched speech off, and with speech off setupDragon only
        // releases the engine and returns "Success".
        gDragonEnabled = true;
        gCurrentUser->setDragonUsername(c.profileName);
        bool keep = !c.keep;
        const QString r = setup(&keep);
        // Compared by its beginning, because the refused name's row gives only the error number
        // and the first words of the message.
        EXPECT_TRUE(r.startsWith(c.result)) << r.toStdString();
        EXPECT_EQ(keep, c.keep);
        if (!QString(c.log).isEmpty())
            EXPECT_TRUE(env->errLog().contains(c.log)) << env->errLog().toStdString();
        // A failure must leave nothing half started: the message is kept for start-up, the engine
        // is not registered and there is no editor menu.
        if (r != "Success") {
            EXPECT_EQ(gSpeechStartupMessage, r);
            EXPECT_FALSE(speech::Engine::instance().isRegistered());
            EXPECT_EQ(sp->editorMenu(), nullptr);
        }
    }
    // This looks at the user name left by the last row, so the refused name has to stay last in
    // the table.
    EXPECT_EQ(gCurrentUser->DragonUsername(), "*Create User:../evil") << "a refused name is not stored";
}

// Cancelling the audio check comes after the profile is made and the name stored. Both therefore
// remain, with the "*Create User:" prefix gone from the name, and a later set-up can open the
// profile.
TEST_F(SpeechRoad, CreateUserStoresTheBareNameAndAnUnfinishedAudioCheckStops)
{
    gCurrentUser->setDragonUsername("*Create User:Dr New");
    ui::setScriptedAnswers({"Cancel"});
    bool keep = false;
    EXPECT_EQ(setup(&keep), "Audio Setup has not been completed");
    EXPECT_TRUE(keep);
    EXPECT_EQ(gCurrentUser->DragonUsername(), "Dr New");
    EXPECT_TRUE(QFileInfo::exists(gSharedDir + "/Speech/Dr New/profile.ini"));
    EXPECT_TRUE(ui::transcript().first().contains("Speech Audio Check"));
}

// Esc on the audio check's first question, in its real box, ends the check
// before it listens: nothing is marked in the new profile, the set-up says
// the check was not completed and speech is off. Twice: the second set-up
// opens the profile the first one made.
TEST_F(SpeechRoad, EscOnTheAudioCheckEndsItWithNothingMarked)
{
    // Set once, outside the loop: the first round stores the bare name, so the second meets an
    // existing profile instead of a request for a new one.
    gCurrentUser->setDragonUsername("*Create User:Dr Esc");
    // With no scripted answers the box is really shown, which the Esc key needs.
    ui::clearScript();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The round before ended with speech switched off; without this the second set-up would
        // never reach the audio check.
        gDragonEnabled = true;
        ui::clearTranscript();
        ModalSteps steps;
        bool stayed = false;
        // Queued before setup(), because the call doesn't return while the box is open.
        steps.thenEscape(&stayed);
        bool keep = false;
        EXPECT_EQ(setup(&keep), "Audio Setup has not been completed");
        EXPECT_TRUE(keep);
        EXPECT_FALSE(stayed) << "Esc did not answer the box";
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join(", ").toStdString();
        ASSERT_EQ(ui::transcript().size(), 1) << ui::transcript().join("\n").toStdString();
        EXPECT_TRUE(ui::transcript()[0].startsWith("MsgBox.Information\tSpeech Audio Check\tThis check listens"));
        // Esc is recorded as the answer Cancel, the same as the button.
        EXPECT_TRUE(ui::transcript()[0].endsWith("\tCancel")) << ui::transcript()[0].toStdString();
        speech::Profile p;
        ASSERT_TRUE(speech::Profile::load(gSharedDir + "/Speech", "Dr Esc", p).ok());
        EXPECT_FALSE(p.setupDone());
        EXPECT_FALSE(p.calibrated());
        EXPECT_FALSE(gDragonEnabled);
        EXPECT_FALSE(speech::Engine::instance().isRegistered());
    }
}

TEST_F(SpeechRoad, AudioCheckAndReadingCompleteANewProfile)
{
    gCurrentUser->setDragonUsername("*Create User:Dr Fresh");
    // The check and the reading take their sound from this file, so it must be set before setup().
    const QString wav = speechtest::speakToFile(audio, "read.wav", {"Print Document"});
    ASSERT_TRUE(speech::Engine::instance().setInputFile(wav).ok());
    // Fifteen answers in all: these four, ten for the reading itself and one for its result. A
    // change in the number of questions has to be matched here.
    QStringList answers{"OK", "OK", "OK", "OK"};  // quiet, read, result, the greeting
    for (int i = 0; i < 10; ++i)
        answers << "OK";
    answers << "OK";  // the reading's result
    ui::setScriptedAnswers(answers);
    EXPECT_EQ(setup(), "Success") << ui::transcript().join("\n").toStdString();
    const QStringList t = ui::transcript();
    EXPECT_TRUE(t.join("\n").contains("The audio check is complete."));
    EXPECT_TRUE(t.join("\n").contains("This must the first time you've used this Dragon Naturally Speaking Speech "
                                      "Profile."));
    EXPECT_TRUE(t.last().contains("The reading is complete.")) << t.last().toStdString();
    speech::Profile p;
    ASSERT_TRUE(speech::Profile::load(gSharedDir + "/Speech", "Dr Fresh", p).ok());
    EXPECT_TRUE(p.setupDone());
    EXPECT_TRUE(p.calibrated());
    // The marks alone would not show that sound was used; the stored mean and the first prompt's
    // recording do.
    EXPECT_FALSE(p.cepstralMean().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(p.recordingsFolder() + "/prompt01.wav"));
}

TEST_F(SpeechRoad, EngineFailureSwitchesSpeechOff)
{
    // With a ready profile the only thing wrong is the model folder, so the failure comes from the
    // engine and not from the user's profile.
    ASSERT_NO_FATAL_FAILURE(readyProfile());
    QDir(env->dir.path()).mkpath("nomodel");
    platform::settings::machinePut("Scrivana", "SpeechModelDirectory", env->dir.path() + "/nomodel");
    bool keep = true;
    EXPECT_EQ(setup(&keep), "Dragon Naturally Speaking is not properly installed.");
    // Unlike the missing or unfinished profile cases, an engine that cannot start gives false here
    // and speech is switched off.
    EXPECT_FALSE(keep);
    EXPECT_FALSE(gDragonEnabled);
    EXPECT_EQ(gSpeechStartupMessage, "Dragon Naturally Speaking is not properly installed.");
    EXPECT_TRUE(env->errLog().contains("frmEditor.SetupDragon:Dragon was turned on, but failed. (-2147220986)"));
}

TEST_F(SpeechRoad, SpeechOffReleasesAndSetUpTwiceDoesNotDoubleTheMenus)
{
    ASSERT_NO_FATAL_FAILURE(readyProfile());
    // An earlier run's menu still holds the first name.
    auto stale = speech::VoiceMenu::create("Scrivana", "1Editor Menu", 1033, "", 1);
    ASSERT_EQ(setup(), "Success");
    // The number in front is raised when the name is already held: with "1Editor Menu" taken by
    // the stale menu, this one becomes 2.
    EXPECT_EQ(sp->editorMenu()->name(), "2Editor Menu");
    stale.reset();
    ASSERT_EQ(setup(), "Success");
    // After two set-ups there are still three menus, and the editor menu has three items rather
    // than six: the second set-up replaces the first one's menus.
    EXPECT_EQ(speech::Engine::instance().menus().size(), 3);
    EXPECT_EQ(sp->editorMenu()->items().size(), 3);

    // Ctrl+/ and the voice command toggle the microphone.
    const QString wav = speechtest::speakToFile(audio, "long.wav", {"Print Document", "Print Document"});
    ASSERT_TRUE(speech::Engine::instance().setInputFile(wav).ok());
    sp->MicrophoneStatus_Toggle();
    EXPECT_EQ(sp->DgnMicBtn1->MicState(), 2);
    sp->MicrophoneStatus_Toggle();
    EXPECT_EQ(sp->DgnMicBtn1->MicState(), 1);

    // With speech off, the same set-up call takes everything down. "Success" then means that the
    // engine was released, not that speech is running.
    gDragonEnabled = false;
    bool keep = false;
    EXPECT_EQ(sp->setupDragon(keep), "Success");
    EXPECT_FALSE(speech::Engine::instance().isRegistered());
    EXPECT_TRUE(speech::Engine::instance().menus().isEmpty());
    EXPECT_FALSE(sp->DgnMicBtn1->isVisibleTo(window.get()));
    EXPECT_TRUE(sp->numbersColumnHidden());
    sp->MicrophoneStatus_Toggle();
    EXPECT_EQ(sp->DgnMicBtn1->MicState(), 1) << "with speech off the toggle does nothing";
}

TEST_F(SpeechRoad, NoCommandsInTheDatabaseIsShownAndSetUpGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(readyProfile());
    // An empty table is a successful query with no rows. Set-up reports it and still succeeds; the
    // message box and the log word it differently.
    ASSERT_TRUE(env->cn->execute("delete from VcCmds"));
    EXPECT_EQ(setup(), "Success");
    EXPECT_TRUE(ui::transcript().join("\n").contains(
        "Error in Form Editor.SetupDragon(): No Voice Commands found in Database."));
    EXPECT_TRUE(env->errLog().contains("Error in Form Editor.SetupDragon(): no data found in table VcCmds."));
}

// Commands that cannot be read are said once, by the query class, and never
// as commands missing from the database; set-up goes on with no command offered.
TEST_F(SpeechRoad, CommandsThatCannotBeReadAreSaidOnceAndNotAsNone)
{
    ASSERT_NO_FATAL_FAILURE(readyProfile());
    // With the table renamed the query itself fails, unlike the emptied table in the test above.
    ASSERT_TRUE(env->cn->execute("alter table VcCmds rename to VcCmdsAway"));
    ui::clearTranscript();
    EXPECT_EQ(setup(), "Success");
    const QStringList said = ui::transcript();
    // One message only: the query class has already told the user, so set-up must not add its own.
    EXPECT_EQ(said.size(), 1) << said.join("\n").toStdString();
    EXPECT_FALSE(said.join("\n").contains("No Voice Commands found")) << said.join("\n").toStdString();
    EXPECT_TRUE(sp->editorMenu()->items().isEmpty());
}

TEST_F(SpeechRoad, StartUpProbeStoresFalseOnlyWhenTheRecogniserCannotLoad)
{
    // Stored as "True" first, so that the first half can show the setting untouched and the second
    // half shows a real change to "False".
    SaveSetting("scrivmain.exe", "Startup", "Enable_Dragon_Speech", "True");
    frmDragonPreload::setProbe({});
    frmDragonPreload::instance();
    EXPECT_TRUE(gDragonReady);
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "Enable_Dragon_Speech"), "True");
    // The first form is unloaded and pending events are run, so that the next instance() probes
    // again instead of keeping the first result.
    frmDragonPreload::unload();
    QCoreApplication::processEvents();

    QDir(env->dir.path()).mkpath("empty");
    // The folder exists but holds no model, so the recogniser cannot load.
    platform::settings::machinePut("Scrivana", "SpeechModelDirectory", env->dir.path() + "/empty");
    frmDragonPreload::instance();
    EXPECT_FALSE(gDragonReady);
    EXPECT_FALSE(gDragonEnabled);
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "Enable_Dragon_Speech"), "False");
    frmDragonPreload::unload();
}

}  // namespace
