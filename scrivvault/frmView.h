#pragma once
// The image viewer: one page at a time fitted to the window, mouse zoom,
// paging, flip and rotate, printing. "View" only shows; "Capture" keeps
// (Save) or discards (Cancel) a freshly scanned file.
#include <QDialog>
#include <QVariant>

class QLabel;
class QPushButton;
class QScrollBar;
class QWidget;

namespace imaging {
class ImageView;
}

namespace vault {

class frmView : public QDialog {
    Q_OBJECT
public:
    explicit frmView(QWidget* parent = nullptr);

    // Loads the current attachment's file, then arranges the buttons for the mode.
    QVariant vSetButtonConfig(const QString& mode);
    // The file could be shown (else a box has said why and the window is not to be shown).
    bool loaded() const { return mLoaded; }

    // The viewer opened by a press of that time (an event's timestamp)
    // elsewhere: a press on its image that makes a double click of that one
    // is the rest of the user's opening, no click in it (nor its release).
    void vIgnoreClickOfPressAt(quint64 pressedAt);

    void ImgEdit_MouseDown(int button, int shift, double x, double y);
    void hscPage_Change(int value);
    void cmdFlip_Click();
    void cmdRotate_Click();
    void cmdSave_Click();
    void cmdCancel_Click();
    void cmdPrint_Click();

    double fitZoom() const { return msngFitZoom; }
    bool imageChanged() const { return mbImageChanged; }

    // Twips per pixel of the screen.
    double tppX() const;
    double tppY() const;

    QWidget* picImgButtons = nullptr;
    QPushButton* cmdFlip = nullptr;
    QPushButton* cmdRotate = nullptr;
    QScrollBar* hscPage = nullptr;
    QLabel* lblPage = nullptr;
    imaging::ImageView* ImgEdit = nullptr;
    QWidget* picButtons = nullptr;
    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdExit = nullptr;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void Form_Load();
    // What a window manager's frame adds round the window (a likely frame before it has one).
    QSize frameAllowance() const;
    void layoutControls();
    void fitPage();
    // The close-box question of a scan; true when the window is to close.
    bool askToKeep();
    void log(const QString& source, const QString& message, long level);
    void placeTwips(QWidget* w, double left, double top, double width, double height);
    QRectF twips(const QWidget* w) const;

    bool mbInLoad = false;
    bool mbImageChanged = false;
    double msngFitZoom = 0;
    double msngAspect = 1;
    bool mLoaded = false;
    bool mClosing = false;
    quint64 mOpeningPressAt = 0;
    bool mIgnoringOpeningClick = false;
};

}  // namespace vault
