#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>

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

bool makeFolders(const QString& path, bool narrowExisting, QString* error);

// The folder of a file, made by the rule when missing.
bool ensureParent(const QString& file, QString* error = nullptr)
{
    return makeFolders(QFileInfo(file).absolutePath(), false, error);
}

bool failed(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Whom the rule gives a file or folder to: the group FileGroup names, or none.
struct RuleGroup {
    QString name;
    gid_t gid = gid_t(-1);
    QString problem;  // FileGroup names a group that does not exist
};

RuleGroup ruleGroup()
{
    RuleGroup g;
    g.name = privateFileGroup();
    if (g.name.isEmpty())
        return g;
    if (const struct group* found = ::getgrnam(g.name.toLocal8Bit().constData()))
        g.gid = found->gr_gid;
    else
        g.problem = "The group " + g.name + " named by the setting FileGroup does not exist.";
    return g;
}

// Gives an open file or folder the rule's group and mode. Strict: a group
// that cannot be used fails it, the mode left as it was. Otherwise the entry
// becomes the owner's alone, and the reason is still reported in `error`.
bool applyRule(int fd, const QString& path, bool folder, const RuleGroup& g, bool strict, QString* error)
{
    QString groupProblem = g.problem;
    bool grouped = false;
    if (g.gid != gid_t(-1)) {
        grouped = ::fchown(fd, uid_t(-1), g.gid) == 0;
        if (!grouped)
            groupProblem = path + ": cannot give it to the group " + g.name + ": " + systemError();
    }
    if (strict && !groupProblem.isEmpty())
        return failed(error, groupProblem);
    const mode_t mode = folder ? (grouped ? 0750 : 0700) : (grouped ? 0640 : 0600);
    if (::fchmod(fd, mode) != 0)
        return failed(error, path + ": " + systemError());
    if (!groupProblem.isEmpty() && error)
        *error = groupProblem;
    return true;
}

// Another user's file or folder of the practice is theirs to keep: it is
// never narrowed by this process.
bool ownedByAnother(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid != ::geteuid();
}

bool makeFolders(const QString& path, bool narrowExisting, QString* error)
{
    if (path.isEmpty())
        return failed(error, "No folder was named.");
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    QString probe = folder;
    while (!QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink()) {
        missing.prepend(probe);
        const QString up = QFileInfo(probe).absolutePath();
        if (up == probe)
            break;
        probe = up;
    }
    if (missing.isEmpty() && !QFileInfo(folder).isDir())
        return failed(error, folder + " is not a folder.");
    QStringList ruled = missing;
    if (missing.isEmpty() && narrowExisting && !ownedByAnother(folder))
        ruled << folder;
    const RuleGroup g = ruleGroup();
    QString groupProblem;
    for (const QString& f : ruled) {
        const QByteArray name = QFile::encodeName(f);
        // Made owner-only, then opened to the group: never wider than the rule.
        if (missing.contains(f) && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return failed(error, f + ": " + systemError());
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return failed(error, f + ": " + systemError());
        QString why;
        const bool ok = applyRule(fd, f, true, g, false, &why);
        ::close(fd);
        if (!ok)
            return failed(error, why);
        if (!why.isEmpty())
            groupProblem = why;
    }
    if (!groupProblem.isEmpty() && error)
        *error = groupProblem;
    return true;
}

bool makeFile(const QString& path, bool strict, QString* error)
{
    QString why;
    if (strict && !ensureParent(path, &why) && !QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return failed(error, "Cannot create the folder of " + path + (why.isEmpty() ? QString() : ": " + why));
    if (!strict && QFileInfo::exists(path) && ownedByAnother(path))
        return true;
    const RuleGroup g = ruleGroup();
    if (strict && !g.problem.isEmpty())
        return failed(error, g.problem);
    // O_CREAT with the mode: a new file is never readable by others, not even
    // before the first byte.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(error, path + ": " + systemError());
    const bool ok = applyRule(fd, path, false, g, strict, error);
    ::close(fd);
    return ok;
}
}  // namespace

QString machineSettingsFile()
{
    QString f = qEnvironmentVariable("SCRIVANA_MACHINE_SETTINGS");
    return f.isEmpty() ? configHome() + "/machine.ini" : f;
}

QString machineSettingsProblem() { return machineSettingsProblem(machineSettingsFile()); }

QString machineSettingsProblem(const QString& file)
{
    if (!QFileInfo::exists(file))
        return {};
    const QString cannot = "The machine settings file " + file + " cannot be read: ";
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return cannot + f.errorString() + ".";
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return cannot + f.errorString() + ".";
    // The settings store writes UTF-8 text with every control character
    // escaped; a hand-edited file may hold tabs and carriage returns.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    const bool damaged = utf8.hasError() || std::any_of(text.begin(), text.end(), [](QChar c) {
                             return c.unicode() < 0x20 && c != '\n' && c != '\r' && c != '\t';
                         });
    if (damaged)
        return cannot + "it is damaged (it holds bytes that no settings file holds).";
    QSettings s(file, QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        return cannot + "it is not a settings file.";
    return {};
}

namespace {
QString userDataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share";
    return base + "/scrivana";
}

}  // namespace

QString resolvedPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Made absolute without cleaning: "link/.." is where the link leads, not
    // the folder that holds the link.
    QString whole = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + "/" + path;
    QStringList below;  // the names under `whole` that are not there (yet)
    const auto joined = [&below](const QString& folder) {
        return QDir::cleanPath(below.isEmpty() ? folder : folder + "/" + below.join('/'));
    };
    int links = 0;
    for (;;) {
        const QFileInfo here(whole);
        if (here.exists()) {
            if (const QString real = here.canonicalFilePath(); !real.isEmpty())
                return joined(real);
        }
        // A link that leads nowhere (yet) is followed all the same: what is
        // made through it is made where it leads. Links in a circle are not.
        if (here.isSymLink() && links < 40) {
            ++links;
            whole = here.symLinkTarget();
            continue;
        }
        while (whole.size() > 1 && whole.endsWith('/'))
            whole.chop(1);
        const int cut = whole.lastIndexOf('/');
        if (cut < 0 || whole == "/")
            return joined(whole);
        below.prepend(whole.mid(cut + 1));
        whole = cut == 0 ? QStringLiteral("/") : whole.left(cut);
    }
}

QString partInFolder(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty())
        return {};
    // Compared where they lead: a link to the practice folder (or into it)
    // names the practice folder.
    const QString f = resolvedPath(folder);
    const QString p = resolvedPath(path);
    if (f == "/")
        return {};  // no practice folder is the whole disk
    if (p == f)
        return ".";
    return p.startsWith(f + "/") ? p.mid(f.size() + 1) : QString();
}

QString userLogFolder() { return userDataFolder() + "/logs"; }

QString userCopiesFolder() { return userDataFolder() + "/unsaved"; }

QString userDamagedCopiesFolder() { return userDataFolder() + "/damaged"; }

bool practiceFolderHolds(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QDir d(folder);
    if (!QFileInfo(d.filePath("Database")).isDir())
        return false;
    // An empty workgroup file, or one that cannot be read, is none: no program
    // of the practice writes one, a mishap leaves one.
    QFile workgroup(d.filePath("KZV1.MDW"));
    if (!QFileInfo(workgroup).isFile() || workgroup.size() <= 0 || !workgroup.open(QIODevice::ReadOnly))
        return false;
    char first = 0;
    return workgroup.read(&first, 1) == 1;
}

bool practiceFolderAway(const QString& folder)
{
    return !practiceFolderHolds(folder) && !QFileInfo(QDir(folder).filePath("Database/scrivmain.mdb")).isFile();
}

QString practiceFolderOf(const QString& theDatabase)
{
    const QFileInfo file(QDir::cleanPath(theDatabase));
    const QFileInfo folder(file.absolutePath());
    if (theDatabase.isEmpty() || !file.isAbsolute() ||
        file.fileName().compare("scrivmain.mdb", Qt::CaseInsensitive) != 0 ||
        folder.fileName().compare("Database", Qt::CaseInsensitive) != 0)
        return {};
    return folder.absolutePath();
}

QString workstationDatabase()
{
    QString path = ::GetSetting(QStringLiteral("scrivmain.exe"), QStringLiteral("Startup"),
                                QStringLiteral("THE_DATABASE"))
                       .trimmed();
    if (path.isEmpty() && machineGet(QStringLiteral("Scrivana"), QStringLiteral("THE_DATABASE"), path))
        path = path.trimmed();
    return path;
}

QString shellWord(const QString& value)
{
    static const QRegularExpression plain("^[A-Za-z0-9_@%+=:,./-]+$");
    if (plain.match(value).hasMatch())
        return value;
    static const QRegularExpression option("^--[a-z-]+=");
    if (const QRegularExpressionMatch m = option.match(value); m.hasMatch())
        return m.captured(0) + shellWord(value.mid(m.capturedLength()));
    return "'" + QString(value).replace("'", "'\\''") + "'";
}

QString practiceFolderAwayText(const QString& folder)
{
    return "The practice folder " + QDir::cleanPath(folder) +
           " is not there on this workstation: it does not hold the practice (its Database folder and workgroup "
           "file KZV1.MDW). If it is a network share, the share may not be mounted.";
}

QString practicePathRefusal(const QString& practice, const QString& path)
{
    if (partInFolder(practice, path).isEmpty() || practiceFolderHolds(practice))
        return {};
    return practiceFolderAwayText(practice);
}

QString workstationPathRefusal(const QString& path, const QString& practice)
{
    QStringList folders{practice, practiceFolderOf(workstationDatabase())};
    QString machine;
    if (machineGet(QStringLiteral("Scrivana"), QStringLiteral("THE_DATABASE"), machine))
        folders << practiceFolderOf(machine.trimmed());
    for (const QString& folder : folders)
        if (const QString refusal = practicePathRefusal(folder, path); !folder.isEmpty() && !refusal.isEmpty())
            return refusal;
    return {};
}

bool makePracticeFolder(const QString& practice, const QString& path, QString* error)
{
    const QString part = partInFolder(practice, path);
    if (part.isEmpty())
        return makePrivateFolder(path, error);
    if (!practiceFolderHolds(practice))
        return failed(error, practiceFolderAwayText(practice));
    if (part == ".")
        return true;
    return makePrivateFolder(QDir::cleanPath(QDir(practice).absolutePath()) + "/" + part, error);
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

bool createPrivateFile(const QString& path, QString* error) { return makeFile(path, true, error); }

bool keepPrivate(const QString& path, QString* error) { return makeFile(path, false, error); }

bool makePrivateFolder(const QString& path, QString* error) { return makeFolders(path, true, error); }

bool copyPrivateFile(const QString& from, const QString& to, QString* error)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return failed(error, from + ": " + in.errorString());
    QString why;
    if (!keepPrivate(to, &why))
        return failed(error, why);
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(error, to + ": " + out.errorString());
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return failed(error, from + ": " + in.errorString());
        if (out.write(chunk) != chunk.size())
            return failed(error, to + ": " + out.errorString());
    }
    if (!out.flush())
        return failed(error, to + ": " + out.errorString());
    if (!why.isEmpty() && error)
        *error = why;
    return true;
}

bool writeWholeFile(const QString& path, const QByteArray& bytes, bool privateFile, QString* error)
{
    const QFileInfo target(path);
    QByteArray part;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        part = QFile::encodeName(target.absolutePath() + "/." + target.fileName() + "." +
                                 QString::number(QRandomGenerator::global()->generate(), 36) + ".part");
        // Private: never readable by others, not even before the first byte.
        fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateFile ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return failed(error, path + ": " + systemError());
    }
    if (fd < 0)
        return failed(error, path + ": " + systemError());
    QString why;
    bool ok = !privateFile || applyRule(fd, path, false, ruleGroup(), false, &why);
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += n;
        else
            why = path + ": " + (n < 0 ? systemError() : QString("nothing more could be written"));
    }
    // A file system may say only at its close that the bytes found no room.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = path + ": " + systemError();
    }
    if (ok && ::rename(part.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        why = path + ": " + systemError();
    }
    if (!ok) {
        ::unlink(part.constData());
        return failed(error, why);
    }
    if (!why.isEmpty() && error)
        *error = why;
    return true;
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

QString programDirectory(const QString& fallback)
{
    QString dir = ::GetSetting(QStringLiteral("scrivmain.exe"), QStringLiteral("Startup"),
                               QStringLiteral("PROGRAM_DIRECTORY"));
    if (dir.isEmpty() && (!machineGet(QStringLiteral("Scrivana"), QStringLiteral("PROGRAM_DIRECTORY"), dir) ||
                          dir.trimmed().isEmpty()))
        dir = fallback;
    return dir;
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
    // Private before QSettings writes: its replacement file takes over the mode.
    ensureParent(file);
    keepPrivate(file);
    QSettings s(file, QSettings::IniFormat);
    s.setValue(cleanName(section) + "/" + cleanName(key), value);
    s.sync();
    // The replacement file belongs to the writer's own group: give it back to the installation's.
    keepPrivate(file);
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
