/*
 * Stands in for the main window by filling the process-wide shell hooks with lambdas. Most append
 * a line to `calls`, which a test reads whole or through matching(); a few answer from fields the
 * test sets beforehand. Nothing is hooked until install() runs, and the destructor puts default
 * hooks back.
 */
#pragma once
// A scratch practice database with the command tables, a user of one
// library, and the main window's shell hooks answered by a recording fake.
#include <QStringList>
#include <QWidget>

#include "CommandRowsTestEnv.h"
#include "RecordsDbEnv.h"
#include "editor/CommandRegistry.h"
#include "editor/EditorShellHooks.h"

namespace voicetest {

// Records what the voice and macro code asks of the rest of the main window.
struct FakeShell {
    QStringList calls;
    bool programmatic = false;
    QStringList valueList;
    // -1 means nothing chosen; QStringList::value then yields an empty string, so an insertion
    // records "insertValue " with no entry.
    int selectedValue = -1;

    // The lambdas capture `this`, so the object must stay alive and in place while the hooks are
    // in use.
    void install()
    {
        EditorShellHooks& h = editorShellHooks();
        h = EditorShellHooks();
        h.armCommandTimer = [this](long id, int ms) { calls << QString("arm %1 %2").arg(id).arg(ms); };
        h.stopCommandTimer = [this] { calls << "stopCommandTimer"; };
        h.ID_LOADFILE_VCMD = [this](const QString& a, const QString& b, const QString& c) {
            calls << "load " + a + "|" + b + "|" + c;
        };
        // Stores the flag as well as recording it, so programmaticChange reports the last value
        // set.
        h.setProgrammaticChange = [this](bool on) {
            programmatic = on;
            calls << QString("programmatic %1").arg(on ? 1 : 0);
        };
        h.programmaticChange = [this] { return programmatic; };
        h.clearMacroMenu = [this] { calls << "clearMacroMenu"; };
        h.setMacroMenuEnabled = [this](bool on) { calls << QString("macroMenu %1").arg(on ? 1 : 0); };
        h.MacroMenuItemAdd = [this](const QString& v, long id, const QString& sp, const QString& d) {
            calls << QString("macroAdd %1|%2|%3|%4").arg(v).arg(id).arg(sp, d);
        };
        h.MacroMenuItemRemove = [this](const QString& v) { calls << "macroRemove " + v; };
        h.MacroMenuItemRename = [this](long id, const QString& v) { calls << QString("macroRename %1|%2").arg(id).arg(v); };
        h.vLoadCommandsMenu = [this] { calls << "vLoadCommandsMenu"; };
        h.AddMenuCommandItem = [this](const QString& v, long id, const QString& sp) {
            calls << QString("commandAdd %1|%2|%3").arg(v).arg(id).arg(sp);
        };
        h.RenameMenuCommandItem = [this](long id, const QString& v) {
            calls << QString("commandRename %1|%2").arg(id).arg(v);
        };
        h.RemoveMenuCommandItem = [this](const QString& v) { calls << "commandRemove " + v; };
        h.valueListEntries = [this] { return valueList; };
        // Leaves no line in `calls`; the choice shows at the insertion. With entries "a" and "b",
        // selecting 1 and inserting records "insertValue b".
        h.selectValueListEntry = [this](int i) { selectedValue = i; };
        h.vInsertChosenValue = [this] { calls << "insertValue " + valueList.value(selectedValue); };
        h.EmulateInsertablesMenuClick = [this](const QString& p) { calls << "insertablesClick " + p; };
    }
    ~FakeShell() { editorShellHooks() = EditorShellHooks(); }
    // Keeps call order. The prefix is plain text: "macroRe" finds both macroRemove and macroRename
    // lines.
    QStringList matching(const QString& prefix) const
    {
        QStringList out;
        for (const QString& c : calls)
            if (c.startsWith(prefix))
                out << c;
        return out;
    }
};

}  // namespace voicetest
