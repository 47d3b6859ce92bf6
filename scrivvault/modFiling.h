#pragma once
// Filing rules: every new attachment has a holder encounter of its own, is
// filed under one of the subject folders, and is removed either entirely (a
// record whose file never came) or by the soft-delete mark.
#include <QString>
#include <QHash>
#include <QStringList>
#include <memory>

class Attachment;
class Encounter;
class QWidget;

namespace vault {

// The subject folders, in the order of the tree and of the subject lists.
const QStringList& attachmentFolders();
// The folder of a new attachment filed without a chosen one.
QString defaultAttachmentFolder();

// A new holder encounter of the patient, saved; null when it could not be stored.
std::shared_ptr<Encounter> lGetHolderEncounter(const QString& patientID, short method);
// Stores the holder encounter and the attachment record together and makes
// them current. The file name is taken anew when another record took it
// meanwhile (read it back from gCurrentAttachment). True when nothing was stored.
bool bNewAttachmentRecord(const QString& patientID, const QString& fileName, const QString& folder);
// Removes an attachment's record, its file and (when it held nothing else) its
// holder encounter: all of them, or none. True, after a box, when nothing was removed.
bool bHardDeleteAttachment(const QString& attachmentID);
// After the scan window of New: the new attachment's record whose file never
// came is removed (bHardDeleteAttachment); while the practice folder that
// holds the database is away, it cannot be, and is kept in the user's
// settings for vRemoveLeftPlaceholders, nothing said.
void vDropPlaceholder(const QString& attachmentID);
// A new attachment's record is noted for vRemoveLeftPlaceholders before it
// is stored (an end before its file came leaves none for good); once its
// file is filed, the note goes.
void vPlaceholderFiled(const QString& attachmentID);
// The records kept so, of this practice's database, removed once it takes
// changes again (at the manager's start and at New); each still without its
// file, else only forgotten.
void vRemoveLeftPlaceholders();
// Marks the attachment deleted; True (after the box) when it is locked or already deleted, or not stored.
bool bSoftDeleteAttachment(Attachment& attachment);
// Another workstation has the attachment open.
bool bInUseElsewhere(const Attachment& attachment);

// After a save of the attachment that stored nothing: when another
// workstation was the cause (it deleted the attachment, or changed details
// this save changed too), says so in the one box, the focus then going to the
// window's control (by column) of the first such detail, else of the
// description; false, and nothing said, when the cause was another.
bool bToldRefusedSave(const Attachment& attachment, const QHash<QString, QWidget*>& controls);

}  // namespace vault
