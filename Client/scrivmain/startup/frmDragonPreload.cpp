#include "startup/frmDragonPreload.h"

#include <QLabel>

#include "Globals.h"
#include "Engine.h"
#include "MicButton.h"
#include "modLogs.h"
#include "settings.h"

namespace {
frmDragonPreload::Probe& probeSlot()
{
    static frmDragonPreload::Probe p;
    return p;
}
}  // namespace

QPointer<frmDragonPreload>& frmDragonPreload::slot()
{
    static QPointer<frmDragonPreload> p;
    return p;
}

frmDragonPreload* frmDragonPreload::instance()
{
    if (!slot()) {
        slot() = new frmDragonPreload();
        slot()->Form_Load();
    }
    return slot();
}

bool frmDragonPreload::isLoaded() { return !slot().isNull(); }

void frmDragonPreload::unload()
{
    frmDragonPreload* f = slot();
    if (!f)
        return;
    slot() = nullptr;
    f->hide();
    f->deleteLater();
}

void frmDragonPreload::setProbe(Probe probe) { probeSlot() = std::move(probe); }

bool frmDragonPreload::defaultProbe()
{
    // The recogniser's model and decoder load; a microphone is not needed
    // here, so a missing headset does not switch speech off for good.
    QString why;
    const bool ok = speech::Engine::probe(&why);
    if (!ok)
        vErrorLog("frmDragonPreload: speech input cannot start: " + why);
    return ok;
}

frmDragonPreload::frmDragonPreload(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("frmDragonPreload");
    setWindowTitle("Scrivana");
    setFixedSize(240, 70);
    DgnMicBtn1 = new speech::MicButton(this);
    DgnMicBtn1->setObjectName("DgnMicBtn1");
    DgnMicBtn1->setGeometry(10, 19, 32, 32);
    DgnMicBtn1->setEnabled(false);
    Label1 = new QLabel("Loading Program...", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(52, 19, 180, 32);
}

void frmDragonPreload::Form_Load()
{
    const bool answered = probeSlot() ? probeSlot()() : defaultProbe();
    if (answered) {
        gDragonReady = true;
        return;
    }
    // Off for this run and the following ones, until the user switches it on again.
    SaveSetting("scrivmain.exe", "Startup", "Enable_Dragon_Speech", "False");
    gDragonReady = false;
    gDragonEnabled = false;
}
