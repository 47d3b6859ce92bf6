#pragma once
// Start-up defaults, log-on, the connection and the manager's log.
#include <QString>

#include "mainModule_files.h"

namespace vault {

// True when start-up must not go on (the reason has been shown).
bool bGetDefaults();
// True when the log-on failed.
bool bLogOn(const QString& user, const QString& password);
// The attachments folder there (made only in the practice folder), and the
// practice's alone; False when it is not there.
bool bAttachmentsFolderReady();
// After the log-on: the practice's folders in the machine settings follow
// the practice folder of THE_DATABASE, the manager's log goes on there when
// its folder moved, and an attachments folder that is not there is said.
void vFollowPracticeFolder();
// What the manager says of a practice folder that is away (the log-on's
// words): no attachment can be filed or opened until it is there again.
QString szPracticeFolderAwayText(const QString& practice);
// True, after its box (szPracticeFolderAwayText), when no attachment can be
// filed now: the practice folder of THE_DATABASE is away while it holds the
// attachments folder or the database the manager writes.
bool bFilingRefused();
// True when the connection is open.
bool bOpenConnection();
void vCloseConnection();
// The manager's own log (the program's log has a procedure of the same name).
void vLogClose();
// A level-2 line of the manager's log, with an empty source.
void vLog(const QString& message);

// A machine-wide value of section; False when read (failures go to the manager's log).
bool bVaultRegistryGet(const QString& section, const QString& name, QString& value);

}  // namespace vault
