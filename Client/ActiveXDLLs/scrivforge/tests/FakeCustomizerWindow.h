/*
 * Takes the place of the customizer window for as long as the object lives: the constructor
 * registers it and the destructor clears the registration. Editors under test then reach it
 * through the usual interface, and it counts their calls and keeps copies of what they hand over
 * for the test to compare.
 */
#pragma once
// A stand-in for the customizer window, recording what the editors hand back.
#include <QPlainTextEdit>
#include <QWidget>
#include <memory>

#include "CKZVInsertable.h"
#include "CKZVTemplate.h"
#include "CustomizerEditors.h"

namespace forgedtest {

class FakeCustomizerWindow : public CustomizerWindow {
public:
    FakeCustomizerWindow()
    {
        window.resize(400, 300);
        // A child of the member window, which deletes it; the class must not delete it itself.
        text = new QPlainTextEdit(&window);
        text->setObjectName("txtInsText");
        current = std::make_unique<CKZVTemplate>();
        // Registered last, when the text field and the current template already exist.
        setCustomizerWindow(this);
    }
    ~FakeCustomizerWindow() override { setCustomizerWindow(nullptr); }

    QWidget* widget() override { return &window; }
    QPlainTextEdit* txtInsText() override { return text; }
    CKZVTemplate* CurrentTemplate() override { return current.get(); }
    void setElement(QObject* element) override
    {
        ++setElementCalls;
        lastElement = element;
        // The values are copied during the call because lastElement is a bare pointer and may
        // outlive the object it points to.
        if (auto* t = qobject_cast<CKZVTemplate*>(element)) {
            handedClassList = t->ClassList();
            handedName = t->TemplateName();
            handedDocType = t->DocType();
        }
        if (auto* i = qobject_cast<CKZVInsertable*>(element))
            handedLevels = {i->mnuLevel1(), i->mnuLevel2(), i->level3()};
    }
    void loadElement() override { ++loadElementCalls; }
    void copyElement(const QString&, QObject* from, QObject* to) override
    {
        auto* a = qobject_cast<CKZVTemplate*>(from);
        auto* b = qobject_cast<CKZVTemplate*>(to);
        // Copies between two templates only; with any other pair the target stays as it was.
        if (!a || !b)
            return;
        b->copyFrom(*a);
    }
    void LoadClassesCombo(const QString&) override { ++classesComboCalls; }

    QWidget window;
    QPlainTextEdit* text;
    std::unique_ptr<CKZVTemplate> current;
    int setElementCalls = 0;
    int loadElementCalls = 0;
    int classesComboCalls = 0;
    QObject* lastElement = nullptr;
    QString handedClassList;
    QString handedName;
    // The -1 stands until a template is handed over.
    short handedDocType = -1;
    QStringList handedLevels;
};

}  // namespace forgedtest
