#pragma once
// What the composition asks of the main window around it: tool states, status
// panels, the open document, the patients tab's selection, closing the open
// document, tabs, caption, the Edit and Items menus and the Insertables
// button. The window side fills these; a hook left empty is skipped.
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

class CLoadedDoc;
class CProvider;
class QMenu;
class QWidget;
class ToolRegistry;
namespace speech {
class VoiceMenu;
}

struct ComposeHost {
    ToolRegistry* tools = nullptr;
    QWidget* window = nullptr;
    std::function<void(int panel, const QString& text)> statusPanel;  // panels 1..3
    std::function<CLoadedDoc*()> currentDocument;
    std::function<void(std::unique_ptr<CLoadedDoc>)> setCurrentDocument;
    // closeDocument with no argument: false when the user cancelled.
    std::function<bool()> closeDocument;
    // The provider step of a new document, as every new document takes it:
    // the one provider of the practice, or the user's choice among several.
    std::function<void(CProvider*)> chooseProvider;
    std::function<QString()> CurrentPatientID;
    std::function<void(const QString&)> setCurrentDocumentID;
    std::function<void(bool compose, bool preview)> ShowTabs;
    std::function<void()> vDocumentLoadedState;
    // The window's flag "a document is open", when it keeps one: opening and
    // closing in the window and a new document written here are one state.
    // Null: the composition keeps its own.
    bool* documentLoaded = nullptr;
    std::function<void()> SetFormTitle;
    std::function<void()> ID_TEXT_TAB;
    // The menu of the tool ID_Edit as a popup at a global position.
    std::function<void(const QPoint&)> showEditMenu;
    // The menu of the tool ID_Items, refilled by LoadItemMenu.
    std::function<QMenu*()> itemsMenu;
    // The lower left corner of the Insertables button, in the window's pixels.
    std::function<QPoint()> insertablesButtonCorner;
    // The info tab's fields by control name (txtDocTitle, ...).
    std::function<void(const QString& control, const QString& text)> setInfoField;
    // The preferences dialog, modally (the user picks a library).
    std::function<void()> showPreferences;
    // The insertables and value-list voice menus (null while speech is off).
    std::function<speech::VoiceMenu*()> insertablesVoiceMenu;
    std::function<speech::VoiceMenu*()> valueListVoiceMenu;
    // Ends the program (no library installed).
    std::function<void()> endProgram;
};
