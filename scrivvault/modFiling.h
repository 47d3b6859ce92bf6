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
// The placeholder a New makes (its record, before it has its file) is
// recorded in the user's settings before it is committed, with its file name
// and the session that made it, until the scan window has settled it.
void vRecordPlaceholder(const QString& attachmentID, const QString& fileName);
void vForgetPlaceholder(const QString& attachmentID);
// The attachments folder can be looked in now (the practice folder that
// holds it is not away); *away (when given) says why not.
bool bAttachmentsFolderSeen(QString* away = nullptr);
// After the scan window of New: a record with its file is the attachment
// (Filed). A record is dropped only when nothing was filed: removed at once
// (bHardDeleteAttachment), or kept for vRemoveLeftPlaceholders while the
// database itself is away (Kept). One whose window wrote a file that cannot be
// seen now, its folder away, is kept and said (Kept).
enum class Placeholder { Filed, Dropped, Kept };
Placeholder vSettlePlaceholder(const Attachment& attachment, bool fileWritten);
// The placeholders recorded by this user for this practice's database and
// still without their file, removed once the attachments folder can be seen
// and the database takes changes (at the manager's start and at New); one
// with its file, or whose row is another's now, is only forgotten, and one
// of a session of this computer still running is left to it.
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
