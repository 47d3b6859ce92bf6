// The mover buttons and the function-button panel, driven offscreen.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

#include "Twips.h"
#include "funcPanel.h"
#include "movebtn.h"
#include "ui.h"

namespace {

// The caption is taken as the third tab-separated part of a transcript line, since section()
// counts from 0. A line with fewer parts still adds an empty string, so the number of entries
// stays the number of lines.
QStringList boxesShown()
{
    QStringList out;
    for (const QString& line : ui::transcript())
        out << line.section('\t', 2, 2);
    return out;
}

// Call this before the code under test: the transcript is kept outside the controls, so lines left
// by an earlier test would otherwise turn up in boxesShown().
void scriptBoxes()
{
    ui::setScriptedAnswers({});
    ui::clearTranscript();
}

}  // namespace

TEST(movebtn, NewAndStoredControlsTakeTheirCaptions)
{
    movebtn placed;
    placed.InitProperties();
    EXPECT_EQ(placed.frame1->title(), "Move Buttons");
    const QStringList texts = {"|<", "<", ">", ">|"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(placed.cmdMove[i]->text(), texts[i]);
    EXPECT_TRUE(placed.Enabled());

    // A stored control falls back to its own default title: with no Caption in the bag it reads
    // "Mover Buttons", while a newly placed one says "Move Buttons".
    movebtn stored;
    // Property names count from 1 and the button array from 0, so btnText2 lands on cmdMove[1].
    stored.ReadProperties(PropertyBag{{"btnText2", "Back"}});
    EXPECT_EQ(stored.frame1->title(), "Mover Buttons");
    EXPECT_EQ(stored.cmdMove[1]->text(), "Back");
    EXPECT_EQ(stored.cmdMove[0]->text(), "|<");
}

TEST(movebtn, DisabledStaysDisabledAfterStoringAndLoading)
{
    movebtn c;
    c.InitProperties();
    QSignalSpy changed(&c, &movebtn::propertyChanged);
    c.setControlEnabled(false);
    EXPECT_EQ(changed.takeFirst().at(0).toString(), "Enabled");
    EXPECT_FALSE(c.frame1->isEnabled());
    for (QPushButton* b : c.cmdMove)
        EXPECT_FALSE(b->isEnabled());
    PropertyBag bag;
    // The caption is changed so that the bag has something to keep. WriteProperties leaves out
    // values equal to the reading default, which is why btnText1 must be missing below.
    c.setCaption("Records");
    c.WriteProperties(bag);
    EXPECT_EQ(bag.ReadProperty("Enabled"), "False");
    EXPECT_EQ(bag.ReadProperty("Caption"), "Records");
    EXPECT_FALSE(bag.contains("btnText1"));

    movebtn again;
    again.ReadProperties(bag);
    EXPECT_FALSE(again.Enabled());
    EXPECT_FALSE(again.cmdMove[3]->isEnabled());
    EXPECT_EQ(again.frame1->title(), "Records");
}

TEST(movebtn, LayoutAtTheDesignedSizeAndClicks)
{
    movebtn c;
    c.InitProperties();
    c.resizeTwips(2370, 720);
    c.show();
    // Exposure is awaited because the clicks, the focus and the Tab key further down need a window
    // that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    // Frame 2220 x 620 twips; buttons (2220 - 175) / 4 wide and 295 high, touching.
    EXPECT_EQ(c.frame1->geometry(), QRect(twips::toPixels(45), twips::toPixels(15), twips::toPixels(2220),
                                          twips::toPixels(620)));
    // Kept as a double so that rounding happens only in toPixels: w is 511.25, and the fourth
    // button starts at 90 + 3 * 511.25 = 1623.75 twips, where whole-number division would give
    // 1623.
    const double w = (2220.0 - 175) / 4;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.cmdMove[i]->geometry(),
                  QRect(twips::toPixels(90 + i * w), twips::toPixels(210), twips::toPixels(w), twips::toPixels(295)));
    }
    // A bigger control: the buttons grow with the frame.
    c.resizeTwips(3370, 1020);
    // The frame takes 100 twips off the control's height and the buttons 325 off the frame's: 1020
    // - 100 - 325 = 595. In width the frame is 150 narrower, 3370 - 150 = 3220.
    EXPECT_EQ(c.cmdMove[0]->height(), twips::toPixels(1020 - 100 - 325));
    EXPECT_EQ(c.cmdMove[3]->x(), twips::toPixels(90 + 3 * (3220.0 - 175) / 4));

    QSignalSpy clicks(&c, &movebtn::btnClick);
    QTest::mouseClick(c.cmdMove[2], Qt::LeftButton);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 2);

    // The tab order runs from the last button to the first.
    c.activateWindow();
    // focusWidget() is null while no window of the application is active, so the window is
    // activated before Focus(3). Indexes run from 0 to 3, which makes 4 the first one to throw.
    c.Focus(3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), c.cmdMove[2]);
    EXPECT_THROW(c.Focus(4), std::out_of_range);
}

TEST(funcPanel, ButtonCountOutsideOneToFiveIsRefused)
{
    scriptBoxes();
    funcPanel c;
    c.InitProperties();
    const double height = c.heightTwips();
    // Each refused count shows its own message, in call order, and changes neither the count of 5
    // nor the height.
    c.setButtonCount(0);
    c.setButtonCount(6);
    EXPECT_EQ(boxesShown(), (QStringList{"buttonCount must be at least 1.", "buttonCount must not be greater than 5."}));
    EXPECT_EQ(c.buttonCount(), 5);
    EXPECT_EQ(c.heightTwips(), height);
    // isHidden() is asked because this panel is never shown: isVisible() would be false for every
    // child, whether or not the count had hidden it.
    for (QPushButton* b : c.cmdButton)
        EXPECT_FALSE(b->isHidden());
}

TEST(funcPanel, FewerButtonsShortenThePanelAndMoreComeBackFromTheShortFrame)
{
    funcPanel c;
    c.InitProperties();
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    const double five = c.heightTwips();
    const int buttonHeight = c.cmdButton[0]->height();
    c.setButtonCount(3);
    EXPECT_TRUE(c.cmdButton[3]->isHidden());
    EXPECT_TRUE(c.cmdButton[4]->isHidden());
    EXPECT_FALSE(c.cmdButton[2]->isHidden());
    EXPECT_LT(c.heightTwips(), five);
    // Equal buttons, 40 twips apart, inside the frame.
    for (int i = 1; i < 3; ++i)
        EXPECT_NEAR(c.cmdButton[i]->y() - c.cmdButton[i - 1]->y() - c.cmdButton[i - 1]->height(),
                    twips::toPixels(40), 1);
    // Raising the count does not bring back the old height. Five buttons now share the frame that
    // was cut down for three, so each is lower than at the start.
    c.setButtonCount(5);
    EXPECT_FALSE(c.cmdButton[4]->isHidden());
    EXPECT_LT(c.heightTwips(), five);
    EXPECT_LT(c.cmdButton[0]->height(), buttonHeight);
    EXPECT_LE(c.cmdButton[4]->geometry().bottom(), c.frame1->height());
}

TEST(funcPanel, FontSizesStylesAndEnabling)
{
    funcPanel c;
    c.InitProperties();
    struct Size {
        short set;
        short points;
        short reads;
    };
    // The values 7 and -1 show the fallback: a size that is not known gives 12 points and reads
    // back as large, not as the number that was set.
    const Size sizes[] = {{funcPanel::medium, 10, funcPanel::medium}, {funcPanel::small, 8, funcPanel::small},
                          {7, 12, funcPanel::large}, {-1, 12, funcPanel::large}, {funcPanel::large, 12, funcPanel::large}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.set);
        c.setFrameFontSize(s.set);
        EXPECT_EQ(c.frameFontPoints(), s.points);
        EXPECT_EQ(c.frame1->font().pointSize(), s.points);
        EXPECT_EQ(c.FrameFontSize(), s.reads);
        c.setButtonFontSize(s.set);
        EXPECT_EQ(c.cmdButton[3]->font().pointSize(), s.points);
        EXPECT_EQ(c.ButtonFontSize(), s.reads);
    }

    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(c.btnEnabled(i));  // before any enable or disable
    QSignalSpy changed(&c, &funcPanel::propertyChanged);
    // Methods count buttons from 0 but the property names from 1, so disabling index 2 reports
    // btn3Enabled.
    c.btnDisable(2);
    EXPECT_EQ(changed.takeFirst().at(0).toString(), "btn3Enabled");
    EXPECT_FALSE(c.cmdButton[2]->isEnabled());
    EXPECT_FALSE(c.btn3Enabled());
    // The button's own flag and the state of its widget are separate: enabling the whole control
    // switches the widget on, while btn3Enabled() stays false until btnEnable(2).
    c.setControlEnabled(true);
    EXPECT_TRUE(c.cmdButton[2]->isEnabled());
    EXPECT_FALSE(c.btn3Enabled());
    c.btnEnable(2);
    EXPECT_TRUE(c.btn3Enabled());
    EXPECT_THROW(c.btnEnable(5), std::out_of_range);
    EXPECT_THROW(c.btnFontBold(-1, true), std::out_of_range);

    c.btnFontBold(1, true);
    EXPECT_TRUE(c.cmdButton[1]->font().bold());
    EXPECT_FALSE(c.cmdButton[0]->font().bold());
    c.setBtnsFontBold(true);
    for (QPushButton* b : c.cmdButton)
        EXPECT_TRUE(b->font().bold());
}

TEST(funcPanel, PropertyBagRoundTripAndNewPanelDefaults)
{
    funcPanel placed;
    placed.InitProperties();
    EXPECT_EQ(placed.frame1->title(), "Func Btn");
    EXPECT_EQ(placed.buttonStyle(), funcPanel::ThreeD);
    EXPECT_FALSE(placed.cmdButton[0]->isFlat());
    EXPECT_EQ(placed.BackColor(), funcPanel::kButtonFace);
    EXPECT_EQ(placed.frame1->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    PropertyBag fresh;
    placed.WriteProperties(fresh);
    // FrameCaption is written because a new panel says "Func Btn" whereas the reading default is
    // "Function Btn", as the next panel shows.
    EXPECT_EQ(fresh.keys(), QStringList{"FrameCaption"});  // everything else is the reading default

    funcPanel c;
    c.ReadProperties(PropertyBag{{"buttonStyle", "0"}, {"buttonCount", "2"}, {"btnText2", "Save"},
                                 {"BackColor", "255"}, {"FrameFontSize", "2"}, {"ButtonFontSize", "0"}});
    EXPECT_TRUE(c.cmdButton[0]->isFlat());
    EXPECT_EQ(c.buttonCount(), 2);
    EXPECT_TRUE(c.cmdButton[2]->isHidden());
    EXPECT_EQ(c.cmdButton[1]->text(), "Save");
    EXPECT_EQ(c.frame1->title(), "Function Btn");
    // The colour number holds red in its lowest byte, so 255 means pure red, not blue.
    EXPECT_EQ(c.frame1->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(c.frameFontPoints(), 12);
    EXPECT_EQ(c.buttonFontPoints(), 8);
    PropertyBag bag;
    c.WriteProperties(bag);
    EXPECT_EQ(bag.ReadProperty("buttonStyle"), "0");
    EXPECT_EQ(bag.ReadProperty("buttonCount"), "2");
    EXPECT_EQ(bag.ReadProperty("BackColor"), "255");
    EXPECT_EQ(bag.ReadProperty("FrameFontSize"), "2");
    EXPECT_EQ(bag.ReadProperty("ButtonFontSize"), "0");
    EXPECT_EQ(bag.ReadProperty("btnText2"), "Save");
    EXPECT_FALSE(bag.contains("btnText1"));
}

TEST(funcPanel, TooNarrowLeavesTheLayoutAndClicksReport)
{
    funcPanel c;
    c.InitProperties();
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    const QRect before = c.cmdButton[1]->geometry();
    // Buttons are 310 twips narrower than the panel. At 300 that would be -10, so the old geometry
    // is kept; at 2000 it gives 1690.
    c.resizeTwips(300, c.heightTwips());
    EXPECT_EQ(c.cmdButton[1]->geometry(), before);
    c.resizeTwips(2000, 3000);
    EXPECT_EQ(c.cmdButton[1]->width(), twips::toPixels(2000 - 10 - 300));
    QSignalSpy clicks(&c, &funcPanel::btnClick);
    QTest::mouseClick(c.cmdButton[4], Qt::LeftButton);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 4);
}
