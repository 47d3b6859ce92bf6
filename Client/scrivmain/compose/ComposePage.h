#pragma once
// The compose tab's page: the compose text box, the item tree and the value
// list with its punctuation buttons, in the compose splitter. The window places
// the page and keeps its pane sizes; the composition controllers drive the
// controls.
#include <QWidget>
#include <array>

class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;

class ComposePage : public QWidget {
    Q_OBJECT
public:
    explicit ComposePage(QWidget* parent = nullptr);

    QSplitter* splitCompose = nullptr;   // panes "paneDocument", "paneTree", "paneUFValues"
    QWidget* paneDocument = nullptr;
    QWidget* paneTree = nullptr;
    QWidget* paneUFValues = nullptr;
    QPlainTextEdit* txtEditor = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QFrame* fraCtrlPanel = nullptr;
    QListWidget* lstDefaultValues = nullptr;
    std::array<QPushButton*, 8> cmdPunc{};
    QLabel* lblUndo = nullptr;
};
