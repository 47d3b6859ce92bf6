/*
 * Keeps one process-wide record of values and callbacks from which shared code learns about the
 * program it runs in. Setters overwrite that record and getters read it afresh, so a provider is
 * called again at each request and its result is not kept here. Where nothing was set, a getter
 * answers with a default, an empty text or a null connection.
 */
#include "AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "settings.h"

namespace appinfo {

namespace {
struct Info {
    QString description = "Scrivana Application";
    QString errorFolder;
    QString registryApp = "Scrivana";
    std::function<QString()> userName;
    std::function<platform::db::Connection*()> mainConnection;
    std::function<platform::db::Connection*()> patientConnection;
    std::function<QString()> patientTable;
};
Info& info()
{
    // Built on the first call, so a setter that runs during another file's static initialisation
    // still finds it constructed.
    static Info i;
    return i;
}
}  // namespace

void setFileDescription(const QString& description) { info().description = description; }
QString fileDescription() { return info().description; }

void setErrorLogFolder(const QString& folder) { info().errorFolder = folder; }

QString errorLogFolder()
{
    if (!info().errorFolder.isEmpty())
        return info().errorFolder;
    QString dir;
    // A registry value counts only when it names an existing folder; the folder set by the program
    // is returned above without that check.
    if (platform::settings::machineGet(info().registryApp, "PROGRAM_DIRECTORY", dir) && QFileInfo(dir).isDir())
        return dir;
    return QCoreApplication::applicationDirPath();
}

QString errorLogPathIn(const QString& folder, const QString& practice)
{
    if (!platform::settings::workstationPathRefusal(folder, practice).isEmpty()) {
        const QString own = platform::settings::userLogFolder();
        platform::settings::makePrivateFolder(own);
        return QDir(own).filePath("ERR.txt");
    }
    return QDir(folder).filePath("ERR.txt");
}

// (The practice folders the settings name: an error's report asks nothing of
// the main connection, which may be what failed.)
QString errorLogPath() { return errorLogPathIn(errorLogFolder()); }

void setCurrentUserNameProvider(std::function<QString()> provider) { info().userName = std::move(provider); }
// Calling an empty std::function throws, so the provider is tested first.
QString currentUserName() { return info().userName ? info().userName() : QString(); }

void setMainConnectionProvider(std::function<platform::db::Connection*()> provider)
{
    info().mainConnection = std::move(provider);
}
platform::db::Connection* mainConnection() { return info().mainConnection ? info().mainConnection() : nullptr; }

void setPatientConnectionProvider(std::function<platform::db::Connection*()> provider)
{
    info().patientConnection = std::move(provider);
}
platform::db::Connection* patientConnection()
{
    // A provider that returns null is not replaced by the main connection; only a missing provider
    // is.
    return info().patientConnection ? info().patientConnection() : mainConnection();
}

void setPatientTableProvider(std::function<QString()> provider) { info().patientTable = std::move(provider); }
QString patientTable()
{
    const QString t = info().patientTable ? info().patientTable() : QString();
    // An empty name from a provider gets the same default as no provider.
    return t.isEmpty() ? QStringLiteral("Patients") : t;
}

void setRegistryApplication(const QString& app) { info().registryApp = app; }
QString registryApplication() { return info().registryApp; }

}  // namespace appinfo
