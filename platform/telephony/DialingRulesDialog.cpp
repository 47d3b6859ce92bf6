/*
 * Lets the user edit the workstation's dialling rules and shows, while typing, how a sample number
 * would be dialled. The constructor fills the fields from loadRules; a change in one of them runs
 * updateSample, which gathers the entries with entered and passes them through translateAddress.
 * OK hands the same entries to saveRules, and nothing is stored before that.
 */
#include "DialingRulesDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui.h"

namespace telephony {

DialingRulesDialog::DialingRulesDialog(const QString& sampleAddress, QWidget* parent)
    : QDialog(parent), mSample(sampleAddress)
{
    setObjectName("DialingRulesDialog");
    setWindowTitle("Dialing Properties");
    DialingRules r;
    loadRules(r);
    auto* form = new QFormLayout;
    // The text is set before the signal is connected, because updateSample reads all the fields
    // and the label, which do not exist yet while the form is being built. The first sample is
    // therefore drawn at the end of the constructor.
    auto edit = [&](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(name);
        connect(e, &QLineEdit::textChanged, this, &DialingRulesDialog::updateSample);
        return e;
    };
    txtModem = edit("txtModem", r.modemName);
    txtCountry = edit("txtCountry", QString::number(r.countryCode));
    txtAreaCode = edit("txtAreaCode", r.areaCode);
    txtOutside = edit("txtOutside", r.outsideLinePrefix);
    txtLongDistance = edit("txtLongDistance", r.longDistancePrefix);
    chkTone = new QCheckBox("Tone dialing", this);
    chkTone->setObjectName("chkTone");
    chkTone->setChecked(r.toneDialing);
    connect(chkTone, &QCheckBox::toggled, this, &DialingRulesDialog::updateSample);
    form->addRow("Fax modem line:", txtModem);
    form->addRow("Country code:", txtCountry);
    form->addRow("Area code:", txtAreaCode);
    form->addRow("To access an outside line, dial:", txtOutside);
    form->addRow("For long distance calls, dial:", txtLongDistance);
    form->addRow(QString(), chkTone);
    lblSample = new QLabel(this);
    lblSample->setObjectName("lblSample");
    form->addRow("Number dialed:", lblSample);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A refused or failed save leaves the dialog open with the entries as typed, so they can be
    // corrected.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        QString why;
        if (save(&why))
            accept();
        else
            ui::MsgBox("The dialing rules were not saved.\n\n" + why, ui::OKOnly + ui::Exclamation, windowTitle());
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    updateSample();
}

DialingRules DialingRulesDialog::entered() const
{
    DialingRules r;
    r.modemName = txtModem->text().trimmed();
    bool ok = false;
    const int country = txtCountry->text().trimmed().toInt(&ok);
    // An empty box means country 1. Text that is no number, such as "abc", becomes -1, which
    // rulesProblem refuses, so a typing error is reported instead of being replaced unnoticed.
    r.countryCode = ok ? country : txtCountry->text().trimmed().isEmpty() ? 1 : -1;
    r.areaCode = txtAreaCode->text().trimmed();
    r.outsideLinePrefix = txtOutside->text().trimmed();
    r.longDistancePrefix = txtLongDistance->text().trimmed();
    r.toneDialing = chkTone->isChecked();
    return r;
}

bool DialingRulesDialog::save(QString* error) { return saveRules(entered(), error); }

void DialingRulesDialog::updateSample()
{
    DialingRules r = entered();
    if (r.modemName.isEmpty())
        r.modemName = "-";  // the sample shows the rules even before a modem line is named
    QString out;
    int country = 0;
    lblSample->setText(translateAddress(r, mSample, 0, out, country) == LINEERR_OK ? out : QString("?"));
}

}  // namespace telephony
