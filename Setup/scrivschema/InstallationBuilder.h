#pragma once
// Makes a complete installation: the shared data folder (root) with the
// workgroup file KZV1.MDW and Database/scrivmain.mdb generated from the
// definition file, the program folder with the resource files, the machine-wide
// and per-user settings, and one workgroup user with full rights.
#include <QString>
#include <QStringList>
#include <functional>

#include "LinkFile.h"
#include "PatientImportSpec.h"

struct InstallationSpec {
    QString root;                 // shared data folder; must not hold an installation yet
    QString programDir;           // gets rsc.mdb, tbldata.txt and the help pages
    QString machineSettingsFile;  // INI file of the machine-wide settings
    QString userSettingsDir;      // folder of the per-user settings
    QString logDir;               // LogFileDirectory; default <root>/Logs
    QString attachmentsDir;       // AttachmentsDirectory; default <root>/Attachments
    QString resourcesDir;         // the built resources: rsc.mdb, tbldata.txt, help/
    QString userName;
    QString password;
    bool userIsAdmin = false;
    bool globalSetup = true;
    bool nipEnabled = false;
    QString logLevel = "3";
    // The patient fields of the new database: the mandatory and suggested
    // fields of the resource catalogue (as the setup wizard proposes them).
    bool patientFields = true;
    // Server installation: a database name makes it one.
    platform::db::ServerLink server;
    QString adminUser;      // empty: the setting "AdminUser", default "Admin"
    QString adminUserFrom;  // the settings file adminUser was read from, named when the server refuses it
    // Used when adminPasswordSet. Otherwise a file installation's workgroup
    // administrator gets the installation settings' "AdminPassword" when they
    // have one, else a new random password; a server installation logs on with
    // the setting (default the built-in password).
    QString adminPassword;
    bool adminPasswordSet = false;
    // Patients imported once from an outside source into the new database.
    PatientImportSpec patientImport;
};

// The settings that point the programs at an installation (written by the
// installation maker and by the setup wizard after a successful generation).
struct InstallationSettings {
    QString machineSettingsFile;  // empty: the machine settings file of this process
    QString userSettingsDir;      // empty: the per-user settings folder of this process
    QString root;                 // the shared data folder (SERVER_NAME)
    QString databasePath;         // THE_DATABASE
    QString programDir;           // PROGRAM_DIRECTORY
    QString logDir;
    QString attachmentsDir;
    QString logLevel = "3";
    bool nipEnabled = false;
    QString adminUser;
    QString adminPassword;
    // File installations keep it; a server role's is never kept (one the
    // file holds is removed): it goes to libpq's password file.
    bool writeAdminPassword = true;
    QString userName;                // the log-on form's user; empty leaves it as it is
};

class InstallationBuilder {
public:
    explicit InstallationBuilder(const InstallationSpec& spec) : mSpec(spec) {}
    // Progress texts (never a password).
    std::function<void(const QString&)> onMessage;

    bool build();
    // Only the program folder: the resource files, help pages and the setup
    // wizard's files, for a practice that makes its database with the wizard.
    bool buildProgramFolder();
    QString error() const { return mError; }

    QString databasePath() const { return mSpec.root + "/Database/scrivmain.mdb"; }
    QString workgroupPath() const { return mSpec.root + "/KZV1.MDW"; }
    QString logDir() const;
    QString attachmentsDir() const;

    // The resource tables whose rows a new practice database receives.
    static QStringList defaultResourceTables();
    // The program's version text as stored in ProgUtils "Version" ("5.03" for 5.0.3).
    static QString programVersionText();
    // A new random administrator password (letters and digits).
    static QString randomPassword(int length = 20);
    // The administrator password actually used by the last build().
    QString adminPassword() const { return mAdminPassword; }
    // The account the last build() made is the administrator, with the password given for it.
    bool userIsAdministrator() const { return mUserIsAdministrator; }

    // Changes the administrator's password of the installation at `root` (the
    // workgroup account, or the server role of a server installation) and the
    // machine setting "AdminPassword" together: the account is changed with the
    // current password of the setting, and put back if the setting cannot be written.
    static bool changeAdminPassword(const QString& root, const QString& newPassword, QString* error);

    // Carries an older installation's outside-source connection text over from
    // the database (ProgUtils "EXTERNAL_DB_CONNSTR") into the machine setting of
    // the same name, where the program now takes it from; a password part goes
    // to "EXTERNAL_DB_PASSWORD" instead. *copied gets the text as written.
    static bool adoptOutsideSource(const QString& root, QString* copied, QString* error);

    // Writes the machine-wide values (private file mode first, the file holds
    // the administrator's password) and the main program's per-user values.
    static bool writeInstallationSettings(const InstallationSettings& values, QString* error);
    // Gives the workgroup's administrator account full rights on every table
    // of a file installation's database.
    static bool grantAdministratorRights(const QString& workgroupPath, const QString& adminUser,
                                         const QStringList& tables, QString* error);

private:
    bool fail(const QString& why);
    void say(const QString& text);
    bool makeInstallation();
    bool serverAdminCanCreate();
    void removeMadeInstallation();
    bool copyResources();
    bool addUser();
    bool writeSettings();
    QString mAdminUser;
    QString mAdminPassword;
    bool mUserIsAdministrator = false;
    // The server had no role of the new practice's groups' names before the
    // run: those there after a failed run are its own, and go with it.
    bool mGroupNamesFree = false;
    InstallationSpec mSpec;
    QString mError;
};
