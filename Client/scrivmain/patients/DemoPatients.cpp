#include "patients/DemoPatients.h"

#include <QDate>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QStringList>

#include "Attachment.h"
#include "Connection.h"
#include "Encounter.h"
#include "Globals.h"
#include "cPatient.h"
#include "document/CLoadedDoc.h"
#include "document/DemoDocuments.h"
#include "mainModule_files.h"
#include "records/frmEntryModule.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/mainModule_lookups.h"

namespace {
bool demoRecordsFailed(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// One of the patient's documents, written and (when asked) finalized as the
// program writes and finalizes one; a letter to a contact has the contact as
// its main recipient.
bool writeDemoDocument(const QString& patientID, const QString& first, const QString& last, const QString& sex,
                   short type, const QString& title, const QString& date, long contact, bool final, QString* error)
{
    CLoadedDoc d;
    d.NewDocument = true;
    d.PatientID = patientID;
    d.DocType = type;
    d.PrintCfg = gGetPrintCfgForDocType(type);
    d.DateAdded = date;
    d.FirstName = first;
    d.LastName = last;
    d.patientName = first + " " + last;
    d.setPronouns(sex);
    d.Provider->setProviderID(1);
    d.CreateNewDocID(QString::number(type));
    d.setDocTitle(title);
    d.setExamDate(date);
    if (contact > 0)
        d.AddDocContact(true, contact);
    d.setDocText(title + " for " + first + " " + last + ".");
    if (!d.SaveDocumentToDB())
        return demoRecordsFailed(error, "document " + d.FileName() + " of " + patientID + " (see ERR.txt)");
    if (final && !d.Finalize())
        return demoRecordsFailed(error, "finalizing " + d.FileName() + " (see ERR.txt)");
    return true;
}

// An encounter of the patient, as the NIP panel and the attachment manager file them.
std::shared_ptr<Encounter> writeDemoEncounter(platform::db::Connection* cn, const QString& patientID, long method,
                                          const QDateTime& when, const QString& description)
{
    auto e = std::make_shared<Encounter>();
    e->setConnection(cn);
    e->setMethodID(method);
    e->setPatientID(patientID);
    e->setProviderID(1);
    e->setLocationID(1);
    e->setEncounterDate(when);
    e->setDescription(description);
    return e->Save() ? e : nullptr;
}
// A lab report as the picture a scanned one gives (a JPEG, which the
// attachment manager shows itself), in the attachments folder
// of the installation; its bare file name, empty when the installation names
// no attachments folder or the file cannot be written.
QString writeDemoLabReport(const QString& patientID, const QString& name, const QDate& date)
{
    QString folder;
    if (!platform::settings::machineGet("Scrivana", "AttachmentsDirectory", folder) || folder.isEmpty() ||
        !QFileInfo(folder).isDir())
        return {};
    const QString file = patientID + "-lab.jpg";
    const QString path = pathInsideFolder(folder, file);
    if (path.isEmpty())
        return {};
    QImage page(850, 1100, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    QFont font("Sans");
    font.setPixelSize(34);
    font.setBold(true);
    p.setFont(font);
    p.drawText(70, 110, "Lab results");
    font.setPixelSize(20);
    font.setBold(false);
    p.setFont(font);
    const QStringList lines = {"Patient: " + name,
                               "Collected: " + QLocale::c().toString(date, "M/d/yyyy"),
                               "",
                               "Hemoglobin            13.9 g/dL      (12.0 - 17.5)",
                               "White cells            6.2 x10^9/L   (4.0 - 11.0)",
                               "Glucose, fasting       92 mg/dL       (70 - 99)",
                               "Creatinine             0.9 mg/dL      (0.6 - 1.3)",
                               "",
                               "All values within the reference ranges."};
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(70, 190 + i * 34, lines[i]);
    p.end();
    // Patient data: private before its first byte.
    if (!platform::settings::keepPrivate(path) || !page.save(path, "JPG")) {
        QFile::remove(path);
        return {};
    }
    return file;
}
}  // namespace

bool addDemoPatientRecords(QString* error)
{
    platform::db::Connection* cn = gVars && gVars->Connection() ? gVars->Connection().get() : nullptr;
    if (!cn)
        return demoRecordsFailed(error, "no database connection");
    if (cn->scalar("SELECT COUNT(*) FROM [Patients] WHERE [PatientID] LIKE 'D0%'").toLongLong() > 0)
        return true;
    const QStringList last = {"Abbott", "Baker", "Carter", "Diaz", "Evans", "Foster", "Garcia", "Hughes",
                              "Ibsen", "Jensen", "Keller", "Lopez", "Miller", "Nguyen", "O'Brien", "Patel",
                              "Quinn", "Reyes", "Smith", "Smith", "Smithers", "Turner", "Underwood", "Vargas",
                              "Walsh", "Xu", "Young", "Zimmerman", "Morgan", "Hale"};
    const QStringList first = {"Ann", "Ben", "Clara", "Dev", "Ella", "Finn", "Gina", "Hank", "Ivy", "Jon",
                               "Kara", "Luis", "Mia", "Nam", "Sean", "Priya", "Ruth", "Rosa", "John", "John",
                               "Sam", "Tara", "Uma", "Vic", "Will", "Xia", "Yara", "Zed", "Maya", "Hugo"};
    // Each patient has the sex of the first name.
    const QStringList female = {"Ann", "Clara", "Ella", "Gina", "Ivy", "Kara", "Mia", "Priya", "Ruth",
                                "Rosa", "Tara", "Uma", "Xia", "Yara", "Maya"};
    const int deletedOne = 7;  // Hughes was deleted
    // Three contacts, as the contact editor stores them; each patient's
    // referral letter goes to one of them, linked to the patient first.
    const qlonglong contactType = cn->scalar("SELECT COALESCE(MIN([ContactTypeID]),1) FROM [ContactTypes]").toLongLong();
    const char* contactNames[][3] = {{"Gregory", "House", "MD"}, {"Lisa", "Cuddy", "MD"}, {"James", "Wilson", "DO"}};
    QList<long> contacts;
    for (const auto& c : contactNames) {
        long number = 0;
        QString why;
        if (!bAddReferral({{"firstName", c[0]}, {"lastName", c[1]}, {"degree", c[2]}, {"ContactTypeID", contactType}},
                          QString(), number, &why))
            return demoRecordsFailed(error, "contact: " + why);
        contacts << number;
    }
    const QDate base(2026, 3, 2);
    for (int i = 0; i < last.size(); ++i) {
        const QString id = QString("D%1").arg(i + 1, 4, 10, QChar('0'));
        const QString sex = female.contains(first[i]) ? kDemoFemale : kDemoMale;
        if (!cn->execute("INSERT INTO [Patients]([PatientID],[AccountNumber],[lastName],[firstName],[Sex]) "
                         "VALUES(?,?,?,?,?)",
                         {id, QString::number(20001 + i), last[i], first[i], sex}))
            return demoRecordsFailed(error, "patient " + id + ": " + cn->lastError());
        if (i % 3 != 2) {  // every third patient has no records
            // Documents of each type, the referral letter to a contact among them.
            for (int d = 0; d < 4; ++d) {
                const short type = d == 3 ? 2 : short(d + 1);
                const QString date = QLocale::c().toString(base.addDays(i * 3 + d), "M/d/yyyy");
                const QString title = type == 1   ? "Office Visit"
                                      : type == 2 ? (d == 3 ? "Referral Letter" : "Patient Letter")
                                                  : "Prescription";
                long contact = 0;
                if (d == 3) {
                    contact = contacts[(i / 3) % 3];
                    QString why;
                    if (!bLinkReferral(id, contact, &why))
                        return demoRecordsFailed(error, "contact of " + id + ": " + why);
                }
                if (!writeDemoDocument(id, first[i], last[i], sex, type, title, date, contact, (i + d) % 2, error))
                    return false;
            }
        }
        if (i == 0 || i == 4) {
            // A NIP encounter, and a lab report filed under an encounter of
            // its own as the attachment manager files one (left out where the
            // installation has no attachments folder to hold its file).
            if (!writeDemoEncounter(cn, id, 1, QDateTime(base.addDays(i), QTime(9, 30)), "Intake examination"))
                return demoRecordsFailed(error, "NIP encounter of " + id + " (see ERR.txt)");
            const QString report = writeDemoLabReport(id, first[i] + " " + last[i], base.addDays(i));
            if (!report.isEmpty()) {
                const auto holder =
                    writeDemoEncounter(cn, id, 5, QDateTime(base.addDays(i), QTime(10, 0)), "Attachments");
                if (!holder)
                    return demoRecordsFailed(error, "attachment encounter of " + id + " (see ERR.txt)");
                Attachment a;
                a.setConnection(cn);
                a.setEncounterID(holder->EncounterID());
                a.setAttachmentType("Lab Report");
                a.setCategoryID(QString::number(Attachment::categoryNames().indexOf("Image")));
                a.setDescription("Lab results");
                a.setOrigin("Laboratory");
                a.setFileName(report);
                a.setDeleted(false);
                a.setLocked(false);
                a.setOriginDate(QLocale::c().toString(base.addDays(i), "M/d/yyyy"));
                if (!a.Save())
                    return demoRecordsFailed(error, "attachment of " + id + " (see ERR.txt)");
            }
        }
        if (i == deletedOne) {
            // Deleted as Delete Patient deletes: the row and its documents marked.
            cPatient p;
            p.GetPatient(id);
            if (!p.DeletePatient())
                return demoRecordsFailed(error, "deleting " + id + " (see ERR.txt)");
        }
    }
    return true;
}
