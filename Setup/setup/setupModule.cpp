/*
 * Runs one install from the list file to the exit code and keeps the installer's log. Main fills
 * the process-wide values before its first log line, because vLogMessage asks logFolder for its
 * place at each call and logFolder reads them. It then finds and reads the list, checks the names,
 * the version and the practice folder, and only after that lets the progress window do the
 * install. A start that cannot go on is logged, said in a box and given a code other than 0; a
 * cancelled one gets no failure box.
 */
#include "setupModule.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "SetupList.h"
#include "fileversion.h"
#include "frmInstallLibrary.h"
#include "frmLibDirectory.h"
#include "settings.h"
#include "ui.h"

bool gDebugging = false;
QString gLibraryFolder;
QString gProgramDir;

namespace {
// The size test keeps a lone "/" whole, while "/srv/lib//" becomes "/srv/lib". An empty name stays
// empty.
QString withoutTrailingSlash(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith('/') || folder.endsWith('\\')))
        folder.chop(1);
    return folder;
}

QString installerVersion()
{
    const fileversion::ProgramVersion v = fileversion::programVersion();
    return QString::number(v.major) + "." + QString::number(v.minor) + "." + QString::number(v.revision);
}

void logStartFailure(const QString& specialty, long number, const QString& description)
{
    vLogMessage("Error updating library " + specialty + ": " + QString::number(number) + " " + description);
}

// Every failure is also said on screen: the log alone is found by no one who
// started the installer from a desktop or a terminal.
void sayFailure(const QString& text, int icon = ui::Critical)
{
    // logFolder is asked when the box comes up, so the path is the one in force at that moment,
    // which a list chosen in debugging mode may have moved.
    ui::MsgBox(text + "\r\n\r\nThe installer's log is " + QDir::toNativeSeparators(logFolder() + "/dblog.txt") +
                   ".",
               ui::OKOnly + icon);
}
}  // namespace

QString generalDateTime()
{
    // The C locale keeps AM and PM in English on a workstation set to another language.
    return QLocale::c().toString(QDateTime::currentDateTime(), "M/d/yyyy h:mm:ss AP");
}

QString logFolder()
{
    // gLibraryFolder is empty until a list is chosen, so the first lines of a debugging start go
    // to the program folder and later ones beside the list.
    if (gDebugging && !gLibraryFolder.isEmpty())
        return withoutTrailingSlash(gLibraryFolder);
    // A program folder in a practice folder that is away (a share's empty
    // mount point) takes no log: the user's own log folder does.
    if (!platform::settings::workstationPathRefusal(gProgramDir).isEmpty()) {
        platform::settings::makePrivateFolder(platform::settings::userLogFolder());
        return platform::settings::userLogFolder();
    }
    return withoutTrailingSlash(gProgramDir);
}

void vLogMessage(const QString& text)
{
    const QString folder = logFolder();
    // The folder is not made here: a line with nowhere to go is shown in a box instead.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        ui::MsgBox("Unable to find path " + folder + "\\ for logging.\r\n\r\nMessage is: \r\n\r\n" + text, ui::OKOnly);
        return;
    }
    QFile f(folder + "/dblog.txt");
    if (!platform::settings::keepPrivate(f.fileName()) || !f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // The file is not opened in text mode, so the line break is written out. A text that itself
    // ends in "\r\n" leaves an empty line after it.
    f.write((generalDateTime() + " " + text + "\r\n").toUtf8());
}

// Main sets the other two values anew but touches gLibraryFolder only when a file is chosen, so a
// later start in the same process would otherwise find the earlier folder.
void resetInstallerState()
{
    gDebugging = false;
    gLibraryFolder.clear();
    gProgramDir.clear();
}

int Main()
{
    // The comparison is exact: "true" or "1" leaves debugging off.
    gDebugging = qEnvironmentVariable("Debugging") == "True";
    gProgramDir = platform::settings::programDirectory(QCoreApplication::applicationDirPath());
    vLogMessage("Library Installer Version " + installerVersion());
    vLogMessage(QString("Debugging mode is set to [") + (gDebugging ? "True" : "False") + "]");

    const QString currentDir = QDir::currentPath();
    QString listFile;
    if (gDebugging) {
        const int answer = ui::MsgBox(
            "The Library Installer is being run with Debugging \r\nturned on.  To proceed as the Library Installer "
            "normally \r\nclick Yes.",
            ui::YesNoCancel + ui::Information, "Debugging Mode Active");
        if (answer == ui::Yes) {
            listFile = setuplist::findSetupList(currentDir);
            vLogMessage("Debug mode manually aborted by user.");
            gDebugging = false;
        } else if (answer == ui::No) {
            frmLibDirectory dialog;
            listFile = dialog.GetLibPath();
            // The folder of the chosen file, whatever the file is called.
            if (!listFile.isEmpty())
                gLibraryFolder = QFileInfo(listFile).absolutePath() + "/";
        } else {
            // Reached by Cancel and by any other answer that is neither Yes nor No, before a
            // window exists.
            vLogMessage("Library Installer terminated by user");
            return ExitCancelled;
        }
    } else {
        listFile = setuplist::findSetupList(currentDir);
    }

    if (listFile.isEmpty() || !QFileInfo(listFile).isFile()) {
        vLogMessage("Error installing Library: SETUP.LST not found.");
        // gDebugging is still true here only after the answer No, since Yes has cleared it; that
        // tells a missing choice from a failed search.
        sayFailure(gDebugging ? QString("No library was installed: no list file was chosen.")
                              : "No library was installed: the list file SETUP.LST was not found in " +
                                    QDir::toNativeSeparators(currentDir) +
                                    ". Start the installer in the library's delivery folder.");
        return ExitNothingToInstall;
    }

    setuplist::LibraryList list;
    setuplist::ReadError readError;
    if (!setuplist::readSetupList(listFile, list, readError)) {
        // The specialty is filled as far as reading got, so a list that ends too early can still
        // be named in the line.
        logStartFailure(list.specialty, readError.number, readError.description);
        sayFailure("No library was installed: the list file " + QDir::toNativeSeparators(listFile) +
                   " cannot be read (" + QString::number(readError.number) + " " + readError.description + ").");
        return ExitNothingToInstall;
    }
    // The stub names the library database here and the library's folder under
    // the shared Database folder: it must not lead anywhere else.
    QString why;
    // The second check runs only when the first one passes, so why holds the reason of the check
    // that refused.
    if (!setuplist::isPlainStubName(list.stubName, &why) || !setuplist::isPlainSpecialtyName(list.specialty, &why)) {
        vLogMessage("Error installing Library: " + why + " (" + QDir::toNativeSeparators(listFile) +
                    "). Nothing was installed.");
        sayFailure("No library was installed: " + why + " (" + QDir::toNativeSeparators(listFile) + ").");
        return ExitNothingToInstall;
    }

    frmInstallLibrary form;
    // The window is painted now because no event loop is running yet and DoUpdate is about to keep
    // this thread busy.
    form.show();
    form.repaint();
    QCoreApplication::processEvents();

    // The practice the workstation uses: before its first log-on, the one its machine settings name.
    const QString destDb = platform::settings::workstationDatabase();

    float version = 0;
    if (!setuplist::parseVersion(list.versionText, version)) {
        logStartFailure(list.specialty, 13, "Type mismatch");
        // The window is already up at this point, so it has to be closed before the box appears.
        form.unload();
        sayFailure("No library was installed: the version \"" + list.versionText + "\" in the list file " +
                   QDir::toNativeSeparators(listFile) + " is not a number.");
        return ExitNothingToInstall;
    }

    // A practice folder that is not there (a share not mounted) is said as
    // every program says it, before anything opens or makes a file there.
    if (const QString practice = platform::settings::practiceFolderOf(destDb);
        !practice.isEmpty() && platform::settings::practiceFolderAway(practice)) {
        const QString away = platform::settings::practiceFolderAwayText(practice);
        vLogMessage("Error installing Library " + list.specialty + ": " + away + " Nothing was installed.");
        form.unload();
        sayFailure("The library " + list.specialty + " was not installed: " + away, ui::Exclamation);
        return ExitInstallFailed;
    }

    const bool ok = form.DoUpdate(gProgramDir, list.specialty, version, list.stubName, list.industry, destDb);
    if (!ok) {
        vLogMessage("Errors reported installing library " + list.specialty + ".\r\n");
        // The form object outlives its closed window, so its last failure can still be read after
        // DoUpdate. The fallback text covers a failure that reported nothing.
        sayFailure("The library " + list.specialty + " was not installed:\r\n\r\n" +
                   (form.lastFailure().isEmpty() ? QString("the install did not run to its end.")
                                                 : form.lastFailure()));
        return ExitInstallFailed;
    }
    if (form.errorsReported() > 0) {
        sayFailure("The library " + list.specialty + " was installed, but errors were reported:\r\n\r\n" +
                       form.lastFailure(),
                   ui::Exclamation);
        return ExitInstalledWithErrors;
    }
    return ExitInstalled;
}
