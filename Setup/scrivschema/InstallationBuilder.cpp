#include "InstallationBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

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
bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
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
            if (!QDir().mkpath(target))
                return false;
        } else {
            QFile::remove(target);
            if (!QFile::copy(path, target))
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

QStringList InstallationBuilder::defaultResourceTables()
{
    return {"Attachment", "cmdMacros", "ContactTypes", "DBFields", "DBFieldGroups", "DBFieldValues",
            "Encounter", "EncounterMethod", "htmlcolors", "papertypes", "printconfig", "Provider",
            "StateProvince", "style_names", "style_attr", "sysFldID", "transmedia", "VcCmds"};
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
    for (const char* name : {"rsc.mdb", "tbldata.txt"}) {
        const QString from = mSpec.resourcesDir + "/" + name;
        const QString to = mSpec.programDir + "/" + name;
        if (!QFileInfo::exists(from))
            return fail("Missing resource file " + from + " (build the target scriv_resources).");
        QFile::remove(to);
        if (!QFile::copy(from, to))
            return fail("Cannot copy " + from + " to " + to);
        QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    // The style pages' script helpers, when this build has them.
    if (QFileInfo::exists(mSpec.resourcesDir + "/utils.js")) {
        QFile::remove(mSpec.programDir + "/utils.js");
        if (!QFile::copy(mSpec.resourcesDir + "/utils.js", mSpec.programDir + "/utils.js"))
            return fail("Cannot copy utils.js to " + mSpec.programDir);
    }
    const QString help = mSpec.resourcesDir + "/help";
    if (QFileInfo(help).isDir() && !copyFolder(help, mSpec.programDir + "/help"))
        return fail("Cannot copy the help pages to " + mSpec.programDir);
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
    if (QFileInfo::exists(workgroupPath()) || QFileInfo::exists(s.root + "/Database"))
        return fail("There is already an installation at " + s.root + "; choose an empty folder.");
    for (const QString& dir : {s.root, s.programDir, s.userSettingsDir, logDir(), attachmentsDir()})
        if (!QDir().mkpath(dir))
            return fail("Cannot create the folder " + dir);
    if (!copyResources())
        return false;

    // The administrative account: the installation's own settings first.
    bool found = false;
    const QString fileUser = iniValue(s.machineSettingsFile, "AdminUser", &found);
    mAdminUser = !s.adminUser.isEmpty() ? s.adminUser : found ? fileUser : QString();
    const QString filePassword = iniValue(s.machineSettingsFile, "AdminPassword", &found);
    mAdminPassword = s.adminPasswordSet ? s.adminPassword : found ? filePassword : QString("KVT7390");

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
    update.setDBDIR(s.root);
    update.setProgramDir(s.programDir);
    update.setDBDefinitionFile(s.programDir + "/tbldata.txt");
    if (!update.DBFileDefinition())
        return fail("Cannot read the definition file " + s.programDir + "/tbldata.txt");
    update.setResultDB(databasePath());
    update.setLogFileName(logDir() + "/dblog.txt");
    update.setIncludedRSCTables(defaultResourceTables());
    update.setVersionNumber(programVersionText());
    if (!mAdminUser.isEmpty())
        update.setAdminUser(mAdminUser);
    update.setAdminPassword(mAdminPassword);
    if (!s.server.database.isEmpty())
        update.setServerLink(s.server);
    mAdminUser = update.adminUser();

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

bool InstallationBuilder::addUser()
{
    const InstallationSpec& s = mSpec;
    platform::db::Connection cn;
    if (!cn.open(databasePath(), workgroupPath(), mAdminUser, mAdminPassword))
        return fail("Cannot open the new database as the administrator: " + cn.lastError());
    if (!CKZVDBUpdate::bSetProgUtilsValue(&cn, "ProgUtils", "globalSetup", s.globalSetup ? "True" : "False"))
        return fail("Cannot write globalSetup: " + cn.lastError());
    const QStringList tables = cn.tables();
    if (cn.backend() == platform::db::Backend::PostgreSQL) {
        QString err;
        if (!serverroles::createUser(cn, cn.serverLink().database, s.userName, s.password, s.userIsAdmin, &err))
            return fail("Cannot create the account " + s.userName + ": " + err);
        say("Account " + s.userName + " created on the server.");
        return true;
    }
    cn.close();
    platform::db::WorkgroupFile wg(workgroupPath());
    if (!wg.isOpen())
        return fail("Cannot open the workgroup file: " + wg.lastError());
    const bool ok = wg.hasAccount(s.userName) ? wg.resetPassword(s.userName, s.password)
                                              : wg.addAccount(s.userName, s.password);
    if (!ok || !wg.addMember(s.userName, "Users") || (s.userIsAdmin && !wg.addMember(s.userName, "Admins")))
        return fail("Cannot create the account " + s.userName + ": " + wg.lastError());
    for (const QString& t : tables) {
        if (!wg.setRights(s.userName, t, platform::db::FullRights) ||
            !wg.setRights("Admin", t, platform::db::FullRights))
            return fail("Cannot grant rights on " + t + ": " + wg.lastError());
    }
    say("Account " + s.userName + " created in " + workgroupPath());
    return true;
}

bool InstallationBuilder::writeSettings()
{
    const InstallationSpec& s = mSpec;
    {
        QDir().mkpath(QFileInfo(s.machineSettingsFile).absolutePath());
        QSettings m(s.machineSettingsFile, QSettings::IniFormat);
        m.beginGroup("Scrivana");
        m.setValue("THE_DATABASE", databasePath());
        m.setValue("PROGRAM_DIRECTORY", s.programDir);
        m.setValue("NIPEnabled", s.nipEnabled ? "True" : "False");
        m.setValue("AttachmentsDirectory", attachmentsDir());
        m.setValue("LogLevel", s.logLevel);
        m.setValue("LogFileDirectory", logDir());
        if (!s.server.database.isEmpty())
            m.setValue("AdminUser", mAdminUser);  // a role name; its password is never written here
        m.endGroup();
        m.sync();
        if (m.status() != QSettings::NoError)
            return fail("Cannot write " + s.machineSettingsFile);
    }
    {
        // The per-user store of the main program: where its log-on finds the installation.
        QSettings u(s.userSettingsDir + "/scrivmain.exe.ini", QSettings::IniFormat);
        u.beginGroup("Startup");
        u.setValue("SERVER_NAME", s.root);
        u.setValue("SHARE_NAME", "");
        u.setValue("NetworkOption", "1");
        u.setValue("PROGRAM_DIRECTORY", s.programDir);
        u.setValue("USER_NAME", s.userName);
        u.setValue("THE_DATABASE", databasePath());
        u.setValue("SAVE_PSWD", "False");
        u.endGroup();
        u.sync();
        if (u.status() != QSettings::NoError)
            return fail("Cannot write the per-user settings in " + s.userSettingsDir);
    }
    return true;
}
