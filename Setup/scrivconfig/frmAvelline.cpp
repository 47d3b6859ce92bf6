/*
 * Keeps a single splash dialog through a guarded pointer, which load fills and which turns null
 * once the dialog deletes itself on close. The constructor sets the wait cursor and starts a
 * one-shot timer, whose handler shows the welcome form, restores the cursor and closes the splash.
 */
#include "frmAvelline.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "frmWelcome.h"

namespace {
QPointer<frmAvelline> gForm;
}

frmAvelline* frmAvelline::instance() { return gForm.data(); }

frmAvelline* frmAvelline::load()
{
    if (!gForm)
        gForm = new frmAvelline;
    return gForm;
}

frmAvelline::frmAvelline(QWidget* parent) : QDialog(parent, Qt::SplashScreen)
{
    setObjectName("frmAvelline");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* title = new QLabel("Setup / Profile Wizard", this);
    QFont f("Arial");
    f.setPointSize(16);
    title->setFont(f);
    lblLoader = new QLabel("Loading...", this);
    lblLoader->setObjectName("lblLoader");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(new QLabel("V2.5", this));
    layout->addWidget(new QLabel("Corvalent, Inc.", this));
    layout->addWidget(lblLoader);
    // Override cursors stack, so this one needs its matching restore in timAbout_Timer.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    timAbout = new QTimer(this);
    timAbout->setObjectName("timAbout");
    timAbout->setInterval(1500);
    timAbout->setSingleShot(true);
    connect(timAbout, &QTimer::timeout, this, [this] { timAbout_Timer(); });
    timAbout->start();
}

void frmAvelline::timAbout_Timer()
{
    timAbout->stop();
    frmWelcome::load()->show();
    QApplication::restoreOverrideCursor();
    close();
}
