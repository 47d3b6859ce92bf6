// The installer's progress window in each state the installation shows it:
// no control outside its parent, none over another, no caption cut. The
// window has one size only.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "GeometryAtSizes.h"
#include "frmInstallLibrary.h"
#include "settings.h"
#include "setupModule.h"
#include "ui.h"

// Calls the form's slots directly, with no install behind them, so each state can be reached
// without a library database.
TEST(InstallerGeometry, TheProgressWindowIsLaidOutSoundInEachState)
{
    QTemporaryDir tmp;
    qputenv("SCRIVANA_USER_SETTINGS", tmp.filePath("user").toUtf8());
    qputenv("SCRIVANA_MACHINE_SETTINGS", tmp.filePath("machine.ini").toUtf8());
    resetInstallerState();
    // The slots write to the log, and this sends their lines into the temporary folder.
    gProgramDir = tmp.path();
    ui::setScriptedAnswers({});
    // The long path gives the message label far more text than an ordinary message does, which is
    // where a caption would be cut.
    const QString database = tmp.filePath("a practice folder with a long name/Database/Library/FamilyPractice.mdb");
    const struct {
        const char* state;
        std::function<void(frmInstallLibrary&)> act;
    } states[] = {
        {"at first show", [](frmInstallLibrary&) {}},
        {"the first message",
         [&](frmInstallLibrary& f) { f.mUpdate_SendMessage("Creating library database file at (" + database + ")"); }},
        {"two messages",
         [](frmInstallLibrary& f) {
             f.mUpdate_SendMessage("Begin Install FamilyPractice library");
             f.mUpdate_SendMessage("Resolved 1,204 collisions FamilyPractice ExamTemplateElements");
         }},
        {"a failure",
         [](frmInstallLibrary& f) {
             f.mUpdate_SystemException("Data for table ExamTemplateElements, copy failed: the library database "
                                       "could not be read.");
         }},
        {"finished", [](frmInstallLibrary& f) { f.mUpdate_OnFinishLibraryUpdate(); }},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        // A new form for each state keeps the previous message of one state out of the next.
        frmInstallLibrary form;
        form.show();
        // The layout is measured only once the window is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        s.act(form);
        expectGeometrySoundAtItsSizes(&form);
    }
    // The temporary folder goes away with this test, so later tests must not find settings that
    // point into it.
    qunsetenv("SCRIVANA_USER_SETTINGS");
    qunsetenv("SCRIVANA_MACHINE_SETTINGS");
}
