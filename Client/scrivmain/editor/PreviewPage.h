#pragma once
// The preview tab's page: the preview control VS1, and under it the frame of
// page buttons (first, previous, next, last), the page label, the print
// button and the zoom slider.
#include <QWidget>
#include <array>

class QFrame;
class QLabel;
class QPushButton;
class QSlider;
namespace preview {
class PreviewControl;
}

class PreviewPage : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPage(preview::PreviewControl* vs1, QWidget* parent = nullptr);

    preview::PreviewControl* VS1 = nullptr;
    QFrame* fraPreviewPage = nullptr;
    std::array<QPushButton*, 4> cmdPreviewPage{};
    QLabel* lblPageXofY = nullptr;
    QPushButton* cmdPrintThisFile = nullptr;
    QSlider* Slider1 = nullptr;
};
