/*
 * Shows the image file of the current attachment in a window fitted to the screen, with zoom by
 * mouse button, paging, flipping, rotating and printing. vSetButtonConfig() comes before exec():
 * it loads the image and then sets the buttons either for a fresh scan, to be kept or discarded,
 * or for plain viewing. Positions are reckoned in twips and turned into pixels by the screen's
 * dpi. Layout waits until a load has succeeded, and from then on a resize fits the page anew. An
 * enabled Save button marks a scan still undecided, and closing the window then asks first.
 */
#include "frmView.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleHints>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <cmath>

#include "Attachment.h"
#include "Globals.h"
#include "ImagePrint.h"
#include "ImageView.h"
#include "mainModule_window.h"
#include "modLogs.h"
#include "ui.h"

namespace vault {

// Creates the controls and gives them starting places, which the load and the layout change later.
// Controls inside the two button panels are placed relative to their panel, so moving a panel
// takes its buttons along.
frmView::frmView(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmView");
    setWindowTitle("Lumidor Viewer");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    picImgButtons = new QWidget(this);
    picImgButtons->setObjectName("picImgButtons");
    cmdFlip = new QPushButton("Flip", picImgButtons);
    cmdFlip->setObjectName("cmdFlip");
    cmdRotate = new QPushButton("Rotate", picImgButtons);
    cmdRotate->setObjectName("cmdRotate");
    hscPage = new QScrollBar(Qt::Horizontal, this);
    hscPage->setObjectName("hscPage");
    lblPage = new QLabel("page 1 of 1", this);
    lblPage->setObjectName("lblPage");
    ImgEdit = new imaging::ImageView(this);
    ImgEdit->setObjectName("ImgEdit");
    picButtons = new QWidget(this);
    picButtons->setObjectName("picButtons");
    cmdPrint = new QPushButton("Print", picButtons);
    cmdPrint->setObjectName("cmdPrint");
    cmdCancel = new QPushButton("Cancel", picButtons);
    cmdCancel->setObjectName("cmdCancel");
    cmdSave = new QPushButton("Save", picButtons);
    cmdSave->setObjectName("cmdSave");
    cmdExit = new QPushButton("Exit", picButtons);
    cmdExit->setObjectName("cmdExit");

    placeTwips(picImgButtons, 2880, 50, 2055, 500);
    placeTwips(cmdFlip, 120, 60, 855, 375);
    placeTwips(cmdRotate, 1080, 60, 855, 375);
    placeTwips(hscPage, 360, 120, 975, 255);
    placeTwips(lblPage, 1440, 150, 1215, 255);
    placeTwips(ImgEdit, 240, 600, 6975, 6735);
    placeTwips(picButtons, 240, 7440, 5775, 735);
    placeTwips(cmdPrint, 120, 120, 975, 495);
    placeTwips(cmdCancel, 2520, 120, 975, 495);
    placeTwips(cmdSave, 3600, 120, 975, 495);
    placeTwips(cmdExit, 4680, 120, 975, 495);

    // The filter sees mouse events before the image does, which lets eventFilter() drop clicks
    // left over from opening the viewer.
    ImgEdit->installEventFilter(this);
    connect(ImgEdit, &imaging::ImageView::mouseDown, this,
            [this](int b, int s, double x, double y) { ImgEdit_MouseDown(b, s, x, y); });
    connect(hscPage, &QScrollBar::valueChanged, this, [this](int v) { hscPage_Change(v); });
    connect(cmdFlip, &QPushButton::clicked, this, [this] { cmdFlip_Click(); });
    connect(cmdRotate, &QPushButton::clicked, this, [this] { cmdRotate_Click(); });
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // Exit sets mClosing before accept(), as Save and Cancel do, so that the closing raises no
    // question.
    connect(cmdExit, &QPushButton::clicked, this, [this] {
        mClosing = true;
        accept();
    });
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
}

// A logical inch has 1440 twips, so 96 dpi gives 15 twips a pixel and 120 dpi gives 12.
double frmView::tppX() const { return 1440.0 / logicalDpiX(); }
double frmView::tppY() const { return 1440.0 / logicalDpiY(); }

// Width and height are held to at least one pixel, so a layout that works out at zero or less
// still gives a valid size.
void frmView::placeTwips(QWidget* w, double left, double top, double width, double height)
{
    w->setGeometry(qRound(left / tppX()), qRound(top / tppY()), qMax(1, qRound(width / tppX())),
                   qMax(1, qRound(height / tppY())));
}

// The way back from placeTwips(). Since widgets sit on whole pixels, the values read can differ a
// little from those set.
QRectF frmView::twips(const QWidget* w) const
{
    const QRect g = w->geometry();
    return QRectF(g.x() * tppX(), g.y() * tppY(), g.width() * tppX(), g.height() * tppY());
}

void frmView::log(const QString& source, const QString& message, long level)
{
    vaultLog().add(source, message, level);
}

// Loads the image afresh at each call and, if that fails, returns before the buttons are touched.
// "Capture" gives Save and Cancel, and any other mode gives Print and Exit.
QVariant frmView::vSetButtonConfig(const QString& mode)
{
    Form_Load();
    if (!mLoaded)
        return QVariant();
    const QRectF save = twips(cmdSave), cancel = twips(cmdCancel), print = twips(cmdPrint), exitB = twips(cmdExit);
    const QRectF panel = twips(picButtons);
    if (mode == "Capture") {
        cmdExit->setEnabled(false);
        cmdExit->hide();
        cmdPrint->setEnabled(false);
        cmdPrint->hide();
        // This state is more than looks: closeEvent() and reject() take an enabled Save button as
        // the sign that the scan is still to be kept or discarded.
        cmdSave->setEnabled(true);
        cmdSave->show();
        cmdCancel->setEnabled(true);
        cmdCancel->show();
        // With two buttons of 975 the panel is 2550 wide: 100 before the first, 300 between them
        // and 200 left after the second.
        placeTwips(picButtons, panel.x(), panel.y(), save.width() + cancel.width() + 600, panel.height());
        placeTwips(cmdSave, 100, 100, save.width(), save.height());
        placeTwips(cmdCancel, 100 + save.width() + 300, 100, cancel.width(), cancel.height());
        hscPage->setEnabled(false);
        lblPage->setEnabled(false);
    } else {
        cmdSave->setEnabled(false);
        cmdSave->hide();
        cmdCancel->setEnabled(false);
        cmdCancel->hide();
        cmdPrint->setEnabled(true);
        cmdPrint->show();
        cmdExit->setEnabled(true);
        cmdExit->show();
        placeTwips(picButtons, panel.x(), panel.y(), print.width() + exitB.width() + 600, panel.height());
        placeTwips(cmdPrint, 100, 100, print.width(), print.height());
        placeTwips(cmdExit, 100 + print.width() + 300, 100, exitB.width(), exitB.height());
    }
    // Form_Load() holds the layout back while it works, so the changed panel is centred here.
    layoutControls();
    return QVariant();
}

// Loads the file, picks a size for the page, sizes and centres the window and sets up paging. On
// failure it has told the user and leaves mLoaded false, which keeps layoutControls() from
// running.
void frmView::Form_Load()
{
    // Setting the scroll bar's range and resizing the window can call hscPage_Change() and
    // layoutControls() during the load. Both return while this is set.
    mbInLoad = true;
    mLoaded = false;
    const QString path = gCurrentAttachment ? gCurrentAttachment->FilePath(gszAttachmentsDir) : QString();
    if (path.isEmpty() || !ImgEdit->setImageFile(path)) {
        // An empty path would leave a gap in the message, so the name is joined to the folder just
        // for display.
        const QString shown = path.isEmpty() && gCurrentAttachment
                                  ? QDir(gszAttachmentsDir).filePath(gCurrentAttachment->FileName())
                                  : path;
        ui::MsgBox("The image " + shown + " cannot be shown: " +
                       (path.isEmpty() ? QString("the name leads outside the attachments folder") : ImgEdit->lastError()),
                   ui::OKOnly + ui::Exclamation, kVaultTitle);
        mbInLoad = false;
        return;
    }
    const int W = ImgEdit->imageWidth();
    const int H = ImgEdit->imageHeight();
    const int N = ImgEdit->pageCount();
    const char* src = "frmView::Form_Load";
    log(src, QString("image width/height (pixels): [%1, %2]").arg(W).arg(H), 5);
    log(src, QString("image resolution x/y (dpi): [%1, %2]").arg(qRound(ImgEdit->xResolution())).arg(qRound(ImgEdit->yResolution())), 5);
    log(src, QString("image pages: [%1]").arg(N), 5);
    msngAspect = static_cast<double>(W) / H;
    const double L = msngAspect > 1 ? W : H;
    // The zoom in percent that makes the longer side 600 pixels. A page of 1700 by 2200 gets about
    // 27.3, which shows it at about 464 by 600.
    double z = 100.0 / (L / 600.0);
    // The page is never larger than the screen leaves room for, with the
    // buttons below it and a window manager's frame round it: on a small
    // screen Print and Exit (Save and Cancel) stay on it.
    if (const QScreen* s = screen()) {
        const QSize room = s->availableGeometry().size() - frameAllowance();
        const double widest = room.width() * tppX() - 480;
        const double tallest = room.height() * tppY() - twips(cmdExit).height() - 1360;
        const double pageW = (z * W / 100.0 + 2) * tppX();
        const double pageH = (z * H / 100.0 + 2) * tppY();
        // The tighter of the two directions decides. At 96 dpi that page is about 9030 twips high;
        // with 600 pixels of room and a button 495 high, 7145 are left, so the zoom is cut to
        // about 0.79 of itself.
        const double cut = qMin(widest / pageW, tallest / pageH);
        if (cut < 1)
            z *= qMax(0.1, cut);
    }
    const double cw = (z * W / 100.0 + 2) * tppX();
    const double ch = (z * H / 100.0 + 2) * tppY();
    placeTwips(ImgEdit, 240, 600, cw, ch);
    ImgEdit->fitTo(msngAspect > 1 ? 1 : 2);
    ImgEdit->display();
    ImgEdit->setCursorFile(QDir(gszProgramDir).filePath("magnify.cur"));
    // Kept as the lower limit for zooming out with the mouse.
    msngFitZoom = ImgEdit->zoom();
    log(src, QString("image scale width/height (pixels): [%1, %2]").arg(ImgEdit->scaleWidth()).arg(ImgEdit->scaleHeight()), 5);
    const QRectF ctl = twips(ImgEdit);
    log(src, QString("initial image window width/height (twips): [%1, %2]").arg(ctl.width()).arg(ctl.height()), 5);
    const double exitW = twips(cmdExit).width();
    const double exitH = twips(cmdExit).height();
    // The least width for two buttons side by side. With buttons of 975 it is 2150, and an image
    // 1000 wide is then placed at 815 in a window 2630 wide, which leaves 815 on the right too.
    const double M = static_cast<short>(2 * exitW + 200);
    double winW;
    if (ctl.width() < M) {
        winW = M + 480;
        placeTwips(ImgEdit, (M - ctl.width()) / 2 + 240, ctl.y(), ctl.width(), ctl.height());
    } else {
        winW = ctl.width() + 480;
        placeTwips(ImgEdit, 240, ctl.y(), ctl.width(), ctl.height());
    }
    const double winH = ctl.height() + exitH + 1360;
    resize(qRound(winW / tppX()), qRound(winH / tppY()));
    if (N > 1) {
        hscPage->setMinimum(1);
        hscPage->setMaximum(N);
        hscPage->setPageStep(1);
        hscPage->show();
        hscPage->setEnabled(true);
        lblPage->setText(QString("page 1 of %1").arg(N));
        lblPage->show();
    } else {
        hscPage->hide();
        hscPage->setEnabled(false);
        lblPage->hide();
    }
    // After a scan the last page is the newest, so the viewer starts there.
    if (N > 1 && gbScannedImage) {
        ImgEdit->setPage(N);
        // The page is already set, so the scroll bar is moved without sending its signal.
        hscPage->blockSignals(true);
        hscPage->setValue(N);
        hscPage->blockSignals(false);
        // One arg() fills both places marked %1, giving "page 3 of 3" for three pages.
        lblPage->setText(QString("page %1 of %1").arg(N));
        ImgEdit->display();
    }
    if (QScreen* s = screen()) {
        const QRect r = s->availableGeometry();
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
    mbInLoad = false;
    mbImageChanged = false;
    mLoaded = true;
}

// pressedAt must be on the same clock as the mouse events' timestamps, because eventFilter()
// subtracts the two. Zero turns the filter off.
void frmView::vIgnoreClickOfPressAt(quint64 pressedAt)
{
    mOpeningPressAt = pressedAt;
    mIgnoringOpeningClick = pressedAt != 0;
}

bool frmView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched != ImgEdit || !mIgnoringOpeningClick ||
        (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease))
        return QDialog::eventFilter(watched, event);
    // By the events' own times (the window system's): however long the
    // viewer took to come up, the second press of the opening double click
    // is within the double-click time of the first.
    const quint64 at = static_cast<QMouseEvent*>(event)->timestamp();
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // With an opening press at 1000 and an interval of 400, events up to 1400 are swallowed and
    // one at 1500 goes through. The first comparison matters because the times are unsigned: an
    // earlier event would wrap round to a huge difference.
    if (at >= mOpeningPressAt && at - mOpeningPressAt <= interval)
        return true;
    // A press of the user's own in the viewer: from here on every click counts.
    if (type != QEvent::MouseButtonRelease)
        mIgnoringOpeningClick = false;
    return QDialog::eventFilter(watched, event);
}

QSize frmView::frameAllowance() const
{
    // Once the window manager has framed the window its frame is known;
    // before, a title bar and borders as the style draws them.
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.height() > 0)
        return frame;
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    return QSize(2 * border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 2 * border);
}

bool frmView::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    // The window manager frames the window after it is shown: with the frame
    // known, a window taller or wider than what the screen leaves to windows
    // is brought whole onto it (its resize lays the page and the buttons out
    // again). So it is at every later size.
    const QEvent::Type t = e->type();
    if ((t == QEvent::Move || t == QEvent::Resize || t == QEvent::ActivationChange) && isVisible() && mLoaded &&
        !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        if (const QScreen* s = screen()) {
            // The frame is measured here, not estimated as in frameAllowance(), because the window
            // is visible by now.
            const QSize room = s->availableGeometry().size() - (frameGeometry().size() - geometry().size());
            if (height() > room.height() || width() > room.width())
                gKeepWindowOnScreen(this);
        }
    return handled;
}

void frmView::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    layoutControls();
}

// Pages of one file can differ in shape, so the aspect is worked out again before fitting. The new
// zoom also becomes the limit for zooming out, and a zoom chosen by mouse is lost.
void frmView::fitPage()
{
    msngAspect = static_cast<double>(ImgEdit->imageWidth()) / qMax(1, ImgEdit->imageHeight());
    ImgEdit->fitTo(msngAspect > 1 ? 1 : 2);
    msngFitZoom = ImgEdit->zoom();
}

// Gives the image the room that the buttons leave and centres both panels. It runs after a resize,
// a page change and a change of button mode.
void frmView::layoutControls()
{
    if (mbInLoad || !mLoaded)
        return;
    const double exitW = twips(cmdExit).width();
    const double exitH = twips(cmdExit).height();
    // With buttons of 975 by 495 at 96 dpi, the least window is 330 by 266 pixels.
    const int minW = qRound((2 * exitW + 3000) / tppX());
    const int minH = qRound((2 * exitH + 3000) / tppY());
    if (width() < minW || height() < minH) {
        resize(qMax(width(), minW), qMax(height(), minH));
        return;  // the resize lays out again
    }
    const double innerW = width() * tppX();
    const double outerH = height() * tppY();
    const QRectF ctl = twips(ImgEdit);
    // The left edge of the image serves as the margin on both sides. The height reverses the sum
    // in Form_Load(), so the two must use the same 1360 or the page would change size at its first
    // layout.
    placeTwips(ImgEdit, ctl.x(), ctl.y(), innerW - 2 * ctl.x(), outerH - exitH - 1360);
    fitPage();
    const QRectF panel = twips(picButtons);
    const QRectF img = twips(ImgEdit);
    placeTwips(picButtons, (innerW - panel.width()) / 2, img.y() + img.height() + 100, panel.width(), panel.height());
    const QRectF top = twips(picImgButtons);
    placeTwips(picImgButtons, (innerW - top.width()) / 2, 50, top.width(), top.height());
}

// Button 1 doubles the zoom and button 2 halves it, down to the fitted size. The scroll position
// is moved along so that the point clicked stays under the pointer; x and y come in twips and are
// turned into pixels.
void frmView::ImgEdit_MouseDown(int button, int, double x, double y)
{
    const double tx = tppX();
    const double ty = tppY();
    if (button == 1) {
        // The limit is tested before doubling, so a zoom of 2900 still goes to 5800 and stops
        // there.
        if (ImgEdit->zoom() < 3000) {
            ImgEdit->setZoom(ImgEdit->zoom() * 2);
            const int sx = ImgEdit->scrollX();
            const int sy = ImgEdit->scrollY();
            // With scrollX() at 100 and a click 100 pixels in, the point lies at 200 and moves to
            // 400 when doubled; scrolling to 100 * 2 + 100 = 300 keeps it 100 pixels in.
            ImgEdit->setScrollX(static_cast<int>(sx * 2 + x / tx));
            ImgEdit->setScrollY(static_cast<int>(sy * 2 + y / ty));
        }
    } else if (button == 2) {
        // The small margin absorbs rounding in the floating-point zoom, so a page already at its
        // fit is not halved once more.
        if (ImgEdit->zoom() > msngFitZoom + 1e-9) {
            ImgEdit->setZoom(ImgEdit->zoom() / 2);
            if (std::fabs(ImgEdit->zoom() - msngFitZoom) < 1e-9)
                ImgEdit->fitTo(msngAspect > 1 ? 1 : 2);
            // Reverses the step above: from 300, with the click 100 pixels in, it gives 150 - 50 =
            // 100. A direction that is not scrolled is left alone, as the sum would be negative.
            if (ImgEdit->scrollX() != 0)
                ImgEdit->setScrollX(static_cast<int>(ImgEdit->scrollX() / 2 - x / (2 * tx)));
            if (ImgEdit->scrollY() != 0)
                ImgEdit->setScrollY(static_cast<int>(ImgEdit->scrollY() / 2 - y / (2 * ty)));
        }
    }
    ImgEdit->refresh();
    const char* src = "ImgEdit::MouseDown";
    log(src, "   new zoom factor: " + QString::number(ImgEdit->zoom()), 5);
    log(src, QString("   new scroll position: (twips) X[%1], Y[%2]").arg(ImgEdit->scrollX()).arg(ImgEdit->scrollY()), 5);
    log(src, QString("   new scale width/height (pixels): [%1, %2]").arg(ImgEdit->scaleWidth()).arg(ImgEdit->scaleHeight()), 5);
}

// The page is set before the layout, which reads the new page's size to fit it, and is drawn last.
void frmView::hscPage_Change(int value)
{
    if (mbInLoad)
        return;
    ImgEdit->setPage(value);
    lblPage->setText(QString("page %1 of %2").arg(value).arg(ImgEdit->pageCount()));
    layoutControls();
    ImgEdit->display();
}

// The change is noted for a fresh scan alone; for other images mbImageChanged stays false and
// cmdSave_Click() writes nothing.
void frmView::cmdFlip_Click()
{
    ImgEdit->flip();
    if (gbScannedImage) {
        mbImageChanged = true;
        log("frmView::cmdFlip_Click", "flipped image before saving", 4);
    }
}

void frmView::cmdRotate_Click()
{
    ImgEdit->rotate();
    if (gbScannedImage) {
        mbImageChanged = true;
        log("frmView::cmdRotate_Click", "rotated image before saving", 4);
    }
}

// The scan is already on disk, so an image neither flipped nor rotated needs no writing and the
// window just closes. If writing fails the window stays open with mClosing still false, and the
// user can try again or cancel.
void frmView::cmdSave_Click()
{
    if (mbImageChanged && !ImgEdit->save()) {
        ui::MsgBox("The image " + ImgEdit->imageFile() + " could not be saved: " + ImgEdit->lastError() +
                       "\n\nThe file is unchanged.",
                   ui::OKOnly + ui::Exclamation, kVaultTitle);
        return;
    }
    mClosing = true;
    accept();
}

// Discards the scan by deleting the file that frmScan named in gszAttachmentPath; an empty path
// deletes nothing. If the file cannot be removed the user is told, and the window closes all the
// same.
void frmView::cmdCancel_Click()
{
    if (!gszAttachmentPath.isEmpty() && QFile::exists(gszAttachmentPath) && !QFile::remove(gszAttachmentPath))
        ui::MsgBox("The file " + gszAttachmentPath + " could not be removed.", ui::OKOnly + ui::Exclamation,
                   kVaultTitle);
    log("frmView::cmdCancel_Click", "cancelled saving of image: [" + gszAttachmentPath + "]", 4);
    mClosing = true;
    QDialog::reject();
}

// Prints from the file, not from the view. Outcomes other than Failed pass without a message.
void frmView::cmdPrint_Click()
{
    QString why;
    if (imaging::printImageFile(ImgEdit->imageFile(), this, &why) == imaging::PrintOutcome::Failed)
        ui::MsgBox("The image " + ImgEdit->imageFile() + " could not be printed: " + why, ui::OKOnly + ui::Exclamation,
                   kVaultTitle);
}

// Yes and No act as the Save and Cancel buttons do. The result is false if the user chose to stay
// or if the save failed, since mClosing is then still unset.
bool frmView::askToKeep()
{
    const int answer = ui::MsgBox("You have scanned an image which is not save, do you wish to save the image?",
                                  ui::YesNoCancel, kVaultTitle);
    if (answer == ui::Yes)
        cmdSave_Click();
    else if (answer == ui::No)
        cmdCancel_Click();
    return mClosing;
}

void frmView::closeEvent(QCloseEvent* e)
{
    // Only a scan not yet kept or discarded asks.
    if (mClosing || !cmdSave->isEnabled()) {
        QDialog::closeEvent(e);
        return;
    }
    // The event is refused first, because the answer closes the window by itself through accept()
    // or reject(), or leaves it open.
    e->ignore();
    askToKeep();
}

// The Escape key arrives here and not at closeEvent(), so the same test is needed to keep it from
// leaving a scan undecided.
void frmView::reject()
{
    if (mClosing || !cmdSave->isEnabled()) {
        QDialog::reject();
        return;
    }
    askToKeep();
}

}  // namespace vault
