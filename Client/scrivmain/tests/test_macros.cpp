// Macro playback, the Macros menu and buttons, and the keys and names of the
// command tables, on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QPushButton>
#include <stdexcept>

#include "VoiceTestEnv.h"
#include "voice/CommandTables.h"
#include "voice/MacroPlayer.h"

using dbtest::Kind;

namespace {

// Plays macros against a fake shell, with small procedures that note their run in "ran". The
// player gets the window as its parent and goes with it, so it must not be deleted separately.
// Starting a macro just starts the timer; the tests call timMacro_Timer themselves and need no
// event loop.
class Macros : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<recordsdb::Env> env;
    voicetest::FakeShell shell;
    std::unique_ptr<QWidget> window;
    MacroPlayer* player = nullptr;
    // What the steps did, in order: one entry per procedure run or template load. A test that
    // plays several independent macros clears it between them.
    QStringList ran;

    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<recordsdb::Env>(GetParam());
        ASSERT_NO_FATAL_FAILURE(env->tables({"ProgUtils", "UserDB", "VcCmds", "cmdMacros"}));
        gCurrentUser->setSpecialty("FamilyPractice");
        shell.install();
        window = std::make_unique<QWidget>();
        player = new MacroPlayer(window.get());
        CommandRegistry& r = CommandRegistry::instance();
        // The registry is a single shared instance, so procedures left by another test are removed
        // before these are added.
        r.clear();
        r.add("ID_STEP_A", [this] { ran << "A"; });
        r.add("ID_STEP_B", [this] { ran << "B"; });
        r.add("ID_BOOM", [] { throw std::runtime_error("the printer is gone"); });
        // If the nested call were not turned away, the steps would begin again inside this one,
        // and "ran" would hold more than one "tick".
        r.add("ID_TICK", [this] {
            ran << "tick";
            player->timMacro_Timer();  // a tick that arrives while the macro plays
        });
        auto* cn = env->cn.get();
        using voicetest::addCommand;
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 2, "ID_STEP_A", "Step A", "system", "n/a", QVariant()));
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 3, "ID_STEP_B", "Patient's Note", "document", "n/a", "FamilyPractice"));
        // Runs the same procedure as "Patient's Note", but from another library. If playback
        // matched it by mistake, an unexpected "B" would show up in "ran".
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 4, "ID_STEP_B", "Heart Only", "document", "n/a", "Cardiology"));
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 5, "ID_TMPLT_Annual", "Get Annual", "template",
                                           "Annual/Templates/tmplt", "FamilyPractice"));
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 6, "ID_BOOM", "Boom", "system", "n/a", QVariant()));
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 7, "ID_TMPLT_Refused", "Get Refused", "template",
                                           "Refused/Templates/tmplt", "FamilyPractice"));
        // In the command table but not in the registry, so the text is found and the procedure is
        // not.
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 8, "ID_NO_SUCH_PROC", "Ghost", "system", "n/a", QVariant()));
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 9, "ID_TICK", "Tick", "system", "n/a", QVariant()));
        // The file information has two parts where a loadable step needs three, as in
        // "Annual/Templates/tmplt".
        ASSERT_NO_FATAL_FAILURE(addCommand(cn, 10, "ID_INSERT_X", "Get Broken", "insert", "X/Insertables", "FamilyPractice"));
        // The loader refuses one template, as it does without a patient, and stops playback.
        editorShellHooks().ID_LOADFILE_VCMD = [this](const QString& a, const QString& b, const QString& c) {
            // The three arguments are the parts of the file information between the slashes, so
            // the Annual template is noted as "load Annual|Templates|tmplt".
            ran << "load " + a + "|" + b + "|" + c;
            if (a == "Refused")
                editorShellHooks().stopMacro();
        };
    }
    void TearDown() override
    {
        // The registered procedures hold this fixture and its player, so they go first, then the
        // window with the player, and the database environment last.
        CommandRegistry::instance().clear();
        window.reset();
        env.reset();
    }
};

// Each case is one macro whose steps are command texts separated by slashes. A step that cannot be
// found, or whose procedure is not registered, is passed over and the next one runs; an exception,
// broken file information or a stop from the loader ends the macro. A macro of another library
// does not run at all, while the library "All" fits any user.
TEST_P(Macros, PlaybackRunsEachStepByItsText)
{
    struct Case {
        const char* name;
        const char* procList;
        const char* macroLibrary;
        QStringList ran;
        const char* box;  // part of the one box shown; empty: none
        const char* log;  // part of ERR.txt; empty: nothing checked
    } cases[] = {
        {"one step", "Step A", "FamilyPractice", {"A"}, "", ""},
        {"empty list", "", "FamilyPractice", {}, "", ""},
        {"apostrophe", "Patient's Note/Step A", "FamilyPractice", {"B", "A"}, "", ""},
        {"missing step goes on", "Nope/Step A", "FamilyPractice", {"A"},
         "The requested command - Nope - cannot be found in the commands database.",
         "unable to find command Nope."},
        {"step of another library", "Heart Only/Step A", "FamilyPractice", {"A"},
         "The requested command - Heart Only - cannot be found", ""},
        {"macro of another library", "Step A", "Cardiology", {},
         "This macro belongs to the Cardiology Specialty Library, but you currently have the FamilyPractice Library "
         "loaded.",
         ""},
        {"library All", "Step A", "All", {"A"}, "", ""},
        {"template step", "Get Annual/Step A", "FamilyPractice", {"load Annual|Templates|tmplt", "A"}, "", ""},
        {"stop flag", "Get Refused/Step A", "FamilyPractice", {"load Refused|Templates|tmplt"}, "", ""},
        {"failing step", "Boom/Step A", "FamilyPractice", {}, "the printer is gone", "the printer is gone"},
        {"broken file information", "Get Broken/Step A", "FamilyPractice", {}, "does not have three parts", ""},
        {"unknown procedure", "Ghost/Step A", "FamilyPractice", {"A"}, "", "ID_NO_SUCH_PROC"},
        {"re-entrant tick", "Tick/Step A", "FamilyPractice", {"tick", "A"}, "", ""},
    };
    // Raised before use, so the first macro is 101 with the text "M101". Macros of earlier cases
    // stay in the table, hence the new key each time.
    long id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        shell.calls.clear();
        ui::clearTranscript();
        ASSERT_NO_FATAL_FAILURE(voicetest::addMacro(env->cn.get(), ++id, "ID_MACRO_1", QString("M%1").arg(id),
                                                    c.procList, true, c.macroLibrary));
        player->vRunMacroMenuItem(QString::number(id));
        EXPECT_TRUE(player->timMacro.isActive());
        // Calls the timer's handler directly, so the whole macro has been played when it returns.
        player->timMacro_Timer();
        EXPECT_EQ(ran, c.ran);
        const QStringList boxes = ui::transcript();
        if (QString(c.box).isEmpty()) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
        } else {
            // Fatal, because first() on an empty list must not be reached.
            ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
            EXPECT_TRUE(boxes.first().contains(c.box)) << boxes.first().toStdString();
        }
        if (!QString(c.log).isEmpty())
            EXPECT_TRUE(env->errLog().contains(c.log)) << env->errLog().toStdString();
        // Every way out leaves playback idle.
        EXPECT_FALSE(player->timMacro.isActive());
        EXPECT_FALSE(player->busy);
        EXPECT_FALSE(player->playing());
        EXPECT_FALSE(shell.programmatic);
    }
}

TEST_P(Macros, EmptyListOnlySetsAndClearsTheProgrammaticFlag)
{
    ASSERT_NO_FATAL_FAILURE(voicetest::addMacro(env->cn.get(), 1, "ID_MACRO_1", "Nothing", "", true, "FamilyPractice"));
    player->vRunMacroMenuItem("1");
    player->timMacro_Timer();
    // One pair although there is no step: the flag is raised and lowered for the playback as a
    // whole, not by its steps.
    EXPECT_EQ(shell.matching("programmatic"), QStringList({"programmatic 1", "programmatic 0"}));
}

TEST_P(Macros, MacroStartedDuringPlaybackPlaysAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(voicetest::addMacro(env->cn.get(), 1, "ID_MACRO_1", "First", "Step A", true, "FamilyPractice"));
    ASSERT_NO_FATAL_FAILURE(voicetest::addMacro(env->cn.get(), 2, "ID_MACRO_2", "Second", "Patient's Note", true, "FamilyPractice"));
    // Takes the place of the fixture's ID_STEP_A, so that the step asks for macro 2 while macro 1
    // is still playing.
    CommandRegistry::instance().add("ID_STEP_A", [this] {
        ran << "A";
        player->vRunMacroMenuItem("2");
    });
    player->vRunMacroMenuItem("1");
    player->timMacro_Timer();
    // "B" is not there yet: the second macro is not played inside the first.
    EXPECT_EQ(ran, QStringList({"A"}));
    EXPECT_TRUE(player->timMacro.isActive()) << "the second macro waits for its tick";
    // The request has already set macroID to 2, so the end of macro 1 must neither reset it nor
    // stop the timer, or the second macro would be lost.
    EXPECT_EQ(player->macroID, 2);
    player->timMacro_Timer();
    EXPECT_EQ(ran, QStringList({"A", "B"}));
    EXPECT_FALSE(player->timMacro.isActive());
}

// The id is not refused when the macro is started; the box and the log entry, which names
// timMacro_Timer, come from the tick.
TEST_P(Macros, UnknownMacroShowsItsBox)
{
    player->vRunMacroMenuItem("77");
    player->timMacro_Timer();
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript().first().contains(
        "Unable to run macro.  Macro Information is not found in the database."));
    EXPECT_TRUE(env->errLog().contains("Error in Form Editor.timMacro_Timer: no data found in table VcCmds"));
}

// The menu lists the four macros of the user's library and leaves out those of "All" and of
// Cardiology. Buttons are fewer still: Beta's flag is null, so it has a menu entry but no button.
TEST_P(Macros, MenuAndButtonsFollowTheLibrary)
{
    auto* cn = env->cn.get();
    using voicetest::addMacro;
    ASSERT_NO_FATAL_FAILURE(addMacro(cn, 1, "ID_MACRO_1", "Alpha", "Step A", true, "FamilyPractice", "a"));
    ASSERT_NO_FATAL_FAILURE(addMacro(cn, 2, "ID_MACRO_2", "Beta", "Step A", QVariant(), "FamilyPractice", "b"));
    ASSERT_NO_FATAL_FAILURE(addMacro(cn, 3, "ID_MACRO_3", "Gamma", "Step A", true, "FamilyPractice", "c"));
    ASSERT_NO_FATAL_FAILURE(addMacro(cn, 4, "ID_MACRO_4", "Delta", "Step A", true, "FamilyPractice", "d"));
    ASSERT_NO_FATAL_FAILURE(addMacro(cn, 5, "ID_MACRO_5", "Everywhere", "Step A", true, "All", "e"));
    ASSERT_NO_FATAL_FAILURE(addMacro(cn, 6, "ID_MACRO_6", "Heart", "Step A", true, "Cardiology", "f"));
    player->vLoadMacros();
    EXPECT_EQ(shell.matching("macroAdd"),
              QStringList({"macroAdd Alpha|1|FamilyPractice|a", "macroAdd Beta|2|FamilyPractice|b",
                           "macroAdd Gamma|3|FamilyPractice|c", "macroAdd Delta|4|FamilyPractice|d"}));
    EXPECT_TRUE(shell.calls.contains("macroMenu 1"));
    ASSERT_EQ(player->cmdRunMacro.size(), 3);
    const int h = player->cmdRunMacro.at(0)->height();
    const QStringList captions{"Alpha", "Gamma", "Delta"};
    for (int k = 0; k < 3; ++k) {
        QPushButton* b = player->cmdRunMacro.at(k);
        EXPECT_EQ(b->text(), captions.at(k));
        // Picks one letter of "acd" per button, the descriptions of Alpha, Gamma and Delta.
        EXPECT_EQ(b->toolTip(), "Execute macro: " + QString("acd").mid(k, 1));
        // The layout is reckoned in units of 15 to the pixel. With a button height of 30 pixels a
        // step is 30 * 15 + 100 = 550 units, so the buttons lie at 270 / 15 = 18, 820 / 15 = 55
        // and 1370 / 15 = 91 pixels after rounding.
        EXPECT_EQ(b->y(), qRound(((h * 15.0 + 100) * k + 270) / 15.0));
        // isHidden() and not isVisible(), because the window is never shown and its children would
        // count as invisible whatever their own state.
        EXPECT_FALSE(b->isHidden());
    }
    EXPECT_FALSE(player->fraMacros->isHidden());
    // The same step for three buttons plus 420 units: with a height of 30 pixels, (550 * 3 + 420)
    // / 15 = 138.
    EXPECT_EQ(player->fraMacros->height(), qRound(((h * 15.0 + 100) * 3 + 420) / 15.0));
    // A click plays the button's macro.
    player->cmdRunMacro.at(1)->click();
    EXPECT_EQ(player->macroID, 3);
    // Drops the playback the click asked for, so that it is not pending while the library changes.
    player->timMacro.stop();

    // A library without macros: menu off, frame hidden, extra buttons gone.
    shell.calls.clear();
    gCurrentUser->setSpecialty("Dermatology");
    player->ChangedSpecialty();
    EXPECT_TRUE(shell.calls.contains("macroMenu 0"));
    EXPECT_TRUE(shell.calls.contains("vLoadCommandsMenu"));
    EXPECT_TRUE(player->fraMacros->isHidden());
    // One button stays in the list, out of sight in the hidden frame, so a library without macros
    // leaves a size of 1 and not 0.
    EXPECT_EQ(player->cmdRunMacro.size(), 1);
}

TEST_P(Macros, KeysAndNamesOfNewRows)
{
    auto* cn = env->cn.get();
    commandtables::KeyRead how;
    // Removes the fixture's commands, since the first key of an empty table is wanted: 2 for
    // VcCmds, but 1 for cmdMacros.
    ASSERT_TRUE(cn->execute("delete from VcCmds"));
    EXPECT_EQ(commandtables::nextVCmdReferenceID(cn, &how), 2);
    EXPECT_EQ(how, commandtables::KeyRead::Empty);
    EXPECT_EQ(commandtables::nextMacroReferenceID(cn, &how), 1);
    bool readable = false;
    EXPECT_EQ(commandtables::nextMacroName(cn, &readable), "ID_MACRO_1");
    EXPECT_TRUE(readable);
    ASSERT_NO_FATAL_FAILURE(voicetest::addMacro(cn, 40, "ID_MACRO_3", "X", "", false, "FamilyPractice"));
    ASSERT_NO_FATAL_FAILURE(voicetest::addMacro(cn, 7, "ID_MACRO_10", "A", "", false, "FamilyPractice"));
    ASSERT_NO_FATAL_FAILURE(voicetest::addMacro(cn, 8, "odd", "B", "", false, "FamilyPractice"));
    // The highest number in the names counts, so 3 and 10 give 11; compared as text, 3 would come
    // out above 10. "odd" has no number and does not disturb this. The key is found separately:
    // the highest one is 40, so the next is 41.
    EXPECT_EQ(commandtables::nextMacroName(cn), "ID_MACRO_11");
    EXPECT_EQ(commandtables::nextMacroReferenceID(cn), 41);
    struct Name {
        const char* procName;
        int number;
    } names[] = {{"ID_MACRO_7", 7}, {"ID_MACRO", 0}, {"ID_MACRO_x", 0}, {"A_B_12_C", 12}, {"", 0}};
    // The number is the part after the second underscore, so "A_B_12_C" gives 12. A missing part
    // or one that is not a number gives 0.
    for (const Name& n : names)
        EXPECT_EQ(commandtables::macroNameNumber(n.procName), n.number) << n.procName;
    // A key taken between the read and the insert is taken again.
    long key = 0;
    QString error;
    int reads = 0;
    // The columns start with the key, but the values do not include it, as it comes from the
    // function passed in. The first read returns 40, which macro "X" already has, so that insert
    // is refused; the second read gives 41 and succeeds.
    ASSERT_TRUE(commandtables::insertWithNewKey(
        cn, "cmdMacros", {"referenceID", "VCmd", "specialty"}, {QString("New"), QString("FamilyPractice")},
        [&](bool* ok) {
            *ok = true;
            return ++reads == 1 ? 40L : commandtables::nextMacroReferenceID(cn);
        },
        &key, &error))
        << error.toStdString();
    EXPECT_EQ(key, 41);
    EXPECT_EQ(reads, 2);
}

INSTANTIATE_TEST_SUITE_P(Db, Macros, RECORDSDB_PARAMS);

}  // namespace
