#pragma once
// The document the main window edits: its text, title, exam date, signing
// physician and key, the patient data and pronouns that fill system fields,
// its provider, print configuration and recipients. It loads itself from
// Documents and printinfo (the patient from the configured patient source),
// saves with its recipients in one transaction under the document lock, and
// appends its item texts to the patient's running notes when finalized.
//
// The lock: Documents.Locked/LockedBy/LockSession, held by one session (the
// log-on of one program). A stored document is taken by the first tracked
// change; a save releases it. A new document holds it from birth.
// Every save also counts up Documents.SaveStamp and names its user in SavedBy,
// so that a copy read before another session's save is never saved over it;
// nor is a copy saved over a document deleted or finalized since it was read,
// nor anything written under a patient marked deleted.
// Such a copy holds no lock: it takes its user's changes until the save,
// which is refused with the text exported.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "CProvider.h"
#include "Connection.h"
#include "CRecipient.h"

class CCfgSettingA;
class QTimer;
class cPatient;

class CLoadedDoc : public QObject {
    Q_OBJECT
public:
    explicit CLoadedDoc(QObject* parent = nullptr);
    ~CLoadedDoc() override;  // releases a lock it holds

    // Public values (loaded, filled by the new-document path, not guarded).
    std::shared_ptr<CProvider> Provider;
    bool Printed = false;
    QString FirstName, LastName, Injury_Date, DateAdded, ClassList;
    QStringList PatDatList;
    QString SavedAs;
    long PrintCfg = 0;
    short SaveOption = 0;
    QString VarTypeName, patientName;
    QString Him_Her, His_Her, Capital_He_She, Capital_His_Her, Himself_Herself, He_She, Male_Female;
    long ID = 0;
    long DocType = 0;
    QString PatientID;
    bool ChangesSaved = false;
    bool NewDocument = false;
    bool DocumentLoading = false;
    std::shared_ptr<CCfgSettingA> CfgSetting;

    // The title, " (", the exam date and ")".
    QString DocDisplayName() const;
    // Empty until a collection is set or loaded.
    QList<CRecipient>* Recipients() { return mRecipients.get(); }
    const QList<CRecipient>* Recipients() const { return mRecipients.get(); }
    // Takes the document lock first; replaces the collection only when it was obtained.
    void setRecipients(const QList<CRecipient>& recipients);
    int NumberOfRecipients() const { return mRecipients ? mRecipients->size() : 0; }
    QString FileName() const { return mFileName; }
    void setFileName(const QString& v) { mFileName = v; }
    QString Specialty() const { return mSpecialty; }
    void setSpecialty(const QString& v) { mSpecialty = v; }
    // Tracked: a change takes the lock, marks the member and raises DocumentChanged.
    QString DocText() const { return mDocText; }
    void setDocText(const QString& v);
    QString SigningPhysician() const { return mSigningPhysician; }
    void setSigningPhysician(const QString& v);
    QString ExamDate() const { return mExamDate; }
    void setExamDate(const QString& v);  // only a date is taken
    QString DocTitle() const { return mDocTitle; }
    void setDocTitle(const QString& v);
    int PatientAge() const { return mPatientAge; }
    QString PatientDOB() const { return mPatientDOB; }
    void setPatientDOB(const QString& v);
    bool VSViewFilesUpdated() const { return mVSViewFilesUpdated; }
    void setVSViewFilesUpdated(bool v) { mVSViewFilesUpdated = v; }
    bool VSSaveToTextFile() const { return mVSSaveToTextFile; }
    void setVSSaveToTextFile(bool v);
    bool Locked() const { return mLocked; }
    // Final as loaded; an account without the Write permission is shown every
    // document as a final one, never edited.
    bool Final() const { return mFinal || mReadOnly; }
    // The load found the document deleted (and did not load it).
    bool Deleted() const { return mDeleted; }
    // The changed members since the last load or save, in order of first change.
    QStringList changedMembers() const { return mChanged; }

    // A new collection read from DocumentContacts, in the order of their IDs.
    QList<CRecipient> LoadRecipients();
    bool LoadDocumentFromDB(const QString& pFileName);
    // The same without a box: what the box would say (a document deleted
    // since it was listed, or no key) goes into `report`, for a caller that
    // works unattended (a batch) to note where its user looks.
    bool LoadDocumentFromDB(const QString& pFileName, QString* report);
    bool LoadPrintConfigurationFromDB();
    // A missing or invalid configuration is replaced by the standard one of
    // the document's type (logged); the document's PrintCfg stays as stored.
    void vStandInForMissingPrintConfiguration();
    bool SaveDocumentToDB(const QString& Explanation = QString());
    void AddDocContact(bool MainRecipient, long ReferralID);
    void RemoveDocContact(long pContactID);
    std::unique_ptr<CLoadedDoc> CloneDocument();
    // Marks the stored document final and appends its running notes; one
    // transaction. A document final already (finalized by another workstation
    // since this copy was read) is left as it is. A copy whose document was
    // deleted, or saved by another, since it was read finalizes nothing: the
    // user is told, and `refused` says so.
    bool Finalize(bool* refused = nullptr);
    // -1 when nothing was deleted; `refusal` then says why when another
    // workstation holds the document's lock.
    short DeleteDocument(QString* refusal = nullptr);
    void CreateNewDocID(const QString& text);
    long GetMainRecipientID() const;
    void CfgSetting_OnCfgSet() { mCfgSet = true; }

    // The lock procedures (the editor asks before its own changes, too).
    bool LockDocument();
    bool UnLockDocument();
    // Who holds the lock the user chose not to override at the last refused
    // LockDocument (empty when it was refused for another reason, or taken).
    QString lockLeftWith() const { return mLockLeftWith; }
    // False once the copy learnt that it can never be saved (another
    // workstation saved, finalized or deleted the document since it was read).
    bool canBeSaved() const { return mCannotSave == Refusal::None; }
    // A copy read only to store its recipients (the recipients window): its
    // text is the stored one, so a refused save exports no copy of it and
    // says that the choice stays in that window.
    bool RecipientsOnly = false;
    // Whether the account may not write (its permissions read again): then it
    // is told so, the changes it made before the permission went exported.
    bool bWriteRefused();
    // At an end of the program that cannot ask (a shutdown, the session's
    // end, the X server gone): the text not saved yet (a new document's whole
    // text) kept as a refused save keeps it, in a file of its own beside the
    // patient's copies, or in the user's own folder while the practice folder
    // is away (`awayFrom` then names it) or the patient's folder cannot take
    // it (`elsewhereBecause` says why). Written as it stands: laid out it
    // would need the window and the database. Its path; empty when nothing
    // was unsaved, or with why in `failure`.
    QString keepUnsavedText(QString* failure, QString* awayFrom = nullptr, QString* elsewhereBecause = nullptr);

    // Works on this connection as this user instead of the main connection and
    // the logged-on user (a second workstation, or batch work of its own).
    void useWorkstation(const platform::db::ConnectionPtr& cn, const QString& user);

    // The pronoun set: male for a sex text starting "m" or "M", else female.
    void setPronouns(const QString& sex);
    // The key candidates after a taken base key: "a" to "z", then "aa", "ab", ...
    static QString keySuffix(int n);

signals:
    void DocumentChanged();
    void DocumentDisplayNameChanged();
    // The user is about to be told to keep the text with File > Save As (the
    // database takes no write, or a refused save's copy could not be made).
    void SaveAsOffered();

private:
    bool trackedChange(const char* member);
    void vMarkDirty(const QString& name);
    bool bLoadDocumentRow();
    bool InsertNewDocument(QString& key);
    bool SaveRecipientsToDB(const QList<long>& ids);
    bool AddDocContactToDB(long id, bool mainRecip, long referralID);
    // What the stored row says of the lock and of the last save.
    struct StoredLock {
        bool locked = false;
        QString holder;
        QString session;  // the holder's log-on (program, host, process)
        // Whether the row was read with its save stamp and its lock's session
        // (a database that keeps them): what is compared is what was read.
        bool stampRead = false;
        bool sessionRead = false;
        QString lockedAt;  // when the lock was taken (general date), where kept
        qlonglong stamp = 0;
        QString savedBy;
        bool deleted = false;
        bool finalized = false;
        // The document's patient row carries its deleted mark.
        bool patientDeleted = false;
        // Why that mark could not be read (the database's reason); empty when it was.
        QString patientUnread;
    };
    enum class Refusal { None, Overridden, SavedMeanwhile, Finalized, Deleted, PatientDeleted };
    // `quiet`: a read that fails is not said (the caller says what matters).
    // The patient's deleted mark is read with it, as stored in the patient's
    // row: inside a transaction that row is held against a delete until the
    // transaction ends.
    bool readStoredLock(StoredLock& row, bool quiet = false);
    // Whether the patient's row is there with its deleted mark, as stored now
    // (held as readStoredLock holds it). A row that cannot be read is not;
    // `unread` then gives the database's reason.
    bool bPatientDeletedNow(bool quiet, QString* unread = nullptr);
    // The lock question on the lock `held` names (its holder named); Yes takes
    // it for this session, logged and audited as an override. Moved: the
    // holder changed since the question was asked. Failed: the database took
    // no write (said).
    enum class Override { Taken, No, Moved, Failed };
    Override askToOverride(const StoredLock& held, int boxStyle);
    // Before a finalize: a lock another holds is asked about as a key asks;
    // false when the user left it to its holder (or it could not be taken).
    bool bLockYieldedForFinalize();
    // What the stored document went through since this copy read it (deleted,
    // finalized, saved by another): none of that is undone, so the copy can
    // never be saved, whoever holds the lock.
    Refusal staleRefusal(const StoredLock& row, QString& other);
    // The verdict on a save over that row; `other` names the user it yields to.
    Refusal saveRefusal(const StoredLock& row, QString& other);
    // refusal: why the save may not go ahead (the message is then made by the
    // caller, with the exported copy); other names the user it yields to.
    bool VerifyLock(QString& message, Refusal& refusal, QString& other);
    // The user's text exported under a name of its own (the date and time in
    // it) beside the patient's copies, which no later save writes over; in the
    // user's own folder when the practice folder does not hold the practice
    // (a share not mounted), `awayFrom` then naming that folder, or when the
    // patient's folder cannot take it (a full disk, a patient ID that names no
    // folder), `elsewhereBecause` then saying why. Laid out only into the
    // patient's folder while the database can be read, else written as it
    // stands. Its path, or why it was not written.
    struct ExportedCopy {
        QString path;
        QString failure;
        QString awayFrom;
        QString elsewhereBecause;
        // Nothing of the user's to keep: the text is the stored one.
        bool notNeeded = false;
    };
    // `asItStands`: never laid out.
    ExportedCopy exportRefusedCopy(bool asItStands = false);
    // The text written into a file of its own, unlaid (no database needed).
    bool bWriteTextAsItStands(const QString& folder, const QString& path, QString* failure) const;
    // Whether a statement can read the database now: a file on a share that
    // went, a server that went, say nothing of it in a box.
    bool bDatabaseReadable(QString* why = nullptr);
    // What a refusal says of the text: where the copy is, then `advice`; or,
    // when no copy could be written, why, and that the document stays open
    // for Save As (never the advice to close it).
    static QString whereTheTextIs(const ExportedCopy& copy, const QString& advice);
    // Whether an upgrade archived the database under this session. The user
    // is then told, with the text exported as for a refused save: at every
    // save (`always`), at the first refused change of the document only.
    bool bRefusedInArchive(bool always);
    bool mArchiveTold = false;
    // A database made before the save stamps has no such columns: saves then
    // go by the lock alone.
    bool hasSaveStamps();
    qlonglong nextSaveStamp() const { return qMax<qlonglong>(mSaveStamp, 0) + 1; }
    // From here on the copy cannot be saved: it gives back a lock it holds and
    // takes changes without one. `tell`: the user is told once the changes pause.
    void vCannotSave(Refusal why, const QString& other, bool tell);
    // Once the changes pause: the pending notice shown, or the lock this
    // copy holds looked at again (an override, or the stored document
    // changed under it, is then told in the notice).
    void vShowCannotSaveNotice();
    bool holdsStoredLock() const { return mLocked && !NewDocument && mCannotSave == Refusal::None; }
    // Whether the lock this copy holds was taken over, or the stored document
    // changed, since it was taken: the copy then holds none and cannot be saved.
    bool bLockLostMeanwhile();
    QTimer* pauseTimer();
    // "nurse has saved it" or, for this user at another workstation, "it has
    // been saved on another workstation"; "it has been saved" when nobody is named.
    QString whoDid(const QString& other, const QString& did) const;
    // " by nurse", " on another workstation" or nothing.
    QString byWhom(const QString& other) const;
    QString refusalMessage(Refusal why, const QString& other, const ExportedCopy& copy) const;
    // Takes the lock for this session: a free one, or the one `expected` holds.
    // A write the database refused gives its reason in `failure`.
    bool vSetLock(const StoredLock& expected, bool fromFree, QString* failure = nullptr);
    // A database that takes no write: said once, at the first change; false.
    bool bCannotWrite(const QString& failure);
    // After a box whose answer lets none of the keys typed while it was up
    // in (a refused change or save): they are dropped, and when one was
    // typed the user is told in a box saying `said` (with `title`), again
    // for keys typed while that box is up, so that none goes unsaid.
    void vSayHeldKeysNotEntered(const QString& said, const QString& title = QString());
    // The same after a box that refused a save: the copy it kept was written
    // before those keys came.
    void vSayKeysNotSaved();
    bool mUnwritableTold = false;
    QString mLockLeftWith;
    // A lock is held by a session (one program's log-on): the same user at
    // another workstation, or in a program that ended, holds another. A
    // database made before the lock sessions goes by the user alone.
    bool hasLockSessions();
    bool isMyLock(const StoredLock& row);
    // Frees the lock when this session holds it; false when the statement failed.
    bool releaseMyLock();
    void vUpdateWSIndex();
    void vAppendWSData(const QString& className, const QString& text);
    long lMainReferralID() const;
    CRecipient GetReferralRecipient(long number, bool mainRecip);
    CRecipient GetPatientRecipient(bool mainRecip);
    QString userName() const;
    platform::db::Connection* dbConnection() const;

    std::shared_ptr<QList<CRecipient>> mRecipients;
    QStringList mChanged;
    QString mFileName;
    QString mSpecialty;
    QString mSigningPhysician;
    bool mFinal = false;
    QString mExamDate;
    int mPatientAge = 0;
    QString mDocText;
    QString mDocTitle;
    QString mPatientDOB;
    bool mLocked = true;
    bool mReadOnly = false;
    bool mDeleted = false;
    // Why this copy can no longer be saved, and whom that names; while set,
    // `mLocked` holds no lock in the database.
    Refusal mCannotSave = Refusal::None;
    QString mCannotSaveBy;
    // The pending "Document has changed" box: shown once the changes pause,
    // so that keys typed in a row reach the text instead of the box. It also
    // looks at a held lock once the changes pause.
    QTimer* mNotice = nullptr;
    // Documents.SaveStamp as this object last read or wrote it; -1 before it read one.
    qlonglong mSaveStamp = -1;
    bool mVSViewFilesUpdated = false;
    bool mVSSaveToTextFile = false;
    bool mCfgSet = false;
    bool mWSFailed = false;
    platform::db::ConnectionPtr mWorkstation;
    QString mWorkstationUser;
    // What reads the patient's deleted mark (bPatientDeletedNow): made at its
    // first read, with the patient fields' definitions, on this document's
    // connection.
    std::unique_ptr<cPatient> mPatientMarks;
};

// Where and when a document's lock was taken, as a refusal names it: " on
// workstation DESK-2 since 3/4/2025 9:15:02 AM" (this computer named "this
// workstation"); the parts not known are left out. From the lock's session
// ("program on computer #process") and its time.
QString lockPlaceText(const QString& session, const QString& lockedAt);
// How a lock left by a program that ended without giving it up is taken
// over, as the refusals of a delete say it; `then`: what to do after.
QString lockTakeOverText(const QString& then);

// A picture of the document `key` (table Pictures), its file at `stored`
// relative to the shared data folder: its number within the document and its
// identifier are taken with the insert, so two workstations never share one.
// Gives the number, which the picture's marker in the text names; false with
// the database's reason. The number is beyond every picture the document has
// and every marker in `text` (the text being written): a picture whose row
// was lost leaves its marker, which a new picture under its number would take.
// Nothing is stored under a patient (`patientID`, the document's) another
// workstation deleted: false, *patientGone set.
bool addDocumentPicture(platform::db::Connection* cn, const QString& key, const QString& stored, long& picNum,
                        QString& failure, const QString& text = QString(), const QString& patientID = QString(),
                        bool* patientGone = nullptr);
