#pragma once
// The attachment tree: folder nodes with the patient's attachments under them,
// each node with a key, a tag and pictures from a numbered picture list.
#include <QIcon>
#include <QList>
#include <QTreeWidget>

namespace vault {

class AttachmentTree : public QTreeWidget {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, TagRole, PictureRole, SelectedPictureRole };

    explicit AttachmentTree(QWidget* parent = nullptr);

    // The picture list, numbered from 1; each picture with a key (empty for none).
    struct Picture {
        QString key;
        QIcon icon;
    };
    void clearPictures() { mPictures.clear(); }
    // Inserts at the 1-based position (appends when beyond the end).
    void addPicture(int position, const QString& key, const QIcon& icon);
    const QList<Picture>& pictures() const { return mPictures; }

    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& key, const QString& text, int picture,
                             int selectedPicture, const QString& tag);
    QTreeWidgetItem* findKey(const QString& key, const QString& tag = QString()) const;
    // Every node, top-down in display order.
    QList<QTreeWidgetItem*> allNodes() const;
    static QString keyOf(const QTreeWidgetItem* item);
    static QString tagOf(const QTreeWidgetItem* item);
    int nodeCount() const { return allNodes().size(); }

    // Shows each node's selected picture while it is selected.
    void refreshPictures();

private:
    QList<Picture> mPictures;
};

}  // namespace vault
