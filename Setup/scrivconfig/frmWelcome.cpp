/*
 * Shows the wizard's first page and leads from it either to the options window or to the end of
 * the program. One window exists at a time, created on demand and deleted when it closes. Buttons,
 * scripted answers and the window's own close all end in the two click handlers or in reject(),
 * which decides whether the exit question is asked.
 */
#include "frmWelcome.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "frmDBOptions.h"
#include "mainModule.h"
#include "ui.h"

namespace {
// Becomes null by itself when the closed window is deleted, so load() then builds a fresh page.
QPointer<frmWelcome> gWelcomeForm;
}

frmWelcome* frmWelcome::instance() { return gWelcomeForm.data(); }

frmWelcome* frmWelcome::load()
{
    if (!gWelcomeForm)
        gWelcomeForm = new frmWelcome;
    return gWelcomeForm;
}

frmWelcome::frmWelcome(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmWelcome");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Scrivana Database Setup");
    Label1 = new QLabel("Welcome to the Scrivana Database Setup", this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    Label2->setWordWrap(true);
    Label2->setText(gSetupCompleted
                        ? "The Wizard will permit you to edit your Scrivana Profile. Click the \"Next\" button to begin."
                        : "The Wizard will take you through all the steps necessary to setup your Scrivana User "
                          "Database and Profile. Click the \"Next\" button to begin.");
    cmdNext = new QPushButton("Next >>", this);
    cmdNext->setObjectName("cmdNext");
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdNext);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1, 0, Qt::AlignHCenter);
    layout->addWidget(Label2);
    layout->addLayout(buttons);
    resize(482, 423);
    // The wrapped text needs the designed width and height; the page is not made smaller.
    setMinimumSize(482, 423);
    connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // Override cursors stack, so a single restore could leave an earlier wait cursor showing.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void frmWelcome::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // An unattended run takes this page's button from the answers.
    if (ui::isScripted() && !mScriptScheduled) {
        // Set before the timer fires, so showing the page again takes no second answer.
        mScriptScheduled = true;
        QTimer::singleShot(0, this, [this] {
            QString button;
            // A missing or empty answer means Next, as does any text not starting with "Cancel".
            if (!ui::nextScriptedAnswer(button) || button.isEmpty())
                button = "Next >>";
            ui::recordTranscript("Form", windowTitle(), "", {"Next >>", "Cancel"}, button);
            (button.startsWith("Cancel", Qt::CaseInsensitive) ? cmdCancel : cmdNext)->click();
        });
    }
}

void frmWelcome::cmdNext_Click()
{
    frmDBOptions::load()->show();
    // Must precede close(), which reaches reject() and would otherwise ask the exit question.
    mLeaving = true;
    close();
}

void frmWelcome::reject()
{
    // endProgram() raises its flag before closing windows, so a confirmed exit is not asked about
    // twice.
    if (mLeaving || programEnding())
        QDialog::reject();
    else
        cmdCancel_Click();
}

void frmWelcome::cmdCancel_Click()
{
    const int answer = ui::MsgBox(exitQuestion(), ui::YesNo + ui::Exclamation + ui::DefaultButton2, "Scrivana Setup");
    if (answer == ui::Yes)
        endProgram(0);
}
