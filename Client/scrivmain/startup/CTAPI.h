#pragma once
// A fax number as the practice stores it, turned into what the modem dials from
// this workstation's location, and the two dialling dialogs.
#include <QString>

#include "telephony.h"

class QWidget;

class CTAPI {
public:
    CTAPI();   // finds the modem line
    ~CTAPI();  // gives it up

    QString TranslatePhoneNumber(QString& phoneNumber);
    void DisplayConfigDialog(QWidget* owner);
    void DisplayDialingPropertiesDialog(QWidget* owner, const QString& phoneNumber);

    long deviceId() const { return mDeviceID; }
    static QString lineErrorText(long code);
    static QString canonicalNumber(const QString& number);

private:
    void OpenTapiModemLine();
    void CloseTAPIModemLine();
    void dialogFailed(long code);
    long mLineApp = -1;
    long mApiVersion = -1;
    long mDeviceID = -1;
    telephony::DialingRules mRules;
};
