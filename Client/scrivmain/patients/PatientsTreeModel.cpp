/*
 * Holds the tree's nodes in memory and presents them to the view as a one-column item model, with
 * a hash from key to node for quick look-ups. Nodes own their children, and each index carries a
 * pointer to its node. Inside a batch, new children of a node the view knows wait in its pending
 * list and are announced together by the outermost endBatch; the attached flag tells which nodes
 * the view knows. The hash, the row numbers and the pending lists must change together, so
 * additions and removals go through addNode, removeNode and clear.
 */
#include "patients/PatientsTreeModel.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

PatientsTreeModel::PatientsTreeModel(QObject* parent) : QAbstractItemModel(parent)
{
    // The root is known to the view from the start, so additions to it are announced or batched
    // instead of being stored silently.
    mRoot.attached = true;
}

PatientsTreeModel::~PatientsTreeModel() = default;

QModelIndex PatientsTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    const Node* p = parent.isValid() ? nodeAt(parent) : &mRoot;
    // Bounded by children alone: pending nodes must stay invisible until their insertion is
    // announced.
    if (!p || row >= int(p->children.size()))
        return QModelIndex();
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex PatientsTreeModel::parent(const QModelIndex& child) const
{
    const Node* n = nodeAt(child);
    // Top-level nodes report an invalid parent, which is how the view knows the hidden root.
    if (!n || !n->parent || n->parent == &mRoot)
        return QModelIndex();
    return createIndex(n->parent->row, 0, n->parent);
}

int PatientsTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const Node* p = parent.isValid() ? nodeAt(parent) : &mRoot;
    return p ? int(p->children.size()) : 0;
}

int PatientsTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool PatientsTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant PatientsTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* n = nodeAt(index);
    if (!n)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return n->text;
    case Qt::DecorationRole:
        // Images count from 1 and the list from 0, so image 1 uses entry 0. Image 0, used for
        // messages, has no picture.
        if (n->image >= 1 && n->image <= 10)
            return ImageListP()[n->image - 1];
        return QVariant();
    case Qt::FontRole:
        if (n->bold) {
            // Only the weight is set, so the standard delegate takes family and size from the
            // view's own font.
            QFont f;
            f.setBold(true);
            return f;
        }
        return QVariant();
    case KeyRole:
        return n->key;
    case ImageRole:
        return n->image;
    case TagRole:
        return n->tag;
    default:
        return QVariant();
    }
}

bool PatientsTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Node* n = nodeAt(index);
    if (!n || role != Qt::EditRole)
        return false;
    setText(n, value.toString());
    return true;
}

Qt::ItemFlags PatientsTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Editing starts only when the rename command opens the editor itself.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

PatientsTreeModel::Node* PatientsTreeModel::nodeAt(const QModelIndex& index) const
{
    // An index of another model carries a foreign pointer, which must not be cast to a Node.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex PatientsTreeModel::indexOf(const Node* node) const
{
    // The root and nodes still waiting in a batch have no index. For the root the invalid index is
    // the right one, as Qt uses it for the top level.
    if (!node || node == &mRoot || !node->attached)
        return QModelIndex();
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

PatientsTreeModel::Node* PatientsTreeModel::nodeByKey(const QString& key) const
{
    if (key.isEmpty())
        return nullptr;
    // Keys are entered at once, even during a batch, so waiting nodes are found as parents and as
    // duplicates.
    return mByKey.value(key, nullptr);
}

PatientsTreeModel::Node* PatientsTreeModel::addNode(Node* parentNode, const QString& key, const QString& text,
                                                    int image, const QString& tag, bool bold)
{
    // One look-up for both the check and the entry: a new key's slot starts empty.
    Node** slot = nullptr;
    if (!key.isEmpty()) {
        // The slot points into the hash and would be invalidated by another insertion, so it is
        // filled before anything else can touch mByKey.
        slot = &mByKey[key];
        if (*slot)
            return nullptr;
    }
    Node* p = parentNode ? parentNode : &mRoot;
    auto owned = std::make_unique<Node>();
    Node* n = owned.get();
    n->key = key;
    n->text = text;
    n->image = image;
    n->tag = tag;
    n->bold = bold;
    n->parent = p;
    // Rows run on through the pending nodes: with 3 children shown and 1 pending, the next node
    // gets row 3 + 1 = 4.
    n->row = p->childCount();
    if (slot)
        *slot = n;
    else
        ++mKeyless;
    // The view does not know this parent yet, so its child is stored without a signal and arrives
    // with the parent's own insertion.
    if (!p->attached) {
        p->children.push_back(std::move(owned));
    } else if (mBatch > 0) {
        // Listed on its first pending child only, so each parent is flushed once.
        if (p->pending.empty())
            mPendingParents.push_back(p);
        p->pending.push_back(std::move(owned));
    } else {
        const QModelIndex pi = indexOf(p);
        beginInsertRows(pi, n->row, n->row);
        p->children.push_back(std::move(owned));
        n->attached = true;
        endInsertRows();
    }
    return n;
}

void PatientsTreeModel::attach(Node* node)
{
    node->attached = true;
    // Children gathered while the node was waiting become known to the view along with it.
    for (auto& c : node->children)
        attach(c.get());
}

void PatientsTreeModel::flushPending(Node* p)
{
    if (p->pending.empty())
        return;
    // With 2 children shown and 3 pending, rows 2 to 4 are announced as one insertion. The rows
    // given to the nodes by addNode already match.
    const int first = int(p->children.size());
    const int last = first + int(p->pending.size()) - 1;
    beginInsertRows(indexOf(p), first, last);
    for (auto& c : p->pending) {
        attach(c.get());
        p->children.push_back(std::move(c));
    }
    // Emptied before endInsertRows, whose signal may lead connected code back into the model.
    p->pending.clear();
    endInsertRows();
}

void PatientsTreeModel::beginBatch(int expectedKeys)
{
    // Only the outermost batch reserves room, sparing the hash repeated growth while many keys are
    // entered.
    if (++mBatch == 1 && expectedKeys > 0)
        mByKey.reserve(mByKey.size() + expectedKeys);
}

void PatientsTreeModel::endBatch()
{
    // An unmatched call is ignored, and an inner one just lowers the depth.
    if (mBatch == 0 || --mBatch > 0)
        return;
    // The list is taken over first, so nodes added from signals during the flush cannot alter the
    // list being walked.
    const QVector<Node*> parents = std::exchange(mPendingParents, {});
    for (Node* p : parents)
        if (p->attached)
            flushPending(p);
}

void PatientsTreeModel::forget(Node* node)
{
    if (node->key.isEmpty())
        --mKeyless;
    else
        mByKey.remove(node->key);
    // The whole subtree has to leave the hash while it still exists; otherwise nodeByKey would
    // return freed nodes and their keys could not be used again.
    for (auto& c : node->children)
        forget(c.get());
    for (auto& c : node->pending)
        forget(c.get());
    // endBatch would otherwise flush a parent that has been freed.
    if (!node->pending.empty())
        mPendingParents.removeAll(node);
}

void PatientsTreeModel::removeNode(Node* node)
{
    if (!node || node == &mRoot || !node->parent)
        return;
    Node* p = node->parent;
    // Kept aside because the node is freed by the erase below.
    const int row = node->row;
    forget(node);
    const int shown = int(p->children.size());
    // Rows past the shown children lie in pending: with 3 shown, row 4 is pending entry 1. The
    // view was never told of it, so no removal is announced.
    if (row >= shown) {
        p->pending.erase(p->pending.begin() + (row - shown));
        if (p->pending.empty())
            mPendingParents.removeAll(p);
    } else if (p->attached && node->attached) {
        beginRemoveRows(indexOf(p), row, row);
        p->children.erase(p->children.begin() + row);
        endRemoveRows();
    } else {
        p->children.erase(p->children.begin() + row);
    }
    // Later siblings close the gap: after removing row 2 of five, rows 3 and 4 become 2 and 3.
    // indexOf depends on these numbers.
    for (int i = row; i < p->childCount(); ++i)
        p->child(i)->row = i;
}

void PatientsTreeModel::clear()
{
    beginResetModel();
    mRoot.children.clear();
    mRoot.pending.clear();
    // These pointers refer to nodes just freed. The batch depth is left alone, so a batch open
    // across a clear still needs its endBatch.
    mPendingParents.clear();
    mByKey.clear();
    mKeyless = 0;
    endResetModel();
}

void PatientsTreeModel::setText(Node* node, const QString& text)
{
    if (!node || node->text == text)
        return;
    node->text = text;
    const QModelIndex i = indexOf(node);
    // A node still waiting in a batch has no index; its new text is shown when it is inserted.
    if (i.isValid())
        emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
}

void PatientsTreeModel::setImage(Node* node, int image)
{
    if (!node || node->image == image)
        return;
    node->image = image;
    const QModelIndex i = indexOf(node);
    if (i.isValid())
        emit dataChanged(i, i, {Qt::DecorationRole, ImageRole});
}

QString PatientsTreeModel::imageKey(int image)
{
    switch (image) {
    case 9: return "NipIcon";
    case 10: return "AttachmentIcon";
    default: return QString();
    }
}

namespace {
// Small pictures of our own: a head, a paper clip, envelopes, pages, a
// card and an envelope with a diskette; the yellow marker means "not final".
QIcon drawImage(int image)
{
    QPixmap pm(16, 16);
    // A new pixmap holds undefined pixels, so it must be filled before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 60, 110);
    auto envelope = [&] {
        p.setPen(ink);
        p.setBrush(QColor(250, 250, 240));
        p.drawRect(1, 4, 13, 9);
        p.drawLine(1, 4, 8, 9);
        p.drawLine(14, 4, 8, 9);
    };
    auto page = [&] {
        p.setPen(ink);
        p.setBrush(Qt::white);
        p.drawRect(3, 1, 10, 14);
        for (int y = 4; y < 13; y += 3)
            p.drawLine(5, y, 11, y);
    };
    auto marker = [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 200, 0));
        p.drawEllipse(9, 9, 6, 6);
    };
    switch (image) {
    case 1:
        p.setPen(ink);
        p.setBrush(QColor(230, 190, 150));
        p.drawEllipse(4, 1, 8, 8);
        p.setBrush(QColor(70, 110, 170));
        p.drawRoundedRect(2, 10, 12, 6, 3, 3);
        break;
    case 2: {
        QPen pen(QColor(120, 120, 130), 1.5);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(5, 1, 6, 14, 3, 3);
        p.drawRoundedRect(7, 4, 2, 8, 1, 1);
        break;
    }
    case 3: envelope(); break;
    case 4: envelope(); marker(); break;
    case 5: page(); break;
    case 6: page(); marker(); break;
    case 7:
        page();
        p.setBrush(QColor(200, 160, 40));
        p.drawRect(7, 9, 7, 6);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 draws the upper half circle.
        p.drawArc(8, 6, 5, 6, 0, 180 * 16);
        break;
    case 8:
        page();
        p.setPen(QPen(QColor(200, 120, 30), 2));
        p.drawLine(8, 14, 14, 8);
        break;
    case 9:
        p.setPen(ink);
        p.setBrush(QColor(235, 240, 250));
        p.drawRoundedRect(1, 3, 14, 10, 2, 2);
        p.setBrush(QColor(230, 190, 150));
        p.drawEllipse(3, 5, 5, 5);
        p.drawLine(10, 6, 13, 6);
        p.drawLine(10, 9, 13, 9);
        break;
    case 10:
        envelope();
        p.setPen(Qt::black);
        p.setBrush(QColor(60, 60, 70));
        p.drawRect(8, 8, 7, 7);
        p.setBrush(Qt::white);
        p.drawRect(10, 8, 3, 2);
        break;
    default: break;
    }
    return QIcon(pm);
}
}  // namespace

const QVector<QIcon>& PatientsTreeModel::ImageListP()
{
    // Built at the first call, since pixmaps need the running GUI application, then shared by all
    // models. The order must stay 1 to 10 because data() picks entry image - 1.
    static const QVector<QIcon> icons = [] {
        QVector<QIcon> v;
        for (int i = 1; i <= 10; ++i)
            v << drawImage(i);
        return v;
    }();
    return icons;
}
