#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::settings {

namespace {
QString configHome()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return base + "/scrivana";
}

// Section and key names may hold characters that QSettings treats as group separators.
QString cleanName(QString s)
{
    s.replace('/', '_');
    s.replace('\\', '_');
    return s;
}

bool ensureParent(const QString& file)
{
    return QDir().mkpath(QFileInfo(file).absolutePath());
}
}  // namespace

QString machineSettingsFile()
{
    QString f = qEnvironmentVariable("SCRIVANA_MACHINE_SETTINGS");
    return f.isEmpty() ? configHome() + "/machine.ini" : f;
}

QString userSettingsDir()
{
    QString d = qEnvironmentVariable("SCRIVANA_USER_SETTINGS");
    return d.isEmpty() ? configHome() + "/user" : d;
}

QString userSettingsFile(const QString& appName)
{
    return userSettingsDir() + "/" + cleanName(appName) + ".ini";
}

QString privateFileGroup()
{
    const QString file = machineSettingsFile();
    if (!QFileInfo::exists(file))
        return {};
    QSettings s(file, QSettings::IniFormat);
    return s.value("Scrivana/FileGroup").toString().trimmed();
}

bool createPrivateFile(const QString& path, QString* error)
{
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!ensureParent(path))
        return failed("Cannot create the folder of " + path);
    const QString groupName = privateFileGroup();
    gid_t gid = gid_t(-1);
    if (!groupName.isEmpty()) {
        const struct group* g = ::getgrnam(groupName.toLocal8Bit().constData());
        if (!g)
            return failed("The group " + groupName + " named by the setting FileGroup does not exist.");
        gid = g->gr_gid;
    }
    const mode_t mode = gid == gid_t(-1) ? 0600 : 0640;
    const QByteArray name = QFile::encodeName(path);
    // O_CREAT with the mode: a new file is never readable by others, not even
    // before the first byte.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(path + ": " + QString::fromLocal8Bit(std::strerror(errno)));
    bool ok = true;
    if (gid != gid_t(-1) && ::fchown(fd, uid_t(-1), gid) != 0)
        ok = failed(path + ": cannot give the file to the group " + groupName + ": " +
                    QString::fromLocal8Bit(std::strerror(errno)));
    if (ok && ::fchmod(fd, mode) != 0)
        ok = failed(path + ": " + QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return ok;
}

bool machineGet(const QString& app, const QString& name, QString& value)
{
    const QString file = machineSettingsFile();
    if (!QFileInfo::exists(file))
        return false;
    QSettings s(file, QSettings::IniFormat);
    const QString key = cleanName(app) + "/" + cleanName(name);
    if (s.status() != QSettings::NoError || !s.contains(key))
        return false;
    value = s.value(key).toString();
    return true;
}

bool machinePut(const QString& app, const QString& name, const QString& value)
{
    const QString file = machineSettingsFile();
    // The file holds secrets: it exists with its private mode before QSettings
    // writes, and QSettings' replacement file takes over that mode.
    if (!createPrivateFile(file))
        return false;
    QSettings s(file, QSettings::IniFormat);
    s.setValue(cleanName(app) + "/" + cleanName(name), value);
    s.sync();
    // The replacement file belongs to the writer's own group: give it back to the installation's.
    return s.status() == QSettings::NoError && createPrivateFile(file);
}

bool machineRemove(const QString& app, const QString& name)
{
    if (!QFileInfo::exists(machineSettingsFile()))
        return true;
    if (!createPrivateFile(machineSettingsFile()))
        return false;
    QSettings s(machineSettingsFile(), QSettings::IniFormat);
    s.remove(cleanName(app) + "/" + cleanName(name));
    s.sync();
    return s.status() == QSettings::NoError;
}

bool machineHasApplication(const QString& app)
{
    const QString file = machineSettingsFile();
    if (!QFileInfo::exists(file))
        return false;
    QSettings s(file, QSettings::IniFormat);
    return s.childGroups().contains(cleanName(app));
}

}  // namespace platform::settings

using namespace platform::settings;

QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue)
{
    QSettings s(userSettingsFile(appName), QSettings::IniFormat);
    const QString k = cleanName(section) + "/" + cleanName(key);
    return s.contains(k) ? s.value(k).toString() : defaultValue;
}

void SaveSetting(const QString& appName, const QString& section, const QString& key,
                 const QString& value)
{
    const QString file = userSettingsFile(appName);
    ensureParent(file);
    QSettings s(file, QSettings::IniFormat);
    s.setValue(cleanName(section) + "/" + cleanName(key), value);
    s.sync();
}

void DeleteSetting(const QString& appName, const QString& section, const QString& key)
{
    QSettings s(userSettingsFile(appName), QSettings::IniFormat);
    s.remove(key.isEmpty() ? cleanName(section) : cleanName(section) + "/" + cleanName(key));
    s.sync();
}

QStringList GetAllSettingKeys(const QString& appName, const QString& section)
{
    QSettings s(userSettingsFile(appName), QSettings::IniFormat);
    s.beginGroup(cleanName(section));
    return s.childKeys();
}
