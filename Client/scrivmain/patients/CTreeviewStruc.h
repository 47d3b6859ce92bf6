#pragma once
// One node to be added to the patients tree: made by a builder of the main
// window, consumed by AddNodeToTreeView.
#include <QString>
#include <QVariant>

class CTreeviewStruc {
public:
    // Key of the parent node; empty text for a root node.
    QVariant relative = QString();
    // 4 (last child of `relative`) for children; empty text for root nodes.
    QVariant relationship = QString();
    QString key;
    QString Text;
    // Image number and node kind; 0 = no image.
    short image = 0;
    QVariant selectedImage;
    // Patient nodes: the account number.
    QString tag;
};
