/*
 * Lets a user log on to a practice database, list a patient's NIPs and work on one in the panel.
 * Logging on comes first: it opens and checks a connection, then useConnection() hands it to the
 * panel and enables the page. The list and the panel share that connection, so it must live as
 * long as either uses it. When the panel reports a NIP created or renamed, the list is read again
 * from the database. Values typed into the panel are registered with programend, which the host
 * asks before it closes.
 */
#include "frmNipHost.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Connection.h"
#include "Sessions.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "modLogs.h"
#include "ProgramEnd.h"
#include "ucNIPPanel.h"
#include "ui.h"

frmNipHost::frmNipHost(QWidget* parent) : QWidget(parent)
{
    setObjectName("frmNipHost");
    cmdLogOn = new QPushButton("Log on...", this);
    cmdLogOn->setObjectName("cmdLogOn");
    txtPatient = new QLineEdit(this);
    txtPatient->setObjectName("txtPatient");
    cmdNewNip = new QPushButton("New NIP", this);
    cmdNewNip->setObjectName("cmdNewNip");
    lstNips = new QListWidget(this);
    lstNips->setObjectName("lstNips");
    chkCustomizeOnly = new QCheckBox("Customize only", this);
    chkCustomizeOnly->setObjectName("chkCustomizeOnly");
    chkAllowClose = new QCheckBox("Allow close", this);
    chkAllowClose->setObjectName("chkAllowClose");
    chkAllowClose->setChecked(true);
    lstNipEvents = new QListWidget(this);
    lstNipEvents->setObjectName("lstNipEvents");
    ucNIPPanel1 = new ucNIPPanel(this);
    ucNIPPanel1->setObjectName("ucNIPPanel1");
    ucNIPPanel1->setMinimumSize(480, 420);
    ucNIPPanel1->hide();
    // The values typed into the panel: its own question at the host's close,
    // a file at an end that cannot ask.
    programend::Holder nip;
    // After CloseNipPanel has hidden the panel, it no longer counts as holding unsaved input.
    nip.unsaved = [this] { return ucNIPPanel1->isVisible() && ucNIPPanel1->hasUnsavedEntries(); };
    nip.ask = [this] { return ucNIPPanel1->bMayDiscard(); };
    nip.what = [this] { return ucNIPPanel1->nipDescription(); };
    nip.text = [this] { return ucNIPPanel1->entriesText(); };
    // For patient 1234 this gives "1234-NIP".
    nip.fileStem = [this] { return ucNIPPanel1->patientID() + "-NIP"; };
    programend::holdInput(ucNIPPanel1, nip);

    auto* side = new QVBoxLayout;
    side->addWidget(cmdLogOn);
    side->addWidget(new QLabel("Patient number", this));
    side->addWidget(txtPatient);
    side->addWidget(cmdNewNip);
    side->addWidget(new QLabel("The patient's NIPs", this));
    side->addWidget(lstNips, 1);
    side->addWidget(chkCustomizeOnly);
    side->addWidget(chkAllowClose);
    side->addWidget(new QLabel("Events", this));
    side->addWidget(lstNipEvents, 1);
    auto* top = new QHBoxLayout(this);
    top->addLayout(side);
    top->addWidget(ucNIPPanel1, 1);
    // Stays disabled until useConnection() has given the panel a connection to work on.
    cmdNewNip->setEnabled(false);

    connect(cmdLogOn, &QPushButton::clicked, this, [this] { logOn(); });
    // Qt sends this on Return and when the field loses the focus, so the list follows the number
    // without a button.
    connect(txtPatient, &QLineEdit::editingFinished, this, [this] { listNips(); });
    connect(cmdNewNip, &QPushButton::clicked, this, [this] { newNip(); });
    connect(lstNips, &QListWidget::itemActivated, this, [this](QListWidgetItem* it) { openNip(lstNips->row(it)); });
    connect(chkCustomizeOnly, &QCheckBox::toggled, this, [this](bool on) {
        ucNIPPanel1->setCustomizeOnly(on);
        // A customize-only panel needs no NIP: it opens in customize mode when shown.
        if (on && mConnection) {
            // Showing a visible widget does nothing in Qt. Hiding it first makes sure the panel
            // gets a real show, which is when it enters customize mode.
            ucNIPPanel1->hide();
            ucNIPPanel1->show();
        }
    });
    connect(chkAllowClose, &QCheckBox::toggled, this, [this](bool on) { ucNIPPanel1->setAllowClosePanel(on); });
    connect(ucNIPPanel1, &ucNIPPanel::CloseNipPanel, this, [this] {
        logEvent("CloseNipPanel");
        ucNIPPanel1->hide();
    });
    connect(ucNIPPanel1, &ucNIPPanel::CreatedNip, this, [this](long id) {
        logEvent("CreatedNip " + QString::number(id));
        listNips();
    });
    connect(ucNIPPanel1, &ucNIPPanel::RenamedNip, this, [this](long id, const QString& text, const QDateTime& date) {
        logEvent("RenamedNip " + QString::number(id) + " \"" + text + "\" " + date.toString("M/d/yyyy"));
        listNips();
    });
}

// C++ destroys the members, mOwnConnection among them, before the QWidget base deletes the child
// widgets. Left to that order, the panel would outlive its connection, so it is deleted by hand
// here.
frmNipHost::~frmNipHost()
{
    delete ucNIPPanel1;  // before the connection it works on
    ucNIPPanel1 = nullptr;
}

// The new connection stays in a local variable until each check has passed. A failed or cancelled
// log-on therefore returns false and leaves the present connection, panel and list as they were.
bool frmNipHost::logOn()
{
    QString database;
    // A true result from bRegistryGet is taken as failure here, so the path is looked at only
    // after a false one.
    if (bRegistryGet("Scrivana", "THE_DATABASE", database) || !QFileInfo::exists(database)) {
        ui::MsgBox("No practice installation is set up on this machine.", ui::Critical);
        return false;
    }
    bool cancelled = false;
    const QString user = ui::InputBox("User name:", "Log on", QString(), &cancelled);
    // An empty user name ends the log-on without a message; an empty password is tried.
    if (cancelled || user.isEmpty())
        return false;
    const QString password = ui::PasswordBox("Password:", "Log on", &cancelled);
    if (cancelled)
        return false;
    // The workgroup file is looked for one folder above the database's own: for
    // "Shared/Database/x.mdb" that is "Shared/KZV1.MDW", the layout the command-line entry uses
    // too.
    QDir root = QFileInfo(database).dir();
    root.cdUp();
    auto cn = std::make_unique<platform::db::Connection>();
    if (!cn->open(database, root.filePath("KZV1.MDW"), user, password)) {
        ui::MsgBox("The log-on failed: " + cn->lastError(), ui::Critical);
        return false;
    }
    if (const QString update = platform::db::updateUnderWay(*cn); !update.isEmpty()) {
        ui::MsgBox(platform::db::updateUnderWayText(update), ui::Exclamation);
        return false;
    }
    // What the administrator lets the account change holds here as in the main program.
    records::applyAccountRights(cn.get(), user);
    ucNIPPanel1->hide();
    // The assignment destroys the connection of an earlier log-on, while mConnection and the panel
    // still point to it. useConnection() must follow directly, with nothing in between that uses
    // either.
    mOwnConnection = std::move(cn);
    useConnection(mOwnConnection.get());
    return true;
}

// Takes no ownership: the caller keeps cn alive while the page uses it. It must not be null, as
// its user name is read for the log.
void frmNipHost::useConnection(platform::db::Connection* cn)
{
    mConnection = cn;
    ucNIPPanel1->Initialize(cn);
    cmdNewNip->setEnabled(true);
    logEvent("Logged on as " + cn->userName());
    listNips();
}

// Clears the list first, so without a connection or a patient number it ends up empty rather than
// showing the previous patient's NIPs.
void frmNipHost::listNips()
{
    lstNips->clear();
    if (!mConnection || txtPatient->text().trimmed().isEmpty())
        return;
    SQLData q;
    // The patient number is bound to the question mark and not pasted into the SQL. NIPs of the
    // same date are ordered by the higher EncounterID first.
    q.SQL(mConnection,
          "Select EncounterID, EncounterDate, Description From Encounter Where EncounterMethodID=1 And PatientID=? "
          "Order By EncounterDate DESC, EncounterID DESC",
          0, 0, {txtPatient->text().trimmed()});
    while (q.State() == 1 && !q.Eof()) {
        auto* it = new QListWidgetItem(q.Data("EncounterDate").toDateTime().toString("M/d/yyyy") + "  " +
                                       q.Data("Description").toString());
        // The shown date and description need not be unique, so the row carries the ID that
        // openNip() loads by.
        it->setData(Qt::UserRole, q.Data("EncounterID").toLongLong());
        lstNips->addItem(it);
        q.NextRow();
    }
}

void frmNipHost::newNip()
{
    const QString patient = txtPatient->text().trimmed();
    if (patient.isEmpty()) {
        ui::MsgBox("Please enter a patient number.", ui::Exclamation);
        return;
    }
    // The panel is shown only if CreateNip succeeds. The list is not refreshed here, but by the
    // panel's CreatedNip signal.
    if (ucNIPPanel1->CreateNip(patient))
        ucNIPPanel1->show();
}

void frmNipHost::openNip(int row)
{
    // A row outside the list gives null, and nothing is opened.
    QListWidgetItem* it = lstNips->item(row);
    if (!it)
        return;
    if (ucNIPPanel1->LoadNipInfo(static_cast<long>(it->data(Qt::UserRole).toLongLong()), txtPatient->text().trimmed()))
        ucNIPPanel1->show();
}

void frmNipHost::logEvent(const QString& text) { lstNipEvents->addItem(text); }
