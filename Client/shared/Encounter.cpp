#include "Encounter.h"

#include "Connection.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "modLogs.h"

namespace {
const char* const kEncounterSave = "Error in Encounter.SaveObjectToDatabase: ";

// Dates go to the database as fixed text with no zone, read back as the same
// wall-clock time on either backend.
QVariant dateValue(const QDateTime& dt)
{
    if (!dt.isValid())
        return QVariant();
    return dt.toString("yyyy-MM-dd HH:mm:ss");
}
}  // namespace

Encounter::Encounter(QObject* parent)
    : QObject(parent),
      mEncounterDate(QDateTime::currentDateTime()),
      mErrorSink([](const QString& line) { vErrorLog(line); }),
      mLogSink([](const QString& s, const QString& m, long l) { vLogAdd(s, m, l); })
{
}

void Encounter::setErrorSink(Attachment::ErrorSink sink)
{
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
    mEncounterID = value;
    load();
}

void Encounter::load()
{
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
}

bool Encounter::AttachmentLet(const std::shared_ptr<Attachment>& A)
{
    if (!A)
        return false;
    const QString key = A->AttachmentID().toString();
    if (mAttachmentKeys.contains(key))
        return false;
    mAttachmentKeys.insert(key, static_cast<int>(mAttachments.size()));
    mAttachments.push_back(A);
    return true;
}

bool Encounter::AttachmentGet(int index, std::shared_ptr<Attachment>& aAttachment) const
{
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
    mAttachments.clear();
    mAttachmentKeys.clear();
    if (q.State() != 1)
        return;
    QList<qlonglong> keys;
    while (!q.Eof()) {
        keys << q.Data("AttachmentID").toLongLong();
        q.NextRow();
    }
    q.CloseRS();
    for (qlonglong key : keys) {
        auto a = std::make_shared<Attachment>();
        a->setConnection(mConnection);
        a->setErrorSink(mErrorSink);
        a->setLogSink(mLogSink);
        a->setAttachmentID(key);
        AttachmentLet(a);
    }
}

bool Encounter::Save() { return SaveObjectToDatabase(); }

bool Encounter::SaveObjectToDatabase()
{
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
    auto columns = [this](SQLData& q, bool insert) {
        auto add = [&](const QString& name, const QVariant& v, long type) {
            if (insert)
                q.InsertListAdd(name, v, type);
            else
                q.UpdateListAdd(name, v, type);
        };
        add("EncounterMethodID", static_cast<qlonglong>(mMethodID), 0);
        add("PatientID", mPatientID, 1);
        add("ProviderID", static_cast<qlonglong>(mProviderID), 0);
        add("ForeignProviderID", static_cast<qlonglong>(mForeignProviderID), 0);
        add("LocationID", static_cast<qlonglong>(mLocationID), 0);
        // No date (a record loaded from a missing row) leaves the column alone:
        // neither 0 nor an empty text is a date on every backend.
        const QVariant date = dateValue(mEncounterDate);
        if (date.isValid())
            add("EncounterDate", date, 1);
        add("Outgoing", mOutgoing, 0);
        add("Description", mDescription, 1);
        add("Transport", static_cast<qlonglong>(mTransport), 0);
    };
    if (mEncounterID == -1) {
        const quint64 refusals = mConnection ? mConnection->refusals() : 0;
        qlonglong key = 0;
        QString why;
        const bool stored = records::insertWithNewKey(
            mConnection, "Encounter", "EncounterID",
            [&](SQLData& q, qlonglong k) {
                q.InsertListAdd("EncounterID", k, 0L);
                columns(q, true);
            },
            key, why);
        if (!stored) {
            // A refusal by the account's permissions is told as such, once.
            if (!records::bRefusalTold(mConnection, refusals))
                error(QString(kEncounterSave) + why);
            return false;
        }
        mEncounterID = static_cast<long>(key);
        emit SavedNewEncounter();
        return true;
    }
    SQLData q;
    q.UpdateListClear();
    columns(q, false);
    QVariantList params = q.UpdateListValues();
    params << static_cast<qlonglong>(mEncounterID);
    if (!q.SQL(mConnection, "Update [Encounter] Set " + q.UpdateListGet() + " Where [EncounterID]=?", 1, 0, params))
        return false;
    if (q.RecordsAffected() != 1) {
        error(QString(kEncounterSave) + "EncounterID doesn't exist, aborting!");
        return false;
    }
    return true;
}

bool Encounter::Delete() { return DeleteObjectFromDatabase(QString::number(mEncounterID)); }

bool Encounter::DeleteObjectFromDatabase(const QString& key)
{
    qlonglong id = 0;
    records::wholeNumber(key, id);
    SQLData q;
    q.SQL(mConnection, "select [EncounterID] from [Encounter] Where [EncounterID]=?", 0, 0, {id});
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
