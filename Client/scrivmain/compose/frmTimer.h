#pragma once
// Runs a command of the voice-command table by its identifier outside the
// event that reported it: the caller stores the identifier and arms the
// timer; the tick reads the row and calls the main window's procedure by its
// registered name, or loads a template or insertable.
#include <QList>
#include <QObject>
#include <QTimer>

// The pending command identifier (kept after the command ran).
extern long gPendingCommandID;

class frmTimer : public QObject {
    Q_OBJECT
public:
    static frmTimer* instance();
    // Stores the identifier and arms the timer; the last arming wins. A
    // command armed while another one runs (heard while its dialog is open)
    // waits for it and runs after it, in the order armed.
    void arm(long referenceID, int intervalMs);
    void stop() { Timer1.stop(); }
    bool isArmed() const { return Timer1.isActive(); }
    void Timer1_Timer();

    QTimer Timer1;

private:
    frmTimer();
    bool mRunning = false;
    QList<long> mQueued;
};
