// The wizard window's runs: generating a new database and updating an existing one.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "InstallationBuilder.h"
#include "LinkFile.h"
#include "frmDBOptions.h"
#include "mainModule.h"
#include "settings.h"
#include "ui.h"

namespace {
// The new database is built in a folder of its own under the data root and
// moved into place only when it is complete, so that a failed or killed run
// leaves no half-made database behind.
QString stagingFolder() { return DBDIR + "/Database/.scrivconfig-new"; }

QString findCaseInsensitive(const QString& folder, const QString& name)
{
    for (const QString& entry : QDir(folder).entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + "/" + entry;
    return {};
}
}  // namespace

bool frmDBOptions::playAnimation()
{
    const QString clip = findCaseInsensitive(PROGRAMDIR, "working.gif");
    if (clip.isEmpty()) {
        ui::MsgBox("A component of KZV is missing: working.gif is not located\r\n within the PROGRAMDIR directory, "
                   "aborting database setup!",
                   ui::OKOnly + ui::Critical, "Missing Animation Resource File");
        vLogError("Missing working.gif, database setup aborted!");
        endProgram(1);
        return false;
    }
    if (!mMovie)
        mMovie = new QMovie(this);
    mMovie->stop();
    mMovie->setFileName(clip);
    Animation1->setMovie(mMovie);
    Animation1->show();
    mMovie->start();
    repaint();
    return true;
}

void frmDBOptions::stopAnimation()
{
    if (mMovie)
        mMovie->stop();
    Animation1->hide();
    repaint();
}

void frmDBOptions::setRunning(bool running)
{
    mRunning = running;
    mPump.invalidate();
    // Nothing is pressed while the library works; the window still repaints.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b != cmdDBStuffFinished)
            b->setEnabled(!running);
    if (running)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
}

void frmDBOptions::failRun(const QString& why)
{
    stopAnimation();
    ProgressBar1->hide();
    const QString text = "The database was not completed: " + why + " Nothing was changed; the log is " + DBDIR +
                         "/Database/dblog.txt.";
    vLogDBMessage(text);
    setRunning(false);
    ui::MsgBox(text, ui::OKOnly + ui::Critical, "Scrivana Setup");
}

// ---- generation ----

void frmDBOptions::cmdWriteDB_Click()
{
    lblWorkProgress->setText(QString());
    QFont f = lblWorkProgress->font();
    f.setBold(false);
    lblWorkProgress->setFont(f);
    if (ui::MsgBox("The wizard has collected all the information it needs to generate your data configuration. "
                   "Proceed?",
                   ui::OKCancel + ui::Question, "Ready to create database.") != ui::OK)
        return;
    const QString target = DBDIR + "/Database/scrivmain.mdb";
    while (QFileInfo::exists(target) || (!mServer && QFileInfo::exists(DBDIR + "/KZV1.MDW"))) {
        // Cancel is the default, so that an unattended run cannot loop here.
        if (ui::MsgBox("There is already a database file in the destination location.",
                       ui::RetryCancel + ui::DefaultButton2, "File already exists") != ui::Retry) {
            vLogDBMessage("Database file already exists: " + target);
            return;
        }
    }
    selectTab(5);
    if (!playAnimation())
        return;
    // (The page repaints at the library's first event: window events are served during the run.)
    setRunning(true);
    mRunSucceeded = runGeneration();
    setRunning(false);
    if (programEnding())
        return;
    if (!mRunSucceeded)
        return;
    stopAnimation();
    Animation1->hide();
    ProgressBar1->hide();
    Picture1->show();
    vLogDBMessage("This Scrivana database has been created.");
    cmdDBStuffFinished->show();
    cmdDBStuffFinished->setEnabled(true);
}

bool frmDBOptions::runGeneration()
{
    const QString staging = stagingFolder();
    QDir(staging).removeRecursively();
    if (!platform::settings::makePrivateFolder(staging + "/Database")) {
        failRun("the folder " + staging + " cannot be created.");
        return false;
    }
    CKZVDBUpdate* u = mUpdate.get();
    u->setNewInstallation(true);
    u->setDBDIR(staging);
    u->setDBDefinitionFile(PROGRAMDIR + "/tbldata.txt");
    u->setResultDB(staging + "/Database/scrivmain.mdb");
    u->setLogFileName(DBDIR + "/Database/dblog.txt");
    u->setProgramDir(PROGRAMDIR);
    u->setIncludedRSCTables(gRSCTables);
    // The wizard's hand-over; the database's own version is its DBVersion stamp.
    u->setVersionNumber("2.0");
    u->setAdminUser(mRunAdminUser);
    u->setAdminPassword(mRunAdminPassword);
    if (mServer)
        u->setServerLink(mLink);
    if (!u->DBFileDefinition()) {
        QDir(staging).removeRecursively();
        failRun("the definition file " + PROGRAMDIR + "/tbldata.txt cannot be read.");
        return false;
    }
    mFinished = false;
    mLastException.clear();
    u->GenerateDB();
    if (programEnding())
        return false;
    auto dropServerDatabase = [this] {
        if (!mServer)
            return;
        platform::db::dropServerDatabase(mLink, mRunAdminUser, mRunAdminPassword);
    };
    if (u->LastErrorMsg() == "Database already exists") {
        QDir(staging).removeRecursively();
        failRun("a database file already exists.");
        return false;
    }
    if (!mFinished || !u->GenerateDBSucceeded()) {
        dropServerDatabase();
        QDir(staging).removeRecursively();
        // (A patient import that broke off counts too: the database would lack rows asked for.)
        failRun(mLastException.isEmpty() ? QString("the generation reported errors.")
                                         : "the generation reported errors (" + mLastException + ").");
        return false;
    }
    // The workgroup administrator gets every table of a file installation.
    QString why;
    if (!mServer) {
        platform::db::Connection cn;
        if (!cn.open(staging + "/Database/scrivmain.mdb", staging + "/KZV1.MDW", mRunAdminUser, mRunAdminPassword) ||
            !InstallationBuilder::grantAdministratorRights(staging + "/KZV1.MDW", mRunAdminUser, cn.tables(), &why)) {
            QDir(staging).removeRecursively();
            failRun(why.isEmpty() ? cn.lastError() : why);
            return false;
        }
        // The database names its own place: the final one, not the folder it was built in.
        const QString finalDb = DBDIR + "/Database/scrivmain.mdb";
        bool written = CKZVDBUpdate::bSetProgUtilsValue(&cn, "ProgUtils", "DBDIR", DBDIR) &&
                       CKZVDBUpdate::bSetProgUtilsValue(&cn, "ProgUtils", "THE_DATABASE", finalDb);
        cn.close();
        if (!written) {
            QDir(staging).removeRecursively();
            failRun("the new database's own settings cannot be written.");
            return false;
        }
    }
    // Into place: the workgroup (or its link) first, the database last.
    const QString finalDb = DBDIR + "/Database/scrivmain.mdb";
    const QString finalWg = DBDIR + "/KZV1.MDW";
    const QString setAside = DBDIR + "/KZV1.MDW.before-setup";
    QFile::remove(setAside);
    const bool hadWorkgroup = QFileInfo::exists(finalWg);
    if ((hadWorkgroup && !QFile::rename(finalWg, setAside)) || !QFile::rename(staging + "/KZV1.MDW", finalWg) ||
        !QFile::rename(staging + "/Database/scrivmain.mdb", finalDb)) {
        QFile::remove(finalDb);
        QFile::remove(finalWg);
        if (hadWorkgroup)
            QFile::rename(setAside, finalWg);
        dropServerDatabase();
        QDir(staging).removeRecursively();
        failRun("the new database cannot be moved into " + DBDIR + ".");
        return false;
    }
    QFile::remove(setAside);
    QDir(staging).removeRecursively();
    if (!writeSettingsAfterRun()) {
        return false;
    }
    return true;
}

bool frmDBOptions::writeSettingsAfterRun()
{
    InstallationSettings v;
    v.root = DBDIR;
    v.databasePath = DBDIR + "/Database/scrivmain.mdb";
    v.programDir = PROGRAMDIR;
    v.logDir = DBDIR + "/Logs";
    v.attachmentsDir = DBDIR + "/Attachments";
    v.nipEnabled = chkNIPEnabled->isChecked();
    v.adminUser = mRunAdminUser;
    v.adminPassword = mRunAdminPassword;
    // A server's role password stays with the run (the libpq password file serves later ones).
    v.writeAdminPassword = !mServer;
    // The practice's folders hold patient data: its rule, the root included.
    for (const QString& folder : {DBDIR, DBDIR + "/Database", v.logDir, v.attachmentsDir})
        platform::settings::makePrivateFolder(folder);
    QString why;
    if (!InstallationBuilder::writeInstallationSettings(v, &why)) {
        failRun(why);
        return false;
    }
    SaveSetting("scrivmain.exe", "Startup", "PictureDirectory", DBDIR + "/Pictures");
    platform::settings::makePrivateFolder(DBDIR + "/Pictures");
    bOpenTheDatabase();
    if (!gConnection) {
        failRun("the new database cannot be opened as " + mRunAdminUser + ".");
        return false;
    }
    bool ok = bSetKeyValue("UserDB", "businessName", txtBusName->text()) &&
              bSetKeyValue("UserDB", "businessAddress", txtBusAddress->text());
    if (mUpdate->ExternalDBSelected() && mUpdate->ConnectToOutsideDB()) {
        ok = bSetKeyValue("ProgUtils", "CONNECT_TO_OUTSIDE_DB", "True") && ok;
        // Where the main program reads the outside source: machine settings, private file.
        ok = platform::settings::machinePut("Scrivana", "EXTERNAL_DB_CONNSTR", gConnectionString) && ok;
        if (!mOutsidePassword.isEmpty())
            ok = platform::settings::machinePut("Scrivana", "EXTERNAL_DB_PASSWORD", mOutsidePassword) && ok;
    }
    mOutsidePassword.clear();
    if (!ok)
        vLogDBMessage("Some practice values could not be written; see the log above.");
    return true;
}

// ---- update ----

void frmDBOptions::updateRun()
{
    if (ui::MsgBox("Proceed to update your current installation?", ui::OKCancel + ui::Question,
                   "Ready to update installation.") != ui::OK)
        return;
    selectTab(5);
    if (!playAnimation())
        return;
    // An update works in the data root of the database it updates.
    const QString root = dataRootOf(gTheDatabase);
    if (!root.isEmpty())
        DBDIR = root;
    const QString database = gTheDatabase;
    const QString dbFolder = QFileInfo(database).absolutePath();
    vReleaseConnection();
    setRunning(true);
    CKZVDBUpdate* u = mUpdate.get();
    u->setIncludedRSCTables(gRSCTables);
    u->setDBDefinitionFile(PROGRAMDIR + "/tbldata.txt");
    u->setLogFileName(dbFolder + "/dblog.txt");
    u->setDBDIR(DBDIR);
    u->setProgramDir(PROGRAMDIR);
    // The schema library's upgrade in place: rebuilt into convert.mdb, copied
    // and checked beside the database, and only then put in its place.
    const bool upgraded = u->UpgradeInPlace(database);
    if (programEnding())
        return;
    if (!upgraded) {
        setRunning(false);
        failRun(u->LastErrorMsg().isEmpty() ? QString("the update reported errors; the database was left as it was.")
                                            : u->LastErrorMsg());
        bOpenTheDatabase();
        return;
    }
    vLogDBMessage("Finished.");
    setRunning(false);
    mRunSucceeded = true;
    bOpenTheDatabase();
    stopAnimation();
    ProgressBar1->hide();
    Picture1->show();
    cmdDBStuffFinished->show();
    cmdDBStuffFinished->setEnabled(true);
}

void frmDBOptions::cmdDBStuffFinished_Click()
{
    // The completion ends the program, or (Cancel) leaves the wizard open as it is.
    if (mRunSucceeded)
        SetupCompleted_GiveCompletionPrompt(this);
}
