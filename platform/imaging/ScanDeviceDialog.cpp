/*
 * Lets the user pick a scanner and its settings, or takes that choice from a scripted run. The
 * constructor fills the boxes from the lists that Scanner.cpp provides and selects the options it
 * was given; changing the device refills the sources. choose is the way in: it tries a scripted
 * answer first, then cancels if the run is scripted, and only then shows the dialog. Each of these
 * three paths writes one transcript line, and the caller's options change only when the answer is
 * accepted.
 */
#include "ScanDeviceDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui.h"

namespace imaging {

namespace {
const char* kTitle = "Select Scanner";
// Captions of the colour modes, by SANE's names.
const QList<QPair<QString, QString>>& modeCaptions()
{
    static const QList<QPair<QString, QString>> m = {
        {"Lineart", "Black and white"}, {"Gray", "Grey"}, {"Color", "Colour"}};
    return m;
}
}  // namespace

ScanDeviceDialog::ScanDeviceDialog(const ScanOptions& o, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kTitle);
    setObjectName("ScanDeviceDialog");
    cboDevice = new QComboBox(this);
    cboDevice->setObjectName("cboDevice");
    cboSource = new QComboBox(this);
    cboSource->setObjectName("cboSource");
    cboResolution = new QComboBox(this);
    cboResolution->setObjectName("cboResolution");
    cboMode = new QComboBox(this);
    cboMode->setObjectName("cboMode");
    for (int r : {75, 100, 150, 200, 300, 400, 600})
        cboResolution->addItem(QString::number(r), r);
    for (const auto& m : modeCaptions())
        cboMode->addItem(m.second, m.first);
    // The first item added becomes current and would fire currentIndexChanged, so the list is
    // filled before that signal is connected. Otherwise fillForDevice would run for the first
    // device even when another is wanted.
    for (const ScanDevice& d : scanDevices())
        cboDevice->addItem(d.vendor + " " + d.model + " (" + d.name + ")", d.name);
    auto* form = new QFormLayout;
    form->addRow("Scanner:", cboDevice);
    form->addRow("Source:", cboSource);
    form->addRow("Resolution (dpi):", cboResolution);
    form->addRow("Colour:", cboMode);
    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // options() is evaluated before fillForDevice clears the source box, so the source shown for
    // the old device stays selected if the new one offers the same name.
    connect(cboDevice, &QComboBox::currentIndexChanged, this,
            [this] { fillForDevice(cboDevice->currentData().toString(), options()); });
    const int di = cboDevice->findData(o.device);
    if (di >= 0)
        cboDevice->setCurrentIndex(di);
    // Needed even after setCurrentIndex: no signal comes when the wanted device is already
    // current, and the signal's handler passes the source shown so far, not the one in o.
    fillForDevice(cboDevice->currentData().toString(), o);
    const int ri = cboResolution->findData(o.resolution);
    if (ri >= 0)
        cboResolution->setCurrentIndex(ri);
    else {
        // A resolution outside the fixed list is added at the end instead of being rounded: 240
        // becomes the eighth entry and is selected.
        cboResolution->addItem(QString::number(o.resolution), o.resolution);
        cboResolution->setCurrentIndex(cboResolution->count() - 1);
    }
    // Index 1 is grey, the fallback for a mode that modeCaptions does not have.
    const int mi = cboMode->findData(o.mode);
    cboMode->setCurrentIndex(mi >= 0 ? mi : 1);
}

void ScanDeviceDialog::fillForDevice(const QString& device, const ScanOptions& wanted)
{
    cboSource->clear();
    if (device.isEmpty())
        return;
    const QStringList sources = scanSources(device);
    cboSource->addItems(sources);
    // The wanted source wins, then the first feeder. With neither, the box keeps its first entry,
    // which it selected itself when the items were added.
    int si = sources.indexOf(wanted.source);
    for (int i = 0; si < 0 && i < sources.size(); ++i)
        if (isFeederSource(sources.at(i)))
            si = i;
    if (si >= 0)
        cboSource->setCurrentIndex(si);
}

ScanOptions ScanDeviceDialog::options() const
{
    ScanOptions o;
    o.device = cboDevice->currentData().toString();
    o.source = cboSource->currentText();
    o.resolution = cboResolution->currentData().toInt();
    o.mode = cboMode->currentData().toString();
    return o;
}

QString ScanDeviceDialog::describe(const ScanOptions& o)
{
    return QString("device=%1;source=%2;resolution=%3;mode=%4").arg(o.device, o.source).arg(o.resolution).arg(o.mode);
}

bool ScanDeviceDialog::applyAnswer(const QString& answer, ScanOptions& o)
{
    // Options the answer does not name keep their value. A false return can leave earlier parts
    // already applied, which is why choose passes a copy.
    for (const QString& part : answer.split(';', Qt::SkipEmptyParts)) {
        const QString key = part.section('=', 0, 0).trimmed().toLower();
        // Takes everything after the first equals sign, so a value may itself contain one.
        const QString value = part.section('=', 1).trimmed();
        if (key == "device")
            o.device = value;
        else if (key == "source")
            o.source = value;
        else if (key == "resolution") {
            bool ok = false;
            const int r = value.toInt(&ok);
            if (!ok || r <= 0)
                return false;
            o.resolution = r;
        } else if (key == "mode")
            o.mode = value;
        else
            return false;
    }
    return true;
}

bool ScanDeviceDialog::choose(ScanOptions& o, QWidget* parent)
{
    const QString offered = describe(o);
    QString answer;
    if (ui::nextScriptedAnswer(answer)) {
        // "OK" accepts the offered options as they are; other text is read as changes to them. For
        // example, "resolution=300;mode=Color" sets those two and keeps device and source. Text
        // that cannot be applied counts as a cancel and leaves o alone.
        bool ok = answer != "<Cancel>";
        if (ok && answer != "OK") {
            ScanOptions chosen = o;
            ok = applyAnswer(answer, chosen);
            if (ok)
                o = chosen;
        }
        ui::recordTranscript("ScanDevice", kTitle, offered, {"OK", "Cancel"}, ok ? describe(o) : "<Cancel>");
        return ok;
    }
    // A scripted run without an answer must not wait for a user, so it counts as cancelled.
    if (ui::isScripted()) {
        ui::recordTranscript("ScanDevice", kTitle, offered, {"OK", "Cancel"}, "<Cancel>");
        return false;
    }
    ScanDeviceDialog dlg(o, parent);
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (ok)
        o = dlg.options();
    ui::recordTranscript("ScanDevice", kTitle, offered, {"OK", "Cancel"}, ok ? describe(o) : "<Cancel>");
    return ok;
}

}  // namespace imaging
