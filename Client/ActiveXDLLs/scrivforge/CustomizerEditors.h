#pragma once
// The editors the customizer window opens: the user field editor, the system
// field editor, the menu structure editor, the template item editor (with its
// class part), the library validator and the library console. Each is
// reached through an interface below and a factory that the editors' own
// registration (registerCustomizerEditors) fills; an empty factory means the
// editor is not there, and the window says "The <editor> is not available
// yet." and changes nothing. Tests put doubles in the factories.
//
// The editors reach back into the one customizer window through
// CustomizerWindow (customizerWindow()).
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "Connection.h"

class QPlainTextEdit;
class QWidget;
class CKZVTemplate;

// What the editors use of the customizer window.
class CustomizerWindow {
public:
    virtual ~CustomizerWindow() = default;
    virtual QWidget* widget() = 0;
    // The insertable text: editors replace its selection and give it the focus.
    virtual QPlainTextEdit* txtInsText() = 0;
    virtual CKZVTemplate* CurrentTemplate() = 0;
    // A CKZVTemplate (for "Templates") or CKZVInsertable (for "Insertables")
    // copied into a new current element of the window.
    virtual void setElement(QObject* element) = 0;
    // Shows the current element in the window's fields.
    virtual void loadElement() = 0;
    // Copies the named values of one record into another ("Templates" or "Insertables").
    virtual void copyElement(const QString& ElementType, QObject* pOriginalElement, QObject* pElementCopy) = 0;
    // Refills the class list with the classes of a menu heading.
    virtual void LoadClassesCombo(const QString& heading) = 0;

    // A new template has been started (the editor's save sets it).
    bool m_NEW_TMPLT_LOADED = false;
    // The template item editor has shown a template; the window unloads it when it closes.
    bool mTmpltEditorLoaded = false;
    // The class editor has been shown; the closing of the template item editor clears it.
    bool mFrmClassEditorLoaded = false;
};

// The one customizer window of the process, or null while none is loaded.
CustomizerWindow* customizerWindow();
void setCustomizerWindow(CustomizerWindow* window);

// frmUsrFldEdit: edits one user field of a specialty, modally.
class UserFieldEditor {
public:
    virtual ~UserFieldEditor() = default;
    // While True the editor's change handlers do not take the loading for an edit.
    virtual void setLoadingField(bool loading) = 0;
    // Remembers the specialty, sets the caption and takes up the field of that
    // display text (the empty text leaves the name box empty).
    virtual void setValues(const QString& UFText, const QString& Specialty) = 0;
    // Shows the editor modally; returns the display text of the field it then
    // holds, or the empty text when it holds none.
    virtual QString display() = 0;
};

// frmSysFldEdit: picks or defines a system field. Its use command replaces the
// selection of the window's txtInsText with "(" + name + ")".
class SystemFieldEditor {
public:
    virtual ~SystemFieldEditor() = default;
    virtual void setValues(const QString& Specialty, const QString& fieldName) = 0;
    // Shows the editor modally; returns when it closes.
    virtual void showModal() = 0;
};

// frmMnuEditor: the three menu levels of the element, modally. What the user
// types is written at once into the element (mnuLevel1..3 of a template,
// mnuLevel1, mnuLevel2, level3 of an insertable); OK calls back setElement and
// loadElement of the window.
class MenuStructureEditor {
public:
    virtual ~MenuStructureEditor() = default;
    virtual void Startup(const platform::db::ConnectionPtr& connection, QObject* element, const QString& specialty,
                         const QString& tableName) = 0;
};

// frmEditTemplate: the template's items, name and document type, with the
// class editor on its second tab. One per window; the window keeps it.
class TemplateItemEditor {
public:
    virtual ~TemplateItemEditor() = default;
    virtual void setEditMode(bool newMode) = 0;
    virtual void setLoadingTemplate(bool loading) = 0;
    // The record the editor works on (the window's CurrentTemplate itself, not a copy).
    virtual void setTemplate(CKZVTemplate* m_CTemplate) = 0;
    virtual void setSpecialty(const QString& specialty, const QString& unused, const QString& templateName) = 0;
    virtual void setupDisplay(const platform::db::ConnectionPtr& connection) = 0;
    virtual void SetTmpltDocType(short docType) = 0;
    // Shows the editor modally; its save calls back setElement and loadElement.
    virtual void showModal() = 0;
    // Closes the editor (and its class editor) when open; nothing otherwise.
    virtual void unload() = 0;
};

// frmValidator: modeless; the window keeps one from the first click to Exit.
class ValidatorWindow {
public:
    virtual ~ValidatorWindow() = default;
    virtual void display() = 0;
    virtual void unload() = 0;
};

// frmAdminConsole: the library console, modal. It may replace gCustVars' connection.
class LibraryConsole {
public:
    virtual ~LibraryConsole() = default;
    virtual void display() = 0;
};

struct CustomizerEditorFactories {
    std::function<std::unique_ptr<UserFieldEditor>(QWidget* parent)> userFieldEditor;
    std::function<std::unique_ptr<SystemFieldEditor>(QWidget* parent)> systemFieldEditor;
    std::function<std::unique_ptr<MenuStructureEditor>(QWidget* parent)> menuStructureEditor;
    std::function<std::unique_ptr<TemplateItemEditor>(QWidget* parent)> templateItemEditor;
    std::function<std::unique_ptr<ValidatorWindow>(QWidget* parent)> libraryValidator;
    std::function<std::unique_ptr<LibraryConsole>(QWidget* parent)> libraryConsole;
};

// The one set of factories of the process.
CustomizerEditorFactories& customizerEditors();

// The names the window uses in "The <editor> is not available yet.".
namespace CustomizerEditorNames {
inline const char* const UserField = "user field editor";
inline const char* const SystemField = "system field editor";
inline const char* const MenuStructure = "menu structure editor";
inline const char* const TemplateItems = "template item editor";
inline const char* const Validator = "library validator";
inline const char* const Console = "library console";
}  // namespace CustomizerEditorNames
// "The " + name + " is not available yet."
QString editorNotAvailableText(const QString& editorName);

// Fills the factories above with the customizer's editors (the editors'
// library provides it; main() calls it, and tests that need the real editors).
void registerCustomizerEditors();
