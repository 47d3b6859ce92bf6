#include "frmNewCfg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "PrintCfgSupport.h"
#include "mainModule_window.h"
#include "startup/mainModule_lookups.h"
#include "startup/mainModuleProcs.h"
#include "ProgramEnd.h"

using printcfg::place;

frmNewCfg::frmNewCfg(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmNewCfg");
    setWindowTitle("New Printing Configuration");
    setModal(true);
    resize(twipsToPixels(4800), twipsToPixels(2900));
    const char* captions[3] = {"Exam Note", "Correspondence", "Prescription"};
    for (int i = 0; i < 3; ++i) {
        optCfgType[i] = new QRadioButton(captions[i], this);
        optCfgType[i]->setObjectName(QString("optCfgType_%1").arg(i));
        place(optCfgType[i], 240, 180 + i * 360, 2400, 315);
        connect(optCfgType[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optCfgType_Click(i);
        });
    }
    lblType = new QLabel(this);
    lblType->setObjectName("lblType");
    place(lblType, 240, 1380, 1500, 315);
    txtName = new QLineEdit(this);
    txtName->setObjectName("txtName");
    place(txtName, 1800, 1350, 2700, 315);
    cmdCfgName[0] = new QPushButton("Cancel", this);
    cmdCfgName[1] = new QPushButton("OK", this);
    for (int i = 0; i < 2; ++i) {
        cmdCfgName[i]->setObjectName(QString("cmdCfgName_%1").arg(i));
        place(cmdCfgName[i], 1800 + i * 1440, 2040, 1300, 375);
        connect(cmdCfgName[i], &QPushButton::clicked, this, [this, i] { cmdCfgName_Click(i); });
    }
    cmdCfgName[1]->setDefault(true);
    // A drag of the frame stops where a control would be cut.
    setMinimumSize(contentMinimumSize(this));
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

void frmNewCfg::optCfgType_Click(int index)
{
    mType = index + 1;
    lblType->setText(gGetDocTypeName(static_cast<short>(mType)));
}

void frmNewCfg::cmdCfgName_Click(int index)
{
    if (index == 1) {
        mSaveFailed = false;
        emit SendMessage("save", gGetDocTypeName(static_cast<short>(mType)) + " - " + txtName->text());
        // A configuration that could not be stored keeps the form open with the input.
        if (mSaveFailed)
            return;
        accept();
    } else {
        reject();
    }
}
