/*
 * Builds a framed column of five push buttons, shows as many as the button count says and keeps
 * the geometry in twips, turning it into pixels only when a widget is placed. The property setters
 * store a value, apply it to the widgets and announce it; loading and initialising go through the
 * same setters. Size changes come in through resizeTwips or resizeEvent and end in layoutTwips,
 * which works from the button count, so a count must be set before the panel is shown.
 */
#include "funcPanel.h"

#include <QApplication>
#include <QGroupBox>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>
#include <stdexcept>

#include "Twips.h"
#include "ui.h"

namespace {
void placePanelTwips(QWidget* w, double left, double top, double width, double height)
{
    w->setGeometry(twips::toPixels(left), twips::toPixels(top), std::max(0, twips::toPixels(width)),
                   std::max(0, twips::toPixels(height)));
}

QPalette::ColorRole systemRole(int index)
{
    // The indices are those of the Windows system colours, each matched to a palette role; an
    // index without a case gets the window colour.
    switch (index) {
    case 5: return QPalette::Base;
    case 6: case 16: return QPalette::Dark;
    case 7: case 8: return QPalette::WindowText;
    case 2: case 13: return QPalette::Highlight;
    case 9: case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;
    case 17: return QPalette::PlaceholderText;
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;
    case 21: return QPalette::Shadow;
    case 22: return QPalette::Midlight;
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    default: return QPalette::Window;
    }
}
}  // namespace

funcPanel::funcPanel(QWidget* parent) : QWidget(parent)
{
    frame1 = new QGroupBox(this);
    frame1->setObjectName("frame1");
    frame1->setFont(QFont("MS Sans Serif", 12));
    for (int i = 0; i < 5; ++i) {
        cmdButton[i] = new QPushButton(QString("&%1").arg(i + 1), frame1);
        cmdButton[i]->setObjectName(QString("cmdButton_%1").arg(i));
        connect(cmdButton[i], &QPushButton::clicked, this, [this, i] {
            int index = i;
            emit btnClick(index);
        });
    }
    for (int i = 0; i < 4; ++i)
        setTabOrder(cmdButton[i], cmdButton[i + 1]);
    placeFrame();
    for (int i = 0; i < 5; ++i)
        placeButton(i);
    // The button count is still 0 here, and a layout with count 0 hides all five buttons until
    // setButtonCount shows them.
    resize(twips::toPixels(mWidthTwips), twips::toPixels(mHeightTwips));
}

QColor funcPanel::colorOf(qint64 n)
{
    // The low byte of a system colour is its index: 0x8000000F gives 15, the Button role. A plain
    // number holds red in its lowest byte, so 0x00FF8000 becomes red 0, green 128, blue 255.
    if (n >= 0x80000000LL && n <= 0x800000FFLL)
        return QApplication::palette().color(systemRole(static_cast<int>(n & 0xFF)));
    return QColor(static_cast<int>(n & 0xFF), static_cast<int>((n >> 8) & 0xFF), static_cast<int>((n >> 16) & 0xFF));
}

void funcPanel::setBackColor(qint64 value)
{
    mBackColor = value;
    frame1->setAutoFillBackground(true);
    QPalette p = frame1->palette();
    p.setColor(QPalette::Window, colorOf(value));
    frame1->setPalette(p);
    emit propertyChanged("BackColor");
}

QPushButton* funcPanel::button(int index) const
{
    if (index < 0 || index > 4)
        throw std::out_of_range("funcPanel: no button " + std::to_string(index));
    return cmdButton[index];
}

bool funcPanel::btnEnabled(int index) const
{
    // Called only for its range check, which throws before the five-element array is read.
    button(index);
    // Before the first enable or disable a button counts as enabled.
    return mEnabledText[index].isEmpty() || mEnabledText[index] == "True";
}

void funcPanel::setButtonEnabled(int index, bool on)
{
    if (index < 0 || index > 5)
        throw std::out_of_range("funcPanel: no button " + std::to_string(index));
    mEnabledFlag[index] = on;
    button(index)->setEnabled(on);
    mEnabledText[index] = on ? "True" : "False";
    emit propertyChanged(QString("btn%1Enabled").arg(index + 1));
}

void funcPanel::btnEnable(int index) { setButtonEnabled(index, true); }
void funcPanel::btnDisable(int index) { setButtonEnabled(index, false); }

void funcPanel::setBtnsFontBold(bool value)
{
    mBtnsFontBold = value;
    for (QPushButton* b : cmdButton) {
        QFont f = b->font();
        f.setBold(value);
        b->setFont(f);
    }
    emit propertyChanged("btnsFontBold");
}

// Changes one button without announcing it and leaves mBtnsFontBold as it was; a later
// setBtnsFontBold overrides the choice made here.
void funcPanel::btnFontBold(int index, bool choice)
{
    if (index < 0 || index > 5)
        throw std::out_of_range("funcPanel: no button " + std::to_string(index));
    mBoldFlag[index] = choice;
    QPushButton* b = button(index);
    QFont f = b->font();
    f.setBold(choice);
    b->setFont(f);
}

void funcPanel::setBtnText(int i, const QString& value)
{
    mBtnText[i] = value;
    cmdButton[i]->setText(value);
    emit propertyChanged(QString("btnText%1").arg(i + 1));
}

void funcPanel::setButtonStyle(short value)
{
    mButtonStyle = value;
    for (QPushButton* b : cmdButton)
        b->setFlat(value == Flat);
    emit propertyChanged("buttonStyle");
}

void funcPanel::setFrameCaption(const QString& value)
{
    mFrameCaption = value;
    frame1->setTitle(value);
    emit propertyChanged("FrameCaption");
}

// Each button is set by itself, so enabling the panel also enables buttons that btnDisable had
// turned off.
void funcPanel::setControlEnabled(bool value)
{
    mEnabled = value;
    setEnabled(value);
    frame1->setEnabled(value);
    for (QPushButton* b : cmdButton)
        b->setEnabled(value);
    emit propertyChanged("Enabled");
}

void funcPanel::Focus(int index) { button(index)->setFocus(Qt::OtherFocusReason); }

short funcPanel::sizeClass(short points)
{
    switch (points) {
    case 10: return medium;
    case 12: return large;
    default: return small;
    }
}

// A negative size class keeps the current points; 0 gives 8, 1 gives 10, and 2 or more gives 12.
// sizeClass is the way back, and reports points not yet set (0) as small.
short funcPanel::pointsFor(short size, short current)
{
    if (size < 0)
        return current;
    return size == small ? 8 : size == medium ? 10 : 12;
}

void funcPanel::setFrameFontSize(short value)
{
    mFrameFontPoints = pointsFor(value, mFrameFontPoints);
    QFont f = frame1->font();
    if (mFrameFontPoints > 0)
        f.setPointSize(mFrameFontPoints);
    frame1->setFont(f);
    // The buttons keep their own size class.
    for (QPushButton* b : cmdButton) {
        // The buttons are children of the frame and would inherit its new size, so their own size
        // is set again. Points of 0 mean that no size was chosen yet, and setPointSize needs a
        // positive number.
        QFont bf = b->font();
        if (mButtonFontPoints > 0)
            bf.setPointSize(mButtonFontPoints);
        b->setFont(bf);
    }
    emit propertyChanged("FrameFontSize");
}

void funcPanel::setButtonFontSize(short value)
{
    mButtonFontPoints = pointsFor(value, mButtonFontPoints);
    for (QPushButton* b : cmdButton) {
        QFont f = b->font();
        if (mButtonFontPoints > 0)
            f.setPointSize(mButtonFontPoints);
        b->setFont(f);
    }
    emit propertyChanged("ButtonFontSize");
}

void funcPanel::setButtonCount(short value)
{
    if (value < 1) {
        ui::MsgBox("buttonCount must be at least 1.", ui::OKOnly);
        return;
    }
    if (value > 5) {
        ui::MsgBox("buttonCount must not be greater than 5.", ui::OKOnly);
        return;
    }
    const short old = mButtonCount;
    // Must be stored before resizeTwips, because layoutTwips divides by it and hides the buttons
    // beyond it.
    mButtonCount = value;
    // layoutTwips only hides buttons, so those added by a larger count have to be made visible
    // here.
    if (value > old) {
        for (int i = 0; i < value; ++i) {
            cmdButton[i]->setVisible(true);
            mHeight[i] = (mFrameHeight - 500) / value;
            mTop[i] = i == 0 ? 345 : mTop[i - 1] + mHeight[i - 1] + 40;
            placeButton(i);
        }
    }
    // The panel's height follows from the bottom of the last button. On a new panel, count 5 gives
    // heights of (2295 - 500) / 5 = 359 and a last top of 1941, so the panel becomes 1941 + 359 +
    // 350 = 2650 twips high. With a smaller count the old positions are used, which cuts the panel
    // off below the new last button.
    const int last = value - 1;
    resizeTwips(widthTwips(), mTop[last] + mHeight[last] + 350);
    emit propertyChanged("buttonCount");
}

double funcPanel::widthTwips() const
{
    // Several twips values round to the same pixel. The stored value is returned while it still
    // matches the widget, so repeated layouts do not drift; otherwise the size was changed from
    // outside and is converted back.
    return twips::toPixels(mWidthTwips) == width() ? mWidthTwips : twips::fromPixels(width());
}

double funcPanel::heightTwips() const
{
    return twips::toPixels(mHeightTwips) == height() ? mHeightTwips : twips::fromPixels(height());
}

void funcPanel::resizeTwips(double w, double h)
{
    // Stored before resize(), since a visible widget gets its resizeEvent at once and widthTwips()
    // must then find the exact values.
    mWidthTwips = w;
    mHeightTwips = h;
    // A hidden widget gets its resize event only when shown: lay out at once.
    resize(twips::toPixels(w), twips::toPixels(h));
    layoutTwips();
}

void funcPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    mWidthTwips = widthTwips();
    mHeightTwips = heightTwips();
    layoutTwips();
}

void funcPanel::placeFrame() { placePanelTwips(frame1, 0, 0, mFrameWidth, mFrameHeight); }

void funcPanel::placeButton(int i) { placePanelTwips(cmdButton[i], mLeft[i], mTop[i], mWidth[i], mHeight[i]); }

void funcPanel::layoutTwips()
{
    // Too small for the fixed margins: the layout stays as it is.
    if (mHeightTwips < 650 || mWidthTwips < 350)
        return;
    mFrameWidth = mWidthTwips - 10;
    mFrameHeight = mHeightTwips - 50;
    placeFrame();
    for (int i = 0; i < 5; ++i) {
        // Entered only with a count of at least 1, so the division below cannot be by zero.
        if (i < mButtonCount) {
            mWidth[i] = mFrameWidth - 300;
            mLeft[i] = (mFrameWidth - mWidth[i]) / 2;
            // The 600 twips held back cover the top margin of 345 and up to four gaps of 40. For a
            // panel 2650 high the frame is 2600 and five buttons get 400 each, with tops at 345,
            // 785, 1225, 1665 and 2105; the last ends at 2505, inside the frame.
            mHeight[i] = (mFrameHeight - 600) / mButtonCount;
            mTop[i] = i == 0 ? 345 : mTop[i - 1] + mHeight[i - 1] + 40;
        } else {
            cmdButton[i]->setVisible(false);
            // Unused buttons are also moved far below the frame's lower edge.
            mTop[i] = mFrameHeight + 10000;
        }
        placeButton(i);
    }
}

void funcPanel::ReadProperties(const PropertyBag& bag)
{
    for (int i = 0; i < 5; ++i)
        setBtnText(i, bag.ReadProperty(QString("btnText%1").arg(i + 1), QString::number(i + 1)));
    setFrameCaption(bag.ReadProperty("FrameCaption", "Function Btn"));
    // Text that is not a number becomes 0, which setButtonCount refuses with its message box,
    // leaving the count as it was.
    setButtonCount(static_cast<short>(bag.ReadProperty("buttonCount", "5").toInt()));
    setButtonStyle(static_cast<short>(bag.ReadProperty("buttonStyle", "1").toInt()));
    setButtonFontSize(static_cast<short>(bag.ReadProperty("ButtonFontSize", "1").toInt()));
    setFrameFontSize(static_cast<short>(bag.ReadProperty("FrameFontSize", "1").toInt()));
    setBackColor(bag.ReadProperty("BackColor", QString::number(kButtonFace)).toLongLong());
}

// Keys and defaults mirror those in ReadProperties and must be changed together with them.
// Boldness and the enabled states are not stored.
void funcPanel::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty("ButtonFontSize", QString::number(ButtonFontSize()), "1");
    bag.WriteProperty("FrameFontSize", QString::number(FrameFontSize()), "1");
    for (int i = 0; i < 5; ++i)
        bag.WriteProperty(QString("btnText%1").arg(i + 1), mBtnText[i], QString::number(i + 1));
    bag.WriteProperty("FrameCaption", mFrameCaption, "Function Btn");
    bag.WriteProperty("buttonCount", QString::number(mButtonCount), "5");
    bag.WriteProperty("buttonStyle", QString::number(mButtonStyle), "1");
    bag.WriteProperty("BackColor", QString::number(mBackColor), QString::number(kButtonFace));
}

void funcPanel::InitProperties()
{
    for (int i = 0; i < 5; ++i)
        setBtnText(i, QString::number(i + 1));
    setFrameCaption("Func Btn");
    setButtonCount(5);
    // A new panel reads like one stored with the defaults.
    setBackColor(kButtonFace);
    setButtonStyle(ThreeD);
    setButtonFontSize(medium);
    setFrameFontSize(medium);
    // Comes after setButtonCount, but reaches all five buttons whatever the count, so buttons
    // shown later are enabled too.
    setControlEnabled(true);
}
