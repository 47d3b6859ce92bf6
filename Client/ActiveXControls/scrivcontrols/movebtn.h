#pragma once
// Four navigation buttons in a captioned frame ("|<", "<", ">", ">|" by
// default) that report which one was clicked; the host decides what a click
// means. Every change of a property is announced with propertyChanged(key),
// the key of the property in the host's stored settings.
#include <QString>
#include <QWidget>

#include "PropertyBag.h"

class QGroupBox;
class QPushButton;

class movebtn : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString btnText1 READ btnText1 WRITE setBtnText1)
    Q_PROPERTY(QString btnText2 READ btnText2 WRITE setBtnText2)
    Q_PROPERTY(QString btnText3 READ btnText3 WRITE setBtnText3)
    Q_PROPERTY(QString btnText4 READ btnText4 WRITE setBtnText4)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setControlEnabled)

public:
    explicit movebtn(QWidget* parent = nullptr);

    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    // The settings of a control placed anew.
    void InitProperties();

    // Gives button index (0 to 3) the focus; another index throws std::out_of_range.
    void Focus(int index);

    QString btnText1() const { return mBtnText[0]; }
    QString btnText2() const { return mBtnText[1]; }
    QString btnText3() const { return mBtnText[2]; }
    QString btnText4() const { return mBtnText[3]; }
    void setBtnText1(const QString& v) { setBtnText(0, v); }
    void setBtnText2(const QString& v) { setBtnText(1, v); }
    void setBtnText3(const QString& v) { setBtnText(2, v); }
    void setBtnText4(const QString& v) { setBtnText(3, v); }
    QString Caption() const { return mCaption; }
    void setCaption(const QString& value);
    bool Enabled() const { return mEnabled; }
    // Enables or disables the control, its frame and its buttons.
    void setControlEnabled(bool value);

    // The size in twips, kept exactly while the pixels agree with it.
    double widthTwips() const;
    double heightTwips() const;
    void resizeTwips(double width, double height);

    QGroupBox* frame1 = nullptr;
    QPushButton* cmdMove[4] = {};

signals:
    void btnClick(int index);
    void propertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setBtnText(int i, const QString& value);
    void layoutTwips();

    QString mBtnText[4];
    QString mCaption;
    bool mEnabled = true;
    double mWidthTwips = 2370;
    double mHeightTwips = 720;
};
