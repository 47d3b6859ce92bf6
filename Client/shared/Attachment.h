#pragma once
// One attached file of a patient (a scanned image, an imported document, a
// recording): a row of table Attachment, filed under an encounter. The record
// works over the connection the caller hands it and keeps it by reference only.
//
// A save of a loaded attachment writes only what this copy changed since it
// was loaded, and nothing when another workstation has meanwhile changed one
// of those columns or deleted the attachment (its mark set or its row gone):
// the caller says so, from ColumnsChangedElsewhere and DeletedElsewhere.
//
// Where its lines go differs per deliverable: error lines go to the error sink
// (the program's ERR.txt unless set otherwise), the missing-row message of
// Delete to the log sink (the daily log unless set otherwise).
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace platform::db {
class Connection;
}

class Attachment {
public:
    using ErrorSink = std::function<void(const QString& line)>;
    using LogSink = std::function<void(const QString& source, const QString& message, long level)>;

    Attachment();

    // The key: text after a load, a number after an insert, empty before.
    QVariant AttachmentID() const { return mAttachmentID; }
    // Stores the key as text and loads the row with it (the record is blanked
    // when no row has it).
    void setAttachmentID(const QVariant& value);

    QString Archived() const { return mArchived; }
    void setArchived(const QString& v) { mArchived = v; }
    // The subject folder the attachment is filed under.
    QString AttachmentType() const { return mAttachmentType; }
    void setAttachmentType(const QString& v) { mAttachmentType = v; }
    // The category's name at the position CategoryID holds; empty when it holds
    // no position of the list.
    QString Category() const;
    // Zero-based position in the category list, as decimal text.
    QString CategoryID() const { return mCategoryID; }
    void setCategoryID(const QString& v) { mCategoryID = v; }
    void setConnection(platform::db::Connection* NewConnection) { mConnection = NewConnection; }
    platform::db::Connection* connection() const { return mConnection; }
    // The soft-delete mark.
    bool Deleted() const { return mDeleted; }
    void setDeleted(bool v) { mDeleted = v; }
    QString Description() const { return mDescription; }
    void setDescription(const QString& v) { mDescription = v; }
    long EncounterID() const { return mEncounterID; }
    void setEncounterID(long v) { mEncounterID = v; }
    // Date texts: a new text is taken only when it reads as a date and names
    // another date than the stored one (so the first spelling stays).
    QString EntryDate() const { return mEntryDate; }
    void setEntryDate(const QString& v);
    QString OriginDate() const { return mOriginDate; }
    void setOriginDate(const QString& v);
    // Bare name of the file inside the attachments folder.
    QString FileName() const { return mFileName; }
    void setFileName(const QString& v) { mFileName = v; }
    QString InUseBy() const { return mInUseBy; }
    void setInUseBy(const QString& v) { mInUseBy = v; }
    bool Locked() const { return mLocked; }
    void setLocked(bool v) { mLocked = v; }
    QString Orientation() const { return mOrientation; }
    void setOrientation(const QString& v) { mOrientation = v; }
    QString Origin() const { return mOrigin; }
    void setOrigin(const QString& v) { mOrigin = v; }

    // The seven category names, each followed by its number (position + 1) as text.
    static QStringList ListCategories();
    static const QStringList& categoryNames();

    // Inserts the row under a new key or updates it. True only once the row is stored.
    bool Save();
    // After a Save that stored nothing because of another workstation: the
    // columns it changed that this copy changed too (empty when none), and
    // whether it deleted the attachment since this copy was loaded.
    QStringList ColumnsChangedElsewhere() const { return mChangedElsewhere; }
    bool DeletedElsewhere() const { return mDeletedElsewhere; }
    // After a Save that stored nothing because the patient of its encounter
    // was deleted on another workstation (read in the save's transaction):
    // that patient's ID; empty after any other outcome.
    QString PatientDeleted() const { return mPatientDeleted; }
    // The database's reason when it refused the last Save (nothing was
    // stored, and a refusal by the account's permissions was told); empty
    // after any other outcome.
    QString SaveFailure() const { return mSaveFailure; }
    // Deletes the row (the file stays). False when no row has the key.
    bool Delete();

    // Full path of the attachment's file in attachmentsFolder; empty when the
    // file name is not a bare name that stays inside that folder.
    QString FilePath(const QString& attachmentsFolder) const;

    void setErrorSink(ErrorSink sink);
    void setLogSink(LogSink sink);
    ErrorSink errorSink() const { return mErrorSink; }
    LogSink logSink() const { return mLogSink; }

private:
    void load();
    bool SaveObjectToDatabase();
    bool updateChangedColumns(qlonglong key);
    // Inside the save's transaction: true when the encounter's patient is
    // live (its row held to the end); else false, mPatientDeleted set or the
    // failure logged.
    bool patientLive();
    // Logs the reason of a failed save and keeps it (SaveFailure).
    void fail(const QString& why);
    bool DeleteObjectFromDatabase(const QString& key);
    void error(const QString& line) const;

    QVariant mAttachmentID;
    QString mAttachmentType;
    long mEncounterID = 0;
    QString mDescription;
    QString mCategoryID;
    QString mArchived;
    bool mDeleted = false;
    QString mOrigin;
    QString mOriginDate;
    QString mFileName;
    QString mEntryDate;
    QString mOrientation;
    bool mLocked = false;
    QString mInUseBy;
    platform::db::Connection* mConnection = nullptr;
    // The columns as the row held them when loaded or last stored by this copy.
    QVariantMap mStored;
    QStringList mChangedElsewhere;
    bool mDeletedElsewhere = false;
    QString mPatientDeleted;
    QString mSaveFailure;
    ErrorSink mErrorSink;
    LogSink mLogSink;
};
