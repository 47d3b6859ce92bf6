// The date control between two boxes of a host form, driven offscreen with keys and clicks.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "Twips.h"
#include "CustomDictation.h"
#include "Engine.h"
#include "VoiceMenu.h"
#include "DateTyping.h"
#include "PasteRoad.h"
#include "axdate.h"

namespace {

// A host form: a box before the control, the control, a box after it.
struct Host {
    QWidget form;
    QLineEdit* before;
    axdate* date;
    QLineEdit* after;
    QStringList exceptions;
    QList<int> indexes;
    int leaves = 0;

    explicit Host(const PropertyBag* bag = nullptr)
    {
        before = new QLineEdit(&form);
        date = new axdate(&form);
        after = new QLineEdit(&form);
        before->setObjectName("before");
        after->setObjectName("after");
        before->setGeometry(0, 0, 100, 22);
        date->move(0, 30);
        after->setGeometry(0, 60, 100, 22);
        if (bag) {
            date->ReadProperties(*bag);
        } else {
            date->InitProperties();
            date->setAxDate("");  // no date yet: entering leaves the parts empty
        }
        QWidget::setTabOrder(before, date->txtWholeDate);
        QWidget::setTabOrder(date->txtDate_2, after);
        QObject::connect(date, &axdate::Exception, [this](const QString& t) { exceptions << t; });
        QObject::connect(date, &axdate::OnIndexChange, [this](int i) { indexes << i; });
        QObject::connect(date, &axdate::SystemMessage, [this](const QString& m) {
            if (m == "exitfocus")
                ++leaves;
        });
        form.resize(200, 100);
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        before->setFocus();
    }
    QWidget* focus() const { return QApplication::focusWidget(); }
    void tabIn() { QTest::keyClick(before, Qt::Key_Tab); }
    // Each key goes where the focus is, as a keyboard's do.
    void type(const QString& text)
    {
        for (const QChar ch : text)
            QTest::keyClicks(focus(), QString(ch));
    }
    QStringList parts() const
    {
        return {date->txtDate_0->text(), date->txtDate_1->text(), date->txtDate_2->text()};
    }
};

}  // namespace

TEST(axdate, PartChecks)
{
    axdate d;
    struct Case {
        const char* text;
        int index;
        bool fourDigits;
        bool valid;
    };
    const Case cases[] = {
        {"", 0, false, true},     {"abc", 0, false, false}, {"12", 0, false, true},   {"13", 0, false, false},
        {"0", 0, false, false},   {"07", 0, false, true},   {"7.5", 1, false, true},  {"31", 1, false, true},
        {"32", 1, false, false},  {"0", 1, false, false},   {"2005", 2, false, true}, {"05", 2, false, true},
        {"05", 2, true, false},   {"123", 2, false, false}, {"0000", 2, true, true},  {"-1", 2, false, false},
        {"-100", 2, false, false}, {"x", 5, false, false},  {"99", 5, false, true},   {"1,5", 0, false, false},
    };
    for (const Case& c : cases) {
        d.requireFourDigitYear = c.fourDigits;
        EXPECT_EQ(d.isValid(c.text, c.index), c.valid) << c.text << " index " << c.index;
    }
}

TEST(axdate, MonthNamesAndBounds)
{
    axdate d;
    const std::pair<const char*, const char*> months[] = {
        {"January", "1"}, {"jANUARY", "1"}, {"June", "6"}, {"DECEMBER", "12"}, {" may", "not found"},
        {"Sept", "not found"}, {"", "not found"}};
    for (const auto& [word, number] : months)
        EXPECT_EQ(d.GetMonthNumberString(word), number) << word;

    struct Bounds {
        const char* date;
        const char* min;
        const char* max;
        int result;
    };
    const Bounds bounds[] = {{"1/5/2005", "", "1/5/2005", 0},           {"1/6/2005", "", "1/5/2005", 1},
                             {"1/5/2005", "1/5/2005", "", 0},           {"1/4/2005", "1/5/2005", "", -1},
                             {"1/1/2000", "1/1/2001", "12/31/1999", -1}, {"1/1/2000", "junk", "soon", 0},
                             {"no date", "1/1/2001", "1/1/1999", 0}};
    for (const Bounds& b : bounds) {
        d.setAxDate(b.date);
        d.setMinimumDate(b.min);
        d.setMaximumDate(b.max);
        EXPECT_EQ(d.ValidateMinMax(), b.result) << b.date << " " << b.min << " " << b.max;
    }
}

// Entered by Tab from the box before, the control splits its date and starts
// at the month, selected; by Shift+Tab from the box after, at the year. A full
// month or day filled in on entry moves nothing (10/5 used to end in the day).
// Each way twice on one control; leaving shows the whole date again.
TEST(axdate, EnteringSplitsTheDateAndStartsWhereTheUserComesFrom)
{
    struct Case {
        const char* held;
        QStringList parts;
    } const cases[] = {{"12/25/2005", {"12", "25", "2005"}},
                       {"10/5/1985", {"10", "5", "1985"}},
                       {"1/5/2005", {"1", "5", "2005"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        PropertyBag bag{{"axDate", c.held}};
        Host h(&bag);
        EXPECT_EQ(h.date->txtWholeDate->text(), c.held);
        for (int round = 0; round < 2; ++round) {
            h.tabIn();
            EXPECT_EQ(h.parts(), c.parts);
            EXPECT_EQ(h.focus(), h.date->txtDate_0);
            EXPECT_EQ(h.date->txtDate_0->selectedText(), c.parts[0]);
            EXPECT_TRUE(h.date->txtWholeDate->isHidden());
            EXPECT_EQ(h.indexes.last(), 0);
            EXPECT_EQ(h.date->currentPart(), 0);
            for (int part = 1; part < 3; ++part) {
                QTest::keyClick(h.focus(), Qt::Key_Tab);
                EXPECT_EQ(h.date->currentPart(), part);
            }
            QTest::keyClick(h.focus(), Qt::Key_Tab);
            EXPECT_EQ(h.focus(), h.after);
            EXPECT_FALSE(h.date->txtWholeDate->isHidden());

            QTest::keyClick(h.after, Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(h.focus(), h.date->txtDate_2);
            EXPECT_EQ(h.date->txtDate_2->selectedText(), c.parts[2]);
            EXPECT_EQ(h.date->currentPart(), 2);
            EXPECT_TRUE(h.date->txtWholeDate->isHidden());
            QTest::keyClick(h.focus(), Qt::Key_Tab);
            EXPECT_EQ(h.focus(), h.after);
            EXPECT_FALSE(h.date->txtWholeDate->isHidden());
            EXPECT_EQ(h.date->axDate(), c.parts.join('/'));
            h.before->setFocus();
        }
        EXPECT_EQ(h.leaves, 4);
        EXPECT_TRUE(h.exceptions.isEmpty());
    }
}

TEST(axdate, TypingAdvancesDiscardsLettersAndEnterLeaves)
{
    Host h;
    QSignalSpy changes(h.date, &axdate::OnChange);
    h.tabIn();
    EXPECT_EQ(h.focus(), h.date->txtDate_0);
    h.type("1");
    EXPECT_EQ(h.focus(), h.date->txtDate_0);  // one digit: no advance
    h.type("2");
    EXPECT_EQ(h.focus(), h.date->txtDate_1);  // 12 passes: on to the day
    h.type("x/5");  // a separator after an empty part is dropped
    EXPECT_EQ(h.date->txtDate_1->text(), "5");
    h.type("0");
    EXPECT_EQ(h.focus(), h.date->txtDate_1);  // 50 fails: no advance
    QTest::keyClick(h.focus(), Qt::Key_Backspace);
    QTest::keyClick(h.focus(), Qt::Key_Tab);
    EXPECT_EQ(h.focus(), h.date->txtDate_2);
    h.type("20067");  // no fifth digit
    EXPECT_EQ(h.date->txtDate_2->text(), "2006");
    EXPECT_EQ(h.date->axDate(), "12/5/2006");
    EXPECT_GT(changes.size(), 0);
    // Enter in the day: two tabs, out of the control.
    h.date->txtDate_1->setFocus();
    QTest::keyClick(h.focus(), Qt::Key_Return);
    EXPECT_EQ(h.focus(), h.after);
    EXPECT_EQ(h.leaves, 1);
    EXPECT_TRUE(h.exceptions.isEmpty()) << h.exceptions.join(";").toStdString();
}

TEST(axdate, AFailingPartKeepsTheFocusWhateverMovesIt)
{
    Host h;
    h.tabIn();
    h.type("13");
    EXPECT_EQ(h.focus(), h.date->txtDate_0);  // 13 fails: no advance
    QTest::keyClick(h.focus(), Qt::Key_Tab);
    EXPECT_EQ(h.focus(), h.date->txtDate_0);
    QTest::keyClick(h.focus(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(h.focus(), h.date->txtDate_0);
    QTest::mouseClick(h.after, Qt::LeftButton);
    EXPECT_EQ(h.focus(), h.date->txtDate_0);
    h.after->setFocus();
    EXPECT_EQ(h.focus(), h.date->txtDate_0);
    QTest::keyClick(h.focus(), Qt::Key_Return);
    EXPECT_EQ(h.focus(), h.date->txtDate_0);
    EXPECT_EQ(h.exceptions, QStringList(5, axdate::kInvalidDate));
    EXPECT_EQ(h.leaves, 0);
    EXPECT_EQ(h.date->axDate(), "");  // a new control's stored date is empty
    // Kept, the part is selected: typing replaces it. A month alone makes
    // no date: still kept, now in the first empty part.
    EXPECT_EQ(h.date->txtDate_0->selectedText(), "13");
    h.type("1");
    EXPECT_EQ(h.date->txtDate_0->text(), "1");
    h.after->setFocus();
    EXPECT_EQ(h.focus(), h.date->txtDate_1);
    // Emptied, the move goes ahead.
    h.date->txtDate_0->setFocus();
    QTest::keyClick(h.focus(), Qt::Key_Backspace);
    h.after->setFocus();
    EXPECT_EQ(h.focus(), h.after);
    EXPECT_EQ(h.date->axDate(), "");
}

// Typing as a user types: keys and real clicks on the digits of a part in the
// whole date (drawn left-aligned over the part boxes) or on the part boxes,
// then the field left by a click elsewhere or by Tab. A part taken by a click,
// Tab or Shift+Tab is replaced by what is typed; Ctrl+A takes the whole date,
// which Backspace or Delete then empties whole. A whole date typed over
// another is that date: the separator typed after a part the control left by
// itself ("10" then "/") is that move. From the day, a day and a year typed
// with one separator are that day and year. A typed date
// is what the control holds after leaving, never the one from before nor an
// empty one, and it is held and shown in one form however its parts were
// typed (03/14/1980 as 3/14/1980). The table runs twice on one control.
TEST(axdate, TypedDatesAreTheDatesHeld)
{
    struct Case {
        const char* start;  // the date the host set
        const char* road;   // steps, blank-separated (see below)
        const char* held;   // the whole date afterwards
        int refused;        // moves out refused with "Invalid date format"
    };
    const Case cases[] = {
        {"", "in t:03/14/1980 out-click", "3/14/1980", 0},
        {"", "in t:3/14/1980 out-tab", "3/14/1980", 0},
        {"", "click0 t:3/4/1980 out-click", "3/4/1980", 0},
        {"", "clickmid t:03/14/1980 out-tab", "3/14/1980", 0},
        {"", "clickpast t:3/14/80 out-click", "3/14/1980", 0},
        // Whole dates typed over a held one, from the month.
        {"03/14/1980", "click0 t:10/19/1985 out-tab", "10/19/1985", 0},
        {"04/15/1980", "click0 t:04/20/1985 out-click", "4/20/1985", 0},
        {"03/14/1980", "click0 t:11/2/1975 out-tab", "11/2/1975", 0},
        {"03/14/1980", "click0 t:10/19/85 out-click", "10/19/1985", 0},
        {"03/14/1980", "in t:10/19/1985 out-tab", "10/19/1985", 0},
        {"03/14/1980", "in click0 t:10/19/1985 out-tab", "10/19/1985", 0},
        {"03/14/1980", "clickpast t:12/1/2001 out-tab", "12/1/2001", 0},
        {"3/14/1980", "click2 ctrla t:10/19/1985 out-click", "10/19/1985", 0},
        {"3/14/1980", "click2 click2 ctrla t:6/1/2024 out-click", "6/1/2024", 0},
        // The same typed where a click on the day's or the year's digits, or
        // Shift+Tab, put the user: a whole date still starts at the month.
        {"03/14/1980", "click2 t:10/19/1985 out-tab", "10/19/1985", 0},
        {"03/14/1980", "click1 t:10/19/1985 out-click", "10/19/1985", 0},
        {"03/14/1980", "click1 t:5/3/1999 out-click", "5/3/1999", 0},
        {"03/14/1980", "back t:10/05/1985 out-tab", "10/5/1985", 0},
        {"3/14/1980", "click0 t:3/05/1980 out-tab", "3/5/1980", 0},
        {"03/14/1980", "click1 t:04/20/1985 out-click", "4/20/1985", 0},
        // From the day, a day, the separator that moves on and a year are
        // that day and year: only a second separator makes a whole date.
        {"03/14/1980", "click1 t:5/1980 out-click", "3/5/1980", 0},
        {"03/14/1980", "click1 t:05/1980 out-tab", "3/5/1980", 0},
        {"4/15/2011", "click1 t:5/2013 out-click", "4/5/2013", 0},
        {"4/15/2011", "click1 t:12/13 out-click", "4/12/2013", 0},
        // A part clicked on its digits, or reached by Shift+Tab.
        {"4/19/1920", "click2 t:1985 out-click", "4/19/1985", 0},
        {"10/19/1985", "click1 t:2 out-click", "10/2/1985", 0},
        {"10/5/1985", "back t:1986 out-tab", "10/5/1986", 0},
        {"3/14/1980", "back end bs bs bs bs t:2024 out-click", "3/14/2024", 0},
        {"3/14/1980", "click2 t:2024 out-click", "3/14/2024", 0},
        {"3/14/1980", "click0 t:12 t:25 t:2005 out-tab", "12/25/2005", 0},
        {"3/14/1980", "click1 click1 home del del t:2 out-click", "3/2/1980", 0},
        {"3/14/1980", "click2 home shift-end t:1999 out-tab", "3/14/1999", 0},
        {"3/14/1980", "click0 t:1 out-click", "1/14/1980", 0},
        // A year left half typed, deleted, or a day the month lacks: the
        // focus stays, and what is typed then is held.
        {"3/14/1980", "click2 t:198 out-click t:1981 out-click", "3/14/1981", 1},
        {"3/14/1980", "click2 t:198 out-click click2 t:1982 out-click", "3/14/1982", 1},
        {"3/14/1980", "back end bs bs bs bs out-click t:2024 out-tab", "3/14/2024", 1},
        {"3/14/1980", "click0 t:2 click1 t:31 out-click t:28 out-click", "2/28/1980", 1},
        {"3/14/1980", "click1 t:0 out-click t:9 out-click", "3/9/1980", 1},
        // Emptied, part by part or whole after Ctrl+A: no date.
        {"3/14/1980", "click0 bs tab bs tab bs out-click", "", 0},
        {"3/14/1980", "click2 ctrla bs out-click", "", 0},
        {"3/14/1980", "click1 ctrla del out-click", "", 0},
        {"3/14/1980", "in ctrla bs tab tab out-tab", "", 0},
        {"3/14/1980", "click0 ctrla del t:4/2/2001 out-click", "4/2/2001", 0},
    };
    PropertyBag bag{{"axDate", ""}, {"requireFourDigitYear", "False"}};
    Host h(&bag);
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.road) + " from " + c.start + " round " + std::to_string(round));
            h.before->setFocus();
            ASSERT_EQ(h.focus(), h.before);
            h.date->setAxDate(c.start);
            h.exceptions.clear();
            for (const QString& step : QString(c.road).split(' ')) {
                if (step == "in") {
                    h.tabIn();
                } else if (step == "back") {
                    QTest::mouseClick(h.after, Qt::LeftButton);
                    QTest::keyClick(h.after, Qt::Key_Backtab, Qt::ShiftModifier);
                } else if (step == "out-click") {
                    QTest::mouseClick(h.after, Qt::LeftButton);
                } else if (step == "out-tab") {
                    QTest::keyClick(h.focus(), Qt::Key_Tab);
                } else if (step == "home") {
                    QTest::keyClick(h.focus(), Qt::Key_Home);
                } else if (step == "shift-end") {
                    QTest::keyClick(h.focus(), Qt::Key_End, Qt::ShiftModifier);
                } else {
                    datetyping::dateRoad(h.date, step);
                }
            }
            EXPECT_EQ(h.focus(), h.after);
            EXPECT_EQ(h.date->axDate(), c.held);
            EXPECT_EQ(h.date->txtWholeDate->text(), c.held);
            EXPECT_FALSE(h.date->txtWholeDate->isHidden());
            EXPECT_EQ(h.exceptions, QStringList(c.refused, axdate::kInvalidDate));
        }
    }
}

// A whole date typed where a click put the user, whose numbers are no month
// and day (day first, a day beyond 31, a year where the month goes), is
// refused at the separator that shows it a whole date, with the message
// leaving a part that fails gives: the parts show the numbers where the
// whole date puts them, the one that fails has the focus, selected, and the
// date held is still the one from before. The keys typed on at once are that
// date's too and are not taken, with no box of the host's between. Once the
// user ends that typing (a click on the part, Backspace), the date typed then
// is held.
TEST(axdate, AWholeDateThatIsNoDateIsRefusedAtItsSeparator)
{
    struct Case {
        const char* click;
        const char* typed;  // up to the separator that is refused
        const char* rest;   // typed on at once
        QStringList parts;  // then
        int focus;          // the part refused
        const char* fix;    // typed then
        const char* held;
    };
    const Case cases[] = {
        {"click1", "10/45/", "2026", {"10", "45", "2026"}, 1, "4/2025", "10/4/2025"},
        {"click1", "13/5/", "2026", {"13", "5", "2026"}, 0, "5/13/2026", "5/13/2026"},
        {"click2", "13/", "5/2026", {"13", "14", "2026"}, 0, "5/13/2026", "5/13/2026"},
        {"click2", "2026/", "12/4", {"2026", "14", "2026"}, 0, "12/4/2025", "12/4/2025"},
        {"click1", "5/1980/", "7", {"5", "1980", "2026"}, 1, "6/1980", "5/6/1980"},
        {"click0", "13/", "5/2026", {"13", "14", "2026"}, 0, "5/13/2026", "5/13/2026"},
    };
    PropertyBag bag{{"axDate", ""}, {"requireFourDigitYear", "False"}};
    Host h(&bag);
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            for (const char* end : {"click", "bs"}) {
                SCOPED_TRACE(std::string(c.click) + " " + c.typed + c.rest + " then " + end + " round " +
                             std::to_string(round));
                h.before->setFocus();
                h.date->setAxDate("3/14/2026");
                h.exceptions.clear();
                datetyping::dateRoad(h.date, c.click);
                const QString typed = c.typed;
                h.type(typed.chopped(1));
                EXPECT_TRUE(h.exceptions.isEmpty());
                h.type(typed.right(1));
                EXPECT_EQ(h.exceptions, QStringList{axdate::kInvalidDate});
                QLineEdit* refused = c.focus == 0 ? h.date->txtDate_0 : h.date->txtDate_1;
                h.type(c.rest);
                EXPECT_EQ(h.parts(), c.parts);
                EXPECT_EQ(h.focus(), refused);
                EXPECT_EQ(refused->selectedText(), c.parts[c.focus]);
                EXPECT_EQ(h.date->axDate(), "3/14/2026");
                EXPECT_EQ(h.exceptions, QStringList{axdate::kInvalidDate});
                datetyping::dateRoad(h.date, QString(end) == "click" ? "click" + QString::number(c.focus) : "bs");
                h.type(c.fix);
                QTest::mouseClick(h.after, Qt::LeftButton);
                EXPECT_EQ(h.focus(), h.after);
                EXPECT_EQ(h.date->axDate(), c.held);
                EXPECT_EQ(h.exceptions, QStringList{axdate::kInvalidDate});
            }
        }
    }
}

// What is pasted or dropped anywhere in the control is a whole date typed
// (Ctrl+V, Shift+Insert, the part's own menu, a drop; into the month, the day
// or the year): a date, with the separators typing takes and blanks or a line
// break around it, is the date held (in the control's one form: 03/05/2025 as
// 3/5/2025, the parts showing what was pasted), typing going on in the year so that Tab
// leaves; anything else (a part alone, a day the month lacks, day first,
// letters) is refused with the control's message, the date held kept whole.
// A date dropped onto the date shown whole is the date too. Twice.
TEST(axdate, APasteIsAWholeDateTakenOrRefused)
{
    using pasteroad::Way;
    struct Case {
        Way way;
        int part;
        QString pasted;
        const char* held;   // "" refused: 3/14/2026 kept
        const char* parts = nullptr;  // as the part boxes show it, when not as held
    };
    const Case cases[] = {
        {Way::CtrlV, 0, "10/19/1985", "10/19/1985"},
        {Way::CtrlV, 1, "03/05/2025", "3/5/2025", "03/05/2025"},
        {Way::CtrlV, 2, "\t12-1-2001\r\n", "12/1/2001"},
        {Way::ShiftInsert, 1, "4.2.2001", "4/2/2001"},
        {Way::Menu, 2, " 10/19/85 ", "10/19/1985"},
        {Way::Drop, 0, "6/30/2024", "6/30/2024"},
        {Way::CtrlV, 0, "1", ""},
        {Way::CtrlV, 2, "2/31/2026", ""},
        {Way::ShiftInsert, 0, "10/45/2026", ""},
        {Way::Menu, 1, "13/5/2026", ""},
        {Way::Drop, 2, "year 1999!", ""},
        {Way::CtrlV, 1, "10/19/19855", ""},
        {Way::Menu, 0, "10/19", ""},
    };
    PropertyBag bag{{"axDate", ""}, {"requireFourDigitYear", "False"}};
    Host h(&bag);
    QSignalSpy changes(h.date, &axdate::OnChange);
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pasteroad::nameOf(c.way)) + " " + c.pasted.toStdString() + " into part " +
                         std::to_string(c.part) + " round " + std::to_string(round));
            h.before->setFocus();
            h.date->setAxDate("3/14/2026");
            h.exceptions.clear();
            datetyping::dateRoad(h.date, "click" + QString::number(c.part));
            QLineEdit* const parts[] = {h.date->txtDate_0, h.date->txtDate_1, h.date->txtDate_2};
            ASSERT_EQ(h.focus(), parts[c.part]);
            (void)pasteroad::paste(parts[c.part], c.pasted, c.way);
            const bool taken = *c.held != 0;
            if (taken) {
                EXPECT_TRUE(h.exceptions.isEmpty());
                EXPECT_EQ(h.parts().join('/'), c.parts ? c.parts : c.held);
                EXPECT_EQ(h.focus(), h.date->txtDate_2);
                QTest::keyClick(h.focus(), Qt::Key_Tab);
                EXPECT_EQ(h.focus(), h.after);
            } else {
                EXPECT_EQ(h.exceptions, QStringList{axdate::kInvalidDate});
                EXPECT_EQ(h.parts(), (QStringList{"3", "14", "2026"}));
                QTest::mouseClick(h.after, Qt::LeftButton);
            }
            EXPECT_EQ(h.focus(), h.after);
            EXPECT_EQ(h.date->axDate(), taken ? c.held : "3/14/2026");
            EXPECT_EQ(h.date->txtWholeDate->text(), h.date->axDate());
        }
        // Dropped onto the date shown whole, the control not entered.
        for (const auto& [dropped, held] : {std::pair<QString, QString>{"11/2/1975", "11/2/1975"},
                                            {"07/04/1970", "7/4/1970"},
                                            {"31/12/1975", "3/14/2026"}}) {
            const bool taken = held != "3/14/2026";
            SCOPED_TRACE(dropped.toStdString() + " dropped on the whole date");
            h.date->setAxDate("3/14/2026");
            h.exceptions.clear();
            changes.clear();
            ASSERT_FALSE(h.date->isAncestorOf(h.focus()));
            (void)pasteroad::paste(h.date->txtWholeDate, dropped, Way::Drop);
            EXPECT_EQ(h.date->axDate(), held);
            EXPECT_EQ(h.date->txtWholeDate->text(), held);
            EXPECT_EQ(changes.size(), taken ? 1 : 0);
            EXPECT_EQ(h.exceptions, taken ? QStringList() : QStringList{axdate::kInvalidDate});
            EXPECT_FALSE(h.date->isAncestorOf(h.focus()));
        }
    }
}

// Each part's digits in the whole date, shown as the host set it, select that
// part when clicked, whatever box lies under them; a click away from the
// digits (the middle of a short date's box, past the text) or on a date that
// is no date starts at the month. Ctrl+A then selects the whole date.
TEST(axdate, AClickOnTheWholeDateSelectsThePartWhoseDigitsItHits)
{
    struct Case {
        const char* held;
        const char* click;  // "click0".."click2", "clickmid", "clickpast"
        int part;
        const char* selected;
    } const cases[] = {
        {"10/19/1985", "click0", 0, "10"}, {"10/19/1985", "click1", 1, "19"},  {"10/19/1985", "click2", 2, "1985"},
        {"3/4/1920", "click0", 0, "3"},     {"3/4/1920", "click1", 1, "4"},     {"3/4/1920", "click2", 2, "1920"},
        {"03/14/1980", "click2", 2, "1980"}, {"03/14/1980", "clickpast", 0, "3"}, {"03/04/1980", "click1", 1, "4"},
        {"03/04/1980", "click0", 0, "3"},   {"", "clickmid", 0, ""},
        {"", "clickpast", 0, ""},
    };
    PropertyBag bag{{"axDate", ""}, {"requireFourDigitYear", "False"}};
    Host h(&bag);
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.click) + " on " + c.held + " round " + std::to_string(round));
            h.date->setAxDate(c.held);
            datetyping::dateRoad(h.date, c.click);
            QLineEdit* const parts[] = {h.date->txtDate_0, h.date->txtDate_1, h.date->txtDate_2};
            EXPECT_EQ(h.focus(), parts[c.part]);
            EXPECT_EQ(h.date->currentPart(), c.part);
            EXPECT_EQ(parts[c.part]->selectedText(), c.selected);
            // Ctrl+A then shows the whole date selected, typed over from the month.
            QTest::keyClick(h.focus(), Qt::Key_A, Qt::ControlModifier);
            EXPECT_EQ(h.focus(), h.date->txtDate_0);
            for (QLineEdit* p : parts)
                EXPECT_EQ(p->selectedText(), p->text());
            QTest::mouseClick(h.after, Qt::LeftButton);
            ASSERT_EQ(h.focus(), h.after);
        }
    }
    EXPECT_TRUE(h.exceptions.isEmpty());
}

// A dialog holding the control, left with the year half typed: another
// button's click is refused, but Esc goes on to the dialog, and its Cancel
// (CausesValidation false) takes the click without the year being checked.
// The real modal loop, each way twice.
TEST(axdate, EscAndAWayOutThatCausesNoValidationLeaveTheWindowUnchecked)
{
    for (const char* way : {"esc", "cancel", "esc", "cancel"}) {
        SCOPED_TRACE(way);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* date = new axdate;
        auto* other = new QPushButton("Other");
        auto* cancel = new QPushButton("Cancel");
        for (QWidget* w : {static_cast<QWidget*>(date), static_cast<QWidget*>(other), static_cast<QWidget*>(cancel)})
            layout->addWidget(w);
        date->setMinimumSize(date->size());
        date->InitProperties();
        date->setAxDate("3/14/1980");
        cancel->setProperty("CausesValidation", false);
        QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        QStringList exceptions;
        QObject::connect(date, &axdate::Exception, [&](const QString& t) { exceptions << t; });
        QTimer::singleShot(0, &dialog, [&] {
            dialog.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            datetyping::dateRoad(date, "click2 t:198");
            QTest::mouseClick(other, Qt::LeftButton);
            EXPECT_EQ(QApplication::focusWidget(), date->txtDate_2);
            if (QString(way) == "esc")
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else
                QTest::mouseClick(cancel, Qt::LeftButton);
            if (dialog.isVisible())
                dialog.done(99);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(exceptions, QStringList{axdate::kInvalidDate});
    }
}

TEST(axdate, TwoDigitYearsAndTheFourDigitRule)
{
    {
        Host h;
        h.tabIn();
        h.type("1");
        QTest::keyClick(h.focus(), Qt::Key_Tab);
        h.type("5");
        QTest::keyClick(h.focus(), Qt::Key_Tab);
        h.type("05");
        QTest::keyClick(h.focus(), Qt::Key_Tab);
        EXPECT_EQ(h.focus(), h.after);
        EXPECT_EQ(h.date->txtDate_2->text(), "2005");
        EXPECT_EQ(h.date->axDate(), "1/5/2005");
        h.before->setFocus();
        h.tabIn();
        h.date->txtDate_2->setFocus();
        h.date->txtDate_2->selectAll();
        h.type("45");
        QTest::keyClick(h.focus(), Qt::Key_Tab);
        EXPECT_EQ(h.date->axDate(), "1/5/1945");
    }
    {
        Host h;
        h.date->requireFourDigitYear = true;
        h.tabIn();
        h.date->txtDate_2->setFocus();
        h.type("05");
        QTest::keyClick(h.focus(), Qt::Key_Tab);
        EXPECT_EQ(h.focus(), h.date->txtDate_2);
        EXPECT_EQ(h.exceptions, QStringList{axdate::kInvalidDate});
        EXPECT_TRUE(h.date->FourDigitYearError());
        h.type("20056");  // the refused year is replaced; at most four digits
        EXPECT_EQ(h.date->txtDate_2->text(), "2005");
    }
}

// Parts that each pass but make no date keep the focus like a failing part:
// leaving would give back the date from before the typing.
TEST(axdate, PartsThatMakeNoDateKeepTheFocus)
{
    PropertyBag bag{{"axDate", "1/1/2004"}};
    Host h(&bag);
    h.tabIn();
    h.date->setDay("31");  // 1/31/2004
    h.date->setMonth("2");
    h.date->setYear("2005");
    EXPECT_EQ(h.date->axDate(), "1/31/2004");  // kept: no such day
    EXPECT_FALSE(h.date->entryIsDate());
    h.after->setFocus();
    EXPECT_EQ(h.focus(), h.date->txtDate_1);
    EXPECT_EQ(h.exceptions, QStringList{axdate::kInvalidDate});
    EXPECT_EQ(h.leaves, 0);
    h.type("28");
    EXPECT_TRUE(h.date->entryIsDate());
    h.after->setFocus();
    EXPECT_EQ(h.focus(), h.after);
    EXPECT_EQ(h.date->axDate(), "2/28/2005");

    // Three empty parts are valid and empty the date.
    h.exceptions.clear();
    h.tabIn();
    h.date->SetElementFocus(0);
    h.date->setMonth("");
    h.date->setDay("");
    h.date->setYear("");
    h.after->setFocus();
    EXPECT_EQ(h.date->axDate(), "");
    EXPECT_TRUE(h.exceptions.isEmpty());
}

TEST(axdate, WholeDateTextThatIsNoDateAndControlsNotEmpowered)
{
    {
        Host h;
        QSignalSpy changes(h.date, &axdate::OnChange);
        h.date->setAxDate("someday");
        EXPECT_EQ(changes.size(), 1);
        EXPECT_EQ(h.date->txtWholeDate->text(), "someday");
        h.tabIn();
        EXPECT_EQ(h.parts(), (QStringList{"", "", ""}));
    }
    {
        PropertyBag bag{{"emPowered", "true"}, {"axDate", "3/4/2001"}};  // only "True" empowers
        Host h(&bag);
        EXPECT_FALSE(h.date->emPowered());
        EXPECT_FALSE(h.date->txtWholeDate->isEnabled());
        h.tabIn();
        EXPECT_FALSE(h.date->txtWholeDate->isHidden());
        EXPECT_EQ(h.parts(), (QStringList{"3", "4", "2001"}));
        // Its parts, under the whole date, take no typing.
        ASSERT_TRUE(h.date->isAncestorOf(h.focus()));
        h.type("5");
        QTest::keyClick(h.focus(), Qt::Key_Backspace);
        EXPECT_EQ(h.parts(), (QStringList{"3", "4", "2001"}));
        EXPECT_EQ(h.date->axDate(), "3/4/2001");
    }
}

TEST(axdate, DictatedPartsAndVoiceNavigation)
{
    Host h;
    h.tabIn();
    h.date->SetText("6");
    EXPECT_EQ(h.date->txtDate_0->text(), "6");
    EXPECT_EQ(h.focus(), h.date->txtDate_1);
    h.date->SetText("21");  // advances by itself into the year, which stays
    EXPECT_EQ(h.focus(), h.date->txtDate_2);
    h.date->SetText("2007");
    EXPECT_EQ(h.focus(), h.date->txtDate_2);
    EXPECT_EQ(h.date->txtDate_2->selectedText(), "2007");
    EXPECT_EQ(h.date->axDate(), "6/21/2007");

    struct Nav {
        int from;
        long command;
        QLineEdit* axdate::*to;
    };
    const Nav navs[] = {{2, 1, &axdate::txtDate_0}, {0, 2, &axdate::txtDate_2}, {0, 1, &axdate::txtDate_1},
                        {1, 2, &axdate::txtDate_0}, {2, 7, &axdate::txtDate_0}};
    for (const Nav& n : navs) {
        h.date->SetElementFocus(n.from);
        h.date->voiceCommand(n.command);
        EXPECT_EQ(h.focus(), h.date->*(n.to)) << n.from << " " << n.command;
    }
}

TEST(axdate, PropertyBagsAndLayout)
{
    axdate fresh;
    QSignalSpy changes(&fresh, &axdate::OnChange);
    fresh.InitProperties();
    EXPECT_EQ(changes.size(), 1);
    const QString today = QLocale::c().toString(QDate::currentDate(), "M/d/yyyy");
    EXPECT_EQ(fresh.axDate(), today);
    EXPECT_TRUE(fresh.emPowered());
    EXPECT_FALSE(fresh.requireFourDigitYear);
    PropertyBag written;
    fresh.WriteProperties(written);
    EXPECT_EQ(written.keys(), QStringList{"requireFourDigitYear"});
    EXPECT_EQ(written.ReadProperty("requireFourDigitYear"), "False");

    axdate stored;
    stored.ReadProperties(PropertyBag{});
    EXPECT_EQ(stored.axDate(), today);
    EXPECT_TRUE(stored.requireFourDigitYear);
    EXPECT_TRUE(stored.emPowered());
    EXPECT_EQ(stored.NextFieldCommand(), "Next Field");
    EXPECT_EQ(stored.PreviousFieldCommand(), "Previous Field");
    EXPECT_FALSE(stored.DragonSpeechEnabled());

    axdate custom;
    custom.ReadProperties(PropertyBag{{"axDate", "7/4/1999"}, {"NextFieldCommand", "Forward"},
                                      {"emPowered", "False"}, {"DragonSpeechEnabled", "True"}});
    PropertyBag out;
    custom.WriteProperties(out);
    EXPECT_EQ(out.ReadProperty("axDate"), "7/4/1999");
    EXPECT_EQ(out.ReadProperty("emPowered"), "False");
    EXPECT_EQ(out.ReadProperty("NextFieldCommand"), "Forward");
    EXPECT_EQ(out.ReadProperty("DragonSpeechEnabled"), "True");
    EXPECT_FALSE(out.contains("PreviousFieldCommand"));

    // 1620 twips: parts of 382, 382 and 764, each 45 after the one before.
    custom.resizeTwips(1620, 330);
    EXPECT_EQ(custom.txtWholeDate->geometry(), QRect(0, 0, twips::toPixels(1620), twips::toPixels(330)));
    EXPECT_EQ(custom.txtDate_0->geometry(), QRect(0, 0, twips::toPixels(382), twips::toPixels(330)));
    EXPECT_EQ(custom.txtDate_1->geometry(),
              QRect(twips::toPixels(427), 0, twips::toPixels(382), twips::toPixels(330)));
    EXPECT_EQ(custom.txtDate_2->geometry(),
              QRect(twips::toPixels(854), 0, twips::toPixels(764), twips::toPixels(330)));
}

TEST(axdate, SpeechMenuAndDictationFollowTheStoredSetting)
{
    PropertyBag bag{{"DragonSpeechEnabled", "True"}, {"NextFieldCommand", "Forward"}, {"axDate", ""}};
    Host h(&bag);
    speech::VoiceMenu* menu = h.date->voiceMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->application(), "AxDate Control");
    EXPECT_EQ(menu->name(), "Function Menu");
    EXPECT_EQ(menu->window(), h.date);
    EXPECT_TRUE(menu->isActive());
    const QList<speech::VoiceMenu::Item> items = menu->items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id, 1);
    EXPECT_EQ(items[0].phrase, "Forward");
    EXPECT_EQ(items[0].category, "Navigation");
    EXPECT_EQ(items[0].description, "Moves to next field in date control.");
    EXPECT_EQ(items[1].phrase, "Previous Field");
    EXPECT_EQ(items[1].description, "Moves to previous field in date control.");

    // The dictation target exists while the control has the focus.
    EXPECT_EQ(h.date->deDate->target(), nullptr);
    h.tabIn();
    EXPECT_EQ(h.date->deDate->target(), h.date);

    // Spoken navigation through the layer's scripted engine.
    speech::Engine::instance().setScripted(true);
    speech::Engine::instance().recognize("Previous Field");
    EXPECT_EQ(h.focus(), h.date->txtDate_2);  // from the month, wrapping to the year
    speech::Engine::instance().recognize("Forward");
    EXPECT_EQ(h.focus(), h.date->txtDate_0);  // from the year, wrapping to the month
    speech::Engine::instance().unregisterEngine();

    h.after->setFocus();
    EXPECT_EQ(h.date->deDate->target(), nullptr);

    // A second control asking for the same menu gets none and is typed only.
    Host second(&bag);
    EXPECT_EQ(second.date->voiceMenu(), nullptr);
    second.tabIn();
    second.type("3");
    EXPECT_EQ(second.date->txtDate_0->text(), "3");
}

TEST(axdate, WithoutSpeechNoMenuAndNoDictation)
{
    Host h;
    EXPECT_EQ(h.date->voiceMenu(), nullptr);
    h.tabIn();
    EXPECT_EQ(h.date->deDate->target(), nullptr);
}
