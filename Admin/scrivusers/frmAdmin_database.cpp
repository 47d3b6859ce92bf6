// The Connections and Database tabs: connected users, backup and compaction.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

#include "CKZVDBUpdate.h"
#include "LinkFile.h"
#include "ProgramEnd.h"
#include "UsrMgrModule.h"
#include "frmAdmin.h"
#include "ui.h"
#include "settings.h"

namespace {
// Splits a location at its last separator: the folder with its separator, and the file name.
void splitLocation(const QString& location, QString* folder, QString* file)
{
    const int cut = std::max(location.lastIndexOf('/'), location.lastIndexOf('\\'));
    *folder = cut < 0 ? QString() : location.left(cut + 1);
    *file = location.mid(cut + 1);
}

// The schema library works with the session's own log-on, never with the
// installation's stored administrator: a server practice keeps no password
// of its role anywhere, and the operator has proved this account's password.
void useSessionLogOn(CKZVDBUpdate& update)
{
    update.setAdminUser(gUserName);
    update.setAdminPassword(gPassword);
}

// The reason in the library's message "Error compacting <database>: <number> <description>".
QString reasonOf(const QString& message, const QString& database)
{
    const QString prefix = "Error compacting " + database + ": ";
    if (!message.startsWith(prefix))
        return message;
    const QString rest = message.mid(prefix.size());
    const int blank = rest.indexOf(' ');
    bool numbered = false;
    rest.left(blank).toLong(&numbered);
    return numbered && blank > 0 ? rest.mid(blank + 1) : rest;
}

// Two paths naming the same file (links followed where the file exists).
bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.exists() ? fa.canonicalFilePath() : fa.absoluteFilePath();
    const QString cb = fb.exists() ? fb.canonicalFilePath() : fb.absoluteFilePath();
    return !ca.isEmpty() && ca == cb;
}
}  // namespace

void frmAdmin::buildConnectionsFrame()
{
    lstConUsr = new QListWidget(fraTab[2]);
    lstConUsr->setObjectName("lstConUsr");
    cmdRefreshUsr = new QPushButton("&Refresh", fraTab[2]);
    cmdRefreshUsr->setObjectName("cmdRefreshUsr");
    auto* layout = new QVBoxLayout(fraTab[2]);
    layout->addWidget(lstConUsr);
    layout->addWidget(cmdRefreshUsr, 0, Qt::AlignRight);
    connect(cmdRefreshUsr, &QPushButton::clicked, this, [this] { cmdRefreshUsr_Click(); });
}

void frmAdmin::buildDatabaseFrame()
{
    QWidget* f = fraTab[3];
    lblBackupLocation = new QLabel("Backup Location:", f);
    lblBackupLocation->setObjectName("lblBackupLocation");
    txtBackupLocation = new QLineEdit(f);
    txtBackupLocation->setObjectName("txtBackupLocation");
    cmdBrowseForBackupLocation = new QPushButton("Browse...", f);
    cmdBrowseForBackupLocation->setObjectName("cmdBrowseForBackupLocation");
    cmdDBBackup = new QPushButton("Backup Database", f);
    cmdDBBackup->setObjectName("cmdDBBackup");
    cmdCompactDatabase = new QPushButton("Compact Database", f);
    cmdCompactDatabase->setObjectName("cmdCompactDatabase");
    lblBackupResult = new QLabel("Backup result", f);
    lblBackupResult->setObjectName("lblBackupResult");
    lblBackupResult->hide();
    // A failure's reason may be long: it wraps inside the tab.
    lblBackupResult->setWordWrap(true);
    auto* grid = new QGridLayout(f);
    grid->addWidget(lblBackupLocation, 0, 0, 1, 2);
    grid->addWidget(txtBackupLocation, 1, 0);
    grid->addWidget(cmdBrowseForBackupLocation, 1, 1);
    grid->addWidget(cmdDBBackup, 2, 0);
    grid->addWidget(cmdCompactDatabase, 3, 0);
    grid->addWidget(lblBackupResult, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    connect(cmdBrowseForBackupLocation, &QPushButton::clicked, this, [this] { cmdBrowseForBackupLocation_Click(); });
    connect(txtBackupLocation, &QLineEdit::textChanged, this, [this] {
        cmdDBBackup->setEnabled(true);
        lblBackupResult->hide();
    });
    connect(cmdDBBackup, &QPushButton::clicked, this, [this] { cmdDBBackup_Click(); });
    connect(cmdCompactDatabase, &QPushButton::clicked, this, [this] { cmdCompactDatabase_Click(); });
}

// ---- connected users ----

void frmAdmin::cmdRefreshUsr_Click()
{
    ++mRosterRefreshes;
    lstConUsr->clear();
    lstConUsr->addItem("Searching...");
    lstConUsr->repaint();
    cmdRefreshUsr->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList entries;
    QString error;
    if (!gConnection || !gConnection->isOpen()) {
        error = "The database is not open.";
    } else if (gConnection->backend() != platform::db::Backend::PostgreSQL) {
        // SQLite keeps no list of who has a database file open.
        entries << "Connected users are listed on a server installation only.";
    } else {
        if (!gRosterConnection || !gRosterConnection->isOpen()) {
            // The roster is read with the credentials of the log-on, never without any.
            gRosterConnection = std::make_unique<platform::db::Connection>();
            if (!gRosterConnection->open(gTheDatabase, gWorkgroupFile, gUserName, gPassword))
                error = gRosterConnection->lastError();
        }
        if (error.isEmpty()) {
            bool ok = false;
            const QVariant own = gConnection->scalar("SELECT pg_backend_pid()", {}, &ok);
            const QVariant roster = ok ? gRosterConnection->scalar("SELECT pg_backend_pid()", {}, &ok) : QVariant();
            QSqlQuery q(gRosterConnection->database());
            if (ok) {
                q.prepare("SELECT usename FROM pg_stat_activity WHERE datname = current_database()"
                          " AND usename IS NOT NULL AND pid <> ? AND pid <> ? ORDER BY pid");
                q.addBindValue(own.toInt());
                q.addBindValue(roster.toInt());
                ok = q.exec();
            }
            if (!ok) {
                error = q.lastError().isValid() ? platform::db::errorText(q.lastError())
                                                 : gRosterConnection->lastError();
            } else {
                while (q.next())
                    entries << q.value(0).toString();
            }
        }
    }
    lstConUsr->clear();
    if (!error.isEmpty())
        lstConUsr->addItem("Unable to list connected users: " + error);
    else
        lstConUsr->addItems(entries);
    cmdRefreshUsr->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

// ---- backup and compaction ----

void frmAdmin::cmdBrowseForBackupLocation_Click()
{
    QString folder, file;
    splitLocation(txtBackupLocation->text(), &folder, &file);
    platform::db::ServerLink link;
    const bool server = platform::db::readServerLink(gTheDatabase, link);
    const QString chosen = ui::GetSaveFileName(
        "Choose location to backup database...", folder,
        server ? "Server Database Dump (*.dump)|*.dump" : "Database File (*.mdb)|*.mdb", file, this);
    if (!chosen.isEmpty())
        txtBackupLocation->setText(chosen);
}

bool frmAdmin::vCheckBackupFolder()
{
    const QString location = txtBackupLocation->text();
    if (location.isEmpty())
        return true;
    // Nothing of the practice goes to a practice folder that does not hold it
    // (the empty mount point of a share that is not mounted, on this
    // computer's own disk): the folder is said, and no backup is made.
    if (const QString away = platform::settings::practicePathRefusal(gSharedDir, location); !away.isEmpty()) {
        ui::MsgBox(away + "\n\nNo backup was made.", ui::Exclamation);
        return false;
    }
    const int cut = std::max(location.lastIndexOf('/'), location.lastIndexOf('\\'));
    if (cut < 0)
        return true;
    const QString folder = location.left(cut);
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return true;
    if (ui::MsgBox("This directory does not exist.  Create it?", ui::YesNo) != ui::Yes)
        return false;
    // A folder for the database's backups: the practice's alone.
    if (!QDir().mkdir(folder))
        ui::MsgBox("Unable to create directory.  Please verify the location.");
    else
        platform::settings::makePrivateFolder(folder);
    return true;
}

bool frmAdmin::locationIsRefused(const QString& location)
{
    if (sameFile(location, gTheDatabase) || sameFile(location, gWorkgroupFile) ||
        QFileInfo(location).fileName().compare("KZV1.MDW", Qt::CaseInsensitive) == 0) {
        ui::MsgBox("The backup location must not name the database or the workgroup file.");
        return true;
    }
    return false;
}

bool frmAdmin::databaseFolderAwayTold(const QString& notDone)
{
    const QString practice = platform::settings::practiceFolderOf(gTheDatabase);
    if (practice.isEmpty() || !platform::settings::practiceFolderAway(practice))
        return false;
    ui::MsgBox(platform::settings::practiceFolderAwayText(practice) + "\n\n" + notDone, ui::Exclamation);
    return true;
}

void frmAdmin::reopenAfterDatabaseWork()
{
    QString why;
    if (OpenKZVDatabaseQuietly(&why))
        return;
    // The share went while the work ran: said as the log-on says it.
    const QString practice = platform::settings::practiceFolderOf(gTheDatabase);
    if (!practice.isEmpty() && platform::settings::practiceFolderAway(practice))
        why = platform::settings::practiceFolderAwayText(practice);
    // What was typed on the other tabs cannot be saved any more: kept in a
    // file, and where said in the same box.
    const QString kept = programend::keepInputOf(this, "the database could not be opened again");
    ui::MsgBox("The database could not be opened again: " + why + (kept.isEmpty() ? QString() : "\n\n" + kept));
    // As after a failed user list: the operator logs on again.
    gPassword.clear();
    // The dialog first: with no window left the program would end.
    ShowLoginForm(gUserName);
    mExiting = true;
    close();
}

void frmAdmin::cmdDBBackup_Click()
{
    lblBackupResult->hide();
    const QString location = txtBackupLocation->text();
    if (locationIsRefused(location))
        return;
    // Wherever the backup was to go, its source is away.
    if (databaseFolderAwayTold("No backup was made."))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Off while it runs (the window serves its events once); on again after,
    // for the next backup of the session.
    cmdDBBackup->setEnabled(false);
    cmdCompactDatabase->setEnabled(false);
    QApplication::processEvents();
    if (!vCheckBackupFolder()) {
        // No folder where the backup was to go, by the user's word or the practice folder's absence.
        cmdDBBackup->setEnabled(true);
        cmdCompactDatabase->setEnabled(true);
        QApplication::restoreOverrideCursor();
        return;
    }
    bool done = false;
    QStringList keptNotes;
    {
        CKZVDBUpdate update;
        useSessionLogOn(update);
        connect(&update, &CKZVDBUpdate::SystemException, this,
                [](const QString& thsErr) { ui::MsgBox(thsErr); }, Qt::DirectConnection);
        vCloseDatabase();
        QString folder, file;
        splitLocation(location, &folder, &file);
        done = update.BackupDatabase(gTheDatabase, folder, file, false);
        keptNotes = update.keptBackupNotes();
    }
    cmdDBBackup->setEnabled(true);
    cmdCompactDatabase->setEnabled(true);
    lblBackupResult->setText(done ? "Backup Completed." : "Backup could not be completed");
    lblBackupResult->show();
    QApplication::restoreOverrideCursor();
    // The earlier backups kept beside this one (those that hold records it lacks) and those
    // removed are said: the line that sums them up, the whole in a detail that scrolls, so
    // that the box and its OK button stay on the screen however many there are.
    for (const QString& note : keptNotes) {
        const qsizetype end = note.indexOf('\n');
        ui::MsgBox(end < 0 ? note : note.left(end), ui::OKOnly + ui::Exclamation, QString(),
                   end < 0 ? QString() : note.mid(end + 1));
    }
    reopenAfterDatabaseWork();
}

void frmAdmin::cmdCompactDatabase_Click()
{
    lblBackupResult->hide();
    if (databaseFolderAwayTold("The database was not compacted."))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cmdDBBackup->setEnabled(false);
    cmdCompactDatabase->setEnabled(false);
    bool done = false;
    QString why;
    {
        CKZVDBUpdate update;
        useSessionLogOn(update);
        connect(&update, &CKZVDBUpdate::SystemException, this, [&why](const QString& thsErr) {
            why = reasonOf(thsErr, gTheDatabase);
            ui::MsgBox(thsErr);
        }, Qt::DirectConnection);
        vCloseDatabase();
        done = update.BackupDatabase(gTheDatabase, QFileInfo(gTheDatabase).absolutePath() + "/", "tmp.mdb", true);
    }
    cmdDBBackup->setEnabled(true);
    cmdCompactDatabase->setEnabled(true);
    lblBackupResult->setText(done           ? QString("Compact Completed.")
                             : why.isEmpty() ? QString("Compact could not be completed.")
                                             : "Compact could not be completed: " + why);
    lblBackupResult->show();
    QApplication::restoreOverrideCursor();
    reopenAfterDatabaseWork();
}
