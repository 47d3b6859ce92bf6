#include "modFiling.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "Attachment.h"
#include "Connection.h"
#include "Encounter.h"
#include "Globals.h"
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

namespace {
// Where the records of a new attachment that may never get its file wait,
// each by its identifier, for vRemoveLeftPlaceholders: its database
// (THE_DATABASE), and while a scan window of this workstation may still file
// it, the workstation and the process after it on lines of their own.
const char* const kVaultSettings = "ScrivVault";
const char* const kLeftPlaceholders = "Placeholders";

QString filingMark()
{
    return gszDatabasePath + "\n" + QSysInfo::machineHostName() + "\n" + QString::number(::getpid());
}

// A record that a running program of this workstation may still be filing.
bool beingFiled(const QString& mark)
{
    const QStringList parts = mark.split('\n');
    if (parts.size() < 3 || parts[1] != QSysInfo::machineHostName())
        return false;
    bool ok = false;
    const qint64 pid = parts[2].toLongLong(&ok);
    return ok && pid > 0 && (pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
}  // namespace

void vPlaceholderFiled(const QString& attachmentID) { DeleteSetting(kVaultSettings, kLeftPlaceholders, attachmentID); }

bool bNewAttachmentRecord(const QString& patientID, const QString& fileName, const QString& folder)
{
    if (!gRecordConnection || !gRecordConnection->isOpen())
        return true;
    platform::db::Connection* cn = gRecordConnection.get();
    if (!cn->beginTransaction()) {
        vLog("Unable to start storing the new attachment: " + cn->lastError());
        return true;
    }
    auto fail = [&] {
        cn->rollbackTransaction();
        return true;
    };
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
    // Noted before it is stored: a program ended before the scan window
    // filed the file (killed, its end stopped) leaves no record for good.
    const QString id = a->AttachmentID().toString();
    SaveSetting(kVaultSettings, kLeftPlaceholders, id, filingMark());
    if (!cn->commitTransaction()) {
        vLog("Unable to store the new attachment: " + cn->lastError());
        vPlaceholderFiled(id);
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

void vDropPlaceholder(const QString& attachmentID)
{
    if (gRecordConnection && !gRecordConnection->awayPracticeFolder().isEmpty()) {
        SaveSetting(kVaultSettings, kLeftPlaceholders, attachmentID, gszDatabasePath);
        return;
    }
    // One that cannot be removed now stays noted, for the next start.
    if (!bHardDeleteAttachment(attachmentID))
        vPlaceholderFiled(attachmentID);
}

void vRemoveLeftPlaceholders()
{
    if (!gRecordConnection || !gRecordConnection->isOpen() || !gRecordConnection->awayPracticeFolder().isEmpty())
        return;
    for (const QString& id : GetAllSettingKeys(kVaultSettings, kLeftPlaceholders)) {
        const QString mark = GetSetting(kVaultSettings, kLeftPlaceholders, id);
        if (mark.section('\n', 0, 0) != gszDatabasePath || beingFiled(mark))
            continue;
        qlonglong key = 0;
        auto a = newAttachment();
        a->setAttachmentID(id);
        const QString path = a->FilePath(gszAttachmentsDir);
        const bool stored =
            records::wholeNumber(id, key) &&
            gRecordConnection->scalar("SELECT COUNT(*) FROM [Attachment] WHERE [AttachmentID]=?", {key}).toLongLong() > 0;
        // A record that has its file after all is the attachment's own; one that
        // cannot be removed now waits for the next time.
        if (stored && !path.isEmpty() && !QFileInfo::exists(path) && bHardDeleteAttachment(id))
            continue;
        DeleteSetting(kVaultSettings, kLeftPlaceholders, id);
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
