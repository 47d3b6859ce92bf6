#pragma once
// The scanner dialog: device, source, resolution and colour mode.
#include <QDialog>

#include "Scanner.h"

class QComboBox;
class QPushButton;

namespace imaging {

class ScanDeviceDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScanDeviceDialog(const ScanOptions& options, QWidget* parent = nullptr);
    ScanOptions options() const;

    // Asks for the options (or takes the scripted answer); false when cancelled.
    static bool choose(ScanOptions& options, QWidget* parent = nullptr);
    // Applies a scripted "key=value;..." answer to options; false for an unknown key.
    static bool applyAnswer(const QString& answer, ScanOptions& options);
    static QString describe(const ScanOptions& options);

    QComboBox* cboDevice = nullptr;
    QComboBox* cboSource = nullptr;
    QComboBox* cboResolution = nullptr;
    QComboBox* cboMode = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void fillForDevice(const QString& device, const ScanOptions& wanted);
};

}  // namespace imaging
