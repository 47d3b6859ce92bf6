#include "InstallationBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <functional>

#include "AccountStore.h"
#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "ServerRoles.h"
#include "Workgroup.h"
#include "settings.h"

#ifndef SCRIVANA_VERSION_MAJOR
#define SCRIVANA_VERSION_MAJOR 5
#define SCRIVANA_VERSION_MINOR 0
#define SCRIVANA_VERSION_REVISION 3
#endif

namespace {
// The installation's files and folders follow the practice's rule (owner, or
// also the FileGroup group; never other users).
bool copyFolder(const QString& from, const QString& to)
{
    if (!platform::settings::makePrivateFolder(to))
        return false;
    // The built folder may also hold the build system's own files; they are not pages.
    static const QStringList skipped = {"CMakeFiles", "cmake_install.cmake", "CTestTestfile.cmake", "Makefile",
                                        "build.ninja"};
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(from).relativeFilePath(path);
        if (skipped.contains(rel.section('/', 0, 0)))
            continue;
        const QString target = to + "/" + rel;
        if (it.fileInfo().isDir()) {
            if (!platform::settings::makePrivateFolder(target))
                return false;
        } else {
            QFile::remove(target);
            if (!platform::settings::makePrivateFolder(QFileInfo(target).absolutePath()) ||
                !platform::settings::copyPrivateFile(path, target))
                return false;
        }
    }
    return true;
}

QString iniValue(const QString& file, const QString& key, bool* found)
{
    *found = false;
    if (!QFileInfo::exists(file))
        return {};
    QSettings s(file, QSettings::IniFormat);
    const QString k = "Scrivana/" + key;
    *found = s.contains(k);
    return s.value(k).toString();
}
}  // namespace

QString InstallationBuilder::randomPassword(int length)
{
    static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    const int n = int(sizeof(kChars)) - 1;
    QString out;
    for (int i = 0; i < length; ++i)
        out += QChar(kChars[QRandomGenerator::system()->bounded(n)]);
    return out;
}

QStringList InstallationBuilder::defaultResourceTables()
{
    return {"Attachment", "cmdMacros", "ContactTypes", "DBFields", "DBFieldGroups", "DBFieldValues",
            "Encounter", "EncounterMethod", "htmlcolors", "papertypes", "printconfig", "Provider",
            "StateProvince", "style_names", "style_attr", "sysFldID", "tmpltHdrCfg", "transmedia", "VcCmds"};
}

QString InstallationBuilder::programVersionText()
{
    return QString("%1.%2%3").arg(SCRIVANA_VERSION_MAJOR).arg(SCRIVANA_VERSION_MINOR).arg(SCRIVANA_VERSION_REVISION);
}

QString InstallationBuilder::logDir() const
{
    return mSpec.logDir.isEmpty() ? mSpec.root + "/Logs" : mSpec.logDir;
}

QString InstallationBuilder::attachmentsDir() const
{
    return mSpec.attachmentsDir.isEmpty() ? mSpec.root + "/Attachments" : mSpec.attachmentsDir;
}

bool InstallationBuilder::fail(const QString& why)
{
    if (mError.isEmpty())
        mError = why;
    return false;
}

void InstallationBuilder::say(const QString& text)
{
    if (onMessage)
        onMessage(text);
}

bool InstallationBuilder::copyResources()
{
    // The setup wizard's animation and installation marker belong to every program folder.
    for (const char* name : {"rsc.mdb", "tbldata.txt", "working.gif", "rainst.fil"}) {
        const QString from = mSpec.resourcesDir + "/" + name;
        const QString to = mSpec.programDir + "/" + name;
        if (!QFileInfo::exists(from))
            return fail("Missing resource file " + from + " (build the target scriv_resources).");
        QFile::remove(to);
        if (!platform::settings::copyPrivateFile(from, to))
            return fail("Cannot copy " + from + " to " + to);
    }
    // The attachment manager's drawings, where the build has them.
    for (const char* name : {"folderclose.gif", "folderopen.gif", "questionmark.gif", "magnify.cur"}) {
        const QString from = mSpec.resourcesDir + "/" + name;
        const QString to = mSpec.programDir + "/" + name;
        if (!QFileInfo::exists(from))
            continue;
        QFile::remove(to);
        if (!platform::settings::copyPrivateFile(from, to))
            return fail("Cannot copy " + from + " to " + to);
    }
    // The style pages' script helpers, when this build has them.
    if (QFileInfo::exists(mSpec.resourcesDir + "/utils.js")) {
        QFile::remove(mSpec.programDir + "/utils.js");
        if (!platform::settings::copyPrivateFile(mSpec.resourcesDir + "/utils.js", mSpec.programDir + "/utils.js"))
            return fail("Cannot copy utils.js to " + mSpec.programDir);
    }
    const QString help = mSpec.resourcesDir + "/help";
    if (QFileInfo(help).isDir() && !copyFolder(help, mSpec.programDir + "/help"))
        return fail("Cannot copy the help pages to " + mSpec.programDir);
    return true;
}

bool InstallationBuilder::buildProgramFolder()
{
    mError.clear();
    if (mSpec.programDir.isEmpty())
        return fail("The program folder must be given.");
    if (!platform::settings::makePrivateFolder(mSpec.programDir))
        return fail("Cannot create the folder " + mSpec.programDir);
    if (!copyResources())
        return false;
    say("Program folder ready at " + mSpec.programDir);
    return true;
}

bool InstallationBuilder::build()
{
    mError.clear();
    const InstallationSpec& s = mSpec;
    if (s.root.isEmpty() || s.programDir.isEmpty() || s.machineSettingsFile.isEmpty() ||
        s.userSettingsDir.isEmpty())
        return fail("The installation root, program folder and settings locations must be given.");
    if (s.userName.isEmpty())
        return fail("A user name must be given.");
    // The same names as the user manager takes, so that it can manage every account made here.
    if (!platform::db::isValidAccountName(s.userName))
        return fail("\"" + s.userName + "\" cannot be a user name. " + platform::db::accountNameRefusal(s.userName) +
                    " (at most 64 characters)");
    if (QFileInfo::exists(workgroupPath()) || QFileInfo::exists(s.root + "/Database"))
        return fail("There is already an installation at " + s.root + "; choose an empty folder.");
    if (makeInstallation())
        return true;
    removeMadeInstallation();
    return false;
}

bool InstallationBuilder::makeInstallation()
{
    const InstallationSpec& s = mSpec;
    // The administrative account: the installation's own settings first.
    bool found = false;
    const QString fileUser = iniValue(s.machineSettingsFile, "AdminUser", &found);
    mAdminUser = !s.adminUser.isEmpty() ? s.adminUser : found ? fileUser : QString();
    const QString filePassword = iniValue(s.machineSettingsFile, "AdminPassword", &found);
    // A file installation never gets the published built-in password of its own accord.
    const bool server = !s.server.database.isEmpty();
    mAdminPassword = s.adminPasswordSet ? s.adminPassword
                     : found            ? filePassword
                     : server           ? QString("KVT7390")
                                        : randomPassword();

    CKZVDBUpdate update;
    QStringList failures;
    bool finished = false;
    QObject::connect(&update, &CKZVDBUpdate::SendMessage, [&](const QString& m) {
        if (!m.isEmpty())
            say(m);
    });
    QObject::connect(&update, &CKZVDBUpdate::SystemException, [&](const QString& m) {
        failures << m;
        say(m);
    });
    QObject::connect(&update, &CKZVDBUpdate::OnFinishUpdate, [&] { finished = true; });
    if (!mAdminUser.isEmpty())
        update.setAdminUser(mAdminUser);
    update.setAdminPassword(mAdminPassword);
    mAdminUser = update.adminUser();
    // The account made may be the administrator itself. Its password is then
    // the one given for it, and the settings must keep that one: every later
    // schema job (upgrade, library install) logs on with them. A new workgroup
    // gets it from the start; a server role is never changed, so it must be the role's own.
    mUserIsAdministrator =
        s.userName.compare(mAdminUser, server ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
    if (mUserIsAdministrator && !server) {
        if (s.adminPasswordSet && s.adminPassword != s.password)
            return fail("The account " + s.userName + " is the workgroup administrator; its password and the "
                        "administrator password given differ. Give one password.");
        mAdminPassword = s.password;
        update.setAdminPassword(mAdminPassword);
    }
    // A role that may not make what the installation makes is refused before anything is made.
    if (server && !serverAdminCanCreate())
        return false;

    for (const QString& dir : {s.root, s.root + "/Database", s.programDir, s.userSettingsDir, logDir(),
                               attachmentsDir()})
        if (!platform::settings::makePrivateFolder(dir))
            return fail("Cannot create the folder " + dir);
    if (!copyResources())
        return false;
    if (!update.setResourceDB(s.programDir + "/rsc.mdb"))
        return fail("Cannot open the resource database: " + update.lastPutError());
    if (s.patientFields) {
        if (!update.getListItems())
            return fail("Cannot read the patient fields: " + failures.join("; "));
        auto chosen = newFieldCollection();
        *chosen << *update.MandatoryFields() << *update.SuggestedFields();
        update.setFinalFields(chosen);
    } else {
        update.setFinalFields(newFieldCollection());
    }
    update.setNewInstallation(true);
    update.setNewPatientDBOnly(true);
    QString importProblem;
    if (s.patientImport.isSet() && !applyPatientImport(update, s.patientImport, &importProblem))
        return fail("Cannot import patients: " + importProblem);
    update.setDBDIR(s.root);
    update.setProgramDir(s.programDir);
    update.setDBDefinitionFile(s.programDir + "/tbldata.txt");
    if (!update.DBFileDefinition())
        return fail("Cannot read the definition file " + s.programDir + "/tbldata.txt");
    update.setResultDB(databasePath());
    update.setLogFileName(logDir() + "/dblog.txt");
    update.setIncludedRSCTables(defaultResourceTables());
    update.setVersionNumber(programVersionText());
    if (server)
        update.setServerLink(s.server);

    update.GenerateDB();
    if (!failures.isEmpty())
        return fail("Generation of the database failed: " + failures.join("; "));
    if (!finished)
        return fail("Generation of the database did not finish.");
    if (!addUser() || !writeSettings())
        return false;
    say("Installation ready at " + s.root);
    return true;
}

bool InstallationBuilder::serverAdminCanCreate()
{
    // The server's own answer ("not a valid account name or password") does
    // not say which role was tried, nor where that role is chosen.
    const platform::db::ServerLink& link = mSpec.server;
    const QString where = link.host + ":" + QString::number(link.port);
    // Where the role came from, in the order the installation reads it.
    QString from = mSpec.adminUserFrom;
    bool found = false;
    if (mSpec.adminUser.isEmpty()) {
        iniValue(mSpec.machineSettingsFile, "AdminUser", &found);
        QString v;
        from = found ? mSpec.machineSettingsFile
               : platform::settings::machineGet("Scrivana", "AdminUser", v) && !v.isEmpty()
                   ? platform::settings::machineSettingsFile()
                   : QString();
    }
    const QString chosenBy =
        (from.isEmpty() ? "No setting AdminUser names a role, so \"Admin\" was tried; name the role with the "
                          "setting AdminUser in section [Scrivana] of " + mSpec.machineSettingsFile + "."
                        : "The role is the setting AdminUser in section [Scrivana] of " + from + ".") +
        " Its password is the one asked with --ask-admin-password, else the setting AdminPassword beside it.";
    platform::db::ServerLink maintenance = link;
    maintenance.database = "postgres";
    platform::db::Connection admin;
    admin.setPinnedPath(true);
    if (!admin.openServer(maintenance, mAdminUser, mAdminPassword))
        return fail("The server " + where + " refused the role \"" + mAdminUser + "\": " + admin.lastError() + " " +
                    chosenBy + " It must be a role of that server that may create databases and roles.");
    // The installation makes a database and its groups (roles): both rights are needed.
    QStringList missing;
    QString error;
    if (!serverroles::missingInstallationRights(admin, &missing, &error))
        return fail("The rights of the server role \"" + mAdminUser + "\" on " + where +
                    " cannot be read: " + error + " " + chosenBy);
    if (!missing.isEmpty())
        return fail("The server role \"" + mAdminUser + "\" lacks " + missing.join(" and ") + " on " + where +
                    ": the installation creates a database and its group roles there. " + chosenBy +
                    " Name a role that has CREATEDB and CREATEROLE (or is a superuser), or give it " +
                    (missing.size() > 1 ? "those rights" : "that right") + " on the server.");
    // The role that makes the practice, or any of the server's own, is no account of it.
    bool own = false;
    if (!serverroles::isServerOwnRole(admin, mSpec.userName, &own, &error))
        return fail(error);
    if (own)
        return fail(serverroles::serverOwnRoleRefusal(mSpec.userName));
    // A practice's groups are its own, and an account serves one practice:
    // both refused before anything is made.
    QStringList taken;
    if (serverroles::isValidDatabaseName(link.database) &&
        !serverroles::groupNamesTaken(admin, link.database, &taken, &error))
        return fail(error);
    if (!taken.isEmpty())
        return fail(serverroles::groupNamesTakenRefusal(link.database, taken));
    mGroupNamesFree = serverroles::isValidDatabaseName(link.database);
    QStringList elsewhere;
    if (!serverroles::otherPracticesOfAccount(admin, mSpec.userName, link.database, &elsewhere, &error))
        return fail(error);
    if (!elsewhere.isEmpty())
        return fail(serverroles::sharedAccountRefusal(mSpec.userName, elsewhere));
    // An account of that name on the server is never changed: refused before anything is made.
    bool exists = false;
    if (!serverroles::checkExistingRole(admin, mSpec.userName, mSpec.password, &exists, &error))
        return fail(error);
    return true;
}

void InstallationBuilder::removeMadeInstallation()
{
    // Nothing of a failed run may stay: its administrator's password is
    // recorded nowhere yet, and a rerun refuses a folder with a workgroup or a
    // database in it. The database link file is written only after the server
    // database was created, so it says that this run created that database.
    // The log folder stays, with the failure in it.
    platform::db::ServerLink link;
    if (platform::db::isLinkFile(databasePath()) && platform::db::readLinkFile(databasePath(), link)) {
        QString error;
        if (!platform::db::dropServerDatabase(link, mAdminUser, mAdminPassword, &error))
            say("The server database " + link.database + " could not be removed: " + error);
        // Its groups too: a rerun of the same command finds no role of their names.
        else if (mGroupNamesFree) {
            platform::db::ServerLink maintenance = link;
            maintenance.database = "postgres";
            platform::db::Connection admin;
            if (!admin.openServer(maintenance, mAdminUser, mAdminPassword) ||
                !serverroles::dropGroupRoles(admin, link.database, &error))
                say("The group roles of the server database " + link.database + " could not be removed: " +
                    (error.isEmpty() ? admin.lastError() : error));
        }
    }
    const bool made = QFileInfo::exists(workgroupPath()) || QFileInfo::exists(mSpec.root + "/Database");
    QFile::remove(workgroupPath());
    QDir(mSpec.root + "/Database").removeRecursively();
    if (made)
        say("What this run made in " + mSpec.root + " was removed.");
}

bool InstallationBuilder::addUser()
{
    const InstallationSpec& s = mSpec;
    platform::db::Connection cn;
    // (The database this run made: its first account joins it here.)
    cn.setBuildsNewDatabase(true);
    if (!cn.open(databasePath(), workgroupPath(), mAdminUser, mAdminPassword))
        return fail("Cannot open the new database as the administrator: " + cn.lastError());
    if (!CKZVDBUpdate::bSetProgUtilsValue(&cn, "ProgUtils", "globalSetup", s.globalSetup ? "True" : "False"))
        return fail("Cannot write globalSetup: " + cn.lastError());
    const QStringList tables = cn.tables();
    if (cn.backend() == platform::db::Backend::PostgreSQL) {
        QString err;
        bool existed = false;
        if (!serverroles::createUser(cn, cn.serverLink().database, s.userName, s.password, s.userIsAdmin, &err,
                                     &existed))
            return fail("Cannot create the account " + s.userName + ": " + err);
        say(existed ? "Account " + s.userName + " already exists on the server and logs on with the password given: " +
                          "it was added to this practice's " + (s.userIsAdmin ? "Users and Admins groups" : "Users group") +
                          ", its password unchanged."
                    : "Account " + s.userName + " created on the server.");
        // The practice made, the role that made it is none of its accounts.
        if (!serverroles::leaveGroups(cn, cn.serverLink().database, &err))
            return fail("The role " + mAdminUser + " cannot leave the groups of the practice it made: " + err);
        return true;
    }
    cn.close();
    {
        platform::db::WorkgroupFile wg(workgroupPath());
        if (!wg.isOpen())
            return fail("Cannot open the workgroup file: " + wg.lastError());
        const bool ok = wg.hasAccount(s.userName) ? wg.resetPassword(s.userName, s.password)
                                                  : wg.addAccount(s.userName, s.password);
        if (!ok || !wg.addMember(s.userName, "Users") || (s.userIsAdmin && !wg.addMember(s.userName, "Admins")))
            return fail("Cannot create the account " + s.userName + ": " + wg.lastError());
        for (const QString& t : tables) {
            if (!wg.setRights(s.userName, t, platform::db::FullRights))
                return fail("Cannot grant rights on " + t + ": " + wg.lastError());
        }
    }
    QString why;
    if (!grantAdministratorRights(workgroupPath(), "Admin", tables, &why))
        return fail(why);
    say("Account " + s.userName + " created in " + workgroupPath());
    return true;
}

bool InstallationBuilder::writeSettings()
{
    const InstallationSpec& s = mSpec;
    InstallationSettings v;
    v.machineSettingsFile = s.machineSettingsFile;
    v.userSettingsDir = s.userSettingsDir;
    v.root = s.root;
    v.databasePath = databasePath();
    v.programDir = s.programDir;
    v.logDir = logDir();
    v.attachmentsDir = attachmentsDir();
    v.logLevel = s.logLevel;
    v.nipEnabled = s.nipEnabled;
    v.adminUser = mAdminUser;
    v.adminPassword = mAdminPassword;
    // A server role's password never: the file is the practice's, and the
    // role may make databases and roles on the whole server. (An empty one
    // is kept: it names the password file, and holds no secret.)
    v.writeAdminPassword = s.server.database.isEmpty() || mAdminPassword.isEmpty();
    v.userName = s.userName;
    QString why;
    if (!writeInstallationSettings(v, &why))
        return fail(why);
    return true;
}

bool InstallationBuilder::writeInstallationSettings(const InstallationSettings& v, QString* error)
{
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString machineFile =
        v.machineSettingsFile.isEmpty() ? platform::settings::machineSettingsFile() : v.machineSettingsFile;
    const QString userDir = v.userSettingsDir.isEmpty() ? platform::settings::userSettingsDir() : v.userSettingsDir;
    {
        // The file holds the administrator's password: private before it is written.
        QString why;
        if (!platform::settings::createPrivateFile(machineFile, &why))
            return failed("Cannot write " + machineFile + ": " + why);
        QSettings m(machineFile, QSettings::IniFormat);
        m.beginGroup("Scrivana");
        m.setValue("THE_DATABASE", v.databasePath);
        m.setValue("PROGRAM_DIRECTORY", v.programDir);
        m.setValue("NIPEnabled", v.nipEnabled ? "True" : "False");
        m.setValue("AttachmentsDirectory", v.attachmentsDir);
        m.setValue("LogLevel", v.logLevel);
        m.setValue("LogFileDirectory", v.logDir);
        // The schema library's later work (library install, backup) logs on with these.
        m.setValue("AdminUser", v.adminUser);
        if (v.writeAdminPassword)
            m.setValue("AdminPassword", v.adminPassword);
        else if (!m.value("AdminPassword").toString().isEmpty())
            m.remove("AdminPassword");  // (an empty one keeps no secret: it names the password file)
        m.endGroup();
        // The attachment manager keeps a daily log of its own.
        m.beginGroup("ScrivVault");
        m.setValue("LogLevel", v.logLevel);
        m.setValue("LogFileDirectory", v.logDir);
        m.endGroup();
        // So does the print-settings wizard.
        m.beginGroup("Pagewright");
        m.setValue("LogLevel", v.logLevel);
        m.setValue("LogFileDirectory", v.logDir);
        m.endGroup();
        m.sync();
        if (m.status() != QSettings::NoError || !platform::settings::createPrivateFile(machineFile, &why))
            return failed("Cannot write " + machineFile);
    }
    {
        // The per-user store of the main program: where its log-on finds the installation.
        const QString userFile = userDir + "/scrivmain.exe.ini";
        if (!platform::settings::makePrivateFolder(userDir) || !platform::settings::keepPrivate(userFile))
            return failed("Cannot create the per-user settings folder " + userDir);
        QSettings u(userFile, QSettings::IniFormat);
        u.beginGroup("Startup");
        u.setValue("SERVER_NAME", v.root);
        if (!u.contains("SHARE_NAME"))
            u.setValue("SHARE_NAME", "");
        u.setValue("NetworkOption", "1");
        u.setValue("PROGRAM_DIRECTORY", v.programDir);
        if (!v.userName.isEmpty())
            u.setValue("USER_NAME", v.userName);
        u.setValue("THE_DATABASE", v.databasePath);
        if (!u.contains("SAVE_PSWD"))
            u.setValue("SAVE_PSWD", "False");
        u.endGroup();
        u.sync();
        if (u.status() != QSettings::NoError || !platform::settings::keepPrivate(userFile))
            return failed("Cannot write the per-user settings in " + userDir);
    }
    return true;
}

bool InstallationBuilder::grantAdministratorRights(const QString& workgroupPath, const QString& adminUser,
                                                   const QStringList& tables, QString* error)
{
    platform::db::WorkgroupFile wg(workgroupPath);
    if (!wg.isOpen()) {
        if (error)
            *error = "Cannot open the workgroup file: " + wg.lastError();
        return false;
    }
    const QString account = adminUser.isEmpty() ? QString("Admin") : adminUser;
    for (const QString& t : tables) {
        if (!wg.setRights(account, t, platform::db::FullRights)) {
            if (error)
                *error = "Cannot grant rights on " + t + ": " + wg.lastError();
            return false;
        }
    }
    return true;
}

bool InstallationBuilder::changeAdminPassword(const QString& root, const QString& newPassword, QString* error)
{
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (newPassword.isEmpty())
        return failed("The new password is empty.");
    CKZVDBUpdate current;  // reads "AdminUser" and "AdminPassword" as every schema job does
    const QString user = current.adminUser();
    const QString oldPassword = current.adminPassword();
    const QString workgroup = root + "/KZV1.MDW";
    const QString database = root + "/Database/scrivmain.mdb";
    if (!QFileInfo::exists(workgroup))
        return failed("There is no installation at " + root + " (no KZV1.MDW).");
    // The setting must be writable before the account changes.
    QString why;
    if (!platform::settings::createPrivateFile(platform::settings::machineSettingsFile(), &why))
        return failed(why);

    std::function<bool(const QString&, const QString&)> setAccount;
    platform::db::Connection cn;
    if (platform::db::isLinkFile(database)) {
        if (!cn.open(database, workgroup, user, oldPassword))
            return failed("Cannot log on as " + user + " with the current administrator password: " +
                          cn.lastError());
        setAccount = [&cn, &user](const QString&, const QString& to) {
            // The verifier is made of base-64 characters, "$" and ":" only.
            return cn.execute("ALTER ROLE " + serverroles::quoteExact(user) + " PASSWORD '" +
                              serverroles::scramVerifier(to) + "'");
        };
    } else {
        setAccount = [&workgroup, &user](const QString& from, const QString& to) {
            platform::db::WorkgroupFile wg(workgroup);
            return wg.isOpen() && wg.setPassword(user, from, to);
        };
    }
    if (!setAccount(oldPassword, newPassword))
        return failed("The administrator account " + user + " did not take the new password (is the setting "
                      "AdminPassword the account's current password?) " + cn.lastError());
    // A server role's password is kept in no setting (the file is the
    // practice's): one stored before goes with the old password.
    if (cn.isOpen()) {
        QString stored;
        if (platform::settings::machineGet("Scrivana", "AdminPassword", stored) && !stored.isEmpty() &&
            !platform::settings::machineRemove("Scrivana", "AdminPassword"))
            return failed("The role " + user + " took the new password, but the setting AdminPassword could not be "
                          "removed from " + platform::settings::machineSettingsFile() + ".");
        return true;
    }
    if (!platform::settings::machinePut("Scrivana", "AdminPassword", newPassword)) {
        setAccount(newPassword, oldPassword);
        return failed("Cannot write the setting AdminPassword to " + platform::settings::machineSettingsFile() +
                      "; the account keeps its password.");
    }
    return true;
}

bool InstallationBuilder::adoptOutsideSource(const QString& root, QString* copied, QString* error)
{
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    CKZVDBUpdate current;
    platform::db::Connection cn;
    if (!cn.open(root + "/Database/scrivmain.mdb", root + "/KZV1.MDW", current.adminUser(), current.adminPassword()))
        return failed("Cannot open the database of " + root + " as the administrator: " + cn.lastError());
    // A server's administrative role is none of the practice's accounts: the
    // practice's rows are read by a stand-in of its Admins group.
    serverroles::PracticeVisit visit;
    QString why;
    if (!visit.enter(cn, current.adminPassword(), &why))
        return failed("The role " + current.adminUser() + " cannot make the stand-in of its job: " + why);
    const auto leave = qScopeGuard([&visit, &cn] {
        cn.close();
        visit.leave();
    });
    if (visit.joined() &&
        !cn.open(root + "/Database/scrivmain.mdb", root + "/KZV1.MDW", visit.user(), visit.password()))
        return failed("Cannot open the database of " + root + " as the job's stand-in: " + cn.lastError());
    bool ok = false;
    const QString stored =
        cn.scalar("SELECT [Value] FROM ProgUtils WHERE [Key]=?", {QString("EXTERNAL_DB_CONNSTR")}, &ok).toString();
    if (!ok)
        return failed(cn.lastError());
    if (stored.trimmed().isEmpty())
        return failed("The database holds no outside-source connection text; nothing to carry over.");
    QStringList kept;
    QString password;
    for (const QString& part : stored.split(';', Qt::SkipEmptyParts)) {
        const QString key = part.section('=', 0, 0).trimmed().toLower();
        if (key == "pwd" || key == "password" || key.endsWith(" password"))
            password = part.section('=', 1);
        else
            kept << part.trimmed();
    }
    const QString text = kept.join(';');
    QString existing;
    if (!password.isEmpty() && !platform::settings::machineGet("Scrivana", "EXTERNAL_DB_PASSWORD", existing) &&
        !platform::settings::machinePut("Scrivana", "EXTERNAL_DB_PASSWORD", password))
        return failed("Cannot write " + platform::settings::machineSettingsFile());
    if (!platform::settings::machinePut("Scrivana", "EXTERNAL_DB_CONNSTR", text))
        return failed("Cannot write " + platform::settings::machineSettingsFile());
    if (copied)
        *copied = text;
    return true;
}
