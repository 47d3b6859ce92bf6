#include "modLogs.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <memory>

#include "AppInfo.h"
#include "settings.h"
#include "ui.h"

namespace {
struct DailyLog {
    bool open = false;
    int level = 0;
    QString folder;
    std::unique_ptr<QFile> file;
};

DailyLog& dailyLog()
{
    static DailyLog d;
    return d;
}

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

bool logIsOpen() { return dailyLog().open; }
int logLevel() { return dailyLog().level; }
QString logFilePath() { return dailyLog().file ? dailyLog().file->fileName() : QString(); }

void vLogClose()
{
    DailyLog& d = dailyLog();
    d.open = false;
    d.file.reset();
}

bool bLogInit(const QString& appName, const QString& prefix, QString& reason)
{
    DailyLog& d = dailyLog();
    d.open = false;
    d.level = 0;
    d.file.reset();
    QString value;
    if (bRegistryGet(appName, "LogLevel", value)) {
        reason = "                      Missing [LogLevel] registry entry.";
        return true;
    }
    // Halves go to the even number, as the conversion always did.
    d.level = static_cast<int>(std::nearbyint(leadingNumber(value)));
    if (bRegistryGet(appName, "LogFileDirectory", d.folder)) {
        reason = "                   Missing [LogFileDirectory] registry entry.";
        return true;
    }
    if (!QFileInfo(d.folder).isDir())
        QDir().mkdir(d.folder);
    if (!QFileInfo(d.folder).isDir()) {
        reason = "Unable to create log directory: " + d.folder;
        return true;
    }
    const QString fileName = prefix + QLocale::c().toString(QDate::currentDate(), "yyMMdd") + ".LOG";
    auto f = std::make_unique<QFile>(QDir(d.folder).filePath(fileName));
    if (!f->open(QIODevice::Append)) {
        reason = "Unable to open log file: " + fileName;
        return true;
    }
    d.file = std::move(f);
    reason.clear();
    d.open = true;
    return false;
}

void vLogWrite(const QString& line, bool stamped)
{
    DailyLog& d = dailyLog();
    if (!d.file)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString text = stamped ? QLocale::c().toString(now, "yyMMdd") + " " +
                                       QLocale::c().toString(now, "HH:mm:ss") + " " + line
                                 : line;
    const QByteArray bytes = (text + "\r\n").toUtf8();
    if (d.file->write(bytes) != bytes.size() || !d.file->flush()) {
        const QString why = d.file->errorString();
        d.file.reset();
        d.open = false;
        ui::MsgBox("failure writing to log file: " + why, ui::Critical, "vLogWrite");
    }
}

void vLogAdd(const QString& source, const QString& message, long level)
{
    DailyLog& d = dailyLog();
    if (!d.open)
        return;
    const QString line = source + ": " + message;
    switch (level) {
    case 1:
        if (d.level >= 1)
            vLogWrite(line, true);
        ui::MsgBox(message, ui::Critical, source);
        break;
    case 2:
        if (d.level >= 2)
            vLogWrite(line, true);
        ui::MsgBox(message, ui::OKOnly, source);
        break;
    case 3:
    case 4:
    case 5:
        if (d.level >= level)
            vLogWrite(line, true);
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

QString szStripNull(const QString& text, QString& result)
{
    const int nul = text.indexOf(QChar(0));
    result = nul < 0 ? text : text.left(nul);
    return result;
}
