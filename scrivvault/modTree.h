#pragma once
// Filling the attachment tree of the current patient.
#include <QString>

namespace vault {

class AttachmentTree;

void vFillPatientTree(AttachmentTree* tree);
void vAddFolderNodes(AttachmentTree* tree);
// The picture number of a file in the tree.
short szGetFileIcon(AttachmentTree* tree, const QString& fileName);

}  // namespace vault
