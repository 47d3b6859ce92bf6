/*
 * Loads, changes and saves one row of table Encounter over a borrowed connection, and holds the
 * attachments filed under it. Setting the key reads the row at once, so the connection has to be
 * set first. The load keeps two snapshots, the values as this record writes them and as the
 * database returns them; a save finds its changes with the first and passes the second as the
 * expected old contents. What an update stored stays pending until the transaction is committed,
 * and SaveCommitted then merges it into the snapshots.
 */
#include "Encounter.h"

#include <QSqlQuery>
#include <algorithm>

#include "Connection.h"
#include "PatientMark.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "modLogs.h"

namespace {
const char* const kEncounterSave = "Error in Encounter.SaveObjectToDatabase: ";

// Dates go to the database as fixed text with no zone, read back as the same
// wall-clock time on either backend.
QVariant dateValue(const QDateTime& dt)
{
    // An invalid date becomes an invalid QVariant, which columnValues tests for to leave the date
    // column out.
    if (!dt.isValid())
        return QVariant();
    return dt.toString("yyyy-MM-dd HH:mm:ss");
}
}  // namespace

// The provider starts at -1 and the patient empty, both of which Save refuses, so a new encounter
// needs these two set before it can be stored.
Encounter::Encounter(QObject* parent)
    : QObject(parent),
      mEncounterDate(QDateTime::currentDateTime()),
      mErrorSink([](const QString& line) { vErrorLog(line); }),
      mLogSink([](const QString& s, const QString& m, long l) { vLogAdd(s, m, l); })
{
}

void Encounter::setErrorSink(Attachment::ErrorSink sink)
{
    // An empty sink brings back the program's log instead of silencing errors. Attachments already
    // held are switched too; one added later through AttachmentLet keeps its own sink until this
    // is called again.
    mErrorSink = sink ? std::move(sink) : Attachment::ErrorSink([](const QString& line) { vErrorLog(line); });
    for (const auto& a : mAttachments)
        a->setErrorSink(mErrorSink);
}

void Encounter::setLogSink(Attachment::LogSink sink)
{
    mLogSink = sink ? std::move(sink)
                    : Attachment::LogSink([](const QString& s, const QString& m, long l) { vLogAdd(s, m, l); });
    for (const auto& a : mAttachments)
        a->setLogSink(mLogSink);
}

void Encounter::error(const QString& line) const
{
    if (mErrorSink)
        mErrorSink(line);
}

void Encounter::setEncounterID(long value)
{
    // The load overwrites the fields, so values set before the key are lost: set the key first,
    // then edit.
    mEncounterID = value;
    load();
}

void Encounter::load()
{
    // Everything is emptied before the query, so a missing row or a failed read leaves nothing of
    // the encounter held before. With mLoaded empty, a later save counts each column as changed.
    mLoaded.clear();
    mLoadedStored.clear();
    mPendingLoaded.clear();
    mPendingStored.clear();
    mMethodID = 0;
    mPatientID.clear();
    mProviderID = 0;
    mForeignProviderID = 0;
    mLocationID = 0;
    mEncounterDate = QDateTime();
    mOutgoing = false;
    mDescription.clear();
    mTransport = 0;
    SQLData q;
    q.SQL(mConnection, "select * from [Encounter] Where [EncounterID]=?", 0, 0,
          {static_cast<qlonglong>(mEncounterID)});
    if (q.State() != 1 || q.Eof())
        return;
    mMethodID = static_cast<long>(q.Data("EncounterMethodID").toLongLong());
    mPatientID = q.Data("PatientID").toString();
    mProviderID = static_cast<long>(q.Data("ProviderID").toLongLong());
    mForeignProviderID = static_cast<long>(q.Data("ForeignProviderID").toLongLong());
    mLocationID = static_cast<long>(q.Data("LocationID").toLongLong());
    mEncounterDate = records::readDateTime(q.Data("EncounterDate"));
    mOutgoing = records::readFlag(q.Data("Outgoing"));
    mDescription = q.Data("Description").toString();
    mTransport = static_cast<long>(q.Data("Transport").toLongLong());
    q.CloseRS();
    // What a later save compares with: what was read, and how it is stored.
    QStringList names;
    for (const Column& c : columnValues())
        names << c.name;
    // The two snapshots belong together: when the stored values cannot be read, storedColumns has
    // emptied its output and mLoaded stays empty as well.
    if (storedColumns(names, mLoadedStored))
        mLoaded = columnValues();
}

QList<Encounter::Column> Encounter::columnValues() const
{
    // The last member is the type handed to the list builders: 0 for the numbers and the flag, 1
    // for the texts and the date. The key is not among the columns, because the insert and the
    // update pass it separately.
    QList<Column> out = {{"EncounterMethodID", static_cast<qlonglong>(mMethodID), 0},
                         {"PatientID", mPatientID, 1},
                         {"ProviderID", static_cast<qlonglong>(mProviderID), 0},
                         {"ForeignProviderID", static_cast<qlonglong>(mForeignProviderID), 0},
                         {"LocationID", static_cast<qlonglong>(mLocationID), 0}};
    // No date (a record loaded from a missing row) leaves the column alone:
    // neither 0 nor an empty text is a date on every backend.
    const QVariant date = dateValue(mEncounterDate);
    if (date.isValid())
        out.append({"EncounterDate", date, 1});
    out.append({"Outgoing", mOutgoing, 0});
    out.append({"Description", mDescription, 1});
    out.append({"Transport", static_cast<qlonglong>(mTransport), 0});
    return out;
}

bool Encounter::storedColumns(const QStringList& names, QHash<QString, QVariant>& out) const
{
    out.clear();
    // No names means nothing to read and counts as success, so a save that found no changed column
    // does not fail at its read-back.
    if (names.isEmpty())
        return true;
    if (!mConnection || mConnection->State() != 1)
        return false;
    QStringList list;
    for (const QString& n : names)
        list << "[" + n + "]";
    const QVariantList key = {static_cast<qlonglong>(mEncounterID)};
    QSqlQuery q(mConnection->database());
    q.setForwardOnly(true);
    if (!platform::db::runStatement(q, mConnection->translate("Select " + list.join(",") +
                                                              " From [Encounter] Where [EncounterID]=?"),
                                    key) ||
        !q.next())
        return false;
    // Values are taken by position, which works because the select list was built from names in
    // the same order.
    for (int i = 0; i < names.size(); ++i)
        out.insert(names.at(i), q.value(i));
    return true;
}

void Encounter::SaveCommitted()
{
    // Only the columns the save wrote are pending. After a change of the description alone, that
    // one entry is replaced and the others keep their loaded values. Call this only after a
    // successful commit, or the next Save compares with values the row never received.
    for (const Column& c : std::as_const(mPendingLoaded)) {
        auto was = std::find_if(mLoaded.begin(), mLoaded.end(), [&](const Column& l) { return l.name == c.name; });
        if (was != mLoaded.end())
            *was = c;
        else
            mLoaded.append(c);
    }
    for (auto it = mPendingStored.cbegin(); it != mPendingStored.cend(); ++it)
        mLoadedStored.insert(it.key(), it.value());
    mPendingLoaded.clear();
    mPendingStored.clear();
}

bool Encounter::AttachmentLet(const std::shared_ptr<Attachment>& A)
{
    if (!A)
        return false;
    const QString key = A->AttachmentID().toString();
    if (mAttachmentKeys.contains(key))
        return false;
    // The position is taken before the append, so the first attachment is entered under 0, while
    // AttachmentGet counts from 1.
    mAttachmentKeys.insert(key, static_cast<int>(mAttachments.size()));
    mAttachments.push_back(A);
    return true;
}

bool Encounter::AttachmentGet(int index, std::shared_ptr<Attachment>& aAttachment) const
{
    // With three attachments, positions 1 to 3 give False and the attachment; 0 and 4 empty the
    // pointer and give True.
    if (index < 1 || index > mAttachments.size()) {
        aAttachment.reset();
        return true;
    }
    aAttachment = mAttachments.at(index - 1);
    return false;
}

void Encounter::LoadAttachments()
{
    SQLData q;
    q.SQL(mConnection, "Select [AttachmentID] From [Attachment] Where [EncounterID]=? ORDER BY [AttachmentID]", 0, 0,
          {static_cast<qlonglong>(mEncounterID)});
    // The list and its key index are emptied together, since a key left behind would make
    // AttachmentLet refuse the attachment when it is read again.
    mAttachments.clear();
    mAttachmentKeys.clear();
    mAttachmentsReadFailed = q.ReadFailed();
    if (q.State() != 1)
        return;
    // The whole key list is read before the first attachment is made, so a read that breaks off
    // midway adds none. The failure flag is therefore taken again after the loop.
    QList<qlonglong> keys;
    while (!q.Eof()) {
        keys << q.Data("AttachmentID").toLongLong();
        q.NextRow();
    }
    mAttachmentsReadFailed = q.ReadFailed();
    if (mAttachmentsReadFailed)
        return;
    q.CloseRS();
    for (qlonglong key : keys) {
        auto a = std::make_shared<Attachment>();
        a->setConnection(mConnection);
        a->setErrorSink(mErrorSink);
        a->setLogSink(mLogSink);
        // The key is set last, when the attachment already has its connection and both sinks.
        a->setAttachmentID(key);
        AttachmentLet(a);
    }
}

bool Encounter::Save() { return SaveObjectToDatabase(); }

bool Encounter::SaveObjectToDatabase()
{
    // Failed is the starting value, so the early returns below need not set an outcome.
    mSaveOutcome = records::ChangeOutcome::Failed;
    // Only negative numbers are refused here and below; 0 passes as a method, provider or
    // location.
    if (mMethodID < 0) {
        error(QString(kEncounterSave) + "Invalid EncounterMethodID, aborting!");
        return false;
    }
    if (mPatientID.isEmpty()) {
        error(QString(kEncounterSave) + "Invalid PatientID, aborting!");
        return false;
    }
    if (mProviderID < 0) {
        error(QString(kEncounterSave) + "Invalid ProviderID, aborting!");
        return false;
    }
    if (mLocationID < 0) {
        error(QString(kEncounterSave) + "Invalid LocationID, aborting!");
        return false;
    }
    // Results of the previous save are dropped, including pending values that SaveCommitted has
    // not taken over yet.
    mChangedElsewhere.clear();
    mPatientDeleted = false;
    mPendingLoaded.clear();
    mPendingStored.clear();
    const QList<Column> now = columnValues();
    // Nothing is written under a patient another workstation deleted: its
    // mark is read in the transaction that writes (patientmark).
    const auto patientDeleted = [&](QString& why) {
        // A deleted patient is reported here, so the callers add no second line for it; for
        // another mark that is not Live they report the reason left in why.
        const patientmark::Mark mark = patientmark::readForWrite(mConnection, mPatientID, &why);
        if (mark == patientmark::Mark::Deleted) {
            mPatientDeleted = true;
            error(QString(kEncounterSave) + "the patient " + mPatientID +
                  " has been deleted on another workstation; nothing was saved");
        }
        return mark;
    };
    if (mEncounterID == -1) {
        // The count is taken before any work and handed to bRefusalTold afterwards, which decides
        // whether the error line is still needed.
        const quint64 refusals = mConnection ? mConnection->refusals() : 0;
        qlonglong key = 0;
        QString why;
        if (!mConnection || mConnection->State() != 1) {
            error(QString(kEncounterSave) + "the database is not open");
            return false;
        }
        // The account's permissions as stored now, read before the transaction.
        records::refreshAccountRights(mConnection);
        // Inside a caller's transaction this save neither begins, commits nor rolls back; that
        // stays with the caller. The update below follows the same rule.
        const bool own = !mConnection->inTransaction();
        if (own && !mConnection->beginTransaction()) {
            if (!records::bRefusalTold(mConnection, refusals))
                error(QString(kEncounterSave) + mConnection->lastError());
            return false;
        }
        const patientmark::Mark mark = patientDeleted(why);
        // The insert runs only for a live patient, because the && stops at any other mark.
        bool stored = mark == patientmark::Mark::Live &&
                      records::insertWithNewKey(
                          mConnection, "Encounter", "EncounterID",
                          [&](SQLData& q, qlonglong k) {
                              q.InsertListAdd("EncounterID", k, 0L);
                              for (const Column& c : now)
                                  q.InsertListAdd(c.name, c.value, c.type);
                          },
                          // (Never the key of a lost encounter whose attachments or NIP values stay.)
                          key, why, records::encounterKeyHolders());
        // A failed commit turns the insert into a failure and so leads to the rollback below.
        if (stored && own && !mConnection->commitTransaction()) {
            why = mConnection->lastError();
            stored = false;
        }
        if (!stored) {
            if (own)
                mConnection->rollbackTransaction();
            mSaveOutcome = mark == patientmark::Mark::Deleted ? records::ChangeOutcome::NoRow
                                                              : records::ChangeOutcome::Failed;
            // A refusal by the account's permissions is told as such, once.
            if (mark != patientmark::Mark::Deleted && !records::bRefusalTold(mConnection, refusals))
                error(QString(kEncounterSave) + why);
            return false;
        }
        // The key is taken over only now, so after a failed insert the record still has -1 and the
        // next Save inserts again.
        mEncounterID = static_cast<long>(key);
        mSaveOutcome = records::ChangeOutcome::Written;
        QStringList names;
        for (const Column& c : now)
            names << c.name;
        if (storedColumns(names, mLoadedStored))
            mLoaded = now;
        // The signal comes last, so a receiver already sees the new key and the outcome Written.
        emit SavedNewEncounter();
        return true;
    }

    // A stored encounter: the columns this record changed, each only while the
    // row holds what was loaded, so what another workstation saved meanwhile
    // (a new description, a deleted encounter) is kept.
    QList<records::ColumnChange> changes;
    QStringList names;
    for (const Column& c : now) {
        const auto was =
            std::find_if(mLoaded.cbegin(), mLoaded.cend(), [&](const Column& l) { return l.name == c.name; });
        // A column without a loaded counterpart counts as changed. If Transport was loaded as 0
        // and set to 2, the change carries the stored 0 as the expected value and 2 as the new
        // one.
        if (was != mLoaded.cend() && records::sameStoredValue(was->value, c.value))
            continue;
        changes.append({c.name, mLoadedStored.value(c.name), c.value, c.type});
        names << c.name;
    }
    // Sets the outcome, reports the line unless it is empty, and returns False so that callers can
    // return its result directly.
    const auto refuse = [&](records::ChangeOutcome outcome, const QString& line) {
        mSaveOutcome = outcome;
        // A practice folder away is said as that, once for the action.
        if (!line.isEmpty() &&
            !(outcome == records::ChangeOutcome::Failed && bPracticeFolderAwayTold(mConnection)))
            error(QString(kEncounterSave) + line);
        return false;
    };
    if (!mConnection || mConnection->State() != 1)
        return refuse(records::ChangeOutcome::Failed, "the database is not open");
    const bool own = !mConnection->inTransaction();
    if (own && !mConnection->beginTransaction())
        return refuse(records::ChangeOutcome::Failed, mConnection->lastError());
    QStringList elsewhere;
    QString failure;
    const patientmark::Mark mark = patientDeleted(failure);
    if (mark != patientmark::Mark::Live) {
        if (own)
            mConnection->rollbackTransaction();
        return refuse(mark == patientmark::Mark::Deleted ? records::ChangeOutcome::NoRow
                                                         : records::ChangeOutcome::Failed,
                      mark == patientmark::Mark::Deleted ? QString() : failure);
    }
    const records::ChangeOutcome outcome = records::writeChangedColumns(
        mConnection, "Encounter", "EncounterID", static_cast<qlonglong>(mEncounterID), changes, &elsewhere, nullptr,
        nullptr, &failure);
    QHash<QString, QVariant> stored;
    // What this save stored, read while the row is still held.
    const bool readBack = outcome == records::ChangeOutcome::Written && storedColumns(names, stored);
    // Three failures meet here, and the reason is chosen in this order: the write did not succeed,
    // the row could not be read back, or the commit failed. The commit is tried only after a good
    // read-back.
    if (!readBack || (own && !mConnection->commitTransaction())) {
        const QString why = outcome != records::ChangeOutcome::Written ? failure
                            : readBack                                 ? mConnection->lastError()
                                                                       : QString("the saved row could not be read back");
        if (own)
            mConnection->rollbackTransaction();
        switch (outcome) {
        case records::ChangeOutcome::ChangedElsewhere:
            // No error line is written for this case; the caller learns the columns from
            // FieldsChangedElsewhere.
            mChangedElsewhere = elsewhere;
            return refuse(outcome, QString());
        case records::ChangeOutcome::NoRow:
            return refuse(outcome, "EncounterID doesn't exist, aborting!");
        // An outcome of Written also arrives here when the read-back or the commit failed, and is
        // turned into Failed.
        default:
            return refuse(records::ChangeOutcome::Failed, why);
        }
    }
    mSaveOutcome = records::ChangeOutcome::Written;
    for (const Column& c : now)
        if (names.contains(c.name))
            mPendingLoaded.append(c);
    // With its own transaction the save is already committed and is confirmed at once; otherwise
    // the values wait for the caller's SaveCommitted.
    mPendingStored = stored;
    if (own)
        SaveCommitted();
    return true;
}

bool Encounter::Delete() { return DeleteObjectFromDatabase(QString::number(mEncounterID)); }

bool Encounter::DeleteObjectFromDatabase(const QString& key)
{
    qlonglong id = 0;
    records::wholeNumber(key, id);
    SQLData q;
    q.SQL(mConnection, "select [EncounterID] from [Encounter] Where [EncounterID]=?", 0, 0, {id});
    // The row is looked up first so that a missing encounter gets its own error line.
    const bool found = q.State() == 1 && !q.Eof();
    q.CloseRS();
    if (!found) {
        error("Error in Encounter.DeleteObjectFromDatabase: EncounterID doesn't exist, aborting!");
        return false;
    }
    if (!q.SQL(mConnection, "delete From [Encounter] WHERE [EncounterID]=?", 1, 0, {id}))
        return false;
    return q.RecordsAffected() > 0;
}
