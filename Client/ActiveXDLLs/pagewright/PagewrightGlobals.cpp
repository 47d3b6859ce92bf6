/*
 * Holds the values the wizard shares and its log, and resets them together so that nothing carries
 * over after closing.
 */
#include "PagewrightGlobals.h"

#include "modLogs.h"

namespace pagewright {

const char* const kWizardTitle = "Pagewright";

QString gszLetterheadUser;
QString gszHelpDir;
QString gszSharedDir;
QString gszDatabasePath;
QString gszProgramDir;
QString gszAttachmentsDir;
QString gszWorkgroupFile;
platform::db::ConnectionPtr gConnection;
bool gSystemAction = false;

// Built on the first call, so it does not depend on the initialisation order of other globals.
DailyLog& wizardLog()
{
    static DailyLog log;
    return log;
}

void releaseWizardValues()
{
    gConnection.reset();
    gszLetterheadUser.clear();
    gszHelpDir.clear();
    gszSharedDir.clear();
    gszDatabasePath.clear();
    gszProgramDir.clear();
    gszAttachmentsDir.clear();
    gszWorkgroupFile.clear();
    gSystemAction = false;
    wizardLog().close();
}

}  // namespace pagewright
