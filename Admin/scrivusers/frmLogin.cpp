/*
 * Collects a user name and password, puts them in the globals gUserName and gPassword, and opens
 * the database with them. An account must then pass the admin membership check before the admin
 * form opens; a refusal leaves the dialog up for another try. Showing the dialog also schedules a
 * scripted entry, which fills the same boxes and clicks the same buttons as a user would, so both
 * routes share the click handlers.
 */
#include "frmLogin.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ScriptedEntry.h"
#include "UsrMgrModule.h"
#include "modHelp.h"
#include "settings.h"
#include "ui.h"

namespace {
// Takes the caption by value because remove() edits in place; "&Login" becomes "Login" and the
// button keeps its shortcut.
QString plainCaption(QString caption) { return caption.remove('&'); }
}  // namespace

frmLogin::frmLogin(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmLogin");
    setWindowTitle("Log on to Scrivana");
    auto* heading = new QLabel("Scrivana User Manager Logon", this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    txtUserName = new QLineEdit(this);
    txtUserName->setObjectName("txtUserName");
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName("txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    cmdLogin = new QPushButton("&Login", this);
    cmdLogin->setObjectName("cmdLogin");
    cmdLogin->setDefault(true);
    cmdCancel = new QPushButton("&Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdHelp = new QPushButton("&Help", this);
    cmdHelp->setObjectName("cmdHelp");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Username:", this), 0, 0);
    grid->addWidget(txtUserName, 0, 1);
    grid->addWidget(new QLabel("Password:", this), 1, 0);
    grid->addWidget(txtPassword, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdLogin);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(cmdLogin, &QPushButton::clicked, this, [this] { cmdLogin_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    txtUserName->installEventFilter(this);
    txtPassword->installEventFilter(this);

    // Load.
    gProgramDir = programFolder();
    // Reads back the name that cmdLogin_Click saves; when one is found, showEvent puts the focus
    // on the password box instead.
    txtUserName->setText(GetSetting("scrivmain.exe", "Startup", "Scrivusers-LastUserLogin", ""));
}

void frmLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    (txtUserName->text().isEmpty() ? txtUserName : txtPassword)->setFocus();
    scheduleScriptedEntry();
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event)
{
    // Selection waits for the next event loop pass, since the mouse press that gives focus would
    // otherwise clear it again. With the edit as context object, the timer does nothing if the box
    // is gone by then.
    if (event->type() == QEvent::FocusIn)
        if (auto* edit = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    return QDialog::eventFilter(watched, event);
}

// Escape reaches a QDialog through reject(), so this override makes it clear the password just as
// the Cancel button does.
void frmLogin::reject() { cmdCancel_Click(); }

void frmLogin::cmdLogin_Click()
{
    gUserName = txtUserName->text();
    gPassword = txtPassword->text();
    if (!OpenKZVDatabase()) {
        gPassword.clear();
        return;
    }
    // The check comes after the database is open, so a refusal here has to close it again before
    // the next attempt.
    if (!bCheckAdminMembership()) {
        vCloseDatabase();
        gPassword.clear();
        return;
    }
    // Saved only once both checks have passed, so a refused name never becomes the next default.
    SaveSetting("scrivmain.exe", "Startup", "Scrivusers-LastUserLogin", gUserName);
    txtPassword->clear();
    hide();
    OpenAdminForm();
    QDialog::accept();
}

void frmLogin::cmdCancel_Click()
{
    txtPassword->clear();
    // Through the dialog's own ending, which closes the window (with no other
    // window open the program ends); close() would come back here through reject().
    QDialog::reject();
}

void frmLogin::cmdHelp_Click() { vShowHelp(22, false); }

// A scripted run of the whole program answers the dialog as the main
// program's log-on takes its answers: the user name, the password and the
// button ("<Keep>" leaves a box as it is). Tests in-process drive the controls.
void frmLogin::scheduleScriptedEntry()
{
    ui::scheduleScriptedEntry(this, mScriptScheduled, [this] { runScriptedEntry(); });
}

void frmLogin::runScriptedEntry()
{
    const QStringList buttons{"Login", "Cancel", "Help"};
    QString user;
    // With no answer left the dialog cancels itself, so an unattended run does not wait here for
    // input.
    if (!ui::nextScriptedAnswer(user)) {
        ui::recordTranscript("Form", windowTitle(), "", buttons, "Cancel");
        cmdCancel->click();
        return;
    }
    QString password = "<Keep>", button;
    ui::nextScriptedAnswer(password);
    if (!ui::nextScriptedAnswer(button) || button.trimmed().isEmpty())
        button = "Login";
    if (user != "<Keep>")
        txtUserName->setText(user);
    if (password != "<Keep>")
        txtPassword->setText(password);
    QPushButton* target = cmdLogin;
    QString pressed = "Login";
    // Case and ampersands are ignored, so "cancel" picks cmdCancel; an unmatched caption such as
    // "OK" leaves cmdLogin as the target.
    for (QPushButton* b : {cmdLogin, cmdCancel, cmdHelp}) {
        if (plainCaption(b->text()).compare(plainCaption(button), Qt::CaseInsensitive) == 0) {
            target = b;
            pressed = plainCaption(b->text());
        }
    }
    ui::recordTranscript("Form", windowTitle(), "user=" + txtUserName->text(), buttons, pressed);
    // The click may end in the dialog being deleted, hence the guarded pointer. If the dialog is
    // still visible, as after a refused logon, another round takes the next answers.
    QPointer<frmLogin> self(this);
    target->click();
    if (self && self->isVisible())
        self->scheduleScriptedEntry();
}
