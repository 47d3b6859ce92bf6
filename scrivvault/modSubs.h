#pragma once
// Small procedures of the attachment manager: new file names, size texts,
// extensions, the character filter, the workstation's name and the registry test.
#include <QString>
#include <QVariant>

namespace platform::db {
class Connection;
}

namespace vault {

// The next free name prefix-YYYYMMDD-NNN (no extension) for today: above every
// counter of today's files in folder and of today's names held by attachment
// rows (on cn, when given). 0 with the name; -1 and an empty name when all 999
// counters of the day are taken.
short szNewAttachmentFileName(const QString& prefix, const QString& folder, QString& name,
                              platform::db::Connection* cn = nullptr);
// The counter a name holds after stem (the digits at the start of its next three characters).
int attachmentCounter(const QString& name, const QString& stem);
// prefix-YYYYMMDD- for today.
QString attachmentStem(const QString& prefix);
QString attachmentName(const QString& stem, int counter);

// "1023 Bytes", "1.5 KB", "9.7656 KB"; "0 Bytes" when the length cannot be read.
QString szFileSizeText(const QVariant& path);
// The text after the last point, unless a folder separator follows it; empty otherwise.
QString szGetExtension(const QVariant& fileName);
// Keeps blank, ( ) * + , - . digits : A-Z \ a-z.
QString szFilterChars(const QVariant& text);
// The host name's first label, filtered, cut to 15 characters and blank-padded to 15.
void szGetWorkstationName(QString& name);
QString workstationNameFor(const QString& hostName);
// True when the machine-wide key cannot be opened (logged at level 2).
bool bRegistryKey(const QString& key, const QString& subPath);

}  // namespace vault
