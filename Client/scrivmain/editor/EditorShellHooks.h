#pragma once
// What the speech and macro code of the main window needs from the rest of
// the window: the command timer, the template and insertable loader, the
// compose window's programmatic-change flag, the Commands and Macros menus,
// the value list and the insertables popup, and the boxes that take
// dictation. The window fills these in as it builds those parts; a hook left
// empty means the part is not there, and its caller does without it.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct EditorShellHooks {
    // The deferred execution of a command by its identifier: store it as the
    // pending identifier and arm the command timer with the interval.
    std::function<void(long referenceID, int intervalMs)> armCommandTimer;
    // Switches the command timer off (a pending command is dropped).
    std::function<void()> stopCommandTimer;
    // Loads a template or insertable: key, table, third part of fileInfo.
    std::function<void(const QString&, const QString&, const QString&)> ID_LOADFILE_VCMD;
    // The loader refused or failed: a playing macro ends before its next step.
    std::function<void()> stopMacro;

    // What the window's load, open and close ask of the composition. These
    // are steps of the shell, never commands: a command row or a macro step
    // cannot reach them (an internal step named there would, for instance,
    // empty the open document behind the user's back).
    std::function<void()> LoadItemMenu;
    std::function<void()> DoBookMarks;
    std::function<void()> OnUserFieldNotSelected;
    std::function<void()> vExpandItemTree;
    std::function<void()> vHidePunctuationPanel;
    std::function<void()> vUndoBaseline;
    std::function<void()> vClearUndoList;
    std::function<void()> vResetItemTreeChecksum;
    std::function<void()> vEmptyElementTable;
    // The compose window's programmatic-change flag.
    std::function<void(bool)> setProgrammaticChange;
    std::function<bool()> programmaticChange;

    // The Macros menu ("ID_Macros").
    std::function<void()> clearMacroMenu;
    std::function<void(bool)> setMacroMenuEnabled;
    std::function<void(const QString& vcmd, long referenceID, const QString& specialty, const QString& description)>
        MacroMenuItemAdd;
    std::function<void(const QString& vcmd)> MacroMenuItemRemove;
    std::function<void(long referenceID, const QString& vcmd)> MacroMenuItemRename;
    // The Commands menu.
    std::function<void()> vLoadCommandsMenu;
    std::function<void(const QString& vcmd, long referenceID, const QString& specialty)> AddMenuCommandItem;
    std::function<void(long referenceID, const QString& vcmd)> RenameMenuCommandItem;
    std::function<void(const QString& vcmd)> RemoveMenuCommandItem;

    // The value list of the user field at the caret: its entries as shown,
    // the selection of one, and the pick that inserts the selected value.
    std::function<QStringList()> valueListEntries;
    std::function<void(int index)> selectValueListEntry;
    std::function<void()> vInsertChosenValue;
    // A user field is left in the compose text (finalizing needs none).
    std::function<bool()> hasUnresolvedUserField;
    // The document-type dialog for a new document of the type (1 exam, 2
    // correspondence, 3 prescription) of the patients tab's patient.
    std::function<void(int docType)> showDocTypes;
    // Clears the caches of the insertables popup and the templates menu, so
    // that both are read from the database again.
    std::function<void()> clearMenuCaches;
    // The Items menu: inserts the class with that key at the caret.
    std::function<void(const QString& classKey)> vInsertClassItem;
    // The insertables popup: a spoken entry ("Click ...", "Undo That").
    std::function<void(const QString& phrase)> EmulateInsertablesMenuClick;

    // The compose text box and the two patient search boxes, for dictation
    // (QPlainTextEdit, QTextEdit or QLineEdit; null when not built).
    std::function<QWidget*()> txtEditor;
    std::function<QWidget*(int index)> txtSearchVal;
    // Where the macro buttons go (the patients tab's macro frame holder).
    std::function<QWidget*()> macroFrameParent;

    // A template chooser and an insertable chooser for the command editor:
    // pop up over the point (global position) and give back the chosen row's
    // fields (templates: ID, templateName; insertables: UID, Level3); false
    // when nothing was chosen.
    std::function<bool(QWidget* over, const QString& specialty, QString* id, QString* name)> chooseTemplate;
    std::function<bool(QWidget* over, const QString& specialty, const QString& classKey, QString* uid,
                       QString* level3)>
        chooseInsertable;
};

// The hooks of the one main window.
EditorShellHooks& editorShellHooks();

// Runs one of the shell's steps; a part not built yet has none to run.
inline void runShellStep(const std::function<void()>& step)
{
    if (step)
        step();
}
