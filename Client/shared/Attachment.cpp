#include "Attachment.h"

#include "Connection.h"
#include "PatientMark.h"
#include "RecordChanges.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "mainModule_files.h"
#include "modLogs.h"

namespace {
const char* const kSave = "Error in Attachment.SaveObjectToDatabase: ";

struct Column {
    QString name;
    QVariant value;
    long type;  // as the query class's list builders take it: 0 a number, 1 text
};

// The columns after the key, as stored (FileName lives in column Filename).
QList<Column> columnsOf(const Attachment& a)
{
    return {
        {"AttachmentType", a.AttachmentType(), 1},
        {"EncounterID", static_cast<qlonglong>(a.EncounterID()), 0},
        {"Description", a.Description(), 1},
        {"Category", a.CategoryID(), 1},
        {"Archived", a.Archived(), 1},
        // The text "True" or "False", which the patients tab filters on.
        {"Deleted", a.Deleted() ? QString("True") : QString("False"), 1},
        {"Origin", a.Origin(), 1},
        {"Filename", a.FileName(), 1},
        {"EntryDate", a.EntryDate(), 1},
        {"OriginDate", a.OriginDate(), 1},
        {"Orientation", a.Orientation(), 1},
        // A Boolean column, held as the -1 or 0 it is written as, so that what a
        // save keeps as stored is what the row holds.
        {"Locked", static_cast<qlonglong>(a.Locked() ? -1 : 0), 0},
        {"InUseBy", a.InUseBy(), 1},
    };
}

// The column still holds, to the record, what is stored: the flags by their
// sense (a stored -1, 1 or "True" alike), the rest by their text.
bool holdsStored(const Column& c, const QVariant& stored)
{
    if (c.name == "Deleted" || c.name == "Locked")
        return records::readFlag(c.value) == records::readFlag(stored);
    if (c.type == 0)
        return c.value.toLongLong() == stored.toLongLong();
    return records::sameStoredValue(c.value, stored);
}
}  // namespace

Attachment::Attachment()
    : mErrorSink([](const QString& line) { vErrorLog(line); }),
      mLogSink([](const QString& source, const QString& message, long level) { vLogAdd(source, message, level); })
{
}

void Attachment::setErrorSink(ErrorSink sink)
{
    mErrorSink = sink ? std::move(sink) : ErrorSink([](const QString& line) { vErrorLog(line); });
}

void Attachment::setLogSink(LogSink sink)
{
    mLogSink = sink ? std::move(sink) : LogSink([](const QString& s, const QString& m, long l) { vLogAdd(s, m, l); });
}

void Attachment::error(const QString& line) const
{
    if (mErrorSink)
        mErrorSink(line);
}

const QStringList& Attachment::categoryNames()
{
    static const QStringList names = {"Audio", "Audio-Video", "Image", "Image Series", "Text", "Video", "Other"};
    return names;
}

QStringList Attachment::ListCategories()
{
    QStringList out;
    for (int i = 0; i < categoryNames().size(); ++i)
        out << categoryNames().at(i) << QString::number(i + 1);
    return out;
}

QString Attachment::Category() const
{
    qlonglong pos = -1;
    if (!records::wholeNumber(mCategoryID, pos) || pos < 0 || pos >= categoryNames().size())
        return QString();
    return categoryNames().at(static_cast<int>(pos));
}

namespace {
// A date text replaces the stored one only when it is a date, and a different one.
void takeDateText(QString& stored, const QString& text)
{
    const auto next = records::parseDateText(text);
    if (!next)
        return;
    const auto current = records::parseDateText(stored);
    if (current && *current == *next)
        return;
    stored = text;
}
}  // namespace

void Attachment::setEntryDate(const QString& v) { takeDateText(mEntryDate, v); }
void Attachment::setOriginDate(const QString& v) { takeDateText(mOriginDate, v); }

void Attachment::setAttachmentID(const QVariant& value)
{
    mAttachmentID = value.toString();
    load();
}

void Attachment::load()
{
    mAttachmentType.clear();
    mEncounterID = 0;
    mDescription.clear();
    mCategoryID.clear();
    mArchived.clear();
    mDeleted = false;
    mOrigin.clear();
    mFileName.clear();
    mEntryDate.clear();
    mOriginDate.clear();
    mOrientation.clear();
    mLocked = false;
    mInUseBy.clear();
    mStored.clear();
    mChangedElsewhere.clear();
    mDeletedElsewhere = false;
    qlonglong key = 0;
    if (!records::wholeNumber(mAttachmentID, key))
        return;
    SQLData q;
    q.SQL(mConnection, "select * from [Attachment] Where [AttachmentID]=?", 0, 0, {key});
    if (q.State() != 1 || q.Eof())
        return;
    mAttachmentType = q.Data("AttachmentType").toString();
    mEncounterID = static_cast<long>(q.Data("EncounterID").toLongLong());
    mDescription = q.Data("Description").toString();
    mCategoryID = q.Data("Category").toString();
    mArchived = q.Data("Archived").toString();
    mDeleted = records::readFlag(q.Data("Deleted"));
    mOrigin = q.Data("Origin").toString();
    mFileName = q.Data("Filename").toString();
    mEntryDate = q.Data("EntryDate").toString();
    mOriginDate = q.Data("OriginDate").toString();
    mOrientation = q.Data("Orientation").toString();
    mLocked = records::readFlag(q.Data("Locked"));
    mInUseBy = q.Data("InUseBy").toString();
    for (const Column& c : columnsOf(*this))
        mStored.insert(c.name, q.Data(c.name));
    q.CloseRS();
}

bool Attachment::Save() { return SaveObjectToDatabase(); }

bool Attachment::SaveObjectToDatabase()
{
    mChangedElsewhere.clear();
    mDeletedElsewhere = false;
    mPatientDeleted.clear();
    mSaveFailure.clear();
    if (mEncounterID < 0) {
        error(QString(kSave) + "Invalid EncounterID, aborting!");
        return false;
    }
    // The name is joined to the attachments folder later: a name with a folder
    // part would lead elsewhere, so it is never stored.
    if (!mFileName.isEmpty() && !records::isBareFileName(mFileName)) {
        error(QString(kSave) + "Invalid FileName, aborting!");
        return false;
    }
    if (!mConnection || mConnection->State() != 1) {
        error(QString(kSave) + "Attempt to query while ADO Connection not open");
        return false;
    }
    qlonglong key = 0;
    const bool inserting = mAttachmentID.toString().isEmpty();
    if (!inserting && !records::wholeNumber(mAttachmentID, key)) {
        error(QString(kSave) + "Invalid AttachmentID, aborting!");
        return false;
    }
    // What the administrator changed since the log-on holds from here on
    // (read before the transaction, whose rollback would undo its guard).
    records::refreshAccountRights(mConnection);
    // The row and the mark of its patient, read with it, in one transaction.
    const quint64 refusals = mConnection->refusals();
    const bool own = !mConnection->inTransaction();
    if (own && !mConnection->beginTransaction()) {
        if (!records::bRefusalTold(mConnection, refusals))
            fail(mConnection->lastError());
        return false;
    }
    const auto undone = [&] {
        if (own)
            mConnection->rollbackTransaction();
        return false;
    };
    if (!patientLive())
        return undone();
    if (!inserting) {
        const QVariantMap before = mStored;
        if (!updateChangedColumns(key))
            return undone();
        if (own && !mConnection->commitTransaction()) {
            fail(mConnection->lastError());
            mConnection->rollbackTransaction();
            mStored = before;
            return false;
        }
        return true;
    }
    const QList<Column> columns = columnsOf(*this);
    QString why;
    bool stored = records::insertWithNewKey(
        mConnection, "Attachment", "AttachmentID",
        [&columns](SQLData& q, qlonglong k) {
            q.InsertListAdd("AttachmentID", k, 0L);
            for (const Column& c : columns)
                q.InsertListAdd(c.name, c.value, c.type);
        },
        key, why);
    if (stored && own && !mConnection->commitTransaction()) {
        why = mConnection->lastError();
        stored = false;
    }
    if (!stored) {
        undone();
        // A refusal by the account's permissions is told as such, once.
        if (!records::bRefusalTold(mConnection, refusals))
            fail(why);
        return false;
    }
    mAttachmentID = key;
    mStored.clear();
    for (const Column& c : columns)
        mStored.insert(c.name, c.value);
    return true;
}

bool Attachment::patientLive()
{
    bool read = false;
    const QString patient = patientmark::patientOfEncounter(mConnection, mEncounterID, &read);
    QString why = read ? QString() : mConnection->lastError();
    const patientmark::Mark mark =
        read ? patientmark::readForWrite(mConnection, patient, &why) : patientmark::Mark::Unread;
    if (mark == patientmark::Mark::Live)
        return true;
    if (mark == patientmark::Mark::Deleted) {
        mPatientDeleted = patient;
        error(QString(kSave) + "the patient " + patient + " has been deleted on another workstation; nothing was saved");
    } else {
        fail(why);
    }
    return false;
}

void Attachment::fail(const QString& why)
{
    mSaveFailure = why;
    error(QString(kSave) + why);
}

bool Attachment::updateChangedColumns(qlonglong key)
{
    // What the administrator changed since the log-on holds from here on, as
    // for a new attachment.
    records::refreshAccountRights(mConnection);
    // What this copy changed since it was loaded, each written only while the
    // row still holds what was loaded: another workstation's change of the
    // other columns is kept. The deleted mark goes along unchanged as well, so
    // that no save brings back an attachment deleted elsewhere meanwhile.
    QList<records::ColumnChange> changes;
    for (const Column& c : columnsOf(*this)) {
        const QVariant stored = mStored.value(c.name);
        if (!holdsStored(c, stored))
            changes.append({c.name, stored, c.value, c.type});
        else if (c.name == "Deleted")
            changes.append({c.name, stored, stored, c.type});
    }
    const quint64 refusals = mConnection ? mConnection->refusals() : 0;
    QStringList elsewhere;
    QString failure;
    switch (records::writeChangedColumns(mConnection, "Attachment", "AttachmentID", key, changes, &elsewhere, nullptr,
                                         nullptr, &failure)) {
    case records::ChangeOutcome::Written:
        break;
    case records::ChangeOutcome::ChangedElsewhere:
        if (elsewhere.contains("Deleted") && !mDeleted)
            mDeletedElsewhere = true;
        else
            mChangedElsewhere = elsewhere;
        return false;
    case records::ChangeOutcome::NoRow:
        mDeletedElsewhere = true;
        return false;
    case records::ChangeOutcome::Failed:
        // A refusal by the account's permissions is told as such, once; the
        // database's text holds no values.
        if (!records::bRefusalTold(mConnection, refusals))
            fail(failure);
        return false;
    }
    for (const records::ColumnChange& c : changes)
        mStored.insert(c.column, c.value);
    return true;
}

bool Attachment::Delete() { return DeleteObjectFromDatabase(mAttachmentID.toString()); }

bool Attachment::DeleteObjectFromDatabase(const QString& key)
{
    qlonglong id = 0;
    bool found = false;
    SQLData q;
    if (records::wholeNumber(key, id)) {
        q.SQL(mConnection, "select [AttachmentID] from [Attachment] Where [AttachmentID]=?", 0, 0, {id});
        found = q.State() == 1 && !q.Eof();
        q.CloseRS();
    }
    if (!found) {
        if (mLogSink)
            mLogSink("Attachment:DeleteObjectFromDatabase", "AttachmentID doesn't exist, aborting!", 2);
        return false;
    }
    if (!q.SQL(mConnection, "delete from [Attachment] WHERE [AttachmentID]=?", 1, 0, {id}))
        return false;
    return q.RecordsAffected() > 0;
}

QString Attachment::FilePath(const QString& attachmentsFolder) const
{
    return records::isBareFileName(mFileName) ? pathInsideFolder(attachmentsFolder, mFileName) : QString();
}
