/*
 * Lays out the preview tab around a preview control made elsewhere; the page buttons, slider and
 * print button get their handlers from other code.
 */
#include "editor/PreviewPage.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "PreviewControl.h"

PreviewPage::PreviewPage(preview::PreviewControl* vs1, QWidget* parent) : QWidget(parent), VS1(vs1)
{
    setObjectName("fraTab_2");
    // The control arrives ready made; as a child it is now deleted with the page.
    VS1->setParent(this);
    VS1->move(0, 0);
    Slider1 = new QSlider(Qt::Vertical, this);
    Slider1->setObjectName("Slider1");
    Slider1->setRange(10, 400);
    Slider1->setValue(100);
    Slider1->setFixedWidth(24);
    fraPreviewPage = new QFrame(this);
    fraPreviewPage->setObjectName("fraPreviewPage");
    fraPreviewPage->resize(440, 30);
    static const char* const captions[] = {"|<", "<", ">", ">|"};
    for (int i = 0; i < 4; ++i) {
        cmdPreviewPage[i] = new QPushButton(captions[i], fraPreviewPage);
        cmdPreviewPage[i]->setObjectName(QString("cmdPreviewPage_%1").arg(i));
        // The four buttons stand at x 0, 34, 200 and 234, which leaves the gap from 66 to 200 for
        // the label.
        cmdPreviewPage[i]->setGeometry(i < 2 ? i * 34 : 200 + (i - 2) * 34, 2, 32, 26);
    }
    lblPageXofY = new QLabel("Page 1 of ...", fraPreviewPage);
    lblPageXofY->setObjectName("lblPageXofY");
    lblPageXofY->setAlignment(Qt::AlignCenter);
    lblPageXofY->setGeometry(70, 2, 128, 26);
    cmdPrintThisFile = new QPushButton("Print", fraPreviewPage);
    cmdPrintThisFile->setObjectName("cmdPrintThisFile");
    cmdPrintThisFile->setGeometry(280, 2, 80, 26);
}
