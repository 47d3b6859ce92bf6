#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "BuildPaths.h"
#include "FileDialogUser.h"
#include "ModalSteps.h"
#include "PasteRoad.h"
#include "TypedText.h"
#include "ui.h"

namespace {
int argc = 1;
char arg0[] = "test_ui";
char* argv[] = {arg0, nullptr};
QApplication& app()
{
    // Never destroyed: Qt SQL's own statics are gone by the time exit handlers run.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

QStringList readLines(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QStringList l = QString::fromUtf8(f.readAll()).split('\n');
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}
}  // namespace

TEST(UiScript, MessageBoxesTakeScriptedAnswersThenDefaults)
{
    app();
    ui::setApplicationTitle("Scrivana");
    ui::setScriptedAnswers({"No", "retry"});
    EXPECT_EQ(ui::MsgBox("Exit?", ui::YesNo + ui::Question), ui::No);
    EXPECT_EQ(ui::MsgBox("Again?", ui::RetryCancel, "File already exists"), ui::Retry);
    // Answers have run out: default button, first or the one the style names.
    EXPECT_EQ(ui::MsgBox("Sure?", ui::YesNo + ui::DefaultButton2), ui::No);
    EXPECT_EQ(ui::MsgBox("Plain"), ui::OK);
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 4);
    EXPECT_EQ(t[0], "MsgBox.Question\tScrivana\tExit?\tYes|No\tNo");
    EXPECT_EQ(t[1], "MsgBox\tFile already exists\tAgain?\tRetry|Cancel\tRetry");
    EXPECT_EQ(t[2], "MsgBox\tScrivana\tSure?\tYes|No\tNo");
}

// Esc in a real box answers with its Cancel, else its No, else the OK of a
// box that only informs; a box whose every answer is a step (Abort, Retry,
// Ignore) takes no answer from Esc and waits for one. The key goes where the
// box's focus is, as a keyboard delivers it.
TEST(UiBoxes, EscAnswersWithCancelOrNoAndNeverAStep)
{
    app();
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    const struct {
        int style;
        int answer;
        const char* caption;
    } cases[] = {
        {ui::OKCancel | ui::Exclamation | ui::DefaultButton1, ui::Cancel, "Cancel"},
        {ui::YesNoCancel | ui::Question, ui::Cancel, "Cancel"},
        {ui::YesNoCancel | ui::Question | ui::MsgBoxHelpButton, ui::Cancel, "Cancel"},
        {ui::YesNo | ui::Question, ui::No, "No"},
        {ui::YesNo | ui::Question | ui::MsgBoxHelpButton, ui::No, "No"},
        {ui::RetryCancel, ui::Cancel, "Cancel"},
        {ui::OKOnly | ui::Information, ui::OK, "OK"},
        {ui::OKOnly | ui::MsgBoxHelpButton, ui::OK, "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        ui::clearTranscript();
        ModalSteps steps;
        bool stayed = false;
        steps.thenEscape(&stayed);
        EXPECT_EQ(ui::MsgBox("Go on?", c.style, "Question"), c.answer);
        EXPECT_FALSE(stayed);
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join(", ").toStdString();
        ASSERT_EQ(ui::transcript().size(), 1);
        EXPECT_TRUE(ui::transcript()[0].endsWith(QString("\t") + c.caption)) << ui::transcript()[0].toStdString();
    }
    ModalSteps steps;
    bool stayed = false;
    steps.then([&](QWidget* box) {
        stayed = !ModalSteps::escape(box);
        EXPECT_TRUE(ModalSteps::click(box, "Retry"));
    });
    EXPECT_EQ(ui::MsgBox("The disk is not ready.", ui::AbortRetryIgnore), ui::Retry);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(steps.extra.isEmpty());
}

// What is pasted into an input box, or into a password box, keeps to what
// keys type there: a spreadsheet cell's tab and line break, Esc and Del
// pasted with the words never reach the box, by any way of pasting (Ctrl+V,
// Shift+Insert, the box's own menu, a drop); the answer is what the box
// shows. Twice in one session, each box taking another way the second time,
// answered by Enter and by a click on OK.
TEST(UiBoxes, AValuePastedIntoAnInputBoxIsTyped)
{
    using pasteroad::Way;
    app();
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    const QString controls = QString::fromUtf8("\t\r\n\x1b\x7f\u0085");
    const Way ways[] = {Way::CtrlV, Way::Menu, Way::ShiftInsert, Way::Drop};
    for (int round = 0; round < 2; ++round) {
        for (const bool masked : {false, true}) {
            const Way way = ways[(2 * round + (masked ? 1 : 0)) % 4];
            SCOPED_TRACE(std::string(masked ? "password box" : "input box") + " by " + pasteroad::nameOf(way) +
                         ", round " + std::to_string(round));
            const QString words = masked ? "Pass word " + QString::number(round) : "Knee pain " + QString::number(round);
            QString shown;
            ModalSteps steps;
            steps.then([&](QWidget* box) {
                auto* edit = box->findChild<QLineEdit*>();
                ASSERT_TRUE(edit);
                EXPECT_EQ(edit->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
                edit->clear();
                ASSERT_TRUE(pasteroad::paste(edit, controls + words.left(4) + controls + words.mid(4) + controls, way));
                shown = edit->text();
                if (round == 0)
                    QTest::keyClick(edit, Qt::Key_Return);
                else
                    EXPECT_TRUE(ModalSteps::click(box, "OK"));
            });
            bool cancelled = true;
            const QString answer = masked ? ui::PasswordBox("Password:", "Log on", &cancelled)
                                          : ui::InputBox("What is the new item?", QString(), QString(), &cancelled);
            EXPECT_EQ(steps.pending(), 0);
            EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join(", ").toStdString();
            EXPECT_FALSE(cancelled);
            EXPECT_EQ(shown, words);
            EXPECT_EQ(answer, words);
        }
    }
}

// A question that comes up at a key while the user types: the keys typed on
// after it showed (a space, Enter, the letters of its answers) never answer
// it; once they have paused, a key answers it, Enter with the default the
// style names. A click answers at once, and a scripted answer as in any box.
TEST(UiBoxes, AQuestionAskedWhileTypingTakesNoKeyUntilTheKeysPause)
{
    app();
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    const int style = ui::YesNo + ui::Question + ui::DefaultButton2 + ui::KeysAfterTypingPause;
    const auto key = [](QMessageBox* box, Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && box->isAncestorOf(focus) ? focus : box, k, mods);
    };
    const struct Case {
        const char* what;
        QString typed;
        int waitMs;  // after the last key typed, before the answer
        std::function<void(QMessageBox*)> answer;
        int result;
    } cases[] = {
        {"Enter once the keys paused", "y yes\r n\r ok ", ui::kTypingPauseMs + 300,
         [&](QMessageBox* box) { key(box, Qt::Key_Return); }, ui::No},
        {"the other button by the keys once they paused", "yes \r yes \r", ui::kTypingPauseMs + 300,
         [&](QMessageBox* box) {
             key(box, Qt::Key_Backtab, Qt::ShiftModifier);
             key(box, Qt::Key_Space);
         },
         ui::Yes},
        {"a click before the keys paused", "yes yes", 0, [](QMessageBox* box) { ModalSteps::click(box, "Yes"); },
         ui::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 2; ++round) {
            ui::clearTranscript();
            bool upAfterTyping = false;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_TRUE(box);
                typedtext::typeAtPace(c.typed, 40, [&, box] {
                    upAfterTyping = box->isVisible();
                    QTimer::singleShot(c.waitMs, box, [&, box] { c.answer(box); });
                });
            });
            EXPECT_EQ(ui::MsgBox("Would you like to override the lock?", style, "Document is already locked"),
                      c.result);
            EXPECT_TRUE(upAfterTyping || c.waitMs == 0);
            ASSERT_EQ(ui::transcript().size(), 1);
            EXPECT_TRUE(ui::transcript()[0].endsWith(c.result == ui::Yes ? "\tYes" : "\tNo"));
            // Nothing typed is left over for the next box.
            QTest::qWait(100);
        }
    }
    ui::setScriptedAnswers({"Yes"});
    EXPECT_EQ(ui::MsgBox("Would you like to override the lock?", style), ui::Yes);
    EXPECT_EQ(ui::MsgBox("Would you like to override the lock?", style), ui::No);
    ui::clearScript();
}

// A box that comes up between two keys of a typist, into a line edit: the
// keys typed on while it waits for the pause reach neither it nor the edit;
// once it is answered (a click), handBackHeldKeys() gives them to the edit in
// their order, after the keys typed before it. Without that call they are
// dropped. Twice each.
TEST(UiBoxes, KeysHeldByABoxShownWhileTypingGoOnOnlyWhenHandedBack)
{
    app();
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    QLineEdit edit;
    edit.show();
    for (const bool handBack : {true, false, true, false}) {
        SCOPED_TRACE(handBack);
        edit.clear();
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
        bool typed = false, shown = false;
        QString whileUp;
        typedtext::typeAtPace("before", 40, [&] {
            QTimer::singleShot(0, [&] {
                typedtext::typeAtPace(" and after, yes \r", 40, [&] {
                    whileUp = edit.text();
                    QTimer::singleShot(0, [&] {
                        typed = true;
                        ModalSteps::click(QApplication::activeModalWidget(), "OK");
                    });
                });
            });
            shown = true;
            ui::MsgBox("The document has changed.", ui::OKOnly + ui::KeysAfterTypingPause);
            if (handBack)
                ui::handBackHeldKeys();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return typed && shown; }, 10000));
        QTest::qWait(100);
        EXPECT_EQ(whileUp, "before");
        EXPECT_EQ(edit.text(), handBack ? QString("before and after, yes ") : QString("before"));
    }
}

// A notice that comes up in a pause of the typing (the document changed
// elsewhere) takes none of the keys typed after it, however long the pause:
// letters, spaces and line breaks wait for it and reach the text in their
// order once it is answered; a line break that ends a run of keys is typed,
// not an answer. Enter, a space or Esc pressed on its own once the typing has
// stopped answers it, and reaches nothing; so does a click.
TEST(UiBoxes, ANoticeShownInAPauseTakesNoTypedKeyWhateverThePause)
{
    app();
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    QPlainTextEdit edit;
    edit.show();
    const auto key = [](Qt::Key k) { return [k](QMessageBox*) { QTest::keyClick(typedtext::keyboardTarget(), k); }; };
    const struct Case {
        const char* what;
        int pauseMs;
        QString typed;
        std::function<void(QMessageBox*)> answer;
        QString text;
    } cases[] = {
        {"Enter on its own, after 1 s", 1000, "def ghi\rjkl", key(Qt::Key_Return), "abcdef ghi\njkl"},
        {"a space on its own after a run ending in Enter, after 2 s", 2000, " def\r", key(Qt::Key_Space),
         "abc def\n"},
        {"Esc on its own, after 1 s", 1000, "d e", key(Qt::Key_Escape), "abcd e"},
        {"a click, after 1 s", 1000, " def", [](QMessageBox* box) { ModalSteps::click(box, "OK"); }, "abc def"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit.clear();
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
        bool answered = false, upAfterTyping = false;
        int result = 0;
        typedtext::typeAtPace("abc", 40, [&] {
            QTimer::singleShot(c.pauseMs, [&] {
                typedtext::typeAtPace(c.typed, 40, [&] {
                    QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    upAfterTyping = box != nullptr;
                    QTimer::singleShot(ui::kTypingPauseMs + 300, [&, box] {
                        if (box)
                            c.answer(box);
                    });
                });
            });
            result = ui::MsgBox("The document has changed.",
                                ui::OKOnly + ui::KeysAfterTypingPause + ui::ShownInTypingPause);
            ui::handBackHeldKeys();
            answered = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 15000));
        QTest::qWait(100);
        EXPECT_TRUE(upAfterTyping);
        EXPECT_EQ(result, ui::OK);
        EXPECT_EQ(edit.toPlainText().toStdString(), c.text.toStdString());
    }
}

TEST(UiScript, TranscriptAndAnswerFilesEscapeTabsAndLineBreaks)
{
    app();
    QTemporaryDir dir;
    const QString answers = dir.path() + "/answers.txt";
    const QString transcript = dir.path() + "/transcript.txt";
    QFile f(answers);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Yes\n/tmp/some file.txt\n<Cancel>\ntyped text\nsecret pw\n");
    f.close();
    qputenv("SCRIVANA_UI_ANSWERS", answers.toUtf8());
    qputenv("SCRIVANA_UI_TRANSCRIPT", transcript.toUtf8());
    ui::clearScript();

    EXPECT_EQ(ui::MsgBox("Line one\nLine\ttwo", ui::YesNo, "T"), ui::Yes);
    EXPECT_EQ(ui::GetOpenFileName("Browse", "/tmp", "KZV1.MDW (KZV Database Security File)|KZV1.MDW"),
              "/tmp/some file.txt");
    bool cancelled = false;
    EXPECT_EQ(ui::InputBox("Name?", "T", "x", &cancelled), "");
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(ui::InputBox("Name?", "T", "x", &cancelled), "typed text");
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(ui::PasswordBox("Password?", "T", &cancelled), "secret pw");
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(ui::GetSaveFileName("Save", "/tmp", "Text|*.txt"), "");  // answers ran out: cancelled

    const QStringList lines = readLines(transcript);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "MsgBox\tT\tLine one\\nLine\\ttwo\tYes|No\tYes");
    EXPECT_TRUE(lines[1].startsWith("OpenFile\tBrowse\t"));
    EXPECT_TRUE(lines[1].endsWith("\t/tmp/some file.txt"));
    EXPECT_EQ(lines[2], "InputBox\tT\tName?\tOK|Cancel\t<Cancel>");
    EXPECT_EQ(lines[4], "PasswordBox\tT\tPassword?\tOK|Cancel\t<hidden>");
    EXPECT_TRUE(lines[5].endsWith("\t<Cancel>"));
    qunsetenv("SCRIVANA_UI_ANSWERS");
    qunsetenv("SCRIVANA_UI_TRANSCRIPT");
}

TEST(UiOpen, ExecutablesAndScriptsAreRefused)
{
    app();
    QTemporaryDir dir;
    const QString script = dir.path() + "/run.sh";
    const QString doc = dir.path() + "/letter.pdf";
    for (const QString& p : {script, doc}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QFile::setPermissions(doc, QFile::ReadOwner | QFile::WriteOwner);
    ui::setScriptedAnswers({});
    QString err;
    EXPECT_FALSE(ui::OpenDocument(script, &err));
    EXPECT_TRUE(err.contains("not opened"));
    EXPECT_FALSE(ui::OpenDocument(dir.path() + "/missing.pdf", &err));
    EXPECT_TRUE(ui::OpenDocument(doc, &err));
}

TEST(UiScript, PageSetupAnswersChangeOnlyWhatTheyName)
{
    app();
    struct Case {
        const char* answer;
        bool ok;
        const char* chosen;
    } cases[] = {
        {"OK", true, "paper=Letter;left=1440;top=1440;right=1440;bottom=1440"},
        {"paper=legal;bottom=720", true, "paper=Legal;left=1440;top=1440;right=1440;bottom=720"},
        // A paper that is not offered and a negative margin are ignored.
        {"paper=A3;left=-5;top=360", true, "paper=Letter;left=1440;top=360;right=1440;bottom=1440"},
        {"<Cancel>", false, "paper=Letter;left=1440;top=1440;right=1440;bottom=1440"},
    };
    for (const Case& c : cases) {
        ui::clearTranscript();
        ui::setScriptedAnswers({c.answer});
        ui::PageSetupSettings s;
        s.papers = {QPageSize::Letter, QPageSize::Legal, QPageSize::A4};
        EXPECT_EQ(ui::PageSetupDialog(s, "Paper"), c.ok) << c.answer;
        EXPECT_EQ(ui::describePageSetup(s), c.chosen) << c.answer;
        const QStringList t = ui::transcript();
        ASSERT_EQ(t.size(), 1);
        EXPECT_EQ(t[0], QString("PageSetup\tPaper\tpaper=Letter;left=1440;top=1440;right=1440;bottom=1440\tOK|Cancel\t") +
                            (c.ok ? c.chosen : "<Cancel>"));
    }
    ui::clearScript();
}

TEST(UiScript, FontWithColourTakesBothOrNeither)
{
    app();
    QFont start("DejaVu Sans", 10);
    const struct {
        const char* answer;
        bool ok;
        const char* family;
        const char* colour;
    } cases[] = {
        {"DejaVu Serif,14,-1,5,700,1,1,1,0,0,0,0,0,0,0,1|#FF0000", true, "DejaVu Serif", "#ff0000"},
        {"DejaVu Serif,14,-1,5,700,0,0,0,0,0|#00ff00", true, "DejaVu Serif", "#00ff00"},
        {"<Cancel>", false, "DejaVu Sans", "#000000"},
        {"DejaVu Serif,14,-1,5,700,0,0,0,0,0|not a colour", false, "DejaVu Sans", "#000000"},
    };
    for (const auto& c : cases) {
        ui::clearTranscript();
        ui::setScriptedAnswers({c.answer});
        QFont f = start;
        QColor colour(Qt::black);
        EXPECT_EQ(ui::ChooseFontWithColor(f, colour, "Font"), c.ok) << c.answer;
        EXPECT_EQ(f.family(), c.family) << c.answer;
        EXPECT_EQ(colour.name(), c.colour) << c.answer;
        ASSERT_EQ(ui::transcript().size(), 1);
        EXPECT_TRUE(ui::transcript()[0].startsWith("Font\tFont\t")) << ui::transcript()[0].toStdString();
        EXPECT_TRUE(ui::transcript()[0].endsWith(c.ok ? QString(c.colour).toUpper() : QString("<Cancel>")));
    }
    QFont f = start;
    QColor colour(Qt::black);
    ui::setScriptedAnswers({"DejaVu Serif,12,-1,5,400,1,1,1,0,0,0,0,0,0,0,1|#123456"});
    ASSERT_TRUE(ui::ChooseFontWithColor(f, colour));
    EXPECT_TRUE(f.italic());
    EXPECT_TRUE(f.underline());
    EXPECT_TRUE(f.strikeOut());
    ui::clearScript();
}

// A scripted program that starts another hands it the answers it has not taken
// and takes none of them itself; the transcript goes on in the same file.
TEST(UiScript, StartedProgramTakesTheRestOfTheAnswers)
{
    struct Case {
        QStringList counts;   // boxes asked at each level before starting the next
        QStringList answers;  // the answers file
        QStringList shown;    // "title: answer" of each box, in order
    };
    const QList<Case> cases{
        {{"1", "3"},
         {"Yes", "Yes", "No", "Yes"},
         {"level 0: Yes", "level 1: Yes", "level 1: No", "level 1: Yes", "level 0: No"}},
        // Handed on twice: the offsets add up; lines the last one leaves are nobody's.
        {{"2", "1", "1"},
         {"No", "Yes", "No", "Yes", "Yes"},
         {"level 0: No", "level 0: Yes", "level 1: No", "level 2: Yes", "level 1: No", "level 0: No"}},
        // Fewer answers than boxes: the child takes its defaults.
        {{"1", "2"}, {"Yes"}, {"level 0: Yes", "level 1: No", "level 1: No", "level 0: No"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QFile a(dir.path() + "/answers.txt");
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        a.write((c.answers.join('\n') + '\n').toUtf8());
        a.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SCRIVANA_UI_ANSWERS", a.fileName());
        env.insert("SCRIVANA_UI_TRANSCRIPT", dir.path() + "/transcript.txt");
        env.remove("SCRIVANA_UI_ANSWERS_FROM");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(UI_SCRIPTED_PROGRAM, QStringList{"0"} + c.counts);
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << c.counts.join(' ').toStdString();
        QStringList shown;
        for (const QString& line : readLines(dir.path() + "/transcript.txt")) {
            const QStringList f = line.split('\t');
            shown << (f.size() == 5 ? f[1] + ": " + f[4] : line);
        }
        EXPECT_EQ(shown, c.shown) << c.counts.join(' ').toStdString();
    }
}

// The file dialogs open in the folder asked for when it exists, else in the
// folder a dialog last gave back, else in the user's documents folder: never
// in the working directory, which is wherever the program was started.
TEST(UiFileDialogs, StartInTheFolderAskedForTheLastUsedOrDocumentsNeverTheWorkingDirectory)
{
    app();
    StartedAwayFromHome user;
    ASSERT_TRUE(user.ok);
    const QString& documents = user.documents;
    QTemporaryDir other;
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");

    QString shown;
    // Nothing asked and nothing used yet: the documents folder; a folder that
    // does not exist, or one relative to the working directory, likewise.
    for (const QString& asked : {QString(), user.started.path() + "/gone", QString(".")}) {
        SCOPED_TRACE(asked.toStdString());
        atNextFileDialog(&shown, QString());
        EXPECT_EQ(ui::GetOpenFileName("Open", asked, "Text|*.txt"), QString());
        EXPECT_EQ(shown, documents);
    }
    // A plain Save of the offered name: written into the documents folder.
    atNextFileDialog(&shown, "note.txt");
    EXPECT_EQ(ui::GetSaveFileName("Save", user.started.path() + "/gone", "Text|*.txt", "note.txt"),
              QDir(documents).filePath("note.txt"));
    EXPECT_EQ(shown, documents);
    // A folder asked for that exists is where it opens; what is chosen there
    // is the folder the next dialog without one of its own opens in.
    atNextFileDialog(&shown, "kept.txt");
    EXPECT_EQ(ui::GetSaveFileName("Save", other.path(), "Text|*.txt"), QDir(other.path()).filePath("kept.txt"));
    EXPECT_EQ(shown, QFileInfo(other.path()).absoluteFilePath());
    for (int i = 0; i < 2; ++i) {
        atNextFileDialog(&shown, QString());
        EXPECT_EQ(ui::GetSaveFileName("Save", QString(), "Text|*.txt", "x.txt"), QString());
        EXPECT_EQ(shown, QFileInfo(other.path()).absoluteFilePath());
    }
    EXPECT_TRUE(user.workingDirectoryUntouched());
}
