#include "modLogs.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <memory>

#include "AppInfo.h"
#include "settings.h"
#include "ui.h"

namespace {
// The leading number of a text, as a numeric conversion reads it ("3.5x" gives 3.5, "x" gives 0).
double leadingNumber(const QString& text)
{
    static const QRegularExpression re(R"(^\s*([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?))");
    const auto m = re.match(text);
    return m.hasMatch() ? QLocale::c().toDouble(m.captured(1)) : 0.0;
}
}  // namespace

QString generalDateTime() { return generalDateTime(QDateTime::currentDateTime()); }

QString generalDateTime(const QDateTime& when) { return QLocale::c().toString(when, "M/d/yyyy h:mm:ss AP"); }

DailyLog::DailyLog() = default;
DailyLog::~DailyLog() = default;

DailyLog& programLog()
{
    static DailyLog d;
    return d;
}

bool logIsOpen() { return programLog().isOpen(); }
int logLevel() { return programLog().level(); }
QString logFilePath() { return programLog().filePath(); }
void vLogClose() { programLog().close(); }
bool bLogInit(const QString& appName, const QString& prefix, QString& reason)
{
    return programLog().init(appName, prefix, reason);
}
void vLogWrite(const QString& line, bool stamped) { programLog().write(line, stamped); }
void vLogAdd(const QString& source, const QString& message, long level) { programLog().add(source, message, level); }

QString DailyLog::filePath() const { return mFile ? mFile->fileName() : QString(); }

void DailyLog::close()
{
    mOpen = false;
    mFile.reset();
}

bool DailyLog::init(const QString& appName, const QString& prefix, QString& reason)
{
    mOpen = false;
    mLevel = 0;
    mFile.reset();
    // A settings file that cannot be read is said as that, not as values it lacks.
    if (const QString problem = platform::settings::machineSettingsProblem(); !problem.isEmpty()) {
        reason = problem;
        return true;
    }
    QString value;
    // Read through this log, which is closed here: a component's missing log
    // settings must not be reported in the host program's log (with a box).
    if (bRegistryGetLogged(*this, appName, "LogLevel", value)) {
        reason = "                      Missing [LogLevel] registry entry.";
        return true;
    }
    // Halves go to the even number, as the conversion always did.
    mLevel = static_cast<int>(std::nearbyint(leadingNumber(value)));
    if (bRegistryGetLogged(*this, appName, "LogFileDirectory", mFolder)) {
        reason = "                   Missing [LogFileDirectory] registry entry.";
        return true;
    }
    const QString fileName = prefix + QLocale::c().toString(QDate::currentDate(), "yyMMdd") + ".LOG";
    // A log folder in the practice folder is made and written only while that
    // folder holds the practice: an empty mount point is the workstation's own disk.
    reason = platform::settings::workstationPathRefusal(mFolder);
    if (!reason.isEmpty())
        reason = "The log folder " + mFolder + " is not made: " + reason.chopped(reason.endsWith('.') ? 1 : 0);
    else if (openIn(mFolder, fileName, false, reason))
        return false;
    // The folder the settings name may be another computer's (settings
    // copied to a workstation) or one this user cannot write: the log is kept
    // in the user's own folder, and says so first.
    const QString configured = mFolder;
    const QString own = platform::settings::userLogFolder();
    QString ownReason;
    if (own.isEmpty() || QDir::cleanPath(own) == QDir::cleanPath(configured) || !openIn(own, fileName, true, ownReason)) {
        mFolder = configured;
        return true;
    }
    mFolder = own;
    const QString where = reason.startsWith("Unable to open") ? " in " + configured : QString();
    write("bLogInit: " + reason + where + "; this log is kept in " + own + " instead.", true);
    reason.clear();
    return false;
}

bool DailyLog::openIn(const QString& folder, const QString& fileName, bool makeParents, QString& reason)
{
    if (!QFileInfo(folder).isDir()) {
        if (makeParents)
            platform::settings::makePrivateFolder(folder);
        else
            QDir().mkdir(folder);
    }
    if (!QFileInfo(folder).isDir()) {
        reason = "Unable to create log directory: " + folder;
        return false;
    }
    // The logs may name patients: the folder and its files are the practice's alone.
    platform::settings::makePrivateFolder(folder);
    auto f = std::make_unique<QFile>(QDir(folder).filePath(fileName));
    platform::settings::keepPrivate(f->fileName());
    if (!f->open(QIODevice::Append)) {
        reason = "Unable to open log file: " + fileName;
        return false;
    }
    mFile = std::move(f);
    reason.clear();
    mOpen = true;
    return true;
}

void DailyLog::write(const QString& line, bool stamped)
{
    if (!mFile)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString text = stamped ? QLocale::c().toString(now, "yyMMdd") + " " +
                                       QLocale::c().toString(now, "HH:mm:ss") + " " + line
                                 : line;
    const QByteArray bytes = (text + "\r\n").toUtf8();
    if (mFile->write(bytes) != bytes.size() || !mFile->flush()) {
        const QString why = mFile->errorString();
        mFile.reset();
        mOpen = false;
        ui::MsgBox("failure writing to log file: " + why, ui::Critical, "vLogWrite");
    }
}

void DailyLog::add(const QString& source, const QString& message, long level)
{
    if (!mOpen)
        return;
    const QString line = source + ": " + message;
    switch (level) {
    case 1:
        if (mLevel >= 1)
            write(line, true);
        ui::MsgBox(message, ui::Critical, source);
        break;
    case 2:
        if (mLevel >= 2)
            write(line, true);
        ui::MsgBox(message, ui::OKOnly, source);
        break;
    case 3:
    case 4:
    case 5:
        if (mLevel >= level)
            write(line, true);
        break;
    default:
        ui::MsgBox(source + ": " + message, ui::OKOnly, "Invalid Message Log Level!");
        break;
    }
}

void vErrorLog(const QString& text)
{
    QString who = appinfo::currentUserName();
    if (who.isEmpty())
        who = "Before Login";
    const QString line = "User " + who + " " + generalDateTime() + " " + text + "\r\n";
    QFile f(appinfo::errorLogPath());
    // The lines may carry patient text.
    platform::settings::keepPrivate(f.fileName());
    if (!f.open(QIODevice::Append) || f.write(line.toUtf8()) < 0) {
        ui::MsgBox("Error writing to Error Log File! \nThis Error - " + QString::number(static_cast<int>(f.error())) +
                       " " + f.errorString(),
                   ui::OKOnly);
    }
}

bool bRegistryGet(const QString& appName, const QString& valueName, QString& value)
{
    if (!platform::settings::machineHasApplication(appName)) {
        vLogAdd("bRegistryGet", "unable to open the registry...", 2);
        return true;
    }
    QString v;
    // Values longer than the reading buffer count as missing.
    if (!platform::settings::machineGet(appName, valueName, v) || v.toLocal8Bit().size() >= 2000) {
        vLogAdd("bRegistryGet", "unable to read the registry...", 2);
        return true;
    }
    QString stripped;
    szStripNull(v, stripped);
    value = stripped;
    return false;
}

bool bRegistryPut(const QString& appName, const QString& valueName, QString& value)
{
    if (value.isEmpty())
        value = " ";
    return platform::settings::machinePut(appName, valueName, value);
}

bool bFontExists(const QString& fontName, const QString& device)
{
    // Printers here draw with the same font set as the screen.
    Q_UNUSED(device);
    for (const QString& family : QFontDatabase::families())
        if (family.compare(fontName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool bFontStoodInFor(const QString& fontName)
{
    if (fontName.trimmed().isEmpty())
        return false;
    const QString resolved = QFontInfo(QFont(fontName)).family();
    // What the font system gives a family it has never heard of.
    const QString fallback = QFontInfo(QFont(fontName + QStringLiteral(" No Such Face"))).family();
    return !resolved.isEmpty() && resolved.compare(fallback, Qt::CaseInsensitive) != 0;
}

QString szStripNull(const QString& text, QString& result)
{
    const int nul = text.indexOf(QChar(0));
    result = nul < 0 ? text : text.left(nul);
    return result;
}

bool bRegistryGetLogged(DailyLog& log, const QString& appName, const QString& valueName, QString& value)
{
    if (!platform::settings::machineHasApplication(appName)) {
        log.add("bRegistryGet", "unable to open the registry...", 2);
        return true;
    }
    QString v;
    if (!platform::settings::machineGet(appName, valueName, v)) {
        log.add("bRegistryGet", "unable to read the registry...", 2);
        return true;
    }
    QString stripped;
    value = szStripNull(v, stripped);
    return false;
}

bool bRequiredRegistryValue(DailyLog& log, const QString& source, const QString& valueName, QString& value)
{
    if (bRegistryGetLogged(log, "Scrivana", valueName, value)) {
        log.add(source, "Missing registry entry: [" + valueName + "], aborting...", 1);
        return true;
    }
    log.add(source, "Registry entry for " + valueName + ": [" + value + "]", 5);
    return false;
}
