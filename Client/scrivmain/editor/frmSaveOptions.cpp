/*
 * Lets the current user choose which extra copy a save writes and whether each save asks again.
 * The constructor builds the controls and fills them from gCurrentUser; exec then shows the dialog
 * or plays a scripted answer, and saving on either route goes through cmdSaveDoc_Click, which
 * writes the choice back to the user. An option's position, 0 to 4, is also its stored value, so
 * changing the order of the captions would change the meaning of preferences already saved.
 */
#include "editor/frmSaveOptions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Globals.h"
#include "modHelp.h"
#include "startup/cUser.h"
#include "ui.h"
#include "ProgramEnd.h"

frmSaveOptions::frmSaveOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSaveOptions");
    setWindowTitle("Save Options");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    fraSaveDialog = new QGroupBox(this);
    fraSaveDialog->setObjectName("fraSaveDialog");
    auto* fl = new QVBoxLayout(fraSaveDialog);
    fl->addWidget(new QLabel("Save Copy...", fraSaveDialog));
    static const char* const captions[] = {"&No copy - save only to database", "Save Copy as &Text File",
                                           "Save Copy as &Word Document", "Save Copy as &KZV File (Binary)",
                                           "Save Copy as &HTML"};
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        optionSaveDoc[i] = new QRadioButton(captions[i], fraSaveDialog);
        optionSaveDoc[i]->setObjectName(QString("optionSaveDoc_%1").arg(i));
        // The button's id in the group equals its index, and the group keeps the five options
        // mutually exclusive.
        group->addButton(optionSaveDoc[i], i);
        fl->addWidget(optionSaveDoc[i]);
    }
    layout->addWidget(fraSaveDialog);
    chkAskEveryTime = new QCheckBox("Ask this question upon each save", this);
    chkAskEveryTime->setObjectName("chkAskEveryTime");
    layout->addWidget(chkAskEveryTime);
    auto* buttons = new QHBoxLayout;
    cmdSaveDoc = new QPushButton("&Save Preferences", this);
    cmdSaveDoc->setObjectName("cmdSaveDoc");
    cmdCancel = new QPushButton("&Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdHelp = new QPushButton("Help...", this);
    cmdHelp->setObjectName("cmdHelp");
    buttons->addWidget(cmdSaveDoc);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);
    layout->addLayout(buttons);
    connect(cmdSaveDoc, &QPushButton::clicked, this, &frmSaveOptions::cmdSaveDoc_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdHelp, &QPushButton::clicked, this, [] { vShowHelp(11); });

    if (gCurrentUser) {
        chkAskEveryTime->setChecked(gCurrentUser->AlwaysPromptForSaveOptions() == "True");
        const long type = gCurrentUser->SaveCopyType();
        // A stored value outside 0 to 4 would index past the array; it leaves all options
        // unchecked, so saving asks for a choice first.
        if (type >= 0 && type < 5)
            optionSaveDoc[type]->setChecked(true);
    }
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

int frmSaveOptions::exec()
{
    QString answer;
    if (ui::nextScriptedAnswer(answer)) {
        QString a = answer.trimmed();
        if (a.compare("Cancel", Qt::CaseInsensitive) != 0) {
            if (a.endsWith('+'))
                chkAskEveryTime->setChecked(true);
            else if (a.endsWith('-'))
                chkAskEveryTime->setChecked(false);
            // The sign has been evaluated and must go before the number is parsed: "3+" ticks the
            // box, becomes "3" and selects option 3.
            a.remove('+').remove('-');
            bool ok = false;
            const int i = a.toInt(&ok);
            if (ok && i >= 0 && i < 5)
                optionSaveDoc[i]->setChecked(true);
            // An answer without a valid index, such as "+", still saves, with the option loaded
            // from the user.
            cmdSaveDoc_Click();
        }
        ui::recordTranscript("Form", windowTitle(), "Save Copy...", {"Save Preferences", "Cancel"}, answer);
        return result();
    }
    // A scripted run with no answer left has nobody to close a shown dialog, so it counts as
    // cancelled.
    if (ui::isScripted())
        return QDialog::Rejected;
    adjustSize();
    return QDialog::exec();
}

void frmSaveOptions::cmdSaveDoc_Click()
{
    int chosen = -1;
    for (int i = 0; i < 5 && chosen < 0; ++i)
        if (optionSaveDoc[i]->isChecked())
            chosen = i;
    // Nothing is stored and the dialog stays open until an option is picked.
    if (chosen < 0) {
        ui::MsgBox("Please select a save option.");
        optionSaveDoc[0]->setFocus();
        return;
    }
    if (gCurrentUser) {
        gCurrentUser->setSaveCopyType(chosen);
        // Stored as text, in the same spelling the constructor compares with.
        gCurrentUser->setAlwaysPromptForSaveOptions(chkAskEveryTime->isChecked() ? "True" : "False");
        gCurrentUser->SaveUser();
    }
    setResult(QDialog::Accepted);
    accept();
}
