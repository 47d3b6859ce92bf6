#pragma once
// What the shared code needs to know of the deliverable it is built into.
#include <QString>
#include <functional>

namespace platform::db {
class Connection;
}

namespace appinfo {

// The deliverable's file description, ending the query class's error box.
void setFileDescription(const QString& description);
QString fileDescription();

// Folder of ERR.txt: set by the deliverable; by default the machine-wide
// PROGRAM_DIRECTORY of the product, else the running program's folder.
void setErrorLogFolder(const QString& folder);
QString errorLogFolder();
QString errorLogPath();
// ERR.txt in `folder`; or, where `folder` lies in a practice folder that is
// away (platform::settings::workstationPathRefusal, with `practice` too), in
// the user's own log folder, made when missing: nothing is made in a
// share's empty mount point. errorLogPath() is this for the error log
// folder.
QString errorLogPathIn(const QString& folder, const QString& practice = QString());

// The current user's name for error-log lines; empty before log-on.
void setCurrentUserNameProvider(std::function<QString()> provider);
QString currentUserName();

// The main database connection of the deliverable (the key/value procedures use it).
void setMainConnectionProvider(std::function<platform::db::Connection*()> provider);
platform::db::Connection* mainConnection();

// Where patient rows live: the connection and table of the patient source.
// Without a provider, the main connection and table "Patients".
void setPatientConnectionProvider(std::function<platform::db::Connection*()> provider);
platform::db::Connection* patientConnection();
void setPatientTableProvider(std::function<QString()> provider);
QString patientTable();

// Daily-log file prefix and registry application of the deliverable ("RA", "Scrivana").
void setRegistryApplication(const QString& app);
QString registryApplication();

}  // namespace appinfo
