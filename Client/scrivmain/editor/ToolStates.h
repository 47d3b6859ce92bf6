#pragma once
// The tool states of the window: what the load, the tabs, an open document and
// no document show, hide, enable, disable and caption. Every rule names its
// tool by ID through the window's tool registry.
#include <QObject>
#include <QString>

class frmEditor;

class ToolStates : public QObject {
    Q_OBJECT
public:
    explicit ToolStates(frmEditor& w);

    // After the layout file: the states of the load.
    void afterLayoutLoaded();
    void ShowToolbarButtons(const QString& tabKey);
    void vDocumentLoadedState();
    void vNoDocumentState();
    void vSetUndoRedoTools();
    // The Edit menu's states, when it opens.
    void vEditMenuStates();
    static QString szSaveCopyTypeName(int code);

private:
    void vSearchHit();
    frmEditor& w;
};
