#pragma once
// Daily log, error log and machine-wide registry values.
#include <QDateTime>
#include <QString>
#include <memory>

class QFile;

// One daily log: its file, level, folder and open state. The free procedures
// below work on the program's own log; a library hosted in a program (the
// attachment manager) keeps another one of its own.
class DailyLog {
public:
    DailyLog();
    ~DailyLog();
    DailyLog(const DailyLog&) = delete;
    DailyLog& operator=(const DailyLog&) = delete;

    // Reads LogLevel and LogFileDirectory of appName and opens prefix + YYMMDD + ".LOG"
    // there, or, when that folder cannot be made or written, in the user's
    // own log folder (platform::settings::userLogFolder()), whose first line
    // then says why. True when that failed; reason then says why (a machine
    // settings file that cannot be read is said as such).
    bool init(const QString& appName, const QString& prefix, QString& reason);
    // level 1 and 2 are also shown in message boxes (titled source) while the log is open.
    void add(const QString& source, const QString& message, long level);
    void write(const QString& line, bool stamped);
    void close();
    bool isOpen() const { return mOpen; }
    int level() const { return mLevel; }
    QString folder() const { return mFolder; }
    QString filePath() const;

private:
    // Opens the day's file in the folder (made one level, or with the folders
    // above it); false with the reason when it cannot.
    bool openIn(const QString& folder, const QString& fileName, bool makeParents, QString& reason);
    bool mOpen = false;
    int mLevel = 0;
    QString mFolder;
    std::unique_ptr<QFile> mFile;
};

// The program's daily log.
DailyLog& programLog();

// level 1 and 2 are also shown in message boxes while the log is open.
void vLogAdd(const QString& source, const QString& message, long level);
// True when opening the log failed; reason then says why.
bool bLogInit(const QString& appName, const QString& prefix, QString& reason);
void vLogWrite(const QString& line, bool stamped);
bool logIsOpen();
int logLevel();
QString logFilePath();
// Closes the daily log (tests and the end of a process).
void vLogClose();

// Appends "User <name> <date time> <text>" to ERR.txt.
void vErrorLog(const QString& text);

// False when the value was read, True when not.
bool bRegistryGet(const QString& appName, const QString& valueName, QString& value);
// bRegistryGet for a component with a log of its own: a missing section or
// value is written to that log at level 2. False when the value was read.
bool bRegistryGetLogged(DailyLog& log, const QString& appName, const QString& valueName, QString& value);
// A value a component cannot start without: its value is logged at level 5
// under source, its absence at level 1. False when the value was read.
bool bRequiredRegistryValue(DailyLog& log, const QString& source, const QString& valueName, QString& value);
// True when written. An empty value becomes one blank, in the caller's variable too.
bool bRegistryPut(const QString& appName, const QString& valueName, QString& value);

bool bFontExists(const QString& fontName, const QString& device);
// True when the font system draws the family with an installed face of its
// own choosing rather than its fallback for unknown names (on Linux fontconfig
// gives "Courier" a metric-compatible monospace face).
bool bFontStoodInFor(const QString& fontName);
QString szStripNull(const QString& text, QString& result);

// Fixed US forms used in logs and stored text.
QString generalDateTime();  // "M/d/yyyy h:mm:ss AP"
QString generalDateTime(const QDateTime& when);
