#pragma once
// Process-wide values of the print-settings wizard, pagewright. The wizard
// works on the connection its host hands it and keeps a daily log of its own,
// so the host's log stays open beside it.
#include <QString>
#include <memory>

#include "Connection.h"

class DailyLog;

namespace pagewright {

// The library's title: the caption of its own boxes.
extern const char* const kWizardTitle;

// The user whose letterhead is edited (set by Wizard::setUserName).
extern QString gszLetterheadUser;
// Where the help pages are looked for: PROGRAM_DIRECTORY, then the host's ProgDir.
extern QString gszHelpDir;
// Stored by Wizard::setSharedDir; nothing reads it.
extern QString gszSharedDir;
// Read by bGetDefaults from the machine-wide section "Scrivana".
extern QString gszDatabasePath;
extern QString gszProgramDir;
extern QString gszAttachmentsDir;
extern QString gszWorkgroupFile;
// The connection of every statement of the wizard and its editors.
extern platform::db::ConnectionPtr gConnection;
// Set while a form fills its own controls: list and alignment handlers then do nothing.
extern bool gSystemAction;

// The wizard's own daily log ("Pagewright", "QF").
DailyLog& wizardLog();

// Forgets every value above and closes the log. The window's closing calls it:
// the host's connection is the host's, and is not held past the wizard (a
// connection left here would end only after Qt's database registry is gone).
void releaseWizardValues();

}  // namespace pagewright
