#pragma once
// A server practice as the setup wizard leaves it: made on the test run's
// server by an administrative role that logs on with its password (the
// server trusts only its test superuser), the role named by the machine
// setting AdminUser and its password in no setting. Everything it made on the
// server is dropped when it goes.
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

#include "DbTestEnv.h"
#include "InstallationBuilder.h"
#include "ServerRoles.h"
#include "TestInstallation.h"

namespace testinst {

class PasswordRolePractice {
public:
    static constexpr const char* kRolePassword = "Role-pass-7x";
    static constexpr const char* kUserPassword = "User-pass-7x";

    PasswordRolePractice()
    {
        const QString id = QUuid::createUuid().toString(QUuid::Id128).left(10);
        role = "scriv_pwrole_" + id;
        database = "scriv_pwdb_" + id;
        user = "drpw_" + id;
        if (!dbtest::serverAdmin("CREATE ROLE " + role + " LOGIN CREATEDB CREATEROLE PASSWORD '" +
                                 kRolePassword + "'")) {
            error = "the role " + role + " cannot be made";
            return;
        }
        InstallationSpec spec;
        spec.root = root();
        spec.programDir = programDir();
        spec.machineSettingsFile = machineSettingsFile();
        spec.userSettingsDir = userSettingsDir();
        spec.resourcesDir = TestInstallation::builtResourcesDir();
        spec.userName = user;
        spec.password = kUserPassword;
        spec.userIsAdmin = true;
        spec.server = dbtest::serverLink(database);
        spec.adminUser = role;
        spec.adminPassword = kRolePassword;
        spec.adminPasswordSet = true;
        InstallationBuilder builder(spec);
        if (!builder.build()) {
            error = builder.error();
            return;
        }
        // The wizard never stores a server role's password.
        QSettings machine(machineSettingsFile(), QSettings::IniFormat);
        machine.remove("Scrivana/AdminPassword");
        machine.sync();
        made = true;
    }
    ~PasswordRolePractice()
    {
        dbtest::serverAdmin("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
        // Stand-ins of jobs that a failed test left.
        dbtest::serverAdmin("DO $$DECLARE s text; BEGIN FOR s IN SELECT r.rolname FROM pg_auth_members m"
                            " JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles r ON r.oid = m.member"
                            " WHERE g.rolname = '" + serverroles::groupRole(database, "Admins") + "' AND " +
                            serverroles::standInSql("r") +
                            " LOOP EXECUTE format('DROP ROLE IF EXISTS %I', s); END LOOP; END $$");
        for (const char* group : {"Admins", "Users"})
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(database, group));
        dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(user));
        dbtest::serverAdmin("DROP ROLE IF EXISTS " + role);
    }
    PasswordRolePractice(const PasswordRolePractice&) = delete;
    PasswordRolePractice& operator=(const PasswordRolePractice&) = delete;

    bool ok() const { return made; }
    QString root() const { return tmp.path() + "/practice"; }
    QString programDir() const { return tmp.path() + "/program"; }
    QString databasePath() const { return root() + "/Database/scrivmain.mdb"; }
    QString workgroupPath() const { return root() + "/KZV1.MDW"; }
    QString machineSettingsFile() const { return tmp.path() + "/settings/machine.ini"; }
    QString userSettingsDir() const { return tmp.path() + "/settings/user"; }
    // A folder of the test's own beside the practice.
    QString scratch(const QString& name) const
    {
        QDir().mkpath(tmp.path() + "/" + name);
        return tmp.path() + "/" + name;
    }

    void applyToThisProcess() const
    {
        qputenv("SCRIVANA_MACHINE_SETTINGS", machineSettingsFile().toUtf8());
        qputenv("SCRIVANA_USER_SETTINGS", userSettingsDir().toUtf8());
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SCRIVANA_MACHINE_SETTINGS", machineSettingsFile());
        env.insert("SCRIVANA_USER_SETTINGS", userSettingsDir());
        return env;
    }

    QString role, database, user, error;

private:
    QTemporaryDir tmp;
    bool made = false;
};

}  // namespace testinst
