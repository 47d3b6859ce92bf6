#pragma once
// The attachment manager's window worked as a user works it: a node of its
// tree clicked, an attachment shown afresh, text typed at the end of a detail.
// This process's window, or a second workstation's (tests/station).
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "AttachmentTree.h"
#include "frmMain.h"

namespace vaultroad {

// The node clicked: its folder opened, the node scrolled into view. True when
// it is then the tree's selected node.
inline bool clickNode(vault::AttachmentTree* tree, QTreeWidgetItem* node)
{
    if (!node)
        return false;
    if (node->parent())
        node->parent()->setExpanded(true);
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    return tree->currentItem() == node;
}

// The attachment's folder node clicked, then its own: shown as stored now.
inline bool showAttachment(vault::frmMain* w, const QString& id)
{
    QTreeWidgetItem* node = w->stvAtt->findKey(id, "Attachment");
    return node && clickNode(w->stvAtt, node->parent()) && clickNode(w->stvAtt, node) && w->shownKey() == id;
}

// The control clicked, the cursor put at the end of its text, the keys typed.
inline bool appendTo(QWidget* control, const QString& keys)
{
    if (!control || !control->isEnabled() || !control->isVisible())
        return false;
    QTest::mouseClick(control, Qt::LeftButton);
    QTest::keyClick(control, Qt::Key_End,
                    qobject_cast<QPlainTextEdit*>(control) ? Qt::ControlModifier : Qt::NoModifier);
    QTest::keyClicks(control, keys);
    return true;
}

// The text a detail control shows.
inline QString textOf(const QWidget* control)
{
    if (auto* line = qobject_cast<const QLineEdit*>(control))
        return line->text();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(control))
        return edit->toPlainText();
    return QString();
}

}  // namespace vaultroad
