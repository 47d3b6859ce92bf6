/*
 * Runs the log-on form in one of two ways: on screen, or from scripted answers when ui reports a
 * scripted run. The constructor lays out the boxes, setRefusal puts a reason above them before
 * another try, and display gives true for OK with a role that is not empty. Role and password then
 * stay readable in the public line edits.
 */
#include "frmAdminLogon.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui.h"

frmAdminLogon::frmAdminLogon(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmAdminLogon");
    setWindowTitle("Administrator Log-on");
    txtRole = new QLineEdit("Admin", this);
    txtRole->setObjectName("txtRole");
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName("txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    cmdOK = new QPushButton("&OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton("&Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    auto* form = new QFormLayout;
    form->addRow("Administrator:", txtRole);
    form->addRow("Password:", txtPassword);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    lblRefused = new QLabel(this);
    lblRefused->setObjectName("lblRefused");
    lblRefused->setWordWrap(true);
    lblRefused->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("The setup wizard works as the workgroup administrator.", this));
    layout->addWidget(lblRefused);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmAdminLogon::setRefusal(const QString& text)
{
    lblRefused->setText(text);
    lblRefused->setVisible(!text.isEmpty());
}

bool frmAdminLogon::display()
{
    if (ui::isScripted()) {
        QString role, password, button;
        // With no scripted answer left for the role, the form counts as cancelled and the boxes
        // keep what they held.
        if (!ui::nextScriptedAnswer(role)) {
            ui::recordTranscript("Form", windowTitle(), lblRefused->text(), {"OK", "Cancel"}, "Cancel");
            return false;
        }
        ui::nextScriptedAnswer(password);
        // A missing or blank button answer stands for OK, so a script may end after the password.
        if (!ui::nextScriptedAnswer(button) || button.trimmed().isEmpty())
            button = "OK";
        txtRole->setText(role);
        txtPassword->setText(password);
        // A scripted "&ok" loses its ampersand and matches in either case; an empty role turns
        // even OK into Cancel.
        const bool ok = button.remove('&').compare("OK", Qt::CaseInsensitive) == 0 && !role.isEmpty();
        // Never the password in the transcript.
        ui::recordTranscript("Form", windowTitle(),
                             (lblRefused->text().isEmpty() ? QString() : lblRefused->text() + "\n") + "role=" + role,
                             {"OK", "Cancel"}, ok ? "OK" : "Cancel");
        return ok;
    }
    // With the account named, the password is what is left to type.
    (txtRole->text().isEmpty() ? txtRole : txtPassword)->setFocus();
    // OK with an empty role box gives false, just as Cancel does.
    return exec() == QDialog::Accepted && !txtRole->text().isEmpty();
}
