#pragma once
// The patients tree's nodes: key, text, kind (picture number 0-10), tag and
// bold flag, found by key through a hash. Nodes without a key are allowed
// (the search's messages). A batch (a search, an expansion) collects the new
// children of each shown parent and hands them to the view as one insertion
// per parent.
#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QVector>
#include <memory>
#include <vector>

class PatientsTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Node {
        QString key;
        QString text;
        QString tag;
        int image = 0;
        bool bold = false;
        Node* parent = nullptr;
        int row = 0;
        // Children shown by the view; `pending` waits for the end of a batch.
        std::vector<std::unique_ptr<Node>> children;
        std::vector<std::unique_ptr<Node>> pending;
        bool attached = false;
        int childCount() const { return int(children.size() + pending.size()); }
        Node* child(int i) const
        {
            return i < int(children.size()) ? children[size_t(i)].get()
                                             : pending[size_t(i - int(children.size()))].get();
        }
    };

    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int ImageRole = Qt::UserRole + 1;
    static constexpr int TagRole = Qt::UserRole + 2;

    explicit PatientsTreeModel(QObject* parent = nullptr);
    ~PatientsTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

    // Adds a node as the last child of `parentNode` (null: root). Null when the
    // key is not empty and already in the tree.
    Node* addNode(Node* parentNode, const QString& key, const QString& text, int image,
                  const QString& tag = QString(), bool bold = false);
    // Removes a node and everything below it.
    void removeNode(Node* node);
    void clear();
    void setText(Node* node, const QString& text);
    void setImage(Node* node, int image);

    Node* nodeByKey(const QString& key) const;
    Node* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    const Node* root() const { return &mRoot; }
    int rootCount() const { return mRoot.childCount(); }
    Node* rootNode(int i) const { return i >= 0 && i < mRoot.childCount() ? mRoot.child(i) : nullptr; }
    // All nodes in tree order (parents before their children).
    int nodeCount() const { return int(mByKey.size()) + mKeyless; }

    // Between these the view hears of new nodes once per parent. A batch that
    // knows how many keyed nodes it brings says so: the key index grows once.
    void beginBatch(int expectedKeys = 0);
    void endBatch();
    bool inBatch() const { return mBatch > 0; }

    // The image list: ten pictures, number 9 keyed "NipIcon", 10 "AttachmentIcon".
    static const QVector<QIcon>& ImageListP();
    static QString imageKey(int image);

private:
    void forget(Node* node);
    void attach(Node* node);
    void flushPending(Node* parentNode);
    Node mRoot;
    QHash<QString, Node*> mByKey;
    QVector<Node*> mPendingParents;
    int mKeyless = 0;
    int mBatch = 0;
};
