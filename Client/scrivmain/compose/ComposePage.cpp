/*
 * Builds the compose tab's widgets and lays them out in two nested splitters: the text box on top,
 * the item tree and the value list side by side below. The constructor creates each control,
 * stores it in a public member and gives it an object name. Nothing is connected here and the
 * buttons get no caption, so the page is passive until other code drives those members.
 */
#include "compose/ComposePage.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Reparents the content into a named wrapper, so Qt's parent chain deletes both with the splitter.
// Panes appear in the order of the calls.
QWidget* pane(QSplitter* splitter, const char* name, QWidget* content)
{
    auto* w = new QWidget(splitter);
    w->setObjectName(name);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    content->setParent(w);
    l->addWidget(content);
    splitter->addWidget(w);
    return w;
}
}  // namespace

ComposePage::ComposePage(QWidget* parent) : QWidget(parent)
{
    setObjectName("tabCompose");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The text above; the item tree and the value list side by side below it.
    splitCompose = new QSplitter(Qt::Vertical, this);
    splitCompose->setObjectName("splitCompose");
    // Panes resize when the handle is released, which spares the text a new layout on every mouse
    // move.
    splitCompose->setOpaqueResize(false);
    layout->addWidget(splitCompose);

    txtEditor = new QPlainTextEdit;
    txtEditor->setObjectName("txtEditor");
    txtEditor->setUndoRedoEnabled(false);
    txtEditor->setContextMenuPolicy(Qt::NoContextMenu);
    paneDocument = pane(splitCompose, "paneDocument", txtEditor);

    auto* lower = new QSplitter(Qt::Horizontal, splitCompose);
    lower->setObjectName("splitComposeLower");
    lower->setOpaqueResize(false);
    splitCompose->addWidget(lower);

    TreeView1 = new QTreeWidget;
    TreeView1->setObjectName("TreeView1");
    TreeView1->setHeaderHidden(true);
    paneTree = pane(lower, "paneTree", TreeView1);

    fraCtrlPanel = new QFrame;
    fraCtrlPanel->setObjectName("fraCtrlPanel");
    auto* panel = new QHBoxLayout(fraCtrlPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QVBoxLayout;
    for (int i = 0; i < int(cmdPunc.size()); ++i) {
        cmdPunc[i] = new QPushButton(fraCtrlPanel);
        cmdPunc[i]->setObjectName(QString("cmdPunc_%1").arg(i));
        // Clicking a button leaves the keyboard focus where it was.
        cmdPunc[i]->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(cmdPunc[i]);
    }
    lblUndo = new QLabel("0", fraCtrlPanel);
    lblUndo->setObjectName("lblUndo");
    buttons->addWidget(lblUndo);
    buttons->addStretch();
    panel->addLayout(buttons);
    lstDefaultValues = new QListWidget(fraCtrlPanel);
    lstDefaultValues->setObjectName("lstDefaultValues");
    panel->addWidget(lstDefaultValues, 1);
    paneUFValues = pane(lower, "paneUFValues", fraCtrlPanel);
}
