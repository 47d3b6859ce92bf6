/*
 * Passes help requests on to the help module and swallows exceptions, so a failing help window
 * does not disturb the caller.
 */
#include "modHelp.h"

#include <QDir>
#include <QFileInfo>

#include "help.h"
#include "ui.h"

void vShowHelp(long context, bool wait)
{
    try {
        if (!help::helpAvailable()) {
            // Name what we looked for, as the user would pass it on to support.
            const QFileInfo folder(help::helpFolder());
            // A folder "/opt/app/help" is reported as "help" in "/opt/app", with the platform's
            // separators.
            ui::MsgBox("Unable to locate help file.  Expecting " + folder.fileName() + " in " +
                           QDir::toNativeSeparators(folder.path()),
                       ui::OKOnly, "Missing Help File");
            return;
        }
        help::showHelp(context, wait);
    } catch (...) {
    }
}

void vShowHelpIndex()
{
    vShowHelp(-1, false);
}

void vShowHelpContents()
{
    vShowHelp(-2, false);
}

void vCloseHelp()
{
    try {
        help::closeHelp();
    } catch (...) {
    }
}
