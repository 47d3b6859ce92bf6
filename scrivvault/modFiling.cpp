#include "modFiling.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Attachment.h"
#include "Connection.h"
#include "Encounter.h"
#include "Globals.h"
#include "PatientMark.h"
#include "Sessions.h"
#include "mainModule_files.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "cPatient.h"
#include "imaging.h"
#include "modLogs.h"
#include "modStartup.h"
#include "modSubs.h"
#include "settings.h"
#include "ui.h"

namespace vault {

const QStringList& attachmentFolders()
{
    static const QStringList folders = {"Assignment",     "Correspondence", "Dictation",    "Lab Report",
                                        "Medical Release", "Patient Info",   "Photo",        "Prescription",
                                        "Surgery Report",  "X-ray Report"};
    return folders;
}

QString defaultAttachmentFolder() { return "Patient Info"; }

namespace {
// A name of today's stem already held by a file or a row.
bool nameTaken(const QString& name)
{
    const QStringList files = QDir(gszAttachmentsDir).entryList({name + "*"}, QDir::Files | QDir::Hidden);
    for (const QString& f : files)
        if (f.compare(name, Qt::CaseInsensitive) == 0 || f.startsWith(name + ".", Qt::CaseInsensitive))
            return true;
    const QVariant n = gRecordConnection->scalar(
        "SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=? OR [Filename] LIKE ? ESCAPE '\\'",
        {name, QString(name).replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_") + ".%"});
    return n.toLongLong() > 0;
}
}  // namespace

std::shared_ptr<Encounter> lGetHolderEncounter(const QString& patientID, short method)
{
    auto e = newEncounter();
    e->setMethodID(method);
    e->setPatientID(patientID);
    e->setProviderID(1);
    e->setLocationID(1);
    e->setEncounterDate(QDateTime::currentDateTime());
    e->setOutgoing(true);
    e->setDescription("this Encounter was created by the Attachment Manager");
    e->setTransport(5);
    if (!e->Save())
        return nullptr;
    return e;
}

bool bNewAttachmentRecord(const QString& patientID, const QString& fileName, const QString& folder)
{
    if (!gRecordConnection || !gRecordConnection->isOpen())
        return true;
    platform::db::Connection* cn = gRecordConnection.get();
    if (!cn->beginTransaction()) {
        vLog("Unable to start storing the new attachment: " + cn->lastError());
        return true;
    }
    QString placeholderKey;
    auto fail = [&] {
        cn->rollbackTransaction();
        if (!placeholderKey.isEmpty())
            vForgetPlaceholder(placeholderKey);
        return true;
    };
    // Nothing is filed under a patient another workstation deleted: its mark
    // is read in this transaction, its row held until the records are stored.
    QString why;
    switch (patientmark::readForWrite(cn, patientID, &why)) {
    case patientmark::Mark::Live:
        break;
    case patientmark::Mark::Deleted:
        cn->rollbackTransaction();
        patientmark::vTellPatientDeleted(patientID, "Nothing was filed.");
        return true;
    case patientmark::Mark::Unread:
        cn->rollbackTransaction();
        ui::MsgBox("The new attachment could not be stored; nothing was written.\n" + why, ui::Exclamation,
                   kVaultTitle);
        return true;
    }
    // Another workstation may have taken the name since it was chosen.
    QString name = fileName;
    if (nameTaken(name)) {
        const QString prefix = patientID;
        if (szNewAttachmentFileName(prefix, gszAttachmentsDir, name, cn) != 0) {
            cn->rollbackTransaction();
            ui::MsgBox("No further attachment can be filed for this patient today.", ui::Exclamation, kVaultTitle);
            return true;
        }
    }
    auto holder = lGetHolderEncounter(patientID, 5);
    if (!holder)
        return fail();
    auto a = newAttachment();
    a->setAttachmentType(folder);
    a->setDescription("created by the Attachment Manager");
    a->setEncounterID(holder->EncounterID());
    a->setCategoryID("1");
    a->setArchived(QString());
    a->setOrigin("Origin");
    a->setFileName(name);
    a->setEntryDate(generalDateTime());
    a->setOriginDate(generalDateTime());
    a->setOrientation("Orientation");
    a->setLocked(false);
    a->setInUseBy(QString());
    if (!a->Save())
        return fail();
    // Recorded before it is committed: a manager that ends before the scan
    // window has given it its file (killed, a power cut) leaves a record
    // that the next start removes.
    placeholderKey = a->AttachmentID().toString();
    vRecordPlaceholder(placeholderKey, name);
    if (!cn->commitTransaction()) {
        vLog("Unable to store the new attachment: " + cn->lastError());
        return fail();
    }
    gCurrentEncounter = holder;
    if (gCurrentPatient)
        gCurrentPatient->EncounterLet(holder);
    gCurrentAttachment = a;
    holder->AttachmentLet(a);
    return false;
}

bool bHardDeleteAttachment(const QString& attachmentID)
{
    if (!gRecordConnection || !gRecordConnection->isOpen())
        return true;
    platform::db::Connection* cn = gRecordConnection.get();
    auto a = newAttachment();
    a->setAttachmentID(attachmentID);
    QString path;
    if (!a->FileName().isEmpty()) {
        path = a->FilePath(gszAttachmentsDir);
        if (path.isEmpty()) {
            ui::MsgBox("The attachment's file name " + a->FileName() +
                           " leads outside the attachments folder; nothing was removed.",
                       ui::Exclamation, kVaultTitle);
            return true;
        }
    }
    // The file is moved aside first, so that it can come back should the rows stay.
    QString aside;
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        aside = imaging::temporaryFileIn(gszAttachmentsDir);
        QFile f(path);
        if (!f.rename(aside)) {
            ui::MsgBox("The file " + path + " cannot be removed: " + f.errorString(), ui::Exclamation, kVaultTitle);
            return true;
        }
    }
    auto restore = [&] {
        if (!aside.isEmpty())
            QFile::rename(aside, path);
    };
    if (!cn->beginTransaction()) {
        restore();
        vLog("Unable to remove the attachment: " + cn->lastError());
        return true;
    }
    auto e = newEncounter();
    e->setEncounterID(a->EncounterID());
    e->LoadAttachments();
    bool ok = true;
    if (e->AttachmentCount() < 2 && e->EncounterID() > 0) {
        SQLData q;
        // Only a holder that still exists is removed.
        if (cn->scalar("SELECT COUNT(*) FROM [Encounter] WHERE [EncounterID]=?",
                       {static_cast<qlonglong>(e->EncounterID())})
                .toLongLong() > 0)
            ok = e->Delete();
    }
    ok = ok && a->Delete();
    if (!ok || !cn->commitTransaction()) {
        cn->rollbackTransaction();
        restore();
        return true;
    }
    if (!aside.isEmpty() && !QFile::remove(aside))
        vaultLog().add("bHardDeleteAttachment", "Unable to remove " + aside, 3);
    return false;
}

namespace {
// Where the placeholders wait until the scan window has settled them, each by
// its identifier: its database (THE_DATABASE) as value, and apart its file
// name as made and the session that made it (program, computer, process).
const char* const kVaultSettings = "ScrivVault";
const char* const kLeftPlaceholders = "Placeholders";
const char* const kPlaceholderNames = "PlaceholderNames";
const char* const kPlaceholderSessions = "PlaceholderSessions";

// A session of this computer still running, other than this process: its
// New may still be filing the placeholder.
bool otherSessionRunning(const QString& session)
{
    const qsizetype at = session.lastIndexOf(" #");
    const qsizetype on = session.lastIndexOf(" on ", at);
    if (at < 0 || on < 0)
        return false;
    bool ok = false;
    const qint64 pid = session.mid(at + 2).toLongLong(&ok);
    const QString self = platform::db::sessionName();
    const QString host = session.mid(on + 4, at - on - 4);
    const QString ownHost = self.mid(self.lastIndexOf(" on ") + 4, self.lastIndexOf(" #") - self.lastIndexOf(" on ") - 4);
    return ok && pid > 0 && host == ownHost && pid != QCoreApplication::applicationPid() &&
           QFileInfo::exists("/proc/" + QString::number(pid));
}
}  // namespace

void vRecordPlaceholder(const QString& attachmentID, const QString& fileName)
{
    SaveSetting(kVaultSettings, kLeftPlaceholders, attachmentID, gszDatabasePath);
    SaveSetting(kVaultSettings, kPlaceholderNames, attachmentID, fileName);
    SaveSetting(kVaultSettings, kPlaceholderSessions, attachmentID, platform::db::sessionName());
}

void vForgetPlaceholder(const QString& attachmentID)
{
    for (const char* section : {kLeftPlaceholders, kPlaceholderNames, kPlaceholderSessions})
        DeleteSetting(kVaultSettings, section, attachmentID);
}

bool bAttachmentsFolderSeen(QString* away)
{
    const QString practice = platform::settings::practiceFolderOf(gszDatabasePath);
    if (!practice.isEmpty() && platform::settings::practiceFolderAway(practice)) {
        if (away)
            *away = szPracticeFolderAwayText(practice);
        return false;
    }
    if (!QFileInfo(gszAttachmentsDir).isDir()) {
        if (away)
            *away = missingAttachmentsFolderText(gszAttachmentsDir);
        return false;
    }
    return true;
}

Placeholder vSettlePlaceholder(const Attachment& attachment, bool fileWritten)
{
    const QString id = attachment.AttachmentID().toString();
    const QString path = attachment.FilePath(gszAttachmentsDir);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        vForgetPlaceholder(id);
        return Placeholder::Filed;
    }
    // A file the window wrote that cannot be seen now (the practice folder
    // away) may be there all the same: the record is kept, and said, and
    // the next start with the folder there looks again.
    QString away;
    if (fileWritten && !path.isEmpty() && !bAttachmentsFolderSeen(&away)) {
        ui::MsgBox(away + "\n\nThe attachment just filed (" + attachment.FileName() +
                       ") is kept: it is shown with its file once the folder is there again.",
                   ui::OKOnly + ui::Exclamation, kVaultTitle);
        return Placeholder::Kept;
    }
    // Nothing was filed: the record goes, at once, or at the next start
    // while the database itself is away with the practice folder.
    if ((gRecordConnection && !gRecordConnection->awayPracticeFolder().isEmpty()) || bHardDeleteAttachment(id))
        return Placeholder::Kept;
    vForgetPlaceholder(id);
    return Placeholder::Dropped;
}

void vRemoveLeftPlaceholders()
{
    // Only what can be seen is judged: a file behind a folder that is away
    // may be there.
    if (!gRecordConnection || !gRecordConnection->isOpen() || !gRecordConnection->awayPracticeFolder().isEmpty() ||
        !bAttachmentsFolderSeen())
        return;
    for (const QString& id : GetAllSettingKeys(kVaultSettings, kLeftPlaceholders)) {
        if (GetSetting(kVaultSettings, kLeftPlaceholders, id) != gszDatabasePath)
            continue;
        if (otherSessionRunning(GetSetting(kVaultSettings, kPlaceholderSessions, id)))
            continue;
        qlonglong key = 0;
        auto a = newAttachment();
        a->setAttachmentID(id);
        const QString path = a->FilePath(gszAttachmentsDir);
        // The row of that identifier is the placeholder only under the name
        // it was made with (a record of an older manager names none).
        const QString made = GetSetting(kVaultSettings, kPlaceholderNames, id);
        const bool same = made.isEmpty() || a->FileName() == made || a->FileName().startsWith(made + ".");
        const bool stored =
            records::wholeNumber(id, key) && same &&
            gRecordConnection->scalar("SELECT COUNT(*) FROM [Attachment] WHERE [AttachmentID]=?", {key}).toLongLong() > 0;
        // A record that has its file after all is the attachment's own; one that
        // cannot be removed now waits for the next time.
        if (stored && !path.isEmpty() && !QFileInfo::exists(path) && bHardDeleteAttachment(id))
            continue;
        vForgetPlaceholder(id);
    }
}

bool bSoftDeleteAttachment(Attachment& attachment)
{
    if (attachment.Locked() || attachment.Deleted() || attachment.AttachmentID().toString().isEmpty()) {
        ui::MsgBox("Only Unlocked Attachments may be deleted!", ui::OKOnly + ui::Exclamation, kVaultTitle);
        return true;
    }
    attachment.setDeleted(true);
    if (!attachment.Save()) {
        attachment.setDeleted(false);
        bToldRefusedSave(attachment, {});
        return true;
    }
    return false;
}

bool bInUseElsewhere(const Attachment& attachment)
{
    return !attachment.Locked() && !attachment.InUseBy().isEmpty() && attachment.InUseBy() != gszWorkstation;
}

namespace {
// The caption of an attachment's column in the windows that edit its details.
QString szDetailCaption(const QString& column)
{
    static const QHash<QString, QString> captions = {
        {"AttachmentType", "Subject"},       {"Category", "Contents"},       {"Origin", "Place of Origin"},
        {"OriginDate", "Date of Origin"},    {"Orientation", "Orientation"}, {"Description", "Description"},
        {"Filename", "File Name"},
    };
    return captions.value(column, column);
}
}  // namespace

bool bToldRefusedSave(const Attachment& attachment, const QHash<QString, QWidget*>& controls)
{
    const auto control = [&controls](const QString& column) {
        return controls.value(column, controls.value("Description"));
    };
    if (!attachment.PatientDeleted().isEmpty()) {
        patientmark::vTellPatientDeleted(attachment.PatientDeleted(), patientmark::entriesKeptText(),
                                         control("Description"));
        return true;
    }
    if (attachment.DeletedElsewhere()) {
        vTellDeletedElsewhere("attachment", control("Description"));
        return true;
    }
    const QStringList columns = attachment.ColumnsChangedElsewhere();
    if (columns.isEmpty())
        return false;
    QStringList captions;
    for (const QString& c : columns)
        captions << szDetailCaption(c);
    vTellChangedElsewhere("attachment", captions, control(columns.first()));
    return true;
}

}  // namespace vault
