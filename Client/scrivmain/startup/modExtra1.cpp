#include "startup/modExtra1.h"

#include <QTimer>
#include <exception>

#include "Globals.h"
#include "SQLData.h"
#include "editor/DocumentLifecycle.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
#include "cPatient.h"
#include "delivery/RunFolders.h"
#include "startup/cUser.h"
#include "startup/CKZVVars.h"
#include "startup/mainModule.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"

namespace {
bool gCreatingMainWindow = false;
}

QString chooseSpecialtyLibrary(bool* none, bool* failed)
{
    if (none)
        *none = false;
    if (failed)
        *failed = false;
    // Libraries that could not be read (said by the query class) are no
    // word that none is installed, and no choice among them.
    const auto notRead = [failed] {
        if (failed)
            *failed = true;
        return QString();
    };
    platform::db::Connection* cn = gVars ? gVars->Connection().get() : nullptr;
    SQLData rs;
    rs.SQL(cn, "select LibraryName from Lib where libtype=?", 0, 1, {QStringLiteral("template")});
    if (cn && rs.ReadFailed())
        return notRead();
    const long count = rs.State() == 1 ? rs.RecordCount() : 0;
    if (count <= 0) {
        if (none)
            *none = true;
        return QString();
    }
    QString library;
    if (count == 1) {
        library = rs.Data("LibraryName").toString();
    } else {
        SQLData pick;
        pick.SQL(cn, "Select LibraryName from Lib where LibraryName=?", 0, 0,
                 {QStringLiteral("OrthopedistTemplates")});
        if (pick.ReadFailed())
            return notRead();
        if (pick.State() != 1 || pick.Eof())
            pick.SQL(cn, "Select LibraryName from Lib Where libtype=? Order By LibraryName DESC", 0, 0,
                     {QStringLiteral("template")});
        if (pick.ReadFailed())
            return notRead();
        if (pick.State() == 1 && !pick.Eof())
            library = pick.Data("LibraryName").toString();
    }
    return specialtyFromLibraryName(library);
}

bool gChooseLibraryForNewUser(bool* failed)
{
    if (failed)
        *failed = false;
    if (!gCurrentUser)
        return false;
    const QString specialty = gCurrentUser->Specialty();
    if (!(specialty == "NO_VALUE_FOUND" || specialty == "Not configured" || specialty.isEmpty()))
        return true;
    bool none = false;
    const QString chosen = chooseSpecialtyLibrary(&none, failed);
    if (none || (failed && *failed))
        return false;
    gCurrentUser->setSpecialty(chosen);
    gCurrentUser->SaveUser();
    return true;
}

QString gInstalledSpecialty(const QString& specialty)
{
    if (specialty.isEmpty())
        return {};
    platform::db::Connection* cn = gVars ? gVars->Connection().get() : nullptr;
    SQLData rs;
    if (!rs.SQL(cn, "select LibraryName from Lib where libtype=?", 0, 0, {QStringLiteral("template")}))
        return {};
    for (; !rs.Eof(); rs.NextRow()) {
        const QString installed = specialtyFromLibraryName(rs.Data("LibraryName").toString());
        if (!installed.isEmpty() && installed.compare(specialty, Qt::CaseInsensitive) == 0)
            return installed;
    }
    return {};
}

bool gTakeDocumentSpecialty(const QString& specialty)
{
    if (!gCurrentUser || specialty.isEmpty() || specialty == gCurrentUser->Specialty())
        return false;
    const QString installed = gInstalledSpecialty(specialty);
    if (installed.isEmpty()) {
        vLogAdd("gTakeDocumentSpecialty",
                "The document's specialty [" + specialty + "] has no installed template library; the library [" +
                    gCurrentUser->Specialty() + "] stays.",
                4);
        return false;
    }
    if (installed == gCurrentUser->Specialty())
        return false;
    gCurrentUser->setSpecialty(installed);
    return true;
}

void LoadMainWindow()
{
    try {
        if (gMainWindowLoadCount == 0 && !gCreatingMainWindow) {
            gCreatingMainWindow = true;
            bool notRead = false;
            if (gCurrentUser && !gChooseLibraryForNewUser(&notRead)) {
                // Libraries that could not be read were said as such (a busy
                // server, a lost connection), never as none installed.
                if (!notRead)
                    ui::MsgBox("Scrivana requires specialty libraries before it will run properly.  Please install "
                               "a specialty, or the development library, and run the program again.",
                               ui::OKOnly);
                gCreatingMainWindow = false;
                endProgram(1);
                return;
            }
            setHourglass();
            frmEditor* w = new frmEditor();
            gMainWindow = w;
            w->Form_Load();
            if (!gMainWindow) {
                gCreatingMainWindow = false;
                setNormalPointer();
                return;
            }
        }
        if (!gMainWindow) {
            gCreatingMainWindow = false;
            setNormalPointer();
            return;
        }
        const bool placed = gRestoreWindowPlacement(gMainWindow, "frmeditor");
        if (!placed) {
            // The size it comes back to from maximised (or keeps where no
            // window manager maximises it) is whole on the screen too.
            gKeepWindowOnScreen(gMainWindow);
            // Shown maximised at once: maximised just after its first show,
            // the window manager's first placement of it as a normal window
            // could still come in and leave it normal.
            gMainWindow->setWindowState(gMainWindow->windowState() | Qt::WindowMaximized);
        }
        gMainWindow->show();
        gMainWindow->ShowToolbarButtons("tabPatients");
        if (placed)
            gRestoreWindowPlacement(gMainWindow, "frmeditor");
        gCreatingMainWindow = false;
        setNormalPointer();
        gCurrentPatient = std::make_shared<cPatient>();
        gEditPatient = std::make_shared<cPatient>();
        // The copies of patients' letters that a delivery run of a session
        // killed on this workstation left in its working folder.
        vRemoveLeftRunFolders(gSharedDir);
        // What an earlier end that could not ask kept of a document's text is
        // said once the window is up.
        QTimer::singleShot(0, gMainWindow, [] {
            if (gMainWindow)
                gMainWindow->lifecycle()->vTellTextKeptAtEnd();
        });
    } catch (const std::exception& e) {
        gCreatingMainWindow = false;
        const QString what = QString::fromLocal8Bit(e.what());
        vErrorLog("Error in modExtra1.LoadMainWindow: 0:" + what + " on line 0");
        ui::MsgBox("Error while loading the main window: 0:" + what, ui::OKOnly);
        // No program runs on without its window.
        if (gMainWindow) {
            gMainWindow->deleteLater();
            gMainWindow = nullptr;
        }
        endProgram(1);
    }
}
