#pragma once
// Scanning through SANE: the devices, whether a scanner can be used, our own
// device dialog, and scanning pages into a TIFF file (a new one, or appended).
//
// Every SANE call runs on one worker thread. A scan call returns when the scan
// has ended; meanwhile a progress dialog with Cancel is shown. The device,
// source, resolution and colour mode are kept per user (section "ScrivVault"
// of the program's per-user store); by default the feeder when the device has
// one, 200 dpi, grey.
//
// SANE reads its configuration from SANE_CONFIG_DIR, which must be set before
// the first call of this layer.
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace imaging {

struct ScanDevice {
    QString name;
    QString vendor;
    QString model;
    QString type;
};

struct ScanOptions {
    QString device;       // empty: the first device
    QString source;       // empty: the device's feeder when it has one, else its default
    int resolution = 200;
    QString mode = "Gray";  // SANE's names: "Lineart", "Gray", "Color"
};

struct ScanResult {
    int status = 0;         // 0, or the SANE status that ended the scan
    int pagesScanned = 0;   // pages now in the file from this scan
    bool cancelled = false;
    QString message;        // what went wrong, for logs
};

// SANE's status numbers that callers look at.
enum ScanStatus { ScanGood = 0, ScanCancelled = 2, ScanJammed = 6, ScanNoDocs = 7, ScanIoError = 9 };

QList<ScanDevice> scanDevices(QString* error = nullptr);
bool scannerAvailable();
QString saneStatusText(int status);

// The sources and colour modes a device offers.
QStringList scanSources(const QString& device);
QStringList scanModes(const QString& device);
bool isFeederSource(const QString& source);

ScanOptions storedScanOptions();
void storeScanOptions(const ScanOptions& options);
// The stored options filled in for the devices present.
ScanOptions effectiveScanOptions();

// The device dialog. Scripted answers: "<Cancel>", "OK", or key=value pairs
// separated by ";" with the keys device, source, resolution and mode. False
// when cancelled; the chosen options are stored.
bool selectScanner(QWidget* parent = nullptr);

// Scans up to pages pages into path: a new file (never over an existing one),
// or appended to the existing file. A feeder that empties after the first page
// ends the scan with the pages scanned; a flatbed asks for each further page.
// A device failure is shown in a box; a cancel shows nothing and leaves the
// file as it was. Returns the status.
int scanToFile(const QString& path, int pages, bool append, QWidget* parent = nullptr,
               ScanResult* result = nullptr);

}  // namespace imaging
