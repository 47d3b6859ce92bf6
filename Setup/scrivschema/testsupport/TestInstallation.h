#pragma once
// A complete test installation in a temporary folder: program folder, shared
// data folder with a database generated from tbldata.txt and its workgroup,
// machine-wide and per-user settings, and one user with full rights.
//
// On PostgreSQL (the server of the test run) it makes a uniquely named database
// and group roles; the user's role name gets a unique suffix there, since roles
// are shared by the whole server: read it back with userName().
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

#include "Connection.h"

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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Every file and folder at or under `folder` (the folder itself included)
// that other local users may read, write or enter, as "mode path" (octal);
// the practice's rule allows none.
QStringList openToOthers(const QString& folder);

}  // namespace testinst
