// The date control's test form: dictation mapping, checks before leaving, spoken moves.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "CustomDictation.h"
#include "Engine.h"
#include "Form1.h"
#include "VoiceMenu.h"
#include "axdate.h"
#include "ui.h"

namespace {

// The form starts each test with an empty date, the focus in Text1 and no boxes recorded. The
// caller owns it.
std::unique_ptr<Form1> shownForm()
{
    ui::setScriptedAnswers({});
    ui::clearTranscript();
    auto f = std::make_unique<Form1>();
    f->axdate1->setAxDate("");  // no date yet: entering leaves the parts empty
    f->show();
    // Qt reports a focus widget only in an active window, and the tests check the focus
    // throughout, so activation is awaited before the focus is set.
    f->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(f.get()));
    f->Text1->setFocus();
    return f;
}

// kind, title and text of the boxes shown so far.
QStringList boxes()
{
    QStringList out;
    // Transcript lines are separated by tabs; whatever follows the third part is dropped, so it
    // plays no role in the comparisons.
    for (const QString& line : ui::transcript())
        out << line.section('\t', 0, 2);
    return out;
}

}  // namespace

// A case has one of three outcomes. With handedOn alone the part takes the text and no box
// appears; with message alone the part stays empty and the form explains why; with both, the text
// is written and the date control then objects to it.
TEST(Form1, DictatedWordsBecomeDateParts)
{
    struct Case {
        int part;
        const char* words;
        const char* handedOn;  // written into the part, or null
        const char* message;   // shown instead (or, with a part handed on, the date control's exception)
    };
    // "21st" loses its ending and becomes 21, while "st" has no number left and is refused.
    // "twenty-first" has twelve characters, of which the part shows the first ten.
    const Case cases[] = {
        {0, "13", nullptr,
         "Any numeric value entered into the month field must be greater than zero but less than twelve."},
        {0, "June", "6", nullptr},
        {0, " 7 ", "7", nullptr},
        {0, "Juni", nullptr, "value \"Juni\" not found. You can say either a numeric or the name of a month."},
        {1, "21st", "21", nullptr},
        // Handed on as it is; the date control then refuses to leave the day.
        {1, "twenty-first", "twenty-fir", "Invalid date format. Please re-enter."},
        {1, "first", "1", nullptr},
        {1, "Third", "3", nullptr},
        {1, "40", nullptr,
         "Any numeric value entered into the day field must be greater than zero but less than thirty-two."},
        {1, "st", nullptr, "st is not a valid entry. Please state a number."},
        {1, "many", nullptr, "many is not a valid entry. Please state a number."},
        {2, "2005", "2005", nullptr},
        {2, "nineteen", nullptr, "Invalid Year value."},
    };
    for (const Case& c : cases) {
        // Names the dictated words in a failure message, as all the cases share the same
        // assertions.
        SCOPED_TRACE(c.words);
        // A new form for each case, so that no text, focus or box carries over from the one
        // before.
        auto f = shownForm();
        f->axdate1->SetElementFocus(c.part);
        // dictationText is not told which part is meant; it goes by the focus, so a wrong target
        // would make the checks below meaningless.
        ASSERT_EQ(f->dictationTarget(), 1);
        ASSERT_EQ(f->datePart(), c.part);
        f->dictationText(c.words, 0, 0);
        QLineEdit* box = c.part == 0 ? f->axdate1->txtDate_0 : c.part == 1 ? f->axdate1->txtDate_1
                                                                            : f->axdate1->txtDate_2;
        if (c.handedOn) {
            EXPECT_EQ(box->text(), c.handedOn);
            // The box's kind and title tell who refused: an exclamation titled Date Error comes
            // from the date control's exception, a plain box with the application's title from the
            // form's own mapping.
            if (c.message)
                EXPECT_EQ(boxes(), QStringList{QString("MsgBox.Exclamation\tDate Error\t") + c.message});
            else
                EXPECT_TRUE(boxes().isEmpty()) << boxes().join(";").toStdString();
        } else {
            EXPECT_EQ(box->text(), "");
            EXPECT_EQ(boxes(), QStringList{"MsgBox\t" + ui::applicationTitle() + "\t" + c.message});
        }
    }
}

// Moving the focus to Text2 sets off the check. It shows a single box, empties the day and brings
// the focus back to it.
TEST(Form1, LeavingWithAnInvalidPartIsCaughtByTheForm)
{
    auto f = shownForm();
    f->axdate1->setDay("45");  // set by code: nothing checked yet
    f->Text2->setFocus();
    EXPECT_EQ(boxes(), QStringList{"MsgBox.Exclamation\tFrom CheckDateValidation\tInvalid day format. Please re-enter."});
    EXPECT_EQ(f->axdate1->day(), "");
    EXPECT_EQ(QApplication::focusWidget(), f->axdate1->txtDate_1);
}

TEST(Form1, DatesAfterTheMaximumAreClearedAndStillPass)
{
    auto f = shownForm();
    f->axdate1->setAxDate("1/1/2999");
    // The result is true even for a date out of range; the box, the emptied date and the focus on
    // the month are what show that it was rejected.
    EXPECT_TRUE(f->CheckDateValidation());
    // Formatted in the C locale, so the expected text does not depend on the machine's settings.
    // The maximum is the current day.
    const QString today = QLocale::c().toString(QDate::currentDate(), "M/d/yyyy");
    ASSERT_EQ(boxes().size(), 1);
    // The transcript writes a line break as a backslash and an n, hence the doubled backslashes.
    EXPECT_EQ(boxes().first(),
              "MsgBox.Information\tDate Error\tThe date you have entered is 1/1/2999.\\n\\nThis date is later "
              "than then maximum date allowed for this field, which is " + today +
              ".\\n\\nPlease re-enter the date, keeping within the maximum date constraints.");
    EXPECT_EQ(f->axdate1->axDate(), "");
    EXPECT_EQ(QApplication::focusWidget(), f->axdate1->txtDate_0);

    ui::clearTranscript();
    // One day before the minimum of 1/1/1850. The transcript was cleared first, so the single box
    // counted below belongs to this date.
    f->axdate1->setAxDate("12/31/1849");
    EXPECT_TRUE(f->CheckDateValidation());
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes().first().contains("earlier than then minumum date allowed for this field, which is 1/1/1850."));
}

// A letter typed into the month is dropped silently, while 13 is accepted as typing and refused on
// leaving with Tab, which keeps the focus in the month.
TEST(Form1, ExceptionsOfTheDateControlAreShownUntilClosing)
{
    auto f = shownForm();
    QTest::keyClick(f->Text1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), f->axdate1->txtDate_0);
    QTest::keyClick(f->axdate1->txtDate_0, Qt::Key_A);  // discarded
    f->axdate1->txtDate_0->selectAll();
    QTest::keyClicks(f->axdate1->txtDate_0, "13");
    QTest::keyClick(f->axdate1->txtDate_0, Qt::Key_Tab);
    // Comparing the whole list also shows that the discarded letter raised no box.
    EXPECT_EQ(boxes(), QStringList{"MsgBox.Exclamation\tDate Error\tInvalid date format. Please re-enter."});
    EXPECT_EQ(QApplication::focusWidget(), f->axdate1->txtDate_0);

    // Once Exit is pressed the form shows no more of them.
    f->axdate1->txtDate_0->selectAll();
    QTest::keyClicks(f->axdate1->txtDate_0, "1");
    QTest::mouseClick(f->cmdExit, Qt::LeftButton);
    EXPECT_FALSE(f->isVisible());
    ui::clearTranscript();
    // Emitted by hand, since the hidden form can no longer be typed into. The form object still
    // exists, so the silence comes from its having been closed.
    emit f->axdate1->Exception("Year requires four digits. Please re-enter.");
    EXPECT_TRUE(boxes().isEmpty());
}

// Targets are 0 for Text1, 1 for the date control and 2 for Text2. Command 1 moves on, 2 moves
// back, and 5, which is no item of the voice menu, leaves the focus where it is.
TEST(Form1, SpokenMovesAndDictationIntoTheTextBoxes)
{
    auto f = shownForm();
    EXPECT_EQ(f->dictationTarget(), 0);
    f->voiceCommand(1);
    EXPECT_EQ(QApplication::focusWidget(), f->axdate1->txtDate_0);
    EXPECT_EQ(f->dictationTarget(), 1);
    f->voiceCommand(2);
    EXPECT_EQ(QApplication::focusWidget(), f->Text1);
    f->voiceCommand(5);
    EXPECT_EQ(QApplication::focusWidget(), f->Text1);

    f->Text2->setFocus();
    EXPECT_EQ(f->dictationTarget(), 2);
    QString text;
    // Set to -1 so that values left unfilled by dictationContext would be noticed.
    int start = -1, length = -1;
    f->dictationContext(text, start, length);
    EXPECT_EQ(text, "Text2");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 5);
    // Start 0 and length 5 cover the whole of "Text2", so the dictated words replace it.
    f->dictationText("Hello there", 0, 5);
    EXPECT_EQ(f->Text2->text(), "Hello there");
    f->Text2->setCursorPosition(5);
    // Length 0 inserts without replacing. Afterwards the selection runs from the insertion point,
    // position 5, to the end, and so includes the comma.
    f->dictationText(",", 5, 0);
    EXPECT_EQ(f->Text2->text(), "Hello, there");
    EXPECT_EQ(f->Text2->selectedText(), ", there");
}

TEST(Form1, ItsVoiceMenuAndDictationObject)
{
    auto f = shownForm();
    speech::VoiceMenu* menu = f->VCmd();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->application(), "AxDate Control2");
    EXPECT_EQ(menu->name(), "Function Menu2");
    EXPECT_EQ(menu->window(), f.get());
    QStringList phrases;
    for (const auto& item : menu->items())
        phrases << QString::number(item.id) + " " + item.phrase + " " + item.category + " " + item.description;
    EXPECT_EQ(phrases, (QStringList{"1 Go Next Navigation Moves to next control in form.",
                                    "2 Go Previous Navigation Moves to previous control in form."}));
    // The engine is one instance shared by the process, so its state outlasts this form; the test
    // unregisters it near the end.
    speech::Engine& engine = speech::Engine::instance();
    engine.setScripted(true);
    // This matches a phrase of the menu, so it moves the focus instead of being entered as text.
    // The words that follow depend on the month having the focus.
    engine.recognize("Go Next");
    ASSERT_EQ(QApplication::focusWidget(), f->axdate1->txtDate_0);

    // Words dictated into the form reach the date part through its mapping.
    EXPECT_EQ(f->deForm->target(), f.get());
    // Not a menu phrase, so it is taken as dictation: June becomes 6, and the focus moves on to
    // the day by itself.
    engine.recognize("June");
    EXPECT_EQ(f->axdate1->txtDate_0->text(), "6");
    EXPECT_EQ(QApplication::focusWidget(), f->axdate1->txtDate_1);
    // A refused word leaves the day empty and still focused, which is why "21st" then lands there.
    engine.recognize("tomorrow");  // no number and no ordinal
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes().first().endsWith("tomorrow is not a valid entry. Please state a number."));
    EXPECT_EQ(f->axdate1->txtDate_1->text(), "");
    engine.recognize("21st");
    EXPECT_EQ(f->axdate1->txtDate_1->text(), "21");

    // And into a text box, replacing its selection (the date made whole
    // first: month and day alone make no date, and keep the focus).
    ASSERT_EQ(QApplication::focusWidget(), f->axdate1->txtDate_2);
    QTest::keyClicks(f->axdate1->txtDate_2, "2007");
    f->Text2->setFocus();
    engine.recognize("Dictated");
    EXPECT_EQ(f->Text2->text(), "Dictated");
    // Going back from Text2 enters the date control at the year, its last part, whereas going
    // forward from Text1 enters at the month.
    engine.recognize("Go Previous");
    EXPECT_EQ(QApplication::focusWidget(), f->axdate1->txtDate_2);
    engine.unregisterEngine();

    QTest::mouseClick(f->cmdExit, Qt::LeftButton);
    // Exit takes the items out of the voice menu. The form is hidden but still held by f while the
    // menu is looked at.
    EXPECT_TRUE(menu->items().isEmpty());
}
