#pragma once
// A captioned frame with a column of one to five equal command buttons that
// reports which one was clicked. The host sets the number of buttons, their
// captions, style, font sizes and boldness, and enables single buttons.
// Every change of a stored property is announced with propertyChanged(key).
#include <QString>
#include <QWidget>

#include "PropertyBag.h"

class QGroupBox;
class QPushButton;

class funcPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qint64 BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QString btnText1 READ btnText1 WRITE setBtnText1)
    Q_PROPERTY(QString btnText2 READ btnText2 WRITE setBtnText2)
    Q_PROPERTY(QString btnText3 READ btnText3 WRITE setBtnText3)
    Q_PROPERTY(QString btnText4 READ btnText4 WRITE setBtnText4)
    Q_PROPERTY(QString btnText5 READ btnText5 WRITE setBtnText5)
    Q_PROPERTY(bool btnsFontBold READ btnsFontBold WRITE setBtnsFontBold)
    Q_PROPERTY(short buttonCount READ buttonCount WRITE setButtonCount)
    Q_PROPERTY(short buttonStyle READ buttonStyle WRITE setButtonStyle)
    Q_PROPERTY(QString FrameCaption READ FrameCaption WRITE setFrameCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setControlEnabled)
    Q_PROPERTY(short FrameFontSize READ FrameFontSize WRITE setFrameFontSize)
    Q_PROPERTY(short ButtonFontSize READ ButtonFontSize WRITE setButtonFontSize)

public:
    enum buttonStyles : short { Flat = 0, ThreeD = 1 };  // ThreeD is "3-D"
    enum fontSize : short { small = 0, medium = 1, large = 2 };
    // The system's button-face colour, as colour numbers name it.
    static constexpr qint64 kButtonFace = 0x8000000F;

    explicit funcPanel(QWidget* parent = nullptr);

    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    // The settings of a panel placed anew.
    void InitProperties();

    // A colour number: 0x00BBGGRR, or a system colour 0x80000000 + its index.
    qint64 BackColor() const { return mBackColor; }
    void setBackColor(qint64 value);
    // The colour a colour number stands for on this screen.
    static QColor colorOf(qint64 colourNumber);

    // Button index 0 to 4; another index throws std::out_of_range.
    bool btnEnabled(int index) const;
    bool btn1Enabled() const { return btnEnabled(0); }
    bool btn2Enabled() const { return btnEnabled(1); }
    bool btn3Enabled() const { return btnEnabled(2); }
    bool btn4Enabled() const { return btnEnabled(3); }
    bool btn5Enabled() const { return btnEnabled(4); }
    void btnEnable(int index);
    void btnDisable(int index);
    bool btnsFontBold() const { return mBtnsFontBold; }
    void setBtnsFontBold(bool value);
    void btnFontBold(int index, bool choice);

    QString btnText1() const { return mBtnText[0]; }
    QString btnText2() const { return mBtnText[1]; }
    QString btnText3() const { return mBtnText[2]; }
    QString btnText4() const { return mBtnText[3]; }
    QString btnText5() const { return mBtnText[4]; }
    void setBtnText1(const QString& v) { setBtnText(0, v); }
    void setBtnText2(const QString& v) { setBtnText(1, v); }
    void setBtnText3(const QString& v) { setBtnText(2, v); }
    void setBtnText4(const QString& v) { setBtnText(3, v); }
    void setBtnText5(const QString& v) { setBtnText(4, v); }

    short buttonCount() const { return mButtonCount; }
    // 1 to 5; another count is refused with a message box.
    void setButtonCount(short value);
    short buttonStyle() const { return mButtonStyle; }
    void setButtonStyle(short value);
    QString FrameCaption() const { return mFrameCaption; }
    void setFrameCaption(const QString& value);
    bool Enabled() const { return mEnabled; }
    // Enables or disables the panel, its frame and all five buttons.
    void setControlEnabled(bool value);
    void Focus(int index);

    short FrameFontSize() const { return sizeClass(mFrameFontPoints); }
    void setFrameFontSize(short value);
    short ButtonFontSize() const { return sizeClass(mButtonFontPoints); }
    void setButtonFontSize(short value);
    short frameFontPoints() const { return mFrameFontPoints; }
    short buttonFontPoints() const { return mButtonFontPoints; }

    double widthTwips() const;
    double heightTwips() const;
    void resizeTwips(double width, double height);

    QGroupBox* frame1 = nullptr;
    QPushButton* cmdButton[5] = {};

signals:
    void btnClick(int index);
    void propertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static short sizeClass(short points);
    static short pointsFor(short sizeClass, short current);
    QPushButton* button(int index) const;
    void setBtnText(int i, const QString& value);
    void setButtonEnabled(int index, bool on);
    void layoutTwips();
    void placeButton(int i);
    void placeFrame();

    QString mBtnText[5];
    QString mEnabledText[5];
    qint64 mBackColor = 0;
    QString mFrameCaption;
    bool mEnabled = true;
    short mButtonCount = 0;
    short mButtonStyle = 0;
    short mFrameFontPoints = 0;
    short mButtonFontPoints = 0;
    bool mEnabledFlag[6] = {};
    bool mBoldFlag[6] = {};
    bool mBtnsFontBold = false;
    // Geometry in twips, kept exactly while the pixels agree with it.
    double mWidthTwips = 1515;
    double mHeightTwips = 2295;
    double mFrameWidth = 1500;
    double mFrameHeight = 2295;
    double mLeft[5] = {144, 144, 144, 144, 144};
    double mWidth[5] = {1215, 1215, 1215, 1215, 1215};
    double mTop[5] = {345, 711, 1065, 1443, 1809};
    double mHeight[5] = {345, 345, 345, 345, 345};
};
