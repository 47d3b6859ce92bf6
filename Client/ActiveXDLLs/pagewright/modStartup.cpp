#include "modStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "PagewrightGlobals.h"
#include "mainModule_files.h"
#include "modLogs.h"
#include "settings.h"
#include "ui.h"

namespace pagewright {

namespace {
const char* const kSource = "bGetDefaults";

bool requiredValue(const QString& name, QString& value)
{
    return bRequiredRegistryValue(wizardLog(), kSource, name, value);
}
}  // namespace

bool bRegistryGet(const QString& section, const QString& name, QString& value)
{
    return bRegistryGetLogged(wizardLog(), section, name, value);
}

bool bGetDefaults()
{
    QString reason;
    if (wizardLog().init("Pagewright", "QF", reason)) {
        ui::MsgBox("The Scrivana Printer Wizard has not been properly\ninstalled, and will now abort.  Please "
                   "re-run the setup program.\n\n" +
                       reason,
                   ui::OKOnly, "Scrivana Installation Error");
        return true;
    }
    if (requiredValue("THE_DATABASE", gszDatabasePath))
        return true;
    if (requiredValue("PROGRAM_DIRECTORY", gszProgramDir))
        return true;
    gszHelpDir = gszProgramDir;
    if (requiredValue("AttachmentsDirectory", gszAttachmentsDir))
        return true;
    // Never made anew on this computer's own disk for another computer's path.
    if (!bPracticeFolderHere(gszAttachmentsDir, gszDatabasePath)) {
        // In a practice folder that is away it is never made anew: the folder is said.
        const QString away = platform::settings::practicePathRefusal(
            platform::settings::practiceFolderOf(gszDatabasePath), gszAttachmentsDir);
        wizardLog().add(kSource, away.isEmpty() ? "Unable to create attachments directory: " + gszAttachmentsDir : away,
                        1);
        return true;
    }
    // The patients' attachments are the practice's alone.
    platform::settings::makePrivateFolder(gszAttachmentsDir);
    gszWorkgroupFile = workgroupFileFor(gszDatabasePath);
    // A practice folder that holds nothing of the practice (a share that is
    // not mounted) is said as that, whatever of the practice it lacks.
    if (const QString practice = platform::settings::practiceFolderOf(gszDatabasePath);
        !practice.isEmpty() && platform::settings::practiceFolderAway(practice)) {
        wizardLog().add(kSource, platform::settings::practiceFolderAwayText(practice), 1);
        return true;
    }
    if (!QFileInfo::exists(gszWorkgroupFile)) {
        ui::MsgBox("Can't find System Security file. Exiting initialization.", ui::OKOnly, kWizardTitle);
        return true;
    }
    // Optional: only noted in the log.
    QString last;
    if (platform::settings::machineGet("Scrivana", "LastUserLogin", last))
        wizardLog().add(kSource, "Registry entry for LastUserLogin: [" + last + "]", 5);
    else
        wizardLog().add(kSource, "Missing registry entry: [LastUserLogin], continuing...", 4);
    return false;
}

bool bOpenConnection()
{
    // The host's own connection, shared: the wizard logs on as nobody else.
    if (gConnection && gConnection->isOpen())
        return true;
    const QString why = gConnection ? gConnection->lastError() : QString();
    ui::MsgBox("Error: " + (why.isEmpty() ? QString("The database connection is not open.") : why), ui::OKOnly,
               kWizardTitle);
    return false;
}

void vLogClose() { wizardLog().close(); }

QString szGetDocTypeName(long docType)
{
    switch (docType) {
    case 1: return "Exam";
    case 2: return "Correspondence";
    case 3: return "Prescription";
    case 4: return "Attachment";
    default: return {};
    }
}

QString szStandardDescription(long docType, const QString& source)
{
    if (docType < 1 || docType > 3) {
        wizardLog().add(source, "Invalid document type: [" + QString::number(docType) + "]", 2);
        return {};
    }
    return szGetDocTypeName(docType) + " - Standard";
}

}  // namespace pagewright

namespace pagewright {
bool wizardLogIsOpen() { return wizardLog().isOpen(); }
}  // namespace pagewright
