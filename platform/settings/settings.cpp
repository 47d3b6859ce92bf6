#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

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
    if (!ensureParent(file))
        return false;
    QSettings s(file, QSettings::IniFormat);
    s.setValue(cleanName(app) + "/" + cleanName(name), value);
    s.sync();
    return s.status() == QSettings::NoError;
}

bool machineRemove(const QString& app, const QString& name)
{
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
