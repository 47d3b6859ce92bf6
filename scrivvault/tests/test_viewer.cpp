#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTimer>

#include "ImageView.h"
#include "VaultTestEnv.h"
#include "frmMain.h"
#include "frmView.h"
#include "ModalSteps.h"
#include "XdoTool.h"
#include "imaging.h"

using namespace vault;

using vaulttest::Env;

namespace {
// A file of pages of the given sizes in the attachments folder, made the current attachment.
QString currentFile(Env& env, const QString& name, const QList<QSize>& sizes)
{
    const QString path = QDir(env.inst->attachmentsDir()).filePath(name);
    QList<imaging::Page> pages;
    for (const QSize& s : sizes) {
        imaging::Page p;
        p.image = QImage(s, QImage::Format_Grayscale8);
        p.image.fill(200);
        for (int x = 0; x < s.width() / 3; ++x)
            p.image.setPixel(x, 1, qRgb(0, 0, 0));
        p.xdpi = p.ydpi = 200;
        pages << p;
    }
    EXPECT_TRUE(imaging::writeTiff(path, pages, false));
    gszAttachmentsDir = env.inst->attachmentsDir();
    gszProgramDir = env.inst->programDir();
    gszAttachmentPath = path;
    gCurrentAttachment = std::make_shared<Attachment>();
    gCurrentAttachment->setFileName(name);
    return path;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(VaultViewer, LabelsAndButtonsByMode)
{
    Env env(0);
    VAULT_REQUIRE(env);
    const struct {
        const char* mode;
        bool scanned;
        int pages;
        bool scrollShown;
        bool scrollEnabled;
        const char* label;
        bool saveShown;
    } cases[] = {{"View", false, 3, true, true, "page 1 of 3", false},
                 {"Capture", true, 2, true, false, "page 2 of 2", true},
                 {"View", true, 2, true, true, "page 2 of 2", false},  // after an added page
                 {"View", false, 1, false, false, "", false}};
    for (const auto& c : cases) {
        QList<QSize> sizes;
        for (int i = 0; i < c.pages; ++i)
            sizes << QSize(170, 220);
        currentFile(env, QString("m%1%2.tif").arg(c.mode).arg(c.pages), sizes);
        gbScannedImage = c.scanned;
        frmView v;
        v.vSetButtonConfig(c.mode);
        ASSERT_TRUE(v.loaded());
        v.show();
        EXPECT_EQ(v.hscPage->isVisible(), c.scrollShown) << c.mode << c.pages;
        EXPECT_EQ(v.hscPage->isEnabled(), c.scrollEnabled) << c.mode << c.pages;
        EXPECT_EQ(v.lblPage->isVisible(), c.scrollShown);
        if (c.scrollShown)
            EXPECT_EQ(v.lblPage->text(), c.label);
        EXPECT_EQ(v.cmdSave->isVisible(), c.saveShown);
        EXPECT_EQ(v.cmdCancel->isVisible(), c.saveShown);
        EXPECT_EQ(v.cmdPrint->isVisible(), !c.saveShown);
        EXPECT_EQ(v.cmdExit->isVisible(), !c.saveShown);
        EXPECT_EQ(v.windowTitle(), "Lumidor Viewer");
        v.hide();
    }
}

TEST(VaultViewer, ZoomLimitsScrollAndFit)
{
    Env env(0);
    VAULT_REQUIRE(env);
    currentFile(env, "tall.tif", {QSize(170, 220), QSize(400, 100)});
    QString reason;
    ASSERT_FALSE(vaultLog().init("ScrivVault", "VT", reason));
    gbScannedImage = false;
    frmView v;
    v.vSetButtonConfig("View");
    v.show();
    const double fit = v.fitZoom();
    ASSERT_GT(fit, 0);
    // A tall page is fitted to the height.
    EXPECT_NEAR(v.ImgEdit->scaleHeight(), v.ImgEdit->height(), 1);
    // A right click at the fitted zoom changes nothing.
    v.ImgEdit_MouseDown(2, 0, 150, 150);
    EXPECT_DOUBLE_EQ(v.ImgEdit->zoom(), fit);
    // Left clicks double until the zoom reaches 3000.
    double z = fit;
    while (z < 3000) {
        v.ImgEdit_MouseDown(1, 0, 300, 300);
        z *= 2;
        EXPECT_DOUBLE_EQ(v.ImgEdit->zoom(), z);
    }
    v.ImgEdit_MouseDown(1, 0, 300, 300);
    EXPECT_DOUBLE_EQ(v.ImgEdit->zoom(), z);
    // Back down: each right click halves; at twice the fit it returns to the fit.
    while (v.ImgEdit->zoom() > fit * 1.0000001)
        v.ImgEdit_MouseDown(2, 0, 0, 0);
    EXPECT_DOUBLE_EQ(v.ImgEdit->zoom(), fit);
    EXPECT_EQ(v.ImgEdit->scrollX(), 0);  // zero stays zero
    // One click in: the clicked point, 20 px in, moves by the twips arithmetic.
    v.ImgEdit_MouseDown(1, 0, 20 * v.tppX(), 0);
    EXPECT_EQ(v.ImgEdit->scrollX(), qMin(20, v.ImgEdit->scaleWidth() - v.ImgEdit->width()));
    // The second page, wide, is fitted to the width.
    v.hscPage->setValue(2);
    EXPECT_EQ(v.lblPage->text(), "page 2 of 2");
    EXPECT_NEAR(v.ImgEdit->scaleWidth(), v.ImgEdit->width(), 1);
    // Smaller than the minimum snaps back.
    v.resize(20, 20);
    EXPECT_GE(v.width(), qRound((2 * 975 + 3000) / v.tppX()) - 1);
    EXPECT_GE(v.height(), qRound((2 * 495 + 3000) / v.tppY()) - 1);
    EXPECT_TRUE(env.vaultLogText().contains("ImgEdit::MouseDown:    new zoom factor: "));
}

TEST(VaultViewer, SaveWritesOnlyAChangeOfAScan)
{
    Env env(0);
    VAULT_REQUIRE(env);
    const QString path = currentFile(env, "scan.tif", {QSize(60, 40)});
    QString reason;
    ASSERT_FALSE(vaultLog().init("ScrivVault", "VT", reason));
    const QByteArray original = bytesOf(path);
    const QDateTime stamp = QFileInfo(path).lastModified();
    const struct {
        const char* mode;
        bool scanned;
        bool rotate;
        bool written;
    } cases[] = {{"Capture", true, false, false},   // Save without change writes nothing
                 {"View", false, true, false},      // View never writes
                 {"Capture", true, true, true}};    // Rotate then Save: the page turned a quarter
    for (const auto& c : cases) {
        gbScannedImage = c.scanned;
        frmView v;
        v.vSetButtonConfig(c.mode);
        v.show();
        if (c.rotate)
            v.cmdRotate->click();
        (QString(c.mode) == "Capture" ? v.cmdSave : v.cmdExit)->click();
        EXPECT_FALSE(v.isVisible());
        if (!c.written) {
            EXPECT_EQ(bytesOf(path), original) << c.mode;
            EXPECT_EQ(QFileInfo(path).lastModified(), stamp);
        }
    }
    imaging::Page p;
    ASSERT_TRUE(imaging::readPage(path, 0, p));
    EXPECT_EQ(p.image.size(), QSize(40, 60));
    EXPECT_EQ(qGray(p.image.pixel(38, 0)), 0);  // the dark line of the top row is now the right column
    EXPECT_TRUE(env.vaultLogText().contains("frmView::cmdRotate_Click: rotated image before saving"));
    QStringList entries = QDir(env.inst->attachmentsDir()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(entries, QStringList{"scan.tif"});

    // Cancel discards the scan.
    gbScannedImage = true;
    frmView v;
    v.vSetButtonConfig("Capture");
    v.show();
    v.cmdCancel->click();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(VaultViewer, AnUnreadableImageIsReportedAndNotShown)
{
    Env env(0);
    VAULT_REQUIRE(env);
    const QString path = currentFile(env, "bad.tif", {QSize(10, 10)});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("II*\0garbage", 11);
    f.close();
    frmView v;
    v.vSetButtonConfig("View");
    EXPECT_FALSE(v.loaded());
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript().first().contains("The image " + path + " cannot be shown: "));
}

// On an X server with a window manager (tools/on-x11-screen.sh runs it), the
// attachment manager shows a scanned page; a double click on its thumbnail,
// through the X server, opens the viewer at the first press, and the viewer
// comes up under the pointer before the second. Neither press is a click in
// the viewer: it shows the whole page, unzoomed and unscrolled. A click the
// user then makes on its image zooms in as before. Twice in one session.
TEST(VaultViewerOnX11, ADoubleClickOnTheThumbnailOpensTheViewerOnTheWholePage)
{
    vaulttest::app();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server with a window manager: tools/on-x11-screen.sh runs it";
    // A double click as slow as a user's may be, so that the viewer is up
    // before the second press however busy the machine is.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(1200);
    const auto intervalBack = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
    Env env(0);
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    ASSERT_TRUE(env.admin->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID]) "
                                   "VALUES(1,5,'P1')"));
    ASSERT_TRUE(env.admin->execute("INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Filename],[AttachmentType],"
                                   "[Origin],[Locked],[Deleted],[Category],[Description],[OriginDate],[Orientation]) "
                                   "VALUES(1,1,'page.tif','Photo','scan',0,'False','4','desc','3/1/2024','Portrait')"));
    currentFile(env, "page.tif", {QSize(850, 1100)});
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    ui::clearScript();
    env.mgr->DocumentSelect("A-1", "1");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(xdotest::xdotoolRan({"windowactivate", "--sync", QString::number(w->winId())}));
    ASSERT_TRUE(w->imgAttThumbnail->hasImage());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ModalsClosedAfter stuck(20000);
        // The presses that reach the viewer's image, whatever it makes of them.
        int pressesOnTheImage = 0;
        struct PressCounter : QObject {
            int& count;
            explicit PressCounter(int& c) : count(c) {}
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) &&
                    o->objectName() == "ImgEdit" && qobject_cast<frmView*>(static_cast<QWidget*>(o)->window()))
                    ++count;
                return false;
            }
        } counter(pressesOnTheImage);
        qApp->installEventFilter(&counter);
        const auto counterOff = qScopeGuard([&] { qApp->removeEventFilter(&counter); });
        double fit = 0, opened = -1, clicked = -1;
        QPoint scroll(-1, -1);
        bool whole = false, done = false;
        int pressesWhenOpened = -1;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* v = qobject_cast<frmView*>(QApplication::activeModalWidget());
            if (!v || !v->isVisible() || done)
                return;
            done = true;
            // Past the double click's time: what the opening left, then a click of the user's own.
            QTimer::singleShot(1600, v, [&, v] {
                pressesWhenOpened = pressesOnTheImage;
                fit = v->fitZoom();
                opened = v->ImgEdit->zoom();
                scroll = QPoint(v->ImgEdit->scrollX(), v->ImgEdit->scrollY());
                whole = v->ImgEdit->scaleWidth() <= v->ImgEdit->width() + 1 &&
                        v->ImgEdit->scaleHeight() <= v->ImgEdit->height() + 1;
                xdotest::xdotoolRan(xdotest::clickArgs(v->ImgEdit));
                QTimer::singleShot(600, v, [&, v] {
                    clicked = v->ImgEdit->zoom();
                    xdotest::xdotoolRan(xdotest::clickArgs(v->cmdExit));
                });
            });
        });
        poll.start();
        QProcess user;
        user.start("xdotool", xdotest::clickArgs(w->imgAttThumbnail, 2, 400));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done && clicked >= 0 && !QApplication::activeModalWidget(); },
                                    20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return user.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(user.exitCode(), 0);
        EXPECT_EQ(stuck.closed, 0);
        // The second press came to the viewer, as it comes to a user's.
        EXPECT_GE(pressesWhenOpened, 1);
        EXPECT_GT(fit, 0);
        EXPECT_DOUBLE_EQ(opened, fit);
        EXPECT_EQ(scroll, QPoint(0, 0));
        EXPECT_TRUE(whole);
        EXPECT_DOUBLE_EQ(clicked, fit * 2);
    }
}

// A tall scanned page (as a letter is) opened on a screen of 800x600, in
// each mode: the window, frame included, and its buttons (Print and Exit,
// Save and Cancel) are whole on what the screen leaves to windows, the page
// fitted to what the window keeps for it. Offscreen, and on an X server with
// a window manager (tools/on-x11-screen.sh) that frames the window.
TEST(VaultViewerOnSmallScreen, TheWholeViewerIsOnTheScreenInEachMode)
{
    Env env(0);
    VAULT_REQUIRE(env);
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect room = screen->availableGeometry();
    if (room.width() > 800 || room.height() > 600)
        GTEST_SKIP() << "needs a screen of 800x600 (offscreen, or tools/on-x11-screen.sh 800x600)";
    currentFile(env, "letter.tif", {QSize(1700, 2200)});
    for (const QString mode : {"View", "Capture"}) {
        SCOPED_TRACE(mode.toStdString());
        gbScannedImage = mode == "Capture";
        frmView v;
        v.vSetButtonConfig(mode);
        ASSERT_TRUE(v.loaded());
        v.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
        if (QGuiApplication::platformName() == "xcb") {
            // The window manager's frame, and what it does to a window that stands out.
            QTest::qWaitFor([&] { return v.frameGeometry().size() != v.geometry().size(); }, 3000);
            QTest::qWait(300);
        }
        QCoreApplication::processEvents();
        const QRect outer = v.frameGeometry();
        EXPECT_TRUE(room.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                          << outer.height();
        for (QPushButton* b : {v.cmdPrint, v.cmdExit, v.cmdSave, v.cmdCancel}) {
            if (!b->isVisible())
                continue;
            const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
            EXPECT_TRUE(room.contains(at)) << b->text().toStdString() << " at " << at.y() << " to " << at.bottom();
            // Below the page, inside the window.
            EXPECT_GE(b->mapTo(&v, QPoint(0, 0)).y(), v.ImgEdit->geometry().bottom());
            EXPECT_LE(b->mapTo(&v, QPoint(0, b->height())).y(), v.height());
        }
        // The page fitted to what the window keeps for it.
        EXPECT_LE(v.ImgEdit->scaleHeight(), v.ImgEdit->height() + 1);
        v.hide();
    }
}
