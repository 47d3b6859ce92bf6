#pragma once
// The dialling properties of this workstation's location.
#include <QDialog>

#include "telephony.h"

class QCheckBox;
class QLineEdit;
class QLabel;

namespace telephony {

class DialingRulesDialog : public QDialog {
    Q_OBJECT
public:
    explicit DialingRulesDialog(const QString& sampleAddress, QWidget* parent = nullptr);
    QLineEdit* txtModem;
    QLineEdit* txtAreaCode;
    QLineEdit* txtCountry;
    QLineEdit* txtOutside;
    QLineEdit* txtLongDistance;
    QCheckBox* chkTone;
    QLabel* lblSample;
    // Saves the entries as the rules in force; false, with the reason in *error, when they cannot be.
    bool save(QString* error = nullptr);

private:
    DialingRules entered() const;
    void updateSample();
    QString mSample;
};

}  // namespace telephony
