#include "startup/frmLogin.h"

#include <QRegularExpression>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "PracticeDatabase.h"
#include "ScriptedEntry.h"
#include "Sessions.h"
#include "TextRoom.h"
#include "Globals.h"
#include "editor/frmEditor.h"
#include <mainModule.h>  // the shared key/value procedures (Client/shared)
#include "help.h"
#include "modHelp.h"
#include "modLogs.h"
#include "startup/cUser.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/frmAvelline.h"
#include "startup/frmDragonPreload.h"
#include "startup/mainModule.h"
#include "startup/mainModuleProcs.h"
#include "startup/modSubs.h"
#include "startup/passwordKeyring.h"
#include "ui.h"

namespace {
const char* const kApp = "scrivmain.exe";
const char* const kLoginSection = "Startup";

QString programFolder() { return QCoreApplication::applicationDirPath(); }

// A settings text read as a Boolean: "True"/"False" in any case, or a number (0 is False).
bool settingIsTrue(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare("True", Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare("False", Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && v != 0;
}

// A caption without its access-key marks, for matching scripted answers.
QString plainCaption(const QString& caption)
{
    QString c = caption;
    c.remove('&');
    return c.trimmed();
}
}  // namespace

QPointer<frmLogin>& frmLogin::slot()
{
    static QPointer<frmLogin> p;
    return p;
}

frmLogin* frmLogin::instance()
{
    if (!slot()) {
        slot() = new frmLogin();
        slot()->Form_Load();
    }
    return slot();
}

bool frmLogin::isLoaded() { return !slot().isNull(); }

void frmLogin::unload()
{
    frmLogin* f = slot();
    if (!f)
        return;
    slot() = nullptr;
    f->done(QDialog::Rejected);
    f->hide();
    f->deleteLater();
}

frmLogin::frmLogin(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmLogin");
    setWindowTitle("Log on to Scrivana");

    lblHeading = new QLabel("Scrivana User Logon", this);
    lblHeading->setObjectName("lblHeading");
    QFont hf = lblHeading->font();
    hf.setBold(true);
    hf.setPointSizeF(hf.pointSizeF() * 1.4);
    lblHeading->setFont(hf);

    optServerPath[0] = new QRadioButton("&remote", this);
    optServerPath[0]->setObjectName("optServerPath_0");
    optServerPath[1] = new QRadioButton("&local", this);
    optServerPath[1]->setObjectName("optServerPath_1");
    // Handled by optServerPath_Click, which sets both buttons itself.
    optServerPath[0]->setAutoExclusive(false);
    optServerPath[1]->setAutoExclusive(false);
    connect(optServerPath[0], &QRadioButton::clicked, this, [this] { optServerPath_Click(0); });
    connect(optServerPath[1], &QRadioButton::clicked, this, [this] { optServerPath_Click(1); });

    lblServerName = new QLabel("Path or Server &Name:", this);
    lblServerName->setObjectName("lblServerName");
    txtServerName = new QLineEdit(this);
    txtServerName->setObjectName("txtServerName");
    lblServerName->setBuddy(txtServerName);

    lblShareName = new QLabel("&Share Name:", this);
    lblShareName->setObjectName("lblShareName");
    txtShareName = new QLineEdit(this);
    txtShareName->setObjectName("txtShareName");
    lblShareName->setBuddy(txtShareName);

    cmdBrowse = new QPushButton("&Browse...", this);
    cmdBrowse->setObjectName("cmdBrowse");
    cmdBrowse->setAutoDefault(false);

    lblUsername = new QLabel("&User Name:", this);
    lblUsername->setObjectName("lblUsername");
    txtUsername = new QLineEdit(this);
    txtUsername->setObjectName("txtUsername");
    lblUsername->setBuddy(txtUsername);

    lblPassword = new QLabel("&Password:", this);
    lblPassword->setObjectName("lblPassword");
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName("txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    lblPassword->setBuddy(txtPassword);

    chkPSWD = new QCheckBox("Sa&ve Password", this);
    chkPSWD->setObjectName("chkPSWD");

    cmdLogin = new QPushButton("Log On", this);
    cmdLogin->setObjectName("cmdLogin");
    cmdLogin->setDefault(true);
    cmdCancel = new QPushButton("&Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setAutoDefault(false);
    cmdHelp = new QPushButton("&Help...", this);
    cmdHelp->setObjectName("cmdHelp");
    cmdHelp->setAutoDefault(false);

    lblHint = new QLabel("Press Enter to Log On, Esc to Cancel", this);
    lblHint->setObjectName("lblHint");

    auto* grid = new QGridLayout;
    auto* opts = new QHBoxLayout;
    opts->addWidget(optServerPath[0]);
    opts->addWidget(optServerPath[1]);
    opts->addStretch();
    grid->addLayout(opts, 0, 1);
    grid->addWidget(lblServerName, 1, 0);
    grid->addWidget(txtServerName, 1, 1);
    grid->addWidget(cmdBrowse, 1, 2);
    grid->addWidget(lblShareName, 2, 0);
    grid->addWidget(txtShareName, 2, 1);
    grid->addWidget(lblUsername, 3, 0);
    grid->addWidget(txtUsername, 3, 1);
    grid->addWidget(lblPassword, 4, 0);
    grid->addWidget(txtPassword, 4, 1);
    grid->addWidget(chkPSWD, 5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdLogin);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);
    auto* top = new QVBoxLayout(this);
    top->addWidget(lblHeading);
    top->addLayout(grid);
    top->addLayout(buttons);
    top->addWidget(lblHint);
    txtServerName->setMinimumWidth(280);

    for (QLineEdit* e : {txtServerName, txtUsername, txtPassword})
        e->installEventFilter(this);

    connect(cmdLogin, &QPushButton::clicked, this, &frmLogin::cmdLogin_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmLogin::cmdBrowse_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmLogin::cmdHelp_Click);
}

QString frmLogin::installationRoot(int option, const QString& server, const QString& share, const QString& previous)
{
    if (option == 0)
        return "//" + server + "/" + share;
    if (option == 1)
        return server;
    return previous;
}

QString frmLogin::remotePracticeFolder(QString* why)
{
    QString theDatabase;
    platform::settings::machineGet("Scrivana", "THE_DATABASE", theDatabase);
    const QString folder = platform::settings::practiceFolderOf(theDatabase.trimmed());
    if (folder.isEmpty() && why)
        *why = "The machine settings of this workstation (" + platform::settings::machineSettingsFile() +
               ") name no practice folder: their THE_DATABASE [" + theDatabase +
               "] is not the Database/scrivmain.mdb of a practice folder. A log-on to the server keeps this "
               "workstation's files in the practice folder: copy the practice's machine settings to this "
               "workstation, or mount the practice folder where they name it.";
    return folder;
}

bool frmLogin::folderTakesFiles(const QString& folder, QString* why)
{
    if (!QFileInfo(folder).isDir()) {
        if (why)
            *why = "there is no such folder";
        return false;
    }
    // Tried with a file of its own: a folder may look writable and refuse (a read-only mount).
    QTemporaryFile probe(QDir(folder).filePath(".scrivana-probe-XXXXXX"));
    if (!probe.open()) {
        if (why)
            *why = probe.errorString();
        return false;
    }
    return true;
}

bool frmLogin::remoteServerLink(const QString& server, const QString& share, platform::db::ServerLink& link,
                                QString* why)
{
    auto refuse = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    QString host = server.trimmed();
    link = platform::db::ServerLink();
    const int colon = host.lastIndexOf(':');
    if (colon > 0) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return refuse("The server " + server + " names no valid port.");
        link.port = port;
        host = host.left(colon);
    }
    static const QRegularExpression hostName(R"(^(/[^\s;'"]+|[A-Za-z0-9]([A-Za-z0-9.-]{0,252}))$)");
    if (!hostName.match(host).hasMatch())
        return refuse("The server " + server + " is not a host name.");
    static const QRegularExpression databaseName("^[A-Za-z_][A-Za-z0-9_]{0,62}$");
    if (!databaseName.match(share.trimmed()).hasMatch())
        return refuse("The share name " + share + " is not the name of a database on the server.");
    link.host = host;
    link.database = share.trimmed().toLower();
    return true;
}

void frmLogin::Form_Load()
{
    // Before the user's first log-on, the practice folder this workstation's
    // settings name (a further workstation's machine settings, copied and
    // pointed at where it reaches the practice); the program's folder only
    // when they name none.
    const QString practice = platform::settings::practiceFolderOf(platform::settings::workstationDatabase());
    txtServerName->setText(
        GetSetting(kApp, kLoginSection, "SERVER_NAME", practice.isEmpty() ? programFolder() : practice));
    // The installation's path whole in its box, the box no wider than two
    // thirds of the screen (a longer path scrolls in it).
    QScreen* screen = QGuiApplication::primaryScreen();
    const int widest = screen ? screen->availableGeometry().width() * 2 / 3 : 640;
    txtServerName->setMinimumWidth(
        std::clamp(ui::lineEditWidthFor(txtServerName, txtServerName->text()), 280, std::max(280, widest)));
    adjustSize();
    if (screen) {
        const QRect r = screen->geometry();
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
    gProgramDir = platform::settings::programDirectory(programFolder());
    // Help pages live in the program folder when the installation has them there.
    if (QFileInfo(gProgramDir + "/help").isDir())
        help::setHelpFolder(gProgramDir + "/help");
    txtShareName->setText(GetSetting(kApp, kLoginSection, "SHARE_NAME", ""));

    bool ok = false;
    const double option = GetSetting(kApp, kLoginSection, "NetworkOption", "1").trimmed().toDouble(&ok);
    gNetworkOption = ok ? static_cast<int>(std::nearbyint(option)) : 1;
    optServerPath_Click(gNetworkOption);

    txtUsername->setText(GetSetting(kApp, kLoginSection, "USER_NAME", ""));
    if (settingIsTrue(GetSetting(kApp, kLoginSection, "SAVE_PSWD", "False"))) {
        // The remembered password is in the keyring, never in the settings file.
        QString password;
        const QString root =
            installationRoot(gNetworkOption, txtServerName->text(), txtShareName->text(), QString());
        if (keyring::lookupPassword(root, txtUsername->text(), password))
            txtPassword->setText(password);
        chkPSWD->setChecked(true);
    }
    // Typing starts in the first box still empty: the password's when the
    // user name is remembered.
    for (QLineEdit* box : {txtServerName, txtShareName, txtUsername, txtPassword})
        if (box->isEnabled() && box->text().isEmpty()) {
            box->setFocus();
            break;
        }

    if (!gMainWindow && gDragonEnabled && frmDragonPreload::isLoaded())
        frmDragonPreload::instance()->hide();
}

void frmLogin::optServerPath_Click(int index)
{
    gNetworkOption = index;
    QPalette pal = txtShareName->palette();
    if (index == 0) {
        txtShareName->setEnabled(true);
        pal.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
        txtShareName->setPalette(pal);
        optServerPath[0]->setChecked(true);
        optServerPath[1]->setChecked(false);
    } else if (index == 1) {
        txtShareName->setEnabled(false);
        pal.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
        txtShareName->setPalette(pal);
        optServerPath[0]->setChecked(false);
        optServerPath[1]->setChecked(true);
    }
}

void frmLogin::cmdBrowse_Click()
{
    const QString path = ui::GetOpenFileName(
        "Browse to KZV1.MDW (KZV Database Security File) located in Installation Directory", programFolder(),
        "KZV1.MDW (KZV Database Security File)|KZV1.MDW", this);
    if (path.isEmpty())
        return;  // cancelled
    txtShareName->clear();
    optServerPath_Click(1);
    txtServerName->setText(gParentFolder(path));
}

void frmLogin::cmdHelp_Click() { vShowHelp(1, false); }

void frmLogin::cmdLogin_Click()
{
    setHourglass();
    if (txtUsername->text().isEmpty()) {
        setNormalPointer();
        ui::MsgBox("Please enter a username to Log on.", ui::OKOnly);
        txtUsername->setFocus();
        return;
    }
    const QString user = txtUsername->text();
    const QString password = txtPassword->text();
    if (txtServerName->text().isEmpty()) {
        setNormalPointer();
        ui::MsgBox("Please enter the name of the server you wish to connect to.", ui::Question);
        txtServerName->setFocus();
        return;
    }
    gServerName = txtServerName->text();
    gShareName = txtShareName->text();
    auto cn = std::make_shared<platform::db::Connection>();
    if (gNetworkOption == 0) {
        // "remote": the practice's server. Its roles are the workgroup; there
        // is no workgroup file and no database file on this workstation.
        platform::db::ServerLink link;
        QString why;
        if (!remoteServerLink(gServerName, gShareName, link, &why)) {
            setNormalPointer();
            ui::MsgBox("Error: " + why, ui::OKOnly);
            return;
        }
        // The practice's files (refused copies, pictures, style pages, speech
        // profiles) go to the practice folder the machine settings name: the
        // path by which this workstation reaches it, never one made of the
        // server's name.
        const QString folder = remotePracticeFolder(&why);
        if (folder.isEmpty()) {
            setNormalPointer();
            ui::MsgBox(why, ui::Exclamation);
            return;
        }
        gSharedDir = folder;
        gWorkgroupFile.clear();
        gTheDatabase = platform::db::serverAddress(link);
        setHourglass();
        if (!cn->openServer(link, user, password)) {
            setNormalPointer();
            ui::MsgBox("Error: " + cn->lastError(), ui::OKOnly);
            return;
        }
    } else {
        gSharedDir = installationRoot(gNetworkOption, gServerName, gShareName, gSharedDir);
        gWorkgroupFile = gSharedDir + "/KZV1.MDW";
        // A folder that holds nothing of a practice (a share not mounted
        // leaves its empty mount point, or an empty Database folder there)
        // is said as that, whatever of the practice it lacks.
        if (platform::settings::practiceFolderAway(gSharedDir)) {
            setNormalPointer();
            ui::MsgBox(platform::settings::practiceFolderAwayText(gSharedDir) +
                           " Mount it, or type the folder where this workstation reaches the practice.",
                       ui::Critical);
            return;
        }
        if (!QFileInfo::exists(gWorkgroupFile)) {
            setNormalPointer();
            ui::MsgBox("Can't find System Security information. Try a different logon configuration or contact "
                       "your administrator.",
                       ui::Critical);
            return;
        }
        gTheDatabase = gSharedDir + "/Database/scrivmain.mdb";
        // No database because an upgrade stopped half way: what completes it
        // is said (a restore or a new database would lose the upgrade's work).
        if (platform::db::upgradeStoppedHalfWay(gTheDatabase)) {
            setNormalPointer();
            ui::MsgBox(platform::db::stoppedUpgradeText(gTheDatabase), ui::OKOnly + ui::Exclamation);
            return;
        }
        if (!QFileInfo::exists(gTheDatabase)) {
            ui::MsgBox("Can't find the specified database: [" + gTheDatabase +
                           "].  Please contact your administrator.",
                       ui::Critical);
            ShowHelpAndEndApplication(1);
            return;
        }
        setHourglass();
        // The account is checked by the workgroup (or the server's roles); the user
        // name and password are handed over apart, never written into a connection text.
        if (!cn->open(gTheDatabase, gWorkgroupFile, user, password)) {
            setNormalPointer();
            ui::MsgBox("Error: " + cn->lastError(), ui::OKOnly);
            return;
        }
    }
    if (cn->State() != 1) {
        setNormalPointer();
        ui::MsgBox("Unable to open database.", ui::Critical);
        return;
    }
    // A server role in none of the practice's groups (the role that made the
    // practice, another practice's account) is no account of it: said as that,
    // never as a database it cannot read.
    if (cn->backend() == platform::db::Backend::PostgreSQL && !cn->isMemberOf(user, "Users") &&
        !cn->isMemberOf(user, "Admins")) {
        setNormalPointer();
        ui::MsgBox(user + " is no account of this practice: log on with an account of its own (the practice's "
                          "administrators make them in the user manager).",
                   ui::OKOnly + ui::Exclamation);
        return;
    }
    // A database that cannot be read as one is damaged, never an old version to
    // upgrade. Every page is read: a damaged one the log-on does not read
    // would otherwise meet the user later as the engine's bare words.
    if (const QString damage = platform::db::practiceDatabaseDamage(*cn, true); !damage.isEmpty()) {
        setNormalPointer();
        // What to do first in the box; the older backups and the commands in its detail, which
        // scrolls, so that the box fits the screen however many backups there are.
        const platform::db::DamagedDatabaseMessage said = platform::db::damagedDatabaseMessage(*cn, gTheDatabase, damage);
        ui::MsgBox(said.text, ui::OKOnly + ui::Critical, QString(), said.detail);
        return;
    }
    // An upgrade's archive takes no more work: the log-on names the practice's database.
    if (const QString current = platform::db::archivedFor(*cn); !current.isEmpty()) {
        setNormalPointer();
        ui::MsgBox("This database was archived by an upgrade and takes no more work.  The practice's database is "
                   "now " + current + ": please log on to it.",
                   ui::OKOnly + ui::Exclamation);
        return;
    }
    // Nor does a database an update is replacing: its work would stay behind in the archive.
    if (const QString update = platform::db::updateUnderWay(*cn); !update.isEmpty()) {
        setNormalPointer();
        ui::MsgBox(platform::db::updateUnderWayText(update), ui::OKOnly + ui::Exclamation);
        return;
    }

    // Until the version check has passed, the earlier holder (a log-on from the
    // main window) stays the one to go back to.
    const std::shared_ptr<CKZVVars> previousVars = gVars;
    gVars = std::make_shared<CKZVVars>();
    gVars->setConnection(cn);

    QString message;
    if (!CheckDatabaseVersion(message)) {
        bool goOn = false;
        if (gDebugging)
            goOn = ui::MsgBox(message + "\n\n" + "Programmer: Do you want to override?", ui::YesNo) == ui::Yes;
        else {
            setNormalPointer();
            ui::MsgBox(message, ui::OKOnly);
        }
        if (!goOn) {
            setNormalPointer();
            gVars = previousVars;
            return;
        }
    }

    if (gNetworkOption == 0) {
        vLogAdd("cmdLogin_Click", "Practice folder: [" + gSharedDir + "]", 5);
        QString why;
        if (!platform::settings::practiceFolderHolds(gSharedDir)) {
            // The server's documents can be worked on; the files that belong
            // in the practice folder are refused, the folder named, until it is back.
            setNormalPointer();
            ui::MsgBox(platform::settings::practiceFolderAwayText(gSharedDir) +
                           "\n\nDocuments can be opened and saved on the server; copies of documents, pictures, "
                           "attachments, style pages and speech profiles cannot be kept until the practice folder is "
                           "there again.",
                       ui::Exclamation);
            setHourglass();
        } else if (!folderTakesFiles(gSharedDir, &why)) {
            setNormalPointer();
            ui::MsgBox("The practice folder " + gSharedDir + " cannot be written (" + why +
                           "): copies of documents that cannot be saved, pictures, style pages and speech profiles "
                           "cannot be kept there. Ask your administrator to make it writable on this workstation.",
                       ui::Exclamation);
            setHourglass();
        }
    }

    vFollowPracticeFolder();
    SaveSetting(kApp, kLoginSection, "THE_DATABASE", gTheDatabase);
    // The machine-wide value names this workstation's installation files, which
    // the start-up checks; a server reached by "remote" has none, so it stays.
    QString dbPath = gTheDatabase;
    if (gNetworkOption != 0 && bRegistryPut("Scrivana", "THE_DATABASE", dbPath))
        vLogAdd("cmdLogin_Click", "Registry entry updated for THE_DATABASE: [" + gTheDatabase + "]", 5);

    gCurrentUser = std::make_shared<cUser>();
    gCurrentUser->LoadUser(user);
    gCurrentUser->setPassword(password);

    if (gMainWindow) {
        gMainWindow->ChangeUser();
        // Nothing works on the previous user's connection any more: it is
        // closed (on a server its session ends), whoever may still hold it.
        if (previousVars && previousVars->Connection() && previousVars->Connection() != gVars->Connection())
            previousVars->Connection()->close();
    }

    saveUserSettings();

    if (gGetValue("ProgUtils", "globalSetup", "") != "True") {
        setNormalPointer();
        ui::MsgBox("The server has not been completely configured to run Scrivana at this time. Please contact "
                   "your administrator.",
                   ui::Critical);
        ShowHelpAndEndApplication(2);
        return;
    }

    setHourglass();
    frmLogin::unload();
    frmAvelline* splash = frmAvelline::instance();
    splash->lblLoader->setText("Username and Password successfully negotiated.");
    splash->StartMode = 2;
    splash->setTimAboutInterval(400);
    splash->show();
}

bool frmLogin::checkAdminLevel()
{
    if (!gVars || !gVars->Connection() || !gCurrentUser)
        return false;
    return gVars->Connection()->isMemberOf(gCurrentUser->Name(), "Admins");
}

void frmLogin::saveUserSettings()
{
    const QString name = gCurrentUser ? gCurrentUser->Name() : QString();
    SaveSetting(kApp, kLoginSection, "SERVER_NAME", gServerName);
    SaveSetting(kApp, kLoginSection, "SHARE_NAME", gShareName);
    SaveSetting(kApp, kLoginSection, "PROGRAM_DIRECTORY", gProgramDir);
    SaveSetting(kApp, kLoginSection, "USER_NAME", name);
    // The password is never written in clear: it goes to the keyring when the
    // user wants it remembered and one answers; otherwise it is not remembered.
    SaveSetting(kApp, kLoginSection, "PSWD", "");
    const QString root = installationRoot(gNetworkOption, gServerName, gShareName, gSharedDir);
    if (chkPSWD->isChecked() && gCurrentUser)
        keyring::storePassword(root, name, gCurrentUser->Password());
    else
        keyring::clearPassword(root, name);
    SaveSetting(kApp, kLoginSection, "SAVE_PSWD", chkPSWD->isChecked() ? "True" : "False");
    SaveSetting(kApp, kLoginSection, "NetworkOption", QString::number(gNetworkOption));
}

void frmLogin::cmdCancel_Click()
{
    if (!gMainWindow) {
        setHourglass();
        frmAvelline* splash = frmAvelline::instance();
        splash->StartMode = 4;
        splash->lblLoader->setText("Exiting program");
        splash->setTimAboutInterval(1500);
        frmLogin::unload();
        splash->show();
        return;
    }
    frmLogin::unload();
}

void frmLogin::ShowHelpAndEndApplication(int kind)
{
    hide();
    vShowHelp(kind == 1 ? 37 : 38, true);
    vCloseHelp();
    QCoreApplication::processEvents();
    endProgram(1);
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            // After the focus change has placed the cursor.
            QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmLogin::reject()
{
    // Esc and the window's close button act as Cancel.
    cmdCancel_Click();
}

void frmLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    scheduleScriptedEntry();
}

void frmLogin::scheduleScriptedEntry()
{
    ui::scheduleScriptedEntry(this, mScriptScheduled, [this] { runScriptedEntry(); });
}

void frmLogin::runScriptedEntry()
{
    const QStringList buttons{"Log On", "Cancel", "Browse...", "Help..."};
    QString server;
    if (!ui::nextScriptedAnswer(server)) {
        ui::recordTranscript("Form", windowTitle(), "", buttons, "Cancel");
        cmdCancel->click();
        return;
    }
    QString user = "<Keep>", password = "<Keep>", button;
    ui::nextScriptedAnswer(user);
    ui::nextScriptedAnswer(password);
    if (!ui::nextScriptedAnswer(button) || button.trimmed().isEmpty())
        button = "Log On";
    if (server != "<Keep>") {
        if (server.startsWith("//")) {
            // The share is a database's name, without a "/"; the server may be a socket folder.
            const QString rest = server.mid(2);
            const int slash = rest.lastIndexOf('/');
            optServerPath_Click(0);
            txtServerName->setText(slash < 0 ? rest : rest.left(slash));
            txtShareName->setText(slash < 0 ? QString() : rest.mid(slash + 1));
        } else {
            optServerPath_Click(1);
            txtShareName->clear();
            txtServerName->setText(server);
        }
    }
    if (user != "<Keep>")
        txtUsername->setText(user);
    if (password != "<Keep>")
        txtPassword->setText(password);
    const QString text = "server=" + txtServerName->text() + "\nshare=" + txtShareName->text() +
                         "\nuser=" + txtUsername->text();
    QPushButton* target = cmdLogin;
    QString pressed = "Log On";
    for (QPushButton* b : {cmdLogin, cmdCancel, cmdBrowse, cmdHelp}) {
        if (plainCaption(b->text()).compare(plainCaption(button), Qt::CaseInsensitive) == 0) {
            target = b;
            pressed = plainCaption(b->text());
        }
    }
    ui::recordTranscript("Form", windowTitle(), text, buttons, pressed);
    QPointer<frmLogin> self(this);
    target->click();
    // A try that leaves the form open is followed by the next scripted entry.
    if (self && self->isVisible() && slot() == self)
        self->scheduleScriptedEntry();
}
