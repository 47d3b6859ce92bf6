#include "TestInstallation.h"

#include <QSettings>

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include "InstallationBuilder.h"
#include "ServerRoles.h"
#include "BuildPaths.h"

namespace testinst {

namespace {
QString serverHost() { return qEnvironmentVariable("SCRIVANA_PG_HOST"); }
int serverPort() { return qEnvironmentVariable("SCRIVANA_PG_PORT", "5432").toInt(); }
QString superUser() { return qEnvironmentVariable("SCRIVANA_PG_USER", "postgres"); }

// One statement as the test server's superuser (trusted on the socket).
bool superuserExec(const QString& sql, QString* error = nullptr)
{
    const QString name = "scriv_ti_admin_" + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(serverHost());
        db.setPort(serverPort());
        db.setDatabaseName("postgres");
        db.setUserName(superUser());
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok && error)
                *error = q.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
}  // namespace

struct TestInstallation::Impl {
    Options opt;
    QTemporaryDir tmp;
    QString base;
    QString userName;
    QString pgDatabase;
    QString error;
    bool ok = false;
};

QString TestInstallation::builtResourcesDir()
{
    const QString bin = qEnvironmentVariable("SCRIVANA_BINARY_DIR");
    if (!bin.isEmpty() && QFileInfo::exists(bin + "/resources/rsc.mdb"))
        return bin + "/resources";
    return QString::fromUtf8(SCRIV_BUILT_RESOURCES_DIR);
}

TestInstallation::TestInstallation(const Options& opt) : d(std::make_unique<Impl>())
{
    d->opt = opt;
    d->userName = opt.userName;
    if (!d->tmp.isValid()) {
        d->error = "Cannot create a temporary folder.";
        return;
    }
    d->base = d->tmp.path();

    InstallationSpec spec;
    spec.root = root();
    spec.programDir = programDir();
    spec.machineSettingsFile = machineSettingsFile();
    spec.userSettingsDir = userSettingsDir();
    spec.logDir = logDir();
    spec.attachmentsDir = attachmentsDir();
    spec.resourcesDir = builtResourcesDir();
    spec.password = opt.password;
    spec.userIsAdmin = opt.userIsAdmin;
    spec.globalSetup = opt.globalSetup;
    spec.logLevel = "5";

    if (opt.kind == Kind::PostgreSQL) {
        if (serverHost().isEmpty()) {
            d->error = "No PostgreSQL server for this run (SCRIVANA_PG_HOST is not set).";
            return;
        }
        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
        d->pgDatabase = "scriv_ti_" + tag;
        d->userName = opt.userName + "_" + tag.left(8);
        spec.server.host = serverHost();
        spec.server.port = serverPort();
        spec.server.database = d->pgDatabase;
        // The test server's superuser stands in for the practice's administrative role.
        spec.adminUser = superUser();
        spec.adminPassword = QString();
        spec.adminPasswordSet = true;
    }
    spec.userName = d->userName;

    InstallationBuilder builder(spec);
    if (!builder.build()) {
        d->error = builder.error();
        return;
    }
    d->ok = true;
}

TestInstallation::~TestInstallation()
{
    if (!d->pgDatabase.isEmpty() && !serverHost().isEmpty()) {
        superuserExec("DROP DATABASE IF EXISTS " + serverroles::quoteExact(d->pgDatabase) + " WITH (FORCE)");
        superuserExec("DROP ROLE IF EXISTS " + serverroles::quoteExact(d->userName));
        superuserExec("DROP ROLE IF EXISTS " + serverroles::quoteExact(serverroles::groupRole(d->pgDatabase, "Admins")));
        superuserExec("DROP ROLE IF EXISTS " + serverroles::quoteExact(serverroles::groupRole(d->pgDatabase, "Users")));
    }
}

bool TestInstallation::ok() const { return d->ok; }
QString TestInstallation::error() const { return d->error; }
QString TestInstallation::root() const { return d->base + "/practice"; }
QString TestInstallation::programDir() const { return d->base + "/program"; }
QString TestInstallation::databasePath() const { return root() + "/Database/scrivmain.mdb"; }
QString TestInstallation::workgroupPath() const { return root() + "/KZV1.MDW"; }
QString TestInstallation::machineSettingsFile() const { return d->base + "/settings/machine.ini"; }
QString TestInstallation::userSettingsDir() const { return d->base + "/settings/user"; }
QString TestInstallation::logDir() const { return d->base + "/logs"; }
QString TestInstallation::attachmentsDir() const { return root() + "/Attachments"; }
QString TestInstallation::userName() const { return d->userName; }
QString TestInstallation::password() const { return d->opt.password; }

QString TestInstallation::adminUser() const
{
    QSettings m(machineSettingsFile(), QSettings::IniFormat);
    return m.value("Scrivana/AdminUser", "Admin").toString();
}

QString TestInstallation::adminPassword() const
{
    QSettings m(machineSettingsFile(), QSettings::IniFormat);
    return m.value("Scrivana/AdminPassword").toString();
}

void TestInstallation::applyToThisProcess() const
{
    qputenv("SCRIVANA_MACHINE_SETTINGS", machineSettingsFile().toUtf8());
    qputenv("SCRIVANA_USER_SETTINGS", userSettingsDir().toUtf8());
}

QProcessEnvironment TestInstallation::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SCRIVANA_MACHINE_SETTINGS", machineSettingsFile());
    env.insert("SCRIVANA_USER_SETTINGS", userSettingsDir());
    return env;
}

std::unique_ptr<platform::db::Connection> TestInstallation::connectAsAdmin() const
{
    auto cn = std::make_unique<platform::db::Connection>();
    cn->open(databasePath(), workgroupPath(), adminUser(), adminPassword());
    return cn;
}

std::unique_ptr<platform::db::Connection> TestInstallation::connectAsUser() const
{
    auto cn = std::make_unique<platform::db::Connection>();
    cn->open(databasePath(), workgroupPath(), userName(), password());
    return cn;
}

}  // namespace testinst
