#include "modTree.h"

#include <QDir>
#include <QIcon>

#include "Attachment.h"
#include "AttachmentTree.h"
#include "Encounter.h"
#include "Globals.h"
#include "cPatient.h"
#include "modFiling.h"
#include "modSubs.h"

namespace vault {

namespace {
QIcon picture(const QString& name) { return QIcon(QDir(gszProgramDir).filePath(name)); }
}  // namespace

void vAddFolderNodes(AttachmentTree* tree)
{
    tree->clearPictures();
    tree->addPicture(1, QString(), picture("folderclose.gif"));
    tree->addPicture(2, QString(), picture("folderopen.gif"));
    // The question mark for files of every other type, added once.
    tree->addPicture(3, QString(), picture("questionmark.gif"));
    for (const QString& folder : attachmentFolders())
        tree->addNode(nullptr, folder, folder, 1, 2, "Folder");
}

short szGetFileIcon(AttachmentTree* tree, const QString& fileName)
{
    const QString ext = szGetExtension(fileName);
    const auto& pictures = tree->pictures();
    // A picture of its own for a file type, should one be added with the type as its key.
    for (int i = 0; i < pictures.size(); ++i)
        if (!ext.isEmpty() && pictures.at(i).key == ext)
            return static_cast<short>(i + 1);
    return 3;
}

void vFillPatientTree(AttachmentTree* tree)
{
    tree->clear();
    // Attachments that could not be read (said as the failure was) are no
    // patient without attachments: the tree shows nothing, not its empty
    // folders, until the patient is read again.
    if (gCurrentPatient && gCurrentPatient->EncountersReadFailed())
        return;
    vAddFolderNodes(tree);
    if (!gCurrentPatient)
        return;
    for (short e = 1;; ++e) {
        std::shared_ptr<Encounter> enc;
        if (gCurrentPatient->EncounterGet(e, enc) || !enc)
            break;
        for (int i = 1;; ++i) {
            std::shared_ptr<Attachment> a;
            if (enc->AttachmentGet(i, a) || !a)
                break;
            QTreeWidgetItem* folder = tree->findKey(a->AttachmentType(), "Folder");
            if (!folder)  // a type of no subject folder gets a folder node of its own
                folder = tree->addNode(nullptr, a->AttachmentType(), a->AttachmentType(), 1, 2, "Folder");
            tree->addNode(folder, a->AttachmentID().toString(), a->Origin(), szGetFileIcon(tree, a->FileName()), 0,
                          "Attachment");
        }
    }
}

}  // namespace vault
