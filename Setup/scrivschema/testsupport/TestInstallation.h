#pragma once
// A complete test installation in a temporary folder: program folder, shared
// data folder with a database generated from tbldata.txt and its workgroup,
// machine-wide and per-user settings, and one user with full rights.
//
// On PostgreSQL (the server of the test run) it makes a uniquely named database
// and group roles; the user's role name gets a unique suffix there, since roles
// are shared by the whole server: read it back with userName().
//
// In a test run with a template cache (see TemplateCache) the installation is
// a copy of the run's template for the same options, with every recorded path,
// its own administrator password and, on a server, its own database and roles.
#include <QProcessEnvironment>
#include <QString>
#include <memory>

#include "Connection.h"
#include "TemplateCache.h"

namespace testinst {

enum class Kind { SQLite, PostgreSQL };

struct Options {
    Kind kind = Kind::SQLite;
    QString userName = "drtest";
    QString password = "Test-pass-1";
    bool userIsAdmin = false;
    bool globalSetup = true;
};

class TestInstallation {
public:
    explicit TestInstallation(const Options& = {});
    ~TestInstallation();  // removes folders; drops the server database
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    bool ok() const;
    QString error() const;

    QString root() const;
    QString programDir() const;
    QString databasePath() const;
    QString workgroupPath() const;
    QString machineSettingsFile() const;
    QString userSettingsDir() const;
    QString logDir() const;
    QString attachmentsDir() const;
    QString userName() const;
    QString password() const;
    // The administrator's account and password, as the installation's machine settings hold them.
    QString adminUser() const;
    QString adminPassword() const;

    void applyToThisProcess() const;          // sets SCRIVANA_MACHINE_SETTINGS and SCRIVANA_USER_SETTINGS
    QProcessEnvironment environment() const;  // the same, for programs started with QProcess
    std::unique_ptr<platform::db::Connection> connectAsUser() const;
    // The administrator's connection, for what only the Admins group may change (definition tables).
    std::unique_ptr<platform::db::Connection> connectAsAdmin() const;

    // The folder of the built resources (rsc.mdb, tbldata.txt, help/).
    static QString builtResourcesDir();

    // The text that keys the template of these options: every option and
    // every input of the build (resource files, what it reads of this process
    // and, on a server, the server itself).
    static QString templateKey(const Options&);

private:
    friend class OldInstallation;
    struct AtFolder {};
    struct FromTemplate {};
    // Built afresh in `base`; the folder (and a server database and roles)
    // outlive the object: a template.
    TestInstallation(const Options&, const QString& base, AtFolder);
    // A copy of a template in a new temporary folder.
    TestInstallation(const Options&, const TemplateCache::Entry&, FromTemplate);
    bool build();
    bool copyFrom(const TemplateCache::Entry&);
    static void recordTemplate(const TestInstallation&, QMap<QString, QString>& values);
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace testinst
