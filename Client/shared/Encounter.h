#pragma once
// One encounter of a patient with the practice: a row of table Encounter, with
// the attachments filed under it. It carries the NIP panel's per-encounter data
// and holds attachment files. The record works over the connection the caller
// hands it (the main program, the control library and the attachment manager
// each bring their own) and keeps it by reference only.
//
// Error lines go to the error sink: the program's ERR.txt unless the hosting
// deliverable sets its own (the control library's own log, the attachment
// manager's daily log). Attachments it loads get the same sinks.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "Attachment.h"
#include "RecordChanges.h"

namespace platform::db {
class Connection;
}

class Encounter : public QObject {
    Q_OBJECT
public:
    explicit Encounter(QObject* parent = nullptr);

    // -1 for an encounter not stored yet.
    long EncounterID() const { return mEncounterID; }
    // Stores the key and loads the row with it; when no row has it the other
    // values become empty, 0 or False. The attachments are not reloaded.
    void setEncounterID(long value);

    int AttachmentCount() const { return static_cast<int>(mAttachments.size()); }
    // Appends the attachment under its key as text; False (and nothing added)
    // when an attachment with that key is already there.
    bool AttachmentLet(const std::shared_ptr<Attachment>& A);
    // The attachment at a 1-based position: False and the attachment, or True
    // and none when there is no such position.
    bool AttachmentGet(int index, std::shared_ptr<Attachment>& aAttachment) const;

    QString Description() const { return mDescription; }
    void setDescription(const QString& v) { mDescription = v; }
    QDateTime EncounterDate() const { return mEncounterDate; }
    void setEncounterDate(const QDateTime& v) { mEncounterDate = v; }
    long LocationID() const { return mLocationID; }
    void setLocationID(long iLocationID) { mLocationID = iLocationID; }
    long MethodID() const { return mMethodID; }
    void setMethodID(long iMethodID) { mMethodID = iMethodID; }
    bool Outgoing() const { return mOutgoing; }
    void setOutgoing(bool bOutgoing) { mOutgoing = bOutgoing; }
    long ProviderID() const { return mProviderID; }
    void setProviderID(long v) { mProviderID = v; }
    // Carried from the loaded row; 0 for a new encounter.
    long ForeignProviderID() const { return mForeignProviderID; }
    QString PatientID() const { return mPatientID; }
    void setPatientID(const QString& v) { mPatientID = v; }
    long Transport() const { return mTransport; }
    void setTransport(long lTransport) { mTransport = lTransport; }
    void setConnection(platform::db::Connection* NewConnection) { mConnection = NewConnection; }
    platform::db::Connection* connection() const { return mConnection; }

    // Deletes the row (its attachments stay). False when no row has the key.
    bool Delete();
    // Checks the values, then inserts the row under a new key (raising
    // SavedNewEncounter once it is stored) or, for a stored encounter, writes
    // the columns changed since it was loaded (or last saved), each only while
    // the row still holds what was loaded. True only once the row is stored.
    // Inside the caller's transaction, SaveCommitted follows the caller's commit.
    bool Save();
    // How the last Save of a stored encounter ended; the columns another
    // workstation changed that this record changed too, when it was refused so.
    records::ChangeOutcome LastSaveOutcome() const { return mSaveOutcome; }
    // The last Save found the encounter's patient deleted on another
    // workstation (read in its transaction): nothing was written, and the
    // outcome is NoRow.
    bool PatientDeleted() const { return mPatientDeleted; }
    QStringList FieldsChangedElsewhere() const { return mChangedElsewhere; }
    // After a Save inside the caller's transaction, once the caller has
    // committed: what it wrote is what the next Save compares with.
    void SaveCommitted();
    // Replaces the attachments by those of this encounter in the database.
    void LoadAttachments();
    // Whether the last LoadAttachments could not read the list whole (said by
    // the query class): the encounter then holds none, not a part.
    bool AttachmentsReadFailed() const { return mAttachmentsReadFailed; }

    void setErrorSink(Attachment::ErrorSink sink);
    void setLogSink(Attachment::LogSink sink);

signals:
    void SavedNewEncounter();

private:
    // A column as Save writes it: its name, value and the list builders' type.
    struct Column {
        QString name;
        QVariant value;
        long type;
    };
    void load();
    QList<Column> columnValues() const;
    // The columns as the database hands them over, for the comparison of a
    // later save (Null kept as Null); false when the row cannot be read.
    bool storedColumns(const QStringList& names, QHash<QString, QVariant>& out) const;
    bool SaveObjectToDatabase();
    bool DeleteObjectFromDatabase(const QString& key);
    void error(const QString& line) const;

    long mEncounterID = -1;
    long mMethodID = 1;
    QString mPatientID;
    long mProviderID = -1;
    long mForeignProviderID = 0;
    long mLocationID = 0;
    QDateTime mEncounterDate;
    bool mOutgoing = true;
    QString mDescription;
    long mTransport = 0;
    platform::db::Connection* mConnection = nullptr;
    QList<std::shared_ptr<Attachment>> mAttachments;
    bool mAttachmentsReadFailed = false;
    QHash<QString, int> mAttachmentKeys;
    Attachment::ErrorSink mErrorSink;
    Attachment::LogSink mLogSink;
    // What the columns held when loaded or last saved: as this record writes
    // them, and as stored.
    QList<Column> mLoaded;
    QHash<QString, QVariant> mLoadedStored;
    // A save inside the caller's transaction, until the caller commits it.
    QList<Column> mPendingLoaded;
    QHash<QString, QVariant> mPendingStored;
    records::ChangeOutcome mSaveOutcome = records::ChangeOutcome::Written;
    QStringList mChangedElsewhere;
    bool mPatientDeleted = false;
};
