// The wizard window's outside patient source: the connection overlay and the table choice.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "Connection.h"
#include "OdbcCatalog.h"
#include "OutsideConnection.h"
#include "frmDBOptions.h"
#include "frmMatchMandatory.h"
#include "mainModule.h"
#include "settings.h"
#include "ui.h"

namespace {
// The parent owns the button, so nothing here deletes it. The object name is what Qt lookups such
// as findChild match on, so renaming one can break code that finds the widget by name.
QPushButton* externalButton(const QString& caption, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QRadioButton* radio(const QString& caption, const QString& name, QWidget* parent)
{
    auto* r = new QRadioButton(caption, parent);
    r->setObjectName(name);
    return r;
}

// A value that would change the meaning of the connection text.
bool breaksConnectionText(const QString& v)
{
    return v.contains(';') || v.contains('{') || v.contains('}') || v.contains('\n') || v.contains('\r');
}

// The first desktop entry of an ODBC administrator whose program exists; its argument vector.
QStringList desktopOdbcAdministrator()
{
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        for (const QFileInfo& fi : QDir(dir).entryInfoList({"*.desktop"}, QDir::Files, QDir::Name)) {
            QSettings entry(fi.absoluteFilePath(), QSettings::IniFormat);
            entry.beginGroup("Desktop Entry");
            const QString name = entry.value("Name").toString();
            // QSettings splits an INI value at commas into a list, so the value is read as a list
            // and joined again before the search.
            const QString keywords = entry.value("Keywords").toStringList().join(';');
            if (!name.contains("ODBC", Qt::CaseInsensitive) && !keywords.contains("ODBC", Qt::CaseInsensitive))
                continue;
            // Splits the command as a command line with quotes respected. For example "odbcadmin
            // %U" gives two parts, and the removal below leaves only "odbcadmin".
            QStringList args = QProcess::splitCommand(entry.value("Exec").toString());
            // Field codes (%f, %U ...) stand for nothing here.
            args.erase(std::remove_if(args.begin(), args.end(), [](const QString& a) { return a.startsWith('%'); }),
                       args.end());
            if (args.isEmpty())
                continue;
            // A bare program name is looked up on PATH, which yields an empty string when it is
            // not there; an absolute path is taken as it stands and has its executable bit tested
            // below.
            const QString program = QFileInfo(args.first()).isAbsolute()
                                        ? args.first()
                                        : QStandardPaths::findExecutable(args.first());
            if (program.isEmpty() || !QFileInfo(program).isExecutable())
                continue;
            // The resolved path replaces the bare name, so the program that was checked is also
            // the one cmdNewDSN_Click starts.
            args[0] = program;
            return args;
        }
    }
    return {};
}
}  // namespace

// Builds the connection overlay and wires it up. The choices made here are turned into text by
// GetConnectionString, opened by testConnection, and then lead to the table overlay. The page has
// no parent yet, so the caller must take it over, and cmdCancel[2] must already exist because it
// is only placed in the layout here.
QWidget* frmDBOptions::buildExternalDB()
{
    auto* page = new QWidget;
    page->setObjectName("fraExternalDB");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Connect to Existing Database", page));
    auto* dsnFrame = new QGroupBox(page);
    auto* dsnGrid = new QGridLayout(dsnFrame);
    optDataSource[1] = radio("  DSN (Data Source Name)", "optDataSource_1", dsnFrame);
    cboDSNname = new QComboBox(dsnFrame);
    cboDSNname->setObjectName("cboDSNname");
    // Editable, so a name missing from the list can be typed. With the built-in QPSQL driver the
    // same box supplies the database name when the DSN choice is on.
    cboDSNname->setEditable(true);
    cmdRefreshDSN = externalButton("Refresh", "cmdRefreshDSN", dsnFrame);
    cmdNewDSN = externalButton("New...", "cmdNewDSN", dsnFrame);
    dsnGrid->addWidget(optDataSource[1], 0, 0, 1, 3);
    dsnGrid->addWidget(new QLabel("DSN Name", dsnFrame), 1, 0);
    dsnGrid->addWidget(cboDSNname, 1, 1);
    dsnGrid->addWidget(cmdRefreshDSN, 1, 2);
    dsnGrid->addWidget(cmdNewDSN, 1, 3);
    auto* fileFrame = new QGroupBox(page);
    auto* fileGrid = new QGridLayout(fileFrame);
    optDataSource[0] = radio("  Data Source (file)", "optDataSource_0", fileFrame);
    txtLocalDB = new QLineEdit(fileFrame);
    txtLocalDB->setObjectName("txtLocalDB");
    cmdLocalDB = externalButton("Bro&wse...", "cmdLocalDB", fileFrame);
    fileGrid->addWidget(optDataSource[0], 0, 0, 1, 3);
    fileGrid->addWidget(new QLabel("File name (path)", fileFrame), 1, 0);
    fileGrid->addWidget(txtLocalDB, 1, 1);
    fileGrid->addWidget(cmdLocalDB, 1, 2);
    layout->addWidget(dsnFrame);
    layout->addWidget(fileFrame);

    auto* options = new QGridLayout;
    // These radio buttons start as children of the page, but adding them to a group box's layout
    // moves them into that box. Qt's automatic exclusion works among siblings, so the location,
    // provider and login pairs each exclude only their own partner.
    optLocation[0] = radio("Local Machine", "optLocation_0", page);
    optLocation[1] = radio("Remote Server:", "optLocation_1", page);
    txtServerName = new QLineEdit(page);
    txtServerName->setObjectName("txtServerName");
    auto* locationGroup = new QGroupBox("Machine Location", page);
    auto* lg = new QVBoxLayout(locationGroup);
    lg->addWidget(optLocation[0]);
    lg->addWidget(optLocation[1]);
    lg->addWidget(txtServerName);
    optProviderType[0] = radio("Built-in", "optProviderType_0", page);
    optProviderType[1] = radio("ODBC", "optProviderType_1", page);
    cboProviderType = new QComboBox(page);
    cboProviderType->setObjectName("cboProviderType");
    cboProviderType->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* providerGroup = new QGroupBox("Provider Type:", page);
    auto* pg = new QVBoxLayout(providerGroup);
    pg->addWidget(optProviderType[0]);
    pg->addWidget(optProviderType[1]);
    pg->addWidget(cboProviderType);
    optLogin[0] = radio("Use Trusted Connection", "optLogin_0", page);
    optLogin[1] = radio("Use Login && Password", "optLogin_1", page);
    // The "admin" default is tied to the provider handler below, which swaps it with "sa" as the
    // driver changes; a new default must be changed there too.
    txtUserID = new QLineEdit("admin", page);
    txtUserID->setObjectName("txtUserID");
    txtPasswd = new QLineEdit(page);
    txtPasswd->setObjectName("txtPasswd");
    txtPasswd->setEchoMode(QLineEdit::Password);
    auto* loginGroup = new QGroupBox("Login", page);
    auto* lgg = new QGridLayout(loginGroup);
    lgg->addWidget(optLogin[0], 0, 0, 1, 2);
    lgg->addWidget(optLogin[1], 1, 0, 1, 2);
    lgg->addWidget(new QLabel("UserID:", loginGroup), 2, 0);
    lgg->addWidget(txtUserID, 2, 1);
    lgg->addWidget(new QLabel("Password:", loginGroup), 3, 0);
    lgg->addWidget(txtPasswd, 3, 1);
    options->addWidget(locationGroup, 0, 0);
    options->addWidget(providerGroup, 0, 1);
    options->addWidget(loginGroup, 0, 2);
    layout->addLayout(options);
    cmdTestConnection = externalButton("&Test Connection", "cmdTestConnection", page);
    cmdDBConnect = externalButton("&Next >>", "cmdDBConnect", page);
    // Next stays disabled until cmdTestConnection_Click has opened a connection once.
    cmdDBConnect->setEnabled(false);
    cmdBack2 = externalButton("<< &Back", "cmdBack2", page);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdTestConnection);
    buttons->addStretch();
    buttons->addWidget(cmdCancel[2]);
    buttons->addWidget(cmdBack2);
    buttons->addWidget(cmdDBConnect);
    layout->addLayout(buttons);

    // One change of choice makes both radio buttons of a pair emit toggled. Acting only on the one
    // switched on runs each handler once per change, and the one switched off does not set the
    // boxes back.
    for (int i = 0; i < 2; ++i) {
        connect(optDataSource[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optDataSource_Click(i);
        });
        connect(optLocation[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optLocation_Click(i);
        });
        connect(optLogin[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optLogin_Click(i);
        });
        connect(optProviderType[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optProviderType_Click(i);
        });
    }
    connect(cmdRefreshDSN, &QPushButton::clicked, this, [this] { cmdRefreshDSN_Click(); });
    connect(cmdNewDSN, &QPushButton::clicked, this, [this] { cmdNewDSN_Click(); });
    connect(cmdTestConnection, &QPushButton::clicked, this, [this] { cmdTestConnection_Click(); });
    connect(cmdDBConnect, &QPushButton::clicked, this, [this] { cmdDBConnect_Click(); });
    connect(cmdBack2, &QPushButton::clicked, this, [this] { cmdBack2_Click(); });
    connect(cmdLocalDB, &QPushButton::clicked, this, [this] {
        // The file choice is made before the dialog opens, so optDataSource_Click has already
        // enabled the path box. A cancelled dialog returns an empty path and keeps the text in the
        // box, but the file choice stays.
        optDataSource[0]->setChecked(true);
        const QString path = ui::GetOpenFileName("Open", PROGRAMDIR, "Database Files|*.*", this);
        if (!path.isEmpty())
            txtLocalDB->setText(path);
    });
    connect(txtLocalDB, &QLineEdit::textChanged, this,
            [this] { cmdTestConnection->setEnabled(!txtLocalDB->text().isEmpty()); });
    // For a remote server both the server name and the DSN must be filled before a test is
    // offered; for the local machine the DSN alone is enough.
    connect(cboDSNname, &QComboBox::currentTextChanged, this, [this] {
        cmdTestConnection->setEnabled(optLocation[1]->isChecked()
                                          ? !txtServerName->text().isEmpty() && !cboDSNname->currentText().isEmpty()
                                          : !cboDSNname->currentText().isEmpty());
    });
    connect(cboProviderType, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // "SQL" servers want a server name; the built-in SQLite driver does not.
        const bool sql = text.contains("SQL", Qt::CaseInsensitive) && !text.contains("SQLITE", Qt::CaseInsensitive);
        if (sql) {
            // Only the two default names are swapped, so a user name typed by hand survives a
            // change of driver. Choosing QPSQL turns "admin" into "sa", and going back to QSQLITE
            // turns it into "admin" again.
            if (txtUserID->text() == "admin")
                txtUserID->setText("sa");
            // The server box opens here even while "Local Machine" is chosen, since QPSQL takes
            // its host from it. Under ODBC it stays closed, because the data source names its own
            // server.
            if (!txtServerName->isEnabled() && !optProviderType[1]->isChecked()) {
                txtServerName->setEnabled(true);
                if (txtServerName->text().isEmpty())
                    txtServerName->setFocus();
            }
        } else if (txtUserID->text() == "sa") {
            txtUserID->setText("admin");
        }
    });
    return page;
}

// Builds the overlay that testConnection's open connection feeds: tables on the left, the columns
// of the chosen one on the right. As in buildExternalDB, the page is handed over without a parent
// and its cancel button, here cmdCancel[5], must exist beforehand.
QWidget* frmDBOptions::buildTblSelect()
{
    auto* page = new QWidget;
    page->setObjectName("fraTblSelect");
    auto* layout = new QVBoxLayout(page);
    auto* info = new QLabel("Select the table which contains the data store you wish to connect to, from the list on "
                            "the left. The fields from the table you select will be listed on the right.",
                            page);
    info->setWordWrap(true);
    layout->addWidget(info);
    auto* lists = new QGridLayout;
    lstExternalTbl = new QListWidget(page);
    lstExternalTbl->setObjectName("lstExternalTbl");
    lstExternalFlds = new QListWidget(page);
    lstExternalFlds->setObjectName("lstExternalFlds");
    lists->addWidget(new QLabel("Tables", page), 0, 0);
    lists->addWidget(new QLabel("Fields", page), 0, 1);
    lists->addWidget(lstExternalTbl, 1, 0);
    lists->addWidget(lstExternalFlds, 1, 1);
    layout->addLayout(lists);
    auto* selected = new QHBoxLayout;
    selected->addWidget(new QLabel("Selected Table:", page));
    lblSelectedTable = new QLabel(page);
    lblSelectedTable->setObjectName("lblSelectedTable");
    selected->addWidget(lblSelectedTable, 1);
    layout->addLayout(selected);
    optImportOptions[0] = radio("Connect Only", "optImportOptions_0", page);
    optImportOptions[1] = radio("Import to New Database", "optImportOptions_1", page);
    layout->addWidget(optImportOptions[0]);
    layout->addWidget(optImportOptions[1]);
    cmdTblBack = externalButton("&Back", "cmdTblBack", page);
    cmdExternalDB = externalButton("&Next", "cmdExternalDB", page);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCancel[5]);
    buttons->addWidget(cmdTblBack);
    buttons->addWidget(cmdExternalDB);
    layout->addLayout(buttons);
    // Two signals lead to the same handler: currentRowChanged covers the keyboard, and itemClicked
    // lets a click on the row that is already current read its fields again.
    connect(lstExternalTbl, &QListWidget::itemClicked, this, [this] { lstExternalTbl_Click(); });
    connect(lstExternalTbl, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing the list reports row -1, which must not be taken for a choice.
        if (row >= 0)
            lstExternalTbl_Click();
    });
    // Going back leaves the open connection in place; the next successful test replaces it.
    connect(cmdTblBack, &QPushButton::clicked, this, [this] { bringToFront(fraExternalDB); });
    connect(cmdExternalDB, &QPushButton::clicked, this, [this] { cmdExternalDB_Click(); });
    return page;
}

// Index 0 is the file, 1 the DSN. Only the boxes of the chosen source stay enabled, but the
// other's text is kept for a change of mind.
void frmDBOptions::optDataSource_Click(int index)
{
    const bool file = index == 0;
    // The two buttons sit in frames of their own, so one clears the other here.
    optDataSource[file ? 1 : 0]->setChecked(false);
    cboDSNname->setEnabled(!file);
    txtLocalDB->setEnabled(file);
    cmdLocalDB->setEnabled(file);
    // A DSN can be tested at once even with an empty name, since GetConnectionString then refuses
    // it with a message; a file needs a path first.
    cmdTestConnection->setEnabled(file ? !txtLocalDB->text().isEmpty() : true);
}

void frmDBOptions::optLocation_Click(int index)
{
    txtServerName->setEnabled(index == 1);
}

void frmDBOptions::optLogin_Click(int index)
{
    txtUserID->setEnabled(index == 1);
    txtPasswd->setEnabled(index == 1);
}

// Index 0 offers the built-in Qt drivers, 1 those the ODBC driver manager reports. Refilling the
// combo box emits currentTextChanged, so the user name and server box are adjusted before the
// limits for ODBC are applied below.
void frmDBOptions::optProviderType_Click(int index)
{
    cboProviderType->clear();
    if (index == 0) {
        cboProviderType->addItems({"QSQLITE", "QPSQL"});
    } else {
        QStringList drivers;
        platform::db::odbcDrivers(&drivers);
        cboProviderType->addItems(drivers);
    }
    if (cboProviderType->count() > 0)
        cboProviderType->setCurrentIndex(0);
    // Never narrower than the longest driver name offered ("PostgreSQL Unicode").
    cboProviderType->setMinimumWidth(cboProviderType->sizeHint().width());
    // The driver manager opens only data sources of odbc.ini (a text naming a
    // driver library is refused), and a data source names its own server: under
    // ODBC the file and the server are not offered.
    const bool odbc = index == 1;
    optDataSource[0]->setEnabled(!odbc);
    // Checking the DSN button runs optDataSource_Click(1), which clears the file choice. Back
    // under "Built-in" the file is offered again, but the DSN stays chosen until the user changes
    // it.
    if (odbc && !optDataSource[1]->isChecked())
        optDataSource[1]->setChecked(true);
    optLocation[1]->setEnabled(!odbc);
    if (odbc) {
        optLocation[0]->setChecked(true);
        // Called directly because setChecked emits nothing when "Local Machine" was already
        // chosen. The server box may still be open from an earlier QPSQL choice, and this closes
        // it.
        optLocation_Click(0);
    }
}

// Reads the data sources afresh. Clearing the editable box also drops a name typed by hand; when
// no source is found the box stays empty.
void frmDBOptions::cmdRefreshDSN_Click()
{
    QStringList sources;
    platform::db::odbcDataSources(&sources);
    cboDSNname->clear();
    cboDSNname->addItems(sources);
    if (!sources.isEmpty())
        cboDSNname->setCurrentIndex(0);
}

// A command in the machine settings takes precedence over the desktop search. The program is
// started detached, so the wizard does not wait for it and the user presses Refresh once the new
// source is saved.
void frmDBOptions::cmdNewDSN_Click()
{
    QString configured;
    QStringList args;
    if (platform::settings::machineGet("Scrivana", "ODBCAdministrator", configured) && !configured.trimmed().isEmpty())
        args = QProcess::splitCommand(configured);
    else
        args = desktopOdbcAdministrator();
    bool started = false;
    if (!args.isEmpty()) {
        const QString program = args.takeFirst();
        started = QProcess::startDetached(program, args);
    }
    // Reached both when no administrator was found and when the one found did not start; the
    // message names the files to edit by hand instead.
    if (!started)
        ui::MsgBox("Can't locate an ODBC administrator. Please add your new DSN to " + platform::db::userOdbcIni() +
                       " or " + platform::db::systemOdbcIni() + " and press Refresh.",
                   ui::OKOnly);
    cmdRefreshDSN->setEnabled(true);
}

// Turns the boxes into connection text, or returns an empty string after telling the user why not.
// Callers must stop on an empty result without another message. The password is left out on
// purpose: testConnection passes it separately.
QString frmDBOptions::GetConnectionString()
{
    // Returns an empty string so that each check can report, set the focus and leave in one
    // statement.
    auto refuse = [](const QString& text, QWidget* focus) {
        ui::MsgBox(text, ui::OKOnly);
        focus->setFocus();
        return QString();
    };
    const int kind = optDataSource[0]->isChecked() ? 1 : optDataSource[1]->isChecked() ? 2 : 0;
    const bool remote = optLocation[1]->isChecked();
    const bool login = optLogin[1]->isChecked();
    const QString file = txtLocalDB->text().trimmed();
    const QString dsn = cboDSNname->currentText().trimmed();
    const QString server = txtServerName->text().trimmed();
    const QString user = txtUserID->text().trimmed();
    // The checks run in the order source, server, user, and the first failure ends the call, so
    // one message appears at a time.
    if ((kind == 1 && file.isEmpty()) || (kind == 2 && dsn.isEmpty()))
        return refuse("There is no data source name specified. Please re-enter.", kind == 1 ? static_cast<QWidget*>(txtLocalDB) : cboDSNname);
    if (remote && server.isEmpty())
        return refuse("There is no server name specified. Please re-enter.", txtServerName);
    if (login && user.isEmpty())
        return refuse("There is no User ID specified. Please re-enter.", txtUserID);
    // Values that would change the meaning of the text are refused, naming their box.
    const struct {
        QString value;
        const char* box;
        QWidget* widget;
    } boxes[] = {{file, "File name (path)", txtLocalDB},
                 {dsn, "DSN Name", cboDSNname},
                 {server, "Remote Server", txtServerName},
                 {login ? user : QString(), "UserID", txtUserID}};
    for (const auto& b : boxes)
        if (breaksConnectionText(b.value))
            return refuse(QString("The box \"%1\" may not hold \";\", \"{\", \"}\" or a line break.").arg(b.box),
                          b.widget);
    const QString driver = cboProviderType->currentText();
    if (optProviderType[0]->isChecked()) {
        if (driver == "QSQLITE") {
            if (kind != 1)
                return refuse("The built-in SQLite driver opens a database file. Please choose a file.", txtLocalDB);
            // A relative path is resolved against the current folder now, so the stored text still
            // names the same file if that folder changes later.
            return "Driver=QSQLITE;Database=" + QFileInfo(file).absoluteFilePath();
        }
        if (driver == "QPSQL") {
            // The server box may hold host:port. With "db1:5433", DSN "clinic" and login "sa" the
            // result is Driver=QPSQL;Host=db1;Port=5433;Database=clinic;UID=sa; with plain "db1"
            // the port stays 5432, PostgreSQL's default.
            QString host = server, port = "5432";
            if (server.contains(':')) {
                host = server.section(':', 0, 0);
                port = server.section(':', 1);
            }
            QString text = "Driver=QPSQL;Host=" + host + ";Port=" + port + ";Database=" + (kind == 1 ? file : dsn);
            if (login)
                text += ";UID=" + user;
            return text;
        }
        return refuse("The driver " + driver + " is not installed.", cboProviderType);
    }
    // The drivers are asked for again rather than taken from the combo box, so one removed since
    // the list was filled is noticed. The check also refuses an empty choice when no driver was
    // listed.
    QStringList drivers;
    platform::db::odbcDrivers(&drivers);
    if (!drivers.contains(driver))
        return refuse("The driver " + driver + " is not installed.", cboProviderType);
    // A data source of odbc.ini is named by itself; the driver manager finds its
    // driver. A text naming the driver is never opened (it would load whatever
    // library the name leads to).
    if (kind != 2)
        return refuse("Under ODBC, choose \"DSN (Data Source Name)\" and a data source of odbc.ini; a database "
                      "file or a server is reached through its data source, or through a Built-in driver.",
                      cboDSNname);
    QString text = "DSN=" + dsn;
    if (login)
        text += "; uid=" + user;
    return text;
}

// Opens the connection and, only on success, records its text, password and handle together. A
// failed attempt leaves the earlier three untouched, so they still belong to one another for
// listExternalTables and cmdExternalDB_Click.
bool frmDBOptions::testConnection(const QString& connStr)
{
    QString error;
    // The password travels apart from the text, never inside it.
    const QString password = optLogin[1]->isChecked() ? txtPasswd->text() : QString();
    std::shared_ptr<platform::db::Connection> cn;
    if (!connStr.isEmpty())
        cn = openOutsideConnection(connStr, password, DBDIR, &error);
    else
        error = "No connection text.";
    if (!cn) {
        ui::MsgBox("Connection failed.\r" + error, ui::OKOnly);
        return false;
    }
    gConnectionString = connStr;
    mOutsidePassword = password;
    mExtDB = cn;
    return true;
}

void frmDBOptions::cmdTestConnection_Click()
{
    const QString text = GetConnectionString();
    if (text.isEmpty())
        return;  // the validation said why; nothing is tested after it
    if (testConnection(text)) {
        ui::MsgBox("Connection succeeded!", ui::OKOnly);
        cmdDBConnect->setEnabled(true);
    }
}

// Connects again instead of relying on an earlier test, since the boxes can be edited after the
// Next button was enabled. The table overlay comes up only when the tables could be listed.
void frmDBOptions::cmdDBConnect_Click()
{
    const QString text = GetConnectionString();
    if (text.isEmpty() || !testConnection(text))
        return;
    // With this setting exactly "True" the outside data may only be imported: "Connect Only" is
    // disabled and the import chosen in its place.
    if (GetSetting("scrivmain.exe", "Startup", "NEW_DB_ONLY", "") == "True") {
        mUpdate->setNewPatientDBOnly(true);
        optImportOptions[0]->setEnabled(false);
        optImportOptions[1]->setChecked(true);
    }
    if (listExternalTables(text))
        bringToFront(fraTblSelect);
}

// Works on mExtDB, not on the text passed in, so testConnection must have succeeded first. A
// database without tables still returns true and shows an empty list; false means the catalog
// could not be read.
bool frmDBOptions::listExternalTables(const QString&)
{
    lstExternalTbl->clear();
    lstExternalFlds->clear();
    // The label is what cmdExternalDB_Click reads, so clearing it stops a table of the previous
    // database from being carried over.
    lblSelectedTable->clear();
    if (!mExtDB || !mExtDB->isOpen()) {
        ui::MsgBox("Error: the outside database is not open.", ui::OKOnly);
        return false;
    }
    // The catalog's user tables (no system tables), on the connection that opened.
    bool read = false;
    const QStringList tables = mExtDB->tables(&read);
    if (!read) {
        // No list stands for a catalog that could not be read; Connect reads again.
        ui::MsgBox("Error: the tables of the outside database cannot be read. " + mExtDB->lastError(), ui::OKOnly);
        return false;
    }
    for (const QString& t : tables)
        if (!t.startsWith("sqlite_", Qt::CaseInsensitive))
            lstExternalTbl->addItem(t);
    return true;
}

void frmDBOptions::lstExternalTbl_Click()
{
    QListWidgetItem* item = lstExternalTbl->currentItem();
    if (!item || !mExtDB)
        return;
    lstExternalFlds->clear();
    // Column names from the catalog, in table order; the table itself is not opened.
    const QStringList columns = mExtDB->columns(item->text());
    if (columns.isEmpty()) {
        ui::MsgBox("Error: the fields of " + item->text() + " cannot be read. " + mExtDB->lastError(), ui::OKOnly);
        return;
    }
    lstExternalFlds->addItems(columns);
    lblSelectedTable->setText(item->text());
}

// Hands the chosen table, the connection text and the kind of use to the update object, then has
// it load the field lists. It ends early, changing nothing, while no table is selected.
void frmDBOptions::cmdExternalDB_Click()
{
    if (lblSelectedTable->text().isEmpty()) {
        ui::MsgBox("Please select a table.", ui::OKOnly);
        return;
    }
    mUpdate->setExternalDBTableName(lblSelectedTable->text());
    // An import reads the source with its password, which the schema library
    // strips from whatever it stores or shows; "Connect Only" keeps it in the
    // machine settings instead.
    QString text = gConnectionString;
    // Braces let the password hold semicolons, and a closing brace inside it is doubled so it does
    // not end the value early: p}q becomes ;PWD={p}}q}. The text goes into a local copy, so
    // gConnectionString stays without the password.
    if (optImportOptions[1]->isChecked() && !mOutsidePassword.isEmpty())
        text += ";PWD={" + QString(mOutsidePassword).replace("}", "}}") + "}";
    mUpdate->setExternalDBConnectionString(text);
    mUpdate->setExternalDBSelected(true);
    // The two import flags are set as opposites in both branches, so a user who comes back and
    // changes the choice leaves no flag of the earlier one behind.
    if (optImportOptions[0]->isChecked()) {
        mUpdate->setNewPatientDBOnly(false);
        mUpdate->setConnectToOutsideDB(true);
        mUpdate->setImportToNewPatientDB(false);
    } else {
        mUpdate->setNewPatientDBOnly(true);
        mUpdate->setImportToNewPatientDB(true);
        mUpdate->setConnectToOutsideDB(false);
    }
    // A new, empty collection drops fields gathered for a table chosen before; checkRequiredFields
    // later appends to what it finds there.
    mUpdate->setFinalFields(newFieldCollection());
    mUpdate->getListItems();
    gFieldListsLoaded = true;
}

// Compares the mandatory fields with the columns of the chosen table. True means the final list is
// built and the caller may go on; false means the pairing window was shown, and that window leads
// on to the field editor through its signal.
bool frmDBOptions::checkRequiredFields()
{
    auto missed = newFieldCollection();
    QStringList outside;
    for (int i = 0; i < lstExternalFlds->count(); ++i)
        outside << lstExternalFlds->item(i)->text();
    const FieldCollection mandatory = mUpdate->MandatoryFields();
    if (mandatory)
        for (const fieldStructure& f : *mandatory)
            if (!outside.contains(f.FieldName))
                missed->append(f);
    // Stored even when empty, which clears what an earlier table had missed.
    mUpdate->setMissedMandatoryFields(missed);
    if (!missed->isEmpty()) {
        // The user pairs the mandatory fields with outside columns; the window
        // brings up the field editor itself when both of its phases are done.
        frmMatchMandatory match(this);
        match.setMyUpdate(mUpdate.get());
        match.setOutsideFields(outside);
        connect(&match, &frmMatchMandatory::matchingDone, this, [this] { showFieldEditor(); });
        match.display();
        return false;
    }
    FieldCollection final = mUpdate->FinalFields();
    if (!final)
        final = newFieldCollection();
    // Mandatory fields go in before the outside columns, so the search below finds them and does
    // not add a column of the same name twice. With LastName mandatory and columns LastName and
    // Phone, the list gains LastName and then Phone.
    for (const fieldStructure& f : *mandatory)
        if (!f.FieldName.isEmpty())
            final->append(f);
    for (const QString& column : outside) {
        bool known = false;
        for (const fieldStructure& f : *final)
            if (f.FieldName == column)
                known = true;
        if (known)
            continue;
        // The catalog gave only a name, so the column gets general defaults: a text field of 50
        // characters captioned with its own name. Code 1 keeps it optional, as checkFldCode takes
        // 0 for mandatory.
        fieldStructure f;
        f.FieldName = column;
        f.fieldCaption = column;
        f.dataType = "dbText";
        f.maxLength = 50;
        f.displayType = "text";
        f.Code = 1;
        f.indexed = 3;
        final->append(f);
    }
    mUpdate->setFinalFields(final);
    return true;
}
