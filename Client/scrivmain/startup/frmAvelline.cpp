/*
 * Shows one borderless window that serves as splash, progress display and about box, and runs a
 * step when its timer fires. A caller gets the single form from instance(), sets StartMode and
 * then the interval; timAbout_Timer picks the step from StartMode and stops the repeating timer.
 * Leaving goes through unload(), which empties the shared pointer before the form is deleted, so
 * the next instance() builds a fresh one with StartMode 0.
 */
#include "startup/frmAvelline.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

#include "Globals.h"
#include "startup/cUser.h"
#include "startup/frmDragonPreload.h"
#include "startup/frmLogin.h"
#include "startup/mainModule.h"
#include "startup/mainModuleProcs.h"
#include "startup/modExtra1.h"
#include "startup/modSubs.h"

namespace {
// The leading spaces part the notice from the version number that Form_Load puts before it.
const char* const kNotice = "  Copyright (C) Corvalent.  All rights reserved.";

// Drawn in code, so no image file is needed; a QPixmap requires the application object to exist
// already.
QPixmap splashPicture()
{
    QPixmap pm(414, 165);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 414, 165);
    g.setColorAt(0, QColor(18, 52, 96));
    g.setColorAt(1, QColor(70, 130, 180));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f("Serif", 40, QFont::Bold);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, "Scrivana");
    return pm;
}
}  // namespace

QPointer<frmAvelline>& frmAvelline::slot()
{
    // A QPointer turns null when the form is destroyed by any route, so instance() never returns a
    // dangling pointer.
    static QPointer<frmAvelline> p;
    return p;
}

frmAvelline* frmAvelline::instance()
{
    if (!slot()) {
        slot() = new frmAvelline();
        slot()->Form_Load();
    }
    return slot();
}

bool frmAvelline::isLoaded() { return !slot().isNull(); }

void frmAvelline::unload()
{
    frmAvelline* f = slot();
    if (!f)
        return;
    // Cleared before done(), so a nested unload() finds nothing to do.
    slot() = nullptr;
    f->timAbout->stop();
    f->done(QDialog::Rejected);
    f->hide();
    // Deletion waits for the event loop, because unload() is called from the form's own button and
    // timer handlers, which still have to return.
    f->deleteLater();
}

frmAvelline::frmAvelline(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("frmAvelline");
    setWindowTitle("Scrivana");
    setFixedSize(470, 330);

    Picture3 = new QLabel(this);
    Picture3->setObjectName("Picture3");
    Picture3->setPixmap(splashPicture());
    Picture3->setGeometry(0, 12, 414, 165);

    Label3 = new QLabel(this);
    Label3->setObjectName("Label3");
    // Shown with one ampersand.
    Label3->setText("Document Transcription & Database Management Software");
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setGeometry(10, 190, 450, 20);

    Label7 = new QLabel(this);
    Label7->setObjectName("Label7");
    Label7->setAlignment(Qt::AlignCenter);
    Label7->setGeometry(10, 215, 450, 20);

    lblLoader = new QLabel("Loading...", this);
    lblLoader->setObjectName("lblLoader");
    lblLoader->setAlignment(Qt::AlignCenter);
    lblLoader->setGeometry(10, 245, 450, 20);

    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdOK->setGeometry(195, 280, 80, 28);
    cmdOK->setVisible(false);
    cmdOK->setEnabled(false);
    // A right click does not emit clicked, so the filter is what catches it.
    cmdOK->installEventFilter(this);
    connect(cmdOK, &QPushButton::clicked, this, [] { frmAvelline::unload(); });

    picDiagnostics = new QFrame(this);
    picDiagnostics->setObjectName("picDiagnostics");
    // Ends at 275, above the OK button at 280, which stays reachable while the panel is open.
    picDiagnostics->setGeometry(0, 0, 470, 275);
    picDiagnostics->setFrameShape(QFrame::StyledPanel);
    picLogo = new QLabel(picDiagnostics);
    picLogo->setObjectName("picLogo");
    picLogo->setPixmap(splashPicture().scaled(120, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picLogo->setGeometry(10, 10, 120, 48);
    txtStatus = new QTextEdit(picDiagnostics);
    txtStatus->setObjectName("txtStatus");
    txtStatus->setAcceptRichText(false);
    txtStatus->setLineWrapMode(QTextEdit::NoWrap);
    txtStatus->setGeometry(10, 64, 450, 170);
    cmdClose = new QPushButton("Close", picDiagnostics);
    cmdClose->setObjectName("cmdClose");
    cmdClose->setGeometry(380, 240, 80, 28);
    connect(cmdClose, &QPushButton::clicked, this, [] { frmAvelline::unload(); });

    // Enabled with no interval: it fires once a requester gives it one.
    timAbout = new QTimer(this);
    timAbout->setObjectName("timAbout");
    connect(timAbout, &QTimer::timeout, this, &frmAvelline::timAbout_Timer);
}

void frmAvelline::Form_Load()
{
    // The wait pointer stays on until timer step 1, 2 or 3 resets it; unload() does not.
    setHourglass();
    const ExeVersionParts v = exeVersionParts();
    Label7->setText("V" + QString::number(v.major) + "." + QString::number(v.minor) + kNotice);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->geometry();
        // On a 1920 by 1080 screen at the origin, the 470 by 330 form goes to 725, 375.
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
    Picture3->move((width() - Picture3->width()) / 2, Picture3->y());
    picDiagnostics->setVisible(false);
}

void frmAvelline::setTimAboutInterval(int ms)
{
    // Zero must not reach start(): a QTimer with interval 0 fires on every pass of the event loop.
    if (ms <= 0)
        timAbout->stop();
    else
        timAbout->start(ms);
}

void frmAvelline::timAbout_Timer()
{
    switch (StartMode) {
    case 1:
        timAbout->stop();
        frmAvelline::unload();
        setNormalPointer();
        frmLogin::instance()->show();
        break;
    case 2: {
        // Stopped before the load, so that a tick handled during it cannot start the load again.
        timAbout->stop();
        // Turns null if the form is deleted during the load, which the check below relies on
        // before reading StartMode.
        QPointer<frmAvelline> self(this);
        lblLoader->setText("Setting up program...");
        LoadMainWindow();
        frmDragonPreload::unload();
        setNormalPointer();
        // The main window's load may have asked for the log-on again (its own
        // log-on step failed): the form stays for that step.
        if (self && self->StartMode == 2)
            frmAvelline::unload();
        break;
    }
    case 3:
        lblLoader->setText("About Scrivana");
        cmdOK->setVisible(true);
        cmdOK->setEnabled(true);
        timAbout->stop();
        setNormalPointer();
        break;
    case 4:
        timAbout->stop();
        frmAvelline::unload();
        endProgram(0);
        break;
    default:
        // The timer keeps running here, so a mode set later is picked up at the next tick.
        break;
    }
}

QString frmAvelline::diagnosticsText()
{
    const ExeVersionParts v = exeVersionParts();
    // Halves go to the even number.
    const double dbv = std::nearbyint(GetDBVer());
    QStringList lines;
    lines << "THE_DATABASE = " + gTheDatabase;
    lines << "ProgramDir = " + gProgramDir;
    lines << "SharedDir = " + gSharedDir;
    lines << "Current User = " + (gCurrentUser ? gCurrentUser->Name() : QString());
    lines << "Database Version = " + QString::number(static_cast<long long>(dbv));
    lines << "Executable Version = " + QString::number(v.major) + "." + QString::number(v.minor) + ".0." +
                 QString::number(v.revision);
    return lines.join("\n");
}

void frmAvelline::showDiagnostics()
{
    picDiagnostics->setVisible(true);
    picDiagnostics->raise();
    Picture3->setVisible(false);
    txtStatus->setPlainText(diagnosticsText());
    QApplication::beep();
}

bool frmAvelline::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested before the cast, since only mouse events may be read as QMouseEvent.
    if (watched == cmdOK && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        showDiagnostics();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmAvelline::reject()
{
    // Esc closes the about box like its buttons; the start-up steps ignore it.
    if (StartMode == 3)
        frmAvelline::unload();
}
