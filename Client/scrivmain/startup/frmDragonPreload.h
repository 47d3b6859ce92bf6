#pragma once
// The speech pre-load form: loads the speech toolkit's controls while the
// program starts. When the toolkit cannot be loaded, speech is switched off for
// this run and stored off ("False") for the following runs.
//
// The probe loads the recogniser's model and decoder (platform/speech).
#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
namespace speech {
class MicButton;
}

class frmDragonPreload : public QDialog {
    Q_OBJECT
public:
    static frmDragonPreload* instance();
    static bool isLoaded();
    static void unload();

    // The probe of the toolkit's microphone control: true when it answered.
    using Probe = std::function<bool()>;
    static void setProbe(Probe probe);  // tests; an empty probe restores the built-in one
    static bool defaultProbe();

    speech::MicButton* DgnMicBtn1 = nullptr;  // the toolkit's microphone button, off
    QLabel* Label1 = nullptr;

private:
    explicit frmDragonPreload(QWidget* parent = nullptr);
    void Form_Load();
    static QPointer<frmDragonPreload>& slot();
};
