// The item tree and caret navigation.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QTreeWidget>

#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "modLogs.h"

using namespace CursorControl;

namespace {
// Holds the node's key: the element's kind, C for a heading or U for a user field, followed by its
// index in gBookMarks, such as "C4". A key is valid only as long as gBookMarks keeps its order,
// which is why the tree is rebuilt from the table as a whole.
constexpr int kTreeKeyRole = Qt::UserRole;
constexpr int kTreeImageRole = Qt::UserRole + 1;

// A node key's element index; -1 when it cannot be read.
qint32 indexOfKey(const QString& key)
{
    // "U12" is read as 12 and accepted if the table has at least 13 elements. The range test
    // catches keys of nodes that outlived a shorter table.
    bool ok = false;
    const qint32 i = key.mid(1).toInt(&ok);
    return ok && i >= 0 && i < gBookMarks.size() ? i : -1;
}
// The style makes a new icon on every call: each of the tree's three pictures
// is taken once per style and shared by every node.
QIcon nodePicture(QStyle::StandardPixmap which)
{
    // A QPointer turns null when its style is destroyed, so a new style that happens to get the
    // same address is still seen as different and the pictures are made afresh.
    static QPointer<QStyle> from;
    static QIcon pictures[3];
    QStyle* st = QApplication::style();
    if (from != st) {
        from = st;
        for (QIcon& p : pictures)
            p = QIcon();
    }
    const int i = which == QStyle::SP_DirOpenIcon ? 0 : which == QStyle::SP_DirClosedIcon ? 1 : 2;
    if (pictures[i].isNull())
        pictures[i] = st->standardIcon(which);
    return pictures[i];
}
}  // namespace

// Picture 1 is a heading followed by a field, 3 a heading without one and 4 a field; any other
// number removes the icon. The number is kept in the node as well, since it cannot be read back
// from the icon.
void ComposeController::setNodeImage(QTreeWidgetItem* node, int image)
{
    if (!node)
        return;
    node->setData(0, kTreeImageRole, image);
    switch (image) {
    case 1: node->setIcon(0, nodePicture(QStyle::SP_DirOpenIcon)); break;
    case 3: node->setIcon(0, nodePicture(QStyle::SP_DirClosedIcon)); break;
    case 4: node->setIcon(0, nodePicture(QStyle::SP_FileIcon)); break;
    default: node->setIcon(0, QIcon()); break;
    }
}

// Searches headings and their children, the two levels that vBuildItemTree makes. Null when no
// node carries the key; selectNode and GoToElement both accept that.
QTreeWidgetItem* ComposeController::nodeByKey(const QString& key) const
{
    QTreeWidget* t = mPage->TreeView1;
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = t->topLevelItem(i);
        if (top->data(0, kTreeKeyRole).toString() == key)
            return top;
        for (int j = 0; j < top->childCount(); ++j)
            if (top->child(j)->data(0, kTreeKeyRole).toString() == key)
                return top->child(j);
    }
    return nullptr;
}

void ComposeController::selectNode(QTreeWidgetItem* node)
{
    QTreeWidget* t = mPage->TreeView1;
    // Signals are blocked so that moving the highlight does not set off the tree's handlers. The
    // navigation methods call GoToElement themselves afterwards. A null node clears the current
    // item.
    const QSignalBlocker block(t);
    t->setCurrentItem(node);
}

// Builds the tree in one pass over gBookMarks. Elements C, U, U, C give a heading with two
// children and a heading with none; fields ahead of the first heading become top nodes themselves.
// Other kinds get no node.
void ComposeController::vBuildItemTree()
{
    QTreeWidget* t = mPage->TreeView1;
    t->setUpdatesEnabled(false);
    {
        const QSignalBlocker block(t);
        t->clear();
    }
    // Makes GoToElement ignore nodes while the tree is rebuilt, so the caret does not jump.
    // Navigation methods lower the flag just before they visit a node.
    mDontProcessNodeClick = true;
    // The nodes are made outside the tree and given to it at once: the tree
    // lays itself out once, not once per node of a long document.
    QList<QTreeWidgetItem*> top;
    QTreeWidgetItem* current = nullptr;
    for (qint32 i = 0; i < gBookMarks.size(); ++i) {
        const bookMarkStructure& e = gBookMarks[i];
        if (e.Kind == "C") {
            // Looks at the element that follows the heading, of whatever kind: a field there means
            // this heading has fields and gets picture 1.
            const qint32 j = lFindElement(e.HeadPos, true, "", false, mText.length());
            auto* n = new QTreeWidgetItem(QStringList{e.Name});
            n->setData(0, kTreeKeyRole, "C" + QString::number(i));
            setNodeImage(n, j >= 0 && gBookMarks[j].Kind == "U" ? 1 : 3);
            top << n;
            current = n;
        } else if (e.Kind == "U") {
            auto* n = new QTreeWidgetItem(QStringList{e.Name});
            n->setData(0, kTreeKeyRole, "U" + QString::number(i));
            setNodeImage(n, 4);
            if (current)
                current->addChild(n);
            else
                top << n;
        }
    }
    t->addTopLevelItems(top);
    {
        const QSignalBlocker block(t);
        t->expandAll();
    }
    // The current item went with the old nodes, so it is found again from the caret.
    vSyncTreeToCaret();
    t->setUpdatesEnabled(true);
}

// Moves the caret to the element behind a node. A heading gets a plain caret and empties the value
// list; a field is selected as a whole and its content shown. Does nothing for a null node, an
// unreadable key, or while mDontProcessNodeClick is up.
void ComposeController::GoToElement(QTreeWidgetItem* node)
{
    if (!node || mDontProcessNodeClick)
        return;
    const QString key = node->data(0, kTreeKeyRole).toString();
    const qint32 i = indexOfKey(key);
    if (i < 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A copy, so the positions stay usable even if the table changes during the calls below.
    const bookMarkStructure e = gBookMarks[i];
    if (key.startsWith('C')) {
        // Element positions count from 1, the selection from 0. Normally the caret goes near the
        // end of the item: EndPos 40 gives 39. When going back it goes in front of the heading,
        // HeadPos 30 giving 28, which lies in the item before; the callers then look up that item.
        setSelection(mGoingBack ? e.HeadPos - 2 : e.EndPos - 1, 0);
        vLoadItemInsertables();
        mInsert_at_End_Of_Item = false;
        OnUserFieldNotSelected();
        vClearValueList();
    } else if (key.startsWith('U')) {
        // Both ends are included: KeyPos 10 and EndPos 15 select six characters starting at 9.
        setSelection(e.KeyPos - 1, e.EndPos - e.KeyPos + 1);
        vLoadItemInsertables();
        OnUserFieldSelected();
        const QString sel = mText.selectedText();
        // Drops the first and last character, the field's delimiters. A selection of two
        // characters or fewer has no content and gives an empty text.
        DisplayUserField(sel.size() > 2 ? sel.mid(1, sel.size() - 2) : QString());
        mInsert_at_End_Of_Item = true;
    }
    QApplication::restoreOverrideCursor();
    if (!mUndo.ready)
        vPushUndo();
    mPage->txtEditor->setFocus();
}

void ComposeController::ID_NEXT_ITEM()
{
    if (systemAction() || mInsProcessing)
        return;
    // Two searches are needed: the first finds heading k from just before the caret, the second
    // starts at the end of k and finds the heading after it.
    const qint32 k = lFindElement(mText.selStart() - 1, true, "C", true, mText.length());
    // Without headings there is nothing to go to.
    if (k < 0)
        return;
    const qint32 t = lFindElement(gBookMarks[k].EndPos, true, "C", true, mText.length());
    if (t < 0)
        return;
    mDontProcessNodeClick = false;
    QTreeWidgetItem* n = nodeByKey("C" + QString::number(t));
    selectNode(n);
    GoToElement(n);
}

// Works in two moves. The first finds the heading behind the caret and steps in front of it, into
// the item before; the second looks up that item's heading and visits it in the normal direction,
// so the caret ends at the close of the item.
void ComposeController::ID_PREVIOUS_ITEM()
{
    if (systemAction() || mInsProcessing)
        return;
    mGoingBack = true;
    qint32 k = lFindElement(mText.selStart(), false, "C", true, mText.length());
    if (k < 0) {
        mGoingBack = false;
        return;
    }
    // Nothing lies in front of the first heading, so the search wraps round to the last one. Going
    // back is switched off for it, and the caret goes straight to that item's end.
    if (k == 0) {
        k = lFindElement(mText.length(), false, "C", true, mText.length());
        mGoingBack = false;
    }
    mDontProcessNodeClick = false;
    QTreeWidgetItem* n = nodeByKey("C" + QString::number(k));
    selectNode(n);
    GoToElement(n);
    setSelection(mText.selStart(), 0);
    // Must be lowered before the second visit, which would otherwise step in front of this heading
    // too.
    mGoingBack = false;
    const qint32 j = lElementAtPosition(mText.selStart(), "C", 0);
    if (j < 0)
        return;
    n = nodeByKey("C" + QString::number(j));
    selectNode(n);
    GoToElement(n);
}

void ComposeController::ID_GO_NEXT()
{
    if (systemAction() || mInsProcessing)
        return;
    const qint32 i = lFindElement(mText.selStart() + 1, true, "", true, mText.length());
    if (i < 0)
        return;
    mDontProcessNodeClick = false;
    QTreeWidgetItem* n = nodeByKey(gBookMarks[i].Kind + QString::number(i));
    // The elements searched here can be of any kind, and the tree has nodes just for C and U.
    if (!n) {
        vErrorLog("ID_GO_NEXT_ERROR: 91:the item tree has no node for element " + QString::number(i) + " on line 20");
        return;
    }
    selectNode(n);
    GoToElement(n);
}

void ComposeController::ID_GO_PREVIOUS()
{
    if (systemAction() || mInsProcessing)
        return;
    mGoingBack = true;
    qint32 i = lFindElement(mText.selStart(), false, "", true, mText.length());
    // Covers both no element found (-1) and the first one (0): either way the last element is
    // taken. With an empty table i becomes -1 and the next test returns.
    if (i < 1) {
        i = qint32(gBookMarks.size()) - 1;
        mGoingBack = false;
    }
    if (i < 0 || gBookMarks[i].Kind.isEmpty()) {
        mGoingBack = false;
        return;
    }
    mDontProcessNodeClick = false;
    QTreeWidgetItem* n = nodeByKey(gBookMarks[i].Kind + QString::number(i));
    selectNode(n);
    // A heading needs the same two moves as in ID_PREVIOUS_ITEM; a field can be visited directly.
    if (gBookMarks[i].Kind == "C") {
        GoToElement(n);
        setSelection(mText.selStart(), 0);
        mGoingBack = false;
        const qint32 j = lElementAtPosition(mText.selStart(), "C", 0);
        if (j != -1) {
            QTreeWidgetItem* m = nodeByKey("C" + QString::number(j));
            selectNode(m);
            GoToElement(m);
        }
    } else if (i != 0) {
        GoToElement(n);
    }
    mGoingBack = false;
}

void ComposeController::ID_GO_NEXT_FIELD()
{
    // Works with no node selected too: the first field is found either way.
    if (mInsProcessing)
        return;
    QTreeWidget* t = mPage->TreeView1;
    QTreeWidgetItem* first = nullptr;
    QTreeWidgetItem* target = nullptr;
    for (int i = 0; i < t->topLevelItemCount() && !target; ++i) {
        QTreeWidgetItem* top = t->topLevelItem(i);
        if (!first)
            first = top;
        if (top->data(0, kTreeKeyRole).toString().startsWith('U'))
            target = top;
        for (int j = 0; j < top->childCount() && !target; ++j)
            if (top->child(j)->data(0, kTreeKeyRole).toString().startsWith('U'))
                target = top->child(j);
    }
    // Without any field the first top node is visited instead, and an empty tree leaves nothing to
    // do.
    if (!target)
        target = first;
    if (!target)
        return;
    // A disabled widget cannot take the focus, so the tree is enabled first.
    t->setEnabled(true);
    t->setFocus();
    mDontProcessNodeClick = false;
    selectNode(target);
    GoToElement(target);
}

void ComposeController::ID_TREEVIEW_EXPAND() { vExpandItemTree(!mTreeExpanded); }

// Opens or closes the top nodes with repainting held off until the end. mTreeExpanded records what
// was last asked for here, and ID_TREEVIEW_EXPAND asks for the opposite.
void ComposeController::vExpandItemTree(bool expand)
{
    QTreeWidget* t = mPage->TreeView1;
    t->setUpdatesEnabled(false);
    for (int i = 0; i < t->topLevelItemCount(); ++i)
        t->topLevelItem(i)->setExpanded(expand);
    t->setUpdatesEnabled(true);
    mTreeExpanded = expand;
}

// Makes the tree follow the caret. Inside a user field its node is highlighted and GoToElement
// selects the whole field; elsewhere the highlight and the value list are cleared.
void ComposeController::vSyncTreeToCaret()
{
    const qint32 u = lElementAtPosition(mText.selStart(), "U", mText.selLength());
    if (u >= 0) {
        mDontProcessNodeClick = false;
        QTreeWidgetItem* n = nodeByKey("U" + QString::number(u));
        selectNode(n);
        GoToElement(n);
        OnUserFieldSelected();
    } else {
        const QSignalBlocker block(mPage->TreeView1);
        mPage->TreeView1->setCurrentItem(nullptr);
        mPage->TreeView1->clearSelection();
        vClearValueList();
        OnUserFieldNotSelected();
    }
    // Needed for the branch without a field. After GoToElement the class is usually unchanged and
    // the call returns early.
    vLoadItemInsertables();
}

void ComposeController::vCaretMoved(qint32 position)
{
    // Looks forward for a user field from the given position and visits it; when there is none,
    // the selection is reduced to its start.
    const qint32 i = lFindElement(position, true, "U", true, mText.length());
    if (i < 0)
        setSelection(mText.selStart(), 0);
    mDontProcessNodeClick = false;
    if (i >= 0) {
        QTreeWidgetItem* n = nodeByKey("U" + QString::number(i));
        selectNode(n);
        GoToElement(n);
    }
}

void ComposeController::TreeView1_NodeClick(QTreeWidgetItem* node)
{
    mNodeClicked = true;
    // A click by the user has to count even if the last rebuild left the flag up.
    mDontProcessNodeClick = false;
    GoToElement(node);
    if (node)
        mPage->TreeView1->scrollToItem(node);
}
