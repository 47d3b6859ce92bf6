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
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "InstallationBuilder.h"
#include "LinkFile.h"
#include "ServerRoles.h"
#include "frmDBOptions.h"
#include "mainModule.h"
#include "settings.h"
#include "ui.h"

namespace {
// The new database is built in a folder of its own under the data root and
// moved into place only when it is complete, so that a failed or killed run
// leaves no half-made database behind.
QString stagingFolder() { return DBDIR + "/Database/.scrivconfig-new"; }

// What a log was given from `start` on, appended to another log (private, as
// every log of the practice); the first is cut back to what it had, and goes
// when it had nothing.
void moveLogTail(const QString& from, qint64 start, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly) || !source.seek(start))
        return;
    const QByteArray tail = source.readAll();
    source.close();
    QFile target(to);
    if (!platform::settings::keepPrivate(to) || !target.open(QIODevice::Append) ||
        target.write(tail) != tail.size())
        return;
    target.close();
    if (start > 0)
        source.resize(start);
    else
        source.remove();
}

QString findCaseInsensitive(const QString& folder, const QString& name)
{
    for (const QString& entry : QDir(folder).entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + "/" + entry;
    return {};
}

}  // namespace

// The values of one settings file as a run found them, put back when the run
// fails (through QSettings, as every other reader and writer of the file).
// Named, as a member of the form's run record holds it.
namespace dboptionsrun {
class SettingsSnapshot {
public:
    explicit SettingsSnapshot(const QString& file) : mFile(file) { mValues = read(); }
    // False when the file holds other values and cannot be given its old ones.
    bool restore() const
    {
        if (read() == mValues)
            return true;
        QSettings s(mFile, QSettings::IniFormat);
        s.clear();
        for (auto it = mValues.cbegin(); it != mValues.cend(); ++it)
            s.setValue(it.key(), it.value());
        s.sync();
        return s.status() == QSettings::NoError && read() == mValues;
    }
    QString file() const { return mFile; }

private:
    QMap<QString, QVariant> read() const
    {
        QMap<QString, QVariant> values;
        if (!QFileInfo(mFile).isFile())
            return values;
        QSettings s(mFile, QSettings::IniFormat);
        for (const QString& key : s.allKeys())
            values.insert(key, s.value(key));
        return values;
    }
    QString mFile;
    QMap<QString, QVariant> mValues;
};
}  // namespace dboptionsrun
using dboptionsrun::SettingsSnapshot;

namespace {

// Whether the server has the database and each group role of a new practice,
// asked as the run's role; false when the server cannot be asked.
bool readServerState(const platform::db::ServerLink& link, const QString& user, const QString& password,
                     bool* database, QStringList* roles, QString* error)
{
    platform::db::ServerLink maintenance = link;
    maintenance.database = "postgres";
    platform::db::Connection admin;
    admin.setPinnedPath(true);
    bool ok = admin.openServer(maintenance, user, password);
    if (ok) {
        *database = admin.scalar("SELECT COUNT(*) FROM pg_database WHERE datname = ?", {link.database}, &ok).toInt() > 0;
        roles->clear();
        for (const char* group : {"Admins", "Users"}) {
            const QString role = serverroles::groupRole(link.database, group);
            bool asked = false;
            if (admin.scalar("SELECT COUNT(*) FROM pg_roles WHERE rolname = ?", {role}, &asked).toInt() > 0)
                *roles << role;
            ok = ok && asked;
        }
    }
    if (!ok && error)
        *error = admin.lastError();
    return ok;
}
}  // namespace

// What a generation run has put in place outside its staging folder, so that
// a run that fails takes all of it away again and can say what it could not.
struct frmDBOptions::RunPlacement {
    bool server = false;
    platform::db::ServerLink link;
    QString user, password;
    QStringList rolesBefore;        // group roles the server had before the run
    bool serverDatabaseMade = false;  // the run created the server database
    QString databaseFile, workgroupFile, setAsideWorkgroup;
    bool filesPlaced = false;
    bool hadWorkgroup = false;
    std::unique_ptr<SettingsSnapshot> machineSettings, userSettings;
    QStringList foldersBefore;  // the practice's folders that stood before the run
    QStringList foldersMade;    // those the run may have made

    // Takes away what the run made; returns what stays.
    QStringList undo()
    {
        QStringList left;
        vReleaseConnection();
        if (userSettings && !userSettings->restore())
            left << "the settings in " + userSettings->file();
        if (machineSettings && !machineSettings->restore())
            left << "the settings in " + machineSettings->file();
        if (filesPlaced) {
            for (const QString& f : {databaseFile, workgroupFile})
                if (QFileInfo::exists(f) && !QFile::remove(f))
                    left << f;
            if (hadWorkgroup && !QFile::rename(setAsideWorkgroup, workgroupFile))
                left << "the earlier " + workgroupFile + " (kept as " + setAsideWorkgroup + ")";
            filesPlaced = false;
        }
        if (server) {
            QString error;
            if (serverDatabaseMade && !platform::db::dropServerDatabase(link, user, password, &error))
                left << "the server database " + link.database + " (" + error + ")";
            bool database = false;
            QStringList roles;
            if (readServerState(link, user, password, &database, &roles, &error)) {
                platform::db::ServerLink maintenance = link;
                maintenance.database = "postgres";
                platform::db::Connection admin;
                admin.setPinnedPath(true);
                admin.openServer(maintenance, user, password);
                for (const QString& role : roles) {
                    if (rolesBefore.contains(role))
                        continue;
                    if (!admin.execute("DROP ROLE IF EXISTS " + serverroles::quoteExact(role)))
                        left << "the server role " + role + " (" + admin.lastError() + ")";
                }
            } else {
                left << "the server roles of " + link.database + " (" + error + ")";
            }
        }
        // Folders the run made stay only when something is in them (the log).
        for (const QString& folder : foldersMade)
            if (!foldersBefore.contains(folder))
                QDir().rmdir(folder);
        return left;
    }
};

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

void frmDBOptions::prepareWorkingPage()
{
    cmdLaunchUsrMgr->show();
    cmdBack5->hide();
    cmdDBStuffFinished->hide();
    cmdDBStuffFinished->setEnabled(false);
    Picture1->hide();
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    mProgressMax = 100;
    mProgressValue = 0;
}

void frmDBOptions::failRun(const QString& why, const QStringList& leftOver)
{
    stopAnimation();
    ProgressBar1->hide();
    // The way back to the first page, with every entry as it was given.
    cmdBack5->show();
    cmdBack5->setEnabled(true);
    // A new practice that failed has nothing in its data folder, its log
    // included (that goes to the program folder's), and no users to manage.
    const bool newPractice = mNewPracticeLog == DBDIR + "/Database/dblog.txt";
    const QString log = newPractice ? PROGRAMDIR + "/dblog.txt" : DBDIR + "/Database/dblog.txt";
    const QString text =
        "The database was not completed: " + why +
        (leftOver.isEmpty() ? " Nothing was changed; the log is " + log + "."
                            : " What the run made could not all be taken away; still in place: " +
                                  leftOver.join("; ") + ". The log is " + log + ".");
    vLogDBMessage(text);
    if (newPractice) {
        moveLogTail(mNewPracticeLog, mNewPracticeLogStart, log);
        cmdLaunchUsrMgr->hide();
    }
    setRunning(false);
    ui::MsgBox(text, ui::OKOnly + ui::Critical, "Scrivana Setup");
}

void frmDBOptions::takeAwayFoldersMade()
{
    // A log the pages began in a folder made for the practice goes to the
    // program folder's, as a failed run's does; the folder goes with it.
    if (!mNewPracticeLog.isEmpty() && QFileInfo(mNewPracticeLog).isFile() &&
        mFoldersMade.contains(QFileInfo(mNewPracticeLog).absolutePath())) {
        moveLogTail(mNewPracticeLog, mNewPracticeLogStart, PROGRAMDIR + "/dblog.txt");
        mNewPracticeLog.clear();
    }
    // Only empty ones: what holds anything (the practice a run made) stays.
    for (const QString& folder : std::as_const(mFoldersMade))
        QDir().rmdir(folder);
    mFoldersMade.clear();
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
    prepareWorkingPage();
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
    // The log stays with the practice it made; folders made for a data
    // folder chosen before and given up hold nothing, and go.
    mNewPracticeLog.clear();
    takeAwayFoldersMade();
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
    RunPlacement placed;
    placed.server = mServer;
    placed.link = mLink;
    placed.user = mRunAdminUser;
    placed.password = mRunAdminPassword;
    if (mServer) {
        // A database of that name is another's: the run neither uses nor removes it.
        bool exists = false;
        QString error;
        if (!readServerState(mLink, mRunAdminUser, mRunAdminPassword, &exists, &placed.rolesBefore, &error)) {
            QDir(staging).removeRecursively();
            failRun("the server refused the role " + mRunAdminUser + ": " + error);
            return false;
        }
        if (exists) {
            QDir(staging).removeRecursively();
            failRun("the server already has a database named " + mLink.database + ". Please choose another name.");
            return false;
        }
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
    // From here on the server may hold what the run made: a failure takes it away.
    placed.serverDatabaseMade = mServer;
    auto fail = [&](const QString& why) {
        QDir(staging).removeRecursively();
        failRun(why, placed.undo());
        return false;
    };
    if (u->LastErrorMsg() == "Database already exists")
        return fail("a database file already exists.");
    if (!mFinished || !u->GenerateDBSucceeded()) {
        // (A patient import that broke off counts too: the database would lack rows asked for.)
        return fail(mLastException.isEmpty() ? QString("the generation reported errors.")
                                             : "the generation reported errors (" + mLastException + ").");
    }
    const QString finalDb = DBDIR + "/Database/scrivmain.mdb";
    QString why;
    {
        // (A server's database is reached through the link file built beside the workgroup's.)
        platform::db::Connection cn;
        // (On a server, the database this run made, which no account reaches yet.)
        cn.setBuildsNewDatabase(true);
        if (!cn.open(staging + "/Database/scrivmain.mdb", staging + "/KZV1.MDW", mRunAdminUser, mRunAdminPassword))
            return fail(cn.lastError());
        // The workgroup administrator gets every table of a file installation.
        if (!mServer &&
            !InstallationBuilder::grantAdministratorRights(staging + "/KZV1.MDW", mRunAdminUser, cn.tables(), &why))
            return fail(why);
        // The database names its own place: the final one, not the folder it was built in.
        bool written = CKZVDBUpdate::bSetProgUtilsValue(&cn, "ProgUtils", "DBDIR", DBDIR) &&
                       CKZVDBUpdate::bSetProgUtilsValue(&cn, "ProgUtils", "THE_DATABASE", finalDb);
        cn.close();
        if (!written)
            return fail("the new database's own settings cannot be written.");
    }
    // Into place: the workgroup (or its link) first, the database last.
    placed.databaseFile = finalDb;
    placed.workgroupFile = DBDIR + "/KZV1.MDW";
    placed.setAsideWorkgroup = DBDIR + "/KZV1.MDW.before-setup";
    QFile::remove(placed.setAsideWorkgroup);
    placed.hadWorkgroup = QFileInfo::exists(placed.workgroupFile);
    if (placed.hadWorkgroup && !QFile::rename(placed.workgroupFile, placed.setAsideWorkgroup))
        return fail("the new database cannot be moved into " + DBDIR + ".");
    placed.filesPlaced = true;
    if (!QFile::rename(staging + "/KZV1.MDW", placed.workgroupFile) ||
        !QFile::rename(staging + "/Database/scrivmain.mdb", finalDb))
        return fail("the new database cannot be moved into " + DBDIR + ".");
    QDir(staging).removeRecursively();
    // The settings as they were, and the practice's folders that stood, for a run that fails from here.
    placed.machineSettings = std::make_unique<SettingsSnapshot>(platform::settings::machineSettingsFile());
    placed.userSettings =
        std::make_unique<SettingsSnapshot>(platform::settings::userSettingsFile("scrivmain.exe"));
    placed.foldersMade = {DBDIR + "/Pictures", DBDIR + "/Attachments", DBDIR + "/Logs"};
    for (const QString& folder : placed.foldersMade)
        if (QFileInfo(folder).isDir())
            placed.foldersBefore << folder;
    if (!writeSettingsAfterRun(&why))
        return fail(why);
    QFile::remove(placed.setAsideWorkgroup);
    return true;
}

bool frmDBOptions::writeSettingsAfterRun(QString* why)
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
    if (!InstallationBuilder::writeInstallationSettings(v, why))
        return false;
    SaveSetting("scrivmain.exe", "Startup", "PictureDirectory", DBDIR + "/Pictures");
    platform::settings::makePrivateFolder(DBDIR + "/Pictures");
    // Opened as the run's own account: a server role's password is in no setting.
    vReleaseConnection();
    bOpenTheDatabaseAs(mRunAdminUser, mRunAdminPassword);
    if (!gConnection) {
        *why = "the new database cannot be opened as " + mRunAdminUser + ".";
        return false;
    }
    bool ok = bSetKeyValue("UserDB", "businessName", txtBusName->text()) &&
              bSetKeyValue("UserDB", "businessAddress", txtBusAddress->text());
    ok = writeFirstProvider() && ok;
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
    // The role that made the server practice is none of its accounts.
    if (mServer)
        vLeaveMadePractice();
    return true;
}

void frmDBOptions::splitAddressAndPhone(const QString& text, QString* address, QString* phone)
{
    // A phone number with the word that names it: a North American one of
    // seven or ten digits (the area code in brackets or not, "+1" before it),
    // or an international one after its "+" and country code, in groups of
    // digits with blanks, dots or dashes between them, an extension after it.
    // The last one in the text is the practice's; one named as the fax is none.
    static const QRegularExpression number(
        R"re((?:\b(phone|telephone|tel|ph|fax)\b\.?:?\s*)?)re"
        R"re(((?<![\d+])(?:)re"
        R"re(\+\d{1,3}(?:[ \t.\x{2013}-]?\(?\d{1,4}\)?){1,2}[ \t.\x{2013}-]?\d{3,4}[ \t.\x{2013}-]?\d{3,4})re"
        R"re(|(?:\+?1[ \t.\x{2013}-]?)?(?:\(\d{3}\)[ \t.\x{2013}-]*|\d{3}[ \t.\x{2013}/-]?)?\d{3}[ \t.\x{2013}-]?\d{4})re"
        R"re()(?!\d)))re"
        R"re((?:\s*(?:x|ext\.?)\s*\d+\b)?)re",
        QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch last;
    for (auto it = number.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).compare("fax", Qt::CaseInsensitive) != 0)
            last = m;
    }
    if (!last.hasMatch()) {
        *address = text.simplified();
        phone->clear();
        return;
    }
    *phone = last.captured(0).mid(last.capturedStart(2) - last.capturedStart(0)).trimmed();
    QString rest = text.left(last.capturedStart(0)) + " , " + text.mid(last.capturedEnd(0));
    // What stood around the number: no separator left doubled or at an end.
    static const QRegularExpression separators(R"(\s*[,;]\s*(?:[,;]\s*)*)");
    rest.replace(separators, ", ");
    static const QRegularExpression ends(R"(^[\s,;:/-]+|[\s,;:/-]+$)");
    rest.remove(ends);
    *address = rest.simplified();
}

bool frmDBOptions::writeFirstProvider()
{
    // The provider row a new practice starts with names no person: until
    // Provider Info is filled in, it is the practice as the company page gave
    // it. Its design texts are no entry; what was not entered stays blank.
    const QString name = txtBusName->text() == "Your Business Name" ? QString() : txtBusName->text().trimmed();
    QString address, phone;
    if (txtBusAddress->text() != "Your Business Address & Phone Number")
        splitAddressAndPhone(txtBusAddress->text(), &address, &phone);
    // Within the columns' defined sizes, as Provider Info keeps them.
    auto value = [](const QString& text, int size) { return text.isEmpty() ? QVariant() : QVariant(text.left(size)); };
    const QVariantList values = {value(name, 50), value(address, 100), value(phone, 25)};
    long affected = 0;
    if (!gConnection->execute("UPDATE [Provider] SET [LastName]=?, [Address1]=?, [Phone]=? WHERE [ProviderID]=1",
                              values, &affected) ||
        (affected == 0 &&
         !gConnection->execute("INSERT INTO [Provider]([ProviderID],[Scope],[LastName],[Address1],[Phone]) "
                               "VALUES(1,1,?,?,?)",
                               values))) {
        vLogDBMessage("Error writing the practice's first provider: " + gConnection->lastError());
        return false;
    }
    return true;
}

// ---- update ----

void frmDBOptions::updateRun()
{
    if (ui::MsgBox("Proceed to update your current installation?", ui::OKCancel + ui::Question,
                   "Ready to update installation.") != ui::OK)
        return;
    prepareWorkingPage();
    selectTab(5);
    if (!playAnimation())
        return;
    // An update works in the data root of the database it updates.
    const QString root = dataRootOf(gTheDatabase);
    if (!root.isEmpty())
        DBDIR = root;
    const QString database = gTheDatabase;
    const QString dbFolder = QFileInfo(database).absolutePath();
    CKZVDBUpdate* u = mUpdate.get();
    // The update works as the account the wizard logged on with (a server
    // role's password is in no setting; it was given at the wizard's start).
    QString user, password;
    const bool loggedOn = loggedOnAccount(&user, &password);
    if (loggedOn) {
        u->setAdminUser(user);
        u->setAdminPassword(password);
    }
    vReleaseConnection();
    setRunning(true);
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
    // An earlier backup the run kept beside its own (that one holds records
    // the database no longer does) is said where the run ends, not in the log alone.
    const QString kept = u->keptBackupNotes().join("\n");
    if (!upgraded) {
        setRunning(false);
        failRun((u->LastErrorMsg().isEmpty() ? QString("the update reported errors; the database was left as it was.")
                                             : u->LastErrorMsg()) +
                (kept.isEmpty() ? QString() : "\n" + kept));
        bOpenTheDatabase();
        return;
    }
    vLogDBMessage("Finished.");
    setRunning(false);
    mRunSucceeded = true;
    if (loggedOn)
        vOpenTheDatabaseWhenNeeded(user, password);
    else
        bOpenTheDatabase();
    stopAnimation();
    ProgressBar1->hide();
    Picture1->show();
    if (!kept.isEmpty())
        lblWorkProgress->setText("Finished.\n" + kept);
    cmdDBStuffFinished->show();
    cmdDBStuffFinished->setEnabled(true);
}

void frmDBOptions::cmdDBStuffFinished_Click()
{
    // The completion ends the program, or (Cancel) leaves the wizard open as it is.
    if (mRunSucceeded)
        SetupCompleted_GiveCompletionPrompt(this);
}
