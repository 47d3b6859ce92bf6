/*
 * Keeps a two-level tree whose nodes store a key, a tag and two picture numbers as item data, next
 * to the picture list that those numbers index from 1. addNode stores the numbers, and
 * refreshPictures reads them back at each change of the current item to choose the icons. Lookups
 * walk allNodes, which goes no deeper than the children of top-level nodes.
 */
#include "AttachmentTree.h"

namespace vault {

AttachmentTree::AttachmentTree(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { refreshPictures(); });
}

void AttachmentTree::addPicture(int position, const QString& key, const QIcon& icon)
{
    // With three pictures, position 1 gives index 0 and position 9 gives 3, the end. Inserting in
    // front renumbers the pictures behind, while nodes keep the numbers they were given.
    const int at = qBound(0, position - 1, static_cast<int>(mPictures.size()));
    mPictures.insert(at, Picture{key, icon});
}

QTreeWidgetItem* AttachmentTree::addNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                                         int picture, int selectedPicture, const QString& tag)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setData(0, KeyRole, key);
    item->setData(0, TagRole, tag);
    item->setData(0, PictureRole, picture);
    item->setData(0, SelectedPictureRole, selectedPicture);
    if (picture >= 1 && picture <= mPictures.size())
        item->setIcon(0, mPictures.at(picture - 1).icon);
    return item;
}

QList<QTreeWidgetItem*> AttachmentTree::allNodes() const
{
    QList<QTreeWidgetItem*> out;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        out << top;
        for (int j = 0; j < top->childCount(); ++j)
            out << top->child(j);
    }
    return out;
}

QTreeWidgetItem* AttachmentTree::findKey(const QString& key, const QString& tag) const
{
    // An empty tag matches any node, and the first match in display order wins when a key occurs
    // twice.
    for (QTreeWidgetItem* item : allNodes())
        if (keyOf(item) == key && (tag.isEmpty() || tagOf(item) == tag))
            return item;
    return nullptr;
}

QString AttachmentTree::keyOf(const QTreeWidgetItem* item) { return item ? item->data(0, KeyRole).toString() : QString(); }
QString AttachmentTree::tagOf(const QTreeWidgetItem* item) { return item ? item->data(0, TagRole).toString() : QString(); }

void AttachmentTree::refreshPictures()
{
    for (QTreeWidgetItem* item : allNodes()) {
        const int normal = item->data(0, PictureRole).toInt();
        const int selected = item->data(0, SelectedPictureRole).toInt();
        // A selected number of 0 falls back to the normal picture; a number outside the list
        // clears the icon.
        const int shown = (item == currentItem() && selected > 0) ? selected : normal;
        item->setIcon(0, shown >= 1 && shown <= mPictures.size() ? mPictures.at(shown - 1).icon : QIcon());
    }
}

}  // namespace vault
