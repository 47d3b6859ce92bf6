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
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QKeyEvent>

#include "BuildPaths.h"
#include "FileDialogUser.h"
#include "ModalSteps.h"
#include "PasteRoad.h"
#include "TypedText.h"
#include "XdoTool.h"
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

namespace {
// What an edit shows once the keys are typed into it with no box in the way.
QString typedIntoAPlainEdit(const QString& before, const QString& keys, int deletes)
{
    QPlainTextEdit edit;
    edit.setPlainText(before);
    edit.moveCursor(QTextCursor::End);
    for (const char32_t code : keys.toUcs4())
        typedtext::typeKey(&edit, code);
    for (int i = 0; i < deletes; ++i)
        QTest::keyClick(&edit, Qt::Key_Delete);
    return edit.toPlainText();
}

// Keys where the keyboard's keys go now (a box's focus, while it is up).
void typeNow(const QString& keys)
{
    for (const char32_t code : keys.toUcs4())
        typedtext::typeKey(typedtext::keyboardTarget(), code);
}

// Alt and the letter of a button's access key, where the box's focus is.
void altKey(QMessageBox* box, Qt::Key letter)
{
    QWidget* focus = box->focusWidget();
    QTest::keyClick(focus ? focus : box, letter, Qt::AltModifier);
}
}  // namespace

// A box that comes up at a key while the user types into a text, in its
// real modal loop: the keys typed on, in two runs with a pause longer than
// a typist's between them (a space, Return, Tab, Backspace, Delete, a digit
// and the letters of its answers among them), never answer it. It is
// answered by a click, by Esc (the question's No, the notice's OK) or by Alt
// and a caption's first letter; the transcript names the answer by its plain
// caption. The keys go on into the text in their order after Yes or OK, and
// none reaches it after No. Twice each, the second time without the pause.
TEST(UiBoxes, NoKeyThatTypesAnswersABoxShownWhileTyping)
{
    app();
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    const int question = ui::YesNo + ui::Question + ui::DefaultButton2 + ui::KeysAfterTypingPause;
    const int notice = ui::OKOnly + ui::Exclamation + ui::KeysAfterTypingPause;
    const struct Case {
        const char* what;
        int style;
        std::function<void(QMessageBox*)> answer;
        int result;
    } cases[] = {
        {"the question, Yes clicked", question, [](QMessageBox* box) { ModalSteps::click(box, "Yes"); }, ui::Yes},
        {"the question, Esc", question, [](QMessageBox* box) { ModalSteps::escape(box); }, ui::No},
        {"the question, Alt+Y", question, [](QMessageBox* box) { altKey(box, Qt::Key_Y); }, ui::Yes},
        {"the question, Alt+N", question, [](QMessageBox* box) { altKey(box, Qt::Key_N); }, ui::No},
        {"the notice, OK clicked", notice, [](QMessageBox* box) { ModalSteps::click(box, "OK"); }, ui::OK},
        {"the notice, Esc", notice, [](QMessageBox* box) { ModalSteps::escape(box); }, ui::OK},
        {"the notice, Alt+O", notice, [](QMessageBox* box) { altKey(box, Qt::Key_O); }, ui::OK},
    };
    const QString first = " y n\r", then = "\tyes \b7 ok\ry";
    QPlainTextEdit edit;
    edit.show();
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            const ModalsClosedAfter stuck(15000);
            const int pauseMs = round == 0 ? ui::kTypingPauseMs + 300 : 0;
            ui::clearTranscript();
            edit.setPlainText("She walks.");
            QApplication::setActiveWindow(&edit);
            edit.setFocus();
            edit.moveCursor(QTextCursor::End);
            // The first key brings the box, as a change the document must first be asked about.
            QString atTheBox, whileUp = "<not typed>";
            bool upAfterTyping = false, answered = false, typedDropped = false;
            int result = 0;
            QMetaObject::Connection asking = QObject::connect(&edit, &QPlainTextEdit::textChanged, [&] {
                QObject::disconnect(asking);
                atTheBox = edit.toPlainText();
                result = ui::MsgBox("Would you like to override the lock?", c.style, "Document is already locked");
                if (result == ui::No)
                    typedDropped = ui::dropHeldKeys();
                else
                    ui::handBackHeldKeys();
                answered = true;
            });
            typedtext::typeAtPace(first, 40, [&] {
                QTimer::singleShot(pauseMs, [&] {
                    typedtext::typeAtPace(then, 40, [&] {
                        QTest::keyClick(typedtext::keyboardTarget(), Qt::Key_Delete);
                        QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                        upAfterTyping = box && box->isVisible();
                        whileUp = edit.toPlainText();
                        if (box)
                            c.answer(box);
                    });
                });
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
            QTest::qWait(100);
            EXPECT_EQ(stuck.closed, 0);
            EXPECT_TRUE(upAfterTyping);
            EXPECT_EQ(whileUp.toStdString(), atTheBox.toStdString());
            EXPECT_EQ(result, c.result);
            ASSERT_EQ(ui::transcript().size(), 1);
            const QString caption = c.result == ui::Yes ? "Yes" : c.result == ui::No ? "No" : "OK";
            EXPECT_TRUE(ui::transcript()[0].endsWith("\t" + caption)) << ui::transcript()[0].toStdString();
            if (c.result == ui::No) {
                EXPECT_TRUE(typedDropped);
                EXPECT_EQ(edit.toPlainText().toStdString(), atTheBox.toStdString());
            } else {
                EXPECT_EQ(edit.toPlainText().toStdString(),
                          typedIntoAPlainEdit("She walks.", first + then, 1).toStdString());
            }
        }
    }
    ui::setScriptedAnswers({"Yes"});
    EXPECT_EQ(ui::MsgBox("Would you like to override the lock?", question), ui::Yes);
    EXPECT_EQ(ui::MsgBox("Would you like to override the lock?", question), ui::No);
    ui::clearScript();
}

// Keys on their way to the window that had the focus when the box came up
// (one sent to its edit before the box has the focus, one the window system
// queued for the window) are held with the keys that reach the box, in the
// order typed; so is a key that comes after the box is answered but before
// the held keys are back. A held key that brings another box as it goes back
// leaves the keys after it to that box, ahead of those typed while it is up.
// Twice.
TEST(UiBoxes, EveryKeyTypedWhileABoxIsUpKeepsItsPlace)
{
    app();
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    QPlainTextEdit edit;
    edit.show();
    const auto toWindow = [&](QEvent::Type type, char c) {
        QCoreApplication::postEvent(edit.window()->windowHandle(),
                                    new QKeyEvent(type, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c))));
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ModalsClosedAfter stuck(8000);
        edit.clear();
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
        // A box at the first key, and again at an exclamation mark.
        int boxes = 0;
        bool asking = false, done = false;
        QString whileUp;
        QMetaObject::Connection watch = QObject::connect(&edit, &QPlainTextEdit::textChanged, [&] {
            const QString text = edit.toPlainText();
            if (asking || !(text == "a" || text.endsWith('!')))
                return;
            asking = true;
            ++boxes;
            ui::MsgBox("The document has changed.", ui::OKOnly + ui::KeysAfterTypingPause);
            ui::handBackHeldKeys();
            if (text == "a") {
                // A key on its way before the held ones are back.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier, "f");
                QCoreApplication::sendEvent(edit.window()->windowHandle(), &press);
            }
            asking = false;
        });
        ModalSteps steps;
        steps.then([&](QWidget* box) {
            QTest::keyClick(typedtext::keyboardTarget(), Qt::Key_B);
            QTest::keyClick(&edit, Qt::Key_C);
            toWindow(QEvent::KeyPress, 'd');
            toWindow(QEvent::KeyRelease, 'd');
            QTimer::singleShot(60, box, [&, box] {
                typeNow("e");
                whileUp = edit.toPlainText();
                ModalSteps::click(box, "OK");
            });
        });
        QTest::keyClick(&edit, Qt::Key_A);
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit.toPlainText().size() >= 6; }, 10000)) << edit.toPlainText().toStdString();
        QTest::qWait(100);
        EXPECT_EQ(whileUp, "a");
        EXPECT_EQ(edit.toPlainText().toStdString(), "abcdef");
        // The held keys bring the second box as they go back.
        steps.then([&](QWidget* box) {
            typeNow("gh!ij");
            QTimer::singleShot(60, box, [&, box] { ModalSteps::click(box, "OK"); });
        });
        steps.then([&](QWidget* box) {
            whileUp = edit.toPlainText();
            typeNow("k");
            QTimer::singleShot(60, box, [&, box] {
                ModalSteps::click(box, "OK");
                done = true;
            });
        });
        typedtext::typeKey(&edit, U'!');
        ASSERT_TRUE(QTest::qWaitFor([&] { return done && !QApplication::activeModalWidget(); }, 10000))
            << edit.toPlainText().toStdString() << ", boxes " << boxes;
        QTest::qWait(100);
        QObject::disconnect(watch);
        EXPECT_EQ(stuck.closed, 0);
        EXPECT_EQ(boxes, 3);
        EXPECT_EQ(whileUp.toStdString(), "abcdef!gh!");
        EXPECT_EQ(edit.toPlainText().toStdString(), "abcdef!gh!ijk");
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty());
    }
}

// A box that comes up between two keys of a typist, into a line edit: the
// keys typed on while it is up reach neither it nor the edit; once it is
// answered (a click), they go to the edit in their order, after the keys
// typed before it, whether its caller gives them back (handBackHeldKeys())
// or says nothing of them; dropHeldKeys() lets them go. Twice each.
TEST(UiBoxes, KeysHeldByABoxShownWhileTypingGoOnUnlessDropped)
{
    app();
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    QLineEdit edit;
    edit.show();
    enum Caller { HandsBack, SaysNothing, Drops };
    for (const Caller caller : {HandsBack, SaysNothing, Drops, HandsBack, SaysNothing, Drops}) {
        SCOPED_TRACE(int(caller));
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
            if (caller == HandsBack)
                ui::handBackHeldKeys();
            else if (caller == Drops)
                EXPECT_TRUE(ui::dropHeldKeys());
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return typed && shown; }, 10000));
        QTest::qWait(100);
        EXPECT_EQ(whileUp, "before");
        EXPECT_EQ(edit.text(), caller == Drops ? QString("before") : QString("before and after, yes "));
    }
}

// While a control marked as a typing surface has the keyboard, every box
// holds the keys typed, whatever its style and whatever brought it up (a
// click on a tool button beside the text, a timer in a pause of the typing):
// no key typed on, a space and Return among them, answers it; it stays up
// until it is clicked. The keys its caller says nothing of go into the text
// in their order once it is answered; a second box that the same step
// brings up before the event loop turns holds them with its own, and its
// caller may drop them all. Over a control that is not a typing surface a
// box is answered by Return as before. Twice each.
TEST(UiBoxes, EveryBoxMetWhileATypingSurfaceHasTheKeyboardHoldsTheKeys)
{
    app();
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* text = new QPlainTextEdit(&window);
    auto* save = new QToolButton(&window);
    save->setText("Save");
    auto* other = new QLineEdit(&window);
    layout->addWidget(text);
    layout->addWidget(save);
    layout->addWidget(other);
    ui::markTypingSurface(text);
    window.show();
    enum Road { Click, Timer, TwoBoxesDropped, NotATypingSurface };
    for (const Road road : {Click, Timer, TwoBoxesDropped, NotATypingSurface}) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::to_string(int(road)) + ", round " + std::to_string(round));
            const ModalsClosedAfter stuck(15000);
            ui::clearTranscript();
            text->setPlainText("at night");
            other->clear();
            QApplication::setActiveWindow(&window);
            (road == NotATypingSurface ? static_cast<QWidget*>(other) : text)->setFocus();
            text->moveCursor(QTextCursor::End);
            bool done = false, dropped = false;
            const auto raise = [&] {
                ui::MsgBox("The save was refused.", ui::OKOnly + ui::Exclamation);
                if (road == TwoBoxesDropped) {
                    ui::MsgBox("Keep the copy?", ui::YesNo + ui::Question);
                    dropped = ui::dropHeldKeys();
                }
                done = true;
            };
            // Each box: keys typed on at once; a while after the last, the
            // box clicked if it is still up.
            QStringList upAfterTyping;
            const auto typeOnThenClick = [&](const QString& keys, const QString& caption) {
                return [&, keys, caption](QWidget* box) {
                    typedtext::typeAtPace(keys, 40, [&, box, caption] {
                        QTimer::singleShot(300, box, [&, box, caption] {
                            if (box->isVisible())
                                upAfterTyping << caption;
                            ModalSteps::click(box, caption);
                        });
                    });
                };
            };
            ModalSteps steps;
            bool answeredByReturn = false;
            if (road == NotATypingSurface) {
                steps.then([&](QWidget* box) {
                    QTest::keyClick(typedtext::keyboardTarget(), Qt::Key_Return);
                    answeredByReturn = !box->isVisible();
                });
            } else {
                steps.then(typeOnThenClick(" fever \r", "OK"));
                if (road == TwoBoxesDropped)
                    steps.then(typeOnThenClick("since ", "No"));
            }
            if (road == Timer) {
                QTimer::singleShot(ui::kTypingPauseMs, raise);
            } else {
                const QMetaObject::Connection clicked = QObject::connect(save, &QToolButton::clicked, raise);
                QTest::mouseClick(save, Qt::LeftButton);
                QObject::disconnect(clicked);
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 12000));
            QTest::qWait(100);
            EXPECT_EQ(stuck.closed, 0);
            EXPECT_EQ(steps.pending(), 0);
            EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join(", ").toStdString();
            switch (road) {
            case Click:
            case Timer:
                EXPECT_EQ(upAfterTyping, QStringList{"OK"});
                EXPECT_EQ(text->toPlainText().toStdString(), "at night fever \n");
                break;
            case TwoBoxesDropped:
                EXPECT_EQ(upAfterTyping, (QStringList{"OK", "No"}));
                EXPECT_TRUE(dropped);
                EXPECT_EQ(text->toPlainText().toStdString(), "at night");
                ASSERT_EQ(ui::transcript().size(), 2);
                EXPECT_TRUE(ui::transcript()[1].endsWith("\tNo")) << ui::transcript()[1].toStdString();
                break;
            case NotATypingSurface:
                EXPECT_TRUE(answeredByReturn);
                EXPECT_EQ(text->toPlainText().toStdString(), "at night");
                EXPECT_TRUE(other->text().isEmpty());
                break;
            }
        }
    }
}

// Within the steps of opening, closing or saving a document every box holds
// the keys typed, whatever control has the keyboard (here a box that is no
// typing surface, as the patients tree is after a double-click): the keys
// typed on, a space and Return among them, answer none of the step's boxes,
// however many; each stays up until it is clicked. The keys wait for the end
// of the steps (a turn of the event loop inside them gives none away) and
// then go where they were going. Outside the steps the same box over the same
// control is answered by Return, as before. Twice.
TEST(UiBoxes, EveryBoxWithinADocumentsStepsHoldsTheKeysWhateverHasTheKeyboard)
{
    app();
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QLineEdit(&window);
    layout->addWidget(list);
    window.show();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ModalsClosedAfter stuck(15000);
        ui::clearTranscript();
        list->clear();
        QApplication::setActiveWindow(&window);
        list->setFocus();
        QStringList upAfterTyping;
        const auto typeOnThenClick = [&](const QString& keys, const QString& caption) {
            return [&, keys, caption](QWidget* box) {
                typedtext::typeAtPace(keys, 40, [&, box, caption] {
                    QTimer::singleShot(300, box, [&, box, caption] {
                        if (box->isVisible())
                            upAfterTyping << caption;
                        ModalSteps::click(box, caption);
                    });
                });
            };
        };
        int first = 0, second = 0;
        QString inTheSteps;
        {
            ModalSteps steps;
            steps.then(typeOnThenClick(" fever \r", "No")).then(typeOnThenClick("since", "OK"));
            const ui::BoxesHoldKeys held;
            first = ui::MsgBox("Would you like to save your changes before closing this document?",
                               ui::YesNoCancel + ui::Question);
            second = ui::MsgBox("There are no recognized printers installed.");
            QTest::qWait(100);
            inTheSteps = list->text();
            EXPECT_EQ(steps.pending(), 0);
            EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join(", ").toStdString();
        }
        EXPECT_EQ(first, ui::No);
        EXPECT_EQ(second, ui::OK);
        EXPECT_EQ(upAfterTyping, (QStringList{"No", "OK"}));
        EXPECT_EQ(inTheSteps.toStdString(), "");
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->text() == " fever since"; }, 3000))
            << list->text().toStdString();
        EXPECT_EQ(stuck.closed, 0);

        // Outside the steps: Return answers with the default button.
        ModalSteps outside;
        bool answeredByReturn = false;
        outside.then([&](QWidget* box) {
            QTest::keyClick(typedtext::keyboardTarget(), Qt::Key_Return);
            answeredByReturn = !box->isVisible();
        });
        EXPECT_EQ(ui::MsgBox("Would you like to save your changes before closing this document?",
                             ui::YesNoCancel + ui::Question),
                  ui::Yes);
        EXPECT_TRUE(answeredByReturn);
    }
}

// A notice that comes up in a pause of the typing (the document changed
// elsewhere) takes none of the keys typed after it, however long the pauses
// around them: a line break typed on its own between two pauses, or a space,
// is typing, and reaches the text in its place with the letters once the
// notice is answered, by a click, by Esc or by Alt+O.
TEST(UiBoxes, ANoticeShownInAPauseTakesNoTypedKeyWhateverThePause)
{
    app();
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    QPlainTextEdit edit;
    edit.show();
    const struct Case {
        const char* what;
        QString alone;  // typed on its own between the two pauses
        std::function<void(QMessageBox*)> answer;
    } cases[] = {
        {"Return on its own, then a click", "\r", [](QMessageBox* box) { ModalSteps::click(box, "OK"); }},
        {"a space on its own, then Esc", " ", [](QMessageBox* box) { ModalSteps::escape(box); }},
        {"Return on its own, then Alt+O", "\r", [](QMessageBox* box) { altKey(box, Qt::Key_O); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModalsClosedAfter stuck(12000);
        edit.clear();
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
        bool answered = false, upAfterTyping = false;
        int result = 0;
        // The notice comes up in the pause after the first run, as the
        // document's look at the lock does.
        typedtext::typeAtPace(" para one.", 40, [&] {
            QTimer::singleShot(ui::kTypingPauseMs, [&] {
                result = ui::MsgBox("The document has changed.", ui::OKOnly + ui::KeysAfterTypingPause);
                ui::handBackHeldKeys();
                answered = true;
            });
            QTimer::singleShot(ui::kTypingPauseMs + 600, [&] {
                typedtext::typeAtPace(c.alone, 40, [&] {
                    QTimer::singleShot(ui::kTypingPauseMs + 300, [&] {
                        typedtext::typeAtPace("Para two.", 40, [&] {
                            QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                            upAfterTyping = box != nullptr;
                            QTimer::singleShot(ui::kTypingPauseMs + 300, [&, box] {
                                if (box)
                                    c.answer(box);
                            });
                        });
                    });
                });
            });
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 15000));
        QTest::qWait(100);
        EXPECT_EQ(stuck.closed, 0);
        EXPECT_TRUE(upAfterTyping);
        EXPECT_EQ(result, ui::OK);
        EXPECT_EQ(edit.toPlainText().toStdString(), (" para one." + QString(c.alone).replace('\r', '\n') + "Para two.").toStdString());
    }
}

// On an X server with a window manager (tools/on-x11-screen.sh runs it), keys
// typed through the server at a person's pace: the program is busy at the
// first key (as the look at a document's lock is) before the box comes up,
// and the keys typed meanwhile, and while the window manager gives the box
// the keyboard, come addressed to the window the box blocks. They are held
// with the keys the box meets, and reach the text in their order once a
// notice is answered by a click; after Esc pressed on the keyboard at a
// question, none does. Twice each.
TEST(UiBoxesOnX11, KeysTypedBeforeTheBoxHasTheKeyboardAreHeld)
{
    app();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server with a window manager: tools/on-x11-screen.sh runs it";
    ui::clearScript();
    qunsetenv("SCRIVANA_UI_ANSWERS");
    QPlainTextEdit edit;
    edit.setWindowTitle("Typed through the X server");
    edit.resize(400, 300);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    const QString window = QString::number(edit.winId());
    for (const bool question : {false, true, false, true}) {
        SCOPED_TRACE(question ? "a question, Esc" : "a notice, a click");
        const ModalsClosedAfter stuck(20000);
        edit.clear();
        ASSERT_TRUE(xdotest::xdotoolRan({"windowactivate", "--sync", window}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == edit.windowHandle(); }, 10000));
        edit.setFocus();
        bool answered = false;
        int result = 0;
        QString atTheBox;
        QMetaObject::Connection asking = QObject::connect(&edit, &QPlainTextEdit::textChanged, [&] {
            QObject::disconnect(asking);
            atTheBox = edit.toPlainText();
            QThread::msleep(300);
            result = ui::MsgBox("The document has changed.",
                                (question ? ui::YesNo + ui::Question + ui::DefaultButton2 : ui::OKOnly) +
                                    ui::KeysAfterTypingPause);
            if (result == ui::No)
                ui::dropHeldKeys();
            else
                ui::handBackHeldKeys();
            answered = true;
        });
        // About 100 ms a key (xdotool's delay is shared by a key's press and
        // release); a second after the last (on a slow machine the keys may
        // take their time through the server), the answer, from the box's
        // own loop.
        QString whileUp = "<not typed>";
        bool upAfterTyping = false;
        QProcess typist;
        QObject::connect(&typist, &QProcess::finished, [&] {
            QTimer::singleShot(1000, [&] {
                QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                upAfterTyping = box != nullptr;
                whileUp = edit.toPlainText();
                if (!box)
                    return;
                if (question)
                    xdotest::xdotoolRan({"key", "Escape"});
                else
                    ModalSteps::click(box, "OK");
            });
        });
        typist.start("xdotool", {"type", "--delay", "200", "xabcdefgh"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered && !QApplication::activeModalWidget(); }, 30000));
        QTest::qWait(300);
        EXPECT_EQ(typist.exitCode(), 0);
        EXPECT_EQ(stuck.closed, 0);
        EXPECT_TRUE(upAfterTyping);
        EXPECT_EQ(atTheBox, "x");
        EXPECT_EQ(whileUp, "x");
        EXPECT_EQ(result, question ? ui::No : ui::OK);
        EXPECT_EQ(edit.toPlainText().toStdString(), question ? "x" : "xabcdefgh");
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
