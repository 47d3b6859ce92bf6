#pragma once
// The patients tab's page (fraTab 0): the record buttons, the patients tree
// over PatientsTreeModel and the search bar of two criteria at the bottom.
// The page holds the controls; the controllers beside it do the work.
#include <QPointer>
#include <QTreeView>
#include <QWidget>
#include <array>

#include "patients/PatientsTreeModel.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The tree control: a press on empty space is reported (it leaves no selected
// node), and editing starts only when a command opens the editor.
class PatientsTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit PatientsTreeView(QWidget* parent = nullptr);
    PatientsTreeModel* treeModel() const { return static_cast<PatientsTreeModel*>(model()); }
    // Lays out the rows now instead of at the next turn of the event loop.
    void layoutNow() { executeDelayedItemsLayout(); }
    // The width the top-level entries (the patients' names) take, with their
    // indentation and picture: the widest of the first `limit` of them.
    int topLevelWidth(int limit = 2000) const;
    // An entry wider than the tree is read whole by scrolling sideways, as
    // the tree control the design has does, rather than cut short; off, the
    // one column is as wide as the view.
    void setEntriesScrollSideways(bool on);
    using QTreeView::edit;
signals:
    void pressedAt(Qt::MouseButton button, const QPoint& pos);
    void releasedAt(Qt::MouseButton button, const QPoint& pos);
    void gotFocus();
    // Label editing has ended: the text typed, or cancelled (Esc). Sent once
    // the line editor has closed, from the event loop: the rename that
    // follows may ask questions (ui::afterEditorCloses).
    void labelEdited(const QString& text, bool cancelled);
protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void commitData(QWidget* editor) override;
private:
    // The label's editor while it is open, and what its commit took.
    QPointer<QWidget> mEditor;
    bool mCommitted = false;
    QString mCommittedText;
};

class PatientsTab : public QWidget {
    Q_OBJECT
public:
    explicit PatientsTab(QWidget* parent = nullptr);

    PatientsTreeModel* model() const { return mModel; }
    // The node with that key; null when none has it.
    PatientsTreeModel::Node* nodeByKey(const QString& key) const { return mModel->nodeByKey(key); }
    static int picture(const PatientsTreeModel::Node* node) { return node ? node->image : 0; }
    static QString key(const PatientsTreeModel::Node* node) { return node ? node->key : QString(); }
    // The current node of the tree; null when none is selected.
    PatientsTreeModel::Node* currentNode() const;
    // The buttons that make a new record for the selected node (all but "Patient").
    std::array<QPushButton*, 6> recordButtons() const
    {
        return {cmdRefMgr, cmdNewExam, cmdLetter, cmdPrescription, cmdNewNip, cmdNewAttachment};
    }
    // Makes the node current (runs the selection handling).
    void setCurrentNode(PatientsTreeModel::Node* node);
    // The width the tree needs to show its patients' names whole: the widest
    // top-level entry, the view's frame and its vertical scroll bar when that
    // shows. (The longer entries below a patient are scrolled to sideways.)
    int namesWidth() const;

    std::array<QFrame*, 2> fraSrchCtrl{};
    std::array<QLabel*, 2> lblSearchby{};
    std::array<QComboBox*, 2> cboCriteriaMethod{};
    std::array<QComboBox*, 2> cboFields{};
    std::array<QLineEdit*, 2> txtSearchVal{};
    std::array<QPushButton*, 2> cmdSearch{};
    std::array<QPushButton*, 2> cmdAddRemoveCriteria{};
    QFrame* fraRecCtrl = nullptr;
    QPushButton* cmdAddPatient = nullptr;
    QPushButton* cmdRefMgr = nullptr;
    QPushButton* cmdNewExam = nullptr;
    QPushButton* cmdLetter = nullptr;
    QPushButton* cmdPrescription = nullptr;
    QPushButton* cmdNewNip = nullptr;
    QPushButton* cmdNewAttachment = nullptr;
    QFrame* fraTreeview = nullptr;
    PatientsTreeView* treeViewP = nullptr;
    // The macro buttons' frame (the macro player puts it on this page).
    QWidget* fraMacros = nullptr;

signals:
    void addPatientGotFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PatientsTreeModel* mModel = nullptr;
};
