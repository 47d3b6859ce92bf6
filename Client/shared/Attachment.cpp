#include "Attachment.h"

#include "Connection.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "mainModule_files.h"
#include "modLogs.h"

namespace {
const char* const kSave = "Error in Attachment.SaveObjectToDatabase: ";

// The columns after the key, as stored (FileName lives in column Filename).
void addColumns(SQLData& q, bool insert, const Attachment& a)
{
    auto add = [&](const QString& name, const QVariant& v, long type) {
        if (insert)
            q.InsertListAdd(name, v, type);
        else
            q.UpdateListAdd(name, v, type);
    };
    add("AttachmentType", a.AttachmentType(), 1);
    add("EncounterID", static_cast<qlonglong>(a.EncounterID()), 0);
    add("Description", a.Description(), 1);
    add("Category", a.CategoryID(), 1);
    add("Archived", a.Archived(), 1);
    add("Deleted", a.Deleted(), 1);  // the text "True" or "False", which the patients tab filters on
    add("Origin", a.Origin(), 1);
    add("Filename", a.FileName(), 1);
    add("EntryDate", a.EntryDate(), 1);
    add("OriginDate", a.OriginDate(), 1);
    add("Orientation", a.Orientation(), 1);
    add("Locked", a.Locked(), 0);  // a Boolean column: -1 or 0 on insert and update alike
    add("InUseBy", a.InUseBy(), 1);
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
    q.CloseRS();
}

bool Attachment::Save() { return SaveObjectToDatabase(); }

bool Attachment::SaveObjectToDatabase()
{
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
    if (mAttachmentID.toString().isEmpty()) {
        const quint64 refusals = mConnection ? mConnection->refusals() : 0;
        qlonglong key = 0;
        QString why;
        const bool stored = records::insertWithNewKey(
            mConnection, "Attachment", "AttachmentID",
            [this](SQLData& q, qlonglong k) {
                q.InsertListAdd("AttachmentID", k, 0L);
                addColumns(q, true, *this);
            },
            key, why);
        if (!stored) {
            // A refusal by the account's permissions is told as such, once.
            if (!records::bRefusalTold(mConnection, refusals))
                error(QString(kSave) + why);
            return false;
        }
        mAttachmentID = key;
        return true;
    }
    qlonglong key = 0;
    if (!records::wholeNumber(mAttachmentID, key)) {
        error(QString(kSave) + "Invalid AttachmentID, aborting!");
        return false;
    }
    SQLData q;
    q.UpdateListClear();
    addColumns(q, false, *this);
    QVariantList params = q.UpdateListValues();
    params << key;
    if (!q.SQL(mConnection, "Update [Attachment] Set " + q.UpdateListGet() + " Where [AttachmentID]=?", 1, 0, params))
        return false;
    if (q.RecordsAffected() != 1) {
        error(QString(kSave) + "AttachmentID doesn't exist, aborting!");
        return false;
    }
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
