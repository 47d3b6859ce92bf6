#pragma once
// One patient of the practice: a record whose fields are configured in the
// database (DBFields of the field group "Patients"), read and written by field
// name, loaded from and stored to one row of the patient table.
//
// Where the patient rows live is chosen by the hosting program: the patient
// table and its connection come from appinfo::patientTable() and
// appinfo::patientConnection() (the main program's outside patient source);
// field definitions, documents and the deletion of documents use
// appinfo::mainConnection(). A record made with its own connection (the
// attachment manager's) runs every statement there, on table "Patients".
//
// Column names from the field definitions are checked against the catalog of
// the connection they are used on; values are always bound.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class Attachment;
class SQLData;
class Encounter;

namespace platform::db {
class Connection;
}

class cPatient {
public:
    using ErrorSink = std::function<void(const QString& line)>;

    // Reads the field definitions and resolves the ID and name columns.
    cPatient();
    // Every statement on this one connection, on table "Patients".
    explicit cPatient(platform::db::Connection* ownConnection);
    ~cPatient();
    cPatient(const cPatient&) = delete;
    cPatient& operator=(const cPatient&) = delete;

    QString PatientID() const { return mPatientID; }
    // The connection of the encounter and attachment members.
    void setConnection(platform::db::Connection* NewConnection) { mConnection = NewConnection; }
    bool Deleted() const { return mDeleted; }
    // A copy of the document keys; one empty text when the patient has none.
    QStringList DocumentIDs() const { return mDocumentIDs; }
    short DocumentCount() const { return mDocumentCount; }
    QString FieldnameForLastName() const { return mFieldnameForLastName; }
    QString FieldnameForFirstName() const { return mFieldnameForFirstName; }
    QString FieldnameForPatientID() const { return mFieldnameForPatientID; }
    // Highest field index: number of fields less one, -1 without fields.
    short LastFieldIndex() const { return static_cast<short>(mFieldName.size() - 1); }

    // Loads attachment iAttachID on the record's connection; always False.
    bool AttachmentGet(short iAttachID, std::shared_ptr<Attachment>& aAttachment);
    // The same for any 32-bit attachment ID.
    bool AttachmentGet(qint32 iAttachID, std::shared_ptr<Attachment>& aAttachment);
    // 0 before the first LoadEncounters.
    short EncounterCount() const;
    // True (and none) when there is no encounter at the 1-based index.
    bool EncounterGet(short iIndex, std::shared_ptr<Encounter>& eEncounter) const;
    // Adds the encounter under its key; False (nothing added) when the key is
    // already there or the encounters were never loaded.
    bool EncounterLet(const std::shared_ptr<Encounter>& E);
    void LoadEncounters();
    // Whether the last LoadEncounters could not read the encounters or their
    // attachments whole (said by the query class): the patient then holds no
    // encounter, never a part shown as all; loading again reads again.
    bool EncountersReadFailed() const { return mEncountersReadFailed; }

    // MetaName: a field name (trimmed, any case) or a field index as text.
    // Query: 0 value, 1 caption, 2 required, 3 maximum length, 4 display
    // type, 5 field name in capitals; other numbers give an empty variant.
    // An unknown name gives "[INVALID FIELD]"; an index past the last field an
    // empty text.
    QVariant ReadField(const QString& MetaName, long Query) const;
    // Empty on success, "[INVALID FIELD]" (and nothing changed) otherwise.
    QVariant WriteField(const QString& MetaName, const QString& Value);

    // True when the row was found. Either way the record then stands for that
    // ID and updates its row on PutPatient.
    bool GetPatient(const QString& ID);
    // Inserts a new record (afterwards it updates) or updates the loaded one.
    // An update writes the fields (and the deleted mark) whose values differ
    // from those loaded, and only while another workstation has not changed
    // one of them since: then nothing is written and FieldsChangedElsewhere
    // names them. Nor is anything written to a patient marked deleted, since
    // the load or before it (DeletedElsewhere).
    bool PutPatient();
    // The field names (as defined) of the fields the last PutPatient found
    // changed by another workstation; empty after any other outcome.
    QStringList FieldsChangedElsewhere() const { return mChangedElsewhere; }
    // True when the last PutPatient of a loaded patient found it deleted by
    // another workstation (its row gone since the load, or its deleted mark
    // set, before the load too): nothing was written.
    bool DeletedElsewhere() const { return mDeletedElsewhere; }
    // The database's reason when it refused the last PutPatient (nothing was
    // written); empty after any other outcome.
    QString StoreFailure() const { return mStoreFailure; }
    // The account number GetNextFreeID proposed (empty when none): a new
    // record that keeps it takes the next free one should another
    // workstation store it first.
    QString ProposedAccountNumber() const { return mProposedAccount; }
    // Proposes the next patient ID (kept in the record) and returns the next
    // account number. Both are worked out by the database: no patient row is
    // read into the program. A proposed ID that another workstation stores
    // first is replaced by the next free one when the record is inserted.
    QString GetNextFreeID();
    // True when a patient row, deleted or not, holds the ID in a column a new
    // record's ID is stored in, compared as the database compares text.
    bool PatientExists(const QString& PatientID, bool* failed = nullptr);
    // Whether the patient's row is there without its deleted mark, as stored
    // now; nothing when it cannot be read. With `hold`, on a server, the row
    // is held against the other writers until the patient connection's
    // transaction ends, so that it cannot be marked deleted meanwhile.
    // `rowFound` (when given) tells a row marked deleted from no row at all.
    // `forUpdate`: the caller writes the row itself, which is then held for that.
    // The rule every writer under a patient follows is patientmark::readForWrite.
    std::optional<bool> LiveNow(const QString& PatientID, bool hold = false, bool* rowFound = nullptr,
                                bool forUpdate = false);
    // *failed (when given) turns true when the look-up itself failed.
    bool AccountNumExists(const QString& AccountNumber, bool* failed = nullptr);
    bool NameExists(const QString& LastName, const QString& FirstName, bool* failed = nullptr);
    // Marks the patient's row and documents deleted, both or neither; nothing
    // is removed. False (and nothing marked) when a statement failed, or when
    // a workstation holds the lock of one of the patient's documents: its
    // user is editing it, and HeldDocuments then names them. Inside a
    // transaction of the caller's, the caller ends it (and so undoes the
    // marks of a refused delete).
    bool DeletePatient();
    // A document of the patient whose lock was held when DeletePatient was refused.
    struct HeldDocument {
        QString key;
        QString title;
        QVariant examDate;
        QString holder;
        // Where and when the lock was taken (empty in a database without the
        // columns): the session ("program on computer #process") and the time.
        QString session;
        QString lockedAt;
    };
    // The patient's documents held when the last DeletePatient was refused
    // (in key order); empty after any other outcome.
    QList<HeldDocument> HeldDocuments() const { return mHeldDocuments; }
    // Address line, then city, state and zip ("." or a line break between).
    QVariant FullAddress(bool Compact) const;

    // The next identifier after the given one: numbers count up, letters and
    // digits carry ("AB9" -> "AC0", "ZZ" -> "AAA"), empty gives "1".
    static QString IncrementID(const QString& text);

    // Where error lines go: ERR.txt unless the hosting deliverable says otherwise.
    void setErrorSink(ErrorSink sink);
    ErrorSink errorSink() const { return mErrorSink; }

private:
    void LoadFieldDefinitions();
    QString TranslateFieldName(const QString& fieldName);
    QString BuildFieldList(platform::db::Connection* cn, QString* missing) const;
    void LoadDocumentIDs();
    int findField(const QString& name) const;
    platform::db::Connection* defsConnection() const;
    platform::db::Connection* patientConnection() const;
    QString patientTable() const;
    QString tableName(platform::db::Connection* cn, QString* error) const;
    QString columnName(platform::db::Connection* cn, const QString& table, const QString& column) const;
    void error(const QString& line) const;
    // The highest whole-number patient ID plus one ("1" without any), beyond
    // every patient ID the practice's other tables hold; *ok false when a
    // query failed.
    QString nextPatientID(platform::db::Connection* cn, const QString& table, const QString& keyColumn,
                          bool* ok = nullptr) const;
    // The same within the patient table alone.
    QString nextPatientIDInTable(platform::db::Connection* cn, const QString& table, const QString& keyColumn,
                                 bool* ok = nullptr) const;
    QString nextAccountNumberByReading(platform::db::Connection* cn, const QString& table,
                                       const QString& accountColumn) const;
    // The next free account number; *ok false when the query failed.
    QString nextAccountNumber(platform::db::Connection* cn, const QString& table, const QString& accountColumn,
                              bool* ok = nullptr) const;
    bool insertNewRecord(platform::db::Connection* cn, const QString& table, const QString& keyColumn, SQLData& q,
                         const std::function<void(SQLData&)>& fill);

    // Field list, parallel lists in definition order.
    QStringList mFieldName;
    QStringList mColumnName;
    QStringList mCaption;
    QList<short> mRequired;
    QList<short> mMaxLength;
    QStringList mDataType;
    QStringList mDisplayType;
    QList<QVariant> mValue;
    // The values as loaded (or last stored), against which a store finds what changed.
    QList<QVariant> mLoadedValue;
    QVariant mLoadedDeleted;
    QStringList mChangedElsewhere;
    bool mDeletedElsewhere = false;
    QList<HeldDocument> mHeldDocuments;

    QString mPatientID;
    bool mDeleted = false;
    bool mNewRecord = true;
    // The row was there when the record was loaded (or stored it).
    bool mRowLoaded = false;
    // The patient ID came from GetNextFreeID, so a clash at insert takes the next one.
    bool mIDProposed = false;
    QString mProposedAccount;
    QString mFieldnameForPatientID;
    QString mFieldnameForFirstName;
    QString mFieldnameForLastName;
    QStringList mDocumentIDs;
    short mDocumentCount = 0;
    std::unique_ptr<QList<std::shared_ptr<Encounter>>> mEncounters;
    QHash<QString, int> mEncounterKeys;
    bool mEncountersReadFailed = false;
    platform::db::Connection* mConnection = nullptr;
    platform::db::Connection* mOwnConnection = nullptr;
    ErrorSink mErrorSink;
    QString mStoreFailure;
    bool storeRefused(const QString& why);
};
