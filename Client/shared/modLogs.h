#pragma once
// Daily log, error log and machine-wide registry values.
#include <QDateTime>
#include <QString>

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
// True when written. An empty value becomes one blank, in the caller's variable too.
bool bRegistryPut(const QString& appName, const QString& valueName, QString& value);

bool bFontExists(const QString& fontName, const QString& device);
QString szStripNull(const QString& text, QString& result);

// Fixed US forms used in logs and stored text.
QString generalDateTime();  // "M/d/yyyy h:mm:ss AP"
QString generalDateTime(const QDateTime& when);
