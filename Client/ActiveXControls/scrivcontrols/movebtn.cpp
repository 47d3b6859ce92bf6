/*
 * Builds a framed row of four buttons laid out in twips and converted to pixels as the widgets are
 * placed. A click leaves as btnClick with the button's index. resizeTwips and resizeEvent both
 * update the stored size and then call layoutTwips, which derives the frame and buttons from it.
 * ReadProperties and InitProperties go through the setters, so the stored values, the widgets and
 * propertyChanged stay in step.
 */
#include "movebtn.h"

#include <QGroupBox>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>
#include <stdexcept>

#include "Twips.h"

namespace {
const QString kDefaultText[4] = {"|<", "<", ">", ">|"};

// A width or height below zero becomes 0, which happens when the control is smaller than its fixed
// margins: a height of 400 twips leaves a frame of 300 and buttons of -25.
void placeMoveTwips(QWidget* w, double left, double top, double width, double height)
{
    w->setGeometry(twips::toPixels(left), twips::toPixels(top), std::max(0, twips::toPixels(width)),
                   std::max(0, twips::toPixels(height)));
}
}  // namespace

movebtn::movebtn(QWidget* parent) : QWidget(parent)
{
    frame1 = new QGroupBox(this);
    frame1->setObjectName("frame1");
    const double lefts[4] = {90, 615, 1155, 1680};
    QFont font("Garamond");
    font.setBold(true);
    font.setPointSizeF(9.75);
    for (int i = 0; i < 4; ++i) {
        cmdMove[i] = new QPushButton(frame1);
        cmdMove[i]->setObjectName(QString("cmdMove_%1").arg(i));
        cmdMove[i]->setFont(font);
        placeMoveTwips(cmdMove[i], lefts[i], 210, 540, 348);
        connect(cmdMove[i], &QPushButton::clicked, this, [this, i] {
            int index = i;
            emit btnClick(index);
        });
    }
    // The tab order runs from the last button to the first.
    setTabOrder(cmdMove[3], cmdMove[2]);
    setTabOrder(cmdMove[2], cmdMove[1]);
    setTabOrder(cmdMove[1], cmdMove[0]);
    placeMoveTwips(frame1, 45, 15, 2310, 675);
    resizeTwips(2370, 720);
}

// Pixels are coarser than twips, so the stored value is returned while it still converts to the
// current width; otherwise the width is converted back from pixels.
double movebtn::widthTwips() const
{
    return twips::toPixels(mWidthTwips) == width() ? mWidthTwips : twips::fromPixels(width());
}

double movebtn::heightTwips() const
{
    return twips::toPixels(mHeightTwips) == height() ? mHeightTwips : twips::fromPixels(height());
}

void movebtn::resizeTwips(double w, double h)
{
    // Stored before resize(), because a visible widget can get its resizeEvent inside that call,
    // and the event reads these values.
    mWidthTwips = w;
    mHeightTwips = h;
    // A hidden widget gets its resize event only when shown: lay out at once.
    resize(twips::toPixels(w), twips::toPixels(h));
    layoutTwips();
}

void movebtn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // After resizeTwips the pixels agree and the exact twips survive; a resize from elsewhere
    // replaces them with converted pixels.
    mWidthTwips = widthTwips();
    mHeightTwips = heightTwips();
    layoutTwips();
}

void movebtn::layoutTwips()
{
    // At 2370 by 720 the frame is 2220 by 620 and a button 511.25 by 295; the buttons touch, since
    // left advances by w.
    const double frameWidth = mWidthTwips - 150;
    const double frameHeight = mHeightTwips - 100;
    placeMoveTwips(frame1, 45, 15, frameWidth, frameHeight);
    const double h = frameHeight - 325;
    const double w = (frameWidth - 175) / 4;
    double left = 90;
    for (QPushButton* b : cmdMove) {
        placeMoveTwips(b, left, 210, w, h);
        left += w;
    }
}

void movebtn::Focus(int index)
{
    if (index < 0 || index > 3)
        throw std::out_of_range("movebtn::Focus: no button " + std::to_string(index));
    cmdMove[index]->setFocus(Qt::OtherFocusReason);
}

// The index counts from 0 but the key from 1, so i = 0 announces btnText1. The index is not
// checked.
void movebtn::setBtnText(int i, const QString& value)
{
    mBtnText[i] = value;
    cmdMove[i]->setText(value);
    emit propertyChanged(QString("btnText%1").arg(i + 1));
}

void movebtn::setCaption(const QString& value)
{
    mCaption = value;
    frame1->setTitle(value);
    emit propertyChanged("Caption");
}

void movebtn::setControlEnabled(bool value)
{
    // Kept apart from Qt's isEnabled(), which is also false under a disabled parent;
    // WriteProperties saves this value.
    mEnabled = value;
    setEnabled(value);
    frame1->setEnabled(value);
    for (QPushButton* b : cmdMove)
        b->setEnabled(value);
    emit propertyChanged("Enabled");
}

void movebtn::ReadProperties(const PropertyBag& bag)
{
    for (int i = 0; i < 4; ++i)
        setBtnText(i, bag.ReadProperty(QString("btnText%1").arg(i + 1), kDefaultText[i]));
    setCaption(bag.ReadProperty("Caption", "Mover Buttons"));
    // Any text but "True", in whatever case, disables the control: "TRUE" enables it, "1" does
    // not.
    setControlEnabled(bag.ReadProperty("Enabled", "True").compare("True", Qt::CaseInsensitive) == 0);
}

void movebtn::WriteProperties(PropertyBag& bag) const
{
    for (int i = 0; i < 4; ++i)
        bag.WriteProperty(QString("btnText%1").arg(i + 1), mBtnText[i], kDefaultText[i]);
    bag.WriteProperty("Caption", mCaption, "Mover Buttons");
    bag.WriteProperty("Enabled", mEnabled ? "True" : "False", "True");
}

void movebtn::InitProperties()
{
    for (int i = 0; i < 4; ++i)
        setBtnText(i, kDefaultText[i]);
    setCaption("Move Buttons");
    setControlEnabled(true);
}
