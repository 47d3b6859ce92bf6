#pragma once
// The main window loaded in a logged-on test installation with the demo
// documents, for the shell's tests: boxes answered and read through the
// scripted ui service.
#include <QAction>
#include <QTabWidget>

#include "DocumentTestEnv.h"
#include "PreviewControl.h"
#include "compose/ComposePage.h"
#include "editor/CommandRegistry.h"
#include "editor/Companions.h"
#include "editor/EditorShellHooks.h"
#include "editor/frmEditor.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"

namespace etest {

// The shell's commands, companions and hooks as a new window finds them.
inline void resetShell()
{
    CommandRegistry::instance().clear();
    companionFactories() = CompanionFactories{};
    editorShellHooks() = EditorShellHooks{};
}

// The main window made, loaded and shown as the log-on shows it.
inline frmEditor* loadMainWindow()
{
    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    gMainWindow->show();
    return gMainWindow.data();
}

struct EditorEnv : dtest::DocEnv {
    DemoDocuments demo;
    bool demoOk = false;
    explicit EditorEnv(int kind = 0, bool userIsAdmin = false) : dtest::DocEnv(kind, userIsAdmin)
    {
        if (!ok())
            return;
        QString error;
        demoOk = addDemoDocuments(demo, &error);
        resetShell();
    }
    ~EditorEnv() { resetShell(); }
    frmEditor* load() { return loadMainWindow(); }
    // Opens a stored document as a double-click on the patients tree does.
    void open(const QString& key)
    {
        gMainWindow->setCurrentDocumentID(key);
        gMainWindow->ID_OPEN_EXAM();
    }
    void click(const QString& id) { gMainWindow->tools().tool(id)->trigger(); }
    bool on(const QString& id) { return gMainWindow->tools().isEnabled(id); }
};

}  // namespace etest
