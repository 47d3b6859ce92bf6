/*
 * Gets a user name and password from scripted answers or from a modal dialog, and hands them back
 * through the caller's references. Both routes record the same kind of transcript entry, holding
 * the entered user or "<Cancel>". The references are written only after acceptance, so a cancel
 * leaves the caller's values unchanged.
 */
#include "frmHostLogon.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui.h"

namespace {
const char* const kTitle = "ScrivVault Log On";
}

frmHostLogon::frmHostLogon(const QString& user, QWidget* parent) : QDialog(parent)
{
    setObjectName("frmHostLogon");
    setWindowTitle(kTitle);
    txtUser = new QLineEdit(user, this);
    txtUser->setObjectName("txtUser");
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName("txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    auto* form = new QFormLayout;
    form->addRow("User name:", txtUser);
    form->addRow("Password:", txtPassword);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // With a user already proposed, typing starts at the password.
    if (!user.isEmpty())
        txtPassword->setFocus();
}

bool frmHostLogon::ask(QString& user, QString& password, QWidget* parent)
{
    if (ui::isScripted()) {
        QString u, p;
        // The && chain stops at the first failure: "<Cancel>" as the user takes one answer and
        // leaves the next queued. Running out of answers counts as a cancel.
        const bool ok = ui::nextScriptedAnswer(u) && u != "<Cancel>" && ui::nextScriptedAnswer(p) && p != "<Cancel>";
        ui::recordTranscript("LogOn", kTitle, user, {"OK", "Cancel"}, ok ? u : "<Cancel>");
        if (!ok)
            return false;
        user = u;
        password = p;
        return true;
    }
    frmHostLogon dlg(user, parent);
    const bool ok = dlg.exec() == QDialog::Accepted;
    ui::recordTranscript("LogOn", kTitle, user, {"OK", "Cancel"}, ok ? dlg.txtUser->text() : "<Cancel>");
    if (!ok)
        return false;
    // Closing only hides the dialog, so its fields are still readable here.
    user = dlg.txtUser->text();
    password = dlg.txtPassword->text();
    return true;
}
